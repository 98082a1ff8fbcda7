#pragma once
// Every document filed under Kunden at a glance: an index in kunden.db that follows the files,
// the payment state of invoices, the year totals that the small-business rule depends on, and
// the list as CSV for the tax adviser.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"

struct FiledDocument {
  std::string path;     // the project file (or a PDF without one), relative, "/" separated
  std::string pdf_path; // the PDF beside it; empty when there is none
  bool readable = true;
  std::string error;    // why the project file could not be read
  std::string doc_type; // as filed: "angebot", "rechnung", "lieferschein", other text or ""
  std::string number;
  std::string date; // "YYYY-MM-DD"; "YYYY-MM" when only the folders say when
  std::string customer_number;
  std::string customer_name;
  std::string project;
  std::optional<double> net, tax, total; // none for delivery notes and unreadable files
};

/// Brings the index in kunden.db up to date with the files under Kunden, reading a file only
/// when it is new or its size or modification time changed, and returns every filed document.
/// Throws SQLite::Exception and std::filesystem::filesystem_error when the index cannot be kept.
std::vector<FiledDocument> filed_documents();

/// The documents that `filters` lets through, in the order it asks for, with their payment
/// state and the sums: {"documents", "sums", "years", "read"}. Filter
/// members (all optional): "year", "month", "type", "customer_number", "payment" ("offen",
/// "ueberfaellig", "bezahlt"), "text", "sort" (a column name), "descending".
/// Throws std::invalid_argument for filters that are not an object.
json list_documents(const json &filters);

/// Marks the invoice `number` paid on `date` ("YYYY-MM-DD"), or open again when `date` is null;
/// returns the payment date now stored, or null. Throws std::invalid_argument with a German message
/// for an empty number or a date that is no calendar day.
json set_document_paid(const json &number, const json &date);

/// The rows of `list_documents` as CSV that German spreadsheets open as they are: UTF-8 with
/// byte-order mark, ";" between fields, CR LF, decimal comma, dates DD.MM.YYYY; text that a
/// spreadsheet would take for a formula is defused.
std::string documents_csv(const json &rows);

/// Invoiced net totals of `year` and the year before, by invoice date, over the invoices filed
/// here, leaving out the project file `exclude_path` (a document about to be overwritten):
/// {"enabled", "year", "total", "previous_year", "previous_total",
/// "limit_current", "limit_previous"}. `year` null means this year.
json small_business_totals(const json &year, const json &exclude_path);

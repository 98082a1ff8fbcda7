#pragma once
// Saving a document as project file and PDF, new or in place.
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/json.h"

/// A new document would replace a filed file or reuse a filed number; nothing was written.
class DocumentExists : public std::runtime_error {
public:
  DocumentExists(const std::string &message, std::filesystem::path existing)
      : std::runtime_error(message), existing_(std::move(existing)) {}
  /// The filed file in the way, relative to the working directory.
  const std::filesystem::path &existing() const { return existing_; }

private:
  std::filesystem::path existing_;
};

/// Files a new document in the customer's month folder, logs and journals it; returns that folder
/// (relative to the data folder). Throws DocumentExists, after the month folder is made and
/// before anything is logged or written, when a project file or PDF of the document's file name
/// is in that folder or its number is filed anywhere under Kunden (see find_filed_number); other
/// failures throw as they come.
std::filesystem::path save_document(const json &doc_type, const json &customer_data,
                                    const json &project_data, const json &json_content);

/// The document type of cancellation invoices.
inline constexpr const char *CANCELLATION_TYPE = "stornorechnung";

/// The document type of reminders on overdue invoices (book/reminders).
inline constexpr const char *REMINDER_TYPE = "mahnung";

/// What a cancellation cancels, as its journal row records it.
struct CancelledInvoice {
  std::string number, date, path; ///< date "YYYY-MM-DD"; path of the invoice's project file
};

/// save_document for any type, a cancellation among them (`cancels` set): journalled as
/// "cancel" with what it cancels.
std::filesystem::path file_document(const std::string &type, const json &customer_data,
                                    const json &project_data, const json &json_content,
                                    const CancelledInvoice *cancels);

/// Rewrites the loaded document's two files under their old name; returns their folder as the
/// path names it. `original` must already be checked as a path the pages may write (inside
/// Kunden, or the file the open dialog gave). Inside Kunden the old files are kept in the
/// archive first and the overwrite is journalled. Refused (std::invalid_argument, German, nothing
/// written): a cancellation, a cancelled invoice, and with lockIssuedInvoices on any invoice.
/// Throws on failure.
std::filesystem::path overwrite_document(const json &doc_type, const json &customer_data,
                                         const json &project_data, const json &json_content,
                                         const std::filesystem::path &original);

/// What saving would make of an invoice: `wanted` when it would carry an e-invoice, `problems`
/// what keeps that e-invoice from being valid (empty when nothing does).
struct EInvoiceCheck {
  bool wanted = false;
  std::vector<std::string> problems;
};

/// For the Kalkulator page before saving. Throws on a database failure.
EInvoiceCheck check_e_invoice(const json &doc_type, const json &customer_data,
                              const json &project_data, const json &json_content);

#pragma once
// The Belege list: the filed documents a filter lets through, in the order it asks for, with
// each invoice's payment state and the sums of what is shown.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "book/index.h"
#include "core/json.h"

struct ListedDocument {
  FiledDocument doc;
  std::string customer_name;
  std::string payment; ///< "offen", "ueberfaellig", "bezahlt", "storniert" for invoices, else ""
  std::string paid_on;
  /// An invoice that stands: what its payments add up to and what is still open, in cents.
  std::optional<Cents> paid, open;
  std::string due;      ///< "YYYY-MM-DD": as printed when filed, else the date plus today's term
  int overdue_days = 0; ///< an overdue invoice: how many days past its due day
  std::size_t versions = 1; ///< filed versions: 1 + the overwrites the journal holds
  std::string cancelled_by; ///< an invoice: the cancellation's number, when cancelled
  std::string cancels;      ///< a cancellation: the invoice's number
  bool missing = false;     ///< the journal holds it, its files are gone
};

/// Money is summed over invoices only: a quote or a delivery note charges nothing, and an invoice
/// and its cancellation together charge nothing. Every type is counted on its own.
struct ListingSums {
  std::size_t count = 0;
  Cents net = 0, tax = 0, total = 0, open = 0;
  std::size_t overdue = 0;                   ///< overdue invoices shown
  Cents overdue_open = 0;                    ///< what is open on them
  std::map<std::string, std::size_t> counts; ///< documents shown, by type ("" when unknown)
};

struct Listing {
  std::vector<ListedDocument> documents;
  ListingSums sums;
  std::vector<std::string> years; ///< every year a document is filed in, newest first
  std::size_t read = 0;           ///< project files read anew
};

/// The documents `filters` lets through. Filter members (all optional): "year", "month",
/// "type", "customer_number", "payment" ("offen", "ueberfaellig", "bezahlt"), "text", "sort"
/// (a column name), "descending". Throws std::invalid_argument for filters that are not an
/// object, and what filed_documents throws.
Listing list_documents(const json &filters);

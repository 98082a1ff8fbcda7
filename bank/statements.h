#pragma once
// A bank statement against the open invoices: each credit entry matched by an invoice number in
// its remittance text and by its amount, and the entries confirmed booked as payments, keyed by
// the bank's reference so that no entry is booked twice.
#include <optional>
#include <string>
#include <vector>

#include "bank/camt.h"
#include "core/json.h"

/// An invoice with something open, in cents.
struct OpenInvoice {
  std::string number;
  Cents open = 0;
};

/// What an entry pays: the invoices in the order its text names them. Sure when the text names
/// them and their open amounts add up to the entry's; unsure when only one of the two holds.
struct EntryMatch {
  std::vector<std::string> numbers;
  bool sure = false;
};

/// The invoices that `entry` pays, if any fits. Only credits in euros match.
std::optional<EntryMatch> match_entry(const BankEntry &entry,
                                      const std::vector<OpenInvoice> &invoices);

/// Every filed invoice, not cancelled, with something open.
std::vector<OpenInvoice> open_invoices();

/// Reads the statement `content` (the file `name`) and answers {"success": true, "entries":
/// [{"id", "date", "amount", "name", "text", "match": {"number", "numbers", "sure"} or null,
/// "booked"}], "skipped": debits and other currencies}. The entries are kept for
/// book_bank_entries. Throws std::invalid_argument (German) for anything not a CAMT.053
/// statement; nothing is changed.
json read_bank_statement(const std::string &name, const std::string &content);

/// Books entries read before [{"id", "number" (text, or a list of numbers)}] as payments on
/// those invoices, each at most what is open on it; an entry booked before counts nothing.
/// Answers {"success": true, "booked": N}. Throws std::invalid_argument (German), booking
/// nothing, for an entry never read, a debit, or an invoice that takes no payment.
json book_bank_entries(const json &bookings);

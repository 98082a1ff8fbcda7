#pragma once
// Payments on invoices, kept beside the files: a payment never changes a filed document. An
// invoice takes several, each journalled; it is paid when nothing is open.
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/json.h"
#include "core/money.h"
#include "store/store.h"

/// Marks the invoice `number` paid on `date` ("YYYY-MM-DD"), or open again when `date` is null;
/// returns the payment date now stored, or null. Marking records one payment of what was open,
/// clearing removes it again (both journalled). Throws std::invalid_argument with a German
/// message for an empty number or a date that is no calendar day.
json set_document_paid(const json &number, const json &date);

/// A filed invoice as it stands for a payment.
struct PayableInvoice {
  std::string number, json_path, customer_number;
  Cents total = 0, paid = 0;
  Cents open() const { return total - paid; }
};

/// A cancelled invoice, or a cancellation: neither takes a payment.
class TakesNoPayment : public std::invalid_argument {
public:
  using std::invalid_argument::invalid_argument;
};

/// The filed invoice `number` (case ignored). Throws TakesNoPayment for a cancelled invoice
/// and a cancellation, std::invalid_argument (German) for a number no invoice was filed under.
PayableInvoice payable_invoice(const std::string &number);

/// The journal row that records `payment` on `invoice` (a negative amount undoes one).
JournalEntry payment_row(const PayableInvoice &invoice, const Payment &payment);

/// Records a payment {"date": "YYYY-MM-DD", "amount": cents as a number of euros or text such
/// as "119,00", "note": optional} on invoice `number`; answers with what is paid and open then.
/// Throws std::invalid_argument (German) for bad input, an amount beyond what is open, and
/// invoices that take no payment.
json add_payment(const json &number, const json &payment);

/// What was paid on each invoice, in cents, by lower-cased number.
std::unordered_map<std::string, Cents> paid_amounts();

/// What was paid on an invoice so far, and the day of its latest payment.
struct PaidSoFar {
  Cents amount = 0;
  std::string last_day; ///< "YYYY-MM-DD"
};

/// The payments of every invoice summed, by lower-cased number.
std::unordered_map<std::string, PaidSoFar> paid_so_far();

/*
 * Turns JSON input into payments on filed invoices and hands the store each payment together with
 * its journal rows. Input is checked first; payable_invoice then reads the journal and the stored
 * payments, and what is open follows from the two. Amounts stay whole cents until an answer or a
 * message shows them in euros. The two sums at the end read the same stored payments, keyed by
 * lower-cased number.
 */
#include "book/payments.h"

#include <fmt/format.h>
#include <stdexcept>

#include "core/ascii.h"
#include "core/dates.h"
#include "core/utf8.h"
#include "journal/journal.h"

namespace {

// Long enough for any remark on a transfer, short enough for a list row.
constexpr std::size_t MAX_NOTE_BYTES = 1000;

// A missing or non-text date takes the same error as a bad one. Exactly ten characters are
// required because the text is stored as it came and paid_so_far compares days as text.
std::string payment_day(const json &date) {
  const std::string *text = date.is_string() ? &date.get_ref<const std::string &>() : nullptr;
  if (!text || text->size() != 10 || !parse_iso_date(*text))
    throw std::invalid_argument("Das Zahlungsdatum ist kein gültiger Tag (TT.MM.JJJJ)");
  return *text;
}

Cents payment_amount(const json &amount) {
  std::optional<Cents> cents;
  if (amount.is_number())
    cents = amount_from_double(amount.get<double>()).cents;
  else if (amount.is_string())
    cents = cents_from_text(amount.get_ref<const std::string &>());
  if (!cents)
    throw std::invalid_argument("Der Zahlbetrag ist kein Betrag in Euro (z. B. 119,00).");
  if (*cents <= 0)
    throw std::invalid_argument("Der Zahlbetrag muss größer als 0,00 € sein.");
  return *cents;
}

std::string euros(Cents cents) { return amount_text(Amount::of(cents), AmountFormat::german); }

} // namespace

PayableInvoice payable_invoice(const std::string &number) {
  const auto path = journalled_number(number);
  const JournalView journal = path ? read_journal_of(*path) : JournalView{};
  const JournalEntry *current = path ? journal.current_of(*path) : nullptr;
  if (!current)
    throw std::invalid_argument("Unter der Nummer " + number + " ist keine Rechnung abgelegt.");
  // A cancelled invoice is owed no more; its cancellation owes nothing either.
  if (current->doc_type == "stornorechnung")
    throw TakesNoPayment("Eine Stornorechnung nimmt keine Zahlung an.");
  if (const JournalEntry *cancellation = journal.cancellation_of(*path))
    throw TakesNoPayment("Die Rechnung " + current->number + " ist mit " + cancellation->number +
                         " storniert und nimmt keine Zahlung an.");
  // The total is dereferenced just below, so an entry without one has to stop here.
  if (current->doc_type != "rechnung" || !current->total)
    throw std::invalid_argument(number + " ist keine Rechnung und nimmt keine Zahlung an.");
  PayableInvoice invoice{current->number, *path, current->customer_number, *current->total, 0};
  for (const Payment &p : store().payments_of(invoice.number))
    invoice.paid += p.amount;
  return invoice;
}

JournalEntry payment_row(const PayableInvoice &invoice, const Payment &payment) {
  JournalEntry e;
  e.at = journal_time();
  e.action = "payment";
  e.doc_type = "rechnung";
  e.number = invoice.number;
  e.customer_number = invoice.customer_number;
  e.json_path = invoice.json_path;
  // The row's total is the payment's amount, not the invoice's; it is negative when a payment is
  // taken back.
  e.total = payment.amount;
  e.paid_on = payment.date;
  e.note = payment.note;
  // A bank reference goes in front of the note: reference "A1" with note "Rest" gives
  // "Kontoauszug, Referenz A1: Rest".
  if (!payment.bank_reference.empty())
    e.note = "Kontoauszug, Referenz " + payment.bank_reference +
             (payment.note.empty() ? std::string() : ": " + payment.note);
  return e;
}

json set_document_paid(const json &number, const json &date) {
  if (!number.is_string() || number.get<std::string>().empty())
    throw std::invalid_argument("Keine Belegnummer angegeben");
  const std::string &wanted = number.get_ref<const std::string &>();
  std::optional<std::string> paid_on;
  if (!date.is_null())
    paid_on = payment_day(date);

  // Invoices filed before the journal knew them, and numbers of other documents, carry the
  // mark alone, as they always did; a cancelled invoice and a cancellation take none.
  std::optional<PayableInvoice> invoice;
  // TakesNoPayment derives from std::invalid_argument, so its handler must stand first. It passes
  // the refusal on when a date is set, while clearing a mark goes ahead without an invoice.
  try {
    invoice = payable_invoice(wanted);
  } catch (const TakesNoPayment &) {
    if (paid_on)
      throw;
  } catch (const std::invalid_argument &) {
  }
  std::vector<JournalEntry> rows;
  std::optional<Payment> remainder;
  // With 11900 in total, 1900 paid in part and 10000 by an earlier mark, the loop writes a row of
  // -10000 and brings `paid` back to 1900. The new mark then finds 10000 open again.
  if (invoice) {
    // A mark made again replaces the payment the earlier one recorded.
    for (const Payment &earlier : store().payments_of(invoice->number))
      if (earlier.in_full) {
        invoice->paid -= earlier.amount;
        Payment undone = earlier;
        undone.amount = -earlier.amount;
        undone.note = "Markierung „bezahlt“ aufgehoben";
        rows.push_back(payment_row(*invoice, undone));
      }
    // An invoice already paid up by single payments gets the mark without a further payment. The
    // final `true` is what lets a later call find this payment and take it back.
    if (paid_on && invoice->open() > 0) {
      remainder = Payment{0, invoice->number, *paid_on, invoice->open(), "bezahlt", {}, true};
      rows.push_back(payment_row(*invoice, *remainder));
    }
  }
  store().set_payment(wanted, paid_on, remainder, rows);
  return paid_on ? json(*paid_on) : json(nullptr);
}

json add_payment(const json &number, const json &payment) {
  if (!number.is_string() || number.get<std::string>().empty())
    throw std::invalid_argument("Keine Belegnummer angegeben");
  if (!payment.is_object())
    throw std::invalid_argument("Die Zahlung braucht Datum und Betrag.");
  Payment p;
  // Operator[] on a const json must not be used with an absent key, so a missing field is passed
  // on as null and gets the ordinary error.
  p.date = payment_day(payment.contains("date") ? payment["date"] : json());
  p.amount = payment_amount(payment.contains("amount") ? payment["amount"] : json());
  if (const json note = payment.value("note", json()); !note.is_null()) {
    if (!note.is_string())
      throw std::invalid_argument("Die Notiz zur Zahlung ist kein Text.");
    // The limit is measured after scrubbing, on the text that will be stored.
    p.note = scrub_utf8(note.get<std::string>());
    if (p.note.size() > MAX_NOTE_BYTES)
      throw std::invalid_argument(
          fmt::format("Die Notiz zur Zahlung ist zu lang (höchstens {} Zeichen).", MAX_NOTE_BYTES));
  }
  PayableInvoice invoice = payable_invoice(number.get<std::string>());
  if (invoice.open() <= 0)
    throw std::invalid_argument("Die Rechnung " + invoice.number + " ist bereits bezahlt.");
  // Paying exactly what is open is allowed: with 11900 open, 11900 passes and 11901 is refused.
  if (p.amount > invoice.open())
    throw std::invalid_argument("Die Zahlung von " + euros(p.amount) +
                                " ist höher als der offene Betrag von " + euros(invoice.open()) +
                                " der Rechnung " + invoice.number + ".");
  p.number = invoice.number;
  store().record_payments({p}, {payment_row(invoice, p)});
  // Brings the local copy up to date so the answer includes this payment: 5000 of 11900 cents
  // gives 50.0 paid and 69.0 open.
  invoice.paid += p.amount;
  return json{{"success", true},
              {"number", invoice.number},
              {"paid", static_cast<double>(invoice.paid) / 100},
              {"open", static_cast<double>(invoice.open()) / 100}};
}

std::unordered_map<std::string, Cents> paid_amounts() {
  std::unordered_map<std::string, Cents> paid;
  for (const Payment &p : store().invoice_payments())
    paid[lower_ascii(p.number)] += p.amount;
  return paid;
}

std::unordered_map<std::string, PaidSoFar> paid_so_far() {
  std::unordered_map<std::string, PaidSoFar> paid;
  for (const Payment &p : store().invoice_payments()) {
    PaidSoFar &sum = paid[lower_ascii(p.number)];
    sum.amount += p.amount;
    // Days in "YYYY-MM-DD" sort as text, and the empty start value is less than any of them. A
    // negative amount lowers the sum but does not move the day.
    if (p.amount > 0 && p.date > sum.last_day)
      sum.last_day = p.date;
  }
  return paid;
}

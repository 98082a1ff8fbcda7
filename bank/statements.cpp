/*
 * Matches the credits of a bank statement to open invoices and books the confirmed ones as
 * payments. read_bank_statement parses the file, stores its entries and returns them as JSON with
 * a suggested match. book_bank_entries later receives ids and invoice numbers and takes amount,
 * date and name from the stored entries, so a statement must have been read before its entries can
 * be booked. The ids double as bank references on the payments, and both functions use them to
 * recognise entries booked earlier. Amounts are reckoned in cents; euros appear only in the JSON.
 */
#include "bank/statements.h"

#include <algorithm>
#include <fmt/format.h>
#include <map>
#include <set>
#include <stdexcept>

#include "book/payments.h"
#include "core/ascii.h"
#include "core/utf8.h"
#include "journal/journal.h"
#include "store/store.h"

namespace {

bool alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Banks and payers write a number as it came to hand: "RE-2027-001", "re 2027 001",
// "RE2027001", "RE-2027-001/Teil". Its letters and digits in order, with separators anywhere
// between them, and no letter or digit right before or after.
std::size_t find_number(const std::string &text, const std::string &number) {
  std::string wanted;
  for (const char c : number)
    if (alnum(c))
      wanted.push_back(upper(c));
  // Without letters or digits there is nothing to compare, and the loop below would report a match
  // at a bare separator.
  if (wanted.empty())
    return std::string::npos;
  const auto separator = [](char c) {
    return c == ' ' || c == '-' || c == '/' || c == '_' || c == '.';
  };
  // For "RE-2027-001", wanted is RE2027001: "re 2027 001/Teil" matches, as the spaces are stepped
  // over and the slash ends the number. "RE-2027-0011" fails because a digit follows the match,
  // and "XRE-2027-001" because a letter precedes it.
  for (std::size_t start = 0; start < text.size(); ++start) {
    if (start > 0 && alnum(text[start - 1]))
      continue;
    std::size_t i = start, matched = 0;
    while (i < text.size() && matched < wanted.size()) {
      if (upper(text[i]) == wanted[matched]) {
        ++matched;
        ++i;
      } else if (matched > 0 && separator(text[i])) {
        ++i;
      } else {
        break;
      }
    }
    if (matched == wanted.size() && (i == text.size() || !alnum(text[i])))
      return start;
  }
  return std::string::npos;
}

// The open invoices whose numbers `text` names, in the order it names them.
std::vector<std::string> named_invoices(const std::string &text,
                                        const std::vector<OpenInvoice> &invoices) {
  std::vector<std::pair<std::size_t, std::string>> named;
  for (const OpenInvoice &invoice : invoices)
    if (const std::size_t at = find_number(text, invoice.number); at != std::string::npos)
      named.emplace_back(at, invoice.number);
  std::sort(named.begin(), named.end());
  std::vector<std::string> numbers;
  for (auto &[at, number] : named)
    numbers.push_back(std::move(number));
  return numbers;
}

double euros(Cents cents) { return static_cast<double>(cents) / 100; }

// Debits and other currencies are left out of matching; read_bank_statement counts them as skipped
// and book_bank_entries refuses them.
bool takes_part(const BankEntry &e) { return e.credit && e.currency == "EUR"; }

} // namespace

std::vector<OpenInvoice> open_invoices() {
  const auto kept_journal = read_journal();
  const JournalView &journal = *kept_journal;
  const auto paid = paid_amounts();
  std::vector<OpenInvoice> open;
  for (const auto &[path, index] : journal.current) {
    const JournalEntry &e = journal.rows[index];
    if (e.doc_type != "rechnung" || !e.total || *e.total <= 0 || journal.cancellation_of(path))
      continue;
    // Paid amounts are looked up by the number in lower case. With a total of 11900 and 5000 paid,
    // 6900 stays open; an invoice paid in full or beyond is left out.
    const std::string key = lower_ascii(e.number);
    const auto p = paid.find(key);
    const Cents left = *e.total - (p == paid.end() ? 0 : p->second);
    if (left > 0)
      open.push_back({e.number, left});
  }
  std::sort(open.begin(), open.end(),
            [](const OpenInvoice &a, const OpenInvoice &b) { return a.number < b.number; });
  return open;
}

std::optional<EntryMatch> match_entry(const BankEntry &entry,
                                      const std::vector<OpenInvoice> &invoices) {
  if (!takes_part(entry))
    return std::nullopt;
  // The invoices the text names, in the order it names them.
  std::vector<std::pair<std::size_t, const OpenInvoice *>> named;
  for (const OpenInvoice &invoice : invoices)
    if (const std::size_t at = find_number(entry.text, invoice.number); at != std::string::npos)
      named.emplace_back(at, &invoice);
  std::sort(named.begin(), named.end(),
            [](const auto &a, const auto &b) { return a.first < b.first; });
  // Take RE-1 open at 11900 and RE-2 at 5000, both named in the text: 16900 is the sum and matches
  // both for sure, 5000 matches RE-2 alone for sure, and 10000 fits neither, so both are suggested
  // with `sure` false.
  if (!named.empty()) {
    EntryMatch match;
    Cents sum = 0;
    for (const auto &[at, invoice] : named) {
      match.numbers.push_back(invoice->number);
      sum += invoice->open;
    }
    if (sum == entry.amount) {
      match.sure = true;
      return match;
    }
    // One of several named whose amount fits is that one for sure.
    for (const auto &[at, invoice] : named)
      if (invoice->open == entry.amount)
        return EntryMatch{{invoice->number}, true};
    return match;
  }
  // With no number named, the amount alone decides. That is a weaker sign, so even a single
  // fitting invoice is returned with `sure` false.
  const OpenInvoice *fitting = nullptr;
  for (const OpenInvoice &invoice : invoices)
    if (invoice.open == entry.amount) {
      if (fitting)
        return std::nullopt; // several fit: no guess
      fitting = &invoice;
    }
  if (fitting)
    return EntryMatch{{fitting->number}, false};
  return std::nullopt;
}

json read_bank_statement(const std::string &name, const std::string &content) {
  BankStatement statement;
  try {
    statement = read_camt053(content);
  } catch (const std::invalid_argument &e) {
    throw std::invalid_argument(name.empty() ? std::string(e.what())
                                             : fmt::format("„{}“: {}", name, e.what()));
  }
  const std::vector<OpenInvoice> invoices = open_invoices();
  const std::vector<std::string> references = store().booked_bank_references();
  const std::set<std::string> booked(references.begin(), references.end());
  json entries = json::array();
  int skipped = 0;
  // Stored before the loop, debits and other currencies included, so that book_bank_entries can
  // find an entry by its id and name the precise reason for a refusal.
  store().remember_statement_entries(statement.entries);
  for (const BankEntry &e : statement.entries) {
    if (!takes_part(e)) {
      ++skipped;
      continue;
    }
    const bool was_booked = booked.count(e.id) > 0;
    json match = nullptr;
    // An entry booked earlier keeps a null match, so no invoice is suggested for it again. A match
    // holds at least one number, which front() relies on.
    if (!was_booked)
      if (const auto found = match_entry(e, invoices))
        match = {
            {"number", found->numbers.front()}, {"numbers", found->numbers}, {"sure", found->sure}};
    entries.push_back({{"id", e.id},
                       {"date", e.date},
                       {"amount", euros(e.amount)},
                       {"name", e.name},
                       {"text", e.text},
                       {"match", std::move(match)},
                       {"booked", was_booked}});
  }
  return {{"success", true},
          {"version", statement.version},
          {"entries", std::move(entries)},
          {"skipped", skipped}};
}

json book_bank_entries(const json &bookings) {
  if (!bookings.is_array())
    throw std::invalid_argument("Keine Buchungen angegeben.");
  struct Booking {
    BankEntry entry;
    std::vector<std::string> numbers;
  };
  // All items are checked before the first payment is recorded; an invalid one throws while
  // nothing has been booked yet.
  std::vector<Booking> wanted;
  for (const json &item : bookings) {
    if (!item.is_object() || !item.contains("id") || !item["id"].is_string())
      throw std::invalid_argument("Eine Buchung ohne Kennung des Kontoauszugs.");
    Booking b;
    const auto found = store().statement_entry(item["id"].get<std::string>());
    if (!found)
      throw std::invalid_argument("Die Buchung „" + scrub_utf8(item["id"].get<std::string>()) +
                                  "“ ist aus keinem eingelesenen Kontoauszug; bitte den "
                                  "Kontoauszug erneut einlesen.");
    b.entry = *found;
    if (!takes_part(b.entry))
      throw std::invalid_argument("Die Buchung „" + b.entry.id +
                                  "“ ist keine Gutschrift in Euro und wird nicht gebucht.");
    const json number = item.value("number", json());
    if (number.is_string() && !number.get_ref<const std::string &>().empty())
      b.numbers.push_back(number.get<std::string>());
    else if (number.is_array())
      for (const json &n : number)
        if (n.is_string() && !n.get_ref<const std::string &>().empty())
          b.numbers.push_back(n.get<std::string>());
    // The count refuses an array with an empty or non-string element: ["RE-1", ""] keeps one
    // number of two and throws. Anything but a string or an array leaves `numbers` empty and is
    // refused too.
    if (b.numbers.empty() || b.numbers.size() != (number.is_array() ? number.size() : 1))
      throw std::invalid_argument("Die Buchung „" + b.entry.id + "“ nennt keine Rechnungsnummer.");
    // Refuses a cancelled invoice, a cancellation and unknown numbers before anything is booked.
    for (const std::string &n : b.numbers)
      (void)payable_invoice(n);
    wanted.push_back(std::move(b));
  }

  int booked = 0;
  // Starts with the references booked earlier and grows with each entry handled, so an id that
  // appears twice in one request is booked once.
  std::set<std::string> done;
  {
    const std::vector<std::string> references = store().booked_bank_references();
    done.insert(references.begin(), references.end());
  }
  for (const Booking &b : wanted) {
    if (done.count(b.entry.id))
      continue;
    std::vector<Payment> payments;
    std::vector<JournalEntry> rows;
    Cents left = b.entry.amount;
    // What the confirmed invoices leave of a transfer goes to the others its text names, in
    // the order it names them: confirming a transfer of two invoices by the first books both.
    std::vector<std::string> numbers = b.numbers;
    // The open invoices are read again for each booking, since the one before may have paid some
    // of them. Comparing in lower case keeps a confirmed number from being added twice.
    for (const std::string &named : named_invoices(b.entry.text, open_invoices()))
      if (std::none_of(numbers.begin(), numbers.end(),
                       [&](const std::string &n) { return lower_ascii(n) == lower_ascii(named); }))
        numbers.push_back(named);
    for (const std::string &n : numbers) {
      const PayableInvoice invoice = payable_invoice(n);
      // An invoice takes at most what is open. A transfer of 16900 confirmed for RE-1 (open 11900)
      // pays that in full and leaves 5000, which RE-2 (open 5000), named in the text, then takes.
      // Once nothing is left, or if an invoice is already paid, no payment of zero is written.
      const Cents amount = std::min(left, invoice.open());
      if (amount <= 0)
        continue;
      left -= amount;
      Payment p;
      p.number = invoice.number;
      p.date = b.entry.date;
      p.amount = amount;
      p.note = b.entry.name;
      p.bank_reference = b.entry.id;
      rows.push_back(payment_row(invoice, p));
      payments.push_back(std::move(p));
    }
    // Counts bank entries, not payments: a transfer over two invoices adds one.
    if (!payments.empty() && store().record_payments(payments, rows) > 0)
      ++booked;
    done.insert(b.entry.id);
  }
  return {{"success", true}, {"booked", booked}};
}

#include "book/payments.h"

#include <stdexcept>

#include "core/dates.h"
#include "journal/journal.h"
#include "store/store.h"

json set_document_paid(const json &number, const json &date) {
  if (!number.is_string() || number.get<std::string>().empty())
    throw std::invalid_argument("Keine Belegnummer angegeben");
  std::optional<std::string> paid_on;
  if (!date.is_null()) {
    const std::string *text = date.is_string() ? &date.get_ref<const std::string &>() : nullptr;
    if (!text || text->size() != 10 || !parse_iso_date(*text))
      throw std::invalid_argument("Das Zahlungsdatum ist kein gültiger Tag (TT.MM.JJJJ)");
    paid_on = *text;
  }
  // A cancelled invoice is owed no more; its cancellation owes nothing either.
  if (paid_on) {
    const std::string &wanted = number.get_ref<const std::string &>();
    if (const auto path = journalled_number(wanted)) {
      const JournalView journal = read_journal_of(*path);
      if (const JournalEntry *cancellation = journal.cancellation_of(*path))
        throw std::invalid_argument("Die Rechnung " + wanted + " ist mit " + cancellation->number +
                                    " storniert und nimmt keine Zahlung an.");
      if (const JournalEntry *current = journal.current_of(*path);
          current && current->doc_type == "stornorechnung")
        throw std::invalid_argument("Eine Stornorechnung nimmt keine Zahlung an.");
    }
  }
  store().set_payment(number.get<std::string>(), paid_on);
  return paid_on ? json(*paid_on) : json(nullptr);
}

/*
 * Turns a filed invoice into a new document with negated amounts. cancel_invoice reads the project
 * file and its journal entry, preferring the journal's type and number to the file's, and makes
 * its own refusals before it calls file_document. It then puts a reference to the invoice into the
 * copied project and files the negated content, asking for another number, up to a limit, when the
 * proposed one is already taken.
 */
#include "corrections/cancellation.h"

#include <stdexcept>

#include "core/dates.h"
#include "core/record.h"
#include "core/utf8.h"
#include "documents/filed_content.h"
#include "documents/loading.h"
#include "documents/saving.h"
#include "journal/journal.h"

namespace {

// The customer number of a filed document: as the file or the journal says, else the start of
// its customer folder's name ("KD-10001_Müller_Hans").
std::string customer_number_of(const FiledContent &filed, const JournalEntry *current,
                               const std::string &relative) {
  if (!filed.customer_number.empty())
    return filed.customer_number;
  if (current && !current->customer_number.empty())
    return current->customer_number;
  const std::filesystem::path path(relative);
  // The customer folder is the second component; a shorter path yields no number. A folder name
  // without an underscore is taken whole, as find then returns npos.
  auto part = path.begin();
  if (part == path.end() || ++part == path.end())
    return {};
  const std::string folder = part->string();
  return folder.substr(0, folder.find('_'));
}

} // namespace

Cancellation cancel_invoice(const std::filesystem::path &invoice_json) {
  const std::string relative = path_in_kunden(invoice_json);
  if (relative.empty())
    throw std::invalid_argument("Storniert werden nur Rechnungen im Ordner Kunden.");
  const json invoice = load_project_file(invoice_json.string());
  const FiledContent filed = read_filed_content(invoice, "rechnung");
  const JournalView journal = read_journal_of(relative);
  const JournalEntry *current = journal.current_of(relative);
  const std::string type =
      current && !current->doc_type.empty() ? current->doc_type : filed.doc_type;
  std::string number = current && !current->number.empty() ? current->number : filed.number;
  // Last resort when neither journal nor file names a number: "RE-2026-004_Halter.json" yields
  // "RE-2026-004".
  if (number.empty())
    number = invoice_json.stem().string().substr(0, invoice_json.stem().string().find('_'));
  // Tested ahead of the general type check, which would otherwise refuse a cancellation with the
  // less fitting message.
  if (type == CANCELLATION_TYPE)
    throw std::invalid_argument("Eine Stornorechnung wird nicht storniert.");
  if (type != "rechnung")
    throw std::invalid_argument("Storniert werden nur Rechnungen; " + scrub_utf8(number) +
                                " ist keine.");
  if (const JournalEntry *done = journal.cancellation_of(relative))
    throw std::invalid_argument("Die Rechnung " + scrub_utf8(number) + " ist schon mit " +
                                scrub_utf8(done->number) + " storniert.");

  const json &calculator = member(invoice, "calculator");
  const json customer = filed_customer(customer_number_of(filed, current, relative), invoice);
  if (customer.is_null())
    throw std::invalid_argument("Der Kunde der Rechnung ist nicht mehr bekannt; ohne ihn kann "
                                "keine Stornorechnung abgelegt werden.");
  json project =
      member(calculator, "project").is_object() ? member(calculator, "project") : json::object();
  // An invoice date that does not parse is recorded as empty rather than passed on.
  CancelledInvoice cancels{number, parse_iso_date(filed.date) ? filed.date : std::string(),
                           relative};
  project["number"] = json(nullptr);
  project["date"] = iso_date(today());
  project["cancels_number"] = cancels.number;
  project["cancels_date"] = cancels.date;
  project["cancels_path"] = cancels.path;
  if (!project.contains("name"))
    project["name"] = filed.project.value_or("Projekt");
  json content = negated_content(invoice);
  if (content.is_object() && content.contains("calculator") && content["calculator"].is_object()) {
    content["calculator"]["docType"] = CANCELLATION_TYPE;
    content["calculator"]["project"] = project;
  }

  // Another program may take the number proposed a moment ago: the next one is then free.
  for (int attempt = 0;; ++attempt) {
    const std::string next = next_number(CANCELLATION_TYPE);
    // content holds its own copy of project, so the number goes into both; otherwise the filed
    // content would keep the null set above.
    project["number"] = next;
    if (content.is_object() && content.contains("calculator") && content["calculator"].is_object())
      content["calculator"]["project"]["number"] = next;
    try {
      return {file_document(CANCELLATION_TYPE, customer, project, content, &cancels), next};
    } catch (const DocumentExists &) {
      // Attempts 0 to 5 make six tries, and the sixth DocumentExists reaches the caller. Any other
      // exception leaves the loop at once.
      if (attempt >= 5)
        throw;
    }
  }
}

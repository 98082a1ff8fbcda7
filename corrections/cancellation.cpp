#include "corrections/cancellation.h"

#include <stdexcept>

#include "core/dates.h"
#include "core/record.h"
#include "core/utf8.h"
#include "documents/filed_content.h"
#include "documents/loading.h"
#include "documents/saving.h"
#include "journal/journal.h"
#include "store/store.h"

namespace {

// An amount as the page sent it, negated; text that holds a number becomes that number. Zero
// stays zero (never "-0").
json negated(const json &amount) {
  if (amount.is_number_integer())
    return amount.get<long long>() == 0 ? amount : json(-amount.get<long long>());
  if (amount.is_number()) {
    const double value = amount.get<double>();
    return value == 0 ? amount : json(-value);
  }
  if (amount.is_string()) {
    try {
      const double value = read_amount(json{{"amount", amount}}, "amount", 0);
      return value == 0 ? json(0) : json(-value);
    } catch (const std::exception &) {
      return amount;
    }
  }
  return amount;
}

// The customer the invoice was written to: as the store holds the customer of that number now,
// so that the cancellation is filed in the customer's own folder; for a customer deleted since,
// the record the page kept in the project file.
json invoice_customer(const json &calculator, const std::string &customer_number) {
  if (!customer_number.empty())
    for (const json &customer : json::parse(store().customers_text()))
      if (text_of(member(customer, "customer_number")) == customer_number)
        return customer;
  const json &kept = member(calculator, "customer");
  if (kept.is_object() && !kept.empty())
    return kept;
  throw std::invalid_argument("Der Kunde der Rechnung ist nicht mehr bekannt; ohne ihn kann "
                              "keine Stornorechnung abgelegt werden.");
}

// The customer number of a filed document: as the file or the journal says, else the start of
// its customer folder's name ("KD-10001_Müller_Hans").
std::string customer_number_of(const FiledContent &filed, const JournalEntry *current,
                               const std::string &relative) {
  if (!filed.customer_number.empty())
    return filed.customer_number;
  if (current && !current->customer_number.empty())
    return current->customer_number;
  const std::filesystem::path path(relative);
  auto part = path.begin();
  if (part == path.end() || ++part == path.end())
    return {};
  const std::string folder = part->string();
  return folder.substr(0, folder.find('_'));
}

} // namespace

json negated_content(const json &invoice) {
  json content = invoice;
  if (!content.is_object())
    return content;
  for (const char *key : {"subTotal", "netTotal", "total"})
    if (content.contains(key))
      content[key] = negated(content[key]);
  if (content.contains("items") && content["items"].is_array())
    for (json &item : content["items"])
      if (item.is_object())
        for (const char *key : {"price", "total"})
          if (item.contains(key))
            item[key] = negated(item[key]);
  return content;
}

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
  if (number.empty())
    number = invoice_json.stem().string().substr(0, invoice_json.stem().string().find('_'));
  if (type == CANCELLATION_TYPE)
    throw std::invalid_argument("Eine Stornorechnung wird nicht storniert.");
  if (type != "rechnung")
    throw std::invalid_argument("Storniert werden nur Rechnungen; " + scrub_utf8(number) +
                                " ist keine.");
  if (const JournalEntry *done = journal.cancellation_of(relative))
    throw std::invalid_argument("Die Rechnung " + scrub_utf8(number) + " ist schon mit " +
                                scrub_utf8(done->number) + " storniert.");

  const json &calculator = member(invoice, "calculator");
  const json customer = invoice_customer(calculator, customer_number_of(filed, current, relative));
  json project =
      member(calculator, "project").is_object() ? member(calculator, "project") : json::object();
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
    project["number"] = next;
    if (content.is_object() && content.contains("calculator") && content["calculator"].is_object())
      content["calculator"]["project"]["number"] = next;
    try {
      return {file_document(CANCELLATION_TYPE, customer, project, content, &cancels), next};
    } catch (const DocumentExists &) {
      if (attempt >= 5)
        throw;
    }
  }
}

/*
 * Joins the filed documents, the journal, the recorded figures and the payments into one filtered,
 * sorted list with its sums. Journalled documents whose files are gone are appended behind the
 * ones found on disk, and from then on both kinds pass through the same loop. That loop filters on
 * the document's own fields first, then works out the payment state, then filters on that state
 * and on the search text. What remains is sorted through an index vector and moved out in that
 * order while the sums are added up, so they cover just the rows shown.
 */
#include "book/listing.h"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <set>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include "book/payments.h"
#include "core/ascii.h"
#include "core/dates.h"
#include "core/record.h"
#include "journal/journal.h"
#include "store/store.h"

namespace {

// Gives "company (first last)" when both are known, otherwise whichever exists. With neither the
// result is empty, and list_documents then falls back to the folder name.
std::string display_name(const CustomerName &customer) {
  std::string person = customer.firstname;
  if (!customer.lastname.empty())
    person = person.empty() ? customer.lastname : person + " " + customer.lastname;
  if (!customer.company.empty() && !person.empty())
    return customer.company + " (" + person + ")";
  return customer.company.empty() ? person : customer.company;
}

// The text after the first underscore, with the other underscores as spaces: "KD-7_Haus_am_See"
// gives "Haus am See". A folder without an underscore gives an empty name.
std::string folder_display_name(const std::string &folder) {
  const auto underscore = folder.find('_');
  std::string name =
      underscore == std::string::npos ? std::string() : folder.substr(underscore + 1);
  std::replace(name.begin(), name.end(), '_', ' ');
  return name;
}

// Integers are accepted as well as strings, so a year sent as 2025 or "2025" filters alike. Any
// other type gives empty text, which the callers take as no filter.
std::string text_filter(const json &filters, const char *key) {
  const json &v = member(filters, key);
  if (v.is_string())
    return v.get<std::string>();
  if (v.is_number_integer())
    return std::to_string(v.get<long long>());
  return {};
}

// (a1 + a2) compared with (b1 + b2) without joining them: the tie-break of the sort.
int compare_joined(std::string_view a1, std::string_view a2, std::string_view b1,
                   std::string_view b2) {
  // With equal first parts the second parts decide. Otherwise the boundary may fall at different
  // places: "2025-03" + "RE-1" against "2025-03-05" + "RE-2" differs at the eighth character, 'R'
  // against '-', so the first is greater.
  if (a1 == b1)
    return a2.compare(b2);
  const std::size_t na = a1.size() + a2.size(), nb = b1.size() + b2.size();
  for (std::size_t i = 0; i < na && i < nb; ++i) {
    // Unsigned bytes keep UTF-8 letters above ASCII, the same order std::string::compare gives.
    const auto x = static_cast<unsigned char>(i < a1.size() ? a1[i] : a2[i - a1.size()]);
    const auto y = static_cast<unsigned char>(i < b1.size() ? b1[i] : b2[i - b1.size()]);
    if (x != y)
      return x < y ? -1 : 1;
  }
  return na < nb ? -1 : na > nb ? 1 : 0;
}

std::string sort_key_text(const ListedDocument &l, const std::string &column) {
  if (column == "number")
    return l.doc.number;
  if (column == "type")
    return l.doc.doc_type;
  if (column == "customer")
    return lower_ascii(l.customer_name);
  if (column == "customer_number")
    return l.doc.customer_number;
  if (column == "project")
    return lower_ascii(l.doc.project);
  // Groups by state first, and within the paid ones by the day of payment.
  if (column == "payment")
    return l.payment + l.paid_on;
  // Also the key for an empty or unknown column and for the amount columns, where it orders rows
  // that both lack the amount.
  return l.doc.date;
}

// The amount a sort by `column` compares, or none when it sorts by text.
const std::optional<Cents> FiledDocument::*sort_amount(const std::string &column) {
  if (column == "net")
    return &FiledDocument::net;
  if (column == "tax")
    return &FiledDocument::tax;
  if (column == "total")
    return &FiledDocument::total;
  return nullptr;
}

// The day an invoice is due: as recorded when it was filed (what its page printed), else, for
// documents filed before that was recorded, its date plus today's payment term.
std::string due_day(const FiledDocument &d,
                    const std::unordered_map<std::string, FiledFigures> &figures,
                    const DaysSetting &payment_days) {
  // A recorded row settles the matter: its due date is returned as it stands, without falling back
  // to the current term.
  if (const auto it = figures.find(d.path); it != figures.end())
    return it->second.due_date;
  // An empty result means no due day is known, and such an invoice stays "offen" and never becomes
  // "ueberfaellig".
  if (!payment_days.error.empty() || payment_days.days <= 0)
    return {};
  const auto day = parse_iso_date(d.date);
  return day ? iso_date(due_date(*day, payment_days.days)) : std::string();
}

// A journalled document whose files are gone, as its journal row and the recorded figures say.
FiledDocument missing_document(const JournalEntry &e,
                               const std::unordered_map<std::string, FiledFigures> &figures) {
  FiledDocument d;
  d.path = e.json_path;
  // Being unreadable, a missing invoice gets no payment state in list_documents unless it has been
  // cancelled.
  d.readable = false;
  d.error = "Datei fehlt";
  d.doc_type = e.doc_type;
  d.number = e.number;
  d.customer_number = e.customer_number;
  const std::filesystem::path path(e.json_path);
  // The customer folder is the second path component, after Kunden.
  auto part = path.begin();
  if (part != path.end() && ++part != path.end())
    d.customer_folder = part->string();
  d.project = path.stem().string();
  // Without an underscore find gives npos, and npos + 1 wraps to 0, so the whole stem is kept;
  // "RE-1_Haus" becomes "Haus".
  d.project = d.project.substr(std::min(d.project.size(), d.project.find('_') + 1));
  if (const auto f = figures.find(e.json_path); f != figures.end() && !f->second.date.empty())
    d.date = f->second.date;
  else if (const auto p = std::vector<std::string>(path.begin(), path.end()); p.size() >= 5)
    d.date = p[2] + "-" + p[3]; // Kunden/<customer>/<year>/<month>/<file>
  d.net = e.net;
  d.tax = e.tax;
  d.total = e.total;
  return d;
}

} // namespace

Listing list_documents(const json &filters) {
  if (!filters.is_null() && !filters.is_object())
    throw std::invalid_argument("Die Filter müssen ein JSON-Objekt sein");
  Store &records = store();
  FiledDocuments filed = filed_documents();
  const auto kept_journal = read_journal();
  const JournalView &journal = *kept_journal;
  // The documents found on disk come first; the journalled ones whose files are gone follow.
  const std::size_t found = filed.documents.size();
  const auto paid = records.payments();
  const auto paid_sums = paid_so_far();
  const auto figures = records.figures();
  std::unordered_map<std::string, std::string> names;
  for (const CustomerName &customer : records.customer_names())
    names[customer.customer_number] = display_name(customer);
  // Without readable settings no term is known; the invoices are simply open.
  DaysSetting payment_days;
  try {
    payment_days = records.preferences().payment_days;
  } catch (const std::exception &) {
  }
  // Taken once, so that the overdue test and the count of overdue days refer to the same day for
  // the whole listing.
  const Date today_day = today();
  const std::string today_iso = iso_date(today_day);

  const std::string year = text_filter(filters, "year");
  // Dates hold two-digit months, so "3" has to become "03" to match.
  std::string month = text_filter(filters, "month");
  if (month.size() == 1)
    month = "0" + month;
  const std::string type = text_filter(filters, "type");
  const std::string customer = text_filter(filters, "customer_number");
  const std::string payment = text_filter(filters, "payment");
  const std::string needle = lower_ascii(text_filter(filters, "text"));
  const std::string sort = text_filter(filters, "sort");
  const json &descending_member = member(filters, "descending");
  // Newest first unless the page asks otherwise.
  const bool descending = descending_member.is_boolean() ? descending_member.get<bool>()
                                                         : sort.empty() || sort == "date";

  std::set<std::string> years;
  Listing listing;
  listing.read = filed.read;
  // A document the journal holds never drops out of the list, even when its files are gone.
  if (!journal.current.empty()) {
    // The set holds views into the paths of filed.documents. The missing documents are therefore
    // gathered in a vector of their own and appended only after the last lookup, since growing
    // filed.documents could move those strings.
    std::unordered_set<std::string_view> on_disk;
    on_disk.reserve(found);
    for (const FiledDocument &d : filed.documents)
      on_disk.insert(d.path);
    std::vector<FiledDocument> missing;
    for (const auto &[path, row] : journal.current)
      if (!on_disk.count(path))
        missing.push_back(missing_document(journal.rows[row], figures));
    std::move(missing.begin(), missing.end(), std::back_inserter(filed.documents));
  }

  std::vector<ListedDocument> shown;
  for (std::size_t at = 0; at < filed.documents.size(); ++at) {
    FiledDocument &doc = filed.documents[at];
    // Collected ahead of the filters, so the years on offer don't shrink when one of them is
    // chosen.
    if (doc.date.size() >= 4)
      years.insert(doc.date.substr(0, 4));
    // What the filters on the document itself leave out needs no payment state.
    if (!year.empty() && doc.date.substr(0, 4) != year)
      continue;
    if (!month.empty() && (doc.date.size() < 7 || doc.date.substr(5, 2) != month))
      continue;
    if (!type.empty() && doc.doc_type != type)
      continue;
    if (!customer.empty() && doc.customer_number != customer)
      continue;
    ListedDocument l;
    // The entry in filed.documents is moved from here on; the rest of the loop must use d.
    l.doc = std::move(doc);
    FiledDocument &d = l.doc;
    l.missing = at >= found;
    if (const auto v = journal.versions.find(d.path); v != journal.versions.end())
      l.versions = v->second;
    if (const JournalEntry *current = journal.current_of(d.path))
      l.cancels = current->cancels_number;
    if (const JournalEntry *cancellation = journal.cancellation_of(d.path))
      l.cancelled_by = cancellation->number;
    if (const auto it = names.find(d.customer_number); it != names.end() && !it->second.empty())
      l.customer_name = it->second;
    else
      l.customer_name = folder_display_name(d.customer_folder);
    // Payments are looked up by lower-cased number. A document without a number must not match any
    // of them.
    const auto sum = d.number.empty() ? paid_sums.end() : paid_sums.find(lower_ascii(d.number));
    const Cents paid_so_far_cents = sum == paid_sums.end() ? 0 : sum->second.amount;
    if (d.doc_type == "rechnung" && !l.cancelled_by.empty()) {
      l.payment = "storniert";
      l.paid = paid_so_far_cents;
      l.open = 0;
    } else if (d.doc_type == "rechnung" && d.readable) {
      const auto p = d.number.empty() ? paid.end() : paid.find(lower_ascii(d.number));
      const Cents total = d.total.value_or(0);
      // Marked paid by a version that kept no payments: the whole total.
      l.paid = p != paid.end() ? std::max(paid_so_far_cents, total) : paid_so_far_cents;
      // With a total of 11900 cents and 5000 paid, 6900 stay open. Overpayment leaves 0, not a
      // negative amount.
      l.open = std::max<Cents>(0, total - *l.paid);
      if (p != paid.end()) {
        l.payment = "bezahlt";
        l.paid_on = p->second;
      } else if (paid_so_far_cents > 0 && *l.open == 0) {
        l.payment = "bezahlt";
        // sum is a valid iterator here, because an amount above 0 can only have come from a found
        // entry.
        l.paid_on = sum->second.last_day;
      } else {
        l.payment = "offen";
        l.due = due_day(d, figures, payment_days);
        // ISO dates compare as text in date order. An invoice due today is not yet overdue.
        if (!l.due.empty() && l.due < today_iso) {
          l.payment = "ueberfaellig";
          if (const auto due = parse_iso_date(l.due))
            l.overdue_days = days_between(*due, today_day);
        }
      }
    }
    // Overdue invoices are open too, so this filter keeps both states. A payment filter with an
    // unknown value leaves out nothing.
    if (payment == "offen" && l.payment != "offen" && l.payment != "ueberfaellig")
      continue;
    if ((payment == "bezahlt" || payment == "ueberfaellig" || payment == "storniert") &&
        l.payment != payment)
      continue;
    if (!needle.empty()) {
      // The line breaks keep a search word from matching across the end of one field and the start
      // of the next.
      const std::string haystack = lower_ascii(d.number + "\n" + d.customer_number + "\n" +
                                               l.customer_name + "\n" + d.project);
      if (haystack.find(needle) == std::string::npos)
        continue;
    }
    shown.push_back(std::move(l));
  }

  std::vector<std::string> sort_texts;
  sort_texts.reserve(shown.size());
  // Indices are sorted instead of the large rows, and sort_texts[i] belongs to shown[i], so shown
  // must stay unmoved until the sort is done.
  std::vector<std::size_t> order(shown.size());
  for (std::size_t i = 0; i < shown.size(); ++i) {
    order[i] = i;
    sort_texts.push_back(sort_key_text(shown[i], sort));
  }
  const auto amount = sort_amount(sort);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t i, std::size_t j) {
    const ListedDocument &a = shown[i], &b = shown[j];
    // Amounts compare as numbers, unknown amounts last; ties fall back to date and number.
    const std::optional<Cents> x = amount ? a.doc.*amount : std::nullopt;
    const std::optional<Cents> y = amount ? b.doc.*amount : std::nullopt;
    int cmp = 0;
    // When just one amount is known the comparison returns at once, past the descending switch,
    // which keeps unknown amounts last in both directions.
    if (x || y) {
      if (x && y)
        cmp = *x < *y ? -1 : *x > *y ? 1 : 0;
      else
        return x.has_value();
    } else {
      cmp = sort_texts[i].compare(sort_texts[j]);
    }
    if (cmp == 0)
      cmp = compare_joined(a.doc.date, a.doc.number, b.doc.date, b.doc.number);
    // The path settles rows with equal date and number, so their order doesn't depend on how they
    // were found.
    if (cmp == 0)
      cmp = a.doc.path.compare(b.doc.path);
    return descending ? cmp > 0 : cmp < 0;
  });

  listing.documents.reserve(shown.size());
  ListingSums &sums = listing.sums;
  for (const std::size_t i : order) {
    ListedDocument &l = shown[i];
    // Counts every shown document by type, cancelled invoices included, unlike the amounts below.
    ++sums.counts[l.doc.doc_type];
    // A cancelled invoice and its cancellation charge nothing together; the cancellation is no
    // invoice of its own in the sums.
    if (l.doc.doc_type == "rechnung" && l.cancelled_by.empty()) {
      sums.net += l.doc.net.value_or(0);
      sums.tax += l.doc.tax.value_or(0);
      sums.total += l.doc.total.value_or(0);
    }
    if (l.payment == "offen" || l.payment == "ueberfaellig")
      sums.open += l.open.value_or(0);
    if (l.payment == "ueberfaellig") {
      ++sums.overdue;
      sums.overdue_open += l.open.value_or(0);
    }
    listing.documents.push_back(std::move(l));
  }
  sums.count = listing.documents.size();
  // The set is ascending; reading it backwards puts the newest year first.
  listing.years.assign(years.rbegin(), years.rend());
  return listing;
}

/*
 * Sums the net of filed invoices for one year and the year before, and adds the switch and limits
 * from the settings. The year and the path to leave out are settled first, then one pass over the
 * filed documents consults the journal for cancellations.
 */
#include "book/small_business.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "book/index.h"
#include "core/dates.h"
#include "journal/journal.h"
#include "store/store.h"

namespace fs = std::filesystem;

namespace {

// Checked before std::stoi, which would also accept " 202" or "12ab".
bool four_digits(const std::string &s) {
  return s.size() == 4 &&
         std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

SmallBusinessTotals small_business_totals(const json &year, const json &exclude_path) {
  int current = 0;
  if (year.is_number_integer())
    current = year.get<int>();
  else if (year.is_string() && four_digits(year.get<std::string>()))
    current = std::stoi(year.get<std::string>());
  else if (year.is_null())
    current = today().year;
  else
    throw std::invalid_argument("Das Jahr muss eine vierstellige Zahl sein");
  std::string excluded;
  if (exclude_path.is_string() && !exclude_path.get<std::string>().empty()) {
    std::error_code ec;
    // Both this path and each document's are made canonical, so a relative and an absolute
    // spelling of one file compare equal.
    const fs::path p = fs::weakly_canonical(fs::absolute(exclude_path.get<std::string>()), ec);
    excluded = ec ? exclude_path.get<std::string>() : p.string();
  }

  SmallBusinessTotals totals;
  totals.year = current;
  totals.previous_year = current - 1;
  const std::string this_year_text = std::to_string(current);
  const std::string last_year_text = std::to_string(current - 1);
  // Holds the journal for as long as the reference below is used.
  const auto kept_journal = read_journal();
  const JournalView &journal = *kept_journal;
  for (const FiledDocument &d : filed_documents().documents) {
    // A date that parses as ISO makes the prefix test below sound: "2026-03-01" counts for 2026.
    if (d.doc_type != "rechnung" || !d.readable || !d.net || !parse_iso_date(d.date))
      continue;
    // Cancelled: the invoice and its cancellation together turned over nothing.
    if (journal.cancellation_of(d.path))
      continue;
    if (!excluded.empty()) {
      std::error_code ec;
      if (fs::weakly_canonical(fs::absolute(d.path), ec).string() == excluded)
        continue;
    }
    if (d.date.starts_with(this_year_text))
      totals.total += *d.net;
    else if (d.date.starts_with(last_year_text))
      totals.previous_total += *d.net;
  }
  // The same rule for the switch as the Kalkulator and the PDF use.
  // Settings that cannot be read count as never set.
  Preferences preferences;
  // On failure the defaults stand, and the totals are still returned.
  try {
    preferences = store().preferences();
  } catch (const std::exception &) {
  }
  totals.enabled = preferences.small_business;
  totals.limit_current = preferences.small_business_limit_current;
  totals.limit_previous = preferences.small_business_limit_previous;
  return totals;
}

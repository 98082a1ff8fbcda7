/*
 * Reads, counts and prints calendar days. Reading ends in parse_iso_date, which alone decides
 * whether a day exists; the shown German form is rearranged and passed to it. Counting turns a
 * date into a day number, adds or subtracts, and turns the number back, so month lengths and leap
 * years need no loops. parse_service_date first evens out whitespace, then looks for a separator,
 * and reads either two days or one day used for both ends.
 */
#include "core/dates.h"

#include <ctime>
#include <fmt/format.h>
#include <stdexcept>

namespace {

// Accepts digits alone, with no sign or blank. There is no overflow check, so the text must be
// short; the callers pass at most four digits.
std::optional<int> digits(std::string_view s) {
  if (s.empty())
    return std::nullopt;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9')
      return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

bool is_leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must lie in 1 to 12, since it indexes the array.
int days_in_month(int year, int month) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap(year) ? 29 : days[month - 1];
}

// Days since 1970-01-01 in the proleptic Gregorian calendar (H. Hinnant's algorithm).
long long days_from_civil(const Date &d) {
  // The year is counted from March, so January and February belong to the year before and a leap
  // day comes last. For 2025-03-07 the era is 5, yoe 25, doy 6 and doe 9137, which gives 730485 +
  // 9137 - 719468 = 20154.
  const long long y = d.year - (d.month <= 2 ? 1 : 0);
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const long long yoe = y - era * 400;
  const long long mp = (d.month + 9) % 12;
  const long long doy = (153 * mp + 2) / 5 + d.day - 1;
  const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The inverse of days_from_civil: 20154 becomes 739622, era 5 with doe 9137, then yoe 25, doy 6
// and mp 0, which is 2025-03-07 again.
Date civil_from_days(long long z) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long doe = z - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return {static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0)), month, day};
}

} // namespace

std::optional<Date> parse_iso_date(std::string_view text) {
  const std::size_t first = text.find('-');
  // The second search runs only after a first hit, because npos + 1 would wrap round to 0.
  const std::size_t second = first == std::string_view::npos ? first : text.find('-', first + 1);
  if (first != 4 || second == std::string_view::npos)
    return std::nullopt;
  const std::string_view month_text = text.substr(5, second - 5);
  const std::string_view day_text = text.substr(second + 1);
  // A third dash or a time of day ends up in the day text and fails here by its length.
  if (month_text.size() > 2 || day_text.size() > 2)
    return std::nullopt;
  const auto year = digits(text.substr(0, 4));
  const auto month = digits(month_text);
  const auto day = digits(day_text);
  if (!year || !month || !day)
    return std::nullopt;
  const Date date{*year, *month, *day};
  // The month is checked before days_in_month uses it as an index.
  if (date.year >= 1 && date.month >= 1 && date.month <= 12 && date.day >= 1 &&
      date.day <= days_in_month(date.year, date.month))
    return date;
  return std::nullopt;
}

std::string german_date(const Date &date) {
  return fmt::format("{:02}.{:02}.{:04}", date.day, date.month, date.year);
}

std::string iso_date(const Date &date) {
  return fmt::format("{:04}-{:02}-{:02}", date.year, date.month, date.day);
}

Date add_days(const Date &date, int days) { return civil_from_days(days_from_civil(date) + days); }

int days_between(const Date &from, const Date &to) {
  return static_cast<int>(days_from_civil(to) - days_from_civil(from));
}

Date due_date(const Date &invoice_date, int payment_days) {
  return add_days(invoice_date, payment_days);
}

std::string payment_terms_sentence(const std::optional<Date> &invoice_date, int payment_days) {
  if (payment_days <= 0)
    return "Zahlbar sofort ohne Abzug.";
  std::string sentence = "Zahlbar innerhalb von " + std::to_string(payment_days) +
                         (payment_days == 1 ? " Tag" : " Tagen") + " ohne Abzug";
  // Without an invoice date the sentence names only the number of days; the full stop follows in
  // both cases.
  if (invoice_date)
    sentence += " bis " + german_date(due_date(*invoice_date, payment_days));
  return sentence + ".";
}

namespace {

std::string_view trim_spaces(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos)
    return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// One day as the pages store it ("2025-03-07") or show it ("07.03.2025", "7.3.2025").
std::optional<Date> parse_shown_day(std::string_view text) {
  text = trim_spaces(text);
  if (const auto iso = parse_iso_date(text))
    return iso;
  const auto first = text.find('.');
  const auto second = first == std::string_view::npos ? first : text.find('.', first + 1);
  // Asks for one or two digits of day and month and four of year, so "05.03.25" is refused.
  // Whether these are digits and a real day is left to parse_iso_date, which gets "2025-3-5" for
  // "5.3.2025".
  if (second == std::string_view::npos || text.size() - second - 1 != 4 || first == 0 ||
      first > 2 || second - first - 1 == 0 || second - first - 1 > 2)
    return std::nullopt;
  return parse_iso_date(std::string(text.substr(second + 1)) + "-" +
                        std::string(text.substr(first + 1, second - first - 1)) + "-" +
                        std::string(text.substr(0, first)));
}

} // namespace

std::optional<ServicePeriod> parse_service_date(const json &value) {
  if (value.is_null() || (value.is_string() && value.get_ref<const std::string &>().empty()))
    return std::nullopt;
  // Builds the exception for its callers to throw. The replacing error handler keeps dump from
  // throwing on text that is not valid UTF-8.
  const auto refuse = [&value]() -> std::invalid_argument {
    return std::invalid_argument(
        "Das Leistungsdatum (" + value.dump(-1, ' ', false, json::error_handler_t::replace) +
        ") ist weder ein Tag (JJJJ-MM-TT) noch ein Zeitraum (JJJJ-MM-TT/JJJJ-MM-TT).");
  };
  if (!value.is_string())
    throw refuse();
  // Whitespace as a field holds it, the no-break space of pasted text among it, counts as one
  // space.
  std::string spaced;
  for (std::string_view rest = value.get_ref<const std::string &>(); !rest.empty();) {
    // The no-break space is two bytes and must be matched as a pair, since trim_spaces knows only
    // blanks and tabs.
    if (rest.starts_with("\xC2\xA0")) {
      spaced += ' ';
      rest.remove_prefix(2);
      continue;
    }
    spaced += rest[0] == '\t' || rest[0] == '\r' || rest[0] == '\n' ? ' ' : rest[0];
    rest.remove_prefix(1);
  }
  // A view into spaced, which must stay alive and unchanged from here on.
  const std::string_view text = trim_spaces(spaced);
  // A period as stored ("a/b") or as shown and typed ("a – b", "a bis b", "a - b"). A plain "-"
  // is part of every stored day, so it parts two days only with spaces around it or right
  // before a day in the shown form ("01.03.2025-15.03.2025"), as the pages read it.
  std::optional<Date> from, to;
  const auto split_at = [&](std::size_t at, std::size_t length) {
    from = parse_shown_day(text.substr(0, at));
    to = parse_shown_day(text.substr(at + length));
  };
  bool split = false;
  // The first separator of this list that occurs decides, at its first place. With two dashes in
  // "a – b – c" the second half is no day, and the whole text is refused.
  for (const std::string_view separator : {"/", "\u2013", "\u2014", " bis ", " - "}) {
    if (const std::size_t at = text.find(separator); at != std::string_view::npos) {
      split_at(at, separator.size());
      split = true;
      break;
    }
  }
  for (std::size_t at = text.find('-'); !split && at != std::string_view::npos;
       at = text.find('-', at + 1)) {
    // In "2025-03-01 -15.03.2025" the first two dashes are not followed by one or two digits and a
    // dot; the third is, and parts the days there. A missing dot is npos, which is greater than 2.
    const std::string_view after = trim_spaces(text.substr(at + 1));
    const std::size_t dot = after.find('.');
    if (dot == 0 || dot > 2 || after.find_first_not_of("0123456789") != dot)
      continue;
    split_at(at, 1);
    split = true;
  }
  if (!split)
    from = to = parse_shown_day(text);
  if (!from || !to)
    throw refuse();
  // Dates compare by year, then month, then day; equal ends are allowed and make a single day.
  if (*to < *from)
    throw std::invalid_argument("Der Leistungszeitraum endet vor seinem Beginn: " +
                                german_date(*from) + " – " + german_date(*to) + ".");
  return ServicePeriod{*from, *to};
}

std::string german_service_date(const ServicePeriod &period) {
  if (period.single_day())
    return german_date(period.from);
  return german_date(period.from) + " – " + german_date(period.to);
}

Date today() {
  const std::time_t now = std::time(nullptr);
  // The C library counts years from 1900 and months from 0, hence the two additions below.
  std::tm local{};
  if (!localtime_r(&now, &local))
    throw std::runtime_error("Das heutige Datum kann nicht gelesen werden");
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

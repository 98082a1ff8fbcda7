#pragma once
// Calendar days as documents print and count them: document dates, due dates, service dates.
#include <compare>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

struct Date {
  int year = 1, month = 1, day = 1;
  auto operator<=>(const Date &) const = default;
};

/// A text that is exactly a four-digit year, month and day joined by "-" (month and day with or
/// without a leading zero) naming a real calendar day; nothing for every other text.
std::optional<Date> parse_iso_date(std::string_view text);

/// Today on the local clock, as documents are dated. Throws std::runtime_error (German) when
/// the clock cannot be read.
Date today();

/// "DD.MM.YYYY", as German documents print a day: {2025, 3, 7} -> "07.03.2025".
std::string german_date(const Date &date);

/// "YYYY-MM-DD": {2025, 3, 7} -> "2025-03-07".
std::string iso_date(const Date &date);

/// The day `days` after `date` (before it when negative), across months and years.
Date add_days(const Date &date, int days);

/// How many days `to` lies after `from` (negative when before).
int days_between(const Date &from, const Date &to);

/// The longest payment term or quote validity the documents accept, in days (ten years).
inline constexpr int MAX_TERM_DAYS = 3650;

/// The day an invoice of `invoice_date` is due with `payment_days` days to pay.
Date due_date(const Date &invoice_date, int payment_days);

/// What an invoice says about payment: "Zahlbar sofort ohne Abzug." for 0 days, else
/// "Zahlbar innerhalb von N Tagen ohne Abzug bis DD.MM.YYYY." counted from the invoice date
/// (without "bis ..." when the invoice date is unknown).
std::string payment_terms_sentence(const std::optional<Date> &invoice_date, int payment_days);

/// When the service of a document was rendered: one day (from == to) or a period.
struct ServicePeriod {
  Date from, to;
  bool single_day() const { return from == to; }
};

/// The project data's "service_date" in every form the pages store, show or read from the
/// field: absent, null or empty text is none; one day as "YYYY-MM-DD" or "D.M.YYYY"; a period
/// of two such days joined by "/" (as stored), "–", "—", " bis ", " - " (as shown or typed) or
/// a "-" right before a day "D.M.YYYY", whose end is not before its start; any whitespace
/// around. The one reader of service dates: the documents, the e-invoice and the list take
/// what it reads. Throws std::invalid_argument with a German message for anything else.
std::optional<ServicePeriod> parse_service_date(const json &value);

/// "07.03.2025" for one day, "01.03.2025 – 15.03.2025" for a period.
std::string german_service_date(const ServicePeriod &period);

/*
 * Turns the stored key-to-value object into a Preferences value. Each setting is fetched with
 * member(), brought to text where needed and parsed; one that cannot be read keeps a usable value,
 * and for terms, the amount format and reminders a German message is stored beside it. Reading and
 * refusing are thus separate steps: read_preferences records the message, and checked() or
 * check_for_documents() throws it later, when a document needs the value. Reminder messages stay
 * in ReminderSettings::error for its reader.
 */
#include "core/preferences.h"

#include <cmath>
#include <stdexcept>
#include <string_view>

#include "core/ascii.h"
#include "core/dates.h"
#include "core/record.h"
#include "core/utf8.h"

namespace {

std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos)
    return {};
  // A first character was found, so the search from the end finds one too. For " 30 " the
  // positions are 1 and 2, which gives length 2.
  return std::string(text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1));
}

std::string stored_text(const json &value) {
  if (value.is_string())
    return value.get<std::string>();
  // A JSON number takes the same path as typed text: -0.88 becomes "-0.88". Booleans, null, arrays
  // and objects become empty and so count as unset.
  if (value.is_number())
    return value.dump();
  return {};
}

// Empty or unset is 0 days; anything but a whole number up to MAX_TERM_DAYS is an error that
// names the setting.
DaysSetting days_setting(const json &value, const char *what) {
  // The untrimmed text is kept for the message, which quotes the setting as it was stored.
  const std::string text = stored_text(value);
  const std::string digits = trimmed(text);
  DaysSetting setting;
  long long days = 0;
  for (const char c : digits) {
    // Testing the limit before each further digit keeps the number small, so a digit string of any
    // length cannot overflow. A character that is no digit, such as the minus in "-3", ends the
    // same way: one past the limit marks both errors.
    if (c < '0' || c > '9' || days > MAX_TERM_DAYS) {
      days = MAX_TERM_DAYS + 1;
      break;
    }
    days = days * 10 + (c - '0');
  }
  // The loop tests only the digits before the current one, so a last digit that passes the limit
  // is caught here. setting.days is still 0 on this path.
  if (days > MAX_TERM_DAYS) {
    setting.error = std::string(what) + " in den Einstellungen („" + scrub_utf8(text) +
                    "“) ist keine ganze Zahl von 0 bis " + std::to_string(MAX_TERM_DAYS) +
                    " Tagen.";
    return setting;
  }
  setting.days = static_cast<int>(days);
  return setting;
}

// Euros as users type them, a decimal comma allowed; anything unreadable or negative keeps the
// default.
double euros_setting(const json &value, double fallback) {
  std::string text = trimmed(stored_text(value));
  // Each comma becomes a dot, so grouped amounts fail: "110.000,50" turns into "110.000.50", stod
  // stops at the second dot and the default stays. "22000,5" is read as 22000.5.
  for (char &c : text)
    if (c == ',')
      c = '.';
  if (text.empty())
    return fallback;
  try {
    std::size_t used = 0;
    const double number = std::stod(text, &used);
    // stod accepts a number followed by other text, hence the length comparison, and also "inf"
    // and "nan", hence isfinite.
    return used == text.size() && std::isfinite(number) && number >= 0 ? number : fallback;
  } catch (const std::exception &) {
    return fallback;
  }
}

// A switch that is on until the shop turns it off: unset or empty text is on.
bool flag_on_by_default(const json &value) {
  // Has to come before preference_flag, which takes null and empty text for false. Other values
  // follow its rule, so unrecognised text switches the setting off.
  if (value.is_null() || (value.is_string() && trimmed(value.get<std::string>()).empty()))
    return true;
  return preference_flag(value);
}

// Each reminder setting is read on its own: an unreadable one keeps its default and the rest are
// still applied.
ReminderSettings reminder_settings(const json &stored) {
  ReminderSettings r;
  const auto fail = [&r](const std::string &message) {
    // Only the first message is kept, so the order of the blocks below decides which setting is
    // reported.
    if (r.error.empty())
      r.error = message;
  };
  // An empty text is skipped here because days_setting would read it as 0 and replace the default
  // deadline.
  if (const std::string days = trimmed(stored_text(member(stored, "reminderDeadlineDays")));
      !days.empty()) {
    const DaysSetting setting = days_setting(json(days), "Die Frist der Mahnungen");
    if (setting.error.empty())
      r.deadline_days = setting.days;
    else
      fail(setting.error);
  }
  if (const std::string fee = trimmed(stored_text(member(stored, "reminderFee"))); !fee.empty()) {
    const auto cents = cents_from_text(fee);
    // The bound is written as euros followed by two digits for cents: 10,000,000 cents. A
    // dereference before the test of cents would be undefined for unreadable text.
    if (cents && *cents >= 0 && *cents <= 100'000'00)
      r.fee = *cents;
    else
      fail("Die Mahngebühr in den Einstellungen („" + scrub_utf8(fee) +
           "“) ist kein Betrag von 0 bis 100.000 €.");
  }
  r.interest = flag_on_by_default(member(stored, "reminderInterest"));
  r.lump_sum = flag_on_by_default(member(stored, "reminderLumpSum"));
  if (const std::string rate = trimmed(stored_text(member(stored, "baseRatePercent")));
      !rate.empty()) {
    // Hundredths of a percent are read like cents: "1,27" and "-0.88" both have two places.
    const auto hundredths = cents_from_text(rate);
    // Both bounds are exclusive, so rates run from -99.99 to 99.99 percent. "1,27" gives 127.
    if (hundredths && *hundredths > -10000 && *hundredths < 10000)
      r.base_rate = static_cast<int>(*hundredths);
    else
      fail("Der Basiszinssatz in den Einstellungen („" + scrub_utf8(rate) +
           "“) ist kein Prozentsatz wie „1,27“.");
  }
  if (const std::string since = trimmed(stored_text(member(stored, "baseRateSince")));
      !since.empty()) {
    // The parsed date serves only as a check; the trimmed text itself is stored.
    if (parse_iso_date(since))
      r.base_rate_since = since;
    else
      fail("Der Tag, ab dem der Basiszinssatz gilt („" + scrub_utf8(since) +
           "“), ist kein Datum JJJJ-MM-TT.");
  }
  return r;
}

} // namespace

bool preference_flag(const json &value) {
  if (value.is_boolean())
    return value.get<bool>();
  // Numbers end here, so JSON 1 is false although the text "1" is true.
  if (!value.is_string())
    return false;
  const std::string text = lower_ascii(trimmed(value.get<std::string>()));
  return text == "true" || text == "1" || text == "ja" || text == "yes" || text == "wahr";
}

int DaysSetting::checked() const {
  if (!error.empty())
    throw std::invalid_argument(error);
  return days;
}

void Preferences::check_for_documents() const {
  // Called for the exception alone; the returned days are not used. The order of the checks
  // decides which error is reported first.
  payment_days.checked();
  quote_valid_days.checked();
  if (!amount_format_error.empty())
    throw std::invalid_argument(amount_format_error);
}

Preferences read_preferences(const json &stored) {
  Preferences p;
  p.small_business = preference_flag(member(stored, "isSmallBusiness"));
  p.e_invoice = preference_flag(member(stored, "eInvoice"));
  p.giro_code = preference_flag(member(stored, "giroCode"));
  p.lock_issued_invoices = preference_flag(member(stored, "lockIssuedInvoices"));
  p.payment_days = days_setting(member(stored, "paymentDays"), "Das Zahlungsziel");
  p.quote_valid_days =
      days_setting(member(stored, "quoteValidDays"), "Die Gültigkeit der Angebote");
  // Compared as stored, neither trimmed nor lowercased. Any other non-empty text leaves the format
  // at point and records an error.
  const std::string format = stored_text(member(stored, "pdfAmountFormat"));
  if (format == "german")
    p.amount_format = AmountFormat::german;
  else if (!format.empty() && format != "point")
    p.amount_format_error = "Das Betragsformat in den Einstellungen („" + scrub_utf8(format) +
                            "“) ist weder „point“ noch „german“.";
  // The field's own initial value is passed as the fallback, so the default is written down in one
  // place only.
  p.small_business_limit_current =
      euros_setting(member(stored, "smallBusinessLimitCurrent"), p.small_business_limit_current);
  p.small_business_limit_previous =
      euros_setting(member(stored, "smallBusinessLimitPrevious"), p.small_business_limit_previous);
  p.reminders = reminder_settings(stored);
  return p;
}

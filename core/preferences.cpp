#include "core/preferences.h"

#include <cmath>
#include <stdexcept>
#include <string_view>

#include "core/dates.h"
#include "core/record.h"
#include "core/utf8.h"

namespace {

std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos)
    return {};
  return std::string(text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1));
}

std::string stored_text(const json &value) {
  if (value.is_string())
    return value.get<std::string>();
  if (value.is_number())
    return value.dump();
  return {};
}

// Empty or unset is 0 days; anything but a whole number up to MAX_TERM_DAYS is an error that
// names the setting.
DaysSetting days_setting(const json &value, const char *what) {
  const std::string text = stored_text(value);
  const std::string digits = trimmed(text);
  DaysSetting setting;
  long long days = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9' || days > MAX_TERM_DAYS) {
      days = MAX_TERM_DAYS + 1;
      break;
    }
    days = days * 10 + (c - '0');
  }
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
  for (char &c : text)
    if (c == ',')
      c = '.';
  if (text.empty())
    return fallback;
  try {
    std::size_t used = 0;
    const double number = std::stod(text, &used);
    return used == text.size() && std::isfinite(number) && number >= 0 ? number : fallback;
  } catch (const std::exception &) {
    return fallback;
  }
}

} // namespace

bool preference_flag(const json &value) {
  if (value.is_boolean())
    return value.get<bool>();
  if (!value.is_string())
    return false;
  std::string text = trimmed(value.get<std::string>());
  for (char &c : text)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  return text == "true" || text == "1" || text == "ja" || text == "yes" || text == "wahr";
}

int DaysSetting::checked() const {
  if (!error.empty())
    throw std::invalid_argument(error);
  return days;
}

void Preferences::check_for_documents() const {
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
  const std::string format = stored_text(member(stored, "pdfAmountFormat"));
  if (format == "german")
    p.amount_format = AmountFormat::german;
  else if (!format.empty() && format != "point")
    p.amount_format_error = "Das Betragsformat in den Einstellungen („" + scrub_utf8(format) +
                            "“) ist weder „point“ noch „german“.";
  p.small_business_limit_current =
      euros_setting(member(stored, "smallBusinessLimitCurrent"), p.small_business_limit_current);
  p.small_business_limit_previous =
      euros_setting(member(stored, "smallBusinessLimitPrevious"), p.small_business_limit_previous);
  return p;
}

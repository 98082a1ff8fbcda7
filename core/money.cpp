/*
 * Turns doubles and typed text into whole cents, derives discounts and VAT from them in integers,
 * and prints the result. Two roundings live side by side: amounts received as doubles go through
 * printf's, while derived amounts end in round_half_away. The size limits checked on the way in
 * are what keeps the 128-bit products in range, so percent_of and vat_of rely on bounded input.
 */
#include "core/money.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fmt/format.h>
#include <stdexcept>

Amount amount_from_double(double value) {
  // Tested before printing so that the buffer and the 64-bit cents are sure to hold the result;
  // the limit itself, 10^13 €, is already refused.
  if (!std::isfinite(value) || std::fabs(value) >= static_cast<double>(MAX_CENTS) / 100)
    throw std::invalid_argument(fmt::format(
        "Der Betrag {} ist zu groß für ein Dokument (höchstens {} €).", value, MAX_CENTS / 100));
  // printf rounds from the exact binary value and sends exact halves to the even digit, which
  // is how documents have always printed amounts; the cents are read back from that text.
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.2f", value);
  Cents cents = 0;
  bool negative = false;
  for (const char *p = buffer; *p; ++p) {
    // The point is skipped, so "-12.50" reads as 1250 with the sign kept apart; -0.001 prints as
    // "-0.00" and gives 0 cents with negative set.
    if (*p == '-')
      negative = true;
    else if (*p >= '0' && *p <= '9')
      cents = cents * 10 + (*p - '0');
  }
  return {negative ? -cents : cents, negative};
}

// Cuts spaces, unit and sign off the view, splits the rest at the decimal separator, then reads
// digits. "1.234,50 €" becomes whole "1.234" and fraction "50": 1234 euros, then 123450 cents.
std::optional<Cents> cents_from_text(std::string_view text) {
  const auto trim = [&] {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
      text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
      text.remove_suffix(1);
  };
  trim();
  for (std::string_view unit : {std::string_view("\u20ac"), std::string_view("EUR")})
    if (text.size() >= unit.size() && text.substr(text.size() - unit.size()) == unit) {
      text.remove_suffix(unit.size());
      trim();
      break;
    }
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  const std::size_t comma = text.find(',');
  if (comma != std::string_view::npos && text.find(',', comma + 1) != std::string_view::npos)
    return std::nullopt;
  std::string_view whole = text, fraction;
  bool grouped = false;
  if (comma != std::string_view::npos) {
    whole = text.substr(0, comma);
    fraction = text.substr(comma + 1);
    grouped = whole.find('.') != std::string_view::npos;
  } else if (const std::size_t point = text.find('.'); point != std::string_view::npos) {
    if (text.find('.', point + 1) != std::string_view::npos)
      return std::nullopt;
    whole = text.substr(0, point);
    fraction = text.substr(point + 1);
  }
  // After a comma at least one decimal must follow; after a point it may be missing, so "5." is
  // 500 cents and "5," is refused, as is ",50" for its empty whole part.
  if (whole.empty() || fraction.size() > 2 || (comma != std::string_view::npos && fraction.empty()))
    return std::nullopt;
  Cents cents = 0;
  std::size_t digits_in_group = 0, groups = 0;
  for (std::size_t i = 0; i < whole.size(); ++i) {
    const char c = whole[i];
    if (c == '.' && grouped) {
      // Thousands go in threes: "1.234", never "12.34" or "1..234".
      if ((groups == 0 ? digits_in_group == 0 || digits_in_group > 3 : digits_in_group != 3))
        return std::nullopt;
      ++groups;
      digits_in_group = 0;
      continue;
    }
    if (c < '0' || c > '9')
      return std::nullopt;
    ++digits_in_group;
    cents = cents * 10 + (c - '0');
    // Here cents still counts whole euros. Testing after each digit stops a long run of digits
    // before 64 bits overflow.
    if (cents > MAX_CENTS / 100)
      return std::nullopt;
  }
  // The loop checks a group when it meets the next point, so the last group is left for here:
  // "1.23,00" fails.
  if (grouped && digits_in_group != 3)
    return std::nullopt;
  // A missing decimal counts as 0: "119,5" reads 5 and 0 and gives 11950.
  for (std::size_t i = 0; i < 2; ++i) {
    const char c = i < fraction.size() ? fraction[i] : '0';
    if (c < '0' || c > '9')
      return std::nullopt;
    cents = cents * 10 + (c - '0');
  }
  return negative ? -cents : cents;
}

Cents round_half_away(WideCents numerator, WideCents denominator) {
  // Works on the magnitude so that both signs round alike: 10050 / 100 leaves 50, twice that
  // reaches 100, and 100 becomes 101; -10050 gives -101.
  const bool negative = numerator < 0;
  const WideCents magnitude = negative ? -numerator : numerator;
  WideCents quotient = magnitude / denominator;
  if ((magnitude % denominator) * 2 >= denominator)
    ++quotient;
  return static_cast<Cents>(negative ? -quotient : quotient);
}

Percent percent_from_double(double percent) {
  // Beyond a million percent no discount means anything, and the products stay far inside
  // 128 bits.
  if (!std::isfinite(percent) || std::fabs(percent) > 1e6)
    throw std::invalid_argument(fmt::format(
        "Der Rabatt von {} % ist keine Prozentzahl, mit der sich rechnen lässt.", percent));
  // fmt writes the shortest text that reads back to the same double, as JavaScript's String()
  // does ("12.5", "1e-07", "1.5e+20"); the page reads the same digits from its own.
  const std::string text = fmt::format("{}", percent);
  // "12.5" gives digits 125 and exponent -1; "1e-07" gives 1 and -7. Without an e the position is
  // npos, which std::min below turns into the text's length.
  const auto e = text.find_first_of("eE");
  int exponent = e == std::string::npos ? 0 : std::stoi(text.substr(e + 1));
  std::int64_t digits = 0;
  bool negative = false, after_point = false;
  for (std::size_t i = 0; i < std::min(e, text.size()); ++i) {
    const char c = text[i];
    if (c == '-')
      negative = true;
    else if (c == '.')
      after_point = true;
    else {
      digits = digits * 10 + (c - '0');
      if (after_point)
        --exponent;
    }
  }
  return {negative ? -digits : digits, exponent};
}

Cents percent_of(Cents base, const Percent &percent) {
  // base × digits × 10^exponent / 100 with every factor an integer.
  WideCents numerator = static_cast<WideCents>(base) * percent.digits;
  // 12.5 % of 50 cents: numerator 50 × 125 = 6250, denominator 100 × 10 = 1000, so 6.25 and in the
  // end 6. A negative exponent enlarges the denominator instead of dividing the numerator, so
  // nothing is cut off before the one rounding.
  WideCents denominator = 100;
  int exponent = percent.exponent;
  for (; exponent > 0; --exponent)
    numerator *= 10;
  for (; exponent < 0; ++exponent) {
    // 10^38 is about the most 128 bits hold; a percentage this small gives less than a cent of
    // any amount a document holds.
    if (denominator > static_cast<WideCents>(1) << 120)
      return 0;
    denominator *= 10;
  }
  return round_half_away(numerator, denominator);
}

Cents vat_of(Cents net) {
  return round_half_away(static_cast<WideCents>(net) * VAT_RATE_PERCENT, 100);
}

std::string amount_digits(const Amount &amount, AmountFormat format) {
  const Cents magnitude = amount.cents < 0 ? -amount.cents : amount.cents;
  // The flag counts only at zero cents; otherwise the sign comes from the cents.
  const bool negative = amount.cents < 0 || (amount.cents == 0 && amount.negative);
  const std::string digits = std::to_string(magnitude / 100);
  std::string out = negative ? "-" : "";
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A point goes where the number of digits left is a multiple of three, and i > 0 keeps "123"
    // from starting with one: 1234567 becomes 1.234.567.
    if (format == AmountFormat::german && i > 0 && (digits.size() - i) % 3 == 0)
      out += '.';
    out += digits[i];
  }
  return out + fmt::format("{}{:02}", format == AmountFormat::german ? ',' : '.', magnitude % 100);
}

std::string amount_text(const Amount &amount, AmountFormat format) {
  return amount_digits(amount, format) + (format == AmountFormat::german ? " €" : " EUR");
}

#include "core/money.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fmt/format.h>
#include <stdexcept>

Amount amount_from_double(double value) {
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
    if (*p == '-')
      negative = true;
    else if (*p >= '0' && *p <= '9')
      cents = cents * 10 + (*p - '0');
  }
  return {negative ? -cents : cents, negative};
}

Cents round_half_away(WideCents numerator, WideCents denominator) {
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
  const bool negative = amount.cents < 0 || (amount.cents == 0 && amount.negative);
  const std::string digits = std::to_string(magnitude / 100);
  std::string out = negative ? "-" : "";
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (format == AmountFormat::german && i > 0 && (digits.size() - i) % 3 == 0)
      out += '.';
    out += digits[i];
  }
  return out + fmt::format("{}{:02}", format == AmountFormat::german ? ',' : '.', magnitude % 100);
}

std::string amount_text(const Amount &amount, AmountFormat format) {
  return amount_digits(amount, format) + (format == AmountFormat::german ? " €" : " EUR");
}

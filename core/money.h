#pragma once
// Money in whole cents, and the one rule by which the program derives an amount from others.
// Amounts that arrive as numbers become cents the way documents have always printed them;
// amounts the program computes itself (discount, tax) are rounded half away from zero to the
// cent, in integers, so that the page, the PDF, the e-invoice, the list and the CSV agree.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

using Cents = std::int64_t;
/// Products of cents with a percentage's digits, which outgrow 64 bits.
__extension__ typedef __int128 WideCents;

/// The VAT rate of every taxed document, in percent: the one place that knows it.
inline constexpr int VAT_RATE_PERCENT = 19;

/// How the documents print amounts: "1234.50 EUR", or "1.234,50 €" as German documents do.
enum class AmountFormat { point, german };

/// An amount as received and printed: whole cents rounded from the exact binary value, a value
/// exactly halfway going to the even cent. `negative` keeps the sign of a value that rounded
/// to zero, which still prints as "-0.00".
struct Amount {
  Cents cents = 0;
  bool negative = false;
  static Amount of(Cents cents) { return {cents, cents < 0}; }
  bool operator==(const Amount &) const = default;
};

/// The largest amount a document holds, in cents (ten trillion euros): far beyond any invoice,
/// and small enough that products with a percentage never overflow.
inline constexpr Cents MAX_CENTS = 1'000'000'000'000'000;

/// `value` as printed. Throws std::invalid_argument (German) for a value that is not finite or
/// beyond MAX_CENTS.
Amount amount_from_double(double value);

/// An amount typed or sent as text, in cents: "119", "119.5", "119,50", "1.234,50", "-3,00",
/// with spaces and a trailing "€" or "EUR" allowed. A comma is the decimal separator when there
/// is one, and points before it then group thousands; without a comma one point is the decimal
/// point. None for anything else, more than two decimals among it, or beyond MAX_CENTS.
std::optional<Cents> cents_from_text(std::string_view text);

/// `numerator / denominator` (denominator > 0) rounded half away from zero: the rounding of
/// every amount the program derives.
Cents round_half_away(WideCents numerator, WideCents denominator);

/// A percentage as the decimal the user typed: `digits` × 10^`exponent`, read from the
/// shortest text that gives the double back ("12.5" for 12.5, "33.3" for 33.3), so that
/// 0.3 % means three tenths and not the binary number just below.
struct Percent {
  std::int64_t digits = 0;
  int exponent = 0;
};
/// Throws std::invalid_argument (German) beyond a million percent either way.
Percent percent_from_double(double percent);

/// `base` × `percent` / 100, rounded half away from zero: a discount.
Cents percent_of(Cents base, const Percent &percent);

/// The VAT on a net amount: net × VAT_RATE_PERCENT / 100, rounded half away from zero.
Cents vat_of(Cents net);

/// "12.50", "-0.00", "1.234,50": the digits of an amount in the documents' form, without unit.
std::string amount_digits(const Amount &amount, AmountFormat format = AmountFormat::point);

/// amount_digits followed by " EUR" (point) or " €" (german).
std::string amount_text(const Amount &amount, AmountFormat format = AmountFormat::point);

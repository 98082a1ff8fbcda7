/*
 * Reads members of JSON records under fixed rules for absent, null and wrongly typed values.
 * Amounts take the longest path: text is trimmed, checked for its form, converted without regard
 * to locale, and a value outside the range of a double is sorted into zero or an error. Errors
 * name the member and show a shortened value.
 */
#include "core/record.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Sign, digits with an optional point, optional exponent: what counts as a number in text.
bool numeric_form(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-'))
    ++i;
  std::size_t mantissa_digits = 0;
  while (i < s.size() && is_digit(s[i]))
    ++i, ++mantissa_digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i]))
      ++i, ++mantissa_digits;
  }
  if (mantissa_digits == 0)
    return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
      ++i;
    std::size_t exponent_digits = 0;
    while (i < s.size() && is_digit(s[i]))
      ++i, ++exponent_digits;
    if (exponent_digits == 0)
      return false;
  }
  return i == s.size();
}

// Decimal exponent of the leading significant digit of a numeric text, to tell a value too
// small for a double (which reads as zero) from one too large (which is no amount).
long magnitude(std::string_view s) {
  const std::size_t e = s.find_first_of("eE");
  std::string_view mantissa = s.substr(0, e);
  long exponent = 0;
  if (e != std::string_view::npos) {
    std::string_view exp_text = s.substr(e + 1);
    const bool negative = !exp_text.empty() && exp_text[0] == '-';
    if (!exp_text.empty() && (exp_text[0] == '+' || exp_text[0] == '-'))
      exp_text.remove_prefix(1);
    for (char c : exp_text) {
      exponent = exponent * 10 + (c - '0');
      // Far beyond any double already; stopping here keeps a long exponent from overflowing.
      if (exponent > 100000)
        break;
    }
    if (negative)
      exponent = -exponent;
  }
  const std::size_t point = mantissa.find('.');
  const std::size_t first = mantissa.find_first_of("123456789");
  // A mantissa of zeros has no leading digit. The 0 returned makes the caller treat the value as
  // zero, not as too large.
  if (first == std::string_view::npos)
    return 0;
  const long point_at =
      static_cast<long>(point == std::string_view::npos ? mantissa.size() : point);
  const long first_at = static_cast<long>(first);
  // Left of the point, the units digit has exponent 0, hence the extra -1; right of it, the first
  // place is -1. A sign shifts both positions alike and cancels out.
  return exponent + (first_at < point_at ? point_at - first_at - 1 : point_at - first_at);
}

std::string shown(const json &value) {
  // With the default handler dump throws on invalid UTF-8, which would replace the message about
  // the amount with another error.
  std::string text = value.dump(-1, ' ', false, json::error_handler_t::replace);
  if (text.size() > 40)
    text = text.substr(0, 37) + "...";
  return text;
}

[[noreturn]] void not_a_number(std::string_view key, const json &value) {
  throw std::invalid_argument("Der Betrag \"" + std::string(key) +
                              "\" ist keine Zahl: " + shown(value));
}

} // namespace

const json &member(const json &record, std::string_view key) {
  // Static, so that the returned reference stays valid after the call. Otherwise the reference
  // points into `record` and lives no longer than that member.
  static const json null_value;
  if (!record.is_object())
    return null_value;
  auto it = record.find(key);
  return it == record.end() ? null_value : *it;
}

std::string text_of(const json &value) {
  if (value.is_null())
    return {};
  if (value.is_string())
    return value.get<std::string>();
  throw std::invalid_argument("Text erwartet, erhalten: " + std::string(value.type_name()));
}

bool is_truthy(const json &value) {
  switch (value.type()) {
  case json::value_t::boolean:
    return value.get<bool>();
  case json::value_t::number_integer:
    return value.get<std::int64_t>() != 0;
  case json::value_t::number_unsigned:
    return value.get<std::uint64_t>() != 0;
  case json::value_t::number_float:
    return value.get<double>() != 0.0;
  case json::value_t::string:
    // Only emptiness counts for text: "0" and "false" are true here, unlike in preference_flag.
    return !value.get_ref<const std::string &>().empty();
  case json::value_t::array:
  case json::value_t::object:
    return !value.empty();
  // Null ends here, and so do binary and discarded values.
  default:
    return false;
  }
}

double read_amount(const json &record, std::string_view key, double absent) {
  if (!record.is_object())
    return absent;
  // Looks the key up itself because member() gives null for an absent key too, and here absent
  // takes the default while null is an error.
  const auto it = record.find(key);
  if (it == record.end())
    return absent;
  const json &value = *it;
  switch (value.type()) {
  case json::value_t::boolean:
    return value.get<bool>() ? 1.0 : 0.0;
  case json::value_t::number_integer:
  case json::value_t::number_unsigned:
  case json::value_t::number_float: {
    const double v = value.get<double>();
    // JSON text cannot express infinity or NaN, but a value built in memory can hold them.
    if (!std::isfinite(v))
      not_a_number(key, value);
    return v;
  }
  case json::value_t::string: {
    std::string_view text = value.get_ref<const std::string &>();
    const auto first = text.find_first_not_of(" \t\n\r\f\v");
    if (first == std::string_view::npos)
      not_a_number(key, value);
    text = text.substr(first, text.find_last_not_of(" \t\n\r\f\v") - first + 1);
    if (!numeric_form(text))
      not_a_number(key, value);
    // from_chars reads no "+" and no locale, which is what a decimal point needs.
    std::string_view digits_part = text[0] == '+' ? text.substr(1) : text;
    double v = 0;
    const auto result =
        std::from_chars(digits_part.data(), digits_part.data() + digits_part.size(), v);
    // from_chars reports too large and too small with the same code and leaves `v` unchanged.
    // "1e999" has magnitude 999 and is refused; "1e-999" has -999 and becomes zero with its sign
    // kept.
    if (result.ec == std::errc::result_out_of_range) {
      if (magnitude(digits_part) > 0)
        not_a_number(key, value);
      return digits_part[0] == '-' ? -0.0 : 0.0;
    }
    if (result.ec != std::errc() || result.ptr != digits_part.data() + digits_part.size())
      not_a_number(key, value);
    return v;
  }
  default:
    not_a_number(key, value);
  }
}

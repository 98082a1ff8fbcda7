/*
 * Supplies the fixed wording for a document type and reads amounts out of JSON records.
 * doc_type_info looks the type up in a small table and builds a general entry with an upper-cased
 * title when nothing matches. read_amount takes numbers, booleans and numeric text; text is
 * trimmed, checked by numeric_form and only then converted, with magnitude settling what an
 * out-of-range result means. Whatever cannot be read ends in not_a_number, which throws with the
 * key and a shortened value.
 */
#include "documents/doc_types.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <unicode/ustring.h>
#include <vector>

namespace {

struct KnownType {
  std::string_view name;
  DocTypeInfo info;
};

// Built once, on the first call, and shared by later ones; callers get a const reference.
const std::array<KnownType, 3> &known_types() {
  static const std::array<KnownType, 3> table{{
      {"angebot",
       {"ANG", "ANGEBOT", "Gerne unterbreiten wir Ihnen folgendes Angebot:", true, "",
        "Gesamtsumme:"}},
      {"rechnung",
       {"RE", "RECHNUNG", "Vielen Dank für Ihren Auftrag.", true, "Zahlbar sofort ohne Abzug.",
        "Gesamtbetrag:"}},
      {"lieferschein",
       {"LS", "LIEFERSCHEIN", "Hier erhalten Sie Ihre Lieferung.", false, "", "Gesamtbetrag:"}},
  }};
  return table;
}

// Full Unicode upper-casing in the root locale ("ß" becomes "SS"); bytes that are not UTF-8
// come out as U+FFFD rather than failing, since any text is a valid type.
std::string upper_case(std::string_view utf8) {
  if (utf8.empty())
    return {};
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  // UTF-16 never needs more units than UTF-8 has bytes, even with U+FFFD put in for bad ones; the
  // extra unit is for the terminator.
  std::vector<UChar> source(utf8.size() + 1);
  u_strFromUTF8WithSub(source.data(), static_cast<int32_t>(source.size()), &length, utf8.data(),
                       static_cast<int32_t>(utf8.size()), 0xFFFD, nullptr, &status);
  if (U_FAILURE(status))
    return std::string(utf8);
  // Upper-casing can lengthen a text up to three times (e.g. "ΐ").
  std::vector<UChar> upper(static_cast<std::size_t>(length) * 3 + 1);
  status = U_ZERO_ERROR;
  const int32_t upper_length = u_strToUpper(upper.data(), static_cast<int32_t>(upper.size()),
                                            source.data(), length, "", &status);
  if (U_FAILURE(status))
    return std::string(utf8);
  // One UTF-16 unit takes at most three bytes in UTF-8, and a surrogate pair takes four for its
  // two units, so this always suffices. The surplus is cut off below.
  std::string out(static_cast<std::size_t>(upper_length) * 3 + 1, '\0');
  int32_t out_length = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &out_length, upper.data(), upper_length,
              &status);
  if (U_FAILURE(status))
    return std::string(utf8);
  out.resize(static_cast<std::size_t>(out_length));
  return out;
}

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
  // Digits on either side of the point will do: "5." and ".5" pass, "." alone does not.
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
  // Anything left over fails here, such as the second point in "1.2.3" or the x in "0x10".
  return i == s.size();
}

// Decimal exponent of the leading significant digit of a numeric text, to tell a value too
// small for a double (which reads as zero) from one too large (which is no amount).
long magnitude(std::string_view s) {
  // Expects text that numeric_form has accepted; the exponent loop takes each character for a
  // digit.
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
      // Stopping here keeps `exponent` from overflowing, however many digits the text has.
      if (exponent > 100000)
        break;
    }
    if (negative)
      exponent = -exponent;
  }
  const std::size_t point = mantissa.find('.');
  const std::size_t first = mantissa.find_first_of("123456789");
  if (first == std::string_view::npos)
    return 0;
  const long point_at =
      static_cast<long>(point == std::string_view::npos ? mantissa.size() : point);
  const long first_at = static_cast<long>(first);
  // "250e3" gives 3 + (3 - 0 - 1) = 5, and "0.001" gives 1 - 4 = -3. A minus sign shifts both
  // positions alike and so cancels out.
  return exponent + (first_at < point_at ? point_at - first_at - 1 : point_at - first_at);
}

std::string shown(const json &value) {
  // With the default handler, dump would throw on invalid UTF-8 and its exception would take the
  // place of the message being built.
  std::string text = value.dump(-1, ' ', false, json::error_handler_t::replace);
  if (text.size() > 40)
    text = text.substr(0, 37) + "...";
  return text;
}

// Being noreturn, it lets read_amount call it without a return statement after it, as in the
// default case.
[[noreturn]] void not_a_number(std::string_view key, const json &value) {
  throw std::invalid_argument("Der Betrag \"" + std::string(key) +
                              "\" ist keine Zahl: " + shown(value));
}

} // namespace

DocTypeInfo doc_type_info(std::string_view doc_type) {
  // The match is exact, with no trimming or case folding; an unknown type is not an error.
  for (const KnownType &known : known_types())
    if (known.name == doc_type)
      return known.info;
  return {"DOC", upper_case(doc_type), "Vielen Dank für Ihren Auftrag.", true, "", "Gesamtbetrag:"};
}

double read_amount(const json &record, std::string_view key, double absent) {
  // Only a missing member, or a record that is no object, yields `absent`. A member that is
  // present but unreadable throws, so bad data is not mistaken for the default.
  if (!record.is_object())
    return absent;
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
    if (!std::isfinite(v))
      not_a_number(key, value);
    return v;
  }
  case json::value_t::string: {
    std::string_view text = value.get_ref<const std::string &>();
    const auto first = text.find_first_not_of(" \t\n\r\f\v");
    if (first == std::string_view::npos)
      not_a_number(key, value);
    // The search from the end cannot fail, since a non-blank character was found above. For " -3 "
    // it keeps 2 - 1 + 1 = 2 characters.
    text = text.substr(first, text.find_last_not_of(" \t\n\r\f\v") - first + 1);
    // Has to run before from_chars, which would accept "inf" and "nan".
    if (!numeric_form(text))
      not_a_number(key, value);
    // from_chars reads no "+" and no locale, which is what a decimal point needs.
    std::string_view digits_part = text[0] == '+' ? text.substr(1) : text;
    double v = 0;
    const auto result =
        std::from_chars(digits_part.data(), digits_part.data() + digits_part.size(), v);
    // from_chars reports too large and too small alike and leaves `v` unset. "1e999" has magnitude
    // 999 and is refused; "1e-999" has -999 and becomes zero, keeping its sign.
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

/*
 * Reads quantities and units as typed. Both unit_code and known_unit ask table_code, so they
 * cannot disagree on which units are known; it trims, folds and drops a final dot before comparing
 * whole keys. read_quantity takes a JSON number as it is, tries text as a decimal, and falls back
 * to splitting the text at its first blank.
 */
#include "core/units.h"

#include <charconv>
#include <cmath>
#include <utility>

namespace {

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  // Without this return, substr would get npos as its start and throw std::out_of_range.
  if (first == std::string_view::npos)
    return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Lower case for ASCII and the umlauts units are written with.
std::string folded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= 'A' && c <= 'Z') {
      out += static_cast<char>(c - 'A' + 'a');
    } else if (c == '\xC3' && i + 1 < text.size() &&
               (text[i + 1] == '\x9C' || text[i + 1] == '\x84' || text[i + 1] == '\x96')) {
      // Ü, Ä, Ö become ü, ä, ö.
      out += c;
      // The second byte of these capitals lies 0x20 below that of the small letter: Ü is C3 9C and
      // ü is C3 BC.
      out += static_cast<char>(text[i + 1] + 0x20);
      ++i;
    } else {
      out += c;
    }
  }
  return out;
}

// The one table. Keys are folded and without a final dot.
constexpr std::pair<const char *, const char *> UNITS[] = {
    {"h", "HUR"},       {"std", "HUR"},     {"stunde", "HUR"}, {"stunden", "HUR"}, {"stk", "H87"},
    {"stück", "H87"},   {"pauschal", "LS"}, {"pausch", "LS"},  {"psch", "LS"},     {"min", "MIN"},
    {"minuten", "MIN"}, {"kg", "KGM"},      {"g", "GRM"},      {"m", "MTR"},       {"m²", "MTK"},
    {"m2", "MTK"},      {"qm", "MTK"},      {"l", "LTR"},
};

const char *table_code(std::string_view unit) {
  std::string key = folded(trimmed(unit));
  // A lone dot is kept, so "." stays an unknown unit instead of turning into the empty one, which
  // counts pieces.
  if (key.size() > 1 && key.back() == '.')
    key.pop_back();
  if (key.empty())
    return "H87";
  for (const auto &[name, code] : UNITS)
    if (key == name)
      return code;
  return nullptr;
}

// "2.5", "2,5", "-3", "+1": a decimal with point or comma, nothing else.
std::optional<double> decimal(std::string_view text) {
  if (text.empty())
    return std::nullopt;
  // std::from_chars accepts no leading plus, and only a point as separator, hence the comma
  // rewritten below.
  std::string digits(text[0] == '+' ? text.substr(1) : text);
  bool separator = false, digit = false;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    char &c = digits[i];
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if ((c == ',' || c == '.') && !separator && digit && i + 1 < digits.size()) {
      // Reached only with a digit before the separator and another character after it, so ",5",
      // "5," and "2,5,1" are refused.
      separator = true;
      c = '.';
    } else if (!(c == '-' && i == 0)) {
      return std::nullopt;
    }
  }
  if (!digit)
    return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

} // namespace

std::string unit_code(std::string_view unit) {
  const char *code = table_code(unit);
  return code ? code : "C62";
}

bool known_unit(std::string_view unit) { return table_code(unit) != nullptr; }

Quantity read_quantity(const json &qty, const json &unit) {
  Quantity q;
  if (unit.is_string())
    q.unit = std::string(trimmed(unit.get_ref<const std::string &>()));
  if (qty.is_number()) {
    const double value = qty.get<double>();
    if (std::isfinite(value))
      q.number = value;
    return q;
  }
  if (!qty.is_string())
    return q;
  const std::string_view text = trimmed(qty.get_ref<const std::string &>());
  if ((q.number = decimal(text)))
    return q;
  // Positions filed before had their unit inside the quantity's text, after a space ("2,5 h").
  const auto space = text.find_first_of(" \t");
  if (space == std::string_view::npos)
    return q;
  // "2,5 h" splits into "2,5" and " h", giving 2.5 and "h"; "ca. 3" fails here because "ca." is no
  // number, and q.number stays empty. A unit given as its own member wins over the one in the
  // text.
  if (const auto number = decimal(text.substr(0, space))) {
    q.number = number;
    q.unit_in_text = true;
    if (q.unit.empty())
      q.unit = std::string(trimmed(text.substr(space)));
  }
  return q;
}

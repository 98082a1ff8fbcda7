#include "pdf/formats.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fmt/format.h>
#include <optional>

#include "core/dates.h"
#include "core/utf8.h"

namespace {

std::string number_text(double v) {
  // Whole values print as digits even when they arrived with a fraction ("3.0" -> "3").
  if (std::isfinite(v) && v == std::trunc(v))
    return fmt::format("{:.0f}", v);
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
  return std::string(buffer, result.ptr);
}

// printf formats from the exact binary value and, with the default rounding mode, sends exact
// halves to the even digit; that is the rounding the documents promise.
std::string printf_double(const char *format, double value) {
  const int length = std::snprintf(nullptr, 0, format, value);
  if (length < 0)
    return "?";
  std::string out(static_cast<std::size_t>(length) + 1, '\0');
  std::snprintf(out.data(), out.size(), format, value);
  out.resize(static_cast<std::size_t>(length));
  return out;
}

} // namespace

std::string plain_text(const json &value) {
  switch (value.type()) {
  case json::value_t::null:
  case json::value_t::discarded:
    return {};
  case json::value_t::string:
    return value.get<std::string>();
  case json::value_t::boolean:
    return value.get<bool>() ? "true" : "false";
  case json::value_t::number_integer:
    return std::to_string(value.get<std::int64_t>());
  case json::value_t::number_unsigned:
    return std::to_string(value.get<std::uint64_t>());
  case json::value_t::number_float:
    return number_text(value.get<double>());
  default:
    // Text inside may not be UTF-8; the replacement keeps dump from throwing.
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
  }
}

std::string clean_text(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const std::size_t start = i;
    if (next_code_point(utf8, i) < 0)
      out += '?';
    else
      out.append(utf8.substr(start, i - start));
  }
  return out;
}

std::string clean_str(const json &value) { return clean_text(plain_text(value)); }

std::string format_amount(double value) { return printf_double("%.2f", value) + " EUR"; }

std::string format_amount(double value, AmountFormat format) {
  if (format == AmountFormat::point)
    return format_amount(value);
  // The same rounding, then the thousands points and the decimal comma of German documents.
  const std::string point = printf_double("%.2f", value);
  const std::size_t digits_begin = point[0] == '-' ? 1 : 0;
  const std::size_t dot = point.find('.');
  if (dot == std::string::npos)
    return point + " €"; // inf or nan: nothing to group
  std::string out = point.substr(0, digits_begin);
  const std::size_t whole = dot - digits_begin;
  for (std::size_t i = 0; i < whole; ++i) {
    if (i > 0 && (whole - i) % 3 == 0)
      out += '.';
    out += point[digits_begin + i];
  }
  return out + "," + point.substr(dot + 1) + " €";
}

std::string format_percent(double value) { return printf_double("%g", value); }

std::string format_quantity(const json &value) { return plain_text(value); }

std::string quantity_cell(const json &qty, const std::string &unit, bool unit_in_qty,
                          AmountFormat format) {
  std::string number = plain_text(qty);
  if (qty.is_number() && format == AmountFormat::german) {
    // The German amount form: thousands points before the decimal comma.
    const std::size_t sign = number.size() > 0 && number[0] == '-' ? 1 : 0;
    const std::size_t dot = number.find('.');
    const std::size_t whole_end = dot == std::string::npos ? number.size() : dot;
    const bool plain_digits =
        number.find_first_not_of("0123456789.-") == std::string::npos && whole_end > sign;
    if (plain_digits) {
      std::string out = number.substr(0, sign);
      const std::size_t whole = whole_end - sign;
      for (std::size_t i = 0; i < whole; ++i) {
        if (i > 0 && (whole - i) % 3 == 0)
          out += '.';
        out += number[sign + i];
      }
      if (dot != std::string::npos)
        out.append(",").append(number, dot + 1);
      number = std::move(out);
    }
  }
  if (unit.empty() || unit_in_qty)
    return number;
  return number.empty() ? unit : number + " " + unit;
}

std::string format_date(const json &value) {
  if (value.is_string())
    if (const auto date = parse_iso_date(value.get_ref<const std::string &>()))
      return german_date(*date);
  return clean_str(value);
}

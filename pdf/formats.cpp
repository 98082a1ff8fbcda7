#include "pdf/formats.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fmt/format.h>
#include <optional>

#include "pdf/latin1.h"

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

std::optional<int> digits(std::string_view s) {
  if (s.empty())
    return std::nullopt;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9')
      return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

bool is_leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap(year) ? 29 : days[month - 1];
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

std::string clean_text(std::string_view utf8) { return replace_beyond_latin1(utf8); }

std::string clean_str(const json &value) { return clean_text(plain_text(value)); }

std::string format_amount(double value) { return printf_double("%.2f", value) + " EUR"; }

std::string format_percent(double value) { return printf_double("%g", value); }

std::string format_quantity(const json &value) { return plain_text(value); }

std::string format_date(const json &value) {
  if (value.is_string()) {
    const std::string &text = value.get_ref<const std::string &>();
    const std::size_t first = text.find('-');
    const std::size_t second = first == std::string::npos ? first : text.find('-', first + 1);
    if (first == 4 && second != std::string::npos) {
      const std::string_view view(text);
      const std::string_view month_text = view.substr(5, second - 5);
      const std::string_view day_text = view.substr(second + 1);
      const auto year = digits(view.substr(0, 4));
      const auto month = month_text.size() <= 2 ? digits(month_text) : std::nullopt;
      const auto day = day_text.size() <= 2 ? digits(day_text) : std::nullopt;
      if (year && month && day && *year >= 1 && *month >= 1 && *month <= 12 && *day >= 1 &&
          *day <= days_in_month(*year, *month))
        return fmt::format("{:02}.{:02}.{:04}", *day, *month, *year);
    }
  }
  return clean_str(value);
}

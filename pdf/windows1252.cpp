/*
 * Converts text between UTF-8 and Windows-1252 one character at a time. Both directions share one
 * table for the bytes 0x80 to 0x9F; elsewhere byte and code point are the same number. What cannot
 * be converted becomes a question mark, so bad text does not stop a document.
 */
#include "pdf/windows1252.h"

#include <array>

#include "core/utf8.h"

namespace {

// Bytes 0x80 to 0x9F; 0 where Windows-1252 assigns nothing.
constexpr std::array<char32_t, 32> high_block = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

} // namespace

std::optional<unsigned char> windows1252_byte(char32_t code_point) {
  if (code_point < 0x80 || (code_point >= 0xA0 && code_point <= 0xFF))
    return static_cast<unsigned char>(code_point);
  // The position in the table gives the byte: U+201A stands at index 2 and becomes 0x82. U+0080 to
  // U+009F match no entry.
  for (std::size_t i = 0; i < high_block.size(); ++i)
    if (high_block[i] != 0 && high_block[i] == code_point)
      return static_cast<unsigned char>(0x80 + i);
  return std::nullopt;
}

std::string replace_beyond_windows1252(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const std::size_t start = i;
    const std::int32_t cp = next_code_point(utf8, i);
    if (cp < 0 || !windows1252_byte(static_cast<char32_t>(cp)))
      out += '?';
    else
      out.append(utf8.substr(start, i - start));
  }
  return out;
}

std::string to_windows1252(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const std::int32_t cp = next_code_point(utf8, i);
    if (cp == '\t' || cp == '\n' || cp == '\r') {
      out += ' ';
      continue;
    }
    const auto byte = cp < 0 ? std::nullopt : windows1252_byte(static_cast<char32_t>(cp));
    // windows1252_byte accepts control characters as bytes of their own, so they have to be caught
    // here.
    if (!byte || *byte < 0x20 || *byte == 0x7F)
      out += '?';
    else
      out += static_cast<char>(*byte);
  }
  return out;
}

std::string from_windows1252(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    char32_t cp = b;
    if (b >= 0x80 && b <= 0x9F)
      cp = high_block[b - 0x80];
    // A zero from the table marks an unassigned byte; a real NUL byte also gives zero but is kept.
    if (cp == 0 && b != 0)
      out += '?';
    else
      append_utf8(out, static_cast<std::int32_t>(cp));
  }
  return out;
}

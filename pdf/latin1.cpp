#include "pdf/latin1.h"

namespace {

constexpr char32_t invalid = 0xFFFFFFFF;

bool continuation(std::string_view s, std::size_t i, unsigned char lo = 0x80,
                  unsigned char hi = 0xBF) {
  if (i >= s.size())
    return false;
  const auto b = static_cast<unsigned char>(s[i]);
  return b >= lo && b <= hi;
}

// Strict decoding: overlong forms, surrogates and values above U+10FFFF are invalid, and an
// invalid sequence consumes a single byte so that the next one is looked at afresh.
char32_t decode_next(std::string_view s, std::size_t &i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int length = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    if (b0 == 0xE0)
      lo = 0xA0;
    else if (b0 == 0xED)
      hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    if (b0 == 0xF0)
      lo = 0x90;
    else if (b0 == 0xF4)
      hi = 0x8F;
  }
  if (length == 0 || !continuation(s, i + 1, lo, hi)) {
    ++i;
    return invalid;
  }
  for (int k = 2; k < length; ++k)
    if (!continuation(s, i + k)) {
      ++i;
      return invalid;
    }
  char32_t cp = b0 & (0xFF >> (length + 1));
  for (int k = 1; k < length; ++k)
    cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += length;
  return cp;
}

} // namespace

std::string replace_beyond_latin1(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const std::size_t start = i;
    const char32_t cp = decode_next(utf8, i);
    if (cp == invalid || cp > 0xFF)
      out += '?';
    else
      out.append(utf8.substr(start, i - start));
  }
  return out;
}

std::string to_winansi(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const char32_t cp = decode_next(utf8, i);
    if (cp == '\t' || cp == '\n' || cp == '\r')
      out += ' ';
    // WinAnsi puts other glyphs (the euro sign among them) on the C1 control positions, so
    // those must not pass through as bytes.
    else if (cp == invalid || cp > 0xFF || cp < 0x20 || (cp >= 0x7F && cp <= 0x9F))
      out += '?';
    else
      out += static_cast<char>(cp);
  }
  return out;
}

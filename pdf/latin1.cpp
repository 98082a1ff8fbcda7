#include "pdf/latin1.h"

#include "core/utf8.h"

std::string replace_beyond_latin1(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const std::size_t start = i;
    const std::int32_t cp = next_code_point(utf8, i);
    if (cp < 0 || cp > 0xFF)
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
    const std::int32_t cp = next_code_point(utf8, i);
    if (cp == '\t' || cp == '\n' || cp == '\r')
      out += ' ';
    // WinAnsi puts other glyphs (the euro sign among them) on the C1 control positions, so
    // those must not pass through as bytes.
    else if (cp < 0 || cp > 0xFF || cp < 0x20 || (cp >= 0x7F && cp <= 0x9F))
      out += '?';
    else
      out += static_cast<char>(cp);
  }
  return out;
}

/*
 * Converts between UTF-8 bytes and code points. next_code_point alone judges what is well formed;
 * the validity check, the scrubber and the XML escaper loop over it and differ in what they do
 * with its -1: stop, write U+FFFD or skip. Their loops end because each call moves the index on by
 * at least one byte.
 */
#include "core/utf8.h"

std::int32_t next_code_point(std::string_view text, std::size_t &i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  // Read without a bounds check, so `i` must be below text.size(), as the loops here ensure.
  const unsigned char lead = byte(i++);
  if (lead < 0x80)
    return lead;
  int continuation;
  std::int32_t code_point;
  std::int32_t smallest;
  // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII.
  if (lead >= 0xC2 && lead <= 0xDF) {
    continuation = 1, code_point = lead & 0x1F, smallest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    continuation = 2, code_point = lead & 0x0F, smallest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    continuation = 3, code_point = lead & 0x07, smallest = 0x10000;
  } else {
    return -1;
  }
  // Scans on a copy: after a failure the bytes behind the lead are judged afresh, so E2 82 41
  // gives -1, -1, then 'A'.
  std::size_t k = i;
  for (int n = 0; n < continuation; ++n, ++k) {
    if (k >= text.size() || (byte(k) & 0xC0) != 0x80)
      return -1;
    code_point = (code_point << 6) | (byte(k) & 0x3F);
  }
  if (code_point < smallest || code_point > 0x10FFFF ||
      (code_point >= 0xD800 && code_point <= 0xDFFF))
    return -1;
  i = k;
  return code_point;
}

void append_utf8(std::string &out, std::int32_t c) {
  const auto put = [&](std::int32_t b) { out.push_back(static_cast<char>(b)); };
  if (c < 0x80) {
    put(c);
  } else if (c < 0x800) {
    put(0xC0 | (c >> 6));
    put(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    // U+20AC becomes E2 82 AC: 0x2, 0x02 and 0x2C are its bits in groups of 4, 6 and 6.
    put(0xE0 | (c >> 12));
    put(0x80 | ((c >> 6) & 0x3F));
    put(0x80 | (c & 0x3F));
  } else {
    put(0xF0 | (c >> 18));
    put(0x80 | ((c >> 12) & 0x3F));
    put(0x80 | ((c >> 6) & 0x3F));
    put(0x80 | (c & 0x3F));
  }
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();)
    if (next_code_point(text, i) < 0)
      return false;
  return true;
}

std::string scrub_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::int32_t c = next_code_point(text, i);
    append_utf8(out, c < 0 ? 0xFFFD : c);
  }
  return out;
}

std::string xml_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::int32_t cp = next_code_point(text, i);
    // Has to come before append_utf8, which does not check for -1.
    if (cp < 0 || (cp < 0x20 && cp != '\t' && cp != '\n' && cp != '\r') || cp == 0xFFFE ||
        cp == 0xFFFF)
      continue;
    switch (cp) {
    case '&':
      out += "&amp;";
      break;
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    case '"':
      out += "&quot;";
      break;
    default:
      append_utf8(out, cp);
    }
  }
  return out;
}

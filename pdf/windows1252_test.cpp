/*
 * Runs one table of inputs through both conversions out of UTF-8, then sends the bytes from 0x20
 * upwards through decoding and encoding to see that they come back unchanged.
 */
#include "pdf/windows1252.h"

#include <gtest/gtest.h>

namespace {

TEST(PdfWindows1252, EncodesForTheStandardFonts) {
  struct Case {
    const char *name;
    std::string utf8;
    std::string cleaned; // still UTF-8
    std::string bytes;   // Windows-1252
  };
  // Literals are split after an escape such as \x84 because a following "a" or "b" would be read
  // as one more hex digit. The last case gives its length, since the string would otherwise end at
  // the NUL.
  const Case cases[] = {
      {"ascii", "Hallo 12.50", "Hallo 12.50", "Hallo 12.50"},
      {"latin-1", "äöüß §°", "äöüß §°", "\xE4\xF6\xFC\xDF \xA7\xB0"},
      {"euro, quotes, dashes, ellipsis", "5 € „a“ ‚b‘ ’ – — …", "5 € „a“ ‚b‘ ’ – — …",
       "5 \x80 \x84"
       "a\x93 \x82"
       "b\x91 \x92 \x96 \x97 \x85"},
      {"the rest of the set", "• ™ Š š Ž ž Œ œ Ÿ ƒ † ‡ ˆ ‰ ‹ › ˜ ”",
       "• ™ Š š Ž ž Œ œ Ÿ ƒ † ‡ ˆ ‰ ‹ › ˜ ”",
       "\x95 \x99 \x8A \x9A \x8E \x9E \x8C \x9C \x9F \x83 \x86 \x87 \x88 \x89 \x8B \x9B \x98 "
       "\x94"},
      {"outside the set", "Ł ł ő Ω → 😀", "? ? ? ? ? ?", "? ? ? ? ? ?"},
      {"lone lead byte", "a\xC3(", "a?(", "a?("},
      {"stray continuation", "\x80x", "?x", "?x"},
      {"overlong slash", "\xC0\xAF", "??", "??"},
      {"encoded surrogate", "\xED\xA0\x80", "???", "???"},
      {"truncated at the end", "ab\xE2\x82", "ab??", "ab??"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", "????", "????"},
      // U+0080 to U+009F are controls; their bytes carry other characters in Windows-1252.
      {"C1 control", "a\xC2\x80z\xC2\x9D", "a?z?", "a?z?"},
      {"whitespace controls", "a\tb\nc\rd", "a\tb\nc\rd", "a b c d"},
      {"other controls", std::string("a\0b\x1B\x7F", 5), std::string("a\0b\x1B\x7F", 5), "a?b??"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(replace_beyond_windows1252(c.utf8), c.cleaned);
    EXPECT_EQ(to_windows1252(c.utf8), c.bytes);
  }
}

TEST(PdfWindows1252, EveryAssignedByteReadsBackAsItsCharacter) {
  int assigned = 0;
  for (int b = 0x20; b <= 0xFF; ++b) {
    SCOPED_TRACE(b);
    const std::string byte(1, static_cast<char>(b));
    const std::string utf8 = from_windows1252(byte);
    // These bytes make no round trip: five are unassigned and decode to "?", and 0x7F decodes to
    // itself but is encoded as "?".
    if (b == 0x7F || b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D) {
      if (b != 0x7F) {
        EXPECT_EQ(utf8, "?");
      }
      continue;
    }
    ++assigned;
    EXPECT_EQ(to_windows1252(utf8), byte);
  }
  // 0x20 to 0x7E, then 27 of the 32 bytes up to 0x9F, then 0xA0 to 0xFF: 218 in all.
  EXPECT_EQ(assigned, 95 + 27 + 96);
}

} // namespace

/*
 * Runs one table of inputs through both conversions, each starting from the same raw UTF-8. They
 * differ on control characters: replace_beyond_latin1 keeps them, while to_winansi turns tabs and
 * line breaks into spaces and the rest into "?". Malformed input gives one "?" per byte, so a
 * character cut off after two bytes yields two.
 */
#include "pdf/latin1.h"

#include <gtest/gtest.h>

namespace {

TEST(PdfLatin1, EncodesForTheStandardFonts) {
  struct Case {
    const char *name;
    // A std::string can hold the NUL byte of the last case, which passes its length of 4
    // explicitly.
    std::string utf8;
    std::string cleaned; // still UTF-8
    std::string winansi; // single bytes
  };
  const Case cases[] = {
      {"ascii", "Hallo 12.50", "Hallo 12.50", "Hallo 12.50"},
      {"latin-1", "äöüß §°", "äöüß §°", "\xE4\xF6\xFC\xDF \xA7\xB0"},
      {"euro and dash", "5 € – x", "5 ? ? x", "5 ? ? x"},
      {"four-byte character", "a😀b", "a?b", "a?b"},
      {"lone lead byte", "a\xC3(", "a?(", "a?("},
      {"stray continuation", "\x80x", "?x", "?x"},
      {"overlong slash", "\xC0\xAF", "??", "??"},
      {"encoded surrogate", "\xED\xA0\x80", "???", "???"},
      {"truncated at the end", "ab\xE2\x82", "ab??", "ab??"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", "????", "????"},
      // U+0080 is a control in Latin-1 but the euro sign's byte in WinAnsi.
      {"C1 control", "a\xC2\x80z", "a\xC2\x80z", "a?z"},
      {"whitespace controls", "a\tb\nc\rd", "a\tb\nc\rd", "a b c d"},
      {"other controls", std::string("a\0b\x1B", 4), std::string("a\0b\x1B", 4), "a?b?"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(replace_beyond_latin1(c.utf8), c.cleaned);
    EXPECT_EQ(to_winansi(c.utf8), c.winansi);
  }
}

} // namespace

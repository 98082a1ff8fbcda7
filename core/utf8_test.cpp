/*
 * Table tests for the two functions that rewrite text, scrub_utf8 and xml_text, with is_valid_utf8
 * checked on the same inputs as the scrubber. Decoding and encoding are exercised through them,
 * not called directly.
 */
#include "core/utf8.h"

#include <gtest/gtest.h>

TEST(Utf8, ScrubReplacesEachIllFormedByteAndKeepsTheRest) {
  struct Case {
    std::string in, scrubbed;
    bool valid;
  };
  const std::string r = "\xEF\xBF\xBD"; // U+FFFD
  const Case cases[] = {
      {"", "", true},
      {"Müller € 😀", "Müller € 😀", true},
      {"a\xffz", "a" + r + "z", false},
      {"\xc3", r, false},                         // cut off at the end
      {"\xc3(", r + "(", false},                  // continuation missing
      {"\xc0\xaf", r + r, false},                 // overlong "/"
      {"\xe0\x80\xaf", r + r + r, false},         // overlong in three bytes
      {"\xed\xa0\x80", r + r + r, false},         // surrogate
      {"\xf4\x90\x80\x80", r + r + r + r, false}, // beyond U+10FFFF
      {"\xf0\x9f\x98", r + r + r, false},         // four-byte form cut short
      {"\xef\xbf\xbd", r, true},                  // U+FFFD itself is fine
  };
  // An input is valid exactly when scrubbing leaves it unchanged, so both columns of a row must
  // agree.
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.in));
    EXPECT_EQ(scrub_utf8(c.in), c.scrubbed);
    EXPECT_EQ(is_valid_utf8(c.in), c.valid);
  }
}

TEST(Utf8, XmlTextEscapesAndDropsWhatXmlCannotHold) {
  // The '\0' row is built from single characters because a literal would end there. "\xff" and "b"
  // are separate literals since the escape would otherwise take the b as another hex digit.
  const std::pair<std::string, std::string> cases[] = {
      {"Müller & Söhne <GmbH> \"3D\"", "Müller &amp; Söhne &lt;GmbH&gt; &quot;3D&quot;"},
      {"a\tb\nc\rd", "a\tb\nc\rd"},
      {std::string{'a', '\0', 'b', '\x01', 'c', '\x1f', 'd'}, "abcd"},
      {std::string("x") + "\xef\xbf\xbe" + "y" + "\xef\xbf\xbf" + "z", "xyz"}, // U+FFFE, U+FFFF
      {std::string("a") + "\xff" + "b" + "\xc3", "ab"},
      {"€ 😀", "€ 😀"},
  };
  for (const auto &[in, out] : cases) {
    SCOPED_TRACE(testing::PrintToString(in));
    EXPECT_EQ(xml_text(in), out);
  }
}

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
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.in));
    EXPECT_EQ(scrub_utf8(c.in), c.scrubbed);
    EXPECT_EQ(is_valid_utf8(c.in), c.valid);
  }
}

/*
 * Covers read_amount alone: which values count as amounts, when the default applies, and that
 * every refusal names the member. The accepted and refused lists mirror each other at the edges,
 * such as "1e-999" against "1e999" and "5." against ".".
 */
#include "core/record.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <stdexcept>

namespace {

TEST(Amounts, ReadsAmountsFromNumbersTextAndBooleans) {
  struct Case {
    json value;
    double expected;
  };
  // 7u makes an unsigned JSON number, a type of its own beside integer and float. "007" is decimal
  // despite its zeros.
  const Case cases[] = {
      {12.5, 12.5},  {-3, -3},      {0, 0},           {json(7u), 7}, {"12.5", 12.5}, {" -3 ", -3},
      {"\t+4\n", 4}, {"1e3", 1000}, {"2.5E-1", 0.25}, {".5", 0.5},   {"5.", 5},      {"-.5e+1", -5},
      {"007", 7},    {"0.1", 0.1},  {"1e-999", 0},    {true, 1},     {false, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value.dump());
    // The default 99 matches no expected value, so a lookup that wrongly missed the member would
    // show.
    EXPECT_DOUBLE_EQ(read_amount(json{{"price", c.value}}, "price", 99), c.expected);
  }
}

// A missing key is normal and takes the default; a key present with null is an error, even with a
// default at hand.
TEST(Amounts, AbsentAmountTakesTheDefaultButNullFails) {
  EXPECT_EQ(read_amount(json::object(), "netTotal", 42.5), 42.5);
  EXPECT_EQ(read_amount(json{{"other", 1}}, "total", 0), 0);
  EXPECT_THROW(read_amount(json{{"total", nullptr}}, "total", 0), std::invalid_argument);
}

// "12,50" is refused here although the euro limits in the preferences accept a decimal comma. The
// Arabic digits fail because only the ASCII digits 0 to 9 count.
TEST(Amounts, NonNumericAmountsFailNamingTheMember) {
  const json cases[] = {"12,50",
                        "",
                        "   ",
                        "abc",
                        "inf",
                        "nan",
                        "1e",
                        "e5",
                        ".",
                        "+-1",
                        "1 2",
                        "0x10",
                        "1e999",
                        "1.2.3",
                        "١٢",
                        nullptr,
                        json::array(),
                        json::object({{"a", 1}}),
                        std::numeric_limits<double>::infinity()};
  for (const json &value : cases) {
    SCOPED_TRACE(value.dump());
    try {
      read_amount(json{{"subTotal", value}}, "subTotal", 0);
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument &e) {
      // Looks for the name with its quotation marks, as the message prints it.
      EXPECT_NE(std::string(e.what()).find("\"subTotal\""), std::string::npos) << e.what();
    }
  }
}

} // namespace

/*
 * Checks the money functions from input to print: doubles and typed text become cents, cents get
 * VAT or a percentage, and amounts become digits in two formats. Most tests walk a table of inputs
 * and expected results, with SCOPED_TRACE naming the row in a failure. The rounding rules differ
 * and must stay apart: received doubles round halves to the even cent, tax and discounts round
 * halves away from zero.
 */
#include "core/money.h"

#include <gtest/gtest.h>
#include <limits>
#include <stdexcept>

TEST(Money, AmountsReceivedRoundFromTheExactBinaryValueHalvesToEven) {
  const struct {
    double value;
    Cents cents;
    const char *point, *german;
  } cases[] = {
      {2.675, 267, "2.67", "2,67"}, // the double is just below 2.675
      {0.125, 12, "0.12", "0,12"},  // an exact half goes to the even cent
      {0.375, 38, "0.38", "0,38"},
      {-0.001, 0, "-0.00", "-0,00"}, // the sign of a rounded zero stays
      {0.0, 0, "0.00", "0,00"},
      {1234567.5, 123456750, "1234567.50", "1.234.567,50"},
      {-1234.5, -123450, "-1234.50", "-1.234,50"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.value);
    // The Amount holds more than its cents: -0.001 and 0.0 both have 0 cents, yet the first prints
    // "-0.00". Comparing the cents alone would miss a lost sign.
    const Amount a = amount_from_double(c.value);
    EXPECT_EQ(a.cents, c.cents);
    EXPECT_EQ(amount_digits(a), c.point);
    EXPECT_EQ(amount_digits(a, AmountFormat::german), c.german);
  }
  // The format also decides the currency mark: "EUR" after a decimal point, "€" after a decimal
  // comma.
  EXPECT_EQ(amount_text(Amount::of(1250)), "12.50 EUR");
  EXPECT_EQ(amount_text(Amount::of(1250), AmountFormat::german), "12,50 €");
}

TEST(Money, AmountsBeyondAnyDocumentAreRefusedInGerman) {
  // NaN needs its own row because each ordered comparison with it is false, so a check such as
  // value > limit would let it pass.
  for (double value : {1e16, -1e300, std::numeric_limits<double>::infinity(),
                       std::numeric_limits<double>::quiet_NaN()}) {
    SCOPED_TRACE(value);
    try {
      amount_from_double(value);
      // Reached only when no exception came. EXPECT_THROW would not do here, as the message is
      // inspected as well.
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument &e) {
      EXPECT_NE(std::string(e.what()).find("Betrag"), std::string::npos) << e.what();
    }
  }
}

TEST(Money, TaxIsNineteenPercentRoundedHalfAwayFromZero) {
  const struct {
    Cents net, tax;
  } cases[] = {
      {250, 48}, // 47.5: 0.19 × 2.50 as doubles printed 0.47
      {18000, 3420}, {20000, 3800},     {1, 0}, {3, 1}, // 0.57 rounds up
      {50, 10},                                         // 9.5
      {-250, -48}, // half away from zero on the negative side too
      {0, 0},        {2000000, 380000},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.net);
    EXPECT_EQ(vat_of(c.net), c.tax);
  }
}

TEST(Money, EveryNetAmountUpToTwentyThousandEurosGetsTheExactTaxRoundedHalfUp) {
  // The exact tax is net × 19 / 100 cents; half up compares twice the remainder with 100.
  for (Cents net = 1; net <= 2'000'000; ++net) {
    // Integer arithmetic keeps the reference value exact. For net 50 the product is 950, the
    // quotient 9 and the remainder 50, so 10 is expected.
    const Cents product = net * 19;
    // This form of the half rule holds because net starts at 1. For a negative product the
    // remainder would be zero or negative and never reach 50.
    const Cents expected = product / 100 + (product % 100 >= 50 ? 1 : 0);
    // Compared by hand so that the first mismatch ends the test; an expectation in the loop could
    // report up to two million failures.
    if (vat_of(net) != expected) {
      ADD_FAILURE() << net << " cents: " << vat_of(net) << " instead of " << expected;
      return;
    }
  }
}

TEST(Money, DiscountIsThePercentageTheUserTypedRoundedHalfAwayFromZero) {
  const struct {
    Cents base;
    double percent;
    Cents discount;
  } cases[] = {
      {1005, 10, 101}, // 100.5 cents
      {20000, 10, 2000},
      {20000, 12.5, 2500},
      {500, 0.3, 2}, // 1.5 cents: 0.3 as a double is just
                     // below three tenths
      {1000, 33.3, 333},
      {999, 33.3, 333}, // 332.667
      {-1005, 10, -101},
      {12345, 0, 0},
      {100, 1e-7, 0},
      {100000000, 150, 150000000},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.base << " × " << c.percent << " %");
    // The percentage is turned into decimal digits before it is applied. 0.3 % of 500 is then
    // exactly 1.5 cents and rounds to 2, where the binary value of 0.3 would fall just short of
    // the half.
    EXPECT_EQ(percent_of(c.base, percent_from_double(c.percent)), c.discount);
  }
  // The limit is well above 100 %, since 150 is accepted in the table.
  EXPECT_THROW(percent_from_double(1e7), std::invalid_argument);
  EXPECT_THROW(percent_from_double(std::numeric_limits<double>::quiet_NaN()),
               std::invalid_argument);
}

// A Percent is digits × 10^exponent, so 12.5 is 125 with exponent -1.
TEST(Money, PercentagesAreReadFromTheirShortestDecimalForm) {
  const struct {
    double percent;
    std::int64_t digits;
    int exponent;
  } cases[] = {{12.5, 125, -1}, {0.3, 3, -1}, {100, 100, 0}, {1e-7, 1, -7}, {33.3, 333, -1}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.percent);
    const Percent p = percent_from_double(c.percent);
    // Compared as a value: 100 may come back as 1 × 10^2.
    long double value = static_cast<long double>(p.digits);
    // Only one of these two loops runs, depending on the sign of the exponent; with exponent 0
    // neither does.
    for (int e = p.exponent; e > 0; --e)
      value *= 10;
    for (int e = p.exponent; e < 0; ++e)
      value /= 10;
    long double expected = static_cast<long double>(c.digits);
    // The table has no positive exponent, so dividing is enough on this side.
    for (int e = c.exponent; e < 0; ++e)
      expected /= 10;
    // Tenths have no exact binary form and the divisions may round, hence a tolerance instead of
    // equality.
    EXPECT_NEAR(static_cast<double>(value), static_cast<double>(expected), 1e-12);
  }
}

TEST(Money, TypedAmountsAreReadToTheCentOrRefused) {
  struct Case {
    const char *text;
    // nullopt marks a refused text, which keeps it distinct from an amount of 0 cents.
    std::optional<Cents> cents;
  };
  // A lone dot can be a decimal point, as in "119.50", but once a comma follows, dots must
  // separate groups of three digits: "1.234,56" is read, "12.34,00" is not. "1,234" is refused for
  // its three decimal places, and the row of twenty nines exceeds what 64 bits can hold.
  const Case cases[] = {{"119", 11900},
                        {"119,5", 11950},
                        {"119.50", 11950},
                        {" 1.234,56 € ", 123456},
                        {"12.345.678,9", 1234567890},
                        {"-3,00", -300},
                        {"0,01", 1},
                        {"7 EUR", 700},
                        {"1,234", std::nullopt},
                        {"12.34,00", std::nullopt},
                        {"1..234,00", std::nullopt},
                        {"1.2.3", std::nullopt},
                        {"", std::nullopt},
                        {",50", std::nullopt},
                        {"12,", std::nullopt},
                        {"12,5,0", std::nullopt},
                        {"zwölf", std::nullopt},
                        {"1e3", std::nullopt},
                        {"99999999999999999999", std::nullopt}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(cents_from_text(c.text), c.cents);
  }
}

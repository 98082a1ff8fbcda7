/*
 * Table-driven tests that pin the printed form of amounts, percentages, quantities, dates and raw
 * JSON values. Each test loops over its cases and compares whole strings, with SCOPED_TRACE naming
 * the failing row. Rows with two expected columns hold one input against two related functions or
 * formats.
 */
#include "pdf/formats.h"

#include <gtest/gtest.h>

namespace {

TEST(PdfFormats, AmountRoundsTheExactValueHalfToEven) {
  struct Case {
    double value;
    const char *expected;
  };
  // The last three rows compute their values as a document would. 10.05 * 0.1 lands just above
  // 1.005 and gives 1.01, whereas the literal 1.005 is stored just below and gives 1.00.
  const Case cases[] = {
      {12.5, "12.50 EUR"},
      {1234, "1234.00 EUR"},
      {0, "0.00 EUR"},
      {2.675, "2.67 EUR"}, // stored just below 2.675
      {1.005, "1.00 EUR"}, // stored just below 1.005
      {0.125, "0.12 EUR"}, // exactly halfway: to the even cent
      {0.375, "0.38 EUR"}, // exactly halfway: to the even cent
      {-0.001, "-0.00 EUR"},
      {-0.0, "-0.00 EUR"},
      {-12.345, "-12.35 EUR"}, // just above
      {1234567.891, "1234567.89 EUR"},
      {1e21, "1000000000000000000000.00 EUR"},
      {10.05 * (10.0 / 100), "1.01 EUR"},
      {10.05 - 10.05 * (10.0 / 100), "9.04 EUR"},
      {0.19 * 180, "34.20 EUR"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(format_amount(c.value), c.expected);
  }
}

TEST(PdfFormats, GermanAmountGroupsThousandsWithTheSameRounding) {
  struct Case {
    double value;
    const char *expected;
  };
  // 999.999 shows that rounding comes before grouping: it becomes "1000.00" first and only then
  // "1.000,00 €". The negative rows check that the sign is not counted as a digit.
  const Case cases[] = {
      {12.5, "12,50 €"},
      {0, "0,00 €"},
      {999.999, "1.000,00 €"},
      {1234.5, "1.234,50 €"},
      {-1234.5, "-1.234,50 €"},
      {123456, "123.456,00 €"},
      {1234567.891, "1.234.567,89 €"},
      {-0.001, "-0,00 €"},
      {0.125, "0,12 €"},
      {2.675, "2,67 €"},
      {1e21, "1.000.000.000.000.000.000.000,00 €"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(format_amount(c.value, AmountFormat::german), c.expected);
    // The point format must stay identical to the overload without a format.
    EXPECT_EQ(format_amount(c.value, AmountFormat::point), format_amount(c.value));
  }
}

TEST(PdfFormats, PercentUsesTheGeneralForm) {
  struct Case {
    double value;
    const char *expected;
  };
  // %g keeps six significant digits and turns to an exponent when the value needs more places
  // before the point, as 1234567 does, or lies below 0.0001, as 0.00001 does.
  const Case cases[] = {{10, "10"},
                        {12.5, "12.5"},
                        {0.5, "0.5"},
                        {33.333333, "33.3333"},
                        {100, "100"},
                        {2.50, "2.5"},
                        {1234567, "1.23457e+06"},
                        {0.00001, "1e-05"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(format_percent(c.value), c.expected);
  }
}

TEST(PdfFormats, TextFormsOfValues) {
  struct Case {
    json value;
    const char *plain;
    const char *clean;
  };
  // The two columns differ only for broken UTF-8: \xC3 announces a second byte, but "(" is none,
  // so \xC3 alone becomes "?" and "(" survives. 18446744073709551615 is the largest unsigned
  // 64-bit value and would not fit the signed branch.
  const Case cases[] = {
      {json(), "", ""},
      {"2 Stk.", "2 Stk.", "2 Stk."},
      {"Müller § ß", "Müller § ß", "Müller § ß"},
      {"5 € – „ok“ …", "5 € – „ok“ …", "5 € – „ok“ …"},
      {"Łódź → x", "Łódź → x", "Łódź → x"},
      {"a\xC3(b\xFF", "a\xC3(b\xFF", "a?(b?"},
      {3, "3", "3"},
      {-7, "-7", "-7"},
      {json(18446744073709551615u), "18446744073709551615", "18446744073709551615"},
      {2.5, "2.5", "2.5"},
      {0.1, "0.1", "0.1"},
      {3.0, "3", "3"},
      {1e20, "100000000000000000000", "100000000000000000000"},
      {1.5e-7, "1.5e-07", "1.5e-07"},
      {true, "true", "true"},
      {false, "false", "false"},
      {json::array({1, "a"}), "[1,\"a\"]", "[1,\"a\"]"},
      {json::object({{"k", "€Ł"}}), "{\"k\":\"€Ł\"}", "{\"k\":\"€Ł\"}"},
  };
  for (const Case &c : cases) {
    // The row with broken UTF-8 would make a strict dump throw, so the trace replaces bad bytes.
    SCOPED_TRACE(c.value.dump(-1, ' ', false, json::error_handler_t::replace));
    EXPECT_EQ(plain_text(c.value), c.plain);
    EXPECT_EQ(format_quantity(c.value), c.plain);
    EXPECT_EQ(clean_str(c.value), c.clean);
  }
}

TEST(PdfFormats, QuantityCellIsTheNumberInTheAmountFormThenTheUnit) {
  struct Case {
    json qty;
    const char *unit;
    bool unit_in_qty;
    const char *point, *german;
  };
  // Only JSON numbers are regrouped: 1500 gets its point after the first digit because three
  // remain, while the string "2" is left alone. An empty quantity prints the unit without a
  // leading space.
  const Case cases[] = {
      {2.5, "h", false, "2.5 h", "2,5 h"},
      {1.5, "", false, "1.5", "1,5"},
      {3, "Stk", false, "3 Stk", "3 Stk"},
      {1500, "g", false, "1500 g", "1.500 g"},
      {-1234567.25, "", false, "-1234567.25", "-1.234.567,25"},
      {0.75, "m²", false, "0.75 m²", "0,75 m²"},
      // Text prints as it was filed, the older unit inside it too.
      {"2,5 h", "h", true, "2,5 h", "2,5 h"},
      {"ein Satz", "", false, "ein Satz", "ein Satz"},
      {"2", "Rollen", false, "2 Rollen", "2 Rollen"},
      {json(), "pauschal", false, "pauschal", "pauschal"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.point);
    EXPECT_EQ(quantity_cell(c.qty, c.unit, c.unit_in_qty, AmountFormat::point), c.point);
    EXPECT_EQ(quantity_cell(c.qty, c.unit, c.unit_in_qty, AmountFormat::german), c.german);
  }
}

TEST(PdfFormats, OnlyAWholeRealDateIsReformatted) {
  struct Case {
    json value;
    const char *expected;
  };
  // Rows that are no valid date expect their own text back. 1900 is no leap year, being divisible
  // by 100 but not by 400; 2000 is one. The number 20250307 is not a string, so it is not parsed
  // as a date.
  const Case cases[] = {
      {"2025-03-07", "07.03.2025"},
      {"2025-3-7", "07.03.2025"},
      {"2025-12-31", "31.12.2025"},
      {"2024-02-29", "29.02.2024"},
      {"2000-02-29", "29.02.2000"},
      {"1900-02-29", "1900-02-29"},
      {"2025-02-29", "2025-02-29"},
      {"2025-04-31", "2025-04-31"},
      {"2025-13-01", "2025-13-01"},
      {"2025-00-10", "2025-00-10"},
      {"2025-01-00", "2025-01-00"},
      {"0000-01-01", "0000-01-01"},
      {"2025-003-07", "2025-003-07"},
      {"25-03-07", "25-03-07"},
      {"+025-03-07", "+025-03-07"},
      {"2025-03-07 10:30", "2025-03-07 10:30"},
      {" 2025-03-07", " 2025-03-07"},
      {"2025-03-07 ", "2025-03-07 "},
      {"2025-03-07-", "2025-03-07-"},
      {"2025/03/07", "2025/03/07"},
      {"07.03.2025", "07.03.2025"},
      {"2025-٠٣-07", "2025-٠٣-07"}, // digits of another script are no date
      {"", ""},
      {json(), ""},
      {20250307, "20250307"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value.dump());
    EXPECT_EQ(format_date(c.value), c.expected);
  }
}

} // namespace

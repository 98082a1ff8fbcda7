/*
 * Checks the date functions with tables of input and expected result: strict reading of ISO days,
 * counting in both directions, the payment sentence, and service dates in each accepted form. The
 * service dates are compared through german_service_date, so reading and printing are tested as a
 * pair.
 */
#include "core/dates.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace {

TEST(Dates, ReadsOnlyWholeIsoDaysThatExist) {
  struct Case {
    const char *text;
    std::optional<Date> date;
  };
  // Beside real days the table holds a leap day in a year that has none, a month 13, a short year,
  // a trailing blank and an appended time, all of which must give nothing.
  const Case cases[] = {
      {"2025-03-07", Date{2025, 3, 7}},  {"2025-3-7", Date{2025, 3, 7}},
      {"2024-02-29", Date{2024, 2, 29}}, {"2025-02-29", std::nullopt},
      {"2025-13-01", std::nullopt},      {"25-03-07", std::nullopt},
      {"2025-03-07 ", std::nullopt},     {"2025-03-07T10:00", std::nullopt},
      {"07.03.2025", std::nullopt},      {"", std::nullopt},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_iso_date(c.text), c.date);
  }
  EXPECT_EQ(german_date({2025, 3, 7}), "07.03.2025");
  EXPECT_EQ(iso_date({2025, 3, 7}), "2025-03-07");
}

TEST(Dates, CountsDaysAcrossMonthsYearsAndLeapDays) {
  struct Case {
    Date from;
    int days;
    Date to;
  };
  // The year 2100 has no leap day and 2000 has one, which tests the rule for centuries. The last
  // row is two days short of ten years, because 2028 and 2032 each add a day to the 3650.
  const Case cases[] = {
      {{2025, 3, 7}, 14, {2025, 3, 21}},   {{2025, 1, 25}, 14, {2025, 2, 8}},
      {{2024, 2, 20}, 10, {2024, 3, 1}},   {{2025, 2, 20}, 10, {2025, 3, 2}},
      {{2025, 12, 20}, 30, {2026, 1, 19}}, {{2025, 3, 7}, 0, {2025, 3, 7}},
      {{2100, 2, 28}, 1, {2100, 3, 1}},    {{2000, 2, 28}, 1, {2000, 2, 29}},
      {{2025, 3, 1}, -1, {2025, 2, 28}},   {{2025, 1, 1}, MAX_TERM_DAYS, {2034, 12, 30}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(german_date(c.from) + " + " + std::to_string(c.days));
    EXPECT_EQ(add_days(c.from, c.days), c.to);
    // And back: the days between them are the days added.
    EXPECT_EQ(days_between(c.from, c.to), c.days);
    // Swapping the ends must change only the sign.
    EXPECT_EQ(days_between(c.to, c.from), -c.days);
  }
  EXPECT_EQ(due_date({2025, 3, 7}, 14), (Date{2025, 3, 21}));
}

TEST(Dates, PaymentTermsNameTheDueDay) {
  EXPECT_EQ(payment_terms_sentence(Date{2025, 3, 7}, 0), "Zahlbar sofort ohne Abzug.");
  EXPECT_EQ(payment_terms_sentence(Date{2025, 3, 7}, 14),
            "Zahlbar innerhalb von 14 Tagen ohne Abzug bis 21.03.2025.");
  // One day takes the singular "Tag", and the due day crosses into the next year.
  EXPECT_EQ(payment_terms_sentence(Date{2025, 12, 31}, 1),
            "Zahlbar innerhalb von 1 Tag ohne Abzug bis 01.01.2026.");
  // With no invoice date there is no day to name, so "bis" is left out.
  EXPECT_EQ(payment_terms_sentence(std::nullopt, 30), "Zahlbar innerhalb von 30 Tagen ohne Abzug.");
}

TEST(Dates, ServiceDateIsADayOrAPeriod) {
  // Null and empty text mean that no service date was given, which is not an error.
  EXPECT_FALSE(parse_service_date(json()));
  EXPECT_FALSE(parse_service_date(""));
  const auto day = parse_service_date("2025-03-05");
  ASSERT_TRUE(day);
  EXPECT_TRUE(day->single_day());
  EXPECT_EQ(german_service_date(*day), "05.03.2025");
  const auto period = parse_service_date("2025-03-01/2025-03-15");
  ASSERT_TRUE(period);
  EXPECT_EQ(german_service_date(*period), "01.03.2025 – 15.03.2025");
  // Equal ends make a single day even when written as a period.
  EXPECT_TRUE(parse_service_date("2025-03-01/2025-03-01")->single_day());

  // The forms the pages show, and every form the Kalkulator's field reads (web/documents.js,
  // readServiceDate), are read as well as the one they store.
  const std::pair<const char *, const char *> shown[] = {
      {"05.03.2025", "05.03.2025"},
      {"5.3.2025", "05.03.2025"},
      {"01.03.2025 – 15.03.2025", "01.03.2025 – 15.03.2025"},
      {"1.3.2025 – 15.3.2025", "01.03.2025 – 15.03.2025"},
      {"01.03.2025–15.03.2025", "01.03.2025 – 15.03.2025"},
      {"01.03.2025 — 15.03.2025", "01.03.2025 – 15.03.2025"},
      {"01.03.2025-15.03.2025", "01.03.2025 – 15.03.2025"},
      {"2025-03-01 -15.03.2025", "01.03.2025 – 15.03.2025"},
      {"01.03.2025 bis 15.03.2025", "01.03.2025 – 15.03.2025"},
      {"01.03.2025\tbis  15.03.2025", "01.03.2025 – 15.03.2025"},
      {"2025-03-01 - 2025-03-15", "01.03.2025 – 15.03.2025"},
      {" 2025-03-01 bis 15.03.2025 ", "01.03.2025 – 15.03.2025"},
      {"\xC2\xA0"
       "01.03.2025\xC2\xA0–\xC2\xA0"
       "15.03.2025\n",
       "01.03.2025 – 15.03.2025"},
      {"05.03.2025 – 05.03.2025", "05.03.2025"},
  };
  for (const auto &[text, printed] : shown) {
    SCOPED_TRACE(text);
    const auto read = parse_service_date(text);
    // Stops the test before an empty result would be dereferenced below.
    ASSERT_TRUE(read);
    EXPECT_EQ(german_service_date(*read), printed);
  }

  // Refused are a reversed period, a missing end, days that do not exist, a third day, "bis"
  // without spaces, and values that are not text. In "2025-03-01-2025-03-15" no dash stands before
  // a day in the German form, so nothing parts the two days.
  for (const json &bad :
       {json("2025-03-15/2025-03-01"), json("05.03.25"), json("2025-03-01/"), json("2025-02-30"),
        json("2025-03-01-2025-03-15"), json("32.01.2025"), json("01.03.2025 – "),
        json("01.03.2025 – 02.03.2025 – 03.03.2025"), json("01.03.2025bis15.03.2025"), json("März"),
        json(20250305), json::array(), json(true)}) {
    SCOPED_TRACE(bad.dump());
    EXPECT_THROW(parse_service_date(bad), std::invalid_argument);
  }
}

} // namespace

/*
 * Checks how stored preferences become settings: flags, day counts, euro limits, the amount format
 * and the reminder block. Most tests build a small JSON object, pass it to read_preferences and
 * look at the result. They fix the split between reading and refusing: a bad term or amount format
 * throws only from checked() or check_for_documents(), while a bad reminder setting shows up as
 * text in its error field.
 */
#include "core/preferences.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace {

TEST(Preferences, AFlagMeansTheSameToEveryReader) {
  const struct {
    // A discarded value cannot be stored in an object, so it stands for a key that is left out.
    json stored; // absent when discarded
    bool on;
  } cases[] = {
      {"ja", true},       {"JA ", true},          {" true", true},
      {"1", true},        {"Wahr", true},         {"yes", true},
      {json(true), true}, {"false", false},       {"nein", false},
      {"", false},        {"0", false},           {"on", false},
      {json(1), false},   {json(nullptr), false}, {json(json::value_t::discarded), false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.stored.dump());
    // The rule is tested directly first, then through the three settings below, so a setting read
    // in some other way would show up as a difference.
    EXPECT_EQ(preference_flag(c.stored), c.on);
    json stored = json::object();
    // For the discarded row the object stays empty, which tests the missing key itself.
    if (!c.stored.is_discarded())
      for (const char *key : {"isSmallBusiness", "eInvoice", "giroCode"})
        stored[key] = c.stored;
    const Preferences p = read_preferences(stored);
    EXPECT_EQ(p.small_business, c.on);
    EXPECT_EQ(p.e_invoice, c.on);
    EXPECT_EQ(p.giro_code, c.on);
  }
}

TEST(Preferences, NumbersHaveOneRangeAndDefaultsLiveInCode) {
  // An empty object yields the defaults, so these expectations must change along with the initial
  // values in the struct.
  const Preferences defaults = read_preferences(json::object());
  EXPECT_EQ(defaults.payment_days.checked(), 0);
  EXPECT_EQ(defaults.amount_format, AmountFormat::point);
  EXPECT_EQ(defaults.small_business_limit_current, 100000);
  EXPECT_EQ(defaults.small_business_limit_previous, 25000);

  const struct {
    const char *text;
    // The rows "3650" and "3651" sit on both sides of the limit. Empty text is no error and gives
    // 0.
    int days; // -1: refused where a document prints it
  } days[] = {{"14", 14},    {" 30 ", 30}, {"", 0},          {"3650", 3650}, {"3651", -1},
              {"99999", -1}, {"-3", -1},   {"vierzehn", -1}, {"1.5", -1}};
  for (const auto &c : days) {
    SCOPED_TRACE(c.text);
    const Preferences p = read_preferences(json{{"paymentDays", c.text}});
    if (c.days < 0) {
      EXPECT_THROW(p.payment_days.checked(), std::invalid_argument);
      // The same bad term has to stop a document as a whole, not only the reader of this one
      // field.
      EXPECT_THROW(p.check_for_documents(), std::invalid_argument);
      // Code that reads the field without checked() sees 0, never a part of the bad number such as
      // the 1 of "1.5".
      EXPECT_EQ(p.payment_days.days, 0);
    } else {
      EXPECT_EQ(p.payment_days.checked(), c.days);
    }
  }

  const Preferences limits = read_preferences(json{{"smallBusinessLimitCurrent", "110.000,50"},
                                                   {"smallBusinessLimitPrevious", "22000,5"},
                                                   {"pdfAmountFormat", "german"}});
  EXPECT_EQ(limits.small_business_limit_current, 100000); // unreadable: the default
  // 22000.5 has an exact binary form, so comparing the doubles for equality is sound.
  EXPECT_EQ(limits.small_business_limit_previous, 22000.5);
  EXPECT_EQ(limits.amount_format, AmountFormat::german);
  // An unknown format is kept as an error by read_preferences and thrown by the check that
  // follows.
  EXPECT_THROW(read_preferences(json{{"pdfAmountFormat", "euro"}}).check_for_documents(),
               std::invalid_argument);
}

} // namespace

TEST(Preferences, ReminderSettingsDefaultOnAndRefuseWhatCannotBeCharged) {
  const ReminderSettings defaults = read_preferences(json::object()).reminders;
  EXPECT_EQ(defaults.deadline_days, 10);
  EXPECT_EQ(defaults.fee, 0);
  EXPECT_TRUE(defaults.interest);
  EXPECT_TRUE(defaults.lump_sum);
  EXPECT_EQ(defaults.base_rate, 127);
  EXPECT_EQ(defaults.error, "");

  // The values mix stored types on purpose: the switches come once as text and once as a JSON
  // boolean, and the rate as a JSON number that is turned into text before it is parsed.
  const ReminderSettings set = read_preferences(json{{"reminderDeadlineDays", "14"},
                                                     {"reminderFee", "2,50"},
                                                     {"reminderInterest", "false"},
                                                     {"reminderLumpSum", false},
                                                     {"baseRatePercent", -0.88},
                                                     {"baseRateSince", "2020-07-01"}})
                                   .reminders;
  EXPECT_EQ(set.deadline_days, 14);
  EXPECT_EQ(set.fee, 250);
  EXPECT_FALSE(set.interest);
  EXPECT_FALSE(set.lump_sum);
  // Hundredths of a percent: -0.88 becomes -88, so a negative rate has to survive the reading.
  EXPECT_EQ(set.base_rate, -88);
  EXPECT_EQ(set.base_rate_since, "2020-07-01");

  struct Case {
    json stored;
    const char *says;
  };
  // Each row breaks one setting. "-1" is a readable amount but below the range, while "1,275"
  // fails for its third decimal place. The date row expects the longer "Basiszinssatz gilt",
  // because the message about the rate contains "Basiszinssatz" too.
  const Case bad[] = {{{{"reminderFee", "-1"}}, "Mahngebühr"},
                      {{{"reminderFee", "zwei"}}, "Mahngebühr"},
                      {{{"reminderDeadlineDays", "2,5"}}, "Frist der Mahnungen"},
                      {{{"baseRatePercent", "1,275"}}, "Basiszinssatz"},
                      {{{"baseRateSince", "1.7.2026"}}, "Basiszinssatz gilt"}};
  for (const Case &c : bad) {
    SCOPED_TRACE(c.stored.dump());
    // Searches for a part of the message, so its wording may change as long as it still names the
    // setting.
    EXPECT_NE(read_preferences(c.stored).reminders.error.find(c.says), std::string::npos)
        << read_preferences(c.stored).reminders.error;
  }
}

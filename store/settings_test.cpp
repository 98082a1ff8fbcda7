/*
 * Checks the cost settings end to end: requests go in by operation name through call(), and the
 * outcome is compared with what load_settings reads back. Each test starts from the rows init_db
 * seeds, so expected ids and defaults, such as a margin of "30", depend on those rows.
 */
#include "store/settings.h"

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include "store/sqlite/db.h"
#include "tests/support/call.h"
#include "tests/support/workdir.h"

namespace {
class Settings : public ::testing::Test {
protected:
  void SetUp() override { init_db(); }
  ScopedWorkdir dir_;
};
} // namespace

TEST_F(Settings, SaveReplacesBothListsWithNewIds) {
  json data = {
      {"filaments", {{{"id", 1}, {"name", "PLA Rot"}, {"price", 19.5}}}},
      {"printers",
       {{{"name", "MK4"}, {"power_watts", 120}, {"price", "1100"}, {"lifespan_hours", 5000}}}}};
  EXPECT_EQ(call("save_settings", {data}).dump(), R"({"success":true})");
  auto settings = call("load_settings");
  // The seeded rows used ids 1 and 2, which AUTOINCREMENT does not hand out again after the
  // delete, so the new row gets 3; the id sent along is not bound.
  EXPECT_EQ(settings["filaments"].dump(), R"([{"id":3,"name":"PLA Rot","price":19.5}])");
  // Numeric text goes into a REAL column as a number.
  EXPECT_EQ(settings["printers"].dump(),
            R"([{"id":1,"name":"MK4","power_watts":120,"price":1100.0,"lifespan_hours":5000}])");
}

// The first case passes the list checks and fails only in bind_value, after both deletes and the
// insert of printer A, so it exercises the rollback. The others are refused before the database is
// opened.
TEST_F(Settings, FailedSaveLeavesListsExactlyAsBefore) {
  auto before = call("load_settings");
  struct Case {
    const char *what;
    json data;
  } cases[] = {
      {"second printer holds an array",
       {{"filaments", json::array()},
        {"printers", {{{"name", "A"}}, {{"name", "B"}, {"price", json::array({1})}}}}}},
      {"filament list is null", {{"filaments", nullptr}}},
      {"printer is not an object", {{"printers", json::array({"MK4"})}}},
      {"record is not an object", json::array()},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    auto result = call("save_settings", {c.data});
    EXPECT_EQ(result["success"], false);
    EXPECT_TRUE(result["error"].is_string());
    EXPECT_EQ(call("load_settings"), before);
  }
}

// Whole doubles lose their fraction (35.0 gives 35), but 1e300, though whole, lies beyond 2^53 and
// keeps its exponent form.
TEST_F(Settings, PreferenceTextForms) {
  struct Case {
    json value;
    const char *stored;
  } cases[] = {
      {35, "35"},
      {35.0, "35"},
      {0.40, "0.4"},
      {-2.5, "-2.5"},
      {"0.40", "0.40"},
      {true, "true"},
      {false, "false"},
      {nullptr, ""},
      {1e300, "1e+300"},
      {0.1 + 0.2, "0.30000000000000004"},
      {json::array({1, "a"}), R"([1,"a"])"},
      {{{"a", 1}}, R"({"a":1})"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.value.dump());
    ASSERT_EQ(call("save_preference_py", {"probe", c.value}), true);
    EXPECT_EQ(call("load_settings")["preferences"]["probe"], c.stored);
  }
  // A number as the key is stored under its text form, the same as a number value.
  const Case keys[] = {{7, "7"}, {7.0, "7"}, {2.5, "2.5"}, {-1, "-1"}};
  // 7 and 7.0 share the key "7", so the second save replaces the first.
  for (const auto &c : keys) {
    SCOPED_TRACE(c.value.dump());
    ASSERT_EQ(call("save_preference_py", {c.value, "wert"}), true);
    EXPECT_EQ(call("load_settings")["preferences"][c.stored], "wert");
  }
  EXPECT_EQ(call("save_preference_py", {true, "wert"}), false);
}

// The other connection keeps its lock past the 3000 ms busy timeout, so this test takes about
// three seconds.
TEST_F(Settings, FailedPreferenceSaveWritesDiagnosticAndReturnsFalse) {
  SQLite::Database other(DB_FILE_EINSTELLUNGEN, SQLite::OPEN_READWRITE);
  other.exec("BEGIN EXCLUSIVE");
  testing::internal::CaptureStdout();
  EXPECT_EQ(call("save_preference_py", {"margin", 40}), false);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.rfind("Pref Save Error: ", 0), 0u) << out;
  EXPECT_EQ(out.back(), '\n');
  // The lock must go first, or the read below would be blocked as well.
  other.exec("ROLLBACK");
  EXPECT_EQ(call("load_settings")["preferences"]["margin"], "30");
}

TEST_F(Settings, UnreadableDatabaseGivesEmptyForm) {
  std::filesystem::remove(DB_FILE_EINSTELLUNGEN);
  std::filesystem::create_directory(DB_FILE_EINSTELLUNGEN);
  EXPECT_EQ(call("load_settings").dump(), R"({"filaments":[],"printers":[],"preferences":{}})");
}

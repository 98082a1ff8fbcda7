/*
 * Checks what init_db leaves on disk and what a second run changes. Each test enters a
 * ScopedWorkdir before touching a database, because the database files are opened by relative
 * name. The results are then read back two ways: with plain SQL through the two helpers below or
 * query_rows, and through call() and store(), so that stored form and served form are both pinned.
 */
#include "store/sqlite/db.h"

#include <SQLiteCpp/Statement.h>
#include <filesystem>
#include <gtest/gtest.h>

#include "store/store.h"
#include "tests/support/call.h"
#include "tests/support/database.h"
#include "tests/support/workdir.h"

namespace {

std::vector<std::string> columns(const char *file, const char *table) {
  SQLite::Database db(file);
  SQLite::Statement info(db, std::string("PRAGMA table_info(") + table + ")");
  std::vector<std::string> result;
  while (info.executeStep())
    result.push_back(info.getColumn(1).getString() + " " + info.getColumn(2).getString());
  return result;
}

long long count(const char *file, const std::string &sql) {
  SQLite::Database db(file);
  return db.execAndGet(sql).getInt64();
}

} // namespace

TEST(InitDb, FreshFolderGetsTablesInOrderAndDefaultRows) {
  ScopedWorkdir dir;
  init_db();
  for (const char *file : {"kunden.db", "firma.db", "einstellungen.db"})
    EXPECT_TRUE(std::filesystem::exists(file)) << file;
  // Set-up makes databases only, no customer folder.
  EXPECT_FALSE(std::filesystem::exists("Kunden"));

  EXPECT_EQ(columns("kunden.db", "customers"),
            (std::vector<std::string>{
                "id INTEGER", "customer_number TEXT", "company TEXT", "firstname TEXT",
                "lastname TEXT", "street TEXT", "house_number TEXT", "zip TEXT", "city TEXT",
                "country TEXT", "email TEXT", "website TEXT", "mobile TEXT", "landline TEXT",
                "whatsapp TEXT", "telegram TEXT", "notes TEXT", "created_at TIMESTAMP"}));
  EXPECT_EQ(
      columns("kunden.db", "documents"),
      (std::vector<std::string>{"id INTEGER", "doc_type TEXT", "doc_number TEXT",
                                "customer_id INTEGER", "project_name TEXT", "total_amount REAL",
                                "file_path TEXT", "created_at TIMESTAMP"}));
  // In a fresh table `slogan` stands fifth; an upgraded table has it last, as the test for the
  // older table shows.
  auto suppliers = columns("firma.db", "suppliers");
  ASSERT_EQ(suppliers.size(), 22u);
  EXPECT_EQ(suppliers[4], "slogan TEXT");
  EXPECT_EQ(suppliers[21], "created_at TIMESTAMP");
  EXPECT_EQ(columns("einstellungen.db", "printers"),
            (std::vector<std::string>{"id INTEGER", "name TEXT", "power_watts INTEGER",
                                      "price REAL", "lifespan_hours INTEGER"}));

  // Comparing the dumped text also pins the kinds of value: prices are numbers, preferences are
  // strings.
  auto settings = call("load_settings");
  EXPECT_EQ(
      settings.dump(),
      R"({"filaments":[{"id":1,"name":"PLA Standard","price":20.0},{"id":2,"name":"PETG","price":22.0}],)"
      R"("printers":[],"preferences":{"laborRate":"30","energyPrice":"0.40","margin":"30","isSmallBusiness":"false"}})");
  EXPECT_EQ(count("kunden.db", "SELECT COUNT(*) FROM customers"), 0);
  EXPECT_EQ(count("firma.db", "SELECT COUNT(*) FROM suppliers"), 0);
}

TEST(InitDb, LaterStartKeepsUserDataAndRestoresMissingDefaults) {
  ScopedWorkdir dir;
  init_db();
  ASSERT_EQ(call("save_preference_py", {"margin", 35}), true);
  // After this save the filaments are gone too, which is why the next init_db seeds them again
  // with new ids.
  ASSERT_EQ(call("save_settings", {{{"printers", json::array()}}})["success"], true);
  {
    // The inner block closes this connection before init_db opens the file again.
    SQLite::Database db("einstellungen.db", SQLite::OPEN_READWRITE);
    db.exec("DELETE FROM preferences WHERE key = 'laborRate'");
  }
  init_db();
  auto settings = call("load_settings");
  EXPECT_EQ(settings["preferences"]["margin"], "35");
  EXPECT_EQ(settings["preferences"]["laborRate"], "30");
  ASSERT_EQ(settings["filaments"].size(), 2u);
  EXPECT_EQ(settings["filaments"][0]["name"], "PLA Standard");
  // The defaults come back as new rows: ids are never handed out twice.
  EXPECT_EQ(settings["filaments"][0]["id"], 3);

  // With nothing missing, another run must add nothing; a second seeding would show as extra
  // filaments.
  init_db();
  EXPECT_EQ(call("load_settings"), settings);
}

TEST(InitDb, OlderCompanyTableGainsSloganAtItsEnd) {
  ScopedWorkdir dir;
  {
    // An older table made by hand, without `slogan` and with one row that has to survive the
    // upgrade.
    SQLite::Database db("firma.db", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec("CREATE TABLE suppliers (id INTEGER PRIMARY KEY AUTOINCREMENT, supplier_number TEXT, "
            "company TEXT, contact_person TEXT, street TEXT, created_at TIMESTAMP DEFAULT "
            "CURRENT_TIMESTAMP)");
    db.exec("INSERT INTO suppliers (company) VALUES ('Alt GmbH')");
  }
  init_db();
  auto cols = columns("firma.db", "suppliers");
  ASSERT_EQ(cols.size(), 7u);
  // SQLite's ADD COLUMN can only append, so the new column follows created_at as the seventh.
  EXPECT_EQ(cols.back(), "slogan TEXT");
  auto suppliers = call("get_suppliers");
  ASSERT_EQ(suppliers.size(), 1u);
  EXPECT_EQ(suppliers[0]["company"], "Alt GmbH");
  EXPECT_TRUE(suppliers[0]["slogan"].is_null());
}

TEST(InitDb, FailsWhenADatabaseCannotBeOpened) {
  ScopedWorkdir dir;
  // A folder that bears the database's name cannot be opened as a file.
  std::filesystem::create_directory("kunden.db");
  EXPECT_THROW(init_db(), SQLite::Exception);
}

TEST(InitDb, JournalRowsCannotBeChangedOrDeletedThroughSql) {
  ScopedWorkdir dir;
  init_db();
  JournalEntry saved;
  saved.at = "2027-01-02T10:00:00.000Z";
  saved.action = "save";
  saved.doc_type = "rechnung";
  saved.number = "RE-2027-001";
  saved.json_path = "Kunden/KD-10001_Berg/2027/01/RE-2027-001_Halter.json";
  saved.json_sha256 = std::string(64, 'a');
  saved.total = 11900;
  JournalEntry imported = saved;
  imported.action = "import";
  imported.number = "RE-2026-009";
  // Passing false leaves the import unmarked, so journal_imported at the end can only be true
  // through the last append.
  store().append_journal({saved, imported}, false);
  const char *const all = "SELECT * FROM journal ORDER BY id";
  const json before = query_rows("kunden.db", all);
  ASSERT_EQ(before.size(), 2u);

  // The REPLACE forms need cases of their own: SQLite removes the conflicting row without firing
  // delete triggers unless recursive_triggers is on.
  for (const char *sql : {"UPDATE journal SET total = 1",
                          "UPDATE journal SET json_sha256 = "
                          "'b' WHERE id = 1",
                          "UPDATE journal SET id = 7 WHERE id = 2", "DELETE FROM journal",
                          "DELETE FROM journal WHERE action = 'import'",
                          "INSERT OR REPLACE INTO journal (id, at, action) VALUES (1, 'x', 'save')",
                          "REPLACE INTO journal (id, at, action) VALUES (2, 'x', 'save')"}) {
    SCOPED_TRACE(sql);
    EXPECT_THROW(query_rows("kunden.db", sql), SQLite::Exception);
    EXPECT_EQ(query_rows("kunden.db", all), before);
  }
  // Appending stays possible.
  store().append_journal({saved}, true);
  // The third row repeats the number of the first: append_journal does not ask whether a number is
  // taken.
  EXPECT_EQ(query_rows("kunden.db", all).size(), 3u);
  EXPECT_TRUE(store().journal_imported());
}

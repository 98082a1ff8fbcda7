#include "store/sqlite/rows.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

SQLite::Database table_of(const std::vector<std::string> &values) {
  SQLite::Database db(":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
  db.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, v, w TEXT)");
  for (const auto &value : values)
    db.exec("INSERT INTO t (v, w) VALUES (" + value + ", 'ü')");
  return db;
}

// The rows as objects, one row_to_json at a time, dumped as the bridges dump an answer.
std::string dumped_rows(SQLite::Database &db, const char *sql) {
  SQLite::Statement query(db, sql);
  json rows = json::array();
  while (query.executeStep())
    rows.push_back(row_to_json(query));
  return rows.dump(-1, ' ', false, json::error_handler_t::replace);
}

} // namespace

// The list is written as text without building it: the text must be exactly what building and
// dumping it gives, for every kind of value a column can hold.
TEST(RowsText, IsWhatDumpingTheRowsGives) {
  struct Case {
    const char *what;
    std::vector<std::string> values; // SQL for column v, one row each
  } cases[] = {
      {"no rows", {}},
      {"integers", {"0", "-1", "9223372036854775807", "-9223372036854775808"}},
      {"reals", {"0.1", "-0.0", "1e300", "2.5e-300", "3.0", "1.0/3"}},
      {"infinite real", {"9e999", "-9e999"}},
      {"null and empty text", {"NULL", "''"}},
      {"text JSON must escape", {"'\"quoted\" \\ back'", "char(1, 9, 10, 13, 31, 127)"}},
      {"UTF-8", {"'Müller – 3D-Druck 🖨'", "'€'"}},
      {"invalid UTF-8", {"CAST(X'FF41C3' AS TEXT)", "CAST(X'E282' AS TEXT)", "X'80'"}},
      // Text that needs no escaping is copied as it is: the bytes on either side of that.
      {"bytes next to those copied as they are",
       {"char(31)", "char(32)", "char(126)", "char(127)", "char(128)", "'\"a'", "'a\"'", "'\\a'",
        "'a\\'"}},
      {"ill-formed UTF-8 of each kind",
       {"CAST(X'C0AF' AS TEXT)", "CAST(X'EDA080' AS TEXT)", "CAST(X'F4908080' AS TEXT)",
        "CAST(X'61F09F96' AS TEXT)", "CAST(X'F09F9690' AS TEXT)"}},
      {"NUL inside text", {"CAST(X'610062' AS TEXT)"}},
      {"blob", {"X'00FF10'", "X''"}},
      {"long text", {"printf('%.*c', 70000, 'x')", "printf('%.*c', 300000, 'y')"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    auto db = table_of(c.values);
    const char *sql = "SELECT * FROM t ORDER BY id";
    EXPECT_EQ(query_rows_text(db, sql), dumped_rows(db, sql));
  }
}

TEST(RowsText, IfDescendingGivesUpAtTheFirstRowOutOfOrder) {
  struct Case {
    const char *what;
    std::vector<std::string> values; // column v, in the order read
    bool kept;
  } cases[] = {
      {"descending", {"'2025-02-01'", "'2025-01-31'", "'2025-01-01'"}, true},
      {"equal values", {"'2025-01-01'", "'2025-01-01'"}, true},
      {"longer text sorts after its prefix", {"'2025-01-01 10:00'", "'2025-01-01'"}, true},
      {"rising", {"'2025-01-01'", "'2025-01-02'"}, false},
      {"rising by the last byte only", {"'2025-01-01 10:00'", "'2025-01-01 10:00:00'"}, false},
      {"bytewise, not by letter", {"'a'", "'B'"}, true},
      {"NULL", {"'2025-01-01'", "NULL"}, false},
      {"number", {"20250101"}, false},
      {"blob", {"CAST('2025' AS BLOB)"}, false},
      {"no rows", {}, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    auto db = table_of(c.values);
    const char *sql = "SELECT * FROM t ORDER BY id";
    const std::optional<std::string> text = query_rows_text_if_descending(db, sql, "v");
    ASSERT_EQ(text.has_value(), c.kept);
    if (text) {
      EXPECT_EQ(*text, dumped_rows(db, sql));
    }
  }
}

TEST(RowsText, RefusesWhatItCannotWrite) {
  auto db = table_of({"1"});
  EXPECT_THROW(query_rows_text(db, "SELECT id, v AS id FROM t"), std::logic_error);
  EXPECT_THROW(query_rows_text_if_descending(db, "SELECT * FROM t", "gibt_es_nicht"),
               std::logic_error);
  EXPECT_THROW(query_rows_text(db, "SELECT * FROM gibt_es_nicht"), SQLite::Exception);
}

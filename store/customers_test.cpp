/*
 * Runs the customer operations end to end through call, by the names the pages use, and checks
 * both the JSON answers and what they leave in the database and the folder tree. Most tests share
 * a fixture that prepares a new database for each test, so row ids and customer numbers start at 1
 * and KD-10001. Side effects are checked over separate SQLite connections, which also set times or
 * hold locks that the operations cannot produce themselves. The identifier tests at the end start
 * once from a database with only the old customers table, to show that it is extended without a
 * visible change.
 */
#include "store/customers.h"

#include <SQLiteCpp/Database.h>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <vector>

#include "store/sqlite/db.h"
#include "tests/support/call.h"
#include "tests/support/files.h"
#include "tests/support/workdir.h"

namespace fs = std::filesystem;

namespace {

// Opens a connection of its own, read-only by SQLiteCpp's default, so it sees what was committed
// and not what an operation's unfinished transaction holds. The query has to yield a row, since
// execAndGet throws without one; COUNT(*) does so even for an empty table.
long long query_count(const char *sql) {
  SQLite::Database db(DB_FILE_KUNDEN);
  return db.execAndGet(sql).getInt64();
}

long long count_customers() { return query_count("SELECT COUNT(*) FROM customers"); }

// GoogleTest builds a new fixture for each test and constructs dir_ before it calls SetUp, so
// init_db already works inside the test's own directory. The fixed ids, numbers and relative paths
// below depend on that.
class Customers : public ::testing::Test {
protected:
  void SetUp() override { init_db(); }
  ScopedWorkdir dir_;
};

} // namespace

// The outer braces of the call are the operation's parameter list, here with the record as its one
// parameter. Row id 1 becomes KD-10001, and the folder name joins number, last name and first
// name.
TEST_F(Customers, FirstCustomerGetsNumberAndMonthFolder) {
  auto result = call("save_customer_py", {{{"lastname", "Müller"}, {"firstname", "Hans"}}});
  EXPECT_EQ(result.dump(),
            fmt::format(R"({{"success":true,"new_id":1,"folder_path":"{}"}})",
                        "Kunden/KD-10001_Müller_Hans/" + this_year() + "/" + this_month()));
  EXPECT_TRUE(fs::is_directory("Kunden/KD-10001_Müller_Hans/" + this_year() + "/" + this_month()));

  auto customers = call("get_customers");
  ASSERT_EQ(customers.size(), 1u);
  // 18 is id, customer_number, the 15 columns a record fills and created_at. vat_id and leitweg_id
  // would add to it only for a customer that has them.
  EXPECT_EQ(customers[0].size(), 18u);
  EXPECT_EQ(customers[0]["customer_number"], "KD-10001");
  EXPECT_EQ(customers[0]["lastname"], "Müller");
  EXPECT_TRUE(customers[0]["company"].is_null());
  EXPECT_TRUE(customers[0]["created_at"].is_string());
}

// save_customer inserts unless the id is truthy, so 0, empty text and null each give a new row.
// The three rows may well share one second in created_at; the higher id then comes first, which
// keeps the expected order stable.
TEST_F(Customers, ZeroOrEmptyIdInsertsNewestFirst) {
  ASSERT_EQ(call("save_customer_py", {{{"id", 0}, {"company", "A"}}})["new_id"], 1);
  ASSERT_EQ(call("save_customer_py", {{{"id", ""}, {"company", "B"}}})["new_id"], 2);
  ASSERT_EQ(call("save_customer_py", {{{"id", nullptr}, {"company", "C"}}})["new_id"], 3);
  auto customers = call("get_customers");
  ASSERT_EQ(customers.size(), 3u);
  EXPECT_EQ(customers[0]["company"], "C");
  EXPECT_EQ(customers[2]["company"], "A");
}

// Sends the record back as the list delivered it, the way a page saves an edited customer. The
// folder path follows the record as sent, so it takes the new last name.
TEST_F(Customers, ChangeKeepsNumberAndMakesFolderUnderNewName) {
  call("save_customer_py", {{{"lastname", "Müller"}, {"firstname", "Hans"}}});
  auto stored = call("get_customers")[0];
  stored["lastname"] = "Meier";
  stored["customer_number"] = "KD-10001";
  auto result = call("save_customer_py", {stored});
  EXPECT_EQ(result["success"], true);
  EXPECT_EQ(result["new_id"], 1);
  EXPECT_EQ(result["folder_path"],
            "Kunden/KD-10001_Meier_Hans/" + this_year() + "/" + this_month());
  // A change of name makes a second folder and leaves the old one, with whatever is in it, where
  // it was.
  EXPECT_TRUE(fs::is_directory("Kunden/KD-10001_Müller_Hans"));
  auto customers = call("get_customers");
  EXPECT_EQ(customers[0]["lastname"], "Meier");
  EXPECT_EQ(customers[0]["customer_number"], "KD-10001");
}

// The update matches no row, which is not an error: the folder is still made from the number sent,
// and the table stays empty. new_id stays the text "77" because save_customer returns the given id
// unconverted. The folder name loses the final dot of "ACME Ltd.".
TEST_F(Customers, ChangeOfUnknownIdSucceedsWithFolderAndIdAsSent) {
  auto result = call("save_customer_py",
                     {{{"id", "77"}, {"customer_number", "KD-10077"}, {"company", "ACME Ltd."}}});
  EXPECT_EQ(result["success"], true);
  EXPECT_EQ(result["new_id"], "77");
  EXPECT_TRUE(fs::is_directory("Kunden/KD-10077_ACME Ltd/" + this_year() + "/" + this_month()));
  EXPECT_EQ(count_customers(), 0);
}

// AUTOINCREMENT remembers the highest id ever given, so after 3 is deleted the next row is 4 and
// not 3 again. Otherwise a new customer would get the number KD-10003, whose folder is still on
// disk. Deleting the unknown id 999 succeeds as well.
TEST_F(Customers, IdsAreNotReusedAfterDelete) {
  for (int i = 0; i < 3; ++i)
    call("save_customer_py", {{{"company", "Firma"}}});
  EXPECT_EQ(call("delete_customer_py", {3}), json({{"success", true}}));
  EXPECT_EQ(call("delete_customer_py", {999}), json({{"success", true}}));
  EXPECT_EQ(call("save_customer_py", {{{"company", "Neu"}}})["new_id"], 4);
  EXPECT_EQ(call("get_customers")[0]["customer_number"], "KD-10004");
  EXPECT_TRUE(fs::exists("Kunden/KD-10003_Firma"));
}

// The first two records fail on a value that is neither text nor number, the third on its overall
// type, the others on a customer number that could not serve as part of a folder name. The latter
// carry an id because an insert makes its own number and ignores the one sent.
TEST_F(Customers, RejectedInputCommitsNothing) {
  struct Case {
    const char *what;
    json record;
    bool folder_expected;
  } cases[] = {
      {"array in a column", {{"company", "X"}, {"notes", json::array({1})}}, false},
      {"object in a column", {{"city", {{"a", 1}}}}, false},
      {"record is not an object", json::array({"Müller"}), false},
      {"number with a slash", {{"id", 5}, {"customer_number", "../../etc"}}, false},
      {"number with a backslash", {{"id", 5}, {"customer_number", "KD\\1"}}, false},
      {"number is dot-dot", {{"id", 5}, {"customer_number", ".."}}, false},
      {"number with a control character", {{"id", 5}, {"customer_number", "KD\n1"}}, false},
  };
  // One good customer first, so that the loop can show an existing row surviving each refusal.
  call("save_customer_py", {{{"id", 0}, {"company", "Erst"}}});
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    auto result = call("save_customer_py", {c.record});
    EXPECT_EQ(result["success"], false);
    EXPECT_TRUE(result["error"].is_string());
    // Exactly success and error: a refused save reports neither an id nor a folder.
    EXPECT_EQ(result.size(), 2u);
    EXPECT_EQ(count_customers(), 1);
    EXPECT_EQ(call("get_customers")[0]["company"], "Erst");
  }
  // Nothing but the first customer's folder was made anywhere.
  std::size_t entries = 0;
  for (auto it = fs::recursive_directory_iterator("."); it != fs::recursive_directory_iterator();
       ++it)
    if (it->is_directory())
      ++entries;
  EXPECT_EQ(entries, 4u); // Kunden, the customer folder, its year and its month
}

// A second connection holds the lock, so the save has to wait and then give up with an error
// instead of hanging.
TEST_F(Customers, LockedDatabaseGivesErrorWithinSeconds) {
  SQLite::Database other(DB_FILE_KUNDEN, SQLite::OPEN_READWRITE);
  other.exec("BEGIN EXCLUSIVE");
  auto start = std::chrono::steady_clock::now();
  auto result = call("save_customer_py", {{{"company", "X"}}});
  // Taken before the list is read, so the limit of six seconds applies to the save alone.
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(result["success"], false);
  EXPECT_LT(waited, std::chrono::seconds(6));
  EXPECT_EQ(call("get_customers"), json::array());
  other.exec("ROLLBACK");
}

// A directory in place of the database file makes opening it fail. Deletion passes that failure
// on, marked by let_through, where saving would answer with success false; the list answers with
// an empty array.
TEST_F(Customers, DeleteLetsFailuresThrough) {
  fs::remove(DB_FILE_KUNDEN);
  fs::create_directory(DB_FILE_KUNDEN);
  EXPECT_TRUE(call("delete_customer_py", {1}).contains("let_through"));
  EXPECT_EQ(call("get_customers"), json::array());
}

// The pages and outside checks read the list by member order and type: null for a column never
// filled, "" for one cleared, the id as a number, every other column as text.
TEST_F(Customers, ListKeepsMemberOrderAndTypes) {
  call("save_customer_py", {{{"company", "Müller Feinmechanik GmbH"},
                             {"firstname", "Hans"},
                             {"lastname", "Müller"},
                             {"street", "Hauptstraße"},
                             {"house_number", "5a"},
                             {"zip", "01067"},
                             {"city", "Dresden"},
                             {"country", "Deutschland"},
                             {"email", "hans@example.com"},
                             {"website", "https://example.com"},
                             {"mobile", "0171 7654321"},
                             {"landline", "0351 123456"},
                             {"whatsapp", "+49 171 7654321"},
                             {"telegram", "@hans"},
                             {"notes", "Stammkunde\nbevorzugt PETG"}}});
  // Empty text and absent members have to stay apart: company and notes come back as "", the
  // columns not sent as null.
  call("save_customer_py", {{{"company", ""}, {"lastname", "Schmidt"}, {"notes", ""}}});
  {
    // created_at defaults to the current time, so both rows get fixed times before the whole text
    // is compared. Row 2 is the later one and therefore comes first.
    SQLite::Database db(DB_FILE_KUNDEN, SQLite::OPEN_READWRITE);
    db.exec("UPDATE customers SET created_at = '2025-02-03 09:15:00' WHERE id = 1");
    db.exec("UPDATE customers SET created_at = '2025-02-04 16:00:00' WHERE id = 2");
  }
  EXPECT_EQ(call("get_customers").dump(),
            R"([{"id":2,"customer_number":"KD-10002","company":"","firstname":null,)"
            R"("lastname":"Schmidt","street":null,"house_number":null,"zip":null,"city":null,)"
            R"("country":null,"email":null,"website":null,"mobile":null,"landline":null,)"
            R"("whatsapp":null,"telegram":null,"notes":"","created_at":"2025-02-04 16:00:00"},)"
            R"({"id":1,"customer_number":"KD-10001","company":"Müller Feinmechanik GmbH",)"
            R"("firstname":"Hans","lastname":"Müller","street":"Hauptstraße",)"
            R"("house_number":"5a","zip":"01067","city":"Dresden","country":"Deutschland",)"
            R"("email":"hans@example.com","website":"https://example.com",)"
            R"("mobile":"0171 7654321","landline":"0351 123456","whatsapp":"+49 171 7654321",)"
            R"("telegram":"@hans","notes":"Stammkunde\nbevorzugt PETG",)"
            R"("created_at":"2025-02-03 09:15:00"}])");
}

// Newest first means by created_at as SQLite orders it (NULL, then numbers, then text bytewise,
// then blobs), the higher id first on equal times, whatever order the rows were added in.
TEST_F(Customers, ListIsNewestFirstByTimeNotByInsertion) {
  // In "clock set back" the ids read backwards, 3, 2, 1, have the times February, January, March.
  // March after January breaks the descending order, so get_customers_text reads again by time and
  // gives 1, 3, 2.
  struct Case {
    const char *what;
    std::vector<const char *> times; // SQL values of created_at for ids 1, 2, 3, ...
    std::vector<int> expected_ids;
  } cases[] = {
      {"added in time order", {"'2025-01-01 10:00:00'", "'2025-01-02 09:00:00'"}, {2, 1}},
      {"same second", {"'2025-01-01 10:00:00'", "'2025-01-01 10:00:00'"}, {2, 1}},
      {"clock set back",
       {"'2025-03-01 08:00:00'", "'2025-01-01 08:00:00'", "'2025-02-01 08:00:00'"},
       {1, 3, 2}},
      {"shorter text sorts first", {"'2025-01-01 10:00:00'", "'2025-01-01 10:00'"}, {1, 2}},
      {"null and number before text", {"'2025-01-01 10:00:00'", "NULL", "20250101"}, {1, 3, 2}},
      {"number before text", {"'2025-01-01'", "'2025-01-02'", "20260101"}, {2, 1, 3}},
      {"blob after text", {"CAST('2024' AS BLOB)", "'2025-01-01'", "'2025-01-02'"}, {1, 3, 2}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    {
      // The inner block closes this connection before the list is read.
      SQLite::Database db(DB_FILE_KUNDEN, SQLite::OPEN_READWRITE);
      // Clearing sqlite_sequence restarts the ids at 1 for each case; with the rows alone deleted,
      // AUTOINCREMENT would count on and expected_ids would no longer match.
      db.exec("DELETE FROM customers; DELETE FROM sqlite_sequence");
      for (const char *time : c.times)
        db.exec(fmt::format("INSERT INTO customers (lastname, created_at) VALUES ('K', {})", time));
    }
    std::vector<int> ids;
    for (const json &customer : call("get_customers"))
      ids.push_back(customer["id"].get<int>());
    EXPECT_EQ(ids, c.expected_ids);
  }
}

namespace {

// The customers table as every data folder has it, before customers had identifiers.
constexpr const char *OLD_CUSTOMERS_TABLE =
    "CREATE TABLE customers (id INTEGER PRIMARY KEY AUTOINCREMENT, customer_number TEXT, "
    "company TEXT, firstname TEXT, lastname TEXT, street TEXT, house_number TEXT, zip TEXT, "
    "city TEXT, country TEXT, email TEXT, website TEXT, mobile TEXT, landline TEXT, "
    "whatsapp TEXT, telegram TEXT, notes TEXT, created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP)";

std::vector<std::string> customer_columns() {
  SQLite::Database db(DB_FILE_KUNDEN);
  SQLite::Statement columns(db, "PRAGMA table_info(customers)");
  std::vector<std::string> names;
  while (columns.executeStep())
    names.push_back(columns.getColumn(1).getString());
  return names;
}

// Searches the list and not the table, so the identifiers appear just as a page receives them. An
// unknown id gives a JSON null.
json customer_by_id(int id) {
  for (const json &c : call("get_customers"))
    if (c["id"] == id)
      return c;
  return json();
}

} // namespace

// Does without the fixture, whose SetUp would run init_db before the old table could be put in
// place.
TEST(CustomerIdentifiers, AnOldDatabaseIsExtendedInPlace) {
  ScopedWorkdir dir;
  {
    SQLite::Database db(DB_FILE_KUNDEN, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec(OLD_CUSTOMERS_TABLE);
    db.exec("INSERT INTO customers (customer_number, company, country, created_at) VALUES "
            "('KD-10001', 'Alt GmbH', 'Österreich', '2024-01-01 10:00:00'), "
            "('KD-10002', 'Auch Alt', NULL, '2024-01-02 10:00:00')");
  }
  const std::vector<std::string> before = customer_columns();
  // Read before init_db has run, while customer_identifiers does not exist yet; the list has to
  // cope with that through has_table.
  const std::string list_before = call("get_customers").dump();
  init_db();
  EXPECT_EQ(customer_columns(), before) << "the customers table keeps its columns";
  EXPECT_EQ(call("get_customers").dump(), list_before) << "no member appears before one is set";

  json alt = customer_by_id(1);
  // Stored in normal form, in capitals and without spaces: ATU13585627. The empty leitweg_id
  // beside it is stored as NULL, and the list leaves it out.
  alt["vat_id"] = "atu 1358 5627";
  alt["leitweg_id"] = "";
  ASSERT_EQ(call("save_customer_py", {alt})["success"], true);
  EXPECT_EQ(customer_columns(), before);
  const json saved = customer_by_id(1);
  EXPECT_EQ(saved["vat_id"], "ATU13585627");
  EXPECT_FALSE(saved.contains("leitweg_id")) << "only where set";
  EXPECT_EQ(saved["company"], "Alt GmbH");
  EXPECT_EQ(saved["created_at"], "2024-01-01 10:00:00");
  EXPECT_FALSE(customer_by_id(2).contains("vat_id"));
  // With one identifier stored, the list now comes from the joined queries, which must keep the
  // order: customer 2 is a day younger than customer 1.
  EXPECT_EQ(call("get_customers")[0]["id"], 2) << "still newest first";
  // One customer by number, as the list gives it (the business check of a reminder reads it).
  EXPECT_EQ(customer_by_number("KD-10001"), saved);
  EXPECT_EQ(customer_by_number("KD-10002"), customer_by_id(2));
  EXPECT_EQ(customer_by_number("KD-99999"), json(nullptr));

  // A change without the members keeps them; empty text or null removes them.
  json renamed = customer_by_id(1);
  // Erasing the member differs from sending it empty: store_identifiers then keeps the stored
  // value while it writes the new leitweg_id to the same row.
  renamed.erase("vat_id");
  renamed["company"] = "Alt & Neu GmbH";
  renamed["leitweg_id"] = "991-33333test-33";
  ASSERT_EQ(call("save_customer_py", {renamed})["success"], true);
  EXPECT_EQ(customer_by_id(1)["vat_id"], "ATU13585627");
  EXPECT_EQ(customer_by_id(1)["leitweg_id"], "991-33333TEST-33");
  renamed["vat_id"] = nullptr;
  // A lone space counts as empty. With both identifiers empty, the whole row in
  // customer_identifiers is deleted.
  renamed["leitweg_id"] = " ";
  ASSERT_EQ(call("save_customer_py", {renamed})["success"], true);
  EXPECT_EQ(customer_by_id(1).size(), before.size());

  // A new customer takes its identifiers with it; deleting it takes them away.
  const json created =
      call("save_customer_py", {{{"company", "Neu AG"}, {"vat_id", "DE136695976"}}});
  ASSERT_EQ(created["success"], true);
  EXPECT_EQ(customer_by_id(created["new_id"].get<int>())["vat_id"], "DE136695976");
  call("delete_customer_py", {created["new_id"]});
  // Zero covers both customers: the row of customer 1 went when its identifiers were emptied, that
  // of the new one with the customer.
  EXPECT_EQ(query_count("SELECT COUNT(*) FROM customer_identifiers"), 0);
}

// read_customer_identifiers throws before save_customer opens the database, so a bad identifier
// also holds back the valid company name sent with it.
TEST_F(Customers, AnInvalidIdentifierIsRefusedAndNothingIsSaved) {
  call("save_customer_py", {{{"company", "Erst"}, {"vat_id", "DE136695976"}}});
  // Each record comes with a piece of the German message it must produce. The first is an insert
  // whose number differs from the valid one only in its last digit, 8 for 6; the second has eight
  // digits where nine belong; the last is a JSON number instead of text.
  const std::pair<json, const char *> cases[] = {
      {{{"company", "Zweit"}, {"vat_id", "DE136695978"}}, "die Prüfziffer stimmt nicht"},
      {{{"id", 1}, {"company", "Umbenannt"}, {"vat_id", "DE13669597"}}, "nicht die Form"},
      {{{"id", 1}, {"company", "Umbenannt"}, {"leitweg_id", "04011000-1234512345-07"}},
       "Leitweg-ID"},
      {{{"id", 1}, {"company", "Umbenannt"}, {"vat_id", 136695976}}, "muss Text sein"},
  };
  for (const auto &[record, problem] : cases) {
    SCOPED_TRACE(record.dump());
    const json result = call("save_customer_py", {record});
    EXPECT_EQ(result["success"], false);
    EXPECT_NE(result["error"].get<std::string>().find(problem), std::string::npos)
        << result["error"];
    // The count shows that the refused insert added no row, the two values below that the refused
    // changes left customer 1 alone.
    EXPECT_EQ(count_customers(), 1);
    EXPECT_EQ(customer_by_id(1)["company"], "Erst");
    EXPECT_EQ(customer_by_id(1)["vat_id"], "DE136695976");
  }
}

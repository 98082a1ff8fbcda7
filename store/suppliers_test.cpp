/*
 * Runs supplier saves and reads through call, by operation name, against a database set up in a
 * scoped working directory. One test follows a record through insert and update, the other checks
 * that rejected input leaves the table empty.
 */
#include "store/suppliers.h"

#include <gtest/gtest.h>

#include "store/sqlite/db.h"
#include "tests/support/call.h"
#include "tests/support/workdir.h"

TEST(Suppliers, InsertThenUpdateKeepsSupplierNumberAndFirstRow) {
  ScopedWorkdir dir;
  init_db();
  auto created =
      call("save_supplier_py",
           {{{"supplier_number", "L-1"}, {"company", "Druckerei Süd"}, {"iban", "DE1"}}});
  EXPECT_EQ(created.dump(), R"({"success":true,"new_id":1})");

  auto stored = call("get_suppliers")[0];
  EXPECT_EQ(stored.size(), 22u);
  EXPECT_TRUE(stored["slogan"].is_null());
  stored["company"] = "Druckerei Nord";
  stored["supplier_number"] = "L-2";
  // The update writes every editable column, so a member missing from the record becomes null
  // instead of keeping "DE1".
  stored.erase("iban");
  EXPECT_EQ(call("save_supplier_py", {stored}).dump(), R"({"success":true,"new_id":1})");
  EXPECT_EQ(call("save_supplier_py", {{{"company", "Zweite"}}})["new_id"], 2);

  auto suppliers = call("get_suppliers");
  ASSERT_EQ(suppliers.size(), 2u);
  EXPECT_EQ(suppliers[0]["company"], "Druckerei Nord");
  EXPECT_EQ(suppliers[0]["supplier_number"], "L-1");
  EXPECT_TRUE(suppliers[0]["iban"].is_null());
}

TEST(Suppliers, BadValuesCommitNothingAndReadersStayEmptyOnFailure) {
  ScopedWorkdir dir;
  init_db();
  auto result = call("save_supplier_py", {{{"company", "X"}, {"bic", json::array({"A"})}}});
  EXPECT_EQ(result["success"], false);
  EXPECT_EQ(call("get_suppliers"), json::array());
  // A string is not a JSON object, so save_supplier throws before it opens the database.
  EXPECT_EQ(call("save_supplier_py", {"Firma"})["success"], false);
}

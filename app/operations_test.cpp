#include "app/operations.h"

#include <gtest/gtest.h>
#include <set>
#include <string>

// The fourteen operations the pages were built on stay; features add their own beside them.
TEST(OperationTable, HasTheFourteenOperationsOfThePagesAndNoNameTwice) {
  std::set<std::string> names;
  for (const auto &op : operation_table())
    EXPECT_TRUE(names.insert(op.name).second) << op.name;
  for (const char *name :
       {"get_customers", "save_customer_py", "delete_customer_py", "get_suppliers",
        "save_supplier_py", "load_settings", "save_settings", "save_preference_py",
        "get_next_doc_number_py", "save_document_py", "overwrite_document_py",
        "load_json_from_file", "ask_overwrite", "open_folder_py"})
    EXPECT_TRUE(names.count(name)) << name;
  EXPECT_TRUE(names.count("check_e_invoice"));
}

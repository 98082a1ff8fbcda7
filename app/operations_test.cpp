#include "app/operations.h"

#include <gtest/gtest.h>

#include <algorithm>

TEST(OperationTable, HasEveryOperationOfThePages) {
  const char *names[] = {"get_customers", "save_customer_py", "delete_customer_py", "get_suppliers",
                         "save_supplier_py", "load_settings", "save_settings", "save_preference_py",
                         "get_next_doc_number_py", "save_document_py", "overwrite_document_py",
                         "load_json_from_file", "ask_overwrite", "open_folder_py",
                         // the Belege tab
                         "list_documents", "set_document_paid", "small_business_totals",
                         "export_documents_csv", "documents_csv", "open_document_pdf",
                         "document_pdf_ticket", "open_document_folder", "open_filed_document"};
  const auto &table = operation_table();
  for (const char *name : names) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(std::any_of(table.begin(), table.end(),
                            [&](const Operation &op) { return op.name == name; }));
  }
}

#include "app/operations.h"

#include <gtest/gtest.h>
#include <set>
#include <string>

TEST(OperationTable, HasTheFourteenOperationsAndThePagesOwnOnes) {
  std::set<std::string> names;
  for (const auto &op : operation_table())
    names.insert(op.name);
  EXPECT_EQ(names.size(), operation_table().size()) << "every name once";
  EXPECT_EQ(names, (std::set<std::string>{
                       "get_customers", "save_customer_py", "delete_customer_py", "get_suppliers",
                       "save_supplier_py", "load_settings", "save_settings", "save_preference_py",
                       "get_next_doc_number_py", "save_document_py", "overwrite_document_py",
                       "load_json_from_file", "ask_overwrite", "open_folder_py",
                       // Reopening documents without a file dialog; a folder's failure with why.
                       "list_project_files", "open_project_file", "open_customer_folder",
                       // Whether a number is filed already, and where.
                       "find_filed_number",
                       // The Belege tab.
                       "list_documents", "set_document_paid", "small_business_totals",
                       "export_documents_csv", "documents_csv", "open_document_pdf",
                       "document_pdf_ticket", "open_document_folder", "open_filed_document",
                       // Whether an invoice can be an e-invoice, and what it lacks.
                       "check_e_invoice"}));
}

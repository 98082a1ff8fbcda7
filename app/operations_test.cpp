#include "app/operations.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <string>

#include "tests/support/call.h"
#include "tests/support/database.h"
#include "tests/support/files.h"
#include "tests/support/workdir.h"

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
                       "check_e_invoice",
                       // The tax category proposed for a customer.
                       "propose_tax_category",
                       // Issued documents as records.
                       "cancel_invoice", "document_versions", "check_archive",
                       // Payments, also partial.
                       "add_payment",
                       // Reminders on overdue invoices.
                       "create_reminder",
                       // Whether a desk reaches its shared database.
                       "database_status",
                       // Bank statements.
                       "read_bank_statement", "book_bank_entries",
                       // The tax adviser's export.
                       "export_datev"}));
}

namespace {

namespace fs = std::filesystem;

// Answers the open dialog with one file, as a user choosing it would.
class ChoosingDesktop final : public NoDesktop {
public:
  explicit ChoosingDesktop(std::string chosen) : chosen_(std::move(chosen)) {}
  std::optional<std::string> open_file(const OpenFileRequest &) override { return chosen_; }

private:
  std::string chosen_;
};

json answer(Desktop &desktop, const std::string &name, const json &args) {
  const CallOutcome outcome = call_operation(desktop, name, args);
  return outcome.kind == CallOutcome::answered ? json::parse(outcome.answer)
                                               : json{{"let_through", outcome.error}};
}

const json customer = {{"id", 1}, {"customer_number", "KD-1"}, {"lastname", "Berg"}};
const json content = {
    {"items", json::array({{{"name", "Teil"}, {"qty", 1}, {"price", 3}, {"total", 3}}})},
    {"subTotal", 3},
    {"total", 3}};

} // namespace

// Whatever path a page sends, an overwrite writes only a project file inside Kunden, or the
// very file the user chose in the open dialog during this run.
TEST(OperationTable, OverwriteWritesOnlyInsideKundenOrTheDialogsOwnFile) {
  ScopedWorkdir dir;
  set_up_databases();
  const fs::path other = dir.path() / "anderswo";
  const fs::path other_data = dir.path() / "anderer-datenordner" / "Kunden" / "KD-1_Berg";
  fs::create_directories(other);
  fs::create_directories(other_data);
  fs::create_directories("Kunden/KD-1_Berg/2025/01");
  for (const fs::path &file :
       {other / "ANG-2025-001_X.json", other_data / "ANG-2025-001_X.json",
        fs::path("Kunden/KD-1_Berg/2025/01/ANG-2025-001_X.json"), other / "gewaehlt.json"})
    write_file(file, "{}");
  fs::create_symlink(other, "Kunden/KD-1_Berg/hinaus");

  struct Case {
    const char *what;
    std::string path;
    bool written;
  };
  const Case cases[] = {
      {"outside the data folder", (other / "ANG-2025-001_X.json").string(), false},
      {"with ..", "Kunden/KD-1_Berg/../../anderswo/ANG-2025-001_X.json", false},
      {"through a link leading out", "Kunden/KD-1_Berg/hinaus/ANG-2025-001_X.json", false},
      {"in another data folder's Kunden", (other_data / "ANG-2025-001_X.json").string(), false},
      {"inside Kunden", "Kunden/KD-1_Berg/2025/01/ANG-2025-001_X.json", true},
      {"the dialog's own file", (other / "gewaehlt.json").string(), true},
  };
  ChoosingDesktop desktop((other / "gewaehlt.json").string());
  ASSERT_EQ(answer(desktop, "load_json_from_file", json::array())["success"], true);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path pdf = fs::path(c.path).replace_extension(".pdf");
    const json result = answer(
        desktop, "overwrite_document_py",
        json::array({"angebot", customer, json{{"number", "ANG-2025-001"}}, content, c.path}));
    EXPECT_EQ(result["success"], c.written) << result.dump();
    EXPECT_EQ(fs::exists(pdf), c.written);
    if (!c.written) {
      EXPECT_TRUE(result["error"].is_string());
      EXPECT_EQ(read_file(c.path), "{}");
    }
  }
}

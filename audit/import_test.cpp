/*
 * Saves documents, wipes the journal and checks what journal_existing_files writes back from the
 * files. Rows are read straight from kunden.db, and check_archive runs on the result, so import
 * and check must agree on what is known and what is unreadable. The import happens once per
 * folder, held by a mark stored together with its rows. Broken files, a closed folder and a
 * kunden.db that is no database show that a start gets past them.
 */
#include "audit/import.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

#include "audit/check.h"
#include "core/checksum.h"
#include "store/store.h"
#include "tests/support/call.h"
#include "tests/support/database.h"
#include "tests/support/files.h"
#include "tests/support/records.h"
#include "tests/support/workdir.h"

namespace fs = std::filesystem;

namespace {

const json customer = berg_customer();

// Ordered by id, so rows come in the order they were added, and what a save journalled before the
// import stands first.
json journal_rows() {
  return query_rows("kunden.db",
                    "SELECT action, doc_type, number, customer_number, json_path, pdf_path, "
                    "json_sha256, pdf_sha256, net, tax, total, due_date, note FROM journal "
                    "ORDER BY id");
}

std::vector<std::string> checked() {
  std::vector<std::string> out;
  for (const ArchiveFinding &f : check_archive(nullptr))
    out.push_back(f.kind + " " + f.path);
  return out;
}

class Import : public ::testing::Test {
protected:
  Import() {
    set_up_databases();
    query_rows("firma.db", "INSERT INTO suppliers (company) VALUES ('Druckwerk Nord')");
  }

  // Two pieces at half the total each; with tax the total grows by 19 %, so 100 becomes 119.
  fs::path save(const char *type, const std::string &number, double total, bool taxed) {
    const json project = {{"number", number}, {"name", "Halter"}, {"date", "2025-03-07"}};
    const json content = {
        {"items",
         json::array({{{"name", "Halter"}, {"qty", 2}, {"price", total / 2}, {"total", total}}})},
        {"subTotal", total},
        {"tax", taxed},
        {"total", taxed ? total * 1.19 : total},
        {"calculator", {{"docType", type}, {"project", project}, {"customer", customer}}}};
    const json saved = call("save_document_py", json::array({type, customer, project, content}));
    EXPECT_EQ(saved["success"], true) << saved.dump();
    return fs::path(saved["path"].get<std::string>()) / (number + "_Halter.json");
  }

  // The records as a version before the journal left them: its files and figures, no journal.
  static void forget_the_journal() {
    // Rows and import mark both have to go: with the mark left, journal_existing_files would
    // return 0 at once. document_figures stays, because the import takes the due date from the
    // recorded figures, not from the files.
    query_rows("kunden.db", "DROP TRIGGER journal_never_deleted");
    query_rows("kunden.db", "DELETE FROM journal");
    query_rows("kunden.db", "DELETE FROM journal_state");
    set_up_databases();
  }

  ScopedWorkdir dir_;
};

} // namespace

TEST_F(Import, AnEarlierDataFolderIsJournalledOnceFromItsFiles) {
  ASSERT_EQ(call("save_preference_py", {"paymentDays", "14"}), true);
  const fs::path invoice = save("rechnung", "RE-2025-001", 100, true);
  const fs::path quote = save("angebot", "ANG-2025-001", 40, false);
  const fs::path note = save("lieferschein", "LS-2025-001", 0, false);
  const std::string due = query_rows(
      "kunden.db",
      "SELECT due_date FROM document_figures WHERE number = 'RE-2025-001'")[0]["due_date"];
  // Filed by hand: a PDF without a project file.
  const fs::path scanned = invoice.parent_path() / "RE-2025-002_Scan.pdf";
  write_file(scanned, "%PDF-1.4 eingescannt");
  forget_the_journal();
  // Filed after the update, before the first start that imports: journalled already.
  const fs::path later = save("rechnung", "RE-2025-003", 10, false);
  ASSERT_EQ(journal_rows().size(), 1u);
  // The save above wrote its own row but did not set the import mark.
  ASSERT_FALSE(store().journal_imported());

  // Invoice, quote, delivery note and scan make four. A PDF beside its project file shares that
  // file's row, and the later invoice is skipped because the journal already names its path.
  EXPECT_EQ(journal_existing_files(), 4u);
  const json rows = journal_rows();
  ASSERT_EQ(rows.size(), 5u);
  const auto row_of = [&](const fs::path &path) {
    for (const json &row : rows)
      if (row["json_path"] == path.generic_string())
        return row;
    return json();
  };
  const auto pdf = [](const fs::path &p) { return fs::path(p).replace_extension(".pdf"); };
  // Amounts are journalled in cents: 100 plus 19 % tax gives 10000, 1900 and 11900. Comparing the
  // whole row also makes sure that no note was left.
  EXPECT_EQ(row_of(invoice), json({{"action", "import"},
                                   {"doc_type", "rechnung"},
                                   {"number", "RE-2025-001"},
                                   {"customer_number", "KD-10001"},
                                   {"json_path", invoice.generic_string()},
                                   {"pdf_path", pdf(invoice).generic_string()},
                                   {"json_sha256", sha256_of_file(invoice)},
                                   {"pdf_sha256", sha256_of_file(pdf(invoice))},
                                   {"net", 10000},
                                   {"tax", 1900},
                                   {"total", 11900},
                                   {"due_date", due},
                                   {"note", nullptr}}));
  // The row comparison proves that a due date was carried over only if there was one.
  EXPECT_FALSE(due.empty());
  EXPECT_EQ(row_of(quote)["total"], 4000);
  EXPECT_EQ(row_of(quote)["tax"], 0);
  EXPECT_EQ(row_of(note)["doc_type"], "lieferschein");
  EXPECT_EQ(row_of(note)["total"], nullptr);
  // The scan's path stands in both json_path, by which row_of finds it, and pdf_path. Only the PDF
  // checksum is taken, and the number comes from the file name.
  EXPECT_EQ(row_of(scanned)["pdf_path"], scanned.generic_string());
  EXPECT_EQ(row_of(scanned)["pdf_sha256"], sha256_hex("%PDF-1.4 eingescannt"));
  EXPECT_EQ(row_of(scanned)["number"], "RE-2025-002");
  EXPECT_EQ(rows[0]["json_path"], later.generic_string()) << "not journalled twice";

  // The journal now knows every file as it is: the check has nothing to say.
  EXPECT_EQ(checked(), std::vector<std::string>{});
  EXPECT_TRUE(store().journal_imported());
  EXPECT_EQ(journal_existing_files(), 0u);
  EXPECT_EQ(journal_rows().size(), 5u);
}

TEST_F(Import, WhatCannotBeReadIsNotedAndCheckedAsSuch) {
  const fs::path invoice = save("rechnung", "RE-2025-001", 100, true);
  const fs::path broken = invoice.parent_path() / "RE-2025-002_Kaputt.json";
  // JSON cut off in the middle: its bytes can still be hashed, so it is the failed parsing that
  // makes the row "unreadable".
  write_file(broken, "{\"items\": [");
  const bool root = geteuid() == 0;
  const fs::path locked = invoice.parent_path().parent_path() / "02";
  if (!root) {
    fs::create_directories(locked);
    write_file(locked / "RE-2025-003_X.json", "{}");
    fs::permissions(locked, fs::perms::none);
  }
  forget_the_journal();

  EXPECT_NO_THROW(journal_existing_files());
  const json rows = journal_rows();
  std::vector<std::string> unreadable;
  for (const json &row : rows)
    if (row["action"] == "unreadable") {
      SCOPED_TRACE(row.dump());
      unreadable.push_back(row["json_path"]);
      EXPECT_TRUE(row["note"].is_string() && !row["note"].get<std::string>().empty());
    }
  std::vector<std::string> expected = {broken.generic_string()};
  if (!root)
    expected.push_back(locked.generic_string());
  EXPECT_EQ(unreadable, expected);
  // The one extra row is the intact invoice. The closed folder gets a single row under its own
  // path and none for the file inside, which the listing cannot see.
  EXPECT_EQ(rows.size(), 1 + expected.size()) << rows.dump();

  // Reported as unreadable, not as a file the journal does not know.
  std::vector<std::string> findings;
  for (const std::string &path : expected)
    findings.push_back("unreadable " + path);
  // The noted rows make the check say "unreadable" where an unknown file would be "stray".
  EXPECT_EQ(checked(), findings);
  if (!root)
    fs::permissions(locked, fs::perms::owner_all);
}

TEST_F(Import, AFreshDataFolderAddsNothingButIsMarked) {
  for (const bool with_empty_kunden : {false, true}) {
    SCOPED_TRACE(with_empty_kunden ? "empty Kunden" : "no Kunden");
    ScopedWorkdir dir;
    set_up_databases();
    query_rows("firma.db", "INSERT INTO suppliers (company) VALUES ('Druckwerk Nord')");
    if (with_empty_kunden)
      fs::create_directory("Kunden");
    EXPECT_EQ(journal_existing_files(), 0u);
    // The 0 above is not enough, since a failed import returns 0 too; the mark shows that this one
    // went through.
    EXPECT_TRUE(store().journal_imported());
    // What is filed later is the saves' to journal, never the import's.
    save("rechnung", "RE-2025-001", 10, false);
    EXPECT_EQ(journal_existing_files(), 0u);
    EXPECT_EQ(journal_rows().size(), 1u);
  }
}

TEST_F(Import, ARecordsFileThatCannotBeOpenedDoesNotStopTheStart) {
  fs::remove("kunden.db");
  write_file("kunden.db", "kein SQLite");
  // Starts at 1, so the 0 expected below can only come from the call.
  std::size_t added = 1;
  EXPECT_NO_THROW(added = journal_existing_files());
  EXPECT_EQ(added, 0u);
}

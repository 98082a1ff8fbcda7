/*
 * Files invoices, quotes and bare PDFs under Kunden, asks for them through the named calls the
 * page uses, and checks the JSON that comes back. The fixture gives each test its databases and a
 * customer; the tests share page_content and file for making documents and find_row or
 * listed_paths for reading the answer. The listing remembers what it read between calls, so many
 * tests depend on an order: change the files, set the folder times, list, then list again. The
 * "read" count in the answer tells whether project files were opened or remembered. Payments,
 * saved and overwritten documents, year totals and the path check for files inside Kunden are
 * tested on the same tree.
 */
#include "documents/project_files.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fmt/core.h>
#include <functional>
#include <gtest/gtest.h>

#include "documents/atomic_file.h"
#include "tests/support/call.h"
#include "tests/support/database.h"
#include "tests/support/files.h"
#include "tests/support/workdir.h"

namespace fs = std::filesystem;

namespace {

// What the Kalkulator page sends: the figures and, under "calculator", what it needs to reopen
// the document.
std::string page_content(const std::string &type, const std::string &number,
                         const std::string &date, double net, bool tax,
                         const std::string &customer_number = "KD-10001") {
  // net * 19 is the tax in cents, so rounding it before dividing by 100 gives a tax in whole
  // cents: net 100 gives 1900, then 19, and a total of 119.
  const double total = tax ? net + std::round(net * 19) / 100 : net;
  // Doubled braces come out as single ones. {1} fills both subTotal and netTotal, which agree
  // because the discount is 0. The values go in unescaped, so a quote or backslash in one of them
  // would break the JSON.
  return fmt::format(R"({{"items": [], "subTotal": {1}, "discountPercent": 0, "netTotal": {1},
    "tax": {2}, "total": {3}, "calculator": {{"version": 1, "docType": "{0}",
    "project": {{"number": "{4}", "name": "Halter", "date": "{5}", "cust_order_nr": ""}},
    "customer": {{"id": 1, "customer_number": "{6}"}}}}}})",
                     type, net, tax ? "true" : "false", total, number, date, customer_number);
}

// Customer number and name, then year, then month. The path is relative and so depends on the
// working directory the fixture sets. The listing falls back on these parts when a file does not
// give its customer or date itself.
const fs::path FOLDER = fs::path("Kunden") / "KD-10001_Müller_Hans" / "2025" / "03";

// Creating a file also changes its folder's time, which the listing goes by. Tests that care about
// that time set it after the last call of this.
void file(const fs::path &path, const std::string &bytes) {
  // A bare name such as "draussen.json" has no parent, and there is no folder to make for it.
  if (path.has_parent_path())
    fs::create_directories(path.parent_path());
  write_file(path, bytes);
}

// The match is exact, case included, and the first one wins. The pointer leads into `listed`: it
// must not be used once that value is reassigned or gone, and it is null when no row has the
// number.
const json *find_row(const json &listed, const std::string &number) {
  for (const json &row : listed["documents"])
    if (row["number"] == number)
      return &row;
  return nullptr;
}

// Members are built before the constructor's body runs, so the working directory is in place by
// the time the databases are set up and the customer is inserted.
class DocumentBook : public ::testing::Test {
protected:
  DocumentBook() {
    set_up_databases();
    // The tests refer to this row as customer id 1, so it has to stay the first customer inserted.
    query_rows("kunden.db", "INSERT INTO customers (customer_number, firstname, lastname) "
                            "VALUES ('KD-10001', 'Hans', 'Müller')");
  }
  ScopedWorkdir workdir;
};

TEST_F(DocumentBook, FollowsTheFilesNewChangedDeletedAndHandFiled) {
  file(FOLDER / "RE-2025-001_Halter.json",
       page_content("rechnung", "RE-2025-001", "2025-03-04", 100, true));
  file(FOLDER / "RE-2025-001_Halter.pdf", "%PDF-1.4");
  file(FOLDER / "ANG-2025-001_Halter.json",
       page_content("angebot", "ANG-2025-001", "2025-03-02", 50, false));

  // The arguments travel as one JSON array. json::array wraps the single empty filter explicitly,
  // because plain braces around one json value may copy it instead of making an array.
  json listed = call("list_documents", json::array({json::object()}));
  ASSERT_EQ(listed["documents"].size(), 2u);
  // Three files lie in the folder, but the count is of project files: the PDF is matched to its
  // invoice and adds nothing.
  EXPECT_EQ(listed["read"], 2);
  // Newest first.
  EXPECT_EQ(listed["documents"][0]["number"], "RE-2025-001");
  const json &invoice = listed["documents"][0];
  EXPECT_EQ(invoice["type"], "rechnung");
  EXPECT_EQ(invoice["date"], "2025-03-04");
  EXPECT_EQ(invoice["customer_number"], "KD-10001");
  EXPECT_EQ(invoice["customer"], "Hans Müller");
  EXPECT_EQ(invoice["project"], "Halter");
  EXPECT_EQ(invoice["net"], 100.0);
  // The file holds tax as true or false, the row holds the amount: 119 - 100 = 19.
  EXPECT_EQ(invoice["tax"], 19.0);
  EXPECT_EQ(invoice["total"], 119.0);
  // The preferences as set up make nothing overdue, so an invoice dated well in the past is still
  // "offen". The sums further down are compared as a whole object and therefore also show that no
  // overdue figures appear.
  EXPECT_EQ(invoice["payment"], "offen");
  EXPECT_EQ(invoice["pdf"], (FOLDER / "RE-2025-001_Halter.pdf").generic_string());
  EXPECT_EQ(listed["documents"][1]["payment"], "");
  // Money counts invoices only; the quote is counted on its own.
  EXPECT_EQ(listed["sums"], json::parse(R"({"count": 2, "net": 100.0, "tax": 19.0,
                                            "total": 119.0, "open": 119.0,
                                            "counts": {"angebot": 1, "rechnung": 1}})"));

  // Nothing changed: nothing is read again.
  EXPECT_EQ(call("list_documents", json::array({json::object()}))["read"], 0);

  // Overwritten with new figures, one deleted by hand, one filed by hand without the page's
  // own members.
  write_file(FOLDER / "RE-2025-001_Halter.json",
             page_content("rechnung", "RE-2025-001", "2025-03-04", 1000, true));
  fs::remove(FOLDER / "ANG-2025-001_Halter.json");
  file(fs::path("Kunden") / "KD-10002_Schmidt" / "2024" / "11" / "re-2024-007_Alte Lampe.json",
       R"({"items": [], "subTotal": 80, "tax": false, "total": 80})");
  // This replaces the value that `invoice` refers to, so that reference must not be used from here
  // on.
  listed = call("list_documents", json::array({json::object()}));
  // One for the overwritten invoice and one for the file filed by hand. The deleted quote leaves
  // the list without costing a read.
  EXPECT_EQ(listed["read"], 2);
  ASSERT_EQ(listed["documents"].size(), 2u);
  EXPECT_EQ((*find_row(listed, "RE-2025-001"))["total"], 1190.0);
  const json *hand = find_row(listed, "re-2024-007");
  ASSERT_NE(hand, nullptr);
  // The file holds figures alone, so the rest comes from its path. The prefix "re-" gives the type
  // even in lower case, 2024/11 gives a date without a day, KD-10002_Schmidt gives number and name
  // of a customer the database does not know, and the part of the file name after the underscore
  // gives the project.
  EXPECT_EQ((*hand)["type"], "rechnung");
  EXPECT_EQ((*hand)["date"], "2024-11");
  EXPECT_EQ((*hand)["customer_number"], "KD-10002");
  EXPECT_EQ((*hand)["customer"], "Schmidt");
  EXPECT_EQ((*hand)["project"], "Alte Lampe");
  EXPECT_EQ((*hand)["net"], 80.0);
  EXPECT_EQ((*hand)["tax"], 0.0);
  EXPECT_EQ((*hand)["pdf"], "");
}

// Every folder under Kunden as if last changed `minutes_ago` minutes ago: a listing may then
// take the folders it read before as they were.
void settle_folders(int minutes_ago) {
  // last_write_time takes times of the file system's own clock, which need not share its epoch
  // with the system clock.
  const auto when = fs::file_time_type::clock::now() - std::chrono::minutes(minutes_ago);
  // The iterator below yields what is inside Kunden but not Kunden itself, so the root is set on
  // its own.
  fs::last_write_time("Kunden", when);
  // Files keep their own times, so a changed file can still be told from the one read before.
  // Setting the time of a subfolder does not touch its parent's, so the order of the walk does not
  // matter.
  for (const auto &entry : fs::recursive_directory_iterator("Kunden"))
    if (entry.is_directory())
      fs::last_write_time(entry.path(), when);
}

// One string per row, sorted, so that callers compare which documents are listed and not their
// order. A PDF without a project file is listed under its own path and therefore ends in ".pdf +
// pdf".
std::vector<std::string> listed_paths() {
  std::vector<std::string> paths;
  // The answer needs a name of its own: looping over a member of the temporary would leave the
  // loop reading a destroyed value.
  const json listed = call("list_documents", json::array({json::object()}));
  for (const json &row : listed["documents"])
    paths.push_back(row["path"].get<std::string>() + (row["pdf"] == "" ? "" : " + pdf"));
  std::sort(paths.begin(), paths.end());
  return paths;
}

// Folders that did not change since they were read are not read again; whatever is done to
// the files in them still shows, each change made long before the next listing.
TEST_F(DocumentBook, FoldersReadBeforeStillShowEveryChange) {
  const fs::path other = fs::path("Kunden") / "KD-10002_Schmidt";
  const std::string invoice = (FOLDER / "RE-2025-001_Halter.json").generic_string();
  const std::string quote = (FOLDER / "ANG-2025-001_Halter.json").generic_string();
  file(invoice, page_content("rechnung", "RE-2025-001", "2025-03-04", 100, true));
  file(quote, page_content("angebot", "ANG-2025-001", "2025-03-02", 50, false));
  file(other / "2024" / "11" / "RE-2024-007_Lampe.json",
       page_content("rechnung", "RE-2024-007", "2024-11-02", 80, false, "KD-10002"));

  // The steps build on one another, so `paths` is the whole list expected after the step, not the
  // difference it makes. A new step in the middle changes the expectations of those after it.
  struct Step {
    const char *change;
    // The lambdas capture the paths above by reference and run inside this test, while those are
    // still alive.
    std::function<void()> make;
    std::vector<std::string> paths;
  };
  const std::string hand = (FOLDER / "RE-2025-002_Von Hand.json").generic_string();
  const std::string moved = "Kunden/KD-10003_Schmidt/2024/11/RE-2024-007_Lampe.json";
  const Step steps[] = {
      {"nothing", [] {}, {quote, invoice, (other / "2024/11/RE-2024-007_Lampe.json").string()}},
      {"a PDF beside the invoice",
       [&] { file(FOLDER / "RE-2025-001_Halter.pdf", "%PDF-1.4"); },
       {quote, invoice + " + pdf", (other / "2024/11/RE-2024-007_Lampe.json").string()}},
      {"a project file filed by hand",
       [&] { file(hand, page_content("rechnung", "RE-2025-002", "2025-03-09", 10, false)); },
       {quote, hand, invoice + " + pdf", (other / "2024/11/RE-2024-007_Lampe.json").string()}},
      {"the quote deleted",
       [&] { fs::remove(quote); },
       {hand, invoice + " + pdf", (other / "2024/11/RE-2024-007_Lampe.json").string()}},
      {"a customer folder renamed",
       [&] { fs::rename(other, "Kunden/KD-10003_Schmidt"); },
       {hand, invoice + " + pdf", moved}},
      {"a new month folder with a PDF alone",
       [&] { file(FOLDER.parent_path() / "04" / "LS-2025-003_Lose.pdf", "%PDF-1.4"); },
       {(FOLDER.parent_path() / "04" / "LS-2025-003_Lose.pdf").generic_string() + " + pdf", hand,
        invoice + " + pdf", moved}},
      {"the PDF beside the invoice deleted and a year folder removed",
       [&] {
         fs::remove(FOLDER / "RE-2025-001_Halter.pdf");
         fs::remove_all("Kunden/KD-10003_Schmidt/2024");
       },
       {(FOLDER.parent_path() / "04" / "LS-2025-003_Lose.pdf").generic_string() + " + pdf", hand,
        invoice}},
  };
  int minutes_ago = 600;
  for (const Step &step : steps) {
    SCOPED_TRACE(step.change);
    step.make();
    // The times run 590, 580, 570 minutes ago and so on. They have to differ from step to step, or
    // a changed folder would carry the time it had when last read, and they have to lie well back,
    // or the folder would count as just changed and be read again anyway.
    settle_folders(minutes_ago -= 10);
    // The steps are const, so a copy is sorted, in the same plain string order that listed_paths
    // uses.
    std::vector<std::string> expected = step.paths;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed_paths(), expected);
    // The second listing takes the settled folders from what the first one read.
    EXPECT_EQ(listed_paths(), expected);
  }

  // A file written in place by hand leaves its folder as it was: the list keeps what it read
  // (a stat per file would cost a long list most of its time), and shows the new figures once
  // the folder changes.
  write_file(invoice, page_content("rechnung", "RE-2025-001", "2025-03-04", 1000, true));
  json listed = call("list_documents", json::array({json::object()}));
  EXPECT_EQ(listed["read"], 0);
  // Still 100 plus 19 from the first version, although the file now says 1190.
  EXPECT_EQ((*find_row(listed, "RE-2025-001"))["total"], 119.0);
  // The note is not a document and adds no row. It is there to change the folder, as adding a file
  // by hand would.
  file(FOLDER / "notiz.txt", "neu");
  settle_folders(minutes_ago -= 10);
  listed = call("list_documents", json::array({json::object()}));
  // settle_folders gave every folder a new time, so all are looked through again, yet just the
  // rewritten invoice is opened. The other project file is known to be unchanged and keeps what
  // was read.
  EXPECT_EQ(listed["read"], 1);
  EXPECT_EQ((*find_row(listed, "RE-2025-001"))["total"], 1190.0);
}

// Enough customers that their folders are walked on several threads: the list is the one a walk
// on one thread gives, changes anywhere in the tree show, and what each walker read is
// remembered, so that the next listing reads nothing again.
TEST_F(DocumentBook, ManyCustomersListAsFewDo) {
  // Index i stands for customer KD-(10100 + i) and invoice number i + 1: i = 140 is KD-10240 with
  // RE-2025-141, which is where the literals further down come from.
  constexpr int CUSTOMERS = 150;
  const auto folder_of = [](int i) {
    return fs::path("Kunden") / fmt::format("KD-{}_Kunde", 10100 + i) / "2025" / "03";
  };
  const auto invoice_of = [&](int i) {
    return (folder_of(i) / fmt::format("RE-2025-{:03}_Halter.json", i + 1)).generic_string();
  };
  std::vector<std::string> expected;
  for (int i = 0; i < CUSTOMERS; ++i) {
    file(invoice_of(i), page_content("rechnung", fmt::format("RE-2025-{:03}", i + 1), "2025-03-04",
                                     10 + i, true, fmt::format("KD-{}", 10100 + i)));
    expected.push_back(invoice_of(i));
  }
  // The times must be set before the first listing, since that is the one whose readings the next
  // should be able to reuse.
  settle_folders(600);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listed_paths(), expected);
  json listed = call("list_documents", json::array({json::object()}));
  // listed_paths has just read the 150 files. A zero here means that the readings of all walkers
  // were kept, not those of one thread alone.
  EXPECT_EQ(listed["read"], 0);
  EXPECT_EQ(listed["documents"].size(), static_cast<std::size_t>(CUSTOMERS));

  // A file added deep in one customer's tree, one removed in another, a third customer's
  // folder renamed: all in different parts of the walk.
  const std::string added =
      (folder_of(17).parent_path() / "04" / "ANG-2025-900_Neu.json").generic_string();
  file(added, page_content("angebot", "ANG-2025-900", "2025-04-01", 5, false, "KD-10117"));
  fs::remove(invoice_of(88));
  // Going up twice from 2025/03 leads to the customer folder. invoice_of(140) still returns the
  // old path afterwards, which is how it is taken out of the expected list.
  fs::rename(folder_of(140).parent_path().parent_path(), "Kunden/KD-10240_Umbenannt");
  settle_folders(590);
  expected.push_back(added);
  std::erase(expected, invoice_of(88));
  std::erase(expected, invoice_of(140));
  const std::string moved = "Kunden/KD-10240_Umbenannt/2025/03/RE-2025-141_Halter.json";
  expected.push_back(moved);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listed_paths(), expected);
  listed = call("list_documents", json::array({json::object()}));
  EXPECT_EQ(listed["read"], 0);
  // 150 again: one added, one removed, and one that left under its old path and came back under
  // the new.
  EXPECT_EQ(listed["documents"].size(), expected.size());
}

// The program saves a document by writing a new file and renaming it over the old one, which
// changes the folder's time. The listing keeps what it read between calls; a file replaced so
// is read anew even when it has its predecessor's time.
TEST_F(DocumentBook, ReadsAnewAFileTheProgramReplaced) {
  const fs::path invoice = FOLDER / "RE-2025-001_Halter.json";
  file(invoice, page_content("rechnung", "RE-2025-001", "2025-03-04", 100, true));
  settle_folders(60);
  EXPECT_EQ(call("list_documents", json::array({json::object()}))["read"], 1);
  EXPECT_EQ(call("list_documents", json::array({json::object()}))["read"], 0);

  // Kept so that the replacement can be given the same time as the file it replaces.
  const auto written = fs::last_write_time(invoice);
  // The new figures have as many digits as the old, 300 and 357 against 100 and 119, so the size
  // is the same too. With the time put back below, neither size nor time tells the two files
  // apart.
  write_file_atomically(invoice, page_content("rechnung", "RE-2025-001", "2025-03-04", 300, true));
  fs::last_write_time(invoice, written);
  // The folder gets a time other than the 60 minutes of before, as a save would give it, but one
  // old enough for the second listing to rely on.
  settle_folders(50);
  // The values are the expected "read" counts in turn: the first listing opens the new file, the
  // next takes it from memory. Both must show 357, which is 300 plus 57 tax.
  for (const int read : {1, 0}) {
    SCOPED_TRACE(read ? "first listing after the save" : "the next one");
    const json listed = call("list_documents", json::array({json::object()}));
    EXPECT_EQ(listed["read"], read);
    ASSERT_EQ(listed["documents"].size(), 1u);
    EXPECT_EQ(listed["documents"][0]["total"], 357.0);
  }
}

// A folder changed within the same tick of the file system's clock keeps its time. One that
// had changed just before it was read is therefore read again, whatever its time says.
TEST_F(DocumentBook, ReadsAgainAFolderThatChangedJustBeforeItWasRead) {
  file(FOLDER / "RE-2025-001_Halter.json",
       page_content("rechnung", "RE-2025-001", "2025-03-04", 100, true));
  settle_folders(60);
  const auto just_now = fs::file_time_type::clock::now();
  // The folder now looks changed at the moment it is listed, so this reading must not be relied on
  // later.
  fs::last_write_time(FOLDER, just_now);
  EXPECT_EQ(call("list_documents", json::array({json::object()}))["documents"].size(), 1u);

  file(FOLDER / "RE-2025-002_Halter.json",
       page_content("rechnung", "RE-2025-002", "2025-03-05", 100, true));
  // Puts back the very time seen by the first listing, as if both changes fell into one tick.
  // Going by the time alone, the list would still show one document.
  fs::last_write_time(FOLDER, just_now);
  EXPECT_EQ(call("list_documents", json::array({json::object()}))["documents"].size(), 2u);
}

TEST_F(DocumentBook, ListsUnreadableFilesWithTheirPathAndPdfsWithoutProjectFile) {
  struct Case {
    const char *name;
    std::string bytes;
  };
  // Four ways to fail: JSON cut short, JSON that is not an object, an empty file, and a text where
  // an amount belongs. None of them may stop the listing or drop the row.
  const Case cases[] = {{"RE-2025-002_Kaputt.json", "{\"items\": ["},
                        {"RE-2025-003_Liste.json", "[1, 2]"},
                        {"RE-2025-004_Leer.json", ""},
                        {"RE-2025-005_Text.json", "{\"total\": \"zwölf\"}"}};
  for (const Case &c : cases)
    file(FOLDER / c.name, c.bytes);
  file(FOLDER / "LS-2025-009_Nur PDF.pdf", "%PDF-1.4");
  // A name starting with ".~" is left out of the list, which is why four broken files and one PDF
  // make five rows and not six.
  file(FOLDER / ".~RE-2025-010_Halb.json", "{");

  const json listed = call("list_documents", json::array({json::object()}));
  ASSERT_EQ(listed["documents"].size(), 5u);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The number is the first 11 characters, as in "RE-2025-002". It can be found because it is
    // taken from the file name when the content is of no use.
    const std::string number = std::string(c.name).substr(0, 11);
    const json *row = find_row(listed, number);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ((*row)["readable"], false);
    EXPECT_NE((*row)["error"], "");
    EXPECT_EQ((*row)["path"], (FOLDER / c.name).generic_string());
    // Null and not 0: an amount that could not be read must not look like an invoice over nothing.
    // The payment state stays empty as well, although the name marks it as an invoice.
    EXPECT_EQ((*row)["total"], nullptr);
    EXPECT_EQ((*row)["payment"], "");
  }
  const json *pdf_only = find_row(listed, "LS-2025-009");
  ASSERT_NE(pdf_only, nullptr);
  // A PDF on its own is not an error. Its type comes from the prefix LS.
  EXPECT_EQ((*pdf_only)["readable"], true);
  EXPECT_EQ((*pdf_only)["pdf"], (FOLDER / "LS-2025-009_Nur PDF.pdf").generic_string());
  EXPECT_EQ((*pdf_only)["type"], "lieferschein");
}

TEST_F(DocumentBook, TakesWhatTheFileDoesNotSayFromItsDocumentsRow) {
  // Neither the name nor the content gives a number, type or total, so these have to come from the
  // database row whose file_path names this file.
  file(FOLDER / "Sonderdruck.json", R"({"items": [], "subTotal": 40})");
  query_rows("kunden.db",
             "INSERT INTO documents (doc_type, doc_number, customer_id, project_name, "
             "total_amount, file_path) VALUES ('rechnung', 'RE-2025-020', 1, 'Sonder', 47.6, ?)",
             json::array({(FOLDER / "Sonderdruck.json").string()}));

  const json listed = call("list_documents", json::array({json::object()}));
  const json *row = find_row(listed, "RE-2025-020");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ((*row)["type"], "rechnung");
  EXPECT_EQ((*row)["project"], "Sonder");
  EXPECT_EQ((*row)["customer_number"], "KD-10001");
  EXPECT_EQ((*row)["total"], 47.6);
}

TEST_F(DocumentBook, FiltersAndSorts) {
  file(FOLDER / "RE-2025-001_A.json",
       page_content("rechnung", "RE-2025-001", "2025-03-04", 10, false));
  file(FOLDER / "RE-2025-002_B.json",
       page_content("rechnung", "RE-2025-002", "2025-03-09", 30, false));
  file(FOLDER / "ANG-2025-001_C.json",
       page_content("angebot", "ANG-2025-001", "2025-02-01", 20, false));
  file(fs::path("Kunden") / "KD-2_X" / "2024" / "12" / "RE-2024-001_D.json",
       page_content("rechnung", "RE-2024-001", "2024-12-01", 40, false, "KD-2"));
  // The number is given in lower case and still finds RE-2025-001, as the "bezahlt" filter below
  // shows.
  call("set_document_paid", json::array({"re-2025-001", "2025-03-20"}));

  struct Case {
    const char *filters;
    std::vector<std::string> numbers;
  };
  // Year and month may be numbers or texts, and "3" matches March without a leading zero. The
  // quote lies in folder 03 but is dated 2025-02-01, and month 3 leaves it out: the document's
  // date decides, not the folder. Text is found whatever its case, in the customer's name as well
  // as in the number. Without "sort" the newest comes first; with it the order is ascending unless
  // "descending" is set.
  const Case cases[] = {
      {R"({})", {"RE-2025-002", "RE-2025-001", "ANG-2025-001", "RE-2024-001"}},
      {R"({"year": "2024"})", {"RE-2024-001"}},
      {R"({"year": 2025, "month": "3"})", {"RE-2025-002", "RE-2025-001"}},
      {R"({"type": "angebot"})", {"ANG-2025-001"}},
      {R"({"customer_number": "KD-2"})", {"RE-2024-001"}},
      {R"({"payment": "bezahlt"})", {"RE-2025-001"}},
      {R"({"payment": "offen"})", {"RE-2025-002", "RE-2024-001"}},
      {R"({"text": "müller"})", {"RE-2025-002", "RE-2025-001", "ANG-2025-001"}},
      {R"({"text": "ang-"})", {"ANG-2025-001"}},
      {R"({"sort": "total"})", {"RE-2025-001", "ANG-2025-001", "RE-2025-002", "RE-2024-001"}},
      {R"({"sort": "total", "descending": true})",
       {"RE-2024-001", "RE-2025-002", "ANG-2025-001", "RE-2025-001"}},
      {R"({"sort": "number"})", {"ANG-2025-001", "RE-2024-001", "RE-2025-001", "RE-2025-002"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.filters);
    const json listed = call("list_documents", json::array({json::parse(c.filters)}));
    std::vector<std::string> numbers;
    for (const json &row : listed["documents"])
      numbers.push_back(row["number"].get<std::string>());
    EXPECT_EQ(numbers, c.numbers);
    EXPECT_EQ(listed["sums"]["count"], c.numbers.size());
  }
  EXPECT_EQ(call("list_documents", json::array({json::object()}))["years"],
            json::parse(R"(["2025", "2024"])"));
  // The sums follow the filter. Of the three documents of 2025, the invoice over 10 is paid and
  // the quote over 20 charges nothing, which leaves 30.
  EXPECT_EQ(
      call("list_documents", json::array({json::parse(R"({"year": "2025"})")}))["sums"]["open"],
      30.0);
}

TEST_F(DocumentBook, OverdueWhenThePaymentTermHasPassed) {
  file(FOLDER / "RE-2025-001_A.json",
       page_content("rechnung", "RE-2025-001", "2025-03-04", 10, false));
  EXPECT_EQ(call("list_documents", json::array({json::object()}))["documents"][0]["payment"],
            "offen");
  {
    query_rows("einstellungen.db",
               "INSERT OR REPLACE INTO preferences (key, value) VALUES ('paymentDays', '14')");
  }
  // No file has changed since the listing before, yet the state has: it is worked out from the
  // current preferences and today's date, not remembered with the file. 2025-03-04 plus 14 days is
  // 2025-03-18.
  const json row = call("list_documents", json::array({json::object()}))["documents"][0];
  EXPECT_EQ(row["payment"], "ueberfaellig");
  EXPECT_EQ(row["due"], "2025-03-18");
  // Paid after the due day, which still makes it "bezahlt" and no longer overdue.
  call("set_document_paid", json::array({"RE-2025-001", "2025-04-01"}));
  EXPECT_EQ(call("list_documents", json::array({json::object()}))["documents"][0]["payment"],
            "bezahlt");
}

TEST_F(DocumentBook, TheDueDateStaysAsPrintedWhenTheTermChangesLater) {
  query_rows("firma.db", "INSERT INTO suppliers (company) VALUES ('Druckwerk Nord')");
  const json customer = {
      {"id", 1}, {"customer_number", "KD-10001"}, {"lastname", "Müller"}, {"firstname", "Hans"}};
  // The term has to be set before the document is saved, because saving is what fixes its due day:
  // 2026-12-16 plus 14 days is 2026-12-30.
  ASSERT_EQ(call("save_preference_py", json::array({"paymentDays", 14})), true);
  const json project = {{"number", "RE-2026-001"}, {"name", "Halter"}, {"date", "2026-12-16"}};
  const json saved =
      call("save_document_py",
           {"rechnung", customer, project,
            json::parse(page_content("rechnung", "RE-2026-001", "2026-12-16", 10, false))});
  ASSERT_EQ(saved["success"], true) << saved.dump();
  // Filed before the printed figures were recorded: only the date and today's term tell.
  file(FOLDER / "RE-2025-009_Alt.json",
       page_content("rechnung", "RE-2025-009", "2025-03-04", 10, false));

  // Lists anew on each call, so it sees the current term. A missing row comes back as a text,
  // which fails the comparison readably instead of following a null pointer.
  const auto due_of = [](const std::string &number) {
    const json listed = call("list_documents", json::array({json::object()}));
    const json *row = find_row(listed, number);
    return row ? (*row)["due"] : json("kein Eintrag");
  };
  EXPECT_EQ(due_of("RE-2026-001"), "2026-12-30");
  EXPECT_EQ(due_of("RE-2025-009"), "2025-03-18");
  ASSERT_EQ(call("save_preference_py", json::array({"paymentDays", 30})), true);
  EXPECT_EQ(due_of("RE-2026-001"), "2026-12-30");
  // 30 days from 2025-03-04 with the 31 days of March give 2025-04-03. The invoice saved by the
  // program keeps its day, while this one moves with the preference.
  EXPECT_EQ(due_of("RE-2025-009"), "2025-04-03");

  // An overwrite prints the term of its day, and the list follows what it printed.
  const json listed = call("list_documents", json::array({json::object()}));
  const json overwritten =
      call("overwrite_document_py",
           {"rechnung", customer, project,
            json::parse(page_content("rechnung", "RE-2026-001", "2026-12-16", 12, false)),
            (*find_row(listed, "RE-2026-001"))["path"]});
  ASSERT_EQ(overwritten["success"], true) << overwritten.dump();
  // The overwrite was made under the term of 30 days: 2026-12-16 plus 30 runs over the end of the
  // year to 2027-01-15.
  EXPECT_EQ(due_of("RE-2026-001"), "2027-01-15");
}

TEST_F(DocumentBook, PaymentSurvivesAnOverwriteAndStaysOutOfTheProjectFile) {
  { query_rows("firma.db", "INSERT INTO suppliers (company) VALUES ('Druckwerk Nord')"); }
  const json customer = {
      {"id", 1}, {"customer_number", "KD-10001"}, {"lastname", "Müller"}, {"firstname", "Hans"}};
  const json project = {{"number", "RE-2025-031"}, {"name", "Halter"}, {"date", "2025-03-04"}};
  const json saved =
      call("save_document_py",
           {"rechnung", customer, project,
            json::parse(page_content("rechnung", "RE-2025-031", "2025-03-04", 100, false))});
  ASSERT_EQ(saved["success"], true) << saved.dump();
  EXPECT_EQ(call("set_document_paid", {"re-2025-031", "2025-03-10"})["success"], true);

  const json listed = call("list_documents", json::array({json::object()}));
  const std::string path = listed["documents"][0]["path"];
  const json overwritten =
      call("overwrite_document_py",
           {"rechnung", customer, project,
            json::parse(page_content("rechnung", "RE-2025-031", "2025-03-04", 150, false)), path});
  ASSERT_EQ(overwritten["success"], true) << overwritten.dump();

  const json row = call("list_documents", json::array({json::object()}))["documents"][0];
  EXPECT_EQ(row["total"], 150.0);
  // It was marked paid at a total of 100 and stays paid at 150: the overwrite replaces the figures
  // but not the payment recorded for the number.
  EXPECT_EQ(row["payment"], "bezahlt");
  EXPECT_EQ(row["paid_on"], "2025-03-10");
  // The payment day differs from the document's own date, 2025-03-04, so finding it in the file
  // could only mean that the payment was written there.
  EXPECT_EQ(read_file(path).find("2025-03-10"), std::string::npos);

  // Null in place of a date takes the payment back, and the invoice is open again.
  EXPECT_EQ(call("set_document_paid", {"RE-2025-031", nullptr})["paid_on"], nullptr);
  EXPECT_EQ(call("list_documents", json::array({json::object()}))["documents"][0]["payment"],
            "offen");
}

TEST_F(DocumentBook, RefusesBadPaymentInput) {
  struct Case {
    // Both are json so that null and a bare number can be passed as well as texts.
    json number, date;
  };
  // A date needs the form YYYY-MM-DD and must be a real day: 2025-02-30 has the form but does not
  // exist, and 2025-1-01 lacks a digit.
  const Case cases[] = {{"", "2025-01-01"},     {nullptr, "2025-01-01"}, {"RE-1", "2025-02-30"},
                        {"RE-1", "01.02.2025"}, {"RE-1", 20250101},      {"RE-1", "2025-1-01"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.number.dump() + " " + c.date.dump());
    const json result = call("set_document_paid", {c.number, c.date});
    // Bad input comes back as an answer with success false and an error text, not as an exception.
    EXPECT_EQ(result["success"], false);
    EXPECT_TRUE(result["error"].is_string());
  }
}

TEST_F(DocumentBook, YearTotalsForTheSmallBusinessLimits) {
  const fs::path f2024 = fs::path("Kunden") / "KD-10001_Müller_Hans" / "2024" / "06";
  file(f2024 / "RE-2024-001_A.json",
       page_content("rechnung", "RE-2024-001", "2024-06-01", 20000, false));
  file(f2024 / "RE-2024-002_B.json",
       page_content("rechnung", "RE-2024-002", "2024-12-31", 6000, false));
  file(FOLDER / "RE-2025-001_C.json",
       page_content("rechnung", "RE-2025-001", "2025-01-01", 90000, false));
  // Only invoices count: quotes and delivery notes are no turnover.
  file(FOLDER / "ANG-2025-001_D.json",
       page_content("angebot", "ANG-2025-001", "2025-01-02", 50000, false));
  // An invoice dated in the new year counts there, whatever folder it sits in.
  file(f2024 / "RE-2025-002_E.json",
       page_content("rechnung", "RE-2025-002", "2025-01-03", 1000, true));

  struct Case {
    // The year may be a number or a text; `exclude` is the path of a document to leave out, or
    // null.
    json year, exclude;
    double total, previous;
  };
  // For 2025, 90000 + 1000 = 91000: the taxed invoice counts with its net amount, not with 1190.
  // Leaving out the first file leaves 1000 and does not touch the year before, 20000 + 6000 =
  // 26000. The invoices of 2024-12-31 and 2025-01-01 fall on either side of the turn of the year,
  // and a year without invoices gives 0.
  const Case cases[] = {
      {2025, nullptr, 91000, 26000},
      {"2025", (FOLDER / "RE-2025-001_C.json").string(), 1000, 26000},
      {2024, nullptr, 26000, 0},
      {2026, nullptr, 0, 91000},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.year.dump() + " " + c.exclude.dump());
    const json totals = call("small_business_totals", json::array({c.year, c.exclude}));
    EXPECT_EQ(totals["total"], c.total);
    EXPECT_EQ(totals["previous_total"], c.previous);
    EXPECT_EQ(totals["limit_current"], 100000.0);
    EXPECT_EQ(totals["limit_previous"], 25000.0);
    EXPECT_EQ(totals["enabled"], false);
  }
  {
    // This key already has a row after set-up, so it is updated; an UPDATE without a matching row
    // would change nothing and raise no error.
    query_rows("einstellungen.db",
               "UPDATE preferences SET value = 'true' WHERE key = 'isSmallBusiness'");
    query_rows(
        "einstellungen.db",
        "INSERT INTO preferences (key, value) VALUES ('smallBusinessLimitCurrent', '110000'),"
        " ('smallBusinessLimitPrevious', 'viel')");
  }
  const json totals = call("small_business_totals", json::array({2025, nullptr}));
  EXPECT_EQ(totals["enabled"], true);
  EXPECT_EQ(totals["limit_current"], 110000.0);
  EXPECT_EQ(totals["limit_previous"], 25000.0); // unreadable: the default
}

TEST_F(DocumentBook, AcceptsOnlyFilesInsideKunden) {
  file(FOLDER / "RE-2025-001_A.json",
       page_content("rechnung", "RE-2025-001", "2025-03-04", 10, false));
  file("draussen.json", "{}");
  // The target is absolute because a relative one would be resolved from the link's own folder and
  // not from the working directory.
  fs::create_symlink(fs::absolute("draussen.json"), FOLDER / "link.json");

  // file_inside_kunden returns the canonical path, so the expected value is made the same way.
  // canonical needs the file to exist.
  const fs::path real = fs::canonical(FOLDER / "RE-2025-001_A.json");
  EXPECT_EQ(file_inside_kunden((FOLDER / "RE-2025-001_A.json").string()), real);
  EXPECT_EQ(file_inside_kunden(fs::absolute(FOLDER / "RE-2025-001_A.json").string()), real);
  // The path with ".." leads to a file that is accepted above when named directly, and is refused
  // all the same. The link lies inside Kunden but its target does not. A missing file, the Kunden
  // folder itself, an empty text and values that are not texts are refused with the same exception
  // type.
  const json refused[] = {"draussen.json",
                          (FOLDER / ".." / "03" / "RE-2025-001_A.json").string(),
                          (FOLDER / "link.json").string(),
                          (FOLDER / "fehlt.json").string(),
                          "Kunden",
                          "",
                          nullptr,
                          5};
  for (const json &path : refused) {
    SCOPED_TRACE(path.dump());
    EXPECT_THROW(file_inside_kunden(path), std::invalid_argument);
  }
  const json opened = call("open_filed_document", {(FOLDER / "RE-2025-001_A.json").string()});
  EXPECT_EQ(opened["success"], true);
  EXPECT_EQ(opened["filename"], "RE-2025-001_A.json");
  // The answer names the file by its relative path with forward slashes, as the list does, and not
  // by the canonical path used for the check.
  EXPECT_EQ(opened["filepath"], (FOLDER / "RE-2025-001_A.json").generic_string());
  EXPECT_EQ(opened["data"]["calculator"]["project"]["number"], "RE-2025-001");
}

} // namespace

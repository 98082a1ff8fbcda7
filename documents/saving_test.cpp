/*
 * Runs saving, overwriting and number lookup end to end through the named calls the pages use,
 * then checks what is left behind: the reply, the files under Kunden, the documents table, the
 * journal and the text of the PDF. The fixture gives each test its own working directory with new
 * databases and two company rows, so relative paths such as "Kunden" and "kunden.db" refer to that
 * test alone. Within a test the cases of a table share that directory and run in order, so a case
 * can depend on what earlier ones filed.
 */
#include "documents/saving.h"

#include <ctime>
#include <fmt/core.h>
#include <fstream>
#include <gtest/gtest.h>
#include <map>

#include "core/checksum.h"
#include "core/record.h"
#include "documents/project_file.h"
#include "tests/support/call.h"
#include "tests/support/database.h"
#include "tests/support/files.h"
#include "tests/support/pdf_text.h"
#include "tests/support/workdir.h"

namespace fs = std::filesystem;

namespace {

// Rebuilds the folder a save made now should use, relative to the working directory. tm_year
// counts from 1900 and tm_mon from 0, so 125 and 2 give Kunden/<customer>/2025/03. Local time is
// used because around midnight at a month's end UTC may name another month.
fs::path month_folder(const std::string &customer_folder) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return fs::path("Kunden") / customer_folder / fmt::format("{:04d}", local.tm_year + 1900) /
         fmt::format("{:02d}", local.tm_mon + 1);
}

// Rows come in id order, so the tests can take [0] as the first document and back() as the one
// just saved.
json document_rows() {
  return query_rows("kunden.db", "SELECT doc_type, doc_number, customer_id, project_name, "
                                 "total_amount, file_path FROM documents ORDER BY id");
}

// The id ends up in the customer_id column, while the customer number and the two names make up
// the folder name below.
const json mueller = {{"id", 1},
                      {"customer_number", "KD-10001"},
                      {"lastname", "Müller"},
                      {"firstname", "Hans"},
                      {"street", "Hauptstraße"},
                      {"house_number", "5"},
                      {"zip", "12345"},
                      {"city", "Berlin"}};
// Worked out once, before the first test runs, so the expected folder is that of the month in
// which the program started.
const fs::path mueller_folder = month_folder("KD-10001_Müller_Hans");

// Builds one item of quantity 1 whose price, total, subtotal and grand total are the same amount
// without tax, so the figures agree with each other. Doubled braces are literal ones for fmt, and
// {0} puts the one argument in each place.
json content_with_total(double total) {
  return json::parse(fmt::format(R"({{"items": [{{"name": "Gehäuse", "qty": 1, "price": {0},
    "total": {0}}}], "subTotal": {0}, "tax": false, "total": {0}}})",
                                 total));
}

class Saving : public ::testing::Test {
protected:
  // The member dir_ is constructed before this body runs, so the databases are created inside the
  // test's own directory.
  Saving() {
    set_up_databases();
    query_rows("firma.db",
               "INSERT INTO suppliers (company, street) VALUES ('Druckwerk Nord', 'Am Hafen')");
    // A second company, so that a test can tell whether the first row was chosen or just whichever
    // row came back.
    query_rows("firma.db", "INSERT INTO suppliers (company) VALUES ('Zweite Firma')");
  }
  // Held as a member so that the directory lasts as long as the test that uses it.
  ScopedWorkdir dir_;
};

} // namespace

TEST_F(Saving, NewDocumentIsFiledLoggedAndRendered) {
  const json project = {
      {"number", "RE-2025-004"}, {"name", "Gehäuse v2.1"}, {"date", "2025-03-07"}};
  const json content = content_with_total(25);
  const json result =
      call("save_document_py", json::array({"rechnung", mueller, project, content}));

  EXPECT_EQ(
      result.dump(),
      json({{"success", true}, {"path", mueller_folder.string()}, {"pdf_saved", true}}).dump());
  // The safe name loses the dot of "v2.1" and keeps the umlaut and the space; the documents row
  // checked below still has the name as it was sent.
  const fs::path base = mueller_folder / "RE-2025-004_Gehäuse v21";
  EXPECT_EQ(read_file(base.string() + ".json"), project_file_text(content));
  // The list is exact, so a temporary file left after the renames would fail here, as would an
  // .xml for an invoice that asked for none.
  EXPECT_EQ(names_in(mueller_folder), (std::vector<std::string>{"RE-2025-004_Gehäuse v21.json",
                                                                "RE-2025-004_Gehäuse v21.pdf"}));
  EXPECT_EQ(document_rows(), json::array({{{"doc_type", "rechnung"},
                                           {"doc_number", "RE-2025-004"},
                                           {"customer_id", 1},
                                           {"project_name", "Gehäuse v2.1"},
                                           {"total_amount", 25.0},
                                           {"file_path", base.string() + ".json"}}}));

  // The first company row heads the document, not the second.
  const PdfText text = read_pdf_text(base.string() + ".pdf");
  EXPECT_TRUE(text.find("RECHNUNG", 1));
  EXPECT_TRUE(text.find("RE-2025-004", 1));
  EXPECT_TRUE(text.find("Druckwerk Nord", 1));
  EXPECT_FALSE(text.find("Zweite Firma"));
}

// Covers how file_document joins number and name: an absent name, an empty one and a null one take
// different paths through project_name_text and get_safe_name.
TEST_F(Saving, FileNameBaseFromNumberAndSafeProjectName) {
  struct Case {
    json project;
    std::string base;
    // What the row stores is the name as sent, not the one made safe for the file: null for an
    // absent or null name, and "a/b: c" where the file says "ab c".
    json project_name_column;
  };
  const Case cases[] = {
      {{{"number", "RE-2025-001"}}, "RE-2025-001_Projekt", nullptr},
      {{{"number", "RE-2025-002"}, {"name", ""}}, "RE-2025-002_Unbenannt", ""},
      {{{"number", "RE-2025-003"}, {"name", nullptr}}, "RE-2025-003_Unbenannt", nullptr},
      {{{"number", "RE 2025.4 & Co"}, {"name", "a/b: c"}}, "RE 2025.4 & Co_ab c", "a/b: c"},
      // Without a number the number part is empty: never taken for a numbered document.
      {{{"name", "Ohne"}}, "_Ohne", "Ohne"},
      {{{"number", nullptr}, {"name", "Null"}}, "_Null", "Null"},
  };
  // The cases file into one folder, so each needs a number of its own. The two without a number
  // are not compared by number and differ in their names, "_Ohne" and "_Null".
  for (const auto &c : cases) {
    SCOPED_TRACE(c.project.dump());
    const json result = call("save_document_py",
                             json::array({"angebot", mueller, c.project, content_with_total(1)}));
    EXPECT_EQ(result["success"], true) << result.dump();
    EXPECT_TRUE(fs::is_regular_file(mueller_folder / (c.base + ".json")));
    EXPECT_TRUE(fs::is_regular_file(mueller_folder / (c.base + ".pdf")));
    EXPECT_EQ(document_rows().back()["project_name"], c.project_name_column);
  }
}

// Every file under Kunden with its bytes, and every folder: what a refused save must not change.
std::map<std::string, std::string> filed_tree() {
  std::map<std::string, std::string> tree;
  // Iterating over a folder that does not exist would throw, so a missing Kunden counts as an
  // empty tree.
  if (!fs::exists("Kunden"))
    return tree;
  // Folders get a marker in place of bytes, so that a new empty folder shows up as a difference
  // too.
  for (const auto &entry : fs::recursive_directory_iterator("Kunden"))
    tree[entry.path().string()] = entry.is_directory() ? "<Ordner>" : read_file(entry.path());
  return tree;
}

// Checks both halves of refuse_replacement: the file name in the target folder, and the number
// anywhere under Kunden. A refusal must leave rows and files as they were.
TEST_F(Saving, FiledDocumentsAreNeverReplacedNorTheirNumbersReused) {
  const json schmidt = {{"id", 2}, {"customer_number", "KD-10002"}, {"lastname", "Schmidt"}};
  const fs::path schmidt_folder = month_folder("KD-10002_Schmidt");
  const auto save = [](const json &customer, const json &project) {
    return call("save_document_py",
                json::array({"rechnung", customer, project, content_with_total(10)}));
  };
  ASSERT_EQ(save(mueller, {{"number", "RE-2025-004"}, {"name", "Halter"}})["success"], true);
  // Files filed by hand count like saved ones: a PDF without its project file, a foreign case.
  fs::create_directories("Kunden/Altbestand/2024/11");
  // The number is in small letters and the extension in capitals, and there is no project file,
  // yet this PDF has to block RE-2025-009.
  write_file("Kunden/Altbestand/2024/11/re-2025-009_alt.PDF", "alt");
  write_file("Kunden/Altbestand/2024/11/RE-2025-010_notiz.txt", "keine Rechnung");
  const fs::path filed = mueller_folder / "RE-2025-004_Halter.json";
  const fs::path filed_pdf = mueller_folder / "RE-2025-004_Halter.pdf";

  struct Case {
    const char *what;
    json customer;
    json project;
    // The file the refusal must name. Where both the project file and the PDF are there, the .json
    // is expected, since it is looked at first.
    fs::path existing; // empty: the save goes through
  };
  // The order counts. The save with an empty number files _Ohne.json for Müller, and the last case
  // then collides with that file. The absent number in between goes to Schmidt's folder, where the
  // same file name is still free.
  const Case cases[] = {
      {"same file name", mueller, {{"number", "RE-2025-004"}, {"name", "Halter"}}, filed},
      {"same number, other project name",
       mueller,
       {{"number", "RE-2025-004"}, {"name", "Deckel"}},
       filed},
      {"same number, other customer folder",
       schmidt,
       {{"number", "RE-2025-004"}, {"name", "Halter"}},
       filed},
      {"other case of letters", schmidt, {{"number", "re-2025-004"}, {"name", "Neu"}}, filed},
      {"a filed PDF alone",
       mueller,
       {{"number", "RE-2025-009"}, {"name", "X"}},
       "Kunden/Altbestand/2024/11/re-2025-009_alt.PDF"},
      {"a number that only begins like a filed one",
       mueller,
       {{"number", "RE-2025-00"}, {"name", "Halter"}},
       {}},
      {"a filed number that begins like this one",
       mueller,
       {{"number", "RE-2025-0040"}, {"name", "Halter"}},
       {}},
      {"other files do not file a number",
       mueller,
       {{"number", "RE-2025-010"}, {"name", "Notiz"}},
       {}},
      {"an empty number is not compared", mueller, {{"number", ""}, {"name", "Ohne"}}, {}},
      {"an absent number is not compared", schmidt, {{"name", "Ohne"}}, {}},
      {"but an empty number's file name is",
       mueller,
       {{"number", ""}, {"name", "Ohne"}},
       mueller_folder / "_Ohne.json"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // Taken anew for each case, because the cases that go through add files of their own.
    const auto tree_before = filed_tree();
    const std::size_t rows_before = document_rows().size();
    const json result = save(c.customer, c.project);
    if (c.existing.empty()) {
      EXPECT_EQ(result["success"], true) << result.dump();
      EXPECT_EQ(document_rows().size(), rows_before + 1);
      continue;
    }
    EXPECT_EQ(result["success"], false);
    EXPECT_EQ(result["existing_file"], c.existing.string()) << result.dump();
    EXPECT_NE(result["error"].get<std::string>().find(c.existing.filename().string()),
              std::string::npos)
        << result.dump();
    EXPECT_EQ(document_rows().size(), rows_before) << "nothing committed";
    auto tree_after = filed_tree();
    // The customer's month folder is made before the refusal, as before any other failure.
    tree_after.erase(schmidt_folder.string());
    // A first save for Schmidt makes the customer, year and month folders together, so all three
    // levels are left out of the comparison. Files inside them have their own keys and would still
    // be noticed.
    tree_after.erase(schmidt_folder.parent_path().string());
    tree_after.erase(schmidt_folder.parent_path().parent_path().string());
    auto expected = tree_before;
    // The same folders are taken out of the earlier tree, because once one Schmidt case has run
    // they exist beforehand as well. Erasing a key that is not there does nothing.
    expected.erase(schmidt_folder.string());
    expected.erase(schmidt_folder.parent_path().string());
    expected.erase(schmidt_folder.parent_path().parent_path().string());
    EXPECT_EQ(tree_after, expected) << "no file written or changed";
  }

  // Changing a filed document stays possible: the overwrite after the question.
  const json content = content_with_total(20);
  // The path is absolute here although the save filed a relative one; the overwrite must recognise
  // it as the same document under Kunden.
  const json overwritten =
      call("overwrite_document_py", json::array({"rechnung",
                                                 mueller,
                                                 {{"number", "RE-2025-004"}, {"name", "Halter"}},
                                                 content,
                                                 (dir_.path() / filed).string()}));
  EXPECT_EQ(overwritten["success"], true) << overwritten.dump();
  EXPECT_EQ(read_file(filed), project_file_text(content));
  EXPECT_TRUE(read_pdf_text(filed_pdf).find("20.00 EUR"));
}

// The lookup ignores the case of letters but compares whole numbers: "ANG-2025" does not find
// ANG-2025-001. An empty or null number is answered with no files and is no error.
TEST_F(Saving, FindsWhereANumberIsFiled) {
  call("save_document_py", json::array({"angebot",
                                        mueller,
                                        {{"number", "ANG-2025-001"}, {"name", "Halter"}},
                                        content_with_total(10)}));
  struct Case {
    json number;
    json files;
  };
  const std::string json_file = (mueller_folder / "ANG-2025-001_Halter.json").string();
  const std::string pdf_file = (mueller_folder / "ANG-2025-001_Halter.pdf").string();
  const Case cases[] = {
      {"ANG-2025-001", {json_file, pdf_file}},
      {"ang-2025-001", {json_file, pdf_file}},
      {"ANG-2025-002", json::array()},
      {"ANG-2025", json::array()},
      {"", json::array()},
      {nullptr, json::array()},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.number.dump());
    const json result = call("find_filed_number", json::array({c.number}));
    EXPECT_EQ(result.dump(),
              json({{"success", true}, {"filed", !c.files.empty()}, {"files", c.files}}).dump());
  }
  // A number that could not be part of a file name is refused, which differs from the answer "not
  // filed".
  EXPECT_EQ(call("find_filed_number", json::array({"../x"}))["success"], false);
}

TEST_F(Saving, DocumentSettingsComeFromThePreferences) {
  call("save_preference_py", json::array({"paymentDays", 14}));
  call("save_preference_py", json::array({"pdfAmountFormat", "german"}));
  // With 14 days to pay, 2025-03-07 gives 2025-03-21 as the due date, and 1234.5 in the German
  // format is printed as 1.234,50 €.
  const json project = {{"number", "RE-2025-004"}, {"name", "Ziel"}, {"date", "2025-03-07"}};
  const json result = call("save_document_py",
                           json::array({"rechnung", mueller, project, content_with_total(1234.5)}));
  ASSERT_EQ(result["success"], true) << result.dump();
  const PdfText text = read_pdf_text(mueller_folder / "RE-2025-004_Ziel.pdf");
  EXPECT_TRUE(text.find("Zahlbar innerhalb von 14 Tagen ohne Abzug bis 21.03.2025."));
  EXPECT_TRUE(text.find("Gesamtbetrag: 1.234,50 €"));
  // The chosen format must hold for the whole page, so the other currency text may not remain
  // anywhere.
  EXPECT_FALSE(text.find("EUR"));
}

// The service date is parsed, and the preferences are checked in prepare, after the month folder
// is made but before anything is rendered or written. That is why the folder exists and is empty.
TEST_F(Saving, UnusableSettingsOrServiceDateStopTheSaveWithNothingFiled) {
  struct Case {
    const char *key;
    json value;
    json service_date;
    const char *says;
  };
  const Case cases[] = {
      {"paymentDays", "vierzehn", nullptr, "Zahlungsziel"},
      {"paymentDays", "-3", nullptr, "Zahlungsziel"},
      {"quoteValidDays", "99999", nullptr, "Angebote"},
      {"pdfAmountFormat", "euro", nullptr, "Betragsformat"},
      {nullptr, nullptr, "2025-03-15/2025-03-01", "Leistungszeitraum"},
      {nullptr, nullptr, "05.03.25", "Leistungsdatum"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.says);
    if (c.key) {
      // Storing the unusable value succeeds; it is the later save that refuses it.
      ASSERT_EQ(call("save_preference_py", json::array({c.key, c.value})), true);
    }
    json project = {{"number", "RE-2025-005"}, {"name", "Stopp"}, {"date", "2025-03-07"}};
    if (!c.service_date.is_null())
      project["service_date"] = c.service_date;
    const json result = call("save_document_py",
                             json::array({"rechnung", mueller, project, content_with_total(1)}));
    EXPECT_EQ(result["success"], false);
    EXPECT_NE(result["error"].get<std::string>().find(c.says), std::string::npos) << result.dump();
    EXPECT_TRUE(fs::is_empty(mueller_folder));
    EXPECT_EQ(document_rows(), json::array());
    // The setting is reset, since a bad value left in place would also stop the cases that follow.
    if (c.key)
      call("save_preference_py", json::array({c.key, ""}));
  }
}

TEST_F(Saving, RefusedBeforeTheRowLeavesOnlyTheMonthFolder) {
  struct Case {
    json doc_type;
    json customer;
    json project;
  };
  // Starts from a project that could be saved and replaces one member, so that the refusal comes
  // from that member.
  auto with = [](const char *key, json value) {
    json project = {{"number", "RE-2025-001"}, {"name", "X"}};
    project[key] = std::move(value);
    return project;
  };
  // file_document passes the id on to the documents row without looking at its type, so a list has
  // to be refused further down, again with no file left.
  json customer_with_list_id = mueller;
  customer_with_list_id["id"] = json::array({1});
  // From Kunden/<customer>/<year>/<month>, the four steps up in the first number would lead to the
  // working directory itself. The others try separators, dot names, control characters and values
  // that are not text.
  const Case cases[] = {
      {"rechnung", mueller, with("number", "../../../../RE-2025-001")},
      {"rechnung", mueller, with("number", "RE/2025")},
      {"rechnung", mueller, with("number", "RE\\2025")},
      {"rechnung", mueller, with("number", "..")},
      {"rechnung", mueller, with("number", ".")},
      {"rechnung", mueller, with("number", "RE-2025\n-001")},
      {"rechnung", mueller, with("number", "RE-\x7f")},
      {"rechnung", mueller, with("number", json::array())},
      {"rechnung", mueller, with("name", 5)},
      {"rechnung", mueller, with("name", true)},
      {"rechnung", mueller, "kein Objekt"},
      {5, mueller, with("name", "X")},
      {"rechnung", customer_with_list_id, with("name", "X")},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(json::array({c.doc_type, c.customer["id"], c.project}).dump());
    const json result =
        call("save_document_py",
             json::array({c.doc_type, c.customer, c.project, content_with_total(1)}));
    EXPECT_EQ(result["success"], false);
    EXPECT_TRUE(result["error"].is_string()) << result.dump();
    // A document type that is not text is refused in save_document before any folder is made; for
    // that case the folder is there from the cases before it.
    EXPECT_TRUE(fs::is_directory(mueller_folder));
    EXPECT_TRUE(fs::is_empty(mueller_folder));
    EXPECT_EQ(names_in(mueller_folder.parent_path()),
              std::vector<std::string>{mueller_folder.filename().string()});
    // Shows that nothing escaped upwards and that no archive folder was made.
    EXPECT_EQ(names_in(dir_.path()),
              (std::vector<std::string>{"Kunden", "einstellungen.db", "firma.db", "kunden.db"}));
    EXPECT_EQ(document_rows(), json::array());
  }
}

// read_document's complaint is kept in Prepared and thrown again inside render_files, which stores
// it as the failure. write_rendered then files the project file alone, commits the row and only
// afterwards rethrows, so the call reports an error although something was filed.
TEST_F(Saving, FailedRenderingKeepsTheRowAndTheProjectFile) {
  // An amount that is no number, and an entry of the items that is no item object, fail at
  // the same step: the row and the project file stay, no PDF is written.
  struct Case {
    // Also used as the project name, so it becomes part of the expected file name.
    const char *name;
    json entry;
  };
  const Case cases[] = {
      {"Komma", {{"name", "Gehäuse"}, {"qty", 1}, {"price", "12,50"}, {"total", 1}}},
      {"Text", "abc"},
      {"Null", nullptr},
      {"Zahl", 5},
  };
  std::size_t rows = 0;
  std::vector<std::string> files;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case &c = cases[i];
    SCOPED_TRACE(c.name);
    json content = content_with_total(1);
    content["items"].push_back(c.entry);
    // Gives RE-2025-007 to RE-2025-010, a new number for each case, because a failed rendering
    // still uses its number up.
    const std::string number = fmt::format("RE-2025-{:03}", 7 + i);
    const json project = {{"number", number}, {"name", c.name}};
    const json result =
        call("save_document_py", json::array({"rechnung", mueller, project, content}));
    EXPECT_EQ(result["success"], false);
    EXPECT_TRUE(result["error"].is_string()) << result.dump();
    // One more row each time, although the call reported failure.
    EXPECT_EQ(document_rows().size(), ++rows);
    files.push_back(number + "_" + c.name + ".json");
    EXPECT_EQ(names_in(mueller_folder), files);
  }
}

// Amounts in the journal are whole cents, unlike total_amount in the documents table.
json journal_rows() {
  return query_rows("kunden.db", "SELECT action, doc_type, number, customer_number, json_path, "
                                 "pdf_path, json_sha256, pdf_sha256, net, tax, total, "
                                 "replaced_json_sha256, replaced_pdf_sha256, archived_json, "
                                 "archived_pdf FROM journal ORDER BY id");
}

TEST_F(Saving, EverySaveAndOverwriteIsJournalledWithTheChecksumsOfItsFiles) {
  const json project = {{"number", "RE-2025-004"}, {"name", "Halter"}, {"date", "2025-03-07"}};
  ASSERT_EQ(call("save_document_py",
                 json::array({"rechnung", mueller, project, content_with_total(2.97)}))["success"],
            true);
  const fs::path json_path = mueller_folder / "RE-2025-004_Halter.json";
  const fs::path pdf_path = mueller_folder / "RE-2025-004_Halter.pdf";
  // Read before the overwrite, which replaces both files; these bytes are what the archive must
  // hold afterwards.
  const std::string first_json = read_file(json_path), first_pdf = read_file(pdf_path);

  const json result = call(
      "overwrite_document_py",
      json::array({"rechnung", mueller, project, content_with_total(119), json_path.string()}));
  ASSERT_EQ(result["success"], true) << result.dump();

  const json rows = journal_rows();
  ASSERT_EQ(rows.size(), 2u);
  const json &saved = rows[0], &overwritten = rows[1];
  EXPECT_EQ(saved["action"], "save");
  EXPECT_EQ(saved["number"], "RE-2025-004");
  EXPECT_EQ(saved["customer_number"], "KD-10001");
  EXPECT_EQ(saved["json_path"], json_path.generic_string());
  EXPECT_EQ(saved["json_sha256"], sha256_hex(first_json));
  EXPECT_EQ(saved["pdf_sha256"], sha256_hex(first_pdf));
  // 2.97 is journalled as 297 cents.
  EXPECT_EQ(saved["total"], 297);
  EXPECT_EQ(overwritten["action"], "overwrite");
  EXPECT_EQ(overwritten["number"], "RE-2025-004");
  EXPECT_EQ(overwritten["json_sha256"], sha256_hex(read_file(json_path)));
  EXPECT_EQ(overwritten["pdf_sha256"], sha256_hex(read_file(pdf_path)));
  // The replaced checksums are computed from the files on disk at the time of the overwrite.
  // Matching those of the save links the two rows and shows that nothing changed in between.
  EXPECT_EQ(overwritten["replaced_json_sha256"], saved["json_sha256"]);
  EXPECT_EQ(overwritten["replaced_pdf_sha256"], saved["pdf_sha256"]);
  EXPECT_EQ(overwritten["total"], 11900);

  // The old version is kept outside Kunden under its own names, byte for byte.
  const fs::path archived_json = overwritten["archived_json"].get<std::string>();
  const fs::path archived_pdf = overwritten["archived_pdf"].get<std::string>();
  EXPECT_EQ(*archived_json.begin(), ".archiv");
  // The archive repeats the customer, year and month folders and adds one folder for the version;
  // going up twice from the file removes the file name and that version folder.
  EXPECT_EQ(archived_json.parent_path().parent_path(),
            fs::path(".archiv") / mueller_folder.lexically_relative("Kunden"));
  EXPECT_EQ(archived_json.filename(), json_path.filename());
  EXPECT_EQ(archived_pdf.filename(), pdf_path.filename());
  EXPECT_EQ(read_file(archived_json), first_json);
  EXPECT_EQ(read_file(archived_pdf), first_pdf);
  // The log row follows what the file now says.
  EXPECT_EQ(document_rows()[0]["total_amount"], 119.0);
  // An overwrite updates the existing row and adds none; the history is in the journal.
  EXPECT_EQ(document_rows().size(), 1u);

  // The newest version comes first: the current file, then the archived one with the checksum its
  // save recorded.
  const json versions = call("document_versions", json::array({json_path.string()}));
  ASSERT_EQ(versions["versions"].size(), 2u) << versions.dump();
  EXPECT_EQ(versions["versions"][0]["path"], json_path.generic_string());
  EXPECT_EQ(versions["versions"][0]["sha256"], overwritten["json_sha256"]);
  EXPECT_EQ(versions["versions"][1]["path"], archived_json.generic_string());
  EXPECT_EQ(versions["versions"][1]["pdf"], archived_pdf.generic_string());
  EXPECT_EQ(versions["versions"][1]["sha256"], saved["json_sha256"]);
}

TEST_F(Saving, AnOverwriteKeepsTheOldXmlBesideTheOldFiles) {
  const json project = {{"number", "RE-2025-005"}, {"name", "Portal"}};
  ASSERT_EQ(call("save_document_py",
                 json::array({"rechnung", mueller, project, content_with_total(10)}))["success"],
            true);
  const fs::path json_path = mueller_folder / "RE-2025-005_Portal.json";
  // As an XRechnung leaves it beside the PDF.
  write_file(mueller_folder / "RE-2025-005_Portal.xml", "<Rechnung>alt</Rechnung>");
  ASSERT_EQ(call("overwrite_document_py",
                 json::array({"rechnung", mueller, project, content_with_total(20),
                              json_path.string()}))["success"],
            true);
  const json rows = query_rows("kunden.db", "SELECT archived_json FROM journal WHERE action = "
                                            "'overwrite'");
  ASSERT_EQ(rows.size(), 1u);
  // The XML is found through its neighbour: the three old files share one version folder, so the
  // parent of the archived project file is the place to look.
  const fs::path kept = fs::path(rows[0]["archived_json"].get<std::string>()).parent_path();
  EXPECT_EQ(read_file(kept / "RE-2025-005_Portal.xml"), "<Rechnung>alt</Rechnung>");
}

TEST_F(Saving, JournalRowsCannotBeChangedOrRemoved) {
  ASSERT_EQ(
      call("save_document_py", json::array({"angebot", mueller, json{{"number", "ANG-2025-001"}},
                                            content_with_total(5)}))["success"],
      true);
  // The statements go straight to the database, so it is the database itself that must reject
  // them, whatever the program does.
  EXPECT_ANY_THROW(query_rows("kunden.db", "UPDATE journal SET total = 1"));
  EXPECT_ANY_THROW(query_rows("kunden.db", "DELETE FROM journal"));
  EXPECT_EQ(journal_rows().size(), 1u);
  EXPECT_EQ(journal_rows()[0]["total"], 500);
}

// With the files gone, find_filed_number has nothing to find under Kunden, and the journal alone
// still knows the number.
TEST_F(Saving, NumberOfFilesMovedAwayStaysGiven) {
  const json project = {{"number", "RE-2025-001"}, {"name", "Halter"}};
  ASSERT_EQ(call("save_document_py",
                 json::array({"rechnung", mueller, project, content_with_total(1)}))["success"],
            true);
  fs::remove_all("Kunden");
  EXPECT_EQ(call("find_filed_number", json::array({"re-2025-001"}))["filed"], true);
  // Another project name, so that the refusal rests on the number and not on the file name.
  const json again =
      call("save_document_py",
           json::array({"rechnung", mueller, json{{"number", "RE-2025-001"}, {"name", "Anderes"}},
                        content_with_total(1)}));
  EXPECT_EQ(again["success"], false);
  EXPECT_TRUE(again.contains("existing_file")) << again.dump();
}

TEST_F(Saving, LockedInvoicesAreRefusedQuotesStayChangeable) {
  for (const auto &[type, number] :
       {std::pair{"rechnung", "RE-2025-001"}, std::pair{"angebot", "ANG-2025-001"}}) {
    ASSERT_EQ(call("save_document_py",
                   json::array({type, mueller, json{{"number", number}, {"name", "X"}},
                                content_with_total(1)}))["success"],
              true);
  }
  // The type comes from the caller and the file from the number, so a test can claim a type other
  // than the one filed.
  const auto overwrite = [&](const char *type, const char *number) {
    return call(
        "overwrite_document_py",
        json::array({type, mueller, json{{"number", number}, {"name", "X"}}, content_with_total(2),
                     (mueller_folder / (std::string(number) + "_X.json")).string()}));
  };
  // Off: an invoice is overwritten as before (with its old version kept).
  EXPECT_EQ(overwrite("rechnung", "RE-2025-001")["success"], true);

  ASSERT_EQ(call("save_preference_py", json::array({"lockIssuedInvoices", "true"})), true);
  const std::string before = read_file(mueller_folder / "RE-2025-001_X.json");
  const json refused = overwrite("rechnung", "RE-2025-001");
  EXPECT_EQ(refused["success"], false);
  EXPECT_NE(refused["error"].get<std::string>().find("storn"), std::string::npos) << refused.dump();
  // The refusal comes before anything is rendered or archived, so the project file keeps its
  // bytes.
  EXPECT_EQ(read_file(mueller_folder / "RE-2025-001_X.json"), before);
  // The page's type does not unlock what was filed as an invoice.
  EXPECT_EQ(overwrite("angebot", "RE-2025-001")["success"], false);
  EXPECT_EQ(overwrite("angebot", "ANG-2025-001")["success"], true);
  // Two saves, the overwrite while the lock was off and the overwrite of the quote make four; the
  // two refused attempts add no row.
  EXPECT_EQ(journal_rows().size(), 4u);
}

TEST_F(Saving, OverwriteWithoutItsFolderFailsAndMakesNothing) {
  // The first path is well formed but its folder is missing; the last ends in a separator and so
  // names no file.
  const json paths[] = {(dir_.path() / "Kunden" / "Weg" / "ANG-2025-002_Halter.json").string(),
                        nullptr, 5, "", (dir_.path() / "Archiv" / "").string()};
  for (const auto &path : paths) {
    SCOPED_TRACE(path.dump());
    const json result =
        call("overwrite_document_py",
             json::array({"angebot", mueller, json::object(), content_with_total(1), path}));
    EXPECT_EQ(result["success"], false);
    EXPECT_TRUE(result["error"].is_string());
  }
  // Unlike a save, an overwrite does not create the document's folder, and the archive folder is
  // made only once there is an old file to copy. Neither Kunden nor an archive may therefore
  // appear.
  EXPECT_EQ(names_in(dir_.path()),
            (std::vector<std::string>{"einstellungen.db", "firma.db", "kunden.db"}));
}

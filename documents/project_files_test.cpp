/*
 * Checks the operations open_project_file and list_project_files through call(), against real
 * files and symbolic links. Each test builds its own tree in a ScopedWorkdir, so relative paths
 * such as Kunden/... resolve inside that directory. Opening is judged by where a path really
 * leads: inside Kunden it succeeds, elsewhere it is refused with an error text. Listing walks one
 * customer's folder, and its order and derived figures are compared with the files the test wrote.
 */
#include "documents/project_files.h"

#include <gtest/gtest.h>

#include "tests/support/call.h"
#include "tests/support/files.h"
#include "tests/support/workdir.h"

namespace fs = std::filesystem;

namespace {

// The tests build the folder KD-10001_Müller_Hans by hand; the listing has to arrive at the same
// name from these members, so both must change together.
const json mueller = {
    {"id", 1}, {"customer_number", "KD-10001"}, {"lastname", "Müller"}, {"firstname", "Hans"}};

// Number, name and date sit under calculator.project, while total is a top-level member; the
// listing test expects its figures from these places. The docType is fixed to rechnung, even when
// a test passes an ANG number.
json project(const std::string &number, const std::string &name, const std::string &date,
             const json &total) {
  return json{{"items", json::array()},
              {"total", total},
              {"calculator",
               {{"docType", "rechnung"},
                {"project", {{"number", number}, {"name", name}, {"date", date}}}}}};
}

} // namespace

TEST(ProjectFiles, OpensOnlyFilesInsideKunden) {
  ScopedWorkdir dir;
  const fs::path month = fs::path("Kunden") / "KD-10001_Müller_Hans" / "2025" / "03";
  fs::create_directories(month);
  write_file(month / "RE-2025-004_Gehäuse.json",
             project("RE-2025-004", "Gehäuse", "2025-03-07", 119).dump());
  write_file(month / "kaputt.json", "{ kein json");
  // Valid JSON on purpose: the refusals of this file can then come only from its place outside
  // Kunden, not from its content.
  write_file(dir.path() / "draussen.json", R"({"total": 1})");
  fs::create_symlink(dir.path() / "draussen.json", month / "verweis.json");
  // The target is absolute because a relative link target would be resolved from the link's own
  // folder, not from the working directory.
  fs::create_symlink(fs::absolute(month / "RE-2025-004_Gehäuse.json"), month / "innen.json");
  const std::string inside = (month / "RE-2025-004_Gehäuse.json").generic_string();

  struct Case {
    const char *what;
    std::string path;
    bool opens;
    // Null just in the rows that open; the refusing branch passes it to find(), which needs a real
    // string.
    const char *error_part;
  };
  const Case cases[] = {
      {"relative, inside", inside, true, nullptr},
      {"absolute, inside", fs::absolute(inside).string(), true, nullptr},
      {"a link that stays inside", (month / "innen.json").string(), true, nullptr},
      {"with ..", "Kunden/KD-10001_Müller_Hans/../../draussen.json", false, "„..“"},
      {".. that comes back in", "Kunden/../" + inside, false, "„..“"},
      {"absolute, outside", (dir.path() / "draussen.json").string(), false,
       "nicht im Ordner Kunden"},
      {"outside and missing", "/etc/gibt-es-nicht.json", false, "nicht im Ordner Kunden"},
      {"a link that leads out", (month / "verweis.json").string(), false, "nicht im Ordner Kunden"},
      {"the Kunden folder itself", "Kunden", false, "nicht im Ordner Kunden"},
      {"missing, inside", (month / "fehlt.json").string(), false, "gibt es nicht"},
      {"not JSON", (month / "kaputt.json").string(), false, "kein gültiges JSON"},
      {"a folder", month.string(), false, "Ordner"},
      {"empty", "", false, "Kein Pfad"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const json result = call("open_project_file", json::array({c.path}));
    // The members are read by name below, which works on an object only; the assertion ends the
    // test before that.
    ASSERT_TRUE(result.is_object()) << result.dump();
    if (c.opens) {
      EXPECT_EQ(result["success"], true) << result.dump();
      EXPECT_EQ(result["data"]["total"], 119);
      // The overwrite goes where the file really is, named as the pages name paths.
      EXPECT_EQ(result["filepath"], inside);
      // For the link innen.json this is the name of its target, so the page continues with the
      // real file.
      EXPECT_EQ(result["filename"], "RE-2025-004_Gehäuse.json");
    } else {
      EXPECT_EQ(result["success"], false) << result.dump();
      ASSERT_TRUE(result.contains("error"));
      EXPECT_NE(result["error"].get<std::string>().find(c.error_part), std::string::npos)
          << result["error"];
    }
  }
  EXPECT_EQ(call("open_project_file", json::array({5}))["success"], false);
  // Without an argument the reply is checked by its let_through text, not by success as for the
  // wrong type above.
  EXPECT_EQ(call("open_project_file", json::array())["let_through"].is_string(), true);
}

// The file exists and holds valid JSON, so its location is the one reason left to refuse it.
// Refusing must not create Kunden either.
TEST(ProjectFiles, RefusesEverythingWithoutAKundenFolder) {
  ScopedWorkdir dir;
  write_file(dir.path() / "x.json", "{}");
  const json result = call("open_project_file", json::array({"x.json"}));
  EXPECT_EQ(result["success"], false);
  EXPECT_FALSE(fs::exists(dir.path() / "Kunden"));
}

TEST(ProjectFiles, ListsACustomersProjectFilesNewestFirst) {
  ScopedWorkdir dir;
  const fs::path customer = fs::path("Kunden") / "KD-10001_Müller_Hans";
  fs::create_directories(customer / "2024" / "12");
  fs::create_directories(customer / "2025" / "03");
  write_file(customer / "2024" / "12" / "ANG-2024-009_Halter.json",
             project("ANG-2024-009", "Halter", "2024-12-20", 50.5).dump());
  write_file(customer / "2025" / "03" / "RE-2025-004_Gehäuse.json",
             project("RE-2025-004", "Gehäuse", "2025-03-07", 119).dump());
  // Written by hand: no page members, the figures come from the name and the folder.
  write_file(customer / "2025" / "03" / "LS-2025-001_Teile.json", R"({"items": []})");
  write_file(customer / "2025" / "03" / "kaputt.json", "nicht json");
  // The PDF, the file whose name begins with .~ and the link leading out of Kunden are all absent
  // from the expected names; they are skipped without failing the listing.
  write_file(customer / "2025" / "03" / "RE-2025-004_Gehäuse.pdf", "%PDF");
  write_file(customer / "2025" / "03" / ".~RE-2025-005_x.json", "{}");
  write_file(dir.path() / "draussen.json", "{}");
  fs::create_symlink(dir.path() / "draussen.json", customer / "2025" / "03" / "verweis.json");

  const json result = call("list_project_files", json::array({mueller}));
  ASSERT_EQ(result["success"], true) << result.dump();
  EXPECT_EQ(result["folder"], "Kunden/KD-10001_Müller_Hans");
  std::vector<std::string> names;
  for (const auto &f : result["files"])
    names.push_back(f["filename"]);
  // RE-2025-004 carries the date 2025-03-07 and comes first. The two files without a date of their
  // own follow it but still precede December 2024, as their folder 2025/03 suggests. The checks by
  // index below depend on this order.
  EXPECT_EQ(names,
            (std::vector<std::string>{"RE-2025-004_Gehäuse.json", "kaputt.json",
                                      "LS-2025-001_Teile.json", "ANG-2024-009_Halter.json"}));
  const json &first = result["files"][0];
  // Comparing dumped text is stricter than comparing json values, for which 119 and 119.0 are
  // equal.
  EXPECT_EQ(first.dump(),
            json({{"path", "Kunden/KD-10001_Müller_Hans/2025/03/RE-2025-004_Gehäuse.json"},
                  {"filename", "RE-2025-004_Gehäuse.json"},
                  {"number", "RE-2025-004"},
                  {"name", "Gehäuse"},
                  {"date", "2025-03-07"},
                  {"total", 119},
                  {"doc_type", "rechnung"}})
                .dump());
  const json &by_hand = result["files"][2];
  EXPECT_EQ(by_hand["number"], "LS-2025-001");
  EXPECT_EQ(by_hand["name"], "Teile");
  // The file has no docType, so the type can come only from the LS at the start of its name. The
  // total has no such source and stays null instead of becoming 0.
  EXPECT_EQ(by_hand["doc_type"], "lieferschein");
  EXPECT_TRUE(by_hand["total"].is_null());
  // Index 1 is kaputt.json: an unreadable file stays in the list with an error, so the user can
  // see that it is there.
  EXPECT_TRUE(result["files"][1].contains("error"));

  // Every listed path opens through the other operation.
  EXPECT_EQ(call("open_project_file", json::array({first["path"]}))["success"], true);
}

TEST(ProjectFiles, ListIsEmptyForACustomerWithoutFolderAndRefusesNoCustomer) {
  ScopedWorkdir dir;
  const json none = call("list_project_files", json::array({mueller}));
  EXPECT_EQ(none["success"], true);
  EXPECT_EQ(none["files"], json::array());
  EXPECT_FALSE(fs::exists(dir.path() / "Kunden")) << "listing makes nothing";

  // Having no folder yet is an empty success, but a record that names no usable customer is a
  // failure. The last record has a company, which leaves its customer number with ../ as the
  // reason.
  for (const json &record : {json::object(), json(nullptr), json("KD-1"),
                             json{{"customer_number", "../KD-1"}, {"company", "X"}}}) {
    SCOPED_TRACE(record.dump());
    const json result = call("list_project_files", json::array({record}));
    EXPECT_EQ(result["success"], false);
    EXPECT_TRUE(result["error"].is_string());
  }
}

// Here the customer folder itself is the link. The whole listing fails, unlike a single link to an
// outside file, which is left out.
TEST(ProjectFiles, ACustomerFolderThatLeadsOutIsNotListed) {
  ScopedWorkdir dir;
  fs::create_directories(dir.path() / "anderswo" / "2025");
  write_file(dir.path() / "anderswo" / "2025" / "RE-2025-001_x.json", "{}");
  fs::create_directories("Kunden");
  fs::create_directory_symlink(dir.path() / "anderswo",
                               fs::path("Kunden") / "KD-10001_Müller_Hans");
  const json result = call("list_project_files", json::array({mueller}));
  EXPECT_EQ(result["success"], false) << result.dump();
}

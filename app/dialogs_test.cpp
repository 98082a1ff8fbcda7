/*
 * Runs the load, overwrite and open-folder operations by name through call_operation, with a
 * scripted desktop in place of real windows. A test writes the user's answers into a script file,
 * makes its calls, then compares the JSON results with the log the desktop keeps beside the
 * script. Answers are used up in order, so the order of calls in a test matters. When no line is
 * left, a file dialog counts as cancelled and a question as no. Each test has its own working
 * directory, which the relative paths refer to.
 */
#include "app/dialogs.h"

#include <chrono>
#include <ctime>
#include <fmt/core.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/desktop.h"
#include "app/operations.h"
#include "tests/support/files.h"
#include "tests/support/workdir.h"

namespace fs = std::filesystem;

namespace {

// The customer folder name expected below is number, last name and first name joined by
// underscores: KD-10001_Müller_Hans.
const json mueller = {
    {"customer_number", "KD-10001"}, {"lastname", "Müller"}, {"firstname", "Hans"}};

/// Operations called with the scripted desktop; the script's answers are set per test.
class Dialogs : public ::testing::Test {
protected:
  // Must stay the first member: script_ is initialised from dir_, and desktop_ from script_, in
  // declaration order.
  ScopedWorkdir dir_;
  fs::path script_ = dir_.path() / "antworten.txt";
  std::unique_ptr<Desktop> desktop_ = make_scripted_desktop(script_);

  void answer(const std::string &lines) { write_file(script_, lines); }
  // An outcome other than answered becomes an object with the single key "let_through", so a test
  // can tell a failure that left the operation from an ordinary result.
  json call(const std::string &name, const json &args) {
    auto outcome = call_operation(*desktop_, name, args);
    if (outcome.kind != CallOutcome::answered)
      return json{{"let_through", outcome.error}};
    return json::parse(outcome.answer);
  }
  // Without a log file the stream yields no line and the vector stays empty; a line that is not
  // JSON throws and fails the test.
  std::vector<json> log_lines() {
    std::vector<json> lines;
    std::ifstream in(script_.string() + ".log");
    for (std::string line; std::getline(in, line);)
      lines.push_back(json::parse(line));
    return lines;
  }
  // Needs at least one logged request, since back() on an empty vector is undefined.
  std::string last_start_folder() { return log_lines().back()["start_folder"]; }
};

} // namespace

// No script is written here, so each dialog is cancelled and only the logged start folder tells
// what the search found.
TEST_F(Dialogs, OpenDialogStartsInTheDeepestExistingCustomerFolder) {
  const fs::path kunden = dir_.path() / "Kunden";
  const fs::path customer = kunden / "KD-10001_Müller_Hans";
  // `folders` are made before the call; `start` is the folder the dialog must then report.
  struct Case {
    const char *what;
    json args;
    std::vector<fs::path> folders;
    fs::path start;
  };
  // The search stops at the deepest level that fits. With only 2019 present it stays at the
  // customer folder, and with this year's 01 it stops at the year, not the month. KD-10002 has the
  // same name but another number, so it does not match.
  const Case cases[] = {
      {"no record, no Kunden yet", json::array(), {}, kunden},
      {"null record", json::array({nullptr}), {}, kunden},
      {"empty record", json::array({json::object()}), {customer / this_year()}, kunden},
      {"customer without folder",
       json::array({mueller}),
       {kunden / "KD-10002_Müller_Hans"},
       kunden},
      {"customer folder only", json::array({mueller}), {customer / "2019"}, customer},
      {"year folder",
       json::array({mueller}),
       {customer / this_year() / "01"},
       customer / this_year()},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the folders of the case before, which the search could otherwise find.
    fs::remove_all(kunden);
    for (const auto &folder : c.folders)
      fs::create_directories(folder);
    EXPECT_EQ(call("load_json_from_file", c.args), json({{"success", false}, {"cancelled", true}}));
    EXPECT_EQ(last_start_folder(), c.start.string());
    // Holds for the cases without folders too, so the call itself makes Kunden.
    EXPECT_TRUE(fs::is_directory(kunden));
  }
  // Looking for the folder makes none.
  fs::remove_all(kunden);
  call("load_json_from_file", json::array({mueller}));
  // is_empty throws for a missing path, so this checks that Kunden was made again as well as that
  // nothing is in it.
  EXPECT_TRUE(fs::is_empty(kunden));
}

TEST_F(Dialogs, OpenDialogLogLineHasTheExactShape) {
  answer("cancel\n");
  EXPECT_EQ(call("load_json_from_file", json::array()),
            json({{"success", false}, {"cancelled", true}}));
  // Compares the raw text, because parsing the line would hide its spacing. The folder goes
  // through dump() to be quoted and escaped as JSON.
  EXPECT_EQ(read_file(script_.string() + ".log"),
            "{\"kind\": \"open\", \"title\": \"Projektdatei laden\", \"filter_name\": \"JSON "
            "Dateien\", \"pattern\": \"*.json\", \"start_folder\": " +
                json((dir_.path() / "Kunden").string()).dump() + "}\n");
}

TEST_F(Dialogs, LoadsTheChosenFileUnchanged) {
  fs::create_directories("Archiv");
  // Member order, nesting and number forms as written; the extension does not matter.
  const std::string text = "{\r\n  \"zeta\": 1,\r\n  \"items\": [{\"name\": \"Gehäuse\", "
                           "\"price\": 12.50}],\r\n  \"alpha\": null\r\n}";
  write_file("Archiv/RE-2025-004_Gehäuse v21.json", text);
  write_file("Archiv/notiz.txt", "[1, 2]");
  // As deep as a call may send it back to be saved.
  const std::string deepest =
      std::string(MAX_JSON_NESTING, '[') + std::string(MAX_JSON_NESTING, ']');
  // Sits exactly on the nesting limit; BadFilesGiveTheErrorResultQuickly covers one level more.
  write_file("Archiv/tief.json", deepest);
  // A relative answer is taken from the working directory and handed back absolute.
  answer("Archiv/RE-2025-004_Gehäuse v21.json\n" + (dir_.path() / "Archiv/notiz.txt").string() +
         "\nArchiv/tief.json\n");

  const json first = call("load_json_from_file", json::array({mueller}));
  const std::string path = (dir_.path() / "Archiv/RE-2025-004_Gehäuse v21.json").string();
  // Comparing dumps makes the order of the members count, not just their values.
  EXPECT_EQ(first.dump(), json({{"success", true},
                                {"data", json::parse(text)},
                                {"filename", "RE-2025-004_Gehäuse v21.json"},
                                {"filepath", path}})
                              .dump());
  // Order stays zeta, items, alpha rather than sorted; 12.50 comes back as the number 12.5, and
  // the CRLF line breaks are gone.
  EXPECT_EQ(first["data"].dump(),
            R"({"zeta":1,"items":[{"name":"Gehäuse","price":12.5}],"alpha":null})");

  const json second = call("load_json_from_file", json::array());
  EXPECT_EQ(second["data"], json::array({1, 2}));
  EXPECT_EQ(second["filename"], "notiz.txt");

  const json third = call("load_json_from_file", json::array());
  // Cuts the failure message to 200 bytes, as the nested data could fill the output.
  ASSERT_EQ(third["success"], true) << third.dump().substr(0, 200);
  EXPECT_EQ(third["data"].dump(), deepest);

  // The script has no line left: the dialog counts as cancelled.
  EXPECT_EQ(call("load_json_from_file", json::array()),
            json({{"success", false}, {"cancelled", true}}));
}

// Every file here must end in an error result within two seconds, neither thrown out of the
// operation nor taken for a cancelled dialog.
TEST_F(Dialogs, BadFilesGiveTheErrorResultQuickly) {
  write_file("kein.json", "{\"a\": 1,}");
  write_file("bom.json", "\xEF\xBB\xBF{\"a\": 1}");
  // A lone 0xFC byte is ü in Latin-1 but not valid UTF-8.
  write_file("latin1.json", "{\"name\": \"M\xFCller\"}");
  write_file("leer.json", "");
  write_file("tief.json", std::string(100000, '[') + std::string(100000, ']'));
  write_file("eins-zu-tief.json",
             std::string(MAX_JSON_NESTING + 1, '[') + std::string(MAX_JSON_NESTING + 1, ']'));
  fs::create_directory("ordner.json");
  // Opening a FIFO for reading normally blocks until a writer comes, and none ever does; the time
  // limit below would show a hang only after the call returned.
  ASSERT_EQ(mkfifo("rohr.json", 0600), 0);
  {
    // Sparse: tens of megabytes on paper, nothing on disk.
    std::ofstream huge("riesig.json");
    // The inner block closes the stream, so the bracket is written out before resize_file extends
    // the file with zero bytes.
    huge << "[";
  }
  fs::resize_file("riesig.json", 40u * 1024 * 1024);
  write_file("M\xFCller.json", "{}"); // a name that is not UTF-8

  // weg.json is never created and stands for a file that has gone.
  const char *files[] = {"kein.json",   "bom.json",          "latin1.json",   "leer.json",
                         "tief.json",   "eins-zu-tief.json", "ordner.json",   "rohr.json",
                         "riesig.json", "weg.json",          "M\xFCller.json"};
  std::string script;
  // The script and the loop below walk the same array, so each call gets the file named in its
  // trace.
  for (const char *file : files)
    script += std::string(file) + "\n";
  answer(script);

  for (const char *file : files) {
    // PrintToString escapes the bytes of the name that is not UTF-8, keeping the trace readable.
    SCOPED_TRACE(testing::PrintToString(std::string(file)));
    const auto started = std::chrono::steady_clock::now();
    const json result = call("load_json_from_file", json::array());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    // Exactly "success" and "error"; the assertion stops the test before a missing member is read.
    ASSERT_EQ(result.size(), 2u) << result.dump();
    EXPECT_EQ(result["success"], false);
    ASSERT_TRUE(result["error"].is_string());
    // dump() throws on strings that are not valid UTF-8, so an error text quoting the raw file
    // name would fail here.
    EXPECT_NO_THROW(result.dump()); // reaches the page as JSON, whatever the file name
  }
}

TEST_F(Dialogs, OverwriteQuestionAsksWithFourLines) {
  answer("yes\nno\n");
  EXPECT_EQ(call("ask_overwrite", json::array({"RE-2025-004_Gehäuse v21.json"})), true);
  EXPECT_EQ(call("ask_overwrite", json::array({nullptr})), false);
  EXPECT_EQ(call("ask_overwrite", json::array({"x.json"})), false); // no line left: no

  const auto lines = log_lines();
  // Three entries for two answers: a question is logged even when the script has no line for it.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].dump(), json({{"kind", "question"},
                                   {"title", "Datei existiert"},
                                   {"message", "Möchtest du die geladene Datei "
                                               "'RE-2025-004_Gehäuse v21.json' überschreiben?\n"
                                               "\n"
                                               "JA = Überschreiben (Gleiche Nummer)\n"
                                               "NEIN = Als neue Datei speichern (Neue Nummer)"}})
                                 .dump());
  // The null file name of the second call appears as empty quotes.
  EXPECT_TRUE(lines[1]["message"].get<std::string>().starts_with(
      "Möchtest du die geladene Datei '' überschreiben?\n"));
  // The log is written as the seam's contract shows it: ", " and ": ", non-ASCII as itself.
  std::ifstream in(script_.string() + ".log");
  std::string raw;
  std::getline(in, raw);
  EXPECT_EQ(raw, "{\"kind\": \"question\", \"title\": \"Datei existiert\", \"message\": "
                 "\"Möchtest du die geladene Datei 'RE-2025-004_Gehäuse v21.json' "
                 "überschreiben?\\n\\nJA = Überschreiben (Gleiche Nummer)\\nNEIN = Als neue "
                 "Datei speichern (Neue Nummer)\"}");
}

// An answer that is neither yes nor no, and a file name that is not text, both leave the operation
// as failures instead of becoming false, which the page would read as "Nein".
TEST_F(Dialogs, QuestionFailuresReachThePage) {
  answer("vielleicht\n");
  EXPECT_TRUE(call("ask_overwrite", json::array({"x.json"})).contains("let_through"));
  EXPECT_TRUE(call("ask_overwrite", json::array({5})).contains("let_through"));
}

// One desktop serves all four calls. The first finds no script and uses up nothing, so both lines
// added later still count; the fourth call is past the end again.
TEST_F(Dialogs, ScriptIsReadAfreshForEveryAnswer) {
  EXPECT_EQ(call("ask_overwrite", json::array({"a.json"})), false);
  // Lines added while the program runs answer the questions still to come.
  answer("yes\nyes\n");
  EXPECT_EQ(call("ask_overwrite", json::array({"a.json"})), true);
  EXPECT_EQ(call("ask_overwrite", json::array({"a.json"})), true);
  EXPECT_EQ(call("ask_overwrite", json::array({"a.json"})), false);
}

// Separate fixture for open_folder_py, which answers with a bare true or false even when it fails;
// any other outcome is therefore a test failure.
class OpenFolder : public ::testing::Test {
protected:
  ScopedWorkdir dir_;
  fs::path script_ = dir_.path() / "script.txt";
  std::unique_ptr<Desktop> desktop_ = make_scripted_desktop(script_);

  json call(const json &args) {
    auto outcome = call_operation(*desktop_, "open_folder_py", args);
    EXPECT_EQ(outcome.kind, CallOutcome::answered) << outcome.error;
    // EXPECT_EQ does not stop the test, so a null is returned, which equals neither true nor false
    // and fails the caller's check too.
    return outcome.kind == CallOutcome::answered ? json::parse(outcome.answer) : json();
  }
  std::string log() { return read_file(script_.string() + ".log"); }
};

TEST_F(OpenFolder, OpensTheMonthFolderMadeIfMissing) {
  EXPECT_EQ(call(json::array({mueller})), true); // the kind defaults to "customer"
  const fs::path folder =
      dir_.path() / "Kunden" / "KD-10001_Müller_Hans" / this_year() / this_month();
  EXPECT_TRUE(fs::is_directory(folder));
  // The false argument keeps dump() from escaping non-ASCII characters, so the ü is compared as it
  // stands in the log.
  EXPECT_EQ(log(), "{\"kind\": \"open_folder\", \"path\": " +
                       json(folder.string()).dump(-1, ' ', false) + "}\n");
  EXPECT_EQ(call(json::array({mueller, "customer"})), true);
}

// The kind must be exactly "customer": case counts, and an explicit null is not the same as
// leaving it out. A number with a slash and a record that is no object are refused as well.
TEST_F(OpenFolder, OtherKindsAndFailuresGiveFalseAndOpenNothing) {
  json bad_number = mueller;
  bad_number["customer_number"] = "a/b";
  const json calls[] = {
      json::array({mueller, "lieferant"}), json::array({mueller, nullptr}),
      json::array({mueller, "Customer"}),  json::array({bad_number}),
      json::array({"kein Objekt"}),
  };
  for (const auto &args : calls) {
    SCOPED_TRACE(args.dump());
    EXPECT_EQ(call(args), false);
  }
  // No log means the desktop was never asked, and no Kunden means the refusal came before any
  // folder was made.
  EXPECT_FALSE(fs::exists(script_.string() + ".log"));
  EXPECT_FALSE(fs::exists("Kunden"));
}

// Closing the question gives null, distinct from false for "no", and uses up its line, so the next
// call gets the yes.
TEST_F(Dialogs, AQuestionClosedWithoutAnAnswerIsNull) {
  answer("cancel\nyes\n");
  EXPECT_EQ(call("ask_overwrite", json::array({"x.json"})), nullptr);
  EXPECT_EQ(call("ask_overwrite", json::array({"x.json"})), true);
}

TEST_F(Dialogs, AFolderOpenFailsOnlyWhenTheScriptSaysSo) {
  const json customer = {{"customer_number", "KD-10001"}, {"company", "Zahnrad"}};
  // The failure line is taken by the folder request; the answer after it stays for the question.
  answer("open_folder fails: gio: Failed to find default application\nyes\n");
  const json failed = call("open_customer_folder", json::array({customer}));
  EXPECT_EQ(failed["success"], false);
  EXPECT_EQ(failed["error"], "gio: Failed to find default application");
  // A failed request is logged all the same, and its result still names the folder.
  EXPECT_EQ(failed["path"], log_lines().back()["path"]);
  // The next line is "yes", which is no failure line, so the folder opens and leaves it for the
  // question.
  EXPECT_EQ(call("open_customer_folder", json::array({customer}))["success"], true);
  EXPECT_EQ(call("ask_overwrite", json::array({"x.json"})), true);
  answer("open_folder fails: gio: Failed to find default application\nyes\nopen_folder fails:\n");
  EXPECT_EQ(call("open_folder_py", json::array({customer})), false);
  // Only the next unused line counts: "yes" stands before the second failure line, so this request
  // succeeds.
  EXPECT_EQ(call("open_folder_py", json::array({customer})), true);
  // Two folder requests and a question from the first script, then two more folder requests.
  EXPECT_EQ(log_lines().size(), 5u);
}

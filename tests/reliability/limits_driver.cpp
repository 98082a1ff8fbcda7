// Saves that cannot be written: a file size limit (RLIMIT_FSIZE, the way a full disk looks to
// the program) and read-only folders and database files. Every such call must answer with a
// clear error result and leave the earlier files whole.
//
//   limits_driver fsize      size limits on a child process that saves
//   limits_driver readonly   read-only folders and databases; run as root, it first becomes
//                            the user nobody, because permission bits do not stop root
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <csignal>
#include <cstdio>
#include <functional>
#include <grp.h>
#include <map>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/desktop.h"
#include "app/operations.h"
#include "checks.h"
#include "documents/project_file.h"
#include "store/sqlite/db.h"

namespace fs = std::filesystem;

namespace {

const json PROJECT = {{"number", "RE-2025-001"}, {"name", "Grenzfall"}};
constexpr const char *DOCUMENT_BASE = "RE-2025-001_Grenzfall";

// Set by main before the cases run and used by each call(). A child forked in call_limited() works
// on its own inherited copy.
std::unique_ptr<Desktop> desktop;

/// A call's outcome with the answer read back from the text the page would receive.
struct Outcome {
  CallOutcome::Kind kind;
  json value;
  std::string error;
};

Outcome call(const std::string &name, const json &args) {
  CallOutcome outcome = call_operation(*desktop, name, args);
  json value = outcome.kind == CallOutcome::answered ? json::parse(outcome.answer) : json();
  return {outcome.kind, std::move(value), std::move(outcome.error)};
}

bool succeeded(const Outcome &outcome) {
  const json &v = outcome.value;
  return outcome.kind == CallOutcome::answered &&
         (v.is_boolean() ? v.get<bool>() : v.is_object() && v.value("success", false));
}

/// A clear error: the operation's error result with a text, or false for the boolean answers,
/// or a failure let through to the bridge with its text.
bool clear_error(const Outcome &outcome, std::string &text) {
  const json &v = outcome.value;
  if (outcome.kind == CallOutcome::failed) {
    text = outcome.error;
    return !text.empty();
  }
  if (outcome.kind != CallOutcome::answered)
    return false;
  if (v.is_boolean()) {
    text = "false";
    return !v.get<bool>();
  }
  // A missing "success" counts as true here, so an object must say false outright and also carry a
  // text: {"success": false, "error": ""} is not a clear error.
  if (!v.is_object() || v.value("success", true) || !v.contains("error") || !v["error"].is_string())
    return false;
  text = v["error"].get<std::string>();
  return !text.empty();
}

json document_args(const json &content, const std::string &number = "RE-2025-001") {
  json project = PROJECT;
  // Only the number changes, so the files are named like "RE-2025-102_Grenzfall". An overwrite
  // needs the path of the project file as a fifth argument, which the caller appends.
  project["number"] = number;
  return json::array({"rechnung", customer_record(), project, content});
}

fs::path saved_json() {
  const auto found = files_below("Kunden", std::string(DOCUMENT_BASE) + ".json");
  return found.empty() ? fs::path() : found.front();
}

std::map<std::string, std::string> snapshot(const fs::path &root) {
  // Whole contents are kept, so a change that leaves the size alone is still seen. An unreadable
  // file gets a marker instead of stopping the test. The keys depend on the root as given, so
  // compare only snapshots taken with the same one.
  std::map<std::string, std::string> files;
  for (const auto &file : files_below(root, ""))
    files[file.string()] = read_file(file).value_or("<unreadable>");
  return files;
}

void expect_unchanged(const std::map<std::string, std::string> &before, const fs::path &root,
                      const std::string &what) {
  const auto after = snapshot(root);
  for (const auto &[path, bytes] : before) {
    const auto it = after.find(path);
    expect(it != after.end() && it->second == bytes, what + ": " + path + " changed or vanished");
  }
  for (const auto &[path, bytes] : after)
    expect(before.count(path), what + ": new file " + path);
}

std::size_t temporary_files(const fs::path &root) {
  std::size_t count = 0;
  for (const auto &file : files_below(root, ".tmp"))
    count += file.filename().string().rfind(".~", 0) == 0;
  return count;
}

long count_rows(const char *db_file, const char *table) {
  SQLite::Database db(db_file, SQLite::OPEN_READONLY);
  return db.execAndGet(std::string("SELECT COUNT(*) FROM ") + table).getInt64();
}

void integrity(const std::string &what) {
  std::string answer;
  for (const char *file : {DB_FILE_KUNDEN, DB_FILE_FIRMA, DB_FILE_EINSTELLUNGEN})
    expect(integrity_ok(file, answer), what + ": integrity of " + file + ": " + answer);
}

/// Runs one call in a child process whose files may not grow beyond `limit` bytes.
Outcome call_limited(rlim_t limit, const std::string &name, const json &args) {
  // The limit is set in a forked child because a process without special rights cannot raise a
  // lowered hard limit again, and the later cases need to write freely. The answer comes back
  // through the pipe.
  int out[2];
  if (pipe(out) != 0)
    throw std::runtime_error("pipe failed");
  std::fflush(stdout); // the child's diagnostic line would flush our pending output a second time
  const pid_t pid = fork();
  if (pid == 0) {
    close(out[0]);
    // By default SIGXFSZ ends the process at a write beyond the limit. Ignored, it lets that write
    // fail with EFBIG, so the operation meets an ordinary write error.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit rl{limit, limit};
    setrlimit(RLIMIT_FSIZE, &rl);
    const Outcome outcome = call(name, args);
    // The replace handler keeps dump() from throwing when an error text is not valid UTF-8. The
    // kind travels as its number and is cast back by the parent.
    const std::string text = json{
        {"kind", static_cast<int>(outcome.kind)},
        {"value", outcome.value},
        {"error", outcome.error}}.dump(-1, ' ', false, json::error_handler_t::replace);
    // The pipe is not a file: the limit does not apply to it.
    (void)!write(out[1], text.data(), text.size());
    // _Exit skips the exit handlers and static destructors inherited from the parent, which still
    // uses the folder and the desktop.
    std::_Exit(0);
  }
  // The parent's own write end has to be closed, or read() would never report the end. Reading
  // comes before waitpid() because a child with more text than the pipe holds blocks until someone
  // reads and could not exit.
  close(out[1]);
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  expect(WIFEXITED(status) && WEXITSTATUS(status) == 0,
         name + " under a limit of " + std::to_string(limit) + " bytes ended the process (status " +
             std::to_string(status) + ")");
  // A child that died early leaves no complete JSON. This becomes a failed outcome with a text,
  // which clear_error() accepts, so it is the exit status check above that records the crash.
  const json answer = json::parse(text, nullptr, false);
  if (answer.is_discarded())
    return {CallOutcome::failed, nullptr, "no answer from the child"};
  return {static_cast<CallOutcome::Kind>(answer["kind"].get<int>()), answer["value"],
          answer["error"].get<std::string>()};
}

int file_size_limits() {
  const fs::path dir = make_temp_folder("druckkontor-fsize");
  fs::current_path(dir);
  init_db();
  call("save_supplier_py", json::array({company_record()}));
  const json first = versioned_content(1, 3, 100);
  expect(succeeded(call("save_document_py", document_args(first))), "first save");
  // Taken mainly for its folder: the cases build their own file names in it, because their
  // documents are filed for the same customer.
  const fs::path json_file = saved_json();
  fs::path pdf_file = json_file;
  pdf_file.replace_extension(".pdf");

  struct Case {
    const char *operation;
    rlim_t limit;
    long version;
    std::size_t items, padding;
  };
  // Small content: the project file fits under 1 KiB but the PDF does not. Large: neither
  // file fits under 8 KiB.
  const Case cases[] = {
      {"overwrite_document_py", 1, 2, 1, 0},
      {"overwrite_document_py", 1024, 3, 1, 0},
      {"overwrite_document_py", 8192, 4, 200, 30000},
      {"overwrite_document_py", 1u << 20, 5, 1, 0},
      {"save_document_py", 1, 6, 1, 0},
      {"save_document_py", 1024, 7, 1, 0},
      {"save_document_py", 8192, 8, 200, 30000},
      {"save_document_py", 1u << 20, 9, 200, 30000},
      // Room for the documents row, not for the project file.
      {"save_document_py", 40000, 10, 200, 30000},
  };
  int errors_seen = 0;
  for (const Case &c : cases) {
    const std::string what = std::string(c.operation) + " of version " + std::to_string(c.version) +
                             " under " + std::to_string(c.limit) + " bytes";
    // A number is given once, also after its files are gone: each case files version 1 under a
    // number of its own, and a save files a new document under yet another.
    const bool overwrite = std::string(c.operation) == "overwrite_document_py";
    // Overwriting with version 2 uses RE-2025-102, saving version 6 uses RE-2025-206. The versions
    // in the table differ, so no number comes up twice.
    const std::string number = "RE-2025-" + std::to_string((overwrite ? 100 : 200) + c.version);
    const fs::path case_json = json_file.parent_path() / (number + "_Grenzfall.json");
    const fs::path case_pdf = json_file.parent_path() / (number + "_Grenzfall.pdf");
    // For a save both stay empty, the same value an absent file gives below, so "still the old
    // content" then means that no file has appeared.
    std::string old_json, old_pdf;
    if (overwrite) {
      expect(succeeded(call("save_document_py", document_args(first, number))),
             what + ": filing version 1");
      old_json = read_file(case_json).value_or("");
      old_pdf = read_file(case_pdf).value_or("");
      expect(old_pdf.size() > 2048, "a PDF is larger than 2 KiB");
    }

    const json content = versioned_content(c.version, c.items, c.padding);
    json args = document_args(content, number);
    if (overwrite)
      args.push_back(case_json.string());
    const Outcome outcome = call_limited(c.limit, c.operation, args);

    const std::string new_json = read_file(case_json).value_or("");
    const std::string new_pdf = read_file(case_pdf).value_or("");
    std::string text, qpdf_output;
    // Success is ruled out if the project file alone exceeds the limit, or if the limit is at most
    // 2048, because the PDF is larger than that. With 1024 and small content the second part
    // decides. When this is false, success and refusal are both accepted, and each is checked on
    // its own terms.
    const bool must_fail = c.limit < project_file_text(content).size() || c.limit <= 2048;
    if (succeeded(outcome)) {
      expect(!must_fail, what + ": answered success though nothing could be written");
      expect(version_of(new_json) == c.version, what + ": success without the new project file");
      expect(new_pdf != old_pdf && qpdf_ok(case_pdf, qpdf_output),
             what + ": success without a new, valid PDF");
    } else {
      ++errors_seen;
      expect(clear_error(outcome, text),
             what + ": no clear error result: " + outcome.value.dump() + " " + outcome.error);
      // The project file may already be the new version although the call failed, for example at
      // the PDF; only a part of a version is wrong. The PDF has no such choice and must be the
      // earlier one.
      expect(new_json == old_json || version_of(new_json) == c.version,
             what + ": project file is neither the old one nor the new one whole");
      expect(new_pdf == old_pdf, what + ": the earlier PDF was not kept whole");
      std::printf("  %-60s -> %s\n", what.c_str(), text.c_str());
    }
    expect(temporary_files(dir) == 0, what + ": temporary file left behind");
  }
  // Seven of the nine cases have a limit of 40000 bytes or less, so fewer than five failures would
  // mean that the limits hardly took effect.
  expect(errors_seen >= 5, "the limits produced fewer failing saves than planned");

  // Databases that cannot grow.
  struct DbCase {
    const char *what;
    const char *operation;
    json args;
    const char *file;
    // Bytes by which the database file may still grow; 0 is a special case and leads to a limit of
    // one byte.
    std::size_t headroom;
  };
  json filaments = json::array();
  for (int i = 0; i < 3000; ++i)
    filaments.push_back(
        {{"name", "Filament mit langem Namen Nummer " + std::to_string(i)}, {"price", 20}});
  const DbCase db_cases[] = {
      {"new customer, no room at all", "save_customer_py",
       json::array({new_customer_record("Anna", 10)}), DB_FILE_KUNDEN, 0},
      {"new customer larger than the room left", "save_customer_py",
       json::array({new_customer_record("Ben", 200000)}), DB_FILE_KUNDEN, 4096},
      {"filament list larger than the room left", "save_settings",
       json::array({{{"filaments", filaments}}}), DB_FILE_EINSTELLUNGEN, 4096},
      {"preference larger than the room left", "save_preference_py",
       json::array({"notiz", std::string(300000, 'x')}), DB_FILE_EINSTELLUNGEN, 4096},
      {"company record larger than the room left", "save_supplier_py",
       json::array({json{{"company", std::string(300000, 'c')}}}), DB_FILE_FIRMA, 4096},
  };
  for (const DbCase &c : db_cases) {
    const auto before = snapshot(dir);
    const long customers = count_rows(DB_FILE_KUNDEN, "customers");
    // No room at all: not even the rollback journal can be written.
    const rlim_t limit = c.headroom == 0 ? 1 : fs::file_size(c.file) + c.headroom;
    const Outcome outcome = call_limited(limit, c.operation, c.args);
    std::string text;
    expect(clear_error(outcome, text), std::string(c.what) + ": no clear error result: " +
                                           outcome.value.dump() + " " + outcome.error);
    std::printf("  %-60s -> %s\n", c.what, text.c_str());
    // Comes before the bytes are compared: opening a database rolls back a journal that the failed
    // call may have left, and after that the file must equal the earlier one.
    integrity(c.what);
    expect(count_rows(DB_FILE_KUNDEN, "customers") == customers,
           std::string(c.what) + ": customer rows changed");
    for (const char *file : {DB_FILE_KUNDEN, DB_FILE_FIRMA, DB_FILE_EINSTELLUNGEN})
      expect(read_file(file) == before.at((dir / file).string()),
             std::string(c.what) + ": " + file + " changed");
  }

  fs::current_path("/");
  fs::remove_all(dir);
  std::printf("file size limits: %d failures\n", failures());
  return failures() == 0 ? 0 : 1;
}

// Permission bits do not stop root: the checks only mean something for an ordinary user.
void become_nobody() {
  if (geteuid() != 0)
    return;
  // The groups and the group id have to go while the process is still root, since after setuid()
  // it no longer has the right to change them. Any failure stops the test, because root would pass
  // through the permission bits.
  if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0 || geteuid() == 0) {
    std::perror("cannot become the user nobody");
    std::exit(2);
  }
}

int read_only() {
  const fs::path dir = make_temp_folder("druckkontor-readonly");
  fs::current_path(dir);
  init_db();
  call("save_supplier_py", json::array({company_record()}));
  json customer = new_customer_record("Hans", 10);
  const json saved = call("save_customer_py", json::array({customer})).value;
  expect(saved.value("success", false), "first customer saved");
  // With the id and number the record stands for the customer just saved, so the cases can try a
  // change to an existing row as well as a new one.
  customer["id"] = saved["new_id"];
  customer["customer_number"] = "KD-10001";
  expect(succeeded(call("save_document_py", document_args(versioned_content(1, 3, 10)))),
         "first document saved");
  const fs::path json_file = saved_json();
  const fs::path month = json_file.parent_path();
  const fs::path customer_folder = fs::path("Kunden") / "KD-10001_Dauerlauf_Hans";

  struct Call {
    const char *operation;
    json args;
  };
  struct Case {
    const char *what;
    std::vector<fs::path> paths; // made read-only for the case
    mode_t mode;
    std::vector<Call> calls; // each must answer with a clear error
    fs::path unchanged;      // nothing below it may change
  };
  json overwrite = document_args(versioned_content(2, 3, 10));
  overwrite.push_back(json_file.string());
  json changed_customer = customer;
  changed_customer["city"] = "Leipzig";
  // 0555 keeps the right to list and enter a folder and 0444 the right to read a file, so the
  // cases take away writing alone.
  const Case cases[] = {
      {"month folder read-only",
       {month},
       0555,
       {{"save_document_py", document_args(versioned_content(3, 3, 10))},
        {"overwrite_document_py", overwrite}},
       month},
      {"Kunden read-only",
       {"Kunden", customer_folder},
       0555,
       {{"save_customer_py", json::array({new_customer_record("Neu", 10)})},
        {"open_folder_py", json::array({json{{"customer_number", "KD-99"}, {"lastname", "X"}}})}},
       "."},
      {"database files read-only",
       {DB_FILE_KUNDEN, DB_FILE_FIRMA, DB_FILE_EINSTELLUNGEN},
       0444,
       {{"save_customer_py", json::array({changed_customer})},
        {"save_customer_py", json::array({new_customer_record("Neu", 10)})},
        {"delete_customer_py", json::array({1})},
        {"save_supplier_py", json::array({company_record()})},
        {"save_settings", json::array({json::object()})},
        {"save_preference_py", json::array({"margin", 40})},
        {"save_document_py", document_args(versioned_content(4, 3, 10))}},
       "."},
      {"data folder read-only",
       {"."},
       0555,
       {{"save_customer_py", json::array({changed_customer})},
        {"delete_customer_py", json::array({1})},
        {"save_supplier_py", json::array({company_record()})},
        {"save_settings", json::array({json::object()})},
        {"save_preference_py", json::array({"margin", 40})}},
       "."},
  };
  for (const Case &c : cases) {
    const auto before = snapshot(c.unchanged);
    std::map<fs::path, fs::perms> restore;
    for (const auto &path : c.paths) {
      restore[path] = fs::status(path).permissions();
      chmod(path.c_str(), c.mode);
    }
    // These calls run in this process, without a child: unlike a lowered hard limit, permissions
    // can be given back afterwards.
    for (const Call &call_case : c.calls) {
      const Outcome outcome = call(call_case.operation, call_case.args);
      std::string text;
      expect(clear_error(outcome, text), std::string(c.what) + ": " + call_case.operation +
                                             " gave no clear error: " + outcome.value.dump());
      std::printf("  %-26s %-22s -> %s\n", c.what, call_case.operation, text.c_str());
    }
    // Reading still works where only writing is refused.
    expect(call("get_customers", json::array()).value.size() == 1,
           std::string(c.what) + ": customers cannot be read");
    expect(call("load_settings", json::array()).value["preferences"].size() >= 4,
           std::string(c.what) + ": settings cannot be read");
    // The rights come back before the comparison and the integrity check, which may have to write
    // for a rollback. The map is sorted by path, so in reverse the customer folder is restored
    // before Kunden above it; 0555 on Kunden still lets the process reach it.
    for (auto it = restore.rbegin(); it != restore.rend(); ++it)
      fs::permissions(it->first, it->second);
    // In the month case expect_unchanged() also rejects new files. The other branch goes through
    // the earlier files and compares their bytes.
    if (fs::path(c.unchanged) == month) {
      expect_unchanged(before, c.unchanged, c.what);
    } else {
      // The customer and settings databases and the folder tree: nothing written at all.
      auto after = snapshot(c.unchanged);
      for (const auto &[path, bytes] : before)
        expect(after.count(path) && after[path] == bytes,
               std::string(c.what) + ": " + path + " changed or vanished");
    }
    expect(temporary_files(dir) == 0, std::string(c.what) + ": temporary file left behind");
    integrity(c.what);
  }

  // A database file that is a folder: set-up fails (the program stops with the error), and
  // every operation answers with its error form instead of breaking.
  const fs::path broken = dir / "kaputt";
  // A folder under the database's name cannot be opened as a database file. init_db() takes no
  // path, so the process has to change into the broken folder first.
  fs::create_directories(broken / DB_FILE_KUNDEN);
  fs::current_path(broken);
  bool init_failed = false;
  try {
    init_db();
  } catch (const std::exception &e) {
    init_failed = true;
    std::printf("  %-26s %-22s -> %s\n", "kunden.db is a folder", "init_db", e.what());
  }
  expect(init_failed, "init_db with kunden.db as a folder did not fail");
  // Reading the list is expected to answer with an empty array, while the two saves below must
  // give a clear error.
  expect(call("get_customers", json::array()).value == json::array(),
         "get_customers on a folder did not answer []");
  for (const auto &[operation, args] : std::vector<std::pair<std::string, json>>{
           {"save_customer_py", json::array({new_customer_record("X", 1)})},
           {"save_document_py", document_args(versioned_content(5, 1, 1))}}) {
    const Outcome outcome = call(operation, args);
    std::string text;
    expect(clear_error(outcome, text),
           "kunden.db is a folder: " + operation + " gave no clear error: " + outcome.value.dump());
    std::printf("  %-26s %-22s -> %s\n", "kunden.db is a folder", operation.c_str(), text.c_str());
  }

  // The process leaves the folder before removing it, so that its current folder does not vanish
  // beneath it.
  fs::current_path("/");
  fs::remove_all(dir);
  std::printf("read-only folders and databases: %d failures\n", failures());
  return failures() == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
  try {
    const std::string mode = argc > 1 ? argv[1] : "";
    // Comes before any folder is made, so that the folders belong to the user whose rights are
    // tested; folders made by root could not be written or changed in mode afterwards.
    if (mode == "readonly")
      become_nobody();
    // The dialog log lives apart from the data folder, which the cases make read-only.
    const fs::path script_folder = make_temp_folder("druckkontor-desktop");
    desktop = make_scripted_desktop(script_folder / "no-answers");
    int result = 2;
    if (mode == "fsize")
      result = file_size_limits();
    else if (mode == "readonly")
      result = read_only();
    // An unknown mode gets here too, with result still 2: its script folder is removed, and then
    // the usage text follows.
    fs::remove_all(script_folder);
    if (mode == "fsize" || mode == "readonly")
      return result;
  } catch (const std::exception &e) {
    std::fprintf(stderr, "limits_driver: %s\n", e.what());
    return 2;
  }
  std::fprintf(stderr, "usage: limits_driver fsize | readonly\n");
  return 2;
}

// Kill test: a worker process saves customers, documents and settings in a loop and is killed
// with SIGKILL at random moments; after every kill the data folder must be whole.
//
//   kill_driver run DIR ROUNDS SEED   the whole test: ROUNDS kills, each followed by the checks
//   kill_driver worker DIR            the loop that gets killed (started by run)
//   kill_driver check DIR             the checks alone
//
// The worker appends a line to DIR/progress.log after each call that answered success, so the
// checks know what must have survived: nothing that was reported saved may be lost, and every
// file must be one complete version, never a mixture or a stump.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "app/data_folder.h"
#include "app/desktop.h"
#include "app/operations.h"
#include "checks.h"
#include "core/checksum.h"
#include "store/sqlite/db.h"

namespace fs = std::filesystem;

namespace {

constexpr const char *DOCUMENT_NUMBER = "RE-2025-001";
constexpr const char *DOCUMENT_BASE = "RE-2025-001_Dauerlauf";

// The line goes out in a single write on an append descriptor, with no stream buffer in between:
// once the call returns, the kernel holds it and a SIGKILL cannot take it back. A line therefore
// proves a finished save, while a finished save may lack its line.
void log_progress(const std::string &line) {
  const std::string text = line + "\n";
  const int fd = open("progress.log", O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    std::perror("progress.log");
    std::_Exit(3);
  }
  close(fd);
}

// Every line is "KIND LOOP [DETAIL]": a restarted worker goes on after the last loop logged.
long last_logged_version() {
  // Without a log the result is 0 and the first worker starts with loop 1. A last line "document 7
  // 15" gives 7, so the next worker starts with 8 and skips what was left of loop 7; a loop killed
  // before its first line is run again under the same number.
  std::ifstream in("progress.log");
  long highest = 0;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string kind;
    long loop = 0;
    fields >> kind >> loop;
    highest = std::max(highest, loop);
  }
  return highest;
}

// A call that was not answered gives null, which succeeded() takes as a failure, so the worker
// logs nothing for it and goes on.
json answer(Desktop &desktop, const std::string &name, const json &args) {
  const CallOutcome outcome = call_operation(desktop, name, args);
  return outcome.kind == CallOutcome::answered ? json::parse(outcome.answer) : json();
}

bool succeeded(const json &result) {
  return result.is_boolean() ? result.get<bool>()
                             : result.is_object() && result.value("success", false);
}

// Sizes vary with the version so that a cut-off file cannot look like a shorter one.
json content_for(long version) {
  // Items run from 1 to 40 and padding stays below 60000. Version 7 has 8 items and padding 55433,
  // version 8 has 9 items and padding 3352, so an overwrite can also put a much shorter file in
  // place of a longer one.
  return versioned_content(version, 1 + static_cast<std::size_t>(version % 40),
                           static_cast<std::size_t>((version * 7919) % 60000));
}

[[noreturn]] void worker(const fs::path &dir) {
  fs::current_path(dir);
  init_db(); // as the program does at every start
  // Comes before the first new call; check_journal() makes the same call before it compares files
  // with journal rows.
  settle_records();
  auto desktop = make_scripted_desktop(fs::absolute("no-answers"));
  const json project = {{"number", DOCUMENT_NUMBER}, {"name", "Dauerlauf"}};
  for (long v = last_logged_version() + 1;; ++v) {
    // The first name carries the loop number, "v12" in loop 12, and the log line pairs that number
    // with the new id, so check() can compare the stored row with the log.
    const json saved =
        answer(*desktop, "save_customer_py",
               json::array({new_customer_record("v" + std::to_string(v),
                                                static_cast<std::size_t>((v * 37) % 5000))}));
    if (succeeded(saved))
      log_progress("customer " + std::to_string(v) + " " + saved["new_id"].dump());

    // Loop 5 owns versions 10 and 11, loop 6 owns 12 and 13. Because the numbers rise with each
    // loop, check() can tell by a plain comparison whether the file is older than the last version
    // reported.
    const long new_version = 2 * v, overwrite_version = 2 * v + 1;
    // A filed number is never saved anew: the first round files the document, later rounds
    // overwrite it.
    if (files_below("Kunden", std::string(DOCUMENT_BASE) + ".json").empty() &&
        succeeded(answer(
            *desktop, "save_document_py",
            json::array({"rechnung", customer_record(), project, content_for(new_version)}))))
      log_progress("document " + std::to_string(v) + " " + std::to_string(new_version));
    const auto json_files = files_below("Kunden", std::string(DOCUMENT_BASE) + ".json");
    if (!json_files.empty() && succeeded(answer(*desktop, "overwrite_document_py",
                                                json::array({"rechnung", customer_record(), project,
                                                             content_for(overwrite_version),
                                                             json_files.front().string()}))))
      log_progress("document " + std::to_string(v) + " " + std::to_string(overwrite_version));

    // Every third round files an invoice of the next free number and cancels it.
    if (v % 3 == 0) {
      const json number = answer(*desktop, "get_next_doc_number_py", json::array({"rechnung"}));
      const json filed =
          answer(*desktop, "save_document_py",
                 json::array({"rechnung", customer_record(),
                              json{{"number", number}, {"name", "Storno" + std::to_string(v)}},
                              content_for(2 * v)}));
      if (succeeded(filed)) {
        log_progress("invoice " + std::to_string(v));
        const fs::path invoice =
            fs::path(filed["path"].get<std::string>()) /
            (number.get<std::string>() + "_Storno" + std::to_string(v) + ".json");
        // The detail of a "cancel" line is the invoice number, a text and not a number like the
        // others, so read_progress() reads these lines in a second way.
        if (succeeded(answer(*desktop, "cancel_invoice", json::array({invoice.string()}))))
          log_progress("cancel " + std::to_string(v) + " " + number.get<std::string>());
      }
    }

    if (succeeded(answer(*desktop, "save_preference_py", json::array({"killVersion", v}))))
      log_progress("preference " + std::to_string(v));
    json filaments = json::array();
    // Loop 7 saves two rows, F7-0 at 20 and F7-1 at 21; loop 10 saves an empty list. The name
    // shows which call wrote a row and the loop number gives the row count, which is how check()
    // finds a half-replaced list.
    for (long i = 0; i < v % 5; ++i)
      filaments.push_back(
          {{"name", "F" + std::to_string(v) + "-" + std::to_string(i)}, {"price", 20 + i}});
    if (succeeded(answer(*desktop, "save_settings",
                         json::array({{{"filaments", filaments}, {"printers", json::array()}}}))))
      log_progress("settings " + std::to_string(v));
  }
}

// What the log promises, as a lower bound: a kill may fall after a save and before its line, so
// the data may be ahead of these values and the version checks ask for "at least".
struct Progress {
  long document = 0; // the newest document version reported saved
  long documents_saved = 0;
  std::vector<std::string> cancelled; // invoice numbers reported cancelled
  long preference = 0;
  std::map<long, long> customers; // id -> version
};

Progress read_progress(const fs::path &dir) {
  Progress progress;
  std::ifstream in(dir / "progress.log");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string kind;
    long loop = 0, detail = 0;
    fields >> kind >> loop >> detail;
    if (kind == "customer") {
      progress.customers[detail] = loop;
    } else if (kind == "document") {
      progress.document = std::max(progress.document, detail);
      ++progress.documents_saved;
    } else if (kind == "cancel") {
      std::string number;
      // Reading the invoice number into a long has failed above, and str() alone does not reset
      // the error state: without clear() the second pass would read nothing and store an empty
      // number.
      fields.clear();
      fields.str(line);
      fields >> kind >> loop >> number;
      progress.cancelled.push_back(number);
    } else if (kind == "preference") {
      progress.preference = std::max(progress.preference, loop);
    }
  }
  return progress;
}

// A missing file gives the same empty text that a NULL checksum column gives in check_journal(),
// so a row without a PDF checksum matches a document without a PDF.
std::string sha256_or_empty(const fs::path &file) {
  std::error_code ec;
  return fs::is_regular_file(file, ec) ? sha256_of_file(file) : std::string();
}

// After the start-up that follows a kill, every document is the version its journal row names,
// every kept version is in the archive, and every cancellation reported is journalled once.
void check_journal(const fs::path &dir, const std::string &round, const Progress &progress) {
  // settle_records() takes no path, so the check steps into the data folder and back out. Stepping
  // back matters in check mode, where dir may be relative and is used again below.
  const fs::path previous = fs::current_path();
  fs::current_path(dir);
  settle_records(); // what the next start does first
  fs::current_path(previous);

  SQLite::Database db((dir / DB_FILE_KUNDEN).string(), SQLite::OPEN_READONLY);
  db.setBusyTimeout(5000);
  std::map<std::string, std::pair<std::string, std::string>> current; // path -> checksums
  std::map<std::string, int> cancellations;                           // invoice number -> rows
  // The map below depends on the order by id: a later row for the same path replaces the earlier
  // one, so after a save and two overwrites only the last row's checksums are compared with the
  // disk.
  SQLite::Statement rows(db, "SELECT action, json_path, json_sha256, pdf_sha256, archived_json, "
                             "archived_pdf, replaced_json_sha256, replaced_pdf_sha256, "
                             "cancels_number FROM journal ORDER BY id");
  const auto text = [&rows](int i) {
    return rows.getColumn(i).isNull() ? std::string() : rows.getColumn(i).getString();
  };
  while (rows.executeStep()) {
    current[text(1)] = {text(2), text(3)};
    // Each overwrite row is checked, not just the latest for a path, because every replaced
    // version has to stay in the archive with its old checksum.
    if (text(0) == "overwrite") {
      expect(sha256_or_empty(dir / text(4)) == text(6),
             round + ": the archived project file " + text(4) + " is not the replaced version");
      expect(sha256_or_empty(dir / text(5)) == text(7),
             round + ": the archived PDF " + text(5) + " is not the replaced version");
    }
    if (text(0) == "cancel")
      ++cancellations[text(8)];
  }
  for (const auto &[path, sums] : current) {
    const fs::path json_file = dir / path;
    expect(sha256_or_empty(json_file) == sums.first,
           round + ": " + path + " is not the version its journal row names");
    expect(sha256_or_empty(fs::path(json_file).replace_extension(".pdf")) == sums.second,
           round + ": the PDF of " + path + " is not the version its journal row names");
  }
  // Rows are counted here whether or not the log knows of them, since the kill may come before the
  // line. The next loop asks the reverse: each logged cancellation must have a row.
  for (const auto &[number, count] : cancellations)
    expect(count == 1,
           round + ": " + number + " was cancelled " + std::to_string(count) + " times");
  for (const std::string &number : progress.cancelled)
    expect(cancellations.count(number) == 1,
           round + ": the reported cancellation of " + number + " is not journalled");
  // A document journalled is on disk, and a document on disk is journalled.
  for (const auto &file : files_below(dir / "Kunden", ".json"))
    expect(current.count(file.lexically_relative(dir).generic_string()) == 1,
           round + ": " + file.string() + " is filed without a journal row");
}

/// Checks the folder after a kill; returns the number of temporary files left behind.
std::size_t check(const fs::path &dir, const std::string &round) {
  // The order matters: apart from the rollback that opening a database can bring, the checks up to
  // check_journal() see the folder as the kill left it. That one calls settle_records() and so
  // comes after them.
  const Progress progress = read_progress(dir);
  std::string message;
  for (const char *file : {DB_FILE_KUNDEN, DB_FILE_FIRMA, DB_FILE_EINSTELLUNGEN})
    if (fs::exists(dir / file))
      expect(integrity_ok(dir / file, message), round + ": integrity of " + file + ": " + message);

  const fs::path kunden = dir / "Kunden";
  for (const auto &file : files_below(kunden, ".json"))
    expect(version_of(read_file(file).value_or("")).has_value(),
           round + ": project file is not one complete version: " + file.string());
  for (const auto &file : files_below(kunden, ".pdf"))
    expect(qpdf_ok(file, message), round + ": qpdf --check " + file.string() + ": " + message);

  if (progress.document > 0) {
    const auto json_files = files_below(kunden, std::string(DOCUMENT_BASE) + ".json");
    const auto pdf_files = files_below(kunden, std::string(DOCUMENT_BASE) + ".pdf");
    expect(json_files.size() == 1, round + ": the saved project file is missing");
    expect(pdf_files.size() == 1, round + ": the saved PDF is missing");
    if (json_files.size() == 1) {
      const auto version = version_of(read_file(json_files.front()).value_or(""));
      // With 14 as the last logged version, a file holding 15 passes, because the overwrite was
      // done and only its line is missing; 13 would mean that a reported save was lost.
      expect(version && *version >= progress.document,
             round + ": project file holds version " + std::to_string(version.value_or(-1)) +
                 ", older than the last saved " + std::to_string(progress.document));
    }
  }

  if (fs::exists(dir / DB_FILE_KUNDEN)) {
    SQLite::Database db((dir / DB_FILE_KUNDEN).string(), SQLite::OPEN_READONLY);
    db.setBusyTimeout(5000);
    std::map<long, std::pair<std::string, std::string>> rows; // id -> number, firstname
    SQLite::Statement query(db, "SELECT id, customer_number, firstname FROM customers");
    while (query.executeStep())
      rows[query.getColumn(0).getInt64()] = {query.getColumn(1).getString(),
                                             query.getColumn(2).getString()};
    for (const auto &[id, version] : progress.customers) {
      const auto row = rows.find(id);
      expect(row != rows.end() && row->second.second == "v" + std::to_string(version),
             round + ": customer " + std::to_string(id) + " was saved and is lost");
    }
    for (const auto &[id, row] : rows) {
      // The number follows from the row id, so id 7 must have KD-10007. Number and folder are
      // checked for each row in the table, logged or not, because a committed customer must be
      // complete in any case.
      const std::string number = "KD-" + std::to_string(10000 + id);
      expect(row.first == number,
             round + ": customer " + std::to_string(id) + " has number '" + row.first + "'");
      expect(fs::is_directory(kunden / (number + "_Dauerlauf_" + row.second)),
             round + ": customer " + number + " was committed without its folder");
    }
  }

  if (fs::exists(dir / DB_FILE_KUNDEN))
    check_journal(dir, round, progress);

  if (fs::exists(dir / DB_FILE_EINSTELLUNGEN)) {
    SQLite::Database db((dir / DB_FILE_EINSTELLUNGEN).string(), SQLite::OPEN_READONLY);
    db.setBusyTimeout(5000);
    SQLite::Statement pref(db, "SELECT value FROM preferences WHERE key = 'killVersion'");
    const long stored = pref.executeStep() ? std::stol(pref.getColumn(0).getString()) : 0;
    expect(stored >= progress.preference,
           round + ": preference went back to " + std::to_string(stored));
    // One save_settings replaces the list whole: every row must come from the same call.
    SQLite::Statement names(db, "SELECT name FROM filaments");
    // "F12-1" is cut at the hyphen to "F12", so rows of one save share one entry. A name without a
    // hyphen is kept whole.
    std::map<std::string, int> per_version;
    while (names.executeStep()) {
      const std::string name = names.getColumn(0).getString();
      per_version[name.substr(0, name.find('-'))]++;
    }
    if (per_version.size() == 1 && per_version.begin()->first[0] == 'F') {
      // For "F12" the list must have 12 % 5 = 2 rows.
      const long v = std::stol(per_version.begin()->first.substr(1));
      expect(per_version.begin()->second == v % 5,
             round + ": filament list of version " + std::to_string(v) + " is incomplete");
    } else {
      // Besides one complete save, an empty list is allowed, as each fifth loop saves one, and so
      // is the pair of names that the worker itself does not write. F12 next to F13 fails.
      expect(per_version.empty() || (per_version.size() == 2 && per_version.count("PLA Standard") &&
                                     per_version.count("PETG")),
             round + ": filament list mixes several saves");
    }
  }

  std::size_t temporary = 0;
  // Counted and not failed, since a killed process cannot clean up after itself.
  for (const auto &file : files_below(dir, ".tmp"))
    if (file.filename().string().rfind(".~", 0) == 0)
      ++temporary;
  return temporary;
}

int run(const fs::path &dir, int rounds, unsigned seed, const char *self) {
  std::mt19937 random(seed);
  std::size_t temporary = 0;
  for (int round = 1; round <= rounds; ++round) {
    const pid_t pid = fork();
    if (pid == 0) {
      // The child starts the same binary afresh instead of going on in the forked copy, so each
      // worker begins like a newly started program. If that fails, _Exit ends the child without
      // running inherited exit handlers or flushing copied output.
      execl("/proc/self/exe", self, "worker", dir.c_str(), static_cast<char *>(nullptr));
      std::_Exit(127);
    }
    // The first round lives longer so that there is something to lose afterwards.
    const int delay_ms = round == 1 ? 1500 : 5 + static_cast<int>(random() % 400);
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    kill(pid, SIGKILL);
    int status = 0;
    // Once this returns, the worker is gone and can no longer write while the checks read. It
    // would loop forever by itself, so an exit code such as 2 or 3 means that it met an error.
    waitpid(pid, &status, 0);
    expect(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL,
           "round " + std::to_string(round) + ": the worker ended before it was killed (status " +
               std::to_string(status) + ")");
    // The folder is kept from round to round, so the next worker goes on with the data just
    // checked. The summary prints the count of the last round.
    temporary = check(dir, "round " + std::to_string(round));
  }
  const Progress progress = read_progress(dir);
  std::printf("kill test: %d kills, %zu customers and %ld documents reported saved, %zu "
              "invoices cancelled, %zu temporary files left by killed saves, %d failures\n",
              rounds, progress.customers.size(), progress.documents_saved,
              progress.cancelled.size(), temporary, failures());
  // An empty log demands nothing, so most checks would pass if the worker saved nothing; this
  // turns such a run into a failure.
  expect(progress.documents_saved > 10 && progress.customers.size() > 5,
         "the worker saved too little to make the test meaningful");
  return failures() == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
  try {
    // With fewer than two arguments the mode stays empty and the usage text is printed. The exit
    // code is 0 without failed checks, 1 with some, and 2 for an exception or wrong arguments.
    const std::string mode = argc > 2 ? argv[1] : "";
    if (mode == "worker")
      worker(argv[2]);
    if (mode == "check") {
      check(argv[2], "check");
      return failures() == 0 ? 0 : 1;
    }
    if (mode == "run" && argc == 5)
      return run(fs::absolute(argv[2]), std::stoi(argv[3]),
                 static_cast<unsigned>(std::stoul(argv[4])), argv[0]);
  } catch (const std::exception &e) {
    std::fprintf(stderr, "kill_driver: %s\n", e.what());
    return 2;
  }
  std::fprintf(stderr, "usage: kill_driver run DIR ROUNDS SEED | worker DIR | check DIR\n");
  return 2;
}

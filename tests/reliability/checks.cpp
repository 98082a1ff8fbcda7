/*
 * Holds the checks and sample records for the reliability tests. A failed expectation is counted
 * and printed but does not stop the run, so one run can report several faults. SQLite and qpdf
 * judge whether databases and PDFs are whole. versioned_content and version_of belong together:
 * the first stores its item count and padding length in the JSON, the second accepts a text only
 * when both still match.
 */
#include "checks.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sqlite3.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {
int failure_count = 0;
}

void expect(bool condition, const std::string &what) {
  if (condition)
    return;
  ++failure_count;
  std::fprintf(stderr, "FAILED: %s\n", what.c_str());
}

int failures() { return failure_count; }

bool integrity_ok(const std::filesystem::path &file, std::string &answer) {
  sqlite3 *db = nullptr;
  answer.clear();
  // Without SQLITE_OPEN_CREATE a missing file is an error; creating it would yield an empty
  // database that passes the check.
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    answer = db ? sqlite3_errmsg(db) : "cannot open";
    // A failed open usually still hands out a handle, which must be closed; closing null does
    // nothing. The message is copied first because it belongs to the handle.
    sqlite3_close(db);
    return false;
  }
  sqlite3_busy_timeout(db, 5000);
  sqlite3_stmt *stmt = nullptr;
  bool ok = false;
  if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr) == SQLITE_OK) {
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      const auto *text = sqlite3_column_text(stmt, 0);
      answer += text ? reinterpret_cast<const char *>(text) : "";
      answer += ";";
    }
    // Each result row gets a semicolon, so a sound database gives exactly "ok;". Two reported
    // problems give "first;second;", and a step that fails before any row leaves the answer empty;
    // both count as failed.
    ok = answer == "ok;";
  } else {
    answer = sqlite3_errmsg(db);
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return ok;
}

bool qpdf_ok(const std::filesystem::path &file, std::string &output) {
  int out[2];
  if (pipe(out) != 0)
    return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Both output streams go into the one pipe, so error messages end up in output too.
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  const std::string path = file.string();
  const char *argv[] = {"qpdf", "--check", path.c_str(), nullptr};
  pid_t pid = 0;
  const int error =
      posix_spawnp(&pid, "qpdf", &actions, nullptr, const_cast<char **>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent has to drop its own write end before reading: while it stays open, read never
  // reports the end and the loop below hangs.
  close(out[1]);
  output.clear();
  char buffer[4096];
  ssize_t n;
  // The pipe is drained before waitpid, since a child that fills it would block on writing and
  // never exit.
  while ((n = read(out[0], buffer, sizeof buffer)) > 0)
    output.append(buffer, static_cast<std::size_t>(n));
  close(out[0]);
  // Tested only after the pipe is closed, so a failed start leaks no descriptor; there is then no
  // child to wait for.
  if (error != 0) {
    output = "qpdf could not be started";
    return false;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal has no exit code, so WIFEXITED must hold before the code is read.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::optional<std::string> read_file(const std::filesystem::path &file) {
  std::ifstream in(file, std::ios::binary);
  if (!in)
    return std::nullopt;
  std::ostringstream text;
  // An empty file sets the fail bit on text, but str() still returns "", so an empty file stays
  // distinct from an unreadable one.
  text << in.rdbuf();
  return text.str();
}

std::vector<std::filesystem::path> files_below(const std::filesystem::path &root,
                                               const std::string &extension) {
  std::vector<std::filesystem::path> found;
  std::error_code ec;
  // With the error_code overloads a missing root gives an empty list, and an error while advancing
  // ends the walk with what was found so far.
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file())
      continue;
    const std::string name = it->path().filename().string();
    // The length test comes first because the subtraction is unsigned and would wrap for names
    // shorter than the extension. For "a.json" and ".json" the comparison starts at position 1.
    if (extension.empty() ||
        (name.size() >= extension.size() &&
         name.compare(name.size() - extension.size(), extension.size(), extension) == 0))
      found.push_back(it->path());
  }
  return found;
}

std::filesystem::path make_temp_folder(const std::string &prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  // mkdtemp replaces the X characters in place, so pattern holds the real folder name afterwards.
  if (!mkdtemp(pattern.data())) {
    std::perror("mkdtemp");
    std::exit(2);
  }
  return pattern;
}

// Has no id, so save_supplier inserts it as a new row.
json company_record() {
  return json{{"supplier_number", "F-001"},
              {"company", "Schichtwerk 3D-Druck"},
              {"contact_person", "Jana Beispiel"},
              {"slogan", "Prototypen und Kleinserien"},
              {"street", "Werkstraße"},
              {"house_number", "12a"},
              {"zip", "04109"},
              {"city", "Leipzig"},
              {"country", "Deutschland"},
              {"email", "info@schichtwerk.example"},
              {"phone", "0341 1234567"},
              {"tax_number", "231/456/78901"},
              {"iban", "DE02 1203 0000 0000 2020 51"},
              {"bic", "BYLADEM1001"},
              {"bank_name", "Beispielbank"}};
}

json customer_record() {
  return json{{"id", 1},
              {"customer_number", "KD-10001"},
              {"firstname", "Hans"},
              {"lastname", "Müller"},
              {"street", "Hauptstraße"},
              {"house_number", "5"},
              {"zip", "01067"},
              {"city", "Dresden"}};
}

json new_customer_record(const std::string &firstname, std::size_t notes_length) {
  return json{{"firstname", firstname},
              {"lastname", "Dauerlauf"},
              {"city", "Dresden"},
              {"notes", std::string(notes_length, 'n')}};
}

json versioned_content(long version, std::size_t items, std::size_t padding) {
  json list = json::array();
  for (std::size_t i = 0; i < items; ++i)
    list.push_back(json{{"name", "Posten " + std::to_string(i) + " von Fassung " +
                                     std::to_string(version) + " – Gehäuse"},
                        {"qty", 1 + static_cast<int>(i % 4)},
                        {"price", 12.5},
                        {"total", 12.5 * static_cast<double>(1 + i % 4)}});
  // subTotal and total are fixed and do not follow the items. item_count and padding_length repeat
  // the arguments so that version_of can compare them with the actual sizes.
  return json{{"version", version},
              {"items", list},
              {"padding", std::string(padding, 'p')},
              {"subTotal", 100.0},
              {"tax", true},
              {"total", 119.0},
              {"item_count", items},
              {"padding_length", padding}};
}

std::optional<long> version_of(const std::string &text) {
  // With exceptions switched off, broken JSON comes back as a discarded value, so a truncated or
  // empty text leads to nullopt.
  const json content = json::parse(text, nullptr, false);
  if (content.is_discarded() || !content.is_object() || !content.contains("version") ||
      !content.contains("item_count") || !content.contains("padding_length"))
    return std::nullopt;
  // Text that parses can still be inconsistent: an item_count of 3 beside two items is rejected,
  // as is padding of another length than recorded.
  if (!content["items"].is_array() || content["items"].size() != content["item_count"] ||
      !content["padding"].is_string() ||
      content["padding"].get_ref<const std::string &>().size() != content["padding_length"])
    return std::nullopt;
  return content["version"].get<long>();
}

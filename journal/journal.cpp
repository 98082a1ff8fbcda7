#include "journal/journal.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <fmt/chrono.h>
#include <fmt/core.h>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "core/doc_types.h"
#include "core/record.h"
#include "filing/folders.h"
#include "filing/numbering.h"

namespace fs = std::filesystem;

namespace {

bool same_number(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z')
      x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z')
      y = static_cast<char>(y - 'a' + 'A');
    if (x != y)
      return false;
  }
  return true;
}

// A filing that gave a number (an overwrite keeps the one its file has).
bool gives_number(const JournalEntry &e) {
  return e.action == "save" || e.action == "cancel" || e.action == "import";
}

bool files_a_version(const JournalEntry &e) { return gives_number(e) || e.action == "overwrite"; }

// The sequence after "PREFIX-YEAR-" in `number` (case ignored), without leading zeros; empty
// when the number is of another type or year.
std::string sequence_in(std::string_view number, std::string_view pattern) {
  if (number.size() <= pattern.size() || !same_number(number.substr(0, pattern.size()), pattern))
    return {};
  std::string digits;
  for (std::size_t i = pattern.size(); i < number.size() && number[i] >= '0' && number[i] <= '9';
       ++i)
    digits.push_back(number[i]);
  const auto first = digits.find_first_not_of('0');
  return first == std::string::npos ? std::string() : digits.substr(first);
}

void sync_folder(const fs::path &folder) {
  const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
}

} // namespace

std::string journal_time() {
  const auto now = std::chrono::system_clock::now();
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  return fmt::format("{:%Y-%m-%dT%H:%M:%S}.{:03d}Z",
                     fmt::gmtime(std::chrono::system_clock::to_time_t(now)), millis);
}

fs::path archive_folder(const std::string &json_path, std::string_view time) {
  const fs::path path(json_path);
  if (path.empty() || *path.begin() != BASE_FOLDER_KUNDEN)
    throw std::invalid_argument("Nur Dokumente unter Kunden werden archiviert: " + json_path);
  // Colons cannot stand in a file name everywhere the data folder may be copied to.
  std::string stamp(time);
  std::erase(stamp, ':');
  return fs::path(ARCHIVE_FOLDER) / path.parent_path().lexically_relative(BASE_FOLDER_KUNDEN) /
         stamp;
}

const JournalEntry *JournalView::current_of(const std::string &json_path) const {
  const auto it = current.find(json_path);
  return it == current.end() ? nullptr : &rows[it->second];
}

const JournalEntry *JournalView::cancellation_of(const std::string &json_path) const {
  const auto it = cancelled_by.find(json_path);
  return it == cancelled_by.end() ? nullptr : &rows[it->second];
}

namespace {

// Takes `rows` into `view` after what it holds.
void extend(JournalView &view, std::vector<JournalEntry> rows) {
  const std::size_t first = view.rows.size();
  std::move(rows.begin(), rows.end(), std::back_inserter(view.rows));
  for (std::size_t i = first; i < view.rows.size(); ++i) {
    const JournalEntry &e = view.rows[i];
    if (!files_a_version(e) || e.json_path.empty())
      continue;
    view.current[e.json_path] = i;
    ++view.versions[e.json_path];
    if (e.action == "cancel" && !e.cancels_path.empty())
      view.cancelled_by.emplace(e.cancels_path, i);
  }
}

JournalView view_of(std::vector<JournalEntry> rows) {
  JournalView view;
  extend(view, std::move(rows));
  return view;
}

} // namespace

std::shared_ptr<const JournalView> read_journal() {
  static std::mutex mutex;
  static std::shared_ptr<JournalView> kept;
  static const Store *kept_of = nullptr; // the store and data folder the view was read from
  static dev_t device = 0;
  static ino_t inode = 0;
  const std::lock_guard lock(mutex);
  struct stat here {};
  if (::stat(".", &here) != 0 || here.st_dev != device || here.st_ino != inode ||
      kept_of != &store()) {
    kept.reset();
    device = here.st_dev;
    inode = here.st_ino;
    kept_of = &store();
  }
  const JournalEntry *last = kept && !kept->rows.empty() ? &kept->rows.back() : nullptr;
  std::optional<std::vector<JournalEntry>> after =
      last ? store().journal_after(*last, kept->rows.size()) : std::nullopt;
  if (after && after->empty())
    return kept;
  if (!after)
    kept = std::make_shared<JournalView>();
  // A view handed out stays as it was for whoever still holds it: that one grows as a copy.
  else if (kept.use_count() > 1)
    kept = std::make_shared<JournalView>(*kept);
  extend(*kept, after ? std::move(*after) : store().journal());
  return kept;
}

JournalView read_journal_of(const std::string &json_path) {
  return view_of(store().journal_of(json_path));
}

std::optional<std::string> journalled_number(const std::string &number) {
  if (number.empty())
    return std::nullopt;
  return store().journalled_file(number);
}

std::string next_number(const json &doc_type) {
  const std::string from_files = next_document_number(doc_type);
  // "PREFIX-YEAR-" of the number the files give, so that both agree on type and year.
  const std::string pattern = from_files.substr(0, from_files.rfind('-') + 1);
  std::string highest;
  std::vector<std::string> numbers;
  try {
    numbers = store().journalled_numbers(pattern);
  } catch (const std::exception &) {
    // Without a readable journal nothing can be filed either; the proposal is the files' own.
    // Not so for a desk of several: its own files are not all that was filed.
    if (store().shared())
      throw;
  }
  for (const std::string &number : numbers)
    if (std::string sequence = sequence_in(number, pattern);
        !sequence.empty() && sequence_greater(sequence, highest))
      highest = std::move(sequence);
  const std::string next = sequence_plus_one(highest.empty() ? "0" : highest);
  const std::string files_next = from_files.substr(pattern.size());
  const std::string files_sequence = files_next.substr(files_next.find_first_not_of('0'));
  if (!sequence_greater(next, files_sequence))
    return from_files;
  return fmt::format("{}{:0>3}", pattern, next);
}

void finish_pending_files() {
  try {
    const std::vector<PendingFile> pending = store().pending_files();
    if (pending.empty())
      return;
    for (const PendingFile &file : pending) {
      std::error_code ec;
      // Gone: renamed when the filing ran, or never needed.
      if (!fs::exists(file.temporary, ec))
        continue;
      if (std::rename(file.temporary.c_str(), file.target.c_str()) == 0)
        sync_folder(fs::path(file.target).parent_path());
    }
    store().clear_pending_files();
  } catch (const std::exception &) {
    // A database that cannot be read keeps its rows for the next start.
  }
}

std::string path_in_kunden(const fs::path &path) {
  const fs::path relative =
      fs::absolute(path).lexically_normal().lexically_relative(fs::current_path());
  if (relative.empty() || *relative.begin() != BASE_FOLDER_KUNDEN)
    return {};
  return relative.generic_string();
}

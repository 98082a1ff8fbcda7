#include "desks/sync.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fmt/core.h>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

#include "core/checksum.h"
#include "documents/atomic_file.h"
#include "filing/folders.h"
#include "journal/journal.h"
#include "store/store.h"

namespace fs = std::filesystem;

namespace {

// Whatever a database row names is outside input: only a plain relative path below Kunden or
// the archive is written, and never through a link that could lead elsewhere.
bool ours_to_write(const std::string &path) {
  const fs::path p(path);
  if (path.empty() || p.is_absolute() || path.find('\\') != std::string::npos ||
      path.find('\0') != std::string::npos)
    return false;
  auto part = p.begin();
  if (part == p.end() || (*part != BASE_FOLDER_KUNDEN && *part != ARCHIVE_FOLDER))
    return false;
  fs::path walked;
  for (const fs::path &component : p) {
    if (component.empty() || component == "." || component == "..")
      return false;
    walked /= component;
    // Kunden itself may be a link the user made (to another disk); nothing below it may be.
    struct stat info {};
    if (walked != p.begin()->string() && lstat(walked.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
      return false;
  }
  return true;
}

struct FileState {
  long long size = -1, mtime = -1, ctime = -1;
};

std::optional<FileState> state_of(const std::string &path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
    return std::nullopt;
  return FileState{
      static_cast<long long>(info.st_size),
      static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec,
      static_cast<long long>(info.st_ctim.tv_sec) * 1000000000LL + info.st_ctim.tv_nsec};
}

// A file changed within the last moments may change again within the clock's resolution; its
// checksum is remembered only once it has settled, as the archive check does.
bool settled(const FileState &state) {
  const long long now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
  constexpr long long SETTLED_NS = 2'000'000'000LL;
  return state.mtime < now - SETTLED_NS && state.ctime < now - SETTLED_NS;
}

std::mutex sync_mutex;
long long seen_up_to = 0; // the newest file version this process has compared

} // namespace

BroughtIn bring_in_shared_files() {
  std::lock_guard lock(sync_mutex);
  BroughtIn result;
  const std::vector<SharedFile> files = store().shared_files(seen_up_to);
  if (files.empty())
    return result;
  // Checksums of unchanged files are not read again: the archive check's memory of them.
  const auto hashed = store().hashed_files();
  std::vector<std::pair<std::string, HashedFile>> remembered;
  long long newest = seen_up_to;
  for (const SharedFile &file : files) {
    newest = std::max(newest, file.id);
    if (!ours_to_write(file.path)) {
      result.refused.push_back(
          fmt::format("Die Datenbank nennt die Datei „{}“ außerhalb von Kunden; sie wurde nicht "
                      "geschrieben.",
                      file.path));
      continue;
    }
    if (const auto state = state_of(file.path); state && state->size == file.size) {
      const auto known = hashed.find(file.path);
      std::string sha;
      if (known != hashed.end() && known->second.size == state->size &&
          known->second.mtime == state->mtime && known->second.ctime == state->ctime)
        sha = known->second.sha256;
      else {
        sha = sha256_of_file(file.path);
        if (settled(*state))
          remembered.push_back({file.path, {state->size, state->mtime, state->ctime, sha}});
      }
      if (sha == file.sha256)
        continue;
    }
    const std::string bytes = store().shared_file_bytes(file.id);
    // The bytes that arrive are held against the checksum recorded with them: a desk never
    // writes a document that differs from what was filed.
    if (sha256_hex(bytes) != file.sha256)
      throw std::runtime_error(fmt::format(
          "Die Datei {} kam aus der Datenbank anders an, als sie abgelegt wurde.", file.path));
    fs::create_directories(fs::path(file.path).parent_path());
    write_file_atomically(file.path, bytes);
    ++result.written;
  }
  if (!remembered.empty())
    store().remember_hashes(remembered);
  seen_up_to = newest;
  return result;
}

void reset_shared_files_cursor() {
  std::lock_guard lock(sync_mutex);
  seen_up_to = 0;
}

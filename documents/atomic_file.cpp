#include "documents/atomic_file.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <dirent.h>
#include <fcntl.h>
#include <fmt/core.h>
#include <memory>
#include <random>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::string_view TEMP_PREFIX = ".~druckkontor-";
constexpr std::string_view TEMP_SUFFIX = ".tmp";

[[noreturn]] void fail(int error, const std::filesystem::path &target) {
  throw std::system_error(error, std::generic_category(),
                          "Datei konnte nicht geschrieben werden: " + target.string());
}

/// The temporary file until it has been renamed; removed if anything goes wrong before.
class TempFile {
public:
  explicit TempFile(const std::filesystem::path &target) {
    std::mt19937_64 random(std::random_device{}());
    for (int attempt = 0; attempt < 16; ++attempt) {
      // ".~" cannot begin a document number, so numbering never counts a left-over file.
      path_ = target.parent_path() / fmt::format("{}{:016x}{}", TEMP_PREFIX, random(), TEMP_SUFFIX);
      // 0666: the new file gets the permissions the user's umask gives any new file.
      fd_ = open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd_ >= 0)
        return;
      if (errno != EEXIST)
        fail(errno, target);
    }
    fail(EEXIST, target);
  }
  ~TempFile() {
    if (fd_ >= 0)
      close(fd_);
    if (!renamed_)
      unlink(path_.c_str());
  }
  TempFile(const TempFile &) = delete;
  TempFile &operator=(const TempFile &) = delete;

  int fd() const { return fd_; }
  const std::filesystem::path &path() const { return path_; }
  /// Closes the descriptor; returns 0 or the error number.
  int close_file() {
    const int result = close(fd_);
    fd_ = -1;
    return result == 0 ? 0 : errno;
  }
  void mark_renamed() { renamed_ = true; }

private:
  std::filesystem::path path_;
  int fd_ = -1;
  bool renamed_ = false;
};

/// The file a rename is about to replace, held open so that the rename does not free its
/// blocks. Freeing them is work of the size of the file (and a trim on a disk mounted with
/// `discard`), done by whoever drops the last reference: held here, that is release(), which
/// can run beside the folder's fsync instead of inside the rename before it.
class OldFile {
public:
  explicit OldFile(const std::filesystem::path &target)
      : fd_(open(target.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC)) {}
  ~OldFile() { release(); }
  OldFile(const OldFile &) = delete;
  OldFile &operator=(const OldFile &) = delete;

  bool held() const { return fd_ >= 0; }
  void release() {
    if (fd_ >= 0)
      close(fd_);
    fd_ = -1;
  }

private:
  int fd_;
};

int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR)
        continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

// Old enough that no writer, in this program or a second one, can still be busy with it.
constexpr auto STALE_AFTER = std::chrono::minutes(10);

// A program killed between writing and renaming leaves its temporary file behind; the next
// successful write into that folder tidies such files away.
void remove_stale_temporaries(const std::filesystem::path &folder) {
  DIR *dir = opendir(folder.c_str());
  if (!dir)
    return;
  const auto cutoff = std::chrono::system_clock::now() - STALE_AFTER;
  while (const dirent *entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (!name.starts_with(TEMP_PREFIX) || !name.ends_with(TEMP_SUFFIX))
      continue;
    struct stat info {};
    if (fstatat(dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(info.st_mode))
      continue;
    if (std::chrono::system_clock::from_time_t(info.st_mtime) < cutoff)
      unlinkat(dirfd(dir), entry->d_name, 0);
  }
  closedir(dir);
}

} // namespace

void write_file_atomically(const std::filesystem::path &target, std::string_view bytes) {
  const FileReplacement file{target, bytes};
  write_files_atomically(std::span(&file, 1));
}

void write_files_atomically(std::span<const FileReplacement> files, const ReplaceStepHook &hook,
                            const BeforeRename &before_rename) {
  const auto step = [&hook](ReplaceStep done, const std::filesystem::path &path) {
    if (hook)
      hook(done, path);
  };

  std::vector<std::unique_ptr<TempFile>> temps;
  temps.reserve(files.size());
  for (const FileReplacement &file : files) {
    TempFile &temp = *temps.emplace_back(std::make_unique<TempFile>(file.target));
    // A file that is replaced keeps the permissions it had.
    struct stat old {};
    if (stat(file.target.c_str(), &old) == 0 && S_ISREG(old.st_mode))
      fchmod(temp.fd(), old.st_mode & 07777);
    if (int error = write_all(temp.fd(), file.bytes))
      fail(error, file.target);
    step(ReplaceStep::written, file.target);
  }

  // The data must be on disk before a rename makes it the file: otherwise a crash could leave
  // an empty file where the old one was. Each fsync waits for a journal commit; issued at the
  // same time, they land in the same commit instead of one after the other.
  std::vector<int> errors(files.size(), 0);
  const auto sync = [&](std::size_t i) {
    step(ReplaceStep::syncing, files[i].target);
    if (fsync(temps[i]->fd()) != 0)
      errors[i] = errno;
    step(ReplaceStep::synced, files[i].target);
  };
  {
    std::vector<std::jthread> helpers;
    for (std::size_t i = 1; i < files.size(); ++i)
      helpers.emplace_back(sync, i);
    if (!files.empty())
      sync(0);
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (errors[i] != 0)
      fail(errors[i], files[i].target);
    if (int error = temps[i]->close_file())
      fail(error, files[i].target);
  }

  // The new bytes are on disk under names no reader takes for a document: a record that they
  // are the document now can be committed here, and a crash from now on is finished by renaming.
  if (before_rename) {
    std::vector<std::filesystem::path> temporaries;
    temporaries.reserve(temps.size());
    for (const auto &temp : temps)
      temporaries.push_back(temp->path());
    before_rename(temporaries);
  }

  std::vector<std::unique_ptr<OldFile>> old_files;
  old_files.reserve(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    old_files.push_back(std::make_unique<OldFile>(files[i].target));
    if (rename(temps[i]->path().c_str(), files[i].target.c_str()) != 0)
      fail(errno, files[i].target);
    temps[i]->mark_renamed();
    step(ReplaceStep::renamed, files[i].target);
  }
  // Each old file on a thread of its own: the slowest of them and the folder syncs overlap.
  std::vector<std::jthread> releasers;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (old_files[i]->held())
      releasers.emplace_back([&step, &old = *old_files[i], &target = files[i].target] {
        old.release();
        step(ReplaceStep::released, target);
      });
  }

  // One sync per folder makes all its new names survive a crash.
  std::vector<std::filesystem::path> folders;
  for (const FileReplacement &file : files) {
    std::filesystem::path folder =
        file.target.parent_path().empty() ? std::filesystem::path(".") : file.target.parent_path();
    if (std::find(folders.begin(), folders.end(), folder) == folders.end())
      folders.push_back(std::move(folder));
  }
  for (const std::filesystem::path &folder : folders) {
    if (const int dir_fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir_fd >= 0) {
      fsync(dir_fd); // best effort: the new names survive a crash on file systems that need it
      close(dir_fd);
    }
    step(ReplaceStep::folder_synced, folder);
    remove_stale_temporaries(folder);
  }
}

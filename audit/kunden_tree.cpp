/*
 * Walks the Kunden folder recursively and gathers its .json and .pdf files with size and times,
 * alongside the paths that could not be opened or read. read_kunden_tree opens the top folder and
 * hands the descriptor to a TreeReader, whose folder() calls itself for subfolders and fills one
 * shared KundenTree. What vanishes during the walk is passed over silently; other errors are
 * recorded as German text. file_state builds the same FileState for a single path, so the two can
 * be compared.
 */
#include "audit/kunden_tree.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fmt/core.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/ascii.h"
#include "filing/folders.h"

namespace {

long long nanoseconds(const timespec &t) {
  return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

FileState state_of(const struct stat &st) {
  return {static_cast<long long>(st.st_size), nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)};
}

class TreeReader {
public:
  explicit TreeReader(KundenTree &tree) : tree_(tree) {}

  // `fd` is the open folder at `path`; it is closed here.
  void folder(int fd, std::string &path) {
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
      // Saved before close(), which may overwrite errno. A failed fdopendir leaves the descriptor
      // to be closed here; after a successful one, closedir closes it.
      const int error = errno;
      ::close(fd);
      tree_.unreadable.push_back({path, read_error_text(error)});
      return;
    }
    std::vector<std::string> folders;
    for (;;) {
      // readdir returns null both at the end and on an error; errno tells the two apart only if it
      // was cleared before the call.
      errno = 0;
      const dirent *entry = ::readdir(dir);
      if (!entry) {
        if (errno != 0)
          tree_.unreadable.push_back({path, read_error_text(errno)});
        break;
      }
      const std::string_view name(entry->d_name);
      if (name.empty() || name.front() == '.')
        continue;
      unsigned char type = entry->d_type;
      // Some file systems do not say what an entry is.
      if (type == DT_UNKNOWN) {
        struct stat st {};
        // Looks at the link itself, so that a link to a folder is typed DT_LNK and not entered as
        // a folder.
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
          continue; // gone meanwhile
        type = S_ISDIR(st.st_mode)   ? DT_DIR
               : S_ISLNK(st.st_mode) ? DT_LNK
               : S_ISREG(st.st_mode) ? DT_REG
                                     : DT_UNKNOWN;
      }
      if (type == DT_DIR) {
        folders.emplace_back(name);
        continue;
      }
      if ((type != DT_REG && type != DT_LNK) ||
          !(ends_with_nocase(name, ".json") || ends_with_nocase(name, ".pdf")))
        continue;
      struct stat st {};
      // A link that leads nowhere, or to anything but a file, is no document.
      std::string file = path + "/" + std::string(name);
      if (::fstatat(::dirfd(dir), entry->d_name, &st, 0) == 0) {
        if (S_ISREG(st.st_mode))
          tree_.files.emplace(std::move(file), state_of(st));
      } else if (errno != ENOENT && errno != ELOOP && errno != ENOTDIR) {
        tree_.unreadable.push_back({std::move(file), read_error_text(errno)});
      }
    }
    const int dir_fd = ::dirfd(dir);
    const std::size_t length = path.size();
    for (const std::string &sub : folders) {
      // One path buffer serves the whole recursion: "a" grows to "a/b" for the subfolder and is
      // cut back to `length` before the next one is appended.
      path.append("/").append(sub);
      // Opened relative to the folder still held open, so one descriptor stays in use per level of
      // nesting. O_NOFOLLOW refuses a folder that was replaced by a link since it was listed.
      const int sub_fd =
          ::openat(dir_fd, sub.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub_fd >= 0)
        folder(sub_fd, path);
      else if (errno != ENOENT && errno != ELOOP && errno != ENOTDIR)
        tree_.unreadable.push_back({path, read_error_text(errno)});
      path.resize(length);
    }
    ::closedir(dir);
  }

private:
  KundenTree &tree_;
};

} // namespace

KundenTree read_kunden_tree() {
  KundenTree tree;
  std::string path = BASE_FOLDER_KUNDEN;
  // Kunden itself may be a symbolic link to where the documents are kept.
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0)
    TreeReader(tree).folder(fd, path);
  else if (errno != ENOENT)
    tree.unreadable.push_back({path, read_error_text(errno)});
  return tree;
}

bool hidden_path(std::string_view path) {
  return !path.empty() && (path.front() == '.' || path.find("/.") != std::string_view::npos);
}

// `state` is written only on success; on failure the caller's value stays as it was.
int file_state(const std::string &path, FileState &state) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    return errno;
  if (!S_ISREG(st.st_mode))
    return ENOENT;
  state = state_of(st);
  return 0;
}

std::string read_error_text(int error) {
  switch (error) {
  case EACCES:
  case EPERM:
    return "keine Berechtigung";
  case EIO:
    return "Lesefehler des Datenträgers";
  case ENOENT:
    return "nicht vorhanden";
  case ENOTDIR:
    return "kein Ordner";
  case ELOOP:
    return "zu viele symbolische Verknüpfungen";
  case ENAMETOOLONG:
    return "Pfad zu lang";
  case EMFILE:
  case ENFILE:
    return "zu viele offene Dateien";
  default:
    return fmt::format("Fehler {} ({})", error, std::strerror(error));
  }
}

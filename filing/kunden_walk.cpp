#include "filing/kunden_walk.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <stdexcept>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "filing/folders.h"

namespace {

bool ends_with_nocase(std::string_view name, std::string_view ext) {
  if (name.size() <= ext.size())
    return false;
  const std::string_view tail = name.substr(name.size() - ext.size());
  return std::equal(tail.begin(), tail.end(), ext.begin(), [](char a, char b) {
    return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
  });
}

long long mtime_ns(const struct stat &st) {
  return static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

// A folder tree of a few thousand customers has tens of thousands of folders, and reading
// each of them (open, getdents, close) was most of what a later listing cost. A folder's
// modification time changes whenever a name in it is added, removed or renamed, so a folder
// whose time and inode are as when it was last read still holds the same names and needs only
// a stat; the project files in it are still stat'ed one by one, because a file written in
// place does not touch its folder.
class KundenWalker {
public:
  KundenWalker(Walk &walk, std::unordered_map<std::string, FolderListing> &known)
      : walk_(walk), known_(known), buffer_(64 * 1024) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // A folder changed twice within one tick of the file system's clock keeps its time; one
    // changed this recently is read again next time. Three seconds cover FAT's two.
    settled_before_ = (static_cast<long long>(now.tv_sec) - 3) * 1000000000LL + now.tv_nsec;
  }

  void folder(std::string &path, bool root) {
    struct stat st {};
    if (::fstatat(AT_FDCWD, path.c_str(), &st, root ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT && errno != EACCES)
        fail(path, errno);
      return;
    }
    if (!S_ISDIR(st.st_mode))
      return;
    const auto inode = static_cast<long long>(st.st_ino);
    // What remains in known_ after the walk was not found.
    const auto it = known_.find(path);
    const bool remembered = it != known_.end();
    if (remembered && it->second.mtime == mtime_ns(st) && it->second.inode == inode) {
      seen_.push_back(it);
      visit(path, it->second.entries);
      return;
    }
    bool cacheable = mtime_ns(st) < settled_before_;
    FolderListing listing{-1, inode, {}};
    if (!read_folder(path, root, listing.entries, cacheable)) {
      if (remembered)
        known_.erase(it);
      walk_.gone.push_back(path);
      return;
    }
    if (cacheable)
      listing.mtime = mtime_ns(st);
    // A folder still too recent to trust, read again and found as it was: nothing to store.
    if (remembered && it->second.mtime == listing.mtime && it->second.inode == listing.inode &&
        it->second.entries == listing.entries) {
      seen_.push_back(it);
      visit(path, it->second.entries);
      return;
    }
    if (remembered)
      known_.erase(it);
    FolderListing &stored = walk_.changed[path] = std::move(listing);
    visit(path, stored.entries);
  }

  // Folders that were remembered and seen again are taken out of known_ only here, because
  // their listings were in use during the walk.
  const std::string &failure() const { return failure_; }

  void finish() {
    for (const auto &it : seen_)
      known_.erase(it);
    for (auto &[path, listing] : known_)
      walk_.gone.push_back(path);
  }

private:
  using Known = std::unordered_map<std::string, FolderListing>;

  // The relevant names of the folder at `path` into `entries`; false when it cannot be read.
  bool read_folder(const std::string &path, bool root, std::string &entries, bool &cacheable) {
    entries.clear();
    const int fd =
        ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (root ? 0 : O_NOFOLLOW));
    if (fd < 0) {
      // A folder without read permission is left out, as one that vanished meanwhile.
      if (errno != EACCES && errno != ENOENT)
        fail(path, errno);
      return false;
    }
    for (;;) {
      const ssize_t got = ::getdents64(fd, buffer_.data(), buffer_.size());
      if (got < 0) {
        fail(path, errno);
        break;
      }
      if (got == 0)
        break;
      for (ssize_t at = 0; at < got;) {
        const auto *entry = reinterpret_cast<const struct dirent64 *>(buffer_.data() + at);
        at += entry->d_reclen;
        const std::string_view name(entry->d_name);
        if (name == "." || name == "..")
          continue;
        unsigned char type = entry->d_type;
        struct stat st {};
        // Some file systems do not say what an entry is.
        if (type == DT_UNKNOWN) {
          if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
          type = S_ISDIR(st.st_mode)   ? DT_DIR
                 : S_ISLNK(st.st_mode) ? DT_LNK
                 : S_ISREG(st.st_mode) ? DT_REG
                                       : DT_UNKNOWN;
        }
        // A symbolic link counts as the file it leads to; folders behind one are not entered.
        // Where it leads can change without its folder, so such a folder is always read.
        if (type == DT_LNK) {
          cacheable = false;
          if (::fstatat(fd, entry->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode))
            continue;
          type = DT_REG;
        }
        char kind = 0;
        if (type == DT_DIR)
          kind = 'd';
        // Temporary files of a save in progress are never documents.
        else if (type != DT_REG || name.starts_with(".~"))
          continue;
        else if (ends_with_nocase(name, ".json"))
          kind = 'j';
        else if (ends_with_nocase(name, ".pdf"))
          kind = 'p';
        else
          continue;
        if (!entries.empty())
          entries += '/';
        entries += kind;
        entries += name;
      }
    }
    ::close(fd);
    return true;
  }

  void visit(std::string &path, const std::string &entries) {
    std::vector<std::string_view> folders, projects, pdfs;
    for (std::size_t at = 0; at < entries.size();) {
      std::size_t end = entries.find('/', at);
      if (end == std::string::npos)
        end = entries.size();
      const std::string_view name(entries.data() + at + 1, end - at - 1);
      switch (entries[at]) {
      case 'd':
        folders.push_back(name);
        break;
      case 'j':
        projects.push_back(name);
        break;
      default:
        pdfs.push_back(name);
      }
      at = end + 1;
    }
    const std::size_t length = path.size();
    for (const std::string_view project : projects) {
      path.append("/").append(project);
      add_project(path, project, pdfs);
      path.resize(length);
    }
    // A PDF beside a project file of the same name belongs to it; one alone is a document.
    for (const std::string_view pdf : pdfs) {
      const std::string_view stem = pdf.substr(0, pdf.size() - 4);
      if (std::none_of(projects.begin(), projects.end(),
                       [&](std::string_view p) { return p.substr(0, p.size() - 5) == stem; })) {
        path.append("/").append(pdf);
        walk_.files.push_back({path, path, 0, 0, 0, false});
        path.resize(length);
      }
    }
    for (const std::string_view sub : folders) {
      path.append("/").append(sub);
      folder(path, false);
      path.resize(length);
    }
  }

  void add_project(const std::string &path, std::string_view name,
                   const std::vector<std::string_view> &pdfs) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
      return;
    FoundFile file{path,
                   {},
                   static_cast<long long>(st.st_size),
                   mtime_ns(st),
                   static_cast<long long>(st.st_ino),
                   true};
    const std::string_view stem = name.substr(0, name.size() - 5);
    if (std::any_of(pdfs.begin(), pdfs.end(), [&](std::string_view pdf) {
          return pdf.size() == stem.size() + 4 && pdf.starts_with(stem) && pdf.ends_with(".pdf");
        }))
      file.pdf_path = file.path.substr(0, file.path.size() - 5) + ".pdf";
    walk_.files.push_back(std::move(file));
  }

  void fail(const std::string &path, int error) {
    if (failure_.empty())
      failure_ = path + ": " + std::generic_category().message(error);
  }

  Walk &walk_;
  std::string failure_; // why a folder could not be read; the list would have holes
  Known &known_;
  std::vector<Known::iterator> seen_;
  std::vector<char> buffer_;
  long long settled_before_ = 0;
};

} // namespace

Walk walk_kunden(std::unordered_map<std::string, FolderListing> &known) {
  Walk walk;
  std::string path = BASE_FOLDER_KUNDEN;
  KundenWalker walker(walk, known);
  // Kunden itself may be a symbolic link to where the documents are kept.
  walker.folder(path, true);
  walker.finish();
  // A list with holes would look complete; better to say that the folder could not be read.
  if (!walker.failure().empty())
    throw std::runtime_error("Der Ordner Kunden konnte nicht vollständig gelesen werden: " +
                             walker.failure());
  return walk;
}

#include "filing/kunden_walk.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <dirent.h>
#include <exception>
#include <fcntl.h>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

#include "core/ascii.h"
#include "filing/folders.h"

namespace {

long long mtime_ns(const struct stat &st) {
  return static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

// Listings begin with this mark since they also name the files that are no documents (for
// the next number); a listing remembered without it is read again once.
constexpr char LISTING_MARK = '+';

bool current_format(const FolderListing &listing) {
  return !listing.entries.empty() && listing.entries[0] == LISTING_MARK;
}

// The folder listings this process read or took from the store, so that a later walk (the
// list, the next number) needs only a stat per folder and no query. Each is trusted only while
// its folder's time and inode are as when it was read, so files added, removed or renamed by
// hand show all the same; the program itself files by renaming, which changes the folder's
// time too. They belong to one data folder: another working directory forgets them.
struct Remembered {
  FolderListing listing;
  unsigned walk = 0; // the last walk that used it
};

struct Memory {
  dev_t device = 0;
  ino_t inode = 0;
  unsigned walk = 0;
  std::unordered_map<std::string, Remembered> folders;
};

Memory &memory() {
  static Memory remembered;
  return remembered;
}

// The memory of the data folder that is the working directory now, counting one walk more.
Memory &memory_for_this_walk() {
  Memory &m = memory();
  struct stat here {};
  if (::stat(".", &here) != 0 || here.st_dev != m.device || here.st_ino != m.inode) {
    m.folders.clear();
    m.device = here.st_dev;
    m.inode = here.st_ino;
  }
  ++m.walk;
  return m;
}

// A folder tree of a few thousand customers has tens of thousands of folders, and reading
// each of them (open, getdents, close) was most of what a later listing cost. A folder's
// modification time changes whenever a name in it is added, removed or renamed, so a folder
// whose time and inode are as when it was last read still holds the same names and needs only
// a stat; the project files in it are left unchecked when the caller allows it (it knows what
// it read of them), else stat'ed one by one.
class KundenWalker {
public:
  /// `names`: only every file's name is wanted (the next number), nothing is stat'ed or
  /// stored but the memory.
  KundenWalker(Walk &walk, std::unordered_map<std::string, FolderListing> &known, Memory &memory,
               std::function<void(std::string_view)> names = {}, bool unchecked_allowed = false)
      : walk_(walk), known_(known), memory_(memory), names_(std::move(names)),
        unchecked_allowed_(unchecked_allowed), buffer_(64 * 1024) {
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
    const long long mtime = mtime_ns(st);
    // What the walk neither saw unchanged nor read anew was not found.
    const auto it = known_.find(path);
    const bool remembered = it != known_.end();
    const auto kept = memory_.folders.find(path);
    if (kept != memory_.folders.end() && kept->second.listing.mtime == mtime &&
        kept->second.listing.inode == inode) {
      kept->second.walk = memory_.walk;
      // The store may still hold what an earlier walk (or an older program) read.
      const FolderListing &listing = kept->second.listing;
      if (!names_ && remembered &&
          (it->second.mtime != listing.mtime || it->second.inode != listing.inode ||
           it->second.entries != listing.entries)) {
        walk_.changed[path] = listing;
      } else if (!names_ && remembered) {
        seen_.insert(&it->second);
      } else if (!names_) {
        walk_.changed[path] = listing;
      }
      visit(path, listing.entries, true);
      return;
    }
    if (remembered && it->second.mtime == mtime && it->second.inode == inode &&
        current_format(it->second)) {
      seen_.insert(&it->second);
      keep(path, it->second);
      visit(path, it->second.entries, true);
      return;
    }
    bool cacheable = mtime < settled_before_;
    FolderListing listing{-1, inode, {}};
    // A folder that cannot be read is forgotten, as one that vanished meanwhile.
    if (!read_folder(path, root, listing.entries, cacheable))
      return;
    if (cacheable) {
      listing.mtime = mtime;
      keep(path, listing);
    }
    if (names_) {
      visit(path, listing.entries);
      return;
    }
    // A folder still too recent to trust, read again and found as it was: nothing to store.
    if (remembered && it->second.mtime == listing.mtime && it->second.inode == listing.inode &&
        it->second.entries == listing.entries) {
      seen_.insert(&it->second);
      visit(path, it->second.entries);
      return;
    }
    FolderListing &stored = walk_.changed[path] = std::move(listing);
    visit(path, stored.entries);
  }

  const std::string &failure() const { return failure_; }

  // known_ becomes what is remembered now: what was read anew replaces what it held, and
  // what was not found (or could not be read) is forgotten. Only here, because its listings
  // were in use during the walk.
  void finish() {
    for (auto at = known_.begin(); at != known_.end();) {
      if (seen_.count(&at->second)) {
        ++at;
      } else if (!walk_.changed.count(at->first)) {
        // Not reached (removed, unreadable, or below a folder that went).
        walk_.gone.push_back(at->first);
        at = known_.erase(at);
      } else {
        ++at;
      }
    }
    for (const auto &[path, listing] : walk_.changed)
      known_[path] = listing;
    forget_unused();
  }

  // Folders no longer reached (removed, or behind a folder that changed) are forgotten.
  void forget_unused() {
    std::erase_if(memory_.folders,
                  [&](const auto &folder) { return folder.second.walk != memory_.walk; });
  }

private:
  using Known = std::unordered_map<std::string, FolderListing>;

  void keep(const std::string &path, const FolderListing &listing) {
    // A walker on a thread of its own leaves the shared memory to its parent.
    if (deferred_) {
      deferred_->emplace_back(path, listing);
      return;
    }
    Remembered &kept = memory_.folders[path];
    kept.listing = listing;
    kept.walk = memory_.walk;
  }

  // The relevant names of the folder at `path` into `entries`; false when it cannot be read.
  bool read_folder(const std::string &path, bool root, std::string &entries, bool &cacheable) {
    entries.assign(1, LISTING_MARK);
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
        cacheable = false; // what was read may not be all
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
          const bool leads_somewhere = ::fstatat(fd, entry->d_name, &st, 0) == 0;
          if (leads_somewhere && S_ISDIR(st.st_mode))
            continue;
          type = leads_somewhere && S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
        }
        // Any other file is no document, but its name may still carry a number ('o').
        char kind = 'o';
        if (type == DT_DIR)
          kind = 'd';
        // Temporary files of a save in progress are never documents.
        else if (type != DT_REG || name.starts_with(".~"))
          kind = 'o';
        else if (ends_with_nocase(name, ".json"))
          kind = 'j';
        else if (ends_with_nocase(name, ".pdf"))
          kind = 'p';
        entries += '/';
        entries += kind;
        entries += name;
      }
    }
    ::close(fd);
    return true;
  }

  // `settled`: the folder is as when it was read, so are the files in it that the caller knows.
  void visit(std::string &path, const std::string &entries, bool settled = false) {
    std::vector<std::string_view> folders, projects, pdfs;
    // "+", then "/" and a kind letter before each name.
    for (std::size_t at = 3; at <= entries.size();) {
      std::size_t end = entries.find('/', at);
      if (end == std::string::npos)
        end = entries.size();
      const std::string_view name(entries.data() + at, end - at);
      const char kind = entries[at - 1];
      if (kind == 'd')
        folders.push_back(name);
      else if (names_)
        names_(name);
      else if (kind == 'j')
        projects.push_back(name);
      else if (kind == 'p')
        pdfs.push_back(name);
      at = end + 2;
    }
    const std::size_t length = path.size();
    for (const std::string_view project : projects) {
      path.append("/").append(project);
      add_project(path, project, pdfs, settled);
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
    if (!names_ && !deferred_ && folders.size() >= PARALLEL_FROM) {
      walk_in_parallel(path, folders);
      return;
    }
    for (const std::string_view sub : folders) {
      path.append("/").append(sub);
      folder(path, false);
      path.resize(length);
    }
  }

  // Tens of thousands of folders cost a stat each, the kernel's path lookups, which run side
  // by side on several cores: the customer folders are shared out among a few walkers that
  // only read what is shared (what the store and the memory hold) and keep what they find to
  // themselves, joined in the order of a walk on one thread.
  static constexpr std::size_t PARALLEL_FROM = 64;
  // As many as the allocator has arenas (core/allocator.h): a walker allocates its paths.
  static constexpr unsigned WALKERS = 4;

  void walk_in_parallel(const std::string &path, const std::vector<std::string_view> &folders) {
    const unsigned walkers = std::clamp(std::thread::hardware_concurrency(), 1u, WALKERS);
    struct Part {
      Walk walk;
      std::vector<std::pair<std::string, FolderListing>> kept;
      std::unordered_set<const FolderListing *> seen;
      std::string failure;
      std::exception_ptr error;
    };
    std::vector<Part> parts(walkers);
    const std::size_t per_part = (folders.size() + walkers - 1) / walkers;
    const auto walk_part = [&](unsigned index) {
      Part &part = parts[index];
      try {
        KundenWalker child(part.walk, known_, memory_, {}, unchecked_allowed_);
        child.deferred_ = &part.kept;
        child.settled_before_ = settled_before_;
        std::string sub_path = path;
        for (std::size_t i = index * per_part; i < std::min(folders.size(), (index + 1) * per_part);
             ++i) {
          sub_path.append("/").append(folders[i]);
          child.folder(sub_path, false);
          sub_path.resize(path.size());
        }
        part.seen = std::move(child.seen_);
        part.failure = std::move(child.failure_);
      } catch (...) {
        part.error = std::current_exception();
      }
    };
    {
      std::vector<std::jthread> threads;
      for (unsigned t = 1; t < walkers; ++t)
        threads.emplace_back(walk_part, t);
      walk_part(0);
    }
    for (Part &part : parts) {
      if (part.error)
        std::rethrow_exception(part.error);
      if (failure_.empty())
        failure_ = std::move(part.failure);
      for (auto &[kept_path, listing] : part.kept)
        keep(kept_path, listing);
      seen_.insert(part.seen.begin(), part.seen.end());
      for (auto &[changed_path, listing] : part.walk.changed)
        walk_.changed.insert_or_assign(changed_path, std::move(listing));
      std::move(part.walk.files.begin(), part.walk.files.end(), std::back_inserter(walk_.files));
    }
  }

  void add_project(const std::string &path, std::string_view name,
                   const std::vector<std::string_view> &pdfs, bool settled) {
    FoundFile file{path, {}, -1, -1, -1, true, true};
    if (!settled || !unchecked_allowed_) {
      struct stat st {};
      if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return;
      file.size = static_cast<long long>(st.st_size);
      file.mtime = mtime_ns(st);
      file.inode = static_cast<long long>(st.st_ino);
      file.unchecked = false;
    }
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
  Memory &memory_;
  std::function<void(std::string_view)> names_;
  bool unchecked_allowed_ = false;
  std::unordered_set<const FolderListing *> seen_; // remembered, in known_, and unchanged
  std::vector<char> buffer_;
  long long settled_before_ = 0;
  /// Set on a walker of a part of the tree: the folders it keeps, for its parent to remember.
  std::vector<std::pair<std::string, FolderListing>> *deferred_ = nullptr;
};

} // namespace

Walk walk_kunden(std::unordered_map<std::string, FolderListing> &known, bool unchecked) {
  Walk walk;
  std::string path = BASE_FOLDER_KUNDEN;
  KundenWalker walker(walk, known, memory_for_this_walk(), {}, unchecked);
  // Kunden itself may be a symbolic link to where the documents are kept.
  walker.folder(path, true);
  // A list with holes would look complete; better to say that the folder could not be read.
  if (!walker.failure().empty())
    throw std::runtime_error("Der Ordner Kunden konnte nicht vollständig gelesen werden: " +
                             walker.failure());
  walker.finish();
  return walk;
}

void forget_remembered_folders() { memory().folders.clear(); }

void walk_kunden_names(const std::function<void(std::string_view)> &name) {
  Walk walk;
  std::unordered_map<std::string, FolderListing> none;
  KundenWalker walker(walk, none, memory_for_this_walk(), name);
  std::string path = BASE_FOLDER_KUNDEN;
  walker.folder(path, true);
  walker.forget_unused();
}

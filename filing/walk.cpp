#include "filing/walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct DirCloser {
  void operator()(DIR *dir) const { closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// O_NOFOLLOW: a symbolic link is never entered, so links cannot lead the walk in circles.
DirHandle open_subfolder(int parent_fd, const char *name) {
  const int fd = openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    return nullptr;
  DIR *dir = fdopendir(fd);
  if (!dir)
    close(fd);
  return DirHandle(dir);
}

enum class EntryKind { folder, file, skip };

// Only entries whose type the directory listing leaves open cost a stat. A link counts as a
// file unless it points at a folder, which is neither counted nor entered.
EntryKind kind_of(int dir_fd, const dirent &entry) {
  unsigned char type = entry.d_type;
  struct stat st {};
  if (type == DT_UNKNOWN) {
    if (fstatat(dir_fd, entry.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
      return EntryKind::skip;
    if (S_ISDIR(st.st_mode))
      return EntryKind::folder;
    type = S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
  }
  if (type == DT_DIR)
    return EntryKind::folder;
  if (type == DT_LNK && fstatat(dir_fd, entry.d_name, &st, 0) == 0 && S_ISDIR(st.st_mode))
    return EntryKind::skip;
  return EntryKind::file;
}

struct Level {
  DirHandle dir;
  std::filesystem::path folder;
};

} // namespace

// Depth first with one open listing per level: memory grows with the depth of the tree, not
// with the number of its files.
void walk_files(const std::filesystem::path &root, FileVisitor &visitor) {
  const int root_fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root_fd < 0)
    return;
  DIR *root_dir = fdopendir(root_fd);
  if (!root_dir) {
    close(root_fd);
    return;
  }
  std::vector<Level> stack;
  stack.push_back({DirHandle(root_dir), root});
  const auto enter = [&stack](DirHandle sub, const char *name) {
    if (sub) {
      std::filesystem::path folder = stack.back().folder / name;
      stack.push_back({std::move(sub), std::move(folder)});
    }
  };
  while (!stack.empty()) {
    DIR *dir = stack.back().dir.get();
    const dirent *entry = readdir(dir);
    if (!entry) {
      stack.pop_back();
      continue;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..")
      continue;
    if (entry->d_type == DT_REG) {
      if (visitor.wants(name) && !visitor.found(stack.back().folder, name))
        return;
      continue;
    }
    if (entry->d_type == DT_DIR) {
      enter(open_subfolder(dirfd(dir), entry->d_name), entry->d_name);
      continue;
    }
    // Links and entries of unknown type cost a stat, links only when their name matters.
    const bool wanted = visitor.wants(name);
    if (entry->d_type == DT_LNK && !wanted)
      continue;
    switch (kind_of(dirfd(dir), *entry)) {
    case EntryKind::folder:
      enter(open_subfolder(dirfd(dir), entry->d_name), entry->d_name);
      break;
    case EntryKind::file:
      if (wanted && !visitor.found(stack.back().folder, name))
        return;
      break;
    case EntryKind::skip:
      break;
    }
  }
}

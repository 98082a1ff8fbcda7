/*
 * Moves the whole process into a new temporary directory while an object lives, then goes back and
 * deletes the tree. The current directory is process-wide, so lifetimes must nest.
 */
#include "tests/support/workdir.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

ScopedWorkdir::ScopedWorkdir() : previous_(std::filesystem::current_path()) {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "druckkontor-test-XXXXXX").string();
  // mkdtemp overwrites the X characters in place, so pattern holds the real name afterwards.
  if (!mkdtemp(pattern.data()))
    throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  std::filesystem::current_path(path_);
}

ScopedWorkdir::~ScopedWorkdir() {
  // Errors go into ec because an exception leaving a destructor would terminate the program.
  std::error_code ec;
  std::filesystem::current_path(previous_, ec);
  // Tests make folders unreadable on purpose; give them back so the tree can go.
  for (auto it = std::filesystem::recursive_directory_iterator(
           path_, std::filesystem::directory_options::skip_permission_denied, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  // The walk yields only entries below path_, not path_ itself.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

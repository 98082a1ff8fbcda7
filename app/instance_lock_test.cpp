/*
 * Checks that a data folder can be locked by one holder at a time. A second attempt on the same
 * folder has to fail with a message naming that folder, also when the folder cannot be written to,
 * and the descriptor behind the lock has to close on exec.
 */
#include "app/instance_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/workdir.h"

namespace {

// flock belongs to the open file: a second lock in this process meets the first like a second
// program would. The first lock stays held until the test program ends, as in the program.
TEST(InstanceLock, SecondHolderOfOneFolderIsRefusedNamingIt) {
  ScopedWorkdir dir;
  const InstanceLock first = lock_data_folder(dir.path());
  ASSERT_TRUE(first.held) << first.refusal;
  EXPECT_TRUE(std::filesystem::exists(dir.path() / INSTANCE_LOCK_FILE));

  const InstanceLock second = lock_data_folder(dir.path());
  EXPECT_FALSE(second.held);
  EXPECT_TRUE(second.held_elsewhere);
  EXPECT_NE(second.refusal.find("läuft bereits"), std::string::npos) << second.refusal;
  EXPECT_NE(second.refusal.find(dir.path().string()), std::string::npos) << second.refusal;

  ScopedWorkdir other;
  EXPECT_TRUE(lock_data_folder(other.path()).held) << "another folder is another instance";
}

TEST(InstanceLock, ReadOnlyFolderIsStillHeldOnce) {
  if (geteuid() == 0)
    GTEST_SKIP() << "root writes into read-only folders";
  ScopedWorkdir dir;
  const auto folder = dir.path() / "nur-lesen";
  std::filesystem::create_directory(folder);
  chmod(folder.c_str(), 0555);
  const InstanceLock first = lock_data_folder(folder);
  const InstanceLock second = lock_data_folder(folder);
  // Both locks are taken while the mode is 0555; write permission comes back before the results
  // are looked at.
  chmod(folder.c_str(), 0755);
  EXPECT_TRUE(first.held) << first.refusal;
  EXPECT_TRUE(second.held_elsewhere) << second.refusal;
}

TEST(InstanceLock, StartedProgramsDoNotInheritTheLock) {
  ScopedWorkdir dir;
  // The returned object is a temporary and gone after this statement, yet the scan below still
  // expects the descriptor to be open.
  ASSERT_TRUE(lock_data_folder(dir.path()).held);
  bool found = false;
  for (int fd = 3; fd < 1024; ++fd) {
    char link[64], target[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0)
      continue;
    // readlink writes no terminator; the size passed above left one byte free for it.
    target[n] = '\0';
    if (std::string(target) == (dir.path() / INSTANCE_LOCK_FILE).string()) {
      found = true;
      EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
    }
  }
  // Without this the test would pass with nothing checked when no descriptor pointed to the lock
  // file.
  EXPECT_TRUE(found);
}

} // namespace

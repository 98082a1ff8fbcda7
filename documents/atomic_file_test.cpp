#include "documents/atomic_file.h"

#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include "tests/support/files.h"
#include "tests/support/workdir.h"

namespace fs = std::filesystem;

namespace {

// Writes beyond `limit` bytes fail with EFBIG, as they would on a full disk.
class FileSizeLimit {
public:
  explicit FileSizeLimit(rlim_t limit) {
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &old_);
    rlimit lower = old_;
    lower.rlim_cur = limit;
    setrlimit(RLIMIT_FSIZE, &lower);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, old_handler_);
  }

private:
  rlimit old_{};
  void (*old_handler_)(int);
};

} // namespace

TEST(AtomicFile, ReplacesTheOldFileAndLeavesNoTemporaryFile) {
  ScopedWorkdir dir;
  fs::create_directory("ordner");
  std::ofstream("ordner/RE-2025-001_A.pdf") << "alte Fassung, länger als die neue";
  fs::permissions("ordner/RE-2025-001_A.pdf",
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  write_file_atomically("ordner/RE-2025-001_A.pdf", "neu");
  EXPECT_EQ(read_file("ordner/RE-2025-001_A.pdf"), "neu");
  EXPECT_EQ(names_in("ordner"), std::vector<std::string>{"RE-2025-001_A.pdf"});
  EXPECT_EQ(fs::status("ordner/RE-2025-001_A.pdf").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST(AtomicFile, FailureKeepsTheOldFileWholeAndRemovesTheTemporaryFile) {
  ScopedWorkdir dir;
  const std::string old_content(4000, 'a');
  std::ofstream("RE-2025-001_A.pdf") << old_content;
  {
    FileSizeLimit full_disk(1000);
    EXPECT_THROW(write_file_atomically("RE-2025-001_A.pdf", std::string(5000, 'b')),
                 std::system_error);
  }
  EXPECT_EQ(read_file("RE-2025-001_A.pdf"), old_content);
  EXPECT_EQ(names_in("."), std::vector<std::string>{"RE-2025-001_A.pdf"});

  // A folder in the file's place cannot be replaced; it stays as it was.
  fs::create_directories("RE-2025-002_B.pdf/inhalt");
  EXPECT_THROW(write_file_atomically("RE-2025-002_B.pdf", "neu"), std::system_error);
  EXPECT_TRUE(fs::is_directory("RE-2025-002_B.pdf/inhalt"));
  EXPECT_EQ(names_in("."), (std::vector<std::string>{"RE-2025-001_A.pdf", "RE-2025-002_B.pdf"}));
}

TEST(AtomicFile, MissingFolderIsNotMade) {
  ScopedWorkdir dir;
  EXPECT_THROW(write_file_atomically("weg/RE-2025-001_A.json", "{}"), std::system_error);
  EXPECT_FALSE(fs::exists("weg"));
}

TEST(AtomicFile, TidiesTemporaryFilesLeftByAKilledWriter) {
  ScopedWorkdir dir;
  {
    std::ofstream(".~druckkontor-00000000000000aa.tmp") << "half";
    std::ofstream(".~druckkontor-00000000000000bb.tmp") << "busy";
    std::ofstream(".~other.tmp") << "not ours";
  }
  fs::last_write_time(".~druckkontor-00000000000000aa.tmp",
                      fs::file_time_type::clock::now() - std::chrono::hours(1));
  write_file_atomically("RE-2026-001_X.json", "{}");
  // The fresh one may belong to a second program writing right now.
  EXPECT_EQ(names_in("."), (std::vector<std::string>{".~druckkontor-00000000000000bb.tmp",
                                                     ".~other.tmp", "RE-2026-001_X.json"}));
}

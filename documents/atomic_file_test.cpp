#include "documents/atomic_file.h"

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <iterator>
#include <mutex>
#include <string>
#include <sys/resource.h>
#include <vector>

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

namespace {

// Records the steps of a replacement. A sync waits until every file's sync has begun: if the
// syncs ran one after the other, the first would wait in vain until the deadline.
class StepRecorder {
public:
  explicit StepRecorder(std::size_t files) : files_(files) {}
  void operator()(ReplaceStep step, const fs::path &path) {
    std::unique_lock lock(mutex_);
    steps_.push_back(name(step) + " " + path.filename().string());
    if (step != ReplaceStep::syncing)
      return;
    ++syncing_;
    changed_.notify_all();
    if (!changed_.wait_for(lock, std::chrono::seconds(60), [this] { return syncing_ == files_; }))
      steps_.push_back("sync waited alone");
  }
  std::vector<std::string> steps() {
    std::lock_guard lock(mutex_);
    return steps_;
  }

private:
  static std::string name(ReplaceStep step) {
    switch (step) {
    case ReplaceStep::written:
      return "written";
    case ReplaceStep::syncing:
      return "syncing";
    case ReplaceStep::synced:
      return "synced";
    case ReplaceStep::renamed:
      return "renamed";
    case ReplaceStep::folder_synced:
      return "folder synced";
    case ReplaceStep::released:
      return "released";
    }
    return "?";
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t files_;
  std::size_t syncing_ = 0;
  std::vector<std::string> steps_;
};

std::size_t open_descriptors() {
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

} // namespace

TEST(AtomicFiles, BothFilesAreSyncedTogetherThenRenamedThenTheFolderSyncedOnce) {
  ScopedWorkdir dir;
  fs::create_directory("ordner");
  write_file("ordner/RE-2025-001_A.pdf", "altes PDF");
  StepRecorder recorder(2);
  const FileReplacement files[] = {{"ordner/RE-2025-001_A.json", "{\"neu\": 1}"},
                                   {"ordner/RE-2025-001_A.pdf", "neues PDF"}};
  const std::size_t descriptors_before = open_descriptors();
  write_files_atomically(files, std::ref(recorder));
  EXPECT_EQ(open_descriptors(), descriptors_before) << "a file was left open";

  EXPECT_EQ(read_file("ordner/RE-2025-001_A.json"), "{\"neu\": 1}");
  EXPECT_EQ(read_file("ordner/RE-2025-001_A.pdf"), "neues PDF");
  EXPECT_EQ(names_in("ordner"),
            (std::vector<std::string>{"RE-2025-001_A.json", "RE-2025-001_A.pdf"}));

  const std::vector<std::string> steps = recorder.steps();
  ASSERT_EQ(steps.size(), 10u) << testing::PrintToString(steps);
  // Both written before the first sync; the syncs overlap, so their order is free.
  EXPECT_EQ(steps[0], "written RE-2025-001_A.json");
  EXPECT_EQ(steps[1], "written RE-2025-001_A.pdf");
  EXPECT_THAT(
      std::vector(steps.begin() + 2, steps.begin() + 6),
      testing::UnorderedElementsAre("syncing RE-2025-001_A.json", "syncing RE-2025-001_A.pdf",
                                    "synced RE-2025-001_A.json", "synced RE-2025-001_A.pdf"));
  EXPECT_TRUE(steps[2].starts_with("syncing") && steps[3].starts_with("syncing"))
      << "the second sync began only after the first had ended";
  // Renamed only when both are on disk, the project file first. Then one folder sync, and
  // beside it the old PDF is let go (there was no old project file to let go).
  EXPECT_EQ(std::vector(steps.begin() + 6, steps.begin() + 8),
            (std::vector<std::string>{"renamed RE-2025-001_A.json", "renamed RE-2025-001_A.pdf"}));
  EXPECT_THAT(std::vector(steps.begin() + 8, steps.end()),
              testing::UnorderedElementsAre("folder synced ordner", "released RE-2025-001_A.pdf"));
}

TEST(AtomicFiles, AFailureLeavesEveryFileNotYetRenamedAsItWas) {
  struct Case {
    const char *what;
    const char *second_target;
    const char *first_after; // the first file's content after the failure
  };
  const Case cases[] = {
      // No temporary file can be made: nothing is renamed.
      {"second folder missing", "weg/RE-2025-001_A.pdf", "alt"},
      // The second rename fails after the first: the first file is new and whole.
      {"folder in the second file's place", "RE-2025-001_A.pdf", "neu"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScopedWorkdir dir;
    write_file("RE-2025-001_A.json", "alt");
    fs::create_directories("RE-2025-001_A.pdf/inhalt");
    const FileReplacement files[] = {{"RE-2025-001_A.json", "neu"}, {c.second_target, "neu"}};
    EXPECT_THROW(write_files_atomically(files), std::system_error);
    EXPECT_EQ(read_file("RE-2025-001_A.json"), c.first_after);
    EXPECT_TRUE(fs::is_directory("RE-2025-001_A.pdf/inhalt"));
    EXPECT_EQ(names_in("."), (std::vector<std::string>{"RE-2025-001_A.json", "RE-2025-001_A.pdf"}));
  }
}

#include "desks/sync.h"

#include <fmt/core.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/checksum.h"
#include "documents/saving.h"
#include "store/store.h"
#include "tests/support/files.h"
#include "tests/support/postgres.h"
#include "tests/support/postgres_sql.h"
#include "tests/support/records.h"
#include "tests/support/workdir.h"

namespace fs = std::filesystem;

namespace {

// While this lives, every operation works on the shared database, as on a desk started with
// --database. No test chooses a store otherwise, so what comes back at the end is the default
// every other test works on (the SQLite files of the working directory).
class SharedStoreInUse {
public:
  explicit SharedStoreInUse(std::string url) : url_(std::move(url)) {}
  ~SharedStoreInUse() { use_store(nullptr); }
  SharedStoreInUse(const SharedStoreInUse &) = delete;
  SharedStoreInUse &operator=(const SharedStoreInUse &) = delete;

  // A desk starting in the working directory: a connection of its own, its data folder set up,
  // nothing of the database compared yet.
  void start_desk() const {
    use_store(make_shared_store(url_));
    store().set_up();
    reset_shared_files_cursor();
  }

private:
  std::string url_;
};

json invoice_content(const json &project, double total) {
  return {{"items",
           json::array({{{"name", "Halter"}, {"qty", 1}, {"price", total}, {"total", total}}})},
          {"subTotal", total},
          {"tax", false},
          {"total", total},
          {"calculator",
           {{"docType", "rechnung"}, {"project", project}, {"customer", berg_customer()}}}};
}

struct FileTimes {
  long long inode = -1, mtime = -1;
  bool operator==(const FileTimes &) const = default;
};

FileTimes times_of(const fs::path &path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return {static_cast<long long>(st.st_ino),
          static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
}

std::string text_of(const fs::path &path) { return read_file(path); }

// A file's bytes as a failure shows them: size and checksum, not a whole PDF.
std::string summary_of(const std::string &bytes) {
  return fmt::format("{} bytes, sha256 {}", bytes.size(), sha256_hex(bytes));
}
std::string summary_of(const fs::path &path) {
  return fs::is_regular_file(path) ? summary_of(read_file(path)) : "no file";
}

// Desk A, in the fixture's working directory, on a database of the test's own.
class SharedFiles : public ::testing::Test {
protected:
  // Without DRUCKKONTOR_TEST_POSTGRES this throws, and the test fails saying so.
  void SetUp() override {
    url_ = fresh_test_database();
    shared_.emplace(url_);
    shared_->start_desk();
  }
  void TearDown() override {
    shared_.reset();
    if (!url_.empty())
      drop_test_database(url_);
  }

  // A row of filed_files as no filing of this program writes it: `bytes` under `path`, with
  // the checksum of `checked` (the same bytes unless a test says otherwise).
  void plant_file(const std::string &path, const std::string &bytes,
                  const std::optional<std::string> &checked = std::nullopt) const {
    sql_column(url_,
               "INSERT INTO filed_files (path, sha256, size, bytes) VALUES ($1, $2, "
               "octet_length(convert_to($3, 'UTF8')), convert_to($3, 'UTF8')) RETURNING id",
               {path, sha256_hex(checked.value_or(bytes)), bytes});
  }

  ScopedWorkdir desk_a_;
  std::string url_;
  std::optional<SharedStoreInUse> shared_;
};

} // namespace

TEST_F(SharedFiles, WhatDeskAFiledReachesDeskBByteForByteAndOnlyOnce) {
  store().save_supplier({{"company", "Druckwerk Nord"}});
  const json project = {{"number", "RE-2027-001"}, {"name", "Halter"}, {"date", "2027-01-02"}};
  const fs::path folder =
      save_document("rechnung", berg_customer(), project, invoice_content(project, 10));
  const fs::path json_file = folder / "RE-2027-001_Halter.json";
  const fs::path pdf_file = folder / "RE-2027-001_Halter.pdf";
  const std::string filed_json = text_of(desk_a_.path() / json_file);
  const std::string filed_pdf = text_of(desk_a_.path() / pdf_file);
  ASSERT_FALSE(filed_json.empty());
  ASSERT_FALSE(filed_pdf.empty());

  ScopedWorkdir desk_b;
  shared_->start_desk();
  const BroughtIn first = bring_in_shared_files();
  EXPECT_EQ(first.written, 2);
  EXPECT_EQ(first.refused, std::vector<std::string>{});
  EXPECT_EQ(summary_of(json_file), summary_of(filed_json));
  EXPECT_EQ(summary_of(pdf_file), summary_of(filed_pdf));
  EXPECT_EQ(bring_in_shared_files().written, 0);

  // Started again, desk B compares every path: identical files are left as they are.
  const FileTimes json_before = times_of(json_file), pdf_before = times_of(pdf_file);
  shared_->start_desk();
  EXPECT_EQ(bring_in_shared_files().written, 0);
  EXPECT_EQ(times_of(json_file), json_before);
  EXPECT_EQ(times_of(pdf_file), pdf_before);

  // A file that differs from what was filed is the filed one again after the next start.
  std::string changed = filed_pdf;
  changed[changed.size() / 2] = static_cast<char>(changed[changed.size() / 2] ^ 0x20);
  write_file(pdf_file, changed);
  shared_->start_desk();
  EXPECT_EQ(bring_in_shared_files().written, 1);
  EXPECT_EQ(summary_of(pdf_file), summary_of(filed_pdf));
}

TEST_F(SharedFiles, PathsOutsideKundenAreRefusedAndNothingIsWrittenThere) {
  ScopedWorkdir outside;
  write_file("ziel.txt", "unberührt");
  ScopedWorkdir desk_b;
  shared_->start_desk();
  const std::string b = desk_b.path().filename().string();
  fs::create_directories("Kunden/KD-10001_Berg GmbH");
  fs::create_directory_symlink(outside.path(), "Kunden/KD-10001_Berg GmbH/verweis");
  fs::create_symlink(outside.path() / "ziel.txt", "Kunden/KD-10001_Berg GmbH/ziel.pdf");

  const std::string refused_paths[] = {
      fmt::format("../{}-evil", b),
      (outside.path() / "absolut.pdf").string(),
      fmt::format("Kunden/../../{}-x", b),
      "Kunden/KD-10001_Berg GmbH/verweis/durch-den-verweis.pdf",
      "Kunden/KD-10001_Berg GmbH/ziel.pdf",
      "kunden.db",
      ".archiv/../kunden.db",
      "Kunden/./KD-10001_Berg GmbH/punkt.pdf",
  };
  for (const std::string &path : refused_paths)
    plant_file(path, "böse Bytes");
  const std::string good = "Kunden/KD-10001_Berg GmbH/2027/01/RE-2027-001_Halter.pdf";
  plant_file(good, "gute Bytes");

  const BroughtIn brought = bring_in_shared_files();
  EXPECT_EQ(brought.written, 1);
  EXPECT_EQ(text_of(good), "gute Bytes");
  ASSERT_EQ(brought.refused.size(), std::size(refused_paths));
  for (const std::string &path : refused_paths) {
    SCOPED_TRACE(path);
    const bool named = std::any_of(brought.refused.begin(), brought.refused.end(),
                                   [&](const std::string &r) { return r.find(path) != r.npos; });
    EXPECT_TRUE(named);
  }
  EXPECT_FALSE(fs::exists(desk_b.path().parent_path() / (b + "-evil")));
  EXPECT_FALSE(fs::exists(desk_b.path().parent_path() / (b + "-x")));
  EXPECT_EQ(names_in(outside.path()), std::vector<std::string>{"ziel.txt"});
  EXPECT_EQ(text_of(outside.path() / "ziel.txt"), "unberührt");
  EXPECT_TRUE(fs::is_symlink("Kunden/KD-10001_Berg GmbH/ziel.pdf"));
  EXPECT_TRUE(text_of("kunden.db").starts_with("SQLite format 3")) << "kunden.db was replaced";
  EXPECT_FALSE(fs::exists("Kunden/KD-10001_Berg GmbH/punkt.pdf"));
}

TEST_F(SharedFiles, BytesThatDoNotMatchTheirChecksumAreNeverWritten) {
  const std::string path = "Kunden/KD-10001_Berg GmbH/2027/01/RE-2027-009_Halter.pdf";
  fs::create_directories(fs::path(path).parent_path());
  // Of the row's size, so that the desk's own file is hashed and compared first.
  write_file(path, "alte Bytes!");
  plant_file(path, "echte Bytes", "andere Bytes");
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    // The row stays unread until it can be written: the next call meets it again.
    try {
      bring_in_shared_files();
      ADD_FAILURE() << "bytes against another checksum were taken";
    } catch (const std::runtime_error &e) {
      EXPECT_NE(std::string(e.what()).find("anders an, als sie abgelegt wurde"), std::string::npos)
          << e.what();
    }
    EXPECT_EQ(text_of(path), "alte Bytes!");
  }
}

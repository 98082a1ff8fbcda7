/*
 * Files invoices, a quote, an overwrite and a cancellation in a work folder, then damages that
 * folder by hand and compares what check_archive reports. All tests but the one on gaps share a
 * fixture whose journal and files agree, so a finding can only come from the change a test makes.
 * Two tests write the remembered size, times and checksum themselves to show when a file is read
 * again. The gap test bypasses the saves and puts rows straight into the journal.
 */
#include "audit/check.h"

#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/checksum.h"
#include "corrections/cancellation.h"
#include "store/store.h"
#include "tests/support/call.h"
#include "tests/support/database.h"
#include "tests/support/files.h"
#include "tests/support/records.h"
#include "tests/support/workdir.h"

namespace fs = std::filesystem;

namespace {

const json customer = berg_customer();

// A document as the Kalkulator sends it.
json content(const char *type, const json &project, double total) {
  return {{"items",
           json::array({{{"name", "Halter"}, {"qty", 1}, {"price", total}, {"total", total}}})},
          {"subTotal", total},
          {"tax", false},
          {"total", total},
          {"calculator", {{"docType", type}, {"project", project}, {"customer", customer}}}};
}

// What a finding is about, without its sentence.
std::string brief(const ArchiveFinding &f) { return f.kind + " " + f.number + " " + f.path; }

std::vector<std::string> briefly(const std::vector<ArchiveFinding> &findings) {
  std::vector<std::string> out;
  for (const ArchiveFinding &f : findings)
    out.push_back(brief(f));
  return out;
}

// Times in nanoseconds since the epoch; mtim holds the modification time in the form utimensat
// takes, so it can be put back exactly.
struct Times {
  long long size, mtime, ctime;
  timespec mtim;
};

// Seconds are widened before the multiplication: 2 s and 5 ns give 2000000005. A failed stat is
// recorded and yields zeros, as ASSERT cannot be used in a function returning a value.
Times times_of(const fs::path &path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return {static_cast<long long>(st.st_size),
          static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec,
          static_cast<long long>(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec,
          st.st_mtim};
}

// Flips the first byte of `path` in place: same size, other content.
void flip_first_byte(const fs::path &path) {
  // On an empty file the ASSERT ends this helper, not the calling test. XOR with 0x20 changes any
  // byte: '%' (0x25) becomes 0x05.
  std::string bytes = read_file(path);
  ASSERT_FALSE(bytes.empty());
  bytes[0] = static_cast<char>(bytes[0] ^ 0x20);
  write_file(path, bytes);
}

// A folder with two invoices, one of them overwritten and the other cancelled, and a quote.
class ArchiveCheck : public ::testing::Test {
protected:
  // Supplier and customer are in place before the first save, and both invoices before one is
  // overwritten and the other cancelled. gtest's ASSERT macros cannot be used in a constructor,
  // hence EXPECT.
  ArchiveCheck() {
    set_up_databases();
    query_rows("firma.db", "INSERT INTO suppliers (company) VALUES ('Druckwerk Nord')");
    query_rows("kunden.db", "INSERT INTO customers (customer_number, company, lastname) VALUES "
                            "('KD-10001', 'Berg GmbH', 'Berg')");
    first_ = save("rechnung", "RE-2025-001", "Halter", 10);
    second_ = save("rechnung", "RE-2025-002", "Deckel", 20);
    // The quote starts at 7 with nothing before it, yet the first test expects no findings: quotes
    // are not looked at for gaps.
    save("angebot", "ANG-2025-007", "Gehäuse", 30);
    const json project = {{"number", "RE-2025-002"}, {"name", "Deckel"}, {"date", "2025-03-07"}};
    const json overwritten = call(
        "overwrite_document_py", json::array({"rechnung", customer, project,
                                              content("rechnung", project, 25), second_.string()}));
    EXPECT_EQ(overwritten["success"], true) << overwritten.dump();
    const Cancellation storno = cancel_invoice(first_);
    storno_number_ = storno.number;
    storno_ = storno.folder / (storno.number + "_Halter.json");
  }

  // The answer's path is the folder; the file name is put together here, such as
  // RE-2025-001_Halter.json. A caller using the result needs a name that reaches the file name
  // unchanged.
  fs::path save(const char *type, const std::string &number, const std::string &name,
                double total) {
    const json project = {{"number", number}, {"name", name}, {"date", "2025-03-07"}};
    const json saved = call("save_document_py",
                            json::array({type, customer, project, content(type, project, total)}));
    EXPECT_EQ(saved["success"], true) << saved.dump();
    return fs::path(saved["path"].get<std::string>()) / (number + "_" + name + ".json");
  }

  static fs::path pdf_of(const fs::path &project) {
    return fs::path(project).replace_extension(".pdf");
  }

  // The archived copies of the overwritten invoice, as its journal row names them.
  static std::pair<fs::path, fs::path> archived() {
    const json row = query_rows(
        "kunden.db", "SELECT archived_json, archived_pdf FROM journal WHERE action = 'overwrite'");
    return {row[0]["archived_json"].get<std::string>(), row[0]["archived_pdf"].get<std::string>()};
  }

  // Declared first, so it is constructed before the other members and the constructor body, and
  // destroyed after them.
  ScopedWorkdir dir_;
  fs::path first_, second_, storno_;
  std::string storno_number_;
};

} // namespace

TEST_F(ArchiveCheck, SavesAnOverwriteAndACancellationLeaveNothingToReport) {
  ASSERT_TRUE(fs::is_regular_file(storno_));
  EXPECT_EQ(briefly(check_archive(nullptr)), std::vector<std::string>{});
  EXPECT_EQ(briefly(check_archive({{"full", true}})), std::vector<std::string>{});
  // Temporary files of a save in progress and other hidden names are no documents.
  write_file(first_.parent_path() / ".~druckkontor-4711.tmp", "halb");
  // Named like a filed PDF but for the leading dot. alt.pdf below has no dot itself; its folder is
  // what hides it.
  write_file(first_.parent_path() / "._RE-2025-001_Halter.pdf", "Finder");
  fs::create_directories(first_.parent_path() / ".Trash");
  write_file(first_.parent_path() / ".Trash" / "alt.pdf", "weg");
  EXPECT_EQ(briefly(check_archive(json::object())), std::vector<std::string>{});
}

TEST_F(ArchiveCheck, FindsWhatWasChangedRemovedOrPutThereByHand) {
  const auto [archived_json, archived_pdf] = archived();
  struct Case {
    const char *what;
    std::function<void()> change;
    std::vector<std::string> findings;
  };
  // The 099 in the name opens no gap from 003 to 098: gaps are counted from the journal's numbers,
  // not from file names.
  const std::string stray = (first_.parent_path() / "RE-2025-099_Fremd.pdf").generic_string();
  // Expected strings are kind, number and path joined by single spaces: without a number two
  // spaces follow "stray", and a gap, having no path, ends in a space. Each case expects exactly
  // one finding, so a removed project file must not bring up its PDF as well.
  const Case cases[] = {
      {"a byte of a PDF",
       [&] { flip_first_byte(pdf_of(first_)); },
       {"changed RE-2025-001 " + pdf_of(first_).generic_string()}},
      {"a project file removed",
       [&] { fs::remove(second_); },
       {"missing RE-2025-002 " + second_.generic_string()}},
      {"the cancellation's PDF removed",
       [&] { fs::remove(pdf_of(storno_)); },
       {"missing " + storno_number_ + " " + pdf_of(storno_).generic_string()}},
      {"the kept earlier version changed",
       [&] { flip_first_byte(archived_json); },
       {"changed RE-2025-002 " + archived_json.generic_string()}},
      {"the kept earlier PDF removed",
       [&] { fs::remove(archived_pdf); },
       {"missing RE-2025-002 " + archived_pdf.generic_string()}},
      {"a PDF put there by hand", [&] { write_file(stray, "%PDF-1.4"); }, {"stray  " + stray}},
      {"a number skipped",
       [&] { save("rechnung", "RE-2025-004", "Ring", 5); },
       {"gap RE-2025-003 "}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Each change on a folder as the fixture filed it: the bytes of every file kept aside.
    std::vector<std::pair<fs::path, std::string>> kept;
    // Read before the change, so these are the undamaged bytes. The databases are left out: only
    // the files are wound back, not the journal.
    for (const auto &entry : fs::recursive_directory_iterator("."))
      if (entry.is_regular_file() && entry.path().extension() != ".db")
        kept.emplace_back(entry.path(), read_file(entry.path()));
    c.change();
    // The quick check runs first, so it must notice the change itself and cannot lean on what the
    // full check has read.
    EXPECT_EQ(briefly(check_archive(nullptr)), c.findings);
    EXPECT_EQ(briefly(check_archive({{"full", true}})), c.findings);
    // A case placed after the gap one would never run. front() relies on every case expecting at
    // least one finding.
    if (c.findings.front().starts_with("gap"))
      break; // the journal keeps the skipping save: the last case
    // Writing the kept bytes back does not take away an added file. Where the case added none,
    // remove just returns false.
    fs::remove(stray);
    for (const auto &[path, bytes] : kept)
      write_file(path, bytes);
    ASSERT_EQ(briefly(check_archive(nullptr)), std::vector<std::string>{});
  }
}

TEST_F(ArchiveCheck, SentencesNameTheFileAndTheNumber) {
  fs::remove(second_);
  const std::vector<ArchiveFinding> findings = check_archive(nullptr);
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0].text, "Die Projektdatei von RE-2025-002 fehlt: „" +
                                  second_.generic_string() + "“ ist nicht mehr da.");
}

// utimensat can set mtime back but not ctime, so ctime alone gives this change away. The true
// checksum is remembered first, so the quick check has an entry it could wrongly go on using.
TEST_F(ArchiveCheck, ChangedBytesAreFoundThoughSizeAndModificationTimeAreKept) {
  const fs::path pdf = pdf_of(first_);
  const Times before = times_of(pdf);
  // As a check remembers a file whose times lie far enough back.
  store().remember_hashes(
      {{pdf.generic_string(), {before.size, before.mtime, before.ctime, sha256_of_file(pdf)}}});
  EXPECT_EQ(briefly(check_archive(nullptr)), std::vector<std::string>{});

  // The change must be stamped later than the remembered one: wait until the file system's
  // clock has moved on, as a probe written now shows.
  const fs::path probe = "probe";
  // A file system may stamp times in coarse steps, so a flip straight after the save could get the
  // same ctime and look unchanged. The probe lies outside Kunden and is no stray file.
  do
    write_file(probe, "x");
  while (times_of(probe).ctime <= before.ctime);
  flip_first_byte(pdf);
  const timespec times[2] = {before.mtim, before.mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, pdf.c_str(), times, 0), 0);
  // If size or mtime differed, the quick check would hash the file for that reason and the test
  // would prove nothing about ctime.
  ASSERT_EQ(times_of(pdf).mtime, before.mtime);
  ASSERT_EQ(times_of(pdf).size, before.size);

  const std::vector<std::string> changed = {"changed RE-2025-001 " + pdf.generic_string()};
  EXPECT_EQ(briefly(check_archive(nullptr)), changed);
  EXPECT_EQ(briefly(check_archive({{"full", true}})), changed);
}

TEST_F(ArchiveCheck, AFileAsRememberedIsNotReadAgainUnlessTheCheckIsFull) {
  // A remembered checksum that does not match the bytes shows whether the file was read.
  const Times now = times_of(second_);
  // Size and times are the file's real ones, so the quick check accepts the entry and compares its
  // wrong checksum with the journal: an untouched file is reported as changed.
  store().remember_hashes(
      {{second_.generic_string(), {now.size, now.mtime, now.ctime, sha256_hex("anders")}}});
  EXPECT_EQ(briefly(check_archive(nullptr)),
            std::vector<std::string>{"changed RE-2025-002 " + second_.generic_string()});
  EXPECT_EQ(briefly(check_archive({{"full", true}})), std::vector<std::string>{});
  // The full check read the file and forgot what no longer holds.
  EXPECT_EQ(briefly(check_archive(nullptr)), std::vector<std::string>{});
}

TEST(ArchiveGaps, PerYearAndTypeNamedBySentence) {
  struct Case {
    std::vector<std::pair<const char *, const char *>> numbers; // type, number
    std::vector<std::string> texts;
  };
  // One missing number takes "fehlt", two are joined by "und", more become a range with "bis": 001
  // and 006 leave 002 to 005. The lower-case re-2026-004 counts in the same sequence and is shown
  // in capitals. In the last case 2025 has no invoices at all and is not reported.
  const Case cases[] = {
      {{{"rechnung", "RE-2026-001"}, {"rechnung", "RE-2026-003"}},
       {"RE-2026-002 fehlt: zwischen RE-2026-001 und RE-2026-003 wurde keine Rechnung abgelegt."}},
      {{{"rechnung", "RE-2026-002"}},
       {"RE-2026-001 fehlt: vor RE-2026-002 wurde keine Rechnung abgelegt."}},
      {{{"rechnung", "RE-2026-001"}, {"rechnung", "re-2026-004"}},
       {"RE-2026-002 und RE-2026-003 fehlen: zwischen RE-2026-001 und RE-2026-004 wurden keine "
        "Rechnungen abgelegt."}},
      {{{"stornorechnung", "ST-2026-001"}, {"stornorechnung", "ST-2026-006"}},
       {"ST-2026-002 bis ST-2026-005 fehlen: zwischen ST-2026-001 und ST-2026-006 wurden keine "
        "Stornorechnungen abgelegt."}},
      // Each year starts at 1; quotes and numbers of no sequence have no gaps to report.
      {{{"rechnung", "RE-2024-001"},
        {"rechnung", "RE-2026-001"},
        {"angebot", "ANG-2026-009"},
        {"rechnung", "2026/17"}},
       {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.texts.empty() ? "none" : c.texts.front());
    ScopedWorkdir dir;
    set_up_databases();
    std::vector<JournalEntry> rows;
    for (const auto &[type, number] : c.numbers) {
      JournalEntry e;
      // No paths are set, so there are no files to look for and only gaps can be found.
      e.at = "2026-01-02T03:04:05.000Z";
      e.action = "import";
      e.doc_type = type;
      e.number = number;
      rows.push_back(e);
    }
    store().append_journal(rows, true);
    std::vector<std::string> texts;
    for (const ArchiveFinding &f : check_archive(nullptr)) {
      EXPECT_EQ(f.kind, "gap");
      texts.push_back(f.text);
    }
    EXPECT_EQ(texts, c.texts);
  }
}

TEST_F(ArchiveCheck, UnreadableFoldersAreFindingsNotFailures) {
  if (geteuid() == 0)
    GTEST_SKIP() << "root reads every folder";
  const fs::path month = first_.parent_path();
  fs::permissions(month, fs::perms::none);
  std::vector<ArchiveFinding> findings;
  ASSERT_NO_THROW(findings = check_archive(nullptr));
  // Access is given back before the checks below, as a failing ASSERT would leave the test with
  // the folder still locked.
  fs::permissions(month, fs::perms::owner_all);
  ASSERT_FALSE(findings.empty());
  for (const ArchiveFinding &f : findings) {
    SCOPED_TRACE(brief(f));
    // Documents inside the closed folder must not be called missing: whether they are there cannot
    // be told.
    EXPECT_EQ(f.kind, "unreadable");
    EXPECT_TRUE(f.path.starts_with(month.generic_string()));
  }
  // Sorted by path, the folder comes before anything inside it.
  EXPECT_EQ(findings.front().path, month.generic_string());
}

TEST_F(ArchiveCheck, OptionsMustBeAnObject) {
  EXPECT_THROW(check_archive(json::array()), std::invalid_argument);
  EXPECT_THROW(check_archive({{"full", "ja"}}), std::invalid_argument);
  const json answer = call("check_archive", json::array({nullptr}));
  EXPECT_EQ(answer, json({{"success", true}, {"findings", json::array()}}));
}

/*
 * Builds small file trees under Kunden and checks the number proposed for them. The trees are
 * written with year marks, which with_year fills in before a path reaches the disk or a result is
 * compared. Paths are relative, so each test sets up its ScopedWorkdir before it builds anything.
 * The table cases stand alone, while the last test changes one tree step by step, so that folder
 * listings remembered between proposals come into play. When run as root, the test with the
 * unreadable folder moves its proposal into a forked child and gets the answer back through a
 * pipe.
 */
#include "filing/numbering.h"

#include <chrono>
#include <ctime>
#include <fmt/core.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/call.h"
#include "tests/support/workdir.h"

namespace fs = std::filesystem;

namespace {

// Local time, as the numbering takes its year from local time too; tm_year counts from 1900.
int this_year() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local.tm_year + 1900;
}

// "{Y}" stands for this year and "{L}" for last year, so the cases hold in any year.
std::string with_year(std::string text) {
  // Both marks are three characters long, hence the fixed 3 in replace. In 2025, "RE-{Y}-003"
  // becomes "RE-2025-003". Searching again from the start ends because a year never contains a
  // mark.
  for (auto [mark, year] : {std::pair{"{Y}", this_year()}, std::pair{"{L}", this_year() - 1}})
    for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark))
      text.replace(at, 3, std::to_string(year));
  return text;
}

// Missing parent folders are made on the way and existing ones are left alone. The temporary
// stream closes at the end of its statement, so the file is complete on return.
void make_file(const fs::path &path) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "x";
}

// What a case puts on disk. The defaults let a case name files alone.
struct Tree {
  std::vector<std::string> files;
  std::vector<std::string> folders = {};
  std::vector<std::pair<std::string, std::string>> links = {}; // link, target
};

void build(const Tree &tree) {
  for (const auto &file : tree.files)
    make_file(with_year(file));
  // Needed for folders that hold no file, such as an empty Kunden.
  for (const auto &folder : tree.folders)
    fs::create_directories(with_year(folder));
  for (const auto &[link, target] : tree.links) {
    fs::create_directories(fs::path(with_year(link)).parent_path());
    // The target is stored as written and resolved from the link's own folder: from Kunden/A,
    // "../../Elsewhere" leads out of Kunden to the folder beside it.
    fs::create_symlink(with_year(target), with_year(link));
  }
}

} // namespace

TEST(Numbering, NextNumberFollowsTheHighestFiledSequence) {
  struct Case {
    const char *what;
    // JSON instead of a string, so that a case can pass null.
    json doc_type;
    Tree tree;
    std::string next;
  };
  // Far beyond any integer type, so only arithmetic on the digit string passes: the carry runs
  // through all 200 nines and puts a 1 in front. The whole file name has 214 bytes, within the
  // usual limit of 255.
  const std::string nines(200, '9');
  // A trace: "0012" loses its zeros, 12 becomes 13 and is padded to 013. Padding is a minimum
  // width, so 1000 keeps its four digits. Where a case expects 001, no name gave a sequence above
  // zero.
  const Case cases[] = {
      {"no Kunden folder", "rechnung", {{}}, "RE-{Y}-001"},
      {"empty Kunden", "rechnung", {{}, {"Kunden"}}, "RE-{Y}-001"},
      {"case ignored, both files of a document, across customers",
       "rechnung",
       {{"Kunden/A_X/{Y}/01/RE-{Y}-003_A.pdf", "Kunden/A_X/{Y}/01/RE-{Y}-003_A.json",
         "Kunden/B_Y/{Y}/02/re-{Y}-007_b.pdf"}},
       "RE-{Y}-008"},
      {"last year does not count",
       "rechnung",
       {{"Kunden/A/{L}/12/RE-{L}-050_X.pdf"}},
       "RE-{Y}-001"},
      {"leading zeros", "rechnung", {{"Kunden/A/RE-{Y}-0012_X.pdf"}}, "RE-{Y}-013"},
      {"no digits after the pattern", "rechnung", {{"Kunden/A/RE-{Y}-_X.pdf"}}, "RE-{Y}-001"},
      {"sequence zero", "rechnung", {{"Kunden/A/RE-{Y}-000_X.pdf"}}, "RE-{Y}-001"},
      {"digits end at the first other character",
       "rechnung",
       {{"Kunden/A/RE-{Y}-7.pdf", "Kunden/A/RE-{Y}-4abc9"}},
       "RE-{Y}-008"},
      {"999 is followed by 1000", "rechnung", {{"Kunden/A/RE-{Y}-999_X.pdf"}}, "RE-{Y}-1000"},
      {"a gap is not filled",
       "rechnung",
       {{"Kunden/A/RE-{Y}-001_X.pdf", "Kunden/A/RE-{Y}-005_X.pdf"}},
       "RE-{Y}-006"},
      {"types count apart",
       "angebot",
       {{"Kunden/A/RE-{Y}-020_X.pdf", "Kunden/A/ANG-{Y}-002_X.pdf", "Kunden/A/LS-{Y}-030_X.pdf"}},
       "ANG-{Y}-003"},
      {"delivery notes", "lieferschein", {{"Kunden/A/LS-{Y}-030_X.pdf"}}, "LS-{Y}-031"},
      {"unknown types share DOC",
       "sonstiges",
       {{"Kunden/A/DOC-{Y}-004_X.pdf", "Kunden/A/RE-{Y}-040_X.pdf"}},
       "DOC-{Y}-005"},
      {"capitalised known type is unknown",
       "Angebot",
       {{"Kunden/A/DOC-{Y}-004_X.pdf"}},
       "DOC-{Y}-005"},
      {"null type counts as empty text", nullptr, {{"Kunden/A/DOC-{Y}-009_X.pdf"}}, "DOC-{Y}-010"},
      {"any depth, and files right in Kunden",
       "rechnung",
       {{"Kunden/RE-{Y}-002.pdf", "Kunden/a/b/c/d/e/f/g/RE-{Y}-011_X.pdf"}},
       "RE-{Y}-012"},
      {"a very long digit run",
       "rechnung",
       {{"Kunden/A/RE-{Y}-" + nines + "_X.pdf"}},
       "RE-{Y}-1" + std::string(200, '0')},
      {"Arabic-Indic digits count by value",
       "rechnung",
       {{"Kunden/A/RE-{Y}-٠١٢_X.pdf", "Kunden/A/RE-{Y}-0٠٩_X.pdf"}},
       "RE-{Y}-013"},
      {"digits of mixed scripts", "rechnung", {{"Kunden/A/RE-{Y}-1५_X.pdf"}}, "RE-{Y}-016"},
      {"a superscript digit makes the run unreadable",
       "rechnung",
       {{"Kunden/A/RE-{Y}-9²_X.pdf", "Kunden/A/RE-{Y}-²_X.pdf", "Kunden/A/RE-{Y}-002_X.pdf"}},
       "RE-{Y}-003"},
      {"full upper-casing: long s reads as S",
       "lieferschein",
       {{"Kunden/A/lſ-{Y}-041_X.pdf", "Kunden/A/Ls-{Y}-040_X.pdf"}},
       "LS-{Y}-042"},
      {"a folder named like a document is walked, not counted",
       "rechnung",
       {{"Kunden/A/RE-{Y}-050_X.pdf/RE-{Y}-004_Y.pdf"}},
       "RE-{Y}-005"},
      {"the temporary files of a save never count",
       "rechnung",
       {{"Kunden/A/.~druckkontor-0123456789abcdef.tmp", "Kunden/A/.~RE-{Y}-009"}},
       "RE-{Y}-001"},
      {"names that are not UTF-8",
       "rechnung",
       {{"Kunden/A/RE-{Y}-004_\xff.pdf", "Kunden/A/\xffRE-{Y}-009.pdf",
         "Kunden/A/RE-{Y}-00\xff\x38.pdf", // "8" after the bad byte is not in the run
         "Kunden/\xfe\xff/RE-{Y}-003_X.pdf"}},
       "RE-{Y}-005"},
      {"links: loops are not followed, linked folders not entered, linked files count",
       "rechnung",
       {{"Kunden/A/RE-{Y}-002_X.pdf", "Elsewhere/RE-{Y}-090_X.pdf", "Elsewhere/RE-{Y}-006.pdf"},
        {},
        {{"Kunden/A/loop", ".."},
         {"Kunden/A/self", "."},
         {"Kunden/A/RE-{Y}-080_folder", "../../Elsewhere"},
         {"Kunden/A/RE-{Y}-006_link.pdf", "../../Elsewhere/RE-{Y}-006.pdf"}}},
       "RE-{Y}-007"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // Set up anew for each case, since a file left from the case before could raise the next
    // number.
    ScopedWorkdir dir;
    build(c.tree);
    EXPECT_EQ(next_document_number(c.doc_type), with_year(c.next));
  }
}

// A proposal leaves no trace: the number moves on only when a file bearing it exists under Kunden.
TEST(Numbering, ReservesNothing) {
  ScopedWorkdir dir;
  make_file(with_year("Kunden/A/RE-{Y}-003_A.pdf"));
  EXPECT_EQ(next_document_number("rechnung"), with_year("RE-{Y}-004"));
  EXPECT_EQ(next_document_number("rechnung"), with_year("RE-{Y}-004"));
}

TEST(Numbering, TypeThatIsNotTextReachesThePageAsFailure) {
  ScopedWorkdir dir;
  // The number 5 stands where a type name belongs. The second call, with text, shows that the same
  // entry point still answers normally afterwards.
  EXPECT_TRUE(call("get_next_doc_number_py", json::array({5})).contains("let_through"));
  EXPECT_EQ(call("get_next_doc_number_py", json::array({"rechnung"})), with_year("RE-{Y}-001"));
}

// Root reads every folder, so the unreadable folder is read by an unprivileged child process.
TEST(Numbering, SkipsFoldersThatCannotBeRead) {
  ScopedWorkdir dir;
  make_file(with_year("Kunden/Offen/RE-{Y}-003_X.pdf"));
  make_file(with_year("Kunden/Gesperrt/RE-{Y}-050_X.pdf"));
  fs::permissions("Kunden/Gesperrt", fs::perms::none);

  if (geteuid() != 0) {
    EXPECT_EQ(next_document_number("rechnung"), with_year("RE-{Y}-004"));
    return;
  }
  // The child needs execute permission here to reach Kunden by its relative path, and read
  // permission as well on the folders it lists.
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::others_exec);
  fs::permissions("Kunden", fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  fs::permissions("Kunden/Offen",
                  fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  // A forked child works on its own copy of memory, so a failed expectation there would not reach
  // this process. It sends its answer as text instead.
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  // Nothing is proposed as root before this point, because the child inherits the folder listings
  // this process remembers.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(pipe_fds[0]);
    std::string answer = "setuid";
    // The group goes first: once the user is no longer root, changing the group is not permitted.
    if (setgid(65534) == 0 && setuid(65534) == 0) {
      try {
        answer = next_document_number("rechnung");
      } catch (const std::exception &e) {
        answer = std::string("error: ") + e.what();
      }
    }
    (void)!write(pipe_fds[1], answer.data(), answer.size());
    // Ends the child without running destructors or exit handlers, so it never goes on into the
    // remaining tests.
    _exit(0);
  }
  // While this process holds the write end open, the read loop below would never see the end of
  // the data.
  close(pipe_fds[1]);
  std::string answer;
  char buffer[256];
  for (ssize_t got; (got = read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
    answer.append(buffer, static_cast<std::size_t>(got));
  close(pipe_fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (answer == "setuid")
    GTEST_SKIP() << "cannot drop root privileges to make a folder unreadable";
  // Had the locked folder been read, its 050 would have led to 051.
  EXPECT_EQ(answer, with_year("RE-{Y}-004"));
}

// Folders that did not change since the last proposal are not read again. Whatever is placed
// in them by hand still counts, because it changes its folder's time; here each change is made
// long before the proposal, so that no folder is too recent to be taken as it was.
TEST(Numbering, FilesPlacedByHandCountInFoldersReadBefore) {
  ScopedWorkdir dir;
  build({{"Kunden/A/{Y}/01/RE-{Y}-003_A.pdf", "Kunden/A/{Y}/01/RE-{Y}-003_A.json",
          "Kunden/B/{Y}/02/RE-{Y}-001_B.json"}});
  auto settle = [minutes_ago = 600]() mutable {
    // Each call lands ten minutes later than the one before, 590 minutes ago, then 580, so a
    // folder's time differs from the remembered one after every step yet stays hours old.
    const auto when = fs::file_time_type::clock::now() - std::chrono::minutes(minutes_ago -= 10);
    fs::last_write_time("Kunden", when);
    for (const auto &entry : fs::recursive_directory_iterator("Kunden"))
      if (entry.is_directory() && !entry.is_symlink())
        fs::last_write_time(entry.path(), when);
  };
  struct Step {
    const char *change;
    std::function<void()> make;
    const char *next;
  };
  // The steps build on each other, so their order matters: the last one expects 013 because the
  // 012 placed in the third step is still there.
  const Step steps[] = {
      {"as filed", [] {}, "RE-{Y}-004"},
      {"a PDF placed by hand", [] { make_file(with_year("Kunden/A/{Y}/01/RE-{Y}-009_H.pdf")); },
       "RE-{Y}-010"},
      {"a file that is no document", [] { make_file(with_year("Kunden/B/{Y}/02/RE-{Y}-012")); },
       "RE-{Y}-013"},
      {"a new customer, deep down",
       [] { make_file(with_year("Kunden/C/x/y/{Y}/05/RE-{Y}-020_C.pdf")); }, "RE-{Y}-021"},
      {"a link to a file elsewhere",
       [] {
         make_file(with_year("Elsewhere/RE-{Y}-030_L.pdf"));
         fs::create_symlink(with_year("../../../../Elsewhere/RE-{Y}-030_L.pdf"),
                            with_year("Kunden/A/{Y}/01/RE-{Y}-030_L.pdf"));
       },
       "RE-{Y}-031"},
      {"the link removed and the highest folder renamed",
       [] {
         // Removes the link, not its target, which lies outside Kunden and so does not count. The
         // highest is then 020, found under the renamed folder.
         fs::remove(with_year("Kunden/A/{Y}/01/RE-{Y}-030_L.pdf"));
         fs::rename("Kunden/C/x", "Kunden/C/z");
       },
       "RE-{Y}-021"},
      {"the highest deleted with its folders", [] { fs::remove_all("Kunden/C"); }, "RE-{Y}-013"},
  };
  for (const Step &step : steps) {
    SCOPED_TRACE(step.change);
    step.make();
    settle();
    EXPECT_EQ(next_document_number("rechnung"), with_year(step.next));
    // The second proposal takes the settled folders from what the first one read.
    EXPECT_EQ(next_document_number("rechnung"), with_year(step.next));
  }
}

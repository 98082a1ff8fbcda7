/*
 * Checks the expansion of "~", the creation and entering of the data folder, and the window title.
 * The home folder is passed in by each case, so the results do not depend on the HOME of whoever
 * runs the tests. Cases that touch the disk build their folders below a ScopedWorkdir.
 */
#include "app/data_folder.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/workdir.h"

namespace fs = std::filesystem;

namespace {

TEST(DataFolder, ExpandsOnlyTheOwnHomeAtTheStart) {
  const struct {
    std::string argument;
    const char *home;
    std::string expected;
  } cases[] = {
      {"~/Druckkontor", "/home/anna", "/home/anna/Druckkontor"},
      {"~", "/home/anna", "/home/anna"},
      {"~/", "/home/anna", "/home/anna/"},
      {"~bernd/Daten", "/home/anna", "~bernd/Daten"},
      {"Daten/~/x", "/home/anna", "Daten/~/x"},
      {"/srv/daten", "/home/anna", "/srv/daten"},
      {"~/Druckkontor", "", "~/Druckkontor"},
      {"~/Druckkontor", nullptr, "~/Druckkontor"},
  };
  for (const auto &c : cases) {
    // A null home is replaced by text first, because adding a null pointer to a string is
    // undefined.
    SCOPED_TRACE(c.argument + " with HOME=" + (c.home ? c.home : "(none)"));
    EXPECT_EQ(expand_home(c.argument, c.home).string(), c.expected);
  }
}

TEST(DataFolder, IsMadeWithItsParentsAndBecomesTheWorkingDirectory) {
  ScopedWorkdir dir;
  const fs::path folder = dir.path() / "home" / "Druckkontor";
  enter_data_folder(folder);
  EXPECT_TRUE(fs::equivalent(fs::current_path(), folder));
  // An existing folder is simply entered, its content kept.
  std::ofstream(folder / "kunden.db") << "x";
  // Leaves the folder again, so that the second call has to enter it and cannot pass by standing
  // there already.
  fs::current_path(dir.path());
  enter_data_folder(folder);
  EXPECT_TRUE(fs::equivalent(fs::current_path(), folder));
  EXPECT_TRUE(fs::exists(folder / "kunden.db"));
}

TEST(DataFolder, AFileInTheWayIsAGermanErrorNamingIt) {
  ScopedWorkdir dir;
  std::ofstream(dir.path() / "belegt") << "x";
  // The first path is a file itself; the second lies below that file, so its folder cannot be
  // created.
  for (const fs::path &folder : {dir.path() / "belegt", dir.path() / "belegt" / "Daten"}) {
    SCOPED_TRACE(folder.string());
    try {
      enter_data_folder(folder);
      // Without this line, a call that throws nothing would pass unnoticed.
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error &e) {
      EXPECT_NE(std::string(e.what()).find("Datenordner " + folder.string()), std::string::npos)
          << e.what();
    }
    // A refused folder must leave the working directory as it was.
    EXPECT_TRUE(fs::equivalent(fs::current_path(), dir.path()));
  }
}

TEST(DataFolder, TitleNamesEveryFolderButTheDesktopEntrysOne) {
  ScopedWorkdir dir;
  const fs::path home = dir.path() / "anna";
  for (const auto &folder : {home / "Druckkontor", home / "Firma" / "2026", dir.path() / "x"})
    fs::create_directories(folder);
  // The table stores pointers from c_str, so this string has to outlive it.
  const std::string home_text = home.string();
  // The last row has the same folder as the first but no home, so it gets the full path instead of
  // the short title.
  const struct {
    fs::path data;
    const char *home;
    std::string expected;
  } cases[] = {
      {home / "Druckkontor", home_text.c_str(), "Druckkontor"},
      {home / "Firma" / "2026", home_text.c_str(), "Druckkontor – ~/Firma/2026"},
      {home, home_text.c_str(), "Druckkontor – ~"},
      {dir.path() / "x", home_text.c_str(), "Druckkontor – " + (dir.path() / "x").string()},
      {home / "Druckkontor", nullptr, "Druckkontor – " + (home / "Druckkontor").string()},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.data.string());
    EXPECT_EQ(window_title(c.data, c.home), c.expected);
  }
}

} // namespace

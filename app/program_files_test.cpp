/*
 * Builds both folder layouts in a temporary directory and checks which paths program_files derives
 * from an executable's path, and what its error says when neither layout has the pages.
 */
#include "app/program_files.h"

#include <gtest/gtest.h>

#include "tests/support/workdir.h"

namespace fs = std::filesystem;

namespace {

TEST(ProgramFiles, FoundBesideTheBuiltProgramOrInTheInstalledTree) {
  ScopedWorkdir dir;
  const fs::path build = dir.path() / "build";
  const fs::path prefix = dir.path() / "staged" / "usr";
  fs::create_directories(build / "web");
  fs::create_directories(prefix / "bin");
  fs::create_directories(prefix / "share" / "druckkontor" / "web");

  // No executable is created in either layout: only its path is used, and the file itself is not
  // looked for.
  const ProgramFiles built = program_files(build / "druckkontor");
  EXPECT_EQ(built.web, build / "web");
  EXPECT_EQ(built.ui_module, build / "druckkontor_ui.so");
  EXPECT_EQ(built.pdf_module, build / "druckkontor_pdfextra.so");
  EXPECT_EQ(built.icons, build / "icons");

  // lib and share/icons were not created either, yet their paths are expected, because the web
  // folder alone selects the layout.
  const ProgramFiles installed = program_files(prefix / "bin" / "druckkontor");
  EXPECT_EQ(installed.web, prefix / "share" / "druckkontor" / "web");
  EXPECT_EQ(installed.ui_module, prefix / "lib" / "druckkontor" / "druckkontor_ui.so");
  EXPECT_EQ(installed.pdf_module, prefix / "lib" / "druckkontor" / "druckkontor_pdfextra.so");
  EXPECT_EQ(installed.icons, prefix / "share" / "icons");
}

TEST(ProgramFiles, WithoutPagesTheMessageNamesBothPlaces) {
  ScopedWorkdir dir;
  // bin exists but holds no web folder, and there is no share beside it, so both lookups fail.
  fs::create_directories(dir.path() / "bin");
  try {
    program_files(dir.path() / "bin" / "druckkontor");
    FAIL() << "no error";
  } catch (const std::runtime_error &e) {
    const std::string message = e.what();
    EXPECT_TRUE(message.starts_with("Seitenordner fehlt")) << message;
    EXPECT_NE(message.find((dir.path() / "bin" / "web").string()), std::string::npos) << message;
    EXPECT_NE(message.find((dir.path() / "share" / "druckkontor" / "web").string()),
              std::string::npos)
        << message;
  }
}

} // namespace

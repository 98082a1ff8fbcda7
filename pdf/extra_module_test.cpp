#include "pdf/extra_module.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <stdexcept>
#include <utility>

#include "tests/support/workdir.h"

namespace fs = std::filesystem;

namespace {

std::string load_error(const fs::path &file) {
  try {
    load_pdf_extra_module(file);
  } catch (const std::runtime_error &e) {
    return e.what();
  }
  return "no error";
}

TEST(PdfExtraModule, AFileThatIsNotTheModuleIsNamedInTheError) {
  ScopedWorkdir dir;
  std::ofstream(dir.path() / "kaputt.so") << "kein ELF";
  // A real shared object without the entry: the C library this test runs on.
  Dl_info libc{};
  ASSERT_NE(dladdr(reinterpret_cast<void *>(&dlopen), &libc), 0);
  struct Case {
    fs::path file;
    const char *start;
  };
  const Case cases[] = {
      {dir.path() / "fehlt" / PDF_EXTRA_MODULE_FILE,
       "Modul für E-Rechnung/QR-Code nicht gefunden: "},
      {dir.path() / "kaputt.so", "Modul für E-Rechnung/QR-Code nicht gefunden: "},
      {libc.dli_fname, "Modul für E-Rechnung/QR-Code unbrauchbar: druckkontor_pdfextra_module"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    const std::string message = load_error(c.file);
    EXPECT_TRUE(message.starts_with(c.start)) << message;
    EXPECT_NE(message.find(c.file.string()), std::string::npos) << message;
  }
}

// The build folder has the module beside the test program, as it has it beside the program.
TEST(PdfExtraModule, FoundBesideTheRunningProgram) {
  const PdfExtraModule &module = pdf_extra_module();
  EXPECT_EQ(&module, &pdf_extra_module());
  EXPECT_NE(module.make_hybrid_pdf, nullptr);
  EXPECT_NE(module.qr_modules, nullptr);
}

// Each finder pattern: a dark ring, a light ring, a dark 3 × 3 centre, and a light separator
// towards the rest of the code.
void expect_finders(const QrModules &code) {
  const int w = code.width;
  ASSERT_EQ(code.dark.size(), static_cast<std::size_t>(w * w));
  const auto dark = [&](int row, int col) { return code.dark[row * w + col] != 0; };
  for (const auto &[top, left] : {std::pair{0, 0}, {0, w - 7}, {w - 7, 0}}) {
    for (int r = 0; r < 7; ++r)
      for (int c = 0; c < 7; ++c) {
        const int ring = std::max(std::abs(r - 3), std::abs(c - 3));
        EXPECT_EQ(dark(top + r, left + c), ring != 2)
            << "finder at " << top << "," << left << " module " << r << "," << c;
      }
  }
  for (int i = 0; i < 8; ++i) {
    EXPECT_FALSE(dark(7, i)) << i;
    EXPECT_FALSE(dark(i, 7)) << i;
  }
  for (const unsigned char m : code.dark)
    ASSERT_LE(m, 1);
}

TEST(PdfExtraModule, QrModulesGrowWithTheDataAndKeepTheFinderPatterns) {
  struct Case {
    std::string data;
    int width; // version 1 holds 14 bytes at level M, version 6 106
  };
  const Case cases[] = {{"abc", 21},
                        {std::string(14, 'x'), 21},
                        {std::string(15, 'x'), 25},
                        {std::string(100, 'x'), 41}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.data.size());
    const QrModules code = pdf_extra_module().qr_modules(c.data);
    EXPECT_EQ(code.width, c.width);
    expect_finders(code);
  }
}

TEST(PdfExtraModule, DataBeyondTheLargestQrCodeIsAnError) {
  // Version 40 at level M holds 2331 bytes.
  EXPECT_NO_THROW(pdf_extra_module().qr_modules(std::string(2331, 'x')));
  try {
    pdf_extra_module().qr_modules(std::string(2332, 'x'));
    FAIL() << "no error";
  } catch (const std::runtime_error &e) {
    EXPECT_TRUE(std::string(e.what()).starts_with("QR-Code nicht erzeugt")) << e.what();
  }
}

} // namespace

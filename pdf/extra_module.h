#pragma once
// libqpdf and libqrencode are loaded only when an e-invoice or a QR code is made: linked into
// the program, their relocations and start-up code cost browser mode several MiB of resident
// memory on every start, also for users who never make either. They live in the private module
// druckkontor_pdfextra.so, which this layer opens on first use and keeps.
#include <filesystem>
#include <string>
#include <vector>

#include "pdf/pdfa.h"

/// The modules of a QR code without its quiet zone: `width` rows of `width`, row by row,
/// 1 for a dark module.
struct QrModules {
  int width = 0;
  std::vector<unsigned char> dark;
};

/// What the module offers. Its functions throw std::runtime_error with a German message.
struct PdfExtraModule {
  /// make_hybrid_pdf (pdf/pdfa.h); `font_sample` gives the PDF whose embedded Liberation Sans
  /// programs go into the e-invoice. It is called once per process: libharu, which draws it,
  /// stays in the program.
  std::string (*make_hybrid_pdf)(const std::string &pdf, const std::string &xml,
                                 const HybridInfo &info, std::string (*font_sample)());
  /// The QR code of `data` at error correction M.
  QrModules (*qr_modules)(const std::string &data);
};

inline constexpr const char *PDF_EXTRA_MODULE_FILE = "druckkontor_pdfextra.so";
inline constexpr const char *PDF_EXTRA_MODULE_ENTRY = "druckkontor_pdfextra_module";
using PdfExtraModuleEntry = const PdfExtraModule *(*)();

/// Opens the module `file` and returns its table; the module stays loaded. Throws
/// std::runtime_error naming the file when it is missing or not the module.
const PdfExtraModule &load_pdf_extra_module(const std::filesystem::path &file);

/// Where the program keeps the module (app/program_files.h knows the installed layout). Takes
/// effect when called before the first e-invoice or QR code; without it the module is looked
/// for beside the running executable, where the build folder has it for tests and benchmarks.
void set_pdf_extra_module_file(const std::filesystem::path &file);

/// The module, opened on the first call from whichever thread comes first. Throws as
/// load_pdf_extra_module; a later call tries again.
const PdfExtraModule &pdf_extra_module();

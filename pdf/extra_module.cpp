/*
 * Opens the shared module on first use and passes the PDF/A step on to it. pdf_extra_module keeps
 * the table for the rest of the process, so a path set after a successful load has no effect.
 */
#include "pdf/extra_module.h"

#include <dlfcn.h>

#include <mutex>
#include <stdexcept>

#include "pdf/pdf.h"

namespace fs = std::filesystem;

namespace {

std::mutex file_mutex;
fs::path chosen_file; // guarded by file_mutex

// Returns a copy, so the lock is not held while the module loads. If the executable's link cannot
// be read, the bare file name remains and dlopen searches the library path.
fs::path module_file() {
  {
    const std::lock_guard lock(file_mutex);
    if (!chosen_file.empty())
      return chosen_file;
  }
  std::error_code ec;
  const fs::path executable = fs::read_symlink("/proc/self/exe", ec);
  return (ec ? fs::path() : executable.parent_path()) / PDF_EXTRA_MODULE_FILE;
}

} // namespace

const PdfExtraModule &load_pdf_extra_module(const fs::path &file) {
  // Never closed: qpdf registers its own clean-up at exit, and the saves of a session reuse it.
  void *handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    // Read at once, because a further dl call may replace the message.
    const char *why = dlerror();
    throw std::runtime_error(std::string("Modul für E-Rechnung/QR-Code nicht gefunden: ") +
                             (why ? why : file.string()));
  }
  const auto entry = reinterpret_cast<PdfExtraModuleEntry>(dlsym(handle, PDF_EXTRA_MODULE_ENTRY));
  const PdfExtraModule *module = entry ? entry() : nullptr;
  if (!module) {
    dlclose(handle);
    throw std::runtime_error(std::string("Modul für E-Rechnung/QR-Code unbrauchbar: ") +
                             PDF_EXTRA_MODULE_ENTRY + " fehlt in " + file.string());
  }
  return *module;
}

void set_pdf_extra_module_file(const fs::path &file) {
  const std::lock_guard lock(file_mutex);
  chosen_file = file;
}

const PdfExtraModule &pdf_extra_module() {
  // A failed load leaves the static uninitialised, so the next e-invoice tries again.
  static const PdfExtraModule &module = load_pdf_extra_module(module_file());
  return module;
}

std::string make_hybrid_pdf(const std::string &pdf, const std::string &xml,
                            const HybridInfo &info) {
  // The sample goes along as a function, so it is drawn only if the module calls it.
  return pdf_extra_module().make_hybrid_pdf(pdf, xml, info, liberation_sans_sample);
}

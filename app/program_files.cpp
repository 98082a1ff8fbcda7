/*
 * Derives each path from the executable's folder, trying the build layout first and the installed
 * one second, and throws when neither has a web folder.
 */
#include "app/program_files.h"

#include <stdexcept>
#include <string>

#include "app/ui_module.h"
#include "pdf/extra_module.h"
#include "store/shared_module.h"

namespace fs = std::filesystem;

// The build sets these from the install layout, relative to the folder of the executable.
#ifndef DRUCKKONTOR_DATA_FROM_BIN
#define DRUCKKONTOR_DATA_FROM_BIN "../share/druckkontor"
#endif
#ifndef DRUCKKONTOR_MODULE_FROM_BIN
#define DRUCKKONTOR_MODULE_FROM_BIN "../lib/druckkontor"
#endif
#ifndef DRUCKKONTOR_ICONS_FROM_BIN
#define DRUCKKONTOR_ICONS_FROM_BIN "../share/icons"
#endif

// Only the web folder decides the layout; module and icon paths are returned without checking that
// they exist.
ProgramFiles program_files(const fs::path &executable) {
  const fs::path bin = executable.parent_path();
  // Passing ec makes a folder that can't be examined count as absent instead of throwing.
  std::error_code ec;
  // The build folder keeps everything beside the executable.
  if (fs::is_directory(bin / "web", ec))
    return {bin / "web", bin / UI_MODULE_FILE, bin / PDF_EXTRA_MODULE_FILE,
            bin / SHARED_STORE_MODULE_FILE, bin / "icons"};
  // With the default, /usr/bin gives /usr/share/druckkontor/web; the .. is removed textually,
  // without following links.
  const fs::path installed_web = (bin / DRUCKKONTOR_DATA_FROM_BIN / "web").lexically_normal();
  const fs::path modules = (bin / DRUCKKONTOR_MODULE_FROM_BIN).lexically_normal();
  if (fs::is_directory(installed_web, ec))
    return {installed_web, modules / UI_MODULE_FILE, modules / PDF_EXTRA_MODULE_FILE,
            modules / SHARED_STORE_MODULE_FILE,
            (bin / DRUCKKONTOR_ICONS_FROM_BIN).lexically_normal()};
  throw std::runtime_error("Seitenordner fehlt: weder " + (bin / "web").string() + " noch " +
                           installed_web.string());
}

ProgramFiles program_files() {
  std::error_code ec;
  // The kernel's link names the running binary whatever the working directory or argv[0].
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec)
    throw std::runtime_error("Programmdatei nicht gefunden: " + ec.message());
  return program_files(exe);
}

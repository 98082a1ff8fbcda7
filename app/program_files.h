#pragma once
// Where the program's own files are: next to the executable in the build folder, or in the
// installed tree (bin/, lib/druckkontor/, share/druckkontor/, share/icons/) around it. Both are
// found from the executable, never from the working directory, which is the data folder.
#include <filesystem>

struct ProgramFiles {
  std::filesystem::path web;                 // the pages
  std::filesystem::path ui_module;           // druckkontor_ui.so
  std::filesystem::path pdf_module;          // druckkontor_pdfextra.so (pdf/extra_module.h)
  std::filesystem::path shared_store_module; // druckkontor_postgres.so (store/shared_module.h)
  std::filesystem::path icons; // a folder of icon themes (hicolor/...), absent is fine
};

/// The files of the program whose executable is `executable`. Throws std::runtime_error with a
/// German message when neither layout has the pages.
ProgramFiles program_files(const std::filesystem::path &executable);

/// The files of the running program.
ProgramFiles program_files();

/// The desktop entry's and the window's application id; also the icon's name.
inline constexpr const char *APP_ID = "de.druckkontor.Druckkontor";

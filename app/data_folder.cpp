/*
 * Finds and enters the data folder, words the window title for it, reads the shared database's
 * address from its configuration file and settles filings at the start. Entering changes the
 * working directory of the whole process, so relative paths refer to the data folder from then on.
 */
#include "app/data_folder.h"

#include <fmt/core.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "audit/import.h"
#include "desks/sync.h"
#include "journal/journal.h"

namespace fs = std::filesystem;

fs::path expand_home(std::string_view argument, const char *home) {
  if (!home || !*home || argument.empty() || argument.front() != '~')
    return fs::path(std::string(argument));
  if (argument.size() == 1)
    return fs::path(home);
  if (argument[1] != '/')
    return fs::path(std::string(argument)); // "~name" is another user's home: not ours to guess
  // Dropping both characters keeps the rest relative; with its slash it would count as absolute
  // and replace home. "~/Druckkontor" with home "/home/x" gives "/home/x/Druckkontor".
  return fs::path(home) / std::string(argument.substr(2));
}

void enter_data_folder(const fs::path &folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  // A path that exists but is no folder gets its own error code here, so that the message below
  // can say why.
  if (!ec && !fs::is_directory(folder, ec))
    ec = std::make_error_code(std::errc::not_a_directory);
  if (!ec)
    fs::current_path(folder, ec);
  if (ec)
    throw std::runtime_error("Datenordner " + folder.string() +
                             " kann nicht benutzt werden: " + ec.message());
}

std::string window_title(const fs::path &data, const char *home) {
  if (!home || !*home)
    return "Druckkontor – " + data.string();
  std::error_code ec;
  const fs::path home_folder = fs::weakly_canonical(fs::path(home), ec);
  if (ec)
    return "Druckkontor – " + data.string();
  // Compares the folders themselves, not their spelling, so a symbolic link to ~/Druckkontor
  // counts too. If the comparison fails, the result is false and the paths below decide.
  if (fs::equivalent(data, home_folder / "Druckkontor", ec))
    return "Druckkontor";
  // Works on the text of the paths: for home "/home/x", "/home/x/a/b" gives "a/b", while "/srv/d"
  // gives "../../srv/d" and is shown in full.
  const fs::path inside = data.lexically_relative(home_folder);
  if (inside == ".")
    return "Druckkontor – ~";
  if (!inside.empty() && *inside.begin() != "..")
    return "Druckkontor – ~/" + inside.string();
  return "Druckkontor – " + data.string();
}

std::optional<std::string> configured_database(const fs::path &folder) {
  const fs::path file = folder / DATABASE_CONFIG_FILE;
  std::error_code ec;
  if (!fs::exists(file, ec))
    return std::nullopt;
  std::ifstream in(file);
  if (!in)
    throw std::runtime_error(fmt::format("{} kann nicht gelesen werden.", file.string()));
  std::optional<std::string> database;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    const auto trimmed = [](std::string text) {
      // Stripping "\r" lets files with Windows line endings work.
      const auto first = text.find_first_not_of(" \t\r");
      if (first == std::string::npos)
        return std::string();
      return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
    };
    const std::string text = trimmed(line);
    if (text.empty() || text.front() == '#')
      continue;
    const auto eq = text.find('=');
    if (eq == std::string::npos || trimmed(text.substr(0, eq)) != "database")
      throw std::runtime_error(fmt::format("{}, Zeile {}: erwartet wird „database = "
                                           "postgresql://BENUTZER@SERVER/DATENBANK“.",
                                           file.string(), number));
    // Reading goes on to the end, so a later database line replaces an earlier one and a wrong
    // line after it still throws.
    database = trimmed(text.substr(eq + 1));
  }
  return database;
}

void settle_records() {
  // Owed renames first: the import must see the files the journal already names.
  finish_pending_files();
  journal_existing_files();
  try {
    const BroughtIn brought = bring_in_shared_files();
    for (const std::string &refused : brought.refused)
      std::fprintf(stderr, "druckkontor: %s\n", refused.c_str());
  } catch (const std::exception &e) {
    // The listing tries again; a server that is away is said on every call meanwhile.
    std::fprintf(stderr, "druckkontor: %s\n", e.what());
  }
}

#include "app/data_folder.h"

#include <stdexcept>
#include <system_error>

#include "audit/import.h"
#include "journal/journal.h"

namespace fs = std::filesystem;

fs::path expand_home(std::string_view argument, const char *home) {
  if (!home || !*home || argument.empty() || argument.front() != '~')
    return fs::path(std::string(argument));
  if (argument.size() == 1)
    return fs::path(home);
  if (argument[1] != '/')
    return fs::path(std::string(argument)); // "~name" is another user's home: not ours to guess
  return fs::path(home) / std::string(argument.substr(2));
}

void enter_data_folder(const fs::path &folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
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
  if (fs::equivalent(data, home_folder / "Druckkontor", ec))
    return "Druckkontor";
  const fs::path inside = data.lexically_relative(home_folder);
  if (inside == ".")
    return "Druckkontor – ~";
  if (!inside.empty() && *inside.begin() != "..")
    return "Druckkontor – ~/" + inside.string();
  return "Druckkontor – " + data.string();
}

void settle_records() {
  // Owed renames first: the import must see the files the journal already names.
  finish_pending_files();
  journal_existing_files();
}

/*
 * Carries out the desktop side of the operations through the Desktop it is given. Each project
 * file that was picked and read is remembered until the program ends, and chosen_in_dialog()
 * answers from that set.
 */
#include "app/dialogs.h"

#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "app/desktop.h"
#include "core/record.h"
#include "documents/loading.h"
#include "filing/folders.h"

namespace {

// Hold mutex for every access to paths, since calls can come from several threads.
struct ChosenFiles {
  std::mutex mutex;
  std::set<std::string> paths;
};

ChosenFiles &chosen_files() {
  static ChosenFiles files;
  return files;
}

} // namespace

bool chosen_in_dialog(const std::string &path) {
  ChosenFiles &files = chosen_files();
  const std::lock_guard lock(files.mutex);
  // Compares the exact text: another spelling of the same file, such as one with "/./" in it, does
  // not match.
  return files.paths.count(path) > 0;
}

std::optional<ChosenProject> choose_project_file(Desktop &desktop, const json &customer_data) {
  OpenFileRequest request{"Projektdatei laden", "JSON Dateien", "*.json",
                          project_start_folder(customer_data)};
  const std::optional<std::string> chosen = desktop.open_file(request);
  if (!chosen || chosen->empty())
    return std::nullopt;

  // Reading comes before remembering: if this throws, the path is not added.
  json data = load_project_file(*chosen);
  {
    ChosenFiles &files = chosen_files();
    const std::lock_guard lock(files.mutex);
    files.paths.insert(*chosen);
  }
  return ChosenProject{std::move(data), std::filesystem::path(*chosen).filename().string(),
                       *chosen};
}

std::optional<bool> ask_overwrite(Desktop &desktop, const json &filename) {
  const std::string message = "Möchtest du die geladene Datei '" + text_of(filename) +
                              "' überschreiben?\n"
                              "\n"
                              "JA = Überschreiben (Gleiche Nummer)\n"
                              "NEIN = Als neue Datei speichern (Neue Nummer)";
  return desktop.ask_yes_no("Datei existiert", message);
}

bool open_customer_folder(Desktop &desktop, const json &data, const json &type) {
  if (!type.is_string() || type.get_ref<const std::string &>() != "customer")
    return false;
  // Reached only for the type "customer", so a call with another type creates no folders.
  const std::filesystem::path folder = ensure_customer_folders(data);
  if (!std::filesystem::exists(folder))
    return false;
  // open_folder() expects an absolute path.
  desktop.open_folder(std::filesystem::absolute(folder));
  return true;
}

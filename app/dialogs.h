#pragma once
// What the operations show on the desktop: the project file dialog, the overwrite question and a
// customer's folder in the file manager.
#include <optional>
#include <string>

#include "core/json.h"

class Desktop;

struct ChosenProject {
  json data;            // the file's content
  std::string filename; // its name without the folder
  std::string filepath; // its path as the dialog returned it
};

/// Lets the user pick a project file, starting in the customer's folder, and reads it; nullopt
/// when the dialog was cancelled. `customer_data` is null when not given. Throws on failure.
std::optional<ChosenProject> choose_project_file(Desktop &desktop, const json &customer_data);

/// Whether `path` is exactly a file the open dialog returned in this run: the one path from the
/// pages that may lie outside Kunden, since the user chose it.
bool chosen_in_dialog(const std::string &path);

/// Asks whether the loaded file is to be overwritten: true for yes, false for no, nullopt when
/// the question was closed without an answer (the page then saves nothing).
std::optional<bool> ask_overwrite(Desktop &desktop, const json &filename);

/// Opens the customer's month folder (made if missing) in the file manager; true if opened.
bool open_customer_folder(Desktop &desktop, const json &data, const json &type);

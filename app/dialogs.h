#pragma once
// What the operations show on the desktop: the project file dialog, the overwrite question and a
// customer's folder in the file manager.
#include "core/json.h"

class Desktop;

/// Lets the user pick a project file, starting in the customer's folder:
/// {"success": true, "data", "filename", "filepath"} or {"success": false, "cancelled": true}.
/// `customer_data` is null when not given. Throws on failure.
json load_json_from_file(Desktop &desktop, const json &customer_data);

/// Asks whether the loaded file is to be overwritten: true for yes, false for no, null when the
/// question was closed without an answer (the page then saves nothing).
json ask_overwrite(Desktop &desktop, const json &filename);

/// Opens the customer's month folder (made if missing) in the file manager; true if opened.
bool open_customer_folder(Desktop &desktop, const json &data, const json &type);

#pragma once
// Reopening project files and asking whether to overwrite them.
#include "app/json.h"

class Desktop;

/// Lets the user pick a project file, starting in the customer's folder:
/// {"success": true, "data", "filename", "filepath"} or {"success": false, "cancelled": true}.
/// `customer_data` is null when not given. Throws on failure.
json load_json_from_file(Desktop &desktop, const json &customer_data);

/// Asks whether the loaded file is to be overwritten; true for yes.
bool ask_overwrite(Desktop &desktop, const json &filename);

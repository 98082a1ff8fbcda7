#pragma once
// Reading a project file back.
#include <string>

#include "core/json.h"

/// The project file at `path` (as a dialog returned it), parsed. Throws std::runtime_error with
/// the German message the page shows when the path is not valid UTF-8 or the file is not a
/// readable, bounded UTF-8 JSON document.
json load_project_file(const std::string &path);

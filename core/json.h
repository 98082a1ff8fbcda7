#pragma once
// Member order is part of every record the pages and project files see.
#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;

/// How deep a value may nest, a project file as well as each argument of a call: copying and
/// printing a value recurse. One limit for both, so that whatever loads can be saved again.
inline constexpr int MAX_JSON_NESTING = 512;

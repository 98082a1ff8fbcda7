#pragma once
// Member order is part of every record the pages and project files see.
#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;

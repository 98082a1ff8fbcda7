#pragma once
// Cost settings in einstellungen.db: filament and printer lists, preferences.
#include <optional>
#include <string>

#include "core/json.h"

/// {"filaments": [...], "printers": [...], "preferences": {...}}.
json load_settings();
/// Replaces both lists in one transaction: {"success": true}.
json save_settings(const json &data);
/// The stored text of one preference; nothing when the key is not stored or its value is NULL.
/// Throws on a database failure.
std::optional<std::string> read_preference(const std::string &key);
/// Stores one preference as text; true on success. Writes the diagnostic line and returns
/// false on failure.
bool save_preference_py(const json &key, const json &value);

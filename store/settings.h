#pragma once
// Cost settings in einstellungen.db: filament and printer lists, preferences.
#include <optional>
#include <string>

#include "core/json.h"
#include "core/preferences.h"

/// {"filaments": [...], "printers": [...], "preferences": {...}}.
json load_settings();
/// Replaces both lists in one transaction. Throws on failure, changing nothing.
void save_settings(const json &data);
/// The preferences as the program uses them (core/preferences.h), read in one go. Throws on a
/// database failure.
Preferences load_preferences();
/// Stores one preference as text. Throws on failure.
void save_preference(const json &key, const json &value);

#pragma once
// Cost settings in einstellungen.db: filament and printer lists, preferences.
#include "core/json.h"

/// {"filaments": [...], "printers": [...], "preferences": {...}}.
json load_settings();
/// Replaces both lists in one transaction: {"success": true}.
json save_settings(const json &data);
/// Stores one preference as text; true on success. Writes the diagnostic line and returns
/// false on failure.
bool save_preference_py(const json &key, const json &value);

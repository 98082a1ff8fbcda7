#pragma once
// The data folder's databases as tests see them: set up as the program does, changed and read
// with plain SQL, rows as records.
#include <string>

#include "core/json.h"

/// Creates the databases in the working directory, as the program does at start.
void set_up_databases();

/// Runs `sql`, with `parameters` (text, numbers, null) bound in order, on `file`
/// ("kunden.db", ...); returns every row as an object of column name to value.
json query_rows(const char *file, const std::string &sql, const json &parameters = json::array());

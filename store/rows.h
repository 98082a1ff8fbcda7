#pragma once
// Records into statements and rows out of them: the one place where JSON values meet SQLite.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "core/json.h"

/// Binds `value` as it arrived: null as NULL, text, integer, real, boolean as 1/0.
/// Throws std::invalid_argument for arrays and objects, which no column stores.
void bind_value(SQLite::Statement &stmt, int index, const json &value);

/// The current row of `stmt` as an object of column name to value (NULL as null).
json row_to_json(SQLite::Statement &stmt);

/// Every row of `sql`, a statement without parameters, as row_to_json gives it, in order.
/// Throws SQLite::Exception.
json query_rows(SQLite::Database &db, const char *sql);

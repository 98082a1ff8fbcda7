#pragma once
// Records into statements and rows out of them: the one place where JSON values meet SQLite.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/json.h"

/// Binds `value` as it arrived: null as NULL, text, integer, real, boolean as 1/0.
/// Throws std::invalid_argument for arrays and objects, which no column stores.
void bind_value(SQLite::Statement &stmt, int index, const json &value);

/// Binds the member of `record` named by each of `columns` (absent as NULL), from `first` on;
/// returns the index after the last. Throws as bind_value does.
int bind_members(SQLite::Statement &stmt, const json &record, std::span<const char *const> columns,
                 int first = 1);

/// "INSERT INTO table (a, b) VALUES (?, ?)" for the given columns.
std::string insert_statement(std::string_view table, std::span<const char *const> columns);

/// "UPDATE table SET a = ?, b = ? WHERE id = ?" for the given columns.
std::string update_statement(std::string_view table, std::span<const char *const> columns);

/// The current row of `stmt` as an object of column name to value (NULL as null).
json row_to_json(SQLite::Statement &stmt);

/// Every row of `sql`, a statement without parameters, as row_to_json gives it, in order: the
/// JSON text of that array, written straight from the rows and byte for byte what dumping it
/// as the bridges do gives (invalid UTF-8 replaced, nothing escaped beyond JSON's need). The
/// statement's column names must differ (std::logic_error). Throws SQLite::Exception.
/// Columns named in `omitted_when_null` are left out of a row where they are NULL.
std::string query_rows_text(SQLite::Database &db, const char *sql,
                            std::span<const char *const> omitted_when_null = {});

/// As query_rows_text, for rows expected to come in descending order of `column`: nullopt at the
/// first row whose value there is not text or is greater than the one before, compared bytewise
/// as SQLite compares text. Throws std::logic_error if the statement has no such column.
std::optional<std::string>
query_rows_text_if_descending(SQLite::Database &db, const char *sql, const char *column,
                              std::span<const char *const> omitted_when_null = {});

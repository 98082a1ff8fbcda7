#pragma once
// Reading members of records from the pages and rows from the databases, with one rule for
// absent and null members everywhere.
#include <string>
#include <string_view>

#include "app/json.h"

namespace SQLite {
class Statement;
}

/// The member `key` of `record`, or null when `record` is not an object or lacks it.
const json &member(const json &record, std::string_view key);

/// Text used in a name or printed as a name: absent or null give "", text gives itself.
/// Throws std::invalid_argument for any other type.
std::string text_of(const json &value);

/// True for JSON true, a number other than 0, and non-empty text, arrays and objects.
bool is_truthy(const json &value);

/// Binds `value` as it arrived: null as NULL, text, integer, real, boolean as 1/0.
/// Throws std::invalid_argument for arrays and objects, which no column stores.
void bind_value(SQLite::Statement &stmt, int index, const json &value);

/// The current row of `stmt` as an object of column name to value (NULL as null).
json row_to_json(SQLite::Statement &stmt);

#pragma once
// Reading members of records from the pages and rows from the databases, with one rule for
// absent and null members everywhere.
#include <string>
#include <string_view>

#include "core/json.h"

/// The member `key` of `record`, or null when `record` is not an object or lacks it.
const json &member(const json &record, std::string_view key);

/// Text used in a name or printed as a name: absent or null give "", text gives itself.
/// Throws std::invalid_argument for any other type.
std::string text_of(const json &value);

/// True for JSON true, a number other than 0, and non-empty text, arrays and objects.
bool is_truthy(const json &value);

/// An amount member as a number: numbers, numeric text (no decimal comma), true/false as 1/0;
/// an absent member gives `absent`. Throws std::invalid_argument for null and anything else.
double read_amount(const json &record, std::string_view key, double absent);

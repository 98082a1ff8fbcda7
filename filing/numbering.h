#pragma once
// Next document numbers, derived from the names of the files filed under Kunden.
#include <string>

#include "core/json.h"

/// Prefix-YEAR-NNN with the highest sequence of this type and year plus one.
std::string get_next_doc_number_py(const json &doc_type);

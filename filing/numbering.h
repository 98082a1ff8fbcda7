#pragma once
// Next document numbers, derived from the names of the files filed under Kunden.
#include <string>

#include "core/json.h"

/// Prefix-YEAR-NNN with the highest sequence of this type and year plus one.
std::string next_document_number(const json &doc_type);

#pragma once
// Next document numbers, derived from the names of the files filed under Kunden.
#include <string>

#include "core/json.h"

/// Sequences are decimal digit strings without leading zeros ("0" for zero), so that a run of
/// any length compares and increments exactly: whether `a` is the higher one.
bool sequence_greater(const std::string &a, const std::string &b);

/// The sequence after `digits`.
std::string sequence_plus_one(std::string digits);

/// Prefix-YEAR-NNN with the highest sequence of this type and year plus one.
std::string next_document_number(const json &doc_type);

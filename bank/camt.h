#pragma once
// Bank statements in ISO 20022 CAMT.053 (versions 001.02 and 001.08), read with libxml2: the
// booked entries of every account statement in the file, as the bank reported them.
#include <string>
#include <string_view>
#include <vector>

#include "core/money.h"
#include "store/store.h"

/// One booked entry of a statement.
using BankEntry = StatementEntry;

struct BankStatement {
  std::string version;            ///< "001.02" or "001.08"
  std::vector<BankEntry> entries; ///< booked entries, reversals and pending ones left out
};

/// The largest statement read, in bytes: years of a small shop's account.
inline constexpr std::size_t MAX_STATEMENT_BYTES = 32 * 1024 * 1024;

/// Reads a CAMT.053 statement. Throws std::invalid_argument with a German message for anything
/// else (no XML, another message or version, an entry without amount or direction).
BankStatement read_camt053(std::string_view xml);

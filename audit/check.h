#pragma once
// The check of the whole archive: every journalled file there and unchanged, no gaps in a
// year's invoice and cancellation numbers, nothing under Kunden that no filing put there.
#include <string>
#include <vector>

#include "core/json.h"

struct ArchiveFinding {
  std::string kind;   ///< "missing", "changed", "gap", "stray", "unreadable"
  std::string number; ///< the document number concerned, or empty
  std::string path;   ///< the file concerned, relative to the data folder, or empty
  std::string text;   ///< one German sentence for the user
};

/// The findings, in a stable order (missing, changed, unreadable, gap, stray; by path within
/// each); empty when all is in order. `options` null or {"full": true}: without it a file is
/// hashed again only when its size, mtime or ctime changed since the last check. A file or
/// folder that cannot be read is a finding, never an exception. Throws std::invalid_argument
/// for options that are not an object, and what the store throws.
std::vector<ArchiveFinding> check_archive(const json &options);

#pragma once
// A desk of a shared store keeps its own data folder: what other desks filed reaches its Kunden
// tree (and the archive beside it) from the database, so that opening a PDF or a customer's
// folder works on every desk as on a single one.

#include <string>
#include <vector>

struct BroughtIn {
  int written = 0;                  ///< files written or replaced in this data folder
  std::vector<std::string> refused; ///< German: paths the store named that are not ours to write
};

/// Writes every file the store holds whose version this data folder lacks: on the first call of
/// the process every path is compared, later only what was recorded since. A store of one desk
/// holds none. Throws when the store cannot be read; files written before stay written.
BroughtIn bring_in_shared_files();

/// Makes the next call compare every path again, as the first call of a process does. For
/// tests that start another desk, or use another database, within one process: the ids of a new
/// database begin at 1 again and would otherwise count as compared already.
void reset_shared_files_cursor();

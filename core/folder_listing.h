#pragma once
// What a folder under Kunden held when it was last read: the walk that finds filed documents
// (filing) reads a folder again only when it changed since, and the store keeps the listings
// between runs.
#include <string>

struct FolderListing {
  long long mtime = -1; ///< -1: read it again next time
  long long inode = -1;
  /// Its names, each behind a letter for its kind ('d' folder, 'j' project file, 'p' PDF) and
  /// separated by "/", which no name contains.
  std::string entries;
};

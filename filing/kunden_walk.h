#pragma once
// Every filed document under Kunden, found by a walk that reads a folder again only when it has
// changed since the listing remembered from the last walk.
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/folder_listing.h"

struct FoundFile {
  std::string path;     // relative, "/" separated
  std::string pdf_path; // the PDF beside a project file, or the PDF itself
  long long size;
  long long mtime;
  long long inode; // a document saved again is a new file renamed over the old one
  bool project;    // .json, else a PDF without a project file
  /// In a folder unchanged since it was read: not stat'ed (size, mtime and inode -1). The
  /// program files by renaming, which changes the folder's time.
  bool unchecked = false;
};

struct Walk {
  std::vector<FoundFile> files;
  std::unordered_map<std::string, FolderListing> changed; // folders read anew, to remember
  std::vector<std::string> gone;                          // remembered folders not found
};

/// Every project file under Kunden, and every PDF without one. `known` holds the folder
/// listings remembered from the last walk; the walk says which to store anew and which to
/// forget, and leaves `known` as it is to be remembered now (unchanged when it throws). Throws
/// std::runtime_error (German) when a folder cannot be read: a list with holes would look complete.
/// With `unchecked`, a project file in a folder whose time and inode are as when it was read is
/// found unchecked: a list of tens of thousands of documents then costs a stat per folder, not
/// one per file. A file written in place, by hand, shows once its folder changes; the archive
/// check finds such a change at once.
Walk walk_kunden(std::unordered_map<std::string, FolderListing> &known, bool unchecked = false);

/// Calls `name` with the name of every file under Kunden, at any depth, documents or not, as
/// the next number reads them: folders behind symbolic links are not entered, a link to a file
/// counts, folders that cannot be read are passed over. Uses the folder listings this process
/// remembers from earlier walks, reading only folders whose time or inode changed since.
void walk_kunden_names(const std::function<void(std::string_view)> &name);

/// Forgets the folder listings this process remembers, as when the program starts.
void forget_remembered_folders();

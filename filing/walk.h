#pragma once
// Walking the folder tree under Kunden, where filed documents are found by their names.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

/// What a walk reports to; the walk asks before it spends a stat on a link.
class FileVisitor {
public:
  virtual ~FileVisitor() = default;
  /// Whether a file of this name matters; called once per candidate entry.
  virtual bool wants(std::string_view name) = 0;
  /// A file that wants() accepted, in the folder `folder` (the root joined with the folder
  /// names walked into). Returns false to end the walk.
  virtual bool found(const std::filesystem::path &folder, std::string_view name) = 0;
};

/// Visits every file at any depth under `root` in directory order. Folders that cannot be
/// opened are passed over; symbolic links are never entered, and a link to a folder is no file.
/// A missing root visits nothing. Never throws but what the visitor throws.
void walk_files(const std::filesystem::path &root, FileVisitor &visitor);

#pragma once
// A customer's project files for the pages' own list, and opening one that the list named:
// a way back to a document where no file dialog can be shown.
#include <filesystem>
#include <string>

#include "core/json.h"

/// The project files (*.json) in the customer's folder under Kunden and its year and month
/// folders, newest first: {"folder", "files": [{"path", "filename", "number",
/// "name", "date", "total", "doc_type"}]}; a file that cannot be read carries "error" instead of
/// its figures. No folder yet: an empty list. Paths are relative to the working directory.
/// Throws std::invalid_argument for a record that names no folder of ours, and on file-system
/// failures.
json list_project_files(const json &customer_data);

/// The real path of `path` when it names a file inside the data folder's Kunden tree, relative
/// to the working directory or absolute. Every path that comes back from the pages passes here
/// first. Throws std::invalid_argument, in German and saying why, for anything but non-empty
/// text, a path with "..", one outside Kunden or one whose symbolic links lead out, a missing
/// file and a folder.
std::filesystem::path file_inside_kunden(const json &path);

/// As file_inside_kunden, and also a file inside the archive of earlier versions (a path
/// beginning with ".archiv/"): for opening what a version list names.
std::filesystem::path filed_or_archived_file(const json &path);

/// Opens a project file that list_project_files (or the documents overview) named, with what the
/// file dialog's answer carries: {"data", "filename", "filepath"}. Throws std::invalid_argument
/// for a path that file_inside_kunden refuses, std::runtime_error when the file is no project
/// file.
json open_project_file(const json &path);

#pragma once
// What the reliability drivers check after a fault, and the records they save.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"

/// Counts failed checks; each failure is printed at once with its context.
void expect(bool condition, const std::string &what);
int failures();

/// `PRAGMA integrity_check` on `file` answers "ok". Opening rolls back a hot journal first,
/// as the program's next start would.
bool integrity_ok(const std::filesystem::path &file, std::string &answer);

/// `qpdf --check` accepts the file without errors or warnings.
bool qpdf_ok(const std::filesystem::path &file, std::string &output);

/// The whole file, or nullopt when it cannot be read.
std::optional<std::string> read_file(const std::filesystem::path &file);

/// Every regular file below `root` whose name ends in `extension` (all files for "").
std::vector<std::filesystem::path> files_below(const std::filesystem::path &root,
                                               const std::string &extension);

/// A fresh folder under the temporary directory.
std::filesystem::path make_temp_folder(const std::string &prefix);

json company_record();
json customer_record(); // KD-10001, Müller, Hans
json new_customer_record(const std::string &firstname, std::size_t notes_length);

/// Invoice content that names its own version; its size grows with `items` and `padding`, so a
/// file cut short never parses as a complete version.
json versioned_content(long version, std::size_t items, std::size_t padding);

/// The version of a content made by versioned_content if `text` is one, complete and
/// consistent; nullopt otherwise.
std::optional<long> version_of(const std::string &text);

#pragma once
// The data folder: the working directory, or the folder that --data names. The desktop entry
// passes "~/Druckkontor", which no shell expands there, so the program expands "~" itself.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

/// `argument` with a leading "~" or "~/" replaced by `home`; anything else as given. Without a
/// home folder (null or empty) a path starting with "~" stays as it is.
std::filesystem::path expand_home(std::string_view argument, const char *home);

/// Makes `folder` (with its parents) where it is missing and makes it the working directory.
/// Throws std::runtime_error with a German message naming the folder.
void enter_data_folder(const std::filesystem::path &folder);

/// The window title for the data folder `data` (absolute): "Druckkontor" for ~/Druckkontor, the
/// folder of the desktop entry, else "Druckkontor – " and the folder, the home folder shown as "~".
std::string window_title(const std::filesystem::path &data, const char *home);

/// The file in the data folder that names the shared database, so that the menu entry needs no
/// option: a line "database = postgresql://…"; empty lines and lines starting with # are
/// left alone.
inline constexpr const char *DATABASE_CONFIG_FILE = "datenbank.conf";

/// The database that DATABASE_CONFIG_FILE in `folder` names; none without the file. Throws
/// std::runtime_error in German for a file that cannot be read or holds another line.
std::optional<std::string> configured_database(const std::filesystem::path &folder);

/// After the databases are set up: finishes the renames of filings that committed before the
/// program last stopped, journals a data folder's earlier documents on its first start, and
/// writes what other desks of a shared store filed. Never throws; what it cannot do, the
/// archive check reports.
void settle_records();

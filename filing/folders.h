#pragma once
// File-name-safe names and each customer's folder tree under Kunden.
#include <filesystem>
#include <string>
#include <string_view>

#include "core/json.h"

inline constexpr const char *BASE_FOLDER_KUNDEN = "Kunden";

struct YearMonth {
  std::string year;  // four digits
  std::string month; // two digits, "01" to "12"
};

/// The local clock's year and month, as folders and document numbers carry them.
/// Throws std::runtime_error if the local time cannot be read.
YearMonth local_year_month();

/// Keeps letters, numbers, space, "-" and "_" (by Unicode category), trims spaces;
/// "Unbenannt" when nothing is left. Never throws for valid UTF-8.
std::string get_safe_name(std::string_view name);

/// A customer or document number as it goes unchanged into a folder or file name: text as it
/// is, a JSON number as JSON writes it, absent or null as "". Throws std::invalid_argument
/// (naming `what`) for other types and for values that would leave their folder: "/" or "\",
/// "." or "..", control characters, invalid UTF-8.
std::string number_name_part(const json &number, std::string_view what);

/// Customer number + "_" + safe name of the name part, as the folder under Kunden is named.
/// Throws std::invalid_argument for a number that would leave Kunden.
std::string customer_folder_name(const json &customer);

/// Makes Kunden/<customer folder>/<year>/<month> with its parents; returns that relative path.
/// Throws on any file-system failure.
std::filesystem::path ensure_customer_folders(const json &customer);

/// Where a project file dialog for `customer_data` starts: the customer's year folder, else the
/// customer's folder, else Kunden (made if missing); absolute. null or {} mean Kunden. Throws
/// std::invalid_argument for a record that is not an object.
std::filesystem::path project_start_folder(const json &customer_data);

#pragma once
// The project file: a document's content as the pages sent it, beside its PDF.
#include <filesystem>
#include <string>

#include "core/json.h"

/// The file's bytes: `content` indented by 4, members in the order received, non-ASCII as
/// itself, no newline at the end. Throws nlohmann's type_error for text that is not UTF-8.
std::string project_file_text(const json &content);

/// Writes `project_file_text(content)` to `path`, replacing any older file atomically.
void write_project_file(const std::filesystem::path &path, const json &content);

/*
 * Returns and saves the same serialised text, so a caller's preview and file match.
 */
#include "documents/project_file.h"

#include "documents/atomic_file.h"

std::string project_file_text(const json &content) { return content.dump(4); }

void write_project_file(const std::filesystem::path &path, const json &content) {
  write_file_atomically(path, project_file_text(content));
}

#pragma once
// Replacing a file whole: readers see the old file or the new one, never a mixture.
#include <filesystem>
#include <string_view>

/// Writes `bytes` to `target` through a temporary file in the same folder (named ".~…", so it
/// is never taken for a document) renamed over the old file. On failure the temporary file is
/// removed, the old file stays as it was, and std::system_error is thrown.
void write_file_atomically(const std::filesystem::path &target, std::string_view bytes);

#pragma once
// SHA-256 of what a filing writes, so that a later check can tell a file changed by one byte.
#include <filesystem>
#include <string>
#include <string_view>

/// The SHA-256 of `bytes`, as 64 lower-case hex digits.
std::string sha256_hex(std::string_view bytes);

/// The SHA-256 of the file at `path`, read in pieces. Throws std::system_error (German) when it
/// cannot be read.
std::string sha256_of_file(const std::filesystem::path &path);

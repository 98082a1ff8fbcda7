#pragma once
// Text arrives as UTF-8 from the pages and files; PDF text is single-byte Windows-1252, the
// standard fonts' WinAnsi encoding, which holds all of Latin-1 besides € „“ ‚‘’ – — … and more.
#include <optional>
#include <string>
#include <string_view>

/// The Windows-1252 byte of a character, or nothing when the set does not hold it. Control
/// characters count as held (they are bytes of their own).
std::optional<unsigned char> windows1252_byte(char32_t code_point);

/// `utf8` with every character that Windows-1252 does not hold, and every byte that is not valid
/// UTF-8, as one "?". The result is valid UTF-8.
std::string replace_beyond_windows1252(std::string_view utf8);

/// `utf8` as Windows-1252 bytes: what the set holds as its byte; tab and line breaks as a space;
/// other control characters, characters the set lacks and invalid bytes as "?".
std::string to_windows1252(std::string_view utf8);

/// Windows-1252 bytes back to UTF-8; the five bytes the set leaves unassigned become "?".
std::string from_windows1252(std::string_view bytes);

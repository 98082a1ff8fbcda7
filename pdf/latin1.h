#pragma once
// Text arrives as UTF-8 from the pages and files; PDF text is single-byte Latin-1 (WinAnsi).
#include <string>
#include <string_view>

/// `utf8` with every character above U+00FF, and every byte that is not valid UTF-8, as one "?".
/// The result is valid UTF-8.
std::string replace_beyond_latin1(std::string_view utf8);

/// `utf8` as WinAnsi bytes: Latin-1 characters as themselves; tab and line breaks as a space;
/// other control characters, characters above U+00FF and invalid bytes as "?".
std::string to_winansi(std::string_view utf8);

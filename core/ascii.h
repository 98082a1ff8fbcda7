#pragma once
// Letters compared without regard to case the way file names and document numbers are: A to Z
// only. Locale rules do not apply to "RE-2027-001" or ".PDF", and must not change with the
// user's language.
#include <string>
#include <string_view>

/// `text` with A–Z lower-cased, every other byte as it is.
std::string lower_ascii(std::string text);

/// Whether `name` is longer than `suffix` and ends in it, case ignored; `suffix` lower-case.
bool ends_with_nocase(std::string_view name, std::string_view suffix);

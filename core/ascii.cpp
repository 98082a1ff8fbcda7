/*
 * Lower-cases and compares bytes through one helper that changes only A to Z, so UTF-8 text passes
 * unharmed.
 */
#include "core/ascii.h"

#include <algorithm>

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

} // namespace

std::string lower_ascii(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), lower);
  return text;
}

bool ends_with_nocase(std::string_view name, std::string_view suffix) {
  if (name.size() <= suffix.size())
    return false;
  const std::string_view tail = name.substr(name.size() - suffix.size());
  // Only the name's byte is lowered; a capital in the suffix never matches.
  return std::equal(tail.begin(), tail.end(), suffix.begin(),
                    [](char a, char b) { return lower(a) == b; });
}

#pragma once
// Whether a document number is already filed under Kunden, and where.
#include <cstddef>
#include <filesystem>
#include <limits>
#include <string_view>
#include <vector>

/// The project files and PDFs (".json", ".pdf") under `root` whose names begin with `number`
/// followed by "_", letters compared without regard to case; sorted, at most `limit`, each the
/// root joined with the folders below it. An empty number is never filed. Never throws for
/// valid UTF-8 in `number`; names on disk that are not UTF-8 are compared byte by byte.
std::vector<std::filesystem::path>
find_filed_number(std::string_view number, const std::filesystem::path &root,
                  std::size_t limit = std::numeric_limits<std::size_t>::max());

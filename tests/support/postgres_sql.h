#pragma once
// Plain statements on a test database, beside the store under test: to look at what it
// recorded and to plant rows it would never write itself. Tests outside store/ use these
// instead of libpqxx.
#include <optional>
#include <string>
#include <vector>

/// Runs `sql` on the database at `url` in a transaction of its own, with the parameters as text
/// ($1, $2, ...; nullopt as NULL), and returns the first column of every row as text (empty for
/// NULL). Throws std::runtime_error with the server's message when the statement fails.
std::vector<std::string> sql_column(const std::string &url, const std::string &sql,
                                    const std::vector<std::optional<std::string>> &params = {});

/// The first column of the single row `sql` gives, as a number (a count).
long long sql_number(const std::string &url, const std::string &sql,
                     const std::vector<std::optional<std::string>> &params = {});

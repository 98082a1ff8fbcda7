#pragma once
// Databases of their own for the PostgreSQL tests, on the server that
// DRUCKKONTOR_TEST_POSTGRES names (tools/test starts a throwaway one).
#include <string>

/// Creates a new, empty database with a name no other test uses and returns its URL: the
/// server's URL with the database's name as its path. Throws std::runtime_error saying why when
/// DRUCKKONTOR_TEST_POSTGRES is not set or its server cannot be reached.
std::string fresh_test_database();

/// Drops a database that fresh_test_database made, closing what is still connected to it.
/// Best effort, for clean-up: never throws, and leaves any other database alone.
void drop_test_database(const std::string &url);

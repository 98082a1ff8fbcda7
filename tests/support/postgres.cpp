/*
 * Creates and drops databases on the server named by the environment variable, working on URLs as
 * text. Creation swaps a generated name into the server's URL; dropping splits that URL again to
 * get the name back. The shared prefix links the two: a database whose name lacks it is never
 * dropped.
 */
#include "tests/support/postgres.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <pqxx/pqxx>
#include <stdexcept>
#include <unistd.h>

namespace {

constexpr const char *kVariable = "DRUCKKONTOR_TEST_POSTGRES";
constexpr const char *kPrefix = "dk_test_";

std::string server_url() {
  const char *url = std::getenv(kVariable);
  if (!url || !*url)
    throw std::runtime_error(
        "DRUCKKONTOR_TEST_POSTGRES is not set: tools/test starts a throwaway PostgreSQL 15 server "
        "for these tests (tools/postgres-for-tests start)");
  return url;
}

struct UrlParts {
  std::string before_path; // scheme and authority
  std::string database;
  std::string after_path; // query and fragment
};

UrlParts split_url(const std::string &url) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string::npos)
    throw std::runtime_error("not a postgresql:// URL: " + url);
  const auto path = url.find_first_of("/?#", scheme_end + 3);
  if (path == std::string::npos)
    return {url, "", ""};
  if (url[path] != '/')
    return {url.substr(0, path), "", url.substr(path)};
  const auto path_end = std::min(url.find_first_of("?#", path), url.size());
  return {url.substr(0, path), url.substr(path + 1, path_end - path - 1), url.substr(path_end)};
}

std::string with_database(const std::string &url, const std::string &database) {
  const UrlParts parts = split_url(url);
  return parts.before_path + "/" + database + parts.after_path;
}

} // namespace

std::string fresh_test_database() {
  const std::string server = server_url();
  // Atomic, so threads of one process draw different numbers; the process id in the name separates
  // processes running at once.
  static std::atomic<unsigned> counter{0};
  try {
    pqxx::connection connection{server};
    for (;;) {
      const std::string name = kPrefix + std::to_string(getpid()) + "_" + std::to_string(++counter);
      try {
        // PostgreSQL refuses CREATE DATABASE inside a transaction block, hence nontransaction. It
        // ends with each attempt, freeing the connection for the next name.
        pqxx::nontransaction work{connection};
        work.exec0("CREATE DATABASE " + work.quote_name(name));
        return with_database(server, name);
      } catch (const pqxx::sql_error &error) {
        // duplicate_database: left behind by an earlier process of the same id.
        if (error.sqlstate() != "42P04")
          throw;
      }
    }
  } catch (const pqxx::broken_connection &error) {
    throw std::runtime_error("the PostgreSQL server in DRUCKKONTOR_TEST_POSTGRES (" + server +
                             ") cannot be reached: " + error.what());
  }
}

void drop_test_database(const std::string &url) {
  try {
    const UrlParts parts = split_url(url);
    // Only what fresh_test_database made: a wrong URL must not cost anyone a database.
    if (parts.database.rfind(kPrefix, 0) != 0)
      return;
    const char *server = std::getenv(kVariable);
    // A session cannot drop the database it is connected to, so the fallback goes through
    // "postgres".
    pqxx::connection connection{server && *server ? std::string(server)
                                                  : with_database(url, "postgres")};
    pqxx::nontransaction work{connection};
    work.exec0("DROP DATABASE IF EXISTS " + work.quote_name(parts.database) + " WITH (FORCE)");
  } catch (const std::exception &) {
    // Clean-up only: the throwaway server goes with its folder anyway.
  }
}

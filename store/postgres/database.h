#pragma once
// One PostgreSQL database shared by several desks: the connection this process holds, the
// parameters every statement takes, and the schema with its version.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <pqxx/pqxx>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/money.h"

/// The schema this program creates and reads; a database with a newer one is refused.
inline constexpr int SCHEMA_VERSION = 1;

/// Checks a connection URL as the user gives it: "postgresql://" or "postgres://", no password
/// (it belongs in ~/.pgpass or PGPASSWORD, never on a command line or in the data folder's
/// files). Throws std::invalid_argument in German.
void check_database_url(const std::string &url);

/// The URL with what keeps a call from hanging on a server that went away: a connect timeout,
/// TCP keepalives and a user timeout, unless the URL sets them itself.
std::string connection_string(const std::string &url);

/// The values of one statement's parameters, all sent as text (the server reads each as the
/// type its place asks for), none spliced into the statement.
class Params {
public:
  Params &text(const std::string &value);
  Params &text_or_null(const std::string &value); ///< empty text as NULL
  Params &number(long long value);
  Params &cents(const std::optional<Cents> &value); ///< none as NULL
  Params &null();
  pqxx::result exec(pqxx::transaction_base &tx, const std::string &sql) const;

private:
  std::vector<std::optional<std::string>> values_;
};

/// The text of a column, empty for NULL.
std::string text_at(const pqxx::field &field);
std::optional<Cents> cents_at(const pqxx::field &field);

/// The server cannot be reached, or the connection broke during a call: nothing was recorded.
class ServerUnreachable : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

/// The connection of this process, made when first needed and made again after it broke.
/// Calls run one at a time: the pages may call from several threads.
class Database {
public:
  explicit Database(std::string url);

  /// Runs `work` in a transaction that is committed only when `work` returns; a failure rolls
  /// it back. A server that cannot be reached, or a connection that broke, becomes
  /// ServerUnreachable in German; the next call connects again. The schema is set up (or
  /// refused) on the first connection of the process.
  void transaction(const std::function<void(pqxx::work &)> &work);

  const std::string &url() const { return url_; }

private:
  pqxx::connection &connection();

  std::string url_;
  std::mutex mutex_;
  std::unique_ptr<pqxx::connection> connection_;
  bool schema_ready_ = false;
  static constexpr std::chrono::seconds RETRY_AFTER{3};
  std::string last_failure_; ///< why the last attempt to connect failed; empty after a success
  std::chrono::steady_clock::time_point failed_at_;
};

/// Creates the schema, or upgrades it, and refuses a newer one (std::runtime_error in German).
void set_up_schema(pqxx::work &tx);

/// True when `e` says another transaction already holds the value of a unique index.
bool is_unique_violation(const std::exception &e);

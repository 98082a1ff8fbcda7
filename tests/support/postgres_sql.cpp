/*
 * Each call opens its own connection and transaction, so only committed changes carry over to the
 * next. sql_number relies on sql_column for running the statement and reporting its errors.
 */
#include "tests/support/postgres_sql.h"

#include <fmt/core.h>
#include <pqxx/pqxx>
#include <stdexcept>

std::vector<std::string> sql_column(const std::string &url, const std::string &sql,
                                    const std::vector<std::optional<std::string>> &params) {
  try {
    pqxx::connection connection{url};
    pqxx::work work{connection};
    std::vector<const char *> values;
    for (const auto &param : params)
      values.push_back(param ? param->c_str() : nullptr);
    // The values are pointers into `params`, which must outlive this call; a null pointer is sent
    // as NULL.
    const pqxx::result result = work.exec_params(sql, pqxx::prepare::make_dynamic_params(values));
    // Without the commit, rows planted by an INSERT would be rolled back when `work` is destroyed.
    work.commit();
    std::vector<std::string> column;
    for (const pqxx::row &row : result)
      column.push_back(row[0].is_null() ? std::string() : row[0].c_str());
    return column;
  } catch (const pqxx::failure &e) {
    throw std::runtime_error(fmt::format("{}: {}", sql, e.what()));
  }
}

long long sql_number(const std::string &url, const std::string &sql,
                     const std::vector<std::optional<std::string>> &params) {
  const std::vector<std::string> column = sql_column(url, sql, params);
  if (column.size() != 1)
    throw std::runtime_error(fmt::format("{}: {} rows instead of one", sql, column.size()));
  return std::stoll(column[0]);
}

/*
 * Opens a database by name, binds the given values to the SQL in order and collects the rows as
 * JSON.
 */
#include "tests/support/database.h"

#include <SQLiteCpp/Statement.h>

#include "store/sqlite/db.h"
#include "store/sqlite/rows.h"

void set_up_databases() { init_db(); }

json query_rows(const char *file, const std::string &sql, const json &parameters) {
  auto db = open_db(file);
  SQLite::Statement query(db, sql);
  // SQLite counts bound parameters from 1.
  int index = 1;
  for (const json &value : parameters)
    bind_value(query, index++, value);
  json rows = json::array();
  while (query.executeStep())
    rows.push_back(row_to_json(query));
  return rows;
}

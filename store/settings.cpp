/*
 * Settings pass between JSON and three SQLite tables, over a connection that each operation opens
 * for itself. Lists are replaced wholesale, whereas preferences are written one at a time as text.
 * Reading for display tolerates broken preferences; reading them for the program's own use lets
 * errors through.
 */
#include "store/settings.h"

#include <SQLiteCpp/Statement.h>
#include <cmath>
#include <stdexcept>
#include <string>

#include "core/record.h"
#include "store/record_rules.h"
#include "store/sqlite/db.h"
#include "store/sqlite/rows.h"

namespace {

json read_all(SQLite::Database &db, const char *sql) {
  SQLite::Statement query(db, sql);
  json rows = json::array();
  while (query.executeStep())
    rows.push_back(row_to_json(query));
  return rows;
}

} // namespace

json load_settings() {
  auto db = open_db(DB_FILE_EINSTELLUNGEN);
  json settings = json::object();
  settings["filaments"] = read_all(db, "SELECT * FROM filaments");
  settings["printers"] = read_all(db, "SELECT * FROM printers");
  json preferences = json::object();
  // The lists are read outside this block, so their failure reaches the caller. Here, rows read
  // before an error stay in the result.
  try {
    SQLite::Statement query(db, "SELECT key, value FROM preferences");
    while (query.executeStep()) {
      auto row = row_to_json(query);
      const json &key = row["key"];
      // SQLite lets a TEXT PRIMARY KEY be NULL; such a key appears as "null".
      preferences[key.is_string() ? key.get<std::string>() : key.dump()] = row["value"];
    }
  } catch (const std::exception &) {
    // The lists are worth showing even when the preferences cannot be read completely.
  }
  settings["preferences"] = std::move(preferences);
  return settings;
}

void save_settings(const json &data) {
  if (!data.is_object())
    throw std::invalid_argument("Einstellungen müssen ein JSON-Objekt sein");
  // Both lists are checked before the database is opened, so a malformed one deletes nothing. An
  // absent list counts as empty and clears its table.
  const json &filaments = settings_list(data, "filaments");
  const json &printers = settings_list(data, "printers");
  auto db = open_db(DB_FILE_EINSTELLUNGEN);
  // Rolls back on destruction unless committed: if bind_value throws on a nested array in the
  // second list, the first list's old rows return too.
  SQLite::Transaction tx(db);
  db.exec("DELETE FROM filaments");
  SQLite::Statement add_filament(db, "INSERT INTO filaments (name, price) VALUES (?, ?)");
  for (const json &filament : filaments) {
    bind_value(add_filament, 1, member(filament, "name"));
    bind_value(add_filament, 2, member(filament, "price"));
    add_filament.exec();
    // SQLite refuses new bindings on a statement that has been stepped and not reset.
    add_filament.reset();
  }
  db.exec("DELETE FROM printers");
  SQLite::Statement add_printer(
      db, "INSERT INTO printers (name, power_watts, price, lifespan_hours) VALUES (?, ?, ?, ?)");
  for (const json &printer : printers) {
    bind_value(add_printer, 1, member(printer, "name"));
    bind_value(add_printer, 2, member(printer, "power_watts"));
    bind_value(add_printer, 3, member(printer, "price"));
    bind_value(add_printer, 4, member(printer, "lifespan_hours"));
    add_printer.exec();
    add_printer.reset();
  }
  tx.commit();
}

void save_preference(const json &key, const json &value) {
  // The key column holds text: a number key is kept as its text, as a number value is.
  const std::string key_text = preference_key(key);
  const std::string value_text = preference_text(value);
  auto db = open_db(DB_FILE_EINSTELLUNGEN);
  SQLite::Transaction tx(db);
  // `key` is the primary key, so an existing row is replaced, not duplicated.
  SQLite::Statement replace(db, "REPLACE INTO preferences (key, value) VALUES (?, ?)");
  replace.bind(1, key_text);
  replace.bind(2, value_text);
  replace.exec();
  tx.commit();
}

Preferences load_preferences() {
  auto db = open_db(DB_FILE_EINSTELLUNGEN);
  SQLite::Statement query(db, "SELECT key, value FROM preferences");
  json stored = json::object();
  while (query.executeStep())
    if (query.getColumn(0).isText() && query.getColumn(1).isText())
      stored[query.getColumn(0).getString()] = query.getColumn(1).getString();
  return read_preferences(stored);
}

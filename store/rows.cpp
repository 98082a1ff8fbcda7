#include "store/rows.h"

#include <SQLiteCpp/Column.h>
#include <cstdint>
#include <sqlite3.h>
#include <stdexcept>

void bind_value(SQLite::Statement &stmt, int index, const json &value) {
  switch (value.type()) {
  case json::value_t::null:
  case json::value_t::discarded:
    stmt.bind(index);
    break;
  case json::value_t::string:
    stmt.bind(index, value.get_ref<const std::string &>());
    break;
  case json::value_t::boolean:
    stmt.bind(index, value.get<bool>() ? 1 : 0);
    break;
  case json::value_t::number_integer:
    stmt.bind(index, static_cast<int64_t>(value.get<std::int64_t>()));
    break;
  case json::value_t::number_unsigned: {
    auto u = value.get<std::uint64_t>();
    // SQLite integers are signed 64-bit; larger values keep their magnitude as a real.
    if (u > static_cast<std::uint64_t>(INT64_MAX))
      stmt.bind(index, static_cast<double>(u));
    else
      stmt.bind(index, static_cast<int64_t>(u));
    break;
  }
  case json::value_t::number_float:
    stmt.bind(index, value.get<double>());
    break;
  default:
    throw std::invalid_argument("Wert vom Typ " + std::string(value.type_name()) +
                                " kann nicht gespeichert werden");
  }
}

json row_to_json(SQLite::Statement &stmt) {
  json row = json::object();
  const int n = stmt.getColumnCount();
  for (int i = 0; i < n; ++i) {
    auto column = stmt.getColumn(i);
    const char *name = column.getName();
    switch (column.getType()) {
    case SQLITE_INTEGER:
      row[name] = static_cast<std::int64_t>(column.getInt64());
      break;
    case SQLITE_FLOAT:
      row[name] = column.getDouble();
      break;
    case SQLITE_NULL:
      row[name] = nullptr;
      break;
    default:
      // Text that another program stored need not be UTF-8: the bridges serialise with
      // replacement, so such a row can still be sent.
      row[name] = column.getString();
      break;
    }
  }
  return row;
}

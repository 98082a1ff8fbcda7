#include "store/rows.h"

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <algorithm>
#include <cstdint>
#include <fmt/core.h>
#include <memory>
#include <sqlite3.h>
#include <stdexcept>
#include <vector>

#include "core/record.h"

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

int bind_members(SQLite::Statement &stmt, const json &record, std::span<const char *const> columns,
                 int first) {
  int index = first;
  for (const char *column : columns)
    bind_value(stmt, index++, member(record, column));
  return index;
}

std::string insert_statement(std::string_view table, std::span<const char *const> columns) {
  std::string names;
  std::string places;
  for (const char *column : columns) {
    names += names.empty() ? "" : ", ";
    names += column;
    places += places.empty() ? "?" : ", ?";
  }
  return fmt::format("INSERT INTO {} ({}) VALUES ({})", table, names, places);
}

std::string update_statement(std::string_view table, std::span<const char *const> columns) {
  std::string assignments;
  for (const char *column : columns) {
    assignments += assignments.empty() ? "" : ", ";
    assignments += column;
    assignments += " = ?";
  }
  return fmt::format("UPDATE {} SET {} WHERE id = ?", table, assignments);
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

namespace {

// Turns the rows of one statement into objects, as row_to_json does, at a fraction of its
// cost: the member names are read once per statement, every row is built in column order
// without looking names up, and values come straight from SQLite without wrapper objects. A
// name that occurs twice keeps its first place and takes the later value, as assigning member
// by member would.
class RowReader {
public:
  explicit RowReader(sqlite3_stmt *stmt) : stmt_(stmt) {
    const int n = sqlite3_column_count(stmt_);
    for (int i = 0; i < n; ++i) {
      const char *name = sqlite3_column_name(stmt_, i);
      std::string key = name ? name : "";
      const auto found = std::find(names_.begin(), names_.end(), key);
      slots_.push_back(static_cast<std::size_t>(found - names_.begin()));
      if (found == names_.end())
        names_.push_back(std::move(key));
    }
  }

  json read() const {
    json row(json::value_t::object);
    auto &members = row.get_ref<json::object_t &>();
    members.reserve(names_.size());
    for (const std::string &name : names_)
      members.emplace_back(name, nullptr);
    for (std::size_t i = 0; i < slots_.size(); ++i) {
      json &value = members.begin()[static_cast<std::ptrdiff_t>(slots_[i])].second;
      // Each sqlite3_column_* call checks the statement and the connection's error state
      // again; the column's value object answers the same questions directly. It may be used
      // this way because the connection serves this thread alone.
      sqlite3_value *column = sqlite3_column_value(stmt_, static_cast<int>(i));
      switch (sqlite3_value_type(column)) {
      case SQLITE_INTEGER:
        value = static_cast<std::int64_t>(sqlite3_value_int64(column));
        break;
      case SQLITE_FLOAT:
        value = sqlite3_value_double(column);
        break;
      case SQLITE_NULL:
        value = nullptr;
        break;
      default: {
        // As row_to_json: text as its bytes, whatever they are; blobs likewise.
        const auto *bytes = static_cast<const char *>(sqlite3_value_blob(column));
        const int size = sqlite3_value_bytes(column);
        value = bytes ? json::string_t(bytes, static_cast<std::size_t>(size)) : json::string_t();
        break;
      }
      }
    }
    return row;
  }

private:
  sqlite3_stmt *stmt_;
  std::vector<std::string> names_;
  std::vector<std::size_t> slots_; // per column: its member's place in names_
};

} // namespace

json query_rows(SQLite::Database &db, const char *sql) {
  sqlite3_stmt *raw = nullptr;
  if (const int rc = sqlite3_prepare_v2(db.getHandle(), sql, -1, &raw, nullptr); rc != SQLITE_OK)
    throw SQLite::Exception(db.getHandle(), rc);
  const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt *)> stmt(raw, sqlite3_finalize);
  const RowReader reader(raw);
  json rows = json::array();
  for (;;) {
    const int rc = sqlite3_step(raw);
    if (rc == SQLITE_DONE)
      return rows;
    if (rc != SQLITE_ROW)
      throw SQLite::Exception(db.getHandle(), rc);
    rows.push_back(reader.read());
  }
}

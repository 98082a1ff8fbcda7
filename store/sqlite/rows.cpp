#include "store/sqlite/rows.h"

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fmt/core.h>
#include <memory>
#include <nlohmann/detail/output/output_adapters.hpp>
#include <nlohmann/detail/output/serializer.hpp>
#include <optional>
#include <sqlite3.h>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "core/allocator.h"
#include "core/record.h"
#include "core/utf8.h"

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

using StatementHandle = std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt *)>;

StatementHandle prepare(SQLite::Database &db, const char *sql) {
  sqlite3_stmt *raw = nullptr;
  if (const int rc = sqlite3_prepare_v2(db.getHandle(), sql, -1, &raw, nullptr); rc != SQLITE_OK)
    throw SQLite::Exception(db.getHandle(), rc);
  return {raw, sqlite3_finalize};
}

// Steps to the next row: false when there is none. Throws what SQLite reports.
bool next_row(SQLite::Database &db, sqlite3_stmt *stmt) {
  const int rc = sqlite3_step(stmt);
  if (rc == SQLITE_DONE)
    return false;
  if (rc != SQLITE_ROW)
    throw SQLite::Exception(db.getHandle(), rc);
  return true;
}

// True when the serializer below would write `text` between its quotes byte for byte: no quote,
// backslash or control character, and well-formed UTF-8. Nearly every value of a customer is
// such text, and for it the way through a json string (a copy) and the escaper (a call through
// the output adapter per piece) took a third of the list's time.
bool unchanged_in_json(std::string_view text) {
  unsigned char seen = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == '"' || byte == '\\')
      return false;
    seen |= byte;
  }
  return seen < 0x80 || is_valid_utf8(text);
}

// Writes the rows of one statement as the JSON text of the objects row_to_json would build,
// without building them: a long list as a tree is an allocation per member and as many frees,
// and turning the tree into text afterwards costs twice what reading it did. Every name and
// value is written by nlohmann's own serializer, set up as the bridges set up dump(), or copied
// where it would write the bytes unchanged, so the text is byte for byte what dumping the tree
// gives, invalid UTF-8 replaced alike.
class RowTextWriter {
public:
  RowTextWriter(sqlite3_stmt *stmt, std::string &out, std::span<const char *const> omitted)
      : stmt_(stmt), out_(out),
        serializer_(nlohmann::detail::output_adapter<char, std::string>(out), ' ',
                    json::error_handler_t::replace) {
    const int n = sqlite3_column_count(stmt_);
    for (int i = 0; i < n; ++i) {
      const char *name = sqlite3_column_name(stmt_, i);
      std::string key = json(name ? name : "").dump(-1, ' ', false, json::error_handler_t::replace);
      // An object keeps one member per name; the text could not.
      if (std::find(keys_.begin(), keys_.end(), key + ':') != keys_.end())
        throw std::logic_error("Spaltenname doppelt: " + key);
      keys_.push_back(std::move(key) + ':');
      omit_null_.push_back(std::any_of(omitted.begin(), omitted.end(), [name](const char *o) {
        return name && std::strcmp(name, o) == 0;
      }));
    }
  }

  void write_row() {
    out_ += '{';
    bool first = true;
    for (std::size_t i = 0; i < keys_.size(); ++i) {
      // Each sqlite3_column_* call checks the statement and the connection's error state
      // again; the column's value object answers the same questions directly. It may be used
      // this way because the connection serves this thread alone.
      sqlite3_value *column = sqlite3_column_value(stmt_, static_cast<int>(i));
      if (omit_null_[i] && sqlite3_value_type(column) == SQLITE_NULL)
        continue;
      if (!first)
        out_ += ',';
      first = false;
      out_ += keys_[i];
      switch (sqlite3_value_type(column)) {
      case SQLITE_INTEGER:
        integer_.get_ref<json::number_integer_t &>() = sqlite3_value_int64(column);
        serializer_.dump(integer_, false, false, 0);
        break;
      case SQLITE_FLOAT:
        real_.get_ref<json::number_float_t &>() = sqlite3_value_double(column);
        serializer_.dump(real_, false, false, 0);
        break;
      case SQLITE_NULL:
        serializer_.dump(null_, false, false, 0);
        break;
      default: {
        // As row_to_json: text as its bytes, whatever they are; blobs likewise.
        const auto *bytes = static_cast<const char *>(sqlite3_value_blob(column));
        const std::string_view value(bytes ? bytes : "",
                                     static_cast<std::size_t>(sqlite3_value_bytes(column)));
        if (unchanged_in_json(value)) {
          out_ += '"';
          out_ += value;
          out_ += '"';
        } else {
          text_.get_ref<json::string_t &>().assign(value);
          serializer_.dump(text_, false, false, 0);
        }
        break;
      }
      }
    }
    out_ += '}';
  }

private:
  sqlite3_stmt *stmt_;
  std::string &out_;
  nlohmann::detail::serializer<json> serializer_;
  std::vector<std::string> keys_; // per column: its name as JSON text, then ':'
  std::vector<bool> omit_null_;   // per column: left out where NULL
  // One value of each kind, refilled for every column: their storage is reused.
  json integer_ = json::number_integer_t{0};
  json real_ = json::number_float_t{0};
  json text_ = json::string_t();
  json null_;
};

// The rows of `stmt` as JSON text; nullopt as soon as `keep` refuses a row.
template <typename Keep>
std::optional<std::string> rows_text(SQLite::Database &db, sqlite3_stmt *stmt, Keep keep,
                                     std::span<const char *const> omitted) {
  // Room for the whole text from the start: a text that grows by doubling is copied at every
  // step, and each step is fresh memory the kernel has to fault in, together more than the
  // reading and writing itself. A customer as people fill one in takes less than half as much
  // room in the database as its text with the member names; mostly empty rows may outgrow the
  // room, and the text then grows as any. Room that stays unwritten is address space only, never
  // touched memory; still it is capped, so that a database holding far more than the rows read
  // (years of document records beside the customers) does not ask for gigabytes up front.
  constexpr std::int64_t MOST_ROOM = std::int64_t{64} * 1024 * 1024;
  const auto database_bytes =
      db.execAndGet("PRAGMA page_count").getInt64() * db.execAndGet("PRAGMA page_size").getInt64();
  // The room the last long text left, if any (take_text_room): its pages are in memory already.
  std::string out = take_text_room();
  out.reserve(static_cast<std::size_t>(std::clamp<std::int64_t>(database_bytes * 2, 0, MOST_ROOM)) +
              4096);
  out += '[';
  // Fresh room costs a trap per page to fault it in, as much as writing the text: it is faulted
  // in a stretch at a time, ahead of the writer (for pages still in memory that is a quick walk).
  constexpr std::size_t STRETCH = 256 * 1024;
  const char *room = nullptr;
  std::size_t faulted = 0; // bytes of room from its start
  RowTextWriter writer(stmt, out, omitted);
  for (bool first = true; next_row(db, stmt); first = false) {
    if (!keep()) {
      keep_text_room(std::move(out)); // for the reading that follows
      return std::nullopt;
    }
    if (out.data() != room) { // moved when a text outgrew its room
      room = out.data();
      faulted = out.size();
    }
    if (out.size() + STRETCH / 2 > faulted && faulted < out.capacity()) {
      const std::size_t until = std::min(faulted + STRETCH, out.capacity());
      prefault_for_writing(out.data() + faulted, out.data() + until);
      faulted = until;
    }
    if (!first)
      out += ',';
    writer.write_row();
  }
  out += ']';
  return out;
}

} // namespace

std::string query_rows_text(SQLite::Database &db, const char *sql,
                            std::span<const char *const> omitted_when_null) {
  const StatementHandle stmt = prepare(db, sql);
  return *rows_text(
      db, stmt.get(), [] { return true; }, omitted_when_null);
}

std::optional<std::string>
query_rows_text_if_descending(SQLite::Database &db, const char *sql, const char *column,
                              std::span<const char *const> omitted_when_null) {
  const StatementHandle stmt = prepare(db, sql);
  int index = -1;
  for (int i = 0; i < sqlite3_column_count(stmt.get()); ++i)
    if (const char *name = sqlite3_column_name(stmt.get(), i);
        name && std::strcmp(name, column) == 0)
      index = i;
  if (index < 0)
    throw std::logic_error(std::string("Spalte fehlt: ") + column);
  std::string later;
  bool first = true;
  return rows_text(
      db, stmt.get(),
      [&] {
        sqlite3_value *value = sqlite3_column_value(stmt.get(), index);
        if (sqlite3_value_type(value) != SQLITE_TEXT)
          return false;
        const auto *bytes = reinterpret_cast<const char *>(sqlite3_value_text(value));
        const std::string_view text(bytes ? bytes : "",
                                    static_cast<std::size_t>(sqlite3_value_bytes(value)));
        // Bytewise, a prefix first: as SQLite compares text without a collation of its own.
        if (!first && std::string_view(later) < text)
          return false;
        later.assign(text);
        first = false;
        return true;
      },
      omitted_when_null);
}

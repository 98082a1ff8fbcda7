#include "store/customers.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <array>
#include <functional>
#include <stdexcept>
#include <string>

#include "core/record.h"
#include "store/sqlite/db.h"
#include "store/sqlite/rows.h"

namespace {

constexpr std::array<const char *, 15> EDITABLE_COLUMNS = {
    "company", "firstname", "lastname", "street",   "house_number", "zip",      "city", "country",
    "email",   "website",   "mobile",   "landline", "whatsapp",     "telegram", "notes"};

std::string customer_number_for(std::int64_t id) { return "KD-" + std::to_string(10000 + id); }

} // namespace

std::string get_customers_text() {
  auto db = open_db(DB_FILE_KUNDEN);
  // The list reads every page once: a page cache that grows to SQLite's default of 2 MB is
  // memory faulted in and handed back on every call, and serves nothing.
  db.exec("PRAGMA cache_size = -256");
  // A customer gets the current time when it is added, so newest first is nearly always the
  // row ids backwards, which SQLite reads straight off the table; in created_at order it looks
  // each row up through the index first. The rows read backwards are kept while their times
  // show them in that order; times that say otherwise (a clock set back, rows that came from
  // elsewhere) cost a second read, and so does a time that is not text: NULL and numbers sort
  // before every text, blobs after it. Equal times keep the higher id first either way.
  if (auto customers = query_rows_text_if_descending(db, "SELECT * FROM customers ORDER BY id DESC",
                                                     "created_at"))
    return std::move(*customers);
  // Within one second the row id still tells which customer came last.
  return query_rows_text(db, "SELECT * FROM customers ORDER BY created_at DESC, id DESC");
}

json save_customer(const json &data, const std::function<void(const json &saved)> &before_commit) {
  if (!data.is_object())
    throw std::invalid_argument("Kundendaten müssen ein JSON-Objekt sein");
  auto db = open_db(DB_FILE_KUNDEN);
  SQLite::Transaction tx(db);
  json new_id;
  if (const json &id = member(data, "id"); is_truthy(id)) {
    SQLite::Statement update(db, update_statement("customers", EDITABLE_COLUMNS));
    bind_value(update, bind_members(update, data, EDITABLE_COLUMNS), id);
    update.exec();
    new_id = id;
    before_commit(data);
  } else {
    SQLite::Statement insert(db, insert_statement("customers", EDITABLE_COLUMNS));
    bind_members(insert, data, EDITABLE_COLUMNS);
    insert.exec();
    const std::int64_t row_id = db.getLastInsertRowid();
    const std::string number = customer_number_for(row_id);
    SQLite::Statement set_number(db, "UPDATE customers SET customer_number = ? WHERE id = ?");
    set_number.bind(1, number);
    set_number.bind(2, static_cast<int64_t>(row_id));
    set_number.exec();
    json record = data;
    record["customer_number"] = number;
    new_id = row_id;
    before_commit(record);
  }
  tx.commit();
  return new_id;
}

void delete_customer(const json &cid) {
  auto db = open_db(DB_FILE_KUNDEN);
  SQLite::Transaction tx(db);
  SQLite::Statement remove(db, "DELETE FROM customers WHERE id = ?");
  bind_value(remove, 1, cid);
  remove.exec();
  tx.commit();
}

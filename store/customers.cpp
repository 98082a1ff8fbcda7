#include "store/customers.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <algorithm>
#include <array>
#include <functional>
#include <stdexcept>
#include <string>

#include "core/record.h"
#include "store/db.h"
#include "store/rows.h"

namespace {

constexpr std::array<const char *, 15> EDITABLE_COLUMNS = {
    "company", "firstname", "lastname", "street",   "house_number", "zip",      "city", "country",
    "email",   "website",   "mobile",   "landline", "whatsapp",     "telegram", "notes"};

std::string customer_number_for(std::int64_t id) { return "KD-" + std::to_string(10000 + id); }

// A time stored as a blob sorts after every text, yet reads as the same string as a text
// would; the largest time, which the created_at index gives at once, tells whether there is
// one. Times stored as numbers or NULL show as such in the rows.
bool times_are_text(SQLite::Database &db) {
  return db.execAndGet("SELECT typeof(max(created_at)) FROM customers").getString() == "text";
}

// Whether every customer's time is text and none is later than the one before it, compared as
// SQLite compares text (bytewise, a prefix first). Equal times keep the higher row id first,
// as the list's second sort key does.
bool newest_first(const json &customers) {
  const std::string *later = nullptr;
  for (const json &customer : customers) {
    const auto &members = customer.get_ref<const json::object_t &>();
    // The table ends with created_at, so it is looked for from the end.
    const auto time = std::find_if(members.rbegin(), members.rend(),
                                   [](const auto &member) { return member.first == "created_at"; });
    if (time == members.rend() || !time->second.is_string())
      return false;
    const auto &text = time->second.get_ref<const std::string &>();
    if (later && *later < text)
      return false;
    later = &text;
  }
  return true;
}

} // namespace

json get_customers() {
  auto db = open_db(DB_FILE_KUNDEN);
  // A customer gets the current time when it is added, so newest first is nearly always the
  // row ids backwards, which SQLite reads straight off the table; in created_at order it looks
  // each row up through the index first. The rows read backwards are kept when their times
  // show them in that order; times that say otherwise (a clock set back, rows that came from
  // elsewhere) cost a second read.
  if (times_are_text(db)) {
    json customers = query_rows(db, "SELECT * FROM customers ORDER BY id DESC");
    if (newest_first(customers))
      return customers;
  }
  // Within one second the row id still tells which customer came last.
  return query_rows(db, "SELECT * FROM customers ORDER BY created_at DESC, id DESC");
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

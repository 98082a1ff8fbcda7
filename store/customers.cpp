#include "store/customers.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <array>
#include <functional>
#include <stdexcept>
#include <string>

#include "core/record.h"
#include "store/record_rules.h"
#include "store/sqlite/db.h"
#include "store/sqlite/rows.h"

namespace {

// The identifiers' own table, which data folders of earlier versions lack.
constexpr const char *IDENTIFIERS_TABLE = "customer_identifiers";

bool has_table(SQLite::Database &db, const char *table) {
  SQLite::Statement query(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
  query.bind(1, table);
  return query.executeStep();
}

// Sets the members given for customer `id`; those not given keep what is stored.
void store_identifiers(SQLite::Database &db, const json &id, const CustomerIdentifiers &ids) {
  if (!ids.given[0] && !ids.given[1])
    return;
  std::string kept[2];
  {
    SQLite::Statement stored(db, "SELECT vat_id, leitweg_id FROM customer_identifiers "
                                 "WHERE customer_id = ?");
    bind_value(stored, 1, id);
    if (stored.executeStep())
      for (int i = 0; i < 2; ++i)
        kept[i] = stored.getColumn(i).isNull() ? std::string() : stored.getColumn(i).getString();
  }
  for (int i = 0; i < 2; ++i)
    if (ids.given[i])
      kept[i] = ids.value[i];
  if (kept[0].empty() && kept[1].empty()) {
    SQLite::Statement remove(db, "DELETE FROM customer_identifiers WHERE customer_id = ?");
    bind_value(remove, 1, id);
    remove.exec();
    return;
  }
  SQLite::Statement upsert(db, "INSERT INTO customer_identifiers (customer_id, vat_id, "
                               "leitweg_id) VALUES (?, ?, ?) ON CONFLICT (customer_id) DO "
                               "UPDATE SET vat_id = excluded.vat_id, "
                               "leitweg_id = excluded.leitweg_id");
  bind_value(upsert, 1, id);
  for (int i = 0; i < 2; ++i)
    bind_value(upsert, 2 + i, kept[i].empty() ? json() : json(kept[i]));
  upsert.exec();
}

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
  // The identifiers join in only when any customer has one: the list is then as it always was.
  bool identifiers = false;
  if (has_table(db, IDENTIFIERS_TABLE))
    identifiers = db.execAndGet("SELECT EXISTS (SELECT 1 FROM customer_identifiers)").getInt() != 0;
  if (identifiers) {
    // Whole literals: GCC 12 takes a concatenation of a shared part for an overflow.
    constexpr const char *by_id = "SELECT c.*, i.vat_id, i.leitweg_id FROM customers c "
                                  "LEFT JOIN customer_identifiers i ON i.customer_id = c.id "
                                  "ORDER BY c.id DESC";
    constexpr const char *by_time = "SELECT c.*, i.vat_id, i.leitweg_id FROM customers c "
                                    "LEFT JOIN customer_identifiers i ON i.customer_id = c.id "
                                    "ORDER BY c.created_at DESC, c.id DESC";
    if (auto customers = query_rows_text_if_descending(db, by_id, "created_at", IDENTIFIER_MEMBERS))
      return std::move(*customers);
    return query_rows_text(db, by_time, IDENTIFIER_MEMBERS);
  }
  if (auto customers = query_rows_text_if_descending(db, "SELECT * FROM customers ORDER BY id DESC",
                                                     "created_at"))
    return std::move(*customers);
  // Within one second the row id still tells which customer came last.
  return query_rows_text(db, "SELECT * FROM customers ORDER BY created_at DESC, id DESC");
}

json customer_by_number(const std::string &customer_number) {
  auto db = open_db(DB_FILE_KUNDEN);
  SQLite::Statement q(db, "SELECT * FROM customers WHERE customer_number = ? ORDER BY id LIMIT 1");
  q.bind(1, customer_number);
  if (!q.executeStep())
    return nullptr;
  json customer = row_to_json(q);
  if (has_table(db, IDENTIFIERS_TABLE)) {
    SQLite::Statement ids(db, "SELECT vat_id, leitweg_id FROM customer_identifiers "
                              "WHERE customer_id = ?");
    ids.bind(1, customer["id"].get<int64_t>());
    if (ids.executeStep())
      for (int i = 0; i < 2; ++i)
        if (!ids.getColumn(i).isNull())
          customer[IDENTIFIER_MEMBERS[static_cast<std::size_t>(i)]] = ids.getColumn(i).getString();
  }
  return customer;
}

json save_customer(const json &data, const std::function<void(const json &saved)> &before_commit) {
  if (!data.is_object())
    throw std::invalid_argument("Kundendaten müssen ein JSON-Objekt sein");
  const CustomerIdentifiers identifiers = read_customer_identifiers(data);
  auto db = open_db(DB_FILE_KUNDEN);
  SQLite::Transaction tx(db);
  json new_id;
  if (const json &id = member(data, "id"); is_truthy(id)) {
    SQLite::Statement update(db, update_statement("customers", CUSTOMER_COLUMNS));
    bind_value(update, bind_members(update, data, CUSTOMER_COLUMNS), id);
    // A change of a customer that is not there changes nothing, its identifiers neither.
    if (update.exec() > 0)
      store_identifiers(db, id, identifiers);
    new_id = id;
    before_commit(with_identifiers(data, identifiers));
  } else {
    SQLite::Statement insert(db, insert_statement("customers", CUSTOMER_COLUMNS));
    bind_members(insert, data, CUSTOMER_COLUMNS);
    insert.exec();
    const std::int64_t row_id = db.getLastInsertRowid();
    const std::string number = customer_number_for(row_id);
    SQLite::Statement set_number(db, "UPDATE customers SET customer_number = ? WHERE id = ?");
    set_number.bind(1, number);
    set_number.bind(2, static_cast<int64_t>(row_id));
    set_number.exec();
    store_identifiers(db, json(row_id), identifiers);
    json record = with_identifiers(data, identifiers);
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
  if (has_table(db, IDENTIFIERS_TABLE)) {
    SQLite::Statement identifiers(db, "DELETE FROM customer_identifiers WHERE customer_id = ?");
    bind_value(identifiers, 1, cid);
    identifiers.exec();
  }
  tx.commit();
}

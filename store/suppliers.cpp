#include "store/suppliers.h"

#include <SQLiteCpp/Statement.h>
#include <array>
#include <stdexcept>
#include <vector>

#include "core/record.h"
#include "store/record_rules.h"
#include "store/sqlite/db.h"
#include "store/sqlite/rows.h"

namespace {

// The company records in the order of a plain read: the first one heads every document.
constexpr const char *ALL_SUPPLIERS = "SELECT * FROM suppliers";

} // namespace

json get_suppliers() {
  auto db = open_db(DB_FILE_FIRMA);
  SQLite::Statement query(db, ALL_SUPPLIERS);
  json suppliers = json::array();
  while (query.executeStep())
    suppliers.push_back(row_to_json(query));
  return suppliers;
}

json first_supplier() {
  auto db = open_db(DB_FILE_FIRMA);
  SQLite::Statement query(db, ALL_SUPPLIERS);
  return query.executeStep() ? row_to_json(query) : json::object();
}

json save_supplier(const json &data) {
  if (!data.is_object())
    throw std::invalid_argument("Firmendaten müssen ein JSON-Objekt sein");
  auto db = open_db(DB_FILE_FIRMA);
  SQLite::Transaction tx(db);
  json new_id;
  if (const json &id = member(data, "id"); is_truthy(id)) {
    SQLite::Statement update(db, update_statement("suppliers", SUPPLIER_COLUMNS));
    bind_value(update, bind_members(update, data, SUPPLIER_COLUMNS), id);
    update.exec();
    new_id = id;
  } else {
    // The number is given once, when the record is made; a change keeps it.
    std::vector<const char *> columns{"supplier_number"};
    columns.insert(columns.end(), SUPPLIER_COLUMNS.begin(), SUPPLIER_COLUMNS.end());
    SQLite::Statement insert(db, insert_statement("suppliers", columns));
    bind_members(insert, data, columns);
    insert.exec();
    new_id = db.getLastInsertRowid();
  }
  tx.commit();
  return new_id;
}

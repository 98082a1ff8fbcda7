#include "store/suppliers.h"

#include <SQLiteCpp/Statement.h>
#include <array>
#include <stdexcept>

#include "core/record.h"
#include "store/db.h"
#include "store/rows.h"

namespace {

constexpr std::array<const char *, 19> EDITABLE_COLUMNS = {
    "company",    "contact_person", "slogan",
    "street",     "house_number",   "zip",
    "city",       "country",        "email",
    "website",    "phone",          "mobile",
    "tax_number", "vat_id",         "iban",
    "bic",        "bank_name",      "my_customer_id_at_supplier",
    "notes"};

} // namespace

json get_suppliers() {
  auto db = open_db(DB_FILE_FIRMA);
  SQLite::Statement query(db, "SELECT * FROM suppliers");
  json suppliers = json::array();
  while (query.executeStep())
    suppliers.push_back(row_to_json(query));
  return suppliers;
}

json save_supplier_py(const json &data) {
  if (!data.is_object())
    throw std::invalid_argument("Firmendaten müssen ein JSON-Objekt sein");
  auto db = open_db(DB_FILE_FIRMA);
  SQLite::Transaction tx(db);
  json new_id;
  if (const json &id = member(data, "id"); is_truthy(id)) {
    SQLite::Statement update(
        db, "UPDATE suppliers SET company = ?, contact_person = ?, slogan = ?, street = ?, "
            "house_number = ?, zip = ?, city = ?, country = ?, email = ?, website = ?, phone = ?, "
            "mobile = ?, tax_number = ?, vat_id = ?, iban = ?, bic = ?, bank_name = ?, "
            "my_customer_id_at_supplier = ?, notes = ? WHERE id = ?");
    int index = 1;
    for (const char *column : EDITABLE_COLUMNS)
      bind_value(update, index++, member(data, column));
    bind_value(update, index, id);
    update.exec();
    new_id = id;
  } else {
    SQLite::Statement insert(
        db, "INSERT INTO suppliers (supplier_number, company, contact_person, slogan, street, "
            "house_number, zip, city, country, email, website, phone, mobile, tax_number, vat_id, "
            "iban, bic, bank_name, my_customer_id_at_supplier, notes) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    bind_value(insert, 1, member(data, "supplier_number"));
    int index = 2;
    for (const char *column : EDITABLE_COLUMNS)
      bind_value(insert, index++, member(data, column));
    insert.exec();
    new_id = db.getLastInsertRowid();
  }
  tx.commit();
  return json{{"success", true}, {"new_id", new_id}};
}

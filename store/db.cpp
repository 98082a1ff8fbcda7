#include "store/db.h"

#include <SQLiteCpp/Statement.h>

namespace {
// Long enough for the other instance's transaction to end, short enough that a page never
// waits visibly on a lock held by another program.
constexpr int BUSY_TIMEOUT_MS = 3000;
} // namespace

SQLite::Database open_db(const char *file) {
  // A connection lives inside one operation on one thread, so SQLite's per-connection mutex,
  // taken on every call (several per column read), guards nothing.
  SQLite::Database db(file, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_NOMUTEX);
  db.setBusyTimeout(BUSY_TIMEOUT_MS);
  return db;
}

void init_db() {
  {
    auto db = open_db(DB_FILE_KUNDEN);
    db.exec("CREATE TABLE IF NOT EXISTS customers ("
            "id INTEGER PRIMARY KEY AUTOINCREMENT, customer_number TEXT, company TEXT, "
            "firstname TEXT, lastname TEXT, street TEXT, house_number TEXT, zip TEXT, city TEXT, "
            "country TEXT, email TEXT, website TEXT, mobile TEXT, landline TEXT, whatsapp TEXT, "
            "telegram TEXT, notes TEXT, created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP)");
    try {
      // The customer list is read newest first; walking this index backwards gives that order
      // without sorting the whole table on every read (the row id, the second key, is part
      // of every index entry). Only speed depends on it: a database that cannot take it, read
      // only for instance, still works.
      db.exec("CREATE INDEX IF NOT EXISTS customers_created_at ON customers (created_at)");
    } catch (const SQLite::Exception &) {
    }
    db.exec("CREATE TABLE IF NOT EXISTS documents ("
            "id INTEGER PRIMARY KEY AUTOINCREMENT, doc_type TEXT, doc_number TEXT, "
            "customer_id INTEGER, project_name TEXT, total_amount REAL, file_path TEXT, "
            "created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP)");
  }
  {
    auto db = open_db(DB_FILE_FIRMA);
    db.exec("CREATE TABLE IF NOT EXISTS suppliers ("
            "id INTEGER PRIMARY KEY AUTOINCREMENT, supplier_number TEXT, company TEXT, "
            "contact_person TEXT, slogan TEXT, street TEXT, house_number TEXT, zip TEXT, "
            "city TEXT, country TEXT, email TEXT, website TEXT, phone TEXT, mobile TEXT, "
            "tax_number TEXT, vat_id TEXT, iban TEXT, bic TEXT, bank_name TEXT, "
            "my_customer_id_at_supplier TEXT, notes TEXT, "
            "created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP)");
    try {
      // Tables of older versions lack the slogan; on current ones this fails harmlessly.
      db.exec("ALTER TABLE suppliers ADD COLUMN slogan TEXT");
    } catch (const SQLite::Exception &) {
    }
  }
  {
    // Each table takes effect as it is created; only the default rows share one transaction.
    auto db = open_db(DB_FILE_EINSTELLUNGEN);
    db.exec("CREATE TABLE IF NOT EXISTS filaments ("
            "id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, price REAL)");
    db.exec("CREATE TABLE IF NOT EXISTS printers ("
            "id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, power_watts INTEGER, price REAL, "
            "lifespan_hours INTEGER)");
    db.exec("CREATE TABLE IF NOT EXISTS preferences (key TEXT PRIMARY KEY, value TEXT)");
    // Immediate: a deferred transaction that reads first and then writes meets a second
    // program starting at the same moment as a deadlock, and SQLite answers "database is
    // locked" at once instead of waiting for the other.
    SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
    if (db.execAndGet("SELECT COUNT(*) FROM filaments").getInt64() == 0) {
      db.exec("INSERT INTO filaments (name, price) VALUES ('PLA Standard', 20.0)");
      db.exec("INSERT INTO filaments (name, price) VALUES ('PETG', 22.0)");
    }
    db.exec("INSERT OR IGNORE INTO preferences (key, value) VALUES "
            "('laborRate', '30'), ('energyPrice', '0.40'), ('margin', '30'), "
            "('isSmallBusiness', 'false')");
    tx.commit();
  }
}

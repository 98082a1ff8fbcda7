#include "store/sqlite/db.h"

#include <SQLiteCpp/Statement.h>

namespace {
// Long enough for the other instance's transaction to end, short enough that a page never
// waits visibly on a lock held by another program.
constexpr int BUSY_TIMEOUT_MS = 3000;
// What only this desk knows, also beside a shared store: the list of filed documents follows
// the files (what each file said when it was last read, amounts in cents, and what each folder
// held), the renames owed by filings that committed (done again on the next start after a
// crash), and the checksums of files as they were last read.
void create_desk_tables(SQLite::Database &db) {
  db.exec("CREATE TABLE IF NOT EXISTS filed_index ("
          "path TEXT PRIMARY KEY, size INTEGER, mtime INTEGER, inode INTEGER, readable INTEGER, "
          "error TEXT, doc_type TEXT, number TEXT, doc_date TEXT, customer_number TEXT, "
          "customer_folder TEXT, project TEXT, net INTEGER, tax INTEGER, total INTEGER)");
  db.exec("CREATE TABLE IF NOT EXISTS document_folders ("
          "path TEXT PRIMARY KEY, mtime INTEGER, inode INTEGER, entries TEXT)");
  db.exec("CREATE TABLE IF NOT EXISTS pending_files ("
          "temporary TEXT PRIMARY KEY, target TEXT NOT NULL)");
  db.exec("CREATE TABLE IF NOT EXISTS file_hashes ("
          "path TEXT PRIMARY KEY, size INTEGER, mtime INTEGER, ctime INTEGER, sha256 TEXT)");
}

void create_document_tables(SQLite::Database &db) {
  // What each filed document printed that its files do not hold, by its project file.
  db.exec("CREATE TABLE IF NOT EXISTS document_figures ("
          "path TEXT PRIMARY KEY, doc_type TEXT, number TEXT, doc_date TEXT, due_date TEXT, "
          "payment_days INTEGER, payment_terms TEXT, service_from TEXT, service_to TEXT, "
          "tax_category TEXT, tax_rate INTEGER, subtotal INTEGER, discount INTEGER, "
          "net INTEGER, tax INTEGER, total INTEGER)");
  create_desk_tables(db);
  // Numbers are compared without regard to case, as the numbering reads file names.
  db.exec("CREATE TABLE IF NOT EXISTS document_payments ("
          "number TEXT PRIMARY KEY COLLATE NOCASE, paid_on TEXT NOT NULL)");
  // Payments on invoices, several for one, in cents. A bank entry's payment keeps the bank's
  // reference; one entry is booked on one invoice once, however often its statement is read.
  db.exec("CREATE TABLE IF NOT EXISTS invoice_payments ("
          "id INTEGER PRIMARY KEY AUTOINCREMENT, number TEXT NOT NULL COLLATE NOCASE, "
          "paid_on TEXT NOT NULL, amount INTEGER NOT NULL, note TEXT, bank_reference TEXT, "
          "in_full INTEGER NOT NULL DEFAULT 0, UNIQUE (bank_reference, number))");
  db.exec("CREATE INDEX IF NOT EXISTS invoice_payments_number ON invoice_payments (number)");
  // The entries of bank statements read, by the bank's reference, for the booking that follows.
  db.exec("CREATE TABLE IF NOT EXISTS statement_entries ("
          "id TEXT PRIMARY KEY, booked_on TEXT, amount INTEGER NOT NULL, credit INTEGER NOT NULL, "
          "currency TEXT, name TEXT, text TEXT)");
  // Every filing, appended and never changed: the database itself refuses to change or remove
  // a row, so no operation (and no slip in one) can rewrite what was issued.
  db.exec("CREATE TABLE IF NOT EXISTS journal ("
          "id INTEGER PRIMARY KEY AUTOINCREMENT, at TEXT NOT NULL, action TEXT NOT NULL, "
          "doc_type TEXT, number TEXT, customer_number TEXT, json_path TEXT, pdf_path TEXT, "
          "json_sha256 TEXT, pdf_sha256 TEXT, net INTEGER, tax INTEGER, total INTEGER, "
          "due_date TEXT, replaced_json_sha256 TEXT, replaced_pdf_sha256 TEXT, "
          "archived_json TEXT, archived_pdf TEXT, cancels_number TEXT, cancels_date TEXT, "
          "cancels_path TEXT, note TEXT, paid_on TEXT)");
  try {
    // Journals of earlier versions lack the day of a payment; on current ones this fails.
    db.exec("ALTER TABLE journal ADD COLUMN paid_on TEXT");
  } catch (const SQLite::Exception &) {
  }
  db.exec("CREATE TRIGGER IF NOT EXISTS journal_never_changed BEFORE UPDATE ON journal "
          "BEGIN SELECT RAISE(ABORT, 'Das Journal wird nie geändert'); END");
  db.exec("CREATE TRIGGER IF NOT EXISTS journal_never_deleted BEFORE DELETE ON journal "
          "BEGIN SELECT RAISE(ABORT, 'Aus dem Journal wird nie gelöscht'); END");
  // A REPLACE would delete the old row without the delete trigger firing (SQLite runs delete
  // triggers of a REPLACE only with recursive triggers on): an insert over an existing row is
  // refused as well.
  db.exec("CREATE TRIGGER IF NOT EXISTS journal_never_replaced BEFORE INSERT ON journal "
          "WHEN NEW.id IS NOT NULL AND EXISTS (SELECT 1 FROM journal WHERE id = NEW.id) "
          "BEGIN SELECT RAISE(ABORT, 'Das Journal wird nie geändert'); END");
  db.exec("CREATE INDEX IF NOT EXISTS journal_number ON journal (number COLLATE NOCASE)");
  db.exec("CREATE INDEX IF NOT EXISTS journal_json_path ON journal (json_path)");
  db.exec("CREATE INDEX IF NOT EXISTS journal_cancels_path ON journal (cancels_path)");
  db.exec("CREATE TABLE IF NOT EXISTS journal_state (key TEXT PRIMARY KEY, value TEXT)");
  // The index of earlier versions held amounts in euros; it is read again from the files.
  db.exec("DROP TABLE IF EXISTS document_index");
}

} // namespace

SQLite::Database open_db(const char *file) {
  // A connection lives inside one operation on one thread, so SQLite's per-connection mutex,
  // taken on every call (several per column read), guards nothing.
  SQLite::Database db(file, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_NOMUTEX);
  db.setBusyTimeout(BUSY_TIMEOUT_MS);
  return db;
}

void init_desk_db() {
  auto db = open_db(DB_FILE_KUNDEN);
  create_desk_tables(db);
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
    try {
      // What a customer carries for invoicing beyond the customers table's columns, which every
      // data folder keeps as it has them.
      db.exec("CREATE TABLE IF NOT EXISTS customer_identifiers ("
              "customer_id INTEGER PRIMARY KEY, vat_id TEXT, leitweg_id TEXT)");
    } catch (const SQLite::Exception &) {
      // A database that cannot take it still lists its customers; saving one says why.
    }
    db.exec("CREATE TABLE IF NOT EXISTS documents ("
            "id INTEGER PRIMARY KEY AUTOINCREMENT, doc_type TEXT, doc_number TEXT, "
            "customer_id INTEGER, project_name TEXT, total_amount REAL, file_path TEXT, "
            "created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP)");
    try {
      create_document_tables(db);
    } catch (const SQLite::Exception &) {
      // Only filing and the list need them; a database that cannot take them (read only, for
      // instance) still opens, and those operations say why they fail.
    }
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

// Moving a shop over: the records of one data folder into an empty shared database, with every
// filed file, each held against its checksum once it is in.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <fmt/core.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unordered_map>

#include "core/checksum.h"
#include "store/postgres/database.h"
#include "store/postgres/postgres_store.h"
#include "store/postgres/tables.h"
#include "store/sqlite/db.h"
#include "store/store.h"

namespace fs = std::filesystem;

namespace {

// The tables whose rows make a database one that holds a shop's records already; the settings'
// default rows, which every new database gets, do not count.
constexpr const char *RECORD_TABLES[] = {"customers",         "customer_identifiers",
                                         "suppliers",         "printers",
                                         "documents",         "journal",
                                         "journal_state",     "filed_files",
                                         "document_payments", "invoice_payments",
                                         "statement_entries", "document_figures"};

// Tables copied as they are: the same columns on both sides, ids kept, so that every reference
// between them (a document's customer, a journal row's files) still holds.
struct CopiedTable {
  const char *name;
  const char *columns;
  bool serial; ///< its id continues from the highest copied
};

constexpr CopiedTable COPIED[] = {
    {"customers",
     "id, customer_number, company, firstname, lastname, street, house_number, zip, city, "
     "country, email, website, mobile, landline, whatsapp, telegram, notes, created_at",
     true},
    {"customer_identifiers", "customer_id, vat_id, leitweg_id", false},
    {"documents",
     "id, doc_type, doc_number, customer_id, project_name, total_amount, file_path, created_at",
     true},
    {"document_figures",
     "path, doc_type, number, doc_date, due_date, payment_days, payment_terms, service_from, "
     "service_to, tax_category, tax_rate, subtotal, discount, net, tax, total",
     false},
    {"document_payments", "number, paid_on", false},
    {"invoice_payments", "id, number, paid_on, amount, note, bank_reference, in_full", true},
    {"statement_entries", "id, booked_on, amount, credit, currency, name, text", false},
    {"journal_state", "key, value", false},
};

constexpr CopiedTable COPIED_SETTINGS[] = {
    {"filaments", "id, name, price", true},
    {"printers", "id, name, power_watts, price, lifespan_hours", true},
    {"preferences", "key, value", false},
};

constexpr CopiedTable COPIED_COMPANY[] = {
    {"suppliers",
     "id, supplier_number, company, contact_person, slogan, street, house_number, zip, city, "
     "country, email, website, phone, mobile, tax_number, vat_id, iban, bic, bank_name, "
     "my_customer_id_at_supplier, notes, created_at",
     true},
};

bool has_table(SQLite::Database &db, const char *table) {
  SQLite::Statement q(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
  q.bind(1, table);
  return q.executeStep();
}

// Copies every row of `table`; returns how many. Booleans go over as SQLite keeps them (0/1).
long long copy_table(SQLite::Database &from, pqxx::work &tx, const CopiedTable &table) {
  if (!has_table(from, table.name))
    return 0;
  SQLite::Statement q(from, fmt::format("SELECT {} FROM {} ORDER BY 1", table.columns, table.name));
  const int columns = q.getColumnCount();
  std::string casts;
  for (int i = 0; i < columns; ++i) {
    const std::string name = q.getColumnName(i);
    const bool flag = name == "in_full" || name == "credit";
    // A flag arrives as 0 or 1; NOT NULL creation times get one when the old row had none.
    if (flag)
      casts += fmt::format("{}(${}::integer <> 0)", i == 0 ? "" : ", ", i + 1);
    else if (name == "created_at")
      casts += fmt::format("{}COALESCE(${}, to_char(now() AT TIME ZONE 'UTC', "
                           "'YYYY-MM-DD HH24:MI:SS'))",
                           i == 0 ? "" : ", ", i + 1);
    else
      casts += fmt::format("{}${}", i == 0 ? "" : ", ", i + 1);
  }
  const std::string insert =
      fmt::format("INSERT INTO {} ({}) VALUES ({})", table.name, table.columns, casts);
  long long rows = 0;
  while (q.executeStep()) {
    Params params;
    for (int i = 0; i < columns; ++i) {
      const SQLite::Column column = q.getColumn(i);
      if (column.isNull())
        params.null();
      else
        params.text(column.getString());
    }
    params.exec(tx, insert);
    ++rows;
  }
  if (table.serial && rows > 0)
    tx.exec(fmt::format("SELECT setval(pg_get_serial_sequence('{0}', 'id'), "
                        "(SELECT max(id) FROM {0}))",
                        table.name));
  return rows;
}

// The journal goes over as any table, in its order, ids kept: the files name their rows.
long long copy_journal(SQLite::Database &from, pqxx::work &tx) {
  const std::string columns = fmt::format("id, {}", JOURNAL_COLUMNS);
  return copy_table(from, tx, {"journal", columns.c_str(), true});
}

// Every file of Kunden and the archive, by path relative to the data folder; the temporary
// files of a save that never finished are left behind, as the listing leaves them out.
std::vector<std::string> filed_files() {
  std::vector<std::string> files;
  for (const char *root : {"Kunden", ".archiv"}) {
    std::error_code ec;
    if (!fs::is_directory(root, ec))
      continue;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (it->is_symlink(ec) || !it->is_regular_file(ec) || name.starts_with(".~"))
        continue;
      files.push_back(it->path().generic_string());
    }
    if (ec)
      throw std::runtime_error(
          fmt::format("Der Ordner {} kann nicht ganz gelesen werden: {}", root, ec.message()));
  }
  return files;
}

} // namespace

CopyCounts copy_to_postgres(const std::string &url) {
  check_database_url(url);
  Database db(url);
  CopyCounts counts;
  std::unordered_map<std::string, std::string> checksums; // by path, as read from the disk
  db.transaction([&](pqxx::work &tx) {
    for (const char *table : RECORD_TABLES)
      if (!tx.exec(fmt::format("SELECT 1 FROM {} LIMIT 1", table)).empty())
        throw std::runtime_error(
            "Die Datenbank enthält schon Daten; kopiert wird nur in eine leere Datenbank. "
            "Nichts wurde kopiert.");
    // The new database's default settings give way to the data folder's.
    tx.exec("DELETE FROM filaments");
    tx.exec("DELETE FROM preferences");
    {
      SQLite::Database from(DB_FILE_KUNDEN, SQLite::OPEN_READONLY);
      for (const CopiedTable &table : COPIED) {
        const long long rows = copy_table(from, tx, table);
        if (std::string_view(table.name) == "customers")
          counts.customers = rows;
        else if (std::string_view(table.name) == "documents")
          counts.documents = rows;
        else if (std::string_view(table.name) == "invoice_payments")
          counts.payments = rows;
      }
      counts.journal = copy_journal(from, tx);
    }
    {
      SQLite::Database from(DB_FILE_EINSTELLUNGEN, SQLite::OPEN_READONLY);
      counts.filaments = copy_table(from, tx, COPIED_SETTINGS[0]);
      counts.printers = copy_table(from, tx, COPIED_SETTINGS[1]);
      counts.preferences = copy_table(from, tx, COPIED_SETTINGS[2]);
    }
    {
      SQLite::Database from(DB_FILE_FIRMA, SQLite::OPEN_READONLY);
      counts.suppliers = copy_table(from, tx, COPIED_COMPANY[0]);
    }
    for (const std::string &path : filed_files()) {
      const std::string bytes = file_bytes(path);
      checksums[path] = sha256_hex(bytes);
      tx.exec_params("INSERT INTO filed_files (path, sha256, size, bytes) VALUES ($1, $2, $3, $4)",
                     path, checksums[path], static_cast<long long>(bytes.size()),
                     pqxx::binarystring(bytes.data(), bytes.size()));
      ++counts.files;
      counts.bytes += static_cast<long long>(bytes.size());
    }
  });
  // Read back after the commit: what the server holds is what the disk held, byte for byte.
  std::unordered_map<std::string, std::string> stored;
  db.transaction([&](pqxx::work &tx) {
    for (const pqxx::row &r :
         tx.exec("SELECT path, encode(sha256(bytes), 'hex'), sha256 FROM filed_files"))
      if (text_at(r[1]) == text_at(r[2]))
        stored[text_at(r[0])] = text_at(r[1]);
  });
  for (const auto &[path, sha] : checksums) {
    const auto found = stored.find(path);
    if (found == stored.end() || found->second != sha)
      throw std::runtime_error(fmt::format(
          "Die Datei {} ist in der Datenbank nicht so angekommen, wie sie im Datenordner liegt.",
          path));
  }
  return counts;
}

// The store of several desks: customers, company data, settings, the journal, payments and
// every filed file in one PostgreSQL database; the index of this desk's own files stays in its
// data folder.
#include <fmt/core.h>

#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "core/ascii.h"
#include "core/record.h"
#include "store/postgres/database.h"
#include "store/postgres/postgres_store.h"
#include "store/postgres/tables.h"
#include "store/record_rules.h"
#include "store/sqlite/db.h"
#include "store/sqlite/sqlite_store.h"
#include "store/store.h"

namespace {

// Every filing takes this lock first: the checks for a number or a cancellation and the row
// that takes it see the same journal, whichever desk files at the same moment.
constexpr long long FILING_LOCK = 4711002;

// A record's id as the database holds it; none for an id that no row can have.
std::optional<long long> row_id(const json &id) {
  if (id.is_number_integer())
    return id.get<long long>();
  if (id.is_number_unsigned() && id.get<unsigned long long>() <= 9223372036854775807ULL)
    return static_cast<long long>(id.get<unsigned long long>());
  if (id.is_number_float()) {
    const double d = id.get<double>();
    // The round trip through long long drops a fraction: 7.0 comes back as 7.0 and becomes row 7,
    // while 7.5 comes back as 7.0, differs, and gives no id.
    if (d == static_cast<double>(static_cast<long long>(d)))
      return static_cast<long long>(d);
    return std::nullopt;
  }
  if (id.is_string()) {
    const std::string &text = id.get_ref<const std::string &>();
    // Only plain digits count, so a sign, a space or a decimal point gives no id. Eighteen digits
    // is the longest text that fits a long long whatever the digits are, so std::stoll below
    // cannot go out of range.
    if (text.empty() || text.size() > 18 ||
        text.find_first_not_of("0123456789") != std::string::npos)
      return std::nullopt;
    return std::stoll(text);
  }
  return std::nullopt;
}

// Numbers the placeholders in the order of `columns` and puts the id last: for "name" and "price"
// the result is "UPDATE t SET name = $1, price = $2 WHERE id = $3". The caller has to bind the
// column values first and the id after them. Table and column names are spliced into the
// statement, so they must come from constants of the program, never from input.
std::string update_sql(const char *table, std::span<const char *const> columns) {
  std::string sql = fmt::format("UPDATE {} SET ", table);
  int i = 1;
  for (const char *column : columns)
    sql += fmt::format("{}{} = ${}", i == 1 ? "" : ", ", column, i), ++i;
  sql += fmt::format(" WHERE id = ${}", i);
  return sql;
}

// Builds the matching insert: "name" and "price" give "INSERT INTO t (name, price) VALUES ($1,
// $2)". With `returning` the result has one row holding that column, which is how the callers
// learn the id the database gave.
std::string insert_sql(const char *table, std::span<const char *const> columns,
                       const char *returning = nullptr) {
  std::string names, places;
  int i = 1;
  for (const char *column : columns) {
    names += fmt::format("{}{}", i == 1 ? "" : ", ", column);
    places += fmt::format("{}${}", i == 1 ? "" : ", ", i);
    ++i;
  }
  std::string sql = fmt::format("INSERT INTO {} ({}) VALUES ({})", table, names, places);
  if (returning)
    sql += fmt::format(" RETURNING {}", returning);
  return sql;
}

// Reads by position, so every SELECT that ends here must be "id" followed by JOURNAL_COLUMNS in
// exactly this order: 0 is the id, 1 to 9 the first texts, 10 to 12 the amounts, 13 to 22 the
// remaining texts. A column added in one place only shifts all that follow it. A NULL text arrives
// as an empty string, a NULL amount as none.
JournalEntry journal_row(const pqxx::row &r) {
  JournalEntry e;
  e.id = r[0].as<long long>();
  int i = 1;
  for (std::string *text : {&e.at, &e.action, &e.doc_type, &e.number, &e.customer_number,
                            &e.json_path, &e.pdf_path, &e.json_sha256, &e.pdf_sha256})
    *text = text_at(r[i++]);
  e.net = cents_at(r[i++]);
  e.tax = cents_at(r[i++]);
  e.total = cents_at(r[i++]);
  for (std::string *text :
       {&e.due_date, &e.replaced_json_sha256, &e.replaced_pdf_sha256, &e.archived_json,
        &e.archived_pdf, &e.cancels_number, &e.cancels_date, &e.cancels_path, &e.note, &e.paid_on})
    *text = text_at(r[i++]);
  return e;
}

std::vector<JournalEntry> journal_rows(const pqxx::result &result) {
  std::vector<JournalEntry> rows;
  rows.reserve(result.size());
  for (const pqxx::row &r : result)
    rows.push_back(journal_row(r));
  return rows;
}

// Positions follow PAYMENT_SELECT, and the two change together. The id, the amount and in_full are
// converted directly, so a NULL in one of them throws instead of passing as zero or false.
Payment payment_row(const pqxx::row &r) {
  Payment p;
  p.id = r[0].as<long long>();
  p.number = text_at(r[1]);
  p.date = text_at(r[2]);
  p.amount = r[3].as<long long>();
  p.note = text_at(r[4]);
  p.bank_reference = text_at(r[5]);
  p.in_full = r[6].as<bool>();
  return p;
}

std::vector<Payment> payment_rows(const pqxx::result &result) {
  std::vector<Payment> rows;
  for (const pqxx::row &r : result)
    rows.push_back(payment_row(r));
  return rows;
}

constexpr const char *PAYMENT_SELECT =
    "SELECT id, number, paid_on, amount, note, bank_reference, in_full FROM invoice_payments";

// Inserts a payment; false when the same bank entry is booked on that invoice already.
bool insert_payment(pqxx::work &tx, const Payment &p) {
  // On a conflict DO NOTHING writes no row, and RETURNING then yields none, so an empty result
  // means "booked before". The conflict key is the bank reference together with the number in
  // lower case: one bank entry may pay several invoices, but each of them only once. An empty
  // reference is sent as NULL.
  const pqxx::result r =
      Params()
          .text(p.number)
          .text(p.date)
          .number(p.amount)
          .text_or_null(p.note)
          .text_or_null(p.bank_reference)
          .text(p.in_full ? "true" : "false")
          .exec(tx, "INSERT INTO invoice_payments (number, paid_on, amount, note, bank_reference, "
                    "in_full) VALUES ($1, $2, $3, $4, $5, $6) ON CONFLICT (bank_reference, "
                    "lower(number)) DO NOTHING RETURNING id");
  return !r.empty();
}

// A row of customers or suppliers as the pages know it: the id as a number, every other
// column as text or null, in the table's order.
json record_row(const pqxx::row &r, std::size_t columns) {
  json row = json::object();
  for (std::size_t i = 0; i < columns; ++i) {
    const pqxx::field f = r[static_cast<pqxx::row::size_type>(i)];
    // The first column has to be the id and is the only one read as a number; a NULL there would
    // throw. Every SELECT used with this function therefore starts with the id.
    if (i == 0)
      row[f.name()] = f.as<long long>();
    else
      row[f.name()] = f.is_null() ? json() : json(text_at(f));
  }
  return row;
}

// The order of the columns is what customer_row counts on: id, customer_number, CUSTOMER_COLUMNS,
// created_at, then the two identifiers. The LEFT JOIN keeps customers that have no identifiers
// row; an inner join would drop them from the list. `where` is appended as it is, so values go
// into it as placeholders.
std::string customer_select(const char *where) {
  std::string columns = "c.id, c.customer_number";
  for (const char *column : CUSTOMER_COLUMNS)
    columns += fmt::format(", c.{}", column);
  return fmt::format("SELECT {}, c.created_at, i.vat_id, i.leitweg_id FROM customers c LEFT JOIN "
                     "customer_identifiers i ON i.customer_id = c.id {}",
                     columns, where);
}

// The customer row with its identifiers where it has them, as the list gives it.
json customer_row(const pqxx::row &r) {
  // The 3 stands for id, customer_number and created_at, the columns around CUSTOMER_COLUMNS. The
  // identifiers start right behind them, in the order of IDENTIFIER_MEMBERS.
  const std::size_t columns = 3 + CUSTOMER_COLUMNS.size();
  json customer = record_row(r, columns);
  for (std::size_t i = 0; i < IDENTIFIER_MEMBERS.size(); ++i) {
    const pqxx::field f = r[static_cast<pqxx::row::size_type>(columns + i)];
    // An identifier that is NULL is left out of the object, whereas record_row writes its NULL
    // columns as JSON null.
    if (!f.is_null())
      customer[IDENTIFIER_MEMBERS[i]] = text_at(f);
  }
  return customer;
}

// Sets the identifiers given for customer `id`; those not given keep what is stored.
void store_identifiers(pqxx::work &tx, long long id, const CustomerIdentifiers &ids) {
  // With neither identifier given there is nothing to merge, and the stored row must stay as it
  // is; going on would only write it back.
  if (!ids.given[0] && !ids.given[1])
    return;
  // Starts from the stored values and lays the given ones over them. With A and B stored and only
  // the second given, as empty text, the result is A and an empty value, saved as A and NULL.
  // Given as empty thus clears an identifier, while not given keeps it.
  std::string kept[2];
  const pqxx::result stored = Params().number(id).exec(
      tx, "SELECT vat_id, leitweg_id FROM customer_identifiers WHERE customer_id = $1");
  if (!stored.empty())
    for (int i = 0; i < 2; ++i)
      kept[i] = text_at(stored[0][i]);
  for (int i = 0; i < 2; ++i)
    if (ids.given[i])
      kept[i] = ids.value[i];
  // A row without any identifier is not kept: once both are empty it is deleted. If there was
  // none, the DELETE matches nothing and does no harm.
  if (kept[0].empty() && kept[1].empty()) {
    Params().number(id).exec(tx, "DELETE FROM customer_identifiers WHERE customer_id = $1");
    return;
  }
  Params().number(id).text_or_null(kept[0]).text_or_null(kept[1]).exec(
      tx, "INSERT INTO customer_identifiers (customer_id, vat_id, leitweg_id) VALUES ($1, $2, $3) "
          "ON CONFLICT (customer_id) DO UPDATE SET vat_id = excluded.vat_id, "
          "leitweg_id = excluded.leitweg_id");
}

// NULL stays JSON null, so that a value nobody entered can be told from a zero. `real` chooses
// between a decimal number and a whole one.
json number_or_null(const pqxx::field &f, bool real) {
  if (f.is_null())
    return nullptr;
  if (real)
    return f.as<double>();
  return f.as<long long>();
}

// Files of one filing kept in the database with their checksums, for every other desk.
void record_files(pqxx::work &tx, long long journal_id,
                  const std::vector<std::pair<std::string, std::string>> &files) {
  for (const auto &[path, source] : files) {
    // `source` is where the bytes lie now, `path` the name they are recorded under; for a pending
    // file the two differ. The server works out checksum and size from the same parameter it
    // stores, so they always belong to these bytes. Each file is held in memory as a whole.
    const std::string bytes = file_bytes(source);
    tx.exec_params("INSERT INTO filed_files (journal_id, path, sha256, size, bytes) VALUES "
                   "($1, $2, encode(sha256($3), 'hex'), octet_length($3), $3)",
                   journal_id, path, pqxx::binarystring(bytes.data(), bytes.size()));
  }
}

// What an overwrite moved into the archive: the old project file, PDF and e-invoice beside it.
std::vector<std::pair<std::string, std::string>> archived_files(const JournalEntry &e) {
  std::vector<std::pair<std::string, std::string>> files;
  // Archived files lie in their final place already, so path and source are the same.
  for (const std::string *path : {&e.archived_json, &e.archived_pdf})
    if (!path->empty())
      files.emplace_back(*path, *path);
  if (!e.archived_pdf.empty()) {
    std::string xml = e.archived_pdf;
    // The journal entry has no field for the e-invoice, so its name is derived from the PDF:
    // "x.pdf" gives "x.xml". A name that is nothing but ".pdf" is left alone.
    if (xml.size() > 4 && xml.ends_with(".pdf")) {
      xml.replace(xml.size() - 4, 4, ".xml");
      // Opening the file is the test whether it exists. An archived PDF without an e-invoice is
      // normal and adds no entry.
      if (std::ifstream(xml, std::ios::binary))
        files.emplace_back(xml, xml);
    }
  }
  return files;
}

// Taken for the length of an operation that decides and changes (a payment on what is open, a
// reminder on the last one, an overwrite of the current version): another desk waits for it,
// and so does another call of this program. The server lets it go with the session should the
// program die.
constexpr long long RECORDS_LOCK = 4711003;

// Combines two locks: a recursive mutex keeps out the other threads of this process, an advisory
// lock on the server keeps out the other desks. Holds may be nested on one thread, and only the
// outermost talks to the server. The thread that made a hold must also destroy it, because the
// mutex belongs to that thread.
class DeskHold final : public RecordsHold {
public:
  explicit DeskHold(Database &db) : lock_(mutex()), db_(db) {
    // Nesting by numbers: the outer hold takes the depth from 0 to 1 and asks the server for the
    // lock, an inner one goes from 1 to 2 and returns here. On the way out 2 to 1 does nothing,
    // and 1 to 0 releases the lock.
    if (depth()++ > 0)
      return;
    try {
      db_.transaction([](pqxx::work &tx) {
        // pg_advisory_lock belongs to the session, so it outlives the commit of this short
        // transaction. The pg_advisory_xact_lock used for filings would be gone as soon as the
        // transaction ended.
        Params().number(RECORDS_LOCK).exec(tx, "SELECT pg_advisory_lock($1)");
      });
    } catch (...) {
      // When a constructor throws, the destructor does not run, so the count is taken back here;
      // otherwise the next hold would think the server's lock was taken. The mutex is released by
      // lock_, which is complete by then.
      --depth();
      throw;
    }
  }
  ~DeskHold() override {
    // This body runs before lock_ is destroyed, so the count and the unlock on the server are
    // still guarded by the mutex. Errors are swallowed below because an exception leaving a
    // destructor ends the program.
    if (--depth() > 0)
      return;
    try {
      db_.transaction([](pqxx::work &tx) {
        Params().number(RECORDS_LOCK).exec(tx, "SELECT pg_advisory_unlock($1)");
      });
    } catch (...) {
      // A connection that broke took the lock with it.
    }
  }
  DeskHold(const DeskHold &) = delete;
  DeskHold &operator=(const DeskHold &) = delete;

private:
  static std::recursive_mutex &mutex() {
    static std::recursive_mutex m;
    return m;
  }
  static int &depth() {
    static int held = 0; // guarded by mutex()
    return held;
  }
  std::unique_lock<std::recursive_mutex> lock_;
  Database &db_;
};

class PostgresStore final : public Store {
public:
  explicit PostgresStore(const std::string &url) : db_(url), local_(make_sqlite_store()) {}

  bool shared() const override { return true; }
  // The hold lasts as long as the caller keeps the returned object. It refers to db_, so it must
  // not outlive this store.
  std::unique_ptr<RecordsHold> hold_records() override { return std::make_unique<DeskHold>(db_); }

  void set_up() override {
    // The desk's own database comes first and does not depend on the server, so it is ready even
    // when the connection below fails.
    init_desk_db();
    try {
      // The empty transaction is there for its side effect: it makes the first connection, and
      // with it the schema is set up or refused. Only ServerUnreachable is caught, so a refused
      // schema still stops the start.
      db_.transaction([](pqxx::work &) {});
    } catch (const ServerUnreachable &e) {
      // The desk starts anyway: every call says that the server is away until it is back.
      std::fprintf(stderr, "druckkontor: %s\n", e.what());
    }
  }

  std::string customers_text() override {
    json customers = json::array();
    db_.transaction([&](pqxx::work &tx) {
      for (const pqxx::row &r : tx.exec(customer_select("ORDER BY c.created_at DESC, c.id DESC")))
        customers.push_back(customer_row(r));
    });
    // With the `replace` handler, bytes that are not valid UTF-8 become replacement characters.
    // The default handler would throw, and one damaged name would take the whole list with it.
    return customers.dump(-1, ' ', false, json::error_handler_t::replace);
  }

  json customer_by_number(const std::string &customer_number) override {
    json customer = nullptr;
    db_.transaction([&](pqxx::work &tx) {
      // Gives JSON null when no customer has the number. Should several have it, the one with the
      // lowest id is returned, so that repeated calls agree.
      const pqxx::result r =
          Params()
              .text(customer_number)
              .exec(tx, customer_select("WHERE c.customer_number = $1 ORDER BY c.id LIMIT 1"));
      if (!r.empty())
        customer = customer_row(r[0]);
    });
    return customer;
  }

  // Returns the id: the given one unchanged for an existing customer, the database's own for a new
  // one. `before_commit` runs inside the transaction, so if it throws, the customer is not saved
  // either. It must not call this store, because the connection cannot begin a second transaction
  // while this one is open.
  json save_customer(const json &data,
                     const std::function<void(const json &saved)> &before_commit) override {
    if (!data.is_object())
      throw std::invalid_argument("Kundendaten müssen ein JSON-Objekt sein");
    // Read before the transaction begins, so if this throws, the database has not been touched.
    const CustomerIdentifiers identifiers = read_customer_identifiers(data);
    json new_id;
    db_.transaction([&](pqxx::work &tx) {
      if (const json &id = member(data, "id"); is_truthy(id)) {
        // A change of a customer that is not there changes nothing, its identifiers neither.
        if (const auto existing = row_id(id)) {
          // The values take $1 up to the number of columns, and the id follows as the last
          // parameter, just where update_sql puts its "WHERE id".
          Params params = member_params(data, CUSTOMER_COLUMNS);
          params.number(*existing);
          if (params.exec(tx, update_sql("customers", CUSTOMER_COLUMNS)).affected_rows() > 0)
            store_identifiers(tx, *existing, identifiers);
        }
        // Reported as saved whether or not a row matched: the id goes back in the form it came in,
        // so "12" stays a text, and before_commit is still called.
        new_id = id;
        before_commit(with_identifiers(data, identifiers));
        return;
      }
      // The number is derived from the id, and the id exists only once the row does; hence an
      // insert, then an update. Other desks never see the row without its number, because both
      // steps commit together.
      const pqxx::result inserted = member_params(data, CUSTOMER_COLUMNS)
                                        .exec(tx, insert_sql("customers", CUSTOMER_COLUMNS, "id"));
      const long long id = inserted[0][0].as<long long>();
      // Given inside the transaction that made the row: two desks never get the same number.
      const std::string number = customer_number_for(id);
      Params().text(number).number(id).exec(
          tx, "UPDATE customers SET customer_number = $1 WHERE id = $2");
      store_identifiers(tx, id, identifiers);
      json record = with_identifiers(data, identifiers);
      // before_commit gets the number just given, which replaces any customer_number the caller
      // sent along.
      record["customer_number"] = number;
      new_id = id;
      before_commit(record);
    });
    return new_id;
  }

  void delete_customer(const json &id) override {
    // An id that no row can have ends here without a transaction. One that merely does not exist
    // deletes nothing and is no error either.
    const auto existing = row_id(id);
    if (!existing)
      return;
    db_.transaction([&](pqxx::work &tx) {
      Params().number(*existing).exec(tx, "DELETE FROM customers WHERE id = $1");
      Params().number(*existing).exec(tx,
                                      "DELETE FROM customer_identifiers WHERE customer_id = $1");
    });
  }

  std::vector<CustomerName> customer_names() override {
    std::vector<CustomerName> names;
    db_.transaction([&](pqxx::work &tx) {
      // Customers without a number are left out here, while customer_numbers_by_id lists them with
      // an empty text.
      for (const pqxx::row &r : tx.exec("SELECT customer_number, company, firstname, lastname FROM "
                                        "customers WHERE customer_number IS NOT NULL"))
        names.push_back({text_at(r[0]), text_at(r[1]), text_at(r[2]), text_at(r[3])});
    });
    return names;
  }

  std::unordered_map<long long, std::string> customer_numbers_by_id() override {
    std::unordered_map<long long, std::string> numbers;
    db_.transaction([&](pqxx::work &tx) {
      for (const pqxx::row &r : tx.exec("SELECT id, customer_number FROM customers"))
        numbers[r[0].as<long long>()] = text_at(r[1]);
    });
    return numbers;
  }

  json suppliers() override {
    json rows = json::array();
    db_.transaction([&](pqxx::work &tx) {
      // All columns of the SELECT are passed on, whatever their count, but the first must be the
      // id because record_row reads it as a number.
      for (const pqxx::row &r : tx.exec(supplier_select()))
        rows.push_back(record_row(r, r.size()));
    });
    return rows;
  }

  json first_supplier() override {
    json all = suppliers();
    // An empty object, not null, stands for "no company data yet", so callers can look up members
    // without a check.
    return all.empty() ? json::object() : all[0];
  }

  // Works like save_customer: a given id changes that row and is returned as it came, otherwise a
  // row is inserted and its new id returned. An unknown id changes nothing and raises no error.
  json save_supplier(const json &data) override {
    if (!data.is_object())
      throw std::invalid_argument("Firmendaten müssen ein JSON-Objekt sein");
    json new_id;
    db_.transaction([&](pqxx::work &tx) {
      if (const json &id = member(data, "id"); is_truthy(id)) {
        if (const auto existing = row_id(id)) {
          Params params = member_params(data, SUPPLIER_COLUMNS);
          params.number(*existing);
          params.exec(tx, update_sql("suppliers", SUPPLIER_COLUMNS));
        }
        new_id = id;
        return;
      }
      // The number is given once, when the record is made; a change keeps it.
      std::vector<const char *> columns{"supplier_number"};
      // Parameters and statement below are built from this one list, so $1 is supplier_number in
      // both and the company columns follow from $2.
      columns.insert(columns.end(), SUPPLIER_COLUMNS.begin(), SUPPLIER_COLUMNS.end());
      new_id = member_params(data, columns)
                   .exec(tx, insert_sql("suppliers", columns, "id"))[0][0]
                   .as<long long>();
    });
    return new_id;
  }

  json load_settings() override {
    json settings = json::object();
    // The three lists are collected first and put into `settings` only at the end. Missing prices,
    // watts and hours stay null.
    db_.transaction([&](pqxx::work &tx) {
      json filaments = json::array();
      for (const pqxx::row &r : tx.exec("SELECT id, name, price FROM filaments ORDER BY id"))
        filaments.push_back({{"id", r[0].as<long long>()},
                             {"name", r[1].is_null() ? json() : json(text_at(r[1]))},
                             {"price", number_or_null(r[2], true)}});
      json printers = json::array();
      for (const pqxx::row &r : tx.exec("SELECT id, name, power_watts, price, lifespan_hours FROM "
                                        "printers ORDER BY id"))
        printers.push_back({{"id", r[0].as<long long>()},
                            {"name", r[1].is_null() ? json() : json(text_at(r[1]))},
                            {"power_watts", number_or_null(r[2], false)},
                            {"price", number_or_null(r[3], true)},
                            {"lifespan_hours", number_or_null(r[4], false)}});
      json preferences = json::object();
      for (const pqxx::row &r : tx.exec("SELECT key, value FROM preferences"))
        preferences[text_at(r[0])] = r[1].is_null() ? json() : json(text_at(r[1]));
      settings["filaments"] = std::move(filaments);
      settings["printers"] = std::move(printers);
      settings["preferences"] = std::move(preferences);
    });
    return settings;
  }

  // Replaces both lists as a whole; preferences in `data` are not looked at here, as
  // save_preference stores those. The inserts carry no id, so filaments and printers get theirs
  // from the database on each save, and an id read earlier should not be kept.
  void save_settings(const json &data) override {
    if (!data.is_object())
      throw std::invalid_argument("Einstellungen müssen ein JSON-Objekt sein");
    const json &filaments = settings_list(data, "filaments");
    const json &printers = settings_list(data, "printers");
    try {
      db_.transaction([&](pqxx::work &tx) {
        static constexpr std::array<const char *, 2> FILAMENT = {"name", "price"};
        static constexpr std::array<const char *, 4> PRINTER = {"name", "power_watts", "price",
                                                                "lifespan_hours"};
        // Deleting and inserting share one transaction, so other desks see either the old list or
        // the new one, and a failing insert brings the old one back.
        tx.exec("DELETE FROM filaments");
        for (const json &filament : filaments)
          member_params(filament, FILAMENT).exec(tx, insert_sql("filaments", FILAMENT));
        tx.exec("DELETE FROM printers");
        for (const json &printer : printers)
          member_params(printer, PRINTER).exec(tx, insert_sql("printers", PRINTER));
      });
    } catch (const pqxx::data_exception &) {
      throw std::invalid_argument(
          "Die Einstellungen enthalten einen Preis, eine Leistung oder eine "
          "Lebensdauer, die keine Zahl ist; nichts wurde gespeichert.");
    }
  }

  void save_preference(const json &key, const json &value) override {
    const std::string key_text = preference_key(key);
    const std::string value_text = preference_text(value);
    db_.transaction([&](pqxx::work &tx) {
      // ON CONFLICT makes first and later saves one statement, so two desks setting the same key
      // do not fail on it; the later write stays.
      Params()
          .text(key_text)
          .text(value_text)
          .exec(tx,
                "INSERT INTO preferences (key, value) VALUES ($1, $2) ON CONFLICT (key) DO UPDATE "
                "SET value = excluded.value");
    });
  }

  Preferences preferences() override {
    json stored = json::object();
    db_.transaction([&](pqxx::work &tx) {
      for (const pqxx::row &r : tx.exec(
               "SELECT key, value FROM preferences WHERE key IS NOT NULL AND value IS NOT NULL"))
        stored[text_at(r[0])] = text_at(r[1]);
    });
    return read_preferences(stored);
  }

  // Writes the whole filing in one transaction: documents row, figures, journal row and file
  // contents appear together or not at all. Throws DuplicateFiling when the number is taken and
  // std::invalid_argument when the invoice is cancelled already.
  void record_filing(const Filing &filing) override {
    const JournalEntry &e = filing.entry;
    std::vector<std::pair<std::string, std::string>> files;
    for (const PendingFile &file : filing.pending)
      files.emplace_back(file.target, file.temporary);
    for (auto &archived : archived_files(e))
      files.push_back(std::move(archived));
    // Set inside the transaction and thrown after the try block, so that this refusal does not
    // pass through the handler for database errors.
    std::optional<std::string> taken_by;
    try {
      db_.transaction([&](pqxx::work &tx) {
        // Must stay the first statement. The lock is held until commit or rollback, and every
        // query after it sees what the previous holder committed; a check made before it could
        // miss a number another desk is just filing.
        Params().number(FILING_LOCK).exec(tx, "SELECT pg_advisory_xact_lock($1)");
        // These three actions take a new number. Any other action passes unchecked, since its
        // number may rightly stand in the journal. Case does not count: "re-12" is refused when
        // "RE-12" exists, and numbers from an import are taken as well.
        if ((e.action == "save" || e.action == "cancel" || e.action == "reminder") &&
            !e.number.empty()) {
          const pqxx::result taken = Params().text(e.number).exec(
              tx, "SELECT json_path FROM journal WHERE lower(number) = lower($1) AND action IN "
                  "('save', 'cancel', 'import', 'reminder') LIMIT 1");
          if (!taken.empty()) {
            taken_by = text_at(taken[0][0]);
            return; // nothing written: the transaction commits empty
          }
        }
        // The cancelled invoice is identified by its file path, so a second cancellation is found
        // even though it has a number of its own. Throwing here rolls the transaction back.
        if (e.action == "cancel" && !e.cancels_path.empty()) {
          const pqxx::result cancelled =
              Params()
                  .text(e.cancels_path)
                  .exec(tx,
                        "SELECT number FROM journal WHERE action = 'cancel' AND cancels_path = $1 "
                        "LIMIT 1");
          if (!cancelled.empty())
            throw std::invalid_argument(fmt::format("Die Rechnung {} ist schon mit {} storniert.",
                                                    e.cancels_number, text_at(cancelled[0][0])));
        }
        if (filing.documents_row)
          insert_documents_row(tx, *filing.documents_row);
        if (!filing.overwritten_path.empty()) {
          // The total is bound first as $1, the path second as $2. If no documents row has that
          // path, the UPDATE changes nothing and the filing goes on.
          Params params;
          bind_member(params, filing.overwritten_total);
          params.text(filing.overwritten_path)
              .exec(tx, "UPDATE documents SET total_amount = $1 WHERE file_path = $2");
        }
        if (filing.figures)
          upsert_figures(tx, *filing.figures);
        // The journal row comes before the files because each filed file carries its id.
        const long long id = insert_journal(tx, e);
        record_files(tx, id, files);
      });
    } catch (const std::exception &error) {
      // The unique index caught what the lock should have: a client of another kind, or a
      // program without the lock, filed the number first.
      if (is_unique_violation(error))
        throw DuplicateFiling(journalled_file(e.number).value_or(e.number));
      throw;
    }
    if (taken_by)
      throw DuplicateFiling(*taken_by);
  }

  std::unordered_map<std::string, FiledFigures> figures() override {
    std::unordered_map<std::string, FiledFigures> figures;
    db_.transaction([&](pqxx::work &tx) {
      for (const pqxx::row &r : tx.exec(
               "SELECT path, doc_type, number, doc_date, due_date, payment_days, payment_terms, "
               "service_from, service_to, tax_category, tax_rate, subtotal, discount, net, tax, "
               "total FROM document_figures")) {
        FiledFigures f;
        f.path = text_at(r[0]);
        f.doc_type = text_at(r[1]);
        f.number = text_at(r[2]);
        f.date = text_at(r[3]);
        f.due_date = text_at(r[4]);
        // A missing number of days or tax rate is read as 0, whereas missing amounts stay none and
        // so differ from an amount of zero.
        f.payment_days = r[5].is_null() ? 0 : r[5].as<int>();
        f.payment_terms = text_at(r[6]);
        f.service_from = text_at(r[7]);
        f.service_to = text_at(r[8]);
        f.tax_category = text_at(r[9]);
        f.tax_rate = r[10].is_null() ? 0 : r[10].as<int>();
        f.subtotal = cents_at(r[11]);
        f.discount = cents_at(r[12]);
        f.net = cents_at(r[13]);
        f.tax = cents_at(r[14]);
        f.total = cents_at(r[15]);
        // The key is copied out before `f` is moved, so it does not depend on when the move
        // empties f.path.
        std::string key = f.path;
        figures.emplace(std::move(key), std::move(f));
      }
    });
    return figures;
  }

  std::map<std::string, LoggedDocument> logged_documents() override {
    std::map<std::string, LoggedDocument> rows;
    db_.transaction([&](pqxx::work &tx) {
      // The order by id matters: assigning to the same key again replaces the earlier row, so the
      // newest must be read last.
      for (const pqxx::row &r : tx.exec("SELECT doc_type, doc_number, customer_id, project_name, "
                                        "total_amount, file_path FROM documents ORDER BY id")) {
        LoggedDocument row;
        row.doc_type = text_at(r[0]);
        row.number = text_at(r[1]);
        if (!r[2].is_null())
          row.customer_id = r[2].as<long long>();
        row.project = text_at(r[3]);
        if (!r[4].is_null())
          row.total = r[4].as<double>();
        // A later row for the same file (saved again under the same name) is the one that counts.
        rows[text_at(r[5])] = std::move(row);
      }
    });
    return rows;
  }

  // Goes to the desk's own store and never to the server, so it works while the server is away.
  DocumentIndex document_index() override { return local_->document_index(); }
  void update_document_index(const IndexChanges &changes) override {
    local_->update_document_index(changes);
  }

  std::vector<JournalEntry> journal() override {
    return journal_query(fmt::format("SELECT id, {} FROM journal ORDER BY id", JOURNAL_COLUMNS),
                         Params());
  }

  // Lets a caller that has already read the journal fetch just what is new. `last` is its last row
  // and `rows` the number it holds; the result is none when its copy no longer matches and must be
  // read anew, and an empty list when nothing was added.
  std::optional<std::vector<JournalEntry>> journal_after(const JournalEntry &last,
                                                         std::size_t rows) override {
    std::optional<std::vector<JournalEntry>> after;
    db_.transaction([&](pqxx::work &tx) {
      // Counts the rows up to last.id, but yields 0 unless that row still has the same content.
      // With 120 rows held and a last id of 125, a count of 120 confirms the copy; 119 means a row
      // is gone. Gaps in the ids do not matter. IS NOT DISTINCT FROM treats two NULLs as equal,
      // which "=" would not, and empty texts are sent as NULL.
      const pqxx::result same =
          Params()
              .number(last.id)
              .text(last.at)
              .text(last.action)
              .text_or_null(last.number)
              .text_or_null(last.json_path)
              .text_or_null(last.json_sha256)
              .exec(tx, "SELECT count(*) FROM journal WHERE id <= $1 AND EXISTS (SELECT 1 FROM "
                        "journal WHERE id = $1 AND at = $2 AND action = $3 AND number IS NOT "
                        "DISTINCT FROM $4 AND json_path IS NOT DISTINCT FROM $5 AND json_sha256 IS "
                        "NOT DISTINCT FROM $6)");
      if (same[0][0].as<long long>() != static_cast<long long>(rows))
        return;
      // Every row is appended under the filing lock, which gives its id: rows become visible in
      // the order of their ids, and none appears later below one read already.
      after = journal_rows(Params().number(last.id).exec(
          tx,
          fmt::format("SELECT id, {} FROM journal WHERE id > $1 ORDER BY id", JOURNAL_COLUMNS)));
    });
    return after;
  }

  // Finds the rows written for the file itself and also the cancellations that point to it, oldest
  // first.
  std::vector<JournalEntry> journal_of(const std::string &json_path) override {
    return journal_query(fmt::format("SELECT id, {} FROM journal WHERE json_path = $1 OR "
                                     "cancels_path = $1 ORDER BY id",
                                     JOURNAL_COLUMNS),
                         Params().text(json_path));
  }

  std::vector<JournalEntry> journal_rows_of(const std::string &action) override {
    return journal_query(
        fmt::format("SELECT id, {} FROM journal WHERE action = $1 ORDER BY id", JOURNAL_COLUMNS),
        Params().text(action));
  }

  std::optional<std::string> journalled_file(const std::string &number) override {
    std::optional<std::string> file;
    db_.transaction([&](pqxx::work &tx) {
      // Gives the path of the earliest row that took the number, regardless of case. None means
      // the number is free; an empty text means it is taken by a row without a path.
      const pqxx::result r = Params().text(number).exec(
          tx, "SELECT json_path FROM journal WHERE lower(number) = lower($1) AND action IN "
              "('save', 'cancel', 'import', 'reminder') ORDER BY id LIMIT 1");
      if (!r.empty())
        file = text_at(r[0][0]);
    });
    return file;
  }

  std::vector<std::string> journalled_numbers(const std::string &prefix) override {
    std::vector<std::string> numbers;
    db_.transaction([&](pqxx::work &tx) {
      // starts_with takes the prefix literally, so "%" and "_" in it are ordinary characters,
      // unlike in LIKE. Numbers come back as filed, not in lower case.
      for (const pqxx::row &r :
           Params()
               .text(lower_ascii(prefix))
               .exec(
                   tx,
                   "SELECT number FROM journal WHERE starts_with(lower(number), $1) AND action IN "
                   "('save', 'cancel', 'import', 'reminder')"))
        numbers.push_back(text_at(r[0]));
    });
    return numbers;
  }

  void append_journal(const std::vector<JournalEntry> &entries, bool imported) override {
    db_.transaction([&](pqxx::work &tx) {
      // Whatever calls insert_journal has to hold this lock: journal_after relies on rows becoming
      // visible in the order of their ids.
      Params().number(FILING_LOCK).exec(tx, "SELECT pg_advisory_xact_lock($1)");
      for (const JournalEntry &e : entries)
        insert_journal(tx, e);
      // The mark is written with the rows, so it cannot exist for an import that failed halfway.
      // It is set for an empty list too, and journal_imported asks only whether it is there.
      if (imported)
        tx.exec("INSERT INTO journal_state (key, value) VALUES ('imported', "
                "to_char(now() AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"')) "
                "ON CONFLICT (key) DO UPDATE SET value = excluded.value");
    });
  }

  bool journal_imported() override {
    bool imported = false;
    db_.transaction([&](pqxx::work &tx) {
      imported = !tx.exec("SELECT 1 FROM journal_state WHERE key = 'imported'").empty();
    });
    return imported;
  }

  // Pending files and remembered hashes concern this desk's own disk, so these calls go to the
  // local store alone.
  std::vector<PendingFile> pending_files() override { return local_->pending_files(); }
  void clear_pending_files() override { local_->clear_pending_files(); }
  std::unordered_map<std::string, HashedFile> hashed_files() override {
    return local_->hashed_files();
  }
  void remember_hashes(const std::vector<std::pair<std::string, HashedFile>> &files) override {
    local_->remember_hashes(files);
  }

  std::unordered_map<std::string, std::string> payments() override {
    std::unordered_map<std::string, std::string> paid;
    db_.transaction([&](pqxx::work &tx) {
      // Keys are in lower case, so callers must lower a number before looking it up.
      for (const pqxx::row &r : tx.exec("SELECT number, paid_on FROM document_payments"))
        paid[lower_ascii(text_at(r[0]))] = text_at(r[1]);
    });
    return paid;
  }

  // With a day the invoice is marked as paid, without one the mark is removed and `remainder` is
  // ignored. The journal rows are added in either case and commit with the change.
  void set_payment(const std::string &number, const std::optional<std::string> &day,
                   const std::optional<Payment> &remainder,
                   const std::vector<JournalEntry> &rows) override {
    db_.transaction([&](pqxx::work &tx) {
      Params().number(FILING_LOCK).exec(tx, "SELECT pg_advisory_xact_lock($1)");
      // Only the row that settled the invoice goes; part payments stay. With 40 paid in part and
      // 60 as the settling row, taking the mark back leaves the 40. Deleting first also keeps
      // settling rows from piling up when a day is corrected.
      Params().text(number).exec(
          tx, "DELETE FROM invoice_payments WHERE lower(number) = lower($1) AND in_full");
      if (!day) {
        Params().text(number).exec(tx,
                                   "DELETE FROM document_payments WHERE lower(number) = lower($1)");
      } else {
        // One mark per number regardless of case: setting it again replaces the day and also takes
        // over the new spelling.
        Params().text(number).text(*day).exec(
            tx, "INSERT INTO document_payments (number, paid_on) VALUES ($1, $2) ON CONFLICT "
                "(lower(number)) DO UPDATE SET number = excluded.number, paid_on = "
                "excluded.paid_on");
        if (remainder)
          insert_payment(tx, *remainder);
      }
      for (const JournalEntry &e : rows)
        insert_journal(tx, e);
    });
  }

  std::vector<Payment> invoice_payments() override {
    std::vector<Payment> rows;
    db_.transaction([&](pqxx::work &tx) {
      rows = payment_rows(tx.exec(fmt::format("{} ORDER BY id", PAYMENT_SELECT)));
    });
    return rows;
  }

  std::vector<Payment> payments_of(const std::string &number) override {
    std::vector<Payment> rows;
    db_.transaction([&](pqxx::work &tx) {
      rows = payment_rows(Params().text(number).exec(
          tx, fmt::format("{} WHERE lower(number) = lower($1) ORDER BY id", PAYMENT_SELECT)));
    });
    return rows;
  }

  // Books what is not booked yet and returns how many that were. rows[i] is the journal row of
  // payments[i]; `rows` may be shorter, and the payments beyond its end get no journal row.
  int record_payments(const std::vector<Payment> &payments,
                      const std::vector<JournalEntry> &rows) override {
    int recorded = 0;
    db_.transaction([&](pqxx::work &tx) {
      recorded = 0;
      Params().number(FILING_LOCK).exec(tx, "SELECT pg_advisory_xact_lock($1)");
      for (std::size_t i = 0; i < payments.size(); ++i) {
        // A payment skipped here must not leave a journal row. Of three payments with the second
        // booked before, rows 0 and 2 are written and the result is 2. The same entry twice in one
        // list is caught as well.
        if (!insert_payment(tx, payments[i]))
          continue;
        ++recorded;
        if (i < rows.size())
          insert_journal(tx, rows[i]);
      }
    });
    return recorded;
  }

  std::vector<std::string> booked_bank_references() override {
    std::vector<std::string> references;
    db_.transaction([&](pqxx::work &tx) {
      // One bank entry can settle several invoices and then stands in several rows; DISTINCT names
      // it once. Payments without a reference are left out.
      for (const pqxx::row &r : tx.exec("SELECT DISTINCT bank_reference FROM invoice_payments "
                                        "WHERE bank_reference IS NOT NULL"))
        references.push_back(text_at(r[0]));
    });
    return references;
  }

  void remember_statement_entries(const std::vector<StatementEntry> &entries) override {
    db_.transaction([&](pqxx::work &tx) {
      // Reading a statement again refreshes the known entries instead of failing on them. Each
      // entry is a statement of its own, so if an id occurs twice in the list, the later one
      // stays.
      for (const StatementEntry &e : entries)
        Params()
            .text(e.id)
            .text(e.date)
            .number(e.amount)
            .text(e.credit ? "true" : "false")
            .text(e.currency)
            .text(e.name)
            .text(e.text)
            .exec(tx, "INSERT INTO statement_entries (id, booked_on, amount, credit, currency, "
                      "name, text) VALUES ($1, $2, $3, $4, $5, $6, $7) ON CONFLICT (id) DO UPDATE "
                      "SET booked_on = excluded.booked_on, amount = excluded.amount, credit = "
                      "excluded.credit, currency = excluded.currency, name = excluded.name, "
                      "text = excluded.text");
    });
  }

  std::optional<StatementEntry> statement_entry(const std::string &id) override {
    std::optional<StatementEntry> entry;
    db_.transaction([&](pqxx::work &tx) {
      const pqxx::result r = Params().text(id).exec(
          tx, "SELECT id, booked_on, amount, credit, currency, name, text FROM statement_entries "
              "WHERE id = $1");
      if (!r.empty())
        entry = StatementEntry{text_at(r[0][0]),   text_at(r[0][1]), r[0][2].as<long long>(),
                               r[0][3].as<bool>(), text_at(r[0][4]), text_at(r[0][5]),
                               text_at(r[0][6])};
    });
    return entry;
  }

  // Gives each path filed since `after` once, in its newest version. With ids 3 and 9 for one path
  // and 4 for another, after = 5 yields only id 9. The list is sorted by path, as DISTINCT ON
  // requires, so a caller that continues from here must take the highest id, not the last.
  std::vector<SharedFile> shared_files(long long after) override {
    std::vector<SharedFile> files;
    db_.transaction([&](pqxx::work &tx) {
      for (const pqxx::row &r : Params().number(after).exec(
               tx, "SELECT DISTINCT ON (path) id, path, sha256, size FROM filed_files WHERE path "
                   "IN (SELECT path FROM filed_files WHERE id > $1) ORDER BY path, id DESC"))
        files.push_back({r[0].as<long long>(), text_at(r[1]), text_at(r[2]), r[3].as<long long>()});
    });
    return files;
  }

  std::string shared_file_bytes(long long id) override {
    std::string bytes;
    db_.transaction([&](pqxx::work &tx) {
      const pqxx::result r =
          Params().number(id).exec(tx, "SELECT bytes FROM filed_files WHERE id = $1");
      // A missing row is an error, because an empty result would look like a file without content.
      if (r.empty())
        throw std::runtime_error(fmt::format("Die Datei {} fehlt in der Datenbank.", id));
      // Turns the column back into raw bytes and copies them, since the result goes away with the
      // transaction.
      bytes = pqxx::binarystring(r[0][0]).str();
    });
    return bytes;
  }

  // An empty text means the server answered; otherwise the text says why not. This store always
  // gives a value. Every failure is caught, a refused schema included, so asking never throws a
  // database error.
  std::optional<std::string> server_problem() override {
    try {
      db_.transaction([](pqxx::work &tx) { tx.exec("SELECT 1"); });
      return std::string();
    } catch (const std::exception &e) {
      return std::string(e.what());
    }
  }

private:
  // `sql` must select "id" and then JOURNAL_COLUMNS, as journal_row reads by position, and
  // `params` must hold exactly the values of its placeholders.
  std::vector<JournalEntry> journal_query(const std::string &sql, const Params &params) {
    std::vector<JournalEntry> rows;
    db_.transaction([&](pqxx::work &tx) { rows = journal_rows(params.exec(tx, sql)); });
    return rows;
  }

  Database db_;
  std::unique_ptr<Store> local_; ///< this desk's own index, in its data folder
};

} // namespace

std::unique_ptr<Store> make_postgres_store(const std::string &url) {
  // Checked before the store exists, so a malformed URL fails at once. Nothing here calls set_up;
  // the caller does that on the finished store.
  check_database_url(url);
  return std::make_unique<PostgresStore>(url);
}

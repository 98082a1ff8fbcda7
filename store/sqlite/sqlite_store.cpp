/*
 * Keeps a store's records in local SQLite files. Customers, suppliers and settings are largely
 * handed on to free functions, while the journal, figures, payments, bank entries and file index
 * are read and written here with SQL on kunden.db. Each method that runs SQL opens its own
 * connection and keeps nothing between calls; writes that belong together share one transaction,
 * which rolls back when an exception leaves before commit. The helpers above the class turn NULL
 * into empty text or a missing amount and back. They address columns by position, so an SQL text
 * and the code that binds or reads it must change together.
 */
#include "store/sqlite/sqlite_store.h"

#include <SQLiteCpp/Statement.h>
#include <fmt/core.h>
#include <mutex>
#include <stdexcept>

#include "core/ascii.h"
#include "core/record.h"
#include "store/customers.h"
#include "store/record_rules.h"
#include "store/settings.h"
#include "store/sqlite/db.h"
#include "store/sqlite/rows.h"
#include "store/suppliers.h"

namespace {

// NULL and stored empty text both come back as empty, so callers cannot tell them apart. A number
// is converted to its text by SQLite.
std::string column_text(SQLite::Statement &q, int i) {
  const SQLite::Column column = q.getColumn(i);
  return column.isNull() ? std::string() : column.getString();
}

// Only a value stored as an integer counts as an amount: 11900 comes back as 11900 cents, while
// NULL, a real or a text gives nullopt instead of being converted.
std::optional<Cents> column_cents(SQLite::Statement &q, int i) {
  const SQLite::Column column = q.getColumn(i);
  if (column.isInteger())
    return column.getInt64();
  return std::nullopt;
}

// The reverse of column_text: empty text is stored as NULL. Queries rely on this, such as IS NOT
// NULL in booked_bank_references and the IS comparisons in journal_after.
void bind_text_or_null(SQLite::Statement &s, int i, const std::string &text) {
  if (text.empty())
    s.bind(i);
  else
    s.bind(i, text);
}

// A missing amount becomes NULL, while an amount of zero stays 0. The cast picks the 64-bit
// overload of bind on platforms where long long and int64_t are different types.
void bind_cents(SQLite::Statement &s, int i, const std::optional<Cents> &v) {
  if (v)
    s.bind(i, static_cast<int64_t>(*v));
  else
    s.bind(i);
}

// figures() selects the same sixteen columns in the same order, so what is bound at position n is
// read there at n - 1.
constexpr const char *REPLACE_FIGURES =
    "INSERT OR REPLACE INTO document_figures (path, doc_type, number, doc_date, due_date, "
    "payment_days, payment_terms, service_from, service_to, tax_category, tax_rate, subtotal, "
    "discount, net, tax, total) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

// Works on the caller's connection and so inside its transaction. Unknown dates and amounts are
// stored as NULL; the terms and the tax category are stored as given, even when empty.
void replace_figures(SQLite::Database &db, const FiledFigures &f) {
  SQLite::Statement s(db, REPLACE_FIGURES);
  s.bind(1, f.path);
  s.bind(2, f.doc_type);
  s.bind(3, f.number);
  bind_text_or_null(s, 4, f.date);
  bind_text_or_null(s, 5, f.due_date);
  s.bind(6, f.payment_days);
  s.bind(7, f.payment_terms);
  bind_text_or_null(s, 8, f.service_from);
  bind_text_or_null(s, 9, f.service_to);
  s.bind(10, f.tax_category);
  s.bind(11, f.tax_rate);
  bind_cents(s, 12, f.subtotal);
  bind_cents(s, 13, f.discount);
  bind_cents(s, 14, f.net);
  bind_cents(s, 15, f.tax);
  bind_cents(s, 16, f.total);
  s.exec();
}

// Adds one row; the id is not bound, SQLite assigns it. A new column has to go into
// JOURNAL_COLUMNS, the placeholders, the lists here and journal_rows, at the same place in each.
// The caller supplies the transaction where the row must stand or fall with other writes.
void insert_journal(SQLite::Database &db, const JournalEntry &e) {
  SQLite::Statement s(db, fmt::format("INSERT INTO journal ({}) VALUES (?, ?, ?, ?, ?, ?, ?, ?, "
                                      "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                                      JOURNAL_COLUMNS));
  // Positions run on through the groups: 1 and 2 for time and action, 3 to 9 for the first texts,
  // 10 to 12 for the amounts, 13 to 22 for the remaining texts.
  int i = 1;
  s.bind(i++, e.at);
  s.bind(i++, e.action);
  for (const std::string *text : {&e.doc_type, &e.number, &e.customer_number, &e.json_path,
                                  &e.pdf_path, &e.json_sha256, &e.pdf_sha256})
    bind_text_or_null(s, i++, *text);
  bind_cents(s, i++, e.net);
  bind_cents(s, i++, e.tax);
  bind_cents(s, i++, e.total);
  for (const std::string *text :
       {&e.due_date, &e.replaced_json_sha256, &e.replaced_pdf_sha256, &e.archived_json,
        &e.archived_pdf, &e.cancels_number, &e.cancels_date, &e.cancels_path, &e.note, &e.paid_on})
    bind_text_or_null(s, i++, *text);
  s.exec();
}

// Expects a query that selects id followed by JOURNAL_COLUMNS. With the id at column 0, every
// later column index equals the bind position in insert_journal. The rows keep the order the query
// gives them.
std::vector<JournalEntry> journal_rows(SQLite::Statement &q) {
  std::vector<JournalEntry> rows;
  while (q.executeStep()) {
    JournalEntry e;
    e.id = q.getColumn(0).getInt64();
    int i = 1;
    for (std::string *text : {&e.at, &e.action, &e.doc_type, &e.number, &e.customer_number,
                              &e.json_path, &e.pdf_path, &e.json_sha256, &e.pdf_sha256})
      *text = column_text(q, i++);
    e.net = column_cents(q, i++);
    e.tax = column_cents(q, i++);
    e.total = column_cents(q, i++);
    for (std::string *text : {&e.due_date, &e.replaced_json_sha256, &e.replaced_pdf_sha256,
                              &e.archived_json, &e.archived_pdf, &e.cancels_number, &e.cancels_date,
                              &e.cancels_path, &e.note, &e.paid_on})
      *text = column_text(q, i++);
    rows.push_back(std::move(e));
  }
  return rows;
}

// Inserts a payment; false when the same bank entry is booked on that invoice already.
bool insert_payment(SQLite::Database &db, const Payment &p) {
  // OR IGNORE turns a clash with a unique rule into a statement that changes nothing, where a
  // plain INSERT would throw and end the caller's transaction.
  SQLite::Statement s(db, "INSERT OR IGNORE INTO invoice_payments (number, paid_on, amount, note, "
                          "bank_reference, in_full) VALUES (?, ?, ?, ?, ?, ?)");
  s.bind(1, p.number);
  s.bind(2, p.date);
  s.bind(3, static_cast<int64_t>(p.amount));
  bind_text_or_null(s, 4, p.note);
  // A payment without a bank entry gets NULL, not empty text: SQLite's unique rules treat NULLs as
  // different from one another, so such payments do not shut each other out.
  bind_text_or_null(s, 5, p.bank_reference);
  s.bind(6, p.in_full ? 1 : 0);
  // The number of changed rows: 1 when inserted, 0 when ignored.
  return s.exec() > 0;
}

// The positions follow PAYMENT_COLUMNS, so it reads only queries that begin with that text.
std::vector<Payment> payment_rows(SQLite::Statement &q) {
  std::vector<Payment> rows;
  while (q.executeStep()) {
    Payment p;
    p.id = q.getColumn(0).getInt64();
    p.number = column_text(q, 1);
    p.date = column_text(q, 2);
    p.amount = q.getColumn(3).getInt64();
    p.note = column_text(q, 4);
    p.bank_reference = column_text(q, 5);
    p.in_full = q.getColumn(6).getInt() != 0;
    rows.push_back(std::move(p));
  }
  return rows;
}

// Holds the whole SELECT up to the table name, not just a column list; callers append WHERE and
// ORDER BY.
constexpr const char *PAYMENT_COLUMNS =
    "SELECT id, number, paid_on, amount, note, bank_reference, in_full FROM invoice_payments";

// One program works on a data folder (the instance lock); its calls may still come on several
// threads, which take turns here.
class ProcessHold final : public RecordsHold {
public:
  // Waits until no other thread has a hold; destroying the object ends it. That must happen on the
  // thread that took it, since a mutex may only be released by its owner.
  ProcessHold() : lock_(mutex()) {}

private:
  // One mutex for the whole process, made on first use, so several store objects share it too. It
  // is recursive so that a thread already holding the records can call code that takes another
  // hold; a plain mutex would deadlock there.
  static std::recursive_mutex &mutex() {
    static std::recursive_mutex m;
    return m;
  }
  std::unique_lock<std::recursive_mutex> lock_;
};

// Has no members of its own. The methods do not take a ProcessHold themselves: a caller that needs
// several calls to belong together takes one through hold_records.
class SqliteStore final : public Store {
public:
  bool shared() const override { return false; }
  // The hold lasts as long as the returned object, so a caller that drops the result has held
  // nothing.
  std::unique_ptr<RecordsHold> hold_records() override { return std::make_unique<ProcessHold>(); }
  // Has to run before the methods that use SQL, because it creates the tables they name.
  void set_up() override { init_db(); }

  std::string customers_text() override { return get_customers_text(); }
  json customer_by_number(const std::string &customer_number) override {
    // The leading :: is needed here and in the other forwarding methods of equal name: without it
    // the name finds the member, which would call itself without end.
    return ::customer_by_number(customer_number);
  }
  json save_customer(const json &data,
                     const std::function<void(const json &saved)> &before_commit) override {
    return ::save_customer(data, before_commit);
  }
  void delete_customer(const json &id) override { ::delete_customer(id); }

  std::vector<CustomerName> customer_names() override {
    auto db = open_db(DB_FILE_KUNDEN);
    SQLite::Statement q(db, "SELECT customer_number, company, firstname, lastname FROM customers");
    std::vector<CustomerName> names;
    while (q.executeStep()) {
      const json row = row_to_json(q);
      const json &number = member(row, "customer_number");
      // A customer whose number is NULL or not text is left out, while customer_numbers_by_id
      // keeps such a row.
      if (!number.is_string())
        continue;
      CustomerName name;
      name.customer_number = number.get<std::string>();
      // Whatever a column holds prints as text; a number in a name is still a name.
      for (const auto &[field, key] : {std::pair{&name.company, "company"},
                                       {&name.firstname, "firstname"},
                                       {&name.lastname, "lastname"}}) {
        // Text is taken directly because dump() would put quotes around it. A company stored as
        // the integer 1234 becomes "1234", and NULL becomes empty.
        const json &value = member(row, key);
        *field = value.is_string() ? value.get<std::string>()
                                   : (value.is_null() ? std::string() : value.dump());
      }
      names.push_back(std::move(name));
    }
    return names;
  }

  // A customer without a number stays in the map with empty text, so a known id can be told from
  // an unknown one.
  std::unordered_map<long long, std::string> customer_numbers_by_id() override {
    auto db = open_db(DB_FILE_KUNDEN);
    std::unordered_map<long long, std::string> numbers;
    SQLite::Statement q(db, "SELECT id, customer_number FROM customers");
    while (q.executeStep())
      numbers[q.getColumn(0).getInt64()] = column_text(q, 1);
    return numbers;
  }

  json suppliers() override { return get_suppliers(); }
  json first_supplier() override { return ::first_supplier(); }
  json save_supplier(const json &data) override { return ::save_supplier(data); }

  json load_settings() override { return ::load_settings(); }
  void save_settings(const json &data) override { ::save_settings(data); }
  void save_preference(const json &key, const json &value) override {
    ::save_preference(key, value);
  }
  Preferences preferences() override { return load_preferences(); }

  // Files one document as a single step: both checks, the documents row, the total of an
  // overwritten file, the figures, the journal row and the pending files are committed together or
  // not at all. Throws DuplicateFiling, carrying the path already journalled, when the number is
  // taken, and std::invalid_argument when the invoice is already cancelled.
  void record_filing(const Filing &filing) override {
    auto db = open_db(DB_FILE_KUNDEN);
    // Immediate: the check for the number and the row that takes it must see the same journal,
    // also when a second program files at the same moment.
    SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
    const JournalEntry &e = filing.entry;
    // Only these actions claim a new number. An entry with another action, or without a number,
    // passes unchecked.
    if ((e.action == "save" || e.action == "cancel" || e.action == "reminder") &&
        !e.number.empty()) {
      // NOCASE makes re-2027-001 clash with RE-2027-001; it folds ASCII letters only. Imported
      // numbers count as taken as well. The list of actions is the same as in journalled_file and
      // journalled_numbers and has to stay so, or a number reported as free would be refused here.
      SQLite::Statement taken(db, "SELECT json_path FROM journal WHERE number = ? COLLATE NOCASE "
                                  "AND action IN ('save', 'cancel', 'import', 'reminder') LIMIT 1");
      taken.bind(1, e.number);
      if (taken.executeStep())
        throw DuplicateFiling(column_text(taken, 0));
    }
    // Checked again inside the transaction: two programs cancelling one invoice at the same
    // moment both passed the check before it.
    if (e.action == "cancel" && !e.cancels_path.empty()) {
      // The cancelled invoice is recognised by its file path; its number serves only for the
      // message.
      SQLite::Statement cancelled(db, "SELECT number FROM journal WHERE action = 'cancel' AND "
                                      "cancels_path = ? LIMIT 1");
      cancelled.bind(1, e.cancels_path);
      if (cancelled.executeStep())
        throw std::invalid_argument(fmt::format("Die Rechnung {} ist schon mit {} storniert.",
                                                e.cancels_number, column_text(cancelled, 0)));
    }
    if (filing.documents_row) {
      SQLite::Statement insert(db, insert_statement("documents", DOCUMENTS_ROW_COLUMNS));
      bind_members(insert, *filing.documents_row, DOCUMENTS_ROW_COLUMNS);
      insert.exec();
    }
    // Corrects the total in the existing documents rows of that file. When no row has the path,
    // nothing changes and no error is raised.
    if (!filing.overwritten_path.empty()) {
      SQLite::Statement update(db, "UPDATE documents SET total_amount = ? WHERE file_path = ?");
      // The total is a JSON value, so bind_value is used: null is stored as NULL and a number
      // keeps its kind.
      bind_value(update, 1, filing.overwritten_total);
      update.bind(2, filing.overwritten_path);
      update.exec();
    }
    if (filing.figures)
      replace_figures(db, *filing.figures);
    insert_journal(db, e);
    // Committed together with the journal row, so that after an interruption pending_files still
    // names each temporary file and its target.
    for (const PendingFile &file : filing.pending) {
      SQLite::Statement pending(db, "INSERT OR REPLACE INTO pending_files (temporary, target) "
                                    "VALUES (?, ?)");
      pending.bind(1, file.temporary);
      pending.bind(2, file.target);
      pending.exec();
    }
    // An exception anywhere above skips this line, and the transaction's destructor then rolls
    // everything back.
    tx.commit();
  }

  std::vector<JournalEntry> journal() override {
    auto db = open_db(DB_FILE_KUNDEN);
    SQLite::Statement q(db, fmt::format("SELECT id, {} FROM journal ORDER BY id", JOURNAL_COLUMNS));
    return journal_rows(q);
  }

  // Lets a caller who already has the journal up to `last`, `rows` entries in all, read only what
  // was added. nullopt means that what the caller has no longer matches the table. With last.id 40
  // and rows 40, row 40 must be unchanged and 40 rows must have an id up to 40; then the rows from
  // 41 on are returned, possibly none.
  std::optional<std::vector<JournalEntry>> journal_after(const JournalEntry &last,
                                                         std::size_t rows) override {
    auto db = open_db(DB_FILE_KUNDEN);
    // One read transaction: the check and the rows see the same journal.
    SQLite::Transaction tx(db);
    // The EXISTS part does not depend on the row being counted, so the result is either the full
    // count or 0. IS is used because number, path and checksum may be NULL, and = is never true
    // for NULL. ?1 appears twice but is bound once.
    SQLite::Statement same(db, "SELECT COUNT(*) FROM journal WHERE id <= ?1 AND EXISTS (SELECT 1 "
                               "FROM journal WHERE id = ?1 AND at IS ?2 AND action IS ?3 AND "
                               "number IS ?4 AND json_path IS ?5 AND json_sha256 IS ?6)");
    same.bind(1, static_cast<int64_t>(last.id));
    same.bind(2, last.at);
    same.bind(3, last.action);
    int i = 4;
    for (const std::string *text : {&last.number, &last.json_path, &last.json_sha256})
      bind_text_or_null(same, i++, *text);
    // For rows 0 and a `last` that is not in the table, the count is 0 as well; the check passes
    // and every row with a higher id is returned. Returning without a commit is fine, as this
    // transaction only reads.
    if (!same.executeStep() || same.getColumn(0).getInt64() != static_cast<int64_t>(rows))
      return std::nullopt;
    SQLite::Statement q(
        db, fmt::format("SELECT id, {} FROM journal WHERE id > ? ORDER BY id", JOURNAL_COLUMNS));
    q.bind(1, static_cast<int64_t>(last.id));
    return journal_rows(q);
  }

  // Finds the entries about the file itself and also those of documents that cancel it, oldest
  // first.
  std::vector<JournalEntry> journal_of(const std::string &json_path) override {
    auto db = open_db(DB_FILE_KUNDEN);
    SQLite::Statement q(db, fmt::format("SELECT id, {} FROM journal WHERE json_path = ? OR "
                                        "cancels_path = ? ORDER BY id",
                                        JOURNAL_COLUMNS));
    q.bind(1, json_path);
    q.bind(2, json_path);
    return journal_rows(q);
  }

  std::vector<JournalEntry> journal_rows_of(const std::string &action) override {
    auto db = open_db(DB_FILE_KUNDEN);
    SQLite::Statement q(db, fmt::format("SELECT id, {} FROM journal WHERE action = ? ORDER BY id",
                                        JOURNAL_COLUMNS));
    q.bind(1, action);
    return journal_rows(q);
  }

  // The path in the oldest entry that claims the number, in any ASCII letter case. nullopt means
  // the number is free; an entry without a path gives empty text instead.
  std::optional<std::string> journalled_file(const std::string &number) override {
    auto db = open_db(DB_FILE_KUNDEN);
    SQLite::Statement q(db,
                        "SELECT json_path FROM journal WHERE number = ? COLLATE NOCASE AND "
                        "action IN ('save', 'cancel', 'import', 'reminder') ORDER BY id LIMIT 1");
    q.bind(1, number);
    if (q.executeStep())
      return column_text(q, 0);
    return std::nullopt;
  }

  // Numbers come in no set order, and a number occurs once per matching journal row, so it may
  // repeat.
  std::vector<std::string> journalled_numbers(const std::string &prefix) override {
    auto db = open_db(DB_FILE_KUNDEN);
    // A range over the index instead of LIKE, which could not use it: every text that begins
    // with the prefix sorts between the prefix and the prefix with its last character raised.
    std::string end = prefix;
    // For "RE-2027-" the end is "RE-2027.", as '.' follows '-' in ASCII: "RE-2027-001" lies inside
    // the range, "RE-2028-001" outside. The test keeps back() away from an empty string; an empty
    // prefix leaves both ends equal, and the range then holds nothing.
    if (!end.empty())
      ++end.back();
    SQLite::Statement q(
        db, "SELECT number FROM journal WHERE number COLLATE NOCASE >= ? AND "
            "number COLLATE NOCASE < ? AND action IN ('save', 'cancel', 'import', 'reminder')");
    q.bind(1, prefix);
    q.bind(2, end);
    std::vector<std::string> numbers;
    while (q.executeStep())
      numbers.push_back(column_text(q, 0));
    return numbers;
  }

  // Adds all entries or none, without the checks for taken numbers and earlier cancellations that
  // record_filing makes.
  void append_journal(const std::vector<JournalEntry> &entries, bool imported) override {
    auto db = open_db(DB_FILE_KUNDEN);
    SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
    for (const JournalEntry &e : entries)
      insert_journal(db, e);
    // Marked in the same transaction as the rows, so an import that fails halfway leaves no mark
    // behind. The value is the current time in UTC.
    if (imported)
      db.exec("INSERT OR REPLACE INTO journal_state (key, value) VALUES ('imported', "
              "strftime('%Y-%m-%dT%H:%M:%SZ', 'now'))");
    tx.commit();
  }

  // Only the presence of the row counts, not the time stored in it.
  bool journal_imported() override {
    auto db = open_db(DB_FILE_KUNDEN);
    return db.execAndGet("SELECT COUNT(*) FROM journal_state WHERE key = 'imported'").getInt64() >
           0;
  }

  std::vector<PendingFile> pending_files() override {
    auto db = open_db(DB_FILE_KUNDEN);
    SQLite::Statement q(db, "SELECT temporary, target FROM pending_files");
    std::vector<PendingFile> files;
    while (q.executeStep())
      files.push_back({column_text(q, 0), column_text(q, 1)});
    return files;
  }

  // Forgets all pending files at once, so the caller must have dealt with every one that
  // pending_files returned.
  void clear_pending_files() override {
    auto db = open_db(DB_FILE_KUNDEN);
    db.exec("DELETE FROM pending_files");
  }

  std::unordered_map<std::string, HashedFile> hashed_files() override {
    auto db = open_db(DB_FILE_KUNDEN);
    SQLite::Statement q(db, "SELECT path, size, mtime, ctime, sha256 FROM file_hashes");
    std::unordered_map<std::string, HashedFile> files;
    // The braces fill HashedFile by position, so the SELECT has to follow the order of its
    // members.
    while (q.executeStep())
      files[column_text(q, 0)] = {q.getColumn(1).getInt64(), q.getColumn(2).getInt64(),
                                  q.getColumn(3).getInt64(), column_text(q, 4)};
    return files;
  }

  // Adds to what is remembered; files not in the list keep their rows. A single transaction spares
  // a commit, and its wait for the disk, per file.
  void remember_hashes(const std::vector<std::pair<std::string, HashedFile>> &files) override {
    auto db = open_db(DB_FILE_KUNDEN);
    SQLite::Transaction tx(db);
    SQLite::Statement s(db, "INSERT OR REPLACE INTO file_hashes (path, size, mtime, ctime, sha256) "
                            "VALUES (?, ?, ?, ?, ?)");
    for (const auto &[path, file] : files) {
      s.bind(1, path);
      s.bind(2, static_cast<int64_t>(file.size));
      s.bind(3, static_cast<int64_t>(file.mtime));
      s.bind(4, static_cast<int64_t>(file.ctime));
      s.bind(5, file.sha256);
      s.exec();
      // SQLite refuses new bindings on a statement that has run until it is reset.
      s.reset();
    }
    tx.commit();
  }

  std::unordered_map<std::string, FiledFigures> figures() override {
    auto db = open_db(DB_FILE_KUNDEN);
    SQLite::Statement q(db, "SELECT path, doc_type, number, doc_date, due_date, payment_days, "
                            "payment_terms, service_from, service_to, tax_category, tax_rate, "
                            "subtotal, discount, net, tax, total FROM document_figures");
    std::unordered_map<std::string, FiledFigures> figures;
    while (q.executeStep()) {
      FiledFigures f;
      f.path = column_text(q, 0);
      f.doc_type = column_text(q, 1);
      f.number = column_text(q, 2);
      f.date = column_text(q, 3);
      f.due_date = column_text(q, 4);
      f.payment_days = q.getColumn(5).getInt();
      f.payment_terms = column_text(q, 6);
      f.service_from = column_text(q, 7);
      f.service_to = column_text(q, 8);
      f.tax_category = column_text(q, 9);
      f.tax_rate = q.getColumn(10).getInt();
      f.subtotal = column_cents(q, 11);
      f.discount = column_cents(q, 12);
      f.net = column_cents(q, 13);
      f.tax = column_cents(q, 14);
      f.total = column_cents(q, 15);
      // The key is a copy because f is moved in the same call; a reference to f.path could be read
      // after the move had emptied it.
      std::string key = f.path;
      figures.emplace(std::move(key), std::move(f));
    }
    return figures;
  }

  // One entry per file path, built from the documents table. Columns of an unexpected type are
  // passed over instead of failing the whole reading.
  std::map<std::string, LoggedDocument> logged_documents() override {
    auto db = open_db(DB_FILE_KUNDEN);
    std::map<std::string, LoggedDocument> rows;
    SQLite::Statement q(db, "SELECT doc_type, doc_number, customer_id, project_name, "
                            "total_amount, file_path FROM documents ORDER BY id");
    while (q.executeStep()) {
      LoggedDocument row;
      row.doc_type = q.getColumn(0).isText() ? q.getColumn(0).getString() : std::string();
      row.number = q.getColumn(1).isNull() ? std::string() : q.getColumn(1).getString();
      // Anything but an integer leaves customer_id as LoggedDocument starts it.
      if (q.getColumn(2).isInteger())
        row.customer_id = q.getColumn(2).getInt64();
      row.project = q.getColumn(3).isText() ? q.getColumn(3).getString() : std::string();
      // Integers are accepted beside reals, since a whole amount may be stored as either. For NULL
      // or text the total stays as LoggedDocument starts it.
      if (q.getColumn(4).isInteger() || q.getColumn(4).isFloat())
        row.total = q.getColumn(4).getDouble();
      // A later row for the same file (saved again under the same name) is the one that counts.
      rows[column_text(q, 5)] = std::move(row);
    }
    return rows;
  }

  // Reads back what update_document_index wrote: the files and the folder listings, each keyed by
  // path. A folder's entries are handed on as the stored text, without being parsed.
  DocumentIndex document_index() override {
    auto db = open_db(DB_FILE_KUNDEN);
    DocumentIndex index;
    SQLite::Statement q(db, "SELECT path, size, mtime, inode, readable, error, doc_type, number, "
                            "doc_date, customer_number, customer_folder, project, net, tax, "
                            "total FROM filed_index");
    while (q.executeStep()) {
      IndexedFile row;
      row.path = column_text(q, 0);
      row.size = q.getColumn(1).getInt64();
      row.mtime = q.getColumn(2).getInt64();
      row.inode = q.getColumn(3).getInt64();
      row.readable = q.getColumn(4).getInt() != 0;
      row.error = column_text(q, 5);
      row.doc_type = column_text(q, 6);
      row.number = column_text(q, 7);
      row.date = column_text(q, 8);
      row.customer_number = column_text(q, 9);
      row.customer_folder = column_text(q, 10);
      row.project = column_text(q, 11);
      row.net = column_cents(q, 12);
      row.tax = column_cents(q, 13);
      row.total = column_cents(q, 14);
      std::string key = row.path;
      index.files.emplace(std::move(key), std::move(row));
    }
    SQLite::Statement f(db, "SELECT path, mtime, inode, entries FROM document_folders");
    while (f.executeStep())
      index.folders.emplace(f.getColumn(0).getString(),
                            FolderListing{f.getColumn(1).getInt64(), f.getColumn(2).getInt64(),
                                          f.getColumn(3).getString()});
    return index;
  }

  // File rows and folder listings change in one transaction, so a remembered listing cannot get
  // ahead of the rows of its files. Paths named in none of the four lists keep their rows.
  void update_document_index(const IndexChanges &changes) override {
    // Nothing to change means no connection and no write lock.
    if (changes.files.empty() && changes.gone_files.empty() && changes.folders.empty() &&
        changes.gone_folders.empty())
      return;
    auto db = open_db(DB_FILE_KUNDEN);
    SQLite::Transaction tx(db);
    if (!changes.files.empty()) {
      // No columns are named, so the fifteen values must follow the order in which the table
      // declares its columns, and a column added there needs a value here.
      SQLite::Statement upsert(db, "INSERT OR REPLACE INTO filed_index VALUES "
                                   "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
      // The rows are borrowed pointers: the caller keeps the objects alive until this call
      // returns.
      for (const IndexedFile *row : changes.files) {
        // Has no effect on the first round; later it frees the statement from the run before, so
        // that it can be bound again.
        upsert.reset();
        upsert.bind(1, row->path);
        upsert.bind(2, static_cast<int64_t>(row->size));
        upsert.bind(3, static_cast<int64_t>(row->mtime));
        upsert.bind(4, static_cast<int64_t>(row->inode));
        upsert.bind(5, row->readable ? 1 : 0);
        upsert.bind(6, row->error);
        upsert.bind(7, row->doc_type);
        upsert.bind(8, row->number);
        upsert.bind(9, row->date);
        upsert.bind(10, row->customer_number);
        upsert.bind(11, row->customer_folder);
        upsert.bind(12, row->project);
        bind_cents(upsert, 13, row->net);
        bind_cents(upsert, 14, row->tax);
        bind_cents(upsert, 15, row->total);
        upsert.exec();
      }
    }
    // Runs after the inserts, so a path that is in both lists ends up removed. The same holds for
    // the folders below.
    if (!changes.gone_files.empty()) {
      SQLite::Statement remove(db, "DELETE FROM filed_index WHERE path = ?");
      for (const std::string &path : changes.gone_files) {
        remove.reset();
        remove.bind(1, path);
        remove.exec();
      }
    }
    if (!changes.folders.empty()) {
      SQLite::Statement remember(db, "INSERT OR REPLACE INTO document_folders VALUES (?, ?, ?, ?)");
      for (const auto &[path, listing] : changes.folders) {
        remember.reset();
        remember.bind(1, path);
        remember.bind(2, static_cast<int64_t>(listing->mtime));
        remember.bind(3, static_cast<int64_t>(listing->inode));
        remember.bind(4, listing->entries);
        remember.exec();
      }
    }
    if (!changes.gone_folders.empty()) {
      SQLite::Statement forget(db, "DELETE FROM document_folders WHERE path = ?");
      for (const std::string &path : changes.gone_folders) {
        forget.reset();
        forget.bind(1, path);
        forget.exec();
      }
    }
    tx.commit();
  }

  // Keys are in lower case, so a lookup must use lower_ascii too: RE-2027-001 is found under
  // re-2027-001.
  std::unordered_map<std::string, std::string> payments() override {
    auto db = open_db(DB_FILE_KUNDEN);
    std::unordered_map<std::string, std::string> paid;
    SQLite::Statement q(db, "SELECT number, paid_on FROM document_payments");
    while (q.executeStep())
      paid[lower_ascii(column_text(q, 0))] = column_text(q, 1);
    return paid;
  }

  // Marks an invoice as paid in full on `day`, or withdraws that mark when `day` is empty. Suppose
  // 50.00 of 119.00 was paid and the mark brings a remainder of 69.00 flagged in_full: marking
  // again for another day replaces the 69.00, withdrawing removes it, and the 50.00 stays in both
  // cases.
  void set_payment(const std::string &number, const std::optional<std::string> &day,
                   const std::optional<Payment> &remainder,
                   const std::vector<JournalEntry> &rows) override {
    auto db = open_db(DB_FILE_KUNDEN);
    SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
    // Has to come before the insert below, which it would otherwise undo. Part payments have
    // in_full 0 and are not touched.
    SQLite::Statement undo(db, "DELETE FROM invoice_payments WHERE number = ? AND in_full = 1");
    undo.bind(1, number);
    undo.exec();
    if (!day) {
      SQLite::Statement s(db, "DELETE FROM document_payments WHERE number = ?");
      s.bind(1, number);
      s.exec();
    } else {
      SQLite::Statement s(db, "INSERT OR REPLACE INTO document_payments (number, paid_on) "
                              "VALUES (?, ?)");
      s.bind(1, number);
      s.bind(2, *day);
      s.exec();
      // Looked at only when a day is set; on a withdrawal a remainder is ignored.
      if (remainder)
        insert_payment(db, *remainder);
    }
    for (const JournalEntry &e : rows)
      insert_journal(db, e);
    tx.commit();
  }

  std::vector<Payment> invoice_payments() override {
    auto db = open_db(DB_FILE_KUNDEN);
    SQLite::Statement q(db, fmt::format("{} ORDER BY id", PAYMENT_COLUMNS));
    return payment_rows(q);
  }

  // Oldest entry first; an invoice without payments gives an empty list. The number is compared
  // with the column's own collation.
  std::vector<Payment> payments_of(const std::string &number) override {
    auto db = open_db(DB_FILE_KUNDEN);
    SQLite::Statement q(db, fmt::format("{} WHERE number = ? ORDER BY id", PAYMENT_COLUMNS));
    q.bind(1, number);
    return payment_rows(q);
  }

  // rows[i] is the journal entry for payments[i], so both lists must be in the same order. If the
  // second of three payments is already booked, rows[0] and rows[2] are journalled and 2 is
  // returned.
  int record_payments(const std::vector<Payment> &payments,
                      const std::vector<JournalEntry> &rows) override {
    auto db = open_db(DB_FILE_KUNDEN);
    SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
    int recorded = 0;
    for (std::size_t i = 0; i < payments.size(); ++i) {
      // A payment booked before is no error, but its journal entry must be skipped too, or the
      // journal would report it twice.
      if (!insert_payment(db, payments[i]))
        continue;
      ++recorded;
      // Fewer rows than payments are allowed; the payments beyond them are booked without an
      // entry.
      if (i < rows.size())
        insert_journal(db, rows[i]);
    }
    tx.commit();
    return recorded;
  }

  std::vector<std::string> booked_bank_references() override {
    auto db = open_db(DB_FILE_KUNDEN);
    // DISTINCT because one bank entry can pay several invoices and then stands in several rows.
    SQLite::Statement q(db, "SELECT DISTINCT bank_reference FROM invoice_payments WHERE "
                            "bank_reference IS NOT NULL");
    std::vector<std::string> references;
    while (q.executeStep())
      references.push_back(column_text(q, 0));
    return references;
  }

  // Stores the entries in one transaction, so a failure keeps none of this call's entries.
  // statement_entry finds them again by id.
  void remember_statement_entries(const std::vector<StatementEntry> &entries) override {
    auto db = open_db(DB_FILE_KUNDEN);
    SQLite::Transaction tx(db);
    SQLite::Statement s(db, "INSERT OR REPLACE INTO statement_entries (id, booked_on, amount, "
                            "credit, currency, name, text) VALUES (?, ?, ?, ?, ?, ?, ?)");
    for (const StatementEntry &e : entries) {
      s.reset();
      s.bind(1, e.id);
      s.bind(2, e.date);
      s.bind(3, static_cast<int64_t>(e.amount));
      s.bind(4, e.credit ? 1 : 0);
      s.bind(5, e.currency);
      s.bind(6, e.name);
      s.bind(7, e.text);
      s.exec();
    }
    tx.commit();
  }

  std::optional<StatementEntry> statement_entry(const std::string &id) override {
    auto db = open_db(DB_FILE_KUNDEN);
    SQLite::Statement q(db, "SELECT id, booked_on, amount, credit, currency, name, text FROM "
                            "statement_entries WHERE id = ?");
    q.bind(1, id);
    if (!q.executeStep())
      return std::nullopt;
    // Filled by position: the SELECT must keep the order of StatementEntry's members.
    return StatementEntry{column_text(q, 0),         column_text(q, 1),
                          q.getColumn(2).getInt64(), q.getColumn(3).getInt() != 0,
                          column_text(q, 4),         column_text(q, 5),
                          column_text(q, 6)};
  }

  // In keeping with shared() being false: there are no shared files to list and no server that
  // could have a problem.
  std::vector<SharedFile> shared_files(long long) override { return {}; }
  std::optional<std::string> server_problem() override { return std::nullopt; }
  std::string shared_file_bytes(long long) override {
    // No id can come from shared_files here, so a call is a mistake in the program and not a
    // missing file.
    throw std::logic_error("Ein Datenordner ohne Datenbankserver teilt keine Dateien.");
  }
};

} // namespace

// Opens and creates nothing yet; the caller still has to run set_up.
std::unique_ptr<Store> make_sqlite_store() { return std::make_unique<SqliteStore>(); }

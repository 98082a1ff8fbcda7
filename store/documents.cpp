/*
 * Files one record in `documents`; an exception before commit() leaves no row behind.
 */
#include "store/documents.h"

#include <SQLiteCpp/Statement.h>
#include <array>

#include "store/db.h"
#include "store/rows.h"

namespace {

// The order counts: it names the columns and numbers the placeholders the values are bound to.
constexpr std::array<const char *, 6> COLUMNS = {"doc_type",     "doc_number",   "customer_id",
                                                 "project_name", "total_amount", "file_path"};

} // namespace

void add_document_row(const json &row) {
  auto db = open_db(DB_FILE_KUNDEN);
  SQLite::Transaction tx(db);
  SQLite::Statement insert(db, insert_statement("documents", COLUMNS));
  bind_members(insert, row, COLUMNS);
  insert.exec();
  tx.commit();
}

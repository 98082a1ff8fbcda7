/*
 * Writes the store's records as PostgreSQL rows and reads files into memory. JSON records go
 * through member_params and bind_member, typed ones are bound field by field. Parameters are
 * matched by position, so the order of binding must agree with the $n places and the column list
 * of each statement. The writing functions work in the caller's transaction and do not commit: the
 * caller decides which rows stand or fall together.
 */
#include "store/postgres/tables.h"

#include <array>
#include <fmt/core.h>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "core/record.h"
#include "store/record_rules.h"

// Binds scalars as text: true becomes "1", 11.9 becomes "11.9". Null becomes SQL NULL, while
// arrays, objects and binary values are refused.
void bind_member(Params &params, const json &value) {
  switch (value.type()) {
  case json::value_t::null:
  case json::value_t::discarded:
    params.null();
    break;
  case json::value_t::string:
    params.text(value.get_ref<const std::string &>());
    break;
  case json::value_t::boolean:
    params.text(value.get<bool>() ? "1" : "0");
    break;
  case json::value_t::number_integer:
  case json::value_t::number_unsigned:
  case json::value_t::number_float:
    params.text(value.dump());
    break;
  default:
    throw std::invalid_argument(
        fmt::format("Wert vom Typ {} kann nicht gespeichert werden", value.type_name()));
  }
}

// The order of the columns, not that of the record, decides which value becomes $1, $2 and so on.
Params member_params(const json &record, std::span<const char *const> columns) {
  Params params;
  for (const char *column : columns)
    bind_member(params, member(record, column));
  return params;
}

long long insert_journal(pqxx::work &tx, const JournalEntry &e) {
  Params params;
  params.text(e.at).text(e.action);
  // An empty text is stored as NULL from here on, unlike the time and the action above.
  for (const std::string *text : {&e.doc_type, &e.number, &e.customer_number, &e.json_path,
                                  &e.pdf_path, &e.json_sha256, &e.pdf_sha256})
    params.text_or_null(*text);
  params.cents(e.net).cents(e.tax).cents(e.total);
  for (const std::string *text :
       {&e.due_date, &e.replaced_json_sha256, &e.replaced_pdf_sha256, &e.archived_json,
        &e.archived_pdf, &e.cancels_number, &e.cancels_date, &e.cancels_path, &e.note, &e.paid_on})
    params.text_or_null(*text);
  std::string places;
  // 2 + 7 + 3 + 10 = 22 values are bound above. A new journal field needs its binding, this number
  // and JOURNAL_COLUMNS changed together, in the same order.
  for (int i = 1; i <= 22; ++i)
    places += fmt::format("{}${}", i == 1 ? "" : ", ", i);
  return params
      .exec(tx, fmt::format("INSERT INTO journal ({}) VALUES ({}) RETURNING id", JOURNAL_COLUMNS,
                            places))[0][0]
      .as<long long>();
}

void insert_documents_row(pqxx::work &tx, const json &row) {
  member_params(row, DOCUMENTS_ROW_COLUMNS)
      .exec(tx, "INSERT INTO documents (doc_type, doc_number, customer_id, project_name, "
                "total_amount, file_path) VALUES ($1, $2, $3, $4, $5, $6)");
}

// The path is the key: filing figures again for a path replaces all 15 other columns, so no old
// value remains.
void upsert_figures(pqxx::work &tx, const FiledFigures &f) {
  Params()
      .text(f.path)
      .text(f.doc_type)
      .text(f.number)
      .text_or_null(f.date)
      .text_or_null(f.due_date)
      .number(f.payment_days)
      .text(f.payment_terms)
      .text_or_null(f.service_from)
      .text_or_null(f.service_to)
      .text(f.tax_category)
      .number(f.tax_rate)
      .cents(f.subtotal)
      .cents(f.discount)
      .cents(f.net)
      .cents(f.tax)
      .cents(f.total)
      .exec(tx, "INSERT INTO document_figures (path, doc_type, number, doc_date, due_date, "
                "payment_days, payment_terms, service_from, service_to, tax_category, tax_rate, "
                "subtotal, discount, net, tax, total) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, "
                "$10, $11, $12, $13, $14, $15, $16) ON CONFLICT (path) DO UPDATE SET "
                "doc_type = excluded.doc_type, number = excluded.number, "
                "doc_date = excluded.doc_date, due_date = excluded.due_date, "
                "payment_days = excluded.payment_days, payment_terms = excluded.payment_terms, "
                "service_from = excluded.service_from, service_to = excluded.service_to, "
                "tax_category = excluded.tax_category, tax_rate = excluded.tax_rate, "
                "subtotal = excluded.subtotal, discount = excluded.discount, net = excluded.net, "
                "tax = excluded.tax, total = excluded.total");
}

std::string supplier_select() {
  std::string columns = "id, supplier_number";
  for (const char *column : SUPPLIER_COLUMNS)
    columns += fmt::format(", {}", column);
  return fmt::format("SELECT {}, created_at FROM suppliers ORDER BY id", columns);
}

// Binary mode keeps line ends as they are, so size and checksum fit the file. An empty file gives
// an empty string.
std::string file_bytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw std::runtime_error(fmt::format("Die Datei {} kann nicht gelesen werden.", path));
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad())
    throw std::runtime_error(fmt::format("Die Datei {} kann nicht gelesen werden.", path));
  // Moving the stream lets str() hand over its buffer instead of copying it.
  return std::move(bytes).str();
}

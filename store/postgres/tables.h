#pragma once
// Rows of the shared database that both the store and the copy of a data folder write.
#include <span>
#include <string>

#include "core/json.h"
#include "store/postgres/database.h"
#include "store/record_rules.h"
#include "store/store.h"

/// Adds a member as it arrived: null as NULL, text as it is, numbers as their JSON text,
/// booleans as 1/0. Throws std::invalid_argument for arrays and objects, which no column stores.
void bind_member(Params &params, const json &value);

/// The members of `record` named by `columns`, absent ones as NULL.
Params member_params(const json &record, std::span<const char *const> columns);

/// Appends `e` to the journal; returns its id.
long long insert_journal(pqxx::work &tx, const JournalEntry &e);

/// A new row of the documents log.
void insert_documents_row(pqxx::work &tx, const json &row);

/// What a filed document printed, replacing what was recorded for its path.
void upsert_figures(pqxx::work &tx, const FiledFigures &f);

/// The bytes of the file at `path`, to be stored; std::runtime_error in German when it cannot be
/// read whole.
std::string file_bytes(const std::string &path);

/// Every company record with all columns, in the order they were made.
std::string supplier_select();

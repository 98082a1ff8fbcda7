#pragma once
// The log of saved documents: one row in kunden.db for each document filed.
#include "core/json.h"

/// Adds a row to `documents` from the members of `row` named like its columns (doc_type,
/// doc_number, customer_id, project_name, total_amount, file_path); an absent member is stored
/// as NULL. Throws on failure.
void add_document_row(const json &row);

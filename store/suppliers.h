#pragma once
// Company records in firma.db; the first one heads every document.
#include "core/json.h"

/// All company records with all columns, in the order of a plain read.
json get_suppliers();
/// The first company record, which heads every document; {} when there is none.
json first_supplier();
/// Inserts a company record (no truthy "id") or changes one, and returns its id: the one given,
/// or the new row's.
json save_supplier(const json &data);

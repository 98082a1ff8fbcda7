#pragma once
// Company records in firma.db; the first one heads every document.
#include "core/json.h"

/// All company records with all columns, in the order of a plain read.
json get_suppliers();
/// Inserts or changes a company record: {"success": true, "new_id": id}.
json save_supplier_py(const json &data);

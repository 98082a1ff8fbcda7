#pragma once
// Customers in kunden.db. Each function throws on failure; the operation table turns that into
// the answer the page receives.
#include "app/json.h"

/// All customers with all columns, newest first.
json get_customers();
/// Inserts or changes a customer and makes its month folder: {"success", "new_id", "folder_path"}.
json save_customer_py(const json &data);
/// Deletes the customer row with id `cid`; folders and documents stay. {"success": true}.
json delete_customer_py(const json &cid);

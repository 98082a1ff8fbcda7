#pragma once
// Customers in kunden.db. Each function throws on failure; the operation table turns that into
// the answer the page receives.
#include <functional>
#include <string>

#include "core/json.h"

/// All customers with all columns, newest first, and the members "vat_id" and "leitweg_id" where
/// a customer has them: the JSON text of an array of objects, written
/// as the bridges write every answer. The list is the one long answer; it is never built as
/// a tree, and it is written into the room the last long answer left (core/allocator.h): hand
/// the text to keep_text_room once it has been sent.
std::string get_customers_text();
/// The customer whose number is `customer_number` (the oldest, should several share it), with
/// "vat_id" and "leitweg_id" where set, as the list gives it; null when there is none.
json customer_by_number(const std::string &customer_number);
/// Inserts a customer (no truthy "id") or changes one, and returns its id: the one given, or the
/// new row's. "vat_id" and "leitweg_id", where the record has them, are checked (form and check
/// digit, std::invalid_argument in German) and stored in their normal form, empty text or null
/// removing them; absent, they stay as stored. `before_commit` runs with the record as saved (a
/// new one with its customer number) before the change is committed; if it throws, nothing is
/// saved.
json save_customer(const json &data, const std::function<void(const json &saved)> &before_commit);
/// Deletes the customer row with id `cid`; folders and documents stay.
void delete_customer(const json &cid);

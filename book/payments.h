#pragma once
// When an invoice was paid, kept beside the files: a payment never changes a filed document.
#include "core/json.h"

/// Marks the invoice `number` paid on `date` ("YYYY-MM-DD"), or open again when `date` is null;
/// returns the payment date now stored, or null. Throws std::invalid_argument with a German
/// message for an empty number or a date that is no calendar day.
json set_document_paid(const json &number, const json &date);

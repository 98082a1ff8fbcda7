#pragma once
// The document body: address block, title and reference rows, items, totals and notes.
#include <string>

#include "core/json.h"
#include "pdf/pdf.h"

/// Whether an item gets a row: a non-empty name, or a price other than the number 0 (absent
/// and false count as 0, any text does not).
bool printed_item(const json &item);

/// Renders one document onto `pdf`, framed and begun (cursor at (10, 45) on page 1). A
/// non-empty `girocode` (an invoice's transfer payload) prints as a QR code under the payment
/// line.
/// Throws std::invalid_argument when an amount the type prints is not a number, or "items"
/// is not an array.
void render_body(PDF &pdf, const json &company, const std::string &doc_type, const json &customer,
                 const json &project, const json &content, const std::string &girocode = {});

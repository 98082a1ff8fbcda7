#pragma once
// The document body: address block, title and reference rows, items, totals and notes.
#include <string>

#include "core/json.h"
#include "pdf/formats.h"
#include "pdf/pdf.h"

/// What the user's settings change on a document; the defaults print the documents as always.
struct DocumentSettings {
  int payment_days = 0;     ///< above 0: invoices name the days to pay and the due date
  int quote_valid_days = 0; ///< above 0: quotes say until which day they hold
  AmountFormat amounts = AmountFormat::point;
};

/// Whether an item gets a row: a non-empty name, or a price other than the number 0 (absent
/// and false count as 0, any text does not).
bool printed_item(const json &item);

/// Renders one document onto `pdf`, framed and begun (cursor at (10, 45) on page 1). A
/// non-empty `girocode` (an invoice's transfer payload) prints as a QR code under the payment
/// line. Throws std::invalid_argument when an amount the type prints is not a number, "items"
/// is not an array, or the project's "service_date" is neither a day nor a period.
void render_body(PDF &pdf, const json &company, const std::string &doc_type, const json &customer,
                 const json &project, const json &content, const DocumentSettings &settings = {},
                 const std::string &girocode = {});

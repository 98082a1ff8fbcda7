#pragma once
// The document body: address block, title and reference rows, items, totals and notes.
#include <string>

#include "core/document.h"
#include "core/json.h"
#include "core/money.h"
#include "pdf/formats.h"
#include "pdf/pdf.h"

/// What the user's settings change on a document; the defaults print the documents as always.
struct DocumentSettings {
  int payment_days = 0;     ///< above 0: invoices name the days to pay and the due date
  int quote_valid_days = 0; ///< above 0: quotes say until which day they hold
  AmountFormat amounts = AmountFormat::point;
};

/// What a reference row does with a value wider than its cell.
enum class Overlong { print, shorten };

/// One reference row beside the title ("Datum:", "Nummer:"), right-aligned at x 130 to 190.
void info_row(PDF &pdf, const std::string &label, const std::string &value,
              Overlong overlong = Overlong::print);

/// The sender line and the recipient's address in the address window (DIN 5008), from y 45.
void draw_address_block(PDF &pdf, const json &company, const json &customer);

/// Renders `doc` onto `pdf`, framed and begun (cursor at (10, 45) on page 1); the texts of the
/// address and the reference rows come from the records as received. A non-empty `girocode`
/// (an invoice's transfer payload) prints as a QR code under the payment line. Throws
/// std::invalid_argument with the first of the document's problems when a priced document's
/// amounts are not all numbers.
void render_body(PDF &pdf, const json &company, const Document &doc, const json &customer,
                 const json &project, const DocumentSettings &settings = {},
                 const std::string &girocode = {});

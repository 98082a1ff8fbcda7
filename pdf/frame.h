#pragma once
// The company's page frame: letterhead on every page, footer with the page count.
#include "core/json.h"
#include "pdf/pdf.h"

/// The break line that the body's cells and wrapped lines must not pass.
constexpr double DOCUMENT_BOTTOM_MARGIN = 35;
/// Where the body of every page begins, under the letterhead.
constexpr double DOCUMENT_BODY_TOP = 45;

/// Letterhead at the top of the page; leaves the cursor at (10, 45).
void draw_letterhead(PDF &pdf, const json &company);

/// The three company columns, the rule above them and "Seite N/{nb}".
void draw_footer(PDF &pdf, const json &company);

/// A document framed with `company` (an empty object when none is stored), page total alias
/// on, automatic break at y = 262, first page begun with the cursor at (10, 45).
/// Throws std::runtime_error when the PDF writer fails.
/// With `embed_fonts` every text is in Liberation Sans, which make_hybrid_pdf embeds (PDF/A).
PDF start_document(const json &company, bool embed_fonts = false);

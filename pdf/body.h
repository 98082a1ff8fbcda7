#pragma once
// The document body: address block, title and reference rows, items, totals and notes.
#include <string>

#include "core/json.h"
#include "pdf/pdf.h"

/// Renders one document onto `pdf`, framed and begun (cursor at (10, 45) on page 1).
/// Throws std::invalid_argument when an amount the type prints is not a number, or "items"
/// is not an array.
void render_body(PDF &pdf, const json &company, const std::string &doc_type, const json &customer,
                 const json &project, const json &content);

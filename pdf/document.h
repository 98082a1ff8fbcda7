#pragma once
// Document PDFs: the company's page frame around a quote, invoice or delivery note.
#include <string>

#include "core/json.h"
#include "pdf/body.h"

/// The complete PDF file of one document, framed with `company` (an empty object when no
/// company record is stored), printed as `settings` say. Throws std::invalid_argument when an
/// amount is not a number, "items" is not an array, a record is not an object or the service
/// date is not a day or period; std::runtime_error when the PDF writer fails.
std::string render_document_pdf(const json &company, const std::string &doc_type,
                                const json &customer, const json &project, const json &content,
                                const DocumentSettings &settings = {});

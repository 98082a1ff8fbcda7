#pragma once
// Document PDFs: the company's page frame around a quote, invoice or delivery note.
#include <string>

#include "core/json.h"

/// The complete PDF file of one document, framed with `company` (an empty object when no
/// company record is stored). Throws std::invalid_argument when an amount is not a number,
/// "items" is not an array or a record is not an object; std::runtime_error when the PDF
/// writer or the PDF/A step fails.
struct PdfOptions {
  /// Non-empty: the file becomes a hybrid e-invoice (PDF/A-3b, embedded Liberation Sans, this
  /// XML attached as factur-x.xml).
  std::string e_invoice_xml;
  /// Non-empty: this transfer payload prints as a GiroCode under the payment line.
  std::string girocode;
};

std::string render_document_pdf(const json &company, const std::string &doc_type,
                                const json &customer, const json &project, const json &content,
                                const PdfOptions &options = {});

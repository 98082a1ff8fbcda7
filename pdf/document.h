#pragma once
// Document PDFs: the company's page frame around a quote, invoice or delivery note.
#include <string>

#include "core/document.h"
#include "core/json.h"
#include "pdf/body.h"

/// The complete PDF file of one document, framed with `company` (an empty object when no
/// company record is stored), printed as `options.settings` say. Throws std::invalid_argument
/// when an amount is not a number, "items" is not an array, a record is not an object or the
/// service date is not a day or period; std::runtime_error when the PDF writer or the PDF/A step
/// fails.
struct PdfOptions {
  /// What the user's settings change on the document.
  DocumentSettings settings;
  /// Non-empty: the file becomes a hybrid e-invoice (PDF/A-3b, embedded Liberation Sans, this
  /// XML attached as factur-x.xml).
  std::string e_invoice_xml;
  /// Non-empty: this transfer payload prints as a GiroCode under the payment line.
  std::string girocode;
};

std::string render_document_pdf(const json &company, const std::string &doc_type,
                                const json &customer, const json &project, const json &content,
                                const PdfOptions &options = {});

/// The same for a document already read (read_document); `options.settings.payment_days` is
/// what `doc` was read with.
std::string render_document_pdf(const json &company, const Document &doc, const json &customer,
                                const json &project, const PdfOptions &options = {});

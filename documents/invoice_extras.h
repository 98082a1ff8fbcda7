#pragma once
// What an invoice carries besides its printed page, by the preferences eInvoice and giroCode:
// the e-invoice XML inside a PDF/A-3 file, and the GiroCode under the payment line.
#include <string>
#include <vector>

#include "core/document.h"
#include "core/json.h"
#include "core/preferences.h"
#include "documents/einvoice.h"

struct InvoiceExtras {
  bool e_invoice = false; // write the PDF as a hybrid e-invoice
  bool xml_file = false;  // write the XRechnung XML beside the PDF as well
  std::string girocode;   // payload, empty for none
  PaymentTerms terms;     // as printed; for the XML
};

/// Whether this document is to be an e-invoice: an invoice ("rechnung") or a cancellation
/// (CANCELLATION_DOC_TYPE, a credit note), eInvoice on in `preferences` or a customer with a
/// Leitweg-ID (an XRechnung), and not declined for this one document (project member
/// e_invoice false).
bool wants_e_invoice(const std::string &doc_type, const Preferences &preferences,
                     const json &project, const json &customer = json::object());

/// The extras of one document as read: the hybrid PDF with eInvoice on, the XRechnung XML
/// beside it for a customer with a Leitweg-ID; a cancellation never gets a GiroCode. Throws
/// std::invalid_argument, naming every problem in German, when it is to be an e-invoice and
/// cannot be a valid one.
InvoiceExtras plan_invoice_extras(const Document &doc, const Preferences &preferences,
                                  const json &company, const json &customer, const json &project);

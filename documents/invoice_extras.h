#pragma once
// What an invoice carries besides its printed page, by the preferences eInvoice and giroCode:
// the e-invoice XML inside a PDF/A-3 file, and the GiroCode under the payment line.
#include <string>
#include <vector>

#include "core/json.h"
#include "documents/einvoice.h"

struct InvoiceExtras {
  bool e_invoice = false; // write the PDF as a hybrid e-invoice
  std::string girocode;   // payload, empty for none
  PaymentTerms terms;     // as printed; for the XML
};

/// True for the preference texts the pages store for a switched-on flag ("true", "1", ...).
bool preference_flag(const json &value);

/// Whether this document is to be an e-invoice: an invoice ("rechnung"), eInvoice on in
/// `preferences`, and not declined for this one document (project member e_invoice false).
bool wants_e_invoice(const std::string &doc_type, const json &preferences, const json &project);

/// The extras of one document, whose invoice gives `payment_days` days to pay (0: at once).
/// Throws std::invalid_argument, naming every problem in German, when it is to be an
/// e-invoice and cannot be a valid one.
InvoiceExtras plan_invoice_extras(const std::string &doc_type, const json &preferences,
                                  const json &company, const json &customer, const json &project,
                                  const json &content, int payment_days = 0);

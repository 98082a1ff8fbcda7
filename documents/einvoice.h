#pragma once
// The invoice as structured data (UN/CEFACT Cross Industry Invoice, profile EN 16931) that a
// hybrid PDF carries beside the printed page, and what such an invoice must not lack.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/document.h"
#include "core/json.h"

/// Payment terms as the invoice prints them, and the due date as "YYYY-MM-DD".
struct PaymentTerms {
  std::string text;
  std::string due_date;
};

/// Whether invoices to `customer` are XRechnung: it has a Leitweg-ID ("leitweg_id").
bool xrechnung_customer(const json &customer);

/// The IBAN without spaces, upper-cased, when its length, form and check digits hold.
std::optional<std::string> checked_iban(std::string_view text);

/// What keeps this invoice from being a valid e-invoice, one German sentence each (empty when
/// nothing does): missing IBAN, tax number or VAT id, addresses, a date, quantities that are
/// not numbers, and figures that do not add up to the cent; for a cancellation
/// (CANCELLATION_DOC_TYPE, figures negative) also the cancelled invoice's number; for the tax
/// categories K, AE and G the VAT ids their rules ask for; for an XRechnung (xrechnung_customer)
/// a valid Leitweg-ID, the company's contact person, phone and e-mail and the customer's e-mail.
/// Never throws.
std::vector<std::string> e_invoice_problems(const json &company, const json &customer,
                                            const json &project, const Document &doc);
/// The same for a document's content as the page sends it, read as `doc_type`.
std::vector<std::string> e_invoice_problems(const json &company, const json &customer,
                                            const json &project, const json &content,
                                            const std::string &doc_type = "rechnung");

/// The payment terms `doc` prints, due on its date when payable at once (a cancellation: no
/// text, due on its date).
PaymentTerms payment_terms(const Document &doc);

/// The CII XML of the invoice, UTF-8, from the same values the PDF prints; for an XRechnung
/// customer an XRechnung 3.0 (XRECHNUNG_GUIDELINE, the Leitweg-ID as buyer reference). A
/// cancellation becomes a credit note (TypeCode 381) with the cancelled invoice's positive figures
/// and that invoice as its preceding invoice (number, and date when known). Throws
/// std::invalid_argument naming every problem when e_invoice_problems finds any.
std::string make_cii_xml(const json &company, const json &customer, const json &project,
                         const Document &doc);
/// The same for a document's content as the page sends it, read as `doc_type`, with `terms` as
/// printed.
std::string make_cii_xml(const json &company, const json &customer, const json &project,
                         const json &content, const PaymentTerms &terms,
                         const std::string &doc_type = "rechnung");

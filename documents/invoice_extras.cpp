#include "documents/invoice_extras.h"

#include <stdexcept>

#include "core/record.h"
#include "documents/girocode.h"
#include "pdf/formats.h"

bool wants_e_invoice(const std::string &doc_type, const Preferences &preferences,
                     const json &project, const json &customer) {
  const json &declined = member(project, "e_invoice");
  return (doc_type == "rechnung" || doc_type == CANCELLATION_DOC_TYPE) &&
         (preferences.e_invoice || xrechnung_customer(customer)) &&
         !(declined.is_boolean() && !declined.get<bool>());
}

InvoiceExtras plan_invoice_extras(const Document &doc, const Preferences &preferences,
                                  const json &company, const json &customer, const json &project) {
  InvoiceExtras extras;
  if (doc.type != "rechnung" && doc.type != CANCELLATION_DOC_TYPE)
    return extras;
  extras.terms = payment_terms(doc);
  const bool wanted = wants_e_invoice(doc.type, preferences, project, customer);
  // Portals take the XML itself; the PDF carries it only where e-invoices are switched on.
  extras.e_invoice = wanted && preferences.e_invoice;
  extras.xml_file = wanted && xrechnung_customer(customer);
  if (wanted) {
    const auto problems = e_invoice_problems(company, customer, project, doc);
    if (!problems.empty()) {
      std::string message = "Keine gültige E-Rechnung möglich:";
      for (const std::string &problem : problems)
        message += " " + problem;
      throw std::invalid_argument(message);
    }
  }
  // The code pays what the payment line asks for; a cancellation asks for nothing. An amount
  // that is not a number is reported by the page itself.
  if (preferences.giro_code && !doc.info.payment_line.empty() && doc.figures)
    if (auto payload = girocode_payload(company, plain_text(member(project, "number")),
                                        static_cast<double>(doc.figures->total.cents) / 100))
      extras.girocode = *payload;
  return extras;
}

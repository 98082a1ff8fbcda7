#include "documents/invoice_extras.h"

#include <stdexcept>

#include "core/dates.h"
#include "core/record.h"
#include "documents/girocode.h"
#include "pdf/formats.h"

namespace {

constexpr const char *PAY_NOW = "Zahlbar sofort ohne Abzug.";

// The invoice date as "YYYY-MM-DD" when it names a real day, else "".
std::string iso_date(const json &date) {
  const std::string printed = format_date(date);
  if (printed.size() != 10 || printed[2] != '.' || printed[5] != '.')
    return {};
  return printed.substr(6, 4) + "-" + printed.substr(3, 2) + "-" + printed.substr(0, 2);
}

// The same sentence and due date the printed invoice gives.
PaymentTerms payment_terms(const json &project, int payment_days) {
  const std::string invoice_date = iso_date(member(project, "date"));
  const auto date = parse_iso_date(invoice_date);
  if (payment_days <= 0 || !date)
    return {PAY_NOW, invoice_date};
  return {payment_terms_sentence(date, payment_days), ::iso_date(due_date(*date, payment_days))};
}

std::string number_of(const json &project) { return plain_text(member(project, "number")); }

} // namespace

bool preference_flag(const json &value) {
  if (value.is_boolean())
    return value.get<bool>();
  if (value.is_number())
    return value.get<double>() != 0;
  if (!value.is_string())
    return false;
  std::string text;
  for (char c : value.get<std::string>())
    if (c != ' ' && c != '\t')
      text += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return text == "true" || text == "1" || text == "ja" || text == "yes" || text == "wahr";
}

bool wants_e_invoice(const std::string &doc_type, const json &preferences, const json &project) {
  const json &declined = member(project, "e_invoice");
  return doc_type == "rechnung" && preference_flag(member(preferences, "eInvoice")) &&
         !(declined.is_boolean() && !declined.get<bool>());
}

InvoiceExtras plan_invoice_extras(const std::string &doc_type, const json &preferences,
                                  const json &company, const json &customer, const json &project,
                                  const json &content, int payment_days) {
  InvoiceExtras extras;
  if (doc_type != "rechnung")
    return extras;
  extras.terms = payment_terms(project, payment_days);
  extras.e_invoice = wants_e_invoice(doc_type, preferences, project);
  if (extras.e_invoice) {
    const auto problems = e_invoice_problems(company, customer, project, content);
    if (!problems.empty()) {
      std::string message = "Keine gültige E-Rechnung möglich:";
      for (const std::string &problem : problems)
        message += " " + problem;
      throw std::invalid_argument(message);
    }
  }
  if (preference_flag(member(preferences, "giroCode"))) {
    double total = 0;
    try {
      total = read_amount(content, "total", 0);
    } catch (const std::invalid_argument &) {
      return extras; // the page itself reports the amount that is not a number
    }
    if (auto payload = girocode_payload(company, number_of(project), total))
      extras.girocode = *payload;
  }
  return extras;
}

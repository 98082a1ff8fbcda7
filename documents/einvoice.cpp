/*
 * Turns company, customer, project and document records into CII XML in two stages that meet in
 * the Invoice struct. read_invoice copies and checks the values and notes each defect as a German
 * sentence instead of stopping; write_xml then prints the struct in a fixed element order.
 * checked_xml stands between them and throws when defects were noted, so write_xml can rely on the
 * checked fields. e_invoice_problems runs the first stage alone, so it reports by the same checks
 * that make make_cii_xml refuse. The struct holds money as whole cents, and the text form arises
 * only while printing.
 */
#include "documents/einvoice.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fmt/format.h>
#include <stdexcept>

#include "core/countries.h"
#include "core/dates.h"
#include "core/document.h"
#include "core/money.h"
#include "core/record.h"
#include "core/tax_categories.h"
#include "core/tax_ids.h"
#include "core/units.h"
#include "core/utf8.h"
#include "pdf/formats.h"
#include "pdf/pdfa.h"

namespace {

// The sign is written separately because integer division cuts toward zero: -50 cents has whole 0
// and rest -50, and without the extra "-" it would print as "0.50" instead of "-0.50".
std::string amount_text(std::int64_t cents) {
  const std::int64_t whole = cents / 100, rest = cents % 100;
  return fmt::format("{}{}.{:02}", cents < 0 ? "-" : "", whole < 0 ? -whole : whole,
                     rest < 0 ? -rest : rest);
}

// Decimal without exponent, as CII numbers must be; trailing zeros dropped.
std::string decimal_text(double value) {
  // Rounds to six decimals first, so 1.5 starts as "1.500000" and 100 as "100.000000".
  std::string text = fmt::format("{:.6f}", value);
  // Stops at the decimal point at the latest, so the zeros of 100 before the point survive.
  while (text.back() == '0')
    text.pop_back();
  if (text.back() == '.')
    text.pop_back();
  // A tiny negative value such as -0.0000001 rounds to "-0.000000" and would otherwise come out as
  // "-0".
  return text == "-0" ? "0" : text;
}

std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  // Text of nothing but whitespace becomes empty; past this check find_last_not_of is certain to
  // find a character.
  if (first == std::string_view::npos)
    return {};
  return std::string(text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1));
}

// Trimming here means that a member holding only blanks counts as missing in all the empty()
// checks below.
std::string field(const json &record, std::string_view key) {
  return trimmed(plain_text(member(record, key)));
}

// The YYYYMMDD form that CII labels format 102: 15 December 2026 becomes "20261215".
std::string date_102(const Date &date) {
  return fmt::format("{:04}{:02}{:02}", date.year, date.month, date.day);
}

// Changes only the bytes a to z, whatever the locale, so the bytes of UTF-8 umlauts pass through
// untouched.
std::string upper_ascii(std::string text) {
  for (char &c : text)
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// The company name wins over the person's. The outer trim removes the joining blank when the first
// or last name is missing; with both missing the result is empty, which read_invoice reports.
std::string customer_name(const json &customer) {
  const std::string company = field(customer, "company");
  if (!company.empty())
    return company;
  return trimmed(field(customer, "firstname") + " " + field(customer, "lastname"));
}

struct Line {
  std::string name;
  double qty = 0;
  std::string unit;
  // A unit the code does not name ("C62", one) stays in the line's note.
  std::string note;
  // In cents, with the credit note's sign already applied. The price ends up zero or positive, so
  // a negative total goes with a negative qty.
  std::int64_t price = 0, total = 0;
};

// Everything the XML holds, read once; problems collected rather than thrown so that the page
// can show them all at once.
struct Invoice {
  // While this is not empty, the other members may be unset or only partly filled.
  std::vector<std::string> problems;
  // Dates are in YYYYMMDD form. An empty service_end means a single day, and write_xml chooses
  // between a delivery date and a billing period by it.
  std::string number, issue_date, service_start, service_end;
  std::string seller_name, seller_street, seller_zip, seller_city, seller_country;
  std::string seller_contact, seller_phone, seller_email, vat_id, tax_number, iban, bic;
  std::string buyer_name, buyer_street, buyer_zip, buyer_city, buyer_country, buyer_number;
  // An XRechnung for a public buyer, routed by its Leitweg-ID (BT-10), with the buyer's
  // electronic address (BT-49).
  bool xrechnung = false;
  std::string leitweg_id, buyer_email;
  std::string order_number;
  // A cancellation is written as a credit note of the cancelled invoice: its figures turned
  // back to the invoice's positive ones, and that invoice named as the one it corrects.
  bool credit_note = false;
  // The date stays empty when the cancelled invoice's date is not known; the number is required.
  std::string preceding_number, preceding_date;
  std::vector<Line> lines;
  // One category holds for the whole invoice: the lines, the discount and the tax total all use
  // it.
  TaxCategory category = TaxCategory::standard;
  bool taxed = false;
  std::string buyer_vat_id;
  // A supply within the EU names where the goods went: the buyer's address.
  bool deliver_to = false;
  double discount_percent = 0;
  std::int64_t line_total = 0, allowance = 0, basis = 0, tax = 0, grand_total = 0;
};

// `who` is a German phrase that completes the messages, so "des Kunden" gives "Die Straße des
// Kunden fehlt."
void read_address(Invoice &inv, const json &record, const char *who, std::string &street,
                  std::string &zip, std::string &city, std::string &country) {
  street = trimmed(field(record, "street") + " " + field(record, "house_number"));
  zip = field(record, "zip");
  city = field(record, "city");
  // The street is tested on its own because a lone house number would already make the joined text
  // non-empty: "" and "5" join to "5".
  if (field(record, "street").empty())
    inv.problems.push_back(fmt::format("Die Straße {} fehlt.", who));
  if (zip.empty())
    inv.problems.push_back(fmt::format("Die Postleitzahl {} fehlt.", who));
  if (city.empty())
    inv.problems.push_back(fmt::format("Der Ort {} fehlt.", who));
  // An unknown country leaves the code empty, which the tax category check in read_invoice uses to
  // avoid a second message about it.
  const std::string country_name = field(record, "country");
  if (auto code = country_code(country_name))
    country = *code;
  else
    inv.problems.push_back(fmt::format("Das Land „{}“ {} ist unbekannt; bitte als "
                                       "ISO-Ländercode (z. B. DE, AT) eintragen.",
                                       country_name, who));
}

// Reads seller, buyer, lines and totals in that order and goes on after a defect, so that one pass
// finds as many as possible.
Invoice read_invoice(const json &company, const json &customer, const json &project,
                     const Document &doc) {
  Invoice inv;
  auto &problems = inv.problems;

  inv.number = trimmed(doc.number);
  if (inv.number.empty())
    problems.push_back("Die Rechnungsnummer fehlt.");
  if (doc.date)
    inv.issue_date = date_102(*doc.date);
  else
    problems.push_back("Das Rechnungsdatum fehlt oder ist kein gültiges Datum.");
  // A period sets both dates: 1 to 10 December 2026 gives 20261201 and 20261210. A single day sets
  // only the start.
  if (doc.service) {
    inv.service_start = date_102(doc.service->from);
    if (!doc.service->single_day())
      inv.service_end = date_102(doc.service->to);
  } else {
    // Without a service date the invoice date counts as the day of delivery, so issue_date must be
    // set before this point.
    inv.service_start = inv.issue_date;
  }
  inv.order_number = field(project, "cust_order_nr");
  if (doc.cancels) {
    inv.credit_note = true;
    inv.preceding_number = trimmed(doc.cancels->number);
    if (inv.preceding_number.empty())
      problems.push_back("Die Nummer der stornierten Rechnung fehlt.");
    if (doc.cancels->date)
      inv.preceding_date = date_102(*doc.cancels->date);
  }
  // The checks below speak of the amounts as printed; the XML of a credit note holds them
  // negated.
  const std::int64_t sign = inv.credit_note ? -1 : 1;

  inv.seller_name = field(company, "company");
  if (inv.seller_name.empty())
    problems.push_back("Der Firmenname in den Firmendaten fehlt.");
  read_address(inv, company, "in den Firmendaten", inv.seller_street, inv.seller_zip,
               inv.seller_city, inv.seller_country);
  inv.seller_contact = field(company, "contact_person");
  inv.seller_phone = field(company, "phone");
  // The mobile number steps in before the XRechnung check below, so it also satisfies the
  // telephone number asked for there.
  if (inv.seller_phone.empty())
    inv.seller_phone = field(company, "mobile");
  inv.seller_email = field(company, "email");
  // Brings ids to one spelling: "de 136695976" becomes "DE136695976". The BIC and the buyer's VAT
  // id are treated alike.
  inv.vat_id = upper_ascii(field(company, "vat_id"));
  std::erase(inv.vat_id, ' ');
  inv.tax_number = field(company, "tax_number");
  // Either number is enough here; some tax categories further down insist on the VAT id.
  if (inv.vat_id.empty() && inv.tax_number.empty())
    problems.push_back("Steuernummer oder USt-IdNr. in den Firmendaten fehlt.");
  // Missing and invalid get separate messages, and inv.iban is only ever set to the checked,
  // space-free form.
  const std::string iban = field(company, "iban");
  if (iban.empty())
    problems.push_back("Die IBAN in den Firmendaten fehlt.");
  else if (auto checked = checked_iban(iban))
    inv.iban = *checked;
  else
    problems.push_back("Die IBAN in den Firmendaten ist ungültig.");
  inv.bic = upper_ascii(field(company, "bic"));
  std::erase(inv.bic, ' ');

  inv.buyer_name = customer_name(customer);
  if (inv.buyer_name.empty())
    problems.push_back("Der Name oder die Firma des Kunden fehlt.");
  read_address(inv, customer, "des Kunden", inv.buyer_street, inv.buyer_zip, inv.buyer_city,
               inv.buyer_country);
  inv.buyer_number = field(customer, "customer_number");
  inv.buyer_vat_id = upper_ascii(field(customer, "vat_id"));
  std::erase(inv.buyer_vat_id, ' ');
  inv.leitweg_id = field(customer, "leitweg_id");
  // The Leitweg-ID alone decides; xrechnung_customer applies the same test and must stay in step
  // with this line.
  inv.xrechnung = !inv.leitweg_id.empty();
  if (inv.xrechnung) {
    // What XRechnung asks beyond EN 16931 (BR-DE-2, -5, -6, -7; BT-34 and BT-49).
    if (const std::string problem = leitweg_id_problem(inv.leitweg_id); !problem.empty())
      problems.push_back(problem);
    inv.leitweg_id = normalized_leitweg_id(inv.leitweg_id);
    // Read only for an XRechnung; for other customers it stays empty and write_xml does not use
    // it.
    inv.buyer_email = field(customer, "email");
    // Each pair holds whether the value is missing and the German phrase that ends the message,
    // article included.
    const std::pair<bool, const char *> needed[] = {
        {inv.seller_contact.empty(), "der Ansprechpartner in den Firmendaten"},
        {inv.seller_phone.empty(), "die Telefonnummer in den Firmendaten"},
        {inv.seller_email.empty(), "die E-Mail-Adresse in den Firmendaten"},
        {inv.buyer_email.empty(), "die E-Mail-Adresse des Kunden"},
    };
    for (const auto &[missing, what] : needed)
      if (missing)
        problems.push_back(fmt::format("Für die XRechnung (Kunde mit Leitweg-ID) fehlt {}.", what));
  }

  // Amounts that are not numbers are the document's own problems, said once.
  problems.insert(problems.end(), doc.problems.begin(), doc.problems.end());
  // Sums the totals as printed, before the credit note's sign is applied, because it is compared
  // with the printed subtotal below.
  std::int64_t line_sum = 0;
  for (const DocumentItem &item : doc.items) {
    const std::string label = fmt::format("Position {}", item.position);
    Line line;
    line.name = trimmed(plain_text(item.name));
    if (line.name.empty())
      problems.push_back(label + ": die Beschreibung fehlt.");
    const std::optional<double> &qty = item.quantity;
    if (!qty || *qty == 0)
      problems.push_back(label + ": die Menge „" + plain_text(item.qty) +
                         "“ ist keine Zahl größer als 0.");
    // The 0 for a missing quantity only lets reading go on; the problem just noted keeps it from
    // being written.
    line.qty = qty.value_or(0);
    line.unit = unit_code(item.unit);
    if (!known_unit(item.unit))
      line.note = "Einheit: " + item.unit;
    // A missing price or total counts as 0 in the line and is left out of the product check below,
    // which needs both.
    const std::int64_t price = item.price ? item.price->cents : 0;
    // The check allows half a cent plus a sliver for binary fractions: 2.5 × 333 is 832.5 cents,
    // so 832 and 833 both pass, while 834 is off by 1.5 and reported.
    const std::int64_t total = item.total ? item.total->cents : 0;
    // The line total must be quantity times the printed unit price, rounded to the cent.
    if (qty && item.price && item.total &&
        std::fabs(*qty * static_cast<double>(price) - static_cast<double>(total)) > 0.5 + 1e-6)
      problems.push_back(fmt::format("{}: {} × {} ergibt nicht {}.", label, decimal_text(*qty),
                                     amount_text(price), amount_text(total)));
    // A cancelled position may carry its minus in the price or in the quantity. Printed as 2 ×
    // -5.00 = -10.00, it becomes 2 × 5.00 = 10.00 here at once; printed as -2 × 5.00, it first
    // gets the price -5.00 and is turned below.
    line.price = sign * price;
    line.total = sign * total;
    // A net price may not be negative; a credit line carries its sign in the quantity.
    if (line.price < 0) {
      // Turning both factors leaves their product, and so the total, unchanged: a deduction of 1 ×
      // -10.00 becomes -1 × 10.00, still -10.00.
      line.price = -line.price;
      line.qty = -line.qty;
    }
    line_sum += total;
    inv.lines.push_back(std::move(line));
  }
  if (inv.lines.empty())
    problems.push_back("Die Rechnung hat keine Position.");
  // Without figures there are no totals to compare, so reading ends here and the sums stay 0.
  if (!doc.figures)
    return inv;

  const DocumentFigures &f = *doc.figures;
  inv.discount_percent = f.discount_percent;
  inv.category = f.category;
  inv.taxed = f.taxed;
  // What the rules ask of each exemption (BR-IC-02, BR-AE-02, BR-G-02): the seller's VAT id,
  // and for K and AE the buyer's, in another member state.
  const TaxCategoryInfo &category = tax_category_info(f.category);
  if (f.category == TaxCategory::intra_eu_supply || f.category == TaxCategory::reverse_charge ||
      f.category == TaxCategory::export_outside_eu) {
    // A tax number alone passed the earlier check but is not enough for these three categories.
    if (inv.vat_id.empty())
      problems.push_back(fmt::format("Für die Steuerart {} ({}) fehlt die USt-IdNr. in den "
                                     "Firmendaten.",
                                     category.code, category.label));
  }
  if (category.both_vat_ids) {
    if (inv.buyer_vat_id.empty())
      problems.push_back(fmt::format("Für die Steuerart {} ({}) fehlt die USt-IdNr. des Kunden.",
                                     category.code, category.label));
    // An empty country was already reported by read_address. Otherwise AT passes, while DE and CH
    // are both refused.
    if (!inv.buyer_country.empty() && (inv.buyer_country == "DE" || !eu_member(inv.buyer_country)))
      problems.push_back(fmt::format("Die Steuerart {} ({}) gilt nur für Kunden in einem anderen "
                                     "EU-Land, der Kunde ist in {}.",
                                     category.code, category.label, inv.buyer_country));
  }
  inv.deliver_to = f.category == TaxCategory::intra_eu_supply;
  inv.line_total = f.subtotal.cents;
  // Both sides are still the printed amounts; the sign is applied only at the end.
  if (inv.line_total != line_sum)
    problems.push_back(fmt::format("Die Zwischensumme {} ist nicht die Summe der Positionen {}.",
                                   amount_text(inv.line_total), amount_text(line_sum)));
  inv.allowance = f.discount;
  inv.basis = f.discounted;
  // Without tax inv.tax stays 0, so the check of the grand total below then demands that it equal
  // the net amount.
  if (inv.taxed) {
    if (f.tax_base.cents != inv.basis)
      problems.push_back(fmt::format("Der Nettobetrag {} für die Umsatzsteuer ist nicht {}.",
                                     amount_text(f.tax_base.cents), amount_text(inv.basis)));
    inv.tax = f.tax;
  }
  inv.grand_total = f.total.cents;
  if (inv.grand_total != inv.basis + inv.tax)
    problems.push_back(fmt::format("Der Gesamtbetrag {} ist nicht Netto {} plus Umsatzsteuer {}.",
                                   amount_text(inv.grand_total), amount_text(inv.basis),
                                   amount_text(inv.tax)));
  // Looks at the printed sign, where a cancellation is negative. A total of exactly 0 passes for
  // both kinds of document.
  if (inv.credit_note && inv.grand_total > 0)
    problems.push_back("Der Gesamtbetrag der Stornorechnung ist positiv; storniert wird nur eine "
                       "Rechnung, die einen Betrag verlangt.");
  else if (!inv.credit_note && inv.grand_total < 0)
    problems.push_back("Der Gesamtbetrag ist negativ; dafür ist eine Gutschrift nötig.");
  // Must come after all checks, since they compare and quote printed amounts. The lines were
  // turned in the loop above, so both agree again: a printed total of -107.10 becomes 107.10.
  for (std::int64_t *amount :
       {&inv.line_total, &inv.allowance, &inv.basis, &inv.tax, &inv.grand_total})
    *amount *= sign;
  return inv;
}

// Collects indented XML and keeps the open tags on a stack, so close() needs no name. Each open()
// needs exactly one close(), and close() must not be called with nothing open. Text is escaped in
// leaf(), but attributes are inserted as given and must arrive complete with their quotes.
class Xml {
public:
  void open(std::string_view tag, std::string_view attributes = {}) {
    indent();
    out_ += fmt::format("<{}{}{}>\n", tag, attributes.empty() ? "" : " ", attributes);
    // Pushed after the indentation, so the tag itself stands at its parent's depth and only its
    // content moves in. The stack keeps its own copy of the name.
    stack_.emplace_back(tag);
  }
  void close() {
    // Copied because pop_back destroys the entry. Popping before indent() puts the closing tag in
    // line with its opening one.
    const std::string tag = stack_.back();
    stack_.pop_back();
    indent();
    out_ += fmt::format("</{}>\n", tag);
  }
  // Opens and closes on one line without touching the stack, so no line break or indentation gets
  // into the value.
  void leaf(std::string_view tag, std::string_view text, std::string_view attributes = {}) {
    indent();
    out_ += fmt::format("<{}{}{}>{}</{}>\n", tag, attributes.empty() ? "" : " ", attributes,
                        xml_text(text), tag);
  }
  void date(std::string_view tag, const std::string &yyyymmdd) {
    open(tag);
    leaf("udt:DateTimeString", yyyymmdd, R"(format="102")");
    close();
  }
  // Gives direct access to the buffer: write_xml sets the XML declaration through it before the
  // first element and moves the result out at the end.
  std::string &text() { return out_; }

private:
  void indent() { out_.append(2 * stack_.size(), ' '); }
  std::string out_;
  std::vector<std::string> stack_;
};

// Shared by the lines and the discount. The header's tax block writes these elements itself
// because amounts and exemption reasons stand between them there.
void trade_tax(Xml &x, const Invoice &inv) {
  x.leaf("ram:TypeCode", "VAT");
  x.leaf("ram:CategoryCode", tax_category_info(inv.category).code);
  x.leaf("ram:RateApplicablePercent", inv.taxed ? std::to_string(VAT_RATE_PERCENT) : "0");
}

// Takes the zip before the street, as the schema orders the elements, while read_address takes the
// street first. All four are strings, so the compiler would not notice a swap.
void address(Xml &x, const std::string &zip, const std::string &street, const std::string &city,
             const std::string &country) {
  x.open("ram:PostalTradeAddress");
  x.leaf("ram:PostcodeCode", zip);
  x.leaf("ram:LineOne", street);
  x.leaf("ram:CityName", city);
  x.leaf("ram:CountryID", country);
  x.close();
}

// Expects an invoice without problems and checks nothing again. The CII schema fixes the sequence
// of elements, so blocks cannot be moved freely, and each optional block must keep its open and
// close under the same condition.
std::string write_xml(const Invoice &inv, const PaymentTerms &terms) {
  Xml x;
  x.text() = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  std::string namespaces =
      "xmlns:rsm=\"urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100\" "
      "xmlns:ram=\"urn:un:unece:uncefact:data:standard:"
      "ReusableAggregateBusinessInformationEntity:100\" "
      "xmlns:udt=\"urn:un:unece:uncefact:data:standard:UnqualifiedDataType:100\"";
  // The preceding invoice's date is a formatted date of the qualified data types.
  if (inv.credit_note)
    namespaces += " xmlns:qdt=\"urn:un:unece:uncefact:data:standard:QualifiedDataType:100\"";
  x.open("rsm:CrossIndustryInvoice", namespaces);
  x.open("rsm:ExchangedDocumentContext");
  if (inv.xrechnung) {
    // BT-23, as the Peppol rules in XRechnung ask for it.
    x.open("ram:BusinessProcessSpecifiedDocumentContextParameter");
    x.leaf("ram:ID", "urn:fdc:peppol.eu:2017:poacc:billing:01:1.0");
    x.close();
  }
  x.open("ram:GuidelineSpecifiedDocumentContextParameter");
  // The guideline id names the rule set by which a receiver checks the invoice.
  x.leaf("ram:ID", inv.xrechnung ? XRECHNUNG_GUIDELINE : "urn:cen.eu:en16931:2017");
  x.close();
  x.close();

  x.open("rsm:ExchangedDocument");
  x.leaf("ram:ID", inv.number);
  // 381: a credit note, which takes back the invoice it names (BT-25) rather than asking for
  // payment.
  x.leaf("ram:TypeCode", inv.credit_note ? "381" : "380");
  x.date("ram:IssueDateTime", inv.issue_date);
  x.close();

  x.open("rsm:SupplyChainTradeTransaction");
  int line_id = 0;
  for (const Line &line : inv.lines) {
    x.open("ram:IncludedSupplyChainTradeLineItem");
    x.open("ram:AssociatedDocumentLineDocument");
    // Numbered afresh from 1 in list order, which keeps the ids unique whatever position the
    // document gives an item.
    x.leaf("ram:LineID", std::to_string(++line_id));
    if (!line.note.empty()) {
      x.open("ram:IncludedNote");
      x.leaf("ram:Content", line.note);
      x.close();
    }
    x.close();
    x.open("ram:SpecifiedTradeProduct");
    x.leaf("ram:Name", line.name);
    x.close();
    x.open("ram:SpecifiedLineTradeAgreement");
    x.open("ram:NetPriceProductTradePrice");
    x.leaf("ram:ChargeAmount", amount_text(line.price));
    x.close();
    x.close();
    x.open("ram:SpecifiedLineTradeDelivery");
    // This may be negative for a deduction, while the price above it may not.
    x.leaf("ram:BilledQuantity", decimal_text(line.qty), "unitCode=\"" + line.unit + "\"");
    x.close();
    x.open("ram:SpecifiedLineTradeSettlement");
    x.open("ram:ApplicableTradeTax");
    trade_tax(x, inv);
    x.close();
    x.open("ram:SpecifiedTradeSettlementLineMonetarySummation");
    x.leaf("ram:LineTotalAmount", amount_text(line.total));
    x.close();
    x.close();
    x.close();
  }

  x.open("ram:ApplicableHeaderTradeAgreement");
  if (inv.xrechnung)
    x.leaf("ram:BuyerReference", inv.leitweg_id);
  x.open("ram:SellerTradeParty");
  // A buyer's system finds the seller by a VAT id or an identifier; with only a tax number,
  // that number serves as the identifier too.
  if (inv.vat_id.empty())
    x.leaf("ram:ID", inv.tax_number);
  x.leaf("ram:Name", inv.seller_name);
  // The contact is opened only when at least one of its parts will be written, so no empty element
  // arises.
  if (!inv.seller_contact.empty() || !inv.seller_phone.empty() || !inv.seller_email.empty()) {
    x.open("ram:DefinedTradeContact");
    if (!inv.seller_contact.empty())
      x.leaf("ram:PersonName", inv.seller_contact);
    if (!inv.seller_phone.empty()) {
      x.open("ram:TelephoneUniversalCommunication");
      x.leaf("ram:CompleteNumber", inv.seller_phone);
      x.close();
    }
    if (!inv.seller_email.empty()) {
      x.open("ram:EmailURIUniversalCommunication");
      x.leaf("ram:URIID", inv.seller_email);
      x.close();
    }
    x.close();
  }
  address(x, inv.seller_zip, inv.seller_street, inv.seller_city, inv.seller_country);
  // The e-mail appears twice on purpose: above as part of the contact, here as the seller's
  // electronic address, which its scheme EM marks as e-mail.
  if (!inv.seller_email.empty()) {
    x.open("ram:URIUniversalCommunication");
    x.leaf("ram:URIID", inv.seller_email, R"(schemeID="EM")");
    x.close();
  }
  // Scheme FC marks the tax number and VA the VAT id; the seller may have both.
  if (!inv.tax_number.empty()) {
    x.open("ram:SpecifiedTaxRegistration");
    x.leaf("ram:ID", inv.tax_number, R"(schemeID="FC")");
    x.close();
  }
  if (!inv.vat_id.empty()) {
    x.open("ram:SpecifiedTaxRegistration");
    x.leaf("ram:ID", inv.vat_id, R"(schemeID="VA")");
    x.close();
  }
  x.close();
  x.open("ram:BuyerTradeParty");
  if (!inv.buyer_number.empty())
    x.leaf("ram:ID", inv.buyer_number);
  x.leaf("ram:Name", inv.buyer_name);
  address(x, inv.buyer_zip, inv.buyer_street, inv.buyer_city, inv.buyer_country);
  // Needs no test for an empty address, because read_invoice reports a missing one for every
  // XRechnung.
  if (inv.xrechnung) {
    x.open("ram:URIUniversalCommunication");
    x.leaf("ram:URIID", inv.buyer_email, R"(schemeID="EM")");
    x.close();
  }
  // Written whenever it is known, not only for the categories that require it.
  if (!inv.buyer_vat_id.empty()) {
    x.open("ram:SpecifiedTaxRegistration");
    x.leaf("ram:ID", inv.buyer_vat_id, R"(schemeID="VA")");
    x.close();
  }
  x.close();
  if (!inv.order_number.empty()) {
    x.open("ram:BuyerOrderReferencedDocument");
    x.leaf("ram:IssuerAssignedID", inv.order_number);
    x.close();
  }
  x.close();

  // Always written, even if nothing goes inside, because the schema requires the element.
  x.open("ram:ApplicableHeaderTradeDelivery");
  if (inv.deliver_to) {
    x.open("ram:ShipToTradeParty");
    x.leaf("ram:Name", inv.buyer_name);
    address(x, inv.buyer_zip, inv.buyer_street, inv.buyer_city, inv.buyer_country);
    x.close();
  }
  // Exactly one of two forms appears: a single day as the delivery date here, or a period as
  // BillingSpecifiedPeriod in the settlement below.
  if (inv.service_end.empty()) {
    x.open("ram:ActualDeliverySupplyChainEvent");
    x.date("ram:OccurrenceDateTime", inv.service_start);
    x.close();
  }
  x.close();

  x.open("ram:ApplicableHeaderTradeSettlement");
  x.leaf("ram:PaymentReference", inv.number);
  x.leaf("ram:InvoiceCurrencyCode", "EUR");
  x.open("ram:SpecifiedTradeSettlementPaymentMeans");
  x.leaf("ram:TypeCode", "58");
  x.open("ram:PayeePartyCreditorFinancialAccount");
  x.leaf("ram:IBANID", inv.iban);
  x.close();
  if (!inv.bic.empty()) {
    x.open("ram:PayeeSpecifiedCreditorFinancialInstitution");
    x.leaf("ram:BICID", inv.bic);
    x.close();
  }
  x.close();
  // One tax block is enough because the whole invoice has a single category; its basis is the net
  // amount after the discount.
  x.open("ram:ApplicableTradeTax");
  const TaxCategoryInfo &category = tax_category_info(inv.category);
  x.leaf("ram:CalculatedAmount", amount_text(inv.tax));
  x.leaf("ram:TypeCode", "VAT");
  // An empty string means there is no reason to write. The first character is read, so the pointer
  // must not be null.
  if (*category.reason)
    x.leaf("ram:ExemptionReason", category.reason);
  x.leaf("ram:BasisAmount", amount_text(inv.basis));
  x.leaf("ram:CategoryCode", category.code);
  if (*category.reason_code)
    x.leaf("ram:ExemptionReasonCode", category.reason_code);
  x.leaf("ram:RateApplicablePercent", inv.taxed ? std::to_string(VAT_RATE_PERCENT) : "0");
  x.close();
  if (!inv.service_end.empty()) {
    x.open("ram:BillingSpecifiedPeriod");
    x.date("ram:StartDateTime", inv.service_start);
    x.date("ram:EndDateTime", inv.service_end);
    x.close();
  }
  // Without a discount the block is left out, though the totals below still state an allowance of
  // 0.00.
  if (inv.allowance != 0) {
    x.open("ram:SpecifiedTradeAllowanceCharge");
    x.open("ram:ChargeIndicator");
    // False marks an allowance, which lowers the amount; true would make it a charge.
    x.leaf("udt:Indicator", "false");
    x.close();
    x.leaf("ram:ActualAmount", amount_text(inv.allowance));
    x.leaf("ram:Reason", "Rabatt " + format_percent(inv.discount_percent) + " %");
    x.open("ram:CategoryTradeTax");
    trade_tax(x, inv);
    x.close();
    x.close();
  }
  // A cancellation prints no payment line; its credit is due on its own date, which the rules
  // ask for when an amount is due.
  const auto due = parse_iso_date(terms.due_date);
  // A due date that does not parse leaves out only its own element; with no text either, the whole
  // block is dropped.
  if (!terms.text.empty() || due) {
    x.open("ram:SpecifiedTradePaymentTerms");
    if (!terms.text.empty())
      x.leaf("ram:Description", terms.text);
    if (due)
      x.date("ram:DueDateDateTime", date_102(*due));
    x.close();
  }
  // The sums build on each other: lines of 100.00 less a discount of 10.00 give a basis of 90.00,
  // and 17.10 tax makes 107.10. No prepayment is recorded, so the amount due equals the grand
  // total.
  x.open("ram:SpecifiedTradeSettlementHeaderMonetarySummation");
  x.leaf("ram:LineTotalAmount", amount_text(inv.line_total));
  x.leaf("ram:AllowanceTotalAmount", amount_text(inv.allowance));
  x.leaf("ram:TaxBasisTotalAmount", amount_text(inv.basis));
  x.leaf("ram:TaxTotalAmount", amount_text(inv.tax), R"(currencyID="EUR")");
  x.leaf("ram:GrandTotalAmount", amount_text(inv.grand_total));
  x.leaf("ram:DuePayableAmount", amount_text(inv.grand_total));
  x.close();
  if (inv.credit_note) {
    x.open("ram:InvoiceReferencedDocument");
    x.leaf("ram:IssuerAssignedID", inv.preceding_number);
    // The qdt prefix used here is declared on the root for credit notes only, so this element must
    // stay within the same condition.
    if (!inv.preceding_date.empty()) {
      x.open("ram:FormattedIssueDateTime");
      x.leaf("qdt:DateTimeString", inv.preceding_date, R"(format="102")");
      x.close();
    }
    x.close();
  }
  // Closes the settlement, the transaction and the root, in that order.
  x.close();
  x.close();
  x.close();
  // text() returns a reference, so without the move the whole document would be copied.
  return std::move(x.text());
}

} // namespace

bool xrechnung_customer(const json &customer) { return !field(customer, "leitweg_id").empty(); }

// IBAN without spaces, upper-cased; checked by its length and the mod-97 check digits.
std::optional<std::string> checked_iban(std::string_view text) {
  std::string iban;
  for (char c : text)
    if (c != ' ')
      iban += c;
  iban = upper_ascii(iban);
  // IBANs run from 15 to 34 characters. Only blanks were removed, so any other separator fails the
  // loop below.
  if (iban.size() < 15 || iban.size() > 34)
    return std::nullopt;
  for (std::size_t i = 0; i < iban.size(); ++i) {
    const char c = iban[i];
    const bool letter = c >= 'A' && c <= 'Z', digit = c >= '0' && c <= '9';
    // Two letters for the country, two check digits, then letters or digits. This also guarantees
    // that the conversion to numbers below meets nothing else.
    if (i < 2 ? !letter : (i < 4 ? !digit : !(letter || digit)))
      return std::nullopt;
  }
  // Country and check digits go to the end, as the check requires: "DE021203…" is read as
  // "1203…DE02".
  const std::string moved = iban.substr(4) + iban.substr(0, 4);
  // The remainder is carried along because the full number, up to 68 digits, fits no integer type.
  // It stays below 97, so no step can overflow.
  int rest = 0;
  for (char c : moved) {
    // Letters count from A = 10 to Z = 35 and so shift by two places: with a remainder of 5, D
    // (13) gives 513 % 97 = 28.
    const int v = c >= 'A' ? c - 'A' + 10 : c - '0';
    rest = v >= 10 ? (rest * 100 + v) % 97 : (rest * 10 + v) % 97;
  }
  if (rest != 1)
    return std::nullopt;
  return iban;
}

std::vector<std::string> e_invoice_problems(const json &company, const json &customer,
                                            const json &project, const Document &doc) {
  // An exception while reading becomes a single entry of the list, and the problems gathered until
  // then are lost with it.
  try {
    return read_invoice(company, customer, project, doc).problems;
  } catch (const std::exception &e) {
    return {std::string("Die Rechnung kann nicht gelesen werden: ") + e.what()};
  }
}

std::vector<std::string> e_invoice_problems(const json &company, const json &customer,
                                            const json &project, const json &content,
                                            const std::string &doc_type) {
  // Needs its own try because read_document runs before the other overload is entered, outside
  // that one's protection.
  try {
    return e_invoice_problems(company, customer, project,
                              read_document(doc_type, project, content, 0));
  } catch (const std::exception &e) {
    return {std::string("Die Rechnung kann nicht gelesen werden: ") + e.what()};
  }
}

PaymentTerms payment_terms(const Document &doc) {
  // Payable at once: due on the invoice's own date.
  const std::optional<Date> due = doc.due ? doc.due : doc.date;
  // With neither a due date nor an invoice date the text is empty, and write_xml then leaves the
  // due date out.
  return {doc.payment_terms, due ? iso_date(*due) : std::string()};
}

namespace {

// The gate before writing: all problems are joined into one message, so the caller sees them
// together.
std::string checked_xml(const Invoice &inv, const PaymentTerms &terms) {
  if (!inv.problems.empty()) {
    std::string message = "Keine gültige E-Rechnung möglich:";
    for (const std::string &problem : inv.problems)
      message += " " + problem;
    throw std::invalid_argument(message);
  }
  return write_xml(inv, terms);
}

} // namespace

std::string make_cii_xml(const json &company, const json &customer, const json &project,
                         const Document &doc) {
  return checked_xml(read_invoice(company, customer, project, doc), payment_terms(doc));
}

std::string make_cii_xml(const json &company, const json &customer, const json &project,
                         const json &content, const PaymentTerms &terms,
                         const std::string &doc_type) {
  // An exception from reading the content reaches the caller from here, whereas e_invoice_problems
  // turns it into a sentence.
  return checked_xml(
      read_invoice(company, customer, project, read_document(doc_type, project, content, 0)),
      terms);
}

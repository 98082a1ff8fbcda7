/*
 * Checks the e-invoice XML that make_cii_xml writes and the problem lists that e_invoice_problems
 * returns. Small builders make a seller, a buyer, a project and a document content whose sums
 * agree, and valid_cases combines them into documents that must be accepted. Some tests search the
 * XML for exact fragments, one hands every valid case to an external validator, and others spoil a
 * consistent document and expect both a message and a refusal. Several tests pick their case by
 * its index or name in valid_cases, so the order and the names there matter.
 */
#include "documents/einvoice.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fmt/format.h>
#include <functional>
#include <gtest/gtest.h>

#include "core/document.h"
#include <regex>
#include <stdexcept>

#include "tests/support/files.h"
#include "tests/support/pdf_text.h"
#include "tests/support/validators.h"
#include "tests/support/workdir.h"

namespace {

// A seller complete enough for every tax category used below: an IBAN whose check digits fit, a
// tax number and a VAT id. The IBAN holds spaces on purpose, as the XML has to show it without
// them. Tests take a fresh copy and change single fields.
json seller() {
  return {{"id", 1},
          {"company", "Müller 3D-Druck"},
          {"contact_person", "Hans Müller"},
          {"street", "Hauptstraße"},
          {"house_number", "5"},
          {"zip", "12345"},
          {"city", "Berlin"},
          {"country", "Deutschland"},
          {"email", "info@mueller-druck.de"},
          {"phone", "030 1234567"},
          {"iban", "DE02 1203 0000 0000 2020 51"},
          {"bic", "BYLADEM1001"},
          {"tax_number", "12/345/67890"},
          {"vat_id", "DE123456789"}};
}

// A private buyer: with the company blank, the name in the XML is put together from first and last
// name. The blank country counts as DE, which the refused reverse charge case relies on. There is
// no vat_id member, so the cases for K and AE that need one add it themselves.
json buyer() {
  return {{"id", 7},
          {"customer_number", "KD-10001"},
          {"company", ""},
          {"firstname", "Eva"},
          {"lastname", "Schmidt"},
          {"street", "Lindenweg"},
          {"house_number", "12"},
          {"zip", "50667"},
          {"city", "Köln"},
          {"country", ""}};
}

// Neither tax_category nor service_date is set; cases that need them add them to their own copy.
json project() { return {{"number", "RE-2025-004"}, {"name", "Gehäuse"}, {"date", "2025-03-07"}}; }

// Cents as printed: the exact double rounded by printf, halves to even.
long long cents(double v) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.2f", v);
  // The printed text read back and multiplied by 100 can land just beside a whole number, so
  // llround picks the nearest cent where a plain cast could drop one.
  return std::llround(std::stod(buffer) * 100);
}

// One position as a test states it; content() derives the line total. A negative price makes a
// credit line.
struct Item {
  std::string name;
  double qty;
  double price;
  // Empty means the position gets no unit member at all.
  std::string unit;
};

// The document content as the Kalkulator page sends it: line totals from the printed unit
// price, the discount and tax as printed, the total as printed net plus printed tax.
json content(const std::vector<Item> &items, double discount_percent, bool tax) {
  // Starts as an array and not as null, so the items member has the right type even when no
  // position is added.
  json list = json::array();
  long long sum = 0;
  for (const Item &item : items) {
    // Each line is rounded to cents before it is added, so the subtotal is the sum of the line
    // totals as shown. Adding unrounded products could end a cent away from that. For 4 × 12.5 and
    // 1 × 30 this gives 5000 + 3000 = 8000 cents.
    const long long total = cents(item.price * item.qty);
    sum += total;
    json entry = {{"name", item.name},
                  {"qty", item.qty},
                  {"price", item.price},
                  {"total", static_cast<double>(total) / 100}};
    if (!item.unit.empty())
      entry["unit"] = item.unit;
    list.push_back(entry);
  }
  // The sum is kept in whole cents and turned into euros only here, so no binary error builds up
  // over many lines.
  const double sub = static_cast<double>(sum) / 100;
  double net = sub;
  // Without a discount the net is the subtotal itself. With 10 % on 80.00 it is 72.00, with 12.5 %
  // it is 70.00.
  if (discount_percent > 0)
    net = static_cast<double>(cents(sub - sub * (discount_percent / 100))) / 100;
  const double tax_amount = tax ? 0.19 * net : 0;
  // Net and tax are rounded separately and then added as whole cents. With the four lines of the
  // hours case the net is 150.99 and the tax 28.6881, so 15099 + 2869 gives 179.68. The problem
  // check compares the total with this same sum.
  const double total = static_cast<double>(cents(net) + cents(tax_amount)) / 100;
  return {{"items", list},   {"subTotal", sub}, {"discountPercent", discount_percent},
          {"netTotal", net}, {"tax", tax},      {"total", total}};
}

// The sentence ends up in the XML as the description of the payment terms; the date is the same as
// that of project(), so the invoice is due on its own day.
const PaymentTerms immediately{"Zahlbar sofort ohne Abzug.", "2025-03-07"};

// A cancellation has its own number and date and names the invoice it cancels. cancels_number is
// required, while cancels_date may be missing, in which case the reference carries the number
// alone.
json cancellation_project() {
  return {{"number", "ST-2027-001"},
          {"name", "Gehäuse"},
          {"date", "2027-02-10"},
          {"cancels_number", "RE-2027-004"},
          {"cancels_date", "2027-01-02"}};
}

// What saving passes for a cancellation: no payment line, due on its own date.
const PaymentTerms no_payment{"", "2027-02-10"};

// One document with everything make_cii_xml needs. The members are filled by position, so their
// order must match the braces in valid_cases, and a case that leaves out the last two is an
// ordinary invoice due at once.
struct Case {
  // Also used to look cases up and, with blanks and percent signs replaced, as a file name. It
  // therefore has to be unique and free of characters such as a slash.
  std::string name;
  json company, customer, project, content;
  std::string type = "rechnung";
  PaymentTerms terms = immediately;
};

// Builds a new list on each call, so a test may alter its copy. Tests refer to the indexes 0, 1,
// 4, 6, 11 and 12: a new case belongs at the end, since one put in between would shift them.
std::vector<Case> valid_cases() {
  std::vector<Case> cases;
  // The standard pair of positions: 50.00 + 30.00 = 80.00. The expected figures in the tests are
  // worked out from it.
  const std::vector<Item> two = {{"Halterung PETG", 4, 12.5, ""}, {"Gehäuse", 1, 30, ""}};
  cases.push_back({"19 % with discount", seller(), buyer(), project(), content(two, 10, true)});
  cases.push_back({"small business", seller(), buyer(), project(), content(two, 0, false)});
  cases.push_back(
      {"small business with discount", seller(), buyer(), project(), content(two, 12.5, false)});
  cases.push_back({"fractional quantities", seller(), buyer(), project(),
                   content({{"Filament", 0.75, 22.4, ""}, {"Druck", 2.5, 3.33, ""}}, 0, true)});
  cases.push_back({"a line of hours", seller(), buyer(), project(),
                   content({{"Konstruktion", 1.5, 45, "h"},
                            {"Druck", 3, 8.9, "Stk"},
                            {"Versand", 1, 6.99, "pauschal"},
                            {"Filament PETG", 2, 24.9, "Rolle"}},
                           0, true)});
  std::vector<Item> many;
  for (int i = 1; i <= 40; ++i)
    many.push_back({"Teil " + std::to_string(i), static_cast<double>(i % 7 + 1), 0.37 * i, ""});
  cases.push_back({"many lines", seller(), buyer(), project(), content(many, 3, true)});
  // Mixes characters that XML reserves with others that take several bytes in UTF-8, in the
  // seller's name and in a position's name.
  json umlauts = seller();
  umlauts["company"] = "Größe & Söhne <3D> – „Druck“ €";
  cases.push_back({"umlauts and euro in names", umlauts, buyer(), project(),
                   content({{"Zahnrad Ø 40 mm für 5 € Aufpreis & mehr", 2, 7.5, ""}}, 0, true)});
  // The reverse of the default buyer: the company is the only name. The country abroad does not by
  // itself make the supply exempt, as this invoice still carries 19 % tax.
  json company_buyer = buyer();
  company_buyer["company"] = "Kunde GmbH";
  company_buyer["firstname"] = "";
  company_buyer["lastname"] = "";
  company_buyer["country"] = "Österreich";
  cases.push_back({"buyer with a company name only", seller(), company_buyer, project(),
                   content(two, 0, true)});
  // Null and an empty string both have to count as a missing value. One of the two tax identifiers
  // is enough here, and the BIC may be left out.
  json vat_only = seller();
  vat_only["tax_number"] = nullptr;
  vat_only["bic"] = "";
  cases.push_back(
      {"seller with only a VAT id", vat_only, buyer(), project(), content(two, 0, true)});
  json tax_only = seller();
  tax_only["vat_id"] = "";
  cases.push_back(
      {"seller with only a tax number", tax_only, buyer(), project(), content(two, 0, false)});
  json extras = project();
  extras["cust_order_nr"] = "B-77";
  extras["service_date"] = "2025-02-03 – 2025-02-28";
  cases.push_back(
      {"order number and a service period", seller(), buyer(), extras, content(two, 0, true)});
  cases.push_back({"cancellation of 19 % with discount", seller(), buyer(), cancellation_project(),
                   negated_content(content(two, 10, true)), "stornorechnung", no_payment});
  // The credit line has a price of -5, so the invoice came to 50 - 5 = 45.00, or 40.50 after 10 %.
  // Negating turns that line positive while the others become negative, so the document holds both
  // signs. Without cancels_date the reference has no date to show.
  json undated = cancellation_project();
  undated.erase("cancels_date");
  cases.push_back(
      {"cancellation of a small business invoice with a credit line", seller(), buyer(), undated,
       negated_content(
           content({{"Halterung PETG", 4, 12.5, ""}, {"Gutschrift", 1, -5, ""}}, 10, false)),
       "stornorechnung", no_payment});
  // Filed before positions had a unit member: the unit inside the quantity's text.
  json older = content({{"Konstruktion", 2.5, 40, ""}, {"Druck", 4, 3.5, ""}}, 0, true);
  // The totals were already worked out from the numbers, 2.5 × 40 = 100.00 and 4 × 3.5 = 14.00.
  // The lines add up only if the text, with its decimal comma, is read back as 2.5 and 4.
  older["items"][0]["qty"] = "2,5 h";
  older["items"][1]["qty"] = "4 Stück";
  cases.push_back({"units inside the quantity's text", seller(), buyer(), project(), older});
  // Exempt supplies abroad: within the EU to a business with a VAT id (the goods' country and
  // day named), a service whose VAT the recipient owes, an export.
  json austrian = buyer();
  // The buyer for K and AE: another EU country and a VAT id, both of which these categories
  // demand.
  austrian["company"] = "Wiener Werkstatt GmbH";
  austrian["country"] = "Österreich";
  austrian["zip"] = "1010";
  austrian["city"] = "Wien";
  austrian["vat_id"] = "ATU13585627";
  json swiss = buyer();
  swiss["country"] = "Schweiz";
  swiss["zip"] = "8001";
  swiss["city"] = "Zürich";
  // Returns the usual project with a tax category, and with a service_date only if some text is
  // given. The contents that go with it are built without tax, because all three categories are
  // exempt from it.
  const auto taxed_as = [](const char *category, const char *service) {
    json p = project();
    p["tax_category"] = category;
    if (*service)
      p["service_date"] = service;
    return p;
  };
  cases.push_back({"intra-EU supply with a discount", seller(), austrian, taxed_as("K", ""),
                   content(two, 10, false)});
  cases.push_back({"intra-EU supply over a period", seller(), austrian,
                   taxed_as("K", "01.03.2025 – 05.03.2025"), content(two, 0, false)});
  cases.push_back({"reverse charge", seller(), austrian, taxed_as("AE", "2025-03-05"),
                   content({{"Konstruktion", 3, 45, "h"}}, 0, false)});
  cases.push_back(
      {"export outside the EU", seller(), swiss, taxed_as("G", ""), content(two, 0, false)});
  return cases;
}

// The XML without the line breaks and indentation between elements.
std::string compact(const std::string &xml) {
  // Needed wherever an expected fragment spans several elements. Only whitespace that fills the
  // whole gap between two tags goes; text inside an element keeps its blanks.
  return std::regex_replace(xml, std::regex(R"(>\s+<)"), "><");
}

// The fragments are looked for one by one, so neither their order nor how often they occur is
// checked. They also cover conversions: the date loses its hyphens, the IBAN its spaces, and the
// country name becomes a code.
TEST(EInvoice, WritesTheFiguresThePdfPrints) {
  const Case c = valid_cases()[0];
  const std::string xml = make_cii_xml(c.company, c.customer, c.project, c.content, immediately);
  // 4 × 12.50 + 30 = 80.00; 10 % off: 8.00; 72.00 net; 13.68 tax; 85.68 total.
  for (const char *expected : {"<ram:ID>urn:cen.eu:en16931:2017</ram:ID>",
                               "<ram:ID>RE-2025-004</ram:ID>",
                               "<ram:TypeCode>380</ram:TypeCode>",
                               "<udt:DateTimeString format=\"102\">20250307</udt:DateTimeString>",
                               "<ram:BilledQuantity unitCode=\"H87\">4</ram:BilledQuantity>",
                               "<ram:ChargeAmount>12.50</ram:ChargeAmount>",
                               "<ram:LineTotalAmount>50.00</ram:LineTotalAmount>",
                               "<ram:ActualAmount>8.00</ram:ActualAmount>",
                               "<ram:TaxBasisTotalAmount>72.00</ram:TaxBasisTotalAmount>",
                               "<ram:TaxTotalAmount currencyID=\"EUR\">13.68</ram:TaxTotalAmount>",
                               "<ram:GrandTotalAmount>85.68</ram:GrandTotalAmount>",
                               "<ram:DuePayableAmount>85.68</ram:DuePayableAmount>",
                               "<ram:TypeCode>58</ram:TypeCode>",
                               "<ram:IBANID>DE02120300000000202051</ram:IBANID>",
                               "<ram:CountryID>DE</ram:CountryID>",
                               "<ram:Name>Müller 3D-Druck</ram:Name>",
                               "<ram:Name>Eva Schmidt</ram:Name>",
                               "<ram:ID schemeID=\"VA\">DE123456789</ram:ID>",
                               "<ram:ID schemeID=\"FC\">12/345/67890</ram:ID>",
                               "<ram:Description>Zahlbar sofort ohne Abzug.</ram:Description>"})
    EXPECT_NE(xml.find(expected), std::string::npos) << expected;
}

// With tax off and no tax_category set, the category must be E together with its legal reason, and
// the standard rate S must not appear anywhere.
TEST(EInvoice, SmallBusinessIsExemptWithTheReason) {
  const Case c = valid_cases()[1];
  const std::string xml = make_cii_xml(c.company, c.customer, c.project, c.content, immediately);
  EXPECT_NE(xml.find("<ram:ExemptionReason>Kein Ausweis von Umsatzsteuer, da Kleinunternehmer "
                     "gemäß § 19 UStG</ram:ExemptionReason>"),
            std::string::npos);
  EXPECT_NE(xml.find("<ram:CategoryCode>E</ram:CategoryCode>"), std::string::npos);
  EXPECT_EQ(xml.find("<ram:CategoryCode>S</ram:CategoryCode>"), std::string::npos);
}

TEST(EInvoice, UnitCodesAndEscaping) {
  const Case c = valid_cases()[4];
  const std::string xml = make_cii_xml(c.company, c.customer, c.project, c.content, immediately);
  // The closing bracket after the number makes the match exact: 1.5 must not be written as 1.50,
  // nor 3 as 3.00.
  EXPECT_NE(xml.find("unitCode=\"HUR\">1.5<"), std::string::npos);
  EXPECT_NE(xml.find("unitCode=\"H87\">3<"), std::string::npos);
  EXPECT_NE(xml.find("unitCode=\"LS\">1<"), std::string::npos);
  // A unit without a code of its own is one (C62) and stays in the line's note.
  EXPECT_NE(xml.find("unitCode=\"C62\">2<"), std::string::npos);
  EXPECT_NE(compact(xml).find("<ram:LineID>4</ram:LineID><ram:IncludedNote><ram:Content>Einheit: "
                              "Rolle</ram:Content></ram:IncludedNote>"),
            std::string::npos);
  // The lump sum has its own code, LS, so repeating the unit in a note would be wrong.
  EXPECT_EQ(xml.find("Einheit: pauschal"), std::string::npos);
  // The same text must come out with its reserved characters as entities, while umlauts, dash,
  // quotes and euro sign stay as they are.
  const Case u = valid_cases()[6];
  const std::string escaped =
      make_cii_xml(u.company, u.customer, u.project, u.content, immediately);
  EXPECT_NE(escaped.find("Größe &amp; Söhne &lt;3D&gt; – „Druck“ €"), std::string::npos);
}

// All six spellings mean 1 to 10 December 2026: ISO or German dates, one of each, and a slash,
// hyphen, dash or word between them. Each has to give the same start and end.
TEST(EInvoice, ServicePeriodInEveryStoredAndShownFormIsTheBillingPeriod) {
  const char *forms[] = {"2026-12-01/2026-12-10",   "2026-12-01 - 2026-12-10",
                         "01.12.2026 – 10.12.2026", "1.12.2026 bis 10.12.2026",
                         "01.12.2026-10.12.2026",   "2026-12-01 – 10.12.2026"};
  const json doc = content({{"Halterung PETG", 4, 12.5, ""}}, 0, true);
  for (const char *form : forms) {
    SCOPED_TRACE(form);
    json proj = project();
    proj["service_date"] = form;
    const std::string xml = compact(make_cii_xml(seller(), buyer(), proj, doc, immediately));
    EXPECT_NE(xml.find("<ram:BillingSpecifiedPeriod><ram:StartDateTime><udt:DateTimeString "
                       "format=\"102\">20261201</udt:DateTimeString></ram:StartDateTime>"
                       "<ram:EndDateTime><udt:DateTimeString format=\"102\">20261210"),
              std::string::npos)
        << xml;
  }
  json proj = project();
  // The same days in reverse. Exactly one problem is expected, which also shows that a service
  // period well after the invoice date is no problem of its own.
  proj["service_date"] = "10.12.2026 – 01.12.2026";
  const auto problems = e_invoice_problems(seller(), buyer(), proj, doc);
  // Stops the test here if the list is empty, because the next line reads its first entry.
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("endet vor seinem Beginn"), std::string::npos) << problems[0];
}

TEST(EInvoice, ExemptCategoriesNameTheirReasonTheBuyersVatIdAndForKTheDelivery) {
  // The name selects the case from valid_cases, so renaming it there has to be repeated here.
  // ship_to is true where the XML must name the place and event of delivery.
  struct Expected {
    const char *name, *code, *reason, *reason_code;
    bool ship_to;
  };
  const Expected expected[] = {
      {"intra-EU supply with a discount", "K",
       "Steuerfreie innergemeinschaftliche Lieferung (§ 4 Nr. 1b i. V. m. § 6a UStG)",
       "VATEX-EU-IC", true},
      {"reverse charge", "AE",
       "Steuerschuldnerschaft des Leistungsempfängers (§ 14a Abs. 1 UStG, Art. 196 MwStSystRL)",
       "VATEX-EU-AE", false},
      {"export outside the EU", "G", "Steuerfreie Ausfuhrlieferung (§ 4 Nr. 1a i. V. m. § 6 UStG)",
       "VATEX-EU-G", false},
  };
  // Kept in a variable because the search below needs begin and end of the same vector, and the
  // iterator it returns must stay valid through the loop.
  const std::vector<Case> cases = valid_cases();
  for (const Expected &e : expected) {
    SCOPED_TRACE(e.name);
    const auto c =
        std::find_if(cases.begin(), cases.end(), [&e](const Case &k) { return k.name == e.name; });
    // An assertion that ends the test, as the iterator is dereferenced right after it.
    ASSERT_NE(c, cases.end());
    const std::string xml =
        compact(make_cii_xml(c->company, c->customer, c->project, c->content, immediately));
    EXPECT_NE(
        xml.find(fmt::format("<ram:CalculatedAmount>0.00</ram:CalculatedAmount><ram:TypeCode>"
                             "VAT</ram:TypeCode><ram:ExemptionReason>{}</ram:ExemptionReason>",
                             e.reason)),
        std::string::npos)
        << xml;
    // Code, reason code and a rate of 0 must follow each other directly, so the check covers their
    // order as well.
    EXPECT_NE(
        xml.find(fmt::format("<ram:CategoryCode>{}</ram:CategoryCode><ram:ExemptionReasonCode>"
                             "{}</ram:ExemptionReasonCode><ram:RateApplicablePercent>0<",
                             e.code, e.reason_code)),
        std::string::npos);
    EXPECT_EQ(xml.find("<ram:CategoryCode>S</ram:CategoryCode>"), std::string::npos);
    EXPECT_NE(xml.find("<ram:TaxTotalAmount currencyID=\"EUR\">0.00</ram:TaxTotalAmount>"),
              std::string::npos);
    const std::string buyer_vat =
        "<ram:SpecifiedTaxRegistration><ram:ID schemeID=\"VA\">ATU13585627</ram:ID>"
        "</ram:SpecifiedTaxRegistration></ram:BuyerTradeParty>";
    // Compares two truth values, so it demands the VAT id for K and AE and equally demands its
    // absence for the export, whose buyer has none. The code is wrapped in a string to compare the
    // text and not the pointers.
    EXPECT_EQ(xml.find(buyer_vat) != std::string::npos, std::string(e.code) != "G");
    // BT-80 and BT-72: where and when the goods went.
    EXPECT_EQ(
        xml.find("<ram:ApplicableHeaderTradeDelivery><ram:ShipToTradeParty><ram:Name>Wiener "
                 "Werkstatt GmbH</ram:Name><ram:PostalTradeAddress><ram:PostcodeCode>1010<") !=
            std::string::npos,
        e.ship_to);
    // The K case used here has no service_date, yet the delivery event must still be there. For
    // the other two categories the comparison demands that it is absent.
    EXPECT_EQ(xml.find("<ram:CountryID>AT</ram:CountryID></ram:PostalTradeAddress></ram:"
                       "ShipToTradeParty><ram:ActualDeliverySupplyChainEvent>") !=
                  std::string::npos,
              e.ship_to);
  }
}

TEST(EInvoice, EveryCasePassesTheOfficialRules) {
  // Ends the test as skipped when the validators are not available, so everything below can use
  // the path they were found under.
  SKIP_WITHOUT_VALIDATORS(validators);
  ScopedWorkdir dir;
  std::vector<std::string> argv{(*validators / "validate-cii").string()};
  for (const Case &c : valid_cases()) {
    SCOPED_TRACE(c.name);
    std::string file = c.name;
    // Turns "19 % with discount" into "19___with_discount". Two names that became equal would
    // overwrite one file and leave a case unchecked.
    for (char &ch : file)
      if (ch == ' ' || ch == '%')
        ch = '_';
    const auto path = dir.path() / (file + ".xml");
    // Passes the case's own terms and type, so the cancellations are validated as credit notes and
    // not as invoices.
    write_file(path, make_cii_xml(c.company, c.customer, c.project, c.content, c.terms, c.type));
    argv.push_back(path.string());
  }
  // One Java start for all files: the rules take seconds to load.
  const CommandResult result = run_command(argv);
  EXPECT_EQ(result.status, 0) << result.output;
  // Looks at the report as well as the exit status, so a fatal finding fails the test even if the
  // command ends with 0.
  EXPECT_EQ(result.output.find("fatal"), std::string::npos) << result.output;
}

// Each entry spoils one aspect of a document that is otherwise in order: 80.00 net, 15.20 tax,
// 95.20 total. The message only has to be among the problems found, as one change may cause
// several.
TEST(EInvoice, RefusesWhatWouldBreakARule) {
  struct Broken {
    std::string name;
    std::function<void(json &company, json &customer, json &project, json &content)> change;
    std::string message;
  };
  const std::vector<Broken> broken = {
      {"no IBAN", [](json &co, json &, json &, json &) { co["iban"] = ""; },
       "Die IBAN in den Firmendaten fehlt."},
      {"a wrong IBAN",
       [](json &co, json &, json &, json &) { co["iban"] = "DE02120300000000202052"; },
       "Die IBAN in den Firmendaten ist ungültig."},
      {"no tax id",
       [](json &co, json &, json &, json &) {
         // Both identifiers have to go, one as an empty string and one as null, since either of
         // them alone would be accepted.
         co["vat_id"] = "";
         co["tax_number"] = nullptr;
       },
       "Steuernummer oder USt-IdNr. in den Firmendaten fehlt."},
      {"no seller address", [](json &co, json &, json &, json &) { co.erase("city"); },
       "Der Ort in den Firmendaten fehlt."},
      {"no buyer street", [](json &, json &cu, json &, json &) { cu["street"] = " "; },
       "Die Straße des Kunden fehlt."},
      {"an unknown country", [](json &, json &cu, json &, json &) { cu["country"] = "Atlantis"; },
       "Das Land „Atlantis“ des Kunden ist unbekannt"},
      {"no buyer name",
       [](json &, json &cu, json &, json &) {
         cu["firstname"] = "";
         cu["lastname"] = nullptr;
       },
       "Der Name oder die Firma des Kunden fehlt."},
      {"a quantity that is not a number",
       [](json &, json &, json &, json &ct) { ct["items"][0]["qty"] = "vier Stück"; },
       "Position 1: die Menge „vier Stück“ ist keine Zahl größer als 0."},
      {"no date", [](json &, json &, json &p, json &) { p["date"] = "07.13.2025"; },
       "Das Rechnungsdatum fehlt oder ist kein gültiges Datum."},
      {"a line that does not add up",
       [](json &, json &, json &, json &ct) { ct["items"][0]["total"] = 50.01; },
       "Position 1: 4 × 12.50 ergibt nicht 50.01."},
      {"a subtotal that does not add up",
       [](json &, json &, json &, json &ct) { ct["subTotal"] = 81; },
       "Die Zwischensumme 81.00 ist nicht die Summe der Positionen 80.00."},
      {"a total that does not add up",
       [](json &, json &, json &, json &ct) { ct["total"] = 95.21; },
       "Der Gesamtbetrag 95.21 ist nicht Netto 80.00 plus Umsatzsteuer 15.20."},
      {"a tax that is not 19 %",
       [](json &, json &, json &, json &ct) {
         // The total is changed along with the net, 70.00 + 13.30 = 83.30, so these two agree with
         // each other. What remains wrong is the net against a subtotal of 80.00 without a
         // discount.
         ct["netTotal"] = 70;
         ct["total"] = 83.30;
       },
       "Der Nettobetrag 70.00 für die Umsatzsteuer ist nicht 80.00."},
      {"an amount that is text", [](json &, json &, json &, json &ct) { ct["total"] = "12,50"; },
       "Der Betrag \"total\" ist keine Zahl: \"12,50\""},
      {"no items", [](json &, json &, json &, json &ct) { ct["items"] = json::array(); },
       "Die Rechnung hat keine Position."},
      {"an intra-EU supply to a customer without a VAT id",
       [](json &, json &cu, json &p, json &ct) {
         cu["country"] = "Österreich";
         p["tax_category"] = "K";
         // Rebuilt without tax, so that the figures suit an exempt category and the missing VAT id
         // is what is left to complain about.
         ct = content({{"Halterung PETG", 4, 12.5, ""}, {"Gehäuse", 1, 30, ""}}, 0, false);
       },
       "Für die Steuerart K (steuerfreie innergemeinschaftliche Lieferung (EU, mit USt-IdNr.)) "
       "fehlt die USt-IdNr. des Kunden."},
      {"an intra-EU supply from a seller with only a tax number",
       [](json &co, json &cu, json &p, json &ct) {
         // The tax number stays and would do for a domestic invoice, but K demands the seller's
         // VAT id.
         co["vat_id"] = "";
         cu["country"] = "AT";
         cu["vat_id"] = "ATU13585627";
         p["tax_category"] = "K";
         ct = content({{"Halterung PETG", 4, 12.5, ""}, {"Gehäuse", 1, 30, ""}}, 0, false);
       },
       "fehlt die USt-IdNr. in den Firmendaten."},
      {"reverse charge for a customer at home",
       [](json &, json &cu, json &p, json &ct) {
         // The VAT id is there, so only the blank country, read as DE, stands against reverse
         // charge.
         cu["vat_id"] = "DE136695976";
         p["tax_category"] = "AE";
         ct = content({{"Halterung PETG", 4, 12.5, ""}, {"Gehäuse", 1, 30, ""}}, 0, false);
       },
       "gilt nur für Kunden in einem anderen EU-Land, der Kunde ist in DE."},
      {"an export from a seller with only a tax number",
       [](json &co, json &cu, json &p, json &ct) {
         co["vat_id"] = "";
         cu["country"] = "Schweiz";
         p["tax_category"] = "G";
         ct = content({{"Halterung PETG", 4, 12.5, ""}, {"Gehäuse", 1, 30, ""}}, 0, false);
       },
       "Für die Steuerart G (steuerfreie Ausfuhrlieferung (außerhalb der EU)) fehlt die USt-IdNr. "
       "in den Firmendaten."},
  };
  for (const Broken &b : broken) {
    SCOPED_TRACE(b.name);
    // Fresh copies for each entry, so one change cannot carry over into the next.
    json company = seller(), customer = buyer(), proj = project();
    json doc = content({{"Halterung PETG", 4, 12.5, ""}, {"Gehäuse", 1, 30, ""}}, 0, true);
    b.change(company, customer, proj, doc);
    const auto problems = e_invoice_problems(company, customer, proj, doc);
    bool found = false;
    for (const auto &p : problems)
      found = found || p.find(b.message) != std::string::npos;
    EXPECT_TRUE(found) << ::testing::PrintToString(problems);
    // The writer must refuse for the same reason the check reports. Returning normally reaches the
    // explicit failure, and an exception of another type is not caught here and fails the test
    // too.
    try {
      make_cii_xml(company, customer, proj, doc, immediately);
      ADD_FAILURE() << "no refusal";
    } catch (const std::invalid_argument &e) {
      EXPECT_NE(std::string(e.what()).find(b.message), std::string::npos) << e.what();
    }
  }
}

// The counterpart to the refusals: the check must not object to any document that counts as valid.
// It needs no external validator, so it still covers every case where that test is skipped.
TEST(EInvoice, ValidCasesHaveNoProblems) {
  for (const Case &c : valid_cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(e_invoice_problems(c.company, c.customer, c.project, c.content, c.type),
              std::vector<std::string>{});
  }
}

// The stored content of a cancellation is negative, but a credit note already states the direction
// by its type 381. The XML therefore has to show the figures of the cancelled invoice with their
// original signs.
TEST(EInvoice, CancellationIsACreditNoteOfTheInvoicesPositiveFigures) {
  const Case c = valid_cases()[11];
  // Guards the index: if cases were moved, the test would stop here and not compare the wrong
  // document.
  ASSERT_EQ(c.type, "stornorechnung");
  const std::string xml = compact(
      make_cii_xml(seller(), buyer(), c.project, read_document(c.type, c.project, c.content, 14)));
  // The invoice was 4 × 12.50 + 30 = 80.00, 10 % off, 72.00 net, 13.68 tax, 85.68.
  for (const char *expected :
       {"<ram:ID>ST-2027-001</ram:ID>", "<ram:TypeCode>381</ram:TypeCode>",
        "<udt:DateTimeString format=\"102\">20270210</udt:DateTimeString>",
        "<ram:BilledQuantity unitCode=\"H87\">4</ram:BilledQuantity>",
        "<ram:ChargeAmount>12.50</ram:ChargeAmount>",
        "<ram:LineTotalAmount>50.00</ram:LineTotalAmount>",
        "<ram:ChargeAmount>30.00</ram:ChargeAmount>",
        "<ram:LineTotalAmount>80.00</ram:LineTotalAmount>",
        "<ram:ActualAmount>8.00</ram:ActualAmount>",
        "<ram:AllowanceTotalAmount>8.00</ram:AllowanceTotalAmount>",
        "<ram:BasisAmount>72.00</ram:BasisAmount>",
        "<ram:CalculatedAmount>13.68</ram:CalculatedAmount>",
        "<ram:TaxBasisTotalAmount>72.00</ram:TaxBasisTotalAmount>",
        "<ram:TaxTotalAmount currencyID=\"EUR\">13.68</ram:TaxTotalAmount>",
        "<ram:GrandTotalAmount>85.68</ram:GrandTotalAmount>",
        "<ram:DuePayableAmount>85.68</ram:DuePayableAmount>",
        // Due on its own date, whatever the days an invoice has to be paid in.
        "<ram:SpecifiedTradePaymentTerms><ram:DueDateDateTime>"
        "<udt:DateTimeString format=\"102\">20270210</udt:DateTimeString>",
        // The preceding invoice, after the totals as the schema orders it.
        "</ram:SpecifiedTradeSettlementHeaderMonetarySummation><ram:InvoiceReferencedDocument>"
        "<ram:IssuerAssignedID>RE-2027-004</ram:IssuerAssignedID><ram:FormattedIssueDateTime>"
        "<qdt:DateTimeString format=\"102\">20270102</qdt:DateTimeString>"
        "</ram:FormattedIssueDateTime></ram:InvoiceReferencedDocument>"
        "</ram:ApplicableHeaderTradeSettlement>",
        "xmlns:qdt=\"urn:un:unece:uncefact:data:standard:QualifiedDataType:100\""})
    EXPECT_NE(xml.find(expected), std::string::npos) << expected << "\n" << xml;
  // Finds any element whose text starts with a minus. This holds because the cancelled invoice had
  // no credit line; the next case has one and does contain negative figures.
  EXPECT_EQ(xml.find(">-"), std::string::npos) << "no negative figure";
  EXPECT_EQ(xml.find("<ram:TypeCode>380</ram:TypeCode>"), std::string::npos);
  // The empty payment sentence must leave the element out altogether.
  EXPECT_EQ(xml.find("<ram:Description>"), std::string::npos);
  EXPECT_EQ(xml.find("Zahlbar"), std::string::npos);

  // A credit line of the invoice stays one: its price positive, its quantity negative. Without
  // the invoice's date the reference names the number alone.
  const Case credit = valid_cases()[12];
  const std::string lines = compact(
      make_cii_xml(seller(), buyer(), credit.project, credit.content, credit.terms, credit.type));
  EXPECT_NE(lines.find("<ram:ChargeAmount>5.00</ram:ChargeAmount>"), std::string::npos);
  EXPECT_NE(lines.find("<ram:BilledQuantity unitCode=\"H87\">-1</ram:BilledQuantity>"),
            std::string::npos);
  EXPECT_NE(lines.find("<ram:LineTotalAmount>-5.00</ram:LineTotalAmount>"), std::string::npos);
  EXPECT_NE(lines.find("<ram:InvoiceReferencedDocument><ram:IssuerAssignedID>RE-2027-004"
                       "</ram:IssuerAssignedID></ram:InvoiceReferencedDocument>"),
            std::string::npos)
      << lines;
  // The date inside the reference is the one place that uses this prefix, so it must be gone when
  // the invoice's date is unknown.
  EXPECT_EQ(lines.find("qdt:DateTimeString"), std::string::npos);

  // An invoice names no preceding invoice and needs no further namespace.
  const Case invoice = valid_cases()[0];
  const std::string plain = make_cii_xml(invoice.company, invoice.customer, invoice.project,
                                         invoice.content, immediately);
  EXPECT_EQ(plain.find("InvoiceReferencedDocument"), std::string::npos);
  EXPECT_EQ(plain.find("qdt"), std::string::npos);
}

// Messages must quote the negative amounts the user sees on the printed cancellation, not the
// positive ones written to the XML. Otherwise the figures in a message could not be found in the
// document.
TEST(EInvoice, CancellationProblemsSpeakOfThePrintedFigures) {
  struct Broken {
    std::string name;
    std::function<void(json &project, json &content)> change;
    std::string type, message;
  };
  const std::vector<Broken> broken = {
      {"no cancelled invoice number", [](json &p, json &) { p.erase("cancels_number"); },
       "stornorechnung", "Die Nummer der stornierten Rechnung fehlt."},
      {"a blank cancelled invoice number", [](json &p, json &) { p["cancels_number"] = "  "; },
       "stornorechnung", "Die Nummer der stornierten Rechnung fehlt."},
      {"a negated total that does not add up", [](json &, json &ct) { ct["total"] = -95.21; },
       "stornorechnung",
       "Der Gesamtbetrag -95.21 ist nicht Netto -72.00 plus Umsatzsteuer -13.68."},
      {"a line that does not add up", [](json &, json &ct) { ct["items"][0]["total"] = -50.01; },
       "stornorechnung", "Position 1: 4 × -12.50 ergibt nicht -50.01."},
      {"amounts not negated",
       [](json &, json &ct) {
         // A consistent content with positive amounts, 45.00 net plus 8.55 tax. Its sums are
         // right, so only the sign conflicts with the document type.
         ct = content({{"Halterung PETG", 4, 12.5, ""}}, 10, true);
       },
       "stornorechnung", "Der Gesamtbetrag der Stornorechnung ist positiv"},
      {"the negated figures read as an invoice", [](json &, json &) {}, "rechnung",
       "Der Gesamtbetrag ist negativ; dafür ist eine Gutschrift nötig."},
  };
  for (const Broken &b : broken) {
    SCOPED_TRACE(b.name);
    json proj = cancellation_project();
    // The base every entry starts from: -80.00 less 10 % gives -72.00 net, -13.68 tax and -85.68
    // total. The last entry leaves it unchanged and only passes the type of an invoice, for which
    // a negative total is refused.
    json doc = negated_content(
        content({{"Halterung PETG", 4, 12.5, ""}, {"Gehäuse", 1, 30, ""}}, 10, true));
    b.change(proj, doc);
    const auto problems = e_invoice_problems(seller(), buyer(), proj, doc, b.type);
    bool found = false;
    for (const auto &p : problems)
      found = found || p.find(b.message) != std::string::npos;
    EXPECT_TRUE(found) << ::testing::PrintToString(problems);
    // Only the type of the exception is checked here; the wording is covered by the list of
    // problems above.
    EXPECT_THROW(make_cii_xml(seller(), buyer(), proj, doc, no_payment, b.type),
                 std::invalid_argument);
  }
}

} // namespace

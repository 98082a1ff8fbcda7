// One table of invoices as the Kalkulator sends them, each written as the program writes it: the
// XML held against the official rules (validate-cii; an XRechnung also validate-xrechnung), the
// hybrid PDF against the container check, and every amount of the XML found on the printed page.
#include <cstdint>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <map>
#include <regex>

#include "core/document.h"
#include "documents/einvoice.h"
#include "pdf/document.h"
#include "tests/support/files.h"
#include "tests/support/pdf_text.h"
#include "tests/support/validators.h"
#include "tests/support/workdir.h"

namespace fs = std::filesystem;

namespace {

// Has contact, phone, e-mail, tax number and VAT id, so it satisfies every tax category and the
// XRechnung demands without changes.
json seller() {
  return {{"company", "Müller 3D-Druck"},
          {"contact_person", "Hans Müller"},
          {"street", "Hauptstraße"},
          {"house_number", "5"},
          {"zip", "12345"},
          {"city", "Berlin"},
          {"country", "Deutschland"},
          {"email", "info@mueller-druck.de"},
          {"phone", "030 1234567"},
          {"iban", "DE02120300000000202051"},
          {"bic", "BYLADEM1001"},
          {"tax_number", "12/345/67890"},
          {"vat_id", "DE136695976"}};
}

// Has no e-mail, VAT id or Leitweg-ID, which makes it a plain domestic customer; the functions
// below add what their cases need. The country is given by its German name, so country_code is
// exercised too.
json buyer(const char *country = "Deutschland") {
  return {{"id", 7},
          {"customer_number", "KD-10007"},
          {"company", "Kunde GmbH"},
          {"street", "Lindenweg"},
          {"house_number", "12"},
          {"zip", "50667"},
          {"city", "Köln"},
          {"country", country}};
}

// Another EU country together with a VAT id is what categories K and AE ask of the buyer.
json austrian() {
  json c = buyer("Österreich");
  c["company"] = "Wiener Werkstatt GmbH";
  c["zip"] = "1010";
  c["city"] = "Wien";
  c["vat_id"] = "ATU13585627";
  return c;
}

// The Leitweg-ID turns the invoice into an XRechnung, which in turn makes the e-mail address
// mandatory.
json public_buyer() {
  json c = buyer();
  c["company"] = "Stadtverwaltung Köln – Amt für Gebäude";
  c["email"] = "e-rechnung@stadt-koeln.example";
  c["leitweg_id"] = "04011000-1234512345-06";
  return c;
}

// qty is JSON because older files hold text such as "2,5 h". An item with such a quantity must
// give its total, since content() can multiply only numbers.
struct Item {
  const char *name;
  json qty;
  Cents price;
  const char *unit = "";
  Cents total = -1; // -1: qty × price
};

// Rounds in whole numbers with halves away from zero: 44850 / 100 gives 449 and -250 / 100 gives
// -3. The denominator must be positive.
Cents half_away(std::int64_t numerator, std::int64_t denominator) {
  return (numerator >= 0 ? numerator + denominator / 2 : numerator - denominator / 2) / denominator;
}

double euros(Cents cents) { return static_cast<double>(cents) / 100; }

// The content the page sends: line totals, subtotal, the net after the discount, tax and total
// as it computes them (web/money.js), in cents.
json content(const std::vector<Item> &items, int discount_percent, bool tax) {
  json list = json::array();
  Cents sum = 0;
  for (const Item &item : items) {
    // The quantity is read as a number only when no total is given, so a text quantity with its
    // own total does not throw.
    const Cents total =
        item.total >= 0 ? item.total : std::llround(item.qty.get<double>() * item.price);
    sum += total;
    json entry = {{"name", item.name},
                  {"qty", item.qty},
                  {"price", euros(item.price)},
                  {"total", euros(total)}};
    // Without a unit the member is left out altogether instead of being sent empty.
    if (*item.unit)
      entry["unit"] = item.unit;
    list.push_back(entry);
  }
  // The discount is rounded before the tax is taken from the net. For 17429 cents and 10 % the
  // discount is 1743 and the net 15686; 19 % of that is 2980, so the total is 18666.
  const Cents net = sum - half_away(sum * discount_percent, 100);
  const Cents vat = tax ? half_away(net * 19, 100) : 0;
  return {{"items", list},
          {"subTotal", euros(sum)},
          {"discountPercent", discount_percent},
          {"netTotal", euros(net)},
          {"tax", tax},
          {"total", euros(net + vat)}};
}

// An empty category or service date leaves its member out, so the fallbacks for a missing member
// get tested.
json project(const char *category, const char *service = "") {
  json p = {{"number", "RE-2026-042"}, {"name", "Gehäuse"}, {"date", "2026-12-15"}};
  if (*category)
    p["tax_category"] = category;
  if (*service)
    p["service_date"] = service;
  return p;
}

// Shares its name with a struct in einvoice.cpp; both sit in unnamed namespaces and therefore do
// not clash.
struct Invoice {
  std::string name;
  json company, customer, project, content;
  // Left empty, it makes the test skip the comparison of the service period.
  std::string period = ""; // as printed: "01.12.2026 – 10.12.2026"
};

std::vector<Invoice> invoices() {
  // A fractional quantity, and totals whose 10 % discount does not come out in whole cents: 1742.9
  // is rounded to 1743.
  const std::vector<Item> units = {{"Konstruktion", 1.5, 4500, "h"},
                                   {"Halter PETG", 4, 1250, "Stk"},
                                   {"Versand", 1, 699, "pauschal"},
                                   {"Filament PLA", 2, 2490, "Rolle"}};
  // The second item has no unit at all.
  const std::vector<Item> two = {{"Zahnrad", 3, 1990, "Stk"}, {"Deckel", 1, 3000}};
  std::vector<Invoice> list;
  list.push_back({"hours, pieces, pauschal and an unknown unit; S with a discount", seller(),
                  buyer(), project("S"), content(units, 10, true)});
  list.push_back({"E: small business", seller(), buyer(), project("E"), content(two, 0, false)});
  // With no category in the project only the tax flag is left to decide. The 5 % discount on 8970
  // cents is 448.5, an exact half that must round to 449.
  list.push_back({"E from the tax flag of a file without a category", seller(), buyer(),
                  project(""), content(two, 5, false)});
  // This case and the next two write the same ten days in three ways and expect the same printed
  // period.
  list.push_back({"a period as stored", seller(), buyer(), project("S", "2026-12-01/2026-12-10"),
                  content(two, 0, true), "01.12.2026 – 10.12.2026"});
  list.push_back({"a period as shown with a dash", seller(), buyer(),
                  project("S", "2026-12-01 - 2026-12-10"), content(two, 0, true),
                  "01.12.2026 – 10.12.2026"});
  list.push_back({"a period as the field shows it", seller(), buyer(),
                  project("S", "01.12.2026 – 10.12.2026"), content(two, 0, true),
                  "01.12.2026 – 10.12.2026"});
  list.push_back({"K: intra-EU supply on a day", seller(), austrian(), project("K", "2026-12-10"),
                  content(units, 3, false)});
  list.push_back({"K: intra-EU supply over a period", seller(), austrian(),
                  project("K", "2026-12-01/2026-12-10"), content(two, 0, false),
                  "01.12.2026 – 10.12.2026"});
  list.push_back({"AE: reverse charge", seller(), austrian(), project("AE"),
                  content({{"Konstruktion", 6, 4500, "h"}}, 0, false)});
  // Outside the EU and without a VAT id, since G asks only for the seller's.
  json swiss = buyer("Schweiz");
  swiss["zip"] = "8001";
  swiss["city"] = "Zürich";
  list.push_back({"G: export", seller(), swiss, project("G"), content(two, 0, false)});
  list.push_back({"XRechnung: a Leitweg-ID, S with a discount", seller(), public_buyer(),
                  project("S", "2026-12-01/2026-12-10"), content(units, 10, true),
                  "01.12.2026 – 10.12.2026"});
  list.push_back({"XRechnung: small business", seller(), public_buyer(), project("E"),
                  content(two, 0, false)});
  json umlaut_seller = seller();
  // The characters &, < and > must be escaped in the XML, and the dash and quotation marks lie
  // outside Latin-1.
  umlaut_seller["company"] = "Größe & Söhne <3D> – „Druck“";
  umlaut_seller["street"] = "Schloßallee";
  json umlaut_buyer = public_buyer();
  umlaut_buyer["company"] = "Bürgeramt Düsseldorf-Süd";
  umlaut_buyer["street"] = "Königsallee";
  list.push_back({"umlauts in every name, as XRechnung", umlaut_seller, umlaut_buyer, project("S"),
                  content({{"Zahnrad Ø 40 mm für Förderbänder", 2, 750, "Stück"},
                           {"Gehäuse „Öko“", 1, 1999, "m²"}},
                          0, true)});
  // Quantity and unit share one text here, so reading must split them: 2.5 × 4000 has to match the
  // given 10000, and 4 × 350 the 1400.
  json older = content(
      {{"Konstruktion", "2,5 h", 4000, "", 10000}, {"Druck", "4 Stück", 350, "", 1400}}, 0, true);
  list.push_back(
      {"a file filed before the unit had a member", seller(), buyer(), project(""), older});
  return list;
}

// Removes the line breaks and indentation between tags. The patterns below depend on it, because
// "." does not match a line break and they expect neighbouring tags to touch.
std::string compact(const std::string &xml) {
  return std::regex_replace(xml, std::regex(R"(>\s+<)"), "><");
}

// Returns the first match only, so callers cut out the right section before asking for a tag that
// occurs more than once. It finds elements that hold plain text, leaves entities such as &amp; as
// they are, and returns an empty string for a missing tag.
std::string element(const std::string &xml, const std::string &tag) {
  std::smatch m;
  if (std::regex_search(xml, m, std::regex("<" + tag + "(?: [^>]*)?>([^<]*)</" + tag + ">")))
    return m[1];
  return {};
}

// Each byte other than an ASCII letter or digit becomes "_". Names in the table must still differ
// after that, or one case would overwrite the files of another.
std::string file_name(std::string name) {
  for (char &c : name)
    if (!(c >= 'a' && c <= 'z') && !(c >= 'A' && c <= 'Z') && !(c >= '0' && c <= '9'))
      c = '_';
  return name;
}

// Expects eight digits: "20261201" becomes "01.12.2026".
std::string german_day(const std::string &yyyymmdd) {
  return yyyymmdd.substr(6, 2) + "." + yyyymmdd.substr(4, 2) + "." + yyyymmdd.substr(0, 4);
}

// Each case is read, written as XML and PDF and compared with its page; the external validators
// run once the loop has written all files.
TEST(InvoiceTable, EveryInvoiceIsValidAndItsXmlSaysWhatItsPagePrints) {
  ScopedWorkdir dir;
  std::vector<std::string> all, xrechnung;
  std::vector<fs::path> pdfs;
  for (const Invoice &invoice : invoices()) {
    SCOPED_TRACE(invoice.name);
    // Read once and passed to both writers, so a difference between XML and page cannot come from
    // reading twice.
    const Document doc = read_document("rechnung", invoice.project, invoice.content, 0);
    // An assertion that ends the test, because make_cii_xml below would throw for an invoice with
    // problems.
    ASSERT_EQ(e_invoice_problems(invoice.company, invoice.customer, invoice.project, doc),
              std::vector<std::string>{});
    const std::string xml = make_cii_xml(invoice.company, invoice.customer, invoice.project, doc);
    PdfOptions options;
    options.e_invoice_xml = xml;
    const fs::path base = dir.path() / file_name(invoice.name);
    write_file(base.string() + ".xml", xml);
    write_file(base.string() + ".pdf", render_document_pdf(invoice.company, doc, invoice.customer,
                                                           invoice.project, options));
    all.push_back(base.string() + ".xml");
    pdfs.push_back(base.string() + ".pdf");
    const bool public_buyer = xrechnung_customer(invoice.customer);
    if (public_buyer)
      xrechnung.push_back(base.string() + ".xml");

    const std::string flat = compact(xml);
    const PdfText text = read_pdf_text(base.string() + ".pdf");
    const std::string page = text.page_text(1);
    // The totals.
    std::smatch summation;
    // Cuts out the header totals first, since ram:LineTotalAmount also occurs in every line.
    ASSERT_TRUE(std::regex_search(
        flat, summation,
        std::regex("<ram:SpecifiedTradeSettlementHeaderMonetarySummation>(.*?)</ram:"
                   "SpecifiedTradeSettlementHeaderMonetarySummation>")));
    const std::string totals = summation[1];
    const std::string line_total = element(totals, "ram:LineTotalAmount"),
                      allowance = element(totals, "ram:AllowanceTotalAmount"),
                      basis = element(totals, "ram:TaxBasisTotalAmount"),
                      tax = element(totals, "ram:TaxTotalAmount"),
                      grand = element(totals, "ram:GrandTotalAmount");
    EXPECT_TRUE(text.find("Zwischensumme: " + line_total + " EUR")) << page;
    // The discount and net rows are expected only when there is a discount; without one the net
    // must equal the subtotal.
    if (allowance != "0.00") {
      EXPECT_TRUE(text.find("- " + allowance + " EUR")) << page;
      EXPECT_TRUE(text.find("Netto: " + basis + " EUR")) << page;
    } else {
      EXPECT_EQ(basis, line_total);
    }
    if (tax != "0.00") {
      EXPECT_TRUE(text.find("MwSt 19%: " + tax + " EUR")) << page;
    } else {
      // An untaxed invoice must not mention the VAT row at all.
      EXPECT_EQ(page.find("MwSt 19%"), std::string::npos) << page;
    }
    EXPECT_TRUE(text.find("Gesamtbetrag: " + grand + " EUR")) << page;
    EXPECT_EQ(element(totals, "ram:DuePayableAmount"), grand);
    // Every line: its name, quantity, unit price and total on one printed row.
    const std::regex line_item("<ram:IncludedSupplyChainTradeLineItem>(.*?)</ram:"
                               "IncludedSupplyChainTradeLineItem>");
    int lines = 0;
    // The iterator keeps a pointer to the pattern, so line_item has to be a named object that
    // outlives the loop.
    for (auto it = std::sregex_iterator(flat.begin(), flat.end(), line_item);
         it != std::sregex_iterator(); ++it) {
      ++lines;
      const std::string item = (*it)[1];
      const std::string name = element(item, "ram:Name");
      SCOPED_TRACE(name);
      // The row is recognised by its number and a blank, so "1 " does not match row 12. If no row
      // matches, this stays empty and the expectations below fail.
      std::string row;
      for (const PdfRow &r : text.rows(1))
        if (r.text().starts_with(std::to_string(lines) + " "))
          row = r.text();
      // What the page prints with a decimal comma the XML holds with a point.
      std::string read = row;
      std::replace(read.begin(), read.end(), ',', '.');
      // Only &amp; is turned back, so item names in the table should not contain < or >.
      EXPECT_NE(read.find(std::to_string(lines) + " " +
                          std::regex_replace(name, std::regex("&amp;"), "&") + " " +
                          element(item, "ram:BilledQuantity")),
                std::string::npos)
          << row;
      // Searches the unchanged row, because the page prints amounts with a point and only
      // quantities with a comma.
      EXPECT_NE(row.find(fmt::format(" {} EUR {} EUR", element(item, "ram:ChargeAmount"),
                                     element(item, "ram:LineTotalAmount"))),
                std::string::npos)
          << row;
    }
    // Catches a position that the XML left out or that the pattern missed.
    EXPECT_EQ(static_cast<std::size_t>(lines), doc.items.size());
    // The period the page names is the billing period.
    if (!invoice.period.empty()) {
      EXPECT_NE(page.find("Leistungszeitraum: " + invoice.period), std::string::npos) << page;
      std::smatch period;
      // The pattern takes the first date after the start tag and the first after the end tag;
      // eight digits each is what german_day needs.
      ASSERT_TRUE(std::regex_search(
          flat, period,
          std::regex(
              R"(<ram:BillingSpecifiedPeriod><ram:StartDateTime><udt:DateTimeString format="102">(\d{8})<.*?<ram:EndDateTime><udt:DateTimeString format="102">(\d{8})<)")));
      EXPECT_EQ(german_day(period[1]) + " – " + german_day(period[2]), invoice.period);
    }
    // The category the XML names is the one whose note the page prints.
    const TaxCategoryInfo &category = tax_category_info(doc.figures->category);
    EXPECT_NE(flat.find(std::string("<ram:CategoryCode>") + category.code + "</ram:CategoryCode>"),
              std::string::npos);
    // A category whose note is empty has nothing to look for on the page.
    if (*category.note) {
      EXPECT_NE(page.find(category.note), std::string::npos) << page;
    }
    // Works in both directions: an XRechnung must name its guideline, and any other invoice must
    // not.
    EXPECT_EQ(public_buyer, flat.find("xrechnung_3.0") != std::string::npos);
    if (public_buyer) {
      EXPECT_EQ(element(flat, "ram:BuyerReference"), invoice.customer["leitweg_id"]);
    }
  }

  // Placed after the loop, so the comparison of XML and page has already run when the validators
  // are missing.
  SKIP_WITHOUT_VALIDATORS(validators);
  std::vector<std::string> cii{(*validators / "validate-cii").string()};
  // All XML files go into one call, so a failure shows up in the shared output and not under the
  // name of a case.
  cii.insert(cii.end(), all.begin(), all.end());
  const CommandResult rules = run_command(cii);
  EXPECT_EQ(rules.status, 0) << rules.output;
  ASSERT_TRUE(fs::exists(*validators / "validate-xrechnung"));
  // With an empty list the validator would get no file, and its result would say nothing about
  // XRechnung.
  ASSERT_FALSE(xrechnung.empty());
  std::vector<std::string> xr{(*validators / "validate-xrechnung").string()};
  xr.insert(xr.end(), xrechnung.begin(), xrechnung.end());
  const CommandResult kosit = run_command(xr);
  EXPECT_EQ(kosit.status, 0) << kosit.output;
  // The container check is called once per PDF, so the trace can name the file that fails.
  for (const fs::path &pdf : pdfs) {
    SCOPED_TRACE(pdf.filename().string());
    const CommandResult container =
        run_command({(*validators / "check-facturx-pdf").string(), pdf.string()});
    EXPECT_EQ(container.status, 0) << container.output;
  }
}

} // namespace

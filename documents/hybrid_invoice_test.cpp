// Invoices saved with the preferences eInvoice and giroCode: the hybrid PDF held against the
// outside checks, the refusals, and the GiroCode read back from a rendered page.
#include <gtest/gtest.h>

#include "core/document.h"
#include <regex>

#include "documents/einvoice.h"
#include "documents/girocode.h"
#include "documents/invoice_extras.h"
#include "documents/saving.h"
#include "pdf/document.h"
#include "pdf/pdfa.h"
#include "pdf/qrcode.h"
#include "store/settings.h"
#include "store/suppliers.h"
#include "tests/support/database.h"
#include "tests/support/files.h"
#include "tests/support/pdf_text.h"
#include "tests/support/validators.h"
#include "tests/support/workdir.h"

namespace fs = std::filesystem;

namespace {

// The full company record that every test starts from. Tests that need a gap copy it and blank
// single members, so removing one here changes which refusals they see.
json company() {
  return {{"company", "Müller 3D-Druck"},
          {"contact_person", "Hans Müller"},
          {"street", "Hauptstraße"},
          {"house_number", "5"},
          {"zip", "12345"},
          {"city", "Berlin"},
          {"country", "Deutschland"},
          {"email", "info@mueller-druck.de"},
          {"phone", "030 1234567"},
          {"bank_name", "Sparkasse"},
          {"iban", "DE02120300000000202051"},
          {"bic", "BYLADEM1001"},
          {"tax_number", "12/345/67890"},
          {"vat_id", "DE123456789"}};
}

// A private buyer without e-mail address and Leitweg-ID: on its own it never asks for an
// e-invoice. public_buyer() adds both members.
json customer() {
  return {{"id", 7},
          {"customer_number", "KD-10001"},
          {"company", "Kunde GmbH"},
          {"firstname", "Eva"},
          {"lastname", "Schmidt"},
          {"street", "Lindenweg"},
          {"house_number", "12"},
          {"zip", "50667"},
          {"city", "Köln"},
          {"country", "Deutschland"}};
}

// Number and name together make the file name, "RE-2025-004_Gehäuse", which saved_pdf() spells
// out; change them together.
json project() {
  return {{"number", "RE-2025-004"},
          {"name", "Gehäuse"},
          {"date", "2025-03-07"},
          {"cust_order_nr", "B-77"}};
}

// 4 × 12.50 + 30.00 = 80.00; 10 % off: 72.00; 19 %: 13.68; 85.68.
json content() {
  return {{"items",
           {{{"name", "Halterung PETG"}, {"qty", 4}, {"price", 12.5}, {"total", 50}},
            {{"name", "Gehäuse"}, {"qty", 1}, {"price", 30}, {"total", 30}}}},
          {"subTotal", 80},
          {"discountPercent", 10},
          {"netTotal", 72},
          {"tax", true},
          {"total", 85.68}};
}

// These have to equal the terms the saved invoice is given, since the XML built with them is
// compared as a whole with the XML taken out of the PDF. The due date is the invoice date itself.
const PaymentTerms immediately{"Zahlbar sofort ohne Abzug.", "2025-03-07"};

// Gives the text of the first element named `tag`, with or without attributes, or an empty string
// when there is none. Elements that hold child elements do not match, because the text may not
// contain "<". Callers that search the page for an amount check for empty first, as a search for "
// EUR" alone would succeed.
std::string element(const std::string &xml, const std::string &tag) {
  std::smatch m;
  if (std::regex_search(xml, m, std::regex("<" + tag + "(?: [^>]*)?>([^<]*)</" + tag + ">")))
    return m[1];
  return {};
}

// Gives each test fresh databases with company() as the stored supplier. `dir_` is a member, so it
// is constructed before the constructor body sets up the databases, and it lives until the test
// object is destroyed. Preferences are left as set_up_databases leaves them; a test switches on
// what it needs with prefer().
class HybridInvoice : public ::testing::Test {
protected:
  HybridInvoice() {
    set_up_databases();
    store(company());
  }
  // Earlier suppliers are deleted first, so the record passed in is the only one a later save can
  // find.
  void store(const json &record) {
    query_rows("firma.db", "DELETE FROM suppliers");
    save_supplier(record);
  }
  static void prefer(const char *key, bool on) { save_preference(key, on); }
  static fs::path saved_pdf(const fs::path &folder) { return folder / "RE-2025-004_Gehäuse.pdf"; }
  // Counts the documents of all customers. COUNT(*) yields one row even for an empty table, so the
  // index 0 exists.
  static int document_rows() {
    return query_rows("kunden.db", "SELECT COUNT(*) AS n FROM documents")[0]["n"].get<int>();
  }
  ScopedWorkdir dir_;
};

// Compares three views of one saved invoice: the printed page, the XML built here from the same
// input, and the XML attached to the PDF. The first two are compared without the outside
// validators.
TEST_F(HybridInvoice, PassesTheContainerCheckAndCarriesTheWrittenXml) {
  prefer("eInvoice", true);
  const fs::path pdf = saved_pdf(save_document("rechnung", customer(), project(), content()));
  ASSERT_TRUE(fs::exists(pdf));

  const CommandResult check = qpdf_check(pdf);
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_EQ(check.output.find("WARNING"), std::string::npos) << check.output;
  for (const PdfFont &font : read_pdf_fonts(pdf)) {
    SCOPED_TRACE(font.name);
    EXPECT_TRUE(font.embedded);
    // Searched rather than compared, because an embedded subset carries a prefix before the font's
    // name.
    EXPECT_NE(font.name.find("LiberationSans"), std::string::npos);
  }
  const auto info = read_pdf_info(pdf);
  EXPECT_EQ(info.at("Title"), "RECHNUNG RE-2025-004");
  EXPECT_EQ(info.at("Author"), "Müller 3D-Druck");

  // What pdftotext reads on the page is what the XML says.
  const std::string expected =
      make_cii_xml(company(), customer(), project(), content(), immediately);
  const std::string page = read_pdf_text(pdf).page_text(1);
  std::smatch number;
  // The pattern is tied to ExchangedDocument because ram:ID is used for other things too, such as
  // the guideline. The match points into `expected`, which must stay alive and unchanged while
  // `number` is read.
  ASSERT_TRUE(std::regex_search(expected, number,
                                std::regex(R"(<rsm:ExchangedDocument>\s*<ram:ID>([^<]*)<)")));
  EXPECT_EQ(number[1], "RE-2025-004");
  EXPECT_NE(page.find(number[1]), std::string::npos);
  EXPECT_NE(page.find("07.03.2025"), std::string::npos);
  EXPECT_EQ(element(expected, "udt:DateTimeString"), "20250307");
  // With the figures of content() these are 72.00 after the discount, 13.68 tax, 85.68 in all and
  // 8.00 taken off (10 % of 80.00).
  for (const char *tag : {"ram:TaxBasisTotalAmount", "ram:TaxTotalAmount", "ram:GrandTotalAmount",
                          "ram:AllowanceTotalAmount"}) {
    SCOPED_TRACE(tag);
    const std::string amount = element(expected, tag);
    ASSERT_FALSE(amount.empty());
    EXPECT_NE(page.find(amount + " EUR"), std::string::npos) << page;
  }

  // Everything below needs the outside programs and is skipped without them, so checks that can do
  // without belong above this line.
  SKIP_WITHOUT_VALIDATORS(validators);
  const fs::path attached = dir_.path() / "attached.xml";
  // The checker also writes out the XML it finds in the PDF. That file is first compared with
  // `expected` and then checked against the invoice rules, so the rules are applied to what a
  // recipient would extract.
  const CommandResult container = run_command(
      {(*validators / "check-facturx-pdf").string(), pdf.string(), "--xml-out", attached.string()});
  EXPECT_EQ(container.status, 0) << container.output;
  EXPECT_EQ(read_file(attached), expected);
  const CommandResult rules =
      run_command({(*validators / "validate-cii").string(), attached.string()});
  EXPECT_EQ(rules.status, 0) << rules.output;
}

// Characters outside Windows-1252 must reach the page unchanged without costing the file its
// embedded fonts or its container check.
TEST_F(HybridInvoice, NamesBeyondWindows1252PrintAsWrittenAndKeepTheFileAnEInvoice) {
  prefer("eInvoice", true);
  json buyer = customer();
  buyer["company"] = "Şahin Yılmaz Kunststoff";
  buyer["firstname"] = "Zofia";
  buyer["lastname"] = "Wójcik → Dvořák";
  buyer["street"] = "Łódzer Straße";
  json items = content();
  // The Greek word is expected to print as written, while the emoji becomes a single "?"; the page
  // text is checked for both further down.
  items["items"][0]["name"] = "Halterung Αθήνα \U0001F600";
  const fs::path pdf = saved_pdf(save_document("rechnung", buyer, project(), items));
  ASSERT_TRUE(fs::exists(pdf));

  const CommandResult check = qpdf_check(pdf);
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_EQ(check.output.find("WARNING"), std::string::npos) << check.output;
  // One composite font is enough: text within the smaller character set may still use a simple
  // font. Without any, the names above could not have been set with their own glyphs.
  bool composite = false;
  for (const PdfFont &font : read_pdf_fonts(pdf)) {
    SCOPED_TRACE(font.name);
    EXPECT_TRUE(font.embedded);
    EXPECT_NE(font.name.find("LiberationSans"), std::string::npos);
    composite = composite || font.type == "CID TrueType";
  }
  EXPECT_TRUE(composite);
  const PdfText text = read_pdf_text(pdf);
  // The address rows stand 5 apart: company, then first and last name, then street with the house
  // number 12 from customer().
  EXPECT_EQ(text.row_text(1, 54.5), "Şahin Yılmaz Kunststoff");
  EXPECT_EQ(text.row_text(1, 59.5), "Zofia Wójcik → Dvořák");
  EXPECT_EQ(text.row_text(1, 64.5), "Łódzer Straße 12");
  EXPECT_NE(text.page_text(1).find("Halterung Αθήνα ?"), std::string::npos);
  // Run for its messages: a warning from pdftotext about the file would show up in the captured
  // output.
  const CommandResult extracted = run_command({"pdftotext", pdf.string(), "-"});
  EXPECT_EQ(extracted.output.find("Warning"), std::string::npos) << extracted.output;

  SKIP_WITHOUT_VALIDATORS(validators);
  const CommandResult container =
      run_command({(*validators / "check-facturx-pdf").string(), pdf.string()});
  EXPECT_EQ(container.status, 0) << container.output;
}

// The refusal has to come before anything is filed, so after each attempt neither a database row
// nor a file may exist. It also has to name every problem at once, not just the first.
TEST_F(HybridInvoice, RefusesAnIncompleteInvoiceAndWritesNothing) {
  prefer("eInvoice", true);
  json no_iban = company();
  // One tax identifier would do, so both are blanked, one as null and one as an empty string;
  // either form counts as missing.
  no_iban["iban"] = "";
  no_iban["vat_id"] = nullptr;
  no_iban["tax_number"] = "";
  store(no_iban);
  json bad_qty = content();
  // In the second round the unreadable quantity must not hide the gaps in the company data, which
  // are expected in the message again.
  bad_qty["items"][1]["qty"] = "ein";
  for (const auto &[name, doc] : {std::pair{"no IBAN, no tax id", content()},
                                  std::pair{"and a quantity that is not a number", bad_qty}}) {
    SCOPED_TRACE(name);
    // Starts empty in each round. If save_document does not throw, it stays empty and the searches
    // below fail; an exception of another type leaves the test and fails it as well.
    std::string error;
    try {
      save_document("rechnung", customer(), project(), doc);
    } catch (const std::invalid_argument &e) {
      error = e.what();
    }
    EXPECT_NE(error.find("Die IBAN in den Firmendaten fehlt."), std::string::npos) << error;
    EXPECT_NE(error.find("Steuernummer oder USt-IdNr."), std::string::npos) << error;
    EXPECT_EQ(document_rows(), 0);
    // Empty folders are allowed, only regular files are not. The iterator throws if "Kunden"
    // itself does not exist.
    for (const auto &entry : fs::recursive_directory_iterator("Kunden"))
      EXPECT_FALSE(entry.is_regular_file()) << entry.path();
  }
  const EInvoiceCheck checked = check_e_invoice("rechnung", customer(), project(), bad_qty);
  EXPECT_TRUE(checked.wanted);
  // The three are the IBAN, the tax identifier and the quantity.
  EXPECT_EQ(checked.problems.size(), 3u);

  // Declined for this one invoice, it is saved as a plain PDF.
  json declined = project();
  // Only a boolean false declines. The stored company still lacks its IBAN and tax identifiers,
  // yet the save goes through, because plan_invoice_extras looks for problems only when an
  // e-invoice is wanted. Fonts that are not embedded show that the PDF is a plain one.
  declined["e_invoice"] = false;
  const fs::path pdf = saved_pdf(save_document("rechnung", customer(), declined, content()));
  for (const PdfFont &font : read_pdf_fonts(pdf))
    EXPECT_FALSE(font.embedded) << font.name;
  EXPECT_FALSE(check_e_invoice("rechnung", customer(), declined, content()).wanted);
}

// The preference is on, but wants_e_invoice looks at the document type first, so a quote stays a
// plain PDF.
TEST_F(HybridInvoice, OnlyInvoicesBecomeEInvoices) {
  prefer("eInvoice", true);
  json quote = project();
  quote["number"] = "ANG-2025-001";
  const fs::path folder = save_document("angebot", customer(), quote, content());
  for (const PdfFont &font : read_pdf_fonts(folder / "ANG-2025-001_Gehäuse.pdf"))
    EXPECT_FALSE(font.embedded) << font.name;
  EXPECT_FALSE(check_e_invoice("angebot", customer(), quote, content()).wanted);
}

// Goes through the steps one by one, from reading the document over planning its extras to
// rendering, instead of calling save_document. The preferences are therefore passed in as a value
// and not stored.
TEST_F(HybridInvoice, CancellationBecomesACreditNoteWithoutGiroCode) {
  Preferences preferences;
  preferences.e_invoice = true;
  preferences.giro_code = true;
  json cancellation = project();
  cancellation["number"] = "ST-2025-001";
  cancellation["date"] = "2025-03-20";
  cancellation["cancels_number"] = "RE-2025-004";
  cancellation["cancels_date"] = "2025-03-07";
  // The content is negated before it is read, so the document holds a total of -85.68. The 14
  // payment days given to read_document must leave no trace: the page is checked for the absence
  // of "Zahlbar".
  const json storno = negated_content(content());
  const Document doc = read_document("stornorechnung", cancellation, storno, 14);
  ASSERT_TRUE(wants_e_invoice(doc.type, preferences, cancellation));
  const InvoiceExtras extras =
      plan_invoice_extras(doc, preferences, company(), customer(), cancellation);
  EXPECT_TRUE(extras.e_invoice);
  // Empty although giro_code is on: plan_invoice_extras asks for a payload only when the document
  // has a payment line.
  EXPECT_EQ(extras.girocode, "") << "a cancellation asks for no payment";

  PdfOptions options;
  options.settings.payment_days = 14;
  options.e_invoice_xml = make_cii_xml(company(), customer(), cancellation, doc);
  options.girocode = extras.girocode;
  const fs::path pdf = dir_.path() / "storno.pdf";
  write_file(pdf, render_document_pdf(company(), doc, customer(), cancellation, options));

  const std::string &xml = options.e_invoice_xml;
  // 381 is the type code of a credit note. Such a document states its amounts as positive numbers,
  // which is why the signs of XML and page differ below.
  EXPECT_EQ(element(xml, "ram:TypeCode"), "381");
  std::smatch preceding;
  // "[^]*?" also runs across line breaks, which "." would not, and stops at the first date after
  // the referenced number. Group 1 is the number of the cancelled invoice, group 2 its date.
  ASSERT_TRUE(std::regex_search(
      xml, preceding,
      std::regex(R"(<ram:InvoiceReferencedDocument>\s*<ram:IssuerAssignedID>([^<]*)<[^]*?)"
                 R"(<qdt:DateTimeString format="102">([^<]*)<)")));
  EXPECT_EQ(preceding[1], "RE-2025-004");
  EXPECT_EQ(preceding[2], "20250307");

  // The page prints the invoice's figures negated; the XML holds them as the invoice did.
  const PdfText text = read_pdf_text(pdf);
  const std::string page = text.page_text(1);
  EXPECT_NE(page.find("Stornorechnung"), std::string::npos);
  EXPECT_NE(page.find("Storno zu Rechnung RE-2025-004 vom 07.03.2025"), std::string::npos);
  for (const char *tag :
       {"ram:TaxBasisTotalAmount", "ram:TaxTotalAmount", "ram:GrandTotalAmount"}) {
    SCOPED_TRACE(tag);
    const std::string amount = element(xml, tag);
    ASSERT_FALSE(amount.empty());
    // The XML says 85.68 where the page says -85.68 EUR.
    EXPECT_NE(amount[0], '-');
    EXPECT_NE(page.find("-" + amount + " EUR"), std::string::npos) << page;
  }
  // The discount goes the other way: the invoice took 8.00 off, so the cancellation prints "+ 8.00
  // EUR".
  EXPECT_NE(page.find("+ " + element(xml, "ram:AllowanceTotalAmount") + " EUR"), std::string::npos)
      << page;
  EXPECT_EQ(page.find("Zahlbar"), std::string::npos);
  EXPECT_FALSE(text.find("Bezahlen per GiroCode"));
  EXPECT_EQ(read_pdf_info(pdf).at("Title"), "Stornorechnung ST-2025-001");

  SKIP_WITHOUT_VALIDATORS(validators);
  const fs::path attached = dir_.path() / "attached.xml";
  const CommandResult container = run_command(
      {(*validators / "check-facturx-pdf").string(), pdf.string(), "--xml-out", attached.string()});
  EXPECT_EQ(container.status, 0) << container.output;
  EXPECT_EQ(read_file(attached), xml);
  const CommandResult rules =
      run_command({(*validators / "validate-cii").string(), attached.string()});
  EXPECT_EQ(rules.status, 0) << rules.output;
}

// Takes the code the whole way round: the payload is built, printed, rendered to an image and
// decoded by an outside reader, and must come back byte for byte.
TEST_F(HybridInvoice, GiroCodeDecodesToItsPayloadUnderThePaymentLine) {
  prefer("giroCode", true);
  prefer("eInvoice", true);
  const fs::path pdf = saved_pdf(save_document("rechnung", customer(), project(), content()));
  const auto payload = girocode_payload(company(), "RE-2025-004", 85.68);
  ASSERT_TRUE(payload);
  // The two empty lines after the amount are fields left blank; they must stay, since a reader
  // tells the fields apart by their line number alone.
  EXPECT_EQ(*payload, "BCD\n002\n1\nSCT\nBYLADEM1001\nMüller 3D-Druck\nDE02120300000000202051\n"
                      "EUR85.68\n\n\nRE-2025-004");

  const PdfText text = read_pdf_text(pdf);
  const auto line = text.find("Zahlbar sofort ohne Abzug.", 1);
  const auto caption = text.find("Bezahlen per GiroCode", 1);
  ASSERT_TRUE(line && caption);
  // The code sits between the payment line and its caption, so their distance is the code's height
  // plus 4.5, give or take 0.6.
  EXPECT_NEAR(caption->mid_y() - line->mid_y(), 2.5 + GIROCODE_SIZE + 2, 0.6);

  const fs::path png = dir_.path() / "page";
  // "-singlefile" keeps the page number out of the file name and pdftoppm adds ".png" itself, so
  // `png` is named without an extension and the result is exactly "page.png".
  const CommandResult render = run_command({"pdftoppm", "-r", "150", "-f", "1", "-l", "1", "-png",
                                            "-singlefile", pdf.string(), png.string()});
  ASSERT_EQ(render.status, 0) << render.output;
  const CommandResult decoded =
      run_command({"zbarimg", "--nodbus", "--raw", "-q", "-Sbinary", png.string() + ".png"});
  ASSERT_EQ(decoded.status, 0) << decoded.output;
  std::string read = decoded.output;
  // zbarimg ends its output with a line break of its own.
  if (!read.empty() && read.back() == '\n')
    read.pop_back();
  EXPECT_EQ(read, *payload);
}

// The Leitweg-ID alone makes wants_e_invoice ask for an e-invoice, whatever the preference says.
// The e-mail address is there because an XRechnung is refused without one.
json public_buyer() {
  json c = customer();
  c["company"] = "Stadtverwaltung Köln";
  c["email"] = "e-rechnung@stadt-koeln.example";
  c["leitweg_id"] = "04011000-1234512345-06";
  return c;
}

// Saves the same invoice with eInvoice off and on. The XML beside the PDF is expected both times;
// the preference decides only whether the PDF carries it too.
TEST_F(HybridInvoice, AnInvoiceToACustomerWithALeitwegIdIsAnXRechnungSavedBesideThePdf) {
  std::vector<std::pair<fs::path, bool>> saved; // file names without extension, hybrid
  for (const bool hybrid : {false, true}) {
    SCOPED_TRACE(hybrid ? "eInvoice on" : "eInvoice off");
    prefer("eInvoice", hybrid);
    json numbered = project();
    // Each round has its own number, so the second does not meet the files of the first and both
    // sets are there for the validators.
    numbered["number"] = hybrid ? "RE-2025-006" : "RE-2025-005";
    const fs::path folder = save_document("rechnung", public_buyer(), numbered, content());
    const fs::path base = folder / (numbered["number"].get<std::string>() + "_Gehäuse");
    EXPECT_TRUE(fs::exists(base.string() + ".json"));
    ASSERT_TRUE(fs::exists(base.string() + ".pdf"));
    ASSERT_TRUE(fs::exists(base.string() + ".xml"));
    const std::string xml = read_file(base.string() + ".xml");
    EXPECT_NE(xml.find("<ram:ID>" + std::string(XRECHNUNG_GUIDELINE) + "</ram:ID>"),
              std::string::npos);
    EXPECT_EQ(element(xml, "ram:BuyerReference"), "04011000-1234512345-06");
    bool embedded = false;
    // Embedded fonts serve as the sign of a hybrid file, since a plain PDF from this program
    // embeds none.
    for (const PdfFont &font : read_pdf_fonts(base.string() + ".pdf"))
      embedded = embedded || font.embedded;
    EXPECT_EQ(embedded, hybrid) << "the PDF is hybrid only with eInvoice on";
    // What the page prints is what the XML says.
    const std::string page = read_pdf_text(base.string() + ".pdf").page_text(1);
    for (const char *tag :
         {"ram:TaxBasisTotalAmount", "ram:TaxTotalAmount", "ram:GrandTotalAmount"})
      EXPECT_NE(page.find(element(xml, tag) + " EUR"), std::string::npos) << tag;
    // The outside checks wait until both rounds are done: skipping inside the loop would end the
    // test before the round with eInvoice on.
    saved.emplace_back(base, hybrid);
  }

  SKIP_WITHOUT_VALIDATORS(validators);
  for (const auto &[base, hybrid] : saved) {
    SCOPED_TRACE(base.filename().string());
    const std::string xml = read_file(base.string() + ".xml");
    const CommandResult kosit =
        run_command({(*validators / "validate-xrechnung").string(), base.string() + ".xml"});
    EXPECT_EQ(kosit.status, 0) << kosit.output;
    // Only the hybrid PDF has an attachment. It must equal the XML beside it, so that both ways of
    // delivery hold the same invoice.
    if (hybrid) {
      const fs::path attached = dir_.path() / "attached.xml";
      const CommandResult container =
          run_command({(*validators / "check-facturx-pdf").string(), base.string() + ".pdf",
                       "--xml-out", attached.string()});
      EXPECT_EQ(container.status, 0) << container.output;
      EXPECT_EQ(read_file(attached), xml);
      // The metadata is searched in a decompressed copy, as text in a compressed stream would not
      // be found.
      EXPECT_NE(decompressed_pdf(base.string() + ".pdf")
                    .find("<fx:ConformanceLevel>XRECHNUNG</fx:ConformanceLevel>"),
                std::string::npos);
    }
  }
}

// eInvoice is not switched on here, so the Leitweg-ID is the only reason an e-invoice is wanted.
TEST_F(HybridInvoice, AnXRechnungSaysWhatItLacksBeforeFilingAndCanBeDeclined) {
  json no_phone = company();
  no_phone["phone"] = "";
  no_phone["mobile"] = nullptr;
  // Stored, not passed: check_e_invoice and save_document take no company argument.
  store(no_phone);
  json no_email = public_buyer();
  no_email.erase("email");
  const EInvoiceCheck checked = check_e_invoice("rechnung", no_email, project(), content());
  EXPECT_TRUE(checked.wanted) << "a Leitweg-ID asks for an XRechnung with eInvoice off";
  // The whole list is compared, so the order counts, company data before customer data, and an
  // additional problem fails the test too.
  EXPECT_EQ(checked.problems,
            (std::vector<std::string>{
                "Für die XRechnung (Kunde mit Leitweg-ID) fehlt die Telefonnummer in den "
                "Firmendaten.",
                "Für die XRechnung (Kunde mit Leitweg-ID) fehlt die E-Mail-Adresse des Kunden."}));
  std::string error;
  try {
    save_document("rechnung", no_email, project(), content());
  } catch (const std::invalid_argument &e) {
    error = e.what();
  }
  EXPECT_NE(error.find("fehlt die Telefonnummer in den Firmendaten."), std::string::npos) << error;
  EXPECT_EQ(document_rows(), 0);
  for (const auto &entry : fs::recursive_directory_iterator("Kunden"))
    EXPECT_FALSE(entry.is_regular_file()) << entry.path();

  // Declined for this one invoice: a plain PDF, no XML.
  json declined = project();
  // Declining outweighs the Leitweg-ID: the invoice is saved although the phone number and the
  // e-mail address are still missing.
  declined["e_invoice"] = false;
  const fs::path folder = save_document("rechnung", no_email, declined, content());
  EXPECT_TRUE(fs::exists(saved_pdf(folder)));
  EXPECT_FALSE(fs::exists(folder / "RE-2025-004_Gehäuse.xml"));
  EXPECT_FALSE(check_e_invoice("rechnung", customer(), project(), content()).wanted)
      << "no Leitweg-ID, eInvoice off: nothing asked";
}

// No preference is involved: make_cii_xml is given only the buyer and the cancellation, and the
// Leitweg-ID must turn up as the buyer reference. The total is 85.68 again, although the content
// was negated.
TEST_F(HybridInvoice, CancellingAnXRechnungGivesAnXRechnungCreditNote) {
  json cancellation = project();
  cancellation["number"] = "ST-2025-002";
  cancellation["date"] = "2025-03-20";
  cancellation["cancels_number"] = "RE-2025-004";
  cancellation["cancels_date"] = "2025-03-07";
  const Document doc = read_document("stornorechnung", cancellation, negated_content(content()), 0);
  const std::string xml = make_cii_xml(company(), public_buyer(), cancellation, doc);
  EXPECT_EQ(element(xml, "ram:TypeCode"), "381");
  EXPECT_EQ(element(xml, "ram:BuyerReference"), "04011000-1234512345-06");
  EXPECT_EQ(element(xml, "ram:GrandTotalAmount"), "85.68");

  SKIP_WITHOUT_VALIDATORS(validators);
  // The validator reads a file, so the XML is written to the test's own directory first.
  const fs::path file = dir_.path() / "storno.xml";
  write_file(file, xml);
  const CommandResult kosit =
      run_command({(*validators / "validate-xrechnung").string(), file.string()});
  EXPECT_EQ(kosit.status, 0) << kosit.output;
}

} // namespace

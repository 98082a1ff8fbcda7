/*
 * Renders documents to PDF files, reads them back as positioned text, pixels, fonts and metadata,
 * and compares these with fixed millimetre positions. The record functions supply the input, the
 * fixture writes each file into a scoped directory, and expect_at or row_text find a line by the
 * height of its middle. Expected heights follow from one chain: the table head starts at 105, rows
 * take 8, the totals start 5 below the table, and the notes follow 10 below the grand total.
 * Content breaks at 262 and continues at 45 on the next page, so a changed height shifts many
 * numbers at once.
 */
#include "pdf/document.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <gtest/gtest.h>

#include "core/document.h"
#include <optional>
#include <stdexcept>

#include "pdf/qrcode.h"
#include "tests/support/files.h"
#include "tests/support/pdf_text.h"
#include "tests/support/workdir.h"

namespace {

// A point is 1/72 inch and an inch is 25.4 mm, so a 12 point font size is about 4.23 mm.
constexpr double points_to_mm = 25.4 / 72.0;

// The company name, street and place form the sender line "Müller 3D-Druck - Hauptstraße 5 - 12345
// Berlin"; name, bank and tax number also appear in the footer. The VAT id is expected in the
// notes only for the tax categories K and AE.
json company_record() {
  return {{"id", 1},
          {"company", "Müller 3D-Druck"},
          {"slogan", "Schicht für Schicht"},
          {"contact_person", "Hans Müller"},
          {"street", "Hauptstraße"},
          {"house_number", "5"},
          {"zip", "12345"},
          {"city", "Berlin"},
          {"bank_name", "Sparkasse"},
          {"iban", "DE02120300000000202051"},
          {"bic", "BYLADEM1001"},
          {"tax_number", "12/345/67890"},
          {"vat_id", "DE123456789"}};
}

// Fills four address lines (company, person, street, place), so the first free line of the address
// window is the fifth, at y 74.5. Country and VAT id are absent here; the tests that need them add
// them.
json customer_record() {
  return {{"id", 7},
          {"customer_number", "KD-10001"},
          {"company", "Kunde GmbH"},
          {"firstname", "Eva"},
          {"lastname", "Schmidt"},
          {"street", "Lindenweg"},
          {"house_number", "12"},
          {"zip", "50667"},
          {"city", "Köln"}};
}

// Fills all four reference rows together with the customer number. The ISO date prints as
// 07.03.2025, and due dates and validity dates are counted from it.
json project_record() {
  return {{"number", "RE-2025-004"},
          {"name", "Gehäuse"},
          {"date", "2025-03-07"},
          {"cust_order_nr", "B-77"}};
}

// Builds `count` items named "Teil 1" to "Teil count", each 2 × 12.50 = 25.00. The names are short
// enough for one line, so every row is 8 high and row n has its middle at 117 + 8 × (n - 1).
json items(int count) {
  json list = json::array();
  for (int i = 1; i <= count; ++i)
    list.push_back(
        {{"name", "Teil " + std::to_string(i)}, {"qty", 2}, {"price", 12.5}, {"total", 25}});
  return list;
}

// The totals match the items: 13 items give 325.00. There is no "tax" member, so these documents
// print no tax row and carry the §19 note instead, which makes their notes one line longer than
// those of a taxed document.
json plain_content(int count) {
  return {{"items", items(count)}, {"subTotal", 25.0 * count}, {"total", 25.0 * count}};
}

// 200 less 10 % is 180, and 19 % of that is 34.20, which gives 214.20. The three items add up to
// only 75, so a renderer that summed the rows instead of printing the given subtotal would be
// noticed.
json discounted_content() {
  return {{"items", items(3)}, {"subTotal", 200}, {"discountPercent", 10},
          {"netTotal", 180},   {"tax", true},     {"total", 214.2}};
}

// The thresholds leave room for the blending at glyph edges in a rendered page, where the darkest
// or purest pixel need not have the exact text colour.
bool is_red(const PdfColour &c) { return c.r > 170 && c.g < 50 && c.b < 50; }
bool is_black(const PdfColour &c) { return c.r < 40 && c.g < 40 && c.b < 40; }

// Holds what one test needs: a directory of its own, a counter for file names and the switch
// between the plain and the hybrid file. The tests that use it directly run on the plain file,
// since `hybrid_` stays false unless a derived fixture sets it.
class PdfDocument : public ::testing::Test {
protected:
  // Writes one document and returns its path, for tests that look at pixels, fonts or metadata as
  // well as text. The settings stay at their defaults; a test of settings or of the GiroCode calls
  // render_document_pdf itself.
  std::filesystem::path render(const std::string &type, const json &content,
                               const json &company = company_record(),
                               const json &customer = customer_record(),
                               const json &project = project_record()) {
    // The counter keeps several files of one test apart, such as rechnung1.pdf and rechnung2.pdf,
    // so that a path returned earlier still names its own file.
    const auto path = dir_.path() / (type + std::to_string(++count_) + ".pdf");
    PdfOptions options;
    // Any XML will do here: the layout must hold for the hybrid file as for the plain one.
    if (hybrid_)
      options.e_invoice_xml = "<rsm:CrossIndustryInvoice/>";
    // The stream is a temporary that is flushed and closed at the end of this statement, so the
    // file is complete before a reader opens the returned path. Binary mode keeps the bytes
    // unchanged on every platform.
    std::ofstream(path, std::ios::binary)
        << render_document_pdf(company, type, customer, project, content, options);
    return path;
  }
  // Short form for tests that need only the text. The company is fixed here; a test with another
  // company goes through render.
  PdfText text_of(const std::string &type, const json &content,
                  const json &customer = customer_record(),
                  const json &project = project_record()) {
    return read_pdf_text(render(type, content, company_record(), customer, project));
  }
  ScopedWorkdir dir_;
  int count_ = 0;
  // Set before the test body by PdfLayout::SetUp. Tests that build their own PdfOptions must look
  // at it themselves, or their second run would repeat the plain file.
  bool hybrid_ = false;
};

// The layout tests run twice: plain, and as an e-invoice in embedded Liberation Sans, PDF/A-3.
class PdfLayout : public PdfDocument, public ::testing::WithParamInterface<bool> {
protected:
  // The fixture is constructed anew for each run, so the parameter has to be copied into the
  // switch each time.
  void SetUp() override { hybrid_ = GetParam(); }
};
INSTANTIATE_TEST_SUITE_P(Both, PdfLayout, ::testing::Values(false, true),
                         [](const auto &param_info) {
                           // The names end up in the test names, as in
                           // "Both/PdfLayout.DiscountAndTaxRows/EInvoice", so a failure shows
                           // which kind of file is affected.
                           return param_info.param ? "EInvoice" : "Plain";
                         });

// The occurrence of `phrase` on `page` whose middle lies at `mid_y`, checked for its x.
void expect_at(const PdfText &text, const std::string &phrase, int page, double mid_y,
               std::optional<double> x_min, std::optional<double> x_max = std::nullopt) {
  // Names the phrase in the failures below, which otherwise report only coordinates from a line
  // shared by all callers.
  SCOPED_TRACE(phrase);
  std::string seen;
  for (const auto &found : text.find_all(phrase, page)) {
    // The same text may stand on several rows, as "25.00 EUR" does for each item, so an occurrence
    // at another height is noted and passed over. Only when none lies within half a millimetre are
    // the noted heights reported.
    if (std::abs(found.mid_y() - mid_y) > 0.5) {
      seen += " " + std::to_string(found.mid_y());
      continue;
    }
    // Callers give the edge the text is aligned to: the left one for left-aligned text, the right
    // one for right-aligned text with std::nullopt on the left. The free edge depends on the
    // font's widths, which differ between the two runs.
    if (x_min) {
      EXPECT_NEAR(found.x_min, *x_min, 0.05);
    }
    if (x_max) {
      EXPECT_NEAR(found.x_max, *x_max, 0.05);
    }
    // The first occurrence at the right height decides; a second one on the same row is not looked
    // at.
    return;
  }
  ADD_FAILURE() << "not at y " << mid_y << " on page " << page << "; found at" << seen;
}

// Walks down a whole invoice once, from the sender line to the page number, then checks colours,
// rules, metadata and fonts. The x values include a cell padding of 1: text in a cell from 10
// starts at 11, and text in a cell ending at 190 or 200 ends at 189 or 199.
TEST_P(PdfLayout, InvoiceWithDiscountAndTaxIsLaidOutInPlace) {
  const auto path = render("rechnung", discounted_content());
  const PdfText text = read_pdf_text(path);
  ASSERT_EQ(text.pages, 1);

  expect_at(text, "Müller 3D-Druck - Hauptstraße 5 - 12345 Berlin", 1, 47.5, 11);
  expect_at(text, "Kunde GmbH", 1, 54.5, 11);
  expect_at(text, "Eva Schmidt", 1, 59.5, 11);
  expect_at(text, "Lindenweg 12", 1, 64.5, 11);
  expect_at(text, "50667 Köln", 1, 69.5, 11);
  expect_at(text, "RECHNUNG", 1, 50, std::nullopt, 189);
  const std::pair<const char *, const char *> info[] = {{"Datum:", "07.03.2025"},
                                                        {"Nummer:", "RE-2025-004"},
                                                        {"Kunden-Nr:", "KD-10001"},
                                                        {"Bestell-Nr:", "B-77"}};
  // The label cells end at 160 and the value cells at 190, one row every 5 mm, so the fourth row
  // has its middle at 57.5 + 15 = 72.5.
  for (int i = 0; i < 4; ++i) {
    expect_at(text, info[i].first, 1, 57.5 + 5 * i, std::nullopt, 159);
    expect_at(text, info[i].second, 1, 57.5 + 5 * i, std::nullopt, 189);
  }
  expect_at(text, "Vielen Dank für Ihren Auftrag.", 1, 95, 11);

  // Head from y = 105, rows of 8 from 113; centred columns by their middle.
  // Middle of the occurrence inside the column from `left` to `right` on the row at `mid_y`.
  const auto centre = [&](const std::string &phrase, double mid_y, double left, double right) {
    // The column limits are needed because a number can occur several times in a row: in row 2 the
    // text "2" is the position, part of "Teil 2" and the quantity. Only the occurrence lying
    // wholly between `left` and `right` counts.
    for (const auto &w : text.find_all(phrase, 1))
      if (std::abs(w.mid_y() - mid_y) < 0.5 && w.x_min >= left && w.x_max <= right)
        return (w.x_min + w.x_max) / 2;
    // No centre on the page is negative, so a phrase that was not found fails the EXPECT_NEAR of
    // the caller.
    return -1.0;
  };
  EXPECT_NEAR(centre("Pos", 109, 10, 25), 17.5, 0.05);
  expect_at(text, "Beschreibung", 1, 109, 26);
  EXPECT_NEAR(centre("Menge", 109, 110, 130), 120, 0.05);
  expect_at(text, "Einzel", 1, 109, std::nullopt, 159);
  expect_at(text, "Gesamt", 1, 109, std::nullopt, 199);
  for (int row = 0; row < 3; ++row) {
    // The head reaches from 105 to 113 and the first row from there to 121, which puts the middles
    // at 117, 125 and 133.
    const double mid = 117 + 8 * row;
    SCOPED_TRACE(row);
    EXPECT_NEAR(centre(std::to_string(row + 1), mid, 10, 25), 17.5, 0.05);
    expect_at(text, "Teil " + std::to_string(row + 1), 1, mid, 26);
    EXPECT_NEAR(centre("2", mid, 110, 130), 120, 0.05);
    // row_text joins the cells of one height from left to right, which also proves that nothing
    // else stands on the row.
    EXPECT_EQ(text.row_text(1, mid), std::to_string(row + 1) + " Teil " + std::to_string(row + 1) +
                                         " 2 12.50 EUR 25.00 EUR");
    expect_at(text, "12.50 EUR", 1, mid, std::nullopt, 159);
    expect_at(text, "25.00 EUR", 1, mid, std::nullopt, 199);
  }
  // Totals from y = 137 + 5.
  EXPECT_EQ(text.row_text(1, 145), "Zwischensumme: 200.00 EUR");
  EXPECT_EQ(text.row_text(1, 151), "Rabatt (10%): - 20.00 EUR");
  EXPECT_EQ(text.row_text(1, 157), "Netto: 180.00 EUR");
  EXPECT_EQ(text.row_text(1, 163), "MwSt 19%: 34.20 EUR");
  // The four rows above take 6 each and end at 166. The grand total has a row of 10, so its middle
  // is at 171 and it ends at 176.
  EXPECT_EQ(text.row_text(1, 171), "Gesamtbetrag: 214.20 EUR");
  expect_at(text, "Zwischensumme:", 1, 145, std::nullopt, 159);
  expect_at(text, "200.00 EUR", 1, 145, std::nullopt, 199);
  const auto grand = text.find("214.20 EUR");
  // poppler's glyph box: Helvetica's ascent and descent, or Liberation Sans' larger ones.
  EXPECT_NEAR(grand->y_max - grand->y_min, (hybrid_ ? 1.117 : 0.925) * 12 * points_to_mm, 0.1);
  // The notes start 10 below the grand total at 186, in lines of 5, which gives the middle 188.5.
  // The payment line follows after a gap of 5, from 196 to 201.
  expect_at(text, "Leistungsdatum entspricht Rechnungsdatum.", 1, 188.5, 11);
  // Taxed content must not claim the small business exemption, so the first note is missing and
  // the service date moves up into its place.
  EXPECT_FALSE(text.find("Gemäß"));
  expect_at(text, "Zahlbar sofort ohne Abzug.", 1, 198.5, 11);
  expect_at(text, "Seite 1/1", 1, 292, std::nullopt);

  // Text extraction knows nothing of colour, so the page is also rendered to pixels, at 300 dpi to
  // make thin rules and underlines measurable.
  const PdfImage page = render_pdf_page(path, 1, 300);
  EXPECT_TRUE(is_red(page.ink(*text.find("Rabatt (10%):"))));
  EXPECT_TRUE(is_red(page.ink(*text.find("- 20.00 EUR"))));
  EXPECT_TRUE(is_black(page.ink(*text.find("Netto:"))));
  EXPECT_TRUE(is_black(page.ink(*text.find("Zwischensumme:"))));
  EXPECT_TRUE(is_black(page.ink(*text.find("Zahlbar sofort ohne Abzug."))));
  const auto sender = text.find("Müller 3D-Druck - Hauptstraße 5 - 12345 Berlin");
  const PdfColour sender_ink = page.ink(*sender);
  // The sender line is grey, not black; the tolerance absorbs the blending at the edges of its
  // small glyphs.
  EXPECT_NEAR(sender_ink.r, 100, 15);
  // The sender line is underlined: ink just under the baseline, also between the words.
  const double baseline = 47.5 + 0.3 * 8 * points_to_mm;
  // The middle of an 8 point line is at 47.5 and its baseline about 0.85 lower, so the strip
  // sampled lies at roughly 48.55 to 48.71. Stepping by 2 mm also meets the gaps between words,
  // which stay white if words are underlined one by one.
  for (double x = sender->x_min + 0.5; x < sender->x_max - 0.5; x += 2)
    EXPECT_LT(page.ink(x, baseline + 0.2, x, baseline + 0.36).r, 200) << x;
  const PdfColour notes = page.ink(*text.find("Leistungsdatum entspricht Rechnungsdatum."));
  EXPECT_NEAR(notes.r, 80, 15);
  // The head ends at 113 and the first row at 121. At x 100 the description column is empty beside
  // "Teil 1", so only the rule itself can darken the strip.
  EXPECT_TRUE(is_black(page.ink(100, 112.8, 100, 113.2))) << "head rule black";
  EXPECT_NEAR(page.ink(100, 120.8, 100, 121.2).r, 220, 8) << "row rule light grey";

  const auto info_map = read_pdf_info(path);
  EXPECT_EQ(info_map.at("Title"), "RECHNUNG RE-2025-004");
  EXPECT_EQ(info_map.at("Author"), "Müller 3D-Druck");
  EXPECT_EQ(info_map.at("Creator"), "Druckkontor");
  EXPECT_EQ(info_map.at("Pages"), "1");
  const auto fonts = read_pdf_fonts(path);
  // Both runs use three fonts. One more means that some text fell out of the ordinary set, as
  // happens on purpose for names beyond Windows-1252.
  EXPECT_EQ(fonts.size(), 3u);
  for (const auto &font : fonts) {
    SCOPED_TRACE(font.name);
    if (hybrid_) {
      // A subset font carries a tag and a plus sign before its name, so the family is searched for
      // behind the plus.
      EXPECT_NE(font.name.find("+LiberationSans"), std::string::npos);
      EXPECT_TRUE(font.embedded);
    } else {
      // rfind with position 0 tests for a prefix, which accepts variants such as "Helvetica-Bold"
      // as well. Helvetica is one of the standard PDF fonts and is expected without an embedded
      // font file.
      EXPECT_EQ(font.name.rfind("Helvetica", 0), 0u);
      EXPECT_FALSE(font.embedded);
    }
    EXPECT_EQ(font.encoding, "WinAnsi");
  }
  // Checks the structure of the file itself, which a tolerant reader may repair silently while the
  // text still comes out right.
  const auto check = qpdf_check(path);
  EXPECT_EQ(check.status, 0) << check.output;
}

// Covers the four known types and two unknown ones. An unknown type gets its own name in capitals
// as title, the thanks as opening sentence, the priced table and "Gesamtbetrag:", but no payment
// line. The lookup is case-sensitive: "Angebot" counts as unknown and so loses the quote's
// sentence and its "Gesamtsumme:".
TEST_P(PdfLayout, EachTypeHasItsTitleSentenceTableAndClosing) {
  struct Case {
    std::string type;
    const char *title;
    const char *opening;
    const char *head;        // the table head row
    const char *total_label; // nullptr: no totals at all
    bool payment_line;
  };
  const Case cases[] = {
      {"angebot", "ANGEBOT", "Gerne unterbreiten wir Ihnen folgendes Angebot:",
       "Pos Beschreibung Menge Einzel Gesamt", "Gesamtsumme:", false},
      {"rechnung", "RECHNUNG", "Vielen Dank für Ihren Auftrag.",
       "Pos Beschreibung Menge Einzel Gesamt", "Gesamtbetrag:", true},
      {"lieferschein", "LIEFERSCHEIN", "Hier erhalten Sie Ihre Lieferung.",
       "Pos Beschreibung Menge", nullptr, false},
      {"stornorechnung", "Stornorechnung",
       "Hiermit stornieren wir die unten genannte Rechnung vollständig.",
       "Pos Beschreibung Menge Einzel Gesamt", "Gesamtbetrag:", false},
      {"Angebot", "ANGEBOT", "Vielen Dank für Ihren Auftrag.",
       "Pos Beschreibung Menge Einzel Gesamt", "Gesamtbetrag:", false},
      {"gutschrift€Ł\U0001F600", "GUTSCHRIFT€Ł?", "Vielen Dank für Ihren Auftrag.",
       "Pos Beschreibung Menge Einzel Gesamt", "Gesamtbetrag:", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.type);
    // With one item the table ends at 121 and the totals start at 126, so the subtotal is at 129,
    // the grand total at 137 and the notes start at 152.
    const PdfText text = text_of(c.type, plain_content(1));
    EXPECT_EQ(text.row_text(1, 50), c.title);
    EXPECT_EQ(text.row_text(1, 95), c.opening);
    EXPECT_EQ(text.row_text(1, 109), c.head);
    const std::string all = text.page_text(1);
    // A delivery note has no prices, so the labels and the notes are searched for on the whole
    // page instead of at one height, where a shifted line would go unnoticed.
    if (c.total_label) {
      EXPECT_EQ(text.row_text(1, 129), "Zwischensumme: 25.00 EUR");
      EXPECT_EQ(text.row_text(1, 137), std::string(c.total_label) + " 25.00 EUR");
      EXPECT_EQ(text.row_text(1, 154.5), "Gemäß §19 UStG wird keine Umsatzsteuer berechnet.");
      EXPECT_EQ(text.row_text(1, 159.5), "Leistungsdatum entspricht Rechnungsdatum.");
    } else {
      EXPECT_EQ(all.find("Zwischensumme"), std::string::npos);
      EXPECT_EQ(all.find("Gesamtbetrag"), std::string::npos);
      EXPECT_EQ(all.find("Leistungsdatum"), std::string::npos);
    }
    // The two note lines end at 162 and the payment line would follow 5 lower. An empty text means
    // that no row stands there, which is expected for every type except the invoice.
    EXPECT_EQ(text.row_text(1, 169.5), c.payment_line ? "Zahlbar sofort ohne Abzug." : "");
  }
}

// The record of a cancellation: its own number and date, and in the "cancels_" members those of
// the invoice it cancels. The two dates differ, so a test can tell which one is printed.
json cancellation_project() {
  return {{"number", "ST-2027-001"},
          {"name", "Gehäuse"},
          {"date", "2027-02-10"},
          {"cust_order_nr", "B-77"},
          {"cancels_number", "RE-2027-004"},
          {"cancels_date", "2027-01-02"},
          {"cancels_path", "Kunden/KD-10001_Kunde_GmbH/2027/01/RE-2027-004_Gehäuse.json"}};
}

// Checks that a cancellation names its invoice, shows the amounts with the opposite sign and never
// asks for money. Quantities stay positive while prices and totals turn negative, so that quantity
// times price still gives the row's total.
TEST_P(PdfLayout, CancellationNamesItsInvoiceAndPrintsItsAmountsNegated) {
  // 4 × 12.50 + 30.00 = 80.00; 10 % off: 72.00; 19 %: 13.68; 85.68.
  const json taxed = {{"items",
                       {{{"name", "Halterung PETG"}, {"qty", 4}, {"price", 12.5}, {"total", 50}},
                        {{"name", "Gehäuse"}, {"qty", 1}, {"price", 30}, {"total", 30}}}},
                      {"subTotal", 80},
                      {"discountPercent", 10},
                      {"netTotal", 72},
                      {"tax", true},
                      {"total", 85.68}};
  // Without a "tax" member the document gets the §19 note and no tax row, here with the amounts
  // negated as well.
  const json small_business = {
      {"items", {{{"name", "Figur"}, {"qty", 2}, {"price", 59.5}, {"total", 119}}}},
      {"subTotal", 119},
      {"total", 119}};
  // "02.01.2027" is not in the ISO form, so the reference line prints the number alone, without
  // "vom". A service period of the cancellation's own takes precedence over the invoice's date.
  json undated = cancellation_project();
  undated["cancels_date"] = "02.01.2027";
  undated["service_date"] = "2026-12-01/2026-12-15";

  struct Case {
    const char *name;
    json project, invoice;
    AmountFormat format;
    // The rows from the one under the opening sentence to the last note, top to bottom.
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {"discount and 19 %",
       cancellation_project(),
       taxed,
       AmountFormat::point,
       {"Storno zu Rechnung RE-2027-004 vom 02.01.2027", "Pos Beschreibung Menge Einzel Gesamt",
        "1 Halterung PETG 4 -12.50 EUR -50.00 EUR", "2 Gehäuse 1 -30.00 EUR -30.00 EUR",
        "Zwischensumme: -80.00 EUR", "Rabatt (10%): + 8.00 EUR", "Netto: -72.00 EUR",
        "MwSt 19%: -13.68 EUR", "Gesamtbetrag: -85.68 EUR", "Leistungsdatum: 02.01.2027"}},
      {"discount and 19 %, German amounts",
       cancellation_project(),
       taxed,
       AmountFormat::german,
       {"Storno zu Rechnung RE-2027-004 vom 02.01.2027", "Pos Beschreibung Menge Einzel Gesamt",
        "1 Halterung PETG 4 -12,50 € -50,00 €", "2 Gehäuse 1 -30,00 € -30,00 €",
        "Zwischensumme: -80,00 €", "Rabatt (10%): + 8,00 €", "Netto: -72,00 €",
        "MwSt 19%: -13,68 €", "Gesamtbetrag: -85,68 €", "Leistungsdatum: 02.01.2027"}},
      {"small business",
       cancellation_project(),
       small_business,
       AmountFormat::german,
       {"Storno zu Rechnung RE-2027-004 vom 02.01.2027", "Pos Beschreibung Menge Einzel Gesamt",
        "1 Figur 2 -59,50 € -119,00 €", "Zwischensumme: -119,00 €", "Gesamtbetrag: -119,00 €",
        "Gemäß §19 UStG wird keine Umsatzsteuer berechnet.", "Leistungsdatum: 02.01.2027"}},
      {"the cancelled invoice's date not a day, a service period of its own",
       undated,
       small_business,
       AmountFormat::point,
       {"Storno zu Rechnung RE-2027-004", "Pos Beschreibung Menge Einzel Gesamt",
        "1 Figur 2 -59.50 EUR -119.00 EUR", "Zwischensumme: -119.00 EUR",
        "Gesamtbetrag: -119.00 EUR", "Gemäß §19 UStG wird keine Umsatzsteuer berechnet.",
        "Leistungszeitraum: 01.12.2026 – 15.12.2026"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir_.path() / "storno.pdf";
    PdfOptions options;
    // Whatever the settings and the caller pass, nothing asks for payment.
    options.settings = {14, 30, c.format};
    options.girocode = "BCD\n002\n1\nSCT\n\nMüller\nDE02120300000000202051\nEUR85.68";
    if (hybrid_)
      options.e_invoice_xml = "<rsm:CrossIndustryInvoice/>";
    // The amounts are negated by negated_content before rendering, not by the renderer, which
    // prints the signs it gets. From a subtotal of -80 the 10 % discount is -8, and taking it off
    // prints as "+ 8.00 EUR".
    write_file(path, render_document_pdf(company_record(), "stornorechnung", customer_record(),
                                         c.project, negated_content(c.invoice), options));
    const PdfText text = read_pdf_text(path);
    ASSERT_EQ(text.pages, 1);
    expect_at(text, "Stornorechnung", 1, 50, std::nullopt, 189);
    EXPECT_EQ(text.row_text(1, 57.5), "Datum: 10.02.2027");
    EXPECT_EQ(text.row_text(1, 62.5), "Nummer: ST-2027-001");
    EXPECT_EQ(text.row_text(1, 95),
              "Hiermit stornieren wir die unten genannte Rechnung vollständig.");
    // The reference line stands at 102.5 and pushes the table head from its usual middle of 109 to
    // 114.
    expect_at(text, c.rows.front(), 1, 102.5, 11);
    // Everything below moves down by that line.
    EXPECT_EQ(text.row_text(1, 114), "Pos Beschreibung Menge Einzel Gesamt");
    std::vector<std::string> rows;
    // The limits leave out the opening sentence at 95 and the page footer, whose text starts below
    // 250. Comparing the complete list of rows also catches an additional line, which checks at
    // single heights would miss.
    for (const PdfRow &row : text.rows(1))
      if (row.mid_y > 100 && row.mid_y < 250)
        rows.push_back(row.text());
    EXPECT_EQ(rows, c.rows);
    const std::string all = text.page_text(1);
    // The words belong to the payment line, the code's caption, a due date and a quote's validity.
    // "- -" would show that a minus sign was put in front of an amount that is already negative.
    for (const char *absent : {"Zahlbar", "GiroCode", "bis ", "gültig", "- -"})
      EXPECT_EQ(all.find(absent), std::string::npos) << absent;
    EXPECT_EQ(read_pdf_info(path).at("Title"), "Stornorechnung ST-2027-001");
  }
}

// Prices, totals and the tax flag are deliberately unusable here. The same values fail an invoice,
// but a delivery note must not even look at them, so rendering has to succeed.
TEST_P(PdfLayout, DeliveryNoteShowsQuantitiesOnlyAndReadsNoAmount) {
  json content = {{"items",
                   {{{"name", "Halter"}, {"qty", "3 Stk. € \U0001F600"}, {"price", "12,50"}},
                    {{"name", "Deckel"}, {"qty", 1.5}, {"price", nullptr}, {"total", "x"}}}},
                  {"subTotal", "abc"},
                  {"total", nullptr},
                  {"tax", true}};
  const PdfText text = text_of("lieferschein", content);
  const auto menge = text.find("Menge", 1);
  ASSERT_TRUE(menge);
  // Without the price columns the quantity column spans 160 to 200, so its texts are centred on
  // 180 instead of 120.
  EXPECT_NEAR((menge->x_min + menge->x_max) / 2, 180, 0.05);
  // A quantity given as text prints as it is, with its unit. The euro sign exists in Windows-1252,
  // the emoji does not and becomes a question mark.
  EXPECT_EQ(text.row_text(1, 117), "1 Halter 3 Stk. € ?");
  EXPECT_EQ(text.row_text(1, 125), "2 Deckel 1.5");
  const auto qty = text.find("1.5", 1);
  EXPECT_NEAR((qty->x_min + qty->x_max) / 2, 180, 0.05);
  EXPECT_EQ(text.page_text(1).find("EUR"), std::string::npos);
}

// A numeric quantity follows the chosen amount format, including the thousands separator: 1500
// prints as "1500 g" or "1.500 g". A quantity stored as text keeps its comma in both formats, and
// it has no separate unit to append.
TEST_F(PdfDocument, QuantitiesPrintInTheAmountFormWithTheirUnit) {
  // 1.5 h × 40 + 1500 g × 0.02 + "2,5 h" (filed before the unit had a member) × 40.
  const json content = {
      {"items",
       {{{"name", "Konstruktion"}, {"qty", 1.5}, {"unit", "h"}, {"price", 40}, {"total", 60}},
        {{"name", "Filament"}, {"qty", 1500}, {"unit", "g"}, {"price", 0.02}, {"total", 30}},
        {{"name", "Montage"}, {"qty", "2,5 h"}, {"price", 40}, {"total", 100}}}},
      {"subTotal", 190},
      {"total", 190}};
  struct Case {
    AmountFormat format;
    const char *rows[3];
  };
  const Case cases[] = {
      {AmountFormat::point,
       {"1 Konstruktion 1.5 h 40.00 EUR 60.00 EUR", "2 Filament 1500 g 0.02 EUR 30.00 EUR",
        "3 Montage 2,5 h 40.00 EUR 100.00 EUR"}},
      {AmountFormat::german,
       {"1 Konstruktion 1,5 h 40,00 € 60,00 €", "2 Filament 1.500 g 0,02 € 30,00 €",
        "3 Montage 2,5 h 40,00 € 100,00 €"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.rows[0]);
    PdfOptions options;
    options.settings.amounts = c.format;
    const auto path = dir_.path() / "quantities.pdf";
    write_file(path, render_document_pdf(company_record(), "rechnung", customer_record(),
                                         project_record(), content, options));
    const PdfText text = read_pdf_text(path);
    for (int row = 0; row < 3; ++row)
      EXPECT_EQ(text.row_text(1, 117 + 8 * row), c.rows[row]);
  }
}

// Each case gives the rows above the grand total. Discount and tax amounts are derived from the
// content, so the cases cover which amount they start from, how they round and which inputs count
// as given.
TEST_P(PdfLayout, DiscountAndTaxRows) {
  struct Case {
    const char *name;
    json content;
    std::vector<std::string> rows; // from y = 145 on, until the grand total
  };
  const Case cases[] = {
      {"discount, tax on the net total",
       {{"subTotal", 200},
        {"discountPercent", 10},
        {"netTotal", 180},
        {"tax", true},
        {"total", 214.2}},
       {"Zwischensumme: 200.00 EUR", "Rabatt (10%): - 20.00 EUR", "Netto: 180.00 EUR",
        "MwSt 19%: 34.20 EUR"}},
      {"no net total: tax from the subtotal before discount",
       {{"subTotal", 200}, {"discountPercent", 10}, {"tax", true}, {"total", 0}},
       {"Zwischensumme: 200.00 EUR", "Rabatt (10%): - 20.00 EUR", "Netto: 180.00 EUR",
        "MwSt 19%: 38.00 EUR"}},
      {"cent rounding of the derived amounts",
       {{"subTotal", 10.05}, {"discountPercent", 10}, {"total", 9.04}},
       {"Zwischensumme: 10.05 EUR", "Rabatt (10%): - 1.01 EUR", "Netto: 9.04 EUR"}},
      {"fractional percentage, amounts as text",
       {{"subTotal", " 80 "}, {"discountPercent", "12.5"}, {"total", "70"}},
       {"Zwischensumme: 80.00 EUR", "Rabatt (12.5%): - 10.00 EUR", "Netto: 70.00 EUR"}},
      {"tax given as the text false still counts",
       {{"subTotal", 100}, {"tax", "false"}, {"total", 119}},
       {"Zwischensumme: 100.00 EUR", "MwSt 19%: 19.00 EUR"}},
      {"zero or negative discount prints no discount rows",
       {{"subTotal", 100}, {"discountPercent", -5}, {"tax", 0}, {"total", 100}},
       {"Zwischensumme: 100.00 EUR"}},
      {"nothing given", json::object(), {"Zwischensumme: 0.00 EUR"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    json content = c.content;
    // Without items the table consists of its head and ends at 113. The totals start at 118, so
    // the first row has its middle at 121 and the others follow every 6 mm.
    content["items"] = json::array();
    const PdfText text = text_of("rechnung", content);
    for (std::size_t i = 0; i < c.rows.size(); ++i)
      EXPECT_EQ(text.row_text(1, 121 + 6 * i), c.rows[i]);
    // The subtrahend 3 goes from the middle of a row of 6 back to its top, and 5 is half of the
    // grand total's row of 10. With four rows this is 121 + 24 - 3 + 5 = 147.
    const double grand_mid = 121 + 6 * c.rows.size() - 3 + 5;
    // Only the label is compared, because the total in some cases is a placeholder that does not
    // fit the rows, such as 0 in the one without a net total.
    EXPECT_EQ(text.row_text(1, grand_mid).rfind("Gesamtbetrag: ", 0), 0u);
    const bool taxed = c.rows.back().rfind("MwSt", 0) == 0;
    // Half the grand total's row, the gap of 10 and half a note line make 5 + 12.5. With four rows
    // the first note is at 147 + 17.5 = 164.5.
    EXPECT_EQ(text.row_text(1, grand_mid + 5 + 12.5),
              taxed ? "Leistungsdatum entspricht Rechnungsdatum."
                    : "Gemäß §19 UStG wird keine Umsatzsteuer berechnet.");
  }
}

// An item is dropped when its name is empty and its price is zero, false or missing. The position
// counts printed rows, not entries: eight entries give the numbers 1 to 4 without gaps.
TEST_P(PdfLayout, ItemsWithoutNameAndWithZeroPriceAreLeftOut) {
  json content = plain_content(0);
  content["items"] = {{{"name", ""}, {"price", 0}},
                      {{"name", ""}, {"price", "0"}, {"qty", 1}},
                      {{"name", "Halter"}},
                      {{"price", 5}, {"total", 5}},
                      {{"name", ""}, {"price", false}},
                      {{"name", nullptr}, {"price", 0.0}},
                      json::object(),
                      {{"name", "Müller € Spezial \U0001F600"},
                       {"qty", "2 € \U0001F600"},
                       {"price", 1},
                       {"total", 2}}};
  const PdfText text = text_of("rechnung", content);
  // The price is the text "0", not the number, so the entry is kept even without a name. Its total
  // is missing, which counts as zero; a total that is present but null would fail the rendering.
  EXPECT_EQ(text.row_text(1, 117), "1 1 0.00 EUR 0.00 EUR") << "a price as text is printed";
  EXPECT_EQ(text.row_text(1, 125), "2 Halter 0.00 EUR 0.00 EUR");
  EXPECT_EQ(text.row_text(1, 133), "3 5.00 EUR 5.00 EUR");
  EXPECT_EQ(text.row_text(1, 141), "4 Müller € Spezial ? 2 € ? 1.00 EUR 2.00 EUR");
  // Four rows end at 145, so the subtotal is at 153. It prints the content's 0.00, although the
  // printed rows add up to 7.00.
  EXPECT_EQ(text.row_text(1, 153), "Zwischensumme: 0.00 EUR");
}

// Dropping every item must leave neither an empty row nor a gap: the totals start right below the
// head, as they do for an empty list.
TEST_P(PdfLayout, OnlyEmptyItemsLeaveTheHeadAndTheTotals) {
  json content = plain_content(0);
  content["items"] = {{{"name", ""}, {"price", 0}}, {{"name", ""}}};
  content["subTotal"] = 10;
  const PdfText text = text_of("angebot", content);
  EXPECT_EQ(text.row_text(1, 109), "Pos Beschreibung Menge Einzel Gesamt");
  EXPECT_EQ(text.row_text(1, 121), "Zwischensumme: 10.00 EUR");
}

// An empty address member takes no line, so the lines below it move up. Blank text, null and an
// empty string all count as empty, and a house number given as a number prints like text.
TEST_P(PdfLayout, AddressAndInformationRowsSkipEmptyMembers) {
  json customer = {{"firstname", "  "},     {"lastname", nullptr},  {"company", ""},
                   {"street", "Lindenweg"}, {"house_number", 12},   {"zip", "50667"},
                   {"city", "Köln"},        {"customer_number", ""}};
  json project = {{"number", "ANG-2025-002"}, {"date", "07.03.2025"}, {"cust_order_nr", "B-1"}};
  const PdfText text = text_of("angebot", plain_content(1), customer, project);
  EXPECT_EQ(text.row_text(1, 54.5), "Lindenweg 12");
  EXPECT_EQ(text.row_text(1, 59.5), "50667 Köln");
  // A date that is not in the ISO form is printed as it was entered.
  EXPECT_EQ(text.row_text(1, 57.5), "Datum: 07.03.2025");
  EXPECT_EQ(text.row_text(1, 62.5), "Nummer: ANG-2025-002");
  // The customer number is empty, so its row is left out and the order number moves from 72.5 up
  // to 67.5.
  EXPECT_EQ(text.row_text(1, 67.5), "Bestell-Nr: B-1");
  EXPECT_EQ(text.row_text(1, 72.5), "");

  // Only first name: the name line is trimmed, not " Eva".
  customer["firstname"] = "Eva";
  // The date row differs from the customer number: without a date its label remains, with nothing
  // beside it.
  project.erase("date");
  const PdfText named = text_of("angebot", plain_content(1), customer, project);
  expect_at(named, "Eva", 1, 54.5, 11);
  EXPECT_EQ(named.row_text(1, 57.5), "Datum:");
}

// Names and codes are recognised in German or English and in either case, and print as the German
// name in capitals. An unknown country is merely set in capitals, umlauts included. Germany, an
// empty text and null give no line.
TEST_P(PdfLayout, ForeignAddressEndsWithItsCountryInGermanCapitals) {
  const std::pair<json, const char *> cases[] = {
      {"Österreich", "ÖSTERREICH"},
      {"Austria", "ÖSTERREICH"},
      {"ch", "SCHWEIZ"},
      {"Dänemark", "DÄNEMARK"},
      {"Atlantis", "ATLANTIS"},
      {"Deutschland", ""},
      {"Germany", ""},
      {"DE", ""},
      {"", ""},
      {json(), ""},
  };
  for (const auto &[country, line] : cases) {
    SCOPED_TRACE(country.dump());
    json customer = customer_record();
    customer["country"] = country;
    const PdfText text = text_of("rechnung", plain_content(1), customer);
    EXPECT_EQ(text.row_text(1, 69.5), "50667 Köln");
    // The four lines of the record fill 54.5 to 69.5, so the country, when there is one, stands at
    // 74.5.
    EXPECT_EQ(text.row_text(1, 74.5), line);
    if (*line)
      expect_at(text, line, 1, 74.5, 11);
  }
}

// An empty object stands for a company that was never stored. The page header and the author fall
// back to "Meine Firma", while the sender line has no fallback and shows only its two separators.
TEST_P(PdfLayout, NoCompanyRecordStillPrintsTheSenderSeparators) {
  const auto path = render("rechnung", plain_content(1), json::object());
  const PdfText text = read_pdf_text(path);
  EXPECT_EQ(text.row_text(1, 15), "Meine Firma");
  EXPECT_EQ(text.row_text(1, 47.5), "- -");
  EXPECT_EQ(read_pdf_info(path).at("Author"), "Meine Firma");
}

// Address lines may hold letters that the ordinary fonts cannot show. They are expected unchanged,
// in a composite font that joins the others; only the emoji, which that font lacks too, becomes a
// question mark.
TEST_P(PdfLayout, NamesBeyondWindows1252PrintAsWrittenInTheAddress) {
  struct Case {
    json customer;
    std::vector<std::string> lines; // the address rows from y = 54.5 on, 5 mm apart
  };
  const Case cases[] = {
      {{{"company", "Şahin Yılmaz Kunststoff"},
        {"firstname", "Zofia"},
        {"lastname", "Wójcik"},
        {"street", "Łódzer Straße"},
        {"house_number", "3"},
        {"zip", "50667"},
        {"city", "Köln"}},
       {"Şahin Yılmaz Kunststoff", "Zofia Wójcik", "Łódzer Straße 3", "50667 Köln"}},
      {{{"firstname", "Antonín"},
        {"lastname", "Dvořák"},
        {"street", "Οδός Ερμού"},
        {"house_number", "12"},
        {"zip", "105 63"},
        {"city", "Αθήνα"}},
       {"Antonín Dvořák", "Οδός Ερμού 12", "105 63 Αθήνα"}},
      {{{"company", "Pfeil → Werk \U0001F600"},
        {"lastname", "Kim"},
        {"street", "Ring"},
        {"house_number", "1"},
        {"zip", "1010"},
        {"city", "Wien"}},
       {"Pfeil → Werk ?", "Kim", "Ring 1", "1010 Wien"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.lines.front());
    json customer = c.customer;
    customer["customer_number"] = "KD-10001";
    const auto path = render("rechnung", plain_content(1), company_record(), customer);
    const PdfText text = read_pdf_text(path);
    for (std::size_t i = 0; i < c.lines.size(); ++i)
      expect_at(text, c.lines[i], 1, 54.5 + 5.0 * static_cast<double>(i), 11);
    // The row after the last line must be free, which shows that no name was split or printed
    // twice. The reference rows do not interfere, because their heights lie 2 to 3 mm off those of
    // the address.
    EXPECT_EQ(text.row_text(1, 54.5 + 5.0 * static_cast<double>(c.lines.size())), "");
    EXPECT_EQ(text.row_text(1, 57.5), "Datum: 07.03.2025");
    EXPECT_EQ(text.row_text(1, 67.5), "Kunden-Nr: KD-10001");
    expect_at(text, "RECHNUNG", 1, 50, std::nullopt, 189);
    // At least one composite font must be present, or the letters were printed in some other way.
    // In the hybrid file every font has to be embedded, whereas the plain file may still refer to
    // Helvetica without embedding it.
    bool composite = false;
    for (const auto &font : read_pdf_fonts(path)) {
      SCOPED_TRACE(font.name);
      composite = composite || font.type == "CID TrueType";
      EXPECT_TRUE(font.embedded || !hybrid_);
    }
    EXPECT_TRUE(composite);
    const auto check = qpdf_check(path);
    EXPECT_EQ(check.status, 0) << check.output;
  }
}

// The address window is 85 mm wide from x 10. A name may take two lines, street and place one
// each, and what does not fit ends in an ellipsis. Without this a long line would run into the
// reference rows beside it.
TEST_P(PdfLayout, LongAddressLinesStayInsideTheAddressWindow) {
  struct Field {
    std::string text;
    std::size_t rows;
    bool whole; // false: the last row ends in "…"
  };
  struct Case {
    const char *name;
    json customer;
    json company;
    std::vector<Field> fields; // from y = 54.5 on
  };
  // The name is so long that the sender line, which also has to hold street and place, exceeds the
  // window and must be shortened.
  json long_sender = company_record();
  long_sender["company"] = "Müller & Söhne Additive Fertigung und Prototypenbau GmbH";
  const Case cases[] = {
      {"a club's name takes a second line, sender line shortened",
       {{"company", "Förderverein der Freiwilligen Feuerwehr Großkleinstadt am Main e. V."},
        {"firstname", "Eva"},
        {"lastname", "Schmidt"},
        {"street", "Lindenweg"},
        {"house_number", "12"},
        {"zip", "50667"},
        {"city", "Köln"}},
       long_sender,
       {{"Förderverein der Freiwilligen Feuerwehr Großkleinstadt am Main e. V.", 2, true},
        {"Eva Schmidt", 1, true},
        {"Lindenweg 12", 1, true},
        {"50667 Köln", 1, true}}},
      {"a name of three lines keeps two",
       {{"firstname", "Maximiliane"},
        {"lastname", "Müller-Lüdenscheidt-Wichtelhausen von und zu Hohenzollern-Sigmaringen-"
                     "Donaueschingen und Fürstenberg"},
        {"street", "Lindenweg"},
        {"house_number", "12"},
        {"zip", "50667"},
        {"city", "Köln"}},
       company_record(),
       {{"Maximiliane Müller-Lüdenscheidt-Wichtelhausen von und zu Hohenzollern-Sigmaringen-"
         "Donaueschingen und Fürstenberg",
         2, false},
        {"Lindenweg 12", 1, true},
        {"50667 Köln", 1, true}}},
      {"street and place are shortened",
       {{"company", "Kunde GmbH"},
        {"street", "Straße der Deutsch-Sowjetischen Freundschaft und des Friedens"},
        {"house_number", "1234a"},
        {"zip", "60528"},
        {"city", "Frankfurt am Main-Niederrad Gewerbegebiet Lyoner Viertel Süd-West"}},
       company_record(),
       {{"Kunde GmbH", 1, true},
        {"Straße der Deutsch-Sowjetischen Freundschaft und des Friedens 1234a", 1, false},
        {"60528 Frankfurt am Main-Niederrad Gewerbegebiet Lyoner Viertel Süd-West", 1, false}}},
      {"a Turkish company's name wraps in the composite font",
       {{"company", "Şahin Yılmaz Çağlayan Öztürk Gıda Sanayi ve Ticaret Anonim Şirketi"},
        {"street", "Łódzer Straße"},
        {"house_number", "7"},
        {"zip", "50667"},
        {"city", "Köln"}},
       company_record(),
       {{"Şahin Yılmaz Çağlayan Öztürk Gıda Sanayi ve Ticaret Anonim Şirketi", 2, true},
        {"Łódzer Straße 7", 1, true},
        {"50667 Köln", 1, true}}},
  };
  const std::string ellipsis = "…";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const PdfText text = read_pdf_text(render("rechnung", plain_content(1), c.company, c.customer));
    // Moves on by 5 for each row read, across all fields, so a name of two lines shifts the
    // expected height of street and place.
    double mid = 54.5;
    for (const Field &field : c.fields) {
      SCOPED_TRACE(field.text);
      std::string joined;
      for (std::size_t i = 0; i < field.rows; ++i, mid += 5) {
        const std::string row = text.row_text(1, mid);
        EXPECT_FALSE(row.empty()) << mid;
        // Rows are joined by one space, so a wrapped name equals the original only if the line was
        // broken at a space and no letter was lost.
        joined += (joined.empty() ? "" : " ") + row;
      }
      if (field.whole) {
        EXPECT_EQ(joined, field.text);
      } else {
        // The length check comes first because the subtraction below is unsigned and would wrap
        // around for a shorter text. The ellipsis counts as three bytes in UTF-8.
        ASSERT_GT(joined.size(), ellipsis.size());
        ASSERT_EQ(joined.substr(joined.size() - ellipsis.size()), ellipsis);
        // What stands before the ellipsis must be an unchanged beginning of the field, so
        // shortening may cut at the end but not alter or skip anything.
        EXPECT_EQ(field.text.rfind(joined.substr(0, joined.size() - ellipsis.size()), 0), 0u);
      }
    }
    EXPECT_EQ(text.row_text(1, mid), "") << "nothing more in the window";

    // Everything left of the information block ends inside the window; the block is intact.
    for (const PdfWord &word : text.words) {
      // The title and the reference rows are right-aligned and begin beyond x 120, so this limit
      // picks out the words of the sender line and the address.
      if (word.page == 1 && word.mid_y() > 45 && word.mid_y() < 85 && word.x_min < 120) {
        EXPECT_LE(word.x_max, 10 + 85 + 0.05) << word.text;
      }
    }
    const std::string sender = text.row_text(1, 47.5);
    if (c.company["company"] == long_sender["company"]) {
      EXPECT_EQ(sender.substr(sender.size() - ellipsis.size()), ellipsis) << sender;
    } else {
      EXPECT_EQ(sender, "Müller 3D-Druck - Hauptstraße 5 - 12345 Berlin");
    }
    // A name of two lines must not push the title, the reference rows or the opening sentence
    // down; these keep their fixed heights.
    expect_at(text, "RECHNUNG", 1, 50, std::nullopt, 189);
    EXPECT_EQ(text.row_text(1, 57.5), "Datum: 07.03.2025");
    EXPECT_EQ(text.row_text(1, 62.5), "Nummer: RE-2025-004");
    expect_at(text, "Vielen Dank für Ihren Auftrag.", 1, 95, 11);
  }
}

// Thirteen rows end at 217, the totals at 238 and the two notes at 258. The payment line would
// need 263 to 268, past the break at 262, and so opens page 2 at 45 with its middle at 47.5.
TEST_P(PdfLayout, InvoiceWithThirteenItemsPutsOnlyThePaymentLineOnPageTwo) {
  const PdfText text = text_of("rechnung", plain_content(13));
  ASSERT_EQ(text.pages, 2);
  EXPECT_EQ(text.row_text(1, 225), "Zwischensumme: 325.00 EUR");
  EXPECT_EQ(text.row_text(1, 233), "Gesamtbetrag: 325.00 EUR");
  EXPECT_EQ(text.row_text(1, 250.5), "Gemäß §19 UStG wird keine Umsatzsteuer berechnet.");
  EXPECT_EQ(text.row_text(1, 255.5), "Leistungsdatum entspricht Rechnungsdatum.");
  expect_at(text, "Zahlbar sofort ohne Abzug.", 2, 47.5, 11);
  // The second page carries the company's frame too, and its footer counts both pages.
  EXPECT_EQ(text.row_text(2, 15), "Müller 3D-Druck");
  EXPECT_EQ(text.row_text(2, 292), "Seite 2/2");
}

// Discount and net rows add 12 mm compared with the plain invoice: the grand total ends at 250 and
// the notes would run from 260 to 265. The first line already crosses 262, so both move to page 2
// together.
TEST_P(PdfLayout, QuoteWithThirteenItemsAndDiscountMovesBothNoteLines) {
  json content = plain_content(13);
  content["discountPercent"] = 10;
  const PdfText text = text_of("angebot", content);
  ASSERT_EQ(text.pages, 2);
  EXPECT_EQ(text.row_text(1, 231), "Rabatt (10%): - 32.50 EUR");
  // The grand total still reads 325.00, because it is printed as the content gives it and not
  // recomputed from the discount.
  EXPECT_EQ(text.row_text(1, 245), "Gesamtsumme: 325.00 EUR");
  EXPECT_EQ(text.row_text(2, 47.5), "Gemäß §19 UStG wird keine Umsatzsteuer berechnet.");
  EXPECT_EQ(text.row_text(2, 52.5), "Leistungsdatum entspricht Rechnungsdatum.");
  EXPECT_EQ(text.page_text(2).find("Zahlbar"), std::string::npos);
}

// Fourteen rows end at 225 and eighteen at 257. Thirteen, ending at 217, still keep the totals on
// the first page, so the two counts are the first that moves them and the last that fits the page
// itself.
TEST_P(PdfLayout, TotalsMoveToANewPageBelowTheTableOfFourteenToEighteenRows) {
  for (int count : {14, 18}) {
    SCOPED_TRACE(count);
    const PdfText text = text_of("rechnung", plain_content(count));
    ASSERT_EQ(text.pages, 2);
    EXPECT_EQ(text.row_text(1, 117 + 8 * (count - 1)).rfind(std::to_string(count) + " Teil", 0),
              0u);
    EXPECT_EQ(text.row_text(2, 15), "Müller 3D-Druck");
    // The gap of 5 above the totals is kept on the new page: 45 + 5 + half a row of 6 gives 53.
    EXPECT_EQ(text.row_text(2, 53), "Zwischensumme: " + std::to_string(25 * count) + ".00 EUR");
    EXPECT_EQ(text.page_text(1).find("Zwischensumme"), std::string::npos);
  }
}

// The first page has room for 18 rows, from 113 to 257. Later pages start at 45 and hold 27,
// ending at 261, just before the break at 262. The 46th item is therefore the first on page 3.
TEST_P(PdfLayout, RowsFillEighteenThenTwentySevenPerPage) {
  const auto path = render("rechnung", plain_content(46));
  const PdfText text = read_pdf_text(path);
  ASSERT_EQ(text.pages, 3);
  EXPECT_EQ(read_pdf_info(path).at("Pages"), "3");
  expect_at(text, "Teil 18", 1, 253, 26);
  expect_at(text, "Teil 19", 2, 49, 26);
  expect_at(text, "Teil 45", 2, 257, 26);
  expect_at(text, "Teil 46", 3, 49, 26);
  EXPECT_FALSE(text.find("Beschreibung", 2)) << "the head is not repeated";
  // One row on page 3 ends at 53, so the subtotal has its middle at 53 + 5 + 3 = 61.
  EXPECT_EQ(text.row_text(3, 61), "Zwischensumme: 1150.00 EUR");
  for (int page = 1; page <= 3; ++page) {
    SCOPED_TRACE(page);
    EXPECT_EQ(text.row_text(page, 15), "Müller 3D-Druck");
    EXPECT_EQ(text.row_text(page, 22.5), "Schicht für Schicht");
    EXPECT_EQ(text.row_text(page, 292), "Seite " + std::to_string(page) + "/3");
    // The footer's columns share one height, so their first lines are read as a single row.
    EXPECT_EQ(text.row_text(page, 267), "Müller 3D-Druck Bank: Sparkasse St-Nr: 12/345/67890");
  }
}

// A priced document refuses an amount it cannot read instead of printing zero. The message has to
// name the member at fault, so each case gives the word to look for. A missing member is not an
// error and counts as zero, but one that is null is.
TEST_F(PdfDocument, AmountsThatAreNoNumbersFailTheRendering) {
  struct Case {
    const char *name;
    json content;
    const char *member;
  };
  const Case cases[] = {
      {"price with a decimal comma",
       {{"items", {{{"name", "A"}, {"price", "12,50"}, {"total", 1}}}}},
       "price"},
      {"null total of an item",
       {{"items", {{{"name", "A"}, {"price", 1}, {"total", nullptr}}}}},
       "total"},
      {"null subtotal", {{"subTotal", nullptr}}, "subTotal"},
      {"text discount", {{"discountPercent", "zehn"}}, "discountPercent"},
      {"null net total with tax", {{"tax", true}, {"netTotal", nullptr}}, "netTotal"},
      {"array grand total", {{"total", json::array()}}, "total"},
      {"items not a list", {{"items", "A"}}, "items"},
      {"null items", {{"items", nullptr}}, "items"},
      // An entry of the list that is no item object fails like an amount that is no number.
      {"text entry in items",
       {{"items", {{{"name", "A"}, {"price", 1}, {"total", 1}}, "abc"}}},
       "items"},
      {"null entry in items", {{"items", {nullptr}}}, "items"},
      {"number entry in items", {{"items", {5}}}, "items"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    try {
      render_document_pdf(company_record(), "rechnung", customer_record(), project_record(),
                          c.content);
      // Reached only when nothing was thrown. An exception of another type is not caught here and
      // fails the test as well.
      ADD_FAILURE() << "rendered";
    } catch (const std::invalid_argument &e) {
      // Checks for the member's name only, so the wording around it may change freely.
      EXPECT_NE(std::string(e.what()).find(c.member), std::string::npos) << e.what();
    }
  }
  // A null net total is never read without tax.
  EXPECT_NO_THROW(render_document_pdf(company_record(), "rechnung", customer_record(),
                                      project_record(), {{"netTotal", nullptr}}));
  // Content that is not an object at all is refused by the check on the records, before any member
  // is read.
  EXPECT_THROW(render_document_pdf(company_record(), "rechnung", customer_record(),
                                   project_record(), json::array()),
               std::invalid_argument);
}

// Two renderings of the same input must give identical bytes, so nothing that varies between calls
// may enter the plain file. The hybrid file is not compared, because its metadata takes the
// current time.
TEST_F(PdfDocument, OutputIsByteStable) {
  const auto make = [] {
    return render_document_pdf(company_record(), "rechnung", customer_record(), project_record(),
                               discounted_content());
  };
  EXPECT_EQ(make(), make());
}

// An ordinary print job's description, 140 characters long.
const std::string long_description =
    "Halterung für Kameramodul mit Kugelgelenk und Schnellverschluss, PETG schwarz, 0,2 mm "
    "Schicht, 30 % Füllung, vier Wände, mit Stützen und Rand";

// The words of page `page` whose middles lie between `top` and `bottom`, in reading order.
std::vector<PdfWord> words_between(const PdfText &text, int page, double top, double bottom) {
  std::vector<PdfWord> out;
  // Rows are chosen by their middle and the limits themselves are excluded, so a range may start
  // at a rule such as the lower edge of the head at 113.
  for (const auto &row : text.rows(page))
    if (row.mid_y > top && row.mid_y < bottom)
      for (const auto &w : row.words)
        out.push_back(w);
  return out;
}

// Checks that a long name breaks within its own column, that the row grows by 5 for each further
// line, and that its rule moves to the new lower edge. The delivery note has a wider description
// column, 25 to 160, and so may break elsewhere.
TEST_F(PdfDocument, LongDescriptionWrapsInsideItsColumnAndTheRowGrows) {
  ASSERT_GE(long_description.size(), 140u);
  struct Case {
    const char *type;
    double right;  // the description column's right edge
    double free_x; // a column that holds nothing below the first line
  };
  for (const Case c : {Case{"rechnung", 110, 145}, Case{"lieferschein", 160, 180}}) {
    SCOPED_TRACE(c.type);
    json content = plain_content(2);
    content["items"][0]["name"] = long_description;
    const auto path = render(c.type, content);
    const PdfText text = read_pdf_text(path);

    // The description's words, in order, all inside its column, on lines 5 mm apart.
    std::string joined;
    std::vector<double> line_middles;
    for (const auto &w : words_between(text, 1, 113, 160)) {
      // Leaves out the position, quantity and price cells, so that only the description's words
      // are collected.
      if (w.x_min < 25 || w.x_max > c.right + 0.01)
        continue;
      // "Teil" begins the description of the second item and so marks the end of the wrapped one.
      if (w.text == "Teil")
        break;
      joined += (joined.empty() ? "" : " ") + w.text;
      // Words of one line share a middle apart from small differences; more than 1 mm means that a
      // new line has begun.
      if (line_middles.empty() || std::abs(line_middles.back() - w.mid_y()) > 1)
        line_middles.push_back(w.mid_y());
      EXPECT_GE(w.x_min, 26 - 0.05) << w.text;
    }
    EXPECT_EQ(joined, long_description);
    ASSERT_GE(line_middles.size(), 2u);
    for (std::size_t k = 0; k < line_middles.size(); ++k)
      EXPECT_NEAR(line_middles[k], 117 + 5.0 * static_cast<double>(k), 0.6) << k;
    const double lines = static_cast<double>(line_middles.size());

    // The other cells stay on the first line; the next row starts under the grown one.
    EXPECT_EQ(text.row_text(1, 117).rfind("1 Halterung", 0), 0u) << text.row_text(1, 117);
    // The first line has the usual 8 and each further one adds 5: three lines end at 131, which
    // puts the next row's middle at 135.
    const double bottom = 113 + 8 + 5 * (lines - 1);
    expect_at(text, "Teil 2", 1, bottom + 4, 26);
    const PdfImage page = render_pdf_page(path, 1, 300);
    EXPECT_NEAR(page.ink(c.free_x, bottom - 0.2, c.free_x, bottom + 0.2).r, 220, 8)
        << "border under the last line";
    // At 121 a row of one line would have its rule. It must be blank in a free column, otherwise
    // the rule would cut through the grown row.
    EXPECT_GT(page.ink(c.free_x, 120.8, c.free_x, 121.2).r, 250) << "no border under line one";
    EXPECT_EQ(qpdf_check(path).status, 0);
  }
}

// A row is never split: if its full height does not fit, all its cells start on the next page.
// Measuring only the first line would not do, since 249 + 8 = 257 still fits.
TEST_F(PdfDocument, WrappedRowThatDoesNotFitMovesWholeToTheNextPage) {
  // 17 rows end at y = 249; a row of several lines would reach past the break at 262.
  json content = plain_content(18);
  content["items"][17]["name"] = long_description;
  PdfText text = text_of("rechnung", content);
  ASSERT_EQ(text.pages, 2);
  // No word of the description may stay behind on the first page.
  EXPECT_FALSE(text.find("Halterung", 1));
  expect_at(text, "18", 2, 49, std::nullopt);
  EXPECT_EQ(text.row_text(2, 49).rfind("18 Halterung", 0), 0u) << text.row_text(2, 49);
  EXPECT_NE(text.page_text(2).find("Stützen"), std::string::npos);

  // 16 rows end at y = 241: the same row (to 259) still fits under them.
  content = plain_content(17);
  content["items"][16]["name"] = long_description;
  text = text_of("lieferschein", content);
  EXPECT_EQ(text.row_text(1, 245).rfind("17 Halterung", 0), 0u) << text.row_text(1, 245);
}

// Texts wider than their place are cut with an ellipsis, in the reference row as well as in the
// page header, instead of running into the label or off the right margin.
TEST_F(PdfDocument, LongOrderNumberSloganAndCompanyNameEndInAnEllipsis) {
  json company = company_record();
  company["company"] = "Müller 3D-Druck und Prototypenbau für Industrie, Handwerk und Privatkunden";
  company["slogan"] = "Schicht für Schicht zu Ihrem Bauteil – schnell, genau, nachhaltig, aus der "
                      "Region, für die Region, seit vielen Jahren und mit viel Liebe zum Detail";
  json project = project_record();
  project["cust_order_nr"] = "BESTELLUNG-2025-000123456789-XYZ";
  const auto path = render("rechnung", plain_content(1), company, customer_record(), project);
  const PdfText text = read_pdf_text(path);

  const std::string order = text.row_text(1, 72.5);
  EXPECT_EQ(order.rfind("Bestell-Nr: BESTELLUNG", 0), 0u) << order;
  // The ellipsis is one character but three bytes in UTF-8, hence the 3.
  EXPECT_EQ(order.substr(order.size() - 3), "…") << order;
  const auto label = text.find("Bestell-Nr:", 1);
  ASSERT_TRUE(label);
  // The label keeps its place, so the value was cut and did not push it to the left.
  EXPECT_NEAR(label->x_max, 159, 0.05);
  for (const auto &w : text.rows(1))
    if (std::abs(w.mid_y - 72.5) < 1)
      for (const auto &word : w.words)
        if (word.text != "Bestell-Nr:") {
          // The order number contains no space and is read as one word, so both ends can be
          // checked: it must start inside its cell, which begins at 160, and still end at the
          // right edge.
          EXPECT_GE(word.x_min, 161 - 0.05) << word.text;
          EXPECT_NEAR(word.x_max, 189, 0.05) << word.text;
        }

  for (const double mid : {15.0, 22.5}) {
    SCOPED_TRACE(mid);
    const std::string row = text.row_text(1, mid);
    EXPECT_EQ(row.substr(row.size() - 3), "…") << row;
    for (const auto &r : text.rows(1)) {
      if (std::abs(r.mid_y - mid) < 1) {
        // The header lines may reach as far as the right margin less the padding, 200 - 1; the
        // last word shows where each one ends.
        EXPECT_LE(r.words.back().x_max, 199 + 0.05);
      }
    }
  }
  EXPECT_EQ(text.row_text(1, 15).rfind("Müller 3D-Druck und", 0), 0u);
}

// Typographic quotes, dashes, the ellipsis and the trade mark sign are part of Windows-1252 and
// must survive in an item's name. The emoji is not and becomes a single question mark.
TEST_F(PdfDocument, TextPrintsInWindows1252) {
  json content = plain_content(1);
  content["items"][0]["name"] = "Halter € – „Spezial“ ‚x‘ … • ™ \U0001F600";
  const PdfText text = text_of("rechnung", content);
  EXPECT_EQ(text.row_text(1, 117), "1 Halter € – „Spezial“ ‚x‘ … • ™ ? 2 12.50 EUR 25.00 EUR");
}

// Each case renders the document once with default settings and once with its own, then lists only
// the rows that may differ. A setting that touches any other line of page 1, or moves one, fails
// the case.
TEST_F(PdfDocument, DocumentSettingsChangeOnlyTheirLines) {
  json big = discounted_content();
  big["items"] = {{{"name", "Teil"}, {"qty", 1}, {"price", 12345.5}, {"total", 12345.5}},
                  {{"name", "Gutschrift"}, {"qty", 1}, {"price", -1234.5}, {"total", -1234.5}}};
  // The amounts fit together: 12345.50 - 1234.50 = 11111.00, less 10 % is 9999.90, and 19 % of it
  // is 1899.98 after rounding. They are large enough to need the thousands separator, also in a
  // negative price.
  big["subTotal"] = 11111;
  big["netTotal"] = 9999.9;
  big["total"] = 11899.88;
  // Adds the service date to an otherwise unchanged project. A date equal to the invoice date
  // keeps the ordinary sentence, another day or a period is printed, and on a quote any of them
  // would remove the line.
  const auto with_service = [](json service) {
    json project = project_record();
    project["service_date"] = std::move(service);
    return project;
  };

  struct Case {
    const char *name;
    const char *type;
    DocumentSettings settings;
    json project;
    json content;
    // Rows (by middle y on page 1) that differ from the document without settings; an empty
    // text means the row is gone.
    std::vector<std::pair<double, std::string>> changed;
  };
  const DocumentSettings off;
  // Dates are counted from 07.03.2025: 14 days later is 21.03.2025 and 30 days later 06.04.2025.
  // Payment days affect only invoices and validity only quotes, so each is also tried on the other
  // type, with no change expected.
  const Case cases[] = {
      {"nothing set", "rechnung", off, project_record(), discounted_content(), {}},
      {"payment days",
       "rechnung",
       {14, 0, AmountFormat::point},
       project_record(),
       discounted_content(),
       {{198.5, "Zahlbar innerhalb von 14 Tagen ohne Abzug bis 21.03.2025."}}},
      {"payment days on a quote",
       "angebot",
       {14, 0, AmountFormat::point},
       project_record(),
       discounted_content(),
       {}},
      {"quote validity",
       "angebot",
       {0, 30, AmountFormat::point},
       project_record(),
       discounted_content(),
       {{198.5, "Dieses Angebot ist gültig bis 06.04.2025."}}},
      {"quote validity on an invoice",
       "rechnung",
       {0, 30, AmountFormat::point},
       project_record(),
       discounted_content(),
       {}},
      {"service date on another day",
       "rechnung",
       off,
       with_service("2025-03-05"),
       discounted_content(),
       {{188.5, "Leistungsdatum: 05.03.2025"}}},
      {"service date on the invoice date",
       "rechnung",
       off,
       with_service("2025-03-07"),
       discounted_content(),
       {}},
      {"service period",
       "rechnung",
       off,
       with_service("2025-03-01/2025-03-15"),
       discounted_content(),
       {{188.5, "Leistungszeitraum: 01.03.2025 – 15.03.2025"}}},
      {"empty service date", "rechnung", off, with_service(""), discounted_content(), {}},
      {"service date on a quote",
       "angebot",
       off,
       with_service("2025-03-05"),
       discounted_content(),
       {{188.5, ""}}},
      {"German amounts",
       "rechnung",
       {0, 0, AmountFormat::german},
       project_record(),
       big,
       {{117, "1 Teil 1 12.345,50 € 12.345,50 €"},
        {125, "2 Gutschrift 1 -1.234,50 € -1.234,50 €"},
        {137, "Zwischensumme: 11.111,00 €"},
        {143, "Rabatt (10%): - 1.111,10 €"},
        {149, "Netto: 9.999,90 €"},
        {155, "MwSt 19%: 1.899,98 €"},
        {163, "Gesamtbetrag: 11.899,88 €"}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The comparison uses the standard project without a service date, so the effect of c.project
    // shows up as a difference too.
    const PdfText before = read_pdf_text(render(c.type, c.content));
    const auto path = dir_.path() / "settings.pdf";
    PdfOptions options;
    options.settings = c.settings;
    write_file(path, render_document_pdf(company_record(), c.type, customer_record(), c.project,
                                         c.content, options));
    const PdfText after = read_pdf_text(path);
    ASSERT_EQ(after.pages, before.pages);
    std::vector<std::pair<double, std::string>> expected;
    for (const auto &row : before.rows(1))
      expected.emplace_back(row.mid_y, row.text());
    for (const auto &[mid, line] : c.changed) {
      // The heights read from the page are not exact, so a listed row is matched within 1 mm, well
      // below the 5 mm between two lines.
      const auto near = std::find_if(expected.begin(), expected.end(), [mid = mid](const auto &e) {
        return std::abs(e.first - mid) < 1;
      });
      // Three outcomes: no row there means that the setting adds one, such as the quote's validity
      // at 198.5; an empty text removes the row; anything else replaces its text.
      if (near == expected.end())
        expected.emplace_back(mid, line);
      else if (line.empty())
        expected.erase(near);
      else
        near->second = line;
    }
    // Added rows were appended at the end, while the page is read from top to bottom, so the list
    // is put back in order by height.
    std::sort(expected.begin(), expected.end());
    const auto rows = after.rows(1);
    // Equal counts rule out an unexpected extra row and keep the index below within both lists.
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].text(), expected[i].second);
      EXPECT_NEAR(rows[i].mid_y, expected[i].first, 1) << expected[i].second;
    }
  }
}

} // namespace

namespace {

// The category in the project chooses the note of an untaxed invoice: E gives the same small
// business sentence as no category, while K, AE and G have their own. K and AE also print the VAT
// ids of both sides.
TEST_F(PdfDocument, TaxCategoryPrintsItsNoteInPlaceOfTheTaxAndForKAndAEBothVatIds) {
  struct Case {
    json category;
    bool tax;
    const char *note;
    bool vat_ids;
  };
  const Case cases[] = {
      {json(), true, "", false},
      {json(), false, "Gemäß §19 UStG wird keine Umsatzsteuer berechnet.", false},
      {"E", false, "Gemäß §19 UStG wird keine Umsatzsteuer berechnet.", false},
      {"K", false, "Steuerfreie innergemeinschaftliche Lieferung (§ 4 Nr. 1b i. V. m. § 6a UStG)",
       true},
      {"AE", false,
       "Steuerschuldnerschaft des Leistungsempfängers (§ 14a Abs. 1 UStG, Art. 196 MwStSystRL)",
       true},
      {"G", false, "Steuerfreie Ausfuhrlieferung (§ 4 Nr. 1a i. V. m. § 6 UStG)", false},
  };
  json customer = customer_record();
  customer["country"] = "Österreich";
  // The id is present in every case, so its absence from the page for E or G is due to the
  // category and not to a missing value.
  customer["vat_id"] = "ATU13585627";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.category.dump() + (c.tax ? " taxed" : ""));
    json project = project_record();
    // A null category leaves the member out entirely, which is how a project without any category
    // looks.
    if (!c.category.is_null())
      project["tax_category"] = c.category;
    json content = plain_content(2);
    content["tax"] = c.tax;
    // Two items make 50.00, and with 19 % on top 59.50.
    content["total"] = c.tax ? 59.5 : 50;
    const PdfText text = text_of("rechnung", content, customer, project);
    const std::string page = text.page_text(1);
    EXPECT_EQ(page.find("MwSt 19%:") != std::string::npos, c.tax) << page;
    EXPECT_TRUE(text.find(c.tax ? "Gesamtbetrag: 59.50 EUR" : "Gesamtbetrag: 50.00 EUR"));
    if (*c.note) {
      EXPECT_NE(page.find(c.note), std::string::npos) << page;
    }
    // Each fragment occurs in exactly one of the notes; "§ 6a UStG" and "§ 6 UStG" are different
    // texts. The ones that are not part of the expected note must be missing, so two notes can
    // never appear together.
    for (const char *note : {"§19 UStG", "§ 6a UStG", "§ 14a", "§ 6 UStG"}) {
      if (std::string(c.note).find(note) == std::string::npos) {
        EXPECT_EQ(page.find(note), std::string::npos) << note;
      }
    }
    EXPECT_EQ(page.find("USt-IdNr. des Leistenden: DE123456789") != std::string::npos, c.vat_ids);
    EXPECT_EQ(page.find("USt-IdNr. des Leistungsempfängers: ATU13585627") != std::string::npos,
              c.vat_ids);
  }
}

// The payment line and its code belong together: if the code does not fit below the line, the line
// moves to the next page with it. Without a payload nothing is reserved and the line stays where
// it is.
TEST_F(PdfDocument, GiroCodeSitsUnderThePaymentLineAndMovesWithIt) {
  const std::string payload =
      "BCD\n002\n1\nSCT\nBYLADEM1001\nMüller 3D-Druck\nDE02120300000000202051\nEUR75.00\n\n\nRE-1";
  // Builds its own options, because the fixture's render has no way to pass a payload.
  const auto render_with = [&](int count, const std::string &code) {
    const auto path = dir_.path() / ("giro" + std::to_string(++count_) + ".pdf");
    PdfOptions options;
    options.girocode = code;
    std::ofstream(path, std::ios::binary)
        << render_document_pdf(company_record(), "rechnung", customer_record(), project_record(),
                               plain_content(count), options);
    return read_pdf_text(path);
  };
  struct Case {
    int items;
    std::string code;
    int pages, line_page;
    double line_mid_y;
  };
  // 3 items: everything on page 1. 8 items: the payment line fits at y 223 but the code would
  // reach the footer, so both go to page 2.
  const Case cases[] = {{3, "", 1, 1, 185.5},
                        {3, payload, 1, 1, 185.5},
                        {8, "", 1, 1, 225.5},
                        {8, payload, 2, 2, 47.5}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.items) + (c.code.empty() ? " without code" : " with code"));
    const PdfText text = render_with(c.items, c.code);
    EXPECT_EQ(text.pages, c.pages);
    expect_at(text, "Zahlbar sofort ohne Abzug.", c.line_page, c.line_mid_y, 11);
    const auto caption = text.find("Bezahlen per GiroCode");
    // The caption stands for the code here, since the code itself is no text: it must appear
    // exactly when a payload was given.
    EXPECT_EQ(caption.has_value(), !c.code.empty());
    if (caption) {
      EXPECT_EQ(caption->page, c.line_page);
      // From the middle of the payment line it is 2.5 to its lower edge, then the height of the
      // code, then 2 to the middle of the caption.
      EXPECT_NEAR(caption->mid_y(), c.line_mid_y + 2.5 + GIROCODE_SIZE + 2, 0.5);
      // The code starts at the left margin of 10 and the caption is centred below it.
      EXPECT_NEAR((caption->x_min + caption->x_max) / 2, 10 + GIROCODE_SIZE / 2, 0.3);
    }
  }
}

} // namespace

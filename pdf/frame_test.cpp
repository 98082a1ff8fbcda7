/*
 * Checks the page frame on finished documents: the fixture writes a PDF to disk, then the tests
 * read its text back with positions and, for colours and rules, render page one to pixels.
 * Expected positions are millimetres from the top left and follow from the cell boxes in
 * pdf/frame.cpp, so moving a box there means recomputing them here. Rows are looked up by the
 * vertical middle of their text.
 */
#include "pdf/frame.h"

#include <fstream>
#include <gtest/gtest.h>

#include "tests/support/pdf_text.h"
#include "tests/support/workdir.h"

namespace {

// A point is 1/72 inch, so 20 pt is about 7.06 mm.
constexpr double points_to_mm = 25.4 / 72.0;

// The name mixes a character that Windows-1252 holds (the euro sign) with one above U+FFFF, which
// unicode_covers rejects for every font and which therefore prints as "?".
json full_company() {
  return {{"id", 1},
          {"company", "Müller 3D-Druck € \U0001F600"},
          {"slogan", "Schicht für Schicht"},
          {"contact_person", "Hans Müller"},
          {"street", "Hauptstraße"},
          {"house_number", "5a"},
          {"zip", "12345"},
          {"city", "Berlin"},
          {"bank_name", "Sparkasse"},
          {"iban", "DE02120300000000202051"},
          {"bic", "BYLADEM1001"},
          {"tax_number", "12/345/67890"},
          {"vat_id", "DE123456789"}};
}

void expect_grey(const PdfColour &c, int grey, int tolerance = 12) {
  EXPECT_NEAR(c.r, grey, tolerance);
  EXPECT_NEAR(c.g, grey, tolerance);
  EXPECT_NEAR(c.b, grey, tolerance);
}

class PdfFrame : public ::testing::Test {
protected:
  // `pages` counts the page start_document has already begun, so 3 adds two more. The cursor
  // checks are EXPECT, not ASSERT, because a fatal assertion cannot return from a function with a
  // result. The temporary stream closes at the end of its statement, so the file is complete
  // before its path is returned; a second call overwrites it.
  std::filesystem::path make(const json &company, int pages = 1) {
    PDF pdf = start_document(company);
    EXPECT_DOUBLE_EQ(pdf.x(), 10);
    EXPECT_DOUBLE_EQ(pdf.y(), 45);
    for (int i = 1; i < pages; ++i)
      pdf.add_page();
    const auto path = dir_.path() / "frame.pdf";
    std::ofstream(path, std::ios::binary) << pdf.output();
    return path;
  }
  // A member, not a local of make(), because the tests open the returned path afterwards.
  ScopedWorkdir dir_;
};

TEST_F(PdfFrame, LetterheadShowsCompanyAndSloganAboveTheRule) {
  const auto path = make(full_company());
  const PdfText text = read_pdf_text(path);
  const PdfImage page = render_pdf_page(path, 1, 300);

  // The euro sign is in Windows-1252 like umlauts and ß; no font here holds an emoji.
  const auto name = text.find("Müller 3D-Druck € ?", 1);
  ASSERT_TRUE(name);
  // Text starts one cell padding inside the box: 10 + 1 = 11. Its middle is that of the 10 mm high
  // box from y = 10, hence 15.
  EXPECT_NEAR(name->x_min, 11, 0.05);
  EXPECT_NEAR(name->mid_y(), 15, 0.5);
  EXPECT_NEAR(name->y_max - name->y_min, 0.925 * 20 * points_to_mm, 0.1);
  expect_grey(page.ink(*name), 30);

  const auto slogan = text.find("Schicht für Schicht", 1);
  ASSERT_TRUE(slogan);
  EXPECT_NEAR(slogan->x_min, 11, 0.05);
  // The slogan's box starts under the name's at y = 20 and is 5 mm high: 20 + 2.5.
  EXPECT_NEAR(slogan->mid_y(), 22.5, 0.5);
  EXPECT_NEAR(slogan->y_max - slogan->y_min, 0.925 * 10 * points_to_mm, 0.1);
  expect_grey(page.ink(*slogan), 100);

  expect_grey(page.ink(100, 39.8, 100, 40.2), 50);
  // Walks down one pixel at a time at 300 dpi and counts the dark ones. A 0.5 mm rule covers about
  // 5.9 pixels, so 4 to 7 pass.
  int thick = 0;
  for (double y = 38.5; y < 41.5; y += 25.4 / 300)
    thick += page.at(100, y).r < 200;
  EXPECT_NEAR(thick, 0.5 * 300 / 25.4, 2) << "rule 0.5 mm";
  EXPECT_NEAR(page.ink(10.5, 39.5, 10.5, 40.5).r, 50, 8) << "rule starts at x = 10";
  EXPECT_GT(page.ink(9.3, 39.5, 9.6, 40.5).r, 240);
  EXPECT_GT(page.ink(200.4, 39.5, 200.7, 40.5).r, 240) << "rule ends at x = 200";
}

TEST_F(PdfFrame, FooterHasThreeColumnsAndThePageCount) {
  const auto path = make(full_company());
  const PdfText text = read_pdf_text(path);
  const PdfImage page = render_pdf_page(path, 1, 300);

  struct Line {
    const char *text;
    double x_min, mid_y;
  };
  // Rows are 4 mm high from y = 265, so their middles are 267, 271, 275 and 279; x is the column's
  // start plus 1 mm of padding.
  const Line lines[] = {
      {"Müller 3D-Druck € ?", 11, 267},  {"Inh: Hans Müller", 11, 271},
      {"Hauptstraße 5a", 11, 275},       {"12345 Berlin", 11, 279},
      {"Bank: Sparkasse", 76, 267},      {"IBAN: DE02120300000000202051", 76, 271},
      {"BIC: BYLADEM1001", 76, 275},     {"St-Nr: 12/345/67890", 141, 267},
      {"USt-ID: DE123456789", 141, 271},
  };
  for (const Line &l : lines) {
    SCOPED_TRACE(l.text);
    const auto found = text.find_all(l.text, 1);
    ASSERT_FALSE(found.empty());
    const PdfWord &word = found.back(); // the letterhead may hold the same text
    EXPECT_NEAR(word.x_min, l.x_min, 0.05);
    EXPECT_NEAR(word.mid_y(), l.mid_y, 0.5);
    EXPECT_NEAR(word.y_max - word.y_min, 0.925 * 8 * points_to_mm, 0.1);
    expect_grey(page.ink(word), 128, 15);
  }
  const auto count = text.find("Seite 1/1", 1);
  ASSERT_TRUE(count);
  // The cell runs from margin to margin, 10 to 200, so its centre is 105. It starts 10 mm above
  // the page's bottom edge and is 10 mm high, which gives 292.
  EXPECT_NEAR((count->x_min + count->x_max) / 2, 105, 0.05);
  EXPECT_NEAR(count->mid_y(), 292, 0.5);
  expect_grey(page.ink(*count), 128, 15);
  expect_grey(page.ink(100, 259.8, 100, 260.2), 200, 8);
}

TEST_F(PdfFrame, NoCompanyRecordGivesPlaceholderAndBareLabels) {
  const PdfText text = read_pdf_text(make(json::object()));
  EXPECT_EQ(text.row_text(1, 15), "Meine Firma");
  EXPECT_EQ(text.row_text(1, 22.5), "") << "empty slogan line";
  // The placeholder belongs to the letterhead alone, so the footer's company line is empty and
  // this row holds only the other two columns' labels.
  EXPECT_EQ(text.row_text(1, 267), "Bank: St-Nr:");
  EXPECT_EQ(text.row_text(1, 271), "Inh: IBAN: USt-ID:");
  EXPECT_EQ(text.row_text(1, 275), "BIC:");
  EXPECT_EQ(text.row_text(1, 279), "");
  EXPECT_TRUE(text.find("Seite 1/1", 1));
}

TEST_F(PdfFrame, StoredRecordWithNullsPrintsEmptyText) {
  json company = full_company();
  // The key still exists with a null value, so contains() is true and the placeholder is not
  // chosen.
  company["company"] = nullptr;
  company["slogan"] = nullptr;
  company["iban"] = nullptr;
  const PdfText text = read_pdf_text(make(company));
  EXPECT_EQ(text.row_text(1, 15), "") << "a stored record never prints the placeholder";
  EXPECT_EQ(text.row_text(1, 22.5), "");
  EXPECT_EQ(text.row_text(1, 271), "Inh: Hans Müller IBAN: USt-ID: DE123456789");
}

TEST_F(PdfFrame, LongCompanyNameWrapsOnlyItsOwnColumn) {
  json company = full_company();
  company["company"] = "Müller & Söhne Additive Fertigung und Prototypenbau GmbH";
  const PdfText text = read_pdf_text(make(company));
  const auto rows_text = [&](double y) { return text.row_text(1, y); };
  // rfind at position 0 is a prefix test, needed because the row also holds the other columns'
  // text.
  EXPECT_EQ(rows_text(267).rfind("Müller & Söhne Additive Fertigung und", 0), 0u) << rows_text(267);
  EXPECT_EQ(rows_text(271), "Prototypenbau GmbH IBAN: DE02120300000000202051 USt-ID: DE123456789");
  // The second company line pushes the rest of its column down by 4 mm: "Inh:" goes from 271 to
  // 275 and the city from 279 to 283, while the bank and tax columns keep their rows.
  EXPECT_EQ(rows_text(275), "Inh: Hans Müller BIC: BYLADEM1001");
  EXPECT_EQ(rows_text(283), "12345 Berlin");
}

TEST_F(PdfFrame, EveryPageCarriesLetterheadAndPageOfTotal) {
  const PdfText text = read_pdf_text(make(full_company(), 3));
  ASSERT_EQ(text.pages, 3);
  for (int page = 1; page <= 3; ++page) {
    SCOPED_TRACE(page);
    EXPECT_EQ(text.row_text(page, 15), "Müller 3D-Druck € ?");
    // Each footer is drawn before the total is known; output() fills it in on all pages, so page 1
    // also reads "1/3".
    EXPECT_EQ(text.row_text(page, 292), "Seite " + std::to_string(page) + "/3");
  }
}

} // namespace

/*
 * Draws small documents with PDF, writes them to disk and reads them back with other tools, so
 * that positions, colours, fonts and metadata are checked in the finished file. Expected
 * coordinates follow from the box given to a cell: 1 mm padding at the sides, text centred in the
 * height, 10 mm page margins. Most tests share a fixture whose save() ends the document, so
 * drawing, measuring and cursor checks come before it. Words are located through their extracted
 * text, lines and colours through a rendered page. One test works without the fixture and compares
 * a character list in the web page's script with the font files.
 */
#include "pdf/pdf.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <hpdf.h>
#include <map>
#include <memory>
#include <regex>
#include <stdexcept>
#include <type_traits>

#include "tests/support/files.h"
#include "tests/support/pdf_text.h"
#include "tests/support/workdir.h"

namespace {

// An inch has 72 points and 25.4 mm, so 10 pt are about 3.53 mm; font sizes are given in points,
// positions in mm.
constexpr double points_to_mm = 25.4 / 72.0;

// White sums to 765 and counts as paper, as do pale tints from 600 up; the 200,0,0 used for lines
// below sums to 200 and counts as ink.
bool is_ink(const PdfColour &c) { return c.r + c.g + c.b < 600; }

// googletest builds a new fixture for each test, so files saved under the same default name belong
// to separate fixture objects.
class PdfWriter : public ::testing::Test {
protected:
  // Calls output(), which closes the document: a second save() of the same PDF would throw
  // std::logic_error. Whatever a test still wants to draw has to come first.
  std::filesystem::path save(PDF &pdf, const std::string &name = "out.pdf") {
    const std::filesystem::path path = dir_.path() / name;
    // The unnamed stream is destroyed at the end of this statement, so the file is flushed and
    // closed before a reader gets the path. Binary mode keeps the bytes as they are.
    std::ofstream(path, std::ios::binary) << pdf.output();
    return path;
  }
  ScopedWorkdir dir_;
};

// The box runs from x = 30 to 110. With 1 mm padding, left text starts at 31, right text ends at
// 109, and centred text has its middle at 70.
TEST_F(PdfWriter, CellAlignsTextInsideItsPadding) {
  struct Case {
    Align align;
    double y;
    const char *text;
  };
  const Case cases[] = {
      {Align::left, 20, "Links"}, {Align::center, 40, "Mitte"}, {Align::right, 60, "Rechts"}};
  PDF pdf;
  pdf.add_page();
  pdf.set_font(FontStyle::regular, 10);
  for (const Case &c : cases) {
    pdf.set_xy(30, c.y);
    pdf.cell(80, 10, c.text, Border::none, Next::line, c.align);
  }
  // Width 0 reaches the right margin at x = 200.
  pdf.set_xy(50, 80);
  pdf.cell(0, 10, "Rand", Border::none, Next::line, Align::right);
  const PdfText text = read_pdf_text(save(pdf));

  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    const auto word = text.find(c.text);
    ASSERT_TRUE(word);
    // The box is 10 high, so the text's middle lies 5 below its top: 25 for the cell at y = 20.
    EXPECT_NEAR(word->mid_y(), c.y + 5, 0.5);
    if (c.align == Align::left)
      EXPECT_NEAR(word->x_min, 31, 0.05);
    else if (c.align == Align::right)
      EXPECT_NEAR(word->x_max, 109, 0.05);
    else
      EXPECT_NEAR((word->x_min + word->x_max) / 2, 70, 0.05);
  }
  const auto edge = text.find("Rand");
  ASSERT_TRUE(edge);
  // Right margin at 200 less 1 mm of padding.
  EXPECT_NEAR(edge->x_max, 199, 0.05);
}

TEST_F(PdfWriter, CellMovesTheCursorRightOrToTheNextLine) {
  PDF pdf;
  pdf.add_page();
  pdf.set_xy(30, 50);
  // Next::right adds the width to x and leaves y alone: 30 + 40 = 70.
  pdf.cell(40, 8, "a", Border::none, Next::right);
  EXPECT_DOUBLE_EQ(pdf.x(), 70);
  EXPECT_DOUBLE_EQ(pdf.y(), 50);
  // Next::line goes back to the left margin at 10 rather than to the x where the cell began, and
  // down by the height: 50 + 8 = 58.
  pdf.cell(0, 8, "b", Border::none, Next::line);
  EXPECT_DOUBLE_EQ(pdf.x(), 10);
  EXPECT_DOUBLE_EQ(pdf.y(), 58);
  // A negative y counts from the bottom edge: 297 - 10 = 287.
  pdf.set_y(-10);
  EXPECT_DOUBLE_EQ(pdf.y(), 287);
  // Moves x off the margin first; otherwise the return of ln() to x = 10 would not show.
  pdf.set_x(130);
  pdf.ln(5);
  EXPECT_DOUBLE_EQ(pdf.x(), 10);
  EXPECT_DOUBLE_EQ(pdf.y(), 292);
}

TEST_F(PdfWriter, BottomBorderIsDrawnOnlyUnderTheBox) {
  PDF pdf;
  pdf.add_page();
  pdf.set_draw_color(200, 0, 0);
  pdf.set_line_width(0.5);
  pdf.set_xy(20, 30);
  // The text is empty so that ink around the box can come from nothing but a border.
  pdf.cell(60, 10, "", Border::bottom, Next::line);
  pdf.set_xy(20, 60);
  pdf.cell(60, 10, "", Border::none, Next::line);
  const PdfImage page = render_pdf_page(save(pdf), 1);

  // The box ends at y = 30 + 10 = 40, and this band reaches 0.5 mm to both sides of that edge.
  // From x = 30 to 70 it stays clear of the box's corners.
  const PdfColour under = page.ink(30, 39.5, 70, 40.5);
  EXPECT_GT(under.r, 150);
  EXPECT_LT(under.g, 80);
  EXPECT_FALSE(is_ink(page.ink(30, 29, 70, 31))) << "top edge";
  // The side probes straddle x = 20 and x = 80 but stop at y = 38, so the bottom border at 40 does
  // not reach into them.
  EXPECT_FALSE(is_ink(page.ink(19, 32, 21, 38))) << "left edge";
  EXPECT_FALSE(is_ink(page.ink(79, 32, 81, 38))) << "right edge";
  // Reaches beyond the second box (x 20 to 80, y 60 to 70) on each side, so a line on any of its
  // edges would be seen.
  EXPECT_FALSE(is_ink(page.ink(15, 58, 90, 72))) << "cell without border";
}

// The same word is drawn underlined at y = 20 and plain at y = 50; the plain copy proves that the
// ink found under the first comes from the underline. The word has no descenders that could reach
// into the probed strip.
TEST_F(PdfWriter, UnderlineIsALineUnderTheTextInItsColour) {
  PDF pdf;
  pdf.add_page();
  pdf.set_text_color(0, 0, 200);
  pdf.set_font(FontStyle::underline, 20);
  pdf.set_xy(20, 20);
  pdf.cell(0, 10, "Unterstrich", Border::none, Next::line);
  pdf.set_font(FontStyle::regular, 20);
  pdf.set_xy(20, 50);
  pdf.cell(0, 10, "Unterstrich", Border::none, Next::line);
  const auto path = save(pdf);
  const PdfText text = read_pdf_text(path);
  // At 300 dpi a pixel is about 0.085 mm, fine enough to probe a strip 0.2 mm high.
  const PdfImage page = render_pdf_page(path, 1, 300);

  // The baseline lies 0.3 of the font size below the middle of the cell.
  const double size_mm = 20 * points_to_mm;
  // Share of the word's width that has ink where the underline is expected, 0.1 of the font size
  // below the baseline. For the cell at y = 20 and 20 pt (7.06 mm) that is 20 + 5 + 2.82 = 27.82.
  auto covered = [&](double cell_y) {
    const auto word = text.find_all("Unterstrich").at(cell_y < 40 ? 0 : 1);
    const double line_y = cell_y + 5 + 0.4 * size_mm;
    int ink = 0, total = 0;
    // Half a millimetre is left out at both ends, so the result does not depend on exactly where
    // the line starts and stops.
    for (double x = word.x_min + 0.5; x < word.x_max - 0.5; x += 0.1, ++total)
      ink += is_ink(page.ink(x, line_y - 0.1, x, line_y + 0.1));
    return static_cast<double>(ink) / total;
  };
  EXPECT_GT(covered(20), 0.95);
  EXPECT_LT(covered(50), 0.05);
  const auto word = text.find("Unterstrich");
  // Extended 1 mm downwards so that the underline is looked at together with the letters.
  const PdfColour colour = page.ink(word->x_min, word->y_min, word->x_max, word->y_max + 1);
  EXPECT_GT(colour.b, 150);
  EXPECT_LT(colour.r, 60);
}

TEST_F(PdfWriter, TextWidthFollowsHelveticaMetrics) {
  PDF pdf;
  pdf.add_page();
  pdf.set_font(FontStyle::bold, 10);
  pdf.set_xy(10, 10);
  pdf.cell(0, 10, "Gesamtbetrag:", Border::none, Next::line);
  // The sum below is 7057 units, which at 10 pt gives 70.57 pt or about 24.90 mm.
  const double width = pdf.text_width("Gesamtbetrag:");
  // Helvetica-Bold, 1/1000 em: G 778; e, s, a 556 (five); m 889; t, : 333 (three); b, g 611; r 389
  EXPECT_NEAR(width, (778 + 556 * 5 + 889 + 333 * 3 + 611 * 2 + 389) * 10 / 1000.0 * points_to_mm,
              1e-6);
  const auto word = read_pdf_text(save(pdf)).find("Gesamtbetrag:");
  ASSERT_TRUE(word);
  // Compares the measured width with the space the word takes in the finished file.
  EXPECT_NEAR(word->x_max - word->x_min, width, 0.02);
}

// The column is 50 wide from x = 20, so text may run from 21 to 69. The input combines a paragraph
// that needs several lines, both kinds of line break and a word too wide for one line.
TEST_F(PdfWriter, WrappedBlockBreaksBetweenWordsAndAtLineBreaks) {
  const std::string first =
      "Gehäuse aus PETG in Schwarz mit eingepressten Gewindeeinsätzen und Deckel";
  const std::string long_word = "Donaudampfschifffahrtsgesellschaftskapitänsmütze";
  PDF pdf;
  pdf.add_page();
  pdf.set_font(FontStyle::regular, 10);
  pdf.set_xy(20, 20);
  pdf.multi_cell(50, 5, first + "\nZweiter Absatz\r\n" + long_word);
  const double y_after = pdf.y();
  EXPECT_DOUBLE_EQ(pdf.x(), 10);
  const PdfText text = read_pdf_text(save(pdf));

  const auto rows = text.rows(1);
  ASSERT_GE(rows.size(), 5u);
  // The cursor must move 5 mm per printed row. If "\r\n" counted as two breaks, an empty line
  // would push it further than the rows account for.
  EXPECT_DOUBLE_EQ(y_after, 20 + 5.0 * rows.size());
  std::string joined_first, joined_long;
  std::size_t row = 0;
  // Collects the first paragraph's rows and stops at the short second paragraph, which serves as a
  // landmark between the two wrapped texts.
  for (; row < rows.size() && rows[row].text() != "Zweiter Absatz"; ++row) {
    SCOPED_TRACE(rows[row].text());
    EXPECT_NEAR(rows[row].mid_y, 22.5 + 5 * row, 0.5);
    EXPECT_NEAR(rows[row].words.front().x_min, 21, 0.05);
    EXPECT_LE(rows[row].words.back().x_max, 69.01);
    // A break between words swallows the space, so one space is put back for each row change
    // before comparing with the input.
    joined_first += (joined_first.empty() ? "" : " ") + rows[row].text();
  }
  // Only whole words moved to the next line, and the first paragraph needed more than one.
  EXPECT_EQ(joined_first, first);
  EXPECT_GT(row, 1u);
  ASSERT_LT(row, rows.size()) << "the line break starts its own line";
  // The increment steps over the "Zweiter Absatz" row itself.
  for (++row; row < rows.size(); ++row) {
    EXPECT_LE(rows[row].words.back().x_max, 69.01);
    // Joined without spaces, since these rows are pieces of one word; a hyphen added at the cut
    // would also make the comparison fail.
    joined_long += rows[row].text();
  }
  // The word wider than the block is cut where it must, without losing a letter.
  EXPECT_EQ(joined_long, long_word);
}

// Header, footer and body use different fonts, colours and line widths, so any setting that leaks
// from one into another shows up in the positions or the rendered pages.
TEST_F(PdfWriter, AutomaticBreakRunsFooterAndHeaderAndKeepsBodySettings) {
  PDF pdf;
  pdf.set_header([](PDF &p) {
    p.set_font(FontStyle::regular, 14);
    p.set_text_color(0, 0, 255);
    p.set_draw_color(0, 0, 255);
    p.set_line_width(0.1);
    p.set_xy(10, 10);
    p.cell(0, 10, "Kopf " + std::to_string(p.page_no()), Border::none, Next::line);
    p.line(10, 25, 200, 25);
    // The cursor the header leaves behind is where the body continues after a break, hence row 24
    // at y = 30.
    p.set_y(30);
  });
  pdf.set_footer([](PDF &p) {
    p.set_font(FontStyle::italic, 8);
    p.set_text_color(0, 160, 0);
    // 297 - 20 = 277; the first footer cell ends at 287 and the second at 297, both past the break
    // line at 262.
    p.set_y(-20);
    p.cell(0, 10, "Fuss " + std::to_string(p.page_no()), Border::none, Next::line);
    // Below the break line: the footer must not begin a page of its own.
    p.cell(0, 10, "unten", Border::none, Next::line);
  });
  pdf.set_auto_page_break(true, 35);
  pdf.add_page();
  pdf.set_font(FontStyle::bold, 9);
  pdf.set_text_color(200, 0, 0);
  pdf.set_draw_color(200, 0, 0);
  pdf.set_line_width(1.0);
  // From y = 30 rows of 10 fit up to the break line at 262: 23 rows on a page.
  for (int i = 1; i <= 25; ++i) {
    // Next::line puts x back at 10, so it is set again for each row; a break inside cell() must
    // then keep this 40.
    pdf.set_x(40);
    pdf.cell(50, 10, "Zeile " + std::to_string(i), Border::bottom, Next::line);
  }
  pdf.set_xy(120, 50);
  pdf.multi_cell(40, 5, "eins\nzwei");
  // "drei" takes 250 to 255 and "vier" 255 to 260. "fuenf" would end at 265, past 262, and so
  // opens page 3.
  pdf.set_xy(120, 250);
  pdf.multi_cell(40, 5, "drei\nvier\nfuenf");
  const auto path = save(pdf);
  const PdfText text = read_pdf_text(path);
  ASSERT_EQ(text.pages, 3);

  const auto last_on_first = text.find("Zeile 23");
  const auto first_on_second = text.find("Zeile 24");
  ASSERT_TRUE(last_on_first && first_on_second);
  EXPECT_EQ(last_on_first->page, 1);
  // Row 23 starts at 30 + 22 * 10 = 250 and ends at 260; row 24 would end at 270.
  EXPECT_NEAR(last_on_first->mid_y(), 255, 0.5);
  EXPECT_EQ(first_on_second->page, 2);
  EXPECT_NEAR(first_on_second->mid_y(), 35, 0.5) << "placed where the header left the cursor";
  EXPECT_NEAR(first_on_second->x_min, 41, 0.05) << "at the same x";
  EXPECT_NEAR(first_on_second->x_max - first_on_second->x_min,
              last_on_first->x_max - last_on_first->x_min, 0.02)
      << "still bold 9 pt";
  EXPECT_NEAR(first_on_second->y_max - first_on_second->y_min, 0.925 * 9 * points_to_mm, 0.1);

  // A wrapped block follows the break line by line, at its x.
  const auto fuenf = text.find("fuenf");
  ASSERT_TRUE(fuenf);
  EXPECT_EQ(text.find("vier")->page, 2);
  EXPECT_NEAR(text.find("vier")->mid_y(), 257.5, 0.5);
  EXPECT_EQ(fuenf->page, 3);
  EXPECT_NEAR(fuenf->mid_y(), 32.5, 0.5);
  EXPECT_NEAR(fuenf->x_min, 121, 0.05);

  for (int page = 1; page <= 3; ++page) {
    SCOPED_TRACE(page);
    EXPECT_TRUE(text.find("Kopf " + std::to_string(page), page));
    const auto foot = text.find("Fuss " + std::to_string(page), page);
    ASSERT_TRUE(foot);
    // The footer cell starts at 277 and is 10 high.
    EXPECT_NEAR(foot->mid_y(), 282, 0.5);
    EXPECT_TRUE(text.find("unten", page));
  }

  const PdfImage second = render_pdf_page(path, 2, 300);
  const PdfColour body = second.ink(*first_on_second);
  EXPECT_GT(body.r, 150);
  EXPECT_LT(body.b, 80) << "text colour restored after the header";
  const PdfColour head = second.ink(*text.find("Kopf 2"));
  EXPECT_GT(head.b, 150);
  const PdfImage first = render_pdf_page(path, 1, 300);
  EXPECT_GT(first.ink(*text.find("Fuss 1")).g, 100);
  EXPECT_LT(first.ink(*text.find("Fuss 1")).r, 80);

  // The border under the first row of page 2 (at y = 40) is red and 1 mm thick again.
  EXPECT_GT(second.ink(60, 39.8, 60, 40.2).r, 150);
  // Steps down one pixel row at a time at x = 60, inside the cell but to the right of its words. A
  // 1 mm line covers about 12 rows at 300 dpi; the header's 0.1 mm line would cover one or two.
  int thick = 0;
  for (double y = 38; y < 42; y += 25.4 / 300)
    thick += is_ink(second.at(60, y));
  EXPECT_NEAR(thick, 300 / 25.4, 2);
}

// When the first footers are drawn the number of pages is not known yet, so text with the alias
// can be measured and aligned only once the total is in it.
TEST_F(PdfWriter, PageTotalAliasIsReplacedWhenTheFileIsMade) {
  PDF pdf;
  pdf.alias_nb_pages();
  pdf.set_footer([](PDF &p) {
    p.set_font(FontStyle::italic, 8);
    p.set_y(-10);
    // The cell reaches from margin to margin, 10 to 200, which puts its centre at 105.
    p.cell(0, 10, "Seite " + std::to_string(p.page_no()) + "/{nb}", Border::none, Next::right,
           Align::center);
  });
  pdf.add_page();
  pdf.set_font(FontStyle::regular, 10);
  pdf.set_xy(10, 20);
  pdf.cell(0, 10, "Gesamt {nb} Seiten", Border::none, Next::line, Align::right);
  pdf.add_page();
  pdf.add_page();
  const PdfText text = read_pdf_text(save(pdf));

  ASSERT_EQ(text.pages, 3);
  for (int page = 1; page <= 3; ++page) {
    SCOPED_TRACE(page);
    const auto footer = text.find("Seite " + std::to_string(page) + "/3", page);
    ASSERT_TRUE(footer);
    // Centred with the final text, not with the placeholder's width.
    EXPECT_NEAR((footer->x_min + footer->x_max) / 2, 105, 0.05);
    EXPECT_NEAR(footer->mid_y(), 292, 0.5);
  }
  const auto body = text.find("Gesamt 3 Seiten", 1);
  ASSERT_TRUE(body);
  EXPECT_NEAR(body->x_max, 199, 0.05);
  EXPECT_EQ(text.page_text(1).find("{nb}"), std::string::npos);
}

TEST_F(PdfWriter, WithoutAliasThePlaceholderIsPlainText) {
  PDF pdf;
  pdf.add_page();
  // No set_font() comes before this, so a new document must already have a usable font.
  pdf.cell(0, 10, "Seite 1/{nb}");
  EXPECT_TRUE(read_pdf_text(save(pdf)).find("Seite 1/{nb}"));
}

TEST_F(PdfWriter, OutputIsCompressedByteStableAndCarriesMetadata) {
  auto make = [] {
    PDF pdf;
    pdf.set_title("RECHNUNG RE-2025-004");
    pdf.set_author("Müller 3D-Druck");
    pdf.set_creator("Druckkontor");
    pdf.add_page();
    pdf.cell(0, 10, "Inhalt");
    return pdf.output();
  };
  const std::string bytes = make();
  // Two documents built separately must match byte for byte, so nothing in the file may depend on
  // the clock or on chance. The search for "Date" below rules out a creation date in particular.
  EXPECT_EQ(bytes, make());
  EXPECT_EQ(bytes.rfind("%PDF-", 0), 0u);
  EXPECT_NE(bytes.find("/FlateDecode"), std::string::npos);
  EXPECT_EQ(bytes.find("Inhalt"), std::string::npos) << "page content is compressed";
  EXPECT_EQ(bytes.find("Date"), std::string::npos);

  const auto path = dir_.path() / "meta.pdf";
  std::ofstream(path, std::ios::binary) << bytes;
  const auto info = read_pdf_info(path);
  EXPECT_EQ(info.at("Title"), "RECHNUNG RE-2025-004");
  EXPECT_EQ(info.at("Author"), "Müller 3D-Druck");
  EXPECT_EQ(info.at("Creator"), "Druckkontor");
  EXPECT_EQ(qpdf_check(path).status, 0);
}

TEST_F(PdfWriter, CharactersNoFontHoldsAndBrokenUtf8PrintQuestionMarks) {
  PDF pdf;
  pdf.add_page();
  pdf.set_xy(10, 10);
  // 0xC3 announces a two-byte character, but "(" cannot continue it: the lone byte becomes "?" and
  // the bracket survives. 0xFF and 0xFE never occur in UTF-8 and give one "?" each. The space
  // before "Ende" also ends the hex escape, which would otherwise take in the "E".
  pdf.cell(0, 10, "Preis 5 € – „Größe“ ß §4 … \U0001F600 \xC3( \xFF\xFE Ende", Border::none,
           Next::line);
  const auto row = read_pdf_text(save(pdf)).row_text(1, 15);
  EXPECT_EQ(row, "Preis 5 € – „Größe“ ß §4 … ? ?( ?? Ende");
}

// Each text is drawn twice, left-aligned at x = 10 and right-aligned in a box from 30 to 130 ten
// millimetres lower. An error in the measured width would shift the start of the right-aligned
// copy.
TEST_F(PdfWriter, TextBeyondWindows1252PrintsAsWrittenInEveryStyle) {
  struct Case {
    const char *text;
    FontStyle style;
    const char *printed; // what pdftotext reads back
  };
  const Case cases[] = {
      {"Şahin Yılmaz", FontStyle::regular, "Şahin Yılmaz"},
      {"Łódzer Straße 5", FontStyle::bold, "Łódzer Straße 5"},
      {"Zofia Wójcik → Dvořák", FontStyle::italic, "Zofia Wójcik → Dvořák"},
      {"Αθήνα – Köln", FontStyle::underline, "Αθήνα – Köln"},
      {"Hallo \U0001F600 Welt", FontStyle::regular, "Hallo ? Welt"},
      {"Łódź \U0001F600", FontStyle::bold, "Łódź ?"},
  };
  PDF pdf;
  pdf.set_title("RECHNUNG Ł-1 \U0001F600");
  pdf.set_author("Şahin Yılmaz → Αθήνα");
  pdf.add_page();
  std::vector<double> widths;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    pdf.set_font(cases[i].style, 12);
    // Measured while the case's own style is set, because text_width() goes by the current font.
    widths.push_back(pdf.text_width(cases[i].text));
    pdf.set_xy(10, 20 + 20.0 * static_cast<double>(i));
    pdf.cell(0, 10, cases[i].text, Border::none, Next::line);
    pdf.set_xy(30, 30 + 20.0 * static_cast<double>(i));
    pdf.cell(100, 10, cases[i].text, Border::none, Next::line, Align::right);
  }
  const auto path = save(pdf);
  const PdfText text = read_pdf_text(path);
  const PdfImage page = render_pdf_page(path, 1, 300);

  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].text);
    const double left_mid = 25 + 20.0 * static_cast<double>(i);
    EXPECT_EQ(text.row_text(1, left_mid), cases[i].printed);
    EXPECT_EQ(text.row_text(1, left_mid + 10), cases[i].printed);
    const auto rows = text.rows(1);
    // Rows are 10 mm apart, so at most one lies within 1 mm of the wanted height. With no match an
    // empty row comes back, and the assertions below stop the test before front() and back() are
    // called on it.
    const auto row_at = [&rows](double mid) {
      for (const PdfRow &row : rows)
        if (std::abs(row.mid_y - mid) < 1)
          return row;
      return PdfRow{};
    };
    const PdfRow left = row_at(left_mid), right = row_at(left_mid + 10);
    ASSERT_FALSE(left.words.empty());
    ASSERT_FALSE(right.words.empty());
    // What was measured is what the page shows: the right-aligned copy ends at the padding.
    EXPECT_NEAR(left.words.front().x_min, 11, 0.05);
    EXPECT_NEAR(left.words.back().x_max - left.words.front().x_min, widths[i], 0.05);
    EXPECT_NEAR(right.words.back().x_max, 129, 0.05);
    EXPECT_NEAR(right.words.front().x_min, 129 - widths[i], 0.05);
    if (cases[i].style == FontStyle::underline) {
      const double baseline = left_mid + 0.3 * 12 * points_to_mm;
      int ink = 0, total = 0;
      // Samples the left-aligned copy. At 12 pt the underline lies about 0.42 mm under the
      // baseline, inside the probed strip of 0.35 to 0.5.
      for (double x = 11.3; x < 11 + widths[i] - 0.3; x += 0.1, ++total)
        ink += is_ink(page.ink(x, baseline + 0.35, x, baseline + 0.5));
      EXPECT_GT(static_cast<double>(ink) / total, 0.95) << "underlined across its width";
    }
  }

  // One embedded composite Liberation Sans per style that needed it, beside the standard
  // Helvetica of the Windows-1252 texts.
  std::map<std::string, PdfFont> composite;
  int helvetica = 0;
  for (const PdfFont &font : read_pdf_fonts(path)) {
    SCOPED_TRACE(font.name);
    if (font.type == "CID TrueType") {
      EXPECT_TRUE(font.embedded);
      EXPECT_EQ(font.encoding, "Identity-H");
      // libharu names the styles "LiberationSans-Bold,Bold" and the like.
      const std::string name = font.name.substr(font.name.find('+') + 1);
      composite[name.substr(0, name.find(','))] = font;
    } else {
      EXPECT_EQ(font.name.rfind("Helvetica", 0), 0u);
      ++helvetica;
    }
  }
  // Three fonts for four styles: underlined text uses the regular face. A face embedded twice
  // would collapse into one map entry here, but the /FontFile2 count below would reveal it.
  EXPECT_EQ(composite.size(), 3u);
  EXPECT_TRUE(composite.count("LiberationSans"));
  EXPECT_TRUE(composite.count("LiberationSans-Bold"));
  EXPECT_TRUE(composite.count("LiberationSans-Italic"));
  EXPECT_GE(helvetica, 1);
  // The ToUnicode maps name characters; libharu's own would make poppler complain.
  const CommandResult extracted = run_command({"pdftotext", path.string(), "-"});
  EXPECT_EQ(extracted.status, 0);
  EXPECT_EQ(extracted.output.find("Warning"), std::string::npos) << extracted.output;
  EXPECT_EQ(extracted.output.find("Error"), std::string::npos) << extracted.output;
  const std::string inside = decompressed_pdf(path);
  // "beginbfchar" opens the code-to-character pairs of a ToUnicode map, while "begincidrange"
  // belongs to maps from codes to glyph numbers.
  EXPECT_NE(inside.find("beginbfchar"), std::string::npos);
  EXPECT_EQ(inside.find("begincidrange"), std::string::npos);
  // Every font descriptor has the keys a descriptor must have, also those libharu forgets.
  const auto count = [&inside](const std::string &what) {
    std::size_t n = 0;
    for (std::size_t at = inside.find(what); at != std::string::npos;
         at = inside.find(what, at + 1))
      ++n;
    return n;
  };
  // The standard Helvetica has no descriptor here, so these three belong to the composite fonts.
  EXPECT_EQ(count("/Type /FontDescriptor"), 3u);
  EXPECT_EQ(count("/CapHeight"), 3u);
  EXPECT_EQ(count("/FontFile2"), 3u) << "one embedded subset per composite font";
  const auto info = read_pdf_info(path);
  EXPECT_EQ(info.at("Title"), "RECHNUNG Ł-1 ?");
  EXPECT_EQ(info.at("Author"), "Şahin Yılmaz → Αθήνα");
  const auto check = qpdf_check(path);
  EXPECT_EQ(check.status, 0) << check.output;
}

TEST_F(PdfWriter, ShorteningAndWrappingMeasureTextBeyondWindows1252) {
  const std::string greek = "Οδός Αριστοτέλους Θεσσαλονίκη Ελλάδα Πανεπιστήμιο Αθηνών";
  const std::string turkish = "Şahin Yılmaz Çağlayan Öztürk Gıda Sanayi ve Ticaret Anonim Şirketi";
  PDF pdf;
  pdf.add_page();
  pdf.set_font(FontStyle::bold, 11);
  // The shortened text goes into a cell of the same width further down, so what shorten() measured
  // is checked against what is printed.
  const std::string shortened = pdf.shorten(40, greek);
  pdf.set_xy(10, 20);
  pdf.cell(40, 5, shortened, Border::none, Next::line);
  const std::vector<std::string> all = pdf.split_text(50, turkish);
  const std::vector<std::string> two = pdf.split_text(50, turkish, 2);
  for (std::size_t i = 0; i < all.size(); ++i) {
    pdf.set_xy(10, 40 + 5.0 * static_cast<double>(i));
    pdf.cell(50, 5, all[i], Border::none, Next::line);
  }
  for (std::size_t i = 0; i < two.size(); ++i) {
    pdf.set_xy(100, 40 + 5.0 * static_cast<double>(i));
    pdf.cell(50, 5, two[i], Border::none, Next::line);
  }
  // A limit of 0 is treated as 1, so the text is not lost.
  EXPECT_EQ(pdf.split_text(50, "kurz", 0), std::vector<std::string>{"kurz"});
  const PdfText text = read_pdf_text(save(pdf));

  // "…" takes three bytes in UTF-8. A shorter string would make size() - 3 wrap around, so the
  // test stops here first.
  ASSERT_GE(shortened.size(), 3u);
  EXPECT_EQ(shortened.substr(shortened.size() - 3), "…");
  // What precedes the ellipsis must be an unchanged beginning of the input.
  EXPECT_EQ(greek.rfind(shortened.substr(0, shortened.size() - 3), 0), 0u);
  const auto short_row = text.rows(1).front();
  EXPECT_EQ(short_row.text(), shortened);
  // 10 + 40 less 1 mm of padding.
  EXPECT_LE(short_row.words.back().x_max, 49 + 0.05);
  EXPECT_GT(short_row.words.back().x_max, 44) << "filled, not cut early";

  ASSERT_GT(all.size(), 2u);
  std::string joined;
  for (const std::string &line : all)
    joined += (joined.empty() ? "" : " ") + line;
  EXPECT_EQ(joined, turkish);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0], all[0]);
  EXPECT_EQ(two[1].substr(two[1].size() - 3), "…");
  // The second line must go on right after the first and the one space swallowed by the break,
  // hence the byte offset all[0].size() + 1.
  EXPECT_EQ(turkish.find(two[1].substr(0, two[1].size() - 3)), all[0].size() + 1);
  for (const PdfWord &word : text.words) {
    SCOPED_TRACE(word.text);
    // Words left of x = 99 belong to the column at 10, which ends at 10 + 50 - 1 = 59; the others
    // to the column at 100, which ends at 149.
    EXPECT_LE(word.x_max, (word.x_min < 99 ? 59 : 149) + 0.05);
  }
}

// The Firmendaten page previews what the PDF prints from its own list of the font's characters.
TEST(PdfFontList, FirmendatenPreviewHoldsTheCharactersOfTheFontFiles) {
  const std::string script =
      read_file(std::filesystem::path(DRUCKKONTOR_SOURCE_DIR) / "web/tabs/firmendaten.js");
  const std::size_t begin = script.find("PDF_FONT_RANGES = (");
  const std::size_t end = script.find(").split(", begin);
  ASSERT_NE(begin, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  // 19 is the length of the marker searched for above, so the list starts right after its opening
  // bracket. Changing the marker means changing this number too.
  const std::string list = script.substr(begin + 19, end - begin - 19);
  std::vector<bool> listed(0x10000);
  // Matches a single code or a range in lower-case hex: "a0-17f" gives 0xA0 to 0x17F, and "20ac"
  // alone is a range of one.
  const std::regex range("([0-9a-f]+)(?:-([0-9a-f]+))?");
  for (auto it = std::sregex_iterator(list.begin(), list.end(), range);
       it != std::sregex_iterator(); ++it) {
    const unsigned long low = std::stoul((*it)[1], nullptr, 16);
    const unsigned long high = (*it)[2].matched ? std::stoul((*it)[2], nullptr, 16) : low;
    // Keeps the index inside the 0x10000 flags; operator[] on the vector does not check it.
    ASSERT_LE(high, 0xFFFFu);
    for (unsigned long c = low; c <= high; ++c)
      listed[c] = true;
  }

  // HPDF_Doc is itself a pointer type, so the pointer is stripped for unique_ptr. With no error
  // handler given, a failed load shows as a null result, which the assertions below catch.
  const std::unique_ptr<std::remove_pointer_t<HPDF_Doc>, decltype(&HPDF_Free)> doc(
      HPDF_New(nullptr, nullptr), HPDF_Free);
  std::vector<HPDF_FontDef> fonts;
  for (const char *style : {"Regular", "Bold", "Italic"}) {
    const std::string file =
        std::string("/usr/share/fonts/truetype/liberation2/LiberationSans-") + style + ".ttf";
    // Loaded into the document, which frees the definitions with itself.
    const char *name = HPDF_LoadTTFontFromFile(doc.get(), file.c_str(), HPDF_FALSE);
    ASSERT_TRUE(name) << file;
    fonts.push_back(HPDF_Doc_FindFontDef(doc.get(), name));
    ASSERT_TRUE(fonts.back()) << file;
  }
  std::string wrong;
  // A 16-bit counter would wrap at 0xFFFF and never end this loop.
  for (char32_t c = 0; c < 0x10000; ++c) {
    const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
    // A character counts only if all three faces hold it, since the same text may be set in any
    // style. Control characters are left out even where a font has a glyph for them.
    const bool printed = !control && std::all_of(fonts.begin(), fonts.end(), [c](HPDF_FontDef f) {
      // Glyph 0 is the font's placeholder for a missing character.
      return HPDF_TTFontDef_GetGlyphid(f, static_cast<HPDF_UINT16>(c)) != 0;
    });
    // Each entry takes five characters, so the message stops after 40 mismatches.
    if (printed != listed[c] && wrong.size() < 200)
      wrong += fmt::format(" {:04X}", static_cast<unsigned>(c));
  }
  EXPECT_EQ(wrong, "") << "listed but not in the font, or the other way round";
}

// Drawing needs an open page, and output() closes the document for good. Both misuses raise
// std::logic_error, unlike a libharu failure, which raises std::runtime_error.
TEST_F(PdfWriter, NothingIsDrawnWithoutAPageOrAfterOutput) {
  PDF pdf;
  EXPECT_THROW(pdf.cell(10, 10, "x"), std::logic_error);
  pdf.add_page();
  pdf.output();
  EXPECT_THROW(pdf.cell(10, 10, "x"), std::logic_error);
  EXPECT_THROW(pdf.output(), std::logic_error);
}

TEST_F(PdfWriter, LibharuFailureBecomesRuntimeErrorAndClears) {
  PDF pdf;
  pdf.add_page();
  pdf.set_font(FontStyle::regular, 0); // libharu refuses a font size of 0
  // set_font() accepts the size without complaint; the refusal surfaces when a text is drawn.
  EXPECT_THROW(pdf.cell(0, 10, "x"), std::runtime_error);
  pdf.set_font(FontStyle::regular, 10);
  pdf.set_xy(10, 30);
  // libharu keeps its error state until it is reset, so this call would fail as well if the first
  // failure had not been cleared.
  pdf.cell(0, 10, "weiter");
  EXPECT_TRUE(read_pdf_text(save(pdf)).find("weiter"));
}

} // namespace

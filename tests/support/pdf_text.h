#pragma once
// Looking into produced PDF files with poppler and qpdf: words with their page and position in
// millimetres from the top-left corner, document information, fonts, content streams, pixels.
//
//   PdfText text = read_pdf_text(path);
//   auto title = text.find("RECHNUNG", 1);           // page 1; 0 means any page
//   ASSERT_TRUE(title);
//   EXPECT_NEAR(title->x_max, 189, 0.5);             // right-aligned in a box ending at 190
//   EXPECT_NEAR(title->mid_y(), 50, 0.6);            // centred in the box from y 45 to 55
//   EXPECT_EQ(text.row_text(1, 57.5), "Datum: 07.03.2025");
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// A word, or a run of words on one row, as poppler places it (its glyph box, in mm).
struct PdfWord {
  int page = 0; // from 1
  std::string text;
  double x_min = 0, y_min = 0, x_max = 0, y_max = 0;
  /// Middle of the glyph box; for Helvetica it lies within 0.05 of the font size below the
  /// middle of the cell that placed the text.
  double mid_y() const { return (y_min + y_max) / 2; }
};

/// A row: the words of one page whose middles lie within 1 mm, left to right.
struct PdfRow {
  int page = 0;
  double mid_y = 0;
  std::vector<PdfWord> words;
  std::string text() const; // the words joined by single spaces
};

struct PdfText {
  int pages = 0;
  std::vector<PdfWord> words; // in poppler's reading order

  /// Every run of consecutive words of one row, left to right, whose texts joined by single
  /// spaces equal `phrase` (so "Rabatt (10%):" or "- 20.00 EUR"); page 0 searches all pages.
  std::vector<PdfWord> find_all(std::string_view phrase, int page = 0) const;
  /// The first of find_all (top of the earliest page first), if any.
  std::optional<PdfWord> find(std::string_view phrase, int page = 0) const;
  /// The rows of one page, top to bottom.
  std::vector<PdfRow> rows(int page) const;
  /// The text of the row whose middle lies within `tolerance` mm of `mid_y`, or "".
  std::string row_text(int page, double mid_y, double tolerance = 1.0) const;
  /// Every word of a page joined by spaces, rows top to bottom.
  std::string page_text(int page) const;
};

/// pdftotext -bbox-layout of the file. Throws std::runtime_error when poppler refuses it.
PdfText read_pdf_text(const std::filesystem::path &pdf);

/// pdfinfo's lines as key to value ("Title", "Author", "Creator", "Pages", ...).
std::map<std::string, std::string> read_pdf_info(const std::filesystem::path &pdf);

struct PdfFont {
  std::string name, type, encoding;
  bool embedded = false;
};
/// pdffonts' table.
std::vector<PdfFont> read_pdf_fonts(const std::filesystem::path &pdf);

struct CommandResult {
  int status = -1;    // exit status
  std::string output; // standard output and standard error together
};
/// Runs a program with these arguments (no shell interpretation of them).
CommandResult run_command(const std::vector<std::string> &argv);

/// qpdf --check: status 0 and its report when the file is sound.
CommandResult qpdf_check(const std::filesystem::path &pdf);

/// The whole file rewritten by qpdf with every stream decompressed, for looking at operators.
std::string decompressed_pdf(const std::filesystem::path &pdf);

struct PdfColour {
  int r = 255, g = 255, b = 255;
};
/// One page rendered by pdftoppm at `dpi`, with pixels addressed in millimetres.
struct PdfImage {
  int width = 0, height = 0;
  double dpi = 0;
  std::vector<unsigned char> rgb;
  PdfColour at(double x_mm, double y_mm) const;
  /// The pixel inside the box farthest from white: the colour of text or a line drawn there.
  PdfColour ink(double x_min, double y_min, double x_max, double y_max) const;
  PdfColour ink(const PdfWord &word) const {
    return ink(word.x_min, word.y_min, word.x_max, word.y_max);
  }
};
PdfImage render_pdf_page(const std::filesystem::path &pdf, int page, double dpi = 150);

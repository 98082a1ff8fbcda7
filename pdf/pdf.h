#pragma once
// A4 pages in millimetres from the top-left corner, Helvetica text in Windows-1252 (WinAnsi),
// drawn through libharu and produced in memory. Text arrives as UTF-8. A text holding
// characters beyond Windows-1252 is drawn in Liberation Sans (Helvetica's widths) as a composite
// font embedded with the glyphs the document uses, with a ToUnicode map so that its text can be
// copied and searched; what that font lacks (an emoji, say) prints "?".
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

enum class FontStyle { regular, bold, italic, underline };
enum class Align { left, center, right };
enum class Border { none, bottom };
// Where the cursor goes after a cell: to its right edge, or to the left margin of the next line.
enum class Next { right, line };

class PDF {
public:
  static constexpr double page_width = 210;
  static constexpr double page_height = 297;
  static constexpr double margin = 10; // left, top and right
  static constexpr double cell_padding = 1;

  /// An empty document without pages. Throws std::runtime_error when libharu cannot start.
  PDF();
  ~PDF();
  PDF(PDF &&) noexcept;
  PDF &operator=(PDF &&) noexcept;
  PDF(const PDF &) = delete;
  PDF &operator=(const PDF &) = delete;

  /// Drawn at the start of every page / when a page is finished; no automatic break inside.
  void set_header(std::function<void(PDF &)> header);
  void set_footer(std::function<void(PDF &)> footer);
  /// Texts containing `alias` are drawn when the file is produced, with the page total in it.
  void alias_nb_pages(std::string alias = "{nb}");
  /// Cells and wrapped lines that would reach below page_height - bottom_margin go to a new page.
  void set_auto_page_break(bool on, double bottom_margin);
  void set_title(std::string_view title);
  void set_author(std::string_view author);
  void set_creator(std::string_view creator);
  /// Draw every text in Liberation Sans (Helvetica's widths, so every position holds) instead
  /// of the standard Helvetica, which cannot be embedded. The file names the fonts only;
  /// make_hybrid_pdf embeds their programs. Must come before the first text. Throws
  /// std::runtime_error when the font files are missing.
  void use_liberation_sans();

  /// Finishes the current page (footer), begins the next (header) and restores the settings
  /// in force before it. Throws std::runtime_error on a libharu failure.
  void add_page();
  int page_no() const;

  void set_font(FontStyle style, double size_pt);
  void set_text_color(int r, int g, int b);
  void set_text_color(int grey);
  void set_draw_color(int r, int g, int b);
  void set_draw_color(int grey);
  void set_line_width(double mm);

  double x() const;
  double y() const;
  void set_x(double x);
  /// Also moves x to the left margin; a negative y counts up from the bottom edge.
  void set_y(double y);
  void set_xy(double x, double y);
  void ln(double h);

  /// Width in mm of `text` in the current font.
  double text_width(std::string_view text) const;
  /// The lines a cell text takes in a box `w` wide in the current font, inner padding kept:
  /// broken between words (inside a word when it must), line breaks counting as spaces.
  /// One line when it fits. The lines are UTF-8 like the text. At most `max_lines` (at least
  /// one): the last then holds as much of the rest as fits, followed by "…".
  std::vector<std::string> split_text(double w, std::string_view text,
                                      std::size_t max_lines = SIZE_MAX) const;
  /// `text` when it fits a box `w` wide in the current font, otherwise as much of it as fits
  /// followed by "…".
  std::string shorten(double w, std::string_view text) const;
  /// The y that cells and wrapped lines must not pass before a new page begins.
  double break_line() const;
  /// One line in a box at the cursor; width 0 reaches to the right margin.
  void cell(double w, double h, std::string_view text, Border border = Border::none,
            Next next = Next::right, Align align = Align::left);
  /// Lines of height `h`, broken at line breaks and between words (inside a word when it must);
  /// afterwards the cursor is at the left margin under the last line.
  void multi_cell(double w, double h, std::string_view text, Border border = Border::none,
                  Align align = Align::left);
  void line(double x1, double y1, double x2, double y2);
  struct Rect {
    double x, y, w, h; // mm from the top-left corner
  };
  /// The rectangles as one path, filled once in the text colour.
  void fill_rects(const std::vector<Rect> &rects);

  /// Finishes the last page and returns the whole file. The document takes no more drawing.
  /// Throws std::runtime_error on a libharu failure.
  std::string output();

  struct Native; // libharu's document and the cursor state, known only to pdf.cpp

private:
  std::unique_ptr<Native> native_;
};

/// A one-page file embedding the three Liberation Sans fonts, each with every glyph that text
/// in Windows-1252 can reach, so that its font programs serve every document drawn with
/// `use_liberation_sans`. Throws std::runtime_error when the font files are missing.
std::string liberation_sans_sample();

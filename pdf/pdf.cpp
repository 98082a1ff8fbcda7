#include "pdf/pdf.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fmt/format.h>
#include <hpdf.h>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "pdf/windows1252.h"

namespace {

constexpr double points_per_mm = 72.0 / 25.4;

struct Rgb {
  int r = 0, g = 0, b = 0;
  bool operator==(const Rgb &) const = default;
};

struct Settings {
  FontStyle style = FontStyle::regular;
  double size = 12;
  Rgb text;
  Rgb draw;
  double line_width = 0.2;
};

// What the current page's content stream has been told, so that settings are written only
// when they change. Impossible values force the first write on a fresh page.
struct Applied {
  int font = -1;
  double size = -1;
  Rgb fill{-1, -1, -1};
  Rgb stroke{-1, -1, -1};
  double line_width = -1;
};

// A text holding the page-total alias waits until the total is known; its box is kept so the
// alignment can be computed with the final text.
struct Deferred {
  std::size_t page;
  double x, y, w, h;
  Align align;
  Settings settings;
  std::string text;
};

struct Point {
  HPDF_REAL x, y;
};

// The one place where top-left millimetres become libharu's bottom-left points.
Point to_points(double x_mm, double y_mm) {
  return {static_cast<HPDF_REAL>(x_mm * points_per_mm),
          static_cast<HPDF_REAL>((PDF::page_height - y_mm) * points_per_mm)};
}

HPDF_REAL points(double mm) { return static_cast<HPDF_REAL>(mm * points_per_mm); }

int font_index(FontStyle style) {
  switch (style) {
  case FontStyle::bold:
    return 1;
  case FontStyle::italic:
    return 2;
  default:
    return 0;
  }
}

constexpr std::array<const char *, 3> font_names{"Helvetica", "Helvetica-Bold",
                                                 "Helvetica-Oblique"};
// Liberation Sans has Helvetica's advance widths: the same text lands in the same places.
constexpr const char *LIBERATION_DIR = "/usr/share/fonts/truetype/liberation2/";
constexpr std::array<const char *, 3> liberation_files{
    "LiberationSans-Regular.ttf", "LiberationSans-Bold.ttf", "LiberationSans-Italic.ttf"};

std::string liberation_path(std::size_t index) {
  const std::string path = std::string(LIBERATION_DIR) + liberation_files[index];
  if (!std::filesystem::exists(path))
    throw std::runtime_error("Schrift " + path + " fehlt (Paket fonts-liberation2)");
  return path;
}

int clamp_colour(int v) { return std::clamp(v, 0, 255); }

HPDF_REAL unit(int v) { return static_cast<HPDF_REAL>(v / 255.0); }

void replace_all(std::string &text, const std::string &from, const std::string &to) {
  for (std::size_t pos = text.find(from); pos != std::string::npos;
       pos = text.find(from, pos + to.size()))
    text.replace(pos, from.size(), to);
}

void record_error(HPDF_STATUS error_no, HPDF_STATUS detail_no, void *user_data);

// Document information is in PDFDocEncoding, which agrees with Windows-1252 only outside the
// bytes 0x80 to 0x9F; those characters show as "?" there.
std::string info_text(std::string_view utf8) {
  std::string bytes = to_windows1252(utf8);
  for (char &c : bytes)
    if (static_cast<unsigned char>(c) >= 0x80 && static_cast<unsigned char>(c) <= 0x9F)
      c = '?';
  return bytes;
}

} // namespace

struct PDF::Native {
  HPDF_Doc doc = nullptr;
  // The first failure libharu reported since the last check; later ones are consequences.
  HPDF_STATUS error = HPDF_OK;
  HPDF_STATUS detail = 0;
  std::array<HPDF_Font, 3> fonts{};
  std::array<std::array<double, 256>, 3> widths{}; // 1/1000 of the font size, per byte
  std::vector<HPDF_Page> pages;
  std::function<void(PDF &)> header, footer;
  std::string alias;
  bool auto_break = false;
  bool liberation = false;
  double break_y = page_height;
  bool in_header = false, in_footer = false, finished = false;
  double x = margin, y = margin;
  Settings current;
  Applied applied;
  std::vector<Deferred> deferred;
  std::string title, author, creator;

  Native() {
    doc = HPDF_New(record_error, this);
    if (!doc)
      throw std::runtime_error("PDF-Fehler: libharu konnte nicht gestartet werden");
    // Must precede the first page, or its stream stays uncompressed.
    if (HPDF_SetCompressionMode(doc, HPDF_COMP_ALL) != HPDF_OK) {
      HPDF_Free(doc);
      throw std::runtime_error("PDF-Fehler: Komprimierung nicht verfügbar");
    }
  }
  ~Native() { HPDF_Free(doc); }
  Native(const Native &) = delete;
  Native &operator=(const Native &) = delete;

  void check(HPDF_STATUS status, const char *what) {
    if (status == HPDF_OK && error == HPDF_OK)
      return;
    const HPDF_STATUS code = error != HPDF_OK ? error : status;
    const HPDF_STATUS det = detail;
    error = HPDF_OK;
    detail = 0;
    HPDF_ResetError(doc);
    throw std::runtime_error(fmt::format("PDF-Fehler bei {}: 0x{:04X} ({})", what,
                                         static_cast<unsigned long>(code),
                                         static_cast<unsigned long>(det)));
  }
  void check(const char *what) { check(HPDF_OK, what); }

  void require_open() const {
    if (finished)
      throw std::logic_error("PDF ist bereits ausgegeben");
  }
  HPDF_Page page() const {
    require_open();
    if (pages.empty())
      throw std::logic_error("PDF hat noch keine Seite");
    return pages.back();
  }

  HPDF_Font font(int index) {
    auto &f = fonts[static_cast<std::size_t>(index)];
    if (!f) {
      const char *name = font_names[static_cast<std::size_t>(index)];
      if (liberation) {
        // Only the metrics: deflating the whole font program again for every document would
        // cost far more than drawing it; make_hybrid_pdf adds one made once per process.
        name = HPDF_LoadTTFontFromFile(
            doc, liberation_path(static_cast<std::size_t>(index)).c_str(), HPDF_FALSE);
        check("Schrift laden");
      }
      f = HPDF_GetFont(doc, name, "WinAnsiEncoding");
      check("Schrift laden");
      auto &table = widths[static_cast<std::size_t>(index)];
      for (int b = 1; b < 256; ++b) {
        const HPDF_BYTE byte = static_cast<HPDF_BYTE>(b);
        table[static_cast<std::size_t>(b)] = HPDF_Font_TextWidth(f, &byte, 1).width;
      }
      check("Schriftbreiten");
    }
    return f;
  }

  double width_mm(const std::string &winansi, const Settings &s) {
    const int index = font_index(s.style);
    font(index);
    double units = 0;
    for (unsigned char b : winansi)
      units += widths[static_cast<std::size_t>(index)][b];
    return units * s.size / 1000.0 / points_per_mm;
  }

  void apply_font(HPDF_Page p, const Settings &s) {
    const int index = font_index(s.style);
    if (applied.font == index && applied.size == s.size)
      return;
    check(HPDF_Page_SetFontAndSize(p, font(index), static_cast<HPDF_REAL>(s.size)), "Schrift");
    applied.font = index;
    applied.size = s.size;
  }
  void apply_fill(HPDF_Page p, const Rgb &c) {
    if (applied.fill == c)
      return;
    check(HPDF_Page_SetRGBFill(p, unit(c.r), unit(c.g), unit(c.b)), "Textfarbe");
    applied.fill = c;
  }
  void apply_stroke(HPDF_Page p, const Settings &s) {
    if (!(applied.stroke == s.draw)) {
      check(HPDF_Page_SetRGBStroke(p, unit(s.draw.r), unit(s.draw.g), unit(s.draw.b)),
            "Linienfarbe");
      applied.stroke = s.draw;
    }
    if (applied.line_width != s.line_width) {
      check(HPDF_Page_SetLineWidth(p, points(s.line_width)), "Linienbreite");
      applied.line_width = s.line_width;
    }
  }

  void draw_line(HPDF_Page p, double x1, double y1, double x2, double y2) {
    apply_stroke(p, current);
    const Point a = to_points(x1, y1), b = to_points(x2, y2);
    check(HPDF_Page_MoveTo(p, a.x, a.y), "Linie");
    check(HPDF_Page_LineTo(p, b.x, b.y), "Linie");
    check(HPDF_Page_Stroke(p), "Linie");
  }

  // Text vertically centred in the box: the baseline sits 0.3 of the font size below the
  // middle, which puts Helvetica's lower-case and capitals around it.
  void draw_text(HPDF_Page p, double bx, double by, double bw, double bh, Align align,
                 const Settings &s, const std::string &winansi) {
    const double width = width_mm(winansi, s);
    double tx = bx + cell_padding;
    if (align == Align::right)
      tx = bx + bw - cell_padding - width;
    else if (align == Align::center)
      tx = bx + (bw - width) / 2;
    const double size_mm = s.size / points_per_mm;
    const double baseline = by + bh / 2 + 0.3 * size_mm;
    apply_font(p, s);
    apply_fill(p, s.text);
    const Point at = to_points(tx, baseline);
    check(HPDF_Page_BeginText(p), "Text");
    check(HPDF_Page_TextOut(p, at.x, at.y, winansi.c_str()), "Text");
    check(HPDF_Page_EndText(p), "Text");
    if (s.style == FontStyle::underline) {
      // Helvetica's own underline: centred 0.1 em below the baseline, 0.05 em thick. libharu
      // draws the rectangle upwards from its lower corner.
      const Point lower = to_points(tx, baseline + 0.125 * size_mm);
      check(HPDF_Page_Rectangle(p, lower.x, lower.y, points(width), points(0.05 * size_mm)),
            "Unterstreichung");
      check(HPDF_Page_Fill(p), "Unterstreichung");
    }
  }
};

namespace {
void record_error(HPDF_STATUS error_no, HPDF_STATUS detail_no, void *user_data) {
  auto *native = static_cast<PDF::Native *>(user_data);
  if (native->error == HPDF_OK) {
    native->error = error_no;
    native->detail = detail_no;
  }
}

// Resets a flag however the hook it guards ends.
struct FlagScope {
  bool &flag;
  explicit FlagScope(bool &f) : flag(f) { flag = true; }
  ~FlagScope() { flag = false; }
  FlagScope(const FlagScope &) = delete;
  FlagScope &operator=(const FlagScope &) = delete;
};

// Lines of at most `max_width` for one paragraph: broken at the last space that lets the line
// fit (the spaces there are dropped), or inside a word that alone is too wide. At least one
// character goes on each line, so a text never loops.
template <typename CharWidth>
std::vector<std::string> break_paragraph(const std::string &text, double max_width,
                                         CharWidth char_width) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    double used = 0;
    std::size_t i = start;
    std::size_t last_space = std::string::npos;
    while (i < text.size()) {
      const double w = char_width(static_cast<unsigned char>(text[i]));
      if (used + w > max_width)
        break;
      if (text[i] == ' ')
        last_space = i;
      used += w;
      ++i;
    }
    if (i == text.size()) {
      lines.push_back(text.substr(start));
      return lines;
    }
    std::size_t cut = text[i] == ' ' ? i : last_space;
    const std::size_t first_char = text.find_first_not_of(' ', start);
    if (cut != std::string::npos && first_char < cut) {
      const std::size_t end = text.find_last_not_of(' ', cut) + 1;
      lines.push_back(text.substr(start, end - start));
      start = text.find_first_not_of(' ', cut);
      if (start == std::string::npos)
        return lines;
    } else {
      cut = std::max(i, start + 1);
      lines.push_back(text.substr(start, cut - start));
      start = cut;
    }
  }
}

std::vector<std::string> split_paragraphs(std::string_view text) {
  std::vector<std::string> out(1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
        ++i;
      out.emplace_back();
    } else {
      out.back() += c;
    }
  }
  // A closing line break ends the last line rather than opening an empty one.
  if (out.size() > 1 && out.back().empty())
    out.pop_back();
  return out;
}

} // namespace

PDF::PDF() : native_(std::make_unique<Native>()) {}
PDF::~PDF() = default;
PDF::PDF(PDF &&) noexcept = default;
PDF &PDF::operator=(PDF &&) noexcept = default;

void PDF::set_header(std::function<void(PDF &)> header) { native_->header = std::move(header); }
void PDF::set_footer(std::function<void(PDF &)> footer) { native_->footer = std::move(footer); }
void PDF::alias_nb_pages(std::string alias) { native_->alias = std::move(alias); }
void PDF::set_auto_page_break(bool on, double bottom_margin) {
  native_->auto_break = on;
  native_->break_y = page_height - bottom_margin;
}
void PDF::set_title(std::string_view title) { native_->title = title; }
void PDF::set_author(std::string_view author) { native_->author = author; }
void PDF::set_creator(std::string_view creator) { native_->creator = creator; }
void PDF::use_liberation_sans() {
  if (native_->fonts[0] || native_->fonts[1] || native_->fonts[2])
    throw std::logic_error("Schriften sind bereits geladen");
  native_->liberation = true;
}

void PDF::add_page() {
  Native &n = *native_;
  n.require_open();
  const Settings saved = n.current;
  if (!n.pages.empty() && n.footer) {
    FlagScope footer(n.in_footer);
    n.footer(*this);
  }
  HPDF_Page page = HPDF_AddPage(n.doc);
  n.check("neue Seite");
  n.check(HPDF_Page_SetWidth(page, points(page_width)), "Seitengröße");
  n.check(HPDF_Page_SetHeight(page, points(page_height)), "Seitengröße");
  n.pages.push_back(page);
  n.applied = Applied{};
  n.x = margin;
  n.y = margin;
  if (n.header) {
    FlagScope header(n.in_header);
    n.header(*this);
  }
  // The frame draws in its own font and colours; the body continues in its own.
  n.current = saved;
}

int PDF::page_no() const { return static_cast<int>(native_->pages.size()); }

void PDF::set_font(FontStyle style, double size_pt) {
  native_->current.style = style;
  native_->current.size = size_pt;
}
void PDF::set_text_color(int r, int g, int b) {
  native_->current.text = {clamp_colour(r), clamp_colour(g), clamp_colour(b)};
}
void PDF::set_text_color(int grey) { set_text_color(grey, grey, grey); }
void PDF::set_draw_color(int r, int g, int b) {
  native_->current.draw = {clamp_colour(r), clamp_colour(g), clamp_colour(b)};
}
void PDF::set_draw_color(int grey) { set_draw_color(grey, grey, grey); }
void PDF::set_line_width(double mm) { native_->current.line_width = mm; }

double PDF::x() const { return native_->x; }
double PDF::y() const { return native_->y; }
void PDF::set_x(double x) { native_->x = x; }
void PDF::set_y(double y) {
  native_->x = margin;
  native_->y = y >= 0 ? y : page_height + y;
}
void PDF::set_xy(double x, double y) {
  set_y(y);
  set_x(x);
}
void PDF::ln(double h) {
  native_->x = margin;
  native_->y += h;
}

double PDF::text_width(std::string_view text) const {
  return native_->width_mm(to_windows1252(text), native_->current);
}

std::vector<std::string> PDF::split_text(double w, std::string_view text) const {
  Native &n = *native_;
  const std::string bytes = to_windows1252(text);
  const double max_width = w - 2 * cell_padding;
  if (n.width_mm(bytes, n.current) <= max_width)
    return {std::string(text)};
  const double scale = n.current.size / 1000.0 / points_per_mm;
  const auto &table = n.widths[static_cast<std::size_t>(font_index(n.current.style))];
  std::vector<std::string> lines;
  for (const std::string &line : break_paragraph(
           bytes, max_width, [&table, scale](unsigned char b) { return table[b] * scale; }))
    lines.push_back(from_windows1252(line));
  return lines;
}

std::string PDF::shorten(double w, std::string_view text) const {
  Native &n = *native_;
  const double max_width = w - 2 * cell_padding;
  std::string bytes = to_windows1252(text);
  if (n.width_mm(bytes, n.current) <= max_width)
    return std::string(text);
  const std::string ellipsis = "\x85"; // "…" in Windows-1252
  const double room = max_width - n.width_mm(ellipsis, n.current);
  const auto &table = n.widths[static_cast<std::size_t>(font_index(n.current.style))];
  const double scale = n.current.size / 1000.0 / points_per_mm;
  double used = 0;
  std::size_t keep = 0;
  while (keep < bytes.size() &&
         used + table[static_cast<unsigned char>(bytes[keep])] * scale <= room)
    used += table[static_cast<unsigned char>(bytes[keep++])] * scale;
  bytes.resize(keep);
  while (!bytes.empty() && bytes.back() == ' ')
    bytes.pop_back();
  return from_windows1252(bytes + ellipsis);
}

double PDF::break_line() const { return native_->auto_break ? native_->break_y : page_height; }

namespace {
enum class Move { right, line, below };
}

// Shared by cells and the lines of wrapped blocks; `text` is already WinAnsi.
static void place_cell(PDF &pdf, PDF::Native &n, double w, double h, const std::string &text,
                       Border border, Move move, Align align) {
  n.page();
  if (n.auto_break && !n.in_header && !n.in_footer && n.y + h > n.break_y) {
    const double x = n.x;
    pdf.add_page();
    n.x = x;
  }
  if (w == 0)
    w = PDF::page_width - PDF::margin - n.x;
  HPDF_Page page = n.page();
  if (border == Border::bottom)
    n.draw_line(page, n.x, n.y + h, n.x + w, n.y + h);
  if (!text.empty()) {
    if (!n.alias.empty() && text.find(n.alias) != std::string::npos)
      n.deferred.push_back({n.pages.size() - 1, n.x, n.y, w, h, align, n.current, text});
    else
      n.draw_text(page, n.x, n.y, w, h, align, n.current, text);
  }
  switch (move) {
  case Move::right:
    n.x += w;
    break;
  case Move::line:
    n.x = PDF::margin;
    n.y += h;
    break;
  case Move::below:
    n.y += h;
    break;
  }
}

void PDF::cell(double w, double h, std::string_view text, Border border, Next next, Align align) {
  place_cell(*this, *native_, w, h, to_windows1252(text), border,
             next == Next::line ? Move::line : Move::right, align);
}

void PDF::multi_cell(double w, double h, std::string_view text, Border border, Align align) {
  Native &n = *native_;
  n.page();
  if (w == 0)
    w = page_width - margin - n.x;
  const double max_width = w - 2 * cell_padding;
  const double scale = n.current.size / 1000.0 / points_per_mm;
  const int index = font_index(n.current.style);
  n.font(index);
  const auto &table = n.widths[static_cast<std::size_t>(index)];
  auto char_width = [&table, scale](unsigned char b) { return table[b] * scale; };
  std::vector<std::string> lines;
  for (const std::string &paragraph : split_paragraphs(text)) {
    auto broken = break_paragraph(to_windows1252(paragraph), max_width, char_width);
    lines.insert(lines.end(), broken.begin(), broken.end());
  }
  for (std::size_t i = 0; i < lines.size(); ++i)
    place_cell(*this, n, w, h, lines[i], i + 1 == lines.size() ? border : Border::none, Move::below,
               align);
  n.x = margin;
}

void PDF::line(double x1, double y1, double x2, double y2) {
  native_->draw_line(native_->page(), x1, y1, x2, y2);
}

void PDF::fill_rects(const std::vector<Rect> &rects) {
  Native &n = *native_;
  HPDF_Page page = n.page();
  if (rects.empty())
    return;
  n.apply_fill(page, n.current.text);
  for (const Rect &r : rects) {
    // libharu draws a rectangle upwards from its lower-left corner.
    const Point lower = to_points(r.x, r.y + r.h);
    n.check(HPDF_Page_Rectangle(page, lower.x, lower.y, points(r.w), points(r.h)), "Rechteck");
  }
  n.check(HPDF_Page_Fill(page), "Rechteck");
}

std::string PDF::output() {
  Native &n = *native_;
  n.require_open();
  if (n.pages.empty())
    add_page();
  if (n.footer) {
    FlagScope footer(n.in_footer);
    n.footer(*this);
  }
  n.finished = true;

  const std::string total = std::to_string(n.pages.size());
  for (Deferred &d : n.deferred) {
    replace_all(d.text, n.alias, total);
    HPDF_Page page = n.pages[d.page];
    // Earlier pages ended in a state this cache does not describe; set everything afresh.
    n.applied = Applied{};
    n.check(HPDF_Page_GSave(page), "Seitenzahl");
    n.draw_text(page, d.x, d.y, d.w, d.h, d.align, d.settings, d.text);
    n.check(HPDF_Page_GRestore(page), "Seitenzahl");
  }

  const std::pair<HPDF_InfoType, const std::string *> info[] = {
      {HPDF_INFO_TITLE, &n.title}, {HPDF_INFO_AUTHOR, &n.author}, {HPDF_INFO_CREATOR, &n.creator}};
  for (const auto &[type, value] : info)
    if (!value->empty())
      n.check(HPDF_SetInfoAttr(n.doc, type, info_text(*value).c_str()), "Metadaten");

  n.check(HPDF_SaveToStream(n.doc), "Ausgabe");
  std::string bytes(HPDF_GetStreamSize(n.doc), '\0');
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    HPDF_UINT32 size = static_cast<HPDF_UINT32>(bytes.size() - filled);
    const HPDF_STATUS status =
        HPDF_ReadFromStream(n.doc, reinterpret_cast<HPDF_BYTE *>(bytes.data() + filled), &size);
    filled += size;
    if (status == HPDF_STREAM_EOF || size == 0)
      break;
    n.check(status, "Ausgabe");
  }
  HPDF_ResetError(n.doc);
  n.error = HPDF_OK;
  bytes.resize(filled);
  return bytes;
}

std::string liberation_sans_sample() {
  const std::unique_ptr<std::remove_pointer_t<HPDF_Doc>, decltype(&HPDF_Free)> doc(
      HPDF_New(nullptr, nullptr), HPDF_Free);
  if (!doc || HPDF_SetCompressionMode(doc.get(), HPDF_COMP_ALL) != HPDF_OK)
    throw std::runtime_error("PDF-Fehler: libharu konnte nicht gestartet werden");
  HPDF_Page page = HPDF_AddPage(doc.get());
  for (std::size_t index = 0; index < liberation_files.size(); ++index) {
    const char *name =
        HPDF_LoadTTFontFromFile(doc.get(), liberation_path(index).c_str(), HPDF_TRUE);
    HPDF_Font font = name ? HPDF_GetFont(doc.get(), name, "WinAnsiEncoding") : nullptr;
    if (!page || !font || HPDF_Page_SetFontAndSize(page, font, 10) != HPDF_OK)
      throw std::runtime_error(fmt::format("PDF-Fehler: Schrift {} lässt sich nicht einbetten",
                                           liberation_files[index]));
    // Asking for a glyph's width is what marks it for the embedded program.
    for (int b = 1; b < 256; ++b) {
      const HPDF_BYTE byte = static_cast<HPDF_BYTE>(b);
      HPDF_Font_TextWidth(font, &byte, 1);
    }
  }
  if (HPDF_SaveToStream(doc.get()) != HPDF_OK)
    throw std::runtime_error("PDF-Fehler: Schriftmuster nicht geschrieben");
  std::string bytes(HPDF_GetStreamSize(doc.get()), '\0');
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    HPDF_UINT32 size = static_cast<HPDF_UINT32>(bytes.size() - filled);
    const HPDF_STATUS status =
        HPDF_ReadFromStream(doc.get(), reinterpret_cast<HPDF_BYTE *>(bytes.data() + filled), &size);
    filled += size;
    if (status == HPDF_STREAM_EOF || size == 0)
      break;
    if (status != HPDF_OK)
      throw std::runtime_error("PDF-Fehler: Schriftmuster nicht gelesen");
  }
  bytes.resize(filled);
  return bytes;
}

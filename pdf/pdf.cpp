#include "pdf/pdf.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fmt/format.h>
#include <hpdf.h>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/utf8.h"
#include "pdf/windows1252.h"

// Text beyond Windows-1252 goes through libharu's composite TrueType fonts, whose definitions
// and ToUnicode map this file reaches through libharu's own objects (hpdf.h declares them when
// HPDF_SHARED is not defined). Their layout, and the codes libharu's UTF-8 encoder writes (the
// code points themselves), are those of libharu 2.3.
static_assert(HPDF_MAJOR_VERSION == 2 && HPDF_MINOR_VERSION == 3,
              "pdf/pdf.cpp relies on libharu 2.3's font objects; check them for this version");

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
  std::string text; // UTF-8
};

// A text as one style draws it: tabs and line breaks as spaces; control characters, invalid
// bytes and characters that neither Windows-1252 nor the font holds as "?".
struct Run {
  std::u32string chars;
  bool unicode = false; // holds characters beyond Windows-1252: drawn in the composite font
};

bool in_windows1252(char32_t c) { return windows1252_byte(c).has_value(); }

std::string utf8_of(std::u32string_view chars) {
  std::string out;
  out.reserve(chars.size());
  for (const char32_t c : chars)
    append_utf8(out, static_cast<std::int32_t>(c));
  return out;
}

// A ToUnicode map for codes that are the code points themselves, naming the ones drawn.
std::string to_unicode_cmap(const std::set<char32_t> &drawn) {
  std::string out = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                    "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                    "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
                    "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
  const std::vector<char32_t> codes(drawn.begin(), drawn.end());
  // A block holds at most 100 entries.
  for (std::size_t first = 0; first < codes.size(); first += 100) {
    const std::size_t count = std::min<std::size_t>(100, codes.size() - first);
    out += fmt::format("{} beginbfchar\n", count);
    for (std::size_t i = first; i < first + count; ++i)
      out += fmt::format("<{0:04X}> <{0:04X}>\n", static_cast<unsigned>(codes[i]));
    out += "endbfchar\n";
  }
  return out + "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
}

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
// Subset tags of the composite fonts: an e-invoice also holds subsets of the same fonts for its
// WinAnsi text, and different subsets in one file need different tags.
constexpr std::array<const char *, 3> unicode_tags{"DKUTFR", "DKUTFB", "DKUTFI"};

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

// Document information beyond Windows-1252 goes out as UTF-16, which libharu writes for text in
// its UTF-8 encoding; what would need a surrogate pair there prints "?" like a control
// character or an invalid byte. Nothing when Windows-1252 holds the text.
std::optional<std::string> unicode_info_text(std::string_view utf8) {
  std::string out;
  bool beyond = false;
  for (std::size_t i = 0; i < utf8.size();) {
    const std::int32_t cp = next_code_point(utf8, i);
    if (cp == '\t' || cp == '\n' || cp == '\r')
      out += ' ';
    else if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp > 0xFFFF)
      out += '?';
    else {
      beyond = beyond || !in_windows1252(static_cast<char32_t>(cp));
      append_utf8(out, cp);
    }
  }
  if (!beyond)
    return std::nullopt;
  return out;
}

} // namespace

struct PDF::Native {
  HPDF_Doc doc = nullptr;
  // The first failure libharu reported since the last check; later ones are consequences.
  HPDF_STATUS error = HPDF_OK;
  HPDF_STATUS detail = 0;
  std::array<HPDF_Font, 3> fonts{};
  std::array<std::array<double, 256>, 3> widths{}; // 1/1000 of the font size, per byte
  // The composite Liberation Sans of each style, for text beyond Windows-1252: its definition
  // is read at the first such character, the font made for the first such text drawn. A
  // document without such text carries neither.
  struct UnicodeFont {
    HPDF_FontDef def = nullptr;
    HPDF_Font font = nullptr;
    std::set<char32_t> drawn; // what its ToUnicode map names
  };
  std::array<UnicodeFont, 3> unicode{};
  bool utf_encodings = false;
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

  HPDF_FontDef unicode_def(int index) {
    UnicodeFont &u = unicode[static_cast<std::size_t>(index)];
    if (!u.def) {
      const std::string path = liberation_path(static_cast<std::size_t>(index));
      // Embedded: libharu writes the glyphs this document asked for, a subset of its own.
      HPDF_FontDef def = HPDF_GetTTFontDefFromFile(doc, path.c_str(), HPDF_TRUE);
      check("Schrift laden");
      if (!def)
        throw std::runtime_error("PDF-Fehler: Schrift " + path + " nicht lesbar");
      std::array<char, 7> tag{};
      std::memcpy(tag.data(), unicode_tags[static_cast<std::size_t>(index)], 6);
      HPDF_TTFontDef_SetTagName(def, tag.data());
      // libharu finds a definition by this name, and an e-invoice's WinAnsi fonts hold the
      // font's own one already. The file keeps the tagged name set above.
      std::snprintf(def->base_font, sizeof def->base_font, "DK-UTF8-%d", index);
      check(HPDF_Doc_RegisterFontDef(doc, def), "Schrift laden");
      u.def = def;
    }
    return u.def;
  }
  bool unicode_covers(int index, char32_t c) {
    return c <= 0xFFFF &&
           HPDF_TTFontDef_GetGlyphid(unicode_def(index), static_cast<HPDF_UINT16>(c)) != 0;
  }
  // Asking for the width also marks the glyph for the embedded subset.
  double unicode_units(int index, char32_t c) {
    return HPDF_TTFontDef_GetCharWidth(unicode_def(index), static_cast<HPDF_UINT16>(c));
  }
  void use_utf_encodings() {
    if (!utf_encodings) {
      check(HPDF_UseUTFEncodings(doc), "UTF-8");
      utf_encodings = true;
    }
  }
  HPDF_Font unicode_font(int index) {
    UnicodeFont &u = unicode[static_cast<std::size_t>(index)];
    if (!u.font) {
      HPDF_FontDef def = unicode_def(index);
      use_utf_encodings();
      u.font = HPDF_GetFont(doc, def->base_font, "UTF-8");
      check("Schrift laden");
    }
    return u.font;
  }

  Run prepare(std::string_view utf8, FontStyle style) {
    const int index = font_index(style);
    Run run;
    run.chars.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
      const std::int32_t cp = next_code_point(utf8, i);
      char32_t c = cp < 0 ? U'?' : static_cast<char32_t>(cp);
      if (c == U'\t' || c == U'\n' || c == U'\r')
        c = U' ';
      else if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
        c = U'?';
      else if (!in_windows1252(c)) {
        if (unicode_covers(index, c))
          run.unicode = true;
        else
          c = U'?';
      }
      run.chars.push_back(c);
    }
    return run;
  }

  double winansi_units(int index, char32_t c) {
    font(index);
    return widths[static_cast<std::size_t>(index)][*windows1252_byte(c)];
  }
  // What a character takes in the font that draws its run.
  double units(int index, char32_t c, bool unicode_run) {
    return unicode_run ? unicode_units(index, c) : winansi_units(index, c);
  }
  // What a character may take wherever a line cut from its run is drawn: such a line may hold
  // no character beyond Windows-1252 and go to the WinAnsi font, whose widths differ by a unit.
  double fit_units(int index, char32_t c, bool unicode_run) {
    if (!unicode_run)
      return winansi_units(index, c);
    const double composite = unicode_units(index, c);
    return in_windows1252(c) ? std::max(composite, winansi_units(index, c)) : composite;
  }
  static double mm(double units, const Settings &s) {
    return units * s.size / 1000.0 / points_per_mm;
  }
  // Millimetres per unit, for one character at a time.
  static double scale(const Settings &s) { return s.size / 1000.0 / points_per_mm; }
  double width_mm(const Run &run, const Settings &s) {
    const int index = font_index(s.style);
    double total = 0;
    for (const char32_t c : run.chars)
      total += units(index, c, run.unicode);
    return mm(total, s);
  }
  double fit_width_mm(std::u32string_view chars, bool unicode_run, const Settings &s) {
    const int index = font_index(s.style);
    double total = 0;
    for (const char32_t c : chars)
      total += fit_units(index, c, unicode_run);
    return mm(total, s);
  }
  // As much of `chars` as fits `max_width` together with a closing "…".
  std::u32string shortened(std::u32string_view chars, bool unicode_run, double max_width,
                           const Settings &s) {
    const int index = font_index(s.style);
    const double room = max_width - fit_width_mm(U"\u2026", unicode_run, s);
    const double per_unit = scale(s);
    double used = 0;
    std::size_t keep = 0;
    while (keep < chars.size()) {
      const double w = fit_units(index, chars[keep], unicode_run) * per_unit;
      if (used + w > room)
        break;
      used += w;
      ++keep;
    }
    while (keep > 0 && chars[keep - 1] == U' ')
      --keep;
    return std::u32string(chars.substr(0, keep)) + U"\u2026";
  }

  void apply_font(HPDF_Page p, const Settings &s, bool unicode_run) {
    const int index = font_index(s.style);
    const int key = unicode_run ? index + 3 : index;
    if (applied.font == key && applied.size == s.size)
      return;
    check(HPDF_Page_SetFontAndSize(p, unicode_run ? unicode_font(index) : font(index),
                                   static_cast<HPDF_REAL>(s.size)),
          "Schrift");
    applied.font = key;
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
                 const Settings &s, const Run &run) {
    const double width = width_mm(run, s);
    double tx = bx + cell_padding;
    if (align == Align::right)
      tx = bx + bw - cell_padding - width;
    else if (align == Align::center)
      tx = bx + (bw - width) / 2;
    const double size_mm = s.size / points_per_mm;
    const double baseline = by + bh / 2 + 0.3 * size_mm;
    apply_font(p, s, run.unicode);
    apply_fill(p, s.text);
    std::string bytes;
    if (run.unicode) {
      bytes = utf8_of(run.chars);
      auto &drawn = unicode[static_cast<std::size_t>(font_index(s.style))].drawn;
      drawn.insert(run.chars.begin(), run.chars.end());
    } else {
      for (const char32_t c : run.chars)
        bytes += static_cast<char>(*windows1252_byte(c));
    }
    const Point at = to_points(tx, baseline);
    check(HPDF_Page_BeginText(p), "Text");
    check(HPDF_Page_TextOut(p, at.x, at.y, bytes.c_str()), "Text");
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

  // What libharu 2.3 leaves out of a composite font, put in once every glyph is drawn: it gives
  // the font the encoding's CMap as its ToUnicode map, which maps nothing to text, where text
  // extraction and PDF/A need one that names what each code stands for; and its descriptor
  // lacks the CapHeight that every font descriptor must have.
  void finish_unicode_fonts() {
    for (UnicodeFont &u : unicode) {
      if (!u.font)
        continue;
      // libharu makes the descriptor, with the subset of the glyphs asked for so far, when it
      // writes the font and only if it has none yet: made here, it is the one written.
      if (!u.def->descriptor && u.font->before_write_fn)
        check(u.font->before_write_fn(u.font), "Schrift einbetten");
      if (u.def->descriptor &&
          !HPDF_Dict_GetItem(u.def->descriptor, "CapHeight", HPDF_OCLASS_NUMBER))
        check(HPDF_Dict_AddNumber(u.def->descriptor, "CapHeight", u.def->cap_height), "Schrift");
      auto cmap = static_cast<HPDF_Dict>(HPDF_Dict_GetItem(u.font, "ToUnicode", HPDF_OCLASS_DICT));
      if (cmap && cmap->stream) {
        // The keys of an encoding CMap have no place in a ToUnicode stream.
        for (const char *key : {"Type", "CMapName", "CIDSystemInfo", "WMode", "UseCMap"})
          HPDF_Dict_RemoveElement(cmap, key);
        HPDF_MemStream_FreeData(cmap->stream);
      } else {
        cmap = HPDF_DictStream_New(doc->mmgr, doc->xref);
        check(cmap ? HPDF_Dict_Add(u.font, "ToUnicode", cmap) : HPDF_OK, "ToUnicode");
      }
      check(HPDF_Stream_WriteStr(cmap->stream, to_unicode_cmap(u.drawn).c_str()), "ToUnicode");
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
struct Span {
  std::size_t begin, end;
};
template <typename CharWidth>
std::vector<Span> break_paragraph(const std::u32string &text, double max_width,
                                  CharWidth char_width) {
  std::vector<Span> lines;
  std::size_t start = 0;
  for (;;) {
    double used = 0;
    std::size_t i = start;
    std::size_t last_space = std::u32string::npos;
    while (i < text.size()) {
      const double w = char_width(text[i]);
      if (used + w > max_width)
        break;
      if (text[i] == U' ')
        last_space = i;
      used += w;
      ++i;
    }
    if (i == text.size()) {
      lines.push_back({start, text.size()});
      return lines;
    }
    std::size_t cut = text[i] == U' ' ? i : last_space;
    const std::size_t first_char = text.find_first_not_of(U' ', start);
    if (cut != std::u32string::npos && first_char < cut) {
      const std::size_t end = text.find_last_not_of(U' ', cut) + 1;
      lines.push_back({start, end});
      start = text.find_first_not_of(U' ', cut);
      if (start == std::u32string::npos)
        return lines;
    } else {
      cut = std::max(i, start + 1);
      lines.push_back({start, cut});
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
  Native &n = *native_;
  return n.width_mm(n.prepare(text, n.current.style), n.current);
}

std::vector<std::string> PDF::split_text(double w, std::string_view text,
                                         std::size_t max_lines) const {
  Native &n = *native_;
  const Run run = n.prepare(text, n.current.style);
  const double max_width = w - 2 * cell_padding;
  if (n.fit_width_mm(run.chars, run.unicode, n.current) <= max_width)
    return {std::string(text)};
  const int index = font_index(n.current.style);
  const double per_unit = Native::scale(n.current);
  const auto spans = break_paragraph(run.chars, max_width, [&n, &run, index, per_unit](char32_t c) {
    return n.fit_units(index, c, run.unicode) * per_unit;
  });
  const std::size_t kept = std::min(spans.size(), std::max<std::size_t>(max_lines, 1));
  std::vector<std::string> lines;
  const std::u32string_view chars = run.chars;
  for (std::size_t i = 0; i < kept; ++i) {
    const Span &span = spans[i];
    if (i + 1 == kept && kept < spans.size())
      lines.push_back(
          utf8_of(n.shortened(chars.substr(span.begin), run.unicode, max_width, n.current)));
    else
      lines.push_back(utf8_of(chars.substr(span.begin, span.end - span.begin)));
  }
  return lines;
}

std::string PDF::shorten(double w, std::string_view text) const {
  Native &n = *native_;
  const double max_width = w - 2 * cell_padding;
  const Run run = n.prepare(text, n.current.style);
  if (n.fit_width_mm(run.chars, run.unicode, n.current) <= max_width)
    return std::string(text);
  return utf8_of(n.shortened(run.chars, run.unicode, max_width, n.current));
}

double PDF::break_line() const { return native_->auto_break ? native_->break_y : page_height; }

namespace {
enum class Move { right, line, below };
}

// Shared by cells and the lines of wrapped blocks; `text` is UTF-8.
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
      n.draw_text(page, n.x, n.y, w, h, align, n.current, n.prepare(text, n.current.style));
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
  place_cell(*this, *native_, w, h, std::string(text), border,
             next == Next::line ? Move::line : Move::right, align);
}

void PDF::multi_cell(double w, double h, std::string_view text, Border border, Align align) {
  Native &n = *native_;
  n.page();
  if (w == 0)
    w = page_width - margin - n.x;
  const double max_width = w - 2 * cell_padding;
  const int index = font_index(n.current.style);
  const double per_unit = Native::scale(n.current);
  std::vector<std::string> lines;
  for (const std::string &paragraph : split_paragraphs(text)) {
    const Run run = n.prepare(paragraph, n.current.style);
    const std::u32string_view chars = run.chars;
    for (const Span &span :
         break_paragraph(run.chars, max_width, [&n, &run, index, per_unit](char32_t c) {
           return n.fit_units(index, c, run.unicode) * per_unit;
         }))
      lines.push_back(utf8_of(chars.substr(span.begin, span.end - span.begin)));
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
    n.draw_text(page, d.x, d.y, d.w, d.h, d.align, d.settings, n.prepare(d.text, d.settings.style));
    n.check(HPDF_Page_GRestore(page), "Seitenzahl");
  }

  const std::pair<HPDF_InfoType, const std::string *> info[] = {
      {HPDF_INFO_TITLE, &n.title}, {HPDF_INFO_AUTHOR, &n.author}, {HPDF_INFO_CREATOR, &n.creator}};
  for (const auto &[type, value] : info) {
    if (value->empty())
      continue;
    if (const auto unicode_text = unicode_info_text(*value)) {
      n.use_utf_encodings();
      const HPDF_Encoder plain = n.doc->cur_encoder;
      n.check(HPDF_SetCurrentEncoder(n.doc, "UTF-8"), "Metadaten");
      const HPDF_STATUS status = HPDF_SetInfoAttr(n.doc, type, unicode_text->c_str());
      n.doc->cur_encoder = plain;
      n.check(status, "Metadaten");
    } else {
      n.check(HPDF_SetInfoAttr(n.doc, type, info_text(*value).c_str()), "Metadaten");
    }
  }
  n.finish_unicode_fonts();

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

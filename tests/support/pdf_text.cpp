/*
 * Reads PDF files through command-line tools and turns their output into words with positions,
 * document fields, fonts and pixel colours that tests can compare. Each tool runs through run,
 * which quotes the arguments for the shell and returns output and exit status. The readers throw
 * when a tool fails, while qpdf_check and run_command pass the result on for the caller to judge.
 * Word positions are in millimetres; the searches and text methods of PdfText build on rows, which
 * regroups the words of a page by height.
 */
#include "tests/support/pdf_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>

namespace {

// A point is 1/72 inch: a width of 595 points becomes about 209.9 mm.
constexpr double mm_per_point = 25.4 / 72.0;

// Inside single quotes the shell treats only the quote itself as special, so each one closes the
// string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string shell_quote(const std::string &arg) {
  std::string out = "'";
  for (char c : arg) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

// Standard output only; stderr is dropped so that binary output stays clean.
CommandResult run(const std::vector<std::string> &argv, bool with_stderr) {
  std::string command;
  for (const auto &arg : argv)
    command += shell_quote(arg) + " ";
  command += with_stderr ? "2>&1" : "2>/dev/null";
  FILE *pipe = popen(command.c_str(), "r");
  if (!pipe)
    throw std::runtime_error("cannot run " + argv.at(0));
  CommandResult result;
  std::array<char, 65536> buffer;
  std::size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
    result.output.append(buffer.data(), n);
  const int status = pclose(pipe);
  // The status is that of the shell, which reports 127 for a tool it cannot find; -1 means that it
  // did not exit normally.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string decode_entities(std::string s) {
  // &amp; is last so that a decoded ampersand cannot start another entity: &amp;lt; ends as &lt;,
  // not as <.
  static const std::pair<const char *, const char *> entities[] = {
      {"&lt;", "<"},   {"&gt;", ">"},  {"&quot;", "\""},
      {"&apos;", "'"}, {"&#39;", "'"}, {"&amp;", "&"}};
  for (const auto &[from, to] : entities)
    for (std::size_t pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + 1))
      s.replace(pos, std::string_view(from).size(), to);
  return s;
}

std::vector<std::string> split_words(std::string_view phrase) {
  std::vector<std::string> out;
  std::istringstream in{std::string(phrase)};
  for (std::string w; in >> w;)
    out.push_back(w);
  return out;
}

} // namespace

std::string PdfRow::text() const {
  std::string out;
  for (const auto &w : words)
    out += (out.empty() ? "" : " ") + w.text;
  return out;
}

std::vector<PdfRow> PdfText::rows(int page) const {
  std::vector<PdfWord> on_page;
  for (const auto &w : words)
    if (w.page == page)
      on_page.push_back(w);
  std::stable_sort(on_page.begin(), on_page.end(),
                   [](const PdfWord &a, const PdfWord &b) { return a.mid_y() < b.mid_y(); });
  std::vector<PdfRow> out;
  for (const auto &w : on_page) {
    // The height is compared with the first word of the row, not the latest, so a row cannot drift
    // downwards: with words at 50.0, 50.8 and 51.2 mm the last one opens a new row.
    if (out.empty() || w.mid_y() - out.back().mid_y > 1.0)
      out.push_back({page, w.mid_y(), {}});
    out.back().words.push_back(w);
  }
  for (auto &row : out)
    std::stable_sort(row.words.begin(), row.words.end(),
                     [](const PdfWord &a, const PdfWord &b) { return a.x_min < b.x_min; });
  return out;
}

// Matches whole words that stand next to each other in one row; a phrase broken across rows is not
// found. Page 0 searches all pages, and hits come in page order, top to bottom, then left to
// right, so find returns the first in reading order.
std::vector<PdfWord> PdfText::find_all(std::string_view phrase, int page) const {
  const auto wanted = split_words(phrase);
  std::vector<PdfWord> found;
  if (wanted.empty())
    return found;
  for (int p = 1; p <= pages; ++p) {
    if (page != 0 && p != page)
      continue;
    for (const auto &row : rows(p))
      for (std::size_t i = 0; i + wanted.size() <= row.words.size(); ++i) {
        bool match = true;
        for (std::size_t k = 0; k < wanted.size() && match; ++k)
          match = row.words[i + k].text == wanted[k];
        if (!match)
          continue;
        // The hit's box starts as the first word and grows over the others. x_min needs no update
        // because the row is sorted by it.
        PdfWord run = row.words[i];
        run.text = std::string(phrase);
        for (std::size_t k = 1; k < wanted.size(); ++k) {
          const auto &w = row.words[i + k];
          run.x_max = std::max(run.x_max, w.x_max);
          run.y_min = std::min(run.y_min, w.y_min);
          run.y_max = std::max(run.y_max, w.y_max);
        }
        found.push_back(run);
      }
  }
  return found;
}

std::optional<PdfWord> PdfText::find(std::string_view phrase, int page) const {
  auto all = find_all(phrase, page);
  if (all.empty())
    return std::nullopt;
  return all.front();
}

// Takes the first row from the top within the tolerance, which need not be the nearest; empty text
// if there is none.
std::string PdfText::row_text(int page, double mid_y, double tolerance) const {
  for (const auto &row : rows(page))
    if (std::abs(row.mid_y - mid_y) <= tolerance)
      return row.text();
  return "";
}

std::string PdfText::page_text(int page) const {
  std::string out;
  for (const auto &row : rows(page)) {
    if (!out.empty())
      out += ' ';
    out += row.text();
  }
  return out;
}

PdfText read_pdf_text(const std::filesystem::path &pdf) {
  const CommandResult result = run({"pdftotext", "-bbox-layout", pdf.string(), "-"}, false);
  if (result.status != 0)
    throw std::runtime_error("pdftotext failed on " + pdf.string());
  PdfText text;
  std::istringstream in(result.output);
  for (std::string line; std::getline(in, line);) {
    if (line.find("<page ") != std::string::npos) {
      // Counted before the page's words arrive, so each word gets the number of the page it stands
      // on.
      ++text.pages;
      continue;
    }
    const auto open = line.find("<word ");
    const auto close = line.rfind("</word>");
    if (open == std::string::npos || close == std::string::npos)
      continue;
    const auto attribute = [&line](const char *name) {
      const std::string key = std::string(name) + "=\"";
      const auto at = line.find(key);
      if (at == std::string::npos)
        throw std::runtime_error("pdftotext word without " + key);
      // from_chars: poppler writes a decimal point whatever the test's locale.
      double points = 0;
      const char *begin = line.data() + at + key.size();
      std::from_chars(begin, line.data() + line.size(), points);
      return points * mm_per_point;
    };
    PdfWord w;
    w.page = text.pages;
    w.x_min = attribute("xMin");
    w.y_min = attribute("yMin");
    w.x_max = attribute("xMax");
    w.y_max = attribute("yMax");
    const auto start = line.find('>', open) + 1;
    w.text = decode_entities(line.substr(start, close - start));
    text.words.push_back(w);
  }
  return text;
}

std::map<std::string, std::string> read_pdf_info(const std::filesystem::path &pdf) {
  const CommandResult result = run({"pdfinfo", pdf.string()}, false);
  if (result.status != 0)
    throw std::runtime_error("pdfinfo failed on " + pdf.string());
  std::map<std::string, std::string> info;
  std::istringstream in(result.output);
  for (std::string line; std::getline(in, line);) {
    // Only the first colon separates name and value, so a time such as 10:20:30 stays whole in the
    // value.
    const auto colon = line.find(':');
    if (colon == std::string::npos)
      continue;
    const auto value = line.find_first_not_of(' ', colon + 1);
    info[line.substr(0, colon)] = value == std::string::npos ? "" : line.substr(value);
  }
  return info;
}

std::vector<PdfFont> read_pdf_fonts(const std::filesystem::path &pdf) {
  const CommandResult result = run({"pdffonts", pdf.string()}, false);
  if (result.status != 0)
    throw std::runtime_error("pdffonts failed on " + pdf.string());
  std::vector<PdfFont> fonts;
  std::istringstream in(result.output);
  std::string line;
  std::getline(in, line); // heading
  std::getline(in, line); // rule
  // Columns: name, type (may hold a space, e.g. "Type 1"), encoding, emb, sub, uni, object, ID.
  for (; std::getline(in, line);) {
    const auto words = split_words(line);
    if (words.size() < 8)
      continue;
    PdfFont font;
    font.name = words.front();
    // Counted from the end, because the type may span several words while the columns after it do
    // not. Of nine words, embedded is index 4, encoding index 3 and the type indexes 1 and 2.
    font.embedded = words[words.size() - 5] == "yes";
    font.encoding = words[words.size() - 6];
    for (std::size_t i = 1; i + 6 < words.size(); ++i)
      font.type += (font.type.empty() ? "" : " ") + words[i];
    fonts.push_back(font);
  }
  return fonts;
}

CommandResult run_command(const std::vector<std::string> &argv) { return run(argv, true); }

CommandResult qpdf_check(const std::filesystem::path &pdf) {
  return run({"qpdf", "--check", pdf.string()}, true);
}

std::string decompressed_pdf(const std::filesystem::path &pdf) {
  const CommandResult result =
      run({"qpdf", "--qdf", "--object-streams=disable", pdf.string(), "-"}, false);
  if (result.status != 0 && result.status != 3) // 3: warnings only
    throw std::runtime_error("qpdf failed on " + pdf.string());
  return result.output;
}

PdfColour PdfImage::at(double x_mm, double y_mm) const {
  // At 100 dpi the point 50.8, 25.4 mm is pixel 200, 100; in an image 827 pixels wide its bytes
  // start at (100 * 827 + 200) * 3 = 248700. Points outside the image give a default colour.
  const int px = static_cast<int>(x_mm / 25.4 * dpi);
  const int py = static_cast<int>(y_mm / 25.4 * dpi);
  if (px < 0 || py < 0 || px >= width || py >= height)
    return {};
  const std::size_t i = (static_cast<std::size_t>(py) * width + px) * 3;
  return {rgb[i], rgb[i + 1], rgb[i + 2]};
}

PdfColour PdfImage::ink(double x_min, double y_min, double x_max, double y_max) const {
  PdfColour best;
  // Finds the darkest pixel by stepping one pixel at a time. The distance from white runs from 0
  // to 765, so starting at -1 lets even a white pixel set the result; on a tie the first stays.
  int best_distance = -1;
  const double step = 25.4 / dpi;
  for (double y = y_min; y <= y_max; y += step)
    for (double x = x_min; x <= x_max; x += step) {
      const PdfColour c = at(x, y);
      const int distance = 3 * 255 - c.r - c.g - c.b;
      if (distance > best_distance) {
        best_distance = distance;
        best = c;
      }
    }
  return best;
}

PdfImage render_pdf_page(const std::filesystem::path &pdf, int page, double dpi) {
  const std::string p = std::to_string(page);
  const CommandResult result =
      run({"pdftoppm", "-f", p, "-l", p, "-r", std::to_string(dpi), pdf.string()}, false);
  if (result.status != 0)
    throw std::runtime_error("pdftoppm failed on " + pdf.string());
  // Binary PPM: "P6", width, height, maximum value, one whitespace, then the pixels.
  std::istringstream in(result.output);
  std::string magic;
  int max_value = 0;
  PdfImage image;
  in >> magic >> image.width >> image.height >> max_value;
  // Exactly one byte follows the header. Skipping more would eat pixels whose value looks like
  // whitespace, and skipping none would shift every colour by a byte.
  in.get();
  if (magic != "P6" || max_value != 255)
    throw std::runtime_error("pdftoppm gave no PPM image");
  image.dpi = dpi;
  image.rgb.resize(static_cast<std::size_t>(image.width) * image.height * 3);
  in.read(reinterpret_cast<char *>(image.rgb.data()),
          static_cast<std::streamsize>(image.rgb.size()));
  return image;
}

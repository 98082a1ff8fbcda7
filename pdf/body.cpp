#include "pdf/body.h"

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "core/countries.h"
#include "core/dates.h"
#include "core/doc_types.h"
#include "core/document.h"
#include "core/money.h"
#include "core/record.h"
#include "core/tax_categories.h"
#include "pdf/formats.h"
#include "pdf/frame.h"
#include "pdf/qrcode.h"

namespace {

std::string text(const json &record, std::string_view key) {
  return clean_str(member(record, key));
}

// Moves begin forward and end back over whitespace, then cuts once. Both bytes of the no-break
// space are compared because A0 alone can end another character: "à" is C3 A0 and must stay whole.
// A string of blanks leaves begin equal to end, which gives an empty result, and the length tests
// keep the two-byte steps from crossing the other end.
std::string trim(const std::string &s) {
  // Latin-1's no-break space (C2 A0) counts as whitespace besides the ASCII ones.
  std::size_t begin = 0, end = s.size();
  for (;;) {
    if (begin < end && std::string_view(" \t\n\r\f\v").find(s[begin]) != std::string_view::npos)
      ++begin;
    else if (end - begin >= 2 && s.compare(begin, 2, "\xC2\xA0") == 0)
      begin += 2;
    else
      break;
  }
  for (;;) {
    if (end > begin && std::string_view(" \t\n\r\f\v").find(s[end - 1]) != std::string_view::npos)
      --end;
    else if (end - begin >= 2 && s.compare(end - 2, 2, "\xC2\xA0") == 0)
      end -= 2;
    else
      break;
  }
  return s.substr(begin, end - begin);
}

} // namespace

void info_row(PDF &pdf, const std::string &label, const std::string &value, Overlong overlong) {
  pdf.set_x(130);
  pdf.set_font(FontStyle::bold, 10);
  pdf.cell(30, 5, label, Border::none, Next::right, Align::right);
  pdf.set_font(FontStyle::regular, 10);
  pdf.cell(30, 5, overlong == Overlong::shorten ? pdf.shorten(30, value) : value, Border::none,
           Next::line, Align::right);
}

void draw_address_block(PDF &pdf, const json &company, const json &customer) {
  // Sender and recipient stay inside the address window (DIN 5008: 85 mm from the left
  // margin), clear of the title and the information block beside it.
  constexpr double address_width = 85;
  pdf.set_y(45);
  pdf.set_font(FontStyle::underline, 8);
  pdf.set_text_color(100);
  pdf.cell(address_width, 5,
           pdf.shorten(address_width, text(company, "company") + " - " + text(company, "street") +
                                          " " + text(company, "house_number") + " - " +
                                          text(company, "zip") + " " + text(company, "city")),
           Border::none, Next::line, Align::left);
  pdf.ln(2);

  pdf.set_font(FontStyle::regular, 11);
  pdf.set_text_color(0);
  // A long name takes a second line (six lines at most, as the window holds); street and place
  // are shortened.
  const auto address_line = [&pdf](const std::string &line, std::size_t max_lines) {
    for (const std::string &part : pdf.split_text(address_width, line, max_lines))
      pdf.cell(address_width, 5, part, Border::none, Next::line, Align::left);
  };
  if (is_truthy(member(customer, "company")))
    address_line(text(customer, "company"), 2);
  const std::string name = trim(text(customer, "firstname") + " " + text(customer, "lastname"));
  if (!name.empty())
    address_line(name, 2);
  address_line(text(customer, "street") + " " + text(customer, "house_number"), 1);
  address_line(text(customer, "zip") + " " + text(customer, "city"), 1);
  // Mail abroad names the country last, in capitals and in the sender's language.
  if (const std::string country = country_line(text(customer, "country")); !country.empty())
    address_line(country, 1);
}

namespace {
// A table column, its width in millimetres; the alignment holds for the head and the item cells
// alike. Order matters: cell i belongs to column i, and the description has to be column 1, since
// the line splitting and wrapped_row address it by that index.
struct Column {
  const char *head;
  double width;
  Align align;
};

// A row whose description needs more than one line: the other cells stay on the first line,
// the description continues in lines of 5 mm, and the row grows by whole lines. It moves to a
// new page whole unless it is taller than a page, where its lines follow the page break.
void wrapped_row(PDF &pdf, const std::vector<Column> &columns,
                 const std::vector<std::string> &cells, const std::vector<std::string> &lines) {
  constexpr double first_line = 8, next_line = 5;
  // The first line sits centred in its 8 mm, later lines follow 5 mm apart, and the border
  // keeps the distance below the last line that it has below a single one.
  constexpr double gap = (first_line - next_line) / 2;
  // Three lines take 8 + 2 * 5 = 18 mm. The vector must not be empty, as size() - 1 is unsigned
  // and lines.front() is read below; the caller comes here with two lines or more.
  const double height = first_line + next_line * static_cast<double>(lines.size() - 1);
  // The second condition keeps a row taller than a page from leaving a blank page behind when it
  // already starts at the top.
  if (pdf.y() + height > pdf.break_line() && pdf.y() > DOCUMENT_BODY_TOP)
    pdf.add_page();

  const double y0 = pdf.y();
  double description_x = PDF::margin;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    // Read before the description cell is drawn, because that cell moves x on to the next column.
    if (i == 1)
      description_x = pdf.x();
    pdf.cell(columns[i].width, first_line, i == 1 ? lines.front() : cells[i], Border::none,
             i + 1 == columns.size() ? Next::line : Next::right, columns[i].align);
  }
  // The second line's cell starts at y0 + 8 - 1.5 = y0 + 6.5, so its middle is y0 + 9, exactly 5
  // mm below the first line's middle at y0 + 4.
  double y = y0 + first_line - gap;
  for (std::size_t k = 1; k < lines.size(); ++k) {
    // The last line also claims the 1.5 mm down to the border, so that the text and the rule under
    // it stay on one page.
    const double needed = next_line + (k + 1 == lines.size() ? gap : 0);
    if (y + needed > pdf.break_line()) {
      pdf.add_page();
      y = pdf.y();
    }
    pdf.set_xy(description_x, y);
    pdf.cell(columns[1].width, next_line, lines[k], Border::none, Next::right, columns[1].align);
    y += next_line;
  }
  const double bottom = y + gap;
  pdf.line(PDF::margin, bottom, PDF::page_width - PDF::margin, bottom);
  // The last continuation line leaves x inside the row and the next row sets no x of its own, so
  // it relies on this call to return to the left margin as well as to move down.
  pdf.set_y(bottom);
}

// The cells end at x = 160 and x = 200, the right edges of the columns Einzel and Gesamt, so the
// totals line up under the table. Font and colour are the caller's business.
void total_row(PDF &pdf, double h, const std::string &label, const std::string &value) {
  pdf.set_x(130);
  pdf.cell(30, h, label, Border::none, Next::right, Align::right);
  pdf.cell(40, h, value, Border::none, Next::line, Align::right);
}

} // namespace

void render_body(PDF &pdf, const json &company, const Document &doc, const json &customer,
                 const json &project, const DocumentSettings &settings,
                 const std::string &girocode) {
  const auto amount = [&settings](const Amount &value) {
    return amount_text(value, settings.amounts);
  };
  const auto cents = [&amount](Cents value) { return amount(Amount::of(value)); };
  const DocTypeInfo &type = doc.info;
  // A priced document whose amounts are not all numbers fails before anything is drawn.
  const DocumentFigures *figures = type.priced ? &doc.checked_figures() : nullptr;
  const auto &service = doc.service;
  const std::optional<Date> &document_date = doc.date;
  const bool quote = doc.type == "angebot";

  draw_address_block(pdf, company, customer);

  pdf.set_xy(130, 45);
  pdf.set_font(FontStyle::bold, 16);
  pdf.cell(60, 10, clean_text(type.title), Border::none, Next::line, Align::right);

  pdf.set_font(FontStyle::regular, 10);
  info_row(pdf, "Datum:", format_date(member(project, "date")));
  info_row(pdf, "Nummer:", text(project, "number"));
  if (is_truthy(member(customer, "customer_number")))
    info_row(pdf, "Kunden-Nr:", text(customer, "customer_number"));
  if (is_truthy(member(project, "cust_order_nr")))
    info_row(pdf, "Bestell-Nr:", text(project, "cust_order_nr"), Overlong::shorten);

  pdf.set_xy(10, 90);
  pdf.cell(0, 10, type.opening, Border::none, Next::line, Align::left);
  // A cancellation names the invoice it cancels right under the sentence that refers to it.
  if (doc.cancels && (!doc.cancels->number.empty() || doc.cancels->date)) {
    std::string line = "Storno zu Rechnung";
    if (!doc.cancels->number.empty())
      line.append(" ").append(clean_text(doc.cancels->number));
    if (doc.cancels->date)
      line.append(" vom ").append(german_date(*doc.cancels->date));
    pdf.cell(0, 5, line, Border::none, Next::line, Align::left);
  }
  pdf.ln(5);

  const std::vector<Column> columns = type.priced
                                          ? std::vector<Column>{{"Pos", 15, Align::center},
                                                                {"Beschreibung", 85, Align::left},
                                                                {"Menge", 20, Align::center},
                                                                {"Einzel", 30, Align::right},
                                                                {"Gesamt", 40, Align::right}}
                                          : std::vector<Column>{{"Pos", 15, Align::center},
                                                                {"Beschreibung", 135, Align::left},
                                                                {"Menge", 40, Align::center}};
  pdf.set_font(FontStyle::bold, 10);
  pdf.set_draw_color(0);
  pdf.set_line_width(0.4);
  for (std::size_t i = 0; i < columns.size(); ++i)
    pdf.cell(columns[i].width, 8, columns[i].head, Border::bottom,
             i + 1 == columns.size() ? Next::line : Next::right, columns[i].align);

  pdf.set_font(FontStyle::regular, 10);
  pdf.set_draw_color(220, 220, 220);
  pdf.set_line_width(0.2);
  for (const DocumentItem &item : doc.items) {
    std::vector<std::string> cells{
        std::to_string(item.position), clean_str(item.name),
        clean_text(quantity_cell(item.qty, item.unit, item.unit_in_qty, settings.amounts))};
    if (type.priced) {
      cells.push_back(amount(*item.price));
      cells.push_back(amount(*item.total));
    }
    const std::vector<std::string> lines = pdf.split_text(columns[1].width, cells[1]);
    if (lines.size() > 1) {
      wrapped_row(pdf, columns, cells, lines);
      continue;
    }
    for (std::size_t i = 0; i < columns.size(); ++i)
      pdf.cell(columns[i].width, 8, cells[i], Border::bottom,
               i + 1 == columns.size() ? Next::line : Next::right, columns[i].align);
  }

  if (!type.priced)
    return;

  const DocumentFigures &f = *figures;
  const bool taxed = f.taxed;

  // The totals block starts on a fresh page rather than squeezing in under a long table.
  if (pdf.y() > 220)
    pdf.add_page();
  pdf.ln(5);
  total_row(pdf, 6, "Zwischensumme:", amount(f.subtotal));
  if (f.discount_percent > 0) {
    pdf.set_text_color(200, 0, 0);
    // The row says what the discount does to the subtotal: a cancellation's negative discount
    // adds back ("+ 8.00 EUR") rather than printing two minus signs.
    total_row(pdf, 6, "Rabatt (" + format_percent(f.discount_percent) + "%):",
              (f.discount < 0 ? "+ " : "- ") + cents(f.discount < 0 ? -f.discount : f.discount));
    pdf.set_text_color(0);
    total_row(pdf, 6, "Netto:", cents(f.discounted));
  }
  if (taxed)
    total_row(pdf, 6, "MwSt " + std::to_string(VAT_RATE_PERCENT) + "%:", cents(f.tax));
  pdf.set_font(FontStyle::bold, 12);
  total_row(pdf, 10, type.total_label, amount(f.total));

  pdf.ln(10);
  pdf.set_font(FontStyle::regular, 9);
  pdf.set_text_color(80);
  // What the tax category says in place of a tax row; for a supply whose VAT the recipient
  // owes or which is free of it within the EU, both VAT ids.
  const TaxCategoryInfo &category = tax_category_info(f.category);
  std::string notes = category.note;
  const auto add_note = [&notes](const std::string &line) {
    notes += (notes.empty() ? "" : "\n") + line;
  };
  if (category.both_vat_ids) {
    if (const std::string ours = trim(text(company, "vat_id")); !ours.empty())
      add_note("USt-IdNr. des Leistenden: " + ours);
    if (const std::string theirs = trim(text(customer, "vat_id")); !theirs.empty())
      add_note("USt-IdNr. des Leistungsempfängers: " + theirs);
  }
  if (!service)
    add_note("Leistungsdatum entspricht Rechnungsdatum.");
  else if (!quote && service->single_day() && document_date == service->from)
    add_note("Leistungsdatum entspricht Rechnungsdatum.");
  else if (!quote)
    add_note((service->single_day() ? "Leistungsdatum: " : "Leistungszeitraum: ") +
             german_service_date(*service));
  if (!notes.empty())
    pdf.multi_cell(0, 5, notes, Border::none, Align::left);
  pdf.ln(5);
  pdf.set_text_color(0);
  if (!type.payment_line.empty()) {
    // The code belongs to the payment line: both go to the next page when the code would reach
    // the footer.
    constexpr double caption_height = 4;
    if (!girocode.empty() && pdf.y() + 5 + GIROCODE_SIZE + caption_height >
                                 PDF::page_height - DOCUMENT_BOTTOM_MARGIN - 4)
      pdf.add_page();
    pdf.cell(0, 5, doc.payment_terms, Border::none, Next::line, Align::left);
    if (!girocode.empty()) {
      const double top = pdf.y();
      draw_qr_code(pdf, girocode, PDF::margin, top, GIROCODE_SIZE);
      pdf.set_xy(PDF::margin, top + GIROCODE_SIZE);
      pdf.set_font(FontStyle::regular, 8);
      pdf.cell(GIROCODE_SIZE, caption_height, "Bezahlen per GiroCode", Border::none, Next::line,
               Align::center);
    }
  }
  if (quote && settings.quote_valid_days > 0)
    pdf.cell(0, 5,
             document_date
                 ? "Dieses Angebot ist gültig bis " +
                       german_date(add_days(*document_date, settings.quote_valid_days)) + "."
                 : "Dieses Angebot ist " + std::to_string(settings.quote_valid_days) +
                       " Tage gültig.",
             Border::none, Next::line, Align::left);
}

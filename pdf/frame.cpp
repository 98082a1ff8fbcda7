/*
 * Frames a document with the company's letterhead and footer. start_document hands both drawing
 * functions to the PDF as hooks, then adds page one, which runs the letterhead at once; a page's
 * footer runs later, when the next page is added or the output is made. The font choice has to
 * come before that first page, because drawing the letterhead loads fonts.
 */
#include "pdf/frame.h"

#include "core/record.h"
#include "pdf/formats.h"

namespace {
std::string field(const json &company, std::string_view key) {
  return plain_text(member(company, key));
}
} // namespace

void draw_letterhead(PDF &pdf, const json &company) {
  pdf.set_font(FontStyle::bold, 20);
  pdf.set_text_color(30, 30, 30);
  pdf.set_xy(10, 10);
  // Only a missing record (no "company" member at all) gets the placeholder; a stored record
  // whose name is empty prints an empty line.
  const bool stored = company.is_object() && company.contains("company");
  // Long names and slogans end in "…" rather than running off the page.
  const double width = PDF::page_width - 2 * PDF::margin;
  // shorten() measures in the current font, so bold 20 is set first. Testing `stored` also guards
  // the lookup: operator[] on a const json needs the key to exist.
  pdf.cell(width, 10, pdf.shorten(width, stored ? clean_str(company["company"]) : "Meine Firma"),
           Border::none, Next::line, Align::left);
  pdf.set_font(FontStyle::italic, 10);
  pdf.set_text_color(100, 100, 100);
  pdf.cell(width, 5, pdf.shorten(width, clean_str(member(company, "slogan"))), Border::none,
           Next::line, Align::left);
  pdf.set_draw_color(50, 50, 50);
  pdf.set_line_width(0.5);
  pdf.line(10, 40, 200, 40);
  // The two cells end at y = 10 + 10 + 5 = 25 and line() leaves the cursor alone, so 20 more
  // reaches DOCUMENT_BODY_TOP.
  pdf.ln(20);
}

void draw_footer(PDF &pdf, const json &company) {
  pdf.set_font(FontStyle::regular, 8);
  pdf.set_text_color(128);
  pdf.set_draw_color(200, 200, 200);
  pdf.line(10, 260, 200, 260);

  const auto f = [&company](std::string_view key) { return field(company, key); };
  const std::string columns[] = {
      f("company") + "\nInh: " + f("contact_person") + "\n" + f("street") + " " +
          f("house_number") + "\n" + f("zip") + " " + f("city"),
      "Bank: " + f("bank_name") + "\nIBAN: " + f("iban") + "\nBIC: " + f("bic"),
      "St-Nr: " + f("tax_number") + "\nUSt-ID: " + f("vat_id"),
  };
  const double column_x[] = {10, 75, 140};
  for (int i = 0; i < 3; ++i) {
    // multi_cell returns x to the margin and moves y down, so every column is placed anew.
    pdf.set_xy(column_x[i], 265);
    pdf.multi_cell(60, 4, clean_text(columns[i]), Border::none, Align::left);
  }

  pdf.set_y(-10);
  pdf.set_font(FontStyle::italic, 8);
  pdf.cell(0, 10, "Seite " + std::to_string(pdf.page_no()) + "/{nb}", Border::none, Next::right,
           Align::center);
}

PDF start_document(const json &company, bool embed_fonts) {
  PDF pdf;
  if (embed_fonts)
    pdf.use_liberation_sans();
  // Captured by value: the hooks outlive the caller's reference.
  pdf.set_header([company](PDF &p) { draw_letterhead(p, company); });
  pdf.set_footer([company](PDF &p) { draw_footer(p, company); });
  pdf.alias_nb_pages("{nb}");
  pdf.set_auto_page_break(true, DOCUMENT_BOTTOM_MARGIN);
  pdf.add_page();
  return pdf;
}

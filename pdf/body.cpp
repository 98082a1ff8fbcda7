#include "pdf/body.h"

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "core/doc_types.h"
#include "core/record.h"
#include "pdf/formats.h"
#include "pdf/frame.h"
#include "pdf/qrcode.h"

namespace {

std::string text(const json &record, std::string_view key) {
  return clean_str(member(record, key));
}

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

struct Column {
  const char *head;
  double width;
  Align align;
};

void info_row(PDF &pdf, const std::string &label, const std::string &value) {
  pdf.set_x(130);
  pdf.set_font(FontStyle::bold, 10);
  pdf.cell(30, 5, label, Border::none, Next::right, Align::right);
  pdf.set_font(FontStyle::regular, 10);
  pdf.cell(30, 5, value, Border::none, Next::line, Align::right);
}

void total_row(PDF &pdf, double h, const std::string &label, const std::string &value) {
  pdf.set_x(130);
  pdf.cell(30, h, label, Border::none, Next::right, Align::right);
  pdf.cell(40, h, value, Border::none, Next::line, Align::right);
}

double item_amount(const json &item, std::string_view key, int position) {
  try {
    return read_amount(item, key, 0);
  } catch (const std::invalid_argument &e) {
    throw std::invalid_argument("Position " + std::to_string(position) + ": " + e.what());
  }
}

} // namespace

// An item stays when its name is non-empty or its price is anything but the number 0;
// absent and false count as 0, text (even "0") does not.
bool printed_item(const json &item) {
  if (is_truthy(member(item, "name")))
    return true;
  if (!item.is_object() || !item.contains("price"))
    return false;
  const json &price = item["price"];
  if (price.is_boolean())
    return price.get<bool>();
  if (price.is_number())
    return price.get<double>() != 0.0;
  return true;
}

void render_body(PDF &pdf, const json &company, const std::string &doc_type, const json &customer,
                 const json &project, const json &content, const std::string &girocode) {
  const DocTypeInfo type = doc_type_info(doc_type);
  const json &items_member = member(content, "items");
  if (!items_member.is_null() && !items_member.is_array())
    throw std::invalid_argument("Die Positionen (\"items\") sind keine Liste");
  if (content.is_object() && content.contains("items") && items_member.is_null())
    throw std::invalid_argument("Die Positionen (\"items\") fehlen (null)");

  pdf.set_y(45);
  pdf.set_font(FontStyle::underline, 8);
  pdf.set_text_color(100);
  pdf.cell(0, 5,
           text(company, "company") + " - " + text(company, "street") + " " +
               text(company, "house_number") + " - " + text(company, "zip") + " " +
               text(company, "city"),
           Border::none, Next::line, Align::left);
  pdf.ln(2);

  pdf.set_font(FontStyle::regular, 11);
  pdf.set_text_color(0);
  const auto address_line = [&pdf](const std::string &line) {
    pdf.cell(0, 5, line, Border::none, Next::line, Align::left);
  };
  if (is_truthy(member(customer, "company")))
    address_line(text(customer, "company"));
  const std::string name = trim(text(customer, "firstname") + " " + text(customer, "lastname"));
  if (!name.empty())
    address_line(name);
  address_line(text(customer, "street") + " " + text(customer, "house_number"));
  address_line(text(customer, "zip") + " " + text(customer, "city"));

  pdf.set_xy(130, 45);
  pdf.set_font(FontStyle::bold, 16);
  pdf.cell(60, 10, clean_text(type.title), Border::none, Next::line, Align::right);

  pdf.set_font(FontStyle::regular, 10);
  info_row(pdf, "Datum:", format_date(member(project, "date")));
  info_row(pdf, "Nummer:", text(project, "number"));
  if (is_truthy(member(customer, "customer_number")))
    info_row(pdf, "Kunden-Nr:", text(customer, "customer_number"));
  if (is_truthy(member(project, "cust_order_nr")))
    info_row(pdf, "Bestell-Nr:", text(project, "cust_order_nr"));

  pdf.set_xy(10, 90);
  pdf.cell(0, 10, type.opening, Border::none, Next::line, Align::left);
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
  int position = 0;
  if (items_member.is_array())
    for (const json &item : items_member) {
      if (!printed_item(item))
        continue;
      ++position;
      std::vector<std::string> cells{std::to_string(position), text(item, "name"),
                                     format_quantity(member(item, "qty"))};
      if (type.priced) {
        cells.push_back(format_amount(item_amount(item, "price", position)));
        cells.push_back(format_amount(item_amount(item, "total", position)));
      }
      for (std::size_t i = 0; i < columns.size(); ++i)
        pdf.cell(columns[i].width, 8, cells[i], Border::bottom,
                 i + 1 == columns.size() ? Next::line : Next::right, columns[i].align);
    }

  if (!type.priced)
    return;

  const double sub_total = read_amount(content, "subTotal", 0);
  const double discount_percent = read_amount(content, "discountPercent", 0);
  const bool taxed = is_truthy(member(content, "tax"));
  const double net_total = taxed ? read_amount(content, "netTotal", sub_total) : 0;
  const double total = read_amount(content, "total", 0);

  // The totals block starts on a fresh page rather than squeezing in under a long table.
  if (pdf.y() > 220)
    pdf.add_page();
  pdf.ln(5);
  total_row(pdf, 6, "Zwischensumme:", format_amount(sub_total));
  if (discount_percent > 0) {
    const double discount = sub_total * (discount_percent / 100);
    pdf.set_text_color(200, 0, 0);
    total_row(pdf, 6, "Rabatt (" + format_percent(discount_percent) + "%):",
              "- " + format_amount(discount));
    pdf.set_text_color(0);
    total_row(pdf, 6, "Netto:", format_amount(sub_total - discount));
  }
  if (taxed)
    total_row(pdf, 6, "MwSt 19%:", format_amount(0.19 * net_total));
  pdf.set_font(FontStyle::bold, 12);
  total_row(pdf, 10, type.total_label, format_amount(total));

  pdf.ln(10);
  pdf.set_font(FontStyle::regular, 9);
  pdf.set_text_color(80);
  pdf.multi_cell(0, 5,
                 taxed ? "Leistungsdatum entspricht Rechnungsdatum."
                       : "Gemäß §19 UStG wird keine Umsatzsteuer berechnet.\n"
                         "Leistungsdatum entspricht Rechnungsdatum.",
                 Border::none, Align::left);
  pdf.ln(5);
  pdf.set_text_color(0);
  if (type.payment_line.empty())
    return;
  // The code belongs to the payment line: both go to the next page when the code would reach
  // the footer.
  constexpr double caption_height = 4;
  if (!girocode.empty() &&
      pdf.y() + 5 + GIROCODE_SIZE + caption_height > PDF::page_height - DOCUMENT_BOTTOM_MARGIN - 4)
    pdf.add_page();
  pdf.cell(0, 5, type.payment_line, Border::none, Next::line, Align::left);
  if (girocode.empty())
    return;
  const double top = pdf.y();
  draw_qr_code(pdf, girocode, PDF::margin, top, GIROCODE_SIZE);
  pdf.set_xy(PDF::margin, top + GIROCODE_SIZE);
  pdf.set_font(FontStyle::regular, 8);
  pdf.cell(GIROCODE_SIZE, caption_height, "Bezahlen per GiroCode", Border::none, Next::line,
           Align::center);
}

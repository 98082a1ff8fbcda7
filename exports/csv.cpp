#include "exports/csv.h"

#include <string_view>

#include "core/dates.h"
#include "core/doc_types.h"
#include "core/money.h"
#include "core/utf8.h"

namespace {

std::string csv_text(std::string value) {
  // A spreadsheet runs a cell that begins like this as a formula; a leading apostrophe keeps
  // it text.
  if (!value.empty() && std::string_view("=+-@\t\r").find(value[0]) != std::string_view::npos)
    value = '\'' + value;
  if (value.find_first_of(";\"\r\n") == std::string::npos)
    return value;
  std::string quoted = "\"";
  for (char c : value) {
    if (c == '"')
      quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::string csv_amount(const std::optional<Cents> &cents) {
  if (!cents)
    return {};
  // Whole cents without thousands points, which spreadsheets would read as a decimal point.
  std::string text = amount_digits(Amount::of(*cents));
  text[text.size() - 3] = ',';
  return text;
}

/// "DD.MM.YYYY" for a day, "MM.YYYY" for a month only, the text itself otherwise.
std::string csv_date(const std::string &date) {
  if (const auto d = parse_iso_date(date); d && date.size() == 10)
    return german_date(*d);
  if (date.size() == 7 && date[4] == '-')
    return date.substr(5, 2) + "." + date.substr(0, 4);
  return date;
}

} // namespace

std::string documents_csv(const std::vector<ListedDocument> &rows) {
  std::string out = "\xEF\xBB\xBF";
  out += "Datum;Nummer;Art;Kundennummer;Kunde;Projekt;Netto;USt;Brutto;bezahlt am\r\n";
  for (const ListedDocument &row : rows) {
    const FiledDocument &d = row.doc;
    const std::string project = d.readable ? d.project : "nicht lesbar: " + d.path;
    out += csv_text(scrub_utf8(csv_date(d.date))) + ";" + csv_text(scrub_utf8(d.number)) + ";" +
           csv_text(scrub_utf8(doc_type_info(d.doc_type).label)) + ";" +
           csv_text(scrub_utf8(d.customer_number)) + ";" + csv_text(scrub_utf8(row.customer_name)) +
           ";" + csv_text(scrub_utf8(project)) + ";" + csv_amount(d.net) + ";" + csv_amount(d.tax) +
           ";" + csv_amount(d.total) + ";" + csv_text(csv_date(row.paid_on)) + "\r\n";
  }
  return out;
}

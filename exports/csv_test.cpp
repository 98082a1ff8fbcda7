/*
 * Checks the CSV export twice: rows built by hand are compared with the complete expected text,
 * and an invoice saved through the application's calls is read back from its PDF, the XML attached
 * to it, the document list and the CSV. The second test follows one tax amount through all four
 * outputs, so a place that rounds differently shows up. It needs its work directory, databases,
 * supplier and preference in place before the save, because the later steps read what that save
 * wrote.
 */
#include "exports/csv.h"

#include <gtest/gtest.h>
#include <regex>

#include "tests/support/call.h"
#include "tests/support/database.h"
#include "tests/support/files.h"
#include "tests/support/pdf_text.h"
#include "tests/support/workdir.h"

namespace {

// Amounts are whole cents, so 123450 stands for 1234,50. std::nullopt means that there is no
// amount and leaves the field empty, whereas 0 is written as 0,00.
ListedDocument row(const char *path, bool readable, const char *type, const char *number,
                   const char *date, const char *customer_number, const char *customer,
                   const char *project, std::optional<Cents> net, std::optional<Cents> tax,
                   std::optional<Cents> total, const char *paid_on) {
  ListedDocument l;
  l.doc.path = path;
  l.doc.readable = readable;
  l.doc.doc_type = type;
  l.doc.number = number;
  l.doc.date = date;
  l.doc.customer_number = customer_number;
  l.doc.project = project;
  l.doc.net = net;
  l.doc.tax = tax;
  l.doc.total = total;
  l.customer_name = customer;
  l.paid_on = paid_on;
  return l;
}

// The rows cover the cases where fields are treated differently. The customer number "-1" gets an
// apostrophe because it passes through csv_text, while the amount -500 becomes a plain -5,00. A
// total of -1 cent must keep its sign although its euro part is zero: -0,01. The seven-character
// date "2025-03" becomes "03.2025".
TEST(DocumentsCsv, WritesWhatGermanSpreadsheetsOpen) {
  const std::vector<ListedDocument> rows = {
      row("Kunden/a.json", true, "rechnung", "RE-2025-001", "2025-03-04", "KD-1", "Müller; Söhne",
          "=SUMME(A1)", 123450, 23456, 146906, "2025-03-20"),
      row("Kunden/b.json", true, "lieferschein", "LS-2025-001", "2025-03", "-1", "Der \"Drucker\"",
          "@home", std::nullopt, std::nullopt, std::nullopt, ""),
      row("Kunden/c.json", false, "", "RE-2025-002", "2025-03", "", "", "", std::nullopt,
          std::nullopt, std::nullopt, ""),
      row("Kunden/d.json", true, "angebot", "+49", "2025-01-02", "KD-1", "A", "Gutschrift", -500, 0,
          -500, ""),
      row("Kunden/e.json", true, "rechnung", "RE-2025-003", "2025-01-03", "KD-1", "A", "Klein", 1,
          0, -1, ""),
  };
  // Comparing the whole text also fixes the byte-order mark, the column order and the line ends.
  // The mark needs a literal of its own: "D" and "a" are hex digits, so "Datum" directly after
  // \xBF would be read as part of the escape.
  EXPECT_EQ(documents_csv(rows),
            "\xEF\xBB\xBF"
            "Datum;Nummer;Art;Kundennummer;Kunde;Projekt;Netto;USt;Brutto;bezahlt am\r\n"
            "04.03.2025;RE-2025-001;Rechnung;KD-1;\"Müller; Söhne\";'=SUMME(A1);1234,50;234,56;"
            "1469,06;20.03.2025\r\n"
            "03.2025;LS-2025-001;Lieferschein;'-1;\"Der \"\"Drucker\"\"\";'@home;;;;\r\n"
            "03.2025;RE-2025-002;;;;nicht lesbar: Kunden/c.json;;;;\r\n"
            "02.01.2025;'+49;Angebot;KD-1;A;Gutschrift;-5,00;0,00;-5,00;\r\n"
            "03.01.2025;RE-2025-003;Rechnung;KD-1;A;Klein;0,01;0,00;-0,01;\r\n");
}

// Gives the text of the first element with this tag, with or without attributes. Attributes must
// follow a space, so a longer tag name that merely starts the same does not match. An element that
// holds child elements is not found.
std::string element(const std::string &xml, const std::string &tag) {
  std::smatch m;
  if (std::regex_search(xml, m, std::regex("<" + tag + "(?: [^>]*)?>([^<]*)</" + tag + ">")))
    return m[1];
  return {};
}

// 0.19 × 2.50 is a double just below 0.475: the tax was once printed 0.47 and listed 0.48.
TEST(FiledInvoice, PdfXmlListAndCsvAgreeOnNetTaxAndTotal) {
  ScopedWorkdir workdir;
  set_up_databases();
  query_rows("firma.db",
             "INSERT INTO suppliers (company, street, house_number, zip, city, country, iban, "
             "tax_number, email) VALUES ('Druckwerk Nord', 'Am Hafen', '1', '20457', 'Hamburg', "
             "'Deutschland', 'DE02120300000000202051', '12/345/67890', 'info@druckwerk.de')");
  // Must precede the save, since the test later takes factur-x.xml out of the PDF which that save
  // produces.
  ASSERT_EQ(call("save_preference_py", json::array({"eInvoice", "ja"})), true);
  const json customer = {{"id", 1},
                         {"customer_number", "KD-10001"},
                         {"company", "Kunde GmbH"},
                         {"street", "Lindenweg"},
                         {"house_number", "12"},
                         {"zip", "50667"},
                         {"city", "Köln"},
                         {"country", "Deutschland"}};
  const json project = {{"number", "RE-2025-001"}, {"name", "Halter"}, {"date", "2025-03-07"}};
  // The content carries only a tax flag, net 2.50 and total 2.98, no tax amount. The 0.48 expected
  // below therefore has to be worked out by the program.
  const json content = {
      {"items", {{{"name", "Halter"}, {"qty", 1}, {"price", 2.5}, {"total", 2.5}}}},
      {"subTotal", 2.5},
      {"discountPercent", 0},
      {"netTotal", 2.5},
      {"tax", true},
      {"total", 2.98}};
  const json saved =
      call("save_document_py", json::array({"rechnung", customer, project, content}));
  // Stops the test here on failure, because the next line needs the returned path.
  ASSERT_EQ(saved["success"], true) << saved.dump();
  const std::string base = saved["path"].get<std::string>() + "/RE-2025-001_Halter";

  const PdfText page = read_pdf_text(base + ".pdf");
  EXPECT_TRUE(page.find("MwSt 19%: 0.48 EUR")) << page.page_text(1);
  EXPECT_TRUE(page.find("Gesamtbetrag: 2.98 EUR")) << page.page_text(1);

  const CommandResult xml = run_command({"qpdf", "--show-attachment=factur-x.xml", base + ".pdf"});
  ASSERT_EQ(xml.status, 0) << xml.output;
  EXPECT_EQ(element(xml.output, "ram:TaxBasisTotalAmount"), "2.50");
  EXPECT_EQ(element(xml.output, "ram:TaxTotalAmount"), "0.48");
  EXPECT_EQ(element(xml.output, "ram:GrandTotalAmount"), "2.98");

  const json listed = call("list_documents", json::array({json::object()}));
  // The size must be certain before the first element is used.
  ASSERT_EQ(listed["documents"].size(), 1u) << listed.dump();
  const json &row = listed["documents"][0];
  // These are exact comparisons of doubles: a tax carrying a rounding remainder in its last digits
  // would fail.
  EXPECT_EQ(row["net"], 2.5);
  EXPECT_EQ(row["tax"], 0.48);
  EXPECT_EQ(row["total"], 2.98);
  EXPECT_EQ(listed["sums"]["tax"], 0.48);

  // The semicolons at both ends tie the search to three whole neighbouring fields, so 12,50 could
  // not pass for 2,50.
  const json csv = call("documents_csv", json::array({json::object()}));
  EXPECT_NE(csv["csv"].get<std::string>().find(";2,50;0,48;2,98;"), std::string::npos)
      << csv.dump();
}

} // namespace

/*
 * Runs export_datev end to end through the program's own calls: invoices are saved, one is
 * cancelled and one paid, then the written CSV is read back and compared field by field. Each test
 * gets its own working directory and databases from the fixture, which also stores the two numbers
 * the export refuses to run without. Written files pass through lines_of, which splits and decodes
 * them, and fields_of, which leaves the quotes on, so expectations are spelled as they stand in
 * the file. The tests cover a full year, a period across New Year and refused input.
 */
#include "exports/datev.h"

#include <filesystem>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/dates.h"
#include "pdf/windows1252.h"
#include "tests/support/call.h"
#include "tests/support/database.h"
#include "tests/support/files.h"
#include "tests/support/workdir.h"

namespace fs = std::filesystem;

namespace {

// Has both a company and a last name; the bookings are expected to carry the company as their
// text.
const json berg = {
    {"id", 1}, {"customer_number", "KD-10001"}, {"company", "Berg GmbH"}, {"lastname", "Berg"}};
// Has no company, so the booking text falls back to first and last name, "Anna Schmidt".
const json schmidt = {
    {"id", 2}, {"customer_number", "KD-10002"}, {"firstname", "Anna"}, {"lastname", "Schmidt"}};
const json wien = {
    {"id", 3},        {"customer_number", "KD-10003"}, {"company", "Wiener Druck GmbH"},
    {"city", "Wien"}, {"country", "Österreich"},       {"vat_id", "ATU13585627"}};

// Files an invoice of `net` euros, taxed at 19 % or untaxed (a small business's, or of the tax
// category given).
std::string file_invoice(const json &customer, const std::string &number, const std::string &date,
                         double net, bool taxed, const char *category = nullptr) {
  json project = {{"number", number}, {"name", "Halter"}, {"date", date}};
  // Without a category the key is left out altogether rather than stored as null.
  if (category)
    project["tax_category"] = category;
  // The single item repeats the net sum so that the totals agree: 100 net taxed gives a total of
  // 119, 50 untaxed stays 50.
  const json content = {
      {"items", json::array({{{"name", "Teil"}, {"qty", 1}, {"price", net}, {"total", net}}})},
      {"subTotal", net},
      {"netTotal", net},
      {"tax", taxed},
      {"total", taxed ? net * 1.19 : net},
      {"calculator", {{"docType", "rechnung"}, {"project", project}, {"customer", customer}}}};
  const json saved =
      call("save_document_py", json::array({"rechnung", customer, project, content}));
  // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and so do not
  // compile in a function that returns a string.
  EXPECT_EQ(saved["success"], true) << saved.dump();
  // The file name joins the number and the project name "Halter" set above; cancel_invoice takes
  // this path to find the invoice.
  return (fs::path(saved["path"].get<std::string>()) / (number + "_Halter.json")).string();
}

// The fields of one line: ";" between them, text in quotes with quotes doubled.
std::vector<std::string> fields_of(const std::string &line) {
  // Starts with one empty field, so text after the last ";" needs no extra step and an empty line
  // still gives one field.
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    // Tested before the single quote, or a doubled quote would close the text and a later ";"
    // would split it. The empty text "" is not caught here: its second quote is followed by ";" or
    // the line's end, so it closes normally.
    if (c == '"' && quoted && i + 1 < line.size() && line[i + 1] == '"') {
      fields.back() += "\"\"";
      ++i;
    } else if (c == '"') {
      // The quote itself is kept, which lets a test tell an empty text field (two quotes) from a
      // blank one (nothing).
      quoted = !quoted;
      fields.back() += c;
    } else if (c == ';' && !quoted) {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

// The lines of a batch, each of CR LF; a bare LF or CR fails the test.
std::vector<std::vector<std::string>> lines_of(const std::string &bytes) {
  std::vector<std::vector<std::string>> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    const std::size_t end = bytes.find("\r\n", start);
    EXPECT_NE(end, std::string::npos) << "the last line ends with CR LF";
    const std::string line = bytes.substr(start, end - start);
    // The search above stops at the first CR LF pair, so any CR or LF still inside the line stood
    // alone.
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
    // Decoded to UTF-8 so that fields compare equal to the literals in this source.
    lines.push_back(fields_of(from_windows1252(line)));
    start = end + 2;
  }
  return lines;
}

// One booking as the file spells it: decimal comma in the amount, quotes around texts, the date as
// day and month without the year ("0703" is 7 March).
struct Expected {
  std::string amount, side, account, contra, date, document, document2, text;
};

class DatevExport : public ::testing::Test {
protected:
  // dir_ is constructed before this body runs, so the databases and settings are created inside
  // the temporary folder. The chart and the accounts stay unset here, which is why the first test
  // sees the SKR03 defaults.
  DatevExport() {
    set_up_databases();
    query_rows("firma.db", "INSERT INTO suppliers (company) VALUES ('Druckwerk Nord')");
    for (const auto &[key, value] :
         {std::pair{"datevConsultantNumber", "29098"}, {"datevClientNumber", "55003"}})
      call("save_preference_py", json::array({key, value}));
  }
  ScopedWorkdir dir_;
};

} // namespace

TEST_F(DatevExport, OneBookingPerInvoiceCancellationAndPaymentInDatevsForm) {
  query_rows("kunden.db", "INSERT INTO customers (customer_number, company, lastname) VALUES "
                          "('KD-10001', 'Berg GmbH', 'Berg'), ('KD-10002', NULL, 'Schmidt'), "
                          "('KD-10003', 'Wiener Druck GmbH', NULL)");
  query_rows("kunden.db", "UPDATE customers SET firstname = 'Anna' WHERE customer_number = "
                          "'KD-10002'");
  // Payments are not exported by default; without this the batch would have five bookings instead
  // of six.
  call("save_preference_py", json::array({"datevExportPayments", true}));
  // The cancellation is dated today, so the invoices and the period use the current year; a fixed
  // year would leave it outside the period.
  const int year = today().year;
  const std::string march = fmt::format("{}-03-07", year);
  file_invoice(berg, fmt::format("RE-{}-001", year), march, 100, true);
  const std::string cancelled =
      file_invoice(berg, fmt::format("RE-{}-002", year), march, 200, true);
  file_invoice(schmidt, fmt::format("RE-{}-003", year), fmt::format("{}-04-30", year), 50, false);
  // An intra-EU supply of goods to a business with a VAT id, untaxed.
  file_invoice(wien, fmt::format("RE-{}-004", year), fmt::format("{}-04-30", year), 80, false, "K");
  const json storno = call("cancel_invoice", json::array({cancelled}));
  ASSERT_EQ(storno["success"], true) << storno.dump();
  // A part payment, 50,00 of the 119,00 due. It is expected as a booking of its own, bank 1200
  // against debtor 10001, and leaves the invoice's booking as it is.
  const json paid = call(
      "add_payment", json::array({fmt::format("RE-{}-001", year),
                                  {{"date", fmt::format("{}-05-02", year)}, {"amount", "50,00"}}}));
  ASSERT_EQ(paid["success"], true) << paid.dump();

  const json answer = call("export_datev", json::array({{{"from", fmt::format("{}-01-01", year)},
                                                         {"to", fmt::format("{}-12-31", year)}}}));
  ASSERT_EQ(answer["success"], true) << answer.dump();
  const std::string path = fmt::format("Export/EXTF_Buchungsstapel_{0}0101_{0}1231.csv", year);
  EXPECT_EQ(answer["path"], path);
  // Four invoices, one cancellation and one payment; the cancelled invoice keeps its own booking.
  EXPECT_EQ(answer["bookings"], 6);
  const std::string bytes = read_file(path);
  // Searched in the raw bytes, before lines_of decodes them: ü is the single byte FC in
  // Windows-1252 but two bytes in UTF-8.
  EXPECT_NE(bytes.find("Gegenkonto (ohne BU-Schl\xFCssel)"), std::string::npos)
      << "Windows-1252, not UTF-8";
  const auto lines = lines_of(bytes);
  // The header, the column titles and six bookings. ASSERT, because the lines are indexed below.
  ASSERT_EQ(lines.size(), 8u);

  const std::vector<std::string> &header = lines[0];
  ASSERT_EQ(header.size(), 31u);
  // Fields are counted from 1 here, hence the "field - 1" in the loop.
  const std::pair<std::size_t, std::string> header_fields[] = {{1, "\"EXTF\""},
                                                               {2, "700"},
                                                               {3, "21"},
                                                               {4, "\"Buchungsstapel\""},
                                                               {5, "13"},
                                                               {11, "29098"},
                                                               {12, "55003"},
                                                               {13, fmt::format("{}0101", year)},
                                                               {14, "4"},
                                                               {15, fmt::format("{}0101", year)},
                                                               {16, fmt::format("{}1231", year)},
                                                               {22, "\"EUR\""},
                                                               {27, "\"03\""}};
  for (const auto &[field, value] : header_fields) {
    SCOPED_TRACE(fmt::format("header field {}", field));
    EXPECT_EQ(header[field - 1], value);
  }
  // The moment of writing differs on each run, so only its length is checked: 8 digits of date and
  // 9 of time.
  EXPECT_EQ(header[5].size(), 17u) << "created: YYYYMMDDHHMMSSmmm";
  ASSERT_EQ(lines[1].size(), 125u);
  EXPECT_EQ(lines[1][0], "Umsatz (ohne Soll/Haben-Kz)");
  EXPECT_EQ(lines[1][13], "Buchungstext");
  EXPECT_EQ(lines[1][124], "Abw. Skontokonto");

  const Date cancelled_on = today();
  // A cancellation keeps the positive amount and both accounts of its invoice and only turns the
  // side from "S" to "H"; its second document field names the invoice cancelled. dump() puts the
  // new number in quotes, just as the CSV does.
  const Expected expected[] = {
      {"119,00", "\"S\"", "10001", "8400", "0703", fmt::format("\"RE-{}-001\"", year), "\"\"",
       "\"Berg GmbH\""},
      {"238,00", "\"S\"", "10001", "8400", "0703", fmt::format("\"RE-{}-002\"", year), "\"\"",
       "\"Berg GmbH\""},
      {"50,00", "\"S\"", "10002", "8195", "3004", fmt::format("\"RE-{}-003\"", year), "\"\"",
       "\"Anna Schmidt\""},
      {"80,00", "\"S\"", "10003", "8125", "3004", fmt::format("\"RE-{}-004\"", year), "\"\"",
       "\"Wiener Druck GmbH\""},
      {"50,00", "\"S\"", "1200", "10001", "0205", fmt::format("\"RE-{}-001\"", year), "\"\"",
       "\"Berg GmbH\""},
      {"238,00", "\"H\"", "10001", "8400",
       fmt::format("{:02}{:02}", cancelled_on.day, cancelled_on.month), storno["number"].dump(),
       fmt::format("\"RE-{}-002\"", year), "\"Berg GmbH\""},
  };
  // In the order of their days; the cancellation, dated today, sorts where today falls.
  std::vector<std::vector<std::string>> bookings(lines.begin() + 2, lines.end());
  // Looked up regardless of order, since the cancellation's place depends on the day the test
  // runs. The number alone is not enough: RE-…-001 has both an invoice booking (119,00) and a
  // payment (50,00).
  for (const Expected &e : expected) {
    SCOPED_TRACE(e.document + " " + e.amount + " " + e.side);
    const auto found = std::find_if(bookings.begin(), bookings.end(), [&](const auto &b) {
      return b.size() == 125 && b[10] == e.document && b[0] == e.amount && b[1] == e.side;
    });
    ASSERT_NE(found, bookings.end());
    const std::vector<std::string> &b = *found;
    EXPECT_EQ(b[2], "\"EUR\"");
    EXPECT_EQ(b[6], e.account);
    EXPECT_EQ(b[7], e.contra);
    EXPECT_EQ(b[8], "") << "no tax key: the revenue accounts carry their tax";
    EXPECT_EQ(b[9], e.date);
    EXPECT_EQ(b[11], e.document2);
    EXPECT_EQ(b[13], e.text);
    // Removed once matched, so that one line cannot satisfy two expectations; it comes last
    // because b refers into this vector.
    bookings.erase(found);
  }
}

// The invoices sit on the edges: the last day of 2026, the first of 2027, and 1 February, one day
// past the period, which must not appear.
TEST_F(DatevExport, APeriodOverTheTurnOfTheYearGivesABatchPerYear) {
  query_rows("kunden.db",
             "INSERT INTO customers (customer_number, company) VALUES ('KD-10001', 'Berg GmbH')");
  for (const auto &[key, value] : {std::pair{"datevChart", "SKR04"},
                                   {"datevDebtors", "collective"},
                                   {"datevCollectiveDebtor", "12345"}})
    call("save_preference_py", json::array({key, value}));
  file_invoice(berg, "RE-2026-001", "2026-12-31", 100, true);
  file_invoice(berg, "RE-2027-001", "2027-01-01", 10, false);
  file_invoice(berg, "RE-2027-002", "2027-02-01", 10, false);

  const json answer =
      call("export_datev", json::array({{{"from", "2026-12-01"}, {"to", "2027-01-31"}}}));
  ASSERT_EQ(answer["success"], true) << answer.dump();
  EXPECT_EQ(answer["paths"], json::parse(R"(["Export/EXTF_Buchungsstapel_20261201_20261231.csv",
    "Export/EXTF_Buchungsstapel_20270101_20270131.csv"])"));
  // In the order of the paths. Only the first batch tells the start of the fiscal year (20260101)
  // from the start of the period (20261201); elsewhere the two coincide.
  const struct {
    std::string wj, from, to, number, amount, contra;
  } batches[] = {{"20260101", "20261201", "20261231", "\"RE-2026-001\"", "119,00", "4400"},
                 {"20270101", "20270101", "20270131", "\"RE-2027-001\"", "10,00", "4185"}};
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(batches[i].from);
    const auto lines = lines_of(read_file(answer["paths"][i].get<std::string>()));
    // A third booking line in the second batch would mean that RE-2027-002 had slipped in.
    ASSERT_EQ(lines.size(), 3u) << "one booking in each year";
    EXPECT_EQ(lines[0][12], batches[i].wj);
    EXPECT_EQ(lines[0][14], batches[i].from);
    EXPECT_EQ(lines[0][15], batches[i].to);
    EXPECT_EQ(lines[0][26], "\"04\"");
    EXPECT_EQ(lines[2][10], batches[i].number);
    EXPECT_EQ(lines[2][0], batches[i].amount);
    EXPECT_EQ(lines[2][6], "12345");
    EXPECT_EQ(lines[2][7], batches[i].contra);
  }
}

TEST_F(DatevExport, RefusesWhatCannotBeExportedAndWritesNothing) {
  // The settings are stored before the export is called; error is a fragment that the German
  // message must contain.
  struct Case {
    const char *name;
    json period;
    std::vector<std::pair<std::string, std::string>> settings;
    const char *error;
  };
  // A valid period, so that the cases using it can fail only through their setting.
  const json year = {{"from", "2027-01-01"}, {"to", "2027-12-31"}};
  const Case cases[] = {
      {"no adviser number", year, {{"datevConsultantNumber", ""}}, "fehlt die Beraternummer"},
      {"an adviser number too short", year, {{"datevConsultantNumber", "12"}}, "Beraternummer"},
      {"a client number that is text", year, {{"datevClientNumber", "abc"}}, "Mandantennummer"},
      {"an unknown chart", year, {{"datevChart", "SKR07"}}, "SKR07"},
      {"an account too long", year, {{"datevAccountStandard", "84000"}}, "4-stellige"},
      {"no period", nullptr, {}, "Kein Zeitraum"},
      {"a day that is none", {{"from", "2027-02-30"}, {"to", "2027-03-01"}}, {}, "kein gültiger"},
      {"backwards", {{"from", "2027-03-01"}, {"to", "2027-02-01"}}, {}, "endet vor"},
      {"centuries", {{"from", "1900-01-01"}, {"to", "2027-02-01"}}, {}, "kürzeren"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto &[key, value] : c.settings)
      call("save_preference_py", json::array({key, value}));
    // The refusal arrives as an answer with success false and an error text, not as an exception.
    const json answer = call("export_datev", json::array({c.period}));
    EXPECT_EQ(answer["success"], false);
    ASSERT_TRUE(answer["error"].is_string()) << answer.dump();
    EXPECT_NE(answer["error"].get<std::string>().find(c.error), std::string::npos)
        << answer["error"];
    // Not even the folder may be made. No case here succeeds, so a folder found would come from a
    // refused export.
    EXPECT_FALSE(fs::exists("Export"));
    // Back to what exports.
    call("save_preference_py", json::array({"datevConsultantNumber", "29098"}));
    call("save_preference_py", json::array({"datevClientNumber", "55003"}));
    // An empty value returns the other settings to their defaults. The two numbers have none and
    // are skipped, since blanking them would make every later case fail for the wrong reason.
    for (const auto &[key, value] : c.settings)
      if (key != "datevConsultantNumber" && key != "datevClientNumber")
        call("save_preference_py", json::array({key, ""}));
  }
}

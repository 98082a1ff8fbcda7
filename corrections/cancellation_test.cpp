/*
 * Exercises cancelling from end to end: invoices are filed through the same named calls the
 * application answers, cancelled, and then looked for in the project file, the journal, the
 * document list, the CSV export and the PDF. The fixture prepares the databases, file_invoice
 * files an invoice and returns the path that cancel_invoice expects, and listed fetches a
 * document's row by number. Amounts appear as euros in JSON and as whole cents in the database.
 */
#include "corrections/cancellation.h"

#include <filesystem>
#include <gtest/gtest.h>

#include "core/dates.h"
#include "tests/support/call.h"
#include "tests/support/database.h"
#include "tests/support/files.h"
#include "tests/support/pdf_text.h"
#include "tests/support/records.h"
#include "tests/support/workdir.h"

namespace fs = std::filesystem;

namespace {

const json customer = berg_customer();

// An invoice as the Kalkulator sends it: 10 % off 100,05 €, taxed.
json invoice_content(const json &project) {
  // Amounts are rounded to cents: 10 % off 100.05 is 90.045, kept as 90.05; 19 % of that is
  // 17.1095, so 17.11, and the total is 107.16. The second item has an empty quantity and zero
  // amounts, like a plain line of text.
  return {
      {"items", json::array({{{"name", "Gehäuse"}, {"qty", 3}, {"price", 33.35}, {"total", 100.05}},
                             {{"name", "Hinweis"}, {"qty", ""}, {"price", 0}, {"total", 0}}})},
      {"subTotal", 100.05},
      {"discountPercent", 10},
      {"netTotal", 90.05},
      {"tax", true},
      {"total", 107.16},
      {"calculator", {{"docType", "rechnung"}, {"project", project}, {"customer", customer}}}};
}

class Cancelling : public ::testing::Test {
protected:
  Cancelling() {
    set_up_databases();
    query_rows("firma.db", "INSERT INTO suppliers (company) VALUES ('Druckwerk Nord')");
  }

  // Files an invoice and returns its project file as the list names it.
  std::string file_invoice(const std::string &number) {
    const json project = {
        {"number", number}, {"name", "Halter"}, {"date", "2026-12-28"}, {"cust_order_nr", "B-7"}};
    const json saved = call("save_document_py",
                            json::array({"rechnung", customer, project, invoice_content(project)}));
    EXPECT_EQ(saved["success"], true) << saved.dump();
    // The answer names the folder; the project file in it is called after number and project name,
    // here "_Halter".
    return (fs::path(saved["path"].get<std::string>()) / (number + "_Halter.json")).string();
  }

  // Gives null when no row has the number, so a caller that needs the row to exist should assert
  // that it is an object.
  json listed(const std::string &number) {
    const json answer = call("list_documents");
    EXPECT_EQ(answer["success"], true) << answer.dump();
    for (const json &row : answer["documents"])
      if (row["number"] == number)
        return row;
    return nullptr;
  }

  // As a member it exists before the constructor's body calls set_up_databases, and it is
  // destroyed when the test ends.
  ScopedWorkdir dir_;
};

} // namespace

TEST_F(Cancelling, FilesANegatedCopyUnderItsOwnNumberAndJournalsWhatItCancels) {
  const std::string invoice = file_invoice("RE-2026-004");
  const std::string before = read_file(invoice);
  const json done = call("cancel_invoice", json::array({invoice}));
  ASSERT_EQ(done["success"], true) << done.dump();
  // The cancellation is numbered in the year it is made, not the invoice's year, and is the first
  // of its kind in a fresh database.
  const std::string number = "ST-" + std::to_string(today().year) + "-001";
  EXPECT_EQ(done["number"], number);
  EXPECT_EQ(read_file(invoice), before) << "the invoice stays as issued";

  const fs::path storno = fs::path(done["path"].get<std::string>()) / (number + "_Halter.json");
  const json content = json::parse(read_file(storno));
  // Prices and sums change sign, quantity and percentage do not. Were qty negated along with
  // price, -3 times -33.35 would come out positive again, and 10 % of a negative subtotal is
  // already negative.
  EXPECT_EQ(content["items"][0]["price"], -33.35);
  EXPECT_EQ(content["items"][0]["total"], -100.05);
  EXPECT_EQ(content["items"][0]["qty"], 3);
  EXPECT_EQ(content["items"][1]["price"], 0) << "zero stays zero, never -0";
  EXPECT_EQ(content["subTotal"], -100.05);
  EXPECT_EQ(content["netTotal"], -90.05);
  EXPECT_EQ(content["total"], -107.16);
  EXPECT_EQ(content["discountPercent"], 10);
  EXPECT_EQ(content["tax"], true);
  EXPECT_EQ(content["calculator"]["docType"], "stornorechnung");
  EXPECT_EQ(content["calculator"]["project"]["cancels_number"], "RE-2026-004");
  // Members of the invoice's project that cancelling does not set, such as the customer's order
  // number, are carried over.
  EXPECT_EQ(content["calculator"]["project"]["cust_order_nr"], "B-7");

  const json journal =
      query_rows("kunden.db", "SELECT action, doc_type, number, net, tax, total, cancels_number, "
                              "cancels_date, cancels_path FROM journal ORDER BY id");
  // One row comes from filing the invoice and one from cancelling it; ordered by id, the
  // cancellation is the second.
  ASSERT_EQ(journal.size(), 2u);
  EXPECT_EQ(journal[1], json({{"action", "cancel"},
                              {"doc_type", "stornorechnung"},
                              {"number", number},
                              {"net", -9005},
                              {"tax", -1711},
                              {"total", -10716},
                              {"cancels_number", "RE-2026-004"},
                              {"cancels_date", "2026-12-28"},
                              {"cancels_path", invoice}}));
  // The figures derived from the negated amounts are exactly the original's, negated.
  EXPECT_EQ(query_rows("kunden.db", "SELECT net, tax FROM journal WHERE action = 'save'"),
            json::array({{{"net", 9005}, {"tax", 1711}}}));

  // The PDF lies beside the project file under the same stem. It must name the invoice with its
  // date in German form and must not ask for payment.
  const PdfText text = read_pdf_text(fs::path(storno).replace_extension(".pdf"));
  EXPECT_TRUE(text.find("Storno zu Rechnung RE-2026-004 vom 28.12.2026"));
  EXPECT_FALSE(text.find("Zahlbar"));
}

TEST_F(Cancelling, BelegeShowsThePairWhichCountsNothing) {
  const std::string kept = file_invoice("RE-2026-001");
  const std::string cancelled = file_invoice("RE-2026-002");
  const json done = call("cancel_invoice", json::array({cancelled}));
  ASSERT_EQ(done["success"], true) << done.dump();

  const json invoice = listed("RE-2026-002");
  EXPECT_EQ(invoice["payment"], "storniert");
  EXPECT_EQ(invoice["cancelled_by"], done["number"]);
  const json storno = listed(done["number"]);
  EXPECT_EQ(storno["type"], "stornorechnung");
  EXPECT_EQ(storno["cancels"], "RE-2026-002");
  EXPECT_EQ(storno["total"], -107.16);
  EXPECT_EQ(listed("RE-2026-001")["cancelled_by"], "");

  // Two invoices of 107.16 were filed, but the sums hold only RE-2026-001. The counts still
  // include every document: both invoices and the cancellation.
  const json sums = call("list_documents")["sums"];
  EXPECT_EQ(sums["total"], 107.16) << "only the invoice that stands";
  EXPECT_EQ(sums["open"], 107.16);
  EXPECT_EQ(sums["counts"]["rechnung"], 2);
  EXPECT_EQ(sums["counts"]["stornorechnung"], 1);
  // 90.05 is the net amount of RE-2026-001 alone; the cancelled invoice adds nothing to the year's
  // total.
  EXPECT_EQ(call("small_business_totals", json::array({2026}))["total"], 90.05);

  const std::string csv = call("documents_csv")["csv"];
  // The export keeps both halves of the pair, the invoice under its number and the cancellation
  // with negative net, tax and total.
  EXPECT_NE(csv.find(";RE-2026-002;Rechnung;"), std::string::npos);
  EXPECT_NE(csv.find(";-90,05;-17,11;-107,16;"), std::string::npos) << csv;

  // A cancelled invoice can no longer be marked as paid, while the one that stands can.
  EXPECT_EQ(call("set_document_paid", json::array({"RE-2026-002", "2027-01-02"}))["success"],
            false);
  EXPECT_EQ(call("set_document_paid", json::array({"RE-2026-001", "2027-01-02"}))["success"], true);
  (void)kept;
}

TEST_F(Cancelling, RefusesWhatCannotBeCancelledAndNeverOverwritesACancellation) {
  const std::string invoice = file_invoice("RE-2026-010");
  const json first = call("cancel_invoice", json::array({invoice}));
  ASSERT_EQ(first["success"], true);
  const std::string storno = (fs::path(first["path"].get<std::string>()) /
                              (first["number"].get<std::string>() + "_Halter.json"))
                                 .string();
  // This project has no name, so the file is called after the default "Projekt", which the path
  // below relies on.
  const json quote =
      call("save_document_py", json::array({"angebot", customer, json{{"number", "ANG-2026-001"}},
                                            invoice_content(json::object())}));
  ASSERT_EQ(quote["success"], true);
  const std::string quote_path =
      (fs::path(quote["path"].get<std::string>()) / "ANG-2026-001_Projekt.json").string();

  struct Case {
    const char *what;
    std::string path;
  };
  // Each path meets a different refusal: the journal already holds a cancellation, the type is a
  // cancellation, the type is no invoice, or the file lies outside Kunden. The exception must
  // arrive as an answer with an error text.
  for (const Case &c : {Case{"a second time", invoice}, Case{"a cancellation", storno},
                        Case{"a quote", quote_path}, Case{"outside Kunden", "/etc/hostname"}}) {
    SCOPED_TRACE(c.what);
    const json refused = call("cancel_invoice", json::array({c.path}));
    EXPECT_EQ(refused["success"], false);
    EXPECT_TRUE(refused["error"].is_string()) << refused.dump();
  }
  // Neither half of the pair may be overwritten, and a refused attempt must leave the file's bytes
  // as they were.
  for (const std::string &path : {storno, invoice}) {
    SCOPED_TRACE(path);
    const std::string before = read_file(path);
    const json refused =
        call("overwrite_document_py", json::array({"rechnung", customer, json{{"number", "X"}},
                                                   invoice_content(json::object()), path}));
    EXPECT_EQ(refused["success"], false);
    EXPECT_EQ(read_file(path), before);
  }
  // Typed by hand it would cancel nothing.
  EXPECT_EQ(call("save_document_py",
                 json::array({"stornorechnung", customer, json{{"number", "ST-2026-050"}},
                              invoice_content(json::object())}))["success"],
            false);
  // The three rows are the invoice, its cancellation and the quote; none of the refused calls may
  // have added one.
  EXPECT_EQ(query_rows("kunden.db", "SELECT COUNT(*) AS n FROM journal")[0]["n"], 3);
}

TEST_F(Cancelling, AJournalledDocumentWhoseFilesAreGoneStaysListedAndKeepsItsNumber) {
  // The next number is looked for in the current year, so the invoice is numbered in that year for
  // the last check to see it.
  const std::string year = std::to_string(today().year);
  const std::string invoice = file_invoice("RE-" + year + "-003");
  fs::remove(invoice);
  fs::remove(fs::path(invoice).replace_extension(".pdf"));
  // With both files removed, the total and date below can no longer come from the project file;
  // the list has to fill the row from what was recorded at filing.
  const json row = listed("RE-" + year + "-003");
  ASSERT_TRUE(row.is_object()) << "never disappears";
  EXPECT_EQ(row["missing"], true);
  EXPECT_EQ(row["error"], "Datei fehlt");
  EXPECT_EQ(row["total"], 107.16);
  EXPECT_EQ(row["date"], "2026-12-28");
  EXPECT_EQ(call("find_filed_number", json::array({"RE-" + year + "-003"}))["filed"], true);
  // 003 stays taken without its files, so the proposal is 004; reusing it would give two invoices
  // the same number.
  EXPECT_EQ(call("get_next_doc_number_py", json::array({"rechnung"})), "RE-" + year + "-004");
}

TEST_F(Cancelling, KeepsTheInvoicesTaxCategoryInItsFiguresAndOnItsPage) {
  json abroad = customer;
  abroad["country"] = "Österreich";
  abroad["vat_id"] = "ATU13585627";
  const json project = {
      {"number", "RE-2026-020"}, {"name", "Halter"}, {"date", "2026-12-28"}, {"tax_category", "K"}};
  json content = invoice_content(project);
  // Without tax the total equals the discounted 90.05, and netTotal is left out. The customer is
  // replaced inside the content as well, so that it agrees with the one passed to the save call.
  content["tax"] = false;
  content.erase("netTotal");
  content["total"] = 90.05;
  content["calculator"]["customer"] = abroad;
  const json saved = call("save_document_py", json::array({"rechnung", abroad, project, content}));
  ASSERT_EQ(saved["success"], true) << saved.dump();
  const std::string invoice =
      (fs::path(saved["path"].get<std::string>()) / "RE-2026-020_Halter.json").string();
  const json done = call("cancel_invoice", json::array({invoice}));
  ASSERT_EQ(done["success"], true) << done.dump();

  // Sorting by type puts the invoice before its cancellation. Both must keep category K with rate
  // and tax at zero, so that only the total changes sign, from 9005 to -9005 cents.
  EXPECT_EQ(query_rows("kunden.db", "SELECT doc_type, tax_category, tax_rate, tax, total FROM "
                                    "document_figures ORDER BY doc_type"),
            json::array({{{"doc_type", "rechnung"},
                          {"tax_category", "K"},
                          {"tax_rate", 0},
                          {"tax", 0},
                          {"total", 9005}},
                         {{"doc_type", "stornorechnung"},
                          {"tax_category", "K"},
                          {"tax_rate", 0},
                          {"tax", 0},
                          {"total", -9005}}}));
  const fs::path storno = fs::path(done["path"].get<std::string>()) /
                          (done["number"].get<std::string>() + "_Halter.pdf");
  const std::string page = read_pdf_text(storno).page_text(1);
  // The cancellation's page has to repeat the exemption wording and the customer's VAT id as an
  // invoice of this category carries them, and show no MwSt line.
  EXPECT_NE(page.find("Steuerfreie innergemeinschaftliche Lieferung"), std::string::npos) << page;
  EXPECT_NE(page.find("USt-IdNr. des Leistungsempfängers: ATU13585627"), std::string::npos);
  EXPECT_EQ(page.find("MwSt"), std::string::npos);
}

/*
 * Drives payments through the named calls "add_payment", "set_document_paid" and "list_documents"
 * and checks their answers against the journal table and the store. Each test files its own
 * documents through the fixture, at 119,00 € apiece, so every expected figure can be worked out
 * from 11900 cents. Error cases look at the answer's "success" and "error" fields, not at
 * exceptions.
 */
#include "book/payments.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>

#include "core/dates.h"
#include "tests/support/call.h"
#include "tests/support/database.h"
#include "tests/support/workdir.h"

namespace fs = std::filesystem;

namespace {

const json customer = {{"id", 1}, {"customer_number", "KD-10001"}, {"lastname", "Berg"}};

// Sets up the databases anew for each test, because gtest builds a fresh fixture object per test.
class Payments : public ::testing::Test {
protected:
  Payments() {
    set_up_databases();
    query_rows("firma.db", "INSERT INTO suppliers (company) VALUES ('Druckwerk Nord')");
  }

  // Files a document of 100,00 € net (119,00 € with VAT) and returns its project file.
  std::string file(const std::string &type, const std::string &number,
                   const std::string &date = "2026-12-28") {
    // The project name "Halter" comes back in the returned file name, so changing it here means
    // changing the path below as well.
    const json project = {{"number", number}, {"name", "Halter"}, {"date", date}};
    const json content = {
        {"items", json::array({{{"name", "Teil"}, {"qty", 1}, {"price", 100}, {"total", 100}}})},
        {"subTotal", 100},
        {"netTotal", 100},
        {"tax", true},
        {"total", 119},
        {"calculator", {{"docType", type}, {"project", project}, {"customer", customer}}}};
    const json saved = call("save_document_py", json::array({type, customer, project, content}));
    // This is EXPECT and not ASSERT because gtest's fatal assertions work only in functions
    // returning void, and this one returns a string.
    EXPECT_EQ(saved["success"], true) << saved.dump();
    // The answer's path is the folder; number RE-2026-001 gives the file RE-2026-001_Halter.json
    // inside it.
    return (fs::path(saved["path"].get<std::string>()) / (number + "_Halter.json")).string();
  }

  // Reads the table itself, ordered by id, so that the tests can compare the sequence of rows as
  // well as their contents.
  static json payment_rows() {
    return query_rows("kunden.db", "SELECT number, customer_number, total, paid_on, note FROM "
                                   "journal WHERE action = 'payment' ORDER BY id");
  }

  // As a member it is constructed before the constructor body runs, so it is in place when
  // set_up_databases is called, and it outlasts the test body.
  ScopedWorkdir dir_;
};

} // namespace

TEST_F(Payments, PartialPaymentsAddUpToTheTotalAndEachIsJournalled) {
  file("rechnung", "RE-2026-001");
  // The number is given in lower case on purpose: the invoice must still be found, and the answer
  // must carry the spelling it was filed under.
  json first = call("add_payment", {"re-2026-001", {{"date", "2027-01-02"}, {"amount", "50,00"}}});
  ASSERT_EQ(first["success"], true) << first.dump();
  EXPECT_EQ(first["number"], "RE-2026-001");
  EXPECT_EQ(first["paid"], 50.0);
  EXPECT_EQ(first["open"], 69.0);
  // 0.1 + 0.2 as the page's arithmetic leaves it still means 30 cents.
  json second = call("add_payment",
                     {"RE-2026-001", {{"date", "2027-01-05"}, {"amount", 68.7}, {"note", "Rest"}}});
  ASSERT_EQ(second["success"], true) << second.dump();
  // 5000 and 6870 cents are paid by now, which leaves 30 of 11900. The binary sum 0.1 + 0.2 lies
  // slightly above 0.3 and must neither be refused as too much nor leave a remainder.
  json third =
      call("add_payment", {"RE-2026-001", {{"date", "2027-01-06"}, {"amount", 0.1 + 0.2}}});
  ASSERT_EQ(third["success"], true) << third.dump();
  EXPECT_EQ(third["open"], 0.0);

  // With nothing open, the message says the invoice is paid, not that the amount is too high,
  // because add_payment tests for that first.
  const json more = call("add_payment", {"RE-2026-001", {{"date", "2027-01-07"}, {"amount", 1}}});
  EXPECT_EQ(more["success"], false);
  EXPECT_EQ(more["error"], "Die Rechnung RE-2026-001 ist bereits bezahlt.");

  // Totals here are the single payments in cents, and a payment without a note has null in the
  // column.
  EXPECT_EQ(payment_rows(), json::parse(R"([
    {"number": "RE-2026-001", "customer_number": "KD-10001", "total": 5000,
     "paid_on": "2027-01-02", "note": null},
    {"number": "RE-2026-001", "customer_number": "KD-10001", "total": 6870,
     "paid_on": "2027-01-05", "note": "Rest"},
    {"number": "RE-2026-001", "customer_number": "KD-10001", "total": 30,
     "paid_on": "2027-01-06", "note": null}])"));
  EXPECT_EQ(paid_amounts().at("re-2026-001"), 11900);
}

TEST_F(Payments, PaidInFullRecordsWhatWasOpenAndClearingTakesOnlyThatBack) {
  file("rechnung", "RE-2026-002");
  ASSERT_EQ(
      call("add_payment", {"RE-2026-002", {{"date", "2027-01-02"}, {"amount", "19"}}})["success"],
      true);
  // 1900 cents are paid already, so the mark records the remaining 10000 and not the full 11900.
  ASSERT_EQ(call("set_document_paid", {"RE-2026-002", "2027-01-03"})["paid_on"], "2027-01-03");
  EXPECT_EQ(paid_amounts().at("re-2026-002"), 11900);
  // Marked again on another day: the earlier mark's payment is replaced, not doubled.
  ASSERT_EQ(call("set_document_paid", {"re-2026-002", "2027-01-04"})["paid_on"], "2027-01-04");
  EXPECT_EQ(paid_amounts().at("re-2026-002"), 11900);
  // A null date clears the mark. The 10000 cents it recorded go, and the 1900 paid separately
  // stay.
  ASSERT_EQ(call("set_document_paid", {"RE-2026-002", nullptr})["success"], true);
  EXPECT_EQ(paid_amounts().at("re-2026-002"), 1900);
  // payments() has no entry left for the invoice although a payment of 1900 cents is still stored,
  // so it must not be read as a list of the single payments.
  EXPECT_EQ(store().payments().count("re-2026-002"), 0u);

  json amounts = json::array();
  for (const json &row : payment_rows())
    amounts.push_back(json::array({row["total"], row["paid_on"]}));
  // Replacing a mark writes the row that takes the old payment back before the row of the new one.
  // The negative row keeps the day of the payment it undoes, not the day of the change.
  EXPECT_EQ(amounts, json::parse(R"([[1900, "2027-01-02"], [10000, "2027-01-03"],
    [-10000, "2027-01-03"], [10000, "2027-01-04"], [-10000, "2027-01-04"]])"));
}

TEST_F(Payments, RefusedPaymentsSayWhyAndRecordNothing) {
  file("rechnung", "RE-2026-003");
  // cancel_invoice takes the path of the project file, which is why the helper's result is kept
  // here.
  const std::string cancelled = file("rechnung", "RE-2026-004");
  const json cancellation = call("cancel_invoice", json::array({cancelled}));
  ASSERT_EQ(cancellation["success"], true) << cancellation.dump();
  file("angebot", "ANG-2026-001");

  const json good_date = "2027-01-02";
  // `error` is a fragment to be found within the message, not the whole text.
  struct Case {
    json number, payment;
    const char *error;
  };
  // The cases cover the order of the checks too: bad input is refused before the invoice is looked
  // up. "119,01" is one cent more than is open, and "2027-02-30" has the right form but is no day
  // of the calendar.
  const Case cases[] = {
      {"RE-2026-003", {{"date", good_date}, {"amount", 0}}, "größer als 0,00"},
      {"RE-2026-003", {{"date", good_date}, {"amount", "-5,00"}}, "größer als 0,00"},
      {"RE-2026-003", {{"date", good_date}, {"amount", "zwölf"}}, "kein Betrag"},
      {"RE-2026-003", {{"date", good_date}, {"amount", "1,234"}}, "kein Betrag"},
      {"RE-2026-003", {{"date", good_date}}, "kein Betrag"},
      {"RE-2026-003", {{"date", good_date}, {"amount", 1e300}}, "zu groß"},
      {"RE-2026-003", {{"date", good_date}, {"amount", "119,01"}}, "höher als der offene Betrag"},
      {"RE-2026-003", {{"date", "2027-02-30"}, {"amount", 1}}, "kein gültiger Tag"},
      {"RE-2026-003", {{"amount", 1}}, "kein gültiger Tag"},
      {"RE-2026-003", {{"date", good_date}, {"amount", 1}, {"note", 5}}, "kein Text"},
      {"RE-2026-003", "50", "Datum und Betrag"},
      {"", {{"date", good_date}, {"amount", 1}}, "Keine Belegnummer"},
      {"RE-2026-099", {{"date", good_date}, {"amount", 1}}, "keine Rechnung abgelegt"},
      {"RE-2026-004", {{"date", good_date}, {"amount", 1}}, "storniert"},
      {cancellation["number"], {{"date", good_date}, {"amount", 1}}, "Stornorechnung"},
      {"ANG-2026-001", {{"date", good_date}, {"amount", 1}}, "keine Rechnung"},
  };
  for (const Case &c : cases) {
    // Names the failing case in the output, since all of them share the same assertions.
    SCOPED_TRACE(c.number.dump() + " " + c.payment.dump());
    const json result = call("add_payment", {c.number, c.payment});
    EXPECT_EQ(result["success"], false);
    ASSERT_TRUE(result["error"].is_string()) << result.dump();
    EXPECT_NE(result["error"].get<std::string>().find(c.error), std::string::npos)
        << result["error"];
  }
  // Checked once after the loop, so a single row or payment left behind by any of the cases fails
  // the test.
  EXPECT_EQ(payment_rows(), json::array());
  EXPECT_TRUE(store().invoice_payments().empty());
  // Marking as paid is refused for a cancelled invoice and for its cancellation alike, because a
  // date is given; with null the call would not pass that refusal on.
  EXPECT_EQ(call("set_document_paid", {"RE-2026-004", "2027-01-02"})["success"], false);
  EXPECT_EQ(call("set_document_paid", {cancellation["number"], "2027-01-02"})["success"], false);
}

TEST_F(Payments, TheListShowsWhatIsPaidAndOpenAndAnInvoicePaidUpIsPaid) {
  file("rechnung", "RE-2026-005");
  file("rechnung", "RE-2026-006");
  const json cancellation = call("cancel_invoice", json::array({file("rechnung", "RE-2026-007")}));
  ASSERT_EQ(cancellation["success"], true) << cancellation.dump();
  file("angebot", "ANG-2026-002");
  ASSERT_EQ(
      call("add_payment", {"RE-2026-005", {{"date", "2027-01-03"}, {"amount", "50"}}})["success"],
      true);

  // Gives the listing as a map by number, with the sums under the key "sums" beside the documents.
  // It is called again after each change because the map holds copies.
  const auto rows = [] {
    std::map<std::string, json> by_number;
    const json listed = call("list_documents");
    EXPECT_EQ(listed["success"], true) << listed.dump();
    for (const json &row : listed["documents"])
      by_number[row["number"]] = row;
    by_number["sums"] = listed["sums"];
    return by_number;
  };
  auto listed = rows();
  EXPECT_EQ(listed["RE-2026-005"]["paid"], 50.0);
  EXPECT_EQ(listed["RE-2026-005"]["open"], 69.0);
  EXPECT_NE(listed["RE-2026-005"]["payment"], "bezahlt");
  EXPECT_EQ(listed["RE-2026-006"]["paid"], 0.0);
  EXPECT_EQ(listed["RE-2026-006"]["open"], 119.0);
  EXPECT_EQ(listed["RE-2026-007"]["payment"], "storniert");
  // The cancelled invoice shows an amount of 0.0, while the cancellation and the offer below show
  // null: for those, open and paid do not apply.
  EXPECT_EQ(listed["RE-2026-007"]["open"], 0.0) << "a cancelled invoice owes nothing";
  EXPECT_EQ(listed[cancellation["number"]]["open"], nullptr);
  EXPECT_EQ(listed["ANG-2026-002"]["paid"], nullptr);
  EXPECT_EQ(listed["ANG-2026-002"]["open"], nullptr);
  EXPECT_EQ(listed["sums"]["open"], 69.0 + 119.0) << "what is open, not the totals";

  // 50 and 69 euros make up the 119, so this payment settles the invoice without set_document_paid
  // being called.
  ASSERT_EQ(
      call("add_payment", {"RE-2026-005", {{"date", "2027-01-05"}, {"amount", "69"}}})["success"],
      true);
  listed = rows();
  EXPECT_EQ(listed["RE-2026-005"]["payment"], "bezahlt");
  EXPECT_EQ(listed["RE-2026-005"]["paid_on"], "2027-01-05") << "the day of the last payment";
  EXPECT_EQ(listed["RE-2026-005"]["open"], 0.0);
  // The settled invoice drops out of the sum and leaves the 119 euros of RE-2026-006.
  EXPECT_EQ(listed["sums"]["open"], 119.0);
  const json paid_filter = call("list_documents", json::array({{{"payment", "bezahlt"}}}));
  ASSERT_EQ(paid_filter["documents"].size(), 1u);
  EXPECT_EQ(paid_filter["documents"][0]["number"], "RE-2026-005");
}

TEST_F(Payments, AnOverdueInvoiceSaysSinceWhenAndTheSumsCountWhatIsOpenOnIt) {
  call("save_preference_py", json::array({"paymentDays", "14"}));
  file("rechnung", "RE-2026-010", "2026-01-10");
  file("rechnung", "RE-2026-011", "2026-01-12");
  ASSERT_EQ(call("add_payment",
                 {"RE-2026-010", {{"date", "2026-03-01"}, {"amount", "19,00"}}})["success"],
            true);
  // The second invoice is settled so that one overdue and one paid document stand side by side.
  ASSERT_EQ(call("set_document_paid", {"RE-2026-011", "2026-03-02"})["success"], true);
  const json listed = call("list_documents");
  ASSERT_EQ(listed["success"], true) << listed.dump();
  for (const json &row : listed["documents"]) {
    SCOPED_TRACE(row["number"].dump());
    if (row["number"] == "RE-2026-011") {
      EXPECT_EQ(row["payment"], "bezahlt");
      EXPECT_EQ(row["overdue_days"], 0);
      continue;
    }
    EXPECT_EQ(row["payment"], "ueberfaellig");
    const auto due = parse_iso_date(row["due"].get<std::string>());
    ASSERT_TRUE(due);
    EXPECT_GT(row["overdue_days"].get<int>(), 0);
    // The number of days depends on when the test runs, so it is worked out from the row's own due
    // day and not written down as a constant.
    EXPECT_EQ(row["overdue_days"], days_between(*due, today()));
  }
  // 119 less the 19 paid leaves 100.0 on the one overdue invoice; the paid one adds nothing to
  // either figure.
  EXPECT_EQ(listed["overdue"], json({{"count", 1}, {"open", 100.0}}));
  EXPECT_EQ(
      call("list_documents", json::array({{{"payment", "ueberfaellig"}}}))["documents"].size(), 1u);
}

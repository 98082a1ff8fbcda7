#include "book/payments.h"

#include <filesystem>
#include <gtest/gtest.h>

#include "tests/support/call.h"
#include "tests/support/database.h"
#include "tests/support/workdir.h"

namespace fs = std::filesystem;

namespace {

const json customer = {{"id", 1}, {"customer_number", "KD-10001"}, {"lastname", "Berg"}};

class Payments : public ::testing::Test {
protected:
  Payments() {
    set_up_databases();
    query_rows("firma.db", "INSERT INTO suppliers (company) VALUES ('Druckwerk Nord')");
  }

  // Files a document of 100,00 € net (119,00 € with VAT) and returns its project file.
  std::string file(const std::string &type, const std::string &number) {
    const json project = {{"number", number}, {"name", "Halter"}, {"date", "2026-12-28"}};
    const json content = {
        {"items", json::array({{{"name", "Teil"}, {"qty", 1}, {"price", 100}, {"total", 100}}})},
        {"subTotal", 100},
        {"netTotal", 100},
        {"tax", true},
        {"total", 119},
        {"calculator", {{"docType", type}, {"project", project}, {"customer", customer}}}};
    const json saved = call("save_document_py", json::array({type, customer, project, content}));
    EXPECT_EQ(saved["success"], true) << saved.dump();
    return (fs::path(saved["path"].get<std::string>()) / (number + "_Halter.json")).string();
  }

  static json payment_rows() {
    return query_rows("kunden.db", "SELECT number, customer_number, total, paid_on, note FROM "
                                   "journal WHERE action = 'payment' ORDER BY id");
  }

  ScopedWorkdir dir_;
};

} // namespace

TEST_F(Payments, PartialPaymentsAddUpToTheTotalAndEachIsJournalled) {
  file("rechnung", "RE-2026-001");
  json first = call("add_payment", {"re-2026-001", {{"date", "2027-01-02"}, {"amount", "50,00"}}});
  ASSERT_EQ(first["success"], true) << first.dump();
  EXPECT_EQ(first["number"], "RE-2026-001");
  EXPECT_EQ(first["paid"], 50.0);
  EXPECT_EQ(first["open"], 69.0);
  // 0.1 + 0.2 as the page's arithmetic leaves it still means 30 cents.
  json second = call("add_payment",
                     {"RE-2026-001", {{"date", "2027-01-05"}, {"amount", 68.7}, {"note", "Rest"}}});
  ASSERT_EQ(second["success"], true) << second.dump();
  json third =
      call("add_payment", {"RE-2026-001", {{"date", "2027-01-06"}, {"amount", 0.1 + 0.2}}});
  ASSERT_EQ(third["success"], true) << third.dump();
  EXPECT_EQ(third["open"], 0.0);

  const json more = call("add_payment", {"RE-2026-001", {{"date", "2027-01-07"}, {"amount", 1}}});
  EXPECT_EQ(more["success"], false);
  EXPECT_EQ(more["error"], "Die Rechnung RE-2026-001 ist bereits bezahlt.");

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
  ASSERT_EQ(call("set_document_paid", {"RE-2026-002", "2027-01-03"})["paid_on"], "2027-01-03");
  EXPECT_EQ(paid_amounts().at("re-2026-002"), 11900);
  // Marked again on another day: the earlier mark's payment is replaced, not doubled.
  ASSERT_EQ(call("set_document_paid", {"re-2026-002", "2027-01-04"})["paid_on"], "2027-01-04");
  EXPECT_EQ(paid_amounts().at("re-2026-002"), 11900);
  ASSERT_EQ(call("set_document_paid", {"RE-2026-002", nullptr})["success"], true);
  EXPECT_EQ(paid_amounts().at("re-2026-002"), 1900);
  EXPECT_EQ(store().payments().count("re-2026-002"), 0u);

  json amounts = json::array();
  for (const json &row : payment_rows())
    amounts.push_back(json::array({row["total"], row["paid_on"]}));
  EXPECT_EQ(amounts, json::parse(R"([[1900, "2027-01-02"], [10000, "2027-01-03"],
    [-10000, "2027-01-03"], [10000, "2027-01-04"], [-10000, "2027-01-04"]])"));
}

TEST_F(Payments, RefusedPaymentsSayWhyAndRecordNothing) {
  file("rechnung", "RE-2026-003");
  const std::string cancelled = file("rechnung", "RE-2026-004");
  const json cancellation = call("cancel_invoice", json::array({cancelled}));
  ASSERT_EQ(cancellation["success"], true) << cancellation.dump();
  file("angebot", "ANG-2026-001");

  const json good_date = "2027-01-02";
  struct Case {
    json number, payment;
    const char *error;
  };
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
    SCOPED_TRACE(c.number.dump() + " " + c.payment.dump());
    const json result = call("add_payment", {c.number, c.payment});
    EXPECT_EQ(result["success"], false);
    ASSERT_TRUE(result["error"].is_string()) << result.dump();
    EXPECT_NE(result["error"].get<std::string>().find(c.error), std::string::npos)
        << result["error"];
  }
  EXPECT_EQ(payment_rows(), json::array());
  EXPECT_TRUE(store().invoice_payments().empty());
  EXPECT_EQ(call("set_document_paid", {"RE-2026-004", "2027-01-02"})["success"], false);
  EXPECT_EQ(call("set_document_paid", {cancellation["number"], "2027-01-02"})["success"], false);
}

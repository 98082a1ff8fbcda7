/*
 * Checks what a reminder claims, prints, journals and refuses. The ReminderFigures tests hand
 * reminder_figures fixed dates and amounts, while the Reminders fixture goes through call() like a
 * client of the program, with files and databases of its own. There each test files an invoice
 * dated back from today, asks for a reminder and reads back the PDF, the journal or the error
 * text. Since these dates move with the day of the run, expected dates are computed from today()
 * and only day counts and amounts are fixed. Both groups use the same invoice of 10716 cents, so
 * their figures can be compared.
 */
#include "book/reminders.h"

#include <filesystem>
#include <gtest/gtest.h>

#include "core/dates.h"
#include "tests/support/call.h"
#include "tests/support/database.h"
#include "tests/support/files.h"
#include "tests/support/pdf_text.h"
#include "tests/support/workdir.h"

namespace fs = std::filesystem;

namespace {

// The company name is the one difference between the two kinds of customer, so it alone decides
// whether the higher rate, the lump sum and the 30-day rule apply.
json customer(bool business) {
  json c = {{"id", 1},
            {"customer_number", "KD-10001"},
            {"firstname", "Hans"},
            {"lastname", "Berg"},
            {"street", "Am Markt"},
            {"house_number", "3"},
            {"zip", "20095"},
            {"city", "Hamburg"}};
  if (business)
    c["company"] = "Berg GmbH";
  return c;
}

// 100,05 € less 10 % plus VAT: 107,16 €.
json invoice_content(const json &project, const json &client) {
  // 3 × 33,35 is 100,05; less 10 % that is 90,045, rounded to 90,05, and with 19 % VAT 107,1595,
  // rounded to 107,16. The project and customer are stored again under "calculator", the copy one
  // test below removes in part.
  return {{"items",
           json::array({{{"name", "Gehäuse"}, {"qty", 3}, {"price", 33.35}, {"total", 100.05}}})},
          {"subTotal", 100.05},
          {"discountPercent", 10},
          {"netTotal", 90.05},
          {"tax", true},
          {"total", 107.16},
          {"calculator", {{"docType", "rechnung"}, {"project", project}, {"customer", client}}}};
}

class Reminders : public ::testing::Test {
protected:
  Reminders() {
    set_up_databases();
    query_rows("firma.db", "INSERT INTO suppliers (company) VALUES ('Druckwerk Nord')");
    preference("pdfAmountFormat", "german");
    // Pins the payment term to the one file_invoice reckons with; with another term every
    // days_overdue in the tables would be off by the difference.
    preference("paymentDays", std::to_string(TERM));
  }

  static constexpr int TERM = 14;

  // A void function because ASSERT_NE returns without a value, which a constructor does not allow.
  // A failure leaves only this helper, so a test body that called it carries on with its next
  // statement.
  void preference(const std::string &key, const std::string &value) {
    const json saved = call("save_preference_py", {key, value});
    ASSERT_NE(saved, json(false)) << saved.dump();
  }

  // Files an invoice due `days_overdue` days before today; returns its project file.
  std::string file_invoice(const std::string &number, int days_overdue, bool business = true) {
    // The same client goes into the call and into the content, so the saved file agrees with
    // itself.
    const json client = customer(business);
    const json project = {{"number", number},
                          {"name", "Halter"},
                          {"date", iso_date(add_days(today(), -days_overdue - TERM))}};
    // The invoice date lies the payment term further back than the due day: for 45 days overdue it
    // is 59 days before today, and 14 days on from there is the due day.
    const json saved =
        call("save_document_py",
             json::array({"rechnung", client, project, invoice_content(project, client)}));
    // EXPECT and not ASSERT, since this function returns a value.
    EXPECT_EQ(saved["success"], true) << saved.dump();
    // The answer names the folder; the file in it is called after the number and the project's
    // name, so "Halter" here must match the project above.
    return (fs::path(saved["path"].get<std::string>()) / (number + "_Halter.json")).string();
  }

  json listed(const std::string &number) {
    // Held in a variable because the loop refers into it; before C++23 a temporary answer would be
    // gone before the first row is read.
    const json answer = call("list_documents");
    for (const json &row : answer["documents"])
      if (row["number"] == number)
        return row;
    // A JSON null for an unlisted number, so a caller can tell by is_object() whether a row was
    // found.
    return nullptr;
  }

  // As a member it is built before the constructor's body runs, so the databases and preferences
  // are set up with it already in place, and it outlasts the test's body.
  ScopedWorkdir dir_;
};

// The sequence counts all reminders of the test, whatever their invoice or level, so the second
// one filed is 002 even if it is the first on its invoice.
std::string year_number(int sequence) {
  return fmt::format("MA-{}-{:03d}", today().year, sequence);
}

// The amount on the row that begins with `label`, as printed ("" when there is no such row).
std::string amount_on_row(const PdfText &text, const std::string &label) {
  for (const PdfRow &row : text.rows(1)) {
    const std::string line = row.text();
    // rfind from position 0 matches only at the start of the row. The label's length plus one also
    // skips the space: "Zu zahlen: 107,16 €" gives "107,16 €".
    if (line.rfind(label, 0) == 0)
      return line.substr(label.size() + 1);
  }
  return {};
}

} // namespace

// The figures by hand: the interest is open × (1,27 + 9 or 5) % × days / 365, rounded once.
TEST(ReminderFigures, FeeLumpSumAndInterestFollowLevelCustomerAndDefault) {
  const Date due{2026, 11, 1}, today_day{2026, 12, 16}; // 45 days overdue
  ReminderSettings settings;
  settings.fee = 250;
  // The fields up to paid are input, the rest is expected; amounts are in cents, and days are
  // those that bear interest, not those since the due day.
  struct Case {
    const char *name;
    int level;
    bool business;
    std::optional<Date> first_reminder;
    Cents paid;
    Cents fee, lump_sum, interest;
    int days;
  };
  // For a business due on 1 November default starts on 1 December, which leaves 15 days to 16
  // December; a reminder on 6 November moves the start forward and makes it 40. The 2. Mahnung
  // claims two fees of 250 but a single lump sum.
  const Case cases[] = {
      // A friendly reminder claims nothing but what is open.
      {"Zahlungserinnerung", 0, true, std::nullopt, 0, 0, 0, 0, 0},
      // A business is in default 30 days after the due day: 10716 × 10,27 % × 15 / 365 = 45,23.
      {"business, no reminder before", 1, true, std::nullopt, 0, 250, 4000, 45, 15},
      // A consumer only with the first reminder, which this one is: nothing accrued yet.
      {"consumer, no reminder before", 1, false, std::nullopt, 0, 250, 0, 0, 0},
      // A reminder on 2026-11-06 put the consumer in default: 10716 × 6,27 % × 40 / 365 = 73,63.
      {"consumer, reminded before", 1, false, Date{2026, 11, 6}, 0, 250, 0, 74, 40},
      // The earlier reminder comes before the 30 days: 5716 × 10,27 % × 40 / 365 = 64,33.
      {"business, partly paid", 2, true, Date{2026, 11, 6}, 5000, 500, 4000, 64, 40},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The values follow the order of ReminderCase's fields. The two dates and the two amounts have
    // the same types, so swapping them would still compile.
    const ReminderFigures f = reminder_figures(
        {c.level, c.business, due, today_day, c.first_reminder, 10716, c.paid}, settings);
    EXPECT_EQ(f.open, 10716 - c.paid);
    EXPECT_EQ(f.fee, c.fee);
    EXPECT_EQ(f.lump_sum, c.lump_sum);
    EXPECT_EQ(f.interest, c.interest);
    EXPECT_EQ(f.interest_days, c.days);
    EXPECT_EQ(f.claimed(), f.open + c.fee + c.lump_sum + c.interest);
    // Ten days after the reminder's day, for every level: the settings above change only the fee,
    // so this also pins the default of deadline_days.
    EXPECT_EQ(f.deadline, (Date{2026, 12, 26}));
  }
}

// The same case as "business, no reminder before" above, where interest of 45 and a lump sum of
// 4000 are due, so the zeros come from the switches and not from the dates. The fee is left at its
// default, which must be 0.
TEST(ReminderFigures, SwitchedOffSettingsClaimNothingOfTheirKind) {
  ReminderSettings off;
  off.interest = false;
  off.lump_sum = false;
  off.deadline_days = 14;
  const ReminderFigures f = reminder_figures(
      {1, true, Date{2026, 11, 1}, Date{2026, 12, 16}, std::nullopt, 10716, 0}, off);
  EXPECT_EQ(f.interest, 0);
  EXPECT_EQ(f.lump_sum, 0);
  EXPECT_EQ(f.fee, 0);
  EXPECT_EQ(f.claimed(), 10716);
  EXPECT_EQ(f.deadline, (Date{2026, 12, 30}));
}

TEST_F(Reminders, PrintTheInvoiceAndWhatIsClaimedAsComputedInCents) {
  preference("reminderFee", "2,50");
  struct Case {
    // The interest label stops before the date, which depends on the day of the run and is
    // appended below.
    const char *name;
    bool business;
    int days_overdue;
    const char *paid; // "" for none
    int level;
    // The rows as printed, "" where there is none.
    const char *open, *fee, *lump_sum, *interest_label, *interest, *claimed;
  };
  // The last column is the sum of the printed rows, for example 107,16 + 2,50 + 40,00 + 0,45 =
  // 150,11.
  const Case cases[] = {
      {"Zahlungserinnerung to a business", true, 45, "", 0, "107,16 €", "", "", "", "", "107,16 €"},
      // 10716 × 10,27 % × 15 / 365 = 45,23 ct.
      {"business 45 days overdue", true, 45, "", 1, "107,16 €", "2,50 €", "40,00 €",
       "Verzugszinsen 10,27 % p. a. für 15 Tage seit", "0,45 €", "150,11 €"},
      // 5716 × 10,27 % × 70 / 365 = 112,58 ct.
      {"business 100 days overdue, partly paid", true, 100, "50,00", 1, "57,16 €", "2,50 €",
       "40,00 €", "Verzugszinsen 10,27 % p. a. für 70 Tage seit", "1,13 €", "100,79 €"},
      // In default only with this reminder: no interest yet, no lump sum for a consumer.
      {"consumer 45 days overdue", false, 45, "", 1, "107,16 €", "2,50 €", "", "", "", "109,66 €"},
      // Not yet 30 days: a business too is in default only with this reminder.
      {"business 20 days overdue", true, 20, "", 1, "107,16 €", "2,50 €", "40,00 €", "", "",
       "149,66 €"},
  };
  // One counter serves both numbers: each row files exactly one invoice and one reminder, so
  // invoice 003 gets reminder 003. A row that filed two reminders would break this.
  int sequence = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string number = fmt::format("RE-2026-{:03d}", ++sequence);
    const std::string invoice = file_invoice(number, c.days_overdue, c.business);
    if (*c.paid) {
      // The payment is dated today, yet the interest expected above is on the 57,16 € still open
      // for all 70 days, not on the full amount until the payment.
      const json paid =
          call("add_payment", {number, {{"date", iso_date(today())}, {"amount", c.paid}}});
      ASSERT_EQ(paid["success"], true) << paid.dump();
    }
    const json done = call("create_reminder", {number, c.level});
    ASSERT_EQ(done["success"], true) << done.dump();
    EXPECT_EQ(done["number"], year_number(sequence));
    const fs::path pdf = done["path"].get<std::string>();
    EXPECT_EQ(pdf.parent_path(), fs::path(invoice).parent_path()) << "filed beside the invoice";

    const PdfText text = read_pdf_text(pdf);
    EXPECT_TRUE(text.find(reminder_title(c.level), 1));
    EXPECT_TRUE(text.find(year_number(sequence), 1));
    const std::string invoice_date = german_date(add_days(today(), -c.days_overdue - TERM));
    // This row keeps the full total even when part is paid; the payment has a row of its own with
    // a minus sign, and the open amount is the difference.
    EXPECT_EQ(amount_on_row(text, "Rechnung " + number + " vom " + invoice_date + ":"), "107,16 €");
    // The printed amount is written out here, so a row with a payment other than 50,00 needs this
    // line changed too.
    EXPECT_EQ(amount_on_row(text, "Bereits bezahlt:"), *c.paid ? "-50,00 €" : "");
    EXPECT_EQ(amount_on_row(text, "Offener Betrag:"), c.open);
    EXPECT_EQ(amount_on_row(text, "Mahngebühr:"), c.fee);
    EXPECT_EQ(amount_on_row(text, "Verzugspauschale (§ 288 Abs. 5 BGB):"), c.lump_sum);
    if (*c.interest_label) {
      // Default starts 30 days after the due day: with 45 days overdue that is 15 days ago,
      // matching the 15 days in the label. This holds because no row has an earlier reminder.
      const std::string since = german_date(add_days(today(), 30 - c.days_overdue));
      EXPECT_EQ(amount_on_row(text, std::string(c.interest_label) + " " + since + ":"), c.interest);
    } else {
      // Searches the whole page text, as amount_on_row would miss the word anywhere but at the
      // start of a row.
      EXPECT_FALSE(text.page_text(1).find("Verzugszinsen") != std::string::npos);
    }
    EXPECT_EQ(amount_on_row(text, "Zu zahlen:"), c.claimed);
    EXPECT_NE(text.page_text(1).find("bis zum " + german_date(add_days(today(), 10))),
              std::string::npos)
        << "the new deadline, ten days on";
  }
}

// A project file that keeps no project data of the page (an older one, or one written by hand)
// still names its printed date, and no reminder that was never sent.
TEST_F(Reminders, NameThePrintedDateOfAnInvoiceWhoseFileKeepsNoPageData) {
  const json client = customer(true);
  const Date date = add_days(today(), -60);
  const json project = {{"number", "RE-2026-001"}, {"name", "Halter"}, {"date", iso_date(date)}};
  json content = invoice_content(project, client);
  // The date now remains only in the project passed beside the content, so the reminder has to
  // find it there.
  content["calculator"].erase("project");
  ASSERT_EQ(
      call("save_document_py", json::array({"rechnung", client, project, content}))["success"],
      true);
  const json done = call("create_reminder", {"RE-2026-001", 1});
  ASSERT_EQ(done["success"], true) << done.dump();
  const PdfText text = read_pdf_text(done["path"].get<std::string>());
  EXPECT_EQ(amount_on_row(text, "Rechnung RE-2026-001 vom " + german_date(date) + ":"), "107,16 €");
  EXPECT_EQ(text.page_text(1).find("trotz unserer Erinnerung"), std::string::npos);
}

TEST_F(Reminders, AreJournalledAndListedOnTheirInvoice) {
  const std::string invoice = file_invoice("RE-2026-001", 45);
  ASSERT_EQ(call("create_reminder", {"RE-2026-001", 0})["success"], true);
  // The number is typed in lower case on purpose: the invoice must be found all the same, and the
  // journal must hold it as filed.
  const json first = call("create_reminder", {"re-2026-001", 1});
  ASSERT_EQ(first["success"], true) << first.dump();

  // Reminder rows name the invoice they remind of in the columns cancels_number and cancels_path,
  // so code that reads these has to look at the action as well.
  const json rows = query_rows("kunden.db", "SELECT action, doc_type, number, cancels_number, "
                                            "cancels_path, pdf_path, note FROM journal WHERE "
                                            "action = 'reminder' ORDER BY id");
  ASSERT_EQ(rows.size(), 2u) << rows.dump();
  EXPECT_EQ(rows[1]["doc_type"], "mahnung");
  EXPECT_EQ(rows[1]["number"], year_number(2));
  EXPECT_EQ(rows[1]["cancels_number"], "RE-2026-001");
  EXPECT_EQ(rows[1]["cancels_path"], invoice);
  EXPECT_EQ(rows[1]["pdf_path"], first["path"]);

  const json row = listed("RE-2026-001");
  ASSERT_TRUE(row.is_object());
  ASSERT_EQ(row["reminders"].size(), 2u) << row.dump();
  EXPECT_EQ(row["reminders"][1]["title"], "1. Mahnung");
  EXPECT_EQ(row["reminders"][1]["number"], year_number(2));
  EXPECT_EQ(row["reminders"][1]["pdf"], first["path"]);
  EXPECT_TRUE(fs::is_regular_file(first["path"].get<std::string>()));
  EXPECT_EQ(call("check_archive")["findings"].size(), 0u) << "the archive knows the reminders";

  // The file is still there and still starts like a PDF, so the finding has to come from its
  // contents. Exactly one is expected: the untouched Zahlungserinnerung must not be reported.
  write_file(first["path"].get<std::string>(), "%PDF-1.4 geändert");
  const json findings = call("check_archive", {json{{"full", true}}})["findings"];
  ASSERT_EQ(findings.size(), 1u) << findings.dump();
  EXPECT_EQ(findings[0]["number"], year_number(2));
  EXPECT_EQ(findings[0]["path"], first["path"]);
}

TEST_F(Reminders, AreRefusedWhereNoneIsDueAndWriteNothing) {
  // The due day itself is still in time; an invoice is overdue from the day after.
  file_invoice("RE-2026-001", 0);  // due today
  file_invoice("RE-2026-002", 45); // cancelled below
  file_invoice("RE-2026-003", 45); // paid below
  file_invoice("RE-2026-004", 45); // reminded once below
  const json cancelled = call("cancel_invoice", {listed("RE-2026-002")["path"]});
  ASSERT_EQ(cancelled["success"], true) << cancelled.dump();
  ASSERT_EQ(call("set_document_paid", {"RE-2026-003", iso_date(today())})["success"], true);
  ASSERT_EQ(call("create_reminder", {"RE-2026-004", 1})["success"], true);

  // The level is JSON so that a row can pass text instead of a number.
  struct Case {
    json number, level;
    std::string says;
  } const cases[] = {
      {"RE-2026-001", 0, "noch nicht überfällig"},
      {"RE-2026-002", 1, "storniert"},
      {"RE-2026-003", 0, "bezahlt"},
      {"RE-2026-004", 1, "schon als " + year_number(1)},
      {"RE-2026-004", 0, "nach der 1. Mahnung folgt keine Zahlungserinnerung"},
      {"RE-2026-009", 0, "nicht abgelegt"},
      {"RE-2026-003", 3, "Mahnstufe"},
      {"RE-2026-003", "zwei", "Mahnstufe"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.number.dump() + " " + c.level.dump());
    const json answer = call("create_reminder", {c.number, c.level});
    EXPECT_EQ(answer["success"], false) << answer.dump();
    // A missing "error" reads as an empty text, so the row fails here with the answer printed
    // instead of throwing.
    EXPECT_NE(answer.value("error", "").find(c.says), std::string::npos) << answer.dump();
  }
  // The one row is the reminder filed during the setup above; the eight refusals have added none.
  EXPECT_EQ(query_rows("kunden.db", "SELECT id FROM journal WHERE action = 'reminder'").size(), 1u);
}

TEST_F(Reminders, ASecondMahnungComesOnlyAfterTheFirst) {
  file_invoice("RE-2026-001", 45);
  const json early = call("create_reminder", {"RE-2026-001", 2});
  EXPECT_EQ(early["success"], false);
  EXPECT_NE(early.value("error", "").find("vor der 2. Mahnung kommt die 1. Mahnung"),
            std::string::npos)
      << early.dump();
  ASSERT_EQ(call("create_reminder", {"RE-2026-001", 1})["success"], true);
  const json second = call("create_reminder", {"RE-2026-001", 2});
  ASSERT_EQ(second["success"], true) << second.dump();
  // Two fees of 0 €, the lump sum once, the interest since 30 days after the due day.
  const PdfText text = read_pdf_text(second["path"].get<std::string>());
  EXPECT_EQ(amount_on_row(text, "Verzugspauschale (§ 288 Abs. 5 BGB):"), "40,00 €");
  // 107,16 + 40,00 + 0,45 for 15 days: the 1. Mahnung was filed today, but the business was
  // already in default by the 30 days, and the earlier day counts.
  EXPECT_EQ(amount_on_row(text, "Zu zahlen:"), "147,61 €");
  const json next = call("create_reminder", {"RE-2026-001", 2});
  EXPECT_EQ(next["success"], false);
}

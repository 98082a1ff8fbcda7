/*
 * Checks the bank statement operations from outside: small CAMT.053 files are built as text, read
 * through `call`, and the proposals, bookings, payments and journal rows are compared with what is
 * expected. A table of cases feeds both the schema check of the fixtures and the test that reads
 * and books them, so a new case is covered by both. The fixture files three invoices in a
 * temporary folder before a test body runs. Reading has to come before booking, because a booking
 * names an entry by the bank's reference and is refused if that entry was not read.
 */
#include "bank/statements.h"

#include <filesystem>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "book/payments.h"
#include "tests/support/call.h"
#include "tests/support/database.h"
#include "tests/support/files.h"
#include "tests/support/pdf_text.h"
#include "tests/support/validators.h"
#include "tests/support/workdir.h"

namespace fs = std::filesystem;

namespace {

// One entry of a statement as the bank would write it.
struct Transfer {
  // Fields go into the XML as they stand, without escaping, so a text such as "&j;" stays an
  // entity reference. `amount` is decimal text in euros, and `direction` is CRDT or DBIT.
  std::string reference, amount, direction, name, text;
};

// A minimal statement in version "02" or "08" with a closing balance and the given entries.
std::string statement(const std::string &version, const std::string &id,
                      const std::vector<Transfer> &transfers) {
  // The versions differ here in two places: 08 wraps the party's name in Pty and the status in Cd,
  // while 02 has both directly.
  const bool v08 = version == "08";
  std::string entries;
  for (const Transfer &t : transfers) {
    // The named party is the other side of the transfer: the debtor when money comes in, the
    // creditor when it goes out.
    const bool credit = t.direction == "CRDT";
    const std::string party =
        v08 ? "<Pty><Nm>" + t.name + "</Nm></Pty>" : "<Nm>" + t.name + "</Nm>";
    // The end-to-end id says NOTPROVIDED, so the reference in AcctSvcrRef is what tells entries
    // apart; it comes back as the entry's "id".
    entries += fmt::format(
        "<Ntry><Amt Ccy=\"EUR\">{amount}</Amt><CdtDbtInd>{direction}</CdtDbtInd>{status}"
        "<BookgDt><Dt>2027-01-04</Dt></BookgDt><ValDt><Dt>2027-01-04</Dt></ValDt>"
        "<AcctSvcrRef>{reference}</AcctSvcrRef><BkTxCd/><NtryDtls><TxDtls>"
        "<Refs><EndToEndId>NOTPROVIDED</EndToEndId></Refs>"
        "<RltdPties><{role}>{party}</{role}></RltdPties>"
        "<RmtInf><Ustrd>{text}</Ustrd></RmtInf></TxDtls></NtryDtls></Ntry>",
        fmt::arg("amount", t.amount), fmt::arg("direction", t.direction),
        fmt::arg("status", v08 ? "<Sts><Cd>BOOK</Cd></Sts>" : "<Sts>BOOK</Sts>"),
        fmt::arg("reference", t.reference), fmt::arg("role", credit ? "Dbtr" : "Cdtr"),
        fmt::arg("party", party), fmt::arg("text", t.text));
  }
  // The balance is a fixed 1000.00 whatever the entries add up to. The line break after the XML
  // declaration matters: the entity test finds it to insert its DOCTYPE there.
  return fmt::format(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<Document xmlns=\"urn:iso:std:iso:20022:tech:xsd:camt.053.001.{version}\">"
      "<BkToCstmrStmt><GrpHdr><MsgId>MSG-{id}</MsgId><CreDtTm>2027-01-05T08:00:00</CreDtTm>"
      "</GrpHdr><Stmt><Id>{id}</Id><CreDtTm>2027-01-05T08:00:00</CreDtTm>"
      "<Acct><Id><IBAN>DE89370400440532013000</IBAN></Id></Acct>"
      "<Bal><Tp><CdOrPrtry><Cd>CLBD</Cd></CdOrPrtry></Tp><Amt Ccy=\"EUR\">1000.00</Amt>"
      "<CdtDbtInd>CRDT</CdtDbtInd><Dt><Dt>2027-01-04</Dt></Dt></Bal>{entries}</Stmt>"
      "</BkToCstmrStmt></Document>\n",
      fmt::arg("version", version), fmt::arg("id", id), fmt::arg("entries", entries));
}

// One transfer and what has to come of it. Transfers in the table carry different references,
// since a reference booked once would count nothing in a later case.
struct Case {
  std::string name, version;
  Transfer transfer;
  json match;   ///< what the statement proposes for the entry; "skipped": not listed at all
  // Null in the skipped case, whose booking is tried with a fixed number instead.
  json booking; ///< the number(s) confirmed
  // Counts entries, not invoices: a transfer that pays two invoices still gives 1.
  int booked;   ///< what booking answers
  std::map<std::string, Cents> paid; ///< afterwards, by invoice
};

// Open: RE-2026-001 119,00 €, RE-2026-002 238,00 €, RE-2026-003 59,50 €.
std::vector<Case> cases() {
  // The two-invoice transfers are 59.50 + 119.00 = 178.50, so text and sum agree and the match is
  // sure. Confirming such an entry by its first number alone still pays both invoices. In B-5,
  // RE-2026-0011 begins with RE-2026-001 but must not match it; the user may still choose that
  // invoice by hand, and the 12.34 is booked as a part payment.
  return {
      {"by number and amount",
       "02",
       {"B-1", "119.00", "CRDT", "Berg GmbH", "Rechnung RE-2026-001 vielen Dank"},
       {{"number", "RE-2026-001"}, {"numbers", {"RE-2026-001"}}, {"sure", true}},
       "RE-2026-001",
       1,
       {{"RE-2026-001", 11900}}},
      {"by number only, written another way",
       "08",
       {"B-2", "100.00", "CRDT", "Berg GmbH", "re 2026 001 Anzahlung"},
       {{"number", "RE-2026-001"}, {"numbers", {"RE-2026-001"}}, {"sure", false}},
       "RE-2026-001",
       1,
       {{"RE-2026-001", 10000}}},
      {"by amount only",
       "02",
       {"B-3", "238.00", "CRDT", "Hansen", "Danke fuer den Druck"},
       {{"number", "RE-2026-002"}, {"numbers", {"RE-2026-002"}}, {"sure", false}},
       "RE-2026-002",
       1,
       {{"RE-2026-002", 23800}}},
      {"two invoices in one transfer",
       "08",
       {"B-4", "178.50", "CRDT", "Berg GmbH", "RE-2026-003 und RE-2026-001"},
       {{"number", "RE-2026-003"}, {"numbers", {"RE-2026-003", "RE-2026-001"}}, {"sure", true}},
       {"RE-2026-003", "RE-2026-001"},
       1,
       {{"RE-2026-001", 11900}, {"RE-2026-003", 5950}}},
      {"two invoices in one transfer, confirmed by the first",
       "02",
       {"B-7", "178.50", "CRDT", "Berg GmbH", "Rechnungen RE-2026-001, RE-2026-003"},
       {{"number", "RE-2026-001"}, {"numbers", {"RE-2026-001", "RE-2026-003"}}, {"sure", true}},
       "RE-2026-001",
       1,
       {{"RE-2026-001", 11900}, {"RE-2026-003", 5950}}},
      {"a number that is no open invoice's, and no amount that fits",
       "02",
       {"B-5", "12.34", "CRDT", "Berg GmbH", "RE-2026-0011 RE-2026-009"},
       nullptr,
       "RE-2026-001",
       1,
       {{"RE-2026-001", 1234}}},
      {"a debit",
       "08",
       {"B-6", "119.00", "DBIT", "Filament AG", "RE-2026-001"},
       "skipped",
       nullptr,
       0,
       {}},
  };
}

const json customer = {{"id", 1}, {"customer_number", "KD-10001"}, {"lastname", "Berg"}};

void file_invoice(const std::string &number, double net) {
  const json project = {{"number", number}, {"name", "Halter"}, {"date", "2026-12-28"}};
  const json content = {
      {"items", json::array({{{"name", "Teil"}, {"qty", 1}, {"price", net}, {"total", net}}})},
      {"subTotal", net},
      {"netTotal", net},
      {"tax", true},
      {"total", net * 1.19},
      {"calculator", {{"docType", "rechnung"}, {"project", project}, {"customer", customer}}}};
  const json saved =
      call("save_document_py", json::array({"rechnung", customer, project, content}));
  ASSERT_EQ(saved["success"], true) << saved.dump();
}

class BankStatements : public ::testing::Test {
protected:
  // The members exist before this body runs, so the databases are set up after the temporary
  // folder. The supplier goes in before the invoices because saving a document reads the company
  // from firma.db.
  BankStatements() {
    set_up_databases();
    query_rows("firma.db", "INSERT INTO suppliers (company) VALUES ('Druckwerk Nord')");
    file_invoice("RE-2026-001", 100);
    file_invoice("RE-2026-002", 200);
    file_invoice("RE-2026-003", 50);
  }

  // Hands over the file as the single argument, an object of name and content, and returns the
  // answer unchecked, so refusals can be read through it too.
  static json read(const std::string &xml) {
    return call("read_bank_statement", json::array({{{"name", "auszug.xml"}, {"content", xml}}}));
  }

  ScopedWorkdir dir_;
};

// Payments by invoice number in the spelling the cases use. The keys of `paid_amounts` are in
// lower case; whatever is not one of the first two is taken for the third, which holds while the
// fixture files just these three. Zero sums are left out, so a case lists only the invoices it
// pays.
std::map<std::string, Cents> paid_now() {
  std::map<std::string, Cents> paid;
  for (const auto &[number, cents] : paid_amounts())
    if (cents != 0)
      paid[number == "re-2026-001"   ? "RE-2026-001"
           : number == "re-2026-002" ? "RE-2026-002"
                                     : "RE-2026-003"] = cents;
  return paid;
}

} // namespace

// Guards the fixtures themselves: a reader that accepts a malformed sample would prove little. It
// needs no invoices, hence no fixture class.
TEST(BankStatementFixtures, AreValidStatementsOfTheirVersion) {
  const fs::path validators =
      fs::path(DRUCKKONTOR_SOURCE_DIR).parent_path() / "shared" / "validators" / "validate-camt";
  if (!fs::exists(validators))
    GTEST_SKIP() << "SKIPPED: ../shared/validators/validate-camt is not there; the statements "
                    "were not checked against the ISO 20022 schemas";
  ScopedWorkdir dir;
  // The validator comes first and the files follow as its arguments, so one run checks them
  // together and a single exit status speaks for them.
  std::vector<std::string> argv{validators.string()};
  int n = 0;
  for (const Case &c : cases()) {
    const fs::path file = dir.path() / fmt::format("case-{}-{}.xml", ++n, c.version);
    write_file(file, statement(c.version, "S-" + std::to_string(n), {c.transfer}));
    argv.push_back(file.string());
  }
  // The cases put one entry in a statement; this file puts their transfers, credits and the debit
  // alike, into one.
  const fs::path both = dir.path() / "several.xml";
  std::vector<Transfer> several;
  for (const Case &c : cases())
    several.push_back(c.transfer);
  write_file(both, statement("08", "S-ALL", several));
  argv.push_back(both.string());
  const CommandResult result = run_command(argv);
  EXPECT_EQ(result.status, 0) << result.output;
}

TEST_F(BankStatements, EachEntryIsProposedAndBookedAsItsTextAndAmountSay) {
  int n = 0;
  for (const Case &c : cases()) {
    SCOPED_TRACE(c.name);
    // Kept to show that a refused booking adds no payment.
    const json before = json(store().invoice_payments().size());
    const json answer = read(statement(c.version, "S-" + std::to_string(++n), {c.transfer}));
    ASSERT_EQ(answer["success"], true) << answer.dump();
    if (c.match == "skipped") {
      EXPECT_EQ(answer["entries"], json::array());
      EXPECT_EQ(answer["skipped"], 1);
      // The outer array is the argument list, the inner one the list of bookings. The debit's
      // reference was in the file just read, yet booking it is refused.
      const json refused = call(
          "book_bank_entries",
          json::array({json::array({{{"id", c.transfer.reference}, {"number", "RE-2026-001"}}})}));
      EXPECT_EQ(refused["success"], false);
      EXPECT_EQ(json(store().invoice_payments().size()), before);
      continue;
    }
    ASSERT_EQ(answer["entries"].size(), 1u);
    const json &entry = answer["entries"][0];
    EXPECT_EQ(entry["id"], c.transfer.reference);
    EXPECT_EQ(entry["date"], "2027-01-04");
    // The answer gives euros as a number, 178.5 for "178.50", while payments are held in cents.
    EXPECT_EQ(entry["amount"], std::stod(c.transfer.amount));
    EXPECT_EQ(entry["name"], c.transfer.name);
    EXPECT_EQ(entry["text"], c.transfer.text);
    // Compares the whole proposal, including the order of the numbers: B-4 names RE-2026-003
    // first, so that one is also its "number".
    EXPECT_EQ(entry["match"], c.match);
    EXPECT_EQ(entry["booked"], false);

    const json booked =
        call("book_bank_entries",
             json::array({json::array({{{"id", entry["id"]}, {"number", c.booking}}})}));
    ASSERT_EQ(booked["success"], true) << booked.dump();
    EXPECT_EQ(booked["booked"], c.booked);
    EXPECT_EQ(paid_now(), c.paid);
    // Booked: the next case starts from open invoices again.
    for (const Payment &p : store().invoice_payments())
      query_rows("kunden.db", "DELETE FROM invoice_payments WHERE id = ?", json::array({p.id}));
  }
}

TEST_F(BankStatements, AStatementReadTwiceBooksNothingNew) {
  const std::string xml = statement("02", "S-1",
                                    {{"B-1", "119.00", "CRDT", "Berg GmbH", "RE-2026-001"},
                                     {"B-2", "59.50", "CRDT", "Berg GmbH", "RE-2026-003"}});
  const json first = read(xml);
  ASSERT_EQ(first["entries"].size(), 2u) << first.dump();
  const json all_sure = json::array(
      {{{"id", "B-1"}, {"number", "RE-2026-001"}}, {{"id", "B-2"}, {"number", "RE-2026-003"}}});
  EXPECT_EQ(call("book_bank_entries", json::array({all_sure}))["booked"], 2);

  // The same bytes again: the entries are still listed, but marked as booked and without a
  // proposal, although their texts name the invoices as before.
  const json again = read(xml);
  for (const json &entry : again["entries"]) {
    EXPECT_EQ(entry["booked"], true);
    EXPECT_EQ(entry["match"], nullptr);
  }
  // Repeating a booking is no error; it succeeds and counts 0.
  EXPECT_EQ(call("book_bank_entries", json::array({all_sure}))["booked"], 0);
  // Not on another invoice either: the entry is spent.
  EXPECT_EQ(
      call("book_bank_entries",
           json::array({json::array({{{"id", "B-1"}, {"number", "RE-2026-002"}}})}))["booked"],
      0);
  EXPECT_EQ(store().invoice_payments().size(), 2u);
  // The journal holds one row per payment, in cents and dated with the entry's booking date.
  // Having just two rows shows that the repeated bookings left no trace here either.
  const json journalled =
      query_rows("kunden.db",
                 "SELECT number, total, paid_on FROM journal WHERE action = 'payment' ORDER BY id");
  EXPECT_EQ(journalled,
            json::parse(R"([{"number": "RE-2026-001", "total": 11900, "paid_on": "2027-01-04"},
    {"number": "RE-2026-003", "total": 5950, "paid_on": "2027-01-04"}])"));
}

TEST_F(BankStatements, WhatIsNoStatementIsRefusedInGermanAndChangesNothing) {
  const std::string payment_order =
      "<?xml version=\"1.0\"?><Document xmlns=\"urn:iso:std:iso:20022:tech:xsd:pain.001.001.03\">"
      "<CstmrCdtTrfInitn/></Document>";
  const std::string other_version =
      statement("02", "S-1", {{"B-1", "119.00", "CRDT", "Berg", "RE-2026-001"}});
  // Swaps the 15 characters of the version name in a copy, so that the version is the sole
  // difference from a statement that would be read.
  const std::string v04 =
      std::string(other_version)
          .replace(other_version.find("camt.053.001.02"), 15, "camt.053.001.04");
  // Ten billion a's, if the reader expanded them.
  std::string with_entities = statement("02", "S-2", {{"B-2", "119.00", "CRDT", "Berg", "&j;"}});
  std::string entities = "<!DOCTYPE Document [<!ENTITY a \"aaaaaaaaaa\">";
  // Each entity is ten references to the one before: a is 10 letters, b is 100, and after nine
  // steps j is 10 to the power of 10.
  for (char e = 'b'; e <= 'j'; ++e) {
    std::string ten;
    for (int i = 0; i < 10; ++i)
      ten += fmt::format("&{};", static_cast<char>(e - 1));
    entities += fmt::format("<!ENTITY {} \"{}\">", e, ten);
  }
  // A DOCTYPE has to stand between the XML declaration and the root element, which is right after
  // the first line break.
  with_entities.insert(with_entities.find('\n') + 1, entities + "]>\n");
  // `error` is a part of the expected message, so the wording around it may change. The empty file
  // asks just for "kein", which fits both the message for unreadable XML and the one for a wrong
  // format.
  const struct {
    std::string name, content, error;
  } refused[] = {
      {"plain text", "Kontostand 1000 EUR", "kein Kontoauszug im Format CAMT.053"},
      {"broken XML", other_version.substr(0, other_version.size() / 2), "kein lesbares XML"},
      {"a payment order", payment_order, "kein Kontoauszug im Format CAMT.053"},
      {"no namespace", "<Document><BkToCstmrStmt/></Document>", "kein Kontoauszug"},
      {"another version", v04, "Version 001.04"},
      {"a statement whose text is an entity that expands", with_entities, "kein Kontoauszug"},
      {"an empty file", "", "kein"},
  };
  for (const auto &r : refused) {
    SCOPED_TRACE(r.name);
    const json answer = read(r.content);
    EXPECT_EQ(answer["success"], false);
    ASSERT_TRUE(answer["error"].is_string()) << answer.dump();
    EXPECT_NE(answer["error"].get<std::string>().find(r.error), std::string::npos)
        << answer["error"];
  }
  // Arguments of the wrong shape: a bare number, an object without content, and content that is
  // not text.
  for (const json &source : {json(5), json({{"name", "x.xml"}}), json({{"content", 3}})})
    EXPECT_EQ(call("read_bank_statement", json::array({source}))["success"], false);
  // B-1 stands in the text of some refused files, so this shows that a refused file leaves no
  // entry behind to book.
  EXPECT_EQ(
      call("book_bank_entries",
           json::array({json::array({{{"id", "B-1"}, {"number", "RE-2026-001"}}})}))["success"],
      false)
      << "nothing was read";
  EXPECT_TRUE(store().invoice_payments().empty());
}

TEST_F(BankStatements, TheWindowsDialogGivesTheFile) {
  // Stands in for the desktop: it returns the preset path as the user's choice and keeps the title
  // it was asked to show.
  struct Choosing final : NoDesktop {
    std::string chosen, title;
    std::optional<std::string> open_file(const OpenFileRequest &request) override {
      title = request.title;
      return chosen;
    }
  } desktop;
  desktop.chosen = (dir_.path() / "auszug.xml").string();
  write_file(desktop.chosen,
             statement("08", "S-1", {{"B-9", "238.00", "CRDT", "Hansen", "RE-2026-002"}}));
  // A null in place of the file makes the operation ask the desktop for one.
  const CallOutcome outcome =
      call_operation(desktop, "read_bank_statement", json::array({nullptr}));
  ASSERT_EQ(outcome.kind, CallOutcome::answered);
  const json answer = json::parse(outcome.answer);
  EXPECT_EQ(desktop.title, "Kontoauszug einlesen");
  ASSERT_EQ(answer["entries"].size(), 1u) << answer.dump();
  EXPECT_EQ(answer["entries"][0]["match"]["sure"], true);

  // An empty path means the dialog was closed without a choice, which is answered as cancelled.
  // The call passes no argument at all, and that opens the dialog just as null does.
  desktop.chosen.clear();
  const json cancelled =
      json::parse(call_operation(desktop, "read_bank_statement", json::array()).answer);
  EXPECT_EQ(cancelled["cancelled"], true);
}

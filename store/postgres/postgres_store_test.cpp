// The shared store against a real PostgreSQL server: each test on a database of its own
// (tests/support/postgres.h), each desk a store with a connection of its own.
#include <fmt/core.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <pqxx/pqxx>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/checksum.h"
#include "store/postgres/database.h"
#include "store/store.h"
#include "tests/support/files.h"
#include "tests/support/postgres.h"
#include "tests/support/postgres_sql.h"
#include "tests/support/workdir.h"

namespace {

// What a desk writes for an invoice, different for every number and desk, so that a file in
// the database can be traced to the filing that sent it.
std::string project_bytes(const std::string &number, const std::string &desk) {
  // The doubled braces are fmt's escape for plain ones, giving
  // {"number":"RE-2027-001","desk":"A",...}. The umlauts and the ß take two bytes each in UTF-8,
  // so a store that counted characters instead of bytes would record a size the tests do not
  // expect.
  return fmt::format(R"({{"number":"{}","desk":"{}","note":"Größe ä"}})", number, desk);
}
// Calling this again with the same number and desk gives the same bytes, which lets the tests work
// out checksums and sizes afterwards without keeping the file.
std::string pdf_bytes(const std::string &number, const std::string &desk) {
  return fmt::format("%PDF-1.4\n% {} vom Arbeitsplatz {}\n%%EOF\n", number, desk);
}
// The desk is part of the path, so two desks filing one number name different files. A refusal of
// the second can then only come from the number, not from a clash of paths.
std::string project_path(const std::string &number, const std::string &desk) {
  return fmt::format("Kunden/KD-10001_Berg GmbH/2027/01/{}_Halter {}.json", number, desk);
}
std::string pdf_path(const std::string &number, const std::string &desk) {
  return fmt::format("Kunden/KD-10001_Berg GmbH/2027/01/{}_Halter {}.pdf", number, desk);
}

// A new invoice as saving hands it to the store: both files durable under temporary names in
// the working directory (the store reads them there), the rows naming their places in Kunden.
Filing invoice_filing(const std::string &number, const std::string &desk) {
  // Desk and number are both in the temporary names because desks running in parallel threads
  // share one working directory and must not write over each other's files. The names are
  // relative, so the caller needs a ScopedWorkdir in place before calling.
  const std::string json_temporary = fmt::format(".~{}-{}.json.tmp", desk, number);
  const std::string pdf_temporary = fmt::format(".~{}-{}.pdf.tmp", desk, number);
  write_file(json_temporary, project_bytes(number, desk));
  write_file(pdf_temporary, pdf_bytes(number, desk));
  Filing f;
  JournalEntry &e = f.entry;
  e.at = "2027-01-02T10:00:00.000Z";
  e.action = "save";
  e.doc_type = "rechnung";
  e.number = number;
  e.customer_number = "KD-10001";
  e.json_path = project_path(number, desk);
  e.pdf_path = pdf_path(number, desk);
  e.json_sha256 = sha256_hex(project_bytes(number, desk));
  e.pdf_sha256 = sha256_hex(pdf_bytes(number, desk));
  // The entry counts in cents, 1000 + 190 (19 %) = 1190, while the documents row below gives the
  // same total as 11.9.
  e.net = 1000;
  e.tax = 190;
  e.total = 1190;
  e.due_date = "2027-01-16";
  f.documents_row =
      json{{"doc_type", "rechnung"},   {"doc_number", number}, {"customer_id", 1},
           {"project_name", "Halter"}, {"total_amount", 11.9}, {"file_path", e.json_path}};
  FiledFigures figures;
  figures.path = e.json_path;
  figures.doc_type = "rechnung";
  figures.number = number;
  figures.date = "2027-01-02";
  // 14 payment days after 2027-01-02; it has to agree with the due date of the journal entry
  // above.
  figures.due_date = "2027-01-16";
  figures.payment_days = 14;
  figures.payment_terms = "Zahlbar innerhalb von 14 Tagen.";
  figures.tax_category = "S";
  figures.tax_rate = 19;
  figures.subtotal = figures.net = 1000;
  figures.discount = 0;
  figures.tax = 190;
  figures.total = 1190;
  f.figures = figures;
  // The project file comes first and the PDF second.
  // FilingWhoseTransactionFailsLeavesNoRowAnywhere relies on that order when it replaces
  // pending[1].
  f.pending = {{json_temporary, e.json_path}, {pdf_temporary, e.pdf_path}};
  return f;
}

// What `call` threw: "" when nothing, else the kind and message.
std::string failure_of(const std::function<void()> &call) {
  // The first matching handler wins, so std::exception has to stay last: placed higher it would
  // also take invalid_argument, and the prefix the tests compare would become "other: ".
  try {
    call();
    return "";
  } catch (const ServerUnreachable &e) {
    return fmt::format("ServerUnreachable: {}", e.what());
  } catch (const DuplicateFiling &e) {
    return fmt::format("DuplicateFiling: {}", e.what());
  } catch (const std::invalid_argument &e) {
    return fmt::format("invalid_argument: {}", e.what());
  } catch (const std::exception &e) {
    return fmt::format("other: {}", e.what());
  }
}

bool starts_with(const std::string &text, const std::string &start) {
  // Searching backwards from position 0 can match at position 0 only, so this does not scan the
  // rest of the text.
  return text.rfind(start, 0) == 0;
}

// Stands in for the callback of save_customer where a test has no use for the saved record.
void saved(const json &) {}

// Gives each test an empty database and a working directory of its own. The stores are locals of
// the test body, so they are destroyed, and their connections with them, before TearDown drops the
// database; a store kept as a member of the fixture would outlive that step.
class SharedStore : public ::testing::Test {
protected:
  // Without DRUCKKONTOR_TEST_POSTGRES this throws, and the test fails saying so.
  void SetUp() override { url_ = fresh_test_database(); }
  void TearDown() override {
    // GoogleTest calls TearDown even when SetUp threw. The address is still empty then, and there
    // is no database to drop.
    if (!url_.empty())
      drop_test_database(url_);
  }

  // One desk on the test database, started as the program starts it.
  std::unique_ptr<Store> desk() const {
    std::unique_ptr<Store> store = make_shared_store(url_);
    store->set_up();
    return store;
  }
  // Both helpers query the database directly by its address, so the tests check the stored rows
  // and not what a store says about them.
  long long count(const std::string &sql) const { return sql_number(url_, sql); }
  std::vector<std::string> column(const std::string &sql) const { return sql_column(url_, sql); }

  // Holds the temporary files that invoice_filing writes under relative names.
  ScopedWorkdir dir_;
  std::string url_;
};

} // namespace

// A plain TEST without the fixture: the accepted addresses name servers such as "h" that need not
// exist, so neither checking an address nor making a store may depend on a connection.
TEST(SharedStoreUrl, PasswordsAndWhatIsNoUrlAreRefusedPlainUrlsAccepted) {
  struct Case {
    const char *url;
    const char *refusal; // a phrase of the German refusal; nullptr: accepted
  };
  // The expected phrase also fixes which refusal wins. "host=h ... password=geheim" is refused for
  // not being a URL, before its password matters. In "[::1]:5432" the colons belong to the host
  // and the port and must not be taken for the one before a password.
  const Case cases[] = {
      {"postgresql://u:geheim@h/db", "enthält ein Passwort"},
      {"postgres://u:geheim@h:5432/db", "enthält ein Passwort"},
      {"postgresql://u@h/db?password=geheim", "enthält ein Passwort"},
      {"postgresql://u@h/db?sslmode=require&password=geheim", "enthält ein Passwort"},
      {"host=h dbname=db user=u", "keine Datenbankadresse"},
      {"host=h dbname=db user=u password=geheim", "keine Datenbankadresse"},
      {"http://u@h/db", "keine Datenbankadresse"},
      {"", "keine Datenbankadresse"},
      {"postgresql://u@h/db?nosuchoption=1", "nicht lesbar"},
      {"postgresql://%zz@h/db", "nicht lesbar"},
      // What libpq cannot read it quotes, and here that is the password.
      {"postgresql://u:geheim%zz@h/db", "nicht lesbar"},
      {"postgresql://druckkontor@server/druckkontor", nullptr},
      {"postgres://u@h:5432/db?sslmode=require", nullptr},
      {"postgresql://u@[::1]:5432/db", nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.url);
    const std::string checked = failure_of([&] { check_database_url(c.url); });
    // Making a store has to apply the same check; the two outcomes are compared whole below,
    // message included.
    const std::string made = failure_of([&] { make_shared_store(c.url); });
    if (!c.refusal) {
      EXPECT_EQ(checked, "");
      EXPECT_EQ(made, "");
      continue;
    }
    EXPECT_TRUE(starts_with(checked, "invalid_argument: ")) << checked;
    EXPECT_NE(checked.find(c.refusal), std::string::npos) << checked;
    // Every case with a password uses the same word, so one search shows whether a message gives
    // it away.
    EXPECT_EQ(checked.find("geheim"), std::string::npos) << "the password is repeated: " << checked;
    EXPECT_EQ(made, checked);
  }
}

TEST_F(SharedStore, NewDatabaseGetsTheSchemaOnceAndSettingUpAgainKeepsTheRecords) {
  {
    // desk() has already called set_up, so the call at the end of this block is the second run.
    // The block then destroys the first store, and the next desk sets up twice more; after four
    // runs schema_version must still hold a single row.
    auto first = desk();
    EXPECT_EQ(column("SELECT version::text FROM schema_version"),
              std::vector<std::string>{std::to_string(SCHEMA_VERSION)});
    first->save_preference("margin", 35);
    first->save_customer({{"company", "Berg GmbH"}}, saved);
    first->set_up();
  }
  auto again = desk();
  again->set_up();
  EXPECT_EQ(column("SELECT version::text FROM schema_version"),
            std::vector<std::string>{std::to_string(SCHEMA_VERSION)});
  // The defaults are seeded with the schema only, never over what a desk changed.
  EXPECT_EQ(count("SELECT count(*) FROM filaments"), 2);
  // The preference was saved as the number 35 and comes back as the text "35".
  EXPECT_EQ(again->load_settings()["preferences"]["margin"], "35");
  EXPECT_EQ(count("SELECT count(*) FROM customers"), 1);
}

TEST_F(SharedStore, NewerSchemaIsRefusedOnEveryCallAndLeftAsItIs) {
  // Called for its effect only: it creates the schema, and the returned store is destroyed at the
  // end of the statement.
  desk();
  sql_column(url_, "UPDATE schema_version SET version = version + 1 RETURNING version");
  const std::string newer = std::to_string(SCHEMA_VERSION + 1);

  // Making the store does not look at the schema, so it succeeds here; the refusal comes from
  // set_up.
  auto older_program = make_shared_store(url_);
  // Only an unreachable server lets a desk start; a schema it does not know does not.
  const std::string at_start = failure_of([&] { older_program->set_up(); });
  EXPECT_TRUE(starts_with(at_start, "other: Die Datenbank hat das Schema " + newer)) << at_start;
  EXPECT_NE(at_start.find("aktualisieren"), std::string::npos) << at_start;
  // A caller might keep the store although set_up failed. Reading and filing must then fail with
  // the very same message, which is why both are compared with at_start instead of a phrase.
  EXPECT_EQ(failure_of([&] { older_program->customers_text(); }), at_start);
  const Filing filing = invoice_filing("RE-2027-001", "A");
  EXPECT_EQ(failure_of([&] { older_program->record_filing(filing); }), at_start);

  EXPECT_EQ(column("SELECT version::text FROM schema_version"), std::vector<std::string>{newer});
  EXPECT_EQ(count("SELECT count(*) FROM journal"), 0);
}

TEST_F(SharedStore, DatabaseWithTablesOfAnotherProgramIsNotFilled) {
  // One table with a name the schema uses too, but no schema_version: the database is neither new
  // nor one of the program's own.
  sql_column(url_, "CREATE TABLE customers (id integer) ");
  auto store = make_shared_store(url_);
  const std::string refused = failure_of([&] { store->set_up(); });
  EXPECT_NE(refused.find("kein Druckkontor-Schema"), std::string::npos) << refused;
  // to_regclass gives NULL for a table that does not exist, where selecting from journal would
  // raise an error. This shows that the refused set_up had not begun to create tables.
  EXPECT_EQ(column("SELECT coalesce(to_regclass('journal')::text, '')"),
            std::vector<std::string>{""});
}

TEST_F(SharedStore, JournalCannotBeChangedOrEmptiedByAnyClient) {
  auto store = desk();
  store->record_filing(invoice_filing("RE-2027-001", "A"));
  // TRUNCATE stands here twice because CASCADE gets past the reference from filed_files and so
  // reaches the journal's own protection.
  const char *changes[] = {"UPDATE journal SET note = 'geändert'", "DELETE FROM journal",
                           "TRUNCATE journal", "TRUNCATE journal CASCADE"};
  // A bare connection without the store, since the rule has to hold in the database itself and not
  // only in the program's code.
  pqxx::connection plain{url_};
  for (const char *change : changes) {
    SCOPED_TRACE(change);
    // Each change needs its own transaction: after an error PostgreSQL refuses every further
    // statement in the same one. As nothing is committed, a change that was wrongly accepted would
    // be rolled back as well and is reported by ADD_FAILURE alone.
    pqxx::work tx{plain};
    try {
      tx.exec(change);
      ADD_FAILURE() << "the journal took it";
    } catch (const pqxx::sql_error &e) {
      // Plain TRUNCATE stops already at the files that refer to the rows.
      if (std::string(change) != "TRUNCATE journal") {
        EXPECT_NE(std::string(e.what()).find("Das Journal wird nie geändert"), std::string::npos)
            << e.what();
      }
    }
  }
  EXPECT_EQ(column("SELECT number || ' ' || coalesce(note, '-') FROM journal"),
            std::vector<std::string>{"RE-2027-001 -"});
  // The project file and the PDF of the one filing; a CASCADE that went through would have emptied
  // this table too.
  EXPECT_EQ(count("SELECT count(*) FROM filed_files"), 2);
}

TEST_F(SharedStore, NumberFiledByOneDeskIsRefusedToTheOtherWithNothingRecorded) {
  auto desk_a = desk();
  auto desk_b = desk();
  desk_a->record_filing(invoice_filing("RE-2027-001", "A"));
  // The second spelling shows that case does not make a new number. In both rounds the refusal
  // names the file of desk A with its original spelling.
  for (const char *same : {"RE-2027-001", "re-2027-001"}) {
    SCOPED_TRACE(same);
    const Filing second = invoice_filing(same, "B");
    EXPECT_EQ(failure_of([&] { desk_b->record_filing(second); }),
              "DuplicateFiling: " + project_path("RE-2027-001", "A"));
  }
  // Both refused filings must have left no trace in any of the four tables, so each still holds
  // only what desk A sent.
  EXPECT_EQ(count("SELECT count(*) FROM journal"), 1);
  EXPECT_EQ(
      column("SELECT path FROM filed_files ORDER BY path"),
      (std::vector<std::string>{project_path("RE-2027-001", "A"), pdf_path("RE-2027-001", "A")}));
  EXPECT_EQ(column("SELECT file_path FROM documents"),
            std::vector<std::string>{project_path("RE-2027-001", "A")});
  EXPECT_EQ(column("SELECT path FROM document_figures"),
            std::vector<std::string>{project_path("RE-2027-001", "A")});
  EXPECT_EQ(desk_b->journalled_file("RE-2027-001"), project_path("RE-2027-001", "A"));
}

// A client that files without the desks' lock (another program, a hand-written statement)
// takes the number while a desk's filing is under way: the unique index stops the desk.
TEST_F(SharedStore, NumberTakenWithoutTheLockDuringAFilingIsRefusedByTheIndex) {
  auto store = desk();
  pqxx::connection other{url_};
  pqxx::work foreign{other};
  // Left uncommitted on purpose. An insert of the same number cannot be decided by the unique
  // index until this transaction ends, which holds the desk in the middle of its filing.
  foreign.exec("INSERT INTO journal (at, action, doc_type, number, json_path) VALUES "
               "('2027-01-02T09:00:00.000Z', 'save', 'rechnung', 'RE-2027-005', "
               "'Kunden/fremd/RE-2027-005.json')");
  const Filing filing = invoice_filing("RE-2027-005", "A");
  // Written by the thread and read only after join, so it needs no lock. The starting text would
  // show up in the comparison if the filing had not set it.
  std::string outcome = "not finished";
  std::thread filing_desk([&] { outcome = failure_of([&] { store->record_filing(filing); }); });
  // The desk's insert waits for the foreign row's transaction; only then is it committed.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool waiting = false;
  // The server itself tells when the desk is blocked, so the test does not depend on a guessed
  // delay. The query is limited to the current database because other databases on the server may
  // have waiting desks too.
  while (!waiting && std::chrono::steady_clock::now() < deadline) {
    waiting =
        count("SELECT count(*) FROM pg_stat_activity WHERE application_name = "
              "'druckkontor' AND wait_event_type = 'Lock' AND datname = current_database()") > 0;
    if (!waiting)
      std::this_thread::sleep_for(std::chrono::milliseconds(5)); // between polls only
  }
  // EXPECT and not ASSERT: returning here would destroy a thread that was not joined, which ends
  // the whole program, and would skip the commit that lets the desk go on.
  EXPECT_TRUE(waiting) << "the desk's filing never waited for the foreign row";
  // The commit makes the conflict final. After a rollback the number would be free again and the
  // desk's insert would go through.
  foreign.commit();
  filing_desk.join();
  EXPECT_EQ(outcome, "DuplicateFiling: Kunden/fremd/RE-2027-005.json");
  // The one row is the foreign one, which brought no files and no documents row; anything in the
  // two other tables would be left over from the desk's refused filing.
  EXPECT_EQ(count("SELECT count(*) FROM journal"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM filed_files"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM documents"), 0);
}

TEST_F(SharedStore, TwoDesksFilingAtOnceGiveEveryNumberOnceWithoutGaps) {
  constexpr std::size_t PER_DESK = 40;
  // Each thread works on its own Desk and the test reads both only after join, so the fields need
  // no lock. The threads meet only in the database.
  struct Desk {
    std::string name;
    std::unique_ptr<Store> store;
    std::vector<std::string> filed;
    int refused = 0;
    std::string error;
  };
  Desk desks[2];
  desks[0].name = "A";
  desks[1].name = "B";
  for (Desk &d : desks)
    d.store = desk();
  // Each desk numbers as the pages do: one past the highest number the journal gave, again
  // after a refusal.
  auto file_invoices = [](Desk &d) {
    try {
      while (d.filed.size() < PER_DESK) {
        // Zero for an empty journal, so the first number is RE-2027-001. The prefix "RE-2027-" has
        // 8 characters: "RE-2027-041" leaves "041", read as 41, and the next number tried is
        // RE-2027-042. Between this read and the filing the other desk may take that number.
        int highest = 0;
        for (const std::string &number : d.store->journalled_numbers("RE-2027-"))
          highest = std::max(highest, std::stoi(number.substr(8)));
        const std::string number = fmt::format("RE-2027-{:03}", highest + 1);
        try {
          d.store->record_filing(invoice_filing(number, d.name));
          // Reached only when record_filing returned, so the list holds exactly the numbers this
          // desk was told it got.
          d.filed.push_back(number);
        } catch (const DuplicateFiling &) {
          // A refusal goes back to the loop, which reads the journal again. The limit turns a
          // store that refuses endlessly into a failed test instead of one that hangs.
          if (++d.refused > 1000)
            throw std::runtime_error("more than 1000 refusals");
        }
      }
    } catch (const std::exception &e) {
      // An exception that left a thread's function would end the whole program, so its message is
      // carried out and checked after the join.
      d.error = e.what();
    }
  };
  // std::thread copies its arguments, and a Desk cannot be copied because it owns its store;
  // std::ref hands over the Desk itself.
  std::thread a(file_invoices, std::ref(desks[0]));
  std::thread b(file_invoices, std::ref(desks[1]));
  a.join();
  b.join();
  ASSERT_EQ(desks[0].error, "");
  ASSERT_EQ(desks[1].error, "");
  // How often a desk lost the race for a number (in the XML report): the retry path ran.
  RecordProperty("refused_a", desks[0].refused);
  RecordProperty("refused_b", desks[1].refused);

  // The expected rows are built from what each desk believes it filed. A number recorded with the
  // other desk's path or checksum is therefore found even when the counts are right.
  std::vector<std::string> all, expected_rows, expected_files;
  for (const Desk &d : desks)
    for (const std::string &number : d.filed) {
      all.push_back(number);
      expected_rows.push_back(fmt::format("{} {} {}", number, project_path(number, d.name),
                                          sha256_hex(project_bytes(number, d.name))));
      for (const auto &[path, bytes] :
           {std::pair{project_path(number, d.name), project_bytes(number, d.name)},
            std::pair{pdf_path(number, d.name), pdf_bytes(number, d.name)}})
        expected_files.push_back(
            fmt::format("{} {} {} {}", number, path, sha256_hex(bytes), bytes.size()));
    }
  // The lists hold all of desk A before all of desk B, while the queries sort by number. For one
  // number the ".json" entry sorts before the ".pdf" entry on both sides.
  std::sort(all.begin(), all.end());
  std::sort(expected_rows.begin(), expected_rows.end());
  std::sort(expected_files.begin(), expected_files.end());
  // 2 * 40 numbers, RE-2027-001 to RE-2027-080. One comparison finds a gap as well as a number
  // given twice.
  std::vector<std::string> gapless;
  for (std::size_t i = 1; i <= 2 * PER_DESK; ++i)
    gapless.push_back(fmt::format("RE-2027-{:03}", i));
  EXPECT_EQ(all, gapless);
  EXPECT_EQ(count("SELECT count(*) FROM journal"), static_cast<long long>(2 * PER_DESK));
  EXPECT_EQ(column("SELECT number || ' ' || json_path || ' ' || json_sha256 FROM journal "
                   "ORDER BY number"),
            expected_rows);
  // The server computes the checksum of the stored bytes again. If it differs from the recorded
  // one, the row gets an extra ending and no longer matches its expected line.
  EXPECT_EQ(column("SELECT j.number || ' ' || f.path || ' ' || f.sha256 || ' ' || f.size || "
                   "CASE WHEN f.sha256 = encode(sha256(f.bytes), 'hex') THEN '' ELSE ' bytes "
                   "differ' END FROM filed_files f JOIN journal j ON j.id = f.journal_id "
                   "ORDER BY j.number, f.path"),
            expected_files);
  // Two files for each of the 80 invoices, 160 in all. The join above drops files without a
  // journal row; this count would show them.
  EXPECT_EQ(count("SELECT count(*) FROM filed_files"), static_cast<long long>(4 * PER_DESK));
}

TEST_F(SharedStore, FilingWhoseTransactionFailsLeavesNoRowAnywhere) {
  auto store = desk();
  Filing filing = invoice_filing("RE-2027-001", "A");
  // The project file is read and stored before the PDF fails: that row must go again too.
  filing.pending[1].temporary = "fehlt.pdf.tmp";
  const std::string failure = failure_of([&] { store->record_filing(filing); });
  EXPECT_TRUE(starts_with(failure, "other: Die Datei fehlt.pdf.tmp kann nicht gelesen werden"))
      << failure;
  for (const char *table : {"journal", "documents", "document_figures", "filed_files"})
    EXPECT_EQ(count(fmt::format("SELECT count(*) FROM {}", table)), 0) << table;
  // The number was not taken: the same filing goes through once its file is there.
  write_file("fehlt.pdf.tmp", pdf_bytes("RE-2027-001", "A"));
  // This second attempt also needs the temporary project file again, so a failed filing must leave
  // it where it is.
  store->record_filing(filing);
  EXPECT_EQ(count("SELECT count(*) FROM journal"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM filed_files"), 2);
}

TEST(SharedStoreUnreachable, DeskStartsAndEveryCallSaysTheServerIsAway) {
  // This test has no fixture, and invoice_filing needs a working directory for its files.
  ScopedWorkdir dir;
  // Port 1 on the local machine, where no database server is expected to listen; the connection is
  // refused without any network.
  auto store = make_shared_store("postgresql://x@127.0.0.1:1/none");
  EXPECT_NO_THROW(store->set_up());
  const Filing filing = invoice_filing("RE-2027-001", "A");
  // Reads and writes side by side, as each must report the missing server as ServerUnreachable and
  // not as some other error.
  const std::pair<const char *, std::function<void()>> calls[] = {
      {"customers_text", [&] { store->customers_text(); }},
      {"record_filing", [&] { store->record_filing(filing); }},
      {"save_customer",
       [&] {
         store->save_customer({{"company", "Berg GmbH"}}, saved);
       }},
      {"journal", [&] { store->journal(); }},
  };
  for (const auto &[name, call] : calls) {
    SCOPED_TRACE(name);
    const std::string failure = failure_of(call);
    EXPECT_TRUE(starts_with(failure, "ServerUnreachable: Der Datenbankserver ist nicht erreichbar"))
        << failure;
  }
  const std::optional<std::string> problem = store->server_problem();
  // ASSERT, because the next line reads the value and an empty optional has none.
  ASSERT_TRUE(problem.has_value());
  EXPECT_TRUE(starts_with(*problem, "Der Datenbankserver ist nicht erreichbar")) << *problem;
}

TEST_F(SharedStore, ServerThatAnswersHasNoProblem) {
  EXPECT_EQ(desk()->server_problem(), std::optional<std::string>(""));
}

TEST_F(SharedStore, CustomersOfBothDesksGetTheirOwnNumbersAndComeBackWhole) {
  auto desk_a = desk();
  auto desk_b = desk();
  // Umlauts, typographic quotes and an emoji of four bytes in UTF-8 show whether text survives the
  // way through the database unchanged. The VAT id is the one member expected to change: spaces
  // and dots go and letters become capitals, "de 136.695.976" to "DE136695976".
  const json first = {{"company", "Müller & Söhne GmbH"},
                      {"firstname", "Jürgen"},
                      {"lastname", "Groß"},
                      {"street", "Königstraße"},
                      {"house_number", "7a"},
                      {"zip", "70173"},
                      {"city", "Stuttgart"},
                      {"country", "Deutschland"},
                      {"email", "jürgen@müller.example"},
                      {"notes", "Grüße – „Abholung“ 😀"},
                      {"vat_id", "de 136.695.976"}};
  const json second = {{"company", "Bäckerei Öztürk"}, {"vat_id", "atu 1358 5627"}};
  json saved_first, saved_second;
  // The callback receives the saved record with its new customer number, while the call itself
  // returns the id.
  const json id_first = desk_a->save_customer(first, [&](const json &s) { saved_first = s; });
  const json id_second = desk_b->save_customer(second, [&](const json &s) { saved_second = s; });
  EXPECT_EQ(saved_first["customer_number"], "KD-10001");
  EXPECT_EQ(saved_second["customer_number"], "KD-10002");

  // Each desk reads what the other saved, every member as it was sent.
  const json back = desk_b->customer_by_number("KD-10001");
  ASSERT_TRUE(back.is_object()) << back.dump();
  EXPECT_EQ(back["id"], id_first);
  // The VAT id is left out because it comes back normalised; it is compared on its own below.
  for (const auto &[member, value] : first.items()) {
    if (member == "vat_id")
      continue;
    EXPECT_EQ(back[member], value) << member;
  }
  EXPECT_EQ(back["vat_id"], "DE136695976");
  EXPECT_EQ(desk_a->customer_by_number("KD-10002")["vat_id"], "ATU13585627");

  const json listed = json::parse(desk_a->customers_text());
  ASSERT_EQ(listed.size(), 2u) << listed.dump();
  // The list runs from the newest customer to the oldest, so KD-10002 stands first.
  EXPECT_EQ(listed[0]["customer_number"], "KD-10002");
  EXPECT_EQ(listed[1]["customer_number"], "KD-10001");
  EXPECT_EQ(listed[1]["notes"], first["notes"]);
  EXPECT_EQ(listed[1]["vat_id"], "DE136695976");

  // A change that does not name the VAT id keeps it.
  desk_a->save_customer({{"id", id_second}, {"company", "Bäckerei Öztürk KG"}}, saved);
  EXPECT_EQ(desk_b->customer_by_number("KD-10002")["company"], "Bäckerei Öztürk KG");
  EXPECT_EQ(desk_b->customer_by_number("KD-10002")["vat_id"], "ATU13585627");

  desk_b->delete_customer(id_first);
  // An unknown number gives a JSON null and no exception. The check from the other desk shows that
  // the deletion reached the database.
  EXPECT_TRUE(desk_a->customer_by_number("KD-10001").is_null());
  EXPECT_EQ(json::parse(desk_a->customers_text()).size(), 1u);
  EXPECT_EQ(count(fmt::format("SELECT count(*) FROM customer_identifiers WHERE customer_id = {}",
                              id_first.get<long long>())),
            0);
}

TEST_F(SharedStore, BankEntryIsBookedOnceAndPaidMarkIsSetAndCleared) {
  auto desk_a = desk();
  auto desk_b = desk();
  // The bank reference is the same for every payment made here, so only the invoice number decides
  // whether a booking is a repeat.
  const auto payment = [](const std::string &number) {
    Payment p;
    p.number = number;
    p.date = "2027-02-01";
    p.amount = 5000;
    p.note = "Überweisung";
    p.bank_reference = "BANK-REF-1";
    return p;
  };
  const auto row = [](const std::string &number) {
    JournalEntry e;
    e.at = "2027-02-01T08:00:00.000Z";
    e.action = "payment";
    e.number = number;
    e.paid_on = "2027-02-01";
    e.total = 5000;
    return e;
  };
  // The result is the number of payments newly booked; a repeated one counts as 0 and is not an
  // error.
  EXPECT_EQ(desk_a->record_payments({payment("RE-2027-001")}, {row("RE-2027-001")}), 1);
  // The same bank entry on the same invoice, from either desk and in any case, is left out.
  EXPECT_EQ(desk_a->record_payments({payment("RE-2027-001")}, {row("RE-2027-001")}), 0);
  EXPECT_EQ(desk_b->record_payments({payment("re-2027-001")}, {row("re-2027-001")}), 0);
  // On another invoice the same entry is a payment of its own (one transfer paying two).
  EXPECT_EQ(desk_b->record_payments({payment("RE-2027-002")}, {row("RE-2027-002")}), 1);
  EXPECT_EQ(desk_a->invoice_payments().size(), 2u);
  // Four calls but two rows: a payment that is left out must not leave its journal row behind
  // either.
  EXPECT_EQ(desk_a->journal_rows_of("payment").size(), 2u);
  // Two payments carry this reference, yet it is listed once.
  EXPECT_EQ(desk_a->booked_bank_references(), std::vector<std::string>{"BANK-REF-1"});

  Payment rest;
  rest.number = "RE-2027-001";
  rest.date = "2027-02-03";
  rest.amount = 2000;
  // Marks the payment as the rest that settles the invoice. It has no bank reference, so the rule
  // for repeated bank entries cannot be what keeps it single below.
  rest.in_full = true;
  desk_a->set_payment("RE-2027-001", "2027-02-03", rest, {});
  // The map is keyed by the number in small letters, whichever spelling the caller used.
  EXPECT_EQ(desk_b->payments().at("re-2027-001"), "2027-02-03");
  // Marked again on another day: the day moves, the rest is not recorded twice.
  rest.date = "2027-02-04";
  desk_b->set_payment("re-2027-001", "2027-02-04", rest, {});
  EXPECT_EQ(desk_a->payments().at("re-2027-001"), "2027-02-04");
  std::vector<Payment> paid = desk_a->payments_of("RE-2027-001");
  ASSERT_EQ(paid.size(), 2u);
  // 5000 from the bank and 2000 as the rest. Recording the rest a second time would give three
  // payments and 9000.
  EXPECT_EQ(paid[0].amount + paid[1].amount, 7000);

  // Without a date the mark is cleared, and the rest recorded with it goes too. The bank payment
  // remains, because that money did arrive.
  desk_a->set_payment("RE-2027-001", std::nullopt, std::nullopt, {});
  EXPECT_EQ(desk_b->payments().count("re-2027-001"), 0u);
  paid = desk_b->payments_of("RE-2027-001");
  ASSERT_EQ(paid.size(), 1u);
  EXPECT_EQ(paid[0].bank_reference, "BANK-REF-1");
  EXPECT_FALSE(paid[0].in_full);
}

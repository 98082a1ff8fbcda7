// The same filings as BM_SaveDocument and BM_DocumentRowCommit, against the shared PostgreSQL
// store on the server DRUCKKONTOR_TEST_POSTGRES names (tools/postgres-for-tests start), each
// benchmark on a database of its own. Without the variable they are skipped with the reason.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fmt/core.h>
#include <fstream>
#include <memory>
#include <optional>
#include <pqxx/pqxx>
#include <string>
#include <unistd.h>

#include "bench/sample_data.h"
#include "documents/saving.h"
#include "journal/journal.h"
#include "store/store.h"
#include "store/suppliers.h"

namespace {

constexpr const char *SERVER_VARIABLE = "DRUCKKONTOR_TEST_POSTGRES";

// A new database on the benchmark server, dropped again at the end; `url()` is empty, and the
// benchmark skipped with the reason, when there is no server.
class BenchDatabase {
public:
  explicit BenchDatabase(benchmark::State &state) {
    const char *server = std::getenv(SERVER_VARIABLE);
    if (!server || !*server) {
      state.SkipWithError("DRUCKKONTOR_TEST_POSTGRES is not set: start a server with "
                          "tools/postgres-for-tests start and export its URL");
      return;
    }
    server_ = server;
    static std::atomic<unsigned> counter{0};
    const std::string name = fmt::format("dk_bench_{}_{}", getpid(), ++counter);
    try {
      pqxx::connection connection{server_};
      pqxx::nontransaction work{connection};
      work.exec0(fmt::format("CREATE DATABASE {}", work.quote_name(name)));
    } catch (const std::exception &e) {
      state.SkipWithError(e.what());
      return;
    }
    name_ = name;
    // The server's URL ends in its database's name (tools/postgres-for-tests prints
    // ".../postgres").
    url_ = server_.substr(0, server_.rfind('/') + 1);
    url_ += name_;
  }
  ~BenchDatabase() {
    if (name_.empty())
      return;
    try {
      pqxx::connection connection{server_};
      pqxx::nontransaction work{connection};
      work.exec0(fmt::format("DROP DATABASE IF EXISTS {} WITH (FORCE)", work.quote_name(name_)));
    } catch (const std::exception &) {
      // The throwaway server goes with its folder anyway.
    }
  }
  BenchDatabase(const BenchDatabase &) = delete;
  BenchDatabase &operator=(const BenchDatabase &) = delete;
  const std::string &url() const { return url_; }

private:
  std::string server_, name_, url_;
};

// Every operation on the shared store while this lives, as on a desk started with --database;
// then the SQLite files of the working directory again.
class SharedStoreInUse {
public:
  explicit SharedStoreInUse(const std::string &url) {
    use_store(make_shared_store(url));
    store().set_up();
  }
  ~SharedStoreInUse() { use_store(nullptr); }
  SharedStoreInUse(const SharedStoreInUse &) = delete;
  SharedStoreInUse &operator=(const SharedStoreInUse &) = delete;
};

// save_document end to end with the records in PostgreSQL: the letterhead and the number check
// read from the server, the documents row, figures, journal row and both files' bytes written
// to it in one transaction.
void BM_SaveDocumentPostgres(benchmark::State &state) {
  BenchDir dir;
  BenchDatabase database(state);
  if (database.url().empty())
    return;
  SharedStoreInUse shared(database.url());
  json company = sample_company();
  company.erase("id");
  save_supplier(company);
  const json customer = sample_customer();
  json project = sample_project(current_year());
  const json content = sample_invoice(static_cast<std::size_t>(state.range(0)));
  int number = 0;
  for (auto _ : state) {
    project["number"] = fmt::format("RE-{}-{:05}", current_year(), ++number);
    benchmark::DoNotOptimize(save_document("rechnung", customer, project, content));
  }
}
BENCHMARK(BM_SaveDocumentPostgres)->Arg(12)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime();

// BM_DocumentRowCommit's filing against PostgreSQL: the shared store also reads the two
// files (sizes of the 12-position invoice) and stores their bytes with their checksums.
void BM_DocumentRowCommitPostgres(benchmark::State &state) {
  BenchDir dir;
  BenchDatabase database(state);
  if (database.url().empty())
    return;
  std::unique_ptr<Store> shared = make_shared_store(database.url());
  shared->set_up();
  std::ofstream("a.tmp", std::ios::binary) << std::string(2000, 'j');
  std::ofstream("b.tmp", std::ios::binary) << std::string(4247, 'p');
  Filing filing = sample_filing();
  int number = 0;
  for (auto _ : state) {
    filing.entry.at = journal_time();
    filing.entry.number = fmt::format("RE-2025-{:06}", ++number);
    shared->record_filing(filing);
  }
}
BENCHMARK(BM_DocumentRowCommitPostgres)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

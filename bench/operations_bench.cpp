// Speed of the operations the pages wait on, each over data of its own in a temporary folder.
// Run through tools/bench, which builds in Release and prints medians.
#include <benchmark/benchmark.h>

#include <SQLiteCpp/Statement.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fmt/core.h>
#include <map>
#include <memory>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "core/allocator.h"
#include "core/record.h"
#include "documents/atomic_file.h"
#include "documents/einvoice.h"
#include "documents/project_file.h"
#include "documents/saving.h"
#include "filing/folders.h"
#include "filing/numbering.h"
#include "journal/journal.h"
#include "pdf/document.h"
#include "sample_data.h"
#include "store/customers.h"
#include "store/settings.h"
#include "store/sqlite/db.h"
#include "store/store.h"
#include "store/suppliers.h"

extern char **environ;

namespace {

void store_company() {
  json company = sample_company();
  company.erase("id");
  save_supplier(company);
}

// ---- Saving documents and the parts it is made of ------------------------------------------

void BM_SaveDocument(benchmark::State &state) {
  BenchDir dir;
  store_company();
  const json customer = sample_customer();
  json project = sample_project(current_year());
  const json content = sample_invoice(static_cast<std::size_t>(state.range(0)));
  // Each save under a number of its own, as the pages number them: a filed document is never
  // replaced.
  int number = 0;
  for (auto _ : state) {
    project["number"] = fmt::format("RE-{}-{:05}", current_year(), ++number);
    benchmark::DoNotOptimize(save_document("rechnung", customer, project, content));
  }
}
BENCHMARK(BM_SaveDocument)->Arg(12)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OverwriteDocument(benchmark::State &state) {
  BenchDir dir;
  store_company();
  const json customer = sample_customer();
  const json project = sample_project(current_year());
  const json content = sample_invoice(static_cast<std::size_t>(state.range(0)));
  const std::filesystem::path folder = save_document("rechnung", customer, project, content);
  const std::string original =
      folder.string() + "/" + project["number"].get<std::string>() + "_Gehäuse v21.json";
  for (auto _ : state)
    benchmark::DoNotOptimize(overwrite_document("rechnung", customer, project, content, original));
}
BENCHMARK(BM_OverwriteDocument)->Arg(12)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime();

// Our own code: the PDF from the records, nothing touches the disk.
void BM_RenderPdf(benchmark::State &state) {
  const json company = sample_company();
  const json customer = sample_customer();
  const json project = sample_project(current_year());
  const json content = sample_invoice(static_cast<std::size_t>(state.range(0)));
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string pdf = render_document_pdf(company, "rechnung", customer, project, content);
    bytes = pdf.size();
    benchmark::DoNotOptimize(pdf.data());
  }
  state.counters["pdf_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_RenderPdf)->Arg(12)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same invoice as a hybrid e-invoice: the XML, the page in embedded fonts and the PDF/A-3
// step; the difference to BM_RenderPdf is what the e-invoice costs.
void BM_RenderEInvoice(benchmark::State &state) {
  const json company = sample_company();
  const json customer = sample_customer();
  const json project = sample_project(current_year());
  const json content = sample_invoice(static_cast<std::size_t>(state.range(0)));
  const PaymentTerms terms{"Zahlbar sofort ohne Abzug.", ""};
  std::size_t bytes = 0;
  for (auto _ : state) {
    PdfOptions options;
    try {
      options.e_invoice_xml = make_cii_xml(company, customer, project, content, terms);
    } catch (const std::exception &e) {
      state.SkipWithError(e.what());
      break;
    }
    const std::string pdf =
        render_document_pdf(company, "rechnung", customer, project, content, options);
    bytes = pdf.size();
    benchmark::DoNotOptimize(pdf.data());
  }
  state.counters["pdf_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_RenderEInvoice)->Arg(12)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CiiXml(benchmark::State &state) {
  const json company = sample_company();
  const json customer = sample_customer();
  const json project = sample_project(current_year());
  const json content = sample_invoice(static_cast<std::size_t>(state.range(0)));
  const PaymentTerms terms{"Zahlbar sofort ohne Abzug.", ""};
  for (auto _ : state) {
    try {
      benchmark::DoNotOptimize(make_cii_xml(company, customer, project, content, terms));
    } catch (const std::exception &e) {
      state.SkipWithError(e.what());
      break;
    }
  }
}
BENCHMARK(BM_CiiXml)->Arg(12)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ProjectFileText(benchmark::State &state) {
  const json content = sample_invoice(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    const std::string text = project_file_text(content);
    benchmark::DoNotOptimize(text.data());
  }
}
BENCHMARK(BM_ProjectFileText)->Arg(12)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime();

// Render and write both files the way saving does: both temporary files written, synced at
// the same time, renamed, the folder synced once.
void BM_RenderAndWriteBoth(benchmark::State &state) {
  BenchDir dir;
  const json company = sample_company();
  const json customer = sample_customer();
  const json project = sample_project(current_year());
  const json content = sample_invoice(static_cast<std::size_t>(state.range(0)));
  const std::filesystem::path folder = ensure_customer_folders(customer);
  for (auto _ : state) {
    const std::string text = project_file_text(content);
    const std::string pdf = render_document_pdf(company, "rechnung", customer, project, content);
    const FileReplacement files[] = {{folder / "RE_bench.json", text},
                                     {folder / "RE_bench.pdf", pdf}};
    write_files_atomically(files);
  }
}
BENCHMARK(BM_RenderAndWriteBoth)->Arg(12)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same bytes written without any fsync: what the durable write costs on top of the page
// cache (a SIGKILL never needs the fsync; a power cut does).
void write_without_sync(const std::filesystem::path &target, const std::string &bytes) {
  const std::filesystem::path temp = target.parent_path() / ".~bench.tmp";
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
    throw std::runtime_error("write failed");
  close(fd);
  if (rename(temp.c_str(), target.c_str()) != 0)
    throw std::runtime_error("rename failed");
}

void BM_RenderAndWriteBothNoSync(benchmark::State &state) {
  BenchDir dir;
  const json company = sample_company();
  const json customer = sample_customer();
  const json project = sample_project(current_year());
  const json content = sample_invoice(static_cast<std::size_t>(state.range(0)));
  const std::filesystem::path folder = ensure_customer_folders(customer);
  for (auto _ : state) {
    write_without_sync(folder / "RE_bench.json", project_file_text(content));
    write_without_sync(folder / "RE_bench.pdf",
                       render_document_pdf(company, "rechnung", customer, project, content));
  }
}
BENCHMARK(BM_RenderAndWriteBothNoSync)
    ->Arg(12)
    ->Arg(20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_WriteFileAtomically(benchmark::State &state) {
  BenchDir dir;
  const std::string bytes(static_cast<std::size_t>(state.range(0)), 'x');
  for (auto _ : state)
    write_file_atomically("datei.bin", bytes);
}
BENCHMARK(BM_WriteFileAtomically)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime();

// Both files of a save without the render: what the durable write of two files costs against
// BM_WriteFileAtomically, sizes as for the 12-position invoice.
void BM_WriteBothAtomically(benchmark::State &state) {
  BenchDir dir;
  const std::string text(2000, 'j');
  const std::string pdf(4247, 'p');
  for (auto _ : state) {
    const FileReplacement files[] = {{"RE_bench.json", text}, {"RE_bench.pdf", pdf}};
    write_files_atomically(files);
  }
}
BENCHMARK(BM_WriteBothAtomically)->Unit(benchmark::kMillisecond)->UseRealTime();

// The documents row, the printed figures and the journal row with the renames it owes, as a
// filing commits them: open kunden.db, check the number, insert, commit (SQLite syncs).
void BM_DocumentRowCommit(benchmark::State &state) {
  BenchDir dir;
  Filing filing = sample_filing();
  int number = 0;
  for (auto _ : state) {
    filing.entry.at = journal_time();
    filing.entry.number = fmt::format("RE-2025-{:06}", ++number);
    store().record_filing(filing);
  }
}
BENCHMARK(BM_DocumentRowCommit)->Unit(benchmark::kMillisecond)->UseRealTime();

// Saving reads the letterhead from firma.db each time.
void BM_CompanyRead(benchmark::State &state) {
  BenchDir dir;
  store_company();
  for (auto _ : state) {
    json company = first_supplier();
    benchmark::DoNotOptimize(company);
  }
}
BENCHMARK(BM_CompanyRead)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EnsureCustomerFolders(benchmark::State &state) {
  BenchDir dir;
  const json customer = sample_customer();
  for (auto _ : state)
    benchmark::DoNotOptimize(ensure_customer_folders(customer));
}
BENCHMARK(BM_EnsureCustomerFolders)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- Numbering against GNU find over the same trees ----------------------------------------

class Chdir {
public:
  explicit Chdir(const std::filesystem::path &to) : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(to);
  }
  ~Chdir() {
    std::error_code ec;
    std::filesystem::current_path(previous_, ec);
  }

private:
  std::filesystem::path previous_;
};

/// One tree per size, built on first use and kept for the whole run.
class TreeCache {
public:
  ~TreeCache() {
    std::error_code ec;
    if (!root_.empty())
      std::filesystem::remove_all(root_, ec);
  }
  const std::pair<std::filesystem::path, FiledTree> &tree(std::size_t files,
                                                          std::size_t customers = 2000) {
    ensure_root();
    const auto key = std::make_pair(files, customers);
    auto it = trees_.find(key);
    if (it == trees_.end()) {
      const auto folder = root_ / (std::to_string(files) + "-" + std::to_string(customers));
      std::filesystem::create_directory(folder);
      it = trees_.emplace(key, std::make_pair(folder, make_filed_tree(folder, files, customers)))
               .first;
      // Write-back of the fresh tree and the first, cold walk must not land in a measurement.
      sync();
      Chdir in(folder);
      next_document_number("rechnung");
    }
    return it->second;
  }
  std::filesystem::path empty_folder() {
    ensure_root();
    return root_ / "empty";
  }

private:
  void ensure_root() {
    if (root_.empty()) {
      std::string pattern =
          (std::filesystem::temp_directory_path() / "druckkontor-trees-XXXXXX").string();
      if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
      root_ = pattern;
      std::filesystem::create_directory(root_ / "empty");
    }
  }

  std::filesystem::path root_;
  std::map<std::pair<std::size_t, std::size_t>, std::pair<std::filesystem::path, FiledTree>> trees_;
};

TreeCache &trees() {
  static TreeCache cache;
  return cache;
}

void set_tree_counters(benchmark::State &state, const FiledTree &tree) {
  state.counters["files"] = static_cast<double>(tree.files);
  state.counters["folders"] = static_cast<double>(tree.folders);
  state.counters["per_entry_ns"] = benchmark::Counter(
      static_cast<double>(tree.files + tree.folders),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_NextDocNumber(benchmark::State &state) {
  const auto &[folder, tree] = trees().tree(static_cast<std::size_t>(state.range(0)));
  Chdir in(folder);
  for (auto _ : state) {
    const std::string number = next_document_number("rechnung");
    if (number != tree.next_invoice) {
      state.SkipWithError(("got " + number + ", expected " + tree.next_invoice).c_str());
      break;
    }
  }
  set_tree_counters(state, tree);
}
BENCHMARK(BM_NextDocNumber)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same 10,000 files spread over more and more customer folders: the walk's cost per folder.
void BM_NextDocNumberByFolders(benchmark::State &state) {
  const auto &[folder, tree] = trees().tree(10000, static_cast<std::size_t>(state.range(0)));
  Chdir in(folder);
  for (auto _ : state) {
    const std::string number = next_document_number("rechnung");
    if (number != tree.next_invoice) {
      state.SkipWithError(("got " + number + ", expected " + tree.next_invoice).c_str());
      break;
    }
  }
  set_tree_counters(state, tree);
}
BENCHMARK(BM_NextDocNumberByFolders)
    ->Arg(500)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

/// Runs `find Kunden -type f -iname PATTERN` in `folder` with its output discarded and waits.
void run_find(const std::filesystem::path &folder, const std::string &pattern) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const std::string kunden = (folder / "Kunden").string();
  const char *argv[] = {"find", kunden.c_str(), "-type", "f", "-iname", pattern.c_str(), nullptr};
  pid_t pid = 0;
  const int error =
      posix_spawnp(&pid, "find", &actions, nullptr, const_cast<char **>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0)
    throw std::runtime_error(std::string("find not started: ") + std::strerror(error));
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // With an empty folder, find reports the missing Kunden and exits 1; only a crash counts.
  if (!WIFEXITED(status))
    throw std::runtime_error("find did not end normally");
}

// Includes starting the find process; BM_FindProcessStart below is that part alone.
void BM_FindWalk(benchmark::State &state) {
  const auto &[folder, tree] = trees().tree(static_cast<std::size_t>(state.range(0)));
  const std::string pattern = "RE-" + current_year() + "-*";
  for (auto _ : state)
    run_find(folder, pattern);
  set_tree_counters(state, tree);
}
BENCHMARK(BM_FindWalk)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// find over a folder without Kunden: what starting and ending the process costs.
void BM_FindProcessStart(benchmark::State &state) {
  const auto folder = trees().empty_folder();
  const std::string pattern = "RE-" + current_year() + "-*";
  for (auto _ : state)
    run_find(folder, pattern);
}
BENCHMARK(BM_FindProcessStart)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- Stores --------------------------------------------------------------------------------

void fill_customers(int count) {
  auto db = open_db(DB_FILE_KUNDEN);
  SQLite::Transaction tx(db);
  SQLite::Statement insert(db, "INSERT INTO customers (customer_number, company, firstname, "
                               "lastname, street, house_number, zip, city, country, email, "
                               "mobile, notes, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, "
                               "?, ?, ?, datetime('2025-01-01', ? || ' minutes'))");
  for (int i = 1; i <= count; ++i) {
    insert.bind(1, "KD-" + std::to_string(10000 + i));
    insert.bind(2, i % 3 == 0 ? "Beispiel GmbH" : "");
    insert.bind(3, "Hans");
    insert.bind(4, "Müller " + std::to_string(i));
    insert.bind(5, "Hauptstraße");
    insert.bind(6, std::to_string(i % 200));
    insert.bind(7, "01067");
    insert.bind(8, "Dresden");
    insert.bind(9, "Deutschland");
    insert.bind(10, "kunde" + std::to_string(i) + "@example.com");
    insert.bind(11, "0171 7654321");
    insert.bind(12, "Stammkunde seit 2020, bevorzugt PETG in Schwarz");
    insert.bind(13, std::to_string(i));
    insert.exec();
    insert.reset();
  }
  tx.commit();
}

// get_customers over and over, on a data folder holding state.range(0) customers: the answer
// as the page receives it, JSON text.
void list_customers(benchmark::State &state) {
  // Checked once, outside the timing: one object per customer (no text filled in holds a brace).
  if (const std::string customers = get_customers_text();
      std::count(customers.begin(), customers.end(), '{') != state.range(0)) {
    state.SkipWithError("customers missing");
    return;
  }
  for (auto _ : state) {
    std::string customers = get_customers_text();
    benchmark::DoNotOptimize(customers.data());
    keep_text_room(std::move(customers)); // as both bridges do once the answer is sent
  }
}

void BM_GetCustomers(benchmark::State &state) {
  BenchDir dir;
  fill_customers(static_cast<int>(state.range(0)));
  list_customers(state);
}
BENCHMARK(BM_GetCustomers)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The newest customer carries an older time than the others (a clock that was set back): the
// read in row order gives up at the second row, and the list is read through the index.
void BM_GetCustomersClockSetBack(benchmark::State &state) {
  BenchDir dir;
  fill_customers(static_cast<int>(state.range(0)));
  {
    auto db = open_db(DB_FILE_KUNDEN);
    db.exec("UPDATE customers SET created_at = '2024-12-31 23:59:00' WHERE id = " +
            std::to_string(state.range(0)));
  }
  list_customers(state);
}
BENCHMARK(BM_GetCustomersClockSetBack)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the operation does besides the row: the customer's month folder.
void make_folders(const json &customer) { ensure_customer_folders(customer); }

void BM_SaveCustomerNew(benchmark::State &state) {
  BenchDir dir;
  json customer = sample_customer();
  customer.erase("id");
  customer.erase("customer_number");
  for (auto _ : state) {
    json id = save_customer(customer, make_folders);
    benchmark::DoNotOptimize(id);
  }
}
BENCHMARK(BM_SaveCustomerNew)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SaveCustomerChange(benchmark::State &state) {
  BenchDir dir;
  json customer = sample_customer();
  customer.erase("id");
  customer["id"] = save_customer(customer, make_folders);
  customer["customer_number"] = "KD-10001";
  for (auto _ : state) {
    json id = save_customer(customer, make_folders);
    benchmark::DoNotOptimize(id);
  }
}
BENCHMARK(BM_SaveCustomerChange)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadSettings(benchmark::State &state) {
  BenchDir dir;
  json printers = json::array();
  for (int i = 0; i < 5; ++i)
    printers.push_back({{"name", "Drucker " + std::to_string(i)},
                        {"power_watts", 350},
                        {"price", 799.0},
                        {"lifespan_hours", 5000}});
  save_settings(
      {{"filaments", {{{"name", "PLA"}, {"price", 20.0}}, {{"name", "PETG"}, {"price", 22.0}}}},
       {"printers", printers}});
  for (auto _ : state) {
    json settings = load_settings();
    if (settings["preferences"].size() < 4) {
      state.SkipWithError("preferences missing");
      break;
    }
  }
}
BENCHMARK(BM_LoadSettings)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- Modes outside Google Benchmark, used by tools/bench -----------------------------------

double now_ms() {
  return std::chrono::duration<double, std::milli>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

/// Starts `program --serve --port 0` in `data` `runs` times and prints the milliseconds from
/// the spawn to the first full line on its standard output, sorted, then stops it.
int measure_startup(const char *program, const char *data, int runs) {
  std::vector<double> times;
  for (int run = 0; run < runs; ++run) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
      return 1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, data);
    const char *argv[] = {program, "--serve", "--port", "0", nullptr};
    std::vector<std::string> env_text;
    std::vector<char *> env;
    for (char **e = environ; *e; ++e)
      if (std::strncmp(*e, "DISPLAY=", 8) != 0 && std::strncmp(*e, "WAYLAND_DISPLAY=", 16) != 0)
        env.push_back(*e);
    env.push_back(nullptr);
    pid_t pid = 0;
    const double start = now_ms();
    const int error =
        posix_spawn(&pid, program, &actions, nullptr, const_cast<char **>(argv), env.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (error != 0) {
      std::fprintf(stderr, "cannot start %s: %s\n", program, std::strerror(error));
      return 1;
    }
    std::string line;
    char c = 0;
    bool got_line = false;
    pollfd p{out[0], POLLIN, 0};
    while (poll(&p, 1, 10000) > 0 && read(out[0], &c, 1) == 1) {
      if (c == '\n') {
        got_line = true;
        break;
      }
      line += c;
    }
    const double elapsed = now_ms() - start;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    close(out[0]);
    if (!got_line || line.rfind("http://127.0.0.1:", 0) != 0) {
      std::fprintf(stderr, "no address line from %s\n", program);
      return 1;
    }
    times.push_back(elapsed);
  }
  std::sort(times.begin(), times.end());
  std::printf("start-up to first line, %d runs: median %.2f ms, min %.2f ms, max %.2f ms\n", runs,
              times[times.size() / 2], times.front(), times.back());
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  // The benchmarks measure what the program does, allocator settings included.
  keep_working_memory();
  try {
    if (argc == 4 && std::strcmp(argv[1], "--make-tree") == 0) {
      const FiledTree tree = make_filed_tree(argv[2], std::stoul(argv[3]));
      std::printf("%zu files, %zu folders, next invoice %s\n", tree.files, tree.folders,
                  tree.next_invoice.c_str());
      return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--sample-records") == 0) {
      // The records the rendering benchmarks use, for the jsPDF comparison in bench/jspdf.
      const json records = {{"company", sample_company()},
                            {"customer", sample_customer()},
                            {"project", sample_project(current_year())},
                            {"content", sample_invoice(std::stoul(argv[2]))}};
      std::puts(records.dump(2).c_str());
      return 0;
    }
    if (argc == 5 && std::strcmp(argv[1], "--startup") == 0)
      return measure_startup(argv[2], argv[3], std::stoi(argv[4]));
  } catch (const std::exception &e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

// The Belege list over a generated tree of filed documents: the first listing, which builds
// the index from every project file, and every later one, which only looks at sizes and times.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fmt/core.h>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <unistd.h>

#include "audit/import.h"
#include "bench/sample_data.h"
#include "book/index.h"
#include "documents/project_file.h"
#include "journal/journal.h"
#include "store/sqlite/db.h"
#include "tests/support/call.h"

namespace {

// Customer folders, year and month folders, and `documents` filed documents: a project file
// as the Kalkulator writes it and a PDF beside it.
void make_documents_tree(std::size_t documents) {
  // The drawn kind indexes types and prefixes alike, so both arrays must keep the same order.
  static const char *const surnames[] = {"Müller", "Schmidt", "Schneider", "Fischer", "Weber"};
  static const char *const projects[] = {"Gehäuse", "Halter v2", "Ersatzteil", "Prototyp"};
  static const char *const types[] = {"rechnung", "angebot", "lieferschein"};
  static const char *const prefixes[] = {"RE", "ANG", "LS"};
  // The fixed seed draws the same customers, months and types on each run. Only the years shift,
  // as they count back from the current one.
  std::mt19937 random(20261215);
  const int year = std::stoi(current_year());
  std::map<std::string, int> sequences;
  json content = sample_invoice(8);
  for (std::size_t i = 0; i < documents; ++i) {
    const std::size_t customer = random() % 2000;
    const int y = year - static_cast<int>(random() % 3);
    const int month = 1 + static_cast<int>(random() % 12);
    const std::size_t kind = random() % 3;
    // Numbers count up per type and year, so no two documents share a file name and the listing
    // must hold exactly `documents` entries. Three digits are a minimum width: the thousandth
    // becomes 1000.
    const std::string number =
        fmt::format("{}-{}-{:03d}", prefixes[kind], y, ++sequences[fmt::format("{}{}", kind, y)]);
    // The path is relative, so the bench folder must already be the working directory. Customer 7
    // gets KD-10008_Schneider, as 7 % 5 is 2.
    const auto folder = std::filesystem::path("Kunden") /
                        fmt::format("KD-{}_{}", 10001 + customer, surnames[customer % 5]) /
                        std::to_string(y) / fmt::format("{:02d}", month);
    std::filesystem::create_directories(folder);
    const std::string project = projects[random() % 4];
    // Only this part changes per document; the eight positions are built once and reused.
    content["calculator"] = {
        {"version", 1},
        {"docType", types[kind]},
        {"project",
         {{"number", number},
          {"name", project},
          {"date", fmt::format("{}-{:02d}-{:02d}", y, month, 1 + random() % 28)},
          {"cust_order_nr", ""}}},
        {"customer",
         {{"id", customer + 1}, {"customer_number", fmt::format("KD-{}", 10001 + customer)}}}};
    const std::string base = number + "_" + project;
    std::ofstream(folder / (base + ".json"), std::ios::binary) << project_file_text(content);
    std::ofstream(folder / (base + ".pdf"), std::ios::binary) << "%PDF-1.4\n%%EOF\n";
  }
}

struct Tree {
  // As a member this is built before the constructor body runs, so its folder is the working
  // directory by the time the tree is written.
  BenchDir dir;
  explicit Tree(std::size_t documents) {
    make_documents_tree(documents);
    // Pushes the new files to disk now, so that writing them back does not disturb the timed
    // loops.
    sync();
  }
};

Tree &tree_of(std::size_t documents) {
  static std::map<std::size_t, std::unique_ptr<Tree>> trees;
  // A new slot starts null and stays null if building throws, so a later call tries again.
  auto &slot = trees[documents];
  if (!slot)
    slot = std::make_unique<Tree>(documents);
  return *slot;
}

void forget_index() {
  auto db = open_db(DB_FILE_KUNDEN);
  db.exec("DELETE FROM filed_index");
  db.exec("DELETE FROM document_folders");
  forget_remembered_index();
}

void BM_ListDocumentsFirst(benchmark::State &state) {
  const auto documents = static_cast<std::size_t>(state.range(0));
  Tree &tree = tree_of(documents);
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(tree.dir.path());
  for (auto _ : state) {
    // Clearing the index is preparation and must not count towards the listing's time.
    state.PauseTiming();
    forget_index();
    state.ResumeTiming();
    const json listed = call("list_documents", json::array({json::object()}));
    // A short listing would look fast, so a wrong count voids the result. After SkipWithError the
    // loop has to be left by hand.
    if (listed["documents"].size() != documents) {
      state.SkipWithError("wrong number of documents");
      break;
    }
  }
  std::filesystem::current_path(previous);
}
BENCHMARK(BM_ListDocumentsFirst)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ListDocumentsAgain(benchmark::State &state) {
  const auto documents = static_cast<std::size_t>(state.range(0));
  Tree &tree = tree_of(documents);
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(tree.dir.path());
  // Fills the index untimed, so the first iteration is already a repeat even when this benchmark
  // runs alone.
  call("list_documents", json::array({json::object()}));
  for (auto _ : state) {
    const json listed = call("list_documents", json::array({json::object()}));
    if (listed["read"] != 0) {
      state.SkipWithError("files were read again");
      break;
    }
    benchmark::DoNotOptimize(listed);
  }
  std::filesystem::current_path(previous);
}
BENCHMARK(BM_ListDocumentsAgain)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The answer as the bridge sends it to the page, without parsing it back: what the program
// itself spends on a later listing.
std::string answer_of(const char *operation, const json &args) {
  NoDesktop desktop;
  CallOutcome outcome = call_operation(desktop, operation, args);
  if (outcome.kind != CallOutcome::answered)
    throw std::runtime_error(outcome.error);
  return std::move(outcome.answer);
}

void BM_ListDocumentsAnswer(benchmark::State &state) {
  const auto documents = static_cast<std::size_t>(state.range(0));
  Tree &tree = tree_of(documents);
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(tree.dir.path());
  const json args = json::array({json::object()});
  if (call("list_documents", args)["documents"].size() != documents)
    state.SkipWithError("wrong number of documents");
  for (auto _ : state)
    benchmark::DoNotOptimize(answer_of("list_documents", args));
  if (call("list_documents", args)["read"] != 0)
    state.SkipWithError("files were read again");
  std::filesystem::current_path(previous);
}
BENCHMARK(BM_ListDocumentsAnswer)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The first listing of a data folder whose index is empty (its first start with this version):
// every project file is read. The answer as the bridge sends it.
void BM_ListDocumentsFirstAnswer(benchmark::State &state) {
  const auto documents = static_cast<std::size_t>(state.range(0));
  Tree &tree = tree_of(documents);
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(tree.dir.path());
  const json args = json::array({json::object()});
  for (auto _ : state) {
    state.PauseTiming();
    forget_index();
    state.ResumeTiming();
    benchmark::DoNotOptimize(answer_of("list_documents", args));
  }
  if (call("list_documents", args)["documents"].size() != documents)
    state.SkipWithError("wrong number of documents");
  std::filesystem::current_path(previous);
}
BENCHMARK(BM_ListDocumentsFirstAnswer)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The first listing after the program started: the index and the folder listings come from
// the store, nothing is in memory yet.
void BM_ListDocumentsAfterStart(benchmark::State &state) {
  const auto documents = static_cast<std::size_t>(state.range(0));
  Tree &tree = tree_of(documents);
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(tree.dir.path());
  const json args = json::array({json::object()});
  call("list_documents", args);
  for (auto _ : state) {
    state.PauseTiming();
    forget_remembered_index();
    state.ResumeTiming();
    benchmark::DoNotOptimize(answer_of("list_documents", args));
  }
  if (call("list_documents", args)["read"] != 0)
    state.SkipWithError("files were read again");
  std::filesystem::current_path(previous);
}
BENCHMARK(BM_ListDocumentsAfterStart)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// A later listing of a data folder whose 10,000 documents are all journalled, as every data
// folder's are after its first start with the journal.
void BM_ListDocumentsJournalled(benchmark::State &state) {
  static BenchDir dir;
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  static const std::size_t journalled = [] {
    make_documents_tree(10000);
    return journal_existing_files();
  }();
  const json args = json::array({json::object()});
  call("list_documents", args);
  for (auto _ : state)
    benchmark::DoNotOptimize(answer_of("list_documents", args));
  const json listed = call("list_documents", args);
  if (listed["read"] != 0 || listed["documents"].size() != 10000)
    state.SkipWithError("files were read again, or documents are missing");
  state.counters["journalled"] = static_cast<double>(journalled);
  std::filesystem::current_path(previous);
}
BENCHMARK(BM_ListDocumentsJournalled)->Unit(benchmark::kMillisecond)->UseRealTime();

// The index alone, without the journal, payments and the answer's JSON: where a later listing
// spends its time.
void BM_FiledDocumentsAgain(benchmark::State &state) {
  const auto documents = static_cast<std::size_t>(state.range(0));
  Tree &tree = tree_of(documents);
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(tree.dir.path());
  filed_documents();
  for (auto _ : state) {
    const FiledDocuments filed = filed_documents();
    if (filed.read != 0 || filed.documents.size() != documents) {
      state.SkipWithError("files were read again");
      break;
    }
  }
  std::filesystem::current_path(previous);
}
BENCHMARK(BM_FiledDocumentsAgain)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// A decade of a busy shop, its folders last changed an hour ago as those of a real data folder
// were long before the program starts.
struct Decade {
  BenchDir dir;
  DecadeTree tree;
  Decade() : tree(make_decade_tree(".")) {
    const auto hour_ago = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    std::filesystem::last_write_time("Kunden", hour_ago);
    for (const auto &entry : std::filesystem::recursive_directory_iterator("Kunden"))
      if (entry.is_directory())
        std::filesystem::last_write_time(entry.path(), hour_ago);
    sync();
  }
};

Decade &decade() {
  static Decade tree;
  return tree;
}

std::string last_year() { return std::to_string(std::stoi(current_year()) - 1); }

// One year of the decade as the page asks for it, once the index has read every file: the
// answer as the bridge sends it.
void BM_ListYearOfDecade(benchmark::State &state) {
  Decade &d = decade();
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(d.dir.path());
  const json args = json::array({json{{"year", last_year()}}});
  call("list_documents", args);
  for (auto _ : state)
    benchmark::DoNotOptimize(answer_of("list_documents", args));
  const json listed = call("list_documents", args);
  if (listed["read"] != 0 || listed["documents"].size() != d.tree.per_year[last_year()])
    state.SkipWithError("files were read again, or the year is not complete");
  state.counters["documents"] = static_cast<double>(d.tree.documents);
  state.counters["folders"] = static_cast<double>(d.tree.folders);
  state.counters["shown"] = static_cast<double>(d.tree.per_year[last_year()]);
  std::filesystem::current_path(previous);
}
BENCHMARK(BM_ListYearOfDecade)->Unit(benchmark::kMillisecond)->UseRealTime();

// The number the Kalkulator proposes (files and journal), in a decade of a busy shop.
void BM_NextNumberOfDecade(benchmark::State &state) {
  Decade &d = decade();
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(d.dir.path());
  next_number("rechnung");
  for (auto _ : state) {
    const std::string number = next_number("rechnung");
    if (number != d.tree.next_invoice) {
      state.SkipWithError(("got " + number + ", expected " + d.tree.next_invoice).c_str());
      break;
    }
  }
  state.counters["documents"] = static_cast<double>(d.tree.documents);
  state.counters["folders"] = static_cast<double>(d.tree.folders);
  std::filesystem::current_path(previous);
}
BENCHMARK(BM_NextNumberOfDecade)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

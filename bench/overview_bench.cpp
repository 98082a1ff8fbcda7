// The Belege list over a generated tree of filed documents: the first listing, which builds
// the index from every project file, and every later one, which only looks at sizes and times.
#include <benchmark/benchmark.h>

#include <fmt/core.h>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <unistd.h>

#include "bench/sample_data.h"
#include "documents/project_file.h"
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

// With both index tables empty the next listing has to read every project file again.
void forget_index() {
  auto db = open_db(DB_FILE_KUNDEN);
  db.exec("DELETE FROM filed_index");
  db.exec("DELETE FROM document_folders");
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

} // namespace

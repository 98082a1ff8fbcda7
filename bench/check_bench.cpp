// The archive check over 10,000 journalled documents: a later check only stats the files and
// takes the checksums it remembers; the full one reads every file again.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fmt/core.h>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <thread>
#include <unistd.h>

#include "audit/check.h"
#include "audit/import.h"
#include "bench/sample_data.h"
#include "documents/project_file.h"

namespace {

// `documents` filed documents with the numbers running without a gap, project file and a PDF
// of a few kilobytes each, journalled as the first start journals an earlier data folder.
class Journalled {
public:
  explicit Journalled(std::size_t documents) {
    static const char *const types[] = {"rechnung", "angebot", "lieferschein"};
    static const char *const prefixes[] = {"RE", "ANG", "LS"};
    std::mt19937 random(20270102);
    const int year = std::stoi(current_year());
    std::map<std::string, int> sequences;
    json content = sample_invoice(6);
    const std::string pdf = "%PDF-1.4\n" + std::string(4000, 'x') + "\n%%EOF\n";
    for (std::size_t i = 0; i < documents; ++i) {
      const std::size_t customer = random() % 2000;
      const int y = year - static_cast<int>(random() % 3);
      const int month = 1 + static_cast<int>(random() % 12);
      const std::size_t kind = random() % 3;
      const std::string number =
          fmt::format("{}-{}-{:03d}", prefixes[kind], y, ++sequences[fmt::format("{}{}", kind, y)]);
      const auto folder = std::filesystem::path("Kunden") /
                          fmt::format("KD-{}_Kunde", 10001 + customer) / std::to_string(y) /
                          fmt::format("{:02d}", month);
      std::filesystem::create_directories(folder);
      content["calculator"] = {
          {"docType", types[kind]},
          {"project",
           {{"number", number},
            {"name", "Halter"},
            {"date", fmt::format("{}-{:02d}-01", y, month)}}},
          {"customer", {{"customer_number", fmt::format("KD-{}", 10001 + customer)}}}};
      std::ofstream(folder / (number + "_Halter.json"), std::ios::binary)
          << project_file_text(content);
      std::ofstream(folder / (number + "_Halter.pdf"), std::ios::binary) << pdf;
    }
    journalled_ = journal_existing_files();
    // A checksum is remembered only for a file older than the file system's clock can blur;
    // the check after that remembers them all.
    check_archive(nullptr);
    std::this_thread::sleep_for(std::chrono::seconds(4));
    check_archive(nullptr);
  }

  std::size_t journalled() const { return journalled_; }
  const std::filesystem::path &path() const { return dir_.path(); }

private:
  BenchDir dir_;
  std::size_t journalled_ = 0;
};

Journalled &journalled_documents(std::size_t documents) {
  static std::map<std::size_t, std::unique_ptr<Journalled>> made;
  auto &slot = made[documents];
  if (!slot)
    slot = std::make_unique<Journalled>(documents);
  return *slot;
}

void check(benchmark::State &state, const json &options) {
  const auto documents = static_cast<std::size_t>(state.range(0));
  const Journalled &made = journalled_documents(documents);
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(made.path());
  if (made.journalled() != documents)
    state.SkipWithError("not every document was journalled");
  for (auto _ : state) {
    const std::vector<ArchiveFinding> findings = check_archive(options);
    if (!findings.empty()) {
      state.SkipWithError(findings.front().text.c_str());
      break;
    }
    benchmark::DoNotOptimize(findings);
  }
  std::filesystem::current_path(previous);
}

void BM_CheckArchiveAgain(benchmark::State &state) { check(state, nullptr); }
BENCHMARK(BM_CheckArchiveAgain)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CheckArchiveFull(benchmark::State &state) { check(state, {{"full", true}}); }
BENCHMARK(BM_CheckArchiveFull)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

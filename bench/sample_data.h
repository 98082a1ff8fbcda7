#pragma once
// Records shaped like the ones the pages send, and working folders for the benchmarks.
#include <cstddef>
#include <filesystem>
#include <map>
#include <string>

#include "core/json.h"
#include "store/store.h"

/// A filled-in company record: every column the letterhead and footer print.
json sample_company();

/// Customer KD-10001, Müller, Hans, with a full address.
json sample_customer();

/// Invoice RE-<year>-004 "Gehäuse v2.1" with date and order number.
json sample_project(const std::string &year);

/// Invoice content with `positions` priced items, discount and tax, totals as the pages compute.
json sample_invoice(std::size_t positions);

/// The filing of invoice RE-2025-004 as a save commits it: its documents row, what it printed,
/// its journal row, and the renames it owes ("a.tmp" to "a.json", "b.tmp" to "b.pdf"). The
/// journal row's number and time are the caller's to set.
Filing sample_filing();

/// The local year as four digits.
std::string current_year();

/// A fresh temporary folder made the working directory with the databases set up; the
/// previous working directory comes back and the folder goes when this ends.
class BenchDir {
public:
  BenchDir();
  ~BenchDir();
  BenchDir(const BenchDir &) = delete;
  BenchDir &operator=(const BenchDir &) = delete;
  const std::filesystem::path &path() const { return path_; }

private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};

/// Fills `root`/Kunden with `customers` customer folders, their year and month folders and
/// `files` filed documents of mixed types and years. Returns the number the next invoice of
/// this year must get.
struct FiledTree {
  std::size_t files = 0;
  std::size_t folders = 0;
  std::string next_invoice;
};
FiledTree make_filed_tree(const std::filesystem::path &root, std::size_t files,
                          std::size_t customers = 2000);

/// A decade of a busy shop under `root`/Kunden: `documents` filed documents (project file as
/// the Kalkulator writes it, PDF beside it) of the last ten years, this one included, spread
/// over about `folders` customer, year and month folders. Returns the number the next invoice
/// of this year must get and how many documents one year holds.
struct DecadeTree {
  std::size_t documents = 0;
  std::size_t folders = 0;
  std::map<std::string, std::size_t> per_year; ///< "2026" -> documents filed in it
  std::string next_invoice;
};
DecadeTree make_decade_tree(const std::filesystem::path &root, std::size_t documents = 50000,
                            std::size_t folders = 12000);

/*
 * Builds the inputs the benchmarks run on: sample records as JSON, a scratch working directory
 * with a fresh database, and generated trees of customer, year and month folders. Both tree
 * builders lay out the folders first and then drop documents into randomly drawn month folders,
 * numbering them per kind and year across all customers. Their random generators start from fixed
 * seeds, so repeated runs of one build within the same year get the same tree. Paths given as
 * relative, and the database, depend on the process-wide working directory, so a BenchDir has to
 * exist before code that expects its files there.
 */
#include "sample_data.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <fmt/core.h>
#include <fstream>
#include <map>
#include <random>
#include <stdexcept>
#include <unistd.h>
#include <vector>

#include "documents/project_file.h"
#include "store/sqlite/db.h"

json sample_company() {
  return json{{"id", 1},
              {"supplier_number", "F-001"},
              {"company", "Schichtwerk 3D-Druck"},
              {"contact_person", "Jana Beispiel"},
              {"slogan", "Prototypen und Kleinserien aus dem Drucker"},
              {"street", "Werkstraße"},
              {"house_number", "12a"},
              {"zip", "04109"},
              {"city", "Leipzig"},
              {"country", "Deutschland"},
              {"email", "info@schichtwerk.example"},
              {"website", "www.schichtwerk.example"},
              {"phone", "0341 1234567"},
              {"mobile", "0170 1234567"},
              {"tax_number", "231/456/78901"},
              {"vat_id", "DE123456789"},
              {"iban", "DE02 1203 0000 0000 2020 51"},
              {"bic", "BYLADEM1001"},
              {"bank_name", "Beispielbank Leipzig"},
              {"my_customer_id_at_supplier", nullptr},
              {"notes", ""},
              {"created_at", "2025-01-02 10:00:00"}};
}

// Fields without a value are JSON null rather than absent, so code reading them has to cope with
// null as well as with text.
json sample_customer() {
  return json{{"id", 1},
              {"customer_number", "KD-10001"},
              {"company", "Müller Feinmechanik GmbH"},
              {"firstname", "Hans"},
              {"lastname", "Müller"},
              {"street", "Hauptstraße"},
              {"house_number", "5"},
              {"zip", "01067"},
              {"city", "Dresden"},
              {"country", "Deutschland"},
              {"email", "hans.mueller@example.com"},
              {"website", nullptr},
              {"mobile", "0171 7654321"},
              {"landline", nullptr},
              {"whatsapp", nullptr},
              {"telegram", nullptr},
              {"notes", "Stammkunde"},
              {"created_at", "2025-02-03 09:15:00"}};
}

// The year is pasted in as text: "2025" gives number RE-2025-004 and date 2025-03-14. The
// customer's order number stays the same for any year.
json sample_project(const std::string &year) {
  return json{{"number", "RE-" + year + "-004"},
              {"name", "Gehäuse v2.1"},
              {"date", year + "-03-14"},
              {"cust_order_nr", "B-2025-117"}};
}

// Sums the positions, takes off 5 % discount and adds 19 % tax, without rounding to cents. With
// two positions: 1 × 4.50 plus 2 × 7.75 is 20.00, net 19.00, total 22.61.
json sample_invoice(std::size_t positions) {
  static const char *const names[] = {"Gehäuse oben, PETG schwarz, 0,2 mm Schicht",
                                      "Gehäuse unten mit Schraubdomen",
                                      "Halterung für Lüfter 80 mm",
                                      "Kabelführung, 4 Stück im Satz",
                                      "Deckel mit Logo (zweifarbig)",
                                      "Konstruktion und Druckvorbereitung",
                                      "Abstandshalter M3, 20 Stück",
                                      "Nachbearbeitung: Stützen entfernen, schleifen"};
  // An explicit array, so that zero positions still give an empty list and not null.
  json items = json::array();
  double sub_total = 0;
  for (std::size_t i = 0; i < positions; ++i) {
    // Quantities run from 1 to 5 and prices from 4.50 to 24.00 in steps of 3.25. The cycles of 5,
    // 7 and 8 names have no common factor, so a whole position repeats only after 280.
    const int qty = 1 + static_cast<int>(i % 5);
    const double price = 4.5 + 3.25 * static_cast<double>(i % 7);
    const double total = qty * price;
    sub_total += total;
    items.push_back(json{
        {"name", names[i % std::size(names)]}, {"qty", qty}, {"price", price}, {"total", total}});
  }
  const double discount = 5;
  const double net = sub_total * (100 - discount) / 100;
  return json{{"items", items},  {"subTotal", sub_total}, {"discountPercent", discount},
              {"netTotal", net}, {"tax", true},           {"total", net * 1.19}};
}

std::string current_year() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // Local time, so the year turns at local midnight; tm_year counts from 1900.
  localtime_r(&now, &local);
  return fmt::format("{:04d}", local.tm_year + 1900);
}

// Remembers the old working directory before leaving it, since the destructor returns there. The
// database is set up last, once the new directory is the current one.
BenchDir::BenchDir() : previous_(std::filesystem::current_path()) {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "druckkontor-bench-XXXXXX").string();
  // mkdtemp replaces the X characters in the string's own buffer, so afterwards the pattern holds
  // the real path.
  if (!mkdtemp(pattern.data()))
    throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  std::filesystem::current_path(path_);
  init_db();
}

// Leaves the directory before removing it, and passes error codes so that a failed cleanup does
// not throw out of the destructor.
BenchDir::~BenchDir() {
  std::error_code ec;
  std::filesystem::current_path(previous_, ec);
  std::filesystem::remove_all(path_, ec);
}

namespace {

// Leaves an empty file, truncating one that already exists.
void touch(const std::filesystem::path &file) {
  const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0)
    throw std::runtime_error("cannot create " + file.string());
  close(fd);
}

} // namespace

// The files are empty, so this tree suits code that looks at names and not at contents. With files
// greater than zero there must be at least one customer, because the month folder is drawn modulo
// their number; one customer is enough, as it gets at least one year with at least one month.
FiledTree make_filed_tree(const std::filesystem::path &root, std::size_t files,
                          std::size_t customers) {
  static const char *const surnames[] = {"Müller", "Schmidt", "Schneider", "Fischer", "Weber",
                                         "Meyer",  "Wagner",  "Becker",    "Schulz",  "Hoffmann",
                                         "Koch",   "Bauer",   "Richter",   "Klein",   "Wolf"};
  static const char *const firstnames[] = {"Anna",  "Ben",   "Clara", "David", "Emma",
                                           "Felix", "Greta", "Jonas", "Lea",   "Paul"};
  static const char *const projects[] = {"Gehäuse",    "Halter v2", "Ersatzteil", "Prototyp",
                                         "Kleinserie", "Figur",     "Adapter"};
  const int year = std::stoi(current_year());

  FiledTree tree;
  std::mt19937 random(20250314);
  std::vector<std::filesystem::path> month_folders;
  std::vector<std::vector<int>> folder_years; // per customer: month folder indices
  const auto kunden = root / "Kunden";
  std::filesystem::create_directories(kunden);
  ++tree.folders;
  for (std::size_t c = 0; c < customers; ++c) {
    const auto customer =
        kunden / fmt::format("KD-{}_{}_{}", 10001 + c, surnames[random() % std::size(surnames)],
                             firstnames[random() % std::size(firstnames)]);
    std::filesystem::create_directory(customer);
    ++tree.folders;
    // Starts up to two years back and runs through the current year, so no customer is without a
    // folder for it.
    const int first_year = year - static_cast<int>(random() % 3);
    for (int y = first_year; y <= year; ++y) {
      const auto year_folder = customer / std::to_string(y);
      std::filesystem::create_directory(year_folder);
      ++tree.folders;
      const int months = 1 + static_cast<int>(random() % 4);
      // Starting in month 9 at the latest and spanning at most four months, the range ends at 12
      // or earlier.
      const int first_month = 1 + static_cast<int>(random() % 9);
      for (int m = first_month; m < first_month + months; ++m) {
        const auto month_folder = year_folder / fmt::format("{:02d}", m);
        std::filesystem::create_directory(month_folder);
        ++tree.folders;
        month_folders.push_back(month_folder);
      }
    }
  }

  std::map<std::string, int> sequences; // "RE-2025" -> highest so far
  // Counts files, not documents. A pair adds two, so the tree can end one above the request: asked
  // for 5 and standing at 4, it ends at 6.
  while (tree.files < files) {
    const auto &folder = month_folders[random() % month_folders.size()];
    // The year comes from the path: the parent of .../2025/03 is named 2025.
    const std::string folder_year = folder.parent_path().filename().string();
    const unsigned kind = random() % 20;
    if (kind == 0) {
      touch(folder / fmt::format("Zeichnung_{}.stl", tree.files));
      ++tree.files;
      continue;
    }
    // Of the 20 draws, 0 was a drawing without a number; 1 to 8 become RE, 9 to 15 ANG, 16 to 18
    // LS and 19 DOC.
    const char *prefix = kind < 9 ? "RE" : kind < 16 ? "ANG" : kind < 19 ? "LS" : "DOC";
    const int sequence = ++sequences[std::string(prefix) + "-" + folder_year];
    std::string base = fmt::format("{}-{}-{:03d}_{}", prefix, folder_year, sequence,
                                   projects[random() % std::size(projects)]);
    // About one name in twenty is put in lower case, such as re-2025-004_gehäuse. Only A to Z
    // change, so the UTF-8 bytes of umlauts stay intact. The number still counts towards the
    // sequence.
    if (random() % 20 == 0)
      for (char &ch : base)
        if (ch >= 'A' && ch <= 'Z')
          ch = static_cast<char>(ch - 'A' + 'a');
    touch(folder / (base + ".json"));
    touch(folder / (base + ".pdf"));
    tree.files += 2;
  }
  // One above the highest invoice number of the current year. A missing entry reads as 0 and gives
  // 001; past 999 the number simply grows to four digits.
  tree.next_invoice =
      fmt::format("RE-{}-{:03d}", year, sequences["RE-" + std::to_string(year)] + 1);
  return tree;
}

// Unlike make_filed_tree, this writes project files with real content, so an index can read them.
// `folders` is a target that the random draws only approach, while `documents` is met exactly,
// given at least one month folder to draw from.
DecadeTree make_decade_tree(const std::filesystem::path &root, std::size_t documents,
                            std::size_t folders) {
  static const char *const surnames[] = {"Müller", "Schmidt", "Schneider", "Fischer", "Weber",
                                         "Meyer",  "Wagner",  "Becker",    "Schulz",  "Hoffmann"};
  static const char *const projects[] = {"Gehäuse", "Halter v2", "Ersatzteil", "Prototyp",
                                         "Kleinserie"};
  static const char *const types[] = {"rechnung", "angebot", "lieferschein"};
  static const char *const prefixes[] = {"RE", "ANG", "LS"};
  const int year = std::stoi(current_year());
  std::mt19937 random(20270102);

  // A customer keeps coming back: about five of the ten years, about five months in each, so
  // that customer, year and month folders together come to `folders`.
  DecadeTree tree;
  // One customer folder, five years and 5 × 5 months make 31, so 6200 folders ask for 200
  // customers.
  const std::size_t customers = std::max<std::size_t>(1, folders / 31);
  const auto kunden = root / "Kunden";
  std::filesystem::create_directories(kunden);
  ++tree.folders;
  // Keeps year and month as numbers, which the document's number and date need later.
  struct Month {
    std::filesystem::path folder;
    int year;
    int month;
  };
  std::vector<Month> months;
  // Runs parallel to `months`: both grow together, and one index finds a month and its customer.
  std::vector<std::size_t> customer_of_month;
  for (std::size_t c = 0; c < customers; ++c) {
    const auto customer = kunden / fmt::format("KD-{}_{}", 10001 + c, surnames[c % 10]);
    std::filesystem::create_directory(customer);
    ++tree.folders;
    for (int y = year - 9; y <= year; ++y) {
      if (random() % 2 != 0)
        continue;
      const auto year_folder = customer / std::to_string(y);
      std::filesystem::create_directory(year_folder);
      ++tree.folders;
      for (int m = 1; m <= 12; ++m) {
        if (random() % 12 >= 5)
          continue;
        const auto month_folder = year_folder / fmt::format("{:02d}", m);
        std::filesystem::create_directory(month_folder);
        ++tree.folders;
        months.push_back({month_folder, y, m});
        customer_of_month.push_back(c);
      }
    }
  }

  std::map<std::string, int> sequences; // "RE-2025" -> highest so far
  json content = sample_invoice(6);
  for (; tree.documents < documents; ++tree.documents) {
    const std::size_t at = random() % months.size();
    const Month &month = months[at];
    const std::size_t kind = random() % 3;
    const std::string number =
        fmt::format("{}-{}-{:03d}", prefixes[kind], month.year,
                    ++sequences[fmt::format("{}-{}", prefixes[kind], month.year)]);
    const std::string project = projects[random() % std::size(projects)];
    const std::size_t customer = customer_of_month[at];
    // Replaces just this block; positions and totals stay the same for all documents. Customer 0
    // gets id 1 and KD-10001, matching its folder name, and days stop at 28 so that the date
    // exists in any month.
    content["calculator"] = {
        {"version", 1},
        {"docType", types[kind]},
        {"project",
         {{"number", number},
          {"name", project},
          {"date", fmt::format("{}-{:02d}-{:02d}", month.year, month.month, 1 + random() % 28)},
          {"cust_order_nr", ""}}},
        {"customer",
         {{"id", customer + 1}, {"customer_number", fmt::format("KD-{}", 10001 + customer)}}}};
    const std::string base = number + "_" + project;
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the next one is written.
    std::ofstream(month.folder / (base + ".json"), std::ios::binary) << project_file_text(content);
    std::ofstream(month.folder / (base + ".pdf"), std::ios::binary) << "%PDF-1.4\n%%EOF\n";
    ++tree.per_year[std::to_string(month.year)];
  }
  tree.next_invoice =
      fmt::format("RE-{}-{:03d}", year, sequences["RE-" + std::to_string(year)] + 1);
  return tree;
}

// An invoice ready to be recorded, its figures in whole cents: 103739 net plus 19710 tax is
// 123449. The time of the journal entry and its number are not set here; a caller that needs them
// fills them in.
Filing sample_filing() {
  const json project = sample_project(current_year());
  const json row = {
      {"doc_type", "rechnung"},
      {"doc_number", project["number"]},
      {"customer_id", 1},
      {"project_name", project["name"]},
      {"total_amount", 1234.5},
      {"file_path", "Kunden/KD-10001_Müller_Hans/2025/03/RE-2025-004_Gehäuse v21.json"}};
  FiledFigures figures;
  figures.path = row["file_path"];
  figures.doc_type = "rechnung";
  figures.number = row["doc_number"];
  figures.date = "2025-03-07";
  figures.due_date = "2025-03-21";
  figures.payment_days = 14;
  figures.payment_terms = "Zahlbar innerhalb von 14 Tagen ohne Abzug bis 21.03.2025.";
  figures.tax_category = "S";
  figures.tax_rate = 19;
  figures.subtotal = figures.net = 103739;
  figures.discount = 0;
  figures.tax = 19710;
  figures.total = 123449;
  Filing filing;
  filing.documents_row = row;
  filing.figures = figures;
  filing.entry.action = "save";
  filing.entry.doc_type = "rechnung";
  filing.entry.json_path = figures.path;
  filing.entry.json_sha256 = filing.entry.pdf_sha256 = std::string(64, 'a');
  // These names are relative and nothing here creates the files. A store that reads them needs
  // a.tmp and b.tmp in the working directory first.
  filing.pending = {{"a.tmp", "a.json"}, {"b.tmp", "b.pdf"}};
  return filing;
}

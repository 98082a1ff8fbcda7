#include "book/index.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <filesystem>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "core/allocator.h"
#include "core/dates.h"
#include "core/doc_types.h"
#include "core/utf8.h"
#include "documents/filed_content.h"
#include "documents/loading.h"
#include "filing/folders.h"
#include "filing/kunden_walk.h"
#include "store/store.h"

namespace fs = std::filesystem;

namespace {

// Takes the letters before the first dash in upper case, so re-2025-004 is looked up as RE.
// Without a dash the type stays empty.
std::string type_from_number(const std::string &number) {
  const auto dash = number.find('-');
  if (dash == std::string::npos)
    return {};
  std::string prefix = number.substr(0, dash);
  for (char &c : prefix)
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
  return doc_type_of_prefix(prefix);
}

// An empty string is not a number here, though all_of alone would say yes.
bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Paths under Kunden: <customer folder>/<year>/<month>/<file>, though hand-filed files may sit
// elsewhere in the tree.
void read_name_and_folders(IndexedFile &row, const std::string &relative_to_kunden) {
  const fs::path rel(relative_to_kunden);
  std::vector<std::string> parts;
  for (const auto &p : rel)
    parts.push_back(p.string());
  // Only the last extension is dropped: "RE-2026-004_Gehäuse v2.1.json" gives number RE-2026-004
  // and project "Gehäuse v2.1". Without an underscore the whole stem is the number.
  const std::string stem = rel.stem().string();
  const auto underscore = stem.find('_');
  row.number = stem.substr(0, underscore);
  row.project = underscore == std::string::npos ? std::string() : stem.substr(underscore + 1);
  row.doc_type = type_from_number(row.number);
  // A file directly in Kunden has a single part, its own name, and so no customer folder.
  if (parts.size() >= 2) {
    row.customer_folder = parts[0];
    row.customer_number = parts[0].substr(0, parts[0].find('_'));
  }
  // The date the folders give is the year and month of filing.
  for (std::size_t i = 1; i + 2 < parts.size(); ++i)
    if (parts[i].size() == 4 && all_digits(parts[i]) && parts[i + 1].size() == 2 &&
        all_digits(parts[i + 1])) {
      row.date = parts[i] + "-" + parts[i + 1];
      break;
    }
}

/// Fills in what the project file says, over what the name, folders and the documents log said.
void read_project_file(IndexedFile &row, const json &content) {
  // The type known so far is passed along, and empty results below leave the earlier values in
  // place.
  const FiledContent filed = read_filed_content(content, row.doc_type);
  if (!filed.doc_type.empty())
    row.doc_type = filed.doc_type;
  if (!filed.number.empty())
    row.number = filed.number;
  // Project is optional rather than tested for empty, so a file that states an empty project does
  // clear the earlier name.
  if (filed.project)
    row.project = *filed.project;
  if (parse_iso_date(filed.date))
    row.date = filed.date;
  if (!filed.customer_number.empty())
    row.customer_number = filed.customer_number;
  // Delivery notes carry no amounts, and they return before the checks on positions, which
  // therefore cannot make them unreadable.
  if (row.doc_type == "lieferschein") {
    row.net = row.tax = row.total = std::nullopt;
    return;
  }
  if (!content.is_object())
    throw std::runtime_error("kein Dokument (kein JSON-Objekt)");
  if (!filed.doc)
    throw std::runtime_error("die Positionen sind nicht lesbar");
  const DocumentFigures &f = filed.doc->checked_figures();
  // A file without a total of its own keeps the one its log row holds.
  const bool has_total = content.contains("total");
  row.total = has_total || !row.total ? f.total.cents : *row.total;
  // Without tax the net is the total, so the total has to be settled first.
  row.net = f.taxed ? f.tax_base.cents : *row.total;
  row.tax = f.tax;
}

IndexedFile index_file(const FoundFile &file, const std::map<std::string, LoggedDocument> &logged,
                       const std::unordered_map<long long, std::string> &numbers_by_id) {
  IndexedFile row;
  row.size = file.size;
  row.mtime = file.mtime;
  row.inode = file.inode;
  row.path = file.path;
  const std::string prefix = std::string(BASE_FOLDER_KUNDEN) + "/";
  // The prefix is cut off by length alone, so each path from the walk has to start with the base
  // folder and a slash.
  read_name_and_folders(row, file.path.substr(prefix.size()));
  if (const auto it = logged.find(file.path); it != logged.end()) {
    const LoggedDocument &d = it->second;
    if (!d.doc_type.empty())
      row.doc_type = d.doc_type;
    if (!d.number.empty())
      row.number = d.number;
    if (!d.project.empty())
      row.project = d.project;
    if (d.customer_id)
      if (const auto c = numbers_by_id.find(*d.customer_id); c != numbers_by_id.end())
        row.customer_number = c->second;
    // A logged amount that cannot be converted is dropped, and the total stays unknown.
    if (d.total)
      try {
        row.total = amount_from_double(*d.total).cents;
      } catch (const std::invalid_argument &) {
      }
  }
  // With no project file to read, a logged total is the only amount available; net and tax stay
  // unknown.
  if (!file.project) {
    row.net = row.tax = std::nullopt;
    if (row.doc_type == "lieferschein")
      row.total = std::nullopt;
    return row;
  }
  // A file that fails to load stays in the list with its error and without amounts. Type, number
  // and the rest keep whatever was set before the failure.
  try {
    read_project_file(row, load_project_file(file.path));
  } catch (const UnreadableProjectFile &e) {
    row.readable = false;
    row.error = scrub_utf8(e.reason());
    row.net = row.tax = row.total = std::nullopt;
  } catch (const std::exception &e) {
    row.readable = false;
    row.error = scrub_utf8(e.what());
    row.net = row.tax = row.total = std::nullopt;
  }
  return row;
}

// Reading and parsing the project files is what a first listing of ten thousand documents
// spends most of its time on, and each file is read on its own: several threads share the
// work. Parsing JSON is mostly allocating: a thread beyond the allocator's arenas would only
// wait for one of them.
std::vector<IndexedFile> index_files(const std::vector<FoundFile> &files,
                                     const std::vector<std::size_t> &which,
                                     const std::map<std::string, LoggedDocument> &logged,
                                     const std::unordered_map<long long, std::string> &numbers) {
  std::vector<IndexedFile> rows(which.size());
  constexpr std::size_t PER_TAKE = 32;
  const unsigned threads =
      which.size() < 4 * PER_TAKE
          ? 1u
          : (getenv("DKT") ? unsigned(atoi(getenv("DKT")))
                           : std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
  std::atomic<std::size_t> next{0};
  std::mutex failing;
  std::exception_ptr failure;
  const auto work = [&] {
    try {
      for (std::size_t begin; (begin = next.fetch_add(PER_TAKE)) < which.size();)
        for (std::size_t k = begin; k < std::min(begin + PER_TAKE, which.size()); ++k)
          rows[k] = index_file(files[which[k]], logged, numbers);
    } catch (...) {
      // Only what no file can cause (memory running out): the listing fails as a whole.
      const std::lock_guard lock(failing);
      if (!failure)
        failure = std::current_exception();
      next = which.size();
    }
  };
  {
    std::vector<std::jthread> helpers;
    for (unsigned t = 1; t < threads; ++t)
      helpers.emplace_back(work);
    work();
  }
  if (failure)
    std::rethrow_exception(failure);
  return rows;
}

FiledDocument filed(const IndexedFile &row, std::string path, std::string pdf_path) {
  return {std::move(path),
          std::move(pdf_path),
          row.readable,
          row.error,
          row.doc_type,
          row.number,
          row.date,
          row.customer_number,
          row.customer_folder,
          row.project,
          row.net,
          row.tax,
          row.total};
}

// The index as the store holds it after this process last brought it up to date, so that a
// later listing neither queries nor copies it. Every row is still checked against its file
// and every folder against its time, so files changed on disk show as before; the store is
// written by this process alone (it holds the data folder's lock), so what it holds cannot
// change behind this copy. It belongs to one data folder: another working directory reads the
// store again.
struct RememberedIndex {
  bool held = false;
  dev_t device = 0;
  ino_t inode = 0;
  DocumentIndex index;
};

RememberedIndex &remembered() {
  static RememberedIndex index;
  return index;
}

DocumentIndex &index_of_this_folder(Store &records) {
  RememberedIndex &r = remembered();
  struct stat here {};
  const bool same = ::stat(".", &here) == 0 && here.st_dev == r.device && here.st_ino == r.inode;
  if (!r.held || !same) {
    r.held = false;
    r.index = records.document_index();
    r.device = here.st_dev;
    r.inode = here.st_ino;
    r.held = true;
  }
  return r.index;
}

} // namespace

FiledDocuments filed_documents() {
  Store &records = store();
  DocumentIndex &index = index_of_this_folder(records);
  // Until the store has what this listing found, the copy would hold more than the store.
  RememberedIndex &r = remembered();
  r.held = false;
  Walk walk = walk_kunden(index.folders, true);

  FiledDocuments result;
  result.documents.reserve(walk.files.size());
  std::vector<std::size_t> to_read; // in walk.files
  std::vector<std::size_t> slots;   // in result.documents, for each of to_read
  std::size_t indexed_and_found = 0;
  for (std::size_t i = 0; i < walk.files.size(); ++i) {
    FoundFile &file = walk.files[i];
    const auto it = index.files.find(file.path);
    if (it != index.files.end())
      ++indexed_and_found;
    if (it != index.files.end() &&
        (file.unchecked || (it->second.size == file.size && it->second.mtime == file.mtime &&
                            it->second.inode == file.inode))) {
      result.documents.push_back(filed(it->second, std::move(file.path), std::move(file.pdf_path)));
      continue;
    }
    // Unchecked, but not indexed (a row the store lost): looked at now, to be read.
    if (file.unchecked) {
      struct stat st {};
      if (::stat(file.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        continue;
      file.size = static_cast<long long>(st.st_size);
      file.mtime = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
      file.inode = static_cast<long long>(st.st_ino);
      file.unchecked = false;
    }
    to_read.push_back(i);
    slots.push_back(result.documents.size());
    result.documents.emplace_back();
  }
  std::vector<IndexedFile> read_anew;
  if (!to_read.empty()) {
    read_anew = index_files(walk.files, to_read, records.logged_documents(),
                            records.customer_numbers_by_id());
    for (std::size_t k = 0; k < to_read.size(); ++k) {
      FoundFile &file = walk.files[to_read[k]];
      result.documents[slots[k]] =
          filed(read_anew[k], std::move(file.path), std::move(file.pdf_path));
    }
  }
  result.read = read_anew.size();

  IndexChanges changes;
  for (const IndexedFile &row : read_anew)
    changes.files.push_back(&row);
  // Rows whose files were not found: deleted, moved or renamed by hand.
  if (indexed_and_found != index.files.size()) {
    std::unordered_set<std::string_view> found;
    found.reserve(result.documents.size());
    for (const FiledDocument &d : result.documents)
      found.insert(d.path);
    for (const auto &[path, row] : index.files)
      if (!found.count(path))
        changes.gone_files.push_back(path);
  }
  for (const auto &[path, listing] : walk.changed)
    changes.folders.emplace_back(path, &listing);
  changes.gone_folders = walk.gone;
  records.update_document_index(changes);

  for (const std::string &path : changes.gone_files)
    index.files.erase(path);
  for (IndexedFile &row : read_anew) {
    std::string path = row.path;
    index.files.insert_or_assign(std::move(path), std::move(row));
  }
  r.held = true;
  return result;
}

void forget_remembered_index() {
  remembered() = RememberedIndex{};
  forget_remembered_folders();
}

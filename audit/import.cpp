#include "audit/import.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <system_error>
#include <unordered_set>

#include "audit/kunden_tree.h"
#include "book/index.h"
#include "core/ascii.h"
#include "core/checksum.h"
#include "core/utf8.h"
#include "journal/journal.h"
#include "store/store.h"

namespace {

bool is_project_file(const std::string &path) {
  if (path.size() < 5)
    return false;
  return lower_ascii(path.substr(path.size() - 5)) == ".json";
}

// `text` ending as a sentence.
std::string sentence(std::string text) {
  if (text.empty() || (text.back() != '.' && text.back() != '!' && text.back() != '?'))
    text += '.';
  return text;
}

std::string hash_error(const std::exception &e) {
  if (const auto *system = dynamic_cast<const std::system_error *>(&e))
    return read_error_text(system->code().value());
  return scrub_utf8(e.what());
}

// The rows for what lies under Kunden and the journal does not name, sorted by path.
std::vector<JournalEntry> rows_for_files(Store &records) {
  std::unordered_set<std::string> named;
  for (const JournalEntry &e : records.journal()) {
    named.insert(e.json_path);
    named.insert(e.pdf_path);
  }
  const std::string at = journal_time();
  std::vector<JournalEntry> rows;

  // The listing passes over what it cannot read; here it is noted, since its documents stay
  // out of the journal.
  for (const UnreadablePath &u : read_kunden_tree().unreadable)
    if (!named.count(u.path)) {
      JournalEntry e;
      e.at = at;
      e.action = "unreadable";
      e.json_path = u.path;
      e.note = "Beim ersten Start mit dem Journal nicht lesbar (" + u.reason +
               "), darum nicht übernommen.";
      rows.push_back(std::move(e));
    }

  const FiledDocuments filed = filed_documents();
  std::optional<std::unordered_map<std::string, FiledFigures>> figures;
  for (const FiledDocument &d : filed.documents) {
    if (named.count(d.path) || hidden_path(d.path))
      continue;
    JournalEntry e;
    e.at = at;
    e.action = "import";
    e.doc_type = d.doc_type;
    e.number = d.number;
    e.customer_number = d.customer_number;
    // A PDF without a project file is journalled under its own path, as the list names it.
    e.json_path = d.path;
    e.pdf_path = d.pdf_path;
    std::string problem;
    try {
      if (is_project_file(d.path))
        e.json_sha256 = sha256_of_file(d.path);
    } catch (const std::exception &ex) {
      problem = "Die Projektdatei kann nicht gelesen werden (" + hash_error(ex) + ").";
    }
    try {
      if (!d.pdf_path.empty())
        e.pdf_sha256 = sha256_of_file(d.pdf_path);
    } catch (const std::exception &ex) {
      problem += std::string(problem.empty() ? "" : " ") + "Die PDF-Datei kann nicht gelesen " +
                 "werden (" + hash_error(ex) + ").";
    }
    if (problem.empty() && !d.readable)
      problem = sentence("Die Projektdatei ist nicht lesbar: " + scrub_utf8(d.error));
    if (!problem.empty()) {
      e.action = "unreadable";
      e.note = "Beim ersten Start mit dem Journal nicht übernommen. " + problem;
      rows.push_back(std::move(e));
      continue;
    }
    e.net = d.net;
    e.tax = d.tax;
    e.total = d.total;
    if (!figures)
      figures = records.figures();
    if (const auto f = figures->find(d.path); f != figures->end())
      e.due_date = f->second.due_date;
    rows.push_back(std::move(e));
  }
  std::sort(rows.begin(), rows.end(),
            [](const JournalEntry &a, const JournalEntry &b) { return a.json_path < b.json_path; });
  return rows;
}

} // namespace

std::size_t journal_existing_files() {
  try {
    Store &records = store();
    if (records.journal_imported())
      return 0;
    const std::vector<JournalEntry> rows = rows_for_files(records);
    // In one transaction with the mark: a second start finds the mark and adds nothing.
    records.append_journal(rows, true);
    return rows.size();
  } catch (...) {
    // Start-up goes on. Nothing is marked, so the next start tries again; meanwhile the
    // archive check names what the journal does not know.
    return 0;
  }
}

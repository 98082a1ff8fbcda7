/*
 * Lists the versions of one document from the journal rows for its path: the current files first,
 * then the archived copies from newest to oldest. The path is checked first, and the PDF is taken
 * to be the file of the same stem beside the project file.
 */
#include "audit/versions.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "core/checksum.h"
#include "core/record.h"
#include "core/utf8.h"
#include "journal/journal.h"

namespace fs = std::filesystem;

std::vector<DocumentVersion> document_versions(const json &path) {
  if (!path.is_string() || path.get_ref<const std::string &>().empty())
    throw std::invalid_argument("Kein Pfad zum Dokument angegeben.");
  const std::string relative = path_in_kunden(fs::path(path.get<std::string>()));
  if (relative.empty() || relative.find("/../") != std::string::npos)
    throw std::invalid_argument("„" + scrub_utf8(path.get<std::string>()) +
                                "“ liegt nicht im Ordner Kunden.");
  const fs::path json_path(relative);
  const std::string pdf =
      (json_path.parent_path() / (json_path.stem().string() + ".pdf")).generic_string();

  std::vector<DocumentVersion> versions;
  const JournalView journal = read_journal_of(relative);
  const JournalEntry *current = journal.current_of(relative);
  std::error_code ec;
  DocumentVersion now{relative, fs::exists(pdf, ec) ? pdf : std::string(), {}, {}};
  if (current) {
    now.saved_at = current->at;
    now.sha256 = current->json_sha256;
  } else if (fs::is_regular_file(relative, ec)) {
    now.sha256 = sha256_of_file(relative);
  }
  versions.push_back(std::move(now));
  // Each overwrite kept the version before it; walked back from the newest.
  std::string saved_before;
  std::vector<DocumentVersion> older;
  for (const JournalEntry &e : journal.rows) {
    if (e.json_path != relative)
      continue;
    if (e.action == "overwrite" && !e.archived_json.empty())
      older.push_back({e.archived_json, e.archived_pdf, saved_before, e.replaced_json_sha256});
    // An archived copy was filed by the row before the overwrite, so its date comes from there.
    // Filed at T1 and overwritten at T2 and T3, a document yields copies dated T1 and T2, which
    // the reversal turns into T2, T1 behind the current version of T3.
    saved_before = e.at;
  }
  std::reverse(older.begin(), older.end());
  for (DocumentVersion &v : older)
    versions.push_back(std::move(v));
  return versions;
}

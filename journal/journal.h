#pragma once
// The journal of filings read as the program needs it: which version of a document is the
// current one, which invoice a cancellation cancels, which numbers were ever given. Rows are
// only ever appended (store/store.h); everything here is derived from them.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/json.h"
#include "store/store.h"

/// Where an overwrite keeps the files it replaces, beside Kunden in the data folder.
inline constexpr const char *ARCHIVE_FOLDER = ".archiv";

/// Now in UTC to the millisecond, as journal rows carry it: "2027-01-02T15:04:05.123Z".
std::string journal_time();

/// The archive folder for the old files of the document at `json_path` (relative to the data
/// folder, under Kunden), kept at `time`: .archiv/<its folder under Kunden>/<time without
/// colons>/. Throws std::invalid_argument for a path outside Kunden.
std::filesystem::path archive_folder(const std::string &json_path, std::string_view time);

struct JournalView {
  std::vector<JournalEntry> rows; ///< in the order appended
  /// By project file: the row of its latest version (save, overwrite, cancel or import).
  std::unordered_map<std::string, std::size_t> current;
  /// By project file: how many versions were filed (1 + overwrites).
  std::unordered_map<std::string, std::size_t> versions;
  /// By the cancelled invoice's project file: the cancellation's row.
  std::unordered_map<std::string, std::size_t> cancelled_by;

  const JournalEntry *current_of(const std::string &json_path) const;
  const JournalEntry *cancellation_of(const std::string &json_path) const;
};

/// The journal as it stands, shared: the process keeps the view and reads only what was appended
/// since (the journal is only ever appended to).
std::shared_ptr<const JournalView> read_journal();

/// The part of the journal about one document (by its project file) and what cancels it: all
/// that deciding on that document needs, without reading every row.
JournalView read_journal_of(const std::string &json_path);

/// The project file a filing in the journal gave `number`, compared without regard to case;
/// none when the journal never gave it.
std::optional<std::string> journalled_number(const std::string &number);

/// The next number of `doc_type` this year: one past the highest in the files under Kunden and
/// in the journal.
std::string next_number(const json &doc_type);

/// Does the renames that filings committed before the program stopped, then forgets them.
/// Never throws: what cannot be done stays for the archive check to find.
void finish_pending_files();

/// `path` relative to the data folder (the working directory), "/" separated, when it lies
/// inside Kunden; empty otherwise. No file need exist.
std::string path_in_kunden(const std::filesystem::path &path);

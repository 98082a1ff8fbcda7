/*
 * Lists the documents filed under the Kunden folder and keeps an index of them in SQLite, so that
 * a later listing reads only what changed. refresh_index is the hub: KundenWalker finds the files,
 * index_file derives a row for each new or changed one, and one transaction brings the tables up
 * to date. Within a row later sources win: file name and folders, then the `documents` table, then
 * the project file. list_documents, filed_documents and small_business_totals each start with such
 * a refresh, and documents_csv formats rows of the shape list_documents returns. Payment dates
 * have their own table keyed by document number, so indexing a file anew does not touch them.
 */
#include "documents/overview.h"

#include <SQLiteCpp/Statement.h>
#include <algorithm>
#include <cmath>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <fmt/core.h>
#include <map>
#include <set>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

#include "core/doc_types.h"
#include "core/record.h"
#include "core/utf8.h"
#include "filing/folders.h"
#include "store/db.h"
#include "store/rows.h"

namespace fs = std::filesystem;

namespace {

// A project file is a few kilobytes; anything this large is not one.
constexpr off_t MAX_PROJECT_FILE_BYTES = 16 * 1024 * 1024;
// Deeper nesting is refused while parsing, before the value is complete. Depth 512 still passes,
// 513 does not.
constexpr int MAX_JSON_DEPTH = 512;
// Both limits apply when the preference is missing, negative or not a plain number;
// limit_preference decides that.
constexpr double DEFAULT_LIMIT_PREVIOUS = 25000;
constexpr double DEFAULT_LIMIT_CURRENT = 100000;

// ---- dates ----------------------------------------------------------------------------------

struct Day {
  // Month and day count from 1; serial and days_in_month rely on it.
  int year, month, day;
};

// Gregorian rule: 2024 and 2000 are leap years, 1900 is not.
bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// `m` indexes the table, so it must be 1 to 12; parse_day checks the month before it asks.
int days_in_month(int y, int m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : days[m - 1];
}

// Empty text is not a number here, so text that passes and has a bounded length can go to
// std::stoi without throwing.
bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

/// "YYYY-MM-DD" naming a real day; nothing for any other text.
std::optional<Day> parse_day(std::string_view s) {
  // The length is tested first, so the fixed positions exist. A month-only date such as "2024-03"
  // fails here, which is how callers tell it from a full day.
  if (s.size() != 10 || s[4] != '-' || s[7] != '-' || !all_digits(s.substr(0, 4)) ||
      !all_digits(s.substr(5, 2)) || !all_digits(s.substr(8, 2)))
    return std::nullopt;
  const Day d{std::stoi(std::string(s.substr(0, 4))), std::stoi(std::string(s.substr(5, 2))),
              std::stoi(std::string(s.substr(8, 2)))};
  // The order matters: the month is known to be in range before days_in_month looks it up.
  // 2023-02-29 ends here, 2024-02-29 passes.
  if (d.year < 1 || d.month < 1 || d.month > 12 || d.day < 1 ||
      d.day > days_in_month(d.year, d.month))
    return std::nullopt;
  return d;
}

// Days since 1970-01-01 (Howard Hinnant's civil calendar algorithm).
long serial(const Day &d) {
  // The year is counted from March, so January and February belong to the year before and a leap
  // day comes last, where it shifts no other month.
  const int y = d.month <= 2 ? d.year - 1 : d.year;
  // An era is 400 years or 146097 days, after which the calendar repeats. Division rounds towards
  // zero, so negative years are shifted by 399 to round down.
  const long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned mp = static_cast<unsigned>(d.month > 2 ? d.month - 3 : d.month + 9);
  // (153 * mp + 2) / 5 is the number of days before month mp, with March as 0: April gives 155 / 5
  // = 31, May 308 / 5 = 61.
  const unsigned doy = (153 * mp + 2) / 5 + static_cast<unsigned>(d.day) - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 moves the origin from 0000-03-01 to 1970-01-01. For that day itself era is 4, yoe 369,
  // doy 306 and doe 135080, and 4 * 146097 + 135080 - 719468 = 0.
  return era * 146097 + static_cast<long>(doe) - 719468;
}

// Inverse of serial, by the same March-based years. Day 0 becomes 719468, which gives era 4, doe
// 135080, yoe 369, doy 306 and mp 10, hence 1970-01-01.
Day from_serial(long z) {
  z += 719468;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes the leap days out before dividing by 365, so the result stays within 0 to 399. The last
  // term matters only on the final day of an era: doe 146096 would otherwise give year 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February were counted with the year before, so they get it back here.
  const int year = static_cast<int>(yoe) + static_cast<int>(era) * 400 + (month <= 2 ? 1 : 0);
  return {year, month, day};
}

// The zero padding makes text order equal date order for four-digit years; list_documents compares
// due dates as text because of it.
std::string iso(const Day &d) { return fmt::format("{:04}-{:02}-{:02}", d.year, d.month, d.day); }

// The calendar day in the local time zone, not UTC, so an invoice turns overdue at local midnight.
Day today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (!localtime_r(&now, &local))
    throw std::runtime_error("Das heutige Datum kann nicht gelesen werden");
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

/// "DD.MM.YYYY" for a day, "MM.YYYY" for a month only, the text itself otherwise.
std::string german_date(const std::string &date) {
  if (const auto d = parse_day(date))
    return fmt::format("{:02}.{:02}.{:04}", d->day, d->month, d->year);
  // The shape read_name_and_folders gives a date known only from folders: "2024-03" becomes
  // "03.2024". Digits are not tested here.
  if (date.size() == 7 && date[4] == '-')
    return date.substr(5, 2) + "." + date.substr(0, 4);
  return date;
}

// ---- tables ---------------------------------------------------------------------------------

void ensure_tables(SQLite::Database &db) {
  // The upsert in refresh_index names no columns, so the bind positions 1 to 15 in store_row
  // follow this column order. A column added or moved here must be matched there, and a table that
  // already exists is not altered by this statement.
  db.exec("CREATE TABLE IF NOT EXISTS document_index ("
          "path TEXT PRIMARY KEY, size INTEGER, mtime INTEGER, inode INTEGER, readable INTEGER, "
          "error TEXT, "
          "doc_type TEXT, number TEXT, doc_date TEXT, customer_number TEXT, "
          "customer_folder TEXT, project TEXT, net REAL, tax REAL, total REAL)");
  // Numbers are compared without regard to case, as the numbering reads file names.
  db.exec("CREATE TABLE IF NOT EXISTS document_folders ("
          "path TEXT PRIMARY KEY, mtime INTEGER, inode INTEGER, entries TEXT)");
  // NOCASE folds the ASCII letters only, just as lower_ascii does, so paying "re-1" replaces the
  // entry for "RE-1" and list_documents finds it for either spelling.
  db.exec("CREATE TABLE IF NOT EXISTS document_payments ("
          "number TEXT PRIMARY KEY COLLATE NOCASE, paid_on TEXT NOT NULL)");
}

// Changes A to Z and leaves the bytes of UTF-8 sequences alone, so the text stays valid; umlauts
// keep their case.
std::string lower_ascii(std::string s) {
  for (char &c : s)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// NULL and empty text come out the same, which suits the text members: empty means unknown there.
std::string column_text(SQLite::Statement &q, int i) {
  const SQLite::Column column = q.getColumn(i);
  return column.isNull() ? std::string() : column.getString();
}

// Keeps NULL apart from 0: an unknown amount is shown as null and sorted last, a zero amount is a
// figure.
std::optional<double> column_amount(SQLite::Statement &q, int i) {
  const SQLite::Column column = q.getColumn(i);
  if (column.isNull())
    return std::nullopt;
  return column.getDouble();
}

// ---- reading one filed document -------------------------------------------------------------

struct IndexRow {
  FiledDocument doc;
  // The first folder below Kunden, empty for a file lying directly in it. list_documents takes the
  // display name from it when the customers table has no name.
  std::string customer_folder;
  // Size, time and inode together tell whether a file is still the one that was indexed; one
  // difference is enough to read it again.
  long long size = -1;
  long long mtime = -1;
  long long inode = -1;
};

struct FoundFile {
  std::string path;     // relative, "/" separated
  std::string pdf_path; // the PDF beside a project file, or the PDF itself
  // Size, time and inode are 0 for a PDF without a project file, as visit does not stat those.
  long long size;
  long long mtime;
  long long inode; // a document saved again is a new file renamed over the old one
  bool project;    // .json, else a PDF without a project file
};

// What the `documents` table says about one file. Empty texts here do not replace what the name
// and folders gave.
struct DocumentsRow {
  std::string doc_type, number, project;
  std::optional<long long> customer_id;
  std::optional<double> total;
};

// Reads the type from the letters before the first dash, in either case: "RE-2024-007" and "re-7"
// are invoices. Empty when the prefix is another.
std::string type_from_number(const std::string &number) {
  const std::string prefix = number.substr(0, number.find('-'));
  const std::string upper = [&] {
    std::string u = prefix;
    for (char &c : u)
      if (c >= 'a' && c <= 'z')
        c = static_cast<char>(c - 'a' + 'A');
    return u;
  }();
  // Without a dash the prefix is the whole text, so a file named just "RE" would pass for an
  // invoice if this were left out.
  if (number.find('-') == std::string::npos)
    return {};
  if (upper == "ANG")
    return "angebot";
  if (upper == "RE")
    return "rechnung";
  if (upper == "LS")
    return "lieferschein";
  return {};
}

// Returns all bytes of the file or throws with a reason that index_file shows as the document's
// error. Each way out closes the descriptor.
std::string read_small_file(const std::string &path) {
  // O_NONBLOCK keeps open from waiting for a writer, should the path be a pipe by now.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0)
    throw std::runtime_error(std::generic_category().message(errno));
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR)
        continue;
      // Saved before close, which may set errno itself.
      const int error = errno;
      ::close(fd);
      throw std::runtime_error(std::generic_category().message(error));
    }
    if (got == 0)
      break;
    bytes.append(buffer, static_cast<std::size_t>(got));
    // Checked on what was read rather than on a size from stat, so a file that grows meanwhile is
    // bounded too. At most one buffer more than the limit is held; exactly 16 MiB still passes.
    if (bytes.size() > static_cast<std::size_t>(MAX_PROJECT_FILE_BYTES)) {
      ::close(fd);
      throw std::runtime_error("größer als 16 MiB, keine Projektdatei");
    }
  }
  ::close(fd);
  return bytes;
}

// Returns a JSON object or throws a std::runtime_error whose text is the reason for the page. The
// checks run from cheap to dear, so the first reason that fits is reported.
json parse_content(const std::string &bytes) {
  std::string_view text = bytes;
  // The byte order mark goes first, so that a file holding nothing else counts as empty.
  if (text.starts_with("\xEF\xBB\xBF"))
    text.remove_prefix(3);
  if (text.empty())
    throw std::runtime_error("die Datei ist leer");
  if (!is_valid_utf8(text))
    throw std::runtime_error("kein gültiges UTF-8");
  json value;
  try {
    // Called for each parse event. The exception thrown for depth is no json::exception, so it
    // passes the catch below and keeps its own message.
    value = json::parse(text, [](int depth, json::parse_event_t, json &) {
      if (depth > MAX_JSON_DEPTH)
        throw std::runtime_error("zu tief verschachtelt");
      return true;
    });
  } catch (const json::exception &) {
    throw std::runtime_error("kein gültiges JSON");
  }
  // A bare array, number or text is valid JSON too, but the callers look up members.
  if (!value.is_object())
    throw std::runtime_error("kein Dokument (kein JSON-Objekt)");
  return value;
}

// A number comes back as its JSON text, so a customer number stored as 1042 reads like "1042".
// Missing members and other kinds give empty text, which the callers take as not stated.
std::string text_member(const json &object, const char *key) {
  if (!object.is_object())
    return {};
  const auto it = object.find(key);
  if (it == object.end())
    return {};
  if (it->is_string())
    return it->get<std::string>();
  if (it->is_number())
    return it->dump();
  return {};
}

// Rounds to cents, halves away from zero.
double round2(double v) { return std::round(v * 100) / 100; }

/// Fills in what the project file says, over what the name, folders and `documents` row said.
void read_project_file(FiledDocument &doc, const std::string &bytes) {
  // Throws before `doc` is touched, so a document that cannot be parsed keeps the number, type and
  // date found earlier.
  const json content = parse_content(bytes);
  const auto calculator = content.find("calculator");
  if (calculator != content.end() && calculator->is_object()) {
    if (const std::string t = text_member(*calculator, "docType"); !t.empty())
      doc.doc_type = t;
    const auto project = calculator->find("project");
    if (project != calculator->end() && project->is_object()) {
      if (const std::string n = text_member(*project, "number"); !n.empty())
        doc.number = n;
      // Unlike the number, the name counts even when empty: a project without a name clears the
      // one guessed from the file name.
      if (project->contains("name"))
        doc.project = text_member(*project, "name");
      // Only a complete, real day replaces the year and month taken from the folders.
      if (const std::string d = text_member(*project, "date"); parse_day(d))
        doc.date = d;
    }
    const auto customer = calculator->find("customer");
    if (customer != calculator->end() && customer->is_object())
      if (const std::string c = text_member(*customer, "customer_number"); !c.empty())
        doc.customer_number = c;
  }
  // Tested after docType was read, since that may just have made it a delivery note. Those carry
  // no amounts, so a total from the `documents` table goes as well.
  if (doc.doc_type == "lieferschein") {
    doc.net = doc.tax = doc.total = std::nullopt;
    return;
  }
  // The figures the PDF prints: the net on which tax is charged, its 19 %, the total.
  const json &figures = content;
  const bool taxed = is_truthy(member(figures, "tax"));
  // The total from the `documents` table, or 0 without one, is handed in as the fallback.
  const double total = read_amount(figures, "total", doc.total.value_or(0));
  // Without tax the whole total is net. With tax, netTotal is preferred and subTotal is its
  // fallback.
  const double net =
      taxed ? read_amount(figures, "netTotal", read_amount(figures, "subTotal", 0)) : total;
  doc.total = total;
  doc.net = net;
  // Worked out from the net rather than read from the file: 99.99 gives 18.9981, stored as 19.00.
  doc.tax = taxed ? round2(0.19 * net) : 0;
}

// Paths under Kunden: <customer folder>/<year>/<month>/<file>, though hand-filed files may sit
// elsewhere in the tree.
void read_name_and_folders(IndexRow &row, const std::string &relative_to_kunden) {
  // For "1042_Bau_Nord/2024/03/RE-2024-007_Dach.json" this yields customer number 1042, folder
  // 1042_Bau_Nord, date 2024-03, number RE-2024-007, project Dach and type rechnung.
  const fs::path rel(relative_to_kunden);
  std::vector<std::string> parts;
  for (const auto &p : rel)
    parts.push_back(p.string());
  const std::string stem = rel.stem().string();
  const auto underscore = stem.find('_');
  // Without an underscore the position is npos, and substr then returns the whole stem as the
  // number.
  row.doc.number = stem.substr(0, underscore);
  row.doc.project = underscore == std::string::npos ? std::string() : stem.substr(underscore + 1);
  row.doc.doc_type = type_from_number(row.doc.number);
  // A file lying directly in Kunden has one part, its own name, and gets no customer.
  if (parts.size() >= 2) {
    row.customer_folder = parts[0];
    row.doc.customer_number = parts[0].substr(0, parts[0].find('_'));
  }
  // The date the folders give is the year and month of filing; the number's year is a guess
  // only when the folders say nothing.
  for (std::size_t i = 1; i + 2 < parts.size(); ++i)
    if (parts[i].size() == 4 && all_digits(parts[i]) && parts[i + 1].size() == 2 &&
        all_digits(parts[i + 1])) {
      // The loop starts behind the customer folder and stops before the file name, so both parts
      // are folders. The first pair of four and two digits wins; their range is not tested. The
      // result lacks a day, so parse_day rejects it and no due date is worked out from it.
      row.doc.date = parts[i] + "-" + parts[i + 1];
      break;
    }
}

// Builds the row in layers, each overwriting the one before: name and folders, the `documents`
// row, then the project file. An exception while reading the file becomes an unreadable row
// instead of leaving this function, so one broken file does not stop the listing.
IndexRow index_file(const FoundFile &file, const std::map<std::string, DocumentsRow> &documents,
                    const std::unordered_map<long long, std::string> &numbers_by_id) {
  IndexRow row;
  row.size = file.size;
  row.mtime = file.mtime;
  row.inode = file.inode;
  row.doc.path = file.path;
  const std::string prefix = std::string(BASE_FOLDER_KUNDEN) + "/";
  // The walk starts at Kunden, so each path begins with this prefix and substr stays in range.
  read_name_and_folders(row, file.path.substr(prefix.size()));
  if (const auto it = documents.find(file.path); it != documents.end()) {
    const DocumentsRow &d = it->second;
    if (!d.doc_type.empty())
      row.doc.doc_type = d.doc_type;
    if (!d.number.empty())
      row.doc.number = d.number;
    if (!d.project.empty())
      row.doc.project = d.project;
    // An id without a customer leaves the number taken from the folder name.
    if (d.customer_id)
      if (const auto c = numbers_by_id.find(*d.customer_id); c != numbers_by_id.end())
        row.doc.customer_number = c->second;
    row.doc.total = d.total;
  }
  // The contents of a PDF are not read, so its total can come only from the `documents` table, and
  // net and tax stay unknown.
  if (!file.project) {
    row.doc.net = row.doc.tax = std::nullopt;
    if (row.doc.doc_type == "lieferschein")
      row.doc.total = std::nullopt;
    return row;
  }
  try {
    read_project_file(row.doc, read_small_file(file.path));
  } catch (const std::exception &e) {
    // The failure is indexed like a success, so the file is not tried again until its size, time
    // or inode changes.
    row.doc.readable = false;
    // row_json passes the error on without a UTF-8 check, so it is made valid here.
    row.doc.error = scrub_utf8(e.what());
    // Amounts may have been set before the exception; cleared, an unreadable document adds nothing
    // to the sums.
    row.doc.net = row.doc.tax = row.doc.total = std::nullopt;
  }
  return row;
}

// ---- the walk and the index -----------------------------------------------------------------

bool ends_with_nocase(std::string_view name, std::string_view ext) {
  // The name must be longer than the ending, so ".pdf" alone is no document and the stems cut off
  // later are never empty.
  if (name.size() <= ext.size())
    return false;
  const std::string_view tail = name.substr(name.size() - ext.size());
  // Only the name is folded, so `ext` must be given in lower case.
  return std::equal(tail.begin(), tail.end(), ext.begin(), [](char a, char b) {
    return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
  });
}

// What a folder held when it was last read: its names, each behind a letter for its kind
// ('d' folder, 'j' project file, 'p' PDF) and separated by "/", which no name contains.
struct FolderListing {
  long long mtime = -1; // -1: read it again next time
  long long inode = -1;
  // For example "d2024/jRE-1_Dach.json/pRE-1_Dach.pdf" for a folder with one subfolder, a project
  // file and its PDF.
  std::string entries;
};

struct Walk {
  std::vector<FoundFile> files;
  std::unordered_map<std::string, FolderListing> changed; // folders read anew, to remember
  std::vector<std::string> gone;                          // remembered folders not found
  std::string failure; // why a folder could not be read; the list would have holes
};

// Nanoseconds, so that two saves within one second differ wherever the file system keeps finer
// times.
long long mtime_ns(const struct stat &st) {
  return static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

// A folder tree of a few thousand customers has tens of thousands of folders, and reading
// each of them (open, getdents, close) was most of what a later listing cost. A folder's
// modification time changes whenever a name in it is added, removed or renamed, so a folder
// whose time and inode are as when it was last read still holds the same names and needs only
// a stat; the project files in it are still stat'ed one by one, because a file written in
// place does not touch its folder.
class KundenWalker {
public:
  // Both references must outlive the walker. `known` is used up: entries are erased as folders are
  // dealt with, and finish reports the rest as gone.
  KundenWalker(Walk &walk, std::unordered_map<std::string, FolderListing> &known)
      : walk_(walk), known_(known), buffer_(64 * 1024) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // A folder changed twice within one tick of the file system's clock keeps its time; one
    // changed this recently is read again next time. Three seconds cover FAT's two.
    settled_before_ = (static_cast<long long>(now.tv_sec) - 3) * 1000000000LL + now.tv_nsec;
  }

  // Lists one folder and, through visit, all below it. `path` is a single buffer shared by the
  // whole recursion: visit appends a name, calls back and cuts it off again, so it must be
  // unchanged on return.
  void folder(std::string &path, bool root) {
    struct stat st {};
    if (::fstatat(AT_FDCWD, path.c_str(), &st, root ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
      // A folder that vanished or may not be entered is left out quietly, so a missing Kunden
      // gives an empty list. If it was remembered, its entry stays in known_ and finish reports it
      // gone. Other errors make the whole walk fail.
      if (errno != ENOENT && errno != EACCES)
        fail(path, errno);
      return;
    }
    if (!S_ISDIR(st.st_mode))
      return;
    const auto inode = static_cast<long long>(st.st_ino);
    // What remains in known_ after the walk was not found.
    const auto it = known_.find(path);
    const bool remembered = it != known_.end();
    if (remembered && it->second.mtime == mtime_ns(st) && it->second.inode == inode) {
      // Noted instead of erased: visit reads the names straight from this entry while it works
      // through the subfolders.
      seen_.push_back(it);
      visit(path, it->second.entries);
      return;
    }
    // The time comes from the stat before the read. A name added during the read leaves a later
    // time on disk, so the next walk notices it.
    bool cacheable = mtime_ns(st) < settled_before_;
    // Starts with time -1, which matches no ordinary folder time, and gets the real one only if
    // the listing may be relied on next time.
    FolderListing listing{-1, inode, {}};
    if (!read_folder(path, root, listing.entries, cacheable)) {
      if (remembered)
        known_.erase(it);
      // Also reached by folders never remembered; the DELETE then matches no row.
      walk_.gone.push_back(path);
      return;
    }
    if (cacheable)
      listing.mtime = mtime_ns(st);
    // A folder still too recent to trust, read again and found as it was: nothing to store.
    if (remembered && it->second.mtime == listing.mtime && it->second.inode == listing.inode &&
        it->second.entries == listing.entries) {
      seen_.push_back(it);
      visit(path, it->second.entries);
      return;
    }
    // Without this finish would report the folder as gone too, and refresh_index, which deletes
    // after it inserts, would drop the listing just stored.
    if (remembered)
      known_.erase(it);
    // visit adds more folders to `changed` while it reads these names. That works because
    // references into an unordered_map survive its growth.
    FolderListing &stored = walk_.changed[path] = std::move(listing);
    visit(path, stored.entries);
  }

  // Folders that were remembered and seen again are taken out of known_ only here, because
  // their listings were in use during the walk.
  void finish() {
    for (const auto &it : seen_)
      known_.erase(it);
    for (auto &[path, listing] : known_)
      walk_.gone.push_back(path);
  }

private:
  using Known = std::unordered_map<std::string, FolderListing>;

  // The relevant names of the folder at `path` into `entries`; false when it cannot be read.
  bool read_folder(const std::string &path, bool root, std::string &entries, bool &cacheable) {
    entries.clear();
    // O_DIRECTORY and O_NOFOLLOW repeat the checks made by stat, since the path may have been
    // replaced in between.
    const int fd =
        ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (root ? 0 : O_NOFOLLOW));
    if (fd < 0) {
      // A folder without read permission is left out, as one that vanished meanwhile.
      if (errno != EACCES && errno != ENOENT)
        fail(path, errno);
      return false;
    }
    for (;;) {
      // One buffer serves the whole walk, because visit enters subfolders only after this function
      // has returned.
      const ssize_t got = ::getdents64(fd, buffer_.data(), buffer_.size());
      if (got < 0) {
        // The names read so far are kept and the function still returns true, but the recorded
        // failure makes walk_kunden throw, so a partial listing is never stored.
        fail(path, errno);
        break;
      }
      if (got == 0)
        break;
      for (ssize_t at = 0; at < got;) {
        const auto *entry = reinterpret_cast<const struct dirent64 *>(buffer_.data() + at);
        // Entries differ in length; d_reclen leads to the next one.
        at += entry->d_reclen;
        const std::string_view name(entry->d_name);
        // Following these would walk in circles.
        if (name == "." || name == "..")
          continue;
        unsigned char type = entry->d_type;
        struct stat st {};
        // Some file systems do not say what an entry is.
        if (type == DT_UNKNOWN) {
          if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
          type = S_ISDIR(st.st_mode)   ? DT_DIR
                 : S_ISLNK(st.st_mode) ? DT_LNK
                 : S_ISREG(st.st_mode) ? DT_REG
                                       : DT_UNKNOWN;
        }
        // A symbolic link counts as the file it leads to; folders behind one are not entered.
        // Where it leads can change without its folder, so such a folder is always read.
        if (type == DT_LNK) {
          // Set before the target is looked at: a link that leads nowhere now may lead to a file
          // later without the folder changing.
          cacheable = false;
          if (::fstatat(fd, entry->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode))
            continue;
          type = DT_REG;
        }
        char kind = 0;
        if (type == DT_DIR)
          kind = 'd';
        // Temporary files of a save in progress are never documents.
        else if (type != DT_REG || name.starts_with(".~"))
          continue;
        else if (ends_with_nocase(name, ".json"))
          kind = 'j';
        else if (ends_with_nocase(name, ".pdf"))
          kind = 'p';
        else
          continue;
        // The separator goes between entries only, so visit meets no empty entry.
        if (!entries.empty())
          entries += '/';
        entries += kind;
        entries += name;
      }
    }
    ::close(fd);
    return true;
  }

  // Splits the listing by kind, then adds project files, lone PDFs and subfolders in that order.
  // The three lists are views into `entries`, which must therefore stay in place until the
  // recursion is done.
  void visit(std::string &path, const std::string &entries) {
    std::vector<std::string_view> folders, projects, pdfs;
    for (std::size_t at = 0; at < entries.size();) {
      std::size_t end = entries.find('/', at);
      if (end == std::string::npos)
        end = entries.size();
      // Skips the kind letter. In "jA.json/pB.pdf" the first entry has at 0 and end 7, so the name
      // is the 6 characters "A.json" and the next entry starts at 8.
      const std::string_view name(entries.data() + at + 1, end - at - 1);
      switch (entries[at]) {
      case 'd':
        folders.push_back(name);
        break;
      case 'j':
        projects.push_back(name);
        break;
      default:
        pdfs.push_back(name);
      }
      at = end + 1;
    }
    // The length to which `path` is cut back after each name.
    const std::size_t length = path.size();
    for (const std::string_view project : projects) {
      path.append("/").append(project);
      add_project(path, project, pdfs);
      path.resize(length);
    }
    // A PDF beside a project file of the same name belongs to it; one alone is a document.
    for (const std::string_view pdf : pdfs) {
      // 4 characters for ".pdf" and 5 for ".json" below; ends_with_nocase let only longer names
      // into the listing.
      const std::string_view stem = pdf.substr(0, pdf.size() - 4);
      if (std::none_of(projects.begin(), projects.end(),
                       [&](std::string_view p) { return p.substr(0, p.size() - 5) == stem; })) {
        path.append("/").append(pdf);
        // The zeros also go into the index, so the row is taken over unchanged for as long as a
        // PDF of this name lies alone in the folder.
        walk_.files.push_back({path, path, 0, 0, 0, false});
        path.resize(length);
      }
    }
    for (const std::string_view sub : folders) {
      path.append("/").append(sub);
      folder(path, false);
      path.resize(length);
    }
  }

  void add_project(const std::string &path, std::string_view name,
                   const std::vector<std::string_view> &pdfs) {
    struct stat st {};
    // Follows a symbolic link, so size and time are those of the file that is read later. A file
    // that vanished since the folder was listed is passed over.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
      return;
    FoundFile file{path,
                   {},
                   static_cast<long long>(st.st_size),
                   mtime_ns(st),
                   static_cast<long long>(st.st_ino),
                   true};
    const std::string_view stem = name.substr(0, name.size() - 5);
    // Compares with stem + ".pdf" piece by piece, so no string is built for each PDF in the
    // folder.
    if (std::any_of(pdfs.begin(), pdfs.end(), [&](std::string_view pdf) {
          return pdf.size() == stem.size() + 4 && pdf.starts_with(stem) && pdf.ends_with(".pdf");
        }))
      file.pdf_path = file.path.substr(0, file.path.size() - 5) + ".pdf";
    walk_.files.push_back(std::move(file));
  }

  void fail(const std::string &path, int error) {
    // Keeps the first failure. The walk goes on, but its result is thrown away.
    if (walk_.failure.empty())
      walk_.failure = path + ": " + std::generic_category().message(error);
  }

  Walk &walk_;
  Known &known_;
  // These iterators stay valid while other entries are erased, because erasing from an
  // unordered_map invalidates only the erased element and nothing is inserted into known_ during
  // the walk.
  std::vector<Known::iterator> seen_;
  std::vector<char> buffer_;
  // In nanoseconds like mtime_ns; a folder changed at or after this time is not remembered as
  // settled.
  long long settled_before_ = 0;
};

/// Every project file under Kunden, and every PDF without one. `known` holds the folder
/// listings remembered from the last walk; the walk says which to store anew and which to
/// forget.
Walk walk_kunden(std::unordered_map<std::string, FolderListing> &known) {
  Walk walk;
  std::string path = BASE_FOLDER_KUNDEN;
  KundenWalker walker(walk, known);
  // Kunden itself may be a symbolic link to where the documents are kept.
  walker.folder(path, true);
  walker.finish();
  // A list with holes would look complete; better to say that the folder could not be read.
  if (!walk.failure.empty())
    throw std::runtime_error("Der Ordner Kunden konnte nicht vollständig gelesen werden: " +
                             walk.failure);
  return walk;
}

// Keyed by file_path as stored, so a row is found only if that text equals the path the walk
// builds.
std::map<std::string, DocumentsRow> documents_rows(SQLite::Database &db) {
  std::map<std::string, DocumentsRow> rows;
  SQLite::Statement q(db, "SELECT doc_type, doc_number, customer_id, project_name, total_amount, "
                          "file_path FROM documents ORDER BY id");
  while (q.executeStep()) {
    DocumentsRow row;
    // SQLite types values, not columns, so the kind is checked on each value; one of an unexpected
    // kind counts as missing.
    row.doc_type = q.getColumn(0).isText() ? q.getColumn(0).getString() : std::string();
    row.number = q.getColumn(1).isNull() ? std::string() : q.getColumn(1).getString();
    if (q.getColumn(2).isInteger())
      row.customer_id = q.getColumn(2).getInt64();
    row.project = q.getColumn(3).isText() ? q.getColumn(3).getString() : std::string();
    if (q.getColumn(4).isInteger() || q.getColumn(4).isFloat())
      row.total = q.getColumn(4).getDouble();
    // A later row for the same file (saved again under the same name) is the one that counts.
    rows[column_text(q, 5)] = std::move(row);
  }
  return rows;
}

std::unordered_map<long long, std::string> customer_numbers_by_id(SQLite::Database &db) {
  std::unordered_map<long long, std::string> numbers;
  SQLite::Statement q(db, "SELECT id, customer_number FROM customers");
  while (q.executeStep())
    numbers[q.getColumn(0).getInt64()] = column_text(q, 1);
  return numbers;
}

// NULL has to be bound explicitly. A reset keeps the old bindings, so an unknown amount would
// otherwise inherit that of the row stored before.
void bind_optional(SQLite::Statement &s, int i, const std::optional<double> &v) {
  if (v)
    s.bind(i, *v);
  else
    s.bind(i);
}

// Reuses one prepared statement, hence the reset first. pdf_path and customer_name have no column:
// the walk supplies the one each time, list_documents looks up the other.
void store_row(SQLite::Statement &upsert, const IndexRow &row) {
  upsert.reset();
  upsert.bind(1, row.doc.path);
  upsert.bind(2, static_cast<int64_t>(row.size));
  upsert.bind(3, static_cast<int64_t>(row.mtime));
  upsert.bind(4, static_cast<int64_t>(row.inode));
  upsert.bind(5, row.doc.readable ? 1 : 0);
  upsert.bind(6, row.doc.error);
  upsert.bind(7, row.doc.doc_type);
  upsert.bind(8, row.doc.number);
  upsert.bind(9, row.doc.date);
  upsert.bind(10, row.doc.customer_number);
  upsert.bind(11, row.customer_folder);
  upsert.bind(12, row.doc.project);
  bind_optional(upsert, 13, row.doc.net);
  bind_optional(upsert, 14, row.doc.tax);
  bind_optional(upsert, 15, row.doc.total);
  upsert.exec();
}

// The rows come in the order of the walk; sorting is left to list_documents.
struct Refreshed {
  std::vector<IndexRow> rows;
  std::size_t read = 0; // files read anew
};

// Compares the index with the disk and returns a row for each file found. `known` shrinks as files
// are matched, so what is left at the end no longer exists.
Refreshed refresh_index(SQLite::Database &db) {
  ensure_tables(db);
  std::unordered_map<std::string, IndexRow> known;
  {
    SQLite::Statement q(db, "SELECT path, size, mtime, inode, readable, error, doc_type, number, "
                            "doc_date, customer_number, customer_folder, project, net, tax, "
                            "total FROM document_index");
    while (q.executeStep()) {
      IndexRow row;
      row.doc.path = column_text(q, 0);
      row.size = q.getColumn(1).getInt64();
      row.mtime = q.getColumn(2).getInt64();
      row.inode = q.getColumn(3).getInt64();
      row.doc.readable = q.getColumn(4).getInt() != 0;
      row.doc.error = column_text(q, 5);
      row.doc.doc_type = column_text(q, 6);
      row.doc.number = column_text(q, 7);
      row.doc.date = column_text(q, 8);
      row.doc.customer_number = column_text(q, 9);
      row.customer_folder = column_text(q, 10);
      row.doc.project = column_text(q, 11);
      row.doc.net = column_amount(q, 12);
      row.doc.tax = column_amount(q, 13);
      row.doc.total = column_amount(q, 14);
      // Copied first, because the path inside `row` is moved away in the same call.
      std::string key = row.doc.path;
      known.emplace(std::move(key), std::move(row));
    }
  }

  std::unordered_map<std::string, FolderListing> folders;
  {
    SQLite::Statement q(db, "SELECT path, mtime, inode, entries FROM document_folders");
    while (q.executeStep())
      folders.emplace(q.getColumn(0).getString(),
                      FolderListing{q.getColumn(1).getInt64(), q.getColumn(2).getInt64(),
                                    q.getColumn(3).getString()});
  }
  // Runs before the transaction opens, so a failed walk leaves both tables as they were and no
  // write lock is held while the disk is read.
  const Walk walk = walk_kunden(folders);
  const std::vector<FoundFile> &files = walk.files;
  Refreshed result;
  result.rows.reserve(files.size());
  // Filled when the first new or changed file turns up; a listing without changes saves both
  // queries.
  std::optional<std::map<std::string, DocumentsRow>> documents;
  std::optional<std::unordered_map<long long, std::string>> numbers_by_id;
  // One transaction for all changes: an exception on the way rolls everything back, and a first
  // run with many files needs one commit instead of one for each row.
  SQLite::Transaction tx(db);
  SQLite::Statement upsert(db, "INSERT OR REPLACE INTO document_index VALUES "
                               "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  for (const FoundFile &file : files) {
    const auto it = known.find(file.path);
    if (it != known.end() && it->second.size == file.size && it->second.mtime == file.mtime &&
        it->second.inode == file.inode) {
      // Taken from this walk, since a PDF can appear or vanish without its project file changing.
      it->second.doc.pdf_path = file.pdf_path;
      result.rows.push_back(std::move(it->second));
      known.erase(it);
      continue;
    }
    // The old row must leave `known`, or the deletion below would remove the row stored anew.
    if (it != known.end())
      known.erase(it);
    if (!documents) {
      documents = documents_rows(db);
      numbers_by_id = customer_numbers_by_id(db);
    }
    IndexRow row = index_file(file, *documents, *numbers_by_id);
    row.doc.pdf_path = file.pdf_path;
    store_row(upsert, row);
    result.rows.push_back(std::move(row));
    ++result.read;
  }
  // What is left was not found on disk: deleted, moved or renamed by hand.
  if (!known.empty()) {
    SQLite::Statement remove(db, "DELETE FROM document_index WHERE path = ?");
    for (const auto &[path, row] : known) {
      remove.reset();
      remove.bind(1, path);
      remove.exec();
    }
  }
  if (!walk.changed.empty()) {
    SQLite::Statement remember(db, "INSERT OR REPLACE INTO document_folders VALUES (?, ?, ?, ?)");
    for (const auto &[path, listing] : walk.changed) {
      remember.reset();
      remember.bind(1, path);
      remember.bind(2, static_cast<int64_t>(listing.mtime));
      remember.bind(3, static_cast<int64_t>(listing.inode));
      remember.bind(4, listing.entries);
      remember.exec();
    }
  }
  if (!walk.gone.empty()) {
    // Runs after the inserts, so a path must not be in both `changed` and `gone`;
    // KundenWalker::folder sees to that.
    SQLite::Statement forget(db, "DELETE FROM document_folders WHERE path = ?");
    for (const std::string &path : walk.gone) {
      forget.reset();
      forget.bind(1, path);
      forget.exec();
    }
  }
  tx.commit();
  return result;
}

// ---- listing --------------------------------------------------------------------------------

struct Listed {
  FiledDocument doc;
  // Empty also for an invoice that cannot be read.
  std::string payment; // "offen", "ueberfaellig", "bezahlt" for invoices, else ""
  // Set for paid invoices only, as `due` is only for unpaid ones with a full date and a payment
  // term.
  std::string paid_on;
  std::string due;
  std::string sort_text; // the text column sorted by, made once rather than per comparison
};

// (a1 + a2) compared with (b1 + b2) without joining them: the tie-break of the sort.
int compare_joined(std::string_view a1, std::string_view a2, std::string_view b1,
                   std::string_view b2) {
  // With equal first parts only the second ones can differ, which is the usual case for documents
  // of one day.
  if (a1 == b1)
    return a2.compare(b2);
  const std::size_t na = a1.size() + a2.size(), nb = b1.size() + b2.size();
  for (std::size_t i = 0; i < na && i < nb; ++i) {
    // Bytes compare as unsigned, as std::string::compare does, so both ways of comparing agree on
    // umlauts. "2024-03" + "RE-1" sorts after "2024-03-05" + "RE-1", since 'R' is greater than
    // '-'.
    const auto x = static_cast<unsigned char>(i < a1.size() ? a1[i] : a2[i - a1.size()]);
    const auto y = static_cast<unsigned char>(i < b1.size() ? b1[i] : b2[i - b1.size()]);
    if (x != y)
      return x < y ? -1 : 1;
  }
  return na < nb ? -1 : na > nb ? 1 : 0;
}

// Gives "company (first last)", or whichever of the two exists; empty when the customer has
// neither.
std::string customer_display_name(const json &customer) {
  const std::string company = text_of(member(customer, "company"));
  std::string person = text_of(member(customer, "firstname"));
  const std::string last = text_of(member(customer, "lastname"));
  if (!last.empty())
    person = person.empty() ? last : person + " " + last;
  if (!company.empty() && !person.empty())
    return company + " (" + person + ")";
  return company.empty() ? person : company;
}

// "1042_Bau_Nord" becomes "Bau Nord". Without an underscore there is only a number and no name to
// show.
std::string folder_display_name(const std::string &folder) {
  const auto underscore = folder.find('_');
  std::string name =
      underscore == std::string::npos ? std::string() : folder.substr(underscore + 1);
  std::replace(name.begin(), name.end(), '_', ' ');
  return name;
}

// A year given as 2024 or as "2024" filters alike. Missing members and other kinds give empty
// text, which means no filter.
std::string text_filter(const json &filters, const char *key) {
  const json &v = member(filters, key);
  if (v.is_string())
    return v.get<std::string>();
  if (v.is_number_integer())
    return std::to_string(v.get<long long>());
  return {};
}

// Days until an invoice is due; 0 means no term, and then no due date is set and nothing becomes
// overdue.
int payment_days() {
  try {
    auto db = open_db(DB_FILE_EINSTELLUNGEN);
    SQLite::Statement q(db, "SELECT value FROM preferences WHERE key = 'paymentDays'");
    if (!q.executeStep() || q.getColumn(0).isNull())
      return 0;
    const std::string value = q.getColumn(0).getString();
    // At most four digits, so std::stoi cannot overflow; a sign or a fraction also ends here.
    if (!all_digits(value) || value.size() > 4)
      return 0;
    return std::stoi(value);
  } catch (const SQLite::Exception &) {
    // Without the settings no term is known; the invoices are simply open.
    return 0;
  }
}

std::unordered_map<std::string, std::string> payments(SQLite::Database &db) {
  std::unordered_map<std::string, std::string> paid;
  SQLite::Statement q(db, "SELECT number, paid_on FROM document_payments");
  // Keys are folded as list_documents folds the number it looks up.
  while (q.executeStep())
    paid[lower_ascii(column_text(q, 0))] = column_text(q, 1);
  return paid;
}

// An unknown amount becomes null, not 0, so the page can tell them apart.
json amount_json(const std::optional<double> &v) { return v ? json(round2(*v)) : json(nullptr); }

// Names from the file system may be any bytes; the page gets them as valid UTF-8.
json text_json(std::string &&text) {
  // Most of it is ASCII; the check of the rest starts at the first byte that is not.
  const auto other = std::find_if(text.begin(), text.end(),
                                  [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  // A sequence of several bytes begins with a byte of 0x80 or more, so the cut cannot split one.
  const std::string_view rest(text.data() + (other - text.begin()),
                              static_cast<std::size_t>(text.end() - other));
  return other == text.end() || is_valid_utf8(rest) ? json(std::move(text))
                                                    : json(scrub_utf8(text));
}

json row_json(Listed &&l) {
  FiledDocument &d = l.doc;
  // Ten thousand rows of sixteen members: the members go straight in, in this order, without
  // the search for an existing key that every insert into an ordered object makes.
  json row = json::object();
  // emplace_back does not look for duplicates, so each key may appear here only once. A new member
  // also needs a larger reserve.
  auto &members = row.get_ref<json::object_t &>();
  members.reserve(16);
  members.emplace_back("path", text_json(std::move(d.path)));
  members.emplace_back("pdf", text_json(std::move(d.pdf_path)));
  members.emplace_back("readable", d.readable);
  members.emplace_back("error", std::move(d.error));
  members.emplace_back("type", text_json(std::move(d.doc_type)));
  members.emplace_back("number", text_json(std::move(d.number)));
  // Needs no UTF-8 check: a date comes from folder names made of digits or from text that
  // parse_day accepted.
  members.emplace_back("date", std::move(d.date));
  members.emplace_back("customer_number", text_json(std::move(d.customer_number)));
  members.emplace_back("customer", text_json(std::move(d.customer_name)));
  members.emplace_back("project", text_json(std::move(d.project)));
  members.emplace_back("net", amount_json(d.net));
  members.emplace_back("tax", amount_json(d.tax));
  members.emplace_back("total", amount_json(d.total));
  members.emplace_back("payment", std::move(l.payment));
  members.emplace_back("paid_on", std::move(l.paid_on));
  members.emplace_back("due", std::move(l.due));
  return row;
}

// Customer and project sort without regard to ASCII case. An unknown or empty column sorts by
// date, as do the amount columns for rows whose amount is unknown.
std::string sort_key_text(const Listed &l, const std::string &column) {
  if (column == "number")
    return l.doc.number;
  if (column == "type")
    return l.doc.doc_type;
  if (column == "customer")
    return lower_ascii(l.doc.customer_name);
  if (column == "customer_number")
    return l.doc.customer_number;
  if (column == "project")
    return lower_ascii(l.doc.project);
  // Ascending, this puts documents without a payment state first, then "bezahlt" by date of
  // payment, "offen" and "ueberfaellig".
  if (column == "payment")
    return l.payment + l.paid_on;
  return l.doc.date;
}

// The amount a sort by `column` compares, or none when it sorts by text.
const std::optional<double> FiledDocument::*sort_amount(const std::string &column) {
  // A pointer to member lets the comparator fetch the amount without comparing column names each
  // time.
  if (column == "net")
    return &FiledDocument::net;
  if (column == "tax")
    return &FiledDocument::tax;
  if (column == "total")
    return &FiledDocument::total;
  return nullptr;
}

} // namespace

// Refreshes the index first, so the result matches the disk. customer_name is not filled in here;
// list_documents does that for its own rows.
std::vector<FiledDocument> filed_documents() {
  auto db = open_db(DB_FILE_KUNDEN);
  Refreshed refreshed = refresh_index(db);
  std::vector<FiledDocument> docs;
  docs.reserve(refreshed.rows.size());
  for (IndexRow &row : refreshed.rows)
    docs.push_back(std::move(row.doc));
  return docs;
}

// Refreshes the index, gives each row its customer name and payment state, filters, sorts and adds
// up. Payment state depends on today's date and the settings, so it is worked out anew each time
// and not kept in the index.
json list_documents(const json &filters) {
  if (!filters.is_null() && !filters.is_object())
    throw std::invalid_argument("Die Filter müssen ein JSON-Objekt sein");
  auto db = open_db(DB_FILE_KUNDEN);
  Refreshed refreshed = refresh_index(db);
  // Must follow refresh_index, which creates the table on a new database.
  const auto paid = payments(db);
  std::unordered_map<std::string, std::string> names;
  {
    SQLite::Statement q(db, "SELECT customer_number, company, firstname, lastname FROM customers");
    while (q.executeStep()) {
      const json customer = row_to_json(q);
      const json &number = member(customer, "customer_number");
      if (number.is_string())
        names[number.get<std::string>()] = customer_display_name(customer);
    }
  }
  const int days = payment_days();
  const std::string today_iso = iso(today());

  const std::string year = text_filter(filters, "year");
  std::string month = text_filter(filters, "month");
  // Dates hold two digits, so 3 and "3" have to become "03" to match.
  if (month.size() == 1)
    month = "0" + month;
  const std::string type = text_filter(filters, "type");
  const std::string customer = text_filter(filters, "customer_number");
  const std::string payment = text_filter(filters, "payment");
  const std::string needle = lower_ascii(text_filter(filters, "text"));
  const std::string sort = text_filter(filters, "sort");
  const json &descending_member = member(filters, "descending");
  // Newest first unless the page asks otherwise.
  const bool descending = descending_member.is_boolean() ? descending_member.get<bool>()
                                                         : sort.empty() || sort == "date";

  std::set<std::string> years;
  std::vector<Listed> shown;
  for (IndexRow &row : refreshed.rows) {
    // Moves the document out of the row; customer_folder stays behind and is still used below.
    Listed l{std::move(row.doc), {}, {}, {}, {}};
    FiledDocument &d = l.doc;
    // An empty name counts as none, and the name in the folder stands in.
    if (const auto it = names.find(d.customer_number); it != names.end() && !it->second.empty())
      d.customer_name = it->second;
    else
      d.customer_name = folder_display_name(row.customer_folder);
    if (d.doc_type == "rechnung" && d.readable) {
      // A document without a number is never looked up, so it cannot match an entry by accident.
      const auto p = d.number.empty() ? paid.end() : paid.find(lower_ascii(d.number));
      if (p != paid.end()) {
        l.payment = "bezahlt";
        l.paid_on = p->second;
      } else {
        l.payment = "offen";
        // A date known only by month gives no due date, so such an invoice stays "offen".
        if (const auto day = parse_day(d.date); day && days > 0) {
          // Counting in serial days crosses months correctly: 2024-02-20 plus 14 days is
          // 2024-03-05.
          l.due = iso(from_serial(serial(*day) + days));
          // Both are zero-padded ISO dates, so text order is date order. An invoice due today is
          // not yet overdue.
          if (l.due < today_iso)
            l.payment = "ueberfaellig";
        }
      }
    }
    // Collected before the filters, so the choice of years stays complete when one of them is
    // selected.
    if (d.date.size() >= 4)
      years.insert(d.date.substr(0, 4));

    if (!year.empty() && d.date.substr(0, 4) != year)
      continue;
    // A date too short to hold a month never matches a month filter; the length test also keeps
    // substr in range.
    if (!month.empty() && (d.date.size() < 7 || d.date.substr(5, 2) != month))
      continue;
    if (!type.empty() && d.doc_type != type)
      continue;
    if (!customer.empty() && d.customer_number != customer)
      continue;
    // Overdue invoices are unpaid too, so this filter shows both; the two other states match
    // exactly.
    if (payment == "offen" && l.payment != "offen" && l.payment != "ueberfaellig")
      continue;
    if ((payment == "bezahlt" || payment == "ueberfaellig") && l.payment != payment)
      continue;
    if (!needle.empty()) {
      // The line breaks keep a search text from matching across the end of one field and the start
      // of the next.
      const std::string haystack = lower_ascii(d.number + "\n" + d.customer_number + "\n" +
                                               d.customer_name + "\n" + d.project);
      if (haystack.find(needle) == std::string::npos)
        continue;
    }
    shown.push_back(std::move(l));
  }

  // Pointers are sorted instead of the large records. They point into `shown`, which must not grow
  // from here on.
  std::vector<Listed *> order;
  order.reserve(shown.size());
  for (Listed &l : shown) {
    l.sort_text = sort_key_text(l, sort);
    order.push_back(&l);
  }
  const auto amount = sort_amount(sort);
  std::stable_sort(order.begin(), order.end(), [&](const Listed *a, const Listed *b) {
    // Amounts compare as numbers, unknown amounts last; ties fall back to date and number.
    const std::optional<double> x = amount ? a->doc.*amount : std::nullopt;
    const std::optional<double> y = amount ? b->doc.*amount : std::nullopt;
    int cmp = 0;
    // A known amount goes before an unknown one whichever way the sort runs, so this returns
    // before `descending` is applied. With both unknown the text key, here the date, decides.
    if (x || y) {
      if (x && y)
        cmp = *x < *y ? -1 : *x > *y ? 1 : 0;
      else
        return x.has_value();
    } else {
      cmp = a->sort_text.compare(b->sort_text);
    }
    if (cmp == 0)
      cmp = compare_joined(a->doc.date, a->doc.number, b->doc.date, b->doc.number);
    // Each path occurs once, so this settles the last ties and the order is the same on every
    // call.
    if (cmp == 0)
      cmp = a->doc.path.compare(b->doc.path);
    return descending ? cmp > 0 : cmp < 0;
  });

  // Added up unrounded over the rows shown and rounded once at the end; unknown amounts count as
  // 0.
  double net = 0, tax = 0, total = 0, open = 0;
  json rows = json::array();
  rows.get_ref<json::array_t &>().reserve(shown.size());
  for (Listed *listed : order) {
    Listed &l = *listed;
    net += l.doc.net.value_or(0);
    tax += l.doc.tax.value_or(0);
    total += l.doc.total.value_or(0);
    if (l.payment == "offen" || l.payment == "ueberfaellig")
      open += l.doc.total.value_or(0);
    // Comes last in the loop, since row_json moves the texts out of `l`.
    rows.push_back(row_json(std::move(l)));
  }
  json year_list = json::array();
  // Backwards through the sorted set: the newest year first.
  for (auto it = years.rbegin(); it != years.rend(); ++it)
    year_list.push_back(*it);
  // The members' room is made first: an ordered object that grows copies the members it
  // already holds (their keys are const, so they cannot move), and the rows are one of them.
  json listing = json::object();
  auto &members = listing.get_ref<json::object_t &>();
  members.reserve(4);
  members.emplace_back("documents", std::move(rows));
  members.emplace_back("sums", json{{"count", shown.size()},
                                    {"net", round2(net)},
                                    {"tax", round2(tax)},
                                    {"total", round2(total)},
                                    {"open", round2(open)}});
  members.emplace_back("years", std::move(year_list));
  members.emplace_back("read", refreshed.read);
  return listing;
}

// A null date removes the payment, a full day sets or replaces it. The number is not checked
// against the filed documents. Returns the stored date or null.
json set_document_paid(const json &number, const json &date) {
  if (!number.is_string() || number.get<std::string>().empty())
    throw std::invalid_argument("Keine Belegnummer angegeben");
  std::string paid_on;
  if (!date.is_null()) {
    if (!date.is_string() || !parse_day(date.get<std::string>()))
      throw std::invalid_argument("Das Zahlungsdatum ist kein gültiger Tag (TT.MM.JJJJ)");
    paid_on = date.get<std::string>();
  }
  auto db = open_db(DB_FILE_KUNDEN);
  // A payment may be recorded before anything was listed, so the table may not exist yet.
  ensure_tables(db);
  SQLite::Transaction tx(db);
  if (paid_on.empty()) {
    SQLite::Statement s(db, "DELETE FROM document_payments WHERE number = ?");
    s.bind(1, number.get<std::string>());
    s.exec();
  } else {
    SQLite::Statement s(db, "INSERT OR REPLACE INTO document_payments (number, paid_on) "
                            "VALUES (?, ?)");
    s.bind(1, number.get<std::string>());
    s.bind(2, paid_on);
    s.exec();
  }
  tx.commit();
  return paid_on.empty() ? json(nullptr) : json(paid_on);
}

namespace {

std::string csv_text(std::string value) {
  // A spreadsheet runs a cell that begins like this as a formula; a leading apostrophe keeps
  // it text.
  if (!value.empty() && std::string_view("=+-@\t\r").find(value[0]) != std::string_view::npos)
    value.insert(0, "'");
  // Quotes are added only where a separator, quote or line break needs them. A quote inside is
  // doubled: 5" Rohr; lang becomes "5"" Rohr; lang".
  if (value.find_first_of(";\"\r\n") == std::string::npos)
    return value;
  std::string quoted = "\"";
  for (char c : value) {
    if (c == '"')
      quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

// 1234.5 becomes "1234,50", without thousands separators. What is not a number gives an empty
// cell. The result bypasses csv_text, so a negative amount gets no apostrophe and stays a number.
std::string csv_amount(const json &value) {
  if (!value.is_number())
    return {};
  std::string s = fmt::format("{:.2f}", value.get<double>());
  // A tiny negative such as -0.004 would otherwise show a sign on zero.
  if (s == "-0.00")
    s = "0.00";
  std::replace(s.begin(), s.end(), '.', ',');
  return s;
}

std::string type_name(const std::string &type) {
  if (type == "angebot")
    return "Angebot";
  if (type == "rechnung")
    return "Rechnung";
  if (type == "lieferschein")
    return "Lieferschein";
  return type;
}

std::string string_member(const json &row, const char *key) {
  const json &v = member(row, key);
  return v.is_string() ? v.get<std::string>() : std::string();
}

} // namespace

// Takes the "documents" array of list_documents. Missing members give empty cells, and anything
// but an array gives the header alone.
std::string documents_csv(const json &rows) {
  // The byte order mark lets spreadsheet programs recognise UTF-8, so umlauts come out right.
  std::string out = "\xEF\xBB\xBF";
  out += "Datum;Nummer;Art;Kundennummer;Kunde;Projekt;Netto;USt;Brutto;bezahlt am\r\n";
  if (!rows.is_array())
    return out;
  for (const json &row : rows) {
    // A row without the member counts as readable; only an explicit false marks it.
    const bool readable =
        !member(row, "readable").is_boolean() || member(row, "readable").get<bool>();
    std::string project = string_member(row, "project");
    if (!readable)
      project = "nicht lesbar: " + string_member(row, "path");
    out += csv_text(german_date(string_member(row, "date"))) + ";" +
           csv_text(string_member(row, "number")) + ";" +
           csv_text(type_name(string_member(row, "type"))) + ";" +
           csv_text(string_member(row, "customer_number")) + ";" +
           csv_text(string_member(row, "customer")) + ";" + csv_text(project) + ";" +
           csv_amount(member(row, "net")) + ";" + csv_amount(member(row, "tax")) + ";" +
           csv_amount(member(row, "total")) + ";" +
           csv_text(german_date(string_member(row, "paid_on"))) + "\r\n";
  }
  return out;
}

namespace {

double limit_preference(const char *key, double fallback) {
  try {
    auto db = open_db(DB_FILE_EINSTELLUNGEN);
    SQLite::Statement q(db, "SELECT value FROM preferences WHERE key = ?");
    q.bind(1, key);
    if (!q.executeStep() || q.getColumn(0).isNull())
      return fallback;
    std::string value = q.getColumn(0).getString();
    // Accepts a decimal comma: "25000,50" is read as 25000.5.
    std::replace(value.begin(), value.end(), ',', '.');
    std::size_t used = 0;
    const double number = std::stod(value, &used);
    // The whole text must have been used. "25.000,00" turns into "25.000.00", where the number
    // ends after 6 of 9 characters, so the fallback applies. Negative and infinite values are
    // refused too.
    return used == value.size() && std::isfinite(number) && number >= 0 ? number : fallback;
  } catch (const std::exception &) {
    return fallback;
  }
}

// On for "true" in any case or "1". A missing setting or an error while reading it counts as off.
bool small_business_on() {
  try {
    auto db = open_db(DB_FILE_EINSTELLUNGEN);
    SQLite::Statement q(db, "SELECT value FROM preferences WHERE key = 'isSmallBusiness'");
    if (!q.executeStep() || q.getColumn(0).isNull())
      return false;
    const std::string value = lower_ascii(q.getColumn(0).getString());
    return value == "true" || value == "1";
  } catch (const std::exception &) {
    return false;
  }
}

} // namespace

// Adds up the net of readable invoices for one year and the year before, optionally leaving out
// one file. A null year means the current one.
json small_business_totals(const json &year, const json &exclude_path) {
  int current = today().year;
  if (year.is_number_integer())
    current = year.get<int>();
  else if (year.is_string() && year.get<std::string>().size() == 4 &&
           all_digits(year.get<std::string>()))
    current = std::stoi(year.get<std::string>());
  else if (!year.is_null())
    throw std::invalid_argument("Das Jahr muss eine vierstellige Zahl sein");
  std::string excluded;
  if (exclude_path.is_string() && !exclude_path.get<std::string>().empty()) {
    std::error_code ec;
    // Both sides are brought to the same absolute form, so a relative path or one through a link
    // still matches. The file need not exist; if resolving fails, the text is compared as given.
    const fs::path p = fs::weakly_canonical(fs::absolute(exclude_path.get<std::string>()), ec);
    excluded = ec ? exclude_path.get<std::string>() : p.string();
  }

  double total = 0, previous = 0;
  const std::string this_year = std::to_string(current);
  const std::string last_year = std::to_string(current - 1);
  for (const FiledDocument &d : filed_documents()) {
    // Invoices dated only by their folder are left out, as are PDFs without a project file, whose
    // net is unknown.
    if (d.doc_type != "rechnung" || !d.readable || !d.net || !parse_day(d.date))
      continue;
    if (!excluded.empty()) {
      std::error_code ec;
      if (fs::weakly_canonical(fs::absolute(d.path), ec).string() == excluded)
        continue;
    }
    // parse_day accepted the date, so its first four characters are the year.
    if (d.date.starts_with(this_year))
      total += *d.net;
    else if (d.date.starts_with(last_year))
      previous += *d.net;
  }
  return json{
      {"enabled", small_business_on()},
      {"year", current},
      {"total", round2(total)},
      {"previous_year", current - 1},
      {"previous_total", round2(previous)},
      {"limit_current", limit_preference("smallBusinessLimitCurrent", DEFAULT_LIMIT_CURRENT)},
      {"limit_previous", limit_preference("smallBusinessLimitPrevious", DEFAULT_LIMIT_PREVIOUS)}};
}

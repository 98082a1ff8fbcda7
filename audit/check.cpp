#include "audit/check.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <fmt/core.h>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "audit/kunden_tree.h"
#include "core/checksum.h"
#include "core/doc_types.h"
#include "core/utf8.h"
#include "documents/saving.h"
#include "journal/journal.h"
#include "store/store.h"

namespace {

// A file changed twice within one tick of the file system's clock keeps its times, so a
// checksum is remembered only for a file whose times lie further back than the coarsest clock
// a data folder may sit on (FAT's two seconds); a newer one is simply hashed again next time.
constexpr long long SETTLED_NS = 3'000'000'000LL;

long long now_ns() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// The order the findings are shown in: what is lost or altered first.
const char *const KINDS[] = {"missing", "changed", "unreadable", "gap", "stray"};

int rank_of(const std::string &kind) {
  return static_cast<int>(std::find(std::begin(KINDS), std::end(KINDS), kind) - std::begin(KINDS));
}

std::string quoted(const std::string &path) { return "„" + scrub_utf8(path) + "“"; }

// Which file of a filing a finding is about, as the sentence names it.
enum class Role { project, pdf, archived_project, archived_pdf };

std::string role_text(Role role) {
  switch (role) {
  case Role::project:
    return "Die Projektdatei";
  case Role::pdf:
    return "Die PDF-Datei";
  case Role::archived_project:
    return "Die aufbewahrte frühere Fassung der Projektdatei";
  case Role::archived_pdf:
    return "Die aufbewahrte frühere Fassung der PDF-Datei";
  }
  return "Die Datei";
}

struct Look {
  enum State { absent, unreadable, present } state = absent;
  std::string sha256; ///< when present
  std::string reason; ///< when unreadable
};

class Checker {
public:
  explicit Checker(bool full)
      : full_(full), settled_before_(now_ns() - SETTLED_NS), tree_(read_kunden_tree()),
        remembered_(store().hashed_files()) {}

  const KundenTree &tree() const { return tree_; }
  std::vector<ArchiveFinding> &findings() { return findings_; }

  // The file at `path` as a filing left it: there and, when `sha256` is known, with it.
  void expect(const std::string &path, const std::string &sha256, const std::string &number,
              Role role) {
    if (path.empty())
      return;
    const Look &look = looked_at(path);
    const std::string of = number.empty() ? std::string() : " von " + scrub_utf8(number);
    const std::string what = role_text(role) + of;
    if (look.state == Look::absent)
      add("missing", number, path, what + " fehlt: " + quoted(path) + " ist nicht mehr da.");
    else if (look.state == Look::unreadable)
      add("unreadable", number, path,
          what + " kann nicht gelesen werden (" + look.reason + "): " + quoted(path) +
              " ist nicht geprüft.");
    else if (!sha256.empty() && look.sha256 != sha256)
      add("changed", number, path,
          what + " wurde nach dem Ablegen verändert: " + quoted(path) +
              " ist nicht mehr die abgelegte Fassung.");
  }

  void add(std::string kind, std::string number, std::string path, std::string text) {
    findings_.push_back({std::move(kind), std::move(number), std::move(path), std::move(text)});
  }

  // What was hashed anew is remembered for the next check; a store that cannot take it costs
  // only the time to hash again then, so the findings stand.
  void remember() {
    if (fresh_.empty())
      return;
    try {
      store().remember_hashes(fresh_);
    } catch (const std::exception &) {
    }
  }

private:
  const Look &looked_at(const std::string &path) {
    auto [it, added] = looked_.try_emplace(path);
    if (added)
      it->second = look(path);
    return it->second;
  }

  Look look(const std::string &path) {
    Look result;
    FileState state;
    if (const auto found = tree_.files.find(path); found != tree_.files.end()) {
      state = found->second;
    } else if (const int error = file_state(path, state); error != 0) {
      if (error != ENOENT && error != ENOTDIR) {
        result.state = Look::unreadable;
        result.reason = read_error_text(error);
      }
      return result;
    }
    const auto known = remembered_.find(path);
    if (!full_ && known != remembered_.end() && known->second.size == state.size &&
        known->second.mtime == state.mtime && known->second.ctime == state.ctime &&
        !known->second.sha256.empty()) {
      result.state = Look::present;
      result.sha256 = known->second.sha256;
      return result;
    }
    try {
      result.sha256 = sha256_of_file(path);
      result.state = Look::present;
    } catch (const std::system_error &e) {
      result.state = e.code().value() == ENOENT ? Look::absent : Look::unreadable;
      result.reason = read_error_text(e.code().value());
      return result;
    } catch (const std::exception &e) {
      result.state = Look::unreadable;
      result.reason = scrub_utf8(e.what());
      return result;
    }
    if (state.mtime < settled_before_ && state.ctime < settled_before_)
      fresh_.emplace_back(path, HashedFile{state.size, state.mtime, state.ctime, result.sha256});
    else if (known != remembered_.end() && !known->second.sha256.empty())
      fresh_.emplace_back(path, HashedFile{}); // what was remembered no longer holds
    return result;
  }

  bool full_;
  long long settled_before_;
  KundenTree tree_;
  std::unordered_map<std::string, HashedFile> remembered_;
  std::unordered_map<std::string, Look> looked_;
  std::vector<std::pair<std::string, HashedFile>> fresh_;
  std::vector<ArchiveFinding> findings_;
};

bool parse_full(const json &options) {
  if (options.is_null())
    return false;
  if (!options.is_object())
    throw std::invalid_argument("Die Angaben zur Prüfung müssen ein JSON-Objekt sein.");
  const auto it = options.find("full");
  if (it == options.end() || it->is_null())
    return false;
  if (!it->is_boolean())
    throw std::invalid_argument("„full“ muss true oder false sein.");
  return it->get<bool>();
}

// The numbered types whose numbers must run without a gap, each as its sentence names it.
struct Series {
  const char *doc_type;
  const char *one, *many;
};
const Series SERIES[] = {{"rechnung", "Rechnung", "Rechnungen"},
                         {CANCELLATION_TYPE, "Stornorechnung", "Stornorechnungen"}};

// The year and sequence of "PREFIX-YYYY-NNN" (prefix compared without regard to case); none
// for a number of any other form, which no sequence can be read from.
std::optional<std::pair<int, unsigned long long>> year_and_sequence(const std::string &number,
                                                                    const std::string &prefix) {
  const std::size_t head = prefix.size() + 1;
  if (number.size() < head + 6 || number[prefix.size()] != '-' || number[head + 4] != '-')
    return std::nullopt;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = number[i];
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
    if (c != prefix[i])
      return std::nullopt;
  }
  const std::string year = number.substr(head, 4), digits = number.substr(head + 5);
  const auto all_digits = [](const std::string &s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  // More digits than a sequence can sensibly have are no sequence either.
  if (!all_digits(year) || !all_digits(digits) || digits.size() > 9)
    return std::nullopt;
  return std::pair{std::stoi(year), std::stoull(digits)};
}

std::string numbered(const std::string &prefix, int year, unsigned long long sequence) {
  return fmt::format("{}-{}-{:03d}", prefix, year, sequence);
}

void find_gaps(const std::vector<JournalEntry> &rows, Checker &checker) {
  for (const Series &series : SERIES) {
    const std::string prefix = doc_type_info(series.doc_type).prefix;
    std::map<int, std::set<unsigned long long>> given;
    for (const JournalEntry &e : rows) {
      // A document whose file could not be read still holds its number: no gap to report.
      const bool gives = e.action == "save" || e.action == "cancel" || e.action == "import" ||
                         e.action == "unreadable";
      if (gives && e.doc_type == series.doc_type)
        if (const auto parsed = year_and_sequence(e.number, prefix); parsed && parsed->second > 0)
          given[parsed->first].insert(parsed->second);
    }
    for (const auto &[year, sequences] : given) {
      unsigned long long before = 0;
      for (const unsigned long long next : sequences) {
        if (next > before + 1) {
          const std::string first = numbered(prefix, year, before + 1);
          const std::string last = numbered(prefix, year, next - 1);
          const std::string after = numbered(prefix, year, next);
          const unsigned long long count = next - before - 1;
          std::string text = count == 1   ? first + " fehlt: "
                             : count == 2 ? first + " und " + last + " fehlen: "
                                          : first + " bis " + last + " fehlen: ";
          text += before == 0 ? "vor " + after
                              : "zwischen " + numbered(prefix, year, before) + " und " + after;
          text += count == 1 ? fmt::format(" wurde keine {} abgelegt.", series.one)
                             : fmt::format(" wurden keine {} abgelegt.", series.many);
          checker.add("gap", first, {}, std::move(text));
        }
        before = next;
      }
    }
  }
}

} // namespace

std::vector<ArchiveFinding> check_archive(const json &options) {
  const bool full = parse_full(options);
  const auto kept_journal = read_journal();
  const JournalView &journal = *kept_journal;
  Checker checker(full);

  for (const UnreadablePath &u : checker.tree().unreadable)
    checker.add("unreadable", {}, u.path,
                quoted(u.path) + " kann nicht gelesen werden (" + u.reason +
                    ") und ist nicht geprüft.");

  for (const auto &[path, index] : journal.current) {
    const JournalEntry &e = journal.rows[index];
    // A PDF filed without a project file is journalled under its own path.
    if (e.json_path != e.pdf_path)
      checker.expect(e.json_path, e.json_sha256, e.number, Role::project);
    // No checksum: the PDF could not be made when the document was filed.
    if (!e.pdf_sha256.empty())
      checker.expect(e.pdf_path, e.pdf_sha256, e.number, Role::pdf);
  }

  std::unordered_set<std::string> named;
  for (std::size_t i = 0; i < journal.rows.size(); ++i) {
    const JournalEntry &e = journal.rows[i];
    named.insert(e.json_path);
    if (!e.pdf_sha256.empty() || e.action == "unreadable")
      named.insert(e.pdf_path);
    named.insert(e.archived_json);
    named.insert(e.archived_pdf);
    // A reminder is a PDF of its own, filed once and never overwritten.
    if (e.action == "reminder")
      checker.expect(e.pdf_path, e.pdf_sha256, e.number, Role::pdf);
    if (e.action == "overwrite") {
      checker.expect(e.archived_json, e.replaced_json_sha256, e.number, Role::archived_project);
      checker.expect(e.archived_pdf, e.replaced_pdf_sha256, e.number, Role::archived_pdf);
    }
    if (e.action == "unreadable" && !e.json_path.empty()) {
      // Filed again since (an overwrite): the journal knows the document now.
      if (const auto current = journal.current.find(e.json_path);
          current != journal.current.end() && current->second > i)
        continue;
      const std::string why =
          e.note.empty() ? std::string("es konnte nicht gelesen werden.") : scrub_utf8(e.note);
      checker.add("unreadable", e.number, e.json_path,
                  quoted(e.json_path) + " ist nicht im Journal: " + why);
    }
  }

  find_gaps(journal.rows, checker);

  for (const auto &[path, state] : checker.tree().files)
    if (!named.count(path))
      checker.add("stray", {}, path,
                  quoted(path) +
                      " liegt im Ordner Kunden, wurde aber nicht mit Druckkontor abgelegt: das "
                      "Journal kennt die Datei nicht.");

  checker.remember();
  std::vector<ArchiveFinding> findings = std::move(checker.findings());
  // One finding per file and kind: a folder noted as unreadable on the first start and still
  // unreadable now is said once, as it is now.
  std::stable_sort(findings.begin(), findings.end(),
                   [](const ArchiveFinding &a, const ArchiveFinding &b) {
                     const int ra = rank_of(a.kind), rb = rank_of(b.kind);
                     if (ra != rb)
                       return ra < rb;
                     if (a.path != b.path)
                       return a.path < b.path;
                     return a.number < b.number;
                   });
  findings.erase(std::unique(findings.begin(), findings.end(),
                             [](const ArchiveFinding &a, const ArchiveFinding &b) {
                               return !a.path.empty() && a.kind == b.kind && a.path == b.path;
                             }),
                 findings.end());
  return findings;
}

#include "documents/project_files.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fmt/core.h>
#include <regex>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/doc_types.h"
#include "core/record.h"
#include "core/utf8.h"
#include "documents/filed_content.h"
#include "documents/loading.h"
#include "filing/folders.h"
#include "journal/journal.h"

namespace fs = std::filesystem;

namespace {

// A customer has a few hundred documents at most; a folder with far more is not one we filed,
// and reading every file of it would hold the page up.
constexpr std::size_t MAX_LISTED_FILES = 5000;

fs::path kunden_root() {
  std::error_code ec;
  fs::path root = fs::canonical(fs::current_path() / BASE_FOLDER_KUNDEN, ec);
  if (ec)
    throw std::invalid_argument("Es gibt noch keinen Ordner „Kunden“ im Datenordner.");
  return root;
}

bool is_inside(const fs::path &real, const fs::path &root) {
  auto r = root.begin();
  auto p = real.begin();
  for (; r != root.end(); ++r, ++p)
    if (p == real.end() || *p != *r)
      return false;
  return p != real.end();
}

std::string shown(const std::string &path) { return scrub_utf8(path); }

// The relative path the pages get back: Kunden/… even where Kunden itself is a link elsewhere.
std::string relative_to_data_folder(const fs::path &real, const fs::path &root) {
  return (fs::path(BASE_FOLDER_KUNDEN) / real.lexically_relative(root)).generic_string();
}

// Filed documents are named NUMBER_PROJECT with a known prefix.
std::string doc_type_of_number(const std::string &number) {
  return doc_type_of_prefix(number.substr(0, number.find('-')));
}

struct Listed {
  json entry;
  std::string order_date; // YYYY-MM-DD, or the month folder's YYYY-MM
  fs::file_time_type modified;
};

Listed describe(const fs::path &file, const fs::path &root) {
  const std::string relative = relative_to_data_folder(file, root);
  const std::string filename = file.filename().string();
  const std::string stem = file.stem().string();
  // Filed documents are named NUMBER_PROJECT; other files keep their name as the project.
  static const std::regex filed_name(R"(([A-Z]+-\d{4}-\d+)(?:_(.*))?)");
  std::smatch parts;
  std::string number;
  std::string name = stem;
  if (std::regex_match(stem, parts, filed_name)) {
    number = parts[1];
    name = parts[2];
  }
  std::string date;
  std::string doc_type = doc_type_of_number(number);
  json total = nullptr;
  std::string error;

  try {
    const json content = load_project_file(file.string());
    if (!content.is_object())
      throw std::runtime_error("kein Dokument (erwartet wird ein JSON-Objekt)");
    const FiledContent filed = read_filed_content(content, doc_type);
    if (!filed.number.empty())
      number = filed.number;
    if (filed.project)
      name = *filed.project;
    date = filed.date;
    if (!filed.doc_type.empty())
      doc_type = filed.doc_type;
    // The total as sent; the page shows it rounded as the PDF printed it.
    if (const json &sent = member(content, "total"); sent.is_number())
      total = sent;
  } catch (const UnreadableProjectFile &e) {
    // The list names the file already; the reason is what the user needs.
    error = e.reason();
  } catch (const std::exception &e) {
    error = e.what();
  }

  // Folders are Kunden/<customer>/<year>/<month>: the month a document was filed in orders
  // those that carry no date of their own.
  std::string order_date = date;
  static const std::regex iso_day(R"(\d{4}-\d{2}-\d{2})");
  if (!std::regex_match(order_date, iso_day)) {
    const fs::path month = file.parent_path();
    order_date = month.parent_path().filename().string() + "-" + month.filename().string();
  }

  json entry = {{"path", relative}, {"filename", filename}, {"number", number},    {"name", name},
                {"date", date},     {"total", total},       {"doc_type", doc_type}};
  if (!error.empty())
    entry["error"] = error;
  std::error_code ec;
  return {std::move(entry), order_date, fs::last_write_time(file, ec)};
}

} // namespace

namespace {

// The real path of `path` when it names a file inside the data folder's `folder` (made
// canonical by `root_of`), as file_inside_kunden describes.
fs::path file_inside(const json &path, const char *folder) {
  if (!path.is_string() || path.get_ref<const std::string &>().empty())
    throw std::invalid_argument("Kein Pfad zur Datei angegeben.");
  const std::string &text = path.get_ref<const std::string &>();
  if (text.find('\0') != std::string::npos || !is_valid_utf8(text))
    throw std::invalid_argument("Der Pfad zur Datei ist ungültig.");
  const fs::path given(text);
  for (const auto &part : given)
    if (part == "..")
      throw std::invalid_argument(fmt::format(
          "„{}“ enthält „..“: geöffnet werden nur Dateien im Ordner {}.", shown(text), folder));

  std::error_code ec;
  const fs::path root = fs::canonical(fs::current_path() / folder, ec);
  if (ec)
    throw std::invalid_argument(
        fmt::format("Es gibt noch keinen Ordner „{}“ im Datenordner.", folder));
  const fs::path absolute = given.is_absolute() ? given : fs::current_path() / given;
  const fs::path real = fs::canonical(absolute, ec);
  // Judged by where links lead: a link inside the folder to a file elsewhere is not inside.
  if (ec) {
    // A missing file outside is reported as outside, not as missing.
    if (!is_inside(fs::weakly_canonical(absolute, ec), root))
      throw std::invalid_argument(fmt::format(
          "„{}“ liegt nicht im Ordner {}: geöffnet werden nur Dateien dort.", shown(text), folder));
    throw std::invalid_argument(fmt::format("Die Datei „{}“ gibt es nicht (mehr).", shown(text)));
  }
  if (!is_inside(real, root))
    throw std::invalid_argument(fmt::format(
        "„{}“ liegt nicht im Ordner {}: geöffnet werden nur Dateien dort.", shown(text), folder));
  if (fs::is_directory(real, ec))
    throw std::invalid_argument(fmt::format("„{}“ ist ein Ordner, keine Datei.", shown(text)));
  if (!fs::is_regular_file(real, ec))
    throw std::invalid_argument(fmt::format("„{}“ ist keine Datei.", shown(text)));
  return real;
}

} // namespace

fs::path file_inside_kunden(const json &path) { return file_inside(path, BASE_FOLDER_KUNDEN); }

fs::path filed_or_archived_file(const json &path) {
  const fs::path given(path.is_string() ? path.get<std::string>() : std::string());
  if (!given.empty() && !given.is_absolute() && *given.begin() == ARCHIVE_FOLDER)
    return file_inside(path, ARCHIVE_FOLDER);
  return file_inside_kunden(path);
}

json open_project_file(const json &path) {
  const fs::path real = file_inside_kunden(path);
  json data = load_project_file(real.string());
  return json{{"data", std::move(data)},
              {"filename", real.filename().string()},
              {"filepath", relative_to_data_folder(real, kunden_root())}};
}

json list_project_files(const json &customer_data) {
  if (!customer_data.is_object() || customer_data.empty())
    throw std::invalid_argument("Bitte zuerst einen Kunden wählen.");
  const std::string folder_name = customer_folder_name(customer_data);
  const std::string folder = (fs::path(BASE_FOLDER_KUNDEN) / folder_name).generic_string();
  json result = {{"folder", folder}, {"files", json::array()}};

  std::error_code ec;
  if (!fs::is_directory(fs::current_path() / BASE_FOLDER_KUNDEN, ec))
    return result;
  const fs::path root = kunden_root();
  const fs::path customer_folder = fs::current_path() / BASE_FOLDER_KUNDEN / folder_name;
  if (!fs::is_directory(customer_folder, ec))
    return result;
  const fs::path real_folder = fs::canonical(customer_folder);
  if (!is_inside(real_folder, root))
    throw std::invalid_argument(
        fmt::format("Der Kundenordner „{}“ führt aus dem Ordner Kunden hinaus.", shown(folder)));

  std::vector<Listed> listed;
  // Links are not followed: a file reached through one might lie outside Kunden.
  for (auto it = fs::recursive_directory_iterator(
           real_folder, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it.depth() > 3) {
      it.disable_recursion_pending();
      continue;
    }
    const fs::path &file = it->path();
    const std::string filename = file.filename().string();
    // Temporary files of a save in progress start with ".~"; no hidden file is a document.
    if (filename.starts_with(".") || !it->is_regular_file(ec) || it->is_symlink(ec))
      continue;
    std::string extension = file.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension != ".json")
      continue;
    if (!is_valid_utf8(file.string()))
      continue; // a path JSON cannot carry unchanged could not be opened again
    if (listed.size() >= MAX_LISTED_FILES)
      break;
    listed.push_back(describe(file, root));
  }
  if (ec)
    throw std::system_error(ec, fmt::format("Der Kundenordner „{}“ ist nicht lesbar", folder));

  std::sort(listed.begin(), listed.end(), [](const Listed &a, const Listed &b) {
    if (a.order_date != b.order_date)
      return a.order_date > b.order_date;
    if (a.modified != b.modified)
      return a.modified > b.modified;
    return a.entry["filename"].get<std::string>() > b.entry["filename"].get<std::string>();
  });
  for (auto &item : listed)
    result["files"].push_back(std::move(item.entry));
  return result;
}

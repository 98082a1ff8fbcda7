#include "documents/loading.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <fmt/core.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "app/desktop.h"
#include "app/record.h"
#include "filing/folders.h"
#include "filing/utf8.h"

namespace {

// Project files are a few kilobytes; a file this large is not one, and reading it whole would
// only hold the page up.
constexpr off_t MAX_PROJECT_FILE_BYTES = 16 * 1024 * 1024;
// Results are copied and written recursively; deeper nesting than any project file has is
// refused rather than risking the stack.
constexpr int MAX_JSON_DEPTH = 512;

bool is_folder(const std::filesystem::path &path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

std::filesystem::path start_folder(const json &customer_data) {
  std::filesystem::path start = std::filesystem::absolute(BASE_FOLDER_KUNDEN);
  std::filesystem::create_directories(start);
  if (customer_data.is_null() || (customer_data.is_object() && customer_data.empty()))
    return start;
  if (!customer_data.is_object())
    throw std::invalid_argument("Kundendaten müssen ein JSON-Objekt sein");

  std::string folder_name;
  try {
    folder_name = customer_folder_name(customer_data);
  } catch (const std::invalid_argument &) {
    // A number that could lead outside Kunden names no folder of ours: the dialog opens in
    // Kunden, and the user can still pick the file.
    return start;
  }
  const std::filesystem::path customer_folder = start / folder_name;
  if (!is_folder(customer_folder))
    return start;
  const std::filesystem::path year_folder = customer_folder / local_year_month().year;
  return is_folder(year_folder) ? year_folder : customer_folder;
}

[[noreturn]] void fail_reading(const std::string &path, const std::string &why) {
  throw std::runtime_error(
      fmt::format("Die Datei „{}“ kann nicht geladen werden: {}", scrub_utf8(path), why));
}

// O_NONBLOCK keeps a named pipe from holding the call up; only regular files are read.
std::string read_project_file(const std::string &path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0)
    fail_reading(path, std::generic_category().message(errno));
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};

  struct stat st {};
  if (fstat(fd, &st) != 0)
    fail_reading(path, std::generic_category().message(errno));
  if (S_ISDIR(st.st_mode))
    fail_reading(path, "das ist ein Ordner, keine Datei");
  if (!S_ISREG(st.st_mode))
    fail_reading(path, "das ist keine gewöhnliche Datei");
  if (st.st_size > MAX_PROJECT_FILE_BYTES)
    fail_reading(path, "die Datei ist größer als 16 MiB und keine Projektdatei");

  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR)
        continue;
      fail_reading(path, std::generic_category().message(errno));
    }
    if (got == 0)
      break;
    bytes.append(buffer, static_cast<std::size_t>(got));
    // The file may grow after fstat.
    if (bytes.size() > static_cast<std::size_t>(MAX_PROJECT_FILE_BYTES))
      fail_reading(path, "die Datei ist größer als 16 MiB und keine Projektdatei");
  }
  return bytes;
}

json parse_project_file(const std::string &path, const std::string &bytes) {
  if (bytes.empty())
    fail_reading(path, "die Datei ist leer");
  if (bytes.starts_with("\xEF\xBB\xBF"))
    fail_reading(path, "die Datei beginnt mit einer Byte-Order-Mark (BOM); erwartet wird UTF-8 "
                       "ohne BOM");
  if (!is_valid_utf8(bytes))
    fail_reading(path, "die Datei ist nicht in UTF-8 geschrieben");
  try {
    return json::parse(bytes, [](int depth, json::parse_event_t, json &) {
      if (depth > MAX_JSON_DEPTH)
        throw std::runtime_error(fmt::format("mehr als {} Ebenen verschachtelt", MAX_JSON_DEPTH));
      return true;
    });
  } catch (const json::exception &e) {
    fail_reading(path, "kein gültiges JSON (" + scrub_utf8(e.what()) + ")");
  } catch (const std::runtime_error &e) {
    fail_reading(path, e.what());
  }
}

} // namespace

json load_json_from_file(Desktop &desktop, const json &customer_data) {
  OpenFileRequest request{"Projektdatei laden", "JSON Dateien", "*.json",
                          start_folder(customer_data)};
  const std::optional<std::string> chosen = desktop.open_file(request);
  if (!chosen || chosen->empty())
    return json{{"success", false}, {"cancelled", true}};

  // The pages hand "filepath" back for an overwrite: a path that JSON cannot carry unchanged
  // would lead the overwrite to another file.
  if (!is_valid_utf8(*chosen))
    fail_reading(*chosen, "der Pfad ist kein gültiges UTF-8");
  json data = parse_project_file(*chosen, read_project_file(*chosen));
  const std::string filename = std::filesystem::path(*chosen).filename().string();
  return json{
      {"success", true}, {"data", std::move(data)}, {"filename", filename}, {"filepath", *chosen}};
}

bool ask_overwrite(Desktop &desktop, const json &filename) {
  const std::string message = "Möchtest du die geladene Datei '" + text_of(filename) +
                              "' überschreiben?\n"
                              "\n"
                              "JA = Überschreiben (Gleiche Nummer)\n"
                              "NEIN = Als neue Datei speichern (Neue Nummer)";
  return desktop.ask_yes_no("Datei existiert", message);
}

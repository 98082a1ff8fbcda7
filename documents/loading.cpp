#include "documents/loading.h"

#include <cerrno>
#include <fcntl.h>
#include <fmt/core.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "core/utf8.h"

namespace {

// Project files are a few kilobytes; a file this large is not one, and reading it whole would
// only hold the page up.
constexpr off_t MAX_PROJECT_FILE_BYTES = 16 * 1024 * 1024;

[[noreturn]] void fail_reading(const std::string &path, const std::string &why) {
  throw UnreadableProjectFile(
      fmt::format("Die Datei „{}“ kann nicht geladen werden: {}", scrub_utf8(path), why), why);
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
    // Results are copied and written recursively; deeper nesting is refused rather than
    // risking the stack. `depth` counts the levels around an object or array that starts.
    return json::parse(bytes, [](int depth, json::parse_event_t event, json &) {
      const bool opens =
          event == json::parse_event_t::object_start || event == json::parse_event_t::array_start;
      if (opens && depth + 1 > MAX_JSON_NESTING)
        throw std::runtime_error(fmt::format("mehr als {} Ebenen verschachtelt", MAX_JSON_NESTING));
      return true;
    });
  } catch (const json::exception &e) {
    fail_reading(path, "kein gültiges JSON (" + scrub_utf8(e.what()) + ")");
  } catch (const std::runtime_error &e) {
    fail_reading(path, e.what());
  }
}

} // namespace

json load_project_file(const std::string &path) {
  // The pages hand "filepath" back for an overwrite: a path that JSON cannot carry unchanged
  // would lead the overwrite to another file.
  if (!is_valid_utf8(path))
    fail_reading(path, "der Pfad ist kein gültiges UTF-8");
  return parse_project_file(path, read_project_file(path));
}

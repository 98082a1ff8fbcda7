/*
 * Maps a URL path to a file on disk, reads that file and names its type, and converts between JSON
 * text and values. A page request starts at resolve_web_path, whose result is a path that
 * read_web_file and content_type_for can take. A call's text goes through parse_call_arguments,
 * which adds an array check to parse_limited_json. The functions share no state, and those that
 * return an optional report failure as nullopt.
 */
#include "app/bridge_support.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "core/utf8.h"

namespace fs = std::filesystem;

std::optional<fs::path> resolve_web_path(const fs::path &root, std::string_view url_path) {
  try {
    if (url_path.empty() || url_path.front() != '/')
      return std::nullopt;
    if (url_path.find('\0') != std::string_view::npos ||
        url_path.find('\\') != std::string_view::npos)
      return std::nullopt;

    fs::path relative;
    std::size_t start = 1;
    // For "/tabs/a.html" (12 characters) the first round cuts "tabs" at 1 to 5, the second
    // "a.html" at 6 to 12, and start becomes 13, which ends the loop. A start equal to the size is
    // still valid for substr and gives an empty segment, which is skipped.
    while (start <= url_path.size()) {
      const std::size_t slash = std::min(url_path.find('/', start), url_path.size());
      const std::string_view segment = url_path.substr(start, slash - start);
      start = slash + 1;
      if (segment.empty() || segment == ".")
        continue;
      if (segment == "..")
        return std::nullopt;
      relative /= std::string(segment);
    }
    if (url_path.back() == '/')
      relative /= "index.html";

    std::error_code ec;
    const fs::path real_root = fs::canonical(root, ec);
    if (ec)
      return std::nullopt;
    // Both sides are made canonical: a root that is itself reached through a link would otherwise
    // never be a prefix of the real file. A missing file also ends here, because canonical
    // requires the path to exist.
    const fs::path real_file = fs::canonical(real_root / relative, ec);
    if (ec)
      return std::nullopt;
    // Links inside the folder may point anywhere; what counts is where the file really is.
    const auto [root_end, file_it] =
        std::mismatch(real_root.begin(), real_root.end(), real_file.begin(), real_file.end());
    // The paths are compared by component, not by character, so "/srv/web2/a" does not count as
    // inside "/srv/web". A file path that is used up as well is the root itself.
    if (root_end != real_root.end() || file_it == real_file.end())
      return std::nullopt;
    if (!fs::is_regular_file(real_file, ec))
      return std::nullopt;
    return real_file;
  } catch (...) {
    return std::nullopt;
  }
}

std::string content_type_for(const fs::path &file) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> types = {{
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json; charset=utf-8"},
      {".txt", "text/plain; charset=utf-8"},
      {".map", "application/json; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".ico", "image/x-icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
  }};
  // Only the last suffix counts: "archiv.tar.gz" yields ".gz" and falls through to the default
  // type. The lambda takes unsigned char because tolower is undefined for negative values.
  std::string extension = file.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const auto &[ext, type] : types)
    if (ext == extension)
      return std::string(type);
  return "application/octet-stream";
}

std::optional<std::string> read_web_file(const fs::path &file) {
  try {
    std::ifstream in(file, std::ios::binary);
    if (!in)
      return std::nullopt;
    std::ostringstream content;
    content << in.rdbuf();
    // Inserting an empty file sets failbit on content, not on in, so an empty file still yields an
    // empty string.
    if (in.bad())
      return std::nullopt;
    return std::move(content).str();
  } catch (...) {
    return std::nullopt;
  }
}

namespace {

// Counts open brackets of both kinds with one counter and stops at the first one beyond the limit.
// Whether they match is left to the parser.
bool nesting_within(std::string_view text, int limit) {
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    if (in_string) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit)
        return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

} // namespace

std::optional<json> parse_limited_json(std::string_view text, int wrapping) {
  try {
    if (!nesting_within(text, MAX_JSON_NESTING + wrapping))
      return std::nullopt;
    // With exceptions switched off, bad JSON comes back as a discarded value, which is distinct
    // from a valid null.
    json value = json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded())
      return std::nullopt;
    return value;
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<json> parse_call_arguments(std::string_view text) {
  auto args = parse_limited_json(text, 1);
  if (!args || !args->is_array())
    return std::nullopt;
  return args;
}

std::string dump_result(const json &value) {
  // The -1 keeps the output on one line, and false leaves non-ASCII letters unescaped. The default
  // error handler would throw on broken UTF-8.
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string error_body(const std::string &message) { return dump_result(json{{"error", message}}); }

std::string valid_utf8(const std::string &text) {
  try {
    return scrub_utf8(text);
  } catch (...) {
    return {};
  }
}

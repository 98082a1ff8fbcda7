#pragma once
// What the window bridge and the HTTP bridge share: which file a request names, the headers
// every page carries, and how a call's arguments are read.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

/// Only the program's own scripts and styles may run; no inline script, no plugins, no foreign
/// frames or bases. Sent with every page in both modes.
inline constexpr const char *CONTENT_SECURITY_POLICY =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
    "object-src 'none'; base-uri 'none'; frame-ancestors 'self'; form-action 'self'";

/// The regular file inside `root` that the already percent-decoded `url_path` names ("/" and
/// folders ending in "/" mean their index.html), or nullopt for anything else, including every
/// way out of `root` ("..", symbolic links, NUL, backslashes). Never throws.
std::optional<std::filesystem::path> resolve_web_path(const std::filesystem::path &root,
                                                      std::string_view url_path);

/// The Content-Type for a page file, by extension; text types say charset=utf-8.
std::string content_type_for(const std::filesystem::path &file);

/// The whole file, or nullopt when it cannot be read. Never throws.
std::optional<std::string> read_web_file(const std::filesystem::path &file);

/// Any JSON value, or nullopt for text that is not JSON or nested deeper than
/// MAX_JSON_NESTING below the `wrapping` levels the caller puts around the values it carries
/// (the array of arguments, the message around it). Refused before parsing. Never throws.
std::optional<json> parse_limited_json(std::string_view text, int wrapping);

/// The positional arguments of a call sent as JSON text: an array, or nullopt for text that is
/// not JSON, not an array, or has an argument nested deeper than MAX_JSON_NESTING. Never throws.
std::optional<json> parse_call_arguments(std::string_view text);

/// A result as the bridges send it; text that is not valid UTF-8 is replaced, never thrown.
std::string dump_result(const json &value);

/// `text` with every sequence that is not valid UTF-8 replaced. Never throws.
std::string valid_utf8(const std::string &text);

/// {"error": message} as JSON text.
std::string error_body(const std::string &message);

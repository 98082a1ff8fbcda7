#pragma once
// The command line: which mode to start in, and the test seam for the dialogs.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct StartOptions {
  enum class Action { run, help, version, list_operations } action = Action::run;
  bool serve = false;
  /// Applies whenever browser mode runs, also as the fallback without a display; 0: any free port.
  int port = 0;
  std::optional<std::filesystem::path> desktop_script;
  /// --data: the data folder as given ("~" not yet expanded); absent: the working directory.
  std::optional<std::string> data_folder;
  /// --database: the PostgreSQL database several desks share; absent: the data folder's
  /// configuration file, else the data folder's own SQLite files.
  std::optional<std::string> database;
  /// --copy-to: copy the data folder's records into this empty database, then end.
  std::optional<std::string> copy_to;
};

struct CommandLine {
  std::optional<StartOptions> options; // empty when the command line is wrong
  std::string error;                   // one line, no line breaks, when options is empty
};

/// Reads the arguments after the program name. Never throws.
CommandLine parse_command_line(const std::vector<std::string> &args);

/// The text for --help, ending in a line break.
std::string usage_text();

/// The text for --version, ending in a line break.
std::string version_text();

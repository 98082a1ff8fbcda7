#pragma once
// Every file under Kunden that may be a document, with what stat says of it, and every folder
// that could not be read. The listing leaves an unreadable folder out without a word (a list
// shows what it can); the archive check and the first start's import must say so instead.
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

/// What stat says of a file; the times in nanoseconds.
struct FileState {
  long long size = -1, mtime = -1, ctime = -1;
};

/// A folder that could not be listed, or a file in one that could not be looked at.
struct UnreadablePath {
  std::string path;   ///< relative to the data folder, "/" separated
  std::string reason; ///< German, e.g. "keine Berechtigung"
};

struct KundenTree {
  std::unordered_map<std::string, FileState> files; ///< *.json and *.pdf by relative path
  std::vector<UnreadablePath> unreadable;           ///< in the order met
};

/// The project files and PDFs under Kunden (none when there is no Kunden), and what of it could
/// not be read. Hidden names, the
/// temporary files of a save in progress among them, are no documents and are left out, files
/// and folders alike. A symbolic link counts as the file it leads to; folders behind a link are
/// not entered, though Kunden itself may be one. Never throws for what the file system answers.
KundenTree read_kunden_tree();

/// Whether a name on `path` (relative, "/" separated) starts with a dot.
bool hidden_path(std::string_view path);

/// The state of the regular file at `path`, following links; 0, or the errno that stat gave
/// (ENOENT also for anything that is not a regular file).
int file_state(const std::string &path, FileState &state);

/// Why a file or folder could not be read, in German, for an errno value.
std::string read_error_text(int error);

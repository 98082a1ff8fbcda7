#pragma once
// What the operations need of the desktop: the open- and save-file dialogs, the yes/no
// question, the file manager and the viewer for documents. Real GTK dialogs in the program, a
// scripted stand-in for tests.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

struct OpenFileRequest {
  std::string title;
  std::string filter_name;
  std::string pattern;
  std::filesystem::path start_folder; // absolute
};

struct SaveFileRequest {
  std::string title;
  std::string filter_name;
  std::string pattern;
  std::filesystem::path start_folder; // absolute
  std::string suggested_name;
};

class Desktop {
public:
  virtual ~Desktop() = default;
  /// The chosen file's path as the dialog returned it, or nullopt when cancelled.
  /// Throws std::runtime_error when no dialog can be shown.
  virtual std::optional<std::string> open_file(const OpenFileRequest &request) = 0;
  /// True for yes, false for no, nullopt when the question was closed without an answer
  /// (Escape, the window's close button). Throws std::runtime_error when no dialog can be shown.
  virtual std::optional<bool> ask_yes_no(const std::string &title, const std::string &message) = 0;
  /// Shows an existing folder in the file manager. Throws std::runtime_error, saying why, when
  /// the file manager could not be started or its launcher reported a failure.
  virtual void open_folder(const std::filesystem::path &absolute_path) = 0;
  /// The path the user chose to save to (confirmed if it exists), or nullopt when cancelled.
  /// Throws std::runtime_error when no dialog can be shown.
  virtual std::optional<std::string> save_file(const SaveFileRequest &request) = 0;
  /// Opens an existing file in the desktop's program for it (a PDF viewer). Throws
  /// std::runtime_error on failure.
  virtual void open_document(const std::filesystem::path &absolute_path) = 0;
  /// For a program that is stopping: the dialog that is open, and every dialog asked for from
  /// now on, end as closed without an answer, so that no call waits for a person. Safe from
  /// any thread. Stand-ins that never wait need not do anything.
  virtual void close_dialogs() {}
};

/// Real dialogs and file manager; dialogs run on the GTK main thread whichever thread calls.
/// Lives in the UI module (app/ui_module.h), which the program loads only where a display is.
std::unique_ptr<Desktop> make_gtk_desktop();

/// A message with an OK button, shown until the user closes it; on the main thread after GTK's
/// set-up. Lives in the UI module.
void show_gtk_notice(const std::string &title, const std::string &message);

/// Answers from the lines of `script`, logging each request to `script` + ".log".
std::unique_ptr<Desktop> make_scripted_desktop(const std::filesystem::path &script);

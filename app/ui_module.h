#pragma once
// The window and the native dialogs live in a module of their own (druckkontor_ui.so, found
// through app/program_files.h), loaded only where a display is wanted: browser mode without one
// starts in a few milliseconds and a few MiB, without GTK and WebKit.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/operations.h"
#include "core/json.h"

class Desktop;

/// Runs one operation for the window bridge; the executable passes call_operation with its desktop.
using OperationCaller = std::function<CallOutcome(std::string_view name, const json &args)>;

/// The GTK main loop of the main thread, for browser mode with a display.
class MainLoop {
public:
  virtual ~MainLoop() = default;
  /// Runs until quit(); on the main thread.
  virtual void run() = 0;
  /// Safe from any thread, also before run() has begun.
  virtual void quit() = 0;
};

struct WindowOptions {
  std::filesystem::path web_root;
  std::string title = "Druckkontor";
  /// A socket from claim_window() (app/window_raise.h) whose requests bring the window to the
  /// front, or -1. The window closes it.
  int raise_listener = -1;
  /// Gets each answer's text once the page's engine holds its own copy, or is empty. (The
  /// executable keeps the memory of long answers for the next one, which this module cannot:
  /// it has no part in the executable's allocator bookkeeping.)
  std::function<void(std::string answer)> answer_sent;
};

struct UiModule {
  /// Initialises GTK on the calling (main) thread with the application id and icon of the
  /// desktop entry, the icon looked up in `icons` too; false when no display can be opened.
  bool (*open_display)(const std::filesystem::path &icons);
  /// Real dialogs and file manager; made on the main thread after open_display() succeeded.
  std::unique_ptr<Desktop> (*make_desktop)();
  std::unique_ptr<MainLoop> (*make_main_loop)();
  /// Shows the pages in a window of 1400 x 900 until it is closed or SIGINT/SIGTERM closes it.
  /// Returns the exit code.
  int (*run_window)(const OperationCaller &call, const WindowOptions &options);
  /// A message with an OK button until the user closes it; after open_display() succeeded.
  void (*show_notice)(const std::string &title, const std::string &message);
};

inline constexpr const char *UI_MODULE_FILE = "druckkontor_ui.so";
inline constexpr const char *UI_MODULE_ENTRY = "druckkontor_ui_module";
using UiModuleEntry = const UiModule *(*)();

#pragma once
// Browser mode: the pages and the operations over HTTP on the loopback interface.
#include <filesystem>
#include <functional>
#include <memory>

class Desktop;
class MainLoop;

struct BrowserModeOptions {
  int port = 0; // 0: a free port
  std::filesystem::path web_root;
  /// Called on this (the main) thread once the address line is out. With a display it returns
  /// the GTK main loop, which then runs here for the dialogs while calls are served from other
  /// threads; null otherwise. May be empty.
  std::function<std::unique_ptr<MainLoop>()> start_display;
};

/// Binds 127.0.0.1, prints the address line with the token, serves until SIGINT or SIGTERM and
/// lets the call in progress finish. Returns the exit code: 0 after a signal, 1 if the port
/// could not be bound (nothing printed on standard output then).
int run_browser_mode(Desktop &desktop, const BrowserModeOptions &options);

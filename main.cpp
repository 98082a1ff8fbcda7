// Druckkontor: sets up the databases, then shows the pages in a window, or serves them to a
// browser where no display can be opened or --serve asks for it.
#include <dlfcn.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/bridge_support.h"
#include "app/cli.h"
#include "app/data_folder.h"
#include "app/desktop.h"
#include "app/instance_lock.h"
#include "app/operations.h"
#include "app/program_files.h"
#include "app/serve.h"
#include "app/ui_module.h"
#include "app/window_raise.h"
#include "core/allocator.h"
#include "pdf/extra_module.h"
#include "store/shared_module.h"
#include "store/store.h"

namespace {

// Without any display nothing can be shown, the file manager included; saying so at once beats
// a call that waits for a dialog nobody sees.
class HeadlessDesktop final : public Desktop {
public:
  std::optional<std::string> open_file(const OpenFileRequest &) override {
    throw std::runtime_error(
        "Der Dateidialog kann nicht angezeigt werden: kein Bildschirm verfügbar.");
  }
  std::optional<bool> ask_yes_no(const std::string &, const std::string &) override {
    throw std::runtime_error(
        "Die Rückfrage kann nicht angezeigt werden: kein Bildschirm verfügbar.");
  }
  void open_folder(const std::filesystem::path &) override {
    throw std::runtime_error(
        "Der Dateimanager kann nicht geöffnet werden: kein Bildschirm verfügbar.");
  }
  std::optional<std::string> save_file(const SaveFileRequest &) override {
    throw std::runtime_error(
        "Der Speichern-Dialog kann nicht angezeigt werden: kein Bildschirm verfügbar.");
  }
  void open_document(const std::filesystem::path &) override {
    throw std::runtime_error(
        "Das Anzeigeprogramm kann nicht gestartet werden: kein Bildschirm verfügbar.");
  }
};

// Browser mode prints its address before GTK and WebKit are loaded, which takes a moment; a
// dialog asked for meanwhile waits here for the real desktop.
class DeferredDesktop final : public Desktop {
public:
  explicit DeferredDesktop(std::shared_future<Desktop *> real) : real_(std::move(real)) {}
  std::optional<std::string> open_file(const OpenFileRequest &request) override {
    return real()->open_file(request);
  }
  std::optional<bool> ask_yes_no(const std::string &title, const std::string &message) override {
    return real()->ask_yes_no(title, message);
  }
  void open_folder(const std::filesystem::path &absolute_path) override {
    real()->open_folder(absolute_path);
  }
  std::optional<std::string> save_file(const SaveFileRequest &request) override {
    return real()->save_file(request);
  }
  void open_document(const std::filesystem::path &absolute_path) override {
    real()->open_document(absolute_path);
  }
  void close_dialogs() override {
    closed_ = true;
    if (real_.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
      real_.get()->close_dialogs();
  }

private:
  // A stop that came while GTK was still loading reaches the real desktop before its first
  // dialog.
  Desktop *real() {
    Desktop *desktop = real_.get();
    if (closed_)
      desktop->close_dialogs();
    return desktop;
  }

  std::shared_future<Desktop *> real_;
  std::atomic<bool> closed_{false};
};

bool display_named() {
  for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char *value = std::getenv(name);
    if (value && *value)
      return true;
  }
  return false;
}

// GTK cannot be unloaded, so the module stays for the life of the process.
const UiModule *load_ui_module(const std::filesystem::path &module, std::string &error) {
  const std::string file = module.string();
  void *handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char *why = dlerror();
    error = why ? why : file;
    return nullptr;
  }
  const auto entry = reinterpret_cast<UiModuleEntry>(dlsym(handle, UI_MODULE_ENTRY));
  if (!entry) {
    error = std::string(UI_MODULE_ENTRY) + " fehlt in " + file;
    return nullptr;
  }
  return entry();
}

/// The module with GTK set up on this thread, or null (with a reason) when nothing can be shown.
const UiModule *open_display(const ProgramFiles &files, std::string &why_not) {
  if (!display_named()) {
    why_not = "Kein Bildschirm gefunden";
    return nullptr;
  }
  std::string error;
  const UiModule *ui = load_ui_module(files.ui_module, error);
  if (!ui) {
    why_not = "Fenster-Modul nicht geladen (" + error + ")";
    return nullptr;
  }
  if (!ui->open_display(files.icons)) {
    why_not = "Der Bildschirm lässt sich nicht öffnen";
    return nullptr;
  }
  return ui;
}

/// True when this process may use the data folder in the working directory. A second instance
/// is told so on standard error and, in desktop mode where a display opens, in a dialog.
bool hold_data_folder(const StartOptions &options) {
  const InstanceLock lock = lock_data_folder(std::filesystem::current_path());
  if (lock.held)
    return true;
  if (!lock.held_elsewhere) {
    // Without a working lock the program still runs; it merely cannot tell a second instance.
    std::fprintf(stderr, "druckkontor: Warnung: %s\n", lock.refusal.c_str());
    return true;
  }
  std::fprintf(stderr, "druckkontor: %s\n", lock.refusal.c_str());
  if (!options.serve && !options.desktop_script) {
    std::string why_not;
    if (const UiModule *ui = open_display(program_files(), why_not))
      ui->show_notice("Druckkontor läuft bereits", lock.refusal);
  }
  return false;
}

int run_window(const UiModule &ui, Desktop &desktop, const WindowOptions &window) {
  const OperationCaller call = [&desktop](std::string_view name, const json &args) {
    return call_operation(desktop, name, args);
  };
  WindowOptions options = window;
  options.answer_sent = keep_text_room;
  return ui.run_window(call, options);
}

// The id of the desktop's start-up notification for this start; GTK takes it from the
// environment when it starts, so it is read before.
std::string startup_id() {
  for (const char *name : {"DESKTOP_STARTUP_ID", "XDG_ACTIVATION_TOKEN"}) {
    const char *value = std::getenv(name);
    if (value && *value)
      return value;
  }
  return {};
}

constexpr auto RAISE_TIMEOUT = std::chrono::seconds(10);

/// What a window start finds: the socket that makes it the data folder's window, or the exit
/// code when a running window took over.
struct WindowClaim {
  int listener = -1;
  std::optional<int> exit_code;
};

std::optional<int> hand_over(RaiseAnswer answer) {
  if (answer == RaiseAnswer::raised) {
    std::fputs("druckkontor: Druckkontor läuft bereits mit diesem Datenordner; das Fenster "
               "wurde nach vorn geholt.\n",
               stderr);
    return 0;
  }
  if (answer == RaiseAnswer::no_answer) {
    std::fputs("druckkontor: Druckkontor läuft bereits mit diesem Datenordner, aber das Fenster "
               "antwortet nicht.\n",
               stderr);
    return 1;
  }
  return std::nullopt;
}

WindowClaim claim_or_hand_over(const std::string &name, const std::string &startup) {
  // A window that ends between a failed claim and the question leaves the name free again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int listener = claim_window(name);
    if (listener >= 0)
      return {listener, std::nullopt};
    if (const auto code = hand_over(ask_window_to_raise(name, startup, RAISE_TIMEOUT)))
      return {-1, code};
  }
  return {};
}

// --copy-to: the data folder's records into an empty shared database, while no program works
// on the data folder.
int copy_data_folder(const std::filesystem::path &data, const std::string &url) {
  const InstanceLock lock = lock_data_folder(data);
  if (!lock.held && lock.held_elsewhere) {
    std::fprintf(stderr, "druckkontor: %s Bitte Druckkontor dort erst beenden.\n",
                 lock.refusal.c_str());
    return 1;
  }
  try {
    store().set_up();
    settle_records();
    const CopyCounts copied = copy_to_shared_store(url);
    std::printf("Kopiert nach %s:\n"
                "  %lld Kunden\n  %lld Firmendatensätze\n  %lld Filamente, %lld Drucker, "
                "%lld Einstellungen\n  %lld Dokumente\n  %lld Journalzeilen\n  %lld Zahlungen\n"
                "  %lld Dateien (%lld Bytes), jede an ihrer Prüfsumme geprüft\n",
                url.c_str(), copied.customers, copied.suppliers, copied.filaments, copied.printers,
                copied.preferences, copied.documents, copied.journal, copied.payments, copied.files,
                copied.bytes);
    return 0;
  } catch (const std::exception &e) {
    std::fprintf(stderr, "druckkontor: %s\n", e.what());
    return 1;
  }
}

} // namespace

int main(int argc, char **argv) {
  const CommandLine command_line =
      parse_command_line(std::vector<std::string>(argv + 1, argv + argc));
  if (!command_line.options) {
    std::fprintf(stderr, "%s\n", command_line.error.c_str());
    return 2;
  }
  const StartOptions &options = *command_line.options;
  if (options.action == StartOptions::Action::help) {
    std::fputs(usage_text().c_str(), stdout);
    return 0;
  }
  if (options.action == StartOptions::Action::version) {
    std::fputs(version_text().c_str(), stdout);
    return 0;
  }
  if (options.action == StartOptions::Action::list_operations) {
    // Scripts and test tools take the names from here instead of keeping copies.
    for (const Operation &operation : operation_table())
      std::printf("%s\n", operation.name.c_str());
    return 0;
  }

  // A reader that went away must not end the program in the middle of a save.
  signal(SIGPIPE, SIG_IGN);
  keep_working_memory();

  std::optional<std::filesystem::path> desktop_script = options.desktop_script;
  WindowOptions window;
  std::string raise_name;
  const std::string startup = startup_id();
  try {
    if (options.data_folder) {
      // Named on the command line before the data folder changes the working directory.
      if (desktop_script)
        desktop_script = std::filesystem::absolute(*desktop_script);
      enter_data_folder(expand_home(*options.data_folder, std::getenv("HOME")));
    }
    const auto data = std::filesystem::current_path();
    window.title = window_title(data, std::getenv("HOME"));
    // A window already open on this data folder comes to the front instead of a second one.
    if (!options.serve && display_named()) {
      raise_name = raise_socket_name(data);
      if (const auto code = hand_over(ask_window_to_raise(raise_name, startup, RAISE_TIMEOUT)))
        return *code;
    }
    set_shared_store_module_file(program_files().shared_store_module);
    if (options.copy_to)
      return copy_data_folder(data, *options.copy_to);
    // Only after the open window had its chance to come forward: a second start of the window
    // then ends quietly instead of with the lock's refusal.
    if (!hold_data_folder(options))
      return 1;
    const std::optional<std::string> database =
        options.database ? options.database : configured_database(data);
    if (database)
      use_store(make_shared_store(*database));
  } catch (const std::exception &e) {
    std::fprintf(stderr, "druckkontor: %s\n", e.what());
    return 1;
  }

  try {
    store().set_up();
    settle_records();
  } catch (const std::exception &e) {
    std::fprintf(stderr, "druckkontor: Die Datenbanken konnten nicht eingerichtet werden: %s\n",
                 e.what());
    return 1;
  } catch (...) {
    std::fputs("druckkontor: Die Datenbanken konnten nicht eingerichtet werden.\n", stderr);
    return 1;
  }

  try {
    const ProgramFiles files = program_files();
    set_pdf_extra_module_file(files.pdf_module);
    const auto &web_root = files.web;
    window.web_root = web_root;
    const auto start_window = [&](const UiModule &ui, Desktop &desktop) {
      if (!raise_name.empty()) {
        const WindowClaim claim = claim_or_hand_over(raise_name, startup);
        if (claim.exit_code)
          return *claim.exit_code;
        window.raise_listener = claim.listener;
      }
      return run_window(ui, desktop, window);
    };

    if (desktop_script) {
      // The scripted desktop needs no display, but the window does.
      const auto desktop = make_scripted_desktop(*desktop_script);
      if (!options.serve) {
        std::string why_not;
        if (const UiModule *ui = open_display(files, why_not))
          return start_window(*ui, *desktop);
        std::fprintf(stderr, "druckkontor: %s, Druckkontor startet im Browser-Modus.\n",
                     why_not.c_str());
      }
      return run_browser_mode(*desktop, {options.port, web_root, {}});
    }

    if (!options.serve) {
      std::string why_not;
      if (const UiModule *ui = open_display(files, why_not)) {
        // Made on the main thread after GTK's set-up: the GTK dialogs run on this thread.
        const auto desktop = ui->make_desktop();
        return start_window(*ui, *desktop);
      }
      std::fprintf(stderr, "druckkontor: %s, Druckkontor startet im Browser-Modus.\n",
                   why_not.c_str());
      HeadlessDesktop headless;
      return run_browser_mode(headless, {options.port, web_root, {}});
    }

    // Browser mode shows its dialogs on this machine's display too, when there is one.
    std::promise<Desktop *> ready;
    DeferredDesktop deferred(ready.get_future().share());
    std::unique_ptr<Desktop> real;
    const auto start_display = [&]() -> std::unique_ptr<MainLoop> {
      std::unique_ptr<MainLoop> loop;
      try {
        std::string why_not;
        if (const UiModule *ui = open_display(files, why_not)) {
          real = ui->make_desktop();
          loop = ui->make_main_loop();
        }
      } catch (const std::exception &e) {
        std::fprintf(stderr, "druckkontor: Dialoge nicht verfügbar: %s\n", e.what());
      } catch (...) {
      }
      // GTK dialogs without the loop that runs them would wait forever.
      if (!real || !loop) {
        real = std::make_unique<HeadlessDesktop>();
        loop.reset();
      }
      ready.set_value(real.get());
      return loop;
    };
    return run_browser_mode(deferred, {options.port, web_root, start_display});
  } catch (const std::exception &e) {
    std::fprintf(stderr, "druckkontor: %s\n", e.what());
    return 1;
  }
}

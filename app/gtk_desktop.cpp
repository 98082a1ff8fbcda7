// The real dialogs and the file manager. GTK runs on the main thread only: calls from the HTTP
// workers are handed to the main loop and wait for the answer there.
#include <gtk/gtk.h>

#include <signal.h>

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <future>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "app/bridge_support.h"
#include "app/desktop.h"

namespace {

// The dialogs being run (on the main thread, where alone this list is touched) and whether the
// program is stopping, which close_dialogs() says from any thread.
std::vector<GtkWidget *> running_dialogs;
std::atomic<bool> dialogs_closed{false};

// Both dialogs belong to an owner window of their own that is never shown but kept above all
// others, so they neither hide behind the page window nor block it; it goes with the dialog.
class OwnedDialog {
public:
  OwnedDialog() : owner_(gtk_window_new(GTK_WINDOW_TOPLEVEL)) {
    gtk_window_set_keep_above(GTK_WINDOW(owner_), TRUE);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(owner_), TRUE);
  }
  ~OwnedDialog() {
    if (dialog_)
      gtk_widget_destroy(dialog_);
    gtk_widget_destroy(owner_);
  }
  OwnedDialog(const OwnedDialog &) = delete;
  OwnedDialog &operator=(const OwnedDialog &) = delete;

  GtkWindow *owner() const { return GTK_WINDOW(owner_); }
  void adopt(GtkWidget *dialog) {
    dialog_ = dialog;
    gtk_window_set_keep_above(GTK_WINDOW(dialog_), TRUE);
    gtk_window_set_position(GTK_WINDOW(dialog_), GTK_WIN_POS_CENTER);
  }
  /// Runs a nested main loop until the user answers, or the program stops.
  int run() {
    if (dialogs_closed)
      return GTK_RESPONSE_DELETE_EVENT;
    gtk_window_present(GTK_WINDOW(dialog_));
    running_dialogs.push_back(dialog_);
    const int response = gtk_dialog_run(GTK_DIALOG(dialog_));
    std::erase(running_dialogs, dialog_);
    return response;
  }
  GtkWidget *dialog() const { return dialog_; }

private:
  GtkWidget *owner_;
  GtkWidget *dialog_ = nullptr;
};

// A file chooser showing the files of one pattern from `start_folder`, local files only.
GtkFileChooser *adopt_file_chooser(OwnedDialog &owned, GtkFileChooserAction action,
                                   const char *accept_label, const std::string &title,
                                   const std::string &filter_name, const std::string &pattern,
                                   const std::filesystem::path &start_folder) {
  owned.adopt(gtk_file_chooser_dialog_new(title.c_str(), owned.owner(), action, "_Abbrechen",
                                          GTK_RESPONSE_CANCEL, accept_label, GTK_RESPONSE_ACCEPT,
                                          nullptr));
  GtkFileChooser *chooser = GTK_FILE_CHOOSER(owned.dialog());
  GtkFileFilter *filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, filter_name.c_str());
  gtk_file_filter_add_pattern(filter, pattern.c_str());
  gtk_file_chooser_add_filter(chooser, filter); // the chooser takes the floating reference
  gtk_file_chooser_set_filter(chooser, filter);
  gtk_file_chooser_set_current_folder(chooser, start_folder.c_str());
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_dialog_set_default_response(GTK_DIALOG(owned.dialog()), GTK_RESPONSE_ACCEPT);
  return chooser;
}

/// Runs the chooser: the file the user accepted, or nothing.
std::optional<std::string> chosen_file(OwnedDialog &owned, GtkFileChooser *chooser) {
  if (owned.run() != GTK_RESPONSE_ACCEPT)
    return std::nullopt;
  gchar *filename = gtk_file_chooser_get_filename(chooser);
  if (!filename)
    return std::nullopt;
  std::string path(filename);
  g_free(filename);
  return path;
}

std::optional<std::string> show_open_dialog(const OpenFileRequest &request) {
  OwnedDialog owned;
  GtkFileChooser *chooser =
      adopt_file_chooser(owned, GTK_FILE_CHOOSER_ACTION_OPEN, "_Öffnen", request.title,
                         request.filter_name, request.pattern, request.start_folder);
  return chosen_file(owned, chooser);
}

std::optional<std::string> show_save_dialog(const SaveFileRequest &request) {
  OwnedDialog owned;
  GtkFileChooser *chooser =
      adopt_file_chooser(owned, GTK_FILE_CHOOSER_ACTION_SAVE, "_Speichern", request.title,
                         request.filter_name, request.pattern, request.start_folder);
  gtk_file_chooser_set_current_name(chooser, request.suggested_name.c_str());
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  return chosen_file(owned, chooser);
}

std::optional<bool> show_question(const std::string &title, const std::string &message) {
  OwnedDialog owned;
  owned.adopt(gtk_message_dialog_new(owned.owner(), GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                     GTK_BUTTONS_NONE, "%s", message.c_str()));
  gtk_window_set_title(GTK_WINDOW(owned.dialog()), title.c_str());
  gtk_dialog_add_buttons(GTK_DIALOG(owned.dialog()), "_Nein", GTK_RESPONSE_NO, "_Ja",
                         GTK_RESPONSE_YES, nullptr);
  // Return keeps the old file: only a deliberate "Ja" overwrites anything.
  gtk_dialog_set_default_response(GTK_DIALOG(owned.dialog()), GTK_RESPONSE_NO);
  // Escape and the close button answer neither: the caller must not take that for "Nein".
  switch (owned.run()) {
  case GTK_RESPONSE_YES:
    return true;
  case GTK_RESPONSE_NO:
    return false;
  default:
    return std::nullopt;
  }
}

// As if the user had closed each dialog: the callers take that for no answer.
gboolean close_running_dialogs(gpointer) {
  for (GtkWidget *dialog : std::vector<GtkWidget *>(running_dialogs))
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_DELETE_EVENT);
  return G_SOURCE_REMOVE;
}

struct MainThreadCall {
  std::function<void()> work;
  std::promise<void> done;
};

gboolean run_main_thread_call(gpointer data) {
  auto *call = static_cast<MainThreadCall *>(data);
  try {
    call->work();
    call->done.set_value();
  } catch (...) {
    call->done.set_exception(std::current_exception());
  }
  return G_SOURCE_REMOVE;
}

// The program ignores SIGPIPE, and an ignored signal stays ignored across exec: the file manager
// that gio or xdg-open starts gets the ordinary dispositions back.
void restore_signals(gpointer) {
  signal(SIGPIPE, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

class GtkDesktop final : public Desktop {
public:
  GtkDesktop()
      : main_thread_(std::this_thread::get_id()),
        has_display_(gdk_display_get_default() != nullptr) {}

  std::optional<std::string> open_file(const OpenFileRequest &request) override {
    require_display("Der Dateidialog");
    std::optional<std::string> answer;
    on_main_thread([&] { answer = show_open_dialog(request); });
    return answer;
  }

  std::optional<bool> ask_yes_no(const std::string &title, const std::string &message) override {
    require_display("Die Rückfrage");
    std::optional<bool> answer;
    on_main_thread([&] { answer = show_question(title, message); });
    return answer;
  }

  // xdg-open only where gio is missing: after a failing gio it would fall back to whatever
  // browser it finds, which is not the file manager the user asked for.
  void open_folder(const std::filesystem::path &absolute_path) override {
    open_with_desktop(absolute_path, "Der Dateimanager");
  }

  std::optional<std::string> save_file(const SaveFileRequest &request) override {
    require_display("Der Speichern-Dialog");
    std::optional<std::string> answer;
    on_main_thread([&] { answer = show_save_dialog(request); });
    return answer;
  }

  void open_document(const std::filesystem::path &absolute_path) override {
    open_with_desktop(absolute_path, "Das Anzeigeprogramm");
  }

  // Set before the main loop is asked: a dialog that had not begun when the loop gets to this
  // sees the flag and does not show itself.
  void close_dialogs() override {
    dialogs_closed = true;
    g_idle_add(close_running_dialogs, nullptr);
  }

private:
  static void open_with_desktop(const std::filesystem::path &absolute_path, const char *what) {
    const Launch by_gio = launch({"gio", "open", absolute_path.string()});
    if (by_gio.outcome == Launch::opened)
      return;
    if (by_gio.outcome == Launch::failed)
      throw std::runtime_error(std::string(what) + " meldet: " + by_gio.reason);
    const Launch by_xdg = launch({"xdg-open", absolute_path.string()});
    if (by_xdg.outcome == Launch::opened)
      return;
    if (by_xdg.outcome == Launch::failed)
      throw std::runtime_error(std::string(what) + " meldet: " + by_xdg.reason);
    throw std::runtime_error(std::string(what) + " wurde nicht gefunden (gio: " + by_gio.reason +
                             "; xdg-open: " + by_xdg.reason + ")");
  }

  void require_display(const char *what) const {
    if (!has_display_)
      throw std::runtime_error(std::string(what) +
                               " kann nicht angezeigt werden: kein Bildschirm verfügbar.");
  }

  void on_main_thread(std::function<void()> work) const {
    if (std::this_thread::get_id() == main_thread_) {
      work();
      return;
    }
    MainThreadCall call{std::move(work), {}};
    auto done = call.done.get_future();
    g_idle_add(run_main_thread_call, &call);
    done.get();
  }

  struct Launch {
    enum Outcome { opened, failed, not_started } outcome;
    std::string reason; // for failed and not_started
  };

  // gio and xdg-open exit once the file manager runs, or fail with a status and a line on
  // standard error when none can be started: that verdict is the answer. Their standard error
  // goes to an anonymous file rather than a pipe, because the file manager inherits it and
  // must not be killed by a closed pipe long after we stopped listening.
  static Launch launch(const std::vector<std::string> &args) {
    std::vector<gchar *> argv;
    for (const auto &arg : args)
      argv.push_back(const_cast<gchar *>(arg.c_str()));
    argv.push_back(nullptr);
    const int errors_fd = memfd_create("druckkontor-launcher", MFD_CLOEXEC);
    if (errors_fd < 0)
      return {Launch::not_started, std::generic_category().message(errno)};
    GPid pid = 0;
    GError *error = nullptr;
    // Their chatter on standard output must not mix with the address line on ours.
    const gboolean started = g_spawn_async_with_pipes_and_fds(
        nullptr, argv.data(), nullptr,
        static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                 G_SPAWN_DO_NOT_REAP_CHILD),
        restore_signals, nullptr, -1, -1, errors_fd, nullptr, nullptr, 0, &pid, nullptr, nullptr,
        nullptr, &error);
    if (!started) {
      Launch result{Launch::not_started, error ? error->message : "nicht gestartet"};
      g_clear_error(&error);
      close(errors_fd);
      return result;
    }

    // A launcher that keeps running (xdg-open holds some file managers in the foreground) has
    // started one; it is reaped in the background.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int status = 0;
    for (;;) {
      const pid_t done = waitpid(pid, &status, WNOHANG);
      if (done == pid)
        break;
      if (done < 0 && errno != EINTR) {
        close(errors_fd);
        return {Launch::opened, {}};
      }
      if (std::chrono::steady_clock::now() > deadline) {
        std::thread([pid] {
          int ignored = 0;
          while (waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
          }
        }).detach();
        close(errors_fd);
        return {Launch::opened, {}};
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const std::string said = last_line(errors_fd);
    close(errors_fd);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
      return {Launch::opened, {}};
    std::string how =
        WIFEXITED(status)
            ? args[0] + " endete mit Status " + std::to_string(WEXITSTATUS(status))
            : args[0] + " wurde durch Signal " + std::to_string(WTERMSIG(status)) + " beendet";
    return {Launch::failed, said.empty() ? how : said + " (" + how + ")"};
  }

  /// The last non-empty line the launcher wrote to standard error, at most 500 bytes of it.
  static std::string last_line(int fd) {
    std::string text;
    char buffer[4096];
    off_t offset = 0;
    for (;;) {
      const ssize_t got = pread(fd, buffer, sizeof buffer, offset);
      if (got <= 0)
        break;
      offset += got;
      text.append(buffer, static_cast<std::size_t>(got));
      if (text.size() > 64 * 1024)
        text.erase(0, text.size() - 8 * 1024);
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
      text.pop_back();
    const std::size_t start = text.find_last_of('\n');
    std::string line = start == std::string::npos ? text : text.substr(start + 1);
    if (line.size() > 500)
      line.resize(500);
    return valid_utf8(line);
  }

  std::thread::id main_thread_;
  bool has_display_;
};

} // namespace

std::unique_ptr<Desktop> make_gtk_desktop() { return std::make_unique<GtkDesktop>(); }

void show_gtk_notice(const std::string &title, const std::string &message) {
  OwnedDialog owned;
  owned.adopt(gtk_message_dialog_new(owned.owner(), GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING,
                                     GTK_BUTTONS_OK, "%s", message.c_str()));
  gtk_window_set_title(GTK_WINDOW(owned.dialog()), title.c_str());
  owned.run();
}

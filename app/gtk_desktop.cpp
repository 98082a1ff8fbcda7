// The real dialogs and the file manager. GTK runs on the main thread only: calls from the HTTP
// workers are handed to the main loop and wait for the answer there.
#include <gtk/gtk.h>

#include <signal.h>

#include <functional>
#include <future>
#include <stdexcept>
#include <thread>

#include "app/desktop.h"

namespace {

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
  /// Runs a nested main loop until the user answers.
  int run() {
    gtk_window_present(GTK_WINDOW(dialog_));
    return gtk_dialog_run(GTK_DIALOG(dialog_));
  }
  GtkWidget *dialog() const { return dialog_; }

private:
  GtkWidget *owner_;
  GtkWidget *dialog_ = nullptr;
};

std::optional<std::string> show_open_dialog(const OpenFileRequest &request) {
  OwnedDialog owned;
  owned.adopt(gtk_file_chooser_dialog_new(
      request.title.c_str(), owned.owner(), GTK_FILE_CHOOSER_ACTION_OPEN, "_Abbrechen",
      GTK_RESPONSE_CANCEL, "_Öffnen", GTK_RESPONSE_ACCEPT, nullptr));
  GtkFileChooser *chooser = GTK_FILE_CHOOSER(owned.dialog());
  GtkFileFilter *filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, request.filter_name.c_str());
  gtk_file_filter_add_pattern(filter, request.pattern.c_str());
  gtk_file_chooser_add_filter(chooser, filter); // the chooser takes the floating reference
  gtk_file_chooser_set_filter(chooser, filter);
  gtk_file_chooser_set_current_folder(chooser, request.start_folder.c_str());
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_dialog_set_default_response(GTK_DIALOG(owned.dialog()), GTK_RESPONSE_ACCEPT);

  if (owned.run() != GTK_RESPONSE_ACCEPT)
    return std::nullopt;
  gchar *filename = gtk_file_chooser_get_filename(chooser);
  if (!filename)
    return std::nullopt;
  std::string path(filename);
  g_free(filename);
  return path;
}

std::optional<std::string> show_save_dialog(const SaveFileRequest &request) {
  OwnedDialog owned;
  owned.adopt(gtk_file_chooser_dialog_new(
      request.title.c_str(), owned.owner(), GTK_FILE_CHOOSER_ACTION_SAVE, "_Abbrechen",
      GTK_RESPONSE_CANCEL, "_Speichern", GTK_RESPONSE_ACCEPT, nullptr));
  GtkFileChooser *chooser = GTK_FILE_CHOOSER(owned.dialog());
  GtkFileFilter *filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, request.filter_name.c_str());
  gtk_file_filter_add_pattern(filter, request.pattern.c_str());
  gtk_file_chooser_add_filter(chooser, filter);
  gtk_file_chooser_set_filter(chooser, filter);
  gtk_file_chooser_set_current_folder(chooser, request.start_folder.c_str());
  gtk_file_chooser_set_current_name(chooser, request.suggested_name.c_str());
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_dialog_set_default_response(GTK_DIALOG(owned.dialog()), GTK_RESPONSE_ACCEPT);

  if (owned.run() != GTK_RESPONSE_ACCEPT)
    return std::nullopt;
  gchar *filename = gtk_file_chooser_get_filename(chooser);
  if (!filename)
    return std::nullopt;
  std::string path(filename);
  g_free(filename);
  return path;
}

bool show_question(const std::string &title, const std::string &message) {
  OwnedDialog owned;
  owned.adopt(gtk_message_dialog_new(owned.owner(), GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                     GTK_BUTTONS_NONE, "%s", message.c_str()));
  gtk_window_set_title(GTK_WINDOW(owned.dialog()), title.c_str());
  gtk_dialog_add_buttons(GTK_DIALOG(owned.dialog()), "_Nein", GTK_RESPONSE_NO, "_Ja",
                         GTK_RESPONSE_YES, nullptr);
  // Return keeps the old file: only a deliberate "Ja" overwrites anything.
  gtk_dialog_set_default_response(GTK_DIALOG(owned.dialog()), GTK_RESPONSE_NO);
  return owned.run() == GTK_RESPONSE_YES;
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

  bool ask_yes_no(const std::string &title, const std::string &message) override {
    require_display("Die Rückfrage");
    bool yes = false;
    on_main_thread([&] { yes = show_question(title, message); });
    return yes;
  }

  void open_folder(const std::filesystem::path &absolute_path) override {
    open_with_desktop(absolute_path, "Dateimanager");
  }

  std::optional<std::string> save_file(const SaveFileRequest &request) override {
    require_display("Der Speichern-Dialog");
    std::optional<std::string> answer;
    on_main_thread([&] { answer = show_save_dialog(request); });
    return answer;
  }

  void open_document(const std::filesystem::path &absolute_path) override {
    open_with_desktop(absolute_path, "Anzeigeprogramm");
  }

private:
  static void open_with_desktop(const std::filesystem::path &absolute_path, const char *what) {
    GError *first_error = nullptr;
    if (spawn({"gio", "open", absolute_path.string()}, &first_error))
      return;
    GError *second_error = nullptr;
    if (spawn({"xdg-open", absolute_path.string()}, &second_error)) {
      g_clear_error(&first_error);
      return;
    }
    const std::string message =
        std::string(what) + " nicht gestartet: " + (first_error ? first_error->message : "gio") +
        "; " + (second_error ? second_error->message : "xdg-open");
    g_clear_error(&first_error);
    g_clear_error(&second_error);
    throw std::runtime_error(message);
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

  static bool spawn(const std::vector<std::string> &args, GError **error) {
    std::vector<gchar *> argv;
    for (const auto &arg : args)
      argv.push_back(const_cast<gchar *>(arg.c_str()));
    argv.push_back(nullptr);
    // Without DO_NOT_REAP_CHILD GLib spawns through an intermediate process: no zombies.
    // Their chatter must not mix with the address line on our standard output.
    return g_spawn_async(nullptr, argv.data(), nullptr,
                         static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL),
                         restore_signals, nullptr, nullptr, error);
  }

  std::thread::id main_thread_;
  bool has_display_;
};

} // namespace

std::unique_ptr<Desktop> make_gtk_desktop() { return std::make_unique<GtkDesktop>(); }

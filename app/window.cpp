// Desktop mode: the pages in a WebKitGTK window, calls through the window's message channel.
// Built into the UI module together with the GTK dialogs.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <deque>
#include <string>
#include <unistd.h>

#include "app/bridge_support.h"
#include "app/desktop.h"
#include "app/program_files.h"
#include "app/ui_module.h"
#include "app/window_raise.h"

namespace {

// Pages come from our own scheme rather than file://: they get a real origin of their own, so
// frames, fetch and module scripts behave as in browser mode, and every answer carries the CSP.
constexpr const char *SCHEME = "druckkontor";
constexpr const char *START_URI = "druckkontor://app/index.html";
constexpr const char *CHANNEL = "druckkontor";

struct PendingCall {
  std::string text;
  JSCContext *context;
  WebKitScriptMessageReply *reply;
};

// A dialog runs a nested main loop, during which the page may send further calls. They wait
// here and run after the one in progress, in order; a call is never started inside another.
class WindowBridge {
public:
  WindowBridge(const OperationCaller &call, const WindowOptions &options)
      : call_(call), answer_sent_(options.answer_sent), web_root_(options.web_root) {}
  ~WindowBridge() {
    if (idle_source_)
      g_source_remove(idle_source_);
    for (auto &call : queue_)
      release(call);
  }
  WindowBridge(const WindowBridge &) = delete;
  WindowBridge &operator=(const WindowBridge &) = delete;

  static gboolean on_message(WebKitUserContentManager *, JSCValue *value,
                             WebKitScriptMessageReply *reply, gpointer self) {
    static_cast<WindowBridge *>(self)->enqueue(value, reply);
    return TRUE;
  }

  static void on_scheme_request(WebKitURISchemeRequest *request, gpointer self) {
    try {
      static_cast<WindowBridge *>(self)->serve_page(request);
    } catch (...) {
      GError *error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "Seite nicht lesbar");
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
    }
  }

private:
  void enqueue(JSCValue *value, WebKitScriptMessageReply *reply) {
    char *text =
        jsc_value_is_string(value) ? jsc_value_to_string(value) : jsc_value_to_json(value, 0);
    queue_.push_back({text ? text : "", JSC_CONTEXT(g_object_ref(jsc_value_get_context(value))),
                      webkit_script_message_reply_ref(reply)});
    g_free(text);
    if (!running_ && !idle_source_)
      idle_source_ = g_idle_add(drain_queue, this);
  }

  static gboolean drain_queue(gpointer self) {
    auto *bridge = static_cast<WindowBridge *>(self);
    bridge->idle_source_ = 0;
    bridge->running_ = true;
    while (!bridge->queue_.empty()) {
      PendingCall call = bridge->queue_.front();
      bridge->queue_.pop_front();
      // Nothing may escape into GLib's dispatch, and every call gets its answer.
      try {
        bridge->answer(call);
      } catch (...) {
        reject(call, "Interner Fehler");
      }
      release(call);
    }
    bridge->running_ = false;
    return G_SOURCE_REMOVE;
  }

  void answer(const PendingCall &call) {
    // {"op": ..., "args": [...]}: two levels around each argument.
    const auto message = parse_limited_json(call.text, 2);
    if (!message || !message->is_object() || !message->contains("op") ||
        !(*message)["op"].is_string()) {
      reject(call, "Ungültige Nachricht an Druckkontor: erwartet {\"op\": Name, \"args\": [...]}");
      return;
    }
    const json args = message->contains("args") ? (*message)["args"] : json::array();
    if (!args.is_array()) {
      reject(call, "Die Argumente müssen ein JSON-Array sein.");
      return;
    }
    CallOutcome outcome = call_((*message)["op"].get<std::string>(), args);
    if (outcome.kind != CallOutcome::answered) {
      reject(call, outcome.error);
      return;
    }
    JSCValue *result = jsc_value_new_string(call.context, outcome.answer.c_str());
    if (answer_sent_)
      answer_sent_(std::move(outcome.answer));
    webkit_script_message_reply_return_value(call.reply, result);
    g_object_unref(result);
  }

  static void reject(const PendingCall &call, const std::string &error) {
    webkit_script_message_reply_return_error_message(call.reply, valid_utf8(error).c_str());
  }

  static void release(PendingCall &call) {
    webkit_script_message_reply_unref(call.reply);
    g_object_unref(call.context);
  }

  void serve_page(WebKitURISchemeRequest *request) const {
    std::optional<std::filesystem::path> file;
    if (GUri *uri =
            g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_NONE, nullptr)) {
      // g_uri_get_path keeps the escapes; a path with an escaped NUL is refused outright.
      const char *host = g_uri_get_host(uri);
      if (host && std::string_view(host) == "app") {
        if (char *path = g_uri_unescape_string(g_uri_get_path(uri), nullptr)) {
          file = resolve_web_path(web_root_, path);
          g_free(path);
        }
      }
      g_uri_unref(uri);
    }
    std::optional<std::string> content;
    if (file)
      content = read_web_file(*file);
    if (content) {
      respond(request, 200, content_type_for(*file), std::move(*content));
    } else {
      respond(request, 404, "application/json; charset=utf-8", error_body("Nicht gefunden"));
    }
  }

  static void respond(WebKitURISchemeRequest *request, guint status, const std::string &type,
                      std::string body) {
    const gsize size = body.size();
    GBytes *bytes = g_bytes_new(body.data(), size);
    GInputStream *stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse *response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    webkit_uri_scheme_response_set_status(response, status, nullptr);
    // WebKit wants the bare MIME type here; the pages declare their own charset.
    const std::string mime = type.substr(0, type.find(';'));
    webkit_uri_scheme_response_set_content_type(response, mime.c_str());
    SoupMessageHeaders *headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", type.c_str());
    soup_message_headers_append(headers, "Content-Security-Policy", CONTENT_SECURITY_POLICY);
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    soup_message_headers_append(headers, "Cache-Control", "no-cache");
    webkit_uri_scheme_response_set_http_headers(response, headers); // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }

  const OperationCaller &call_;
  const std::function<void(std::string)> &answer_sent_;
  std::filesystem::path web_root_;
  std::deque<PendingCall> queue_;
  bool running_ = false;
  guint idle_source_ = 0;
};

// The message channel is open to whatever the view shows, so the view shows only our pages.
gboolean on_decide_policy(WebKitWebView *, WebKitPolicyDecision *decision,
                          WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
    return FALSE;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  WebKitNavigationAction *action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const std::string_view uri =
      webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (uri.starts_with("druckkontor://app/") || uri == "about:blank" || uri == "about:srcdoc")
    return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

struct WindowState {
  GtkWidget *window;
  GMainLoop *loop;
  bool closed = false;
};

// The close button asks the pages first (their beforeunload handlers, as a browser would);
// a page with unsaved changes has the question below shown, and the window closes only when
// the view then agrees to close. A view whose page no longer answers is not waited for.
gboolean on_delete_event(GtkWidget *window, GdkEvent *, gpointer view) {
  if (!webkit_web_view_get_is_web_process_responsive(WEBKIT_WEB_VIEW(view))) {
    gtk_widget_destroy(window);
    return TRUE;
  }
  webkit_web_view_try_close(WEBKIT_WEB_VIEW(view));
  return TRUE;
}

void on_view_close(WebKitWebView *, gpointer data) {
  auto *state = static_cast<WindowState *>(data);
  if (!state->closed)
    gtk_widget_destroy(state->window);
}

// WebKit's own question for a page with unsaved changes is English; ours says what is at stake.
gboolean on_script_dialog(WebKitWebView *, WebKitScriptDialog *dialog, gpointer window) {
  if (webkit_script_dialog_get_dialog_type(dialog) != WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM)
    return FALSE;
  GtkWidget *question =
      gtk_message_dialog_new(GTK_WINDOW(window), GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING,
                             GTK_BUTTONS_NONE, "%s", "Es gibt ungespeicherte Änderungen.");
  gtk_message_dialog_format_secondary_text(
      GTK_MESSAGE_DIALOG(question), "%s",
      "Wenn die Seite jetzt geschlossen wird, gehen sie verloren.");
  gtk_window_set_title(GTK_WINDOW(question), "Ungespeicherte Änderungen");
  gtk_dialog_add_buttons(GTK_DIALOG(question), "_Zurück zur Seite", GTK_RESPONSE_CANCEL,
                         "Änderungen _verwerfen", GTK_RESPONSE_ACCEPT, nullptr);
  // Return keeps the changes: only a deliberate choice discards them.
  gtk_dialog_set_default_response(GTK_DIALOG(question), GTK_RESPONSE_CANCEL);
  const int response = gtk_dialog_run(GTK_DIALOG(question));
  gtk_widget_destroy(question);
  webkit_script_dialog_confirm_set_confirmed(dialog, response == GTK_RESPONSE_ACCEPT);
  return TRUE;
}

// Both signals may be dispatched in the same iteration; the window goes only once.
gboolean close_window(gpointer data) {
  auto *state = static_cast<WindowState *>(data);
  if (!state->closed)
    gtk_widget_destroy(state->window);
  return G_SOURCE_CONTINUE;
}

void on_window_destroyed(GtkWidget *, gpointer data) {
  auto *state = static_cast<WindowState *>(data);
  state->closed = true;
  g_main_loop_quit(state->loop);
}

class GlibMainLoop final : public MainLoop {
public:
  GlibMainLoop() : loop_(g_main_loop_new(nullptr, FALSE)) {}
  ~GlibMainLoop() override { g_main_loop_unref(loop_); }
  GlibMainLoop(const GlibMainLoop &) = delete;
  GlibMainLoop &operator=(const GlibMainLoop &) = delete;

  void run() override { g_main_loop_run(loop_); }
  // An idle source on the default context runs once the loop does, so an early quit is kept.
  void quit() override { g_idle_add(quit_now, loop_); }

private:
  static gboolean quit_now(gpointer loop) {
    g_main_loop_quit(static_cast<GMainLoop *>(loop));
    return G_SOURCE_REMOVE;
  }
  GMainLoop *loop_;
};

// The desktop groups windows by application id (WM_CLASS on X11, app_id on Wayland) and finds
// their icon and name through the desktop entry of the same id.
bool open_display(const std::filesystem::path &icons) {
  g_set_prgname(APP_ID);
  g_set_application_name("Druckkontor");
  if (!gtk_init_check(nullptr, nullptr))
    return false;
  // GTK's set-up makes the class from the name with a capital first letter; both must match.
  gdk_set_program_class(APP_ID);
  // Outside the system's icon folders (a staged install, the build folder) the icon is beside us.
  std::error_code ec;
  if (std::filesystem::is_directory(icons, ec))
    gtk_icon_theme_append_search_path(gtk_icon_theme_get_default(), icons.c_str());
  gtk_window_set_default_icon_name(APP_ID);
  return true;
}

// A start-up notification id carries the time of the click that started the second program;
// with it the window manager lets the running window take the focus.
guint32 time_of_startup_id(const std::string &id) {
  const auto at = id.rfind("_TIME");
  if (at == std::string::npos)
    return GDK_CURRENT_TIME;
  return static_cast<guint32>(std::strtoul(id.c_str() + at + 5, nullptr, 10));
}

gboolean on_raise_request(gint fd, GIOCondition, gpointer data) {
  auto *window = static_cast<GtkWindow *>(data);
  answer_raise_request(fd, [window](const std::string &startup_id) {
    if (!startup_id.empty())
      gtk_window_set_startup_id(window, startup_id.c_str());
    gtk_window_present_with_time(window, time_of_startup_id(startup_id));
  });
  return G_SOURCE_CONTINUE;
}

int run_window(const OperationCaller &call, const WindowOptions &options) {
  WindowBridge bridge(call, options);

  WebKitWebContext *context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, SCHEME, WindowBridge::on_scheme_request, &bridge,
                                         nullptr);
  WebKitSecurityManager *security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, SCHEME);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, SCHEME);

  WebKitUserContentManager *content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-with-reply-received::druckkontor",
                   G_CALLBACK(WindowBridge::on_message), &bridge);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, CHANNEL, nullptr);
  GtkWidget *view = webkit_web_view_new_with_user_content_manager(content);
  g_object_unref(content);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);

  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), options.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), 1400, 900);
  gtk_container_add(GTK_CONTAINER(window), view);

  WindowState state{window, g_main_loop_new(nullptr, FALSE)};
  g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroyed), &state);
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete_event), view);
  g_signal_connect(view, "close", G_CALLBACK(on_view_close), &state);
  g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), window);
  const guint on_int = g_unix_signal_add(SIGINT, close_window, &state);
  const guint on_term = g_unix_signal_add(SIGTERM, close_window, &state);

  const guint on_raise =
      options.raise_listener >= 0
          ? g_unix_fd_add(options.raise_listener, G_IO_IN, on_raise_request, window)
          : 0;

  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), START_URI);
  gtk_widget_show_all(window);
  gtk_widget_grab_focus(view);
  g_main_loop_run(state.loop);

  g_source_remove(on_int);
  g_source_remove(on_term);
  if (on_raise) {
    g_source_remove(on_raise);
    ::close(options.raise_listener);
  }
  g_main_loop_unref(state.loop);
  return 0;
}

} // namespace

extern "C" __attribute__((visibility("default"))) const UiModule *druckkontor_ui_module() {
  static const UiModule module{
      open_display,
      make_gtk_desktop,
      [] { return std::unique_ptr<MainLoop>(std::make_unique<GlibMainLoop>()); },
      run_window,
      show_gtk_notice,
  };
  return &module;
}

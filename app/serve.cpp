#include "app/serve.h"

#include <httplib.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include <fmt/core.h>

#include "app/bridge_support.h"
#include "app/desktop.h"
#include "app/file_tickets.h"
#include "app/operations.h"
#include "app/ui_module.h"
#include "core/allocator.h"

namespace {

// Far above any record or document the pages send; anything larger is refused unread.
constexpr std::size_t MAX_BODY_BYTES = 32u * 1024u * 1024u;
constexpr const char *JSON_TYPE = "application/json; charset=utf-8";
constexpr const char *TOKEN_HEADER = "X-Druckkontor-Token";

std::string make_token() {
  std::array<unsigned char, 32> bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t n = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      throw std::runtime_error(std::string("Keine Zufallszahlen: ") + std::strerror(errno));
    }
    filled += static_cast<std::size_t>(n);
  }
  static constexpr char alphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string token;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (const unsigned char b : bytes) {
    buffer = (buffer << 8) | b;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      token += alphabet[(buffer >> bits) & 0x3f];
    }
  }
  if (bits > 0)
    token += alphabet[(buffer << (6 - bits)) & 0x3f];
  return token;
}

// The time taken depends only on the expected token's length, which is no secret.
bool same_token(std::string_view given, std::string_view expected) {
  unsigned char difference = given.size() == expected.size() ? 0 : 1;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const unsigned char g = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
    difference |= static_cast<unsigned char>(g ^ static_cast<unsigned char>(expected[i]));
  }
  return difference == 0;
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Calls run one at a time in the order they arrived; a plain mutex makes no promise of order.
class ArrivalOrder {
public:
  class Turn {
  public:
    explicit Turn(ArrivalOrder &order) : order_(order) {
      std::unique_lock lock(order_.mutex_);
      const std::uint64_t ticket = order_.next_ticket_++;
      order_.changed_.wait(lock, [&] { return order_.serving_ == ticket; });
    }
    ~Turn() {
      {
        std::lock_guard lock(order_.mutex_);
        ++order_.serving_;
      }
      order_.changed_.notify_all();
    }
    Turn(const Turn &) = delete;
    Turn &operator=(const Turn &) = delete;

  private:
    ArrivalOrder &order_;
  };

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t next_ticket_ = 0;
  std::uint64_t serving_ = 0;
};

// Calls whose answers are not yet sent: each holds a token until its answer is written.
class Unsent {
public:
  std::shared_ptr<void> hold() {
    {
      const std::lock_guard lock(mutex_);
      ++count_;
    }
    return {nullptr, [this](void *) {
              const std::lock_guard lock(mutex_);
              if (--count_ == 0)
                none_.notify_all();
            }};
  }
  void wait_for_none() {
    std::unique_lock lock(mutex_);
    none_.wait(lock, [&] { return count_ == 0; });
  }

private:
  std::mutex mutex_;
  std::condition_variable none_;
  std::size_t count_ = 0;
};

std::string too_large_message() {
  return fmt::format("Anfrage zu groß (höchstens {} MiB)", MAX_BODY_BYTES / (1024 * 1024));
}

void send_error(httplib::Response &res, int status, const std::string &message) {
  res.status = status;
  res.set_content(error_body(message), JSON_TYPE);
}

class Bridge {
public:
  Bridge(Desktop &desktop, std::filesystem::path web_root)
      : desktop_(desktop), web_root_(std::move(web_root)) {}

  void set_address(int port, std::string token) {
    port_ = std::to_string(port);
    token_ = std::move(token);
  }
  /// From now on calls are refused and dialogs closed unanswered; returns once the calls begun
  /// before have their answers sent. httplib stops writing an answer given as a content
  /// provider as soon as it is told to stop, so the server may be stopped only after that.
  void stop_calls() {
    stopping_ = true;
    // A question on this machine's screen may be answered by nobody: the browser that caused
    // it may be on another desk, or gone.
    desktop_.close_dialogs();
    unsent_.wait_for_none();
  }

  void handle_call(const httplib::Request &req, httplib::Response &res,
                   const httplib::ContentReader &read_content) {
    res.set_header("Cache-Control", "no-store");
    // httplib refuses a Content-Length over the limit itself, but would gather a chunked body
    // of any size: the body is read here, and reading stops at the limit.
    std::string body;
    bool too_large = false;
    const bool complete = read_content([&](const char *data, std::size_t length) {
      if (body.size() + length > MAX_BODY_BYTES) {
        too_large = true;
        return false;
      }
      body.append(data, length);
      return true;
    });
    if (too_large || res.status == 413) {
      send_error(res, 413, too_large_message());
      return;
    }
    if (!complete) {
      send_error(res, 400, "Der Inhalt der Anfrage kam nicht vollständig an.");
      return;
    }
    if (const auto refusal = refusal_reason(req)) {
      send_error(res, 403, *refusal);
      return;
    }
    const std::string name = req.matches[1];
    const auto &table = operation_table();
    if (std::none_of(table.begin(), table.end(),
                     [&](const Operation &op) { return op.name == name; })) {
      send_error(res, 404, "Unbekannte Operation: " + name);
      return;
    }
    const auto args = parse_call_arguments(body);
    if (!args) {
      send_error(res, 400, "Der Inhalt muss ein JSON-Array mit den Argumenten sein.");
      return;
    }

    const std::shared_ptr<void> unsent = unsent_.hold();
    ArrivalOrder::Turn turn(order_);
    if (stopping_) {
      send_error(res, 503, "Druckkontor wird gerade beendet.");
      return;
    }
    CallOutcome outcome = call_operation(desktop_, name, *args);
    switch (outcome.kind) {
    case CallOutcome::answered: {
      res.status = 200;
      // Sent from where it lies, not copied as set_content would (the customer list is
      // megabytes), and its memory is kept for the next long answer once it has been sent.
      // The answer counts as unsent until httplib lets go of it.
      struct Sending {
        std::string text;
        std::shared_ptr<void> unsent;
      };
      auto sending = std::make_shared<Sending>(Sending{std::move(outcome.answer), unsent});
      res.set_content_provider(
          sending->text.size(), JSON_TYPE,
          [sending](std::size_t offset, std::size_t length, httplib::DataSink &sink) {
            return sink.write(sending->text.data() + offset, length);
          },
          [sending](bool) { keep_text_room(std::move(sending->text)); });
      return;
    }
    case CallOutcome::unknown_operation:
      send_error(res, 404, outcome.error);
      return;
    case CallOutcome::failed:
    case CallOutcome::bad_arguments:
      send_error(res, 500, outcome.error);
      return;
    }
    send_error(res, 500, "Unbekanntes Ergebnis");
  }

  // A filed PDF for a new tab: the ticket stands in for the token, which an address in the tab
  // cannot send as a header; the host check still applies.
  void handle_filed_pdf(const httplib::Request &req, httplib::Response &res) const {
    res.set_header("Cache-Control", "no-store");
    if (!host_is_ours(req)) {
      send_error(res, 403, "Unerwarteter Host");
      return;
    }
    const auto file = redeem_file_ticket(req.matches[1]);
    if (!file) {
      send_error(res, 404,
                 "Dieser Verweis auf den Beleg ist abgelaufen. Bitte in Druckkontor "
                 "erneut „PDF“ wählen.");
      return;
    }
    auto content = read_web_file(*file);
    if (!content) {
      send_error(res, 404, "Die Datei gibt es nicht mehr.");
      return;
    }
    res.status = 200;
    res.set_header("Content-Disposition", "inline");
    res.set_content(std::move(*content), "application/pdf");
  }

  void handle_page(const httplib::Request &req, httplib::Response &res) const {
    const auto file = resolve_web_path(web_root_, req.path);
    if (!file) {
      send_error(res, 404, "Nicht gefunden");
      return;
    }
    auto content = read_web_file(*file);
    if (!content) {
      send_error(res, 404, "Nicht gefunden");
      return;
    }
    res.status = 200;
    res.set_header("Cache-Control", "no-cache");
    res.set_content(std::move(*content), content_type_for(*file).c_str());
  }

private:
  bool host_is_ours(const httplib::Request &req) const {
    if (req.get_header_value_count("Host") != 1)
      return false;
    const std::string host = lower(req.get_header_value("Host"));
    return host == "127.0.0.1:" + port_ || host == "localhost:" + port_;
  }

  std::optional<std::string> refusal_reason(const httplib::Request &req) const {
    // Another page in the user's browser, or a name rebound to this address, must not reach
    // the data: only our own origin, under a name that means this machine, with the token.
    if (!host_is_ours(req))
      return "Unerwarteter Host";
    if (const auto origins = req.get_header_value_count("Origin"); origins > 0) {
      const std::string origin = lower(req.get_header_value("Origin"));
      if (origins != 1 ||
          (origin != "http://127.0.0.1:" + port_ && origin != "http://localhost:" + port_))
        return "Fremder Ursprung";
    }
    if (req.get_header_value_count(TOKEN_HEADER) != 1 ||
        !same_token(req.get_header_value(TOKEN_HEADER), token_))
      return "Fehlender oder falscher Zugangsschlüssel";
    return std::nullopt;
  }

  Desktop &desktop_;
  std::filesystem::path web_root_;
  std::string port_;
  std::string token_;
  std::atomic<bool> stopping_{false};
  ArrivalOrder order_;
  Unsent unsent_;
};

// Once a stop is asked for, the program ends within this time whatever a call still waits for
// (a launcher that hangs, a client that sends its request slowly): a session that logs out or a
// service manager will not wait. Files and databases are written so that an end at any moment
// leaves them whole.
constexpr auto STOP_DEADLINE = std::chrono::milliseconds(1500);

class StopDeadline {
public:
  StopDeadline() = default;
  ~StopDeadline() { disarm(); }
  StopDeadline(const StopDeadline &) = delete;
  StopDeadline &operator=(const StopDeadline &) = delete;

  void arm() {
    watcher_ = std::thread([this] {
      std::unique_lock lock(mutex_);
      if (done_changed_.wait_for(lock, STOP_DEADLINE, [&] { return done_; }))
        return;
      std::fputs("druckkontor: Eine Anfrage war beim Beenden noch nicht fertig; Druckkontor "
                 "endet trotzdem.\n",
                 stderr);
      _exit(0);
    });
  }
  void disarm() {
    {
      const std::lock_guard lock(mutex_);
      done_ = true;
    }
    done_changed_.notify_all();
    if (watcher_.joinable())
      watcher_.join();
  }

private:
  std::mutex mutex_;
  std::condition_variable done_changed_;
  bool done_ = false;
  std::thread watcher_;
};

// The signal handler may only write to a pipe; everything else happens on a normal thread.
int stop_pipe_write_end = -1;

extern "C" void on_stop_signal(int) {
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t ignored = write(stop_pipe_write_end, &byte, 1);
  errno = saved;
}

class StopSignals {
public:
  StopSignals() {
    if (pipe2(fds_, O_CLOEXEC) != 0)
      throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    stop_pipe_write_end = fds_[1];
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, &old_int_);
    sigaction(SIGTERM, &action, &old_term_);
  }
  ~StopSignals() {
    sigaction(SIGINT, &old_int_, nullptr);
    sigaction(SIGTERM, &old_term_, nullptr);
    stop_pipe_write_end = -1;
    close(fds_[0]);
    close(fds_[1]);
  }
  StopSignals(const StopSignals &) = delete;
  StopSignals &operator=(const StopSignals &) = delete;

  void wake() {
    const char byte = 0;
    [[maybe_unused]] const ssize_t ignored = write(fds_[1], &byte, 1);
  }
  /// Blocks until a signal arrives or wake() is called; true for a signal.
  bool wait() {
    char byte = 0;
    while (true) {
      const ssize_t n = read(fds_[0], &byte, 1);
      if (n == 1)
        return byte == 1;
      if (n < 0 && errno == EINTR)
        continue;
      return false;
    }
  }

private:
  int fds_[2] = {-1, -1};
  struct sigaction old_int_ {};
  struct sigaction old_term_ {};
};

void configure(httplib::Server &server, Bridge &bridge, int &listening_socket) {
  // httplib's default sets SO_REUSEPORT, which would let a second process share our port.
  server.set_socket_options([&listening_socket](int sock) {
    const int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    listening_socket = sock;
  });
  server.set_payload_max_length(MAX_BODY_BYTES);
  // Idle keep-alive connections hold shutdown back for this long at most.
  server.set_keep_alive_timeout(1);
  server.set_read_timeout(5, 0);
  server.set_write_timeout(5, 0);
  // A call waiting behind a dialog holds a worker; pages and other calls still need some.
  server.new_task_queue = [] { return new httplib::ThreadPool(16); };
  server.set_default_headers({
      {"Content-Security-Policy", CONTENT_SECURITY_POLICY},
      {"X-Content-Type-Options", "nosniff"},
      {"Referrer-Policy", "no-referrer"},
  });

  server.Post(R"(/api/([^/]+))", [&bridge](const httplib::Request &req, httplib::Response &res,
                                           const httplib::ContentReader &read_content) {
    try {
      bridge.handle_call(req, res, read_content);
    } catch (const std::exception &e) {
      send_error(res, 500, e.what());
    } catch (...) {
      send_error(res, 500, "Unbekannter Fehler");
    }
  });
  server.Get(R"(/beleg/([A-Za-z0-9_-]+))",
             [&bridge](const httplib::Request &req, httplib::Response &res) {
               try {
                 bridge.handle_filed_pdf(req, res);
               } catch (...) {
                 send_error(res, 500, "Der Beleg konnte nicht gelesen werden");
               }
             });
  server.Get(R"(.*)", [&bridge](const httplib::Request &req, httplib::Response &res) {
    try {
      bridge.handle_page(req, res);
    } catch (...) {
      send_error(res, 500, "Seite konnte nicht gelesen werden");
    }
  });
  server.set_exception_handler([](const httplib::Request &, httplib::Response &res,
                                  std::exception_ptr) { send_error(res, 500, "Interner Fehler"); });
  server.set_error_handler([](const httplib::Request &, httplib::Response &res) {
    if (!res.body.empty())
      return;
    switch (res.status) {
    case 413:
      send_error(res, 413, too_large_message());
      break;
    case 404:
      send_error(res, 404, "Nicht gefunden");
      break;
    case 405:
      send_error(res, 405, "Methode nicht erlaubt");
      break;
    default:
      send_error(res, res.status, fmt::format("Anfrage fehlgeschlagen (HTTP {})", res.status));
    }
  });
}

} // namespace

int run_browser_mode(Desktop &desktop, const BrowserModeOptions &options) {
  // Disarmed last, once everything else has stopped.
  StopDeadline deadline;
  Bridge bridge(desktop, options.web_root);
  httplib::Server server;
  int listening_socket = -1;
  configure(server, bridge, listening_socket);

  int port = options.port;
  if (port == 0) {
    port = server.bind_to_any_port("127.0.0.1");
  } else if (!server.bind_to_port("127.0.0.1", port)) {
    port = -1;
  }
  if (port <= 0) {
    if (options.port == 0)
      std::fputs("druckkontor: Kein freier Port auf 127.0.0.1.\n", stderr);
    else
      std::fprintf(stderr, "druckkontor: Port %d auf 127.0.0.1 ist nicht verfügbar.\n",
                   options.port);
    return 1;
  }
  // httplib listens with a backlog of 5: a page opening several connections at once, or a
  // burst of requests, would see connections dropped and retried seconds later.
  if (listening_socket >= 0)
    listen(listening_socket, SOMAXCONN);
  const std::string token = make_token();
  bridge.set_address(port, token);
  StopSignals signals;

  std::atomic<bool> listener_done{false};
  std::thread listener([&] {
    server.listen_after_bind();
    listener_done = true;
    signals.wake();
  });
  const auto stop_serving = [&] {
    bridge.stop_calls();
    // stop() does nothing until the listener has started running.
    while (!server.is_running() && !listener_done)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    server.stop();
    // Returns once every worker is done.
    if (listener.joinable())
      listener.join();
  };

  bool stopped_by_signal = false;
  try {
    // Connections made before the listener thread runs wait in the socket's backlog.
    std::fputs(fmt::format("http://127.0.0.1:{}/#token={}\n", port, token).c_str(), stdout);
    std::fflush(stdout);

    const std::unique_ptr<MainLoop> main_loop =
        options.start_display ? options.start_display() : nullptr;
    if (main_loop) {
      std::thread stopper([&] {
        stopped_by_signal = signals.wait();
        if (stopped_by_signal)
          deadline.arm();
        stop_serving();
        main_loop->quit();
      });
      main_loop->run();
      stopper.join();
    } else {
      stopped_by_signal = signals.wait();
      if (stopped_by_signal)
        deadline.arm();
      stop_serving();
    }
  } catch (...) {
    stop_serving();
    throw;
  }
  if (!stopped_by_signal)
    std::fputs("druckkontor: Der Server hat unerwartet aufgehört.\n", stderr);
  return stopped_by_signal ? 0 : 1;
}

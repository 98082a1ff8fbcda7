/*
 * Lets one process hold a local socket name derived from a folder, and lets others ask it to raise
 * its window. The holder claims the name, then takes requests from the listener one at a time; an
 * asker connects, sends one line and waits for a fixed reply. Both sides check the other's user id
 * before they exchange a byte.
 */
#include "app/window_raise.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <stdexcept>

namespace {

constexpr std::string_view REQUEST = "raise ";
constexpr std::string_view ANSWER = "ok\n";
// Counts the prefix and the newline: the asker's longest line is 1024 bytes, which leaves 1024 - 6
// - 1 = 1017 for the id.
constexpr std::size_t MAX_REQUEST = 1024;

class Fd {
public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  Fd(const Fd &) = delete;
  Fd &operator=(const Fd &) = delete;
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

private:
  int fd_;
};

socklen_t abstract_address(const std::string &name, sockaddr_un &address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  // sun_path[0] stays NUL: the abstract namespace.
  const std::size_t length = std::min(name.size(), sizeof address.sun_path - 1);
  std::memcpy(address.sun_path + 1, name.data(), length);
  // Every byte within the length is part of an abstract name, so the unused zeros must stay out: a
  // 60-byte name gives 2 + 1 + 60 = 63.
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
}

// Abstract names have no file permissions, so the kernel's record of the peer's user id decides; a
// failed lookup counts as another user.
bool peer_is_this_user(int fd) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 &&
         credentials.uid == ::getuid();
}

bool wait_for(int fd, short events, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    // Worked out anew each round, so that interrupted polls don't stretch the wait; a remainder
    // under 1 ms is cut to 0 and ends it.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
      return false;
    pollfd entry{fd, events, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
    if (ready > 0)
      return true;
    if (ready < 0 && errno != EINTR)
      return false;
  }
}

} // namespace

std::string raise_socket_name(const std::filesystem::path &folder) {
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0)
    throw std::runtime_error("Datenordner " + folder.string() +
                             " nicht lesbar: " + std::strerror(errno));
  return "de.druckkontor.Druckkontor/fenster/" + std::to_string(::getuid()) + "/" +
         std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
}

int claim_window(const std::string &name) {
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (fd.get() < 0)
    throw std::runtime_error(std::string("Socket nicht angelegt: ") + std::strerror(errno));
  sockaddr_un address;
  const socklen_t length = abstract_address(name, address);
  if (::bind(fd.get(), reinterpret_cast<const sockaddr *>(&address), length) != 0) {
    if (errno == EADDRINUSE)
      return -1;
    throw std::runtime_error(std::string("Socket nicht gebunden: ") + std::strerror(errno));
  }
  // Until this succeeds the name is taken but connecting is refused, so an asker in that gap gets
  // no_window.
  if (::listen(fd.get(), 8) != 0)
    throw std::runtime_error(std::string("Socket hört nicht: ") + std::strerror(errno));
  return fd.release();
}

RaiseAnswer ask_window_to_raise(const std::string &name, const std::string &startup_id,
                                std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0)
    return RaiseAnswer::no_window;
  sockaddr_un address;
  const socklen_t length = abstract_address(name, address);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr *>(&address), length) != 0)
    return RaiseAnswer::no_window;
  if (!peer_is_this_user(fd.get()))
    return RaiseAnswer::no_window;

  std::string request(REQUEST);
  // A newline ends the request, so none may come from the id: "a\nb" goes out as "raise ab\n".
  for (const char c : startup_id)
    if (c != '\n' && c != '\0' && request.size() < MAX_REQUEST - 1)
      request += c;
  request += '\n';
  std::size_t sent = 0;
  while (sent < request.size()) {
    const ssize_t n = ::send(fd.get(), request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return RaiseAnswer::no_answer;
    sent += static_cast<std::size_t>(n);
  }
  std::string answer;
  char buffer[16];
  while (answer.size() < ANSWER.size()) {
    if (!wait_for(fd.get(), POLLIN, deadline))
      return RaiseAnswer::no_answer;
    const ssize_t n = ::recv(fd.get(), buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR)
      continue;
    // Zero means the holder closed without replying, as it does when it rejects the request or
    // `raise` throws.
    if (n <= 0)
      return RaiseAnswer::no_answer;
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  return answer.starts_with(ANSWER) ? RaiseAnswer::raised : RaiseAnswer::no_answer;
}

bool answer_raise_request(int listener, const std::function<void(const std::string &)> &raise) {
  // The accepted socket does not inherit the listener's non-blocking mode, hence the poll before
  // each recv.
  Fd fd(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
  if (fd.get() < 0)
    return false;
  // True says a connection was used up, not that a window was raised, so a caller can loop until
  // false.
  if (!peer_is_this_user(fd.get()))
    return true;
  // The window's main loop waits here: a client that connects and says nothing is cut short.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  std::string request;
  char buffer[256];
  while (request.find('\n') == std::string::npos && request.size() < MAX_REQUEST) {
    if (!wait_for(fd.get(), POLLIN, deadline))
      return true;
    const ssize_t n = ::recv(fd.get(), buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return true;
    request.append(buffer, static_cast<std::size_t>(n));
  }
  const auto end = request.find('\n');
  if (end == std::string::npos || !request.starts_with(REQUEST))
    return true;
  try {
    // The prefix holds no newline, so `end` is at least 6: in "raise ab\n" it is 8, and the id is
    // the 2 bytes from 6. The reply goes out only after `raise` returns.
    raise(request.substr(REQUEST.size(), end - REQUEST.size()));
  } catch (...) {
    return true;
  }
  (void)::send(fd.get(), ANSWER.data(), ANSWER.size(), MSG_NOSIGNAL);
  return true;
}

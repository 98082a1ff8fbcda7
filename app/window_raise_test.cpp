/*
 * Runs the asking and answering sides against each other in one process, over real sockets named
 * after temporary folders. It covers how names follow folders, a full exchange with a thread
 * playing the window, and a holder that does not reply.
 */
#include "app/window_raise.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "tests/support/workdir.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

TEST(WindowRaise, TheNameFollowsTheFolderNotThePathToIt) {
  ScopedWorkdir dir;
  fs::create_directories(dir.path() / "a");
  fs::create_directories(dir.path() / "b");
  fs::create_symlink(dir.path() / "a", dir.path() / "link");
  EXPECT_EQ(raise_socket_name(dir.path() / "a"), raise_socket_name(dir.path() / "link"));
  EXPECT_EQ(raise_socket_name(dir.path() / "a"), raise_socket_name(dir.path() / "b" / ".." / "a"));
  EXPECT_NE(raise_socket_name(dir.path() / "a"), raise_socket_name(dir.path() / "b"));
  EXPECT_THROW(raise_socket_name(dir.path() / "fehlt"), std::runtime_error);
}

TEST(WindowRaise, OneWindowHoldsTheNameAndASecondStartRaisesIt) {
  ScopedWorkdir dir;
  const std::string name = raise_socket_name(dir.path());
  EXPECT_EQ(ask_window_to_raise(name, "", 1s), RaiseAnswer::no_window);

  const int listener = claim_window(name);
  ASSERT_GE(listener, 0);
  // A bound name is refused even to the process that holds it.
  EXPECT_EQ(claim_window(name), -1);

  std::atomic<bool> stop = false;
  std::vector<std::string> raised;
  std::thread window([&] {
    while (!stop) {
      pollfd entry{listener, POLLIN, 0};
      // The 50 ms limit lets the loop see `stop` when no request comes; otherwise the join could
      // hang.
      if (::poll(&entry, 1, 50) > 0)
        answer_raise_request(listener, [&](const std::string &id) { raised.push_back(id); });
    }
  });
  const RaiseAnswer first = ask_window_to_raise(name, "launcher-42_TIME1234", 30s);
  const RaiseAnswer second = ask_window_to_raise(name, "zeile\nmit\numbruch", 30s);
  stop = true;
  window.join();
  EXPECT_EQ(first, RaiseAnswer::raised);
  EXPECT_EQ(second, RaiseAnswer::raised);
  // Read only after the join, since the vector has no lock. The newlines in the second id were
  // dropped by the asker.
  EXPECT_EQ(raised, (std::vector<std::string>{"launcher-42_TIME1234", "zeilemitumbruch"}));

  // The name goes with the window: a new window takes it at once.
  ::close(listener);
  EXPECT_EQ(ask_window_to_raise(name, "", 1s), RaiseAnswer::no_window);
  const int next = claim_window(name);
  EXPECT_GE(next, 0);
  ::close(next);
}

TEST(WindowRaise, AWindowThatDoesNotAnswerIsReportedAfterTheTimeGiven) {
  ScopedWorkdir dir;
  const std::string name = raise_socket_name(dir.path());
  const int listener = claim_window(name);
  ASSERT_GE(listener, 0);
  // Connecting succeeds through the listen queue though nobody accepts, so the result is no_answer
  // rather than no_window.
  EXPECT_EQ(ask_window_to_raise(name, "", 200ms), RaiseAnswer::no_answer);
  // Nothing waiting: the window's handler returns at once instead of blocking its loop.
  while (answer_raise_request(listener, [](const std::string &) {})) {
  }
  // The loop above has used up the connection left by the asker that gave up.
  EXPECT_FALSE(answer_raise_request(listener, [](const std::string &) {}));
  ::close(listener);
}

} // namespace

#pragma once
// One window per data folder. The first window of a data folder listens on a socket named after
// the folder; a second start of the window asks that window to come to the front and ends. The
// socket lives in Linux's abstract namespace: no file in the data folder, nothing left behind
// by a crash (the system drops the name with the process), and binding the name is itself the
// atomic test for a running window. Only requests of the same user are answered.
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

/// The socket name for the data folder `folder`: the user's id and the folder's device and
/// inode, so that every path to the folder gives the same name. Throws std::runtime_error when
/// the folder cannot be examined.
std::string raise_socket_name(const std::filesystem::path &folder);

/// Binds and listens on `name`: the descriptor (non-blocking, close-on-exec), or -1 when a
/// window already holds the name. Throws std::runtime_error on other failures.
int claim_window(const std::string &name);

enum class RaiseAnswer {
  raised,    // the running window came to the front
  no_window, // nobody of this user listens on the name
  no_answer, // a window listens but did not answer within the time given
};

/// Asks the window holding `name` to come to the front, handing on the start-up notification
/// id of this start (may be empty). Never throws.
RaiseAnswer ask_window_to_raise(const std::string &name, const std::string &startup_id,
                                std::chrono::milliseconds timeout);

/// Takes one waiting request from `listener` and, when it comes from this user, calls
/// `raise(startup_id)` and answers it. False when no request was waiting. Never throws.
bool answer_raise_request(int listener, const std::function<void(const std::string &)> &raise);

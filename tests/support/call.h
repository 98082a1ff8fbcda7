#pragma once
// Calling operations the way the bridges do, for tests that check the answers pages receive.
#include <stdexcept>
#include <string>
#include <vector>

#include "app/desktop.h"
#include "app/operations.h"

/// A desktop whose dialogs are never expected; a test that reaches one fails loudly.
class NoDesktop : public Desktop {
public:
  std::optional<std::string> open_file(const OpenFileRequest &) override {
    throw std::runtime_error("unexpected dialog");
  }
  std::optional<bool> ask_yes_no(const std::string &, const std::string &) override {
    throw std::runtime_error("unexpected question");
  }
  void open_folder(const std::filesystem::path &) override {
    throw std::runtime_error("unexpected file manager");
  }
  std::optional<std::string> save_file(const SaveFileRequest &) override {
    throw std::runtime_error("unexpected save dialog");
  }
  void open_document(const std::filesystem::path &) override {
    throw std::runtime_error("unexpected viewer");
  }
};

/// The answer of one call; a failure let through comes back as {"let_through": error}.
inline json call(const std::string &name, json args = json::array()) {
  NoDesktop desktop;
  auto outcome = call_operation(desktop, name, args);
  if (outcome.kind == CallOutcome::answered)
    return json::parse(outcome.answer);
  return json{{"let_through", outcome.error}};
}

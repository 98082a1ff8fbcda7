#include "store/store.h"

#include "store/sqlite/sqlite_store.h"

namespace {

std::unique_ptr<Store> &chosen_store() {
  static std::unique_ptr<Store> chosen;
  return chosen;
}

} // namespace

Store &store() {
  auto &chosen = chosen_store();
  // A process that chose nothing (a test, a tool) works on the files of its working
  // directory, as the program does without options.
  if (!chosen)
    chosen = make_sqlite_store();
  return *chosen;
}

void use_store(std::unique_ptr<Store> chosen) { chosen_store() = std::move(chosen); }

#include "store/store.h"

#include <dlfcn.h>
#include <fmt/core.h>

#include <mutex>
#include <stdexcept>

#include "store/shared_module.h"
#include "store/sqlite/sqlite_store.h"

// Present where the shared store is linked in (the tests, the benchmarks); the program itself
// opens its module.
extern "C" const SharedStoreModule *druckkontor_shared_store_module() __attribute__((weak));

namespace {

std::mutex module_mutex;
std::filesystem::path module_file; // guarded by module_mutex

const SharedStoreModule &shared_store_module() {
  const std::lock_guard lock(module_mutex);
  if (druckkontor_shared_store_module)
    return *druckkontor_shared_store_module();
  static const SharedStoreModule *loaded = nullptr;
  if (loaded)
    return *loaded;
  std::filesystem::path file = module_file;
  if (file.empty()) {
    std::error_code ec;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", ec);
    file = (ec ? std::filesystem::path() : executable.parent_path()) / SHARED_STORE_MODULE_FILE;
  }
  // Never closed: the store it makes lives as long as the program.
  void *handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char *why = dlerror();
    throw std::runtime_error(
        fmt::format("Das Modul für den Datenbankserver fehlt: {}", why ? why : file.string()));
  }
  const auto entry =
      reinterpret_cast<SharedStoreModuleEntry>(dlsym(handle, SHARED_STORE_MODULE_ENTRY));
  loaded = entry ? entry() : nullptr;
  if (!loaded)
    throw std::runtime_error(fmt::format("Das Modul für den Datenbankserver ist unbrauchbar: {} "
                                         "fehlt in {}",
                                         SHARED_STORE_MODULE_ENTRY, file.string()));
  return *loaded;
}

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

void set_shared_store_module_file(const std::filesystem::path &file) {
  const std::lock_guard lock(module_mutex);
  module_file = file;
}

std::unique_ptr<Store> make_shared_store(const std::string &url) {
  return shared_store_module().make_store(url);
}

CopyCounts copy_to_shared_store(const std::string &url) {
  return shared_store_module().copy_to(url);
}

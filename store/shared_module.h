#pragma once
// The store of several desks lives in a module of its own, druckkontor_postgres.so, with
// libpqxx and libpq: linked into the program they would load a dozen libraries (Kerberos, LDAP,
// TLS) into every start, several MiB of memory for the desks that never use a server. The
// program opens it when --database or --copy-to asks for it; the tests link it in.
#include <filesystem>
#include <memory>
#include <string>

#include "store/store.h"

inline constexpr const char *SHARED_STORE_MODULE_FILE = "druckkontor_postgres.so";
inline constexpr const char *SHARED_STORE_MODULE_ENTRY = "druckkontor_shared_store_module";

struct SharedStoreModule {
  std::unique_ptr<Store> (*make_store)(const std::string &url);
  CopyCounts (*copy_to)(const std::string &url);
};

extern "C" {
using SharedStoreModuleEntry = const SharedStoreModule *(*)();
}

/// Where the module is; without this, beside the executable.
void set_shared_store_module_file(const std::filesystem::path &file);

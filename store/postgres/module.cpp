// The module's one entry: what store/store.cpp finds by name when it opens the module, and
// what a program that links the store in calls directly.
#include "store/postgres/postgres_store.h"
#include "store/shared_module.h"

extern "C" __attribute__((visibility("default"))) const SharedStoreModule *
druckkontor_shared_store_module() {
  static const SharedStoreModule module{&make_postgres_store, &copy_to_postgres};
  return &module;
}

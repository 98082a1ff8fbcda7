#pragma once
// The PostgreSQL store and the copy of a data folder into it, as the module hands them out
// (store/shared_module.h); everyone else reaches them through store/store.h.
#include <memory>
#include <string>

#include "store/store.h"

std::unique_ptr<Store> make_postgres_store(const std::string &url);
CopyCounts copy_to_postgres(const std::string &url);

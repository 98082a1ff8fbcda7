#pragma once
// The store of a single desk: the three SQLite files in the working directory.
#include <memory>

#include "store/store.h"

std::unique_ptr<Store> make_sqlite_store();

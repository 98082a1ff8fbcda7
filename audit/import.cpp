#include "audit/import.h"

std::size_t journal_existing_files() { return 0; }

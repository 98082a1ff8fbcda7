#pragma once
// The three database files in the working directory and their set-up.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Transaction.h>

inline constexpr const char *DB_FILE_KUNDEN = "kunden.db";
inline constexpr const char *DB_FILE_FIRMA = "firma.db";
inline constexpr const char *DB_FILE_EINSTELLUNGEN = "einstellungen.db";

/// Opens (creating if missing) one of the database files for reading and writing; a lock held
/// by another writer is waited for a few seconds, then reported. Throws SQLite::Exception.
SQLite::Database open_db(const char *file);

/// Creates missing tables, adds `slogan` to an older `suppliers` table and seeds the default
/// settings rows. Throws SQLite::Exception on any failure but the `slogan` upgrade.
void init_db();

/// Creates what a desk of a shared store keeps in its own kunden.db: the index of its files and
/// the memory of their checksums. Throws SQLite::Exception.
void init_desk_db();

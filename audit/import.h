#pragma once
// A data folder filed before there was a journal: its documents are journalled from their files
// once, on the first start.
#include <cstddef>

/// Journals, once per data folder, every document under Kunden that the journal does not know
/// (action "import", with its checksums and figures), and notes what cannot be read (action
/// "unreadable"). A PDF without a project file is journalled under its own path, as the list
/// names it. A later call adds nothing. Never throws: start-up goes on whatever it finds; when
/// the files cannot be listed at all, nothing is journalled and the next start tries again.
/// Returns the rows added.
std::size_t journal_existing_files();

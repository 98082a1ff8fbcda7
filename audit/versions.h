#pragma once
// Every version of a filed document: the current files under Kunden and the copies each
// overwrite kept in the archive.
#include <string>
#include <vector>

#include "core/json.h"

struct DocumentVersion {
  std::string path, pdf; ///< relative to the data folder; pdf empty when none was kept
  std::string saved_at;  ///< when this version was filed, UTC as the journal has it
  std::string sha256;    ///< of its project file
};

/// Newest first; the current version first. `path` is a project file as the list names it
/// (inside Kunden, its files need not exist). A document the journal does not know has its
/// current files as the only version. Throws std::invalid_argument (German) for a path outside
/// Kunden.
std::vector<DocumentVersion> document_versions(const json &path);

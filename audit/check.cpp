#include "audit/check.h"

#include <stdexcept>

std::vector<ArchiveFinding> check_archive(const json &options) {
  if (!options.is_null() && !options.is_object())
    throw std::invalid_argument("Die Angaben zur Prüfung müssen ein JSON-Objekt sein.");
  return {};
}

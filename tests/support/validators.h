/*
 * Locates the folder holding both checker programs and lets a test bind it to a name or skip
 * itself when validators_dir() comes back empty.
 */
#pragma once
// The outside e-invoice checks (validate-cii, check-facturx-pdf) sit beside the project in
// ../shared/validators; DRUCKKONTOR_VALIDATORS names another folder. Tests skip without them.
#include <cstdlib>
#include <filesystem>
#include <optional>

inline std::optional<std::filesystem::path> validators_dir() {
  std::filesystem::path dir;
  // An empty variable counts as unset; a non-empty one replaces the default folder, with no
  // fallback to it.
  if (const char *env = std::getenv("DRUCKKONTOR_VALIDATORS"); env && *env)
    dir = env;
  else
    dir = std::filesystem::path(DRUCKKONTOR_SOURCE_DIR).parent_path() / "shared" / "validators";
  if (std::filesystem::exists(dir / "validate-cii") &&
      std::filesystem::exists(dir / "check-facturx-pdf"))
    return dir;
  return std::nullopt;
}

// Expands to several statements that declare `dir` as an optional, so use it at block level in the
// test body itself: GTEST_SKIP returns only from the enclosing function.
#define SKIP_WITHOUT_VALIDATORS(dir)                                                               \
  const auto dir = validators_dir();                                                               \
  if (!dir)                                                                                        \
  GTEST_SKIP() << "SKIPPED: the e-invoice validators (../shared/validators or "                    \
                  "$DRUCKKONTOR_VALIDATORS) are not there; the XML and PDF were not checked "      \
                  "against the official rules"

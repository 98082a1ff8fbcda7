#pragma once
// One program per data folder: two instances would propose and file the same document numbers.
#include <filesystem>
#include <optional>
#include <string>

/// The hidden file in the data folder that a running instance holds locked.
inline constexpr const char *INSTANCE_LOCK_FILE = ".druckkontor.lock";

struct InstanceLock {
  bool held = false;
  /// When not held: the German reason, naming the folder (another instance, or the failure).
  std::string refusal;
  /// True when another running instance holds the folder (not a file-system failure).
  bool held_elsewhere = false;
};

/// Locks `data_folder` for the rest of this process's life with flock on INSTANCE_LOCK_FILE
/// (made if missing; in a read-only folder the folder itself is locked). The system drops the
/// lock when the process ends in any way, so a crash leaves nothing behind. The descriptor is
/// closed on exec: a file manager started from the program never inherits the lock.
/// Never throws.
InstanceLock lock_data_folder(const std::filesystem::path &data_folder);

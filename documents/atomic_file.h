#pragma once
// Replacing files whole: readers see the old file or the new one, never a mixture.
#include <filesystem>
#include <functional>
#include <span>
#include <string_view>

/// One file to be replaced and its new bytes.
struct FileReplacement {
  std::filesystem::path target;
  std::string_view bytes;
};

/// The steps of a replacement as they happen, for tests that check their order.
enum class ReplaceStep {
  written,       // the temporary file holds the bytes
  syncing,       // its fsync begins (the syncs of several files run at the same time)
  synced,        // its fsync has returned
  renamed,       // the temporary file has become the target
  folder_synced, // the folder (given instead of a target) holds the new names durably
  released,      // the replaced old file is let go, which frees its blocks
};
using ReplaceStepHook = std::function<void(ReplaceStep, const std::filesystem::path &)>;

/// Hears the temporary files, durable and complete, before any is renamed: the moment to commit
/// whatever says that the new files are the document now. If it throws, nothing is renamed and
/// the temporary files are removed.
using BeforeRename = std::function<void(std::span<const std::filesystem::path> temporaries)>;

/// Writes `bytes` to `target` through a temporary file in the same folder (named ".~…", so it
/// is never taken for a document) renamed over the old file. On failure the temporary file is
/// removed, the old file stays as it was, and std::system_error is thrown.
void write_file_atomically(const std::filesystem::path &target, std::string_view bytes);

/// Replaces several files, each as write_file_atomically does, for the price of about one:
/// every temporary file is written first, all are made durable at the same time, then they
/// are renamed in the given order and each folder is synced once while the replaced files are
/// let go on other threads. A crash at any moment leaves every target either old or new. On
/// failure the targets not yet renamed stay as they were, the temporary files are removed and
/// std::system_error is thrown; targets renamed before the failure keep their new bytes.
/// `hook`, when set, hears of every step; `before_rename`, when set, is called once between the
/// syncs and the renames.
void write_files_atomically(std::span<const FileReplacement> files,
                            const ReplaceStepHook &hook = {},
                            const BeforeRename &before_rename = {});

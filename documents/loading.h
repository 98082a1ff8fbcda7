#pragma once
// Reading a project file back.
#include <stdexcept>
#include <string>

#include "core/json.h"

/// A project file that cannot be read. what() names the file; reason() is only why.
class UnreadableProjectFile : public std::runtime_error {
public:
  UnreadableProjectFile(const std::string &message, std::string reason)
      : std::runtime_error(message), reason_(std::move(reason)) {}
  const std::string &reason() const { return reason_; }

private:
  std::string reason_;
};

/// The project file at `path` (as a dialog returned it), parsed. Throws UnreadableProjectFile with
/// the German message the page shows when the path is not valid UTF-8 or the file is not a
/// readable, bounded UTF-8 JSON document.
json load_project_file(const std::string &path);

#pragma once
// A fresh temporary working directory for one test; the operations work in the current one.
#include <filesystem>

class ScopedWorkdir {
public:
  ScopedWorkdir();
  ~ScopedWorkdir();
  ScopedWorkdir(const ScopedWorkdir &) = delete;
  ScopedWorkdir &operator=(const ScopedWorkdir &) = delete;
  const std::filesystem::path &path() const { return path_; }

private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};

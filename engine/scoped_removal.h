#pragma once

#include <filesystem>
#include <system_error>
#include <utility>

namespace sysmender {

// Removes a file when it goes out of scope unless released: the temporary file of an
// update, or a half-written new file. Removal failures are ignored, including that the
// file does not exist (after a successful rename the temporary name is gone).
class ScopedRemoval {
 public:
  explicit ScopedRemoval(std::filesystem::path path) : path_(std::move(path)) {}
  ScopedRemoval(const ScopedRemoval&) = delete;
  ScopedRemoval& operator=(const ScopedRemoval&) = delete;
  ~ScopedRemoval() {
    if (armed_) {
      std::error_code ignored;
      std::filesystem::remove(path_, ignored);
    }
  }

  void release() { armed_ = false; }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  bool armed_ = true;
};

}  // namespace sysmender

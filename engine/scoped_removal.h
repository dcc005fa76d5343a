// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <system_error>
#include <utility>

namespace sysmender {

// Removes a file when it goes out of scope unless released: the temporary file of an
// update, or a half-written new file. Release it as soon as the name is no longer ours
// (after the rename). Removal failures are ignored: there is nobody left to tell.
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

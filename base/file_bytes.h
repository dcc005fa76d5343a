// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <utility>

#include "base/bytes.h"

namespace sysmender {

// How a FileBytes gives its memory back.
struct FileBytesRelease {
  std::size_t mapped = 0;  // the length of a mapping of its own; 0 for malloc's memory
  void operator()(std::uint8_t* p) const;
};

// A whole file in memory: the buffer a read fills and the image a FATImage validates and
// rewrites. Unlike a Bytes, a new one is not cleared first: whoever asks for the size
// writes every byte (a read, a copy), and clearing 8 MiB before reading them costs more
// than the read. Large buffers for reads sit in whole transparent huge pages where the
// system offers them (the usual "madvise" setting gives them only to memory marked so),
// so filling one costs a handful of page faults instead of one per 4 KiB.
//
// A plain value whose copies are single memory copies.
class FileBytes {
 public:
  FileBytes() = default;
  // A copy of bytes.
  explicit FileBytes(ByteView bytes);
  // `size` bytes whose values are undefined until the caller writes them, every one.
  static FileBytes forOverwrite(std::size_t size);

  FileBytes(const FileBytes& other) : FileBytes(ByteView(other)) {}
  FileBytes(FileBytes&& other) noexcept
      : data_(std::move(other.data_)), size_(std::exchange(other.size_, 0)) {}
  FileBytes& operator=(const FileBytes& other) { return *this = FileBytes(other); }
  FileBytes& operator=(FileBytes&& other) noexcept {
    data_ = std::move(other.data_);
    size_ = std::exchange(other.size_, 0);
    return *this;
  }

  std::uint8_t* data() { return data_.get(); }
  const std::uint8_t* data() const { return data_.get(); }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::uint8_t* begin() { return data(); }
  std::uint8_t* end() { return data() + size_; }
  const std::uint8_t* begin() const { return data(); }
  const std::uint8_t* end() const { return data() + size_; }
  std::uint8_t& operator[](std::size_t i) { return data_[i]; }
  std::uint8_t operator[](std::size_t i) const { return data_[i]; }

  Bytes toBytes() const { return Bytes(begin(), end()); }

  friend bool operator==(const FileBytes& a, ByteView b);

 private:
  std::unique_ptr<std::uint8_t[], FileBytesRelease> data_;
  std::size_t size_ = 0;
};

}  // namespace sysmender

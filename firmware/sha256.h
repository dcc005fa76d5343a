// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <exception>
#include <string>
#if !defined(__EMSCRIPTEN__)
#include <thread>
#endif

#include "base/bytes.h"

namespace sysmender {

// SHA-256 (FIPS 180-4) of all the bytes, as 64 lowercase hexadecimal characters.
std::string sha256Hex(ByteView bytes);

#if !defined(__EMSCRIPTEN__)
// SHA-256 of bytes given in pieces, in order: hex() of the pieces is sha256Hex() of them
// all. Throws std::runtime_error where sha256Hex() would. A value of its own; not copyable.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void add(ByteView piece);
  // The digest of every piece added. Call once, after the last piece.
  std::string hex();

 private:
  void* context_;  // libcrypto's digest context
};
#endif

// sha256Hex(bytes) computed beside the caller, on a thread of its own where the platform
// has threads (in the browser, when asked for): two digests of one file cost the time of
// the longer. REQUIRES: `bytes` stay alive and unchanged until get() returns or this
// value is destroyed, which waits for the thread.
class BackgroundDigest {
 public:
  explicit BackgroundDigest(ByteView bytes);
  BackgroundDigest(const BackgroundDigest&) = delete;
  BackgroundDigest& operator=(const BackgroundDigest&) = delete;

  // The digest, or what computing it threw. Call once.
  std::string get();

 private:
  ByteView bytes_;
  std::string digest_;
  std::exception_ptr failure_;
#if !defined(__EMSCRIPTEN__)
  std::jthread thread_;
#endif
};

}  // namespace sysmender

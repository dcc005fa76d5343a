// SPDX-License-Identifier: GPL-3.0-or-later
#include "firmware/sha256.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#if defined(__EMSCRIPTEN__)
#include <emscripten.h>
#else
#include <openssl/evp.h>
#endif

namespace sysmender {
namespace {

#if defined(__EMSCRIPTEN__)
// In the browser the digest is never computed here: it comes either from a synchronous
// library the page hands to the module as its `sha256` option, or from the browser's own
// crypto.subtle through web/engine/digests.js, which may answer "not yet" (0) and then
// runs the whole call again once it knows the digest.
EM_JS(int, sysmenderSha256, (const unsigned char* data, unsigned long size, unsigned char* digest), {
  const start = data >>> 0;
  const bytes = HEAPU8.subarray(start, start + (size >>> 0));
  const hash = Module["sha256"];
  const result = typeof hash === "function" ? hash(bytes) : Module["sysmenderDigestOf"](bytes);
  if (!result || result.length !== 32) return 0;
  HEAPU8.set(result, digest >>> 0);
  return 1;
});

bool digestOf(ByteView bytes, std::array<unsigned char, 32>& digest) {
  return sysmenderSha256(bytes.data(), bytes.size(), digest.data()) == 1;
}
#else
bool digestOf(ByteView bytes, std::array<unsigned char, 32>& digest) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> full{};
  unsigned int length = 0;
  // A one-shot digest over memory fails only when libcrypto cannot allocate a context.
  if (EVP_Digest(bytes.data(), bytes.size(), full.data(), &length, EVP_sha256(), nullptr) != 1 || length != 32) {
    return false;
  }
  std::copy(full.begin(), full.begin() + 32, digest.begin());
  return true;
}
#endif

std::string hexOf(const std::array<unsigned char, 32>& digest) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text(64, '0');
  for (unsigned int i = 0; i < 32; ++i) {
    text[2 * i] = kHex[digest[i] >> 4];
    text[2 * i + 1] = kHex[digest[i] & 0x0F];
  }
  return text;
}

}  // namespace

std::string sha256Hex(ByteView bytes) {
  std::array<unsigned char, 32> digest{};
  if (!digestOf(bytes, digest)) throw std::runtime_error("SHA-256 is unavailable");
  return hexOf(digest);
}

#if !defined(__EMSCRIPTEN__)
Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
  if (context_ == nullptr || EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(context_), EVP_sha256(), nullptr) != 1) {
    EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context_));
    throw std::runtime_error("SHA-256 is unavailable");
  }
}

Sha256::~Sha256() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context_)); }

void Sha256::add(ByteView piece) {
  if (EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(context_), piece.data(), piece.size()) != 1) {
    throw std::runtime_error("SHA-256 is unavailable");
  }
}

std::string Sha256::hex() {
  std::array<unsigned char, 32> digest{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(context_), digest.data(), &length) != 1 || length != 32) {
    throw std::runtime_error("SHA-256 is unavailable");
  }
  return hexOf(digest);
}
#endif

BackgroundDigest::BackgroundDigest(ByteView bytes) : bytes_(bytes) {
#if !defined(__EMSCRIPTEN__)
  thread_ = std::jthread([this] {
    try {
      digest_ = sha256Hex(bytes_);
    } catch (...) {
      failure_ = std::current_exception();
    }
  });
#endif
}

std::string BackgroundDigest::get() {
#if defined(__EMSCRIPTEN__)
  return sha256Hex(bytes_);
#else
  thread_.join();
  if (failure_) std::rethrow_exception(failure_);
  return std::move(digest_);
#endif
}

}  // namespace sysmender

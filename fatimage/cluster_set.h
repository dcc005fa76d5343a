// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <vector>

namespace sysmender {

// A set of cluster numbers below a fixed limit, one bit each. Cluster numbers of a valid
// volume stay below 65,536, so the bitmap is at most 8 KiB and every operation is one
// word access: the cross-link and cycle checks stay linear in the number of clusters.
class ClusterSet {
 public:
  // REQUIRES: limit >= 0. Holds numbers 0 to limit - 1.
  explicit ClusterSet(std::int64_t limit) : words_(static_cast<std::size_t>((limit + 63) / 64)) {}

  // REQUIRES for all three: 0 <= n < limit.
  bool contains(std::int64_t n) const { return (words_[index(n)] & bit(n)) != 0; }
  void insert(std::int64_t n) { words_[index(n)] |= bit(n); }
  void erase(std::int64_t n) { words_[index(n)] &= ~bit(n); }

 private:
  static std::size_t index(std::int64_t n) { return static_cast<std::size_t>(n / 64); }
  static std::uint64_t bit(std::int64_t n) { return std::uint64_t{1} << (n % 64); }

  std::vector<std::uint64_t> words_;
};

}  // namespace sysmender

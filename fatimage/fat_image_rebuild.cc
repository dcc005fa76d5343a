// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>
#include <functional>
#include <utility>

#include "base/translation.h"
#include "base/update_failure.h"
#include "fatimage/fat_image.h"

namespace sysmender {

namespace {

constexpr std::int64_t kFirstCluster = 26;
constexpr std::int64_t kFileSize = 28;

bool overlaps(ByteView a, ByteView b) {
  if (a.empty() || b.empty()) return false;
  const std::less<const std::uint8_t*> before;
  return before(a.data(), b.data() + b.size()) && before(b.data(), a.data() + a.size());
}

}  // namespace

Bytes FATImage::replacingSystem(ByteView with) {
  replaceSystem(with);
  return bytes_.toBytes();
}

void FATImage::replaceSystem(ByteView with) {
  // A payload viewed inside this very buffer would change under its own copy.
  Bytes aside;
  if (overlaps(with, bytes_)) {
    aside.assign(with.begin(), with.end());
    with = aside;
  }

  const auto length = static_cast<std::int64_t>(with.size());
  const std::int64_t needed = (length + clusterBytes_ - 1) / clusterBytes_;
  if (needed == 0) throw UpdateFailure(FailureKind::verification, _("Empty system payload."));

  // Keep the file's own clusters in their order, so that a payload of the same size
  // rewrites data in place and touches nothing else of the table.
  const auto owned = static_cast<std::int64_t>(systemChain_.size());
  const std::int64_t kept = std::min(needed, owned);
  std::vector<std::int64_t> chain(systemChain_.begin(), systemChain_.begin() + kept);
  chain.reserve(static_cast<std::size_t>(needed));
  // Then the lowest free clusters, wherever they lie rather than next to the old ones: the
  // result is predictable and costs one pass over the table at most.
  for (std::int64_t n = 2; n < clusters_ + 2 && static_cast<std::int64_t>(chain.size()) < needed; ++n) {
    if (fatEntry(n) == 0) chain.push_back(n);
  }
  if (static_cast<std::int64_t>(chain.size()) < needed) {
    throw UpdateFailure(FailureKind::imageFull, _("Not enough free space in IMG. Nothing was written."));
  }
  // Nothing has been written up to here; from here on the buffer is rewritten, and only
  // the verification below tells whether it may be used.

  const std::int64_t endOfChain = fat12_ ? 0xFFF : 0xFFFF;
  for (std::int64_t i = 0; i < needed; ++i) {
    const std::int64_t cluster = chain[static_cast<std::size_t>(i)];
    setFatEntry(cluster, i + 1 < needed ? chain[static_cast<std::size_t>(i + 1)] : endOfChain);
    // The tail of a partly filled last cluster keeps whatever it held: zeroing it would
    // change bytes that belong to no file.
    const std::int64_t from = i * clusterBytes_;
    const std::int64_t count = std::min(clusterBytes_, length - from);
    std::copy_n(with.begin() + from, count, bytes_.begin() + clusterOffset(cluster));
  }
  // Surplus clusters are only unlinked; their data stays as it was.
  for (std::int64_t i = kept; i < owned; ++i) setFatEntry(systemChain_[static_cast<std::size_t>(i)], 0);

  put16(systemEntry_ + kFirstCluster, chain.front());
  put16(systemEntry_ + kFileSize, length & 0xFFFF);
  put16(systemEntry_ + kFileSize + 2, (length >> 16) & 0xFFFF);

  // Prove the result the way a later reader will see it: every check of construction
  // again, on the very bytes that are handed back.
  // The buffer itself is parsed, lent to a fresh value and given back whatever happens.
  FATImage rebuilt;
  rebuilt.bytes_ = std::move(bytes_);
  struct GiveBack {
    FileBytes& lent;
    FileBytes& owner;
    ~GiveBack() { owner = std::move(lent); }
  } giveBack{rebuilt.bytes_, bytes_};
  rebuilt.validate();
  Bytes gathered;
  const ByteView readBack = rebuilt.systemView(gathered);
  if (!std::equal(readBack.begin(), readBack.end(), with.begin(), with.end())) {
    throw UpdateFailure(FailureKind::verification, _("Rebuilt IMG failed verification."));
  }
}

}  // namespace sysmender

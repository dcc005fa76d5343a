// SPDX-License-Identifier: GPL-3.0-or-later
#include "bench/bench_data.h"

#include "fat_volume_builder.h"
#include "fatimage/fat_image.h"
#include "firmware/demonstration_firmware.h"
#include "firmware/sha256.h"
#include "tools/file_io.h"
#include "tools/profile_builder.h"

namespace sysmender::bench {

// The fixed seed 2000 makes the same bytes on every run, so figures from different builds compare
// the same data.
Firmware makeFirmware() {
  demo::Random random(2000);
  Firmware f;
  f.bigOriginal = random.bytes(5 * 1024 * 1024);
  f.bigUpdated = f.bigOriginal;
  // Ten 2048-byte blocks change, at 4096, 4096 + 512 KiB and so on; the next start, 4096 + 5 MiB,
  // fails the bound.
  for (std::size_t at = 4096; at + 2048 < f.bigUpdated.size(); at += 512 * 1024) {
    for (std::size_t i = 0; i < 2048; ++i) f.bigUpdated[at + i] ^= 0x5A;
  }
  // A 64 KiB random tail makes the updated system larger than the original, so the image code has
  // to grow the file.
  const Bytes tail = random.bytes(64 * 1024);
  f.bigUpdated.insert(f.bigUpdated.end(), tail.begin(), tail.end());

  f.patchyOriginal = random.bytes(4 * 1024 * 1024);
  f.patchyUpdated = f.patchyOriginal;
  // Runs of 16 changed bytes every 1399 bytes, from 100 up to 100 + 2997 × 1399, give 2998
  // separate differences rather than a few long ones.
  for (std::size_t at = 100; at + 16 < f.patchyUpdated.size(); at += 1399) {
    for (std::size_t i = 0; i < 16; ++i) f.patchyUpdated[at + i] ^= 0xA5;
  }
  // Counted from the bytes themselves, so the benchmark's "patches" figure follows any change to
  // the loops above.
  f.patchyPatches = profile_builder::xorRuns(f.patchyOriginal, f.patchyUpdated).size();
  return f;
}

FirmwareEngine engineFor(const Firmware& f, const std::filesystem::path& folder) {
  const std::string text = profile_builder::profileText({"sys", "bench system", f.bigOriginal, f.bigUpdated},
                                                        {"hfe", "bench patches", f.patchyOriginal, f.patchyUpdated});
  const ByteView bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  tool_io::writeFile(folder / "bench_profile.json", bytes);
  // The expected digest is the SHA-256 of exactly the bytes just written to bench_profile.json.
  return FirmwareEngineInternals::withExpectedDigest(folder / "bench_profile.json", sha256Hex(bytes));
}

Bytes fat16Image(ByteView system) {
  // 16,384 sectors: 1 reserved, two FATs of 64 sectors, 32 sectors of root directory, and
  // 16,223 one-sector clusters, well inside FAT16.
  fattest::Geometry g;
  g.rootEntries = 512;
  g.sectorsPerFat = 64;
  g.clusters = 16'223;
  fattest::VolumeBuilder v(g);
  v.entry(v.rootEntry(0), "MPC2000 SYS", fattest::kArchive, 0, 0);
  // A few ordinary files after the space the system will take.
  const std::int64_t firstFree = 2 + (static_cast<std::int64_t>(system.size()) + 511) / 512;
  for (std::int64_t i = 0; i < 8; ++i) {
    char name[12];
    std::snprintf(name, sizeof name, "SAMPLE%02lldWAV", static_cast<long long>(i));
    std::vector<std::int64_t> chain;
    // Starting 200 clusters past the system leaves room for the 128 extra clusters of the 64 KiB
    // tail, so the system can grow in place.
    for (std::int64_t c = 0; c < 64; ++c) chain.push_back(firstFree + 200 + i * 64 + c);
    v.file(v.rootEntry(1 + i), name, fattest::kArchive, chain, 64 * 512, static_cast<std::uint8_t>(i));
  }
  FATImage image(std::move(v.bytes));
  // The system entry starts with cluster 0 and size 0; replacingSystem writes its clusters and
  // size.
  return image.replacingSystem(system);
}

Bytes nestedFloppy(std::int64_t* files) {
  fattest::Geometry g;
  g.rootEntries = 224;
  g.sectorsPerFat = 9;
  g.clusters = 2847;
  fattest::VolumeBuilder v(g);
  v.entry(v.rootEntry(0), "MPC2000 SYS", fattest::kArchive, 0, 0);
  // Clusters are handed out in order from 2, the first data cluster, so no two chains overlap.
  std::int64_t next = 2;
  *files = 0;
  // 20 folders in the root, each with a subfolder; 14 files of 1 to 3 clusters in each.
  for (std::int64_t d = 0; d < 20; ++d) {
    char name[12];
    std::snprintf(name, sizeof name, "BANK%02lld     ", static_cast<long long>(d));
    const std::int64_t folder = next++;
    v.entry(v.rootEntry(1 + d), name, fattest::kDirectory, folder, 0);
    v.link({folder});
    v.entry(v.dirEntry(folder, 0), ".          ", fattest::kDirectory, folder, 0);
    v.entry(v.dirEntry(folder, 1), "..         ", fattest::kDirectory, 0, 0);
    const std::int64_t sub = next++;
    v.entry(v.dirEntry(folder, 2), "PROGRAMS   ", fattest::kDirectory, sub, 0);
    v.link({sub});
    v.entry(v.dirEntry(sub, 0), ".          ", fattest::kDirectory, sub, 0);
    v.entry(v.dirEntry(sub, 1), "..         ", fattest::kDirectory, folder, 0);
    for (std::int64_t f = 0; f < 14; ++f) {
      const std::int64_t parent = f < 7 ? folder : sub;
      // Slots 0 to 2 of a folder hold ".", ".." and PROGRAMS, and slots 0 and 1 of the subfolder
      // hold "." and "..". Files 0 to 6 go to folder slots 3 to 9, and files 7 to 13 to subfolder
      // slots 2 to 8.
      const std::int64_t slot = 2 + (f < 7 ? 1 + f : f - 7);
      std::vector<std::int64_t> chain;
      // Chains of 1, 2 or 3 clusters; each folder uses 29 clusters in all, 580 for the volume.
      for (std::int64_t c = 0; c <= f % 3; ++c) chain.push_back(next++);
      std::snprintf(name, sizeof name, "SND%05lldWAV", static_cast<long long>(d * 100 + f));
      // Seven bytes short of whole clusters, so every file's last cluster is only partly used.
      v.file(v.dirEntry(parent, slot), name, fattest::kArchive, chain, static_cast<std::int64_t>(chain.size()) * 512 - 7,
             static_cast<std::uint8_t>(f));
      ++*files;
    }
  }
  return std::move(v.bytes);
}

}  // namespace sysmender::bench

// SPDX-License-Identifier: GPL-3.0-or-later
// Runs a fuzz target's entry point once on every file of the given folders, outside
// libFuzzer: the normal build and the sanitizer build replay the seed corpus and every input
// a fuzzer ever found, as a plain test.
//
//   replay SEEDS [MORE...]
//
// SEEDS must hold at least one input, so that a lost corpus fails the test instead of
// passing it vacuously. Hidden files (.gitkeep) are not inputs.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

// The inputs in dir in name order, so a failing run names the same file every time.
std::vector<std::filesystem::path> inputsIn(const std::filesystem::path& dir, std::error_code& error) {
  std::vector<std::filesystem::path> inputs;
  for (const auto& item : std::filesystem::directory_iterator(dir, error)) {
    if (item.is_regular_file() && item.path().filename().string().front() != '.') inputs.push_back(item.path());
  }
  std::sort(inputs.begin(), inputs.end());
  return inputs;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s SEEDS [MORE...]\n", argv[0]);
    return 2;
  }
  std::size_t replayed = 0;
  for (int i = 1; i < argc; ++i) {
    std::error_code error;
    const std::vector<std::filesystem::path> inputs = inputsIn(argv[i], error);
    if (error) {
      std::fprintf(stderr, "cannot list %s: %s\n", argv[i], error.message().c_str());
      return 1;
    }
    if (i == 1 && inputs.empty()) {
      std::fprintf(stderr, "no seed inputs in %s\n", argv[i]);
      return 1;
    }
    for (const auto& path : inputs) {
      std::ifstream in(path, std::ios::binary);
      if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return 1;
      }
      const std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      std::fprintf(stderr, "%s\n", path.c_str());
      LLVMFuzzerTestOneInput(data.data(), data.size());
      ++replayed;
    }
  }
  std::printf("replayed %zu inputs\n", replayed);
  return 0;
}

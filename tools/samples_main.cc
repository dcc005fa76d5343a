// SPDX-License-Identifier: GPL-3.0-or-later
// sysmender-samples DIR: writes the demonstration files that the shipped profile
// describes, so the program can be tried without a real system file.

#include <cerrno>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "fatimage/blank_volume.h"
#include "fatimage/fat_image.h"
#include "firmware/demonstration_firmware.h"

namespace {

constexpr const char* kUsage =
    "usage: sysmender-samples DIR\n"
    "       sysmender-samples --help | --version\n"
    "\n"
    "Writes the demonstration files that the shipped profile describes, the same\n"
    "bytes on every machine, and prints each file it wrote:\n"
    "\n"
    "  DIR/original/MPC2000.SYS   the original system file\n"
    "  DIR/updated/MPC2000.SYS    the updated system file\n"
    "  DIR/original/FLOPPY.HFE    an HFE floppy image holding the original system\n"
    "  DIR/updated/FLOPPY.HFE     the same HFE image, updated\n"
    "  DIR/original/DISK.IMG      a 1.44 MB FAT12 floppy image holding the original\n"
    "                             MPC2000.SYS\n"
    "\n"
    "Existing files of these names are replaced.\n";

namespace fs = std::filesystem;

// What stopped the tool, as one line: what it was doing, with which file, and the
// system's reason (in English, as the rest of this tool speaks), rather than a library's
// debugging text.
struct SampleFailure {
  std::string line;
};

SampleFailure failure(const char* doing, const fs::path& path, int error) {
  return {std::string(doing) + " " + path.string() + ": " + std::error_code(error, std::generic_category()).message()};
}

void makeFolder(const fs::path& path) {
  std::error_code error;
  fs::create_directories(path, error);
  if (error) throw failure("cannot create the folder", path, error.value());
}

// Writes one file whole, replacing one of the same name.
void writeSample(const fs::path& path, sysmender::ByteView bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) throw failure("cannot write", path, errno);
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  const int writeError = errno;
  // A full volume may show only when the buffer is flushed, by fclose.
  if (std::fclose(file) != 0) throw failure("cannot write", path, errno);
  if (!written) throw failure("cannot write", path, writeError);
}

// A mistake on the command line: one line that names it, one that points to the help.
int usageMistake(const std::string& what) {
  std::fprintf(stderr, "sysmender-samples: %s\nTry 'sysmender-samples --help' for more information.\n", what.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> operands;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--version") {
      std::printf("sysmender-samples %s\n", SYSMENDER_VERSION);
      return 0;
    }
  }
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.size() > 1 && arg.front() == '-') return usageMistake("unknown option " + std::string(arg));
    operands.push_back(arg);
  }
  if (operands.empty()) return usageMistake("missing DIR");
  if (operands.size() > 1) return usageMistake("unexpected argument \"" + std::string(operands[1]) + "\" after DIR");
  // An empty argument is most often a variable that was never set: no folder at all.
  if (operands.front().empty()) return usageMistake("the DIR is empty");
  try {
    const fs::path dir = operands.front();
    const auto write = [](const fs::path& path, sysmender::ByteView bytes, const char* what) {
      writeSample(path, bytes);
      std::printf("%-28s %s\n", path.c_str(), what);
    };
    makeFolder(dir / "original");
    makeFolder(dir / "updated");
    const auto sys = sysmender::demo::systemFirmware();
    const auto hfe = sysmender::demo::hfeImage();
    write(dir / "original" / "MPC2000.SYS", sys.original, "original system file");
    write(dir / "updated" / "MPC2000.SYS", sys.updated, "updated system file");
    write(dir / "original" / "FLOPPY.HFE", hfe.original, "original HFE image");
    write(dir / "updated" / "FLOPPY.HFE", hfe.updated, "updated HFE image");
    // A 1.44 MB floppy as a disk tool would make it, holding the original system.
    sysmender::FATImage blank(sysmender::blankFloppyWithSystemEntry());
    write(dir / "original" / "DISK.IMG", blank.replacingSystem(sys.original), "FAT12 image holding the original system file");
  } catch (const SampleFailure& failure) {
    std::fprintf(stderr, "sysmender-samples: %s\n", failure.line.c_str());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "sysmender-samples: %s\n", e.what());
    return 1;
  }
  return 0;
}

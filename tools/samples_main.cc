// SPDX-License-Identifier: GPL-3.0-or-later
// sysmender-samples DIR: writes the demonstration files that the shipped profile
// describes, so the program can be tried without a real system file.

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string_view>

#include "fatimage/blank_volume.h"
#include "fatimage/fat_image.h"
#include "tools/demo_firmware.h"
#include "tools/file_io.h"

namespace {

constexpr const char* kUsage =
    "usage: sysmender-samples DIR\n"
    "       sysmender-samples --help | --version\n"
    "\n"
    "Writes the demonstration files that the shipped profile describes, the same bytes on\n"
    "every machine, and prints each file it wrote:\n"
    "\n"
    "  DIR/original/MPC2000.SYS   the original system file\n"
    "  DIR/updated/MPC2000.SYS    the updated system file\n"
    "  DIR/original/FLOPPY.HFE    an HFE floppy image holding the original system\n"
    "  DIR/updated/FLOPPY.HFE     the same HFE image, updated\n"
    "  DIR/original/DISK.IMG      a 1.44 MB FAT12 floppy image holding the original\n"
    "                             MPC2000.SYS\n"
    "\n"
    "Existing files of these names are replaced.\n";

}  // namespace

int main(int argc, char** argv) {
  const std::string_view arg = argc == 2 ? argv[1] : "";
  if (arg == "--help" || arg == "-h") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (arg == "--version") {
    std::printf("sysmender-samples %s\n", SYSMENDER_VERSION);
    return 0;
  }
  if (argc != 2 || arg.empty() || (arg.size() > 1 && arg.front() == '-')) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  try {
    namespace fs = std::filesystem;
    const fs::path dir = argv[1];
    const auto write = [](const fs::path& path, sysmender::ByteView bytes, const char* what) {
      sysmender::tool_io::writeFile(path, bytes);
      std::printf("%-28s %s\n", path.c_str(), what);
    };
    fs::create_directories(dir / "original");
    fs::create_directories(dir / "updated");
    const auto sys = sysmender::demo::systemFirmware();
    const auto hfe = sysmender::demo::hfeImage();
    write(dir / "original" / "MPC2000.SYS", sys.original, "original system file");
    write(dir / "updated" / "MPC2000.SYS", sys.updated, "updated system file");
    write(dir / "original" / "FLOPPY.HFE", hfe.original, "original HFE image");
    write(dir / "updated" / "FLOPPY.HFE", hfe.updated, "updated HFE image");
    // A 1.44 MB floppy as a disk tool would make it, holding the original system.
    sysmender::FATImage blank(sysmender::blankFloppyWithSystemEntry());
    write(dir / "original" / "DISK.IMG", blank.replacingSystem(sys.original), "FAT12 image holding the original system file");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "sysmender-samples: %s\n", e.what());
    return 1;
  }
  return 0;
}

// sysmender-samples DIR: writes the demonstration files that the shipped profile
// describes, so the program can be tried without a real system file.

#include <cstdio>
#include <exception>
#include <filesystem>

#include "fatimage/blank_volume.h"
#include "fatimage/fat_image.h"
#include "tools/demo_firmware.h"
#include "tools/file_io.h"

int main(int argc, char** argv) {
  if (argc != 2 || std::string_view(argv[1]) == "--help") {
    std::fprintf(stderr,
                 "usage: sysmender-samples DIR\n"
                 "Writes DIR/original/ and DIR/updated/ with the demonstration MPC2000.SYS and\n"
                 "FLOPPY.HFE that the shipped profile describes, and DIR/original/DISK.IMG, a\n"
                 "1.44 MB FAT12 floppy image holding the original MPC2000.SYS.\n");
    return argc == 2 ? 0 : 2;
  }
  try {
    namespace fs = std::filesystem;
    using sysmender::tool_io::writeFile;
    const fs::path dir = argv[1];
    fs::create_directories(dir / "original");
    fs::create_directories(dir / "updated");
    const auto sys = sysmender::demo::systemFirmware();
    const auto hfe = sysmender::demo::hfeImage();
    writeFile(dir / "original" / "MPC2000.SYS", sys.original);
    writeFile(dir / "updated" / "MPC2000.SYS", sys.updated);
    writeFile(dir / "original" / "FLOPPY.HFE", hfe.original);
    writeFile(dir / "updated" / "FLOPPY.HFE", hfe.updated);
    // A 1.44 MB floppy as a disk tool would make it, holding the original system.
    sysmender::FATImage blank(sysmender::blankFloppyWithSystemEntry());
    writeFile(dir / "original" / "DISK.IMG", blank.replacingSystem(sys.original));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "sysmender-samples: %s\n", e.what());
    return 1;
  }
  return 0;
}

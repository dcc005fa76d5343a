// SPDX-License-Identifier: GPL-3.0-or-later
// Writes on the media users bring: FAT32 and exFAT volumes mounted through FUSE, which can
// neither rename without replacing nor link, and volumes too full for the write.

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <functional>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>

#include "demo_profile.h"
#include "fat_tools.h"
#include "engine/leftovers.h"
#include "engine/recovery_copies.h"
#include "firmware/space_text.h"
#include "lock_holder.h"
#include "progress_recording.h"
#include "run_process.h"

namespace sysmender {
namespace {

using testing::binDir;
using testing::runProcess;
using testing::TempDir;
namespace fs = std::filesystem;

std::string lastLine(const std::string& text) {
  const std::size_t end = text.size() > 0 && text.back() == '\n' ? text.size() - 1 : text.size();
  const std::size_t start = text.rfind('\n', end == 0 ? 0 : end - 1);
  return text.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1));
}

// One JSON object per line, as the command prints them.
std::vector<nlohmann::json> jsonLines(const std::string& text) {
  std::vector<nlohmann::json> objects;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) objects.push_back(nlohmann::json::parse(line));
  return objects;
}

bool mountedAt(const fs::path& folder) {
  struct stat inside {}, above {};
  return ::stat(folder.c_str(), &inside) == 0 && ::stat(folder.parent_path().c_str(), &above) == 0 &&
         inside.st_dev != above.st_dev;
}

// How a kind of volume is made and mounted. The mount command gets the image (or the
// loop device holding it) and the folder to mount it at.
struct VolumeKind {
  const char* name;
  std::vector<std::string> format;  // the image's path is added last
  std::vector<std::string> mount;   // the device and the folder are added last
  bool blockDevice;                 // the driver takes a block device, not an image file
};

void PrintTo(const VolumeKind& kind, std::ostream* out) { *out << kind.name; }

const VolumeKind kVolumeKinds[] = {
    {"fat32_fusefat", {"mkfs.fat", "-F", "32"}, {"fusefat", "-o", "rw+"}, false},
    // The driver mounts block devices only; a loop device holds the image.
    {"exfat_fuse", {"mkfs.exfat"}, {"mount.exfat-fuse"}, true},
};

// A 40 MiB volume image in its own temporary folder, mounted through FUSE for the life of
// this object and unmounted with fusermount -u however the test ends. `unavailable` says
// why it could not be mounted here, when it could not.
class FuseVolume {
 public:
  // A volume of `bytes`, given what `beforeMount` puts on the image before it is mounted.
  explicit FuseVolume(const VolumeKind& kind, std::uint64_t bytes = 40u << 20,
                      const std::function<void(const fs::path& image)>& beforeMount = {}) {
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
      unavailable_ = "/dev/fuse is missing or closed to us: no FUSE file system can be mounted here";
      return;
    }
    const fs::path image = dir_ / "volume.img";
    fs::create_directory(mountPoint());
    tool_io::writeFile(image, Bytes{});
    fs::resize_file(image, bytes);
    std::vector<std::string> format = kind.format;
    format.push_back(image.string());
    const auto formatted = runProcess(format);
    EXPECT_EQ(formatted.status, 0) << kind.format.front() << ": " << formatted.err;
    if (beforeMount) beforeMount(image);
    std::string device = image.string();
    if (kind.blockDevice) {
      const auto attached = runProcess({"losetup", "--find", "--show", image.string()});
      if (attached.status != 0) {
        unavailable_ = "no loop device can hold the image here: " + attached.err;
        return;
      }
      loopDevice_ = lastLine(attached.out);
      device = loopDevice_;
    }
    std::vector<std::string> mount = kind.mount;
    mount.insert(mount.end(), {device, mountPoint().string()});
    const auto mounted = runProcess(mount);
    // A driver that is not installed is a broken set-up (tools/install-deps installs
    // it), not a system that forbids mounting.
    EXPECT_NE(mounted.status, 127) << kind.mount.front() << " is not installed";
    if (mounted.status != 0 || !mountedAt(mountPoint())) {
      unavailable_ = kind.mount.front() + " could not mount the volume here: " + mounted.err;
    }
  }
  FuseVolume(const FuseVolume&) = delete;
  FuseVolume& operator=(const FuseVolume&) = delete;
  ~FuseVolume() {
    if (mountedAt(mountPoint())) {
      const auto unmounted = runProcess({"fusermount", "-u", mountPoint().string()});
      EXPECT_EQ(unmounted.status, 0) << unmounted.err;
    }
    if (!loopDevice_.empty()) runProcess({"losetup", "-d", loopDevice_});
  }

  const std::string& unavailable() const { return unavailable_; }
  fs::path mountPoint() const { return dir_ / "mounted"; }
  fs::path image() const { return dir_ / "volume.img"; }
  // Unmounts the volume, so that its image can be checked as it is on the device.
  void unmount() {
    const auto unmounted = runProcess({"fusermount", "-u", mountPoint().string()});
    EXPECT_EQ(unmounted.status, 0) << unmounted.err;
  }

 private:
  TempDir dir_;
  std::string loopDevice_;
  std::string unavailable_;
};

class FuseVolumes : public ::testing::TestWithParam<VolumeKind> {
 protected:
  // The command with these arguments; every path is given as it is.
  testing::ProcessResult cli(const std::vector<std::string>& args) {
    std::vector<std::string> all{(binDir() / "sysmender-cli").string()};
    all.insert(all.end(), args.begin(), args.end());
    return runProcess(all);
  }
  Bytes sample(const std::string& state, const std::string& name) { return tool_io::readFile(samples / state / name); }

  TempDir samples;
};

// Every write on a volume that can neither rename without replacing nor link: an update
// of each kind of file, a restore, a recovery into the deleted system's name and one over
// it. Each leaves the bytes it promises, one recovery copy per write that kept one, and
// nothing else of ours.
TEST_P(FuseVolumes, ApplyRestoreAndRecoverWriteEveryFileAndLeaveNothingElse) {
  FuseVolume volume(GetParam());
  if (!volume.unavailable().empty()) GTEST_SKIP() << volume.unavailable();
  ASSERT_EQ(runProcess({(binDir() / "sysmender-samples").string(), samples.path().string()}).status, 0);
  const fs::path stick = volume.mountPoint();
  const fs::path system = stick / "MPC2000.SYS", image = stick / "DISK.IMG", hfe = stick / "FLOPPY.HFE";
  for (const char* name : {"MPC2000.SYS", "DISK.IMG", "FLOPPY.HFE"}) {
    tool_io::writeFile(stick / name, sample("original", name));
  }

  const auto applied = cli({"--json", "apply", stick.string(), image.string(), hfe.string()});
  ASSERT_EQ(applied.status, 0) << applied.out << applied.err;
  for (const auto& result : jsonLines(applied.out)) {
    EXPECT_EQ(result["message"].get<std::string>().rfind("Updated in place and verified. Recovery copy: ", 0), 0u)
        << result;
  }
  EXPECT_EQ(tool_io::readFile(system), sample("updated", "MPC2000.SYS"));
  EXPECT_EQ(tool_io::readFile(hfe), sample("updated", "FLOPPY.HFE"));
  EXPECT_EQ(jsonLines(cli({"--json", "inspect", image.string()}).out).at(0)["state"], "updated");
  for (const auto& [target, state] : {std::pair{system, "original"}, std::pair{image, "original"}, std::pair{hfe, "original"}}) {
    const auto copies = recoveryCopies(target);
    ASSERT_EQ(copies.size(), 1u) << target;
    EXPECT_EQ(tool_io::readFile(copies[0].path), sample(state, target.filename().string())) << target;
  }
  const fs::path copyOfOriginal = recoveryCopies(system).at(0).path;

  const auto restored = cli({"restore", stick.string()});
  ASSERT_EQ(restored.status, 0) << restored.err;
  EXPECT_EQ(tool_io::readFile(system), sample("original", "MPC2000.SYS"));
  fs::path copyOfUpdated;
  for (const RecoveryCopy& copy : recoveryCopies(system)) {
    if (copy.path != copyOfOriginal) copyOfUpdated = copy.path;
  }
  ASSERT_FALSE(copyOfUpdated.empty());
  EXPECT_EQ(tool_io::readFile(copyOfUpdated), sample("updated", "MPC2000.SYS"));

  // The name of a deleted system is taken through a placeholder that the verified file
  // replaces; then a recovery over the file that is there keeps a copy of it.
  fs::remove(system);
  const auto intoMissing = cli({"recover", stick.string(), copyOfUpdated.string()});
  ASSERT_EQ(intoMissing.status, 0) << intoMissing.err;
  EXPECT_EQ(lastLine(intoMissing.out),
            "Recovered in place and verified. There was nothing to keep, so no recovery copy was made.");
  EXPECT_EQ(tool_io::readFile(system), sample("updated", "MPC2000.SYS"));
  const auto over = cli({"recover", stick.string(), copyOfOriginal.string()});
  ASSERT_EQ(over.status, 0) << over.err;
  EXPECT_EQ(lastLine(over.out).rfind("Recovered in place and verified. Recovery copy: MPC2000.SYS.backup-", 0), 0u)
      << over.out;
  EXPECT_EQ(tool_io::readFile(system), sample("original", "MPC2000.SYS"));
  EXPECT_EQ(recoveryCopies(system).size(), 3u);

  // Nothing but the files and their copies: no leftover is listed, and no other name is
  // there. The FUSE library keeps a file that was replaced while open under a hidden
  // name of its own until it is closed; that one is its, not ours.
  const auto listed = cli({"--json", "backups", stick.string(), image.string(), hfe.string()});
  ASSERT_EQ(listed.status, 0) << listed.err;
  for (const auto& object : jsonLines(listed.out)) EXPECT_FALSE(object.contains("leftover")) << object;
  for (const auto& entry : fs::directory_iterator(stick)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(".fuse_hidden", 0) == 0) continue;
    const bool ours = name == "MPC2000.SYS" || name == "DISK.IMG" || name == "FLOPPY.HFE" ||
                      isRecoveryCopyName("MPC2000.SYS", name) || isRecoveryCopyName("DISK.IMG", name) ||
                      isRecoveryCopyName("FLOPPY.HFE", name);
    EXPECT_TRUE(ours) << name;
  }
}

// The locks other programs take are kept on these volumes too: a file held by any kind
// of lock is refused by the command, and nothing is written beside it.
TEST_P(FuseVolumes, EveryKindOfLockAnotherProgramHoldsKeepsTheWriteOut) {
  FuseVolume volume(GetParam());
  if (!volume.unavailable().empty()) GTEST_SKIP() << volume.unavailable();
  ASSERT_EQ(runProcess({(binDir() / "sysmender-samples").string(), samples.path().string()}).status, 0);
  const fs::path hfe = volume.mountPoint() / "FLOPPY.HFE";
  tool_io::writeFile(hfe, sample("original", "FLOPPY.HFE"));
  for (const testing::OtherProgramsLock& lock : testing::kOtherProgramsLocks) {
    SCOPED_TRACE(lock.name);
    testing::LockHolder holder(hfe, lock.take);
    ASSERT_TRUE(holder.locked());
    const auto refused = cli({"--json", "apply", hfe.string()});
    EXPECT_EQ(refused.status, 1) << refused.out;
    EXPECT_EQ(jsonLines(refused.out).at(0)["error"], holder.inUseSentence(lock.named));
    EXPECT_EQ(jsonLines(refused.out).at(0)["failure"], "in-use");
    EXPECT_EQ(tool_io::readFile(hfe), sample("original", "FLOPPY.HFE"));
    EXPECT_EQ(testing::entries(volume.mountPoint()), std::set<std::string>{"FLOPPY.HFE"});
  }
}

INSTANTIATE_TEST_SUITE_P(ThroughFuse, FuseVolumes, ::testing::ValuesIn(kVolumeKinds),
                         [](const auto& info) { return std::string(info.param.name); });

// A FAT16 stick whose root folder, 64 entries long, is nearly full of the instrument's
// files, written by another tool with short names only, one entry each. FUSE keeps a
// replaced file that is still open under a hidden name of its own, and the new name takes
// two entries here: with the fewest free, the rename fails after the system file is
// already gone from its name. Each row gives as many other files, and what the command
// must make of it.
TEST(NearlyFullRootFolder, EveryWriteEndsWithTheNameHoldingAWholeFileAndSaysWhichOne) {
  const Bytes original = testing::demoSystem().original;
  const Bytes updated = testing::demoSystem().updated;
  const struct {
    const char* what;
    int otherFiles;
    int status;
    const char* sentence;  // the start of the last line, on standard output or standard error
    bool replaced;
    std::size_t copies;
    bool lostChain;  // fusefat leaves the clusters of the file it dropped allocated
  } cases[] = {
      {"room for every name", 30, 0, "Updated in place and verified. Recovery copy: MPC2000.SYS.backup-", true, 1,
       false},
      // The file was gone from its name once the rename failed: the name is free, and the
      // verified new file is put there, never "unchanged" while the name holds nothing.
      {"the rename fails after the system file is gone", 50, 0,
       "Updated in place and verified. Recovery copy: MPC2000.SYS.backup-", true, 1, true},
      // No entry left for the temporary file: the copy made for the write goes too.
      {"no entry for the temporary file", 52, 1, "Cannot create a recovery or temporary file in this folder.", false,
       0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir files;
    tool_io::writeFile(files / "MPC2000.SYS", original);
    tool_io::writeFile(files / "SAMPLE.SND", Bytes(16, 1));
    const auto fillRoot = [&](const fs::path& image) {
      fattest::runToolOrThrow("mcopy", {"-i", image.string(), (files / "MPC2000.SYS").string(), "::MPC2000.SYS"});
      for (int i = 0; i < c.otherFiles; ++i) {
        fattest::runToolOrThrow("mcopy",
                                {"-i", image.string(), (files / "SAMPLE.SND").string(), "::S" + std::to_string(i) + ".SND"});
      }
    };
    FuseVolume volume({"fat16_fusefat", {"mkfs.fat", "-F", "16", "-r", "64"}, {"fusefat", "-o", "rw+"}, false},
                      20u << 20, fillRoot);
    if (!volume.unavailable().empty()) GTEST_SKIP() << volume.unavailable();
    const fs::path system = volume.mountPoint() / "MPC2000.SYS";

    const auto applied = runProcess({(binDir() / "sysmender-cli").string(), "--json", "apply", system.string()});
    EXPECT_EQ(applied.status, c.status) << applied.out << applied.err;
    const auto object = jsonLines(applied.out).at(0);
    const std::string said = object.contains("message") ? object["message"] : object["error"];
    EXPECT_EQ(said.rfind(c.sentence, 0), 0u) << object;
    if (c.status != 0) {
      EXPECT_EQ(object["written"], false) << object;
    }
    ASSERT_TRUE(fs::exists(system)) << "the system file is gone: " << object;
    EXPECT_EQ(tool_io::readFile(system), c.replaced ? updated : original);
    const auto copies = recoveryCopies(system);
    ASSERT_EQ(copies.size(), c.copies);
    for (const RecoveryCopy& copy : copies) EXPECT_EQ(tool_io::readFile(copy.path), original);
    EXPECT_TRUE(leftovers(system).empty());

    // The volume is sound. Where the rename failed, fusefat dropped the old file's entry
    // without freeing its clusters: a lost chain of the driver's, which fsck reclaims,
    // and nothing else.
    volume.unmount();
    const auto checked = fattest::runTool("fsck.fat", {"-n", volume.image().string()});
    std::string complaints = checked.out;
    complaints = std::regex_replace(complaints, std::regex(R"(fsck\.fat [^\n]*\n|Leaving filesystem unchanged\.\n|\n)"), "");
    complaints = std::regex_replace(complaints, std::regex(R"(/\S+: \d+ files, \d+/\d+ clusters)"), "");
    if (c.lostChain) complaints = std::regex_replace(complaints, std::regex(R"(Reclaimed \d+ unused clusters \(\d+ bytes\)\.)"), "");
    EXPECT_EQ(complaints, "") << checked.out << checked.err;
  }
}

// A real floppy: a 1,440 KiB FAT12 volume through fusefat holding a system file of the
// demonstration's size has room for the new file but not for a recovery copy beside it
// too. The copy is kept in a folder the user names instead, and the file is updated and
// restored in place; backups and recover find the copies there.
TEST(CopiesInAnotherFolder, AFloppyIsUpdatedAndRestoredWithItsCopiesElsewhere) {
  const Bytes original = testing::demoSystem().original;
  const Bytes updated = testing::demoSystem().updated;
  FuseVolume volume({"fat12_floppy_fusefat", {"mkfs.fat", "-F", "12"}, {"fusefat", "-o", "rw+"}, false},
                    1440u << 10);
  if (!volume.unavailable().empty()) GTEST_SKIP() << volume.unavailable();
  const fs::path system = volume.mountPoint() / "MPC2000.SYS";
  tool_io::writeFile(system, original);
  TempDir copies;
  const auto cli = [](std::vector<std::string> args) {
    args.insert(args.begin(), (binDir() / "sysmender-cli").string());
    return runProcess(args);
  };

  // Beside the file there is no room: refused, the file as it was, nothing left.
  const auto beside = cli({"--json", "apply", system.string()});
  EXPECT_EQ(beside.status, 1);
  EXPECT_EQ(jsonLines(beside.out).at(0)["written"], false) << beside.out;
  EXPECT_EQ(tool_io::readFile(system), original);
  EXPECT_EQ(testing::entries(volume.mountPoint()), std::set<std::string>{"MPC2000.SYS"});

  const auto applied = cli({"--json", "--copy-dir", copies.path().string(), "apply", system.string()});
  ASSERT_EQ(applied.status, 0) << applied.out << applied.err;
  const auto result = jsonLines(applied.out).at(0);
  const fs::path copyOfOriginal = result["recoveryCopy"].get<std::string>();
  EXPECT_EQ(copyOfOriginal.parent_path(), copies.path());
  EXPECT_EQ(result["message"], "Updated in place and verified. Recovery copy: " + copyOfOriginal.string());
  EXPECT_EQ(tool_io::readFile(system), updated);
  EXPECT_EQ(tool_io::readFile(copyOfOriginal), original);
  EXPECT_EQ(testing::entries(volume.mountPoint()), std::set<std::string>{"MPC2000.SYS"});

  const auto restored = cli({"--copy-dir", copies.path().string(), "restore", system.string()});
  ASSERT_EQ(restored.status, 0) << restored.err;
  EXPECT_EQ(tool_io::readFile(system), original);
  EXPECT_EQ(testing::entries(copies.path()).size(), 2u);

  // Listed with the folder, and put back from there by the name backups prints.
  const auto listed = cli({"--json", "--copy-dir", copies.path().string(), "backups", system.string()});
  ASSERT_EQ(listed.status, 0) << listed.err;
  const auto objects = jsonLines(listed.out);
  ASSERT_EQ(objects.size(), 2u) << listed.out;
  EXPECT_EQ(objects[1]["path"], copyOfOriginal.string());
  EXPECT_EQ(objects[1]["state"], "original");
  EXPECT_EQ(objects[0]["state"], "updated");
  const auto recovered = cli({"--copy-dir", copies.path().string(), "recover", system.string(),
                              fs::path(objects[0]["path"].get<std::string>()).filename().string()});
  ASSERT_EQ(recovered.status, 0) << recovered.err;
  EXPECT_EQ(tool_io::readFile(system), updated);
  EXPECT_EQ(testing::entries(volume.mountPoint()), std::set<std::string>{"MPC2000.SYS"});

  volume.unmount();
  const auto checked = fattest::runTool("fsck.fat", {"-n", volume.image().string()});
  EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
}

// A tmpfs of a given size at a temporary folder, for the life of this object.
class SmallVolume {
 public:
  // With `files`, the volume holds at most that many files and folders, its own top
  // folder among them.
  explicit SmallVolume(std::uint64_t bytes, std::uint64_t files = 0) {
    const std::string options =
        "size=" + std::to_string(bytes) + (files != 0 ? ",nr_inodes=" + std::to_string(files) : std::string());
    if (::mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, options.c_str()) != 0) {
      unavailable_ = std::string("a tmpfs cannot be mounted here: ") + std::strerror(errno);
    }
  }
  SmallVolume(const SmallVolume&) = delete;
  SmallVolume& operator=(const SmallVolume&) = delete;
  ~SmallVolume() {
    if (unavailable_.empty()) {
      EXPECT_EQ(::umount2(dir_.path().c_str(), MNT_DETACH), 0) << std::strerror(errno);
    }
  }

  const std::string& unavailable() const { return unavailable_; }
  fs::path operator/(const std::string& name) const { return dir_ / name; }
  const fs::path& path() const { return dir_.path(); }

  // The space free to us, as the write itself asks for it.
  std::uint64_t free() const {
    struct statvfs volume {};
    EXPECT_EQ(::statvfs(dir_.path().c_str(), &volume), 0);
    return static_cast<std::uint64_t>(volume.f_bavail) * volume.f_frsize;
  }

 private:
  TempDir dir_;
  std::string unavailable_;
};

class RoomFirst : public ::testing::Test, protected testing::ProgressRecording {
 protected:
  std::string update(const fs::path& source, const std::function<void(double)>& during = {}) {
    const Selection shown = engine.inspect(source);
    return recorded([&](const ProgressCallback& progress) { engine.update(source, shown, false, progress); },
                    "<updated>", during);
  }
  // tmpfs counts whole pages.
  static std::uint64_t pages(std::uint64_t bytes) {
    const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    return (bytes + page - 1) / page;
  }
  static std::uint64_t page() { return static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)); }
  // What an update of the demonstration system needs: its copy and its replacement in
  // whole pages, and two pages for their folder entries.
  static std::uint64_t needed() {
    return (pages(testing::demoSystem().original.size()) + pages(testing::demoSystem().updated.size()) + 2) * page();
  }

  TempDir profileDir;
  FirmwareEngine engine = testing::engineFor(profileDir, testing::demoProfileText());
  const Bytes original = testing::demoSystem().original;
};

// A volume with room for the recovery copy but not for the replacement too: written as
// before, the copy would fill it and the write fail halfway, leaving a copy that keeps
// every later try from fitting. Refused up front instead, with nothing written and
// nothing removed, though a leftover of the file is there to count as room.
TEST_F(RoomFirst, AWriteThatCannotFitIsRefusedBeforeAnythingIsWritten) {
  SmallVolume volume((2 * pages(original.size()) + 16) * page());
  if (!volume.unavailable().empty()) GTEST_SKIP() << volume.unavailable();
  const fs::path source = volume / "MPC2000.SYS";
  tool_io::writeFile(source, original);
  const std::string leftover = ".MPC2000.SYS.backup-00000000-1111-2222-3333-444444444444.partial";
  tool_io::writeFile(volume / leftover, Bytes(100, 1));
  const std::uint64_t available = volume.free() + page();

  EXPECT_EQ(update(source), "Not enough free space: this write needs " + spaceText(needed(), true) + " and " +
                                spaceText(available, false) + " is free. Nothing was written.");
  EXPECT_EQ(fractions(), (std::vector<double>{0.1, 0.3}));
  // The command tells a script the same by its id.
  const auto refused = testing::runProcess({(testing::binDir() / "sysmender-cli").string(), "--json", "apply",
                                            source.string()});
  EXPECT_EQ(refused.status, 1);
  const auto object = nlohmann::json::parse(refused.out);
  EXPECT_EQ(object["failure"], "no-space") << object;
  EXPECT_EQ(object["written"], false);
  EXPECT_EQ(testing::entries(volume.path()), (std::set<std::string>{"MPC2000.SYS", leftover}));
  EXPECT_EQ(tool_io::readFile(source), original);
}

// A volume with room for the new file but not for its copy too names the option that
// keeps the copy elsewhere, and with it the write goes through.
TEST_F(RoomFirst, ARefusalForWantOfRoomNamesTheFolderOfCopiesThatMakesItFit) {
  SmallVolume volume(1440u << 10);
  if (!volume.unavailable().empty()) GTEST_SKIP() << volume.unavailable();
  const fs::path source = volume / "MPC2000.SYS";
  tool_io::writeFile(source, original);
  TempDir copies;
  const std::string cli = (testing::binDir() / "sysmender-cli").string();

  const auto refused = testing::runProcess({cli, "--json", "apply", source.string()});
  EXPECT_EQ(refused.status, 1);
  const auto object = nlohmann::json::parse(refused.out);
  EXPECT_EQ(object["failure"], "no-space") << object;
  const std::string error = object["error"];
  EXPECT_EQ(error.rfind("Not enough free space: this write needs ", 0), 0u) << error;
  EXPECT_NE(error.find(". Nothing was written. To keep its recovery copy in another folder, give --copy-dir DIR."),
            std::string::npos)
      << error;
  EXPECT_EQ(testing::entries(volume.path()), std::set<std::string>{"MPC2000.SYS"});

  const auto applied = testing::runProcess({cli, "--copy-dir", copies.path().string(), "apply", source.string()});
  ASSERT_EQ(applied.status, 0) << applied.err;
  EXPECT_EQ(tool_io::readFile(source), testing::demoSystem().updated);
  ASSERT_EQ(testing::entries(copies.path()).size(), 1u);
  EXPECT_EQ(tool_io::readFile(copies / *testing::entries(copies.path()).begin()), original);
}

// Exactly the room the write asks for is enough: the check is no stricter than it says.
TEST_F(RoomFirst, ExactlyTheRoomNeededIsEnough) {
  SmallVolume volume(pages(original.size()) * page() + needed());
  if (!volume.unavailable().empty()) GTEST_SKIP() << volume.unavailable();
  const fs::path source = volume / "MPC2000.SYS";
  tool_io::writeFile(source, original);
  ASSERT_EQ(volume.free(), needed());

  EXPECT_EQ(update(source), "<updated>");
  EXPECT_EQ(tool_io::readFile(source), testing::demoSystem().updated);
  EXPECT_EQ(recoveryCopies(source).size(), 1u);
}

// The check cannot foresee another program filling the volume meanwhile: a write that
// still runs out of space says so, and takes away every file it made, the complete
// recovery copy too: the file was never touched, and a copy left on a volume already
// short of room would only be joined by another at each try.
TEST_F(RoomFirst, AWriteThatStillRunsOutOfSpaceSaysSoAndCleansUp) {
  const struct {
    const char* what;
    double when;  // the report after which the volume fills up
  } cases[] = {
      {"filled while the recovery copy is written", 0.5},
      {"filled while the replacement is written", 0.7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SmallVolume volume(4u << 20);
    if (!volume.unavailable().empty()) GTEST_SKIP() << volume.unavailable();
    const fs::path source = volume / "MPC2000.SYS";
    tool_io::writeFile(source, original);
    const auto fill = [&](double fraction) {
      if (fraction != c.when) return;
      const FileDescriptor filler(::open((volume / "filler").c_str(), O_RDWR | O_CREAT | O_EXCL, 0600));
      ASSERT_EQ(::posix_fallocate(filler.get(), 0, static_cast<off_t>(volume.free())), 0);
    };

    EXPECT_EQ(update(source, fill), "The volume ran out of space while writing. The source is unchanged.");
    EXPECT_EQ(tool_io::readFile(source), original);
    EXPECT_TRUE(leftovers(source).empty());
    EXPECT_EQ(testing::entries(volume.path()), (std::set<std::string>{"MPC2000.SYS", "filler"}));
  }
}

// A volume that counts its files (inodes) is asked for the two the write makes, and a
// volume whose files run out during the write says so, cleaning up as a full one does:
// the recovery copy made before the files ran out goes too.
TEST_F(RoomFirst, FilesAreCountedAsSpaceIs) {
  const struct {
    const char* what;
    std::uint64_t freeFiles;  // besides the top folder and the system file
    double when;              // the report after which another program takes the rest, or 0
    const char* sentence;
  } cases[] = {
      {"room for one more file only", 1, 0, "The volume has no room for another file. Nothing was written."},
      {"taken before the recovery copy", 2, 0.5, "The volume has no room for another file. The source is unchanged."},
      {"taken before the replacement", 2, 0.7, "The volume has no room for another file. The source is unchanged."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SmallVolume volume(4u << 20, 2 + c.freeFiles);
    if (!volume.unavailable().empty()) GTEST_SKIP() << volume.unavailable();
    const fs::path source = volume / "MPC2000.SYS";
    tool_io::writeFile(source, original);
    std::set<std::string> expected{"MPC2000.SYS"};
    const auto takeTheRest = [&](double fraction) {
      if (fraction != c.when) return;
      for (int i = 0;; ++i) {
        const std::string name = "taken" + std::to_string(i);
        const FileDescriptor taken(::open((volume / name).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600));
        if (!taken.valid()) break;
        expected.insert(name);
      }
    };

    EXPECT_EQ(update(source, takeTheRest), c.sentence);
    EXPECT_EQ(tool_io::readFile(source), original);
    EXPECT_TRUE(leftovers(source).empty());
    EXPECT_TRUE(recoveryCopies(source).empty());
    EXPECT_EQ(testing::entries(volume.path()), expected);
  }
}

// Amounts as people read them: bytes below a kilobyte, then one decimal of decimal units,
// an amount needed rounded up and one free rounded down, never across into 1000.0.
TEST(SpaceText, RoundsNeededUpAndFreeDown) {
  const struct {
    std::uint64_t bytes;
    bool roundUp;
    const char* text;
  } cases[] = {
      {1, false, "1 byte"},
      {999, true, "999 bytes"},
      {1000, false, "1.0 kB"},
      {1001, true, "1.1 kB"},
      {1099, false, "1.0 kB"},
      {2'850'000, true, "2.9 MB"},
      {2'899'999, false, "2.8 MB"},
      {999'950, false, "999.9 kB"},
      {999'950, true, "1.0 MB"},
      {1'500'000'000, false, "1.5 GB"},
      {4'000'000'000'000, true, "4000.0 GB"},
  };
  for (const auto& c : cases) EXPECT_EQ(spaceText(c.bytes, c.roundUp), c.text) << c.bytes << (c.roundUp ? " up" : " down");
}

// The window's toolkit sets the C library's numeric locale from the environment, the
// command and the page leave it at "C": a size must read the same on all three.
TEST(SpaceText, DoesNotFollowTheNumericLocale) {
  ASSERT_NE(std::setlocale(LC_NUMERIC, "fr_FR.UTF-8"), nullptr) << "fr_FR.UTF-8 is not installed";
  const std::string text = spaceText(2'850'000, true);
  std::setlocale(LC_NUMERIC, "C");
  EXPECT_EQ(text, "2.9 MB");
}

}  // namespace
}  // namespace sysmender

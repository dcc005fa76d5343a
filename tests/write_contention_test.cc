// SPDX-License-Identifier: GPL-3.0-or-later
// Writes that meet: two commands writing one file at once, two recoveries at once whose
// copies share a UUID, and a copy that is its target's very file. Real processes, real
// locks; the order is set by the programs themselves or by holding one still under
// ptrace, never by waiting.

#include <sys/syscall.h>

#include <gtest/gtest.h>

#include <set>

#include "demo_profile.h"
#include "engine/recovery_copies.h"
#include "run_process.h"

namespace sysmender {
namespace {

using testing::binDir;
using testing::runProcess;
using testing::TempDir;
namespace fs = std::filesystem;

std::string lastLine(const std::string& text) {
  const std::string trimmed = !text.empty() && text.back() == '\n' ? text.substr(0, text.size() - 1) : text;
  const std::size_t start = trimmed.rfind('\n');
  return start == std::string::npos ? trimmed : trimmed.substr(start + 1);
}

class WritesThatMeet : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(runProcess({(binDir() / "sysmender-samples").string(), samples.path().string()}).status, 0);
  }
  static std::string cli() { return (binDir() / "sysmender-cli").string(); }
  Bytes sample(const std::string& state, const std::string& name) const {
    return tool_io::readFile(samples / state / name);
  }

  TempDir samples;
  TempDir dir;
};

// Two updates of one folder started together, round after round: one of them writes and
// the other is told the file is in use or finds it already updated. Neither ever says
// that bytes which are right failed their verification, or that the file changed under
// it, and no round leaves anything but the file and its one recovery copy.
TEST_F(WritesThatMeet, TwoUpdatesOfOneFileAtOnceNeverReportAGoodWriteAsFailed) {
  const std::string written = "Updated in place and verified. Recovery copy: MPC2000.SYS.backup-";
  const std::string already = "The system is already updated. Nothing was written.\n";
  const std::string inUse = "The file is unavailable, too large or in use. Close other disk tools and try again.";
  const fs::path system = dir / "MPC2000.SYS";
  const Bytes original = sample("original", "MPC2000.SYS");
  const Bytes updated = sample("updated", "MPC2000.SYS");
  for (int round = 0; round < 200 && !HasFailure(); ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    for (const auto& e : fs::directory_iterator(dir.path())) fs::remove(e.path());
    tool_io::writeFile(system, original);
    // Both are started before either is waited for.
    auto first = testing::detail::start({cli(), "apply", dir.path().string()}, false);
    auto second = testing::detail::start({cli(), "apply", dir.path().string()}, false);
    const testing::ProcessResult results[] = {testing::detail::finish(first), testing::detail::finish(second)};

    int writes = 0;
    for (const testing::ProcessResult& r : results) {
      const bool wrote = r.status == 0 && r.out.rfind(written, 0) == 0;
      const bool foundDone = r.status == 0 && r.out == already;
      // The other write holds it, by its name where the system tells.
      const bool refused = r.status == 1 && r.out.empty() &&
                           lastLine(r.err).rfind("sysmender-cli: " + dir.path().string() + ": " + inUse + " ", 0) == 0;
      EXPECT_TRUE(wrote || foundDone || refused) << "status " << r.status << "\n" << r.out << r.err;
      writes += wrote ? 1 : 0;
    }
    EXPECT_EQ(writes, 1);
    EXPECT_TRUE(tool_io::readFile(system) == updated);
    const auto copies = recoveryCopies(system);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_TRUE(tool_io::readFile(copies[0].path) == original);
    EXPECT_EQ(testing::entries(dir.path()),
              (std::set<std::string>{"MPC2000.SYS", copies[0].path.filename().string()}));
  }
}

// Copies of two files that share a UUID (one was duplicated and renamed by hand), each
// recovered into its deleted file's name at the same moment: the first is held still
// right after it wrote its temporary file while the second runs whole. Each write keeps
// to its own temporary file, and each file gets its own copy's bytes.
TEST_F(WritesThatMeet, TwoCopiesSharingAUuidRecoveredAtOnceLandEachOnItsOwnTarget) {
  const std::string token = "00000000-1111-2222-3333-444444444444";
  const fs::path image = dir / "DISK.IMG", hfe = dir / "FLOPPY.HFE";
  const fs::path imageCopy = dir / ("DISK.IMG.backup-" + token), hfeCopy = dir / ("FLOPPY.HFE.backup-" + token);
  tool_io::writeFile(imageCopy, sample("original", "DISK.IMG"));
  tool_io::writeFile(hfeCopy, sample("original", "FLOPPY.HFE"));

  bool paused = false;
  testing::ProcessResult second;
  const auto first = testing::runProcessPausedAfter(
      {cli(), "recover", image.string(), imageCopy.string()}, {SYS_pwrite64},
      [&] { second = runProcess({cli(), "recover", hfe.string(), hfeCopy.string()}); }, paused);
  ASSERT_TRUE(paused) << "the first recovery never wrote: " << first.err;
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_TRUE(tool_io::readFile(image) == sample("original", "DISK.IMG")) << "DISK.IMG holds another file's bytes";
  EXPECT_TRUE(tool_io::readFile(hfe) == sample("original", "FLOPPY.HFE")) << "FLOPPY.HFE holds another file's bytes";
  EXPECT_EQ(testing::entries(dir.path()), (std::set<std::string>{"DISK.IMG", "FLOPPY.HFE", imageCopy.filename().string(),
                                                                 hfeCopy.filename().string()}));
}

// A copy that is a second name of the file itself (ln COPY MPC2000.SYS): the file holds
// the copy's bytes by definition, so the recovery is already done, not a clash of the
// program's own two locks on one file.
TEST_F(WritesThatMeet, ACopyThatIsItsTargetsOwnFileIsAlreadyHeld) {
  const fs::path system = dir / "MPC2000.SYS";
  const fs::path copy = dir / "MPC2000.SYS.backup-00000000-1111-2222-3333-444444444444";
  tool_io::writeFile(copy, sample("updated", "MPC2000.SYS"));
  fs::create_hard_link(copy, system);

  const auto run = runProcess({cli(), "recover", dir.path().string(), copy.string()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(lastLine(run.out), "The file already holds the bytes of this recovery copy. Nothing was written.");
  EXPECT_EQ(testing::entries(dir.path()), (std::set<std::string>{"MPC2000.SYS", copy.filename().string()}));
  EXPECT_EQ(fs::hard_link_count(system), 2u);
  EXPECT_TRUE(tool_io::readFile(system) == sample("updated", "MPC2000.SYS"));
}

}  // namespace
}  // namespace sysmender

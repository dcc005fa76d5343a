// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "demo_profile.h"
#include "run_process.h"
#include "firmware/sha256.h"

namespace sysmender {
namespace {

using testing::binDir;
using testing::runProcess;
using testing::TempDir;

const char* const kSampleFiles[] = {"original/MPC2000.SYS", "updated/MPC2000.SYS", "original/FLOPPY.HFE",
                                    "updated/FLOPPY.HFE", "original/DISK.IMG"};

TEST(DemoTools, SamplesAreTheSameOnEveryRun) {
  TempDir first, second;
  ASSERT_EQ(runProcess({binDir() / "sysmender-samples", first.path()}).status, 0);
  ASSERT_EQ(runProcess({binDir() / "sysmender-samples", second.path()}).status, 0);
  for (const char* name : kSampleFiles) {
    const Bytes a = tool_io::readFile(first / name);
    EXPECT_EQ(sha256Hex(a), sha256Hex(tool_io::readFile(second / name))) << name;
    EXPECT_GT(a.size(), 100'000u) << name;
  }
  const Bytes hfe = tool_io::readFile(first / "original/FLOPPY.HFE");
  EXPECT_EQ(std::string(hfe.begin(), hfe.begin() + 8), "HXCPICFE");
  EXPECT_EQ(hfe.size(), tool_io::readFile(first / "updated/FLOPPY.HFE").size());
  EXPECT_GT(tool_io::readFile(first / "updated/MPC2000.SYS").size(),
            tool_io::readFile(first / "original/MPC2000.SYS").size());
}

// Each mistake on the command line is named in one line with a pointer to the help, and
// nothing is written; the help itself only when asked for.
TEST(DemoTools, SamplesNamesEachUsageMistakeInOneLine) {
  TempDir dir;
  const std::string folder = (dir / "demo").string();
  const struct {
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {{}, "missing DIR"},
      {{"-x"}, "unknown option -x"},
      {{folder, "--force"}, "unknown option --force"},
      {{folder, "other"}, "unexpected argument \"other\" after DIR"},
      {{""}, "the DIR is empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::vector<std::string> args{binDir() / "sysmender-samples"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto run = runProcess(args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "sysmender-samples: " + c.line + "\nTry 'sysmender-samples --help' for more information.\n");
  }
  EXPECT_FALSE(std::filesystem::exists(folder));
  const auto help = runProcess({binDir() / "sysmender-samples", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("usage: sysmender-samples DIR\n", 0), 0u) << help.out;
}

// What stops the samples tool is said in one line that names the folder or file and
// the system's reason, not in a library's words.
TEST(DemoTools, SamplesSaysWhichFolderOrFileItCouldNotMake) {
  TempDir dir;
  tool_io::writeFile(dir / "a file", Bytes{1});
  std::filesystem::create_directories(dir / "taken/original/MPC2000.SYS");
  const struct {
    std::string dir;
    std::string line;
  } cases[] = {
      {"/proc/x", "cannot create the folder /proc/x/original: No such file or directory"},
      {(dir / "a file").string(), "cannot create the folder " + (dir / "a file/original").string() + ": Not a directory"},
      {(dir / "taken").string(), "cannot write " + (dir / "taken/original/MPC2000.SYS").string() + ": Is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dir);
    const auto run = runProcess({binDir() / "sysmender-samples", c.dir});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "sysmender-samples: " + c.line + "\n");
  }
}

// The committed profile is exactly what the tools make from the samples, so anyone can
// rebuild it and a genuine profile is made the same way.
TEST(DemoTools, ProfileToolRebuildsTheShippedProfileAndProvesIt) {
  TempDir dir;
  ASSERT_EQ(runProcess({binDir() / "sysmender-samples", dir.path()}).status, 0);
  const auto result = runProcess({binDir() / "sysmender-profile", dir / "original/MPC2000.SYS",
                                  dir / "updated/MPC2000.SYS", dir / "original/FLOPPY.HFE",
                                  dir / "updated/FLOPPY.HFE", dir / "profile.json"});
  ASSERT_EQ(result.status, 0) << result.err;
  const auto shipped = binDir().parent_path() / "share/sysmender/firmware_patch.json";
  EXPECT_EQ(tool_io::readFile(dir / "profile.json"), tool_io::readFile(shipped));

  const FirmwareEngine engine(shipped);
  for (const auto& profile : engine.profiles()) EXPECT_LT(profile.patches.size(), 20u);
}

TEST(DemoTools, ProfileToolRefusesFilesItCannotDescribe) {
  TempDir dir;
  ASSERT_EQ(runProcess({binDir() / "sysmender-samples", dir.path()}).status, 0);
  // An updated file shorter than its original cannot be reached by zero padding.
  const auto result = runProcess({binDir() / "sysmender-profile", dir / "updated/MPC2000.SYS",
                                  dir / "original/MPC2000.SYS", dir / "original/FLOPPY.HFE",
                                  dir / "updated/FLOPPY.HFE", dir / "profile.json"});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("shorter"), std::string::npos) << result.err;
  EXPECT_EQ(runProcess({binDir() / "sysmender-profile", "only-one"}).status, 2);
}

TEST(XorRuns, MergesShortGapsAndCoversTheGrownTail) {
  const Bytes original{1, 1, 1, 1, 1, 1, 1, 1};
  Bytes updated = original;
  updated[1] = 2;
  updated[3] = 2;       // gap of one byte: merged with the first run
  updated.push_back(0);  // grown, but zero: no mask needed
  updated.push_back(7);
  const auto runs = profile_builder::xorRuns(original, updated, 1);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].offset, 1);
  EXPECT_EQ(runs[0].mask, (Bytes{3, 0, 3}));
  EXPECT_EQ(runs[1].offset, 9);
  EXPECT_EQ(runs[1].mask, (Bytes{7}));
}

}  // namespace
}  // namespace sysmender

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "demo_profile.h"
#include "run_process.h"

namespace sysmender {
namespace {

using testing::binDir;
using testing::runProcess;
using testing::TempDir;
namespace fs = std::filesystem;

class Cli : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(runProcess({binDir() / "sysmender-samples", dir.path()}).status, 0);
  }
  testing::ProcessResult cli(std::vector<std::string> args) {
    args.insert(args.begin(), binDir() / "sysmender-cli");
    return runProcess(args);
  }
  static std::string lastLine(const std::string& text) {
    std::string trimmed = text.substr(0, text.find_last_not_of('\n') + 1);
    return trimmed.substr(trimmed.find_last_of('\n') + 1);
  }
  TempDir dir;
};

TEST_F(Cli, InspectReportsAnAbsoluteStandardTarget) {
  const auto result = cli({"--json", "inspect", (dir / "updated/./../original/").string()});
  ASSERT_EQ(result.status, 0) << result.err;
  const auto json = nlohmann::json::parse(result.out);
  EXPECT_EQ(json["target"], (dir / "original/MPC2000.SYS").string());
  EXPECT_EQ(json["profileID"], "sys");
  EXPECT_EQ(json["label"], "MPC2000.SYS system file");
  EXPECT_EQ(json["fileExtension"], "sys");
  EXPECT_EQ(json["state"], "original");
  EXPECT_EQ(json["sha256"], FirmwareEngine::hash(testing::demoSystem().original));

  const auto image = nlohmann::json::parse(cli({"--json", "inspect", dir / "original/DISK.IMG"}).out);
  EXPECT_EQ(image["profileID"], "img");
  EXPECT_EQ(image["label"], "IMG disk image");
  EXPECT_EQ(image["sha256"], FirmwareEngine::hash(tool_io::readFile(dir / "original/DISK.IMG")));

  const auto text = cli({"inspect", dir / "updated/FLOPPY.HFE"});
  EXPECT_EQ(text.status, 0);
  EXPECT_NE(text.out.find("state:   updated"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("profile: hfe"), std::string::npos) << text.out;
}

TEST_F(Cli, ApplyAndRestoreReportProgressAndTheEnginesSentence) {
  const fs::path image = dir / "original/DISK.IMG";
  const auto applied = cli({"apply", image});
  ASSERT_EQ(applied.status, 0) << applied.err;
  EXPECT_EQ(lastLine(applied.out).rfind("Updated in place and verified. Recovery copy: DISK.IMG.backup-", 0), 0u)
      << applied.out;
  EXPECT_EQ(applied.err.rfind(" 10% Rechecking the selected location…\n 30% Preparing the update…\n", 0), 0u)
      << applied.err;
  EXPECT_NE(applied.err.find("100% Updated in place and verified."), std::string::npos);

  const auto again = cli({"apply", image});
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.err, "The system is already updated. Nothing was written.\n");

  const auto restored = cli({"--json", "restore", image});
  ASSERT_EQ(restored.status, 0) << restored.err;
  const auto json = nlohmann::json::parse(restored.out);
  EXPECT_EQ(json["target"], image.string());
  EXPECT_EQ(json["message"].get<std::string>().rfind("Updated in place and verified.", 0), 0u);

  const auto twice = cli({"--json", "restore", image});
  EXPECT_EQ(twice.status, 1);
  EXPECT_EQ(nlohmann::json::parse(twice.out)["error"], "The system is already the original. Nothing was written.");
}

TEST_F(Cli, FailuresAndUsage) {
  const auto unsupported = cli({"inspect", dir / "original/MPC2000.SYS"});
  EXPECT_EQ(unsupported.status, 1);
  EXPECT_EQ(unsupported.err, "Choose a folder containing MPC2000.SYS, or an IMG/HFE disk image.\n");

  const auto missing = cli({"--json", "apply", dir / "absent"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(nlohmann::json::parse(missing.out)["error"].get<std::string>().find("No such file"), std::string::npos);

  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {}, {"inspect"}, {"frobnicate", "x"}, {"inspect", "a", "b"}, {"--bogus", "inspect", "x"}}) {
    const auto usage = cli(args);
    EXPECT_EQ(usage.status, 2);
    EXPECT_NE(usage.err.find("usage: sysmender-cli"), std::string::npos);
  }
  const auto help = cli({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("restore"), std::string::npos);
}

}  // namespace
}  // namespace sysmender

// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>

#include "base/terminal_columns.h"
#include "demo_profile.h"
#include "firmware/base64.h"
#include "lock_holder.h"
#include "run_process.h"
#include "firmware/sha256.h"

namespace sysmender {
namespace {

using testing::binDir;
using testing::runProcess;
using testing::TempDir;
namespace fs = std::filesystem;

class Cli : public ::testing::Test {
 protected:
  void SetUp() override {
    // Times in the text form are local: the same zone wherever the tests run.
    ::setenv("TZ", "UTC0", 1);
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

// The object of a path that failed with nothing written.
nlohmann::json failedObject(const std::string& path, const std::string& sentence, const std::string& failure) {
  return {{"path", path}, {"error", sentence}, {"failure", failure}, {"written", false}};
}

// A copy's name as `backups` prints it: its UUID cut to eight digits.
std::string listedName(const fs::path& copy) {
  const std::string name = copy.filename().string();
  const std::size_t at = name.find(".backup-") + 8;
  return name.substr(0, at + 8) + "\u2026" + name.substr(at + 36);
}

TEST_F(Cli, InspectReportsAnAbsoluteStandardTarget) {
  const auto result = cli({"--json", "inspect", (dir / "updated/./../original/").string()});
  ASSERT_EQ(result.status, 0) << result.err;
  const auto json = nlohmann::json::parse(result.out);
  EXPECT_EQ(json["target"], (dir / "original/MPC2000.SYS").string());
  EXPECT_EQ(json["profileID"], "sys");
  EXPECT_EQ(json["label"], "MPC2000.SYS system file");
  EXPECT_EQ(json["fileExtension"], "sys");
  EXPECT_EQ(json["state"], "original");
  EXPECT_EQ(json["sha256"], sha256Hex(testing::demoSystem().original));

  const auto image = nlohmann::json::parse(cli({"--json", "inspect", dir / "original/DISK.IMG"}).out);
  EXPECT_EQ(image["profileID"], "img");
  EXPECT_EQ(image["label"], "IMG disk image");
  EXPECT_EQ(image["sha256"], sha256Hex(tool_io::readFile(dir / "original/DISK.IMG")));

  const auto text = cli({"inspect", dir / "updated/FLOPPY.HFE"});
  EXPECT_EQ(text.status, 0);
  EXPECT_NE(text.out.find("state:   updated"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("profile: hfe"), std::string::npos) << text.out;
}

TEST_F(Cli, ApplyAndRestoreReportProgressAndTheEnginesSentence) {
  const fs::path image = dir / "original/DISK.IMG";
  const auto applied = cli({"--progress", "apply", image});
  ASSERT_EQ(applied.status, 0) << applied.err;
  EXPECT_EQ(lastLine(applied.out).rfind("Updated in place and verified. Recovery copy: DISK.IMG.backup-", 0), 0u)
      << applied.out;
  EXPECT_EQ(applied.err.rfind(" 10% Rechecking the selected location…\n 30% Preparing the update…\n", 0), 0u)
      << applied.err;
  EXPECT_NE(applied.err.find("100% Updated in place and verified."), std::string::npos);

  // Already as wanted is what the user asked for: said on standard output, not a failure.
  const auto again = cli({"apply", image});
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.out, "The system is already updated. Nothing was written.\n");
  EXPECT_EQ(again.err, "");

  // A script learns what happened and where the copy is without reading the sentence:
  // the copy named is the one the write made, and it holds what the file held before.
  const Bytes updated = tool_io::readFile(image);
  const auto restored = cli({"--json", "restore", "--", image});
  ASSERT_EQ(restored.status, 0) << restored.err;
  const auto json = nlohmann::json::parse(restored.out);
  const fs::path copy = json["recoveryCopy"].get<std::string>();
  EXPECT_EQ(restored.out.rfind("{\"path\":\"" + image.string() + "\",\"target\":", 0), 0u) << restored.out;
  EXPECT_EQ(json["target"], image.string());
  EXPECT_EQ(json["outcome"], "restored");
  EXPECT_EQ(copy.parent_path(), image.parent_path());
  EXPECT_EQ(tool_io::readFile(copy), updated);
  EXPECT_EQ(json["message"], "Restored in place and verified. Recovery copy: " + copy.filename().string());

  const auto twice = cli({"--json", "restore", image});
  EXPECT_EQ(twice.status, 0);
  EXPECT_EQ(nlohmann::json::parse(twice.out),
            (nlohmann::json{{"path", image.string()},
                            {"target", image.string()},
                            {"outcome", "alreadyOriginal"},
                            {"message", "The system is already the original. Nothing was written."}}));
}

TEST_F(Cli, FailuresAndUsage) {
  tool_io::writeFile(dir / "original/NOTES.TXT", Bytes{1});
  const auto unsupported = cli({"inspect", dir / "original/NOTES.TXT"});
  EXPECT_EQ(unsupported.status, 1);
  EXPECT_EQ(unsupported.err, "sysmender-cli: " + (dir / "original/NOTES.TXT").string() +
                                 ": It is not a folder holding MPC2000.SYS, that system file, or an IMG or HFE "
                                 "disk image.\n");

  const auto missing = cli({"--json", "apply", dir / "absent"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(nlohmann::json::parse(missing.out),
            failedObject((dir / "absent").string(), "\u201C" "absent\u201D cannot be read: No such file or directory.",
                         "not-found"));

  const auto help = cli({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("restore"), std::string::npos);
}

// Every failure carries an id from one table, the same in every language, and says that
// nothing was written; its line on standard error names the program and the PATH as
// given, then the same sentence that JSON carries.
TEST_F(Cli, EachFailureHasAStableIdInEveryLanguage) {
  const fs::path odd = dir / "odd";
  fs::create_directory(odd);
  tool_io::writeFile(odd / "NOTES.TXT", Bytes{1});
  tool_io::writeFile(odd / "JUNK.HFE", Bytes(100, 7));
  tool_io::writeFile(odd / "TINY.IMG", Bytes(100, 7));
  tool_io::writeFile(odd / "EMPTY.IMG", Bytes{});
  tool_io::writeFile(odd / "HUGE.IMG", Bytes{});
  fs::resize_file(odd / "HUGE.IMG", 32u << 20);
  ASSERT_EQ(::mkfifo((odd / "PIPE.HFE").c_str(), 0644), 0);
  const fs::path locked = dir / "locked";
  fs::copy(dir / "original", locked);
  const testing::LockHolder holder(locked / "MPC2000.SYS", LOCK_EX);
  // Permissions are judged for an ordinary user: root passes every check of the bits.
  const bool root = ::geteuid() == 0;
  const std::vector<std::string> asUser =
      root ? std::vector<std::string>{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"}
           : std::vector<std::string>{};
  ::chmod(dir.path().c_str(), 0755);
  const fs::path kept = dir / "kept";
  fs::copy(dir / "original", kept);
  ::chmod(kept.c_str(), 0777);
  ::chmod((kept / "MPC2000.SYS").c_str(), 0444);
  if (root) {
    ASSERT_EQ(::chown((kept / "MPC2000.SYS").c_str(), 65534, 65534), 0);
  }
  const fs::path hidden = dir / "hidden";
  fs::copy(dir / "original", hidden);
  ::chmod((hidden / "MPC2000.SYS").c_str(), 0000);
  const struct {
    const char* failure;
    std::vector<std::string> args;  // the verb, then the PATH first
    bool asUser;
  } cases[] = {
      {"not-found", {"inspect", "nowhere/x.img"}, false},
      {"not-a-location", {"inspect", odd / "NOTES.TXT"}, false},
      {"not-a-recovery-copy", {"recover", dir / "original", dir / "original/FLOPPY.HFE"}, false},
      {"unsupported", {"apply", odd / "JUNK.HFE"}, false},
      {"unsupported-image", {"inspect", odd / "TINY.IMG"}, false},
      {"empty", {"restore", odd / "EMPTY.IMG"}, false},
      {"in-use", {"apply", locked}, false},
      {"too-large", {"inspect", odd / "HUGE.IMG"}, false},
      {"not-a-file", {"inspect", odd / "PIPE.HFE"}, false},
      {"read-only", {"apply", kept}, true},
      {"permission-denied", {"apply", hidden}, true},
  };
  const std::vector<std::string> languages[] = {{"LANGUAGE=", "LANG=C.UTF-8"}, {"LANGUAGE=fr", "LANG=fr_FR.UTF-8"}};
  const auto before = testing::entries(dir.path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failure);
    std::set<std::string> sentences;
    for (const auto& language : languages) {
      SCOPED_TRACE(language.back());
      const auto run = [&](bool json) {
        std::vector<std::string> args = c.asUser ? asUser : std::vector<std::string>{};
        args.insert(args.end(), {"env", "-u", "LC_ALL", "-u", "LC_MESSAGES"});
        args.insert(args.end(), language.begin(), language.end());
        args.push_back(binDir() / "sysmender-cli");
        if (json) args.push_back("--json");
        args.insert(args.end(), c.args.begin(), c.args.end());
        return runProcess(args);
      };
      const auto json = run(true);
      EXPECT_EQ(json.status, 1);
      EXPECT_EQ(json.err, "");
      const auto object = nlohmann::json::parse(json.out);
      EXPECT_EQ(object["path"], c.args[1]);
      EXPECT_EQ(object["failure"], c.failure);
      EXPECT_EQ(object["written"], false);
      const std::string sentence = object["error"];
      sentences.insert(sentence);
      const auto text = run(false);
      EXPECT_EQ(text.status, 1);
      EXPECT_EQ(text.out, "");
      EXPECT_EQ(text.err, "sysmender-cli: " + c.args[1] + ": " + sentence + "\n");
    }
    // The sentence follows the language while the id stays; this one has long been
    // translated, so it shows that French was in effect.
    if (std::string(c.failure) == "not-a-location") {
      EXPECT_EQ(sentences.size(), 2u) << "French was not in effect";
    }
  }
  EXPECT_EQ(testing::entries(dir.path()), before) << "a failure wrote";
}

// Progress is for a terminal: into a file or a pipe only with --progress, and never with
// --quiet (the two together are a usage mistake). The result is printed all the same.
TEST_F(Cli, ProgressOnlyOnATerminalUnlessAskedFor) {
  const auto piped = cli({"apply", dir / "original"});
  ASSERT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.err, "");
  EXPECT_EQ(lastLine(piped.out).rfind("Updated in place and verified. Recovery copy: ", 0), 0u) << piped.out;
  const auto forced = cli({"--progress", "restore", dir / "original"});
  ASSERT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(forced.err.rfind(" 10% Rechecking the selected location…\n", 0), 0u) << forced.err;

  const struct {
    std::vector<std::string> options;
    bool progress;
  } cases[] = {{{}, true}, {{"-q"}, false}, {{"--quiet"}, false}, {{"--progress"}, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options.empty() ? "no option" : c.options.front());
    std::vector<std::string> args{binDir() / "sysmender-cli"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back("apply");
    args.push_back(dir / "original/FLOPPY.HFE");
    // Standard error on the terminal, the result into a file: what stays on the
    // terminal is all the progress it was shown.
    const auto run = testing::runProcessInTerminal(args, 200, false);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("% Rechecking") != std::string::npos, c.progress) << run.err;
    if (!c.progress) {
      EXPECT_EQ(run.err, "");
    }
    EXPECT_EQ(lastLine(run.out).rfind("Updated in place and verified.", 0), 0u) << run.out;
    ASSERT_EQ(runProcess({binDir() / "sysmender-cli", "-q", "restore", dir / "original/FLOPPY.HFE"}).status, 0);
  }
}

// A mistake on the command line is named in one line, followed by the pointer to --help,
// and nothing else: no usage dump, nothing on standard output, status 2.
TEST_F(Cli, UsageMistakesAreNamedInOneLine) {
  const fs::path existing = dir / "original";
  const struct {
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {{}, "sysmender-cli: missing verb: inspect, apply, restore, backups or recover"},
      {{"--json"}, "sysmender-cli: missing verb: inspect, apply, restore, backups or recover"},
      {{"frobnicate", "x"}, "sysmender-cli: unknown verb \"frobnicate\""},
      {{"Apply", existing}, "sysmender-cli: unknown verb \"Apply\""},
      {{"--", "--json", "apply", "x"}, "sysmender-cli: unknown verb \"--json\""},
      {{"apply"}, "sysmender-cli: apply needs at least one PATH"},
      {{"--json", "inspect"}, "sysmender-cli: inspect needs at least one PATH"},
      {{"backups", "--"}, "sysmender-cli: backups needs at least one PATH"},
      {{"--jsn", "apply", existing}, "sysmender-cli: unknown option --jsn"},
      {{"apply", existing, "-n"}, "sysmender-cli: unknown option -n"},
      {{"inspect", "a", ""}, "sysmender-cli: inspect was given an empty PATH"},
      {{"recover"}, "sysmender-cli: recover needs exactly one PATH and one BACKUP"},
      {{"recover", existing}, "sysmender-cli: recover needs exactly one PATH and one BACKUP"},
      {{"recover", existing, "a", "b"}, "sysmender-cli: recover needs exactly one PATH and one BACKUP"},
      {{"-q", "--progress", "apply", existing}, "sysmender-cli: -q and --progress cannot be given together"},
      {{"--progress", "apply", existing, "--quiet"}, "sysmender-cli: --quiet and --progress cannot be given together"},
      {{"--progress", "help", "-q"}, "sysmender-cli: -q and --progress cannot be given together"},
      {{"help", "apply", "restore"}, "sysmender-cli: help takes one VERB at most"},
      {{"help", "frobnicate"}, "sysmender-cli: no help for \"frobnicate\": try a verb or json"},
      {{"help", "help"}, "sysmender-cli: no help for \"help\": try a verb or json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const auto run = cli(c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.line + "\nTry 'sysmender-cli --help' for more information.\n");
  }
  EXPECT_EQ(tool_io::readFile(existing / "MPC2000.SYS"), testing::demoSystem().original) << "a mistake wrote";

  // After "--" even --help is a path, and a missing one at that.
  const auto path = cli({"inspect", "--", "--help"});
  EXPECT_EQ(path.status, 1);
  EXPECT_EQ(path.out, "");
}

// The command speaks of what it was given, not of the window's choosers, and inspect,
// which never writes, does not say that nothing was written; a write's refusal does.
TEST_F(Cli, SentencesSpeakOfTheCommandsArguments) {
  const fs::path odd = dir / "odd";
  fs::create_directories(odd / "two");
  tool_io::writeFile(odd / "NOTES.TXT", Bytes{1});
  tool_io::writeFile(odd / "JUNK.HFE", Bytes(100, 7));
  tool_io::writeFile(odd / "two/MPC2000.SYS", Bytes{1});
  tool_io::writeFile(odd / "two/mpc2000.sys", Bytes{1});
  const std::string refusal = testing::unsupportedSentence();
  const std::string withoutClosing = refusal.substr(0, refusal.size() - std::string(" Nothing was written.").size());
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string sentence;
  } cases[] = {
      {"a file that is no location", {"inspect", odd / "NOTES.TXT"},
       "It is not a folder holding MPC2000.SYS, that system file, or an IMG or HFE disk image."},
      {"the same, to a write", {"apply", odd / "NOTES.TXT"},
       "It is not a folder holding MPC2000.SYS, that system file, or an IMG or HFE disk image."},
      {"a folder with two system files", {"inspect", odd / "two"}, "This folder must hold exactly one MPC2000.SYS."},
      {"the same, listing copies", {"backups", odd / "two"}, "This folder must hold exactly one MPC2000.SYS."},
      {"an unknown file, inspected", {"inspect", odd / "JUNK.HFE"}, withoutClosing},
      {"an unknown file, to a write", {"apply", odd / "JUNK.HFE"}, refusal},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto run = cli(c.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "sysmender-cli: " + c.args[1] + ": " + c.sentence + "\n");
    std::vector<std::string> json{"--json"};
    json.insert(json.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(nlohmann::json::parse(cli(json).out)["error"], c.sentence);
  }
}

// `help` is the short help of --help, which fits one screen and says where the rest is;
// `help TOPIC` tells about one verb, or the JSON, and touches no path.
TEST_F(Cli, HelpTellsAboutEachVerbAndTheJson) {
  const auto shortHelp = cli({"--help"});
  EXPECT_EQ(shortHelp.status, 0);
  EXPECT_EQ(shortHelp.out.rfind("usage: sysmender-cli [--json] [-q | --progress] VERB PATH...\n", 0), 0u);
  for (const char* said : {"JSON Lines", "'sysmender-cli help VERB'", "'sysmender-cli help json'", "'man sysmender-cli'"}) {
    EXPECT_NE(shortHelp.out.find(said), std::string::npos) << said;
  }
  const auto help = cli({"help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out, shortHelp.out);
  EXPECT_EQ(cli({"--json", "help"}).out, shortHelp.out) << "the help is text for people, with --json too";

  const struct {
    const char* topic;
    const char* first;  // its first line
    const char* says;   // a thing that only this topic tells
  } topics[] = {
      {"inspect", "usage: sysmender-cli [--json] inspect PATH...", "Nothing is written"},
      {"apply", "usage: sysmender-cli [--json] [-q | --progress] apply PATH...", "Installs the update"},
      {"restore", "usage: sysmender-cli [--json] [-q | --progress] restore PATH...", "Puts the original system back"},
      {"backups", "usage: sysmender-cli [--json] backups PATH...", "newest first"},
      {"recover", "usage: sysmender-cli [--json] [-q | --progress] recover PATH BACKUP", "The copy itself is kept"},
      {"json", "  --json    print JSON objects on standard output, one per line, in order (JSON", "not-a-recovery-copy"},
  };
  for (const auto& t : topics) {
    SCOPED_TRACE(t.topic);
    const auto run = cli({"help", t.topic});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.substr(0, run.out.find('\n')), t.first);
    EXPECT_NE(run.out.find(t.says), std::string::npos) << run.out;
    for (const auto& other : topics) {
      if (&other != &t) {
        EXPECT_EQ(run.out.find(other.says), std::string::npos) << other.says;
      }
    }
  }
  // A verb after "--" is still a topic, as a PATH after "--" is still a path.
  EXPECT_EQ(cli({"help", "--", "json"}).out, cli({"help", "json"}).out);
}

// What one path of a command must come to.
struct PathOutcome {
  enum Kind { written, already, failed, inspected } kind;
  std::string detail;  // the sentence of `already` and `failed`, the state of `inspected`
  std::string failure = "";  // the id of `failed`
};

struct ManyPaths {
  const char* name;
  bool json;
  std::vector<std::string> args;  // the verb, then paths relative to the samples
  std::vector<PathOutcome> outcomes;
  int status;
};

// The file that a path names: a folder's MPC2000.SYS, the image itself, or the system
// file itself.
fs::path targetOf(const fs::path& location) {
  const std::string ext = location.extension().string();
  return ext == ".IMG" || ext == ".HFE" || ext == ".SYS" ? location : location / "MPC2000.SYS";
}

std::size_t recoveryCopies(const fs::path& target) {
  std::size_t count = 0;
  for (const auto& e : fs::directory_iterator(target.parent_path())) {
    count += e.path().filename().string().rfind(target.filename().string() + ".backup-", 0) == 0;
  }
  return count;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// recover's one JSON line for its one PATH, less what it says of the copy put back
// (`backup`, which must be there and which the tests of describing a copy read).
nlohmann::json recoverResult(const std::string& out) {
  const auto all = lines(out);
  EXPECT_EQ(all.size(), 1u) << out;
  auto result = nlohmann::json::parse(all.at(0));
  EXPECT_TRUE(result.contains("backup")) << out;
  result.erase("backup");
  return result;
}

TEST_F(Cli, ManyPathsAreHandledInOrderEachOnItsOwn) {
  using K = PathOutcome;
  const std::string alreadyUpdated = "The system is already updated. Nothing was written.";
  const std::string alreadyOriginal = "The system is already the original. Nothing was written.";
  const std::string missing = "\u201C" "absent.img\u201D cannot be read: No such file or directory.";
  const std::string notAccepted = "It is not a folder holding MPC2000.SYS, that system file, or an IMG or HFE disk image.";
  const ManyPaths cases[] = {
      {"apply to each kind", true, {"apply", "original", "original/DISK.IMG", "original/FLOPPY.HFE"},
       {{K::written, ""}, {K::written, ""}, {K::written, ""}}, 0},
      {"restore each kind", false, {"restore", "updated", "updated/FLOPPY.HFE"}, {{K::written, ""}, {K::written, ""}}, 0},
      {"a bad path among good ones", true, {"apply", "original/FLOPPY.HFE", "absent.img", "original"},
       {{K::written, ""}, {K::failed, missing, "not-found"}, {K::written, ""}}, 1},
      {"a bad path among good ones, as text", false, {"apply", "original", "absent.img", "original/DISK.IMG"},
       {{K::written, ""}, {K::failed, missing, "not-found"}, {K::written, ""}}, 1},
      {"apply to originals and updated ones", false,
       {"apply", "original", "updated", "updated/FLOPPY.HFE", "original/FLOPPY.HFE"},
       {{K::written, ""}, {K::already, alreadyUpdated}, {K::already, alreadyUpdated}, {K::written, ""}}, 0},
      {"restore updated ones and originals", true, {"restore", "original/DISK.IMG", "updated", "original/FLOPPY.HFE"},
       {{K::already, alreadyOriginal}, {K::written, ""}, {K::already, alreadyOriginal}}, 0},
      {"the same path twice", false, {"apply", "original/DISK.IMG", "original/DISK.IMG"},
       {{K::written, ""}, {K::already, alreadyUpdated}}, 0},
      {"the same path twice, restored", true, {"restore", "updated", "updated"},
       {{K::written, ""}, {K::already, alreadyOriginal}}, 0},
      {"inspect several", true, {"inspect", "original/DISK.IMG", "updated", "original/MPC2000.SYS", "updated/UPDATE.TXT"},
       {{K::inspected, "original"}, {K::inspected, "updated"}, {K::inspected, "original"}, {K::failed, notAccepted, "not-a-location"}}, 1},
      {"inspect several, as text", false, {"inspect", "updated/FLOPPY.HFE", "original"},
       {{K::inspected, "updated"}, {K::inspected, "original"}}, 0},
  };
  for (const ManyPaths& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir samples;
    ASSERT_EQ(runProcess({binDir() / "sysmender-samples", samples.path()}).status, 0);
    tool_io::writeFile(samples / "updated/UPDATE.TXT", Bytes{1});
    // Progress into a pipe only when asked for.
    std::vector<std::string> args{"--progress", c.args.front()};
    if (c.json) args.insert(args.begin(), "--json");
    std::vector<fs::path> given;
    for (std::size_t i = 1; i < c.args.size(); ++i) {
      given.push_back(samples / c.args[i]);
      args.push_back(given.back().string());
    }
    ASSERT_EQ(given.size(), c.outcomes.size());
    const std::string wanted = c.args.front() == "apply" ? "updated" : "original";

    const auto run = cli(args);
    EXPECT_EQ(run.status, c.status) << run.err;

    // Each result in order: as JSON Lines, or as blocks headed by their path.
    const auto outLines = lines(run.out);
    const auto errLines = lines(run.err);
    std::size_t block = 0;
    for (std::size_t i = 0; i < given.size(); ++i) {
      SCOPED_TRACE(given[i].string());
      const PathOutcome& o = c.outcomes[i];
      const std::string target = targetOf(given[i]).string();
      const std::string writtenPrefix = (c.args.front() == "restore" ? "Restored" : "Updated") +
                                        std::string(" in place and verified. Recovery copy: ") +
                                        targetOf(given[i]).filename().string() + ".backup-";
      if (c.json) {
        ASSERT_EQ(outLines.size(), given.size()) << run.out;
        const auto line = nlohmann::json::parse(outLines[i]);
        // Every object, result or failure, names its path as given.
        EXPECT_EQ(line["path"], given[i].string());
        if (o.kind == K::failed) {
          EXPECT_EQ(line, failedObject(given[i].string(), o.detail, o.failure));
        } else if (o.kind == K::inspected) {
          EXPECT_EQ(line["target"], target);
          EXPECT_EQ(line["state"], o.detail);
        } else {
          EXPECT_EQ(line["target"], target);
          const std::string message = line["message"];
          const bool restore = c.args.front() == "restore";
          if (o.kind == K::already) {
            EXPECT_EQ(message, o.detail);
            EXPECT_EQ(line["outcome"], restore ? "alreadyOriginal" : "alreadyUpdated");
            EXPECT_FALSE(line.contains("recoveryCopy"));
          } else {
            EXPECT_EQ(message.rfind(writtenPrefix, 0), 0u) << message;
            EXPECT_EQ(line["outcome"], restore ? "restored" : "updated");
            EXPECT_EQ(line["recoveryCopy"], (fs::path(target).parent_path() / message.substr(message.rfind(' ') + 1)).string());
          }
        }
        continue;
      }
      if (o.kind == K::failed) {
        EXPECT_NE(std::find(errLines.begin(), errLines.end(), "sysmender-cli: " + given[i].string() + ": " + o.detail),
                  errLines.end())
            << run.err;
        continue;
      }
      // A block: the path, the result's lines, and an empty line before the next block.
      ASSERT_LT(block + 1, outLines.size()) << run.out;
      EXPECT_EQ(outLines[block], given[i].string() + ":");
      if (o.kind == K::inspected) {
        EXPECT_EQ(outLines[block + 1], "target:  " + target);
        EXPECT_EQ(outLines[block + 4], "state:   " + o.detail);
        block += 6;
      } else {
        if (o.kind == K::already) {
          EXPECT_EQ(outLines[block + 1], o.detail);
        } else {
          EXPECT_EQ(outLines[block + 1].rfind(writtenPrefix, 0), 0u) << outLines[block + 1];
        }
        block += 2;
      }
      if (block < outLines.size()) {
        EXPECT_EQ(outLines[block++], "");
      }
    }
    if (!c.json) {
      EXPECT_EQ(block, outLines.size()) << run.out;
    }

    // Progress names its path, and a path written twice was written once.
    std::map<fs::path, std::size_t> writes;
    for (std::size_t i = 0; i < given.size(); ++i) {
      if (c.outcomes[i].kind != K::written) continue;
      ++writes[targetOf(given[i])];
      EXPECT_NE(std::find(errLines.begin(), errLines.end(), given[i].string() + ":  10% Rechecking the selected location…"),
                errLines.end())
          << run.err;
    }
    for (std::size_t i = 0; i < given.size(); ++i) {
      if (c.outcomes[i].kind == K::failed || c.outcomes[i].kind == K::inspected) continue;
      const fs::path target = targetOf(given[i]);
      EXPECT_EQ(recoveryCopies(target), writes[target]);
      const auto after = cli({"--json", "inspect", given[i]});
      EXPECT_EQ(nlohmann::json::parse(after.out)["state"], wanted) << after.err;
    }
  }
}

void setModified(const fs::path& path, std::time_t seconds) {
  const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// The one recovery copy of `target` not among `known`.
fs::path newCopy(const fs::path& target, const std::vector<fs::path>& known = {}) {
  fs::path found;
  for (const auto& e : fs::directory_iterator(target.parent_path())) {
    if (e.path().filename().string().rfind(target.filename().string() + ".backup-", 0) != 0) continue;
    if (std::find(known.begin(), known.end(), e.path()) != known.end()) continue;
    EXPECT_TRUE(found.empty()) << "more than one new copy";
    found = e.path();
  }
  return found;
}

TEST_F(Cli, BackupsListsEachTargetsCopiesNewestFirstAndTheOnesThatCannotBeRead) {
  const fs::path image = dir / "original/DISK.IMG";
  const fs::path system = dir / "original/MPC2000.SYS";
  const auto none = cli({"backups", image});
  EXPECT_EQ(none.status, 0) << none.err;
  EXPECT_EQ(none.out, "target: " + image.string() + "\nNo recovery copies.\n");
  const auto noneJson = cli({"--json", "backups", image});
  EXPECT_EQ(noneJson.status, 0);
  EXPECT_EQ(noneJson.out, "");

  ASSERT_EQ(cli({"apply", image}).status, 0);
  const fs::path holdsOriginal = newCopy(image);
  ASSERT_EQ(cli({"restore", image}).status, 0);
  const fs::path holdsUpdated = newCopy(image, {holdsOriginal});
  // Cut short by a pulled stick, say: listed as empty, not as something to close tools for.
  const fs::path empty = image.string() + ".backup-00000000-0000-0000-0000-000000000000";
  tool_io::writeFile(empty, Bytes{});
  setModified(holdsOriginal, 1'700'000'000);  // 2023-11-14T22:13:20Z
  setModified(empty, 1'700'000'060);
  setModified(holdsUpdated, 1'600'000'000);  // the oldest, though written last
  const std::string isEmpty = "It is empty: there are no bytes in it to put back.";

  // Central European time, with its summer time: each copy's local time carries the
  // offset of its own date, while JSON stays in UTC whatever the zone.
  ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  const auto listed = cli({"--json", "backups", image, dir / "original", dir / "absent.img"});
  EXPECT_EQ(listed.status, 1);
  const auto jsonLines = lines(listed.out);
  ASSERT_EQ(jsonLines.size(), 4u) << listed.out;
  const std::uintmax_t imageSize = fs::file_size(image);
  const nlohmann::json expected[] = {
      {{"path", empty.string()}, {"target", image.string()}, {"size", 0}, {"modified", "2023-11-14T22:14:20Z"},
       {"error", isEmpty}},
      {{"path", holdsOriginal.string()}, {"target", image.string()}, {"size", imageSize},
       {"modified", "2023-11-14T22:13:20Z"}, {"profileID", "img"}, {"state", "original"}},
      {{"path", holdsUpdated.string()}, {"target", image.string()}, {"size", imageSize},
       {"modified", "2020-09-13T12:26:40Z"}, {"profileID", "img"}, {"state", "updated"}},
      failedObject((dir / "absent.img").string(),
                   "\u201C" "absent.img\u201D cannot be read: No such file or directory.", "not-found"),
  };
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(nlohmann::json::parse(jsonLines[i]), expected[i]) << i;
  // Members in the documented order, for readers that do not parse.
  EXPECT_EQ(jsonLines[1].rfind("{\"path\":", 0), 0u);

  // One copy a line, in columns, local time to the minute and sizes as people read them.
  const auto text = cli({"backups", image});
  EXPECT_EQ(text.status, 0);
  EXPECT_EQ(text.out, "target: " + image.string() + "\n" +
                          "2023-11-14 23:14  0 bytes  empty     " + listedName(empty) + "\n" +
                          "2023-11-14 23:13   1.4 MB  original  " + listedName(holdsOriginal) + "\n" +
                          "2020-09-13 14:26   1.4 MB  updated   " + listedName(holdsUpdated) + "\n");
  // Every line fits a terminal of 80 columns, in English and in French, leftovers too.
  tool_io::writeFile(image.parent_path() / ".DISK.IMG.backup-01234567-89AB-CDEF-0123-456789ABCDEF.partial", Bytes(999, 1));
  for (const char* language : {"C.UTF-8", "fr_FR.UTF-8"}) {
    const auto listing = runProcess({"env", "-u", "LC_ALL", "-u", "LANGUAGE", std::string("LANG=") + language,
                                     binDir() / "sysmender-cli", "backups", image});
    ASSERT_EQ(listing.status, 0) << listing.err;
    ASSERT_EQ(lines(listing.out).size(), 5u) << listing.out;
    for (const std::string& line : lines(listing.out)) EXPECT_LE(terminalColumns(line), 80u) << line;
  }
  EXPECT_EQ(cli({"backups", dir / "original"}).out, "target: " + system.string() + "\nNo recovery copies.\n")
      << "a folder's system has no copies of the image beside it";
}

// A good copy that cannot be read at this moment (another program is writing it, or this
// user may not read it) is said to be so, with the reason, in text and in JSON, where it
// has a member of its own and none of a copy that holds no system. recover says the same
// before the write refuses it.
TEST_F(Cli, ACopyThatCannotBeReadNowIsSaidToBeSo) {
  const fs::path folder = dir / "original";
  const fs::path system = folder / "MPC2000.SYS";
  ASSERT_EQ(cli({"apply", folder}).status, 0);
  const fs::path copy = newCopy(system);
  setModified(copy, 1'700'000'000);
  // The text gives local times; in UTC they read the same as the JSON's, with the offset.
  ::setenv("TZ", "UTC0", 1);
  const std::string busy = "Another program holds it locked for writing.";
  const std::string forbidden = "This user is not allowed to read it.";
  // Root reads any file, so the unreadable copy is read by an ordinary user; anyone
  // else is refused a file that grants nobody anything.
  const bool root = ::geteuid() == 0;
  const std::vector<std::string> asReader =
      root ? std::vector<std::string>{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"}
           : std::vector<std::string>{};
  struct Case {
    const char* what;
    std::vector<std::string> runner;
    std::string reason;
  } cases[] = {{"another program writes it", {}, busy}, {"this user may not read it", asReader, forbidden}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<testing::LockHolder> writer;
    if (c.reason == busy) {
      writer.emplace(copy, LOCK_EX);
    } else {
      ::chmod(dir.path().c_str(), 0755);
      ::chmod(folder.c_str(), 0755);
      ::chmod(copy.c_str(), root ? 0600 : 0000);
    }
    const auto run = [&](std::vector<std::string> args) {
      args.insert(args.begin(), (binDir() / "sysmender-cli").string());
      args.insert(args.begin(), c.runner.begin(), c.runner.end());
      return runProcess(args);
    };
    const auto json = run({"--json", "backups", folder});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(nlohmann::json::parse(json.out),
              (nlohmann::json{{"path", copy.string()}, {"target", system.string()},
                              {"size", fs::file_size(copy)}, {"modified", "2023-11-14T22:13:20Z"},
                              {"unreadable", c.reason}}));
    const std::string line = "2023-11-14 22:13  600.0 kB  unreadable  " + listedName(copy);
    const auto text = run({"backups", folder});
    EXPECT_EQ(text.out, "target: " + system.string() + "\n" + line + "\n");
    const Bytes before = tool_io::readFile(system);
    const auto recovered = run({"recover", folder, copy});
    EXPECT_EQ(recovered.status, 1);
    EXPECT_EQ(recovered.out, "putting back: " + line + "\n");
    EXPECT_EQ(tool_io::readFile(system), before);
    ::chmod(copy.c_str(), 0644);
  }
}

TEST_F(Cli, RecoverSaysWhatTheCopyHoldsThenPutsItBack) {
  const fs::path folder = dir / "original";
  const fs::path system = folder / "MPC2000.SYS";
  ASSERT_EQ(cli({"apply", folder}).status, 0);
  const fs::path copy = newCopy(system);
  Bytes corrupted = tool_io::readFile(system);
  corrupted.resize(1000);
  tool_io::writeFile(system, corrupted);

  const auto run = cli({"--progress", "recover", folder, copy});
  ASSERT_EQ(run.status, 0) << run.err;
  const fs::path made = newCopy(system, {copy});
  ASSERT_FALSE(made.empty());
  const auto out = lines(run.out);
  ASSERT_EQ(out.size(), 2u) << run.out;
  EXPECT_EQ(out[0].rfind("putting back: ", 0), 0u) << out[0];
  EXPECT_EQ(out[0].substr(out[0].size() - listedName(copy).size() - 10), "original  " + listedName(copy)) << out[0];
  EXPECT_EQ(out[1], "Recovered in place and verified. Recovery copy: " + made.filename().string());
  EXPECT_EQ(run.err, " 10% Rechecking the selected location…\n 30% Reading the recovery copy…\n"
                     " 50% Creating a recovery copy…\n 70% Preparing and verifying the replacement…\n"
                     "100% " + out[1] + "\n");
  EXPECT_EQ(tool_io::readFile(system), testing::demoSystem().original);
  EXPECT_EQ(tool_io::readFile(made), corrupted);
  EXPECT_EQ(tool_io::readFile(copy), testing::demoSystem().original);

  // And back again, as JSON Lines: one object for the one PATH, what the copy held in it.
  const auto back = cli({"--json", "recover", folder, made});
  ASSERT_EQ(back.status, 0) << back.err;
  const auto jsonLines = lines(back.out);
  ASSERT_EQ(jsonLines.size(), 1u) << back.out;
  auto result = nlohmann::json::parse(jsonLines[0]);
  const auto described = result["backup"];
  EXPECT_EQ(described["path"], made.string());
  EXPECT_EQ(described["target"], system.string());
  EXPECT_EQ(described["size"], 1000);
  // Describing the copy wrote nothing, and says nothing about writing.
  const std::string reason = described["error"];
  EXPECT_NE(reason.find("Unsupported file."), std::string::npos) << described;
  EXPECT_EQ(reason.find("Nothing was written."), std::string::npos) << reason;
  result.erase("backup");
  const fs::path keptOriginal = newCopy(system, {copy, made});
  EXPECT_EQ(result, (nlohmann::json{{"path", folder.string()},
                                    {"target", system.string()},
                                    {"outcome", "recovered"},
                                    {"recoveryCopy", keptOriginal.string()},
                                    {"message", "Recovered in place and verified. Recovery copy: " +
                                                    keptOriginal.filename().string()}}));
  EXPECT_EQ(tool_io::readFile(system), corrupted);
  EXPECT_EQ(tool_io::readFile(keptOriginal), testing::demoSystem().original);
}

// A deleted file is what a user most wants back: its copies are listed, with what an
// interrupted write left marked as such, and the copy takes the file's name again. Once
// the file holds the copy's bytes, recovering again is a result, not a failure.
TEST_F(Cli, ADeletedTargetIsListedAndRecoveredFromItsCopies) {
  const fs::path folder = dir / "original";
  const fs::path system = folder / "MPC2000.SYS";
  const fs::path image = folder / "DISK.IMG";
  ASSERT_EQ(cli({"apply", folder, image}).status, 0);
  const fs::path systemCopy = newCopy(system);
  const fs::path imageCopy = newCopy(image);
  fs::remove(system);
  fs::remove(image);
  const std::string token = systemCopy.filename().string().substr(std::string("MPC2000.SYS.backup-").size());
  const fs::path unfinished = folder / ".MPC2000.SYS.backup-00000000-0000-0000-0000-000000000000.partial";
  const fs::path temporary = folder / (".mpc-update-" + token + ".partial");
  tool_io::writeFile(unfinished, Bytes(10, 1));
  tool_io::writeFile(temporary, Bytes(20, 2));
  setModified(unfinished, 1'700'000'000);
  setModified(temporary, 1'600'000'000);

  const auto listed = cli({"backups", folder});
  ASSERT_EQ(listed.status, 0) << listed.err;
  const auto out = lines(listed.out);
  ASSERT_EQ(out.size(), 4u) << listed.out;
  EXPECT_EQ(out[0], "target: " + system.string());
  EXPECT_EQ(out[1].substr(out[1].find("  original")), "  original    " + listedName(systemCopy)) << out[1];
  EXPECT_EQ(out[2], "2023-11-14 22:13  10 bytes  unfinished  .MPC2000.SYS.backup-00000000\u2026.partial");
  EXPECT_EQ(out[3], "2020-09-13 12:26  20 bytes  temporary   .mpc-update-" + token.substr(0, 8) + "\u2026.partial");
  const auto imageListed = cli({"--json", "backups", image});
  ASSERT_EQ(imageListed.status, 0) << imageListed.err;
  const auto imageJson = nlohmann::json::parse(imageListed.out);
  EXPECT_EQ(imageJson["path"], imageCopy.string());
  EXPECT_EQ(imageJson["target"], image.string());
  EXPECT_EQ(imageJson["state"], "original");
  const auto leftoverJson = nlohmann::json::parse(lines(cli({"--json", "backups", folder}).out).at(2));
  EXPECT_EQ(leftoverJson["leftover"], "temporaryFile");

  for (const auto& [location, copy] : {std::pair{folder, systemCopy}, std::pair{image, imageCopy}}) {
    SCOPED_TRACE(location.string());
    const auto run = cli({"--json", "recover", location, copy});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(recoverResult(run.out),
              (nlohmann::json{{"path", location.string()},
                              {"target", targetOf(location).string()},
                              {"outcome", "recovered"},
                              {"message", "Recovered in place and verified. There was nothing to keep, so no "
                                          "recovery copy was made."}}));
    EXPECT_EQ(newCopy(targetOf(location), {copy}), fs::path()) << "a copy of nothing was made";
    EXPECT_EQ(tool_io::readFile(targetOf(location)), tool_io::readFile(copy));

    const auto again = cli({"--json", "recover", location, copy});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(recoverResult(again.out),
              (nlohmann::json{{"path", location.string()},
                              {"target", targetOf(location).string()},
                              {"outcome", "alreadyHeld"},
                              {"message", "The file already holds the bytes of this recovery copy. Nothing was written."}}));
  }
  // The recovery held the missing name under its own lock and removed every leftover of
  // the system there, as any write of it does; the copies stay through the next write.
  EXPECT_FALSE(fs::exists(temporary));
  EXPECT_FALSE(fs::exists(unfinished));
  ASSERT_EQ(cli({"apply", folder}).status, 0);
  EXPECT_TRUE(fs::exists(systemCopy));
}

// A deleted system whose copies carry two letter cases (it was renamed between writes)
// comes back under the name the copy the user chose gives it; naming no copy, as
// `backups` does, the newest decides.
TEST_F(Cli, ADeletedSystemComesBackInTheChosenCopysLetterCase) {
  const fs::path folder = dir / "original";
  const Bytes system = tool_io::readFile(folder / "MPC2000.SYS");
  fs::remove(folder / "MPC2000.SYS");
  const fs::path older = folder / "MPC2000.SYS.backup-00000000-1111-2222-3333-444444444444";
  const fs::path newer = folder / "mpc2000.sys.backup-55555555-6666-7777-8888-999999999999";
  tool_io::writeFile(older, system);
  tool_io::writeFile(newer, system);
  setModified(older, 1'600'000'000);
  setModified(newer, 1'700'000'000);
  EXPECT_EQ(lines(cli({"backups", folder}).out).at(0), "target: " + (folder / "mpc2000.sys").string());

  const auto run = cli({"--json", "recover", folder / "MPC2000.SYS", older});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(recoverResult(run.out)["target"], (folder / "MPC2000.SYS").string());
  std::set<std::string> expected{"MPC2000.SYS", older.filename().string(), newer.filename().string()};
  for (const char* name : {"DISK.IMG", "FLOPPY.HFE"}) expected.insert(name);
  EXPECT_EQ(testing::entries(folder), expected);
  EXPECT_EQ(tool_io::readFile(folder / "MPC2000.SYS"), system);
}

// An empty file is what an interrupted copy or recovery leaves (the placeholder that a
// recovery into a missing name holds). Every verb that identifies refuses it by its name,
// writing nothing; where a recovery copy of it holds bytes, the refusal ends with the
// command that puts the newest such copy back, and that line, handed to a shell, does.
TEST_F(Cli, AnEmptyTargetIsSaidToBeEmptyWithTheCommandThatPutsItBack) {
  for (const std::string name : {"MPC2000.SYS", "DISK.IMG", "FLOPPY.HFE"}) {
    SCOPED_TRACE(name);
    const fs::path empty = dir / "empty" / name;
    fs::create_directories(empty.parent_path());
    tool_io::writeFile(empty, Bytes{});
    const std::string sentence = name + " is empty: there are no bytes in it to identify.";
    for (const std::string verb : {"inspect", "apply", "restore"}) {
      SCOPED_TRACE(verb);
      const auto text = cli({verb, empty});
      EXPECT_EQ(text.status, 1);
      EXPECT_EQ(text.out, "");
      EXPECT_EQ(text.err, "sysmender-cli: " + empty.string() + ": " + sentence + "\n");
      const auto json = cli({"--json", verb, empty});
      EXPECT_EQ(json.status, 1);
      EXPECT_EQ(nlohmann::json::parse(json.out), failedObject(empty.string(), sentence, "empty"));
    }
    EXPECT_EQ(tool_io::readFile(empty), Bytes{});
  }

  // The placeholder, in a folder whose name a shell must have quoted. Its newest copy
  // holds nothing and would be refused in turn: the line names the newest that holds bytes.
  const fs::path folder = dir / "it's here";
  const fs::path system = folder / "MPC2000.SYS";
  fs::create_directory(folder);
  fs::copy_file(dir / "original/MPC2000.SYS", system);
  ASSERT_EQ(cli({"apply", folder}).status, 0);
  const fs::path good = newCopy(system);
  const fs::path emptyCopy = folder / "MPC2000.SYS.backup-00000000-0000-0000-0000-000000000001";
  tool_io::writeFile(emptyCopy, Bytes{});
  setModified(good, 1'700'000'000);
  setModified(emptyCopy, 1'800'000'000);
  tool_io::writeFile(system, Bytes{});
  const auto before = testing::entries(folder);

  const std::string sentence = "MPC2000.SYS is empty: there are no bytes in it to identify.";
  const std::string lead = "To put its newest recovery copy back: ";
  std::string command;
  for (const std::string verb : {"inspect", "apply", "restore"}) {
    SCOPED_TRACE(verb);
    const auto text = cli({verb, folder});
    EXPECT_EQ(text.status, 1);
    EXPECT_EQ(text.out, "");
    const auto said = lines(text.err);
    ASSERT_EQ(said.size(), 2u) << text.err;
    const std::string named = "sysmender-cli: " + folder.string() + ": ";
    EXPECT_EQ(said[0], named + sentence);
    ASSERT_EQ(said[1].rfind(named + lead + "sysmender-cli recover ", 0), 0u) << said[1];
    command = said[1].substr(named.size() + lead.size());

    const auto json = cli({"--json", verb, folder});
    EXPECT_EQ(json.status, 1);
    EXPECT_EQ(nlohmann::json::parse(json.out), (nlohmann::json{{"path", folder.string()},
                                                                {"error", sentence},
                                                                {"failure", "empty"},
                                                                {"written", false},
                                                                {"target", system.string()},
                                                                {"newestCopy", good.string()},
                                                                {"recoverWith", command}}));
  }
  // With several paths, both lines name their path.
  const auto several = cli({"inspect", folder, dir / "original"});
  EXPECT_EQ(several.status, 1);
  EXPECT_EQ(lines(several.err), (std::vector<std::string>{"sysmender-cli: " + folder.string() + ": " + sentence,
                                                          "sysmender-cli: " + folder.string() + ": " + lead + command}));
  EXPECT_EQ(testing::entries(folder), before);
  EXPECT_EQ(tool_io::readFile(system), Bytes{});

  const auto recovered = runProcess({"env", "PATH=" + binDir().string() + ":/usr/bin:/bin", "sh", "-c", command});
  ASSERT_EQ(recovered.status, 0) << command << "\n" << recovered.err;
  EXPECT_EQ(tool_io::readFile(system), testing::demoSystem().original);
  EXPECT_EQ(nlohmann::json::parse(cli({"--json", "inspect", folder}).out)["state"], "original");
}

// A name is bytes, which need not be UTF-8. JSON shows such a name with U+FFFD, as it
// must, and keeps its exact bytes in base64 beside it; those bytes, handed back, are the
// name the command takes, and the text form prints them as they are.
TEST_F(Cli, NamesThatAreNotUtf8KeepTheirExactBytesInJson) {
  const fs::path folder = dir / "caf\xe9";
  const fs::path system = folder / "MPC2000.SYS";
  fs::create_directory(folder);
  fs::copy_file(dir / "original/MPC2000.SYS", system);
  const auto exact = [](const nlohmann::ordered_json& object, const std::string& member) {
    const std::optional<Bytes> bytes = decodeBase64Strict(object.at(member + "Bytes").get<std::string>());
    EXPECT_TRUE(bytes.has_value()) << object;
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
  };
  const auto members = [](const nlohmann::ordered_json& object) {
    std::vector<std::string> names;
    for (const auto& [key, value] : object.items()) names.push_back(key);
    return names;
  };

  const auto applied = cli({"--json", "apply", folder});
  ASSERT_EQ(applied.status, 0) << applied.err;
  const auto result = nlohmann::ordered_json::parse(applied.out);
  EXPECT_EQ(members(result), (std::vector<std::string>{"path", "pathBytes", "target", "targetBytes", "outcome",
                                                       "recoveryCopy", "recoveryCopyBytes", "message"}));
  EXPECT_EQ(result["path"], (dir / "caf\uFFFD").string());
  EXPECT_EQ(exact(result, "path"), folder.string());
  EXPECT_EQ(exact(result, "target"), system.string());
  const fs::path copy = exact(result, "recoveryCopy");
  EXPECT_EQ(copy, newCopy(system));
  EXPECT_EQ(tool_io::readFile(copy), testing::demoSystem().original);

  const auto listed = cli({"--json", "backups", folder});
  ASSERT_EQ(listed.status, 0) << listed.err;
  const auto listing = nlohmann::ordered_json::parse(listed.out);
  EXPECT_EQ(exact(listing, "path"), copy.string());
  EXPECT_EQ(exact(listing, "target"), system.string());
  EXPECT_NE(cli({"backups", folder}).out.find("  original  " + listedName(copy) + "\n"), std::string::npos);

  const auto recovered = cli({"--json", "recover", exact(listing, "target"), exact(listing, "path")});
  ASSERT_EQ(recovered.status, 0) << recovered.out << recovered.err;
  EXPECT_EQ(recoverResult(recovered.out)["outcome"], "recovered");
  EXPECT_EQ(tool_io::readFile(system), testing::demoSystem().original);

  // Every form the encoder would replace keeps its bytes; UTF-8 of any length needs none.
  const struct {
    const char* what;
    std::string name;
    bool exactAsText;
  } names[] = {
      {"a Latin-1 byte", "caf\xe9", false},
      {"an overlong slash", "a\xc0\xaf", false},
      {"a surrogate", "a\xed\xa0\x80", false},
      {"beyond U+10FFFF", "a\xf4\x90\x80\x80", false},
      {"a sequence cut short", "a\xe2\x82", false},
      {"two, three and four bytes", "\u00E9\u20AC\U0001F3B9", true},
  };
  for (const auto& n : names) {
    SCOPED_TRACE(n.what);
    const fs::path given = dir / n.name / "absent.img";
    const auto failed = cli({"--json", "inspect", given});
    EXPECT_EQ(failed.status, 1);
    const auto refusal = nlohmann::ordered_json::parse(failed.out);
    if (n.exactAsText) {
      EXPECT_EQ(members(refusal), (std::vector<std::string>{"path", "error", "failure", "written"}));
      EXPECT_EQ(refusal["path"], given.string());
    } else {
      EXPECT_EQ(members(refusal), (std::vector<std::string>{"path", "pathBytes", "error", "failure", "written"}));
      EXPECT_EQ(exact(refusal, "path"), given.string());
    }
  }

  // The command that puts a copy back, in a folder whose name is not UTF-8, is given as
  // its exact bytes too: decoded and run, it puts the copy back.
  tool_io::writeFile(system, Bytes{});
  const auto refusedEmpty = nlohmann::ordered_json::parse(cli({"--json", "inspect", folder}).out);
  const std::string command = exact(refusedEmpty, "recoverWith");
  EXPECT_EQ(command.rfind("sysmender-cli recover " + system.string() + " ", 0), 0u) << command;
  const auto putBack = runProcess({"env", "PATH=" + binDir().string() + ":/usr/bin:/bin", "sh", "-c", command});
  ASSERT_EQ(putBack.status, 0) << putBack.err;
  EXPECT_FALSE(tool_io::readFile(system).empty());

  // A name in UTF-8 is exact as it is.
  const fs::path utf8 = dir / "caf\u00E9";
  fs::create_directory(utf8);
  fs::copy_file(dir / "original/MPC2000.SYS", utf8 / "MPC2000.SYS");
  const auto plain = nlohmann::ordered_json::parse(cli({"--json", "apply", utf8}).out);
  EXPECT_EQ(members(plain), (std::vector<std::string>{"path", "target", "outcome", "recoveryCopy", "message"}));
  EXPECT_EQ(plain["path"], utf8.string());
}

TEST_F(Cli, RecoverRefusesWhatIsNotACopyOfThatTargetAndWritesNothing) {
  const fs::path folder = dir / "original";
  ASSERT_EQ(cli({"apply", folder}).status, 0);
  const fs::path copy = newCopy(folder / "MPC2000.SYS");
  fs::copy_file(copy, dir / "updated" / copy.filename());
  const std::string notACopy = "The chosen file is not a recovery copy of MPC2000.SYS in its folder. Nothing was written.";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int status;
    std::string err;  // the last line on standard error
  } cases[] = {
      {"the same name in another folder", {"recover", folder, dir / "updated" / copy.filename()}, 1, notACopy},
      {"another target's name", {"recover", folder, folder / "FLOPPY.HFE"}, 1, notACopy},
      {"a copy given as the target", {"recover", copy, copy}, 1,
       "It is not a folder holding MPC2000.SYS, that system file, or an IMG or HFE disk image."},
      {"no copy", {"recover", folder}, 2, ""},
      {"two copies", {"recover", folder, copy, copy}, 2, ""},
  };
  std::map<std::string, Bytes> before;
  for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
    if (e.is_regular_file()) before[e.path()] = tool_io::readFile(e.path());
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto run = cli(c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, "");
    if (c.status == 2) {
      EXPECT_EQ(run.err, "sysmender-cli: recover needs exactly one PATH and one BACKUP\n"
                         "Try 'sysmender-cli --help' for more information.\n");
    } else {
      EXPECT_EQ(run.err, "sysmender-cli: " + c.args[1] + ": " + c.err + "\n");
    }
    std::map<std::string, Bytes> after;
    for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
      if (e.is_regular_file()) after[e.path()] = tool_io::readFile(e.path());
    }
    EXPECT_EQ(after, before);
  }
}

// What `backups` prints can be handed to recover as it is: the copy's bare name, found in
// the target's folder wherever the command runs, and the shortened name of the one copy
// that has it, as well as a path. A name that leads to nothing says so.
TEST_F(Cli, RecoverTakesTheNamesBackupsPrints) {
  const fs::path folder = dir / "original";
  const fs::path system = folder / "MPC2000.SYS";
  ASSERT_EQ(cli({"apply", folder}).status, 0);
  const fs::path copy = newCopy(system);
  const std::string absent = "MPC2000.SYS.backup-00000000-1111-2222-3333-444444444444";
  const struct {
    const char* what;
    std::string backup;
    std::string failure;  // empty for a recovery
  } cases[] = {
      {"the full name, bare", copy.filename().string(), ""},
      {"the shortened name", listedName(copy), ""},
      {"a path", copy.string(), ""},
      {"a copy's name that leads to nothing", absent,
       "There is no recovery copy named " + absent + " in the folder of MPC2000.SYS. Nothing was written."},
      {"a shortened name that leads to nothing", "MPC2000.SYS.backup-00000000\u2026",
       "There is no recovery copy named MPC2000.SYS.backup-00000000\u2026 in the folder of MPC2000.SYS. Nothing was "
       "written."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(tool_io::readFile(system), testing::demoSystem().updated);
    const auto run = cli({"--json", "recover", folder, c.backup});
    const auto result = nlohmann::json::parse(lines(run.out).back());
    if (c.failure.empty()) {
      EXPECT_EQ(run.status, 0) << run.out << run.err;
      EXPECT_EQ(result["outcome"], "recovered") << result;
      EXPECT_EQ(tool_io::readFile(system), testing::demoSystem().original);
      ASSERT_EQ(cli({"apply", folder}).status, 0);
    } else {
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(result, failedObject(folder.string(), c.failure, "not-found"));
    }
  }
}

// A folder whose system file is gone while its copies remain says so, and how to put the
// newest back, as for an empty file; the command it prints does it.
TEST_F(Cli, AMissingSystemFileWithCopiesIsSaidToBeMissingWithTheCommandThatPutsItBack) {
  const fs::path folder = dir / "original";
  const fs::path system = folder / "MPC2000.SYS";
  ASSERT_EQ(cli({"apply", folder}).status, 0);
  const fs::path copy = newCopy(system);
  fs::remove(system);
  const std::string sentence =
      "This folder must hold exactly one MPC2000.SYS. MPC2000.SYS is missing, but its recovery copies are here.";
  const std::string lead = "To put its newest recovery copy back: ";
  std::string command;
  for (const std::string verb : {"inspect", "apply", "restore"}) {
    SCOPED_TRACE(verb);
    const auto text = cli({verb, folder});
    EXPECT_EQ(text.status, 1);
    const std::string named = "sysmender-cli: " + folder.string() + ": ";
    const auto said = lines(text.err);
    ASSERT_EQ(said.size(), 2u) << text.err;
    EXPECT_EQ(said[0], named + sentence);
    ASSERT_EQ(said[1].rfind(named + lead + "sysmender-cli recover ", 0), 0u) << said[1];
    command = said[1].substr(named.size() + lead.size());
    EXPECT_NE(command.find(copy.filename().string()), std::string::npos) << command;
    const auto json = cli({"--json", verb, folder});
    EXPECT_EQ(nlohmann::json::parse(json.out), (nlohmann::json{{"path", folder.string()},
                                                                {"error", sentence},
                                                                {"failure", "not-a-location"},
                                                                {"written", false},
                                                                {"target", system.string()},
                                                                {"newestCopy", copy.string()},
                                                                {"recoverWith", command}}));
  }
  EXPECT_FALSE(fs::exists(system));
  const auto recovered = runProcess({"env", "PATH=" + binDir().string() + ":/usr/bin:/bin", "sh", "-c", command});
  ASSERT_EQ(recovered.status, 0) << command << "\n" << recovered.err;
  EXPECT_EQ(tool_io::readFile(system), testing::demoSystem().original);
}

// People type the system file itself; every verb takes it for its folder, in any letter
// case, while a folder that happens to carry the name stays a folder.
TEST_F(Cli, TheSystemFileStandsForItsFolderInEveryVerb) {
  const fs::path folder = dir / "original";
  const fs::path system = folder / "MPC2000.SYS";
  const auto json = [&](std::vector<std::string> args) {
    args.insert(args.begin(), "--json");
    const auto run = cli(args);
    EXPECT_EQ(run.status, 0) << run.err;
    return nlohmann::json::parse(lines(run.out).at(lines(run.out).size() - 1));
  };
  EXPECT_EQ(json({"inspect", folder / "mpc2000.sys"})["target"], system.string());
  const auto applied = json({"apply", folder / "Mpc2000.Sys"});
  EXPECT_EQ(applied["path"], (folder / "Mpc2000.Sys").string());
  EXPECT_EQ(applied["target"], system.string());
  EXPECT_EQ(applied["outcome"], "updated");
  const fs::path copy = applied["recoveryCopy"].get<std::string>();
  EXPECT_EQ(json({"backups", system})["path"], copy.string());
  EXPECT_EQ(json({"restore", system})["outcome"], "restored");
  // Gone, it is still typed the same way, and comes back from its copy.
  fs::remove(system);
  EXPECT_EQ(json({"backups", system})["target"], system.string());
  const auto recovered = json({"recover", system, copy});
  EXPECT_EQ(recovered["target"], system.string());
  EXPECT_EQ(recovered["outcome"], "recovered");
  EXPECT_EQ(tool_io::readFile(system), testing::demoSystem().original);

  const fs::path named = dir / "disks/MPC2000.SYS";
  fs::create_directories(named);
  fs::copy_file(system, named / "MPC2000.SYS");
  EXPECT_EQ(json({"inspect", named})["target"], (named / "MPC2000.SYS").string());
}

// What a terminal shows once the command has ended, given all it received: lines of
// text, where a carriage return goes back to the line's start and ESC [ K clears the rest
// of the line.
std::vector<std::string> screen(const std::string& received) {
  std::vector<std::string> shown{""};
  std::size_t column = 0;
  for (std::size_t i = 0; i < received.size();) {
    if (received.compare(i, 3, "\033[K") == 0) {
      shown.back().resize(column);
      i += 3;
    } else if (received[i] == '\r') {
      column = 0;
      ++i;
    } else if (received[i] == '\n') {
      shown.emplace_back();
      column = 0;
      ++i;
    } else {
      // One character, kept as its bytes; a cell per character is enough here.
      const auto lead = static_cast<unsigned char>(received[i]);
      const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
      std::vector<std::string> cells;
      for (std::size_t k = 0; k < shown.back().size();) {
        const auto l = static_cast<unsigned char>(shown.back()[k]);
        const std::size_t n = l < 0x80 ? 1 : l < 0xE0 ? 2 : l < 0xF0 ? 3 : 4;
        cells.push_back(shown.back().substr(k, n));
        k += n;
      }
      cells.resize(std::max(cells.size(), column + 1));
      cells[column++] = received.substr(i, length);
      shown.back().clear();
      for (const auto& cell : cells) shown.back() += cell.empty() ? " " : cell;
      i += length;
    }
  }
  if (shown.back().empty()) shown.pop_back();
  return shown;
}

// On a terminal the progress is one line redrawn in place, cut to the terminal's width,
// and gone when the result comes: the result is shown once, by itself. With the results
// going to a file, the terminal keeps the last progress line instead.
TEST_F(Cli, ProgressOnATerminalIsClearedForTheResultAndNeverWraps) {
  const fs::path deep = dir / "a folder with a name long enough to push every progress line past the edge";
  fs::create_directories(deep);
  fs::copy(dir / "original", deep, fs::copy_options::recursive);
  const std::vector<std::string> paths{(deep / "FLOPPY.HFE").string(), (deep / "DISK.IMG").string()};
  const auto run = testing::runProcessInTerminal({binDir() / "sysmender-cli", "apply", paths[0], paths[1]}, 60);
  ASSERT_EQ(run.status, 0) << run.err;
  const auto shown = screen(run.err);
  ASSERT_EQ(shown.size(), 5u) << run.err;
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(paths[i]);
    EXPECT_EQ(shown[i * 3], paths[i] + ":");
    EXPECT_EQ(shown[i * 3 + 1].rfind("Updated in place and verified. Recovery copy: ", 0), 0u) << shown[i * 3 + 1];
  }
  EXPECT_EQ(shown[2], "");
  // Each line drawn in place stops short of the last column, so that it never wraps:
  // cut, with an ellipsis, where the path leaves no room for the sentence.
  std::size_t drawn = 0;
  for (std::size_t at = run.err.find("\r\033[K"); at != std::string::npos; at = run.err.find("\r\033[K", at + 1)) {
    const std::size_t end = run.err.find_first_of("\r\n", at + 4);
    // A line drawn in place is ended by the next carriage return; the result by its line
    // break, which the terminal receives as "\r\n".
    if (end == at + 4 || run.err.compare(end, 2, "\r\n") == 0 || run.err[end] != '\r') continue;
    const std::string line = run.err.substr(at + 4, end - at - 4);
    ++drawn;
    EXPECT_LT(terminalColumns(line), 60u) << line;
    EXPECT_EQ(line.substr(line.size() - 3), "\u2026") << line;
  }
  EXPECT_EQ(drawn, 10u) << run.err;

  TempDir other;
  ASSERT_EQ(runProcess({binDir() / "sysmender-samples", other.path()}).status, 0);
  const std::string system = (other / "original").string();
  const auto redirected = testing::runProcessInTerminal({binDir() / "sysmender-cli", "apply", system}, 200, false);
  ASSERT_EQ(redirected.status, 0) << redirected.err;
  const auto kept = screen(redirected.err);
  ASSERT_EQ(kept.size(), 1u) << redirected.err;
  EXPECT_EQ(kept[0].substr(kept[0].find("] 100% ") + 7), lastLine(redirected.out));
}

// Without its update data the command can check nothing; each path says so, in the
// plain sentence the window shows too.
TEST_F(Cli, MissingUpdateDataFailsEachPath) {
  TempDir elsewhere;
  fs::create_directory(elsewhere / "bin");
  fs::copy_file(binDir() / "sysmender-cli", elsewhere / "bin/sysmender-cli");
  const std::vector<std::string> paths{(dir / "original").string(), (dir / "updated/FLOPPY.HFE").string()};
  const auto run = runProcess({(elsewhere / "bin/sysmender-cli").string(), "--json", "apply", paths[0], paths[1]});
  EXPECT_EQ(run.status, 1);
  const auto out = lines(run.out);
  ASSERT_EQ(out.size(), 2u) << run.out;
  for (std::size_t i = 0; i < 2; ++i) {
    // Not found, but what is missing is the program's own data, not the PATH.
    EXPECT_EQ(nlohmann::json::parse(out[i]),
              failedObject(paths[i], "\u201C" "firmware_patch.json\u201D cannot be read: No such file or directory.",
                           "update-data"));
  }
  EXPECT_EQ(tool_io::readFile(dir / "original/MPC2000.SYS"), testing::demoSystem().original);
}

}  // namespace
}  // namespace sysmender

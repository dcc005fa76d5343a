// SPDX-License-Identifier: GPL-3.0-or-later
// Drives the real sysmender-cli under strace, failing or killing the process at each
// call that changes the disk, and checks that the user's file is never lost or mixed:
// for an update, and for putting a recovery copy back.

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <tuple>

#include "demo_profile.h"
#include "lock_holder.h"
#include "run_process.h"

namespace sysmender {
namespace {

using testing::binDir;
using testing::runProcess;
using testing::TempDir;
namespace fs = std::filesystem;

const char* const kTraced = "openat,fchown,fchmod,pwrite64,fsync,rename,renameat,renameat2";

// One call of the transaction that writes, as the clean run made it.
struct MutatingCall {
  std::string syscall;  // as strace names it
  int occurrence;       // 1-based among calls of that syscall
  std::string role;     // what the transaction was doing
};

// A call of the kTraced kinds that writes, as strace logged it: an open that creates, a
// change of owner or bits, a write, a flush or a rename.
struct TracedCall {
  std::string syscall;
  int occurrence;  // 1-based among calls of that syscall, as strace counts them
  std::string arguments;
};

// The writing calls of a run that strace logged into `log`. A call that failed by our
// injection did nothing and is not one, though it counts among its kind.
std::vector<TracedCall> writingCalls(const fs::path& log) {
  std::map<std::string, int> seen;
  std::vector<TracedCall> calls;
  const std::regex call(R"(^\d+\s+(\w+)\((.*))");
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (!std::regex_search(line, m, call)) continue;
    const std::string name = m[1];
    const int occurrence = ++seen[name];
    if (line.find("(INJECTED)") != std::string::npos) continue;
    if ((name == "openat" && m[2].str().find("O_CREAT") != std::string::npos) || name == "fchown" ||
        name == "fchmod" || name == "pwrite64" || name == "fsync" || name.rfind("rename", 0) == 0) {
      calls.push_back({name, occurrence, m[2]});
    }
  }
  return calls;
}

struct Kind {
  const char* name;
  const char* fileName;   // the file written
  const char* location;   // what the user names: the file, or "." for its folder
  std::function<Bytes()> original;
  std::function<Bytes()> updated;  // the whole file after the update
};

const Kind kKinds[] = {
    {"folder", "MPC2000.SYS", ".", [] { return testing::demoSystem().original; },
     [] { return testing::demoSystem().updated; }},
    {"hfe", "FLOPPY.HFE", "FLOPPY.HFE", [] { return testing::demoHfe().original; },
     [] { return testing::demoHfe().updated; }},
    {"img", "DISK.IMG", "DISK.IMG", [] { return testing::floppyHolding(testing::demoSystem().original); },
     [] {
       FATImage image(testing::floppyHolding(testing::demoSystem().original));
       return image.replacingSystem(testing::demoSystem().updated);
     }},
};

// Another file in the same folder as each kind's file.
const Kind kNeighbour = {"neighbour HFE", "OTHER.HFE", "OTHER.HFE", [] { return testing::demoHfe().original; },
                         [] { return testing::demoHfe().updated; }};

// Ctrl+C, a kill, a closed terminal.
const struct {
  const char* name;
  int number;
} kEndingSignals[] = {{"SIGINT", SIGINT}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}};

void PrintTo(const Kind& kind, std::ostream* out) { *out << kind.name; }

// The two writes of the command: an update, and putting a recovery copy back over a file
// that a failed copy left half written.
enum class Write { apply, recover };

void PrintTo(Write write, std::ostream* out) { *out << (write == Write::apply ? "apply" : "recover"); }

// A fixed name for the copy that recover puts back, as an earlier update would have left it.
const char* const kEarlierToken = "00000000-1111-2222-3333-444444444444";

using Param = std::tuple<Kind, Write>;

std::string paramName(const ::testing::TestParamInfo<Param>& info) {
  return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) == Write::apply ? "_apply" : "_recover");
}

class FaultInjection : public ::testing::TestWithParam<Param> {
 protected:
  const Kind& kind() const { return std::get<0>(GetParam()); }
  bool recovering() const { return std::get<1>(GetParam()) == Write::recover; }

  // A fresh folder holding only the file as it is before the write, and for recover the
  // copy to put back.
  void prepare() {
    for (const auto& e : fs::directory_iterator(dir.path())) fs::remove_all(e.path());
    tool_io::writeFile(dir / kind().fileName, before);
    if (recovering()) tool_io::writeFile(earlierCopy, kind().original());
  }
  // The command on the prepared file; apply may be given more paths after it.
  std::vector<std::string> command(const std::vector<std::string>& morePaths = {}) const {
    std::vector<std::string> args{(binDir() / "sysmender-cli").string()};
    if (json) args.push_back("--json");
    args.insert(args.end(), {recovering() ? "recover" : "apply", (dir / kind().location).string()});
    if (recovering()) args.push_back(earlierCopy.string());
    args.insert(args.end(), morePaths.begin(), morePaths.end());
    return args;
  }
  testing::ProcessResult run(std::vector<std::string> straceOptions, const std::vector<std::string>& morePaths = {}) {
    // LeakSanitizer cannot run under ptrace; the sanitizer build still checks everything else.
    std::vector<std::string> args{"strace", "-f", "-qq", "-E", "ASAN_OPTIONS=detect_leaks=0"};
    if (withoutNoReplaceRenameOrLinks) {
      // As on FAT or exFAT through FUSE: strace tampers only with calls it traces, and
      // the last trace= counts, so these join the one the run gives.
      for (std::string& option : straceOptions) {
        if (option.rfind("trace=", 0) == 0) option += ",renameat2,link,linkat";
      }
      straceOptions.insert(straceOptions.end(), {"-e", "inject=renameat2:error=EINVAL", "-e",
                                                 "inject=link,linkat:error=EPERM"});
    }
    args.insert(args.end(), straceOptions.begin(), straceOptions.end());
    const auto program = command(morePaths);
    args.insert(args.end(), program.begin(), program.end());
    return runProcess(args);
  }

  // The command on the prepared file, sent `signal` at the `when`th call of `syscall`.
  // apply is given `next` as a second path, holding the same file as the first.
  testing::ProcessResult runSignalled(const std::string& syscall, int when, const char* signal, const TempDir& next) {
    prepare();
    std::vector<std::string> morePaths;
    if (!recovering()) {
      tool_io::writeFile(next / kind().fileName, before);
      morePaths.push_back((next / kind().location).string());
    }
    return run({"-o", "/dev/null", "-e", "trace=" + syscall, "-e",
                "inject=" + syscall + ":signal=" + signal + ":when=" + std::to_string(when)},
               morePaths);
  }

  // The calls that write, in the order a clean run makes them, each with its role.
  std::vector<MutatingCall> mutatingCalls() {
    prepare();
    const fs::path log = logDir / "trace";
    const auto clean = run({"-o", log.string(), "-e", std::string("trace=") + kTraced});
    EXPECT_EQ(clean.status, 0) << clean.err;
    return rolesOf(log);
  }

  // The writing calls of a traced run, each with its role in the transaction.
  static std::vector<MutatingCall> rolesOf(const fs::path& log) {
    std::vector<MutatingCall> calls;
    int creates = 0, syncs = 0, renames = 0;
    for (const TracedCall& c : writingCalls(log)) {
      const std::string& name = c.syscall;
      if (name == "openat") {
        calls.push_back({name, c.occurrence, ++creates == 1 ? "create recovery copy" : "create temporary file"});
      } else if (name == "fchown" || name == "fchmod") {
        calls.push_back({name, c.occurrence, std::string(name == "fchown" ? "give owner of " : "set permissions of ") +
                                                 (creates == 1 ? "recovery copy" : "temporary file")});
      } else if (name == "pwrite64") {
        calls.push_back({name, c.occurrence, creates == 1 ? "write recovery copy" : "write temporary file"});
      } else if (name == "fsync") {
        const char* roles[] = {"sync recovery copy", "sync folder before writing", "sync temporary file",
                               "sync folder after rename"};
        calls.push_back({name, c.occurrence, syncs < 4 ? roles[syncs] : "extra sync"});
        ++syncs;
      } else {
        calls.push_back({name, c.occurrence, ++renames == 1 ? "name recovery copy" : "rename"});
      }
    }
    EXPECT_EQ(creates, 2);
    EXPECT_EQ(syncs, 4);
    EXPECT_EQ(renames, 2);
    return calls;
  }

  std::vector<fs::path> named(const std::string& prefix) {
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(dir.path())) {
      if (e.path().filename().string().rfind(prefix, 0) == 0) found.push_back(e.path());
    }
    return found;
  }

  // The recovery copies this run made: all of them but the one recover was given.
  std::vector<fs::path> newCopies() {
    std::vector<fs::path> found = named(std::string(kind().fileName) + ".backup-");
    std::erase(found, earlierCopy);
    return found;
  }

  // The files an interrupted write may leave: its temporary file (by the UUID of its copy,
  // or by the target's name) and its unfinished copy.
  std::vector<fs::path> leftovers() {
    std::vector<fs::path> found = named(".mpc-update-");
    for (const char* infix : {".backup-", ".mpc-update-"}) {
      for (const fs::path& left : named("." + std::string(kind().fileName) + infix)) found.push_back(left);
    }
    std::sort(found.begin(), found.end());
    return found;
  }

  // What must hold after any run, failed, killed or not: the file holds its old or its
  // new content, and every name that looks like a recovery copy holds a complete one.
  void checkNothingLost() {
    const Bytes now = tool_io::readFile(dir / kind().fileName);
    ASSERT_TRUE(now == before || now == after) << "the file holds neither its old nor its new content";
    const auto copies = newCopies();
    ASSERT_LE(copies.size(), 1u);
    if (now != before) {
      ASSERT_EQ(copies.size(), 1u) << "replaced without a recovery copy";
    }
    for (const fs::path& copy : copies) EXPECT_EQ(tool_io::readFile(copy), before) << "the recovery copy is incomplete";
    if (recovering()) {
      EXPECT_EQ(tool_io::readFile(earlierCopy), kind().original()) << "the copy put back changed";
    }
  }

  // Kills the command at each call that writes, in turn, and checks what is left and that
  // the next writes of the folder handle it.
  void killAtEachWritingCall();

  // The failure line: the program's name, the PATH as given, the sentence.
  std::string failureLine(const std::string& sentence) const {
    return "sysmender-cli: " + (dir / kind().location).string() + ": " + sentence + "\n";
  }

  static std::string expectedSentence(const std::string& role, const std::string& recoveryName) {
    if (role.rfind("create", 0) == 0) return "Cannot create a recovery or temporary file in this folder.";
    if (role.rfind("write", 0) == 0) return "Writing failed. The source is unchanged.";
    if (role == "sync folder after rename") return "Final verification failed. Recover the original from " + recoveryName + ".";
    if (role.rfind("sync", 0) == 0) return "Saved data verification failed. The source is unchanged.";
    if (role == "name recovery copy") return "Cannot create a recovery or temporary file in this folder.";
    return "Could not replace the original file. It is unchanged.";
  }

  // Half of the updated file: what a copy by hand that stopped midway leaves.
  static Bytes halfWritten(Bytes bytes) {
    bytes.resize(bytes.size() / 2);
    return bytes;
  }

  // Whether every run meets a file system that can neither rename without replacing nor
  // link, as FAT and exFAT through FUSE do.
  bool withoutNoReplaceRenameOrLinks = false;
  bool json = false;
  TempDir dir;
  TempDir logDir;
  fs::path earlierCopy = dir / (std::string(kind().fileName) + ".backup-" + kEarlierToken);
  Bytes before = recovering() ? halfWritten(kind().updated()) : kind().original();
  Bytes after = recovering() ? kind().original() : kind().updated();
};

TEST_P(FaultInjection, AReportedFailureAtEachWritingCallSaysWhatHappened) {
  const auto calls = mutatingCalls();
  ASSERT_GE(calls.size(), 9u);
  for (const MutatingCall& c : calls) {
    SCOPED_TRACE(c.role + " (" + c.syscall + " #" + std::to_string(c.occurrence) + ")");
    prepare();
    const auto result = run({"-o", "/dev/null", "-e", "trace=" + c.syscall, "-e",
                             "inject=" + c.syscall + ":error=EIO:when=" + std::to_string(c.occurrence)});
    checkNothingLost();
    EXPECT_TRUE(leftovers().empty()) << "temporary file or unfinished copy left behind";
    const bool replaced = tool_io::readFile(dir / kind().fileName) == after;
    // Owner and bits are given where the file system takes them; a refusal changes nothing.
    if (c.syscall == "fchown" || c.syscall == "fchmod") {
      EXPECT_EQ(result.status, 0) << result.err;
      EXPECT_TRUE(replaced);
      EXPECT_EQ(newCopies().size(), 1u);
      continue;
    }
    EXPECT_EQ(result.status, 1) << result.err;
    const auto copies = newCopies();
    const std::string recoveryName = copies.empty() ? "" : copies.front().filename().string();
    // Progress lines come first; the failure is the last line.
    EXPECT_EQ(result.err.substr(result.err.rfind('\n', result.err.size() - 2) + 1),
              failureLine(expectedSentence(c.role, recoveryName)));
    // Only a failure after the rename may leave the new content in place, and it says so.
    EXPECT_EQ(replaced, c.role == "sync folder after rename");
    // A recovery copy stays exactly when the file was replaced: one made for a write that
    // never touched the file is taken away again, not left to fill the volume.
    EXPECT_EQ(copies.size(), replaced ? 1u : 0u);
    // A script learns the same: which failure, whether the target may have changed, and
    // where what it held before is kept.
    prepare();
    json = true;
    const auto scripted = run({"-o", "/dev/null", "-e", "trace=" + c.syscall, "-e",
                               "inject=" + c.syscall + ":error=EIO:when=" + std::to_string(c.occurrence)});
    json = false;
    const auto object = nlohmann::json::parse(scripted.out.substr(scripted.out.rfind('\n', scripted.out.size() - 2) + 1));
    const bool afterRename = c.role == "sync folder after rename";
    EXPECT_EQ(object["failure"], afterRename                              ? "final-verification"
                                 : c.role.rfind("rename", 0) == 0 ? "replace-failed"
                                                                  : "copy-failed")
        << object;
    EXPECT_EQ(object["written"], afterRename);
    const auto made = newCopies();
    if (afterRename) {
      ASSERT_EQ(made.size(), 1u);
      EXPECT_EQ(object["recoveryCopy"], made.front().string());
    } else {
      EXPECT_FALSE(object.contains("recoveryCopy")) << object;
    }
  }
}

TEST_P(FaultInjection, AKillAtEachWritingCallLeavesOldOrNewContentWithItsCopy) { killAtEachWritingCall(); }

// The same where the recovery copy can be named only by a plain rename once its name is
// seen to be free.
TEST_P(FaultInjection, AKillAtEachWritingCallWithoutNoReplaceRenameOrLinks) {
  withoutNoReplaceRenameOrLinks = true;
  killAtEachWritingCall();
}

void FaultInjection::killAtEachWritingCall() {
  for (const MutatingCall& c : mutatingCalls()) {
    SCOPED_TRACE(c.role + " (" + c.syscall + " #" + std::to_string(c.occurrence) + ")");
    prepare();
    const auto result = run({"-o", "/dev/null", "-e", "trace=" + c.syscall, "-e",
                             "inject=" + c.syscall + ":signal=SIGKILL:when=" + std::to_string(c.occurrence)});
    EXPECT_EQ(result.status, 128 + 9);
    // Recover says what the copy holds before it writes; no run may claim a result.
    EXPECT_EQ(result.out.find("verified"), std::string::npos) << "a killed run reported " << result.out;
    checkNothingLost();
    if (tool_io::readFile(dir / kind().fileName) != before) continue;

    // What the kill left is this target's alone: a write of another file in the same
    // folder leaves it, the next write of this one removes it, and no copy goes with it.
    const auto left = leftovers();
    const auto copiesBefore = named(std::string(kind().fileName) + ".backup-");
    tool_io::writeFile(dir / kNeighbour.fileName, kNeighbour.original());
    const auto neighbour = runProcess({(binDir() / "sysmender-cli").string(), "apply", (dir / kNeighbour.location).string()});
    EXPECT_EQ(neighbour.status, 0) << neighbour.err;
    EXPECT_EQ(leftovers(), left) << "another file's write removed this one's leftovers";
    // On the same file system as the write that was killed.
    const auto again = run({"-o", "/dev/null", "-e", "trace=rename"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_TRUE(leftovers().empty()) << "the next write left the leftovers in place";
    for (const fs::path& copy : copiesBefore) EXPECT_TRUE(fs::exists(copy)) << "a recovery copy was removed";
    EXPECT_EQ(tool_io::readFile(dir / kind().fileName), after);
  }
}

// A folder that cannot be synced has nothing better to give: the update goes on.
TEST_P(FaultInjection, FolderThatCannotBeSyncedIsAccepted) {
  mutatingCalls();
  prepare();
  const auto result = run({"-o", "/dev/null", "-e", "trace=fsync", "-e", "inject=fsync:error=EINVAL:when=2"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(tool_io::readFile(dir / kind().fileName), after);
}

// Ctrl+C, a kill or a closed terminal while the temporary file is being written: the
// write that has begun runs to its end, leaving no temporary file, its result is printed,
// and the command ends with 128 + the signal's number, for apply before it touches the
// next path.
TEST_P(FaultInjection, ASignalWhileTheTemporaryFileIsWrittenIsHeldUntilTheResultIsOut) {
  const auto calls = mutatingCalls();
  const auto write = std::find_if(calls.begin(), calls.end(),
                                  [](const MutatingCall& c) { return c.role == "write temporary file"; });
  ASSERT_NE(write, calls.end());
  for (const auto& signal : kEndingSignals) {
    SCOPED_TRACE(signal.name);
    TempDir next;
    const auto result = runSignalled(write->syscall, write->occurrence, signal.name, next);
    EXPECT_EQ(result.status, 128 + signal.number) << result.err;
    EXPECT_TRUE(named(".mpc-update-").empty()) << "temporary file left behind";
    checkNothingLost();
    EXPECT_TRUE(tool_io::readFile(dir / kind().fileName) == after) << "the write that had begun was cut short";
    EXPECT_NE(result.out.find(recovering() ? "Recovered in place and verified. Recovery copy: "
                                           : "Updated in place and verified. Recovery copy: "),
              std::string::npos)
        << result.out;
    if (!recovering()) {
      EXPECT_EQ(std::distance(fs::directory_iterator(next.path()), fs::directory_iterator()), 1)
          << "the next path was touched";
      EXPECT_TRUE(tool_io::readFile(next / kind().fileName) == before) << "the next path was changed";
    }
  }
}

const std::vector<long> kRenames{
#ifdef SYS_rename
    SYS_rename,
#endif
    SYS_renameat, SYS_renameat2};

const std::vector<long> kSyncs{SYS_fsync};

// The advice to drop cached pages comes before each read-back from the device: the
// recovery copy's, the temporary file's, and the new file's under the source's name.
const std::vector<long> kAdvice{SYS_fadvise64};

// Once the rename has put the new file in place, every failure must say where the old
// content is, never that nothing was changed, and a program that does not lock may put
// something else at the name at any moment until the write reports: right after the
// rename, or while the folder is synced. The name is checked last, so no such change is
// ever reported as the write's success.
TEST_P(FaultInjection, AChangeOfTheNameAfterTheRenameIsNeverASuccess) {
  const fs::path source = dir / kind().fileName;
  const auto aLink = [&] {
    tool_io::writeFile(dir / "elsewhere", after);
    fs::remove(source);
    fs::create_symlink(dir / "elsewhere", source);
  };
  const auto otherBytes = [&] {
    tool_io::writeFile(dir / "elsewhere", Bytes(1000, 0x5A));
    fs::rename(dir / "elsewhere", source);
  };
  // Another program writing into the new file rather than replacing it, the same bytes,
  // so that only the file's size and times can tell.
  const auto sameBytesWritten = [&] {
    const FileDescriptor fd(::open(source.c_str(), O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(fd.valid());
    ASSERT_EQ(::pwrite(fd.get(), after.data(), after.size(), 0), static_cast<ssize_t>(after.size()));
  };
  const struct {
    const char* what;
    const std::vector<long>& calls;
    int occurrence;  // the first rename names the recovery copy; the fourth sync is the folder's after the rename;
                     // the third advice comes before the last read-back
    std::function<void()> change;
  } cases[] = {
      {"a link, right after the rename", kRenames, 2, aLink},
      {"a link, during the folder sync", kSyncs, 4, aLink},
      {"other bytes, during the folder sync", kSyncs, 4, otherBytes},
      {"the same bytes written into the new file at its read-back", kAdvice, 3, sameBytesWritten},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    prepare();
    bool paused = false;
    const auto result = testing::runProcessPausedAfter(command(), c.calls, c.change, paused, c.occurrence);
    ASSERT_TRUE(paused) << "the command never got there: " << result.err;
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out.find("verified"), std::string::npos) << result.out;
    const auto copies = newCopies();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_TRUE(tool_io::readFile(copies.front()) == before) << "the recovery copy is incomplete";
    EXPECT_EQ(result.err.substr(result.err.rfind('\n', result.err.size() - 2) + 1),
              failureLine("Final verification failed. Recover the original from " + copies.front().filename().string() +
                          "."));
    EXPECT_TRUE(named(".mpc-update-").empty()) << "temporary file left behind";
  }
}

// Another program that locks the file right after the rename cannot turn a good write
// into a reported failure: the new file is still ours, locked since it was created,
// until it has been read back. Its lock is refused meanwhile; the one that waits gets the
// file once the command is done with it.
TEST_P(FaultInjection, AnotherProgramsLockAfterTheRenameWaitsForTheReadBack) {
  const fs::path source = dir / kind().fileName;
  prepare();
  bool paused = false;
  bool refused = false;
  std::optional<testing::LockHolder> waiting;
  const auto result = testing::runProcessPausedAfter(
      command(), kRenames,
      [&] {
        const FileDescriptor fd(::open(source.c_str(), O_RDONLY));
        refused = fd.valid() && ::flock(fd.get(), LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        waiting.emplace(source, LOCK_EX, false);
      },
      paused, 2);
  ASSERT_TRUE(paused) << "the command never renamed: " << result.err;
  EXPECT_TRUE(refused) << "another program locked the new file before it was read back";
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("in place and verified. Recovery copy: "), std::string::npos) << result.out;
  ASSERT_TRUE(waiting->locked()) << "the waiting lock was never granted";
  waiting.reset();
  EXPECT_TRUE(tool_io::readFile(source) == after);
  EXPECT_TRUE(leftovers().empty()) << "temporary file or unfinished copy left behind";
  checkNothingLost();
}

// The same signals outside a write end the command at once. For apply the fourth lock is
// the second path's own (the first path took three: its source, its recovery copy and its
// temporary file); for recover the first lock is the read of the copy that says what it
// holds. Either way no write has begun.
TEST_P(FaultInjection, ASignalBetweenWritesEndsTheCommandAtOnce) {
  const int lockBeforeWrite = recovering() ? 1 : 4;
  for (const auto& signal : kEndingSignals) {
    SCOPED_TRACE(signal.name);
    TempDir next;
    const auto result = runSignalled("flock", lockBeforeWrite, signal.name, next);
    EXPECT_EQ(result.status, 128 + signal.number) << result.err;
    if (recovering()) {
      EXPECT_TRUE(tool_io::readFile(dir / kind().fileName) == before) << "written after the signal";
      EXPECT_TRUE(newCopies().empty()) << "a recovery copy was made after the signal";
      EXPECT_EQ(result.out.find("verified"), std::string::npos) << result.out;
    } else {
      EXPECT_TRUE(tool_io::readFile(dir / kind().fileName) == after);
      EXPECT_NE(result.out.find("Updated in place and verified. Recovery copy: "), std::string::npos) << result.out;
      EXPECT_EQ(std::distance(fs::directory_iterator(next.path()), fs::directory_iterator()), 1)
          << "the next path was written after the signal";
    }
  }
}

// A signal during a many-path apply: every path given is accounted for. The paths handled
// have their results, the command's last line on standard error says it was interrupted
// and how many paths were not handled, and with --json each of those has its error
// object, in order, so that a script sees every path it gave. The flock and pwrite64
// calls are counted as a run makes them: each path takes three locks (its source, its
// recovery copy and its temporary file) and makes two writes (those two files).
TEST(Interruption, EveryPathGivenIsHandledOrReportedAsNotHandled) {
  const struct {
    const char* name;
    const char* signal;
    int number;
    bool json;
    std::size_t paths;
    const char* syscall;
    int when;
    std::size_t handled;  // paths whose results are out
  } cases[] = {
      {"between writes, at the second path's lock", "SIGINT", SIGINT, true, 5, "flock", 4, 1},
      {"during the second path's recovery copy, held", "SIGTERM", SIGTERM, true, 5, "pwrite64", 3, 2},
      {"during the last path's write, held", "SIGINT", SIGINT, true, 3, "pwrite64", 6, 3},
      {"between writes, as text", "SIGHUP", SIGHUP, false, 4, "flock", 7, 2},
      {"during a write, as text, one path left", "SIGINT", SIGINT, false, 3, "pwrite64", 4, 2},
  };
  const std::string notHandled = "The command was interrupted before this path was handled. Nothing was written.";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::vector<std::string> args{"strace", "-f", "-qq", "-E", "ASAN_OPTIONS=detect_leaks=0", "-o", "/dev/null",
                                  "-e", std::string("trace=") + c.syscall, "-e",
                                  std::string("inject=") + c.syscall + ":signal=" + c.signal + ":when=" +
                                      std::to_string(c.when),
                                  (binDir() / "sysmender-cli").string()};
    if (c.json) args.push_back("--json");
    args.push_back("apply");
    std::vector<fs::path> given;
    for (std::size_t i = 0; i < c.paths; ++i) {
      given.push_back(dir / ("D" + std::to_string(i)));
      fs::create_directory(given.back());
      tool_io::writeFile(given.back() / "MPC2000.SYS", testing::demoSystem().original);
      args.push_back(given.back().string());
    }
    const auto run = runProcess(args);
    EXPECT_EQ(run.status, 128 + c.number) << run.err;

    const std::size_t left = c.paths - c.handled;
    const std::string last = "sysmender-cli: interrupted by " + std::string(c.signal) + "; " + std::to_string(left) +
                             " of " + std::to_string(c.paths) + " paths " + (left == 1 ? "was" : "were") +
                             " not handled.\n";
    ASSERT_GE(run.err.size(), last.size());
    EXPECT_EQ(run.err.substr(run.err.rfind('\n', run.err.size() - 2) + 1), last) << run.err;

    std::vector<std::string> out;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) out.push_back(line);
    for (std::size_t i = 0; i < c.paths; ++i) {
      SCOPED_TRACE(given[i].string());
      const fs::path system = given[i] / "MPC2000.SYS";
      const std::size_t copies = std::distance(fs::directory_iterator(given[i]), fs::directory_iterator()) - 1;
      if (i < c.handled) {
        EXPECT_EQ(tool_io::readFile(system), testing::demoSystem().updated);
        EXPECT_EQ(copies, 1u);
      } else {
        EXPECT_EQ(tool_io::readFile(system), testing::demoSystem().original) << "written after the signal";
        EXPECT_EQ(copies, 0u) << "touched after the signal";
      }
      if (!c.json) continue;
      ASSERT_EQ(out.size(), c.paths) << run.out;
      const auto object = nlohmann::json::parse(out[i]);
      if (i < c.handled) {
        EXPECT_EQ(object["target"], system.string());
        EXPECT_EQ(object["message"].get<std::string>().rfind("Updated in place and verified.", 0), 0u) << object;
      } else {
        EXPECT_EQ(object, (nlohmann::json{{"path", given[i].string()},
                                          {"error", notHandled},
                                          {"failure", "interrupted"},
                                          {"written", false}}));
      }
    }
    if (!c.json) {
      // The results of the paths handled, each under its path, and nothing for the rest.
      for (std::size_t i = 0; i < c.paths; ++i) {
        EXPECT_EQ(std::count(out.begin(), out.end(), given[i].string() + ":"), i < c.handled ? 1 : 0) << run.out;
      }
    }
  }
}

// Putting a deleted file back: a kill at any call that writes leaves its name missing,
// held by the empty placeholder, or holding the whole copy, never a part of it. `backups`
// lists what the kill left, and the next recovery puts the copy back and removes it.
TEST(MissingNameFaultInjection, AKillAtEachWritingCallLeavesTheNameMissingEmptyOrWhole) {
  TempDir dir;
  TempDir logDir;
  const fs::path target = dir / "MPC2000.SYS";
  const fs::path copy = dir / (std::string("MPC2000.SYS.backup-") + kEarlierToken);
  const Bytes content = testing::demoSystem().original;
  const std::string cli = (binDir() / "sysmender-cli").string();
  const auto prepare = [&] {
    for (const auto& e : fs::directory_iterator(dir.path())) fs::remove_all(e.path());
    tool_io::writeFile(copy, content);
  };
  const auto traced = [&](const std::vector<std::string>& options) {
    std::vector<std::string> args{"strace", "-f", "-qq", "-E", "ASAN_OPTIONS=detect_leaks=0"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {cli, "recover", dir.path().string(), copy.string()});
    return runProcess(args);
  };
  // Every name but the target and its copy: what the kill left.
  const auto leftBehind = [&] {
    std::set<std::string> names = testing::entries(dir.path());
    names.erase(target.filename().string());
    names.erase(copy.filename().string());
    return names;
  };

  prepare();
  const fs::path log = logDir / "trace";
  ASSERT_EQ(traced({"-o", log.string(), "-e", std::string("trace=") + kTraced}).status, 0);
  const auto calls = writingCalls(log);
  // The placeholder and the temporary file are created; the temporary file is renamed.
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const TracedCall& c) { return c.syscall == "openat"; }), 2);
  for (const TracedCall& c : calls) {
    SCOPED_TRACE(c.syscall + " #" + std::to_string(c.occurrence) + " (" + c.arguments.substr(0, 80) + ")");
    prepare();
    const auto killed = traced({"-o", "/dev/null", "-e", "trace=" + c.syscall, "-e",
                                "inject=" + c.syscall + ":signal=SIGKILL:when=" + std::to_string(c.occurrence)});
    EXPECT_EQ(killed.status, 128 + 9);
    EXPECT_EQ(tool_io::readFile(copy), content) << "the copy put back changed";
    if (fs::exists(target)) {
      const Bytes now = tool_io::readFile(target);
      EXPECT_TRUE(now.empty() || now == content) << "the name holds part of the copy";
    }

    // What the kill left is listed as a leftover of the file, and nothing else is.
    const auto listed = runProcess({cli, "--json", "backups", dir.path().string()});
    ASSERT_EQ(listed.status, 0) << listed.err;
    std::set<std::string> listedLeftovers;
    std::istringstream lines(listed.out);
    for (std::string line; std::getline(lines, line);) {
      const auto object = nlohmann::json::parse(line);
      if (object.contains("leftover")) listedLeftovers.insert(fs::path(object["path"].get<std::string>()).filename());
    }
    EXPECT_EQ(listedLeftovers, leftBehind());

    const auto again = runProcess({cli, "recover", dir.path().string(), copy.string()});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(tool_io::readFile(target), content);
    EXPECT_TRUE(leftBehind().empty()) << "the next recovery left the leftovers in place";
  }
}

// Putting a deleted file back keeps no copy, so a failure after its rename has no
// original to point to: it says that the name holds the copy's bytes unverified, and
// names the copy they came from, never a copy that does not exist.
TEST(MissingNameFaultInjection, AFailureAfterTheRenameNamesTheCopyPutBack) {
  TempDir dir;
  const fs::path target = dir / "MPC2000.SYS";
  const fs::path copy = dir / (std::string("MPC2000.SYS.backup-") + kEarlierToken);
  tool_io::writeFile(copy, testing::demoSystem().original);
  // The temporary file is synced first, then the folder after the rename.
  const auto result = runProcess({"strace", "-f", "-qq", "-E", "ASAN_OPTIONS=detect_leaks=0", "-o", "/dev/null", "-e",
                                  "trace=fsync", "-e", "inject=fsync:error=EIO:when=2",
                                  (binDir() / "sysmender-cli").string(), "recover", dir.path().string(), copy.string()});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err.substr(result.err.rfind('\n', result.err.size() - 2) + 1),
            "sysmender-cli: " + dir.path().string() + ": MPC2000.SYS now holds the bytes of " + copy.filename().string() +
                ", but they could not be verified. Recover from " + copy.filename().string() + " again.\n");
  EXPECT_EQ(tool_io::readFile(target), testing::demoSystem().original);
  EXPECT_EQ(testing::entries(dir.path()), (std::set<std::string>{"MPC2000.SYS", copy.filename().string()}));
}

// A recovery into a missing name whose placeholder cannot be locked (another program
// locked it first, or the lock call failed) is refused, and takes its placeholder away:
// no empty file is left where there was none.
TEST(MissingNameFaultInjection, ARefusedPlaceholderLockLeavesNoEmptyFile) {
  TempDir dir;
  const fs::path copy = dir / (std::string("MPC2000.SYS.backup-") + kEarlierToken);
  tool_io::writeFile(copy, testing::demoSystem().original);
  // The copy is locked first, then the placeholder.
  const auto result = runProcess({"strace", "-f", "-qq", "-E", "ASAN_OPTIONS=detect_leaks=0", "-o", "/dev/null", "-e",
                                  "trace=flock", "-e", "inject=flock:error=EAGAIN:when=2",
                                  (binDir() / "sysmender-cli").string(), "recover", dir.path().string(), copy.string()});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err.substr(result.err.rfind('\n', result.err.size() - 2) + 1),
            "sysmender-cli: " + dir.path().string() +
                ": The file is unavailable, too large or in use. Close other disk tools and try again. "
                "Another program holds it locked.\n");
  EXPECT_EQ(testing::entries(dir.path()), std::set<std::string>{copy.filename().string()});
  EXPECT_EQ(tool_io::readFile(copy), testing::demoSystem().original);
}

INSTANTIATE_TEST_SUITE_P(EachKindOfSourceAndWrite, FaultInjection,
                         ::testing::Combine(::testing::ValuesIn(kKinds), ::testing::Values(Write::apply, Write::recover)),
                         paramName);

}  // namespace
}  // namespace sysmender

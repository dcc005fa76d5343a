// SPDX-License-Identifier: GPL-3.0-or-later
// sysmender-bench: the engine's hot paths, each beside its floor (the least work the
// same result needs), printed as ratios. A harness for before-and-after comparisons; no
// figure here is a test.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string_view>

#include "bench/bench_data.h"
#include "engine/durable_io.h"
#include "fatimage/fat_image.h"
#include "firmware/demonstration_firmware.h"
#include "firmware/sha256.h"
#include "temp_dir.h"
#include "tools/file_io.h"

namespace sysmender::bench {
namespace {

namespace fs = std::filesystem;

struct World {
  testing::TempDir dir;  // on the local disk, like a user's folder
  Firmware firmware = makeFirmware();
  FirmwareEngine engine = engineFor(firmware, dir.path());
  Bytes image = fat16Image(firmware.bigOriginal);
  std::int64_t nestedFiles = 0;
  Bytes floppy = nestedFloppy(&nestedFiles);
  fs::path imagePath = dir / "DISK.IMG";

  World() { tool_io::writeFile(imagePath, image); }
};

World& world() {
  static World w;
  return w;
}

void BM_Inspect(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(world().engine.inspect(world().imagePath));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(world().image.size()));
}

// The hashing inspect cannot avoid: the system file once and the whole image once.
void BM_InspectFloor(benchmark::State& state) {
  const Bytes system = FATImage(world().image).system();
  for (auto _ : state) {
    benchmark::DoNotOptimize(sha256Hex(system));
    benchmark::DoNotOptimize(sha256Hex(world().image));
  }
}

void constructImage(benchmark::State& state, const Bytes& bytes) {
  std::int64_t clusters = 0;
  for (auto _ : state) {
    FATImage image(bytes);
    clusters = image.clusters();
    benchmark::DoNotOptimize(image);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
  state.counters["per_cluster"] =
      benchmark::Counter(static_cast<double>(clusters), benchmark::Counter::kIsIterationInvariantRate |
                                                            benchmark::Counter::kInvert);
}

void BM_ConstructFat16(benchmark::State& state) { constructImage(state, world().image); }

void BM_ConstructNestedFloppy(benchmark::State& state) {
  constructImage(state, world().floppy);
  state.counters["files"] = static_cast<double>(world().nestedFiles);
}

// The copy of the image that construction keeps, which every FATImage pays for.
void BM_ConstructFloor(benchmark::State& state) {
  for (auto _ : state) {
    Bytes copy(world().image);
    benchmark::DoNotOptimize(copy.data());
  }
}

void BM_ReplacingSystemGrow(benchmark::State& state) {
  const Bytes& larger = world().firmware.bigUpdated;
  for (auto _ : state) {
    state.PauseTiming();
    FATImage working(world().image);
    state.ResumeTiming();
    benchmark::DoNotOptimize(working.replacingSystem(larger));
  }
}

void BM_Patched(benchmark::State& state) {
  const Bytes& original = world().firmware.patchyOriginal;
  for (auto _ : state) {
    benchmark::DoNotOptimize(FirmwareEngineInternals::profiles(world().engine).patched(original, "hfe", false));
  }
  state.counters["patches"] = static_cast<double>(world().firmware.patchyPatches);
}

void removeRecoveryCopies(const fs::path& folder) {
  for (const auto& e : fs::directory_iterator(folder)) {
    if (e.path().filename().string().find(".backup-") != std::string::npos) fs::remove(e.path());
  }
}

void BM_Update(benchmark::State& state) {
  const fs::path folder = world().dir / "update";
  fs::create_directories(folder);
  const fs::path image = folder / "DISK.IMG";
  tool_io::writeFile(image, world().image);
  bool restore = false;
  for (auto _ : state) {
    state.PauseTiming();
    const Selection shown = world().engine.inspect(image);
    state.ResumeTiming();
    world().engine.update(image, shown, restore, [](double, const std::string&) {});
    state.PauseTiming();
    removeRecoveryCopies(folder);
    restore = !restore;
    state.ResumeTiming();
  }
}

// The command's write: the same transaction with the one identification under its lock.
void BM_UpdateAsFound(benchmark::State& state) {
  const fs::path folder = world().dir / "as-found";
  fs::create_directories(folder);
  const fs::path image = folder / "DISK.IMG";
  tool_io::writeFile(image, world().image);
  bool restore = false;
  for (auto _ : state) {
    world().engine.updateAsFound(image, restore, [](double, const std::string&) {});
    state.PauseTiming();
    removeRecoveryCopies(folder);
    restore = !restore;
    state.ResumeTiming();
  }
}

void writeAndSync(const fs::path& path, ByteView bytes) {
  FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (::write(fd.get(), bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
      !durable::flushFile(fd.get())) {
    std::abort();
  }
}

// The writing a safe update cannot avoid: the old bytes and the new bytes each written
// and flushed once, one rename and one folder flush.
void BM_UpdateFloor(benchmark::State& state) {
  const fs::path folder = world().dir / "floor";
  fs::create_directories(folder);
  for (auto _ : state) {
    writeAndSync(folder / "copy", world().image);
    writeAndSync(folder / "new", world().image);
    fs::rename(folder / "new", folder / "DISK.IMG");
    durable::flushFolder(folder);
  }
}

// Pairs whose ratio is printed run five times each and report their median, so one noisy
// run on a shared machine does not decide the ratio.
BENCHMARK(BM_Inspect)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_InspectFloor)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ConstructFat16)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ConstructFloor)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ConstructNestedFloppy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReplacingSystemGrow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Patched)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Update)->Unit(benchmark::kMillisecond)->Iterations(12)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_UpdateAsFound)->Unit(benchmark::kMillisecond)->Iterations(12)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_UpdateFloor)->Unit(benchmark::kMillisecond)->Iterations(12)->Repetitions(3)->ReportAggregatesOnly(true);

// Keeps each run's time so the ratios can be printed after the table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
      times_[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double ratio(const std::string& a, const std::string& b) const {
    const auto x = times_.find(a), y = times_.find(b);
    return x == times_.end() || y == times_.end() || y->second == 0 ? 0 : x->second / y->second;
  }

 private:
  std::map<std::string, double> times_;
};

constexpr const char* kRunForPeak = "--run-for-peak";

// Runs argv (a command and its arguments) with its output discarded, and prints its exit
// status and peak resident size in KiB on standard output. Called in a fresh copy of this
// program (see reportCommandPeakMemory), never in the benchmarking process itself.
int runForPeak(char** argv) {
  const pid_t child = ::fork();
  if (child == 0) {
    const int devNull = ::open("/dev/null", O_WRONLY);
    ::dup2(devNull, 1);
    ::dup2(devNull, 2);
    ::execv(argv[0], argv);
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  if (child < 0 || ::wait4(child, &status, 0, &usage) != child) return 1;
  std::printf("%d %ld\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1, usage.ru_maxrss);
  return 0;
}

// Peak resident size of the real command applying the update to an 8 MiB image that holds
// the demonstration system the shipped profile knows. The kernel counts in a process's peak
// whatever it held before exec, and a child forked from this process holds all of this
// process's memory until then. So the command is started by a fresh copy of this program
// (runForPeak), whose own small memory is all its child starts with.
void reportCommandPeakMemory(const fs::path& self, const fs::path& cli) {
  const Bytes image = fat16Image(demo::systemFirmware().original);
  const fs::path folder = world().dir / "peak";
  fs::create_directories(folder);
  const fs::path target = folder / "DISK.IMG";
  tool_io::writeFile(target, image);
  int report[2];
  if (::pipe(report) != 0) return;
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(report[1], 1);
    ::execl(self.c_str(), self.c_str(), kRunForPeak, cli.c_str(), "apply", target.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(report[1]);
  char text[64] = {};
  const ssize_t got = child < 0 ? -1 : ::read(report[0], text, sizeof text - 1);
  ::close(report[0]);
  int status = 0;
  if (child > 0) ::waitpid(child, &status, 0);
  int exitStatus = -1;
  long peakKiB = 0;
  if (got <= 0 || std::sscanf(text, "%d %ld", &exitStatus, &peakKiB) != 2) {
    std::printf("sysmender-cli apply on an 8 MiB image: no peak measured\n");
    return;
  }
  const double peak = static_cast<double>(peakKiB) * 1024;
  std::printf("sysmender-cli apply on an 8 MiB image: exit %d, peak RSS %.1f MiB = %.2f x image size "
              "(target: at most 6 x + 16 MiB = %.1f MiB)\n",
              exitStatus, peak / 1048576, peak / static_cast<double>(image.size()),
              (6.0 * static_cast<double>(image.size()) + 16 * 1048576) / 1048576);
}

}  // namespace
}  // namespace sysmender::bench

int main(int argc, char** argv) {
  using namespace sysmender::bench;
  if (argc > 2 && std::string_view(argv[1]) == kRunForPeak) return runForPeak(argv + 2);
  benchmark::Initialize(&argc, argv);
  world();  // make the data before any timing
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nratios of medians (target in brackets)\n");
  std::printf("  inspect / hashing floor         %.3f  [<= 1.15]\n", reporter.ratio("BM_Inspect", "BM_InspectFloor"));
  std::printf("  FAT16 construction / its copy   %.3f\n", reporter.ratio("BM_ConstructFat16", "BM_ConstructFloor"));
  std::printf("  update / write-and-sync floor   %.3f  [<= 1.3]\n", reporter.ratio("BM_Update", "BM_UpdateFloor"));
  std::printf("  update as found / the same floor %.3f\n",
              reporter.ratio("BM_UpdateAsFound", "BM_UpdateFloor"));
  const fs::path self = fs::read_symlink("/proc/self/exe");
  reportCommandPeakMemory(self, self.parent_path() / "sysmender-cli");
  benchmark::Shutdown();
  return 0;
}

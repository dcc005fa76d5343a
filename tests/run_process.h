// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace sysmender::testing {

struct ProcessResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

namespace detail {

struct Started {
  pid_t pid = -1;
  int outFd = -1;
  int errFd = -1;
  std::string outName = "/tmp/sysmender-out-XXXXXX";
  std::string errName = "/tmp/sysmender-err-XXXXXX";
};

// Starts a program with exactly these arguments (no shell), its output going to files.
// A traced child stops itself before it runs the program, for its tracer to take over.
inline Started start(const std::vector<std::string>& args, bool traced) {
  Started s;
  s.outFd = ::mkstemp(s.outName.data());
  s.errFd = ::mkstemp(s.errName.data());
  if (s.outFd < 0 || s.errFd < 0) throw std::runtime_error("mkstemp failed");
  s.pid = ::fork();
  if (s.pid == 0) {
    ::dup2(s.outFd, 1);
    ::dup2(s.errFd, 2);
    const int devNull = ::open("/dev/null", O_RDONLY);
    ::dup2(devNull, 0);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (traced) {
      ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
      ::raise(SIGSTOP);
    }
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  return s;
}

// Waits for the program to end (unless its wait status is already known) and collects
// what it printed.
inline ProcessResult finish(Started& s, std::optional<int> ended = std::nullopt) {
  int status = 0;
  if (ended) {
    status = *ended;
  } else {
    while (::waitpid(s.pid, &status, 0) < 0) {
    }
  }
  const auto slurp = [](int fd, const std::string& name) {
    std::string text;
    char buffer[4096];
    ssize_t n;
    ::lseek(fd, 0, SEEK_SET);
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    ::unlink(name.c_str());
    return text;
  };
  ProcessResult result;
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = slurp(s.outFd, s.outName);
  result.err = slurp(s.errFd, s.errName);
  return result;
}

}  // namespace detail

// Runs a program with exactly these arguments (no shell) and collects what it prints.
inline ProcessResult runProcess(const std::vector<std::string>& args) {
  detail::Started started = detail::start(args, false);
  return detail::finish(started);
}

// Runs a program like runProcess, but holds it still right after the `occurrence`th
// successful call of one of `syscalls` (by number) has returned, runs `whilePaused`
// meanwhile, and then lets it go on untraced. This puts another program's doing exactly between two steps of
// ours, with no timing involved. `paused` tells whether the call came at all.
inline ProcessResult runProcessPausedAfter(const std::vector<std::string>& args, const std::vector<long>& syscalls,
                                           const std::function<void()>& whilePaused, bool& paused,
                                           int occurrence = 1) {
  paused = false;
  detail::Started started = detail::start(args, true);
  const pid_t pid = started.pid;
  int status = 0;
  const auto wait = [&] {
    while (::waitpid(pid, &status, 0) < 0) {
    }
  };
  wait();  // the child's own SIGSTOP, before the program runs
  ::ptrace(PTRACE_SETOPTIONS, pid, nullptr,
           PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL);
  long entered = -1;
  int deliver = 0;
  for (;;) {
    ::ptrace(PTRACE_SYSCALL, pid, nullptr, deliver);
    deliver = 0;
    wait();
    if (WIFEXITED(status) || WIFSIGNALED(status)) return detail::finish(started, status);
    const int signal = WSTOPSIG(status);
    if (signal == (SIGTRAP | 0x80)) {
      __ptrace_syscall_info info{};
      ::ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info);
      if (info.op == PTRACE_SYSCALL_INFO_ENTRY) {
        entered = static_cast<long>(info.entry.nr);
      } else if (info.op == PTRACE_SYSCALL_INFO_EXIT && !info.exit.is_error &&
                 std::find(syscalls.begin(), syscalls.end(), entered) != syscalls.end() && --occurrence == 0) {
        whilePaused();
        paused = true;
        ::ptrace(PTRACE_DETACH, pid, nullptr, 0);
        return detail::finish(started);
      }
    } else if (signal != SIGTRAP || (status >> 16) == 0) {
      deliver = signal;  // the program's own signal, not a stop of ours
    }
  }
}

// Runs a program like runProcess, with its standard output and standard error on one
// terminal of `columns` columns (a pseudo-terminal), or only standard error there when
// `outputToo` is false. Returns everything the terminal received, as `err`, and what went
// to standard output elsewhere, as `out`.
inline ProcessResult runProcessInTerminal(const std::vector<std::string>& args, unsigned short columns,
                                          bool outputToo = true) {
  const int controller = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (controller < 0 || ::grantpt(controller) != 0 || ::unlockpt(controller) != 0) {
    throw std::runtime_error("no pseudo-terminal");
  }
  const std::string name = ::ptsname(controller);
  const int terminal = ::open(name.c_str(), O_RDWR | O_NOCTTY);
  const struct winsize size = {24, columns, 0, 0};
  ::ioctl(terminal, TIOCSWINSZ, &size);
  std::string outName = "/tmp/sysmender-out-XXXXXX";
  const int outFd = ::mkstemp(outName.data());
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(controller);
    ::dup2(outputToo ? terminal : outFd, 1);
    ::dup2(terminal, 2);
    const int devNull = ::open("/dev/null", O_RDONLY);
    ::dup2(devNull, 0);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(terminal);
  ProcessResult result;
  char buffer[4096];
  // Read until the last holder of the terminal has closed it (EIO), so nothing is lost.
  for (;;) {
    const ssize_t n = ::read(controller, buffer, sizeof buffer);
    if (n > 0) {
      result.err.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(controller);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  ::lseek(outFd, 0, SEEK_SET);
  for (ssize_t n; (n = ::read(outFd, buffer, sizeof buffer)) > 0;) result.out.append(buffer, static_cast<std::size_t>(n));
  ::close(outFd);
  ::unlink(outName.c_str());
  return result;
}

// Where the build put the project's programs: beside the test program itself, unless
// SYSMENDER_BIN names another folder.
inline std::filesystem::path binDir() {
  if (const char* dir = std::getenv("SYSMENDER_BIN")) return dir;
  return std::filesystem::read_symlink("/proc/self/exe").parent_path();
}

}  // namespace sysmender::testing

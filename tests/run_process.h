#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace sysmender::testing {

struct ProcessResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

// Runs a program with exactly these arguments (no shell) and collects what it prints.
inline ProcessResult runProcess(const std::vector<std::string>& args) {
  char outName[] = "/tmp/sysmender-out-XXXXXX";
  char errName[] = "/tmp/sysmender-err-XXXXXX";
  const int outFd = ::mkstemp(outName);
  const int errFd = ::mkstemp(errName);
  if (outFd < 0 || errFd < 0) throw std::runtime_error("mkstemp failed");
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(outFd, 1);
    ::dup2(errFd, 2);
    const int devNull = ::open("/dev/null", O_RDONLY);
    ::dup2(devNull, 0);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  const auto slurp = [](int fd, const char* name) {
    std::string text;
    char buffer[4096];
    ssize_t n;
    ::lseek(fd, 0, SEEK_SET);
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    ::unlink(name);
    return text;
  };
  ProcessResult result;
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = slurp(outFd, outName);
  result.err = slurp(errFd, errName);
  return result;
}

// Where the build put the project's programs: beside the test program itself, unless
// SYSMENDER_BIN names another folder.
inline std::filesystem::path binDir() {
  if (const char* dir = std::getenv("SYSMENDER_BIN")) return dir;
  return std::filesystem::read_symlink("/proc/self/exe").parent_path();
}

}  // namespace sysmender::testing

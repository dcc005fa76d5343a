// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A virtual X display with a real window manager on it, for what only a window manager
// shows: the frame it draws round a window, where it lets a window go, and how it places
// dialogs. The display and the window manager belong to the process that starts them and
// end with it, however it ends.

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace sysmender::testing {

class WindowManagerSession {
 public:
  // Starts Xvfb on a display number that no other server uses, with one screen of `screen`
  // ("1280x800x24"), then openbox on it, and returns once openbox manages the display;
  // DISPLAY names the display from then on. Call it before the QApplication is made.
  // started() tells whether both came up; failure() says why not.
  explicit WindowManagerSession(const std::string& screen) {
    // Xvfb picks the first free display itself and writes its number to this pipe once it
    // accepts clients: no number is guessed, and no two sessions can take the same one.
    int display[2];
    if (::pipe2(display, O_CLOEXEC) != 0) {
      failure_ = "cannot make a pipe";
      return;
    }
    server_ = spawn({"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp"}, display[1], 3);
    ::close(display[1]);
    const std::optional<std::string> number = readUntil(display[0], "\n");
    ::close(display[0]);
    if (server_ <= 0 || !number || number->empty()) {
      failure_ = "Xvfb did not start";
      return;
    }
    ::setenv("DISPLAY", (":" + *number).c_str(), 1);

    // openbox runs its start-up command once it manages the display; the command's output
    // arrives through openbox's own standard output. The pipe stays open while openbox
    // runs: it writes its few messages there too, and would die of a closed one.
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) {
      failure_ = "cannot make a pipe";
      return;
    }
    manager_ = spawn({"openbox", "--sm-disable", "--startup", "echo openbox-ready"}, ready[1], 1);
    ::close(ready[1]);
    managerOutput_ = ready[0];
    if (manager_ <= 0 || !readUntil(managerOutput_, "openbox-ready")) {
      failure_ = "openbox did not start";
      return;
    }
    started_ = true;
  }

  // Ends openbox, then the display.
  ~WindowManagerSession() {
    end(manager_);
    if (managerOutput_ >= 0) ::close(managerOutput_);
    end(server_);
  }

  WindowManagerSession(const WindowManagerSession&) = delete;
  WindowManagerSession& operator=(const WindowManagerSession&) = delete;

  bool started() const { return started_; }
  const std::string& failure() const { return failure_; }

 private:
  // Runs `argv` with `fd` as its descriptor `as`, its other output thrown away. The child
  // is ended by the kernel when this process ends, even by a crash or a SIGKILL, so no
  // display outlives a test.
  static pid_t spawn(const std::vector<std::string>& argv, int fd, int as) {
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(127);  // the parent ended before the line above
    const int quiet = ::open("/dev/null", O_WRONLY);
    ::dup2(quiet, STDOUT_FILENO);
    ::dup2(quiet, STDERR_FILENO);
    ::dup2(fd, as);  // dup2 clears close-on-exec on the copy
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }

  // Reads until `mark` has arrived and returns what came before it, or nothing when the
  // writer closed the pipe (or ended) first.
  static std::optional<std::string> readUntil(int fd, const std::string& mark) {
    std::string text;
    char buffer[256];
    for (;;) {
      const std::size_t found = text.find(mark);
      if (found != std::string::npos) return text.substr(0, found);
      const ssize_t got = ::read(fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return std::nullopt;
      text.append(buffer, static_cast<std::size_t>(got));
    }
  }

  static void end(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }

  pid_t server_ = -1;
  pid_t manager_ = -1;
  int managerOutput_ = -1;
  bool started_ = false;
  std::string failure_;
};

}  // namespace sysmender::testing

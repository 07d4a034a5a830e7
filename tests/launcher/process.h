// Starting the real executable from a test: its standard output on a pipe, its exit observed
// with a deadline, and a kill on destruction so a failing test leaves nothing running.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace testproc {

using Clock = std::chrono::steady_clock;

// LORVANTA_TEST_EXE replaces the executable under test, and LORVANTA_TEST_RUNNER (for example
// "wine", for lorvanta.exe) runs it through that program with the caller's WINEPREFIX, WINEDEBUG
// and HOME passed on.
class Process {
 public:
  Process(std::string exe, std::vector<std::string> env) {
    if (const char* other = std::getenv("LORVANTA_TEST_EXE")) exe = other;
    const char* runner = std::getenv("LORVANTA_TEST_RUNNER");
    if (runner) {
      for (const char* name : {"WINEPREFIX", "WINEDEBUG", "HOME"}) {
        if (const char* v = std::getenv(name)) env.push_back(std::string(name) + "=" + v);
      }
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    std::vector<char*> argv{const_cast<char*>(exe.c_str()), nullptr};
    if (runner) argv.insert(argv.begin(), const_cast<char*>(runner));
    std::vector<char*> envp;
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    out_ = fds[0];
  }
  ~Process() {
    if (pid_ > 0 && !exitCode_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  bool started() const { return pid_ > 0; }

  // Standard output read so far plus whatever arrives until `lines` line breaks are in, the pipe
  // closes, or the deadline passes.
  std::string readLines(int lines, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (countLines() < lines) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) break;
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      char buf[4096];
      const ssize_t n = ::read(out_, buf, sizeof buf);
      if (n <= 0) break;
      text_.append(buf, static_cast<size_t>(n));
    }
    return text_;
  }

  // The exit status once the process has ended, or nothing at the deadline.
  std::optional<int> waitExit(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      if (exitCode_) return exitCode_;
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return exitCode_;
      }
      if (Clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  bool running() { return !waitExit(std::chrono::milliseconds(0)); }

 private:
  int countLines() const {
    int n = 0;
    for (char c : text_) n += c == '\n';
    return n;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  std::string text_;
  std::optional<int> exitCode_;
};

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Polls a file until it holds `text` or the deadline passes.
inline bool waitForFileText(const std::string& path, const std::string& text,
                            std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    if (readFile(path).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

inline std::string makeTempDir() {
  char tmpl[] = "/tmp/lorvanta-launcher-test-XXXXXX";
  const char* dir = ::mkdtemp(tmpl);
  return dir ? dir : "/tmp";
}

}  // namespace testproc

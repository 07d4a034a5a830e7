// The seam on Linux and other POSIX systems.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

#include "platform.h"

extern char** environ;

namespace lorvanta {

namespace {

// Owns a posix_spawn file-action list.
class SpawnActions {
 public:
  SpawnActions() { ok_ = posix_spawn_file_actions_init(&actions_) == 0; }
  ~SpawnActions() {
    if (ok_) posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;

  bool ok() const { return ok_; }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
  bool ok_ = false;
};

class PosixPlatform final : public Platform {
 public:
  std::string env(const std::string& name) const override {
    const char* value = std::getenv(name.c_str());
    return value ? value : "";
  }

  bool exists(const std::string& path) const override {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
  }

  bool start(const std::string& program, const std::vector<std::string>& args) const override {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    SpawnActions actions;
    if (!actions.ok()) return false;
    // The browser must not keep the launcher's standard output (a pipe a caller waits on) or any
    // connection socket open after the launcher ends.
    posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1);
#endif

    pid_t pid = 0;
    const bool bare = program.find('/') == std::string::npos;
    const int rc =
        bare ? posix_spawnp(&pid, program.c_str(), actions.get(), nullptr, argv.data(), environ)
             : posix_spawn(&pid, program.c_str(), actions.get(), nullptr, argv.data(), environ);
    if (rc != 0) return false;
    // Nobody waits for the browser; a detached reaper collects it so that it leaves no zombie.
    std::thread([pid] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
    return true;
  }

  bool runsAsRoot() const override { return ::geteuid() == 0; }

  void writeOut(std::string_view text) const override {
    size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }
};

}  // namespace

const Platform& nativePlatform() {
  static const PosixPlatform platform;
  return platform;
}

}  // namespace lorvanta

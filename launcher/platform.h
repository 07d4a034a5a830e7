// The operating system as the launcher sees it: an environment variable, a path test, starting a
// program, whether the process runs as root, and one output stream; one implementation per
// platform. Everything that decides what to start goes through this seam, so tests drive the
// decisions with a fake and nothing real is launched.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lorvanta {

class Platform {
 public:
  virtual ~Platform() = default;

  // The variable's value in UTF-8; empty text when it is unset.
  virtual std::string env(const std::string& name) const = 0;

  // Whether a file-system entry exists at the path (a status query succeeds).
  virtual bool exists(const std::string& path) const = 0;

  // Starts the program with the arguments and returns at once, without waiting for it. A program
  // given without a directory is looked up on the executable search path. Returns false when the
  // program could not be started.
  virtual bool start(const std::string& program, const std::vector<std::string>& args) const = 0;

  // Writes UTF-8 text to standard output; failures (nothing attached) are ignored.
  virtual void writeOut(std::string_view text) const = 0;

  // Whether the process runs with the superuser's identity (never on Windows).
  virtual bool runsAsRoot() const { return false; }
};

// The running system. Stateless, so one shared instance serves every thread.
const Platform& nativePlatform();

}  // namespace lorvanta

// The seam on Windows: wide-character API throughout, so a user folder such as C:\Users\张伟 works.
#include <windows.h>

#include "platform.h"
#include "winargs.h"

namespace lorvanta {

namespace {

std::wstring widen(const std::string& s) {
  if (s.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

std::string narrow(const std::wstring& s) {
  if (s.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n, nullptr,
                      nullptr);
  return out;
}

// Closes a kernel handle when it goes out of scope.
class Handle {
 public:
  explicit Handle(HANDLE h = nullptr) : h_(h) {}
  ~Handle() {
    if (h_ && h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

 private:
  HANDLE h_;
};

class WindowsPlatform final : public Platform {
 public:
  std::string env(const std::string& name) const override {
    const std::wstring wname = widen(name);
    std::wstring value(256, L'\0');
    for (;;) {
      const DWORD n =
          GetEnvironmentVariableW(wname.c_str(), value.data(), static_cast<DWORD>(value.size()));
      if (n == 0) return "";  // unset, or set to nothing
      if (n < value.size()) {
        value.resize(n);
        return narrow(value);
      }
      value.resize(n);  // n is the size needed, terminator included
    }
  }

  bool exists(const std::string& path) const override {
    return GetFileAttributesW(widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
  }

  bool start(const std::string& program, const std::vector<std::string>& args) const override {
    std::wstring commandLine = widen(windowsCommandLine(program, args));
    // A bare name is looked up on the search path; a full path is taken as it is.
    const bool bare = program.find_first_of("\\/:") == std::string::npos;
    const std::wstring application = bare ? std::wstring() : widen(program);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // No handles are inherited: the browser must not hold the listening socket.
    if (!CreateProcessW(bare ? nullptr : application.c_str(), commandLine.data(), nullptr, nullptr,
                        FALSE, 0, nullptr, nullptr, &startup, &info)) {
      return false;
    }
    Handle process(info.hProcess);
    Handle thread(info.hThread);
    return true;
  }

  void writeOut(std::string_view text) const override {
    // A windowing-subsystem program has a standard output only when its starter gave it one.
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (!out || out == INVALID_HANDLE_VALUE) return;
    size_t done = 0;
    while (done < text.size()) {
      DWORD written = 0;
      if (!WriteFile(out, text.data() + done, static_cast<DWORD>(text.size() - done), &written,
                     nullptr) ||
          written == 0) {
        return;
      }
      done += written;
    }
  }
};

}  // namespace

const Platform& nativePlatform() {
  static const WindowsPlatform platform;
  return platform;
}

}  // namespace lorvanta

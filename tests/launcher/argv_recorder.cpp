// Windows test helper standing in for a browser: appends the arguments it was started with, one
// per line in UTF-8, to the file named by LORVANTA_ARGV_LOG, as the C runtime split them.
#include <windows.h>
// after windows.h, which it needs
#include <shellapi.h>

#include <cstdio>
#include <string>

namespace {

std::string utf8(const wchar_t* s) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, s, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n > 0 ? n - 1 : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, s, -1, out.data(), n, nullptr, nullptr);
  return out;
}

}  // namespace

int main() {
  wchar_t logPath[1024];
  if (!GetEnvironmentVariableW(L"LORVANTA_ARGV_LOG", logPath, 1024)) return 2;
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv) return 3;
  FILE* log = _wfopen(logPath, L"ab");
  if (!log) return 4;
  for (int i = 1; i < argc; ++i) std::fprintf(log, "%s\n", utf8(argv[i]).c_str());
  std::fclose(log);
  LocalFree(argv);
  return 0;
}

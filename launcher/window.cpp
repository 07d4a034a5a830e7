/*
 * Finds a browser by asking the Platform seam for variables and paths, then starts it.
 * BrowserRules carries what differs per system, so openAppWindow runs one loop for both, and
 * either rule set can be used on any build. The Linux search returns paths already seen to exist,
 * while the Windows one returns unchecked paths that the loop filters.
 */
#include "window.h"

namespace lorvanta {

namespace {

std::string joinPath(const std::string& dir, const std::string& name) {
  // An empty PATH entry means the current directory.
  if (dir.empty()) return "./" + name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

std::string findOnPath(const Platform& os, const std::string& name) {
  const std::string path = os.env("PATH");
  size_t begin = 0;
  // With <=, an empty last entry still gets its turn: for "/a:" the passes begin at 0 and 3, the
  // second trying "./" plus the name. An unset PATH gives that one pass too.
  while (begin <= path.size()) {
    size_t end = path.find(':', begin);
    if (end == std::string::npos) end = path.size();
    const std::string candidate = joinPath(path.substr(begin, end - begin), name);
    if (os.exists(candidate)) return candidate;
    begin = end + 1;
  }
  return {};
}

}  // namespace

std::vector<std::string> windowsCandidates(const Platform& os) {
  const std::string chrome = "\\Google\\Chrome\\Application\\chrome.exe";
  const std::string edge = "\\Microsoft\\Edge\\Application\\msedge.exe";
  return {
      os.env("ProgramFiles") + chrome, os.env("ProgramFiles(x86)") + chrome,
      os.env("LOCALAPPDATA") + chrome, os.env("ProgramFiles(x86)") + edge,
      os.env("ProgramFiles") + edge,   os.env("LOCALAPPDATA") + edge,
  };
}

std::vector<std::string> linuxCandidates(const Platform& os) {
  std::vector<std::string> found;
  for (const char* name : {"google-chrome-stable", "google-chrome", "chromium", "chromium-browser",
                           "microsoft-edge-stable", "microsoft-edge"}) {
    std::string path = findOnPath(os, name);
    if (!path.empty()) found.push_back(std::move(path));
  }
  return found;
}

const BrowserRules& windowsRules() {
  static const BrowserRules rules{windowsCandidates, "rundll32", {"url.dll,FileProtocolHandler"}};
  return rules;
}

const BrowserRules& linuxRules() {
  // The last value is noSandboxAsRoot, which windowsRules leaves false.
  static const BrowserRules rules{linuxCandidates, "xdg-open", {}, true};
  return rules;
}

const BrowserRules& nativeRules() {
#ifdef _WIN32
  return windowsRules();
#else
  return linuxRules();
#endif
}

std::vector<std::string> windowArgs(const std::string& url) {
  return {"--app=" + url, "--window-size=1280,900", "--no-first-run"};
}

void openAppWindow(const Platform& os, const BrowserRules& rules, const std::string& url) {
  if (os.env("TESSIRO_BROWSER").empty()) {
    for (const std::string& candidate : rules.candidates(os)) {
      if (!os.exists(candidate)) continue;
      std::vector<std::string> args = windowArgs(url);
      if (rules.noSandboxAsRoot && os.runsAsRoot()) args.push_back("--no-sandbox");
      // Success means only that the program was started; if it fails later, no further candidate
      // is tried.
      if (os.start(candidate, args)) return;
    }
  }
  // Copied because the rules are const and shared by all callers; the URL must come last.
  std::vector<std::string> args = rules.openerArgs;
  args.push_back(url);
  os.start(rules.opener, args);
}

void openAppWindow(const std::string& url) { openAppWindow(nativePlatform(), nativeRules(), url); }

}  // namespace lorvanta

// The window search through a fake seam: which paths are tried, in which order, with which
// arguments, and when the default opener takes over. Nothing real is started.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "window.h"

namespace {

using lorvanta::Platform;
using Strings = std::vector<std::string>;

// kWindowArgs below repeats this address as literal text after --app=, so the two have to change
// together. The expected default-opener calls take it from here.
const std::string kUrl = "http://127.0.0.1:17655/";
const Strings kWindowArgs = {"--app=http://127.0.0.1:17655/", "--window-size=1280,900",
                             "--no-first-run"};

// The overrides are const, so the calls are recorded in mutable members. A test fills vars, files,
// failingPrograms and root first, runs the search, then reads queried and started.
class FakePlatform : public Platform {
 public:
  std::map<std::string, std::string> vars;
  std::set<std::string> files;
  std::set<std::string> failingPrograms;                         // exist, but their start fails
  mutable Strings queried;                                       // every exists() query, in order
  mutable std::vector<std::pair<std::string, Strings>> started;  // every start() attempt
  bool root = false;

  // An unset variable and one set to an empty string both come back as "", so code under test
  // cannot tell them apart through this fake.
  std::string env(const std::string& name) const override {
    auto it = vars.find(name);
    return it == vars.end() ? "" : it->second;
  }
  // The match is on the exact string, with no clean-up of separators or case, so a path in files
  // must be spelled just as the search builds it.
  bool exists(const std::string& path) const override {
    queried.push_back(path);
    return files.count(path) > 0;
  }
  // The attempt is recorded before its result is known, so failed starts count in started too.
  // files is not consulted: rundll32 and xdg-open start without being listed there.
  bool start(const std::string& program, const Strings& args) const override {
    started.emplace_back(program, args);
    return failingPrograms.count(program) == 0;
  }
  void writeOut(std::string_view) const override {}
  bool runsAsRoot() const override { return root; }
};

// The suffixes begin with a backslash because they are appended directly to a folder taken from a
// variable.
const std::string kChrome = "\\Google\\Chrome\\Application\\chrome.exe";
const std::string kEdge = "\\Microsoft\\Edge\\Application\\msedge.exe";

// files stays empty, so no browser is found until a test adds one.
FakePlatform windowsMachine() {
  FakePlatform os;
  os.vars = {{"ProgramFiles", "C:\\Program Files"},
             {"ProgramFiles(x86)", "C:\\Program Files (x86)"},
             {"LOCALAPPDATA", "C:\\Users\\张伟\\AppData\\Local"}};
  return os;
}

// Built from kUrl during static initialisation, so it must stay below kUrl in this file.
const std::pair<std::string, Strings> kRundll32 = {"rundll32",
                                                   {"url.dll,FileProtocolHandler", kUrl}};

TEST(WindowsWindow, CandidateOrderThenDefaultBrowser) {
  FakePlatform os = windowsMachine();
  lorvanta::openAppWindow(os, lorvanta::windowsRules(), kUrl);
  // With no file present the search runs through all six places. Chrome tries ProgramFiles before
  // the x86 folder, while Edge tries them the other way round.
  EXPECT_EQ(os.queried,
            (Strings{"C:\\Program Files" + kChrome, "C:\\Program Files (x86)" + kChrome,
                     "C:\\Users\\张伟\\AppData\\Local" + kChrome, "C:\\Program Files (x86)" + kEdge,
                     "C:\\Program Files" + kEdge, "C:\\Users\\张伟\\AppData\\Local" + kEdge}));
  ASSERT_EQ(os.started.size(), 1u);
  EXPECT_EQ(os.started[0], kRundll32);
}

TEST(WindowsWindow, FirstExistingCandidateStartsWithWindowArguments) {
  struct Case {
    std::set<std::string> files;
    std::string expected;
  };
  // In turn: Chrome beats Edge in the same folder, Chrome's last place still beats Edge's first,
  // Edge's x86 folder beats its other one, and the very last candidate is found when alone.
  for (const Case& c : {
           Case{{"C:\\Program Files" + kChrome, "C:\\Program Files" + kEdge},
                "C:\\Program Files" + kChrome},
           Case{{"C:\\Users\\张伟\\AppData\\Local" + kChrome, "C:\\Program Files (x86)" + kEdge},
                "C:\\Users\\张伟\\AppData\\Local" + kChrome},
           Case{{"C:\\Program Files" + kEdge, "C:\\Program Files (x86)" + kEdge},
                "C:\\Program Files (x86)" + kEdge},
           Case{{"C:\\Users\\张伟\\AppData\\Local" + kEdge},
                "C:\\Users\\张伟\\AppData\\Local" + kEdge},
       }) {
    FakePlatform os = windowsMachine();
    os.files = c.files;
    lorvanta::openAppWindow(os, lorvanta::windowsRules(), kUrl);
    // ASSERT rather than EXPECT, because indexing started[0] below would be undefined on an empty
    // vector.
    ASSERT_EQ(os.started.size(), 1u);
    EXPECT_EQ(os.started[0].first, c.expected);
    EXPECT_EQ(os.started[0].second, kWindowArgs);
  }
}

TEST(WindowsWindow, ChromeThatFailsToStartFallsThroughToEdge) {
  FakePlatform os = windowsMachine();
  os.files = {"C:\\Program Files" + kChrome, "C:\\Program Files" + kEdge};
  os.failingPrograms = {"C:\\Program Files" + kChrome};
  lorvanta::openAppWindow(os, lorvanta::windowsRules(), kUrl);
  // Two attempts, not three: the failed Chrome start moves the search on, and Edge's success keeps
  // the default browser from being opened as well.
  ASSERT_EQ(os.started.size(), 2u);
  EXPECT_EQ(os.started[0].first, "C:\\Program Files" + kChrome);
  EXPECT_EQ(os.started[1].first, "C:\\Program Files" + kEdge);
  EXPECT_EQ(os.started[1].second, kWindowArgs);
}

TEST(WindowsWindow, EveryStartFailingEndsAtTheDefaultBrowser) {
  FakePlatform os = windowsMachine();
  os.files = {"C:\\Program Files" + kChrome, "C:\\Program Files (x86)" + kEdge};
  // The default opener fails here too, and the count of three shows that nothing is tried after
  // it.
  os.failingPrograms = {"C:\\Program Files" + kChrome, "C:\\Program Files (x86)" + kEdge,
                        "rundll32"};
  lorvanta::openAppWindow(os, lorvanta::windowsRules(), kUrl);
  ASSERT_EQ(os.started.size(), 3u);
  EXPECT_EQ(os.started[2], kRundll32);
}

TEST(WindowsWindow, UnsetVariablesGiveBareSuffixes) {
  FakePlatform os;
  os.vars = {{"LOCALAPPDATA", "D:\\u"}};
  os.files = {kEdge};
  lorvanta::openAppWindow(os, lorvanta::windowsRules(), kUrl);
  // Both Program Files variables are unset, so their prefix is empty and the bare Chrome suffix is
  // queried twice, without removing the duplicate. The bare Edge suffix exists, so the search
  // stops at the fourth query.
  EXPECT_EQ(os.queried, (Strings{kChrome, kChrome, "D:\\u" + kChrome, kEdge}));
  ASSERT_EQ(os.started.size(), 1u);
  EXPECT_EQ(os.started[0].first, kEdge);
}

TEST(WindowsWindow, AnyTessiroBrowserValueSkipsTheSearch) {
  // Even "0" and a single space count as set. Chrome is present in each round, so a search that
  // was not skipped would start it instead of rundll32.
  for (const char* value : {"0", "1", " ", "chrome"}) {
    FakePlatform os = windowsMachine();
    os.vars["TESSIRO_BROWSER"] = value;
    os.files = {"C:\\Program Files" + kChrome};
    lorvanta::openAppWindow(os, lorvanta::windowsRules(), kUrl);
    EXPECT_TRUE(os.queried.empty()) << value;
    ASSERT_EQ(os.started.size(), 1u);
    EXPECT_EQ(os.started[0], kRundll32);
  }
}

TEST(LinuxWindow, CandidatesAreFoundOnPathInOrder) {
  FakePlatform os;
  os.vars = {{"PATH", "/opt/bin:/usr/bin/"}};
  os.files = {"/usr/bin/microsoft-edge", "/opt/bin/chromium", "/usr/bin/chromium",
              "/usr/bin/google-chrome"};
  // Name order outranks PATH order: google-chrome comes first although its folder is second in
  // PATH. Within one name the earlier folder wins, so chromium appears once, from /opt/bin. The
  // trailing slash in "/usr/bin/" must not be doubled, or the exact match would fail.
  EXPECT_EQ(lorvanta::linuxCandidates(os),
            (Strings{"/usr/bin/google-chrome", "/opt/bin/chromium", "/usr/bin/microsoft-edge"}));

  os.queried.clear();
  lorvanta::openAppWindow(os, lorvanta::linuxRules(), kUrl);
  ASSERT_EQ(os.started.size(), 1u);
  EXPECT_EQ(os.started[0].first, "/usr/bin/google-chrome");
  EXPECT_EQ(os.started[0].second, kWindowArgs);
}

TEST(LinuxWindow, AsRootTheSandboxIsTurnedOffAfterTheWindowArguments) {
  FakePlatform os;
  os.vars = {{"PATH", "/usr/bin"}};
  os.files = {"/usr/bin/chromium"};
  os.root = true;
  lorvanta::openAppWindow(os, lorvanta::linuxRules(), kUrl);
  ASSERT_EQ(os.started.size(), 1u);
  // Vector equality also compares order, so the extra flag has to come last.
  Strings want = kWindowArgs;
  want.push_back("--no-sandbox");
  EXPECT_EQ(os.started[0].second, want);

  // Windows has no such rule, whatever the fake says.
  FakePlatform win = windowsMachine();
  win.files = {"C:\\Program Files" + kChrome};
  win.root = true;
  lorvanta::openAppWindow(win, lorvanta::windowsRules(), kUrl);
  ASSERT_EQ(win.started.size(), 1u);
  EXPECT_EQ(win.started[0].second, kWindowArgs);
}

TEST(LinuxWindow, EmptyPathEntryMeansCurrentDirectory) {
  FakePlatform os;
  // The value splits into "/a", "" and "/b", and the empty middle entry is searched as "./".
  os.vars = {{"PATH", "/a::/b"}};
  os.files = {"./chromium-browser"};
  EXPECT_EQ(lorvanta::linuxCandidates(os), (Strings{"./chromium-browser"}));
}

TEST(LinuxWindow, FailingBrowsersThenXdgOpen) {
  FakePlatform os;
  os.vars = {{"PATH", "/usr/bin"}};
  os.files = {"/usr/bin/google-chrome-stable", "/usr/bin/microsoft-edge-stable"};
  os.failingPrograms = {"/usr/bin/google-chrome-stable", "/usr/bin/microsoft-edge-stable"};
  lorvanta::openAppWindow(os, lorvanta::linuxRules(), kUrl);
  // Two failed browsers plus the opener. The names ending in -stable are candidates as well.
  ASSERT_EQ(os.started.size(), 3u);
  EXPECT_EQ(os.started[1].first, "/usr/bin/microsoft-edge-stable");
  EXPECT_EQ(os.started[2], (std::pair<std::string, Strings>{"xdg-open", {kUrl}}));
}

TEST(LinuxWindow, TessiroBrowserGoesStraightToXdgOpen) {
  FakePlatform os;
  os.vars = {{"PATH", "/usr/bin"}, {"TESSIRO_BROWSER", "0"}};
  os.files = {"/usr/bin/chromium"};
  lorvanta::openAppWindow(os, lorvanta::linuxRules(), kUrl);
  // chromium is on PATH, so an empty query list shows that the variable is checked before any
  // lookup.
  EXPECT_TRUE(os.queried.empty());
  ASSERT_EQ(os.started.size(), 1u);
  EXPECT_EQ(os.started[0], (std::pair<std::string, Strings>{"xdg-open", {kUrl}}));
}

}  // namespace

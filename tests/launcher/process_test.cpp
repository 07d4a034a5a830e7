// The real executable on the fixed port: start-up lines, the window task, the embedded bytes,
// the exit request and the single instance, with real processes.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <atomic>
#include <thread>

#include "process.h"
#include "raw_http.h"

namespace {

using namespace std::chrono_literals;
using testproc::Clock;
using testproc::Process;

constexpr int kPort = 17655;
// How long a step may take before the test gives up on it: a guard against a hang, far beyond what
// a loaded two-core machine needs, never the thing checked.
constexpr auto kHang = 60s;
const std::string kUrl = "http://127.0.0.1:17655/";
const std::string kLines =
    "Lorvanta 正在运行：http://127.0.0.1:17655/\n所有图片只在本机处理（含本地 AI "
    "抠图），不上传。\n";
const char* const kAssets[] = {"ort.min.js", "ort-wasm-simd-threaded.mjs",
                               "ort-wasm-simd-threaded.wasm", "u2netp.onnx",
                               "birefnet-lite-512-fp16.onnx"};

// The environment of a launcher under test: the default opener replaced by a recorder, and no
// real browser reachable unless the test asks for the search.
std::vector<std::string> launcherEnv(const std::string& openLog, bool skipSearch = true) {
  std::vector<std::string> env = {"PATH=" + std::string(LORVANTA_FAKE_BIN) + ":/usr/bin:/bin",
                                  "LORVANTA_OPEN_LOG=" + openLog};
  if (skipSearch) {
    env.push_back("TESSIRO_BROWSER=1");
  } else {
    env[0] = "PATH=" + std::string(LORVANTA_FAKE_BIN);  // only the recorder, no browser
  }
  return env;
}

rawhttp::Response fetch(const std::string& target, const std::string& method = "GET") {
  return rawhttp::request(
      kPort,
      method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:17655\r\nConnection: close\r\n\r\n");
}

// Whether this process could bind the port beside the launcher with both reuse options set, as a
// careless second server would.
bool portSharable() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  int yes = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof yes);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(kPort);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return bound;
}

TEST(Launcher, StartsServesEmbeddedBytesAndExitsOnRequest) {
  const std::string dir = testproc::makeTempDir();
  Process p(LORVANTA_EXE, launcherEnv(dir + "/open.log"));
  ASSERT_TRUE(p.started());
  ASSERT_EQ(p.readLines(2, kHang), kLines);
  const auto ready = Clock::now();

  // The window comes about 300 ms after the bind, and with only the URL for the default opener.
  ASSERT_TRUE(testproc::waitForFileText(dir + "/open.log", kUrl, kHang));
  EXPECT_GE(Clock::now() - ready, 250ms);
  EXPECT_EQ(testproc::readFile(dir + "/open.log"), kUrl + "\n");

  const rawhttp::Response page = fetch("/");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.body, testproc::readFile(LORVANTA_PAGE_FILE));
  for (const char* name : kAssets) {
    const rawhttp::Response r = fetch(std::string("/assets/") + name);
    EXPECT_EQ(r.status, 200) << name;
    EXPECT_TRUE(r.body == testproc::readFile(std::string(LORVANTA_ASSET_DIR) + "/" + name))
        << name << ": embedded bytes differ from the build input";
  }

  // A browser's connection that is still sending its headers when the exit comes (one more line
  // every few milliseconds, so no read time-out ever ends it) must not hold the exit up.
  rawhttp::Connection slow(kPort);
  ASSERT_TRUE(slow.send("GET / HTTP/1.1\r\nHost: 127.0.0.1:17655\r\n"));
  std::atomic<bool> done{false};
  std::thread dribble([&] {
    while (!done) {
      slow.send("X-Wait: 1\r\n");
      std::this_thread::sleep_for(20ms);
    }
  });

  const rawhttp::Response bye = fetch("/api/exit", "POST");
  const auto answered = Clock::now();
  EXPECT_EQ(bye.status, 204);
  EXPECT_TRUE(p.running()) << "ended before the 204 arrived";
  EXPECT_EQ(p.waitExit(kHang), std::optional<int>(0)) << "the exit waited for a connection";
  EXPECT_GE(Clock::now() - answered, 150ms);
  done = true;
  dribble.join();

  // The port is free again at once, connections in TIME_WAIT notwithstanding.
  Process again(LORVANTA_EXE, launcherEnv(dir + "/open2.log"));
  EXPECT_EQ(again.readLines(2, kHang), kLines);
  EXPECT_EQ(fetch("/api/exit", "GET").status, 204);
  EXPECT_EQ(again.waitExit(kHang), std::optional<int>(0));
}

TEST(Launcher, SecondInstanceOpensAWindowOnTheFirstAndEnds) {
  const std::string dir = testproc::makeTempDir();
  Process first(LORVANTA_EXE, launcherEnv(dir + "/first.log"));
  ASSERT_EQ(first.readLines(2, kHang), kLines);
  EXPECT_FALSE(portSharable()) << "the listening socket lets another one share the port";

  // No browser on PATH and no TESSIRO_BROWSER: the search finds nothing, the opener runs.
  Process second(LORVANTA_EXE, launcherEnv(dir + "/second.log", false));
  EXPECT_EQ(second.waitExit(kHang), std::optional<int>(0));
  EXPECT_EQ(second.readLines(1, 200ms), "") << "the second instance printed something";
  EXPECT_TRUE(testproc::waitForFileText(dir + "/second.log", kUrl, kHang));

  EXPECT_TRUE(first.running());
  EXPECT_EQ(fetch("/").status, 200);
  EXPECT_EQ(fetch("/api/exit").status, 204);
  EXPECT_EQ(first.waitExit(kHang), std::optional<int>(0));
}

}  // namespace

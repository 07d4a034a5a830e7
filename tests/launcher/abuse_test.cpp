// The real executable under load and abuse, on 127.0.0.1 only: many parallel clients with every
// byte compared, half-open connections, malformed and oversized requests, path tricks under
// /assets/, foreign Host names and cross-site exit attempts.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "httplib.h"
#include "process.h"
#include "raw_http.h"

namespace {

using namespace std::chrono_literals;
using testproc::Clock;
using testproc::Process;

constexpr int kPort = 17655;
const std::string kHost = "Host: 127.0.0.1:17655\r\n";

struct File {
  std::string target;
  std::string bytes;
};

// The page and the assets, as the build put them in.
const std::vector<File>& expectedFiles() {
  static const std::vector<File> files = [] {
    std::vector<File> f{{"/", testproc::readFile(LORVANTA_PAGE_FILE)}};
    for (const char* name :
         {"ort.min.js", "ort-wasm-simd-threaded.mjs", "ort-wasm-simd-threaded.wasm", "u2netp.onnx",
          "birefnet-lite-512-fp16.onnx", "libheif.js", "libheif.wasm", "image-q.mjs",
          "lanczos.wasm"}) {
      f.push_back({std::string("/assets/") + name,
                   testproc::readFile(std::string(LORVANTA_ASSET_DIR) + "/" + name)});
    }
    return f;
  }();
  return files;
}

bool isIsolated(const rawhttp::Response& r) {
  return r.header("cross-origin-opener-policy") == "same-origin" &&
         r.header("cross-origin-embedder-policy") == "require-corp" &&
         r.header("cross-origin-resource-policy") == "same-origin";
}

// One launcher for the whole suite, ended by its exit route at the end.
class Abuse : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = testproc::makeTempDir();
    launcher_ =
        new Process(LORVANTA_EXE, {"PATH=" + std::string(LORVANTA_FAKE_BIN) + ":/usr/bin:/bin",
                                   "TESSIRO_BROWSER=1", "LORVANTA_OPEN_LOG=" + dir_ + "/open.log"});
    ASSERT_FALSE(launcher_->readLines(2, 30s).empty());
  }
  static void TearDownTestSuite() {
    rawhttp::request(kPort, "POST /api/exit HTTP/1.1\r\n" + kHost + "Connection: close\r\n\r\n");
    EXPECT_EQ(launcher_->waitExit(3s), std::optional<int>(0));
    delete launcher_;
  }
  void TearDown() override {
    // Whatever the test did, the launcher still runs and still serves the page.
    ASSERT_TRUE(launcher_->running());
    const rawhttp::Response r = rawhttp::request(kPort, rawhttp::get("/", kPort));
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(r.body == expectedFiles()[0].bytes) << "short or wrong page";
  }

  static inline Process* launcher_ = nullptr;
  static inline std::string dir_;
};

TEST_F(Abuse, FiftyParallelClientsGetEveryByte) {
  const char* env = std::getenv("LORVANTA_LOAD_SECONDS");
  const auto duration = std::chrono::seconds(env ? std::atoi(env) : 30);
  std::atomic<long> responses{0}, failures{0}, bytes{0};
  std::atomic<long> worstMs{0};
  std::vector<std::thread> clients;
  const auto end = Clock::now() + duration;
  for (int c = 0; c < 50; ++c) {
    clients.emplace_back([&, c] {
      httplib::Client client("127.0.0.1", kPort);
      client.set_keep_alive(true);
      client.set_read_timeout(30, 0);
      const auto& files = expectedFiles();
      // Two answers at least on the one connection, however slow the machine, then on until the
      // end of the run.
      const size_t first = static_cast<size_t>(c);
      for (size_t i = first; i < first + 2 || Clock::now() < end; ++i) {
        const File& f = files[i % files.size()];
        size_t offset = 0;
        bool same = true;
        const auto start = Clock::now();
        auto res = client.Get(f.target.c_str(), [&](const char* data, size_t n) {
          same = same && offset + n <= f.bytes.size() && f.bytes.compare(offset, n, data, n) == 0;
          offset += n;
          return true;
        });
        const long ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        long seen = worstMs.load();
        while (ms > seen && !worstMs.compare_exchange_weak(seen, ms)) {
        }
        ++responses;
        bytes += static_cast<long>(offset);
        if (!res || res->status != 200 || !same || offset != f.bytes.size()) ++failures;
      }
    });
  }
  for (std::thread& t : clients) t.join();
  std::printf("load: %ld responses, %ld MB, %ld failed, slowest %ld ms\n", responses.load(),
              bytes.load() >> 20, failures.load(), worstMs.load());
  EXPECT_EQ(failures, 0);
}

TEST_F(Abuse, HalfOpenConnectionsDoNotStallOthers) {
  // Clients that start a request and never finish its headers, more than the CPU count. Each sends
  // one more header line every few milliseconds, far inside the server's read time-out even on a
  // loaded machine, so that time-out frees none of them: a server that
  // served connections from a fixed pool of threads would answer nothing while they hold on.
  std::vector<rawhttp::Connection> idle;
  for (int i = 0; i < 100; ++i) {
    idle.emplace_back(kPort);
    ASSERT_TRUE(idle.back().ok());
    ASSERT_TRUE(idle.back().send("GET /assets/lanczos.wasm HTTP/1.1\r\n" + kHost));
  }
  std::atomic<bool> done{false};
  std::thread dribble([&] {
    while (!done) {
      for (const rawhttp::Connection& c : idle) c.send("X-Wait: 1\r\n");
      std::this_thread::sleep_for(20ms);
    }
  });
  for (int i = 0; i < 10; ++i) {
    const rawhttp::Response r =
        rawhttp::request(kPort, rawhttp::get("/assets/lanczos.wasm", kPort));
    EXPECT_EQ(r.status, 200) << "a request waited behind half-open connections";
    EXPECT_TRUE(r.body == expectedFiles()[9].bytes) << "short or wrong body";
  }
  done = true;
  dribble.join();
  // They were held all the while: the server dropped none of them to make room.
  for (const rawhttp::Connection& c : idle)
    EXPECT_TRUE(c.open()) << "a half-open connection was dropped";
}

TEST_F(Abuse, IdleSilentConnectionsAreDropped) {
  // A connection that never sends anything is closed by the server's read time-out.
  rawhttp::Connection silent(kPort);
  ASSERT_TRUE(silent.ok());
  EXPECT_EQ(silent.receiveAll(60s), "");
  EXPECT_FALSE(silent.open()) << "still open after a minute of silence";
}

TEST_F(Abuse, MalformedAndOversizedRequestsAreRefused) {
  const std::string longUri = "/" + std::string(20000, 'a');
  const std::string hugeHeader = "X-Big: " + std::string(100000, 'b') + "\r\n";
  std::string manyHeaders;
  for (int i = 0; i < 2000; ++i)
    manyHeaders += "X-H" + std::to_string(i) + ": " + std::string(100, 'h') + "\r\n";
  struct Case {
    std::string request;
    int status;  // 0: any 4xx
  };
  for (const Case& c : {
           Case{"\r\n\r\n", 400},
           Case{"GARBAGE\r\n\r\n", 400},
           Case{"GET\r\n\r\n", 400},
           Case{"GET / HTTP/1.1 extra\r\n" + kHost + "\r\n", 400},
           Case{"GET / FTP/1.0\r\n" + kHost + "\r\n", 400},
           Case{"get / HTTP/1.1\r\n" + kHost + "\r\n", 400},
           Case{std::string("GET /\0 HTTP/1.1\r\n", 17) + kHost + "\r\n", 0},
           Case{"GET " + longUri + " HTTP/1.1\r\n" + kHost + "\r\n", 414},
           Case{"GET / HTTP/1.1\r\n" + kHost + hugeHeader + "\r\n", 400},
           Case{"POST / HTTP/1.1\r\n" + kHost + "Content-Length: 1000000\r\n\r\n" +
                    std::string(1000000, 'x'),
                413},
           Case{"POST / HTTP/1.1\r\n" + kHost + "Content-Length: -5\r\n\r\n", 400},
           Case{"POST / HTTP/1.1\r\n" + kHost + "Content-Length: 5x\r\n\r\n", 400},
           Case{"POST / HTTP/1.1\r\n" + kHost + "Content-Length: 1\r\nContent-Length: 2\r\n\r\n",
                400},
           Case{"POST / HTTP/1.1\r\n" + kHost + "Transfer-Encoding: chunked\r\n\r\nzz\r\n", 400},
           Case{"GET / HTTP/1.1\r\n" + kHost + "Range: bytes=abc\r\n\r\n", 416},
       }) {
    SCOPED_TRACE(c.request.substr(0, 60));
    rawhttp::Connection conn(kPort);
    ASSERT_TRUE(conn.ok());
    conn.send(c.request);
    const rawhttp::Response r = rawhttp::parse(conn.receiveAll(3000ms, true));
    if (c.status) {
      EXPECT_EQ(r.status, c.status);
    } else {
      EXPECT_TRUE(r.status >= 400 && r.status < 500) << r.status;
    }
    EXPECT_TRUE(isIsolated(r));
    EXPECT_EQ(r.body.find("<!DOCTYPE"), std::string::npos);
  }
  // A header line without a colon is skipped by the library's parser; the page is still answered.
  const rawhttp::Response noColon = rawhttp::request(
      kPort, "GET / HTTP/1.1\r\n" + kHost + "NoColonHere\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(noColon.status, 200);
  EXPECT_TRUE(isIsolated(noColon));
  // Thousands of headers: answered (the library has no header count limit), and nothing breaks.
  const rawhttp::Response many = rawhttp::request(
      kPort, "GET / HTTP/1.1\r\n" + kHost + manyHeaders + "Connection: close\r\n\r\n");
  EXPECT_EQ(many.status, 200);
  // A body on "/" is read past; the page is still the answer.
  const rawhttp::Response withBody = rawhttp::request(
      kPort, "POST / HTTP/1.1\r\n" + kHost + "Content-Length: 5\r\nConnection: close\r\n\r\nhello");
  EXPECT_EQ(withBody.status, 200);
  EXPECT_TRUE(withBody.body == expectedFiles()[0].bytes);
}

TEST_F(Abuse, PathTricksNeverReachAnythingButTheFiveFiles) {
  std::vector<std::string> targets = {
      "/assets/..",
      "/assets/../",
      "/assets/../assets/ort.min.js",
      "/assets/%2e%2e/assets/ort.min.js",
      "/assets/%2E%2E%2Fassets%2Fort.min.js",
      "/assets/%252e%252e/ort.min.js",
      "/assets/..%2f..%2f..%2fetc%2fpasswd",
      "/assets/../../../../etc/passwd",
      "/assets/%2fetc%2fpasswd",
      "/assets//etc/passwd",
      "/assets/ort.min.js%00",
      "/assets/ort.min.js%00.png",
      "/assets/%00",
      "/assets/..\\..\\windows\\win.ini",
      "/assets/%5c..%5c..%5cwindows%5cwin.ini",
      "/assets\\ort.min.js",
      "/assets/.\\ort.min.js",
      "/assets/./ort.min.js",
      "/assets//ort.min.js",
      "/assets/ORT.MIN.JS",
      "/assets/ort.min.js/",
      "/assets/ort.min.js;.png",
      "/assets/ort.min.js%0a",
      "/assets/%0d%0aSet-Cookie:%20x=1",
      "/assets/u2netp.onnx?../../etc/passwd",
      "/assets/%u002e%u002e/ort.min.js",
      "/assets/" + std::string(8000, 'n'),
      "/assets/" + std::string(200, '.') + "/ort.min.js",
      "/%2e%2e/%2e%2e/etc/passwd",
      "/assets/%c0%ae%c0%ae/ort.min.js",
  };
  const auto& files = expectedFiles();
  for (const std::string& target : targets) {
    SCOPED_TRACE(target.substr(0, 80));
    const rawhttp::Response r = rawhttp::request(kPort, rawhttp::get(target, kPort));
    EXPECT_TRUE(isIsolated(r)) << r.status;
    EXPECT_EQ(r.header("set-cookie"), "<absent>");
    if (r.status == 200) {
      bool shipped = false;
      for (const File& f : files) shipped = shipped || (f.target != "/" && r.body == f.bytes);
      EXPECT_TRUE(shipped) << "200 with bytes that are none of the five files";
    } else {
      EXPECT_EQ(r.status, 404);
      EXPECT_EQ(r.body, "404 page not found\n");
    }
  }
}

TEST_F(Abuse, ForeignHostsAndCrossSiteExitAreRefused) {
  const std::vector<std::string> requests = {
      "GET / HTTP/1.1\r\nHost: evil.example\r\n",
      "GET /assets/u2netp.onnx HTTP/1.1\r\nHost: rebind.evil.example:17655\r\n",
      "POST /api/exit HTTP/1.1\r\nHost: evil.example:17655\r\nContent-Length: 0\r\n",
      "GET /api/exit HTTP/1.1\r\nHost: 127.0.0.1:17655@evil.example\r\n",
      "POST /api/exit HTTP/1.1\r\n" + kHost +
          "Origin: https://evil.example\r\nContent-Length: 0\r\n",
      "POST /api/exit HTTP/1.1\r\n" + kHost + "Origin: http://127.0.0.1:17655.evil.example\r\n",
      "POST /api/exit HTTP/1.1\r\n" + kHost + "Sec-Fetch-Site: cross-site\r\n",
      "GET /api/exit HTTP/1.1\r\n" + kHost + "Sec-Fetch-Site: same-site\r\n",
      "GET /api/exit HTTP/1.0\r\n",
  };
  for (const std::string& req : requests) {
    SCOPED_TRACE(req);
    const rawhttp::Response r = rawhttp::request(kPort, req + "Connection: close\r\n\r\n");
    EXPECT_EQ(r.status, 403);
    EXPECT_TRUE(isIsolated(r));
  }
  std::this_thread::sleep_for(400ms);  // past the exit delay: the launcher must still be there
}

}  // namespace

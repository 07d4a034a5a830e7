// The routes, headers and request checks over real HTTP, against an in-process server on an
// ephemeral loopback port with a small tree of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "raw_http.h"
#include "server.h"

namespace {

using lorvanta::Site;
using rawhttp::Response;

// Compared as an exact string, so spacing and order count as well. The age is one year in seconds:
// 365 * 86400 = 31536000. Asset answers must carry it, while the page and the 404 must carry no
// Cache-Control header.
constexpr const char* kCache = "public, max-age=31536000, immutable";

// Googletest builds a new fixture object for each test, so every test has its own server and port,
// and an exit counter that starts at zero.
class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Binding comes before routing because buildRouter takes the port number, and the system picks
    // that number only at the bind.
    port_ = server_.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port_, 0);
    // The callback only counts, so an accepted exit request leaves the server running and one test
    // can send several.
    lorvanta::buildRouter(server_, site_, port_, [this] { ++exits_; });
    // listen_after_bind blocks until the server is stopped, hence the separate thread. The wait
    // below keeps a very short test from reaching stop() before the server is listening, which
    // would leave the join in TearDown waiting.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  void TearDown() override {
    // stop() makes listen_after_bind return and so lets the thread end; joining first would block
    // forever.
    server_.stop();
    thread_.join();
  }

  // `extra` holds complete header lines, each with its own CRLF, because "Connection: close"
  // follows it directly. That header lets receiveAll finish at the close instead of waiting out
  // its silence limit.
  Response get(const std::string& target, const std::string& extra = "") {
    return rawhttp::request(port_, rawhttp::get(target, port_, extra));
  }
  // Like get(), but for any method. It sends neither a body nor a Content-Length unless `extra`
  // adds the header.
  Response send(const std::string& method, const std::string& target, const std::string& extra) {
    return rawhttp::request(port_, method + " " + target +
                                       " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                                       "\r\n" + extra + "Connection: close\r\n\r\n");
  }

  // Declared before server_, so it is destroyed after it and outlives the routes built on it. Keys
  // have no leading slash. The wasm entry gives its length, 8, because the literal begins with a
  // NUL byte and would otherwise count as empty.
  const Site site_{"<!DOCTYPE html><title>t</title>\n",
                   {{"assets/ort.min.js", "script-bytes"},
                    {"assets/ort-wasm-simd-threaded.mjs", "module-bytes"},
                    {"assets/ort-wasm-simd-threaded.wasm", std::string_view("\0asm\1\0\0\0", 8)},
                    {"assets/u2netp.onnx", "model-a"},
                    {"assets/birefnet-lite-512-fp16.onnx", "model-b"},
                    {"assets/notes.txt", "text"},
                    {"assets/README", "no extension"},
                    {"assets/LOUD.JS", "upper"},
                    {"assets/v1.2/data", "dot in folder"}}};
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  // Atomic because the server's side increments it while the test thread reads it.
  std::atomic<int> exits_{0};
};

// Checked on successes and errors alike. header() returns one value even if a name was sent twice,
// so the count is what catches a header added by two layers.
void expectIsolation(const Response& r) {
  EXPECT_EQ(r.header("cross-origin-opener-policy"), "same-origin");
  EXPECT_EQ(r.header("cross-origin-embedder-policy"), "require-corp");
  EXPECT_EQ(r.header("cross-origin-resource-policy"), "same-origin");
  EXPECT_EQ(r.count("cross-origin-opener-policy"), 1u);
}

// The missing Cache-Control matters: with the asset value, a browser could keep a miss for a year.
void expectNotFound(const Response& r) {
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.header("content-type"), "text/plain; charset=utf-8");
  EXPECT_EQ(r.header("x-content-type-options"), "nosniff");
  EXPECT_EQ(r.body, "404 page not found\n");
  EXPECT_EQ(r.header("cache-control"), "<absent>");
  expectIsolation(r);
}

TEST_F(ServerTest, PageAtRootOnlyWithAnyQuery) {
  for (const char* target : {"/", "/?q=1", "/?"}) {
    SCOPED_TRACE(target);
    const Response r = get(target);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.header("content-type"), "text/html; charset=utf-8");
    EXPECT_EQ(r.body, site_.page);
    EXPECT_EQ(r.header("cache-control"), "<absent>");
    EXPECT_EQ(r.header("content-encoding"), "<absent>");
    expectIsolation(r);
  }
}

TEST_F(ServerTest, NotFoundCarriesHeadersAndExactBody) {
  // Near misses of real routes: other case, a trailing slash, a longer name, and a folder that is
  // only the prefix of a key ("/assets/v1.2" against "assets/v1.2/data"). The last two must not
  // collapse into the root page.
  for (const char* target :
       {"/index.html", "/favicon.ico", "/assets/", "/assets", "/assets/nope", "/ASSETS/ort.min.js",
        "/assets/ort.min.js/", "/api/exit/", "/api/exitx", "/assets/v1.2", "//", "/%2f"}) {
    SCOPED_TRACE(target);
    expectNotFound(get(target));
  }
  // Long names must end in the ordinary 404 rather than another error. The longest target is 8158
  // characters: "/assets/" is 8, plus 8150.
  for (size_t length : {1000, 1100, 5000, 8150}) {
    SCOPED_TRACE(length);
    expectNotFound(get("/assets/" + std::string(length, 'n')));
    expectNotFound(get("/" + std::string(length, 'n')));
  }
}

TEST_F(ServerTest, AssetsWithTypeOverridesAndCacheHeader) {
  struct Case {
    const char* target;
    const char* type;
  };
  for (const Case& c : {
           Case{"/assets/ort.min.js", "text/javascript; charset=utf-8"},
           Case{"/assets/ort-wasm-simd-threaded.mjs", "text/javascript; charset=utf-8"},
           Case{"/assets/ort-wasm-simd-threaded.wasm", "application/wasm"},
           Case{"/assets/u2netp.onnx", "application/octet-stream"},
           Case{"/assets/birefnet-lite-512-fp16.onnx", "application/octet-stream"},
           Case{"/assets/notes.txt", "text/plain"},  // the library's table, no override
           Case{"/assets/README", ""},               // no extension: set, but empty
           Case{"/assets/LOUD.JS", ""},              // overrides compare case-sensitively
           Case{"/assets/v1.2/data", ""},            // a dot in a folder is no extension
           Case{"/assets/u2netp.onnx?v=2", "application/octet-stream"},
       }) {
    SCOPED_TRACE(c.target);
    const Response r = get(c.target);
    ASSERT_EQ(r.status, 200);
    // Tells a header that is present but empty from a missing one, and rules out a library default
    // sent beside the override.
    EXPECT_EQ(r.count("content-type"), 1u);
    EXPECT_EQ(r.header("content-type"), c.type);
    EXPECT_EQ(r.header("cache-control"), kCache);
    // Turns the target into a key of site_.assets: "/assets/u2netp.onnx?v=2" loses its slash, then
    // everything from the '?'. Without a '?', find gives npos and substr keeps the whole name.
    std::string name = std::string(c.target).substr(1);
    name = name.substr(0, name.find('?'));
    EXPECT_EQ(r.body, site_.assets.at(name));
    EXPECT_EQ(r.header("content-length"), std::to_string(r.body.size()));
    expectIsolation(r);
  }
}

TEST_F(ServerTest, EveryMethodIsServedAlike) {
  for (const char* method : {"GET", "POST", "PUT", "PATCH", "DELETE", "OPTIONS"}) {
    SCOPED_TRACE(method);
    const Response page = send(method, "/", "");
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.body, site_.page);
    // Written out by hand because send() cannot append a body. The three bytes "abc" must not
    // change the answer.
    const Response withBody = rawhttp::request(
        port_, std::string(method) + " /assets/ort.min.js HTTP/1.1\r\nHost: " + "127.0.0.1:" +
                   std::to_string(port_) + "\r\nContent-Length: 3\r\nConnection: close\r\n\r\nabc");
    EXPECT_EQ(withBody.status, 200);
    EXPECT_EQ(withBody.body, "script-bytes");
    expectNotFound(send(method, "/nope", ""));
  }
  // HEAD stands apart from the loop since its body must be empty, yet Content-Length still reports
  // the 7 bytes of "model-a".
  const Response head = send("HEAD", "/assets/u2netp.onnx", "");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.body, "");
  EXPECT_EQ(head.header("content-length"), "7");
  expectIsolation(head);
  EXPECT_EQ(exits_, 0);
}

TEST_F(ServerTest, PostWithoutLengthIsAnsweredAtOnce) {
  // Like `curl -X POST`: no Content-Length, and the connection stays open.
  // A server that waited for a body would answer only when its read time-out ends the connection,
  // so the same connection takes a second request afterwards only if the first was answered as
  // it stood.
  rawhttp::Connection c(port_);
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n";
  ASSERT_TRUE(c.send("POST / HTTP/1.1\r\n" + host + "\r\n"));
  // Reading stops once the first answer is complete. Without `true`, the open connection would
  // keep receiveAll waiting for 60 seconds of silence.
  const Response r = rawhttp::parse(c.receiveAll(std::chrono::seconds(60), true));
  EXPECT_EQ(r.status, 200);
  ASSERT_TRUE(c.send("GET / HTTP/1.1\r\n" + host + "\r\n"));
  const Response again = rawhttp::parse(c.receiveAll(std::chrono::seconds(60), true));
  EXPECT_EQ(again.status, 200) << "the connection was not kept for the next request";
  EXPECT_EQ(again.body, site_.page);
}

TEST_F(ServerTest, RangeRequestsGetTheWholeFile) {
  // An honoured range would give status 206 and the two bytes "sc"; the full 12 bytes are expected
  // instead.
  const Response r = get("/assets/ort.min.js", "Range: bytes=0-1\r\n");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "script-bytes");
  EXPECT_EQ(r.header("content-range"), "<absent>");
  const Response page = get("/", "Range: bytes=2-\r\n");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.body, site_.page);
}

TEST_F(ServerTest, OversizedBodyIsDroppedAndRefused) {
  // Read past and refused, not kept in memory; the connection stays usable for the next request.
  rawhttp::Connection c(port_);
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n";
  ASSERT_TRUE(c.send("POST / HTTP/1.1\r\n" + host + "Content-Length: 3000000\r\n\r\n" +
                     std::string(3000000, 'x')));
  const Response refused = rawhttp::parse(c.receiveAll(std::chrono::milliseconds(3000), true));
  EXPECT_EQ(refused.status, 413);
  expectIsolation(refused);
  // If part of the refused body were still unread, its 'x' bytes would be taken for the start of
  // this request and the answer would not be "model-a".
  ASSERT_TRUE(c.send("GET /assets/u2netp.onnx HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n"));
  const Response next = rawhttp::parse(c.receiveAll());
  EXPECT_EQ(next.status, 200);
  EXPECT_EQ(next.body, "model-a");
}

TEST_F(ServerTest, MalformedRequestsStillCarryHeaders) {
  // An unknown method, an unsupported version and a missing version. parse() yields status 0 for
  // an answer it cannot read, so the 400 also shows that a proper status line came back.
  for (const std::string& line :
       {std::string("BREW / HTTP/1.1"), std::string("GET / HTTP/9.9"), std::string("GET /")}) {
    SCOPED_TRACE(line);
    const Response r =
        rawhttp::request(port_, line + "\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                                    "\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(r.status, 400);
    expectIsolation(r);
  }
}

TEST_F(ServerTest, OnlyOurOwnHostNamesAreAnswered) {
  const std::string p = std::to_string(port_);
  struct Case {
    std::string hostLines;
    int status;
  };
  for (const Case& c : {
           Case{"Host: localhost:" + p + "\r\n", 200},
           Case{"Host: LocalHost:" + p + "\r\n", 200},
           Case{"Host: evil.example:" + p + "\r\n", 403},
           Case{"Host: 127.0.0.1\r\n", 403},
           Case{"Host: 127.0.0.1:1" + p + "\r\n", 403},
           Case{"Host: 127.0.0.1:" + p + ".evil.example\r\n", 403},
           Case{"Host: 127.0.0.2:" + p + "\r\n", 403},
           Case{"Host: \r\n", 403},
           Case{"", 403},
           Case{"Host: 127.0.0.1:" + p + "\r\nHost: evil.example\r\n", 403},
       }) {
    SCOPED_TRACE(c.hostLines);
    for (const char* target : {"/", "/assets/ort.min.js", "/api/exit"}) {
      const Response r = rawhttp::request(port_, std::string("GET ") + target + " HTTP/1.1\r\n" +
                                                     c.hostLines + "Connection: close\r\n\r\n");
      // An accepted name gives 200 on the page and the asset but 204 on the exit route; a refused
      // name gives 403 on all three.
      const int expected = (c.status == 200 && std::string(target) == "/api/exit") ? 204 : c.status;
      EXPECT_EQ(r.status, expected) << target;
      expectIsolation(r);
      if (expected == 403) EXPECT_EQ(r.body.find("script-bytes"), std::string::npos);
    }
  }
  EXPECT_EQ(exits_, 2);  // only the two accepted names reached the exit handler
}

TEST_F(ServerTest, ExitAnswers204AndRefusesOtherSites) {
  const std::string self = "http://127.0.0.1:" + std::to_string(port_);
  struct Case {
    const char* method;
    std::string headers;
    bool allowed;
  };
  for (const Case& c : {
           Case{"POST", "", true},
           Case{"GET", "", true},
           Case{"PUT", "", true},
           Case{"POST", "Origin: " + self + "\r\nSec-Fetch-Site: same-origin\r\n", true},
           Case{"POST", "Sec-Fetch-Site: none\r\n", true},
           Case{"POST", "Origin: http://evil.example\r\n", false},
           Case{"POST", "Origin: null\r\n", false},
           Case{"POST", "Origin: http://localhost:" + std::to_string(port_) + "\r\n", false},
           Case{"POST", "Origin: " + self + "\r\nOrigin: http://evil.example\r\n", false},
           Case{"POST", "Sec-Fetch-Site: cross-site\r\n", false},
           Case{"GET", "Sec-Fetch-Site: same-site\r\n", false},
           Case{"POST", "Origin: " + self + "\r\nSec-Fetch-Site: cross-site\r\n", false},
       }) {
    SCOPED_TRACE(std::string(c.method) + " " + c.headers);
    // The counter runs on through all cases, so each compares with its own starting value. It is
    // read as soon as the answer is in, so the callback must have run by then.
    const int before = exits_;
    const Response r = send(c.method, "/api/exit", c.headers);
    EXPECT_EQ(r.status, c.allowed ? 204 : 403);
    EXPECT_EQ(exits_, before + (c.allowed ? 1 : 0));
    EXPECT_EQ(r.body, c.allowed ? "" : "403 forbidden\n");
    if (c.allowed) EXPECT_EQ(r.header("content-length"), "<absent>");
    expectIsolation(r);
  }
}

}  // namespace

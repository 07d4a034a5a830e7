// Lorvanta: serves the page and its assets on 127.0.0.1:17655 and opens it in an app window.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "embedded.h"
#include "platform.h"
#include "server.h"
#include "window.h"

namespace {

constexpr auto kWindowDelay = std::chrono::milliseconds(300);
constexpr auto kExitDelay = std::chrono::milliseconds(200);

// Called by the exit handler just before its 204 goes out; the process ends a moment later,
// without running destructors under the serving threads.
void exitSoon() {
  std::thread([] {
    std::this_thread::sleep_for(kExitDelay);
    std::_Exit(0);
  }).detach();
}

}  // namespace

int main() {
  using namespace lorvanta;
  const Platform& os = nativePlatform();
  // The page's address follows the listening host and port, so the port is written in one place.
  const std::string pageUrl =
      std::string("http://") + kListenHost + ":" + std::to_string(kListenPort) + "/";

  // 1. The router: the three routes, each wrapped by withIsolationHeaders.
  httplib::Server server;
  buildRouter(server, embeddedSite(), kListenPort, exitSoon);

  // 2-3. Bind; when the port is taken an instance is already running: show it and end.
  if (!bindExclusive(server, kListenHost, kListenPort)) {
    openAppWindow(pageUrl);
    return 0;
  }

  // 4. The two start-up lines.
  os.writeOut(std::string("Lorvanta 正在运行：") + pageUrl + "\n" +
              "所有图片只在本机处理（含本地 AI 抠图），不上传。\n");

  // 5. The window, a moment after the server is ready.
  std::thread([pageUrl] {
    std::this_thread::sleep_for(kWindowDelay);
    openAppWindow(pageUrl);
  }).detach();

  // 6. Serve until the exit request ends the process.
  server.listen_after_bind();
  return 0;
}

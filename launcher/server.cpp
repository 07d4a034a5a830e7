#include "server.h"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

namespace lorvanta {

namespace {

using httplib::Request;
using httplib::Response;
using httplib::Server;

constexpr const char* kIsolationHeaders[][2] = {
    {"Cross-Origin-Opener-Policy", "same-origin"},
    {"Cross-Origin-Embedder-Policy", "require-corp"},
    {"Cross-Origin-Resource-Policy", "same-origin"},
};

constexpr const char* kAssetCache = "public, max-age=31536000, immutable";
constexpr size_t kLongestRoutedPath = 1024;

void setIsolationHeaders(Response& res) {
  for (const auto& h : kIsolationHeaders) {
    if (!res.has_header(h[0])) res.set_header(h[0], h[1]);
  }
}

// The whole body in one write, straight from the read-only bytes (no per-request copy of a
// 100 MB model).
void sendWhole(Response& res, std::string_view bytes, const std::string& type) {
  res.status = 200;
  if (bytes.empty()) {
    res.set_content("", type);
    return;
  }
  res.set_content_provider(bytes.size(), type,
                           [bytes](size_t offset, size_t length, httplib::DataSink& sink) {
                             return sink.write(bytes.data() + offset, length);
                           });
}

void sendPlain(Response& res, int status, const char* body) {
  res.status = status;
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_content(body, "text/plain; charset=utf-8");
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// A page on another site may reach 127.0.0.1 through a host name it controls (DNS rebinding);
// its requests then carry that name, so only our own two names are answered.
bool hostAllowed(const Request& req, int port) {
  if (req.get_header_value_count("Host") != 1) return false;
  const std::string host = req.get_header_value("Host");
  const std::string suffix = ":" + std::to_string(port);
  return equalsIgnoreCase(host, "127.0.0.1" + suffix) ||
         equalsIgnoreCase(host, "localhost" + suffix);
}

// At most one Content-Length, and a plain decimal number.
bool lengthValid(const Request& req) {
  const size_t count = req.get_header_value_count("Content-Length");
  if (count == 0) return true;
  if (count > 1) return false;
  const std::string value = req.get_header_value("Content-Length");
  return !value.empty() && value.size() <= 19 &&
         value.find_first_not_of("0123456789") == std::string::npos;
}

// Ending the program is left to the page itself and to local tools; another site's page may not
// do it with a blind cross-site request.
bool crossSite(const Request& req) {
  const std::string site = req.get_header_value("Sec-Fetch-Site");
  if (equalsIgnoreCase(site, "cross-site") || equalsIgnoreCase(site, "same-site")) return true;
  if (!req.has_header("Origin")) return false;
  if (req.get_header_value_count("Origin") != 1) return true;
  return !equalsIgnoreCase(req.get_header_value("Origin"),
                           "http://" + req.get_header_value("Host"));
}

// Type of the platform table, then the fixed overrides for the shipped files.
std::string contentTypeFor(const std::string& name) {
  const size_t slash = name.rfind('/');
  const size_t dot = name.rfind('.');
  const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  const std::string ext = hasExt ? name.substr(dot) : "";
  if (ext == ".js" || ext == ".mjs") return "text/javascript; charset=utf-8";
  if (ext == ".onnx") return "application/octet-stream";
  if (ext == ".wasm") return "application/wasm";
  if (!hasExt) return "";
  const char* known = httplib::detail::find_content_type(name, {});
  return known ? known : "";
}

// Reads and drops a request body. The library would otherwise read a POST without a length until
// the client closes (a plain `curl -X POST` would hang); by HTTP/1.1 such a request has no body.
bool dropBody(const Request& req, const httplib::ContentReader& reader) {
  const bool chunked = equalsIgnoreCase(req.get_header_value("Transfer-Encoding"), "chunked");
  if (!chunked && !req.has_header("Content-Length")) return true;
  if (req.is_multipart_form_data()) {
    return reader([](const httplib::MultipartFormData&) { return true; },
                  [](const char*, size_t) { return true; });
  }
  return reader([](const char*, size_t) { return true; });
}

// Registers one handler for every method the server dispatches (HEAD is served as GET).
void onAnyMethod(Server& server, const std::string& pattern, const Handler& handler) {
  const Server::HandlerWithContentReader withBody =
      [handler](const Request& req, Response& res, const httplib::ContentReader& reader) {
        // On failure the reader has set 400 or 413 (a body over the limit).
        if (dropBody(req, reader)) handler(req, res);
      };
  server.Get(pattern, handler);
  server.Options(pattern, handler);
  server.Post(pattern, withBody);
  server.Put(pattern, withBody);
  server.Patch(pattern, withBody);
  server.Delete(pattern, withBody);
}

void exclusiveSocketOptions(socket_t sock) {
  int yes = 1;
#ifdef _WIN32
  // Without this another process could bind the same port beside us (the library's own default
  // asks for address reuse, which on Windows lets a second listener in).
  setsockopt(sock, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes),
             sizeof(yes));
#else
  // Address reuse only lets a restart bind past old connections in TIME_WAIT; unlike port reuse
  // (the library's default) it never lets a second listener share the port.
  setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
#endif
}

// Each connection on a task of its own. The library's default is a fixed pool of about one thread
// per core, so that a handful of clients that open a connection and never finish a request (or a
// browser's idle keep-alive connections) would leave every other request waiting in the queue.
// Beyond `limit` connections at once, accepting waits for one to end.
class ConnectionTasks final : public httplib::TaskQueue {
 public:
  explicit ConnectionTasks(size_t limit) : limit_(limit) {}

  void enqueue(std::function<void()> task) override {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      slotFree_.wait(lock, [this] { return active_ < limit_; });
      ++active_;
    }
    try {
      std::thread([this, task] {
        task();
        finished();
      }).detach();
    } catch (const std::system_error&) {
      task();  // no thread to be had: serve it here rather than drop it
      finished();
    }
  }

  void shutdown() override {
    std::unique_lock<std::mutex> lock(mutex_);
    slotFree_.wait(lock, [this] { return active_ == 0; });
  }

 private:
  void finished() {
    std::lock_guard<std::mutex> lock(mutex_);
    --active_;
    slotFree_.notify_all();
  }

  const size_t limit_;
  size_t active_ = 0;
  std::mutex mutex_;
  std::condition_variable slotFree_;
};

}  // namespace

Handler withIsolationHeaders(Handler handler) {
  return [handler = std::move(handler)](const Request& req, Response& res) {
    setIsolationHeaders(res);
    handler(req, res);
  };
}

void sendNotFound(Response& res) { sendPlain(res, 404, "404 page not found\n"); }

void serveAsset(const AssetTree& tree, const Request& req, Response& res) {
  const std::string name = req.path.substr(req.path.empty() ? 0 : 1);
  const auto file = tree.find(name);
  if (file == tree.end()) {
    sendNotFound(res);
    return;
  }
  sendWhole(res, file->second, contentTypeFor(name));
  res.set_header("Cache-Control", kAssetCache);
}

void buildRouter(Server& server, const Site& site, int port, std::function<void()> exitSoon) {
  const Handler page = [&site](const Request& req, Response& res) {
    if (req.path != "/") {
      sendNotFound(res);
      return;
    }
    sendWhole(res, site.page, "text/html; charset=utf-8");
  };
  const Handler assets = [&site](const Request& req, Response& res) {
    serveAsset(site.assets, req, res);
  };
  const Handler exit = [exitSoon = std::move(exitSoon)](const Request& req, Response& res) {
    if (crossSite(req)) {
      sendPlain(res, 403, "403 forbidden\n");
      return;
    }
    res.status = 204;
    exitSoon();
  };

  // Matched in this order; the decoded path may hold any byte, line breaks included.
  onAnyMethod(server, "/api/exit", withIsolationHeaders(exit));
  onAnyMethod(server, R"(/assets/[\s\S]*)", withIsolationHeaders(assets));
  onAnyMethod(server, R"([\s\S]*)", withIsolationHeaders(page));

  server.set_pre_routing_handler([port](const Request& req, Response& res) {
    // Every answer is whole: a Range header is not honoured. The request object belongs to the
    // server and is not const; only the parsed ranges are dropped.
    const_cast<Request&>(req).ranges.clear();
    setIsolationHeaders(res);
    if (!hostAllowed(req, port)) {
      sendPlain(res, 403, "403 forbidden\n");
      return Server::HandlerResponse::Handled;
    }
    // The library reads "-5" as a huge length and would wait for that body; refuse it at once.
    if (!lengthValid(req)) {
      sendPlain(res, 400, "400 bad request\n");
      return Server::HandlerResponse::Handled;
    }
    // Every path a route answers is short. The pattern router's regex matcher recurses once per
    // character, which for a path of a few thousand characters overflows a 2 MB Windows thread
    // stack; such a path would only get the not-found answer anyway, so it gets it here.
    if (req.path.size() > kLongestRoutedPath) {
      sendNotFound(res);
      return Server::HandlerResponse::Handled;
    }
    res.headers.clear();  // the route's own wrapper sets them
    return Server::HandlerResponse::Unhandled;
  });

  // Answers the library makes on its own (a malformed request, an unknown method, a body too
  // large) still carry the isolation headers; a path no route takes gets the usual not-found.
  server.set_error_handler(Server::HandlerWithResponse([](const Request&, Response& res) {
    if (res.has_header(kIsolationHeaders[0][0])) return Server::HandlerResponse::Unhandled;
    setIsolationHeaders(res);
    if (res.status == 404) sendNotFound(res);
    return Server::HandlerResponse::Handled;
  }));

  // The library gives every bodiless answer a zero length; a 204 carries no such header.
  server.set_post_routing_handler([](const Request&, Response& res) {
    if (res.status == 204) res.headers.erase("Content-Length");
  });

  // Connection handling: a task per connection, and a client that stalls mid-request or stays
  // idle is dropped after these time-outs (the library's own values, stated here on purpose).
  server.new_task_queue = [] { return new ConnectionTasks(256); };
  server.set_read_timeout(5, 0);
  server.set_write_timeout(5, 0);
  server.set_keep_alive_timeout(5);

  // No route uses a request body; a declared length above this is refused (413) unread.
  server.set_payload_max_length(64 * 1024);
}

bool bindExclusive(Server& server, const char* host, int port) {
  server.set_socket_options(exclusiveSocketOptions);
  return server.bind_to_port(host, port);
}

}  // namespace lorvanta

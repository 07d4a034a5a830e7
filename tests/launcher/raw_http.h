// Test-side HTTP over plain sockets: exact request bytes in, the raw answer out, so that tests see
// precisely what the server sends (and can send what no well-behaved client would).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>

namespace rawhttp {

// A connected loopback socket, closed on destruction.
class Connection {
 public:
  explicit Connection(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~Connection() {
    if (fd_ >= 0) ::close(fd_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  Connection(Connection&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }

  bool ok() const { return fd_ >= 0; }

  bool send(const std::string& bytes) const {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }

  // True while the server has neither closed the connection nor sent anything on it.
  bool open() const {
    pollfd p{fd_, POLLIN, 0};
    return fd_ >= 0 && ::poll(&p, 1, 0) == 0;
  }

  // Everything the server sends until it closes or stays silent for `quiet`, or, with
  // `firstOnly`, until the first answer is complete by its Content-Length.
  std::string receiveAll(std::chrono::milliseconds quiet = std::chrono::milliseconds(2000),
                         bool firstOnly = false) const {
    std::string out;
    char buf[65536];
    while (!(firstOnly && complete(out))) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(quiet.count())) <= 0) break;
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }

 private:
  static bool complete(const std::string& raw) {
    const size_t end = raw.find("\r\n\r\n");
    if (end == std::string::npos) return false;
    std::string head = raw.substr(0, end);
    for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const size_t at = head.find("\r\ncontent-length:");
    if (at == std::string::npos) return head.find(" 204 ") != std::string::npos;
    const size_t length = std::stoul(head.substr(at + 17));
    return raw.size() >= end + 4 + length;
  }

  int fd_ = -1;
};

struct Response {
  int status = 0;                                   // 0: no parsable answer
  std::multimap<std::string, std::string> headers;  // names in lower case
  std::string body;

  std::string header(const std::string& lowerName) const {
    auto it = headers.find(lowerName);
    return it == headers.end() ? std::string("<absent>") : it->second;
  }
  size_t count(const std::string& lowerName) const { return headers.count(lowerName); }
};

// Splits the first answer in `raw` (status line, headers, then the rest as the body).
inline Response parse(const std::string& raw) {
  Response r;
  const size_t end = raw.find("\r\n\r\n");
  if (raw.compare(0, 9, "HTTP/1.1 ") != 0 || end == std::string::npos) return r;
  r.status = std::stoi(raw.substr(9, 3));
  size_t pos = raw.find("\r\n") + 2;
  while (pos < end) {
    const size_t eol = raw.find("\r\n", pos);
    const std::string line = raw.substr(pos, eol - pos);
    const size_t colon = line.find(':');
    std::string name = line.substr(0, colon);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    size_t v = colon + 1;
    while (v < line.size() && line[v] == ' ') ++v;
    r.headers.emplace(name, line.substr(v));
    pos = eol + 2;
  }
  r.body = raw.substr(end + 4);
  return r;
}

// One request on a fresh connection that the request itself asks to close.
inline Response request(int port, const std::string& bytes) {
  Connection c(port);
  if (!c.ok() || !c.send(bytes)) return {};
  return parse(c.receiveAll());
}

inline std::string get(const std::string& target, int port, const std::string& extra = "") {
  return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" + extra +
         "Connection: close\r\n\r\n";
}

}  // namespace rawhttp

// The loopback HTTP service: three routes, every response carrying the isolation headers.
#pragma once

#include <functional>
#include <string>

#include "embedded.h"
#include "httplib.h"

namespace lorvanta {

constexpr const char* kListenHost = "127.0.0.1";
constexpr int kListenPort = 17655;

// Handlers that the server runs for one request.
using Handler = httplib::Server::Handler;

// Wraps a handler so that the three cross-origin isolation headers are set before it runs.
Handler withIsolationHeaders(Handler handler);

// Status 404, plain text, nosniff, body "404 page not found" and a line break.
void sendNotFound(httplib::Response& res);

// The file of the tree that the request path names, whole, with its type and the cache header.
void serveAsset(const AssetTree& tree, const httplib::Request& req, httplib::Response& res);

// Registers the three routes on the server (any method) and the request checks that keep other
// sites out. `port` is the port the server will listen on (it is part of the accepted Host
// names); `exitSoon` is called by the exit handler just before the 204 goes out.
void buildRouter(httplib::Server& server, const Site& site, int port,
                 std::function<void()> exitSoon);

// Binds host:port so that no other socket can share the port while this one listens.
bool bindExclusive(httplib::Server& server, const char* host, int port);

}  // namespace lorvanta

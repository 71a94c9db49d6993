#pragma once
// The server object of the HTTP service with the count of its accept loops (ext/http_server.cpp and
// its tests only: it brings in the HTTP library's header).

#include <atomic>

#include <httplib.h>

// A server counts as running from its bind until its accept loop has ended.
struct HttpServerBox {
    httplib::Server server;
    std::atomic<int> loops{0};
};

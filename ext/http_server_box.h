#pragma once
// The server object of the HTTP service with the count of its accept loops (ext/http_server.cpp and
// its tests only: it brings in the HTTP library's header).

#include <atomic>

#include <httplib.h>

// A server counts as running from its bind until its accept loop has ended.
struct HttpServerBox {
    httplib::Server server;
    std::atomic<int> loops{0};
    // The library's stop acts only on an accept loop that has begun; a stop asked before that is kept
    // here and carried out by the loop itself as it begins.
    std::atomic<bool> stopAsked{false};
    std::atomic<bool> stopDone{false};
    // Taken out of service (under HttpState.queueLock): its API requests are answered 502 at once
    // rather than queued where nothing would take them.
    bool retired = false;
};

// Stops the server's accept loop now when it runs, else as soon as it begins.
void HTTP_stopServer(HttpServerBox* box);
// The body of the server thread: the accept loop on the socket bound by Http.Start (nothing when
// `bound` is false); it takes one off `loops` when it ends.
void HTTP_serverThread(HttpServerBox* box, bool bound);

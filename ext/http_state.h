#pragma once
// The one state of the HTTP service that its server, client worker and pump share (ext/http_*.cpp
// only). Lock order: serviceLock, then queueLock, then a request's lock; apiLock is held alone.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "ext/http_service.h"

// One API request on its way from a request thread to the main loop and back; held by the request
// thread, the queue and the pump, freed with the last of them.
struct HttpRequest {
    std::mutex lock;
    std::condition_variable signal;
    std::string apiName;  // as written in the path
    std::string method;
    std::multimap<std::string, std::string> params;
    std::string body;
    std::string answer;
    int32_t status = 200;
    bool answered = false;  // under lock; set after answer and status
};
using HttpRequestRef = std::shared_ptr<HttpRequest>;

// The server object (ext/http_server_box.h).
struct HttpServerBox;

struct HttpState {
    HttpServerBox* server = nullptr;
    std::mutex queueLock;
    std::recursive_mutex serviceLock;
    std::mutex apiLock;
    std::deque<HttpRequestRef> requestQueue;
    // The thread of the latest Http.Start. Server threads are detached and never joined: each ends by
    // itself once its accept loop has ended.
    std::thread::id serverThread;
    std::unordered_map<std::string, int32_t> apiTable;
    HttpRequestRef currentRequest;
    std::mutex clientLock;
    std::deque<HttpClientRequest> clientQueue;
    std::condition_variable clientSignal;
    std::mutex resultLock;
    std::deque<HttpClientResult> resultQueue;
    std::condition_variable resultSignal;
    std::atomic<int32_t> clientState{0};
    // Servers taken out of service: a thread of theirs may still run, so they are kept, never freed.
    std::vector<HttpServerBox*> retired;
    const HttpScriptHooks* hooks = nullptr;  // main thread only
};

constexpr int HTTP_QUEUE_MAX = 32;
constexpr int HTTP_WAIT_SECONDS = 3;
constexpr int HTTP_STATUS_SHUTDOWN = 502;

// The state, made on first use (at the latest when the client worker starts) and never destroyed.
HttpState& HTTP_state();

// 0 when queued; 1 when HTTP_QUEUE_MAX requests wait already (nothing queued).
int HTTP_pushRequest(const HttpRequestRef& request);
HttpRequestRef HTTP_popRequest();
// Answers every queued request with 502 and an empty answer, and empties the queue.
void HTTP_rejectQueued();
// Sets the answer and the status, notes it answered and wakes its thread.
void HTTP_answer(HttpRequest& request, const std::string& answer, int32_t status);

// Blocks, on the calling thread, the signals the client worker must not take: the console signals,
// which belong to the signal thread, and SIGPIPE, so that a write to a peer that has gone fails
// with EPIPE instead of ending the process.
void HTTP_blockWorkerSignals();

// Whether the current server runs (false without one).
bool HTTP_serverRunning();
// Closes the listening socket of the current server, answers what is queued with 502, and takes the
// server out of service (HTTP_shutdown).
void HTTP_retireServer();

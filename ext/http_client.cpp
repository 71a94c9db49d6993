// Outgoing HTTP requests of the scripts: the queue that Http.Send fills, the client worker that
// performs the requests one at a time, and the queue of their results for the main loop. The state of
// the whole service is made here; the server program starts the worker while it initialises
// (ext/http_worker_start.cpp).

#include <pthread.h>
#include <signal.h>
#include <strings.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <exception>
#include <mutex>
#include <thread>

#include <httplib.h>

#include "core/console.h"
#include "core/setup_config.h"
#include "ext/http_state.h"

namespace {

// Only Http.Send touches it, on the main thread.
int32_t NextRequestId = 0;

constexpr auto kIdleWake = std::chrono::milliseconds(100);
constexpr int kDebugLevel = 3;

bool debugOn() {
    return SetupConfig.debuglevel > kDebugLevel;
}

void workerBody() {
    HTTP_blockWorkerSignals();
    HTTP_requestLoop();
}

// Scheme, server part and path of a URL as the client takes them.
struct UrlParts {
    std::string scheme;  // empty without "://"
    std::string server;  // scheme included
    std::string path = "/";
};

UrlParts splitUrl(const std::string& url) {
    UrlParts parts;
    if (url.empty()) return parts;
    // Only a "://" before the path, query or fragment ends a scheme ("h/x?u=http://y" has none).
    const size_t sep = url.find("://");
    size_t from = 0;
    std::string server = url;
    if (sep != std::string::npos && sep < url.find_first_of("/?#")) {
        parts.scheme = url.substr(0, sep);
        from = sep + 3;
        // Schemes are compared without case; the library knows them in small letters only.
        for (size_t i = 0; i < sep; ++i)
            if (server[i] >= 'A' && server[i] <= 'Z') server[i] = static_cast<char>(server[i] - 'A' + 'a');
    }
    const size_t end = url.find_first_of("/?#", from);
    if (end == std::string::npos) {
        parts.server = std::move(server);
        return parts;
    }
    parts.server = server.substr(0, end);
    parts.path = url[end] == '/' ? url.substr(end) : "/" + url.substr(end);
    return parts;
}

HttpClientResult failed(const HttpClientRequest& request, const std::string& error) {
    HttpClientResult result;
    result.url = request.url;
    result.id = request.id;
    result.error = error;
    return result;
}

}  // namespace

void HTTP_blockWorkerSignals() {
    // Console signals belong to the signal thread; the worker starts before the program blocks them,
    // so it blocks them itself. Only a server's constructor ignores SIGPIPE for the process.
    sigset_t set;
    sigemptyset(&set);
    for (const int s : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&set, s);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void HTTP_splitUrl(const std::string& url, std::string* server, std::string* path) {
    UrlParts parts = splitUrl(url);
    *server = std::move(parts.server);
    *path = std::move(parts.path);
}

HttpState& HTTP_state() {
    static HttpState* const state = new HttpState;
    return *state;
}

void HTTP_startWorker() {
    static std::once_flag once;
    std::call_once(once, [] {
        HTTP_state();
        std::thread(workerBody).detach();
    });
}

int32_t HTTP_clientState() {
    return HTTP_state().clientState.load();
}

int32_t HTTP_send(const std::string& url, const std::string& method, const std::string& contentType,
                  const std::string& body, int32_t timeoutMs) {
    int32_t id = NextRequestId;
    NextRequestId = id == INT32_MAX ? INT32_MIN : id + 1;
    if (id < 0) {
        NextRequestId = 1;
        id = 0;
    }
    HttpClientRequest request;
    request.url = url;
    request.method = method;
    request.body = body;
    request.contentType = contentType;
    request.timeoutMs = timeoutMs;
    request.id = id;
    HttpState& st = HTTP_state();
    {
        std::lock_guard<std::mutex> lock(st.clientLock);
        st.clientQueue.push_back(std::move(request));
    }
    st.clientSignal.notify_one();
    return id;
}

HttpClientResult HTTP_performRequest(const HttpClientRequest& request) {
    const UrlParts parts = splitUrl(request.url);
    if (parts.server.empty()) return failed(request, "Invalid url: " + request.url);
    // Plain and TLS HTTP only; any other scheme is refused before anything connects.
    if (!parts.scheme.empty() && strcasecmp(parts.scheme.c_str(), "http") != 0 &&
        strcasecmp(parts.scheme.c_str(), "https") != 0)
        return failed(request, "Exception: '" + parts.scheme + "' scheme is not supported.");
    try {
        httplib::Client client(parts.server);
        client.enable_server_certificate_verification(true);
        // A negative time-out would make the library wait without end.
        const int32_t ms = request.timeoutMs < 0 ? 0 : request.timeoutMs;
        const time_t sec = ms / 1000;
        const time_t usec = (ms % 1000) * 1000;
        client.set_connection_timeout(sec, usec);
        client.set_read_timeout(sec, usec);
        client.set_write_timeout(sec, usec);
        httplib::Headers headers(request.headers.begin(), request.headers.end());
        httplib::Result res =
            request.method == "POST"
                ? client.Post(parts.path.c_str(), headers, request.body, request.contentType.c_str())
            : request.method == "PUT"
                ? client.Put(parts.path.c_str(), headers, request.body, request.contentType.c_str())
            : request.method == "DELETE"
                ? client.Delete(parts.path.c_str(), headers, request.body, request.contentType.c_str())
                : client.Get(parts.path.c_str(), headers);
        if (!res) return failed(request, "Request failed: " + std::to_string(static_cast<int>(res.error())));
        HttpClientResult result;
        result.url = request.url;
        result.id = request.id;
        result.status = res->status;
        result.body = res->body;
        result.ok = true;
        return result;
    } catch (const std::exception& e) {
        return failed(request, std::string("Exception: ") + e.what());
    }
}

void HTTP_requestLoop() {
    HttpState& st = HTTP_state();
    // A stop asked before the worker ran holds.
    int32_t expected = 0;
    if (!st.clientState.compare_exchange_strong(expected, 1)) return;
    // The start line would need `debuglevel` above 3, but the worker starts before setup.cf is
    // read, when it is 0 (and reading it now would race with the reader): the line is never printed.
    for (;;) {
        if (st.clientState.load() != 1) break;
        HttpClientRequest request;
        bool taken = false;
        {
            std::unique_lock<std::mutex> lock(st.clientLock);
            while (st.clientQueue.empty()) {
                if (st.clientSignal.wait_for(lock, kIdleWake) == std::cv_status::timeout &&
                    st.clientQueue.empty())
                    break;
            }
            if (!st.clientQueue.empty()) {
                request = std::move(st.clientQueue.front());
                st.clientQueue.pop_front();
                taken = true;
            }
        }
        if (!taken) {
            int32_t stopAsked = 2;
            if (st.clientState.compare_exchange_strong(stopAsked, 3)) break;
            continue;
        }
        if (st.clientState.load() != 1) break;
        if (debugOn())
            CONSOLE_printf("%s:%d HttpReq#%u start\n", __FILE__, __LINE__, static_cast<unsigned>(request.id));
        HttpClientResult result = HTTP_performRequest(request);
        if (debugOn())
            CONSOLE_printf("%s:%d HttpReq#%u finish\n", __FILE__, __LINE__,
                           static_cast<unsigned>(request.id));
        {
            std::lock_guard<std::mutex> lock(st.resultLock);
            st.resultQueue.push_back(std::move(result));
        }
        st.resultSignal.notify_one();
        int32_t stopAsked = 2;
        if (st.clientState.compare_exchange_strong(stopAsked, 3)) break;
    }
    if (debugOn()) CONSOLE_printf("%s:%d HTTP REQUEST LOOP Stopped.\n", __FILE__, __LINE__);
}

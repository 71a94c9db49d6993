// The HTTP server of the scripts: the server object with its API route, the "/" redirect and the
// error page, the registered API names, the mounts, and the queue on which request threads hand API
// requests to the main loop and wait for the answer.

#include <arpa/inet.h>
#include <strings.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <thread>

#include "core/console.h"
#include "core/setup_config.h"
#include "ext/http_server_box.h"
#include "ext/http_state.h"

namespace {

// Larger bodies get the library's 413 before any handler runs.
constexpr size_t kPayloadMax = size_t{1} << 20;
// Http.Start waits at most this long for the accept loop to begin, so a running server is seen as
// running as soon as Http.Start has returned.
constexpr int kStartWaitMs = 2000;
constexpr int kStopWaitRounds = 60;
// Request threads: enough for a full queue of waiting API requests with room beside it for files and
// the other routes (the library's own pool of about one thread a core could never fill the queue).
constexpr size_t kPoolThreads = HTTP_QUEUE_MAX + 8;

std::string lowered(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool boxRunning(const HttpServerBox* box) {
    return box && (box->server.is_running() || box->loops.load() > 0);
}

// 0 queued; 1 the queue is full; 2 the server is out of service (nothing queued on 1 and 2).
int queueRequest(const HttpServerBox* box, const HttpRequestRef& request) {
    HttpState& st = HTTP_state();
    std::lock_guard<std::mutex> lock(st.queueLock);
    if (box && box->retired) return 2;
    if (static_cast<int>(st.requestQueue.size()) >= HTTP_QUEUE_MAX) return 1;
    st.requestQueue.push_back(request);
    return 0;
}

// Under HttpState.queueLock.
void rejectQueuedLocked(HttpState& st) {
    for (const HttpRequestRef& request : st.requestQueue) HTTP_answer(*request, "", HTTP_STATUS_SHUTDOWN);
    st.requestQueue.clear();
}

void stopOnce(HttpServerBox* box) {
    if (!box->stopDone.exchange(true)) box->server.stop();
}

void apiHandler(HttpServerBox* box, const httplib::Request& req, httplib::Response& res) {
    HttpState& st = HTTP_state();
    const std::string name = req.matches[1];
    {
        std::lock_guard<std::mutex> lock(st.apiLock);
        const auto it = st.apiTable.find(lowered(name));
        if (it == st.apiTable.end() || it->second <= 0) {
            res.status = 404;
            res.set_content("", "text/plain");
            return;
        }
    }
    auto request = std::make_shared<HttpRequest>();
    request->apiName = name;
    request->method = req.method;
    request->params = req.params;
    request->body = req.body;
    const int queued = queueRequest(box, request);
    if (queued == 2) {
        res.status = HTTP_STATUS_SHUTDOWN;
        res.set_content("", "text/plain");
        return;
    }
    if (queued != 0) {
        res.status = 400;
        res.set_content("Queue is full", "text/plain");
        return;
    }
    std::unique_lock<std::mutex> lock(request->lock);
    const auto deadline = std::chrono::system_clock::now() + std::chrono::seconds(HTTP_WAIT_SECONDS);
    request->signal.wait_until(lock, deadline, [&] { return request->answered; });
    res.status = request->status;
    res.set_content(request->answer, "text/plain");
}

void rootHandler(const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", "/index.html");
}

void errorPage(const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
    std::string message = "Unknown Exception";
    try {
        if (ep) std::rethrow_exception(ep);
    } catch (const std::exception& e) {
        message = e.what();
    } catch (...) {
    }
    // The library answers 200 unless the handler sets the status.
    res.status = 500;
    res.set_content(HTTP_errorPageText(message), "text/html");
}

// With `httptoken` set every request must carry it as a bearer token; the check comes before the
// mounts and the routes, so without it nothing is looked up.
// A token that setup.cf gave but the reader refused lets nothing through.
httplib::Server::HandlerWithResponse bearerCheck(const char* token, bool refused) {
    const std::string expected = std::string("Bearer ") + token;
    return [expected, refused](const httplib::Request& req, httplib::Response& res) {
        if (!refused && HTTP_sameSecret(req.get_header_value("Authorization"), expected))
            return httplib::Server::HandlerResponse::Unhandled;
        res.status = 401;
        res.set_header("WWW-Authenticate", "Bearer");
        return httplib::Server::HandlerResponse::Handled;
    };
}

}  // namespace

void HTTP_stopServer(HttpServerBox* box) {
    box->stopAsked.store(true);
    if (box->server.is_running()) stopOnce(box);
}

void HTTP_serverThread(HttpServerBox* box, bool bound) {
    if (!bound) return;
    // The library marks the loop running and then asks for its pool, before it accepts anything: a
    // stop asked earlier found no running loop to stop and is carried out here.
    box->server.new_task_queue = [box] {
        if (box->stopAsked.load()) stopOnce(box);
        return new httplib::ThreadPool(kPoolThreads);
    };
    box->server.listen_after_bind();
    box->loops.fetch_sub(1);
}

// ---- the queue --------------------------------------------------------------------------------

int HTTP_pushRequest(const HttpRequestRef& request) {
    return queueRequest(nullptr, request);
}

HttpRequestRef HTTP_popRequest() {
    HttpState& st = HTTP_state();
    std::lock_guard<std::mutex> lock(st.queueLock);
    if (st.requestQueue.empty()) return nullptr;
    HttpRequestRef request = std::move(st.requestQueue.front());
    st.requestQueue.pop_front();
    return request;
}

void HTTP_answer(HttpRequest& request, const std::string& answer, int32_t status) {
    {
        std::lock_guard<std::mutex> lock(request.lock);
        request.answer = answer;
        request.status = status;
        request.answered = true;
    }
    request.signal.notify_all();
}

void HTTP_rejectQueued() {
    HttpState& st = HTTP_state();
    std::lock_guard<std::mutex> lock(st.queueLock);
    rejectQueuedLocked(st);
}

// ---- texts ------------------------------------------------------------------------------------

std::string HTTP_errorPageText(const std::string& message) {
    std::string escaped;
    for (const char c : message) {
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            case '\'':
                escaped += "&#39;";
                break;
            default:
                escaped += c;
        }
    }
    char page[512];
    std::snprintf(page, sizeof page, "<h1>Error 500</h1><p>%s</p>", escaped.c_str());
    return page;
}

bool HTTP_sameSecret(const std::string& given, const std::string& expected) {
    // Every byte of the expected text is visited whatever the given one holds.
    unsigned diff = given.size() == expected.size() ? 0u : 1u;
    for (size_t i = 0; i < expected.size(); ++i) {
        const unsigned char g = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
        diff |= g ^ static_cast<unsigned char>(expected[i]);
    }
    return diff == 0;
}

std::string HTTP_bindHost(const std::string& host, bool allowRemote) {
    if (allowRemote || strcasecmp(host.c_str(), "localhost") == 0) return host;
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127) return host;
    in6_addr v6{};
    if (inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6)) return host;
    return "127.0.0.1";
}

// ---- the server -------------------------------------------------------------------------------

bool HTTP_serverRunning() {
    return boxRunning(HTTP_state().server);
}

void HTTP_initServer() {
    HttpState& st = HTTP_state();
    std::lock_guard<std::recursive_mutex> lock(st.serviceLock);
    if (st.server) return;
    auto* box = new HttpServerBox;
    httplib::Server& svr = box->server;
    // A response goes out in more than one write; without this the second waits for the client's
    // delayed acknowledgement (some 40 ms a request on loopback).
    svr.set_tcp_nodelay(true);
    const char* api = "/api/(.+)";
    const auto handler = [box](const httplib::Request& req, httplib::Response& res) {
        apiHandler(box, req, res);
    };
    svr.Get(api, handler);
    svr.Post(api, handler);
    svr.Put(api, handler);
    svr.Delete(api, handler);
    svr.Options(api, handler);
    svr.Patch(api, handler);
    svr.Get("/", rootHandler);
    svr.set_exception_handler(errorPage);
    svr.set_payload_max_length(kPayloadMax);
    if (SetupConfig.httptoken[0] != '\0' || SetupConfig.httptokenrefused)
        svr.set_pre_routing_handler(bearerCheck(SetupConfig.httptoken, SetupConfig.httptokenrefused));
    st.server = box;
}

int HTTP_getStatus() {
    const HttpServerBox* box = HTTP_state().server;
    if (!box) return 0;
    return boxRunning(box) ? 2 : 1;
}

int HTTP_start(const std::string& host, int port) {
    HttpState& st = HTTP_state();
    HttpServerBox* box = st.server;
    if (!box) return -1;
    int result = -1;
    {
        std::lock_guard<std::mutex> lock(st.queueLock);
        if (boxRunning(box)) return 2;
        const std::string bound = HTTP_bindHost(host, SetupConfig.httpallowremote != 0);
        CONSOLE_printf("[HTTP] listen: %s:%d\n", bound.c_str(), port);
        if (port >= 0 && port <= 65535 && box->server.bind_to_port(bound, port)) result = 1;
        if (result == 1) {
            // The loop about to start was stopped by nothing yet.
            box->stopAsked.store(false);
            box->stopDone.store(false);
            box->loops.fetch_add(1);
        }
    }
    // An earlier server thread runs on until it ends by itself.
    std::thread thread(HTTP_serverThread, box, result == 1);
    st.serverThread = thread.get_id();
    thread.detach();
    if (result == 1) {
        for (int waited = 0; waited < kStartWaitMs && !box->server.is_running() && box->loops.load() > 0;
             ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return result;
}

int HTTP_stop() {
    HttpState& st = HTTP_state();
    HttpServerBox* box = st.server;
    if (!boxRunning(box)) return -1;
    CONSOLE_printf("[HTTP]Stopping.");
    HTTP_stopServer(box);
    if (st.currentRequest) {
        // Called from inside "HttpRequestEvent": nothing more reaches the script, so every waiting
        // thread is answered now rather than after its time-out.
        HttpRequestRef current = std::move(st.currentRequest);
        st.currentRequest.reset();
        HTTP_rejectQueued();
        HTTP_answer(*current, "", HTTP_STATUS_SHUTDOWN);
        for (int i = 0; i < kStopWaitRounds && boxRunning(box); ++i) {
            CONSOLE_printf(".");
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
    }
    CONSOLE_printf("\n");
    return 1;
}

void HTTP_retireServer() {
    HttpState& st = HTTP_state();
    HttpServerBox* box = st.server;
    if (!boxRunning(box)) return;
    // The socket is closed first, then every waiting request answered; a request thread that comes
    // after finds the server out of service and answers 502 itself.
    HTTP_stopServer(box);
    {
        std::lock_guard<std::mutex> lock(st.queueLock);
        box->retired = true;
        rejectQueuedLocked(st);
    }
    st.retired.push_back(box);
    st.server = nullptr;
}

int HTTP_regApi(const std::string& name) {
    HttpState& st = HTTP_state();
    if (!st.server) return -1;
    std::lock_guard<std::mutex> lock(st.apiLock);
    ++st.apiTable[lowered(name)];
    return 1;
}

int HTTP_unregApi(const std::string& name) {
    HttpState& st = HTTP_state();
    if (!st.server) return -1;
    std::lock_guard<std::mutex> lock(st.apiLock);
    const auto it = st.apiTable.find(lowered(name));
    if (it == st.apiTable.end()) return -1;
    if (it->second >= 2)
        --it->second;
    else
        st.apiTable.erase(it);
    return 1;
}

int HTTP_addMountPoint(const std::string& mountPoint, const std::string& folder) {
    HttpServerBox* box = HTTP_state().server;
    if (!box) return -1;
    if (boxRunning(box)) return -2;
    return box->server.set_mount_point(mountPoint, folder) ? 1 : -1;
}

int HTTP_removeMountPoint(const std::string& mountPoint) {
    HttpServerBox* box = HTTP_state().server;
    if (!box) return -1;
    if (boxRunning(box)) return -2;
    return box->server.remove_mount_point(mountPoint) ? 1 : -1;
}

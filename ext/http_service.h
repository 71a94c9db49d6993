#pragma once
// The HTTP service of the scripts: the server with its API routes, mounts and request queue, the
// outgoing requests of the client worker, and the hooks through which the main-loop pump hands
// requests and results to the script engine. The main loop's calls are in ext/ext_services.h.

#include <cstdint>
#include <map>
#include <string>

// ---- outgoing requests ------------------------------------------------------------------------

// One outgoing request, moved by value into the client worker's queue.
struct HttpClientRequest {
    std::string url;
    std::string method;
    std::multimap<std::string, std::string> headers;  // extra request headers
    std::string body;
    std::string contentType;
    int32_t timeoutMs = 5000;
    int32_t id = 0;
};

// The result of one outgoing request, moved by value into the result queue.
struct HttpClientResult {
    std::string url;
    int32_t status = -1;  // -1 without a response
    std::string body;
    std::string error;  // empty when a response arrived
    bool ok = false;    // a response arrived, whatever its status
    int32_t id = 0;
};

// Queues a request for the client worker and returns its id (0, 1, 2, ... wrapping back to 0 after
// 2147483647). Main thread only.
int32_t HTTP_send(const std::string& url, const std::string& method, const std::string& contentType,
                  const std::string& body, int32_t timeoutMs);
// The server part of a URL (its scheme included; empty when there is none) and the path asked for.
void HTTP_splitUrl(const std::string& url, std::string* server, std::string* path);
// Performs one request on the calling thread.
HttpClientResult HTTP_performRequest(const HttpClientRequest& request);
// The body of the client worker thread.
void HTTP_requestLoop();
// Starts the client worker on a detached thread; later calls do nothing. The server program calls it
// while it initialises, before main.
void HTTP_startWorker();
// The worker's state: 0 not started, 1 running, 2 stop asked, 3 stopped.
int32_t HTTP_clientState();

// ---- the server -------------------------------------------------------------------------------

// Makes the server once (routes, error page, body limit, the bearer check when `httptoken` is set).
void HTTP_initServer();
// 0 no server, 1 made but not running, 2 running.
int HTTP_getStatus();
// Binds the host and port and starts the server thread: 1 bound and started, -1 bind failed or no
// server, 2 already running. A host that is not loopback is replaced by 127.0.0.1 unless
// `httpallowremote` is on; the listen line names the host actually bound.
int HTTP_start(const std::string& host, int port);
// 1 stopped; -1 no server or not running.
int HTTP_stop();
// 1 registered; -1 no server.
int HTTP_regApi(const std::string& name);
// 1 one registration removed; -1 not registered or no server.
int HTTP_unregApi(const std::string& name);
// 1 mounted; -1 refused or no server; -2 server running.
int HTTP_addMountPoint(const std::string& mountPoint, const std::string& folder);
// 1 removed; -1 not mounted or no server; -2 server running.
int HTTP_removeMountPoint(const std::string& mountPoint);

// The host a script's host is bound as: itself when it is loopback (127.0.0.0/8, ::1, localhost) or
// `allowRemote` is set, else 127.0.0.1.
std::string HTTP_bindHost(const std::string& host, bool allowRemote);
// The error page of a handler that failed with `message`: HTML-escaped, cut to 511 bytes.
std::string HTTP_errorPageText(const std::string& message);
// Equal texts, compared in time that does not depend on where they differ.
bool HTTP_sameSecret(const std::string& given, const std::string& expected);

// ---- the pump's script hooks ------------------------------------------------------------------

// What the pump hands a script: an API request (parameters by name, several values per name in
// the library's order) and the result of an outgoing request.
struct HttpScriptHooks {
    // "HttpRequestEvent": the answer text ("" when none).
    std::string (*request)(const std::string& method, const std::string& apiName,
                           const std::multimap<std::string, std::string>& params, const std::string& body);
    // "HttpResultEvent".
    void (*result)(const HttpClientResult& result);
};
// Installed by the script engine (lua/lua_http.cpp); without hooks requests get an empty answer and
// results are dropped.
void HTTP_setScriptHooks(const HttpScriptHooks* hooks);

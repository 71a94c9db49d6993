// The main loop's side of the HTTP service: each pass hands queued API requests and finished
// outgoing requests to the script engine, and the shutdown stops the server and the client worker.

#include <chrono>

#include "ext/ext_services.h"
#include "ext/http_state.h"

namespace {

constexpr int kRequestsPerPass = 20;
constexpr auto kResultWait = std::chrono::milliseconds(1);

}  // namespace

void HTTP_setScriptHooks(const HttpScriptHooks* hooks) {
    HTTP_state().hooks = hooks;
}

void HTTP_pollRequests() {
    HttpState& st = HTTP_state();
    std::lock_guard<std::recursive_mutex> service(st.serviceLock);
    for (int i = 0; i < kRequestsPerPass; ++i) {
        if (!HTTP_serverRunning()) break;
        HttpRequestRef request = HTTP_popRequest();
        if (!request) break;
        st.currentRequest = request;
        std::string answer;
        if (st.hooks && st.hooks->request)
            answer = st.hooks->request(request->method, request->apiName, request->params, request->body);
        // A script that called Http.Stop has answered this request with 502 already.
        if (st.currentRequest == request) {
            int32_t status;
            {
                std::lock_guard<std::mutex> lock(request->lock);
                status = request->status;
            }
            HTTP_answer(*request, answer, status);
            st.currentRequest.reset();
        }
    }

    size_t waiting;
    {
        std::lock_guard<std::mutex> lock(st.resultLock);
        waiting = st.resultQueue.size();
    }
    for (size_t i = 0; i < waiting; ++i) {
        HttpClientResult result;
        {
            std::unique_lock<std::mutex> lock(st.resultLock);
            if (!st.resultSignal.wait_for(lock, kResultWait, [&] { return !st.resultQueue.empty(); })) return;
            result = std::move(st.resultQueue.front());
            st.resultQueue.pop_front();
        }
        if (st.hooks && st.hooks->result) st.hooks->result(result);
    }
}

void HTTP_shutdown() {
    HttpState& st = HTTP_state();
    std::lock_guard<std::recursive_mutex> service(st.serviceLock);
    HTTP_retireServer();
    // A worker that has stopped already stays stopped.
    int32_t state = st.clientState.load();
    while (state < 2 && !st.clientState.compare_exchange_weak(state, 2)) {
    }
}

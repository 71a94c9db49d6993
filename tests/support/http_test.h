#pragma once
// What the HTTP tests share: one request to the scripts' HTTP service on this host and what came back,
// and a loopback server of the test for the outgoing requests to reach.

#include <httplib.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace httptest {

// What a request got back; status -1 when no answer came.
struct Reply {
    int status = -1;
    std::string body;
    std::string type;
    std::string location;
};

// Sends the request on its own connection to `port` and waits for the answer (at most 10 s); a body is
// sent with the Content-Type `type`.
inline Reply send(int port, const std::string& method, const std::string& path, const std::string& body = "",
                  const httplib::Headers& headers = {}, const std::string& type = "text/plain") {
    httplib::Client cli("127.0.0.1", port);
    cli.set_read_timeout(10, 0);
    httplib::Request req;
    req.method = method;
    req.path = path;
    req.headers = headers;
    req.body = body;
    if (!body.empty()) req.headers.emplace("Content-Type", type);
    Reply reply;
    if (auto res = cli.send(req)) {
        reply.status = res->status;
        reply.body = res->body;
        reply.type = res->get_header_value("Content-Type");
        reply.location = res->get_header_value("Location");
    }
    return reply;
}

// A server on a free loopback port with the routes `routes` adds, running on its own thread while it lives.
class LoopbackServer {
  public:
    explicit LoopbackServer(const std::function<void(httplib::Server&)>& routes) {
        routes(svr_);
        port_ = svr_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { svr_.listen_after_bind(); });
        while (!svr_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~LoopbackServer() {
        svr_.stop();
        thread_.join();
    }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int port() const { return port_; }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

  private:
    httplib::Server svr_;
    int port_ = 0;
    std::thread thread_;
};

}  // namespace httptest

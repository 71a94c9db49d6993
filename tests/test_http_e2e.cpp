// The scripts' HTTP service on the real server with the sample's services script: its routes, the
// redirect, outgoing requests through a probe route, the bearer token and the host rule, and a shutdown
// under a load of good and malformed connections.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <httplib.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/e2e_login.h"
#include "support/http_test.h"
#include "support/test_env.h"

namespace {

using e2e::Clock;

// Routes a test adds to the sample's: "send" queues an outgoing request for the url parameter and
// answers its id; "result" answers the result of an id as "id,url,ok,status,body,error" or "none".
constexpr const char* kProbe = R"(
HttpRoutes.send = function(method, api, params) return Http.Send(params.url) end
HttpRoutes.result = function(method, api, params)
  local r = HttpResults[tonumber(params.id)]
  if not r then return "none" end
  return table.concat({params.id, r.url, tostring(r.ok), r.status, r.body, r.err}, ",")
end
Http.RegApi("send")
Http.RegApi("result")
)";

using httptest::Reply;

Reply get(int port, const std::string& path, const httplib::Headers& headers = {},
          const std::string& body = "", const std::string& method = "GET") {
    return httptest::send(port, method, path, body, headers);
}

// A loopback server of the test that answers 404 "nope".
class Peer : public httptest::LoopbackServer {
  public:
    Peer()
        : LoopbackServer([](httplib::Server& svr) {
              svr.Get("/nope", [](const httplib::Request&, httplib::Response& res) {
                  res.status = 404;
                  res.set_content("nope", "text/plain");
              });
          }) {}
};

class HttpE2E : public e2e::ServerTest {
  protected:
    std::vector<std::string> accounts() const override { return {}; }

    // The probe's result for an id once it has come ("none" after 10 s).
    std::string resultOf(const std::string& id) {
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        std::string r = "none";
        while (Clock::now() < deadline) {
            r = get(inst->httpPort(), "/api/result?id=" + id).body;
            if (r != "none") break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return r;
    }
};

class HttpSample : public HttpE2E {
  protected:
    void configure() override { addToScript(std::string("\n") + kProbe); }
};

TEST_F(HttpSample, ServesRoutesCallsOutAndShutsDownUnderLoad) {
    const int port = inst->httpPort();
    EXPECT_NE(server->output().find("[HTTP] listen: 127.0.0.1:" + std::to_string(port) + "\n"),
              std::string::npos)
        << server->output();

    const Reply echo = get(port, "/api/ECHO?x=1");
    EXPECT_EQ(echo.status, 200);
    EXPECT_EQ(echo.type, "text/plain");
    EXPECT_EQ(echo.body, "GET|ECHO|x=1|");
    EXPECT_EQ(get(port, "/api/echo?b=2&a=1", {}, "hi", "POST").body, "POST|echo|a=1&b=2|hi");
    EXPECT_EQ(get(port, "/api/nope").status, 404);
    const Reply root = get(port, "/");
    EXPECT_EQ(root.status, 302);
    EXPECT_EQ(root.location, "/index.html");
    EXPECT_EQ(get(port, "/api/status").body.rfind("interval=", 0), 0u);

    // Outgoing requests, in the order sent: a peer answering 404, a closed port, a scheme the client
    // does not speak.
    Peer peer;
    const std::string nope = "http://127.0.0.1:" + std::to_string(peer.port()) + "/nope";
    const std::string closed = "http://127.0.0.1:" + std::to_string(testenv::freePort()) + "/";
    struct Case {
        std::string url;
        std::string expected;  // the result's beginning
    };
    const std::vector<Case> cases = {
        {nope, "0," + nope + ",true,404,nope,"},
        {closed, "1," + closed + ",false,-1,,Request failed: "},
        {"ftp://127.0.0.1/", "2,ftp://127.0.0.1/,false,-1,,Exception: 'ftp' scheme is not supported."},
    };
    for (const Case& c : cases) {
        const std::string id = get(port, "/api/send?url=" + c.url).body;
        const std::string r = resultOf(id);
        EXPECT_EQ(r.substr(0, c.expected.size()), c.expected) << c.url;
    }
    EXPECT_EQ(resultOf("0"), "0," + nope + ",true,404,nope,");

    // 200 connections, half of them malformed, while the server stops: every client ends, the server
    // ends without a crash.
    std::atomic<int> ended{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < 100; ++i) {
        clients.emplace_back([&, i] {
            get(port, "/api/echo?x=" + std::to_string(i));
            ++ended;
        });
        clients.emplace_back([&, i] {
            const int s = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(static_cast<uint16_t>(port));
            if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
                const std::string junk = i % 2 ? "\x01\x02 garbage\r\n\r\n"
                                               : "GET /api/echo HTTP/1.1\r\nContent-Length: -5\r\n\r\n";
                (void)!write(s, junk.data(), junk.size());
                timeval tv{10, 0};
                setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
                char buf[512];
                while (read(s, buf, sizeof buf) > 0) {
                }
            }
            close(s);
            ++ended;
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    server->signal(SIGINT);
    const int code = server->wait(90);
    for (auto& t : clients) t.join();
    EXPECT_EQ(ended.load(), 200);
    EXPECT_GE(code, 0) << server->output();
    EXPECT_LT(code, 128) << server->output();
}

class HttpGuarded : public HttpE2E {
  protected:
    static constexpr const char* kToken = "e2e-Token-7f3a9c";
    void configure() override {
        inst->setKey("setup.cf", "httptoken", kToken);
        const std::string path = inst->file("lua/services.lua");
        std::string text = testenv::readFile(path);
        const std::string from = "Http.Start(\"127.0.0.1\", HttpPort)";
        const size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos);
        text.replace(at, from.size(), "Http.Start(\"0.0.0.0\", HttpPort)");
        testenv::writeFile(path, text);
    }
};

TEST_F(HttpGuarded, ATokenGuardsTheServiceAndARemoteHostStaysLoopback) {
    const int port = inst->httpPort();
    EXPECT_NE(server->output().find("[HTTP] listen: 127.0.0.1:" + std::to_string(port) + "\n"),
              std::string::npos)
        << server->output();
    const httplib::Headers right = {{"Authorization", std::string("Bearer ") + kToken}};
    const Reply none = get(port, "/api/ECHO?x=1");
    EXPECT_EQ(none.status, 401);
    EXPECT_EQ(none.body, "");
    EXPECT_EQ(get(port, "/", {{"Authorization", "Bearer wrong"}}).status, 401);
    EXPECT_EQ(get(port, "/api/ECHO?x=1", right).body, "GET|ECHO|x=1|");
    EXPECT_EQ(get(port, "/api/echo", right, std::string(2 << 20, 'x'), "POST").status, 413);

    // Kept-open logs are flushed once a second.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(server->output().find(kToken), std::string::npos);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(inst->file("log"))) {
        if (!entry.is_regular_file()) continue;
        EXPECT_EQ(testenv::readFile(entry.path().string()).find(kToken), std::string::npos) << entry.path();
    }
}

}  // namespace

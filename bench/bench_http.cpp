// Rate of the scripts' HTTP routes: 24 keep-alive loopback clients (at most 5,000 requests each, for at
// most 20 s) against a script route of the server's own HTTP service, pumped on this thread as the main
// loop pumps it (a pause of `sleepms`, then one pass), then against a bare cpp-httplib server answering a
// constant. Prints both rates, their ratio, and the script rate's share of the pump's bound of 20
// requests a pass (target 80% or more).
// Usage: bench_http [sleepms, default 10 as in the sample's dravo.cf] [seconds, default 20]

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "ext/ext_services.h"
#include "lua/lua_lexext.h"
#include "lua/lua_limits.h"
#include "lua/npc_lua.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kClients = 24;
constexpr int kRequestsPerClient = 5000;
constexpr int kPerPass = 20;

// A free loopback port at the moment of asking.
int freePort() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    close(s);
    return ntohs(a.sin_port);
}

struct Run {
    long answered = 0;
    double seconds = 0;
};

// The clients against `port` until each has sent its requests or the time is up; `running` turns false
// when they are all done.
Run drive(int port, double limitSeconds, std::atomic<bool>& running) {
    std::atomic<long> answered{0};
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::duration<double>(limitSeconds);
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&] {
            httplib::Client cli("127.0.0.1", port);
            cli.set_keep_alive(true);
            cli.set_tcp_nodelay(true);
            cli.set_read_timeout(10, 0);
            for (int i = 0; i < kRequestsPerClient && Clock::now() < deadline; ++i) {
                auto res = cli.Get("/api/bench");
                if (res && res->status == 200 && res->body == "ok") ++answered;
            }
        });
    }
    for (auto& t : clients) t.join();
    running = false;
    return {answered.load(), std::chrono::duration<double>(Clock::now() - start).count()};
}

}  // namespace

int main(int argc, char** argv) {
    const int sleepMs = argc > 1 ? std::atoi(argv[1]) : 10;
    const double seconds = argc > 2 ? std::atof(argv[2]) : 20.0;

    lua_State* L = luaL_newstate();
    Script_Lua = L;
    NPC_Lua_InitState(L, nullptr);
    LUA_installLimits(L, 0, 0);
    const int port = freePort();
    const std::string setup =
        "function OnRequest() return 'ok' end NL.RegHttpRequestEvent(nil, 'OnRequest')\n"
        "Http.Init() Http.RegApi('bench') assert(Http.Start('127.0.0.1', " +
        std::to_string(port) + ") == 1)";
    if (LUA_loadBuffer(L, setup.data(), setup.size(), "=bench") != 0 || lua_pcall(L, 0, 0, 0) != 0) {
        std::fprintf(stderr, "set-up: %s\n", lua_tostring(L, -1));
        return 1;
    }

    std::atomic<bool> running{true};
    Run script;
    std::thread driver([&] { script = drive(port, seconds, running); });
    long passes = 0;
    while (running) {
        if (sleepMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(sleepMs));
        HTTP_pollRequests();
        ++passes;
    }
    driver.join();
    HTTP_shutdown();

    // The same pool and socket settings as the service's server: only the script path differs.
    httplib::Server bare;
    bare.new_task_queue = [] { return new httplib::ThreadPool(40); };
    bare.set_tcp_nodelay(true);
    bare.Get("/api/bench",
             [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
    const int barePort = bare.bind_to_any_port("127.0.0.1");
    std::thread bareThread([&] { bare.listen_after_bind(); });
    while (!bare.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::atomic<bool> bareRunning{true};
    const Run constant = drive(barePort, seconds, bareRunning);
    bare.stop();
    bareThread.join();

    const double scriptRate = script.answered / script.seconds;
    const double bareRate = constant.answered / constant.seconds;
    const double bound = static_cast<double>(passes) * kPerPass;
    std::printf("clients=%d sleepms=%d\n", kClients, sleepMs);
    std::printf("  script route: %ld answers in %.1fs, %.0f/s; %ld passes, bound %.0f/s\n", script.answered,
                script.seconds, scriptRate, passes, bound / script.seconds);
    std::printf("  bare server:  %ld answers in %.1fs, %.0f/s\n", constant.answered, constant.seconds,
                bareRate);
    std::printf("  ratio script/bare = %.3f\n", scriptRate / bareRate);
    std::printf("  share of the pump's bound = %.1f%% (target >= 80%%)\n", 100.0 * script.answered / bound);
    lua_close(L);
    return 0;
}

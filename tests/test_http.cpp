// The scripts' HTTP service in-process: the Http module through a real script state, the server on a
// loopback port with the main-loop pump driven by the test, the request queue's bounds and time-out,
// outgoing requests against a loopback server of the test, and the shutdown.

#include <arpa/inet.h>
#include <pthread.h>
#include <signal.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <httplib.h>

#include <chrono>
#include <cstring>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/setup_config.h"
#include "core/translate.h"
#include "ext/ext_services.h"
#include "ext/http_server_box.h"
#include "ext/http_state.h"
#include "lua/npc_lua.h"
#include "support/http_test.h"
#include "support/test_env.h"
#include "test_script_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

using httptest::Reply;

// The server's own threads put requests into this queue while the test runs, so the size is read
// under queueLock. The number is a snapshot and may already be old when the caller looks at it.
size_t queuedRequests() {
    HttpState& st = HTTP_state();
    std::lock_guard<std::mutex> lock(st.queueLock);
    return st.requestQueue.size();
}

// A socket listening on the loopback port (without address or port sharing), or -1.
int listeningSocket(int port) {
    // The descriptor belongs to the caller, who has to close it. SO_REUSEADDR and SO_REUSEPORT
    // stay unset on purpose: with them a bind could succeed on a port that is still in use, and
    // the tests use this function both to occupy a port and to prove that one is free.
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(s, 1) != 0) {
        close(s);
        return -1;
    }
    return s;
}

// The port of the server the tests share within one process.
int ServerPort = 0;

// Each test gets a new script state, but the server, its registered routes and the client worker
// live as long as the process, so the order of the tests matters. A request runs on a thread made
// by start(), the server queues it, and HTTP_pollRequests, called by the test, runs OnRequest on
// the test's thread and lets the waiting connection answer. Results of Http.Send come back through
// the same pump and land in Results.
class Http : public ::testing::Test, protected scripttest::ScriptCalls {
  protected:
    static void SetUpTestSuite() {
        // The path names no file, so the texts compared later do not depend on a translation that
        // happens to be installed.
        TRANSLATE_load("/nonexistent/msg.yml");
        table_ = CONST_buildScriptConstTable();
        // As the server program does before main.
        HTTP_startWorker();
    }
    void SetUp() override {
        // Handlers registered by an earlier test name functions of a script state that is closed
        // by now, so they are dropped before the new state registers its own.
        NPC_Lua_ClearEvents();
        openScript(table_);
        // OnRequest answers "method|api|params|body". The parameter names are sorted first because
        // pairs() has no fixed order and the answers are compared as whole strings. Some api
        // names, compared in small letters, pick a special answer instead: a number, a boolean, a
        // text with a zero byte, an error, or a stop of the server from inside the event.
        ASSERT_EQ(
            exec("Seen = {} Calls = 0 Results = {}\n"
                 "function OnRequest(method, api, params, body)\n"
                 "  Calls = Calls + 1\n"
                 "  local names = {} for k in pairs(params) do names[#names + 1] = k end table.sort(names)\n"
                 "  local kv = {} for i, k in ipairs(names) do kv[i] = k .. '=' .. params[k] end\n"
                 "  local a = string.lower(api)\n"
                 "  if a == 'num' then return 42 elseif a == 'bool' then return true\n"
                 "  elseif a == 'zero' then return 'a\\0b' elseif a == 'fail' then error('broken')\n"
                 "  elseif a == 'stop' then return tostring(Http.Stop()) end\n"
                 "  return method .. '|' .. api .. '|' .. table.concat(kv, '&') .. '|' .. body\n"
                 "end\n"
                 "function OnResult(id, url, ok, status, body, err)\n"
                 "  Results[id] = {url = url, ok = ok, status = status, body = body, err = err}\n"
                 "end\n"
                 "NL.RegHttpRequestEvent(nil, 'OnRequest') NL.RegHttpResultEvent(nil, 'OnResult')"),
            "");
    }
    // Only the script side is taken down. A running server keeps listening on ServerPort, and the
    // next test that calls running() goes on with it.
    void TearDown() override {
        closeScript();
        NPC_Lua_ClearEvents();
    }

    // A server made and running on ServerPort with the test routes registered.
    void running() {
        // May be called by any test in any server state. If the status is already 2 (listening),
        // the old port is kept; otherwise a free port is picked, and Start's line on stdout is
        // captured to keep it out of the test log.
        exec("Http.Init()");
        if (HTTP_getStatus() != 2) {
            ServerPort = testenv::freePort();
            testing::internal::CaptureStdout();
            const std::string started = eval("Http.Start('127.0.0.1', " + std::to_string(ServerPort) + ")");
            stdoutText();
            ASSERT_EQ(started, "1");
        }
        // Registrations are counted and outlive both the test and a stop of the server, so a name
        // is registered just the first time it goes into registered_. Registering again in each
        // test would pile up counts that UnregApi has to take off one by one.
        for (const char* api : {"Echo", "num", "bool", "zero", "fail", "a/b", "stop"})
            if (registered_.insert(api).second) exec(std::string("Http.RegApi('") + api + "')");
    }

    // A request on its own connection, answered while the test pumps.
    static std::future<Reply> start(const std::string& method, const std::string& path,
                                    const std::string& body = "", httplib::Headers headers = {},
                                    const std::string& type = "text/plain") {
        // The launch must be async: a deferred call would run inside get() on the test's thread,
        // which then could not pump, and the request would go unanswered. The arguments are
        // captured by copy because they have to outlive this call. ServerPort is a global and is
        // not captured; the new thread reads it when it runs, so it must not change while requests
        // are being started.
        return std::async(std::launch::async,
                          [=] { return httptest::send(ServerPort, method, path, body, headers, type); });
    }
    // Pumps until the request is answered (at most 10 s).
    static Reply pumped(std::future<Reply> f) {
        // The one-millisecond wait_for is both the check for the answer and the pause between two
        // passes of the pump.
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (f.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready &&
               Clock::now() < deadline)
            HTTP_pollRequests();
        // The deadline ends the pumping, not the waiting: get() still blocks until the client has
        // its reply or gives up.
        return f.get();
    }
    // Sends and pumps in one call, so the request is normally taken from the queue at once. Tests
    // that need several requests waiting together use start() and queuedReach() instead and pump
    // by hand.
    static Reply fetch(const std::string& method, const std::string& path, const std::string& body = "",
                       httplib::Headers headers = {}, const std::string& type = "text/plain") {
        return pumped(start(method, path, body, std::move(headers), type));
    }
    // Waits until `n` requests are queued (at most 10 s).
    static bool queuedReach(size_t n) {
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (queuedRequests() < n && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // Equality, so one request too many is a failure as well. Nothing pumps in here, which is
        // why the queue can only fill up while this waits.
        return queuedRequests() == n;
    }
    // Pumps until Results[id] has come (at most 10 s).
    bool resultCame(int id) {
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        const std::string probe = "Results[" + std::to_string(id) + "] ~= nil";
        // The probe runs before the pump, so a result that is already there costs no pass. Polling
        // is needed even for outgoing requests, since the result event is raised from
        // HTTP_pollRequests.
        while (eval(probe) != "true" && Clock::now() < deadline) {
            HTTP_pollRequests();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // Asked once more because the last pass may have brought the result just as the deadline
        // ran out.
        return eval(probe) == "true";
    }
    // Joins the fields as "url,ok,status,body,err"; a result without an error therefore ends in a
    // comma. The boolean goes through tostring because Lua cannot concatenate it. The entry must
    // exist, so resultCame(id) has to succeed first.
    std::string result(int id) {
        const std::string r = "Results[" + std::to_string(id) + "]";
        return eval(r + ".url .. ',' .. tostring(" + r + ".ok) .. ',' .. " + r + ".status .. ',' .. " + r +
                    ".body .. ',' .. " + r + ".err");
    }

    static const ConstEntry* table_;
    // Names running() has registered so far in this process. It is not emptied between tests, as
    // the registrations themselves stay too.
    static std::set<std::string> registered_;
};
const ConstEntry* Http::table_ = nullptr;
std::set<std::string> Http::registered_;

// A loopback server of the test that outgoing requests reach.
class Peer : public httptest::LoopbackServer {
  public:
    Peer()
        : LoopbackServer([](httplib::Server& svr) {
              // An error status with a body, to show that a 404 still counts as a request that
              // worked.
              svr.Get("/nope", [](const httplib::Request&, httplib::Response& res) {
                  res.status = 404;
                  res.set_content("nope", "text/plain");
              });
              svr.Get("/zero", [](const httplib::Request&, httplib::Response& res) {
                  // The length is given because a string built from the bare literal would end at
                  // the zero byte.
                  res.set_content(std::string("a\0b", 3), "application/octet-stream");
              });
              // Answers "method|path|x|body|content type" as they arrived, so a test sees what was
              // really sent. Parts that are missing come out empty: a GET of /echo?x=1 gives
              // "GET|/echo|1||".
              const auto echo = [](const httplib::Request& req, httplib::Response& res) {
                  res.set_content(req.method + "|" + req.path + "|" + req.get_param_value("x") + "|" +
                                      req.body + "|" + req.get_header_value("Content-Type"),
                                  "text/plain");
              };
              svr.Get("/echo", echo);
              svr.Post("/echo", echo);
              svr.Put("/echo", echo);
              svr.Delete("/echo", echo);
          }) {}
};

// ---- outgoing requests (first: the first ids of the process are 0 and 1) ------------------------------

TEST_F(Http, OutgoingRequestsReachTheResultEventWithoutAServer) {
    Peer peer;
    // No server has been made yet, so this shows that sending and polling work without one. The
    // ids 0 and 1 below hold only while no earlier test in the process has sent anything.
    ASSERT_EQ(HTTP_getStatus(), 0);
    EXPECT_EQ(eval("Http.Send('" + peer.url("/nope") + "')"), "0");
    EXPECT_EQ(eval("Http.Send('" + peer.url("/echo?x=1") + "', 'post', nil, 'body')"), "1");
    ASSERT_TRUE(resultCame(0));
    // ok says that a response came, whatever its status. Without a response, ok is false and the
    // status is -1, as in the cases below.
    EXPECT_EQ(result(0), peer.url("/nope") + ",true,404,nope,");
    ASSERT_TRUE(resultCame(1));
    // A method in small letters is sent as GET, without the body.
    EXPECT_EQ(result(1), peer.url("/echo?x=1") + ",true,200,GET|/echo|1||,");

    struct Case {
        std::string send;      // the arguments of Http.Send
        std::string expected;  // ok,status,error (prefix of the error)
    };
    // A port that was just free and has no listener, so connecting to it fails quickly and without
    // leaving the machine.
    const int closed = testenv::freePort();
    const std::string closedUrl = "http://127.0.0.1:" + std::to_string(closed) + "/";
    // Bad urls do not raise an error in the script: they take an id and report through the result
    // event like any other request. The last two pass NaN and a huge number as the fifth argument,
    // which must not disturb that either.
    const std::vector<Case> cases = {
        {"'" + peer.url("/echo") + "', 'POST', 'text/x', 'hi'", "true,200,"},
        {"'" + peer.url("/echo") + "', 'PUT', '', 'hi'", "true,200,"},
        {"'" + peer.url("/echo") + "', 'DELETE', nil, 'hi'", "true,200,"},
        {"'" + closedUrl + "'", "false,-1,Request failed: "},
        {"'https://127.0.0.1:" + std::to_string(closed) + "/'", "false,-1,Request failed: "},
        {"'ftp://127.0.0.1/'", "false,-1,Exception: 'ftp' scheme is not supported."},
        {"'/a'", "false,-1,Invalid url: /a"},
        {"''", "false,-1,Invalid url: "},
        {"'/x', nil, nil, nil, 0/0", "false,-1,Invalid url: /x"},
        {"'/x', nil, nil, nil, 1e300", "false,-1,Invalid url: /x"},
    };
    for (const Case& c : cases) {
        const std::string id = eval("Http.Send(" + c.send + ")");
        ASSERT_TRUE(resultCame(std::stoi(id))) << c.send;
        const std::string r = "Results[" + id + "]";
        const std::string got =
            eval("tostring(" + r + ".ok) .. ',' .. " + r + ".status .. ',' .. " + r + ".err");
        // Only the beginning is compared, since the rest of a "Request failed: " text depends on
        // the kind of failure.
        EXPECT_EQ(got.substr(0, c.expected.size()), c.expected) << c.send;
    }
    // Ids go on counting from the two requests above, so the first three cases are Results[2] to
    // Results[4]. The content type is the one given, and an empty or nil one becomes
    // application/json.
    EXPECT_EQ(eval("Results[2].body"), "POST|/echo||hi|text/x");
    EXPECT_EQ(eval("Results[3].body"), "PUT|/echo||hi|application/json");
    EXPECT_EQ(eval("Results[4].body"), "DELETE|/echo||hi|application/json");
    // A body with zero bytes reaches the script whole.
    const std::string id = eval("Http.Send('" + peer.url("/zero") + "')");
    ASSERT_TRUE(resultCame(std::stoi(id)));
    EXPECT_EQ(eval("#Results[" + id + "].body"), "3");
}

TEST_F(Http, UrlsSplitIntoServerAndPath) {
    struct Case {
        const char* url;
        const char* server;
        const char* path;
    };
    const Case cases[] = {
        {"http://h:8080/a?b=1", "http://h:8080", "/a?b=1"},
        {"h", "h", "/"},
        {"h?x=1", "h", "/?x=1"},
        {"h#top", "h", "/#top"},
        {"http://h", "http://h", "/"},
        {"https://[::1]:99/p", "https://[::1]:99", "/p"},
        {"HTTP://h/x", "http://h", "/x"},
        {"HtTpS://h", "https://h", "/"},
        {"h/x?u=http://y", "h", "/x?u=http://y"},
        {"h?u=http://y", "h", "/?u=http://y"},
        {"h#http://y", "h", "/#http://y"},
        {"/a", "", "/a"},
        {"?a", "", "/?a"},
        {"", "", "/"},
    };
    for (const Case& c : cases) {
        std::string server, path;
        HTTP_splitUrl(c.url, &server, &path);
        EXPECT_EQ(server, c.server) << c.url;
        EXPECT_EQ(path, c.path) << c.url;
    }
    Peer peer;
    HttpClientRequest request;
    request.url = peer.url("/echo?x=7").substr(std::strlen("http://"));  // without a scheme: http
    request.method = "GET";
    // Called directly, this blocks and returns the result itself, so no worker or pump is
    // involved.
    const HttpClientResult r = HTTP_performRequest(request);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.body, "GET|/echo|7||");
    // The scheme is known whatever its case.
    request.url = "HTTP" + peer.url("/echo?x=8").substr(std::strlen("http"));
    const HttpClientResult upper = HTTP_performRequest(request);
    EXPECT_TRUE(upper.ok) << upper.error;
    EXPECT_EQ(upper.body, "GET|/echo|8||");
    // The error repeats the scheme as it was written, here in capitals.
    request.url = "FTP://127.0.0.1/";
    EXPECT_EQ(HTTP_performRequest(request).error, "Exception: 'FTP' scheme is not supported.");
}

TEST_F(Http, TheWorkerBlocksBrokenPipesAndConsoleSignals) {
    sigset_t mask;
    // Signal masks belong to a thread, so the blocking is done in one that ends right away; the
    // test's own thread keeps reacting to Ctrl-C. With a null set, pthread_sigmask changes nothing
    // and just copies out the current mask, and the join makes it ready to read.
    std::thread([&] {
        HTTP_blockWorkerSignals();
        pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    }).join();
    for (const int s : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP}) EXPECT_EQ(sigismember(&mask, s), 1) << s;
}

// ---- the token in setup.cf ----------------------------------------------------------------------------

TEST_F(Http, TheTokenIsTakenWholeAndNeverPrinted) {
    struct Case {
        std::string line;
        std::string token;
        bool refused;
    };
    const std::string longSecret(300, 'k');
    // The value begins after the first '=', so later ones stay part of it, and the key may be in
    // any case. A line end of "\r\n" is cut off, while a space inside is kept. 245 characters are
    // still taken whole; 300 are refused, leaving an empty token and the refused flag rather than
    // a shortened token.
    const Case cases[] = {
        {"httptoken=abc==\n", "abc==", false},
        {"httptoken=a=longsecret\n", "a=longsecret", false},
        {"HTTPTOKEN=x y\r\n", "x y", false},
        {"httptoken=last", "last", false},
        {"httptoken=" + std::string(245, 'm') + "\n", std::string(245, 'm'), false},
        {"httptoken=" + longSecret + "\n", "", true},
        {"httptoken=" + longSecret, "", true},
    };
    testenv::TempDir dir;
    char cwd[4096];
    // The reader is given the relative name setup.cf, so the test moves into its own folder and
    // has to come back before it ends, or later tests would run in a folder that is gone.
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    const SetupConfigRecord saved = SetupConfig;
    for (const Case& c : cases) {
        // Starts from an empty record, so a token or flag of the case before cannot make this one
        // pass.
        SetupConfig = SetupConfigRecord{};
        std::strcpy(SetupConfig.configfilename, "setup.cf");
        // The line after a refused token is still read, and no part of the token is read as a line.
        testenv::writeFile(dir.file("setup.cf"), c.line + (c.line.back() == '\n' ? "" : "\n") + "port=77\n");
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(CONFIG_readSetupFile(), 1);
        const std::string out =
            testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
        EXPECT_EQ(SetupConfig.httptoken, c.token) << c.line;
        EXPECT_EQ(SetupConfig.httptokenrefused, c.refused) << c.line;
        EXPECT_EQ(SetupConfig.port, 77) << c.line;
        // The long tokens consist of one repeated letter, so even a printed piece of four
        // characters would be found here.
        EXPECT_EQ(out.find("kkkk"), std::string::npos) << out;
        EXPECT_EQ(out.find("mmmm"), std::string::npos) << out;
        EXPECT_EQ(out.find("httptoken is longer") != std::string::npos, c.refused) << out;
    }
    SetupConfig = saved;
    ASSERT_EQ(chdir(cwd), 0);
}

// ---- a stop that comes before the accept loop ------------------------------------------------------

TEST_F(Http, AStopAskedBeforeTheLoopBeginsStillStopsIt) {
    auto* box = new HttpServerBox;  // kept, as the service keeps its servers
    const int port = testenv::freePort();
    ASSERT_TRUE(box->server.bind_to_port("127.0.0.1", port));
    // Counted up by hand because the thread is started by the test; HTTP_serverThread counts down
    // when its loop ends, and the wait below relies on that.
    box->loops.fetch_add(1);
    // At this moment the port is bound but no loop is running, so the wish to stop has to be
    // remembered in the box for the thread to find when it starts.
    HTTP_stopServer(box);
    std::thread loop(HTTP_serverThread, box, true);
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (box->loops.load() > 0 && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(box->loops.load(), 0);
    // If the loop did start after all, it is stopped here, since join() would otherwise hang the
    // whole test run instead of letting the failed expectation be reported.
    if (box->loops.load() > 0) box->server.stop();
    loop.join();
    // The port is free again.
    const int again = listeningSocket(port);
    EXPECT_GE(again, 0);
    if (again >= 0) close(again);
}

// ---- texts and hosts ----------------------------------------------------------------------------------

TEST_F(Http, HostsTokensAndErrorPages) {
    struct Host {
        const char* host;
        bool allowRemote;
        const char* bound;
    };
    const Host hosts[] = {
        {"127.0.0.1", false, "127.0.0.1"},
        {"127.8.9.10", false, "127.8.9.10"},
        {"::1", false, "::1"},
        {"LocalHost", false, "LocalHost"},
        {"0.0.0.0", false, "127.0.0.1"},
        {"10.0.0.1", false, "127.0.0.1"},
        {"example.org", false, "127.0.0.1"},
        {"::", false, "127.0.0.1"},
        {"", false, "127.0.0.1"},
        {"0.0.0.0", true, "0.0.0.0"},
    };
    for (const Host& h : hosts) EXPECT_EQ(HTTP_bindHost(h.host, h.allowRemote), h.bound) << h.host;

    EXPECT_TRUE(HTTP_sameSecret("Bearer abc", "Bearer abc"));
    // Differences in length, in the last character and in letter case must all count, and so must
    // an empty text.
    for (const char* other : {"", "Bearer ab", "Bearer abcd", "Bearer abd", "bearer abc"})
        EXPECT_FALSE(HTTP_sameSecret(other, "Bearer abc")) << other;

    EXPECT_EQ(HTTP_errorPageText("boom"), "<h1>Error 500</h1><p>boom</p>");
    EXPECT_EQ(HTTP_errorPageText("<a href=\"x\">&'"),
              "<h1>Error 500</h1><p>&lt;a href=&quot;x&quot;&gt;&amp;&#39;</p>");
    // The whole page is limited, not just the message: 21 characters before the text, 600 of text
    // and 4 after it would make 625, and 511 remain.
    EXPECT_EQ(HTTP_errorPageText(std::string(600, 'x')).size(), 511u);
}

// ---- the module's arguments ---------------------------------------------------------------------------

TEST_F(Http, BadArgumentsRaiseTheirErrors) {
    const std::string bad = TRANSLATE_getText(3800);
    const std::string count = TRANSLATE_getText(2300);
    struct Case {
        const char* call;
        std::string text;  // the error holds it
    };
    // Arguments of the wrong type or number raise an error in the script. Values of the right type
    // that cannot be used, such as a missing folder, give -1 instead, which the lifecycle test
    // covers.
    const std::vector<Case> cases = {
        {"Http.Start('127.0.0.1')", bad},
        {"Http.Start({}, 1)", bad},
        {"Http.Start('127.0.0.1', 'x')", bad},
        {"Http.Start('127.0.0.1', 1, 2)", bad},
        {"Http.AddMountPoint('/', {})", bad},
        {"Http.AddMountPoint('/')", bad},
        {"Http.RemoveMountPoint()", bad},
        {"Http.RemoveMountPoint(true)", bad},
        {"Http.RegApi()", count},
        {"Http.RegApi('a', 'b')", count},
        {"Http.RegApi({})", TRANSLATE_getText(3801)},
        {"Http.UnregApi(nil)", TRANSLATE_getText(3801)},
        {"Http.Send()", bad},
        {"Http.Send({})", bad},
        {"Http.Send('/x', {})", TRANSLATE_getText(3802)},
        {"Http.Send('/x', nil, true)", TRANSLATE_getText(3803)},
        {"Http.Send('/x', nil, nil, {})", TRANSLATE_getText(3804)},
        {"Http.Send('/x', nil, nil, nil, 'soon')", TRANSLATE_getText(3805)},
    };
    for (const Case& c : cases) {
        // pcall returns false and the message, and select(2, ...) keeps the message. Lua may put a
        // position in front of it, so the text is searched for and not compared whole.
        const std::string got =
            eval(std::string("select(2, pcall(") + "function() return " + c.call + " end))");
        EXPECT_NE(got.find(c.text), std::string::npos) << c.call << " -> " << got;
        // An empty text would be found in any message, so a missing translation would let the
        // check above pass unnoticed.
        EXPECT_FALSE(c.text.empty()) << c.call;
    }
    // Raising calls leave the stack as it was.
    const int top = lua_gettop(L);
    // Each round leaves only the function and a nil on the stack; lua_pcall takes both away and
    // pushes one message, which is popped. A single value left behind per call would show as 1000
    // extra entries.
    for (int i = 0; i < 1000; ++i) {
        lua_getglobal(L, "Http");
        lua_getfield(L, -1, i % 2 ? "RegApi" : "Start");
        lua_remove(L, -2);
        lua_pushnil(L);
        EXPECT_NE(lua_pcall(L, 1, 0, 0), 0);
        lua_pop(L, 1);
    }
    EXPECT_EQ(lua_gettop(L), top);
}

// ---- the server ---------------------------------------------------------------------------------------

TEST_F(Http, ServerLifecycleAndMounts) {
    // Status 0 means no server has been made, 1 that one is made but not listening, and 2 that it
    // is listening. The block is skipped when an earlier test has already made the server.
    if (HTTP_getStatus() == 0) {
        // Before Http.Init everything but Init and GetStatus answers -1.
        for (const char* call :
             {"Http.Start('127.0.0.1', 1)", "Http.Stop()", "Http.RegApi('x')", "Http.UnregApi('x')",
              "Http.AddMountPoint('/', '.')", "Http.RemoveMountPoint('/')"})
            EXPECT_EQ(eval(call), "-1") << call;
        EXPECT_EQ(eval("Http.GetStatus()"), "0");
    }
    exec("Http.Init()");
    // A server left running by another test is stopped first, because mounts can be changed only
    // while it is not listening.
    if (HTTP_getStatus() == 2) {
        exec("Http.Stop()");
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (HTTP_getStatus() == 2 && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(eval("Http.GetStatus()"), "1");
    EXPECT_EQ(eval("Http.Stop()"), "-1");

    testenv::TempDir dir;
    testenv::writeFile(dir.file("index.html"), "<p>start</p>");
    const std::string folder = "'" + dir.path() + "'";
    // An empty mount point means "/", which is why removing "/" works once further down and then
    // gives -1. Refused with -1 are a mount point without a leading slash, a folder that does not
    // exist and a file in place of a folder.
    EXPECT_EQ(eval("Http.AddMountPoint('', " + folder + ")"), "1");
    EXPECT_EQ(eval("Http.AddMountPoint('/files', " + folder + ")"), "1");
    EXPECT_EQ(eval("Http.AddMountPoint('x', " + folder + ")"), "-1");
    EXPECT_EQ(eval("Http.AddMountPoint('/y', '" + dir.file("missing") + "')"), "-1");
    EXPECT_EQ(eval("Http.AddMountPoint('/y', '" + dir.file("index.html") + "')"), "-1");
    EXPECT_EQ(eval("Http.RemoveMountPoint('/')"), "1");
    EXPECT_EQ(eval("Http.RemoveMountPoint('/')"), "-1");
    // Numbers are taken in their text form, as strings are.
    EXPECT_EQ(eval("Http.AddMountPoint(5, " + folder + ")"), "-1");
    EXPECT_EQ(eval("Http.RemoveMountPoint(5)"), "-1");

    // A port another socket listens on: -1, and the server stays made.
    const int held = testenv::freePort();
    const int holder = listeningSocket(held);
    ASSERT_GE(holder, 0);
    testing::internal::CaptureStdout();
    const std::string heldStart = eval("Http.Start('127.0.0.1', " + std::to_string(held) + ")");
    stdoutText();
    // The holder may be closed only after the attempt to start, since it is what keeps the port
    // taken.
    close(holder);
    EXPECT_EQ(heldStart, "-1");
    EXPECT_EQ(eval("Http.GetStatus()"), "1");

    // A handler that throws gets the escaped error page.
    HTTP_state().server->server.Get("/boom", [](const httplib::Request&, httplib::Response&) {
        throw std::runtime_error("<b>boom</b>");
    });
    ServerPort = testenv::freePort();
    testing::internal::CaptureStdout();
    EXPECT_EQ(eval("Http.Start('0.0.0.0', " + std::to_string(ServerPort) + ")"), "1");
    EXPECT_EQ(eval("Http.GetStatus()"), "2");
    // Starting a running server changes nothing: the answer is 2, its status, and the port given
    // here is not used.
    EXPECT_EQ(eval("Http.Start('127.0.0.1', 1)"), "2");
    const std::string out = stdoutText();
    EXPECT_EQ(out, "[HTTP] listen: 127.0.0.1:" + std::to_string(ServerPort) + "\n");
    EXPECT_EQ(eval("Http.AddMountPoint('/z', " + folder + ")"), "-2");
    EXPECT_EQ(eval("Http.RemoveMountPoint('/files')"), "-2");

    Reply file = fetch("GET", "/files/index.html");
    EXPECT_EQ(file.status, 200);
    EXPECT_EQ(file.body, "<p>start</p>");
    Reply boom = fetch("GET", "/boom");
    EXPECT_EQ(boom.status, 500);
    EXPECT_EQ(boom.type, "text/html");
    EXPECT_EQ(boom.body, "<h1>Error 500</h1><p>&lt;b&gt;boom&lt;/b&gt;</p>");
    // The mount on "/" was removed above, so the root is answered with a redirect, not with a
    // file. The status is seen as 302 because the test's client does not follow it.
    Reply root = fetch("GET", "/");
    EXPECT_EQ(root.status, 302);
    EXPECT_EQ(root.location, "/index.html");
}

TEST_F(Http, RoutesReachTheScriptAndCarryItsAnswer) {
    running();
    struct Case {
        const char* method;
        std::string path;
        std::string body;
        int status;
        std::string answer;
    };
    // Route names match in any letter case, but the script gets the name as the client wrote it.
    // Of a repeated parameter the last value counts. Texts end at a zero byte in both directions:
    // the body "a\0b" reaches the script as "a", and so does the answer of "zero" reach the
    // client. A number is sent as text, a boolean as an empty body.
    const std::vector<Case> cases = {
        {"GET", "/api/ECHO?x=1", "", 200, "GET|ECHO|x=1|"},
        {"POST", "/api/echo", "hi", 200, "POST|echo||hi"},
        {"PUT", "/api/Echo", "", 200, "PUT|Echo||"},
        {"DELETE", "/api/echo", "", 200, "DELETE|echo||"},
        {"PATCH", "/api/echo", "p", 200, "PATCH|echo||p"},
        {"OPTIONS", "/api/echo", "", 200, "OPTIONS|echo||"},
        {"GET", "/api/a/b?x=1", "", 200, "GET|a/b|x=1|"},
        {"GET", "/api/echo?a=1&a=2", "", 200, "GET|echo|a=2|"},
        {"POST", "/api/echo", std::string("a\0b", 3), 200, "POST|echo||a"},
        {"GET", "/api/num", "", 200, "42"},
        {"GET", "/api/bool", "", 200, ""},
        {"GET", "/api/zero", "", 200, "a"},
        {"GET", "/api/nope", "", 404, ""},
    };
    for (const Case& c : cases) {
        const Reply r = fetch(c.method, c.path, c.body);
        EXPECT_EQ(r.status, c.status) << c.method << " " << c.path;
        EXPECT_EQ(r.body, c.answer) << c.method << " " << c.path;
        EXPECT_EQ(r.type, "text/plain") << c.method << " " << c.path;
    }
    // A form body is handed over twice, once split into parameters and once as raw text.
    const Reply form = fetch("POST", "/api/echo", "k=v", {}, "application/x-www-form-urlencoded");
    EXPECT_EQ(form.body, "POST|echo|k=v|k=v");
    EXPECT_EQ(fetch("HEAD", "/api/echo").status, 200);
    EXPECT_EQ(fetch("GET", "/api/").status, 404);

    testing::internal::CaptureStdout();
    // An error in the script does not reach the client, which gets 200 with an empty body; the
    // message goes to stdout.
    const Reply failed = fetch("GET", "/api/fail");
    const std::string out = stdoutText();
    EXPECT_EQ(failed.status, 200);
    EXPECT_EQ(failed.body, "");
    EXPECT_NE(out.find("[LUA] HttpRequestEvent error: "), std::string::npos) << out;

    // Two registrations need two removals.
    exec("Http.RegApi('twice') Http.RegApi('TWICE')");
    // Two registrations that differ only in case count as one name: the count goes from 2 to 1
    // here, so the route still answers, and to 0 with the next call, after which it is a 404.
    EXPECT_EQ(eval("Http.UnregApi('Twice')"), "1");
    EXPECT_EQ(fetch("GET", "/api/twice").status, 200);
    EXPECT_EQ(eval("Http.UnregApi('twice')"), "1");
    EXPECT_EQ(fetch("GET", "/api/twice").status, 404);
    EXPECT_EQ(eval("Http.UnregApi('twice')"), "-1");
}

TEST_F(Http, APassHandsTwentyRequestsToTheScript) {
    running();
    std::vector<std::future<Reply>> replies;
    for (int i = 0; i < 25; ++i) replies.push_back(start("GET", "/api/echo?x=" + std::to_string(i)));
    // All 25 must be waiting before the first pass, otherwise that pass would find fewer than 20
    // and the counts below would vary. The passes then take 20 and 5.
    ASSERT_TRUE(queuedReach(25));
    HTTP_pollRequests();
    EXPECT_EQ(eval("Calls"), "20");
    EXPECT_EQ(queuedRequests(), 5u);
    HTTP_pollRequests();
    EXPECT_EQ(eval("Calls"), "25");
    for (auto& r : replies) {
        const Reply reply = r.get();
        EXPECT_EQ(reply.status, 200);
        // The connections arrive in no fixed order, but each one gets a complete answer; the 11
        // characters compared end just before the number.
        EXPECT_EQ(reply.body.substr(0, 11), "GET|echo|x=");
    }
}

TEST_F(Http, AFullQueueRefusesAndWaitersGiveUpAfterThreeSeconds) {
    running();
    std::vector<std::future<Reply>> replies;
    for (int i = 0; i < HTTP_QUEUE_MAX; ++i) replies.push_back(start("GET", "/api/echo"));
    ASSERT_TRUE(queuedReach(HTTP_QUEUE_MAX));
    // get() without pumping is fine here: a full queue is answered by the server at once, without
    // the script.
    const Reply refused = start("GET", "/api/echo").get();
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.body, "Queue is full");
    EXPECT_EQ(refused.type, "text/plain");
    // Nobody pumps: every waiter answers 200 with an empty body, and the requests stay queued.
    for (auto& r : replies) {
        const Reply reply = r.get();
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.body, "");
    }
    EXPECT_EQ(queuedRequests(), static_cast<size_t>(HTTP_QUEUE_MAX));
    HTTP_pollRequests();
    HTTP_pollRequests();
    // The first pass takes 20 requests and the second 12. The script is still called for requests
    // whose clients have long been answered.
    EXPECT_EQ(eval("Calls"), "32");
    // A new request must get its own answer and none left over from the abandoned ones, hence the
    // distinct x=9.
    EXPECT_EQ(fetch("GET", "/api/echo?x=9").body, "GET|echo|x=9|");
}

TEST_F(Http, StopInsideTheEventAnswersEveryWaiter) {
    running();
    std::vector<std::future<Reply>> replies;
    replies.push_back(start("GET", "/api/stop"));
    // The stop request has to be first in the queue, so the others are started only once it is in.
    ASSERT_TRUE(queuedReach(1));
    replies.push_back(start("GET", "/api/echo"));
    replies.push_back(start("GET", "/api/echo"));
    ASSERT_TRUE(queuedReach(3));
    testing::internal::CaptureStdout();
    HTTP_pollRequests();
    const std::string out = stdoutText();
    EXPECT_EQ(out.rfind("[HTTP]Stopping.", 0), 0u) << out;
    // One call shows that the pass ended with the stop: the two requests behind it never came to
    // the script.
    EXPECT_EQ(eval("Calls"), "1");
    for (auto& r : replies) {
        const Reply reply = r.get();
        // This holds for the stopping request too; the text its handler returns after Http.Stop is
        // no longer sent.
        EXPECT_EQ(reply.status, 502);
        EXPECT_EQ(reply.body, "");
    }
    EXPECT_EQ(eval("Http.GetStatus()"), "1");
}

// ---- the shutdown (last: the client worker stops for good) -------------------------------------------

TEST_F(Http, ShutdownAnswersQueuedRequestsAndStopsTheWorker) {
    running();
    std::vector<std::future<Reply>> replies;
    for (int i = 0; i < 3; ++i) replies.push_back(start("GET", "/api/echo"));
    ASSERT_TRUE(queuedReach(3));
    // No pump runs after this, so the waiting requests must be answered by the shutdown itself.
    // Afterwards the status is 0, whereas Http.Stop leaves the server made, with status 1.
    HTTP_shutdown();
    for (auto& r : replies) EXPECT_EQ(r.get().status, 502);
    EXPECT_EQ(eval("Http.GetStatus()"), "0");
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    // The worker runs on its own thread and may need a moment to reach state 3, in which it has
    // ended.
    while (HTTP_clientState() != 3 && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(HTTP_clientState(), 3);
    // Sending still hands out an id, but nobody carries the request out. About 100 ms of pumping
    // confirms that no result arrives, not even the invalid url error that this address would
    // otherwise give.
    const std::string id = eval("Http.Send('/x')");
    for (int i = 0; i < 50; ++i) {
        HTTP_pollRequests();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(eval("Results[" + id + "]"), "nil");
}

TEST_F(Http, ATokenGuardsEveryPathAndLargeBodiesAreRefused) {
    HTTP_shutdown();  // a fresh server takes the token
    std::snprintf(SetupConfig.httptoken, sizeof SetupConfig.httptoken, "%s", "s3cret-token");
    exec("Http.Init()");
    // Cleared as soon as Init is done: the server must already hold its own copy of the token, and
    // the setting must not reach servers made later.
    SetupConfig.httptoken[0] = '\0';
    // The capture spans all the requests so that the token can be searched for in everything
    // printed. That is why the check of started waits until the capture has ended.
    testing::internal::CaptureStdout();
    ServerPort = testenv::freePort();
    const std::string started = eval("Http.Start('127.0.0.1', " + std::to_string(ServerPort) + ")");
    exec("Http.RegApi('echo')");
    const httplib::Headers right = {{"Authorization", "Bearer s3cret-token"}};
    const httplib::Headers wrong = {{"Authorization", "Bearer s3cret-tokeN"}};
    const Reply none = fetch("GET", "/api/echo");
    // A braced list is evaluated from left to right, so the replies line up with the statuses
    // array below.
    const std::vector<Reply> replies = {
        fetch("GET", "/api/echo", "", wrong),
        fetch("GET", "/", "", wrong),
        fetch("GET", "/api/nope"),
        fetch("GET", "/api/echo?x=1", "", right),
        fetch("GET", "/", "", right),
        fetch("POST", "/api/echo", std::string(2 << 20, 'x'), right),
        fetch("POST", "/api/echo", std::string(1000, 'x'), right),
    };
    const std::string out = stdoutText();
    EXPECT_EQ(out.find("s3cret"), std::string::npos) << out;
    ASSERT_EQ(started, "1");
    EXPECT_EQ(none.status, 401);
    EXPECT_EQ(none.body, "");
    // The token is checked before the route: an unknown api without a token gives 401, not 404. A
    // body of 2 << 20 bytes (2 MiB) is refused with 413 even with the right token, while 1000
    // bytes pass.
    const int statuses[] = {401, 401, 401, 200, 302, 413, 200};
    for (size_t i = 0; i < replies.size(); ++i) EXPECT_EQ(replies[i].status, statuses[i]) << i;
    EXPECT_EQ(replies[3].body, "GET|echo|x=1|");

    // A token the reader refused lets nothing through, the bare bearer word included.
    HTTP_shutdown();
    SetupConfig.httptokenrefused = true;
    exec("Http.Init()");
    SetupConfig.httptokenrefused = false;
    testing::internal::CaptureStdout();
    ServerPort = testenv::freePort();
    const std::string restarted = eval("Http.Start('127.0.0.1', " + std::to_string(ServerPort) + ")");
    stdoutText();
    ASSERT_EQ(restarted, "1");
    // "Bearer " with nothing behind it is what an empty token would match, and a refused token is
    // stored as empty. The refused flag is what keeps that header from getting through.
    for (const httplib::Headers& h :
         {httplib::Headers{}, httplib::Headers{{"Authorization", "Bearer "}}, right})
        EXPECT_EQ(fetch("GET", "/api/echo", "", h).status, 401);

    // A server made but never started stays made.
    HTTP_shutdown();
    EXPECT_EQ(eval("Http.GetStatus()"), "0");
    exec("Http.Init()");
    HTTP_shutdown();
    EXPECT_EQ(eval("Http.GetStatus()"), "1");
}

}  // namespace

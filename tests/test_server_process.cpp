// The real server binary on a copy of the sample installation: command line, start-up order,
// orderly stop on console events, the crash report, failing start-up steps, a clean sample start,
// and logs that reach the disk while the server runs.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/resource.h"
#include "dravo_client.h"
#include "support/e2e_login.h"
#include "support/test_env.h"

using testenv::SampleInstall;
using testenv::ServerProcess;

namespace {

// The position of each text in order; fails on the first one missing after the previous.
void expectInOrder(const std::string& out, const std::vector<std::string>& texts) {
    size_t pos = 0;
    for (const auto& t : texts) {
        size_t at = out.find(t, pos);
        ASSERT_NE(at, std::string::npos) << "missing (in order): " << t << "\n--- output ---\n" << out;
        pos = at + t.size();
    }
}

using e2e::kReady;

}  // namespace

TEST(ServerCommandLine, UsageAfterBannerExitsOne) {
    testenv::TempDir dir;
    auto r = testenv::runServer(dir.path(), {"-h"});
    EXPECT_EQ(r.exitCode, 1);
    expectInOrder(
        r.out, {"版本: ", "Usage: dravo [d:f:e:h]\n", "          [-d debuglevel]        default value is 0\n",
                "          [-f configfilename]    default value is setup.cf\n",
                "          [-e outputfilename]    export msg.yml to outputfilename\n"});
}

// --help asks for the same text as -h and is answered with success; the account tool too.
TEST(ServerCommandLine, LongHelpPrintsTheUsageAndExitsZero) {
    testenv::TempDir dir;
    auto r = testenv::runServer(dir.path(), {"--help"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    expectInOrder(
        r.out, {"版本: ", "Usage: dravo [d:f:e:h]\n", "          [-d debuglevel]        default value is 0\n",
                "          [-f configfilename]    default value is setup.cf\n",
                "          [-e outputfilename]    export msg.yml to outputfilename\n"});
    EXPECT_EQ(testenv::countOf(r.out, "Usage: dravo"), 1) << r.out;
    EXPECT_FALSE(testenv::fileExists(dir.file("log")));  // setup.cf was never read

    for (const char* ask : {"--help", "-h"}) {
        auto [code, out] = testenv::runAccountTool(dir.path(), {ask});
        EXPECT_EQ(code, 0) << ask << "\n" << out;
        EXPECT_NE(out.find("usage: dravo-account"), std::string::npos) << ask << "\n" << out;
    }
    auto [code, out] = testenv::runAccountTool(dir.path(), {"--nonsense"});
    EXPECT_EQ(code, 2) << out;
}

TEST(ServerCommandLine, BadDebugLevelAndUnknownOption) {
    testenv::TempDir dir;
    auto bad = testenv::runServer(dir.path(), {"-d", "7x"});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_NE(bad.out.find("Specify digit number\n"), std::string::npos) << bad.out;
    EXPECT_EQ(bad.out.find("Usage:"), std::string::npos);
    auto unknown = testenv::runServer(dir.path(), {"-x"});
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_NE(unknown.out.find("Usage: dravo"), std::string::npos) << unknown.out;
}

TEST(ServerCommandLine, ExportWritesCompiledCatalogueByteForByte) {
    testenv::TempDir dir;
    auto r = testenv::runServer(dir.path(), {"-e", "out.yml"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("Export msg.yml => out.yml"), std::string::npos) << r.out;
    std::string written = testenv::readFile(dir.file("out.yml"));
    ResourceRange bytes = RES_open(RES_getFileSystem(), "lang/msg.yml");
    EXPECT_EQ(written, std::string(bytes.first, bytes.second));
    EXPECT_NE(written.find("\r\n"), std::string::npos);              // CRLF line ends
    EXPECT_NE(written.find("\xba\xcb\xd0\xc4"), std::string::npos);  // "核心" in GBK
    EXPECT_FALSE(testenv::fileExists(dir.file("log")));              // setup.cf was never read
}

TEST(ServerProcess, StartsInOrderAndStopsOnCtrlC) {
    SampleInstall inst;
    ServerProcess server(inst.dir());
    ASSERT_TRUE(server.waitFor(kReady, 60)) << server.output();
    // The Init handler of the sample script ran once, before the ready line.
    EXPECT_EQ(testenv::countOf(server.output(), "[LUA] sample scripts ready"), 1);
    server.signal(SIGINT);
    ASSERT_TRUE(server.waitFor("[核心]Received signal : 3", 60)) << server.output();
    server.signal(SIGINT);  // a second Ctrl-C during the shutdown starts nothing
    EXPECT_EQ(server.wait(60), 0) << server.output();
    std::string out = server.output();
    expectInOrder(out, {"版本: ",
                        "[核心]读取全局配置文件: setup.cf",
                        "[核心]开启日志记录",
                        "[核心]服务端开始初始化",
                        "[核心]内存申请中...",
                        "[核心]尝试绑定端口",
                        "[核心]设置函数表...",
                        "[核心]初始化数据库...",
                        "[LUA]LUA RegFuncNum:0",
                        "[LUA]LUA RegLibNum:24",
                        "[核心]初始化账号验证线程...",
                        "[核心]初始化限时道具文件...",
                        "[核心]初始化物件...",
                        "[核心]初始化对象...",
                        "[核心]初始化道具...",
                        "[核心]初始化登陆点文件...",
                        "[核心]初始化Message相关信息",
                        "[核心]初始化战斗数据...",
                        "[核心]初始化地图数据...",
                        "[核心]初始化NPC数据...",
                        "[核心]初始化传送点数据...",
                        "[核心]尝试连接 mail server...",
                        "[核心]初始化家族数据...",
                        "[核心]恢复地图上的道具和宠物数据...",
                        "[LUA] sample scripts ready",
                        kReady,
                        "Ctrl-C event\n\n",
                        "[核心]等待结束所有线程...",
                        "[核心]Received signal : 3",
                        "[核心]DebugPoint (0)",
                        "服务端已关闭!!"});
    EXPECT_EQ(testenv::countOf(out, "Ctrl-C event"), 1) << out;
    EXPECT_EQ(testenv::countOf(out, "Received signal"), 1) << out;
}

// The sample's own data gives no warning at start; the only line about a missing file is the one
// that says no host-specific setup.cf exists, which is expected and carries no warning tag.
// Two Ctrl-C at once (a terminal's process group and the key pressed twice): the second one waits behind
// the first and must find the shutdown done, not save again from the freed tables and hang.
TEST(ServerProcess, TwoCtrlCAtOnceStopOnce) {
    SampleInstall inst;
    ServerProcess server(inst.dir());
    ASSERT_TRUE(server.waitFor(kReady, 60)) << server.output();
    server.signal(SIGINT);
    server.signal(SIGINT);
    EXPECT_EQ(server.wait(60), 0) << server.output();
    EXPECT_EQ(server.output().find("EXCEPTION"), std::string::npos) << server.output();
    EXPECT_EQ(testenv::countOf(server.output(), "[核心]开始结束连接"), 1) << server.output();
}

TEST(ServerProcess, SampleStartsWithoutWarnings) {
    SampleInstall inst;
    ServerProcess server(inst.dir());
    ASSERT_TRUE(server.waitFor(kReady, 60)) << server.output();
    const std::string out = server.output();
    const std::string startUp = out.substr(0, out.find(kReady));
    const std::string hostVariant = "无法打开,已使用 setup.cf 替代";
    std::string warnings;
    size_t pos = 0;
    while (pos < startUp.size()) {
        size_t end = startUp.find('\n', pos);
        if (end == std::string::npos) end = startUp.size();
        const std::string line = startUp.substr(pos, end - pos);
        if (line.find("[警告]") != std::string::npos && line.find(hostVariant) == std::string::npos)
            warnings += line + "\n";
        pos = end + 1;
    }
    EXPECT_EQ(warnings, "");
    server.signal(SIGINT);
    EXPECT_EQ(server.wait(60), 0) << server.output();
}

// Kept-open logs are buffered, but what the server wrote more than a second ago is on disk even
// when the process is killed without its shutdown.
TEST(ServerProcess, LoginLogReachesTheDiskBeforeAKill) {
    SampleInstall inst;
    auto [code, out] = testenv::runAccountTool(inst.dir(), {"add", "alice"}, "pw-alice\n");
    ASSERT_EQ(code, 0) << out;
    ServerProcess server(inst.dir());
    ASSERT_TRUE(server.waitFor(kReady, 60)) << server.output();
    dravo_client::Client c;
    ASSERT_TRUE(c.connect("127.0.0.1", static_cast<uint16_t>(inst.port())));
    const std::optional<std::string> answer = e2e::login(c, "alice");
    ASSERT_TRUE(answer.has_value()) << server.output();
    EXPECT_EQ(*answer, "whV 0  \n");
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    server.signal(SIGKILL);
    EXPECT_EQ(server.wait(30), 128 + SIGKILL);
    const std::string log = testenv::readFile(inst.file("log/login.log"));
    EXPECT_NE(log.find("LOGIN: alice:"), std::string::npos) << "login.log: [" << log << "]";
}

TEST(ServerProcess, StopsInOrderOnTerminate) {
    SampleInstall inst;
    ServerProcess server(inst.dir());
    ASSERT_TRUE(server.waitFor(kReady, 60)) << server.output();
    server.signal(SIGTERM);
    EXPECT_EQ(server.wait(60), 0) << server.output();
    expectInOrder(server.output(), {"Ctrl-CLOSE event\n\n", "[核心]Received signal : 3", "服务端已关闭!!"});
}

TEST(ServerProcess, SegmentationFaultWritesCrashReportAndShutsDown) {
    SampleInstall inst;
    ServerProcess server(inst.dir());
    ASSERT_TRUE(server.waitFor(kReady, 60)) << server.output();
    server.signal(SIGSEGV);
    int code = server.wait(60);
    std::string out = server.output();
    EXPECT_EQ(code, 128 + SIGSEGV) << out;
    expectInOrder(out, {"Last TranslateId: ", "EXCEPTION ", "[核心]Received signal : 11", "服务端已关闭!!"});
    int dumps = 0;
    for (const auto& e : std::filesystem::directory_iterator(inst.dir())) {
        std::string name = e.path().filename().string();
        if (name.rfind("dravo@", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".dmp")
            ++dumps;
    }
    EXPECT_EQ(dumps, 1) << out;
}

TEST(ServerStartupFailure, MissingLogConfigurationExitsOne) {
    SampleInstall inst;
    std::filesystem::remove(inst.file("log/log.conf"));
    auto r = testenv::runServer(inst.dir(), {}, 90);
    EXPECT_EQ(r.exitCode, 1) << r.out;
    expectInOrder(r.out, {"[核心]开启日志记录", "Can't open", "start-up step \"logs\" failed",
                          "[核心]等待结束所有线程..."});
}

TEST(ServerStartupFailure, UnparseableYamlTableExitsOne) {
    SampleInstall inst;
    testenv::writeFile(inst.file("data/passive.yml"), "skills: [1, 2\n  : : broken\n");
    auto r = testenv::runServer(inst.dir(), {}, 90);
    EXPECT_EQ(r.exitCode, 1) << r.out;
    expectInOrder(r.out, {"[核心]初始化登陆点文件...", "被动技能文件初始化失败",
                          "start-up step \"passive skills\" failed", "[核心]等待结束所有线程..."});
}

// A step that fails on a file it reads says which step it was before start-up winds down.
TEST(ServerStartupFailure, AFailingStepIsNamed) {
    struct Case {
        const char* file;     // below the installation
        const char* content;  // null: the file is removed
        const char* before;   // the step's own start-up message
        const char* step;
    } cases[] = {
        {"data/item.txt", nullptr, "[核心]初始化道具...", "items"},
        {"data/petStyle.yml", "styles: [1, 2\n  : : broken\n", "[核心]初始化宠物攻击模式文件...",
         "pet styles"},
    };
    for (const Case& c : cases) {
        SampleInstall inst;
        if (c.content)
            testenv::writeFile(inst.file(c.file), c.content);
        else
            std::filesystem::remove(inst.file(c.file));
        auto r = testenv::runServer(inst.dir(), {}, 90);
        EXPECT_EQ(r.exitCode, 1) << c.file << "\n" << r.out;
        expectInOrder(r.out, {c.before, "start-up step \"" + std::string(c.step) + "\" failed",
                              "[核心]等待结束所有线程..."});
        EXPECT_EQ(testenv::countOf(r.out, "start-up step"), 1) << c.file;
    }
}

// Without memory units start-up ends at once, outside the failure path, saying which settings stopped it.
TEST(ServerStartupFailure, NoMemoryUnitsStopsWithItsReasonOnly) {
    SampleInstall inst;
    inst.setKey("setup.cf", "usememoryunit", "0");
    auto r = testenv::runServer(inst.dir(), {}, 60);
    EXPECT_EQ(r.exitCode, 1) << r.out;
    size_t at = r.out.find("[核心]内存申请中...\n");
    ASSERT_NE(at, std::string::npos) << r.out;
    const std::string rest = r.out.substr(at + std::string("[核心]内存申请中...\n").size());
    expectInOrder(rest, {"usememoryunit (0) and usememoryunitnum (1) must both be at least 1\n",
                         "start-up step \"memory units\" failed\n"});
    EXPECT_EQ(testenv::countOf(rest, "\n"), 2) << rest;
    EXPECT_EQ(rest.find("[核心]等待结束所有线程..."), std::string::npos) << rest;
}

TEST(ServerProcess, OptionDebugLevelWinsOverTheFileAndPrintsTheEnvironment) {
    SampleInstall inst;
    inst.setKey("setup.cf", "debuglevel", "1");
    ServerProcess server(inst.dir(), {"-d", "3"}, {"DRAVO_MARKER=env-seen"});
    ASSERT_TRUE(server.waitFor(kReady, 60)) << server.output();
    server.signal(SIGINT);
    EXPECT_EQ(server.wait(60), 0);
    expectInOrder(server.output(),
                  {"DRAVO_MARKER=env-seen ", "[核心]读取全局配置文件: setup.cf", "DebugLevel: 3"});
}

// The NPC files at start-up and shutdown of the real server on the sample world: read in their place
// among the start-up steps, and Ctrl-C writes the generated dungeons' rules back.

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/e2e_login.h"
#include "support/test_env.h"

namespace {

using testenv::SampleInstall;
using testenv::ServerProcess;

// The data lines of an NPC file: neither empty nor beginning with "#".
int dataRows(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    int n = 0;
    while (std::getline(in, line))
        if (!line.empty() && line[0] != '#') ++n;
    return n;
}

// `texts` appear in `out` in this order.
void expectInOrder(const std::string& out, const std::vector<std::string>& texts) {
    size_t pos = 0;
    for (const std::string& text : texts) {
        const size_t at = out.find(text, pos);
        ASSERT_NE(at, std::string::npos) << "missing, or out of order: " << text << "\n" << out;
        pos = at + text.size();
    }
}

TEST(NpcFilesE2E, StartUpReadsTheFilesInTheirStepsAndCtrlCWritesTheDungeonFileBack) {
    SampleInstall inst;
    // A rule of a dungeon that no longer exists: skipped at the read, so not written back.
    std::string gone = "Warp\tgone";
    for (const char* v : {"1", "5", "6", "1", "1", "1", "7", "3",    "4", "3", "4",
                          "3", "4", "3", "4", "0", "0", "0", "1500", "0", "1", "0"})
        gone += std::string("\t") + v;
    gone += "\t0|1000|140|150|15|0|0|0|0|0|0|0|0|0|\n";
    testenv::writeFile(inst.file("data/dungeonnpc.txt"), gone);
    // No cave on schedule, so no dungeon of this run has rules to write back.
    testenv::writeFile(inst.file("data/maketime.txt"), "# none\n");
    const int rows = dataRows(inst.file("data/npc.txt"));
    ASSERT_GT(rows, 0);

    ServerProcess server(inst.dir());
    ASSERT_TRUE(server.waitFor(e2e::kReady, 60)) << server.output();
    expectInOrder(server.output(),
                  {"[核心]初始化随机地图npc设置文件...\n", "[核心]初始化宠物邮件禁止区域信息...\n",
                   "[核心]初始化NPC数据...\n", "[核心]成功读取 " + std::to_string(rows) + " 条NPC数据\n",
                   "[核心]成功读取 0 条随机地图NPC数据\n", "[核心]初始化RPC服务端 ... \n"});
    server.signal(SIGINT);
    EXPECT_EQ(server.wait(60), 0) << server.output();
    EXPECT_TRUE(testenv::fileExists(inst.file("data/dungeonnpc.txt")));
    EXPECT_EQ(testenv::readFile(inst.file("data/dungeonnpc.txt")), "");
}

}  // namespace

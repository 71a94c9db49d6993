// The real server on a copy of the sample: the enemy tables are read at start-up in their order with
// the sample's counts, and a missing or broken enemy file stops start-up.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/e2e_login.h"
#include "support/test_env.h"

namespace {

using testenv::SampleInstall;
using testenv::ServerProcess;

// Each text found after the one before it.
void expectInOrder(const std::string& out, const std::vector<std::string>& texts) {
    size_t pos = 0;
    for (const std::string& t : texts) {
        const size_t at = out.find(t, pos);
        ASSERT_NE(at, std::string::npos) << "missing after position " << pos << ": " << t << "\n" << out;
        pos = at + t.size();
    }
}

TEST(EnemyTablesE2E, StartUpReadsTheSampleEnemiesInOrder) {
    SampleInstall inst;
    ServerProcess server(inst.dir());
    ASSERT_TRUE(server.waitFor(e2e::kReady, 90)) << server.output();
    const std::string out = server.output();
    expectInOrder(out, {"[核心]初始化 宠物/魔物 模板\n[核心]初始化宠物攻击模式文件...\n"
                        "[核心]初始化 宠物/魔物 数据\n[核心]成功读取到 13 条 宠物/魔物 数据\n"
                        "[核心]初始化遇敌相关数据...\n[核心]成功读取到 5 条遇敌相关数据\n",
                        "[核心]成功读取到 35 条tech数据",
                        "[核心]初始化怪物AI信息...\n[核心]成功读取到 3 条怪物AI数据\n"
                        "[核心]初始化怪物MSG信息...\n[核心]成功读取到 2 条怪物MSG数据\n",
                        "[核心]成功读取 11 条普通地图遇敌表"});
    EXPECT_EQ(out.find("not found enemy_base"), std::string::npos) << out;
}

TEST(EnemyTablesE2E, AMissingOrBrokenEnemyFileStopsStartUp) {
    struct Case {
        const char* key;
        const char* step;
    };
    const Case cases[] = {
        {"enemyfile", "start-up step \"enemies\" failed"},
        {"enemyaifile", "start-up step \"enemy ai\" failed"},
    };
    for (const Case& c : cases) {
        SampleInstall inst;
        inst.setKey("setup.cf", c.key, "data/none.txt");
        const testenv::RunResult r = testenv::runServer(inst.dir(), {}, 120);
        EXPECT_EQ(r.exitCode, 1) << c.key << "\n" << r.out;
        expectInOrder(r.out, {"file open error\n", c.step});
    }
    // A binary enemy file is read without a crash; its lines are syntax errors and the groups then
    // find no enemy, yet start-up goes on.
    SampleInstall inst;
    std::string binary;
    for (int i = 0; i < 3000; ++i) binary.push_back(static_cast<char>((i * 37 + 11) & 0xff));
    testenv::writeFile(inst.file("data/enemy.txt"), binary);
    ServerProcess server(inst.dir());
    ASSERT_TRUE(server.waitFor(e2e::kReady, 90)) << server.output();
    const std::string out = server.output();
    expectInOrder(out, {"[核心]成功读取到 0 条 宠物/魔物 数据\n",
                        "error :group里面没有设定敌人资料 file:", "[核心]成功读取到 0 条遇敌相关数据\n"});
}

}  // namespace

// The character login and logout sequence end to end: the real server on a copy of the sample
// installation, the test client entering and leaving the world, and the stored rows (set up in the
// server's SQLite file between logins) showing what the login and the logout did to the character.
#include <gtest/gtest.h>

#include <algorithm>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dravo_client.h"
#include "support/e2e_login.h"
#include "support/test_env.h"

namespace {

using dravo_client::Client;
using dravo_client::Line;

using e2e::exec;
using e2e::fieldsOf;
using e2e::kWaitMs;
using e2e::nextNamed;
using e2e::value;
using testenv::gbk;
constexpr int kFlagLost = 1 << 9;  // persistent flag 9: the connection was lost in the world

// The decoded lines of a login, from hPUd up to and including tq, and whatever follows shortly.
std::vector<std::vector<std::string>> loginLines(Client& c) {
    std::vector<std::vector<std::string>> lines;
    bool seenTq = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (std::chrono::steady_clock::now() < end) {
        auto line = c.readLine(seenTq ? 300 : 100);
        if (!line) {
            if (seenTq) break;
            continue;
        }
        lines.push_back(fieldsOf(*line));
        if (lines.back()[0] == "tq") seenTq = true;
    }
    return lines;
}

int indexOf(const std::vector<std::vector<std::string>>& lines, const std::string& name, size_t from = 0) {
    for (size_t i = from; i < lines.size(); ++i)
        if (lines[i][0] == name) return static_cast<int>(i);
    return -1;
}

// The system lines (Zd) of a login.
std::vector<std::string> notices(const std::vector<std::vector<std::string>>& lines) {
    std::vector<std::string> out;
    for (const auto& l : lines)
        if (l[0] == "Zd" && l.size() > 1) out.push_back(l[1]);
    return out;
}

bool has(const std::vector<std::string>& v, const std::string& s) {
    for (const auto& x : v)
        if (x == s) return true;
    return false;
}

class LoginSequenceE2E : public e2e::ServerTest {
  protected:
    std::vector<std::string> accounts() const override { return {"alice", "bob", "dora", "erin"}; }
    int readySeconds() const override { return 120; }
    void configure() override {
        // Floor 900 of map set 0, where a blocked account's character is kept: the town with another id.
        std::string map = testenv::readFile(inst->file("data/map/town1000.map"));
        ASSERT_GT(map.size(), 8u);
        map[6] = static_cast<char>(900 >> 8);
        map[7] = static_cast<char>(900 & 0xff);
        testenv::writeFile(inst->file("data/map/jail900.map"), map);
    }
    void prepare() override {
        exec("UPDATE tbl_user SET BadMsg=1 WHERE CdKey='dora'");   // a notice text exists for 1
        exec("UPDATE tbl_user SET BadMsg=77 WHERE CdKey='erin'");  // none for 77
    }

    // A column of the account's character 1.
    int64_t column(const std::string& account, const std::string& col) {
        return value("SELECT " + col + " FROM tbl_character WHERE CdKey='" + account +
                     "' AND RegistNumber=1");
    }
    void setColumn(const std::string& account, const std::string& col, int64_t v) {
        exec("UPDATE tbl_character SET " + col + "=" + std::to_string(v) + " WHERE CdKey='" + account +
             "' AND RegistNumber=1");
    }
    int items(const std::string& account) {
        return static_cast<int>(
            value("SELECT count(1) FROM tbl_item WHERE CdKey='" + account + "' AND RegistNumber=1"));
    }

    Client loggedIn(const std::string& account) {
        Client c = e2e::connect(inst->port());
        EXPECT_TRUE(e2e::login(c, account));
        return c;
    }
    // The account's character 1 (created on first use).
    void makeChar(const std::string& account) {
        Client c = loggedIn(account);
        const auto f = e2e::createChar(c, e2e::create("c_" + account));
        ASSERT_FALSE(f.empty());
        ASSERT_EQ(f[1], "successful");
    }
    // Enters the world with character 1; the lines of the login.
    std::vector<std::vector<std::string>> enter(Client& c) {
        c.sendLine(e2e::enterLine(1));
        auto lines = loginLines(c);
        // The player's profile entry (HNP: the two list versions, the mail charge and the entry) and the
        // chat channel notices (newbie and job channel, the newbie hints) come before.
        bool profileEntry = false;
        while (!lines.empty() && lines[0].size() > 1 && (lines[0][0] == "Zd" || lines[0][0] == "HNP")) {
            if (lines[0][0] == "HNP")
                profileEntry = std::count(lines[0][1].begin(), lines[0][1].end(), '|') == 3;
            lines.erase(lines.begin());
        }
        EXPECT_TRUE(profileEntry);
        EXPECT_FALSE(lines.empty());
        if (!lines.empty()) {
            EXPECT_EQ(lines[0], (std::vector<std::string>{"hPUd", "successful", ""}));
        }
        return lines;
    }
    // Breaks the connection while in the world (a reset, not an orderly end, which is a connection lost)
    // and waits until the logout save unlocked the account.
    void dropConnection(Client& c, const std::string& account) {
        const linger reset{1, 0};
        ASSERT_EQ(setsockopt(c.socket(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset), 0);
        c.close();
        for (int i = 0; i < 100 && value("SELECT count(1) FROM tbl_lock WHERE CdKey='" + account + "'") != 0;
             ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_EQ(value("SELECT count(1) FROM tbl_lock WHERE CdKey='" + account + "'"), 0);
    }
    // One login and logout; the login's lines.
    std::vector<std::vector<std::string>> visit(const std::string& account) {
        Client c = loggedIn(account);
        auto lines = enter(c);
        e2e::leave(c);
        return lines;
    }
};

TEST_F(LoginSequenceE2E, LoginSendsPositionAddressRankNoticeAndMouseSettingsInOrder) {
    makeChar("alice");
    setColumn("alice", "Position", 1);
    setColumn("alice", "RankDownFlg", 1);
    auto lines = visit("alice");
    const int ov = indexOf(lines, "Ov");
    int lsz = indexOf(lines, "lSZ"), tq = indexOf(lines, "tq");
    ASSERT_GE(ov, 0);
    ASSERT_GT(lsz, ov);
    ASSERT_GT(tq, lsz);
    EXPECT_EQ(lines[ov][1], "1");
    EXPECT_EQ(lines[lsz][1], "127.0.0.1");
    EXPECT_EQ(lines[tq], (std::vector<std::string>{"tq", "0", lines[tq][2]}));
    const int rank = indexOf(lines, "Zd", lsz);
    ASSERT_GT(rank, lsz);
    EXPECT_LT(rank, tq);
    EXPECT_EQ(lines[rank][1], gbk("你的职业阶级下降了!"));
    EXPECT_EQ(column("alice", "RankDownFlg"), 0);
    // Without the mark no notice stands between the address and the mouse settings.
    lines = visit("alice");
    lsz = indexOf(lines, "lSZ");
    tq = indexOf(lines, "tq");
    ASSERT_GT(tq, lsz);
    for (int i = lsz; i < tq; ++i) EXPECT_NE(lines[i][0], "Zd");
}

TEST_F(LoginSequenceE2E, LogoutItemsStayWithinTheSafeTimeAndDropAfterIt) {
    makeChar("alice");
    ASSERT_EQ(items("alice"), 1);
    struct Case {
        const char* what;
        bool late;         // logs in again after `timeoutsafetime`
        int itemsAfter;    // carried items once the second stay is saved
        bool resumedText;  // message 1378
    };
    const Case cases[] = {{"within the time", false, 1, true}, {"after the time", true, 0, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        {
            Client c = loggedIn("alice");
            enter(c);
            dropConnection(c, "alice");
        }
        // Lost, not logged out: the item is still carried and flag 9 is stored. Marked now, while the
        // character is away, it is one of the items its owner leaves behind.
        EXPECT_NE(column("alice", "DataFlg1") & kFlagLost, 0);
        ASSERT_EQ(items("alice"), 1);
        exec("UPDATE tbl_item SET DropAtLogout=1 WHERE CdKey='alice' AND RegistNumber=1");
        if (k.late) setColumn("alice", "LastSaveTime", std::time(nullptr) - 1000);
        // The second stay ends with a lost connection too, so only the login can have dropped it.
        Client c = loggedIn("alice");
        const auto said = notices(enter(c));
        EXPECT_EQ(has(said, gbk("连线已回复。")), k.resumedText);
        dropConnection(c, "alice");
        EXPECT_EQ(items("alice"), k.itemsAfter);
        exec("UPDATE tbl_item SET DropAtLogout=0 WHERE CdKey='alice' AND RegistNumber=1");
    }
}

TEST_F(LoginSequenceE2E, ResumedPlaceByFlagTimeServerAndReconnectCounter) {
    makeChar("alice");
    visit("alice");
    struct Case {
        const char* what;
        int flags;         // DataFlg1 stored before the login
        int64_t saveAge;   // seconds since the last save
        int serverNumber;  // TimeOutServerNumber
        int mapSet;        // MapId
        std::string text;  // the place's notice, "" for none
        int counterAfter;  // quick-reconnect counter stored after the visit
    };
    const std::string resumed = gbk("连线已回复。"),
                      otherServer = gbk("因为服务器不同， 所以回复连线失败 。"),
                      failed = gbk("回复连线失败。");
    const Case cases[] = {
        {"no flag 9", 0, 0, 1, 0, "", 0},
        {"resumed, counter 0", kFlagLost, 0, 1, 0, resumed, 0},
        {"counter 4 never refuses", kFlagLost | (4 << 16), 0, 1, 0, resumed, 4},
        {"counter 8 always refuses", kFlagLost | (8 << 16), 0, 1, 0, failed, 0},
        {"another server", kFlagLost | (4 << 16), 0, 2, 0, otherServer, 0},
        {"map set 3", kFlagLost, 0, 1, 3, failed, 0},
        {"time passed", kFlagLost | (4 << 16), 1000, 1, 0, "", 0},
    };
    const std::vector<std::string> placeTexts = {resumed, otherServer, failed};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        setColumn("alice", "DataFlg1", k.flags);
        setColumn("alice", "LastSaveTime", std::time(nullptr) - k.saveAge);
        setColumn("alice", "TimeOutServerNumber", k.serverNumber);
        setColumn("alice", "MapId", k.mapSet);
        const auto said = notices(visit("alice"));
        for (const auto& t : placeTexts) EXPECT_EQ(has(said, t), t == k.text);
        EXPECT_EQ(column("alice", "DataFlg1") & kFlagLost, 0);
        EXPECT_EQ(column("alice", "DataFlg1") >> 16, k.counterAfter);
        EXPECT_EQ(column("alice", "MapId"), 0);  // a place of map set 3 is never kept
    }
}

TEST_F(LoginSequenceE2E, LuckRerollsOncePerPeriod) {
    makeChar("alice");
    visit("alice");
    const int64_t luck = column("alice", "Luck");
    const int64_t set = column("alice", "LastTimeSetLuck");
    EXPECT_GE(luck, 1);
    EXPECT_LE(luck, 5);
    EXPECT_GT(set, 0);
    // The same period keeps it (unless this login happens to cross into the next period).
    const bool samePeriod =
        (std::time(nullptr) - 988284391) % 216000 / 7200 == (set - 988284391) % 216000 / 7200;
    visit("alice");
    if (samePeriod) {
        EXPECT_EQ(column("alice", "LastTimeSetLuck"), set);
        EXPECT_EQ(column("alice", "Luck"), luck);
    }
    // A time in an older period rerolls it and stamps the login's time.
    setColumn("alice", "LastTimeSetLuck", set - 7200);
    setColumn("alice", "Luck", 0);
    visit("alice");
    EXPECT_GE(column("alice", "LastTimeSetLuck"), set);
    EXPECT_GE(column("alice", "Luck"), 1);
    EXPECT_LE(column("alice", "Luck"), 5);
}

TEST_F(LoginSequenceE2E, FameDecaysByWholePeriodsPassed) {
    makeChar("alice");
    visit("alice");
    struct Case {
        int64_t fame;
        int64_t age;  // seconds the decay time lies in the past
        int64_t fameAfter;
        int64_t periodsOn;  // periods of 7200 s the decay time moves on
    };
    const Case cases[] = {
        {100500, 5 * 3600, 100496, 3}, {99999, 5 * 3600, 99999, 3}, {100500, 100, 100500, 1}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.fame);
        const int64_t due = std::time(nullptr) - k.age;
        setColumn("alice", "Fame", k.fame);
        setColumn("alice", "FameAutoDownTime", due);
        visit("alice");
        EXPECT_EQ(column("alice", "Fame"), k.fameAfter);
        EXPECT_EQ(column("alice", "FameAutoDownTime"), due + 7200 * k.periodsOn);
    }
    // A decay time of 0 starts the count two hours on.
    setColumn("alice", "FameAutoDownTime", 0);
    const int64_t before = std::time(nullptr);
    visit("alice");
    EXPECT_GE(column("alice", "FameAutoDownTime"), before + 7200);
    EXPECT_LE(column("alice", "FameAutoDownTime"), std::time(nullptr) + 7200);
}

TEST_F(LoginSequenceE2E, BadMessageTextAndItsLogLine) {
    const std::string notice = [&] {
        // The first notice of the sample's bad-message file (GBK, "1<TAB>text").
        const std::string file = testenv::readFile(inst->file("data/badmsgtxt.txt"));
        const size_t at = file.find("\n1\t");
        const size_t end = file.find_first_of("\r\n", at + 3);
        return file.substr(at + 3, end - at - 3);
    }();
    for (const char* account : {"dora", "erin"}) {
        makeChar(account);
        const auto said = notices(visit(account));
        EXPECT_EQ(has(said, notice), std::string(account) == "dora") << account;
    }
    server->signal(SIGINT);
    EXPECT_EQ(server->wait(120), 0);
    const std::string log = testenv::readFile(inst->file("log/login.log"));
    EXPECT_NE(log.find("dora:c_dora:"), std::string::npos) << log;
    EXPECT_NE(log.find("(BADMSG:1:"), std::string::npos) << log;
    EXPECT_EQ(log.find("(BADMSG:77:"), std::string::npos) << log;
    EXPECT_EQ(testenv::countOf(log, "(Login:1:OK)"), 2) << log;
}

TEST_F(LoginSequenceE2E, BackToTheLoginPointThroughTheGate) {
    makeChar("alice");
    visit("alice");
    const std::string script = testenv::readFile(inst->file("lua/init.lua"));
    struct Case {
        const char* what;
        const char* gate;  // the "LoginGateEvent" handler's body, "" for none registered
        std::string text;
        bool warped;
    };
    const Case cases[] = {{"no gate", "", gbk("注销回到登陆点。"), true},
                          {"the gate lets it go", "return 0", gbk("注销回到登陆点。"), true},
                          {"the gate refuses", "return -1", gbk("注销失败。"), false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        server.reset();
        std::string s = script;
        if (k.gate[0])
            s += std::string("\nfunction Gate(index) ") + k.gate +
                 " end\nNL.RegLoginGateEvent(nil, \"Gate\")\n";
        testenv::writeFile(inst->file("lua/init.lua"), s);
        ASSERT_NO_FATAL_FAILURE(startServer(120));
        // A resumed stay keeps its place: login point 1's cell, away from the points of key 0 and of a
        // new character.
        setColumn("alice", "DataFlg1", kFlagLost);
        setColumn("alice", "LastSaveTime", std::time(nullptr));
        setColumn("alice", "TimeOutServerNumber", 1);
        setColumn("alice", "X", 150);
        setColumn("alice", "Y", 152);
        Client c = loggedIn("alice");
        enter(c);
        c.sendLine(Line("lO"));
        bool answered = false;
        for (int i = 0; i < 50 && !answered; ++i) {
            auto zd = nextNamed(c, "Zd", 200);
            answered = zd && fieldsOf(*zd)[1] == k.text;
        }
        EXPECT_TRUE(answered);
        e2e::leave(c);
        EXPECT_EQ(column("alice", "Floor"), 1000);
        if (k.warped) {
            EXPECT_EQ(column("alice", "Y"), 148);
            EXPECT_TRUE(column("alice", "X") == 141 || column("alice", "X") == 143) << column("alice", "X");
        } else {
            EXPECT_EQ(column("alice", "X"), 150);
            EXPECT_EQ(column("alice", "Y"), 152);
        }
    }
}

}  // namespace

// Guilds on the real server, on SQLite and on MariaDB: a game master founds one, invites the players in
// front of him, sets a title and its holder, sends guild mail, expels one member and lets another leave;
// after a restart the guild, its members, their numbers and titles are back, and one more departure
// leaves too few members, which dissolves the guild into the backup tables.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "core/translate.h"
#include "core/util.h"
#include "dravo_client.h"
#include "support/e2e_gm.h"
#include "support/e2e_login.h"
#include "support/test_env.h"

namespace {

using dravo_client::Line;
using e2e::Engine;
using e2e::Player;

constexpr int kX = e2e::kGmLoginX, kY = e2e::kGmLoginY;
constexpr int kNorth = 0, kSouth = 4;
constexpr int kModeMove = 2, kModeJoinParty = 1;
constexpr int kChooseWindow = 388, kInviteWindow = 389;
constexpr int kButtonOk = 1;
constexpr int kGuildSwitch = 64, kPartySwitch = 1;

constexpr const char* kCee = "cee";
constexpr const char* kDan = "dan";
constexpr const char* kEve = "eve";
constexpr const char* kFay = "fox";
constexpr const char* kHal = "hal";

std::string text(int id) {
    const char* t = TRANSLATE_getText(id);
    return t ? t : "";
}
std::string formatted(int id, const std::string& a) {
    char buf[512];
    return TRANSLATE_format(buf, sizeof buf, id, a.c_str());
}
std::string escaped(const std::string& s) {
    char buf[2048];
    UTIL_escapeField(s.c_str(), buf, sizeof buf);
    return buf;
}
std::string hero(const std::string& account) {
    return account + "_hero";
}

// The text field of a line (the first after its name).
std::string payload(const std::string& line) {
    const auto f = e2e::fieldsOf(line);
    return f.size() > 1 ? f[1] : "";
}
// The parts of a guild text.
std::vector<std::string> parts(const std::string& line) {
    auto out = e2e::split(payload(line), '|');
    if (!out.empty() && out.back().empty()) out.pop_back();
    return out;
}
// Whether a line named `name` with this text came from `from` on, waiting.
bool got(Player& p, size_t from, const std::string& name, const std::string& whole) {
    return p.findFrom(from, name, [&](const std::string& l) { return payload(l) == whole; }).has_value();
}
// Whether the window `window` came from `from` on; its text in `out`.
bool gotWindow(Player& p, size_t from, int window, std::string* out = nullptr) {
    const auto bz = p.findFrom(from, "BZ", [&](const std::string& l) {
        const auto f = e2e::fieldsOf(l);
        return f.size() > 5 && dravo_client::decodeInt(f[3]) == window;
    });
    if (bz && out) *out = e2e::fieldsOf(*bz)[5];
    return bz.has_value();
}
// The member number in the last "Kka" line about the character `name`, -1 when none came.
int memberNumber(const Player& p, const std::string& name) {
    int n = -1;
    for (const std::string& l : p.lines) {
        if (e2e::nameOf(l) != "Kka") continue;
        const auto f = e2e::fieldsOf(l);
        if (f.size() > 2 && f[2].find(name) != std::string::npos) n = dravo_client::decodeInt(f[1]);
    }
    return n;
}

class GuildE2E : public e2e::GmServerTest, public ::testing::WithParamInterface<Engine> {
  protected:
    std::vector<std::string> accounts() const override {
        return {kGm, kPlayer, kCee, kDan, kEve, kFay, kHal};
    }

    void configure() override {
        GmServerTest::configure();
        // Seven players log in from this one address.
        inst->setKey("dravo.cf", "loginnum", "0");
    }

    void SetUp() override {
        if (GetParam() == Engine::Mysql && !e2e::haveMysql()) GTEST_SKIP() << e2e::kNoMysql;
        ASSERT_TRUE(e2e::accountToolBuilt()) << e2e::kNoAccountTool;
        TRANSLATE_load("/nonexistent/msg.yml");
        inst = std::make_unique<testenv::SampleInstall>();
        ASSERT_NO_FATAL_FAILURE(configure());
        db = std::make_unique<e2e::SampleDatabase>();
        if (GetParam() == Engine::Mysql) db->useMysql(*inst, "guild");
        ASSERT_EQ(e2e::addAccounts(inst->dir(), accounts()), "");
        if (GetParam() == Engine::Sqlite) {
            ASSERT_NO_FATAL_FAILURE(db->openSqlite(*inst));
        }
        ASSERT_NO_FATAL_FAILURE(startServer(60));
    }

    static void zn(Player& p, int x, int y, int mode = kModeMove) {
        p.c.sendLine(Line("zn").i(x).i(y).i(mode));
    }
    static void switches(Player& p, int flags) {
        const size_t from = p.mark(0);
        p.c.sendLine(Line("dcMv").i(flags));
        ASSERT_TRUE(p.findFrom(from, "SkBD"));
    }
    // Steps the player to x, y; once the switches it sends after the step are answered the server has
    // taken the step too, as it takes one connection's lines in order.
    static void moveTo(Player& p, int x, int y, int flags = kGuildSwitch) {
        zn(p, x, y);
        ASSERT_NO_FATAL_FAILURE(switches(p, flags));
    }
    static void answer(Player& p, int x, int y, int window, const std::string& row = "") {
        p.c.sendLine(Line("xD").i(x).i(y).i(window).i(-1).i(kButtonOk).s(row));
    }
    // Logs the account in again and enters with the character its first login made.
    void reenter(Player& p, const std::string& account) { e2e::reenter(p, inst->port(), account); }
    // Waits until the query counts `want`.
    static bool counts(const std::string& sql, int want, int seconds = 8) {
        const auto end = e2e::Clock::now() + std::chrono::seconds(seconds);
        for (;;) {
            if (e2e::count(sql) == want) return true;
            if (e2e::Clock::now() >= end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(e2e::kPollMs));
        }
    }
    // The candidate steps in front of the game master, is invited alone and joins.
    void join(Player& gm, Player& p, const std::string& account) {
        ASSERT_NO_FATAL_FAILURE(moveTo(p, kX, kY - 1));
        const size_t gmFrom = gm.mark(0), from = p.mark(0);
        gm.c.sendLine(Line("npzi").i(kX).i(kY));
        ASSERT_TRUE(gotWindow(p, from, kInviteWindow)) << account << e2e::linesFrom(gm, gmFrom);
        answer(p, kX, kY - 1, kInviteWindow);
        ASSERT_TRUE(p.toldFrom(from, formatted(1433, "Alpha"))) << e2e::linesFrom(p, from);
        ASSERT_TRUE(gm.toldFrom(gmFrom, formatted(1432, hero(account))));
        ASSERT_TRUE(gm.findFrom(
            gmFrom, "Kka", [&](const std::string& l) { return l.find(hero(account)) != std::string::npos; }));
        ASSERT_NO_FATAL_FAILURE(moveTo(p, kX, kY - 2));
    }
};

TEST_P(GuildE2E, FoundInviteTitlesMailDeparturesRestartAndDissolution) {
    const auto started = e2e::Clock::now();
    Player gm, a, c, d, e, f, h;
    ASSERT_NO_FATAL_FAILURE(enterBoth(gm, a));
    const std::vector<std::pair<Player*, const char*>> others = {
        {&c, kCee}, {&d, kDan}, {&e, kEve}, {&f, kFay}, {&h, kHal}};
    for (auto& [p, account] : others) {
        SCOPED_TRACE(account);
        ASSERT_NO_FATAL_FAILURE(enter(*p, account)) << server->output();
    }
    for (Player* p : {&a, &c, &d, &e, &f, &h}) ASSERT_NO_FATAL_FAILURE(switches(*p, kGuildSwitch));
    gm.mark();

    // The founding.
    size_t from = 0;
    EXPECT_TRUE(repliesTo(gm, "[createGuild Alpha Hall]", &from).empty());
    EXPECT_TRUE(gm.findFrom(from, "GC")) << e2e::linesFrom(gm, from);
    const auto aDn = gm.findFrom(from, "aDn");
    ASSERT_TRUE(aDn) << e2e::linesFrom(gm, from);
    const auto info = parts(*aDn);
    ASSERT_GE(info.size(), 4u) << *aDn;
    EXPECT_EQ(info[0], "1") << *aDn;  // every field
    EXPECT_EQ(info[2], "Alpha");
    EXPECT_EQ(info[3], "Hall");
    const int guildId = std::atoi(info[1].c_str());
    EXPECT_TRUE(gm.findFrom(from, "yuD")) << e2e::linesFrom(gm, from);
    EXPECT_TRUE(gm.findFrom(from, "znv")) << e2e::linesFrom(gm, from);
    EXPECT_TRUE(gm.toldFrom(from, text(1465)));
    EXPECT_TRUE(logHas("guild.log", "createGuild (guildName=Alpha roomName=Hall)"));
    ASSERT_TRUE(counts("SELECT count(1) FROM tbl_guild WHERE guildName='Alpha'", 1));
    EXPECT_EQ(e2e::count("SELECT guildID FROM tbl_guild WHERE guildName='Alpha'"), guildId);
    EXPECT_TRUE(counts("SELECT count(1) FROM tbl_guildMonster WHERE guildID=" + std::to_string(guildId), 3));
    const std::string gmNumber = info.back();

    // Two candidates in front: the choice window; choosing A opens his invitation.
    gm.c.sendLine(Line("fIM").i(kX).i(kY).i(kNorth));
    ASSERT_NO_FATAL_FAILURE(moveTo(a, kX, kY - 1));
    ASSERT_NO_FATAL_FAILURE(moveTo(c, kX, kY - 1));
    from = gm.mark(0);
    size_t aFrom = a.mark(0);
    gm.c.sendLine(Line("npzi").i(kX).i(kY));
    std::string choice;
    ASSERT_TRUE(gotWindow(gm, from, kChooseWindow, &choice)) << e2e::linesFrom(gm, from);
    EXPECT_EQ(choice.rfind(escaped(text(1438)), 0), 0u) << choice;
    const auto rows = e2e::split(choice.substr(escaped(text(1438)).size()), '\\');
    int row = 0;
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].find(hero(kPlayer)) != std::string::npos) row = static_cast<int>(i) + 1;
    ASSERT_GT(row, 0) << choice;
    answer(gm, kX, kY, kChooseWindow, std::to_string(row));
    std::string invitation;
    ASSERT_TRUE(gotWindow(a, aFrom, kInviteWindow, &invitation)) << e2e::linesFrom(gm, from);
    char invited[1024];
    TRANSLATE_format(invited, sizeof invited, 1435, hero(kGm).c_str(), "Alpha");
    EXPECT_EQ(invitation, escaped(invited));
    EXPECT_TRUE(gm.toldFrom(from, formatted(1436, hero(kPlayer))));
    ASSERT_NO_FATAL_FAILURE(moveTo(c, kX, kY - 2));

    // A's OK: he joins; the members get his entry.
    from = gm.mark(0);
    answer(a, kX, kY - 1, kInviteWindow);
    EXPECT_TRUE(a.toldFrom(aFrom, formatted(1433, "Alpha")));
    EXPECT_TRUE(gm.toldFrom(from, formatted(1432, hero(kPlayer))));
    EXPECT_TRUE(gm.findFrom(from, "Kka")) << e2e::linesFrom(gm, from);
    const int aNumber = memberNumber(gm, hero(kPlayer));
    ASSERT_GE(aNumber, 0);

    // The answer replayed: nothing.
    from = gm.mark();
    aFrom = a.mark(0);
    answer(a, kX, kY - 1, kInviteWindow);
    ASSERT_NO_FATAL_FAILURE(switches(a, kGuildSwitch));
    closeWithMarker(gm, from, "the replayed answer");
    EXPECT_FALSE(e2e::cameFrom(a, aFrom, "Zd")) << e2e::linesFrom(a, aFrom);
    EXPECT_FALSE(e2e::cameFrom(gm, from, "Kka")) << e2e::linesFrom(gm, from);

    // A member without the invite right, facing the game master.
    a.c.sendLine(Line("fIM").i(kX).i(kY - 1).i(kSouth));
    aFrom = a.mark(0);
    a.c.sendLine(Line("npzi").i(kX).i(kY - 1));
    EXPECT_TRUE(a.toldFrom(aFrom, text(1458))) << e2e::linesFrom(a, aFrom);

    // Titles: the master's only.
    from = gm.mark(0);
    gm.c.sendLine(Line("GY").i(3).i(8).s("Elder"));
    EXPECT_TRUE(got(gm, from, "znv", "1|3|72|Elder|")) << e2e::linesFrom(gm, from);
    aFrom = a.mark(0);
    a.c.sendLine(Line("GY").i(4).i(8).s("Rogue"));
    ASSERT_NO_FATAL_FAILURE(switches(a, kGuildSwitch));
    EXPECT_FALSE(e2e::cameFrom(a, aFrom, "znv")) << e2e::linesFrom(a, aFrom);

    from = gm.mark(0);
    gm.c.sendLine(Line("uHb").i(aNumber).i(3));
    const auto entry = gm.findFrom(from, "Kka", [&](const std::string& l) {
        const auto k = e2e::fieldsOf(l);
        return k.size() > 2 && dravo_client::decodeInt(k[1]) == aNumber;
    });
    ASSERT_TRUE(entry) << e2e::linesFrom(gm, from);
    EXPECT_EQ(e2e::split(e2e::fieldsOf(*entry)[2], '|').at(7), "3") << *entry;

    // Guild mail to A.
    from = gm.mark(0);
    aFrom = a.mark(0);
    gm.c.sendLine(Line("uId").i(aNumber).s("hi").i(0));
    const auto mail = a.findFrom(aFrom, "Rll");
    ASSERT_TRUE(mail) << e2e::linesFrom(a, aFrom);
    const auto mf = e2e::fieldsOf(*mail);
    ASSERT_GE(mf.size(), 4u) << *mail;
    EXPECT_EQ(std::to_string(dravo_client::decodeInt(mf[1])), gmNumber) << *mail;
    // The date the mail was sent, as the client shows it: "yyyy/mm/dd hh:mm" with blanks for zeros.
    EXPECT_TRUE(std::regex_match(mf[2], std::regex(R"(\d{4}/[ 1]\d/[ 0-3]\d [ 12]\d:[0-5]\d\|hi\|-1)")))
        << *mail;
    EXPECT_EQ(mf[3], "0") << *mail;
    EXPECT_TRUE(gm.toldFrom(from, formatted(1448, hero(kPlayer))));

    // Five more join; one is expelled, one leaves.
    for (auto& [p, account] : others) ASSERT_NO_FATAL_FAILURE(join(gm, *p, account));
    const int hNumber = memberNumber(gm, hero(kHal));
    const int fNumber = memberNumber(gm, hero(kFay));
    from = gm.mark(0);
    gm.c.sendLine(Line("dbQC").i(hNumber));
    EXPECT_TRUE(gm.toldFrom(from, formatted(1467, hero(kHal))));

    from = gm.mark(0);
    size_t fFrom = f.mark(0);
    f.c.sendLine(Line("XIsR").i(guildId));
    EXPECT_TRUE(got(f, fFrom, "frQp", dravo_client::encodeInt(guildId))) << e2e::linesFrom(f, fFrom);
    EXPECT_TRUE(f.toldFrom(fFrom, text(1468)));
    EXPECT_TRUE(got(gm, from, "oRut", dravo_client::encodeInt(fNumber))) << e2e::linesFrom(gm, from);

    // The inviter in a party invites nobody.
    ASSERT_NO_FATAL_FAILURE(moveTo(d, kX, kY - 1, kGuildSwitch | kPartySwitch));
    zn(gm, kX, kY, kModeJoinParty);
    from = gm.mark(0);
    gm.c.sendLine(Line("npzi").i(kX).i(kY));
    EXPECT_TRUE(gm.toldFrom(from, text(1441))) << e2e::linesFrom(gm, from);

    // The stop saves everyone: the rows hold the guild as it is.
    server->signal(SIGINT);
    server->wait(60);
    const std::string guildRow = " FROM tbl_guild WHERE guildID=" + std::to_string(guildId);
    EXPECT_EQ(e2e::text("SELECT titleName0" + guildRow), text(1428));
    EXPECT_EQ(e2e::count("SELECT commition0" + guildRow), 31);
    EXPECT_EQ(e2e::text("SELECT titleName3" + guildRow), "Elder");
    EXPECT_EQ(e2e::count("SELECT commition3" + guildRow), 72);
    EXPECT_EQ(e2e::count("SELECT count(1) FROM tbl_character WHERE guildID=" + std::to_string(guildId)), 5);

    // Back after a restart.
    ASSERT_NO_FATAL_FAILURE(startServer(60));
    Player gm2, a2, c2, d2, e2;
    ASSERT_NO_FATAL_FAILURE(reenter(gm2, kGm));
    ASSERT_NO_FATAL_FAILURE(reenter(a2, kPlayer));
    for (auto [p, account] :
         std::vector<std::pair<Player*, const char*>>{{&c2, kCee}, {&d2, kDan}, {&e2, kEve}})
        ASSERT_NO_FATAL_FAILURE(reenter(*p, account));
    gm2.mark();
    const auto back = gm2.findFrom(0, "aDn", [](const std::string& l) { return parts(l).at(0) == "1"; });
    ASSERT_TRUE(back) << e2e::linesFrom(gm2, 0);
    const auto backInfo = parts(*back);
    ASSERT_GE(backInfo.size(), 4u) << *back;
    EXPECT_EQ(backInfo[1], std::to_string(guildId));
    EXPECT_EQ(backInfo[2], "Alpha");
    EXPECT_EQ(backInfo.back(), gmNumber);
    const auto list = gm2.findFrom(0, "yuD");
    ASSERT_TRUE(list) << e2e::linesFrom(gm2, 0);
    const std::string members = payload(*list);
    for (const char* account : {kGm, kPlayer, kCee, kDan, kEve})
        EXPECT_NE(members.find(hero(account)), std::string::npos);
    EXPECT_EQ(members.find(hero(kFay)), std::string::npos) << members;
    EXPECT_EQ(members.find(hero(kHal)), std::string::npos) << members;
    const auto m = e2e::split(members, '|');
    bool aBack = false;
    for (size_t i = 0; i + 7 < m.size(); ++i)
        if (m[i].find(hero(kPlayer)) != std::string::npos)
            aBack = m[i - 1] == std::to_string(aNumber) && m[i + 5] == "3";
    EXPECT_TRUE(aBack) << members;
    from = gm2.mark(0);
    gm2.c.sendLine(Line("GY").i(3).i(8).s("Elder"));
    EXPECT_TRUE(got(gm2, from, "znv", "1|3|72|Elder|")) << e2e::linesFrom(gm2, from);

    // Five members, one leaves: too few, the guild is dissolved.
    from = gm2.mark(0);
    size_t a2From = a2.mark(0);
    e2.c.sendLine(Line("XIsR").i(guildId));
    EXPECT_TRUE(gm2.toldFrom(from, text(1470))) << e2e::linesFrom(gm2, from);
    EXPECT_TRUE(a2.toldFrom(a2From, text(1470)));
    EXPECT_TRUE(gm2.toldFrom(from, text(1466))) << e2e::linesFrom(gm2, from);
    EXPECT_TRUE(got(a2, a2From, "frQp", dravo_client::encodeInt(guildId))) << e2e::linesFrom(a2, a2From);
    // The dissolution goes out as a change of its own; coming back through the built-in companion it
    // finds the guild dissolving and is ignored.
    EXPECT_TRUE(server->waitFor("receive Dessoluted Guild Data!(ID:" + std::to_string(guildId) + ")", 8))
        << server->output();
    EXPECT_TRUE(counts("SELECT count(1) FROM tbl_guild_bak WHERE guildID=" + std::to_string(guildId), 1));
    EXPECT_TRUE(counts("SELECT count(1)" + guildRow, 0));

    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(e2e::Clock::now() - started).count();
    std::printf("guild e2e ran %lld s\n", static_cast<long long>(seconds));
}

INSTANTIATE_TEST_SUITE_P(Engines, GuildE2E, ::testing::Values(Engine::Sqlite, Engine::Mysql),
                         e2e::EngineName());

}  // namespace

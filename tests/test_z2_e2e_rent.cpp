// Guild hall rent on the real server: a game master founds a guild, uses the guild hall commands, walks
// to one of the sample's two rent collectors and prepays rent (paid, refused for the ceiling and for
// want of gold); a clock moved past 06:00 charges the day's rent once for both collectors, a fund that
// the next day's rent takes below 0 mails the members and dissolves the guild, and the logout's save
// keeps the gold the payments left.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/translate.h"
#include "dravo_client.h"
#include "support/e2e_battle.h"
#include "support/e2e_gm.h"
#include "support/e2e_login.h"
#include "support/e2e_npc.h"
#include "support/test_env.h"

namespace {

using dravo_client::Line;
using e2e::Player;
using e2e::ShopWindow;
using e2e::Walker;

constexpr int kFundWindow = 400, kAskWindow = 401, kResultWindow = 402;
constexpr int kOk = 1, kYes = 4, kNext = 32;
constexpr int kYellow = 4;
constexpr int kCollectorX = 146;  // the first collector stands at (146, 147), facing south

template <typename... A>
std::string format(int id, A... args) {
    char buf[1024];
    return TRANSLATE_format(buf, sizeof buf, id, args...);
}
std::string text(int id) {
    const char* t = TRANSLATE_getText(id);
    return t ? t : "";
}

// Seconds from now to two minutes past the next 06:00 local time.
long long pastNextSix() {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    t.tm_hour = 6;
    t.tm_min = 0;
    t.tm_sec = 0;
    std::time_t six = std::mktime(&t);
    if (six <= now) six += 86400;
    return static_cast<long long>(six - now) + 120;
}

class RentE2E : public e2e::GmServerTest {
  protected:
    // A chat line spoken where the walker stands (a line from elsewhere would move it back).
    static void sayAt(Walker& w, const std::string& line) {
        w.p.c.sendLine(Line("uSr").i(w.x).i(w.y).s("P|" + line).i(0).i(1).i(0));
    }
    // The chat replies to one command line, closed by the marker command.
    static std::vector<Reply> command(Walker& w, const std::string& line) {
        const size_t start = w.p.lines.size();
        sayAt(w, "[" + line + "]");
        sayAt(w, "[info 99999]");
        EXPECT_TRUE(w.p.findFrom(start, "zdr", e2e::isGmMarker)) << "no marker after " << line;
        std::vector<Reply> out;
        for (size_t i = start; i < w.p.lines.size(); ++i) {
            if (e2e::nameOf(w.p.lines[i]) != "zdr") continue;
            if (e2e::isGmMarker(w.p.lines[i])) break;
            out.push_back(e2e::gmReplyOf(w.p.lines[i]));
        }
        return out;
    }
    static std::vector<Reply> yellow(const std::string& t) { return {e2e::gmSaid(t, kYellow)}; }
    // Turns north to the collector: its first window.
    static std::optional<ShopWindow> talk(Walker& w) {
        const size_t from = w.p.mark(100);
        w.p.c.sendLine(Line("zA").i(w.x).i(w.y).s(std::string(1, 'A' + e2e::kFaceNorth)).i(w.seq));
        const auto line = w.p.findFrom(from, "BZ", [](const std::string& l) {
            const auto win = e2e::windowOf(l);
            return win && win->number == kFundWindow;
        });
        if (!line) return std::nullopt;
        return e2e::windowOf(*line);
    }
    static std::optional<ShopWindow> answer(Walker& w, const ShopWindow& to, int button, int next) {
        const size_t from = w.p.mark(50);
        w.p.c.sendLine(Line("xD").i(w.x).i(w.y).i(to.number).i(to.obj).i(button).s(""));
        const auto line = w.p.findFrom(from, "BZ", [next](const std::string& l) {
            const auto win = e2e::windowOf(l);
            return win && win->number == next;
        });
        if (!line) return std::nullopt;
        return e2e::windowOf(*line);
    }
    // The fund window's text, or the reason none came.
    static std::string fundText(Walker& w) {
        const auto fund = talk(w);
        return fund ? fund->text : "<no window 400>";
    }
    // Talk, NEXT, YES: the text of the result window.
    static std::string pay(Walker& w) {
        const auto fund = talk(w);
        if (!fund) return "<no window 400>";
        const auto ask = answer(w, *fund, kNext, kAskWindow);
        if (!ask) return "<no window 401>";
        EXPECT_EQ(ask->buttons, kYes | 8);
        EXPECT_EQ(ask->text, format(2154, 500));
        const auto result = answer(w, *ask, kYes, kResultWindow);
        if (!result) return "<no window 402>";
        EXPECT_EQ(result->buttons, kOk);
        return result->text;
    }
    // Waits until the fund window shows `fund`.
    static bool fundBecomes(Walker& w, int fund, int seconds) {
        const std::string want = format(2152, 100, fund, fund / 100);
        const auto end = e2e::Clock::now() + std::chrono::seconds(seconds);
        for (;;) {
            if (fundText(w) == want) return true;
            if (e2e::Clock::now() >= end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
    }
};

TEST_F(RentE2E, PrepaymentDailyChargeOnceAndDissolutionForUnpaidRent) {
    const auto started = e2e::Clock::now();
    TRANSLATE_load("/nonexistent/msg.yml");
    Walker w;
    ASSERT_NO_FATAL_FAILURE(enter(w.p, kGm, e2e::goldSeed(1200)));
    w.seq = e2e::walkSequence(w.p);
    w.p.pump(300);
    ASSERT_NO_FATAL_FAILURE(debugOn(w.p));

    // Founded by the game master, with the sample's starting fund.
    size_t from = w.p.mark(0);
    EXPECT_TRUE(command(w, "createGuild Alpha Hall").empty());
    ASSERT_TRUE(w.p.findFrom(from, "aDn")) << e2e::linesFrom(w.p, from);
    const auto counted = [](const std::string& sql, int want) {
        const auto end = e2e::Clock::now() + std::chrono::seconds(8);
        while (e2e::count(sql) != want && e2e::Clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(e2e::kPollMs));
        return e2e::count(sql) == want;
    };
    ASSERT_TRUE(counted("SELECT count(1) FROM tbl_guild WHERE guildName='Alpha'", 1));
    const int guildId = e2e::count("SELECT guildID FROM tbl_guild WHERE guildName='Alpha'");

    // The guild hall commands.
    EXPECT_EQ(command(w, "tax 1000"), yellow(format(1870, 1000)));
    EXPECT_EQ(command(w, "setisuse 0 1"), yellow(format(1873, guildId, 0, 1)));
    EXPECT_EQ(command(w, "checkisuse"), yellow("isUse = 1"));
    EXPECT_EQ(command(w, "setisuse 0 0"), yellow(format(1873, guildId, 0, 0)));
    EXPECT_EQ(command(w, "checkisuse"), yellow("isUse = 0"));
    EXPECT_EQ(command(w, "setmonsname 0 Rex"), yellow(format(1874, guildId, 0, "Rex")));
    EXPECT_EQ(command(w, "checkmonsname"), yellow("monsterName = Rex"));
    const std::vector<Reply> room = command(w, "checkroomid");
    ASSERT_EQ(room.size(), 1u);
    EXPECT_EQ(room[0].text.rfind("P|roomID = ", 0), 0u) << room[0].text;
    EXPECT_EQ(command(w, "setisuse 3 1"), yellow(text(1856)));

    // At the first collector: the fund, the question, the payment.
    e2e::walk(w, std::string(kCollectorX - w.x, 'c'));
    ASSERT_EQ(w.x, kCollectorX);
    const auto fund = talk(w);
    ASSERT_TRUE(fund) << e2e::linesFrom(w.p, from);
    EXPECT_EQ(fund->type, 0);
    EXPECT_EQ(fund->buttons, kNext);
    EXPECT_EQ(fund->text, format(2152, 100, 1000, 10));
    EXPECT_EQ(pay(w), format(2157, 500));
    EXPECT_EQ(fundText(w), format(2152, 100, 1500, 15));
    // Above the ceiling: refused, nothing taken.
    EXPECT_EQ(command(w, "tax 4800"), yellow(format(1870, 4800)));
    EXPECT_EQ(pay(w), text(2156));
    EXPECT_EQ(command(w, "tax 1500"), yellow(format(1870, 1500)));
    // 700 gold left: one more payment, then too little.
    EXPECT_EQ(pay(w), format(2157, 500));
    EXPECT_EQ(pay(w), text(2155));
    EXPECT_EQ(fundText(w), format(2152, 100, 2000, 20));

    // Past 06:00 the day's rent is charged once, whichever collector's loop comes first.
    from = w.p.mark(0);
    const std::vector<Reply> moved = command(w, "adjusttime " + std::to_string(pastNextSix()));
    ASSERT_FALSE(moved.empty());
    EXPECT_TRUE(fundBecomes(w, 1900, 6)) << fundText(w);
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_EQ(fundText(w), format(2152, 100, 1900, 19)) << "charged once";

    // A fund the next day's rent takes below 0: the members are mailed and the guild dissolved.
    EXPECT_EQ(command(w, "tax 50"), yellow(format(1870, 50)));
    from = w.p.mark(0);
    ASSERT_FALSE(command(w, "adjusttime day").empty());
    EXPECT_TRUE(w.p.toldFrom(from, text(1473), 8000)) << e2e::linesFrom(w.p, from);
    EXPECT_TRUE(w.p.toldFrom(from, text(1466))) << e2e::linesFrom(w.p, from);
    EXPECT_TRUE(counted("SELECT count(1) FROM tbl_guild_bak WHERE guildID=" + std::to_string(guildId), 1));
    EXPECT_TRUE(counted("SELECT count(1) FROM tbl_guild WHERE guildID=" + std::to_string(guildId), 0));
    EXPECT_EQ(fundText(w), text(2153)) << "no guild to pay for";
    EXPECT_TRUE(logHas("guild.log", "writeOffGuildStart"));
    // Two payments of 500 left 200 of the 1,200 gold, as the logout's save shows.
    w.p.c.close();
    EXPECT_TRUE(counted("SELECT Gold FROM tbl_character WHERE CdKey='" + std::string(kGm) + "'", 200))
        << e2e::count("SELECT Gold FROM tbl_character WHERE CdKey='" + std::string(kGm) + "'");

    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(e2e::Clock::now() - started).count();
    std::printf("rent e2e ran %lld s\n", static_cast<long long>(seconds));
}

}  // namespace

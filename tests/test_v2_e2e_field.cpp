// The sample's ranking keepers, watcher, boss box and standing enemy against the real server on a copy of
// the sample installation, all on one server. Alice registers on the gold ranking (twice: the second time
// she is told she already is), reads its first page with her own line marked, and finds the duel ranking
// empty; she drops gold nine cells from the watcher (it speaks) and ten (it stays silent). Bob joins her
// party in the aisle; Alice opens the boss box and both are sent to its destination. Back in the aisle,
// Alice turns to the standing enemy two cells off: both hand over their hunting order and fight it; won,
// it vanishes, both are sent on and it comes back within two minutes.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "dravo_client.h"
#include "support/e2e_masters.h"
#include "support/test_env.h"

namespace {

using e2e::Line;
using e2e::Master;
using e2e::ShopWindow;
using e2e::Walker;
using testenv::gbk;

constexpr const char* kA = "alice";
constexpr const char* kB = "bob";
constexpr int kAliceGold = 1000;

constexpr int kNone = 0, kOk = 1, kPrev = 16;
constexpr int kGoldMenu = 348, kGoldPage = 349, kGoldNotice = 352;
constexpr int kDuelMenu = 250, kDuelPage = 251;
constexpr int kBigInputType = 11;

constexpr int kOrderSlot = 9, kSpareOrderSlot = 10;
// Strong enough to beat the enemy's group in a few turns.
constexpr const char* kStrong = "Lv=1, Vital=1000, Str=1000, Tough=1000, Quick=1000, Magic=1000";
constexpr int kLongWaitMs = 20000;      // a battle's turn, from the commands to its end
constexpr int kRespawnWaitMs = 200000;  // one minute after its defeat, seen by a loop that runs each minute
constexpr int kSide1First = 10, kSide1End = 20;  // side 1's entries
constexpr size_t kListHp = 1;                    // of an entry's values in a battle list
constexpr int kEnemyImage = 100302;              // its image in the sample's row
constexpr size_t kDescribedImage = 5;            // of a description in an nsY line

// The position and walk sequence of a map line ("GmNM") from `from` on, which a warp sends.
std::optional<std::vector<std::string>> mapLine(e2e::Player& p, size_t from, int ms = e2e::kWaitMs) {
    const auto line = p.findFrom(from, "GmNM", {}, ms);
    if (!line) return std::nullopt;
    auto f = e2e::fieldsOf(*line);
    if (f.size() < 13) return std::nullopt;
    return f;
}

class V2FieldE2E : public e2e::MasterTest {
  protected:
    void rankings(Walker& a);
    void watcher(Walker& a);
    void joinParty(Walker& a, Walker& b);
    void bossBox(Walker& a, Walker& b);
    void standEnemy(Walker& a, Walker& b);

    void configure() override {
        // The party answers each turn at once, faster than a client shows it.
        inst->setKey("dravo.cf", "anitcheatingflg", "0");
        addToScript(std::string(e2e::kNoDodge) + e2e::kNoSurprise);
    }
    // The standing enemy's image in the last description of it from `from` on, waiting up to ms until
    // one with `image` came (any image when -1); nullopt when none came.
    static std::optional<int> enemyImage(e2e::Player& p, size_t from, int image, int ms) {
        const std::string name = gbk(e2e::masterSpot(Master::StandEnemy).name);
        const auto line = p.findFrom(
            from, "nsY",
            [&](const std::string& l) {
                const auto d = e2e::describedIn(l, name);
                return d.size() > kDescribedImage &&
                       (image < 0 || e2e::leadingInt(d[kDescribedImage]) == image);
            },
            ms);
        if (!line) return std::nullopt;
        return e2e::leadingInt(e2e::describedIn(*line, name)[kDescribedImage]);
    }
    // Both members hit the first standing enemy of each turn's list until the battle is won.
    static bool fight(Walker& a, Walker& b, size_t from);

    // Moves the walker to where a map line put it.
    static void movedBy(Walker& w, const std::vector<std::string>& map) {
        w.x = dravo_client::decodeInt(map[5]);
        w.y = dravo_client::decodeInt(map[6]);
        w.seq = dravo_client::decodeInt(map[12]);
    }
    // Both map lines put their walkers on cell `to`; each walker moves there.
    static void bothSentTo(Walker& a, const std::vector<std::string>& mapA, Walker& b,
                           const std::vector<std::string>& mapB, const e2e::Cell& to) {
        for (const auto* m : {&mapA, &mapB}) {
            EXPECT_EQ(dravo_client::decodeInt((*m)[2]), to.floor);
            EXPECT_EQ(dravo_client::decodeInt((*m)[5]), to.x);
            EXPECT_EQ(dravo_client::decodeInt((*m)[6]), to.y);
        }
        movedBy(a, mapA);
        movedBy(b, mapB);
    }
};

void V2FieldE2E::rankings(Walker& a) {
    ASSERT_NO_FATAL_FAILURE(walkTo(a, Master::GoldRanking));
    auto menu = face(a, Master::GoldRanking, kGoldMenu);
    ASSERT_TRUE(menu) << "no gold ranking menu";
    // "6": registered.
    auto notice = reply(a, *menu, kNone, "6", kGoldNotice);
    ASSERT_TRUE(notice) << "no notice of the registration";
    EXPECT_EQ(notice->text, gbk("已经登记到富豪排行榜了。"));
    // "6" again on the menu opened again: already registered.
    menu = face(a, Master::GoldRanking, kGoldMenu);
    ASSERT_TRUE(menu);
    notice = reply(a, *menu, kNone, "6", kGoldNotice);
    ASSERT_TRUE(notice) << "no notice of the second registration";
    EXPECT_EQ(notice->text, gbk("你已经登记在富豪排行榜上了。"));
    // "4": the first page, her line marked, first.
    menu = face(a, Master::GoldRanking, kGoldMenu);
    ASSERT_TRUE(menu);
    const auto page = reply(a, *menu, kNone, "4", kGoldPage);
    ASSERT_TRUE(page) << "no gold ranking page";
    EXPECT_EQ(page->type, kBigInputType);
    EXPECT_EQ(page->buttons, kOk);
    const size_t own = page->text.find(gbk("★"));
    ASSERT_NE(own, std::string::npos) << page->text;
    const size_t first = page->text.find("1st", own);
    ASSERT_NE(first, std::string::npos) << page->text;
    EXPECT_LT(first, page->text.find('\n', own)) << page->text;
    EXPECT_NE(page->text.find(std::to_string(kAliceGold), first), std::string::npos) << page->text;
    EXPECT_NE(page->text.find("alice_hero", first), std::string::npos) << page->text;

    // The duel ranking's top list with nobody on it.
    ASSERT_NO_FATAL_FAILURE(walkTo(a, Master::DuelRanking));
    const auto duel = face(a, Master::DuelRanking, kDuelMenu);
    ASSERT_TRUE(duel) << "no duel ranking menu";
    const auto empty = reply(a, *duel, kNone, "5", kDuelPage);
    ASSERT_TRUE(empty) << "no duel ranking page";
    EXPECT_EQ(empty->buttons, kPrev | kOk);
    EXPECT_EQ(empty->text.rfind(gbk("目前还没有人登记在排行榜上。"), 0), 0u) << empty->text;
}

void V2FieldE2E::watcher(Walker& a) {
    const e2e::MasterSpot& spot = e2e::masterSpot(Master::WatchEvent);
    // Nine cells west of the watcher, facing west along the aisle: the watcher speaks.
    const int nine = spot.x - e2e::kWatchRange;
    ASSERT_GT(a.x, nine);
    walk(a, std::string(static_cast<size_t>(a.x - nine), 'g'));
    ASSERT_EQ(a.x, nine);
    turn(a, e2e::kFaceWest);
    size_t from = a.p.mark(200);
    a.p.c.sendLine(Line("woz").i(a.x).i(a.y).i(10));
    EXPECT_TRUE(e2e::npcSaid(a.p, from, gbk("别把金币乱丢在地上！")))
        << "the watcher said nothing at 9 cells";
    // Ten cells off: nothing. The fence: the gold shown after the drop.
    walk(a, "g");
    turn(a, e2e::kFaceWest);
    from = a.p.mark(200);
    a.p.c.sendLine(Line("woz").i(a.x).i(a.y).i(10));
    EXPECT_TRUE(a.p.findFrom(from, "aPc")) << "the gold was not dropped";
    a.p.pump(500);
    EXPECT_FALSE(e2e::npcSaid(a.p, from, gbk("别把金币乱丢在地上！"), 0)) << "the watcher spoke at 10 cells";
}

void V2FieldE2E::joinParty(Walker& a, Walker& b) {
    for (Walker* w : {&a, &b}) {
        w->p.c.sendLine(Line("dcMv").i(1));  // bit 0: accepts party requests
        ASSERT_TRUE(w->p.next("SkBD"));
    }
    // Bob comes into the aisle west of Alice and asks to join her.
    ASSERT_NO_FATAL_FAILURE(walkTo(b, Master::Jobsmaster));
    const int west = a.x - 1;
    walk(b, std::string(static_cast<size_t>(std::abs(b.x - west)), b.x > west ? 'g' : 'c'));
    ASSERT_EQ(b.x, a.x - 1);
    turn(b, e2e::kFaceEast);
    b.p.pump(300);
    const size_t from = b.p.mark(100);
    b.p.c.sendLine(Line("zn").i(b.x).i(b.y).i(1));
    ASSERT_TRUE(b.p.sawLine(from, "bNY 1 1 \n")) << "Bob did not join";
    a.p.pump(300);
}

void V2FieldE2E::bossBox(Walker& a, Walker& b) {
    ASSERT_NO_FATAL_FAILURE(walkTo(a, Master::BossBox));
    b.p.pump(300);
    turn(a, e2e::kFaceSouth);
    a.p.pump(200);
    const size_t fromA = a.p.mark(100), fromB = b.p.mark(100);
    a.p.c.sendLine(Line("fIM").i(a.x).i(a.y).i(e2e::kFaceSouth));
    // No box table in the sample: the prizes are not looked at, only the journey.
    const auto mapA = mapLine(a.p, fromA), mapB = mapLine(b.p, fromB);
    ASSERT_TRUE(mapA) << "Alice was not sent on";
    ASSERT_TRUE(mapB) << "Bob was not sent on";
    bothSentTo(a, *mapA, b, *mapB, e2e::kBossBoxDestination);
}

bool V2FieldE2E::fight(Walker& a, Walker& b, size_t from) {
    const auto isList = [](const std::string& l) { return e2e::startsWith(e2e::payloadOf(l), "C|"); };
    size_t at = from;
    for (int turn = 0; turn < 30; ++turn) {
        const auto list = a.p.findFrom(at, "LYIm", isList, kLongWaitMs);
        if (!list) return false;
        for (size_t k = at; k < a.p.lines.size(); ++k)
            if (a.p.lines[k] == *list) at = k + 1;
        std::string target;
        for (int e = kSide1First; e < kSide1End && target.empty(); ++e) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "%X", e);  // the battle lines name entries in hexadecimal
            const auto r = e2e::battleListRecord(e2e::payloadOf(*list), hex);
            if (r && (*r)[kListHp] > 0) target = hex;
        }
        // The list of a finished battle holds nobody.
        if (target.empty()) return turn > 0 && e2e::payloadOf(*list).rfind("C|20", 0) == 0;
        for (Walker* w : {&a, &b})
            for (int i = 0; i < 2; ++i) w->p.c.sendLine(Line("Rg").s("H|" + target));
    }
    return false;
}

void V2FieldE2E::standEnemy(Walker& a, Walker& b) {
    // Back into the aisle by the street (Bob follows), to the enemy's column two cells north of it.
    const e2e::MasterSpot& enemy = e2e::masterSpot(Master::StandEnemy);
    walk(a, std::string(static_cast<size_t>(a.x - e2e::kMasterAisleEntryX), 'g') +
                std::string(static_cast<size_t>(e2e::kMasterAisleY - a.y), 'e') +
                std::string(static_cast<size_t>(enemy.x - e2e::kMasterAisleEntryX), 'c'));
    ASSERT_EQ(a.x, enemy.x);
    ASSERT_EQ(a.y, e2e::kMasterAisleY);
    b.p.pump(300);
    const size_t fromA = a.p.mark(100), fromB = b.p.mark(100);
    turn(a, enemy.dir);
    const auto start = a.p.findFrom(fromA, "dAgg");
    ASSERT_TRUE(start) << "no battle with the standing enemy";
    EXPECT_NE(start->rfind("dAgg 0 ", 0), 0u) << *start;
    EXPECT_TRUE(b.p.findFrom(fromB, "dAgg")) << "Bob is not in the battle";
    const std::string cleared = gbk("清除了 讨伐令 。");
    EXPECT_TRUE(a.p.toldFrom(fromA, cleared)) << "Alice kept her order";
    EXPECT_TRUE(b.p.toldFrom(fromB, cleared)) << "Bob kept his order";
    EXPECT_TRUE(logHas("item.log", "AutoBossDel")) << testenv::readFile(inst->file("log/item.log"));

    ASSERT_TRUE(fight(a, b, fromA)) << "the party did not win\n" << e2e::linesFrom(a.p, fromA);
    a.p.pump(300);
    const size_t wonA = fromA;
    for (Walker* w : {&a, &b}) w->p.c.sendLine(Line("eL").i(0));  // back on the map
    // Won: the enemy vanishes, both are sent to the winners' cell.
    const auto mapA = mapLine(a.p, wonA, kLongWaitMs), mapB = mapLine(b.p, fromB, kLongWaitMs);
    ASSERT_TRUE(mapA) << "Alice was not sent on\n" << e2e::linesFrom(a.p, wonA) << server->output();
    ASSERT_TRUE(mapB) << "Bob was not sent on";
    bothSentTo(a, *mapA, b, *mapB, e2e::kStandEnemyWinners);
    EXPECT_TRUE(enemyImage(a.p, wonA, 0, e2e::kWaitMs)) << "the enemy did not vanish";
    const size_t gone = a.p.mark(100);
    EXPECT_TRUE(enemyImage(a.p, gone, kEnemyImage, kRespawnWaitMs))
        << "the enemy did not come back\n"
        << e2e::linesFrom(a.p, wonA) << server->output();
}

TEST_F(V2FieldE2E, RankingsWatcherBossBoxAndStandingEnemy) {
    Walker a, b;
    ASSERT_NO_FATAL_FAILURE(come(a, kA, e2e::goldSeed(kAliceGold) + ", " + kStrong,
                                 {e2e::masterItem(e2e::kHuntingOrder, kOrderSlot),
                                  e2e::masterItem(e2e::kHuntingOrder, kSpareOrderSlot)}));
    ASSERT_NO_FATAL_FAILURE(come(b, kB, e2e::goldSeed(kAliceGold) + ", " + kStrong,
                                 {e2e::masterItem(e2e::kHuntingOrder, kOrderSlot)}));
    {
        SCOPED_TRACE("rankings");
        rankings(a);
    }
    {
        SCOPED_TRACE("watcher");
        watcher(a);
    }
    {
        SCOPED_TRACE("party");
        ASSERT_NO_FATAL_FAILURE(joinParty(a, b));
    }
    {
        SCOPED_TRACE("boss box");
        ASSERT_NO_FATAL_FAILURE(bossBox(a, b));
    }
    {
        SCOPED_TRACE("standing enemy");
        ASSERT_NO_FATAL_FAILURE(standEnemy(a, b));
    }
}

}  // namespace

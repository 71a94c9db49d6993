// Guild-monster battles in-process: the level and stage rules on guild monster records, the wild
// table, the monster's character, its appearance in the turn movie and the call item.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "battle/battle_guildmon.h"
#include "battle/battle_movie.h"
#include "battle/battle_record.h"
#include "battle/battle_services.h"
#include "battle/battle_turn.h"
#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_services.h"
#include "char/enemy.h"
#include "core/setup_config.h"
#include "guild/guild_services.h"
#include "item/item_handlers.h"
#include "support/battle_fixture.h"
#include "support/queued_random.h"
#include "test_world_fixture.h"

namespace {

// Builds monsters from small hand-written tables and checks what the game code makes of them. The
// first fixture loads one enemy base and seven enemies and points the global kind and rank tables
// at its own arrays, so the numbers expected later can be worked out from those rows. Its tests
// turn a guild record, or null for a wild monster, into a character and read the character's
// fields. The derived fixture puts such a character into a running battle by hand and compares the
// movie text, or counts character records to see that none is left behind. Random draws are queued
// beforehand, which fixes the wild row and level.
constexpr int kGuildEnemyId = 7;
constexpr int kMonsterImage = 101500;

// Shared state of the tests: the global kind and rank tables point into this object's own arrays,
// and monsters passed to keep() are released when the test ends.
class BattleGuildMonster : public battletest::BattleFixture {
  protected:
    BattleGuildMonster() : BattleFixture({.defaultRules = true, .battles = 4}) {}
    void SetUp() override {
        BattleFixture::SetUp();
        battle = fightingBattle();
        ASSERT_GE(battle, 0);
        writeMonsters();
        GUILD_monsterKindTable = kinds_;
        GUILD_monsterKindNum = 3;
        GUILD_monsterRankTable = ranks_;
        GUILD_monsterRankNum = 7;
    }
    void TearDown() override {
        // The globals must not outlast the arrays they point to, which are members of this object
        // and go away with it.
        GUILD_monsterKindTable = nullptr;
        GUILD_monsterKindNum = 0;
        GUILD_monsterRankTable = nullptr;
        GUILD_monsterRankNum = 0;
        // A test may have ended the battle, which already frees the monster standing in it, so
        // each pointer is checked before it is freed.
        for (Chara* c : made_)
            if (c && CHAR_CheckCharPointer(c)) CHAR_freeChara(c);
        BattleFixture::TearDown();
    }

    // One enemy base without attributes; the six wild monsters and the guild kind's enemy made of it.
    void writeMonsters() {
        worldtest::setupFile(SetupConfig.enemybasefile, tmp, "gm_base.txt",
                             enemyBaseRow("wildbase", kMonsterImage));
        std::string rows;
        // Style 3 is given to every row so that a guild monster's style of 0 can be told from a
        // copied one. The highest id, 305605, also fixes the map size of 305606 that the error
        // line prints.
        for (int id : {305600, 305601, 305602, 305603, 305604, 305605, kGuildEnemyId})
            rows += enemyRow({.name = "m" + std::to_string(id), .id = id, .style = 3}) + "\n";
        worldtest::setupFile(SetupConfig.enemyfile, tmp, "gm_enemy.txt", rows);
        // A failed ASSERT here returns from the lambda only, not from SetUp.
        maptest::captured([] {
            ASSERT_EQ(ENEMY_readEnemyBaseFile(), 1);
            ASSERT_EQ(ENEMY_readEnemyFile(), 1);
        });
    }
    // Notes the character for TearDown and hands it back, so a making call can be wrapped in
    // place. Null may be passed, since TearDown skips it.
    Chara* keep(Chara* c) {
        made_.push_back(c);
        return c;
    }

    // Kind 1 names an id beyond the enemy id map, kind 2 one inside it that no row has.
    GuildMonsterKindRow kinds_[3] = {
        {.enemyId = kGuildEnemyId, .se = 3, .bg = 4}, {.enemyId = 999999}, {.enemyId = 100}};
    // A record's metamorph picks the row, and the level is r1 x maxIntake / r2. Row 3 with an
    // intake of 40 gives 3 x 40 / 2 = 60, and row 6 with an intake of 2 gives 5 x 2 / 2 = 5.
    // Changing these rows changes the levels expected below.
    GuildMonsterRankRow ranks_[7] = {{.r1 = 1, .r2 = 1}, {.r1 = 2, .r2 = 1}, {.r1 = 3, .r2 = 0},
                                     {.r1 = 3, .r2 = 2}, {.r1 = 1, .r2 = 1}, {.r1 = 1, .r2 = 1},
                                     {.r1 = 5, .r2 = 2}};
    std::vector<Chara*> made_;
};

TEST_F(BattleGuildMonster, LevelAndStageRules) {
    const GuildMonsterRankRow zero{.r1 = 7, .r2 = 0}, half{.r1 = 3, .r2 = 2};
    // A divisor of 0 cannot be used, so the level is a fixed 25, whatever r1 and the intake are. A
    // missing row gives the same.
    EXPECT_EQ(BATTLE_guildMonsterLevel(&zero, 40), 25);
    EXPECT_EQ(BATTLE_guildMonsterLevel(nullptr, 40), 25);
    EXPECT_EQ(BATTLE_guildMonsterLevel(&half, 40), 60);
    // 2000000000 x 2 / 1 is 4000000000, above the largest 32-bit value of 2147483647, so the
    // result is capped rather than wrapped to a negative level.
    const GuildMonsterRankRow huge{.r1 = 2000000000, .r2 = 1};
    EXPECT_EQ(BATTLE_guildMonsterLevel(&huge, 2), INT32_MAX) << "held within 32 bits";
    GuildMonsterRecord r{};
    // Only metamorph matters for the mark: 6 gives 2 and 3 gives 1, and no record at all gives the
    // same mark as 6.
    r.metamorph = 6;
    EXPECT_EQ(BATTLE_guildMonsterStageMark(&r), 2);
    r.metamorph = 3;
    EXPECT_EQ(BATTLE_guildMonsterStageMark(&r), 1);
    EXPECT_EQ(BATTLE_guildMonsterStageMark(nullptr), 2) << "a wild monster";
}

TEST_F(BattleGuildMonster, AGuildsMonsterTakesItsKindLevelAndName) {
    GuildMonsterRecord r{};
    std::snprintf(r.monsterName, sizeof r.monsterName, "Fluffy");
    r.monsterID = 0;
    r.metamorph = 3;  // 3 x 40 / 2
    r.maxIntake = 40;
    Chara* c = keep(BATTLE_makeGuildMonsterEnemies(&r));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->data[CHAR_WHICHTYPE], 70);
    EXPECT_EQ(c->data[CHAR_LV], 60);
    EXPECT_STREQ(CHAR_getChar(c, CHAR_NAME), "Fluffy");
    EXPECT_EQ(c->data[CHAR_BASEIMAGENUMBER], kMonsterImage);
    EXPECT_EQ(c->data[CHAR_EXP], 0) << "a guild monster gives no experience";
    EXPECT_EQ(c->data[CHAR_ENEMY_STYLE], 0) << "no attack style";
    EXPECT_EQ(c->data[CHAR_HP], c->data[CHAR_MAXHP]);
    EXPECT_EQ(c->data[CHAR_FP], c->data[CHAR_MAXFP]);
    // The character refers to the caller's record itself, not to a copy.
    EXPECT_EQ(CHAR_getPtr<GuildMonsterRecord>(c, CHAR_GUILDMONSTER_PTR), &r);
    // Wild row 0 leaves the same 0 here, so this field alone does not tell a guild's monster from
    // a wild one; the record pointer does, being null for a wild one.
    EXPECT_EQ(c->data[CHAR_GUILDMONSTER_WILDROW], 0);

    // An enemy id that names no enemy: the id and the map size (the highest id + 1), then the error.
    for (const auto& [kind, idLine] : {std::pair{1, "999999/305606"}, std::pair{2, "100/305606"}}) {
        SCOPED_TRACE(kind);
        r.monsterID = kind;
        const std::string out =
            maptest::captured([&] { EXPECT_EQ(BATTLE_makeGuildMonsterEnemies(&r), nullptr); });
        // Both texts must appear, the id line ahead of the error. The search from id + 1 below
        // then finds any second printing of the id line.
        const size_t id = out.find(idLine), error = out.find("GuildMonster Enemy Array Error!");
        ASSERT_NE(id, std::string::npos) << out;
        ASSERT_NE(error, std::string::npos) << out;
        EXPECT_LT(id, error) << out;
        EXPECT_EQ(out.find(idLine, id + 1), std::string::npos) << "printed once: " << out;
    }
}

TEST_F(BattleGuildMonster, ANameFillingAllOfItsBytesIsReadNoFurther) {
    GuildMonsterRecord r{};
    // With no terminating zero, a plain string copy would run on into the fields behind the name.
    // The copy has to stop at the size of the field and add its own end.
    std::memset(r.monsterName, 'A', sizeof r.monsterName);  // no end within the name
    r.monsterID = 0;
    r.metamorph = 3;
    r.maxIntake = 40;
    Chara* c = nullptr;
    maptest::captured([&] { c = keep(BATTLE_makeGuildMonsterEnemies(&r)); });
    ASSERT_NE(c, nullptr);
    // The character's name holds 31 bytes and its end.
    EXPECT_EQ(std::string(CHAR_getChar(c, CHAR_NAME)), std::string(sizeof r.monsterName, 'A'));
}

TEST_F(BattleGuildMonster, WildDrawsFollowTheWildTable) {
    struct Case {
        int draw, row, levelDraw, level, enemyId;
    };
    // The draws sit on the edges of the rows: 9 and 10 part rows 0 and 1, 19 and 20 rows 1 and 2,
    // 39 and 40 rows 2 and 3, and 99 is the highest draw. Row 0 is fixed at level 50 and row 1 at
    // level 10.
    const Case cases[] = {
        {0, 0, 50, 50, 305600},  {9, 0, 50, 50, 305600},  {10, 1, 10, 10, 305601}, {19, 1, 10, 10, 305601},
        {20, 2, 55, 55, 305602}, {39, 2, 60, 60, 305602}, {40, 3, 50, 50, 305603}, {60, 4, 57, 57, 305604},
        {80, 5, 51, 51, 305605}, {99, 5, 60, 60, 305605},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.draw);
        QueuedRandom q;
        // The order of the pushes is the order of the questions: first the row out of 0 to 99,
        // then the level out of 50 to 60. For draw 20 the queue is 20, 55, which makes enemy
        // 305602 at level 55.
        q.push(c.draw);
        if (c.row >= 2) q.push(c.levelDraw);  // rows 0 and 1 have one level: no draw
        q.setFallback(0);
        Chara* m = BATTLE_makeGuildMonsterEnemies(nullptr);
        ASSERT_NE(m, nullptr);
        // Frees the monster at the end of each pass, also when an ASSERT leaves the test early.
        struct Freed {
            Chara* c;
            ~Freed() { CHAR_freeChara(c); }
        } freed{m};
        ASSERT_FALSE(q.asked().empty());
        EXPECT_EQ(q.asked()[0], (battletest::Range{0, 99}));
        if (c.row >= 2) {
            EXPECT_EQ(q.asked()[1], (battletest::Range{50, 60}));
        }
        EXPECT_EQ(m->data[CHAR_GUILDMONSTER_WILDROW], c.row);
        EXPECT_EQ(m->data[CHAR_ENEMY_ID], c.enemyId);
        EXPECT_EQ(m->data[CHAR_LV], c.level);
        // A wild monster is named after its enemy base, not after its enemy row, whose name would
        // be "m305600" or the like.
        EXPECT_STREQ(CHAR_getChar(m, CHAR_NAME), "wildbase");
        EXPECT_EQ(CHAR_getPtr<GuildMonsterRecord>(m, CHAR_GUILDMONSTER_PTR), nullptr);
    }
}

TEST_F(BattleGuildMonster, TheSampleWorldHoldsEveryWildMonster) {
    std::snprintf(SetupConfig.enemybasefile, sizeof SetupConfig.enemybasefile, "%s/data/enemybase.txt",
                  DRAVO_SAMPLE_DIR);
    std::snprintf(SetupConfig.enemyfile, sizeof SetupConfig.enemyfile, "%s/data/enemy.txt", DRAVO_SAMPLE_DIR);
    maptest::captured([] {
        ASSERT_EQ(ENEMY_readEnemyBaseFile(), 1);
        ASSERT_EQ(ENEMY_readEnemyFile(), 1);
    });
    // One draw for each of the six wild rows, the lowest that selects it, so an enemy lacking in
    // the sample data shows up as a null monster.
    for (int draw : {0, 10, 20, 40, 60, 80}) {
        SCOPED_TRACE(draw);
        QueuedRandom q;
        q.push(draw);
        q.setFallback(0);
        Chara* m = BATTLE_makeGuildMonsterEnemies(nullptr);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->data[CHAR_WHICHTYPE], 70);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(m->data[CHAR_ATTRIB_EARTH + i], 0) << "no attributes";
        CHAR_freeChara(m);
    }
}

class GuildMonsterInBattle : public BattleGuildMonster {
  protected:
    // A monster in side 0's extra slot, called for the player of entry `owner`.
    Chara* callIn(GuildMonsterRecord* r, int owner) {
        // With no record, the fallback of 0 picks wild row 0, so the monster is enemy 305600 at
        // level 50, named "wildbase".
        QueuedRandom q;
        q.setFallback(0);
        Chara* m = keep(BATTLE_makeGuildMonsterEnemies(r));
        // EXPECT and not ASSERT, because gtest's fatal checks can only be used in functions
        // returning void.
        EXPECT_NE(m, nullptr);
        BattleEntry& extra = BattleArray[battle].side[0].extra;
        BATTLE_clearEntry(&extra);
        BATTLE_setEntryChara(&extra, m);
        // The link is needed in both directions: the entry knows its character, and the character
        // knows its entry, battle and side.
        CHAR_setPtr(m, CHAR_BATTLEENTRY_PTR, &extra);
        extra.data[BATTLE_ENTRY_BID] = owner;
        m->data[CHAR_BATTLEINDEX] = battle;
        m->data[CHAR_BATTLESIDE] = 0;
        return m;
    }
    std::string show() {
        // Starting the movie anew drops what an earlier action wrote, so the text returned holds
        // this one action behind the leading "M|".
        BATTLE_movieStart();
        BATTLE_guildMonsterAction(battle, BATTLE_ENTRY_EXTRA0);
        return BATTLE_movieText();
    }
};

TEST_F(GuildMonsterInBattle, TheMovieShowsTheMonsterWithItsPlayer) {
    Chara* a = fighter(0, 0);
    Chara* b = fighter(0, 1);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    GuildMonsterRecord r{};
    // The bar separates the fields of the movie, so one inside a name has to be escaped:
    // "Fluffy|x" is expected as "Fluffy\zx".
    std::snprintf(r.monsterName, sizeof r.monsterName, "Fluffy|x");
    r.monsterID = 0;
    r.metamorph = 6;
    r.maxIntake = 2;  // 5 x 2 / 2
    Chara* m = callIn(&r, 1);
    for (int i = 0; i < 4; ++i) m->data[CHAR_ATTRIB_EARTH + i] = m->data[CHAR_CURRENTEARTH + i] = 0;
    // One bit per attribute it has now, whatever its base says.
    m->data[CHAR_ATTRIB_EARTH] = 10;
    // Earth has a base value but no current one, water the reverse. Reading the base values
    // instead would set the wrong bit in the last field.
    m->data[CHAR_CURRENTWATER] = 10;
    std::string movie = show();
    char want[256];
    std::snprintf(want, sizeof want, "M|GMN|m32|2|p1|se3|bg4|Fluffy\\zx|%X|5|%X|%X|%X|%X|2000009|",
                  kMonsterImage, m->data[CHAR_HP], m->data[CHAR_MAXHP], m->data[CHAR_FP],
                  m->data[CHAR_MAXFP]);
    EXPECT_EQ(movie, want);

    // The player of the stored entry has left: the first remaining player of the side stands in.
    BattleArray[battle].side[0].entry[1] = BattleEntry{};
    BATTLE_setEntryChara(&BattleArray[battle].side[0].entry[1], nullptr);
    movie = show();
    EXPECT_NE(movie.find("GMN|m32|2|p0|"), std::string::npos) << movie;
    EXPECT_EQ(BattleArray[battle].side[0].extra.data[BATTLE_ENTRY_BID], 0);
    (void)b;
}

TEST_F(GuildMonsterInBattle, TheTestLineNeedsEveryPlayerInDebugMode) {
    // Player a stays in debug mode throughout, so the outcome of each case hangs on b alone.
    Chara* a = fighter(0, 0);
    Chara* b = fighter(1, 1);
    Chara* ridden = petOf(b, 0);
    Chara* m = callIn(nullptr, 0);
    command(m, BATTLE_COM_ATTACK, 10, -1);
    CHAR_setWorkFlg(__FILE__, __LINE__, a, CHAR_WORKFLG_DEBUGMODE, 1);
    struct Case {
        const char* what;
        bool bDebug, bRides, testLine;
    };
    const Case cases[] = {
        {"every player in debug mode", true, false, true},
        {"one player not", false, false, false},
        {"a riding player not: it counts as the player", false, true, false},
        {"a riding player too", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CHAR_setWorkFlg(__FILE__, __LINE__, b, CHAR_WORKFLG_DEBUGMODE, c.bDebug ? 1 : 0);
        // 0 puts b on the pet in its first place and -1 on foot. While b rides, entry 11 (side 1,
        // place 1) yields the pet instead of the player, so a check looking only at the entry's
        // character would miss b's own flag.
        b->data[CHAR_RIDEPET] = c.bRides ? 0 : -1;
        ASSERT_EQ(BATTLE_getEntryChara(battle, 11), c.bRides ? ridden : b);
        const std::string movie = show();
        if (c.testLine) {
            // A search limited to position 0 tests for a prefix. The test line comes first in the
            // movie, before the monster is shown.
            EXPECT_EQ(movie.rfind("M|CHT|14|4|3|0|", 0), 0u) << movie;
            EXPECT_NE(movie.find("skill=-1,target=10,tech=-1"), std::string::npos) << movie;
        } else {
            EXPECT_EQ(movie.rfind("M|GMN|", 0), 0u) << movie;
        }
    }
    b->data[CHAR_RIDEPET] = -1;
}

// The used records of the character table.
int charactersInUse() {
    int n = 0;
    for (int i = 0; i < CHAR_charaNum; ++i) n += CHAR_charaArray[i].data[CHAR_USE] != 0;
    return n;
}

TEST_F(GuildMonsterInBattle, AMonsterTheBattleStillHoldsLeavesWithIt) {
    fighter(0, 0);
    const int before = charactersInUse();
    Chara* m = callIn(nullptr, 0);  // called in, the battle ends before it acts
    ASSERT_EQ(charactersInUse(), before + 1);
    BATTLE_FinishBattle(battle);
    EXPECT_EQ(charactersInUse(), before);
    EXPECT_EQ(m->data[CHAR_USE], 0);
    EXPECT_EQ(BATTLE_getEntryChara(&BattleArray[battle].side[0].extra), nullptr);
}

TEST_F(GuildMonsterInBattle, AMonsterThatNeverActedLeavesWhenItsSlotIsCalledAgain) {
    fighter(0, 0);
    const int before = charactersInUse();
    Chara* old = callIn(nullptr, 0);
    BattleRecord& rec = BattleArray[battle];
    rec.flags |= BATTLE_FLG_GUILDMONSTER;
    // 12800 is the value the call item itself writes here when it makes the wild monster certain.
    rec.side[0].guildColumn[0].early = 12800;  // a wild monster comes this turn
    QueuedRandom q;
    q.push(99);  // no dex rearrange
    q.setFallback(0);
    maptest::captured([&] { BATTLE_processTurn(battle); });
    EXPECT_EQ(old->data[CHAR_USE], 0) << "the monster standing in the slot was freed";
    Chara* now = BATTLE_getEntryChara(&rec.side[0].extra);
    EXPECT_NE(now, old);
    // The new monster may have acted and left within the same turn or may still stand in the slot.
    // Either way the count has to match what the slot holds.
    EXPECT_EQ(charactersInUse(), before + (now ? 1 : 0));
    BATTLE_FinishBattle(battle);
    EXPECT_EQ(charactersInUse(), before);
}

TEST_F(GuildMonsterInBattle, AWildMonsterShowsMarkTwoAndNoDisplayNumbers) {
    fighter(0, 0);
    callIn(nullptr, 0);
    const std::string movie = show();
    // Without a record there is no kind row to take se and bg from, so both are 0.
    EXPECT_EQ(movie.rfind("M|GMN|m32|2|p0|se0|bg0|wildbase|", 0), 0u) << movie;
}

TEST_F(GuildMonsterInBattle, TheCallItem) {
    Chara* a = fighter(0, 0);
    const int slot = 9;
    struct Case {
        const char* what;
        int gauge[3];
        int early;
        int mode;
        int wantGauge[3];
        int wantEarly;
        bool spent;
    };
    // A gauge of -1 means no monster in that place, and an early of -1 means the wild one is not
    // available either. A usable gauge is raised to 12800 and early is left alone; with none
    // usable, early is raised instead. The item is used up even when nothing can be raised, but
    // not when the player is not waiting for a command.
    const Case cases[] = {
        {"one usable monster becomes certain",
         {-1, 5, -1},
         0,
         BATTLE_CHARMODE_C_WAIT,
         {-1, 12800, -1},
         0,
         true},
        {"no monster: the wild one", {-1, -1, -1}, 0, BATTLE_CHARMODE_C_WAIT, {-1, -1, -1}, 12800, true},
        {"nothing available: only the token",
         {-1, -1, -1},
         -1,
         BATTLE_CHARMODE_C_WAIT,
         {-1, -1, -1},
         -1,
         true},
        {"not choosing in battle: nothing", {-1, 5, -1}, 0, BATTLE_CHARMODE_INIT, {-1, 5, -1}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BattleGuildMonsterColumn& col = BattleArray[battle].side[0].guildColumn[0];
        col = {nullptr, {c.gauge[0], c.gauge[1], c.gauge[2]}, c.early};
        // Each case needs an item of its own, since the spent ones are gone after use.
        const int item = worldtest::makeItem(4, 20);
        CHAR_setItemIndex(__FILE__, __LINE__, a, slot, item);
        a->data[CHAR_BATTLEMODE] = c.mode;
        BATTLE_movieStart();
        QueuedRandom q;
        q.setFallback(0);
        ITEM_guildmon(a, a, slot, -1);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(col.gauge[k], c.wantGauge[k]) << k;
        EXPECT_EQ(col.early, c.wantEarly);
        EXPECT_EQ(std::string(BATTLE_movieText()), c.spent ? "M|ITM|e7|r0|" : "M|");
        EXPECT_EQ(CHAR_getItemIndex(__FILE__, __LINE__, a, slot) == item, !c.spent);
        // An unspent item is taken out of the slot before it is deleted, so the character is not
        // left pointing at a deleted item.
        if (!c.spent) {
            CHAR_setItemIndex(__FILE__, __LINE__, a, slot, -1);
            ITEM_deleteItem(item, __FILE__, __LINE__);
        }
    }
}

}  // namespace

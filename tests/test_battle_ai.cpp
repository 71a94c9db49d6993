// The enemy AI on the real battle table: every condition code and target kind of a tactics line in
// three fighting worlds, the rules of the line walk (rates, amnesia, pickers that find nobody, the
// field that blocks a skill category, the actions and their command kinds), the speech conditions,
// and the counting and picking routines with their edge cases. Rolls are served from a queue.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "battle/battle_action.h"
#include "battle/battle_ai.h"
#include "battle/battle_entry.h"
#include "battle/battle_record.h"
#include "battle/battle_services.h"
#include "char/char_base.h"
#include "char/char_services.h"
#include "char/enemy.h"
#include "core/server.h"
#include "core/setup_config.h"
#include "support/battle_fixture.h"
#include "support/queued_random.h"
#include "test_world_fixture.h"

namespace {

using battletest::Range;

constexpr int kGameEpoch = 988284391;
// Tactics ids: a row per condition code (id = code) and per target kind (id = kKindRows + kind),
// each one line of rate 100 attacking; the line-walk rows follow.
constexpr int kKindRows = 1000;
constexpr int kWalkRows = 2000;
constexpr int kNoTarget = 77;  // what the caller put in the target field

struct Line {
    int code, kind, action, rate;
};

std::string aiRow(int id, const std::vector<Line>& lines) {
    std::vector<std::string> f(ENEMYAI_INTNUM, "");
    f[0] = std::to_string(id);
    for (size_t s = 0; s < lines.size(); ++s) {
        f[ENEMYAI_CONDITION1 + s] = std::to_string(lines[s].code);
        f[ENEMYAI_TARGET1 + s] = std::to_string(lines[s].kind);
        f[ENEMYAI_TECH1 + s] = std::to_string(lines[s].action);
        f[ENEMYAI_RATE1 + s] = std::to_string(lines[s].rate);
    }
    return worldtest::tabs(f);
}

class BattleAi : public battletest::BattleFixture {
  protected:
    BattleAi() : BattleFixture({.defaultRules = true}) {}
    void SetUp() override {
        BattleFixture::SetUp();
        SetupConfig.battledebugmsg = 0;
        battle = fightingBattle();
        ASSERT_GE(battle, 0);
        writeTables();
    }
    void TearDown() override {
        NowTime.sec = 0;
        BattleFixture::TearDown();
    }

    // The tactics rows of every code and kind, the line-walk rows, and a speech row per code.
    void writeTables() {
        std::string ai;
        for (int code = 0; code <= 94; ++code) ai += aiRow(code, {{code, 0, 7300, 100}});
        for (int kind = 0; kind <= 44; ++kind) ai += aiRow(kKindRows + kind, {{0, kind, 7300, 100}});
        ai += aiRow(kKindRows - 1, {{0, -1, 7300, 100}});
        for (const auto& [id, lines] : walkRows) ai += aiRow(id, lines);
        std::snprintf(SetupConfig.enemyaifile, sizeof SetupConfig.enemyaifile, "%s",
                      tmp.file("ai.txt").c_str());
        testenv::writeFile(SetupConfig.enemyaifile, ai);
        std::string talk;
        for (int code = 0; code <= 96; ++code) {
            std::vector<std::string> f(ENEMYMSG_INTNUM, "0");
            f[0] = std::to_string(code);
            for (int l = 0; l < ENEMYMSG_LINENUM; ++l) f[ENEMYMSG_CONDITION1 + l] = std::to_string(code);
            talk += worldtest::tabs(f);
        }
        std::snprintf(SetupConfig.enemymsgfile, sizeof SetupConfig.enemymsgfile, "%s",
                      tmp.file("msg.txt").c_str());
        testenv::writeFile(SetupConfig.enemymsgfile, talk);
        maptest::captured([] {
            ASSERT_GT(ENEMY_readEnemyAiFile(), 0);
            ASSERT_GT(ENEMY_readEnemyMsgFile(), 0);
        });
    }
    const std::vector<std::pair<int, std::vector<Line>>> walkRows = {
        {kWalkRows + 0, {}},                                                          // nothing
        {kWalkRows + 1, {{0, 0, 7400, 100}, {0, 0, 7300, 100}, {0, 0, 15001, 100}}},  // three always
        {kWalkRows + 2, {{0, 1, 7400, 100}, {0, 0, 7300, 100}}},                      // an ally first
        {kWalkRows + 3, {{95, 0, 7400, 100}, {-1, 0, 7400, 100}, {0, 0, 15000, 100}}},
        {kWalkRows + 4, {{0, 0, 7400, 0}, {0, 0, 7300, -1}, {0, 0, 16000, 100}}},
        {kWalkRows + 5, {{0, 0, 500, 100}, {0, 0, 600, 100}}},  // a category-3 skill's technique
        {kWalkRows + 6, {{0, 0, 700, 100}}},                    // a skill without a command kind
        {kWalkRows + 7, {{0, 0, 99999, 100}}},                  // no such technique
        {kWalkRows + 8, {{0, 0, 15002, 100}}},
    };

    // A fighter from whichever character list has room, of `kind`, with HP hp of maxHp.
    Chara* put(int side, int pos, int kind, int hp = 1000, int maxHp = 1000) {
        Chara* c = nullptr;
        for (int list : {2, 1, 0}) {
            if (used_[list] >= 4) continue;
            ++used_[list];
            c = worldtest::newChara(
                list, list == 0 ? CHAR_TYPEPLAYER : (list == 1 ? CHAR_TYPEPET : CHAR_TYPEENEMY));
            break;
        }
        EXPECT_NE(c, nullptr);
        if (!c) return nullptr;
        seat(battle, side, pos, c);
        c->data[CHAR_WHICHTYPE] = kind;
        c->data[CHAR_HP] = hp;
        c->data[CHAR_MAXHP] = maxHp;
        c->data[CHAR_FP] = c->data[CHAR_MAXFP] = 100;
        c->data[CHAR_BATTLECOM1] = BATTLE_COM_NONE;
        c->data[CHAR_BATTLEFLG] = 0;
        c->data[CHAR_RIDEPET] = -1;
        c->data[CHAR_BASEBASEIMAGENUMBER] = 101000;
        c->data[CHAR_ENEMY_BATTLEACTION] = -1;
        return c;
    }
    static void setStatus(Chara* c, std::initializer_list<int> fields, int value = 2) {
        for (int f : fields) entryOf(c)->data[f] = value;
    }
    static void allStatuses(Chara* c) {
        setStatus(c, {BATTLE_ENTRY_POISON, BATTLE_ENTRY_CONFUSION, BATTLE_ENTRY_STONE, BATTLE_ENTRY_SLEEP,
                      BATTLE_ENTRY_DRUNK, BATTLE_ENTRY_RECOVERYTURN, BATTLE_ENTRY_MAGABSORB,
                      BATTLE_ENTRY_ATKNULLIFY});
        setStatus(c, {BATTLE_ENTRY_AMNESIAFLAG}, 5);
    }
    // A player of side 0 that attacks from range this turn.
    static void ranged(Chara* c) {
        c->data[CHAR_BATTLECOM1] = BATTLE_COM_THROWITEM;
        c->data[CHAR_BATTLECOM3] = 200200;
    }
    BattleRecord& rec() { return BattleArray[battle]; }

    // W0, calm: the first turn of the day; the enemy alone at full HP and FP against one player at
    // full HP; a fallen opponent carries every status, ranged, of image group 0.
    Chara* calmWorld() {
        NowTime.sec = kGameEpoch + 3000;  // day
        Chara* e = put(1, 0, CHAR_TYPEENEMY);
        put(0, 0, CHAR_TYPEPLAYER);
        Chara* down = put(0, 5, CHAR_TYPEPLAYER, 10);
        allStatuses(down);
        ranged(down);
        down->data[CHAR_BASEBASEIMAGENUMBER] = 100100;
        knockOut(down);
        rec().turn = 0;
        return e;
    }
    // W1, hurt: the fourth turn, night; the enemy at 20 % HP and 4 % FP with an ally at 10 % HP
    // under every status, a lower level and an area technique; five players, mostly at 10 % HP, each
    // with some statuses, the first attacking from range.
    Chara* hurtWorld() {
        NowTime.sec = kGameEpoch;  // night
        Chara* e = put(1, 0, CHAR_TYPEENEMY, 200);
        e->data[CHAR_FP] = 4;
        Chara* ally = put(1, 1, CHAR_TYPEENEMY, 100);
        allStatuses(ally);
        Chara* p0 = put(0, 0, CHAR_TYPEPLAYER, 100);
        setStatus(p0, {BATTLE_ENTRY_POISON, BATTLE_ENTRY_CONFUSION, BATTLE_ENTRY_MAGABSORB,
                       BATTLE_ENTRY_RECOVERYTURN});
        ranged(p0);
        Chara* p1 = put(0, 1, CHAR_TYPEPLAYER, 600);
        setStatus(p1, {BATTLE_ENTRY_STONE, BATTLE_ENTRY_SLEEP, BATTLE_ENTRY_ATKABSORB});
        Chara* p2 = put(0, 2, CHAR_TYPEPLAYER, 100);
        setStatus(p2, {BATTLE_ENTRY_DRUNK});
        setStatus(p2, {BATTLE_ENTRY_AMNESIAFLAG}, 5);
        p2->data[CHAR_BASEBASEIMAGENUMBER] = 100100;
        Chara* p3 = put(0, 3, CHAR_TYPEPLAYER, 100);
        p3->data[CHAR_BASEBASEIMAGENUMBER] = 100300;
        Chara* p4 = put(0, 4, CHAR_TYPEPLAYER, 100);
        setStatus(p4, {BATTLE_ENTRY_MAGREFLECT, BATTLE_ENTRY_ATKREFLECT});
        rec().turn = 3;
        rec().side1AvgLevel = 5;
        rec().side0AvgLevel = 9;
        rec().side[1].sideTechId = 5;
        return e;
    }
    // W2, crowd: the fifteenth turn, evening; ten enemies (the first at 60 % HP and 20 % FP, the
    // second at 40 % HP) against a player at 80 % and a pet at 40 %, both under every status.
    Chara* crowdWorld() {
        NowTime.sec = kGameEpoch + 5000;  // evening
        Chara* e = put(1, 0, CHAR_TYPEENEMY, 600);
        e->data[CHAR_FP] = 20;
        put(1, 1, CHAR_TYPEENEMY, 400);
        for (int pos = 2; pos < BATTLE_ENTRY_MAX; ++pos) put(1, pos, CHAR_TYPEENEMY);
        allStatuses(put(0, 0, CHAR_TYPEPLAYER, 800));
        allStatuses(put(0, 1, CHAR_TYPEPET, 400));
        rec().turn = 14;
        rec().side1AvgLevel = 9;
        rec().side0AvgLevel = 5;
        return e;
    }
    Chara* world(int w) { return w == 0 ? calmWorld() : (w == 1 ? hurtWorld() : crowdWorld()); }

    int select(Chara* e, int tacticsId, int out[3]) {
        return BATTLE_AI_selectCommand(battle, e, ENEMY_findEnemyAi(tacticsId), out);
    }

    int used_[3] = {};
};

// ---- condition codes ---------------------------------------------------------------------------------

// Whether code c holds in the calm, hurt and crowd worlds, for a tactics line and for a speech line.
struct CodeCase {
    int code;
    const char* tactics;  // W0 W1 W2
    const char* speech;   // null: as tactics
    const char* what;
};
const CodeCase kCodes[] = {
    {0, "111", nullptr, "always"},
    {1, "111", nullptr, "roll below 76 (draws 0)"},
    {2, "111", nullptr, "roll below 51"},
    {3, "111", nullptr, "roll below 26"},
    {4, "100", nullptr, "HP full"},
    {5, "100", nullptr, "HP >= 75 %"},
    {6, "101", nullptr, "HP >= 50 %"},
    {7, "010", nullptr, "HP < 50 %"},
    {8, "010", nullptr, "HP < 25 %"},
    {9, "100", nullptr, "FP >= 50 %"},
    {10, "011", nullptr, "FP < 50 %"},
    {11, "011", nullptr, "an own-side fighter below 50 %"},
    {12, "010", nullptr, "an own-side fighter below 25 %"},
    {13, "010", nullptr, "own poison"},
    {14, "010", nullptr, "own confusion"},
    {15, "010", nullptr, "own stone"},
    {16, "010", nullptr, "own sleep"},
    {17, "010", nullptr, "own drunk"},
    {18, "010", nullptr, "own forgotten slot"},
    {19, "100", nullptr, "sides equal"},
    {20, "001", nullptr, "opponents fewer"},
    {21, "010", nullptr, "opponents more"},
    {22, "001", nullptr, "own count 10"},
    {23, "001", nullptr, "own count above 7"},
    {24, "001", nullptr, "own count above 4"},
    {25, "110", nullptr, "own count 4 or fewer"},
    {26, "110", nullptr, "own count below 4"},
    {27, "100", nullptr, "own count below 2"},
    {28, "111", nullptr, "always"},
    {29, "101", nullptr, "own level not lower"},
    {30, "010", nullptr, "own level lower"},
    {31, "100", nullptr, "an opponent at full HP"},
    {32, "101", nullptr, "an opponent >= 75 %"},
    {33, "111", nullptr, "an opponent >= 50 %"},
    {34, "011", nullptr, "an opponent < 50 %"},
    {35, "010", nullptr, "an opponent < 25 %"},
    {36, "010", nullptr, "a ranged opponent"},
    {37, "101", nullptr, "no ranged opponent"},
    {38, "011", nullptr, "an opponent poisoned"},
    {39, "110", nullptr, "an opponent not poisoned"},
    {40, "011", nullptr, "confused"},
    {41, "110", nullptr, "not confused"},
    {42, "011", nullptr, "stone"},
    {43, "110", nullptr, "not stone"},
    {44, "011", nullptr, "asleep"},
    {45, "110", nullptr, "not asleep"},
    {46, "011", nullptr, "drunk"},
    {47, "110", nullptr, "not drunk"},
    {48, "011", nullptr, "a forgotten slot"},
    {49, "110", nullptr, "no forgotten slot"},
    {50, "011", nullptr, "an opponent with recovery turns"},
    {51, "011", nullptr, "a magic guard"},
    {52, "110", nullptr, "no magic guard"},
    {53, "011", nullptr, "a physical guard"},
    {54, "110", nullptr, "no physical guard"},
    {55, "010", nullptr, "even turn"},
    {56, "101", nullptr, "odd turn"},
    {57, "001", nullptr, "every third turn"},
    {58, "100", nullptr, "day"},
    {59, "010", nullptr, "night"},
    {60, "001", nullptr, "an opposing pet"},
    {61, "110", nullptr, "no opposing pet"},
    {62, "111", nullptr, "own position 0 held"},
    {63, "011", nullptr, "own position 1 held"},
    {64, "001", nullptr, "position 2"},
    {65, "001", nullptr, "position 3"},
    {66, "001", nullptr, "position 4"},
    {67, "001", nullptr, "position 5"},
    {68, "001", nullptr, "position 6"},
    {69, "001", nullptr, "position 7"},
    {70, "001", nullptr, "position 8"},
    {71, "001", nullptr, "position 9"},
    {72, "000", nullptr, "own position 0 empty"},
    {73, "100", nullptr, "own position 1 empty"},
    {74, "110", nullptr, "position 2 empty"},
    {75, "110", nullptr, "position 3 empty"},
    {76, "110", nullptr, "position 4 empty"},
    {77, "110", nullptr, "position 5 empty"},
    {78, "110", nullptr, "position 6 empty"},
    {79, "110", nullptr, "position 7 empty"},
    {80, "110", nullptr, "position 8 empty"},
    {81, "110", nullptr, "position 9 empty"},
    {82, "101", nullptr, "one opposing player"},
    {83, "010", nullptr, "at least 2 players"},
    {84, "010", nullptr, "at least 3"},
    {85, "010", nullptr, "at least 4"},
    {86, "010", nullptr, "exactly 5"},
    {87, "010", nullptr, "every fourth turn"},
    {88, "001", nullptr, "every fifth turn"},
    {89, "100", nullptr, "the first turn"},
    {90, "011", "100", "FP < 25 % (speech: >= 25 %)"},
    {91, "010", "101", "FP < 15 % (speech: >= 15 %)"},
    {92, "010", "101", "FP < 5 % (speech: >= 5 %)"},
    {93, "010", "101", "an area technique (speech: none)"},
    {94, "101", "000", "no area technique (speech: never)"},
};

class BattleAiCodes : public BattleAi, public ::testing::WithParamInterface<int> {};

TEST_P(BattleAiCodes, EveryCodeInEachWorld) {
    const int w = GetParam();
    Chara* e = world(w);
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(sizeof kCodes / sizeof kCodes[0], 95u);
    for (const CodeCase& c : kCodes) {
        SCOPED_TRACE(std::string(c.what) + " code " + std::to_string(c.code) + " world " + std::to_string(w));
        const bool holds = c.tactics[w] == '1';
        const bool rolled = c.code >= 1 && c.code <= 3;
        {
            QueuedRandom q;
            q.setFallback(0);
            int out[3] = {-5, kNoTarget, -5};
            e->data[CHAR_ENEMY_BATTLEACTION] = -1;
            EXPECT_EQ(select(e, c.code, out), holds ? 0 : -1);
            // The rate is rolled only for a condition that holds.
            EXPECT_EQ(q.asked().size(), static_cast<size_t>(rolled) + (holds ? 1 : 0));
            EXPECT_EQ(e->data[CHAR_ENEMY_BATTLEACTION], holds ? 0 : -1);
            EXPECT_EQ(out[0], holds ? BATTLE_COM_ATTACK : -5);
        }
        {
            QueuedRandom q;
            q.setFallback(0);
            const bool says = (c.speech ? c.speech : c.tactics)[w] == '1';
            EXPECT_EQ(BATTLE_AI_checkTactic(battle, e, ENEMY_findEnemyMsg(c.code), c.code % 5),
                      says ? 1 : -1);
            EXPECT_EQ(q.asked().size(), static_cast<size_t>(rolled));  // no rate roll
        }
    }
    // The own side's fighters reflect the enemy's entry: side 0 is the opponents'.
    EXPECT_EQ(rec().actingSide, 0);
}

INSTANTIATE_TEST_SUITE_P(Worlds, BattleAiCodes, ::testing::Values(0, 1, 2));

TEST_F(BattleAi, RolledCodesHoldBelowTheirChance) {
    Chara* e = calmWorld();
    const struct {
        int code, roll;
        bool holds;
    } cases[] = {{1, 75, true}, {1, 76, false}, {2, 50, true}, {2, 51, false}, {3, 25, true}, {3, 26, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " roll " + std::to_string(c.roll));
        QueuedRandom q;
        q.push(c.roll);
        if (c.holds) q.push(99);
        int out[3] = {0, 0, 0};
        EXPECT_EQ(select(e, c.code, out), c.holds ? 0 : -1);
        EXPECT_EQ(q.left(), 0u);
    }
}

TEST_F(BattleAi, TurnCodesFollowTheTurnCounter) {
    Chara* e = calmWorld();
    // Holding turns (1-based) of codes 55, 56, 57, 87, 88, 89 over turns 1-12.
    const struct {
        int code;
        const char* turns;
    } cases[] = {{55, "010101010101"}, {56, "101010101010"}, {57, "001001001001"},
                 {87, "000100010001"}, {88, "000010000100"}, {89, "100000000000"}};
    for (const auto& c : cases) {
        for (int t = 0; t < 12; ++t) {
            SCOPED_TRACE(std::to_string(c.code) + " turn " + std::to_string(t + 1));
            rec().turn = t;
            QueuedRandom q;
            q.setFallback(0);
            int out[3] = {0, 0, 0};
            EXPECT_EQ(select(e, c.code, out), c.turns[t] == '1' ? 0 : -1);
        }
    }
    // A turn counter of -1: its next turn counts as even and not odd.
    rec().turn = -1;
    QueuedRandom q;
    q.setFallback(0);
    int out[3] = {0, 0, 0};
    EXPECT_EQ(select(e, 55, out), 0);
    EXPECT_EQ(select(e, 56, out), -1);
}

TEST_F(BattleAi, SpeechTurnAndLevelCodesNeedABattle) {
    Chara* e = calmWorld();
    const int fails[] = {29, 30, 55, 56, 57, 87, 88, 89};
    for (int code : fails) {
        SCOPED_TRACE(code);
        EXPECT_EQ(BATTLE_AI_checkTactic(-1, e, ENEMY_findEnemyMsg(code), 0), -1);
        EXPECT_EQ(BATTLE_AI_checkTactic(BattleNum, e, ENEMY_findEnemyMsg(code), 0), -1);
    }
    EXPECT_EQ(BATTLE_AI_checkTactic(-1, e, ENEMY_findEnemyMsg(0), 0), 1);  // the rest is asked as it stands
    // Rows and lines outside their tables, and codes outside 0-93.
    EXPECT_EQ(BATTLE_AI_checkTactic(battle, e, -1, 0), -1);
    EXPECT_EQ(BATTLE_AI_checkTactic(battle, e, ENEMY_getEnemyMsgNum(), 0), -1);
    EXPECT_EQ(BATTLE_AI_checkTactic(battle, e, ENEMY_findEnemyMsg(0), 5), -1);
    EXPECT_EQ(BATTLE_AI_checkTactic(battle, e, ENEMY_findEnemyMsg(95), 0), -1);
    EXPECT_EQ(BATTLE_AI_checkTactic(battle, e, ENEMY_findEnemyMsg(96), 0), -1);
}

// ---- target kinds -------------------------------------------------------------------------------------

// The target of kind k in the calm and hurt worlds (-1 nobody: the line fails) with the range each
// picker draws from after the rate roll ({0, 0}: no draw). Every draw answers its lowest value.
struct KindCase {
    int kind;
    int calm;
    Range calmDraw;
    int hurt;
    Range hurtDraw;
};
constexpr Range kNone = {0, 0};
const KindCase kKinds[] = {
    {0, 10, kNone, 10, kNone},                 // itself
    {1, -1, kNone, 11, {0, 9}},                // random ally: none beside it / the walk from position 0
    {2, 0, {10, 20}, 4, {10, 20}},             // random opponent: the tenth counted
    {3, 10, kNone, 10, kNone},                 // own highest HP
    {4, 0, kNone, 1, kNone},                   // opposing highest HP
    {5, 10, kNone, 11, kNone},                 // own lowest HP
    {6, 0, kNone, 0, {0, 3}},                  // opposing lowest HP, four tied
    {7, -1, kNone, 11, {0, 9}},                // random ally
    {8, 0, {10, 20}, 4, {10, 20}},             // random opponent
    {9, -1, kNone, 11, kNone},                 // own poisoned
    {10, -1, kNone, 0, kNone},                 // opposing poisoned
    {11, -1, kNone, 11, kNone},                // confused
    {12, -1, kNone, 0, kNone},                 //
    {13, -1, kNone, 11, kNone},                // stone
    {14, -1, kNone, 1, kNone},                 //
    {15, -1, kNone, 11, kNone},                // asleep
    {16, -1, kNone, 1, kNone},                 //
    {17, -1, kNone, 11, kNone},                // drunk
    {18, -1, kNone, 2, kNone},                 //
    {19, -1, kNone, 11, kNone},                // forgotten slot
    {20, -1, kNone, 2, kNone},                 //
    {21, -1, kNone, 0, kNone},                 // ranged opponent (the fallen one does not count)
    {22, 0, kNone, 1, {0, 3}},                 // close-range opponent
    {23, -1, kNone, 11, kNone},                // own magic guard
    {24, -1, kNone, 0, {0, 1}},                // opposing magic guard
    {25, -1, kNone, 11, kNone},                // own physical guard
    {26, -1, kNone, 1, {0, 1}},                // opposing physical guard
    {27, -1, kNone, 11, kNone},                // own recovery turns
    {28, -1, kNone, 0, kNone},                 // opposing recovery turns
    {29, -1, kNone, 2, kNone},                 // image group 0
    {30, -1, kNone, 3, kNone},                 // image group 1
    {31, 0, kNone, 0, {0, 4}},                 // opposing player
    {32, -1, kNone, -1, kNone},                // opposing pet
    {33, 0, kNone, 1, {0, 2}},                 // opponent without magic guard
    {34, 0, kNone, 0, {0, 2}},                 // without physical guard
    {35, 0, kNone, 1, {0, 3}},                 // not poisoned
    {36, 0, kNone, 1, {0, 3}},                 // not confused
    {37, 0, kNone, 0, {0, 3}},                 // not stone
    {38, 0, kNone, 0, {0, 3}},                 // not asleep
    {39, 0, kNone, 0, {0, 3}},                 // not drunk
    {40, 0, kNone, 0, {0, 3}},                 // no forgotten slot
    {41, 10, kNone, 10, kNone},                // own without recovery turns
    {42, 10, kNone, 10, kNone},                // own without magic guard
    {43, 10, kNone, 10, kNone},                // own without physical guard
    {44, kNoTarget, kNone, kNoTarget, kNone},  // outside the table: the target stays
    {-1, kNoTarget, kNone, kNoTarget, kNone},
};

class BattleAiKinds : public BattleAi, public ::testing::WithParamInterface<int> {};

TEST_P(BattleAiKinds, EveryKindInEachWorld) {
    const int w = GetParam();
    Chara* e = world(w);
    ASSERT_NE(e, nullptr);
    for (const KindCase& c : kKinds) {
        SCOPED_TRACE("kind " + std::to_string(c.kind) + " world " + std::to_string(w));
        const int want = w == 0 ? c.calm : c.hurt;
        const Range draw = w == 0 ? c.calmDraw : c.hurtDraw;
        QueuedRandom q;
        q.setFallback(0);
        int out[3] = {-5, kNoTarget, -5};
        EXPECT_EQ(select(e, c.kind < 0 ? kKindRows - 1 : kKindRows + c.kind, out), want < 0 ? -1 : 0);
        EXPECT_EQ(out[1], want < 0 ? kNoTarget : want);
        std::vector<Range> asked = {{0, 99}};
        if (draw != kNone) asked.push_back(draw);
        EXPECT_EQ(q.asked(), asked);
    }
}

INSTANTIATE_TEST_SUITE_P(Worlds, BattleAiKinds, ::testing::Values(0, 1));

// ---- the line walk --------------------------------------------------------------------------------

TEST_F(BattleAi, TheLineWalk) {
    Chara* e = calmWorld();
    struct Case {
        const char* what;
        int row;
        int forgotten;
        std::vector<int> rolls;
        int answer, kind, tech;
    };
    const Case cases[] = {
        {"no lines: nothing, the action slot stays", kWalkRows + 0, 0, {}, -1, -5, -5},
        {"the first line that holds", kWalkRows + 1, 0, {99}, 0, BATTLE_COM_GUARD, -1},
        {"amnesia of line 1: the second line", kWalkRows + 1, 1, {0}, 1, BATTLE_COM_ATTACK, -1},
        {"amnesia of line 2 leaves the first", kWalkRows + 1, 2, {99}, 0, BATTLE_COM_GUARD, -1},
        {"an ally nobody can be: the next line", kWalkRows + 2, 0, {0, 0}, 1, BATTLE_COM_ATTACK, -1},
        {"codes outside the table are passed", kWalkRows + 3, 0, {0}, 2, BATTLE_COM_POSITION, -1},
        {"rate 0 goes on at a roll of 0", kWalkRows + 4, 0, {0}, 0, BATTLE_COM_GUARD, -1},
        {"rate 0 and a negative rate never else", kWalkRows + 4, 0, {1, 0, 50}, 2, BATTLE_COM_POSITION, -1},
        {"an unknown technique keeps the kind", kWalkRows + 7, 0, {0}, 0, -5, 99999},
        {"doing nothing", kWalkRows + 8, 0, {0}, 0, BATTLE_COM_NONE, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        entryOf(e)->data[BATTLE_ENTRY_AMNESIAFLAG] = c.forgotten;
        e->data[CHAR_ENEMY_BATTLEACTION] = -1;
        QueuedRandom q;
        for (int r : c.rolls) q.push(r);
        int out[3] = {-5, kNoTarget, -5};
        EXPECT_EQ(select(e, c.row, out), c.answer);
        EXPECT_EQ(q.left(), 0u);
        EXPECT_EQ(out[0], c.kind);
        EXPECT_EQ(out[2], c.tech);
        EXPECT_EQ(e->data[CHAR_ENEMY_BATTLEACTION], c.answer);
    }
    // The action slot keeps the first line chosen in the turn.
    QueuedRandom q;
    q.setFallback(0);
    int out[3] = {0, 0, 0};
    entryOf(e)->data[BATTLE_ENTRY_AMNESIAFLAG] = 0;
    e->data[CHAR_ENEMY_BATTLEACTION] = 2;
    EXPECT_EQ(select(e, kWalkRows + 1, out), 0);
    EXPECT_EQ(e->data[CHAR_ENEMY_BATTLEACTION], 2);
}

TEST_F(BattleAi, ABadRowIsReportedAndChangesNothing) {
    Chara* e = calmWorld();
    e->data[CHAR_ENEMY_ID] = 42;
    rec().actingSide = 1;
    for (int row : {-1, ENEMY_getEnemyAiNum()}) {
        SCOPED_TRACE(row);
        QueuedRandom q;
        int out[3] = {-5, kNoTarget, -5};
        const std::string text =
            maptest::captured([&] { EXPECT_EQ(BATTLE_AI_selectCommand(battle, e, row, out), -1); });
        EXPECT_NE(text.find("battle/battle_ai.c:"), std::string::npos) << text;
        EXPECT_NE(text.find("error enemy_ai, tacticsindex " + std::to_string(row) + " enemyId 42\n"),
                  std::string::npos)
            << text;
        EXPECT_EQ(out[0], -5);
        EXPECT_EQ(out[1], kNoTarget);
        EXPECT_EQ(e->data[CHAR_ENEMY_BATTLEACTION], -1);
        EXPECT_EQ(rec().actingSide, 0);  // set before the row is looked at
    }
    int out[3] = {0, 0, 0};
    EXPECT_EQ(BATTLE_AI_selectCommand(-1, e, 0, out), -1);
    EXPECT_EQ(BATTLE_AI_selectCommand(battle, nullptr, 0, out), -1);
}

TEST_F(BattleAi, AllyWalkSkipsThoseWhoJustJoinedAndStops) {
    Chara* e = put(1, 0, CHAR_TYPEENEMY);
    put(0, 0, CHAR_TYPEPLAYER);
    Chara* late = put(1, 3, CHAR_TYPEENEMY);
    Chara* late2 = put(1, 7, CHAR_TYPEENEMY);
    late->data[CHAR_BATTLEMODE] = late2->data[CHAR_BATTLEMODE] = BATTLE_CHARMODE_RESCUE;
    QueuedRandom q;
    q.push(0).push(5);  // the rate, then the walk's start
    int out[3] = {0, kNoTarget, 0};
    EXPECT_EQ(select(e, kKindRows + 1, out), -1);
    EXPECT_EQ(out[1], kNoTarget);
    EXPECT_EQ(q.left(), 0u);
    // One of them back in the fight: two to count from position 5, so the second counted one.
    late->data[CHAR_BATTLEMODE] = BATTLE_CHARMODE_C_OK;
    q.push(0).push(5);
    EXPECT_EQ(select(e, kKindRows + 1, out), 0);
    EXPECT_EQ(out[1], 13);
}

TEST_F(BattleAi, ABlockingFieldPassesOverCategoryThreeSkills) {
    worldtest::setSkillRules();
    readSkillFiles({.jobs = worldtest::jobRow("fighter", 1),
                    .skills = worldtest::tabs({"magic", "19", "0", "3", "10", "0", "0", "0", "0", "1", "1",
                                               "0", "0", "0", "0", "0", "0", "0", "100"}) +
                              worldtest::tabs({"combo", "0", "0", "1", "10", "0", "0", "0", "0", "1", "1",
                                               "0", "0", "0", "0", "0", "0", "0", "100"}) +
                              worldtest::tabs({"craft", "2", "0", "1", "10", "0", "0", "0", "0", "1", "1",
                                               "0", "0", "0", "0", "0", "0", "0", "100"}),
                    .skillExp = worldtest::tabs(
                        {"1", "10", "30", "60", "100", "150", "210", "280", "360", "450", "550"}),
                    .skillLv = worldtest::tabs({"0", "10", "1", "6"}),
                    .techs = worldtest::tabs({"t500", "TECH_None", "", "500", "0", "19", "1", "0", "0", "0",
                                              "0", "0", "0", "-1", "-1"}) +
                             worldtest::tabs({"t600", "TECH_None", "", "600", "0", "0", "1", "0", "0", "0",
                                              "0", "0", "0", "-1", "-1"}) +
                             worldtest::tabs({"t700", "TECH_None", "", "700", "0", "2", "1", "0", "0", "0",
                                              "0", "0", "0", "-1", "-1"})});
    Chara* e = calmWorld();
    const struct {
        const char* what;
        int attribute, turns, row;
        int answer, kind, tech;
    } cases[] = {
        {"no block: the magic", 0, 0, kWalkRows + 5, 0, BATTLE_COM_ATTACKMAGIC, 500},
        {"a block with turns left: the next line", 0x10, 2, kWalkRows + 5, 1, BATTLE_COM_CONTINUATIONATTACK,
         600},
        {"a block without turns: the magic", 0x10, 0, kWalkRows + 5, 0, BATTLE_COM_ATTACKMAGIC, 500},
        {"another attribute: the magic", 0x8, 2, kWalkRows + 5, 0, BATTLE_COM_ATTACKMAGIC, 500},
        {"a skill without a command kind", 0, 0, kWalkRows + 6, 0, -5, 700},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        rec().fieldAttribute[0] = c.attribute;
        rec().fieldAttribute[1] = c.turns;
        QueuedRandom q;
        q.setFallback(0);
        int out[3] = {-5, kNoTarget, -5};
        EXPECT_EQ(select(e, c.row, out), c.answer);
        EXPECT_EQ(out[0], c.kind);
        EXPECT_EQ(out[2], c.tech);
    }
}

TEST_F(BattleAi, AnEnemyInEntryFiftyFightsSideOne) {
    Chara* e = put(0, 0, CHAR_TYPEENEMY);
    Chara* foe = put(1, 4, CHAR_TYPEPLAYER);
    (void)foe;
    // The guild monster's extra slot of side 0.
    BattleEntry* extra = &rec().side[0].extra;
    BATTLE_resetEntry(extra);
    BATTLE_setEntryChara(extra, e);
    extra->data[BATTLE_ENTRY_BID] = 0;
    extra->data[BATTLE_ENTRY_SIDE] = 0;
    BattleEntry* old = &rec().side[0].entry[0];
    BATTLE_resetEntry(old);
    ASSERT_EQ(BATTLE_getCharaEntryNo(battle, e), BATTLE_ENTRY_EXTRA0);
    QueuedRandom q;
    q.setFallback(0);
    int out[3] = {0, kNoTarget, 0};
    EXPECT_EQ(select(e, kKindRows + 4, out), 0);
    EXPECT_EQ(rec().actingSide, 1);
    EXPECT_EQ(out[1], 14);
    EXPECT_EQ(BATTLE_AI_countTargetPlayers(battle), 1);
}

// ---- counting and picking ------------------------------------------------------------------------

TEST_F(BattleAi, RoutinesAnswerMinusOneForABadBattle) {
    for (int b : {-1, BattleNum}) {
        SCOPED_TRACE(b);
        EXPECT_EQ(BATTLE_AI_countOwnBelowHp(b, 50), -1);
        EXPECT_EQ(BATTLE_AI_compareSides(b, 0), -1);
        EXPECT_EQ(BATTLE_AI_compareSides(b, 1), -1);
        EXPECT_EQ(BATTLE_AI_countTargetsByHp(b, 50, 1), -1);
        EXPECT_EQ(BATTLE_AI_countTargetPlayers(b), -1);
        EXPECT_EQ(BATTLE_AI_pickByRange(b, 0, 0), -1);
        EXPECT_EQ(BATTLE_AI_pickByKind(b, 0, 0), -1);
        EXPECT_EQ(BATTLE_AI_pickByImage(b, 0), -1);
        EXPECT_EQ(BATTLE_AI_pickLowestHp(b, 0), -1);
        EXPECT_EQ(BATTLE_AI_pickHighestHp(b, 0), -1);
        EXPECT_EQ(BATTLE_AI_pickRandomTarget(b), -1);
        EXPECT_EQ(BATTLE_AI_isLowerLevelSide(b), 0);
    }
}

TEST_F(BattleAi, CountsOfLivingFighters) {
    put(1, 0, CHAR_TYPEENEMY, 49, 100);
    put(1, 1, CHAR_TYPEENEMY, 50, 100);
    put(1, 2, CHAR_TYPEENEMY, 1000);
    for (int pos = 0; pos < 5; ++pos) put(0, pos, CHAR_TYPEPLAYER, 100 * (pos + 1), 500);
    rec().actingSide = 0;
    EXPECT_EQ(BATTLE_AI_countOwnBelowHp(battle, 50), 1);  // 49 of 100, not 50 of 100
    EXPECT_EQ(BATTLE_AI_countOwnBelowHp(battle, 10), -1);
    EXPECT_EQ(BATTLE_AI_compareSides(battle, 1), 3);
    EXPECT_EQ(BATTLE_AI_compareSides(battle, 0), 2);  // 3 own, 5 opposing
    EXPECT_EQ(BATTLE_AI_countTargetsByHp(battle, 100, 0), 1);
    EXPECT_EQ(BATTLE_AI_countTargetsByHp(battle, 60, 0), 3);  // 300, 400, 500 of 500
    EXPECT_EQ(BATTLE_AI_countTargetsByHp(battle, 60, 1), 2);
    EXPECT_EQ(BATTLE_AI_countTargetsByHp(battle, 10, 1), -1);
    EXPECT_EQ(BATTLE_AI_countTargetPlayers(battle), 5);
    // From side 1's view the counts turn round: 5 own, 3 opposing.
    rec().actingSide = 1;
    EXPECT_EQ(BATTLE_AI_compareSides(battle, 0), 1);
    EXPECT_EQ(BATTLE_AI_compareSides(battle, 1), 5);
    EXPECT_EQ(BATTLE_AI_countTargetPlayers(battle), 0);
    // A fallen player and one at 0 HP count for nothing.
    rec().actingSide = 0;
    knockOut(BATTLE_getEntryChara(&rec().side[0].entry[0]));
    BATTLE_getEntryChara(&rec().side[0].entry[1])->data[CHAR_HP] = 0;
    EXPECT_EQ(BATTLE_AI_countTargetPlayers(battle), 3);
    EXPECT_EQ(BATTLE_AI_compareSides(battle, 0), 0);
}

TEST_F(BattleAi, TiesForTheLowestAndHighestHpAreDrawn) {
    put(1, 0, CHAR_TYPEENEMY);
    put(0, 2, CHAR_TYPEPLAYER, 300);
    put(0, 6, CHAR_TYPEPLAYER, 300);
    put(0, 8, CHAR_TYPEPLAYER, 900);
    rec().actingSide = 0;
    for (int draw : {0, 1}) {
        QueuedRandom q;
        q.push(draw);
        EXPECT_EQ(BATTLE_AI_pickLowestHp(battle, 0), draw == 0 ? 2 : 6);
        EXPECT_EQ(q.asked(), (std::vector<Range>{{0, 1}}));
    }
    {
        QueuedRandom q;  // one best: no draw
        EXPECT_EQ(BATTLE_AI_pickHighestHp(battle, 0), 8);
        EXPECT_EQ(BATTLE_AI_pickHighestHp(battle, 1), 10);
    }
    // HP of 0 never qualifies; above a million never the lowest.
    for (int pos : {2, 6, 8}) BATTLE_getEntryChara(&rec().side[0].entry[pos])->data[CHAR_HP] = 0;
    EXPECT_EQ(BATTLE_AI_pickHighestHp(battle, 0), -1);
    EXPECT_EQ(BATTLE_AI_pickLowestHp(battle, 0), -1);
    BATTLE_getEntryChara(&rec().side[0].entry[8])->data[CHAR_HP] = 1000001;
    EXPECT_EQ(BATTLE_AI_pickLowestHp(battle, 0), -1);
    EXPECT_EQ(BATTLE_AI_pickHighestHp(battle, 0), 8);
}

TEST_F(BattleAi, TheCountingWalkOverTheOpponents) {
    put(1, 0, CHAR_TYPEENEMY);
    Chara* only = put(0, 7, CHAR_TYPEPLAYER, 0);  // standing at 0 HP still counts
    rec().actingSide = 0;
    for (int n : {10, 15, 20}) {
        QueuedRandom q;
        q.push(n);
        EXPECT_EQ(BATTLE_AI_pickRandomTarget(battle), 7) << n;
    }
    only->data[CHAR_BATTLEMODE] = BATTLE_CHARMODE_RESCUE;
    {
        QueuedRandom q;
        q.push(10);
        EXPECT_EQ(BATTLE_AI_pickRandomTarget(battle), -1);
    }
    knockOut(only);
    QueuedRandom q;  // nobody standing: no draw
    EXPECT_EQ(BATTLE_AI_pickRandomTarget(battle), -1);
}

TEST_F(BattleAi, PickersByRangeKindAndImage) {
    put(1, 0, CHAR_TYPEENEMY);
    Chara* archer = put(0, 0, CHAR_TYPEPLAYER);
    ranged(archer);
    put(0, 1, CHAR_TYPEPET)->data[CHAR_BASEBASEIMAGENUMBER] = 100173;
    put(0, 2, CHAR_TYPEPLAYER)->data[CHAR_BASEBASEIMAGENUMBER] = 100650;
    put(0, 3, CHAR_TYPEENEMY)->data[CHAR_BASEBASEIMAGENUMBER] = 100174;
    rec().actingSide = 0;
    QueuedRandom q;
    q.setFallback(0);
    EXPECT_EQ(BATTLE_AI_pickByRange(battle, 0, 0), 1);
    EXPECT_EQ(BATTLE_AI_pickByRange(battle, 1, 0), 3);
    EXPECT_EQ(BATTLE_AI_pickByRange(battle, 0, 1), 0);
    EXPECT_EQ(BATTLE_AI_pickByKind(battle, 0, 0), 2);
    EXPECT_EQ(BATTLE_AI_pickByKind(battle, 0, 1), 1);
    EXPECT_EQ(BATTLE_AI_pickByKind(battle, 1, 1), 1);
    EXPECT_EQ(BATTLE_AI_pickByImage(battle, 0), 1);
    EXPECT_EQ(BATTLE_AI_pickByImage(battle, 1), 2);
    EXPECT_EQ(BATTLE_AI_pickByImage(battle, 2), -1);
    rec().actingSide = 1;
    EXPECT_EQ(BATTLE_AI_pickByKind(battle, 0, 1), -1);
    EXPECT_EQ(BATTLE_AI_pickByRange(battle, 0, 0), -1);
}

}  // namespace

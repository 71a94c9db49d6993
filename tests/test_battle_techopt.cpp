// Technique options in battle: the numbers of a fighter's current technique with their defaults, the
// ranges drawn between two keys, the option hook's scaling, and the scope of a side's barrier, on
// the real technique table read from a file and the real battle table.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "battle/battle_action.h"
#include "battle/battle_record.h"
#include "battle/battle_roll.h"
#include "battle/battle_services.h"
#include "battle/battle_techopt.h"
#include "char/char_base.h"
#include "lua/npc_lua.h"
#include "support/battle_fixture.h"
#include "support/queued_random.h"
#include "test_world_fixture.h"

namespace {

using battletest::Range;

// Builds a small world of three skills and sixteen techniques from file rows, puts a command on a
// fighter, and compares what the option getters give back with literal numbers. The option string
// of the technique decides the value; a random queue supplies the draws and records the ranges
// asked for. The fixture must have a battle and an open script before a getter runs, because
// numbers pass a Lua hook on their way out. The barrier tests reuse that world, write a barrier
// straight into the side's record and ask by entry number whether an action is stopped.
constexpr int kSkill = 40, kBarrierSkill = 41, kBlockedSkill = 23, kJob = 1;
enum Tech : int {
    kRange52 = 100,  // RS:5 RE:2
    kOnlyRS,         // RS:7
    kOnlyRE,         // RE:9
    kOnlyAM,         // AM:4
    kAnAm,           // AN:2 AM:3
    kDd,             // DD:30 SR:8
    kBare,           // RS: AN: DD: (keys without numbers)
    kNone,           // no options
    kBarrier0,       // AR:0
    kBarrier1,
    kBarrier2,
    kBarrier3,
    kBarrier9,
    kBarrierNoAr,
    kBlocked,  // a technique of skill 23
    kSigned,   // DD: -12 and a key at the end: "RE"
};

std::string num(int v) {
    return std::to_string(v);
}
// Builds one row of the technique file: the id stands in the name and in the fourth column, the
// option string in the third and the skill in the sixth. A technique belongs to a skill only
// through that sixth column.
std::string tech(int id, int skill, const char* option) {
    return worldtest::tabs({"T" + num(id), "TECH_None", option, num(id), "0", num(skill), "1", "0", "0", "0",
                            "0", "5", "0", "-1", "-1"});
}

class BattleTechOption : public battletest::BattleFixture {
  protected:
    BattleTechOption() : BattleFixture({.defaultRules = true}) { look.enemiesArePlayers = true; }
    void SetUp() override {
        BattleFixture::SetUp();
        worldtest::setSkillRules();
        // The technique rows name their skill by number, so a technique of a new skill also needs
        // a skill row here. The skill experience and level rows cover kSkill alone; the two other
        // skills exist for the barrier cases.
        readSkillFiles(
            {.jobs = worldtest::jobRow("Warrior", kJob),
             .skills = worldtest::skillRow({"Blade", kSkill, 1, 10, 1}) +
                       worldtest::skillRow({"Wall", kBarrierSkill, 1, 10, 1}) +
                       worldtest::skillRow({"Rush", kBlockedSkill, 1, 10, 1}),
             .skillExp = worldtest::tabs({"1", "0", "100"}),
             .skillLv = worldtest::tabs({"1", num(kSkill), num(kJob), "10"}),
             .techs = tech(kRange52, kSkill, "RS:5 RE:2") + tech(kOnlyRS, kSkill, "RS:7") +
                      tech(kOnlyRE, kSkill, "RE:9") + tech(kOnlyAM, kSkill, "AM:4") +
                      tech(kAnAm, kSkill, "AN:2 AM:3") + tech(kDd, kSkill, "DD:30 SR:8") +
                      tech(kBare, kSkill, "RS:x AN:y DD:z") + tech(kNone, kSkill, "") +
                      tech(kBarrier0, kBarrierSkill, "AR:0") + tech(kBarrier1, kBarrierSkill, "AR:1") +
                      tech(kBarrier2, kBarrierSkill, "AR:2") + tech(kBarrier3, kBarrierSkill, "AR:3") +
                      tech(kBarrier9, kBarrierSkill, "AR:9") + tech(kBarrierNoAr, kBarrierSkill, "XX:1") +
                      tech(kBlocked, kBlockedSkill, "") + tech(kSigned, kSkill, "DD: -12 RE")});
        // A fatal assertion inside a helper leaves only that helper, so the set-up has to stop
        // here itself before it takes a battle.
        if (HasFatalFailure()) return;
        battle = fightingBattle();
        ASSERT_GE(battle, 0);
        openBareScript();  // the option hook without a handler gives the value back
    }
    // Gives the fighter on side 0, place 0 a command aimed at entry 10, the first place of side 1,
    // with techId as its technique. The kind can be changed to show which getters look at the
    // command and not only at the technique slot.
    Chara* usingTech(int techId, int kind = BATTLE_COM_ATTACK) {
        Chara* c = fighter(0, 0);
        command(c, kind, 10, techId);
        return c;
    }
    // A script that doubles every option value the hook sees and notes the keys.
    void doubling() {
        // The assertion needs a void function, so callers must test HasFatalFailure themselves.
        // The script resets seen, which makes the list of keys start empty for the test that calls
        // this.
        ASSERT_EQ(exec("seen = '' function Twice(c, key, id, v) seen = seen .. key return v * 2 end"), "");
        NPC_Lua_RegisterEvent("TechOptionEvent", "Twice");
    }
};

// Two kinds of default are kept apart: without a usable technique DD and RS/RE give -1, while a
// technique that lacks the key gives 0. AM, SR and a plain number fall back to 1. In the item row
// SR still gives 8 from the slot, so that getter does not depend on the command's kind.
TEST_F(BattleTechOption, GettersGiveTheirDefaultsWithoutATechnique) {
    struct Case {
        const char* what;
        int techId;
        int kind;
        int intValue, dd, rsre, am, sr;
    };
    const Case cases[] = {
        {"no technique", -1, BATTLE_COM_ATTACK, 1, -1, -1, 1, 1},
        {"an id beyond the map", 999999, BATTLE_COM_ATTACK, 1, 0, 0, 1, 1},
        {"no options", kNone, BATTLE_COM_ATTACK, 1, 0, 0, 1, 1},
        // An item command has no technique, whatever the slot still holds.
        {"item command", kDd, BATTLE_COM_ITEM, 1, -1, -1, 1, 8},
        {"keys without numbers", kBare, BATTLE_COM_ATTACK, 1, 0, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Chara* a = usingTech(c.techId, c.kind);
        QueuedRandom q;
        // Draws that were not queued answer 0, which keeps a getter that draws from making the row
        // depend on chance.
        q.setFallback(0);
        EXPECT_EQ(BATTLE_getTechOptionInt(a, "AR:"), c.intValue);
        EXPECT_EQ(BATTLE_getTechOptionDD(a), c.dd);
        EXPECT_EQ(BATTLE_getTechOptionRSRE(a), c.rsre);
        EXPECT_EQ(BATTLE_getTechOptionAM(a), c.am);
        EXPECT_EQ(BATTLE_getTechOptionSR(a), c.sr);
    }
    EXPECT_EQ(BATTLE_getTechOptionDD(nullptr), -1);
    EXPECT_EQ(BATTLE_getTechOptionAM(nullptr), 1);
}

// The range goes to the random source as low and high, whatever order the keys have: RS:5 RE:2
// asks for 2 to 5. A lone RE starts at 0 and a lone AM at 1.
TEST_F(BattleTechOption, RangesAreDrawnBetweenTheTwoKeysInEitherOrder) {
    struct Case {
        const char* what;
        int techId;
        bool rsre;
        Range asked;
        int value;
    };
    const Case cases[] = {
        {"RS 5 RE 2", kRange52, true, {2, 5}, 3},
        {"RE 9 alone", kOnlyRE, true, {0, 9}, 9},
        {"AM 4 alone", kOnlyAM, false, {1, 4}, 4},
        {"AN 2 AM 3", kAnAm, false, {2, 3}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Chara* a = usingTech(c.techId);
        QueuedRandom q;
        q.push(c.value);
        EXPECT_EQ(c.rsre ? BATTLE_getTechOptionRSRE(a) : BATTLE_getTechOptionAM(a), c.value);
        // The whole list is compared, so a second draw would fail the case even if the value were
        // right.
        EXPECT_EQ(q.asked(), std::vector<Range>{c.asked});
    }
    // With RS alone there is no range, and the number comes back as it stands.
    QueuedRandom none;
    EXPECT_EQ(BATTLE_getTechOptionRSRE(usingTech(kOnlyRS)), 7);  // no draw
    EXPECT_TRUE(none.asked().empty());
}

// The hook works on the numbers read from the string, not on the result: DD 30 becomes 60 and SR 8
// becomes 16.
TEST_F(BattleTechOption, EveryNumberPassesTheOptionHook) {
    doubling();
    if (HasFatalFailure()) return;
    Chara* a = usingTech(kDd);
    EXPECT_EQ(BATTLE_getTechOptionDD(a), 60);
    EXPECT_EQ(BATTLE_getTechOptionSR(a), 16);
    EXPECT_EQ(BATTLE_getTechOptionInt(a, "AR:"), 1);  // absent: not scaled
    // The hook receives the key with its colon and is called for keys that were found; the absent
    // AR: leaves no trace between the other two.
    EXPECT_EQ(global("seen"), "DD:SR:");
    QueuedRandom q;
    // RS 5 and RE 2 are doubled to 10 and 4 before the draw. The drawn 4 is then returned
    // unscaled; doubling it again would give 8.
    q.push(4);
    EXPECT_EQ(BATTLE_getTechOptionRSRE(usingTech(kRange52)), 4);
    EXPECT_EQ(q.asked(), std::vector<Range>{Range(4, 10)});
}

// The offset counts from where the key begins, not from its length. In XAR:15 the key AR begins at
// 1, so the number is read from 4, and the blank in front of -12 is skipped.
TEST_F(BattleTechOption, NumbersAreReadThreeCharactersAfterTheKey) {
    int v = 0;
    EXPECT_EQ(BATTLE_readTechOption("DD: -12", "DD:", &v), TechOptionRead::Number);
    EXPECT_EQ(v, -12);
    // A key passed without its colon still reads the number of the key with it.
    EXPECT_EQ(BATTLE_readTechOption("XAR:15", "AR", &v), TechOptionRead::Number);
    EXPECT_EQ(v, 15);
    // A number too large for an int is held at the largest int instead of wrapping round.
    EXPECT_EQ(BATTLE_readTechOption("AR:99999999999", "AR:", &v), TechOptionRead::Number);
    EXPECT_EQ(v, 2147483647);
    EXPECT_EQ(BATTLE_readTechOption("DD: -12 RE", "RE", &v), TechOptionRead::NoNumber);  // at the end
    // Three characters after the E would lie beyond the end of this string, so the reader must
    // report no number without looking there.
    EXPECT_EQ(BATTLE_readTechOption("RE", "E", &v), TechOptionRead::NoNumber);
    EXPECT_EQ(BATTLE_readTechOption("", "AR:", &v), TechOptionRead::Absent);
    EXPECT_EQ(BATTLE_readTechOption(nullptr, "AR:", &v), TechOptionRead::Absent);
    QueuedRandom q;
    q.setFallback(0);
    EXPECT_EQ(BATTLE_getTechOptionDD(usingTech(kSigned)), -12);
    EXPECT_EQ(BATTLE_getTechOptionRSRE(usingTech(kSigned)), 0);  // "RE" without a number: RS
}

class BattleSideBarrier : public BattleTechOption {
  protected:
    // Writes the barrier directly, without a technique being used. It replaces whatever the side
    // had, so each case starts from its own barrier and number of turns.
    void raise(int side, int techId, int turns) {
        BattleArray[battle].side[side].sideTechId = techId;
        BattleArray[battle].side[side].sideTechTurns = turns;
    }
};

// The number after AR: in the barrier's technique is the scope. Scope 0 looks at the actor's
// technique, scope 1 spares reborn players, and scope 2 spares a pet that carries a rider. A
// missing key or an unknown scope stops nobody.
TEST_F(BattleSideBarrier, ItsScopeDecidesWhomItStops) {
    struct Case {
        const char* what;
        int barrier;
        int kind;
        int actorTech;
        bool reborn;
        bool ridden;
        int stops;
    };
    const Case cases[] = {
        {"scope 0, a blocked skill", kBarrier0, CHAR_TYPEPLAYER, kBlocked, false, false, 1},
        {"scope 0, another skill", kBarrier0, CHAR_TYPEPLAYER, kDd, false, false, 0},
        {"scope 1, a player", kBarrier1, CHAR_TYPEPLAYER, -1, false, false, 1},
        {"scope 1, a reborn player", kBarrier1, CHAR_TYPEPLAYER, -1, true, false, 0},
        {"scope 1, a pet", kBarrier1, CHAR_TYPEPET, -1, false, false, 1},
        {"scope 2, a player", kBarrier2, CHAR_TYPEPLAYER, -1, false, false, 1},
        {"scope 2, a pet on its own", kBarrier2, CHAR_TYPEPET, -1, false, false, 1},
        {"scope 2, a ridden pet", kBarrier2, CHAR_TYPEPET, -1, false, true, 0},
        {"scope 3, a player", kBarrier3, CHAR_TYPEPLAYER, -1, false, false, 1},
        {"other scope", kBarrier9, CHAR_TYPEPLAYER, -1, false, false, 0},
        {"no scope key", kBarrierNoAr, CHAR_TYPEPLAYER, -1, false, false, 0},
        {"an enemy, never", kBarrier2, CHAR_TYPEENEMY, -1, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fighter(1, 0);
        Chara* actor = fighter(0, 1);
        // The type is written in each case, so an enemy case is made from the same kind of seated
        // fighter as a player case.
        actor->data[CHAR_WHICHTYPE] = c.kind == CHAR_TYPEENEMY ? CHAR_TYPEENEMY : CHAR_TYPEPLAYER;
        if (c.kind == CHAR_TYPEPET) {
            Chara* owner = actor;
            actor = petOf(owner, 0);
            // The owner keeps place 1 and the pet takes place 6, so the question below must name
            // entry 6 for a pet and entry 1 otherwise.
            seat(battle, 0, 6, actor, 6);
            if (c.ridden) CHAR_setPtr(actor, CHAR_PET_RIDER_PTR, owner);
        }
        command(actor, BATTLE_COM_ATTACK, 10, c.actorTech);
        actor->data[CHAR_REBIRTHFLAG] = c.reborn ? 1 : 0;
        raise(1, c.barrier, 2);
        const int actorEntry = c.kind == CHAR_TYPEPET ? 6 : 1;
        EXPECT_EQ(BATTLE_sideTechApplies(battle, actorEntry, 10), c.stops);
        // The rider link and the enemy type are taken back, so that neither reaches the next case
        // or the clean-up.
        if (c.ridden) CHAR_setPtr<Chara>(actor, CHAR_PET_RIDER_PTR, nullptr);
        if (c.kind == CHAR_TYPEENEMY) actor->data[CHAR_WHICHTYPE] = CHAR_TYPEPLAYER;
    }
}

// One turn left still stops the action. At zero turns the question itself answers 0 and also
// clears the technique id, so asking changes the side's record.
TEST_F(BattleSideBarrier, ItStopsInItsLastTurnAndIsClearedWhenRunOut) {
    fighter(1, 0);
    Chara* a = fighter(0, 0);
    command(a, BATTLE_COM_ATTACK, 10);
    raise(1, kBarrier1, 1);
    EXPECT_EQ(BATTLE_sideTechApplies(battle, 0, 10), 1);
    raise(1, kBarrier1, 0);
    EXPECT_EQ(BATTLE_sideTechApplies(battle, 0, 10), 0);
    EXPECT_EQ(BattleArray[battle].side[1].sideTechId, 0);
    // The barrier over side 0 has nothing to do with side 1, and bad entries stop nothing.
    raise(0, kBarrier1, 3);
    EXPECT_EQ(BATTLE_sideTechApplies(battle, 0, 10), 0);
    // Entries 7 and 17 have nobody seated, and -1 is no battle; these answer 0 too.
    EXPECT_EQ(BATTLE_sideTechApplies(battle, 7, 10), 0);
    EXPECT_EQ(BATTLE_sideTechApplies(battle, 0, 17), 0);
    EXPECT_EQ(BATTLE_sideTechApplies(-1, 0, 10), 0);
}

}  // namespace

// The tactical techniques (provoking, detecting, picking a pocket, treating an injury, first aid) and
// the monster skills (wind, acid, the equipment-breaking blow, theft): in-process on the real battle
// table, every roll served from a queue, reading the turn movie and the speech buffer they write; with
// the bag's guard item, the removal of a broken item and the worn-item test they rely on.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "battle/battle_action.h"
#include "battle/battle_entry.h"
#include "battle/battle_movie.h"
#include "battle/battle_record.h"
#include "battle/battle_roll.h"
#include "battle/battle_services.h"
#include "battle/battle_wear.h"
#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_item.h"
#include "char/char_login_point.h"
#include "core/game_rules.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "core/yaml_tables.h"
#include "item/item.h"
#include "lua/npc_lua.h"
#include "map/map_object.h"
#include "skill/tech.h"
#include "support/battle_fixture.h"
#include "support/queued_random.h"
#include "support/test_env.h"
#include "test_world_fixture.h"

namespace {

using battletest::hex;
using battletest::landed;
using battletest::num;
using battletest::Range;

constexpr int kWarrior = 1;
constexpr int kDoctor = 440;
constexpr int kNurse = 430;
constexpr int kTactics = 40;  // the skill of every technique here
constexpr int kFp = 10;       // what each technique costs

// The sample world's techniques of the end-to-end run (ids 0x1109-0x110B).
constexpr int kProvoke = 4361;   // Provocation "SR:100"
constexpr int kFirstAid = 4362;  // UrgentAllowance "RN:101 AR:50"
constexpr int kWind = 4363;      // MonWind "SR:100"
// Techniques of these tests.
constexpr int kTaunt = 700;     // "SR:50"
// Several tests share this row to see the default behaviour: with an empty option string,
// provocation has just the level gap, detection has chance 0, and treatment falls back on the
// healer's tables.
constexpr int kBare = 701;      // level 1, no options
constexpr int kDetect = 702;    // "SR:60"
constexpr int kPick = 703;      // level 5, no options
constexpr int kMedicKey = 704;  // "RN1:70 AR:10"
constexpr int kLevel0 = 705;    // level 0, no options
constexpr int kAid9 = 706;      // level 9, no options
// Wind and acid tests both use this row, since the option rather than the id sets the chance. A
// roll of 50 against SR:50 is the lowest that misses.
constexpr int kGust = 707;      // "SR:50"
constexpr int kAcid = 708;      // "SR:100"
constexpr int kBreak = 709;     // "SR:100"
constexpr int kSteal = 710;     // level 5, no options
constexpr int kStealHit = 711;  // level 5, "MD:1 DD:50"

// The tool ids matter together with the healer's job: a warrior wearing the doctor's tool still
// gets the plain 5,000 chance in the treatment test, while a doctor gets 8,500.
constexpr int kDoctorTool = 18246;
constexpr int kNurseTool = 18245;

// Builds one technique row in which the skill, the FP cost and the remaining count are the same
// for every technique. Tests can therefore expect the same price of 10 FP whichever id they use,
// and a case differs by level and option string alone.
std::string tech(const char* name, int id, int level, const char* option) {
    return worldtest::techRow({.name = name,
                               .id = id,
                               .skill = kTactics,
                               .level = level,
                               .forcePoint = kFp,
                               .remain = 1,
                               .option = option});
}

// "SKL|s..|fA|i49|l1E|pFFFFFFFF|0|a..|": the lead with the weapon motion 0 of these tests.
std::string lead(int techId, int actor) {
    // Ids and entries are written in upper-case hexadecimal, so technique 700 used from entry 0
    // opens with s2BC and a0, and an actor at entry 10 gives aA. Expected movies are built from
    // this helper plus the target records and the closing FF.
    return "SKL|s" + hex(techId) + "|fA|i49|l1E|pFFFFFFFF|0|a" + hex(actor) + "|";
}
// The lead of the wind and the acid, without a motion.
std::string leadNoMotion(int techId, int actor) {
    return "SKL|s" + hex(techId) + "|fA|i49|l1E|pFFFFFFFF|a" + hex(actor) + "|";
}

class BattleTactics : public battletest::BattleFixture {
  protected:
    // One record per slot for the whole test, so tables of cases do not run out of characters.
    BattleTactics() : BattleFixture({.defaultRules = true, .fighting = true}) {
        look.enemiesArePlayers = true;
    }
    void SetUp() override {
        BattleFixture::SetUp();
        // The skill rules and tables have to be in place before any fighter is made, because the
        // fighters receive skill slots that refer to the skill and techniques read here.
        worldtest::setSkillRules();
        using worldtest::tabs;
        readSkillFiles({.jobs = worldtest::jobRow("Warrior", kWarrior),
                        .skills = worldtest::skillRow({"Tactics", kTactics, 1, 10, 1}),
                        .skillExp = skillExpRow(10),
                        .skillLv = tabs({"1", num(kTactics), num(kWarrior), "10"}),
                        .techs = tech("Provocation", kProvoke, 1, "SR:100") +
                                 tech("UrgentAllowance", kFirstAid, 1, "RN:101 AR:50") +
                                 tech("MonWind", kWind, 1, "SR:100") + tech("Taunt", kTaunt, 1, "SR:50") +
                                 tech("Bare", kBare, 1, "") + tech("Detect", kDetect, 1, "SR:60") +
                                 tech("Pick", kPick, 5, "") + tech("MedicKey", kMedicKey, 1, "RN1:70 AR:10") +
                                 tech("Level0", kLevel0, 0, "") + tech("Aid9", kAid9, 9, "") +
                                 tech("Gust", kGust, 1, "SR:50") + tech("Acid", kAcid, 1, "SR:100") +
                                 tech("Break", kBreak, 1, "SR:100") + tech("Steal", kSteal, 5, "") +
                                 tech("StealHit", kStealHit, 5, "MD:1 DD:50")});
        // A fatal assertion inside a helper leaves that helper but not its caller, so the set-up
        // asks explicitly and stops before it opens a script on half-loaded tables.
        if (HasFatalFailure()) return;
        openBareScript();
        resetActionState();
    }
    // Puts a fighter's record back to a neutral state. Because the tables of cases reuse one
    // record per slot, each field a case may change needs a reset here: gold, injury, lost souls,
    // the robbed mark, equipment and skill slots. A test that starts changing another field should
    // add it.
    void shapeFighter(Chara* c, BattleEntry* e, int) override {
        rowByPlace(e);
        c->data[CHAR_HAVESKILLLIMIT] = 15;
        c->data[CHAR_MAINJOB] = kWarrior;
        c->data[CHAR_JOBANCESTRY] = -1;
        // Stamina and intelligence of 50 lie between the two bonuses the healing tests look for: 0
        // lowers the chance by 5 in 10,000 and 150 heals a tenth more, while 50 does neither.
        c->data[CHAR_POWER] = 50;
        c->data[CHAR_INTELLIGENCE] = 50;
        c->data[CHAR_INJURY] = 0;
        c->data[CHAR_DISPLAYFLG] = 0;
        c->data[CHAR_PENALTY] = 0;
        c->data[CHAR_GOLD] = 0;
        c->data[CHAR_ENEMY_ROBBED] = 0;
        c->data[CHAR_ENEMY_BOSSFLG] = 0;
        c->data[CHAR_BATTLEEXP] = 0;
        c->data[CHAR_ATTACK] = 0;
        c->data[CHAR_DEFENCE] = 0;
        // An index of -1 marks an empty slot. The equipment and the bag are both emptied, so an
        // item worn or stolen in one case cannot turn up in the next.
        for (int s = 0; s < CHAR_itemSlotNum(); ++s) CHAR_itemIndexes(c)[s] = -1;
        for (int s = 0; s < 3; ++s) worldtest::setSkillSlot(c, s, -1, 0, 0);
    }
    // A's player at entry 0 and the enemy at entry 10.
    Chara* player(int pos = 0, const char* name = "a|b") {
        Chara* c = fighter(0, pos);
        // The default name contains the pipe that also separates the tokens, so the chat lines
        // must carry it escaped as a\zb; a raw name would split the line in two. The call is
        // qualified because the parameter hides the fixture's function of the same name.
        BattleFixture::name(c, name);
        return c;
    }
    // The second side starts at entry 10, so the default enemy is written as dA in the movie and
    // enemy(1), at entry 11, as dB.
    Chara* enemy(int pos = 0) {
        Chara* c = fighter(1, pos, CHAR_TYPEENEMY);
        name(c, "imp");
        // Busy with an item: it never strikes back, so no counter roll is drawn.
        c->data[CHAR_BATTLECOM1] = BATTLE_COM_ITEM;
        return c;
    }
    // The player knows the technique (in skill slot `slot`) and is about to use it with `kind` on `target`.
    static void uses(Chara* c, int kind, int techId, int target, int slot = 0) {
        // A skill slot is written for players alone; any other type gets just the battle command.
        // The slot must hold the technique because first aid, for one, does nothing when it is
        // missing there.
        if (CHAR_getInt(c, CHAR_WHICHTYPE) == CHAR_TYPEPLAYER)
            worldtest::setSkillSlot(c, slot, kTactics, 1, 0, {techId});
        command(c, kind, target, techId);
    }
    // A judged item worn in `slot` (its equipped mark set).
    static int wear(Chara* c, int slot, int id, int type, int durability = 10) {
        const int item = equip(c, slot, id, type);
        // A failed creation returns an index of 0 or below, which must not be used on the item
        // table; it is handed on for the caller to see.
        if (item <= 0) return item;
        ITEM_itemArray[item].part.data[ITEMSET_DURABILITY] = durability;
        ITEM_itemArray[item].part.data[ITEMSET_MAXDURABILITY] = 100;
        return item;
    }
    // The character's line of text in the battle's chat (escaped name included).
    static std::string chat(int msg, const std::vector<std::string>& names, int amount = -1) {
        // The number of names selects the format call, so it has to match the placeholders of the
        // message: one, two or three names, plus an amount after two names when it is 0 or more.
        // The vector must not be empty. Names are inserted as given, so callers pass the escaped
        // form.
        char text[512];
        if (names.size() == 1)
            TRANSLATE_format(text, sizeof text, msg, names[0].c_str());
        else if (names.size() == 2 && amount >= 0)
            TRANSLATE_format(text, sizeof text, msg, names[0].c_str(), names[1].c_str(), amount);
        else if (names.size() == 2)
            TRANSLATE_format(text, sizeof text, msg, names[0].c_str(), names[1].c_str());
        else
            TRANSLATE_format(text, sizeof text, msg, names[0].c_str(), names[1].c_str(), names[2].c_str());
        return std::string("CHT|14|4|3|0|") + text;
    }
};

// ---- what the end-to-end run shows, through the dispatch
// ---------------------------------------------------

TEST_F(BattleTactics, TheSampleTechniquesWriteTheRunsTokens) {
    // Each case runs a technique through the dispatch and compares the whole movie, the FP left
    // from 100 and the effect on the fighters. The heal is written in hexadecimal: AR:50 appears
    // as 32, and HP rises from 900 to 950.
    struct Case {
        const char* what;
        int kind, techId, target;
        std::string expected;
        int fpAfter;
    };
    const Case cases[] = {
        {"Provocation on the enemy spends nothing", BATTLE_COM_PROVOCATION, kProvoke, 10,
         lead(kProvoke, 0) + "dA|f80000|FF|", 100},
        {"first aid on oneself heals 50", BATTLE_COM_URGENTALLOWANCE, kFirstAid, 0,
         lead(kFirstAid, 0) + "d0|32|80000|FF|", 90},
        {"the wind blows the enemy away", BATTLE_COM_MONWIND, kWind, 10,
         leadNoMotion(kWind, 0) + "dA|f80001|FF|", 90},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The movie and the speech buffer grow with each action. Without this the comparison with
        // a complete expected string would also see the previous case's tokens.
        clearBuffers();
        Chara* a = player();
        a->data[CHAR_HP] = 900;
        a->data[CHAR_POWER] = 10;  // stamina and intelligence below 50, as in the run
        a->data[CHAR_INTELLIGENCE] = 10;
        Chara* e = enemy();
        // The technique goes into slot 1 while slot 0 stays empty, so the routine has to search
        // past the first slot to find it.
        uses(a, c.kind, c.techId, c.target, 1);
        QueuedRandom q;
        // Both values are the hardest rolls that still have to succeed. 99 is below SR:100. First
        // aid rolls on a scale of 10,000, where RN:101 stands for 10,100; even with 5 taken off
        // for the weak healer, 10,000 stays below it.
        q.push(c.kind == BATTLE_COM_URGENTALLOWANCE ? 10000 : 99);
        act(a, 0);
        EXPECT_EQ(movie(), c.expected);
        EXPECT_EQ(a->data[CHAR_FP], c.fpAfter);
        if (c.kind == BATTLE_COM_PROVOCATION) {
            EXPECT_EQ(entryOf(e)->data[BATTLE_ENTRY_PROVOKED], 1);
        }
        if (c.kind == BATTLE_COM_URGENTALLOWANCE) {
            EXPECT_EQ(a->data[CHAR_HP], 950);
        }
        if (c.kind == BATTLE_COM_MONWIND) {
            EXPECT_EQ(BATTLE_getEntryChara(battle, 10), nullptr) << "the enemy left";
        }
        // An empty queue shows that the routine really drew the roll prepared for it, so the
        // result does not come from a branch that skipped the draw.
        EXPECT_EQ(q.left(), 0u);
    }
}

// Checks the dispatch from command kind to routine, not the outcome. The start of the movie must
// name the technique and its end must be the closing FF, which holds whether the attempt succeeds
// or not.
TEST_F(BattleTactics, EachCommandKindReachesItsRoutine) {
    struct Case {
        int kind, techId, target;
    };
    const Case cases[] = {
        {BATTLE_COM_DETECTENEMY, kDetect, 10},     {BATTLE_COM_PICKPOCKET, kPick, 10},
        {BATTLE_COM_URGENTMEDIC, kBare, 0},        {BATTLE_COM_ACID, kAcid, 10},
        {BATTLE_COM_EQUIPBREAKATTACK, kBreak, 10}, {BATTLE_COM_STEAL, kSteal, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        clearBuffers();
        Chara* a = player();
        enemy();
        uses(a, c.kind, c.techId, c.target);
        QueuedRandom q;
        // The routines draw different numbers of rolls, so a fallback answers however many each
        // one asks for.
        q.setFallback(99);
        act(a, 0);
        // Compared up to the cost field only, because the wind-style lead of the acid has no
        // motion field and the two forms part after the common beginning.
        EXPECT_EQ(movie().rfind("SKL|s" + hex(c.techId) + "|fA|", 0), 0u) << movie();
        EXPECT_EQ(movie().substr(movie().size() - 3), "FF|");
    }
}

// A refusal has to come before anything happens: no lead in the movie, no chat, no FP spent and no
// random number drawn. A routine that paid or rolled first and checked later would fail here.
TEST_F(BattleTactics, ARefusedStartWritesAndSpendsNothing) {
    struct Case {
        const char* what;
        int kind, techId, target;
        // A plain function pointer is enough since the lambdas capture nothing; null means that
        // the case needs no further preparation.
        void (*prepare)(Chara* a, Chara* e);
    };
    const auto shortFp = [](Chara* a, Chara*) { a->data[CHAR_FP] = kFp - 1; };
    // Knocking out the enemy at entry 10 leaves nobody standing on that side, so the command aimed
    // at the empty entry 15 cannot be turned to another target.
    const auto noTarget = [](Chara*, Chara* e) { knockOut(e); };
    const Case cases[] = {
        {"provocation without the FP", BATTLE_COM_PROVOCATION, kTaunt, 10, shortFp},
        {"provocation with nobody there", BATTLE_COM_PROVOCATION, kTaunt, 15, noTarget},
        {"detection without the FP", BATTLE_COM_DETECTENEMY, kDetect, 10, shortFp},
        {"detection aimed at a side", BATTLE_COM_DETECTENEMY, kDetect, 41, nullptr},
        {"detection without a technique row", BATTLE_COM_DETECTENEMY, 9999, 10, nullptr},
        {"a pickpocket without the FP", BATTLE_COM_PICKPOCKET, kPick, 10, shortFp},
        {"a pickpocket on an ally", BATTLE_COM_PICKPOCKET, kPick, 1, nullptr},
        {"treatment without a technique row", BATTLE_COM_URGENTMEDIC, 9999, 0, nullptr},
        {"treatment aimed at a side", BATTLE_COM_URGENTMEDIC, kBare, 40, nullptr},
        {"first aid without the FP", BATTLE_COM_URGENTALLOWANCE, kAid9, 0, shortFp},
        {"a theft without the FP", BATTLE_COM_STEAL, kSteal, 10, shortFp},
        {"a theft on an ally", BATTLE_COM_STEAL, kSteal, 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clearBuffers();
        Chara* a = player();
        // The ally has to stand at entry 1 for the cases aimed there, so that the refusal comes
        // from the target being on the actor's own side and not from an empty entry.
        player(1, "ally");
        Chara* e = enemy();
        uses(a, c.kind, c.techId, c.target);
        if (c.prepare) c.prepare(a, e);
        // Read after the preparation, because some cases lower the FP to 9, one short of the cost.
        const int fp = a->data[CHAR_FP];
        QueuedRandom q;
        act(a, 0);
        EXPECT_EQ(movie(), "");
        EXPECT_EQ(speech(), "");
        EXPECT_EQ(a->data[CHAR_FP], fp);
        EXPECT_TRUE(q.asked().empty());
    }
}

// ---- Provocation and DetectEnemy
// ------------------------------------------------------------------------------

TEST_F(BattleTactics, ProvocationsChanceFollowsTheLevelGap) {
    // The base chance is the SR value, changed by the level gap. For SR:50 and level 30, a level
    // 35 target gives 50 - 5 = 45, and a level 10 target gives 50 + 20 / 10 = 52. Without SR the
    // same gap of 20 leaves 2, and a boss brings even SR:100 down to 0.
    struct Case {
        const char* what;
        int techId, actorLevel, targetLevel, boss;
        int chance;  // the highest roll that fails is `chance`
    };
    const Case cases[] = {
        {"a stronger target lowers the chance by the gap", kTaunt, 30, 35, 0, 45},
        {"a weaker target adds a tenth of the gap", kTaunt, 30, 10, 0, 52},
        {"a boss is never provoked", kProvoke, 30, 10, 1, 0},
        {"without SR only the gap counts", kBare, 30, 10, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Two rolls fix the border exactly: chance - 1 is the last one that succeeds and chance
        // the first that fails. With a chance of 52, 51 provokes and 52 does not.
        for (int roll : {c.chance - 1, c.chance}) {
            // With a chance of 0 there is no winning roll to test, so only roll 0 runs, and it has
            // to fail.
            if (roll < 0) continue;
            clearBuffers();
            Chara* a = player();
            Chara* e = enemy();
            a->data[CHAR_LV] = c.actorLevel;
            e->data[CHAR_LV] = c.targetLevel;
            e->data[CHAR_ENEMY_BOSSFLG] = c.boss;
            uses(a, BATTLE_COM_PROVOCATION, c.techId, 10);
            QueuedRandom q;
            q.push(roll);
            BATTLE_Provocation(battle, 0);
            const bool provoked = roll < c.chance;
            EXPECT_EQ(movie(), lead(c.techId, 0) + (provoked ? "dA|f80000|FF|" : "dA|f0|FF|")) << roll;
            EXPECT_EQ(entryOf(e)->data[BATTLE_ENTRY_PROVOKED], provoked ? 1 : 0);
            // Exactly one roll from 0 to 99 is asked for in each case, including the boss whose
            // chance is 0.
            EXPECT_EQ(q.asked(), (std::vector<Range>{{0, 99}}));
        }
    }
}

TEST_F(BattleTactics, WithoutAnSrKeyTheOptionHookIsNotAsked) {
    // The hook returns the option value unchanged, so it counts the questions without altering any
    // chance. The empty option string must cause no call and SR:50 exactly one.
    ASSERT_EQ(exec("asked = 0 function Opt(c, k, t, v) asked = asked + 1 return v end"), "");
    NPC_Lua_RegisterEvent("TechOptionEvent", "Opt");
    struct Case {
        int techId, asked;
    };
    for (const Case& c : {Case{kBare, 0}, Case{kTaunt, 1}}) {
        // The counter is set back for each technique, so each expected number stands for one use
        // rather than a running total.
        ASSERT_EQ(exec("asked = 0"), "");
        Chara* a = player();
        enemy();
        uses(a, BATTLE_COM_PROVOCATION, c.techId, 10);
        QueuedRandom q;
        q.push(0);
        BATTLE_Provocation(battle, 0);
        EXPECT_EQ(global("asked"), num(c.asked)) << c.techId;
    }
}

// The chance is taken straight from SR here: with SR:60, roll 59 shows the target and 60 does not.
// Unlike provocation, which left the FP at 100, detection costs 10 FP whether it succeeds or
// fails.
TEST_F(BattleTactics, DetectionShowsTheTargetBelowItsChanceAndPays) {
    struct Case {
        int techId, roll;
        const char* record;
    };
    const Case cases[] = {
        {kDetect, 59, "dA|80000|FF|"},
        {kDetect, 60, "dA|0|FF|"},
        {kBare, 0, "dA|0|FF|"},  // without SR the chance is 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.roll);
        clearBuffers();
        Chara* a = player();
        enemy();
        uses(a, BATTLE_COM_DETECTENEMY, c.techId, 10);
        QueuedRandom q;
        q.push(c.roll);
        act(a, 0);
        EXPECT_EQ(movie(), lead(c.techId, 0) + c.record);
        EXPECT_EQ(a->data[CHAR_FP], 100 - kFp);
    }
}

// ---- PickPocket
// ---------------------------------------------------------------------------------------------

TEST_F(BattleTactics, APickpocketsChanceFallsWithTheTargetsLevel) {
    // The gold taken equals the target's level, so level 25 yields 25 and level 31 yields 31.
    // Three messages keep the outcomes apart: 751 for a success, 752 for a miss with a real
    // chance, and 748 when there was no chance at all, even at roll 0.
    struct Case {
        const char* what;
        int targetLevel, roll;
        bool picked;
        int message;
        bool tool;
    };
    const Case cases[] = {
        {"level 25 at 64: 63 picks", 25, 63, true, 751, false},
        {"level 25 at 64: 64 misses", 25, 64, false, 752, false},
        {"level 31 gives 31 gold", 31, 0, true, 751, false},
        {"level 50: no chance, and the pickpocket is told so", 50, 0, false, 748, false},
        {"a thief's tool takes the chance away", 25, 0, false, 748, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clearBuffers();
        Chara* a = player();
        Chara* e = enemy();
        e->data[CHAR_LV] = c.targetLevel;
        // The worn tool with special effect 9 works against the pickpocket: level 25 would allow
        // rolls up to 63, but with the tool even roll 0 fails. For a theft the same tool raises
        // the chance, from 64 to 72 for a level 3 item.
        if (c.tool) {
            const int tool = wear(a, CHAR_ITEMSLOT_ACCESSORY1, 3000, 15, 5);
            ITEM_itemArray[tool].part.data[ITEMSET_SPECIALEFFECT] = 9;
        }
        uses(a, BATTLE_COM_PICKPOCKET, kPick, 10);
        QueuedRandom q;
        q.push(c.roll);
        BATTLE_PickPocket(battle, 0);
        EXPECT_EQ(movie(), lead(kPick, 0) + (c.picked ? "dA|f80000|A|FF|" : "dA|f0|A|FF|"));
        const std::string expected = c.message == 751   ? chat(751, {"a\\zb", "imp"}, c.targetLevel)
                                     : c.message == 752 ? chat(752, {"a\\zb", "imp"})
                                                        : chat(748, {"a\\zb"});
        EXPECT_EQ(speech(), expected);
        EXPECT_EQ(a->data[CHAR_GOLD], c.picked ? c.targetLevel : 0);
        // The robbed mark is set by a success alone, so an enemy survives a miss with its gold
        // still to be taken. The FP are spent in both outcomes.
        EXPECT_EQ(e->data[CHAR_ENEMY_ROBBED], c.picked ? 1 : 0);
        EXPECT_EQ(a->data[CHAR_FP], 100 - kFp);
    }
}

// The first pick marks the enemy as robbed; the second call, in the same battle, must end before
// its roll. It still writes a complete movie, but the chat reports with message 749 that there is
// nothing to take and the gold stays at 25.
TEST_F(BattleTactics, ARobbedEnemyHasNothingMoreAndIsNotRolledFor) {
    Chara* a = player();
    Chara* e = enemy();
    e->data[CHAR_LV] = 25;
    uses(a, BATTLE_COM_PICKPOCKET, kPick, 10);
    {
        // The block ends this queue's life, so the second pick runs with a fresh queue whose list
        // of requests starts empty.
        QueuedRandom q;
        q.push(0);
        BATTLE_PickPocket(battle, 0);
    }
    clearBuffers();
    // Open to a counter now: none may be made either.
    e->data[CHAR_BATTLECOM1] = BATTLE_COM_ATTACK;
    QueuedRandom q;
    BATTLE_PickPocket(battle, 0);
    EXPECT_TRUE(q.asked().empty());
    EXPECT_EQ(movie(), lead(kPick, 0) + "dA|f0|A|FF|");
    EXPECT_EQ(speech(), chat(749, {"imp"}));
    EXPECT_EQ(a->data[CHAR_GOLD], 25);
}

TEST_F(BattleTactics, AMissedPickGivesTheEnemyOneCounter) {
    Chara* a = player();
    Chara* e = enemy();
    e->data[CHAR_LV] = 25;
    // The helper leaves the enemy busy with an item, which rules out a counter. Changing its
    // command to an attack is what opens the way for one.
    e->data[CHAR_BATTLECOM1] = BATTLE_COM_ATTACK;
    uses(a, BATTLE_COM_PICKPOCKET, kPick, 10);
    QueuedRandom q;
    q.setFallback(99);
    // The queued 64 is served first and equals the chance against level 25, so it just misses. The
    // fallback of 99 then answers the counter roll and whatever follows. Only the request for that
    // roll is checked, not the result of the counter.
    q.push(64);  // missed
    BATTLE_PickPocket(battle, 0);
    ASSERT_GE(q.asked().size(), 2u);
    EXPECT_EQ(q.asked()[1], (Range{0, 99})) << "the counter roll";
}

// ---- UrgentMedic
// ----------------------------------------------------------------------------------------------

TEST_F(BattleTactics, TreatmentsChanceComesFromTheHealersTableAndStats) {
    // The healer's job, the worn tool, the job class, the option keys and the stats together
    // select the chance on a scale of 10,000. RN1:70 becomes 7,000 and its AR:10 takes an injury
    // of 20 down to 10. The strong healer takes 27 points off an injury of 40, leaving 13.
    struct Case {
        const char* what;
        int techId, job, jobClass, tool, work1, stats, injury;
        int chance;  // in 1/10,000: the highest roll that fails
        int healed;  // injury left after a success
    };
    const Case cases[] = {
        {"a doctor with the tool: 8,500", kBare, kDoctor, -1, kDoctorTool, 0, 50, 20, 8500, 0},
        {"a doctor without it: RD and the slot's work", kBare, kDoctor, -1, 0, 5, 50, 20, 7000, 0},
        {"no doctor: RN", kBare, kWarrior, -1, kDoctorTool, 5, 50, 20, 5000, 0},
        {"job class 480 always RP", kBare, kWarrior, 480, 0, 0, 50, 20, 8500, 0},
        {"the option key of the band and AR", kMedicKey, kWarrior, -1, 0, 0, 50, 20, 7000, 10},
        {"a level-0 technique counts as level 1", kLevel0, kWarrior, -1, 0, 0, 50, 20, 5000, 0},
        {"weak in stamina and intelligence: 5 less", kBare, kDoctor, -1, kDoctorTool, 0, 0, 20, 8495, 0},
        {"strong: a tenth more healed", kBare, kDoctor, -1, kDoctorTool, 0, 150, 40, 7000, 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int roll : {c.chance - 1, c.chance}) {
            clearBuffers();
            Chara* a = player();
            Chara* b = player(1, "b");
            a->data[CHAR_MAINJOB] = c.job;
            a->data[CHAR_JOBANCESTRY] = c.jobClass;
            a->data[CHAR_POWER] = a->data[CHAR_INTELLIGENCE] = c.stats;
            if (c.tool) wear(a, CHAR_ITEMSLOT_ACCESSORY2, c.tool, 15);
            uses(a, BATTLE_COM_URGENTMEDIC, c.techId, 1);
            // Written after the skill slot has been filled, because the slot's work is part of the
            // chance for a doctor without the tool; the case with work 5 expects 7,000.
            CHAR_getPlayerExt(a)->skills[0][3] = c.work1;
            b->data[CHAR_INJURY] = c.injury;
            QueuedRandom q;
            q.push(roll);
            const bool treated = roll < c.chance;
            // A success ends after one roll. A failure draws a second one for the mishap, so its
            // value is queued only then; the check for an empty queue at the end covers both
            // paths.
            if (!treated) q.push(50);  // no mishap
            act(a, 0);
            EXPECT_EQ(movie(), lead(c.techId, 0) + (treated ? "d1|80000|FF|" : "d1|0|FF|")) << roll;
            EXPECT_EQ(b->data[CHAR_INJURY], treated ? c.healed : c.injury);
            // The low bit of the display flag marks an injury that has changed and must be shown
            // again. A failure that leaves the injury at 20 must not set it.
            EXPECT_EQ(b->data[CHAR_DISPLAYFLG] & 1, treated ? 1 : 0);
            EXPECT_EQ(a->data[CHAR_FP], 100 - kFp);
            EXPECT_EQ(q.left(), 0u);
        }
    }
}

// A mishap raises 60 to 85, and 90 to the ceiling of 100. A soul is at risk only with the heavy
// injury, from level 10 and with fewer than five souls lost; then a roll of 49 costs one and 50
// does not. The lost soul also changes the record from 200000 to 200002.
TEST_F(BattleTactics, ATreatmentMishapWorsensTheInjuryAndMayCostASoul) {
    struct Case {
        const char* what;
        int injury, souls, level, soulRoll;
        const char* record;
        int injuryAfter, soulsAfter;
    };
    const Case cases[] = {
        {"a heavy injury, the soul roll at 49", 90, 4, 10, 49, "d1|200002|FF|", 100, 5},
        {"the soul roll at 50", 90, 4, 10, 50, "d1|200000|FF|", 100, 4},
        {"five souls lost already: no roll", 90, 5, 10, -1, "d1|200000|FF|", 100, 5},
        {"level 9: no roll", 90, 4, 9, -1, "d1|200000|FF|", 100, 4},
        {"band 3: no roll", 60, 4, 10, -1, "d1|200000|FF|", 85, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clearBuffers();
        Chara* a = player();
        Chara* b = player(1, "b");
        b->data[CHAR_INJURY] = c.injury;
        b->data[CHAR_PENALTY] = c.souls;
        b->data[CHAR_LV] = c.level;
        uses(a, BATTLE_COM_URGENTMEDIC, kBare, 1);
        QueuedRandom q;
        // The 10000 makes the treatment fail and the 1 brings on the mishap. A 2 in the second
        // place would already be harmless, as the next test shows.
        q.push(10000).push(1);
        if (c.soulRoll >= 0) q.push(c.soulRoll);
        BATTLE_UrgentMedic(battle, 0);
        EXPECT_EQ(movie(), lead(kBare, 0) + c.record);
        EXPECT_EQ(b->data[CHAR_INJURY], c.injuryAfter);
        EXPECT_EQ(b->data[CHAR_PENALTY], c.soulsAfter);
        EXPECT_EQ(q.left(), 0u);
    }
}

// Even without a mishap, a failed treatment pulls the injury back into range: 40 stays untouched,
// while 130 becomes 100 and sets the display bit. The movie reports a plain failure in both cases.
TEST_F(BattleTactics, AFailedTreatmentOnlyKeepsTheInjuryInRange) {
    struct Case {
        int injury, injuryAfter, shown;
    };
    for (const Case& c : {Case{40, 40, 0}, Case{130, 100, 1}}) {
        SCOPED_TRACE(c.injury);
        clearBuffers();
        Chara* a = player();
        Chara* b = player(1, "b");
        b->data[CHAR_INJURY] = c.injury;
        uses(a, BATTLE_COM_URGENTMEDIC, kBare, 1);
        QueuedRandom q;
        q.push(10000).push(2);  // not treated, no mishap
        BATTLE_UrgentMedic(battle, 0);
        EXPECT_EQ(movie(), lead(kBare, 0) + "d1|0|FF|");
        EXPECT_EQ(b->data[CHAR_INJURY], c.injuryAfter);
        EXPECT_EQ(b->data[CHAR_DISPLAYFLG] & 1, c.shown) << "a changed injury is shown";
        EXPECT_EQ(q.left(), 0u);
    }
}

// The command is given without filling a skill slot. Treatment still runs and pays its 10 FP;
// first aid finds no slot with the technique and stops before writing or paying, so the FP remain
// at 90 instead of falling to 80.
TEST_F(BattleTactics, TreatmentWorksOutsideTheSkillSlotsFirstAidDoesNot) {
    Chara* a = player();
    a->data[CHAR_MAINJOB] = kDoctor;
    command(a, BATTLE_COM_URGENTMEDIC, 0, kBare);
    a->data[CHAR_INJURY] = 20;
    {
        QueuedRandom q;
        q.push(1);
        BATTLE_UrgentMedic(battle, 0);
    }
    EXPECT_EQ(movie(), lead(kBare, 0) + "d0|80000|FF|");
    clearBuffers();
    command(a, BATTLE_COM_URGENTALLOWANCE, 0, kAid9);
    QueuedRandom q;
    BATTLE_UrgentAllowance(battle, 0);
    EXPECT_EQ(movie(), "");
    EXPECT_EQ(a->data[CHAR_FP], 100 - kFp) << "only the treatment paid";
}

// ---- UrgentAllowance
// ---------------------------------------------------------------------------------------

TEST_F(BattleTactics, FirstAidHealsByTheTablesAndNeverAboveMaximum) {
    // Chances are on the scale of 10,000 and the amounts follow the technique's level. A level 9
    // technique gives 580, and strong healers give 580 + 58 = 638. From 900 HP the heal stops at
    // the maximum of 1000, though the movie still shows the full 580.
    struct Case {
        const char* what;
        int job, tool, stats, hp;
        int chance, amount, hpAfter;
    };
    const Case cases[] = {
        {"level 9 without options: 580", kWarrior, 0, 50, 100, 1000, 580, 680},
        {"strong healers heal a tenth more", kWarrior, 0, 150, 100, 1000, 638, 738},
        {"never above maximum HP", kWarrior, 0, 50, 900, 1000, 580, 1000},
        {"a nurse: RD and the last slot's work", kNurse, 0, 50, 100, 3500, 580, 680},
        {"a nurse with the tool: RP", kNurse, kNurseTool, 50, 100, 4300, 580, 680},
        {"weak healers: 5 less", kWarrior, 0, 0, 100, 995, 580, 680},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int roll : {c.chance - 1, c.chance}) {
            clearBuffers();
            Chara* a = player();
            Chara* b = player(1, "b");
            a->data[CHAR_MAINJOB] = c.job;
            a->data[CHAR_POWER] = a->data[CHAR_INTELLIGENCE] = c.stats;
            if (c.tool) wear(a, CHAR_ITEMSLOT_ACCESSORY2, c.tool, 15);
            // The technique in two slots: the last one counts.
            uses(a, BATTLE_COM_URGENTALLOWANCE, kAid9, 1, 0);
            // The two slots get different work values, 3 and 8, so that the nurse's chance of
            // 3,500 shows which slot was read. They are written last because filling a slot comes
            // first.
            worldtest::setSkillSlot(a, 1, kTactics, 1, 0, {kAid9});
            CHAR_getPlayerExt(a)->skills[0][3] = 3;
            CHAR_getPlayerExt(a)->skills[1][3] = 8;
            b->data[CHAR_HP] = c.hp;
            QueuedRandom q;
            q.push(roll);
            act(a, 0);
            const bool healed = roll < c.chance;
            // A heal of 580 is written as 244. A failure writes 0 for both the amount and the
            // flags, and unlike a failed treatment it needs no second roll.
            EXPECT_EQ(movie(), lead(kAid9, 0) + (healed ? "d1|" + hex(c.amount) + "|80000|FF|"
                                                        : std::string("d1|0|0|FF|")))
                << roll;
            EXPECT_EQ(b->data[CHAR_HP], healed ? c.hpAfter : c.hp);
            EXPECT_EQ(a->data[CHAR_FP], 100 - kFp);
        }
    }
}

// ---- MonWind
// --------------------------------------------------------------------------------------------------

TEST_F(BattleTactics, TheWindSendsAPlayerHomeWithoutItsPet) {
    Chara* a = player();
    Chara* pet = petOf(a, 0);
    pet->data[CHAR_HP] = pet->data[CHAR_MAXHP] = 100;
    // The pet stands at entry 5, behind its owner at entry 0, and is also named as the owner's
    // battle pet. Both links are needed for the check that it leaves together with the player.
    seat(battle, 0, 5, pet);
    a->data[CHAR_DEFAULTPET] = 0;
    Chara* e = enemy();
    command(e, BATTLE_COM_MONWIND, 0, kWind);
    int mapSet, floor, x, y;
    // The login point is looked up before the action and later compared with the player's
    // position, so the test does not depend on the coordinates configured for the world.
    ASSERT_EQ(CHAR_getLoginPoint(a, &mapSet, &floor, &x, &y), 1);
    QueuedRandom q;
    q.push(99);
    act(e, 10);
    EXPECT_EQ(movie(), leadNoMotion(kWind, 10) + "d0|f80001|FF|");
    EXPECT_EQ(BATTLE_getEntryChara(battle, 0), nullptr);
    EXPECT_EQ(BATTLE_getEntryChara(battle, 5), nullptr) << "the battle pet left with it";
    EXPECT_EQ(a->data[CHAR_MAPID], mapSet);
    EXPECT_EQ(a->data[CHAR_FLOOR], floor);
    EXPECT_EQ(a->data[CHAR_X], x);
    EXPECT_EQ(a->data[CHAR_Y], y);
    EXPECT_EQ(BATTLE_actionHits[0], 1);
}

// Being blown away goes through the ordinary warp, so a warp script may send the player elsewhere.
// The player's own position fields and the entry in the object table must then agree on the
// script's place, not on the login point first intended.
TEST_F(BattleTactics, APlayerBlownHomeStandsWhereTheWarpPutIt) {
    const std::string points = dir("lp") + "/lp.yml";
    // The path has to be strictly shorter than the buffer to leave room for the terminating zero;
    // otherwise it would be cut off and another file name read.
    ASSERT_LT(points.size(), sizeof GameRules.loginpointfile);
    std::snprintf(GameRules.loginpointfile, sizeof GameRules.loginpointfile, "%s", points.c_str());
    testenv::writeFile(points, "init:\n  - [0, 100, 20, 21]\n");
    maptest::captured([] { ASSERT_EQ(LOGINPOINT_readFile(), 1); });
    struct Case {
        const char* what;
        const char* warpScript;  // "" none
        int floor, x, y;
    };
    const Case cases[] = {
        {"at the login point", "", 100, 20, 21},
        {"where a warp script sent it",
         "function Away(c, m, f, x, y, tm, tf, tx, ty) return {0, 200, 7, 8} end", 200, 7, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clearBuffers();
        // The event is global, so it is removed before each case; the case without a script must
        // run with no hook left from elsewhere.
        NPC_Lua_RemoveEvent("WarpEvent");
        if (c.warpScript[0]) {
            ASSERT_EQ(exec(c.warpScript), "");
            NPC_Lua_RegisterEvent("WarpEvent", "Away");
        }
        Chara* a = player();
        Chara* e = enemy();
        command(e, BATTLE_COM_MONWIND, 0, kWind);
        const int obj = a->data[CHAR_OBJINDEX];
        ASSERT_GE(obj, 0);
        QueuedRandom q;
        q.setFallback(0);
        BATTLE_MonWind(battle, 10);
        EXPECT_EQ(movie(), leadNoMotion(kWind, 10) + "d0|f80001|FF|");
        // Map floor and coordinates are packed into one number so that a single comparison covers
        // all three: floor 100 at 20, 21 gives 1002021, and the script's place gives 2000708. This
        // stays unambiguous as long as x and y are below 100.
        EXPECT_EQ(a->data[CHAR_FLOOR] * 10000 + a->data[CHAR_X] * 100 + a->data[CHAR_Y],
                  c.floor * 10000 + c.x * 100 + c.y);
        EXPECT_EQ(ObjectTable[obj].floor * 10000 + ObjectTable[obj].x * 100 + ObjectTable[obj].y,
                  c.floor * 10000 + c.x * 100 + c.y)
            << "the position fields and the world object agree";
    }
    // The hook and the login points are global state that outlives the test. The hook is removed,
    // and the file is rewritten and read again so that later tests find a login point on floor
    // 1000.
    NPC_Lua_RemoveEvent("WarpEvent");
    testenv::writeFile(points, "init:\n  - [0, 1000, 141, 148]\n");
    maptest::captured([] { LOGINPOINT_readFile(); });
}

// For a ridden pet the battle entry answers with the mount, not the player. The wind aimed at
// entry 0 therefore meets a pet and has to follow its rider pointer to remove the right character.
TEST_F(BattleTactics, TheWindOnARiddenPetBlowsItsRiderAway) {
    Chara* a = player();
    Chara* mount = petOf(a, 1);
    mount->data[CHAR_HP] = mount->data[CHAR_MAXHP] = 100;
    mount->data[CHAR_BATTLEMODE] = BATTLE_CHARMODE_C_OK;
    a->data[CHAR_RIDEPET] = 1;
    CHAR_setPtr<Chara>(mount, CHAR_PET_RIDER_PTR, a);
    // Confirms that the riding fields above took effect. If the entry still answered with the
    // player, the test would pass without ever reaching the mount.
    ASSERT_EQ(BATTLE_getEntryChara(battle, 0), mount);
    Chara* e = enemy();
    command(e, BATTLE_COM_MONWIND, 0, kWind);
    QueuedRandom q;
    q.push(0);
    BATTLE_MonWind(battle, 10);
    EXPECT_EQ(movie(), leadNoMotion(kWind, 10) + "d0|f80001|FF|");
    EXPECT_FALSE(BATTLE_getCharaEntry(a)) << "the rider left the battle";
}

// Aimed at entry 5, the wind removes the pet but leaves the owner in the battle. The owner's
// battle pet number must go to -1, since it would otherwise name a pet that is gone, and the 7
// points of battle experience the pet had gathered are dropped.
TEST_F(BattleTactics, TheWindBlowsABattlePetAwayAlone) {
    Chara* a = player();
    Chara* pet = petOf(a, 0);
    pet->data[CHAR_HP] = pet->data[CHAR_MAXHP] = 100;
    seat(battle, 0, 5, pet);
    a->data[CHAR_DEFAULTPET] = 0;
    pet->data[CHAR_BATTLEEXP] = 7;
    Chara* e = enemy();
    command(e, BATTLE_COM_MONWIND, 5, kWind);
    QueuedRandom q;
    q.push(0);
    BATTLE_MonWind(battle, 10);
    EXPECT_EQ(movie(), leadNoMotion(kWind, 10) + "d5|f80001|FF|");
    EXPECT_EQ(BATTLE_getEntryChara(battle, 5), nullptr);
    EXPECT_EQ(BATTLE_getEntryChara(battle, 0), a);
    EXPECT_EQ(a->data[CHAR_DEFAULTPET], -1);
    EXPECT_EQ(pet->data[CHAR_BATTLEEXP], 0);
}

// A reborn fighter is passed over before any roll, so those cases queue nothing. Form 2 gets its
// own flag in the record, while form 1 looks like an ordinary miss. In all three cases the player
// must still be at its entry.
TEST_F(BattleTactics, TheWindMissesOrCannotTouchARebornFighter) {
    struct Case {
        const char* what;
        int techId, rebirth, roll;  // roll -1: none drawn
        const char* record;
    };
    const Case cases[] = {
        {"rebirth form 2", kWind, 2, -1, "d0|f10000001|FF|"},
        {"another rebirth form", kWind, 1, -1, "d0|f1|FF|"},
        {"SR 50 missed at 50", kGust, 0, 50, "d0|f1|FF|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clearBuffers();
        Chara* a = player();
        a->data[CHAR_REBIRTHFLAG] = c.rebirth;
        Chara* e = enemy();
        command(e, BATTLE_COM_MONWIND, 0, c.techId);
        QueuedRandom q;
        if (c.roll >= 0) q.push(c.roll);
        BATTLE_MonWind(battle, 10);
        EXPECT_EQ(movie(), leadNoMotion(c.techId, 10) + c.record);
        EXPECT_EQ(BATTLE_getEntryChara(battle, 0), a) << "still there";
        EXPECT_EQ(q.left(), 0u);
    }
}

// ---- Acid
// -----------------------------------------------------------------------------------------------------

TEST_F(BattleTactics, AcidWearsEveryWornItemByTenAndTellsThePlayerAfterTheClose) {
    // Three durabilities cover the rules: 50 loses the full 10, 5 loses only 4 because acid stops
    // at 1, and 0 is left as it is without calling the hook. The item's second variable keeps the
    // durability from before, here 50 and 5.
    Chara* a = player();
    const int sword = wear(a, CHAR_ITEMSLOT_LEFTHAND, 1001, 0, 5);
    const int coat = wear(a, CHAR_ITEMSLOT_BODY, 1002, 10, 50);
    const int boots = wear(a, CHAR_ITEMSLOT_FOOT, 1003, 13, 0);
    // The hook appends old value, new value, difference and kind for each change, so one string
    // shows how often it was called, with what, and in which order the slots were visited.
    ASSERT_EQ(exec("seen = '' function Dur(i, o, n, d, k) seen = seen .. o .. '>' .. n .. ':' .. d .. ':' .. "
                   "k .. ' ' "
                   "return 1 end"),
              "");
    NPC_Lua_RegisterEvent("ItemDurabilityChangedEvent", "Dur");
    Chara* e = enemy();
    command(e, BATTLE_COM_ACID, 0, kAcid);
    QueuedRandom q;
    q.push(99);
    act(e, 10);
    EXPECT_EQ(movie(), leadNoMotion(kAcid, 10) + "d0|f80001|FF|" + chat(759, {"a\\zb"}));
    EXPECT_EQ(ITEM_getInt(sword, ITEMSET_DURABILITY), 1);
    EXPECT_EQ(ITEM_getInt(coat, ITEMSET_DURABILITY), 40);
    EXPECT_EQ(ITEM_getInt(sword, ITEMSET_VAR2), 5);
    EXPECT_EQ(ITEM_getInt(coat, ITEMSET_VAR2), 50);
    EXPECT_EQ(global("seen"), "50>40:-10:3 5>1:-4:3 ") << "the body slot comes before the hand";
    // The acid leaves the boots at 0 alone, but the break check that follows finds them worn out.
    EXPECT_EQ(CHAR_itemIndexes(a)[CHAR_ITEMSLOT_FOOT], -1);
    EXPECT_EQ(ITEM_itemArray[boots].used, 0u);
    char whose[64];
    char name[64];
    TRANSLATE_format(whose, sizeof whose, 660, "a\\zb");
    TRANSLATE_format(name, sizeof name, 661, "item1003");
    // Searching with a start limit of 0 tests that the speech begins with this text. It is put
    // together from the owner's part, the item's part and a fixed ending, and announces the loss
    // of the worn-out boots.
    EXPECT_EQ(speech().rfind(std::string("CHT|14|4|3|0|") + whose + name + TRANSLATE_getText(663), 0), 0u)
        << speech();
}

// The first three cases are decided by the target itself and draw no roll; only the last gets as
// far as missing. Rebirth form 1 gives the special flag here, whereas the wind answers that form
// with a plain miss.
TEST_F(BattleTactics, AcidOnlyCorrodesPlayersThatWearSomething) {
    struct Case {
        const char* what;
        int techId, target;
        bool armed;
        int rebirth, roll;  // roll -1: none drawn
        const char* record;
    };
    const Case cases[] = {
        {"an enemy", kAcid, 11, true, 0, -1, "dB|f1|FF|"},
        {"a player wearing nothing", kAcid, 0, false, 0, -1, "d0|f1|FF|"},
        {"a player in rebirth form", kAcid, 0, true, 1, -1, "d0|f10000001|FF|"},
        {"SR 50 missed at 50", kGust, 0, true, 0, 50, "d0|f1|FF|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clearBuffers();
        Chara* a = player();
        a->data[CHAR_REBIRTHFLAG] = c.rebirth;
        const int sword = c.armed ? wear(a, CHAR_ITEMSLOT_LEFTHAND, 1001, 0, 50) : -1;
        Chara* e = enemy();
        enemy(1);
        command(e, BATTLE_COM_ACID, c.target, c.techId);
        QueuedRandom q;
        if (c.roll >= 0) q.push(c.roll);
        BATTLE_Acid(battle, 10);
        EXPECT_EQ(movie(), leadNoMotion(c.techId, 10) + c.record);
        // Nothing may be worn down in any of these cases. When the target is the enemy at entry
        // 11, the sword belongs to the player at entry 0, so the check also shows that the acid
        // does not spill over to a bystander.
        if (sword > 0) {
            EXPECT_EQ(ITEM_getInt(sword, ITEMSET_DURABILITY), 50);
        }
        EXPECT_EQ(q.left(), 0u);
    }
}

// ---- EquipBreakAttack
// ---------------------------------------------------------------------------------------

TEST_F(BattleTactics, TheBlowWrapsAroundTheSlotsToTheOnlyItemAndBreaksIt) {
    // With one item worn, every skip leads round to it again, so even the largest count of 20 ends
    // at the crown. The record then carries the changed look: 186A1 is 100001, the base image set
    // here.
    Chara* a = player();
    a->data[CHAR_BATTLECOM1] = BATTLE_COM_GUARD;  // no counter
    a->data[CHAR_BASEBASEIMAGENUMBER] = 100001;
    a->data[CHAR_HEADIMAGE] = -1;
    const int crown = wear(a, CHAR_ITEMSLOT_ACCESSORY1, 1004, 55);
    Chara* e = enemy();
    command(e, BATTLE_COM_EQUIPBREAKATTACK, 0, kBreak);
    QueuedRandom q;
    q.push(20).push(99);  // the most occupied slots passed, then the break draw
    act(e, 10);
    EXPECT_EQ(movie(), lead(kBreak, 10) + "d0|f2000001|A|186A1|0|0|FF|" + chat(357, {"a\\zb", "item1004"}));
    EXPECT_EQ(CHAR_itemIndexes(a)[CHAR_ITEMSLOT_ACCESSORY1], -1);
    EXPECT_EQ(ITEM_itemArray[crown].used, 0u);
    EXPECT_EQ(speech().rfind("CBC|0|", 0), 0u) << speech();
}

// The count passes that many occupied slots and breaks the next one, with the body before the
// feet. With coat and boots, 1 passes the coat and breaks the boots, 2 passes both and comes back
// to the coat, and 3 ends at the boots again.
TEST_F(BattleTactics, TheSkipCountPassesOccupiedSlotsOnly) {
    struct Case {
        int skip, brokenSlot;
    };
    for (const Case& c :
         {Case{1, CHAR_ITEMSLOT_FOOT}, Case{2, CHAR_ITEMSLOT_BODY}, Case{3, CHAR_ITEMSLOT_FOOT}}) {
        SCOPED_TRACE(c.skip);
        clearBuffers();
        Chara* a = player();
        a->data[CHAR_BATTLECOM1] = BATTLE_COM_GUARD;
        const int coat = wear(a, CHAR_ITEMSLOT_BODY, 1002, 10);
        const int boots = wear(a, CHAR_ITEMSLOT_FOOT, 1003, 13);
        Chara* e = enemy();
        command(e, BATTLE_COM_EQUIPBREAKATTACK, 0, kBreak);
        QueuedRandom q;
        q.push(c.skip).push(0);
        BATTLE_EquipBreakAttack(battle, 10);
        EXPECT_EQ(CHAR_itemIndexes(a)[CHAR_ITEMSLOT_BODY] == coat, c.brokenSlot != CHAR_ITEMSLOT_BODY);
        EXPECT_EQ(CHAR_itemIndexes(a)[CHAR_ITEMSLOT_FOOT] == boots, c.brokenSlot != CHAR_ITEMSLOT_FOOT);
    }
}

// The record claims a break in all four cases, and what really happens is decided afterwards. An
// immutable item keeps its durability of 30, an unbreakable one drops to 0 but stays worn, a guard
// item is used up instead, and a plain item is deleted.
TEST_F(BattleTactics, WhatABreakClaimsAndWhatItDoes) {
    struct Case {
        const char* what;
        int otherFlags;
        bool guardInBag;
        bool gone;
        int durabilityAfter;
        bool told;
    };
    const Case cases[] = {
        {"an immutable item is untouched", ITEM_OTHERFLG_IMMUTABLE_BIT, false, false, 30, false},
        {"an unbreakable item stays at 0", ITEM_OTHERFLG_UNBREAK_BIT, false, false, 0, true},
        {"a guard item in the bag saves it", 0, true, false, 30, false},
        {"a plain item breaks", 0, false, true, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clearBuffers();
        Chara* a = player();
        a->data[CHAR_BATTLECOM1] = BATTLE_COM_GUARD;
        const int coat = wear(a, CHAR_ITEMSLOT_BODY, 1002, 10, 30);
        ITEM_itemArray[coat].part.data[ITEMSET_OTHERFLG] = c.otherFlags;
        int guard = -1;
        if (c.guardInBag) {
            guard = worldtest::makeItem(2000, 30, 1);
            // Special effect 17 is what makes a bag item a guard. It was created with one
            // remaining use, so saving the coat also deletes it.
            ITEM_itemArray[guard].part.data[ITEMSET_SPECIALEFFECT] = 17;
            CHAR_setItemIndex(__FILE__, __LINE__, a, CHAR_ITEMSLOT_BAG, guard);
        }
        Chara* e = enemy();
        command(e, BATTLE_COM_EQUIPBREAKATTACK, 0, kBreak);
        QueuedRandom q;
        q.push(1).push(0);
        BATTLE_EquipBreakAttack(battle, 10);
        const std::string closed = lead(kBreak, 10) + "d0|f2000001|A|FF|";
        // The chat line about the broken item follows the close only when the durability really
        // fell to 0; a saved or immutable item leaves the movie ending at FF.
        EXPECT_EQ(movie(), c.told ? closed + chat(357, {"a\\zb", "item1002"}) : closed);
        EXPECT_EQ(CHAR_itemIndexes(a)[CHAR_ITEMSLOT_BODY] == coat, !c.gone);
        if (!c.gone) {
            EXPECT_EQ(ITEM_getInt(coat, ITEMSET_DURABILITY), c.durabilityAfter);
        }
        if (c.guardInBag) {
            EXPECT_EQ(CHAR_itemIndexes(a)[CHAR_ITEMSLOT_BAG], -1) << "its last use";
            EXPECT_NE(speech().find(chat(355, {"a\\zb", "item1002", "item2000"})), std::string::npos)
                << speech();
        }
        EXPECT_NE(speech().find("CBC|0|"), std::string::npos) << "the record claimed a break";
    }
}

// The skip count from 1 to 20 is drawn before the routine knows whether anything is worn. With
// nothing found, there is no break draw, and the record shows an ordinary hit without the break
// flag.
TEST_F(BattleTactics, ATargetWithoutEquipmentIsOnlyStruck) {
    Chara* a = player();
    a->data[CHAR_BATTLECOM1] = BATTLE_COM_GUARD;
    Chara* e = enemy();
    command(e, BATTLE_COM_EQUIPBREAKATTACK, 0, kBreak);
    QueuedRandom q;
    q.push(7);  // the skip count only: nothing to draw for
    BATTLE_EquipBreakAttack(battle, 10);
    EXPECT_EQ(movie(), lead(kBreak, 10) + "d0|f1|0|FF|");
    EXPECT_EQ(speech(), "");
    EXPECT_EQ(q.asked(), (std::vector<Range>{{1, 20}}));
}

// The special guard depends on the shield, so losing it must cancel the stance. Both command sets
// of the player are filled, and each must be reset to no command with its technique at -1;
// otherwise the second one would still guard without a shield.
TEST_F(BattleTactics, ABrokenShieldEndsASpecialGuard) {
    Chara* a = player();
    a->data[CHAR_BATTLECOM1] = BATTLE_COM_SPECIALGUARD;
    a->data[CHAR_BATTLECOM3] = 55;
    a->data[CHAR_BATTLECOM4] = BATTLE_COM_SPECIALGUARD;
    a->data[CHAR_BATTLECOM6] = 56;
    wear(a, CHAR_ITEMSLOT_RIGHTHAND, 1005, 7);
    Chara* e = enemy();
    command(e, BATTLE_COM_EQUIPBREAKATTACK, 0, kBreak);
    QueuedRandom q;
    q.setFallback(99);  // the counter roll misses
    q.push(1).push(0);
    BATTLE_EquipBreakAttack(battle, 10);
    EXPECT_EQ(a->data[CHAR_BATTLECOM1], BATTLE_COM_NONE);
    EXPECT_EQ(a->data[CHAR_BATTLECOM3], -1);
    EXPECT_EQ(a->data[CHAR_BATTLECOM4], BATTLE_COM_NONE);
    EXPECT_EQ(a->data[CHAR_BATTLECOM6], -1);
}

// ---- Steal
// ----------------------------------------------------------------------------------------------------

TEST_F(BattleTactics, ATheftsChanceComesFromBothLevelsAndTheThiefsTool) {
    // The item's level sets the chance and the worn tool raises it: 64 becomes 72 at level 3, and
    // 0 becomes 1 at level 7, where only roll 0 succeeds. A level 0 item cannot be stolen even
    // with the tool.
    struct Case {
        const char* what;
        int itemLevel;
        bool tool;
        int chance;
    };
    const Case cases[] = {
        {"level 3 item", 3, false, 64},        {"level 3 with a tool", 3, true, 72},
        {"level 7 item", 7, false, 0},         {"level 7 with a tool", 7, true, 1},
        {"a level-0 item: never", 0, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int roll : {c.chance - 1, c.chance}) {
            if (roll < 0) continue;
            clearBuffers();
            Chara* a = player();
            if (c.tool) {
                const int tool = wear(a, CHAR_ITEMSLOT_ACCESSORY1, 3000, 15, 5);
                ITEM_itemArray[tool].part.data[ITEMSET_SPECIALEFFECT] = 9;
            }
            Chara* e = enemy();
            const int loot = worldtest::makeItem(4000, 30);
            ITEM_itemArray[loot].part.data[ITEMSET_LEVEL] = c.itemLevel;
            CHAR_setItemIndex(__FILE__, __LINE__, e, 23, loot);
            uses(a, BATTLE_COM_STEAL, kSteal, 10);
            QueuedRandom q;
            q.push(roll);
            act(a, 0);
            const bool stolen = roll < c.chance;
            EXPECT_EQ(movie(), lead(kSteal, 0) + (stolen ? "dA|f80000|A|FF|" : "dA|f0|A|FF|")) << roll;
            EXPECT_EQ(speech(),
                      stolen ? chat(746, {"a\\zb", "imp", "item4000"}) : chat(747, {"a\\zb", "imp"}));
            // The same item index must leave the enemy's slot 23 and appear in the thief's first
            // bag slot, so the item is moved and not copied. On a failure it stays where it was,
            // yet the FP are still spent.
            EXPECT_EQ(CHAR_itemIndexes(e)[23] == loot, !stolen);
            EXPECT_EQ(CHAR_itemIndexes(a)[CHAR_ITEMSLOT_BAG] == loot, stolen);
            EXPECT_EQ(a->data[CHAR_FP], 100 - kFp);
        }
    }
}

// Both obstacles are noticed before the roll, so no random number is drawn, but the attempt still
// costs its 10 FP and writes a failed record. Message 750 contains no name, which is why it is
// compared without the chat helper.
TEST_F(BattleTactics, NothingToStealOrNoRoomForIt) {
    struct Case {
        const char* what;
        bool carries, fullBag;
        int message;
    };
    for (const Case& c : {Case{"nothing carried", false, false, 749}, Case{"a full bag", true, true, 750}}) {
        SCOPED_TRACE(c.what);
        clearBuffers();
        Chara* a = player();
        Chara* e = enemy();
        if (c.carries) CHAR_setItemIndex(__FILE__, __LINE__, e, 23, worldtest::makeItem(4000, 30));
        // Any index other than -1 makes a slot count as occupied. The slots are emptied again
        // right after the call, so that nothing later takes item 1 for the player's property.
        if (c.fullBag)
            for (int s = CHAR_ITEMSLOT_BAG; s < CHAR_itemSlotNum(); ++s) CHAR_itemIndexes(a)[s] = 1;
        uses(a, BATTLE_COM_STEAL, kSteal, 10);
        QueuedRandom q;
        BATTLE_Steal(battle, 0);
        if (c.fullBag)
            for (int s = CHAR_ITEMSLOT_BAG; s < CHAR_itemSlotNum(); ++s) CHAR_itemIndexes(a)[s] = -1;
        EXPECT_TRUE(q.asked().empty());
        EXPECT_EQ(movie(), lead(kSteal, 0) + "dA|f0|A|FF|");
        EXPECT_EQ(speech(), c.message == 749 ? chat(749, {"imp"})
                                             : std::string("CHT|14|4|3|0|") + TRANSLATE_getText(750));
        EXPECT_EQ(a->data[CHAR_FP], 100 - kFp);
    }
}

// With MD:1 the attack comes after the theft, even a failed one, and both records stand in the
// same movie. DD:50 adds half to the damage: 1 + 50 / 100 = 1.5. Attack 100 against defence 0
// makes sure that a landed hit lowers the HP.
TEST_F(BattleTactics, MdOneFollowsTheTheftWithAnAttackAtTheDamageRate) {
    Chara* a = player();
    a->data[CHAR_ATTACK] = 100;
    Chara* e = enemy();
    e->data[CHAR_DEFENCE] = 0;
    CHAR_setItemIndex(__FILE__, __LINE__, e, 23, worldtest::makeItem(4000, 30));
    uses(a, BATTLE_COM_STEAL, kStealHit, 10);
    QueuedRandom q;
    q.push(99);  // the theft fails
    landed(q);   // the attack lands
    BATTLE_Steal(battle, 0);
    EXPECT_EQ(movie().rfind(lead(kStealHit, 0) + "dA|f1|A|dA|", 0), 0u) << movie();
    EXPECT_EQ(movie().substr(movie().size() - 3), "FF|");
    EXPECT_FLOAT_EQ(BATTLE_actionDamageRate, 1.5f);
    EXPECT_EQ(BATTLE_actionWeaponClass, 0);
    EXPECT_LT(e->data[CHAR_HP], 1000);
    EXPECT_EQ(q.left(), 0u);
}

// ---- the guard item, the removal of a broken item and the worn-item test ----------------------------------

TEST_F(BattleTactics, AGuardItemSavesAndWearsOut) {
    // A guard item loses one use each time it saves something: 3 becomes 2, and from 1 it is
    // deleted and its slot emptied. An unjudged one is ignored and keeps its uses. For a pet the
    // owner's bag is searched, and the message names the owner.
    struct Case {
        const char* what;
        bool pet;
        int remain, leak;
        int saved, remainAfter;  // remainAfter -1: deleted
    };
    const Case cases[] = {
        {"its last use deletes it", false, 1, 1, 1, -1},
        {"a use more", false, 3, 1, 1, 2},
        {"unjudged it does nothing", false, 3, 0, 0, 3},
        {"a pet is saved from its owner's bag", true, 3, 1, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clearBuffers();
        Chara* a = player();
        Chara* holder = c.pet ? petOf(a, 0) : a;
        const int coat = worldtest::makeItem(1002, 10);
        const int guard = worldtest::makeItem(2000, 30, c.remain, 5, c.leak);
        ITEM_itemArray[guard].part.data[ITEMSET_SPECIALEFFECT] = 17;
        // Three slots into the bag rather than in the first one, so the search has to go through
        // the bag to find it.
        CHAR_setItemIndex(__FILE__, __LINE__, a, CHAR_ITEMSLOT_BAG + 3, guard);
        EXPECT_EQ(BATTLE_checkBagGuardItem(holder, coat), c.saved);
        if (c.remainAfter < 0) {
            EXPECT_EQ(CHAR_itemIndexes(a)[CHAR_ITEMSLOT_BAG + 3], -1);
            EXPECT_EQ(ITEM_itemArray[guard].used, 0u);
        } else {
            EXPECT_EQ(ITEM_getInt(guard, ITEMSET_REMAIN), c.remainAfter);
        }
        EXPECT_EQ(speech(), c.saved ? chat(355, {"a\\zb", "item1002", "item2000"}) : "");
    }
}

// The answer tells whether the item was dealt with, not whether it was deleted: an immutable or
// unbreakable item stays in its slot and still gives 1. A slot that does not hold the item, or an
// index of -1, gives 0.
TEST_F(BattleTactics, ABrokenItemLeavesItsSlotUnlessItCannotBreak) {
    struct Case {
        const char* what;
        int otherFlags;
        int slotGiven;  // -1: the item's own slot
        int answer;
        bool stays;
    };
    const Case cases[] = {
        {"a plain item is deleted", 0, -1, 1, false},
        {"an immutable item stays", ITEM_OTHERFLG_IMMUTABLE_BIT, -1, 1, true},
        {"an unbreakable item stays", ITEM_OTHERFLG_UNBREAK_BIT, -1, 1, true},
        {"a slot that does not hold it", 0, CHAR_ITEMSLOT_HEAD, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Chara* a = player();
        const int coat = wear(a, CHAR_ITEMSLOT_BODY, 1002, 10, 0);
        ITEM_itemArray[coat].part.data[ITEMSET_OTHERFLG] = c.otherFlags;
        ITEM_itemArray[coat].part.data[ITEMSET_VAR2] = 5;
        const int slot = c.slotGiven < 0 ? CHAR_ITEMSLOT_BODY : c.slotGiven;
        EXPECT_EQ(BATTLE_deleteBattleItem(a, coat, slot), c.answer);
        EXPECT_EQ(CHAR_itemIndexes(a)[CHAR_ITEMSLOT_BODY] == coat, c.stays);
        EXPECT_EQ(ITEM_itemArray[coat].used != 0, c.stays);
        // The remembered durability is cleared for an item that stays, as the mark that its break
        // has been reported. The wrong-slot case is left out because nothing was handled there.
        if (c.stays && c.answer == 1) {
            EXPECT_EQ(ITEM_getInt(coat, ITEMSET_VAR2), 0) << "announced once";
        }
    }
    Chara* a = player();
    EXPECT_EQ(BATTLE_deleteBattleItem(a, -1, CHAR_ITEMSLOT_BODY), 0);
}

// The worn-item test decides whether a healer's tool counts, so it must look at the equipment
// slots alone: the same id in the bag gives 0, and in the crystal slot 1. Another id or a null
// character also gives 0.
TEST_F(BattleTactics, AWornToolIsFoundOnlyAmongTheEquipment) {
    Chara* a = player();
    EXPECT_EQ(CHAR_isEquippingItemId(a, kDoctorTool), 0);
    const int bagTool = worldtest::makeItem(kDoctorTool, 15);
    CHAR_setItemIndex(__FILE__, __LINE__, a, CHAR_ITEMSLOT_BAG, bagTool);
    EXPECT_EQ(CHAR_isEquippingItemId(a, kDoctorTool), 0) << "carried, not worn";
    wear(a, CHAR_ITEMSLOT_CRYSTAL, kDoctorTool, 15);
    EXPECT_EQ(CHAR_isEquippingItemId(a, kDoctorTool), 1);
    EXPECT_EQ(CHAR_isEquippingItemId(a, kNurseTool), 0);
    EXPECT_EQ(CHAR_isEquippingItemId(nullptr, kDoctorTool), 0);
}

}  // namespace

namespace {

// The other tests build their expected chat from the same catalogue, so a changed text would go
// unnoticed there. This one compares the texts themselves. The order of the placeholders is part
// of the contract: names come first, and the amount in 751 comes last.
TEST(BattleTacticsTexts, TheCatalogueHoldsTheLinesTheseActionsTell) {
    TRANSLATE_load("/nonexistent/msg.yml");  // the built-in catalogue alone
    struct Case {
        int id;
        const char* text;
    };
    const Case cases[] = {
        {355, "%s的%s因为受到%s的保护，没有遭到破坏。|"},
        {357, "%s的%s被破坏了|"},
        {746, "%s从%s盗取了%s！|"},
        {747, "%s从%s盗取物品的尝试失败了。|"},
        {748, "以%s的能力无法盗取对方的物品。|"},
        {749, "%s身上好像什么都没有的样子。|"},
        {750, "因为身上东西太多，所以没办法盗取东西。|"},
        {751, "%s偷了%s %d金钱!|"},
        {752, "%s没偷到%s的钱。|"},
        {759, "%s的装备受到损害了!|"},
    };
    // The expected texts are converted to GBK before the comparison, because the catalogue hands
    // out its lines in that encoding.
    for (const Case& c : cases) EXPECT_EQ(TRANSLATE_getText(c.id), testenv::gbk(c.text)) << c.id;
}

}  // namespace

// Combination attacks and pet disobedience on the real battle table: which attacks form a group, the
// check before the first member acts, the combination itself with a stand-in for the routine of its
// hits, and a low-loyalty pet's outcomes by band, its target and its leaving, with the rolls served
// from a queue and the obedience event answered by a real script state.

#include <gtest/gtest.h>

#include <lua.hpp>

#include <string>
#include <vector>

#include "battle/battle_action.h"
#include "battle/battle_combo.h"
#include "battle/battle_entry.h"
#include "battle/battle_movie.h"
#include "battle/battle_record.h"
#include "battle/battle_services.h"
#include "battle/battle_target.h"
#include "battle/battle_text.h"
#include "battle/battle_turn.h"
#include "char/char_base.h"
#include "char/char_data.h"
#include "lua/lua_services.h"
#include "lua/npc_lua.h"
#include "support/battle_fixture.h"
#include "support/queued_random.h"
#include "test_world_fixture.h"

namespace {

using battletest::Range;
// The command number of a grouped attack. Forming a group writes it over BATTLE_COM_ATTACK in
// CHAR_BATTLECOM1, or in CHAR_BATTLECOM4 when the joining attack is the fighter's second action.
constexpr int kCombo = 11;

// The stand-in for the hits: it notes the list, target and lead it was given.
std::vector<int> HitMembers;
// SetUp clears HitMembers but not these two, so they are meaningful only after a run that reached
// the hits.
int HitTarget = -1, HitLead = -1;
// The member list is read up to its closing -1. The "hits|" token marks where the call falls in
// the movie text, so a test can check that the hits come between the opening CMB and the closing
// FF.
void fakeHits(int, int* members, int target, int lead) {
    HitMembers.clear();
    for (int i = 0; members[i] != -1; ++i) HitMembers.push_back(members[i]);
    HitTarget = target;
    HitLead = lead;
    BATTLE_movieAppend("hits|");
}

// Every test here runs with the global hook BATTLE_comboHits pointing at fakeHits, so grouping and
// sequencing are checked without any damage being worked out.
class BattleCombo : public battletest::BattleFixture {
  protected:
    BattleCombo() : BattleFixture({.defaultRules = true}) {
        look.fp = -1;
        look.enemiesArePlayers = true;
    }
    // The base set-up has to come first, since the battle is made on top of it. The real hook is
    // saved before it is overwritten, because TearDown restores it from realHits.
    void SetUp() override {
        BattleFixture::SetUp();
        battle = fightingBattle();
        ASSERT_GE(battle, 0);
        realHits = BATTLE_comboHits;
        BATTLE_comboHits = fakeHits;
        HitMembers.clear();
        openBareScript();
        BATTLE_movieClear();
    }
    void TearDown() override {
        BATTLE_comboHits = realHits;
        BattleFixture::TearDown();
    }
    BattleComboHits realHits = nullptr;
    // A -1 in CHAR_BATTLECOM4 means no second command. Tests that want a fighter to act twice
    // overwrite it afterwards.
    void shapeFighter(Chara* c, BattleEntry*, int) override {
        c->data[CHAR_BATTLECOM4] = -1;
        c->data[CHAR_REBIRTHFLAG] = 0;
    }
    // An item of the fighter's first command, and one of its second.
    static BattleActionItem item(Chara* c, int side) { return {c, side, 0, 0, 0, 0, 0, 0}; }
    // The last field tells the two actions of one fighter apart: 0 for its first command, 1 for
    // its second. Group forming relies on it to know which command slots to read and change.
    static BattleActionItem second(Chara* c, int side) { return {c, side, 0, 0, 0, 0, 0, 1}; }
    // A bow in the left hand: the fighter attacks from range.
    static void wieldBow(Chara* c) {
        const int bow = worldtest::makeItem(1002, BATTLE_WEAPON_BOW);
        ASSERT_GT(bow, 0);
        ITEM_itemArray[bow].part.equipped = 1;
        CHAR_itemIndexes(c)[2] = bow;
    }
    // The counters start at zero on each call, so nothing carries over from an earlier forming and
    // the first group is number 1 again in each case of a loop.
    int form(std::vector<BattleActionItem>& items) {
        int counters[BATTLE_TURN_ENTRYNUM] = {};
        BATTLE_formComboGroups(battle, items.data(), static_cast<int>(items.size()), counters);
        return items.empty() ? 0 : items[0].comboGroup;
    }
    std::vector<int> groups(const std::vector<BattleActionItem>& items) {
        std::vector<int> g;
        for (const BattleActionItem& i : items) g.push_back(i.comboGroup);
        return g;
    }
    // Two players of side 0 both attacking entry 10, the first of `enemies` on side 1, and their
    // actions in that order.
    struct AttackingPair {
        Chara* a;
        Chara* b;
        Chara* enemy;
        std::vector<BattleActionItem> items;
    };
    // Entries count ten to a side, so place 0 of side 1 is entry 10 and a second enemy sits at
    // entry 11. With more than one enemy there is somebody left to aim at once entry 10 has
    // fallen.
    AttackingPair attackingPair(int enemies = 1) {
        AttackingPair p{fighter(0, 0), fighter(0, 1), fighter(1, 0), {}};
        for (int e = 1; e < enemies; ++e) fighter(1, e);
        command(p.a, BATTLE_COM_ATTACK, 10);
        command(p.b, BATTLE_COM_ATTACK, 10);
        p.items = {item(p.a, 0), item(p.b, 0)};
        return p;
    }
};

TEST_F(BattleCombo, FollowingAttacksOnOneTargetJoinAStarterDrawnAtHalfTheTime) {
    struct Case {
        const char* what;
        std::vector<int> draws;
        std::vector<int> groups;
    };
    // A roll of 50 makes a starter and 51 does not. In the second case the first fighter rolls 51
    // and stays alone, the second rolls 50 and starts, and the third joins without a roll.
    const Case cases[] = {
        {"the first is drawn as starter: all three join", {50}, {1, 1, 1}},
        {"not drawn: the second may start with the third", {51, 50}, {0, 1, 1}},
        {"nobody drawn", {51, 51, 51}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Chara* a = fighter(0, 0);
        Chara* b = fighter(0, 1);
        Chara* d = fighter(0, 2);
        fighter(1, 0);
        // The command is given afresh in each case, since the case before may have turned it into
        // kCombo.
        for (Chara* x : {a, b, d}) command(x, BATTLE_COM_ATTACK, 10);
        std::vector<BattleActionItem> items = {item(a, 0), item(b, 0), item(d, 0)};
        QueuedRandom q;
        for (int v : c.draws) q.push(v);
        form(items);
        EXPECT_EQ(groups(items), c.groups);
        // An empty queue shows that followers take no roll: in the first case a single 50 serves
        // all three fighters.
        EXPECT_EQ(q.left(), 0u);
        for (size_t i = 0; i < items.size(); ++i)
            EXPECT_EQ(items[i].actor->data[CHAR_BATTLECOM1], c.groups[i] ? kCombo : BATTLE_COM_ATTACK);
    }
}

TEST_F(BattleCombo, AnOtherSidesActionOrAnotherTargetBreaksTheChain) {
    Chara* a = fighter(0, 0);
    Chara* b = fighter(0, 1);
    Chara* e = fighter(1, 0);
    fighter(1, 1);
    command(a, BATTLE_COM_ATTACK, 10);
    command(b, BATTLE_COM_ATTACK, 10);
    command(e, BATTLE_COM_ATTACK, 0);
    std::vector<BattleActionItem> items = {item(a, 0), item(e, 1), item(b, 0)};
    QueuedRandom q;
    // The first fighter rolls 1 and may start, but the next action belongs to side 1 and ends the
    // chain before b is reached. A starter nobody follows gets no group, so its number stays 0.
    // The two 51s keep the others from starting.
    q.push(1).push(51).push(51);
    form(items);
    EXPECT_EQ(groups(items), (std::vector<int>{0, 0, 0}));
    // Without the routine of the hits nobody is drawn as starter at all.
    BATTLE_comboHits = nullptr;
    command(a, BATTLE_COM_ATTACK, 10);
    command(b, BATTLE_COM_ATTACK, 10);
    std::vector<BattleActionItem> pair = {item(a, 0), item(b, 0)};
    QueuedRandom none;
    form(pair);
    EXPECT_TRUE(none.asked().empty());
    EXPECT_EQ(groups(pair), (std::vector<int>{0, 0}));
}

TEST_F(BattleCombo, TheGroupCheckNeedsAMemberThatCanFollow) {
    struct Case {
        const char* what;
        void (*prepare)(Chara* member);
        int actorCommand;
        int memberGroup;
    };
    // With no member able to follow, the actor gives up kCombo. A sleeping or blown-away member
    // keeps its group number 1, while a confused one is taken out of the group with -1.
    const Case cases[] = {
        {"a member ready", [](Chara*) {}, kCombo, 1},
        {"a member asleep", [](Chara* m) { BATTLE_getCharaEntry(m)->data[BATTLE_ENTRY_SLEEP] = 1; }, 4, 1},
        {"a member blown away", [](Chara* m) { m->data[CHAR_BATTLEMODE] = BATTLE_CHARMODE_FINAL; }, 4, 1},
        {"a member confused", [](Chara* m) { BATTLE_getCharaEntry(m)->data[BATTLE_ENTRY_CONFUSION] = 2; }, 4,
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto [a, b, enemy, items] = attackingPair();
        QueuedRandom q;
        // Any roll not queued answers 50, which is just enough for the first fighter to be drawn
        // as starter.
        q.setFallback(50);
        form(items);
        ASSERT_EQ(groups(items), (std::vector<int>{1, 1}));
        c.prepare(b);
        // The last two arguments are the length of the action list and the position of the acting
        // item in it, here the first of two.
        BATTLE_checkComboGroup(battle, items.data(), 2, 0);
        EXPECT_EQ(a->data[CHAR_BATTLECOM1], c.actorCommand);
        EXPECT_EQ(items[1].comboGroup, c.memberGroup);
        // The cases share one battle and the same places, so each condition is taken off again
        // before the next case forms its group.
        BATTLE_getCharaEntry(b)->data[BATTLE_ENTRY_SLEEP] = 0;
        BATTLE_getCharaEntry(b)->data[BATTLE_ENTRY_CONFUSION] = 0;
        b->data[CHAR_BATTLEMODE] = BATTLE_CHARMODE_C_OK;
    }
}

// b acts twice: its first command is a guard, its second an attack that joins a's group. By the time
// a acts, b's first action has run and its second command stands in the first command slots.
TEST_F(BattleCombo, AMemberWhoseFirstActionRanIsChangedInItsCurrentCommand) {
    Chara* a = fighter(0, 0);
    Chara* b = fighter(0, 1);
    fighter(1, 0);
    command(a, BATTLE_COM_ATTACK, 10);
    command(b, BATTLE_COM_GUARD, -1);
    b->data[CHAR_BATTLECOM4] = BATTLE_COM_ATTACK;
    b->data[CHAR_BATTLECOM5] = 10;
    b->data[CHAR_BATTLECOM6] = 7300;
    std::vector<BattleActionItem> items = {item(b, 0), item(a, 0), second(b, 0)};
    QueuedRandom q;
    q.push(50);  // a is drawn as starter
    form(items);
    ASSERT_EQ(groups(items), (std::vector<int>{0, 1, 1}));
    // The joining attack is b's second action, so kCombo lands in slot 4 and the guard in slot 1
    // is left alone. The promotion below then moves it to slot 1.
    ASSERT_EQ(b->data[CHAR_BATTLECOM4], kCombo);
    BATTLE_promoteSecondCommand(battle, b, 1);
    ASSERT_EQ(b->data[CHAR_BATTLECOM1], kCombo);
    // Now b attacks from range: it drops out into a plain attack, and so does a.
    wieldBow(b);
    BATTLE_checkComboGroup(battle, items.data(), 3, 1);
    // The item still says "second command", but that command now stands in slots 1 to 3, so the
    // change must be made there: 7300 in slot 3 gives way to 0. Writing to slot 4 instead would
    // hand b an extra action.
    EXPECT_EQ(b->data[CHAR_BATTLECOM1], BATTLE_COM_ATTACK);
    EXPECT_EQ(b->data[CHAR_BATTLECOM3], 0);
    EXPECT_EQ(b->data[CHAR_BATTLECOM4], -1) << "no second command made up";
    EXPECT_EQ(b->data[CHAR_BATTLECOM6], -1);
    EXPECT_EQ(a->data[CHAR_BATTLECOM1], BATTLE_COM_ATTACK);
}

class BattleComboRun : public BattleCombo {
  protected:
    int refresh = 1, open = 0;
    // The context keeps a raw pointer into the vector, so the vector must outlive the run and must
    // not grow after this call. The two flags are passed by address, which lets a test read what
    // the run left in them.
    BattleActionContext context(std::vector<BattleActionItem>& items, Chara* actor, int entry) {
        BattleActionContext ctx = actionContext(actor, entry, &refresh, &open);
        ctx.actionList = items.data();
        ctx.actionCount = static_cast<int>(items.size());
        return ctx;
    }
};

TEST_F(BattleComboRun, TheMembersAttackTogetherAtTheFirstMembersTurn) {
    Chara* a = fighter(0, 0);
    Chara* b = fighter(0, 1);
    Chara* d = fighter(0, 2);
    fighter(1, 0);
    for (Chara* x : {a, b, d}) command(x, BATTLE_COM_ATTACK, 10);
    b->data[CHAR_BATTLECOM4] = BATTLE_COM_GUARD;  // b's second command is promoted
    std::vector<BattleActionItem> items = {item(a, 0), item(b, 0), item(d, 0)};
    QueuedRandom q;
    q.push(50);
    form(items);
    // Queued only after the group is formed, so that it answers the roll inside the run. Rolling 2
    // picks the third member, entry 2, as lead.
    q.push(2);  // the lead
    BattleActionContext ctx = context(items, a, 0);
    int index = 0;
    EXPECT_EQ(BATTLE_runComboAttack(ctx, index), 0);
    // The index is the turn loop's own position, taken by reference. Moving it from 0 to 2 makes
    // the loop step past the items of b and d, which have already struck.
    EXPECT_EQ(index, 2) << "both members' items are consumed";
    EXPECT_EQ(HitMembers, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(HitTarget, 10);
    EXPECT_EQ(HitLead, 2);
    // The target is written in hexadecimal, so entry 10 appears as dA. The ACT token after FF
    // belongs to b, whose guard has moved up into the first slots.
    EXPECT_EQ(std::string(BATTLE_movieText()), "CMB|dA|hits|FF|ACT|1|");
    EXPECT_EQ(b->data[CHAR_BATTLECOM1], BATTLE_COM_GUARD);
    EXPECT_EQ(refresh, 0);
    EXPECT_EQ(q.left(), 0u);
}

// Both fighters aim at entry 1, which is b itself. The group forms all the same, and b is dropped
// only when the combination runs: it goes back to a plain attack and the starter strikes alone.
TEST_F(BattleComboRun, AMemberAimingAtItselfAttacksOnItsOwnAndALoneStarterStillStrikes) {
    struct Case {
        const char* what;
        bool twoActions;  // b's joining attack is its second action, its first (a guard) already ran
    };
    const Case cases[] = {{"its only action", false}, {"its second action", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Chara* a = fighter(0, 0);
        Chara* b = fighter(0, 1);
        fighter(1, 0);
        command(a, BATTLE_COM_ATTACK, 1);
        std::vector<BattleActionItem> items = {item(a, 0), item(b, 0)};
        if (c.twoActions) {
            command(b, BATTLE_COM_GUARD, -1);
            b->data[CHAR_BATTLECOM4] = BATTLE_COM_ATTACK;
            b->data[CHAR_BATTLECOM5] = 1;
            items = {item(b, 0), item(a, 0), second(b, 0)};
        } else {
            command(b, BATTLE_COM_ATTACK, 1);
        }
        // The position of a's item in the list: 0 when b has one action, 1 when b's guard comes
        // first. The run starts from here and must leave the index unchanged.
        const int start = c.twoActions ? 1 : 0;
        QueuedRandom q;
        q.push(1);
        form(items);
        ASSERT_EQ(items[start].comboGroup, 1);
        ASSERT_EQ(items[start + 1].comboGroup, 1);
        if (c.twoActions) BATTLE_promoteSecondCommand(battle, b, 1);
        // Its status step is left to its own turn: a barrier's turns run down once, there.
        BATTLE_getCharaEntry(b)->data[BATTLE_ENTRY_ATKNULLIFY] = 3;
        BATTLE_movieClear();
        q.push(0);
        BattleActionContext ctx = context(items, a, 0);
        int index = start;
        EXPECT_EQ(BATTLE_runComboAttack(ctx, index), 0);
        EXPECT_EQ(index, start) << "b keeps its own turn";
        EXPECT_EQ(HitMembers, (std::vector<int>{0}));
        EXPECT_EQ(b->data[CHAR_BATTLECOM1], BATTLE_COM_ATTACK);
        EXPECT_EQ(b->data[CHAR_BATTLECOM4], -1) << "no second command made up";
        EXPECT_EQ(BATTLE_getCharaEntry(b)->data[BATTLE_ENTRY_ATKNULLIFY], 3);
        EXPECT_EQ(std::string(BATTLE_movieText()), "CMB|d1|hits|FF|") << "no ACT for b";
        // Taken off again, or the barrier would still stand on b's entry when the second case
        // begins.
        BATTLE_getCharaEntry(b)->data[BATTLE_ENTRY_ATKNULLIFY] = 0;
    }
}

// A ridden pet strikes from its rider's entry, so the hits see member 1, yet the event must name
// the pet's own character index and not the rider's.
TEST_F(BattleComboRun, TheAfterActionEventGoesToTheRiddenPet) {
    Chara* a = fighter(0, 0);
    Chara* b = fighter(0, 1);
    fighter(1, 0);
    Chara* pet = petOf(b, 0);
    ASSERT_TRUE(pet);
    CHAR_setPtr(pet, CHAR_PET_RIDER_PTR, b);
    // The pet does not come from fighter(), so the values that make it able to act, and the -1 for
    // no second command, are set by hand.
    pet->data[CHAR_HP] = 100;
    pet->data[CHAR_BATTLEMODE] = BATTLE_CHARMODE_C_OK;
    pet->data[CHAR_BATTLECOM4] = -1;
    pet->data[CHAR_REBIRTHFLAG] = 0;
    command(a, BATTLE_COM_ATTACK, 10);
    command(pet, BATTLE_COM_ATTACK, 10);
    // The script strings together the index from each call, so one comparison checks the number of
    // calls, their order and who was named.
    ASSERT_EQ(exec("acted = '' function After(b, who) acted = acted .. who .. ' ' end"), "");
    NPC_Lua_RegisterEvent("BattleAfterActionEvent", "After");
    std::vector<BattleActionItem> items = {item(a, 0), item(pet, 0)};
    QueuedRandom q;
    q.push(50);
    form(items);
    ASSERT_EQ(groups(items), (std::vector<int>{1, 1}));
    q.push(0);
    BattleActionContext ctx = context(items, a, 0);
    int index = 0;
    EXPECT_EQ(BATTLE_runComboAttack(ctx, index), 0);
    EXPECT_EQ(HitMembers, (std::vector<int>{0, 1}));
    EXPECT_EQ(global("acted"),
              std::to_string(a->data[CHAR_INDEX]) + " " + std::to_string(pet->data[CHAR_INDEX]) + " ");
    // The link is undone while both characters still exist, so that clearing up does not meet a
    // rider pointer.
    CHAR_setPtr<Chara>(pet, CHAR_PET_RIDER_PTR, nullptr);
}

TEST_F(BattleComboRun, AFullBattleTextEndsTheTurnsActions) {
    auto [a, b, enemy, items] = attackingPair();
    QueuedRandom q;
    q.push(50);
    form(items);
    ASSERT_EQ(groups(items), (std::vector<int>{1, 1}));
    // b is asleep: its status step closes the segment, which no longer fits.
    BATTLE_getCharaEntry(b)->data[BATTLE_ENTRY_SLEEP] = 2;
    // The battle text is declared full, so even the short "x|" cannot be added when the segment is
    // closed. The run then reports the overflow on stdout, empties the movie text and returns -1
    // before any hit.
    BATTLE_setBattleTextLength(BATTLE_TEXT_MAXLEN);
    BATTLE_movieAppend("x|");
    BattleActionContext ctx = context(items, a, 0);
    int index = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(BATTLE_runComboAttack(ctx, index), -1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("battle/battle_combo.cpp:"), std::string::npos) << out;
    EXPECT_NE(out.find(" err : buffer over\n"), std::string::npos) << out;
    EXPECT_EQ(std::string(BATTLE_movieText()), "");
    EXPECT_TRUE(HitMembers.empty());
    // The battle text is shared, and its forced length would make later tests overflow too.
    BATTLE_clearBattleText();
}

TEST_F(BattleComboRun, AFallenTargetTurnsItIntoANormalAttackTakenAgain) {
    auto [a, b, t, items] = attackingPair(2);
    QueuedRandom q;
    q.setFallback(0);
    form(items);
    knockOut(t);
    BattleActionContext ctx = context(items, a, 0);
    int index = 0;
    // A result of 1 asks the loop to take the same action again. The index goes from 0 to -1, so
    // the loop's own increment brings it back to item 0, now a plain attack on entry 11, the enemy
    // still standing.
    EXPECT_EQ(BATTLE_runComboAttack(ctx, index), 1);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(a->data[CHAR_BATTLECOM1], BATTLE_COM_ATTACK);
    EXPECT_EQ(a->data[CHAR_BATTLECOM2], 11);
    EXPECT_TRUE(HitMembers.empty());
}

TEST_F(BattleComboRun, InATurnTheCombinationTakesThePlaceOfBothAttacks) {
    Chara* a = fighter(0, 0);
    Chara* b = fighter(0, 1);
    fighter(1, 0);  // chooses nothing
    command(a, BATTLE_COM_ATTACK, 10);
    command(b, BATTLE_COM_ATTACK, 10);
    QueuedRandom q;
    // The order matters: the turn rolls for the rearranging of the action order before it rolls
    // for a starter. Later rolls, such as the one for the lead, get the fallback 0.
    q.push(99).push(50);  // no dex rearrange; a is drawn as starter
    q.setFallback(0);
    BATTLE_processTurn(battle);
    EXPECT_EQ(HitMembers, (std::vector<int>{0, 1}));
    const std::string text = BATTLE_battleText();
    EXPECT_NE(text.find("CMB|dA|hits|FF|"), std::string::npos) << text;
    EXPECT_EQ(text.find("SKL|"), std::string::npos) << "no attack of its own: " << text;
}

// ---- pet disobedience -----------------------------------------------------------------------------------

class BattlePetLeave : public BattleCombo {
  protected:
    Chara* owner = nullptr;
    Chara* pet = nullptr;
    // The pet sits at entry 5 with its owner at entry 0. It is given a valid attack, so a changed
    // command shows disobedience, and the owner has charm 3, so a loss of charm on leaving can be
    // seen.
    void SetUp() override {
        BattleCombo::SetUp();
        owner = fighter(0, 0);
        fighter(1, 0);
        pet = petOf(owner, 0);
        ASSERT_TRUE(pet);
        seat(battle, 0, 5, pet, 5);
        owner->data[CHAR_DEFAULTPET] = 0;
        owner->data[CHAR_CHARM] = 3;
        command(pet, BATTLE_COM_ATTACK, 10, 7300);
    }
    // The script returns a fixed answer whatever outcome it is offered, notes that outcome, and
    // counts its calls from 0 again each time this is called.
    void answer(int value) {
        ASSERT_EQ(exec("calls = 0 function Check(b, p, o, k, t, s) calls = calls + 1 outcome = o return " +
                       std::to_string(value) + " end"),
                  "");
        NPC_Lua_RegisterEvent("BattlePetLeaveCheckEvent", "Check");
    }
};

TEST_F(BattlePetLeave, OutcomesFollowTheLoyaltyBand) {
    struct Case {
        const char* what;
        int loyalty, l;
        int outcome;  // what the script sees
        int kind;     // the command afterwards
        int result;
        const char* tokens;
    };
    // Loyalty 0 is band 1, 9 is band 2 and 12 is band 3. Within a band the roll decides: in band 3
    // a 10 gives outcome 2, change position, and a 50 gives outcome 4, guard. Outcome 6 means the
    // pet obeys: result -1, no token and the command as it was.
    const Case cases[] = {
        {"loyalty 100 obeys", 100, 99, 6, BATTLE_COM_ATTACK, -1, ""},
        {"loyalty 0, above 82: call back", 0, 83, 1, BATTLE_COM_PETSWITCH, 1, "PNO|a5|"},
        {"band 2: do nothing", 10 - 1, 80, 3, BATTLE_COM_NONE, 1, "PNO|a5|"},
        {"band 3: change position", 12, 10, 2, BATTLE_COM_POSITION, 1, "PNO|a5|"},
        {"band 3: guard", 12, 50, 4, BATTLE_COM_GUARD, 1, "PNO|a5|"},
        {"out of range counts as band 21", 250, 1, 6, BATTLE_COM_ATTACK, -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BATTLE_movieClear();
        command(pet, BATTLE_COM_ATTACK, 10, 7300);
        pet->data[CHAR_PET_LOYALTY] = c.loyalty;
        // Handing the offered outcome straight back leaves the rolled result in force, so the case
        // shows how each outcome number turns into a command.
        exec("function Check(b, p, o, k, t, s) outcome = o return o end");
        NPC_Lua_RegisterEvent("BattlePetLeaveCheckEvent", "Check");
        QueuedRandom q;
        q.push(c.l);
        EXPECT_EQ(BATTLE_PetLeave(battle, 5, 0), c.result);
        EXPECT_EQ(global("outcome"), std::to_string(c.outcome));
        EXPECT_EQ(pet->data[CHAR_BATTLECOM1], c.kind);
        EXPECT_EQ(std::string(BATTLE_movieText()), c.tokens);
        EXPECT_EQ(q.asked(), std::vector<Range>{Range(1, 99)});
    }
}

TEST_F(BattlePetLeave, ADisobedientAttackInBandThreePicksItsOwnerBelow28) {
    pet->data[CHAR_PET_LOYALTY] = 12;
    answer(5);
    {
        QueuedRandom q;
        // The answer 5 makes it a disobedient attack. The second roll then picks the target: 27 is
        // below 28 and gives the owner at entry 0, while 28 leads to a third roll from 0 to 9 over
        // the pet's own side.
        q.push(80).push(27);
        EXPECT_EQ(BATTLE_PetLeave(battle, 5, 0), 1);
        EXPECT_EQ(pet->data[CHAR_BATTLECOM2], 0);
        EXPECT_EQ(pet->data[CHAR_BATTLECOM3], 7300);
    }
    {
        QueuedRandom q;
        q.push(80).push(28).push(3);  // own side
        EXPECT_EQ(BATTLE_PetLeave(battle, 5, 1), 1);
        EXPECT_EQ(pet->data[CHAR_BATTLECOM2], 3);
        EXPECT_EQ(q.asked().back(), Range(0, 9));
    }
    // The movie text is not cleared between the two calls, so a single PNO token means that the
    // second call, with 1 as its last argument, added none.
    EXPECT_EQ(std::string(BATTLE_movieText()), "PNO|a5|") << "the test mode writes nothing";
}

TEST_F(BattlePetLeave, TheTestModeNeverLetsThePetGo) {
    struct Case {
        const char* what;
        int loyalty, l, answer;
        int calls;
    };
    // The first case rolls a leaving outright and never asks the script. The second asks it once
    // and is told 0. Either would end in result 2 outside the test mode; here both give 1 and
    // change neither pet nor owner.
    const Case cases[] = {
        {"a leave draw", 0, 1, 3, 0},
        {"an answer of 0", 12, 30, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BATTLE_movieClear();
        owner->data[CHAR_CHARM] = 3;
        pet->data[CHAR_PET_LOYALTY] = c.loyalty;
        answer(c.answer);
        QueuedRandom q;
        q.push(c.l);
        EXPECT_EQ(BATTLE_PetLeave(battle, 5, 1), 1) << "it would disobey";
        EXPECT_EQ(global("calls"), std::to_string(c.calls));
        EXPECT_EQ(std::string(BATTLE_movieText()), "");
        EXPECT_EQ(owner->data[CHAR_CHARM], 3);
        EXPECT_TRUE(pet->data[CHAR_USE]);
        EXPECT_EQ(BATTLE_getEntryChara(battle, 5), pet);
        EXPECT_EQ(CHAR_getPet(owner, 0), pet);
    }
}

TEST_F(BattlePetLeave, AnAnswerOf6SilencesItButTheCommandStays) {
    pet->data[CHAR_PET_LOYALTY] = 12;
    answer(6);
    QueuedRandom q;
    q.push(10);
    // The new command is written before the script is asked: a roll of 10 in band 3 has already
    // set the change of position. The answer 6 takes back the token and the result, but not that
    // command.
    EXPECT_EQ(BATTLE_PetLeave(battle, 5, 0), -1);
    EXPECT_EQ(pet->data[CHAR_BATTLECOM1], BATTLE_COM_POSITION);
    EXPECT_EQ(std::string(BATTLE_movieText()), "");
}

TEST_F(BattlePetLeave, ALeavingPetIsGoneForGood) {
    struct Case {
        const char* what;
        int loyalty, l, answer;
        const char* tokens;
        int calls;
    };
    // For loyalty 0 the limit lies between 82, which leaves at once, and 83, which only calls the
    // pet back. When the script decides on the leaving, the PNO token of the disobedience comes
    // before PLV.
    const Case cases[] = {
        {"loyalty 0 below 83 leaves without asking", 0, 82, 3, "PLV|a5|", 0},
        {"an answer of 0", 12, 30, 0, "PNO|a5|PLV|a5|", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BATTLE_movieClear();
        // The first case used up the pet. A new one goes into the same slot and entry, and the
        // default pet is set again because the leaving put it to -1.
        if (!pet) {
            pet = petOf(owner, 0);
            seat(battle, 0, 5, pet, 5);
            owner->data[CHAR_DEFAULTPET] = 0;
        }
        owner->data[CHAR_CHARM] = 3;
        pet->data[CHAR_PET_LOYALTY] = c.loyalty;
        answer(c.answer);
        QueuedRandom q;
        q.push(c.l);
        EXPECT_EQ(BATTLE_PetLeave(battle, 5, 0), 2);
        EXPECT_EQ(std::string(BATTLE_movieText()), c.tokens);
        EXPECT_EQ(global("calls"), std::to_string(c.calls));
        EXPECT_EQ(owner->data[CHAR_CHARM], 0);
        EXPECT_EQ(owner->data[CHAR_DEFAULTPET], -1);
        EXPECT_EQ(CHAR_getPet(owner, 0), nullptr);
        // The record is storage that outlives the pet, so its flag can still be read here. The
        // pointer is dropped just after, as the record may now go to somebody else.
        EXPECT_FALSE(pet->data[CHAR_USE]);
        EXPECT_EQ(BATTLE_getEntryChara(battle, 5), nullptr);
        pet = nullptr;
    }
}

// What a script may do between two actions of a turn: another character takes the record a pet left.
Chara* FreedRecord = nullptr;
// The same address now holds a living player that is in use, so a stale pointer to the pet looks
// valid. Its attack command serves as a marker: an action wrongly run for the pet would change it.
// Returning 0 tells Lua that there are no results.
int retakeFreedRecord(lua_State*) {
    FreedRecord->data[CHAR_USE] = 1;
    FreedRecord->data[CHAR_WHICHTYPE] = CHAR_TYPEPLAYER;
    FreedRecord->data[CHAR_HP] = 100;
    FreedRecord->data[CHAR_BATTLEMODE] = BATTLE_CHARMODE_C_OK;
    FreedRecord->data[CHAR_BATTLECOM1] = BATTLE_COM_ATTACK;
    return 0;
}

TEST_F(BattlePetLeave, APetThatLeftHasNoActionLeftInTheTurn) {
    // The pet acts twice, first and last; its owner acts between.
    command(owner, BATTLE_COM_GUARD, -1);
    pet->data[CHAR_PET_LOYALTY] = 0;
    pet->data[CHAR_BATTLECOM4] = BATTLE_COM_ATTACK;
    pet->data[CHAR_BATTLECOM5] = 10;
    pet->data[CHAR_BATTLECOM6] = 7300;
    FreedRecord = pet;
    lua_register(Script_Lua, "Retake", retakeFreedRecord);
    // The speeds fix the order: the pet's first action gets 300 - 200 * 0 = 300, its owner 200,
    // its second action 300 - 200 * 1 = 100 and the enemy 50. The record is thus retaken after the
    // pet has left and before its second action comes up.
    const std::string pinned = "pet = " + std::to_string(pet->data[CHAR_INDEX]) +
                               " owner = " + std::to_string(owner->data[CHAR_INDEX]) +
                               " function Dex(b, who, action, side, speed)"
                               "  if who == pet then return 300 - 200 * action end"
                               "  if who == owner then return 200 end return 50 end"
                               " function After(b, who) if who == owner then Retake() end end";
    ASSERT_EQ(exec(pinned), "");
    NPC_Lua_RegisterEvent("BattleCalcDexEvent", "Dex");
    NPC_Lua_RegisterEvent("BattleAfterActionEvent", "After");
    QueuedRandom q;
    q.setFallback(1);  // the pet of loyalty 0 draws "leave"
    BATTLE_processTurn(battle);
    EXPECT_NE(std::string(BATTLE_battleText()).find("PLV|a5|"), std::string::npos) << BATTLE_battleText();
    EXPECT_EQ(pet->data[CHAR_BATTLECOM1], BATTLE_COM_ATTACK) << "the new character's record is untouched";
    // The made-up player is released by hand, and the fixture's pointer is cleared because the pet
    // it named is gone.
    pet->data[CHAR_USE] = 0;
    pet = nullptr;
}

TEST_F(BattlePetLeave, OnlyAPetWithoutARiderIsAsked) {
    QueuedRandom none;
    EXPECT_EQ(BATTLE_PetLeave(battle, 0, 0), -1) << "a player";
    EXPECT_EQ(BATTLE_PetLeave(battle, 7, 0), -1) << "an empty entry";
    CHAR_setPtr(pet, CHAR_PET_RIDER_PTR, owner);
    EXPECT_EQ(BATTLE_PetLeave(battle, 5, 0), -1);
    CHAR_setPtr<Chara>(pet, CHAR_PET_RIDER_PTR, nullptr);
    EXPECT_TRUE(none.asked().empty());
    // A pet without a valid owner stays.
    pet->data[CHAR_PET_LOYALTY] = 0;
    CHAR_setPtr<Chara>(pet, CHAR_PET_OWNER_PTR, nullptr);
    QueuedRandom q;
    // Loyalty 0 with a roll of 1 would make an owned pet leave, so the -1 below comes from the
    // missing owner alone.
    q.push(1);
    EXPECT_EQ(BATTLE_PetLeave(battle, 5, 0), -1);
    EXPECT_TRUE(pet->data[CHAR_USE]);
    CHAR_setPtr<Chara>(pet, CHAR_PET_OWNER_PTR, owner);
}

}  // namespace

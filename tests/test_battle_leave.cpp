// Leaving a battle and what comes after it: the reset that brings a player's map state back (pets,
// floor name, battle pose, level-up effects, a party member going back into its leader's battle),
// an exit for a character the battle does not hold, the whole-battle exit and the idle kick of riders
// and of players with a battle pet, in-process on the character fixture's floors.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "battle/battle_entry.h"
#include "battle/battle_join.h"
#include "battle/battle_record.h"
#include "battle/battle_services.h"
#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_services.h"
#include "core/server.h"
#include "core/setup_config.h"
#include "support/battle_fixture.h"
#include "test_world_fixture.h"

namespace {

// Pet states are tested by bits: 2 does not contain 0x10, so a pet that is out for battle does not
// count as a walking one.
constexpr int kPetStateBattle = 2;
constexpr int kPetStateWalk = 0x10;
constexpr int kActLevelUp = 47;
constexpr int kActPetLevelUp = 49;

// The tests set up players, pets and battles by hand, call one exit or reset function, and compare
// the fields it left with the messages that the clients were sent. Map actions are read through
// the eyes of a second player standing nearby, with actionsSeen() and saw().
class BattleLeaveTest : public battletest::BattleFixture {
  protected:
    BattleLeaveTest() : BattleFixture({.battles = 3}) {}
    void SetUp() override {
        BattleFixture::SetUp();
        // The base has already made a character array. It is replaced by one of a known size
        // before any test takes a pointer into it, since ending the array makes older pointers
        // worthless.
        CHAR_endCharArray();
        ASSERT_EQ(CHAR_initCharArray(16, 16, 16), 1);
        GameRules.lootmode = 0;
        SetupConfig.battledebugmsg = 0;
    }

    // A claimed battle whose side 1 holds enemies.
    static int battle() { return newBattle(); }
    // A logged-in player at (x, y) of the town with full HP and no pets out.
    Chara* hero(int fd, const char* name, int x, int y) {
        Chara* c = player(fd, name, x, y);
        c->data[CHAR_HP] = 50;
        c->data[CHAR_MAXHP] = 100;
        // -1 means no pet slot is chosen. Tests that bring a battle pet write its slot number
        // here.
        c->data[CHAR_DEFAULTPET] = -1;
        // The direction is a fixed 4 so that the reset can be seen copying it into the walking
        // pet's previous direction.
        c->data[CHAR_DIR] = 4;
        return c;
    }
    // A pet of `owner` in pet slot `slot` in pet state `state`.
    static Chara* pet(Chara* owner, int slot, int state) {
        Chara* p = worldtest::newChara(1, CHAR_TYPEPET);
        p->data[CHAR_HP] = 30;
        p->data[CHAR_MAXHP] = 30;
        p->data[CHAR_PET_DEPARTUREBATTLESTATUS] = state;
        return petOf(owner, slot, p);
    }
    static void party(Chara* leader, Chara* member) {
        // Both party lists name the leader in place 0, which is how a member finds its leader. The
        // member itself is entered in place 1 of the leader's list alone.
        leader->data[CHAR_PARTYMODE] = CHAR_PARTY_LEADER;
        member->data[CHAR_PARTYMODE] = CHAR_PARTY_CLIENT;
        CHAR_getPlayerExt(leader)->party[0] = leader;
        CHAR_getPlayerExt(leader)->party[1] = member;
        CHAR_getPlayerExt(member)->party[0] = leader;
    }
    // The actions of `actor` that fd saw (object|x|y|action|direction|value...): {action, value}.
    std::vector<std::vector<int>> actionsSeen(int fd, Chara* actor) {
        // Output is held back until it is flushed, so without this call the latest actions would
        // be missing from the lines read below.
        flush(fd);
        std::vector<std::vector<int>> out;
        // The closing bar belongs to the match: without it the object "1" would also match the
        // entries of "12".
        const std::string head = chartest::b62(obj(actor)) + "|";
        for (const std::string& l : named(fd, "NI")) {
            // The batch travels as one escaped field, so it is unescaped first and split at its
            // own commas and bars afterwards.
            const std::string batch = chartest::unescape(chartest::fields(l)[1]);
            size_t p = 0;
            // With <= the last entry is taken too, although no comma follows it: q becomes the
            // size, p one more than that, and the loop ends. An empty batch yields one empty
            // entry, which the head test drops.
            while (p <= batch.size()) {
                size_t q = batch.find(',', p);
                if (q == std::string::npos) q = batch.size();
                const std::string item = batch.substr(p, q - p);
                p = q + 1;
                if (item.compare(0, head.size(), head) != 0) continue;
                std::vector<std::string> f;
                size_t a = 0;
                while (a <= item.size()) {
                    size_t b = item.find('|', a);
                    if (b == std::string::npos) b = item.size();
                    f.push_back(item.substr(a, b - a));
                    a = b + 1;
                }
                // Field 3 is the action and field 5 its first value. An entry with fewer than six
                // fields has no value and is passed over.
                if (f.size() >= 6) out.push_back({std::stoi(f[3]), std::stoi(f[5])});
            }
        }
        return out;
    }
    // Action and value must match in the same entry. The same two numbers spread over two entries
    // do not count.
    static bool saw(const std::vector<std::vector<int>>& actions, int action, int value) {
        for (const auto& a : actions)
            if (a[0] == action && a[1] == value) return true;
        return false;
    }
};

// ---- the reset after a battle ---------------------------------------------------------------------------

TEST_F(BattleLeaveTest, TheResetBringsBackTheWalkingPetTheFloorNameAndTheLevelUpEffects) {
    Chara* ann = hero(1, "Ann", 20, 20);
    hero(2, "Wat", 22, 20);  // a neighbour who sees Ann's actions
    // The battle pet is in slot 0 and the walking pet in slot 1, so a reset that merely took the
    // first pet would answer 0 and fail.
    Chara* fighterPet = pet(ann, 0, kPetStateBattle);
    Chara* walker = pet(ann, 1, kPetStateWalk);
    for (Chara* p : {fighterPet, walker}) p->data[CHAR_BATTLEINDEX] = 0;
    // These fields are given values that the reset has to change, so an untouched field cannot
    // pass for a cleared one.
    ann->data[CHAR_BATTLEMODE] = BATTLE_CHARMODE_FINAL;
    ann->data[CHAR_BATTLEINDEX] = 0;
    ann->data[CHAR_SKILLPOSE] = 3;
    ann->data[CHAR_REBIRTHVIEW] = 1;
    ann->data[CHAR_BATTLELEVELUP] = 1;
    walker->data[CHAR_BATTLELEVELUP] = 1;
    // Messages sent while the scene was built are dropped, which leaves those of the reset.
    clearSent();

    BATTLE_ResetCharaBattleState(ann);

    EXPECT_EQ(ann->data[CHAR_BATTLEMODE], BATTLE_CHARMODE_NONE);
    EXPECT_EQ(ann->data[CHAR_BATTLEINDEX], -1);
    EXPECT_EQ(ann->data[CHAR_SKILLPOSE], 0);
    EXPECT_EQ(ann->data[CHAR_REBIRTHVIEW], 0);
    EXPECT_EQ(fighterPet->data[CHAR_BATTLEINDEX], -1);
    EXPECT_EQ(walker->data[CHAR_BATTLEINDEX], -1);
    // The first pet whose state has the walking bit walks again, starting behind its owner.
    EXPECT_EQ(ann->data[CHAR_WALKINGPET], 1);
    EXPECT_EQ(ann->data[CHAR_WALKINGPETDIR], -1);
    EXPECT_EQ(ann->data[CHAR_WALKINGPETPREVDIR], 4);
    flush(1);
    const std::vector<std::string> ted = named(1, "TeD");
    // One floor name and no more is sent. The count is asserted because the next line indexes the
    // list.
    ASSERT_EQ(ted.size(), 1u);
    EXPECT_EQ(chartest::unescape(chartest::fields(ted[0])[1]), "town");
    const auto seen = actionsSeen(2, ann);
    // An action with the value -1 ends the battle pose on the neighbour's screen.
    EXPECT_TRUE(saw(seen, CHAR_ACTBATTLE, -1));
    EXPECT_TRUE(saw(seen, kActLevelUp, 1));
    // The pet's level-up is shown as an action of its owner: the search is for Ann's object,
    // though the mark was set on the pet.
    EXPECT_TRUE(saw(seen, kActPetLevelUp, 1));
    // The marks are used up once shown, which is what keeps the second reset below silent.
    EXPECT_EQ(ann->data[CHAR_BATTLELEVELUP], 0);
    EXPECT_EQ(walker->data[CHAR_BATTLELEVELUP], 0);

    // A second reset has no level-up left to show and keeps the walking pet.
    clearSent();
    BATTLE_ResetCharaBattleState(ann);
    const auto again = actionsSeen(2, ann);
    EXPECT_FALSE(saw(again, kActLevelUp, 1));
    EXPECT_FALSE(saw(again, kActPetLevelUp, 1));
    EXPECT_EQ(ann->data[CHAR_WALKINGPET], 1);
}

// Watching goes before duelling, and duelling before the plain battle pose. The first row sets
// both marks and expects just the watch to end.
TEST_F(BattleLeaveTest, TheResetEndsTheWatchTheDuelOrTheBattlePose) {
    struct Case {
        int watching, duel;
        int action;
    };
    for (const Case& k :
         {Case{1, 1, CHAR_ACTBATTLEWATCH}, Case{0, 1, CHAR_ACTBATTLEDUEL}, Case{0, 0, CHAR_ACTBATTLE}}) {
        Chara* ann = hero(1, "Ann", 20, 20);
        hero(2, "Wat", 22, 20);
        ann->data[CHAR_BATTLEWATCH] = k.watching;
        ann->data[CHAR_DUELFLG] = k.duel;
        clearSent();
        BATTLE_ResetCharaBattleState(ann);
        const auto seen = actionsSeen(2, ann);
        // All three actions are checked in each round, so a reset that ends the right pose and
        // another one besides also fails.
        for (int action : {CHAR_ACTBATTLEWATCH, CHAR_ACTBATTLEDUEL, CHAR_ACTBATTLE})
            EXPECT_EQ(saw(seen, action, -1), action == k.action) << k.watching << k.duel << " " << action;
        EXPECT_EQ(ann->data[CHAR_BATTLEWATCH], 0);
        // Only the pose that was shown is ended: a duel mark under a watch stays for the next reset.
        EXPECT_EQ(ann->data[CHAR_DUELFLG], k.watching ? k.duel : 0);
        // A fresh array lets the next round log in the same two players again. The pointers of
        // this round must not be used past this line.
        CHAR_endCharArray();
        ASSERT_EQ(CHAR_initCharArray(16, 16, 16), 1);
    }
}

// The rows differ in the leader's mode and the member's knock-out. The member goes back only while
// the leader still takes part and the member is not knocked out.
TEST_F(BattleLeaveTest, APartyMemberGoesBackIntoItsLeadersBattleUnlessKnockedOutOrTheLeaderLeaves) {
    struct Case {
        int leaderMode;
        bool knockedOut;
        bool joins;
    };
    for (const Case& k :
         {Case{BATTLE_CHARMODE_C_WAIT, false, true}, Case{BATTLE_CHARMODE_C_WAIT, true, false},
          Case{BATTLE_CHARMODE_FINAL, false, false}}) {
        const int b = battle();
        // A background number easy to recognise, since the client must be told this battle's own
        // background when it joins.
        BattleArray[b].background = 22970;
        Chara* lead = hero(1, "Lead", 20, 20);
        Chara* mem = hero(2, "Mem", 21, 20);
        party(lead, mem);
        ASSERT_EQ(BATTLE_NewEntry(lead, b, 0, -1), 0);
        // The modes are written after the entry is made, so they hold whatever mode the entry
        // itself gave.
        lead->data[CHAR_BATTLEMODE] = k.leaderMode;
        mem->data[CHAR_BATTLEMODE] = BATTLE_CHARMODE_FINAL;
        // A knock-out is a bit in the flag word, so it is added with or and the other flags stay.
        if (k.knockedOut) mem->data[CHAR_FLG] |= 1 << CHAR_FLG_DIED;
        clearSent();

        BATTLE_ResetCharaBattleState(mem);

        flush(2);
        if (k.joins) {
            // The member returns as a rescuer in the next free entry, 1, beside the leader in
            // entry 0. It does not simply take the leader's mode.
            EXPECT_EQ(mem->data[CHAR_BATTLEMODE], BATTLE_CHARMODE_RESCUE);
            EXPECT_EQ(mem->data[CHAR_BATTLEINDEX], b);
            EXPECT_EQ(BATTLE_getCharaEntryPos(b, mem), 1);
            ASSERT_EQ(named(2, "dAgg").size(), 1u);
            // The start message carries the battle type and the background, both in base 62.
            EXPECT_EQ(named(2, "dAgg")[0],
                      "dAgg " + chartest::b62(BATTLE_TYPE_NORMAL) + " " + chartest::b62(22970) + " ");
        } else {
            EXPECT_EQ(mem->data[CHAR_BATTLEMODE], BATTLE_CHARMODE_NONE) << k.leaderMode << k.knockedOut;
            EXPECT_EQ(mem->data[CHAR_BATTLEINDEX], -1);
            EXPECT_EQ(BATTLE_getCharaEntryPos(b, mem), -1);
            EXPECT_TRUE(named(2, "dAgg").empty());
        }
        // Whether the member joins or stays out, it gets no text message.
        EXPECT_TRUE(messages(2).empty());
        // The record is given back by hand, as no exit is run for the leader before his character
        // is thrown away.
        BattleArray[b].use = 0;
        CHAR_endCharArray();
        ASSERT_EQ(CHAR_initCharArray(16, 16, 16), 1);
    }
}

// ---- exits ------------------------------------------------------------------------------------------------

TEST_F(BattleLeaveTest, AnExitForACharacterTheBattleDoesNotHoldChangesNoEntry) {
    const int b = battle();
    Chara* ann = hero(1, "Ann", 20, 20);
    ASSERT_EQ(BATTLE_NewEntry(ann, b, 0, -1), 0);
    ann->data[CHAR_BATTLEMODE] = BATTLE_CHARMODE_C_WAIT;
    Chara* bob = hero(2, "Bob", 21, 20);
    bob->data[CHAR_BATTLEMODE] = BATTLE_CHARMODE_C_WAIT;
    // Bob's own fields claim the battle although none of its entries holds him, so the exit has to
    // look for him among the entries instead of believing his index.
    bob->data[CHAR_BATTLEINDEX] = b;
    bob->data[CHAR_HP] = 0;
    // A copy of the whole record by value, so later changes to the live one do not reach it.
    const BattleRecord before = BattleArray[b];

    // 0 is the answer when the character is not found in the battle. The waiting mode and the 0 HP
    // must both come through untouched.
    EXPECT_EQ(BATTLE_ExitChara(bob, b), 0);

    EXPECT_EQ(bob->data[CHAR_BATTLEMODE], BATTLE_CHARMODE_C_WAIT);
    EXPECT_EQ(bob->data[CHAR_HP], 0);
    // Both sides are compared value by value, so a cleared or shifted number in somebody else's
    // entry shows up with its place.
    for (int s = 0; s < 2; ++s)
        for (int i = 0; i < BATTLE_ENTRY_MAX; ++i)
            for (int d = 0; d < BATTLE_ENTRY_DATANUM; ++d)
                ASSERT_EQ(BattleArray[b].side[s].entry[i].data[d], before.side[s].entry[i].data[d])
                    << s << " " << i << " " << d;
    EXPECT_EQ(BATTLE_getCharaEntryPos(b, ann), 0);
    // With the record marked free, even a character who does stand in it gets another answer, 2.
    BattleArray[b].use = 0;
    EXPECT_EQ(BATTLE_ExitChara(ann, b), 2);
}

TEST_F(BattleLeaveTest, TheWholeBattleExitFreesTheEnemiesAndTakesEveryoneOut) {
    const int b = battle();
    Chara* ann = hero(1, "Ann", 20, 20);
    Chara* buddy = pet(ann, 0, kPetStateBattle);
    ASSERT_EQ(BATTLE_NewEntry(ann, b, 0, -1), 0);
    ASSERT_EQ(BATTLE_NewEntry(buddy, b, 0, -1), 0);
    Chara* slime = worldtest::newChara(2, CHAR_TYPEENEMY);
    slime->data[CHAR_HP] = 10;
    ASSERT_EQ(BATTLE_NewEntry(slime, b, 1, 3), 0);
    // A pet stands five places behind its owner: owner in entry 0, pet in entry 5.
    ASSERT_EQ(BATTLE_getCharaEntryPos(b, buddy), 5);

    EXPECT_EQ(BATTLE_ExitAll(b), 2);

    // The pointer is still readable because characters live in an array; the enemy is marked free
    // there. The player and the pet are taken out of the battle but go on existing.
    EXPECT_EQ(slime->data[CHAR_USE], 0);  // back in the free list
    for (Chara* c : {ann, buddy}) {
        EXPECT_EQ(c->data[CHAR_BATTLEMODE], BATTLE_CHARMODE_NONE);
        EXPECT_EQ(BATTLE_getCharaEntryPos(b, c), -1);
    }
    // Both sides are walked in full, since an entry left filled would still name a character who
    // has gone.
    for (int s = 0; s < 2; ++s)
        for (int i = 0; i < BATTLE_ENTRY_MAX; ++i)
            EXPECT_EQ(BATTLE_getEntryChara(&BattleArray[b].side[s].entry[i]), nullptr) << s << " " << i;
}

TEST_F(BattleLeaveTest, TheIdleKickJudgesARiderByItsRidePetAndTakesABattlePetAlong) {
    const int b = battle();
    // A rider whose ride pet still chooses, a rider whose ride pet has chosen, and a player on foot
    // still choosing with its battle pet beside it.
    Chara* rider = hero(1, "Rid", 20, 20);
    Chara* mount = pet(rider, 0, 0);
    // The ride pet is named by its slot in the owner's pet list, and 0 is a real slot here.
    rider->data[CHAR_RIDEPET] = 0;
    Chara* done = hero(2, "Don", 21, 20);
    Chara* doneMount = pet(done, 0, 0);
    done->data[CHAR_RIDEPET] = 0;
    Chara* walker = hero(3, "Wal", 22, 20);
    Chara* buddy = pet(walker, 1, kPetStateBattle);
    walker->data[CHAR_DEFAULTPET] = 1;
    // The three players take entries 0, 1 and 2 in this order; the check on entry 1 below depends
    // on it.
    for (Chara* c : {rider, done, walker}) ASSERT_EQ(BATTLE_NewEntry(c, b, 0, -1), 0);
    ASSERT_EQ(BATTLE_NewEntry(buddy, b, 0, -1), 0);
    // For riders the ride pet's mode decides: still waiting in the first pair, done in the second,
    // whose own waiting mode must not count. The player on foot is judged by his own mode,
    // although his battle pet has already chosen.
    rider->data[CHAR_BATTLEMODE] = BATTLE_CHARMODE_RIDE;
    mount->data[CHAR_BATTLEMODE] = BATTLE_CHARMODE_C_WAIT;
    done->data[CHAR_BATTLEMODE] = BATTLE_CHARMODE_C_WAIT;  // its ride pet speaks for it
    doneMount->data[CHAR_BATTLEMODE] = BATTLE_CHARMODE_C_OK;
    walker->data[CHAR_BATTLEMODE] = BATTLE_CHARMODE_C_WAIT;
    buddy->data[CHAR_BATTLEMODE] = BATTLE_CHARMODE_C_OK;
    // The turn is made to have begun 421 seconds ago, long enough for the kick to act.
    BattleArray[b].turnStart = NowTime.sec - 421;
    clearSent();

    // The answer is 1 although two players go, so it says that somebody was kicked and is not a
    // count.
    EXPECT_EQ(BATTLE_kickIdlePlayers(b), 1);

    EXPECT_EQ(BATTLE_getCharaEntryPos(b, rider), -1);
    EXPECT_EQ(BATTLE_getCharaEntryPos(b, done), 1);
    EXPECT_EQ(BATTLE_getCharaEntryPos(b, walker), -1);
    // The pet had chosen in time, yet it cannot stay without its owner.
    EXPECT_EQ(BATTLE_getCharaEntryPos(b, buddy), -1);
    // A kicked player is told once, and the one who stays hears nothing.
    EXPECT_EQ(messages(1), std::vector<std::string>({text(645)}));
    EXPECT_TRUE(messages(2).empty());
    EXPECT_EQ(messages(3), std::vector<std::string>({text(645)}));
}

}  // namespace

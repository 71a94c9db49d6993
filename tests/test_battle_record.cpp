// The battle record and its entries: claiming, the lookups between characters and entries, target
// lists, entering and leaving a battle, the entry status line, technique tokens and the status tick,
// in-process on the character fixture with the random draws served from a queue.

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "battle/battle_action.h"
#include "battle/battle_entry.h"
#include "battle/battle_join.h"
#include "battle/battle_movie.h"
#include "battle/battle_record.h"
#include "battle/battle_services.h"
#include "battle/battle_status.h"
#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_services.h"
#include "core/game_rules.h"
#include "core/server.h"
#include "core/util.h"
#include "skill/jobs.h"
#include "support/battle_fixture.h"
#include "support/queued_random.h"
#include "test_script_fixture.h"
#include "test_world_fixture.h"

namespace {

// Exercises the battle table through its public functions and by writing records directly. A case
// claims a battle, fills it with enter(), which goes through BATTLE_NewEntry, or with place(),
// which seats a character directly, then compares return codes, target lists, movie text and the
// lines sent to the clients. There are only three records, so cases that loop over several battles
// clear `use` at the end of each round to give theirs back. Rules and the clock are globals that
// cases change in place.
class BattleRecordTest : public battletest::BattleFixture {
  protected:
    BattleRecordTest() : BattleFixture({.battles = 3}) {}
    void SetUp() override {
        BattleFixture::SetUp();
        // Whole sides of fighters: more entries than the fixture's four of each list.
        CHAR_endCharArray();
        // The arrays the base fixture made must be ended before they can be built again at the new
        // size. Characters made before this point would be lost, so a case creates its own
        // afterwards.
        ASSERT_EQ(CHAR_initCharArray(16, 16, 48), 1);
        GameRules.lootmode = 0;
        // The poison and drunkenness numbers further down rest on these two rates: p = 70 gives 70
        // x 0.2 = 14, and 100 maximum FP give 100 x 0.05 = 5.
        GameRules.poisondamagerate = 0.2;
        GameRules.drunkdamagerate = 0.05;
        GameRules.maxrebirthlevel = 6;
        BATTLE_movieClear();
    }

    // A claimed battle: side 1 an enemy side unless both are players.
    static int battle(bool players = false, int type = BATTLE_TYPE_NORMAL) {
        return newBattle(type, players ? 0 : 1);
    }
    // Takes a character kind and HP, and hides the base fixture's fighter(side, position). A call
    // such as fighter(1, 0) would compile here but mean kind 1 with 0 HP.
    Chara* fighter(int kind, int hp = 50) {
        Chara* c = worldtest::newChara(kind == CHAR_TYPEPLAYER ? 0 : kind == CHAR_TYPEPET ? 1 : 2, kind);
        c->data[CHAR_HP] = hp;
        c->data[CHAR_MAXHP] = 100;
        c->data[CHAR_FP] = 40;
        c->data[CHAR_MAXFP] = 40;
        c->data[CHAR_LV] = 5;
        // The pet fields hold slot numbers, so 0 would mean the first pet; -1 stands for none.
        c->data[CHAR_RIDEPET] = -1;
        c->data[CHAR_DEFAULTPET] = -1;
        c->data[CHAR_WALKINGPET] = -1;
        return c;
    }
    Chara* enter(int b, int side, int kind, int slot = -1) {
        Chara* c = fighter(kind);
        // EXPECT is used because ASSERT returns without a value and cannot stand in a function
        // that returns a character. A refused entry therefore marks the case as failed but still
        // hands the character back.
        EXPECT_EQ(BATTLE_NewEntry(c, b, side, slot), 0);
        // A new entry starts in BATTLE_CHARMODE_INIT; this moves it on to waiting for a command,
        // as if the turn had begun.
        c->data[CHAR_BATTLEMODE] = BATTLE_CHARMODE_C_WAIT;
        return c;
    }
    static std::vector<int> list(const int* l) {
        std::vector<int> out;
        // Lists end with -1, and 21 places hold all 20 entries and that end mark. An array shorter
        // than 21 must contain its -1, because only the mark stops the loop in time.
        for (int i = 0; i < 21 && l[i] != -1; ++i) out.push_back(l[i]);
        return out;
    }
    // Puts an enemy straight into slot `slot` of side 1 with position number `bid`.
    Chara* place(int b, int side, int slot, int bid, int kind = CHAR_TYPEENEMY, Chara* c = nullptr) {
        if (!c) c = fighter(kind);
        // Nothing of BATTLE_NewEntry runs here, so the slot and the position number can be set
        // apart from each other and any kind can be put on either side.
        seat(b, side, slot, c, bid, BATTLE_CHARMODE_C_WAIT);
        return c;
    }
    // The text of each "LYIm" line fd received.
    static std::vector<std::string> battleTexts(int fd) {
        // Lines wait in the connection's buffer until they are flushed; without this the result
        // would miss the newest ones.
        flush(fd);
        return lyim(fd);
    }
    // The two numbers of each "dAgg" line fd received.
    static std::vector<std::vector<int>> dAggs(int fd) {
        std::vector<std::vector<int>> out;
        for (const std::string& l : named(fd, "dAgg")) {
            const auto f = chartest::fields(l);
            out.push_back({chartest::decodeInt(f[1]), chartest::decodeInt(f[2])});
        }
        return out;
    }
    // A pet of `owner` in pet slot `slot`.
    Chara* petOf(Chara* owner, int slot) { return BattleFixture::petOf(owner, slot, fighter(CHAR_TYPEPET)); }
};

// ---- claiming ---------------------------------------------------------------------------------------

TEST_F(BattleRecordTest, ClaimResetsTheRecordAndRefusesWhenAllAreInUse) {
    const int a = BATTLE_CreateBattle();
    const int b = BATTLE_CreateBattle();
    const int c = BATTLE_CreateBattle();
    EXPECT_EQ(std::vector<int>({a, b, c}), std::vector<int>({0, 1, 2}));
    const BattleRecord& r = BattleArray[b];
    EXPECT_EQ(r.use, 1);
    EXPECT_EQ(r.index, 1);
    EXPECT_EQ(r.turn, 1);
    EXPECT_EQ(r.state, BATTLE_STATE_INIT);
    EXPECT_EQ(r.winSide, -1);
    EXPECT_EQ(r.turnEventMark, -1);
    EXPECT_NE(r.extData, nullptr);
    // The last ordinary entry, the extra slot and a guild column are sampled on both sides, so a
    // reset that stops short of the end of an array is noticed.
    for (const BattleSide& s : r.side) {
        EXPECT_EQ(s.entry[4].data[BATTLE_ENTRY_BID], -1);
        EXPECT_EQ(s.entry[4].data[BATTLE_ENTRY_PARAMETERUPDOWN1], -1);
        EXPECT_EQ(s.extra.data[BATTLE_ENTRY_GETITEM3], -1);
        EXPECT_EQ(s.guildColumn[2].guild, nullptr);
    }
    EXPECT_EQ(BATTLE_CreateBattle(), -1);
    // Clearing `use` is all it takes to give a record back; the cases below free theirs the same
    // way.
    BattleArray[1].use = 0;
    EXPECT_EQ(BATTLE_CreateBattle(), 1);
    BattleArray[0].use = 0;
    EXPECT_EQ(BATTLE_CreateBattle(), 0);  // wrapped from the end to record 0
}

TEST_F(BattleRecordTest, LootListsComeWithTheLootMode) {
    GameRules.lootmode = 1;
    // The lists are allocated with the table, so the mode has to be set before the table is built
    // anew.
    ASSERT_EQ(BATTLE_InitBattleArray(2), 1);
    ASSERT_NE(BattleArray[1].lootList, nullptr);
    // A leftover value in the list and record 0 marked as taken: the claim has to land on record 1
    // and wipe the 77 to -1.
    BattleArray[1].lootList[3] = 77;
    BattleArray[0].use = 1;
    EXPECT_EQ(BATTLE_CreateBattle(), 1);
    EXPECT_EQ(BattleArray[1].lootList[3], -1);
    EXPECT_EQ(BattleArray[1].lootCount, 0);
}

// ---- lookups ----------------------------------------------------------------------------------------

TEST_F(BattleRecordTest, ExtraSlotOfSideOneAnswersFiftyOne) {
    const int b = battle();
    Chara* c = fighter(CHAR_TYPEENEMY);
    // The extra slots are numbered 50 plus the side, apart from the ordinary entries 0 to 19.
    // Numbers between the two ranges, such as 20 and 49, answer with no character.
    BATTLE_setEntryChara(&BattleArray[b].side[1].extra, c);
    EXPECT_EQ(BATTLE_getCharaEntryPos(b, c), 51);
    EXPECT_EQ(BATTLE_getCharaEntryNo(b, c), 51);
    EXPECT_EQ(BATTLE_getEntryChara(b, 51), c);
    EXPECT_EQ(BATTLE_getEntryChara(b, 50), nullptr);  // empty extra slot, as stored
    EXPECT_EQ(BATTLE_getEntryChara(b, 20), nullptr);
    EXPECT_EQ(BATTLE_getEntryChara(b, 49), nullptr);
    EXPECT_EQ(BATTLE_getCharaEntryNo(-1, c), -1);
    EXPECT_EQ(BATTLE_getCharaEntryNo(b, fighter(CHAR_TYPEENEMY)), -1);
}

TEST_F(BattleRecordTest, RowChangeMovesTheNumberButNotTheSlot) {
    for (int side : {0, 1}) {
        const int b = battle(true);
        // Slot 2 with position number 7, as after a change of row. The entry number is built from
        // the position number, so on side 1 it is 17, while the position lookup still gives the
        // slot, 2. Looking up 12 finds nobody.
        Chara* c = place(b, side, 2, 7, CHAR_TYPEPLAYER);
        EXPECT_EQ(BATTLE_getCharaEntryNo(b, c), side * 10 + 7);
        EXPECT_EQ(BATTLE_getCharaEntryPos(b, c), 2);
        EXPECT_EQ(BATTLE_getEntryChara(b, side * 10 + 7), c);
        EXPECT_EQ(BATTLE_getEntryChara(b, side * 10 + 2), nullptr);
        BattleArray[b].use = 0;
    }
}

TEST_F(BattleRecordTest, RiddenPetStandsForItsRider) {
    const int b = battle();
    Chara* rider = place(b, 0, 3, 3, CHAR_TYPEPLAYER);
    Chara* pet = fighter(CHAR_TYPEPET);
    CHAR_setPet(rider, 0, pet);
    // The rider pointer alone lets the pet be found under its rider's number 3. The lookup the
    // other way still gives the rider until CHAR_RIDEPET names a slot.
    CHAR_setPtr<Chara>(pet, CHAR_PET_RIDER_PTR, rider);
    EXPECT_EQ(BATTLE_getCharaEntryNo(b, pet), 3);
    EXPECT_EQ(BATTLE_getEntryChara(b, 3), rider);
    rider->data[CHAR_RIDEPET] = 0;
    EXPECT_EQ(BATTLE_getEntryChara(b, 3), pet);  // the rider is answered by its pet
    BattleEntry& e = BattleArray[b].side[0].entry[3];
    e.data[BATTLE_ENTRY_DAMAGEUP1] = 3;
    e.data[BATTLE_ENTRY_DAMAGEUP2] = 20;
    // Called with the pet, yet it is the rider's entry that is cleared, since the pet has no entry
    // of its own.
    BATTLE_clearDamageUp(b, pet);
    EXPECT_EQ(e.data[BATTLE_ENTRY_DAMAGEUP1], 0);
    EXPECT_EQ(e.data[BATTLE_ENTRY_DAMAGEUP2], 0);
    CHAR_setPet(rider, 0, nullptr);
    EXPECT_EQ(BATTLE_getEntryChara(b, 3), rider);  // a ride pet that is gone: the player
}

TEST_F(BattleRecordTest, ActiveCountsAndCommandChoice) {
    const int b = battle();
    Chara* p = enter(b, 0, CHAR_TYPEPLAYER);
    Chara* q = enter(b, 0, CHAR_TYPEPLAYER);
    Chara* pet = fighter(CHAR_TYPEPET);
    CHAR_setPet(p, 0, pet);
    CHAR_setPtr<Chara>(pet, CHAR_PET_OWNER_PTR, p);
    ASSERT_EQ(BATTLE_NewEntry(pet, b, 0, -1), 0);
    // The owner sits in slot 0, and the pet takes the slot five further on, behind its owner.
    EXPECT_EQ(BATTLE_getCharaEntryPos(b, pet), 5);
    EXPECT_EQ(BATTLE_countActiveEntries(b, 0), 2);  // pets do not count
    knockOut(q);
    EXPECT_EQ(BATTLE_countActiveEntries(b, 0), 1);
    // Errors come back as negative numbers, -3 for a side that does not exist and -7 for a battle
    // outside the table, so a caller must not treat the result as a plain count.
    EXPECT_EQ(BATTLE_countActiveEntries(b, 2), -3);
    EXPECT_EQ(BATTLE_countActiveEntries(7, 0), -7);
    EXPECT_EQ(BATTLE_isEntryActive(b, 0), 1);
    EXPECT_EQ(BATTLE_isEntryActive(b, 1), 0);
    // A fighter who joined while the turn was running is in the battle but does not count as
    // active yet.
    p->data[CHAR_BATTLEMODE] = BATTLE_CHARMODE_RESCUE;
    EXPECT_EQ(BATTLE_isEntryActive(b, 0), 0);

    EXPECT_EQ(BATTLE_canSelectCommand(fighter(CHAR_TYPEPLAYER)), 1);  // outside any battle
    EXPECT_EQ(BATTLE_canSelectCommand(p), 1);
    // Petrification takes the choice of a command away. Clearing the entry's status ends it and
    // also drops the status bit in the character's own flags.
    BATTLE_getCharaEntry(p)->data[BATTLE_ENTRY_STONE] = 2;
    EXPECT_EQ(BATTLE_canSelectCommand(p), 0);
    p->data[CHAR_BATTLEFLG] |= CHAR_BATTLEFLG_STATUS;
    BattleEntry* e = BATTLE_clearEntryStatus(p);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->data[BATTLE_ENTRY_STONE], 0);
    EXPECT_EQ(p->data[CHAR_BATTLEFLG] & CHAR_BATTLEFLG_STATUS, 0);
}

TEST_F(BattleRecordTest, CachedEntryOutsideTheOwnSideIsForgotten) {
    const int b = battle();
    Chara* p = enter(b, 0, CHAR_TYPEPLAYER);
    ASSERT_NE(BATTLE_getCharaEntry(p), nullptr);
    // The cached entry lies on side 0, so it no longer fits the character's side. The lookup drops
    // the pointer, and putting the side back does not bring it back.
    p->data[CHAR_BATTLESIDE] = 1;
    EXPECT_EQ(BATTLE_getCharaEntry(p), nullptr);
    p->data[CHAR_BATTLESIDE] = 0;
    EXPECT_EQ(BATTLE_getCharaEntry(p), nullptr);  // the pointer is not trusted again
}

// ---- target lists -------------------------------------------------------------------------------------

TEST_F(BattleRecordTest, TargetCodesOfWholeSidesAndSingleEntries) {
    const int b = battle(true);
    place(b, 0, 0, 0);
    place(b, 0, 2, 2);
    place(b, 1, 5, 5);
    // A knocked-out fighter in entry 4 tells the two expansions apart: BATTLE_expandTargetCode
    // leaves it out and BATTLE_expandPresentTargets keeps it.
    knockOut(place(b, 0, 4, 4));
    int l[21];
    // Code 40 means the whole of side 0 and 42 both sides. Code 43 is not expanded at all and
    // comes out as the only element of the list.
    BATTLE_expandTargetCode(b, 0, 42, l, 1);
    EXPECT_EQ(list(l), std::vector<int>({0, 2, 15}));
    BATTLE_expandTargetCode(b, 0, 40, l, 1);
    EXPECT_EQ(list(l), std::vector<int>({0, 2}));
    BATTLE_expandPresentTargets(b, 0, 40, l);
    EXPECT_EQ(list(l), std::vector<int>({0, 2, 4}));
    BATTLE_expandTargetCode(b, 0, 2, l, 0);
    EXPECT_EQ(list(l), std::vector<int>({2}));
    BATTLE_expandTargetCode(b, 0, 4, l, 0);  // knocked out, no retarget
    EXPECT_EQ(list(l), std::vector<int>{});
    BATTLE_expandTargetCode(b, 0, 43, l, 0);
    EXPECT_EQ(list(l), std::vector<int>({43}));
}

TEST_F(BattleRecordTest, CrossPatternOfPresentEntries) {
    const int b = battle(true);
    knockOut(place(b, 0, 3, 3));
    knockOut(place(b, 0, 1, 1));
    place(b, 0, 8, 8);
    int l[21];
    // Code 23 is the cross around entry 3 of side 0: the entry itself, 8 behind it, and 1, its
    // only neighbour, since a front row runs 4, 2, 0, 1, 3. Knocked-out fighters stay in the list,
    // whatever the name suggests. Code 33 is the same cross on side 1, where nobody stands, and
    // gives -1 instead of a count.
    EXPECT_EQ(BATTLE_selectLivingRowTargets(b, 23, l), 3);
    EXPECT_EQ(list(l), std::vector<int>({3, 8, 1}));
    EXPECT_EQ(BATTLE_selectLivingRowTargets(b, 33, l), -1);
}

TEST_F(BattleRecordTest, ColumnAttack) {
    struct Case {
        bool t, u;
        int ret;
        std::vector<int> out;
    };
    for (const Case& k : {Case{true, false, 1, {12}}, Case{false, true, 1, {17}},
                          Case{false, false, -1, {12}}, Case{true, true, 1, {12, 17}}}) {
        const int b = battle();
        Chara* t = place(b, 1, 2, 2);
        Chara* u = place(b, 1, 7, 7);
        if (!k.t) knockOut(t);
        if (!k.u) knockOut(u);
        // The aim is 12 and the place behind it is 17. If only the back one stands it replaces 12,
        // if both stand both are hit, and if both are down the answer is -1 and the list stays as
        // it was.
        int l[21] = {12, -1};
        EXPECT_EQ(BATTLE_makeColumnTargets(b, 3, l), k.ret);
        EXPECT_EQ(list(l), k.out);
        BattleArray[b].use = 0;
    }
}

TEST_F(BattleRecordTest, RowSweepsAndTheMadmaxSide) {
    const int b = battle(true);
    for (int i = 0; i < 10; ++i) {
        place(b, 0, i, i);
        place(b, 1, i, i);
    }
    // The first element picks the row. On side 1 the sweep runs 13, 11, 10, 12, 14; on side 0 it
    // starts at the other end, 4, 2, 0, 1, 3, even though 3 was the aim.
    int l[21] = {13, -1};
    EXPECT_EQ(BATTLE_sweepRowTargets(b, 2, l), 0);
    EXPECT_EQ(list(l), std::vector<int>({13, 11, 10, 12, 14}));
    l[0] = 3;
    EXPECT_EQ(BATTLE_sweepRowTargets(b, 12, l), 0);
    EXPECT_EQ(list(l), std::vector<int>({4, 2, 0, 1, 3}));
    // A fallen fighter is skipped and the order of the others stays.
    knockOut(BATTLE_getEntryChara(b, 11));
    l[0] = 13;
    EXPECT_EQ(BATTLE_sweepRowTargets(b, 2, l), 0);
    EXPECT_EQ(list(l), std::vector<int>({13, 10, 12, 14}));
    l[0] = 1;
    // Aiming at 1 sweeps the row in which actor 0 stands, and the return value 1 instead of 0
    // reports that.
    EXPECT_EQ(BATTLE_sweepRowTargets(b, 0, l), 1);  // the actor stands in the swept row

    Chara* actor = BATTLE_getEntryChara(b, 11);
    // Entry 11 was knocked out above and has to stand again before it can act.
    actor->data[CHAR_FLG] = 0;
    actor->data[CHAR_BATTLECOM1] = 4002;
    knockOut(BATTLE_getEntryChara(b, 6));
    // The actor is on side 1, so the list covers the whole of side 0: the front row 3, 1, 0, 2, 4,
    // then the back row in the same order, with the fallen 6 missing between 8 and 5.
    BATTLE_makeTargetList(b, 11, l);
    EXPECT_EQ(list(l), std::vector<int>({3, 1, 0, 2, 4, 8, 5, 7, 9}));
}

TEST_F(BattleRecordTest, RepeatedHitsSpreadOverTheSide) {
    const int b = battle();
    place(b, 1, 0, 0);
    place(b, 1, 2, 2);
    place(b, 1, 4, 4);
    {
        QueuedRandom rnd;
        // A hit is drawn again as long as it equals the one before it. The second hit draws index
        // 1, which is 12 again, then index 2, which is 14; the third is still 12 and now differs,
        // so no third draw is asked for.
        rnd.push(1).push(2);  // pool 10, 12, 14: 12 again, then 14; the third differs already
        int l[4] = {12, 12, 12, -1};
        BATTLE_spreadRepeatedTargets(b, 3, l, 10);
        EXPECT_EQ(list(l), std::vector<int>({12, 14, 12}));
        EXPECT_EQ(rnd.left(), 0u);
    }
    // With 12 the only one standing no draw could ever differ, so the list has to come back
    // unchanged instead of being drawn for without end.
    knockOut(BATTLE_getEntryChara(b, 10));
    knockOut(BATTLE_getEntryChara(b, 14));
    int l[4] = {12, 12, 12, -1};
    BATTLE_spreadRepeatedTargets(b, 3, l, 10);
    EXPECT_EQ(list(l), std::vector<int>({12, 12, 12}));

    int one[2] = {5, -1};
    EXPECT_EQ(BATTLE_pickRandomFirst(one, 1), &one[0]);
    EXPECT_EQ(one[0], 5);
    QueuedRandom rnd;
    rnd.push(2);
    int three[4] = {1, 2, 3, -1};
    // The drawn element changes places with the first: index 2 turns 1, 2, 3 into 3, 2, 1. The
    // returned pointer is the place the draw hit, which now holds the old first element.
    EXPECT_EQ(BATTLE_pickRandomFirst(three, 3), &three[2]);
    EXPECT_EQ(list(three), std::vector<int>({3, 2, 1}));
}

// ---- entering and leaving -----------------------------------------------------------------------------

TEST_F(BattleRecordTest, EntryCodes) {
    const int b = battle();
    for (int i = 0; i < 5; ++i) enter(b, 0, CHAR_TYPEPLAYER);
    // Five players fill the side and the sixth gets 4. The other codes are 5 for a kind that does
    // not belong on that side, 6 for no character and 2 for a battle that is not in use.
    EXPECT_EQ(BATTLE_NewEntry(fighter(CHAR_TYPEPLAYER), b, 0, -1), 4);
    EXPECT_EQ(BATTLE_NewEntry(fighter(CHAR_TYPEENEMY), b, 0, 0), 5);
    EXPECT_EQ(BATTLE_NewEntry(fighter(CHAR_TYPEPLAYER), b, 1, -1), 5);
    EXPECT_EQ(BATTLE_NewEntry(nullptr, b, 1, 0), 6);
    Chara* e = fighter(CHAR_TYPEENEMY);
    EXPECT_EQ(BATTLE_NewEntry(e, b, 1, 3), 0);
    EXPECT_EQ(BATTLE_getCharaEntryNo(b, e), 13);
    BattleArray[b].use = 0;
    EXPECT_EQ(BATTLE_NewEntry(fighter(CHAR_TYPEENEMY), b, 1, 0), 2);
}

TEST_F(BattleRecordTest, BackRowPlayerTakesPositionPlusFive) {
    const int b = battle();
    enter(b, 0, CHAR_TYPEPLAYER);
    enter(b, 0, CHAR_TYPEPLAYER);
    Chara* c = fighter(CHAR_TYPEPLAYER);
    c->data[CHAR_POSITION] = 1;
    ASSERT_EQ(BATTLE_NewEntry(c, b, 0, -1), 0);
    // Two players hold slots 0 and 1, so this one gets slot 2 and the position number 2 + 5 = 7.
    const BattleEntry& e = BattleArray[b].side[0].entry[2];
    EXPECT_EQ(e.data[BATTLE_ENTRY_BID], 7);
    EXPECT_EQ(e.data[BATTLE_ENTRY_POSITION], 0);
    EXPECT_EQ(c->data[CHAR_BATTLEMODE], BATTLE_CHARMODE_INIT);
    EXPECT_EQ(c->data[CHAR_BATTLECOM1], -1);
    EXPECT_EQ(c->data[CHAR_BATTLECOM6], -1);
    EXPECT_EQ(BATTLE_getCharaEntry(c), &e);
}

TEST_F(BattleRecordTest, LeavingTakesTheExperienceOutAndThePairedPetWithIt) {
    const int b = battle();
    Chara* p = enter(b, 0, CHAR_TYPEPLAYER);
    Chara* pet = fighter(CHAR_TYPEPET);
    CHAR_setPet(p, 0, pet);
    CHAR_setPtr<Chara>(pet, CHAR_PET_OWNER_PTR, p);
    ASSERT_EQ(BATTLE_NewEntry(pet, b, 0, -1), 0);
    // Both shares leave the pool together: 500 - 120 - 30 = 350. The pet's entry is emptied too,
    // although only the player leaves.
    BattleArray[b].expPool = 500;
    p->data[CHAR_BATTLEEXP] = 120;
    pet->data[CHAR_BATTLEEXP] = 30;
    knockOut(p);
    p->data[CHAR_HP] = 0;
    EXPECT_EQ(BATTLE_ExitChara(p, b), 0);
    EXPECT_EQ(BattleArray[b].expPool, 350);
    EXPECT_EQ(pet->data[CHAR_BATTLEEXP], 0);
    // The player ends in the FINAL mode, while the pet goes straight back to NONE with no battle
    // index.
    EXPECT_EQ(p->data[CHAR_BATTLEMODE], BATTLE_CHARMODE_FINAL);
    EXPECT_EQ(BattleArray[b].side[0].entry[0].data[BATTLE_ENTRY_BID], 100);
    EXPECT_EQ(BATTLE_getEntryChara(&BattleArray[b].side[0].entry[0]), nullptr);
    EXPECT_EQ(BATTLE_getEntryChara(&BattleArray[b].side[0].entry[5]), nullptr);
    EXPECT_EQ(pet->data[CHAR_BATTLEMODE], BATTLE_CHARMODE_NONE);
    EXPECT_EQ(pet->data[CHAR_BATTLEINDEX], -1);
    // The player was knocked out with 0 HP and must not leave the battle in that state: the flag
    // is cleared and at least 1 HP given.
    EXPECT_EQ(CHAR_getFlg("t", 0, p, CHAR_FLG_DIED), 0);
    EXPECT_GE(p->data[CHAR_HP], 1);
    EXPECT_EQ(BATTLE_ExitChara(p, 9), 7);
    EXPECT_EQ(BATTLE_ExitChara(nullptr, b), 6);
}

TEST_F(BattleRecordTest, DuelGivesBackHpFpInjuryAndPets) {
    const int b = battle(true, BATTLE_TYPE_P_vs_P);
    Chara* p = fighter(CHAR_TYPEPLAYER);
    p->data[CHAR_HP] = 33;
    p->data[CHAR_FP] = 7;
    p->data[CHAR_INJURY] = 12;
    p->data[CHAR_FLG] |= 1 << CHAR_FLG_DUEL;
    Chara* pet = fighter(CHAR_TYPEPET);
    // The maximum HP is recomputed first, so that the value chosen next is valid and, where
    // possible, one below the maximum. A pet merely healed to full would then not pass for one
    // given back its old HP.
    CHAR_updateParameters(pet);
    const int petHp = pet->data[CHAR_MAXHP] > 1 ? pet->data[CHAR_MAXHP] - 1 : 1;
    pet->data[CHAR_HP] = petHp;
    pet->data[CHAR_FP] = 5;
    pet->data[CHAR_INJURY] = 3;
    pet->data[CHAR_PET_DEPARTUREBATTLESTATUS] = 2;
    CHAR_setPet(p, 1, pet);
    CHAR_setPtr<Chara>(pet, CHAR_PET_OWNER_PTR, p);
    ASSERT_EQ(BATTLE_NewEntry(p, b, 0, -1), 0);
    // Entering a duel fills the player up; the 33 HP from before are kept and come back when it
    // leaves.
    EXPECT_EQ(p->data[CHAR_HP], p->data[CHAR_MAXHP]);
    EXPECT_EQ(pet->data[CHAR_PET_DUELFLG], 1);
    // Damage and a knock-out from inside the duel, none of which may remain after leaving.
    p->data[CHAR_HP] = 1;
    pet->data[CHAR_HP] = 0;
    knockOut(pet);
    p->data[CHAR_MAXFP] = 100;  // the recomputation gives the maximum back
    ASSERT_EQ(BATTLE_ExitChara(p, b), 0);
    EXPECT_EQ(p->data[CHAR_HP], 33);
    EXPECT_EQ(p->data[CHAR_INJURY], 12);
    // Only an upper bound, because the recomputed maximum FP may lie below the 7 kept.
    EXPECT_LE(p->data[CHAR_FP], 7);
    EXPECT_EQ(pet->data[CHAR_HP], petHp);
    EXPECT_EQ(pet->data[CHAR_FP], 5);
    EXPECT_EQ(pet->data[CHAR_INJURY], 3);
    EXPECT_EQ(CHAR_getFlg("t", 0, pet, CHAR_FLG_DIED), 0);
    // The pet in slot 1 entered with departure status 2 and is the default pet again afterwards.
    EXPECT_EQ(p->data[CHAR_DEFAULTPET], 1);
    EXPECT_EQ(CHAR_getFlg("t", 0, p, CHAR_FLG_DUEL), 0);
}

TEST_F(BattleRecordTest, DuelPenalties) {
    struct Case {
        int flags;
        bool escape;
        int points;
        int booked;
        int othersGain;
    };
    // The loss is a tenth of the points without its fraction: 95 gives 9, and an escape doubles
    // that to 18. The two opponents share the single 9, 9 / 2 = 4 each, also after an escape. With
    // 5 points the tenth would be 0, but 1 is booked and each opponent still gets 1.
    for (const Case& k : {Case{0, false, 95, -9, 4}, Case{0, true, 95, -18, 4}, Case{0, false, 5, -1, 1},
                          Case{BATTLE_FLG_NOPENALTY, false, 95, 0, 0}}) {
        const int b = battle(true, BATTLE_TYPE_P_vs_P);
        BattleArray[b].flags = k.flags;
        Chara* p = enter(b, 0, CHAR_TYPEPLAYER);
        Chara* o1 = enter(b, 1, CHAR_TYPEPLAYER);
        Chara* o2 = enter(b, 1, CHAR_TYPEPLAYER);
        p->data[CHAR_DUELPOINT] = k.points;
        // A leftover 55 shows that the result is written over the old value, not added to it;
        // without a penalty it becomes 0.
        p->data[CHAR_BATTLEEXP] = 55;
        if (k.escape)
            BATTLE_duelEscapePenalty(b, p);
        else
            BATTLE_duelDeathPenalty(b, p);
        EXPECT_EQ(p->data[CHAR_BATTLEEXP], k.booked) << k.points << " " << k.escape;
        EXPECT_EQ(o1->data[CHAR_BATTLEEXP], k.othersGain);
        EXPECT_EQ(o2->data[CHAR_BATTLEEXP], k.othersGain);
        EXPECT_EQ((BattleArray[b].flags & BATTLE_FLG_DUELKNOCKOUT) != 0, k.flags == 0);
        BattleArray[b].use = 0;
    }
}

TEST_F(BattleRecordTest, StandbyPetsShareTheRewardByTheTurnsAllowance) {
    const int b = battle();
    Chara* p = enter(b, 0, CHAR_TYPEPLAYER);
    Chara* pet = fighter(CHAR_TYPEPET);
    pet->data[CHAR_PET_DEPARTUREBATTLESTATUS] = 1;
    CHAR_setPet(p, 0, pet);
    for (int i = 0; i < 6; ++i) BATTLE_countStandbyTurn(p);
    EXPECT_EQ(pet->data[CHAR_BATTLEIDLETURNS], 6);
    struct Case {
        int turn;
        int share;
    };
    // The pet's six idle turns stay fixed and only the battle's turn changes. At turn 10 the pet
    // gets no share, while turns 1, 11, 29 and 30 allow one.
    for (const Case& k : {Case{1, 1}, Case{10, 0}, Case{11, 1}, Case{29, 1}, Case{30, 1}}) {
        BattleArray[b].turn = k.turn;
        EXPECT_EQ(BATTLE_canShareReward(b, pet), k.share) << k.turn;
    }
    knockOut(pet);
    EXPECT_EQ(BATTLE_canShareReward(b, pet), 0);
    EXPECT_EQ(BATTLE_canShareReward(b, nullptr), 0);
}

TEST_F(BattleRecordTest, IdlePlayersAreRemovedAfterFourHundredTwentySeconds) {
    const int b = battle();
    Chara* p = player(3, "Idle", 7, 7);
    ASSERT_EQ(BATTLE_NewEntry(p, b, 0, -1), 0);
    p->data[CHAR_BATTLEMODE] = BATTLE_CHARMODE_C_WAIT;
    Chara* q = enter(b, 0, CHAR_TYPEPLAYER);
    q->data[CHAR_BATTLEMODE] = BATTLE_CHARMODE_C_OK;
    BattleArray[b].turnStart = NowTime.sec;
    NowTime.sec += 420;
    // Exactly 420 seconds is still allowed; the removal starts with the 421st.
    EXPECT_EQ(BATTLE_kickIdlePlayers(b), 0);
    NowTime.sec += 1;
    EXPECT_EQ(BATTLE_kickIdlePlayers(b), 1);
    EXPECT_EQ(p->data[CHAR_BATTLEMODE], BATTLE_CHARMODE_FINAL);
    // A player who has already given a command is kept, however long the turn has lasted.
    EXPECT_EQ(q->data[CHAR_BATTLEMODE], BATTLE_CHARMODE_C_OK);
    flush(3);
    const std::vector<std::string> texts = named(3, "LYIm");
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(chartest::unescape(chartest::fields(texts.back())[1]), "BU");
}

// ---- status texts -----------------------------------------------------------------------------------

TEST_F(BattleRecordTest, EntryStatusBits) {
    const int b = battle(true);
    Chara* a = place(b, 0, 2, 7, CHAR_TYPEPLAYER, player(1, "Ann", 5, 5));
    Chara* d = place(b, 1, 2, 7, CHAR_TYPEPLAYER, player(2, "Bob", 6, 5));
    a->data[CHAR_BATTLEMODE] = BATTLE_CHARMODE_C_OK;
    // This player counts as still joining, so the first status is not sent to it and its bit stays
    // off.
    d->data[CHAR_BATTLEMODE] = BATTLE_CHARMODE_RESCUE;
    BattleArray[b].turn = 3;
    BATTLE_sendEntryStatus(b);
    d->data[CHAR_BATTLEMODE] = BATTLE_CHARMODE_C_OK;
    BattleArray[b].side[1].enemySide = 1;
    place(b, 1, 0, 0);  // an enemy is always decided
    BATTLE_sendEntryStatus(b);
    flush(1);
    flush(2);
    const std::vector<std::string> seenA = named(1, "LYIm");
    ASSERT_EQ(seenA.size(), 2u);
    // The mask is hexadecimal, one bit per entry number. The position number counts, not the slot:
    // 7 gives 80, whereas slot 2 would have given 4.
    EXPECT_EQ(chartest::unescape(chartest::fields(seenA[0])[1]), "A|80|3|");
    EXPECT_EQ(chartest::unescape(chartest::fields(seenA[1])[1]), "A|20480|3|");  // bits 7, 10, 17
    EXPECT_EQ(named(2, "LYIm").size(), 1u);  // joined during the turn: no line the first time
}

TEST_F(BattleRecordTest, SkillTokensAndAFullBuffer) {
    const int b = battle();
    Chara* a = place(b, 0, 0, 0, CHAR_TYPEPLAYER);
    place(b, 1, 0, 0);
    // Kind 4 writes nothing and answers with the target's number. The kinds that write a token
    // answer 100.
    EXPECT_EQ(BATTLE_appendSkillToken(b, 10, 0, 4), 10);
    EXPECT_EQ(BATTLE_appendSkillToken(b, 10, 0, 0), 100);
    EXPECT_EQ(std::string(BATTLE_movieText()), "SKL|s1C84|f0|i49|l1E|pFFFFFFFF|a0|");
    BATTLE_movieClear();
    a->data[CHAR_BATTLECOM3] = 200;
    EXPECT_EQ(BATTLE_appendSkillToken(b, 10, 0, 1), 100);
    const std::string withMotion = BATTLE_movieText();
    // The first 32 characters reach up to the w of the motion field. Its value is left open here
    // and checked by the weapon motion case.
    EXPECT_EQ(withMotion.substr(0, 32), "SKL|s1C84|f0|i49|l1E|pFFFFFFFF|w");
    EXPECT_EQ(withMotion.substr(withMotion.size() - 4), "|a0|");
    BATTLE_movieClear();
    EXPECT_EQ(BATTLE_appendSkillToken(b, 10, 0, 9), 100);  // no token of that kind
    EXPECT_EQ(BATTLE_movieLength(), 0);

    BATTLE_movieClear();
    // Twenty characters of room, while the shortest token checked above needs 34. The token has to
    // be left out whole: half of one would break the text for the reader.
    std::string filler(16382 - 20, 'x');
    ASSERT_EQ(BATTLE_movieAppend(filler.c_str()), 1);
    const int before = BATTLE_movieLength();
    EXPECT_EQ(BATTLE_appendSkillToken(b, 10, 0, 0), 100);
    EXPECT_EQ(BATTLE_movieLength(), before);
    BATTLE_movieClear();
}

TEST_F(BattleRecordTest, FieldAttributeWipesOutTheSpell) {
    const int b = battle();
    Chara* a = place(b, 0, 0, 0, CHAR_TYPEPLAYER);
    std::snprintf(CHAR_getChar(a, CHAR_NAME), 32, "Ann");
    // 1 lets the spell go on. With the field attribute set the answer is 0, and a message with the
    // caster's name goes into the movie.
    EXPECT_EQ(BATTLE_checkFieldMagicBlock(b, 0), 1);
    BattleArray[b].fieldAttribute[0] = 0x10;
    BattleArray[b].fieldAttribute[1] = 1;
    EXPECT_EQ(BATTLE_checkFieldMagicBlock(b, 0), 0);
    EXPECT_EQ(std::string(BATTLE_movieText()).substr(0, 18), "FF|CHT|14|4|3|0|An");
    BATTLE_movieClear();
    // The separator inside a name would split the token into extra fields, so the name has to go
    // in escaped.
    std::snprintf(CHAR_getChar(a, CHAR_NAME), 32, "A|B");
    EXPECT_EQ(BATTLE_checkFieldMagicBlock(b, 0), 0);
    const std::string text = BATTLE_movieText();
    EXPECT_EQ(text.find("A|B"), std::string::npos);  // the name cannot open tokens
    char escaped[16];
    UTIL_escapeField("A|B", escaped, sizeof escaped);
    EXPECT_NE(text.find(escaped), std::string::npos);
    EXPECT_EQ(BATTLE_checkFieldMagicBlock(b, 3), 0);
    BATTLE_movieClear();
}

TEST_F(BattleRecordTest, PoisonKeepsOneHpAndHoldsTheOtherStates) {
    const int b = battle();
    Chara* a = place(b, 0, 0, 0, CHAR_TYPEPLAYER);
    // Five parameters of 2000 add up to 10000. The values used in this file fit p = (sum - 3000) /
    // 100, here 70.
    for (int s = CHAR_CURRENTVITAL; s <= CHAR_CURRENTMAGIC; ++s) a->data[s] = 2000;  // p = 70
    a->data[CHAR_HP] = 10;
    BattleEntry& e = BattleArray[b].side[0].entry[0];
    e.data[BATTLE_ENTRY_POISON] = 1;
    e.data[BATTLE_ENTRY_SLEEP] = 2;
    QueuedRandom rnd;
    rnd.push(10);  // factor 1.0: d = 14, damage 28
    EXPECT_EQ(BATTLE_tickEntryStatus(b, 0), 1);
    // The blow of 28 exceeds the 10 HP, and 1 is left. The token still tells the full 28, hex 1C,
    // not the 9 really lost.
    EXPECT_EQ(a->data[CHAR_HP], 1);
    EXPECT_EQ(e.data[BATTLE_ENTRY_POISON], 0);
    // While poison works, sleep does not count down; it starts with the next tick, when the poison
    // is gone.
    EXPECT_EQ(e.data[BATTLE_ENTRY_SLEEP], 2);
    EXPECT_EQ(std::string(BATTLE_movieText()), "PSN|0|1|a0|d0|f1C|ANR|a0|0|0|");
    BATTLE_movieClear();
    EXPECT_EQ(BATTLE_tickEntryStatus(b, 0), 0);  // asleep
    EXPECT_EQ(e.data[BATTLE_ENTRY_SLEEP], 1);
    // The tick on which sleep runs out still answers 0, so the fighter loses that turn as well,
    // and ANR announces the end.
    EXPECT_EQ(BATTLE_tickEntryStatus(b, 0), 0);
    EXPECT_EQ(std::string(BATTLE_movieText()), "ANR|a0|0|0|");
    BATTLE_movieClear();
}

TEST_F(BattleRecordTest, DrunkMayTakeTheLastFp) {
    const int b = battle();
    Chara* a = place(b, 0, 0, 0, CHAR_TYPEPLAYER);
    a->data[CHAR_MAXFP] = 100;
    a->data[CHAR_FP] = 3;
    BattleEntry& e = BattleArray[b].side[0].entry[0];
    e.data[BATTLE_ENTRY_DRUNK] = 2;
    EXPECT_EQ(BATTLE_tickEntryStatus(b, 0), 1);
    // 100 x 0.05 = 5 is more than the 3 FP left. Unlike poison on HP, this may go down to 0, and
    // the token tells the full 5.
    EXPECT_EQ(a->data[CHAR_FP], 0);
    EXPECT_EQ(std::string(BATTLE_movieText()), "PSN|2|1|a0|f0|d5|");
    BATTLE_movieClear();
}

TEST_F(BattleRecordTest, RegenerationHealsByTheRecoveryValue) {
    const int b = battle();
    Chara* a = place(b, 0, 0, 0, CHAR_TYPEPLAYER);
    a->data[CHAR_RECOVERY] = 200;
    a->data[CHAR_HP] = 50;
    BattleEntry& e = BattleArray[b].side[0].entry[0];
    e.data[BATTLE_ENTRY_RECOVERYTURN] = 1;
    e.data[BATTLE_ENTRY_RECOVERY] = 2 * 10000 + 10;  // kind 2, amount 10: 200 x 0.01 x 10 = 20
    e.data[BATTLE_ENTRY_ATKREFLECT] = 2;
    EXPECT_EQ(BATTLE_tickEntryStatus(b, 0), 1);
    EXPECT_EQ(a->data[CHAR_HP], 70);
    EXPECT_EQ(e.data[BATTLE_ENTRY_RECOVERYTURN], 0);
    // The reflection loses a turn in the same tick as the regeneration; neither holds the other
    // back.
    EXPECT_EQ(e.data[BATTLE_ENTRY_ATKREFLECT], 1);
    EXPECT_EQ(std::string(BATTLE_movieText()), "PSN|1|t2|a0|f0|d14|");
    BATTLE_movieClear();
}

// ---- fixes: claiming again, entry status of riders and viewers, weapon motion, targets, lookups ------

TEST_F(BattleRecordTest, AReusedRecordForgetsTheLastBattlesSideTechniqueDuelPointsAndWinHandling) {
    const int b = battle();
    BattleRecord& r = BattleArray[b];
    // Everything a finished battle could leave behind is filled in, so a field missed by the next
    // claim shows up.
    for (BattleSide& s : r.side) {
        s.sideTechId = 2602;
        s.sideTechTurns = 3;
        s.duelPointPool = 40;
    }
    r.winArg = fighter(CHAR_TYPEPLAYER);
    r.winCallback = [](int, Chara*) {};
    r.use = 0;
    // A claim goes on searching from the last record given out. With the others taken, the only
    // one it can return is the record with the leftovers.
    BattleArray[0].use = BattleArray[1].use = BattleArray[2].use = 1;
    r.use = 0;
    ASSERT_EQ(BATTLE_CreateBattle(), b);
    for (const BattleSide& s : r.side) {
        EXPECT_EQ(s.sideTechId, 0);
        EXPECT_EQ(s.sideTechTurns, 0);
        EXPECT_EQ(s.duelPointPool, 0);
    }
    EXPECT_EQ(r.winArg, nullptr);
    EXPECT_EQ(r.winCallback, nullptr);
}

TEST_F(BattleRecordTest, ATableTooLargeForTheAllocatorIsRefusedAndTheOldOneStays) {
    EXPECT_EQ(BATTLE_InitBattleArray(INT_MAX), 0);
    EXPECT_EQ(BATTLE_InitBattleArray(1 << 24), 0);
    // The count and the old records must survive the refusal, so the new table may not replace
    // them until its memory is there.
    EXPECT_EQ(BattleNum, 3);
    EXPECT_GE(BATTLE_CreateBattle(), 0);
}

TEST_F(BattleRecordTest, ARiderIsJudgedByItsRidePetInTheEntryStatus) {
    const int b = battle(true);
    Chara* p = place(b, 0, 0, 0, CHAR_TYPEPLAYER, player(1, "Ann", 5, 5));
    Chara* pet = petOf(p, 0);
    p->data[CHAR_RIDEPET] = 0;
    struct Case {
        int playerMode, petMode, ride;
        const char* text;
    };
    testing::internal::CaptureStdout();
    // With ride slot 0 the pet's mode decides the bit, whatever the player's mode is. Without a
    // ride, or with the impossible slot 7, the player's own mode decides.
    for (const Case& k : {Case{BATTLE_CHARMODE_C_WAIT, BATTLE_CHARMODE_C_OK, 0, "A|1|1|"},
                          Case{BATTLE_CHARMODE_C_OK, BATTLE_CHARMODE_C_WAIT, 0, "A|0|1|"},
                          Case{BATTLE_CHARMODE_C_OK, BATTLE_CHARMODE_C_WAIT, -1, "A|1|1|"},
                          Case{BATTLE_CHARMODE_C_OK, BATTLE_CHARMODE_C_WAIT, 7, "A|1|1|"}}) {
        p->data[CHAR_BATTLEMODE] = k.playerMode;
        pet->data[CHAR_BATTLEMODE] = k.petMode;
        p->data[CHAR_RIDEPET] = k.ride;
        // Drops the lines of the round before, so that exactly one status is left to compare.
        clearSent();
        BATTLE_sendEntryStatus(b);
        EXPECT_EQ(battleTexts(1), std::vector<std::string>({k.text})) << k.ride;
    }
    const std::string out = testing::internal::GetCapturedStdout();
    // Only the ride slot above 4 is told; the lookups say nothing about it.
    EXPECT_NE(out.find("err battle/battle_status"), std::string::npos);
    EXPECT_EQ(out.find("char_data"), std::string::npos) << out;
}

TEST_F(BattleRecordTest, ViewersOfTheWatchBattlesGetTheEntryStatusUntilABrokenLink) {
    const int b = battle(true);
    const int w = battle(true);
    place(b, 0, 0, 0, CHAR_TYPEPLAYER, player(1, "Ann", 5, 5))->data[CHAR_BATTLEMODE] = BATTLE_CHARMODE_C_OK;
    place(w, 0, 0, 0, CHAR_TYPEPLAYER, player(2, "Bob", 6, 5));
    place(w, 1, 0, 0, CHAR_TYPEPLAYER, player(3, "Cid", 7, 5));
    // The chain runs from b to w and then to four zero integers in place of a record. The walk has
    // to serve w, notice that the next link leads to no record, report it and stop.
    BattleArray[b].watcherNext = &BattleArray[w];
    int notARecord[4] = {};
    BattleArray[w].watcherNext = reinterpret_cast<BattleRecord*>(notARecord);
    testing::internal::CaptureStdout();
    BATTLE_sendEntryStatus(b);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(battleTexts(1), std::vector<std::string>({"A|1|1|"}));
    // Bob has chosen nothing in his own battle, so the set bit can only come from b: viewers are
    // sent the watched battle's status.
    EXPECT_EQ(battleTexts(2), std::vector<std::string>({"A|1|1|"}));  // side 0 of the watch battle
    EXPECT_TRUE(battleTexts(3).empty());
    EXPECT_NE(out.find("err:"), std::string::npos) << out;
    // Cuts the chain before the local array it leads to goes out of scope.
    BattleArray[b].watcherNext = nullptr;
}

TEST_F(BattleRecordTest, KindFourAnswersTheTargetAReplacementOrNone) {
    const int b = battle();
    place(b, 0, 0, 0, CHAR_TYPEPLAYER);
    Chara* t = place(b, 1, 0, 0);
    Chara* other = place(b, 1, 1, 1);
    EXPECT_EQ(BATTLE_appendSkillToken(b, 10, 0, 4), 10);
    knockOut(t);
    EXPECT_EQ(BATTLE_appendSkillToken(b, 10, 0, 4), 100);  // replaced by 11, which is not told
    knockOut(other);
    EXPECT_EQ(BATTLE_appendSkillToken(b, 10, 0, 4), -1);
    EXPECT_EQ(BATTLE_appendSkillToken(b, 13, 0, 1), -1);  // nobody in 13 and nobody to take its place
    // None of these calls wrote a token, neither the kind 4 ones nor the kind 1 call that found no
    // target.
    EXPECT_EQ(BATTLE_movieLength(), 0);
}

TEST_F(BattleRecordTest, WeaponMotionOfTheActionStaysForItsLaterTokens) {
    struct Case {
        int type, packetVer, motion;
    };
    // Item types 4, 6 and 5 give motions 3, 2 and 1 with packet version 0 and one more each with
    // version 2. Bare hands give 0 in both.
    for (const Case& k : {Case{4, 0, 3}, Case{6, 0, 2}, Case{5, 0, 1}, Case{-1, 0, 0}, Case{4, 2, 4},
                          Case{6, 2, 3}, Case{5, 2, 2}, Case{-1, 2, 0}}) {
        const int b = battle();
        Chara* a = place(b, 0, 0, 0, CHAR_TYPEPLAYER);
        place(b, 1, 0, 0);
        if (k.type >= 0) {
            const int item = worldtest::makeItem(1000, k.type);
            ITEM_itemArray[item].part.equipped = 1;
            CHAR_itemIndexes(a)[2] = item;
        }
        GameRules.packet_ver = k.packetVer;
        // The motion is kept between the tokens of one action, so the value of the previous round
        // has to be cleared.
        BATTLE_actionWeaponMotion = 0;  // the turn's start of each action
        BATTLE_movieClear();
        EXPECT_EQ(BATTLE_appendSkillToken(b, 10, 0, 1), 100);
        EXPECT_EQ(std::string(BATTLE_movieText()),
                  "SKL|s1C84|f0|i49|l1E|pFFFFFFFF|w" + std::to_string(k.motion) + "|a0|")
            << k.type << " " << k.packetVer;
        EXPECT_EQ(BATTLE_actionWeaponMotion, k.motion);
        BATTLE_movieClear();
        EXPECT_EQ(BATTLE_appendSkillToken(b, 10, 0, 1), 100);  // a second lead of the same action
        EXPECT_EQ(BATTLE_actionWeaponMotion, k.motion);
        BattleArray[b].use = 0;
    }
    // The rules are global; the other cases count on version 0.
    GameRules.packet_ver = 0;
    BATTLE_movieClear();
}

TEST_F(BattleRecordTest, CrossOfCodeTwentyThreeAndARetargetedSingleEntry) {
    const int b = battle();
    knockOut(place(b, 0, 3, 3, CHAR_TYPEPLAYER));
    knockOut(place(b, 0, 1, 1, CHAR_TYPEPLAYER));
    Chara* eight = place(b, 0, 8, 8, CHAR_TYPEPLAYER);
    knockOut(place(b, 0, 7, 7, CHAR_TYPEPLAYER));
    place(b, 0, 2, 2, CHAR_TYPEPLAYER);
    place(b, 1, 0, 0);
    int l[21];
    BATTLE_expandPresentTargets(b, 10, 23, l);
    EXPECT_EQ(list(l), std::vector<int>({3, 8, 1}));
    // The same cross as above, but limited to those who stand: 3 and 1 are down, so 8 is left.
    BATTLE_expandTargetCode(b, 10, 23, l, 1);
    EXPECT_EQ(list(l), std::vector<int>({8}));
    knockOut(eight);  // entry 2 is the only replacement left
    // Entry 7 is down. With the last argument 1 another standing fighter of its side takes its
    // place, with 0 the list stays empty.
    BATTLE_expandTargetCode(b, 10, 7, l, 1);
    EXPECT_EQ(list(l), std::vector<int>({2}));
    BATTLE_expandTargetCode(b, 10, 7, l, 0);
    EXPECT_EQ(list(l), std::vector<int>{});
    BATTLE_expandPresentTargets(b, 10, 7, l);
    EXPECT_EQ(list(l), std::vector<int>({7}));  // knocked out but present
}

TEST_F(BattleRecordTest, AStaleCachedEntryIsReportedOnlyAboveDebugLevelThree) {
    const int b = battle();
    Chara* p = enter(b, 0, CHAR_TYPEPLAYER);
    BattleEntry* e = BATTLE_getCharaEntry(p);
    ASSERT_NE(e, nullptr);
    struct Case {
        int debugLevel;
        bool told;
    };
    for (const Case& k : {Case{3, false}, Case{4, true}}) {
        SetupConfig.debuglevel = k.debugLevel;
        // The round before ended with the pointer forgotten, so it has to be set again.
        CHAR_setPtr<BattleEntry>(p, CHAR_BATTLEENTRY_PTR, e);
        testing::internal::CaptureStdout();
        p->data[CHAR_BATTLEINDEX] = 99;
        EXPECT_EQ(BATTLE_getCharaEntry(p), nullptr);
        p->data[CHAR_BATTLEINDEX] = b;
        EXPECT_EQ(BATTLE_getCharaEntry(p), e);  // a bad battle index keeps the pointer
        p->data[CHAR_BATTLESIDE] = 1;
        EXPECT_EQ(BATTLE_getCharaEntry(p), nullptr);
        p->data[CHAR_BATTLESIDE] = 0;
        EXPECT_EQ(BATTLE_getCharaEntry(p), nullptr);  // outside its side: forgotten
        const std::string out = testing::internal::GetCapturedStdout();
        size_t lines = 0;
        for (size_t at = out.find("BattleEntry leak!"); at != std::string::npos;
             at = out.find("BattleEntry leak!", at + 1))
            ++lines;
        // Two reports per round, one for the bad battle index and one for the wrong side. The last
        // lookup says nothing, because the pointer is already gone by then.
        EXPECT_EQ(lines, k.told ? 2u : 0u) << out;
    }
    SetupConfig.debuglevel = 0;
}

// ---- fixes: joining, leaving, the detector, duels ---------------------------------------------------

TEST_F(BattleRecordTest, JoiningARunningBattleAndBeingRefused) {
    const int b = battle();
    BattleArray[b].background = 7;
    Chara* ann = player(1, "Ann", 5, 5);
    ASSERT_EQ(BATTLE_NewEntry(ann, b, 0, -1), 0);
    Chara* bob = player(2, "Bob", 6, 5);
    // Leftovers from an earlier battle, which joining has to set back to 0.
    bob->data[CHAR_BATTLEEXP] = 9;
    bob->data[CHAR_BATTLEIDLETURNS] = 4;
    EXPECT_EQ(BATTLE_JoinBattle(bob, ann), 0);
    EXPECT_EQ(bob->data[CHAR_BATTLEMODE], BATTLE_CHARMODE_RESCUE);
    EXPECT_EQ(bob->data[CHAR_BATTLEINDEX], b);
    EXPECT_EQ(bob->data[CHAR_BATTLEEXP], 0);
    EXPECT_EQ(bob->data[CHAR_BATTLEIDLETURNS], 0);
    EXPECT_EQ(dAggs(2), std::vector<std::vector<int>>({{BATTLE_TYPE_NORMAL, 7}}));
    const std::vector<std::string> bobTexts = battleTexts(2);
    ASSERT_EQ(bobTexts.size(), 1u);
    EXPECT_EQ(bobTexts[0].substr(0, 7), "P|1|40|");
    EXPECT_TRUE(messages(2).empty());

    // With Ann and Bob these three make five players, so the next one finds no room.
    for (int i = 0; i < 3; ++i) enter(b, 0, CHAR_TYPEPLAYER);
    Chara* cid = player(3, "Cid", 7, 5);
    cid->data[CHAR_BATTLEEXP] = 9;
    EXPECT_EQ(BATTLE_JoinBattle(cid, ann), 4);  // the side is full
    EXPECT_EQ(cid->data[CHAR_BATTLEMODE], BATTLE_CHARMODE_NONE);
    // The refused player loses its old experience as well and is back outside any battle. It gets
    // a message and a dAgg line with type 0, but no battle text.
    EXPECT_EQ(cid->data[CHAR_BATTLEEXP], 0);
    EXPECT_EQ(messages(3), std::vector<std::string>({text(669)}));
    EXPECT_EQ(dAggs(3), std::vector<std::vector<int>>({{0, 7}}));
    EXPECT_TRUE(battleTexts(3).empty());
}

TEST_F(BattleRecordTest, AClientsRequestToLeave) {
    const int b = battle();
    Chara* ann = player(1, "Ann", 5, 5);
    ASSERT_EQ(BATTLE_NewEntry(ann, b, 0, -1), 0);
    BATTLE_leaveByClient(ann);
    EXPECT_EQ(ann->data[CHAR_BATTLEMODE], BATTLE_CHARMODE_FINAL);
    EXPECT_EQ(BATTLE_getCharaEntryNo(b, ann), -1);
    EXPECT_EQ(messages(1), std::vector<std::string>({text(680)}));
    Chara* bob = player(2, "Bob", 6, 5);
    bob->data[CHAR_BATTLEINDEX] = -1;
    BATTLE_leaveByClient(bob);  // in no battle: nothing happens
    EXPECT_TRUE(messages(2).empty());
}

TEST_F(BattleRecordTest, LeavingADuelAtLogoutBooksTheEscapePenaltyInTheDuelPoints) {
    struct Case {
        int flags;
        int pointsAfter;
        int othersGain;
    };
    for (const Case& k : {Case{0, 95 - 18, 4}, Case{BATTLE_FLG_NOPENALTY, 95, 0}}) {
        const int b = battle(true, BATTLE_TYPE_P_vs_P);
        BattleArray[b].flags = k.flags;
        Chara* p = enter(b, 0, CHAR_TYPEPLAYER);
        Chara* o1 = enter(b, 1, CHAR_TYPEPLAYER);
        Chara* o2 = enter(b, 1, CHAR_TYPEPLAYER);
        p->data[CHAR_DUELPOINT] = 95;
        BATTLE_leaveAtLogout(p);
        // At logout the loss goes straight into the duel points, 95 - 2 x 9 = 77. The opponents'
        // gain is still only booked as battle experience.
        EXPECT_EQ(p->data[CHAR_DUELPOINT], k.pointsAfter) << k.flags;
        EXPECT_EQ(o1->data[CHAR_BATTLEEXP], k.othersGain);
        EXPECT_EQ(o2->data[CHAR_BATTLEEXP], k.othersGain);
        EXPECT_EQ(p->data[CHAR_BATTLEMODE], BATTLE_CHARMODE_FINAL);
        EXPECT_EQ(BATTLE_getCharaEntryNo(b, p), -1);
        BattleArray[b].use = 0;
    }
}

TEST_F(BattleRecordTest, LeavingAnEnemyBattleAtLogoutCostsFameOfKindSix) {
    // The fame change looks at the player's job, so a job table with number 2 is needed, and it is
    // freed again at the end.
    worldtest::setupFile(SetupConfig.jobsfile, tmp, "jobs.txt", worldtest::jobRow("Warrior", 2, 1));
    testing::internal::CaptureStdout();
    const int read = JOBS_readJobsFile();
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(read, 1);
    // Limits wide enough that the change from 100 to 90 is not cut off by them.
    GameRules.maxfame = 200999;
    GameRules.minfame = -2000;
    const int b = battle();
    Chara* p = enter(b, 0, CHAR_TYPEPLAYER);
    p->data[CHAR_MAINJOB] = 2;
    p->data[CHAR_FAMEGETVALUE] = 1000;
    p->data[CHAR_FAME] = 100;
    BATTLE_leaveAtLogout(p);
    EXPECT_EQ(p->data[CHAR_FAME], 90);
    EXPECT_EQ(p->data[CHAR_BATTLEMODE], BATTLE_CHARMODE_FINAL);
    JOBS_freeTable();
}

TEST_F(BattleRecordTest, TheLevelOneDetectorSpendsOneUseOfAJudgedItemPerEnemy) {
    const int b = battle();
    Chara* ann = bagPlayer(1, "Ann", 5, 5);
    // The detector belongs to the creator of the battle: its bag is searched and it gets the
    // messages.
    BattleArray[b].creator = ann;
    const int unjudged = worldtest::makeItem(3001, 0, 1, 1, 0);
    const int judged = worldtest::makeItem(3002, 0);
    for (int item : {unjudged, judged}) {
        ITEM_setInt(item, ITEMSET_SPECIALEFFECT, 14);
        ITEM_setInt(item, ITEMSET_DURABILITY, 2);
    }
    // The unjudged item lies in the earlier slot, so the search meets it first and has to go on to
    // the judged one.
    CHAR_itemIndexes(ann)[8] = unjudged;
    CHAR_itemIndexes(ann)[9] = judged;
    auto slime = [this](int level) {
        Chara* e = fighter(CHAR_TYPEENEMY);
        e->data[CHAR_LV] = level;
        std::snprintf(CHAR_getChar(e, CHAR_NAME), 32, "Slime");
        return e;
    };
    ASSERT_EQ(BATTLE_NewEntry(slime(2), b, 1, 0), 0);  // not level 1: nothing
    EXPECT_TRUE(messages(1).empty());
    EXPECT_EQ(ITEM_getInt(judged, ITEMSET_DURABILITY), 2);
    ASSERT_EQ(BATTLE_NewEntry(slime(1), b, 1, 0), 0);
    EXPECT_EQ(ITEM_getInt(unjudged, ITEMSET_DURABILITY), 2);  // only told, the search goes on
    EXPECT_EQ(ITEM_getInt(judged, ITEMSET_DURABILITY), 1);
    ASSERT_EQ(messages(1).size(), 1u);
    EXPECT_EQ(messages(1)[0], TRANSLATE_format(nullptr, 0, 755, "Slime"));
    // The second level 1 enemy takes the last of the two uses.
    ASSERT_EQ(BATTLE_NewEntry(slime(1), b, 1, 0), 0);
    EXPECT_EQ(CHAR_itemIndexes(ann)[9], -1);  // the last use deletes it
    EXPECT_EQ(messages(1).size(), 2u);
    ASSERT_EQ(BATTLE_NewEntry(slime(1), b, 1, 0), 0);  // only the unjudged one is left
    EXPECT_EQ(messages(1).size(), 2u);
    EXPECT_EQ(CHAR_itemIndexes(ann)[8], unjudged);
}

TEST_F(BattleRecordTest, ADuelGivesBackOnlyThePetValuesItsEntryKept) {
    const int b = battle(true, BATTLE_TYPE_P_vs_P);
    Chara* p = fighter(CHAR_TYPEPLAYER);
    Chara* down = petOf(p, 0);  // knocked out before the duel, with values of an older duel
    down->data[CHAR_PET_DEPARTUREBATTLESTATUS] = 1;
    down->data[CHAR_HP] = 0;
    knockOut(down);
    // Recognisable numbers of an older duel. The pet enters knocked out and nothing is kept for
    // it, so finding 999 or 77 afterwards would mean that old values were restored.
    down->data[CHAR_PET_DUELHP] = 999;
    down->data[CHAR_PET_DUELFP] = 999;
    down->data[CHAR_PET_DUELINJURY] = 77;
    p->data[CHAR_DUELPETSTATE + 0] = 2;
    Chara* up = petOf(p, 1);
    CHAR_updateParameters(up);
    up->data[CHAR_HP] = 1;
    up->data[CHAR_FP] = 2;
    up->data[CHAR_PET_DEPARTUREBATTLESTATUS] = 2;
    ASSERT_EQ(BATTLE_NewEntry(p, b, 0, -1), 0);
    ASSERT_EQ(BATTLE_ExitChara(p, b), 0);
    EXPECT_EQ(down->data[CHAR_PET_DEPARTUREBATTLESTATUS], 1);
    // Instead of a kept value the pet gets the least that lets it stand: 1 HP, no injury and no
    // knock-out flag.
    EXPECT_EQ(down->data[CHAR_HP], 1);
    EXPECT_EQ(down->data[CHAR_INJURY], 0);
    EXPECT_EQ(CHAR_getFlg("t", 0, down, CHAR_FLG_DIED), 0);
    EXPECT_EQ(up->data[CHAR_PET_DEPARTUREBATTLESTATUS], 2);
    EXPECT_EQ(up->data[CHAR_HP], 1);
    EXPECT_EQ(up->data[CHAR_FP], 2);
    EXPECT_EQ(p->data[CHAR_DEFAULTPET], 1);
}

// ---- fixes: poison and drunkenness ------------------------------------------------------------------

TEST_F(BattleRecordTest, PoisonDoublesTheUntruncatedDamage) {
    struct Case {
        int each;  // each of the five summed parameters
        int damage;
    };
    // p = 73: d = 14.6, 29; p = 0: d not above 0, 2; p = 1: d = 0.2, 2 x 0.2 = 0.4, 0
    for (const Case& k : {Case{2060, 29}, Case{600, 2}, Case{620, 0}}) {
        const int b = battle();
        Chara* a = place(b, 0, 0, 0, CHAR_TYPEPLAYER);
        for (int s = CHAR_CURRENTVITAL; s <= CHAR_CURRENTMAGIC; ++s) a->data[s] = k.each;
        a->data[CHAR_HP] = 100;
        // Two turns, so the poison does not end in this tick and no ANR follows the token.
        BattleArray[b].side[0].entry[0].data[BATTLE_ENTRY_POISON] = 2;
        QueuedRandom rnd;
        rnd.push(10);
        BATTLE_movieClear();
        EXPECT_EQ(BATTLE_tickEntryStatus(b, 0), 1);
        EXPECT_EQ(a->data[CHAR_HP], 100 - k.damage) << k.each;
        char token[64];
        std::snprintf(token, sizeof token, "PSN|0|1|a0|d0|f%X|", k.damage);
        EXPECT_EQ(std::string(BATTLE_movieText()), token);
        BattleArray[b].use = 0;
    }
    BATTLE_movieClear();
}

// Puts a script function behind the damage event that hands out prepared answers one by one.
// `asked` counts the calls and picks the answer; once the list is used up, the function returns
// nil.
class BattleRecordScript : public BattleRecordTest {
  protected:
    void SetUp() override {
        BattleRecordTest::SetUp();
        openScript(nullptr);
        ASSERT_EQ(exec("answers = {} asked = 0\n"
                       "function calc(...) asked = asked + 1 return answers[asked] end"),
                  "");
        NPC_Lua_RegisterEvent("DamageCalculateEvent", "calc");
    }
};

TEST_F(BattleRecordScript, DrunkDamageByTheScriptNeverGivesForcePoints) {
    struct Case {
        const char* answers;
        int fpAfter;
        int damage;
    };
    // Maximum FP 40 x 0.05: 2 proposed.
    for (const Case& k :
         {Case{"{-1}", 39, 1}, Case{"{5, 0}", 39, 1}, Case{"{5, 9}", 31, 9}, Case{"{5, -7}", 40, 0}}) {
        const int b = battle();
        Chara* a = place(b, 0, 0, 0, CHAR_TYPEPLAYER);
        a->data[CHAR_FP] = 40;
        BattleArray[b].side[0].entry[0].data[BATTLE_ENTRY_DRUNK] = 2;
        // The counter goes back to 0 along with the new list; otherwise the calls would read past
        // its end.
        ASSERT_EQ(exec(std::string("asked = 0 answers = ") + k.answers), "");
        BATTLE_movieClear();
        EXPECT_EQ(BATTLE_tickEntryStatus(b, 0), 1);
        EXPECT_EQ(a->data[CHAR_FP], k.fpAfter) << k.answers;
        char token[64];
        std::snprintf(token, sizeof token, "PSN|2|1|a0|f0|d%X|", k.damage);
        EXPECT_EQ(std::string(BATTLE_movieText()), token);
        BattleArray[b].use = 0;
    }
    BATTLE_movieClear();
}

}  // namespace

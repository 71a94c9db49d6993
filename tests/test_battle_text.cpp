// The battle texts, the movie buffers and their tokens, and the knock-out bookkeeping: the append
// rule at the buffer's limit, the character list, the clear list, the viewers' lines, the flag word,
// fame, duel points, spoils, soul loss and the knocked-out and blown-away fighters.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "battle/battle_knockout.h"
#include "battle/battle_movie.h"
#include "battle/battle_record.h"
#include "battle/battle_services.h"
#include "battle/battle_text.h"
#include "char/char_login_point.h"
#include "support/queued_random.h"
#include "support/battle_fixture.h"
#include "test_world_fixture.h"

namespace {

using chartest::fields;
using chartest::unescape;

// Seats players, pets and enemies in hand-made battles, calls the text and knock-out functions
// directly, and compares the bytes written or the fields changed. Tokens collect in a movie buffer
// and chat lines in a speech buffer beside it; flushing an action joins the two, and closing a
// segment moves the movie into the battle text that is sent. These buffers and the rule settings
// are shared by the tests, so the set-up resets them each time. The knock-out tests read the same
// speech buffer for the lines a defeat writes, and a derived fixture adds job rows for fame.
class BattleTextTest : public battletest::BattleFixture {
  protected:
    BattleTextTest() : BattleFixture({.battles = 4}) {}
    void SetUp() override {
        BattleFixture::SetUp();
        // The rules are global, so a test that changes one relies on these lines to put it back
        // for the next. The two fame limits are the ends of the range that the fame tests run
        // into.
        GameRules.lootmode = 0;
        GameRules.maxfame = 200999;
        GameRules.minfame = -2000;
        SetupConfig.battledebugmsg = 0;
        BATTLE_clearSkillUpList();
        BATTLE_movieClear();
        BATTLE_speechClear();
        BATTLE_clearBattleText();
    }

    // A claimed battle of `type` in its fighting state.
    static int newBattle(int type = BATTLE_TYPE_NORMAL) {
        // The qualified name is needed because this helper hides the one of the base class.
        const int b = BattleFixture::newBattle(type, 0);
        // A negative number means that no battle could be claimed, and it must not be used as an
        // index.
        if (b >= 0) BattleArray[b].state = BATTLE_STATE_BATTLE;
        return b;
    }
    // Puts c into array slot `slot` of the side with position number `bid`.
    static BattleEntry* place(int battle, int side, int slot, Chara* c, int bid,
                              int mode = BATTLE_CHARMODE_C_WAIT) {
        return seat(battle, side, slot, c, bid, mode);
    }
    // The connection number also sets the x position, so fighters with different numbers stand
    // apart, and the tests read the lines sent to a player by the same number. HP 100 and FP 50
    // appear in the texts as hexadecimal 64 and 32.
    Chara* fighter(int fd, const char* name, int level = 10) {
        Chara* p = bagPlayer(fd, name, 5 + fd, 5);
        p->data[CHAR_LV] = level;
        p->data[CHAR_HP] = 100;
        p->data[CHAR_MAXHP] = 100;
        p->data[CHAR_FP] = 50;
        p->data[CHAR_MAXFP] = 50;
        // No pet is chosen for battle, which is what sets the 0x400 bit in the expected character
        // lists.
        p->data[CHAR_DEFAULTPET] = -1;
        // The allowance from which fame changes are paid; the fame tests subtract from this 1000.
        p->data[CHAR_FAMEGETVALUE] = 1000;
        p->data[CHAR_MAINJOB] = 2;
        return p;
    }
    static Chara* pet(Chara* owner, int slot, const char* name, int level = 5) {
        Chara* p = worldtest::newChara(1, CHAR_TYPEPET);
        std::snprintf(CHAR_getChar(p, CHAR_NAME), 32, "%s", name);
        p->data[CHAR_LV] = level;
        // 40 HP appears as 28 in the tokens that show a pet's pools.
        p->data[CHAR_HP] = 40;
        p->data[CHAR_MAXHP] = 40;
        // Without an owner there is no pet slot to fill, so the pet gets an empty owner link and
        // is returned unattached.
        if (!owner) {
            CHAR_setPtr(p, CHAR_PET_OWNER_PTR, owner);
            return p;
        }
        return petOf(owner, slot, p);
    }
    static Chara* enemy(const char* name, int level, int exp) {
        Chara* e = worldtest::newChara(2, CHAR_TYPEENEMY);
        std::snprintf(CHAR_getChar(e, CHAR_NAME), 32, "%s", name);
        e->data[CHAR_LV] = level;
        e->data[CHAR_HP] = 60;
        e->data[CHAR_MAXHP] = 60;
        e->data[CHAR_EXP] = exp;
        // An empty item slot holds -1, since 0 could be an item's index. An enemy therefore leaves
        // no spoils unless a test puts items in.
        for (int i = 0; i < CHAR_itemSlotNum(); ++i) CHAR_itemIndexes(e)[i] = -1;
        return e;
    }
    static std::string battleText() { return BATTLE_battleText(); }
    // Player p in the first place of side 0 of a new battle, defeated by a level-10 ogre on side 1
    // (the speech cleared before).
    static void defeatedByAnOgre(Chara* p) {
        const int b = newBattle();
        // The ogre is worth no experience, which keeps rewards out of the tests that look at the
        // player's loss.
        Chara* e = enemy("Ogre", 10, 0);
        place(b, 0, 0, p, 0);
        place(b, 1, 0, e, 0);
        BATTLE_speechClear();
        BATTLE_onCharaDefeated(b, e, p);
    }
    // The fields of the character list after its header "C|attr|".
    static std::vector<std::string> splitBars(const std::string& s) {
        // Splits the whole text, header included, so index 2 is the first field of the first
        // record. Empty fields between bars are kept, but a closing bar adds none: C|0| gives two
        // fields.
        std::vector<std::string> out;
        size_t p = 0;
        while (p < s.size()) {
            size_t q = s.find('|', p);
            if (q == std::string::npos) q = s.size();
            out.push_back(s.substr(p, q - p));
            p = q + 1;
        }
        return out;
    }
};

// ---- the append rule ------------------------------------------------------------------------------

TEST_F(BattleTextTest, MovieTokenFitsOnlyUpToTheLimit) {
    // A token goes in whole or not at all, and a refusal leaves the length as it was. After 16,380
    // bytes the three of FF| are refused, yet two more bytes fill the buffer to exactly 16,382.
    BATTLE_movieClear();
    const std::string big(BATTLE_TEXT_MAXLEN - 2, 'x');
    EXPECT_EQ(BATTLE_movieAppend(big.c_str()), 1);
    EXPECT_EQ(BATTLE_writeEndList(), 0) << "a 3-byte FF| would end at 16,383";
    EXPECT_EQ(BATTLE_movieLength(), BATTLE_TEXT_MAXLEN - 2);
    EXPECT_EQ(BATTLE_movieAppend("ab"), 1) << "a shorter later token still fits";
    EXPECT_EQ(BATTLE_movieLength(), BATTLE_TEXT_MAXLEN);
    EXPECT_EQ(BATTLE_movieAppend("y"), 0) << "a movie of exactly 16,382 bytes takes nothing more";
    EXPECT_EQ(std::string(BATTLE_movieText()).size(), static_cast<size_t>(BATTLE_TEXT_MAXLEN));
}

// A single text of the full length is accepted, and the formatted append obeys the same limit:
// with the buffer full even two bytes are refused.
TEST_F(BattleTextTest, SpeechBufferFollowsTheSameRule) {
    const std::string big(BATTLE_TEXT_MAXLEN, 's');
    EXPECT_EQ(BATTLE_speechAppend(big.c_str()), 1);
    EXPECT_EQ(BATTLE_speechAppendf("%X|", 1u), 0);
    EXPECT_EQ(BATTLE_speechLength(), BATTLE_TEXT_MAXLEN);
}

// The last argument is the length the caller says the text already has, so the limit can be tested
// with a short buffer. The result is the number of bytes added, 0 for an empty piece and -1 for
// one that does not fit.
TEST_F(BattleTextTest, AppendBattleTextEmptyAndOverflow) {
    char buf[BATTLE_TEXT_BUFSIZE] = "abc";
    EXPECT_EQ(BATTLE_appendBattleText(buf, "", 3), 0);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(BATTLE_appendBattleText(buf, "de", 3), 2);
    EXPECT_STREQ(buf, "abcde");
    // 16,381 and two more make 16,383, one over the limit, and the text stays untouched; a single
    // byte reaches 16,382 and fits.
    EXPECT_EQ(BATTLE_appendBattleText(buf, "zz", BATTLE_TEXT_MAXLEN - 1), -1);
    EXPECT_STREQ(buf, "abcde");
    EXPECT_EQ(BATTLE_appendBattleText(buf, "z", BATTLE_TEXT_MAXLEN - 1), 1);
}

// Follows one turn through the three buffers. Speech is added after the action's own token, then
// come the skill-ups in hexadecimal, 11 as B, with FF closing their list.
TEST_F(BattleTextTest, TurnMovieSegmentsSpeechAndSkillUps) {
    BATTLE_beginTurnMovie();
    EXPECT_STREQ(BATTLE_movieText(), "M|");
    BATTLE_writeActToken(3);
    BATTLE_speechAppend("CHT|14|4|3|60|x|");
    BATTLE_addSkillUp(0);
    BATTLE_addSkillUp(11);
    BATTLE_flushActionSpeech(0);
    EXPECT_STREQ(BATTLE_movieText(), "M|ACT|3|CHT|14|4|3|60|x|SUP|0|B|FF|");
    // The flush must empty both the list and the speech, or the next action would repeat them.
    EXPECT_EQ(BATTLE_skillUpCount(), 0);
    EXPECT_EQ(BATTLE_speechLength(), 0);
    // Closing a segment appends the movie to the battle text and empties the movie. The opening M|
    // belongs to the turn and not to the segment, so the second segment brings only END|.
    ASSERT_EQ(BATTLE_closeMovieSegment(), 0);
    EXPECT_STREQ(BATTLE_movieText(), "");
    BATTLE_writeEndToken();
    ASSERT_EQ(BATTLE_closeMovieSegment(), 0);
    EXPECT_EQ(battleText(), "M|ACT|3|CHT|14|4|3|60|x|SUP|0|B|FF|END|") << "no second M|";
    EXPECT_EQ(BATTLE_battleTextLength(), static_cast<int>(battleText().size()));
}

// The first segment is 2 bytes of M| and 9,000 of filler. A second 9,000 would make 18,002, so it
// is refused as a whole and the battle text keeps 9,002.
TEST_F(BattleTextTest, SegmentThatDoesNotFitIsReported) {
    BATTLE_beginTurnMovie();
    const std::string big(9000, 'q');
    BATTLE_movieAppend(big.c_str());
    ASSERT_EQ(BATTLE_closeMovieSegment(), 0);
    BATTLE_movieAppend(big.c_str());
    EXPECT_EQ(BATTLE_closeMovieSegment(), -1);
    EXPECT_EQ(BATTLE_battleTextLength(), 9002) << "the text sent is what fitted";
    EXPECT_EQ(std::string(BATTLE_movieText()), big)
        << "the segment that did not fit stays for the caller's line";
}

// ---- the flag word and the token forms -----------------------------------------------------------------

struct FlagCase {
    // The inputs in the order in which the function takes them, and the expected word in capital
    // hexadecimal digits without leading zeros.
    int bodyGuard, outcome;
    uint32_t dodge;
    int tribe, barrier, injured;
    const char* digits;
};

// The word is a sum of marks: 1 for a hit, 2 for a critical, 8 for a miss and 200 for a body
// guard. Thus 204002 is a critical, an injury (200000) and the absorbing barrier (4000). The
// injury mark is missing from a plain hit and from the two highest barrier marks. A tribe value
// adds 40000000 when positive and 80000000 when negative, but the miss row shows none.
TEST_F(BattleTextTest, PhysicalHitFlagWord) {
    const FlagCase cases[] = {
        {0, BATTLE_OUTCOME_CRITICAL, 0, 0, BATTLE_BARRIER_ABSORB, 1, "204002"},
        {0, BATTLE_OUTCOME_MISS, BATTLE_HITFLG_SKILL115DODGE | BATTLE_HITFLG_MISS, 5, 0, 0, "8000008"},
        {1, BATTLE_OUTCOME_MISS, BATTLE_HITFLG_SKILL115DODGE | BATTLE_HITFLG_MISS, 0, 0, 0, "8000208"},
        {0, BATTLE_OUTCOME_HIT, 0, 0, BATTLE_BARRIER_NONE, 1, "1"},
        {0, BATTLE_OUTCOME_CRITICAL, 0, 0, BATTLE_BARRIER_NONE, 1, "200002"},
        {0, BATTLE_OUTCOME_HIT, 0, 0, BATTLE_BARRIER_SPECIALGUARD, 0, "401"},
        {0, BATTLE_OUTCOME_CRITICAL, 0, 0, BATTLE_BARRIER_REFLECT_OLD, 0, "2002"},
        {0, BATTLE_OUTCOME_HIT, 0, 0, BATTLE_BARRIER_NULLIFY, 0, "8001"},
        {0, BATTLE_OUTCOME_CRITICAL, 0, 0, BATTLE_BARRIER_REBIRTH2, 1, "10000002"},
        {0, BATTLE_OUTCOME_CRITICAL, 0, 0, BATTLE_BARRIER_SIDETECH, 1, "20000002"},
        {0, BATTLE_OUTCOME_HIT, 0, -3, 0, 0, "80000001"},
        {1, BATTLE_OUTCOME_HIT, 0, 2, 0, 0, "40000201"},
    };
    for (const FlagCase& c : cases) {
        char buf[16];
        std::snprintf(
            buf, sizeof buf, "%X",
            BATTLE_physicalHitFlags(c.bodyGuard, c.outcome, c.dodge, c.tribe, c.barrier, c.injured));
        EXPECT_STREQ(buf, c.digits);
    }
}

// The texts are compared byte for byte because the letter in front of a value is part of the form.
// Numbers are hexadecimal: 7300 is 1C84 and 35 is 23.
TEST_F(BattleTextTest, TokenForms) {
    BATTLE_movieClear();
    BATTLE_writeGuardToken(10);
    EXPECT_STREQ(BATTLE_movieText(), "bg|a|");
    BATTLE_movieClear();
    BATTLE_writePhysicalLead(1, 7300, 0, 2, 3);
    BATTLE_writeHitRecord(1, 3, 10, 1, 35);
    EXPECT_STREQ(BATTLE_movieText(), "SKL|s1C84|f0|i49|l1E|pFFFFFFFF|w2|a3|dA|1|23|");
    BATTLE_movieClear();
    // The number passed here is 0 and the lead still shows 1C84. This form also has no w field and
    // carries two a fields where the one above has one.
    BATTLE_writePhysicalLead(0, 0, 0, 0, 0);
    BATTLE_writeHitRecord(0, 0, 10, 1, 35);
    BATTLE_writeEndList();
    EXPECT_STREQ(BATTLE_movieText(), "SKL|s1C84|f0|i49|l1E|pFFFFFFFF|a0|a0|dA|1|23|FF|");
    BATTLE_movieClear();
    EXPECT_EQ(BATTLE_writePhysicalLead(4, 1, 1, 1, 1), 0);
    EXPECT_EQ(BATTLE_writeHitRecord(4, 1, 2, 1, 1), 0);
    BATTLE_writeBodyGuardField(12);
    EXPECT_STREQ(BATTLE_movieText(), "C|") << "hit type 4 writes no lead and no record, continuations still";
    BATTLE_movieClear();
    // A skill number of -1 is written as an unsigned 32-bit value, eight F digits.
    BATTLE_writeSkillLead(-1, 0, 1, 0);
    EXPECT_STREQ(BATTLE_movieText(), "SKL|sFFFFFFFF|f0|i49|l1E|pFFFFFFFF|1|a0|");
    BATTLE_movieClear();
    BATTLE_writeLeftBattleToken(11);
    BATTLE_writeFpSpentToken(1, 16);
    EXPECT_STREQ(BATTLE_movieText(), "ESC|etB|f1|CFP|a1|d10|");
}

// The bar separates fields, so a raw bar in the name would shift whatever follows it. The search
// shows that the name was changed, and the count shows that the record still has its seven fields.
TEST_F(BattleTextTest, BombRecordNameCannotSplitTheRecord) {
    BATTLE_movieClear();
    BATTLE_writeBombHitRecord(10, 1, 5, 1, 2, "a|b", 200200);
    const std::string t = BATTLE_movieText();
    EXPECT_EQ(t.find("a|b"), std::string::npos);
    EXPECT_EQ(splitBars(t).size(), 7u) << t;
}

// ---- the character list ----------------------------------------------------------------------------------

TEST_F(BattleTextTest, FinishedBattleListsNobody) {
    // The battle is finished although a fighter is still seated, so it is the state and not an
    // empty side that reduces the list to its header. That header has no closing bar.
    const int b = newBattle();
    place(b, 0, 0, fighter(1, "Ann"), 0);
    BattleArray[b].state = BATTLE_STATE_FINISH;
    BATTLE_sendBattleCharacters(b, 0);
    EXPECT_EQ(battleText(), "C|20");
}

// One player gives the two header fields and twelve of its own. The flag field 405 is 400 for no
// battle pet, 4 for a player and 1 for having just entered.
TEST_F(BattleTextTest, PlayerRecordFields) {
    const int b = newBattle();
    Chara* p = fighter(1, "A|n", 3);
    p->data[CHAR_HP] = -5;
    place(b, 0, 2, p, 2, BATTLE_CHARMODE_INIT);
    BATTLE_sendBattleCharacters(b, 0);
    const auto f = splitBars(battleText());
    ASSERT_EQ(f.size(), 2u + 12u) << battleText();
    EXPECT_EQ(f[0], "C");
    EXPECT_EQ(f[1], "0");
    EXPECT_EQ(f[2], "2");
    EXPECT_EQ(f[3].find('|'), std::string::npos);
    EXPECT_EQ(f[4], "186A1");  // image 100001
    EXPECT_EQ(f[5], "0");
    EXPECT_EQ(f[6], "3");
    EXPECT_EQ(f[7], "0") << "negative HP shows 0";
    EXPECT_EQ(f[8], "64");
    EXPECT_EQ(f[11], "405") << "entered, a player, no battle pet";
    EXPECT_EQ(f[12], "0");
    EXPECT_EQ(f[13], "0");
}

// The flag on the side takes away the entered bit, 405 becoming 404, although the fighter is in
// the same entering mode. Packet version 2 lengthens the record from twelve fields to seventeen.
TEST_F(BattleTextTest, SurprisedSideAndPacketVersionTwo) {
    const int b = newBattle();
    place(b, 0, 0, fighter(1, "Ann"), 0, BATTLE_CHARMODE_INIT);
    BattleArray[b].side[0].flags = 1;
    GameRules.packet_ver = 2;
    BATTLE_sendBattleCharacters(b, 0);
    const auto f = splitBars(battleText());
    ASSERT_EQ(f.size(), 2u + 17u) << battleText();
    EXPECT_EQ(f[11], "404");
    for (size_t i = 14; i < f.size(); ++i) EXPECT_EQ(f[i], "0");
}

// The last argument tells a viewers' list (1) from the fighters' list (0). Only the latter counts
// turns down, so a battle with viewers does not lose its effects faster.
TEST_F(BattleTextTest, ViewerListLeavesTheTurnCountersAlone) {
    const int b = newBattle();
    BattleRecord& r = BattleArray[b];
    BattleEntry* e = place(b, 0, 0, fighter(1, "Ann"), 0);
    r.fieldAttribute[0] = 5;
    r.fieldAttribute[1] = 1;
    r.side[1].sideTechId = 77;
    r.side[1].sideTechTurns = 1;
    e->data[BATTLE_ENTRY_ATTRREVERSE] = 1;
    // The viewers' list has to be asked for first: the later call runs the counters out and would
    // leave nothing to compare.
    BATTLE_sendBattleCharacters(b, 1);
    EXPECT_EQ(battleText().substr(0, 4), "C|5|");
    EXPECT_EQ(r.fieldAttribute[1], 1);
    EXPECT_EQ(r.side[1].sideTechId, 77);
    EXPECT_EQ(r.side[1].sideTechTurns, 1);
    EXPECT_EQ(e->data[BATTLE_ENTRY_ATTRREVERSE], 1);
    // A counter at 1 expires before the header is written, so this same list already shows
    // attribute 0 and not 5.
    BATTLE_sendBattleCharacters(b, 0);
    EXPECT_EQ(battleText().substr(0, 4), "C|0|");
    EXPECT_EQ(r.fieldAttribute[0], 0);
    EXPECT_EQ(r.side[1].sideTechId, 0);
    EXPECT_EQ(e->data[BATTLE_ENTRY_ATTRREVERSE], 0);
}

// Earth sets 1000000 in the flag word, and reversal turns the four attribute bits round, so 1
// becomes E in that digit. With two turns the first list also carries 800; the second is the last
// reversed one, and the third is back to 1000404.
TEST_F(BattleTextTest, AttributeReversalInvertsTheAttributeBits) {
    const int b = newBattle();
    Chara* p = fighter(1, "Ann");
    p->data[CHAR_CURRENTEARTH] = 3;
    p->data[CHAR_BATTLEFLG] = CHAR_BATTLEFLG_STATUS;
    BattleEntry* e = place(b, 0, 0, p, 0);
    e->data[BATTLE_ENTRY_ATTRREVERSE] = 2;
    BATTLE_sendBattleCharacters(b, 0);
    EXPECT_EQ(splitBars(battleText())[11], "E000C04");
    BATTLE_sendBattleCharacters(b, 0);
    EXPECT_EQ(splitBars(battleText())[11], "E000404") << "reached 0: inverted without 0x800";
    // The status mark on the character is taken off when the reversal ends.
    EXPECT_EQ(p->data[CHAR_BATTLEFLG] & CHAR_BATTLEFLG_STATUS, 0);
    BATTLE_sendBattleCharacters(b, 0);
    EXPECT_EQ(splitBars(battleText())[11], "1000404");
}

// The pet's link to its rider is enough here: the rider is not seated and its ride slot is not
// set. That link brings in the rider's image and the averaged level, where a half is rounded up:
// 14.5 shows as 15, or F.
TEST_F(BattleTextTest, PetWithRiderShowsRiderImageAndAverageLevel) {
    const int b = newBattle();
    Chara* rider = fighter(1, "Ann", 20);
    Chara* mount = pet(rider, 0, "Wolf", 9);
    CHAR_setPtr(mount, CHAR_PET_RIDER_PTR, rider);
    mount->data[CHAR_PET_HEADIMAGE] = 7;
    place(b, 0, 5, mount, 5);
    BATTLE_sendBattleCharacters(b, 0);
    const auto f = splitBars(battleText());
    ASSERT_EQ(f.size(), 14u) << battleText();
    EXPECT_EQ(f[6], "F") << "(9 + 20 + 1) / 2";
    EXPECT_EQ(f[11].back(), '8') << "a pet";
    EXPECT_EQ(f[12], "186A1") << "the rider's image";
    EXPECT_EQ(f[13], "7");
}

// Making the list also changes the player: a knock-out found here ends its rebirth and its link to
// another character. The word 406 is 400, 4 and the knock-out bit 2, with nothing for the poison.
TEST_F(BattleTextTest, KnockedOutPlayerLosesRebirthAndStatusBits) {
    const int b = newBattle();
    Chara* p = fighter(1, "Ann");
    p->data[CHAR_FLG] |= 1 << CHAR_FLG_DIED;
    CHAR_getPlayerExt(p)->linkedChara = fighter(2, "Bob");
    CHAR_getPlayerExt(p)->linkedTurns = 3;
    p->data[CHAR_REBIRTHFLAG] = 1;
    p->data[CHAR_REBIRTHVIEW] = 1;
    BattleEntry* e = place(b, 0, 0, p, 0);
    e->data[BATTLE_ENTRY_POISON] = 3;
    BATTLE_sendBattleCharacters(b, 0);
    EXPECT_EQ(splitBars(battleText())[11], "406");
    EXPECT_EQ(p->data[CHAR_REBIRTHFLAG], 0);
    EXPECT_EQ(p->data[CHAR_REBIRTHVIEW], 0);
    EXPECT_EQ(CHAR_getPlayerExt(p)->linkedChara, nullptr);
    // Back on its feet, the player shows 414, that is 404 and a single status bit of 10.
    p->data[CHAR_FLG] = 0;
    e->data[BATTLE_ENTRY_SLEEP] = 1;
    BATTLE_sendBattleCharacters(b, 0);
    EXPECT_EQ(splitBars(battleText())[11], "414") << "only the first status shows";
}

// The weapon look is 0 for an ordinary player and is filled in for one that is linked or reborn.
// It comes from the base image and the type of the weapon held, so the same sword gives different
// numbers as the base changes.
TEST_F(BattleTextTest, RebornOrLinkedPlayerShowsItsWeaponLook) {
    const int b = newBattle();
    Chara* p = fighter(1, "Ann");
    Chara* other = fighter(2, "Bob");
    p->data[CHAR_BASEBASEIMAGENUMBER] = 100002;
    const int sword = worldtest::makeItem(900, 1);
    // The item must be marked as equipped and also lie in an equipment slot; the test sets both by
    // hand.
    ITEM_itemArray[sword].part.equipped = 1;
    CHAR_itemIndexes(p)[2] = sword;
    place(b, 0, 0, p, 0);
    BATTLE_sendBattleCharacters(b, 0);
    EXPECT_EQ(splitBars(battleText())[5], "0");
    CHAR_getPlayerExt(p)->linkedChara = other;
    BATTLE_sendBattleCharacters(b, 0);
    EXPECT_EQ(splitBars(battleText())[5], "186A0") << "100002 with weapon type 1 shows 100000";
    CHAR_getPlayerExt(p)->linkedChara = nullptr;
    p->data[CHAR_REBIRTHFLAG] = 1;
    p->data[CHAR_BASEBASEIMAGENUMBER] = 100008;
    BATTLE_sendBattleCharacters(b, 0);
    EXPECT_EQ(splitBars(battleText())[5], "186A6") << "100008 with weapon type 1 shows 100006";
    p->data[CHAR_BASEBASEIMAGENUMBER] = 106252;
    BATTLE_sendBattleCharacters(b, 0);
    EXPECT_EQ(splitBars(battleText())[5], "19F0A")
        << "the player image rows: 106252 with type 1 shows 106250";
    // Changing the type on the same item tests the choice by weapon type without equipping
    // anything anew.
    ITEM_setInt(sword, ITEMSET_TYPE, 2);
    p->data[CHAR_BASEBASEIMAGENUMBER] = 100577;
    BATTLE_sendBattleCharacters(b, 0);
    EXPECT_EQ(splitBars(battleText())[5], "188DA") << "100577 with weapon type 2 shows 100570";
    ITEM_setInt(sword, ITEMSET_TYPE, 1);
    p->data[CHAR_BASEBASEIMAGENUMBER] = 99999;
    BATTLE_sendBattleCharacters(b, 0);
    EXPECT_EQ(splitBars(battleText())[5], "1869F") << "no row keeps the base image";
}

// A blown-away fighter keeps its place in the battle but gets no record. The first record is
// therefore the enemy's, and its number A is 10, the first place of side 1.
TEST_F(BattleTextTest, BlownAwayFightersAreLeftOut) {
    const int b = newBattle();
    Chara* p = fighter(1, "Ann");
    p->data[CHAR_BATTLEFLG] = CHAR_BATTLEFLG_DIEPOINT;
    place(b, 0, 0, p, 0);
    place(b, 1, 0, enemy("Slime", 1, 100), 0);
    BATTLE_sendBattleCharacters(b, 0);
    EXPECT_EQ(battleText().substr(0, 6), "C|0|A|");
}

// ---- clear list, viewers, the turn's sending, debug lines
// ---------------------------------------------------

TEST_F(BattleTextTest, PlayerWithdrawsTogetherWithItsPet) {
    // The pet's number 5 comes before its owner's 0, and FF closes the list. Besides writing the
    // token, the call moves the player into its final mode.
    const int b = newBattle();
    Chara* p = fighter(1, "Ann");
    place(b, 0, 0, p, 0);
    Chara* wolf = pet(p, 0, "Wolf");
    place(b, 0, 5, wolf, 5);
    BATTLE_movieClear();
    BATTLE_writeClearToken(b, 3);
    EXPECT_STREQ(BATTLE_movieText(), "CLR|5|0|FF|");
    EXPECT_EQ(p->data[CHAR_BATTLEMODE], BATTLE_CHARMODE_FINAL);
}

// The raised bit, 40 on top of 1C, stays up for those who come later in the same walk. The third
// viewer gets 5C though it is only waiting, while the first was served before the bit was set; the
// order of the seats therefore matters.
TEST_F(BattleTextTest, ViewerInModeEightRaisesTheStateBits) {
    const int w = newBattle(BATTLE_TYPE_WATCH);
    place(w, 0, 0, fighter(1, "V1"), 0, BATTLE_CHARMODE_C_WAIT);
    place(w, 0, 1, fighter(2, "V2"), 1, BATTLE_CHARMODE_WATCHINIT);
    place(w, 0, 2, fighter(3, "V3"), 2, BATTLE_CHARMODE_C_WAIT);
    // The text is set by hand, because each viewer gets its state line first and then whatever the
    // battle text holds.
    std::snprintf(BATTLE_battleText(), 16, "C|0|");
    BATTLE_sendCommandState(&BattleArray[w]);
    EXPECT_EQ(lyim(1), (std::vector<std::string>{"P|14|1C|0", "C|0|"}));
    EXPECT_EQ(lyim(2), (std::vector<std::string>{"P|14|5C|0", "C|0|"}));
    EXPECT_EQ(lyim(3), (std::vector<std::string>{"P|14|5C|0", "C|0|"}));
    EXPECT_EQ(BattleArray[w].state, BATTLE_STATE_WATCH_TURNSTART);
}

// The players come from the list handed over and need no seat; viewers are found by following the
// chain from the battle. Both get the same finished text, so sending must close the open segment
// first.
TEST_F(BattleTextTest, TurnMovieGoesToPlayersAndViewers) {
    const int b = newBattle();
    const int w = newBattle(BATTLE_TYPE_WATCH);
    Chara* a = fighter(1, "Ann");
    Chara* late = fighter(2, "Bob");
    late->data[CHAR_BATTLEMODE] = BATTLE_CHARMODE_RESCUE;
    place(w, 0, 0, fighter(3, "Viewer"), 0, BATTLE_CHARMODE_WATCHINIT);
    BattleArray[b].watcherNext = &BattleArray[w];
    BATTLE_beginTurnMovie();
    BATTLE_writeEndToken();
    Chara* players[] = {a, late};
    EXPECT_EQ(BATTLE_sendTurnMovie(b, players, 2), 0);
    EXPECT_EQ(lyim(1), (std::vector<std::string>{"M|END|"}));
    EXPECT_TRUE(lyim(2).empty()) << "battle mode 5 gets nothing";
    EXPECT_EQ(lyim(3), (std::vector<std::string>{"M|END|"}));
    EXPECT_EQ(BattleArray[w].state, BATTLE_STATE_WATCH_REARM);
}

// The chain is followed only through records of the battle table. The stray record points on to a
// good viewer, so a walk that went past it would show up as a line on connection 3.
TEST_F(BattleTextTest, BrokenWatchChainEndsTheWalk) {
    const int b = newBattle();
    const int w = newBattle(BATTLE_TYPE_WATCH);
    place(w, 0, 0, fighter(3, "Viewer"), 0, BATTLE_CHARMODE_WATCHINIT);
    BattleRecord stray{};
    stray.watcherNext = &BattleArray[w];  // a valid viewer behind the stray record
    BattleArray[b].watcherNext = &stray;
    const int viewerState = BattleArray[w].state;
    BATTLE_beginTurnMovie();
    testing::internal::CaptureStdout();
    // With no players on the list, anything sent or printed comes from the walk along the viewers.
    BATTLE_sendTurnMovie(b, nullptr, 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(stray.state, 0);
    // The console shows the catalogue's message 713.
    char expected[128];
    std::snprintf(expected, sizeof expected, "err:战斗序列的地址错误(%p) \n", static_cast<void*>(&stray));
    EXPECT_EQ(out, expected);
    EXPECT_TRUE(lyim(3).empty()) << "the walk stops at the stray record";
    EXPECT_EQ(BattleArray[w].state, viewerState);
}

// Battle lines need two things: the global setting, and the character's own switch, which only the
// first fighter has. Plain talk needs neither and arrives with the setting off.
TEST_F(BattleTextTest, DebugLinesNeedTheSettingAndTheSwitch) {
    const int b = newBattle();
    Chara* on = fighter(1, "On");
    on->data[CHAR_FLG] |= 1 << CHAR_FLG_BATTLEINFO;
    place(b, 0, 0, on, 0);
    place(b, 0, 1, fighter(2, "Off"), 1);
    BATTLE_sendDebugMsg(b, "hello");
    EXPECT_TRUE(messages(1).empty());
    SetupConfig.battledebugmsg = 1;
    BATTLE_sendBattleDebugMsg(b, "hello");
    EXPECT_EQ(messages(1), (std::vector<std::string>{"hello"}));
    EXPECT_TRUE(messages(2).empty());
    BATTLE_sendDebugMsgToChara(on, "solo");
    EXPECT_EQ(messages(1).back(), "solo");
    SetupConfig.battledebugmsg = 0;
    BATTLE_talkToChara(on, "talk");
    EXPECT_EQ(messages(1).back(), "talk");
}

// The character is marked as in use, so only its address tells that it is not one of the table's.
// Both functions must refuse it and report it.
TEST_F(BattleTextTest, DebugLinesRefuseACharacterOutsideTheTable) {
    SetupConfig.battledebugmsg = 1;
    Chara outside{};
    outside.data[CHAR_USE] = 1;
    testing::internal::CaptureStdout();
    BATTLE_sendDebugMsgToChara(&outside, "x");
    BATTLE_talkToChara(&outside, "x");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Error"), std::string::npos) << out;
    // Searching again behind the first hit makes sure that each call reported, and not one of them
    // twice over silence.
    EXPECT_NE(out.find("Error", out.find("Error") + 1), std::string::npos) << "one line each: " << out;
}

// For a riding player the knock-out bit comes from the rider and the kind bit from the pet.
// Clearing the rebirth is done for a player's kind, so it does not happen here.
TEST_F(BattleTextTest, AKnockedOutRiderTakesItsKindTestsFromItsPet) {
    const int b = newBattle();
    Chara* rider = fighter(1, "Ann");
    Chara* horse = pet(rider, 0, "Horse");
    rider->data[CHAR_RIDEPET] = 0;
    rider->data[CHAR_REBIRTHFLAG] = 1;
    rider->data[CHAR_FLG] |= 1 << CHAR_FLG_DIED;
    place(b, 0, 0, rider, 0);
    BATTLE_sendBattleCharacters(b, 0);
    const std::vector<std::string> f = splitBars(battleText());
    ASSERT_GE(f.size(), 12u) << battleText();
    const unsigned bits = std::stoul(f[11], nullptr, 16);
    EXPECT_TRUE(bits & 0x2);
    EXPECT_TRUE(bits & 0x8) << "the pet's kind bit";
    EXPECT_FALSE(bits & 0x4);
    EXPECT_EQ(rider->data[CHAR_REBIRTHFLAG], 1) << "the kind is the pet's: not a player's knock-out";
    (void)horse;
}

TEST_F(BattleTextTest, ARidingPlayerTakesItsLookFieldsFromThePet) {
    const int b = newBattle();
    Chara* rider = fighter(1, "Ann", 20);
    Chara* horse = pet(rider, 0, "Horse", 9);
    horse->data[CHAR_BASEIMAGENUMBER] = 101000;
    horse->data[CHAR_PET_HEADIMAGE] = 7;
    // Two links take part: the rider's ride slot makes the list show the pet's fields, and the
    // pet's link back supplies the rider's image. The rebirth flag and base image 100002 would
    // give a weapon look if the player's own fields were used.
    CHAR_setPtr(horse, CHAR_PET_RIDER_PTR, rider);
    rider->data[CHAR_RIDEPET] = 0;
    rider->data[CHAR_REBIRTHFLAG] = 1;
    rider->data[CHAR_BASEBASEIMAGENUMBER] = 100002;
    rider->data[CHAR_HEADIMAGE] = 3;
    place(b, 0, 0, rider, 0);
    BATTLE_sendBattleCharacters(b, 0);
    const auto f = splitBars(battleText());
    ASSERT_EQ(f.size(), 14u) << battleText();
    EXPECT_EQ(f[3], "Ann");
    EXPECT_EQ(f[4], "186A1") << "the entry's own image";
    EXPECT_EQ(f[5], "0") << "the weapon look is a player's field, and the pet is shown";
    EXPECT_EQ(f[6], "14") << "the player's level, not an average";
    EXPECT_EQ(f[11], "8") << "the pet's kind bits only";
    EXPECT_EQ(f[12], "186A1") << "the pet carries the player: the rider's image";
    EXPECT_EQ(f[13], "7") << "the pet's head image";
}

// The same token is written twice, on foot and riding. The place number and the first image stay
// the entry's own, while the pools change from 64 and 32 to the pet's 28 of 28 and C of 1E.
TEST_F(BattleTextTest, ChangeTokenOfARiderShowsThePetsPools) {
    const int b = newBattle();
    Chara* rider = fighter(1, "Ann");
    Chara* horse = pet(rider, 0, "Horse");
    horse->data[CHAR_BASEIMAGENUMBER] = 101000;
    horse->data[CHAR_FP] = 12;
    horse->data[CHAR_MAXFP] = 30;
    rider->data[CHAR_HEADIMAGE] = -4;
    place(b, 0, 3, rider, 3);
    BATTLE_speechClear();
    BATTLE_writeCharaChangeToken(b, rider);
    EXPECT_STREQ(BATTLE_speechText(), "CBC|3|186A1|64|64|32|32|0|0|") << "on foot: its own pools";
    rider->data[CHAR_RIDEPET] = 0;
    BATTLE_speechClear();
    BATTLE_writeCharaChangeToken(b, rider);
    EXPECT_STREQ(BATTLE_speechText(), "CBC|3|186A1|28|28|C|1E|18A88|0|")
        << "riding: the pet's HP and FP and the pet's image; a negative head icon shows 0";
    EXPECT_STREQ(BATTLE_movieText(), "") << "the change token goes beside the movie";
}

// The blown-away bat would be number A but is not named; only B is written for the slime. Both
// seats are emptied all the same, so the token is not a full account of who left.
TEST_F(BattleTextTest, ClearListRemovesBlownAwayFightersWithoutANumber) {
    const int b = newBattle();
    Chara* gone = enemy("Bat", 1, 10);
    gone->data[CHAR_BATTLEFLG] = CHAR_BATTLEFLG_DIEPOINT;
    place(b, 1, 0, gone, 0);
    place(b, 1, 1, enemy("Slime", 1, 10), 1);
    place(b, 0, 0, fighter(1, "Ann"), 0);
    BATTLE_movieClear();
    BATTLE_writeClearToken(b, 10);
    EXPECT_STREQ(BATTLE_movieText(), "CLR|B|FF|");
    for (BattleEntry& e : BattleArray[b].side[1].entry) EXPECT_EQ(BATTLE_getEntryChara(&e), nullptr);
    EXPECT_NE(BATTLE_getEntryChara(&BattleArray[b].side[0].entry[0]), nullptr) << "the other side stays";
}

// ---- fame
// -----------------------------------------------------------------------------------------------------

class BattleFameTest : public BattleTextTest {
  protected:
    // The base set-up comes first, as it resets the rules. The job rows are needed because the
    // rules for fame depend on the fighter's main job; the players made here have job 2.
    void SetUp() override {
        BattleTextTest::SetUp();
        worldtest::setupFile(SetupConfig.jobsfile, tmp, "jobs.txt",
                             worldtest::jobRow("Novice", 1, 1) + worldtest::jobRow("Warrior", 2, 1) +
                                 worldtest::jobRow("Crafter", 3, 2));
        // The output of the reader is caught and dropped to keep the test log short; success is
        // judged by its result.
        testing::internal::CaptureStdout();
        const int ok = JOBS_readJobsFile();
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(ok, 1);
    }
};

// A level-20 player needs an enemy of at least 20 x 0.5 - 3 = 7. The level-7 boss gives 10 for the
// hit and 50 for being a boss, and the same 60 leaves the allowance. Too weak an enemy is no
// error: the result is 0 and nothing changes.
TEST_F(BattleFameTest, HittingAWorthyEnemyAndABoss) {
    const int b = newBattle();
    Chara* p = fighter(1, "Ann", 20);
    place(b, 0, 0, p, 0);
    Chara* weak = enemy("Weak", 6, 1);
    Chara* boss = enemy("Boss", 7, 1);
    boss->data[CHAR_ENEMY_BOSSFLG] = 1;
    place(b, 1, 0, weak, 0);
    place(b, 1, 1, boss, 1);
    EXPECT_EQ(BATTLE_addFame(b, 0, 10, BATTLE_FAME_HITENEMY), 0);
    EXPECT_EQ(p->data[CHAR_FAME], 0) << "level 6 is below 20 x 0.5 - 3";
    EXPECT_EQ(BATTLE_addFame(b, 0, 11, BATTLE_FAME_HITENEMY), 0);
    EXPECT_EQ(p->data[CHAR_FAME], 60);
    EXPECT_EQ(p->data[CHAR_FAMEGETVALUE], 1000 - 10 - 50);
}

TEST_F(BattleFameTest, FameStopsAtTheMaximum) {
    const int b = newBattle();
    Chara* p = fighter(1, "Ann", 20);
    GameRules.maxfame = 1000;  // below the job's own fame limit
    p->data[CHAR_FAME] = 990;
    place(b, 0, 0, p, 0);
    Chara* boss = enemy("Boss", 7, 1);
    boss->data[CHAR_ENEMY_BOSSFLG] = 1;
    place(b, 1, 0, boss, 0);
    EXPECT_EQ(BATTLE_addFame(b, 0, 10, BATTLE_FAME_HITENEMY), 0);
    EXPECT_EQ(p->data[CHAR_FAME], 1000) << "a gain of 60 stops at the maximum";
}

// An allowance of 5 still pays the full gain of 10 and then stops at 0 instead of going to -5.
// With nothing left, leaving the battle costs no fame either.
TEST_F(BattleFameTest, AllowanceRunsOutEvenForLosses) {
    const int b = newBattle();
    Chara* p = fighter(1, "Ann", 10);
    p->data[CHAR_FAMEGETVALUE] = 5;
    place(b, 0, 0, p, 0);
    place(b, 1, 0, enemy("Slime", 10, 1), 0);
    EXPECT_EQ(BATTLE_addFame(b, 0, 10, BATTLE_FAME_HITENEMY), 0);
    EXPECT_EQ(p->data[CHAR_FAME], 10);
    EXPECT_EQ(p->data[CHAR_FAMEGETVALUE], 0);
    EXPECT_EQ(BATTLE_addFame(b, 0, 10, BATTLE_FAME_LEAVE), 0);
    EXPECT_EQ(p->data[CHAR_FAME], 10);
}

// The enemy is the actor and the player the target, so it is the target's fame that falls. From
// -1995 the loss would pass the lower limit and is cut at -2000.
TEST_F(BattleFameTest, FameStaysInItsRange) {
    const int b = newBattle();
    Chara* p = fighter(1, "Ann", 10);
    p->data[CHAR_FAME] = -1995;
    place(b, 0, 0, p, 0);
    place(b, 1, 0, enemy("Slime", 10, 1), 0);
    EXPECT_EQ(BATTLE_addFame(b, 10, 0, BATTLE_FAME_KNOCKEDOUT), 0);
    EXPECT_EQ(p->data[CHAR_FAME], -2000);
}

// The result tells two refusals apart: job 1 is turned down with -1 for these kinds, while in a
// duel the call succeeds with 0 and the fame stays.
TEST_F(BattleFameTest, JobOneAndDuels) {
    const int b = newBattle();
    Chara* p = fighter(1, "Ann", 10);
    p->data[CHAR_MAINJOB] = 1;
    place(b, 0, 0, p, 0);
    place(b, 1, 0, enemy("Slime", 10, 1), 0);
    for (int kind : {0, 1, 2, 5, 6, 7, 9, 11}) EXPECT_EQ(BATTLE_addFame(b, 0, 10, kind), -1) << kind;
    EXPECT_EQ(BATTLE_addFame(b, 0, 0, BATTLE_FAME_SUPPORT), -1);
    EXPECT_EQ(p->data[CHAR_FAME], 0);
    const int d = newBattle(BATTLE_TYPE_P_vs_P);
    Chara* q = fighter(2, "Bob");
    place(d, 0, 0, q, 0);
    place(d, 1, 0, fighter(3, "Cid"), 0);
    EXPECT_EQ(BATTLE_addFame(d, 0, 10, BATTLE_FAME_KNOCKEDOUT), 0);
    EXPECT_EQ(q->data[CHAR_FAME], 0);
}

TEST_F(BattleFameTest, InvalidOrKnockedOutActors) {
    const int b = newBattle();
    Chara* p = fighter(1, "Ann", 10);
    place(b, 0, 0, p, 0);
    Chara* e = enemy("Slime", 10, 1);
    place(b, 1, 0, e, 0);
    // Entry 15 has nobody seated. An empty target and a knocked-out one are both refused with -1.
    EXPECT_EQ(BATTLE_addFame(b, 0, 15, BATTLE_FAME_HITENEMY), -1);
    e->data[CHAR_FLG] |= 1 << CHAR_FLG_DIED;
    EXPECT_EQ(BATTLE_addFame(b, 0, 10, BATTLE_FAME_HITENEMY), -1);
    // For the end of a battle the player stands as actor and target at once, so the fallen enemy
    // does not matter and the 10 are given.
    EXPECT_EQ(BATTLE_addFame(b, 0, 0, BATTLE_FAME_BATTLEEND), 0);
    EXPECT_EQ(p->data[CHAR_FAME], 10);
}

// ---- duel points, experience, spoils
// ------------------------------------------------------------------------------

TEST_F(BattleTextTest, DuelKnockOutSharesATenth) {
    // The loser pays a tenth of its 1,000 duel points, and the two attackers share the 100
    // equally. The changes are booked in the battle experience field; the duel points themselves
    // are not what is checked here.
    const int b = newBattle(BATTLE_TYPE_P_vs_P);
    BattleArray[b].gainMode = 1;
    Chara* a1 = fighter(1, "A1");
    Chara* a2 = fighter(2, "A2");
    Chara* v = fighter(3, "Vic");
    v->data[CHAR_DUELPOINT] = 1000;
    v->data[CHAR_HP] = 0;
    place(b, 0, 0, a1, 0);
    place(b, 0, 1, a2, 1);
    place(b, 1, 0, v, 0);
    // The attackers are given as entry numbers and the list must end with -1, because no length is
    // passed.
    const int list[] = {0, 1, -1};
    BATTLE_handleDefeat(b, a1, v, list);
    EXPECT_EQ(v->data[CHAR_BATTLEEXP], -100);
    EXPECT_EQ(a1->data[CHAR_BATTLEEXP], 50);
    EXPECT_EQ(a2->data[CHAR_BATTLEEXP], 50);
    EXPECT_TRUE(v->data[CHAR_FLG] & (1 << CHAR_FLG_DIED));
    EXPECT_EQ(v->data[CHAR_DEADCOUNT], 1);
    EXPECT_TRUE(BattleArray[b].flags & BATTLE_FLG_DUELKNOCKOUT);
}

// A knock-out by one's own side must not pay the attacker. The 100 go to the two opponents
// instead, 50 each, although neither is on the list.
TEST_F(BattleTextTest, DuelKnockOutByOwnSideGoesToTheOtherSide) {
    const int b = newBattle(BATTLE_TYPE_P_vs_P);
    BattleArray[b].gainMode = 1;
    Chara* v = fighter(1, "Vic");
    Chara* mate = fighter(2, "Mate");
    Chara* o1 = fighter(3, "O1");
    Chara* o2 = fighter(4, "O2");
    v->data[CHAR_DUELPOINT] = 1000;
    v->data[CHAR_HP] = 0;
    place(b, 0, 0, v, 0);
    place(b, 0, 1, mate, 1);
    place(b, 1, 0, o1, 0);
    place(b, 1, 1, o2, 1);
    const int list[] = {1, -1};
    BATTLE_handleDefeat(b, mate, v, list);
    EXPECT_EQ(v->data[CHAR_BATTLEEXP], -100);
    EXPECT_EQ(mate->data[CHAR_BATTLEEXP], 0);
    EXPECT_EQ(o1->data[CHAR_BATTLEEXP] + o2->data[CHAR_BATTLEEXP], 2 * (100 / 2));
}

// The list names the owner and its pet, which makes two shares of 50. The pet's share is booked to
// its owner, so the owner has 100 and the pet nothing.
TEST_F(BattleTextTest, DuelOwnerAndPetCountTwice) {
    const int b = newBattle(BATTLE_TYPE_P_vs_P);
    BattleArray[b].gainMode = 1;
    Chara* a = fighter(1, "Ann");
    Chara* wolf = pet(a, 0, "Wolf");
    Chara* v = fighter(2, "Vic");
    v->data[CHAR_DUELPOINT] = 1000;
    v->data[CHAR_HP] = 0;
    place(b, 0, 0, a, 0);
    place(b, 0, 5, wolf, 5);
    place(b, 1, 0, v, 0);
    const int list[] = {0, 5, -1};
    BATTLE_handleDefeat(b, a, v, list);
    EXPECT_EQ(a->data[CHAR_BATTLEEXP], 100);
    EXPECT_EQ(wolf->data[CHAR_BATTLEEXP], 0);
}

// The enemy's 100 points are booked twice, once in the battle's pool and once on the killer, and
// the two must stay in step.
TEST_F(BattleTextTest, EnemyExperienceGoesToPoolAndKiller) {
    const int b = newBattle();
    Chara* a = fighter(1, "Ann");
    Chara* e = enemy("Slime", 1, 100);
    place(b, 0, 0, a, 0);
    place(b, 1, 0, e, 0);
    const int list[] = {0, -1};
    BATTLE_handleDefeat(b, a, e, list);
    EXPECT_EQ(BattleArray[b].expPool, 100);
    EXPECT_EQ(a->data[CHAR_BATTLEEXP], 100);
    EXPECT_EQ(e->data[CHAR_DEADCOUNT], 1);
    // With 3 and 2 passed, the second booking adds 33 to each, a third of 100 rounded down.
    BATTLE_shareKillRewards(b, a, e, 3, 2);
    EXPECT_EQ(BattleArray[b].expPool, 133);
    EXPECT_EQ(a->data[CHAR_BATTLEEXP], 133);
}

// A front fighter has three cells for spoils. The first three items fill them without a draw; the
// fourth asks for a chance in two and then for one of the cells.
TEST_F(BattleTextTest, FourItemsForTheOnlyFrontFighter) {
    const int b = newBattle();
    Chara* a = fighter(1, "Ann");
    Chara* e = enemy("Thief", 1, 0);
    BattleEntry* front = place(b, 0, 2, a, 2);
    place(b, 1, 0, e, 0);
    int items[4];
    for (int i = 0; i < 4; ++i) {
        items[i] = worldtest::makeItem(500 + i, 1);
        CHAR_itemIndexes(e)[8 + i] = items[i];
        // The item's own pointer must agree with the slot it lies in: the spoil is taken because
        // its owner is the defeated enemy.
        ITEM_setCharPointer(items[i], e);
    }
    QueuedRandom rnd;
    rnd.push(1).push(0);  // one chance in two: replace; the first cell
    const int list[] = {2, -1};
    BATTLE_handleDefeat(b, a, e, list);
    EXPECT_EQ(front->data[BATTLE_ENTRY_GETITEM1], items[3]);
    EXPECT_EQ(front->data[BATTLE_ENTRY_GETITEM2], items[1]);
    EXPECT_EQ(front->data[BATTLE_ENTRY_GETITEM3], items[2]);
    EXPECT_EQ(ITEM_itemArray[items[0]].used, 0u) << "the replaced spoil is deleted";
    EXPECT_EQ(rnd.asked(), (std::vector<std::pair<int, int>>{{0, 1}, {0, 2}}));
    // The enemy's slots are emptied for taken and deleted items alike, so no item keeps two
    // holders.
    for (int i = 8; i < 12; ++i) EXPECT_EQ(CHAR_itemIndexes(e)[i], -1);
}

// The item lies in the enemy's slot but its pointer names the player. It is then reported and left
// where it is, since taking or deleting it would rob its owner.
TEST_F(BattleTextTest, PlayerOwnedItemIsNeverASpoil) {
    const int b = newBattle();
    Chara* a = fighter(1, "Ann");
    Chara* e = enemy("Thief", 1, 0);
    BattleEntry* front = place(b, 0, 0, a, 0);
    place(b, 1, 0, e, 0);
    const int item = worldtest::makeItem(600, 1);
    CHAR_itemIndexes(e)[8] = item;
    ITEM_setCharPointer(item, a);
    testing::internal::CaptureStdout();
    const int list[] = {0, -1};
    BATTLE_handleDefeat(b, a, e, list);
    EXPECT_FALSE(testing::internal::GetCapturedStdout().empty());
    EXPECT_EQ(CHAR_itemIndexes(e)[8], item);
    EXPECT_EQ(front->data[BATTLE_ENTRY_GETITEM1], -1);
}

// The held item has no owner pointer set here; it is found through the player's slots. The answer
// 1 means that nobody holds the item and it may be deleted.
TEST_F(BattleTextTest, SpoilOwnerCheck) {
    Chara* a = fighter(1, "Ann");
    const int held = worldtest::makeItem(700, 1);
    const int loose = worldtest::makeItem(701, 1);
    CHAR_itemIndexes(a)[9] = held;
    testing::internal::CaptureStdout();
    EXPECT_EQ(BATTLE_checkSpoilOwner(held), 0);
    EXPECT_FALSE(testing::internal::GetCapturedStdout().empty());
    EXPECT_EQ(BATTLE_checkSpoilOwner(loose), 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(BATTLE_checkSpoilOwner(-1), 0) << "an empty slot is no item to delete";
    EXPECT_TRUE(testing::internal::GetCapturedStdout().empty());
}

TEST_F(BattleTextTest, SixteenthSpoilOfTheListReplacesOrIsDeleted) {
    GameRules.lootmode = 1;
    // The battles are built again after the rule is changed, since the list of spoils is expected
    // only in battles made under this loot mode. Battles are claimed after this line for the same
    // reason.
    ASSERT_EQ(BATTLE_InitBattleArray(4), 1);
    for (const bool replace : {true, false}) {
        SCOPED_TRACE(replace ? "replace" : "delete");
        const int b = newBattle();
        BattleRecord& r = BattleArray[b];
        ASSERT_NE(r.lootList, nullptr);
        int old[15];
        for (int k = 0; k < 15; ++k) {
            old[k] = worldtest::makeItem(800 + k, 1);
            r.lootList[k] = old[k];
        }
        r.lootCount = 15;
        Chara* a = fighter(replace ? 1 : 2, "Ann");
        Chara* e = enemy("Thief", 1, 0);
        place(b, 0, 0, a, 0);
        place(b, 1, 0, e, 0);
        const int loot = worldtest::makeItem(900, 1);
        CHAR_itemIndexes(e)[8] = loot;
        ITEM_setCharPointer(loot, e);
        QueuedRandom rnd;
        // The second run queues only the first draw. A refusal must not ask for a place, and the
        // recorded ranges confirm it.
        if (replace)
            rnd.push(1).push(4);  // one chance in two: replace; the fifth place
        else
            rnd.push(0);
        const int list[] = {0, -1};
        BATTLE_handleDefeat(b, a, e, list);
        EXPECT_EQ(CHAR_itemIndexes(e)[8], -1);
        EXPECT_EQ(r.lootCount, 15);
        // The place behind the fifteenth must still be empty, as a sixteenth entry would lie
        // outside what the count covers.
        EXPECT_EQ(r.lootList[15], -1) << "the list holds fifteen at most";
        if (replace) {
            EXPECT_EQ(r.lootList[4], loot);
            EXPECT_EQ(ITEM_itemArray[old[4]].used, 0u) << "the replaced spoil nobody holds is deleted";
            EXPECT_EQ(rnd.asked(), (std::vector<std::pair<int, int>>{{0, 1}, {0, 14}}));
        } else {
            EXPECT_EQ(ITEM_itemArray[loot].used, 0u) << "the new spoil is deleted";
            for (int k = 0; k < 15; ++k) EXPECT_EQ(r.lootList[k], old[k]);
            EXPECT_EQ(rnd.asked(), (std::vector<std::pair<int, int>>{{0, 1}}));
        }
    }
}

// ---- soul loss and the knocked-out fighter
// -------------------------------------------------------------------------

TEST_F(BattleTextTest, SoulLossChanceByInjuryAndRobe) {
    Chara* p = fighter(1, "Ann");
    struct Case {
        int injury;
        bool robe;
        int roll, spared;
    };
    // The robe is an item of type 12 and is put on or taken off for each case through equipment
    // slot 1.
    const int robe = worldtest::makeItem(800, 12);
    ITEM_itemArray[robe].part.equipped = 1;
    // A roll below the limit loses the soul. Injury 25 has limit 30, so 29 loses and 30 spares; at
    // 76 even 99 loses. With the robe the limit at 76 falls to 50, at 26 it is 30, and at 10 a
    // roll of 0 still spares.
    const Case cases[] = {{0, false, 0, 1},   {25, false, 29, 0}, {25, false, 30, 1},
                          {76, false, 99, 0}, {76, true, 49, 0},  {76, true, 50, 1},
                          {26, true, 29, 0},  {26, true, 30, 1},  {10, true, 0, 1}};
    for (const Case& c : cases) {
        p->data[CHAR_INJURY] = c.injury;
        CHAR_itemIndexes(p)[1] = c.robe ? robe : -1;
        QueuedRandom rnd;
        rnd.push(c.roll);
        EXPECT_EQ(BATTLE_resistSoulLoss(p), c.spared) << c.injury << " " << c.robe << " " << c.roll;
    }
    // The mark works once: it overrides an injury that could lose a soul and is gone afterwards.
    p->data[CHAR_BATTLEFLG] = 0x2000;
    EXPECT_EQ(BATTLE_resistSoulLoss(p), 1) << "first injury spares without a roll";
    EXPECT_EQ(p->data[CHAR_BATTLEFLG], 0);
}

// Level 10 is enough to lose a soul, where level 9 is not. Injury 80 with a roll of 0 makes the
// loss certain, so the penalty, the 0x4000 mark and the spoken line can be checked together.
TEST_F(BattleTextTest, KnockedOutPlayerLosesASoul) {
    Chara* p = fighter(1, "A|nn", 10);
    p->data[CHAR_BASEBASEIMAGENUMBER] = p->data[CHAR_BASEIMAGENUMBER];  // the fall recomputes the look
    p->data[CHAR_INJURY] = 80;
    p->data[CHAR_HP] = 0;
    QueuedRandom rnd;
    rnd.push(0);
    defeatedByAnOgre(p);
    EXPECT_EQ(p->data[CHAR_PENALTY], 1);
    EXPECT_TRUE(p->data[CHAR_BATTLEFLG] & 0x4000);
    const std::string speech = BATTLE_speechText();
    EXPECT_EQ(speech.rfind("CHT|14|4|3|60|", 0), 0u) << speech;
    EXPECT_EQ(speech.find("A|nn"), std::string::npos) << "the name goes in escaped";
    // The defeat also writes the look and the pools after the fall, for place 0 and with 0 HP.
    EXPECT_NE(speech.find("CBC|0|186A1|0|"), std::string::npos) << speech;
    EXPECT_EQ(p->data[CHAR_CHARM], 0);
    EXPECT_EQ(p->data[CHAR_BATTLECOM1], 0);
}

// The penalty is held at 5, but the loss is still marked on the fighter by both bits of 0x4800.
// Without a real loss no chat line is written.
TEST_F(BattleTextTest, SixthSoulStaysAtFiveSilently) {
    Chara* p = fighter(1, "Ann", 10);
    p->data[CHAR_INJURY] = 100;
    p->data[CHAR_PENALTY] = 5;
    QueuedRandom rnd;
    rnd.push(0);
    defeatedByAnOgre(p);
    EXPECT_EQ(p->data[CHAR_PENALTY], 5);
    EXPECT_EQ(p->data[CHAR_BATTLEFLG] & 0x4800, 0x4800);
    EXPECT_EQ(BATTLE_speechLength(), 0);
}

TEST_F(BattleTextTest, LowLevelPlayersKeepTheirSouls) {
    Chara* p = fighter(1, "Ann", 9);
    p->data[CHAR_INJURY] = 100;
    QueuedRandom rnd;  // no draw is expected
    defeatedByAnOgre(p);
    EXPECT_EQ(p->data[CHAR_PENALTY], 0);
    EXPECT_TRUE(rnd.asked().empty());
}

// The fighter already cannot lose a soul, yet the first-injury mark must be taken off, or it would
// spare the player at a later defeat.
TEST_F(BattleTextTest, FirstInjuryMarkIsUsedEvenWhenNoSoulCouldBeLost) {
    Chara* p = fighter(1, "Ann", 10);
    p->data[CHAR_BATTLEFLG] = 0x2000 | CHAR_BATTLEFLG_NOSOUL;
    defeatedByAnOgre(p);
    EXPECT_EQ(p->data[CHAR_BATTLEFLG] & 0x2000, 0);
}

// The amount lost is left open here; what counts is that loyalty falls, that the owner's count of
// dead pets rises and that the pet's command is cleared.
TEST_F(BattleTextTest, DefeatedPetLosesLoyaltyUnlessSpared) {
    const int b = newBattle();
    Chara* owner = fighter(1, "Ann", 10);
    Chara* wolf = pet(owner, 0, "Wolf");
    wolf->data[CHAR_PET_VARIABLELOYALTY] = 1000;
    place(b, 0, 0, owner, 0);
    place(b, 0, 5, wolf, 5);
    Chara* e = enemy("Ogre", 10, 0);
    place(b, 1, 0, e, 0);
    BATTLE_onCharaDefeated(b, e, wolf);
    EXPECT_LT(wolf->data[CHAR_PET_VARIABLELOYALTY], 1000);
    EXPECT_EQ(owner->data[CHAR_DEADPETCOUNT], 1);
    EXPECT_EQ(wolf->data[CHAR_BATTLECOM1], 0);
    owner->data[CHAR_BATTLEFLG] = 0x8000;
    const int before = wolf->data[CHAR_PET_VARIABLELOYALTY];
    // The owner is named as the attacker this time and carries the mark, so the second defeat must
    // leave the loyalty of the first untouched.
    BATTLE_onCharaDefeated(b, owner, wolf);
    EXPECT_EQ(wolf->data[CHAR_PET_VARIABLELOYALTY], before) << "its owner under the 0x8000 mark";
}

// In a normal battle the defeated enemy leaves its entry and the killer is credited, with the
// 0x10000 mark for a boss. In a duel it keeps its seat and the count does not move.
TEST_F(BattleTextTest, EnemyLeavesInANormalBattleAndStaysInADuel) {
    const int b = newBattle();
    Chara* a = fighter(1, "Ann");
    Chara* e = enemy("Boss", 1, 0);
    e->data[CHAR_ENEMY_BOSSFLG] = 1;
    place(b, 0, 0, a, 0);
    place(b, 1, 0, e, 0);
    BATTLE_onCharaDefeated(b, a, e);
    EXPECT_EQ(a->data[CHAR_KILLPETCOUNT], 1);
    EXPECT_TRUE(a->data[CHAR_BATTLEFLG] & 0x10000);
    EXPECT_EQ(BATTLE_getEntryChara(&BattleArray[b].side[1].entry[0]), nullptr) << "the enemy has left";
    const int d = newBattle(BATTLE_TYPE_P_vs_P);
    Chara* e2 = enemy("Slime", 1, 0);
    BattleEntry* entry = place(d, 1, 0, e2, 0);
    entry->data[BATTLE_ENTRY_POISON] = 4;
    BATTLE_onCharaDefeated(d, a, e2);
    EXPECT_EQ(a->data[CHAR_KILLPETCOUNT], 1) << "a duel's enemy stays";
    EXPECT_EQ(BATTLE_getEntryChara(entry), e2);
}

// Being blown away in a duel only takes the pet out of its owner's battle slot. It is not counted
// as a death, unlike in the normal battle below.
TEST_F(BattleTextTest, BlownAwayPetInADuelOnlyEmptiesTheSlot) {
    const int b = newBattle(BATTLE_TYPE_P_vs_P);
    Chara* owner = fighter(1, "Ann");
    Chara* wolf = pet(owner, 0, "Wolf");
    owner->data[CHAR_DEFAULTPET] = 0;
    place(b, 0, 0, owner, 0);
    place(b, 0, 5, wolf, 5);
    Chara* foe = fighter(2, "Bob");
    place(b, 1, 0, foe, 0);
    BATTLE_onCharaDown(b, foe, wolf);
    EXPECT_EQ(owner->data[CHAR_DEFAULTPET], -1);
    EXPECT_EQ(owner->data[CHAR_DEADPETCOUNT], 0);
}

// The owner's level sets the price: 500 up to level 10, 1,000 from level 11. Both levels are next
// to the border, so a shifted comparison would fail.
TEST_F(BattleTextTest, BlownAwayPetInANormalBattleLosesLoyaltyByItsOwnersLevel) {
    struct Case {
        int fd, ownerLevel, loss;
    };
    for (const Case c : {Case{1, 10, 500}, Case{2, 11, 1000}}) {
        SCOPED_TRACE(c.ownerLevel);
        const int b = newBattle();
        Chara* owner = fighter(c.fd, "Ann", c.ownerLevel);
        Chara* wolf = pet(owner, 0, "Wolf");
        wolf->data[CHAR_PET_VARIABLELOYALTY] = 2000;
        owner->data[CHAR_DEFAULTPET] = 0;
        place(b, 0, 0, owner, 0);
        place(b, 0, 5, wolf, 5);
        Chara* e = enemy("Ogre", 10, 0);
        place(b, 1, 0, e, 0);
        BATTLE_onCharaDown(b, e, wolf);
        EXPECT_EQ(wolf->data[CHAR_PET_VARIABLELOYALTY], 2000 - c.loss);
        EXPECT_EQ(owner->data[CHAR_DEFAULTPET], -1);
        EXPECT_EQ(owner->data[CHAR_DEADPETCOUNT], 1);
        EXPECT_EQ(BATTLE_getEntryChara(&BattleArray[b].side[0].entry[5]), nullptr) << "the pet has left";
    }
}

// The pet's 30 points were already in the pool of 100, so they are taken out of both places and 70
// remain. No attacker is given, and the call must manage without one.
TEST_F(BattleTextTest, BlownAwayPetGivesBackItsBookedExperience) {
    const int b = newBattle();
    Chara* owner = fighter(1, "Ann", 20);
    Chara* wolf = pet(owner, 0, "Wolf");
    wolf->data[CHAR_BATTLEEXP] = 30;
    wolf->data[CHAR_PET_DEPARTUREBATTLESTATUS] = 2;
    BattleArray[b].expPool = 100;
    place(b, 0, 0, owner, 0);
    place(b, 0, 5, wolf, 5);
    BATTLE_onCharaDownDance(b, nullptr, wolf);
    EXPECT_EQ(BattleArray[b].expPool, 70);
    EXPECT_EQ(wolf->data[CHAR_BATTLEEXP], 0);
    EXPECT_EQ(wolf->data[CHAR_PET_DEPARTUREBATTLESTATUS], 0);
    EXPECT_EQ(owner->data[CHAR_DEADPETCOUNT], 0) << "dance steps cost no pet death";
}

// The position and the charm are noted before the fall, because a duel must cost neither, whereas
// a normal battle sends the player home and takes charm.
TEST_F(BattleTextTest, BlownAwayPlayerInADuelStaysWhereItIs) {
    const int b = newBattle(BATTLE_TYPE_P_vs_P);
    Chara* p = fighter(1, "Ann");
    Chara* foe = fighter(2, "Bob");
    place(b, 0, 0, p, 0);
    place(b, 1, 0, foe, 0);
    const int x = p->data[CHAR_X], floor = p->data[CHAR_FLOOR];
    p->data[CHAR_CHARM] = 50;
    BATTLE_onCharaDown(b, foe, p);
    EXPECT_EQ(p->data[CHAR_X], x);
    EXPECT_EQ(p->data[CHAR_FLOOR], floor);
    EXPECT_EQ(p->data[CHAR_CHARM], 50);
}

// The loss is 5 points, as the ridden case below shows with 20 becoming 15. With only 3 the charm
// stops at 0 and does not become negative.
TEST_F(BattleTextTest, BlownAwayPlayerLosesCharmUnlessSpared) {
    const int b = newBattle();
    Chara* p = fighter(1, "Ann", 5);
    Chara* e = enemy("Ogre", 10, 0);
    place(b, 0, 0, p, 0);
    place(b, 1, 0, e, 0);
    p->data[CHAR_CHARM] = 3;
    p->data[CHAR_REBIRTHFLAG] = 1;
    CHAR_getPlayerExt(p)->linkedChara = e;
    BATTLE_onCharaDown(b, e, p);
    EXPECT_EQ(p->data[CHAR_CHARM], 0);
    EXPECT_EQ(p->data[CHAR_REBIRTHFLAG], 0);
    EXPECT_EQ(CHAR_getPlayerExt(p)->linkedChara, nullptr);
}

TEST_F(BattleTextTest, BlownAwayPlayerGoesToItsLoginPoint) {
    const int b = newBattle();
    Chara* p = fighter(1, "Ann", 5);
    Chara* e = enemy("Ogre", 10, 0);
    place(b, 0, 0, p, 0);
    place(b, 1, 0, e, 0);
    // The player is moved to another x, so that one who stayed where it was would be noticed. The
    // login point is asked for before the fall, which itself changes the position.
    p->data[CHAR_X] = 3;
    int mapSet = 0, floor = 0, x = 0, y = 0;
    ASSERT_EQ(CHAR_getLoginPoint(p, &mapSet, &floor, &x, &y), 1);
    testing::internal::CaptureStdout();
    BATTLE_onCharaDown(b, e, p);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(p->data[CHAR_MAPID], mapSet);
    EXPECT_EQ(p->data[CHAR_FLOOR], floor);
    EXPECT_EQ(p->data[CHAR_X], x);
    EXPECT_EQ(p->data[CHAR_Y], y);
}

// The pet is the one blown away, but its rider pays: the player loses the charm and goes to its
// login point. Only the rider is seated, so the rider is reached through the pet's link.
TEST_F(BattleTextTest, BlownAwayRiddenPetSendsTheRiderHome) {
    const int b = newBattle();
    Chara* rider = fighter(1, "Ann", 5);
    Chara* mount = pet(rider, 0, "Horse", 5);
    CHAR_setPtr(mount, CHAR_PET_RIDER_PTR, rider);
    rider->data[CHAR_CHARM] = 20;
    Chara* e = enemy("Ogre", 10, 0);
    place(b, 0, 0, rider, 0);
    place(b, 1, 0, e, 0);
    int mapSet = 0, floor = 0, x = 0, y = 0;
    ASSERT_EQ(CHAR_getLoginPoint(rider, &mapSet, &floor, &x, &y), 1);
    testing::internal::CaptureStdout();
    BATTLE_onCharaDown(b, e, mount);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(rider->data[CHAR_CHARM], 15);
    EXPECT_EQ(rider->data[CHAR_FLOOR], floor);
    EXPECT_EQ(rider->data[CHAR_X], x);
}

// The enemy gets the blown-away mark that the character list and the clear list look at, and the
// attacker is credited as for an ordinary defeat.
TEST_F(BattleTextTest, BlownAwayEnemyIsCredited) {
    const int b = newBattle();
    Chara* a = fighter(1, "Ann");
    Chara* e = enemy("Slime", 1, 0);
    place(b, 0, 0, a, 0);
    place(b, 1, 0, e, 0);
    BATTLE_onCharaDown(b, a, e);
    EXPECT_EQ(a->data[CHAR_KILLPETCOUNT], 1);
    EXPECT_TRUE(e->data[CHAR_BATTLEFLG] & CHAR_BATTLEFLG_DIEPOINT);
}

// Only players still standing on the named side are paid; the knocked-out player and the pet get
// nothing. Side 2 does not exist, so the second call must change nothing and the player stays at
// 7.
TEST_F(BattleTextTest, DuelPointsToASide) {
    const int b = newBattle(BATTLE_TYPE_P_vs_P);
    Chara* a = fighter(1, "Ann");
    Chara* down = fighter(2, "Down");
    down->data[CHAR_FLG] |= 1 << CHAR_FLG_DIED;
    Chara* wolf = pet(a, 0, "Wolf");
    place(b, 1, 0, a, 0);
    place(b, 1, 1, down, 1);
    place(b, 1, 5, wolf, 5);
    BATTLE_addDuelPointToSide(b, 1, 7);
    BATTLE_addDuelPointToSide(b, 2, 7);
    EXPECT_EQ(a->data[CHAR_BATTLEEXP], 7);
    EXPECT_EQ(down->data[CHAR_BATTLEEXP], 0);
    EXPECT_EQ(wolf->data[CHAR_BATTLEEXP], 0);
}

}  // namespace

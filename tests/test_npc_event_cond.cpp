// The condition lists of block and window section lines: the name table and its prefix order, the
// operators and "&&"/"||" chains, value lists, the computed conditions over a talker with items, pets,
// flags and a party, the fake clock and queued random draws, and broken lines that must fail quietly.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "char/char_data.h"
#include "core/translate.h"
#include "guild/guild.h"
#include "npc/npc_event.h"
#include "support/queued_random.h"
#include "test_item_text_fixture.h"

namespace {

// Checks how a single "block" or "window" script line is judged: each test prepares a talker and
// an NPC, hands one line to the evaluator and compares its answer, its console output and
// sometimes the line as the evaluator left it. Most tests go through check(), often as tables
// walked by expectAll(), while a few call the evaluator or its parts directly to pass null
// pointers or to watch the cursor. The members printed and changed hold the outcome of the latest
// check() call and are overwritten by the next, so a test must look at them before it checks
// another line.
class EventCond : public itemtest::ItemTextFixture {
  protected:
    static void SetUpTestSuite() { TRANSLATE_load("/nonexistent/msg.yml"); }
    void SetUp() override {
        itemtest::ItemTextFixture::SetUp();
        // printedError() searches for exactly this path followed by line number 7, so the two
        // values here and the text there must change together.
        std::snprintf(EventScriptPath, sizeof EventScriptPath, "data/npc/t.txt");
        EventScriptLineNo = 7;
        talker = viewer(1);
        // These numbers are the operands of the operator tests: level 10, gold 1000, job 1, and 50
        // of 80 hit points, which makes "lp<maxlp" hold.
        talker->data[CHAR_LV] = 10;
        talker->data[CHAR_GOLD] = 1000;
        talker->data[CHAR_MAINJOB] = 1;
        talker->data[CHAR_HP] = 50;
        talker->data[CHAR_MAXHP] = 80;
        npc = placeChara(2, CHAR_TYPENPC, MAPSET_NORMAL, kFloorA, 20, 20);
    }
    // Runs one line as a block line (mode 0) and keeps what was printed.
    int check(const std::string& line, const std::string& talk = "", int mode = 0) {
        // The evaluator takes a writable line and may change it, so it gets a copy. A line longer
        // than the buffer is cut here by snprintf and still ends in a zero byte.
        char buf[EVENT_LINE_SIZE];
        std::snprintf(buf, sizeof buf, "%s", line.c_str());
        testing::internal::CaptureStdout();
        const int r = NPC_EventCheckBlockLine(npc, talker, buf, talk.c_str(), mode);
        printed = testing::internal::GetCapturedStdout();
        // Taken after the call, so this is the line with any rewriting done to it, as when a chat
        // condition's letter "r" becomes "0".
        changed = buf;
        return r;
    }
    // Recognises messages that carry the script position. Other console text, such as the
    // "guildInfoError" line of the guild test, does not count and has to be searched for in
    // printed.
    bool printedError() const { return printed.find("data/npc/t.txt:7 ") != std::string::npos; }
    // Puts a new item into a slot of the talker and returns its item index, not the slot, so that
    // a test can go on to set further fields through part(). By default the item is one unit of
    // type 26 with leak level 1.
    int carry(int slot, int id, int remain = 1, int type = 26, int leak = 1) {
        const int index = item([&](ItemPart& p) {
            p.data[ITEMSET_ID] = id;
            p.data[ITEMSET_REMAIN] = remain;
            p.data[ITEMSET_TYPE] = type;
            p.data[ITEMSET_LEAKLEVEL] = leak;
        });
        give(talker, slot, index);
        return index;
    }
    // Creates a pet and links it to the talker's pet slot. Slots may be left empty between pets,
    // as the value list test does with slot 1.
    Chara* pet(int slot, int id, int level) {
        Chara* p = placeChara(1, CHAR_TYPEPET, MAPSET_NORMAL, kFloorA, 30, 30);
        p->data[CHAR_PET_ID] = id;
        p->data[CHAR_LV] = level;
        CHAR_setPet(talker, slot, p);
        return p;
    }
    struct Case {
        std::string line;
        int expected;
        bool error;  // a script error line was printed
    };
    // For every case check() has to run before printedError(), because the second expectation
    // reads the output that the first one captured.
    void expectAll(const std::vector<Case>& cases, const std::string& talk = "") {
        for (const Case& c : cases) {
            EXPECT_EQ(check(c.line, talk), c.expected) << c.line << "\n" << printed;
            EXPECT_EQ(printedError(), c.error) << c.line << "\n" << printed;
        }
    }
    Chara* talker = nullptr;
    Chara* npc = nullptr;
    std::string printed, changed;
};

TEST_F(EventCond, OperatorsAndChains) {
    // In "level>=99&&gold>=1000||job==1" the level fails, so the scan jumps over the gold
    // condition to "||" and the answer rests on job, which is 1. With "job==2" nothing is left to
    // hold and the line answers 0.
    expectAll({
        {"block", 1, false},
        {"blocklevel>=10&&", 1, false},
        {"blocklevel>=11&&", 0, false},
        {"blocklevel=10", 0, true},  // a single "=" is no operator
        {"blocklevel==10", 1, false},
        {"blocklevel!=10", 0, false},
        {"blocklevel>9", 1, false},
        {"blocklevel<10", 0, false},
        {"blocklevel<=10", 1, false},
        {"blocklevel>=99||gold>=1000", 1, false},
        {"blocklevel>=99&&gold>=1000||job==1", 1, false},
        {"blocklevel>=99&&gold>=1000||job==2", 0, false},
        {"blocklp<maxlp", 1, false},  // a name as right operand
        {"blocklp>=maxlp", 0, false},
        {"blocklevel>=+10", 1, false},
        {"blocklevel>-1", 1, false},
        {"blocklevel>=1x", 0, true},  // what follows a holding condition must join or end
        {"blocklevel>=1|", 1, false},
        {"blockfoo==1", 0, true},
        {"blocklevel", 0, true},
        {"blocklevel==", 0, true},
        {"blocklevel==zzz", 0, true},
        {"blocklevel>=99&&nonsense", 0, false},  // a failed condition skips to "||", and there is none
        {"notablock", 0, false},
        {"blockjob==1", 1, false},  // "job" after "jobancestry" and "jobrank"
        {"blockjobrank==0", 1, false},
    });
    // Window sections by mode.
    EXPECT_EQ(check("windowyeslevel==10", "", 2), 1);
    // The mode selects which heading may match: 0 takes "block", 1 "windowok", 2 "windowyes" and 3
    // "windowno". A heading of another mode answers 0 even when it has no condition at all.
    EXPECT_EQ(check("windowyes", "", 1), 0);
    EXPECT_EQ(check("windowok", "", 1), 1);
    EXPECT_EQ(check("windowno", "", 3), 1);
    EXPECT_EQ(check("block", "", 4), 0);
    EXPECT_EQ(check("windowok", "", 0), 0);
    // The operator is set once for the line: a "x=" pair keeps the one before.
    EXPECT_EQ(check("blocklevel>=5&&gold]=1000"), 0);
}

TEST_F(EventCond, NameTableOrderAndLookups) {
    struct Case {
        const char* text;
        const char* name;
    } cases[] = {
        {"itemspace", "itemspace"},
        {"itemdurper5", "itemdurper"},
        {"itemdur5", "itemdur"},
        {"item5", "item"},
        {"skilllevel3", "skilllevel"},
        {"skill3", "skill"},
        {"jobancestry", "jobancestry"},
        {"bbimage", "bbimage"},
        {"luac", "luac"},
        {"luck", "luck"},
        {"tglobalflag1", "tglobalflag"},
        {"zzz", nullptr},
    };
    // An entry matches when its name starts the text, so a longer name has to be tried before a
    // shorter one that begins it. "itemdurper5" would otherwise be found as "itemdur" or "item",
    // and the rest of the name would be read as its number.
    for (const Case& c : cases) {
        const EventCondEntry* e = NPC_EventFindCond(c.text);
        // A null entry is turned into "(none)" on both sides, because a std::string must not be
        // built from a null pointer.
        EXPECT_EQ(e ? std::string(e->name) : std::string("(none)"), c.name ? c.name : "(none)") << c.text;
    }
    int value = 0;
    const char* cursor = "gold>=1";
    // On success the cursor moves past the name and stops at the operator, ready for the
    // comparison to be read.
    EXPECT_EQ(NPC_EventGetCharaField(talker, &cursor, &value), 1);
    EXPECT_EQ(value, 1000);
    EXPECT_STREQ(cursor, ">=1");
    cursor = "item5";
    // "item5" is a computed condition and not a plain character field, so this lookup answers 0.
    EXPECT_EQ(NPC_EventGetCharaField(talker, &cursor, &value), 0);
}

TEST_F(EventCond, ItemConditions) {
    carry(2, 900, 1, 2);  // a weapon of type 2 in the hand
    // Two stacks of the same id with different leak levels: 5 units at level 1 and 2 at level 0.
    // The plain count is therefore 7, and the leak forms see 5 or 2.
    carry(9, 1234, 5);
    carry(10, 1234, 2, 26, 0);
    const int worn = carry(11, 555);
    part(worn).data[ITEMSET_DURABILITY] = 30;
    // A maximum of 0 would be the divisor of the percentage, so "itemdurper" has to answer 100
    // without dividing, while "itemdur" still reports the stored 30.
    part(worn).data[ITEMSET_MAXDURABILITY] = 0;
    carry(12, 556);
    const int stamp = carry(13, 7005, 1, 48);
    // The stamp count is read from this field of a type 48 item. Item 1234 is carried but has type
    // 26, so its count is -1, the same as for an item that is not carried.
    part(stamp).data[ITEMSET_VAR2] = 3;
    // Types 23 and 43 are counted together by "drugdish", and by units: 4 + 2 = 6.
    carry(14, 77, 4, 23);
    carry(15, 78, 2, 43);
    const int created = carry(16, 4000);
    // 600 seconds ago, which the creation time condition reports in minutes as 10.
    part(created).data[ITEMSET_CREATETIME] = NowTime.sec - 600;
    expectAll({
        {"blockitem1234>=7", 1, false},  // stacks count their units
        {"blockitem1234>=8", 0, false},
        {"blockhitem1234==7", 1, false},
        {"blockleak0item1234==2", 1, false},  // only the stack of leak level 0
        {"blockleak1item1234==5", 1, false},
        {"blockhaveitem==1234", 1, false},
        {"blockhaveitem!=1234", 0, false},
        {"blockhaveitem==999", 0, false},
        {"blockhaveitem!=999", 0, false},  // an empty list never holds
        {"blockhaveitem1234", 0, true},
        {"blockhaveleak1item==1234", 1, false},
        {"blockhaveleak1item!=999", 1, false},  // -1 for a missing item
        {"blockequipitem==900", 1, false},
        {"blockequipitem!=1234", 1, false},
        {"blockitemdurper555==100", 1, false},  // no maximum: whole, never a division
        {"blockitemdur555==30", 1, false},
        {"blockitemdur999==0", 1, true},  // no such item: the message and 0
        {"blockitemcreatetime4000==10", 1, false},
        {"blockstampcount7005==3", 1, false},
        {"blockstampcount1234==-1", 1, false},
        {"blockstampcount999==-1", 1, false},
        {"blockdrugdish==6", 1, false},
        {"blockcheckitemcategory48==1", 1, false},
        {"blockcheckitemcategory49==0", 1, false},
        {"blockweapon==2", 1, false},
        {"blockitem==1", 0, true},  // no number: the message; "==1" then compares 0
        {"blockitem99999999999999999999>=0", 1, false},
    });
    // The limit is the end of the bag and not its size: slots 8 to 19 are 12 places, 8 of them are
    // taken, and 4 remain free.
    talker->data[CHAR_ITEMLIMIT] = 20;
    // Bag slots 8-19: 9 to 16 hold items.
    EXPECT_EQ(check("blockitemspace==4"), 1) << printed;
}

TEST_F(EventCond, ValueListsHoldWhenAnyValueDoes) {
    // Pets 101 have levels 15 and 25, so "petlevel101>=20" holds through the second one and ">=30"
    // through neither. Three pets leave two places free.
    pet(0, 101, 15);
    pet(2, 101, 25);
    pet(3, 102, 40);
    CharaPlayerExt* ext = CHAR_getPlayerExt(talker);
    // -1 marks an empty title place. It must not enter the list, or "havetitle" would have a value
    // to compare when the talker has no title.
    for (int i = 0; i < CHAR_TITLEMAX; ++i) ext->titles[i] = -1;
    expectAll({
        {"blockhavetitle==5", 0, false},  // no title: an empty list
        {"blockpetlevel101>=20", 1, false},
        {"blockpetlevel101>=30", 0, false},
        {"blockpetlevel103>=0", 0, false},  // none of that id carried
        {"blockpetspace==2", 1, false},
        {"blockpetlevel>=0", 0, true},
    });
    ext->titles[3] = 5;
    ext->titles[CHAR_TITLEMAX - 1] = 9;  // the last of 48 title places is seen too
    expectAll({
        {"blockhavetitle==5", 1, false},
        {"blockhavetitle==9", 1, false},
        {"blockhavetitle!=5", 1, false},  // another title differs
    });
    // With every place filled, the last one holds 100 + 47 = 147, so finding it shows that the
    // list has room for all 48 titles.
    for (int i = 0; i < CHAR_TITLEMAX; ++i) ext->titles[i] = 100 + i;
    EXPECT_EQ(check("blockhavetitle==147"), 1);
}

TEST_F(EventCond, FlagsAndCounters) {
    // 512 for global and 256 for local flags are the highest valid numbers. One more, or a
    // negative number, prints the message.
    NPC_setGlobalFlag(talker, 512);
    NPC_setLocalFlag(talker, 256);
    NPC_setGlobalFlagT(talker, 33);
    // The counter comes back as a signed byte: 250 is read as 250 - 256 = -6.
    NPC_setLocalCounter(talker, 5, 250);
    NPC_setEndEvent(talker, 1);
    expectAll({
        {"blockglobalflag512==1", 1, false},   {"blockglobalflag511==0", 1, false},
        {"blockglobalflag513==0", 1, true},    {"blockglobalflag-1==0", 1, true},
        {"blocklocalflag256==1", 1, false},    {"blocklocalflag257==0", 1, true},
        {"blocktglobalflag33==1", 1, false},  // the bit's value becomes 1
        {"blocklocalcount5==-6", 1, false},    {"blocklocalcount33==0", 1, true},
        {"blockendevent1==1", 1, false},       {"blockendevent2==1", 0, false},
        {"blockendevent-2==0", 1, true},       {"blocknowevent1==0", 1, false},
        {"blockgaglobalflag512==1", 1, false}, {"blockpallgflag512==1", 1, false},
        {"blockpallgflag600==255", 1, true},   {"blockpgflag512,1==1", 1, false},
        {"blockpgflag512,0==1", 1, false},     {"blockpgflag512==-1", 1, true},
    });
    EXPECT_EQ(check("blockpgflag512,2==-1"), 1);  // a member beyond the party
}

TEST_F(EventCond, PartyConditions) {
    Chara* second = viewer(2);
    // The party is linked from both sides: the leader's list names both members, and the client's
    // first place points back to the leader.
    talker->data[CHAR_PARTYMODE] = CHAR_PARTY_LEADER;
    CharaPlayerExt* ext = CHAR_getPlayerExt(talker);
    ext->party[0] = talker;
    ext->party[1] = second;
    second->data[CHAR_PARTYMODE] = CHAR_PARTY_CLIENT;
    CHAR_getPlayerExt(second)->party[0] = talker;
    // Three units in the talker's bag, and below two in the other member's slot 0, which is an
    // equipment slot. Member 0 stands for the whole party, giving 3 + 2 = 5. For member 2 the bag
    // count is 0 and the equipment count 2.
    carry(9, 1234, 3);
    const int theirs = item([](ItemPart& p) {
        p.data[ITEMSET_ID] = 1234;
        p.data[ITEMSET_REMAIN] = 2;
    });
    give(second, 0, theirs);
    // Flag 40 is set on the second member alone, so the condition that needs it on the whole party
    // answers 0 and the one that needs it on some member answers 1.
    NPC_setGlobalFlag(second, 40);
    expectAll({
        {"blockgroup==2", 1, false},
        {"blockpitem1234,0==5", 1, false},
        {"blockpitem1234,1==3", 1, false},
        {"blockpitem1234,2==2", 1, false},
        {"blockpitem1234,3==-1", 1, false},
        {"blockphitem1234,2==0", 1, false},
        {"blockpequipitem1234,2==2", 1, false},
        {"blockpallitem1234==1", 1, false},
        {"blockpallitem999==0", 1, false},
        {"blockpallgflag40==0", 1, false},
        {"blockgaglobalflag40==1", 1, false},
        {"blockpgflag40,2==1", 1, false},
        {"blockpgflag40,1==0", 1, false},
        {"blockpitem1234==0", 1, true},
    });
}

TEST_F(EventCond, RandomDraws) {
    struct Case {
        // Ends in "==", and the loop appends the expected number. Half of the draw is h, rounded
        // down: a draw of 4 gives h = 2 and the odd result 5, and a draw of 7 gives h = 3 and the
        // even result 6. An unknown mode such as 5 answers 1 whatever was drawn.
        const char* line;
        std::vector<int> draws;
        std::pair<int, int> range;
        int expected;  // compared with "=="
    } cases[] = {
        {"blockrandom10,0==", {7}, {1, 10}, 7},  {"blockrandom10,1==", {4}, {1, 10}, 5},  // odd: 2h + 1
        {"blockrandom10,1==", {10}, {1, 10}, 9},  // 11 is above 10: 2h - 1
        {"blockrandom10,2==", {1}, {1, 10}, 2},   // even: 2h is 0, so 2h + 2
        {"blockrandom10,2==", {7}, {1, 10}, 6},  {"blockrandom-3,0==", {-2}, {-3, 1}, -2},
        {"blockrandom10,5==", {3}, {1, 10}, 1},
    };
    for (const Case& c : cases) {
        QueuedRandom random;
        for (int d : c.draws) random.push(d);
        EXPECT_EQ(check(c.line + std::to_string(c.expected)), 1) << c.line << " " << printed;
        // An assertion and not an expectation, because the next line reads the first element and
        // must not run on an empty list.
        ASSERT_EQ(random.asked().size(), 1u) << c.line;
        EXPECT_EQ(random.asked()[0], c.range) << c.line;
    }
    QueuedRandom none;  // random 1,M never draws
    EXPECT_EQ(check("blockrandom1,2==2"), 1);
    EXPECT_EQ(check("blockrandom1,0==1"), 1);
    EXPECT_EQ(check("blockrandom10==0"), 1);  // no ",M": the message, and the value stays 0
    EXPECT_TRUE(printedError());
}

TEST_F(EventCond, GameTimePhasesAndTheClock) {
    struct Case {
        // Seconds into a cycle of 7200. Phase 0 starts at 1200, phase 1 at 2100, phase 2 at 4800
        // and phase 3 at 5700, which runs on over the wrap to 1199 of the next cycle. The cases
        // stand on both sides of each border.
        uint32_t r;
        int phase;
    } cases[] = {{0, 3},    {1199, 3}, {1200, 0}, {2099, 0}, {2100, 1}, {4799, 1},
                 {4800, 2}, {5699, 2}, {5700, 3}, {7199, 3}, {7200, 3}, {7200 + 1300, 0}};
    for (const Case& c : cases) EXPECT_EQ(NPC_EventNowTimePhase(988284391u + c.r), c.phase) << c.r;
    EXPECT_EQ(NPC_EventNowTimePhase(0), NPC_EventNowTimePhase(0));  // before the epoch: unsigned, no fault
    // 2592000 is 360 whole cycles of 7200 seconds, so only the 3000 counts, and that lies within
    // phase 1.
    NowTime.sec = 988284391 + 2592000 * 3 + 3000;
    EXPECT_EQ(check("blocknowtime==1"), 1);
    talker->data[CHAR_HOUSELIMIT] = NowTime.sec + 90;
    EXPECT_EQ(check("blockhouselimit==90"), 1);

    // 30 seconds have passed since the stamp, which makes the timers 5 + 30 = 35 and 100 + 30 =
    // 130. The stamp then moves to the present, so that the same seconds are not added again by a
    // later condition.
    npc->data[CHAR_NPC_TIMERSTAMP] = NowTime.sec - 30;
    npc->data[CHAR_NPC_TIMER1] = 5;
    npc->data[CHAR_NPC_TIMER2] = 100;
    EXPECT_EQ(check("blockglobaltimera==35&&globaltimerb==130"), 1) << printed;
    EXPECT_EQ(npc->data[CHAR_NPC_TIMERSTAMP], NowTime.sec);
    EXPECT_EQ(check("blockglobaltimerc==0"), 0);
    EXPECT_TRUE(printedError());
    // A script an item started runs on the player, whose slots there hold other values: no timers.
    talker->data[CHAR_NPC_TIMERSTAMP] = NowTime.sec - 30;
    const int rate = talker->data[CHAR_NPC_TIMER1], stamp = talker->data[CHAR_NPC_TIMERSTAMP];
    char own[EVENT_LINE_SIZE] = "blockglobaltimera==0";
    // The talker is passed as the NPC too. The condition reads 0, and the slots that would be
    // timers on an NPC must keep their values.
    EXPECT_EQ(NPC_EventCheckBlockLine(talker, talker, own, "", 0), 1);
    EXPECT_EQ(talker->data[CHAR_NPC_TIMER1], rate);
    EXPECT_EQ(talker->data[CHAR_NPC_TIMERSTAMP], stamp);

    // The answer is 1 for a moment that has passed and 0 for one still to come.
    EXPECT_EQ(check("blockcheckrealtime2001/1/1,0:0:0==1"), 1);
    EXPECT_EQ(check("blockcheckrealtime2999/1/1,0:0:0==0"), 1);
    EXPECT_EQ(check("blockcheckrealtime2001/1/1==2"), 0);  // the date text stays and breaks the line
    EXPECT_TRUE(printedError());
}

TEST_F(EventCond, ChatConditionsAndTheirLetterR) {
    // The number after the operator names a message, and the chat is compared with that message's
    // text.
    msgText(3000, "hello");
    // The letter "r" stands for an empty chat: it holds for "" and fails for "hi". The evaluator
    // overwrites it with "0" in the line itself.
    EXPECT_EQ(check("blockstrcmpchat==r", ""), 1);
    EXPECT_EQ(changed, "blockstrcmpchat==0");
    EXPECT_EQ(check("blockstrcmpchat==r", "hi"), 0);
    EXPECT_EQ(check("blockstrcmpchat==3000", "hello"), 1);
    EXPECT_EQ(check("blockstrcmpchat==3000", "hell"), 0);
    // The chat is looked for inside the message and not the other way round, so "ell" is found in
    // "hello". An empty chat is found in any text.
    EXPECT_EQ(check("blockstrstrchat==3000", "ell"), 1);
    EXPECT_EQ(check("blockstrstrchat==3000", ""), 1);
    EXPECT_EQ(check("blockstrstrchat!=3000", "xyz"), 1);
    EXPECT_EQ(check("blockstrcmpchat3000"), 0);
    EXPECT_TRUE(printedError());
}

TEST_F(EventCond, LeastFormsAndNeverComputedNames) {
    expectAll({
        {"blockshipchardown1==0", 1, false},
        {"blockshipchartake1,2==0", 1, false},
        {"blockshipchartake1==0", 1, true},
        {"blockshipgetstoptime1==-1", 1, false},
        {"blockalbumitemflg==0", 1, true},
        {"blockgetalbumflgtotal==0", 1, true},
        {"blockvisitor==0", 1, false},
        {"blockfeverflg==0", 1, false},
        {"blockluac==0", 1, false},  // no script state: the default 0
    });
    npc->data[CHAR_NPC_VISITOR] = 3;
    EXPECT_EQ(check("blockvisitor==3"), 1);
}

TEST_F(EventCond, GuildMemberTellsTheMasterFromOtherMembers) {
    EXPECT_EQ(check("blockguildmember==0"), 1);  // in no guild
    CharaPlayerAux* aux = CHAR_getPlayerAux(talker);
    ASSERT_NE(aux, nullptr);
    aux->data[CHAR_AUX_GUILDID] = 30001;
    // The id alone does not make a member: without a record the answer is 0, and the console names
    // the failed lookup.
    EXPECT_EQ(check("blockguildmember==0"), 1);  // a guild id without a record
    EXPECT_NE(printed.find("guildInfoError"), std::string::npos);
    GuildRecord* g = GUILD_allocGuild();
    ASSERT_NE(g, nullptr);
    g->guildID = 30001;
    // The master is recognised by account key and registration number together. With the key equal
    // but the number one higher, the talker counts as an ordinary member and the answer changes
    // from 1 to 2.
    std::snprintf(g->CdKey, sizeof g->CdKey, "%s", CHAR_getChar(talker, CHAR_CDKEY));
    g->RegistNumber = talker->data[CHAR_REGISTNUMBER];
    GUILD_linkGuild(g);
    EXPECT_EQ(check("blockguildmember==1"), 1);
    g->RegistNumber = talker->data[CHAR_REGISTNUMBER] + 1;  // the same account, another character
    EXPECT_EQ(check("blockguildmember==2"), 1);
    // The test releases the record it allocated and clears the talker's guild id, so that the id
    // does not outlive the guild it names.
    GUILD_freeGuild(g);
    aux->data[CHAR_AUX_GUILDID] = -1;
}

TEST_F(EventCond, FieldComparisonsOfTheFirstBagItem) {
    EXPECT_EQ(check("blockgetitemid==1234"), 0);  // no item in the first bag slot
    EXPECT_FALSE(printedError());
    // Slot 8 is the first bag slot, the one the "getitem" conditions read. While it was empty
    // above, the line answered 0 without a message.
    const int index = carry(8, 1234, 3);
    part(index).data[ITEMSET_DURABILITY] = 40;
    expectAll({
        {"blockgetitemid==1234", 1, false},
        {"blockgetitemremain>=3&&level>=10", 1, false},
        {"blockgetitemdurability<41", 1, false},
        {"blockgetitemdurability>40", 0, false},
        {"blockgetitemdurability+=1", 0, true},  // no comparison
        {"blockgetitemdurability==x", 0, true},
        {"blockgetitemnosuchfield==1", 0, true},
        {"blockgetitemid", 0, true},
        {"blockgetitemattacknummin==0", 0, true},  // the name keeps its "_", which no line has
        {"blockgetplayerlv==10", 1, false},
    });
}

TEST_F(EventCond, BrokenLinesFailQuietlyAndStayInTheirBuffer) {
    // Besides missing operands, the lines hold a two-byte GBK character where a name belongs, a
    // lone lead byte just before the end of the line, and long runs of joiners and letters that
    // strain the scan and any name buffer.
    const std::vector<std::string> lines = {
        "block&&&&",
        "block||||",
        "blocklevel>=",
        "blockrandom",
        "blockrandom,",
        "blockrandom5,",
        "blockitem-",
        "blockcheckrealtime//,::",
        "blockgetitem",
        "blockgetitem,",
        "blockhaveitem=",
        "blockstrcmpchat=",
        "blockstrcmpchat==",
        "blockglobaltimer",
        "blockluac",
        "block\xb0\xa1",
        "blocklevel>=10&&\xb0",
        "block" + std::string(1000, '&'),
        "block" + std::string(1000, '|'),
        "blockgetitem" + std::string(900, 'a') + "==1",
        "blocklevel>=99" + std::string(500, '|') + "level==10",
    };
    for (const std::string& line : lines) {
        check(line);  // any result; never a crash or a read outside the line
        SUCCEED() << line;
    }
    // The second "||" stands where a name has to be, so the line breaks off there and never
    // reaches "level==10", which would hold.
    EXPECT_EQ(check("blocklevel>=99||||level==10"), 0);  // after "||" a name must follow
    EXPECT_TRUE(printedError());
    NPC_EventCheckBlockLine(npc, nullptr, nullptr, nullptr, 0);
    char line[] = "blocklevel==10";
    // The NPC and the chat may be null as long as the conditions do not need them. Without a
    // talker the line answers 0.
    EXPECT_EQ(NPC_EventCheckBlockLine(nullptr, talker, line, nullptr, 0), 1);
    EXPECT_EQ(NPC_EventCheckBlockLine(npc, nullptr, line, "", 0), 0);
}

TEST_F(EventCond, LuacCallsTheScriptEventWithTheArgumentAndTheTalk) {
    // script() returns the error text, so an empty result means the chunk loaded. The answer is
    // the sum of both lengths: "quest1" has 6 and "hi" has 2, which gives 8. Seen keeps the
    // arguments for the check below.
    ASSERT_EQ(script("function Judge(npc, talker, arg, talk) Seen = {npc, talker, arg, talk} "
                     "return #arg + #talk end"),
              "");
    NPC_Lua_RegisterEvent("ScriptCallEvent", "Judge");
    EXPECT_EQ(check("blockluacquest1==8&&level==10", "hi"), 1) << printed;
    // The %d formats show that the script receives both characters as numbers, which are compared
    // below with their CHAR_INDEX values.
    ASSERT_EQ(script("Out = string.format('%d %d %s %s', Seen[1], Seen[2], Seen[3], Seen[4])"), "");
    lua_getglobal(L_, "Out");
    EXPECT_EQ(std::string(lua_tostring(L_, -1)), std::to_string(npc->data[CHAR_INDEX]) + " " +
                                                     std::to_string(talker->data[CHAR_INDEX]) + " quest1 hi");
    // Popped only after the string was copied, since the pointer from lua_tostring is valid only
    // while its value is on the stack.
    lua_pop(L_, 1);
    EXPECT_EQ(check("blockluac>1", ""), 0);  // an empty argument
}

TEST_F(EventCond, ComputedLuacAnswersTheScriptEventLikeTheLineDoes) {
    // Weighting the argument by 10 keeps the two lengths apart: "quest1" with "hi" gives 6 * 10 +
    // 2 = 62. For "x|y" the argument ends before the "|", so the value is 1 * 10 + 2 = 12.
    ASSERT_EQ(script("function Judge(npc, talker, arg, talk) return #arg * 10 + #talk end"), "");
    NPC_Lua_RegisterEvent("ScriptCallEvent", "Judge");
    struct Case {
        const char* text;
        int value;
        const char* rest;  // where the cursor stops: at the comparison
    } cases[] = {
        {"quest1==52", 62, "==52"},
        {"ab&&level>1", 22, "&&level>1"},
        {"", 2, ""},
        {"x|y", 12, "|y"},
    };
    for (const Case& c : cases) {
        char buf[EVENT_LINE_SIZE];
        std::snprintf(buf, sizeof buf, "%s", c.text);
        char* cursor = buf;
        // The values go into a list shared by all conditions. Clearing it first makes the count of
        // 1 below prove that this call stored exactly one value.
        EventCondValues.count = 0;
        testing::internal::CaptureStdout();
        EventCheckCondition(EVENT_COND_LUAC, npc, talker, &cursor, "hi");
        printed = testing::internal::GetCapturedStdout();
        EXPECT_FALSE(printedError()) << c.text << printed;
        ASSERT_EQ(EventCondValues.count, 1) << c.text;
        EXPECT_EQ(EventCondValues.value[0], c.value) << c.text;
        EXPECT_STREQ(cursor, c.rest) << c.text;
    }
}

TEST_F(EventCond, SexNamesATalkerThatIsGone) {
    char buf[] = "==0";
    char* cursor = buf;
    testing::internal::CaptureStdout();
    EventCheckCondition(EVENT_COND_SEX, npc, nullptr, &cursor, "");
    printed = testing::internal::GetCapturedStdout();
    // The line before the script position ends in a blank, where nothing follows for a talker that
    // does not exist.
    EXPECT_NE(printed.find(" \ndata/npc/t.txt:7 "), std::string::npos) << printed;
    ASSERT_EQ(EventCondValues.count, 1);
    EXPECT_EQ(EventCondValues.value[0], 0);
    EXPECT_EQ(cursor, buf);
    // Any other condition without a talker is quietly 0.
    testing::internal::CaptureStdout();
    EventCheckCondition(EVENT_COND_ITEMSPACE, npc, nullptr, &cursor, "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(EventCondValues.value[0], 0);
}

TEST_F(EventCond, SexRankAndSkills) {
    struct Case {
        int image;
        int sex;  // -1: no such body, the message and 0
    } cases[] = {{100000, 1}, {106173, 1}, {100250, 0}, {105423, 0}, {100200, -1}, {1, -1}};
    for (const Case& c : cases) {
        talker->data[CHAR_BASEBASEIMAGENUMBER] = c.image;
        // An unknown body also leaves the value 0, so the comparison alone cannot tell it from a
        // real 0. The next line does that through the message.
        EXPECT_EQ(check("blocksex==" + std::to_string(c.sex < 0 ? 0 : c.sex)), 1) << c.image;
        EXPECT_EQ(printed.find(" \ndata/npc/t.txt:7 ") != std::string::npos, c.sex < 0) << c.image << printed;
    }
    expectAll({
        {"blockrank==0", 1, true},  // a job that no lineage lists
        {"blockskill5==0", 1, false},
        {"blockskilllevel5==0", 1, false},
        {"blockcheckskillslot==0", 1, false},
    });
}

}  // namespace

// The field conditions getplayer, getpet and getitem: the character and item field names, the pet's
// shorter list, cutting a name from a line, unknown names and operators, and the comparisons over a
// player with a pet and an item in its first bag slot.

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <string>
#include <vector>

#include "char/char_data.h"
#include "core/translate.h"
#include "npc/npc_event.h"
#include "test_item_text_fixture.h"

namespace {

// The tests work from the inside out: first the lookup of a name in the player and pet lists, then
// the cutting of a name from a line, then whole block lines run against a talker. For a block line
// both the answer and the console output are compared, so a condition that is merely false, quiet
// with answer 0, is told apart from a script error. A missing pet or bag item is a third case: it
// is told to the player by a system message and leaves the console empty. The script path and line
// number that errors show are globals set by the fixture.
constexpr int kMsgBadField = 560;
constexpr int kMsgNoItem = 561;
constexpr int kMsgNotNumber = 562;
constexpr int kMsgNoPet = 565;
constexpr int kMsgNoBagItem = 568;
constexpr int kMsgPlayerOperator = 571;
constexpr int kMsgPetOperator = 572;
constexpr int kMsgItemOperator = 573;
constexpr int kMsgBadOperator = 574;
constexpr int kNone = 0;  // no script error expected
// These are the messages looked for on the console. The ones for a missing pet and a missing bag
// item are left out because they go to the player.
constexpr int kMessages[] = {kMsgBadField,    kMsgNoItem,       kMsgNotNumber,  kMsgPlayerOperator,
                             kMsgPetOperator, kMsgItemOperator, kMsgBadOperator};

TEST(EventFieldNames, PlayerAndPetNamesStandForTheirSlots) {
    struct Case {
        const char* name;
        int player;
        // The slot expected from the pet lookup, or -1 where the name exists for players only or
        // not at all.
        int pet;
    } cases[] = {
        {"whichtype", CHAR_WHICHTYPE, CHAR_WHICHTYPE},
        {"lv", CHAR_LV, CHAR_LV},
        {"forcepoint", CHAR_FP, CHAR_FP},
        {"attribearth", CHAR_ATTRIB_EARTH, CHAR_ATTRIB_EARTH},
        {"x", CHAR_X, CHAR_X},
        {"thankflower", CHAR_THANKFLOWER, CHAR_THANKFLOWER},  // the last of a pet's
        {"dataplacenumber", CHAR_DATAPLACENUMBER, -1},
        {"job", CHAR_MAINJOB, -1},
        {"stamina", CHAR_POWER, -1},
        {"equiptitle", CHAR_INDEXOFEQTITLE, -1},
        {"endevent1", CHAR_ENDEVENT, -1},
        {"endevent32", CHAR_ENDEVENT32, -1},
        {"nowevent1", CHAR_NOWEVENT, -1},
        {"recipe64", CHAR_RECIPE64, -1},
        {"album32", CHAR_ALBUM32, -1},
        {"maxpoolitemhavelimit", CHAR_MAXPOOLITEMHAVELIMIT, -1},  // the longest, 20 bytes
        {"dungeonclr1", CHAR_DUNGEONCLR_1, -1},
        {"originalimagenumber", CHAR_ORIGINALIMAGENUMBER, -1},  // the last
        // Not field names: the condition names, the stored keys' spellings, case, near misses.
        {"level", -1, -1},
        {"gld", -1, -1},
        {"dungeonclr_1", -1, -1},
        {"LV", -1, -1},
        {"lvx", -1, -1},
        {"endevent33", -1, -1},
        {"", -1, -1},
    };
    for (const Case& c : cases) {
        // Both lookups get the same name, so each row also checks that a pet's shorter list stops
        // where it should. The match is exact: "LV" and "lvx" both fail although "lv" is known.
        EXPECT_EQ(NPC_EventFindPlayerField(c.name), c.player) << c.name;
        EXPECT_EQ(NPC_EventFindPetField(c.name), c.pet) << c.name;
    }
}

TEST(EventFieldNames, CuttingANameStopsAtItsOperatorOrComma) {
    struct Case {
        std::string text;
        bool cut;
        // A null name means the text is not compared, as in the last case, where just the length
        // matters.
        const char* name;
        const char* rest;
    } cases[] = {
        {"lv==5", true, "lv", "==5"},
        {"gold,5000+=100", true, "gold", "5000+=100"},
        {"hp!5", true, "hp", "!5"},
        {"hp*=2", true, "hp", "*=2"},
        {"a/b", true, "a", "/b"},
        {"==1", true, "", "==1"},
        {"ableeffectbetweenhave>0", true, "ableeffectbetweenhave", ">0"},  // 21 bytes fit
        {"lv", false, nullptr, nullptr},
        {"", false, nullptr, nullptr},
        {"lv&&gold", false, nullptr, nullptr},
        {std::string(EVENT_FIELD_NAME_SIZE, 'a') + "==1", false, nullptr, nullptr},
        {std::string(EVENT_FIELD_NAME_SIZE - 1, 'a') + "==1", true, nullptr, "==1"},
    };
    for (const Case& c : cases) {
        const char* p = c.text.c_str();
        char name[EVENT_FIELD_NAME_SIZE];
        // The buffer is filled with z so that a name left without its terminating zero would
        // compare as too long.
        std::memset(name, 'z', sizeof name);
        ASSERT_EQ(NPC_EventCutFieldName(&p, name) != 0, c.cut) << c.text;
        if (!c.cut) {
            // A failed cut must leave the caller's pointer where it was, so the line can still be
            // reported or read another way.
            EXPECT_EQ(p, c.text.c_str()) << c.text;
            continue;
        }
        if (c.name) {
            EXPECT_STREQ(name, c.name) << c.text;
        }
        // An operator stays at the front of the rest, but a comma is dropped: "gold,5000+=100"
        // leaves "5000+=100". The size limit includes the terminating zero, so a name one byte
        // shorter than the buffer fits and one of the full size does not.
        EXPECT_STREQ(p, c.rest) << c.text;
    }
}

class EventFields : public itemtest::ItemTextFixture {
  protected:
    // The path names no real catalogue. Expected texts are looked up by message number, so the
    // tests do not depend on their wording.
    static void SetUpTestSuite() { TRANSLATE_load("/nonexistent/msg.yml"); }
    void SetUp() override {
        itemtest::ItemTextFixture::SetUp();
        std::snprintf(EventScriptPath, sizeof EventScriptPath, "data/npc/t.txt");
        // The path and this line number return in each script error, as data/npc/t.txt:3, and
        // errorLine() has to agree with both.
        EventScriptLineNo = 3;
        talker = viewer(1);
        // The values differ from one another, so a name that led to the wrong one of these slots
        // would give a wrong answer.
        talker->data[CHAR_LV] = 10;
        talker->data[CHAR_GOLD] = 1000;
        talker->data[CHAR_POWER] = 77;
        talker->data[CHAR_MAXPOOLITEMHAVELIMIT] = 40;
        talker->data[CHAR_ORIGINALIMAGENUMBER] = 100010;
        npc = placeChara(2, CHAR_TYPENPC, MAPSET_NORMAL, kFloorA, 20, 20);
    }
    // Puts a pet into the given slot of the talker. The slot matters because getpet reads slot 0
    // alone.
    Chara* pet(int slot, int level) {
        Chara* p = placeChara(1, CHAR_TYPEPET, MAPSET_NORMAL, kFloorA, 30, 30);
        p->data[CHAR_LV] = level;
        p->data[CHAR_THANKFLOWER] = 4;
        CHAR_setPet(talker, slot, p);
        return p;
    }
    // Makes an item and puts it in the first bag slot, returning its index so a test can free the
    // item while the slot still holds that index.
    int carry(int id) {
        const int index = item([&](ItemPart& p) {
            p.data[ITEMSET_ID] = id;
            p.data[ITEMSET_REMAIN] = 3;
            p.data[ITEMSET_DURABILITY] = 40;
            p.data[ITEMSET_ABLEEFFECTBETWEENHAVE] = 1;
            // The time limit and the free value differ, 2 against 7, so reading "var1" from the
            // wrong field would be noticed.
            p.data[ITEMSET_TIMELIMIT] = 2;
            p.data[ITEMSET_VAR1] = 7;
            p.data[ITEMSET_HOUSE_Y] = 12;
            p.data[ITEMSET_MONSTERATTRIB] = 5;
        });
        // Bag slots follow the equipment slots, so the number of equipment places is the index of
        // the first bag slot.
        give(talker, CHAR_EQUIPPLACENUM, index);
        return index;
    }
    // Runs one block line and keeps what the console printed.
    int check(const std::string& line) {
        // The line is copied because the check takes a writable buffer; a text longer than the
        // buffer would be cut.
        char buf[EVENT_LINE_SIZE];
        std::snprintf(buf, sizeof buf, "%s", line.c_str());
        testing::internal::CaptureStdout();
        const int r = NPC_EventCheckBlockLine(npc, talker, buf, "", 0);
        printed = asCatalogue(testing::internal::GetCapturedStdout());
        return r;
    }
    // What the console printed, in the catalogue's code set: the console shows GBK converted to UTF-8
    // when the terminal wants it.
    static std::string asCatalogue(const std::string& out) {
        iconv_t cd = iconv_open("UTF-8", "GBK");
        for (int message : kMessages) {
            const std::string gbk = TRANSLATE_getText(message);
            // A two-byte GBK character takes at most three bytes in UTF-8, so twice the length
            // plus 8 is enough room. A 10-byte text of five such characters becomes 15 bytes in a
            // 28-byte buffer.
            std::string in = gbk, utf8(gbk.size() * 2 + 8, '\0');
            char* src = in.data();
            char* dst = utf8.data();
            size_t srcLeft = in.size(), dstLeft = utf8.size();
            iconv(cd, &src, &srcLeft, &dst, &dstLeft);
            // The conversion counts down the room left, so the size minus that rest is the length
            // written: 28 - 13 = 15.
            utf8.resize(utf8.size() - dstLeft);
            const size_t at = out.find(utf8);
            // An empty text would match at position 0 of any output, so it is skipped. The first
            // message found is swapped back to GBK and the search ends; output that holds none is
            // returned unchanged.
            if (!utf8.empty() && at != std::string::npos) {
                iconv_close(cd);
                return out.substr(0, at) + gbk + out.substr(at + utf8.size());
            }
        }
        iconv_close(cd);
        return out;
    }
    // The script error line of a catalogue message, in the catalogue's code set.
    static std::string errorLine(int message) {
        return std::string("\ndata/npc/t.txt:3 ") + TRANSLATE_getText(message) + "\n";
    }
    struct Case {
        std::string line;
        int expected;
        int message;  // the script error printed, kNone for a quiet console
    };
    void expectAll(const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            EXPECT_EQ(check(c.line), c.expected) << c.line << "\n" << printed;
            // The whole output is compared, so a refused line must print its one error and nothing
            // more, and a false condition must print nothing.
            EXPECT_EQ(printed, c.message == kNone ? std::string() : errorLine(c.message)) << c.line;
        }
    }
    std::vector<std::string> systemMessages() {
        std::vector<std::string> out;
        // The text is the second field of each "Zd" packet and is escaped for sending, so it is
        // unescaped before it is compared with the catalogue.
        for (const std::string& l : named(1, "Zd")) out.push_back(chartest::unescape(chartest::fields(l)[1]));
        return out;
    }
    Chara* talker = nullptr;
    Chara* npc = nullptr;
    std::string printed;
};

TEST_F(EventFields, GetPlayerComparesTheTalkersSlots) {
    // The order of the checks shows in the message. A line without an operator yields no name and
    // counts as a bad field. "lv=10" has a good number but an operator that would assign, so the
    // operator is refused, while "lv=>1" is reported for its operand, because what follows the "="
    // is no number. After a comma something other than an operator, as in "lv,&1", is a bad
    // operator.
    expectAll({
        {"blockgetplayerlv==10", 1, kNone},
        {"blockgetplayerlv!=10", 0, kNone},
        {"blockgetplayerlv>9", 1, kNone},
        {"blockgetplayerlv>=11", 0, kNone},
        {"blockgetplayerlv<11", 1, kNone},
        {"blockgetplayerlv<=9", 0, kNone},
        {"blockgetplayerlv>=-5", 1, kNone},
        {"blockgetplayergold,>999", 1, kNone},                // a ',' after the name is skipped
        {"blockgetplayergold,5000>999", 0, kMsgBadOperator},  // and a condition has no cap
        {"blockgetplayerstamina==77", 1, kNone},
        {"blockgetplayermaxpoolitemhavelimit==40", 1, kNone},
        {"blockgetplayeroriginalimagenumber==100010", 1, kNone},
        {"blockgetplayergold>=1000&&level>=10", 1, kNone},
        {"blockgetplayerlv==9||gold==1000", 1, kNone},
        {"blocklevel==9||getplayergold==1000", 1, kNone},
        {"blockgetplayerlv==9&&gold==1000", 0, kNone},
        // Names, operators and operands that are refused.
        {"blockgetplayernosuchfield==1", 0, kMsgBadField},
        {"blockgetplayerlevel==10", 0, kMsgBadField},  // a condition name, not a field name
        {"blockgetplayerlv", 0, kMsgBadField},
        {"blockgetplayer" + std::string(EVENT_FIELD_NAME_SIZE, 'a') + "==1", 0, kMsgBadField},
        {"blockgetplayerlv==x", 0, kMsgNotNumber},
        {"blockgetplayerlv=>1", 0, kMsgNotNumber},
        {"blockgetplayerlv,&1", 0, kMsgBadOperator},
        {"blockgetplayerlv=10", 0, kMsgPlayerOperator},
        {"blockgetplayerlv!10", 0, kMsgPlayerOperator},
        {"blockgetplayerlv+=1", 0, kMsgPlayerOperator},
        {"blockgetplayerlv-1", 0, kMsgPlayerOperator},
        {"blockgetplayerlv*=2", 0, kMsgPlayerOperator},
        {"blockgetplayerlv/2", 0, kMsgPlayerOperator},
    });
    // Only a player's fields are read: another talker fails quietly.
    talker->data[CHAR_WHICHTYPE] = CHAR_TYPEPET;
    // The type check comes first and is silent, so even a condition that held a moment ago, level
    // 10, now fails without an error.
    expectAll({{"blockgetplayerlv==10", 0, kNone}});
}

TEST_F(EventFields, GetPetReadsTheFirstPetSlotWithThePetsNames) {
    // With the pet in the second slot only, the condition must fail although that pet's level
    // would match.
    pet(1, 30);  // not the first slot
    EXPECT_EQ(check("blockgetpetlv==30"), 0);
    EXPECT_EQ(printed, "");
    EXPECT_EQ(systemMessages(), std::vector<std::string>{TRANSLATE_getText(kMsgNoPet)});
    Chara* first = pet(0, 20);
    expectAll({
        {"blockgetpetlv==20", 1, kNone},
        {"blockgetpetlv>=21", 0, kNone},
        {"blockgetpetthankflower==4", 1, kNone},
        {"blockgetpetwhichtype==" + std::to_string(CHAR_TYPEPET), 1, kNone},
        {"blockgetpetlv==20&&getplayerlv==10", 1, kNone},
        {"blockgetpetdataplacenumber==0", 0, kMsgBadField},  // a player's name past the pet's 48
        {"blockgetpetgold==0", 0, kMsgBadField},
        {"blockgetpetlv=20", 0, kMsgPetOperator},
        {"blockgetpetlv+=1", 0, kMsgPetOperator},
    });
    // The level is read from the pet when the line is checked, so a change after the earlier lines
    // counts at once.
    first->data[CHAR_LV] = 25;
    EXPECT_EQ(check("blockgetpetlv==25"), 1);
    // Sent messages pile up over the test, so a count of one means that no line after the first
    // pet arrived sent another.
    EXPECT_EQ(systemMessages().size(), 1u);
}

TEST_F(EventFields, GetItemReadsTheFirstBagItemByItsFieldNames) {
    // Without an item the condition fails before any comparison: the console stays quiet and the
    // player is told instead.
    EXPECT_EQ(check("blockgetitemid==1234"), 0);
    EXPECT_EQ(printed, "");
    EXPECT_EQ(systemMessages(), std::vector<std::string>{TRANSLATE_getText(kMsgNoBagItem)});
    carry(1234);
    // Both sides of an "&&" name getitem here, and each reads the same bag item: 3 remaining is at
    // least 3 and a durability of 40 is below 41.
    expectAll({
        {"blockgetitemid==1234", 1, kNone},
        {"blockgetitemremain>=3&&getitemdurability<41", 1, kNone},
        {"blockgetitemdurability>40", 0, kNone},
        {"blockgetitemableeffectbetweenhave==1", 1, kNone},  // the longest name, 21 bytes
        {"blockgetitemvar1==7", 1, kNone},                   // var1 is the free value, not the time limit
        {"blockgetitemhousey==12", 1, kNone},
        {"blockgetitemmonsterattrib==5", 1, kNone},
        {"blockgetitemnosuchfield==1", 0, kMsgBadField},
        {"blockgetitemattacknummin==0", 0, kMsgBadField},  // the name keeps its "_", which no line has
        {"blockgetitemlv==0", 0, kMsgBadField},            // a character name
        {"blockgetitemid=1234", 0, kMsgItemOperator},
        {"blockgetitemid-=1", 0, kMsgItemOperator},
    });
}

TEST_F(EventFields, ItemFieldReadingWithoutAnItemOrAName) {
    // The starting 99 matches none of the item's values, so it shows whether the output was
    // written; a failed read must leave it alone.
    int value = 99;
    testing::internal::CaptureStdout();
    EXPECT_EQ(NPC_EventGetItemField(talker, "id", &value), 0);
    // Called directly, the reader reports a missing item as a script error, unlike the block line,
    // which sends the player a message.
    EXPECT_EQ(asCatalogue(testing::internal::GetCapturedStdout()), errorLine(kMsgNoItem));
    EXPECT_EQ(value, 99);

    const int index = carry(1234);
    struct Case {
        const char* name;
        int ok;
        int value;
    } cases[] = {
        {"id", 1, 1234}, {"remain", 1, 3}, {"var1", 1, 7}, {"timelimit", 0, 99}, {"ID", 0, 99}, {"", 0, 99},
    };
    for (const Case& c : cases) {
        // The value is put back before each row, or a failing name would still show what the row
        // before it read.
        value = 99;
        testing::internal::CaptureStdout();
        EXPECT_EQ(NPC_EventGetItemField(talker, c.name, &value), c.ok) << c.name;
        EXPECT_EQ(asCatalogue(testing::internal::GetCapturedStdout()), c.ok ? "" : errorLine(kMsgBadField))
            << c.name;
        EXPECT_EQ(value, c.value) << c.name;
    }
    // An index left in the slot after its item was freed reads -1.
    ITEM_itemArray[index].used = 0;
    // The reader succeeds with -1 for a freed item, so its return value alone does not prove that
    // the item exists.
    EXPECT_EQ(NPC_EventGetItemField(talker, "id", &value), 1);
    EXPECT_EQ(value, -1);
    // The block line looks for a live item before it reads, so the same leftover index counts as
    // an empty slot and gives the player's message.
    EXPECT_EQ(check("blockgetitemid==1234"), 0);
    EXPECT_EQ(systemMessages(),
              std::vector<std::string>{TRANSLATE_getText(kMsgNoBagItem)});  // it wants a live item
    // The item is marked as used again, so the test ends with it in the state carry() left it.
    ITEM_itemArray[index].used = 1;
}

}  // namespace

// The item status line clients draw an item from: its fields, the tooltip with its colour codes and
// line layout, the viewer flags, the explanation hook of scripts, the line's length limit, and the
// notice of two exchanged slots.

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>

#include "core/setup_config.h"
#include "core/translate.h"
#include "item/item_status.h"
#include "test_item_text_fixture.h"

namespace {

using testenv::gbk;

// Items are made by the base fixture from a function that sets their fields, and are then read
// back through ITEM_makeItemStatusString. A line without a slot has 13 fields; with a slot this
// number comes first and shifts every index by one. Tests that replace catalogue texts or raise
// the debug level change global state, which TearDown puts back.
class ItemStatus : public itemtest::ItemTextFixture {
  protected:
    // The fields of the status line without a slot (tooltip is field 2).
    std::vector<std::string> line(int index, Chara* viewer = nullptr, int slot = -1) {
        const char* text = ITEM_makeItemStatusString(viewer, slot, index);
        EXPECT_NE(text, nullptr);
        // After a failed check the test goes on, and building a string from a null pointer would
        // be undefined, so an empty list is returned. The size checks in the tests then fail in an
        // orderly way.
        return text ? split(text) : std::vector<std::string>{};
    }
    std::string tooltip(int index, Chara* viewer = nullptr) {
        std::vector<std::string> f = line(index, viewer);
        // Any field count other than 13 means a separator was lost or added, so field 2 could not
        // be trusted to be the tooltip.
        return f.size() == 13 ? f[2] : "";
    }
    // Replaces catalogue entries for one test (restored at the end).
    void catalogue(const std::string& yml) {
        const std::string path = tmp_.file("msg.yml");
        testenv::writeFile(path, yml);
        TRANSLATE_load(path.c_str());
        // The catalogue is shared by the whole process. The flag lets TearDown reload it only
        // after tests that changed it.
        catalogueChanged_ = true;
    }
    void TearDown() override {
        if (catalogueChanged_) TRANSLATE_load("/nonexistent/msg.yml");
        // Reset after every test, because a level left at 2 would add warnings to the console text
        // that later tests capture.
        SetupConfig.debuglevel = 0;
        itemtest::ItemTextFixture::TearDown();
    }
    testenv::TempDir tmp_;
    bool catalogueChanged_ = false;
};

TEST_F(ItemStatus, GoldenLineOfASwordWithTwoModifiers) {
    const int sword = item([](ItemPart& p) {
        p.data[ITEMSET_TYPE] = 0;
        p.data[ITEMSET_MODIFYATTACK] = 5;
        p.data[ITEMSET_MODIFYDEFENCE] = -3;
        p.data[ITEMSET_LEVEL] = 3;
        p.equipped = 0;
    });
    const std::string idx = std::to_string(sword);
    // A backslash and the letter n, two characters: this test compares the raw line, where line
    // feeds are escaped. Tests that go through split see real line feeds.
    const std::string nl = "\\n";
    std::string tip = gbk("$1攻击  +5 防御  -3 $4等级 3") + nl + gbk("$0种类 单手剑");
    for (int i = 0; i < 7; ++i) tip += nl;
    tip += "$4" + nl + nl;
    // name | colour | tooltip | image | field use | battle use (4: one-hand item) | target | level |
    // flags (pet mail 0x1, judged 0x8) | id | type | stack | memo
    const std::string expected = "True" + idx + "|0|" + tip + "|" + std::to_string(30000 + sword) +
                                 "|0|4|0|3|9|" + std::to_string(1000 + sword) + "|0|0|";
    // Compared as a whole, so that a new, missing or moved field is noticed. The expected line
    // ends in a bar because the last field, the memo, is empty.
    EXPECT_EQ(ITEM_makeItemStatusString(nullptr, -1, sword), expected);
    EXPECT_EQ(tooltip(sword).rfind(gbk("$1攻击  +5 防御  -3"), 0), 0u);
}

TEST_F(ItemStatus, TypeNamesFollowTheTypeAndBothHands) {
    // Plain ASCII names replace the built-in ones, so each type can be told from its neighbours
    // without double-byte text.
    catalogue(
        "890: \"OneSword\"\n891: \"TwoSword\"\n892: \"OneAxe\"\n893: \"TwoAxe\"\n"
        "913: \"Type21\"\n947: \"Type54\"\n950: \"Type55\"\n957: \"Type61\"\n");
    struct Case {
        int type;
        int bothHands;
        const char* name;
    };
    // Types 0 and 1 are tried with both grips, because the name depends on the type and on
    // ITEMSET_EQUIPBOTHHAND together.
    const Case cases[] = {
        {0, 0, "OneSword"}, {0, 1, "TwoSword"}, {1, 0, "OneAxe"},  {1, 1, "TwoAxe"},
        {21, 0, "Type21"},  {54, 0, "Type54"},  {55, 0, "Type55"}, {61, 0, "Type61"},
    };
    for (const Case& c : cases) {
        const int index = item([&](ItemPart& p) {
            p.data[ITEMSET_TYPE] = c.type;
            p.data[ITEMSET_EQUIPBOTHHAND] = c.bothHands;
        });
        // The line feed at the end makes sure the whole name was matched and not just the
        // beginning of a longer one.
        EXPECT_NE(tooltip(index).find(std::string("$0") + gbk("种类 ") + c.name + "\n"), std::string::npos)
            << c.type << " " << c.bothHands;
    }
}

TEST_F(ItemStatus, AnUnregisteredTypeAboveTheBuiltInOnesIsNamedUnknown) {
    const int index = item([](ItemPart& p) { p.data[ITEMSET_TYPE] = 70; });
    testing::internal::CaptureStdout();
    const std::string tip = tooltip(index);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(tip.find(gbk("$0种类 不明\n")), std::string::npos);
    // An unknown type still gives a complete tooltip; the problem is only reported on the console.
    EXPECT_NE(printed.find("err item type invalid"), std::string::npos);
}

TEST_F(ItemStatus, AnItemNotJudgedShowsItsFirstNameNoTooltipAndTheTypeImage) {
    const int index = item([](ItemPart& p) {
        p.data[ITEMSET_TYPE] = 0;
        p.data[ITEMSET_LEAKLEVEL] = 0;
        // The modifier and the item's own image number are set so that they could show. An item
        // that is not judged must reveal neither: the tooltip is empty and the image is 20043, not
        // 123.
        p.data[ITEMSET_MODIFYATTACK] = 5;
        p.data[ITEMSET_BASEIMAGENUMBER] = 123;
    });
    const std::vector<std::string> f = line(index);
    ASSERT_EQ(f.size(), 13u);
    EXPECT_EQ(f[0], "First" + std::to_string(index));
    EXPECT_EQ(f[2], "");
    EXPECT_EQ(f[3], "20043");
    EXPECT_EQ(std::stoi(f[8]) & 0x8, 0);
}

TEST_F(ItemStatus, ModifierFactorsShowOneDecimal) {
    const int index = item([](ItemPart& p) {
        p.data[ITEMSET_MODIFYMODFLG] = 1;
        p.data[ITEMSET_MODIFYATTACK] = 20;
    });
    // With ITEMSET_MODIFYMODFLG set, a modifier is a percentage on top of one: 20 is shown as
    // x1.2, with no sign.
    EXPECT_EQ(tooltip(index).rfind(gbk("$1攻击x1.2 "), 0), 0u);
}

TEST_F(ItemStatus, EveryThirdModifierEndsALineInItsColourAndColoursChangeOnlyWhenNeeded) {
    const int index = item([](ItemPart& p) {
        p.data[ITEMSET_MODIFYATTACK] = 1;
        p.data[ITEMSET_MODIFYDEFENCE] = 2;
        p.data[ITEMSET_MODIFYAGILITY] = 3;
        p.data[ITEMSET_POISON] = 4;
        p.data[ITEMSET_MODIFYCHARM] = 5;
    });
    // The first three modifiers share colour $1, which is written once. The third ends its line,
    // and $1 is repeated after the line feed. Poison then switches to $2 and charm to $0, each
    // directly before its text.
    EXPECT_EQ(tooltip(index).rfind(gbk("$1攻击  +1 防御  +2 敏捷  +3\n$1$2 毒   +4 $0魅力  +5 $4等级"), 0),
              0u);
}

TEST_F(ItemStatus, StackCountAndNameColours) {
    struct Case {
        int maxRemain;
        int remain;
        int other;
        const char* memo;
        int merged;
        int colour;
        int stack;
    };
    // The flag bits colour a name only when there is a memo: 0x1 gives 5, also together with 0x2,
    // and 0x2 alone gives 1. A merged item gets 4 unless a memo colour applies. The stack field
    // shows the count for a maximum of 20 and stays 0 for a maximum of 1.
    const Case cases[] = {
        {1, 1, 0, "", 0, 0, 0},      {20, 7, 0, "", 0, 0, 7},     {1, 1, 2, "stamp", 0, 1, 0},
        {1, 1, 1, "stamp", 0, 5, 0}, {1, 1, 3, "stamp", 0, 5, 0}, {1, 1, 2, "", 0, 0, 0},
        {1, 1, 0, "", 1, 4, 0},      {1, 1, 2, "stamp", 1, 1, 0},
    };
    for (const Case& c : cases) {
        const int index = item([&](ItemPart& p) {
            p.data[ITEMSET_MAXREMAIN] = c.maxRemain;
            p.data[ITEMSET_REMAIN] = c.remain;
            p.data[ITEMSET_OTHERFLG] = c.other;
            p.data[ITEMSET_MERGEFLG] = c.merged;
            std::snprintf(p.str[ITEMSET_MEMO], ITEM_STRLEN, "%s", c.memo);
        });
        const std::vector<std::string> f = line(index);
        ASSERT_EQ(f.size(), 13u);
        EXPECT_EQ(f[1], std::to_string(c.colour)) << c.other << " " << c.memo;
        EXPECT_EQ(f[11], std::to_string(c.stack)) << c.maxRemain;
        EXPECT_EQ(f[12], c.memo);
    }
}

TEST_F(ItemStatus, HandItemsCarryTheirGripInTheBattleField) {
    const int one = item([](ItemPart& p) {
        p.data[ITEMSET_TYPE] = 7;
        p.data[ITEMSET_ABLEUSEBATTLE] = 1;
    });
    const int both = item([](ItemPart& p) {
        p.data[ITEMSET_TYPE] = 3;
        p.data[ITEMSET_EQUIPBOTHHAND] = 1;
    });
    const int armour = item([](ItemPart& p) {
        p.data[ITEMSET_TYPE] = 10;
        p.data[ITEMSET_EQUIPBOTHHAND] = 1;
    });
    // A one-hand item adds 4 to its battle use, so a usable one gives 4 + 1 = 5, and a two-hand
    // item adds 8. Type 10 is not held in the hand, so its two-hand mark is ignored.
    EXPECT_EQ(line(one)[5], "5");
    EXPECT_EQ(line(both)[5], "8");
    EXPECT_EQ(line(armour)[5], "0");
}

TEST_F(ItemStatus, FlagBits) {
    Chara* c = viewer();
    const int index = item([](ItemPart& p) {
        p.data[ITEMSET_TYPE] = 23;
        p.data[ITEMSET_CANPETMAIL] = 0;
        p.data[ITEMSET_VANISHATDROP] = 1;
        p.data[ITEMSET_DROPATLOGOUT] = 1;
        p.data[ITEMSET_OTHERFLG] = 0x1 | 0x2 | 0x8;
        p.data[ITEMSET_MERGEFLG] = 1;
        p.equipped = 1;
        // The stamp has to match the account of the character from viewer(). It is what sets bit
        // 0x400, which disappears below when the same item is shown without a viewer.
        std::snprintf(p.str[ITEMSET_RENAMECDKEY], ITEM_STRLEN, "acc_p1");
    });
    const int flags = std::stoi(line(index, c)[8]);
    // Bit 0x80 is masked out, so this test says nothing about it. Bit 0x1 has to be missing,
    // because the item cannot be sent by pet mail.
    EXPECT_EQ(flags & ~0x80, 0x4 | 0x8 | 0x10 | 0x20 | 0x40 | 0x100 | 0x200 | 0x400 | 0x800 | 0x1000);
    // Without a viewer nobody owns the stamp; an unstamped item is nobody's either.
    EXPECT_EQ(std::stoi(line(index)[8]) & 0x400, 0);
    const int plain = item([](ItemPart& p) { p.equipped = 0; });
    EXPECT_EQ(std::stoi(line(plain, c)[8]) & ~0x80, 0x1 | 0x8);
}

TEST_F(ItemStatus, TheSlotFieldCountsBagSlotsOnTheOpenPage) {
    Chara* c = viewer();
    const int index = item();
    c->data[CHAR_SHOWNBAGPAGE] = 2;
    struct Case {
        int slot;
        std::string first;
    };
    // Slots below 9 keep their number. From 9 on, a page has 20 slots and the number is counted
    // within its page: 49 gives (49 - 9) % 20 + 9 = 9, and 67 gives 58 % 20 + 9 = 27.
    const Case cases[] = {{3, "3"}, {9, "9"}, {27, "27"}, {49, "9"}, {67, "27"}};
    for (const Case& k : cases) {
        const std::vector<std::string> f = split(ITEM_makeItemStatusString(c, k.slot, index));
        ASSERT_EQ(f.size(), 14u);
        EXPECT_EQ(f[0], k.first) << k.slot;
    }
}

TEST_F(ItemStatus, AnIndexThatIsNoUsedItemGivesNoLine) {
    // Captured only to keep any messages out of the log; the test does not depend on them. The
    // three indexes are a negative one, a free slot and one past the table.
    testing::internal::CaptureStdout();
    EXPECT_EQ(ITEM_makeItemStatusString(nullptr, -1, -1), nullptr);
    EXPECT_EQ(ITEM_makeItemStatusString(nullptr, -1, 5), nullptr);
    EXPECT_EQ(ITEM_makeItemStatusString(nullptr, -1, 9999), nullptr);
    testing::internal::GetCapturedStdout();
}

TEST_F(ItemStatus, TheLineKeepsItsFourteenFieldsWithinTheLimit) {
    // Long explanations, a name and a memo that escape to twice their length.
    msgText(9001, std::string(250, 'a'));
    msgText(9002, std::string(400, 'b'));
    Chara* c = viewer();
    const int index = item([](ItemPart& p) {
        // Fills the tooltip with modifiers and two long explanations, so that the line would go
        // well past its limit unless something is shortened.
        for (int f :
             {ITEMSET_MODIFYATTACK, ITEMSET_MODIFYDEFENCE, ITEMSET_POISON, ITEMSET_SLEEP, ITEMSET_MODIFYHP})
            p.data[f] = 99;
        p.data[ITEMSET_EXPLANATION1] = 9001;
        p.data[ITEMSET_EXPLANATION2] = 9002;
        p.data[ITEMSET_MAXREMAIN] = 20;
        p.data[ITEMSET_REMAIN] = 17;
        // Each bar or comma is escaped to two bytes, so the name and the memo take twice their
        // length in the line. The memset leaves the last byte of each buffer alone.
        std::memset(p.str[ITEMSET_TRUENAME], '|', ITEM_STRLEN - 1);
        std::memset(p.str[ITEMSET_MEMO], ',', ITEM_STRLEN - 1);
    });
    give(c, 20, index);
    const std::string text = ITEM_makeItemStatusString(c, 20, index);
    // The limit applies to the escaped text, before split turns the escapes back into single
    // characters.
    EXPECT_LE(text.size(), 511u);
    const std::vector<std::string> f = split(text);
    ASSERT_EQ(f.size(), 14u);
    EXPECT_EQ(f[0], "20");
    // The name, the count and the memo arrive complete; it is the tooltip that gives way when
    // space runs out.
    EXPECT_EQ(f[1], std::string(ITEM_STRLEN - 1, '|'));
    EXPECT_EQ(f[12], "17");
    EXPECT_EQ(f[13], std::string(ITEM_STRLEN - 1, ','));
    EXPECT_EQ(f[3].rfind("$1", 0), 0u);  // the tooltip was shortened, not dropped
}

TEST_F(ItemStatus, ATooltipOfDoubleByteTextIsShortenedOnACharacterBoundary) {
    std::string wide;
    // Each explanation is 200 characters of two bytes, 400 bytes, so the cut has to fall somewhere
    // inside this text.
    for (int i = 0; i < 200; ++i) wide += gbk("剑");
    msgText(9003, wide);
    msgText(9004, wide);
    const int index = item([](ItemPart& p) {
        p.data[ITEMSET_EXPLANATION1] = 9003;
        p.data[ITEMSET_EXPLANATION2] = 9004;
        p.data[ITEMSET_MODIFYATTACK] = 1;
    });
    const std::string text = ITEM_makeItemStatusString(nullptr, -1, index);
    EXPECT_LE(text.size(), 511u);
    const std::vector<std::string> f = split(text);
    ASSERT_EQ(f.size(), 13u);
    const std::string& tip = f[2];
    const std::string blade = gbk("剑");
    // The search starts at the first blade because the labels before it are double-byte text of
    // their own, which the loop below would reject.
    const size_t at = tip.find(blade);
    ASSERT_NE(at, std::string::npos);
    // From the first blade on, the tooltip is whole characters (with line feeds between the texts).
    size_t i = at;
    // Moves on by a whole character where one stands. Anything else must be a single byte below
    // 0x80; half of a cut character would show up here as a byte of 0x80 or more.
    while (i < tip.size()) {
        if (tip.compare(i, blade.size(), blade) == 0) {
            i += blade.size();
        } else {
            EXPECT_LT(static_cast<unsigned char>(tip[i]), 0x80u) << i;
            ++i;
        }
    }
    EXPECT_EQ(i, tip.size());
}

TEST_F(ItemStatus, ExplanationsAndTheirLayout) {
    // The catalogue text holds a backslash and an n, not a line feed. They reach the tooltip
    // unchanged, but the layout counts them as a line break, which makes this explanation two
    // lines long.
    msgText(9010, "first line\\nsecond");
    msgText(9011, "wear it");
    const int index = item([](ItemPart& p) {
        p.data[ITEMSET_EXPLANATION1] = 9010;
        p.data[ITEMSET_EXPLANATION2] = 9011;
    });
    // Type 26 has no name here; no modifiers: E 0, m 2; two explanation lines: short, U 7.
    // S = 6 - 3 - 2 = 1, written as S - m + 3 = 2 line feeds; then the "\n\n" of no set; the second
    // explanation within (7 - 1 - 1) x 30 + 1 bytes, a line feed and one more for a short text.
    const std::string expected =
        gbk("$4等级 0\n$0种类 不明\n") + "first line\\nsecond\n" + "\n\n" + "\n\n" + "$4wear it\n\n";
    EXPECT_EQ(tooltip(index), expected);
}

TEST_F(ItemStatus, NotesForItemFlags) {
    const int index = item([](ItemPart& p) {
        p.data[ITEMSET_TYPE] = 10;
        p.data[ITEMSET_DROPATLOGOUT] = 1;
        p.data[ITEMSET_VANISHATDROP] = 1;
        p.data[ITEMSET_CANPETMAIL] = 0;
        p.data[ITEMSET_OTHERFLG] = 0x8 | 0x10 | 0x20;
    });
    const std::string tip = tooltip(index);
    const std::string notes = gbk(
        "$1登出时会消失 \n$1放地上便会消失 \n$1无法用宠物邮件传送 \n$1装饰可能\n$5不会被破坏\n$6坚不可摧\n");
    // Without this check a shorter tooltip would make the subtraction below wrap round, and substr
    // would throw.
    ASSERT_GE(tip.size(), notes.size());
    // The notes are the last part of the tooltip and appear in a fixed order, so the end is
    // compared as one piece.
    EXPECT_EQ(tip.substr(tip.size() - notes.size()), notes);
    // Not equipment: no decoration, unbreakable or immutable note.
    const int potion = item([](ItemPart& p) {
        p.data[ITEMSET_TYPE] = 43;
        p.data[ITEMSET_OTHERFLG] = 0x8 | 0x10 | 0x20;
    });
    EXPECT_EQ(tooltip(potion).find(gbk("装饰可能")), std::string::npos);
    EXPECT_EQ(tooltip(potion).find(gbk("不会被破坏")), std::string::npos);
}

TEST_F(ItemStatus, DurabilityAndTimeLimits) {
    const int worn = item([](ItemPart& p) {
        p.data[ITEMSET_MAXDURABILITY] = 100;
        p.data[ITEMSET_DURABILITY] = 42;
        p.data[ITEMSET_LEVEL] = 2;
    });
    // Both durability numbers are padded to four digits, and durability gets a line of its own
    // between the level and the type.
    EXPECT_EQ(tooltip(worn).rfind(gbk("$4等级 2\n$4耐久 0042/0100 $0种类"), 0), 0u);
    const int unstarted = item([](ItemPart& p) { p.data[ITEMSET_TIMELIMIT] = 2; });
    EXPECT_NE(tooltip(unstarted).find(gbk("$2使用期限 -1 分钟")), std::string::npos);
    const int running = item([](ItemPart& p) {
        p.data[ITEMSET_TIMELIMIT] = 1;
        struct tm t {};
        t.tm_year = 126;
        t.tm_mon = 4;
        t.tm_mday = 7;
        t.tm_hour = 8;
        t.tm_min = 9;
        // Lets the library decide about daylight saving time. The end time is built from local
        // time, so the expected 05/07 08:09 holds in any time zone; tm_mon counts from 0, which
        // makes 4 the month of May.
        t.tm_isdst = -1;
        p.data[ITEMSET_ENDTIME] = static_cast<int32_t>(mktime(&t));
    });
    EXPECT_NE(tooltip(running).find(gbk("$2将于 05/07 08:09 过期")), std::string::npos);
}

TEST_F(ItemStatus, ALetterShowsItsNameAndMemoInTheTooltipOnly) {
    const int letter = item([](ItemPart& p) {
        p.data[ITEMSET_TYPE] = 47;
        std::snprintf(p.str[ITEMSET_MEMO], ITEM_STRLEN, "dear friend");
    });
    const std::vector<std::string> f = line(letter);
    // A letter's text is part of its tooltip, with the first name above it. The memo field at the
    // end of the line stays empty, so the text is not sent twice.
    EXPECT_NE(f[2].find("\n\n\n\n$4First" + std::to_string(letter) + "\n$1dear friend\n"), std::string::npos);
    EXPECT_EQ(f[12], "");
}

TEST_F(ItemStatus, LongExplanationsWarnAtDebugLevelTwo) {
    msgText(9020, std::string(100, 'x'));
    msgText(9021, std::string(95, 'y'));
    const int index = item([](ItemPart& p) {
        p.data[ITEMSET_EXPLANATION1] = 9020;
        p.data[ITEMSET_EXPLANATION2] = 9021;
    });
    testing::internal::CaptureStdout();
    // Called only for what it prints. At the normal debug level the long explanations give no
    // warning.
    tooltip(index);
    EXPECT_EQ(testing::internal::GetCapturedStdout().find("warning"), std::string::npos);
    SetupConfig.debuglevel = 2;
    testing::internal::CaptureStdout();
    tooltip(index);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("warning: special explanation length itemno: " + std::to_string(1000 + index)),
              std::string::npos);
    // The two explanations are checked separately and have their own texts; both name the item by
    // its id, 1000 plus the index.
    EXPECT_NE(printed.find("warning: special explanation2 length itemno: " + std::to_string(1000 + index)),
              std::string::npos);
}

// ---- the explanation hook ---------------------------------------------------------------------

TEST_F(ItemStatus, AScriptAnswerReplacesAnExplanationCutTo199Bytes) {
    // script returns an error text, so an empty string means that the function was defined. It is
    // then registered by its name.
    ASSERT_EQ(script("function expand(item, mode, text, owner, slot) return string.rep('z', 300) end"), "");
    NPC_Lua_RegisterEvent("ItemExpansionEvent", "expand");
    const int index = item();
    const std::string got = ITEM_callExpansionEvent(nullptr, index, 1, "old");
    EXPECT_EQ(got, std::string(199, 'z'));
    // The call has to remove everything it pushed. The Lua state lives on between calls, so any
    // leftovers would pile up on its stack.
    EXPECT_EQ(lua_gettop(L_), 0);
}

TEST_F(ItemStatus, TheHookIsToldTheItemModeTextHolderAndSlot) {
    // The script returns its five arguments in one string, which allows both their order and their
    // values to be checked.
    ASSERT_EQ(script("function expand(item, mode, text, owner, slot)\n"
                     "  return string.format('%d/%d/%s/%d/%d', item, mode, text, owner, slot) end"),
              "");
    NPC_Lua_RegisterEvent("ItemExpansionEvent", "expand");
    Chara* c = viewer();
    Chara* other = viewer(2);
    const int held = item();
    give(c, 12, held);
    const int loose = item();
    const std::string i1 = std::to_string(held), i2 = std::to_string(loose);
    const std::string ci = std::to_string(c->data[CHAR_INDEX]), oi = std::to_string(other->data[CHAR_INDEX]);
    // The item is held by c but looked at by another character: the script is told the holder and
    // the slot, not the viewer. Only an item that nobody holds is reported with the viewer, or
    // with -1 if there is none.
    EXPECT_EQ(std::string(ITEM_callExpansionEvent(other, held, 2, "t")), i1 + "/2/t/" + ci + "/12");
    EXPECT_EQ(std::string(ITEM_callExpansionEvent(other, loose, 1, "u")), i2 + "/1/u/" + oi + "/-1");
    EXPECT_EQ(std::string(ITEM_callExpansionEvent(nullptr, loose, 1, "u")), i2 + "/1/u/-1/-1");
    // A slot beyond 27 is not reported.
    const int far = item();
    give(c, 40, far);
    // The holder is still reported for slot 40; only the slot number is replaced by -1.
    EXPECT_EQ(std::string(ITEM_callExpansionEvent(c, far, 1, "v")),
              std::to_string(far) + "/1/v/" + ci + "/-1");
}

TEST_F(ItemStatus, AHookThatFailsOrAnswersNoStringLeavesTheText) {
    // Three ways to give no usable answer: a function that raises an error, one that returns a
    // number, and a name that is not a function. The original text has to survive each of them.
    ASSERT_EQ(script("function boom() error('bad') end\nfunction num() return 5 end\nnotfn = 1"), "");
    const int index = item();
    EXPECT_STREQ(ITEM_callExpansionEvent(nullptr, index, 1, "keep"), "keep");  // nothing registered
    NPC_Lua_RegisterEvent("ItemExpansionEvent", "boom");
    testing::internal::CaptureStdout();
    EXPECT_STREQ(ITEM_callExpansionEvent(nullptr, index, 1, "keep"), "keep");
    EXPECT_NE(testing::internal::GetCapturedStdout().find("[LUA] ItemExpansionEvent error:"),
              std::string::npos);
    NPC_Lua_RegisterEvent("ItemExpansionEvent", "num");
    // lua_isstring also accepts numbers, so an answer of 5 is kept out only by a stricter check of
    // the type.
    EXPECT_STREQ(ITEM_callExpansionEvent(nullptr, index, 1, "keep"), "keep");
    NPC_Lua_RegisterEvent("ItemExpansionEvent", "notfn");
    EXPECT_STREQ(ITEM_callExpansionEvent(nullptr, index, 1, "keep"), "keep");
    // The stack must be level after failures too, where an error message or an unwanted value was
    // left on it.
    EXPECT_EQ(lua_gettop(L_), 0);
}

TEST_F(ItemStatus, AHookAnswerIsNeverCutInsideADoubleByteCharacter) {
    // The doubled backslashes reach Lua as decimal escapes, the bytes 206 and 164. With the single
    // 'a' in front, the answer is 1 + 150 * 2 = 301 bytes long.
    ASSERT_EQ(script("function expand() return 'a' .. string.rep('\\206\\164', 150) end"), "");
    NPC_Lua_RegisterEvent("ItemExpansionEvent", "expand");
    const std::string got = ITEM_callExpansionEvent(nullptr, item(), 1, "");
    // One byte and 99 pairs make exactly 199, so the limit falls right behind a whole character
    // and no further byte may be lost. The last byte is 164, or 0xa4, the second half of a pair.
    EXPECT_EQ(got.size(), 199u);  // 'a' and 99 pairs
    EXPECT_EQ(static_cast<unsigned char>(got.back()), 0xa4u);
}

TEST_F(ItemStatus, TheHookRewritesTheTooltipsExplanations) {
    // The mode tells the script which explanation is asked for, 1 for the first and 2 for the
    // second, so one function can answer both.
    ASSERT_EQ(script("function expand(item, mode, text) return mode == 1 and 'ONE' or 'TWO' end"), "");
    NPC_Lua_RegisterEvent("ItemExpansionEvent", "expand");
    const std::string tip = tooltip(item());
    EXPECT_NE(tip.find("ONE\n"), std::string::npos);
    EXPECT_NE(tip.find("$4TWO\n"), std::string::npos);
}

// ---- the slot-exchange notice -------------------------------------------------------------------

TEST_F(ItemStatus, SlotSwapNoticeAndPageRules) {
    Chara* c = viewer();
    const int a = item();
    give(c, 9, a);
    // Drops whatever was sent while the character was set up, so that the lists below hold only
    // the notices.
    clearSent();
    ITEM_sendSlotSwap(c, 2, 3);
    // Slots are sent by their number within a page: 30 becomes 10 and 35 becomes 15.
    ITEM_sendSlotSwap(c, 30, 35);  // the same page: both page slots
    // Slots 30 and 50 lie on the second and third page and both become 10, so the notice names the
    // same slot twice.
    ITEM_sendSlotSwap(c, 30, 50);  // other pages than the shown one
    ITEM_sendSlotSwap(c, 2, 30);   // an equipment slot
    auto notice = [](int a, int b) { return "vWpn " + chartest::b62(a) + " " + chartest::b62(b) + " "; };
    EXPECT_EQ(named(1, "vWpn"),
              (std::vector<std::string>{notice(2, 3), notice(10, 15), notice(10, 10), notice(2, 10)}));
    clearSent();
    // Slot 30 is on another page, so a notice would make the client exchange two slots of the page
    // it shows. The status of slot 9 is sent instead.
    ITEM_sendSlotSwap(c, 9, 30);  // slot 9 is on the shown page: only it is resent
    EXPECT_TRUE(named(1, "vWpn").empty());
    ASSERT_EQ(named(1, "rU").size(), 1u);
    c->data[CHAR_SHOWNBAGPAGE] = 1;
    clearSent();
    ITEM_sendSlotSwap(c, 9, 30);
    EXPECT_TRUE(named(1, "vWpn").empty());
    ASSERT_EQ(named(1, "rU").size(), 1u);
    // The "rU" line carries an escaped status line, so it is taken apart twice. With the second
    // page shown, slot 30 is the visible one of the pair and is sent as 10.
    EXPECT_EQ(split(chartest::unescape(chartest::fields(named(1, "rU")[0])[1]))[0], "10");
    // Without bag pages the notice always goes.
    GameRules.extbagpage = 0;
    clearSent();
    ITEM_sendSlotSwap(c, 9, 30);
    // With GameRules.extbagpage at 0 the shown page no longer matters: the same exchange that was
    // answered with "rU" now goes out as a notice.
    EXPECT_EQ(named(1, "vWpn").size(), 1u);
}

TEST_F(ItemStatus, SlotSwapGoesOnlyToAConnectedPlayer) {
    Chara* c = viewer();
    clearSent();
    c->data[CHAR_FD] = -1;
    // A character without a connection and a null character are both accepted and ignored. sent(1)
    // covers lines of every kind, so a resent item status would be noticed as well.
    ITEM_sendSlotSwap(c, 2, 3);
    ITEM_sendSlotSwap(nullptr, 2, 3);
    EXPECT_TRUE(sent(1).empty());
}

}  // namespace

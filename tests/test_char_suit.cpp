// The costume sets on a fixture world: reading the suit file (kept columns, refused ids, short lines,
// a failed re-read), counting worn pieces, the completed-set list with its fingerprints, and the
// parameter bonuses with their clamps.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_recalc.h"
#include "char/char_slots.h"
#include "char/char_suit.h"
#include "core/game_rules.h"
#include "core/translate.h"
#include "item/item.h"
#include "item/item_services.h"
#include "item/item_status.h"
#include "support/test_env.h"
#include "test_world_fixture.h"

namespace {

// Ids that get a template in `SetUp`. The suit lines write them as digits, and an id such as 99
// has no template on purpose. `kHelm` has one but belongs to no set.
constexpr int kSword = 10, kArmour = 11, kRing = 12, kBoots = 15, kHelm = 16;

// One template line of the item data file: the 104 tab-separated fields.
std::string templ(int id) {
    // One element more than the 104 columns, so an index equals the column number counted from 1;
    // element 0 is never written out.
    std::vector<std::string> f(105, "0");
    for (int i = 3; i <= 11; ++i) f[i] = "";
    f[1] = f[2] = "i" + std::to_string(id);
    f[12] = std::to_string(id);
    f[13] = std::to_string(24000 + id);
    f[21] = f[22] = f[23] = f[24] = "1";
    f[95] = f[96] = "-1";
    std::string line;
    for (int i = 1; i <= 104; ++i) line += (i > 1 ? "\t" : "") + f[i];
    return line + "\n";
}

// A suit line: the head columns (padded to ten), the bonus mode and the 29 values (the rest 0).
std::string suit(const std::string& head, int mode, std::vector<std::pair<SuitBonus, int>> values = {}) {
    // Values are placed by their `SuitBonus` number, so the order of that enum is the column order
    // of the file.
    std::vector<int> v(SUIT_BONUSNUM, 0);
    for (auto [b, x] : values) v[b] = x;
    std::string line = head;
    // Nine tabs separate ten columns. The head "1\tset\t\t\t\t\t\t1\t10" has eight and gets one
    // more, which leaves the description empty.
    for (auto tabs = std::count(head.begin(), head.end(), '\t'); tabs < 9; ++tabs) line += "\t";
    line += "\t" + std::to_string(mode);
    for (int x : v) line += "\t" + std::to_string(x);
    return line + "\n";
}

class CharSuit : public worldtest::ItemFixture {
  protected:
    void SetUp() override {
        ItemFixture::SetUp();
        TRANSLATE_load(nullptr);
        std::string items;
        // Templates must be loaded before any suit file, because ids without a template are left
        // out of a set.
        for (int id : {kSword, kArmour, kRing, kBoots, kHelm}) items += templ(id);
        testenv::writeFile(dir.file("item.txt"), items);
        maptest::captured([&] { ASSERT_EQ(ITEM_readItemFileFrom(dir.file("item.txt").c_str()), 1); });
        std::snprintf(GameRules.suitfile, sizeof GameRules.suitfile, "%s", dir.file("suit.txt").c_str());
        // Upper limits the bonus tests run into: luck stops at 5, and poison, fame and the
        // attributes at 100.
        for (int i = 0; i < GAMERULES_EQUIPMAX_NUM; ++i) GameRules.equipmax[i] = i == EQUIPMAX_LUCK ? 5 : 100;
        GameRules.equipmax[EQUIPMAX_ADM] = GameRules.equipmax[EQUIPMAX_RSS] = 500;
        p = bagPlayer(1, "Wearer", 10, 10);
        fresh(p);
    }
    // Suit sets and item templates are global and are released before the base fixture.
    void TearDown() override {
        CHAR_endSuitSet();
        ITEM_endItemSets();
        ItemFixture::TearDown();
    }
    // Writes the suit file and reads it; the console output.
    std::string load(const std::string& content, int expect = 1) {
        testenv::writeFile(GameRules.suitfile, content);
        return maptest::captured([&] { EXPECT_EQ(CHAR_initSuitSet(), expect); });
    }
    // A new entry's work values.
    static void fresh(Chara* c) {
        // -1 in the work values means nothing has been worked out yet, so the next
        // `CHAR_calcSuitBonus` builds the list anew. The loop relies on these slots being
        // consecutive numbers.
        for (int s = CHAR_MINUSWORK; s <= CHAR_PASSIVECOM + 4; ++s) c->data[s] = -1;
    }
    // An item of the template worn in an equipment slot, equipped unless told otherwise.
    int wear(Chara* c, int slot, int id, bool equipped = true) {
        const int item = worldtest::makeItem(id, 0);
        ITEM_itemArray[item].part.equipped = equipped ? 1 : 0;
        CHAR_setItemIndex(__FILE__, __LINE__, c, slot, item);
        return item;
    }
    static std::vector<int> completed(Chara* c) {
        std::vector<int> out;
        // The count comes first and the ids start one place after the base. On a fresh record the
        // count is -1, so the result is empty.
        for (int n = 0; n < c->data[CHAR_PASSIVECOUNT]; ++n)
            out.push_back(c->data[CHAR_SUITSET_BASE + 1 + n]);
        return out;
    }

    testenv::TempDir dir;
    Chara* p = nullptr;
};

TEST_F(CharSuit, TheFileKeepsEveryColumnAndReportsTheCount) {
    // The comment and the blank line are passed over without counting as sets, hence the reported
    // count of 2.
    const std::string out =
        load("# comment\n\n" +
             suit("7\tSword set\t1\t0\t30\t101,102\t40\t2\t10,11\tboth worn", 2, {{SUIT_ATTACK, 10}}) +
             suit("8\t\t\t\t\t\t\t\t12\t", 1));
    EXPECT_NE(out.find("套装数量为 2"), std::string::npos) << out;
    ASSERT_EQ(SuitSetNum, 2);
    const SuitSet& a = SuitSetTable[0];
    EXPECT_EQ(a.id, 7);
    EXPECT_STREQ(a.name, "Sword set");
    EXPECT_EQ(a.effectKind, 1);
    EXPECT_EQ(a.techMatch, 0);
    EXPECT_EQ(a.techValue, 30);
    EXPECT_STREQ(a.effectText, "101,102");
    EXPECT_EQ(a.chance, 40);
    EXPECT_EQ(a.piecesNeeded, 2);
    EXPECT_EQ(a.itemCount, 2);
    EXPECT_STREQ(a.description, "both worn");
    EXPECT_EQ(a.bonusMode, 2);
    EXPECT_EQ(a.bonus[SUIT_ATTACK], 10);
    // Empty integer columns keep -1.
    const SuitSet& b = SuitSetTable[1];
    EXPECT_EQ(b.effectKind, -1);
    EXPECT_EQ(b.techMatch, -1);
    EXPECT_EQ(b.chance, -1);
    EXPECT_EQ(b.piecesNeeded, -1);

    // Starts at a value that is neither answer, so the checks prove that the row number is written
    // in both cases: 0 when found and -1 when not. The passive row shows the same columns as the
    // set above.
    int row = 5;
    const SuitPassiveRow* passive = CHAR_findSuitPassiveRow(7, &row);
    ASSERT_NE(passive, nullptr);
    EXPECT_EQ(row, 0);
    EXPECT_EQ(passive->enabled, 1);
    EXPECT_EQ(passive->triggerKind, 0);
    EXPECT_EQ(passive->triggerValue, 30);
    EXPECT_STREQ(passive->techText, "101,102");
    EXPECT_EQ(passive->chance, 40);
    EXPECT_EQ(CHAR_findSuitPassiveRow(99, &row), nullptr);
    EXPECT_EQ(row, -1);
}

TEST_F(CharSuit, ItemIdsStopAtAWordAndIdsWithoutTemplateAreLeftOut) {
    // In the first line "abc" ends the reading, so 15 is lost and one id stays. In the second the
    // blank and the unknown 99 are only skipped, so 12 and 15 stay.
    const std::string out =
        load(suit("1\ta\t\t\t\t\t\t1\t12,abc,15", 2) + suit("2\tb\t\t\t\t\t\t1\t12,,99,15", 2));
    ASSERT_EQ(SuitSetNum, 2);
    EXPECT_EQ(SuitSetTable[0].itemCount, 1);
    EXPECT_EQ(SuitSetTable[0].itemIds[0], kRing);
    EXPECT_EQ(SuitSetTable[1].itemCount, 2);
    EXPECT_NE(out.find("ItemId"), std::string::npos) << out;
}

TEST_F(CharSuit, AShortLineIsReportedAndSkipped) {
    // The first line has all ten head columns and the mode but only one of the 29 bonus values;
    // the last stops after the name. The good line between them must still be read.
    const std::string out = load("1\tshort\t\t\t\t\t\t1\t10\tdesc\t2\t10\n" +
                                 suit("2\tgood\t\t\t\t\t\t1\t10\tdesc", 2) + "3\tno head\n");
    EXPECT_NE(out.find("Syntax Error"), std::string::npos);
    ASSERT_EQ(SuitSetNum, 1);
    EXPECT_EQ(SuitSetTable[0].id, 2);
}

TEST_F(CharSuit, LongTextsAreCutTo127BytesWithoutSplittingACharacter) {
    const std::string pairs(200, '\xb0');  // GBK pairs of two 0xb0 bytes
    // The leading "x" shifts the pairs by one byte: 1 + 63 * 2 = 127 fits exactly. The description
    // has no such byte, so it ends at 126, since a 127th byte would be half a character.
    load(suit("1\t" + std::string(200, 'n') + "\t\t\t\t" + "x" + pairs + "\t\t1\t10\t" + pairs, 2));
    ASSERT_EQ(SuitSetNum, 1);
    EXPECT_EQ(std::string(SuitSetTable[0].name), std::string(127, 'n'));
    EXPECT_EQ(std::strlen(SuitSetTable[0].effectText), 127u);
    EXPECT_EQ(std::strlen(SuitSetTable[0].description), 126u);
}

TEST_F(CharSuit, AMissingFileFailsAndKeepsTheSetsInForce) {
    load(suit("1\tset\t\t\t\t\t\t1\t10", 2));
    std::remove(GameRules.suitfile);
    // The failed read returns 0 before it replaces anything, so the set loaded above is still
    // counted.
    const std::string out = maptest::captured([] { EXPECT_EQ(CHAR_initSuitSet(), 0); });
    EXPECT_NE(out.find("套装配置文件无法打开"), std::string::npos);
    EXPECT_EQ(SuitSetNum, 1);
}

TEST_F(CharSuit, PiecesCountEquippedItemsAndRepeatedIds) {
    // Set 1 names the sword twice, so one worn sword gives 2 of 2. Set 2 needs three pieces, and
    // the ring is in its slot but not equipped, so it stays at 2. The second argument of
    // `CHAR_checkSuitSet` is the table index, not the set id, and an index outside the table gives
    // 0.
    load(suit("1\ttwice\t\t\t\t\t\t2\t10,10", 2) + suit("2\tthree\t\t\t\t\t\t3\t10,11,12", 2) +
         suit("3\tnone\t\t\t\t\t\t1\t", 2));
    wear(p, 0, kSword);
    wear(p, 1, kArmour);
    const int ring = wear(p, 2, kRing, false);
    EXPECT_EQ(CHAR_checkSuitSet(p, 0), 2);
    EXPECT_EQ(CHAR_checkSuitSet(p, 1), 2);
    EXPECT_EQ(CHAR_checkSuitSet(p, 2), 0);
    EXPECT_EQ(CHAR_checkSuitSet(p, 7), 0);
    CHAR_calcSuitBonus(p);
    EXPECT_EQ(completed(p), std::vector<int>({1}));
    // The equipped mark alone changes no fingerprint: the list stands until the equipment changes.
    ITEM_itemArray[ring].part.equipped = 1;
    CHAR_calcSuitBonus(p);
    EXPECT_EQ(completed(p), std::vector<int>({1}));
    // Clearing the work values forces a recount, which now sees the equipped ring and completes
    // set 2.
    fresh(p);
    CHAR_calcSuitBonus(p);
    EXPECT_EQ(completed(p), std::vector<int>({1, 2}));
    EXPECT_EQ(p->data[CHAR_PASSIVECOST], 0);
    EXPECT_EQ(p->data[CHAR_PASSIVECOM], -1);
}

TEST_F(CharSuit, SetsWithoutRequiredPiecesAreCompleteAndTheListKeepsSixteen) {
    std::string content;
    for (int i = 1; i <= 17; ++i)
        content += suit(std::to_string(i) + "\ts\t\t\t\t\t\t" + (i % 2 ? "0" : ""), 2);
    load(content);
    Chara* pet = worldtest::newChara(1, CHAR_TYPEPET);
    fresh(pet);
    for (Chara* c : {p, pet}) {
        CHAR_calcSuitBonus(c);
        ASSERT_EQ(c->data[CHAR_PASSIVECOUNT], 16);
        EXPECT_EQ(c->data[CHAR_SUITSET_BASE + 16], 16);
    }
}

TEST_F(CharSuit, BonusesAddPercentagesInTurnAndClamp) {
    // Mode 1 is a percentage, mode 2 a flat amount, and mode 0 adds nothing although the set is
    // listed as complete.
    load(suit("1\tten\t\t\t\t\t\t0\t", 1, {{SUIT_ATTACK, 10}}) +
         suit("2\tten\t\t\t\t\t\t0\t", 1, {{SUIT_ATTACK, 10}}) +
         suit("3\tflat\t\t\t\t\t\t0\t", 2,
              {{SUIT_POISON, 200},
               {SUIT_DEFENCE, 5},
               {SUIT_FAME, 500},
               {SUIT_ATTR_A, 3},
               {SUIT_ATTR_A_VALUE, 150},
               {SUIT_ATTR_B, 9},
               {SUIT_ATTR_B_VALUE, 50},
               {SUIT_MAGICATTACK, 40}}) +
         suit("4\tno bonus\t\t\t\t\t\t0\t", 0, {{SUIT_ATTACK, 1000}}));
    p->data[CHAR_ATTACK] = 100;
    p->data[CHAR_DEFENCE] = 7;
    p->data[CHAR_LUCK] = 9;
    // Builds the list of completed sets that `CHAR_applySuitBonus` then reads, so the two calls
    // can't be swapped.
    CHAR_calcSuitBonus(p);
    ASSERT_EQ(completed(p), std::vector<int>({1, 2, 3, 4}));
    CHAR_applySuitBonus(p);
    // Each percentage works on the result of the one before: 100 + 10 = 110, then 110 + 11 = 121,
    // where one sum of 20 percent would give 120.
    EXPECT_EQ(p->data[CHAR_ATTACK], 121);
    EXPECT_EQ(p->data[CHAR_DEFENCE], 12);
    EXPECT_EQ(p->data[CHAR_CURRENTPOISON], 100);
    EXPECT_EQ(p->data[CHAR_CURRENTFAME], 100);
    EXPECT_EQ(p->data[CHAR_CURRENTFIRE], 100);
    EXPECT_EQ(p->data[CHAR_MAGICATTACK], 40);
    // No set gives luck, yet 9 is cut to the limit of 5: the clamp also covers values without a
    // bonus.
    EXPECT_EQ(p->data[CHAR_LUCK], 5);

    // A pet gets the values of everyone, not the players' own.
    Chara* pet = worldtest::newChara(1, CHAR_TYPEPET);
    fresh(pet);
    pet->data[CHAR_CURRENTFAME] = 3;
    CHAR_calcSuitBonus(pet);
    CHAR_applySuitBonus(pet);
    EXPECT_EQ(pet->data[CHAR_DEFENCE], 5);
    EXPECT_EQ(pet->data[CHAR_CURRENTFAME], 3);
}

TEST_F(CharSuit, AFlatBonusSaturatesAt32Bits) {
    // 100 + 2147483647 doesn't fit in 32 bits; the result must stop at the largest value and not
    // wrap to a negative one.
    load(suit("1\tbig\t\t\t\t\t\t0\t", 2, {{SUIT_MAXHP, 2147483647}}));
    p->data[CHAR_MAXHP] = 100;
    CHAR_calcSuitBonus(p);
    CHAR_applySuitBonus(p);
    EXPECT_EQ(p->data[CHAR_MAXHP], 2147483647);
}

TEST_F(CharSuit, TheItemDescriptionShowsTheFirstSetOfTheItemWithThePiecesWorn) {
    load(suit("1\tother\t\t\t\t\t\t1\t12", 2) + suit("2\tBlade set\t\t\t\t\t\t2\t10,11\tattack up", 2) +
         suit("3\tlater\t\t\t\t\t\t1\t10", 2));
    // The result is a table index: the sword is in the sets at 1 and 2, and the first wins. An id
    // in no set, or -1, gives -1.
    EXPECT_EQ(CHAR_findSuitSetOfItem(kSword), 1);
    EXPECT_EQ(CHAR_findSuitSetOfItem(kHelm), -1);
    EXPECT_EQ(CHAR_findSuitSetOfItem(-1), -1);
    const int sword = wear(p, 0, kSword);
    const char* status = ITEM_makeItemStatusString(p, 0, sword);
    ASSERT_NE(status, nullptr);
    const std::string text = status;
    // Only the sword of the two pieces is worn, hence 1/2.
    EXPECT_NE(text.find("Blade set(1/2)"), std::string::npos) << text;
    EXPECT_NE(text.find("attack up"), std::string::npos) << text;
    EXPECT_EQ(text.find("later"), std::string::npos) << text;
}

}  // namespace

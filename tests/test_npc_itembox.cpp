// The ItemBox NPC on a fixture guild: the box right and the one holder, the whole window, the gold and
// item requests with their refusals, and the pet slots handed back without a job or through the store
// and take jobs.

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_item.h"
#include "char/char_save.h"
#include "core/game_rules.h"
#include "db/db_char.h"
#include "db/db_char_columns.h"
#include "db/db_services.h"
#include "guild/guild_box_save.h"
#include "guild/guild_services.h"
#include "item/item.h"
#include "item/item_fields.h"
#include "npc/npc_itembox.h"
#include "npc/npc_services.h"
#include "npc/npc_shop.h"
#include "orm/sql_conn.h"
#include "support/e2e_login.h"
#include "test_db_fixture.h"
#include "test_npc_event_cmd_fixture.h"
#include "test_script_fixture.h"
#include "test_npc_type_fixture.h"
#include "test_world_fixture.h"

namespace {

// This id is also the first field of the argument "7|1" that SetUp gives the NPC, so the two must
// change together.
constexpr int kGuild = 7;
// An index into the guild's commition table, where SetUp gives this title the master's rights.
// Title 5 gets the same rights less the box.
constexpr int kTitle = 3;
constexpr int kFd = 1;

// Starts with one empty field, so a text with n bars always gives n + 1 fields: "I|0" gives two,
// and a closing bar adds an empty last one.
std::vector<std::string> barFields(const std::string& text) {
    std::vector<std::string> out(1);
    for (char ch : text) {
        if (ch == '|')
            out.emplace_back();
        else
            out.back() += ch;
    }
    return out;
}

// Puts one guild with one box behind the NPC and lets a member work it. talk() makes the player
// the holder, request() answers the box window as that player, and last() reads what came back.
// Requests name a source and a target: numbers from 100 mean the box, lower ones the player. The
// box pointer leads into the guild's own record, so a test can fill slots by hand and see each
// change at once.
class ItemBox : public npctypetest::NpcTypeFixture<eventtest::EventCmdFixture> {
  protected:
    void SetUp() override {
        NpcTypeFixture::SetUp();
        ASSERT_EQ(DB_initQueue(8), 1);
        guild_ = GUILD_allocGuild();
        guild_->guildID = kGuild;
        // The master's rights of a new guild include the box; title 5 has every other right.
        guild_->commition[kTitle] = GUILD_RIGHTS_MASTER;
        guild_->commition[5] = GUILD_RIGHTS_MASTER & ~GUILD_RIGHT_BOX;
        box = &guild_->itemBox[1];
        box->used = 1;
        box->roomNumber = 2;
        // An empty slot is -1. Other values are taken as item indexes, so slots left at zero would
        // not count as empty.
        for (int& i : box->items) i = -1;
        savedList_ = GUILD_list;
        // The global list is replaced by this one guild, so the lookup of guild 7 can meet no
        // other. The old list is kept for TearDown.
        GUILD_list = guild_;
        member(talker, kTitle);
        GameRules.maxgoldhave = 1;       // 10,000 in hand
        GameRules.maxpoolgoldhave = 10;  // 100,000 in the box
        // Comes last, when the guild, its box and the talker's membership are all in place. The
        // argument names guild 7 and box 1, the itemBox entry set up above.
        become("ItemBox", "7|1");
        clearSent();
    }
    void TearDown() override {
        // The global list is put back before the guild is freed, so it never points at a freed
        // record.
        GUILD_list = savedList_;
        GUILD_freeGuild(guild_);
        NpcTypeFixture::TearDown();
    }
    static void member(Chara* c, int title, int guild = kGuild) {
        CHAR_getPlayerAux(c)->data[CHAR_AUX_GUILDID] = guild;
        CHAR_getPlayerAux(c)->data[CHAR_AUX_TITLEID] = title;
    }
    // Opens the box and sends one request of the holder.
    void request(const char* data) { reply(NPC_ITEMBOX_WINDOW, 0, data); }
    // Drops the window that the talk sent, so that what a test reads afterwards is the answer to
    // its own request.
    void open() {
        talk();
        clearSent();
    }
    int bag(int slot) { return CHAR_getItemIndex(__FILE__, __LINE__, talker, slot); }
    static int stack(int id, int units, int max, int judged = 1) {
        return worldtest::makeItem(id, 20, units, max, judged);
    }
    static int remain(int index) { return ITEM_getInt(index, ITEMSET_REMAIN); }
    // CHAR_addPet returns the slot it used, or a negative number on failure. The tests rely on the
    // first pet landing in slot 0.
    Chara* carried(int level) {
        Chara* p = newPet(level);
        EXPECT_GE(CHAR_addPet(talker, p), 0);
        return p;
    }

    GuildItemBox* box = nullptr;

  private:
    GuildRecord* guild_ = nullptr;
    GuildRecord* savedList_ = nullptr;
};

TEST_F(ItemBox, AMemberWithTheRightHoldsTheBoxAndSeesItWhole) {
    box->gold = 3000000000LL;  // past 32 bits
    talk();
    const Window w = last();
    EXPECT_EQ(w.type, 33);
    EXPECT_EQ(w.buttons, 0);
    EXPECT_EQ(w.number, NPC_ITEMBOX_WINDOW);
    EXPECT_EQ(w.object, npc->data[CHAR_OBJINDEX]);
    // The 20 item slots have 6 fields each and the 5 pet slots 35 each, so an empty box gives 120
    // + 175 = 295 bars between the letter and the gold.
    EXPECT_EQ(w.text, "A|" + std::string(20 * 6 + 5 * 35, '|') + "3000000000");
    EXPECT_EQ(box->holder, talker);
    EXPECT_EQ(box->npc, npc);
    // The box keeps its items itself: the NPC's own slots stay empty.
    for (int s = 0; s < CHAR_itemSlotNum(); ++s) EXPECT_EQ(npc->data[CHAR_ITEMINDEX + s], -1);
}

TEST_F(ItemBox, TalksWithoutTheRightOrFromAfarAreRefused) {
    struct Case {
        int title, guild, dx;
        bool told;
    } cases[] = {
        {kTitle, kGuild, 1, false},  // two tiles away: nothing
        {5, kGuild, 0, true},        // a title without the right
        {kTitle, 8, 0, true},        // another guild
        {40, kGuild, 0, false},      // a title id past 31: console only
    };
    for (const Case& c : cases) {
        member(talker, c.title, c.guild);
        talker->data[CHAR_X] -= c.dx;
        // Output is captured because the title id past the table is reported on the console. The
        // step away is undone right after the talk, so each case starts from the same place.
        maptest::captured([&] { talk(); });
        talker->data[CHAR_X] += c.dx;
        EXPECT_EQ(box->holder, nullptr);
        EXPECT_EQ(systemLines().size(), c.told ? 1u : 0u);
        EXPECT_EQ(last().number, -1);
    }
}

TEST_F(ItemBox, ATitleWithoutTheRightHears1480) {
    member(talker, 5);
    talk();
    const auto lines = systemLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], TRANSLATE_getText(1480));
}

TEST_F(ItemBox, ASecondMemberWaitsUntilTheHolderWalksAway) {
    open();
    Chara* other = player(2, "bob", 12, 11);
    member(other, kTitle);
    talk(other);
    const auto lines = systemLines(2);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], TRANSLATE_getText(1479));
    EXPECT_EQ(box->holder, talker);
    // A loop pass keeps a holder who still stands at the NPC. Once the holder has stepped away,
    // the next pass clears the holder, and the same talk that was refused before now succeeds.
    NPC_ItemBoxLoop(npc);
    EXPECT_EQ(box->holder, talker);
    talker->data[CHAR_Y] += 1;
    NPC_ItemBoxLoop(npc);
    EXPECT_EQ(box->holder, nullptr);
    talk(other);
    EXPECT_EQ(box->holder, other);
}

TEST_F(ItemBox, AReplyFromElsewhereReleasesTheBoxAndCloseDoesToo) {
    open();
    // The distance is checked again on each reply and not just at the talk, so a request sent
    // after walking off releases the box at once, without waiting for the loop.
    talker->data[CHAR_Y] += 1;
    request("D|1");
    EXPECT_EQ(box->holder, nullptr);
    talker->data[CHAR_Y] -= 1;
    open();
    request("C");
    EXPECT_EQ(box->holder, nullptr);
}

TEST_F(ItemBox, OnlyTheBoxWindowLastSentCanBeAnswered) {
    box->gold = 500;
    // Never opened: the request is nobody's.
    request("D|100");
    EXPECT_EQ(box->gold, 500);
    // Opened, then another window replaced it: the box waits for the next talk.
    open();
    // The player still holds the box here, yet the reply is refused, because the last window sent
    // to the player is now this one. Talking again sends the box window anew.
    NPC_ShopSendWindow(talker, talker, 0, 1, 1, "other");
    request("D|100");
    EXPECT_EQ(box->gold, 500);
    open();
    request("D|100");
    request("D|100");
    EXPECT_EQ(box->gold, 300) << "the box stays open between the holder's requests";
}

// D takes gold out of the box and G puts it in. Each ceiling may be reached but not passed: 9,000
// + 1,001 in hand is refused while 9,000 + 1,000 gives exactly 10,000, and in the box 99,000 +
// 1,000 gives exactly 100,000.
TEST_F(ItemBox, GoldMovesWithinBothCeilings) {
    box->gold = 50000;
    talker->data[CHAR_GOLD] = 9000;
    open();
    request("D|1001");  // 10,001 in hand: past maxgoldhave x 10,000
    EXPECT_EQ(box->gold, 50000);
    EXPECT_EQ(talker->data[CHAR_GOLD], 9000);
    EXPECT_EQ(last().number, -1);
    request("D|1000");
    EXPECT_EQ(box->gold, 49000);
    EXPECT_EQ(talker->data[CHAR_GOLD], 10000);
    EXPECT_EQ(last().text, "G|49000");
    box->gold = 99000;
    request("G|1001");  // past maxpoolgoldhave x 10,000
    EXPECT_EQ(box->gold, 99000);
    request("G|1000");
    EXPECT_EQ(box->gold, 100000);
    EXPECT_EQ(talker->data[CHAR_GOLD], 9000);
    request("G|0");
    // A negative amount must be refused, since taking out -5 would otherwise amount to putting 5
    // in.
    request("D|-5");
    request("G|99999");  // more than in hand
    EXPECT_EQ(box->gold, 100000);
    EXPECT_EQ(talker->data[CHAR_GOLD], 9000);
}

TEST_F(ItemBox, ABagItemGoesIntoTheBoxAndASplitComesBack) {
    const int sword = stack(100, 1, 1);
    give(talker, 10, sword);
    open();
    // Bag slot 10 goes to box slot 0, because box slots are numbered from 100. The item keeps its
    // index and just changes its place.
    request("I|10|100");
    EXPECT_EQ(box->items[0], sword);
    EXPECT_EQ(bag(10), -1);
    const auto f = barFields(last().text);
    EXPECT_EQ(f[0], "I");
    EXPECT_EQ(f[1], "0");
    const int potions = stack(200, 5, 10);
    box->items[1] = potions;
    // The fourth field is the number of units to split off. Of the 5 potions 2 stay under the old
    // index in box slot 1, and the other 3 become a new item with an index of its own in bag slot
    // 12.
    request("I|101|12|3");
    EXPECT_EQ(remain(potions), 2);
    ASSERT_NE(bag(12), -1);
    EXPECT_NE(bag(12), potions);
    EXPECT_EQ(remain(bag(12)), 3);
    EXPECT_EQ(box->items[1], potions);
}

TEST_F(ItemBox, AMoveBetweenBagAndBoxQueuesTheMoversSaveWithTheBox) {
    GuildRecord* guild = NPC_ItemBoxGuild(npc);
    guild->serverNumber = SetupConfig.servernumber;
    guild->monsters[1].isUse = 1;
    // The fixture gives the player the guild's id but not this pointer. It is cleared again at the
    // end of the test, before TearDown frees the guild.
    CHAR_setPtr(talker, CHAR_GUILD_PTR, guild);
    // Walks the 8 entries of the queue set up in SetUp and keeps the character saves that still
    // wait, so other jobs do not disturb the counts.
    const auto saves = [] {
        std::vector<const DbJob*> out;
        for (int i = 0; i < 8; ++i)
            if (const DbJob* j = DB_getJob(i);
                j && j->state == DBJOB_WAITING && j->command == DBCMD_SAVE_CHAR)
                out.push_back(j);
        return out;
    };
    give(talker, 10, stack(100, 1, 1));
    open();
    request("I|10|100");
    ASSERT_EQ(saves().size(), 1u);
    // The player's save carries a copy of the box. Were just one side stored, an item moved
    // between them could be lost or doubled after a restart.
    ASSERT_NE(saves()[0]->guildCopy, nullptr);
    ASSERT_NE(saves()[0]->guildCopy->boxes, nullptr);
    // Of the 20 slots just the one that holds an item is in the copy.
    EXPECT_EQ(saves()[0]->guildCopy->boxes->items.size(), 1u);
    // Within the box nobody's bag changes: no save.
    request("I|100|101");
    EXPECT_EQ(saves().size(), 1u);
    talker->data[CHAR_GOLD] = 500;
    request("G|200");
    EXPECT_EQ(saves().size(), 2u);
    CHAR_setPtr<GuildRecord>(talker, CHAR_GUILD_PTR, nullptr);
}

TEST_F(ItemBox, AStackMergesUpToItsSizeAndLeavesTheRest) {
    const int seven = stack(200, 7, 10);
    const int eight = stack(200, 8, 10);
    give(talker, 9, seven);
    box->items[4] = eight;
    open();
    // Together the stacks have 15 units and one stack holds 10, so the target fills from 8 to 10
    // and takes 2. The other 5 stay in bag slot 9 under their old index.
    request("I|9|104");
    EXPECT_EQ(remain(eight), 10);
    EXPECT_EQ(remain(seven), 5);
    EXPECT_EQ(bag(9), seven);
}

TEST_F(ItemBox, RefusedItemMovesChangeNothing) {
    const int keep = stack(100, 1, 1);
    const int vanishing = stack(101, 1, 1);
    // The flag marks an item that is dropped at logout, and such an item may not enter the box.
    ITEM_setInt(vanishing, ITEMSET_DROPATLOGOUT, 1);
    give(talker, 9, keep);
    give(talker, 10, vanishing);
    give(talker, 3, stack(102, 1, 1));
    open();
    // In turn: the item that vanishes, a filled slot below the bag's first slot 9, a target one
    // past the last box slot 119, a move onto itself, an empty slot, a number just under the box
    // range, an unknown letter and a missing letter.
    for (const char* r :
         {"I|10|100", "I|3|100", "I|9|120", "I|9|9", "I|0|100", "I|99|100", "X|9|100", "|9"}) {
        request(r);
        EXPECT_EQ(box->items[0], -1) << r;
    }
    EXPECT_EQ(bag(9), keep);
    EXPECT_EQ(bag(10), vanishing);
    // A box item may not swap onto an item that vanishes at logout either.
    box->items[2] = stack(103, 1, 1);
    request("I|102|10");
    EXPECT_EQ(bag(10), vanishing);
}

TEST_F(ItemBox, ASlotPastTheUsableBagIsRefused) {
    talker->data[CHAR_ITEMLIMIT] = 20;
    // The count depends on the item limit set just above. As slots start at 0, the count itself is
    // the first number refused, and one less is the last one accepted.
    const int usable = CHAR_usableItemSlots(talker);
    box->items[0] = stack(100, 1, 1);
    open();
    request(("I|100|" + std::to_string(usable)).c_str());
    EXPECT_NE(box->items[0], -1);
    request(("I|100|" + std::to_string(usable - 1)).c_str());
    EXPECT_EQ(box->items[0], -1);
}

TEST_F(ItemBox, ASplitWithoutAFreeItemIndexChangesNothing) {
    const int potions = stack(200, 5, 10);
    box->items[0] = potions;
    std::vector<int> filler;
    // Each index is marked as used so that it counts as taken, until the call finds none and
    // returns a negative number. A split needs a second index, so it must fail before any unit
    // leaves the stack.
    for (int i; (i = ITEM_allocItemIndex()) >= 0;) {
        ITEM_itemArray[i].used = 1;
        filler.push_back(i);
    }
    open();
    request("I|100|9|2");
    EXPECT_EQ(remain(potions), 5);
    EXPECT_EQ(bag(9), -1);
    EXPECT_EQ(last().number, -1);
    // The fillers are released here, so later tests find the item table as it was.
    for (int i : filler) ITEM_deleteItem(i, __FILE__, __LINE__);
}

TEST_F(ItemBox, AMemoWithABarStaysOneField) {
    const int note = stack(100, 1, 1);
    ITEM_setMemo(note, "a|b");
    box->items[0] = note;
    talk();
    const auto f = barFields(last().text);
    // The total is 297 fields, the same as for an empty box. A bar sent as it stands in the memo
    // would make it 298 and shift every field after it.
    EXPECT_EQ(f.size(), 1u + 20 * 6 + 5 * 35 + 1);
}

TEST_F(ItemBox, ABadBoxEntryIsReportedAndCleared) {
    box->items[3] = 60;  // no item in use
    const std::string out = maptest::captured([&] { talk(); });
    EXPECT_NE(out.find(" err "), std::string::npos);
    EXPECT_EQ(box->items[3], -1);
}

TEST_F(ItemBox, APetPutInAndTakenBackWithinTheLoopNeedsNoJob) {
    Chara* p = carried(10);
    std::snprintf(CHAR_getChar(p, CHAR_OWNTITLE), 32, "%s", "x|y");
    open();
    request("P|0|100");
    EXPECT_EQ(CHAR_getPet(talker, 0), nullptr);
    EXPECT_EQ(box->pets[0].used, 1);
    EXPECT_EQ(box->pets[0].boxPosition, 0);
    // The box keeps the live pet itself until a store job has run. That is why taking it back
    // gives the same pointer below and leaves no job waiting.
    EXPECT_EQ(box->petSlots[0].kept, p);
    const auto f = barFields(last().text);
    ASSERT_EQ(f.size(), 2u + 35);
    EXPECT_EQ(f[2], "x\\zy") << "the given name is escaped";
    request("P|100|2");
    EXPECT_EQ(CHAR_getPet(talker, 2), p);
    EXPECT_EQ(box->pets[0].used, 0);
    EXPECT_EQ(box->petSlots[0].kept, nullptr);
    EXPECT_EQ(DB_getQueueCounts().waiting, 0);
}

TEST_F(ItemBox, AStoredPetTakesThePlayersFightingAndWalkingMarksWithIt) {
    Chara* p = carried(10);
    p->data[CHAR_PET_DEPARTUREBATTLESTATUS] = 2 | CHAR_PETWALK_ASKS_TO_WALK;
    // Both marks hold a pet slot number. Slot 0 is empty once the pet is stored, so they must go
    // to -1, or they would point at whatever pet comes there next.
    talker->data[CHAR_DEFAULTPET] = 0;
    talker->data[CHAR_WALKINGPET] = 0;
    open();
    request("P|0|100");
    EXPECT_EQ(CHAR_getPet(talker, 0), nullptr);
    EXPECT_EQ(talker->data[CHAR_DEFAULTPET], -1);
    EXPECT_EQ(talker->data[CHAR_WALKINGPET], -1);
    EXPECT_EQ(p->data[CHAR_PET_DEPARTUREBATTLESTATUS], 0);
}

TEST_F(ItemBox, APetCarryingItemsStaysWithThePlayer) {
    Chara* p = carried(10);
    const int collar = stack(100, 1, 1);
    p->data[CHAR_ITEMINDEX + 0] = collar;
    // The collar is linked both ways, from the pet's slot and from the item to its bearer, as for
    // an item that is really carried.
    ITEM_setCharPointer(collar, p);
    open();
    request("P|0|100");
    EXPECT_EQ(CHAR_getPet(talker, 0), p);
    EXPECT_EQ(box->pets[0].used, 0);
}

TEST_F(ItemBox, AStoredPetAboveTheLevelMarginStaysInTheBox) {
    talker->data[CHAR_LV] = 20;
    // The player is level 20 and the margin is 5: a pet of level 26 stays in the box and one of 25
    // comes out. Both go in without trouble, as the limit is checked when a pet is taken.
    for (int level : {26, 25}) {
        Chara* p = carried(level);
        open();
        request("P|0|100");
        request("P|100|0");
        if (level == 26) {
            EXPECT_EQ(box->pets[0].used, 1);
            EXPECT_EQ(CHAR_getPet(talker, 0), nullptr);
            const auto lines = systemLines();
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0], TRANSLATE_getText(511));
            // The refused pet is removed by hand, record and bookkeeping both, so that the round
            // with level 25 starts with an empty box slot 0.
            box->pets[0].used = 0;
            box->petSlots[0] = GuildBoxPetSlot{};
            CHAR_freeChara(p);
        } else {
            EXPECT_EQ(CHAR_getPet(talker, 0), p);
        }
    }
}

TEST_F(ItemBox, AFullBoxTakesNoSixthPetAndASwapReusesThePosition) {
    for (int k = 0; k < 5; ++k) {
        box->pets[k].used = 1;
        // The positions run against the slot numbers, so slot 0 has position 4 and the test can
        // tell the two apart.
        box->pets[k].boxPosition = 4 - k;
        box->pets[k].level = 1;
        std::snprintf(box->pets[k].name, 32, "stored%d", k);
    }
    Chara* mine = carried(5);
    open();
    // Every box slot holds a pet: the request swaps the player's pet with the stored one of slot 0,
    // which is read back from the database; the player's pet takes its position 4.
    request("P|0|100");
    EXPECT_EQ(box->pets[0].used, 1);
    EXPECT_EQ(box->pets[0].boxPosition, 4);
    EXPECT_EQ(box->petSlots[0].kept, mine);
    Chara* taken = CHAR_getPet(talker, 0);
    ASSERT_NE(taken, nullptr);
    ASSERT_NE(taken, mine);
    EXPECT_STREQ(CHAR_getChar(taken, CHAR_NAME), "stored0");
    // A pet waiting for its row is marked 4, and it becomes 1 when the take job has filled it in.
    // Until then slot 0 tracks two pets: the one stored now as kept and the one taken out as
    // loading.
    EXPECT_EQ(taken->data[CHAR_ACTIVE], 4);
    EXPECT_EQ(box->petSlots[0].loading, taken);
    EXPECT_EQ(DB_getQueueCounts().waiting, 1);
    // The store of the player's pet waits for the read of the old row.
    request("C");
    NPC_ItemBoxLoop(npc);
    // Both pets share position 4. A store that ran before the read could replace the row that the
    // taken pet still needs.
    EXPECT_EQ(box->petSlots[0].storeJob, 0);
    EXPECT_EQ(DB_getQueueCounts().waiting, 1);
}

TEST_F(ItemBox, SwappingBoxSlotsMovesRecordsAndBookkeeping) {
    Chara* p = carried(3);
    open();
    request("P|0|100");
    request("P|100|104");
    EXPECT_EQ(box->pets[0].used, 0);
    EXPECT_EQ(box->pets[4].used, 1);
    // The live pet must move along with its record, or the store for slot 4 would have no pet to
    // save.
    EXPECT_EQ(box->petSlots[4].kept, p);
    EXPECT_EQ(box->petSlots[0].kept, nullptr);
    EXPECT_EQ(barFields(last().text)[0], "P");
}

TEST_F(ItemBox, ASlotWhosePetIsStillLoadingRefusesASecondTake) {
    box->pets[0].used = 1;
    box->pets[0].boxPosition = 0;
    open();
    request("P|100|0");
    Chara* taken = CHAR_getPet(talker, 0);
    ASSERT_NE(taken, nullptr);
    // Another stored pet arrives in the slot meanwhile (a swap); the load still runs.
    box->pets[0].used = 1;
    box->pets[0].boxPosition = 1;
    ASSERT_NE(box->petSlots[0].loading, nullptr);
    request("P|100|1");
    EXPECT_EQ(CHAR_getPet(talker, 1), nullptr);
    EXPECT_EQ(box->pets[0].used, 1);
}

TEST_F(ItemBox, ALoadingPetMovedOutOfTheCarriedSlotsStillGoesBackToTheBox) {
    box->pets[2].used = 1;
    box->pets[2].boxPosition = 3;
    std::snprintf(box->pets[2].name, 32, "%s", "owl");
    open();
    request("P|102|0");
    Chara* taken = CHAR_getPet(talker, 0);
    ASSERT_NE(taken, nullptr);
    CharaPlayerExt* ext = CHAR_getPlayerExt(talker);
    // Moves the pet by hand to the house slots. The return must look there as well, free the
    // half-loaded entry and refill the box record with position 3, which differs from slot number
    // 2 on purpose.
    ext->pets[0] = nullptr;
    ext->housePets[0] = taken;
    NPC_ItemBoxReturnLoadingPets(talker);
    EXPECT_EQ(ext->housePets[0], nullptr);
    EXPECT_EQ(taken->data[CHAR_USE], 0);
    EXPECT_EQ(box->pets[2].used, 1);
    EXPECT_EQ(box->pets[2].boxPosition, 3);
    EXPECT_STREQ(box->pets[2].name, "owl");
    EXPECT_EQ(box->petSlots[2].loading, nullptr);
}

TEST_F(ItemBox, WithoutAHolderTheLoopQueuesOneStorePerPass) {
    carried(3);
    carried(4);
    open();
    request("P|0|100");
    request("P|1|101");
    NPC_ItemBoxLoop(npc);  // held: nothing queued
    EXPECT_EQ(DB_getQueueCounts().waiting, 0);
    // Storing waits until nobody holds the box, since a holder may still take the pet back. After
    // that each pass queues one store, so slot 1 has to wait for the second pass.
    request("C");
    NPC_ItemBoxLoop(npc);
    EXPECT_EQ(DB_getQueueCounts().waiting, 1);
    EXPECT_NE(box->petSlots[0].storeJob, 0);
    EXPECT_EQ(box->petSlots[1].storeJob, 0);
    NPC_ItemBoxLoop(npc);
    EXPECT_EQ(DB_getQueueCounts().waiting, 2);
}

TEST_F(ItemBox, AnNpcWithoutABoxServesNobody) {
    // The three arguments name a guild that is not in the list, a box of guild 7 that the fixture
    // did not set up, and nothing at all.
    become("ItemBox", "99|1");
    talk();
    EXPECT_EQ(last().number, -1);
    become("ItemBox", "7|3");
    talk();
    EXPECT_EQ(last().number, -1);
    become("ItemBox", "");
    talk();
    EXPECT_EQ(last().number, -1);
}

// The same box over a real tbl_guildItemBoxPet: the store and take jobs of the pet slots.
class ItemBoxTable : public ItemBox, protected scripttest::ScriptCalls {
  protected:
    void SetUp() override {
        ItemBox::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone, so without this
        // check the setup would go on with a half-built fixture.
        if (HasFatalFailure()) return;
        savedScript_ = Script_Lua;
        openScript(nullptr);
        dbtest::configureSqlite();
        ORM_initSessionPool();
        maptest::captured([] { DB_runMigrations(); });
        ASSERT_EQ(DB_initQueue(8), 1);
    }
    void TearDown() override {
        // Script and session pool are closed before the base fixture frees the guild and the
        // characters, and the global script state gets its old value back.
        closeScript();
        Script_Lua = savedScript_;
        ORM_closeSessionPool();
        ItemBox::TearDown();
    }
    static int rows() { return e2e::count("SELECT count(*) FROM tbl_guildItemBoxPet"); }
    // The talker puts its first pet into the box, closes the window, and the loop's store job runs.
    void storeFirstPetAndSave() {
        // The window must be closed before the loop runs, because a held box queues no store. The
        // loop just queues the job; the last call runs it and writes the row.
        open();
        request("P|0|100");
        request("C");
        NPC_ItemBoxLoop(npc);
        DB_finishQueuedJobs(1000);
    }

  private:
    // As a member it is built before SetUp configures the database and destroyed after TearDown
    // has closed the session pool.
    dbtest::InTempDir dir_;
    lua_State* savedScript_ = nullptr;
};

TEST_F(ItemBoxTable, APetStoredByTheLoopComesBackThroughTheTable) {
    Chara* p = carried(12);
    std::snprintf(CHAR_getChar(p, CHAR_NAME), 32, "%s", "wolf");
    std::snprintf(CHAR_getChar(p, CHAR_OWNTITLE), 32, "%s", "Rex");
    p->data[CHAR_EXP] = 4321;
    storeFirstPetAndSave();
    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(box->pets[0].used, 1);
    EXPECT_EQ(box->petSlots[0].kept, nullptr);
    EXPECT_EQ(p->data[CHAR_USE], 0) << "the stored pet's entry is free again";
    // The old entry is free by now, so the pet comes back in a new one. Title and level are there
    // at once, while the experience is checked after the take job has read the row.
    open();
    request("P|100|1");
    Chara* back = CHAR_getPet(talker, 1);
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(CHAR_getChar(back, CHAR_OWNTITLE), "Rex");
    EXPECT_EQ(back->data[CHAR_LV], 12);
    EXPECT_EQ(back->data[CHAR_ACTIVE], 4);
    EXPECT_EQ(box->pets[0].used, 0);
    // The row stays until the pet holds its data.
    EXPECT_EQ(rows(), 1);
    DB_finishQueuedJobs(1000);
    EXPECT_EQ(back->data[CHAR_ACTIVE], 1);
    EXPECT_EQ(back->data[CHAR_EXP], 4321);
    EXPECT_EQ(rows(), 0);
    EXPECT_EQ(CHAR_getPetOwner(back), talker);
}

TEST_F(ItemBoxTable, APetTakenBackBeforeItsStoreRanLeavesNoRow) {
    Chara* p = carried(12);
    open();
    request("P|0|100");
    request("C");
    NPC_ItemBoxLoop(npc);
    // The store is queued but has not run, so the box still has the live pet and can hand back the
    // same one.
    ASSERT_NE(box->petSlots[0].storeJob, 0);
    open();
    request("P|100|0");
    EXPECT_EQ(CHAR_getPet(talker, 0), p);
    // A newer pet put in meanwhile takes another position.
    Chara* q = carried(8);
    // The first pet is back in slot 0, so the new one went to a later slot, which is looked up
    // here because carried() does not return it.
    const int qSlot = CHAR_getPet(talker, 1) == q ? 1 : 2;
    request(("P|" + std::to_string(qSlot) + "|101").c_str());
    // Position 0 still has work waiting in the queue. A second pet given the same position could
    // have its row mixed up with that of the first.
    EXPECT_NE(box->pets[1].boxPosition, 0);
    DB_finishQueuedJobs(1000);
    EXPECT_EQ(rows(), 0);
    // The late store must not free the entry as it does after a normal store, because the pet is
    // with its player again.
    EXPECT_EQ(p->data[CHAR_USE], 1);
    request("C");
    NPC_ItemBoxLoop(npc);
    DB_finishQueuedJobs(1000);
    EXPECT_EQ(rows(), 1);
    // The count of jobs per position must fall back to 0 when they are done.
    EXPECT_EQ(box->rowJobs[0] + box->rowJobs[1], 0);
}

// The owner leaves (or is saved) while a pet taken out is still waiting for its row: the row stays the
// pet's one copy, and the box shows it again.
TEST_F(ItemBoxTable, AnOwnerLeavingWhileItsPetLoadsLeavesThePetInTheBox) {
    Chara* p = carried(12);
    std::snprintf(CHAR_getChar(p, CHAR_NAME), 32, "%s", "wolf");
    p->data[CHAR_EXP] = 4321;
    storeFirstPetAndSave();
    ASSERT_EQ(rows(), 1);
    open();
    request("P|100|1");
    Chara* back = CHAR_getPet(talker, 1);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->data[CHAR_ACTIVE], 4);
    EXPECT_TRUE(NPC_ItemBoxPetLoading(back));
    Chara* copy = CHAR_makeSaveCopy(talker);
    ASSERT_NE(copy, nullptr);
    // The row is the pet's one copy while it loads. A save that included the half-filled pet would
    // make a second one.
    EXPECT_EQ(CHAR_getPlayerExt(copy)->pets[1], nullptr) << "a save keeps no copy of the loading pet";
    CHAR_freeSaveCopy(copy);
    NPC_ItemBoxReturnLoadingPets(talker);
    EXPECT_EQ(CHAR_getPet(talker, 1), nullptr);
    EXPECT_EQ(back->data[CHAR_USE], 0);
    EXPECT_EQ(box->pets[0].used, 1);
    EXPECT_EQ(box->pets[0].boxPosition, 0);
    EXPECT_STREQ(box->pets[0].name, "wolf");
    EXPECT_EQ(box->petSlots[0].loading, nullptr);
    // The take job is still in the queue although its pet is gone. It must end without deleting
    // the row and give back its count for position 0.
    DB_finishQueuedJobs(1000);
    EXPECT_EQ(rows(), 1) << "the row still holds the pet";
    EXPECT_EQ(box->rowJobs[0], 0);
    // Taken again later, it comes back whole, once.
    open();
    request("P|100|2");
    Chara* again = CHAR_getPet(talker, 2);
    ASSERT_NE(again, nullptr);
    DB_finishQueuedJobs(1000);
    EXPECT_EQ(again->data[CHAR_EXP], 4321);
    EXPECT_EQ(rows(), 0);
}

TEST_F(ItemBoxTable, ATakeThatCannotReadTheTableGivesThePetBackToTheBox) {
    Chara* p = carried(12);
    std::snprintf(CHAR_getChar(p, CHAR_NAME), 32, "%s", "wolf");
    storeFirstPetAndSave();
    ASSERT_EQ(rows(), 1);
    open();
    request("P|100|1");
    ASSERT_NE(CHAR_getPet(talker, 1), nullptr);
    SqlConn conn;
    // With the table renamed the read of the row fails. The name is put back before the rows are
    // counted, which shows that the failed take left the row in place.
    ASSERT_TRUE(conn.exec("ALTER TABLE tbl_guildItemBoxPet RENAME TO box_pets_away"));
    maptest::captured([] { DB_finishQueuedJobs(1000); });
    ASSERT_TRUE(conn.exec("ALTER TABLE box_pets_away RENAME TO tbl_guildItemBoxPet"));
    EXPECT_EQ(CHAR_getPet(talker, 1), nullptr) << "no half-made copy stays with the player";
    EXPECT_EQ(box->pets[0].used, 1);
    EXPECT_STREQ(box->pets[0].name, "wolf");
    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(box->rowJobs[0], 0);
}

TEST_F(ItemBoxTable, AnOwnerLeavingAfterASwapGetsItsOwnPetBack) {
    Chara* p = carried(12);
    std::snprintf(CHAR_getChar(p, CHAR_NAME), 32, "%s", "wolf");
    storeFirstPetAndSave();
    ASSERT_EQ(rows(), 1);
    // The other four slots hold pets too: the box is full.
    for (int k = 1; k < 5; ++k) {
        box->pets[k].used = 1;
        box->pets[k].boxPosition = k;
        box->pets[k].level = 1;
    }
    Chara* mine = carried(5);
    open();
    request("P|0|100");
    ASSERT_EQ(box->petSlots[0].kept, mine);
    ASSERT_EQ(box->pets[0].boxPosition, 0);
    Chara* taken = CHAR_getPet(talker, 0);
    ASSERT_NE(taken, mine);
    request("C");
    // The wolf has to return to box slot 0, which the player's own pet holds since the swap. That
    // pet therefore goes back to the player's slot 0, and its store must never be queued.
    NPC_ItemBoxReturnLoadingPets(talker);
    EXPECT_EQ(CHAR_getPet(talker, 0), mine);
    EXPECT_EQ(CHAR_getPetOwner(mine), talker);
    EXPECT_EQ(box->petSlots[0].kept, nullptr);
    EXPECT_EQ(box->pets[0].used, 1);
    EXPECT_STREQ(box->pets[0].name, "wolf");
    DB_finishQueuedJobs(1000);
    NPC_ItemBoxLoop(npc);
    DB_finishQueuedJobs(1000);
    EXPECT_EQ(rows(), 1) << "only the stored pet's row, no second one";
    for (int k = 0; k < 5; ++k) EXPECT_EQ(box->petSlots[k].storeJob, 0);
}

// A seeded run of requests, right and wrong, with the jobs run now and then and the owner leaving now
// and then: every item and pet stays in one place and the gold only moves between the hand and the box.
TEST_F(ItemBoxTable, ASeededRunKeepsEveryItemPetAndCoinInOnePlace) {
    // The fixed seed makes a failure repeat on the next run of the same build.
    std::mt19937 random(37);
    talker->data[CHAR_GOLD] = 5000;
    box->gold = 40000;
    for (int i = 0; i < 4; ++i) carried(5 + 3 * i);
    // Slots 9 to 15 get three item ids and stacks of 1 to 5 units out of 6, so some moves merge
    // whole stacks, some leave a rest and some swap.
    for (int slot = 9; slot < 16; ++slot) give(talker, slot, stack(200 + slot % 3, 1 + slot % 5, 6));
    box->items[0] = stack(200, 4, 6);
    const int64_t gold = talker->data[CHAR_GOLD] + box->gold;
    auto placed = [&] {
        std::vector<int> out;
        for (int s = 0; s < CHAR_itemSlotNum(); ++s)
            if (bag(s) != -1) out.push_back(bag(s));
        for (int i : box->items)
            if (i != -1) out.push_back(i);
        return out;
    };
    // Items in use elsewhere are counted once at the start. A merge that empties a stack lowers
    // the used count and the placed count alike, so the difference must stay the same.
    const int otherItems = ITEM_getUsedCount() - static_cast<int>(placed().size());
    auto pets = [&] {
        int n = 0;
        // A pet being loaded counts with the player, as its box record is already unused. Each pet
        // is thus counted once, in whichever state it is.
        for (int k = 0; k < CHAR_MAXPETHAVE; ++k) n += CHAR_getPet(talker, k) != nullptr;
        for (const GuildBoxPet& r : box->pets) n += r.used;
        return n;
    };
    const int petCount = pets();
    // The numbers lie around the edges: below 0, the first bag slots, and both ends of the box
    // ranges, 100 to 104 for pets and 100 to 119 for items.
    const int numbers[] = {-1, 0, 1, 3, 7, 8, 9, 10, 12, 15, 27, 28, 99, 100, 101, 104, 105, 119, 120, 2};
    auto pick = [&] { return std::to_string(numbers[random() % std::size(numbers)]); };
    const char* letters[] = {"I", "I", "I", "P", "P", "D", "G", "C", "", "X"};
    int boxItems = 0, boxPets = 0, leaves = 0;
    bool goldMoved = false;
    for (int step = 0; step < 1500; ++step) {
        // Closing the window releases the box, so the player talks again whenever the holder is
        // gone. Otherwise the later requests would be refused without testing anything.
        if (box->holder != talker) talk();
        const std::string letter = letters[random() % std::size(letters)];
        std::string r = letter + "|" + pick() + "|" + pick();
        if (letter == "D" || letter == "G") r = letter + "|" + std::to_string(random() % 3000);
        if (random() % 3 == 0) r += "|" + pick();
        maptest::captured([&] { request(r.c_str()); });
        // Jobs run just every seventh step, so the requests between meet stores and loads that are
        // still waiting.
        if (step % 7 == 0) {
            maptest::captured([&] {
                NPC_ItemBoxLoop(npc);
                DB_finishQueuedJobs(1000);
            });
        }
        // Now and then the owner leaves (and comes back), some times while a pet is still loading.
        if (step % 11 == 5) {
            for (int k = 0; k < CHAR_MAXPETHAVE; ++k) leaves += NPC_ItemBoxPetLoading(CHAR_getPet(talker, k));
            NPC_ItemBoxReturnLoadingPets(talker);
        }
        clearSent();
        const auto items = placed();
        // Equal sizes mean that no item index is in two places. The next check finds the opposite
        // mistake, an item still in use that lies in neither the bag nor the box.
        ASSERT_EQ(std::set<int>(items.begin(), items.end()).size(), items.size()) << r;
        ASSERT_EQ(ITEM_getUsedCount() - otherItems, static_cast<int>(items.size())) << r;
        ASSERT_EQ(talker->data[CHAR_GOLD] + box->gold, gold) << r;
        ASSERT_EQ(pets(), petCount) << r;
        // Summed over all 1,500 steps, so the check for more than 1,500 afterwards asks for more
        // than one item in the box on average.
        for (int i : box->items) boxItems += i != -1;
        for (const GuildBoxPet& rec : box->pets) boxPets += rec.used;
        goldMoved = goldMoved || box->gold != 40000;
    }
    // The run did move things.
    EXPECT_GT(boxItems, 1500);
    EXPECT_GT(boxPets, 0);
    EXPECT_TRUE(goldMoved);
    EXPECT_GT(leaves, 0);
    request("C");
    maptest::captured([&] {
        // One store is queued per pass and the box has 5 pet slots, so 8 passes are enough to
        // write every pet that still waits.
        for (int pass = 0; pass < 8; ++pass) {
            NPC_ItemBoxLoop(npc);
            DB_finishQueuedJobs(1000);
        }
    });
    int stored = 0;
    for (const GuildBoxPet& r : box->pets) stored += r.used;
    EXPECT_EQ(rows(), stored) << "each stored pet has its one row";
}

}  // namespace

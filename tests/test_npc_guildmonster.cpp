// The guild monster's room NPCs on a fixture guild: the food box (right, one user, window, item moves
// and their refusals) and the monster (talker hold, frozen clock, walking to the food box and eating,
// escape on an empty floor, talk, feeding and renaming replies, the game masters' debug commands).

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_item.h"
#include "char/char_warp.h"
#include "core/translate.h"
#include "db/db_services.h"
#include "guild/guild_services.h"
#include "item/item.h"
#include "item/item_fields.h"
#include "npc/npc_foodbox.h"
#include "npc/npc_guildmonster.h"
#include "npc/npc_services.h"
#include "support/queued_random.h"
#include "test_npc_event_cmd_fixture.h"
#include "test_npc_type_fixture.h"
#include "test_world_fixture.h"

namespace {

// The texts "7|1" handed to become() and the expected log lines spell out kGuild and kRoom as
// digits, so changing either constant means changing those strings too. otherNpc() builds its
// argument from the constants.
constexpr int kGuild = 7;
constexpr int kRoom = 1;       // the room index of the NPCs' argument
constexpr int kTitle = 3;      // a title with the food-box right
// Paired with kTitle: one title holds nothing but the tested right and the other holds everything
// except it, so a refusal can be traced to that single right.
constexpr int kNoRight = 5;    // a title with every other right
constexpr int kFoodType = 20;  // item type of an ordinary food row
constexpr int kSpecialType = 21;
constexpr int kInedibleType = 22;

// Food rows for types 0..22: 20 ordinary, 21 special, 22 not edible; the rest zero (ordinary).
std::vector<GuildMonsterFoodRow> foodRows() {
    // The row index is the item type, so 23 rows cover types 0 to 22. An item of type 99, used
    // among the refused moves, therefore has no row at all.
    std::vector<GuildMonsterFoodRow> rows(23);
    rows[kSpecialType].kind = 2;
    rows[kInedibleType].kind = 1;
    return rows;
}

// The guild with its room record, made the guild list while a test runs; the monster and food tables
// put back afterwards.
class GuildRoomNpc : public npctypetest::NpcTypeFixture<eventtest::EventCmdFixture> {
  protected:
    // Builds the world first, then a guild with one room record, and last makes that guild the
    // global list. Derived fixtures create their NPC after this, because the NPC's init looks up
    // the guild and room named in its argument.
    void SetUp() override {
        NpcTypeFixture::SetUp();
        // The 16 entries match the loop bound in jobs(); a larger queue would need that loop
        // widened as well.
        ASSERT_EQ(DB_initQueue(16), 1);
        guild_ = GUILD_allocGuild();
        guild_->guildID = kGuild;
        // commition is indexed by title id. Title 0 is the master with all rights, and titles left
        // unset here are not used by these tests as holders of a right.
        guild_->commition[0] = GUILD_RIGHTS_MASTER;
        guild_->commition[kTitle] = GUILD_RIGHT_MONSTER;
        guild_->commition[kNoRight] = GUILD_RIGHTS_MASTER & ~GUILD_RIGHT_MONSTER;
        // A pointer into the guild's own array, not a copy: what a test writes here is what the
        // NPC code reads. It is valid until TearDown frees the guild.
        record = &guild_->monsters[kRoom];
        record->isUse = 1;
        // Two numberings meet here: slotIndex counts from 0 and equals the room in the NPC
        // argument, while roomID is one higher, so room 1 has roomID 2.
        record->roomID = kRoom + 1;
        record->slotIndex = kRoom;
        record->maxIntake = 100;
        std::snprintf(record->monsterName, sizeof record->monsterName, "Rex");
        // -1 marks an empty place. Zero would not do, since unitsById() counts index 0 as a broken
        // entry.
        for (int32_t& f : record->foodBox) f = -1;
        // The globals are saved before anything replaces them, so TearDown can put back exactly
        // what was there and later tests do not see this fixture's guild, tables or clock flag.
        savedList_ = GUILD_list;
        GUILD_list = guild_;
        savedFood_ = GUILD_monsterFoodTable;
        savedFoodNum_ = GUILD_monsterFoodNum;
        savedRank_ = GUILD_monsterRankTable;
        savedRankNum_ = GUILD_monsterRankNum;
        savedClock_ = GuildMonsterClockFlag;
        member(talker, kTitle);
    }
    // The list is restored before the guild is freed, so GUILD_list does not point at freed
    // memory. The table pointers must go back too, because they may point into food_ and rank_,
    // which die with the fixture.
    void TearDown() override {
        GUILD_list = savedList_;
        GUILD_freeGuild(guild_);
        GUILD_monsterFoodTable = savedFood_;
        GUILD_monsterFoodNum = savedFoodNum_;
        GUILD_monsterRankTable = savedRank_;
        GUILD_monsterRankNum = savedRankNum_;
        GuildMonsterClockFlag = savedClock_;
        NpcTypeFixture::TearDown();
    }
    // Sets membership by writing the two player fields directly, with no check of the title. That
    // lets a test use a title such as 40, which lies outside the rights table.
    static void member(Chara* c, int title, int guild = kGuild) {
        CHAR_getPlayerAux(c)->data[CHAR_AUX_GUILDID] = guild;
        CHAR_getPlayerAux(c)->data[CHAR_AUX_TITLEID] = title;
    }
    static void debug(Chara* c, bool on = true) {
        CHAR_setWorkFlg(__FILE__, __LINE__, c, CHAR_WORKFLG_DEBUGMODE, on ? 1 : 0);
    }
    // The global table receives a bare pointer into food_, so the rows must live in the fixture. A
    // local vector would leave the pointer dangling as soon as this method returned.
    void useFoodRows() {
        food_ = foodRows();
        GUILD_monsterFoodTable = food_.data();
        GUILD_monsterFoodNum = static_cast<int>(food_.size());
    }
    // One growth stage whose escape limit is 5.
    void useRankRow() {
        // Starts from a zeroed row so that values of an earlier call do not remain; just the two
        // limits below differ from zero.
        rank_ = GuildMonsterRankRow{};
        rank_.escapeLimit = 5;
        rank_.overdueYears = 3;
        GUILD_monsterRankTable = &rank_;
        GUILD_monsterRankNum = 1;
    }
    // A second NPC of a type on the fixture NPC's floor, made as the generation makes it.
    Chara* otherNpc(const char* type, int x, int y) {
        Chara* c = placeChara(2, CHAR_TYPENPC, MAPSET_NORMAL, npc->data[CHAR_FLOOR], x, y);
        // The character is given a raw pointer to its argument text, so the string is kept in
        // args_ and not in a local that would end with this method.
        args_.push_back(std::to_string(kGuild) + "|" + std::to_string(kRoom));
        CHAR_setPtr(c, CHAR_NPC_ARGUMENT_PTR, args_.back().data());
        const int row = NPC_findTypeByName(type);
        EXPECT_GE(row, 0);
        NPC_setCharaHandlers(c, NpcTypeTable[row].handlers);
        // The init may print an entry line, which is swallowed here. GoogleTest allows one stdout
        // capture at a time, so do not call this method while a test is already capturing.
        testing::internal::CaptureStdout();
        EXPECT_EQ(NpcTypeTable[row].handlers.init(c), 1);
        testing::internal::GetCapturedStdout();
        return c;
    }
    // Makes an unowned item; the caller places it in a bag slot or a box place. With the defaults
    // it is a single unit of edible food with stack size 1, so it can neither split nor merge.
    static int food(int id, int units = 1, int max = 1, int type = kFoodType) {
        return worldtest::makeItem(id, type, units, max);
    }
    // In these tests slots 2 and 3 stand for equipment and slots from 8 up for the bag. An empty
    // slot reads as -1.
    int bag(int slot) { return CHAR_getItemIndex(__FILE__, __LINE__, talker, slot); }
    static int remain(int index) { return ITEM_getInt(index, ITEMSET_REMAIN); }
    static std::string text(int id) { return TRANSLATE_getText(id); }
    static int jobs(int command) {
        // Counts waiting jobs only, so one that a worker had already taken would not be included.
        int n = 0;
        for (int i = 0; i < 16; ++i)
            if (DbJob* j = DB_getJob(i); j && j->state == DBJOB_WAITING && j->command == command) ++n;
        return n;
    }

    GuildRecord* guild() { return guild_; }

    GuildMonsterRecord* record = nullptr;

  private:
    GuildRecord* guild_ = nullptr;
    GuildRecord* savedList_ = nullptr;
    // Storage behind the global table pointers set by useFoodRows() and useRankRow(); it must
    // outlive each use of those globals.
    std::vector<GuildMonsterFoodRow> food_;
    GuildMonsterRankRow rank_{};
    const GuildMonsterFoodRow* savedFood_ = nullptr;
    int savedFoodNum_ = 0;
    const GuildMonsterRankRow* savedRank_ = nullptr;
    int savedRankNum_ = 0;
    int savedClock_ = 0;
};

// ---- the food box ------------------------------------------------------------------------------------

class FoodBox : public GuildRoomNpc {
  protected:
    // The food rows go in before the NPC is made, and whatever the setup sent is dropped so that
    // last() and systemLines() show only what the test itself causes.
    void SetUp() override {
        GuildRoomNpc::SetUp();
        useFoodRows();
        become("FoodBox", "7|1");
        clearSent();
    }
    // Makes the talker the box's user, then forgets the full window, so that a window seen later
    // must be the answer to a move.
    void open() {
        talk();
        clearSent();
    }
    // A move reads "I|from|to|count". Positions below 100 are the player's slots and 100 + p is
    // box place p, so "I|8|101|2" moves 2 units from slot 8 to place 1. A count of -1 means the
    // whole stack.
    void move(const std::string& data) { reply(NPC_FOODBOX_WINDOW, 0, data.c_str()); }
};

TEST_F(FoodBox, TheWholeWindowListsTwentyPlacesAndTenEmptyOnes) {
    EXPECT_EQ(npc->data[CHAR_WHICHTYPE], NPC_KIND_FOODBOX);
    EXPECT_EQ(npc->data[CHAR_LOOPINTERVAL], 2000);
    EXPECT_EQ(record->foodBoxNpc, npc);
    talk();
    // Each entry takes six separators, so 20 places and 10 empty entries make 30 x 6 = 180 bars
    // between the leading "A|" and the closing "0".
    const Window w = last();
    EXPECT_EQ(w, (Window{34, 0, NPC_FOODBOX_WINDOW, npc->data[CHAR_OBJINDEX],
                         "A|" + std::string(30 * 6, '|') + "0"}));
    EXPECT_EQ(NPC_FoodBoxUser(npc), talker);
    // The box's places stay the record's: the NPC's own item slots hold nothing.
    for (int s = 0; s < CHAR_itemSlotNum(); ++s) EXPECT_EQ(npc->data[CHAR_ITEMINDEX + s], -1);
}

TEST_F(FoodBox, AnEntryNamingNoLiveItemIsClearedAndShownEmpty) {
    // The index stays inside the item array but its item is marked unused, so a range check alone
    // would accept it.
    const int dead = food(1);
    ITEM_itemArray[dead].used = 0;
    record->foodBox[2] = dead;
    const int live = food(2);
    record->foodBox[0] = live;
    talk();
    const Window w = last();
    // Building the window also repairs the record: the dead index is replaced by -1, while the
    // live neighbour keeps its place.
    EXPECT_EQ(record->foodBox[2], -1);
    EXPECT_EQ(record->foodBox[0], live);
    EXPECT_EQ(w.text.rfind("A|", 0), 0u);
    EXPECT_NE(w.text.find("item2"), std::string::npos) << w.text;
    // The last 61 characters are ten empty entries of six bars each, followed by the closing "0".
    EXPECT_EQ(w.text.substr(w.text.size() - 61), std::string(60, '|') + "0");
}

TEST_F(FoodBox, WithoutTheRightTalksAndRepliesHear1481) {
    struct Case {
        int title, guild;
        bool talkTold, replyTold;
    } cases[] = {
        {kNoRight, kGuild, true, true},  // a member without the food-box right
        {kTitle, 8, true, false},        // another guild: told on talking, its replies ignored
        {40, kGuild, true, true},        // a title past 31 has no rights
    };
    for (const Case& c : cases) {
        // The refused talk leaves the box without a user, and the reply is sent all the same. This
        // shows that rights are tested again on replies and not just when the window opens.
        member(talker, c.title, c.guild);
        talk();
        EXPECT_EQ(systemLines(),
                  c.talkTold ? std::vector<std::string>{text(1481)} : std::vector<std::string>{});
        EXPECT_EQ(NPC_FoodBoxUser(npc), nullptr);
        clearSent();
        move("I|8|100|-1");
        EXPECT_EQ(systemLines(),
                  c.replyTold ? std::vector<std::string>{text(1481)} : std::vector<std::string>{});
        clearSent();
    }
    // A game master in debug mode needs neither the guild nor the right.
    member(talker, kNoRight, 8);
    // The talker still has the foreign guild and a title without the right, so the debug flag
    // alone must open the window.
    debug(talker);
    talk();
    EXPECT_EQ(last().number, NPC_FOODBOX_WINDOW);
}

TEST_F(FoodBox, TalksFromTwoCellsAwayAreIgnored) {
    // The talker starts on the cell next to the NPC, so one step further west makes the distance
    // two.
    talker->data[CHAR_X] -= 1;
    talk();
    // A window number of -1 stands for no window sent.
    EXPECT_EQ(last().number, -1);
    EXPECT_TRUE(systemLines().empty());
}

TEST_F(FoodBox, ASecondUserHears1479UntilTheFirstWalksAway) {
    open();
    Chara* other = player(2, "bob", 12, 11);
    member(other, kTitle);
    talk(other);
    EXPECT_EQ(systemLines(2), std::vector<std::string>{text(1479)});
    // The loop must keep a user who has not moved, otherwise the second player could take the box
    // in the middle of use.
    NPC_FoodBoxLoop(npc);
    EXPECT_EQ(NPC_FoodBoxUser(npc), talker);
    // One step is enough to lose the box: the user has to stay on the cell from which it was
    // opened. Only after this loop can the other player's talk succeed.
    talker->data[CHAR_Y] += 1;
    NPC_FoodBoxLoop(npc);
    EXPECT_EQ(NPC_FoodBoxUser(npc), nullptr);
    talk(other);
    EXPECT_EQ(NPC_FoodBoxUser(npc), other);
}

TEST_F(FoodBox, TheUsersReplyFromElsewhereFreesTheBox) {
    open();
    // No loop runs between the step and the reply, so the reply handler itself has to notice that
    // the user left his cell.
    talker->data[CHAR_Y] += 1;
    move("I|8|100|-1");
    EXPECT_EQ(NPC_FoodBoxUser(npc), nullptr);
}

TEST_F(FoodBox, ABagItemGoesIntoAnEmptyPlace) {
    const int potion = food(9001);
    CHAR_setItemIndex(__FILE__, __LINE__, talker, 8, potion);
    open();
    // Slot 8 to place 100 - 100 = 0, whole stack.
    move("I|8|100|-1");
    EXPECT_EQ(bag(8), -1);
    EXPECT_EQ(record->foodBox[0], potion);
    // A box place belongs to the record and not to a character, so the item must lose its owner
    // pointer when it leaves the bag.
    EXPECT_EQ(ITEM_getCharPointer(potion), nullptr);
    const Window w = last();
    EXPECT_EQ(w.type, 34);
    EXPECT_EQ(w.number, NPC_FOODBOX_WINDOW);
    // A move is answered with a partial window that starts with "I|" and the index of the changed
    // place, not with the full "A|" list.
    EXPECT_EQ(w.text.rfind("I|0|", 0), 0u) << w.text;
    EXPECT_NE(w.text.find("item9001"), std::string::npos);
}

TEST_F(FoodBox, StacksSplitMergeAndTradePlaces) {
    // The four cases below share one open window but use different slots, places and item ids, so
    // the result of one cannot influence the next.
    open();
    // A stack of 5 moved with count 2 onto an empty place leaves 3 in the bag.
    const int five = food(10, 5, 10);
    CHAR_setItemIndex(__FILE__, __LINE__, talker, 8, five);
    move("I|8|101|2");
    // Stops the test here if the split failed, since the next lines read the item at this index.
    ASSERT_NE(record->foodBox[1], -1);
    // Splitting creates a new item for the moved part, and the original index stays in the bag
    // with the rest: 5 - 2 = 3.
    EXPECT_NE(record->foodBox[1], five);
    EXPECT_EQ(remain(record->foodBox[1]), 2);
    EXPECT_EQ(remain(five), 3);
    EXPECT_EQ(bag(8), five);

    // 8 units onto a place holding 7 of a stack size of 10: 3 move, 5 stay.
    const int eight = food(11, 8, 10);
    const int seven = food(11, 7, 10);
    CHAR_setItemIndex(__FILE__, __LINE__, talker, 9, eight);
    // The place is filled directly in the record, which spares a second move. The free room is 10
    // - 7 = 3, so 8 - 3 = 5 units remain in the bag.
    record->foodBox[2] = seven;
    move("I|9|102|-1");
    EXPECT_EQ(remain(seven), 10);
    EXPECT_EQ(remain(eight), 5);
    EXPECT_EQ(bag(9), eight);

    // A stack merged whole goes away.
    const int two = food(12, 2, 10);
    const int three = food(12, 3, 10);
    CHAR_setItemIndex(__FILE__, __LINE__, talker, 10, two);
    record->foodBox[3] = three;
    move("I|10|103|-1");
    EXPECT_EQ(remain(three), 5);
    EXPECT_EQ(bag(10), -1);
    // Once all its units are merged the source item must be released, otherwise an item without a
    // place would stay in use.
    EXPECT_FALSE(ITEM_itemArray[two].used);

    // A bag stack onto a full stack of the same item trades places: the box item comes into the bag.
    const int partial = food(13, 4, 10);
    const int fullStack = food(13, 10, 10);
    CHAR_setItemIndex(__FILE__, __LINE__, talker, 11, partial);
    record->foodBox[4] = fullStack;
    move("I|11|104|-1");
    // A full stack has no room for even one unit, so a merge is impossible and the two items
    // change places whole, with both indexes unchanged.
    EXPECT_EQ(bag(11), fullStack);
    EXPECT_EQ(record->foodBox[4], partial);
}

TEST_F(FoodBox, DifferentItemsSwapOnlyBetweenBoxPlaces) {
    open();
    const int a = food(20), b = food(21), c = food(22);
    CHAR_setItemIndex(__FILE__, __LINE__, talker, 8, a);
    record->foodBox[0] = b;
    record->foodBox[1] = c;
    move("I|8|100|-1");
    EXPECT_EQ(bag(8), a) << "a bag item onto a different box item is refused";
    EXPECT_EQ(record->foodBox[0], b);
    // Both positions are box places, and there two different items may swap. The same swap between
    // bag and box was refused just above.
    move("I|100|101|-1");
    EXPECT_EQ(record->foodBox[0], c);
    EXPECT_EQ(record->foodBox[1], b);
    // The partial window names both places.
    EXPECT_EQ(last().text.rfind("I|0|", 0), 0u);
}

TEST_F(FoodBox, RefusedMovesChangeNothing) {
    open();
    // Each item below is refused for a reason of its own: it is worn, vanishes on drop, drops at
    // logout, is not edible, or has a type beyond the food table.
    const int equipped = food(30);
    CHAR_setItemIndex(__FILE__, __LINE__, talker, 3, equipped);
    const int vanish = food(31);
    ITEM_setInt(vanish, ITEMSET_VANISHATDROP, 1);
    CHAR_setItemIndex(__FILE__, __LINE__, talker, 8, vanish);
    const int logout = food(32);
    ITEM_setInt(logout, ITEMSET_DROPATLOGOUT, 1);
    CHAR_setItemIndex(__FILE__, __LINE__, talker, 9, logout);
    const int inedible = food(33, 1, 1, kInedibleType);
    CHAR_setItemIndex(__FILE__, __LINE__, talker, 10, inedible);
    const int unknown = food(34, 1, 1, 99);
    CHAR_setItemIndex(__FILE__, __LINE__, talker, 11, unknown);
    const int special = food(35, 1, 1, kSpecialType);
    CHAR_setItemIndex(__FILE__, __LINE__, talker, 12, special);
    const int inBox = food(36, 3, 10);
    record->foodBox[5] = inBox;
    // After the five refused items come a box item sent to a bag slot, a place moved onto itself,
    // place 20 (one past the last), a negative slot, a missing target and an unknown command
    // letter. The "X" line uses the special food, which the same move with "I" accepts further
    // down.
    for (const char* data :
         {"I|3|100|-1", "I|8|100|-1", "I|9|100|-1", "I|10|100|-1", "I|11|100|-1", "I|105|13|-1",
          "I|105|105|-1", "I|8|120|-1", "I|-1|100|-1", "I|8", "X|12|100|-1"})
        move(data);
    EXPECT_EQ(bag(3), equipped);
    EXPECT_EQ(bag(8), vanish);
    EXPECT_EQ(bag(9), logout);
    EXPECT_EQ(bag(10), inedible);
    EXPECT_EQ(bag(11), unknown);
    EXPECT_EQ(bag(12), special);
    EXPECT_EQ(record->foodBox[5], inBox);
    EXPECT_EQ(remain(inBox), 3);
    // Place 5 holds the item put there on purpose; each other place must still be empty, so a
    // refused item cannot have landed elsewhere.
    for (int p = 0; p < GUILD_MONSTER_BOX; ++p) {
        if (p == 5) continue;
        EXPECT_EQ(record->foodBox[p], -1) << p;
    }
    // Special food (edibility 2) is taken.
    move("I|12|100|-1");
    EXPECT_EQ(record->foodBox[0], special);
}

TEST_F(FoodBox, TheBagEndsAtTheUsableEnd) {
    // Lowers the usable end below the full number of slots; the assertion below confirms it, since
    // otherwise there would be no slot past the end to test.
    talker->data[CHAR_ITEMLIMIT] = 28;
    open();
    const int end = CHAR_usableItemSlots(talker);
    ASSERT_LT(end, CHAR_itemSlotNum());
    const int past = food(40);
    // Written straight into the slot array to build a state in which an item lies beyond the
    // usable end. The slot is emptied again at the close of the test.
    talker->data[CHAR_ITEMINDEX + end] = past;
    move("I|" + std::to_string(end) + "|100|-1");
    EXPECT_EQ(record->foodBox[0], -1);
    talker->data[CHAR_ITEMINDEX + end] = -1;
}

TEST_F(FoodBox, TheBoxOfAnEscapedMonsterTakesNothingFromTheBag) {
    // Such a room's boxes are left out of the saves: a potion put there would be gone at the next start.
    const int potion = food(9002, 3, 10);
    CHAR_setItemIndex(__FILE__, __LINE__, talker, 8, potion);
    open();
    // The state changes after the window was opened, so the refusal has to come from the move
    // itself and not from the talk.
    record->isUse = 2;
    move("I|8|100|-1");
    // A count of 1 out of 3 would take the splitting path, which builds a new item. Both paths
    // must refuse, and the stack must still hold 3.
    move("I|8|100|1");
    EXPECT_EQ(bag(8), potion);
    EXPECT_EQ(remain(potion), 3);
    for (int32_t f : record->foodBox) EXPECT_EQ(f, -1);
}

TEST_F(FoodBox, AnArgumentWithoutARoomLeavesTheBoxInert) {
    // "7" names a guild without a room and "" names neither. Talking and the loop must both cope
    // with an NPC bound to no record.
    become("FoodBox", "7");
    talk();
    EXPECT_EQ(last().number, -1);
    become("FoodBox", "");
    talk();
    EXPECT_EQ(last().number, -1);
    NPC_FoodBoxLoop(npc);
}

// ---- the monster --------------------------------------------------------------------------------------

class Monster : public GuildRoomNpc {
  protected:
    // The record is put into an awake period (phase 1) that starts now and lasts 1000 seconds,
    // with the clock running, before the NPC is made. Tests that stay within that time see no
    // change of period unless they shorten it.
    void SetUp() override {
        GuildRoomNpc::SetUp();
        record->phase = 1;
        record->phaseStart = static_cast<int>(NowTime.sec);
        record->phaseLength = 1000;
        GuildMonsterClockFlag = 1;
        // Keeps the init's output in printed, which the binding test reads.
        testing::internal::CaptureStdout();
        become("GuildMonster", "7|1");
        printed = testing::internal::GetCapturedStdout();
        clearSent();
    }
    void loop() { NPC_GuildMonsterLoop(npc); }
    // Calls the talked handler directly because it has to pass a text. It captures stdout for
    // printed, so it must not be called inside another capture.
    void say(const char* text, Chara* who = nullptr) {
        testing::internal::CaptureStdout();
        CHAR_getCallback<NpcTalkedFunc>(npc, CHAR_TALKEDFUNC_PTR)(npc, who ? who : talker, text, 0, 0);
        printed = testing::internal::GetCapturedStdout();
    }
    void answer(const char* data, int button = 0) { reply(NPC_GUILDMONSTER_WINDOW, button, data); }
    // The monster keeps its current talker as a pointer at offset 6 of its work area; null means
    // nobody holds it.
    Chara* talkerNow() { return CHAR_getPtr<Chara>(npc, CHAR_NPC_WORK + 6); }
    // Moves the clock alone. Nothing reacts until the next loop() or reply.
    void advance(int seconds) { NowTime.sec += seconds; }
    int x() const { return npc->data[CHAR_X]; }
    int y() const { return npc->data[CHAR_Y]; }
};

TEST_F(Monster, InitBindsTheRoomRecord) {
    EXPECT_EQ(npc->data[CHAR_WHICHTYPE], NPC_KIND_GUILDMONSTER);
    EXPECT_EQ(npc->data[CHAR_LOOPINTERVAL], 1000);
    EXPECT_EQ(record->monsterNpc, npc);
    EXPECT_NE(printed.find("GuildMonster Npc Entry(7,1,"), std::string::npos) << printed;
}

TEST_F(Monster, AnArgumentNamingNoGuildOrRoomStaysInert) {
    // In turn: a guild that does not exist, a missing room, an empty argument and a room that does
    // not exist.
    for (const char* arg : {"8|1", "7", "", "7|3"}) {
        testing::internal::CaptureStdout();
        become("GuildMonster", arg);
        testing::internal::GetCapturedStdout();
        talk();
        loop();
        EXPECT_EQ(last().number, -1) << arg;
    }
    // SetUp has already bound room 1, so its neighbours are checked: a bad argument must not
    // attach the NPC to another record by mistake.
    EXPECT_EQ(guild()->monsters[0].monsterNpc, nullptr);
    EXPECT_EQ(guild()->monsters[2].monsterNpc, nullptr);
}

TEST_F(Monster, AMemberTalkingHoldsItAndOnlyARunningActionFinishes) {
    talk();
    EXPECT_EQ(talkerNow(), talker);
    EXPECT_EQ(npc->data[CHAR_DIR], 6) << "it turns to the player on its west";
    // An action is running when the talker arrives. The loops count it down from 2 to 0 and leave
    // it there, while the held monster must not take a step.
    record->actionTimer = 2;
    const int x0 = x(), y0 = y();
    for (int i = 0; i < 10; ++i) {
        advance(1);
        loop();
    }
    EXPECT_EQ(x(), x0);
    EXPECT_EQ(y(), y0);
    EXPECT_EQ(record->actionTimer, 0);
    EXPECT_EQ(talkerNow(), talker);
    // Sixty seconds of silence: the talker hears the neglect notice and is let go.
    advance(60);
    clearSent();
    loop();
    EXPECT_EQ(talkerNow(), nullptr);
    char expected[256];
    TRANSLATE_format(expected, sizeof expected, 1486, "Rex");
    EXPECT_EQ(last(), (Window{0, 1, NPC_GUILDMONSTER_WINDOW, npc->data[CHAR_OBJINDEX], expected}));
}

TEST_F(Monster, ASecondPlayerHears1485WhileTheFirstTalks) {
    talk();
    Chara* other = player(2, "bob", 12, 11);
    other->data[CHAR_DIR] = 0;
    member(other, kTitle);
    // The second player belongs to the guild and has the right, so the refusal can come only from
    // the first talker's hold.
    talk(other);
    EXPECT_EQ(systemLines(2), std::vector<std::string>{text(1485)});
    EXPECT_EQ(talkerNow(), talker);
}

TEST_F(Monster, StrangersAndSleepersOnlyGetALine) {
    struct Case {
        int phase;
        int guild;
        int msg;  // -1 none
        bool holds;
    } cases[] = {
        {1, 8, 1495, false},      {2, 8, 1487, false},      {0, 8, 1495, false},
        {2, kGuild, 1487, false}, {0, kGuild, 1495, false}, {3, kGuild, -1, false},
    };
    // Being asleep (phase 2) decides the line for members and strangers alike. Otherwise a
    // stranger gets 1495, and so does a member in phase 0, while a member in phase 3 hears
    // nothing.
    for (const Case& c : cases) {
        record->phase = c.phase;
        member(talker, kTitle, c.guild);
        talk();
        const auto lines = talked();
        EXPECT_EQ(lines, c.msg < 0 ? std::vector<std::string>{} : std::vector<std::string>{text(c.msg)})
            << c.phase << "/" << c.guild;
        EXPECT_EQ(talkerNow() != nullptr, c.holds);
        clearSent();
    }
    // Nothing at all while an action runs.
    record->phase = 1;
    record->actionTimer = 3;
    talk();
    EXPECT_TRUE(talked().empty());
    EXPECT_EQ(talkerNow(), nullptr);
}

TEST_F(Monster, WithTheClockFrozenThePeriodNeverRunsOut) {
    useRankRow();
    // The count lies far above the escape limit of 5 and the floor is empty, so the frozen clock
    // has to be what holds the monster back.
    record->escapeCnt = 99;
    GuildMonsterClockFlag = 0;
    ASSERT_EQ(CHAR_WARP(talker, MAPSET_NORMAL, kFloorB, 5, 5), 1);  // nobody on the monster's floor
    QueuedRandom r;
    r.setFallback(1);
    // 50 loops of 100 seconds make 5000 seconds, five times the period of 1000. Each loop must
    // pull the start up to the present, so the elapsed time stays at zero.
    for (int i = 0; i < 50; ++i) {
        advance(100);
        loop();
        EXPECT_EQ(record->phaseStart, static_cast<int>(NowTime.sec));
    }
    EXPECT_EQ(record->isUse, 1);
}

TEST_F(Monster, ItEscapesOnlyFromAFloorWithoutPlayers) {
    useRankRow();
    // Equal to the limit: reaching 5 is enough, it need not be exceeded.
    record->escapeCnt = 5;
    record->year = 1;
    record->phaseLength = 10;
    // 20 seconds against a period of 10, so the period is over in both loops below. No time passes
    // between them, and the only thing the test changes is to take the talker off the floor.
    advance(20);
    loop();
    EXPECT_EQ(record->isUse, 1) << "the talker stands on the floor";
    ASSERT_EQ(CHAR_WARP(talker, MAPSET_NORMAL, kFloorB, 5, 5), 1);
    testing::internal::CaptureStdout();
    loop();
    const std::string out = testing::internal::GetCapturedStdout();
    // 2 is the state of an escaped monster, the same one in which the food box refuses items from
    // the bag.
    EXPECT_EQ(record->isUse, 2);
    EXPECT_EQ(record->monsterName[0], '\0');
    EXPECT_EQ(npc->data[CHAR_BASEIMAGENUMBER], 0);
    EXPECT_EQ(x(), 0);
    EXPECT_EQ(y(), 0);
    // The players' closeness to this room is cleared through the database, so exactly one such job
    // must be waiting.
    EXPECT_EQ(jobs(DBCMD_RESET_CLOSENESS), 1);
    EXPECT_NE(out.find("guildMonsterClearCloseness ID = 7, roomNumber = 1  :  done"), std::string::npos)
        << out;
    // After the escape the NPC does nothing.
    advance(100);
    loop();
    talk();
    EXPECT_EQ(last().number, -1);
}

TEST_F(Monster, AHungryMonsterWalksToTheFoodBoxAndEats) {
    Chara* box = otherNpc("FoodBox", x() + 3, y());
    // hunger is the part of maxIntake still missing: 90 of 100 leaves a satiety of 10, low enough
    // to look for food.
    record->hunger = 90;
    // With the box empty it wanders: the draw 1 walks, the next one picks direction 2 x 1 (east).
    {
        // The queued draws apply while r exists, so each block gives the next action a fresh queue
        // of its own.
        QueuedRandom r;
        r.push(1).push(1).setFallback(0);
        // Offset 2 of the work area is the countdown to the next step. Setting it to 0 lets the
        // very next loop move, and the step then sets it to 4.
        npc->data[CHAR_NPC_WORK + 2] = 0;
        loop();
    }
    // The following steps depend on the distance being exactly 2, so the test stops here if the
    // walk went another way.
    ASSERT_EQ(box->data[CHAR_X] - x(), 2);
    const int meal = food(50);
    record->foodBox[4] = meal;
    // Toward the box along x (a draw within dx), one step when the countdown ends.
    {
        QueuedRandom r;
        r.push(0).setFallback(0);
        npc->data[CHAR_NPC_WORK + 2] = 0;
        loop();
        EXPECT_EQ(npc->data[CHAR_NPC_WORK + 2], 4);
    }
    ASSERT_EQ(box->data[CHAR_X] - x(), 1);
    // Next to the box: a player using it blocks the eating.
    CHAR_setPtr(box, CHAR_NPC_WORK + 6, talker);
    box->data[CHAR_NPC_WORK + 8] = talker->data[CHAR_X];
    box->data[CHAR_NPC_WORK + 9] = talker->data[CHAR_Y];
    {
        QueuedRandom r;
        r.push(0);
        EXPECT_EQ(NPC_GuildMonsterSeekFoodBox(guild(), kRoom), 0);
    }
    EXPECT_EQ(record->foodBox[4], meal);
    CHAR_setPtr<Chara>(box, CHAR_NPC_WORK + 6, nullptr);
    // Without food rows the item is not edible: thrown away, and the monster did not eat.
    {
        QueuedRandom r;
        r.push(0);
        // The result says whether the monster ate, not whether the box changed: the item is
        // destroyed and 0 is returned all the same.
        EXPECT_EQ(NPC_GuildMonsterSeekFoodBox(guild(), kRoom), 0);
    }
    EXPECT_EQ(record->foodBox[4], -1);
    EXPECT_FALSE(ITEM_itemArray[meal].used);
    // An empty box gives nothing to walk to.
    EXPECT_EQ(NPC_GuildMonsterSeekFoodBox(guild(), kRoom), 0);
}

TEST_F(Monster, NextToTheBoxItEatsAnEdibleItemOnlyWhenHungry) {
    useFoodRows();
    otherNpc("FoodBox", x() + 1, y());
    const int meal = food(55);
    record->foodBox[3] = meal;
    // Full: the monster refuses, the meal stays.
    record->hunger = 0;
    {
        QueuedRandom r;
        r.setFallback(0);
        EXPECT_EQ(NPC_GuildMonsterSeekFoodBox(guild(), kRoom), 0);
    }
    EXPECT_EQ(record->foodBox[3], meal);
    EXPECT_TRUE(ITEM_itemArray[meal].used);
    // Hungry: eaten and gone from the box.
    record->hunger = 100;
    {
        QueuedRandom r;
        r.setFallback(0);
        EXPECT_EQ(NPC_GuildMonsterSeekFoodBox(guild(), kRoom), 1);
    }
    EXPECT_EQ(record->foodBox[3], -1);
    EXPECT_FALSE(ITEM_itemArray[meal].used);
    // Eating starts an action of 4 ticks, during which talking to the monster has no effect.
    EXPECT_EQ(record->actionTimer, 4);
}

TEST_F(Monster, ALargeSatietyDoesNotMakeAHalfFullMonsterSeekFood) {
    otherNpc("FoodBox", x() + 3, y());
    record->foodBox[0] = food(56);
    // Satiety times 80 passes 32 bits here.
    record->maxIntake = 100000000;
    record->hunger = 50000000;
    npc->data[CHAR_NPC_WORK + 2] = 0;
    const int x0 = x();
    {
        // A first draw of 0 shows an idle action; seeking the box would have walked toward it instead.
        QueuedRandom r;
        r.setFallback(0);
        loop();
    }
    EXPECT_EQ(x(), x0);
    EXPECT_EQ(npc->data[CHAR_POSE], 18);
}

TEST_F(Monster, DeadFoodEntriesAreClearedOnTheWay) {
    otherNpc("FoodBox", npc->data[CHAR_X] + 1, npc->data[CHAR_Y]);
    // One entry lies past the end of the item array and the other inside it but unused. Both kinds
    // must be replaced by -1 without being eaten.
    record->foodBox[0] = ITEM_itemNum + 5;
    const int dead = food(60);
    ITEM_itemArray[dead].used = 0;
    record->foodBox[1] = dead;
    testing::internal::CaptureStdout();
    {
        QueuedRandom r;
        r.push(0);
        EXPECT_EQ(NPC_GuildMonsterSeekFoodBox(guild(), kRoom), 0);
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(record->foodBox[0], -1);
    EXPECT_EQ(record->foodBox[1], -1);
    // The message is matched literally, including the two positions it names, so its wording is
    // part of what this test fixes.
    EXPECT_NE(out.find("item/item:343 err npc/npc_guildmonster:344"), std::string::npos) << out;
}

TEST_F(Monster, FeedingRepliesComeFromTheTalkerAtTheMonster) {
    talk();
    const int equipped = food(70);
    CHAR_setItemIndex(__FILE__, __LINE__, talker, 2, equipped);
    // The slot is ignored rather than refused: the talker keeps his hold and can still send the
    // valid reply that follows.
    answer("I|2");
    EXPECT_EQ(bag(2), equipped) << "equipment never feeds";
    EXPECT_EQ(talkerNow(), talker);
    const int meal = food(71);
    CHAR_setItemIndex(__FILE__, __LINE__, talker, 8, meal);
    clearSent();
    answer("I|8");
    // Without food rows the meal is not edible: it stays, the monster refuses and lets the talker go.
    EXPECT_EQ(bag(8), meal);
    // A refusal ends the conversation: the player gets a closing message window, the monster plays
    // its pose for 4 ticks and the hold is dropped.
    EXPECT_EQ(last(), (Window{0, 1, NPC_GUILDMONSTER_WINDOW, npc->data[CHAR_OBJINDEX], text(1494)}));
    EXPECT_EQ(npc->data[CHAR_POSE], 15);
    EXPECT_EQ(record->actionTimer, 4);
    EXPECT_EQ(talkerNow(), nullptr);
}

TEST_F(Monster, AHandFedMealIsEatenOrRefusedWithItsText) {
    useFoodRows();
    struct Case {
        int hunger, title, msg;
        bool eaten;
    } cases[] = {
        {100, kTitle, 1492, true},     // hungry, with the right: eaten
        {0, kTitle, 1489, false},      // not hungry
        {100, kNoRight, 1490, false},  // no right to feed
    };
    for (const Case& c : cases) {
        record->hunger = c.hunger;
        // The previous case leaves an action of 4 ticks running and the talker released. Without
        // this reset the next talk would be ignored and the hold asserted below would fail.
        record->actionTimer = 0;
        member(talker, c.title);
        talk();
        ASSERT_EQ(talkerNow(), talker);
        const int meal = food(74);
        CHAR_setItemIndex(__FILE__, __LINE__, talker, 8, meal);
        clearSent();
        {
            QueuedRandom r;
            r.setFallback(99);  // no gift
            answer("I|8");
        }
        EXPECT_EQ(last(), (Window{0, 1, NPC_GUILDMONSTER_WINDOW, npc->data[CHAR_OBJINDEX], text(c.msg)}))
            << c.msg;
        EXPECT_EQ(bag(8), c.eaten ? -1 : meal) << c.msg;
        EXPECT_EQ(ITEM_itemArray[meal].used != 0, !c.eaten) << c.msg;
        EXPECT_EQ(record->actionTimer, 4) << c.msg;
        EXPECT_EQ(talkerNow(), nullptr) << c.msg;
        // A refused meal still lies in slot 8 and has to be taken out before the next case puts
        // its own there. An eaten one is already gone.
        if (!c.eaten) CHAR_unsetItem(__FILE__, __LINE__, talker, 8);
    }
}

TEST_F(Monster, HandFeedingTakesOnlyFromTheUsableBag) {
    useFoodRows();
    // Hunger, right and food rows would all allow the meal, so the slot's position past the usable
    // end must be what stops it.
    record->hunger = 100;
    talker->data[CHAR_ITEMLIMIT] = 28;
    const int end = CHAR_usableItemSlots(talker);
    ASSERT_LT(end, CHAR_itemSlotNum());
    const int past = food(75);
    talker->data[CHAR_ITEMINDEX + end] = past;
    talk();
    answer(("I|" + std::to_string(end)).c_str());
    EXPECT_TRUE(ITEM_itemArray[past].used);
    EXPECT_EQ(talkerNow(), talker) << "an ignored slot keeps the talker";
    talker->data[CHAR_ITEMINDEX + end] = -1;
}

TEST_F(Monster, TheMastersNewNameIsShownAgain) {
    member(talker, 0);
    talk();
    clearSent();
    // The reply carries the name escaped, since a bare bar separates fields: \z stands for the
    // bar, so Max\zy is stored as "Max|y".
    answer("N|Max\\zy");
    EXPECT_STREQ(record->monsterName, "Max|y");
    EXPECT_EQ(last().type, 32) << "the information window again";
    EXPECT_EQ(talkerNow(), talker);
    // A name past the record's size is refused and keeps the old one.
    answer(("N|" + std::string(40, 'z')).c_str());
    EXPECT_STREQ(record->monsterName, "Max|y");
}

TEST_F(Monster, OnlyTitleZeroRenamesAndCloseOrCancelLetsGo) {
    talk();
    answer("N|Rex2");
    // The reply is not merely ignored: a rename by a title other than 0 ends the hold, which is
    // why the test has to talk again after changing the title.
    EXPECT_EQ(talkerNow(), nullptr) << "title 3 only lets the monster go";
    member(talker, 0);
    talk();
    // An empty name from the master is neither stored nor a reason to end the talk, so the same
    // hold serves for the close command next.
    answer("N|");
    EXPECT_EQ(talkerNow(), talker);
    answer("C");
    EXPECT_EQ(talkerNow(), nullptr);
    talk();
    answer("Q", 2);
    EXPECT_EQ(talkerNow(), nullptr);
    // A reply from two cells away lets go too.
    talk();
    // The sender's distance is tested on the reply too; title 0 would otherwise be allowed to
    // rename.
    talker->data[CHAR_X] -= 1;
    answer("N|Far");
    EXPECT_EQ(talkerNow(), nullptr);
}

// ---- debug commands --------------------------------------------------------------------------------

class MonsterDebug : public Monster {
  protected:
    void SetUp() override {
        Monster::SetUp();
        debug(talker);
    }
    // Sends one line of speech and returns the system lines it caused; the server's log output
    // stays in printed. Earlier messages are dropped first, so an empty result means the command
    // was not accepted.
    std::vector<std::string> command(const char* text) {
        clearSent();
        say(text);
        return systemLines();
    }
};

TEST_F(MonsterDebug, EachCommandChangesTheMonsterAndAnswers) {
    record->maxIntake = 200;
    EXPECT_EQ(command("hunger 0"), std::vector<std::string>{text(2138)});
    // The argument 0 empties the monster completely, so hunger becomes the whole maxIntake of 200.
    EXPECT_EQ(record->hunger, 200);
    EXPECT_NE(printed.find("GuildMonster Debug Command(hunger 0)"), std::string::npos);
    record->hunger = 10;
    EXPECT_EQ(command("hunger"), std::vector<std::string>{text(2139)});
    // Without an argument hunger grows by 20, a tenth of this maxIntake: 10 + 20 = 30.
    EXPECT_EQ(record->hunger, 30);
    EXPECT_EQ(command("full"), std::vector<std::string>{text(2142)});
    EXPECT_EQ(record->hunger, 0);
    EXPECT_EQ(command("favor 6"), std::vector<std::string>{text(2135)});
    EXPECT_EQ(record->mostFavoriteCnt, 6);
    command("favor -4");
    // A negative argument ends at 0, not at -4.
    EXPECT_EQ(record->mostFavoriteCnt, 0);
    EXPECT_EQ(command("escape 9"), std::vector<std::string>{text(2137)});
    EXPECT_EQ(record->escapeCnt, 9);
    EXPECT_EQ(command("element 3 -2 7"), std::vector<std::string>{text(2136)});
    // The negative second value becomes 0, and the fourth, which was not given, becomes 0 as well.
    EXPECT_EQ(std::vector<int>(record->elements, record->elements + 4), (std::vector<int>{3, 0, 7, 0}));
    EXPECT_EQ(command("close 300"), std::vector<std::string>{text(2133)});
    // The argument is stored in hundredths and limited to 127: 300 becomes 127 x 100 = 12700.
    // Negative values pass, so -5 gives -500.
    EXPECT_EQ(CHAR_getPlayerAux(talker)->data[CHAR_AUX_CLOSENESS + kRoom], 12700);
    command("close -5");
    EXPECT_EQ(CHAR_getPlayerAux(talker)->data[CHAR_AUX_CLOSENESS + kRoom], -500);
    record->totalAge = 4;
    record->year = 2;
    record->yearCount = 500;
    EXPECT_EQ(command("growth"), std::vector<std::string>{text(2141)});
    EXPECT_EQ(record->totalAge, 5);
    EXPECT_EQ(record->year, 3);
    EXPECT_EQ(record->yearCount, 0);
    // A period of length zero is already over, so the growth does not have to wait for the rest of
    // the old one.
    EXPECT_EQ(record->phaseLength, 0);
    EXPECT_EQ(command("foodbox"), std::vector<std::string>{text(2143)});
    // The command is answered even though no such monster exists; the failure shows only in the
    // log.
    EXPECT_EQ(command("change 5"), std::vector<std::string>{text(2132)});
    EXPECT_NE(printed.find("Guild Monster ID Error!(5/0)"), std::string::npos) << printed;
    // Unknown words and words with more after them than their own text get nothing.
    EXPECT_TRUE(command("hungry 1").empty());
    EXPECT_TRUE(command("full now").empty());
}

TEST_F(MonsterDebug, RepeatedHungerStopsAtTheLargestValue) {
    // A tenth of this maxIntake is 200000000, and 2000000000 + 200000000 passes the 32-bit limit
    // of 2147483647. The value has to stop there instead of turning negative, and stay there on
    // the second command.
    record->maxIntake = 2000000000;
    record->hunger = 2000000000;
    command("hunger");
    command("hunger");
    EXPECT_EQ(record->hunger, INT32_MAX);
}

TEST_F(MonsterDebug, AwakeEndsASleepAndTimePassesTheClock) {
    const int now = static_cast<int>(NowTime.sec);
    record->phase = 2;
    record->phaseStart = now - 100;
    record->phaseLength = 400;
    record->yearCount = 1000;
    EXPECT_EQ(command("awake"), std::vector<std::string>{text(2140)});
    // 100 of the 400 seconds had passed, so the 300 left are credited to the year: 1000 + 300 =
    // 1300. Waking early therefore costs the monster no age.
    EXPECT_EQ(record->yearCount, 1300);
    EXPECT_EQ(record->phaseLength, 0);
    // Less than the time left moves the period's start back by it.
    record->phaseStart = now - 100;
    record->phaseLength = 400;
    EXPECT_EQ(command("time 50"), std::vector<std::string>{text(2134)});
    // Time is passed by moving the start back, from now - 100 to now - 150; the length of the
    // period and the real clock stay as they are.
    EXPECT_EQ(record->phaseStart, now - 150);
    // No time at all changes nothing.
    command("time 0");
    EXPECT_EQ(record->phaseStart, now - 150);
}

TEST_F(MonsterDebug, DispShowsSevenLines) {
    const int now = static_cast<int>(NowTime.sec);
    record->metamorph = 2;
    record->totalAge = 9;
    record->year = 4;
    record->phaseStart = now - 30;
    record->phaseLength = 600;
    record->mostFavoriteCnt = 7;
    record->escapeCnt = 3;
    record->maxIntake = 150;
    record->hunger = 50;
    for (int i = 0; i < 4; ++i) record->elements[i] = 10 * (i + 1);
    CHAR_getPlayerAux(talker)->data[CHAR_AUX_CLOSENESS + kRoom] = 4200;
    // Builds an expected line with the same translated formats the command uses, so the test does
    // not depend on their wording. The result is copied into a string before buf goes out of
    // scope.
    auto f = [](int id, auto... a) {
        char buf[256];
        return std::string(TRANSLATE_format(buf, sizeof buf, id, a...));
    };
    // Two values are derived: the period shows 30 seconds passed out of 600, and the food line
    // shows the satiety 150 - 50 = 100 out of 150, not the hunger itself.
    EXPECT_EQ(command("disp"),
              (std::vector<std::string>{f(2144, 2, 9, 4), f(2145, 30, 600), f(2146, 7), f(2147, 3),
                                        f(2148, 100, 150), f(2149, 10, 20, 30, 40), f(2150, 4200)}));
}

TEST_F(MonsterDebug, ADebugPlayerWithoutTextTalksAsAMember) {
    // Guild 8 would make him a stranger who gets a line and no hold, so the debug flag must be
    // what lets him in.
    member(talker, kTitle, 8);
    say("");
    EXPECT_EQ(talkerNow(), talker);
}

// ---- bad input and a seeded run ------------------------------------------------------------------------

// The units of each item id held in the talker's slots and the box places; fails on an item held twice
// or a place naming an item not in use.
std::map<int, int> unitsById(Chara* c, const GuildMonsterRecord* record) {
    // The sum per item id stays the same through splits, merges and swaps, so comparing two of
    // these maps shows whether units were lost or created, wherever they now lie.
    std::map<int, int> units;
    std::set<int> seen;
    auto count = [&](int index, const std::string& where) {
        if (index == -1) return;
        EXPECT_TRUE(index > 0 && index < ITEM_itemNum && ITEM_itemArray[index].used) << where << " " << index;
        EXPECT_TRUE(seen.insert(index).second) << "item " << index << " twice, again at " << where;
        units[ITEM_getInt(index, ITEMSET_ID)] += ITEM_getInt(index, ITEMSET_REMAIN);
    };
    // Goes over all slots, including equipment and those past the usable end, so a unit moved to a
    // forbidden slot is still found.
    for (int s = 0; s < CHAR_itemSlotNum(); ++s)
        count(c->data[CHAR_ITEMINDEX + s], "slot " + std::to_string(s));
    for (int p = 0; p < GUILD_MONSTER_BOX; ++p) count(record->foodBox[p], "place " + std::to_string(p));
    return units;
}

TEST_F(FoodBox, BrokenRepliesChangeNothing) {
    const int potion = food(80, 4, 10);
    CHAR_setItemIndex(__FILE__, __LINE__, talker, 8, potion);
    open();
    // 5000 digits overflow an ordinary integer and also test how long fields are copied.
    const std::string huge(5000, '9');
    for (const std::string& data :
         {std::string(), std::string("|"), std::string("I"), std::string("I|"), std::string("I||||"),
          std::string("I|abc|def|ghi"), "I|" + huge + "|100|1", "I|8|" + huge + "|1",
          std::string("I|8|100|99999999999"), std::string("I|8|-100|-1"), std::string("\\|I|8|100"),
          std::string("i|8|100|-1")})
        move(data);
    // A count past 32 bits reads as no count: the whole stack went.
    EXPECT_EQ(unitsById(talker, record), (std::map<int, int>{{80, 4}}));
}

TEST_F(FoodBox, ASeededRunOfMovesKeepsEveryItemInOnePlace) {
    // A fixed seed, so a failing step can be reached again.
    std::mt19937 rng(43);
    for (int s = 8; s < 18; ++s) {
        // The ten stacks use ids 90 to 93, so several slots share an id and merges can happen. Id
        // 93 has stack size 1 and covers items that cannot be stacked.
        const int id = 90 + s % 4;
        const int max = id == 93 ? 1 : 10;
        CHAR_setItemIndex(__FILE__, __LINE__, talker, s, food(id, 1 + static_cast<int>(rng() % max), max));
    }
    open();
    const std::map<int, int> before = unitsById(talker, record);
    auto position = [&] {
        // Half of the draws are the player's slots, equipment included. The other half begins at
        // 99, one below the first box place, so invalid positions are mixed in as well.
        const int r = static_cast<int>(rng() % 40);
        return r < 20 ? r : NPC_FOODBOX_POSITION - 1 + (r - 20);  // 0-19 and 99-118
    };
    for (int step = 0; step < 600; ++step) {
        // Counts from -1 to 6: the whole stack, none, and parts that may exceed what the stack
        // holds.
        const int count = static_cast<int>(rng() % 8) - 1;
        move("I|" + std::to_string(position()) + "|" + std::to_string(position()) + "|" +
             std::to_string(count));
        if (step % 50 == 0) {
            // The window is built now and then: it clears nothing that is alive.
            talk();
        }
        // Checked after each move and fatal, so the step named in the message is the first one
        // that broke the balance.
        ASSERT_EQ(unitsById(talker, record), before) << "step " << step;
    }
    int filled = 0;
    for (int32_t f : record->foodBox) filled += f != -1;
    // If each move had been refused, the totals would match as well; this makes sure that the run
    // really tested something.
    EXPECT_GT(filled, 0) << "the run moved nothing into the box";
}

TEST_F(Monster, BrokenRepliesAndNamesChangeNothing) {
    const int meal = food(81);
    CHAR_setItemIndex(__FILE__, __LINE__, talker, 9, meal);
    // Title 0 lets the N replies get as far as the renaming code instead of being stopped by the
    // title.
    member(talker, 0);
    const std::string huge(600, 'x');
    for (const std::string& data :
         {std::string(), std::string("|"), std::string("I"), std::string("I|"), std::string("I|abc"),
          std::string("I|99999999999"), std::string("I|-3"), std::string("I|200"), "N|" + huge,
          std::string("N|a,b|c"), std::string("N|\\\\|\\z"), std::string("C|x"), std::string("Z")}) {
        // Some replies, such as the close command, drop the hold, so the talker takes it again
        // before each one.
        talk();
        answer(data.c_str());
    }
    EXPECT_EQ(bag(9), meal);
    EXPECT_EQ(record->isUse, 1);
}

TEST_F(Monster, AGiftThatCannotBeMadeStillEndsTheAction) {
    // One tick is left, so this single loop ends the action and reaches the pending gift.
    record->actionTimer = 1;
    record->giftPending = 1;
    record->giftItemId = 999999;  // no such item
    loop();
    EXPECT_EQ(npc->data[CHAR_POSE], 17);
    EXPECT_EQ(record->actionTimer, 4);
    // The pending mark is cleared although no item could be made; otherwise the end of the next
    // action would try the same gift again.
    EXPECT_EQ(record->giftPending, 0);
    for (int s = 0; s < CHAR_itemSlotNum(); ++s) EXPECT_EQ(npc->data[CHAR_ITEMINDEX + s], -1);
}

}  // namespace

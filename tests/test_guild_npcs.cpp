// The guild NPCs in process: founding a guild at GuildNew (party, names, the founding item taken and
// given back), GuildDel's questions and result, GldMonMaster's checks, the new egg and its room,
// replaceGM's handover and party windows, and the GuildWarp marker with the hall entrance.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_item.h"
#include "core/msgtext.h"
#include "core/setup_config.h"
#include "db/db_replies.h"
#include "db/db_services.h"
#include "guild/guild.h"
#include "guild/guild_monster.h"
#include "guild/guild_npc.h"
#include "guild/guild_room.h"
#include "item/item.h"
#include "item/item_fields.h"
#include "item/item_place.h"
#include "net/connect.h"
#include "npc/npc_guild.h"
#include "npc/npc_services.h"
#include "npc/npc_types.h"
#include "support/test_env.h"
#include "test_guild_fixture.h"
#include "test_npc_fixture.h"

namespace {

// Plays conversations with the guild NPCs: a test gives one NPC its type through become(), speaks
// to it with talk(), answers with reply(), and reads the "BZ" windows from the data queued for a
// connection. The window number tells which step of the conversation was reached, and the texts
// are short markers that name the message used. No database runs here, so tests look at the queued
// jobs and call the completion functions themselves. last() returns the newest window since the
// last clearSent(), so a test that expects silence clears first. The fixtures build on one
// another: GuildNpcs sets the scene, and one class per NPC adds its argument and its guild.
constexpr int kEast = 2, kWest = 6, kNorth = 0;
constexpr int kFoundingItem = 301;
constexpr int kMonsterItem = 302;
constexpr int kOtherItem = 303;
constexpr int kStackItem = 304;  // made as a stack of five

// One "BZ" window as the client reads it.
struct Window {
    // The order of the members matters, as windows() and last() fill them by position. buttons is
    // a bit mask; a closing window carries -1 and a window without buttons 0.
    int type, buttons, number, object;
    std::string text;
};

// players_[i] speaks on connection i + 1, so the windows of players_[0] are read with last(1) and
// those of players_[4] with last(5).
class GuildNpcs : public guildtest::GuildFixture {
  protected:
    void customiseFloors(std::vector<maptest::FloorSpec>& floors) override { addHallTemplates(floors); }
    void SetUp() override {
        // The base comes first, as the players and the NPC need its map. The item arrays must
        // exist before the templates are read, and the templates before a test can make an item.
        GuildFixture::SetUp();
        ASSERT_EQ(ITEM_initItemArray(512), 1);
        ASSERT_EQ(ITEM_initTypeImageTable(), 1);
        writeTemplates();
        testing::internal::CaptureStdout();
        const int read = ITEM_readItemFileFrom(dir_.file("item.txt").c_str());
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(read, 1);
        for (int i = 0; i < 5; ++i) {
            // The five stand in one column, at x 10 and y 10 to 14. Only the first is next to the
            // NPC at 11,10, and he is turned east towards it, which a talk needs.
            players_[i] = member(i + 1, kNames[i], 10, 10 + i);
            players_[i]->data[CHAR_ITEMLIMIT] = CHAR_itemSlotNum();
        }
        players_[0]->data[CHAR_DIR] = kEast;
        npc_ = placeChara(2, CHAR_TYPENPC, MAPSET_NORMAL, kFloorA, 11, 10);
        npc_->data[CHAR_DIR] = kWest;
        std::snprintf(CHAR_getChar(npc_, CHAR_NAME), 32, "npc");
        // Message 9005 reads "T9005" and so on, so the text of a window shows which message the
        // NPC chose.
        for (int id = 9000; id <= 9010; ++id) setText(id, "T" + std::to_string(id));
        setText(9012, "%s gives %s the guild %s?");
        setText(9013, "%s gave %s the guild %s.");
        // The global table points into this fixture object. TearDown must take it away before the
        // base cleans up, or freed or dead memory would stay reachable.
        GUILD_monsterKindTable = kinds_;
        GUILD_monsterKindNum = 1;
        kinds_[0].baseImage = 14900;
        kinds_[0].enemyId = -1;
    }
    void TearDown() override {
        GUILD_monsterKindTable = nullptr;
        GUILD_monsterKindNum = 0;
        ITEM_endItemSets();
        ITEM_endItemArray();
        GuildFixture::TearDown();
    }

    // Makes the NPC one of the type with the argument, as the generation does.
    void become(const char* type, const std::string& arg) {
        const int row = NPC_findTypeByName(type);
        ASSERT_GE(row, 0);
        // The NPC holds a pointer to the text and not a copy, so the string must live as long as
        // the fixture. A pointer into the parameter would dangle once the caller's string is gone.
        arg_ = arg;
        CHAR_setPtr(npc_, CHAR_NPC_ARGUMENT_PTR, arg_.data());
        NPC_setCharaHandlers(npc_, NpcTypeTable[row].handlers);
        // The handlers are set before init runs, and init reads the argument, so both must be in
        // place by now. Calling become() again gives the same NPC another argument.
        ASSERT_EQ(NpcTypeTable[row].handlers.init(npc_), 1);
    }
    void talk(Chara* who) { CHAR_getCallback<NpcTalkedFunc>(npc_, CHAR_TALKEDFUNC_PTR)(npc_, who, "", 0, 0); }
    // data is what the client typed. The names window of GuildNew expects two parts there, such as
    // "Alpha|Hall".
    void reply(Chara* who, int number, int button, const char* data = "") {
        CHAR_getCallback<NpcWindowTalkedFunc>(npc_, CHAR_WINDOWTALKEDFUNC_PTR)(npc_, who, number, button,
                                                                               data);
    }
    static std::vector<Window> windows(int fd) {
        std::vector<Window> out;
        for (const std::string& l : named(fd, "BZ")) {
            const auto f = chartest::fields(l);
            // The numbers start at field 1. The text is unescaped after the line was split, and a
            // window without a text field gets an empty string.
            out.push_back({chartest::decodeInt(f[1]), chartest::decodeInt(f[2]), chartest::decodeInt(f[3]),
                           chartest::decodeInt(f[4]), f.size() > 5 ? chartest::unescape(f[5]) : ""});
        }
        return out;
    }
    // The last window of fd; number -1 when none came.
    static Window last(int fd) {
        const auto w = windows(fd);
        return w.empty() ? Window{-1, -1, -1, -1, ""} : w.back();
    }
    static bool shows(const Window& w, const std::string& t) { return w.text.find(t) != std::string::npos; }
    // A made item of the id in the player's bag slot.
    static int hold(Chara* c, int slot, int id) {
        const int item = ITEM_makeItem(id);
        // EXPECT is used because an ASSERT cannot stand in a function that returns a value.
        EXPECT_GT(item, 0);
        EXPECT_EQ(CHAR_setItemIndex(__FILE__, __LINE__, c, slot, item), -1);
        return item;
    }
    // Counts slots and not pieces: a stack with 4 left counts as 1. The loop runs over the worn
    // slots as well as the bag.
    static int countItems(Chara* c, int id) {
        int n = 0;
        for (int s = 0; s < CHAR_itemSlotNum(); ++s) {
            const int item = c->data[CHAR_ITEMINDEX + s];
            n += item > 0 && ITEM_getInt(item, ITEMSET_ID) == id;
        }
        return n;
    }
    void partyOf(int n) {
        // The first n players form the party, with players_[0] as leader. For n = 4 the members
        // are players_[1] to players_[3], and they take entries 1 to 3 of the leader's list.
        std::vector<Chara*> rest(players_ + 1, players_ + n);
        chartest::CharFixture::makeParty(players_[0], {});
        CharaPlayerExt* ext = CHAR_getPlayerExt(players_[0]);
        for (size_t i = 0; i < rest.size(); ++i) {
            rest[i]->data[CHAR_PARTYMODE] = CHAR_PARTY_CLIENT;
            // Both directions are linked: the member's entry 0 names the leader, and the leader's
            // list names the member.
            CHAR_getPlayerExt(rest[i])->party[0] = players_[0];
            ext->party[i + 1] = rest[i];
        }
    }

    static constexpr const char* kNames[5] = {"Ann", "Bob", "Cid", "Dee", "Eve"};
    Chara* players_[5] = {};
    Chara* npc_ = nullptr;
    std::string arg_;
    GuildMonsterKindRow kinds_[1] = {};

  private:
    static std::string templ(int id, int stack = 1) {
        // Entry 0 is a filler, so that the index equals the column number counted from 1. The loop
        // at the end writes columns 1 to 104 with a tab before each but the first.
        std::vector<std::string> f(105, "0");
        for (int i = 3; i <= 11; ++i) f[i] = "";
        f[1] = "f" + std::to_string(id);
        f[2] = "t" + std::to_string(id);
        f[12] = std::to_string(id);
        f[13] = std::to_string(24000 + id);
        f[15] = "26";
        f[21] = f[22] = f[23] = std::to_string(stack);  // remain (low, high), stack size
        f[24] = "1";
        f[95] = f[96] = "-1";
        f[97] = "100";
        std::string line;
        for (int i = 1; i <= 104; ++i) line += (i > 1 ? "\t" : "") + f[i];
        return line + "\n";
    }
    void writeTemplates() {
        std::ofstream out(dir_.file("item.txt"));
        out << templ(kFoundingItem) << templ(kMonsterItem) << templ(kOtherItem) << templ(kStackItem, 5);
    }
    testenv::TempDir dir_;
};

// ---- GuildNew --------------------------------------------------------------------------------------

class GuildNewNpc : public GuildNpcs {
  protected:
    void SetUp() override {
        GuildNpcs::SetUp();
        // Field 0 is the id of the founding item and fields 1 to 6 are messages 9001 to 9006, so a
        // window that shows T9005 used field 5.
        become("GuildNew", "301|9001|9002|9003|9004|9005|9006");
    }
    // Talks with the item, answers YES and gets the names window.
    void toNames(int partySize = 5) {
        // Puts a new item into bag slot 2 on every call, so a test that comes here twice must
        // empty that slot in between.
        hold(players_[0], CHAR_ITEMSLOT_BAG + 2, kFoundingItem);
        partyOf(partySize);
        talk(players_[0]);
        ASSERT_EQ(last(1).number, 378);
        reply(players_[0], 378, NPC_GUILD_BUTTON_YES);
        const Window w = last(1);
        ASSERT_EQ(w.number, 379);
        EXPECT_EQ(w.type, 35);
        EXPECT_EQ(w.buttons, NPC_GUILD_BUTTON_OK | NPC_GUILD_BUTTON_CANCEL);
        EXPECT_TRUE(shows(w, "T9001"));
        // After this, last(1) can show just what the answer to the names window brings.
        clearSent();
    }
};

TEST_F(GuildNewNpc, InitTalkAndTheFoundingItem) {
    EXPECT_EQ(npc_->data[CHAR_WHICHTYPE], NPC_KIND_GUILDNEW);
    // Without the item: field 5 in window 380.
    talk(players_[0]);
    Window w = last(1);
    EXPECT_EQ(w.number, 380);
    EXPECT_EQ(w.buttons, NPC_GUILD_BUTTON_OK);
    // The window carries the NPC's object index, which ties it to this NPC.
    EXPECT_EQ(w.object, npc_->data[CHAR_OBJINDEX]);
    EXPECT_TRUE(shows(w, "T9005"));
    // An item of another id, and one that is worn, do not count; one in the bag does.
    hold(players_[0], CHAR_ITEMSLOT_BAG, kOtherItem);
    hold(players_[0], CHAR_ITEMSLOT_HEAD, kFoundingItem);
    clearSent();
    talk(players_[0]);
    EXPECT_EQ(last(1).number, 380);
    hold(players_[0], CHAR_ITEMSLOT_BAG + 5, kFoundingItem);
    clearSent();
    talk(players_[0]);
    w = last(1);
    EXPECT_EQ(w.number, 378);
    EXPECT_EQ(w.buttons, NPC_GUILD_BUTTON_YES | NPC_GUILD_BUTTON_NO);
    EXPECT_TRUE(shows(w, "T9006"));
    // The talk also records the NPC as the player's talk target.
    EXPECT_EQ(players_[0]->data[CHAR_TALKTARGET], npc_->data[CHAR_INDEX]);
    // Turned away from the NPC: nothing.
    players_[0]->data[CHAR_DIR] = kNorth;
    clearSent();
    talk(players_[0]);
    EXPECT_TRUE(windows(1).empty());
}

TEST_F(GuildNewNpc, TheQuestionWantsAFullPartyWithoutGuildMembers) {
    hold(players_[0], CHAR_ITEMSLOT_BAG, kFoundingItem);
    // NO ends silently.
    talk(players_[0]);
    reply(players_[0], 378, NPC_GUILD_BUTTON_NO);
    // The sent data was not cleared, so 378 as the newest window means that the NO brought no
    // further one.
    EXPECT_EQ(last(1).number, 378);
    // A party of four: field 2 to the player only.
    partyOf(4);
    clearSent();
    talk(players_[0]);
    reply(players_[0], 378, NPC_GUILD_BUTTON_YES);
    Window w = last(1);
    EXPECT_EQ(w.number, 380);
    EXPECT_TRUE(shows(w, "T9002"));
    EXPECT_TRUE(windows(2).empty());
    // Five with one guild member: field 3 to all five.
    partyOf(5);
    // The guild id alone marks the player as a member. No guild record with that id is made.
    CHAR_getPlayerAux(players_[3])->data[CHAR_AUX_GUILDID] = 30001;
    clearSent();
    talk(players_[0]);
    reply(players_[0], 378, NPC_GUILD_BUTTON_YES);
    for (int fd = 1; fd <= 5; ++fd) {
        w = last(fd);
        EXPECT_EQ(w.number, 380) << fd;
        EXPECT_TRUE(shows(w, "T9003")) << fd;
    }
    // A reply to a window that is no longer open does nothing.
    clearSent();
    reply(players_[0], 378, NPC_GUILD_BUTTON_YES);
    EXPECT_TRUE(windows(1).empty());
}

TEST_F(GuildNewNpc, NameLengthsAndCancel) {
    // 24 bytes is the longest name taken, for the guild as for the room, and 25 is one too many.
    const std::string n24(24, 'a'), n25(25, 'a');
    struct Case {
        std::string reply;
        int button;
        bool reopened;  // 379 again with message 2243
        bool founded;
    } cases[] = {
        {n25 + "|Hall", NPC_GUILD_BUTTON_OK, true, false},
        {"Alpha|", NPC_GUILD_BUTTON_OK, true, false},
        {"Alpha", NPC_GUILD_BUTTON_OK, true, false},
        {"|Hall", NPC_GUILD_BUTTON_OK, true, false},
        {"Alpha|Hall", NPC_GUILD_BUTTON_CANCEL, false, false},
        {n24 + "|" + n24, NPC_GUILD_BUTTON_OK, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        while (GUILD_list) GUILD_freeGuild(GUILD_list);
        // The item of the case before is still in the bag when the names were refused. Without
        // this the next toNames() would meet a full slot and the count at the end would be wrong.
        for (int s = CHAR_ITEMSLOT_BAG; s < CHAR_itemSlotNum(); ++s)
            CHAR_unsetItem(__FILE__, __LINE__, players_[0], s);
        // An ASSERT inside toNames() leaves just that function, so the wrapper is needed to end
        // the test as well.
        ASSERT_NO_FATAL_FAILURE(toNames());
        reply(players_[0], 379, c.button, c.reply.c_str());
        const Window w = last(1);
        if (c.reopened) {
            EXPECT_EQ(w.number, 379);
            EXPECT_TRUE(shows(w, text(2243) + "T9001")) << w.text;
        } else {
            // toNames() cleared the sent data, so -1 means neither the names window nor a refusal
            // followed.
            EXPECT_EQ(w.number, -1);
        }
        EXPECT_EQ(GUILD_list != nullptr, c.founded);
        EXPECT_EQ(countItems(players_[0], kFoundingItem), c.founded ? 0 : 1);
        if (c.founded) {
            EXPECT_STREQ(GUILD_listTail->guildName, n24.c_str());
            EXPECT_STREQ(GUILD_listTail->roomName, n24.c_str());
        }
    }
}

TEST_F(GuildNewNpc, GoodNamesTakeTheItemAndTheFoundingShowsTheWindowToAllFive) {
    ASSERT_NO_FATAL_FAILURE(toNames());
    reply(players_[0], 379, NPC_GUILD_BUTTON_OK, "Alpha|Hall");
    EXPECT_EQ(countItems(players_[0], kFoundingItem), 0) << "taken when the names are accepted";
    // The player remembers the NPC while the database works, since the answer comes later and
    // needs an NPC to show its window from.
    EXPECT_EQ(CHAR_getPlayerExt(players_[0])->pendingGuildNpc, npc_);
    ASSERT_EQ(jobs(DBCMD_CREATE_GUILD).size(), 1u);
    GuildRecord* g = GUILD_listTail;
    ASSERT_NE(g, nullptr);
    EXPECT_STREQ(g->guildName, "Alpha");
    EXPECT_STREQ(g->roomName, "Hall");
    clearSent();
    // Plays the database's answer by hand. The last argument is the result: 1 for a founded guild,
    // 0 for a failure.
    GUILD_createGuildDone(players_[0], g, 1);
    for (int fd = 1; fd <= 5; ++fd) {
        const auto ws = windows(fd);
        // The founding may send other windows too, so 381 is looked for among them and not taken
        // as the newest.
        const auto it = std::find_if(ws.begin(), ws.end(), [](const Window& w) { return w.number == 381; });
        ASSERT_NE(it, ws.end()) << fd;
        EXPECT_TRUE(shows(*it, "T9004")) << fd;
        EXPECT_EQ(it->buttons, NPC_GUILD_BUTTON_OK);
        EXPECT_EQ(players_[fd - 1]->data[CHAR_TALKTARGET], npc_->data[CHAR_INDEX]) << fd;
        EXPECT_EQ(CHAR_getGuild(players_[fd - 1]), g) << fd;
    }
    EXPECT_EQ(CHAR_getPlayerExt(players_[0])->pendingGuildNpc, nullptr);
    EXPECT_EQ(countItems(players_[0], kFoundingItem), 0);
}

TEST_F(GuildNewNpc, AFailedFoundingGivesTheItemBackOnce) {
    ASSERT_NO_FATAL_FAILURE(toNames());
    reply(players_[0], 379, NPC_GUILD_BUTTON_OK, "Alpha|Hall");
    ASSERT_EQ(countItems(players_[0], kFoundingItem), 0);
    GuildRecord* g = GUILD_listTail;
    ASSERT_NE(g, nullptr);
    clearSent();
    GUILD_createGuildDone(players_[0], g, 0);
    EXPECT_EQ(countItems(players_[0], kFoundingItem), 1);
    EXPECT_EQ(zdr(1).back().text, "P|" + text(2034));
    EXPECT_EQ(GUILD_list, nullptr);
    // A second failure report (no pending founding any more) gives nothing.
    GuildRecord* other = GUILD_allocGuild();
    GUILD_linkGuild(other);
    GUILD_createGuildDone(players_[0], other, 0);
    EXPECT_EQ(countItems(players_[0], kFoundingItem), 1);
}

TEST_F(GuildNewNpc, AFoundingItemFromAStackComesBackAsOnePiece) {
    // The argument from SetUp names item 301, so the NPC is set up again with the stackable item.
    // toNames() is not used here, because it hands out 301.
    become("GuildNew", "304|9001|9002|9003|9004|9005|9006");
    const int stack = hold(players_[0], CHAR_ITEMSLOT_BAG, kStackItem);
    ASSERT_EQ(ITEM_getInt(stack, ITEMSET_REMAIN), 5);
    partyOf(5);
    talk(players_[0]);
    reply(players_[0], 378, NPC_GUILD_BUTTON_YES);
    ASSERT_EQ(last(1).number, 379);
    reply(players_[0], 379, NPC_GUILD_BUTTON_OK, "Alpha|Hall");
    ASSERT_EQ(ITEM_getInt(stack, ITEMSET_REMAIN), 4);
    GUILD_createGuildDone(players_[0], GUILD_listTail, 0);
    int pieces = 0;
    for (int s = 0; s < CHAR_itemSlotNum(); ++s) {
        const int item = players_[0]->data[CHAR_ITEMINDEX + s];
        if (item > 0 && ITEM_getInt(item, ITEMSET_ID) == kStackItem)
            pieces += ITEM_getInt(item, ITEMSET_REMAIN);
    }
    // One piece is taken, 5 - 1 = 4, and the failure brings one back. The sum holds whether the
    // piece joins the stack or takes a slot of its own.
    EXPECT_EQ(pieces, 5);
}

TEST_F(GuildNewNpc, ASecondFoundingWhileTheFirstWaitsTakesNothing) {
    // With the one from toNames() the player has two founding items. The first founding takes one,
    // so a second founding would have something to take.
    hold(players_[0], CHAR_ITEMSLOT_BAG + 6, kFoundingItem);
    ASSERT_NO_FATAL_FAILURE(toNames());
    reply(players_[0], 379, NPC_GUILD_BUTTON_OK, "Alpha|Hall");
    ASSERT_EQ(countItems(players_[0], kFoundingItem), 1);
    ASSERT_EQ(jobs(DBCMD_CREATE_GUILD).size(), 1u);
    GuildRecord* first = GUILD_listTail;
    // The same player asks again before the database answered.
    talk(players_[0]);
    reply(players_[0], 378, NPC_GUILD_BUTTON_YES);
    // The question is still answered with the names window. The second founding is turned down
    // after the names, with no item taken and no second job queued.
    ASSERT_EQ(last(1).number, 379);
    reply(players_[0], 379, NPC_GUILD_BUTTON_OK, "Beta|Den");
    EXPECT_EQ(countItems(players_[0], kFoundingItem), 1);
    EXPECT_EQ(jobs(DBCMD_CREATE_GUILD).size(), 1u);
    EXPECT_EQ(GUILD_listTail, first);
    GUILD_createGuildDone(players_[0], first, 0);
    // The failure gives back the one item of the first founding, so the player has both again.
    EXPECT_EQ(countItems(players_[0], kFoundingItem), 2);
}

TEST_F(GuildNewNpc, AFullBagGetsTheItemBackOnItsCell) {
    ASSERT_NO_FATAL_FAILURE(toNames());
    reply(players_[0], 379, NPC_GUILD_BUTTON_OK, "Alpha|Hall");
    // Filled after the founding item was taken, so its old slot is occupied as well and the
    // returned item finds no room.
    for (int s = CHAR_ITEMSLOT_BAG; s < CHAR_usableItemSlots(players_[0]); ++s)
        hold(players_[0], s, kOtherItem);
    testing::internal::CaptureStdout();
    GUILD_createGuildDone(players_[0], GUILD_listTail, 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(countItems(players_[0], kFoundingItem), 0) << out;
    // This counts live items of the id in the whole item array. As the player holds none of them,
    // the one found must lie on the ground.
    int onFloor = 0;
    for (int i = 1; i < ITEM_itemNum; ++i)
        onFloor += ITEM_itemArray[i].used && ITEM_getInt(i, ITEMSET_ID) == kFoundingItem;
    EXPECT_EQ(onFloor, 1) << out;
}

TEST_F(GuildNewNpc, ThePartyAndTheItemAreCheckedAgainAfterTheNames) {
    ASSERT_NO_FATAL_FAILURE(toNames());
    // One member left the party meanwhile: field 2 after the names.
    CHAR_getPlayerExt(players_[0])->party[4] = nullptr;
    reply(players_[0], 379, NPC_GUILD_BUTTON_OK, "Alpha|Hall");
    Window w = last(1);
    EXPECT_EQ(w.number, 380);
    EXPECT_TRUE(shows(w, "T9002"));
    EXPECT_EQ(GUILD_list, nullptr);
    EXPECT_EQ(countItems(players_[0], kFoundingItem), 1);
    // The item traded away meanwhile: field 5 and no founding for free.
    while (GUILD_list) GUILD_freeGuild(GUILD_list);
    // The refusal for the party left the item in its slot, and toNames() needs that slot empty.
    CHAR_unsetItem(__FILE__, __LINE__, players_[0], CHAR_ITEMSLOT_BAG + 2);
    ASSERT_NO_FATAL_FAILURE(toNames());
    CHAR_unsetItem(__FILE__, __LINE__, players_[0], CHAR_ITEMSLOT_BAG + 2);
    reply(players_[0], 379, NPC_GUILD_BUTTON_OK, "Alpha|Hall");
    w = last(1);
    EXPECT_EQ(w.number, 380);
    EXPECT_TRUE(shows(w, "T9005"));
    EXPECT_EQ(GUILD_list, nullptr);
    EXPECT_TRUE(jobs(DBCMD_CREATE_GUILD).empty());
}

// ---- GuildDel --------------------------------------------------------------------------------------

class GuildDelNpc : public GuildNpcs {
  protected:
    void SetUp() override {
        GuildNpcs::SetUp();
        // Fields 0 to 6 are messages 9000 to 9006, so T900n is field n. Unlike GuildNew, field 0
        // is a text and not an item.
        become("GuildDel", "9000|9001|9002|9003|9004|9005|9006");
    }
    GuildRecord* guild() {
        GuildRecord* g = found(players_[0]);
        // The others join through players_[0], whose founding made him the master.
        for (int i = 1; i < 5; ++i) EXPECT_EQ(GUILD_joinMember(players_[i], players_[0], g->guildID), 1);
        clearSent();
        return g;
    }
};

TEST_F(GuildDelNpc, WhoIsAskedAndWhoIsRefused) {
    EXPECT_EQ(npc_->data[CHAR_WHICHTYPE], NPC_KIND_GUILDDEL);
    talk(players_[0]);
    EXPECT_EQ(last(1).number, 383);
    EXPECT_TRUE(shows(last(1), "T9005"));
    GuildRecord* g = guild();
    // A member who is not the master, facing the NPC.
    players_[1]->data[CHAR_X] = 10;
    players_[1]->data[CHAR_Y] = 10;
    players_[1]->data[CHAR_DIR] = kEast;
    talk(players_[1]);
    EXPECT_EQ(last(2).number, 383);
    EXPECT_TRUE(shows(last(2), "T9001"));
    talk(players_[0]);
    EXPECT_EQ(last(1).number, 382);
    EXPECT_EQ(last(1).buttons, NPC_GUILD_BUTTON_YES | NPC_GUILD_BUTTON_NO);
    EXPECT_TRUE(shows(last(1), "T9000"));
    // A server number other than this server's makes the guild a foreign one, and even the master
    // is refused.
    g->serverNumber = 9;
    clearSent();
    talk(players_[0]);
    EXPECT_EQ(last(1).number, 383);
    EXPECT_TRUE(shows(last(1), "T9004"));
}

TEST_F(GuildDelNpc, NoOnEitherQuestionAndYesTwiceDissolves) {
    GuildRecord* g = guild();
    struct Case {
        int first, second;  // 0: not answered
        int window;         // the window after the last answer
        const char* text;
    } cases[] = {
        {NPC_GUILD_BUTTON_NO, 0, 384, "T9002"},
        {NPC_GUILD_BUTTON_YES, NPC_GUILD_BUTTON_NO, 384, "T9002"},
        {NPC_GUILD_BUTTON_YES, 0, 393, "T9006"},
    };
    for (const Case& c : cases) {
        clearSent();
        talk(players_[0]);
        reply(players_[0], 382, c.first);
        if (c.second) reply(players_[0], 393, c.second);
        EXPECT_EQ(last(1).number, c.window);
        EXPECT_TRUE(shows(last(1), c.text));
        // The NPC is noted on the player from the questions on, even when the answer was NO, while
        // the guild's state stays untouched.
        EXPECT_EQ(CHAR_getPlayerExt(players_[0])->pendingGuildNpc, npc_);
        EXPECT_EQ(g->state, GUILD_STATE_ACTIVE);
    }
    reply(players_[0], 393, NPC_GUILD_BUTTON_YES);
    EXPECT_EQ(g->state, GUILD_STATE_DISSOLVING);
    const auto backups = jobs(DBCMD_BACKUP_GUILD);
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_EQ(backups[0]->payload1, players_[0]);
    // The backup's completion shows window 385 while the asking connection still holds the player.
    static int askingFd = -1;
    const DbReplies saved = DB_getReplies();
    DbReplies replies = saved;
    // Stands in for the search by serial number: it finds the connection if the serial is that of
    // askingFd. Changing askingFd to 2 later makes the same job look like one whose connection has
    // gone.
    replies.findBySerial = [](int serial) { return serial == ConnectTable[askingFd].serial ? askingFd : -1; };
    askingFd = 1;
    DB_setReplies(replies);
    clearSent();
    DB_backupGuildCompletion(backups[0]->id);
    EXPECT_EQ(last(1).number, 385);
    EXPECT_TRUE(shows(last(1), "T9003"));
    // Once the connection is gone nothing is shown.
    backups[0]->payload1 = players_[0];
    askingFd = 2;
    clearSent();
    DB_backupGuildCompletion(backups[0]->id);
    EXPECT_TRUE(windows(1).empty());
    // The reply table is global, so the saved one is put back for the tests that follow.
    DB_setReplies(saved);
}

TEST_F(GuildDelNpc, AnAnswerFromSomeoneNoLongerMasterDoesNothing) {
    GuildRecord* g = guild();
    talk(players_[0]);
    reply(players_[0], 382, NPC_GUILD_BUTTON_YES);
    ASSERT_EQ(last(1).number, 393);
    // The guild gets another master between the two questions. The second YES must check again, so
    // the guild stays active and no backup is queued.
    g->RegistNumber = 99;
    reply(players_[0], 393, NPC_GUILD_BUTTON_YES);
    EXPECT_EQ(g->state, GUILD_STATE_ACTIVE);
    EXPECT_TRUE(jobs(DBCMD_BACKUP_GUILD).empty());
}

TEST_F(GuildDelNpc, TheResultWindowIsOnlyTheDissolvingNpcs) {
    CharaPlayerExt* ext = CHAR_getPlayerExt(players_[0]);
    ext->pendingGuildNpc = npc_;
    GUILD_npcShowResult(players_[0]);
    EXPECT_EQ(last(1).number, 385);
    clearSent();
    // GuildNew uses the same pending field for its foundings. The NPC's kind must therefore be
    // checked, or a founding NPC would show the window of a dissolved guild. Neither this call nor
    // the one with no pending NPC may send anything.
    npc_->data[CHAR_WHICHTYPE] = NPC_KIND_GUILDNEW;
    GUILD_npcShowResult(players_[0]);
    ext->pendingGuildNpc = nullptr;
    GUILD_npcShowResult(players_[0]);
    EXPECT_TRUE(windows(1).empty());
}

// ---- GldMonMaster ----------------------------------------------------------------------------------

class GldMonMasterNpc : public GuildNpcs {
  protected:
    void SetUp() override {
        GuildNpcs::SetUp();
        // Enough for one price of 500, and with 499 set later the test is one short of it.
        players_[0]->data[CHAR_GOLD] = 800;
    }
    GuildRecord* guild() {
        GuildRecord* g = found(players_[0]);
        clearSent();
        return g;
    }
    // Window 387 after a YES, or number -1.
    Window ask(int button = NPC_GUILD_BUTTON_YES) {
        // Clears twice: first so that 386 is surely the new question, then so that the returned
        // window can only be the answer to the button.
        clearSent();
        talk(players_[0]);
        EXPECT_EQ(last(1).number, 386);
        clearSent();
        reply(players_[0], 386, button);
        return last(1);
    }
};

TEST_F(GldMonMasterNpc, TheChecksInTheirOrder) {
    // Fields 0 to 8 are texts, field 9 is the item wanted and field 10 the price in gold.
    become("GldMonMaster", "9000|9001|9002|9003|9004|9005|9006|9007|9008|302|500");
    EXPECT_EQ(npc_->data[CHAR_WHICHTYPE], NPC_KIND_GLDMONMASTER);
    Window w = ask(NPC_GUILD_BUTTON_NO);
    EXPECT_TRUE(shows(w, "T9001"));
    w = ask();
    EXPECT_EQ(w.number, 387);
    EXPECT_TRUE(shows(w, "T9005"));
    GuildRecord* g = guild();
    // Another registration number makes the player a plain member. It is put back before the next
    // check, so that a later refusal has one cause.
    g->RegistNumber = 77;
    EXPECT_TRUE(shows(ask(), "T9003"));
    g->RegistNumber = players_[0]->data[CHAR_REGISTNUMBER];
    // Three monsters: field 2 before the item or the gold is looked at.
    for (GuildMonsterRecord& m : g->monsters) m.isUse = 1;
    EXPECT_TRUE(shows(ask(), "T9002"));
    for (GuildMonsterRecord& m : g->monsters) m.isUse = 0;
    g->serverNumber = 8;
    EXPECT_TRUE(shows(ask(), "T9004"));
    g->serverNumber = SetupConfig.servernumber;
    // The player still has no monster item at this point, so with guild and server in order the
    // item is what is missed.
    EXPECT_TRUE(shows(ask(), "T9006"));
    hold(players_[0], CHAR_ITEMSLOT_BAG, kMonsterItem);
    players_[0]->data[CHAR_GOLD] = 499;
    EXPECT_TRUE(shows(ask(), "T9007"));
    EXPECT_EQ(countItems(players_[0], kMonsterItem), 1);
}

TEST_F(GldMonMasterNpc, WithoutARoomNothingIsMadeAndNothingPaid) {
    become("GldMonMaster", "9000|9001|9002|9003|9004|9005|9006|9007|9008|302|500");
    GuildRecord* g = guild();
    hold(players_[0], CHAR_ITEMSLOT_BAG, kMonsterItem);
    // An item left in the room's box stays there.
    const int left = ITEM_makeItem(kOtherItem);
    g->itemBox[0].items[3] = left;
    // The guild has no room floor on map set 2.
    g->floorID = -1;
    testing::internal::CaptureStdout();
    const Window w = ask();
    testing::internal::GetCapturedStdout();
    // There is no 387 window at all, neither a refusal nor a success. Gold and item are still
    // there, so the payment must come after the room is made.
    EXPECT_EQ(w.number, -1);
    EXPECT_EQ(g->monsters[0].isUse, 0);
    EXPECT_EQ(g->itemBox[0].items[3], left);
    EXPECT_EQ(players_[0]->data[CHAR_GOLD], 800);
    EXPECT_EQ(countItems(players_[0], kMonsterItem), 1);
}

// The egg and its room, on map set 2 built as start-up builds it.
class GldMonMasterRooms : public GldMonMasterNpc {
  protected:
    void SetUp() override {
        GldMonMasterNpc::SetUp();
        // The directory is changed before anything is built, because "Dengon" below is a relative
        // path and must not appear where the tests were started.
        cwd_ = std::make_unique<testenv::InTempDir>();
        std::filesystem::create_directories("Dengon");
        SetupConfig.guildnum = 4;
        ASSERT_EQ(npctest::readEmptyNpcFiles(tmp, 128), 1);
        testing::internal::CaptureStdout();
        // The guild map set must exist before the guild is founded. The founding then gives the
        // guild a hall, which the check for a floorID above 0 confirms.
        ASSERT_EQ(GUILD_initRoomMapSet(SetupConfig.guildnum), 1);
        g_ = found(players_[0]);
        testing::internal::GetCapturedStdout();
        ASSERT_NE(g_, nullptr);
        ASSERT_GT(g_->floorID, 0);
        // Three eggs at 500 cost 1500, so 500 are left when the guild is full.
        players_[0]->data[CHAR_GOLD] = 2000;
    }
    void TearDown() override {
        // The NPC tables go before the base tears down. The working directory is given back last,
        // after all the other cleaning.
        npctest::emptyNpcTables();
        GldMonMasterNpc::TearDown();
        cwd_.reset();
    }
    Window hatch() {
        testing::internal::CaptureStdout();
        const Window w = ask();
        console_ = testing::internal::GetCapturedStdout();
        return w;
    }
    GuildRecord* g_ = nullptr;
    std::string console_;
    std::unique_ptr<testenv::InTempDir> cwd_;
};

TEST_F(GldMonMasterRooms, EggsTakeTheFirstFreeEntryAndTheSmallestFreeRoomAndArePaidFor) {
    become("GldMonMaster", "9000|9001|9002|9003|9004|9005|9006|9007|9008|302|500");
    for (int i = 0; i < 3; ++i) hold(players_[0], CHAR_ITEMSLOT_BAG + i, kMonsterItem);
    Window w = hatch();
    EXPECT_EQ(w.number, 387) << console_;
    EXPECT_TRUE(shows(w, "T9008"));
    const GuildMonsterRecord& first = g_->monsters[0];
    EXPECT_EQ(first.isUse, 1);
    // Room numbers start at 1 while entries start at 0, so the first egg has room 1 in entry 0.
    EXPECT_EQ(first.roomID, 1);
    EXPECT_EQ(first.slotIndex, 0);
    EXPECT_STREQ(first.monsterName, text(1484).c_str());
    EXPECT_EQ(first.maxIntake, 100);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(first.favorite[i], -1);
    // The floor of a monster's room is derived from the hall's floor and the entry, not from
    // roomID.
    EXPECT_EQ(first.roomFloorId, GUILD_monsterRoomFloorId(g_->floorID, 0));
    EXPECT_NE(MAP_getFloor(__LINE__, MAPSET_GUILD, first.roomFloorId), nullptr);
    // The hall now shows the warp onward: it carries the hall-with-monster template's id.
    EXPECT_EQ(MAP_getFloor(__LINE__, MAPSET_GUILD, g_->floorID)->srcfloorid, 59664);
    EXPECT_NE(console_.find(" create guild room(no=0,id=" + std::to_string(first.roomFloorId)),
              std::string::npos)
        << console_;
    EXPECT_EQ(players_[0]->data[CHAR_GOLD], 1500);
    EXPECT_EQ(countItems(players_[0], kMonsterItem), 2);
    EXPECT_EQ(systemMessages(1).back(), format(1211, 500));
    // Entries 0 and 1 with rooms 1 and 3: the third egg takes entry 2 and room 2.
    ASSERT_EQ(hatch().number, 387);
    ASSERT_EQ(g_->monsters[1].isUse, 1);
    // The second egg had room 2. Moving it to 3 opens a gap, and the third egg must fill that gap
    // instead of taking the number after the highest.
    g_->monsters[1].roomID = 3;
    ASSERT_TRUE(shows(hatch(), "T9008"));
    EXPECT_EQ(g_->monsters[2].roomID, 2);
    EXPECT_EQ(g_->monsters[2].slotIndex, 2);
    EXPECT_EQ(MAP_getFloor(__LINE__, MAPSET_GUILD, g_->monsters[1].roomFloorId)->srcfloorid, 59667);
    EXPECT_EQ(players_[0]->data[CHAR_GOLD], 500);
    EXPECT_EQ(countItems(players_[0], kMonsterItem), 0);
    // Three monsters: field 2, nothing taken.
    EXPECT_TRUE(shows(hatch(), "T9002"));
    EXPECT_EQ(players_[0]->data[CHAR_GOLD], 500);
}

TEST_F(GldMonMasterRooms, TheHallTakesItsKindsLayoutWithAMonster) {
    // Item 0 and price 0 make the egg free, so the loop can hatch four times without handing out
    // anything.
    become("GldMonMaster", "9000|9001|9002|9003|9004|9005|9006|9007|9008|0|0");
    // Kind 3 shares kind 2's layouts, as the start-up build gives them.
    const int expected[GUILD_ROOM_TYPES] = {59664, 59665, 59666, 59666};
    for (int type = 0; type < GUILD_ROOM_TYPES; ++type) {
        SCOPED_TRACE(type);
        // Empties the first entry, so that each hatching is the guild's first monster and the hall
        // is changed again for the new kind.
        GUILD_clearMonsterSlot(g_, 0);
        g_->roomType = type;
        ASSERT_TRUE(shows(hatch(), "T9008")) << console_;
        EXPECT_EQ(MAP_getFloor(__LINE__, MAPSET_GUILD, g_->floorID)->srcfloorid, expected[type]);
    }
}

TEST_F(GldMonMasterRooms, NoCostOrAMissingCostTakesNothingAndReportsNoGold) {
    // The first argument sets item and price to 0, and the second ends before both fields. The two
    // must behave alike.
    for (const char* arg : {"9000|9001|9002|9003|9004|9005|9006|9007|9008|0|0",
                            "9000|9001|9002|9003|9004|9005|9006|9007|9008"}) {
        SCOPED_TRACE(arg);
        become("GldMonMaster", arg);
        // A monster item lies in the bag, so the test can see that it is left alone.
        hold(players_[0], CHAR_ITEMSLOT_BAG + 4, kMonsterItem);
        clearSent();
        const Window w = hatch();
        EXPECT_TRUE(shows(w, "T9008"));
        EXPECT_EQ(players_[0]->data[CHAR_GOLD], 2000);
        EXPECT_EQ(countItems(players_[0], kMonsterItem), 1);
        EXPECT_EQ(systemMessages(1).back(), format(1211, 0));
        CHAR_unsetItem(__FILE__, __LINE__, players_[0], CHAR_ITEMSLOT_BAG + 4);
    }
    // The guild keeps its monster between the two rounds, so the second egg went into entry 1.
    EXPECT_EQ(g_->monsters[1].isUse, 1);
}

TEST_F(GldMonMasterRooms, TheHallEntranceTakesTheMemberToTheHallsEntryCell) {
    // 13 is the event type that the GuildWarp NPC registers. The handler gets the entrance's cell
    // and moves the player to map set, floor and cell of the hall.
    EXPECT_EQ(NPC_runEventObjectHandler(13, players_[0], npc_, kFloorA, 11, 10), 1);
    EXPECT_EQ(players_[0]->data[CHAR_MAPID], MAPSET_GUILD);
    EXPECT_EQ(players_[0]->data[CHAR_FLOOR], g_->floorID);
    EXPECT_EQ(players_[0]->data[CHAR_X], 45);
    EXPECT_EQ(players_[0]->data[CHAR_Y], 54);
}

// ---- replaceGM -------------------------------------------------------------------------------------

class ReplaceGMNpc : public GuildNpcs {
  protected:
    void SetUp() override {
        GuildNpcs::SetUp();
        // Field 0 is the greeting, 1 the refusal, 2 the question and 3 the result. The last two
        // are patterns that take the old master, the new one and the guild's name.
        become("replaceGM", "9000|9001|9012|9013");
        g_ = found(players_[0]);
        for (int i = 1; i < 5; ++i) EXPECT_EQ(GUILD_joinMember(players_[i], players_[0], g_->guildID), 1);
        // The second player gets title 7, which lets the test see that the titles are exchanged
        // and not just that one of them is set to 0.
        GUILD_setMemberTitle(g_, GUILD_getMyMemberEntry(players_[1]), 7);
        partyOf(2);
        clearSent();
    }
    GuildRecord* g_ = nullptr;
};

TEST_F(ReplaceGMNpc, TheHandoverSwapsTheTitles) {
    EXPECT_EQ(npc_->data[CHAR_WHICHTYPE], NPC_KIND_REPLACEGM);
    talk(players_[0]);
    auto ws = windows(1);
    // A window with button value -1 and the text "close" goes ahead, then the greeting itself.
    ASSERT_EQ(ws.size(), 2u);
    EXPECT_EQ(ws[0].buttons, -1);
    EXPECT_EQ(ws[0].text, "close");
    EXPECT_EQ(ws[1].number, 423);
    EXPECT_EQ(ws[1].buttons, NPC_GUILD_BUTTON_NEXT);
    EXPECT_EQ(ws[1].text, "T9000");
    // The partner sees the greeting without buttons, after a closing window.
    ws = windows(2);
    ASSERT_EQ(ws.size(), 2u);
    EXPECT_EQ(ws[0].buttons, -1);
    EXPECT_EQ(ws[1].buttons, 0);
    EXPECT_EQ(ws[1].text, "T9000");
    clearSent();
    reply(players_[0], 423, NPC_GUILD_BUTTON_NEXT);
    Window w = last(1);
    EXPECT_EQ(w.number, 424);
    EXPECT_EQ(w.text, "Ann gives Bob the guild Alpha?");
    clearSent();
    reply(players_[0], 424, NPC_GUILD_BUTTON_YES);
    EXPECT_EQ(last(1).number, 425);
    EXPECT_EQ(last(1).text, "Ann gave Bob the guild Alpha.");
    // The record names its master by account and registration number, and both must change
    // together with the titles.
    EXPECT_STREQ(g_->CdKey, "acc_Bob");
    EXPECT_EQ(g_->RegistNumber, players_[1]->data[CHAR_REGISTNUMBER]);
    EXPECT_EQ(GUILD_getMyMemberEntry(players_[1])->guildTitleId, 0);
    EXPECT_EQ(GUILD_getMyMemberEntry(players_[0])->guildTitleId, 7) << "the old master holds the old title";
    // The title is kept in the member entry and in the player's own data, and the handover must
    // update both.
    EXPECT_EQ(auxOf(players_[0], CHAR_AUX_TITLEID), 7);
    EXPECT_EQ(auxOf(players_[1], CHAR_AUX_TITLEID), 0);
    const auto a = systemMessages(1), b = systemMessages(2);
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    // The two get different messages, each beginning with the reader's own name.
    EXPECT_EQ(a.back(), format(1476, "Ann", "Bob", "Alpha"));
    EXPECT_EQ(b.back(), format(1477, "Bob", "Ann", "Alpha"));
}

TEST_F(ReplaceGMNpc, APartyOfThreeOrAPartnerOfAnotherGuildIsRefused) {
    struct Case {
        const char* what;
        int party;
        bool otherGuild;
    } cases[] = {{"three", 3, false}, {"another guild", 2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        partyOf(c.party);
        // The partner stays in the party and in the member list; just the guild id in his own data
        // differs, and that is enough for a refusal.
        if (c.otherGuild) CHAR_getPlayerAux(players_[1])->data[CHAR_AUX_GUILDID] = 30077;
        clearSent();
        talk(players_[0]);
        reply(players_[0], 423, NPC_GUILD_BUTTON_NEXT);
        // The refusal comes in 425, the window that also shows the result, and the question 424 is
        // skipped.
        EXPECT_EQ(last(1).number, 425);
        EXPECT_EQ(last(1).text, "T9001");
        EXPECT_STREQ(g_->CdKey, "acc_Ann");
        CHAR_getPlayerAux(players_[1])->data[CHAR_AUX_GUILDID] = g_->guildID;
    }
}

TEST_F(ReplaceGMNpc, NoAFarReplyAndTheResultWindowEnd) {
    talk(players_[0]);
    reply(players_[0], 423, NPC_GUILD_BUTTON_NEXT);
    ASSERT_EQ(last(1).number, 424);
    clearSent();
    reply(players_[0], 424, NPC_GUILD_BUTTON_NO);
    EXPECT_EQ(last(1).buttons, -1);
    EXPECT_EQ(last(1).text, "end");
    EXPECT_EQ(last(2).text, "close");
    EXPECT_STREQ(g_->CdKey, "acc_Ann");
    // Two cells away: no answer.
    talk(players_[0]);
    reply(players_[0], 423, NPC_GUILD_BUTTON_NEXT);
    // The NPC stands at x 11, so from x 10 to x 9 the distance grows from one cell to two. The
    // answer is checked against the place where the player stands now.
    players_[0]->data[CHAR_X] = 9;
    clearSent();
    reply(players_[0], 424, NPC_GUILD_BUTTON_YES);
    EXPECT_TRUE(windows(1).empty());
    EXPECT_STREQ(g_->CdKey, "acc_Ann");
}

TEST_F(ReplaceGMNpc, TitleZeroWithoutBeingTheRecordedMasterLosesIt) {
    talk(players_[0]);
    reply(players_[0], 423, NPC_GUILD_BUTTON_NEXT);
    // The record now names another account as master, while the player still has title 0, the
    // master's.
    std::snprintf(g_->CdKey, sizeof g_->CdKey, "%s", "acc_Zed");
    clearSent();
    reply(players_[0], 424, NPC_GUILD_BUTTON_YES);
    EXPECT_EQ(last(1).number, 425);
    // The result window comes with an empty text, as no handover took place. The player loses
    // title 0 and the partner keeps 7.
    EXPECT_EQ(last(1).text, "");
    EXPECT_EQ(GUILD_getMyMemberEntry(players_[0])->guildTitleId, GUILD_TITLE_NONE);
    EXPECT_EQ(GUILD_getMyMemberEntry(players_[1])->guildTitleId, 7);
}

TEST_F(ReplaceGMNpc, APartyWindowOutsideAPartyGoesToThePlayerAlone) {
    // The party list from SetUp still names the partner. The mode alone must decide that the
    // window goes to one player.
    players_[0]->data[CHAR_PARTYMODE] = CHAR_PARTY_NONE;
    clearSent();
    GUILD_sendPartyWindow(players_[0], NPC_GUILD_BUTTON_OK, 425, 7, "x");
    ASSERT_EQ(windows(1).size(), 1u);
    EXPECT_EQ(last(1).object, 7);
    EXPECT_TRUE(windows(2).empty());
}

// ---- GuildWarp -------------------------------------------------------------------------------------

TEST_F(GuildNpcs, TheGuildWarpMarkerKeepsItsNumbers) {
    struct Case {
        const char* arg;
        int want[4];
    } cases[] = {{"", {0, 0, 0, 0}}, {"7,8", {7, 8, 0, 0}}, {"1,2,3,4,5|9", {1, 2, 3, 4}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arg);
        // Filled with 55 first, so that a 0 afterwards shows init wrote the cell.
        for (int i = 0; i < 12; ++i) npc_->data[CHAR_NPC_WORK + i] = 55;
        become("GuildWarp", c.arg);
        EXPECT_EQ(npc_->data[CHAR_WHICHTYPE], NPC_KIND_GUILDWARP);
        EXPECT_EQ(npc_->data[CHAR_NPC_EVENTTYPE], 13);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(npc_->data[CHAR_NPC_WORK + i], c.want[i]) << i;
        for (int i = 4; i < 12; ++i) EXPECT_EQ(npc_->data[CHAR_NPC_WORK + i], 0) << i;
    }
}

TEST_F(GuildNpcs, TheGuildHallEntranceRefusesWithAReason) {
    struct Case {
        const char* what;
        int msg;
    } cases[] = {{"no guild", 1460}, {"another server", 1461}, {"no hall", 1463}};
    GuildRecord* g = nullptr;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.msg == 1461) g = found(players_[0]);
        if (g) g->serverNumber = c.msg == 1461 ? 5 : SetupConfig.servernumber;
        clearSent();
        // The handler returns 1 for a refusal too, so the test must look at the message and at the
        // player's unchanged place.
        EXPECT_EQ(NPC_runEventObjectHandler(13, players_[0], npc_, kFloorA, 11, 10), 1);
        const auto lines = systemMessages(1);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), text(c.msg));
        EXPECT_EQ(players_[0]->data[CHAR_FLOOR], kFloorA);
        EXPECT_EQ(players_[0]->data[CHAR_X], 10);
    }
}

}  // namespace

// The chest, rubbish bin, sound and watch NPC types: what a key opens for a party and when the chest
// shows again, what a bin destroys, who hears a sound, and when a watch NPC shows and starts its script.

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "char/char_base.h"
#include "char/char_data.h"
#include "core/game_rules.h"
#include "core/log.h"
#include "core/random.h"
#include "core/server.h"
#include "core/translate.h"
#include "guild/guild_services.h"
#include "char/char_item_floor.h"
#include "char/char_walk.h"
#include "item/item.h"
#include "item/item_fields.h"
#include "item/item_handlers.h"
#include "map/map_object.h"
#include "npc/npc_dustbox.h"
#include "npc/npc_event.h"
#include "npc/npc_itemboxex.h"
#include "npc/npc_seplay.h"
#include "npc/npc_services.h"
#include "npc/npc_watchevent.h"
#include "npc/npc_watchex.h"
#include "support/queued_random.h"
#include "support/test_env.h"
#include "test_npc_event_items_fixture.h"
#include "test_npc_type_fixture.h"

namespace {

using Lines = std::vector<std::string>;
using eventtest::kDish;
using eventtest::kPotion;
using eventtest::kRing;
using eventtest::kSword;

constexpr int kKeyType = 28;  // the item type of keys

// Holds one NPC, with the player talker beside it, and turns that NPC into each type under test.
// The clock is a fixed NowTime that tests move by hand, so every waiting time can be checked to
// the second.
class NpcFieldTypes : public npctypetest::NpcTypeFixture<eventtest::ItemCmdFixture> {
  protected:
    // The base SetUp must run first, because it provides the npc that the lines below write to.
    void SetUp() override {
        NpcTypeFixture::SetUp();
        // Later expectations count from this second: a chest closed now for five minutes is due at
        // 1000000 + 300.
        NowTime = ServerTime{1000000, 0};
        // Both image fields get the same number, so tests can tell a shown NPC (14300) from a
        // hidden one (0), and can see which image was kept for later.
        npc->data[CHAR_BASEIMAGENUMBER] = 14300;
        npc->data[CHAR_BASEBASEIMAGENUMBER] = 14300;
        // What the chest gives is logged.
        for (const LogType t : {LOG_ITEM, LOG_GOLD})
            std::snprintf(LogTypeTable[t].path, sizeof LogTypeTable[t].path, "%s",
                          logs_.file(t == LOG_ITEM ? "item.log" : "gold.log").c_str());
        // Whatever opening the logs prints is captured and dropped, so it does not mix with the
        // test's own output.
        testing::internal::CaptureStdout();
        LOG_openAll();
        testing::internal::GetCapturedStdout();
    }
    void TearDown() override {
        // The logs are closed before their paths are cleared. The paths point into logs_, which
        // goes away with the fixture, so none may stay in the global table for a later test.
        LOG_closeAll();
        for (LogTypeRow& r : LogTypeTable) r.path[0] = 0;
        NpcTypeFixture::TearDown();
    }
    static std::string text(int id) { return TRANSLATE_getText(id); }
    static std::string gold(int amount) {
        char buf[256];
        return TRANSLATE_format(buf, sizeof buf, 839, amount);
    }
    // The meaning of a slot depends on the NPC type. For the chest: 0 is the type's code, 1 the
    // key's item id, 2 the second it shows again, 3 the kept image and 4 is 1 while closed. For
    // the bin: 0 is the guild, 1 the box and 2 the running number.
    int work(int k) const { return npc->data[CHAR_NPC_WORK + k]; }
    testenv::TempDir logs_;
};

// ---- the chest ---------------------------------------------------------------------------------------

// Fields: level | minutes | gold | monsters | item | item | item | key | type.
std::string chest(int minutes, int gold, int monsters, int i4, int i5, int i6, int key, int type) {
    return "30|" + std::to_string(minutes) + "|" + std::to_string(gold) + "|" + std::to_string(monsters) +
           "|" + std::to_string(i4) + "|" + std::to_string(i5) + "|" + std::to_string(i6) + "|" +
           std::to_string(key) + "|" + std::to_string(type);
}

TEST_F(NpcFieldTypes, ChestInitReadsItsTypeAndRefusesOneWithoutTypeOrKey) {
    // Types 1 to 3 bring a fixed code and ignore the key field, so the 9 given with type 3 ends up
    // as 0. Type 4 takes its key from the argument and is refused when that is 0. Type 5 is
    // accepted with neither code nor key. The -1 values in refused rows are not compared.
    struct Case {
        std::string arg;
        int result, code, key;
    } cases[] = {
        {chest(1, 0, 0, 0, 0, 0, 0, 1), 1, 18004, 0},
        {chest(1, 0, 0, 0, 0, 0, 0, 2), 1, 18003, 0},
        {chest(1, 0, 0, 0, 0, 0, 9, 3), 1, 18002, 0},
        {chest(1, 500, 0, 0, 0, 0, kRing, 4), 1, 0, kRing},
        {chest(1, 0, 0, 0, 0, 0, 9, 5), 1, 0, 0},
        {chest(1, 500, 0, 0, 0, 0, 0, 4), 0, -1, -1},
        {chest(1, 0, 0, 0, 0, 0, 0, -1), 0, -1, -1},
        {"30|1|500", 0, -1, -1},
        {"", 0, -1, -1},
    };
    for (const auto& c : cases) {
        args_.push_back(c.arg);
        // The NPC is given only a pointer to the argument's text, so args_ has to own the string
        // for as long as the NPC may read it.
        CHAR_setPtr(npc, CHAR_NPC_ARGUMENT_PTR, args_.back().data());
        testing::internal::CaptureStdout();
        EXPECT_EQ(NPC_ItemBoxEXInit(npc), c.result) << c.arg;
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(npc->data[CHAR_WHICHTYPE], NPC_KIND_ITEMBOXEX);
        // Of all these arguments only type 4 without a key prints a message; the other refusals
        // are silent.
        EXPECT_EQ(out.empty(), c.arg != chest(1, 500, 0, 0, 0, 0, 0, 4)) << c.arg << out;
        if (c.result == 0) continue;
        EXPECT_EQ(work(0), c.code) << c.arg;
        EXPECT_EQ(work(1), c.key) << c.arg;
        EXPECT_EQ(work(3), 14300) << c.arg;
        EXPECT_EQ(work(4), 0) << c.arg;
    }
}

// Each party member gets a draw of their own. The talker draws 70, so 500 * 70 / 100 = 350. The
// member draws 100 and would get 500, but 9800 + 500 passes the ceiling, so only 200 is added, and
// the message names those 200 rather than the 500 drawn.
TEST_F(NpcFieldTypes, AGoldChestPaysEachMemberSeventyToAHundredPercentWithinTheCeiling) {
    Chara* member = viewer(2);
    makeParty(talker, {member});
    talker->data[CHAR_GOLD] = 0;
    member->data[CHAR_GOLD] = 9800;  // the ceiling is 10,000
    become("ItemboxEX", chest(5, 500, 0, 0, 0, 0, kRing, 4));
    QueuedRandom q;
    q.push(70).push(100);
    NPC_ItemBoxEXOpen(npc, talker);
    EXPECT_EQ(talker->data[CHAR_GOLD], 350);
    EXPECT_EQ(member->data[CHAR_GOLD], 10000);
    EXPECT_EQ(systemMessages(1), (Lines{text(2168), gold(350)}));
    EXPECT_EQ(systemMessages(2), (Lines{text(2168), gold(200)}));
    // Closed: invisible, and shown again only five minutes later.
    EXPECT_EQ(work(4), 1);
    EXPECT_EQ(npc->data[CHAR_BASEIMAGENUMBER], 0);
    // The minutes field is turned into seconds: 5 * 60 = 300 after the moment of opening.
    EXPECT_EQ(work(2), 1000000 + 300);
}

TEST_F(NpcFieldTypes, AKeyChestDrawsOnlyAmongWhatItsFieldsOffer) {
    // Outcome 1 is gold, 2 an item and 3 monsters, and the bounds of the draw shrink to what is
    // set. With all three set it is 1 to 3, without monsters 1 to 2, without gold 2 to 3. Gold and
    // monsters without an item use a draw of 0 or 1 instead. A monster field of -1 counts as set.
    // With a single outcome left nothing is drawn, and with nothing set there is no message, yet
    // the chest still closes.
    struct Case {
        int gold, monsters, item;
        int lo, hi;  // the outcome draw, or lo == hi when none is made
        int outcome;
        int message;
    } cases[] = {
        {500, 1, kRing, 1, 3, 3, 2169}, {500, 0, kRing, 1, 2, 1, 2168}, {0, 1, kRing, 2, 3, 3, 2169},
        {0, 0, kRing, 2, 2, 2, 2168},   {0, -1, kRing, 2, 3, 3, 2169},  {500, 1, 0, 0, 1, 1, 2168},
        {500, 1, 0, 0, 1, 3, 2169},     {500, 0, 0, 1, 1, 1, 2168},     {0, 1, 0, 3, 3, 3, 2169},
        {0, 0, 0, 0, 0, 0, -1},
    };
    for (const auto& c : cases) {
        become("ItemboxEX", chest(1, c.gold, c.monsters, c.item, 0, 0, kRing, 4));
        npc->data[CHAR_BASEIMAGENUMBER] = 0;  // no battle: the chest shows no image
        talker->data[CHAR_GOLD] = 0;
        clearSent();
        QueuedRandom q;
        q.setFallback(0);
        // In the 0 to 1 draw, 0 stands for gold and 1 for monsters; in the other ranges the number
        // drawn is the outcome itself.
        if (c.lo != c.hi) q.push(c.lo == 0 ? (c.outcome == 1 ? 0 : 1) : c.outcome);
        // A share of 100 percent pays the whole 500, which is the amount checked below.
        if (c.outcome == 1) q.push(100);
        if (c.outcome == 2) q.push(0).push(1);  // field 4, then the judged roll of the made item
        NPC_ItemBoxEXOpen(npc, talker);
        if (c.lo != c.hi) {
            ASSERT_FALSE(q.asked().empty());
            // Only the first draw is compared, since it is the one that picks the outcome; later
            // draws belong to the gold share or the item.
            EXPECT_EQ(q.asked()[0], std::make_pair(c.lo, c.hi)) << c.gold << c.monsters << c.item;
        }
        const Lines said = systemMessages(1);
        if (c.message < 0) {
            EXPECT_TRUE(said.empty());
        } else {
            ASSERT_FALSE(said.empty());
            EXPECT_EQ(said[0], text(c.message)) << c.gold << c.monsters << c.item;
        }
        EXPECT_EQ(talker->data[CHAR_GOLD], c.outcome == 1 ? 500 : 0);
        // The chest closes whatever came out of it, even in the last case, where it had nothing to
        // give.
        EXPECT_EQ(work(4), 1);
        if (c.outcome == 2) {
            ASSERT_GE(at(CHAR_ITEMSLOT_BAG), 0);
            EXPECT_EQ(idAt(CHAR_ITEMSLOT_BAG), kRing);
            // The bag's first slot has to be free again, because the next item case expects its
            // ring in that same slot.
            CHAR_unsetItem(__FILE__, __LINE__, talker, CHAR_ITEMSLOT_BAG);
        }
    }
}

TEST_F(NpcFieldTypes, ItemsComeOnlyFromSetFieldsAndToolsLoseSomeDurability) {
    // With neither gold nor monsters set, an item is the only outcome, so no outcome draw comes
    // first and the queue starts with the choice of the field.
    become("ItemboxEX", chest(1, 0, 0, kSword, 0, kPotion, kRing, 4));
    QueuedRandom q;
    // Field 5 is empty: drawn again until a set field comes; the sword's durability roll 50 gives 50-74 %.
    q.push(1).push(1).push(0).push(1).push(50).push(60);
    NPC_ItemBoxEXOpen(npc, talker);
    ASSERT_EQ(idAt(CHAR_ITEMSLOT_BAG), kSword);
    // The sword's full durability is 100, so the percentage drawn and the durability left are the
    // same number.
    EXPECT_EQ(ITEM_getInt(at(CHAR_ITEMSLOT_BAG), ITEMSET_DURABILITY), 60);
    EXPECT_EQ(notices().back(), "捡到了t103。");
    // The durability bands, and at least 1 of it left.
    struct Band {
        // The rolls sit on the edges of the bands: 10 still belongs to 1-24 percent and 11 already
        // to 25-49, 90 to 75-99 and 91 to the full 100. The picks likewise take the lowest or
        // highest value of their band.
        int roll, lo, hi, pick, durability;
    } bands[] = {{1, 1, 24, 1, 1},
                 {10, 1, 24, 24, 24},
                 {11, 25, 49, 25, 25},
                 {90, 75, 99, 99, 99},
                 {91, 100, 100, 100, 100}};
    for (const auto& b : bands) {
        npc->data[CHAR_NPC_WORK + 4] = 0;
        CHAR_unsetItem(__FILE__, __LINE__, talker, CHAR_ITEMSLOT_BAG);
        QueuedRandom r;
        // The draws come in this order: 0 picks field 4, 1 is the judged roll and the third
        // chooses the durability band.
        r.push(0).push(1).push(b.roll);
        // The top band holds a single value, so no pick is drawn from it and none may be queued.
        if (b.lo != b.hi) r.push(b.pick);
        NPC_ItemBoxEXOpen(npc, talker);
        ASSERT_EQ(idAt(CHAR_ITEMSLOT_BAG), kSword) << b.roll;
        EXPECT_EQ(ITEM_getInt(at(CHAR_ITEMSLOT_BAG), ITEMSET_DURABILITY), b.durability) << b.roll;
        if (b.lo != b.hi) {
            EXPECT_EQ(r.asked().back(), std::make_pair(b.lo, b.hi));
        }
    }
    // A potion (type 43) keeps its durability and needs no roll.
    CHAR_unsetItem(__FILE__, __LINE__, talker, CHAR_ITEMSLOT_BAG);
    // Here 2 picks field 6, the potion, and 1 is the judged roll.
    QueuedRandom p;
    p.push(2).push(1);
    // The chest is still marked closed from the last band, and the potion is expected all the
    // same: this call does not look at the mark. That a closed chest stays shut shows only when a
    // key is used through ITEMBOX_useKey.
    NPC_ItemBoxEXOpen(npc, talker);
    EXPECT_EQ(idAt(CHAR_ITEMSLOT_BAG), kPotion);
    // Exactly two draws: a third would mean that a durability roll was made for the potion.
    EXPECT_EQ(p.asked().size(), 2u);
    // The log is flushed before it is read, so that entries still in a buffer are in the file.
    LOG_flushAll();
    EXPECT_NE(testenv::readFile(LogTypeTable[LOG_ITEM].path).find("ItemBoxEXOpen"), std::string::npos);
}

// The full bag is judged for each member alone. The talker has no free slot and gets one gold,
// while the member beside him has room, gets the item and no gold.
TEST_F(NpcFieldTypes, AMemberWithAFullBagGetsOneGoldInstead) {
    Chara* member = viewer(2);
    makeParty(talker, {member});
    fillBag();
    talker->data[CHAR_GOLD] = 0;
    member->data[CHAR_GOLD] = 0;
    become("ItemboxEX", chest(1, 0, 0, kDish, 0, 0, kRing, 4));
    QueuedRandom q;
    q.push(0).push(0).push(1).push(1).push(1);
    NPC_ItemBoxEXOpen(npc, talker);
    EXPECT_EQ(talker->data[CHAR_GOLD], 1);
    EXPECT_EQ(notices().back(), "捡到了1金币。");
    EXPECT_EQ(member->data[CHAR_GOLD], 0);
    EXPECT_GE(member->data[CHAR_ITEMINDEX + CHAR_ITEMSLOT_BAG], 0);
}

TEST_F(NpcFieldTypes, AKeyOpensTheChestOnceUntilTheLoopShowsItAgain) {
    become("ItemboxEX", chest(5, 500, 0, 0, 0, 0, kRing, 4));
    // Running the loop on a chest that was never closed must change nothing: it stays open to keys
    // and keeps its image.
    NPC_ItemBoxEXLoop(npc);  // shown from the start
    EXPECT_EQ(work(4), 0);
    EXPECT_EQ(npc->data[CHAR_BASEIMAGENUMBER], 14300);
    // The ring serves as the key because its id matches the chest's key field and its type is set
    // to that of keys. A stack of two lets remainAt tell a spent key from one that was refused.
    ITEM_setInt(hold(9, kRing, 2), ITEMSET_TYPE, kKeyType);
    talker->data[CHAR_GOLD] = 0;
    QueuedRandom q;
    // 80 percent of 500 gives the 400 gold expected below, and exactly one key of the two is used
    // up.
    q.push(80);
    ITEMBOX_useKey(talker, talker, 9, -1);
    EXPECT_EQ(talker->data[CHAR_GOLD], 400);
    EXPECT_EQ(remainAt(9), 1);
    // A second key opens nothing while the chest is closed, up to the second it shows again.
    for (const int later : {0, 299}) {
        NowTime = ServerTime{1000000 + later, 0};
        NPC_ItemBoxEXLoop(npc);
        EXPECT_EQ(npc->data[CHAR_BASEIMAGENUMBER], 0) << later;
        // The refused key costs nothing: neither the gold nor the stack changes, even at 299
        // seconds, one second before the chest is due.
        ITEMBOX_useKey(talker, talker, 9, -1);
        EXPECT_EQ(talker->data[CHAR_GOLD], 400) << later;
        EXPECT_EQ(remainAt(9), 1) << later;
    }
    // The limit is inclusive: at exactly 300 seconds the loop brings the image back and clears the
    // closed mark.
    NowTime = ServerTime{1000000 + 300, 0};
    clearSent();
    NPC_ItemBoxEXLoop(npc);
    EXPECT_EQ(work(4), 0);
    EXPECT_EQ(npc->data[CHAR_BASEIMAGENUMBER], 14300);
    // This time the full 500 is paid on top of the 400 from the first opening, which makes 900.
    q.push(100);
    ITEMBOX_useKey(talker, talker, 9, -1);
    EXPECT_EQ(talker->data[CHAR_GOLD], 900);
}

TEST_F(NpcFieldTypes, CommonChestsBringMonstersByTheirChance) {
    // The roll runs from 1 to 100 and brings monsters when it is not above the type's chance. Type
    // 1 has 50, so 50 brings them and 51 does not; type 3 has 10. Type 2 brings none even at 1,
    // the lowest roll.
    struct Case {
        int type, roll;
        bool monsters;
    } cases[] = {{1, 50, true}, {1, 51, false}, {2, 1, false}, {3, 10, true}, {3, 11, false}};
    for (const auto& c : cases) {
        become("ItemboxEX", chest(1, 0, 0, 0, 0, 0, 0, c.type));
        clearSent();
        QueuedRandom q;
        q.setFallback(0);
        q.push(c.roll);
        testing::internal::CaptureStdout();
        NPC_ItemBoxEXOpen(npc, talker);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(q.asked()[0], std::make_pair(1, 100));
        const Lines said = systemMessages(1);
        ASSERT_FALSE(said.empty());
        // Text 842 announces the monsters and 2171 is the message when none come.
        EXPECT_EQ(said[0], text(c.monsters ? 842 : 2171)) << c.type << " " << c.roll;
        EXPECT_EQ(work(4), 1);
    }
}

// ---- the rubbish bin ---------------------------------------------------------------------------------

TEST_F(NpcFieldTypes, BinInitReadsGuildAndBoxAndCountsItsBins) {
    // The argument is guild, then box, and an empty or absent field reads as -1. A number too
    // large for an int ends at 2147483647 instead of wrapping round.
    struct Case {
        const char* arg;
        int guild, box;
    } cases[] = {
        {"12|3", 12, 3}, {"", -1, -1}, {"7", 7, -1}, {"|4", -1, 4}, {"1234567890123456789|2", 2147483647, 2}};
    // Bins made by earlier tests may already have moved the counter, so the first number cannot be
    // known; only the step from one bin to the next is checked. It wraps at 128, so 127 is
    // followed by 0.
    int previous = -1;
    for (const auto& c : cases) {
        become("DustBox", c.arg);
        EXPECT_EQ(npc->data[CHAR_WHICHTYPE], NPC_KIND_DUSTBOX);
        EXPECT_EQ(work(0), c.guild) << c.arg;
        EXPECT_EQ(work(1), c.box) << c.arg;
        if (previous >= 0) {
            EXPECT_EQ(work(2), (previous + 1) % 128);
        }
        previous = work(2);
        EXPECT_EQ(CHAR_getPtr<void>(npc, CHAR_GUILD_PTR), nullptr);
    }
}

TEST_F(NpcFieldTypes, BinInitPointsAtItsGuildAndThatGuildsItemBox) {
    GuildRecord* guild = GUILD_allocGuild();
    guild->guildID = 7;
    // The global guild list is swapped for one that starts at this test's guild, so that an id can
    // be looked up, and the old list is kept to be put back.
    GuildRecord* saved = GUILD_list;
    GUILD_list = guild;
    // This is the index at which the chest type keeps its closed mark; the bin uses it for the
    // pointer to its item box.
    constexpr int kBoxPtr = CHAR_NPC_WORK + 4;
    // The guild and the box are settled separately. Box 3 or no box at all leaves the box pointer
    // null while the guild is still found; an unknown guild leaves both null.
    struct Case {
        const char* arg;
        GuildRecord* record;
        GuildItemBox* box;
    } cases[] = {
        {"7|0", guild, &guild->itemBox[0]},
        {"7|2", guild, &guild->itemBox[2]},
        {"7|3", guild, nullptr},
        {"7", guild, nullptr},
        {"8|1", nullptr, nullptr},
        {"", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        become("DustBox", c.arg);
        EXPECT_EQ(CHAR_getPtr<GuildRecord>(npc, CHAR_GUILD_PTR), c.record) << c.arg;
        EXPECT_EQ(CHAR_getPtr<GuildItemBox>(npc, kBoxPtr), c.box) << c.arg;
    }
    // The list is restored before the guild is freed, so the global never points at a freed
    // record.
    GUILD_list = saved;
    GUILD_freeGuild(guild);
}

TEST_F(NpcFieldTypes, TheBinDestroysAPutItemAndNamesItAsJudged) {
    become("DustBox", "");
    // The name in the notice follows how the item is held: with 1 the sword appears under its t
    // name, with 0 the dish under its f name.
    struct Case {
        int id, leak;
        const char* name;
    } cases[] = {{kSword, 1, "t103"}, {kDish, 0, "f102"}};
    for (const auto& c : cases) {
        const int item = hold(10, c.id, 1, c.leak);
        clearSent();
        testing::internal::CaptureStdout();
        // A result of 1 means that the item was taken. The owner's slot must then be empty and the
        // item's entry no longer valid, as checked below.
        EXPECT_EQ(NPC_DustBoxItemPut(npc, item), 1);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("itemindex=" + std::to_string(item)), std::string::npos) << out;
        EXPECT_EQ(at(10), -1);
        EXPECT_FALSE(ITEM_CHECKINDEX(__FILE__, __LINE__, item));
        EXPECT_EQ(notices(), Lines{std::string("你把") + c.name + "丢进了垃圾箱。"});
    }
}

// The drop goes through CHAR_dropItem this time, so it also proves that an ordinary drop reaches
// the bin. The whole object table is searched because the sword must not lie on the floor as well.
TEST_F(NpcFieldTypes, ASwordDroppedFacingTheBinIsGoneAndNotOnTheFloor) {
    become("DustBox", "");
    const int sword = hold(10, kSword, 1, 1);
    clearSent();
    testing::internal::CaptureStdout();
    CHAR_dropItem(talker, 10);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(at(10), -1);
    EXPECT_FALSE(ITEM_CHECKINDEX(__FILE__, __LINE__, sword));
    EXPECT_EQ(notices(), Lines{"你把t103丢进了垃圾箱。"});
    EXPECT_NE(out.find("itemindex=" + std::to_string(sword)), std::string::npos) << out;
    for (int o = 0; o < ObjectTableNum; ++o) EXPECT_NE(ObjectTable[o].type, OBJTYPE_ITEM) << o;
}

TEST_F(NpcFieldTypes, TheBinLeavesAnItemItsOwnerNoLongerHolds) {
    become("DustBox", "");
    const int item = hold(10, kRing);
    talker->data[CHAR_ITEMINDEX + 10] = -1;  // the owner mark stays, the slot does not hold it
    clearSent();
    testing::internal::CaptureStdout();
    // A result of 0 means that the bin refused: the item stays alive and its owner gets no notice.
    EXPECT_EQ(NPC_DustBoxItemPut(npc, item), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ITEM_CHECKINDEX(__FILE__, __LINE__, item));
    EXPECT_TRUE(notices().empty());
    ITEM_setCharPointer(item, nullptr);
    // The bin left the ring alive, so the test has to remove it itself; its owner mark is cleared
    // first.
    ITEM_deleteItem(item, __FILE__, __LINE__);

    // Without an owner the item is simply deleted; an index that is no item is taken care of too.
    const int loose = ITEM_makeItem(kRing);
    testing::internal::CaptureStdout();
    EXPECT_EQ(NPC_DustBoxItemPut(npc, loose), 1);
    EXPECT_EQ(NPC_DustBoxItemPut(npc, -1), 1);
    const std::string quiet = testing::internal::GetCapturedStdout();
    // Neither an item without an owner nor the index -1 may log an error. An index outside the
    // item table, tried next, does.
    EXPECT_EQ(quiet.find(" err "), std::string::npos) << quiet;
    testing::internal::CaptureStdout();
    EXPECT_EQ(NPC_DustBoxItemPut(npc, 99999), 1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(ITEM_CHECKINDEX(__FILE__, __LINE__, loose));
    // The index check names it once and the item layer refuses the deletion: no third line of the bin's own.
    int errors = 0;
    for (size_t at = out.find(" err "); at != std::string::npos; at = out.find(" err ", at + 1)) ++errors;
    EXPECT_EQ(errors, 2) << out;
    EXPECT_TRUE(notices().empty());
}

// ---- the sound ---------------------------------------------------------------------------------------

struct Sound {
    // The default comparison lets whole vectors of sounds be compared, so a missing, extra or
    // reordered sound fails a test too.
    int sound, x, y;
    bool operator==(const Sound&) const = default;
};
// gtest prints values through this operator, so a failed comparison shows the sound and its place
// instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Sound& s) {
    return os << "ftaN{" << s.sound << "," << s.x << "," << s.y << "}";
}

// Reads back what each client was sent: connection 1 is the talker's and 2 the second player's.
class NpcSound : public NpcFieldTypes {
  protected:
    std::vector<Sound> sounds(int fd) {
        std::vector<Sound> out;
        for (const std::string& l : chartest::CharFixture::named(fd, "ftaN")) {
            const auto f = chartest::fields(l);
            if (f.size() != 4) {
                // A message of the wrong length fails the test and is skipped, so the reads of
                // f[1] to f[3] below stay within the fields.
                ADD_FAILURE() << l;
                continue;
            }
            out.push_back({chartest::decodeInt(f[1]), chartest::decodeInt(f[2]), chartest::decodeInt(f[3])});
        }
        return out;
    }
    // Calls the watch function directly, as if who had just acted in view. Earlier messages are
    // cleared first and both clients flushed after, so what is read next comes from this one
    // action.
    void step(Chara* who, int action = 1) {
        clearSent();
        int data[2] = {0, 0};
        NPC_SEPlayWatch(npc->data[CHAR_OBJINDEX], who->data[CHAR_OBJINDEX], action, 0, 0, 0, data, 2, "");
        flush(1);
        flush(2);
    }
};

TEST_F(NpcSound, EachActionPlaysTheSoundToTheActorOnly) {
    Chara* other = viewer(2);
    // The argument is x, y and sound. The place counts only when both numbers are given: "3||7"
    // falls back to 12,10 as a whole and not to 3,10. Without a sound number -1 is sent.
    struct Case {
        const char* arg;
        Sound heard;
    } cases[] = {{"||5", {5, 12, 10}}, {"3|4|7", {7, 3, 4}}, {"3||7", {7, 12, 10}}, {"", {-1, 12, 10}}};
    for (const auto& c : cases) {
        become("SEPlay", c.arg);
        EXPECT_EQ(npc->data[CHAR_WHICHTYPE], NPC_KIND_SEPLAY);
        for (const int action : {1, 50, 0}) {
            step(talker, action);
            EXPECT_EQ(sounds(1), std::vector<Sound>{c.heard}) << c.arg << " " << action;
            EXPECT_TRUE(sounds(2).empty());
        }
    }
    // The last case's empty argument is still in force, hence the sound -1 for the second player.
    step(other);
    EXPECT_TRUE(sounds(1).empty());
    EXPECT_EQ(sounds(2), (std::vector<Sound>{{-1, 12, 10}}));
}

// Here the sound is started by real steps. The place sent stays 12,10 while the talker moves to
// and fro, so it is not the walker's own position.
TEST_F(NpcSound, EachStepInViewSoundsForTheWalkerOnly) {
    become("SEPlay", "||5");
    viewer(2);
    for (const int dir : {4, 0, 4}) {
        clearSent();
        ASSERT_EQ(CHAR_walk(talker, dir, 0), CHAR_WALK_DONE);
        flush(1);
        flush(2);
        EXPECT_EQ(sounds(1), (std::vector<Sound>{{5, 12, 10}})) << dir;
        EXPECT_TRUE(sounds(2).empty()) << dir;
    }
}

TEST_F(NpcSound, NoSoundForCharactersWithoutAClientOrObjectsOutsideTheTable) {
    become("SEPlay", "||5");
    Chara* other = placeChara(2, CHAR_TYPENPC, MAPSET_NORMAL, kFloorA, 13, 10);
    step(other);
    int data[2] = {0, 0};
    // Bad input in each position: no object at all as the NPC, an actor one past the end of the
    // object table, and then a player standing where the sound NPC should be. None may send a
    // sound.
    NPC_SEPlayWatch(-1, talker->data[CHAR_OBJINDEX], 1, 0, 0, 0, data, 2, "");
    NPC_SEPlayWatch(npc->data[CHAR_OBJINDEX], ObjectTableNum, 1, 0, 0, 0, data, 2, "");
    NPC_SEPlayWatch(talker->data[CHAR_OBJINDEX], talker->data[CHAR_OBJINDEX], 1, 0, 0, 0, data, 2, "");
    flush(1);
    EXPECT_TRUE(sounds(1).empty());
}

// ---- the watch NPC -----------------------------------------------------------------------------------

// A second at the start of a game day.
constexpr int32_t kDayStart = 988284391 + 2592000;

// Watch NPCs are run inside a temporary working directory, since the script is looked up under the
// relative path data/npc. cwd_ is a member and so exists before SetUp writes the file there.
class NpcWatchEx : public NpcFieldTypes {
  protected:
    void SetUp() override {
        NpcFieldTypes::SetUp();
        std::filesystem::create_directories("data/npc");
        testenv::writeFile("data/npc/wx.txt", "block\nmessage 1\n");
        // This replaces the base fixture's clock. 100 seconds into the game day lies within the
        // time that phase value 8 shows the NPC.
        NowTime = ServerTime{kDayStart + 100, 0};
    }
    void make(int phases, const char* arg = "wx.txt") {
        // The phases belong to the create entry and must be set before become, because the NPC's
        // init already decides by them whether to show or hide it.
        ownCreateEntry().phases = phases;
        become("WatchEx", arg);
    }
    void step(Chara* who, int action = 1) {
        clearSent();
        int data[2] = {0, 0};
        NPC_WatchExWatch(npc->data[CHAR_OBJINDEX], who->data[CHAR_OBJINDEX], action, 0, 0, 0, data, 2, "");
        flush(1);
        flush(2);
    }
    testenv::InTempDir cwd_;
};

TEST_F(NpcWatchEx, InitKeepsTheImageTurnsAndHidesOutsideItsPhases) {
    npc->data[CHAR_DIR] = 10;
    make(8);
    EXPECT_EQ(npc->data[CHAR_WHICHTYPE], NPC_KIND_WATCHEX);
    // A direction of 8 or more carries a mark besides the direction itself: 10 becomes 2 with
    // ANYSIDE set, while the plain 3 further down leaves ANYSIDE at 0.
    EXPECT_EQ(npc->data[CHAR_DIR], 2);
    EXPECT_EQ(npc->data[CHAR_NPC_ANYSIDE], 1);
    EXPECT_EQ(npc->data[CHAR_NPC_SAVEDIMAGE], 14300);
    EXPECT_EQ(npc->data[CHAR_NPC_SHOWN], 1);
    EXPECT_EQ(npc->data[CHAR_NPC_TIMERSTAMP], kDayStart + 100);
    npc->data[CHAR_DIR] = 3;
    // 1500 seconds is past the shown stretch, which ends at 1200, so this init must hide the NPC
    // at once without waiting for the loop.
    NowTime = ServerTime{kDayStart + 1500, 0};
    make(8);
    EXPECT_EQ(npc->data[CHAR_NPC_ANYSIDE], 0);
    EXPECT_EQ(npc->data[CHAR_BASEIMAGENUMBER], 0);
    EXPECT_EQ(npc->data[CHAR_NPC_SHOWN], 0);
}

TEST_F(NpcWatchEx, TheLoopShowsItOnlyInItsPhases) {
    make(8);
    // With phase value 8 the NPC shows from 5700 seconds of one game day to 1199 of the next, so
    // the shown time runs across the change of day at 7200. Each limit is tested on both sides:
    // 1199 and 1200, 5699 and 5700.
    struct Step {
        int32_t second;
        int image, shown;
    } steps[] = {{0, 14300, 1}, {1199, 14300, 1}, {1200, 0, 0},     {3000, 0, 0},
                 {5699, 0, 0},  {5700, 14300, 1}, {7199, 14300, 1}, {7200 + 1300, 0, 0}};
    for (const auto& s : steps) {
        NowTime = ServerTime{kDayStart + s.second, 0};
        // The loop is called through the pointer stored in the NPC, which also proves that the
        // init registered it.
        CHAR_getCallback<NpcLoopFunc>(npc, CHAR_LOOPFUNC_PTR)(npc);
        EXPECT_EQ(npc->data[CHAR_BASEIMAGENUMBER], s.image) << s.second;
        EXPECT_EQ(npc->data[CHAR_NPC_SHOWN], s.shown) << s.second;
    }
    // Neither 0 nor 15 limits the NPC: it still shows at second 3000, where phase value 8 hides
    // it.
    for (const int always : {0, 15}) {
        NowTime = ServerTime{kDayStart + 3000, 0};
        // The last step left the NPC hidden with image 0. The image must be back before make,
        // since the init keeps the one it finds.
        npc->data[CHAR_BASEIMAGENUMBER] = 14300;
        make(always);
        CHAR_getCallback<NpcLoopFunc>(npc, CHAR_LOOPFUNC_PTR)(npc);
        EXPECT_EQ(npc->data[CHAR_NPC_SHOWN], 1) << always;
        EXPECT_EQ(npc->data[CHAR_BASEIMAGENUMBER], 14300) << always;
    }
}

TEST_F(NpcWatchEx, AWalkInViewRunsTheScriptForTheWalker) {
    make(8);
    viewer(2);
    clearSent();
    ASSERT_EQ(CHAR_walk(talker, 4, 0), CHAR_WALK_DONE);
    EXPECT_EQ(talked(1), Lines{"t1"});
    EXPECT_TRUE(talked(2).empty());
    // Outside its phases it is hidden and starts nothing.
    NowTime = ServerTime{kDayStart + 3000, 0};
    // Moving the clock alone hides nothing; the loop has to run once to act on the new time.
    NPC_WatchEventLoop(npc);
    clearSent();
    ASSERT_EQ(CHAR_walk(talker, 0, 0), CHAR_WALK_DONE);
    EXPECT_TRUE(talked(1).empty());
}

TEST_F(NpcWatchEx, AStepOfAPlayerNotFollowingAPartyStartsTheScript) {
    make(8);
    // The talker leads the party and the member follows, so the same step starts the script for
    // the talker and not for the member.
    Chara* member = viewer(2);
    makeParty(talker, {member});
    step(member);
    EXPECT_TRUE(talked(2).empty());
    step(talker);
    EXPECT_EQ(talked(1), Lines{"t1"});
    EXPECT_EQ(talker->data[CHAR_TALKTARGET], npc->data[CHAR_INDEX]);
    // Unlike the sound NPC, which also answers actions 0 and 50, this one starts its script for
    // none of these.
    for (const int action : {0, 50, 52, 53}) {
        step(talker, action);
        EXPECT_TRUE(talked(1).empty()) << action;
    }
    // Hidden, it starts nothing; nor does it without a script name.
    NowTime = ServerTime{kDayStart + 3000, 0};
    NPC_WatchEventLoop(npc);
    step(talker);
    EXPECT_TRUE(talked(1).empty());
    NowTime = ServerTime{kDayStart + 100, 0};
    // Phase value 0 keeps the NPC shown, so the missing script name is the only reason left for
    // its silence.
    make(0, "");
    step(talker);
    EXPECT_TRUE(talked(1).empty());
    // Only players start it.
    Chara* other = placeChara(2, CHAR_TYPENPC, MAPSET_NORMAL, kFloorA, 13, 10);
    make(0);
    step(other);
    step(talker);
    EXPECT_EQ(talked(1), Lines{"t1"});
}

}  // namespace

// ---- a seeded run with the item table nearly full ---------------------------------------------------

namespace {

// Adds two checks for the long run: one compares the gold in purses with the gold log, the other
// finds items that were lost or are held twice.
class NpcFieldRun : public NpcFieldTypes {
  protected:
    // The gold the chest logged as given.
    long long loggedGold() {
        LOG_flushAll();
        const std::string log = testenv::readFile(LogTypeTable[LOG_GOLD].path);
        long long sum = 0;
        // Looks for entries of the form ":(350) :ItemBoxEXOpen". The 16 characters from the
        // closing bracket must match, so gold logged from elsewhere is not added. The number
        // starts two characters after the match, and stoll stops at the bracket.
        for (size_t p = log.find(":("); p != std::string::npos; p = log.find(":(", p + 2))
            if (log.compare(log.find(')', p), 16, ") :ItemBoxEXOpen") == 0)
                sum += std::stoll(log.substr(p + 2));
        return sum;
    }
    // Every live item that is no filler lies in exactly one slot, of the character it names as owner.
    void expectOnePlace(const std::set<int>& filler, std::initializer_list<Chara*> people) {
        // Counts, by item index, how many slots hold each item.
        std::vector<int> places(static_cast<size_t>(ITEM_itemNum), 0);
        for (Chara* c : people)
            for (int s = 0; s < CHAR_itemSlotNum(); ++s) {
                const int i = c->data[CHAR_ITEMINDEX + s];
                if (i == -1) continue;
                ASSERT_TRUE(ITEM_CHECKINDEX(__FILE__, __LINE__, i)) << s;
                EXPECT_EQ(ITEM_getCharPointer(i), c);
                ++places[static_cast<size_t>(i)];
            }
        for (int i = 1; i < ITEM_itemNum; ++i)
            if (ITEM_itemArray[i].used && !filler.count(i)) {
                // A count of 0 is an item still in use that nobody holds, and 2 is one item in two
                // slots. Fillers are left out because they have no holder by design.
                EXPECT_EQ(places[static_cast<size_t>(i)], 1) << i;
            }
    }
};

TEST_F(NpcFieldRun, SeededChestsAndBinDropsKeepEveryItemInOnePlace) {
    Chara* member = viewer(2);
    makeParty(talker, {member});
    talker->data[CHAR_GOLD] = 0;
    // The member starts near the ceiling of 10,000, so some payments are cut short during the run
    // and the log must carry the reduced amounts.
    member->data[CHAR_GOLD] = 9000;
    const long long goldBefore = 9000;
    Chara* bin = placeChara(2, CHAR_TYPENPC, MAPSET_NORMAL, kFloorA, 11, 11);
    ASSERT_EQ(NPC_DustBoxInit(bin), 1);
    // All but a few entries of the item table taken by items nobody holds.
    std::set<int> filler;
    while (true) {
        const int i = ITEM_makeItem(kRing);
        if (i < 0) break;
        filler.insert(i);
        // Stops with a handful of entries free, so that chests often have to make their items in a
        // nearly full table.
        if (static_cast<int>(filler.size()) >= ITEM_itemNum - 6) break;
    }
    // Both sources are seeded: this one for the draws of the server code, seq for the test's own
    // choices. A failing round therefore comes back in every run.
    UTIL_seedThreadRandom(11);
    std::mt19937 seq(5);
    int destroyed = 0, kept = 0, keys = 0;
    bool made = false;
    testing::internal::CaptureStdout();
    for (int round = 0; round < 300; ++round) {
        // 0 uses a key on the chest, 1 puts a held item in the bin and 2 offers the bin an item
        // its owner's slot no longer holds.
        const int what = static_cast<int>(seq() % 3);
        if (what == 0) {
            const int gold = static_cast<int>(seq() % 3) * 700;
            const int i4 = seq() % 2 ? kSword : 0, i6 = seq() % 2 ? kDish : 0;
            args_.push_back(chest(1, gold, 0, i4, 0, i6, kRing, 4));
            CHAR_setPtr(npc, CHAR_NPC_ARGUMENT_PTR, args_.back().data());
            // The first chest round must run the init. Later ones often skip it, which leaves a
            // closed chest closed; key and type are the same every round, so the slots set earlier
            // still fit.
            if (!made || seq() % 3 == 0) {
                ASSERT_EQ(NPC_ItemBoxEXInit(npc), 1);
                made = true;
            }
            // Keys, often used again on a chest that is still closed; now and then the chest's minute
            // passes.
            if (seq() % 4 == 0) {
                // One minute is this chest's whole waiting time, so a chest closed before this
                // step is shown again by the loop.
                NowTime.sec += 60;
                NPC_ItemBoxEXLoop(npc);
            }
            const int free = CHAR_findEmptyItemBox(talker);
            // With a full bag or a full item table there is no key, and the round goes straight to
            // the item check.
            const int key = free >= 0 ? ITEM_makeItem(kRing) : -1;
            if (key > 0) {
                ITEM_setInt(key, ITEMSET_TYPE, kKeyType);
                CHAR_setItemIndex(__FILE__, __LINE__, talker, free, key);
                // Has to be read before the key is used, because opening the chest sets the mark.
                const bool closed = work(4) != 0;
                ITEMBOX_useKey(talker, talker, free, -1);
                // A used key's entry may already hold what the chest gave.
                const bool keyLeft = at(free) == key && ITEM_getInt(key, ITEMSET_TYPE) == kKeyType;
                // The key is left exactly when the chest was closed before; an open chest must use
                // it up.
                EXPECT_EQ(keyLeft, closed);
                if (keyLeft) {
                    // A refused key is taken away again, or such keys would fill the bag and the
                    // few free item entries.
                    CHAR_unsetItem(__FILE__, __LINE__, talker, free);
                    ITEM_deleteItem(key, __FILE__, __LINE__);
                }
                ++keys;
            }
        } else {
            Chara* who = seq() % 2 ? talker : member;
            const int slot = CHAR_ITEMSLOT_BAG + static_cast<int>(seq() % 20);
            const int item = who->data[CHAR_ITEMINDEX + slot];
            // Nothing has changed in this case, so the item check at the end of the round can be
            // skipped.
            if (item < 0) continue;
            if (what == 1) {
                EXPECT_EQ(NPC_DustBoxItemPut(bin, item), 1);
                EXPECT_EQ(who->data[CHAR_ITEMINDEX + slot], -1);
                ++destroyed;
            } else {
                // A drop whose owner no longer holds the item in that slot leaves it alone.
                who->data[CHAR_ITEMINDEX + slot] = -1;
                EXPECT_EQ(NPC_DustBoxItemPut(bin, item), 0);
                // The item goes back into its slot, or the check below would count it as held by
                // nobody.
                who->data[CHAR_ITEMINDEX + slot] = item;
                ++kept;
            }
        }
        expectOnePlace(filler, {talker, member});
        // Stops at the first bad round, so that the captured output ends with the step that went
        // wrong.
        if (HasFailure()) break;
    }
    const std::string out = testing::internal::GetCapturedStdout();
    if (HasFailure()) std::fputs(out.c_str(), stderr);
    // These lower limits make sure that the run really went through each kind of step; without
    // them it could pass having tested almost nothing.
    EXPECT_GT(destroyed, 3);
    EXPECT_GT(kept, 3);
    EXPECT_GT(keys, 3);
    EXPECT_GT(loggedGold(), 0);
    // The talker started with 0 and the member with 9000, so the gain of both must equal the
    // logged sum. A payment cut by the ceiling but logged in full would break this.
    EXPECT_EQ(talker->data[CHAR_GOLD] + member->data[CHAR_GOLD] - goldBefore, loggedGold());
    EXPECT_LE(member->data[CHAR_GOLD], 10000);
}

}  // namespace

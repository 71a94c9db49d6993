// The guild NPCs fed bad talk and window replies: a seeded run (SEED in the environment picks another)
// of talks and replies with any window number, any button and data of broken fields, names with ",",
// "|" and "\", to the founder, the dissolver, the monster master, the handover, the rent collector, the
// food box and the monster. Nothing crashes and every item stays in one place.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_item.h"
#include "core/msgtext.h"
#include "core/random.h"
#include "core/setup_config.h"
#include "guild/guild.h"
#include "guild/guild_monster.h"
#include "item/item.h"
#include "item/item_fields.h"
#include "item/item_place.h"
#include "npc/npc_services.h"
#include "npc/npc_types.h"
#include "test_guild_fixture.h"

namespace {

// Sample item ids: the founding item, the monster master's item, and food.
constexpr int kItemIds[] = {1, 2, 3, 4, 5, 10, 11, 12, 13, 14};

unsigned seedFromEnv(unsigned fallback) {
    const char* s = std::getenv("SEED");
    return s && *s ? static_cast<unsigned>(std::strtoul(s, nullptr, 10)) : fallback;
}

class Z2BadReplies : public guildtest::GuildFixture {
  protected:
    void customiseFloors(std::vector<maptest::FloorSpec>& floors) override { addHallTemplates(floors); }
    void SetUp() override {
        GuildFixture::SetUp();
        ASSERT_EQ(ITEM_initItemArray(1024), 1);
        ASSERT_EQ(ITEM_initTypeImageTable(), 1);
        testing::internal::CaptureStdout();
        const int read = ITEM_readItemFileFrom(DRAVO_SOURCE_DIR "/sample/data/item.txt");
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(read, 1);
        for (int id = 9000; id <= 9013; ++id) setText(id, "T" + std::to_string(id) + " %s %s %s");
        for (int i = 0; i < 5; ++i) {
            players_[i] = member(i + 1, kNames[i], 10, 10 + i);
            players_[i]->data[CHAR_ITEMLIMIT] = CHAR_itemSlotNum();
        }
    }
    void TearDown() override {
        ITEM_endItemSets();
        ITEM_endItemArray();
        GuildFixture::TearDown();
    }
    // An NPC of the type with the argument beside the players, made as the generation makes it.
    Chara* npc(const char* type, const std::string& arg, int x, int y) {
        Chara* c = placeChara(2, CHAR_TYPENPC, MAPSET_NORMAL, kFloorA, x, y);
        std::snprintf(CHAR_getChar(c, CHAR_NAME), 32, "%s", type);
        args_.push_back(arg);
        CHAR_setPtr(c, CHAR_NPC_ARGUMENT_PTR, args_.back().data());
        const int row = NPC_findTypeByName(type);
        EXPECT_GE(row, 0) << type;
        if (row < 0) return nullptr;
        NPC_setCharaHandlers(c, NpcTypeTable[row].handlers);
        testing::internal::CaptureStdout();
        NpcTypeTable[row].handlers.init(c);
        testing::internal::GetCapturedStdout();
        return c;
    }
    // Every live item lies in one place: a player's slot or a box place of a guild.
    void expectEachItemInOnePlace(const std::string& where) {
        std::map<int, int> holders;
        for (Chara* c : players_)
            for (int s = 0; s < CHAR_itemSlotNum(); ++s)
                if (const int item = c->data[CHAR_ITEMINDEX + s]; item > 0) ++holders[item];
        for (GuildRecord* g = GUILD_list; g; g = g->next)
            for (int k = 0; k < GUILD_MONSTER_MAX; ++k) {
                for (int item : g->itemBox[k].items)
                    if (item > 0 && item < ITEM_itemNum && ITEM_itemArray[item].used) ++holders[item];
                for (int item : g->monsters[k].foodBox)
                    if (item > 0 && item < ITEM_itemNum && ITEM_itemArray[item].used) ++holders[item];
            }
        for (const auto& [item, n] : holders) {
            ASSERT_EQ(n, 1) << where << ": item " << item << " in " << n << " places";
            ASSERT_TRUE(ITEM_itemArray[item].used) << where << ": a slot holds the dead item " << item;
        }
        ASSERT_EQ(ITEM_getUsedCount(), static_cast<int>(holders.size())) << where << ": an item lies nowhere";
    }

    static constexpr const char* kNames[5] = {"Ann", "Bob", "Cid", "Dee", "Eve"};
    Chara* players_[5] = {};
    std::vector<std::string> args_;
};

// Window data of the shapes the NPCs read, broken.
std::string brokenData(std::mt19937& rng) {
    static const char* const kTokens[] = {
        "I",       "N",   "A",           "G",           "8",     "0",    "19",  "20",
        "-1",      "100", "99999999999", "-2147483648", "",      ",",    "|",   "\\",
        "Re,x|\\", "\\c", "\\y",         "\xff\xfe",    "Alpha", "Hall", "Ann", "0x7fffffff",
    };
    std::string out;
    const int fields = static_cast<int>(rng() % 8);
    for (int f = 0; f < fields; ++f) {
        if (f) out += rng() % 6 ? "|" : ",";
        out += kTokens[rng() % std::size(kTokens)];
    }
    if (rng() % 20 == 0) out += std::string(3000, rng() % 2 ? '|' : 'x');
    return out;
}

TEST_F(Z2BadReplies, AnyTalkOrReplyToTheGuildNpcsGivesALineOrNothingAndKeepsEachItemInOnePlace) {
    const unsigned seed = seedFromEnv(43);
    SCOPED_TRACE("SEED=" + std::to_string(seed));
    std::mt19937 rng(seed);
    UTIL_seedThreadRandom(seed);
    // Ann's guild, with a living monster and a room whose boxes hold items.
    chartest::CharFixture::makeParty(players_[0], {players_[1], players_[2], players_[3], players_[4]});
    GuildRecord* g = found(players_[0]);
    ASSERT_NE(g, nullptr);
    const std::string guild = std::to_string(g->guildID);
    GuildMonsterRecord& m = g->monsters[0];
    m.isUse = 1;
    m.roomID = 1;
    m.maxIntake = 100;
    std::snprintf(m.monsterName, sizeof m.monsterName, "%s", "Re,x|\\");
    g->itemBox[0].used = 1;
    g->itemBox[0].roomNumber = 1;
    for (int p = 0; p < 4; ++p) {
        g->itemBox[0].items[p] = ITEM_makeItem(kItemIds[p]);
        m.foodBox[p] = ITEM_makeItem(kItemIds[p + 4]);
    }
    Chara* npcs[] = {
        npc("GuildNew", "1|9001|9002|9003|9004|9005|9006", 11, 10),
        npc("GuildDel", "9000|9001|9002|9003|9004|9005|9006", 9, 10),
        npc("GldMonMaster", "9000|9001|9002|9003|9004|9005|9006|9007|9008|2|500", 11, 11),
        npc("replaceGM", "9000|9001|9012|9013", 9, 11),
        npc("guildtax", "", 11, 12),
        npc("FoodBox", guild + "|1", 9, 12),
        npc("GuildMonster", guild + "|1", 11, 13),
    };
    for (Chara* c : npcs) ASSERT_NE(c, nullptr);
    const int windows[] = {0,   338, 339, 378, 379, 380, 381, 382, 383, 385,
                           386, 387, 390, 393, 400, 401, 402, 423, 424, 425};
    const int buttons[] = {0, 1, 2, 4, 8, 16, 32, 3, -1, 0x7fffffff};
    int talks = 0, replies = 0;
    std::map<int, int> shown;  // windows sent, by number
    for (int step = 0; step < 4000 && !HasFailure(); ++step) {
        // The console lines of a step are shown only when it fails.
        testing::internal::CaptureStdout();
        Chara* who = players_[rng() % 5];
        Chara* at = npcs[rng() % std::size(npcs)];
        // Mostly facing one of the NPCs of its row.
        who->data[CHAR_DIR] = rng() % 4 ? (rng() % 2 ? 2 : 6) : static_cast<int>(rng() % 8);
        switch (rng() % 6) {
            case 0: {  // talk with the NPC, now and then while holding items
                if (rng() % 3 == 0) {
                    const int slot = CHAR_ITEMSLOT_BAG + static_cast<int>(rng() % 8);
                    if (who->data[CHAR_ITEMINDEX + slot] <= 0) {
                        const int item = ITEM_makeItem(kItemIds[rng() % std::size(kItemIds)]);
                        if (item > 0) CHAR_setItemIndex(__FILE__, __LINE__, who, slot, item);
                    }
                }
                if (auto talked = CHAR_getCallback<NpcTalkedFunc>(at, CHAR_TALKEDFUNC_PTR)) {
                    talked(at, who, brokenData(rng).c_str(), 0, 0);
                    ++talks;
                }
                break;
            }
            case 1:  // a game master's debug word
                CHAR_setWorkFlg(__FILE__, __LINE__, who, CHAR_WORKFLG_DEBUGMODE, static_cast<int>(rng() % 2));
                break;
            case 2:  // gold for the payments
                who->data[CHAR_GOLD] = static_cast<int>(rng() % 3) * 600;
                break;
            default:
                if (auto replied = CHAR_getCallback<NpcWindowTalkedFunc>(at, CHAR_WINDOWTALKEDFUNC_PTR)) {
                    const int number =
                        rng() % 8 ? windows[rng() % std::size(windows)] : static_cast<int>(rng());
                    replied(at, who, number, buttons[rng() % std::size(buttons)], brokenData(rng).c_str());
                    ++replies;
                }
        }
        for (int fd = 1; fd <= 5; ++fd)
            for (const std::string& l : named(fd, "BZ")) ++shown[chartest::decodeInt(chartest::fields(l)[3])];
        clearSent();
        expectEachItemInOnePlace("step " + std::to_string(step));
        const std::string out = testing::internal::GetCapturedStdout();
        if (HasFailure()) std::fprintf(stderr, "%s", out.c_str());
    }
    EXPECT_GT(talks, 100);
    EXPECT_GT(replies, 1000);
    std::string seen;
    for (const auto& [number, n] : shown) seen += " " + std::to_string(number) + "x" + std::to_string(n);
    EXPECT_GE(shown.size(), 5u) << "the windows reached:" << seen;
}

}  // namespace

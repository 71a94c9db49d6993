// Guild halls fed bad input on the real schema (SQLite temp file, and the test MariaDB when
// DRAVO_MYSQL_* is set): state files of broken lines with ",", "|" and "\" read at start-up, and a
// seeded run (SEED in the environment picks another) of box moves, feedings, hatchings, escapes, saves,
// file writes and restarts, after each of which every item lies in one place.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/random.h"
#include "core/server.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "db/db_services.h"
#include "guild/guild_box_save.h"
#include "guild/guild_db.h"
#include "guild/guild_files.h"
#include "guild/guild_monster.h"
#include "item/item.h"
#include "item/item_fields.h"
#include "test_db_char_store.h"
#include "test_db_fixture.h"
#include "test_guild_monster_files.h"

namespace {

constexpr int kServer = 1;
constexpr int kGuild = 10001;
constexpr int32_t kNow = 1700000000;
constexpr int kItems = 800;
// Sample item ids the sample's food file feeds (potions and the like) and some it does not.
constexpr int kFoods[] = {1, 2, 3, 4, 5, 10, 11, 12, 13, 14, 9200, 20102, 20103, 20114};

unsigned seedFromEnv(unsigned fallback) {
    const char* s = std::getenv("SEED");
    return s && *s ? static_cast<unsigned>(std::strtoul(s, nullptr, 10)) : fallback;
}

class Z2BadInput : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        mysql_ = GetParam();
        DBTEST_SKIP_WITHOUT_MYSQL(mysql_);
        TRANSLATE_load("/nonexistent/msg.yml");
        SetupConfig.servernumber = kServer;
        SetupConfig.guildnum = 4;
        SetupConfig.beforemoney = 777;
        SetupConfig.breedingRoomSaveInterval = 0;
        SetupConfig.guildItemBoxSaveInterval = 0;
        NowTime = {kNow, 0};
        dir_ = std::make_unique<dbtest::InTempDir>();
        DBTEST_SET(storedir, ".");
        if (mysql_) {
            db_ = dbtest::freshMysqlDatabase("z2badinput");
            dbtest::runMysqlBaseSchema();
        } else {
            dbtest::configureSqlite();
            ORM_initSessionPool();
        }
        script_ = std::make_unique<dbtest::ScriptState>();
        const std::string out = dbtest::migrate();
        ASSERT_EQ(out.find("failed"), std::string::npos) << out;
        // Jobs are only collected here: room for every one a long run queues.
        ASSERT_EQ(DB_initQueue(8192), 1);
        ASSERT_EQ(ITEM_initItemArray(kItems), 1);
        testenv::captured(
            [] { ASSERT_EQ(ITEM_readItemFileFrom(DRAVO_SOURCE_DIR "/sample/data/item.txt"), 1); });
        ASSERT_NO_FATAL_FAILURE(guildtest::useSampleMonsterFiles("."));
        testenv::captured([] { GUILD_readMonsterFiles(); });
        ASSERT_GT(GUILD_monsterKindNum, 6);
        ASSERT_EQ(GUILD_initIdSlots(), 1);
        GUILD_itemBoxRestored = 0;
    }
    void TearDown() override {
        if (IsSkipped()) return;
        while (GUILD_list) GUILD_freeGuild(GUILD_list);
        GUILD_freeMonsterTables();
        ITEM_endItemArray();
        script_.reset();
        if (mysql_) dbtest::dropMysqlDatabase(db_);
        ORM_closeSessionPool();
    }

    // A food item of the sample tagged by its free value 1, named with the characters the files escape.
    static int makeItem(int tag, std::mt19937& rng) {
        const int index = ITEM_makeItem(kFoods[rng() % std::size(kFoods)]);
        EXPECT_GT(index, 0);
        if (index <= 0) return -1;
        ITEM_itemArray[index].part.data[ITEMSET_VAR1] = tag;
        std::snprintf(ITEM_itemArray[index].part.str[ITEMSET_FIRSTNAME], ITEM_STRLEN, "F,o|o\\%d", tag);
        return index;
    }
    static int tagAt(int index) {
        return index > 0 && index < ITEM_itemNum && ITEM_itemArray[index].used
                   ? ITEM_itemArray[index].part.data[ITEMSET_VAR1]
                   : -1;
    }

    // A new egg in slot k, as the monster master makes one.
    static void hatchEgg(GuildRecord* g, int k) {
        GuildMonsterRecord& m = g->monsters[k];
        int room = 1;
        for (bool taken = true; taken && room <= GUILD_MONSTER_MAX; room += taken) {
            taken = false;
            for (const GuildMonsterRecord& o : g->monsters)
                taken = taken || (o.isUse != 0 && o.roomID == room);
        }
        const int32_t roomId = room;
        m.isUse = 1;
        m.roomID = roomId;
        m.slotIndex = k;
        std::snprintf(m.monsterName, sizeof m.monsterName, "%s", "E,g|g\\");
        m.maxIntake = 100;
        for (int i = 0; i < 5; ++i) m.favorite[i] = m.mostFavorite[i] = -1;
        GUILD_changeMonsterKind(g, &m, 0);
        GUILD_rollMonsterFavorites(&m);
        g->itemBox[k].used = 1;
        g->itemBox[k].roomNumber = roomId;
        GUILD_startMonster(g, &m);
    }

    // A guild of this server with its row and its three slots empty.
    GuildRecord* guild() {
        dbtest::runSql(
            "INSERT INTO tbl_guild (guildID, CdKey, RegistNumber, serverNumber, roomType, guildName, "
            "roomName, createTime, lastAccess, guildMark, titleName0, commition0, floorID) VALUES (" +
            std::to_string(kGuild) + ", 'bo,ss|\\\\', 2, " + std::to_string(kServer) +
            ", 0, 'G', 'Hall', 100, " + std::to_string(kNow) + ", 5, 'Chief', 31, -1)");
        GuildRecord* g = GUILD_allocGuild();
        g->guildID = kGuild;
        std::strcpy(g->CdKey, "bo,ss|\\");
        g->RegistNumber = 2;
        g->serverNumber = kServer;
        g->state = GUILD_STATE_ACTIVE;
        g->lastAccess = kNow;
        for (int k = 0; k < GUILD_MONSTER_MAX; ++k) GUILD_clearMonsterSlot(g, k);
        GUILD_DB_linkLoadedGuild(g);
        return g;
    }
    // The mover's save: a copy taken on the main loop, written by the worker.
    static void save(GuildRecord* g) {
        GuildSaveCopy* copy = new GuildSaveCopy{};
        copy->guild = *g;
        copy->guild.members = nullptr;
        copy->boxes = GUILD_DB_snapshotBoxes(g);
        testenv::captured([&] {
            EXPECT_EQ(GUILD_DB_writeMonsters(&copy->guild), 1);
            EXPECT_EQ(GUILD_DB_writeItemBox(&copy->guild, copy->boxes), 1);
        });
        GUILD_DB_freeSaveCopy(copy);
    }
    // Everything in memory goes as a crash takes it; start-up reads the database, then the files.
    std::string restart() {
        while (GUILD_list) GUILD_freeGuild(GUILD_list);
        ITEM_endItemArray();
        EXPECT_EQ(ITEM_initItemArray(kItems), 1);
        testenv::captured([] { ITEM_readItemFileFrom(DRAVO_SOURCE_DIR "/sample/data/item.txt"); });
        EXPECT_EQ(GUILD_initIdSlots(), 1);
        GUILD_itemBoxRestored = 0;
        return testenv::captured([&] {
            EXPECT_EQ(GUILD_DB_loadAllGuilds(), 1);
            GUILD_loadBreedingRoom();
            GUILD_loadItemBoxFile();
            GUILD_readTitleList();
        });
    }
    // Every place of every box of every guild names a live item, none twice, and no live item lies
    // outside them. The tags held in living monsters' rooms, by count.
    static std::map<int, int> expectEachItemInOnePlace(const std::string& where) {
        std::map<int, int> holders, tags;
        for (GuildRecord* g = GUILD_list; g; g = g->next)
            for (int k = 0; k < GUILD_MONSTER_MAX; ++k) {
                auto take = [&](const int32_t* places, int n) {
                    for (int p = 0; p < n; ++p) {
                        if (places[p] == -1) continue;
                        EXPECT_GT(places[p], 0) << where;
                        EXPECT_LT(places[p], ITEM_itemNum) << where;
                        if (places[p] <= 0 || places[p] >= ITEM_itemNum) continue;
                        EXPECT_TRUE(ITEM_itemArray[places[p]].used) << where << ": a place of a dead item";
                        ++holders[places[p]];
                        // An escaped monster's boxes are not saved: its room is cleared when rebuilt.
                        if (g->monsters[k].isUse == 1) ++tags[tagAt(places[p])];
                    }
                };
                take(g->itemBox[k].items, GUILD_BOX_ITEMS);
                take(g->monsters[k].foodBox, GUILD_MONSTER_BOX);
            }
        for (const auto& [index, n] : holders) EXPECT_EQ(n, 1) << where << ": item " << index << " in " << n;
        EXPECT_EQ(ITEM_getUsedCount(), static_cast<int>(holders.size())) << where;
        return tags;
    }

    bool mysql_ = false;
    std::string db_;
    std::unique_ptr<dbtest::InTempDir> dir_;
    std::unique_ptr<dbtest::ScriptState> script_;
};

// ---- broken state files ------------------------------------------------------------------------

// Lines of the state files' shape with broken fields: wrong counts, huge and negative numbers, and the
// characters the writers escape left raw or half escaped.
std::string brokenLines(std::mt19937& rng, int lines) {
    static const char* const kTokens[] = {
        "10001",       "1", "0",          "2", "3",  "-1",  "19", "20",       "99999999999999999999",
        "-2147483648", "",  ",",          "|", "\\", "\\c", "\\", "bo,ss|\\", "Rex\\cJr",
        "\xff\xfe",    "x", "1700000000",
    };
    std::string out;
    for (int l = 0; l < lines; ++l) {
        const int fields = static_cast<int>(rng() % 40);
        for (int f = 0; f < fields; ++f) {
            if (f) out += rng() % 8 ? "," : "|";
            out += kTokens[rng() % std::size(kTokens)];
        }
        out += rng() % 5 ? "\n" : "\r\n";
    }
    return out;
}

TEST_P(Z2BadInput, BrokenStateFileLinesGiveLinesOrNothingAndLeaveEachItemInOnePlace) {
    std::mt19937 rng(seedFromEnv(43));
    GuildRecord* g = guild();
    hatchEgg(g, 0);
    hatchEgg(g, 1);
    for (int p = 0; p < 5; ++p) {
        g->itemBox[0].items[p] = makeItem(p, rng);
        g->monsters[1].foodBox[p] = makeItem(100 + p, rng);
    }
    save(g);
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Half the rounds keep the good lines the writers made and add broken ones after them.
        testenv::captured([] {
            GUILD_saveBreedingRoom(1);
            GUILD_itemBoxRestored = 1;
            GUILD_saveItemBoxFile(1);
            GUILD_writeTitleList();
        });
        for (const char* file : {"breedingRoom.txt", "guildItemBox.txt", "guildTitleList.txt"}) {
            std::string kept;
            if (round % 2) {
                std::ifstream in(file, std::ios::binary);
                kept.assign(std::istreambuf_iterator<char>(in), {});
            }
            testenv::writeFile(file, kept + brokenLines(rng, 30));
        }
        restart();
        g = GUILD_getGuild(kGuild);
        ASSERT_NE(g, nullptr);
        expectEachItemInOnePlace("after the broken files");
        for (const GuildMonsterRecord& m : g->monsters) {
            EXPECT_GE(m.isUse, 0);
            EXPECT_LE(m.isUse, 2);
        }
        NowTime.sec += 10;
    }
}

TEST_P(Z2BadInput, ABreedingRoomLineOfAnUnknownStateIsDroppedWithALine) {
    std::mt19937 rng(1);
    GuildRecord* g = guild();
    hatchEgg(g, 0);
    g->monsters[0].foodBox[0] = makeItem(1, rng);
    save(g);
    const std::string newer = std::to_string(kNow + 100);
    for (const char* isUse : {"19", "-1", "2147483647"}) {
        SCOPED_TRACE(isUse);
        testenv::writeFile("breedingRoom.txt",
                           std::to_string(kGuild) + ",0,x,2," + newer + ",3," + isUse + ",Bad,1,2,3\n");
        const std::string out = restart();
        g = GUILD_getGuild(kGuild);
        ASSERT_NE(g, nullptr);
        EXPECT_NE(out.find("isUse(" + std::string(isUse) + ") Error"), std::string::npos) << out;
        EXPECT_EQ(g->monsters[0].isUse, 1) << "the database state stays";
        EXPECT_EQ(g->monsters[0].roomID, 1);
        EXPECT_EQ(tagAt(g->monsters[0].foodBox[0]), 1);
        expectEachItemInOnePlace(isUse);
    }
}

// A save after an escape writes the living monster of slot 1 as the database's slot 0 and leaves no
// row for slot 1; the state files written before it still name slot 1. The older lines must not bring
// that monster and its boxes back a second time.
TEST_P(Z2BadInput, StateFilesOlderThanASaveAfterAnEscapeBringNoMonsterBackTwice) {
    std::mt19937 rng(2);
    GuildRecord* g = guild();
    hatchEgg(g, 0);
    hatchEgg(g, 1);
    g->itemBox[1].items[3] = makeItem(1, rng);
    g->monsters[1].foodBox[5] = makeItem(2, rng);
    save(g);
    NowTime.sec += 10;
    testenv::captured([] {
        GUILD_saveBreedingRoom(1);
        GUILD_itemBoxRestored = 1;
        GUILD_saveItemBoxFile(1);
    });
    NowTime.sec += 10;
    testenv::captured([&] { GUILD_monsterEscape(g, 0); });
    save(g);
    restart();
    g = GUILD_getGuild(kGuild);
    ASSERT_NE(g, nullptr);
    testenv::captured([&] {
        for (int k = GUILD_MONSTER_MAX - 1; k >= 0; --k)
            if (g->monsters[k].isUse == 0 || g->monsters[k].isUse == 2) delGuildMonster(g, k);
    });
    int living = 0;
    for (const GuildMonsterRecord& m : g->monsters) living += m.isUse == 1;
    EXPECT_EQ(living, 1);
    EXPECT_EQ(g->monsters[0].isUse, 1);
    const std::map<int, int> back = expectEachItemInOnePlace("after the restart");
    EXPECT_EQ(back, (std::map<int, int>{{1, 1}, {2, 1}}));
}

TEST_P(Z2BadInput, EmptyAndBinaryStateFilesAreReadWithoutACrash) {
    std::mt19937 rng(seedFromEnv(7));
    guild();
    std::string binary;
    for (int k = 0; k < 4096; ++k) binary += static_cast<char>(rng() % 256);
    const std::string bodies[] = {"", "\n", ",,,,\n", "|||\n", "\\\\\\\n", std::string(9000, ','), binary};
    for (const std::string& body : bodies) {
        for (const char* file : {"breedingRoom.txt", "guildItemBox.txt", "guildTitleList.txt"})
            testenv::writeFile(file, body);
        restart();
        ASSERT_NE(GUILD_getGuild(kGuild), nullptr);
        expectEachItemInOnePlace("after a file of " + std::to_string(body.size()) + " bytes");
    }
}

// ---- a seeded life of the boxes --------------------------------------------------------------------

// Items move between the places of both boxes of the three rooms, monsters are fed from the food box
// (what they eat is gone), eggs are laid in empty slots and hatch as their phases end, monsters escape
// and their slots are cleared as a room rebuild does, saves are taken as copies, the state files are
// written now and then, and at random points the server "crashes". After every restart each item lies
// in one place and nothing lies outside the boxes.
TEST_P(Z2BadInput, ASeededRunWithHatchingsAndEscapesKeepsEachItemInOnePlace) {
    const unsigned seed = seedFromEnv(20261220);
    SCOPED_TRACE("SEED=" + std::to_string(seed));
    std::mt19937 rng(seed);
    UTIL_seedThreadRandom(seed);
    GuildRecord* g = guild();
    hatchEgg(g, 0);
    save(g);
    std::map<int, int> committed, written;
    int nextTag = 1, hatched = 0, escaped = 0, eaten = 0, restarts = 0;
    auto places = [](GuildRecord* gg, int slot, int kind) {
        return kind == 0 ? gg->itemBox[slot].items : gg->monsters[slot].foodBox;
    };
    for (int round = 0; round < 8; ++round) {
        for (int step = 0; step < 80 && !HasFailure(); ++step) {
            const int slot = static_cast<int>(rng() % GUILD_MONSTER_MAX);
            const int kind = static_cast<int>(rng() % 2);
            const int p = static_cast<int>(rng() % GUILD_MONSTER_BOX);
            GuildMonsterRecord& m = g->monsters[slot];
            int32_t& at = places(g, slot, kind)[p];
            switch (rng() % 8) {
                case 0:  // an item put in from a bag
                    if (m.isUse == 1 && at == -1) at = makeItem(nextTag++, rng);
                    break;
                case 1: {  // moved to another place of a living room
                    const int toSlot = static_cast<int>(rng() % GUILD_MONSTER_MAX);
                    int32_t& to = places(g, toSlot, static_cast<int>(rng() % 2))[rng() % GUILD_MONSTER_BOX];
                    if (m.isUse == 1 && g->monsters[toSlot].isUse == 1 && &to != &at) std::swap(at, to);
                    break;
                }
                case 2:  // taken out into a bag and gone with its owner
                    if (at != -1) {
                        ITEM_deleteItem(at, __FILE__, __LINE__);
                        at = -1;
                    }
                    break;
                case 3:  // the monster eats the first food of its box, as its NPC makes it do
                    for (int32_t& food : m.foodBox) {
                        if (m.isUse != 1 || food == -1) continue;
                        const int item = food;
                        const int r = feedGuildMonster(g, slot, item, nullptr);
                        ASSERT_TRUE(r >= -3 && r <= 1) << step;
                        if (r >= 0 || r == -3) {
                            food = -1;
                            ITEM_deleteItem(item, __FILE__, __LINE__);
                            ++eaten;
                        }
                        break;
                    }
                    break;
                case 4:  // a phase ends; an egg hatches, a monster grows, evolves or is reborn
                    if (m.isUse == 1) {
                        const int before = m.monsterID;
                        m.yearCount = rng() % 3 ? 0 : m.yearCount;
                        GUILD_growMonster(g, slot);
                        hatched += before == 0 && m.monsterID != 0;
                    } else if (m.isUse == 0) {
                        hatchEgg(g, slot);
                    }
                    break;
                case 5:  // the monster escapes; the next start-up's room build clears its slot
                    if (m.isUse == 1 && rng() % 3 == 0) {
                        GUILD_monsterEscape(g, slot);
                        ++escaped;
                    }
                    break;
                case 6:  // the mover's save
                    NowTime.sec += 1 + static_cast<int>(rng() % 3);
                    save(g);
                    committed = expectEachItemInOnePlace("save");
                    break;
                default:  // the state files at their intervals
                    testenv::captured([] {
                        GUILD_saveBreedingRoom(1);
                        GUILD_saveItemBoxFile(1);
                    });
                    written = expectEachItemInOnePlace("files");
            }
            expectEachItemInOnePlace("step " + std::to_string(step));
        }
        if (rng() % 2) {
            save(g);
            committed = expectEachItemInOnePlace("save");
        }
        const std::map<int, int> live = expectEachItemInOnePlace("before restart");
        restart();
        ++restarts;
        g = GUILD_getGuild(kGuild);
        ASSERT_NE(g, nullptr);
        // The room build of the start-up clears the empty and escaped slots, the last first.
        testenv::captured([&] {
            for (int k = GUILD_MONSTER_MAX - 1; k >= 0; --k)
                if (g->monsters[k].isUse == 0 || g->monsters[k].isUse == 2) delGuildMonster(g, k);
        });
        const std::map<int, int> back = expectEachItemInOnePlace("after restart " + std::to_string(round));
        // No item comes back twice or out of nowhere, and one that the last save, the last file and
        // the memory all held is not lost.
        for (const auto& [tag, n] : back) {
            if (tag <= 0) continue;  // the server's own gifts carry no tag
            EXPECT_EQ(n, 1) << "round " << round << ": item " << tag << " came back " << n << " times";
            EXPECT_TRUE(committed.count(tag) || written.count(tag) || live.count(tag))
                << "round " << round << ": item " << tag << " came from nowhere";
        }
        for (const auto& [tag, n] : live) {
            if (committed.count(tag) && written.count(tag)) {
                EXPECT_TRUE(back.count(tag)) << "round " << round << ": item " << tag << " was lost";
            }
        }
        NowTime.sec += 5;
    }
    EXPECT_GT(eaten, 0);
    EXPECT_GT(hatched, 0);
    EXPECT_GT(escaped, 0);
    EXPECT_EQ(restarts, 8);
}

INSTANTIATE_TEST_SUITE_P(Engines, Z2BadInput, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("MariaDB") : std::string("Sqlite");
                         });

}  // namespace

// Treasure maps, warp items, exchange items, show windows, album cards and script items on the real
// character, item and object tables: the compass, drawing a map and its hints, a vanished dungeon, warps
// and their refusals, weighted exchanges (also with the item table full), the show window's round of
// the owner's bag, the card window and its answers, the album entry and the client's album requests,
// and the marks a script item leaves.

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <random>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "char/char_album.h"
#include "char/char_services.h"
#include "char/enemy.h"
#include "core/log.h"
#include "core/random.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "core/util.h"
#include "item/item.h"
#include "item/item_handlers.h"
#include "item/item_map_warp.h"
#include "char/char_item.h"
#include "lua/lua_nl.h"
#include "map/map_object.h"
#include "map/map_services.h"
#include "net/kwel_dispatch.h"
#include "support/queued_random.h"
#include "support/test_env.h"
#include "test_world_fixture.h"

namespace {

using chartest::decodeInt;
using chartest::fields;
using chartest::unescape;

constexpr int kFd = 1, kOtherFd = 2;
constexpr int kX = 20, kY = 20;
constexpr int kTypeOther = 26;
constexpr int kSlot = 8;
constexpr int kBlockedX = 40, kBlockedY = 40;

std::vector<std::string> tabFields(const std::string& line) {
    std::vector<std::string> out;
    size_t p = 0;
    for (;;) {
        const size_t q = line.find('\t', p);
        out.push_back(line.substr(p, q == std::string::npos ? std::string::npos : q - p));
        if (q == std::string::npos) return out;
        p = q + 1;
    }
}

// The sample's potion row with another id, name and handler names: a template of the item data file.
std::string templateRow(int id, const char* name) {
    std::istringstream in(testenv::readFile(std::string(DRAVO_SAMPLE_DIR) + "/data/item.txt"));
    std::string line;
    while (std::getline(in, line)) {
        auto cols = tabFields(line);
        if (cols.size() != 104 || cols[11] != "12") continue;
        cols[0] = cols[1] = name;
        cols[5] = "";
        cols[11] = std::to_string(id);
        std::string out;
        for (size_t i = 0; i < cols.size(); ++i) out += (i ? "\t" : "") + cols[i];
        return out + "\n";
    }
    ADD_FAILURE() << "no potion row in the sample";
    return "";
}

class ItemKinds : public worldtest::ItemFixture {
  protected:
    void customiseFloors(std::vector<maptest::FloorSpec>& floors) override {
        floors[0].objAt(kBlockedX, kBlockedY) = 200;
    }
    int itemCount() const override { return 64; }
    void SetUp() override {
        ItemFixture::SetUp();
        for (int& s : ItemStringEnabled) s = 0;
        SetupConfig.servernumber = 3;
        SetupConfig.autodungeonnum = 4;
        DungeonEntryTable = dungeons;
        DungeonEntryNum = 4;
        c = hero(kFd, "hero", kX, kY);
        std::snprintf(LogTypeTable[LOG_ITEM].path, sizeof LogTypeTable[LOG_ITEM].path, "%s",
                      tmp.file("item.log").c_str());
        maptest::captured([] { LOG_openAll(); });
        clearSent();
    }
    void TearDown() override {
        DungeonEntryTable = nullptr;
        DungeonEntryNum = 0;
        LOG_closeAll();
        for (LogTypeRow& r : LogTypeTable) r.path[0] = 0;
        ENEMY_endTables();
        ITEM_endItemSets();
        ItemFixture::TearDown();
    }
    Chara* hero(int fd, const char* name, int x, int y) {
        Chara* p = bagPlayer(fd, name, x, y);
        for (int s = 0; s < CHAR_ITEMSLOT_MAX; ++s) p->data[CHAR_ITEMINDEX + s] = -1;
        return p;
    }
    // An item of the user's slot bound to a use handler, with an argument.
    int held(Chara* who, int slot, ItemUseHandler* use, const char* arg, int remain = 1, int id = 500) {
        const int item = worldtest::makeItem(id, kTypeOther, remain, 5);
        if (item <= 0) return item;
        std::snprintf(ITEM_itemArray[item].part.str[ITEMSET_ARGUMENT], 32, "%s", arg);
        std::snprintf(ITEM_itemArray[item].part.str[ITEMSET_FIRSTNAME], 32, "thing%d", id);
        ITEM_itemArray[item].part.handlers[ITEMSET_USEFUNC - ITEMSET_INITFUNC] =
            reinterpret_cast<ItemFunction>(use);
        CHAR_setItemIndex(__FILE__, __LINE__, who, slot, item);
        return item;
    }
    int held(int slot, ItemUseHandler* use, const char* arg, int remain = 1) {
        return held(c, slot, use, arg, remain);
    }
    void dungeon(int row, int configId, int seqNo, int mapId, int floor, int x, int y) {
        dungeons[row] = DungeonEntry{};
        dungeons[row].use = 1;
        dungeons[row].configId = configId;
        dungeons[row].seqNo = seqNo;
        dungeons[row].mapId = mapId;
        dungeons[row].floor = floor;
        dungeons[row].x = x;
        dungeons[row].y = y;
    }
    int at(int slot) const { return c->data[CHAR_ITEMINDEX + slot]; }
    static bool live(int item) { return item > 0 && ITEM_itemArray[item].used != 0; }
    static int var(int item, int n) { return ITEM_getInt(item, ITEMSET_VAR1 + n - 1); }
    std::string itemLog() {
        LOG_flushAll();
        return testenv::fileExists(LogTypeTable[LOG_ITEM].path)
                   ? testenv::readFile(LogTypeTable[LOG_ITEM].path)
                   : "";
    }
    static std::string format(int id, int a, int b) {
        char text[512];
        TRANSLATE_format(text, sizeof text, id, a, b);
        return text;
    }
    static std::string format(int id, const char* s) {
        char text[512];
        TRANSLATE_format(text, sizeof text, id, s);
        return text;
    }
    void readEnemyBases() {
        std::snprintf(SetupConfig.enemybasefile, sizeof SetupConfig.enemybasefile, "%s",
                      (std::string(DRAVO_SAMPLE_DIR) + "/data/enemybase.txt").c_str());
        ASSERT_EQ(ENEMY_readEnemyBaseFile(), 1);
    }
    void readTemplates(const std::string& rows) {
        const std::string path = tmp.file("item.txt");
        testenv::writeFile(path, rows);
        ASSERT_EQ(ITEM_readItemFileFrom(path.c_str()), 1);
    }

    DungeonEntry dungeons[4] = {};
    Chara* c = nullptr;
};

// ---- the compass ---------------------------------------------------------------------------------

TEST_F(ItemKinds, TheCompassNamesTheWayToTheEntrance) {
    struct Case {
        int dx, dy;
        double bearing;
        int message;
    };
    // North is toward smaller y: an entrance at dy < 0 lies north.
    const Case cases[] = {
        {150, 0, 180.0, 1009},      {-150, 0, 0.0, 1013},     {0, -150, 90.0, 1007},
        {0, 150, 270.0, 1011},      {150, -150, 135.0, 1008}, {150, 150, 225.0, 1010},
        {-150, 150, 315.0, 1012},   {-150, -150, 45.0, 1006}, {200, 100, 206.565, 1010},
        {-100, -300, 71.565, 1007},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.dx) + "," + std::to_string(k.dy));
        const double b = ITEM_treasureMapBearing(k.dx, k.dy);
        EXPECT_NEAR(b, k.bearing, 0.01);
        EXPECT_EQ(ITEM_treasureMapCompassMessage(b), k.message);
    }
    // The table's interpolation stays within a hundredth of a degree of the true angle all round.
    for (int dx = -300; dx <= 300; dx += 37)
        for (int dy = -300; dy <= 300; dy += 41) {
            if (dx == 0 && dy == 0) continue;
            double truth = std::atan2(dy, dx) * 180.0 / M_PI + 180.0;
            if (truth >= 360.0) truth -= 360.0;
            const double b = ITEM_treasureMapBearing(dx, dy);
            EXPECT_TRUE(std::fabs(b - truth) < 0.01 || std::fabs(std::fabs(b - truth) - 360.0) < 0.01)
                << dx << "," << dy << " " << b << " " << truth;
            EXPECT_GE(b, 0.0);
            EXPECT_LT(b, 360.0);
        }
    // The eighths begin at 22.5 degrees and wrap at 337.5.
    const std::pair<double, int> edges[] = {{22.49, 1013},  {22.5, 1006},  {67.5, 1007},  {112.5, 1008},
                                            {157.5, 1009},  {202.5, 1010}, {247.5, 1011}, {292.5, 1012},
                                            {337.49, 1012}, {337.5, 1013}, {0.0, 1013}};
    for (const auto& [b, m] : edges) EXPECT_EQ(ITEM_treasureMapCompassMessage(b), m) << b;
}

// ---- treasure maps ---------------------------------------------------------------------------------

TEST_F(ItemKinds, ABlankMapIsDrawnForADungeonOfTheTownAndHintsAtIt) {
    dungeon(0, 7, 11, MAPSET_NORMAL, kFloorA, 30, 40);
    dungeon(1, 8, 12, MAPSET_NORMAL, 300, 30, 40);  // not on a floor maps are drawn for
    dungeon(2, 9, 13, MAPSET_NORMAL, kFloorA, 50, 10);
    const int map = held(kSlot, &ITEM_useMap, "");
    QueuedRandom rnd;
    rnd.push(1);  // the second of the two dungeons of floor 100
    testing::internal::CaptureStdout();
    ITEM_useMap(c, nullptr, kSlot, -1);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(rnd.asked(), (std::vector<std::pair<int, int>>{{0, 1}}));
    EXPECT_EQ(var(map, 1), 13);
    EXPECT_EQ(var(map, 2), 9);
    EXPECT_EQ(var(map, 3), 2);
    EXPECT_EQ(var(map, 4), 3);
    EXPECT_EQ(messages(), (std::vector<std::string>{format(1014, 50, 10)}));
    // Used again it hints at the same dungeon without drawing; the map is never used up.
    clearSent();
    ITEM_useMap(c, nullptr, kSlot, -1);
    EXPECT_EQ(rnd.asked().size(), 1u);
    EXPECT_EQ(messages(), (std::vector<std::string>{format(1014, 50, 10)}));
    EXPECT_EQ(at(kSlot), map);

    // The row moved: the map finds its dungeon by configuration and sequence number.
    dungeons[3] = dungeons[2];
    dungeons[2] = DungeonEntry{};
    clearSent();
    ITEM_useMap(c, nullptr, kSlot, -1);
    EXPECT_EQ(messages(), (std::vector<std::string>{format(1014, 50, 10)}));
}

TEST_F(ItemKinds, TheHintDependsOnWhereTheUserStands) {
    dungeon(0, 7, 11, MAPSET_NORMAL, kFloorA, 200, 40);
    const int map = held(kSlot, &ITEM_useMap, "");
    ITEM_setInt(map, ITEMSET_VAR1, 11);
    ITEM_setInt(map, ITEMSET_VAR2, 7);
    ITEM_setInt(map, ITEMSET_VAR3, 0);
    ITEM_setInt(map, ITEMSET_VAR4, 3);
    struct Case {
        int mapSet, floor, x, y, message;
    };
    const Case cases[] = {
        {MAPSET_DUNGEON, 5, 0, 0, 1020},          {MAPSET_NORMAL, kFloorB, 0, 0, 1018},
        {MAPSET_GUILD, kFloorA, 0, 0, 1015},      {MAPSET_NORMAL, 300, 0, 0, 1005},
        {MAPSET_NORMAL, kFloorA, 50, 40, 1009},  // 150 cells west of the entrance: it lies east
        {MAPSET_NORMAL, kFloorA, 200, 140, 1007}, {MAPSET_NORMAL, kFloorA, 130, 110, 1014},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.message);
        c->data[CHAR_MAPID] = k.mapSet;
        c->data[CHAR_FLOOR] = k.floor;
        c->data[CHAR_X] = k.x;
        c->data[CHAR_Y] = k.y;
        clearSent();
        testing::internal::CaptureStdout();
        ITEM_useMap(c, nullptr, kSlot, -1);
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_EQ(messages().size(), 1u);
        EXPECT_EQ(messages()[0], k.message == 1014 ? format(1014, 200, 40) : text(k.message));
        EXPECT_EQ(out.find("( Seta 180.00 )") != std::string::npos, k.message == 1009) << out;
        EXPECT_EQ(at(kSlot), map);
    }
}

TEST_F(ItemKinds, NoDungeonOtherWorldsAndVanishedDungeons) {
    // Nothing to draw: the blank map stays blank.
    const int blank = held(kSlot, &ITEM_useMap, "");
    ITEM_useMap(c, nullptr, kSlot, -1);
    EXPECT_EQ(messages(), (std::vector<std::string>{text(1017)}));
    EXPECT_EQ(var(blank, 1) | var(blank, 2) | var(blank, 3) | var(blank, 4), 0);

    // A map drawn on another server stays.
    ITEM_setInt(blank, ITEMSET_VAR1, 11);
    ITEM_setInt(blank, ITEMSET_VAR2, 7);
    ITEM_setInt(blank, ITEMSET_VAR4, 9);
    clearSent();
    ITEM_useMap(c, nullptr, kSlot, -1);
    EXPECT_EQ(messages(), (std::vector<std::string>{text(1016)}));
    EXPECT_EQ(at(kSlot), blank);

    // Drawn here, its dungeon gone (a free row keeps its old values): the map vanishes.
    dungeon(0, 7, 11, MAPSET_NORMAL, kFloorA, 30, 40);
    dungeons[0].use = 0;
    ITEM_setInt(blank, ITEMSET_VAR4, 3);
    clearSent();
    ITEM_useMap(c, nullptr, kSlot, -1);
    EXPECT_EQ(messages(), (std::vector<std::string>{text(1002), format(1350, "item500")}));
    EXPECT_EQ(at(kSlot), -1);
    EXPECT_FALSE(live(blank));
    EXPECT_NE(itemLog().find("acc_hero:hero\t500:null=Use&Delete,(0,100,20,20)"), std::string::npos)
        << itemLog();
    // An empty slot does nothing.
    clearSent();
    ITEM_useMap(c, nullptr, kSlot, -1);
    EXPECT_TRUE(messages().empty());
}

// ---- warp items ------------------------------------------------------------------------------------

TEST_F(ItemKinds, AWarpItemTakesItsUserAndIsUsedUpAUnitAtATime) {
    const int feather = held(kSlot, &ITEM_useWarp, "0|200|5|6", 2);
    ITEM_useWarp(c, nullptr, kSlot, -1);
    EXPECT_EQ(c->data[CHAR_FLOOR], kFloorB);
    EXPECT_EQ(c->data[CHAR_X], 5);
    EXPECT_EQ(c->data[CHAR_Y], 6);
    EXPECT_EQ(ITEM_getInt(feather, ITEMSET_REMAIN), 1);
    ITEM_setChar(feather, ITEMSET_ARGUMENT, "0|100|21|22");
    ITEM_setInt(feather, ITEMSET_ABLEEFFECTBETWEENHAVE, 1);
    clearSent();
    ITEM_useWarp(c, nullptr, kSlot, -1);
    EXPECT_EQ(c->data[CHAR_FLOOR], kFloorA);
    EXPECT_EQ(c->data[CHAR_X], 21);
    EXPECT_EQ(at(kSlot), -1);
    EXPECT_FALSE(live(feather));
    EXPECT_FALSE(named(kFd, "UU").empty()) << "a carried effect is recomputed";
}

TEST_F(ItemKinds, AWarpItemWithABadPlaceStaysAsItIs) {
    for (const char* arg :
         {"0|100|40|40", "0|100|500|5", "0|999|5|5", "0|200|5", "", "a|b|c|d", "9|100|5|5"}) {
        SCOPED_TRACE(arg);
        const int item = held(kSlot, &ITEM_useWarp, arg, 2);
        testing::internal::CaptureStdout();
        ITEM_useWarp(c, nullptr, kSlot, -1);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(c->data[CHAR_FLOOR], kFloorA);
        EXPECT_EQ(c->data[CHAR_X], kX);
        EXPECT_EQ(at(kSlot), item);
        EXPECT_EQ(ITEM_getInt(item, ITEMSET_REMAIN), 2);
        CHAR_unsetItem(__FILE__, __LINE__, c, kSlot);
        ITEM_deleteItem(item, __FILE__, __LINE__);
    }
}

// ---- exchange items --------------------------------------------------------------------------------

TEST_F(ItemKinds, AnExchangeItemTurnsIntoAWeightedChoice) {
    readTemplates(templateRow(100, "hundred") + templateRow(200, "twohundred"));
    struct Case {
        const char* arg;
        int roll;  // 0: no roll
        int total;
        int made;  // 0: nothing changes
    };
    const Case cases[] = {
        {"1:100,3:200", 1, 4, 100},
        {"1:100,3:200", 2, 4, 200},
        {"1:100,3:200", 4, 4, 200},
        {"0:100,2:200", 2, 2, 200},
        {"-5:100,2:200", 1, 2, 200},
        {"1:100,5:", 3, 6, 0},
        {"1:100,5:,1:200", 6, 6, 0},
        {"", 0, 0, 0},
        {"abc", 0, 0, 0},
        {"2:999", 1, 2, 0},  // no template: the make fails and the old item stays
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.arg);
        const int old = held(kSlot, &ChangeItem, k.arg);
        QueuedRandom rnd;
        if (k.roll) rnd.push(k.roll);
        rnd.setFallback(1);  // the new item's own rolls
        clearSent();
        ChangeItem(c, nullptr, kSlot, -1);
        if (k.roll) {
            ASSERT_FALSE(rnd.asked().empty());
            EXPECT_EQ(rnd.asked()[0], std::make_pair(1, k.total));
        } else {
            EXPECT_TRUE(rnd.asked().empty());
        }
        if (!k.made) {
            EXPECT_EQ(at(kSlot), old);
            EXPECT_TRUE(messages().empty());
        } else {
            EXPECT_FALSE(live(old));
            ASSERT_TRUE(live(at(kSlot)));
            EXPECT_EQ(ITEM_getInt(at(kSlot), ITEMSET_ID), k.made);
            EXPECT_EQ(ITEM_getCharPointer(at(kSlot)), c);
            EXPECT_EQ(messages(),
                      (std::vector<std::string>{format(1049, k.made == 100 ? "hundred" : "twohundred")}));
        }
        const int left = at(kSlot);
        CHAR_unsetItem(__FILE__, __LINE__, c, kSlot);
        ITEM_deleteItem(left, __FILE__, __LINE__);
    }
    EXPECT_NE(itemLog().find("\t500:null=Use&Delete,(0,100,20,20)"), std::string::npos) << itemLog();
}

TEST_F(ItemKinds, AnExchangeWithTheItemTableFullChangesNothing) {
    readTemplates(templateRow(100, "hundred"));
    const int old = held(kSlot, &ChangeItem, "1:100");
    std::vector<int> filler;
    for (int i; (i = ITEM_allocItemIndex()) > 0;) filler.push_back(i);
    QueuedRandom rnd;
    rnd.push(1);
    ChangeItem(c, nullptr, kSlot, -1);
    EXPECT_EQ(at(kSlot), old);
    EXPECT_TRUE(live(old));
    EXPECT_TRUE(messages().empty());
    EXPECT_EQ(itemLog().find("Use&Delete"), std::string::npos);
    for (int i : filler) ITEM_releaseItemIndex(__FILE__, __LINE__, i);
}

// ---- show windows ------------------------------------------------------------------------------------

TEST_F(ItemKinds, AShowWindowShowsItsOwnersBagAndOnlyTheOwnerTakesItBack) {
    c->data[CHAR_REGISTNUMBER] = 2;
    const int window = held(kSlot, &UseShowWindow, "");
    ITEM_setInt(window, ITEMSET_BASEIMAGENUMBER, 777);
    UseShowWindow(c, nullptr, kSlot, -1);
    EXPECT_STREQ(ITEM_getArgument(window), "acc_hero");
    EXPECT_EQ(var(window, 1), 2);
    EXPECT_EQ(var(window, 2), 7);
    EXPECT_EQ(var(window, 3), 777);
    EXPECT_EQ(at(kSlot), window) << "not used up";
    CHAR_unsetItem(__FILE__, __LINE__, c, kSlot);
    ASSERT_GE(ITEM_putItemOnMap(window, MAPSET_NORMAL, kFloorA, kX + 1, kY, 0), 0);
    const int a = held(c, 9, &ITEM_useRecovery, "", 1, 41);
    const int b = held(c, 12, &ITEM_useRecovery, "", 1, 42);
    ITEM_setInt(a, ITEMSET_BASEIMAGENUMBER, 4100);
    ITEM_setInt(b, ITEMSET_BASEIMAGENUMBER, 4200);

    // Another player sees the owner's bag items in turn, round and round, and cannot take it.
    Chara* other = hero(kOtherFd, "other", kX, kY + 1);
    other->data[CHAR_REGISTNUMBER] = 2;  // the same number on another account
    const std::pair<int, int> rounds[] = {{9, 4100}, {12, 4200}, {9, 4100}};
    for (const auto& [slot, image] : rounds) {
        EXPECT_EQ(PickupShowWindow(other, window), -1);
        EXPECT_EQ(var(window, 2), slot);
        EXPECT_EQ(ITEM_getInt(window, ITEMSET_BASEIMAGENUMBER), image);
        EXPECT_EQ(std::string(ITEM_getTrueName(window)),
                  "##" + std::string(ITEM_getNamePtrByJudge(slot == 9 ? a : b)));
    }
    // A long name is cut quietly at a whole character; a shown slot outside the bag starts again.
    const char* longName =
        "\xB3\xA4\xB3\xA4\xB3\xA4\xB3\xA4\xB3\xA4\xB3\xA4\xB3\xA4\xB3\xA4"
        "\xB3\xA4\xB3\xA4\xB3\xA4\xB3\xA4\xB3\xA4\xB3\xA4\xB3\xA4";  // 30 bytes
    ITEM_setChar(a, ITEMSET_TRUENAME, longName);
    ITEM_setInt(a, ITEMSET_LEAKLEVEL, 1);
    ITEM_setInt(window, ITEMSET_VAR2, INT32_MAX);
    testing::internal::CaptureStdout();
    EXPECT_EQ(PickupShowWindow(other, window), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(var(window, 2), 9);
    EXPECT_EQ(std::string(ITEM_getTrueName(window)), "##" + std::string(longName, 28));

    // The owner takes it back with its own look.
    EXPECT_EQ(PickupShowWindow(c, window), 0);
    EXPECT_EQ(ITEM_getInt(window, ITEMSET_BASEIMAGENUMBER), 777);
    EXPECT_STREQ(ITEM_getTrueName(window), ITEM_getFirstName(window));

    // With its owner gone the window says so and stays; one never set up may be taken.
    std::snprintf(CHAR_getChar(c, CHAR_CDKEY), 32, "%s", "somebody_else");
    testing::internal::CaptureStdout();
    EXPECT_EQ(PickupShowWindow(other, window), -1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("不见了"), std::string::npos);  // shown in UTF-8
    ITEM_setChar(window, ITEMSET_ARGUMENT, "x");
    EXPECT_EQ(PickupShowWindow(other, window), 0);
}

// ---- album cards ---------------------------------------------------------------------------------------

TEST_F(ItemKinds, TheAlbumGradeAndEntry) {
    const std::pair<int, int> grades[] = {{0, 0}, {1, 0}, {6, 1}, {49, 9}, {50, 9}, {51, 9}, {1000, 9}};
    for (const auto& [v, g] : grades) EXPECT_EQ(CHAR_albumGrade(v), g) << v;
    readEnemyBases();
    AlbumEntry e{};
    ASSERT_TRUE(CHAR_findAlbumEntry(1, &e));
    EXPECT_EQ(e.number, 1);
    EXPECT_STREQ(e.name, ENEMY_getEnemyBase(0)->name);
    for (int n : {0, 900, 1024, -1}) EXPECT_FALSE(CHAR_findAlbumEntry(n, nullptr)) << n;

    CHAR_sendAlbumEntry(c, 1);
    EXPECT_TRUE(named(kFd, "dM").empty()) << "not in the album yet";
    CHAR_setAlbumBit(c, 1);
    CHAR_setAlbumBit(c, 1023);
    CHAR_setAlbumBit(c, 1024);  // outside: nothing
    EXPECT_EQ(c->data[CHAR_ALBUM], 1);
    EXPECT_EQ(static_cast<uint32_t>(c->data[CHAR_ALBUM + 31]), 0x40000000u);
    EXPECT_TRUE(CHAR_hasAlbumBit(c, 1023));
    CHAR_sendAlbumEntry(c, 1);
    const auto dm = named(kFd, "dM");
    ASSERT_EQ(dm.size(), 1u);
    const auto f = fields(dm[0]);
    ASSERT_EQ(f.size(), 17u);  // the name and 15 numbers; the empty text has no field
    const int want[] = {1, 101000, 1, 0, 0, 3, 3, 3, 3, 3, 1, 0, 0, 0, 3};
    for (int i = 0; i < 15; ++i) EXPECT_EQ(decodeInt(f[static_cast<size_t>(i) + 1]), want[i]) << i;
}

TEST_F(ItemKinds, ACardAsksInWindow20AndTheAnswerRegistersIt) {
    readEnemyBases();
    const int card = held(kSlot, &ITEM_useProfileCard, "1");
    ITEM_useProfileCard(c, nullptr, kSlot, -1);
    const auto bz = named(kFd, "BZ");
    ASSERT_EQ(bz.size(), 1u);
    const auto f = fields(bz[0]);
    ASSERT_EQ(f.size(), 6u);
    EXPECT_EQ(decodeInt(f[1]), 0);
    EXPECT_EQ(decodeInt(f[2]), 3);
    EXPECT_EQ(decodeInt(f[3]), 20);
    EXPECT_EQ(decodeInt(f[4]), -1);
    char ask[512], escaped[512];
    TRANSLATE_format(ask, sizeof ask, 1351, 1, ENEMY_getEnemyBase(0)->name);
    UTIL_escapeField(ask, escaped, sizeof escaped);
    EXPECT_EQ(unescape(f[5]), escaped);
    EXPECT_EQ(c->data[CHAR_ALBUMCARDNO], 1);
    EXPECT_EQ(c->data[CHAR_ALBUMCARDITEM], card);

    // Cancel keeps the card and forgets the window: a later OK takes nothing.
    CHAR_answerAlbumWindow(c, 2, "");
    CHAR_answerAlbumWindow(c, 1, "");
    EXPECT_EQ(at(kSlot), card);
    EXPECT_FALSE(CHAR_hasAlbumBit(c, 1));

    ITEM_useProfileCard(c, nullptr, kSlot, -1);
    clearSent();
    CHAR_answerAlbumWindow(c, 1, "");
    EXPECT_EQ(at(kSlot), -1);
    EXPECT_FALSE(live(card));
    EXPECT_TRUE(CHAR_hasAlbumBit(c, 1));
    EXPECT_EQ(named(kFd, "IYo"), (std::vector<std::string>{"IYo 1 "}));
    EXPECT_EQ(named(kFd, "dM").size(), 1u);
    EXPECT_EQ(c->data[CHAR_ALBUMCARDITEM], -1);

    // A second card of the entry is refused and stays.
    const int second = held(kSlot, &ITEM_useProfileCard, "1");
    clearSent();
    ITEM_useProfileCard(c, nullptr, kSlot, -1);
    EXPECT_EQ(messages(), (std::vector<std::string>{text(1352)}));
    EXPECT_TRUE(named(kFd, "BZ").empty());
    EXPECT_EQ(at(kSlot), second);

    // Numbers outside the album, text and an entry no base fills open nothing.
    for (const char* arg : {"0", "1024", "x", "", "-3", "99999999999", "900"}) {
        SCOPED_TRACE(arg);
        ITEM_setChar(second, ITEMSET_ARGUMENT, arg);
        clearSent();
        ITEM_useProfileCard(c, nullptr, kSlot, -1);
        EXPECT_TRUE(sent(kFd).empty());
        EXPECT_EQ(at(kSlot), second);
    }
}

TEST_F(ItemKinds, TheCardWindowTakesOnlyTheCardItWasOpenedFor) {
    readEnemyBases();
    const int card = held(kSlot, &ITEM_useProfileCard, "2");
    ITEM_useProfileCard(c, nullptr, kSlot, -1);
    ASSERT_EQ(c->data[CHAR_ALBUMCARDITEM], card);
    // The card goes another way and its index is taken by a potion in the same slot.
    CHAR_unsetItem(__FILE__, __LINE__, c, kSlot);
    ITEM_deleteItem(card, __FILE__, __LINE__);
    std::vector<int> others;
    int potion = -1;
    while ((potion = worldtest::makeItem(2, kTypeOther)) > 0 && potion != card) others.push_back(potion);
    ASSERT_EQ(potion, card);
    ITEM_setChar(potion, ITEMSET_ARGUMENT, "2");
    CHAR_setItemIndex(__FILE__, __LINE__, c, kSlot, potion);
    for (int o : others) ITEM_deleteItem(o, __FILE__, __LINE__);
    CHAR_answerAlbumWindow(c, 1, "");
    EXPECT_EQ(at(kSlot), potion);
    EXPECT_TRUE(live(potion));
    EXPECT_FALSE(CHAR_hasAlbumBit(c, 2));

    // A card that left the player's slots is not taken either.
    const int other = held(9, &ITEM_useProfileCard, "2");
    ITEM_useProfileCard(c, nullptr, 9, -1);
    CHAR_unsetItem(__FILE__, __LINE__, c, 9);
    CHAR_answerAlbumWindow(c, 1, "");
    EXPECT_TRUE(live(other));
    EXPECT_FALSE(CHAR_hasAlbumBit(c, 2));
}

TEST_F(ItemKinds, TheClientAsksForEntriesItHas) {
    readEnemyBases();
    auto args = [](int v) {
        KwelArgs a{};
        a.ints[1] = v;
        return a;
    };
    kwelproto_LaR_recv(kFd, args(1));
    kwelproto_kza_recv(kFd, args(1));
    EXPECT_TRUE(sent(kFd).empty());
    CHAR_setAlbumBit(c, 1);
    CHAR_setAlbumBit(c, 900);  // no base fills entry 900
    for (int v : {1, 900, 0, 1024, INT_MIN}) {
        kwelproto_LaR_recv(kFd, args(v));
        kwelproto_kza_recv(kFd, args(v));
    }
    EXPECT_EQ(named(kFd, "Dn"), (std::vector<std::string>{"Dn 1  "}));  // its text is empty
    EXPECT_EQ(named(kFd, "dM").size(), 1u);
}

// ---- a random run ----------------------------------------------------------------------------------

// Exchanges, album cards answered again and again, and warps, in a seeded random order with the item
// table nearly full so that makes fail: after every step each live item is in exactly one place (a
// slot of its owner or a floor object) and every slot holds nothing or a live item of its character.
TEST_F(ItemKinds, ARandomRunKeepsEveryItemInOnePlace) {
    readEnemyBases();
    readTemplates(templateRow(100, "hundred") + templateRow(200, "twohundred"));
    Chara* store = hero(kOtherFd, "store", kX, kY + 2);
    std::mt19937 pick(20261218);
    UTIL_seedThreadRandom(7);
    const auto where = [&]() {
        std::map<int, int> places;  // item -> times referenced
        for (Chara* who : {c, store})
            for (int s = 0; s < CHAR_itemSlotNum(); ++s) {
                const int item = who->data[CHAR_ITEMINDEX + s];
                if (item == -1) continue;
                EXPECT_TRUE(live(item)) << "slot " << s << " keeps a freed item";
                if (!live(item)) continue;
                EXPECT_EQ(ITEM_getCharPointer(item), who);
                ++places[item];
            }
        for (int o = 0; o < ObjectTableNum; ++o)
            if (ObjectTable[o].type == OBJTYPE_ITEM) ++places[ObjectTable[o].index];
        for (int i = 1; i < ITEM_itemNum; ++i)
            if (live(i)) {
                EXPECT_EQ(places[i], 1) << "item " << i;
            }
    };
    const auto emptySlot = [&](Chara* who) {
        for (int s = kSlot; s < CHAR_itemSlotNum(); ++s)
            if (who->data[CHAR_ITEMINDEX + s] == -1) return s;
        return -1;
    };
    // The store keeps the table nearly full; it gives items back and takes them again now and then.
    const auto fill = [&](int freeLeft) {
        int free = 0;
        for (int i = 1; i < ITEM_itemNum; ++i) free += !live(i);
        while (free > freeLeft) {
            const int s = emptySlot(store);
            if (s < 0) break;
            const int item = worldtest::makeItem(1, kTypeOther);
            if (item <= 0) break;
            CHAR_setItemIndex(__FILE__, __LINE__, store, s, item);
            --free;
        }
    };
    const char* exchanges[] = {"1:100,3:200", "2:200", "1:100,5:", "1:999", "x", "3:100,1:200"};
    const char* warps[] = {"0|200|5|6", "0|100|21|22", "0|100|40|40", "0|200|5", "0|100|500|1"};
    int changed = 0, kept = 0;
    testing::internal::CaptureStdout();
    for (int step = 0; step < 400; ++step) {
        SCOPED_TRACE(step);
        fill(1 + static_cast<int>(pick() % 2));  // one left for the item used, maybe one for a make
        const int slot = emptySlot(c);
        switch (pick() % 5) {
            case 0:
                if (slot >= 0 && held(c, slot, &ChangeItem, exchanges[pick() % 6]) > 0) {
                    const int before = at(slot);
                    ChangeItem(c, nullptr, slot, -1);
                    ++(at(slot) == before ? kept : changed);
                }
                break;
            case 1:
                if (slot >= 0 && held(c, slot, &ITEM_useProfileCard, pick() % 2 ? "1" : "2") > 0)
                    ITEM_useProfileCard(c, nullptr, slot, -1);
                break;
            case 2:
                CHAR_answerAlbumWindow(c, pick() % 3 ? 1 : 2, "");
                break;
            case 3:
                if (slot >= 0 && held(c, slot, &ITEM_useWarp, warps[pick() % 5], 1 + pick() % 2) > 0)
                    ITEM_useWarp(c, nullptr, slot, -1);
                break;
            default: {
                // Something leaves the bag: a slot of the hero or of the store is deleted.
                Chara* who = pick() % 2 ? c : store;
                const int s = kSlot + static_cast<int>(pick() % (CHAR_itemSlotNum() - kSlot));
                const int item = who->data[CHAR_ITEMINDEX + s];
                if (item != -1) {
                    CHAR_unsetItem(__FILE__, __LINE__, who, s);
                    ITEM_deleteItem(item, __FILE__, __LINE__);
                }
            }
        }
        where();
        if (HasFailure()) break;
    }
    testing::internal::GetCapturedStdout();
    // The run met both ends: exchanges made and exchanges that could not be made, and cards registered.
    EXPECT_GT(changed, 0);
    EXPECT_GT(kept, 0);
    EXPECT_TRUE(CHAR_hasAlbumBit(c, 1) || CHAR_hasAlbumBit(c, 2));
}

// ---- script items ------------------------------------------------------------------------------------

TEST_F(ItemKinds, AScriptItemRunsItsEventForTheUser) {
    testenv::InTempDir cwd;
    testenv::writeFile("data/npc/scroll.txt", "block\n    window 2020, yes, no\n");
    const int scroll = held(kSlot + 1, &ITEM_useMystery, "scroll.txt");
    c->data[CHAR_WINDOWBUFFER2] = 5;
    ITEM_useMystery(c, nullptr, kSlot + 1, -1);
    const auto bz = named(kFd, "BZ");
    ASSERT_EQ(bz.size(), 1u);
    EXPECT_EQ(decodeInt(fields(bz[0])[3]), 326);
    EXPECT_EQ(c->data[CHAR_WINDOWBUFFER2], kSlot + 1);
    EXPECT_EQ(c->data[CHAR_TALKTARGET], kSlot + 1 + 0x10000000);
    EXPECT_EQ(at(kSlot + 1), scroll) << "the script decides about the item";

    // A file that cannot be opened is reported; the marks are set all the same.
    ITEM_setChar(scroll, ITEMSET_ARGUMENT, "missing.txt");
    clearSent();
    testing::internal::CaptureStdout();
    ITEM_useMystery(c, nullptr, kSlot + 1, -1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Event设置文件打开失败"), std::string::npos);
    EXPECT_TRUE(named(kFd, "BZ").empty());
    EXPECT_EQ(c->data[CHAR_TALKTARGET], kSlot + 1 + 0x10000000);
    // An empty slot clears the item's window slot and marks nothing else.
    c->data[CHAR_TALKTARGET] = 0;
    ITEM_useMystery(c, nullptr, kSlot + 2, -1);
    EXPECT_EQ(c->data[CHAR_WINDOWBUFFER2], 0);
    EXPECT_EQ(c->data[CHAR_TALKTARGET], 0);
}

}  // namespace

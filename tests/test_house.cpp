// Houses on real floors, objects and characters: the house room file, the room floors of map set 3,
// which room a character uses, moving and clearing rooms, laying a room out again at login, the room
// limits, and the ownership a HouseMaster gives a house (door, state file, lease loop, eviction).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "char/char_item.h"
#include "char/char_loop.h"
#include "char/char_services.h"
#include "char/char_warp.h"
#include "char/chat_magic.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "item/item.h"
#include "item/item_fields.h"
#include "map/house.h"
#include "map/map_services.h"
#include "npc/npc_services.h"
#include "support/test_env.h"
#include "test_char_fixture.h"

namespace {

constexpr int kSource = 1100;
constexpr int kMarkX = 6, kMarkY = 8;
constexpr int kExitFloor = 100;  // the fixture's town
constexpr int kWall = 200;       // an object image that blocks

// Ordinary house 1, private house 2, both of floor 1100 with the exit on the town.
const char* kTwoHouses =
    "# id kind src exit(4) mark(2) itemmax petmax exit2(4)\n"
    "1\t0\t1100\t0\t100\t5\t5\t6\t8\t3\t2\t0\t0\t0\t0\n"
    "2\t1\t1100\t0\t100\t7\t7\t6\t8\t20\t5\t0\t100\t9\t9\n";

class House : public chartest::CharFixture {
  protected:
    void customiseFloors(std::vector<maptest::FloorSpec>& floors) override {
        maptest::FloorSpec room(kSource, "room", 12, 10);
        for (int x = 0; x < 12; ++x) room.objAt(x, 0) = room.objAt(x, 9) = kWall;
        for (int y = 0; y < 10; ++y) room.objAt(0, y) = room.objAt(11, y) = kWall;
        room.objAt(2, 2) = room.objAt(3, 2) = kWall;  // a cupboard
        floors.push_back(room);
    }
    void SetUp() override {
        chartest::CharFixture::SetUp();
        ASSERT_EQ(ITEM_initItemArray(64), 1);
        CHAR_endCharArray();
        ASSERT_EQ(CHAR_initCharArray(4, 12, 4), 1);  // room for the pets of a full room and more
        SetupConfig.housenum = 0;
    }
    void TearDown() override {
        HOUSE_endHouse();
        ITEM_endItemArray();
        chartest::CharFixture::TearDown();
    }
    // Reads the text as the house room file: the reader's result and what it printed.
    std::pair<int, std::string> read(const std::string& text) {
        const std::string path = tmp.file("houseroom.txt");
        testenv::writeFile(path, text);
        int ok = 0;
        const std::string printed = maptest::captured([&] { ok = HOUSE_readHouseFile(path.c_str()); });
        return {ok, printed};
    }
    // The two sample houses with their room floors; fdnum players get their own rooms.
    void twoHouses(int fdnum = 8) {
        ASSERT_EQ(read(kTwoHouses).first, 1);
        SetupConfig.fdnum = static_cast<uint16_t>(fdnum);
        int ok = 0;
        out_ = maptest::captured([&] { ok = HOUSE_initRoomFloors(); });
        ASSERT_EQ(ok, 1) << out_;
    }
    int item(int x, int y, int floor) {
        const int idx = ITEM_allocItemIndex();
        ITEM_initItemDefault(idx);
        ITEM_itemArray[idx].used = 1;
        ITEM_itemArray[idx].part.data[ITEMSET_ID] = 10;
        EXPECT_GE(ITEM_putItemOnMap(idx, MAPSET_HOUSE, floor, x, y, 0), 0);
        return idx;
    }
    Chara* pet(int x, int y, int floor, const char* account = "") {
        Chara* p = placeChara(1, CHAR_TYPEPET, MAPSET_HOUSE, floor, x, y);
        std::snprintf(CHAR_getChar(p, CHAR_CDKEY), 32, "%s", account);
        return p;
    }
    // What lies on a cell of map set 3, by object type.
    static std::vector<int> typesAt(int floor, int x, int y) {
        std::vector<int> out;
        for (ObjectRecord* o = MAP_getTopObj(__FILE__, __LINE__, MAPSET_HOUSE, floor, x, y); o; o = o->next)
            out.push_back(o->type);
        return out;
    }
    static std::string floorName(int floor) {
        char name[128] = "";
        MAP_getFloorName(MAPSET_HOUSE, floor, name);
        return name;
    }
    static std::string where(const Chara* c) {
        return std::to_string(c->data[CHAR_MAPID]) + ":" + std::to_string(c->data[CHAR_FLOOR]) + ":" +
               std::to_string(c->data[CHAR_X]) + "," + std::to_string(c->data[CHAR_Y]);
    }
    testenv::InTempDir cwd_;
};

TEST_F(House, TheRoomFileGivesRowsByIdAndReportsWhatItCannotTake) {
    struct Case {
        const char* name;
        std::string text;
        int ok;
        int rows;
        const char* printed;  // a part of the console output, "" for none expected
    };
    const Case cases[] = {
        {"two houses", kTwoHouses, 1, 2, "成功初始化 2 个房屋数据"},
        {"negative id dropped", "-3\t0\t1100\n1\t0\t1100\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\n", 1, 1,
         "negative house id -3 dropped"},
        {"short line counts", "4\t0\t1100\t0\t100\n", 1, 1, "Syntax Error file:"},
        {"comments and blanks only", "# none\n\n", 0, 0, "err: max id error"},
        {"only id 0", "0\t0\t1100\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\n", 0, 1, "err: max id error"},
        {"an id too large to index", "2147483647\t0\t1100\n", 0, 1, "err: can not allocate memory"},
        {"an id whose index passes 2 GiB", "600000000\t0\t1100\n", 0, 1, "err: can not allocate memory"},
    };
    for (const Case& c : cases) {
        const auto [ok, printed] = read(c.text);
        EXPECT_EQ(ok, c.ok) << c.name;
        EXPECT_EQ(HouseRoomNum, c.rows) << c.name;
        EXPECT_NE(printed.find(c.printed), std::string::npos) << c.name << ": " << printed;
    }
    EXPECT_NE(maptest::captured([] {
                  EXPECT_EQ(HOUSE_readHouseFile("/nonexistent/houses.txt"), 0);
              }).find("file open error"),
              std::string::npos);

    // A later row with the same id wins; ids outside 1 .. largest, or without a row, are invalid.
    ASSERT_EQ(read("3\t0\t1\n3\t1\t2\t0\t100\t5\t6\t7\t8\t9\t10\t11\t12\t13\t14\t15\n").first, 1);
    EXPECT_EQ(HOUSE_getRoomData(3, HOUSE_FIELD_KIND), 1);
    EXPECT_EQ(HOUSE_getRoomData(3, HOUSE_FIELD_EXIT2Y), 14);  // column 16 is ignored
    EXPECT_EQ(HOUSE_getRoomData(3, HOUSE_FIELD_NUM), -1);
    for (int id : {0, 4, -1}) EXPECT_EQ(HOUSE_getRoomData(id, HOUSE_FIELD_KIND), -1) << id;
    EXPECT_NE(maptest::captured([] {
                  EXPECT_EQ(HOUSE_getRoomData(2, HOUSE_FIELD_KIND), -1);
              }).find("roomid err = 2"),
              std::string::npos);
}

TEST_F(House, EveryHouseGetsItsRoomFloorsInMapSetThree) {
    ASSERT_NO_FATAL_FAILURE(twoHouses(100));
    // 110 rooms of the ordinary house from floor 1, one of the private house after them.
    EXPECT_EQ(HOUSE_getRoomData(1, HOUSE_FIELD_BASEFLOOR), 1);
    EXPECT_EQ(HOUSE_getRoomEndFloor(1), 110);
    EXPECT_EQ(HOUSE_getRoomData(2, HOUSE_FIELD_BASEFLOOR), 111);
    EXPECT_EQ(HOUSE_getRoomEndFloor(2), 111);
    EXPECT_EQ(HOUSE_getRoomData(2, HOUSE_FIELD_OCCUPANT), -1);
    EXPECT_NE(out_.find("create_roomnum = 112/121"), std::string::npos) << out_;
    EXPECT_EQ(SetupConfig.housenum, 121);
    for (int floor : {1, 110, 111}) {
        const FloorRecord* f = MAP_getFloor(__LINE__, MAPSET_HOUSE, floor);
        ASSERT_NE(f, nullptr) << floor;
        EXPECT_EQ(f->xsize, 12);
        EXPECT_EQ(f->ysize, 10);
        EXPECT_EQ(f->roomid, floor == 111 ? 2 : 1);
        EXPECT_EQ(f->tile[kMarkX + kMarkY * 12], HOUSE_MARK_IMAGE);
        EXPECT_EQ(f->obj[2 + 2 * 12], kWall);
        EXPECT_EQ(f->encount[0], MAP_ENCOUNT_NONE);
        EXPECT_EQ(floorName(floor), TRANSLATE_getText(2100));
    }
    EXPECT_EQ(HOUSE_getFloorRoomId(112), -1);

    // Rooms by character index: 0 has base + 1, 108 the last, 109 none.
    Chara c{};
    struct Case {
        int index;
        int floor;
    };
    for (const Case k : {Case{0, 2}, Case{108, 110}, Case{109, -1}}) {
        c.data[CHAR_INDEX] = k.index;
        const std::string printed =
            maptest::captured([&] { EXPECT_EQ(HOUSE_getCharRoomFloor(&c, 1), k.floor); });
        EXPECT_EQ(printed.find("RoomEndFloor Over floor=111/110") != std::string::npos, k.floor < 0)
            << printed;
    }
    // A private house: its occupant and, while it is free, everybody use its one room; a visitor of an
    // occupied one is sent to its room in house 1.
    c.data[CHAR_INDEX] = 3;
    EXPECT_EQ(HOUSE_getCharRoomFloor(&c, 2), 111);
    HouseRoomTable[1].field[HOUSE_FIELD_OCCUPANT] = 3;
    EXPECT_EQ(HOUSE_getCharRoomFloor(&c, 2), 111);
    HouseRoomTable[1].field[HOUSE_FIELD_OCCUPANT] = 5;
    EXPECT_EQ(HOUSE_getCharRoomFloor(&c, 2), 5);
}

TEST_F(House, AHouseWithoutItsSourceFloorKeepsItsRowButNoRooms) {
    ASSERT_EQ(read("1\t0\t999\t0\t100\t5\t5\t6\t8\t3\t2\t0\t0\t0\t0\n2\t1\t-1\n").first, 1);
    int ok = 0;
    const std::string printed = maptest::captured([&] { ok = HOUSE_initRoomFloors(); });
    ASSERT_EQ(ok, 1);
    EXPECT_NE(printed.find("room original floor not found. Floor = 999"), std::string::npos) << printed;
    EXPECT_NE(printed.find("create_roomnum = 1/28"), std::string::npos) << printed;
    EXPECT_EQ(HOUSE_getRoomData(1, HOUSE_FIELD_EXITFLOOR), 100);
    EXPECT_EQ(HOUSE_getRoomData(1, HOUSE_FIELD_BASEFLOOR), 0);
    EXPECT_EQ(HOUSE_getRoomData(1, HOUSE_FIELD_OCCUPANT), 0);
    Chara c{};
    EXPECT_NE(
        maptest::captured([&] { EXPECT_EQ(HOUSE_getCharRoomFloor(&c, 1), -1); }).find("RoomEndFloor Over"),
        std::string::npos);
}

TEST_F(House, SettingARoomMovesWhatLiesInTheOldOne) {
    ASSERT_NO_FATAL_FAILURE(twoHouses());
    Chara* owner = player(1, "owner", 10, 10);
    Chara* guest = player(2, "guest", 10, 10);
    const int room1 = HOUSE_getCharRoomFloor(owner, 1);
    ASSERT_GT(room1, 0);

    maptest::captured([&] { EXPECT_EQ(HOUSE_setCharRoom(owner, 1, 5000), 1); });
    EXPECT_EQ(owner->data[CHAR_HOUSEID], 1);
    EXPECT_EQ(owner->data[CHAR_HOUSELIMIT], 5000);
    EXPECT_EQ(floorName(room1), testenv::gbk("owner的房间|0"));

    const int sword = item(4, 4, room1);
    Chara* p = pet(5, 5, room1, "acc_owner");
    ASSERT_EQ(CHAR_WARP(guest, MAPSET_HOUSE, room1, 7, 7), 1);
    // The same house again moves nothing: only the time and the name.
    maptest::captured([&] { EXPECT_EQ(HOUSE_setCharRoom(owner, 1, 6000), 1); });
    EXPECT_EQ(owner->data[CHAR_HOUSELIMIT], 6000);
    EXPECT_EQ(typesAt(room1, 4, 4), std::vector<int>{OBJTYPE_ITEM});
    EXPECT_EQ(where(guest), "3:" + std::to_string(room1) + ":7,7");

    // Into the private house: item and pet on its mark cell, the guest out by house 1's exit.
    clearSent();
    maptest::captured([&] { EXPECT_EQ(HOUSE_setCharRoom(owner, 2, 7000), 1); });
    EXPECT_EQ(owner->data[CHAR_HOUSEID], 2);
    const int home = HOUSE_getCharRoomFloor(owner, 2);
    EXPECT_EQ(home, HOUSE_getRoomData(2, HOUSE_FIELD_BASEFLOOR));
    EXPECT_EQ(floorName(home), testenv::gbk("owner的家|0"));
    EXPECT_TRUE(typesAt(room1, 4, 4).empty());
    const ObjectRecord& o = ObjectTable[ITEM_itemArray[sword].part.worldObjIndex];
    EXPECT_EQ(o.floor, home);
    EXPECT_EQ(o.x * 100 + o.y, kMarkX * 100 + kMarkY);
    EXPECT_EQ(where(p), "3:" + std::to_string(home) + ":6,8");
    EXPECT_EQ(where(guest), "0:100:5,5");
    EXPECT_EQ(systemMessages(2), std::vector<std::string>{TRANSLATE_getText(1396)});

    // A bad id is refused and changes nothing.
    const std::string printed = maptest::captured([&] { EXPECT_EQ(HOUSE_setCharRoom(owner, 9, 1), 0); });
    EXPECT_NE(printed.find("Err HouseId Err Id= 9"), std::string::npos) << printed;
    EXPECT_EQ(owner->data[CHAR_HOUSEID], 2);
    EXPECT_EQ(owner->data[CHAR_HOUSELIMIT], 7000);
}

TEST_F(House, LeavingRecordsTheRoomAndLoginLaysItOutAgain) {
    ASSERT_NO_FATAL_FAILURE(twoHouses());
    Chara* owner = player(1, "owner", 10, 10);
    Chara* guest = player(2, "guest", 10, 10);
    maptest::captured([&] { HOUSE_setCharRoom(owner, 1, NowTime.sec + 100); });
    const int room = HOUSE_getCharRoomFloor(owner, 1);
    const int a = item(4, 4, room), b = item(5, 4, room);
    std::vector<Chara*> pets;
    for (int i = 0; i < 6; ++i) pets.push_back(pet(1 + i, 6, room, "acc_owner"));
    Chara* stranger = pet(9, 6, room, "acc_other");
    Chara* mailer = pet(9, 7, room, "acc_owner");
    mailer->data[CHAR_PET_MAILMODE] = 1;
    ASSERT_EQ(CHAR_WARP(guest, MAPSET_HOUSE, room, 8, 8), 1);
    CharaPlayerExt* ext = CHAR_getPlayerExt(owner);

    // A save records without touching the room.
    std::string printed = maptest::captured([&] { HOUSE_clearRoomOnLogout(owner, 1); });
    EXPECT_EQ(ext->houseItems[0], a);
    EXPECT_EQ(ext->houseItems[1], b);
    EXPECT_EQ(ext->houseItems[2], -1);
    EXPECT_EQ(ITEM_getInt(b, ITEMSET_HOUSE_X), 5);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(ext->housePets[i], pets[size_t(i)]) << i;
    EXPECT_NE(printed.find("Pet Can't Stored in House(3:" + std::to_string(room) + ":6:6:"),
              std::string::npos)
        << printed;
    EXPECT_EQ(mailer->data[CHAR_PET_MAILMODE], 7);
    EXPECT_EQ(typesAt(room, 4, 4), std::vector<int>{OBJTYPE_ITEM});
    EXPECT_EQ(where(guest), "3:" + std::to_string(room) + ":8,8");

    // Logging out takes what was recorded off the floor and sends visitors out; the sixth pet stays.
    clearSent();
    printed = maptest::captured([&] { HOUSE_clearRoomOnLogout(owner, 0); });
    EXPECT_TRUE(typesAt(room, 4, 4).empty());
    EXPECT_TRUE(typesAt(room, 1, 6).empty());
    EXPECT_EQ(typesAt(room, 6, 6), std::vector<int>{OBJTYPE_CHARA});
    EXPECT_EQ(pets[0]->data[CHAR_OBJINDEX], -1);
    EXPECT_EQ(ITEM_itemArray[a].part.worldObjIndex, -1);
    EXPECT_EQ(where(guest), "0:100:5,5");
    EXPECT_EQ(systemMessages(2), std::vector<std::string>{TRANSLATE_getText(1394)});
    EXPECT_EQ(typesAt(room, 9, 6), std::vector<int>{OBJTYPE_CHARA});  // handed to the pet-mail center
    (void)stranger;

    // At login the items and pets lie where they were; a cell that cannot be walked now gives the mark.
    ITEM_setInt(b, ITEMSET_HOUSE_X, 2);
    ITEM_setInt(b, ITEMSET_HOUSE_Y, 2);  // the cupboard
    maptest::captured([&] { HOUSE_restoreAtLogin(owner); });
    EXPECT_EQ(typesAt(room, 4, 4), std::vector<int>{OBJTYPE_ITEM});
    EXPECT_EQ(typesAt(room, kMarkX, kMarkY), std::vector<int>{OBJTYPE_ITEM});
    EXPECT_EQ(where(pets[0]), "3:" + std::to_string(room) + ":1,6");
    EXPECT_EQ(ext->houseItems[0], -1);
    EXPECT_EQ(ext->housePets[0], nullptr);
    EXPECT_EQ(floorName(room), testenv::gbk("owner的房间|0"));
}

TEST_F(House, APrivateHouseHasOneOccupantWhileItIsLivedIn) {
    ASSERT_NO_FATAL_FAILURE(twoHouses());
    Chara* a = player(1, "a", 10, 10);
    Chara* b = player(2, "b", 10, 10);
    const int home = HOUSE_getRoomData(2, HOUSE_FIELD_BASEFLOOR);
    auto occupant = [] { return HOUSE_getRoomData(2, HOUSE_FIELD_OCCUPANT); };
    maptest::captured([&] { HOUSE_setCharRoom(a, 2, NowTime.sec + 100); });
    maptest::captured([&] { HOUSE_restoreAtLogin(a); });
    EXPECT_EQ(occupant(), a->data[CHAR_INDEX]);
    EXPECT_EQ(HOUSE_getCharRoomFloor(b, 2), HOUSE_getCharRoomFloor(b, 1));

    // A save leaves the occupant at home; somebody else leaving does not give the home up; the
    // occupant logging out does.
    maptest::captured([&] { HOUSE_clearRoomOnLogout(a, 1); });
    EXPECT_EQ(occupant(), a->data[CHAR_INDEX]);
    EXPECT_EQ(HOUSE_getCharRoomFloor(b, 2), HOUSE_getCharRoomFloor(b, 1));
    b->data[CHAR_HOUSEID] = 2;
    maptest::captured([&] { HOUSE_clearRoomOnLogout(b, 0); });
    EXPECT_EQ(occupant(), a->data[CHAR_INDEX]);
    maptest::captured([&] { HOUSE_clearRoomOnLogout(a, 0); });
    EXPECT_EQ(occupant(), -1);

    // Moving one's room out of the home gives it up too.
    maptest::captured([&] { HOUSE_restoreAtLogin(a); });
    EXPECT_EQ(occupant(), a->data[CHAR_INDEX]);
    b->data[CHAR_HOUSEID] = 1;
    maptest::captured([&] { EXPECT_EQ(HOUSE_setCharRoom(a, 1, NowTime.sec + 100), 1); });
    EXPECT_EQ(occupant(), -1);
    maptest::captured([&] { HOUSE_setCharRoom(a, 2, NowTime.sec + 100); });
    maptest::captured([&] { HOUSE_restoreAtLogin(a); });
    maptest::captured([&] { HOUSE_moveRoom(a, 2, 1); });
    EXPECT_EQ(occupant(), -1);

    // Of two holding the home, the one whose lease ends first moves to house 1 at the other's login;
    // the one moved out is no longer the occupant, so what the other left is laid out at home.
    a->data[CHAR_HOUSEID] = 2;
    b->data[CHAR_HOUSEID] = 2;
    b->data[CHAR_HOUSELIMIT] = NowTime.sec + 50;
    HouseRoomTable[1].field[HOUSE_FIELD_OCCUPANT] = b->data[CHAR_INDEX];
    const int sword = item(4, 4, home);
    maptest::captured([&] { HOUSE_clearRoomOnLogout(a, 1); });  // b's home is no record of a
    EXPECT_EQ(CHAR_getPlayerExt(a)->houseItems[0], -1);
    const int cup = item(5, 5, HOUSE_getCharRoomFloor(a, 1));
    ITEM_setInt(cup, ITEMSET_HOUSE_X, 5);
    ITEM_setInt(cup, ITEMSET_HOUSE_Y, 5);
    CHAR_ObjectDelete(ITEM_itemArray[cup].part.worldObjIndex);
    ITEM_setWorkObjIndex(cup, -1);
    CHAR_getPlayerExt(a)->houseItems[0] = cup;
    maptest::captured([&] { HOUSE_restoreAtLogin(a); });
    EXPECT_EQ(b->data[CHAR_HOUSEID], 1);
    EXPECT_EQ(a->data[CHAR_HOUSEID], 2);
    EXPECT_EQ(occupant(), a->data[CHAR_INDEX]);
    EXPECT_EQ(ObjectTable[ITEM_itemArray[cup].part.worldObjIndex].floor, home);
    EXPECT_EQ(ObjectTable[ITEM_itemArray[sword].part.worldObjIndex].floor, HOUSE_getCharRoomFloor(b, 1));
    b->data[CHAR_HOUSEID] = 2;
    b->data[CHAR_HOUSELIMIT] = NowTime.sec + 500;
    HouseRoomTable[1].field[HOUSE_FIELD_OCCUPANT] = -1;
    maptest::captured([&] { HOUSE_restoreAtLogin(a); });
    EXPECT_EQ(a->data[CHAR_HOUSEID], 1);
    EXPECT_EQ(b->data[CHAR_HOUSEID], 2);
}

TEST_F(House, LeavingRecordsOnlyTheRoomsOwnPetsAndNeverAnEarlierList) {
    ASSERT_NO_FATAL_FAILURE(twoHouses());
    Chara* owner = player(1, "owner", 10, 10);
    Chara* guest = player(2, "guest", 10, 10);
    maptest::captured([&] { HOUSE_setCharRoom(owner, 1, NowTime.sec + 100); });
    const int room = HOUSE_getCharRoomFloor(owner, 1);
    Chara* loose = pet(3, 3, room, "acc_owner");
    Chara* following = pet(4, 3, room, "acc_owner");  // walks with its owner
    CHAR_setPtr(following, CHAR_PET_OWNER_PTR, owner);
    Chara* slotted = pet(5, 3, room, "acc_owner");  // in a player's pet slots
    CHAR_getPlayerExt(guest)->pets[0] = slotted;
    const int sword = item(4, 4, room);
    CharaPlayerExt* ext = CHAR_getPlayerExt(owner);
    maptest::captured([&] { HOUSE_clearRoomOnLogout(owner, 1); });
    EXPECT_EQ(ext->housePets[0], loose);
    EXPECT_EQ(ext->housePets[1], nullptr);
    EXPECT_EQ(ext->houseItems[0], sword);
    maptest::captured([&] { HOUSE_clearRoomOnLogout(owner, 0); });
    EXPECT_EQ(ext->housePets[0], loose);
    EXPECT_EQ(ext->housePets[1], nullptr);
    EXPECT_EQ(typesAt(room, 4, 3), std::vector<int>{OBJTYPE_CHARA});
    EXPECT_EQ(typesAt(room, 5, 3), std::vector<int>{OBJTYPE_CHARA});

    // What the logout took off the floor exists only in the lists; a save keeps it at the front and
    // records what lies in the room after it.
    const int cup = item(6, 6, room);
    maptest::captured([&] { HOUSE_clearRoomOnLogout(owner, 1); });
    EXPECT_EQ(ext->housePets[0], loose);
    EXPECT_EQ(ext->houseItems[0], sword);
    EXPECT_EQ(ext->houseItems[1], cup);
    // A leave that finds no room of the character keeps nothing of the save before it that still lies
    // in the world (it may be picked up), and loses nothing that exists only in the lists.
    owner->data[CHAR_HOUSEID] = 9;
    maptest::captured([&] { HOUSE_clearRoomOnLogout(owner, 0); });
    EXPECT_EQ(ext->housePets[0], loose);
    EXPECT_EQ(ext->housePets[1], nullptr);
    EXPECT_EQ(ext->houseItems[0], sword);
    EXPECT_EQ(ext->houseItems[1], -1);
    // An item of the lists picked up by someone is no longer the room's.
    ITEM_setCharPointer(sword, guest);
    maptest::captured([&] { HOUSE_clearRoomOnLogout(owner, 0); });
    EXPECT_EQ(ext->houseItems[0], -1);
}

TEST_F(House, RestoredPetsAreShownToThoseAround) {
    ASSERT_NO_FATAL_FAILURE(twoHouses());
    Chara* owner = player(1, "owner", 10, 10);
    Chara* guest = player(2, "guest", 10, 10);
    maptest::captured([&] { HOUSE_setCharRoom(owner, 1, NowTime.sec + 100); });
    const int room = HOUSE_getCharRoomFloor(owner, 1);
    Chara* p = pet(3, 3, room, "acc_owner");
    maptest::captured([&] { HOUSE_clearRoomOnLogout(owner, 0); });
    ASSERT_EQ(p->data[CHAR_OBJINDEX], -1);
    ASSERT_EQ(CHAR_WARP(guest, MAPSET_HOUSE, room, 4, 4), 1);
    flush(2);
    clearSent();
    maptest::captured([&] { HOUSE_restoreAtLogin(owner); });
    ASSERT_GE(p->data[CHAR_OBJINDEX], 0);
    flush(2);
    EXPECT_FALSE(sent(2).empty());
}

TEST_F(House, WhatCannotBeMovedStaysInTheOldRoom) {
    // House 2's mark lies off its floor, so nothing can land in it.
    ASSERT_EQ(read("1\t0\t1100\t0\t100\t5\t5\t6\t8\t3\t2\t0\t0\t0\t0\n"
                   "2\t1\t1100\t0\t100\t7\t7\t50\t50\t20\t5\t0\t100\t9\t9\n")
                  .first,
              1);
    SetupConfig.fdnum = 8;
    maptest::captured([] { ASSERT_EQ(HOUSE_initRoomFloors(), 1); });
    Chara* owner = player(1, "owner", 10, 10);
    maptest::captured([&] { HOUSE_setCharRoom(owner, 1, NowTime.sec + 100); });
    const int room = HOUSE_getCharRoomFloor(owner, 1);
    const int sword = item(4, 4, room);
    Chara* p = pet(5, 5, room, "acc_owner");
    const std::string printed = maptest::captured([&] { HOUSE_setCharRoom(owner, 2, NowTime.sec + 100); });
    EXPECT_NE(printed.find("Can't Carry Item"), std::string::npos) << printed;
    EXPECT_NE(printed.find("Can't Carry Pet"), std::string::npos) << printed;
    EXPECT_EQ(owner->data[CHAR_HOUSEID], 2);
    const int obj = ITEM_itemArray[sword].part.worldObjIndex;
    ASSERT_GE(obj, 0);
    EXPECT_EQ(ObjectTable[obj].floor, room);
    EXPECT_EQ(typesAt(room, 4, 4), std::vector<int>{OBJTYPE_ITEM});
    EXPECT_EQ(where(p), "3:" + std::to_string(room) + ":5,5");
}

TEST_F(House, ARoomTakesItemsAndPetsUpToItsLimits) {
    ASSERT_NO_FATAL_FAILURE(twoHouses());
    const int room = HOUSE_getRoomData(1, HOUSE_FIELD_BASEFLOOR) + 1;  // item limit 3, pet limit 2
    EXPECT_EQ(HOUSE_roomTakesItem(MAPSET_NORMAL, kExitFloor), 1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(HOUSE_roomTakesItem(MAPSET_HOUSE, room), 1) << i;
        item(4 + i, 4, room);
    }
    EXPECT_EQ(HOUSE_roomTakesItem(MAPSET_HOUSE, room), 0);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(HOUSE_roomTakesPet(MAPSET_HOUSE, room), 1) << i;
        pet(4 + i, 5, room);
    }
    EXPECT_EQ(HOUSE_roomTakesPet(MAPSET_HOUSE, room), 0);
    EXPECT_EQ(HOUSE_roomTakesItem(MAPSET_HOUSE, 500), 0);  // no such room
}

class HouseMaster : public House {
  protected:
    void SetUp() override {
        House::SetUp();
        ASSERT_NO_FATAL_FAILURE(twoHouses());
        master = placeChara(2, CHAR_TYPENPC, MAPSET_NORMAL, kExitFloor, 20, 20);
        state = masterState(2, 202, 21, 20, 20);
        ASSERT_EQ(HOUSE_registerMaster(master, &state), 1);
    }
    // A free house's master state: its door (image) at (doorX, 20) of the exit floor, the master at
    // (x, y) keeping its image and cell whether the house is rented or not.
    static HouseMasterState masterState(int houseId, int doorImage, int doorX, int x, int y) {
        HouseMasterState s{};
        s.houseId = houseId;
        s.doorImage = doorImage;
        s.doorMap = MAPSET_NORMAL;
        s.doorFloor = kExitFloor;
        s.doorX = doorX;
        s.doorY = 20;
        s.baseImage = s.rentedImage = 100000;
        s.homeMap = s.rentedMap = MAPSET_NORMAL;
        s.homeFloor = s.rentedFloor = kExitFloor;
        s.homeX = s.rentedX = x;
        s.homeY = s.rentedY = y;
        return s;
    }
    int door() const {
        int obj = -1;
        MAP_getTileAndObj(MAPSET_NORMAL, kExitFloor, 21, 20, nullptr, &obj);
        return obj;
    }
    void writeFile(const std::string& text) {
        char path[128];
        HOUSE_houseFilePath(&state, path, sizeof path);
        std::filesystem::create_directories("house");
        testenv::writeFile(path, text);
    }
    Chara* master = nullptr;
    HouseMasterState state{};
};

TEST_F(HouseMaster, OccupyingAndReleasingChangeTheDoorTheOwnerAndTheLoop) {
    std::snprintf(state.ownerAccount, sizeof state.ownerAccount, "%s", "tenant");
    state.ownerRegnum = 2;
    EXPECT_EQ(HOUSE_occupyHouse(master, &state), 1);
    EXPECT_EQ(door(), 202);
    EXPECT_EQ(state.occupied, 1);
    EXPECT_EQ(master->data[CHAR_LOOPINTERVAL], 60000);
    EXPECT_EQ(CHAR_getCallback<CharLoopFunc>(master, CHAR_LOOPFUNC_PTR), &HOUSE_masterLoop);
    EXPECT_STREQ(HouseRoomTable[1].owneraccount, "tenant");
    EXPECT_EQ(HouseRoomTable[1].ownerregnum, 2);

    // Its tenant goes to house 1 on release; the file goes, the owner and the loop are cleared.
    Chara* tenant = player(1, "tenant", 10, 10);
    tenant->data[CHAR_HOUSEID] = 2;
    ASSERT_EQ(NPC_HouseMasterWriteHouseFile(master, &state), 1);
    char path[128];
    HOUSE_houseFilePath(&state, path, sizeof path);
    EXPECT_TRUE(testenv::fileExists(path));
    // Before the lease ends the loop leaves it; at the end it releases.
    state.expiry = NowTime.sec + 1;
    HOUSE_masterLoop(master);
    EXPECT_EQ(state.occupied, 1);
    state.expiry = NowTime.sec;
    maptest::captured([&] { HOUSE_masterLoop(master); });
    EXPECT_EQ(state.occupied, 0);
    EXPECT_EQ(door(), 0);
    EXPECT_FALSE(testenv::fileExists(path));
    EXPECT_STREQ(HouseRoomTable[1].owneraccount, "");
    EXPECT_EQ(HouseRoomTable[1].ownerregnum, 0);
    EXPECT_EQ(CHAR_getCallback<CharLoopFunc>(master, CHAR_LOOPFUNC_PTR), nullptr);
    EXPECT_EQ(tenant->data[CHAR_HOUSEID], 1);

    // A door cell off every floor cannot be occupied.
    state.doorX = 500;
    EXPECT_EQ(HOUSE_occupyHouse(master, &state), 0);
}

TEST_F(HouseMaster, AMasterOfNoValidHouseStillGivesUpItsDoorAndFile) {
    Chara* other = placeChara(2, CHAR_TYPENPC, MAPSET_NORMAL, kExitFloor, 30, 30);
    HouseMasterState lost = masterState(9, 203, 22, 30, 30);
    lost.expiry = NowTime.sec;
    maptest::captured([&] { EXPECT_EQ(HOUSE_registerMaster(other, &lost), 0); });
    EXPECT_EQ(HOUSE_occupyHouse(other, &lost), 1);
    ASSERT_EQ(NPC_HouseMasterWriteHouseFile(other, &lost), 1);
    char path[128];
    HOUSE_houseFilePath(&lost, path, sizeof path);
    ASSERT_TRUE(testenv::fileExists(path));
    maptest::captured([&] { HOUSE_masterLoop(other); });
    EXPECT_EQ(lost.occupied, 0);
    EXPECT_FALSE(testenv::fileExists(path));
    int obj = -1;
    MAP_getTileAndObj(MAPSET_NORMAL, kExitFloor, 22, 20, nullptr, &obj);
    EXPECT_EQ(obj, 0);
    EXPECT_EQ(CHAR_getCallback<CharLoopFunc>(other, CHAR_LOOPFUNC_PTR), nullptr);
}

TEST_F(HouseMaster, ALeaseEndingThisSecondIsKeptAtLogin) {
    Chara* tenant = player(1, "tenant", 10, 10);
    tenant->data[CHAR_HOUSEID] = 2;
    tenant->data[CHAR_HOUSELIMIT] = NowTime.sec;
    maptest::captured([&] { HOUSE_restoreAtLogin(tenant); });
    EXPECT_EQ(state.occupied, 1);
    EXPECT_EQ(state.expiry, NowTime.sec);
    EXPECT_STREQ(state.ownerAccount, "acc_tenant");
}

TEST_F(HouseMaster, TheStateFileNeedsFiveLinesAndKeepsTextsTo31Bytes) {
    struct Case {
        const char* name;
        std::string text;
        int result;
    };
    const std::string key63(63, 'k');
    const Case cases[] = {
        {"no file", "", 0},
        {"four lines", "acc\n2\nname\n99999\n", 0},
        {"one line cut short", "ac", 0},
        {"four empty lines", "\n\n\n\n", 0},
        {"the fifth line cut after the fourth", "acc\n2\nname\n99999", 0},
        {"five lines with CR", "acc\r\n2\r\nname\r\n99999\r\n" + key63 + "\r\n", 1},
    };
    for (const Case& c : cases) {
        state = masterState(2, 202, 21, 20, 20);
        if (!c.text.empty()) writeFile(c.text);
        EXPECT_EQ(HOUSE_loadHouseFile(master, &state), c.result) << c.name;
        EXPECT_EQ(state.occupied, c.result) << c.name;
    }
    EXPECT_STREQ(state.ownerAccount, "acc");
    EXPECT_EQ(state.ownerRegnum, 2);
    EXPECT_STREQ(state.ownerName, "name");
    EXPECT_EQ(state.expiry, 99999);
    EXPECT_EQ(std::string(state.key), std::string(31, 'k'));
    EXPECT_EQ(door(), 202);

    // The writer keeps a 63-byte key, the reader cuts it.
    std::snprintf(state.key, sizeof state.key, "%s", key63.c_str());
    ASSERT_EQ(NPC_HouseMasterWriteHouseFile(master, &state), 1);
    char path[128];
    HOUSE_houseFilePath(&state, path, sizeof path);
    EXPECT_NE(testenv::readFile(path).find(key63), std::string::npos);
    EXPECT_EQ(HOUSE_loadHouseFile(master, &state), 1);
    EXPECT_EQ(std::string(state.key), std::string(31, 'k'));

    // A long line is one line, however long.
    writeFile(std::string(300, 'a') + "\n7\n" + std::string(600, 'n') + "\n12345\nkey\n");
    EXPECT_EQ(HOUSE_loadHouseFile(master, &state), 1);
    EXPECT_EQ(std::string(state.ownerAccount), std::string(31, 'a'));
    EXPECT_EQ(state.ownerRegnum, 7);
    EXPECT_EQ(std::string(state.ownerName), std::string(31, 'n'));
    EXPECT_EQ(state.expiry, 12345);
    EXPECT_STREQ(state.key, "key");
}

TEST_F(HouseMaster, EvictionMovesEveryPlayerOfTheHouseToHouseOne) {
    Chara* a = player(1, "a", 10, 10);
    Chara* b = player(2, "b", 10, 10);
    a->data[CHAR_HOUSEID] = 2;
    b->data[CHAR_HOUSEID] = 1;
    const int home = HOUSE_getCharRoomFloor(a, 2);
    const int sword = item(4, 4, home);
    HouseRoomTable[1].field[HOUSE_FIELD_OCCUPANT] = a->data[CHAR_INDEX];
    maptest::captured([&] { HOUSE_evictFromHouse(master); });
    EXPECT_EQ(a->data[CHAR_HOUSEID], 1);
    EXPECT_EQ(HOUSE_getRoomData(2, HOUSE_FIELD_OCCUPANT), -1);
    EXPECT_EQ(b->data[CHAR_HOUSEID], 1);
    const ObjectRecord& o = ObjectTable[ITEM_itemArray[sword].part.worldObjIndex];
    EXPECT_EQ(o.floor, HOUSE_getCharRoomFloor(a, 1));
    EXPECT_EQ(o.x * 100 + o.y, 404);  // an ordinary house keeps the cell
    // A master that registered for no house evicts nobody.
    HOUSE_evictFromHouse(placeChara(2, CHAR_TYPENPC, MAPSET_NORMAL, kExitFloor, 30, 30));
    EXPECT_EQ(a->data[CHAR_HOUSEID], 1);
}

}  // namespace

namespace {

class HouseCommands : public House {};

TEST_F(HouseCommands, RoomsetAndCheckroomlimitShowTheTimeLeft) {
    ASSERT_NO_FATAL_FAILURE(twoHouses());
    Chara* gm = player(1, "gm", 10, 10);
    struct Case {
        const char* command;  // "set <args>" or "check"
        std::vector<std::string> replies;
    };
    const Case cases[] = {
        {"set 1 3600", {"roomset 1 OK", "    Rest 0:60:00"}},
        {"set 1 60", {"roomset 1 OK", "    Rest 0:00:60"}},
        {"set 1 3661", {"roomset 1 OK", "    Rest 1:01:01"}},
        {"set 1 7200", {"roomset 1 OK", "    Rest 2:00:00"}},
        {"check", {"    Rest 2:00:00"}},
        {"set 99 60", {"roomset err", "    Rest 2:00:00"}},
        {"set 1", {"roomset err"}},
        {"set x 60", {"roomset err"}},
        {"set 1 99999999999999999999", {"roomset 1 OK", "    Rest 596245:27:27"}},
        {"set 1 -5", {"roomset 1 OK", "    Rest 0:00:-5"}},
        {"check", {"You don't have room."}},
    };
    for (const Case& c : cases) {
        clearSent();
        const std::string cmd = c.command;
        maptest::captured([&] {
            if (cmd == "check")
                CHAR_CHAT_DEBUG_checkroomlimit(gm, "");
            else
                CHAR_CHAT_DEBUG_roomset(gm, cmd.c_str() + 4);
        });
        std::vector<std::string> texts;
        for (const chartest::Zdr& z : zdr(1)) {
            texts.push_back(z.text.rfind("P|", 0) == 0 ? z.text.substr(2) : z.text);
            EXPECT_EQ(z.color, 0) << c.command;
        }
        EXPECT_EQ(texts, c.replies) << c.command;
    }
}

TEST_F(HouseCommands, CheckroomlimitTakesOnlyIdsUpToTheHouseCount) {
    // Two houses, ids 1 and 5: id 5 lies beyond the count.
    ASSERT_EQ(read("1\t0\t1100\t0\t100\t5\t5\t6\t8\t3\t2\t0\t0\t0\t0\n"
                   "5\t0\t1100\t0\t100\t5\t5\t6\t8\t3\t2\t0\t0\t0\t0\n")
                  .first,
              1);
    Chara* gm = player(1, "gm", 10, 10);
    gm->data[CHAR_HOUSELIMIT] = NowTime.sec + 60;
    struct Case {
        int id;
        const char* reply;
    };
    for (const Case c : {Case{1, "    Rest 0:00:60"}, Case{5, "You don't have room."}}) {
        gm->data[CHAR_HOUSEID] = c.id;
        clearSent();
        maptest::captured([&] { CHAR_CHAT_DEBUG_checkroomlimit(gm, ""); });
        ASSERT_EQ(zdr(1).size(), 1u) << c.id;
        EXPECT_NE(zdr(1)[0].text.find(c.reply), std::string::npos) << c.id << ": " << zdr(1)[0].text;
    }
}

TEST_F(HouseCommands, RoomwarpGoesOntoTheMarkOfOnesOwnRoom) {
    ASSERT_NO_FATAL_FAILURE(twoHouses());
    Chara* gm = player(1, "gm", 10, 10);
    clearSent();
    maptest::captured([&] { CHAR_CHAT_DEBUG_roomwarp(gm, ""); });
    ASSERT_EQ(zdr(1).size(), 1u);
    EXPECT_NE(zdr(1)[0].text.find(TRANSLATE_getText(1790)), std::string::npos);
    EXPECT_EQ(where(gm), "0:100:10,10");
    maptest::captured([&] { HOUSE_setCharRoom(gm, 1, NowTime.sec + 60); });
    clearSent();
    maptest::captured([&] { CHAR_CHAT_DEBUG_roomwarp(gm, ""); });
    EXPECT_TRUE(zdr(1).empty());
    EXPECT_EQ(where(gm), "3:" + std::to_string(2 + gm->data[CHAR_INDEX]) + ":6,8");
}

}  // namespace

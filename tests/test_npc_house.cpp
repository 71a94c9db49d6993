// The house NPC types: the HouseMaster's windows, its contract and what refuses it, its two places, the
// house file and a rental read back, the house entrances of the tenants and of the key holders, and a
// rented house brought back at login.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_item.h"
#include "char/char_services.h"
#include "char/char_warp.h"
#include "core/log.h"
#include "core/server.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "item/item.h"
#include "item/item_fields.h"
#include "map/house.h"
#include "map/map_floor.h"
#include "map/map_object.h"
#include "map/map_services.h"
#include "npc/npc_house.h"
#include "npc/npc_services.h"
#include "npc/npc_types.h"
#include "support/test_env.h"
#include "test_npc_event_cmd_fixture.h"
#include "test_npc_fixture.h"
#include "test_npc_type_fixture.h"

namespace {

constexpr int kSource = 1100;
constexpr int kMarkX = 6, kMarkY = 8;
constexpr int kDeed = 2001, kDeed2 = 2002;
constexpr int kMasterImage = 100500;
constexpr int kHouseTime = 259200;
// House 1 and 2 of the room floor, their exits on the town.
const char* kHouses =
    "1\t0\t1100\t0\t100\t5\t5\t6\t8\t3\t2\t0\t0\t0\t0\n"
    "2\t0\t1100\t0\t100\t7\t7\t6\t8\t3\t2\t0\t0\t0\t0\n";
// Rented: image 100001 at (30, 30) of the town; the door object 5000 at (13, 10); house 1, deed 2001.
const char* kMasterArg = "300001|0,100,30,30|205000|0,100,13,10|1|2001";
const char* kMaster2Arg = "100002|0,100,40,40|5001|0,100,14,20|2|2002";
const char* kHouseFile = "house/100_13_10";

std::string text(int id) {
    return TRANSLATE_getText(id);
}
template <class... A>
std::string format(int id, A... args) {
    char buf[1024];
    TRANSLATE_format(buf, sizeof buf, id, args...);
    return buf;
}

class NpcHouse : public npctypetest::NpcTypeFixture<eventtest::EventCmdFixture> {
  protected:
    void customiseFloors(std::vector<maptest::FloorSpec>& floors) override {
        floors.emplace_back(kSource, "room", 12, 10);
    }
    void SetUp() override {
        NpcTypeFixture::SetUp();
        SetupConfig.housenum = 0;
        SetupConfig.servernumber = 1;
        SetupConfig.housecontractserver = 1;
        SetupConfig.housetime = kHouseTime;
        const std::string path = cwd_.path() + "/houseroom.txt";
        testenv::writeFile(path, kHouses);
        maptest::captured([&] { ASSERT_EQ(HOUSE_readHouseFile(path.c_str()), 1); });
        int ok = 0;
        const std::string out = maptest::captured([&] { ok = HOUSE_initRoomFloors(); });
        ASSERT_EQ(ok, 1) << out;
        npc->data[CHAR_BASEBASEIMAGENUMBER] = npc->data[CHAR_BASEIMAGENUMBER] = kMasterImage;
        std::snprintf(LogTypeTable[LOG_ITEM].path, sizeof LogTypeTable[LOG_ITEM].path, "%s/item.log",
                      cwd_.path().c_str());
        maptest::captured([] { LOG_openAll(); });
    }
    void TearDown() override {
        LOG_closeAll();
        for (LogTypeRow& r : LogTypeTable) r.path[0] = 0;
        HOUSE_endHouse();
        NpcTypeFixture::TearDown();
    }
    // A deed (or another item of the id) in a bag slot of the player.
    int carry(Chara* who, int id, int slot = CHAR_ITEMSLOT_BAG, const char* argument = nullptr) {
        const int index = item([&](ItemPart& p) { p.data[ITEMSET_ID] = id; });
        if (argument) ITEM_setChar(index, ITEMSET_ARGUMENT, argument);
        give(who, slot, index);
        return index;
    }
    // A second NPC of a type at (x, y) of the town, set up as the generation does; null when refused.
    Chara* other(const char* type, const char* arg, int x, int y, int image = kMasterImage) {
        Chara* c = placeChara(2, CHAR_TYPENPC, MAPSET_NORMAL, kFloorA, x, y);
        c->data[CHAR_BASEBASEIMAGENUMBER] = c->data[CHAR_BASEIMAGENUMBER] = image;
        args_.push_back(arg);
        CHAR_setPtr(c, CHAR_NPC_ARGUMENT_PTR, args_.back().data());
        const NpcHandlers& h = NpcTypeTable[NPC_findTypeByName(type)].handlers;
        NPC_setCharaHandlers(c, h);
        int ok = 0;
        printed = maptest::captured([&] { ok = h.init(c); });
        return ok == 1 ? c : nullptr;
    }
    void beMaster() {
        printed = maptest::captured([&] { become("HouseMaster", kMasterArg); });
    }
    HouseMasterState* state(Chara* who = nullptr) { return NPC_HouseMasterState(who ? who : npc); }
    int objectAt(int x, int y) {
        int obj = -1;
        MAP_getTileAndObj(MAPSET_NORMAL, kFloorA, x, y, nullptr, &obj);
        return obj;
    }
    std::string itemLog() {
        LOG_closeAll();
        const std::string out = testenv::readFile(cwd_.path() + "/item.log");
        maptest::captured([] { LOG_openAll(); });
        return out;
    }
    static std::vector<std::string> fileLines(const std::string& path) {
        std::ifstream in(path);
        std::vector<std::string> out;
        for (std::string l; std::getline(in, l);) out.push_back(l);
        return out;
    }
    // Talks to the master and answers its offer with the button.
    void sign(Chara* who, int button = NPC_BUTTON_YES) {
        talk(who);
        clearSent();
        printed = maptest::captured([&] { reply(0, button, "", who); });
    }
    // The second house's master, north of the talker, looking south at it; null when refused.
    Chara* secondMaster() {
        Chara* m = other("HouseMaster", kMaster2Arg, 11, 9);
        EXPECT_NE(m, nullptr);
        if (m) m->data[CHAR_DIR] = 4;
        return m;
    }
    // The talker turns north to that master, is offered its house and signs.
    void signWith(Chara* master) {
        talker->data[CHAR_DIR] = 0;
        CHAR_getCallback<NpcTalkedFunc>(master, CHAR_TALKEDFUNC_PTR)(master, talker, "", 0, 0);
        EXPECT_EQ(last().number, 0);
        CHAR_getCallback<NpcWindowTalkedFunc>(master, CHAR_WINDOWTALKEDFUNC_PTR)(master, talker, 0,
                                                                                 NPC_BUTTON_YES, "");
    }
    // A failed contract of the first house: it stays free, the tenant keeps its deed in the bag and its
    // rental of the second house, whose file is still there.
    void expectFirstHouseNotTaken(Chara* master2, int deed) {
        EXPECT_EQ(state()->occupied, 0);
        EXPECT_EQ(state()->ownerName[0], '\0');
        EXPECT_EQ(talker->data[CHAR_ITEMINDEX + CHAR_ITEMSLOT_BAG], deed);
        EXPECT_EQ(talker->data[CHAR_HOUSEID], 2);
        EXPECT_EQ(state(master2)->occupied, 1);
        EXPECT_TRUE(std::filesystem::exists("house/100_14_20"));
    }
    // A second player facing the master from its south side.
    Chara* second() {
        Chara* b = player(2, "Bob", 12, 11);
        b->data[CHAR_DIR] = 0;
        b->data[CHAR_ITEMLIMIT] = CHAR_itemSlotNum();
        return b;
    }

    testenv::InTempDir cwd_;
};

TEST_F(NpcHouse, InitReadsTheArgumentAndRefusesABadHouseId) {
    beMaster();
    EXPECT_EQ(npc->data[CHAR_WHICHTYPE], 45);
    const HouseMasterState* s = state();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->houseId, 1);
    EXPECT_EQ(s->deedId, kDeed);
    EXPECT_EQ(s->rentedImage, 100001);  // above 200,000: less 200,000
    EXPECT_EQ(s->doorImage, 5000);
    EXPECT_EQ(s->baseImage, kMasterImage);
    EXPECT_EQ((std::vector<int>{s->homeMap, s->homeFloor, s->homeX, s->homeY}),
              (std::vector<int>{0, kFloorA, 12, 10}));
    EXPECT_EQ((std::vector<int>{s->rentedMap, s->rentedFloor, s->rentedX, s->rentedY}),
              (std::vector<int>{0, kFloorA, 30, 30}));
    EXPECT_EQ((std::vector<int>{s->doorMap, s->doorFloor, s->doorX, s->doorY}),
              (std::vector<int>{0, kFloorA, 13, 10}));
    EXPECT_EQ(s->occupied, 0);
    EXPECT_EQ(s->settingUp, 0);
    EXPECT_EQ(npc->data[CHAR_X], 12);  // free: at home

    for (const char* arg : {"1|0,100,1,1|1|0,100,2,2|3|1", "1|0,100,1,1|1|0,100,2,2|0|1", "1|0,100,1,1"}) {
        EXPECT_EQ(other("HouseMaster", arg, 20, 20), nullptr) << arg;
        EXPECT_NE(printed.find("HouseMasterID Err Id="), std::string::npos) << arg << ": " << printed;
    }
}

TEST_F(NpcHouse, TheOfferNeedsTheContractServerAndTheDeed) {
    beMaster();
    const int o = obj(npc);
    talk();
    EXPECT_EQ(last(), (Window{0, 1, 1, o, text(861)}));
    carry(talker, kDeed, CHAR_ITEMSLOT_BAG + 3);
    talk();
    EXPECT_EQ(last(), (Window{0, 12, 0, o, format(858, format(877, 1).c_str())}));
    // An index outside the item table prints the accessor's line and the search goes on; off the
    // contract server no slot is looked at.
    talker->data[CHAR_ITEMINDEX + CHAR_ITEMSLOT_BAG] = 99999999;
    clearSent();
    printed = maptest::captured([&] { talk(); });
    EXPECT_EQ(last(), (Window{0, 12, 0, o, format(858, format(877, 1).c_str())}));
    EXPECT_NE(printed.find(" err "), std::string::npos) << printed;
    SetupConfig.servernumber = 2;
    printed = maptest::captured([&] { talk(); });
    EXPECT_EQ(last(), (Window{0, 1, 1, o, text(885)}));
    EXPECT_EQ(printed, "");
    // Only a player looking at the master from the next cell is answered.
    SetupConfig.servernumber = 1;
    talker->data[CHAR_DIR] = 0;
    talk();
    EXPECT_EQ(last().number, -1);
}

TEST_F(NpcHouse, TheContractTakesTheDeedRentsTheHouseAndMovesTheMaster) {
    beMaster();
    Chara* b = second();
    carry(b, kDeed);
    const int deed = carry(talker, kDeed, CHAR_ITEMSLOT_BAG + 2);
    const std::string deedName = ITEM_getTrueName(deed);
    talk(b);  // B is offered the house too
    ASSERT_EQ(last(2).number, 0);
    sign(talker);
    EXPECT_EQ(talker->data[CHAR_ITEMINDEX + CHAR_ITEMSLOT_BAG + 2], -1);
    EXPECT_FALSE(ITEM_itemArray[deed].used);
    const std::vector<std::string> lines = systemLines(1);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), format(1398, deedName.c_str()));
    EXPECT_EQ(talker->data[CHAR_HOUSEID], 1);
    EXPECT_EQ(talker->data[CHAR_HOUSELIMIT], NowTime.sec + kHouseTime);
    const HouseMasterState* s = state();
    EXPECT_EQ(s->occupied, 1);
    EXPECT_EQ(s->expiry, NowTime.sec + kHouseTime);
    EXPECT_STREQ(s->ownerName, "p1");
    EXPECT_STREQ(s->ownerAccount, "acc_p1");
    EXPECT_EQ(std::string(s->key), "acc_p1_" + std::to_string(NowTime.sec));
    EXPECT_EQ(fileLines(kHouseFile),
              (std::vector<std::string>{"acc_p1", "0", "p1", std::to_string(NowTime.sec + kHouseTime),
                                        "acc_p1_" + std::to_string(NowTime.sec)}));
    // The master stands at its rented place with the rented image; the door shows its object.
    EXPECT_EQ((std::vector<int>{npc->data[CHAR_X], npc->data[CHAR_Y]}), (std::vector<int>{30, 30}));
    EXPECT_EQ(npc->data[CHAR_BASEBASEIMAGENUMBER], 100001);
    EXPECT_EQ(objectAt(13, 10), 5000);
    const std::string log = itemLog();
    EXPECT_EQ(testenv::countOf(log, "HouseMasterDel"), 1) << log;
    EXPECT_NE(log.find(std::to_string(kDeed)), std::string::npos) << log;

    // The tenant and anybody else are shown who rents it; B's late answer to its old offer does nothing.
    ASSERT_TRUE(CHAR_warp(__FILE__, __LINE__, talker, 0, kFloorA, 29, 30));
    ASSERT_TRUE(CHAR_warp(__FILE__, __LINE__, b, 0, kFloorA, 30, 31));
    b->data[CHAR_DIR] = 0;
    npc->data[CHAR_DIR] = 6;
    clearSent();
    talk();
    const Window tenant = last();
    EXPECT_EQ(tenant.number, 5);
    EXPECT_EQ(tenant.buttons, 1);
    EXPECT_EQ(tenant.text, format(887, "p1", format(871, 1, 720).c_str()));
    talk(b);
    EXPECT_EQ(last(2), (Window{0, 1, 9, obj(npc), format(867, "p1")}));
    reply(0, NPC_BUTTON_YES, "", b);
    EXPECT_EQ(b->data[CHAR_HOUSEID], 0);
    EXPECT_NE(b->data[CHAR_ITEMINDEX + CHAR_ITEMSLOT_BAG], -1);
}

TEST_F(NpcHouse, OnlyAYesToTheOpenOfferSigns) {
    beMaster();
    const int deed = carry(talker, kDeed);
    struct Case {
        const char* name;
        int seqNo, button;
        int windowBuffer;
        bool offered;
        bool server;
    };
    const Case cases[] = {
        {"NO", 0, NPC_BUTTON_NO, 0, true, true},
        {"another window", 1, NPC_BUTTON_YES, 0, true, true},
        {"no offer open", 0, NPC_BUTTON_YES, 0, false, true},
        {"window buffer negative", 0, NPC_BUTTON_YES, -1, true, true},
        {"the server stopped taking contracts", 0, NPC_BUTTON_YES, 0, true, false},
    };
    for (const Case& c : cases) {
        talker->data[CHAR_WINDOWBUFFER1] = c.windowBuffer;
        SetupConfig.servernumber = 1;
        if (c.offered) talk();
        NPC_ShopCloseWindow(c.offered ? nullptr : talker);
        SetupConfig.servernumber = c.server ? 1 : 2;
        clearSent();
        reply(c.seqNo, c.button, "");
        EXPECT_EQ(state()->occupied, 0) << c.name;
        EXPECT_EQ(talker->data[CHAR_ITEMINDEX + CHAR_ITEMSLOT_BAG], deed) << c.name;
        EXPECT_FALSE(std::filesystem::exists(kHouseFile)) << c.name;
    }
    // The deed given away between offer and answer: the message window, nothing rented.
    SetupConfig.servernumber = 1;
    talker->data[CHAR_WINDOWBUFFER1] = 0;
    talk();
    talker->data[CHAR_ITEMINDEX + CHAR_ITEMSLOT_BAG] = -1;
    clearSent();
    reply(0, NPC_BUTTON_YES, "");
    EXPECT_EQ(last(), (Window{0, 1, 2, obj(npc), text(859)}));
    EXPECT_EQ(state()->occupied, 0);
}

TEST_F(NpcHouse, ALateYesTakesNothingFromTheTenant) {
    // A master that stays on its cell when rented, so B still stands in reach with its offer open.
    printed = maptest::captured([&] { become("HouseMaster", "100001|0,100,12,10|5000|0,100,13,10|1|2001"); });
    Chara* b = second();
    const int bDeed = carry(b, kDeed);
    carry(talker, kDeed);
    talk(b);
    ASSERT_EQ(last(2).number, 0);
    sign(talker);
    ASSERT_EQ(state()->occupied, 1);
    reply(0, NPC_BUTTON_YES, "", b);
    EXPECT_STREQ(state()->ownerName, "p1");
    EXPECT_EQ(talker->data[CHAR_HOUSEID], 1);
    EXPECT_EQ(b->data[CHAR_HOUSEID], 0);
    EXPECT_EQ(b->data[CHAR_ITEMINDEX + CHAR_ITEMSLOT_BAG], bDeed);
    EXPECT_EQ(fileLines(kHouseFile).front(), "acc_p1");
}

TEST_F(NpcHouse, RentingASecondHouseGivesUpTheFirst) {
    beMaster();
    Chara* master2 = secondMaster();
    ASSERT_NE(master2, nullptr);
    carry(talker, kDeed);
    carry(talker, kDeed2, CHAR_ITEMSLOT_BAG + 1);
    sign(talker);
    ASSERT_EQ(state()->occupied, 1);
    // Now the second house, from its master north of the player.
    signWith(master2);
    EXPECT_EQ(state(master2)->occupied, 1);
    EXPECT_EQ(talker->data[CHAR_HOUSEID], 2);
    EXPECT_EQ(state()->occupied, 0);
    EXPECT_FALSE(std::filesystem::exists(kHouseFile));
    EXPECT_TRUE(std::filesystem::exists("house/100_14_20"));
    EXPECT_EQ(npc->data[CHAR_X], 12);  // the first master is back home
    EXPECT_EQ(objectAt(13, 10), 0);
    EXPECT_EQ((std::vector<int>{master2->data[CHAR_X], master2->data[CHAR_Y]}), (std::vector<int>{40, 40}));
}

TEST_F(NpcHouse, AHouseFileThatCannotBeWrittenLeavesEverythingAsItWas) {
    beMaster();
    Chara* master2 = secondMaster();
    ASSERT_NE(master2, nullptr);
    carry(talker, kDeed2, CHAR_ITEMSLOT_BAG + 1);
    signWith(master2);
    ASSERT_EQ(talker->data[CHAR_HOUSEID], 2);
    // A directory where the first house's file goes: its contract cannot be kept.
    std::filesystem::create_directories(kHouseFile);
    talker->data[CHAR_DIR] = npctypetest::kEast;
    const int deed = carry(talker, kDeed);
    sign(talker);
    EXPECT_NE(printed.find("Can't make house(house/100_13_10)"), std::string::npos) << printed;
    expectFirstHouseNotTaken(master2, deed);
}

TEST_F(NpcHouse, AHouseThatCannotBeTakenKeepsTheDeedTheFileAndTheOtherHouseAsTheyWere) {
    // The door of this house lies outside its floor, so the house cannot be occupied.
    printed =
        maptest::captured([&] { become("HouseMaster", "300001|0,100,30,30|205000|0,100,70,70|1|2001"); });
    Chara* master2 = secondMaster();
    ASSERT_NE(master2, nullptr);
    carry(talker, kDeed2, CHAR_ITEMSLOT_BAG + 1);
    signWith(master2);
    ASSERT_EQ(talker->data[CHAR_HOUSEID], 2);
    talker->data[CHAR_DIR] = npctypetest::kEast;
    const int deed = carry(talker, kDeed);
    sign(talker);
    expectFirstHouseNotTaken(master2, deed);
    EXPECT_FALSE(std::filesystem::exists("house/100_70_70"));
    EXPECT_EQ(npc->data[CHAR_X], 12);
}

TEST_F(NpcHouse, ARentalIsReadBackAfterARestartAndEndsWithItsLease) {
    beMaster();
    carry(talker, kDeed);
    sign(talker);
    ASSERT_EQ(state()->occupied, 1);
    // Another master of the same door reads the file as the restarted server does.
    Chara* again = other("HouseMaster", kMasterArg, 20, 20);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(state(again)->occupied, 1);
    EXPECT_STREQ(state(again)->ownerName, "p1");
    EXPECT_EQ(state(again)->expiry, NowTime.sec + kHouseTime);
    EXPECT_EQ((std::vector<int>{again->data[CHAR_X], again->data[CHAR_Y]}), (std::vector<int>{30, 30}));
    // Past its end, the tenant reads the expired text; the master's loop then gives the house up.
    NowTime.sec += kHouseTime + 1;
    ASSERT_TRUE(CHAR_warp(__FILE__, __LINE__, talker, 0, kFloorA, 29, 30));
    npc->data[CHAR_DIR] = 6;
    clearSent();
    talk();
    EXPECT_EQ(last().text, format(887, "p1", text(874).c_str()));
    HOUSE_masterLoop(npc);
    EXPECT_EQ(state()->occupied, 0);
    EXPECT_FALSE(std::filesystem::exists(kHouseFile));
}

TEST_F(NpcHouse, AMasterMadeAtStartUpStandsAtTheRentedPlaceItsFileNames) {
    std::filesystem::create_directories("house");
    testenv::writeFile(kHouseFile, "acc_p1\n7\np1\n" + std::to_string(NowTime.sec + 600) + "\nacc_p1_1\n");
    NpcCreateEntry e = npctest::oneCellRule(NPC_findTypeByName("HouseMaster"), "master", kFloorA, 20, 20, 0,
                                            kMasterImage, nullptr);
    std::snprintf(e.argInline, sizeof e.argInline, "%s", kMasterArg);
    e.arg = e.argInline;
    NpcCreateTable = &e;
    NpcCreateNum = 1;
    int made = 0;
    printed = maptest::captured([&] { made = NPC_generateFromCreate(0); });
    NpcCreateTable = nullptr;
    NpcCreateNum = 0;
    ASSERT_EQ(made, 1) << printed;
    // Its object lies where the master says it stands, so the players there see and reach it.
    Chara* found = nullptr;
    for (ObjectRecord* o = MAP_getTopObj(__FILE__, __LINE__, MAPSET_NORMAL, kFloorA, 30, 30); o; o = o->next)
        if (o->type == OBJTYPE_CHARA) found = CHAR_getCharPointer(o->index);
    ASSERT_NE(found, nullptr);
    ASSERT_NE(state(found), nullptr);
    EXPECT_EQ(state(found)->occupied, 1);
    EXPECT_EQ((std::vector<int>{found->data[CHAR_X], found->data[CHAR_Y]}), (std::vector<int>{30, 30}));
    for (ObjectRecord* o = MAP_getTopObj(__FILE__, __LINE__, MAPSET_NORMAL, kFloorA, 20, 20); o; o = o->next)
        EXPECT_NE(o->type, OBJTYPE_CHARA);
}

TEST_F(NpcHouse, TheTimeTextsFollowTheSecondsLeftAndTheContractLength) {
    struct Case {
        int64_t seconds;
        std::string left, length;
    };
    const Case cases[] = {
        {3661, format(872, 61, 1), format(878, 61)},
        {300000, format(871, 1, 1400), format(877, 1)},
        {216000, format(871, 1, 0), format(878, 3600)},
        {215999, format(872, 3599, 59), format(878, 3599)},
        {5184000, format(870, 1, 0), format(877, 24)},
        {5184001, format(870, 1, 0), format(876, 1)},
        {0, text(874), format(878, 0)},
        {-5, text(874), format(878, 0)},
        {int64_t{1} << 40, format(870, 212097, 3), format(876, 212097)},
    };
    for (const Case& c : cases) {
        char left[128], length[128];
        NPC_HouseMasterLeftText(c.seconds, left, sizeof left);
        NPC_HouseMasterLengthText(c.seconds, length, sizeof length);
        EXPECT_EQ(left, c.left) << c.seconds;
        EXPECT_EQ(length, c.length) << c.seconds;
    }
}

TEST_F(NpcHouse, TheMasterShowsItselfOrItsObjectAtThePlaceOfTheHouseState) {
    beMaster();
    HouseMasterState* s = state();
    // A map object image: the master is invisible and the cell shows the object.
    s->rentedImage = 5000;
    NPC_HouseMasterUpdateHouse(npc, s, 1);
    EXPECT_EQ(npc->data[CHAR_BASEIMAGENUMBER], 0);
    EXPECT_EQ(npc->data[CHAR_BASEBASEIMAGENUMBER], 0);
    EXPECT_EQ(objectAt(30, 30), 5000);
    EXPECT_EQ((std::vector<int>{npc->data[CHAR_X], npc->data[CHAR_Y]}), (std::vector<int>{30, 30}));
    NPC_HouseMasterUpdateHouse(npc, s, 0);
    EXPECT_EQ(objectAt(30, 30), 0);
    EXPECT_EQ(npc->data[CHAR_BASEBASEIMAGENUMBER], kMasterImage);
    EXPECT_EQ(npc->data[CHAR_X], 12);
    // A character image: the master itself stands there with it.
    s->rentedImage = 100001;
    NPC_HouseMasterUpdateHouse(npc, s, 1);
    EXPECT_EQ(npc->data[CHAR_BASEBASEIMAGENUMBER], 100001);
    EXPECT_EQ(objectAt(30, 30), 0);
}

TEST_F(NpcHouse, TheTenantsEntranceTakesThePartyIntoTheTenantsRoom) {
    beMaster();
    Chara* b = second();
    makeParty(talker, {b});
    Chara* warp = other("HouseWarp2", "0|1", 40, 10);
    ASSERT_NE(warp, nullptr);
    EXPECT_EQ(warp->data[CHAR_WHICHTYPE], 46);
    EXPECT_EQ(warp->data[CHAR_NPC_EVENTTYPE], NPC_EVENT_HOUSEWARP2);
    const int floor = HOUSE_getCharRoomFloor(talker, 1);
    struct Case {
        const char* name;
        int house, limit;
        std::string message;
    };
    const Case cases[] = {
        {"no contract", 0, 0, text(883)},
        {"another house", 2, NowTime.sec + 10, text(883)},
        {"ended a second ago", 1, NowTime.sec - 1, text(884)},
        {"ends this second", 1, NowTime.sec, text(884)},
    };
    for (const Case& c : cases) {
        talker->data[CHAR_HOUSEID] = c.house;
        talker->data[CHAR_HOUSELIMIT] = c.limit;
        clearSent();
        EXPECT_EQ(NPC_runEventObjectHandler(NPC_EVENT_HOUSEWARP2, talker, warp, kFloorA, 40, 10), 0)
            << c.name;
        EXPECT_EQ(systemLines(1), std::vector<std::string>{c.message}) << c.name;
        EXPECT_EQ(talker->data[CHAR_MAPID], MAPSET_NORMAL) << c.name;
    }
    ASSERT_EQ(HOUSE_setCharRoom(talker, 1, NowTime.sec + 100), 1);
    EXPECT_EQ(NPC_runEventObjectHandler(NPC_EVENT_HOUSEWARP2, talker, warp, kFloorA, 40, 10), 1);
    for (Chara* c : {talker, b})
        EXPECT_EQ(
            (std::vector<int>{c->data[CHAR_MAPID], c->data[CHAR_FLOOR], c->data[CHAR_X], c->data[CHAR_Y]}),
            (std::vector<int>{MAPSET_HOUSE, floor, kMarkX, kMarkY}));
    // B has no contract of its own.
    clearSent();
    EXPECT_EQ(NPC_runEventObjectHandler(NPC_EVENT_HOUSEWARP2, b, warp, kFloorA, 40, 10), 0);
    EXPECT_EQ(systemLines(2), std::vector<std::string>{text(883)});
}

TEST_F(NpcHouse, TheKeyWarpLetsInOnlyAKeyCutForIt) {
    Chara* warp = other("HouseWarp", "0,200,5,6", 40, 10);
    ASSERT_NE(warp, nullptr);
    EXPECT_EQ(warp->data[CHAR_WHICHTYPE], 46);
    int32_t* w = NPC_getWorkBlock(warp);
    EXPECT_EQ((std::vector<int>{w[0], w[1], w[2], w[3]}), (std::vector<int>{0, 200, 5, 6}));
    // Nothing cuts a key for a new warp: nobody gets in, not even with an uncut key.
    carry(talker, NPC_HOUSE_KEY_ID1, CHAR_ITEMSLOT_BAG, "");
    EXPECT_EQ(NPC_runEventObjectHandler(NPC_EVENT_HOUSEWARP, talker, warp, kFloorA, 40, 10), 0);
    EXPECT_EQ(systemLines(1), std::vector<std::string>{text(880)});
    std::snprintf(reinterpret_cast<char*>(w + NPC_HOUSEWARP_KEY), 32, "acc_x_77");
    struct Case {
        const char* name;
        int id;
        const char* argument;
        bool enters;
    };
    const Case cases[] = {
        {"another key's text", NPC_HOUSE_KEY_ID2, "acc_x_78", false},
        {"not a key", 19117, "acc_x_77", false},
        {"the first key", NPC_HOUSE_KEY_ID1, "acc_x_77", true},
        {"the second key", NPC_HOUSE_KEY_ID2, "acc_x_77", true},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(CHAR_warp(__FILE__, __LINE__, talker, 0, kFloorA, 11, 10));
        carry(talker, c.id, CHAR_ITEMSLOT_BAG + 1, c.argument);
        clearSent();
        EXPECT_EQ(NPC_runEventObjectHandler(NPC_EVENT_HOUSEWARP, talker, warp, kFloorA, 40, 10),
                  c.enters ? 1 : 0)
            << c.name;
        EXPECT_EQ(talker->data[CHAR_FLOOR], c.enters ? 200 : kFloorA) << c.name;
        EXPECT_EQ(systemLines(1).empty(), c.enters) << c.name;
    }
}

TEST_F(NpcHouse, ALoginWithALeaseLeftRentsTheHouseAgain) {
    beMaster();
    Chara* master2 = other("HouseMaster", kMaster2Arg, 11, 9);
    ASSERT_NE(master2, nullptr);
    // The player still holds house 2 by its master's record; its lease of house 1 is not over.
    std::snprintf(state(master2)->ownerName, 32, "p1");
    std::snprintf(state(master2)->ownerAccount, 32, "acc_p1");
    state(master2)->expiry = NowTime.sec + 50;
    ASSERT_EQ(HOUSE_occupyHouse(master2, state(master2)), 1);
    talker->data[CHAR_HOUSEID] = 1;
    talker->data[CHAR_HOUSELIMIT] = NowTime.sec + 500;
    maptest::captured([&] { HOUSE_restoreAtLogin(talker); });
    EXPECT_EQ(state(master2)->occupied, 0);
    EXPECT_EQ(state()->occupied, 1);
    EXPECT_EQ(state()->expiry, NowTime.sec + 500);
    EXPECT_EQ(fileLines(kHouseFile).size(), 5u);
    EXPECT_EQ((std::vector<int>{npc->data[CHAR_X], npc->data[CHAR_Y]}), (std::vector<int>{30, 30}));
}

}  // namespace

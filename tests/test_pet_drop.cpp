// Pets on the ground: where a pet may be dropped, the pets lying on a floor, dropping a pet beside its
// owner or on a cell, the five pet states with putting a pet down, what a lying pet does when a player
// acts near it, and the client's state and drop messages.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_walk.h"
#include "char/char_warp.h"
#include "char/pet.h"
#include "core/server.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "item/item_handlers.h"
#include "lua/npc_lua.h"
#include "map/house.h"
#include "map/map_floor.h"
#include "map/map_services.h"
#include "map/map_object.h"
#include "net/connect.h"
#include "net/kwel_dispatch.h"
#include "support/queued_random.h"
#include "support/test_env.h"
#include "test_char_fixture.h"
#include "test_script_fixture.h"
#include "test_world_fixture.h"

namespace {

constexpr int kBlocked = 102;  // fixture tile that cannot be walked on
// Text number of the notice the owner gets after a drop; it is filled with the pet's name, the
// floor's name and the cell, in that order.
constexpr int kMsgDropped = 536;
constexpr int kWalled = 30;      // (30, 30) of the town has no walkable neighbour
constexpr int kMailFloor = 888;  // where pet mail leaves its pets, of which the owner is not told

// Starts every test with the player a on connection 1 at (10, 10) of kFloorA, facing direction 2,
// and with pet n in pet slot n for the slots 0 to 4. Tests use pets[n] and slot n as the same
// thing. The helpers drop and states call the pet code under capture, so its printed output stays
// out of the test log, and hand back its result.
class PetDrop : public worldtest::ItemFixture {
  protected:
    void customiseFloors(std::vector<maptest::FloorSpec>& floors) override {
        // Blocks the eight cells around (30, 30), that is 29 to 31 in both directions, and leaves
        // the middle as it was. A player can therefore stand there without one free neighbour.
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
                if (dx || dy) floors[0].tileAt(kWalled + dx, kWalled + dy) = kBlocked;
        floors.emplace_back(kMailFloor, "mail", 10, 10);
    }
    void SetUp() override {
        ItemFixture::SetUp();
        TRANSLATE_load("/nonexistent/msg.yml");
        // Room for five pets and the objects of those on the ground.
        CHAR_endCharArray();
        OBJECT_endObjectArray();
        // The object array takes its size from here, and the player and pets take entries from the
        // rebuilt arrays. So the order has to stay: end the old arrays, set the size, build the
        // new ones, and only then create characters.
        SetupConfig.objnum = 64;
        ASSERT_EQ(OBJECT_initObjectArray(SetupConfig.objnum), 1);
        ASSERT_EQ(CHAR_initCharArray(4, 8, 4), 1);
        a = bagPlayer(1, "alice", 10, 10);
        a->data[CHAR_DIR] = 2;
        for (int s = 0; s < CHAR_MAXPETHAVE; ++s) {
            pets[s] = worldtest::newChara(1, CHAR_TYPEPET);
            ASSERT_TRUE(pets[s]);
            std::snprintf(CHAR_getChar(pets[s], CHAR_NAME), 32, "pet%d", s);
            // With every technique slot at -1 no pet knows the walk technique, so a test that
            // wants a walking pet has to give it PET_TECH_WALK first.
            for (int& t : CHAR_getPetSkills(pets[s])->techId) t = -1;
            ASSERT_EQ(CHAR_addPet(a, pets[s]), s);
        }
        // No pet is the default one at the start, so a later value of 0 or more comes from the
        // call under test. The sent messages are cleared last, because several tests compare the
        // whole list of system messages.
        a->data[CHAR_DEFAULTPET] = -1;
        clearSent();
    }
    // The cell one step from the player in direction d.
    void stepCell(const Chara* c, int d, int* x, int* y) const {
        *x = c->data[CHAR_X] + CHAR_directionTable[d & 7].dx;
        *y = c->data[CHAR_Y] + CHAR_directionTable[d & 7].dy;
    }
    // Leaving the place at -1 lets PET_dropPet choose it: a cell around the owner, or the cell
    // where a resting pet already lies. The answer is 1 for a dropped pet and 0 for a refusal that
    // leaves the pet in its slot.
    int drop(int slot, int mapSet = -1, int floor = -1, int x = -1, int y = -1) {
        int r = 0;
        maptest::captured([&] { r = PET_dropPet(a, slot, mapSet, floor, x, y); });
        return r;
    }
    // One state for each pet slot: 0 none, 1 and 2 the two that count towards the limit, 3 rest,
    // with 0x10 added for walking. The answer is 1 when all were applied, 0 when the call was
    // refused or broken off, and -1 when it ran to the end but a rest could not be carried out.
    int states(int s0, int s1, int s2, int s3, int s4) {
        int r = 0;
        maptest::captured([&] { r = PET_setPetStates(a, s0, s1, s2, s3, s4); });
        return r;
    }
    // Gives the place as "floor:x,y". The map set is not part of the text, so two places that
    // differ only in the map set compare equal.
    static std::string where(const Chara* c) {
        return std::to_string(c->data[CHAR_FLOOR]) + ":" + std::to_string(c->data[CHAR_X]) + "," +
               std::to_string(c->data[CHAR_Y]);
    }

    Chara* a = nullptr;
    Chara* pets[CHAR_MAXPETHAVE] = {};
};

// ---- where a pet may lie -----------------------------------------------------------------------------

TEST_F(PetDrop, ADropCellMustBeWalkableAndHoldNoCharacterGoldOrLooseItem) {
    EXPECT_EQ(PET_checkDropPosition(MAPSET_NORMAL, kFloorA, 20, 20), 1);
    EXPECT_EQ(PET_checkDropPosition(MAPSET_NORMAL, kFloorA, kWalled + 1, kWalled), 0);
    EXPECT_EQ(PET_checkDropPosition(MAPSET_NORMAL, kFloorA, 10, 10), 0);  // the player stands there
    EXPECT_EQ(PET_checkDropPosition(MAPSET_NORMAL, kFloorA, 500, 500), 0);
    const ObjectRecord gold = OBJECT_makeAt(OBJTYPE_GOLD, 50, MAPSET_NORMAL, kFloorA, 21, 20);
    ASSERT_GE(OBJECT_addObject(&gold), 0);
    EXPECT_EQ(PET_checkDropPosition(MAPSET_NORMAL, kFloorA, 21, 20), 0);
    const int loose = worldtest::makeItem(100, 1);
    const ObjectRecord looseObj = OBJECT_makeAt(OBJTYPE_ITEM, loose, MAPSET_NORMAL, kFloorA, 22, 20);
    ASSERT_GE(OBJECT_addObject(&looseObj), 0);
    EXPECT_EQ(PET_checkDropPosition(MAPSET_NORMAL, kFloorA, 22, 20), 0);
    // The shovel flag is the one thing that sets this item apart from the loose one above: an item
    // carrying it does not block the cell, so a pet may lie on top of it.
    const int buried = worldtest::makeItem(101, 1);
    ITEM_setInt(buried, ITEMSET_OTHERFLG, ITEM_OTHERFLG_SHOVEL_BIT);
    const ObjectRecord buriedObj = OBJECT_makeAt(OBJTYPE_ITEM, buried, MAPSET_NORMAL, kFloorA, 23, 20);
    ASSERT_GE(OBJECT_addObject(&buriedObj), 0);
    EXPECT_EQ(PET_checkDropPosition(MAPSET_NORMAL, kFloorA, 23, 20), 1);
}

// ---- dropping ----------------------------------------------------------------------------------------

TEST_F(PetDrop, ADroppedPetLiesInFrontOfItsOwnerOutOfItsSlot) {
    // Makes the same pet both the default and the walking one, so that the drop has two references
    // to clear; leaving either would point the player at an empty slot.
    a->data[CHAR_DEFAULTPET] = 1;
    a->data[CHAR_WALKINGPET] = 1;
    ASSERT_EQ(drop(1), 1);
    int x, y;
    stepCell(a, 2, &x, &y);
    Chara* p = pets[1];
    EXPECT_EQ(where(p), std::to_string(kFloorA) + ":" + std::to_string(x) + "," + std::to_string(y));
    EXPECT_EQ(CHAR_getPlayerExt(a)->pets[1], nullptr);
    EXPECT_EQ(CHAR_getPetOwner(p), nullptr);
    EXPECT_EQ(p->data[CHAR_PET_DEPARTUREBATTLESTATUS], 0);
    EXPECT_EQ(p->data[CHAR_PET_KEEPSTILL], 0);
    // The pet is turned to face its owner: the owner looks in direction 2, and the opposite of the
    // eight directions is 2 + 4 = 6. The gesture and greeting tests further down build on this.
    EXPECT_EQ(p->data[CHAR_DIR], 6);
    EXPECT_EQ(a->data[CHAR_DEFAULTPET], -1);
    EXPECT_EQ(a->data[CHAR_WALKINGPET], -1);
    const int obj = p->data[CHAR_OBJINDEX];
    ASSERT_GE(obj, 0);
    // The drop stamps the object with the current time. core_PetWatch later measures from this
    // stamp whether the pet has lain too long.
    EXPECT_EQ(ObjectTable[obj].deltime, NowTime.sec);
    char want[256];
    TRANSLATE_format(want, sizeof want, kMsgDropped, "pet1", "town", x, y);
    EXPECT_EQ(systemMessages(1), std::vector<std::string>{want});
    EXPECT_EQ(PET_countLyingPets(MAPSET_NORMAL, kFloorA), 1);
    // The next pet cannot share the cell in front: it goes to the next neighbour clockwise.
    ASSERT_EQ(drop(2), 1);
    stepCell(a, 3, &x, &y);
    EXPECT_EQ(where(pets[2]), std::to_string(kFloorA) + ":" + std::to_string(x) + "," + std::to_string(y));
    EXPECT_EQ(PET_countLyingPets(MAPSET_NORMAL, kFloorA), 2);
}

TEST_F(PetDrop, WithNoFreeNeighbourThePetLiesOnTheOwnersCell) {
    // The owner's own cell would fail PET_checkDropPosition, since a character stands on it. It is
    // used only as the last resort when the search around the owner finds nothing, so the drop
    // still succeeds.
    CHAR_warp(__FILE__, __LINE__, a, MAPSET_NORMAL, kFloorA, kWalled, kWalled);
    ASSERT_EQ(drop(0), 1);
    EXPECT_EQ(where(pets[0]),
              std::to_string(kFloorA) + ":" + std::to_string(kWalled) + "," + std::to_string(kWalled));
}

TEST_F(PetDrop, ADropIsRefusedInBattleForAnEmptySlotAndOnAnUnwalkableCell) {
    // Slots run from 0 to 4, so 5 is the first one past the end and -1 the first one before the
    // start.
    EXPECT_EQ(drop(5), 0);
    EXPECT_EQ(drop(-1), 0);
    std::string printed;
    // With a cell given there is no search for a neighbour: (31, 30) is blocked, so the call
    // prints its complaint, answers 0 and the pet stays in slot 0.
    printed = maptest::captured(
        [&] { EXPECT_EQ(PET_dropPet(a, 0, MAPSET_NORMAL, kFloorA, kWalled + 1, kWalled), 0); });
    EXPECT_NE(printed.find("map walkable err"), std::string::npos) << printed;
    EXPECT_NE(CHAR_getPlayerExt(a)->pets[0], nullptr);
    a->data[CHAR_BATTLEMODE] = 1;
    EXPECT_EQ(drop(0), 0);
    // Battle mode has to be off again before the next drop, or that one would be refused for the
    // battle and say nothing about the named cell. The floor may be another than the owner's.
    a->data[CHAR_BATTLEMODE] = 0;
    ASSERT_EQ(drop(0, MAPSET_NORMAL, kFloorB, 3, 4), 1);
    EXPECT_EQ(where(pets[0]), std::to_string(kFloorB) + ":3,4");
    EXPECT_EQ(drop(0), 0);  // the slot is empty now
}

TEST_F(PetDrop, APetLeftOnTheMailFloorIsDroppedWithoutANotice) {
    ASSERT_EQ(drop(0, MAPSET_NORMAL, kMailFloor, 3, 3), 1);
    EXPECT_EQ(where(pets[0]), std::to_string(kMailFloor) + ":3,3");
    // Only the notice is missing; in all else this is a full drop, with an object on the floor and
    // the slot emptied.
    EXPECT_GE(pets[0]->data[CHAR_OBJINDEX], 0);
    EXPECT_EQ(CHAR_getPlayerExt(a)->pets[0], nullptr);
    EXPECT_TRUE(systemMessages(1).empty());
    // Any other floor is an ordinary place: the owner is told.
    ASSERT_EQ(drop(1, MAPSET_NORMAL, kFloorB, 3, 3), 1);
    // The messages are not cleared between the two drops, so exactly one message shows both that
    // the mail floor sent none and that the ordinary floor sent one.
    EXPECT_EQ(systemMessages(1).size(), 1u);
}

TEST_F(PetDrop, DroppingTheRidePetEndsTheRide) {
    // The ride pet is held as a slot number. Once slot 3 is empty the number would point at
    // nothing, so the drop has to set it back to -1.
    a->data[CHAR_RIDEPET] = 3;
    ASSERT_EQ(drop(3), 1);
    EXPECT_EQ(a->data[CHAR_RIDEPET], -1);
}

// A house room that takes two pets, on a source floor with walls around it.
class PetDropHouse : public PetDrop {
  protected:
    static constexpr int kSource = 1100;
    // Replaces the override of PetDrop without calling it, so neither the walled cell nor the mail
    // floor exists in the house tests; kWalled and kMailFloor cannot be used there.
    void customiseFloors(std::vector<maptest::FloorSpec>& floors) override {
        floors.emplace_back(kSource, "room", 12, 10);
    }
    void SetUp() override {
        PetDrop::SetUp();
        // An ASSERT that fails inside PetDrop::SetUp leaves only that function. Without this check
        // the setup would go on here with a null player.
        ASSERT_TRUE(a);
        const std::string path = tmp.file("houseroom.txt");
        // The third value, 1100, is the same number as kSource; the two have to be changed
        // together.
        testenv::writeFile(path, "1\t0\t1100\t0\t100\t5\t5\t6\t8\t3\t2\t0\t0\t0\t0\n");
        int ok = 0;
        maptest::captured([&] { ok = HOUSE_readHouseFile(path.c_str()); });
        ASSERT_EQ(ok, 1);
        SetupConfig.housenum = 0;
        maptest::captured([&] { ok = HOUSE_initRoomFloors(); });
        ASSERT_EQ(ok, 1);
        maptest::captured([&] { HOUSE_setCharRoom(a, 1, NowTime.sec + 100); });
        room = HOUSE_getCharRoomFloor(a, 1);
        ASSERT_GT(room, 0);
        // The player must stand in the room, because a drop without a given place uses the owner's
        // floor. From here on plain drop(n) calls fill the room.
        ASSERT_EQ(CHAR_warp(__FILE__, __LINE__, a, MAPSET_HOUSE, room, 5, 5), 1);
    }
    void TearDown() override {
        HOUSE_endHouse();
        PetDrop::TearDown();
    }
    testenv::TempDir tmp;
    int room = 0;
};

// The room holds two lying pets. The third drop is refused with text 530 and the pet keeps its
// slot, but the same pet goes through as soon as it has a mail mode, although the room is still
// full.
TEST_F(PetDropHouse, AFullRoomRefusesADropButNotAMailPet) {
    ASSERT_EQ(drop(0), 1);
    ASSERT_EQ(drop(1), 1);
    EXPECT_EQ(PET_countLyingPets(MAPSET_HOUSE, room), 2);
    clearSent();
    EXPECT_EQ(drop(2), 0);
    EXPECT_EQ(systemMessages(1), std::vector<std::string>{TRANSLATE_getText(530)});
    EXPECT_NE(CHAR_getPlayerExt(a)->pets[2], nullptr);
    pets[2]->data[CHAR_PET_MAILMODE] = 1;
    EXPECT_EQ(drop(2), 1);
    EXPECT_EQ(states(3, 0, 0, 0, 0), 0);  // slot 0 is empty now; a rest is never on a house floor
    // The slots 0 to 2 are empty by now, and a state of 0 for an empty slot does no harm: the call
    // still reaches slot 3. There the rest fails on the house floor, which gives -1 and leaves the
    // pet with state 0.
    EXPECT_EQ(states(0, 0, 0, 3, 0), -1);
    EXPECT_EQ(pets[3]->data[CHAR_PET_DEPARTUREBATTLESTATUS], 0);
}

TEST_F(PetDropHouse, ARestingPetIsNotDroppedIntoAFullRoom) {
    // Lays the pet of a slot down beside its owner on the room floor, as saved data may hold it.
    auto rest = [&](int slot, int x) {
        Chara* p = pets[slot];
        const ObjectRecord o = OBJECT_makeAt(OBJTYPE_CHARA, p->data[CHAR_INDEX], MAPSET_HOUSE, room, x, 6);
        const int obj = OBJECT_addObject(&o);
        ASSERT_GE(obj, 0);
        p->data[CHAR_OBJINDEX] = obj;
        p->data[CHAR_MAPID] = MAPSET_HOUSE;
        p->data[CHAR_FLOOR] = room;
        p->data[CHAR_X] = x;
        p->data[CHAR_Y] = 6;
        p->data[CHAR_PET_DEPARTUREBATTLESTATUS] = 3;
        p->data[CHAR_PET_KEEPSTILL] = 1;
    };
    ASSERT_EQ(drop(0), 1);
    rest(2, 3);
    rest(3, 4);
    EXPECT_EQ(PET_countLyingPets(MAPSET_HOUSE, room), 1);  // resting pets do not count
    // A resting pet becomes a lying one through the drop and only then takes a place in the room:
    // the count goes from 1 to 2 and the room is full.
    ASSERT_EQ(drop(2), 1);                                 // one place left in the room
    EXPECT_EQ(where(pets[2]), std::to_string(room) + ":3,6");
    EXPECT_EQ(PET_countLyingPets(MAPSET_HOUSE, room), 2);
    clearSent();
    EXPECT_EQ(drop(3), 0);
    // A resting pet is turned away with text 1508, not with 530 as a pet that comes out of its
    // slot. Refusal changes nothing: the pet keeps its slot and goes on resting.
    EXPECT_EQ(systemMessages(1), std::vector<std::string>{TRANSLATE_getText(1508)});
    EXPECT_EQ(CHAR_getPlayerExt(a)->pets[3], pets[3]);
    EXPECT_EQ(pets[3]->data[CHAR_PET_DEPARTUREBATTLESTATUS], 3);
    // Mail does not help a resting pet into a full room.
    pets[3]->data[CHAR_PET_MAILMODE] = 1;
    EXPECT_EQ(drop(3), 0);
}

// ---- states ------------------------------------------------------------------------------------------

TEST_F(PetDrop, StateCountsAreCheckedTogether) {
    struct Case {
        int s[5];
        int want;
    };
    // State 2 may be given once, and the states 1 and 2 together to at most three pets: 1, 1, 2
    // passes with three, while 1, 1, 1, 2 fails with four. Values outside the known states, such
    // as 4 or -1, refuse the whole call.
    const std::vector<Case> cases = {
        {{1, 1, 1, 2, 0}, 0},  {{2, 2, 0, 0, 0}, 0}, {{1, 1, 1, 1, 0}, 0}, {{4, 0, 0, 0, 0}, 0},
        {{-1, 0, 0, 0, 0}, 0}, {{1, 1, 2, 0, 0}, 1}, {{1, 1, 1, 0, 0}, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(states(c.s[0], c.s[1], c.s[2], c.s[3], c.s[4]), c.want)
            << c.s[0] << c.s[1] << c.s[2] << c.s[3] << c.s[4];
    }
    ASSERT_EQ(states(1, 1, 2, 0, 0), 1);
    // The slot that gets state 2 becomes the default pet, here slot 2, and setting all states to 0
    // takes the default pet away again.
    EXPECT_EQ(a->data[CHAR_DEFAULTPET], 2);
    EXPECT_EQ(pets[0]->data[CHAR_PET_DEPARTUREBATTLESTATUS], 1);
    EXPECT_EQ(pets[2]->data[CHAR_PET_DEPARTUREBATTLESTATUS], 2);
    ASSERT_EQ(states(0, 0, 0, 0, 0), 1);
    EXPECT_EQ(a->data[CHAR_DEFAULTPET], -1);
    a->data[CHAR_BATTLEMODE] = 1;
    EXPECT_EQ(states(1, 0, 0, 0, 0), 0);
}

TEST_F(PetDrop, APetLinkedToAnotherOwnerIsTakenOutAndTheCallRefused) {
    Chara* b = bagPlayer(2, "bob", 20, 20);
    // Pet 3 sits in a slot of alice but names bob as its owner. Such links are checked before any
    // state is written, which is why pet 0 keeps state 0 although its own request was valid. The
    // next call finds the slot empty and succeeds.
    CHAR_setPtr<Chara>(pets[3], CHAR_PET_OWNER_PTR, b);
    EXPECT_EQ(states(1, 0, 0, 0, 0), 0);
    EXPECT_EQ(CHAR_getPlayerExt(a)->pets[3], nullptr);
    EXPECT_EQ(pets[0]->data[CHAR_PET_DEPARTUREBATTLESTATUS], 0);
    ASSERT_EQ(named(1, "IsSy").size(), 1u);
    EXPECT_EQ(states(1, 0, 0, 0, 0), 1);
}

TEST_F(PetDrop, AStateForAnEmptySlotOrAKnockedOutPetEndsTheCall) {
    CHAR_removePet(a, 4);
    // Unlike the count check, this is found slot by slot: slot 0 gets its state before slot 4
    // turns out to be empty, and nothing is rolled back.
    EXPECT_EQ(states(1, 0, 0, 0, 1), 0);
    EXPECT_EQ(pets[0]->data[CHAR_PET_DEPARTUREBATTLESTATUS], 1);  // the slots before keep their states
    CHAR_onFlg(__FILE__, __LINE__, pets[1], CHAR_FLG_DIED);
    // The same order again: slot 0 is set to 0 first, then the knocked-out pet in slot 1 is asked
    // to take state 2 and ends the call.
    EXPECT_EQ(states(0, 2, 0, 0, 0), 0);
    EXPECT_EQ(pets[0]->data[CHAR_PET_DEPARTUREBATTLESTATUS], 0);
    EXPECT_EQ(pets[1]->data[CHAR_PET_DEPARTUREBATTLESTATUS], 0);
}

TEST_F(PetDrop, WalkingNeedsTheWalkTechniqueAndGivesWayToRiding) {
    // 0x12 is the walking bit 0x10 with state 2. No pet knows the walk technique yet, so the
    // request is refused.
    EXPECT_EQ(states(0x12, 0, 0, 0, 0), 0);
    CHAR_getPetSkills(pets[0])->techId[0] = PET_TECH_WALK;
    // The technique counts in whichever technique slot it stands: pet 0 has it in the first, pet 1
    // in the fourth. The refusal that follows is then due to the second walker and not to a
    // missing technique.
    CHAR_getPetSkills(pets[1])->techId[3] = PET_TECH_WALK;
    EXPECT_EQ(states(0x12, 0x10, 0, 0, 0), 0);  // a second walking pet
    ASSERT_EQ(states(0x12, 0, 0, 0, 0), 1);
    EXPECT_EQ(a->data[CHAR_WALKINGPET], 0);
    EXPECT_EQ(a->data[CHAR_DEFAULTPET], 0);
    EXPECT_EQ(pets[0]->data[CHAR_PET_DEPARTUREBATTLESTATUS], 0x12);
    ASSERT_EQ(states(0, 0, 0, 0, 0), 1);
    EXPECT_EQ(a->data[CHAR_WALKINGPET], -1);
    // Riding beats walking without refusing the call: the bit is cut off, so 0x12 is stored as 2,
    // the pet becomes the default pet and no pet walks.
    a->data[CHAR_RIDEPET] = 0;
    ASSERT_EQ(states(0x12, 0, 0, 0, 0), 1);
    EXPECT_EQ(a->data[CHAR_WALKINGPET], -1);
    EXPECT_EQ(a->data[CHAR_DEFAULTPET], 0);
    EXPECT_EQ(pets[0]->data[CHAR_PET_DEPARTUREBATTLESTATUS], 2);
    EXPECT_EQ(states(0, 2, 0, 0, 0), 0);  // while riding only the ride pet may fight
}

TEST_F(PetDrop, RestPutsThePetDownInFrontAndAnotherStateTakesItBack) {
    ASSERT_EQ(states(0, 0x13, 0, 0, 0), 1);  // the walking bit is dropped from a rest
    Chara* p = pets[1];
    EXPECT_EQ(p->data[CHAR_PET_DEPARTUREBATTLESTATUS], 3);
    EXPECT_EQ(p->data[CHAR_PET_KEEPSTILL], 1);
    int x, y;
    stepCell(a, 2, &x, &y);
    EXPECT_EQ(where(p), std::to_string(kFloorA) + ":" + std::to_string(x) + "," + std::to_string(y));
    ASSERT_GE(p->data[CHAR_OBJINDEX], 0);
    EXPECT_EQ(CHAR_getPlayerExt(a)->pets[1], p);
    EXPECT_EQ(PET_countLyingPets(MAPSET_NORMAL, kFloorA), 0);  // resting beside the owner is not lying
    // A second pet cannot rest on the same cell: its state becomes 0, the others still apply.
    EXPECT_EQ(states(1, 3, 3, 0, 0), -1);
    EXPECT_EQ(pets[0]->data[CHAR_PET_DEPARTUREBATTLESTATUS], 1);
    EXPECT_EQ(pets[2]->data[CHAR_PET_DEPARTUREBATTLESTATUS], 0);
    ASSERT_EQ(states(0, 0, 0, 0, 0), 1);
    EXPECT_EQ(p->data[CHAR_PET_DEPARTUREBATTLESTATUS], 0);
    // Leaving the rest takes the pet's object off the map; the pet itself never left its slot.
    EXPECT_EQ(p->data[CHAR_OBJINDEX], -1);
}

TEST_F(PetDrop, ARestingPetIsDroppedWhereItLies) {
    ASSERT_EQ(states(0, 3, 0, 0, 0), 1);
    // The object index and place are noted before the drop, because a resting pet is already on
    // the map: the drop has to keep that object and only change the state and empty the slot.
    // After that the pet counts as lying.
    const int obj = pets[1]->data[CHAR_OBJINDEX];
    const std::string place = where(pets[1]);
    ASSERT_EQ(drop(1), 1);
    EXPECT_EQ(pets[1]->data[CHAR_OBJINDEX], obj);
    EXPECT_EQ(where(pets[1]), place);
    EXPECT_EQ(pets[1]->data[CHAR_PET_DEPARTUREBATTLESTATUS], 0);
    EXPECT_EQ(PET_countLyingPets(MAPSET_NORMAL, kFloorA), 1);
}

// A field script that takes the pet away while it is being put down.
class PetDropScripted : public PetDrop, protected scripttest::ScriptCalls {
  protected:
    void SetUp() override {
        PetDrop::SetUp();
        openScript(nullptr);
    }
    void TearDown() override {
        closeScript();
        PetDrop::TearDown();
    }
};

TEST_F(PetDropScripted, APetTakenByTheFieldScriptIsLeftAlone) {
    // The script function removes the pet from its slot in the middle of PET_setPetStates and
    // frees its entry. The call therefore has to look at the slot again after the event before it
    // touches the pet.
    ASSERT_EQ(exec("function onField(c, pet, slot) Char.DelSlotPet(c, slot) return 0 end"), "");
    NPC_Lua_RegisterEvent("PetFieldEvent", "onField");
    Chara* p = pets[1];
    int r = 0;
    const std::string printed = maptest::captured([&] { r = PET_setPetStates(a, 1, 3, 0, 0, 0); });
    EXPECT_EQ(r, -1);
    EXPECT_EQ(CHAR_getPlayerExt(a)->pets[1], nullptr);
    EXPECT_EQ(p->data[CHAR_USE], 0);
    EXPECT_EQ(printed.find("pet_states"), std::string::npos) << printed;  // the freed pet is not read
    // The loss of pet 1 turns the answer to -1 but does not undo the state given to pet 0.
    EXPECT_EQ(pets[0]->data[CHAR_PET_DEPARTUREBATTLESTATUS], 1);
}

// ---- a lying pet watching players --------------------------------------------------------------------

TEST_F(PetDrop, APetLyingPastItsTimeIsLostAtTheNextActionNearIt) {
    SetupConfig.Petdeletetime = 10;
    ASSERT_EQ(drop(0), 1);
    Chara* p = pets[0];
    const int obj = p->data[CHAR_OBJINDEX];
    // Moves the stamp back in place of moving the clock on. With a limit of 10 seconds, an age of
    // 10 keeps the pet and an age of 11 loses it.
    ObjectTable[obj].deltime = NowTime.sec - 10;
    maptest::captured([&] { core_PetWatch(obj, a->data[CHAR_OBJINDEX], 0, 0, 0, 0, nullptr, 0, ""); });
    EXPECT_EQ(p->data[CHAR_USE], 1);  // exactly its time is not past it
    ObjectTable[obj].deltime = NowTime.sec - 11;
    p->data[CHAR_PET_MAILMODE] = 2;  // a mail pet is not lost
    maptest::captured([&] { core_PetWatch(obj, a->data[CHAR_OBJINDEX], 0, 0, 0, 0, nullptr, 0, ""); });
    EXPECT_EQ(p->data[CHAR_USE], 1);
    p->data[CHAR_PET_MAILMODE] = 0;
    maptest::captured([&] { core_PetWatch(obj, a->data[CHAR_OBJINDEX], 0, 0, 0, 0, nullptr, 0, ""); });
    EXPECT_EQ(p->data[CHAR_USE], 0);
    EXPECT_EQ(PET_countLyingPets(MAPSET_NORMAL, kFloorA), 0);
}

TEST_F(PetDrop, ALoyalPetRepeatsItsOwnersGestureFaceToFace) {
    SetupConfig.Petdeletetime = 1000;
    ASSERT_EQ(drop(0), 1);
    Chara* p = pets[0];
    // A loyalty of 100 is enough for the gesture; the next test uses 99, for which the pet behaves
    // as a disloyal one.
    p->data[CHAR_PET_LOYALTY] = 100;
    // The drop cleared the pet's owner link, so the lying pet can know its owner only by this
    // stored key. It has to equal the player's key for the gesture to be repeated.
    std::snprintf(CHAR_getChar(p, CHAR_OWNERCDKEY), 32, "%s", CHAR_getChar(a, CHAR_CDKEY));
    const int obj = p->data[CHAR_OBJINDEX];
    maptest::captured([&] { core_PetWatch(obj, a->data[CHAR_OBJINDEX], 7, 0, 0, 0, nullptr, 0, ""); });
    EXPECT_EQ(p->data[CHAR_POSE], -1);  // not one of the gestures it repeats
    maptest::captured([&] { core_PetWatch(obj, a->data[CHAR_OBJINDEX], 3, 0, 0, 0, nullptr, 0, ""); });
    EXPECT_EQ(p->data[CHAR_POSE], 3);
    EXPECT_EQ(p->data[CHAR_PET_KEEPSTILL], 1);
}

TEST_F(PetDrop, ADisloyalLyingPetStepsAsideOneTimeInThirtyOne) {
    SetupConfig.Petdeletetime = 1000;
    ASSERT_EQ(drop(0), 1);
    Chara* p = pets[0];
    p->data[CHAR_PET_LOYALTY] = 99;
    const int obj = p->data[CHAR_OBJINDEX];
    const std::string lies = where(p);
    auto watch = [&] {
        maptest::captured([&] { core_PetWatch(obj, a->data[CHAR_OBJINDEX], 0, 0, 0, 0, nullptr, 0, ""); });
    };
    {
        QueuedRandom rnd;
        // The pet draws from 0 to 30, which is 31 values, and only a 1 makes it move. A 0 leaves
        // it where it is.
        rnd.push(0);
        watch();
        EXPECT_EQ(where(p), lies);
        EXPECT_EQ(rnd.asked(), (std::vector<std::pair<int, int>>{{0, 30}}));
    }
    {
        QueuedRandom rnd;
        rnd.push(1);
        // The draw would allow the step, but a pet that keeps still does not move.
        p->data[CHAR_PET_KEEPSTILL] = 1;
        watch();
        EXPECT_EQ(where(p), lies);
    }
    {
        QueuedRandom rnd;
        // The first draw of 1 starts the step and the second, from 0 to 7, picks the direction: 2
        // is east, so x grows by one. The fallback answers whatever else is drawn during the move.
        rnd.push(1).push(2);
        rnd.setFallback(0);
        p->data[CHAR_PET_KEEPSTILL] = 0;
        const int x = p->data[CHAR_X];
        watch();
        EXPECT_EQ(p->data[CHAR_X], x + 1);  // one step east
        ASSERT_GE(rnd.asked().size(), 2u);
        EXPECT_EQ(rnd.asked()[1], (std::pair<int, int>{0, 7}));
    }
}

TEST_F(PetDrop, AMailPetGreetsThePlayerRightInFrontOfIt) {
    SetupConfig.Petdeletetime = 1;
    ASSERT_EQ(drop(0), 1);
    Chara* p = pets[0];
    const int obj = p->data[CHAR_OBJINDEX];
    ObjectTable[obj].deltime = NowTime.sec - 100;  // long past its time: mail pets are not lost
    auto watch = [&](int action) {
        maptest::captured(
            [&] { core_PetWatch(obj, a->data[CHAR_OBJINDEX], action, 0, 0, 0, nullptr, 0, ""); });
    };
    p->data[CHAR_PET_MAILMODE] = 1;  // a mail state that neither greets nor is lost
    watch(5);
    EXPECT_EQ(p->data[CHAR_USE], 1);
    EXPECT_EQ(p->data[CHAR_POSE], -1);
    // Mail mode 4 is the one that greets, and only for action 5 with a draw of 1; action 3 leaves
    // the pose at -1.
    p->data[CHAR_PET_MAILMODE] = 4;
    watch(3);
    EXPECT_EQ(p->data[CHAR_POSE], -1);
    {
        QueuedRandom rnd;
        rnd.push(1);
        watch(5);
        EXPECT_EQ(p->data[CHAR_POSE], 5);
    }
    p->data[CHAR_POSE] = -1;
    // The pet lies in direction 2 from the player. Turning the player to 6 without moving leaves
    // the pet behind its back, so the same action gets no greeting.
    a->data[CHAR_DIR] = 6;  // its back to the pet
    watch(5);
    EXPECT_EQ(p->data[CHAR_POSE], -1);
    EXPECT_EQ(p->data[CHAR_USE], 1);
}

// ---- the client's messages ---------------------------------------------------------------------------

TEST_F(PetDrop, TheClientsStateAndDropMessagesReachThePets) {
    KwelArgs m{};
    for (int i = 1; i <= 5; ++i) m.ints[i] = 0;
    // The five states travel in the values 1 to 5, so value 3 belongs to pet slot 2, which becomes
    // the default pet.
    m.ints[3] = 2;
    maptest::captured([&] { kwelproto_LKQy_recv(1, m); });
    EXPECT_EQ(a->data[CHAR_DEFAULTPET], 2);
    KwelArgs d{};
    // The first two values are the player's own cell (10, 10) and the third is the pet slot.
    d.ints[1] = 10;
    d.ints[2] = 10;
    d.ints[3] = 1;
    // The same message is sent twice and only the login state differs: a connection that is not in
    // the world has its drop ignored, and the pet stays in slot 1.
    ConnectTable[1].loginState = LOGIN_NONE;
    maptest::captured([&] { kwelproto_FvWm_recv(1, d); });
    EXPECT_NE(CHAR_getPlayerExt(a)->pets[1], nullptr);
    ConnectTable[1].loginState = LOGIN_IN_WORLD;
    maptest::captured([&] { kwelproto_FvWm_recv(1, d); });
    EXPECT_EQ(CHAR_getPlayerExt(a)->pets[1], nullptr);
    EXPECT_GE(pets[1]->data[CHAR_OBJINDEX], 0);
}

}  // namespace

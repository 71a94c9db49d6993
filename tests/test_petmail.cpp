// Pet mail: the speed classes, the letter table, the walking directions, sending, the carrying pet's
// steps on a fake clock (delivery, the way back, the lost-pet centre), the noon notice, the letter file
// and the two rule files, with a table of bad requests and bad file lines.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "char/addressbook.h"
#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_services.h"
#include "char/char_warp.h"
#include "char/petmail.h"
#include "core/log.h"
#include "core/server.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "guild/guild_services.h"
#include "item/item.h"
#include "npc/npc_position.h"
#include "support/test_env.h"
#include "test_world_fixture.h"

namespace {

// Tile id for an unwalkable cell. customiseFloors puts it at four places, and each one decides a
// result in the walking direction test.
constexpr int kBlocked = 102;  // fixture tile that cannot be walked on
constexpr int kSky = 888;
// The floor where lost pets end up. PETMAIL_isCenterPlace says no to it, while kCenterFloor lies
// in the range 59600 to 59659 that it accepts, so the two must stay apart.
constexpr int kCenter = 1539;
constexpr int kCenterFloor = 59630;
// Each number is both the player's connection, as in messages(kA), and its registration number,
// set in online().
constexpr int kA = 1, kB = 2;

using chartest::format;

// Each test starts with alice at (10, 10) and bob at (20, 20) of the same floor, each holding the
// other's card, a mail-capable pet in alice's pet slot 0 and a sendable sword in her item slot 8.
// Tests move the trip on by hand: advance() shifts the clock and step() runs the pet once, so
// nothing happens between the two calls.
class PetMail : public worldtest::ItemFixture {
  protected:
    void customiseFloors(std::vector<maptest::FloorSpec>& floors) override {
        // Walking directions around (40, 40) .. (50, 40) of the town.
        floors[0].tileAt(41, 39) = kBlocked;  // north-east of (40, 40)
        // Here the north-east cell (46, 39) itself is open, so this spot shows that a blocked
        // straight neighbour is enough to rule out the diagonal.
        floors[0].tileAt(45, 39) = kBlocked;  // north of (45, 40)
        floors[0].tileAt(50, 39) = kBlocked;  // north and east of (50, 40)
        floors[0].tileAt(51, 40) = kBlocked;
        floors.emplace_back(kSky, "sky", 10, 10);
        floors.emplace_back(kCenter, "centre", 50, 25);
        floors.emplace_back(kCenterFloor, "centre ward", 10, 10);
    }
    // Order matters: the character and object arrays are rebuilt before any character exists, and
    // the store directory is set before PETMAIL_InitOffMsg, which reads petmail.txt from it. With
    // a fresh temporary directory the letter table starts empty.
    void SetUp() override {
        ItemFixture::SetUp();
        TRANSLATE_load("/nonexistent/msg.yml");
        CHAR_endCharArray();
        OBJECT_endObjectArray();
        ASSERT_EQ(OBJECT_initObjectArray(64), 1);
        ASSERT_EQ(CHAR_initCharArray(4, 8, 4), 1);
        ADDRESSBOOK_InitHash();
        std::snprintf(SetupConfig.storedir, sizeof SetupConfig.storedir, "%s", tmp_.path().c_str());
        ASSERT_EQ(PETMAIL_InitOffMsg(4), 1);
        a = online(kA, "alice", 10, 10);
        b = online(kB, "bob", 20, 20);
        // cardA is bob's slot in alice's book, the target of a send. cardB is alice's slot in
        // bob's book, the number bob's client is told on delivery.
        cardA = giveCard(a, b);
        cardB = giveCard(b, a);
        pet = worldtest::newChara(1, CHAR_TYPEPET);
        ASSERT_TRUE(pet);
        std::snprintf(CHAR_getChar(pet, CHAR_NAME), 32, "Pigeon");
        pet->data[CHAR_BASEIMAGENUMBER] = 101000;
        pet->data[CHAR_LV] = 7;
        // Technique slot 3 alone is filled, with the mail technique 8900. Clearing it makes
        // PETMAIL_getFlyTime complain, and another number there gets the send refused.
        for (int& t : CHAR_getPetSkills(pet)->techId) t = -1;
        CHAR_getPetSkills(pet)->techId[3] = 8900;
        ASSERT_EQ(CHAR_addPet(a, pet), 0);
        sword = worldtest::makeItem(3001, 0);
        ITEM_setInt(sword, ITEMSET_CANPETMAIL, 1);
        ITEM_setInt(sword, ITEMSET_BASEIMAGENUMBER, 24000);
        // Slot 8 is the first bag slot; lower ones are equipment, which a send refuses. The item's
        // owner pointer is set along with the slot so both sides agree.
        CHAR_setItemIndex(__FILE__, __LINE__, a, 8, sword);
        ITEM_setCharPointer(sword, a);
        // Drops what the set-up itself sent, so tests can compare the whole message list.
        clearSent();
    }
    void TearDown() override {
        PETMAIL_endOffMsg();
        ItemFixture::TearDown();
    }
    // Puts a player in the world and in the address book's hash. Without the hash entry the player
    // counts as offline for the mail, as logout() shows.
    Chara* online(int fd, const char* name, int x, int y) {
        Chara* c = bagPlayer(fd, name, x, y);
        c->data[CHAR_REGISTNUMBER] = fd;
        ADDRESSBOOK_setCharPointerHash(c, 1);
        return c;
    }
    // Writes other's card into the first free slot of owner's book and returns that slot. The book
    // must have a free slot, as the search has no other end.
    static int giveCard(Chara* owner, Chara* other) {
        AddressBookEntry* book = CHAR_getPlayerExt(owner)->addressBook;
        int slot = 0;
        while (book[slot].use) ++slot;
        EXPECT_EQ(ADDRESSBOOK_makeEntry(owner, other, &book[slot]), 1);
        ADDRESSBOOK_linkEntry(owner, slot);
        return slot;
    }
    // A negative target stands for cardA, so a truly negative card number has to go to
    // PETMAIL_ClientSend directly. An itemSlot of -1 sends the letter without an item.
    std::string send(int itemSlot = 8, const char* text = "hi", int option = 0, int target = -1) {
        return maptest::captured(
            [&] { PETMAIL_ClientSend(a, target < 0 ? cardA : target, 0, itemSlot, text, option); });
    }
    // Runs the pet's routine once and returns what it printed to the console.
    std::string step() {
        return maptest::captured([&] { PETMAIL_Proc(pet); });
    }
    // Moves NowTime alone. NowTm, which gives the letter's date and the noon hour, stays put until
    // a test sets it.
    void advance(int seconds) { NowTime.sec += seconds; }
    // The modes as the tests meet them: 0 not on a mail trip, 1 waiting to take off, 2 flying, 3
    // arrived at the recipient, 4 on the way back, 5 waiting in the sky for the owner, 6 back
    // beside the owner, 7 at the centre.
    int mode() const { return pet->data[CHAR_PET_MAILMODE]; }
    int floor() const { return pet->data[CHAR_FLOOR]; }
    // Flies the sent pet to bob and lets it deliver.
    void deliver() {
        // The flight ends exactly at the fly time: one second less leaves the pet in mode 2.
        advance(PETMAIL_getFlyTime(pet));
        step();
    }
    // The character stays allocated with its data, so login() can bring the same player back.
    void logout(Chara* c) {
        ADDRESSBOOK_setCharPointerHash(c, 0);
        c->data[CHAR_ACTIVE] = 0;
    }
    void login(Chara* c) {
        c->data[CHAR_ACTIVE] = 1;
        ADDRESSBOOK_setCharPointerHash(c, 1);
    }
    // The console shows no refusal mark (the log lines of the test's closed logs aside).
    static bool noCrack(const std::string& out) { return out.find("crack") == std::string::npos; }

  public:
    // Public because the prepare functions of the bad request table reach pet and sword through a
    // plain PetMail pointer, which C++ does not allow a derived test class for protected members.
    testenv::TempDir tmp_;
    Chara *a = nullptr, *b = nullptr, *pet = nullptr;
    int cardA = -1, cardB = -1, sword = -1;
};

// ---- speed, table, directions ------------------------------------------------------------------

TEST_F(PetMail, SpeedClassesFollowTheAllocationSumAndTheDraw) {
    // Each row is an allocation sum, a draw and the expected class. For sum 90, draw 39 gives
    // class 0 and 40 gives 1, while 89 gives 2 and 90 gives 3. Larger sums move the borders down:
    // draw 60 is already class 3 at sum 105.
    struct Case {
        int sum, draw, cls;
    } cases[] = {{90, 89, 2},  {90, 39, 0}, {90, 40, 1},  {90, 90, 3},  {91, 34, 0},
                 {94, 85, 3},  {95, 74, 2}, {99, 25, 1},  {100, 14, 0}, {104, 65, 3},
                 {105, 60, 3}, {105, 9, 0}, {200, 30, 2}, {0, 0, 0}};
    for (const Case& c : cases) EXPECT_EQ(PETMAIL_speedClass(c.sum, c.draw), c.cls) << c.sum << "/" << c.draw;
    // Seconds of flight for classes 0 to 3; a class outside them takes 600.
    const int times[] = {5, 30, 120, 240};
    for (int cls = 0; cls < 4; ++cls) {
        pet->data[CHAR_PET_MAILEFFECT] = cls;
        EXPECT_EQ(PETMAIL_getFlyTime(pet), times[cls]);
    }
    pet->data[CHAR_PET_MAILEFFECT] = 7;
    EXPECT_EQ(PETMAIL_getFlyTime(pet), 600);
    // The class is still 7, so the time is 600 either way; what the missing technique adds is the
    // console line.
    CHAR_getPetSkills(pet)->techId[3] = -1;
    std::string out = maptest::captured([&] { EXPECT_EQ(PETMAIL_getFlyTime(pet), 600); });
    EXPECT_EQ(out, "err  crack \n");
}

TEST_F(PetMail, ALetterTakesTheFirstFreeSlotAfterTheOneTakenLast) {
    ASSERT_EQ(PETMAIL_InitOffMsg(3), 1);
    // With slot 1 taken last, the search begins at 2, wraps round to 0 and reaches 1 at the end.
    // Once all three are in use the result is -1.
    PETMAIL_offMsg.last = 1;
    EXPECT_EQ(PETMAIL_takeOffMsg(), 2);
    // The test marks the slot itself, because the next search skips a slot by its Use flag.
    PETMAIL_offMsg.slots[2].Use = 1;
    EXPECT_EQ(PETMAIL_takeOffMsg(), 0);
    PETMAIL_offMsg.slots[0].Use = 1;
    EXPECT_EQ(PETMAIL_takeOffMsg(), 1);
    PETMAIL_offMsg.slots[1].Use = 1;
    EXPECT_EQ(PETMAIL_takeOffMsg(), -1);
    // A full table must stop the send before anything changes hands: the pet and the sword are
    // still alice's.
    EXPECT_NE(send().find("offmsg buffer over\n"), std::string::npos);
    EXPECT_EQ(CHAR_getPet(a, 0), pet);
    EXPECT_EQ(CHAR_getItemIndex(__FILE__, __LINE__, a, 8), sword);
}

TEST_F(PetMail, WalkableDirectionsPreferTheDiagonalThenItsStraightNeighbours) {
    // Directions run clockwise from 0 for north, so 1 is north-east, 2 east and 4 south, and north
    // is the smaller y. Asked for 1 with (41, 39) blocked, the pet goes north instead.
    EXPECT_EQ(PETMAIL_getWalkableDir(0, kFloorA, 40, 40, 1), 0);   // north-east blocked
    EXPECT_EQ(PETMAIL_getWalkableDir(0, kFloorA, 30, 30, 1), 1);   // all open
    EXPECT_EQ(PETMAIL_getWalkableDir(0, kFloorA, 45, 40, 1), 2);   // north blocked
    EXPECT_EQ(PETMAIL_getWalkableDir(0, kFloorA, 50, 40, 1), -1);  // north and east blocked
    // A straight direction has no substitute: with north blocked the result is -1, though east is
    // open.
    EXPECT_EQ(PETMAIL_getWalkableDir(0, kFloorA, 45, 40, 0), -1);
    EXPECT_EQ(PETMAIL_getWalkableDir(0, kFloorA, 45, 40, 4), 4);
    // 9 lies outside the eight directions, 0 to 7.
    EXPECT_EQ(PETMAIL_getWalkableDir(0, kFloorA, 45, 40, 9), -1);
    b->data[CHAR_X] = 10;
    b->data[CHAR_Y] = 5;
    EXPECT_EQ(PETMAIL_getDirTo(a, b), 0);
    // Bob is now 2 east and 5 north of alice. The sign of each difference decides, not its size,
    // so the answer is plain north-east.
    b->data[CHAR_X] = 12;
    EXPECT_EQ(PETMAIL_getDirTo(a, b), 1);
    b->data[CHAR_Y] = 10;
    EXPECT_EQ(PETMAIL_getDirTo(a, b), 2);
    b->data[CHAR_X] = 10;
    EXPECT_EQ(PETMAIL_getDirTo(a, b), -1);  // the same cell
    b->data[CHAR_FLOOR] = kFloorB;
    EXPECT_EQ(PETMAIL_getDirTo(a, b), -1);
}

TEST_F(PetMail, CentreFloorsAreTheWardAndTheSixtyNumberedOnes) {
    // The accepted floors are 11032 and the sixty from 59600 to 59659, and only with 0 as the
    // first argument.
    EXPECT_TRUE(PETMAIL_isCenterPlace(0, 11032));
    EXPECT_TRUE(PETMAIL_isCenterPlace(0, 59600));
    EXPECT_TRUE(PETMAIL_isCenterPlace(0, 59659));
    EXPECT_FALSE(PETMAIL_isCenterPlace(0, 59660));
    EXPECT_FALSE(PETMAIL_isCenterPlace(1, 59630));
    EXPECT_FALSE(PETMAIL_isCenterPlace(0, kCenter));
}

// ---- sending -----------------------------------------------------------------------------------

TEST_F(PetMail, SendingTakesThePetAndTheItemIntoTheSky) {
    EXPECT_TRUE(noCrack(send()));
    EXPECT_EQ(CHAR_getPet(a, 0), nullptr);
    EXPECT_EQ(CHAR_getItemIndex(__FILE__, __LINE__, a, 8), -1);
    EXPECT_EQ(CHAR_getItemIndex(__FILE__, __LINE__, pet, PETMAIL_ITEM_SLOT), sword);
    EXPECT_EQ(mode(), 2);
    EXPECT_EQ(floor(), kSky);
    EXPECT_EQ(pet->data[CHAR_LOOPINTERVAL], 5000);
    // The take-off place is kept on the pet: alice's floor and her x of 10.
    EXPECT_EQ(pet->data[CHAR_PET_MAILFROMFLOOR], kFloorA);
    EXPECT_EQ(pet->data[CHAR_PET_MAILFROMX], 10);
    EXPECT_EQ(messages(kA), std::vector<std::string>{format(1304, "bob")});
    // The pet carries the letter's index, not the letter, so the table slot has to stay in use for
    // the whole flight.
    const OffMsg* m = PETMAIL_getOffMsg(pet->data[CHAR_PET_MAILBUFINDEX]);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->Use, 1);
    EXPECT_STREQ(m->Text, "hi");
    EXPECT_STREQ(m->ToCdKey, "acc_bob");
    EXPECT_STREQ(m->ToName, "bob");
    EXPECT_EQ(m->ToRegistNumber, kB);
    EXPECT_STREQ(m->FromName, "alice");
    EXPECT_EQ(m->FromRegistNumber, kA);
}

TEST_F(PetMail, BadRequestsAreRefusedAndLeaveEverythingInPlace) {
    // Target 0 in the later rows is alice's card for bob, the first slot of her empty book, so
    // those rows fail on the one thing they name. Slot 28 is the first past a page, which spans
    // slots 8 to 27.
    struct Case {
        const char* what;
        int target, petSlot, itemSlot;
        const char* console;
        void (*prepare)(PetMail*);
    } cases[] = {
        {"no card", 30, 0, 8, "", nullptr},
        {"card out of range", 60, 0, 8, "", nullptr},
        {"negative card", -5, 0, 8, "", nullptr},
        {"equipment slot", 0, 0, 3, "err  crack \n", nullptr},
        {"slot past the page", 0, 0, 28, "err  crack \n", nullptr},
        {"negative slot", 0, 0, -2, "err  crack \n", nullptr},
        {"no pet in the slot", 0, 3, -1, "", nullptr},
        {"pet slot out of range", 0, 9, -1, "", nullptr},
        {"item not for pet mail", 0, 0, 8, "err  crack \n",
         [](PetMail* t) { ITEM_setInt(t->sword, ITEMSET_CANPETMAIL, 0); }},
        {"pet without a mail technique", 0, 0, 8, "err  crack \n",
         [](PetMail* t) { CHAR_getPetSkills(t->pet)->techId[3] = 25600; }},
        {"pet put down", 0, 0, 8, "", [](PetMail* t) { t->pet->data[CHAR_PET_DEPARTUREBATTLESTATUS] = 3; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.prepare) c.prepare(this);
        std::string out =
            maptest::captured([&] { PETMAIL_ClientSend(a, c.target, c.petSlot, c.itemSlot, "x", 0); });
        // The console text of a row is not compared. Whether it is empty says if a refusal mark
        // must appear, so ordinary mistakes such as a missing card have to stay silent.
        EXPECT_EQ(out.find("crack") != std::string::npos, c.console[0] != 0) << out;
        EXPECT_EQ(CHAR_getPet(a, 0), pet);
        EXPECT_EQ(CHAR_getItemIndex(__FILE__, __LINE__, a, 8), sword);
        EXPECT_EQ(mode(), 0);
        for (int i = 0; i < PETMAIL_offMsg.size; ++i) EXPECT_EQ(PETMAIL_offMsg.slots[i].Use, 0);
        // Undoes what any prepare function changed, so one row's fault cannot be the reason the
        // next row is refused.
        ITEM_setInt(sword, ITEMSET_CANPETMAIL, 1);
        CHAR_getPetSkills(pet)->techId[3] = 8900;
        pet->data[CHAR_PET_DEPARTUREBATTLESTATUS] = 0;
    }
    // A null sender must be ignored without touching the pet.
    PETMAIL_ClientSend(nullptr, 0, 0, 8, "x", 0);
    EXPECT_EQ(mode(), 0);
}

TEST_F(PetMail, TheItemSlotCountsWithinTheShownPage) {
    setPages(1);
    a->data[CHAR_ITEMLIMIT] = CHAR_itemSlotNum();
    a->data[CHAR_SHOWNBAGPAGE] = 1;
    // The sword leaves slot 8 before it is placed in 29, so that it never sits in two slots at
    // once.
    CHAR_setItemIndex(__FILE__, __LINE__, a, 8, -1);
    CHAR_setItemIndex(__FILE__, __LINE__, a, 29, sword);
    // The client counts within the page it shows. A page holds 20 slots, so slot 9 on page 1 means
    // 9 + 20 = 29.
    EXPECT_TRUE(noCrack(send(9)));
    EXPECT_EQ(CHAR_getItemIndex(__FILE__, __LINE__, a, 29), -1);
    EXPECT_EQ(CHAR_getItemIndex(__FILE__, __LINE__, pet, PETMAIL_ITEM_SLOT), sword);
}

// ---- the trip ------------------------------------------------------------------------------------

TEST_F(PetMail, ThePetDeliversTheLetterAndTheItemAndComesBack) {
    send();
    const int flight = PETMAIL_getFlyTime(pet);
    advance(flight - 1);
    step();
    EXPECT_EQ(mode(), 2);  // still flying
    clearSent();
    advance(1);
    step();
    EXPECT_EQ(mode(), 3);
    EXPECT_EQ(floor(), kFloorA);
    EXPECT_LE(NPC_getDistance(pet, b), 1);
    // On delivery the pet forgets its letter and the table slot is freed, which the loop below
    // confirms for the whole table.
    EXPECT_EQ(pet->data[CHAR_PET_MAILBUFINDEX], -1);
    EXPECT_EQ(pet->data[CHAR_PET_SENDMAILCOUNT], 1);
    for (int i = 0; i < PETMAIL_offMsg.size; ++i) EXPECT_EQ(PETMAIL_offMsg.slots[i].Use, 0);
    const auto mail = named(kB, "Mhbt");
    ASSERT_EQ(mail.size(), 1u);
    const auto f = chartest::fields(mail[0]);
    ASSERT_EQ(f.size(), 4u);
    // The recipient is told the sender's slot in the recipient's own book, hence cardB and not
    // cardA.
    EXPECT_EQ(chartest::decodeInt(f[1]), cardB);
    char date[32];
    // Month, day and hour are padded in different ways, so this has to match the letter's format
    // exactly: 9:05 comes out with a space before the 9.
    std::snprintf(date, sizeof date, "%4d/%2d/%02d %2d:%02d", NowTm.tm_year + 1900, NowTm.tm_mon + 1,
                  NowTm.tm_mday, NowTm.tm_hour, NowTm.tm_min);
    // After the date come the text, then the pet's image, level and name, and last the item's
    // image, all as SetUp gave them.
    EXPECT_EQ(chartest::unescape(f[2]), std::string(date) + "|hi|101000|7|Pigeon|24000");
    EXPECT_EQ(chartest::decodeInt(f[3]), 0);
    EXPECT_EQ(messages(kB), std::vector<std::string>{format(1305, "alice", ITEM_getNameByJudge(sword))});
    int held = -1;
    // The item may land in any free bag slot, so the search covers the whole bag and not slot 8
    // alone.
    for (int s = 8; s < CHAR_ITEMSLOT_MAX; ++s)
        if (CHAR_getItemIndex(__FILE__, __LINE__, b, s) == sword) held = s;
    EXPECT_GE(held, 8);
    EXPECT_EQ(CHAR_getItemIndex(__FILE__, __LINE__, pet, PETMAIL_ITEM_SLOT), -1);

    // The pet stays with the recipient for a while after delivery; ten seconds later it turns
    // back.
    advance(10);
    step();
    EXPECT_EQ(mode(), 4);
    EXPECT_EQ(pet->data[CHAR_LOOPINTERVAL], 500);
    // alice stands 10 cells away: the pet walks, one step a call.
    const int before = NPC_getDistance(pet, a);
    step();
    EXPECT_EQ(mode(), 4);
    EXPECT_EQ(NPC_getDistance(pet, a), before - 1);
    // The bound of 20 keeps a pet that never arrives from hanging the test; the way is about 10
    // steps.
    for (int i = 0; i < 20 && mode() == 4; ++i) step();
    EXPECT_EQ(mode(), 6);
    EXPECT_EQ(messages(kA), std::vector<std::string>{format(1303, "Pigeon")});
}

TEST_F(PetMail, AnOwnerFarAwayFindsThePetBesideItAfterTheSky) {
    a->data[CHAR_FLOOR] = kFloorB;
    send(-1);
    deliver();
    ASSERT_EQ(mode(), 3);
    // The first step ends the stay at bob's and sets mode 4; the second notices that the owner is
    // on another floor.
    advance(10);
    step();
    step();  // the owner is on another floor: to the sky
    EXPECT_EQ(mode(), 5);
    EXPECT_EQ(floor(), kSky);
    a->data[CHAR_BATTLEMODE] = 1;
    step();
    EXPECT_EQ(mode(), 5);  // busy owner: waits
    a->data[CHAR_BATTLEMODE] = 0;
    clearSent();
    step();
    EXPECT_EQ(mode(), 6);
    EXPECT_EQ(floor(), kFloorB);
    EXPECT_EQ(messages(kA), std::vector<std::string>{format(1303, "Pigeon")});
}

TEST_F(PetMail, ALateRecipientStillGetsTheLetterWithinThirtySeconds) {
    logout(b);
    send();
    advance(PETMAIL_getFlyTime(pet));
    step();
    EXPECT_EQ(mode(), 2);
    // 20 seconds after landing is inside the 30 for which the pet keeps trying, so bob's login is
    // still in time.
    advance(20);
    login(b);
    step();
    EXPECT_EQ(mode(), 3);
    EXPECT_EQ(named(kB, "Mhbt").size(), 1u);
}

TEST_F(PetMail, AnAbsentRecipientSendsThePetHomeWithTheLetterAndItem) {
    logout(b);
    send();
    const int index = pet->data[CHAR_PET_MAILBUFINDEX];
    // One second past the 30 of waiting: the letter is given up and its slot freed at once, before
    // the pet is home.
    advance(PETMAIL_getFlyTime(pet) + 31);
    step();
    EXPECT_EQ(mode(), 4);
    EXPECT_EQ(PETMAIL_getOffMsg(index)->Use, 0);
    // The pet stands in the sky, far from its owner: it waits there, then comes beside her.
    step();
    EXPECT_EQ(mode(), 5);
    clearSent();
    step();
    EXPECT_EQ(mode(), 6);
    // Message 1302 tells the owner that the letter came back, where 1303 reports a return after
    // delivery. The sword has to be in her bag again as well.
    EXPECT_EQ(messages(kA), (std::vector<std::string>{format(1302, "Pigeon")}));
    int held = -1;
    for (int s = 8; s < CHAR_ITEMSLOT_MAX; ++s)
        if (CHAR_getItemIndex(__FILE__, __LINE__, a, s) == sword) held = s;
    EXPECT_GE(held, 8);
}

TEST_F(PetMail, ALetterGivenUpTwiceLeavesTheSlotToTheLetterThatTookItSince) {
    send();
    const int index = pet->data[CHAR_PET_MAILBUFINDEX];
    ASSERT_GE(index, 0);
    PETMAIL_giveUpLetter(pet);  // a game master turns the pet home
    EXPECT_EQ(PETMAIL_getOffMsg(index)->Use, 0);
    // The owner's next letter takes the freed slot; turning the first pet home again, or its return,
    // must not free it.
    OffMsg* next = PETMAIL_getOffMsg(index);
    // The new letter has the same sender as the old one, so comparing senders cannot tell them
    // apart. The pet itself must no longer point to the slot after the first call.
    next->Use = 1;
    std::snprintf(next->FromCdKey, sizeof next->FromCdKey, "%s", CHAR_getChar(a, CHAR_CDKEY));
    next->FromRegistNumber = a->data[CHAR_REGISTNUMBER];
    PETMAIL_giveUpLetter(pet);
    EXPECT_EQ(PETMAIL_getOffMsg(index)->Use, 1);
    clearSent();
    // The return home is the other path that gives up a letter, and it too must leave the slot
    // alone. The owner still hears that the letter was not delivered.
    maptest::captured([&] { PETMAIL_ReturnPet(pet, a); });
    EXPECT_EQ(PETMAIL_getOffMsg(index)->Use, 1);
    EXPECT_EQ(messages(kA).at(0), format(1302, "Pigeon"));
}

TEST_F(PetMail, ARecipientOnAnImpossibleFloorGetsNothing) {
    const std::string path = tmp_.file("impossible.txt");
    // The row bars floor kFloorB of map set 0, the floor bob is moved to below.
    std::ofstream(path) << "# id\tmap set\tfloor\n1\t0\t" << kFloorB << "\n";
    // The console shows the row count (message 339).
    EXPECT_NE(
        maptest::captured([&] { EXPECT_EQ(PETMAIL_readImpossibleFileAt(path.c_str()), 1); }).find(" 1 "),
        std::string::npos);
    b->data[CHAR_FLOOR] = kFloorB;
    send();
    advance(PETMAIL_getFlyTime(pet) + 31);
    step();
    EXPECT_EQ(mode(), 4);
    EXPECT_TRUE(named(kB, "Mhbt").empty());
    // The rules live in a table shared by the whole process, so an empty file is read to clear
    // them before other tests run.
    std::ofstream(path) << "";
    PETMAIL_readImpossibleFileAt(path.c_str());
}

TEST_F(PetMail, ABusyRecipientTurnsThePetAtOnce) {
    send();
    // Unlike an absent recipient, one in battle is not waited for: the pet turns back at the exact
    // landing time, with no 30 seconds of retrying.
    b->data[CHAR_BATTLEMODE] = 1;
    advance(PETMAIL_getFlyTime(pet));
    step();
    EXPECT_EQ(mode(), 4);
    EXPECT_TRUE(named(kB, "Mhbt").empty());
}

TEST_F(PetMail, ARecipientOnACentreFloorSendsThePetToTheCentre) {
    b->data[CHAR_FLOOR] = kCenterFloor;
    b->data[CHAR_X] = 5;
    b->data[CHAR_Y] = 5;
    send();
    clearSent();
    advance(PETMAIL_getFlyTime(pet));
    step();
    EXPECT_EQ(mode(), 7);
    EXPECT_EQ(floor(), kCenter);
    EXPECT_EQ(pet->data[CHAR_LOOPINTERVAL], 3000);
    // On this path the item goes neither to bob nor back to alice: it leaves the pet and is
    // destroyed.
    EXPECT_EQ(CHAR_getItemIndex(__FILE__, __LINE__, pet, PETMAIL_ITEM_SLOT), -1);
    EXPECT_FALSE(ITEM_itemArray[sword].used);
    EXPECT_EQ(messages(kA), std::vector<std::string>{format(1313)});
    const int x = pet->data[CHAR_X], y = pet->data[CHAR_Y];
    // The landing cell varies, so the test checks the area: x 5 to 22 or 26 to 43 and y 2 to 20,
    // two blocks with a gap between them.
    EXPECT_TRUE((x >= 5 && x <= 22) || (x >= 26 && x <= 43)) << x;
    EXPECT_TRUE(y >= 2 && y <= 20) << y;
}

TEST_F(PetMail, APetNotTakenBackGoesToTheCentreAndIsDeletedAfterSevenDays) {
    send(-1);
    deliver();
    // Puts the pet straight into the wait beside its owner, with the idle time starting now, to
    // skip the walk home.
    pet->data[CHAR_PET_MAILMODE] = 6;
    pet->data[CHAR_PET_MAILIDLETIME] = NowTime.sec;
    // The limit is exclusive: at exactly 1800 seconds the pet still waits, and at 1801 it goes to
    // the centre.
    advance(1800);
    step();
    EXPECT_EQ(mode(), 6);
    advance(1);
    step();
    EXPECT_EQ(mode(), 7);
    // 7 x 86400 = 604800 seconds. The idle time starts anew on reaching the centre; counted from
    // the wait before, the pet would already be 1801 seconds over and gone here.
    advance(604800);
    step();
    EXPECT_EQ(mode(), 7);
    clearSent();
    advance(1);
    const std::string out = step();
    EXPECT_EQ(pet->data[CHAR_USE], 0);
    EXPECT_EQ(messages(kA), std::vector<std::string>{format(1314)});
    EXPECT_NE(out.find("(Pigeon)"), std::string::npos) << out;  // message 2010 on the console
}

TEST_F(PetMail, TheSweepLogsAStalledPetWithItsOwnersNamesAndStepsIt) {
    send(-1);
    // The log goes to the temporary directory so the test can read it back; it has to be set
    // before the logs are opened.
    std::snprintf(LogTypeTable[LOG_PETMAIL].path, sizeof LogTypeTable[LOG_PETMAIL].path, "%s",
                  tmp_.file("petmail.log").c_str());
    maptest::captured([] { LOG_openAll(); });
    pet->data[CHAR_LOOPINTERVAL] = 0;  // stalled
    // 21 seconds overdue is late enough for the sweep to log the pet, and still inside the 30 in
    // which the letter can be delivered.
    advance(PETMAIL_getFlyTime(pet) + 21);
    maptest::captured([] { PETMAIL_sweepPets(); });
    EXPECT_EQ(mode(), 3);  // stepped: it arrived at bob's
    // Buffered lines have to reach the file before it is read.
    LOG_flushAll();
    const std::string log = testenv::readFile(tmp_.file("petmail.log"));
    maptest::captured([] { LOG_closeAll(); });
    EXPECT_NE(log.find(std::string("OwnerCdKey=") + CHAR_getChar(a, CHAR_CDKEY) + " OwnerName=(alice)("),
              std::string::npos)
        << log;
}

TEST_F(PetMail, TheNoonNoticeRemindsOwnersOfCentrePetsOnceADay) {
    send(-1);
    PETMAIL_GotoCenter(pet, 0);
    clearSent();
    // The notice goes by the hour in NowTm, which advance() does not move, so the test sets it
    // directly.
    NowTm.tm_hour = 11;
    PETMAIL_noonNotice();
    EXPECT_TRUE(messages(kA).empty());
    NowTm.tm_hour = 12;
    SetupConfig.servernumber = 1;
    PETMAIL_noonNotice();
    ASSERT_EQ(messages(kA).size(), 1u);
    EXPECT_EQ(messages(kA)[0], format(2023, TRANSLATE_getText(2011), "Pigeon"));
    // A second call in the same noon hour sends nothing more.
    PETMAIL_noonNotice();
    EXPECT_EQ(messages(kA).size(), 1u);
    // Started after noon: the first notice waits for the next day.
    NowTm.tm_hour = 11;
    PETMAIL_noonNotice();
    NowTm.tm_hour = 13;
    PETMAIL_markStartUp();
    clearSent();
    PETMAIL_noonNotice();
    EXPECT_TRUE(messages(kA).empty());
}

TEST_F(PetMail, AHouseRoomSendsItsPetToTheCentreWithItsOwnMessage) {
    send(-1);
    clearSent();
    // The second argument selects the message: with 1 the owner gets 1315 and not 1313, the one
    // for a recipient on a centre floor.
    PETMAIL_GotoCenter(pet, 1);
    EXPECT_EQ(messages(kA), std::vector<std::string>{format(1315)});
}

TEST_F(PetMail, APetWaitingToTakeOffWaitsForABusyRecipient) {
    send(-1);
    // A send puts the pet in the sky at once, so mode 1 and a place on the ground are set by hand.
    pet->data[CHAR_PET_MAILMODE] = 1;
    CHAR_WARP(pet, 0, kFloorA, 5, 5);
    b->data[CHAR_BATTLEMODE] = 1;
    step();
    EXPECT_EQ(mode(), 1);
    EXPECT_EQ(floor(), kFloorA);
    b->data[CHAR_BATTLEMODE] = 0;
    step();
    EXPECT_EQ(mode(), 2);
    EXPECT_EQ(floor(), kSky);
    pet->data[CHAR_PET_MAILMODE] = 1;  // already in the sky: it flies on from there
    step();
    EXPECT_EQ(mode(), 2);
}

// ---- guild letters -------------------------------------------------------------------------------

TEST_F(PetMail, AGuildLetterIsAddressedByTheMemberNumber) {
    // Bob is member number 4 and Alice 7 of guild 1 (the list of one guild, as the start-up load links it).
    static GuildMember members[GUILD_MEMBER_MAX];
    // Static because the guild list and both players keep plain pointers to these records. They
    // are reset on entry, since static data would outlast a repeated run.
    static GuildRecord guild{};
    guild = GuildRecord{};
    for (GuildMember& m : members) m = GuildMember{};
    guild.guildID = 1;
    guild.members = members;
    const auto entry = [](GuildMember& m, int regist, const char* cdkey, const char* name, int number) {
        m.use = 1;
        m.registNumber = regist;
        m.registSeq = m.memberNumber = number;
        std::snprintf(m.cdkey, sizeof m.cdkey, "%s", cdkey);
        std::snprintf(m.charName, sizeof m.charName, "%s", name);
    };
    entry(members[0], kB, "acc_bob", "bob", 4);
    entry(members[1], kA, "acc_alice", "alice", 7);
    GUILD_list = &guild;
    CHAR_getPlayerAux(a)->data[CHAR_AUX_GUILDID] = 1;
    CHAR_getPlayerAux(b)->data[CHAR_AUX_GUILDID] = 1;
    CHAR_setPtr(a, CHAR_GUILD_PTR, &guild);
    CHAR_setPtr(b, CHAR_GUILD_PTR, &guild);
    // In a guild letter the target is the member number, 4 for bob, and not a card slot. The guild
    // flag is taken off on delivery: bob receives option 2.
    send(-1, "guild", PETMAIL_OPTION_GUILD | 0x2, 4);
    ASSERT_EQ(mode(), 2);
    deliver();
    const auto mail = named(kB, "Rll");
    ASSERT_EQ(mail.size(), 1u);
    const auto f = chartest::fields(mail[0]);
    EXPECT_EQ(chartest::decodeInt(f[1]), 7);
    EXPECT_EQ(chartest::decodeInt(f[3]), 2);
    // Another guild: "no card".
    CHAR_setPtr(b, CHAR_GUILD_PTR, static_cast<GuildRecord*>(nullptr));
    // Makes the pet ready for a second trip without the way home: no mail mode, back in alice's
    // pet list and not put down.
    pet->data[CHAR_PET_MAILMODE] = 0;
    CHAR_addPet(a, pet);
    pet->data[CHAR_PET_DEPARTUREBATTLESTATUS] = 0;
    CHAR_setPtr(a, CHAR_GUILD_PTR, &guild);
    send(-1, "guild", PETMAIL_OPTION_GUILD, 4);
    clearSent();
    deliver();
    EXPECT_EQ(messages(kB), std::vector<std::string>{format(1301, "alice", "Pigeon")});
    // The list and the pointer are cleared again so that later tests do not find this guild.
    CHAR_setPtr(a, CHAR_GUILD_PTR, static_cast<GuildRecord*>(nullptr));
    GUILD_list = nullptr;
}

// ---- files ---------------------------------------------------------------------------------------

TEST_F(PetMail, TheLetterFileKeepsEveryLetterWholeOverARestart) {
    OffMsg& m = PETMAIL_offMsg.slots[2];
    m.Use = 1;
    m.SendTime = 1700000000;
    m.Option = 0x105;
    // The text holds the field separator, a line break and a backslash. Unescaped, it would split
    // into extra fields or a second line when the file is read.
    std::snprintf(m.Text, sizeof m.Text, "a|b\nforged|line\\x");
    std::snprintf(m.ToCdKey, sizeof m.ToCdKey, "to|key");
    std::snprintf(m.ToName, sizeof m.ToName, "bob|");
    std::snprintf(m.FromCdKey, sizeof m.FromCdKey, "fr\nom");
    std::snprintf(m.FromName, sizeof m.FromName, "alice");
    m.ToRegistNumber = 2;
    m.FromRegistNumber = 1;
    // A copy, because the reload below rebuilds the table that m refers to.
    const OffMsg kept = m;
    PETMAIL_SaveOffMsg();
    ASSERT_EQ(PETMAIL_InitOffMsg(4), 1);
    const OffMsg& r = PETMAIL_offMsg.slots[2];
    EXPECT_EQ(r.Use, 1);
    EXPECT_EQ(r.SendTime, kept.SendTime);
    EXPECT_EQ(r.Option, kept.Option);
    EXPECT_STREQ(r.Text, kept.Text);
    EXPECT_STREQ(r.ToCdKey, kept.ToCdKey);
    EXPECT_STREQ(r.ToName, kept.ToName);
    EXPECT_STREQ(r.FromCdKey, kept.FromCdKey);
    EXPECT_STREQ(r.FromName, kept.FromName);
    EXPECT_EQ(r.ToRegistNumber, 2);
    EXPECT_EQ(r.FromRegistNumber, 1);
    for (int i : {0, 1, 3}) EXPECT_EQ(PETMAIL_offMsg.slots[i].Use, 0) << i;
}

TEST_F(PetMail, BadLetterFileLinesAreReportedAndSkipped) {
    const std::string path = tmp_.file("petmail.txt");
    // A line holds index, time, option, text, the recipient's key and name, the sender's key and
    // name, then both registration numbers. Without the last two, as in this line, they are read
    // as 0.
    std::ofstream(path) << "1|100|0|old|tk|tn|fk|fn|\n"  // written before the registration numbers
                        << "4|100|0|t|a|b|c|d|1|1|\n"    // the index equals the table size
                        << "-1|100|0|t|a|b|c|d|\n"
                        << "1|100|0|again|a|b|c|d|\n"  // slot 1 already restored
                        << "2|100|0|short|a|b\n"
                        << "3|100|0|ok|a|b|c|d|7|8|\n";
    std::string out = maptest::captured([&] { ASSERT_EQ(PETMAIL_InitOffMsg(4), 1); });
    EXPECT_EQ(
        out,
        "index over offmsg_max [4]\nindex over offmsg_max [-1]\noffmsg already use index[1]\nread error "
        "line[1]\n");
    EXPECT_EQ(PETMAIL_offMsg.slots[1].Use, 1);
    // The first line for a slot wins; the later duplicate is reported and dropped.
    EXPECT_STREQ(PETMAIL_offMsg.slots[1].Text, "old");
    EXPECT_EQ(PETMAIL_offMsg.slots[1].ToRegistNumber, 0);
    EXPECT_EQ(PETMAIL_offMsg.slots[2].Use, 0);
    EXPECT_EQ(PETMAIL_offMsg.slots[3].Use, 1);
    EXPECT_EQ(PETMAIL_offMsg.slots[3].ToRegistNumber, 7);
    EXPECT_EQ(PETMAIL_offMsg.slots[3].FromRegistNumber, 8);
    // A restored letter is in use: a new one takes another slot.
    send(-1);
    // Slots 1 and 3 hold restored letters, so the new one goes to slot 0.
    EXPECT_EQ(pet->data[CHAR_PET_MAILBUFINDEX], 0);
}

TEST_F(PetMail, RuleFilesReadRowsOfThreeAndReportBadLines) {
    const std::string path = tmp_.file("mistake.txt");
    // Comment and blank lines count in the line numbers, so the short rows are reported as 4 and
    // 6. Rows 3 and 5 are good, the latter despite its carriage return, and their weights add up
    // to 30 + 20 = 50.
    std::ofstream(path) << "# id\tvalue\tweight\n\n1\t5\t30\n2\t6\n3\t7\t20\r\nxx\n";
    std::string out = maptest::captured([&] { EXPECT_EQ(PETMAIL_readMistakeFileAt(path.c_str()), 1); });
    EXPECT_NE(out.find("Syntax Error file:" + path + " line:4"), std::string::npos) << out;
    EXPECT_NE(out.find("line:6"), std::string::npos) << out;
    EXPECT_NE(out.find(" 2 "), std::string::npos) << out;  // the row count of message 340
    EXPECT_EQ(PETMAIL_mistakeRows(), 2);
    EXPECT_EQ(PETMAIL_mistakeWeightSum(), 50);
    out = maptest::captured([&] { EXPECT_EQ(PETMAIL_readMistakeFileAt(tmp_.file("none.txt").c_str()), 0); });
    EXPECT_EQ(out, "file open error\n");
    // The id 0 is reported, yet the row stays in force: floor 1 of map set 0 is barred afterwards.
    std::ofstream(path) << "0\t0\t1\n";
    out = maptest::captured([&] { EXPECT_EQ(PETMAIL_readImpossibleFileAt(path.c_str()), 1); });
    EXPECT_NE(out.find("id error maxid=0"), std::string::npos) << out;
    EXPECT_TRUE(PETMAIL_isImpossiblePlace(0, 1));
    EXPECT_FALSE(PETMAIL_isImpossiblePlace(0, 2));
    std::ofstream(path) << "";
    PETMAIL_readImpossibleFileAt(path.c_str());
}

}  // namespace

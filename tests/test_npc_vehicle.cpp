// The Vehicle NPC type: the vehicle it makes, the window chain and its refusals, the fare and the ticket,
// the seats, the cycle of its loop, the status text, leaving passengers and a vehicle that is gone.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_item.h"
#include "core/codepage.h"
#include "item/item_fields.h"
#include "map/map_object.h"
#include "npc/npc_types.h"
#include "test_npc_event_cmd_fixture.h"
#include "test_npc_type_fixture.h"

namespace {

// Both the conductor and the vehicle it makes carry this kind, so it cannot tell the two apart.
constexpr int kKind = 78;
constexpr int kTicket = 620100;
// Places in the conductor's work block that the tests read directly. They must follow the layout
// the type itself uses: 10 holds the vehicle's object index, 11 the state, 12 the ticks left in
// that state.
constexpr int kStateSlot = CHAR_NPC_WORK + 11, kCountdownSlot = CHAR_NPC_WORK + 12;
constexpr int kVehicleObjSlot = CHAR_NPC_WORK + 10;
// Work flags of a passenger: kOnBoard is set from boarding to arrival, kTravelling only from
// departure to arrival.
constexpr int kOnBoard = 6, kTravelling = 5;

// What a watcher beside the stop saw: actor object, action and the first five values.
struct Seen {
    int actor, action;
    std::vector<int> data;
};
std::vector<Seen> g_seen;

// Keeps at most five values, and fewer when the action carries fewer, so comparing the whole
// vector also checks the length up to five.
void recordWatch(int, int actorObj, int action, int, int, int, int* data, int n, const char*) {
    Seen s{actorObj, action, {}};
    for (int i = 0; i < n && i < 5; ++i) s.data.push_back(data[i]);
    g_seen.push_back(s);
}

// image, fare, ticket, vehicle at (0, +2), destination floor 200 (the fixture's second floor) (5, 5), travel,
// direction 4, texts 10-17.
std::string argument(int image, int fare, int ticket, int travel) {
    // For example, argument(110785, 100, kTicket, 2) gives
    // "110785|100|620100|0|2|200|5|5|2|4|10|11|12|13|14|15|16|17". A ticket of -1 means that none
    // is asked for.
    return std::to_string(image) + "|" + std::to_string(fare) + "|" + std::to_string(ticket) + "|0|2|" +
           "200" + "|5|5|" + std::to_string(travel) + "|4|10|11|12|13|14|15|16|17";
}

// Runs the conductor through its own handlers. A talk opens window 412, YES leads to 414, OK to
// 417, and OK there boards the party. Each tick then lowers a countdown that moves the state on: 1
// boarding for 5 ticks, 2 the trip for the travel time, 3 the stay at the destination for 5, 4 the
// way back for the travel time, 5 the vehicle's return for 7, then 0, idle.
class VehicleNpc : public npctypetest::NpcTypeFixture<eventtest::EventCmdFixture> {
  protected:
    void SetUp() override {
        NpcTypeFixture::SetUp();
        // Texts 10 to 16 are "m10" to "m16", so a window's text shows which message was chosen.
        // Text 17 is the status text and holds the placeholders to be filled in, an unknown one
        // and a lone percent sign at the end.
        for (int id = 10; id <= 16; ++id) msgText(id, "m" + std::to_string(id));
        msgText(17, "%S s %m:%s %t 5%% %x%");
        g_seen.clear();
        // A player at the stop whose watch records what it sees (an NPC watcher sees no NPC act).
        watcher = player(5, "w", 14, 12);
        NPC_setCharaHandlers(watcher, NpcHandlers{.watch = recordWatch});
        // Drops whatever the setup sent, so that a test sees only the windows and lines it causes
        // itself.
        clearSent();
    }

    // A second become in one test first ends the vehicle of the first.
    void become(const std::string& arg) {
        // The slot must be above 0 here, while vehicle() rejects only negative values: before the
        // first become no vehicle has been stored, and a 0 must not be followed to some other
        // object.
        if (Chara* v = npc->data[kVehicleObjSlot] > 0 ? vehicle() : nullptr) CHAR_deleteChara(v);
        NpcTypeFixture::become("Vehicle", arg);
        clearSent();
    }
    // Goes from object index to character index to character, because the conductor knows its
    // vehicle only by its object.
    Chara* vehicle() const {
        const int obj = npc->data[kVehicleObjSlot];
        return obj < 0 ? nullptr : CHAR_getCharPointer(OBJECT_getIndex(obj));
    }
    int state() const { return npc->data[kStateSlot]; }
    // Calls the loop handler directly, so one tick is one step of the countdown and no clock or
    // loop interval plays a part.
    void tick(int n = 1) {
        for (int i = 0; i < n; ++i) CHAR_getCallback<NpcLoopFunc>(npc, CHAR_LOOPFUNC_PTR)(npc);
    }
    // Gives the talker one ticket and returns its item index, so that a test can later take the
    // item away again.
    int ticket(int slot) {
        const int it = item([](ItemPart& p) { p.data[ITEMSET_ID] = kTicket; });
        give(talker, slot, it);
        return it;
    }
    // Looks only at whether the slot is filled, not at the item's id, so it holds good for slots
    // where the test puts nothing but tickets.
    bool holdsTicket(int slot) const { return talker->data[CHAR_ITEMINDEX + slot] != -1; }
    // The chain up to boarding; the last window of the talker.
    Window rideChain(Chara* who = nullptr) {
        // Sends the whole chain without checking the steps between. If one is refused, the later
        // replies answer windows that are not open, so a caller that needs the boarding must check
        // the state.
        talk(who);
        reply(412, NPC_BUTTON_YES, "", who);
        reply(414, NPC_BUTTON_OK, "", who);
        reply(417, NPC_BUTTON_OK, "", who);
        return last(who ? who->data[CHAR_FD] : 1);
    }
    static void party(Chara* leader, std::initializer_list<Chara*> members) {
        // Empties the leader's list first, so a second call in the same test replaces the party
        // instead of adding to it.
        for (Chara*& m : CHAR_getPlayerExt(leader)->party) m = nullptr;
        makeParty(leader, members);
    }
    // A text the client was sent (GBK), in UTF-8.
    static std::string utf8(const std::string& gbk) {
        // The converted text is allocated for the caller, who must release it with free. A null
        // result becomes an empty string, and free accepts null.
        char* t = ICONV_toUtf8(gbk.c_str(), nullptr, "GBK");
        std::string out = t ? t : "";
        std::free(t);
        return out;
    }
    bool flag(Chara* c, int f) const { return CHAR_getWorkFlg(__FILE__, __LINE__, c, f) != 0; }

    Chara* watcher = nullptr;
};

TEST_F(VehicleNpc, InitMakesTheVehicleBesideTheConductor) {
    become(argument(110785, 100, kTicket, 2));
    EXPECT_EQ(npc->data[CHAR_WHICHTYPE], kKind);
    EXPECT_EQ(npc->data[CHAR_LOOPINTERVAL], 1000);
    EXPECT_EQ(state(), 0);
    EXPECT_EQ(npc->data[kCountdownSlot], 0);
    Chara* v = vehicle();
    ASSERT_NE(v, nullptr);
    EXPECT_NE(v, npc);
    EXPECT_EQ(v->data[CHAR_WHICHTYPE], kKind);
    EXPECT_EQ(v->data[CHAR_BASEIMAGENUMBER], 110785);
    EXPECT_EQ(v->data[CHAR_BASEBASEIMAGENUMBER], 110785);
    EXPECT_EQ(v->data[CHAR_FLOOR], npc->data[CHAR_FLOOR]);
    EXPECT_EQ(v->data[CHAR_X], npc->data[CHAR_X]);
    EXPECT_EQ(v->data[CHAR_Y], npc->data[CHAR_Y] + 2);
    EXPECT_EQ(v->data[CHAR_DIR], 4);
    // The object index stored by the conductor and the one held by the vehicle must agree, since
    // vehicle() finds it by that index alone.
    EXPECT_EQ(v->data[CHAR_OBJINDEX], npc->data[kVehicleObjSlot]);
    // The vehicle has neither a talk nor a loop handler: the conductor alone answers players and
    // drives the cycle.
    EXPECT_EQ(CHAR_getCallback<NpcTalkedFunc>(v, CHAR_TALKEDFUNC_PTR), nullptr);
    EXPECT_EQ(CHAR_getCallback<NpcLoopFunc>(v, CHAR_LOOPFUNC_PTR), nullptr);
}

// Takes entries of kind 2 until none is left, so the init cannot get one for the vehicle and must
// return 0. It calls the init itself because become() asserts a result of 1. The entries are
// released at the end for the tests that follow.
TEST_F(VehicleNpc, InitRefusesTheConductorWhenNoEntryIsLeftForTheVehicle) {
    std::vector<Chara*> taken;
    testing::internal::CaptureStdout();
    while (Chara* c = CHAR_takeFreeEntry(2)) taken.push_back(c);
    args_.push_back(argument(110785, 100, kTicket, 2));
    CHAR_setPtr(npc, CHAR_NPC_ARGUMENT_PTR, args_.back().data());
    EXPECT_EQ(NpcTypeTable[NPC_findTypeByName("Vehicle")].handlers.init(npc), 0);
    testing::internal::GetCapturedStdout();
    for (Chara* c : taken) CHAR_releaseEntry(2, c);
}

TEST_F(VehicleNpc, TheWindowChainBoardsPaysAndStartsTheRide) {
    become(argument(110785, 100, kTicket, 2));
    ticket(10);
    talk();
    // The second value is the sum of the buttons offered: 12 is YES (4) and NO (8), and the 3 of
    // the later windows is OK (1) and CLOSE (2).
    EXPECT_EQ(last(), (Window{0, 12, 412, obj(npc), "m10"}));
    reply(412, NPC_BUTTON_YES, "");
    EXPECT_EQ(last(), (Window{0, 3, 414, obj(npc), "m12"}));
    reply(414, NPC_BUTTON_OK, "");
    EXPECT_EQ(last(), (Window{0, 3, 417, obj(npc), "m15"}));
    reply(417, NPC_BUTTON_OK, "");
    // Gold and ticket are taken only at this last OK: 1000 less the fare of 100 leaves 900.
    EXPECT_EQ(talker->data[CHAR_GOLD], 900);
    EXPECT_FALSE(holdsTicket(10));
    std::vector<std::string> lines;
    for (const std::string& l : systemLines()) lines.push_back(utf8(l));
    EXPECT_NE(std::find(lines.begin(), lines.end(), "交出了金钱 100 Ｇ。"), lines.end());
    EXPECT_EQ(state(), 1);
    EXPECT_EQ(npc->data[kCountdownSlot], 5);
    EXPECT_TRUE(flag(talker, kOnBoard));
    // Image 0 takes the standing vehicle out of sight from boarding until its return, while action
    // 81 shows the ride on the passenger instead.
    EXPECT_EQ(vehicle()->data[CHAR_BASEIMAGENUMBER], 0);
    const auto ride =
        std::find_if(g_seen.begin(), g_seen.end(), [](const Seen& s) { return s.action == 81; });
    ASSERT_NE(ride, g_seen.end());
    EXPECT_EQ(ride->actor, obj(talker));
    // The values start with the vehicle's object and end with three places for passengers, where
    // -1 marks an empty one. The talker rides alone, so two are -1.
    EXPECT_EQ(ride->data, (std::vector<int>{npc->data[kVehicleObjSlot], 2, obj(talker), -1, -1}));
    // A repeated OK answers a window no longer open: nothing.
    clearSent();
    reply(417, NPC_BUTTON_OK, "");
    EXPECT_TRUE(windows().empty());
    EXPECT_EQ(talker->data[CHAR_GOLD], 900);
}

// Each way out, NO at 412 or CLOSE at 414 or 417, ends in the same window 413 and leaves the
// conductor idle. A new talk starts the chain from the beginning.
TEST_F(VehicleNpc, NoAndCancelSayFarewell) {
    become(argument(110785, 100, -1, 2));
    talk();
    reply(412, NPC_BUTTON_NO, "");
    EXPECT_EQ(last(), (Window{0, 1, 413, obj(npc), "m11"}));
    talk();
    reply(412, NPC_BUTTON_YES, "");
    reply(414, NPC_BUTTON_CLOSE, "");
    EXPECT_EQ(last(), (Window{0, 1, 413, obj(npc), "m11"}));
    talk();
    reply(412, NPC_BUTTON_YES, "");
    reply(414, NPC_BUTTON_OK, "");
    reply(417, NPC_BUTTON_CLOSE, "");
    EXPECT_EQ(last(), (Window{0, 1, 413, obj(npc), "m11"}));
    EXPECT_EQ(state(), 0);
}

struct Refusal {
    const char* name;
    int gold;
    int ticketSlot;  // -1 none
    int window;
    const char* text;
};

// The gold case has 99, one below the fare, and holds a ticket, so only the gold can be the
// reason. Slot 3 is a worn place and slot 10 lies in the bag; a ticket counts only in the bag.
TEST_F(VehicleNpc, PaymentIsRefusedWithoutGoldOrABagTicket) {
    const Refusal cases[] = {
        {"too little gold", 99, 10, 415, "m13"},
        {"no ticket", 1000, -1, 416, "m14"},
        {"ticket only worn", 1000, 3, 416, "m14"},
    };
    for (const Refusal& r : cases) {
        SCOPED_TRACE(r.name);
        become(argument(110785, 100, kTicket, 2));
        // Empties the slots so that a ticket from the previous case cannot pay for this one.
        for (int s = 0; s < CHAR_itemSlotNum(); ++s) talker->data[CHAR_ITEMINDEX + s] = -1;
        talker->data[CHAR_GOLD] = r.gold;
        if (r.ticketSlot >= 0) ticket(r.ticketSlot);
        talk();
        reply(412, NPC_BUTTON_YES, "");
        reply(414, NPC_BUTTON_OK, "");
        // The refusal comes at the OK to 414, before window 417 is offered.
        EXPECT_EQ(last(), (Window{0, 1, r.window, obj(npc), r.text}));
        EXPECT_EQ(talker->data[CHAR_GOLD], r.gold);
        EXPECT_EQ(state(), 0);
    }
}

TEST_F(VehicleNpc, APaymentLostBeforeTheOkIsRefusedAtBoarding) {
    become(argument(110785, 100, kTicket, 2));
    const int it = ticket(10);
    talk();
    reply(412, NPC_BUTTON_YES, "");
    reply(414, NPC_BUTTON_OK, "");
    ASSERT_EQ(last().number, 417);
    // Cuts the tie on both sides, slot and owner, so the ticket is gone for the character and the
    // item alike. The OK to 417 checks again, and the gold stays at 1000 because nothing is taken
    // before the check passes.
    talker->data[CHAR_ITEMINDEX + 10] = -1;
    ITEM_itemArray[it].part.owner = nullptr;
    reply(417, NPC_BUTTON_OK, "");
    EXPECT_EQ(last().number, 416);
    EXPECT_EQ(state(), 0);
    EXPECT_EQ(talker->data[CHAR_GOLD], 1000);
}

TEST_F(VehicleNpc, FareZeroAndNoTicketCostNothing) {
    become(argument(110785, 0, -1, 2));
    ticket(10);
    rideChain();
    EXPECT_EQ(state(), 1);
    EXPECT_EQ(talker->data[CHAR_GOLD], 1000);
    // The ticket in the bag stays, since an argument of -1 asks for none even when the talker has
    // one.
    EXPECT_TRUE(holdsTicket(10));
}

// The members count includes the talker. Image 110785 takes two but not three, 110790 takes three,
// and 100000 refuses even two. The check already runs at the YES to 412, before any payment is
// spoken of.
TEST_F(VehicleNpc, SeatsComeFromTheImage) {
    Chara* b = player(3, "b", 11, 11);
    Chara* c = player(4, "c", 11, 12);
    struct Case {
        int image;
        int members;
        bool boards;
    } cases[] = {{110785, 3, false}, {110785, 2, true}, {110790, 3, true}, {100000, 2, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.image);
        become(argument(k.image, 100, -1, 2));
        // A case that boards costs 100, so the gold is set back to let each case expect 900.
        talker->data[CHAR_GOLD] = 1000;
        if (k.members == 3)
            party(talker, {b, c});
        else
            party(talker, {b});
        talk();
        reply(412, NPC_BUTTON_YES, "");
        const Window w = last();
        if (!k.boards) {
            EXPECT_EQ(w, (Window{0, 1, 418, obj(npc), "m16"}));
            continue;
        }
        EXPECT_EQ(w.number, 414);
        reply(414, NPC_BUTTON_OK, "");
        reply(417, NPC_BUTTON_OK, "");
        EXPECT_EQ(state(), 1);
        EXPECT_EQ(talker->data[CHAR_GOLD], 900);
        EXPECT_TRUE(flag(b, kOnBoard));
        EXPECT_EQ(flag(c, kOnBoard), k.members == 3);
        // No ride here runs to its arrival, which would clear the flag. Left set, it would carry
        // over into the next case and make its checks meaningless.
        for (Chara* m : {talker, b, c}) CHAR_setWorkFlg(__FILE__, __LINE__, m, kOnBoard, 0);
    }
}

TEST_F(VehicleNpc, APartyThatGrewBeforeTheOkIsRefusedAndPaysNothing) {
    Chara* b = player(3, "b", 11, 11);
    Chara* c = player(4, "c", 11, 12);
    become(argument(110785, 100, -1, 2));
    talk();
    reply(412, NPC_BUTTON_YES, "");
    reply(414, NPC_BUTTON_OK, "");
    // The party had two when the seats were checked at 412 and has three at the last OK. The seats
    // are checked again there, ahead of the payment, so the gold stays whole.
    party(talker, {b, c});
    reply(417, NPC_BUTTON_OK, "");
    EXPECT_EQ(last().number, 418);
    EXPECT_EQ(talker->data[CHAR_GOLD], 1000);
    EXPECT_EQ(state(), 0);
}

TEST_F(VehicleNpc, TheCycleCarriesThePassengersAndBringsTheVehicleBack) {
    Chara* b = player(3, "b", 11, 11);
    party(talker, {b});
    become(argument(110785, 100, -1, 2));
    rideChain();
    ASSERT_EQ(state(), 1);
    // The boarding countdown starts at 5: after four ticks it stands at 1 and nobody has moved;
    // the fifth carries the party off.
    tick(4);
    EXPECT_EQ(talker->data[CHAR_FLOOR], kFloorA);
    tick();  // departure
    EXPECT_EQ(state(), 2);
    EXPECT_EQ(npc->data[kCountdownSlot], 2);
    for (Chara* m : {talker, b}) {
        // Passengers already stand on the destination floor during the trip; only the two flags
        // tell travelling from having arrived.
        EXPECT_EQ(m->data[CHAR_FLOOR], kFloorB);
        EXPECT_EQ(m->data[CHAR_X], 5);
        EXPECT_TRUE(flag(m, kTravelling));
        EXPECT_TRUE(flag(m, kOnBoard));
    }
    // Forgets the boarding, so that the last action seen below is the vehicle's return.
    g_seen.clear();
    tick(2);  // arrival
    EXPECT_EQ(state(), 3);
    for (Chara* m : {talker, b}) {
        EXPECT_FALSE(flag(m, kTravelling));
        EXPECT_FALSE(flag(m, kOnBoard));
        EXPECT_EQ(m->data[CHAR_FLOOR], kFloorB);
    }
    tick(5);  // way back
    EXPECT_EQ(state(), 4);
    EXPECT_EQ(vehicle()->data[CHAR_BASEIMAGENUMBER], 0);
    tick(2);  // return
    EXPECT_EQ(state(), 5);
    EXPECT_EQ(vehicle()->data[CHAR_BASEIMAGENUMBER], 110785);
    ASSERT_FALSE(g_seen.empty());
    EXPECT_EQ(g_seen.back().actor, npc->data[kVehicleObjSlot]);
    EXPECT_EQ(g_seen.back().action, 80);
    tick(7);  // ready
    EXPECT_EQ(state(), 0);
    EXPECT_EQ(npc->data[kCountdownSlot], 0);
    // An idle conductor has a countdown of 0, and further ticks must neither lower it nor start a
    // new cycle.
    tick(3);
    EXPECT_EQ(state(), 0);
}

TEST_F(VehicleNpc, TheStatusTextCountsTheSecondsUntilIdle) {
    Chara* c = player(4, "c", 13, 10);
    c->data[CHAR_DIR] = npctypetest::kWest;
    become(argument(110785, 0, -1, 30));
    rideChain();
    tick(3);
    talk(c);
    // T = 2 + 2 x 30 + 12 = 74.
    Window w = last(4);
    w.text = utf8(w.text);
    EXPECT_EQ(w, (Window{0, 1, 419, obj(npc), "74 s 1:14 1分14秒 5% x"}));
    tick(2 + 30);  // arrived, countdown 5: T = 5 + 30 + 7 = 42
    talk(c);
    // Below one minute the %t form drops its minutes, while %m:%s still shows 0:42.
    EXPECT_EQ(utf8(last(4).text), "42 s 0:42 42秒 5% x");
    // Every reply in a state not 0 answers with the status too.
    reply(412, NPC_BUTTON_YES, "", c);
    EXPECT_TRUE(windows(4).empty());  // 412 was never open for c
}

TEST_F(VehicleNpc, APassengerWhoLeavesIsDroppedAndNotMoved) {
    Chara* b = player(3, "b", 11, 11);
    party(talker, {b});
    become(argument(110785, 0, -1, 2));
    rideChain();
    tick(5);
    ASSERT_EQ(b->data[CHAR_FLOOR], kFloorB);
    // b loses its place on board during the trip, the talker walks away there.
    CHAR_setWorkFlg(__FILE__, __LINE__, b, kOnBoard, 0);
    b->data[CHAR_X] = 9;
    talker->data[CHAR_X] = 8;
    tick(2);
    EXPECT_EQ(state(), 3);
    EXPECT_TRUE(flag(b, kTravelling));  // never reached by the arrival
    EXPECT_EQ(b->data[CHAR_X], 9);
    EXPECT_FALSE(flag(talker, kTravelling));
    // The arrival sets those still on board on the destination cell again, so the talker who had
    // moved to 8 is back at 5, while b, no longer on board, stays at 9.
    EXPECT_EQ(talker->data[CHAR_X], 5);
}

TEST_F(VehicleNpc, AVehicleThatIsGoneIsNotTouched) {
    become(argument(110785, 0, -1, 2));
    rideChain();
    Chara* v = vehicle();
    ASSERT_NE(v, nullptr);
    CHAR_deleteChara(v);
    // One whole cycle of 21 ticks. The conductor still holds the object index of the deleted
    // vehicle, and each step that would change the vehicle must cope with that while the passenger
    // is carried and released as usual.
    tick(5 + 2 + 5 + 2 + 7);
    EXPECT_EQ(state(), 0);
    EXPECT_FALSE(flag(talker, kOnBoard));
    // Without its vehicle the conductor takes nobody.
    clearSent();
    rideChain();
    EXPECT_EQ(state(), 0);
    EXPECT_FALSE(flag(talker, kOnBoard));
}

}  // namespace

namespace {

// The talker is transformed and b is mounted and in rebirth form, so the test also shows that
// members are treated like the leader.
TEST_F(VehicleNpc, BoardingEndsMountsAndTransformations) {
    Chara* b = player(3, "b", 11, 11);
    party(talker, {b});
    talker->data[CHAR_MORPHSTEPS] = 4;
    talker->data[CHAR_ORIGINALIMAGENUMBER] = 100700;
    talker->data[CHAR_BASEBASEIMAGENUMBER] = 101500;
    talker->data[CHAR_OTHERFLG] = CHAR_OTHERFLG_MORPHLOOK | 1;
    b->data[CHAR_REBIRTHFLAG] = 1;
    b->data[CHAR_REBIRTHVIEW] = 1;
    b->data[CHAR_RIDEPET] = 0;
    b->data[CHAR_WALKSPEED] = 140;
    become(argument(110785, 0, -1, 2));
    rideChain();
    ASSERT_EQ(state(), 1);
    EXPECT_EQ(talker->data[CHAR_MORPHSTEPS], 0);
    EXPECT_EQ(talker->data[CHAR_BASEBASEIMAGENUMBER], 100700);
    // Only the CHAR_OTHERFLG_MORPHLOOK bit is removed; the other bit, 1, must survive.
    EXPECT_EQ(talker->data[CHAR_OTHERFLG], 1);
    EXPECT_EQ(b->data[CHAR_REBIRTHFLAG], 0);
    EXPECT_EQ(b->data[CHAR_REBIRTHVIEW], 0);
    // Pet slot 0 is a real mount, so "no mount" is -1, and the walking speed returns from 140 to
    // 100 with it.
    EXPECT_EQ(b->data[CHAR_RIDEPET], -1);
    EXPECT_EQ(b->data[CHAR_WALKSPEED], 100);
}

TEST_F(VehicleNpc, TheArrivalShowsTheRideEndAtTheDestination) {
    Chara* b = player(3, "b", 11, 11);
    party(talker, {b});
    Chara* there = player(6, "there", 7, 7, 200);
    // This watcher stands on the destination floor, because the one from SetUp is at the stop and
    // the arrival is shown where the passengers are.
    NPC_setCharaHandlers(there, NpcHandlers{.watch = recordWatch});
    become(argument(110785, 0, -1, 2));
    rideChain();
    tick(5);
    g_seen.clear();
    tick(2);
    const auto end = std::find_if(g_seen.begin(), g_seen.end(), [](const Seen& s) { return s.action == 82; });
    ASSERT_NE(end, g_seen.end());
    EXPECT_EQ(end->actor, obj(talker));
    // The vehicle's image and direction come first, then the passengers' objects with the leader
    // ahead of b, and -1 for the empty third place.
    EXPECT_EQ(end->data, (std::vector<int>{110785, 4, obj(talker), obj(b), -1}));
}

TEST_F(VehicleNpc, AnyoneAnsweringWhileTheVehicleIsAwayGetsTheStatus) {
    Chara* c = player(4, "c", 13, 10);
    c->data[CHAR_DIR] = npctypetest::kWest;
    become(argument(110785, 100, -1, 2));
    talk(c);
    reply(412, NPC_BUTTON_YES, "", c);
    ASSERT_EQ(last(4).number, 414);
    rideChain();
    ASSERT_EQ(state(), 1);
    // Window 414 is still open for c, but the talker has boarded meanwhile. The state is looked at
    // before the answer is used, so c gets the status in 419 and not the payment window.
    reply(414, NPC_BUTTON_OK, "", c);
    EXPECT_EQ(last(4).number, 419);
    EXPECT_FALSE(flag(c, kOnBoard));
}

TEST_F(VehicleNpc, APassengerWhoLogsOutIsDroppedFromItsSeat) {
    Chara* b = player(3, "b", 11, 11);
    Chara* c = player(4, "c", 11, 12);
    party(talker, {b, c});
    become(argument(110790, 0, -1, 2));
    rideChain();
    ASSERT_TRUE(flag(c, kOnBoard));
    // Marks the entry as no longer in use, as for a player who has left, while its data can still
    // be read. The departure must pass c over and still carry the other two.
    c->data[CHAR_USE] = 0;
    tick(5);
    c->data[CHAR_USE] = 1;
    EXPECT_EQ(c->data[CHAR_FLOOR], 100);
    EXPECT_FALSE(flag(c, kTravelling));
    EXPECT_EQ(b->data[CHAR_FLOOR], 200);
    EXPECT_EQ(talker->data[CHAR_FLOOR], 200);
}

}  // namespace

namespace {

// From boarding on, the seconds shown fall by one each tick until the vehicle is idle again: 5 + 30 + 5
// + 30 + 7 = 77.
TEST_F(VehicleNpc, TheSecondsShownFallByOneEachTickOverTheWholeCycle) {
    Chara* c = player(4, "c", 13, 10);
    c->data[CHAR_DIR] = npctypetest::kWest;
    msgText(17, "%S");
    become(argument(110785, 0, -1, 30));
    rideChain();
    // The talk comes before the tick, so the first round shows the full 77 and the last, with k at
    // 76, shows 1. After the last tick the state is 0 and a talk opens the offer again.
    for (int k = 0; k < 77; ++k) {
        SCOPED_TRACE(k);
        talk(c);
        EXPECT_EQ(last(4), (Window{0, 1, 419, obj(npc), std::to_string(77 - k)}));
        tick();
    }
    EXPECT_EQ(state(), 0);
    talk(c);
    EXPECT_EQ(last(4).number, 412);
}

}  // namespace

namespace {

// A travel time below one second would stop the countdown with the passengers on board: it counts as one.
TEST_F(VehicleNpc, ATravelTimeBelowOneStillEndsTheTrip) {
    become(argument(110785, 0, -1, 0));
    rideChain();
    tick(5);
    EXPECT_EQ(state(), 2);
    EXPECT_EQ(npc->data[kCountdownSlot], 1);
    // The rest of the cycle after departure: 1 for the trip, 5 for the stay, 1 for the way back
    // and 7 for the return, so the raised travel time holds in both directions.
    tick(1 + 5 + 1 + 7);
    EXPECT_EQ(state(), 0);
    EXPECT_FALSE(flag(talker, kOnBoard));
    EXPECT_FALSE(flag(talker, kTravelling));
}

// Seeded replies, wrong, stale and repeated, from two players while the vehicle runs: gold and tickets go
// only with a boarding, one fare and one ticket each.
TEST_F(VehicleNpc, SeededRepliesChargeOnlyForEachBoarding) {
    Chara* c = player(4, "c", 13, 10);
    c->data[CHAR_DIR] = npctypetest::kWest;
    become(argument(110785, 100, kTicket, 1));
    // Ten tickets match the talker's 1000 gold at a fare of 100, so both last for exactly ten
    // rides.
    for (int s = 10; s < 20; ++s) ticket(s);
    c->data[CHAR_GOLD] = 500;
    // The fixed seed repeats the same run each time, so a failure can be reproduced.
    std::mt19937 rng(37);
    const int numbers[] = {411, 412, 413, 414, 415, 416, 417, 418, 419, 420};
    const int buttons[] = {0, 1, 2, 4, 8, 32};
    // The answers the windows ask for, each also sent out of turn.
    const std::pair<int, int> chain[] = {{412, 4}, {412, 4}, {412, 8}, {414, 1}, {414, 1},
                                         {414, 2}, {417, 1}, {417, 1}, {417, 2}};
    int boardings = 0;
    for (int step = 0; step < 3000; ++step) {
        Chara* who = rng() % 3 == 0 ? c : talker;
        const int before = state();
        switch (rng() % 4) {
            case 0:
                talk(who);
                break;
            case 1:
                tick();
                break;
            case 2:
                reply(numbers[rng() % std::size(numbers)], buttons[rng() % std::size(buttons)], "", who);
                break;
            default: {
                const auto& [number, button] = chain[rng() % std::size(chain)];
                reply(number, button, "", who);
                break;
            }
        }
        // Each step does a single thing, so a boarding shows as the state going from 0 to 1 within
        // one step and none is missed.
        if (before == 0 && state() == 1) ++boardings;
        clearSent();
    }
    int tickets = 0;
    for (int s = 10; s < 20; ++s) tickets += holdsTicket(s) ? 1 : 0;
    // Counts the rides a second way, by the tickets gone. It must equal the boardings seen in the
    // state, and the gold must have fallen by 100 for each.
    const int talkerBoardings = 10 - tickets;
    EXPECT_GT(boardings, 0);
    EXPECT_EQ(talker->data[CHAR_GOLD], 1000 - 100 * talkerBoardings);
    // c holds no ticket: it never boards and pays nothing.
    EXPECT_EQ(talkerBoardings, boardings);
    EXPECT_EQ(c->data[CHAR_GOLD], 500);
}

}  // namespace

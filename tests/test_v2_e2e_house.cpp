// The sample's house master, house entrance, mine master and pilot against the real server on a copy
// of the sample installation, on one server start and a restart: carol, who brings no deed, is told to
// bring one; alice signs for house 1 with her deed while bob, also offered it, answers late and gets
// nothing; the master moves to the rented cell and tells alice her time left and bob whose house it is;
// bob alone is refused at the entrance; alice drops a mine mark reading "Ann" by the mine master, who
// names the mine after Ann and goes beside its entrance; bob joins alice's party, and the pilot takes
// bob's map and gives both the hunting order, and only talks to them a second time; alice leads bob into
// her room; after a restart the house is still hers.

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "dravo_client.h"
#include "support/e2e_masters.h"
#include "support/sample_floors.h"
#include "support/test_env.h"

namespace {

using dravo_client::Line;
using e2e::Master;
using e2e::ShopWindow;
using e2e::Walker;
using testenv::gbk;

constexpr int kYes = 4;
constexpr int kWindowMessage = 0, kButtonsYesNo = 12;
constexpr int kFaceNorthEast = 1, kFaceSouthWest = 5;
constexpr int kHouseWarp2Event = 11;
constexpr int kDeedSlot = 8, kMapSlot = 9, kMarkSlot = 9;

// The mine mark reading "Ann". A login keeps an item's memo only as a whole seal (memo, the sealing
// account and the seal flag), so the stored mark is sealed; in play the standing enemy writes it.
e2e::StoredItem annsMark() {
    constexpr int kSealed = 2;
    e2e::StoredItem mark = e2e::masterItem(e2e::kMineMark, kMarkSlot, "Ann");
    mark.otherFlg = kSealed;
    mark.engraver = "alice";
    return mark;
}

struct Place {
    int map = -1, floor = -1, x = -1, y = -1;
};

class V2HouseE2E : public e2e::MasterTest {
  protected:
    std::vector<std::string> accounts() const override { return {"alice", "bob", "carol"}; }

    // The place the next map notice (GmNM) from `from` on names.
    static Place placeFrom(e2e::Player& p, size_t from) {
        const auto l = p.findFrom(from, "GmNM");
        if (!l) return {};
        const auto f = e2e::fieldsOf(*l);
        if (f.size() < 7) return {};
        return {dravo_client::decodeInt(f[1]), dravo_client::decodeInt(f[2]), dravo_client::decodeInt(f[5]),
                dravo_client::decodeInt(f[6])};
    }
    // Whether a talk line (zdr) holding `gbkText` came from `from` on.
    static bool heardFrom(e2e::Player& p, size_t from, const std::string& gbkText, int ms = e2e::kWaitMs) {
        return p
            .findFrom(
                from, "zdr",
                [&](const std::string& l) {
                    for (const std::string& f : e2e::fieldsOf(l))
                        if (f.find(gbkText) != std::string::npos) return true;
                    return false;
                },
                ms)
            .has_value();
    }
    // The walk sequence of the next map notice from `from` on, or `otherwise`.
    static int seqFrom(e2e::Player& p, size_t from, int otherwise) {
        const auto l = p.findFrom(from, "GmNM");
        if (!l) return otherwise;
        const auto f = e2e::fieldsOf(*l);
        return f.size() > 12 ? dravo_client::decodeInt(f[12]) : otherwise;
    }
    static void pg(Walker& w, int dir) {
        w.p.c.sendLine(Line("pg").i(kHouseWarp2Event).i(1).i(w.x).i(w.y).i(dir));
    }
    std::string houseFile() const { return testenv::readFile(inst->file(e2e::kHouseFile)); }
};

TEST_F(V2HouseE2E, DeedContractWindowsEntranceAndPilotForAParty) {
    Walker a, b, c;
    // Carol without a deed is sent away to fetch one.
    ASSERT_NO_FATAL_FAILURE(come(c, "carol"));
    ASSERT_NO_FATAL_FAILURE(walkTo(c, Master::HouseMaster));
    const auto noDeed = face(c, Master::HouseMaster);
    ASSERT_TRUE(noDeed) << "no window without a deed";
    EXPECT_EQ(noDeed->number, 1);
    EXPECT_NE(noDeed->text.find(gbk("请带着权利书再来。")), std::string::npos) << noDeed->text;
    e2e::leave(c.p.c);
    c.p.c.close();
    c.p = e2e::Player();

    // Alice's offer: a YES/NO message window naming the contract's length (housetime 86,400 s).
    ASSERT_NO_FATAL_FAILURE(come(a, "alice", "", {e2e::masterItem(e2e::kHouseDeed, kDeedSlot), annsMark()}));
    ASSERT_NO_FATAL_FAILURE(
        come(b, "bob", "",
             {e2e::masterItem(e2e::kHouseDeed, kDeedSlot), e2e::masterItem(e2e::kPilotMap, kMapSlot)}));
    ASSERT_NO_FATAL_FAILURE(walkTo(a, Master::HouseMaster));
    const auto offerA = face(a, Master::HouseMaster);
    ASSERT_TRUE(offerA) << "no offer";
    EXPECT_EQ(offerA->number, 0);
    EXPECT_EQ(offerA->type, kWindowMessage);
    EXPECT_EQ(offerA->buttons, kButtonsYesNo);
    EXPECT_NE(offerA->text.find(gbk("契约期限为1440分钟。")), std::string::npos) << offerA->text;
    EXPECT_NE(offerA->text.find(gbk("要签约吗？")), std::string::npos) << offerA->text;
    // Alice steps aside (still beside the master) and bob is offered the house too.
    e2e::walk(a, "c");
    ASSERT_NO_FATAL_FAILURE(walkTo(b, Master::HouseMaster));
    const auto offerB = face(b, Master::HouseMaster, 0);
    ASSERT_TRUE(offerB) << "bob got no offer";

    // Alice signs: the deed goes, the contract is written, the master moves to the rented cell.
    size_t fromA = a.p.mark(100);
    send(a, *offerA, kYes, "");
    EXPECT_TRUE(a.p.toldFrom(fromA, gbk("把房屋权利书交给对方"))) << "no deed line";
    const auto moved = a.p.findFrom(fromA, "nsY", [](const std::string& l) {
        const auto d = e2e::describedIn(l, gbk("房屋管理员"));
        return d.size() > 3 && d[2] == std::to_string(e2e::kHouseRentedCell.x) &&
               d[3] == std::to_string(e2e::kHouseRentedCell.y);
    });
    EXPECT_TRUE(moved) << "alice did not see the master move to the rented cell";
    EXPECT_TRUE(logHas("item.log", "HouseMasterDel")) << testenv::readFile(inst->file("log/item.log"));
    const std::string file = houseFile();
    const auto rows = e2e::split(file, '\n');
    ASSERT_GE(rows.size(), 5u) << file;
    EXPECT_EQ(rows[0], "alice");
    EXPECT_EQ(e2e::leadingInt(rows[1]),
              e2e::value("SELECT RegistNumber FROM tbl_character WHERE CdKey='alice'"))
        << file;
    EXPECT_EQ(rows[2], "alice_hero");
    // The end is housetime (86,400 s) after the signing.
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    EXPECT_NEAR(static_cast<double>(e2e::leadingInt(rows[3])), static_cast<double>(now + 86400), 60.0)
        << file;
    EXPECT_EQ(rows[4].rfind("alice_", 0), 0u) << file;

    // The master now stands south of the aisle: alice hears her time left, bob whose house it is.
    const auto tenant = faceTo(a, kFaceSouthWest);
    ASSERT_TRUE(tenant) << "no tenant window";
    EXPECT_EQ(tenant->number, 5);
    EXPECT_NE(tenant->text.find(gbk("alice_hero的房屋\n契约的剩余时间：")), std::string::npos)
        << tenant->text;
    const auto other = faceTo(b, e2e::kFaceSouth);
    ASSERT_TRUE(other) << "no window for bob";
    EXPECT_EQ(other->number, 9);
    EXPECT_NE(other->text.find(gbk("这里是alice_hero的房屋。")), std::string::npos) << other->text;
    // Nobody answers north of the aisle any more.
    size_t fromB = b.p.mark(100);
    turn(b, e2e::kFaceNorth);
    EXPECT_FALSE(awaitWindow(b, fromB, -1, 1000)) << "the master still stands at its row cell";

    // Bob's late YES to his old offer takes nothing.
    fromB = b.p.mark(100);
    send(b, *offerB, kYes, "");
    EXPECT_FALSE(b.p.toldFrom(fromB, gbk("把房屋权利书交给对方"), 1500));
    EXPECT_FALSE(awaitWindow(b, fromB, -1, 100));
    EXPECT_EQ(houseFile(), file);

    // Bob alone at the entrance is refused: he holds no contract.
    fromB = b.p.mark(100);
    pg(b, kFaceNorthEast);
    EXPECT_TRUE(b.p.toldFrom(fromB, gbk("你并没有和此房屋打契约。")));
    // The refusal puts him back on his cell with a new walk sequence.
    b.seq = seqFrom(b.p, fromB, b.seq);

    // The mine master has nobody to name yet; alice drops a mine mark reading "Ann" on its cell, and
    // within its watch the mine is named after Ann and the master stands beside the entrance.
    ASSERT_NO_FATAL_FAILURE(walkTo(a, Master::MineMaster));
    const auto unnamed = face(a, Master::MineMaster);
    ASSERT_TRUE(unnamed) << "no mine master window";
    EXPECT_EQ(unnamed->number, 0);
    EXPECT_NE(unnamed->text.find(gbk("这里是。\n解放了这座矿山的是。")), std::string::npos) << unnamed->text;
    e2e::walk(a, "g");
    turn(a, e2e::kFaceEast);
    fromA = a.p.mark(200);
    a.p.c.sendLine(Line("QpfE").i(a.x).i(a.y).i(0).i(kMarkSlot));
    const auto gone = a.p.findFrom(
        fromA, "nsY",
        [](const std::string& l) {
            const auto d = e2e::describedIn(l, gbk("矿山管理员"));
            return d.size() > 3 && d[2] == std::to_string(e2e::kMineMasterMoved.x) &&
                   d[3] == std::to_string(e2e::kMineMasterMoved.y);
        },
        12000);
    EXPECT_TRUE(gone) << "the mine master did not go beside the entrance";
    const e2e::SampleFloors floors(inst->dir(), 64);
    ASSERT_TRUE(floors.ok());
    const std::string there =
        floors.route(1000, a.x, a.y, e2e::kMineMasterMoved.x, e2e::kMineMasterMoved.y + 1);
    ASSERT_FALSE(there.empty()) << "no way to the mine master";
    e2e::walk(a, there);
    const auto named = faceTo(a, e2e::kFaceNorth);
    ASSERT_TRUE(named) << "no mine master window beside the entrance";
    EXPECT_NE(named->text.find(gbk("这里是「Ann矿山」。\n解放了这座矿山的是Ann。")), std::string::npos)
        << named->text;
    const std::string back =
        floors.route(1000, a.x, a.y, e2e::masterSpot(Master::HouseWarp2).x, e2e::kMasterAisleY);
    ASSERT_FALSE(back.empty());
    e2e::walk(a, back);

    // Bob joins alice's party, facing her.
    for (Walker* w : {&a, &b}) {
        w->p.c.sendLine(Line("dcMv").i(1));  // bit 0: accepts party requests
        ASSERT_TRUE(w->p.next("SkBD"));
    }
    turn(b, e2e::kFaceEast);
    fromB = b.p.mark(100);
    b.p.c.sendLine(Line("zn").i(b.x).i(b.y).i(1));
    if (!b.p.sawLine(fromB, "bNY 1 1 \n")) {
        std::string seen;
        for (size_t k = fromB; k < b.p.lines.size(); ++k) seen += b.p.lines[k];
        FAIL() << "bob did not join alice: " << seen;
    }

    // The pilot: only bob carries the map, both get the order; asked again, it says they have it.
    ASSERT_NO_FATAL_FAILURE(walkTo(a, Master::Pilot));
    fromA = a.p.mark(200);
    fromB = b.p.mark(100);
    turn(a, e2e::kFaceNorth);
    EXPECT_TRUE(b.p.toldFrom(fromB, gbk("失去了领航图。"))) << "bob's map was not taken";
    EXPECT_TRUE(a.p.toldFrom(fromA, gbk("得到了讨伐令。"))) << "alice got no order";
    EXPECT_TRUE(b.p.toldFrom(fromB, gbk("得到了讨伐令。"))) << "bob got no order";
    EXPECT_FALSE(a.p.toldFrom(fromA, gbk("失去了"), 100)) << "alice lost something";
    EXPECT_TRUE(logHas("item.log", "AutoEventDel"));
    EXPECT_TRUE(logHas("item.log", "AutoEventAdd"));
    fromA = a.p.mark(200);
    fromB = b.p.mark(100);
    turn(a, e2e::kFaceNorth);
    EXPECT_TRUE(heardFrom(a.p, fromA, gbk("你们都已经有讨伐令了。"))) << "alice was not told";
    EXPECT_TRUE(heardFrom(b.p, fromB, gbk("你们都已经有讨伐令了。"))) << "bob was not told";

    // Alice at the entrance takes bob into her room.
    ASSERT_NO_FATAL_FAILURE(walkTo(a, Master::HouseWarp2));
    fromA = a.p.mark(200);
    fromB = b.p.mark(100);
    pg(a, e2e::kFaceNorth);
    const Place roomA = placeFrom(a.p, fromA);
    const Place roomB = placeFrom(b.p, fromB);
    EXPECT_EQ(roomA.map, 3) << "alice is not in a house room";
    EXPECT_GT(roomA.floor, 0);
    EXPECT_EQ(roomB.map, roomA.map);
    EXPECT_EQ(roomB.floor, roomA.floor) << "bob is not in alice's room";

    // After a restart the house is still alice's: carol, back where she left, hears whose it is.
    e2e::leave(a.p.c);
    e2e::leave(b.p.c);
    ASSERT_NO_FATAL_FAILURE(startServer());
    EXPECT_EQ(houseFile(), file);
    ASSERT_NO_FATAL_FAILURE(e2e::enterAgain(c.p, inst->port(), "carol"));
    const Place left = placeFrom(c.p, 0);
    c.x = left.x;
    c.y = left.y;
    c.seq = e2e::walkSequence(c.p);
    c.p.pump(300);
    if (c.y != e2e::kMasterAisleY || c.x != e2e::masterSpot(Master::HouseMaster).x) {
        ASSERT_NO_FATAL_FAILURE(walkTo(c, Master::HouseMaster));
    }
    const auto still = faceTo(c, e2e::kFaceSouth);
    ASSERT_TRUE(still) << "no house master at the rented cell after the restart";
    EXPECT_EQ(still->number, 9);
    EXPECT_NE(still->text.find(gbk("这里是alice_hero的房屋。")), std::string::npos) << still->text;
}

}  // namespace

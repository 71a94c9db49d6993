// The sample's masters, house and field NPCs for the end-to-end programs: their places, the way to them
// and the items a visitor brings them.
#include "support/e2e_masters.h"

#include <gtest/gtest.h>

namespace e2e {

// Rows must stay in the enumerators' order, because masterSpot uses the enum value as an index.
// The direction is the one the player turns to, so the row at y 134 carries kFaceNorth.
const MasterSpot kMasterSpots[15] = {
    {Master::Jobsmaster, "Jobsmaster", "职业导师", 143, kMasterNorthY, kFaceNorth},
    {Master::Disemployment, "Disemployment", "辞职顾问", 144, kMasterNorthY, kFaceNorth},
    {Master::Skillmaster, "Skillmaster", "剑术导师", 145, kMasterNorthY, kFaceNorth},
    {Master::Skillmasterd, "Skillmasterd", "技能大师", 146, kMasterNorthY, kFaceNorth},
    {Master::Titleman, "Titleman", "称号说明员", 147, kMasterNorthY, kFaceNorth},
    {Master::Equipman, "Equipman", "装备说明员", 148, kMasterNorthY, kFaceNorth},
    {Master::GoldRanking, "GoldRanking", "财富榜管理员", 149, kMasterNorthY, kFaceNorth},
    {Master::DuelRanking, "DuelRanking", "决斗榜管理员", 150, kMasterNorthY, kFaceNorth},
    {Master::HouseMaster, "HouseMaster", "房屋管理员", 151, kMasterNorthY, kFaceNorth},
    {Master::HouseWarp2, "HouseWarp2", "房屋入口", 152, kMasterNorthY, kFaceNorth},
    {Master::Pilot, "Pilot", "领航员", 153, kMasterNorthY, kFaceNorth},
    {Master::MineMaster, "MineMaster", "矿山管理员", 154, kMasterNorthY, kFaceNorth},
    {Master::WatchEvent, "WatchEvent", "看守人", 155, kMasterNorthY, kFaceNorth},
    {Master::BossBox, "BossBox", "首领宝箱", 143, kMasterSouthY, kFaceSouth},
    {Master::StandEnemy, "StandEnemy", "守卫怪物", 145, kMasterSouthY + 1, kFaceSouth},
};

// The enum value is the array index: Master::Pilot is 10 and picks the row at x 153. A new NPC
// needs its enumerator and its row at the same position.
const MasterSpot& masterSpot(Master m) {
    return kMasterSpots[static_cast<int>(m)];
}

StoredItem masterItem(int id, int slot, const std::string& memo) {
    struct Named {
        int id;
        const char* name;
    };
    static constexpr Named kNames[] = {{kMineMark, "矿山之证"},
                                       {kHouseDeed, "房屋权利书"},
                                       {kPilotMap, "领航图"},
                                       {kHuntingOrder, "讨伐令"}};
    constexpr int kMiscType = 26;
    StoredItem it{.slot = slot, .id = id, .image = 24012, .type = kMiscType, .level = 1, .memo = memo};
    // An id outside kNames leaves both names empty; the check below then fails the test, but the
    // item is still returned.
    for (const Named& n : kNames)
        if (n.id == id) it.firstName = it.trueName = n.name;
    EXPECT_FALSE(it.firstName.empty()) << "not one of the masters' items: " << id;
    return it;
}

// ---- the fixture -------------------------------------------------------------------------------------

void MasterTest::walkTo(Walker& w, Master m) {
    const MasterSpot& spot = masterSpot(m);
    std::string path;
    int x = w.x;
    // A walker outside the aisle must stand at or west of column 142 and at or south of y 135: the
    // differences become unsigned lengths, so a negative one would ask for an enormous string.
    if (w.y != kMasterAisleY) {
        // East onto the street's column clear of the elder, then north past the treasure box into the
        // aisle.
        path += std::string(static_cast<size_t>(kMasterAisleEntryX - w.x), 'c');
        path += std::string(static_cast<size_t>(w.y - kMasterAisleY), 'a');
        x = kMasterAisleEntryX;
    }
    // From the entry column 142 to the pilot at 153 this adds eleven 'c' steps; from 153 back to
    // the boss box at 143, ten 'g' steps. Equal columns add nothing.
    path += spot.x > x ? std::string(static_cast<size_t>(spot.x - x), 'c')
                       : std::string(static_cast<size_t>(x - spot.x), 'g');
    walk(w, path);
    // Confirms that the walk ended on the aisle cell, since face only turns the walker and relies
    // on that position.
    EXPECT_EQ(w.x, spot.x);
    EXPECT_EQ(w.y, kMasterAisleY);
}

std::optional<ShopWindow> MasterTest::face(Walker& w, Master m, int window) {
    return faceTo(w, masterSpot(m).dir, window);
}

}  // namespace e2e

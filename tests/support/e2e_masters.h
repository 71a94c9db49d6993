#pragma once
// What the end-to-end programs of the sample's masters, house and field NPCs share: where each of them
// stands, the cell a player talks to it from and the way there, the cells their arguments name, and the
// items and flags a visitor needs for them. Windows, gold and answering come from e2e_npc.h.

#include <optional>

#include "support/e2e_npc.h"

namespace e2e {

// ---- where the NPCs stand ----------------------------------------------------------------------------

// North of the login point, clear of the stump battles of the encounter area 147-151 x 138-142: one
// row at y 134 facing south, one at y 136 facing north, and the walkable row y 135 between them from
// which each is talked to. The standing enemy stands apart at (145, 137), two cells south of the aisle.
enum class Master {
    Jobsmaster,
    Disemployment,
    Skillmaster,
    Skillmasterd,
    Titleman,
    Equipman,
    GoldRanking,
    DuelRanking,
    HouseMaster,
    HouseWarp2,
    Pilot,
    MineMaster,
    WatchEvent,
    BossBox,
    StandEnemy,
};
struct MasterSpot {
    Master master;
    const char* type;  // the type column of npc.txt
    const char* name;  // its name there, UTF-8
    int x, y;          // where the NPC stands
    int dir;           // the direction a player on its aisle cell (x, kMasterAisleY) turns to face it
};
inline constexpr int kMasterAisleY = 135;
inline constexpr int kMasterNorthY = 134, kMasterSouthY = 136;
// The aisle is entered from the north-south street at this column, walking north from the login point.
inline constexpr int kMasterAisleEntryX = 142;
// The row of every NPC, in the order of Master.
extern const MasterSpot kMasterSpots[15];
const MasterSpot& masterSpot(Master m);

// ---- the cells their arguments name ------------------------------------------------------------------

struct Cell {
    int floor, x, y;  // on map set 0
};
// The house master stands at its row cell while house 1 is free and at this cell (facing north, talked
// to from (151, 135) facing south) while it is rented; the door cell gets object image 202 when rented.
inline constexpr Cell kHouseRentedCell{1000, 151, 136};
inline constexpr Cell kHouseDoorCell{1000, 151, 133};
inline constexpr int kHouseId = 1;
inline constexpr const char* kHouseFile = "house/1000_151_133";  // in the server's working directory
// The mine master watches its aisle cell for the mine mark; freed, it goes beside the entrance (the
// cell north-west of it).
inline constexpr Cell kMineWatchedCell{1000, 154, 135};
inline constexpr Cell kMineEntrance{1000, 156, 132};
inline constexpr Cell kMineMasterMoved{1000, 155, 131};
// Where the winners against the standing enemy and the boss box's party are sent.
inline constexpr Cell kStandEnemyWinners{1000, 144, 131};
inline constexpr Cell kBossBoxDestination{1000, 146, 131};
// The watcher hears whatever happens within this many cells (the larger coordinate difference).
inline constexpr int kWatchRange = 9;

// ---- items, flags and texts ----------------------------------------------------------------------------

inline constexpr int kMineMark = 19111;      // 矿山之证: its memo names who freed the mine
inline constexpr int kHouseDeed = 19120;     // 房屋权利书: taken by the house master for a contract
inline constexpr int kPilotMap = 19121;      // 领航图: the pilot's required item
inline constexpr int kHuntingOrder = 19122;  // 讨伐令: the pilot's reward, taken by the standing enemy
// The job master serves line 1 (jobs 1, 2, 3, 4 for ranks 1-4; job 4 剑圣 costs 20,000, needs fame 800
// and skill 1 at level 5); promotion to rank n (2-7) needs end-event flag 99 + n.
inline constexpr int kJobLine = 1;
inline constexpr int kRankFlagBase = 99;
inline constexpr int kChangeLineCost = 500;
// The skill master teaches skill 1 (剑术: 100 gold, one slot).
inline constexpr int kTaughtSkill = 1;
// Message texts the rows name (data/msgtxt.txt), for checking what a window or line says.
inline constexpr int kMsgJobJoined = 3411;     // the job master: the player has joined
inline constexpr int kMsgTitleLine = 3460;     // what the title teller says
inline constexpr int kMsgPilotHave = 3472;     // the pilot: everyone already has the reward
inline constexpr int kMsgEnemyLacking = 3482;  // the standing enemy: a member lacks the order
inline constexpr int kMsgWatchLine = 3490;     // the watcher's line for dropped gold

// One of the items above as a stored bag row (one of a kind, type 26).
StoredItem masterItem(int id, int slot, const std::string& memo = "");

// ---- the fixture -------------------------------------------------------------------------------------

// A server test on the sample with two visitors' accounts (those of NpcTest).
class MasterTest : public NpcTest {
  protected:
    // Walks from the login point to the aisle cell of the NPC (the walker must stand at the login point
    // or already in the aisle). For the standing enemy: its column's aisle cell, two cells from it.
    void walkTo(Walker& w, Master m);
    // Turns the walker to the NPC (it must stand on its aisle cell) and waits for a window of number
    // `window` (any number when -1).
    std::optional<ShopWindow> face(Walker& w, Master m, int window = -1);
};

}  // namespace e2e

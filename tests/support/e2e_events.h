#pragma once
// What the end-to-end programs of the sample's changer and arena guard share: where each stands, the cell
// a player talks to it from and the way there, the cells, images, item and texts their scripts name.
// Walking, turning and windows come from e2e_npc.h.

#include <optional>

#include "support/e2e_masters.h"
#include "support/e2e_npc.h"

namespace e2e {

// ---- where the NPCs stand ----------------------------------------------------------------------------

// East of the login point: one row at y 149 facing north, each talked to from the cell north of it on
// the login point's own row y 148 (facing south). The way there is the login row walked east; it passes
// south of the harbour clerk (148, 147) and north of the street cells the changer warps to.
enum class EventNpc {
    Changer,     // data/npc/changer.txt: a new look for the party, a visit, flowers, a warp
    ArenaGuard,  // data/npc/arena.txt: a battle against the training stump for the order's bearers
};
struct EventSpot {
    EventNpc npc;
    const char* type;    // the type column of npc.txt ("Event")
    const char* name;    // its name there, UTF-8
    const char* script;  // its script under data/npc/
    int x, y;            // where the NPC stands
    int dir;             // the direction a player on its aisle cell (x, kEventAisleY) turns to face it
    int image;           // its image
};
inline constexpr int kEventFloor = 1000;
inline constexpr int kEventRowY = 149, kEventAisleY = 148;
// The row of every NPC, in the order of EventNpc.
extern const EventSpot kEventSpots[2];
const EventSpot& eventSpot(EventNpc n);

// ---- the changer ---------------------------------------------------------------------------------------

// "shapenext 100301": the image the talker's party sees it with (others keep seeing its own image).
inline constexpr int kChangerShape = 100301;
// "setobject 0,1000,153,149,202": the cell east of it gets the flowers' object image (walkable).
inline constexpr Cell kFlowerCell{1000, 153, 149};
inline constexpr int kFlowerImage = 202;
// "warp" with three groups: the talker and its party land on one of these street cells.
inline constexpr Cell kChangerWarps[3] = {{1000, 143, 150}, {1000, 145, 150}, {1000, 147, 150}};
// "setvisitor +1" raises the count by this much a talk.
inline constexpr int kChangerVisitStep = 1;

// ---- the arena guard -----------------------------------------------------------------------------------

// "encount 2|0,1000,141,148|19122|-1|2051|2052|0|2053|1|2": trigger 2 (talk only), winners sent to the
// login point, the hunting order required and taken from every member (-1), the minutes it stays hidden
// after a defeat, and the one encounter group (2, the training stump alone, always in the first place).
inline constexpr int kArenaOrder = 19122;  // 讨伐令 (also the standing enemy's)
inline constexpr Cell kArenaWinners{1000, 141, 148};
inline constexpr int kArenaMinutes = 1;
inline constexpr int kArenaGroup = 2;
inline constexpr int kArenaEnemy = 3;  // the training stump

// ---- texts the scripts name (data/msgtxt.txt) --------------------------------------------------------

inline constexpr int kMsgChanger = 2050;         // the changer's line before the warp
inline constexpr int kMsgArenaChallenge = 2051;  // said to the party before the battle
inline constexpr int kMsgArenaRefusal = 2052;    // a trigger that does not fit
inline constexpr int kMsgArenaNoOrder = 2053;    // a member lacks the hunting order

// ---- the fixture -------------------------------------------------------------------------------------

// A server test on the sample with two visitors' accounts (those of NpcTest).
class EventTest : public NpcTest {
  protected:
    // Walks from the login point to the aisle cell of the NPC (the walker must stand at the login point
    // or already on the aisle row).
    void walkTo(Walker& w, EventNpc n);
    // Turns the walker to the NPC (it must stand on its aisle cell), which talks to it.
    static void turnTo(Walker& w, EventNpc n);
    // The same, waiting for a window of number `window` (any number when -1).
    std::optional<ShopWindow> face(Walker& w, EventNpc n, int window = -1);
};

}  // namespace e2e

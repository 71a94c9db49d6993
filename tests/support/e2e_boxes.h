#pragma once
// What the end-to-end programs of the sample's chest, dust box, sound post, night watcher, conductor,
// face changer and exchanger share: where each of them stands, the cell a player talks to it from and
// the way there, the items, texts and numbers their rows name. Windows, gold and answering come from
// e2e_npc.h.

#include <optional>

#include "support/e2e_masters.h"
#include "support/e2e_npc.h"

namespace e2e {

// ---- where the NPCs stand ----------------------------------------------------------------------------

// West of the login point along the east-west street: one row at y 152 facing north, and the walkable
// row y 151 above it from which each is talked to (facing south). The aisle is entered from the login
// point by the street's column x 142 and runs south of the training stump's area (130-134, 146-150).
// The sound post and the night watcher stand further west, more than a view (11 cells) away from the
// aisle cells of the others and from every other NPC of the town, so that their answers to steps reach
// only the players who go there.
enum class Box {
    Chest,        // ItemboxEX type 4: opened with the chest key, 70-100 % of 500 gold to each member
    DustBox,      // destroys what is dropped onto it
    Conductor,    // Vehicle: its car stands south of it
    FaceChanger,  // orthopedist
    Exchanger,
    SoundPost,  // SEPlay: sound 5 at its own cell
    Watcher,    // WatchEx: data/npc/watchex.txt, shown in phase bits 8 only
};
struct BoxSpot {
    Box box;
    const char* type;    // the type column of npc.txt
    const char* name;    // its name there, UTF-8
    const char* script;  // its script under data/npc/, or null
    int x, y;            // where the NPC stands
    int dir;             // the direction a player on its aisle cell (x, kBoxAisleY) turns to face it
};
inline constexpr int kBoxFloor = 1000;
inline constexpr int kBoxRowY = 152, kBoxAisleY = 151;
// The aisle is entered from the login point walking south along this column.
inline constexpr int kBoxAisleEntryX = 142;
// The row of every NPC, in the order of Box.
extern const BoxSpot kBoxSpots[7];
const BoxSpot& boxSpot(Box b);

// ---- the numbers of the rows ---------------------------------------------------------------------------

// The chest (argument "0|1|500|0|0|0|0|18602|4"): gold per member, the minutes until it shows again.
inline constexpr int kChestGold = 500, kChestMinutes = 1;
inline constexpr int kChestGoldLeast = kChestGold * 70 / 100;  // each member gets 350 to 500
inline constexpr int kChestImage = 100301;
// The sound post plays this sound at its own cell (argument "-1|-1|5").
inline constexpr int kSound = 5;
// The watcher shows only while the game day's phase bit is 8 (its phases column); image while shown.
inline constexpr int kWatcherPhases = 8;
inline constexpr int kWatcherImage = 100300;
// The conductor: its car's image (two seats), the fare, the ride's seconds each way, the car's cell
// (relative (0, 1): south of the conductor) and the market cell the ride ends at.
inline constexpr int kCarImage = 110785, kCarSeats = 2, kFare = 100, kRideSeconds = 2;
inline constexpr int kCarX = 126, kCarY = kBoxRowY + 1;
inline constexpr Cell kRideDestination{1001, 30, 20};
// The face changer's price.
inline constexpr int kFacePrice = 1000;

// ---- items ---------------------------------------------------------------------------------------------

inline constexpr int kChestKey = 18602;  // 宝箱钥匙 (ITEMBOX_useKey): comes as a stack of 2, stacks to 5
inline constexpr int kRideTicket = 19123;  // 乘车券
inline constexpr int kFaceTicket = 19124;  // 整容券
inline constexpr int kOldBadge = 620000;   // 旧徽章, stacks to 10: renewed into kNewBadge
inline constexpr int kOldMedal = 620001;   // 旧勋章, stacks to 10: renewed into kNewMedal
inline constexpr int kNewBadge = 620019, kNewBadgeStack = 10;  // 新徽章
inline constexpr int kNewMedal = 620020, kNewMedalStack = 3;  // 新勋章: a stack of 5 old medals is refused

// A stack of `remain` of one of the items above (or the sword the dust box tests drop, 10) as a stored
// bag row: judged, with the sample's names and stack size.
StoredItem boxItem(int id, int slot, int remain = 1);

// ---- texts the rows name (data/msgtxt.txt) ------------------------------------------------------------

// The conductor's field 10 + k is text kMsgCarBase + k: 0 offer (412), 1 farewell (413), 2 the party
// fits (414), 3 too little gold (415), 4 no ticket (416), 5 boarding (417), 6 too large a party (418),
// 7 the status while away (419, "%t" the time until it is back).
inline constexpr int kMsgCarBase = 3700;
inline constexpr int kMsgCarOffer = 3700, kMsgCarStatus = 3707;
// The face changer's field k (0-9) is text kMsgFaceBase + k: 0 offer (394), 1 farewell, 2 no ticket
// (395), 3 ticket found (395), 4 enough gold (396), 5 too little gold (396), 6 face selection (397),
// 7 confirmation (398), 8 done (398), 9 closing (399).
inline constexpr int kMsgFaceBase = 3710;
// The exchanger's field k is text kMsgExchangeBase + k: 0 greeting (403), 1 second page (404),
// 2 question (405), 3 declined, 5 nothing to exchange, 6 none exchanged, 7 exchanged, 8 some refused;
// field 4 is -1 (not read).
inline constexpr int kMsgExchangeBase = 3720;
// The night watcher's line (data/npc/watchex.txt).
inline constexpr int kMsgWatcherLine = 3760;

// ---- the fixture -------------------------------------------------------------------------------------

// A server test on the sample with two visitors' accounts (those of NpcTest).
class BoxTest : public NpcTest {
  protected:
    // Walks from the login point to the aisle cell of the NPC (the walker must stand at the login point
    // or already in the aisle).
    void walkTo(Walker& w, Box b);
    // Turns the walker to the NPC (it must stand on its aisle cell) and waits for a window of number
    // `window` (any number when -1).
    std::optional<ShopWindow> face(Walker& w, Box b, int window = -1);
};

}  // namespace e2e

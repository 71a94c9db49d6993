#pragma once
// What the end-to-end programs of the sample's boards, window guide, time card, charm and spirit men,
// trades, potion counters and player search share: where each of them stands, the cell a player talks
// to it from and the way there, the items, texts and files their rows name. Windows, gold and answering
// come from e2e_npc.h.

#include <optional>
#include <string>

#include "support/e2e_npc.h"

namespace e2e {

// ---- where the NPCs stand ----------------------------------------------------------------------------

// North-west of the login point, clear of the masters' street (x 142) and of the stump areas: one row
// at y 138 facing south, and the walkable row y 139 below it from which each is talked to (facing
// north). Every NPC of the row is alone in its column, so the cells north of the row and east of the
// first board (141, 138) are free for a second visitor.
enum class Board {
    Dengon,     // the board that keeps the posts
    Dengon2,    // a second board showing and keeping the same posts
    Windowman,  // data/npc/wm.txt
    Timecard,
    Charm,
    Spiritman,
    SimpleTrade,    // a potion for a short sword
    Brushman,       // copper swords for potions
    ItemCountTake,  // collects five potions
    ItemCountSell,  // sells potions at 10 gold
    PlayerSearch,
};
struct BoardSpot {
    Board board;
    const char* type;    // the type column of npc.txt
    const char* name;    // its name there, UTF-8
    const char* script;  // its script under data/npc/, or null
    int x, y;            // where the NPC stands
    int dir;             // the direction a player on its aisle cell (x, kBoardAisleY) turns to face it
};
inline constexpr int kBoardRowY = 138, kBoardAisleY = 139;
// The aisle is entered from the north-south street at this column, walking north from the login point.
inline constexpr int kBoardAisleEntryX = 142;
// The row of every NPC, in the order of Board.
extern const BoardSpot kBoardSpots[11];
const BoardSpot& boardSpot(Board b);

// ---- files -------------------------------------------------------------------------------------------

// The first board's key column (npc.txt column 4): the second board's argument.
inline constexpr int kBoardKey = 3600;
// Both boards' posts, in the server's working directory (the first board's position).
inline constexpr const char* kBoardFile = "Dengon/0_1000_140_138";
// The work file of a counter in the server's working directory: "store/itemcount/cnt_0_1000_<x>_<y>".
std::string counterFile(Board b);

// ---- items, prices and the other numbers of the rows ---------------------------------------------------

inline constexpr int kPotion = 12;  // 生命药水: comes as a stack of 10, stacks to 20
inline constexpr int kPotionStack = 20;
inline constexpr int kShortSword = 10;  // 短剑: the trade's reward
inline constexpr int kCopperSword = 2;  // 铜剑: the brush man's good (not stacking)
// The brush man: currency the potion, its good in its item slot 0, one sword a purchase at 10 potions.
inline constexpr int kBrushCurrency = kPotion, kBrushSlot = 0, kBrushUnits = 1, kBrushPrice = 10;
// The counters: the collector takes potions until 5 are in; the seller starts with 100 at 10 gold each.
inline constexpr int kCounterTotal = 5, kSellerStock = 100, kSellerGold = 10;
inline constexpr int kCounterCollecting = 0, kCounterSelling = 1;
// The spirit man's price percentage (its field 0), and the gold a mini mail costs (setup.cf mailcharge).
inline constexpr int kSpiritPercent = 50;
inline constexpr int kMailCharge = 10;

// ---- texts the rows name (data/msgtxt.txt) ------------------------------------------------------------

// The window guide: its question (YES, NO), YES's window (OK only), NO's selection (options 1 and 2,
// close) and the two options' windows.
inline constexpr int kMsgGuideAsk = 3610, kMsgGuideYes = 3611, kMsgGuideSelect = 3612;
inline constexpr int kMsgGuideOption1 = 3613, kMsgGuideOption2 = 3614;
// The time card's field k is text kMsgTimecardBase + k: 0 opening while stopped, 1 minute word,
// 2 start question, 3 stop question, 4 started, 5 stopped, 6 hour word, 7 opening while running.
inline constexpr int kMsgTimecardBase = 3620;
// The charm man's field k is text kMsgCharmBase + k: 0 question, 1 price (price, gold), 2 done,
// 3 too little gold, 4 charm full.
inline constexpr int kMsgCharmBase = 3630;
// The spirit man's field k (1-9) is text kMsgSpiritBase + k: 1-5 the price question's pieces, 6 healed,
// 7 nothing to heal, 8 declined, 9 too little gold.
inline constexpr int kMsgSpiritBase = 3640;
// The trade: thanks, already owned, the request (the potion's name), full bag.
inline constexpr int kMsgTradeThanks = 3650, kMsgTradeOwned = 3651, kMsgTradeRequest = 3652;
inline constexpr int kMsgTradeFull = 3653;
// The brush man: greeting, the three head lines of its list, after a purchase.
inline constexpr int kMsgBrushGreeting = 3660, kMsgBrushHead1 = 3661, kMsgBrushAfter = 3664;
// The counters' main window text, the four texts of the counting window follow it, then the line said
// after a deposit or a purchase.
inline constexpr int kMsgTakeMain = 3670, kMsgTakeAfter = 3675;
inline constexpr int kMsgSellMain = 3680, kMsgSellAfter = 3685;

// A judged stack of `remain` potions as a stored bag row.
StoredItem potionStack(int slot, int remain);
// A judged short sword or copper sword as a stored bag row.
StoredItem swordItem(int id, int slot);

// ---- the fixture -------------------------------------------------------------------------------------

// A server test on the sample with two visitors' accounts (those of NpcTest).
class BoardTest : public NpcTest {
  protected:
    // Walks from the login point to the aisle cell of the NPC (the walker must stand at the login point
    // or already in the aisle).
    void walkTo(Walker& w, Board b);
    // Turns the walker to the NPC (it must stand on its aisle cell) and waits for a window of number
    // `window` (any number when -1).
    std::optional<ShopWindow> face(Walker& w, Board b, int window = -1);
    // The player search answers with "DyAG" lines: turns to it and waits for one (window `window`, any
    // when -1), and answers one of them waiting for the next.
    std::optional<ShopWindow> faceSearch(Walker& w, int window = -1);
    std::optional<ShopWindow> replySearch(Walker& w, const ShopWindow& to, int button,
                                          const std::string& text, int next = -1, int waitMs = kWaitMs);
    // Waits for a "DyAG" window of number `number` (any when -1) among the lines from `from` on.
    static std::optional<ShopWindow> awaitSearchWindow(Walker& w, size_t from, int number,
                                                       int waitMs = kWaitMs);
};

}  // namespace e2e

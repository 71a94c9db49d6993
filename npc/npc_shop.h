#pragma once
// What the trading and service NPC types (bank, shops, healers, doctor, pet and technique shops, judge,
// repair, dust bin) share: one constant row per type run by one dispatcher, the open-window record that
// lets a reply act only on the window it answers, the list buffer, the text centring, the gold and the
// item delivery helpers.

#include <cstddef>
#include <cstdint>
#include <string>

#include "npc/npc_types.h"

struct Chara;

// ---- where a player must stand ----------------------------------------------------------------------------
// A player reaches the NPC when any of the filled tests holds (0 leaves a test out):
// - faceToFace: the two look at each other within that many cells (NPC_isFaceToFace), and, when
//   faceDistance is above 0, stand at most faceDistance apart;
// - facing: the player looks at the NPC within that many cells (NPC_isFacingTarget);
// - distance: the two stand at most that many cells apart (NPC_getDistance).
struct NpcShopReach {
    int faceToFace;
    int faceDistance;
    int facing;
    int distance;
};
// Talking to most of these types: face to face within 2 at a distance of at most 2, or facing within 1.
constexpr NpcShopReach NPC_SHOP_TALK_REACH = {2, 2, 1, 0};

bool NPC_ShopInReach(const Chara* player, const Chara* npc, const NpcShopReach& reach);

// ---- one type ---------------------------------------------------------------------------------------------
// The constant row of one NPC type. The dispatcher sets the kind, runs `init` (which reads the argument),
// and hands a talk or a reply to the type only from a player with a live connection (never a script-made
// player), standing where the row says; a reply also has to answer the window last sent to that player
// by this NPC (see NPC_ShopSendWindow), and is then looked up in the window rows, exactly.
// A type that sets no kind of its own keeps the one the NPC was made with.
constexpr int NPC_SHOP_KEEP_KIND = 0;

struct NpcShopType {
    int kind;                 // Chara slot 3 of the NPC, or NPC_SHOP_KEEP_KIND
    NpcInitFunc init;         // may be empty; 0 refuses the NPC
    NpcTalkedFunc talked;     // may be empty
    NpcShopReach talkReach;   // where a talker stands
    NpcShopReach replyReach;  // where a replier stands
    const NpcWindowHandlerEntry* windows;
    int windowRows;
    bool keepsWindow;  // a reply leaves the open-window record as it is (the bank's page stays open)
};

int NPC_ShopRunInit(const NpcShopType& type, Chara* npc);
void NPC_ShopRunTalked(const NpcShopType& type, Chara* npc, Chara* talker, const char* text, int color,
                       int mode);
void NPC_ShopRunWindowTalked(const NpcShopType& type, Chara* npc, Chara* player, int seqNo, int button,
                             const char* data);

// The handler slots of a row, for the NPC type table: `.init = NPC_ShopInit<NpcHealerType>` and so on.
template <const NpcShopType& T>
int NPC_ShopInit(Chara* npc) {
    return NPC_ShopRunInit(T, npc);
}
template <const NpcShopType& T>
void NPC_ShopTalked(Chara* npc, Chara* talker, const char* text, int color, int mode) {
    NPC_ShopRunTalked(T, npc, talker, text, color, mode);
}
template <const NpcShopType& T>
void NPC_ShopWindowTalked(Chara* npc, Chara* player, int seqNo, int button, const char* data) {
    NPC_ShopRunWindowTalked(T, npc, player, seqNo, button, data);
}

// The rows of the types (each in its own file).
extern const NpcShopType NpcJobsmasterType;     // 1
extern const NpcShopType NpcBoltacType;         // 5
extern const NpcShopType NpcItemshopType;       // 6
extern const NpcShopType NpcHealerType;         // 7
extern const NpcShopType NpcItemshop2Type;      // 15
extern const NpcShopType NpcItemshop3Type;      // 16
extern const NpcShopType NpcWindowhealerType;   // 17
extern const NpcShopType NpcInjurydoctorType;   // 20
extern const NpcShopType NpcJudgemanType;       // 22
extern const NpcShopType NpcRepairmanType;      // 23
extern const NpcShopType NpcBankmanType;        // 24
extern const NpcShopType NpcDisemploymentType;  // 33
extern const NpcShopType NpcTechshopType;       // 26
extern const NpcShopType NpcPetshopType;        // 36
extern const NpcShopType NpcItemBoxType;        // 49
extern const NpcShopType NpcWindowhealer2Type;  // 38
extern const NpcShopType NpcDustType;           // 40
extern const NpcShopType NpcOrthopedistType;    // 53
extern const NpcShopType NpcTechshopEXType;     // 58
extern const NpcShopType NpcExchangerType;      // 59

// ---- the player's side: connection and open window --------------------------------------------------------
// The connection of a player that can be answered (a player in use, not a script-made one, not leaving,
// with a live connection), or -1.
int NPC_ShopPlayerFd(Chara* player);
// Sends window `seqNo` at the NPC's object to the player and records it, with the NPC, as the window
// open for that player. Every later window sent to the player (by any NPC, event, script or the server
// itself) replaces the record, so only the window last sent can be answered. False when the player
// cannot be answered (nothing sent).
bool NPC_ShopSendWindow(Chara* player, Chara* npc, int windowType, int buttons, int seqNo, const char* text);
// Sends a new state of the window open (at the object of `at`) and leaves the record as it is: the
// bank's page after a change or a page turn stays answerable. False when the player cannot be answered.
bool NPC_ShopUpdateWindow(Chara* player, const Chara* at, int windowType, int buttons, int seqNo,
                          const char* text);
// True when the player's open window is `seqNo` sent by this NPC (npc may be the player itself, for the
// windows a player opens on its own object).
bool NPC_ShopWindowIsOpen(const Chara* player, const Chara* npc, int seqNo);
// As NPC_ShopWindowIsOpen, and forgets the record when it matches: one reply per window sent.
bool NPC_ShopTakeWindow(Chara* player, const Chara* npc, int seqNo);
// Forgets the player's open window.
void NPC_ShopCloseWindow(Chara* player);

// ---- reply numbers ----------------------------------------------------------------------------------------
// A reply's number read as the client writes it: leading blanks, a sign, the decimal digits up to the
// first other character (0 when there are none). False, nothing stored, when the number does not fit
// 32 bits: such a reply is refused.
bool NPC_ShopReadInt(const char* text, int* out);
// The "|" fields of a reply, each read as NPC_ShopReadInt reads it, into out[0..max): the number of
// fields the text holds (at most max; an empty text holds none), or -1 when one of those read does not
// fit 32 bits.
int NPC_ShopReadInts(const char* text, int* out, int max);

// ---- the list buffer --------------------------------------------------------------------------------------
// A window list of rows, each ending in "|", within 32,768 bytes (terminator included): a row that does
// not fit ends the list, and every later row stays out too. text() drops the last "|".
class NpcShopList {
  public:
    static constexpr size_t kSize = 32768;
    void clear();
    // False when the row did not fit (or an earlier one did not): the list ends before it.
    bool add(const char* row);
    bool addf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool full() const { return full_; }
    bool empty() const { return text_.empty(); }
    // The list without its last "|".
    std::string text() const;

  private:
    std::string text_;
    bool full_ = false;
};

// ---- centring ---------------------------------------------------------------------------------------------
// How the types lay out a window text for a window 46 characters wide. A leading run of single-byte
// characters stays as it is (the healers' also ends at an 'L'); from there on every line (lines end at
// the two characters backslash and "n", which stay) of at most 45 bytes gets blanks in front; the styles
// differ in the number of blanks and what becomes of a longer line.
enum class NpcCenterStyle {
    HEALER,   // 23 - length / 2 blanks; a longer line stays; the run also ends at 'L'
    DOCTOR,   // 23 - 2 x (length / 4) blanks; a longer line is left out
    PETSHOP,  // 23 - length / 2 blanks; a longer line stays
    SPIRIT,   // 23 - 2 x (length / 4) blanks; a longer line stays, cut to 255 bytes as NPC_centerText cuts it
};
// Centres text in place; the result keeps to size - 1 bytes and to 1,023, whole characters only.
void NPC_ShopCenterText(char* text, size_t size, NpcCenterStyle style);
// Sends the window (as NPC_ShopSendWindow) with the text centred in the style, within 1,023 bytes.
bool NPC_ShopSendCentred(Chara* player, Chara* npc, int windowType, int buttons, int seqNo,
                         const std::string& text, NpcCenterStyle style);
// Sends the window (as NPC_ShopSendWindow) with the text centred by NPC_centerText, within 1,023 bytes.
bool NPC_ShopSendCenterText(Chara* player, Chara* npc, int windowType, int buttons, int seqNo,
                            const std::string& text);

// ---- gold -------------------------------------------------------------------------------------------------
// Takes `price` gold from the character's hand: false, nothing taken, when the price is negative or
// more than it holds.
bool NPC_ShopPay(Chara* chara, int64_t price);
enum class NpcCredit {
    CAP,     // the gold rises to the ceiling at most
    REFUSE,  // nothing is credited when the gold would pass the ceiling
};
// Adds `amount` gold to the character's hand, within the gold ceiling (GAMERULES_goldCeiling): the gold
// added, or -1 when nothing was (a negative amount; REFUSE and the ceiling passed).
int64_t NPC_ShopCredit(Chara* chara, int64_t amount, NpcCredit mode);
// True when `amount` more gold would still fit under the ceiling.
bool NPC_ShopCanCredit(const Chara* chara, int64_t amount);

// ---- item rows of the list windows -----------------------------------------------------------------------
// A text for one "|" field of a window: its separators and line breaks escaped.
std::string NPC_ShopEscaped(const char* text);
// An item's description as the lists show it: field 2 (from 0) of its status line, up to the next "|",
// whole characters, at most 1,023 bytes; empty when the line has no such field.
std::string NPC_ShopItemDescription(int itemIndex);
// The lock mark of a list row: 256 for an item in use (or one the item table does not hold), 512 for a
// stamped one, else 0.
int NPC_ShopLockMark(int itemIndex);

// ---- item delivery ----------------------------------------------------------------------------------------
// Puts a made item into the character's first empty usable bag slot and sends that slot; when no slot
// takes it the item is deleted (nothing of it stays). The slot, or -1. With a reason, the item log line
// is written for the placed item.
int NPC_ShopPlaceItem(Chara* chara, int itemIndex, const char* logReason);
// Makes an item of the id (a stack of `pieces` when above 0, within its stack size) and places it as
// NPC_ShopPlaceItem does. The slot, or -1 (nothing made, or deleted again).
int NPC_ShopDeliverItem(Chara* chara, int itemId, int pieces, const char* logReason);

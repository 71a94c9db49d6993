#pragma once
// The NPC types: the thirteen handler slots a character carries, the compiled-in table that binds each
// type name to its handlers, the NPC work block, and the window convention every NPC type follows.

#include <cstdint>

struct Chara;

// ---- handler slots ---------------------------------------------------------------------------------
// The thirteen handler pointers of a character, in slot order (Chara slots 600-625, two each).
enum NpcHandlerSlot : int {
    NPC_HANDLER_INIT = 0,
    NPC_HANDLER_WALKPRE = 1,
    NPC_HANDLER_WALKPOST = 2,
    NPC_HANDLER_WATCH = 3,
    NPC_HANDLER_LOOP = 4,
    NPC_HANDLER_SPARE1 = 5,  // never filled, never called
    NPC_HANDLER_TALKED = 6,
    NPC_HANDLER_SPARE2 = 7,  // never filled, never called
    NPC_HANDLER_ITEMPUT = 8,
    NPC_HANDLER_SPARE3 = 9,  // never filled, never called
    NPC_HANDLER_WINDOWTALKED = 10,
    NPC_HANDLER_LUALOOP = 11,
    NPC_HANDLER_POSTOVER = 12,
    NPC_HANDLER_NUM = 13,
};

// 0 refuses the new character (it goes back to its free list).
using NpcInitFunc = int (*)(Chara* chara);
// 0 vetoes the step; the handler may change direction and mode.
using NpcWalkPreFunc = int (*)(Chara* chara, int* dir, int* walkMode);
using NpcWalkPostFunc = void (*)(Chara* chara);
using NpcWatchFunc = void (*)(int watcherObj, int actorObj, int action, int x, int y, int dir, int* data,
                              int n, const char* text);
using NpcLoopFunc = void (*)(Chara* chara);
using NpcSpareFunc = void (*)();
using NpcTalkedFunc = void (*)(Chara* npc, Chara* talker, const char* text, int color, int mode);
// 1: the item is taken care of and the drop stops there.
using NpcItemPutFunc = int (*)(Chara* chara, int itemIndex);
using NpcWindowTalkedFunc = void (*)(Chara* npc, Chara* player, int seqNo, int button, const char* data);
using NpcPostOverFunc = void (*)(Chara* standing, Chara* walker);

// One handler set in slot order; null where the type has no handler (aggregate initialisation leaves
// the unnamed ones null).
struct NpcHandlers {
    NpcInitFunc init;
    NpcWalkPreFunc walkPre;
    NpcWalkPostFunc walkPost;
    NpcWatchFunc watch;
    NpcLoopFunc loop;
    NpcSpareFunc spare1;
    NpcTalkedFunc talked;
    NpcSpareFunc spare2;
    NpcItemPutFunc itemPut;
    NpcSpareFunc spare3;
    NpcWindowTalkedFunc windowTalked;
    NpcLoopFunc luaLoop;
    NpcPostOverFunc postOver;
};

// Writes the thirteen handlers into the character's handler slots, empty ones included.
void NPC_setCharaHandlers(Chara* chara, const NpcHandlers& handlers);

// ---- type table ------------------------------------------------------------------------------------
struct NpcTypeEntry {
    const char* name;  // compared without regard to ASCII case
    NpcHandlers handlers;
};

constexpr int NPC_TYPE_NUM = 61;
// The row of the warp NPCs that the warp-pair maker uses.
constexpr int NPC_TYPE_WARP = 0;

// Row index = NPC type number.
extern const NpcTypeEntry NpcTypeTable[NPC_TYPE_NUM];

// The first row whose name equals `name` without regard to ASCII case, or -1 (also for null).
int NPC_findTypeByName(const char* name);

// ---- work block ------------------------------------------------------------------------------------
// 64 integers of type-specific state.
constexpr int NPC_WORK_INTS = 64;
// The character's work block: Chara slots 535-598 for a non-player character, the player extension's
// block for a player (so a type's handlers can run with a player in the NPC's place); null for null
// or a player without its extension.
int32_t* NPC_getWorkBlock(Chara* chara);

// ---- windows ---------------------------------------------------------------------------------------
enum NpcWindowType : int {
    NPC_WINDOW_MESSAGE = 0,
    NPC_WINDOW_INPUT = 1,
    NPC_WINDOW_SELECT = 2,
    NPC_WINDOW_PETSELECT = 3,
    NPC_WINDOW_PARTYSELECT = 4,
    NPC_WINDOW_SHOP = 5,
    NPC_WINDOW_SHOPBUY = 6,
    NPC_WINDOW_SHOPSELL = 7,
    NPC_WINDOW_BIGMESSAGE = 10,
    NPC_WINDOW_BIGINPUT = 11,
    NPC_WINDOW_PICTURE = 37,
};

// Bits, combined in a window's buttons; a reply carries exactly one value (0: no button).
enum NpcButton : uint32_t {
    NPC_BUTTON_NONE = 0,
    NPC_BUTTON_OK = 1,
    NPC_BUTTON_CLOSE = 2,
    NPC_BUTTON_YES = 4,
    NPC_BUTTON_NO = 8,
    NPC_BUTTON_PREV = 16,
    NPC_BUTTON_NEXT = 32,
    NPC_BUTTON_OKCLOSE = NPC_BUTTON_OK | NPC_BUTTON_CLOSE,
    NPC_BUTTON_YESNO = NPC_BUTTON_YES | NPC_BUTTON_NO,
    NPC_BUTTON_PREVCLOSE = NPC_BUTTON_PREV | NPC_BUTTON_CLOSE,
    NPC_BUTTON_NEXTCLOSE = NPC_BUTTON_NEXT | NPC_BUTTON_CLOSE,
    NPC_BUTTON_PREVNEXTCLOSE = NPC_BUTTON_PREV | NPC_BUTTON_NEXT | NPC_BUTTON_CLOSE,
};

// One row of a type's window table.
struct NpcWindowHandlerEntry {
    uint32_t seqNo;
    uint32_t button;
    NpcWindowTalkedFunc handler;  // may be empty
};

// The first row whose window number and button both equal the reply's (exactly, not as a mask); its
// handler is called when it has one. 1 when a row matched, 0 when the reply is ignored.
int NPC_callWindowTable(const NpcWindowHandlerEntry* table, int rows, Chara* npc, Chara* player, int seqNo,
                        int button, const char* data);

// ---- event numbers of NPC cells (Chara slot 524) ---------------------------------------------------
enum NpcEventNo : int {
    NPC_EVENT_NONE = 0,
    NPC_EVENT_ENEMY = 2,      // StandEnemy's battle
    NPC_EVENT_WARP = 3,       // Warp
    NPC_EVENT_MINEMARK = 5,   // mine-floor marks; no routine
    NPC_EVENT_WARP_6 = 6,     // routed to the warp routine, set by no type
    NPC_EVENT_WARP_7 = 7,     // routed to the warp routine, set by no type
    NPC_EVENT_WARP_8 = 8,     // routed to the warp routine, set by no type
    NPC_EVENT_HOUSEWARP = 9,  // routed to the house warp routine, set by no type
    NPC_EVENT_HOUSEWARP2 = 11,
    NPC_EVENT_GUILDWARP = 13,
};

// The NPC type table: name lookup, the filled slots and stand-in kinds of its rows, the copy of a row's
// handlers into a character, the work block accessor and the window-table dispatch.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "char/char_base.h"
#include "char/char_view.h"
#include "npc/npc_types.h"

namespace {

// Builds a character that belongs to the test alone: it is not taken from the character table, so
// the unique_ptr frees it and there is no entry to hand back. The kind is set because code such as
// NPC_getWorkBlock chooses by it.
std::unique_ptr<Chara> makeChara(int kind) {
    auto c = std::make_unique<Chara>();
    c->data[CHAR_WHICHTYPE] = kind;
    return c;
}

// The slots a row fills, as the letters i(nit) w(atch) l(oop) t(alked) p(itemput) d(windowtalked).
std::string filledSlots(const NpcHandlers& h) {
    std::string s;
    // The letters are appended in one fixed order, so an expected string must use it too: "iltd"
    // can match, "itld" cannot. Slots without a letter, such as walkPre or luaLoop, are checked as
    // null for each row in a test of their own.
    if (h.init) s += 'i';
    if (h.watch) s += 'w';
    if (h.loop) s += 'l';
    if (h.talked) s += 't';
    if (h.itemPut) s += 'p';
    if (h.windowTalked) s += 'd';
    return s;
}

}  // namespace

// The row numbers pin the order of the table, so inserting a row before one of these names shifts
// its number. Blanks are not trimmed, and a name that begins another stays distinct: "Itemshop" is
// row 6, "itemshop2" row 15.
TEST(NpcTypes, NamesAreFoundWithoutRegardToCaseAndOnlyWhole) {
    const struct {
        const char* name;
        int row;
    } cases[] = {
        {"warp", 0},        {"WARP", 0},     {"Warp", 0},       {"Warp ", -1},     {" Warp", -1},
        {"", -1},           {"Itemshop", 6}, {"itemshop2", 15}, {"Itemshop3", 16}, {"HouseWarp2", 39},
        {"WatchEvent", 41}, {"watchex", 48}, {"replacegm", 60}, {"Nobody", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(NPC_findTypeByName(c.name), c.row) << '"' << c.name << '"';
    EXPECT_EQ(NPC_findTypeByName(nullptr), -1);
}

TEST(NpcTypes, EveryRowHasItsOwnNameAnInitAndNoSpareOrWalkSlots) {
    for (int i = 0; i < NPC_TYPE_NUM; ++i) {
        const NpcTypeEntry& row = NpcTypeTable[i];
        ASSERT_NE(row.name, nullptr) << i;
        // Looking a row's name up must lead back to the same row. Two rows whose names differ only
        // in case would share one result, and one of them would fail here.
        EXPECT_EQ(NPC_findTypeByName(row.name), i) << row.name;
        const NpcHandlers& h = row.handlers;
        EXPECT_NE(h.init, nullptr) << row.name;
        EXPECT_EQ(h.walkPre, nullptr) << row.name;
        EXPECT_EQ(h.walkPost, nullptr) << row.name;
        EXPECT_EQ(h.spare1, nullptr) << row.name;
        EXPECT_EQ(h.spare2, nullptr) << row.name;
        EXPECT_EQ(h.spare3, nullptr) << row.name;
        EXPECT_EQ(h.luaLoop, nullptr) << row.name;
        EXPECT_EQ(h.postOver, nullptr) << row.name;
    }
}

TEST(NpcTypes, RowsFillTheirSlotsAndTheirInitGivesTheirKind) {
    const struct {
        const char* name;
        const char* slots;
        int kind;
    } cases[] = {
        {"Jobsmaster", "itd", 35}, {"Skillmaster", "itd", 2}, {"Boltac", "it", 2},
        {"Healer", "it", 9},       {"Event", "iltd", 29},     {"Itemshop3", "iltd", 81},
        {"HouseWarp", "i", 46},    {"HouseWarp2", "i", 46},   {"WatchEvent", "iwl", 61},
        {"SEPlay", "iw", 67},      {"WatchEx", "iwltd", 68},  {"DustBox", "ip", 60},
        {"replaceGM", "itd", 76},  {"GuildWarp", "i", 65},    {"GldMonMaster", "itd", 66},
    };
    for (const auto& c : cases) {
        const int row = NPC_findTypeByName(c.name);
        ASSERT_GE(row, 0) << c.name;
        const NpcHandlers& h = NpcTypeTable[row].handlers;
        EXPECT_EQ(filledSlots(h), c.slots) << c.name;
        // Each row gets a fresh character of another kind, so the kind read afterwards can only
        // come from this row's init. The init runs without an argument set and must still return
        // 1.
        auto npc = makeChara(CHAR_TYPEENEMY);
        EXPECT_EQ(h.init(npc.get()), 1) << c.name;
        EXPECT_EQ(npc->data[CHAR_WHICHTYPE], c.kind) << c.name;
    }
    // A chest without its type in the argument is refused.
    const NpcHandlers& chest = NpcTypeTable[NPC_findTypeByName("ItemboxEX")].handlers;
    EXPECT_EQ(filledSlots(chest), "il");
    auto npc = makeChara(CHAR_TYPEENEMY);
    EXPECT_EQ(chest.init(npc.get()), 0);
    // The kind is written even though the init returns 0, so a refused character does not keep its
    // former kind.
    EXPECT_EQ(npc->data[CHAR_WHICHTYPE], 73);
}

TEST(NpcTypes, TheRowsHandlersReplaceEverySlotOfTheCharacter) {
    auto npc = makeChara(CHAR_TYPEENEMY);
    // Fills the slots with -1 first, so a copy that skipped a row's null handlers would leave a
    // value that is not null. The + 1 takes in the rest of the last pointer, which is wider than
    // one int on a 64-bit build.
    for (int slot = CHAR_INITFUNC_PTR; slot <= CHAR_POSTOVERFUNC_PTR + 1; ++slot) npc->data[slot] = -1;
    const NpcHandlers& h = NpcTypeTable[NPC_findTypeByName("Event")].handlers;
    NPC_setCharaHandlers(npc.get(), h);
    EXPECT_EQ(CHAR_getCallback<NpcInitFunc>(npc.get(), CHAR_INITFUNC_PTR), h.init);
    EXPECT_EQ(CHAR_getCallback<NpcLoopFunc>(npc.get(), CHAR_LOOPFUNC_PTR), h.loop);
    EXPECT_EQ(CHAR_getCallback<NpcTalkedFunc>(npc.get(), CHAR_TALKEDFUNC_PTR), h.talked);
    EXPECT_EQ(CHAR_getCallback<NpcWindowTalkedFunc>(npc.get(), CHAR_WINDOWTALKEDFUNC_PTR), h.windowTalked);
    // These are the slots the Event row leaves empty. The callback type does not matter here,
    // since the pointers are only compared with null and never called.
    for (int slot : {CHAR_WALKPREFUNC_PTR, CHAR_WALKPOSTFUNC_PTR, CHAR_WATCHFUNC_PTR, CHAR_SPAREFUNC1_PTR,
                     CHAR_SPAREFUNC2_PTR, CHAR_ITEMPUTFUNC_PTR, CHAR_SPAREFUNC3_PTR, CHAR_LUALOOPFUNC_PTR,
                     CHAR_POSTOVERFUNC_PTR})
        EXPECT_EQ(CHAR_getCallback<void (*)()>(npc.get(), slot), nullptr) << slot;
    NPC_setCharaHandlers(nullptr, h);  // nothing to write
}

TEST(NpcTypes, TheWorkBlockIsTheNpcsSlotsOrThePlayersExtension) {
    auto npc = makeChara(CHAR_TYPEENEMY);
    EXPECT_EQ(NPC_getWorkBlock(npc.get()), &npc->data[CHAR_NPC_WORK]);
    // The work block must end before the first handler slot; otherwise a type that writes its last
    // work int would overwrite the init pointer.
    EXPECT_LE(CHAR_NPC_WORK + NPC_WORK_INTS, CHAR_INITFUNC_PTR);

    auto player = makeChara(CHAR_TYPEPLAYER);
    EXPECT_EQ(NPC_getWorkBlock(player.get()), nullptr);  // no extension
    auto ext = std::make_unique<CharaPlayerExt>();
    CHAR_setPtr(player.get(), CHAR_PLAYEREXT_PTR, ext.get());
    EXPECT_EQ(NPC_getWorkBlock(player.get()), ext->npcWork);
    EXPECT_EQ(NPC_getWorkBlock(nullptr), nullptr);
}

namespace {

std::vector<std::string> windowCalls;
// Also logs the data, which shows that the reply's text reaches the handler: window 339 with
// button 1 and "x" gives "A 339 1 x".
void recordA(Chara*, Chara*, int seqNo, int button, const char* data) {
    windowCalls.push_back("A " + std::to_string(seqNo) + " " + std::to_string(button) + " " + data);
}
void recordB(Chara*, Chara*, int seqNo, int button, const char*) {
    windowCalls.push_back("B " + std::to_string(seqNo) + " " + std::to_string(button));
}

}  // namespace

// The result tells whether a row matched, not whether a handler ran: window 340 with button 4
// returns 1 although its handler is null and nothing is logged.
TEST(NpcTypes, AReplyTakesTheFirstRowWithItsExactWindowAndButton) {
    const NpcWindowHandlerEntry table[] = {
        {339, NPC_BUTTON_OK, recordA},        {339, NPC_BUTTON_OK, recordB},  // never reached
        {339, NPC_BUTTON_NEXTCLOSE, recordB}, {340, NPC_BUTTON_YES, nullptr}, {341, NPC_BUTTON_NONE, recordB},
    };
    const int rows = static_cast<int>(std::size(table));
    const struct {
        int seqNo, button, matched;
        const char* call;
    } cases[] = {
        {339, 1, 1, "A 339 1 x"},                        // the first of two equal rows
        {339, 0, 0, nullptr},                            // no row for button 0
        {339, 2, 0, nullptr},                            // a bit of a combined row is no match
        {339, 34, 1, "B 339 34"}, {340, 4, 1, nullptr},  // a row without a handler
        {341, 0, 1, "B 341 0"},   {342, 1, 0, nullptr},
    };
    for (const auto& c : cases) {
        // The log is shared by the cases and is emptied before each, so a size of 1 proves that
        // exactly one handler ran.
        windowCalls.clear();
        EXPECT_EQ(NPC_callWindowTable(table, rows, nullptr, nullptr, c.seqNo, c.button, "x"), c.matched)
            << c.seqNo << " " << c.button;
        if (c.call) {
            ASSERT_EQ(windowCalls.size(), 1u) << c.seqNo << " " << c.button;
            EXPECT_EQ(windowCalls[0], c.call);
        } else {
            EXPECT_TRUE(windowCalls.empty()) << c.seqNo << " " << c.button;
        }
    }
    // A null table gives 0 even with a count of 3, so the count alone must not lead to a row being
    // read.
    EXPECT_EQ(NPC_callWindowTable(nullptr, 3, nullptr, nullptr, 339, 1, ""), 0);
}

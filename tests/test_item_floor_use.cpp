// Pick-up, drop and use on real tables: the cells a drop tries, gold piles and the wallet ceiling,
// buried items and the shovel, the use of an item, the shared handler steps (units, the drop
// dispatch), recovery items on the field, and floor items that expire, vanish or roll a face.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "char/char_data.h"
#include "char/char_item.h"
#include "char/char_item_floor.h"
#include "char/char_target.h"
#include "core/const_source.h"
#include "core/function_table.h"
#include "core/game_rules.h"
#include "core/log.h"
#include "core/server.h"
#include "core/strhash.h"
#include "core/translate.h"
#include "item/item.h"
#include "item/item_handlers.h"
#include "item/item_use.h"
#include "lua/lua_lexext.h"
#include "lua/lua_nl.h"
#include "lua/npc_lua.h"
#include "map/map_object.h"
#include "net/kwel_dispatch.h"
#include "support/test_env.h"
#include "test_char_fixture.h"
#include "test_script_fixture.h"
#include "test_world_fixture.h"

namespace {

using chartest::decodeInt;
using chartest::fields;
using chartest::unescape;

// These are the connection numbers of the two clients a test may hold. What the server sends is
// recorded per connection, so a check on what the other player sees has to name kOtherFd.
constexpr int kFd = 1, kOtherFd = 2;
// The log checks spell the cells out as text: facing 2 from (20, 20) gives the "(0,100,21,20)" in
// the gold log. A change here has to be carried into those strings as well.
constexpr int kX = 20, kY = 20;  // where the hero stands
constexpr int kTypeSword = 0, kTypeMedicine = 43, kTypeOther = 26, kTypeTreasureBox = 27;
// The cell is blocked by the object that customiseFloors puts there, so the two places have to
// stay in step.
constexpr int kBlockedX = 40, kBlockedY = 40;  // a blocked cell of the town

// Cell offsets of directions 0-7.
constexpr int kDx[8] = {0, 1, 1, 1, 0, -1, -1, -1};
// Both arrays are read with the same index: direction d leads from (x, y) to (x + kDx[d], y +
// kDy[d]). Direction 0 is one row up, 2 one column to the right; direction 3 from (20, 20) gives
// (21, 21).
constexpr int kDy[8] = {-1, -1, 0, 1, 1, 1, 0, -1};

// What the test handlers saw, in order.
std::vector<std::string> g_calls;
// The handlers here are bound through a reinterpret_cast to ItemFunction, so the compiler does not
// compare their parameters with the call the item code makes. Change a parameter list only
// together with the kind of handler it is bound as.
void recordDrop(Chara*, int item) {
    g_calls.push_back("drop:" + std::to_string(item));
}
// The answer -1 is what ends a pick-up as a whole. The call is recorded so that a test can tell a
// refusal from a handler that was not asked.
int refusePickUp(Chara*, int) {
    g_calls.push_back("prepickup");
    return -1;
}
// Writes slot, extra value and whether there was a target, such as "use:8:-1:t" or "use:9:3:-".
// The target is only tested for null and not read, so a use without a target can be recorded too.
void recordUse(Chara*, Chara* target, int slot, int extra) {
    g_calls.push_back("use:" + std::to_string(slot) + ":" + std::to_string(extra) + ":" +
                      (target ? "t" : "-"));
}
// A nonzero answer is the refusal. It is installed as a character callback, not as an item
// handler, and speaks for the character standing on the target cell.
int refuseItemPut(Chara*, int) {
    return 1;
}

// A drop handler that moves the dropped item elsewhere before the vanish rule deletes it.
enum class MoveOnDrop { ToSlot12, AlsoSlot12, ToSlot12AndRefill, ToOther };
// A drop handler gets just the character and the item, so the test passes its wishes through this
// global. It is read when the handler runs and therefore has to be filled before each drop.
struct {
    MoveOnDrop how = MoveOnDrop::ToSlot12;
    // Needed for ToOther alone, where it is dereferenced by the slot call and so must be a real
    // character.
    Chara* other = nullptr;
    // The item that takes over slot 8 in ToSlot12AndRefill; -1 in the rows that do not refill.
    int spare = -1;
} g_move;
// Relies on the dropped item lying in slot 8 of c and on the slots 12 (hero) and 10 (other) being
// free, which the test arranges anew for each row.
void moveOnDrop(Chara* c, int item) {
    switch (g_move.how) {
        case MoveOnDrop::ToSlot12:
            // Slot 8 is emptied first, so that the item ends in slot 12 alone. In the next case
            // this step is left out on purpose, and the same index then sits in two slots when the
            // vanish rule runs.
            CHAR_unsetItem(__FILE__, __LINE__, c, 8);
            CHAR_setItemIndex(__FILE__, __LINE__, c, 12, item);
            break;
        case MoveOnDrop::AlsoSlot12:
            CHAR_setItemIndex(__FILE__, __LINE__, c, 12, item);
            break;
        case MoveOnDrop::ToSlot12AndRefill:
            CHAR_unsetItem(__FILE__, __LINE__, c, 8);
            CHAR_setItemIndex(__FILE__, __LINE__, c, 12, item);
            // Slot 8 now names a different item. Code that emptied the dropped slot without
            // looking at its content would lose the spare one.
            CHAR_setItemIndex(__FILE__, __LINE__, c, 8, g_move.spare);
            break;
        case MoveOnDrop::ToOther:
            CHAR_unsetItem(__FILE__, __LINE__, c, 8);
            CHAR_setItemIndex(__FILE__, __LINE__, g_move.other, 10, item);
            break;
    }
}

// Builds a small world around one hero who stands at (20, 20), faces 2 and owns an empty bag, with
// the item and gold logs written to files of the test. Tests lay items or gold, call the game
// code, then compare slots, objects, messages and log text. Those that loop over rows call
// resetWorld or delete their item, because the item and object tables are shared by the whole run.
class ItemFloorUse : public worldtest::ItemFixture {
  protected:
    // Object 200 on this cell of the first floor is what the drop and burial tests rely on to be
    // refused there.
    void customiseFloors(std::vector<maptest::FloorSpec>& floors) override {
        floors[0].objAt(kBlockedX, kBlockedY) = 200;
    }
    // This is the size of the item array, used again wherever a test rebuilds it. Tests that fill
    // the whole bag need room for one item a slot besides their own.
    int itemCount() const override { return 200; }
    void SetUp() override {
        ItemFixture::SetUp();
        // The object table is rebuilt before the hero is created, because the hero gets an object
        // in it and keeps its index in CHAR_OBJINDEX. Rebuilding it later would leave that index
        // pointing at nothing.
        OBJECT_endObjectArray();
        SetupConfig.objnum = 256;
        ASSERT_EQ(OBJECT_initObjectArray(SetupConfig.objnum), 1);
        // One unit of the rule is 10,000 gold, so 1000 units make the ceiling that the pile and
        // wallet tables below reckon with.
        GameRules.maxgoldhave = 1000;  // 10,000,000 gold
        // The age in seconds at which an item on a normal map expires; the expiry test takes its
        // rows of 4 and 5 from it.
        SetupConfig.Itemdeletetime = 5;
        // The script switches and the function map are globals. They are cleared so that no drop
        // here runs a script function that an earlier test registered.
        for (int& s : ItemStringEnabled) s = 0;
        ItemLuaFunctionMap.clear();
        c = hero(kFd, "hero", kX, kY);
        g_calls.clear();
        openItemLogs();
        // This comes last, so that what the creation of the hero sent does not count as output of
        // the test.
        clearSent();
    }
    void TearDown() override {
        // The logs are closed while the table still holds their paths. The paths are then blanked
        // because the table is global, and a later test that opens the logs would otherwise write
        // to the files of this one.
        LOG_closeAll();
        for (LogTypeRow& r : LogTypeTable) r.path[0] = 0;
        ItemFixture::TearDown();
    }

    // Makes a player at (x, y) with HP and FP at 10 of 100, which leaves room for a recovery to
    // show. The account name in the logs follows the name: "hero" appears as "acc_hero".
    Chara* hero(int fd, const char* name, int x, int y) {
        Chara* p = bagPlayer(fd, name, x, y);
        // Direction 2 makes (x + 1, y) the cell in front, which most tests use for what they lay
        // or expect.
        p->data[CHAR_DIR] = 2;
        p->data[CHAR_LV] = 50;  // above the level whose lost souls are forgiven
        p->data[CHAR_HP] = 10;
        p->data[CHAR_MAXHP] = 100;
        p->data[CHAR_FP] = 10;
        p->data[CHAR_MAXFP] = 100;
        // An empty slot is -1; 0 would read as an item index. The loop runs to the array bound and
        // not to CHAR_itemSlotNum(), so slots that extra bag pages add later are empty as well.
        for (int s = 0; s < CHAR_ITEMSLOT_MAX; ++s) p->data[CHAR_ITEMINDEX + s] = -1;
        return p;
    }
    void openItemLogs() {
        // The path goes into a fixed array of the table row, hence the bounded copy with the size
        // of that very array.
        std::snprintf(LogTypeTable[LOG_ITEM].path, sizeof LogTypeTable[LOG_ITEM].path, "%s",
                      tmp.file("item.log").c_str());
        std::snprintf(LogTypeTable[LOG_GOLD].path, sizeof LogTypeTable[LOG_GOLD].path, "%s",
                      tmp.file("gold.log").c_str());
        maptest::captured([] { LOG_openAll(); });  // the types without a path only warn
    }
    // Everything laid on the floors and every item goes; the players stay where they are, their
    // slots emptied.
    void resetWorld() {
        // Characters stand in the same object table as items and gold. Their object indexes are
        // gathered first so that the sweep below leaves them in place.
        std::set<int> keep;
        for (int i = 0; i < CHAR_charaNum; ++i)
            if (CHAR_charaArray[i].data[CHAR_USE]) keep.insert(CHAR_charaArray[i].data[CHAR_OBJINDEX]);
        for (int o = 0; o < ObjectTableNum; ++o)
            if (ObjectTable[o].type != OBJTYPE_NOUSE && !keep.count(o)) OBJECT_removeObject(o);
        // The slots are overwritten directly, without CHAR_unsetItem, because each item they could
        // name goes with the array in the next step. This has to cover every character, or a slot
        // would name an index that the new array hands out again.
        for (int i = 0; i < CHAR_charaNum; ++i)
            for (int s = 0; s < CHAR_ITEMSLOT_MAX; ++s) CHAR_charaArray[i].data[CHAR_ITEMINDEX + s] = -1;
        ITEM_endItemArray();
        // An ASSERT in a helper returns from the helper alone, so after a failure here the calling
        // test still runs on.
        ASSERT_EQ(ITEM_initItemArray(itemCount()), 1);
        // Only these three fields of the hero are put back. A test that changes HP, slot count,
        // bag page, injury or the gold ceiling has to set them in each row itself.
        c->data[CHAR_DIR] = 2;
        c->data[CHAR_GOLD] = 0;
        c->data[CHAR_BATTLEMODE] = 0;
    }
    // Moves the hero to (x, y) with its object.
    void moveHero(int x, int y) {
        // MAP_objmove is told the old cell from CHAR_X and CHAR_Y, so it must run before they are
        // overwritten. Position is kept twice, in the object and in the character, and both copies
        // have to agree with the map afterwards.
        const int o = c->data[CHAR_OBJINDEX];
        MAP_objmove(o, MAPSET_NORMAL, kFloorA, c->data[CHAR_X], c->data[CHAR_Y], MAPSET_NORMAL, kFloorA, x,
                    y);
        ObjectTable[o].x = x;
        ObjectTable[o].y = y;
        c->data[CHAR_X] = x;
        c->data[CHAR_Y] = y;
    }
    // Flushes first, since lines may still wait in memory. A file that does not exist reads as "",
    // so a log without entries needs no special case. The text grows over the whole test;
    // resetWorld does not shorten it.
    std::string logOf(int type) {
        LOG_flushAll();
        return testenv::fileExists(LogTypeTable[type].path) ? testenv::readFile(LogTypeTable[type].path) : "";
    }

    // A live item made by hand, judged unless leak is 0, with a first name of its own.
    static int make(int id, int type, int remain = 1, int max = 1, int leak = 1) {
        // A valid index is above 0, which is why the name is written only then. The first name
        // "thing<id>" differs from the "item<id>" that the messages show, so a test can tell which
        // of the two names was used.
        const int index = worldtest::makeItem(id, type, remain, max, leak);
        if (index > 0) std::snprintf(ITEM_itemArray[index].part.str[ITEMSET_FIRSTNAME], 32, "thing%d", id);
        return index;
    }
    // A potion of the given argument, usable on the field, bound to the recovery handler.
    int potion(const char* arg, int remain = 10) {
        // The potion is item 12 with up to 20 units, so that 10 at the start and 9 afterwards
        // means exactly one use.
        const int p = make(12, kTypeMedicine, remain, 20);
        ItemRecord& r = ITEM_itemArray[p];
        std::snprintf(r.part.str[ITEMSET_ARGUMENT], 32, "%s", arg);
        std::snprintf(r.part.str[ITEMSET_USEFUNC], 32, "IuRc");
        r.part.data[ITEMSET_ABLEUSEFIELD] = 1;
        // The handler array begins with ITEMSET_INITFUNC, so a column is turned into an index by
        // taking that away. The pointer is set by hand because an item made here is not bound by
        // name.
        r.part.handlers[ITEMSET_USEFUNC - ITEMSET_INITFUNC] =
            reinterpret_cast<ItemFunction>(&ITEM_useRecovery);
        return p;
    }
    // Goes through CHAR_setItemIndex and not through a plain write, so that the item learns its
    // owner. It returns the index, which lets a test make and place an item in one expression.
    int put(Chara* who, int slot, int index) {
        CHAR_setItemIndex(__FILE__, __LINE__, who, slot, index);
        return index;
    }
    int put(int slot, int index) { return put(c, slot, index); }
    // The fields of a client message after its name.
    static KwelArgs args(std::vector<int> ints) {
        // The values move up by one place because field 0 is the name: args({20, 20, 8, 0}) fills
        // ints[1] to ints[4]. The braces set all other fields to zero.
        KwelArgs a{};
        for (size_t i = 0; i < ints.size(); ++i) a.ints[i + 1] = ints[i];
        return a;
    }
    // Gives -1 for an empty slot, so check that before using the answer with units or live.
    int at(int slot) const { return c->data[CHAR_ITEMINDEX + slot]; }
    static int units(int item) { return ITEM_itemArray[item].part.data[ITEMSET_REMAIN]; }
    static bool live(int item) { return ITEM_itemArray[item].used != 0; }
    // An item lying at (x, y) of the town.
    int lay(int item, int x, int y) { return ITEM_putItemOnMap(item, MAPSET_NORMAL, kFloorA, x, y, 0); }
    // For a gold object the index field holds the amount of gold and not a table index. Checks
    // that read ObjectTable[...].index after objectsOn(OBJTYPE_GOLD, ...) therefore compare sums
    // of gold.
    int gold(int amount, int x, int y) {
        return addObject(OBJTYPE_GOLD, MAPSET_NORMAL, kFloorA, x, y, amount);
    }
    // The objects of a type lying on a cell.
    static std::vector<int> objectsOn(int type, int x, int y) {
        std::vector<int> out;
        int objs[64];
        // Asks for at most 64 objects, far more than a test puts on one cell. The hero's own
        // object is among them when it stands there, and the type test below leaves it out.
        const int n = CHAR_getObjectsAtPoint(objs, 64, MAPSET_NORMAL, kFloorA, x, y);
        for (int i = 0; i < n; ++i)
            if (ObjectTable[objs[i]].type == type) out.push_back(objs[i]);
        return out;
    }
    static std::vector<int> sounds() {
        std::vector<int> out;
        // The number of the sound is the first field after the message name. An empty result
        // therefore means that the hero's client heard nothing.
        for (const std::string& l : named(kFd, "TFCu")) out.push_back(decodeInt(fields(l)[1]));
        return out;
    }
    // The client slots the item-slot lines to a connection named, in order.
    static std::vector<int> sentSlots(int fd = kFd) {
        // One line can carry several slots: its text is a list parted by '|', with 14 parts to a
        // slot and the slot number first. A text of 28 parts gives the parts 0 and 14.
        constexpr size_t kEntryFields = 14;
        std::vector<int> out;
        for (const std::string& l : named(fd, "rU")) {
            const auto f = fields(l);
            if (f.size() < 2) continue;
            std::vector<std::string> parts;
            size_t a = 0;
            // Empty parts are kept, since dropping one would shift each slot number after it. The
            // piece behind the last '|' has no separator of its own and is added after the loop.
            for (size_t b; (b = f[1].find('|', a)) != std::string::npos; a = b + 1)
                parts.push_back(f[1].substr(a, b - a));
            parts.push_back(f[1].substr(a));
            // The condition asks for a whole entry, so a remainder of fewer than 14 parts is
            // passed over and not read as a slot.
            for (size_t k = 0; k + kEntryFields <= parts.size(); k += kEntryFields)
                out.push_back(std::stoi(parts[k]));
        }
        return out;
    }
    // No slot of any character in use names an item that is not live.
    static bool noFreedIndexInSlots() {
        for (int i = 0; i < CHAR_charaNum; ++i) {
            const Chara& ch = CHAR_charaArray[i];
            if (!ch.data[CHAR_USE]) continue;
            // Only the slots in use at present are scanned. An index whose item was deleted
            // matters because the array can give it to a new item, which would then seem to lie in
            // this slot too.
            for (int s = 0; s < CHAR_itemSlotNum(); ++s) {
                const int item = ch.data[CHAR_ITEMINDEX + s];
                if (item >= 0 && !ITEM_itemArray[item].used) return false;
            }
        }
        return true;
    }
    // Builds the expected text with the same translation table as the game code, so that a test
    // names a message by its number and values. The result becomes a std::string before the local
    // buffer goes away.
    template <typename... A>
    static std::string format(int id, A... args) {
        char buf[512];
        return TRANSLATE_format(buf, sizeof buf, id, args...);
    }
    // The cell where the item of an object lies, {-1, -1} when it lies nowhere.
    static std::pair<int, int> cellOfItem(int item) {
        // The link is checked from both sides: the item names an object, and that object must be
        // an item object which names the item back. If one side is out of date, the item counts as
        // lying nowhere.
        const int obj = ITEM_itemArray[item].part.worldObjIndex;
        if (obj < 0 || ObjectTable[obj].type != OBJTYPE_ITEM || ObjectTable[obj].index != item)
            return {-1, -1};
        return {ObjectTable[obj].x, ObjectTable[obj].y};
    }

    // Set by SetUp and valid through resetWorld, which leaves the characters alone.
    Chara* c = nullptr;
};

// ---- drops ------------------------------------------------------------------------------------------------

TEST_F(ItemFloorUse, AnItemDropTriesTheDirectionsFromTheFrontThenTheOwnCell) {
    // Facing 2, the cells are tried at 2, 3, 4, 5, 6, 7, 0, 1 and the own cell last: with the first k
    // of them holding an item, the drop lands on the next one.
    const int order[8] = {2, 3, 4, 5, 6, 7, 0, 1};
    // Traced for 2: items lie on the cells of directions 2 and 3, so the sword goes to direction
    // 4, (20, 21). With 8 all neighbours are taken and it lands on (20, 20); with 9 that cell is
    // taken as well.
    for (int blocked = 0; blocked <= 9; ++blocked) {
        SCOPED_TRACE(blocked);
        resetWorld();
        for (int i = 0; i < blocked; ++i) {
            const int x = i < 8 ? kX + kDx[order[i]] : kX, y = i < 8 ? kY + kDy[order[i]] : kY;
            lay(make(900, kTypeOther), x, y);
        }
        const int sword = put(8, make(10, kTypeSword));
        // Putting items down and into the bag may send lines too; they are thrown away so that the
        // checks see the drop alone.
        clearSent();
        const int result = CHAR_dropItem(c, 8);
        // A drop that finds no cell answers 0, leaves the slot as it was and sends message 527 and
        // no other.
        if (blocked == 9) {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(at(8), sword);
            EXPECT_EQ(messages(), std::vector<std::string>{text(527)});
            continue;
        }
        EXPECT_EQ(result, 1);
        EXPECT_EQ(at(8), -1);
        const std::pair<int, int> want =
            blocked < 8 ? std::make_pair(kX + kDx[order[blocked]], kY + kDy[order[blocked]])
                        : std::make_pair(kX, kY);
        EXPECT_EQ(cellOfItem(sword), want);
        EXPECT_EQ(sounds(), std::vector<int>{3});
        // An item on the floor has no owner. The slot, the owner and the object have to change
        // together, or the item would count as held and lying at once.
        EXPECT_EQ(ITEM_itemArray[sword].part.owner, nullptr);
    }
}

TEST_F(ItemFloorUse, GoldAndUnwalkableCellsKeepAnItemAwayButABuriedItemDoesNot) {
    // From (39, 40) the first three cells tried are (40, 40), (40, 41) and (39, 41). The first is
    // blocked and the second holds gold, so the sword passes both and shares the third with the
    // buried item.
    moveHero(kBlockedX - 1, kBlockedY);           // direction 2 of this place is the blocked cell
    gold(100, kBlockedX, kBlockedY + 1);          // direction 3: gold
    const int buriedOne = make(901, kTypeOther);  // direction 4: only a buried item
    // Bit 4 of ITEMSET_OTHERFLG marks an item as buried: burying sets it and digging up clears it.
    // It has to be set before the drop looks at the cell.
    ITEM_itemArray[buriedOne].part.data[ITEMSET_OTHERFLG] = 4;
    lay(buriedOne, kBlockedX - 1, kBlockedY + 1);
    const int sword = put(8, make(10, kTypeSword));
    EXPECT_EQ(CHAR_dropItem(c, 8), 1);
    EXPECT_EQ(cellOfItem(sword), std::make_pair(kBlockedX - 1, kBlockedY + 1));
}

TEST_F(ItemFloorUse, AGoldDropTriesTheFrontTheOwnCellThenTheOtherDirections) {
    // Facing 2: 2, own, 3, 4, 5, 6, 7, 0, 1. Each blocked cell holds an unburied item.
    const int order[9][2] = {{kX + 1, kY},     {kX, kY},         {kX + 1, kY + 1},
                             {kX, kY + 1},     {kX - 1, kY + 1}, {kX - 1, kY},
                             {kX - 1, kY - 1}, {kX, kY - 1},     {kX + 1, kY - 1}};
    // Unlike an item, gold tries the own cell second. With 1 blocked cell it lands on (20, 20) and
    // not on (21, 21); only with all nine taken does it stay in the wallet, with message 528.
    for (int blocked = 0; blocked <= 9; ++blocked) {
        SCOPED_TRACE(blocked);
        resetWorld();
        // resetWorld has just set the wallet to 0, so each round needs its own 1000 before half of
        // it is dropped.
        c->data[CHAR_GOLD] = 1000;
        for (int i = 0; i < blocked; ++i) lay(make(900, kTypeOther), order[i][0], order[i][1]);
        clearSent();
        CHAR_dropGold(c, 500);
        if (blocked == 9) {
            EXPECT_EQ(c->data[CHAR_GOLD], 1000);
            EXPECT_EQ(messages(), std::vector<std::string>{text(528)});
            continue;
        }
        EXPECT_EQ(c->data[CHAR_GOLD], 500);
        const auto piles = objectsOn(OBJTYPE_GOLD, order[blocked][0], order[blocked][1]);
        ASSERT_EQ(piles.size(), 1u);
        EXPECT_EQ(ObjectTable[piles[0]].index, 500);
        EXPECT_EQ(sounds(), std::vector<int>{5});
    }
}

TEST_F(ItemFloorUse, GoldJoinsAPileThatCanTakeIt) {
    // The ceiling is ceilingUnits times 10,000. In the second row 9,999,800 + 500 passes
    // 10,000,000, so the pile stays and a new one starts on the own cell. In the last row the
    // ceiling is beyond 32 bits, but 2,147,483,000 + 1000 passes 2,147,483,647. The sound grows
    // with the gold: 500 gives 5, 1000 and 1500 give 6, 100,000 gives 7.
    const struct {
        int pile, amount, wallet, ceilingUnits;
        int frontAfter;  // the pile in front afterwards
        int ownAfter;    // gold on the own cell afterwards (0 none)
        int sound;
    } cases[] = {
        {300, 500, 1000, 1000, 800, 0, 5},            // one pile of 800
        {9999800, 500, 1000, 1000, 9999800, 500, 5},  // the pile would pass the ceiling: the own cell
        {0, 1500, 2000, 1000, 1500, 0, 6},            // no pile: a new one of 1500
        {0, 100000, 200000, 1000, 100000, 0, 7},
        {2147483000, 1000, 5000, 1000000, 2147483000, 1000, 6},  // the pile would pass 32 bits: own cell
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.pile);
        resetWorld();
        // This replaces the ceiling of the fixture for one row. SetUp writes it again for the next
        // test, but within this loop each row has to bring its own.
        GameRules.maxgoldhave = k.ceilingUnits;
        c->data[CHAR_GOLD] = k.wallet;
        if (k.pile) gold(k.pile, kX + 1, kY);
        clearSent();
        CHAR_dropGold(c, k.amount);
        EXPECT_EQ(c->data[CHAR_GOLD], k.wallet - k.amount);
        const auto front = objectsOn(OBJTYPE_GOLD, kX + 1, kY);
        // Exactly one object in front shows that gold was added to the pile and not laid beside it
        // as a second object.
        ASSERT_EQ(front.size(), 1u);
        EXPECT_EQ(ObjectTable[front[0]].index, k.frontAfter);
        const auto own = objectsOn(OBJTYPE_GOLD, kX, kY);
        EXPECT_EQ(own.empty() ? 0 : ObjectTable[own[0]].index, k.ownAfter);
        EXPECT_EQ(sounds(), std::vector<int>{k.sound});
    }
    // The log still holds the line of the first row, since the resets between the rows do not
    // touch the file. The cell in it is the one where the gold landed, not where the hero stands.
    EXPECT_NE(logOf(LOG_GOLD).find("acc_hero:hero:(500) :Drop,(0,100,21,20)"), std::string::npos)
        << logOf(LOG_GOLD);
}

TEST_F(ItemFloorUse, GoldThatCannotBeDroppedStaysInTheWallet) {
    c->data[CHAR_GOLD] = 100;
    // An amount above the wallet is reported on the console and the client is told nothing. An
    // amount below 1 instead ends like a drop without a free cell, with message 528.
    const std::string out = maptest::captured([&] { CHAR_dropGold(c, 200); });  // more than carried
    EXPECT_EQ(c->data[CHAR_GOLD], 100);
    EXPECT_NE(out.find("err"), std::string::npos);
    EXPECT_TRUE(messages().empty());
    maptest::captured([&] { CHAR_dropGold(c, 0); });  // below 1: every cell refuses
    EXPECT_EQ(messages(), std::vector<std::string>{text(528)});
    EXPECT_EQ(c->data[CHAR_GOLD], 100);
    clearSent();
    // Only the map field of the hero is changed; its object still stands in the town. That is
    // enough here, as the refusal with 531 comes before a cell is used.
    c->data[CHAR_MAPID] = MAPSET_HOUSE;  // no gold inside a house room
    CHAR_dropGold(c, 50);
    EXPECT_EQ(messages(), std::vector<std::string>{text(531)});
    EXPECT_EQ(c->data[CHAR_GOLD], 100);
}

TEST_F(ItemFloorUse, AnItemThatVanishesAtDropIsDeletedAndNothingIsPlaced) {
    const int cup = put(8, make(20, kTypeOther));
    ITEM_itemArray[cup].part.data[ITEMSET_VANISHATDROP] = 1;
    // The number of objects in use is compared afterwards, which shows that no object was made,
    // not even one that was removed again.
    const int objectsBefore = ObjectLiveCount;
    EXPECT_EQ(CHAR_dropItem(c, 8), 1);
    EXPECT_FALSE(live(cup));
    EXPECT_EQ(at(8), -1);
    EXPECT_EQ(ObjectLiveCount, objectsBefore);
    EXPECT_EQ(messages(), std::vector<std::string>{format(1350, "item20")});
    EXPECT_EQ(sounds(), std::vector<int>{3});
    // The log names the hero's own cell (20, 20) and not the one in front, because the item was
    // not laid on a cell.
    EXPECT_NE(logOf(LOG_ITEM).find("=Drop&Delete,(0,100,20,20)"), std::string::npos) << logOf(LOG_ITEM);
}

TEST_F(ItemFloorUse, AVanishingItemLeavesEverySlotThatStillHoldsIt) {
    // The drop handler moved the item before the vanish rule deleted it: every slot that holds it
    // is emptied and sent, whichever way the item left (an item drop or a burial).
    const struct {
        MoveOnDrop how;
        bool shovel;
    } cases[] = {
        {MoveOnDrop::ToSlot12, false},          {MoveOnDrop::AlsoSlot12, false},
        {MoveOnDrop::ToSlot12AndRefill, false}, {MoveOnDrop::ToOther, false},
        {MoveOnDrop::ToSlot12, true},           {MoveOnDrop::ToOther, true},
    };
    Chara* other = hero(kOtherFd, "other", kX + 3, kY + 3);
    for (const auto& k : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(k.how)) + (k.shovel ? " shovel" : " drop"));
        resetWorld();
        for (int s = 0; s < CHAR_ITEMSLOT_MAX; ++s) other->data[CHAR_ITEMINDEX + s] = -1;
        const int cup = put(8, make(20, kTypeOther));
        ITEM_itemArray[cup].part.data[ITEMSET_VANISHATDROP] = 1;
        ITEM_itemArray[cup].part.handlers[ITEMSET_DROPFUNC - ITEMSET_INITFUNC] =
            reinterpret_cast<ItemFunction>(&moveOnDrop);
        g_move.how = k.how;
        g_move.other = other;
        // The spare item is made before the object count is taken and before clearSent, so that
        // neither its creation nor the handler's settings blur the checks.
        g_move.spare = k.how == MoveOnDrop::ToSlot12AndRefill ? make(21, kTypeOther) : -1;
        const int objectsBefore = ObjectLiveCount;
        clearSent();
        // The two ways in differ in what they take: the burial reads the slot as text from the
        // client, the drop gets it as a number.
        if (k.shovel)
            ITEM_shovelDrop(c, "8");
        else
            EXPECT_EQ(CHAR_dropItem(c, 8), 1);
        EXPECT_FALSE(live(cup));
        EXPECT_TRUE(noFreedIndexInSlots());
        EXPECT_EQ(at(12), -1);
        EXPECT_EQ(other->data[CHAR_ITEMINDEX + 10], -1);
        EXPECT_EQ(ObjectLiveCount, objectsBefore);
        // The spare item was put into slot 8 during the drop and has to survive it with its owner,
        // since the slot no longer names the cup.
        if (k.how == MoveOnDrop::ToSlot12AndRefill) {
            EXPECT_EQ(at(8), g_move.spare);
            EXPECT_TRUE(live(g_move.spare));
            EXPECT_EQ(ITEM_itemArray[g_move.spare].part.owner, c);
        } else {
            EXPECT_EQ(at(8), -1);
        }
        // The client learns of each emptied slot once, and of the dropped one.
        std::vector<int> want = {8};
        // The lines are compared in order: slot 12 is found and sent first, slot 8 at the end, so
        // the hero gets {12, 8}. When the cup went to the other character, the hero gets {8} and
        // the other client {10}.
        if (k.how != MoveOnDrop::ToOther) want.insert(want.begin(), 12);
        EXPECT_EQ(sentSlots(), want);
        EXPECT_EQ(sentSlots(kOtherFd),
                  k.how == MoveOnDrop::ToOther ? std::vector<int>{10} : std::vector<int>{});
    }
}

TEST_F(ItemFloorUse, APetDropsOnlyOntoAFreeCellAroundIt) {
    Chara* pet = placeChara(1, CHAR_TYPEPET, MAPSET_NORMAL, kFloorA, kX + 5, kY + 5);
    pet->data[CHAR_DIR] = 0;
    // The pet is made by hand and not through hero, so its slot count and empty slots have to be
    // set here before something can be put into its bag.
    pet->data[CHAR_ITEMLIMIT] = CHAR_itemSlotNum();
    for (int s = 0; s < CHAR_ITEMSLOT_MAX; ++s) pet->data[CHAR_ITEMINDEX + s] = -1;
    // The weight is a running sum that the drop lowers by the weight of the item: 30 - 10 gives
    // the 20 checked below, while the refused drop has to leave 30.
    pet->data[CHAR_PET_WEIGHT] = 30;
    const int stone = put(pet, 8, make(30, kTypeOther));
    ITEM_itemArray[stone].part.data[ITEMSET_WEIGHT] = 10;
    // An item on each of the eight neighbours and on the own cell leaves the pet no place, so the
    // first drop is refused and the stone stays in slot 8.
    for (int d = 0; d < 8; ++d) lay(make(900, kTypeOther), kX + 5 + kDx[d], kY + 5 + kDy[d]);
    lay(make(900, kTypeOther), kX + 5, kY + 5);
    EXPECT_EQ(CHAR_dropItem(pet, 8), 0);
    EXPECT_EQ(pet->data[CHAR_ITEMINDEX + 8], stone);
    EXPECT_EQ(pet->data[CHAR_PET_WEIGHT], 30);
    // A free cell in front: the pet drops it and carries less.
    const auto front = objectsOn(OBJTYPE_ITEM, kX + 5, kY + 4);
    // Taking the object away frees the cell (25, 24), the one in front of a pet that faces 0.
    OBJECT_removeObject(front[0]);
    EXPECT_EQ(CHAR_dropItem(pet, 8), 1);
    EXPECT_EQ(cellOfItem(stone), std::make_pair(kX + 5, kY + 4));
    EXPECT_EQ(pet->data[CHAR_PET_WEIGHT], 20);
}

TEST_F(ItemFloorUse, ACharacterOnTheCellMayRefuseTheItem) {
    Chara* npc = placeChara(2, CHAR_TYPENPC, MAPSET_NORMAL, kFloorA, kX + 1, kY);
    // The callback is asked for the cell in front. The remaining cells around the hero are free,
    // yet the drop answers 0: a refusal by a character ends it and does not send the item on to
    // the next direction.
    CHAR_setCallback(npc, CHAR_ITEMPUTFUNC_PTR, &refuseItemPut);
    const int sword = put(8, make(10, kTypeSword));
    EXPECT_EQ(CHAR_dropItem(c, 8), 0);
    EXPECT_EQ(at(8), sword);
    EXPECT_EQ(cellOfItem(sword), std::make_pair(-1, -1));
}

TEST_F(ItemFloorUse, DroppingRefusesTheCrystalWhileReborn) {
    const int crystal = put(CHAR_ITEMSLOT_CRYSTAL, make(40, 22));
    // The flag alone makes the difference: the slot is valid and filled, and the cell in front is
    // free.
    c->data[CHAR_REBIRTHFLAG] = 1;
    EXPECT_EQ(CHAR_dropItem(c, CHAR_ITEMSLOT_CRYSTAL), 0);
    EXPECT_EQ(at(CHAR_ITEMSLOT_CRYSTAL), crystal);
    // Three slots that hold nothing to drop: one below the range, the first one past it and an
    // empty one. Each answers 0, so the slot number is checked at both ends before it is used.
    EXPECT_EQ(CHAR_dropItem(c, -1), 0);
    EXPECT_EQ(CHAR_dropItem(c, CHAR_itemSlotNum()), 0);
    EXPECT_EQ(CHAR_dropItem(c, 9), 0);  // empty
}

// ---- pick-up ----------------------------------------------------------------------------------------------

TEST_F(ItemFloorUse, PickingUpAPileTakesWhatTheWalletHasRoomFor) {
    // What moves is the smaller of the pile and the room in the wallet. In the first row the room
    // is 10,000,000 - 9,998,000 = 2000, so 3000 stay on the floor. In the last row the ceiling is
    // cut to 2,147,483,647, which leaves room for 100 and a pile of 4900.
    const struct {
        int wallet, pile, units;
        int walletAfter, pileAfter;  // -1: the pile is gone
        int message;
    } cases[] = {
        {9998000, 5000, 1000, 10000000, 3000, 508},
        {0, 5000, 1000, 5000, -1, 508},
        {10000000, 5000, 1000, 10000000, 5000, 507},
        {20000000, 5000, 1000, 20000000, 5000, 507},         // already above the ceiling: nothing moves
        {2147483547, 5000, 1000000, 2147483647, 4900, 508},  // a ceiling past 32 bits holds at the largest
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.wallet);
        resetWorld();
        GameRules.maxgoldhave = k.units;
        c->data[CHAR_GOLD] = k.wallet;
        const int pile = gold(k.pile, kX + 1, kY);
        clearSent();
        // The answer is 1 in the rows with a full wallet too: gold was found and dealt with, even
        // though none of it moved.
        EXPECT_EQ(CHAR_pickUp(c, 2), 1);
        EXPECT_EQ(c->data[CHAR_GOLD], k.walletAfter);
        // A pile that was taken whole loses its object; one that was taken in part stays the same
        // object with a smaller amount.
        if (k.pileAfter < 0)
            EXPECT_EQ(ObjectTable[pile].type, OBJTYPE_NOUSE);
        else
            EXPECT_EQ(ObjectTable[pile].index, k.pileAfter);
        // The expected number is worked out from the row, 10,000,000 - 9,998,000 = 2000 in the
        // first one, and has to match what the message shows.
        const int taken = k.walletAfter - k.wallet;
        EXPECT_EQ(messages(), std::vector<std::string>{k.message == 508 ? format(508, taken) : text(507)});
        EXPECT_EQ(sounds(), k.message == 508 ? std::vector<int>{4} : std::vector<int>{});
    }
    EXPECT_NE(logOf(LOG_GOLD).find("(2000) :PickUp,(0,100,21,20)"), std::string::npos) << logOf(LOG_GOLD);
}

TEST_F(ItemFloorUse, PickingUpAnItemPutsItIntoTheBagAndTellsTheOthers) {
    // The second player stands three cells away, near enough to be told when the object
    // disappears.
    Chara* other = hero(kOtherFd, "other", kX + 3, kY);
    (void)other;
    const int sword = make(10, kTypeSword);
    const int obj = lay(sword, kX + 1, kY);
    clearSent();
    EXPECT_EQ(CHAR_pickUp(c, 2), 1);
    EXPECT_EQ(at(8), sword);
    EXPECT_EQ(ITEM_itemArray[sword].part.owner, c);
    // Both ends of the link are undone: the item no longer names an object, and the object is free
    // for other use.
    EXPECT_EQ(ITEM_itemArray[sword].part.worldObjIndex, -1);
    EXPECT_EQ(ObjectTable[obj].type, OBJTYPE_NOUSE);
    EXPECT_EQ(messages(), std::vector<std::string>{format(506, "item10")});
    EXPECT_EQ(sounds(), std::vector<int>{2});
    EXPECT_FALSE(named(kFd, "rU").empty());
    ASSERT_EQ(named(kOtherFd, "uSB").size(), 1u);  // the other player sees it go
    // The client knows objects by their number written in base 62, so the expected text is made
    // from the object index with the same coding.
    EXPECT_EQ(unescape(fields(named(kOtherFd, "uSB")[0])[1]), chartest::b62(obj));
    EXPECT_NE(logOf(LOG_ITEM).find("acc_hero:hero\t10:null=PickUp,(0,100,21,20)"), std::string::npos)
        << logOf(LOG_ITEM);
}

TEST_F(ItemFloorUse, PickUpTurnsFirstAndFallsBackToTheOwnCell) {
    // The hero starts with direction 0 and asks for 4, so the turn is visible. The cell in that
    // direction is empty, and the ring is then found on the own cell.
    c->data[CHAR_DIR] = 0;
    const int ring = make(50, 16);
    lay(ring, kX, kY);  // only on the own cell
    EXPECT_EQ(CHAR_pickUp(c, 4), 1);
    EXPECT_EQ(c->data[CHAR_DIR], 4);
    EXPECT_EQ(at(8), ring);
    // Direction below 0: only the own cell.
    const int other = make(51, 16);
    // This ring lies in front of the old direction but not under the hero, and with -1 no
    // direction is searched, so the answer is 0 and slot 9 stays empty.
    lay(other, kX + 1, kY);
    EXPECT_EQ(CHAR_pickUp(c, -1), 0);
    EXPECT_EQ(at(9), -1);
}

TEST_F(ItemFloorUse, ABuriedAndADroppedItemShareACell) {
    const int buriedOne = make(60, kTypeOther), dropped = make(61, kTypeOther);
    // The bit is set before the item is laid. That lets the second item onto the same cell and
    // hides the first one from pick-up.
    ITEM_itemArray[buriedOne].part.data[ITEMSET_OTHERFLG] = 4;
    lay(buriedOne, kX, kY);
    lay(dropped, kX, kY);
    // The count takes in buried items as well, hence 2 here although the next pick-up can see only
    // one of them.
    EXPECT_EQ(ITEM_countFloorItems(MAPSET_NORMAL, kFloorA), 2);
    EXPECT_EQ(CHAR_pickUp(c, -1), 1);
    EXPECT_EQ(at(8), dropped);
    EXPECT_EQ(CHAR_pickUp(c, -1), 0);  // the buried one is invisible to pick-up
    EXPECT_EQ(at(9), -1);
    clearSent();
    // The 10 is the slot of the shovel itself, which the function is merely told. The find goes to
    // slot 9, the first free one after the item in slot 8.
    ITEM_useShovel(c, nullptr, 10, -1);  // the shovel finds it
    EXPECT_EQ(at(9), buriedOne);
    // Digging up has to clear the bit. Otherwise the item would be buried again at the next drop
    // and no pick-up would find it.
    EXPECT_EQ(ITEM_itemArray[buriedOne].part.data[ITEMSET_OTHERFLG] & 4, 0);
    EXPECT_EQ(messages(), std::vector<std::string>{format(1272, "item60", "town", kX, kY)});
    EXPECT_EQ(ITEM_countFloorItems(MAPSET_NORMAL, kFloorA), 0);
    EXPECT_EQ(ITEM_countFloorItems(MAPSET_NORMAL, 999), 0);
    EXPECT_NE(logOf(LOG_ITEM).find("=ShovelPickUp,(0,100,20,20)"), std::string::npos);
}

TEST_F(ItemFloorUse, AFullBagKeepsTheItemOnTheFloor) {
    // Slots 0 to 7 are for worn items, so the bag begins at 8. A free worn slot does not count as
    // room for a pick-up.
    for (int s = 8; s < CHAR_itemSlotNum(); ++s) put(s, make(900, kTypeOther));
    const int sword = make(10, kTypeSword);
    lay(sword, kX + 1, kY);
    EXPECT_EQ(CHAR_pickUp(c, 2), 0);
    EXPECT_EQ(messages(), std::vector<std::string>{text(509)});
    EXPECT_EQ(cellOfItem(sword), std::make_pair(kX + 1, kY));
}

TEST_F(ItemFloorUse, APrePickUpHandlerAnsweringMinusOneStopsTheWholePickUp) {
    // The box in front refuses and a willing ring lies on the own cell. The answer -1 from the
    // native handler ends the search at once, unlike a refusal by the script event, which gives up
    // just the one cell.
    const int box = make(70, kTypeOther);
    ITEM_itemArray[box].part.handlers[ITEMSET_PREPICKUPFUNC - ITEMSET_INITFUNC] =
        reinterpret_cast<ItemFunction>(&refusePickUp);
    lay(box, kX + 1, kY);
    const int ring = make(71, 16);
    lay(ring, kX, kY);
    EXPECT_EQ(CHAR_pickUp(c, 2), -1);
    EXPECT_EQ(g_calls, std::vector<std::string>{"prepickup"});
    EXPECT_EQ(at(8), -1);  // the own cell was not tried
}

TEST_F(ItemFloorUse, AStaleObjectHandsOutNothingAndGoes) {
    // The object in front names an item that is held or lies elsewhere: picking up (or digging) must
    // not put the same index in a second place. The stale object goes, the item stays where it is.
    enum Where { HeroHolds, OtherHolds, HeldButStillNamed, LiesElsewhere };
    const struct {
        Where where;
        bool buriedItem;  // found by the shovel on the own cell instead
    } cases[] = {
        {HeroHolds, false},     {OtherHolds, false}, {HeldButStillNamed, false},
        {LiesElsewhere, false}, {HeroHolds, true},   {LiesElsewhere, true},
    };
    Chara* other = hero(kOtherFd, "other", kX + 3, kY + 3);
    for (const auto& k : cases) {
        SCOPED_TRACE(std::to_string(k.where) + (k.buriedItem ? " buried" : ""));
        resetWorld();
        for (int s = 0; s < CHAR_ITEMSLOT_MAX; ++s) other->data[CHAR_ITEMINDEX + s] = -1;
        // The shovel looks under the hero and the pick-up looks in front, so the stale object is
        // put where the function under test will meet it.
        const int x = k.buriedItem ? kX : kX + 1, y = kY;
        const int item = make(170, kTypeOther);
        // Without the bit the shovel would not consider the object at all, and the row would prove
        // nothing.
        if (k.buriedItem) ITEM_itemArray[item].part.data[ITEMSET_OTHERFLG] = 4;
        int stale = -1, real = -1;
        switch (k.where) {
            case HeroHolds:
                put(12, item);
                // addObject makes the object alone and leaves the item untouched, so the object
                // names the item but the item does not name the object.
                stale = addObject(OBJTYPE_ITEM, MAPSET_NORMAL, kFloorA, x, y, item);
                break;
            case OtherHolds:
                put(other, 9, item);
                stale = addObject(OBJTYPE_ITEM, MAPSET_NORMAL, kFloorA, x, y, item);
                break;
            case HeldButStillNamed:  // the object is the one the item names, yet someone holds it
                // The order matters: laid first, the item names the object; put into a slot
                // afterwards, it has an owner too. A test of the link alone would pass this
                // object, so the owner has to be looked at as well.
                stale = lay(item, x, y);
                put(other, 9, item);
                break;
            case LiesElsewhere:
                real = lay(item, kX + 5, kY + 5);
                stale = addObject(OBJTYPE_ITEM, MAPSET_NORMAL, kFloorA, x, y, item);
                break;
        }
        ASSERT_GE(stale, 0);
        clearSent();
        maptest::captured([&] {
            if (k.buriedItem)
                ITEM_useShovel(c, nullptr, 10, -1);
            else
                EXPECT_EQ(CHAR_pickUp(c, 2), 0);
        });
        // The stale object has to go even though the pick-up failed, or the same cell would offer
        // it again at each try.
        EXPECT_EQ(ObjectTable[stale].type, OBJTYPE_NOUSE);
        EXPECT_TRUE(live(item));
        for (int s = 0; s < CHAR_itemSlotNum(); ++s)
            if (s != 12) {
                EXPECT_NE(at(s), item) << s;
            }
        // The item stays exactly where the row put it: in slot 12 of the hero, in slot 9 of the
        // other, or on its real cell. The loop above has ruled out a second copy in the hero's
        // bag.
        EXPECT_EQ(at(12), k.where == HeroHolds ? item : -1);
        EXPECT_EQ(other->data[CHAR_ITEMINDEX + 9],
                  k.where == OtherHolds || k.where == HeldButStillNamed ? item : -1);
        EXPECT_EQ(ITEM_itemArray[item].part.owner, k.where == HeroHolds       ? c
                                                   : k.where == LiesElsewhere ? nullptr
                                                                              : other);
        if (k.where == LiesElsewhere) {
            EXPECT_EQ(cellOfItem(item), std::make_pair(kX + 5, kY + 5));
        }
        if (real >= 0) {
            EXPECT_EQ(ObjectTable[real].type, OBJTYPE_ITEM);
        }
        EXPECT_TRUE(named(kFd, "TFCu").empty());
        if (!k.buriedItem) {
            EXPECT_TRUE(messages().empty());
        }
    }
    // A sound item after a stale object on the same cell is still picked up.
    resetWorld();
    const int held = put(12, make(171, kTypeOther));
    // Both objects share the cell in front. The first pick-up must pass the stale one and bring
    // the sound item; the second finds nothing and answers 0.
    const int stale = addObject(OBJTYPE_ITEM, MAPSET_NORMAL, kFloorA, kX + 1, kY, held);
    const int sound = make(172, kTypeOther);
    lay(sound, kX + 1, kY);
    maptest::captured([&] {
        EXPECT_EQ(CHAR_pickUp(c, 2), 1);
        EXPECT_EQ(CHAR_pickUp(c, 2), 0);
    });
    EXPECT_EQ(at(8), sound);
    EXPECT_EQ(at(12), held);
    EXPECT_EQ(at(9), -1);
    EXPECT_EQ(ObjectTable[stale].type, OBJTYPE_NOUSE);
}

// ---- the shovel -------------------------------------------------------------------------------------------

TEST_F(ItemFloorUse, BuryingPutsTheItemUnderTheCharacter) {
    // The text from the client and the slot that really holds the item are separate columns. For
    // "4294967304", "8x" and "-8" the item lies in slot 8, so a careless reading that ended at 8
    // would bury it and show up here.
    const struct {
        const char* slotText;
        int slot;   // where the item lies
        // With a limit of 20 the slots 0 to 19 are in use: "19" is buried and "20" is refused,
        // although the item lies in that slot.
        int limit;  // the hero's own slot count, 0: every slot
        bool walkable, occupied, inBattle;
        bool buried;
        int message;  // 0: none
    } cases[] = {
        {"8", 8, 0, true, false, false, true, 1274},
        {"8", 8, 0, true, true, false, false, 540},
        {"8", 8, 0, false, false, false, false, 540},
        {"8", 8, 0, true, false, true, false, 0},
        {"9", 8, 0, true, false, false, false, 0},  // an empty slot
        {"27", 27, 0, true, false, false, true, 1274},
        {"19", 19, 20, true, false, false, true, 1274},  // the last slot the hero uses
        // Refused quietly: worn items, slots beyond the used ones, texts that are not a whole number.
        {"2", 2, 0, true, false, false, false, 0},
        {"0", 0, 0, true, false, false, false, 0},
        {"7", 7, 0, true, false, false, false, 0},
        {"20", 20, 20, true, false, false, false, 0},
        {"28", 8, 0, true, false, false, false, 0},
        {"x", 0, 0, true, false, false, false, 0},  // would read as 0, the head
        {"", 0, 0, true, false, false, false, 0},
        {"8x", 8, 0, true, false, false, false, 0},
        {"-8", 8, 0, true, false, false, false, 0},
        {"4294967304", 8, 0, true, false, false, false, 0},  // 2^32 + 8
        {"99999999999999999999", 8, 0, true, false, false, false, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string("'") + k.slotText + "'" + (k.occupied ? " occupied" : "") +
                     (k.walkable ? "" : " blocked"));
        resetWorld();
        c->data[CHAR_ITEMLIMIT] = k.limit ? k.limit : CHAR_itemSlotNum();
        const int x = k.walkable ? kX : kBlockedX, y = k.walkable ? kY : kBlockedY;
        // The hero itself is moved onto the blocked cell, since a burial uses the cell under the
        // character and tries no other.
        moveHero(x, y);
        c->data[CHAR_BATTLEMODE] = k.inBattle ? 1 : 0;
        const int treasure = put(k.slot, make(80, kTypeOther));
        // One item already buried in the cell is enough to refuse a second one with message 540.
        if (k.occupied) {
            const int old = make(81, kTypeOther);
            ITEM_itemArray[old].part.data[ITEMSET_OTHERFLG] = 4;
            lay(old, x, y);
        }
        clearSent();
        ITEM_shovelDrop(c, k.slotText);
        if (k.buried) {
            EXPECT_EQ(at(k.slot), -1);
            EXPECT_EQ(cellOfItem(treasure), std::make_pair(x, y));
            // The item lies on the cell as an ordinary object, and the bit is what makes it
            // buried. Both have to be there, or the shovel could not find it again.
            EXPECT_NE(ITEM_itemArray[treasure].part.data[ITEMSET_OTHERFLG] & 4, 0);
            EXPECT_EQ(sounds(), std::vector<int>{3});
            EXPECT_FALSE(named(kFd, "rU").empty());
            // The burial shows nothing to the players around.
            EXPECT_TRUE(named(kFd, "nsY").empty());
        } else {
            EXPECT_EQ(at(k.slot), treasure);
            EXPECT_EQ(cellOfItem(treasure), std::make_pair(-1, -1));
            EXPECT_EQ(ITEM_itemArray[treasure].part.data[ITEMSET_OTHERFLG] & 4, 0);
        }
        if (k.message == 540)
            EXPECT_EQ(messages(), std::vector<std::string>{text(540)});
        else if (k.message == 0)
            EXPECT_TRUE(messages().empty());
        else
            EXPECT_EQ(messages(), std::vector<std::string>{format(k.message, "item80", "town", x, y)});
        // A quiet refusal sends nothing at all, not even a slot line. The row in battle is left
        // out and is held only to showing no message.
        if (!k.buried && k.message == 0 && !k.inBattle) {
            EXPECT_TRUE(sent(kFd).empty());
        }
    }
    c->data[CHAR_ITEMLIMIT] = CHAR_itemSlotNum();
    EXPECT_NE(logOf(LOG_ITEM).find("=ShovelDrop,(0,100,20,20)"), std::string::npos);
}

TEST_F(ItemFloorUse, TheShovelAsksWhatToBuryWhenNothingLiesBuried) {
    // The item under the hero must not satisfy the search, because its buried bit is clear. The
    // shovel then opens a window instead of taking it.
    lay(make(90, kTypeOther), kX, kY);  // lying openly, not buried
    ITEM_useShovel(c, nullptr, 12, -1);
    const auto windows = named(kFd, "BZ");
    ASSERT_EQ(windows.size(), 1u);
    const auto f = fields(windows[0]);
    EXPECT_EQ(decodeInt(f[1]), 29);
    EXPECT_EQ(decodeInt(f[2]), 0);
    EXPECT_EQ(decodeInt(f[3]), 370);
    // The window is tied to the hero's own object, and the last field carries the slot given to
    // ITEM_useShovel as text.
    EXPECT_EQ(decodeInt(f[4]), c->data[CHAR_OBJINDEX]);
    EXPECT_EQ(unescape(f[5]), "12");
    // A full bag while digging: message 1273 and the item stays buried.
    for (int s = 8; s < CHAR_itemSlotNum(); ++s) put(s, make(900, kTypeOther));
    const int deep = make(91, kTypeOther);
    ITEM_itemArray[deep].part.data[ITEMSET_OTHERFLG] = 4;
    lay(deep, kX, kY);
    clearSent();
    ITEM_useShovel(c, nullptr, 12, -1);
    EXPECT_EQ(messages(), std::vector<std::string>{text(1273)});
    EXPECT_EQ(cellOfItem(deep), std::make_pair(kX, kY));
    // Without a connection nothing happens.
    ConnectTable[kFd].use = 0;
    c->data[CHAR_FD] = -1;
    clearSent();
    ITEM_useShovel(c, nullptr, 12, -1);
    EXPECT_TRUE(sent(kFd).empty());
}

// ---- use --------------------------------------------------------------------------------------------------

TEST_F(ItemFloorUse, AHandItemGoesToTheFreeHandAndAnAccessoryByTheRules) {
    const int ring = 16, necklace = 17;
    // The accessory slot asked for; the equip then refuses two of a kind (the item stays in the bag).
    const struct {
        int slot5, slot6;  // type in the accessory slots, -1 empty
        int expect;        // where the ring ends, 8: refused
    } cases[] = {
        {-1, -1, 5},         {ring, -1, 5},   {necklace, -1, 6},       {-1, ring, 8},
        {necklace, ring, 6}, {ring, ring, 8}, {necklace, necklace, 5},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::to_string(k.slot5) + "/" + std::to_string(k.slot6));
        ITEM_endItemArray();
        ASSERT_EQ(ITEM_initItemArray(itemCount()), 1);
        for (int s = 0; s < CHAR_ITEMSLOT_MAX; ++s) c->data[CHAR_ITEMINDEX + s] = -1;
        if (k.slot5 >= 0) put(5, make(200, k.slot5));
        if (k.slot6 >= 0) put(6, make(201, k.slot6));
        const int item = put(8, make(202, ring));
        // Without this flag CHAR_useItem refuses the item on the field before it comes to the
        // equip.
        ITEM_itemArray[item].part.data[ITEMSET_ABLEUSEFIELD] = 1;
        CHAR_useItem(c, c, 8, -1);
        EXPECT_EQ(at(k.expect), item);
    }
    // Hands: the left hand first, the right one when the left holds something.
    ITEM_endItemArray();
    ASSERT_EQ(ITEM_initItemArray(itemCount()), 1);
    for (int s = 0; s < CHAR_ITEMSLOT_MAX; ++s) c->data[CHAR_ITEMINDEX + s] = -1;
    // The sword is used first and takes slot 2. The shield then finds that hand filled and goes to
    // slot 3, though it lies in the lower bag slot.
    const int shield = put(8, make(300, 7));
    ITEM_itemArray[shield].part.data[ITEMSET_ABLEUSEFIELD] = 1;
    const int sword = put(9, make(301, kTypeSword));
    ITEM_itemArray[sword].part.data[ITEMSET_ABLEUSEFIELD] = 1;
    CHAR_useItem(c, c, 9, -1);
    EXPECT_EQ(at(2), sword);
    CHAR_useItem(c, c, 8, -1);
    EXPECT_EQ(at(3), shield);
}

// ---- the shared handler steps -----------------------------------------------------------------------------

TEST_F(ItemFloorUse, UsingUpOneUnit) {
    const struct {
        int remain;
        int after;  // 0: the item is gone
    } cases[] = {{3, 2}, {2, 1}, {1, 0}};
    for (const auto& k : cases) {
        const int item = put(8, make(12, kTypeMedicine, k.remain, 20));
        clearSent();
        ITEM_useOneUnit(c, 8, item);
        // One slot line is sent in each case: it shows either the new count or the emptied slot.
        EXPECT_EQ(named(kFd, "rU").size(), 1u);
        if (k.after == 0) {
            EXPECT_FALSE(live(item));
            EXPECT_EQ(at(8), -1);
        } else {
            EXPECT_EQ(units(item), k.after);
            EXPECT_EQ(at(8), item);
            // The slot is emptied before the item is deleted, so that it does not name a freed
            // index when the next row fills it.
            CHAR_unsetItem(__FILE__, __LINE__, c, 8);
            ITEM_deleteItem(item, __FILE__, __LINE__);
        }
    }
}

TEST_F(ItemFloorUse, ConsumingWithoutAScriptUsesOneUnit) {
    // No script is open in this fixture, so no event can answer, and the count falls by the
    // default of one: 3 becomes 2.
    const int item = put(8, make(12, kTypeMedicine, 3, 20));
    ITEM_consumeItem(c, 8, item);
    EXPECT_EQ(units(item), 2);
}

TEST_F(ItemFloorUse, TheBindingKnowsEachHandlerByBothNames) {
    // The function table is filled by this call; the lookups by name below depend on it.
    ASSERT_EQ(FUNCTION_initTable(), 1);
    const struct {
        const char *longName, *alias;
        ItemFunction handler;
    } rows[] = {
        {"ITEM_useRecovery", "IuRc", reinterpret_cast<ItemFunction>(&ITEM_useRecovery)},
        {"ITEM_useShovel", "IuSh", reinterpret_cast<ItemFunction>(&ITEM_useShovel)},
        {"ITEM_DeleteByWatched", "IDBW", reinterpret_cast<ItemFunction>(&ITEM_DeleteByWatched)},
        {"ITEM_DeleteTimeWatched", "IDTW", reinterpret_cast<ItemFunction>(&ITEM_DeleteTimeWatched)},
        {"ITEM_pickupDice", "IpDc", reinterpret_cast<ItemFunction>(&ITEM_pickupDice)},
        {"ITEM_dropDice", "IdDc", reinterpret_cast<ItemFunction>(&ITEM_dropDice)},
    };
    // Item data may give a handler by its long name or by its four-letter alias. Both rows must
    // lead to the same function and have the same form, or one item would be called differently
    // from another.
    for (const auto& r : rows) {
        const FunctionNameRow* a = FUNCTION_getRowByName(r.longName);
        const FunctionNameRow* b = FUNCTION_getRowByName(r.alias);
        ASSERT_TRUE(a && b) << r.longName;
        EXPECT_EQ(a->handler, r.handler) << r.longName;
        EXPECT_EQ(b->handler, r.handler) << r.alias;
        EXPECT_EQ(a->form, b->form);
    }
}

// ---- recovery items ---------------------------------------------------------------------------------------

// The number a recovery message shows (its last run of digits), -1 without one.
int shownNumber(const std::string& message) {
    // Searching from the end skips digits that a name earlier in the text may hold. In "abc 123!"
    // the last digit is at 6 and the run begins at 4, which gives 123. A minus sign is not part of
    // the run.
    const size_t end = message.find_last_of("0123456789");
    if (end == std::string::npos) return -1;
    size_t begin = end;
    while (begin > 0 && std::isdigit(static_cast<unsigned char>(message[begin - 1]))) --begin;
    return std::stoi(message.substr(begin, end - begin + 1));
}

TEST_F(ItemFloorUse, RecoveryAmountsFollowTheOptionTokens) {
    // The change shown (HP before the parameters are recomputed), with the text it is shown in.
    const struct {
        const char* arg;
        int hp, maxHp;
        int text;
        int lowest, highest;
    } cases[] = {
        {"LP50", 10, 1000, 1027, 45, 55},    {"LP50", 90, 100, 1027, 10, 10},
        {"LP50RR10", 10, 1000, 1027, 9, 55}, {"LP", 10, 1000, 1027, 1, 1},
        {"LPx", 10, 1000, 1027, 1, 1},       {"xxLP50yy", 10, 1000, 1027, 45, 55},
        {"LP50RR-5", 10, 1000, 1027, 0, 55}, {"LP-50", 100, 1000, 1032, 45, 55},
        {"LP-50", 30, 1000, 1032, 29, 29},   {"FP20", 10, 1000, 1028, 18, 22},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.arg);
        std::set<int> seen;
        for (int round = 0; round < 200; ++round) {
            // The values are set again in each round, because the recovery has changed them. HP
            // and FP get the same numbers so that one row layout serves both tokens.
            c->data[CHAR_HP] = k.hp;
            c->data[CHAR_MAXHP] = k.maxHp;
            c->data[CHAR_FP] = k.hp;
            c->data[CHAR_MAXFP] = k.maxHp;
            const int item = put(8, potion(k.arg));
            clearSent();
            ITEM_useRecoveryOnField(c, c, 8);
            const auto got = messages();
            ASSERT_EQ(got.size(), 1u);
            const int n = shownNumber(got[0]);
            // The amount is random, so the expected text is rebuilt around the number found in it.
            // This still checks the message number, the name and the layout.
            EXPECT_EQ(got[0], format(k.text, "hero", n));
            seen.insert(n);
            EXPECT_EQ(units(item), 9);
            CHAR_unsetItem(__FILE__, __LINE__, c, 8);
            ITEM_deleteItem(item, __FILE__, __LINE__);
        }
        EXPECT_GE(*seen.begin(), k.lowest);
        EXPECT_LE(*seen.rbegin(), k.highest);
        // A span of 10 has 11 values. With an even draw, the chance that 200 rounds miss a given
        // end is (10/11)^200, less than one in a hundred million. The wide spans are only held to
        // their bounds.
        if (k.highest - k.lowest <= 10) {  // narrow ranges: 200 draws reach both ends
            EXPECT_EQ(*seen.begin(), k.lowest);
            EXPECT_EQ(*seen.rbegin(), k.highest);
        }
    }
}

TEST_F(ItemFloorUse, RecoveryTellsTheUserAndTheTarget) {
    Chara* other = hero(kOtherFd, "other", kX + 1, kY);
    other->data[CHAR_HP] = 100;
    other->data[CHAR_MAXHP] = 200;
    const int item = put(8, potion("LP-50"));
    clearSent();
    ITEM_useRecoveryOnField(c, other, 8);
    ASSERT_EQ(messages(kFd).size(), 1u);
    // The loss is drawn once. The number read from the user's message therefore has to appear in
    // the target's message as well, which a second draw for it would usually fail.
    const int lost = shownNumber(messages(kFd)[0]);
    EXPECT_GE(lost, 45);
    EXPECT_LE(lost, 55);
    EXPECT_EQ(messages(kFd), std::vector<std::string>{format(1032, "other", lost)});
    EXPECT_EQ(messages(kOtherFd), std::vector<std::string>{format(1042, "hero", "other", lost)});
    EXPECT_FALSE(named(kOtherFd, "aPc").empty());
    EXPECT_EQ(units(item), 9);
    EXPECT_NE(logOf(LOG_ITEM).find("acc_hero:hero\t12:null=FieldUse,(0,100,20,20)"), std::string::npos);
}

TEST_F(ItemFloorUse, InjuryLostSoulsFoodAndLoyaltyRefusals) {
    Chara* pet = placeChara(1, CHAR_TYPEPET, MAPSET_NORMAL, kFloorA, kX + 2, kY);
    std::snprintf(CHAR_getChar(pet, CHAR_NAME), 32, "wolf");
    // An account different from the hero's makes the pet someone else's, which is what the loyalty
    // row depends on.
    std::snprintf(CHAR_getChar(pet, CHAR_CDKEY), 32, "acc_somebody");
    // A refused item keeps its 10 units and an applied one has 9. Worsening by one level adds 25
    // points, so 40 becomes 65; at 100 it is refused. Healing stops at 0, so IJ2 takes an injury
    // of 30 away entirely.
    const struct {
        const char* arg;
        bool onPet;
        int injury, souls, specialEffect, fullUntil;
        int message;  // the one message to the user, 0 none
        int shown;    // its number with the user's name, -1: the plain text
        int unitsAfter;
        int injuryAfter, soulsAfter;
    } cases[] = {
        {"IJ2", false, 30, 0, -1, 0, 1070, 1, 9, 0, 0},        // healed: 30 points shown as 1 level
        {"IJ2", false, 0, 0, -1, 0, 1357, -1, 10, 0, 0},       // not injured: the item stays
        {"IJ-1", false, 100, 0, -1, 0, 1356, -1, 10, 100, 0},  // badly injured: no worsening
        {"IJ-1", false, 40, 0, -1, 0, 1072, 1, 9, 65, 0},      // worsened by one level
        {"SS1", true, 0, 0, -1, 0, 1355, -1, 10, 0, 0},        // souls are no pet's business
        {"SS1", false, 0, 0, -1, 0, 1358, -1, 10, 0, 0},       // no lost souls
        {"SS1", false, 0, 3, -1, 0, 1071, 1, 9, 0, 2},
        {"LP5", false, 0, 0, 5, 1000010, 1047, -1, 10, 0, 0},  // food while still full
        {"LO5", true, 0, 0, -1, 0, 0, -1, 10, 0, 0},           // someone else's pet: nothing at all
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.arg) + " injury " + std::to_string(k.injury));
        Chara* target = k.onPet ? pet : c;
        // The injury belongs to the target, while lost souls and the time of being full are set on
        // the hero even in the rows that aim at the pet.
        target->data[CHAR_INJURY] = k.injury;
        c->data[CHAR_PENALTY] = k.souls;
        c->data[CHAR_EATENDTIME] = k.fullUntil;
        const int item = put(8, potion(k.arg));
        // The value 5 marks the potion as food, and only the row with 5 is refused for being full;
        // -1 leaves the eating time out of account.
        ITEM_itemArray[item].part.data[ITEMSET_SPECIALEFFECT] = k.specialEffect;
        clearSent();
        ITEM_useRecoveryOnField(c, target, 8);
        const std::vector<std::string> want =
            k.message == 0 ? std::vector<std::string>{}
                           : std::vector<std::string>{k.shown < 0 ? text(k.message)
                                                                  : format(k.message, "hero", k.shown)};
        EXPECT_EQ(messages(), want);
        EXPECT_EQ(units(item), k.unitsAfter);
        EXPECT_EQ(target->data[CHAR_INJURY], k.injuryAfter);
        EXPECT_EQ(c->data[CHAR_PENALTY], k.soulsAfter);
        CHAR_unsetItem(__FILE__, __LINE__, c, 8);
        ITEM_deleteItem(item, __FILE__, __LINE__);
    }
}

TEST_F(ItemFloorUse, FoodKeepsTheEaterFullForItsTime) {
    const int item = put(8, potion("LP5"));
    ITEM_itemArray[item].part.data[ITEMSET_SPECIALEFFECT] = 5;
    // The time of being full is kept as a moment and not as a span: the present second plus these
    // 600.
    ITEM_itemArray[item].part.data[ITEMSET_SPECIALEFFECTVALUE] = 600;
    // Starts above 0 so that the reset by the meal can be seen.
    c->data[CHAR_EATTIME] = 7;
    ITEM_useRecoveryOnField(c, c, 8);
    EXPECT_EQ(c->data[CHAR_EATENDTIME], NowTime.sec + 600);
    EXPECT_EQ(c->data[CHAR_EATTIME], 0);
    EXPECT_EQ(units(item), 9);
    Chara* other = hero(kOtherFd, "other", kX + 1, kY);
    clearSent();
    // 300 of the 600 seconds have passed, so the hero is still full and the second meal is refused
    // without using a unit.
    NowTime.sec += 300;
    other->data[CHAR_EATENDTIME] = NowTime.sec;  // full up to this very second
    ITEM_useRecoveryOnField(c, c, 8);            // within the 600 seconds
    ITEM_useRecoveryOnField(c, other, 8);
    // Both refusals go to the user. The text about himself has no name, the one about another
    // character names it.
    EXPECT_EQ(messages(), (std::vector<std::string>{text(1047), format(1048, "other")}));
    EXPECT_EQ(units(item), 9);
}

TEST_F(ItemFloorUse, TheRecoveryHandlerSendsTheTargetListOrAppliesCharmAtOnce) {
    // HP, FP and injury tokens need a target, so the handler sends a list and uses no unit yet.
    // Charm concerns the user alone, is applied at once and costs a unit. An argument with none of
    // the tokens does neither.
    const struct {
        const char* arg;
        const char* reply;  // the message name the client gets, "" none
        int charmAfter;
    } cases[] = {{"LP50", "LY", 0}, {"FP20", "LY", 0}, {"IJ1", "LY", 0}, {"CMX", "", 1}, {"ZZ", "", 0}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.arg);
        c->data[CHAR_CHARM] = 0;
        const int item = put(8, potion(k.arg));
        clearSent();
        ITEM_useRecovery(c, c, 8, -1);
        EXPECT_EQ(!named(kFd, "LY").empty(), std::string(k.reply) == "LY");
        EXPECT_EQ(c->data[CHAR_CHARM], k.charmAfter);
        EXPECT_EQ(units(item), k.charmAfter ? 9 : 10);
        CHAR_unsetItem(__FILE__, __LINE__, c, 8);
        ITEM_deleteItem(item, __FILE__, __LINE__);
    }
    // Battle state 1 does nothing.
    const int item = put(8, potion("LP50"));
    c->data[CHAR_BATTLEMODE] = 1;
    clearSent();
    ITEM_useRecovery(c, c, 8, -1);
    EXPECT_TRUE(sent(kFd).empty());
    EXPECT_EQ(units(item), 10);
}

TEST_F(ItemFloorUse, TheTargetAnswerAppliesOnlyAJudgedFieldRecoveryItemOfAUsedSlot) {
    // With one page turned, a bag slot of the client stands for a slot 20 higher: 9 becomes 29,
    // while a worn slot such as 3 stays 3. Client slot 10 becomes 30, which a slot count of 30 no
    // longer covers. Client slot 8 becomes 28, which lies past the end once the extra page has
    // been taken away.
    const struct {
        const char* name;
        int leak, field;
        bool recovery;                 // the recovery handler, else another use handler
        int pages, pagesAfter, limit;  // extra bag pages when the item is put, then; own slot count
        int shown, clientSlot, itemSlot, target;
        bool fallen;
        bool applied;
    } cases[] = {
        {"applied", 1, 1, true, 0, 0, 0, 0, 8, 8, 0, false, true},
        {"applied after the page shift", 1, 1, true, 1, 1, 30, 1, 9, 29, 0, false, true},
        {"a worn slot keeps its number", 1, 1, true, 1, 1, 30, 1, 3, 3, 0, false, true},
        {"fallen", 1, 1, true, 0, 0, 0, 0, 8, 8, 0, true, false},
        {"unjudged", 0, 1, true, 0, 0, 0, 0, 8, 8, 0, false, false},
        {"not usable on the field", 1, 0, true, 0, 0, 0, 0, 8, 8, 0, false, false},
        {"another use handler", 1, 1, false, 0, 0, 0, 0, 8, 8, 0, false, false},
        {"at the own slot count after the shift", 1, 1, true, 1, 1, 30, 1, 10, 30, 0, false, false},
        {"at the slot limit after the pages fell", 1, 1, true, 1, 0, 48, 1, 8, 28, 0, false, false},
        {"no one on that place of the list", 1, 1, true, 0, 0, 0, 0, 8, 8, 5, false, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        resetWorld();
        // The extra page has to exist while the item is put into slot 28 or 29. The number of
        // pages for the answer itself is set afterwards and may be smaller.
        GameRules.extbagpage = k.pages;
        c->data[CHAR_ITEMLIMIT] = k.limit ? k.limit : CHAR_itemSlotNum();
        c->data[CHAR_SHOWNBAGPAGE] = k.shown;
        c->data[CHAR_HP] = 10;
        c->data[CHAR_MAXHP] = 1000;
        const int item = put(k.itemSlot, potion("LP50"));
        ItemRecord& r = ITEM_itemArray[item];
        r.part.data[ITEMSET_LEAKLEVEL] = k.leak;
        r.part.data[ITEMSET_ABLEUSEFIELD] = k.field;
        if (!k.recovery)
            r.part.handlers[ITEMSET_USEFUNC - ITEMSET_INITFUNC] = reinterpret_cast<ItemFunction>(&recordUse);
        GameRules.extbagpage = k.pagesAfter;
        // The hero falls before the list is sent and is raised after the answer, so that the flag
        // does not reach into the next row.
        if (k.fallen) CHAR_onFlg(__FILE__, __LINE__, c, CHAR_FLG_DIED);
        // The answer names its target by the place in the list that was sent last, so a list has
        // to go out first. It is cleared from the record before the answer is given.
        CHAR_sendTargetList(c, CHAR_TARGETLIST_USE, -1);  // place 0: the hero itself
        g_calls.clear();
        clearSent();
        // The values are the position, the slot as the client counts it, and the place in the
        // list. The shift by the shown page is left to the receiving side.
        kwelproto_iVfo_recv(kFd, args({kX, kY, k.clientSlot, k.target}));
        CHAR_offFlg(__FILE__, __LINE__, c, CHAR_FLG_DIED);
        EXPECT_EQ(units(item), k.applied ? 9 : 10);
        EXPECT_EQ(messages().size(), k.applied ? 1u : 0u);
        if (k.applied) {
            EXPECT_GT(c->data[CHAR_HP], 10);
        } else {
            EXPECT_EQ(c->data[CHAR_HP], 10);
            // A refused answer is dropped without a word: no message, no slot line and no change
            // of HP.
            EXPECT_TRUE(sent(kFd).empty());
        }
        // In the row with another use handler the call must not fall through to that handler
        // either.
        EXPECT_TRUE(g_calls.empty());
        GameRules.extbagpage = 0;
        c->data[CHAR_SHOWNBAGPAGE] = 0;
        c->data[CHAR_ITEMLIMIT] = CHAR_itemSlotNum();
    }
}

// ---- floor items ------------------------------------------------------------------------------------------

TEST_F(ItemFloorUse, FloorItemsExpireAtTheirAge) {
    // The limit itself counts as expired: 5 seconds on a normal map, from Itemdeletetime, and 1200
    // in a dungeon. In a house even 100,000 seconds change nothing. An age of -100 stands for an
    // object dated in the future, which stays.
    const struct {
        int mapSet;
        int age;
        bool gone;
    } cases[] = {
        {MAPSET_NORMAL, 4, false},     {MAPSET_NORMAL, 5, true},     {MAPSET_NORMAL, -100, false},
        {MAPSET_DUNGEON, 1199, false}, {MAPSET_DUNGEON, 1200, true}, {MAPSET_HOUSE, 100000, false},
    };
    std::vector<maptest::FloorSpec> dungeon;
    dungeon.emplace_back(1, "cave", 30, 30);
    loadFloors(dungeon, MAPSET_DUNGEON, "dungeon");
    std::vector<maptest::FloorSpec> house;
    house.emplace_back(5, "room", 30, 30);
    loadFloors(house, MAPSET_HOUSE, "house");
    for (const auto& k : cases) {
        SCOPED_TRACE(std::to_string(k.mapSet) + " age " + std::to_string(k.age));
        const int floor = k.mapSet == MAPSET_NORMAL ? kFloorA : k.mapSet == MAPSET_DUNGEON ? 1 : 5;
        const int item = make(110, kTypeOther);
        const int obj = ITEM_putItemOnMap(item, k.mapSet, floor, 3, 3, 0);
        ASSERT_GE(obj, 0);
        // deltime holds the moment the item was laid and not the moment it goes, so subtracting
        // the age makes the object that old.
        ObjectTable[obj].deltime = NowTime.sec - k.age;
        // The log keeps the lines of earlier rows, so its length is noted and just the text added
        // by this call is counted.
        const std::string before = logOf(LOG_ITEM);
        ITEM_DeleteTimeWatched(obj, c->data[CHAR_OBJINDEX], 1, 0, 0, 0, nullptr, 0, "");
        EXPECT_EQ(!live(item), k.gone);
        EXPECT_EQ(ObjectTable[obj].type == OBJTYPE_NOUSE, k.gone);
        const std::string added = logOf(LOG_ITEM).substr(before.size());
        EXPECT_EQ(testenv::countOf(added, "*****:System\t110:null=TimeDelete,"), k.gone ? 1 : 0) << added;
        if (!k.gone) {
            // A surviving item is cleared away by hand, the object before the item it names.
            OBJECT_removeObject(obj);
            ITEM_deleteItem(item, __FILE__, __LINE__);
        }
    }
}

TEST_F(ItemFloorUse, AnExpiredObjectOfAnItemAPlayerHoldsLosesOnlyTheObject) {
    const int item = put(8, make(120, kTypeOther));
    // The object is made without telling the item, whose slot and owner still point to the hero.
    // At an age of 100 seconds it is well past the limit of 5.
    const int obj = addObject(OBJTYPE_ITEM, MAPSET_NORMAL, kFloorA, 3, 3, item);
    ObjectTable[obj].deltime = NowTime.sec - 100;
    const std::string out =
        maptest::captured([&] { ITEM_DeleteTimeWatched(obj, -1, 0, 0, 0, 0, nullptr, 0, ""); });
    EXPECT_EQ(ObjectTable[obj].type, OBJTYPE_NOUSE);
    // Deleting the item here would leave a freed index in slot 8, so only the object goes and the
    // console reports the holder and the item.
    EXPECT_TRUE(live(item));
    EXPECT_EQ(at(8), item);
    EXPECT_NE(out.find("err: \xe5\xad\x98\xe5\x9c\xa8\xe5\xb7\xb2\xe8\xb6\x85\xe8\xbf\x87\xe9\x99\x90"
                       "\xe6\x9c\x9f\xe7\x9a\x84\xe9\x81\x93\xe5\x85\xb7(hero)(item120)"),
              std::string::npos)
        << out;  // 2092 on the console (UTF-8 there)
}

TEST_F(ItemFloorUse, AnItemVanishingAtFirstSightTellsOnlyAPlayer) {
    Chara* npc = placeChara(2, CHAR_TYPENPC, MAPSET_NORMAL, kFloorA, kX + 2, kY);
    // The item is deleted whichever of the two sees it. Each pass lays a new one, since the first
    // is gone after the first pass.
    for (Chara* actor : {npc, c}) {
        const int item = make(130, kTypeOther);
        const int obj = lay(item, kX + 1, kY);
        clearSent();
        ITEM_DeleteByWatched(obj, actor->data[CHAR_OBJINDEX], 1, 0, 0, 0, nullptr, 0, "");
        EXPECT_FALSE(live(item));
        EXPECT_EQ(ObjectTable[obj].type, OBJTYPE_NOUSE);
        EXPECT_EQ(messages(), actor == c ? std::vector<std::string>{format(1350, "item130")}
                                         : std::vector<std::string>{});
    }
}

TEST_F(ItemFloorUse, ADieShowsAFaceWhileItLies) {
    const int die = put(8, make(140, kTypeOther));
    // The reference stays good through all rounds, because the die keeps its index and the array
    // is not rebuilt.
    ItemRecord& r = ITEM_itemArray[die];
    r.part.data[ITEMSET_BASEIMAGENUMBER] = 777;
    r.part.handlers[ITEMSET_DROPFUNC - ITEMSET_INITFUNC] = reinterpret_cast<ItemFunction>(&ITEM_dropDice);
    r.part.handlers[ITEMSET_PICKUPFUNC - ITEMSET_INITFUNC] = reinterpret_cast<ItemFunction>(&ITEM_pickupDice);
    std::set<int> faces;
    for (int round = 0; round < 60; ++round) {
        ASSERT_EQ(CHAR_dropItem(c, 8), 1);
        const int image = r.part.data[ITEMSET_BASEIMAGENUMBER];
        ASSERT_GE(image, 26517);
        ASSERT_LE(image, 26522);
        // The six images from 26517 on are the faces 1 to 6, so 26519 shows as "3". The name and
        // the image have to come from the same roll.
        EXPECT_EQ(std::string(r.part.str[ITEMSET_TRUENAME]), std::to_string(image - 26517 + 1));
        // The real image is kept in ITEMSET_VAR1 while the die lies. The pick-up takes 777 back
        // from there, so nothing else may use that field on a die.
        EXPECT_EQ(r.part.data[ITEMSET_VAR1], 777);
        faces.insert(image);
        c->data[CHAR_DIR] = 2;
        ASSERT_EQ(CHAR_pickUp(c, 2), 1);
        EXPECT_EQ(r.part.data[ITEMSET_BASEIMAGENUMBER], 777);
        // The true name is made again from the first name, which is why "thing140" is expected and
        // not the "item140" the item was made with.
        EXPECT_EQ(std::string(r.part.str[ITEMSET_TRUENAME]), "thing140");
        ASSERT_EQ(at(8), die);
    }
    // With 60 rolls a die that still shows a single face is not being rolled. Not all six are
    // demanded.
    EXPECT_GT(faces.size(), 1u);
}

// ---- a random sequence ------------------------------------------------------------------------------

TEST_F(ItemFloorUse, ARandomSequenceOfMovesDropsAndPickUpsMakesAndLosesNothing) {
    // A fixed seed repeats the same sequence, so a failing step can be found again. The
    // distributions may differ between standard libraries, so another library can take another
    // path.
    std::mt19937 rng(20260517);
    // Stacks of potions, two swords and a ring in the bag, gold in the wallet and on the floor.
    for (int s = 8; s < 14; ++s) put(s, make(12, kTypeMedicine, 1 + s, 20));
    put(14, make(10, kTypeSword));
    put(15, make(10, kTypeSword));
    put(16, make(50, 16));
    // The items may be used on the field but have no use handler. Using one can wear a sword or
    // the ring but spends no unit, which is why the sum of the units has to stay the same.
    for (int s = 8; s < 17; ++s) ITEM_itemArray[at(s)].part.data[ITEMSET_ABLEUSEFIELD] = 1;
    c->data[CHAR_GOLD] = 5000;
    gold(700, kX - 1, kY);
    // Adds up the units of all live items, wherever they are, and the gold of the wallet and the
    // piles. At the start these are 69 potion units and 3 single items, 72 in all, and 5700 gold.
    // Item indexes begin at 1.
    auto totals = [&](int64_t* unitSum, int64_t* goldSum) {
        *unitSum = 0;
        for (int i = 1; i < ITEM_itemNum; ++i)
            if (ITEM_itemArray[i].used) *unitSum += ITEM_itemArray[i].part.data[ITEMSET_REMAIN];
        *goldSum = c->data[CHAR_GOLD];
        for (int o = 0; o < ObjectTableNum; ++o)
            if (ObjectTable[o].type == OBJTYPE_GOLD) *goldSum += ObjectTable[o].index;
    };
    int64_t units0, gold0;
    totals(&units0, &gold0);
    int drops = 0, pickUps = 0;
    // The output is held back until GetCapturedStdout after the loop; the two calls have to stay
    // paired.
    testing::internal::CaptureStdout();  // refused gold amounts print their error lines
    for (int step = 0; step < 3000; ++step) {
        const int op = std::uniform_int_distribution<int>(0, 4)(rng);
        // Both slots are drawn from the whole range, worn and empty ones included, so many steps
        // are refusals. Those too must leave the totals as they are.
        const int slot = std::uniform_int_distribution<int>(0, CHAR_itemSlotNum() - 1)(rng);
        const int other = std::uniform_int_distribution<int>(0, CHAR_itemSlotNum() - 1)(rng);
        const int dir = std::uniform_int_distribution<int>(-1, 7)(rng);
        switch (op) {
            case 0:
                // The count runs from 0 to 12, which covers whole stacks, split stacks and more
                // than a stack holds.
                CHAR_moveItem(c, slot, other, std::uniform_int_distribution<int>(0, 12)(rng));
                break;
            case 1:
                c->data[CHAR_DIR] = dir < 0 ? 0 : dir;
                drops += CHAR_dropItem(c, slot);
                break;
            case 2:
                // A pick-up can answer -1, so only answers above 0 are counted; a drop answers 0
                // or 1 and can be added directly.
                pickUps += CHAR_pickUp(c, dir) > 0 ? 1 : 0;
                break;
            case 3:
                CHAR_useItem(c, c, slot, -1);
                break;
            default:
                c->data[CHAR_DIR] = dir < 0 ? 0 : dir;
                // The amounts from -5 to 0 must be refused, and so must those above what is left
                // in the wallet.
                CHAR_dropGold(c, std::uniform_int_distribution<int>(-5, 900)(rng));
                break;
        }
        // Without this the recorded lines of all 3000 steps would pile up.
        clearSent();
        int64_t unitSum, goldSum;
        totals(&unitSum, &goldSum);
        ASSERT_EQ(unitSum, units0) << "step " << step << " op " << op;
        ASSERT_EQ(goldSum, gold0) << "step " << step << " op " << op;
        // Every live item is in exactly one place: one slot of the hero, owned by it, or one object.
        std::map<int, int> places;
        for (int s = 0; s < CHAR_itemSlotNum(); ++s) {
            const int item = at(s);
            if (item < 0) continue;
            ASSERT_TRUE(live(item)) << "step " << step << " slot " << s;
            ASSERT_EQ(ITEM_itemArray[item].part.owner, c);
            ++places[item];
        }
        for (int o = 0; o < ObjectTableNum; ++o) {
            if (ObjectTable[o].type != OBJTYPE_ITEM) continue;
            const int item = ObjectTable[o].index;
            ASSERT_TRUE(live(item)) << "step " << step;
            ASSERT_EQ(ITEM_itemArray[item].part.owner, nullptr);
            // The item has to name this very object. A second object for the same item would fail
            // here even before the places are counted.
            ASSERT_EQ(ITEM_itemArray[item].part.worldObjIndex, o);
            ++places[item];
        }
        for (int i = 1; i < ITEM_itemNum; ++i) {
            if (live(i)) {
                // Asking the map for an item that was not met gives 0, so an item that is live but
                // lies nowhere fails just like one in two places.
                ASSERT_EQ(places[i], 1) << "step " << step << " item " << i;
            }
        }
    }
    testing::internal::GetCapturedStdout();
    // These make sure that the sequence really moved things; a run in which every step was refused
    // would pass the checks above without proving anything.
    EXPECT_GT(drops, 100);
    EXPECT_GT(pickUps, 100);
}

// ---- scripts ----------------------------------------------------------------------------------------------

class ItemFloorUseScript : public ItemFloorUse, protected scripttest::ScriptCalls {
  protected:
    // The script state is opened after the world is built, with the constants the scripts use.
    // TearDown goes the other way and closes the script while the world still stands.
    void SetUp() override {
        ItemFloorUse::SetUp();
        openScript(CONST_buildScriptConstTable());
    }
    void TearDown() override {
        closeScript();
        // The map names functions of the script that was just closed, and it is global, so it must
        // not outlive this test.
        ItemLuaFunctionMap.clear();
        for (int& s : ItemStringEnabled) s = 0;
        ItemFloorUse::TearDown();
    }
};

TEST_F(ItemFloorUseScript, ConsumeEventDecidesTheUnits) {
    // The script leaves what it was told in the global seen and answers with the global answer,
    // which each row sets anew. An empty text from exec means that the script ran without an
    // error.
    ASSERT_EQ(exec("function onConsume(c, i, s, n) seen = c .. ',' .. s .. ',' .. n; return answer end"), "");
    NPC_Lua_RegisterEvent("ItemConsumeEvent", "onConsume");
    // The answer is the number of units to take: 2 of 3 leaves 1, and 3 or more deletes the item.
    // Zero and negative answers take nothing, so a script cannot add units this way. With nil the
    // default of one unit applies.
    const struct {
        const char* answer;
        int remain;
        int after;  // 0: deleted
    } cases[] = {{"0", 3, 3}, {"-2", 3, 3}, {"1", 3, 2},  {"2", 3, 1},
                 {"3", 3, 0}, {"5", 3, 0},  {"nil", 3, 2}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.answer);
        ASSERT_EQ(exec(std::string("answer = ") + k.answer), "");
        const int item = put(8, make(12, kTypeMedicine, k.remain, 20));
        ITEM_consumeItem(c, 8, item);
        EXPECT_EQ(global("seen"), std::to_string(c->data[CHAR_INDEX]) + ",8,1");
        if (k.after == 0) {
            EXPECT_FALSE(live(item));
            EXPECT_EQ(at(8), -1);
        } else {
            EXPECT_EQ(units(item), k.after);
            CHAR_unsetItem(__FILE__, __LINE__, c, 8);
            ITEM_deleteItem(item, __FILE__, __LINE__);
        }
    }
}

TEST_F(ItemFloorUseScript, TheDropRunsItsHandlerTheEventAndTheScriptFunctionBeforeTheVanishRule) {
    ASSERT_EQ(exec("order = ''\n"
                   "function onDrop(c, i) order = order .. 'event;' end\n"
                   "function luaDrop(c, i) order = order .. 'string;' end\n"
                   "function onPreDrop(c, i) return answer end\n"
                   "answer = 0"),
              "");
    NPC_Lua_RegisterEvent("ItemDropEvent", "onDrop");
    NPC_Lua_RegisterEvent("PreItemDropEvent", "onPreDrop");
    // The text in the item's drop field is looked up here and leads to the script function. It has
    // an effect only with the switch on the next line.
    HASH_setItemLuaFunction(ItemLuaFunctionMap, "LUA_dropCup", "luaDrop");
    ItemStringEnabled[ITEMSTRING_DROP] = 1;
    const int cup = put(8, make(20, kTypeOther));
    ItemRecord& r = ITEM_itemArray[cup];
    std::snprintf(r.part.str[ITEMSET_DROPFUNC], 32, "LUA_dropCup");  // no native handler of that name
    r.part.data[ITEMSET_VANISHATDROP] = 1;
    // A native handler is bound beside the script function, so one drop has to run both; neither
    // replaces the other.
    r.part.handlers[ITEMSET_DROPFUNC - ITEMSET_INITFUNC] = reinterpret_cast<ItemFunction>(&recordDrop);
    // The pre-drop event refuses first.
    ASSERT_EQ(exec("answer = -1"), "");
    // After the refusal neither the handler nor a script function has run, and the cup is still in
    // slot 8 for the second try.
    EXPECT_EQ(CHAR_dropItem(c, 8), 0);
    EXPECT_EQ(global("order"), "");
    EXPECT_TRUE(g_calls.empty());
    ASSERT_EQ(exec("answer = 0"), "");
    EXPECT_EQ(CHAR_dropItem(c, 8), 1);
    EXPECT_EQ(g_calls, std::vector<std::string>{"drop:" + std::to_string(cup)});
    EXPECT_EQ(global("order"), "event;string;");
    // The cup is deleted at the end and not before. The handler and both script functions were
    // given its index and had to find it live.
    EXPECT_FALSE(live(cup));
    EXPECT_EQ(at(8), -1);
    // A script drop function that fails is reported and the drop goes on.
    ASSERT_EQ(exec("function luaDrop() error('broken') end"), "");
    const int cup2 = put(8, make(21, kTypeOther));
    std::snprintf(ITEM_itemArray[cup2].part.str[ITEMSET_DROPFUNC], 32, "LUA_dropCup");
    // The second cup does not vanish, so after the script error the drop still has a result to
    // show: the cup lies on the cell in front.
    const std::string out = maptest::captured([&] { EXPECT_EQ(CHAR_dropItem(c, 8), 1); });
    EXPECT_NE(out.find("NPC_Lua_NL_ItemStringDropCallBack Lua Err"), std::string::npos) << out;
    EXPECT_EQ(cellOfItem(cup2), std::make_pair(kX + 1, kY));
}

TEST_F(ItemFloorUseScript, APrePickUpEventGivesTheCellUp) {
    ASSERT_EQ(exec("function onPre(c, i) if i == refused then return -1 end return 0 end"), "");
    NPC_Lua_RegisterEvent("PreItemPickUpEvent", "onPre");
    const int front = make(150, kTypeOther), own = make(151, kTypeOther);
    lay(front, kX + 1, kY);
    lay(own, kX, kY);
    // The index is known only once the item is made, so the script gets it through a global
    // afterwards. Until it is set, the comparison in onPre matches no item.
    ASSERT_EQ(exec("refused = " + std::to_string(front)), "");
    EXPECT_EQ(CHAR_pickUp(c, 2), 1);
    EXPECT_EQ(at(8), own);  // the front cell was given up, the own cell tried next
    EXPECT_EQ(cellOfItem(front), std::make_pair(kX + 1, kY));
}

TEST_F(ItemFloorUseScript, TheUseEventSeesTheItemIndexAndMayRefuse) {
    // The third value the event gets is the item's index in the array and not the slot, unlike the
    // handler, which records slot 8.
    ASSERT_EQ(exec("function onUse(u, t, i) seen = u .. ',' .. t .. ',' .. i; return answer end answer = -1"),
              "");
    NPC_Lua_RegisterEvent("ItemUseEvent", "onUse");
    const int item = put(8, make(160, kTypeMedicine));
    ITEM_itemArray[item].part.data[ITEMSET_ABLEUSEFIELD] = 1;
    ITEM_itemArray[item].part.handlers[ITEMSET_USEFUNC - ITEMSET_INITFUNC] =
        reinterpret_cast<ItemFunction>(&recordUse);
    CHAR_useItem(c, c, 8, -1);
    const std::string self = std::to_string(c->data[CHAR_INDEX]);
    EXPECT_EQ(global("seen"), self + "," + self + "," + std::to_string(item));
    EXPECT_TRUE(g_calls.empty());
    ASSERT_EQ(exec("answer = 0"), "");
    CHAR_useItem(c, c, 8, -1);
    EXPECT_EQ(g_calls, std::vector<std::string>{"use:8:-1:t"});
}

// A script state without handlers: "ItemUseEvent" answers 0 and lets every use go on.
TEST_F(ItemFloorUseScript, UsingAnItemWearsItRunsItsHandlerOrRefuses) {
    // The columns field and battle say where the item may be used, and battleMode where the hero
    // is. An item without a use handler is either worn, when its type can be, or refused with 523.
    const struct {
        int type, leak, field, battle, battleMode;
        bool handler;
        const char* expectCall;     // "" none
        int expectMessage;          // 0 none
        int expectSlotOfItemAfter;  // where the item is afterwards
    } cases[] = {
        {kTypeMedicine, 1, 1, 0, 0, true, "use:8:-1:t", 0, 8},
        {kTypeMedicine, 0, 1, 0, 0, true, "", 524, 8},   // not judged
        {kTypeMedicine, 1, 1, 0, 0, false, "", 523, 8},  // no use handler
        {kTypeMedicine, 1, 0, 1, 0, true, "", 0, 8},     // battle-only item on the field
        {kTypeMedicine, 1, 0, 2, 1, true, "", 0, 8},     // battle 2 refuses in battle
        {kTypeMedicine, 1, 0, 1, 1, true, "use:8:-1:t", 0, 8},
        {kTypeSword, 1, 1, 0, 0, false, "", 0, 2},    // worn in the left hand
        {kTypeSword, 0, 1, 0, 0, false, "", 522, 8},  // an unjudged sword is refused by the equip
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::to_string(k.type) + " leak " + std::to_string(k.leak) + " field " +
                     std::to_string(k.field) + " battle " + std::to_string(k.battle));
        // A fresh item array in each row removes the item wherever the last row left it, in the
        // bag or in a hand.
        ITEM_endItemArray();
        ASSERT_EQ(ITEM_initItemArray(itemCount()), 1);
        for (int s = 0; s < CHAR_ITEMSLOT_MAX; ++s) c->data[CHAR_ITEMINDEX + s] = -1;
        c->data[CHAR_BATTLEMODE] = k.battleMode;
        const int item = put(8, make(100, k.type, 5, 20, k.leak));
        ITEM_itemArray[item].part.data[ITEMSET_ABLEUSEFIELD] = k.field;
        ITEM_itemArray[item].part.data[ITEMSET_ABLEUSEBATTLE] = k.battle;
        if (k.handler)
            ITEM_itemArray[item].part.handlers[ITEMSET_USEFUNC - ITEMSET_INITFUNC] =
                reinterpret_cast<ItemFunction>(&recordUse);
        g_calls.clear();
        clearSent();
        CHAR_useItem(c, c, 8, -1);
        EXPECT_EQ(g_calls,
                  k.expectCall[0] ? std::vector<std::string>{k.expectCall} : std::vector<std::string>{});
        EXPECT_EQ(messages(), k.expectMessage ? std::vector<std::string>{text(k.expectMessage)}
                                              : std::vector<std::string>{});
        EXPECT_EQ(at(k.expectSlotOfItemAfter), item);
    }
    c->data[CHAR_BATTLEMODE] = 0;
    // A fallen character and slots outside the used ones do nothing.
    const int p = put(9, make(101, kTypeMedicine));
    ITEM_itemArray[p].part.data[ITEMSET_ABLEUSEFIELD] = 1;
    ITEM_itemArray[p].part.handlers[ITEMSET_USEFUNC - ITEMSET_INITFUNC] =
        reinterpret_cast<ItemFunction>(&recordUse);
    g_calls.clear();
    // The item in slot 9 is usable and has its handler, so the silence comes from the fallen state
    // alone, and after that from the slot count.
    CHAR_onFlg(__FILE__, __LINE__, c, CHAR_FLG_DIED);
    CHAR_useItem(c, nullptr, 9, 3);
    CHAR_offFlg(__FILE__, __LINE__, c, CHAR_FLG_DIED);
    // A slot count of 9 allows the slots 0 to 8, so slot 9 is the first one outside.
    c->data[CHAR_ITEMLIMIT] = 9;
    CHAR_useItem(c, nullptr, 9, 3);
    EXPECT_TRUE(g_calls.empty());
    c->data[CHAR_ITEMLIMIT] = CHAR_itemSlotNum();
    // The same call now reaches the handler, which shows that the two refusals above were not
    // caused by the item or by the missing target.
    CHAR_useItem(c, nullptr, 9, 3);
    EXPECT_EQ(g_calls, std::vector<std::string>{"use:9:3:-"});
}

TEST_F(ItemFloorUseScript, TheUseMessageNamesTheTargetByItsCode) {
    // 0 the user, 1-5 its pets, 6-10 its party, 11-37 a place without a character; anything else
    // does nothing.
    const struct {
        int code;
        const char* expectCall;  // "" none
    } cases[] = {
        {0, "use:8:-1:t"}, {11, "use:8:0:-"}, {12, "use:8:1:-"}, {37, "use:8:26:-"}, {38, ""},
        {-1, ""},          {1, ""},           {6, ""},           {1000, ""},
    };
    const int item = put(8, make(160, kTypeMedicine));
    ITEM_itemArray[item].part.data[ITEMSET_ABLEUSEFIELD] = 1;
    ITEM_itemArray[item].part.handlers[ITEMSET_USEFUNC - ITEMSET_INITFUNC] =
        reinterpret_cast<ItemFunction>(&recordUse);
    for (const auto& k : cases) {
        SCOPED_TRACE(k.code);
        g_calls.clear();
        kwelproto_Ak_recv(kFd, args({kX, kY, 8, k.code}));
        EXPECT_EQ(g_calls,
                  k.expectCall[0] ? std::vector<std::string>{k.expectCall} : std::vector<std::string>{});
        EXPECT_EQ(at(8), item);
    }
}

TEST_F(ItemFloorUseScript, AConsumeScriptThatMovesTheItemLeavesNoSlotHoldingIt) {
    // The script moves the last unit to slot 12 and consumes it: slot 12 is emptied and sent, and
    // slot 8 is left alone.
    ASSERT_EQ(exec("function onConsume(c, i, s, n) Char.ItemMoveBag(c, 8, 0, 12) return 1 end"), "");
    NPC_Lua_RegisterEvent("ItemConsumeEvent", "onConsume");
    const int item = put(8, make(12, kTypeMedicine, 1, 20));
    clearSent();
    ITEM_consumeItem(c, 8, item);
    EXPECT_FALSE(live(item));
    EXPECT_EQ(at(12), -1);
    EXPECT_EQ(at(8), -1);
    EXPECT_TRUE(noFreedIndexInSlots());
    const std::vector<int> slots = sentSlots();
    ASSERT_FALSE(slots.empty());
    // The move in the script may send lines of its own before this, so only the last slot is
    // fixed: it has to be the one emptied by the deletion.
    EXPECT_EQ(slots.back(), 12);
}

}  // namespace

// Choosing the enemies of an encounter (group, number, order and positions) and making one enemy
// character from an enemy row and its base: level, rolled growth, parameters, techniques, experience
// and, for a battle, the items it drops and the item that can be stolen from it.

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "battle/battle_services.h"
#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_encount.h"
#include "char/char_services.h"
#include "char/char_view.h"
#include "char/chara_ident.h"
#include "char/enemy.h"
#include "core/console.h"
#include "core/game_rules.h"
#include "core/random.h"
#include "core/setup_config.h"
#include "core/util.h"
#include "item/item.h"
#include "item/item_handlers.h"
#include "lua/lua_limits.h"
#include "lua/npc_lua.h"

// Turns an encounter row into a list of enemy rows, and an enemy row with its base into a finished
// character. Selection filters the groups by the items the player holds, draws one group by
// weight, then places enemies one attempt at a time until the drawn number is reached; a script
// may replace the result. The list is a single shared array that the next selection overwrites, so
// a caller must use or copy it before selecting again. Creation is a separate step taking one
// enemy index: it rolls level and growth, fills the character's data, runs the init callbacks, and
// only then adds items and full HP and FP.
int ENEMY_encountList[ENEMY_ENCOUNTLIST_SIZE];

// Indexed by level - 1, so level 1 reads 7 and level 10 reads 67. Levels beyond the table use its
// last entry.
const int ENEMY_EXP_TABLE[ENEMY_EXPTABLE_NUM] = {
    7,    13,   20,   27,   33,   40,   47,   53,   60,   67,    //
    80,   93,   113,  133,  153,  173,  193,  213,  240,  267,   //
    293,  320,  353,  387,  420,  453,  487,  520,  560,  600,   //
    640,  680,  727,  773,  820,  867,  913,  960,  1013, 1067,  //
    1120, 1173, 1233, 1293, 1353, 1413, 1473, 1533, 1600, 1667,  //
    1733, 1800, 1873, 1947, 2020, 2093, 2167, 2240, 2320, 2400,  //
    2480, 2560, 2647, 2733, 2820, 2907, 2993, 3080, 3173, 3267,  //
    3360, 3453, 3553, 3653, 3753, 3853, 3953, 4053, 4160, 4267,  //
    4373, 4480, 4593, 4707, 4820, 4933, 5047, 5160, 5280, 5400,  //
    5520, 5640, 5767, 5893, 6020, 6147, 6273, 6400, 6533, 6667,
};

namespace {

constexpr const char* kUnit = "char/enemy";
constexpr int kListMax = ENEMY_ENCOUNTLIST_SIZE - 1;  // the last entry always stays -1
constexpr int kPlaceAttempts = 100;
constexpr int kFrontFiveMax = 5;
constexpr int kGrowthNum = 5;
constexpr int kBonusPoints = 10;
constexpr int kDropSlot = 8;    // the dropped items go to item slots 8-17
constexpr int kStealSlot = 23;  // the stealable item
constexpr int kDrawRange = 999999;

// ---- encounter selection ------------------------------------------------------------------------

// The player holds a used item with this id in its first 28 + 20 x extbagpage item slots.
bool holdsItem(Chara* chara, int itemId) {
    if (!chara || !CHAR_CheckCharPointer(chara)) return false;
    const int slots = CHAR_itemSlotNum();
    for (int i = 0; i < slots; ++i) {
        const int index = chara->data[CHAR_ITEMINDEX + i];
        // Index 0 counts as an empty slot, like a negative one. The range test has to come before
        // the array access.
        if (index <= 0 || index >= ITEM_itemNum || !ITEM_itemArray[index].used) continue;
        if (ITEM_itemArray[index].part.data[ITEMSET_ID] == itemId) return true;
    }
    return false;
}

// d = random(0, sum - 1); the first entry with d below its running sum and a weight other than 0, else
// the last entry.
template <typename T>
int weightedPick(const T* entries, int count) {
    // With weights 3, 0 and 7 the sum is 10. A draw of 2 is below 3 and picks entry 0; a draw of 3
    // passes entries 0 and 1 and picks entry 2. The sums are 64-bit so that large weights cannot
    // overflow. With no entries the result is -1, which the caller must check.
    long long sum = 0;
    for (int i = 0; i < count; ++i) sum += entries[i].weight;
    const int clamped = static_cast<int>(std::clamp<long long>(sum - 1, INT_MIN, INT_MAX));
    const int d = UTIL_random(0, clamped);
    long long running = 0;
    for (int i = 0; i < count; ++i) {
        running += entries[i].weight;
        if (d < running && entries[i].weight != 0) return i;
    }
    return count - 1;
}

// Up to ten integers "%d,%d,..." into positions; those the text does not give keep their value.
void readFormation(const char* text, int positions[ENEMY_POSITIONNUM]) {
    const char* p = text;
    for (int i = 0; i < ENEMY_POSITIONNUM; ++i) {
        char* end = nullptr;
        errno = 0;
        const long v = std::strtol(p, &end, 10);
        // Parsing ends at the first piece that is not a number, so "3,1" sets two positions and
        // leaves the other eight as the caller had them.
        if (end == p) return;
        positions[i] = static_cast<int>(std::clamp<long>(v, INT_MIN, INT_MAX));
        p = end;
        if (*p != ',') return;
        ++p;
    }
}

// One filled enemy slot of the chosen group. bossMark and obligatory are used up by the placement
// loop: the mark is cleared after one pick, and obligatory counts down the picks still owed.
struct EnemyCandidate {
    int enemyIndex;
    int weight;
    int bossMark;
    int obligatory;
};

// A missing enemy or base row counts as not front-five, so callers may pass an index without
// checking it first.
bool frontFive(int enemyIndex) {
    const EnemyRecord* e = ENEMY_getEnemy(enemyIndex);
    const EnemyBaseRecord* b = e ? ENEMY_getEnemyBase(e->baseIndex) : nullptr;
    return b && b->data[ENEMYBASE_FRONTFIVE] == 1;
}

// One placement attempt for `pick`; placed grows when it stands in the list afterwards.
void placeEnemy(int pick, const EnemyCandidate* cands, int candNum, int* placed, int* number) {
    const int index = cands[pick].enemyIndex;
    int inList = 0, sameIndex = 0;
    for (int i = 0; i < *placed; ++i) inList += ENEMY_encountList[i] == index;
    for (int i = 0; i < candNum; ++i) sameIndex += cands[i].enemyIndex == index;
    const EnemyRecord* e = ENEMY_getEnemy(index);
    // An enemy's maximum applies per group slot naming it: with a maximum of 2 and two slots for
    // the same enemy, up to 4 may enter the list.
    if (!e || inList >= static_cast<long long>(e->data[ENEMY_NUMMAX]) * sameIndex) return;
    if (!frontFive(index)) {
        ENEMY_encountList[(*placed)++] = index;
        return;
    }
    int front = 0;
    for (int i = 0; i < *placed; ++i) front += frontFive(ENEMY_encountList[i]);
    if (front >= kFrontFiveMax) {
        // No place among the first five is left for this enemy, so the encounter gets one enemy
        // smaller. Otherwise the loop would go on trying to fill that place.
        --*number;
        return;
    }
    if (*placed < kFrontFiveMax) {
        ENEMY_encountList[(*placed)++] = index;
        return;
    }
    // The first five entries are taken, but fewer than five of the whole list are front-five, so
    // one of them can give way. It moves to the end and the new enemy takes its index, which keeps
    // each front-five enemy within entries 0-4.
    for (int i = 0; i < kFrontFiveMax; ++i) {
        if (frontFive(ENEMY_encountList[i])) continue;
        ENEMY_encountList[(*placed)++] = ENEMY_encountList[i];
        ENEMY_encountList[i] = index;
        return;
    }
}

// "VSEnemyCreateEvent" (player index, group id, enemies in the list, the ten positions as keys 1-10):
// a table with at least one entry replaces the list and the positions.
void vsEnemyCreateEvent(Chara* chara, int groupId, int count, const int table[ENEMY_POSITIONNUM],
                        int positions[ENEMY_POSITIONNUM]) {
    lua_State* L = Script_Lua;
    const char* function = NPC_Lua_GetEventFunc(LuaEvent::VSEnemyCreateEvent);
    if (!L || !function) return;
    // A shutdown on another thread holding the state refuses the call like a script error: the
    // computed list stays.
    LuaTurn turn;
    if (!turn.ok()) {
        NPC_Lua_PrintEventError("[LUA] %s error: %s\n", LUA_eventName(LuaEvent::VSEnemyCreateEvent),
                                LUA_TURN_REFUSED);
        return;
    }
    // Each exit from here on leaves the Lua stack at this height, whatever the call pushed.
    const int top = lua_gettop(L);
    if (!lua_checkstack(L, 8)) return;
    lua_getglobal(L, function);
    if (!lua_isfunction(L, -1)) {
        lua_settop(L, top);
        return;
    }
    lua_pushinteger(L, chara ? chara->data[CHAR_INDEX] : -1);
    lua_pushinteger(L, groupId);
    lua_pushinteger(L, count);
    lua_createtable(L, ENEMY_POSITIONNUM, 0);
    for (int i = 0; i < ENEMY_POSITIONNUM; ++i) {
        lua_pushinteger(L, table[i]);
        lua_rawseti(L, -2, i + 1);
    }
    if (LUA_pcallLimited(L, 4, 1) != 0) {
        NPC_Lua_PrintEventError("[LUA] %s error: %s\n", LUA_eventName(LuaEvent::VSEnemyCreateEvent),
                                NPC_Lua_ErrorText(L, -1));
        lua_settop(L, top);
        return;
    }
    if (lua_istable(L, -1)) {
        int answer[ENEMY_POSITIONNUM];
        bool any = false;
        for (int i = 0; i < ENEMY_POSITIONNUM; ++i) {
            lua_rawgeti(L, -1, i + 1);
            int32_t v = -1;
            // Any key that is not nil makes the table an answer, even one that names no enemy. An
            // empty table keeps the computed list, while {-1} empties it.
            any = !lua_isnil(L, -1) || any;
            if (!LUA_toInt32(L, -1, &v)) v = -1;
            answer[i] = v;
            lua_pop(L, 1);
        }
        if (any) {
            // The answer is indexed by position, while the list must have no gaps because its
            // readers stop at the first -1. An answer of {5, -1, 7} with valid rows gives the list
            // 5, 7 and the positions 0, 2.
            std::fill(ENEMY_encountList, ENEMY_encountList + ENEMY_ENCOUNTLIST_SIZE, -1);
            std::fill(positions, positions + ENEMY_POSITIONNUM, -1);
            int n = 0;
            for (int i = 0; i < ENEMY_POSITIONNUM; ++i) {
                // Only rows of the enemy table enter the list; anything else is left out like -1.
                if (answer[i] < 0 || answer[i] >= ENEMY_getEnemyNum()) continue;
                ENEMY_encountList[n] = answer[i];
                positions[n] = i;
                ++n;
            }
        }
    }
    lua_settop(L, top);
}

// ---- enemy creation -----------------------------------------------------------------------------

int clampInt(long long v) {
    return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

int saturatedTimes(int value, int factor) {
    return clampInt(static_cast<long long>(value) * factor);
}

// Converting a double outside the range of int is undefined in C++, so both ends are tested before
// the cast. The fraction is dropped: 90.45 gives 90.
int truncated(double v) {
    if (!(v > INT_MIN)) return INT_MIN;  // also a value that is not a number
    if (v >= INT_MAX) return INT_MAX;
    return static_cast<int>(v);
}

// A level below 1 means the enemy row's own level range decides. Otherwise the level is drawn
// around the given one: level 20 with range 3 gives 17 to 23, and an enemy with a boss flag gets
// 24, one above the highest, without a draw. The lower end does not go below 1.
int rollLevel(const EnemyRecord& e, int level, int levelRange) {
    if (level < 1) return UTIL_random(e.data[ENEMY_LVMIN], e.data[ENEMY_LVMAX]);
    const long long low = static_cast<long long>(level) - levelRange,
                    high = static_cast<long long>(level) + levelRange;
    if (e.data[ENEMY_BOSSFLG] != 0) return clampInt(high + 1);
    return UTIL_random(clampInt(std::max(1LL, low)), clampInt(high));
}

// Grades the sum of the five growth values in the base row, before any roll, so all enemies of one
// base share a grade. A sum of 92 gives 2, a sum from 0 to 79 gives 5, and both a sum above 99 and
// a negative one give 0.
int gradeOf(const EnemyBaseRecord& b) {
    long long s = 0;
    for (int i = 0; i < kGrowthNum; ++i) s += b.data[ENEMYBASE_VITAL + i];
    if (s > 99) return 0;
    if (s >= 95) return 1;
    if (s >= 90) return 2;
    if (s >= 85) return 3;
    if (s >= 80) return 4;
    if (s >= 0) return 5;
    return 0;
}

// A row value other than -1 is final, even 0. Otherwise the table value for the level is varied by
// 90 to 110 percent and scaled by the base's percentage, where a negative percentage stands for
// 100. At level 10 with 150 percent and r = 0 this is 0.9 x 67 x 1.5 = 90.45, so 90. The result is
// at least 1, except that a level below 1 gives 0.
int experienceOf(const EnemyRecord& e, const EnemyBaseRecord& b, int level) {
    if (e.data[ENEMY_EXP] != -1) return e.data[ENEMY_EXP];
    if (level - 1 < 0) return 0;
    const int t = ENEMY_EXP_TABLE[std::min(level - 1, ENEMY_EXPTABLE_NUM - 1)];
    const int m = b.data[ENEMYBASE_MODEXP] < 0 ? 100 : b.data[ENEMYBASE_MODEXP];
    const int r = UTIL_random(0, 20);
    return std::max(1, truncated((r + 90) / 100.0 * t * m / 100.0));
}

// A rate event's answer: the script's rate, or the default when no script answers.
int rateEvent(LuaEventCall<LuaEventArgs::INT5> event, int battleIndex, int enemyIndex, Chara* enemy,
              int itemId, int defaultRate) {
    return NPC_Lua_CallEvent5(Script_Lua, event, &defaultRate, battleIndex, enemyIndex,
                              enemy->data[CHAR_INDEX], itemId, defaultRate);
}

// An item of the template into an item slot of the enemy, owned by it and lying nowhere; the item
// index or -1.
int giveItem(Chara* enemy, int slot, int itemId) {
    const int index = ITEM_makeItem(itemId);
    if (index < 0) return -1;
    CHAR_setItemIndex(__FILE__, __LINE__, enemy, slot, index);
    // Reading the slot back shows whether the character took the item. If it did not, nothing
    // would own the item, so it is deleted here.
    if (enemy->data[CHAR_ITEMINDEX + slot] != index) {
        ITEM_deleteItem(index, kUnit, __LINE__);
        return -1;
    }
    ITEM_setWorkObjIndex(index, -1);
    ITEM_setCharPointer(index, enemy);
    return index;
}

// Each drop entry is drawn on its own, so an enemy can carry several drops, each in the slot
// matching its entry. The row's rate is a percentage: 5 becomes 50000, compared with a draw from 0
// to 999999, and 100 succeeds on any draw. An entry with rate 0 is skipped before the script is
// asked, so the script cannot enable it.
void makeDrops(Chara* c, const EnemyRecord& e, int battleIndex, int enemyIndex) {
    for (int k = 0; k < ENEMY_DROPNUM; ++k) {
        const int r = e.data[ENEMY_DROPRATE1 + k];
        if (r == 0) continue;
        const int itemId = e.data[ENEMY_DROPITEM1 + k];
        const int rate = rateEvent(LuaEvent::ItemDropRateEvent, battleIndex, enemyIndex, c, itemId,
                                   saturatedTimes(r, 10000));
        if (UTIL_random(0, kDrawRange) >= rate) continue;
        const int index = giveItem(c, kDropSlot + k, itemId);
        if (index >= 0 && SetupConfig.debuglevel > 3)
            CONSOLE_printf("%s:%d DROP ITEM_NAME=%s %d from %s\n", kUnit, __LINE__, ITEM_getTrueName(index),
                           r, e.name);
    }
}

// One draw decides between all steal entries, so at most one item is made. Rates are added up into
// rising bounds: row rates 100 and 50 give 100000 and 150000. A draw of 120000 then picks the
// second item, and a draw above 150000 leaves the enemy without one.
void makeStealItem(Chara* c, const EnemyRecord& e, int battleIndex, int enemyIndex) {
    int used[ENEMY_STEALNUM], rates[ENEMY_STEALNUM];
    long long bounds[ENEMY_STEALNUM];
    int n = 0;
    long long total = 0;
    for (int k = 0; k < ENEMY_STEALNUM; ++k) {
        const int w = e.data[ENEMY_STEALRATE1 + k];
        if (w == 0) continue;
        const int rate = rateEvent(LuaEvent::StealItemEmitRateEvent, battleIndex, enemyIndex, c,
                                   e.data[ENEMY_STEALITEM1 + k], saturatedTimes(w, 1000));
        total += rate;
        used[n] = k;
        rates[n] = rate;
        bounds[n] = total;
        ++n;
    }
    if (n == 0) return;
    long long last = bounds[n - 1];
    if (last > kDrawRange) {
        // Bounds reaching past the draw range are shrunk in proportion, so later entries keep
        // their share. 600000 and 1500000 become 399999 and 999999. The added 0.9 keeps rounding
        // from pushing the last bound below 999999 when the fraction is cut off.
        const double scale = (kDrawRange + 0.9) / static_cast<double>(last);
        for (int i = 0; i < n; ++i)
            bounds[i] = static_cast<long long>(static_cast<double>(bounds[i]) * scale);
        last = bounds[n - 1];
    }
    const int v = UTIL_random(0, kDrawRange);
    if (v > last) return;
    for (int i = 0; i < n; ++i) {
        if (v > bounds[i]) continue;
        const int index = giveItem(c, kStealSlot, e.data[ENEMY_STEALITEM1 + used[i]]);
        if (index >= 0 && SetupConfig.debuglevel > 2)
            CONSOLE_printf("STEAL_ITEM_NAME=%s %lld:%d from %s\n", ITEM_getTrueName(index), bounds[i],
                           rates[i], e.name);
        return;
    }
}

}  // namespace

// Returns the shared list, ended by -1, or null when the row is unusable, its maximum is -1 or no
// group qualifies. On the last of these, nextEncount, level and range are already written. A null
// nextEncount is accepted silently; a null level or range is only logged. Without positions, the
// script event is not called either.
int* ENEMY_getEncountEnemies(Chara* chara, int encountIndex, int* nextEncount, int* level, int* range,
                             int positions[ENEMY_POSITIONNUM]) {
    if (encountIndex < 0 || encountIndex >= EncountTableNum || !EncountTable ||
        !EncountTable[encountIndex].data[ENCOUNT_USE]) {
        CONSOLE_printf("%s:%d encount array error( encount array = %d ) \n", kUnit, __LINE__, encountIndex);
        return nullptr;
    }
    const int32_t* row = EncountTable[encountIndex].data;
    const int maxNum = row[ENCOUNT_ENEMYMAXNUM];
    if (maxNum == -1) return nullptr;

    if (nextEncount) *nextEncount = -1;
    const int roll = UTIL_random(1, 100);
    if (nextEncount && roll <= row[ENCOUNT_NEXTENCOUNTPROB] && row[ENCOUNT_NEXTENCOUNTID] != -1)
        *nextEncount = ENCOUNT_getIndexFromId(row[ENCOUNT_NEXTENCOUNTID]);
    if (level) {
        *level = -1;
        *level = row[ENCOUNT_ENEMYLEVEL];
    } else {
        CONSOLE_printf("%s:%d err\n", kUnit, __LINE__);
    }
    if (range) {
        *range = -1;
        *range = row[ENCOUNT_RANDRANGE];
    } else {
        CONSOLE_printf("%s:%d err\n", kUnit, __LINE__);
    }
    // The whole list is cleared, including the last entry that placement does not reach, so a
    // reader can always stop at -1.
    std::fill(ENEMY_encountList, ENEMY_encountList + ENEMY_ENCOUNTLIST_SIZE, -1);

    struct GroupCandidate {
        int groupId;
        int weight;
    };
    GroupCandidate groups[ENCOUNT_GROUP_ENEMYNUM];
    int groupNum = 0;
    for (int k = 0; k < ENCOUNT_GROUP_ENEMYNUM; ++k) {
        const int groupId = row[ENCOUNT_GROUPID1 + k];
        if (groupId == -1) continue;
        const EncountGroupRecord* g = ENEMY_getGroup(ENEMY_getGroupIndexById(groupId));
        if (!g) continue;
        const int needed = g->data[ENCOUNT_GROUP_APPEARBYITEMID];
        // A group can demand an item the player must hold and name another that keeps it away; -1
        // switches either condition off. A refused group does not enter the draw, so its weight is
        // shared out among the remaining ones.
        if (needed != -1 && !holdsItem(chara, needed)) continue;
        const int refused = g->data[ENCOUNT_GROUP_NOTAPPEARBYITEMID];
        if (refused != -1 && holdsItem(chara, refused)) continue;
        groups[groupNum++] = {groupId, row[ENCOUNT_CREATEPROB1 + k]};
    }
    if (groupNum == 0) return nullptr;
    const int groupId = groups[weightedPick(groups, groupNum)].groupId;
    const EncountGroupRecord* group = ENEMY_getGroup(ENEMY_getGroupIndexById(groupId));
    if (!group) return nullptr;

    if (positions) {
        if (group->formation[0])
            readFormation(group->formation, positions);
        else
            positions[0] = -1;
    }

    EnemyCandidate cands[ENCOUNT_GROUP_ENEMYNUM];
    int candNum = 0;
    long long minimum = 0, maximum = 0;
    for (int j = 0; j < ENCOUNT_GROUP_ENEMYNUM; ++j) {
        const EnemyRecord* e = ENEMY_getEnemy(group->enemyIndex[j]);
        if (!e) continue;
        EnemyCandidate& c = cands[candNum++];
        c.enemyIndex = group->enemyIndex[j];
        c.weight = group->data[ENCOUNT_GROUP_CREATEPROB1 + j];
        c.bossMark = e->data[ENEMY_BOSSFLG];
        // A boss flag of 1 or the group's absolute mark makes the row's minimum number binding.
        // For other enemies the minimum is ignored, and they appear only through the weighted
        // draw.
        const bool always = e->data[ENEMY_BOSSFLG] == 1 || group->data[ENCOUNT_GROUP_ABSOLUTE1 + j] == 1;
        c.obligatory = always ? e->data[ENEMY_NUMMIN] : 0;
        minimum += c.obligatory;
        maximum += e->data[ENEMY_NUMMAX];
    }
    const int low =
        static_cast<int>(std::clamp<long long>(std::max<long long>(1, minimum), INT_MIN, INT_MAX));
    const int high =
        static_cast<int>(std::clamp<long long>(std::min<long long>(maxNum, maximum), INT_MIN, INT_MAX));
    // With a binding minimum of 2, a row maximum of 10 and enemy maxima adding up to 6, the number
    // is drawn from 2 to 6.
    int number = UTIL_random(low, high);
    // Here the list holds only -1, which differs from the null returned when no group qualifies.
    if (number < 1) return ENEMY_encountList;

    int placed = 0;
    // Picks can be refused once an enemy has reached its maximum, so the attempts are limited to
    // keep the loop from running forever. The list may therefore end up shorter than number.
    for (int attempt = 0; attempt < kPlaceAttempts && placed < number && placed < kListMax; ++attempt) {
        int pick = -1;
        // Bosses are picked first, then the binding minimums, and the weighted draw only fills
        // what remains. In another order, random picks could use up the number before the required
        // enemies got their turn.
        for (int i = 0; i < candNum && pick < 0; ++i)
            if (cands[i].bossMark == 1) {
                cands[i].bossMark = 0;
                pick = i;
            }
        for (int i = 0; i < candNum && pick < 0; ++i)
            if (cands[i].obligatory >= 1) {
                --cands[i].obligatory;
                pick = i;
            }
        if (pick < 0) pick = weightedPick(cands, candNum);
        if (pick >= 0) placeEnemy(pick, cands, candNum, &placed, &number);
    }

    int table[ENEMY_POSITIONNUM];
    std::fill(table, table + ENEMY_POSITIONNUM, -1);
    if (positions) {
        bool anySet = false;
        for (int i = 0; i < ENEMY_POSITIONNUM; ++i)
            anySet = anySet || (positions[i] >= 0 && positions[i] <= 9);
        // Only values from 0 to 9 are usable positions. A formation without one is handed to the
        // shuffle.
        if (!anySet) {
            positions[0] = -1;  // lets the shuffle fill in a default order
            BATTLE_shuffleEnemyPosition(positions);
        }
        // positions maps a list entry to its place; the script gets the reverse, the enemy
        // standing at each place. Empty places stay -1.
        for (int i = 0; i < ENEMY_POSITIONNUM; ++i)
            if (positions[i] >= 0 && positions[i] <= 9) table[positions[i]] = ENEMY_encountList[i];
        int count = 0;
        while (count < kListMax && ENEMY_encountList[count] != -1) ++count;
        vsEnemyCreateEvent(chara, groupId, count, table, positions);
    }
    return ENEMY_encountList;
}

void ENEMY_setCallbackTemplate(Chara* chara) {
    if (!chara) return;
    // The watch function is set after this loop so that the clearing cannot remove it.
    for (int slot = CHAR_INITFUNC_PTR; slot <= CHAR_POSTOVERFUNC_PTR; slot += 2)
        CHAR_setCallback<void (*)()>(chara, slot, nullptr);
    CHAR_setCallback<CharWatchFunc>(chara, CHAR_WATCHFUNC_PTR, &core_PetWatch);
}

Chara* ENEMY_createEnemy(int battleIndex, int enemyIndex, int level, int levelRange) {
    return ENEMY_createEnemyWith(battleIndex, enemyIndex, level, levelRange, EnemyMakeOptions{});
}

// Null means failure, with the reason in o.failure if the caller gave one. The rows are looked up
// before an entry is taken, so that first exit has nothing to release. Later exits must give the
// entry back: CHAR_releaseEntry before the character is initialized, CHAR_freeChara afterwards.
Chara* ENEMY_createEnemyWith(int battleIndex, int enemyIndex, int level, int levelRange,
                             const EnemyMakeOptions& o) {
    auto fail = [&o](int why) -> Chara* {
        if (o.failure) *o.failure = why;
        return nullptr;
    };
    if (o.failure) *o.failure = ENEMY_MAKE_OK;
    const EnemyRecord* enemy = ENEMY_getEnemy(enemyIndex);
    const EnemyBaseRecord* base = enemy ? ENEMY_getEnemyBase(enemy->baseIndex) : nullptr;
    if (!base) return fail(ENEMY_MAKE_NOTEMPLATE);
    const EnemyRecord& e = *enemy;
    const EnemyBaseRecord& b = *base;

    Chara* c = CHAR_takeFreeEntry(2);
    if (!c) return fail(ENEMY_MAKE_NOENTRY);
    CHAR_clearChara(c);
    if (!CHAR_initChara(c, CHAR_TYPEENEMY)) {
        CHAR_releaseEntry(2, c);
        CONSOLE_printf("%s:%d err: getdefault\n", kUnit, __LINE__);
        return fail(ENEMY_MAKE_NODEFAULT);
    }
    int32_t* d = c->data;
    d[CHAR_WHICHTYPE] = o.kind;
    d[CHAR_BASEIMAGENUMBER] = b.data[ENEMYBASE_IMAGE];
    d[CHAR_BASEBASEIMAGENUMBER] = b.data[ENEMYBASE_IMAGE];
    if (!o.exactLevel) level = rollLevel(e, level, levelRange);

    const int drop = CHARA_rollRateDrop();
    int g[kGrowthNum];
    for (int i = 0; i < kGrowthNum; ++i) {
        // Each growth has its own 3-bit field, four bits apart, and 2 is subtracted from it. A
        // base value of 20 with field 4 becomes 22; a value of 1 with field 0 would be -1 and is
        // raised to 0.
        const int field = (drop >> (4 * i)) & 7;
        g[i] =
            clampInt(std::max<long long>(0, static_cast<long long>(b.data[ENEMYBASE_VITAL + i]) + field - 2));
    }
    // Packs the growths six bits apart, the first one highest: 20, 15, 10, 5, 1 gives 339517761.
    // The parts stay separate only while each growth is below 64. This happens before the bonus
    // points are added, so the stored value holds the rolled growth alone.
    const uint32_t packed = (static_cast<uint32_t>(g[0]) << 24) + (static_cast<uint32_t>(g[1]) << 18) +
                            (static_cast<uint32_t>(g[2]) << 12) + (static_cast<uint32_t>(g[3]) << 6) +
                            static_cast<uint32_t>(g[4]);
    d[CHAR_ALLOCPOINT] = static_cast<int32_t>(packed);
    for (int i = 0; i < kGrowthNum; ++i) d[CHAR_ENEMY_GROWTH + i] = std::min(g[i], GameRules.maxallocpoint);
    const std::string uid = CHARA_makeUniqueId();
    UTIL_strncpyDbcs(CHAR_getChar(c, CHAR_OWNERCDKEY), uid.c_str(), 2 * CHAR_STRING_LEN, 1);
    // The pet made from this enemy takes the identifier from the enemy's technique block.
    if (CharaPetSkills* sk = CHAR_getPetSkills(c))
        UTIL_strncpyDbcs(sk->uuid, uid.c_str(), sizeof sk->uuid, 1);

    // Ten points are spread at random over the growths. They raise this enemy's parameters but not
    // the growths stored above.
    for (int i = 0; i < kBonusPoints; ++i) {
        int& v = g[UTIL_random(0, kGrowthNum - 1)];
        if (v < INT_MAX) ++v;
    }
    // One factor is drawn for all five parameters. With a BP of 10, a range of 3, level 11 and a
    // draw of 10, it is 10 + 10 x (3 - 1.0) = 30, so a growth of 20 gives 600. At level 1 the draw
    // has no effect and the factor is the BP itself.
    const float f = static_cast<float>(
        b.data[ENEMYBASE_BP] + (level - 1.0) * (b.data[ENEMYBASE_BPRANGE] - UTIL_random(5, 10) * 0.1));
    for (int i = 0; i < kGrowthNum; ++i) d[CHAR_VITAL + i] = truncated(static_cast<float>(g[i]) * f);

    d[CHAR_ENEMY_CAPTURELEVEL] = b.data[ENEMYBASE_CAPTUREDIFFICULTY];
    d[CHAR_TRIBE] = b.data[ENEMYBASE_TRIBE];
    // This loop and the next rely on the fields being consecutive and in the same order in the
    // character and the base row.
    for (int i = 0; i < 4; ++i) d[CHAR_ATTRIB_EARTH + i] = b.data[ENEMYBASE_EARTH + i];
    for (int i = 0; i < 6; ++i) d[CHAR_POISON + i] = b.data[ENEMYBASE_RESIST + i];
    d[CHAR_LV] = level;
    d[CHAR_ENEMY_SLOT] = b.data[ENEMYBASE_SLOTNUM];
    d[CHAR_ENEMY_RARE] = b.data[ENEMYBASE_ALBUMLEVEL2];
    d[CHAR_ENEMY_BASEID] = b.data[ENEMYBASE_ID];
    d[CHAR_ENEMY_BASEINT25] = b.data[ENEMYBASE_INT25];
    d[CHAR_CRITICAL] = b.data[ENEMYBASE_DODGE];
    d[CHAR_COUNTER] = b.data[ENEMYBASE_COUNTER];
    d[CHAR_HITRATE] = b.data[ENEMYBASE_HIT];
    d[CHAR_AVOID] = b.data[ENEMYBASE_KILL];
    d[CHAR_ENEMY_ESCAPE] = b.data[ENEMYBASE_CHARM];
    d[CHAR_ENEMY_VARIABLELOYALTY] = 0;
    d[CHAR_BATTLEINDEX] = -1;
    d[CHAR_ENEMY_ID] = e.data[ENEMY_ID];

    if (CharaPetSkills* sk = CHAR_getPetSkills(c)) {
        int seq = 0;
        for (int i = 0; i < ENEMYBASE_TECHNUM; ++i) {
            sk->techId[i] = b.data[ENEMYBASE_TECH1 + i];
            // Used techniques are numbered without gaps: ids 5, -1, 9 get the numbers 0, -1, 1.
            sk->techSeqNo[i] = sk->techId[i] != -1 ? seq++ : -1;
        }
    }
    d[CHAR_ENEMY_GRADE] = gradeOf(b);

    d[CHAR_ENEMY_DUELPOINT] = e.data[ENEMY_DUELPOINT];
    // An enemy worth duel points gets no experience here.
    if (o.rewards && e.data[ENEMY_DUELPOINT] <= 0) d[CHAR_EXP] = experienceOf(e, b, level);

    STRCPYSAFE(CHAR_getChar(c, CHAR_NAME), CHAR_STRING_LEN, o.name ? o.name : b.name);
    ENEMY_setCallbackTemplate(c);
    if (!CHAR_runInitCallbacks(c)) {
        CHAR_freeChara(c);
        return fail(ENEMY_MAKE_NOINIT);
    }

    // Items are made after the last exit that can fail, so no failure path has to delete them.
    if (battleIndex >= 0 && o.rewards) {
        makeDrops(c, e, battleIndex, enemyIndex);
        makeStealItem(c, e, battleIndex, enemyIndex);
    }
    if (o.attackStyle && e.data[ENEMY_STYLE] >= 1 && e.data[ENEMY_STYLE] <= 7)
        d[CHAR_ENEMY_STYLE] = e.data[ENEMY_STYLE];

    // HP and FP are filled from the maxima, so the parameters must be computed first.
    CHAR_updateParameters(c);
    d[CHAR_HP] = d[CHAR_MAXHP];
    d[CHAR_FP] = d[CHAR_MAXFP];

    d[CHAR_ENEMY_TACTICS] = e.data[ENEMY_TACTICS];
    UTIL_strncpyDbcs(reinterpret_cast<char*>(&d[CHAR_ENEMY_TACTICSTEXT]), e.tactics, ENEMY_TEXTLEN, 1);
    d[CHAR_ENEMY_PETFLG] = e.data[ENEMY_PETFLG];
    d[CHAR_ENEMY_ACTIONFLG] = e.data[ENEMY_ACTIONFLG];
    d[CHAR_ENEMY_BOSSFLG] = e.data[ENEMY_BOSSFLG];
    d[CHAR_ENEMY_SUMMON1] = e.data[ENEMY_SUMMON1];
    d[CHAR_ENEMY_SUMMON2] = e.data[ENEMY_SUMMON2];
    d[CHAR_ENEMY_RIDEIMAGE] = 0;
    char ride[ENEMY_TEXTLEN];
    // The suffix is read from the enemy row's name, even when o.name replaced the displayed one. A
    // row name ending in "|1200" sets ride image 1200 and turns a maximum HP of 500 into 1000. HP
    // is filled again because the earlier fill used the old maximum.
    if (o.rideSuffix && std::strchr(e.name, '|') && UTIL_GETFIELD(e.name, "|", 2, ride, sizeof ride) == 1) {
        d[CHAR_ENEMY_RIDEIMAGE] = std::atoi(ride);
        d[CHAR_MAXHP] = saturatedTimes(d[CHAR_MAXHP], 2);
        d[CHAR_HP] = d[CHAR_MAXHP];
    }
    d[CHAR_ENEMY_MSG] = e.data[ENEMY_MSG];
    d[CHAR_ENEMY_MODCAPTUREDEFAULT] = b.data[ENEMYBASE_ALBUMLEVEL];
    return c;
}

// Summoning in battle: an enemy's summon technique calls the enemies its template names into the free
// slots of its side; a script may replace each summoned enemy, and hears of each one that arrives.
// Summoned enemies give no experience, carry nothing and cannot be captured.

#include "battle/battle_action.h"
#include "battle/battle_entry.h"
#include "battle/battle_join.h"
#include "battle/battle_movie.h"
#include "battle/battle_record.h"
#include "battle/battle_services.h"
#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_item_send.h"
#include "char/enemy.h"
#include "core/console.h"
#include "core/random.h"
#include "core/util.h"
#include "item/item.h"
#include "lua/lua_battle_events.h"
#include "skill/skill_services.h"

namespace {

constexpr int kSummonSide = 1;
// The summoned cannot be captured.
constexpr int32_t kNoCaptureFlag = 0x400;
// Battle mode of a summoned enemy.
constexpr int kSummonedMode = 4;
// Flag word of a summoned enemy's record: 1, plus one bit per attribute it holds.
constexpr uint32_t kRecordBase = 1;
constexpr uint32_t kAttributeBits[4] = {0x1000000, 0x2000000, 0x4000000, 0x8000000};
constexpr int kAttributeSlots[4] = {CHAR_CURRENTEARTH, CHAR_CURRENTWATER, CHAR_CURRENTFIRE, CHAR_CURRENTWIND};

struct FreeSlot {
    int slot;      // array slot of side 1
    int number;    // the position number it will carry
    int position;  // its row flag
};

// Slot `s` of the side with the number it will carry: its own, or the same column of the other row
// when another entry of the side already carries that number.
FreeSlot numberedSlot(const BattleSide& side, int s) {
    bool taken = false;
    for (int o = 0; o < BATTLE_ENTRY_MAX; ++o) {
        const Chara* other = BATTLE_getEntryChara(&side.entry[o]);
        if (o != s && other && CHAR_CheckCharPointer(other) && side.entry[o].data[BATTLE_ENTRY_BID] == s)
            taken = true;
    }
    const int number = !taken ? s : s < 5 ? s + 5 : s - 5;
    return {s, number, number < 5 ? 1 : 0};
}

// The free slots of side 1 in slot order with their numbers.
int freeSlots(const BattleSide& side, FreeSlot out[BATTLE_ENTRY_MAX]) {
    int n = 0;
    for (int s = 0; s < BATTLE_ENTRY_MAX; ++s) {
        const Chara* c = BATTLE_getEntryChara(&side.entry[s]);
        if (c && CHAR_CheckCharPointer(c)) continue;
        out[n++] = numberedSlot(side, s);
    }
    return n;
}

// What one summoned slot gets: the template row with its level and spread (0: the template's range).
struct SummonChoice {
    int row;
    int level;
    int spread;
};

SummonChoice askScript(int battle, Chara* summoner, const SummonChoice& fallback, int templateId) {
    int answer[3] = {0, 0, 0};
    if (!NPC_Lua_NL_BattleSummonEnemyCallBack(battle, summoner, fallback.row >= 0 ? templateId : -1, answer))
        return fallback;
    const int row = answer[0] >= 0 ? ENEMY_getEnemyIndexById(answer[0]) : -1;
    if (row < 0) {
        // This line also ends the id map's "%d/%d" printed before it, so it closes with a newline.
        if (answer[0] >= 0)
            CONSOLE_printf("%s:%d BattleSummonEnemyEvent: invalid enemy id: %d\n", __FILE__, __LINE__,
                           answer[0]);
        return fallback;
    }
    return {row, answer[1], answer[2]};
}

// A summoned enemy's record of the movie: entry number, name, image, level, HP, FP, flag word.
void writeRecord(int entryNumber, Chara* enemy) {
    char name[128];
    UTIL_escapeField(CHAR_getUseName(enemy), name, sizeof name);
    uint32_t flags = kRecordBase;
    for (int i = 0; i < 4; ++i)
        if (enemy->data[kAttributeSlots[i]] != 0) flags |= kAttributeBits[i];
    BATTLE_movieAppendf("%X|%s|a%X|%X|%X|%X|%X|%X|%X|", entryNumber, name, enemy->data[CHAR_BASEIMAGENUMBER],
                        enemy->data[CHAR_LV], enemy->data[CHAR_HP], enemy->data[CHAR_MAXHP],
                        enemy->data[CHAR_FP], enemy->data[CHAR_MAXFP], flags);
}

// The summoned carry nothing: each bag item is taken and deleted.
void emptyBag(Chara* enemy) {
    int limit = enemy->data[CHAR_ITEMLIMIT];
    if (limit > CHAR_ITEMSLOT_MAX) limit = CHAR_ITEMSLOT_MAX;
    for (int slot = CHAR_EQUIPPLACENUM; slot < limit; ++slot) {
        const int item = CHAR_unsetItem(__FILE__, __LINE__, enemy, slot);
        if (item >= 0) ITEM_deleteItem(item, __FILE__, __LINE__);
        CHAR_sendItemDataSlot(enemy, &slot);
    }
}

}  // namespace

void BATTLE_Summon(int battle, int entryNo) {
    if (!BATTLE_checkIndex(battle)) return;
    Chara* actor = BATTLE_getEntryChara(battle, entryNo);
    if (!actor || !CHAR_CheckCharPointer(actor) || actor->data[CHAR_WHICHTYPE] != CHAR_TYPEENEMY) return;
    BattleRecord& rec = BattleArray[battle];

    BATTLE_movieAppendf("SKL|s%X|f%X|i49|l1E|pFFFFFFFF|%X|a%X|", actor->data[CHAR_BATTLECOM3],
                        TECH_getFpConsume(actor), BATTLE_actionWeaponMotion, entryNo);

    const int first = actor->data[CHAR_ENEMY_SUMMON1];
    const int second = actor->data[CHAR_ENEMY_SUMMON2];
    if (first == 0 && second == 0) {
        BATTLE_movieAppend("FF|");
        return;
    }
    int enemyId = first;
    if (first == 0)
        enemyId = second;
    else if (second != 0 && UTIL_random(0, 1) == 1)
        enemyId = second;
    // The id map reports an id outside it.
    const SummonChoice fallback{ENEMY_getEnemyIndexById(enemyId), 0, 0};

    FreeSlot slots[BATTLE_ENTRY_MAX];
    const int free = freeSlots(rec.side[kSummonSide], slots);
    const int wanted = BATTLE_getTechOptionInt(actor, "AR:");
    const int count = free < wanted ? free : wanted;
    if (free == 0 || count <= 0) {
        BATTLE_movieAppend("FF|");
        return;
    }

    for (int k = 0; k < count; ++k) {
        const SummonChoice choice = askScript(battle, actor, fallback, enemyId);
        if (choice.row < 0) continue;
        Chara* enemy = ENEMY_createEnemy(battle, choice.row, choice.level, choice.spread);
        if (!enemy) continue;
        if (BATTLE_NewEntry(enemy, battle, kSummonSide, slots[k].slot) != 0) {
            // Nothing else refers to an enemy its side refused.
            CHAR_freeChara(enemy);
            continue;
        }
        // The side seats an enemy in the first slot from the planned one whose occupant is gone; a
        // slot still naming a character no longer in use sends it further on, and its number is then
        // the one of the slot it really took.
        BattleSide& side = rec.side[kSummonSide];
        const BattleEntry* taken = BATTLE_getCharaEntry(enemy);
        int slot = slots[k].slot;
        for (int s = 0; s < BATTLE_ENTRY_MAX; ++s)
            if (&side.entry[s] == taken) slot = s;
        const FreeSlot placed = slot == slots[k].slot ? slots[k] : numberedSlot(side, slot);
        BattleEntry& e = side.entry[slot];
        e.data[BATTLE_ENTRY_BID] = placed.number;
        e.data[BATTLE_ENTRY_POSITION] = placed.position;
        enemy->data[CHAR_BATTLEFLG] |= kNoCaptureFlag;
        enemy->data[CHAR_BATTLEMODE] = kSummonedMode;
        NPC_Lua_FireBattleSummonedEnemyEvent(battle, actor->data[CHAR_INDEX], enemy->data[CHAR_INDEX]);
        writeRecord(placed.number + 10, enemy);
        enemy->data[CHAR_EXP] = 0;
        emptyBag(enemy);
    }
    BATTLE_movieAppend("FF|");
}

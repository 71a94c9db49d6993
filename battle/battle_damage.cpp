// Damage formulas of physical attacks: attack against defence, the attribute cycle, the tribe table
// and its override map, the field attribute, the per-kind multipliers, hit counts and taunt damage.

#include "battle/battle_damage.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>

#include "battle/battle_entry.h"
#include "battle/battle_fighter.h"
#include "battle/battle_math.h"
#include "battle/battle_record.h"
#include "battle/battle_roll.h"
#include "battle/battle_services.h"
#include "battle/battle_target.h"
#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_item.h"
#include "char/enemy.h"
#include "core/console.h"
#include "core/game_rules.h"
#include "core/random.h"
#include "item/item.h"
#include "item/item_custom.h"
#include "item/item_fields.h"
#include "item/item_place.h"
#include "lua/lua_battle_events.h"

// Works out physical damage as one chain: attack and defence take their percent bonuses and a soft
// cap, the attribute and tribe rates are added into one percent, and the result is spread at
// random, adjusted by the kind of attacker and lowered by the battle's field attribute.
// BATTLE_calcBaseDamage drives the chain, and the rate functions can also be called alone. Rates
// are signed percentages, so 0 changes nothing. The tribe table and its override map are shared by
// all battles and can be rewritten at run time. Taunt scaling and hit counting stand apart from
// the chain.
int BATTLE_rescueRate = 15;

namespace {

// Tribe rates in percent, [attacker tribe][defender tribe]: 0 humanoid, 1 dragon, 2 undead, 3 flying,
// 4 insect, 5 plant, 6 beast, 7 special, 8 metal, 9 demon, 10 divine, 11 spirit.
int tribeTable[BATTLE_TRIBE_NUM][BATTLE_TRIBE_NUM] = {
    {0, 0, -20, 0, 10, 0, 20, 0, -15, -20, -20, -20}, {0, 0, 0, 20, 0, 0, 10, -15, -20, -20, -20, -20},
    {20, 0, 0, -15, 0, -20, 0, 0, 10, -20, -20, -20}, {0, -20, 10, 0, 20, 0, -15, 0, 0, -20, -20, -20},
    {-15, 0, 0, -20, 0, 10, 0, 20, 0, -20, -20, -20}, {0, 0, 20, 0, -15, 0, -20, 10, 0, -20, -20, -20},
    {-20, -15, 0, 10, 0, 20, 0, 0, 0, -20, -20, -20}, {0, 10, 0, 0, -20, -15, 0, 0, 20, -20, -20, -20},
    {10, 20, -15, 0, 0, 0, 0, -20, 0, -20, -20, -20}, {10, 10, 10, 10, 10, 10, 10, 10, 10, 0, -15, 5},
    {10, 10, 10, 10, 10, 10, 10, 10, 10, 5, 0, -15},  {10, 10, 10, 10, 10, 10, 10, 10, 10, -15, 5, 0},
};
// Tribe pairs beyond the table, keyed (attacker tribe << 8) | defender tribe.
std::unordered_map<int, int> tribeOverrides;

constexpr int kTribeDemon = 9;
constexpr int kJobClassRescue = 140;
constexpr int kCustomNoRescue = 0x80;
// Values of CHAR_BATTLECOM1 with which a player attacks without the rescue bonus, whatever the job
// class or weapon.
constexpr int kComUnrescued[] = {18, 4000};
constexpr int kEquipArmourSlots = 7;  // slots 0-6 may carry a monster attribute

using battle_fighter::slot;
using battle_math::toInt;

// A value above `cap241` counts only by `cap241rate` beyond it.
int softCap(int v) {
    if (v <= GameRules.cap241) return v;
    // With a cap of 200 and a rate of 0.5, 300 becomes 100 * 0.5 + 200 = 250.
    return toInt((static_cast<double>(v) - GameRules.cap241) * GameRules.cap241rate + GameRules.cap241);
}

// The four attribute roles (earth, water, fire, wind) a fighter brings: read through its reversal
// state, the rebirth attribute scaled by the rebirth rate table, none below 0.
struct Roles {
    double v[4];
    double sum() const { return v[0] + v[1] + v[2] + v[3]; }
};
Roles rolesOf(Chara* c) {
    static constexpr int normal[4] = {CHAR_CURRENTEARTH, CHAR_CURRENTWATER, CHAR_CURRENTFIRE,
                                      CHAR_CURRENTWIND};
    // Reversal swaps earth with fire and water with wind: a fighter of earth 70 and water 30 then
    // counts as fire 70 and wind 30.
    static constexpr int reversed[4] = {CHAR_CURRENTFIRE, CHAR_CURRENTWIND, CHAR_CURRENTEARTH,
                                        CHAR_CURRENTWATER};
    const BattleEntry* e = BATTLE_getCharaEntry(c);
    const int* slots = e && e->data[BATTLE_ENTRY_ATTRREVERSE] > 0 ? reversed : normal;
    Roles r{};
    for (int i = 0; i < 4; ++i) r.v[i] = slot(c, slots[i]);
    const int level = slot(c, CHAR_REBIRTHLEVEL);
    const int attr = slot(c, CHAR_REBIRTHATTR);
    // The level is checked before it selects a row of the rate table, and attr before it indexes
    // v. The scaling comes after the reversal, so attr names a role and not the slot the value was
    // read from.
    if (slot(c, CHAR_REBIRTHFLAG) != 0 && level >= 1 && level <= GameRules.maxrebirthlevel && attr >= 0 &&
        attr < 4)
        r.v[attr] = r.v[attr] * BATTLE_rollRateTable(level, 18) / 100.0;
    for (double& x : r.v)
        if (x < 0) x = 0;
    return r;
}
// Scales the four roles down together so that their sum meets the cap and their proportions stay:
// under a cap of 100, earth 90 and water 60 become 60 and 40. A cap of 40 or less switches the
// limit off.
void capRoles(Roles& r, int cap) {
    if (cap <= 40) return;
    const double sum = r.sum();
    if (sum > cap)
        for (double& x : r.v) x = x * cap / sum;
}

// The tribe of the enemy base named by an item's monster attribute, or -1.
int monsterTribe(int item) {
    const int base = ENEMY_getEnemyBaseIndexById(ITEM_getInt(item, ITEMSET_MONSTERATTRIB));
    const EnemyBaseRecord* rec = base >= 0 ? ENEMY_getEnemyBase(base) : nullptr;
    return rec ? rec->data[ENEMYBASE_TRIBE] : -1;
}
bool liveItem(int item) {
    return item >= 0 && ITEM_CHECKINDEX(__FILE__, __LINE__, item);
}

}  // namespace

// Returns 0 for an invalid fighter. Attack 90 against defence 60 with neutral rates gives 90 * 90
// / (60 + 30) = 90, which the 90 to 110 percent spread turns into 81 to 99 before the per-kind
// steps.
int BATTLE_calcBaseDamage(Chara* attacker, Chara* defender, int critical) {
    if (!CHAR_CheckCharPointer(attacker) || !CHAR_CheckCharPointer(defender)) return 0;
    Chara* A = attacker;
    Chara* D = defender;
    int atk = slot(A, CHAR_ATTACK);
    if (const BattleEntry* e = BATTLE_getCharaEntry(A); e && e->data[BATTLE_ENTRY_ATKUP] != 0)
        atk = toInt(atk + static_cast<double>(atk) * e->data[BATTLE_ENTRY_ATKUP] / 100);
    int def = slot(D, CHAR_DEFENCE);
    if (const BattleEntry* e = BATTLE_getCharaEntry(D); e && e->data[BATTLE_ENTRY_DEFUP] != 0)
        def = toInt(def + static_cast<double>(def) * e->data[BATTLE_ENTRY_DEFUP] / 100);
    // The technique's points are added after the percent bonuses, so those do not multiply them;
    // the soft cap then covers the total.
    atk = toInt(static_cast<double>(atk) + slot(A, CHAR_TECHATTACK));
    def = toInt(static_cast<double>(def) + slot(D, CHAR_TECHDEFENCE));
    atk = softCap(atk);
    // Mode 3 is the one critical mode that acts here, by scaling the defence before its soft cap.
    // In other modes the critical flag leaves this result unchanged.
    if (critical && GameRules.criticaldmgmode == 3) def = toInt(def * GameRules.criticalrate);
    def = softCap(def);
    // A negative attack leaves early with 0 or 1, so the rates, the script event, the multipliers
    // and the field attribute are skipped.
    if (atk < 0) return UTIL_random(0, 1);

    const int attr = BATTLE_calcAttributeRate(A, D);
    const int64_t tribe =
        static_cast<int64_t>(BATTLE_getTribeRate(slot(A, CHAR_TRIBE), slot(D, CHAR_CURRENTTRIBE))) +
        BATTLE_getEquipTribeRate(A, D);
    // The script event receives the combined tribe rate, and its return value replaces that rate.
    // It is then added to the attribute rate, not multiplied with it: 20 and 10 make 130 percent.
    const int t = NPC_Lua_FireTribeRateEvent(slot(A, CHAR_INDEX), slot(D, CHAR_INDEX), toInt(tribe));
    const int v = UTIL_random(90, 110);
    // Zero attack keeps this starting value of 1; the formula would divide 0 by 0 if the defence
    // were 0 too.
    double w = 1;
    if (atk != 0) {
        // At defence 0 the first formula gives a * a / (a / 3) = 3a, which is where the second one
        // starts, so damage keeps rising without a jump as defence falls below 0. The first
        // formula's divisor would reach 0 at a defence of -a / 3.
        const double a = atk;
        const double b = static_cast<double>(attr) + 100 + t;
        if (def >= 0)
            w = a * a / (def + a / 3) * b / 100 * v / 100;
        else
            w = (3 * a - def) * b / 100 * v / 100;
    }
    if (const BattleEntry* e = BATTLE_getCharaEntry(D); e && e->data[BATTLE_ENTRY_STONE] > 0)
        w = w * UTIL_random(30, 50) / 100;

    int n = toInt(w);
    switch (slot(A, CHAR_WHICHTYPE)) {
        case CHAR_TYPEPLAYER: {
            if (slot(D, CHAR_WHICHTYPE) == CHAR_TYPEENEMY && slot(A, CHAR_TRIBE) != kTribeDemon)
                n = toInt(n * 0.01 * 120);
            bool rescued = BATTLE_rescueRate >= 0;
            for (int k : kComUnrescued)
                if (slot(A, CHAR_BATTLECOM1) == k) rescued = false;
            if (rescued) {
                const int weapon = BATTLE_getWeaponType(A);
                // Job class 140 gets the bonus with or without a weapon; others need a weapon that
                // lacks the custom flag. At a rate of 15, damage 200 becomes 230.
                rescued = slot(A, CHAR_JOBANCESTRY) == kJobClassRescue ||
                          (weapon != -1 && !ITEM_checkCustomTypeFlag(weapon, kCustomNoRescue));
            }
            if (rescued)
                n = toInt(std::trunc(n + static_cast<double>(BATTLE_rescueRate) * n / 100) * 100 / 100);
            break;
        }
        case CHAR_TYPEPET:
            if (slot(D, CHAR_WHICHTYPE) == CHAR_TYPEENEMY && slot(D, CHAR_TRIBE) != kTribeDemon)
                n = toInt(n * 0.01 * 120);
            break;
        case CHAR_TYPEENEMY:
            if (slot(A, CHAR_TRIBE) != kTribeDemon) n = toInt(n * 0.01 * 80);
            break;
        default:
            break;
    }
    // The field attribute comes last, so it acts on the damage after the per-kind multipliers.
    return BATTLE_applyFieldAttribute(D, n);
}

int BATTLE_calcAttributeRate(Chara* attacker, Chara* defender) {
    return BATTLE_calcAttributeRate(attacker, defender, 0);
}

// With a rate R of 50 and a cap that allows 100, full earth on full water gives 50, on full wind
// -50 and on full earth 0. Against a defender without attributes the cycle terms vanish and the
// last term, the difference of the sums, gives 50.
int BATTLE_calcAttributeRate(Chara* attacker, Chara* defender, int magic) {
    if (!CHAR_CheckCharPointer(attacker) || !CHAR_CheckCharPointer(defender)) return 0;
    const int cap = magic == 1 ? GameRules.magicmaxsumattr : GameRules.attackmaxsumattr;
    Roles a = rolesOf(attacker);
    Roles d = rolesOf(defender);
    capRoles(d, cap);
    capRoles(a, cap);
    const double R = magic == 1 ? GameRules.magicattrrate : GameRules.attackattrrate;
    const double r = R / 100;
    enum { E, W, F, I };
    const double rate = a.v[E] / 100 * r * (d.v[W] - d.v[I]) + a.v[W] / 100 * r * (d.v[F] - d.v[E]) +
                        a.v[F] / 100 * r * (d.v[I] - d.v[W]) + a.v[I] / 100 * r * (d.v[E] - d.v[F]) +
                        R * (a.sum() - d.sum()) / 100;
    return toInt(rate);
}

// Damage comes back unchanged for an invalid defender or battle, and for a field kind other than
// 1, 2, 4 or 8. With a role value of 50, a field strength of 40 and damage 200, the cut is 50 * 40
// / 100 = 20 percent, so 160 remains.
int BATTLE_applyFieldAttribute(Chara* defender, int damage) {
    if (!CHAR_CheckCharPointer(defender)) return damage;
    const int battle = slot(defender, CHAR_BATTLEINDEX);
    if (!BATTLE_checkIndex(battle)) {
        CONSOLE_yellow("%s:%d invalid BattleIndex %d of ch:%d\n", __FILE__, __LINE__, battle,
                       slot(defender, CHAR_INDEX));
        return damage;
    }
    const BattleRecord& b = BattleArray[battle];
    const int kind = b.fieldAttribute[0];
    if (kind <= 0) return damage;
    int role;
    switch (kind) {
        case 1:
            role = 0;
            break;
        case 2:
            role = 1;
            break;
        case 4:
            role = 2;
            break;
        case 8:
            role = 3;
            break;
        default:
            return damage;
    }
    // These roles include reversal and rebirth scaling, but not the sum cap that
    // BATTLE_calcAttributeRate applies.
    const double value = rolesOf(defender).v[role];
    return toInt(damage - value * b.fieldAttribute[2] / 100 * damage / 100);
}

int BATTLE_getTribeRate(int tribe1, int tribe2) {
    if (tribe1 >= 0 && tribe1 < BATTLE_TRIBE_NUM && tribe2 >= 0 && tribe2 < BATTLE_TRIBE_NUM)
        return tribeTable[tribe1][tribe2];
    // One tribe outside 0 to 11 is enough to get here. Both are cut to their low byte, so attacker
    // 12 and defender 3 look up key 12 * 256 + 3 = 3075.
    const auto it = tribeOverrides.find(((tribe1 & 255) << 8) | (tribe2 & 255));
    return it == tribeOverrides.end() ? 0 : it->second;
}

void BATTLE_setTribeRate(int tribe1, int tribe2, int rate) {
    if (tribe1 >= 0 && tribe1 < BATTLE_TRIBE_NUM && tribe2 >= 0 && tribe2 < BATTLE_TRIBE_NUM) {
        // Overwrites the built-in rate in place for later calls in all battles; the default is not
        // kept.
        tribeTable[tribe1][tribe2] = rate;
        return;
    }
    // The key keeps the low byte of the defender's tribe, as the lookup does; an attacker tribe
    // outside a byte would make a key no lookup can reach.
    if (tribe1 < 0 || tribe1 > 255) return;
    tribeOverrides[(tribe1 << 8) | (tribe2 & 255)] = rate;
}

// Builds the same sum as BATTLE_calcBaseDamage, but does not pass it through the script event.
int BATTLE_calcTribeDmgRate(Chara* attacker, Chara* defender) {
    if (!CHAR_CheckCharPointer(attacker) || !CHAR_CheckCharPointer(defender)) return 0;
    return toInt(static_cast<int64_t>(
                     BATTLE_getTribeRate(slot(attacker, CHAR_TRIBE), slot(defender, CHAR_CURRENTTRIBE))) +
                 BATTLE_getEquipTribeRate(attacker, defender));
}

// The two parts look in opposite directions: the attacker's weapon counts as an attacking tribe
// against the defender, the defender's armour as a defending tribe against the attacker. A part
// stays 0 when the fighter wearing the gear is not a player.
int BATTLE_getEquipTribeRate(Chara* attacker, Chara* defender) {
    if (!CHAR_CheckCharPointer(attacker) || !CHAR_CheckCharPointer(defender)) return 0;
    int64_t weaponPart = 0;
    if (slot(attacker, CHAR_WHICHTYPE) == CHAR_TYPEPLAYER) {
        for (int hand : {ITEM_PLACE_HAND, ITEM_PLACE_RIGHTHAND}) {
            const int item = CHAR_getItemIndex(__FILE__, __LINE__, attacker, hand);
            if (!liveItem(item) || !CHAR_canEquipItem(attacker, item, 0)) continue;
            if (ITEM_getEquipPlaceByType(ITEM_getInt(item, ITEMSET_TYPE)) != ITEM_PLACE_HAND ||
                ITEM_isShield(item))
                continue;
            const int tribe = monsterTribe(item);
            if (tribe >= 0) weaponPart = BATTLE_getTribeRate(tribe, slot(defender, CHAR_CURRENTTRIBE));
            // The first usable weapon ends the search even if it carries no monster tribe, so a
            // second one in the other hand is not counted.
            break;
        }
    }
    // Armour rates are summed over the slots and a fixed quarter is taken, rounded towards 0:
    // pieces of 20, 20 and -10 give 30 / 4 = 7.
    int64_t armourSum = 0;
    if (slot(defender, CHAR_WHICHTYPE) == CHAR_TYPEPLAYER) {
        for (int s = 0; s < kEquipArmourSlots; ++s) {
            const int item = CHAR_getItemIndex(__FILE__, __LINE__, defender, s);
            if (!liveItem(item) || !CHAR_canEquipItem(defender, item, 0)) continue;
            if ((s == ITEM_PLACE_HAND || s == ITEM_PLACE_RIGHTHAND) && !ITEM_isShield(item)) continue;
            const int tribe = monsterTribe(item);
            if (tribe >= 0) armourSum += BATTLE_getTribeRate(slot(attacker, CHAR_CURRENTTRIBE), tribe);
        }
    }
    // Script-set rates may be large: the sum is taken in 64 bits and kept inside the int range.
    return toInt(weaponPart + armourSum / 4);
}

// Changes the damage in place: a TAUNTDAMAGE of 30 turns 200 into 260, and the result is held at
// 2147483646 at most.
void BATTLE_applyTauntDamageRate(int* damage, int battle, int entryNumber) {
    if (!damage || !BATTLE_checkIndex(battle)) return;
    Chara* c = BATTLE_getEntryChara(battle, entryNumber);
    if (!CHAR_CheckCharPointer(c)) return;
    int side;
    if (entryNumber == BATTLE_ENTRY_EXTRA0 || entryNumber == BATTLE_ENTRY_EXTRA1)
        side = entryNumber - BATTLE_ENTRY_EXTRA0;
    else if (entryNumber >= 0 && entryNumber < 2 * BATTLE_ENTRY_MAX)
        side = entryNumber / BATTLE_ENTRY_MAX;
    else
        return;
    for (const BattleEntry& e : BattleArray[battle].side[side].entry) {
        // The entry is matched by its character; the entry number served to choose the side.
        if (BATTLE_getEntryChara(&e) != c) continue;
        if (e.data[BATTLE_ENTRY_TAUNTED] != 0) {
            const double v = (e.data[BATTLE_ENTRY_TAUNTDAMAGE] + 100.0) * *damage / 100;
            *damage = v >= 2147483646.0 ? 2147483646 : toInt(v);
        }
        return;
    }
}

void BATTLE_countHit(int battle, Chara* chara) {
    if (!CHAR_CheckCharPointer(chara)) return;
    const int n = BATTLE_getCharaEntryNo(battle, chara);
    if (n >= 0 && n < BATTLE_ACTIONHITS_NUM) ++BATTLE_actionHits[n];
}

// Targets, weapons and hit lists of the actions of a turn: replacement targets, crosses, weapon
// types, range and attack classes, weapon hit counts and the hit list of an attack by its kind.

#include "battle/battle_target.h"

#include <cstring>

#include "battle/battle_action.h"
#include "battle/battle_attack_loop.h"
#include "battle/battle_entry.h"
#include "battle/battle_fighter.h"
#include "battle/battle_record.h"
#include "battle/battle_services.h"
#include "char/char_base.h"
#include "char/enemy.h"
#include "core/random.h"
#include "item/item.h"
#include "item/item_custom.h"
#include "item/item_fields.h"
#include "lua/lua_battle_events.h"
#include "lua/lua_item_events.h"
#include "skill/tech.h"

namespace {

// The three ranged bits together (0x70), so BATTLE_isLongRangeAttack can ask about a script-made
// type in one call.
constexpr int kCustomRanged = BATTLE_CUSTOM_BOW | BATTLE_CUSTOM_KNIFE | BATTLE_CUSTOM_BOOMERANG;
constexpr int kTechTargetSelf = 0x8;     // a technique the only fighter of a side may aim at itself
constexpr int kTechTargetAtSelf = 0x20;  // a technique that may aim at its user
// Places in CHAR_itemIndexes. The two users rank them differently: BATTLE_getWeaponType prefers
// the left hand within a group of types, while in BATTLE_getWeaponHitCount the right hand
// overwrites the left.
constexpr int kHandLeft = 2;
constexpr int kHandRight = 3;

// The order in which a side's positions are tried by an area attack whose first target stands at a
// front position 0-4.
constexpr int kAreaOrder[5][10] = {
    {0, 7, 1, 6, 2, 8, 5, 4, 3, 9}, {1, 8, 5, 6, 0, 7, 3, 2, 9, 4}, {2, 6, 9, 0, 7, 4, 5, 1, 3, 8},
    {3, 5, 6, 0, 1, 8, 7, 2, 4, 9}, {4, 2, 0, 7, 9, 5, 6, 3, 8, 1},
};
// The damage cap of an area attack by technique level (index min(level - 1, 9)).
constexpr int kAreaCap[10] = {100, 200, 300, 300, 400, 400, 500, 500, 600, 700};

using battle_fighter::knockedOutChecked;
using battle_fighter::validChara;

bool builtInWeapon(int type) {
    return type >= 0 && type <= 6;
}

// The type of the item an equipment place holds when it is live and worn, else -1.
int handType(Chara* c, int place) {
    // The index has to pass the check before ITEM_itemArray is read with it. The -1 returned
    // otherwise fails both builtInWeapon and the l >= 0 tests, so an empty hand drops out without
    // a separate case.
    const int index = CHAR_itemIndexes(c)[place];
    if (!ITEM_CHECKINDEX(__FILE__, __LINE__, index)) return -1;
    if (ITEM_itemArray[index].part.equipped != 1) return -1;
    return ITEM_getInt(index, ITEMSET_TYPE);
}

// Enemy and pet weapon codes: code - 2 names one of six weapon types.
int weaponOfCode(int code) {
    // The order is not the numeric one: code 4 gives 4 (bow), code 5 gives 3 (staff), code 6 gives
    // 6 (boomerang) and code 7 gives 5 (knife). A code outside 2-7 gives 0, a real weapon type,
    // and not the -1 of an unarmed player.
    static constexpr int kByCode[6] = {1, 2, 4, 3, 6, 5};
    return code >= 2 && code <= 7 ? kByCode[code - 2] : 0;
}

// A hand's hits: -1 for an item that is not live (also one outside the item table).
int handDraw(int index) {
    if (!ITEM_CHECKINDEX(__FILE__, __LINE__, index)) return -1;
    return UTIL_random(ITEM_getInt(index, ITEMSET_ATTACKNUM_MIN), ITEM_getInt(index, ITEMSET_ATTACKNUM_MAX));
}
// Reads the item without testing the index, so callers run ITEM_CHECKINDEX first.
bool weaponItem(int index) {
    const int type = ITEM_getInt(index, ITEMSET_TYPE);
    return builtInWeapon(type) || ITEM_isCustomWeaponType(type);
}

// The active characters of a side (the count of the entry lookups).
int activeOn(int battle, int side) {
    return BATTLE_countActiveEntriesNoCheck(battle, side);
}

}  // namespace

// Works out which side to search from how actor and target stand to each other, then draws one
// usable fighter of that side. Actor 3 aiming at 12 searches side 1; actor 3 aiming at 5 searches
// its own side 0, unless only one fighter is active there.
int BATTLE_adjustTarget(int battle, int actorEntry, int targetEntry) {
    if (battle < 0 || battle >= BattleNum || targetEntry < 0 || targetEntry > 19) return -1;
    Chara* actor = BATTLE_getEntryChara(battle, actorEntry);
    const bool actorValid = validChara(actor);
    // -1 stands for no technique, also when the actor is not valid. The target bits are then 0,
    // and the technique limits below are skipped rather than failed.
    const int techId = actorValid ? actor->data[CHAR_BATTLECOM3] : -1;
    const int techTarget = techId != -1 ? TECH_getInt(TECH_getTechIndex(techId), TECH_TARGET) : 0;
    const int targetSide = targetEntry >= 10 ? 1 : 0;

    int searched;
    bool sameSideRule;
    if (targetEntry == actorEntry) {
        // 2. aimed at itself
        if (!actorValid) return -1;
        // Only a technique without the 0x20 bit is refused here. Otherwise the search goes to the
        // opposing side: entry 3 searches side 1, entry 12 searches side 0.
        if (techId != -1 && !(techTarget & kTechTargetAtSelf)) return -1;
        searched = actorEntry >= 10 ? 0 : 1;
        sameSideRule = false;
    } else if ((actorEntry >= 0 && actorEntry <= 9 && targetSide == 0) ||
               (((actorEntry >= 10 && actorEntry <= 19) || actorEntry == BATTLE_ENTRY_EXTRA1) &&
                targetSide == 1)) {
        // 3. an ally
        const int other = 1 - targetSide;
        // With nobody active on the opposing side no replacement is given, even if other allies
        // stand.
        if (activeOn(battle, other) == 0) return -1;
        sameSideRule = true;
        searched = targetSide;
        if (activeOn(battle, targetSide) == 1) {
            if (techId != -1) {
                return (techTarget & kTechTargetSelf) && actorValid ? BATTLE_getCharaEntryNo(battle, actor)
                                                                    : -1;
            }
            // Reached without a technique when the ally side has a single active fighter: the
            // search moves across the field, but sameSideRule stays set and so tightens the count
            // rule below.
            searched = other;
        }
    } else {
        // 4. across the field (also the extra slot of side 0)
        searched = targetSide;
        sameSideRule = false;
    }

    // 5. the count rule
    const int n = activeOn(battle, searched);
    // An ally side with one active fighter was dealt with above, so the n == 1 part matters after
    // the switch to the other side. With one active opponent the result is -1; with three the
    // search goes on.
    if (n == 0 || (n == 1 && sameSideRule)) return -1;

    // 6. the candidates
    BattleRecord& b = BattleArray[battle];
    int candidates[BATTLE_ENTRY_MAX];
    int count = 0;
    for (int i = 0; i < BATTLE_ENTRY_MAX; ++i) {
        const BattleEntry& e = b.side[searched].entry[i];
        Chara* c = BATTLE_getEntryChara(&e);
        if (!validChara(c) || knockedOutChecked(c) || c->data[CHAR_BATTLEMODE] == BATTLE_CHARMODE_RESCUE)
            continue;
        // The entry number comes from the position stored in the entry, not from the loop index:
        // side 1 with position 4 gives 14.
        const int entryNo = searched * 10 + e.data[BATTLE_ENTRY_BID];
        if (entryNo == actorEntry) continue;
        if (actorValid && !BATTLE_checkPosition(actor, entryNo)) continue;
        candidates[count++] = entryNo;
    }
    // The filters above are stricter than the active count, so the list can be empty even after
    // the count rule passed. Leaving here keeps the draw from getting the range 0 to -1.
    if (count == 0) return -1;
    return candidates[UTIL_random(0, count - 1)];
}

// The code names both side and centre: 34 gives base 10 and position 4, so row 4 of the cross
// pattern is read on side 1. `targets` needs room for four entries and the end marker.
int BATTLE_selectRowTargets(int battle, int actorEntry, int code, int* targets, int flags) {
    (void)actorEntry;
    (void)flags;
    if (!targets) return -1;
    // Written before the range test, so a bad battle index or code still leaves the caller an
    // empty, ended list.
    targets[0] = -1;
    if (battle < 0 || battle >= BattleNum || code < 20 || code > 39) return -1;
    const int base = code < 30 ? 0 : 10;
    const int position = code < 30 ? code - 20 : code - 30;
    int count = 0;
    for (int k = 0; k < 4; ++k) {
        const int p = BATTLE_crossPattern[position][k];
        // A negative cell is a gap in the cross, not its end; later cells of the row still count.
        if (p < 0) continue;
        Chara* c = BATTLE_getEntryChara(battle, base + p);
        if (!validChara(c)) continue;
        const int mode = c->data[CHAR_BATTLEMODE];
        if (mode == BATTLE_CHARMODE_NONE || mode == BATTLE_CHARMODE_RESCUE || knockedOutChecked(c) ||
            c->data[CHAR_HP] <= 0)
            continue;
        targets[count++] = base + p;
    }
    targets[count] = -1;
    return count > 0 ? count : -1;
}

int BATTLE_getWeaponType(Chara* chara) {
    if (!validChara(chara)) return -1;
    switch (chara->data[CHAR_WHICHTYPE]) {
        case CHAR_TYPEENEMY:
            return weaponOfCode(chara->data[CHAR_ENEMY_STYLE]);
        case CHAR_TYPEPET: {
            // Pets take their code from the base record of their kind, not from items in their
            // hands. A missing record counts as type 0.
            const EnemyBaseRecord* base =
                ENEMY_getEnemyBase(ENEMY_getEnemyBaseIndexById(chara->data[CHAR_PET_ID]));
            return base ? weaponOfCode(base->style) : 0;
        }
        case CHAR_TYPEPLAYER: {
            const int l = handType(chara, kHandLeft);
            const int r = handType(chara, kHandRight);
            // Built-in types of either hand come before script-made ones: a script-made weapon on
            // the left and a bow on the right give 4. Two built-in weapons give the left one.
            if (builtInWeapon(l)) return l;
            if (builtInWeapon(r)) return r;
            if (l >= 0 && ITEM_isCustomWeaponType(l)) return l;
            if (r >= 0 && ITEM_isCustomWeaponType(r)) return r;
            return -1;
        }
        default:
            return -1;
    }
}

int BATTLE_isLongRangeAttack(Chara* chara) {
    if (!validChara(chara)) return 0;
    // A player's throw command with a value from 200200 to 200210 is ranged whatever the hands
    // hold, so it is tested before the weapon.
    if (chara->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER &&
        chara->data[CHAR_BATTLECOM1] == BATTLE_COM_THROWITEM && chara->data[CHAR_BATTLECOM3] >= 200200 &&
        chara->data[CHAR_BATTLECOM3] <= 200210)
        return 1;
    const int type = BATTLE_getWeaponType(chara);
    if (type == BATTLE_WEAPON_BOW || type == BATTLE_WEAPON_KNIFE || type == BATTLE_WEAPON_BOOMERANG) return 1;
    return ITEM_checkCustomTypeFlag(type, kCustomRanged) ? 1 : 0;
}

// Besides returning the class, this writes the shared BATTLE_actionWeaponMotion. For a type that
// is not ranged the motion keeps its earlier value, so calling this for another fighter in the
// middle of an action can change what the action shows.
int BATTLE_getAttackClass(Chara* chara) {
    const int t = BATTLE_getWeaponType(chara);
    int cls = t;
    if (t == BATTLE_WEAPON_BOW || ITEM_checkCustomTypeFlag(t, BATTLE_CUSTOM_BOW)) {
        if (ITEM_checkCustomTypeFlag(BATTLE_WEAPON_BOW, BATTLE_CUSTOM_BOOMERANG)) {
            cls = BATTLE_WEAPON_BOOMERANG;
            BATTLE_actionWeaponMotion = 2;
        } else {
            cls = BATTLE_WEAPON_BOW;
            BATTLE_actionWeaponMotion = 3;
        }
    } else if (t == BATTLE_WEAPON_BOOMERANG || ITEM_checkCustomTypeFlag(t, BATTLE_CUSTOM_BOOMERANG)) {
        cls = BATTLE_WEAPON_BOOMERANG;
        BATTLE_actionWeaponMotion = 2;
    } else if (t == BATTLE_WEAPON_KNIFE) {
        BATTLE_actionWeaponMotion = 1;
        return BATTLE_WEAPON_KNIFE;
    }
    // Script-made knife types arrive here, because the branch above matches only the built-in type
    // 5.
    if (ITEM_checkCustomTypeFlag(cls, BATTLE_CUSTOM_KNIFE)) {
        cls = BATTLE_WEAPON_KNIFE;
        BATTLE_actionWeaponMotion = 1;
    }
    return cls;
}

int BATTLE_getWeaponHitCount(int battle, int entry) {
    Chara* c = BATTLE_getEntryChara(battle, entry);
    if (!validChara(c)) return -1;
    const int left = CHAR_itemIndexes(c)[kHandLeft];
    const int right = CHAR_itemIndexes(c)[kHandRight];
    int hits = 1;
    if (left != -1) {
        if (!ITEM_CHECKINDEX(__FILE__, __LINE__, left))
            hits = -1;
        else if (weaponItem(left))
            hits = handDraw(left);
    }
    // The right hand replaces the left hand's count, it does not add to it: 3 hits on the left and
    // 1 on the right give 1. A right item that is no weapon leaves the left count, while one that
    // is not live discards it.
    if (right != -1) {
        if (!ITEM_CHECKINDEX(__FILE__, __LINE__, right))
            hits = -1;
        else if (weaponItem(right))
            hits = handDraw(right);
    }
    // Turns the -1 of a dead item and a draw of 0 into one hit, and cuts a draw of 55 to 40 so
    // that a hit list can hold it.
    if (hits < 1) hits = 1;
    if (hits > BATTLE_HITLIST_MAX) hits = BATTLE_HITLIST_MAX;
    return hits;
}

namespace {

// Hits 1 to n - 1 drawn among the valid fighters of the first target's side that still stand, then
// repeated targets spread over the side. Without such a fighter the hit stays on the first target.
void randomHits(int battle, int n, int* targets) {
    // The first target stays in place and decides the side. Callers ensure n > 0, since with n = 0
    // the end marker would overwrite it.
    const int first = targets[0];
    const int base = first >= 10 ? 10 : 0;
    int pool[BATTLE_ENTRY_MAX];
    int count = 0;
    for (int p = 0; p < BATTLE_ENTRY_MAX; ++p) {
        Chara* c = BATTLE_getEntryChara(battle, base + p);
        if (validChara(c) && !knockedOutChecked(c)) pool[count++] = base + p;
    }
    // Each draw is independent and the pool may contain the first target, so repeats are normal
    // until the spreading step below.
    for (int i = 1; i < n; ++i) targets[i] = count > 0 ? pool[UTIL_random(0, count - 1)] : first;
    targets[n] = -1;
    BATTLE_spreadRepeatedTargets(battle, n, targets, base);
}

// The technique option `key` through TechOptionEvent, `defaultValue` without it.
int techOption(Chara* actor, int techIndex, const char* key, int defaultValue) {
    const char* option = TECH_getOptionString(techIndex);
    // Without the key the option event is not raised at all, so a script sees only options the
    // technique really has.
    if (!option || !std::strstr(option, key)) return defaultValue;
    return NPC_Lua_NL_TechOptionCallBack(actor, techIndex, key,
                                         TECH_getOptionInt(techIndex, key, defaultValue));
}

// The weapon scale of the action's weapon class; `minMax` for the kinds whose sweeping weapons scale
// by their own "MIN:" and "MAX:" options.
float weaponScale(Chara* actor, int kind, bool minMax) {
    // Scales by the shared weapon class, which must be set before the hit list is prepared. A
    // knife gives 0.5 to 0.8 and other classes except the boomerang give 1.0.
    if (BATTLE_actionWeaponClass == BATTLE_WEAPON_KNIFE) return static_cast<float>(UTIL_random(5, 8) * 0.1);
    if (BATTLE_actionWeaponClass != BATTLE_WEAPON_BOOMERANG) return 1.0f;
    if (minMax && (kind == BATTLE_COM_MADMAX || kind == BATTLE_COM_MADMAXEX)) {
        const int techIndex = TECH_getTechIndex(actor->data[CHAR_BATTLECOM3]);
        // These options count in ten-thousandths: the defaults give 0.4 to 0.6 for
        // BATTLE_COM_MADMAX and 0.1 to 0.6 for BATTLE_COM_MADMAXEX.
        const int lo = techOption(actor, techIndex, "MIN:", kind == BATTLE_COM_MADMAX ? 4000 : 1000);
        const int hi = techOption(actor, techIndex, "MAX:", 6000);
        return static_cast<float>(UTIL_random(lo, hi) * 0.0001);
    }
    return static_cast<float>(UTIL_random(1, 6) * 0.1);
}

// The area walk of kinds 18 and 4000: the entries taken, 0 for none.
int areaWalk(int battle, int kind, int actorEntry, Chara* actor, int* targets) {
    // Saved before the list is cleared, because the first target sits in the same array.
    const int first = targets[0];
    const int a = BATTLE_getTechOptionAM(actor);
    for (int i = 0; i < 11; ++i) targets[i] = -1;
    if (first < 0 || first > 19) return 0;
    const int base = first >= 10 ? 10 : 0;
    const int h = first % 10;
    int order[10];
    for (int i = 0; i < 10; ++i) {
        // Positions 5-9 reuse the row of the position five lower with the two halves swapped. For
        // h = 7, row 2 starts 2, 6, 9, 0 and becomes 7, 1, 4, 5, so the aimed position is still
        // tried first.
        const int p = kAreaOrder[h < 5 ? h : h - 5][i];
        order[i] = h < 5 ? p : (p < 5 ? p + 5 : p - 5);
    }
    const int self = actorEntry % 10 + (actorEntry >= 10 ? 10 : 0);
    int taken = 0;
    for (int i = 0; i < 10 && taken < a && taken < 10; ++i) {
        // A blast wave stops after six positions once it has someone. If those six gave nobody, it
        // walks on and ends after the first fighter found.
        if (kind == BATTLE_COM_BLASTWAVE && i >= 6 && taken > 0) break;
        const int entry = base + order[i];
        Chara* c = BATTLE_getEntryChara(battle, entry);
        if (!validChara(c) || knockedOutChecked(c) || entry == self) continue;
        targets[taken++] = entry;
    }
    targets[taken] = -1;
    return taken;
}

}  // namespace

// Rewrites `targets` in place and sets the shared BATTLE_actionDamageRate by command kind. A
// result of 1 does not mean one hit: the list's length is then told by its -1 marker. Kinds
// without a case keep list, rate and `form` as they were and return the capped count.
int BATTLE_prepareAttackHits(int battle, int count, int actorEntry, int* targets, int* form) {
    const int n = count < BATTLE_HITLIST_MAX ? count : BATTLE_HITLIST_MAX;
    Chara* actor = BATTLE_getEntryChara(battle, actorEntry);
    if (!validChara(actor) || !targets) return -1;
    const int kind = actor->data[CHAR_BATTLECOM1];
    const int techId = actor->data[CHAR_BATTLECOM3];
    // DD is a change in percent here: 20 gives 1.2 and -30 gives 0.7. The area kinds below use it
    // as the percent itself.
    const float ddRate = static_cast<float>((BATTLE_getTechOptionDD(actor) + 100) * 0.01);
    int result = n;
    int spread;

    switch (kind) {
        case BATTLE_COM_CONTINUATIONATTACK: {
            const int techIndex = TECH_getTechIndex(techId);
            if (techId < 0 || techIndex < 0) return -1;
            const int m = TECH_getInt(techIndex, TECH_NECESSARYLV);
            if (actor->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER) {
                // The lower of level and level cap counts, and only for players: a technique of
                // level 5 needs 40.
                int level = actor->data[CHAR_LV];
                if (actor->data[CHAR_LEVELCAP] < level) level = actor->data[CHAR_LEVELCAP];
                if (level < 10 * m - 10) return -1;
            }
            int md = TECH_getOptionInt(techIndex, "MD:", -1);
            // Without a usable "MD:" the parity of the technique level decides: odd levels scatter
            // the hits, even ones repeat the first target.
            if (md < 0) md = m % 2;
            if (md != 0 && n > 0) {
                randomHits(battle, n, targets);
            } else {
                for (int i = 1; i < n; ++i) targets[i] = targets[0];
                targets[n > 0 ? n : 1] = -1;
            }
            BATTLE_actionDamageRate = ddRate;
            if (form) *form = BATTLE_actionWeaponClass == BATTLE_WEAPON_BOW ? 6 : 5;
            result = 1;
            break;
        }
        case BATTLE_COM_PARAMETER:
        case BATTLE_COM_INDIRECTSTATUSATTACK:
        case BATTLE_COM_DELAYATTACK:
        case BATTLE_COM_WATTACK:
        case BATTLE_COM_FIRSTATTACK:
        case BATTLE_COM_MADMAX:
        case BATTLE_COM_TAUNT:
        case BATTLE_COM_MADMAXEX:
            if (techId < 0) return -1;
            // A column attack that finds no column (-1) still goes ahead, announced hit by hit (5).
            spread = BATTLE_expandTargetsForKind(battle, actorEntry, targets);
            BATTLE_actionDamageRate = ddRate * weaponScale(actor, kind, true);
            if (form) *form = spread == 1 ? 6 : 5;
            result = 1;
            break;
        case BATTLE_COM_SPIRACLESHOT:
        case BATTLE_COM_BLASTWAVE: {
            const int taken = areaWalk(battle, kind, actorEntry, actor, targets);
            // Must precede the cap formula, which divides by the number taken.
            if (taken == 0) return 0;
            const int techIndex = TECH_getTechIndex(techId);
            if (techId == -1) return -1;
            int cap = kind == BATTLE_COM_SPIRACLESHOT ? 125 : 90;
            const int m = TECH_getInt(techIndex, TECH_NECESSARYLV);
            // The cap shrinks as more fighters are hit, with each division truncated. Level 4 with
            // two targets: (300 - 200) / 4 = 25, 25 / 2 = 12, cap 112. Level 2 with ten targets:
            // -800 / 4 = -200, -200 / 10 = -20, cap 80. Level 1 keeps 125 or 90.
            if (m > 1) cap = ((kAreaCap[(m - 1) < 9 ? m - 1 : 9] - 100 * taken) / 4) / taken + 100;
            cap = TECH_getOptionInt(techIndex, "DMX:", cap);
            const int dd = BATTLE_getTechOptionDD(actor);
            BATTLE_actionDamageRate = static_cast<float>((cap < dd ? cap : dd) * 0.01);
            if (form) *form = 6;
            result = 1;
            break;
        }
        case BATTLE_COM_GUARDBREAK:
        case BATTLE_COM_FORCECUT:
        case BATTLE_COM_PANICATTACK:
        case BATTLE_COM_RANBU:
        case BATTLE_COM_STATUSATTACK:
        case BATTLE_COM_GOLDATTACK:
        case BATTLE_COM_ENERGYDRAIN:
        case BATTLE_COM_BLOODATTACK:
        case BATTLE_COM_GUARDBREAKEX:
            spread = BATTLE_expandTargetsForKind(battle, actorEntry, targets);
            // BATTLE_COM_GUARDBREAKEX leaves the DD option out of its factor; the weapon scale
            // still applies.
            BATTLE_actionDamageRate =
                (kind == BATTLE_COM_GUARDBREAKEX ? 1.0f : ddRate) * weaponScale(actor, kind, false);
            if (form) *form = spread == 1 ? 6 : 5;
            result = 1;
            break;
        case BATTLE_COM_RANDOMSHOT:
            // Drawn before the expansion, which then works on the complete list. The weapon scale
            // is not applied to this kind.
            if (n > 0) randomHits(battle, n, targets);
            spread = BATTLE_expandTargetsForKind(battle, actorEntry, targets);
            BATTLE_actionDamageRate = ddRate;
            if (form) *form = spread == 1 ? 6 : 5;
            result = 1;
            break;
        case BATTLE_COM_ATTACKALL:
        case BATTLE_COM_AXEBOMBER:
        case BATTLE_COM_THROWITEM: {
            // A separate list, since targets[0] carries the code to expand. Filled with -1 so the
            // copy below finds an end; it takes at most 17 entries, and the result stays the hit
            // count.
            int list[BATTLE_HITLIST_MAX + 1];
            for (int& v : list) v = -1;
            BATTLE_expandTargetCode(battle, actorEntry, targets[0], list, 1);
            int i = 0;
            for (; i < 17 && list[i] != -1; ++i) targets[i] = list[i];
            targets[i] = -1;
            BATTLE_actionDamageRate = 1.0f;
            if (form) *form = 6;
            break;
        }
        default:
            break;
    }
    // Runs once the list is final, also for kinds without a case. The early returns above skip it.
    NPC_Lua_NL_BattleActionTargetCallBack(actor, targets);
    return result;
}

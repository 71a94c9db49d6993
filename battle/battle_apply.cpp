// Applying the damage of a hit: side barrier, entry barriers, rebirth immunity, special and magic
// guard, dummy dolls, the damage event, the new HP and the blow-off report.

#include "battle/battle_apply.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "battle/battle_action.h"
#include "battle/battle_entry.h"
#include "battle/battle_fighter.h"
#include "battle/battle_math.h"
#include "battle/battle_record.h"
#include "battle/battle_roll.h"
#include "battle/battle_services.h"
#include "battle/battle_target.h"
#include "battle/battle_text.h"
#include "battle/battle_turn_values.h"
#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_services.h"
#include "core/translate.h"
#include "item/item.h"
#include "item/item_fields.h"
#include "lua/lua_battle_events.h"

namespace {

constexpr int kKindGuildMonster = 70;  // keeps at least 1 HP
constexpr int kFlagAlwaysBlown = CHAR_BATTLEFLG_NOLIFE;
constexpr int kMagicFlagReturn = 0x8;  // a magic flag word with this bit makes the routine return at once

// Command kinds the routines look at.
constexpr int kComLongRangeReflectable = 64;
constexpr int kComUnreflectable[] = {18, 28, 33, 4000};

// Damage kinds and steps of "DamageCalculateEvent".
constexpr int kDamageCritical = 1;
constexpr int kDamageCombination = 8;
constexpr int kDamageCombinationPlain = 10;
constexpr int kDamageMagic = 5;
constexpr int kDamageMagicCritical = 14;
constexpr int kStepHit = 0;
constexpr int kStepAbsorbed = 1;
constexpr int kStepReflected = 2;
constexpr int kStepNullified = 3;

constexpr int kDummyDollEffect = 15;  // special effect of a dummy doll; its value is the kind it stops
constexpr int kBagFirstSlot = 8;
constexpr int kMsgDummyDoll = 351;     // "【%s】保护作用中！"
constexpr int kMsgSpecialGuard = 689;  // "(%s)使用了特殊防卫(%d%%)提升了数值(%d→%d)"

using battle_fighter::commandOf;
using battle_fighter::slot;
using battle_math::toInt;

bool guardBreaker(const Chara* a) {
    return commandOf(a) == BATTLE_COM_GUARDBREAK || commandOf(a) == BATTLE_COM_GUARDBREAKEX;
}

// The entry of a guard that may act: present and neither confused, asleep nor petrified.
bool guardReady(Chara* c) {
    // A fighter without an entry counts as not ready, so its special or magic guard has no effect.
    const BattleEntry* e = BATTLE_getCharaEntry(c);
    return e && e->data[BATTLE_ENTRY_CONFUSION] <= 0 && e->data[BATTLE_ENTRY_SLEEP] <= 0 &&
           e->data[BATTLE_ENTRY_STONE] <= 0;
}

// The character's own entry in the battle as its entry number and position name it.
BattleEntry* ownEntry(int battle, Chara* chara) {
    if (!BATTLE_checkIndex(battle) || !CHAR_CheckCharPointer(chara)) return nullptr;
    const int no = BATTLE_getCharaEntryNo(battle, chara);
    // The extra entries are handled before the range check below. Using the difference as the side
    // index relies on the two extra numbers being consecutive.
    if (no == BATTLE_ENTRY_EXTRA0 || no == BATTLE_ENTRY_EXTRA1)
        return &BattleArray[battle].side[no - BATTLE_ENTRY_EXTRA0].extra;
    if (no < 0 || no >= 2 * BATTLE_ENTRY_MAX) return nullptr;
    const int pos = BATTLE_getCharaEntryPos(battle, chara);
    if (pos < 0 || pos >= BATTLE_ENTRY_MAX) return nullptr;
    // The side comes from the entry number and the slot from the position, so the two lookups must
    // describe the same battle state. With ten positions a side, number 13 would give side 1.
    return &BattleArray[battle].side[no / BATTLE_ENTRY_MAX].entry[pos];
}

// The barriers of the character's entry end: their strength and the six barrier turns.
void endBarriers(int battle, Chara* chara) {
    // All barriers share the one strength field, so they end together. Absorbing and reflecting
    // read it as a percentage, nullification as the hits it still stops. Callers that need the
    // strength must read it before this call, which sets it to 0.
    BattleEntry* e = ownEntry(battle, chara);
    if (!e) return;
    e->data[BATTLE_ENTRY_MAGICDAMAGE] = 0;
    // The loop relies on the six turn fields lying next to each other in the entry's data; a field
    // inserted between them would be cleared too.
    for (int i = BATTLE_ENTRY_ATKABSORB; i <= BATTLE_ENTRY_MAGNULLIFY; ++i) e->data[i] = 0;
}

// The script's return value replaces the damage, so callers must go on with the result and not
// with the number they passed in. The step tells the script which branch the hit took.
int fire(Chara* a, Chara* d, int64_t damage, int kind, int step) {
    return NPC_Lua_NL_DamageCalculateCallBack(a, d, toInt(damage), kind, step);
}

// The damage plus the barrier's strength in percent.
int64_t withStrength(int v, int m) {
    // The product is formed in double, so a large hit times a large strength does not overflow
    // int, and the fraction is cut off. A hit of 200 at strength 50 gives 300; a hit of 15 gives
    // 22.
    return static_cast<int64_t>(std::trunc(v + static_cast<double>(v) * m / 100));
}

// Writes the new HP `h` of the fighter that took a hit of `d` (which may come back one less for a
// guild monster) and reports how far it was knocked: 0, 1 (overkill reached the limit) or 2. Without
// `kindRules` the guild monster and the always-blown fighter are taken as any other.
int applyHit(Chara* x, int64_t h, int* d, bool kindRules = true) {
    // Both damage routines end here. With a maximum of 100 the limit is 140. A fighter at 30 HP
    // hit for 80 arrives with h at -50, drops to 0 HP and stores 50 overkill. A further hit of 100
    // brings the overkill to 150, which passes the limit, so it is reported as blown and the count
    // returns to 0.
    const int maxHp = slot(x, CHAR_MAXHP);
    const double limit = maxHp * 1.2 + 20;
    const bool always = kindRules && (slot(x, CHAR_BATTLEFLG) & kFlagAlwaysBlown);
    const bool guildMonster = kindRules && slot(x, CHAR_WHICHTYPE) == kKindGuildMonster;
    int result = BATTLE_DAMAGE_APPLIED;
    // Only a negative result adds overkill. A hit that leaves exactly 0 HP takes the lower path
    // and stores none.
    if (h < 0) {
        if (guildMonster) {
            CHAR_setInt(x, CHAR_HP, 1);
            // The fighter keeps 1 HP, so the reported damage shrinks by one. This happens before
            // the comparison with the limit, which therefore sees the reduced number.
            --*d;
        } else {
            CHAR_setInt(x, CHAR_HP, maxHp <= 0 ? maxHp : 0);
        }
        BATTLE_syncRideHp(x);
        CHAR_setInt(x, CHAR_DAMAGECOUNT, slot(x, CHAR_DAMAGECOUNT) + 1);
        // One hit of this size is enough by itself, whatever overkill was stored before.
        if (*d >= limit) {
            CHAR_setInt(x, CHAR_OVERKILL, 0);
            result = BATTLE_DAMAGE_BLOWN_HARD;
        } else {
            // Here h is below zero, so subtracting it adds the excess damage to what earlier hits
            // left. The sum is kept in 64 bits until it is stored.
            const int64_t over = static_cast<int64_t>(slot(x, CHAR_OVERKILL)) - h;
            CHAR_setInt(x, CHAR_OVERKILL, toInt(over));
            if (over >= limit) {
                CHAR_setInt(x, CHAR_OVERKILL, 0);
                result = always ? BATTLE_DAMAGE_BLOWN_HARD : BATTLE_DAMAGE_BLOWN;
            } else if (always) {
                CHAR_setInt(x, CHAR_OVERKILL, 0);
                result = BATTLE_DAMAGE_BLOWN_HARD;
            }
        }
        return result;
    }
    if (guildMonster && h == 0) {
        CHAR_setInt(x, CHAR_HP, 1);
        --*d;
    } else {
        // Absorbed hits also arrive here with a raised h, and this cap keeps the healing within
        // the maximum HP.
        CHAR_setInt(x, CHAR_HP, toInt(std::min<int64_t>(maxHp, h)));
    }
    BATTLE_syncRideHp(x);
    CHAR_setInt(x, CHAR_DAMAGECOUNT, slot(x, CHAR_DAMAGECOUNT) + 1);
    if (*d >= limit || always) {
        CHAR_setInt(x, CHAR_OVERKILL, 0);
        result = BATTLE_DAMAGE_BLOWN_HARD;
    }
    return result;
}

int entryNoOf(int battle, Chara* c) {
    return BATTLE_getCharaEntryNo(battle, c);
}

}  // namespace

// Damage and flag both go in and come out. On entry the flag can restrict how barriers act; on
// return it names what met the hit, or is 0 for a plain one. An invalid attacker is tolerated for
// the barriers: the side barrier is then skipped and a reflecting barrier has nobody to hit.
int BATTLE_calcPhysicalDamage(Chara* attacker, Chara* defender, int* damage, int* flag, int type,
                              int combination) {
    if (!CHAR_CheckCharPointer(defender) || !damage || !flag) return BATTLE_DAMAGE_BADBATTLE;
    Chara* A = attacker;
    Chara* D = defender;
    const int battle = slot(D, CHAR_BATTLEINDEX);
    if (!BATTLE_checkIndex(battle)) return BATTLE_DAMAGE_BADBATTLE;
    // Negative damage leaves HP, barriers and flag untouched, while a hit of 0 goes on and can
    // still meet a barrier.
    if (*damage < 0) return BATTLE_DAMAGE_APPLIED;
    const bool haveA = CHAR_CheckCharPointer(A);

    // The barrier over the defender's side.
    if (type == BATTLE_PHYSICAL_ATTACK && *flag != BATTLE_DAMAGEFLAG_IMMUNITY_ONLY && haveA &&
        BATTLE_sideTechApplies(battle, entryNoOf(battle, A), entryNoOf(battle, D)) == 1) {
        *flag = BATTLE_DAMAGEFLAG_SIDETECH;
        // No HP is written and the damage keeps its incoming value, so the caller has to look at
        // the flag to see that the hit was stopped.
        return BATTLE_DAMAGE_APPLIED;
    }

    // The barrier state.
    int state;
    // In this mode rebirth is the one barrier that counts; a fighter with another barrier is
    // handled as if it had none.
    if (*flag == BATTLE_DAMAGEFLAG_IMMUNITY_ONLY) {
        state = BATTLE_getPhysicalBarrierFlag(D) == BATTLE_BARRIER_REBIRTH ? BATTLE_BARRIER_REBIRTH : 0;
    } else {
        state = BATTLE_getPhysicalBarrierFlag(D);
        // A hit of 0 is raised to 1 against a barrier, except from a guard breaker.
        if (state != 0 && *damage == 0 && !guardBreaker(A)) *damage = 1;
        // An attack that cannot be reflected is turned into one that only breaks: further down the
        // barrier ends, the damage becomes 0 and the attacker is not hurt. Long range attacks
        // belong here, except command 64 with the equipment bit set. The listed commands do too,
        // unless the hit is a counter.
        if (state == BATTLE_BARRIER_ATKREFLECT && *flag != BATTLE_DAMAGEFLAG_NO_BARRIER_EFFECT && haveA) {
            const int kindA = commandOf(A);
            bool unreflectable = BATTLE_isLongRangeAttack(A) == 1 &&
                                 !(kindA == kComLongRangeReflectable &&
                                   (BATTLE_getEquipEffectBits(A) & BATTLE_EQUIPEFFECT_BIT0));
            for (int k : kComUnreflectable)
                if (kindA == k && type != BATTLE_PHYSICAL_COUNTER) unreflectable = true;
            if (unreflectable) *flag = BATTLE_DAMAGEFLAG_BREAK_ONLY;
        }
    }

    // The special guard parries a share of the hit.
    const int kindD = commandOf(D);
    // The share is taken off before the barrier branch is chosen, so absorbing and reflecting also
    // work with the reduced value, while nullification passes on the full damage. A hit of 200
    // with a parry of 30 becomes 140.
    int parry = 0;
    if (kindD == BATTLE_COM_SPECIALGUARD && !guardBreaker(A) && guardReady(D) &&
        *flag != BATTLE_DAMAGEFLAG_BREAK_ONLY && type != BATTLE_PHYSICAL_COMBINATION2)
        parry = BATTLE_getTechOptionRSRE(D);
    const int v = toInt(std::trunc(*damage - static_cast<double>(*damage) * parry / 100));
    // The barrier and parry branches add the two codes, so a critical combination hit gives 9. The
    // plain step chooses its own code instead.
    const int kind = (BATTLE_lastHitResult == BATTLE_HIT_CRITICAL ? kDamageCritical : 0) +
                     (combination ? kDamageCombination : 0);

    // X is the fighter whose HP will be written and h its new HP before capping. The branches only
    // adjust these two, and the write happens once at the end. A branch that leaves h alone still
    // raises the damage count there.
    Chara* X = D;
    int64_t h = slot(D, CHAR_HP);
    bool plain = false;
    // This test stands ahead of the barrier chain, so not even rebirth stops such a hit. Against a
    // guarding fighter the breaker goes through the chain like other attacks.
    if (guardBreaker(A) && kindD != BATTLE_COM_GUARD && kindD != BATTLE_COM_SPECIALGUARD) {
        // A guard breaker on a fighter that does not guard ignores the barriers.
        *flag = 0;
        plain = true;
    } else if (state == BATTLE_BARRIER_REBIRTH) {
        *damage = 0;
        *flag = BATTLE_BARRIER_REBIRTH;
    } else if (state == BATTLE_BARRIER_ATKABSORB) {
        // The barrier is used up either way; the flag only decides whether the fighter is healed
        // by the hit.
        if (*flag != BATTLE_DAMAGEFLAG_NO_BARRIER_EFFECT) {
            const int m = BATTLE_getEntryMagicDamage(battle, D);
            *damage = fire(A, D, withStrength(v, m), kind, kStepAbsorbed);
            h += *damage;
        }
        *flag = BATTLE_BARRIER_ATKABSORB;
        endBarriers(battle, D);
    } else if (state == BATTLE_BARRIER_ATKREFLECT) {
        const int m = BATTLE_getEntryMagicDamage(battle, D);
        // The strength has been read just above because this call erases it.
        endBarriers(battle, D);
        if (*flag == BATTLE_DAMAGEFLAG_BREAK_ONLY || *flag == BATTLE_DAMAGEFLAG_NO_BARRIER_EFFECT || !haveA) {
            *damage = 0;
        } else {
            *damage = fire(A, D, withStrength(v, m), kind, kStepReflected);
            // The hit now lands on the attacker, although the script was still given the original
            // attacker and defender in their usual order.
            X = A;
            h = static_cast<int64_t>(slot(A, CHAR_HP)) - *damage;
        }
        *flag = BATTLE_BARRIER_ATKREFLECT;
    } else if (state == BATTLE_BARRIER_ATKNULLIFY) {
        *damage = fire(A, D, *damage, kind, kStepNullified);
        // HP stays as it was, but the script's number is still returned as the damage. One of the
        // barrier's remaining hits is spent.
        BATTLE_wearNullification(battle, D);
        *flag = BATTLE_BARRIER_ATKNULLIFY;
    } else if (kindD == BATTLE_COM_SPECIALGUARD && !guardBreaker(A) && guardReady(D)) {
        if (*flag == BATTLE_DAMAGEFLAG_BREAK_ONLY) {
            endBarriers(battle, D);
            *damage = 0;
        } else if (type == BATTLE_PHYSICAL_COMBINATION2) {
            // No parry was worked out for this type, so v is still the full damage and the plain
            // step applies it.
            plain = true;
        } else {
            *flag = BATTLE_DAMAGEFLAG_PARRY;
            *damage = std::max(1, fire(A, D, v, kind, kStepHit));
            h -= *damage;
        }
    } else if (*flag == BATTLE_DAMAGEFLAG_BREAK_ONLY) {
        // The hit does no damage, but it ends every barrier of the defender, since they are all
        // cleared together.
        endBarriers(battle, D);
        *damage = 0;
    } else {
        plain = true;
    }

    // The plain step.
    if (plain) {
        *flag = 0;
        // A combination hit is always reported as 10 here, even when the last hit was critical.
        const int plainKind = combination                                   ? kDamageCombinationPlain
                              : BATTLE_lastHitResult == BATTLE_HIT_CRITICAL ? kDamageCritical
                                                                            : 0;
        *damage = fire(A, D, v, plainKind, kStepHit);
        h -= *damage;
    }

    // The hit lands on the defender, or on the attacker when it was reflected.
    return applyHit(X, h, damage);
}

// Without an amount the size of the hit counts as 0. With one, the caller's number may come back
// one lower for a guild monster.
int BATTLE_applyHitHp(Chara* chara, int64_t newHp, int* amount) {
    int amountStore = 0;
    if (!amount) amount = &amountStore;
    if (!CHAR_CheckCharPointer(chara)) return BATTLE_DAMAGE_APPLIED;
    return applyHit(chara, newHp, amount);
}

// The amount is a copy, so the caller's number never changes, and a guild monster can drop to 0
// HP.
int BATTLE_applyPlainHitHp(Chara* chara, int64_t newHp, int amount) {
    if (!CHAR_CheckCharPointer(chara)) return BATTLE_DAMAGE_APPLIED;
    return applyHit(chara, newHp, &amount, false);
}

int BATTLE_calcMagicDamage(Chara* attacker, Chara* defender, int* damage, int* flag, int type, int critical) {
    if (!CHAR_CheckCharPointer(attacker) || !CHAR_CheckCharPointer(defender) || !damage || !flag)
        return BATTLE_DAMAGE_BADBATTLE;
    Chara* A = attacker;
    Chara* D = defender;
    // The battle is taken from the attacker here, while the physical routine takes it from the
    // defender.
    const int battle = slot(A, CHAR_BATTLEINDEX);
    if (!BATTLE_checkIndex(battle)) return BATTLE_DAMAGE_BADBATTLE;
    // This bit is all that is read from the incoming flag; past the side barrier the flag is
    // overwritten with the outcome.
    if (*flag & kMagicFlagReturn) return BATTLE_DAMAGE_APPLIED;
    if (BATTLE_sideTechApplies(battle, entryNoOf(battle, A), entryNoOf(battle, D)) == 1) {
        *flag = BATTLE_DAMAGEFLAG_SIDETECH;
        return BATTLE_DAMAGE_APPLIED;
    }
    *flag = 0;
    if (*damage <= 0) *damage = 1;

    // A magic dummy doll acts as a one-hit magic nullification.
    if (BATTLE_checkDummyDoll(D, *damage, BATTLE_DUMMYDOLL_MAGIC) == 1)
        if (BattleEntry* e = BATTLE_getCharaEntry(D)) ++e->data[BATTLE_ENTRY_MAGNULLIFY];

    const int kind = critical ? kDamageMagicCritical : kDamageMagic;
    Chara* X = D;
    int64_t h = slot(D, CHAR_HP);
    int d = *damage;
    int v = *damage;
    bool plain = false;
    switch (BATTLE_getMagicBarrierFlag(D)) {
        case BATTLE_BARRIER_MAGREFLECT: {
            *flag = BATTLE_BARRIER_MAGREFLECT;
            const int m = BATTLE_getEntryMagicDamage(battle, D);
            endBarriers(battle, D);
            X = A;
            // A reflected drain hurts its caster, who then regains half of it if still at 0 HP or
            // more. A caster at 100 HP with a reflected 40 falls to 60 and ends at 80.
            if (type == BATTLE_MAGIC_DRAIN) {
                d = std::max(1, fire(A, D, withStrength(*damage, m), kind, kStepReflected));
                h = static_cast<int64_t>(slot(A, CHAR_HP)) - d;
                if (h >= 0) h += d / 2;
            } else if (type == BATTLE_MAGIC_CALLER_REFLECTS) {
                *damage = fire(A, D, withStrength(*damage, m), kind, kStepReflected);
                // The barrier is already spent and the flag set, but no HP is written. The caller
                // receives the reflected amount and has to apply it.
                return BATTLE_DAMAGE_APPLIED;
            } else {
                d = fire(A, D, withStrength(*damage, m), kind, kStepReflected);
                h = static_cast<int64_t>(slot(A, CHAR_HP)) - d;
            }
            break;
        }
        // Unlike in the physical routine, the damage is returned unchanged here although h is not
        // lowered.
        case BATTLE_BARRIER_REBIRTH:
            *flag = BATTLE_BARRIER_REBIRTH;
            break;
        case BATTLE_BARRIER_MAGABSORB: {
            const int m = BATTLE_getEntryMagicDamage(battle, D);
            d = fire(A, D, withStrength(*damage, m), kind, kStepAbsorbed);
            h += d;
            endBarriers(battle, D);
            *flag = BATTLE_BARRIER_MAGABSORB;
            break;
        }
        case BATTLE_BARRIER_MAGNULLIFY: {
            const int m = BATTLE_getEntryMagicDamage(battle, D);
            d = fire(A, D, *damage, kind, kStepNullified);
            // A strength of 1 or less means this was the last hit the barrier stops. The turn
            // added by a dummy doll, which brings no strength of its own, is cleared the same way.
            if (m > 1)
                BATTLE_setEntryMagicDamage(battle, D, m - 1);
            else
                endBarriers(battle, D);
            *flag = BATTLE_BARRIER_MAGNULLIFY;
            break;
        }
        default:
            // Magic guard only sets the flag here and leaves the amount alone; special guard
            // lowers v by its share before the script sees it.
            plain = true;
            if (commandOf(D) == BATTLE_COM_MAGICGUARD && guardReady(D)) {
                *flag = BATTLE_DAMAGEFLAG_MAGICGUARD;
            } else if (commandOf(D) == BATTLE_COM_SPECIALGUARD && guardReady(D)) {
                const int s = BATTLE_getTechOptionRSRE(D);
                *flag = BATTLE_DAMAGEFLAG_PARRY;
                v = toInt(std::trunc(*damage - static_cast<double>(*damage) * s / 100));
                char text[512];
                TRANSLATE_format(text, sizeof text, kMsgSpecialGuard, CHAR_getChar(D, CHAR_NAME), s, *damage,
                                 v);
                BATTLE_sendDebugMsg(battle, text);
            }
            break;
    }
    if (plain) {
        d = fire(A, D, v, kind, kStepHit);
        // A parried spell still does at least 1, whatever the script returned. Other plain hits
        // take the script's number as it is.
        if (*flag == BATTLE_DAMAGEFLAG_PARRY) d = std::max(1, d);
        h -= d;
        if (type == BATTLE_MAGIC_DRAIN) {
            // When a fighter drains itself, the gain has to go through h, because the final write
            // would overwrite HP set directly. Otherwise the caster's HP is written at once,
            // capped at its maximum, and the final write only concerns the defender.
            if (A == D) {
                if (h >= 0) h += d / 2;
            } else {
                CHAR_setInt(A, CHAR_HP,
                            toInt(std::min<int64_t>(slot(A, CHAR_MAXHP),
                                                    static_cast<int64_t>(slot(A, CHAR_HP)) + d / 2)));
            }
        }
    }
    *damage = d;
    // The damage is stored before this call because applyHit may lower it by one through the
    // pointer.
    return applyHit(X, h, damage);
}

// This is more than a test: a return of 1 means one use of a doll has been spent. The caller has
// to stop the hit itself.
int BATTLE_checkDummyDoll(Chara* defender, int damage, int kind) {
    if (!CHAR_CheckCharPointer(defender) || CHAR_getInt(defender, CHAR_WHICHTYPE) != CHAR_TYPEPLAYER)
        return 0;
    const int barrier = kind == BATTLE_DUMMYDOLL_PHYSICAL ? BATTLE_getPhysicalBarrierFlag(defender)
                                                          : BATTLE_getMagicBarrierFlag(defender);
    // A doll is used only when no barrier of that kind stands and the hit would take all remaining
    // HP. At 50 HP a hit of 50 qualifies and one of 49 does not.
    if (barrier != 0 || damage < 0 || damage < slot(defender, CHAR_HP)) return 0;
    const int last = CHAR_itemSlotNum();
    for (int s = kBagFirstSlot; s < last; ++s) {
        const int item = CHAR_getItemIndex(__FILE__, __LINE__, defender, s);
        if (item < 0 || !ITEM_CHECKINDEX(__FILE__, __LINE__, item)) continue;
        if (ITEM_getInt(item, ITEMSET_LEAKLEVEL) == 0 ||
            ITEM_getInt(item, ITEMSET_SPECIALEFFECT) != kDummyDollEffect ||
            ITEM_getInt(item, ITEMSET_SPECIALEFFECTVALUE) != kind)
            continue;
        // A script answer of 0 ends the whole search: nothing is used up and later dolls are not
        // tried.
        if (NPC_Lua_FireCheckDummyDollEvent(slot(defender, CHAR_INDEX), slot(defender, CHAR_BATTLEINDEX),
                                            damage, kind) == 0)
            return 0;
        char text[256];
        // The name is read before the item can be deleted below.
        TRANSLATE_format(text, sizeof text, kMsgDummyDoll, ITEM_getTrueName(item));
        CHAR_sendSystemMessage(defender, text);
        const int remain = ITEM_getInt(item, ITEMSET_REMAIN);
        // The last use takes the item out of its slot before deleting it, so the slot never points
        // at a deleted item. The slot is sent to the player in both cases.
        if (remain <= 1) {
            CHAR_unsetItem(__FILE__, __LINE__, defender, s);
            ITEM_deleteItem(item, __FILE__, __LINE__);
        } else {
            ITEM_setInt(item, ITEMSET_REMAIN, remain - 1);
        }
        CHAR_sendItemDataOne(defender, s);
        return 1;
    }
    return 0;
}

int BATTLE_getEntryMagicDamage(int battle, Chara* chara) {
    const BattleEntry* e = ownEntry(battle, chara);
    // A missing entry reads as 0, which withStrength turns into no change of the damage.
    return e ? e->data[BATTLE_ENTRY_MAGICDAMAGE] : 0;
}

void BATTLE_setEntryMagicDamage(int battle, Chara* chara, int value) {
    if (BattleEntry* e = ownEntry(battle, chara)) e->data[BATTLE_ENTRY_MAGICDAMAGE] = value;
}

void BATTLE_clearBarrierBlock(int battle, Chara* chara) {
    endBarriers(battle, chara);
}

void BATTLE_wearNullification(int battle, Chara* chara) {
    const int m = BATTLE_getEntryMagicDamage(battle, chara);
    // A strength of 3 becomes 2, while 1 or 0 ends all of the fighter's barriers.
    if (m - 1 < 1)
        endBarriers(battle, chara);
    else
        BATTLE_setEntryMagicDamage(battle, chara, m - 1);
}

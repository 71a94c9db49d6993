// The two techniques that end in a knock-out rather than in plain damage: the rider break, in which
// a ridden pet strikes with its rider's force and the riding is broken afterwards, and the ultimate
// attack, whose one roll decides whether its target is knocked out at once. Each chooses its targets,
// writes its whole action block and pays its own FP.

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "battle/battle_action.h"
#include "battle/battle_apply.h"
#include "battle/battle_attack.h"
#include "battle/battle_damage.h"
#include "battle/battle_entry.h"
#include "battle/battle_fighter.h"
#include "battle/battle_knockout.h"
#include "battle/battle_math.h"
#include "battle/battle_movie.h"
#include "battle/battle_record.h"
#include "battle/battle_roll.h"
#include "battle/battle_services.h"
#include "battle/battle_target.h"
#include "battle/battle_techfp.h"
#include "battle/battle_techopt.h"
#include "char/char_base.h"
#include "char/char_recalc.h"
#include "char/char_status.h"
#include "core/random.h"
#include "lua/lua_battle_events.h"
#include "lua/lua_item_events.h"
#include "skill/skill_services.h"
#include "skill/tech.h"

namespace {

using battle_fighter::commandOf;
using battle_fighter::endCopyLink;
using battle_fighter::isEnemy;
using battle_fighter::isPet;
using battle_fighter::isPlayer;
using battle_fighter::knockedOutChecked;
using battle_fighter::validChara;
using battle_math::toInt;

constexpr int kSkillDodge = 9;             // a target whose technique is of this skill dodges with 0x100
constexpr int kSkillRiderSweep = 261;      // rider break over a row
constexpr int kSkillRiderColumn = 263;     // rider break down a column
constexpr int kPetStatusMask = 0x1000000;  // the pet fields of "IsSy"
constexpr int kFameHit = BATTLE_FAME_HITENEMY;

// Flag words of the ultimate attack's record.
constexpr uint32_t kUltimateMissed = BATTLE_HITFLG_MISS;
constexpr uint32_t kUltimateAbsorbed = BATTLE_HITFLG_EFFECT | BATTLE_HITFLG_ATKABSORB;
constexpr uint32_t kUltimateNullified = BATTLE_HITFLG_EFFECT | BATTLE_HITFLG_ATKNULLIFY;
constexpr uint32_t kUltimateKnockOut = BATTLE_HITFLG_EFFECT | BATTLE_HITFLG_DEAD;
constexpr uint32_t kUltimateReflected = kUltimateKnockOut | BATTLE_HITFLG_ATKREFLECT;
// The rider break's unmount word.
constexpr uint32_t kUnmounted = BATTLE_HITFLG_EFFECT;

int techRowOf(const Chara* c) {
    const int id = CHAR_getInt(c, CHAR_BATTLECOM3);
    return id >= 0 ? TECH_getTechIndex(id) : -1;
}

int skillOf(const Chara* c) {
    const int row = techRowOf(c);
    return row >= 0 ? TECH_getInt(row, TECH_SKILLID) : -1;
}

bool blocksAHit(const Chara* c) {
    return !validChara(c) || knockedOutChecked(c) ||
           CHAR_getInt(c, CHAR_BATTLEMODE) == BATTLE_CHARMODE_RESCUE;
}

void markGone(Chara* c) {
    CHAR_setInt(c, CHAR_BATTLEFLG, CHAR_getInt(c, CHAR_BATTLEFLG) | CHAR_BATTLEFLG_DIEPOINT);
    CHAR_setInt(c, CHAR_BATTLEMODE, BATTLE_CHARMODE_FINAL);
}

// The owner of a pet that left the field is shown its pet's new state.
void tellOwner(Chara* pet) {
    if (!isPet(pet)) return;
    Chara* owner = CHAR_getPetOwner(pet);
    if (validChara(owner)) CHAR_sendIsSy(owner, CHAR_getInt(owner, CHAR_DEFAULTPET), kPetStatusMask);
}

// The fallen fighter's rebirth form ends (both slots) when it had one.
void endRebirth(Chara* c) {
    if (CHAR_getInt(c, CHAR_REBIRTHFLAG) == 0) return;
    CHAR_setInt(c, CHAR_REBIRTHFLAG, 0);
    CHAR_setInt(c, CHAR_REBIRTHVIEW, 0);
}

// ---- the ultimate attack ------------------------------------------------------------------------------

// The chance in percent: the technique's "SR:" (0 without one, then the option hook is not asked),
// lowered by each level the target stands above the actor, raised by a tenth of the levels below;
// a boss enemy is never knocked out.
int ultimateChance(Chara* actor, Chara* target) {
    int chance = 0;
    const int row = techRowOf(actor);
    if (row >= 0) {
        const char* text = TECH_getOptionString(row);
        int value = 0;
        const TechOptionRead read = BATTLE_readTechOption(text ? text : "", "SR:", &value);
        if (read != TechOptionRead::Absent)
            chance =
                NPC_Lua_NL_TechOptionCallBack(actor, row, "SR:", read == TechOptionRead::Number ? value : 0);
    }
    const int64_t mine = CHAR_getInt(actor, CHAR_LV);
    const int64_t theirs = CHAR_getInt(target, CHAR_LV);
    const int64_t shifted = theirs > mine ? chance - (theirs - mine) : chance + (mine - theirs) / 10;
    if (isEnemy(target) && CHAR_getInt(target, CHAR_ENEMY_BOSSFLG) != 0) return 0;
    return toInt(shifted);
}

// The victim is knocked out by the killer and leaves the field: the answer of its injury.
int ultimateKnockOut(int battle, Chara* killer, int killerEntry, Chara* victim) {
    markGone(victim);
    if (isPet(victim)) {
        Chara* owner = CHAR_getPetOwner(victim);
        CHAR_setInt(victim, CHAR_PET_DEPARTUREBATTLESTATUS, 0);
        if (validChara(owner)) {
            const int old = CHAR_getInt(owner, CHAR_DEFAULTPET);
            CHAR_setInt(owner, CHAR_DEFAULTPET, -1);
            CHAR_sendIsSy(owner, old, kPetStatusMask);
        }
    }
    const int attackers[2] = {killerEntry, -1};
    BATTLE_handleDefeat(battle, killer, victim, attackers);
    BATTLE_markFallen(victim, 1);
    const int injured = BATTLE_applyInjury(victim, killer, 0, 0);
    BATTLE_onCharaDown(battle, killer, victim);
    return injured;
}

// The flag word of a knock-out: the injury bit unless the injury answered -1.
uint32_t withInjury(uint32_t flags, int injured) {
    return injured != -1 ? flags | BATTLE_HITFLG_INJURED : flags;
}

// ---- the rider break --------------------------------------------------------------------------------

// The target list of the rider break by its technique's skill, with the action's damage rate (and for
// the column form the pet's attack); false when the skill has none or no column can be struck.
bool riderBreakTargets(int battle, int entry, Chara* pet, int* list) {
    const int skill = skillOf(pet);
    if (skill == kSkillRiderSweep) {
        BATTLE_makeTargetList(battle, entry, list);
        const int dice = UTIL_random(1, 6) + UTIL_random(1, 6);
        BATTLE_actionDamageRate = static_cast<float>(dice * 0.05);
    } else if (skill == kSkillRiderColumn) {
        if (BATTLE_makeColumnTargets(battle, entry, list) == -1) {
            list[0] = BATTLE_adjustTarget(battle, entry, list[0]);
            if (BATTLE_makeColumnTargets(battle, entry, list) == -1) return false;
        }
        const int dice = UTIL_random(5, 8) + UTIL_random(5, 8);
        BATTLE_actionDamageRate = static_cast<float>(dice * 0.05);
        const int64_t spirit = CHAR_getInt(pet, CHAR_SPIRIT);
        CHAR_setInt(pet, CHAR_ATTACK, toInt(std::max<int64_t>(0, spirit - 100) * 4 + 20));
    } else {
        return false;
    }
    NPC_Lua_NL_BattleActionTargetCallBack(pet, list);
    return true;
}

bool anyTarget(int battle, const int* list) {
    for (int i = 0; i < BATTLE_ACTION_TARGETMAX && list[i] != -1; ++i)
        if (validChara(BATTLE_getEntryChara(battle, list[i]))) return true;
    return false;
}

// The reflected part of a rider break: the hits the targets turned back and who turned them.
struct Reflected {
    int64_t sum = 0;
    int entries[BATTLE_ACTION_TARGETMAX];
    int count = 0;
};

// The target fell to the pet's hit (`blown` when it was blown off the field): the flags it adds.
uint32_t riderBreakKnockOut(int battle, Chara* pet, int petEntry, Chara* target, int targetEntry, int blown) {
    BATTLE_addFame(battle, petEntry, targetEntry, kFameHit);
    CHAR_setInt(target, CHAR_HP, 0);
    const int attackers[2] = {petEntry, -1};
    BATTLE_handleDefeat(battle, pet, target, attackers);
    CHAR_onFlg(__FILE__, __LINE__, target, CHAR_FLG_DIED);
    if (isPlayer(target)) {
        endRebirth(target);
        endCopyLink(target);
    }
    if (blown) {
        markGone(target);
        tellOwner(target);
        const int injured = BATTLE_applyInjury(target, pet, 0, 0);
        BATTLE_onCharaDown(battle, pet, target);
        return withInjury(BATTLE_HITFLG_DEAD | BATTLE_HITFLG_BLOWAWAY, injured);
    }
    const int injured = BATTLE_applyInjury(target, pet, 1, 0);
    BATTLE_onCharaDefeated(battle, pet, target);
    return withInjury(BATTLE_HITFLG_DEAD, injured);
}

// One hit of the rider break on entry t, with its record.
void riderBreakHit(int battle, Chara* pet, int petEntry, int t, Reflected& reflected) {
    Chara* target = BATTLE_getEntryChara(battle, t);
    BATTLE_countHit(battle, target);
    int damage = 0, guard = -1;
    const int roll = BATTLE_rollHit(pet, target, &damage, &guard, 0);
    // A body guard does not take this hit; it only spares the target's equipment as a full guard.
    const bool spared = guard >= 0 && commandOf(target) == BATTLE_COM_FULLBODYGUARD;
    uint32_t flags;
    int blown = 0;
    if (roll == BATTLE_HIT_DODGED) {
        flags = skillOf(target) == kSkillDodge ? BATTLE_HITFLG_SKILLDODGE | BATTLE_HITFLG_HIT
                                               : BATTLE_HITFLG_MISS | BATTLE_HITFLG_HIT;
    } else {
        int word = 0;
        blown = BATTLE_calcPhysicalDamage(pet, target, &damage, &word, BATTLE_PHYSICAL_ATTACK, 0);
        const int tribe = BATTLE_getEquipTribeRate(pet, target);
        flags = BATTLE_HITFLG_HIT | (tribe > 0   ? BATTLE_HITFLG_TRIBEPLUS
                                     : tribe < 0 ? BATTLE_HITFLG_TRIBEMINUS
                                                 : 0u);
        if (word == BATTLE_BARRIER_REBIRTH2 || word == BATTLE_BARRIER_SIDETECH) {
            BATTLE_writeTechRecord(t, flags | static_cast<uint32_t>(word), 0);
            return;
        }
        if (word == BATTLE_BARRIER_REFLECT) {
            // The blow comes back at the pet, which takes the sum once the riding has ended.
            reflected.sum += damage;
            reflected.entries[reflected.count++] = t;
            BATTLE_countHit(battle, pet);
            BATTLE_writeTechRecord(t, flags | BATTLE_HITFLG_ATKREFLECT, damage);
            return;
        }
        if (word == BATTLE_BARRIER_REFLECT_OLD) {
            BATTLE_writeTechRecord(t, flags | BATTLE_HITFLG_ATKREFLECT, damage);
            return;
        }
        if (roll == BATTLE_HIT_CRITICAL) {
            flags |= BATTLE_HITFLG_CRITICAL;
            if (CHAR_getInt(target, CHAR_HP) <= CHAR_getInt(target, CHAR_MAXHP) / 4 &&
                BATTLE_applyInjury(target, pet, 0, 0) != -1)
                flags |= BATTLE_HITFLG_INJURED;
        }
        if (word != -1) flags |= static_cast<uint32_t>(word);
        if (word == BATTLE_BARRIER_ABSORB || word == BATTLE_BARRIER_NULLIFY) {
            BATTLE_writeTechRecord(t, flags, damage);
            return;
        }
    }
    flags |= BATTLE_wakeByHit(target);
    if (CHAR_getInt(target, CHAR_HP) < 1)
        flags |= riderBreakKnockOut(battle, pet, petEntry, target, t, blown);
    if (!spared) {
        BATTLE_wearEquipmentOf(target);
        flags |= static_cast<uint32_t>(BATTLE_rollEquipmentBreak(pet, target));
    }
    BATTLE_writeTechRecord(t, flags, damage);
    BATTLE_applyEquipmentBreak(pet, target);
}

// The riding ends. Without reflected blows the pet keeps the HP it had before the attack; with them
// it takes their sum on its own HP once it stands alone again.
void riderBreakUnmount(int battle, Chara* rider, Chara* pet, int petEntry, int h0,
                       const Reflected& reflected) {
    if (reflected.count == 0) {
        BATTLE_unmountRider(battle, rider, pet, kUnmounted);
        if (CHAR_getInt(pet, CHAR_HP) < 1) {
            // Nobody struck the pet: no attacker is credited.
            const int attackers[2] = {petEntry, -1};
            BATTLE_handleDefeat(battle, nullptr, pet, attackers);
            BATTLE_onCharaDefeated(battle, pet, pet);
        }
        return;
    }
    const int own = CHAR_getInt(pet, CHAR_PET_RIDEHP);
    CHAR_setPtr<Chara>(pet, CHAR_PET_RIDER_PTR, nullptr);
    CHAR_setInt(pet, CHAR_HP, own);
    int damage = toInt(reflected.sum);
    int word = BATTLE_DAMAGEFLAG_IMMUNITY_ONLY;
    const int blown = BATTLE_calcPhysicalDamage(pet, pet, &damage, &word, BATTLE_PHYSICAL_ATTACK, 0);
    const int left = CHAR_getInt(pet, CHAR_HP);
    CHAR_setInt(pet, CHAR_PET_RIDEHP, left);
    CHAR_setInt(pet, CHAR_HP, toInt(int64_t{h0} + left - own));
    uint32_t flags = kUnmounted;
    if (own < 1) {
        if (blown)
            flags = withInjury(kUnmounted | BATTLE_HITFLG_BLOWAWAY, BATTLE_applyInjury(pet, pet, 0, 0));
        else
            flags = withInjury(kUnmounted, BATTLE_applyInjury(pet, pet, 1, 0));
    }
    BATTLE_unmountRider(battle, rider, pet, static_cast<int>(flags));
    if (CHAR_getInt(pet, CHAR_HP) >= 1) return;
    // Every reflector struck the pet: each has its fame, the first standing one is its attacker.
    Chara* attacker = nullptr;
    for (int i = 0; i < reflected.count; ++i) {
        Chara* c = BATTLE_getEntryChara(battle, reflected.entries[i]);
        if (!validChara(c)) continue;
        BATTLE_addFame(battle, reflected.entries[i], petEntry, kFameHit);
        if (!attacker) attacker = c;
    }
    const int attackers[2] = {petEntry, -1};
    BATTLE_handleDefeat(battle, attacker, pet, attackers);
    if (blown) {
        markGone(pet);
        tellOwner(pet);
        BATTLE_onCharaDown(battle, pet, pet);
    } else {
        BATTLE_onCharaDefeated(battle, pet, pet);
    }
}

}  // namespace

void BATTLE_RiderBreak(int battle, int entry) {
    Chara* pet = BATTLE_getEntryChara(battle, entry);
    if (!validChara(pet) || !isPet(pet)) return;
    Chara* rider = CHAR_getPtr<Chara>(pet, CHAR_PET_RIDER_PTR);
    if (!validChara(rider)) return;
    // A pet short of the technique's FP does not start: nothing is written and nothing spent.
    const int fp = TECH_getFpConsume(pet);
    if (CHAR_getInt(pet, CHAR_FP) < fp) return;

    int list[BATTLE_ACTION_TARGETMAX + 1];
    std::fill(std::begin(list), std::end(list), -1);
    list[0] = CHAR_getInt(pet, CHAR_BATTLECOM2);
    if (!riderBreakTargets(battle, entry, pet, list)) return;
    if (!anyTarget(battle, list)) return;

    BATTLE_writeSkillLead(CHAR_getInt(pet, CHAR_BATTLECOM3), fp, BATTLE_actionWeaponMotion, entry);
    const int h0 = CHAR_getInt(pet, CHAR_HP);
    Reflected reflected;
    for (int i = 0; i < BATTLE_ACTION_TARGETMAX && list[i] != -1; ++i) {
        if (blocksAHit(BATTLE_getEntryChara(battle, list[i]))) continue;
        riderBreakHit(battle, pet, entry, list[i], reflected);
    }
    BATTLE_consumeTechFp(battle, pet);
    // The rider's force was lent for the attack: the pet's HP is what it was before.
    CHAR_setInt(pet, CHAR_HP, h0);
    riderBreakUnmount(battle, rider, pet, entry, h0, reflected);
    BATTLE_writeEndList();
}

void BATTLE_UltimateAttack(int battle, int entry) {
    Chara* actor = BATTLE_getEntryChara(battle, entry);
    if (!validChara(actor)) return;
    int targetEntry = CHAR_getInt(actor, CHAR_BATTLECOM2);
    Chara* target = BATTLE_getEntryChara(battle, targetEntry);
    // A target that fell earlier in the turn is aimed anew like one that is gone: knocking it out a
    // second time would count its fall, its death and its losses twice.
    if (!validChara(target) || knockedOutChecked(target)) {
        targetEntry = BATTLE_adjustTarget(battle, entry, targetEntry);
        CHAR_setInt(actor, CHAR_BATTLECOM2, targetEntry);
        if (targetEntry < 0) return;
        target = BATTLE_getEntryChara(battle, targetEntry);
        if (!validChara(target)) return;
    }
    const int fp = TECH_getFpConsume(actor);
    if (CHAR_getInt(actor, CHAR_FP) < fp) return;
    const int chance = ultimateChance(actor, target);

    BATTLE_writeSkillLead(CHAR_getInt(actor, CHAR_BATTLECOM3), fp, BATTLE_actionWeaponMotion, entry);
    uint32_t flags = kUltimateMissed;
    const int barrier = BATTLE_getPhysicalBarrierFlag(target);
    const int v = UTIL_random(0, 100);
    if (barrier == BATTLE_BARRIER_ATKREFLECT) {
        // The reflection turns the blow on its user, all but one time in 101.
        if (v < 100)
            flags = withInjury(kUltimateReflected, ultimateKnockOut(battle, target, targetEntry, actor));
    } else if (v < chance) {
        if (barrier == BATTLE_BARRIER_ATKABSORB) {
            BATTLE_clearBarrierBlock(battle, target);
            flags = kUltimateAbsorbed;
        } else if (barrier == BATTLE_BARRIER_ATKNULLIFY) {
            BATTLE_wearNullification(battle, target);
            flags = kUltimateNullified;
        } else {
            flags = withInjury(kUltimateKnockOut, ultimateKnockOut(battle, actor, entry, target));
        }
    }
    // The entry as the command held it: a fallen enemy's record is gone by now.
    BATTLE_movieAppendf("d%X|f%X|", static_cast<unsigned>(targetEntry), flags);
    BATTLE_writeEndList();
    BATTLE_consumeTechFp(battle, actor);
}

// One physical hit of one attacker on one target entry: the roll, the damage with its barriers,
// guard, wake-up, knock-out, the extra effects of the panic attack, the status attacks, the taunt
// and the thrown bomb, equipment wear, and the hit's record in the turn movie. Also the status
// ailments a hit can inflict against the defender's resistances.

#include "battle/battle_attack.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "battle/battle_action.h"
#include "battle/battle_apply.h"
#include "battle/battle_damage.h"
#include "battle/battle_entry.h"
#include "battle/battle_fighter.h"
#include "battle/battle_knockout.h"
#include "battle/battle_movie.h"
#include "battle/battle_record.h"
#include "battle/battle_roll.h"
#include "battle/battle_target.h"
#include "battle/battle_techfp.h"
#include "battle/battle_text.h"
#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_recalc.h"
#include "char/char_status.h"
#include "char/enemy.h"
#include "core/game_rules.h"
#include "core/log.h"
#include "core/random.h"
#include "item/item.h"
#include "lua/lua_battle_events.h"
#include "lua/lua_item_events.h"
#include "skill/skill_services.h"
#include "skill/tech.h"

namespace {

// Carries one physical blow from its roll to the turn movie and decides whether status ailments
// take hold. BATTLE_NormalAttack rolls the hit, lets a thrown bomb and a body guard change it,
// applies the damage, and gathers all that happened in one flag word for the record. After a
// reflection the roles of hitter and victim are swapped, and knock-out, extra effects and
// equipment wear follow the swapped pair. Ailments live as turn counts in the victim's
// BattleEntry; BATTLE_tryStatusAttack and the panic attack set them after weighing the resistance
// skill. For amnesia, the picked skills are stored in the entry and then used to cancel a command
// that needs one of them.
constexpr int kMsgHit = 640;       // "(%s)对(%s)展开攻击(%d)受到打击(%d:%d:%d%%)。"
constexpr int kMsgCritical = 641;  // "(%s)对(%s)使出必杀(%d)受到打击(%d:%d:%d%%)。"
constexpr int kMsgDodged = 642;    // "(%s)对(%s)展开攻击，但是被躲开了 (%d:%d:%d:%d)。"
// Type 2 gives 705, and 706 for the second line that is sent when a resistance skill counted.
constexpr int kMsgStatusFirst =
    701;  // 701 + 2 x type: inflicted; 702 + 2 x type: inflicted although resisted

// Default of the "MD:" option: the technique names no status, so statusAttack derives one from the
// skill.
constexpr int kStatusNone = -1;
constexpr int kStatusAmnesia = 5;
constexpr int kStatusTypes = 6;
// Indexed by status type, so the order must agree with the resistance skill ids and with the
// resistance fields that start at CHAR_CURRENTPOISON.
constexpr const char* kResistKeys[kStatusTypes] = {"PO:", "SL:", "ST:", "YO:", "CN:", "AA:"};
constexpr int kResistSkillBase = 13;  // resistance skill id = 13 + status type
constexpr int kPassiveResistKind = 8001;
// Both ends belong to the range: 200200 and 200210 are bomb techniques themselves.
constexpr int kBombFirst = 200200, kBombLast = 200210;
// Used for every character that is not a player, since those keep their techniques in
// CharaPetSkills.
constexpr int kPetTechSlots = 10;

// Barrier kinds of a physical hit that count as a hit on the target (not turned away).
bool isBarrierKind(int kind, std::initializer_list<int> kinds) {
    // A bare membership test; the caller's list gives it its meaning. BATTLE_hitTurnedAway passes
    // the kinds that stop a hit, the critical branch of BATTLE_NormalAttack those that still allow
    // an injury.
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

using battle_fighter::commandOf;
using battle_fighter::knockedOutChecked;

bool melee(Chara* c) {
    return BATTLE_isLongRangeAttack(c) == 0;
}

// The skill id of the character's current technique, -1 without one.
int currentSkillId(Chara* c) {
    // CHAR_BATTLECOM3 holds a technique id, which has to be turned into a table row before it can
    // be read; a negative row means no technique.
    const int row = TECH_getTechIndex(CHAR_getInt(c, CHAR_BATTLECOM3));
    return row >= 0 ? TECH_getInt(row, TECH_SKILLID) : -1;
}

bool hasAilment(const BattleEntry* e) {
    // Relies on the ailment fields lying side by side from poison to the amnesia flag. One running
    // ailment is enough, which keeps statusAttack and panicAttack from stacking a second one on
    // top.
    for (int f = BATTLE_ENTRY_POISON; f <= BATTLE_ENTRY_AMNESIAFLAG; ++f)
        if (e->data[f] > 0) return true;
    return false;
}

// The entry numbers of every valid fighter not knocked out, side 0 then side 1, "%d:" each.
std::string standingList(int battle) {
    std::string out;
    BattleRecord* record = BATTLE_getRecord(battle);
    if (!record) return out;
    for (int side = 0; side < 2; ++side)
        for (const BattleEntry& e : record->side[side].entry) {
            Chara* c = BATTLE_getEntryChara(&e);
            if (!c || !CHAR_CheckCharPointer(c) || knockedOutChecked(c)) continue;
            char num[16];
            // Side 1 with BID 3 is written as "13:", the same numbering the entry arguments use.
            std::snprintf(num, sizeof num, "%d:", side * 10 + e.data[BATTLE_ENTRY_BID]);
            out += num;
        }
    return out;
}

// Diagnostic only. Entries 0 to 9 are side 0 and those from 10 on side 1, so 3 hitting 7 is logged
// and 3 hitting 12 is not; battles between players are left out.
void logSameSideHit(int battle, Chara* att, int a, Chara* tgt, int t) {
    BattleRecord* record = BATTLE_getRecord(battle);
    if (!record || record->type == BATTLE_TYPE_P_vs_P || (a < 10) != (t < 10)) return;
    const BattleEntry* e = BATTLE_getCharaEntry(att);
    LOG_write(LOG_BATTLE, "CharName=%s(%d)(f=%d) com=%d:%d:%d con=%d   Target=%s(%d) com=%d dead=%d  %s",
              CHAR_getUseName(att), a, CHAR_getInt(att, CHAR_BATTLEFLG), commandOf(att),
              CHAR_getInt(att, CHAR_BATTLECOM2), CHAR_getInt(att, CHAR_BATTLECOM3),
              e ? e->data[BATTLE_ENTRY_CONFUSION] : 0, CHAR_getUseName(tgt), t, commandOf(tgt),
              knockedOutChecked(tgt) ? 1 : 0, standingList(battle).c_str());
}

// ---- the thrown bomb ---------------------------------------------------------------------------------

struct BombState {
    // The defaults describe a hit without a bomb: the multiplier leaves the damage alone, and none
    // of the bomb conditions of the wake-up test holds the target asleep.
    int bs = 0;  // status shown
    int bk = 0;  // 1 the status took hold
    // Set from the bomb's argument alone, whether or not the sleep took hold.
    int z = 0;   // 1 a sleep bomb
    int m = 1;   // damage multiplier
};

// The ailments a bomb looks for on its target, in the order it looks, each with the status the bomb
// then shows (a sleeping target shows none).
struct BombAilment {
    // An index into BattleEntry::data, not the number of a battle entry.
    int entry;  // the entry's turns of the ailment
    int shown;
};
// The order decides when several ailments run at once: a target both poisoned and petrified is
// reported as poisoned, with 1.
constexpr BombAilment kBombAilments[] = {
    {BATTLE_ENTRY_POISON, 1}, {BATTLE_ENTRY_SLEEP, 0},     {BATTLE_ENTRY_STONE, 3},
    {BATTLE_ENTRY_DRUNK, 4},  {BATTLE_ENTRY_CONFUSION, 5}, {BATTLE_ENTRY_AMNESIAFLAG, 6},
};

// The first ailment of the list the entry holds, or null.
const BombAilment* heldAilment(const BattleEntry& e) {
    // The result points into the constant table, so it stays valid after the entry changes;
    // bombStatus still reads it after ending the stone.
    for (const BombAilment& a : kBombAilments)
        if (e.data[a.entry] > 0) return &a;
    return nullptr;
}

// The decimal number after `key` in the bomb's argument text, 0 when missing.
int argNumber(const char* text, const char* key) {
    // Takes the first occurrence of the key: "ST:2" read with "ST:" gives 2. A missing key and a
    // key without a readable number both give 0, so callers can't tell them apart.
    const char* at = std::strstr(text, key);
    int v = 0;
    if (at && std::sscanf(at + std::strlen(key), "%d", &v) == 1) return v;
    return 0;
}

// Works out what the bomb does to the target's ailments and answers the status, success and
// multiplier for the damage and the record. It has side effects: it may end a petrification,
// inflict an ailment and rewrite the target's bomb fields, so it must run once per hit.
BombState bombStatus(Chara* att, Chara* tgt, const char* arg, int damage) {
    BombState st;
    BattleEntry* e = BATTLE_getCharaEntry(tgt);
    const BombAilment* held = e ? heldAilment(*e) : nullptr;
    // An argument of a single character inflicts nothing; the bomb just shows the ailment the
    // target already has.
    if (std::strlen(arg) == 1) {
        if (held)
            st.bs = held->shown;
        else
            CHAR_setInt(tgt, CHAR_BOMBSTATUS, 0);
        // Success follows the shown status here, so a sleeping target, whose shown status is 0,
        // counts as unaffected.
        if (!e || (st.bs == 0)) st.bk = 0;
        if (e && st.bs != 0) st.bk = 1;
        return st;
    }
    const int s = argNumber(arg, "ST:"), r = argNumber(arg, "SR:"), p = argNumber(arg, "RA:");
    // Success is assumed first and taken back below when the roll fails or the stone shatters. A
    // target held by another ailment keeps it, together with that ailment's status.
    st.bk = 1;
    // Shown codes are the status type plus one: type 2 shows 3, the same code the table gives for
    // stone.
    st.bs = s + 1;
    if (s == 1) st.z = 1;
    bool roll = false;
    if (!held) {
        // Cleared before the roll, so that a failed bomb leaves no earlier bomb status behind.
        CHAR_setInt(tgt, CHAR_BOMBSTATUS, 0);
        roll = true;
    } else if (held->entry == BATTLE_ENTRY_SLEEP) {
        // A sleeping target may still take the bomb's own status.
        roll = true;
    } else if (held->entry == BATTLE_ENTRY_STONE && s == 2) {
        // A stone bomb on a petrified target shatters it: double damage, and the stone ends.
        st.m = 2;
        // The stone has to end here because nothing else in this hit clears it; no new status is
        // rolled in its place.
        e->data[BATTLE_ENTRY_STONE] = 0;
        CHAR_setInt(tgt, CHAR_BOMBSTATUS, 0);
        st.bk = 0;
        st.bs = 0;
    } else {
        // Any other ailment blocks the bomb's own: no roll is made and the existing one is shown.
        st.bs = held->shown;
    }
    if (roll) {
        if (BATTLE_tryStatusAttack(att, tgt, s, r, damage) == 1) {
            st.bk = 1;
            // Stored with the same plus-one coding as the shown status, which leaves 0 free for no
            // bomb status.
            CHAR_setInt(tgt, CHAR_BOMBSTATUS, s + 1);
            CHAR_setInt(tgt, CHAR_BOMBSTATUSRATE, p);
        } else {
            // The shown status stays at s + 1 although it failed; the record tells the two cases
            // apart by bk.
            st.bk = 0;
        }
    }
    return st;
}

// ---- extra effects -----------------------------------------------------------------------------------

// The status attack of kinds 74 and 32: 0x80000 when the status took hold.
uint32_t statusAttack(Chara* att, Chara* g, uint32_t flags) {
    // A fighter whose CHAR_REBIRTHFLAG is 2 can't be given an ailment by this route; tauntAttack
    // and panicAttack make the same exception.
    if (!CHAR_CheckCharPointer(att) || !g || !CHAR_CheckCharPointer(g) ||
        CHAR_getInt(g, CHAR_REBIRTHFLAG) == 2)
        return 0;
    const BattleEntry* e = BATTLE_getCharaEntry(g);
    if (!e || hasAilment(e)) return 0;
    // A percentage, since BATTLE_tryStatusAttack multiplies the chance by 100 for its roll out of
    // 10,000.
    int rate = BATTLE_getTechOptionScaled(att, "SR:", 0);
    const int turns = BATTLE_getTechOptionScaled(att, "CH:", 0);
    int status = BATTLE_getTechOptionScaled(att, "MD:", kStatusNone);
    // 255 asks for a random ailment, one of the six types with equal chance.
    if (status == 255) status = UTIL_random(0, kStatusTypes - 1);
    // "SK:" lets a technique behave as if it belonged to another skill; without it the skill of
    // the current technique decides.
    int key = BATTLE_getTechOptionScaled(att, "SK:", -1);
    if (key < 0) key = currentSkillId(att);
    switch (key) {
        case 76:
        case 77:
        case 78:
        case 79:
        case 80:
            // Skill 76 gives type 1 and skill 80 type 5. A status named by "MD:" takes precedence.
            if (status == kStatusNone) status = key - 75;
            break;
        case 75:
        case 110:
            if (status == kStatusNone) status = 0;
            break;
        case 1003:
            // A critical hit replaces the technique's rate, and the weapon class then no longer
            // matters. Otherwise a rate of 40 becomes 30 with class 6 and 32 with class 5,
            // fractions being cut off.
            if (flags & BATTLE_HITFLG_CRITICAL)
                rate = 70;
            else if (BATTLE_actionWeaponClass == 6)
                rate = rate * 3 / 4;
            else if (BATTLE_actionWeaponClass == 5)
                rate = rate * 81 / 100;
            if (status == kStatusNone) status = 0;
            break;
        default:
            break;
    }
    // Catches both a technique that named no status for a skill not listed above and an option
    // number outside the six types.
    if (status < 0 || status >= kStatusTypes) return 0;
    return BATTLE_tryStatusAttack(att, g, status, rate, turns) == 1
               ? static_cast<uint32_t>(BATTLE_HITFLG_EFFECT)
               : 0u;
}

// Marks the victim as taunted by the attacker. The four option values are read up front and, on
// success, copied into the victim's entry, so the taunt no longer depends on the technique
// afterwards.
void tauntAttack(int battle, Chara* att, Chara* g, int kind) {
    if (!CHAR_CheckCharPointer(att)) return;
    // After a reflection g is the attacker itself; one who strikes from a distance is spared.
    if (kind == BATTLE_BARRIER_REFLECT && !melee(att)) return;
    if (!g || !CHAR_CheckCharPointer(g) || CHAR_getInt(g, CHAR_REBIRTHFLAG) == 2) return;
    if (BATTLE_getCharaEntryPos(battle, g) < 0) return;
    BattleEntry* e = BATTLE_getCharaEntry(g);
    // A running taunt is neither renewed nor replaced by another attacker's.
    if (!e || e->data[BATTLE_ENTRY_TAUNTTURN] > 0) return;
    const int sr = BATTLE_getTechOptionScaled(att, "SR:", 0);
    const int sr2 = BATTLE_getTechOptionScaled(att, "SR2:", 0);
    const int ch = BATTLE_getTechOptionScaled(att, "CH:", 0);
    const int dd2 = BATTLE_getTechOptionScaled(att, "DD2:", 0);
    // The rate is in 1/10,000, unlike the percentage of statusAttack: 2500 succeeds one time in
    // four.
    if (UTIL_random(0, 9999) >= sr) return;
    // Keeps the character's index rather than a pointer.
    e->data[BATTLE_ENTRY_TAUNTCHARA] = CHAR_getInt(att, CHAR_INDEX);
    e->data[BATTLE_ENTRY_TAUNTTURN] = ch;
    e->data[BATTLE_ENTRY_TAUNTRATE] = sr2;
    e->data[BATTLE_ENTRY_TAUNTDAMAGE] = dd2;
    e->data[BATTLE_ENTRY_TAUNTED] = 0;
}

// The character of the side slot that holds G, or a pet whose rider is that character.
bool holdsItsSlot(Chara* g) {
    // Amnesia asks this first. A ridden pet shares its rider's entry, so the occupant differs from
    // the pet and the rider link has to be compared as well.
    const BattleEntry* e = BATTLE_getCharaEntry(g);
    if (!e) return false;
    Chara* occupant = BATTLE_getEntryChara(e);
    if (occupant == g) return true;
    return CHAR_getInt(g, CHAR_WHICHTYPE) == CHAR_TYPEPET && occupant &&
           CHAR_getPtr<Chara>(g, CHAR_PET_RIDER_PTR) == occupant;
}

// Turns a resistance technique's "AC:" percent puts on the turns of a status.
int modifiedTurns(int mod, int turns) {
    // No modifier returns the turns untouched, while -100 or less removes them altogether.
    if (mod == 0) return turns;
    if (mod < -99 || turns <= 0) return 0;
    const int64_t product = static_cast<int64_t>(mod + 100) * turns;
    // Any remaining effect lasts at least one turn: -50 on 3 turns gives 150, which becomes 1; +50
    // on 3 turns gives 450, which becomes 4. The 64-bit product keeps large values from
    // overflowing.
    return product <= 199 ? 1 : static_cast<int>(product / 100);
}

// The panic attack (kind 25): the status code of the movie, with 0x80000 into flags on success.
int panicAttack(int battle, Chara* att, Chara* g, uint32_t* flags) {
    int sc = 0;
    // The FP are only compared here, not taken; an attacker who can't pay gets no ailment, though
    // the blow itself has landed.
    if (!CHAR_CheckCharPointer(att) || CHAR_getInt(att, CHAR_FP) < TECH_getFpConsume(att)) return sc;
    const int techRow = TECH_getTechIndex(CHAR_getInt(att, CHAR_BATTLECOM3));
    // Turned from percent into 1/10,000: "SR:" 50 becomes 5000.
    int rate = techRow >= 0 ? TECH_getOptionInt(techRow, "SR:", 0) * 100 : 0;
    if (!g || !CHAR_CheckCharPointer(g)) return sc;
    BattleEntry* e = BATTLE_getCharaEntry(g);
    if (CHAR_getInt(g, CHAR_REBIRTHFLAG) == 2 || !e || hasAilment(e)) return sc;
    const int turnsBase = BATTLE_getTechOptionScaled(att, "CH:", 3);
    // One draw in five picks the empty first row, so the attack brings no ailment even before
    // resistance is weighed.
    const int roll = UTIL_random(0, 4);
    // `type` selects resistance and messages, `field` is where the turns go in the entry, and
    // `code` is what the movie shows, one more than the type.
    struct Row {
        int type, field, code;
    };
    static constexpr Row kRows[5] = {{-1, -1, 0},
                                     {1, BATTLE_ENTRY_SLEEP, 2},
                                     {3, BATTLE_ENTRY_DRUNK, 4},
                                     {4, BATTLE_ENTRY_CONFUSION, 5},
                                     {5, BATTLE_ENTRY_AMNESIA, 6}};
    const Row& row = kRows[roll];
    if (row.type < 0) return sc;
    int forgotten = 0;
    if (row.type == kStatusAmnesia) {
        // The skills are picked before the chance is rolled, so a victim with nothing to forget
        // ends the attempt early, without a debug line.
        if (!holdsItsSlot(g)) return sc;
        forgotten = BATTLE_pickForgottenSkills(g);
        if (forgotten == 0) return sc;
    }
    // Bit 1 leaves out the victim's resistance value, bit 2 its resistance skill, and bit 4 makes
    // the skill scale the rate rather than subtract from it. Rate 5000 against a value of 20 falls
    // to 4000; a skill of 30 then leaves 1000 by subtraction or 2800 by scaling.
    const int mode = GameRules.statusresistancemode;
    if (!(mode & 1)) rate -= static_cast<int>(CHAR_getInt(g, CHAR_CURRENTPOISON + row.type) * 0.01 * rate);
    int res = 0, slot = 0, mod = 0;
    // With bit 2 set, res and mod stay 0, so the turns aren't changed either.
    if (!(mode & 2)) res = BATTLE_getStatusResistSkill(g, row.type, &slot, &mod);
    if (mode & 4) {
        if (res > 99 || rate <= 0) {
            rate = 0;
        } else if (res != 0) {
            const int64_t product = static_cast<int64_t>(100 - res) * rate;
            // A skill below 100 leaves at least 1 in 10,000 of a positive rate.
            rate = product <= 199 ? 1 : static_cast<int>(product / 100);
        }
    } else {
        rate -= res * 100;
        if (rate < 0) rate = 0;
    }
    // The script has the last word on the chance; its answer is raised to 0 if negative and then
    // rolled against.
    rate = NPC_Lua_FireBattleStatusResistanceEvent(CHAR_getInt(g, CHAR_BATTLEINDEX),
                                                   CHAR_getInt(att, CHAR_INDEX), CHAR_getInt(g, CHAR_INDEX),
                                                   roll, rate);
    if (rate < 0) rate = 0;
    if (UTIL_random(0, 9999) >= rate) return sc;
    const int entryNo = BATTLE_getCharaEntryNo(battle, g);
    int turns = turnsBase;
    // Shows the turns asked for; the second line further down shows what the resistance technique
    // left of them.
    BATTLE_sendDebugLine(battle, kMsgStatusFirst + 2 * row.type, CHAR_getUseName(g), entryNo, turns);
    turns = modifiedTurns(mod, turns);
    e->data[row.field] = turns;
    if (row.type == kStatusAmnesia) {
        // For amnesia the turns and the forgotten skills are two separate fields, and both must be
        // set.
        e->data[BATTLE_ENTRY_AMNESIAFLAG] = forgotten;
        // A command already chosen for this turn is dropped at once if it uses a forgotten skill.
        // Passing 0 as flags means no FP are charged for it.
        BATTLE_cancelForgottenCommand(battle, g, forgotten, 0);
    }
    if (res != 0)
        BATTLE_sendDebugLine(battle, kMsgStatusFirst + 1 + 2 * row.type, CHAR_getUseName(g), entryNo, turns);
    sc = row.code;
    if (sc != 0) *flags |= BATTLE_HITFLG_EFFECT;
    return sc;
}

// ---- knock-out -----------------------------------------------------------------------------------

// The character fell to this hit: fame, the blow-away, the defeat bookkeeping and the injury.
uint32_t knockOut(int battle, Chara* h, Chara* v, int ko, bool bookDefeat = true) {
    // Answers the record bits of the fall. Fame is credited before the HP test, so a call for a
    // fighter still standing books the fame and returns 0.
    uint32_t flags = 0;
    const int hEntry = BATTLE_getCharaEntryNo(battle, h);
    BATTLE_addFame(battle, hEntry, BATTLE_getCharaEntryNo(battle, v), BATTLE_FAME_HITENEMY);
    if (CHAR_getInt(v, CHAR_HP) > 0) return flags;
    // The HP may have gone below zero; from here on they are exactly 0.
    CHAR_setInt(v, CHAR_HP, 0);
    // Set ahead of the defeat bookkeeping, so that BATTLE_handleDefeat and BATTLE_markFallen run
    // with the mark in place.
    if (ko) BATTLE_markBlownOff(v);
    // A list of one attacker, closed by -1.
    const int attackers[2] = {hEntry, -1};
    if (bookDefeat) BATTLE_handleDefeat(battle, h, v, attackers);
    BATTLE_markFallen(v, 1);
    int injured;
    // Both 1 and 2 from the damage routine count as blown away; the fighter then gets the other
    // injury mode and the down hook instead of the defeated one.
    if (ko) {
        injured = BATTLE_applyInjury(v, h, 0, 0);
        flags |= BATTLE_HITFLG_DEAD | BATTLE_HITFLG_BLOWAWAY;
        BATTLE_onCharaDown(battle, h, v);
    } else {
        injured = BATTLE_applyInjury(v, h, 1, 0);
        flags |= BATTLE_HITFLG_DEAD;
        BATTLE_onCharaDefeated(battle, h, v);
    }
    // -1 is the answer for no injury.
    if (injured != -1) flags |= BATTLE_HITFLG_INJURED;
    return flags;
}

bool wearKind(int kind) {
    // Armour wears when the blow got through. A reflected hit counts as turned away too, which is
    // why BATTLE_NormalAttack handles it separately.
    return !BATTLE_hitTurnedAway(kind);
}

// The dodge bits of a miss: a dodge by a technique of skill 9 or of skill 115 shows as such.
uint32_t missBits(Chara* dodger) {
    const int skill = currentSkillId(dodger);
    // Skill 9 replaces the ordinary miss bit, while skill 115 adds its own bit to it.
    return skill == 9     ? BATTLE_HITFLG_SKILLDODGE
           : skill == 115 ? (BATTLE_HITFLG_SKILL115DODGE | BATTLE_HITFLG_MISS)
                          : BATTLE_HITFLG_MISS;
}

}  // namespace

// With `bookDefeat` 0 just BATTLE_handleDefeat is skipped; the fallen mark, the injury and the
// hooks still run.
uint32_t BATTLE_knockOutHit(int battle, Chara* hitter, Chara* hit, int blown, int bookDefeat) {
    return knockOut(battle, hitter, hit, blown, bookDefeat != 0);
}

void BATTLE_logSameSideHit(int battle, Chara* attacker, int attackerEntry, Chara* target, int targetEntry) {
    logSameSideHit(battle, attacker, attackerEntry, target, targetEntry);
}

// Ends the whole sleep and returns the bit to merge into the record, or 0 when the fighter was
// awake. It doesn't look at the damage or barriers, so the caller decides whether the hit may
// wake; BATTLE_NormalAttack makes its own test instead, because of the bomb.
uint32_t BATTLE_wakeByHit(Chara* hit) {
    BattleEntry* e = BATTLE_getCharaEntry(hit);
    if (!e || e->data[BATTLE_ENTRY_SLEEP] <= 0) return 0;
    e->data[BATTLE_ENTRY_SLEEP] = 0;
    return BATTLE_HITFLG_WAKEUP;
}

// Besides a close-range weapon the command matters: two commands count as distant whatever is
// wielded. Counting the hit and wearing the attacker's equipment both hang on this answer.
int BATTLE_reflectReachesAttacker(Chara* attacker) {
    const int k = commandOf(attacker);
    return melee(attacker) && k != BATTLE_COM_BLASTWAVE && k != BATTLE_COM_SPIRACLESHOT ? 1 : 0;
}

// A special guard isn't in the list: it softens the blow but the hit still lands, so equipment
// wears.
int BATTLE_hitTurnedAway(int kind) {
    return isBarrierKind(kind, {BATTLE_BARRIER_REFLECT, BATTLE_BARRIER_REBIRTH2, BATTLE_BARRIER_SIDETECH,
                                BATTLE_BARRIER_ABSORB, BATTLE_BARRIER_NULLIFY})
               ? 1
               : 0;
}

void BATTLE_debugHitLine(int battle, int outcome, Chara* hitter, Chara* hit, int damage) {
    // This outcome gets no line at all.
    if (outcome == BATTLE_HIT_GUARD_GLANCE) return;
    const int msg = outcome == BATTLE_HIT_DODGED     ? kMsgDodged
                    : outcome == BATTLE_HIT_CRITICAL ? kMsgCritical
                                                     : kMsgHit;
    BATTLE_sendDebugLine(battle, msg, CHAR_getUseName(hitter), CHAR_getUseName(hit), damage,
                         CHAR_getInt(hitter, CHAR_ATTACK), CHAR_getInt(hit, CHAR_DEFENCE),
                         static_cast<int>(BATTLE_lastDodgeRate));
}

uint32_t BATTLE_missFlags(Chara* dodger) {
    return missBits(dodger);
}

// att and tgt remain the pair the hit was ordered for, while h and v are the pair that deals and
// suffers it once a body guard or a reflection has stepped in. Damage is written before injury,
// knock-out and extra effects, since those read the HP it leaves.
int BATTLE_NormalAttack(int battle, int a, int t, int hitType) {
    Chara* att = BATTLE_getEntryChara(battle, a);
    Chara* tgt = BATTLE_getEntryChara(battle, t);
    // Tested before the log line, which reads both characters.
    if (a == t || !CHAR_CheckCharPointer(att) || !CHAR_CheckCharPointer(tgt)) return BATTLE_ATTACK_NOTARGET;
    logSameSideHit(battle, att, a, tgt, t);
    if (knockedOutChecked(att) || knockedOutChecked(tgt) ||
        CHAR_getInt(tgt, CHAR_BATTLEMODE) == BATTLE_CHARMODE_RESCUE)
        return BATTLE_ATTACK_NOTARGET;

    // The roll: miss, critical or grazing hit, and whether a body guard steps in.
    int damage = 0, guard = -1;
    // `guard` comes back as the entry number of a body guard, or stays -1.
    const int outcome = BATTLE_rollHit(att, tgt, &damage, &guard, 0);
    // Scales the rolled damage before the bomb's bonus is added, so the bonus itself isn't scaled.
    BATTLE_applyTauntDamageRate(&damage, battle, a);
    // Remains the entry of the fighter aimed at, also after v changes below.
    BattleEntry* e = BATTLE_getCharaEntry(tgt);
    const bool miss = outcome == BATTLE_HIT_DODGED;

    BombState bomb;
    int bombItem = -1;
    const int techId = CHAR_getInt(att, CHAR_BATTLECOM3);
    const bool bombTech = techId >= kBombFirst && techId <= kBombLast;
    {
        const int item = CHAR_getInt(att, CHAR_BATTLECOM2);
        // The item index is checked only for a bomb technique; otherwise bombItem stays -1 and the
        // bomb steps are passed over.
        if (bombTech && ITEM_CHECKINDEX(__FILE__, __LINE__, item)) bombItem = item;
    }
    if (bombItem >= 0 && CHAR_getInt(att, CHAR_WHICHTYPE) == CHAR_TYPEPLAYER) {
        // An empty argument text is still a text: its bomb goes the status path too.
        if (const char* arg = ITEM_getArgument(bombItem)) {
            bomb = bombStatus(att, tgt, arg, damage);
            // The item's bonus is added before doubling: 30 rolled plus 20 from the bomb on a
            // shattered target gives 100. The sum is formed in 64 bits.
            damage = static_cast<int>(
                (static_cast<int64_t>(ITEM_getInt(bombItem, ITEMSET_MODIFYATTACK)) + damage) * bomb.m);
        }
    }

    // The doll answers to a lethal blow, so it needs the damage with the bomb included and the HP
    // as they were before the hit.
    if ((BATTLE_checkDummyDoll(tgt, damage, BATTLE_DUMMYDOLL_PHYSICAL) & 1) && e)
        ++e->data[BATTLE_ENTRY_ATKNULLIFY];

    // The body guard takes the hit in the target's place.
    Chara* v = tgt;
    Chara* h = att;
    Chara* guardChara = guard >= 0 ? BATTLE_getEntryChara(battle, guard) : nullptr;
    int result = BATTLE_ATTACK_DONE;
    if (guardChara) {
        v = guardChara;
        BATTLE_countHit(battle, v);
        result = BATTLE_ATTACK_GUARDED;
    } else {
        // Also reached when the named guard entry is empty; resetting the number keeps the body
        // guard field out of the movie.
        guard = -1;
    }

    int kind = 0, ko = 0, tribe = 0;
    if (miss) {
        // The script is told of a miss too, but its answer is dropped and no HP change.
        NPC_Lua_NL_DamageCalculateCallBack(att, v, damage, 3, 0);
    } else {
        // `kind` goes in as 0, without a special request, and comes back naming the barrier that
        // was met; `damage` comes back as what was dealt.
        ko = BATTLE_calcPhysicalDamage(att, v, &damage, &kind, BATTLE_PHYSICAL_ATTACK, 0);
        tribe = BATTLE_getEquipTribeRate(att, v);
    }

    // A physical reflection turns the hit back on the attacker; the record still names T.
    if (kind == BATTLE_BARRIER_REFLECT) {
        // A distant attacker isn't counted as hit by its own reflected blow.
        if (BATTLE_reflectReachesAttacker(att)) BATTLE_countHit(battle, att);
        h = v;
        v = att;
    }

    uint32_t dodgeBits = 0;
    int injured = 0;
    if (miss) {
        // v is the body guard if one stepped in, so the dodge shown is that of the guard's
        // technique.
        dodgeBits = missBits(v);
        BATTLE_debugHitLine(battle, BATTLE_HIT_DODGED, h, v, damage);
    } else if (outcome == BATTLE_HIT_CRITICAL) {
        if (isBarrierKind(kind,
                          {0, BATTLE_BARRIER_SPECIALGUARD, BATTLE_BARRIER_REFLECT, BATTLE_BARRIER_REFLECT_OLD,
                           BATTLE_BARRIER_ABSORB, BATTLE_BARRIER_NULLIFY}) &&
            CHAR_getInt(v, CHAR_HP) <= CHAR_getInt(v, CHAR_MAXHP) / 4 && BATTLE_applyInjury(v, h, 0, 0) != -1)
            injured = 1;
        BATTLE_debugHitLine(battle, BATTLE_HIT_CRITICAL, h, v, damage);
    } else {
        BATTLE_debugHitLine(battle, outcome, h, v, damage);
    }
    // Every outcome other than a dodge or a critical is recorded as a plain hit.
    const int rolled = miss                             ? BATTLE_OUTCOME_MISS
                       : outcome == BATTLE_HIT_CRITICAL ? BATTLE_OUTCOME_CRITICAL
                                                        : BATTLE_OUTCOME_HIT;
    uint32_t flags = BATTLE_physicalHitFlags(guardChara != nullptr, rolled, dodgeBits, tribe, kind, injured);

    // Guard: an awake guarding character takes the guarded hit.
    if (commandOf(v) == BATTLE_COM_GUARD && e && e->data[BATTLE_ENTRY_SLEEP] <= 0 &&
        e->data[BATTLE_ENTRY_STONE] <= 0) {
        flags |= BATTLE_HITFLG_GUARD;
        // A body guard who is on the guard command itself therefore reports a finished attack
        // instead of a guarded one.
        result = BATTLE_ATTACK_DONE;
    }
    // Wake-up.
    if (e && e->data[BATTLE_ENTRY_SLEEP] > 0 && damage > 0 &&
        !isBarrierKind(kind, {BATTLE_BARRIER_REFLECT, BATTLE_BARRIER_ABSORB, BATTLE_BARRIER_NULLIFY,
                              BATTLE_BARRIER_REBIRTH2, BATTLE_BARRIER_SIDETECH}) &&
        bomb.bs != 2 && bomb.bk != 1 && bomb.z != 1) {
        // Needs real damage past the barriers, and a bomb must not stand in the way: a shown
        // status of 2, a status that took hold or a sleep bomb all leave the sleeper asleep.
        e->data[BATTLE_ENTRY_SLEEP] = 0;
        flags |= BATTLE_HITFLG_WAKEUP;
    }

    // 0 stands for a panic attack that brought no ailment.
    int sc = commandOf(att) == BATTLE_COM_PANICATTACK ? 0 : -1;
    // Comes before the extra effects, which test the HP again and pass over a fighter that fell.
    if (CHAR_getInt(v, CHAR_HP) <= 0) flags |= knockOut(battle, h, v, ko);

    // Extra effects of the techniques that ride on a normal hit.
    if (CHAR_getInt(v, CHAR_HP) > 0 && !miss && kind != BATTLE_BARRIER_REBIRTH2 &&
        kind != BATTLE_BARRIER_SIDETECH) {
        switch (commandOf(att)) {
            case BATTLE_COM_STATUSATTACK:
            case BATTLE_COM_INDIRECTSTATUSATTACK:
                // The flags gathered so far go along because skill 1003 looks for the critical
                // bit. After a reflection v is the attacker, who is affected only at close range.
                if (kind != BATTLE_BARRIER_REFLECT || melee(att)) flags |= statusAttack(att, v, flags);
                break;
            case BATTLE_COM_TAUNT:
                tauntAttack(battle, att, v, kind);
                break;
            case BATTLE_COM_PANICATTACK:
                sc = panicAttack(battle, att, v, &flags);
                break;
            default:
                break;
        }
    }

    // Equipment wear of the hit character.
    const int attKind = commandOf(att);
    const bool meleeWear = BATTLE_reflectReachesAttacker(att);
    // This command protects the guard's equipment from wear altogether.
    const bool fullGuard = guardChara && commandOf(guardChara) == BATTLE_COM_FULLBODYGUARD;
    if (damage > 0) {
        if (kind == BATTLE_BARRIER_REFLECT) {
            if (meleeWear) {
                BATTLE_wearEquipmentOf(v);
                // Decides the break and reports it as flags, so it must come before the record is
                // written; the break itself is carried out afterwards.
                flags |= static_cast<uint32_t>(BATTLE_rollEquipmentBreak(h, v));
            }
        } else if (wearKind(kind) && !fullGuard) {
            BATTLE_wearEquipmentOf(v);
            flags |= static_cast<uint32_t>(BATTLE_rollEquipmentBreak(h, v));
        }
    }

    // The record names T even when a body guard took the hit.
    if (hitType == 6 && bombTech)
        BATTLE_writeBombHitRecord(t, flags, damage, bomb.bs, bomb.bk, CHAR_getChar(att, CHAR_NAME),
                                  bombItem >= 0 ? ITEM_getInt(bombItem, ITEMSET_ID) : 0);
    else
        BATTLE_writeHitRecord(hitType, a, t, flags, damage);

    // Follows the record, which already announces the break that is now applied.
    if (!miss && damage > 0 && ((kind == BATTLE_BARRIER_REFLECT && meleeWear) || wearKind(kind)))
        BATTLE_applyEquipmentBreak(h, v);
    // Overrides the earlier results, guarded or finished.
    if (flags & BATTLE_HITFLG_EQUIPIMAGE) result = BATTLE_ATTACK_BROKE;
    // Extra fields come after the hit record, first the guard and then the status code. Entries
    // run from 0 to 19.
    if (guard >= 0 && guard < 20) BATTLE_writeBodyGuardField(guard);
    if (attKind == BATTLE_COM_PANICATTACK) BATTLE_writeStatusCodeField(sc);
    return result;
}

// ---- status ailments -------------------------------------------------------------------------------

int BATTLE_tryStatusAttack(Chara* attacker, Chara* defender, int type, int rate, int turns) {
    if (!CHAR_CheckCharPointer(defender) || type < 0 || type >= kStatusTypes) return 0;
    const int mode = GameRules.statusresistancemode;
    const int resist = CHAR_getInt(defender, CHAR_CURRENTPOISON + type);
    // Rate 60 against a resistance of 25 gives 45; a negative resistance raises the rate.
    const int reduced = rate + rate * resist / -100;
    const int given = turns;  // the first debug line shows the turns asked for
    int chance, h = 0;
    // Without resistance skills neither the skill's strength nor its change of turns applies.
    if (mode & 2) {
        if (turns <= 0) return 0;
        chance = std::max((mode & 1) ? rate : reduced, 0);
    } else {
        int slot = 0, mod = 0;
        h = BATTLE_getStatusResistSkill(defender, type, &slot, &mod);
        const int base = (mode & 1) ? rate : reduced;
        if (h == 0) {
            chance = base;
        } else if (!(mode & 4)) {
            // Plain subtraction in percent: 45 against a skill of 30 leaves 15.
            chance = std::max(base - h, 0);
        } else if (base > 0 && h < 100) {
            const int64_t product = static_cast<int64_t>(100 - h) * base;
            // Scaling instead: 70 x 45 gives 31, and a positive chance doesn't fall below 1.
            chance = product < 200 ? 1 : static_cast<int>(product / 100);
        } else {
            chance = 0;
        }
        if (mod != 0) {
            // Unlike modifiedTurns, which answers 0 turns, this ends the attempt as failed.
            if (mod < -99 || turns <= 0) return 0;
            const int64_t product = static_cast<int64_t>(mod + 100) * turns;
            turns = product < 200 ? 1 : static_cast<int>(product / 100);
        } else if (turns <= 0) {
            return 0;
        }
    }
    const int battle = CHAR_getInt(defender, CHAR_BATTLEINDEX);
    // The chance goes to the script in 1/10,000. An invalid or null attacker is reported as -1, so
    // it isn't required.
    const int rolled = NPC_Lua_FireBattleStatusResistanceEvent(
        battle, attacker && CHAR_CheckCharPointer(attacker) ? CHAR_getInt(attacker, CHAR_INDEX) : -1,
        CHAR_getInt(defender, CHAR_INDEX), type, chance * 100);
    if (UTIL_random(0, 9999) >= rolled) return 0;

    const int pos = BATTLE_getCharaEntryPos(battle, defender);
    BATTLE_sendDebugLine(battle, kMsgStatusFirst + 2 * type, CHAR_getUseName(defender), pos, given);
    if (h > 0)
        BATTLE_sendDebugLine(battle, kMsgStatusFirst + 1 + 2 * type, CHAR_getUseName(defender), pos, turns);

    BattleEntry* e = BATTLE_getCharaEntry(defender);
    if (!e) return 1;
    if (type < kStatusAmnesia) {
        // Writes by offset, so the first five types must follow one another in the entry in the
        // order of the status types.
        e->data[BATTLE_ENTRY_POISON + type] = turns;
        return 1;
    }
    // Here the skills are picked after the roll, so amnesia can still fail once its debug lines
    // have been sent.
    if (!holdsItsSlot(defender)) return 0;
    const int set = BATTLE_pickForgottenSkills(defender);
    if (set == 0) return 0;
    e->data[BATTLE_ENTRY_AMNESIAFLAG] = set;
    e->data[BATTLE_ENTRY_AMNESIA] = turns;
    BATTLE_cancelForgottenCommand(battle, defender, set, 0);
    return 1;
}

// Returns the resistance of the first matching technique, not the best one, and 0 when there is
// none. `slot` receives the skill slot of a player or the technique place of any other character,
// `turnModifier` the percent change of the turns.
int BATTLE_getStatusResistSkill(Chara* chara, int type, int* slot, int* turnModifier) {
    int dummySlot = 0, dummyMod = 0;
    // Either result pointer may be null; a local then takes its value.
    if (!slot) slot = &dummySlot;
    if (!turnModifier) turnModifier = &dummyMod;
    *slot = 0;
    *turnModifier = 0;
    if (!CHAR_CheckCharPointer(chara) || type < 0 || type >= kStatusTypes) return 0;
    const char* key = kResistKeys[type];
    const int skillId = kResistSkillBase + type;

    // The resistance of a technique that ends the search, and its "AC:" change of the turns.
    auto take = [&](int row, int where, bool scaled) {
        const char* option = TECH_getOptionString(row);
        const char* at = option ? std::strstr(option, key) : nullptr;
        int value = 0;
        // A technique of the resistance skill without the key ends the search too, with a
        // resistance of 0.
        if (at) {
            value = TECH_optionInt(at, key, 0);
            // Option hooks run for players; for others the table's number counts unchanged.
            if (scaled) value = NPC_Lua_NL_TechOptionCallBack(chara, row, key, value);
        }
        int ac = TECH_getOptionInt(row, "AC:", 0);
        if (scaled) ac = NPC_Lua_NL_TechOptionCallBack(chara, row, "AC:", ac);
        *slot = where;
        *turnModifier = ac;
        return value;
    };
    auto endsSearch = [&](int row) {
        if (TECH_getInt(row, TECH_SKILLID) == skillId) return 1;
        if (row < 3 && TECH_techArray[row].commandKind == kPassiveResistKind) {
            const char* option = TECH_getOptionString(row);
            if (option && std::strstr(option, key)) return 2;
        }
        return 0;
    };

    if (CHAR_getInt(chara, CHAR_WHICHTYPE) == CHAR_TYPEPLAYER) {
        // The configured limits are capped by the array sizes, so a large setting can't read past
        // a character's slots.
        const int slots = std::min(GameRules.maxskillnum, CHAR_MAXSKILLHAVE);
        const int places = std::min(GameRules.maxtechlevel, CHAR_SKILLSLOTINTS - 6);
        for (int s = 0; s < slots; ++s) {
            const int skill = CHAR_getSkillId(__FILE__, __LINE__, chara, s);
            if (skill < 0) continue;
            const int maxLv =
                SKILL_getMaxLevelForJob(SKILL_getSkillIndex(skill), CHAR_getInt(chara, CHAR_MAINJOB));
            // Goes from the highest place down, so the highest usable technique of a skill is
            // found first.
            for (int p = places - 1; p >= 0; --p) {
                const int id = CHAR_getTechId(__FILE__, __LINE__, chara, s, p);
                const int row = id >= 0 ? TECH_getTechIndex(id) : -1;
                // A technique above the level the job allows is passed over, and a lower one in
                // the same slot may still serve.
                if (row < 0 || TECH_getInt(row, TECH_NECESSARYLV) > maxLv) continue;
                if (endsSearch(row)) return take(row, s, true);
            }
        }
        return 0;
    }
    const CharaPetSkills* techs = CHAR_getPetSkills(chara);
    if (!techs) return 0;
    // The same downward search, but without a job level limit.
    for (int p = kPetTechSlots - 1; p >= 0; --p) {
        const int id = techs->techId[p];
        const int row = id >= 0 ? TECH_getTechIndex(id) : -1;
        if (row < 0) continue;
        if (endsSearch(row)) return take(row, p, false);
    }
    return 0;
}

namespace {

bool countsForAmnesia(int skillId) {
    // Skills 73 and 74 can't be forgotten, nor can an empty slot.
    if (skillId < 0 || skillId == 73 || skillId == 74) return false;
    const int assort = SKILL_getInt(SKILL_getSkillIndex(skillId), SKILL_WHICHASSORT);
    return assort == 1 || assort == 3;
}

int petTechSkill(const CharaPetSkills* techs, int p) {
    const int row = techs->techId[p] >= 0 ? TECH_getTechIndex(techs->techId[p]) : -1;
    return row >= 0 ? TECH_getInt(row, TECH_SKILLID) : -1;
}

}  // namespace

// The answer has two forms: for an enemy the number of one tactic counted from 1, for others a
// mask with one bit per skill slot or technique place. 0 means there is nothing to forget.
int BATTLE_pickForgottenSkills(Chara* chara) {
    if (!CHAR_CheckCharPointer(chara)) return 0;
    const int kind = CHAR_getInt(chara, CHAR_WHICHTYPE);
    if (kind == CHAR_TYPEENEMY) {
        const EnemyAiRecord* ai = ENEMY_getEnemyAi(ENEMY_findEnemyAi(CHAR_getInt(chara, CHAR_ENEMY_TACTICS)));
        if (!ai) return 0;
        bool any = false;
        for (int i = 0; i < ENEMYAI_TACTICSNUM; ++i)
            if (ai->data[ENEMYAI_CONDITION1 + i] != -1) any = true;
        if (!any) return 0;
        int n = UTIL_random(1, 20);
        // Walks round the tactics, skipping unused ones, until n used ones were counted. With
        // three in use and n at 4 it comes round to the first again.
        for (int step = 0, i = 0; step < 201; ++step, i = (i + 1) % ENEMYAI_TACTICSNUM) {
            if (ai->data[ENEMYAI_CONDITION1 + i] == -1) continue;
            if (--n == 0) return i + 1;
        }
        return 0;
    }

    int slots = 0;
    bool counts[CHAR_MAXSKILLHAVE] = {};
    const CharaPetSkills* techs = nullptr;
    if (kind == CHAR_TYPEPLAYER) {
        slots = std::min(GameRules.maxskillnum, CHAR_MAXSKILLHAVE);
        for (int s = 0; s < slots; ++s)
            counts[s] = countsForAmnesia(CHAR_getSkillId(__FILE__, __LINE__, chara, s));
    } else {
        techs = CHAR_getPetSkills(chara);
        if (!techs) return 0;
        slots = kPetTechSlots;
        for (int p = 0; p < slots; ++p) counts[p] = countsForAmnesia(petTechSkill(techs, p));
    }
    int k = 0;
    for (int s = 0; s < slots; ++s) k += counts[s] ? 1 : 0;
    if (k == 0) return 0;
    // About half is forgotten, at least one: 5 candidates give 2, a single one gives 1.
    int left = k == 1 ? 1 : k / 2;
    int set = 0;
    int n = UTIL_random(1, 20);
    for (int step = 0, s = 0; step < 301 && left > 0; ++step, s = (s + 1) % slots) {
        // Slots already chosen no longer count, so none is picked twice. The step limit above ends
        // the walk even if some picks are left.
        if (!counts[s] || (set & (1 << s))) continue;
        if (n == 1) {
            set |= 1 << s;
            --left;
            // A fresh count for each pick, continuing from the slot after the last one.
            n = UTIL_random(1, 20);
        } else {
            --n;
        }
    }
    return set;
}

// Drops the chosen command when its skill is among the forgotten ones; any other command stays as
// it is.
void BATTLE_cancelForgottenCommand(int battle, Chara* chara, int set, int flags) {
    if (!CHAR_CheckCharPointer(chara)) return;
    const int row = TECH_getTechIndex(CHAR_getInt(chara, CHAR_BATTLECOM3));
    const int c = row >= 0 ? TECH_getInt(row, TECH_SKILLID) : -1;
    bool cancel = false;
    if (CHAR_getInt(chara, CHAR_WHICHTYPE) == CHAR_TYPEPLAYER) {
        const int slots = std::min(GameRules.maxskillnum, CHAR_MAXSKILLHAVE);
        for (int i = 0; i < slots; ++i)
            if ((set & (1 << i)) && CHAR_getSkillId(__FILE__, __LINE__, chara, i) == c) cancel = true;
    } else if (const CharaPetSkills* techs = CHAR_getPetSkills(chara)) {
        for (int i = 0; i < kPetTechSlots; ++i)
            if ((set & (1 << i)) && petTechSkill(techs, i) == c) cancel = true;
    }
    if (!cancel) return;
    // The FP must be charged while CHAR_BATTLECOM3 still names the technique, as the next step
    // erases it.
    if (c == 98 && (flags & 1)) BATTLE_consumeTechFp(battle, chara);
    CHAR_setInt(chara, CHAR_BATTLECOM3, -1);
    CHAR_setInt(chara, CHAR_BATTLECOM1, BATTLE_COM_NONE);
    CHAR_setInt(chara, CHAR_BATTLECOM2, -1);
}

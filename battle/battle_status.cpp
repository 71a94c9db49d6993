// Battle status texts: the entry status line, the technique tokens of an action's header, the
// field attribute's wiping out of a spell, and the per-turn status tick of one entry.

#include "battle/battle_status.h"

#include <cstdio>

#include "battle/battle_action.h"
#include "battle/battle_entry.h"
#include "battle/battle_fighter.h"
#include "battle/battle_movie.h"
#include "battle/battle_record.h"
#include "battle/battle_roll.h"
#include "battle/battle_target.h"
#include "battle/battle_text.h"
#include "battle/battle_turn_values.h"
#include "char/char_base.h"
#include "char/char_data.h"
#include "core/console.h"
#include "core/game_rules.h"
#include "core/random.h"
#include "core/translate.h"
#include "core/util.h"
#include "item/item.h"
#include "item/item_custom.h"
#include "lua/lua_battle_events.h"
#include "skill/skill_services.h"

namespace {

// Works on one battle at a time, reading entries and characters and writing results as movie
// tokens or as a line sent to clients. The status line gathers one bit per decided occupant and
// goes to both sides and then to the linked watching battles. The tick runs the script event,
// counts down the absorb and nullify states, heals, and then handles just the first active state
// it finds. Poison and drunk damage both pass through the script and then the rebirth reduction
// before HP or FP changes. Token order matters, because the pieces are appended to one shared
// movie text.
constexpr const char* kSrc = "battle/battle_status";
constexpr int kFieldBlockFlag = 0x10;
constexpr uint32_t kRebirthNoEffect = 0x10000000;
constexpr int kPoisonDamageKind = 6;
constexpr int kDrunkDamageKind = 7;

using battle_fighter::knockedOut;

// Whether an occupant has chosen its command: enemies always; a player with a ride pet is judged by
// the pet.
bool decided(Chara* c) {
    if (c->data[CHAR_WHICHTYPE] == CHAR_TYPEENEMY) return true;
    Chara* judged = c;
    if (c->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER) {
        const int ride = c->data[CHAR_RIDEPET];
        // A ride slot above 4 is only logged; the player is then judged by its own battle mode, as
        // it is when the pet is missing or not in use.
        if (ride > 4) {
            CONSOLE_printf("err %s:%d \n", kSrc, __LINE__);
        } else if (ride >= 0 && ride < CHAR_MAXPETHAVE) {
            Chara* pet = CHAR_getPet(c, ride);
            if (pet && CHAR_CheckCharPointer(pet) && pet->data[CHAR_USE]) judged = pet;
        }
    }
    return judged->data[CHAR_BATTLEMODE] == BATTLE_CHARMODE_C_OK;
}

// Covers sides 0 to `sides` - 1 and reaches players only. `skipJoining` leaves out those still in
// rescue mode.
void sendToPlayers(BattleRecord& r, int sides, const char* text, bool skipJoining) {
    for (int s = 0; s < sides; ++s) {
        for (BattleEntry& e : r.side[s].entry) {
            Chara* c = BATTLE_getEntryChara(&e);
            if (!c || !CHAR_CheckCharPointer(c) || c->data[CHAR_WHICHTYPE] != CHAR_TYPEPLAYER) continue;
            if (skipJoining && c->data[CHAR_BATTLEMODE] == BATTLE_CHARMODE_RESCUE) continue;
            kwelproto_LYIm_send(c, text);
        }
    }
}

// Bounds check for a linked record pointer, made before anything is read through it.
bool inTable(const BattleRecord* r) {
    return r >= BattleArray && r < BattleArray + BattleNum;
}

// The motion class of the action by the actor's weapon; it stays the action's motion, so that the
// later tokens of the same action show it too.
int weaponMotion(Chara* actor) {
    // Starts from the motion already stored, so a missing actor or a weapon of no listed class
    // does not reset it to a default.
    int w = BATTLE_actionWeaponMotion;
    const int type = actor ? BATTLE_getWeaponType(actor) : -1;
    const bool custom = type >= 0 && ITEM_isCustomItemType(type);
    if (type == BATTLE_WEAPON_BOW)
        w = ITEM_checkCustomTypeFlag(BATTLE_WEAPON_BOW, BATTLE_CUSTOM_BOOMERANG) ? 2 : 3;
    else if (custom && ITEM_checkCustomTypeFlag(type, BATTLE_CUSTOM_BOW))
        w = 3;
    else if (type == BATTLE_WEAPON_BOOMERANG ||
             (custom && ITEM_checkCustomTypeFlag(type, BATTLE_CUSTOM_BOOMERANG)))
        w = 2;
    else if (type == BATTLE_WEAPON_KNIFE || (custom && ITEM_checkCustomTypeFlag(type, BATTLE_CUSTOM_KNIFE)))
        w = 1;
    // Packet version 2 numbers these classes one higher: knife 1 becomes 2, boomerang 2 becomes 3,
    // bow 3 becomes 4.
    if (GameRules.packet_ver == 2 && w >= 1 && w <= 3) ++w;
    BATTLE_actionWeaponMotion = w;
    return w;
}

// "DamageCalculateEvent" for a status damage: a negative first answer gives `onRefusal`, else the
// second answer is the damage.
int statusDamage(Chara* c, int proposed, int kind, int onRefusal) {
    // The script is called twice for an accepted damage, so any effect of its handler happens
    // twice. The second answer can still be negative, which is why both callers clamp after the
    // rebirth step.
    if (NPC_Lua_NL_DamageCalculateCallBack(nullptr, c, proposed, kind, 0) < 0) return onRefusal;
    return NPC_Lua_NL_DamageCalculateCallBack(nullptr, c, proposed, kind, 0);
}

// The rebirth state's share of a status damage; `flag` gets the token's flag value.
int rebirthDamage(Chara* c, int damage, uint32_t* flag) {
    *flag = 0;
    // State 2 cancels the damage and state 0 leaves it whole; other states scale it by a
    // percentage.
    const int state = c->data[CHAR_REBIRTHFLAG];
    if (state == 2) {
        *flag = kRebirthNoEffect;
        return 0;
    }
    if (state == 0) return damage;
    const int level = c->data[CHAR_REBIRTHLEVEL];
    // A level outside 1 to the configured maximum never reaches the rate table and keeps the full
    // 100 percent.
    const int rate = level >= 1 && level <= GameRules.maxrebirthlevel ? BATTLE_rollRateTable(level, 6) : 100;
    // Adding 50 rounds to the nearest whole for positive damage: 33 at 70 percent is 2310, plus 50
    // is 2360, giving 23. The 64-bit product keeps large values from overflowing.
    return static_cast<int>((static_cast<int64_t>(damage) * rate + 50) / 100);
}

// Relies on the parameter slots being consecutive from vital to magic; a slot inserted between
// them would join the sum.
int paramSum(const Chara* c) {
    int sum = 0;
    for (int slot = CHAR_CURRENTVITAL; slot <= CHAR_CURRENTMAGIC; ++slot) sum += c->data[slot];
    return sum;
}

Chara* riderOf(Chara* c) {
    if (c->data[CHAR_WHICHTYPE] != CHAR_TYPEPET) return nullptr;
    Chara* rider = CHAR_getPtr<Chara>(c, CHAR_PET_RIDER_PTR);
    return rider && CHAR_CheckCharPointer(rider) ? rider : nullptr;
}

void endToken(int entryNo) {
    BATTLE_movieAppend("ANR|");
    BATTLE_movieAppendf("a%X|0|0|", static_cast<unsigned>(entryNo));
}

// Lowers a turn counter by one; true when that ended it.
bool countDown(int32_t& v) {
    // A counter at 1 drops to 0 and reports its end in the same call, so callers must check that
    // it is positive first.
    --v;
    return v <= 0;
}

void poisonTick(Chara* c, BattleEntry* e, int entryNo) {
    const double factor = UTIL_random(9, 11) / 10.0;
    Chara* rider = riderOf(c);
    // Each sum is divided by 100 in whole numbers before the deduction. A lone character with 5000
    // gets 50 - 30 = 20; at a rate and factor of 1 the proposal is 40. With a rider both sums
    // count, but 60 is taken off.
    const int p = rider ? paramSum(rider) / 100 + paramSum(c) / 100 - 60 : paramSum(c) / 100 - 30;
    const double d = p * GameRules.poisondamagerate * factor;
    const int proposed = d > 0 ? static_cast<int>(2 * d) : 2;
    int damage = statusDamage(c, proposed, kPoisonDamageKind, 0);
    uint32_t flag = 0;
    damage = rebirthDamage(c, damage, &flag);
    if (damage < 0) damage = 0;
    const int hp = c->data[CHAR_HP];
    if (rider) {
        // The pool of a ridden pet keeps 2, and each of the two shares keeps 1.
        int next = hp - damage;
        if (next < 2) next = 2;
        // The shares lose what the pool really lost, not the full damage: a pool of 5 hit for 10
        // stops at 2, so the loss is 3, split into 1 and 2.
        const int loss = hp - next > 0 ? hp - next : 0;
        const int small = loss / 2;
        const int large = loss - small;
        int& own = c->data[CHAR_PET_RIDEHP];
        int& riderHp = rider->data[CHAR_HP];
        // Decided before either share changes, since `own` and `riderHp` are references. The
        // larger share takes the odd point, and a tie counts as the pet's.
        const bool petMore = own >= riderHp;
        own -= petMore ? large : small;
        riderHp -= petMore ? small : large;
        if (own < 1) own = 1;
        if (riderHp < 1) riderHp = 1;
        c->data[CHAR_HP] = next;
    } else {
        // Poison alone cannot knock out: HP stops at 1.
        c->data[CHAR_HP] = hp - damage < 1 ? 1 : hp - damage;
    }
    const bool ended = countDown(e->data[BATTLE_ENTRY_POISON]);
    BATTLE_movieAppend("PSN|");
    // The token carries the damage after the script and rebirth steps, which can exceed the HP
    // taken when the floor above applied.
    BATTLE_movieAppendf("0|1|a%X|d%X|f%X|", static_cast<unsigned>(entryNo), flag,
                        static_cast<unsigned>(damage));
    if (ended) endToken(entryNo);
}

}  // namespace

void BATTLE_sendEntryStatus(int battle) {
    if (!BATTLE_checkIndex(battle)) return;
    BattleRecord& r = BattleArray[battle];
    uint32_t bits = 0;
    for (int s = 0; s < 2; ++s) {
        for (int i = 0; i < BATTLE_ENTRY_MAX; ++i) {
            BattleEntry& e = r.side[s].entry[i];
            Chara* c = BATTLE_getEntryChara(&e);
            if (!c || !CHAR_CheckCharPointer(c) || !decided(c)) continue;
            // Side 0 uses bits 0-9 and side 1 bits 10-19. Slot 2 of side 1 is bit 12, or bit 17
            // when its fighter stands in the other row.
            int bit = s * 10 + i;
            // A slot whose fighter changed rows shows in the other row.
            if (e.data[BATTLE_ENTRY_BID] != i) bit = i < 5 ? bit + 5 : bit - 5;
            bits |= 1u << bit;
        }
    }
    char text[64];
    std::snprintf(text, sizeof text, "A|%X|%X|", bits, static_cast<unsigned>(r.turn));
    sendToPlayers(r, 2, text, true);
    // The walk stops at the first link outside the battle table, because following it would read
    // memory that is no battle record. Watching battles have their viewers on side 0, hence one
    // side.
    for (BattleRecord* w = r.watcherNext; w; w = w->watcherNext) {
        if (!inTable(w)) {
            CONSOLE_printf(TRANSLATE_getText(1894), static_cast<void*>(w));
            break;
        }
        sendToPlayers(*w, 1, text, false);
    }
}

int BATTLE_appendSkillToken(int battle, int targetEntry, int actorEntry, int kind) {
    Chara* target = BATTLE_getEntryChara(battle, targetEntry);
    if (!target || !CHAR_CheckCharPointer(target) || knockedOut(target)) {
        // Only the -1 answer matters here: the replacement target is not returned, and the token
        // written below names the actor, not the target.
        if (BATTLE_adjustTarget(battle, actorEntry, targetEntry) == -1) return -1;
    } else if (kind == 4) {
        return targetEntry;
    }
    Chara* actor = BATTLE_getEntryChara(battle, actorEntry);
    const int tech = actor ? actor->data[CHAR_BATTLECOM3] : -1;
    // Only the leads that show them read the FP cost and the weapon motion.
    const bool showsFp = kind == 2 || kind == 3 || kind == 5 || kind == 6;
    const bool showsMotion = kind == 1 || kind == 5 || kind == 6;
    const int fp = showsFp && actor ? TECH_getFpConsume(actor) : 0;
    // Asked only for kinds that show a motion, because the call also overwrites the motion stored
    // for the action.
    const int motion = showsMotion ? weaponMotion(actor) : 0;
    BATTLE_writePhysicalLead(kind, tech, fp, motion, actorEntry);
    return 100;
}

int BATTLE_writeAttackLead(int battle, int targetEntry, int actorEntry, int hitType) {
    return BATTLE_appendSkillToken(battle, targetEntry, actorEntry, hitType);
}

int BATTLE_checkFieldMagicBlock(int battle, int entryNo) {
    Chara* c = BATTLE_getEntryChara(battle, entryNo);
    if (!c || !CHAR_CheckCharPointer(c)) return 0;
    const BattleRecord& r = BattleArray[battle];
    // The spell is stopped only when the flag is set and the second attribute value is at least 1;
    // otherwise nothing is appended.
    if (!(r.fieldAttribute[0] & kFieldBlockFlag) || r.fieldAttribute[1] < 1) return 1;
    BATTLE_movieAppend("FF|");
    BATTLE_movieAppendf("CHT|14|%X|3|0|", 4u);
    // A "|" in the name would start tokens of its own.
    char name[CHAR_STRING_LEN * 2 + 1];
    UTIL_escapeField(CHAR_getChar(c, CHAR_NAME), name, sizeof name);
    // Completes the CHT token opened above, so nothing may be appended between the two.
    BATTLE_movieAppend(TRANSLATE_format(nullptr, 0, 740, name));
    return 0;
}

int BATTLE_tickEntryStatus(int battle, int entryNo) {
    Chara* c = BATTLE_getEntryChara(battle, entryNo);
    BattleEntry* e = BATTLE_getEntryByNo(battle, entryNo);
    if (!c || !e || !CHAR_CheckCharPointer(c)) return 0;
    int32_t* d = e->data;
    // Fires before any counter moves, so the script sees the states as the last turn left them.
    NPC_Lua_FireBattleStatusReflectionEvent(battle, c->data[CHAR_INDEX]);
    for (int i = BATTLE_ENTRY_ATKABSORB; i <= BATTLE_ENTRY_MAGNULLIFY; ++i)
        if (d[i] > 0) --d[i];

    // Recovery does not end the tick: a poisoned entry can heal here and then take its poison
    // damage.
    if (d[BATTLE_ENTRY_RECOVERYTURN] > 0) {
        BATTLE_movieAppend("PSN|");
        --d[BATTLE_ENTRY_RECOVERYTURN];
        double base = c->data[CHAR_RECOVERY];
        if (d[BATTLE_ENTRY_RCVUP] != 0) base = base * (100 + d[BATTLE_ENTRY_RCVUP]) / 100.0;
        // One number packs both values: 10050 is kind 1 with amount 50. With a recovery of 100 and
        // a bonus of 50, the base is 150 and the proposed heal 150 * 0.01 * 50 = 75. An amount
        // below 1 counts as 1.
        const int kind = d[BATTLE_ENTRY_RECOVERY] / 10000;
        const int amount = d[BATTLE_ENTRY_RECOVERY] % 10000;
        const int proposed = static_cast<int>(base * 0.01 * (amount > 1 ? amount : 1));
        const int heal = NPC_Lua_NL_BattleHealCalculateCallBack(nullptr, c, proposed, kind);
        // Added in 64 bits so that a huge script answer cannot wrap before the cap at maximum HP.
        const int64_t hp = static_cast<int64_t>(c->data[CHAR_HP]) + heal;
        c->data[CHAR_HP] = static_cast<int32_t>(hp < c->data[CHAR_MAXHP] ? hp : c->data[CHAR_MAXHP]);
        BATTLE_syncRideHp(c);
        BATTLE_movieAppendf("1|t%d|a%X|f%X|d%X|", kind, static_cast<unsigned>(entryNo), 0u,
                            static_cast<unsigned>(heal));
    }

    // From here the first active state returns, so while poison lasts the counters below it stand
    // still.
    if (d[BATTLE_ENTRY_POISON] >= 1) {
        poisonTick(c, e, entryNo);
        return 1;
    }
    for (int blocking : {BATTLE_ENTRY_SLEEP, BATTLE_ENTRY_STONE}) {
        if (d[blocking] > 0) {
            // The turn that ends the state is still lost: a counter of 1 reaches 0 and appends the
            // end token, yet the result is 0.
            if (countDown(d[blocking])) endToken(entryNo);
            return 0;
        }
    }
    if (d[BATTLE_ENTRY_DRUNK] >= 1) {
        const bool ended = countDown(d[BATTLE_ENTRY_DRUNK]);
        const int proposed = static_cast<int>(c->data[CHAR_MAXFP] * GameRules.drunkdamagerate);
        int damage = statusDamage(c, proposed, kDrunkDamageKind, 1);
        // Raises a zero answer to 1 before the rebirth step, so rebirth state 2 can still bring
        // the damage down to 0.
        if (damage == 0) damage = 1;
        uint32_t flag = 0;
        damage = rebirthDamage(c, damage, &flag);
        // A negative answer of the script would give force points, past the maximum too.
        if (damage < 0) damage = 0;
        const int fp = c->data[CHAR_FP] - damage;
        c->data[CHAR_FP] = fp > 0 ? fp : 0;
        BATTLE_syncRideFp(c);
        BATTLE_movieAppend("PSN|");
        BATTLE_movieAppendf("2|1|a%X|f%X|d%X|", static_cast<unsigned>(entryNo), flag,
                            static_cast<unsigned>(damage));
        // The countdown ran before the damage, but its end token waits until the damage token is
        // complete.
        if (ended) endToken(entryNo);
        return 1;
    }
    if (d[BATTLE_ENTRY_CONFUSION] >= 1) {
        if (countDown(d[BATTLE_ENTRY_CONFUSION])) endToken(entryNo);
        return 1;
    }
    // The flag, not the counter, marks this state as active, so it must be cleared when the
    // counter runs out or the end token would repeat every turn.
    if (d[BATTLE_ENTRY_AMNESIAFLAG] != 0) {
        if (countDown(d[BATTLE_ENTRY_AMNESIA])) {
            endToken(entryNo);
            d[BATTLE_ENTRY_AMNESIAFLAG] = 0;
        }
        return 1;
    }
    return 1;
}

int BATTLE_statusBeforeAction(int battle, int entryNo) {
    return BATTLE_tickEntryStatus(battle, entryNo);
}

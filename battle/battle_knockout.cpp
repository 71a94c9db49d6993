// Knock-out bookkeeping: fame, duel points, experience and spoils of a defeated enemy, and the
// fighters that stay knocked out or are blown out of the battle.
#include "battle/battle_knockout.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "battle/battle_entry.h"
#include "battle/battle_fighter.h"
#include "battle/battle_join.h"
#include "battle/battle_movie.h"
#include "battle/battle_record.h"
#include "battle/battle_services.h"
#include "battle/battle_text.h"
#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_fever.h"
#include "char/char_login_point.h"
#include "char/char_recalc.h"
#include "char/char_services.h"
#include "char/char_status.h"
#include "char/char_view.h"
#include "char/char_warp.h"
#include "core/console.h"
#include "core/game_rules.h"
#include "core/random.h"
#include "core/translate.h"
#include "core/util.h"
#include "item/item.h"
#include "skill/skill_services.h"

namespace {

// Passed with __LINE__ to the item and console calls, so a log line or an item deletion can be
// traced to the spot here that asked for it.
constexpr const char* kUnit = "battle/battle_knockout";

// Battle flag bits (slot CHAR_BATTLEFLG) that only the knock-out bookkeeping reads or sets.
constexpr int32_t kFlgSoulsFull = 0x800;     // set with kFlgSoulLost when the lost souls stay at 5
constexpr int32_t kFlgFirstInjury = 0x2000;  // first injury of this battle: spares one soul-loss roll
constexpr int32_t kFlgSoulLost = 0x4000;     // lost a soul in this battle (read by revival)
constexpr int32_t kFlgNoPenalty = 0x8000;    // on an attacker: its knock-outs cost no charm or loyalty
constexpr int32_t kFlgBossKill = 0x10000;    // defeated a boss: the rewards raise its charm

constexpr int kPetLeftBattle = 0x1000000;  // the pet-state bit CHAR_sendIsSy tells the owner about

// Fame per kind, indexed directly by the kind given to BATTLE_addFame. Its test for 0 to 11 must
// follow the size of this table, since nothing else guards the index.
constexpr int kFame[12] = {0, 0, 10, 50, 0, -10, -10, 10, 50, 10, 15, 5};
constexpr int kSpoilsMax = 15;
constexpr int kRobeType = 12;
constexpr int kBodySlot = 1;
constexpr int kSpoilFirst = 8, kSpoilLast = 22;  // bag slots whose items become spoils
constexpr int kDropFirst = 23, kDropLast = 27;   // slots whose items are deleted with the enemy

using battle_fighter::endCopyLink;
using battle_fighter::isEnemy;
using battle_fighter::isPet;
using battle_fighter::isPlayer;
using battle_fighter::kindOf;
using battle_fighter::knockedOut;
using battle_fighter::validChara;

int battleFlags(const Chara* c) {
    return CHAR_getInt(c, CHAR_BATTLEFLG);
}
void addBattleFlags(Chara* c, int32_t bits) {
    CHAR_setInt(c, CHAR_BATTLEFLG, CHAR_getInt(c, CHAR_BATTLEFLG) | bits);
}
// Sums of booked points and experience can pass 32 bits: taken in 64 and held inside the int range.
int saturated(int64_t v) {
    return static_cast<int>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}
// Adds in 64 bits and saturates: a slot at 2147483000 raised by 1000 ends at 2147483647 instead of
// wrapping to a negative sum.
void addInt(Chara* c, int slot, int delta) {
    CHAR_setInt(c, slot, saturated(static_cast<int64_t>(CHAR_getInt(c, slot)) + delta));
}
// The kind is tested first, so the boss slot is not read on a player or a pet.
bool isBoss(const Chara* c) {
    return isEnemy(c) && CHAR_getInt(c, CHAR_ENEMY_BOSSFLG) == 1;
}
Chara* petOwner(const Chara* pet) {
    Chara* o = CHAR_getPetOwner(pet);
    return validChara(o) ? o : nullptr;
}
Chara* petRider(const Chara* pet) {
    Chara* r = CHAR_getPtr<Chara>(pet, CHAR_PET_RIDER_PTR);
    return validChara(r) ? r : nullptr;
}
// A player's battle pet, when its slot names a valid pet.
Chara* battlePet(Chara* player) {
    // The slot is -1 when no pet is out, as the routines below set it, so the range test must come
    // before the lookup.
    const int slot = CHAR_getInt(player, CHAR_DEFAULTPET);
    if (slot < 0 || slot >= CHAR_MAXPETHAVE) return nullptr;
    Chara* pet = CHAR_getPet(player, slot);
    return validChara(pet) ? pet : nullptr;
}
// The job's category, -1 for a job without a row.
int jobAssort(const Chara* c) {
    return JOB_getJobAssort(CHAR_getInt(c, CHAR_MAINJOB));
}
bool jobIsOne(const Chara* c) {
    return CHAR_getInt(c, CHAR_MAINJOB) == 1;
}
void lowerTo0(Chara* c, int slot, int by) {
    const int v = CHAR_getInt(c, slot) - by;
    CHAR_setInt(c, slot, v < 0 ? 0 : v);
}
void clampFame(Chara* q) {
    int f = CHAR_getInt(q, CHAR_FAME);
    if (f > GameRules.maxfame) f = GameRules.maxfame;
    if (f < GameRules.minfame) f = GameRules.minfame;
    CHAR_setInt(q, CHAR_FAME, f);
}
// Whether the enemy is worth fame to the player: its level at least half the player's minus 3.
bool worthyFoe(const Chara* q, const Chara* r) {
    // A level 50 player needs a foe of level 22 or more (25 - 3); up to level 6 the bound is 0 or
    // less, so a foe of any level from 0 up counts.
    return CHAR_getInt(r, CHAR_LV) >= CHAR_getInt(q, CHAR_LV) * 0.5 - 3;
}

// Pays 50 fame for a boss on top of whatever the caller booked. A boss too far below the player
// pays 0 and leaves the allowance alone, but the fame is still clamped.
void bossBonus(Chara* q, const Chara* r) {
    if (!isBoss(r)) return;
    const int bonus = worthyFoe(q, r) ? 50 : 0;
    // CHAR_FAMEGETVALUE is an allowance that gains use up. It has to be above 0, not large enough:
    // with 5 left the full 50 is paid and the allowance drops to 0.
    if (CHAR_getInt(q, CHAR_FAMEGETVALUE) > 0 && CHAR_getJobValue(q) == 1) {
        addInt(q, CHAR_FAME, bonus);
        if (bonus != 0) lowerTo0(q, CHAR_FAMEGETVALUE, 50);
    }
    clampFame(q);
}

void deleteItemAt(Chara* c, int slot) {
    // The item leaves the bag before it is deleted, so the slot does not keep the index of a dead
    // item. A negative index means there was nothing to delete.
    const int idx = CHAR_unsetItem(kUnit, __LINE__, c, slot);
    if (idx >= 0) ITEM_deleteItem(idx, kUnit, __LINE__);
}

// Takes an item off the enemy: its slot emptied, its owner cleared.
void takeFromEnemy(Chara* enemy, int slot, int item) {
    CHAR_unsetItem(kUnit, __LINE__, enemy, slot);
    ITEM_setCharPointer(item, nullptr);
}

// The item goes into the first empty spoils cell of the receiver's entry; with all three taken, one
// chance in two it replaces a random one, else the new item is deleted.
void giveToReceiver(BattleRecord* b, BattleEntry* e, int item, bool countIt) {
    for (int k = BATTLE_ENTRY_GETITEM1; k <= BATTLE_ENTRY_GETITEM3; ++k) {
        if (e->data[k] != -1) continue;
        e->data[k] = item;
        if (countIt) ++b->lootCount;
        return;
    }
    // All three cells hold an item. Whichever way the draw goes, one of the four items is lost, so
    // it must be deleted or it would stay in the item table without a holder.
    if (UTIL_random(0, 1) == 1) {
        const int k = BATTLE_ENTRY_GETITEM1 + UTIL_random(0, 2);
        // The replaced item is deleted only when no player's bag lists it; otherwise just the cell
        // is overwritten and the item lives on with that player.
        if (BATTLE_checkSpoilOwner(e->data[k]) == 1) ITEM_deleteItem(e->data[k], kUnit, __LINE__);
        e->data[k] = item;
    } else {
        ITEM_deleteItem(item, kUnit, __LINE__);
    }
}

void giveToSpoilsList(BattleRecord* b, int item) {
    // lootCount is both the number of items and the next free index, so it must stay at or below
    // kSpoilsMax. A replacement in a full list leaves it at 15.
    if (b->lootCount < kSpoilsMax) {
        b->lootList[b->lootCount++] = item;
        return;
    }
    // A full list keeps its 15 items one time in two; otherwise the newcomer takes a random place,
    // so a given old item is pushed out with chance 1 in 30.
    if (UTIL_random(0, 1) == 1) {
        const int k = UTIL_random(0, kSpoilsMax - 1);
        if (BATTLE_checkSpoilOwner(b->lootList[k]) == 1) ITEM_deleteItem(b->lootList[k], kUnit, __LINE__);
        b->lootList[k] = item;
    } else {
        ITEM_deleteItem(item, kUnit, __LINE__);
    }
}

// The standing fighters of side 0's front positions 0-4, in slot order.
int frontReceivers(BattleRecord* b, BattleEntry* out[5]) {
    // The result is the number of pointers written to `out`; entries past it are left unset, so
    // callers must not read them. It is 0 when the whole front row is down or empty.
    int n = 0;
    for (int i = 0; i < 5; ++i) {
        BattleEntry* e = &b->side[0].entry[i];
        Chara* c = BATTLE_getEntryChara(e);
        if (!validChara(c) || knockedOut(c)) continue;
        out[n++] = e;
    }
    return n;
}

// The enemy's bag items 8-22 become spoils; `lootMode` allows the battle's spoils list.
void distributeSpoils(BattleRecord* b, Chara* enemy, bool lootMode) {
    BattleEntry* receivers[5];
    const int n = frontReceivers(b, receivers);
    // All three must hold: the caller allows the list, the server rule is on, and this battle has
    // a list. Otherwise the items go to the front row's own cells.
    const bool toList = lootMode && GameRules.lootmode == 1 && b->lootList;
    for (int slot = kSpoilFirst; slot <= kSpoilLast; ++slot) {
        const int item = CHAR_getItemIndex(kUnit, __LINE__, enemy, slot);
        if (item == -1 || !ITEM_CHECKINDEX(kUnit, __LINE__, item)) continue;
        Chara* owner = ITEM_getCharPointer(item);
        // An item that still names a player as its owner is logged and left where it is, since
        // handing it out would give one item two holders.
        if (owner && CHAR_CheckCharPointer(owner) && isPlayer(owner)) {
            char text[256];
            TRANSLATE_format(text, sizeof text, 685, CHAR_getUseName(owner), item);
            CONSOLE_yellow("%s:%d %s", kUnit, __LINE__, text);
            continue;
        }
        // Nobody of the front row stands to take it: it stays with the enemy and ends with it.
        if (!toList && n == 0) continue;
        // The item is detached before it is handed on, because the receiving step may delete it at
        // once and the enemy's bag must not point to it then.
        takeFromEnemy(enemy, slot, item);
        if (toList) {
            giveToSpoilsList(b, item);
            continue;
        }
        BattleEntry* e = n == 1 ? receivers[0] : receivers[UTIL_random(0, n - 1)];
        giveToReceiver(b, e, item, lootMode);
    }
}

// The side-0 slot that holds the character.
Chara* sideZeroHolder(BattleRecord* b, Chara* c) {
    for (BattleEntry& e : b->side[0].entry)
        if (BATTLE_getEntryChara(&e) == c) return c;
    return nullptr;
}

// The soul-loss step of a knocked-out player P hit by A. `cbcTest` is the character whose battle
// flag bit 0 keeps the change token out.
void soulLossStep(int battle, Chara* p, Chara* a, bool defeated, Chara* cbcTest) {
    // Only an enemy's hit costs a soul, and only from level 10 up. Both tests come before the
    // resistance roll, so the first-injury mark is not spent on a hit that could not cost a soul.
    if (!validChara(a) || !isEnemy(a)) return;
    if (CHAR_getInt(p, CHAR_LV) <= 9) return;
    // This call can clear the first-injury bit. It runs before the CHAR_BATTLEFLG_NOSOUL test, so
    // the bit is used up even on a player that this flag protects.
    if (BATTLE_resistSoulLoss(p) != 0) return;
    if (battleFlags(p) & CHAR_BATTLEFLG_NOSOUL) return;
    if (defeated) addBattleFlags(p, kFlgSoulLost);
    // CHAR_PENALTY counts lost souls up to 5. From 4 it goes to 5 with a message and new
    // parameters; at 5 the sum is 6, so it stays at 5 and the step ends without either.
    const int souls = CHAR_getInt(p, CHAR_PENALTY) + 1;
    if (souls > 5) {
        CHAR_setInt(p, CHAR_PENALTY, 5);
        if (defeated) addBattleFlags(p, kFlgSoulsFull);
        return;
    }
    CHAR_setInt(p, CHAR_PENALTY, souls);
    char name[128], text[256];
    UTIL_escapeField(CHAR_getChar(p, CHAR_NAME), name, sizeof name);
    TRANSLATE_format(text, sizeof text, 738, name);
    BATTLE_writeSpeechSystemLine(text);
    // The parameters are recalculated after the new count is stored and before the change token is
    // written, so the token is built from the updated character.
    CHAR_updateParameters(p);
    if (!(battleFlags(cbcTest) & CHAR_BATTLEFLG_DIEPOINT)) BATTLE_writeCharaChangeToken(battle, p);
}

void debugName(int msg, const Chara* c, char* text, size_t size) {
    TRANSLATE_format(text, size, msg, CHAR_getUseName(c));
}

// The attacker's credit for a knock-out that takes the fighter out: knock-outs dealt, the boss mark,
// a pet's loyalty.
void creditKnockOut(Chara* a, const Chara* d) {
    addInt(a, CHAR_KILLPETCOUNT, 1);
    if (isPlayer(a) && isBoss(d)) addBattleFlags(a, kFlgBossKill);
    // A pet gains 10 loyalty for beating a fighter of a higher level than its own, and 1 for an
    // equal or lower one.
    if (isPet(a)) CHAR_addPetLoyalty(a, CHAR_getInt(a, CHAR_LV) < CHAR_getInt(d, CHAR_LV) ? 10 : 1);
}

// Shared by the ordinary fall and the dance. It takes the fighter out of the battle for good: an
// enemy, a pet and a player each have their own path, and each ends in BATTLE_ExitChara. With
// `dance` set, the fame, charm and loyalty costs and the count of dead pets are skipped.
void downRoutine(int battle, Chara* a, Chara* d, bool dance) {
    BattleRecord* b = BATTLE_getRecord(battle);
    if (!b || !validChara(d)) return;
    const bool aValid = validChara(a);
    // Flags are read only from a valid attacker, so a fall without one counts as not spared and
    // costs the full penalty.
    const bool aSpares = aValid && (battleFlags(a) & kFlgNoPenalty);
    if (isPet(d)) {
        // A pet that carries a rider does not fall alone: the rider takes its place here, and
        // everything below treats the rider as the defeated one.
        if (Chara* rider = petRider(d)) d = rider;
    }
    char text[256] = "";
    if (!isPet(d) && !isPlayer(d)) {
        debugName(696, d, text, sizeof text);
        if (aValid) creditKnockOut(a, d);
        addBattleFlags(d, CHAR_BATTLEFLG_DIEPOINT);
        // The entry number is looked up from the battle's entries, so the talk must come before
        // the fighter leaves.
        BATTLE_EnemyTalk(battle, 25, BATTLE_getCharaEntryNo(battle, d));
        BATTLE_ExitChara(d, battle);
        BATTLE_sendDebugMsg(battle, text);
        return;
    }
    if (isPet(d)) {
        debugName(696, d, text, sizeof text);
        Chara* owner = petOwner(d);
        if (owner) CHAR_setInt(owner, CHAR_DEFAULTPET, -1);
        if (b->type != BATTLE_TYPE_P_vs_P && !dance) {
            // The pet keeps its loyalty only when a valid attacker that is not an enemy carries
            // kFlgNoPenalty. An enemy's flag does not help: the loss is then 1000 for an owner
            // above level 10, else 500.
            if (owner && !(aValid && !isEnemy(a) && aSpares))
                CHAR_addPetLoyalty(d, CHAR_getInt(owner, CHAR_LV) > 10 ? -1000 : -500);
            if (owner) addInt(owner, CHAR_DEADPETCOUNT, 1);
            if (aValid && isPlayer(a) && !aSpares && CHAR_getInt(a, CHAR_CHARM) < 0)
                CHAR_setInt(a, CHAR_CHARM, 0);
        }
        const int booked = CHAR_getInt(d, CHAR_BATTLEEXP);
        // Experience already booked for the pet is taken back out of the battle's pool, as the pet
        // will not be there to collect it. A negative booking is dropped without raising the pool.
        if (booked > 0) b->expPool -= booked;
        CHAR_setInt(d, CHAR_BATTLEEXP, 0);
        CHAR_setInt(d, CHAR_PET_DEPARTUREBATTLESTATUS, 0);
        BATTLE_ExitChara(d, battle);
        BATTLE_sendDebugMsg(battle, text);
        return;
    }
    // A player: its pet leaves with it; outside a duel it goes home.
    BATTLE_ExitPetOfChara(d, battle);
    // Fame is found through the entry numbers of both fighters, so it is booked while the player
    // still holds its entry.
    if (!dance)
        BATTLE_addFame(battle, BATTLE_getCharaEntryNo(battle, a), BATTLE_getCharaEntryNo(battle, d), 5);
    debugName(695, d, text, sizeof text);
    if (b->type == BATTLE_TYPE_P_vs_P) {
        if (CHAR_getInt(d, CHAR_RIDEPET) != -1) PET_recallWalkingPet(d);
    } else {
        if (!dance && !aSpares) {
            lowerTo0(d, CHAR_CHARM, 5);
            if (Chara* pet = battlePet(d))
                CHAR_addPetLoyalty(pet, CHAR_getInt(d, CHAR_LV) <= 10 ? -500 : -1000);
        }
        // The `defeated` argument is false here, so a lost soul is counted and announced but the
        // battle flags for it are not set.
        if (aValid) soulLossStep(battle, d, a, false, d);
        // A running morph ends with the fall: the look flag and the steps are cleared and the
        // original image is put back before the parameters are recalculated.
        if (CHAR_getInt(d, CHAR_MORPHSTEPS) > 0) {
            CHAR_setInt(d, CHAR_OTHERFLG, CHAR_getInt(d, CHAR_OTHERFLG) & ~CHAR_OTHERFLG_MORPHLOOK);
            CHAR_setInt(d, CHAR_MORPHSTEPS, 0);
            CHAR_setInt(d, CHAR_BASEBASEIMAGENUMBER, CHAR_getInt(d, CHAR_ORIGINALIMAGENUMBER));
            CHAR_updateParameters(d);
        }
        if (CHAR_getInt(d, CHAR_REBIRTHFLAG) != 0) {
            CHAR_setInt(d, CHAR_REBIRTHFLAG, 0);
            CHAR_setInt(d, CHAR_REBIRTHVIEW, 0);
        }
        endCopyLink(d);
        CHAR_getWeaponClass(d);
        if (CHAR_getInt(d, CHAR_RIDEPET) != -1) PET_recallWalkingPet(d);
        // The point goes to locals first: the warp moves the character from where it still stands.
        int mapSet = 0, floor = 0, x = 0, y = 0;
        // The character is moved only when a login point is found; otherwise it stays where it
        // fought.
        if (CHAR_getLoginPoint(d, &mapSet, &floor, &x, &y) == 1) {
            CHAR_WARP(d, mapSet, floor, x, y);
            CHAR_setInt(d, CHAR_MAPID, mapSet);
            CHAR_setInt(d, CHAR_FLOOR, floor);
            CHAR_setInt(d, CHAR_X, x);
            CHAR_setInt(d, CHAR_Y, y);
            CHAR_sendObjectToAround(CHAR_getInt(d, CHAR_OBJINDEX));
        }
    }
    BATTLE_ExitChara(d, battle);
    CHAR_DischargeParty(d, 0);
    BATTLE_sendDebugMsgToChara(d, text);
    BATTLE_sendDebugMsg(battle, text);
}

}  // namespace

// ---- fame -------------------------------------------------------------------------------------------

int BATTLE_addFame(int battle, int a, int b, int kind) {
    // Returns -1 for an invalid fighter, a bad kind or job 1, and 0 otherwise, so 0 does not tell
    // whether fame changed.
    Chara* q = BATTLE_getEntryChara(battle, a);
    Chara* r = BATTLE_getEntryChara(battle, b);
    if (!validChara(q) || !validChara(r)) return -1;
    // BATTLE_FAME_KNOCKEDOUT is exempt because the fighter it concerns is already down; for the
    // other kinds a fighter that is down earns and costs nothing.
    if (kind != BATTLE_FAME_KNOCKEDOUT && (knockedOut(q) || knockedOut(r))) return -1;
    if (kind < 0 || kind > 11) return -1;
    // Both fighters are fetched by now, so b only serves the a == b test below. Setting it to -1
    // lets a fighter that leaves with its own entry as b reach the switch.
    if (kind == BATTLE_FAME_LEAVE) b = -1;
    BattleRecord* rec = BATTLE_getRecord(battle);
    if (!rec || rec->type == BATTLE_TYPE_P_vs_P) return 0;
    auto refuse = [&]() { return jobIsOne(q) ? -1 : 0; };
    bool skipJobTest = false;
    if (a == b && kind != BATTLE_FAME_SUPPORT) {
        // With the same entry on both sides, only the end of the battle can pay out, and only to a
        // player. BATTLE_FAME_SUPPORT goes through the switch instead, since supporting oneself
        // counts.
        if (kind != BATTLE_FAME_BATTLEEND) return 0;
        if (!isPlayer(q)) return refuse();
    } else {
        switch (kind) {
            case BATTLE_FAME_ATTACK:
                if (!isPlayer(q) || !(isPlayer(r) || isPet(r))) return refuse();
                break;
            case BATTLE_FAME_ACTONENEMY:
                if (!isPlayer(q) || !isEnemy(r)) return refuse();
                break;
            case BATTLE_FAME_HITENEMY:
                if (!isPlayer(q)) return refuse();
                // Category 1 earns the table value, but only against a foe that is worth it.
                // Category 2 gets the boss bonus alone, and the remaining categories get nothing.
                if (isEnemy(r) && jobAssort(q) == 1) {
                    if (!worthyFoe(q, r)) return jobIsOne(q) ? -1 : 0;
                } else {
                    if (jobIsOne(q)) return -1;
                    if (jobAssort(q) == 2) {
                        bossBonus(q, r);
                        return 0;
                    }
                    return 0;
                }
                break;
            case BATTLE_FAME_KNOCKEDOUT:
                if (!isPlayer(r)) return refuse();
                if (jobIsOne(r)) return -1;
                // The fame change falls on the defeated player, not on the attacker. Its job was
                // tested just above, so the common job test is skipped.
                q = r;
                skipJobTest = true;
                break;
            case BATTLE_FAME_LEAVE:
                if (!isPlayer(q) || jobAssort(q) != 1) return refuse();
                break;
            default:
                if (!isPlayer(q)) return refuse();
                break;
        }
    }
    if (!skipJobTest && jobIsOne(q)) return -1;
    if (CHAR_getInt(q, CHAR_FAMEGETVALUE) > 0 && CHAR_getJobValue(q) == 1) {
        const int add = kFame[kind];
        addInt(q, CHAR_FAME, add);
        // Gains use up the allowance, losses do not. Both need an allowance above 0, so a player
        // whose allowance is spent does not lose fame either.
        if (add > 0) lowerTo0(q, CHAR_FAMEGETVALUE, add);
    }
    clampFame(q);
    // Reached by category 1 after its table value was booked, so a boss pays twice: the value for
    // the hit and then the bonus, if some allowance is left.
    if (kind == BATTLE_FAME_HITENEMY) bossBonus(q, r);
    return 0;
}

// ---- duel points, experience and spoils ---------------------------------------------------------------

void BATTLE_addDuelPointToSide(int battle, int side, int delta) {
    if (side != 0 && side != 1) return;
    BattleRecord* b = BATTLE_getRecord(battle);
    if (!b) return;
    // The points are booked in CHAR_BATTLEEXP, not in the duel points themselves. Pets and
    // knocked-out fighters are passed over.
    for (BattleEntry& e : b->side[side].entry) {
        Chara* c = BATTLE_getEntryChara(&e);
        if (!validChara(c) || isPet(c) || knockedOut(c)) continue;
        addInt(c, CHAR_BATTLEEXP, delta);
    }
}

void BATTLE_handleDefeat(int battle, Chara* attacker, Chara* defeated, const int* attackers) {
    BattleRecord* b = BATTLE_getRecord(battle);
    if (!b) return;
    // Gain mode 1 moves duel points: it scans both sides for fallen fighters and does not read
    // `attacker` or `defeated`. The other modes book experience and spoils for that one pair.
    if (b->gainMode == 1) {
        if (!attackers) return;
        const int first = attackers[0];
        int side, slot;
        // The first attacker decides which side struck: 3 is side 0 slot 3, 13 is side 1 slot 3.
        // Numbers 20 to 49 give a slot above 9 and are turned away below.
        if (first >= 0 && first <= 9) {
            side = 0;
            slot = first;
        } else if (first >= 10 && first <= 49) {
            side = 1;
            slot = first - 10;
        } else if (first == BATTLE_ENTRY_EXTRA0 || first == BATTLE_ENTRY_EXTRA1) {
            side = first - BATTLE_ENTRY_EXTRA0;
            slot = b->side[side].extra.data[BATTLE_ENTRY_BID];
        } else {
            return;
        }
        if (slot > 9) return;
        Chara* sharers[10];
        int n = 0;
        // The list ends at -1 or after ten entries. A pet counts for its owner, so an owner that
        // strikes together with its pet is listed twice and takes two shares. One invalid attacker
        // ends the whole booking.
        for (int i = 0; i < 10 && attackers[i] != -1; ++i) {
            Chara* c = BATTLE_getEntryChara(battle, attackers[i]);
            if (!validChara(c)) return;
            if (isEnemy(c)) continue;
            if (isPet(c)) {
                c = petOwner(c);
                if (!c) return;
            }
            sharers[n++] = c;
        }
        for (int s = 0; s < 2; ++s) {
            for (int i = 0; i < BATTLE_ENTRY_MAX; ++i) {
                Chara* c = BATTLE_getEntryChara(&b->side[s].entry[i]);
                // Picks fighters without HP that are not yet marked as knocked out, so a fall
                // booked earlier is not charged again.
                if (!validChara(c) || CHAR_getInt(c, CHAR_HP) > 0 || knockedOut(c)) continue;
                bool hasStake = false;
                int stake = 0;
                if (isPlayer(c)) {
                    hasStake = true;
                    stake = CHAR_getInt(c, CHAR_DUELPOINT);
                    b->flags |= BATTLE_FLG_DUELKNOCKOUT;
                } else if (isEnemy(c)) {
                    hasStake = true;
                    stake = CHAR_getInt(c, CHAR_ENEMY_DUELPOINT);
                }
                if (hasStake) {
                    // The loser stakes a tenth, cut to a whole number: 1234 points give 123. Three
                    // sharers get 41 each.
                    const int e = static_cast<int>(stake * 0.1);
                    addInt(c, CHAR_BATTLEEXP, -e);
                    // A fighter felled by its own side pays the other side, split by its active
                    // entries. The divisor is held at 1 or more, so an empty side does not divide
                    // by zero.
                    if (s == side) {
                        const int other = 1 - s;
                        int active = BATTLE_countActiveEntries(battle, other);
                        if (active < 1) active = 1;
                        const int share = e / active;
                        BATTLE_addDuelPointToSide(battle, other, share < 1 ? 1 : share);
                    } else if (n > 0) {
                        const int share = e / n;
                        // A share is at least 1, even when the stake is too small: 5 points cost
                        // the loser 0, yet each sharer still gets 1.
                        for (int k = 0; k < n; ++k) addInt(sharers[k], CHAR_BATTLEEXP, share < 1 ? 1 : share);
                    }
                }
                CHAR_onFlg(kUnit, __LINE__, c, CHAR_FLG_DIED);
                addInt(c, CHAR_DEADCOUNT, 1);
                if (battleFlags(c) & CHAR_BATTLEFLG_DIEPOINT) CHAR_sendDuelPoint(battle, s, i);
            }
        }
        return;
    }
    if (!validChara(attacker) || !validChara(defeated)) return;
    // The death is counted before the filter below, so it is also kept for players, pets and falls
    // by an enemy's hand, which bring no experience.
    addInt(defeated, CHAR_DEADCOUNT, 1);
    if (isEnemy(attacker) || !isEnemy(defeated) || attacker == defeated) return;
    const int exp = CHAR_getInt(defeated, CHAR_EXP);
    b->expPool = saturated(static_cast<int64_t>(b->expPool) + exp);
    Chara* killer = attacker;
    // The extra entry is no regular fighter, so its kill is credited to the side-0 entry it names,
    // or failing that to the first player on side 0.
    if (BATTLE_getEntryChara(&b->side[0].extra) == attacker) {
        const int bid = b->side[0].extra.data[BATTLE_ENTRY_BID];
        Chara* named =
            bid >= 0 && bid < BATTLE_ENTRY_MAX ? BATTLE_getEntryChara(&b->side[0].entry[bid]) : nullptr;
        killer = validChara(named) ? named : nullptr;
        if (!killer) {
            for (BattleEntry& e : b->side[0].entry) {
                Chara* c = BATTLE_getEntryChara(&e);
                if (validChara(c) && isPlayer(c)) {
                    killer = c;
                    break;
                }
            }
        }
    }
    // The pool has the experience already; the killer's own booking needs it to stand in a side-0
    // slot.
    if (killer && sideZeroHolder(b, killer)) addInt(killer, CHAR_BATTLEEXP, exp);
    for (int slot = kDropFirst; slot <= kDropLast; ++slot) deleteItemAt(defeated, slot);
    distributeSpoils(b, defeated, true);
}

// Books one killer's part of a split defeat: 100 experience among 3 sharers adds 33 to the pool
// and to this killer, and the remainder is lost. The death count of the defeated rises on each
// call.
void BATTLE_shareKillRewards(int battle, Chara* killer, Chara* defeated, int sharers, int mode) {
    BattleRecord* b = BATTLE_getRecord(battle);
    if (!b) return;
    if (validChara(killer) && isPet(killer)) {
        // A ridden pet's kill is credited to its rider.
        if (Chara* rider = petRider(killer)) killer = rider;
    }
    if (!validChara(defeated)) return;
    addInt(defeated, CHAR_DEADCOUNT, 1);
    if (!validChara(killer) || isEnemy(killer) || !isEnemy(defeated) || killer == defeated) return;
    if (sharers < 1) sharers = 1;
    const int share = CHAR_getInt(defeated, CHAR_EXP) / sharers;
    b->expPool = saturated(static_cast<int64_t>(b->expPool) + share);
    if (sideZeroHolder(b, killer)) addInt(killer, CHAR_BATTLEEXP, share);
    // Mode 2 books the share alone and leaves the enemy's items in place, so they can still be
    // handed out by a call with another mode.
    if (mode == 2) return;
    const int last = CHAR_itemSlotNum() - 1;
    for (int slot = kDropFirst; slot <= last; ++slot) deleteItemAt(defeated, slot);
    // Without loot mode the spoils go to the front row's cells, the battle's list is not used and
    // lootCount does not change.
    distributeSpoils(b, defeated, false);
}

// Returns 1 when the item is in use and no active player's slots hold it, which is the caller's
// leave to delete it. It walks all slots of all players, so it is costly to call in a loop.
int BATTLE_checkSpoilOwner(int itemIndex) {
    // -1 is an empty slot, not an item: it would match every player's empty slots. No used item
    // there means nothing the caller may delete.
    if (itemIndex < 0 || !ITEM_CHECKINDEX(__FILE__, __LINE__, itemIndex)) return 0;
    const int slots = CHAR_itemSlotNum();
    for (int i = 0; i < CHAR_playerNum; ++i) {
        Chara* c = &CHAR_charaArray[i];
        if (!CHAR_getInt(c, CHAR_USE)) continue;
        const int32_t* items = CHAR_itemIndexes(c);
        for (int k = 0; k < slots; ++k) {
            if (items[k] != itemIndex) continue;
            char text[512];
            TRANSLATE_format(text, sizeof text, 684, CHAR_getUseName(c), ITEM_getNamePtrByJudge(itemIndex),
                             itemIndex);
            CONSOLE_yellow("%s:%d %s", kUnit, __LINE__, text);
            return 0;
        }
    }
    return 1;
}

// ---- the knocked-out fighter
// -------------------------------------------------------------------------------

int BATTLE_resistSoulLoss(Chara* p) {
    // The first injury of the battle is resisted outright, and the bit is cleared so that the next
    // one is rolled.
    if (battleFlags(p) & kFlgFirstInjury) {
        CHAR_setInt(p, CHAR_BATTLEFLG, battleFlags(p) & ~kFlgFirstInjury);
        return 1;
    }
    const int injury = CHAR_getInt(p, CHAR_INJURY);
    // The chance is that of losing a soul. Injury 60 is grade 3: a roll of 0 to 79 loses it and 80
    // to 99 resists, while a robe lowers the bound to 40. Without injury the bound is 0, so the
    // result is always 1.
    const int grade = injury <= 0 ? 0 : injury <= 25 ? 1 : injury <= 50 ? 2 : injury <= 75 ? 3 : 4;
    constexpr int kChance[5] = {0, 30, 55, 80, 100};
    constexpr int kRobeChance[5] = {0, 0, 30, 40, 50};
    bool robe = false;
    const int item = CHAR_itemIndexes(p)[kBodySlot];
    if (item != -1 && ITEM_CHECKINDEX(kUnit, __LINE__, item))
        robe = ITEM_getInt(item, ITEMSET_TYPE) == kRobeType && ITEM_itemArray[item].part.equipped == 1;
    const int r = UTIL_random(0, 99);
    return r >= (robe ? kRobeChance[grade] : kChance[grade]) ? 1 : 0;
}

// The lighter fall: a player or pet in a normal battle or a duel keeps its entry and can be
// revived, with smaller losses than BATTLE_onCharaDown takes (charm 2 instead of 5, loyalty a
// tenth or half). What matches no branch above the last leaves the battle.
void BATTLE_onCharaDefeated(int battle, Chara* a, Chara* d) {
    if (!validChara(a) || !validChara(d)) return;
    BattleRecord* b = BATTLE_getRecord(battle);
    if (!b) return;
    const int dNo = BATTLE_getCharaEntryNo(battle, d);
    if (isPlayer(d)) BATTLE_addFame(battle, BATTLE_getCharaEntryNo(battle, a), dNo, BATTLE_FAME_KNOCKEDOUT);
    BATTLE_EnemyTalk(battle, 25, dNo);
    const bool aSpares = battleFlags(a) & kFlgNoPenalty;
    char text[256];
    if (isPlayer(d) && b->type == BATTLE_TYPE_NORMAL) {
        if (!aSpares) {
            lowerTo0(d, CHAR_CHARM, 2);
            if (Chara* pet = battlePet(d))
                CHAR_addPetLoyalty(pet, CHAR_getInt(d, CHAR_LV) <= 10 ? -50 : -100);
        }
        CHAR_setInt(d, CHAR_BATTLECOM1, 0);
        // Here the attacker's battle flag, not the player's, decides whether the change token is
        // written.
        soulLossStep(battle, d, a, true, a);
    } else if (isPet(d) && b->type == BATTLE_TYPE_NORMAL) {
        Chara* owner = petOwner(d);
        if (owner && !(!isEnemy(a) && aSpares))
            CHAR_addPetLoyalty(d, CHAR_getInt(owner, CHAR_LV) <= 10 ? -250 : -500);
        if (owner) addInt(owner, CHAR_DEADPETCOUNT, 1);
        CHAR_setInt(d, CHAR_BATTLECOM1, 0);
        if (isPlayer(a) && !aSpares && CHAR_getInt(a, CHAR_CHARM) < 0) CHAR_setInt(a, CHAR_CHARM, 0);
    } else if ((isPlayer(d) || isPet(d)) && b->type == BATTLE_TYPE_P_vs_P) {
        CHAR_setInt(d, CHAR_BATTLECOM1, 0);
    } else if (b->type == BATTLE_TYPE_P_vs_P) {
        // Any other fighter of a duel stays on the field.
    } else {
        creditKnockOut(a, d);
        debugName(697, d, text, sizeof text);
        BATTLE_sendDebugMsg(battle, text);
        BATTLE_ExitChara(d, battle);
        // This fighter has left its entry, so the clearing of status and links below is for those
        // that stay.
        return;
    }
    BATTLE_clearEntryStatus(d);
    BATTLE_clearEntryLinksTo(battle, d);
    debugName(698, d, text, sizeof text);
    BATTLE_sendDebugMsg(battle, text);
}

// ---- the marks of a fall ------------------------------------------------------------------------------

void BATTLE_markFallen(Chara* fallen, int endLink) {
    CHAR_onFlg(__FILE__, __LINE__, fallen, CHAR_FLG_DIED);
    if (CHAR_getInt(fallen, CHAR_REBIRTHFLAG)) {
        CHAR_setInt(fallen, CHAR_REBIRTHFLAG, 0);
        CHAR_setInt(fallen, CHAR_REBIRTHVIEW, 0);
    }
    // The copy link ends only when the caller asks for it, and only for a player.
    if (endLink && isPlayer(fallen)) endCopyLink(fallen);
    CHAR_getWeaponClass(fallen);
}

// Marks the fighter as out but does not remove it from its entry. For a pet the owner's battle
// slot is freed too; for other kinds that last call does nothing.
void BATTLE_markBlownOff(Chara* blown) {
    addBattleFlags(blown, CHAR_BATTLEFLG_DIEPOINT);
    CHAR_setInt(blown, CHAR_BATTLEMODE, BATTLE_CHARMODE_FINAL);
    BATTLE_takePetFromOwner(blown);
}

void BATTLE_takePetFromOwner(Chara* pet) {
    if (!isPet(pet)) return;
    Chara* owner = CHAR_getPetOwner(pet);
    if (!validChara(owner)) return;
    // The old slot is read before it is set to -1, because the owner must be told which pet left.
    const int old = CHAR_getInt(owner, CHAR_DEFAULTPET);
    CHAR_setInt(owner, CHAR_DEFAULTPET, -1);
    CHAR_setInt(pet, CHAR_PET_DEPARTUREBATTLESTATUS, 0);
    CHAR_sendIsSy(owner, old, kPetLeftBattle);
}

void BATTLE_onCharaDown(int battle, Chara* attacker, Chara* defeated) {
    downRoutine(battle, attacker, defeated, false);
}

// Same path as BATTLE_onCharaDown, but without the fame, charm and loyalty costs; a soul can still
// be lost if the dancer is an enemy.
void BATTLE_onCharaDownDance(int battle, Chara* dancer, Chara* defeated) {
    downRoutine(battle, dancer, defeated, true);
}

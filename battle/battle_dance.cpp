// The dance: one draw picks one of the two effect sets of the dancer's technique (or nothing), a
// target mode names whom it reaches, and one of fourteen effects from a constant table acts on the
// target list: the ailments, a damage-up blessing, a row change, a pet recall, blowing away, a cure,
// a revival and the two sacrifices.

#include "battle/battle_dance.h"

#include <algorithm>
#include <cstdint>

#include "battle/battle_action.h"
#include "battle/battle_apply.h"
#include "battle/battle_attack.h"
#include "battle/battle_entry.h"
#include "battle/battle_fighter.h"
#include "battle/battle_join.h"
#include "battle/battle_knockout.h"
#include "battle/battle_math.h"
#include "battle/battle_movie.h"
#include "battle/battle_position.h"
#include "battle/battle_record.h"
#include "battle/battle_services.h"
#include "battle/battle_techopt.h"
#include "battle/battle_text.h"
#include "battle/battle_turn_values.h"
#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_recalc.h"
#include "char/char_services.h"
#include "char/char_status.h"
#include "core/console.h"
#include "core/random.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "core/util.h"
#include "lua/lua_battle_events.h"
#include "lua/lua_item_events.h"
#include "skill/skill_services.h"
#include "skill/tech.h"

namespace {

using battle_fighter::endCopyLink;
using battle_fighter::isEnemy;
using battle_fighter::isPet;
using battle_fighter::isPlayer;
using battle_fighter::knockedOut;
using battle_fighter::validChara;
using battle_math::toInt;

// Plays one dance from the technique's option text to the battle movie. BATTLE_Dance reads the
// options, draws an effect set, turns its mode into a target and packs the result into a
// DanceCast; the matching row of kDanceEffects then does the work. An effect expands the target
// into a list ended by a negative number, changes the fighters and appends their records, so the
// lead has to be written before it and the end of the list after it. Fighters can leave the battle
// and script hooks receive the list along the way, which is why pointers are checked repeatedly.
constexpr int kMsgPoisoned = 701;    // "%s(%d)中了(%d)毒 \n"
constexpr int kMsgAsleep = 703;      // the catalogue holds no text for it yet: nothing is sent
constexpr int kMsgStoned = 705;      // likewise
constexpr int kMsgDrunk = 707;       // likewise
constexpr int kMsgAmnesia = 711;     // likewise
constexpr int kMsgBlownOut = 697;    // "(%s)被吹走了"
constexpr int kMsgBlownStays = 698;  // "(%s)被吹走了"
constexpr int kMsgSoulBack = 739;    // "%s的魂已招回！|"

constexpr int kListRoom = BATTLE_ACTION_TARGETMAX + 1;
// One past the last row of kDanceEffects, so effectRow finds nothing and the lead goes out without
// an effect. A row added at 14 would be performed by undrawn dances unless this number moves too.
constexpr int kNothingEffect = 14;  // the lead's effect when neither set was drawn
constexpr int kFameDance = BATTLE_FAME_BATTLEEND;
constexpr int kDancerJob = 160;  // job class whose dances earn fame
// resolveTarget adds the side, 0 or 1, to kSideCodeOne, so the two side codes must stay
// consecutive.
constexpr int kSideCodeOne = 40, kSideCodeTwo = 41, kEverybody = 42;
constexpr int kHealKindPlain = 0;         // BattleHealCalculateEvent's kind of a plain heal
constexpr int kDamageKindSacrifice = 12;  // DamageCalculateEvent's kind of the sacrifice

constexpr uint32_t kFlagsBlownAway = 0x80020;
constexpr uint32_t kFlagHit = BATTLE_HITFLG_HIT;
constexpr uint32_t kFlagsDown = BATTLE_HITFLG_DEAD | BATTLE_HITFLG_BLOWAWAY;  // 0x60
constexpr uint32_t kIsSyBattlePet = 0x3000000;

// Battle flag bits (slot CHAR_BATTLEFLG) the revival reads.
constexpr int32_t kFlgSoulsFull = CHAR_BATTLEFLG_SOULSFULL;
constexpr int32_t kFlgSoulGuard = CHAR_BATTLEFLG_SOULKEPT;
constexpr int32_t kFlgSoulLost = CHAR_BATTLEFLG_SOULLOST;
constexpr int kPetStateStandby = 1;                          // pet state (slot 73) waiting beside its owner
constexpr int kPetStateWalking = CHAR_PETWALK_ASKS_TO_WALK;  // kept whenever the state is set
constexpr int kRevivalLow = 20, kRevivalHigh = 30;           // percent of the max HP a revival gives

// ---- the option text ------------------------------------------------------------------------------

struct DanceOptions {
    // P is a set's chance in percent, O its target mode, A its effect and N its amount; N3 and N4
    // are the extra amounts of sets 1 and 2. The default mode of -1 makes a drawn set without an O
    // key end the dance in resolveTarget.
    int p1 = 0, o1 = -1, a1 = -1, n1 = 0;
    int p2 = 0, o2 = -1, a2 = -1, n2 = 0;
    int tu = 0, n3 = 0, n4 = 0;
};
struct DanceKey {
    const char* key;
    int DanceOptions::*field;
};
constexpr DanceKey kDanceKeys[] = {
    {"P1:", &DanceOptions::p1}, {"O1:", &DanceOptions::o1}, {"A1:", &DanceOptions::a1},
    {"N1:", &DanceOptions::n1}, {"P2:", &DanceOptions::p2}, {"O2:", &DanceOptions::o2},
    {"A2:", &DanceOptions::a2}, {"N2:", &DanceOptions::n2}, {"TU:", &DanceOptions::tu},
    {"N3:", &DanceOptions::n3}, {"N4:", &DanceOptions::n4},
};

// Each key that is present is read and handed to the option hook; an absent key keeps its default.
DanceOptions readOptions(Chara* dancer, int row, const char* text) {
    DanceOptions o;
    for (const DanceKey& k : kDanceKeys) {
        int value = 0;
        const TechOptionRead r = BATTLE_readTechOption(text, k.key, &value);
        if (r == TechOptionRead::Absent) continue;
        // A key without a number counts as 0, which differs from an absent key: a bare "O1:"
        // offers mode 0, the dancer itself, while a missing one leaves -1 and no target. What gets
        // stored is the hook's return value.
        if (r == TechOptionRead::NoNumber) value = 0;
        o.*k.field = NPC_Lua_NL_TechOptionCallBack(dancer, row, k.key, value);
    }
    return o;
}

// ---- what one effect works with --------------------------------------------------------------------

struct DanceCast {
    BattleActionItem* actionList;
    int actionCount;
    int battle;
    BattleRecord* record;
    Chara* dancer;
    int dancerEntry;
    int effect;
    int target;  // an entry number or a side code
    int amount;
    int extra;
};

Chara* riderOf(const Chara* pet) {
    Chara* r = CHAR_getPtr<Chara>(pet, CHAR_PET_RIDER_PTR);
    return validChara(r) ? r : nullptr;
}
// A ridden pet stands where its rider stands.
Chara* standIn(Chara* c) {
    if (isPet(c))
        if (Chara* rider = riderOf(c)) return rider;
    return c;
}
int slotPosition(int battle, Chara* c) {
    return BATTLE_getCharaEntryPos(battle, standIn(c));
}
Chara* ownerOf(const Chara* pet) {
    Chara* o = CHAR_getPetOwner(pet);
    return validChara(o) ? o : nullptr;
}
// The player's battle pet (slot 67) when it names a valid pet.
Chara* battlePetOf(Chara* player) {
    const int slot = CHAR_getInt(player, CHAR_DEFAULTPET);
    // petRecall stores -1 in this slot once the pet is back, so the range test has to come before
    // CHAR_getPet.
    if (slot < 0 || slot >= CHAR_MAXPETHAVE) return nullptr;
    Chara* pet = CHAR_getPet(player, slot);
    return validChara(pet) ? pet : nullptr;
}
void addInt(Chara* c, int slot, int delta) {
    CHAR_setInt(c, slot, toInt(static_cast<int64_t>(CHAR_getInt(c, slot)) + delta));
}
int sideOfEntry(int entryNo) {
    // Entries 10 to 19 and BATTLE_ENTRY_EXTRA1 are side 1; any other number, valid or not, falls
    // to side 0.
    return (entryNo >= 10 && entryNo < 20) || entryNo == BATTLE_ENTRY_EXTRA1 ? 1 : 0;
}
bool statusFree(const BattleEntry* e) {
    // Walks the fields from poison to the amnesia flag as one run, so they must stay adjacent in
    // the entry. One running ailment is enough to keep a new one off.
    for (int f = BATTLE_ENTRY_POISON; f <= BATTLE_ENTRY_AMNESIAFLAG; ++f)
        if (e->data[f] > 0) return false;
    return true;
}

// The effect's target list: the expanded target code passed through BattleActionTargetEvent of `by`.
void targetList(const DanceCast& d, int code, int retarget, Chara* by, int* list) {
    // The hook is handed the list after the expansion, so the effects walk the list as the hook
    // leaves it. `by` is the dancer, or the sacrificed fighter in effects 12 and 13.
    BATTLE_expandTargetCode(d.battle, d.dancerEntry, code, list, retarget);
    NPC_Lua_NL_BattleActionTargetCallBack(by, list);
}

// What a knock-out leaves undone on a player: its rebirth look, its copy link, its weapon image.
void playerCleanup(Chara* c) {
    if (!isPlayer(c)) return;
    if (CHAR_getInt(c, CHAR_REBIRTHFLAG) != 0) {
        CHAR_setInt(c, CHAR_REBIRTHFLAG, 0);
        CHAR_setInt(c, CHAR_REBIRTHVIEW, 0);
    }
    endCopyLink(c);
    CHAR_getWeaponClass(c);
}

// ---- effects 0-5: the ailments and amnesia ---------------------------------------------------------

constexpr int kStatusMessages[6] = {kMsgPoisoned, kMsgAsleep, kMsgStoned, kMsgDrunk, 0, kMsgAmnesia};
constexpr int kAmnesiaEffect = 5;

void status(const DanceCast& d) {
    int list[kListRoom];
    targetList(d, d.target, 1, d.dancer, list);
    for (int i = 0; i < BATTLE_ACTION_TARGETMAX && list[i] >= 0; ++i) {
        const int n = list[i];
        Chara* c = BATTLE_getEntryChara(d.battle, n);
        BattleEntry* e = validChara(c) ? BATTLE_getCharaEntry(c) : nullptr;
        uint32_t flags = 0;
        if (e && statusFree(e)) {
            if (d.effect < kAmnesiaEffect) {
                // The effect number doubles as the offset from the poison field: effect 2, stone,
                // writes BATTLE_ENTRY_POISON + 2. The order of these fields must therefore match
                // effects 0 to 4.
                e->data[BATTLE_ENTRY_POISON + d.effect] = d.amount;
                flags = BATTLE_HITFLG_EFFECT;
            } else if (BATTLE_getEntryChara(e) == c) {
                // Amnesia needs something to forget: a pick of 0 leaves the fighter untouched.
                // Otherwise the picked skills and the amount go to separate fields, and the pick
                // is passed on to cancel a command it affects.
                const int forgotten = BATTLE_pickForgottenSkills(c);
                if (forgotten != 0) {
                    e->data[BATTLE_ENTRY_AMNESIAFLAG] = forgotten;
                    e->data[BATTLE_ENTRY_AMNESIA] = d.amount;
                    BATTLE_cancelForgottenCommand(d.battle, c, forgotten, 1);
                    flags = BATTLE_HITFLG_EFFECT;
                }
            }
            if (flags && kStatusMessages[d.effect])
                BATTLE_sendDebugLine(d.battle, kStatusMessages[d.effect], CHAR_getChar(c, CHAR_NAME), n,
                                     d.amount);
        }
        // A record goes out for each listed entry, with flags 0 where the ailment did not take or
        // the entry is empty.
        BATTLE_writeTechFlagRecord(n, flags);
    }
}

// ---- effect 6: damage up -----------------------------------------------------------------------------

void damageUp(const DanceCast& d) {
    int list[kListRoom];
    targetList(d, d.target, 1, d.dancer, list);
    for (int i = 0; i < BATTLE_ACTION_TARGETMAX && list[i] >= 0; ++i) {
        const int n = list[i];
        Chara* c = BATTLE_getEntryChara(d.battle, n);
        if (!validChara(c) || knockedOut(c)) continue;
        const int pos = slotPosition(d.battle, c);
        if (pos < 0 || pos >= BATTLE_ENTRY_MAX) continue;
        // For a ridden pet, pos is the rider's position, so the blessing lands on the entry where
        // the rider stands.
        BattleEntry& e = d.record->side[sideOfEntry(n)].entry[pos];
        // A running blessing is neither renewed nor stacked; such a target is passed over without
        // a record.
        if (!validChara(BATTLE_getEntryChara(&e)) || e.data[BATTLE_ENTRY_DAMAGEUP1] >= 1) continue;
        e.data[BATTLE_ENTRY_DAMAGEUP2] = d.extra;
        // A value of 1 or more here marks the blessing as running, both for the test above and for
        // candidateFits.
        e.data[BATTLE_ENTRY_DAMAGEUP1] = d.amount;
        BATTLE_writeHexField(n);
    }
}

// ---- effect 7: row change ------------------------------------------------------------------------------

int partnerSlot(int f) {
    // Positions 0 to 4 and 5 to 9 are the two rows, so a column is a pair such as 2 and 7.
    return f < 5 ? f + 5 : f - 5;
}

// Plans the moves by position first and carries them out in a second pass, so that the tests on
// who stands where see the field as it was before anyone moved.
void rowChange(const DanceCast& d) {
    int list[kListRoom];
    targetList(d, d.target, 1, d.dancer, list);
    const bool pvp = d.record->type == BATTLE_TYPE_P_vs_P;
    const int s = slotPosition(d.battle, d.dancer);
    int movers[BATTLE_ENTRY_MAX];
    bool dancerMoves[BATTLE_ENTRY_MAX] = {};
    std::fill(std::begin(movers), std::end(movers), -1);
    for (int i = 0; i < BATTLE_ACTION_TARGETMAX && list[i] >= 0; ++i) {
        const int e = list[i];
        if (e >= 2 * BATTLE_ENTRY_MAX) continue;
        Chara* c = BATTLE_getEntryChara(d.battle, e);
        // A pet without a rider gets no move here; a ridden one is planned at its rider's
        // position.
        if (!validChara(c) || knockedOut(c) || (isPet(c) && !riderOf(c))) continue;
        const int f = slotPosition(d.battle, c);
        if (f < 0 || f >= BATTLE_ENTRY_MAX) continue;
        Chara* standing = BATTLE_getEntryChara(&d.record->side[sideOfEntry(e)].entry[f]);
        if (!validChara(standing)) continue;
        // A player 5 positions below the dancer shares its column, so the dancer is entered as the
        // mover in that player's place: with the dancer at 7, this is position 2.
        if (isPlayer(c) && f == s - 5) {
            movers[f] = d.dancerEntry;
            dancerMoves[f] = true;
        } else if (!pvp && isEnemy(standing) && movers[partnerSlot(f)] != -1) {
            // The other row of this column already has a mover, so outside player battles a pair
            // of enemies gets one move instead of two.
            movers[f] = -1;
            dancerMoves[f] = false;
        } else {
            movers[f] = e;
            dancerMoves[f] = false;
        }
    }
    for (int f = 0; f < BATTLE_ENTRY_MAX; ++f) {
        if (movers[f] < 0) continue;
        const int moved = BATTLE_moveToOtherRow(d.actionList, d.battle, movers[f], d.actionCount);
        if (moved < 0) continue;
        // Where the dancer was entered as the mover, its own entry number is recorded instead of
        // the number the move returned.
        BATTLE_writeHexField(dancerMoves[f] ? d.dancerEntry : moved);
    }
}

// ---- effect 8: pet recall ----------------------------------------------------------------------------

void petRecall(const DanceCast& d) {
    int list[kListRoom];
    targetList(d, d.target, 1, d.dancer, list);
    for (int i = 0; i < BATTLE_ACTION_TARGETMAX && list[i] >= 0; ++i) {
        Chara* c = BATTLE_getEntryChara(d.battle, list[i]);
        if (!validChara(c) || knockedOut(c)) continue;
        Chara* pet = c;
        if (isPlayer(c)) {
            // A player stands for its battle pet, and the list entry is overwritten so that the
            // record below names the pet.
            pet = battlePetOf(c);
            if (!pet) continue;
            list[i] = BATTLE_getCharaEntryNo(d.battle, pet);
        }
        if (!isPet(pet) || riderOf(pet)) continue;
        Chara* owner = ownerOf(pet);
        // The exit call comes last in this condition because it acts on the battle; a result other
        // than 0 is taken as a failed exit, and nothing is recorded or changed.
        if (!owner || knockedOut(owner) || BATTLE_ExitPetOfChara(owner, d.battle) != 0) continue;
        // The slot number is saved because it is set to -1 below and CHAR_sendIsSy still needs it.
        // battlePetOf also has to run before that reset, as it finds the pet through the same
        // slot.
        const int old = CHAR_getInt(owner, CHAR_DEFAULTPET);
        Chara* still = battlePetOf(owner);
        if (!still) continue;
        BATTLE_writeHexField(list[i]);
        // Keeps the walking bit and replaces the rest of the state with standby.
        const int kept = CHAR_getInt(still, CHAR_PET_DEPARTUREBATTLESTATUS) & kPetStateWalking;
        CHAR_setInt(still, CHAR_PET_DEPARTUREBATTLESTATUS, kPetStateStandby | kept);
        CHAR_setInt(owner, CHAR_DEFAULTPET, -1);
        CHAR_sendIsSy(owner, old, static_cast<int>(kIsSyBattlePet));
    }
}

// ---- effect 9: blow away -------------------------------------------------------------------------------

void blowAway(const DanceCast& d) {
    int list[kListRoom];
    targetList(d, d.target, 0, d.dancer, list);
    const int attackers[2] = {d.dancerEntry, -1};
    for (int i = 0; i < BATTLE_ACTION_TARGETMAX && list[i] >= 0; ++i) {
        const int n = list[i];
        Chara* c = BATTLE_getEntryChara(d.battle, n);
        if (!validChara(c)) continue;
        // HP goes straight to 0 without a damage calculation, and on a ridden pet the rider falls
        // as well.
        CHAR_setInt(c, CHAR_HP, 0);
        if (isPet(c))
            if (Chara* rider = riderOf(c)) {
                CHAR_setInt(rider, CHAR_HP, 0);
                CHAR_setInt(c, CHAR_PET_RIDEHP, 0);
            }
        BATTLE_handleDefeat(d.battle, d.dancer, c, attackers);
        CHAR_onFlg(__FILE__, __LINE__, c, CHAR_FLG_DIED);
        playerCleanup(c);
        if (validChara(d.dancer) && validChara(c)) {
            BATTLE_EnemyTalk(d.battle, 25, BATTLE_getCharaEntryNo(d.battle, c));
            const bool playerOrPet = isPlayer(c) || isPet(c);
            const int type = d.record->type;
            // Players and pets in a normal battle, and all fighters in a player battle, keep their
            // entry; their ailments and the links to them are cleared. Others, such as enemies in
            // a normal battle, raise the dancer's kill count and leave the battle.
            if ((playerOrPet && type == BATTLE_TYPE_NORMAL) || type == BATTLE_TYPE_P_vs_P) {
                if (isPet(c) && type == BATTLE_TYPE_NORMAL)
                    if (Chara* owner = ownerOf(c)) addInt(owner, CHAR_DEADPETCOUNT, 1);
                if (playerOrPet) CHAR_setInt(c, CHAR_BATTLECOM1, BATTLE_COM_NONE);
                BATTLE_clearEntryStatus(c);
                BATTLE_clearEntryLinksTo(d.battle, c);
                BATTLE_sendDebugLine(d.battle, kMsgBlownStays, CHAR_getChar(c, CHAR_NAME));
            } else {
                addInt(d.dancer, CHAR_KILLPETCOUNT, 1);
                BATTLE_sendDebugLine(d.battle, kMsgBlownOut, CHAR_getChar(c, CHAR_NAME));
                // Comes after the debug line, which still reads the name from c.
                BATTLE_ExitChara(c, d.battle);
            }
        }
        // Uses the entry number from the list, because c may have left the battle by now.
        BATTLE_writeTechFlagRecord(n, kFlagsBlownAway);
    }
}

// ---- effect 10: cure -------------------------------------------------------------------------------------

constexpr int kCuredInts[] = {BATTLE_ENTRY_POISON, BATTLE_ENTRY_SLEEP,     BATTLE_ENTRY_STONE,
                              BATTLE_ENTRY_DRUNK,  BATTLE_ENTRY_CONFUSION, BATTLE_ENTRY_AMNESIAFLAG};

void cure(const DanceCast& d) {
    int list[kListRoom];
    targetList(d, d.target, 0, d.dancer, list);
    if (!validChara(d.dancer)) return;
    for (int i = 0; i < BATTLE_ACTION_TARGETMAX && list[i] >= 0; ++i) {
        Chara* c = BATTLE_getEntryChara(d.battle, list[i]);
        BattleEntry* e = validChara(c) ? BATTLE_getCharaEntry(c) : nullptr;
        if (!e) continue;
        bool any = false;
        for (int f : kCuredInts)
            if (e->data[f] > 0) {
                e->data[f] = 0;
                any = true;
            }
        // Unlike status, this writes a record just for a fighter who lost at least one ailment.
        if (any) BATTLE_writeTechFlagRecord(list[i], BATTLE_HITFLG_EFFECT);
    }
}

// ---- effect 11: revival -----------------------------------------------------------------------------------

// A revived player whose soul went in this battle gets it back, unless its soul stays lost.
void soulBack(Chara* p) {
    const int flags = CHAR_getInt(p, CHAR_BATTLEFLG);
    // This return comes before the line that clears the lost flag, so under the guard flag a lost
    // soul stays marked as lost.
    if (!isPlayer(p) || (flags & kFlgSoulGuard)) return;
    if (CHAR_getInt(p, CHAR_PENALTY) > 0 && (flags & kFlgSoulLost)) {
        // With the full flag the count is set to 5 and no message is written; otherwise it drops
        // by one, so 3 becomes 2, and a line announces it.
        if (flags & kFlgSoulsFull) {
            CHAR_setInt(p, CHAR_PENALTY, 5);
        } else {
            CHAR_setInt(p, CHAR_PENALTY, CHAR_getInt(p, CHAR_PENALTY) - 1);
            // The name buffer has room for escaping to double each character, plus the terminator.
            char name[CHAR_STRING_LEN * 2 + 1], text[256];
            UTIL_escapeField(CHAR_getChar(p, CHAR_NAME), name, sizeof name);
            TRANSLATE_format(text, sizeof text, kMsgSoulBack, name);
            BATTLE_speechAppendf("CHT|14|%X|3|0|%s", 4u, text);
        }
    }
    // Clearing the flag keeps a second revival from giving another soul back for the same loss.
    CHAR_setInt(p, CHAR_BATTLEFLG, CHAR_getInt(p, CHAR_BATTLEFLG) & ~kFlgSoulLost);
}

void revival(const DanceCast& d) {
    int list[kListRoom];
    // The targets here are fallen fighters, so the list comes from a different expansion than in
    // the other effects, which go through targetList.
    BATTLE_expandPresentTargets(d.battle, d.dancerEntry, d.target, list);
    NPC_Lua_NL_BattleActionTargetCallBack(d.dancer, list);
    if (!validChara(d.dancer)) return;
    for (int i = 0; i < BATTLE_ACTION_TARGETMAX && list[i] >= 0; ++i) {
        const int n = list[i];
        Chara* c = BATTLE_getEntryChara(d.battle, n);
        if (!validChara(c)) {
            CONSOLE_printf("%s:%d ERROR: toch is null %d %d\n", __FILE__, __LINE__, d.battle, n);
            continue;
        }
        if (c == d.dancer) continue;
        if (!knockedOut(c)) {
            // A fighter still standing is recorded with zero flags and a zero value, and its HP is
            // not touched.
            BATTLE_movieAppendf("%X|f%X|%X|", static_cast<unsigned>(n), 0u, 0u);
            continue;
        }
        const int p = UTIL_random(kRevivalLow, kRevivalHigh);
        const int maxHp = CHAR_getInt(c, CHAR_MAXHP);
        // With p at 25 and a maximum of 1000 HP the revival offers 250. The script hook's result
        // takes the place of that amount, and std::max then makes sure that at least 1 HP is
        // added.
        const int heal = toInt(static_cast<double>(static_cast<float>(p * 0.01) * maxHp));
        const int t = NPC_Lua_NL_BattleHealCalculateCallBack(d.dancer, c, heal, kHealKindPlain);
        const int h = toInt(static_cast<int64_t>(CHAR_getInt(c, CHAR_HP)) + std::max(1, t));
        CHAR_setInt(c, CHAR_HP, std::min(maxHp, h));
        // Raising the HP does not take off the died flag set at the fall, so it is cleared
        // separately.
        CHAR_offFlg(__FILE__, __LINE__, c, CHAR_FLG_DIED);
        soulBack(c);
        BATTLE_movieAppendf("%X|f%X|%X|", static_cast<unsigned>(n), BATTLE_HITFLG_EFFECT,
                            static_cast<unsigned>(h));
        // Help points are credited for pets revived in a normal battle, and the revival count just
        // to a dancer who is a player.
        if (d.record->type == BATTLE_TYPE_NORMAL && isPet(c)) {
            addInt(d.dancer, CHAR_HELPPOINT, 1);
            if (isPlayer(d.dancer)) addInt(d.dancer, CHAR_RESURRECTPETCOUNT, 1);
        }
    }
}

// ---- effects 12 and 13: the sacrifices -----------------------------------------------------------------

// The sacrificed fighter falls and leaves the field.
void sacrificeDeath(const DanceCast& d, Chara* s) {
    // The fighter is passed as its own attacker in the calls below. HP and the died flag are set
    // before the injury and down handling run.
    CHAR_setInt(s, CHAR_HP, 0);
    BATTLE_markBlownOff(s);
    CHAR_onFlg(__FILE__, __LINE__, s, CHAR_FLG_DIED);
    playerCleanup(s);
    BATTLE_applyInjury(s, s, 0, 0);
    // Player battles also charge the duel penalty and send the points, ahead of the down handling,
    // because both calls still look up s in this battle.
    if (d.record->type == BATTLE_TYPE_P_vs_P) {
        BATTLE_duelDeathPenalty(d.battle, s);
        CHAR_sendDuelPoint(d.battle, CHAR_getInt(s, CHAR_BATTLESIDE), BATTLE_getCharaEntryPos(d.battle, s));
    }
    BATTLE_onCharaDownDance(d.battle, s, s);
}

// The sacrificed fighter of the target entry, or null for a side code or an empty entry.
Chara* sacrificed(const DanceCast& d) {
    // Side codes start at 40, so the range test turns the modes for a whole side or everybody into
    // null, and the sacrifice does nothing.
    if (d.target < 0 || d.target >= 2 * BATTLE_ENTRY_MAX) return nullptr;
    Chara* s = BATTLE_getEntryChara(d.battle, d.target);
    return validChara(s) ? s : nullptr;
}

// One share of the sacrifice on T: its new HP, the overkill that may blow it away, its fall. The
// record's flags.
uint32_t sacrificeHit(const DanceCast& d, Chara* s, Chara* t, int h) {
    // The new HP is formed in 64 bits, so a large h cannot wrap around. A result other than
    // BATTLE_DAMAGE_APPLIED means that the target is blown away.
    const bool blown = BATTLE_applyPlainHitHp(t, static_cast<int64_t>(CHAR_getInt(t, CHAR_HP)) - h, h) !=
                       BATTLE_DAMAGE_APPLIED;

    uint32_t flags = kFlagHit | BATTLE_wakeByHit(t);
    if (CHAR_getInt(t, CHAR_HP) >= 1) return flags;
    CHAR_setInt(t, CHAR_HP, 0);
    int injured;
    // Both branches flag the fall, clean up and count it. The blown one also marks the target,
    // passes 0 instead of 1 to the injury call and reports through BATTLE_onCharaDown, after which
    // t may be gone.
    if (blown) {
        BATTLE_markBlownOff(t);
        CHAR_onFlg(__FILE__, __LINE__, t, CHAR_FLG_DIED);
        playerCleanup(t);
        addInt(t, CHAR_DEADCOUNT, 1);
        injured = BATTLE_applyInjury(t, s, 0, 0);
        BATTLE_onCharaDown(d.battle, s, t);
        flags |= kFlagsDown;
    } else {
        CHAR_onFlg(__FILE__, __LINE__, t, CHAR_FLG_DIED);
        playerCleanup(t);
        addInt(t, CHAR_DEADCOUNT, 1);
        injured = BATTLE_applyInjury(t, s, 1, 0);
        BATTLE_onCharaDefeated(d.battle, s, t);
        flags |= BATTLE_HITFLG_DEAD;
    }
    // A return of 0 from BATTLE_applyInjury, not a non-zero one, is what sets the injured flag.
    if (injured == 0) flags |= BATTLE_HITFLG_INJURED;
    return flags;
}

void sacrifice(const DanceCast& d) {
    Chara* s = sacrificed(d);
    if (!s) return;
    int list[kListRoom];
    // Aims at the side opposite the sacrificed fighter: an entry below BATTLE_ENTRY_MAX is on the
    // first side, so code 41 is used.
    targetList(d, d.target < BATTLE_ENTRY_MAX ? kSideCodeTwo : kSideCodeOne, 0, s, list);
    int n = 0;
    while (n < BATTLE_ACTION_TARGETMAX && list[n] >= 0) ++n;
    // With an empty list the fighter is spared and no record is written.
    if (n == 0) return;
    BATTLE_writeHexField(d.target);
    // The starting share is the current HP divided over the listed entries: 900 HP on 3 targets is
    // 300 each, and 2 HP on 5 targets is raised from 0 to 1. An entry that turns out to be empty
    // still counts in n, so its share is lost.
    int h = std::max(1, CHAR_getInt(s, CHAR_HP) / n);
    for (int i = 0; i < n; ++i) {
        Chara* t = BATTLE_getEntryChara(d.battle, list[i]);
        if (!validChara(t)) continue;
        h = NPC_Lua_NL_DamageCalculateCallBack(s, t, h, kDamageKindSacrifice, 0);
        uint32_t flags = sacrificeHit(d, s, t, h);
        // An enemy blown off the field may be gone by now: only a fighter still there wears its gear.
        const bool still = validChara(t);
        if (still) {
            BATTLE_wearEquipmentOf(t);
            // Breakage is rolled before the record, as its result is part of the flags, and
            // applied after the record is written.
            flags += static_cast<uint32_t>(BATTLE_rollEquipmentBreak(s, t));
        }
        BATTLE_writeTechRecord(list[i], flags, h);
        if (still) BATTLE_applyEquipmentBreak(s, t);
    }
    // The fighter falls after the loop, because the hook and the hits above still use it as the
    // attacker.
    sacrificeDeath(d, s);
}

void sacrificeHeal(const DanceCast& d) {
    Chara* s = sacrificed(d);
    if (!s) return;
    int list[kListRoom];
    targetList(d, d.target < BATTLE_ENTRY_MAX ? kSideCodeOne : kSideCodeTwo, 0, s, list);
    BATTLE_writeHexField(d.target);
    for (int i = 0; i < BATTLE_ACTION_TARGETMAX && list[i] >= 0; ++i) {
        Chara* c = BATTLE_getEntryChara(d.battle, list[i]);
        if (!validChara(c) || c == s) continue;
        const int old = CHAR_getInt(c, CHAR_HP);
        const int maxHp = CHAR_getInt(c, CHAR_MAXHP);
        CHAR_setInt(c, CHAR_HP, maxHp);
        if (isPet(c))
            if (Chara* rider = riderOf(c)) {
                CHAR_setInt(rider, CHAR_HP, CHAR_getInt(rider, CHAR_MAXHP));
                CHAR_setInt(c, CHAR_PET_RIDEHP, CHAR_getInt(c, CHAR_PET_RIDEHPMAX));
            }
        // Records the HP gained by c itself; a rider's gain is not included.
        BATTLE_writeTechRecord(list[i], kFlagHit, toInt(static_cast<int64_t>(maxHp) - old));
    }
    // Unlike in sacrifice, the fighter falls even when the list holds nobody to heal.
    sacrificeDeath(d, s);
}

// ---- the effect table ------------------------------------------------------------------------------------

// Whom BATTLE_pickDanceTarget offers for an effect.
enum class Pick { Any, NotBlessed, Pets, Nobody };

struct DanceEffect {
    void (*apply)(const DanceCast&);
    // Read by BATTLE_pickDanceTarget, so it matters for the two pick modes and not for self, a
    // whole side or everybody.
    Pick pick;
};
constexpr DanceEffect kDanceEffects[] = {
    {status, Pick::Any},           // 0 poison
    {status, Pick::Any},           // 1 sleep
    {status, Pick::Any},           // 2 stone
    {status, Pick::Any},           // 3 drunk
    {status, Pick::Any},           // 4 confusion
    {status, Pick::Any},           // 5 amnesia
    {damageUp, Pick::NotBlessed},  // 6 damage up
    {rowChange, Pick::Any},        // 7 row change
    {petRecall, Pick::Pets},       // 8 pet recall
    {blowAway, Pick::Any},         // 9 blow away
    {cure, Pick::Any},             // 10 cure
    {revival, Pick::Nobody},       // 11 revival
    {sacrifice, Pick::Any},        // 12 sacrifice
    {sacrificeHeal, Pick::Any},    // 13 sacrifice heal
};
constexpr int kEffectCount = static_cast<int>(sizeof kDanceEffects / sizeof kDanceEffects[0]);

// Null covers both -1, from a set without an A key, and kNothingEffect; callers take it as no
// effect.
const DanceEffect* effectRow(int effect) {
    return effect >= 0 && effect < kEffectCount ? &kDanceEffects[effect] : nullptr;
}

// ---- target modes ---------------------------------------------------------------------------------------

enum class Aim { Self, PickOwn, OwnSide, PickOther, OtherSide, Everybody };
// Indexed by the O1 or O2 value, 0 to 5, so reordering it changes what existing option texts mean.
constexpr Aim kTargetModes[] = {Aim::Self,      Aim::PickOwn,   Aim::OwnSide,
                                Aim::PickOther, Aim::OtherSide, Aim::Everybody};
constexpr int kModeCount = static_cast<int>(sizeof kTargetModes / sizeof kTargetModes[0]);

// The target of a mode: an entry number, a side code, or -1 when the dance ends here.
int resolveTarget(int battle, int dancerEntry, int mode, int effect) {
    if (mode < 0 || mode >= kModeCount) return -1;
    const int own = sideOfEntry(dancerEntry);
    switch (kTargetModes[mode]) {
        case Aim::Self:
            return dancerEntry;
        case Aim::PickOwn:
            return BATTLE_pickDanceTarget(battle, own, effect);
        case Aim::OwnSide:
            return kSideCodeOne + own;
        case Aim::PickOther:
            return BATTLE_pickDanceTarget(battle, 1 - own, effect);
        case Aim::OtherSide:
            return kSideCodeOne + (1 - own);
        case Aim::Everybody:
            return kEverybody;
    }
    return -1;
}

bool candidateFits(Pick pick, const BattleEntry& e, Chara* c) {
    switch (pick) {
        case Pick::Any:
            return true;
        case Pick::NotBlessed:
            return e.data[BATTLE_ENTRY_DAMAGEUP1] <= 0;
        case Pick::Pets:
            return isPet(c);
        case Pick::Nobody:
            // Revival offers no candidate, so with a pick mode the dance ends without a target; it
            // needs a side or everybody mode to reach anyone.
            return false;
    }
    return false;
}

}  // namespace

int BATTLE_pickDanceTarget(int battle, int side, int effect) {
    BattleRecord* record = BATTLE_getRecord(battle);
    if (!record || side < 0 || side > 1) return -1;
    const DanceEffect* row = effectRow(effect);
    const Pick pick = row ? row->pick : Pick::Nobody;
    int candidates[BATTLE_ENTRY_MAX];
    int n = 0;
    // Filled for Pick::NotBlessed alone; a fighter rejected by another pick does not come back as
    // a fallback.
    int lastBlessed = -1;
    for (const BattleEntry& e : record->side[side].entry) {
        Chara* c = BATTLE_getEntryChara(&e);
        if (!c || !CHAR_CheckCharPointer(c) || knockedOut(c)) continue;
        const int number = BATTLE_getCharaEntryNo(battle, c);
        if (candidateFits(pick, e, c))
            candidates[n++] = number;
        else if (pick == Pick::NotBlessed)
            lastBlessed = number;
    }
    // With everybody blessed already, the last blessed one is danced on again.
    if (n == 0 && lastBlessed >= 0) candidates[n++] = lastBlessed;
    if (n == 0) return -1;
    return candidates[UTIL_random(0, n - 1)];
}

void BATTLE_Dance(BattleActionItem* actionList, int battle, int entryNo, int actionCount) {
    BattleRecord* record = BATTLE_getRecord(battle);
    Chara* dancer = BATTLE_getEntryChara(battle, entryNo);
    if (!record || !validChara(dancer)) return;
    const int techId = CHAR_getInt(dancer, CHAR_BATTLECOM3);
    const int row = TECH_getTechIndex(techId);
    const char* text = row >= 0 ? TECH_getOptionString(row) : nullptr;
    // An unknown technique or an empty option text ends the turn here with nothing written.
    if (!text || !*text) return;
    const DanceOptions o = readOptions(dancer, row, text);

    DanceCast d{actionList, actionCount, battle, record, dancer, entryNo, kNothingEffect, entryNo, 0, 0};
    // One draw serves both sets: with P1 at 30 and P2 at 50, 0 to 29 takes the first, 30 to 79 the
    // second and 80 to 99 neither.
    const int v = UTIL_random(0, 99);
    bool drawn = true;
    int mode = -1;
    if (v < o.p1) {
        mode = o.o1;
        d.effect = o.a1;
        d.amount = o.n1;
        d.extra = o.n3;
    } else if (v < o.p1 + o.p2) {
        mode = o.o2;
        d.effect = o.a2;
        d.amount = o.n2;
        d.extra = o.n4;
    } else {
        drawn = false;
    }
    if (drawn) {
        d.target = resolveTarget(battle, entryNo, mode, d.effect);
        // Without a target the dance stops before the fame, the lead and the turn count, so
        // nothing reaches the movie.
        if (d.target < 0) return;
    }

    // Fame is also earned when neither set was drawn.
    if (isPlayer(dancer) && CHAR_getInt(dancer, CHAR_JOBANCESTRY) == kDancerJob)
        BATTLE_addFame(battle, entryNo, entryNo, kFameDance);
    BATTLE_writeSkillLeadDance(techId, TECH_getFpConsume(dancer), 0, d.effect, entryNo);
    if (const DanceEffect* effect = effectRow(d.effect)) effect->apply(d);
    BATTLE_writeEndList();

    // The effect may have removed the dancer, so the pointer is checked again before its entry is
    // used.
    if (!validChara(dancer)) return;
    BattleEntry* own = BATTLE_getCharaEntry(dancer);
    // The TU value is stored after the effect, and also when neither set was drawn.
    if (own && validChara(BATTLE_getEntryChara(own))) own->data[BATTLE_ENTRY_DANCETURN] = o.tu;
}

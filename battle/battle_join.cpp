// Entering and leaving a battle: one character, a party, a player joining a running battle; the exit
// that undoes what the battle changed on a character; the idle kick, the client's request to leave,
// the reset after the battle; the duel-point penalties and the pets' standby count.

#include "battle/battle_join.h"

#include <cstdio>
#include <cstring>

#include "battle/battle_command.h"
#include "battle/battle_entry.h"
#include "battle/battle_fighter.h"
#include "battle/battle_knockout.h"
#include "battle/battle_record.h"
#include "battle/battle_text.h"
#include "battle/battle_turn_values.h"
#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_fever.h"
#include "char/char_item_send.h"
#include "char/char_party.h"
#include "char/char_pool.h"
#include "char/char_recalc.h"
#include "char/char_send.h"
#include "char/char_services.h"
#include "char/char_view.h"
#include "char/pet.h"
#include "core/console.h"
#include "core/server.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "core/util.h"
#include "item/item.h"
#include "lua/lua_battle_events.h"
#include "map/map_floor.h"
#include "net/connect.h"
#include "net/kwel_send.h"
#include "skill/skill_services.h"

namespace {

constexpr const char* kSrc = "battle/battle_join";

// Result codes shared by the entry and exit calls; 0 is success. BATTLE_ExitPetOfChara hands the
// exit codes back negated, so a new code must stay positive to remain distinguishable there.
constexpr int kEntered = 0;
constexpr int kNotInUse = 2;
constexpr int kNoSide = 3;
constexpr int kFull = 4;
constexpr int kWrongSide = 5;
constexpr int kBadChara = 6;
constexpr int kBadBattle = 7;

// Equipment takes the first slots of CHAR_ITEMINDEX, 8 on a player and 5 on a pet. A player's
// carried items follow from slot 8, where the detector search starts.
constexpr int kPlayerEquip = 8;
constexpr int kPetEquip = 5;
constexpr int kDetectorEffect = 14;
constexpr int kIdleSeconds = 420;
constexpr int kDuelFeverSeconds = 10800;
// Standby and battle are compared as whole values, while walking is tested as a bit. A state of
// 0x11 therefore counts as walking but not as standby.
constexpr int kPetStateStandby = 1;
constexpr int kPetStateBattle = 2;
constexpr int kPetStateWalk = 0x10;
constexpr int kSkillRide = 1009;
constexpr int kTechDuelRemount = 26500;
constexpr int kNotSaved = -1;  // a pet state the duel's entry did not keep
// Held in 64 bits so that the logout sum can be compared with it before being narrowed to the
// 32-bit field.
constexpr int64_t kDuelPointMax = 100000000;
constexpr int kActLevelUp = 47;
constexpr int kActPetLevelUp = 49;

constexpr int kMsgTimeOut = 645;
constexpr int kMsgServerTime = 646;
constexpr int kMsgUnknownKind = 666;
constexpr int kMsgJoined = 668;
constexpr int kMsgCannotJoin = 669;
constexpr int kMsgStopWatching = 680;
constexpr int kMsgUnidentified = 754;
constexpr int kMsgLevelOne = 755;

// Allowance of standby commands by the turn a battle ended in (turns 1-29).
constexpr int kStandbyAllowance[29] = {1, 1,  1,  2,  2,  3,  4,  4,  5,  5,  6,  6,  7,  7, 8,
                                       9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 18, 18, 19, 19};

using battle_fighter::kindOf;
using battle_fighter::knockedOut;
using battle_fighter::validChara;

// Only the flag goes; HP stays as it is, so a caller that needs a living character raises HP
// itself.
void clearKnockOut(Chara* c) {
    c->data[CHAR_FLG] &= ~(1 << CHAR_FLG_DIED);
}
// Pets and enemies give -1, so callers need just one test, fd >= 0, before sending.
int fdOf(Chara* c) {
    return kindOf(c) == CHAR_TYPEPLAYER ? CONNECT_getFdFromChar(c) : -1;
}
// The range check lets callers pass a stored slot directly, including the -1 that stands for no
// ride, default or walking pet.
Chara* petOf(Chara* player, int slot) {
    if (slot < 0 || slot >= CHAR_MAXPETHAVE) return nullptr;
    Chara* pet = CHAR_getPet(player, slot);
    return validChara(pet) ? pet : nullptr;
}
int equipCount(const Chara* c) {
    return kindOf(c) == CHAR_TYPEPLAYER ? kPlayerEquip : kPetEquip;
}
// Index 0 is refused along with -1 and anything past the end of the table, so an empty slot never
// reaches the item calls.
bool itemInTable(int index) {
    return index > 0 && index < ITEM_itemNum;
}
// The pet slot of a pet in its owner's list, or -1.
int petSlotOf(Chara* owner, const Chara* pet) {
    for (int i = 0; i < CHAR_MAXPETHAVE; ++i)
        if (owner && CHAR_getPet(owner, i) == pet) return i;
    return -1;
}
void sendAction(Chara* c, int action, int value) {
    CHAR_sendWalkToAround(c->data[CHAR_OBJINDEX], action, &value, 1);
}
// Relies on the status fields being contiguous from BATTLE_ENTRY_POISON to
// BATTLE_ENTRY_RECOVERYTURN; a field inserted between them is zeroed too.
void clearStatusInts(BattleEntry& e) {
    for (int i = BATTLE_ENTRY_POISON; i <= BATTLE_ENTRY_RECOVERYTURN; ++i) e.data[i] = 0;
}
// The side is used as an index without a check, so it must already be known to be 0 or 1.
bool isPlayerSide(const BattleRecord& r, int side) {
    return r.side[side].enemySide == 0;
}

// The level-1 detector of the creator's party: one use of the first identified detector item of each
// member; 755 to the party when any use was spent.
void warnLevelOne(BattleRecord& r, Chara* enemy) {
    Chara* creator = r.creator;
    // Each level-1 enemy that enters runs this separately, so two of them can cost a member two
    // uses. With 8 slots or fewer there is nothing beyond the equipment to search.
    if (!validChara(creator) || kindOf(enemy) != CHAR_TYPEENEMY || enemy->data[CHAR_LV] != 1 ||
        CHAR_itemSlotNum() <= 8)
        return;
    // Unfilled places stay null and are skipped by the validity tests in both loops below.
    Chara* members[CHAR_PARTYMAX] = {};
    const int mode = creator->data[CHAR_PARTYMODE];
    if (mode == CHAR_PARTY_LEADER) {
        for (int p = 0; p < CHAR_PARTYMAX; ++p) members[p] = CHAR_partyMember(creator, p);
    } else if (mode == CHAR_PARTY_NONE) {
        members[0] = creator;
    } else {
        return;  // a party member looks nowhere
    }
    bool spent = false;
    for (Chara* m : members) {
        if (!validChara(m)) continue;
        for (int slot = 8; slot < CHAR_itemSlotNum(); ++slot) {
            const int item = m->data[CHAR_ITEMINDEX + slot];
            if (!itemInTable(item) || ITEM_getInt(item, ITEMSET_SPECIALEFFECT) != kDetectorEffect) continue;
            if (ITEM_getInt(item, ITEMSET_LEAKLEVEL) == 0) {
                CHAR_talkToCliNoSpeaker(m, TRANSLATE_getText(kMsgUnidentified), 0);
                // An unidentified detector spends nothing and does not end the search, so a later
                // identified one in the same bag can still work.
                continue;
            }
            const int durability = ITEM_getInt(item, ITEMSET_DURABILITY);
            // The last use removes the item: durability 3 is written back as 2, while 1 empties
            // the slot and deletes the item. The slot is emptied first, so the bag never holds the
            // index of a deleted item.
            if (durability <= 1) {
                m->data[CHAR_ITEMINDEX + slot] = -1;
                ITEM_deleteItem(item, kSrc, __LINE__);
            } else {
                ITEM_setInt(item, ITEMSET_DURABILITY, durability - 1);
            }
            // Sent after either branch, so the client sees the lower durability or the emptied
            // slot.
            CHAR_sendItemDataOne(m, slot);
            spent = true;
            // Ends the search for this member only; the next member still spends a use of its own.
            break;
        }
    }
    if (!spent) return;
    const char* text = TRANSLATE_format(nullptr, 0, kMsgLevelOne, CHAR_getChar(enemy, CHAR_NAME));
    for (Chara* m : members)
        if (validChara(m)) CHAR_sendSystemMessage(m, text);
}

// A duel keeps the player's and its pets' values to give them back at the exit, and starts everyone
// at full HP and half FP.
void prepareDuel(Chara* c) {
    // Everything is copied before anything is changed. A value added to the duel's reset must be
    // saved up here and given back in restoreAfterDuel.
    c->data[CHAR_DUELHP] = c->data[CHAR_HP];
    c->data[CHAR_DUELFP] = c->data[CHAR_FP];
    c->data[CHAR_DUELINJURY] = c->data[CHAR_INJURY];
    c->data[CHAR_DUELFEVERHAVETIME] = c->data[CHAR_FEVERHAVETIME];
    // Whether fever is running has to be read before CHAR_feverStop; the exit restarts it only if
    // this was 1.
    c->data[CHAR_DUELFEVERON] = CHAR_isFeverTime(c) ? 1 : 0;
    CHAR_feverStop(c);
    // The duel runs with its own three hours of fever time (10800 seconds); the player's real
    // remainder was saved above.
    c->data[CHAR_FEVERHAVETIME] = kDuelFeverSeconds;
    CHAR_sendFeverTime(c);
    c->data[CHAR_DUELRIDEPET] = c->data[CHAR_RIDEPET];
    c->data[CHAR_DUELRIDESTEPS] = c->data[CHAR_RIDESTEPS];
    c->data[CHAR_HP] = c->data[CHAR_MAXHP];
    // The maximum itself is halved, not just the current FP: 301 becomes 150, and 1 becomes 0.
    // That is why the exit recalculates the parameters before it uses MAXFP as a limit.
    c->data[CHAR_MAXFP] = c->data[CHAR_MAXFP] / 2 > 0 ? c->data[CHAR_MAXFP] / 2 : 0;
    c->data[CHAR_FP] = c->data[CHAR_MAXFP];
    CHAR_sendStatus(c, 0x10);
    for (int i = 0; i < CHAR_MAXPETHAVE; ++i) {
        // The exit gives back only what was kept here: an older duel's values stay untouched.
        c->data[CHAR_DUELPETSTATE + i] = kNotSaved;
        Chara* pet = petOf(c, i);
        if (!pet || knockedOut(pet)) continue;
        const int state = pet->data[CHAR_PET_DEPARTUREBATTLESTATUS];
        c->data[CHAR_DUELPETSTATE + i] = state;
        // A pet with state 0 keeps its state but not its values. The cleared CHAR_PET_DUELFLG
        // tells the exit not to copy these zeros into its HP and FP.
        if (state == 0) {
            pet->data[CHAR_PET_DUELHP] = 0;
            pet->data[CHAR_PET_DUELFP] = 0;
            pet->data[CHAR_PET_DUELFLG] = 0;
            continue;
        }
        // Marks that real values are stored below, which restoreAfterDuel checks before writing
        // them back.
        pet->data[CHAR_PET_DUELFLG] = 1;
        pet->data[CHAR_PET_DUELHP] = pet->data[CHAR_HP];
        pet->data[CHAR_PET_DUELFP] = pet->data[CHAR_FP];
        pet->data[CHAR_PET_DUELINJURY] = pet->data[CHAR_INJURY];
        pet->data[CHAR_MAXFP] = pet->data[CHAR_MAXFP] / 2 > 0 ? pet->data[CHAR_MAXFP] / 2 : 0;
        pet->data[CHAR_HP] = pet->data[CHAR_MAXHP];
        pet->data[CHAR_FP] = pet->data[CHAR_MAXFP];
        CHAR_sendPetDataMask(c, i, 0x1000060);
    }
}

// The values kept at the duel's entry come back.
void restoreAfterDuel(Chara* c) {
    // The duel flag is down only while the parameters are recalculated. It goes back to 1 because
    // BATTLE_ResetCharaBattleState reads it later to pick the duel's closing action, and clears it
    // there.
    c->data[CHAR_DUELFLG] = 0;
    CHAR_updateParameters(c);
    c->data[CHAR_DUELFLG] = 1;
    c->data[CHAR_HP] = c->data[CHAR_DUELHP];
    // The kept FP is limited by the maximum just recalculated: 180 kept against a maximum of 150
    // gives 150.
    c->data[CHAR_FP] =
        c->data[CHAR_DUELFP] < c->data[CHAR_MAXFP] ? c->data[CHAR_DUELFP] : c->data[CHAR_MAXFP];
    c->data[CHAR_INJURY] = c->data[CHAR_DUELINJURY];
    c->data[CHAR_FEVERHAVETIME] = c->data[CHAR_DUELFEVERHAVETIME];
    // Started after the saved time is back, so fever resumes with the player's own remainder and
    // not with the duel's three hours.
    if (c->data[CHAR_DUELFEVERON]) CHAR_feverStart(c);
    // Both slots are rebuilt from the pets' states in the loop below. They stay -1 if no pet
    // matches, and the highest matching slot wins if several do.
    c->data[CHAR_DEFAULTPET] = -1;
    c->data[CHAR_WALKINGPET] = -1;
    for (int i = 0; i < CHAR_MAXPETHAVE; ++i) {
        Chara* pet = petOf(c, i);
        if (!pet) continue;
        clearKnockOut(pet);
        // A pet the entry did not keep (knocked out then, or got since) keeps its own state and values.
        const bool kept = c->data[CHAR_DUELPETSTATE + i] != kNotSaved;
        // The kept state is written first, so the state read on the next line is the one from
        // before the duel for a kept pet and the current one for any other.
        if (kept) pet->data[CHAR_PET_DEPARTUREBATTLESTATUS] = c->data[CHAR_DUELPETSTATE + i];
        const int state = pet->data[CHAR_PET_DEPARTUREBATTLESTATUS];
        if (state == kPetStateBattle) c->data[CHAR_DEFAULTPET] = i;
        if (state & kPetStateWalk) c->data[CHAR_WALKINGPET] = i;
        // The mark is read before it is cleared, since the test below still needs it.
        const bool saved = pet->data[CHAR_PET_DUELFLG] != 0;
        pet->data[CHAR_PET_DUELFLG] = 0;
        // Recalculation comes before HP, FP and injury are put back, so the kept values are the
        // last ones written.
        CHAR_updateParameters(pet);
        if (kept && (state != 0 || saved)) {
            pet->data[CHAR_HP] = pet->data[CHAR_PET_DUELHP];
            pet->data[CHAR_FP] = pet->data[CHAR_PET_DUELFP];
            pet->data[CHAR_INJURY] = pet->data[CHAR_PET_DUELINJURY];
            CHAR_sendPetDataMask(c, i, 0x1000000);
        }
    }
    const int savedRide = c->data[CHAR_DUELRIDEPET];
    // With the same ride as at the entry, only the step count needs to come back. Otherwise the
    // present ride is recalled and the old one mounted again.
    if (c->data[CHAR_RIDEPET] == savedRide) {
        c->data[CHAR_RIDESTEPS] = c->data[CHAR_DUELRIDESTEPS];
    } else {
        if (Chara* ride = petOf(c, c->data[CHAR_RIDEPET])) {
            // The recall keeps the values the pet has now.
            const int hp = ride->data[CHAR_HP];
            const int fp = ride->data[CHAR_FP];
            PET_recallWalkingPet(c);
            ride->data[CHAR_HP] = hp;
            ride->data[CHAR_FP] = fp;
        }
        // Remounting needs an earlier ride and a crystal grade above 0. The saved steps return
        // only if the mount succeeds, so they are never given to a different ride.
        if (savedRide != -1 && CHAR_getCrystalGrade(c) > 0 &&
            CHAR_setRidePet(c, savedRide, kTechDuelRemount) == 1)
            c->data[CHAR_RIDESTEPS] = c->data[CHAR_DUELRIDESTEPS];
    }
}

// A player's own leaving: its experience out of the pool, the ride split, the duel values, its
// paired pet, the refreshed status.
void exitPlayer(Chara* c, BattleRecord& r, int side, int slot) {
    // Only positive experience is taken out of the pool. A duel penalty is stored in the same
    // field as a negative number and must not enlarge the pool.
    if (c->data[CHAR_BATTLEEXP] > 0) r.expPool -= c->data[CHAR_BATTLEEXP];
    for (int i = 0; i < CHAR_MAXPETHAVE; ++i) {
        Chara* pet = petOf(c, i);
        if (!pet) continue;
        if (pet->data[CHAR_BATTLEEXP] > 0) r.expPool -= pet->data[CHAR_BATTLEEXP];
        pet->data[CHAR_BATTLEEXP] = 0;
    }
    // BATTLE_ExitChara has already cleared the died flag when it calls this, so on that path the
    // HP test is what raises a fallen player to 1. After a duel, restoreAfterDuel then replaces
    // this HP.
    if (knockedOut(c) || c->data[CHAR_HP] < 1) c->data[CHAR_HP] = 1;
    if (c->data[CHAR_REBIRTHFLAG]) {
        c->data[CHAR_REBIRTHFLAG] = 0;
        c->data[CHAR_REBIRTHVIEW] = 0;
    }
    // A front slot and the slot five behind it share a column: slots 2 and 7 both give column 2.
    BattleGuildMonsterColumn& col = r.side[side].guildColumn[slot % 5];
    col.guild = nullptr;
    col.gauge[0] = col.gauge[1] = col.gauge[2] = -1;
    col.early = -1;

    const bool duel = r.type == BATTLE_TYPE_P_vs_P;
    // A watcher did not fight, so there is no ride split to undo, only the recalculation.
    if (r.type == BATTLE_TYPE_WATCH) {
        CHAR_updateParameters(c);
    } else {
        // The ride's HP and FP hold the pair's total, and RIDEHP and RIDEFP the pet's part of it.
        // With a total of 500 and a part of 200, the pet gets 200 and the player 300. With a total
        // of 150 and the same part, the player's -50 becomes 1. All four results are at least 1.
        if (Chara* ride = petOf(c, c->data[CHAR_RIDEPET])) {
            const int share = ride->data[CHAR_PET_RIDEHP];
            const int fpShare = ride->data[CHAR_PET_RIDEFP];
            const int restHp = ride->data[CHAR_HP] - share;
            const int restFp = ride->data[CHAR_FP] - fpShare;
            ride->data[CHAR_HP] = share > 1 ? share : 1;
            ride->data[CHAR_FP] = fpShare > 1 ? fpShare : 1;
            c->data[CHAR_HP] = restHp > 1 ? restHp : 1;
            c->data[CHAR_FP] = restFp > 1 ? restFp : 1;
            // A ride without steps left is recalled only after the split, when both already have
            // their own values.
            if (c->data[CHAR_RIDESTEPS] < 1) PET_recallWalkingPet(c);
        }
        if (CharaPlayerExt* ext = CHAR_getPlayerExt(c)) {
            for (int s = 0; s < CHAR_skillSlotNum(); ++s)
                if (ext->skills[s][0] == kSkillRide) CHAR_sendTechList(c, s);
        }
        // A duel skips this because restoreAfterDuel recalculates with the duel flag down.
        if (!duel) CHAR_updateParameters(c);
    }
    // Must follow the ride split, which would otherwise overwrite the HP and FP given back here.
    if (duel) restoreAfterDuel(c);

    // A player in slot 0-4 has its pet five slots further: slot 2 pairs with 7. The pet is taken
    // out directly, without a BATTLE_ExitChara of its own, so the entry is emptied and the pet's
    // battle fields are reset here.
    if (slot + 5 < BATTLE_ENTRY_MAX) {
        BattleEntry& paired = r.side[side].entry[slot + 5];
        Chara* pet = BATTLE_getEntryChara(&paired);
        if (validChara(pet)) {
            clearStatusInts(paired);
            BATTLE_setEntryChara(&paired, nullptr);
            clearKnockOut(pet);
            pet->data[CHAR_BATTLEMODE] = BATTLE_CHARMODE_NONE;
            pet->data[CHAR_BATTLEINDEX] = -1;
        }
    }

    // Sent once the restored and split values are final, so the client does not get the battle's
    // intermediate numbers.
    CHAR_sendStatus(c, 0x7ef23fe);
    CHAR_sendStatus2(c, 0x5800);
    // Only occupied equipment slots are listed; the array has room for all 8, and an empty list is
    // not sent.
    int slots[kPlayerEquip];
    int n = 0;
    for (int i = 0; i < kPlayerEquip; ++i)
        if (c->data[CHAR_ITEMINDEX + i] != -1) slots[n++] = i;
    if (n > 0) CHAR_sendItemDataList(c, slots, n);
    for (int i = 0; i < CHAR_MAXPETHAVE; ++i) {
        Chara* pet = petOf(c, i);
        if (!pet) continue;
        // A pet that fell comes out with 1 HP, like its owner. This is done before the
        // recalculation and the sending below.
        if (knockedOut(pet) || pet->data[CHAR_HP] < 1) {
            clearKnockOut(pet);
            pet->data[CHAR_HP] = 1;
        }
        CHAR_updateParameters(pet);
        // A ridden pet that gained a level gets its full data sent; the others get only the masked
        // fields.
        if (i == c->data[CHAR_RIDEPET] && pet->data[CHAR_BATTLELEVELUP] > 0)
            CHAR_sendPetData(c, i);
        else
            CHAR_sendPetDataMask(c, i, 0x30fbcf8);
    }
    const int fd = fdOf(c);
    if (duel) {
        // The duel flag is switched off before the bits are gathered, so the client is told the
        // new setting. With party and card on, the number sent is 1 + 16 = 17.
        CHAR_offFlg(kSrc, __LINE__, c, CHAR_FLG_DUEL);
        int flags = 0;
        if (CHAR_getFlg(kSrc, __LINE__, c, CHAR_FLG_PARTY)) flags |= 1;
        if (CHAR_getFlg(kSrc, __LINE__, c, CHAR_FLG_DUEL)) flags |= 4;
        if (CHAR_getFlg(kSrc, __LINE__, c, CHAR_FLG_PARTYCHAT)) flags |= 8;
        if (CHAR_getFlg(kSrc, __LINE__, c, CHAR_FLG_CARD)) flags |= 16;
        if (fd >= 0) kwelproto_SkBD_send(fd, flags);
    }
    if (fd >= 0) kwelproto_QBt_send(fd, c->data[CHAR_X], c->data[CHAR_Y], c->data[CHAR_DIR]);
}

// 1 for the occupant that still chooses its command (a player's ride pet stands for it).
bool stillChoosing(Chara* c) {
    Chara* judged = c;
    if (kindOf(c) == CHAR_TYPEPLAYER) {
        const int ride = c->data[CHAR_RIDEPET];
        // Only logged: petOf checks the slot again, and without a valid pet the player itself is
        // judged.
        if (ride > 4) CONSOLE_printf("err %s:%d \n", kSrc, __LINE__);
        if (Chara* pet = petOf(c, ride)) judged = pet;
    }
    return judged->data[CHAR_BATTLEMODE] == BATTLE_CHARMODE_C_WAIT;
}

void clearJoinCounters(Chara* c) {
    c->data[CHAR_BATTLEEXP] = 0;
    c->data[CHAR_BATTLEIDLETURNS] = 0;
    // Covers every pet carried, not just the one fighting, because standby turns are counted on
    // pets that stay out of the battle.
    for (int i = 0; i < CHAR_MAXPETHAVE; ++i) {
        Chara* pet = petOf(c, i);
        if (!pet) continue;
        pet->data[CHAR_BATTLEEXP] = 0;
        pet->data[CHAR_BATTLEIDLETURNS] = 0;
        pet->data[CHAR_PET_COMMANDCOUNT] = 0;
    }
}

// The level-up effect of a player (or its ride pet) after the battle.
void showLevelUp(Chara* c) {
    Chara* ride = petOf(c, c->data[CHAR_RIDEPET]);
    // One effect is shown per call and the player comes first. If the ride rose as well, its mark
    // stays set until a later call shows it or the next entry clears it.
    if (c->data[CHAR_BATTLELEVELUP]) {
        sendAction(c, kActLevelUp, 1);
        c->data[CHAR_BATTLELEVELUP] = 0;
    } else if (ride && ride->data[CHAR_BATTLELEVELUP]) {
        sendAction(c, kActLevelUp, 1);
        ride->data[CHAR_BATTLELEVELUP] = 0;
    }
}

// Takes a tenth of the loser's points, at least 1, multiplied by times: 1 for a knock-out, 2 for
// an escape. The loss is only noted in CHAR_BATTLEEXP here and is not yet taken from
// CHAR_DUELPOINT.
void duelPenalty(int battle, Chara* chara, int times) {
    if (!BATTLE_checkIndex(battle) || !validChara(chara)) return;
    BattleRecord& r = BattleArray[battle];
    if (r.type != BATTLE_TYPE_P_vs_P) return;
    if (r.flags & BATTLE_FLG_NOPENALTY) {
        // In a duel without penalty the field is cleared, so whoever adds it to the duel points
        // changes nothing.
        chara->data[CHAR_BATTLEEXP] = 0;
        return;
    }
    r.flags |= BATTLE_FLG_DUELKNOCKOUT;
    const int side = chara->data[CHAR_BATTLESIDE];
    if (side < 0 || side > 1) return;
    const int other = 1 - side;
    const int n = BATTLE_countActiveEntries(battle, other);
    // Also guards the division by n below; with no active opponent, no points move.
    if (n <= 0) return;
    int d = chara->data[CHAR_DUELPOINT] / 10;
    if (d < 1) d = 1;
    // Assigned, not added, so a second penalty replaces the first. With 1250 points d is 125: an
    // escape notes -250, while two opponents are credited with 125 / 2 = 62. The credit ignores
    // times and is at least 1.
    chara->data[CHAR_BATTLEEXP] = -d * times;
    BATTLE_addDuelPointToSide(battle, other, d / n > 1 ? d / n : 1);
}

}  // namespace

// Puts one character into an entry and resets its battle fields. Two numbers are worked out: at,
// the index in the side's entry array, and position, the place in the formation stored as
// BATTLE_ENTRY_BID. The slot argument matters for enemies only; a pet's place comes from its
// owner, and a player takes the first free one.
int BATTLE_NewEntry(Chara* chara, int battle, int side, int slot) {
    if (!validChara(chara)) return kBadChara;
    if (!BATTLE_checkIndex(battle)) return kBadBattle;
    if (side < 0 || side > 1) return kWrongSide;
    BattleRecord& r = BattleArray[battle];
    const int kind = kindOf(chara);
    warnLevelOne(r, chara);

    CharaPlayerExt* ext = kind == CHAR_TYPEPLAYER ? CHAR_getPlayerExt(chara) : nullptr;
    if (kind == CHAR_TYPEPLAYER) {
        if (chara->data[CHAR_MORPHSTEPS] > 0 && (chara->data[CHAR_OTHERFLG] & CHAR_OTHERFLG_MORPHLOOK)) {
            CHAR_endTransformation(chara);
            CHAR_updateParameters(chara);
            CHAR_sendObjectToAround(chara->data[CHAR_OBJINDEX]);
        }
        CHAR_resetBattleCommandMemory(chara);  // PENDING(char): the player block keeps no command memory
        if (chara->data[CHAR_REBIRTHFLAG]) {
            chara->data[CHAR_REBIRTHFLAG] = 0;
            chara->data[CHAR_REBIRTHVIEW] = 0;
        }
        if (ext) ext->linkedChara = nullptr;
        CHAR_getWeaponClass(chara);
    }
    if (kind == CHAR_TYPEPLAYER || kind == CHAR_TYPEPET) {
        for (int i = 0; i < equipCount(chara); ++i) {
            const int item = chara->data[CHAR_ITEMINDEX + i];
            if (item == -1) continue;
            if (!itemInTable(item)) {
                CONSOLE_printf("%s:%d err %s:%d \n", kSrc, __LINE__, kSrc, __LINE__);
                continue;
            }
            // The durability at entry is remembered in ITEMSET_VAR2. BATTLE_ExitChara compares
            // against it and resends only what wore down: 30 at entry and 27 at the exit is sent,
            // 30 and 30 is not.
            ITEM_setInt(item, ITEMSET_VAR2, ITEM_getInt(item, ITEMSET_DURABILITY));
        }
    }

    if (!r.use) return kNotInUse;
    BattleSide& s = r.side[side];
    int at = -1;
    int position = -1;
    if (kind == CHAR_TYPEENEMY) {
        if (isPlayerSide(r, side)) return kWrongSide;
        // The search goes upward from the requested slot and does not wrap, so free places below
        // it are not tried. A negative slot searches the whole side.
        for (int i = slot < 0 ? 0 : slot; i < BATTLE_ENTRY_MAX; ++i) {
            if (!BATTLE_getEntryChara(&s.entry[i])) {
                at = i;
                break;
            }
        }
        position = at;
    } else if (kind == CHAR_TYPEPET) {
        if (!isPlayerSide(r, side)) return kWrongSide;
        Chara* owner = CHAR_getPetOwner(chara);
        // The owner must already stand in this battle in slot 0-4, so owners have to enter before
        // their pets. Otherwise at stays -1 and the pet is refused as if the side were full.
        const int ownerSlot = validChara(owner) ? BATTLE_getCharaEntryPos(battle, owner) : -1;
        if (ownerSlot >= 0 && ownerSlot < 5 && !BATTLE_getEntryChara(&s.entry[ownerSlot + 5])) {
            at = ownerSlot + 5;
            const int ownerBid = s.entry[ownerSlot].data[BATTLE_ENTRY_BID];
            // The pet stands in the row opposite its owner: an owner at 2 puts it at 7, an owner
            // at 7 puts it at 2.
            position = ownerBid >= 5 ? ownerBid - 5 : ownerBid + 5;
        }
    } else if (kind == CHAR_TYPEPLAYER) {
        if (!isPlayerSide(r, side)) return kWrongSide;
        // Players use only the first five entries; the other five belong to their pets.
        for (int i = 0; i < 5; ++i) {
            if (!BATTLE_getEntryChara(&s.entry[i])) {
                at = i;
                break;
            }
        }
        // The chosen row changes the formation place but not the entry: with at = 3 the place is 8
        // or 3. On a full side at is -1, and the return below discards the result.
        position = chara->data[CHAR_POSITION] == 1 ? at + 5 : at;
    } else {
        CONSOLE_printf(TRANSLATE_getText(kMsgUnknownKind), CHAR_getChar(chara, CHAR_NAME), kind);
        return kWrongSide;
    }
    if (at < 0) return kFull;

    BattleEntry& e = s.entry[at];
    // The reset must come before the character is set and the fields are filled, or it would wipe
    // them.
    BATTLE_resetEntry(&e);
    BATTLE_setEntryChara(&e, chara);
    // The character and its entry point at each other from here on; BATTLE_ExitChara has to undo
    // both directions.
    CHAR_setPtr<BattleEntry>(chara, CHAR_BATTLEENTRY_PTR, &e);
    e.data[BATTLE_ENTRY_BID] = position;

    // Called for players only, since the same call saves and resets their pets too.
    if (r.type == BATTLE_TYPE_P_vs_P && kind == CHAR_TYPEPLAYER) prepareDuel(chara);

    e.data[BATTLE_ENTRY_SIDE] = side;
    // 1 for formation places 0-4 and 0 for 5-9. It follows the place and not the array index, so a
    // player in entry 3 with place 8 gets 0.
    e.data[BATTLE_ENTRY_POSITION] = position < 5 ? 1 : 0;
    chara->data[CHAR_BATTLEINDEX] = battle;
    chara->data[CHAR_BATTLESIDE] = side;
    chara->data[CHAR_BATTLEMODE] = BATTLE_CHARMODE_INIT;
    // Nothing is banked from inside a battle: the open bank window ends with it.
    if (kind == CHAR_TYPEPLAYER) CHAR_closeBankWindow(chara);
    // -1 marks all six command fields as not chosen; this relies on them being contiguous.
    for (int i = CHAR_BATTLECOM1; i <= CHAR_BATTLECOM6; ++i) chara->data[i] = -1;
    chara->data[CHAR_BATTLEFLG] = 0;
    chara->data[CHAR_BATTLETURNWORK] = -1;
    if (!chara->data[CHAR_USE])
        CONSOLE_printf("%s:%d Error %s:%d \n", kSrc, __LINE__, kSrc, __LINE__);
    else
        CHAR_setWorkFlg(kSrc, __LINE__, chara, CHAR_WORKFLG_AUTOBATTLEREADY, 0);
    for (int i = CHAR_CALCWORK; i < CHAR_CALCWORK + 6; ++i) chara->data[i] = 0;
    for (int i = BATTLE_ENTRY_DEFUP; i <= BATTLE_ENTRY_RCVUP; ++i) e.data[i] = 0;
    for (int i = BATTLE_ENTRY_ATKABSORB; i <= BATTLE_ENTRY_ATTRREVERSE; ++i) e.data[i] = 0;
    clearKnockOut(chara);

    if (kind == CHAR_TYPEPLAYER) {
        chara->data[CHAR_BATTLEWATCH] = 0;
        BATTLE_updateGuildMonsterGauge(chara, battle, side, at);
        if (ext) ext->linkedChara = nullptr;
        chara->data[CHAR_BATTLELEVELUP] = 0;
        // All pets are cleared, so a level-up mark left from an earlier battle is not shown after
        // this one.
        for (int i = 0; i < CHAR_MAXPETHAVE; ++i)
            if (Chara* pet = petOf(chara, i)) pet->data[CHAR_BATTLELEVELUP] = 0;
    }
    return kEntered;
}

// Enters the given character first and then the rest of its party. The first refusal ends the call
// and its code is returned; those already placed stay in the battle.
int BATTLE_PartyNewEntry(Chara* chara, int battle, int side) {
    if (!BATTLE_checkIndex(battle)) return kBadBattle;
    if (!validChara(chara)) return kBadChara;
    auto enter = [battle, side](Chara* c) {
        const int code = BATTLE_NewEntry(c, battle, side, -1);
        if (code != kEntered) return code;
        // This flag later selects the duel's closing action in BATTLE_ResetCharaBattleState.
        c->data[CHAR_DUELFLG] = BattleArray[battle].type == BATTLE_TYPE_P_vs_P ? 1 : 0;
        // The character lines batched for the player reach it before its battle texts.
        kwelproto_NI_flushChar(c);
        kwelproto_NIuSB_flushChar(c);
        // The pets follow their owner because BATTLE_NewEntry derives a pet's place from the
        // owner's entry.
        BATTLE_PetNewEntry(c, battle, side);
        clearJoinCounters(c);
        return kEntered;
    };
    int code = enter(chara);
    if (code != kEntered) return code;
    // Starts at 1 because place 0 is the leader, who has already entered.
    for (int p = 1; p < CHAR_PARTYMAX; ++p) {
        if (!BATTLE_checkIndex(battle)) return kBadBattle;
        Chara* m = CHAR_partyMember(chara, p);
        // Members whose battle mode is not NONE are passed over, so nobody is entered twice.
        if (!validChara(m) || m->data[CHAR_BATTLEMODE] != BATTLE_CHARMODE_NONE) continue;
        code = enter(m);
        if (code != kEntered) return code;
    }
    return kEntered;
}

// The battle and the side come from the character being helped, so that one must still be in a
// battle.
int BATTLE_JoinBattle(Chara* chara, Chara* other) {
    if (!validChara(other)) return kBadChara;
    const int battle = other->data[CHAR_BATTLEINDEX];
    const int side = other->data[CHAR_BATTLESIDE];
    if (!BATTLE_checkIndex(battle)) return kBadBattle;
    if (side < 0 || side > 1) return kNoSide;
    if (!validChara(chara)) return kBadChara;
    BattleRecord& r = BattleArray[battle];
    const int code = BATTLE_NewEntry(chara, battle, side, -1);
    const int fd = fdOf(chara);
    if (code == kEntered) {
        // Replaces the INIT mode set by BATTLE_NewEntry, as the battle is already running.
        chara->data[CHAR_BATTLEMODE] = BATTLE_CHARMODE_RESCUE;
        BATTLE_PetNewEntry(chara, battle, side);
        // The default pet may have been refused a place, so it is switched only if it really
        // belongs to this battle.
        if (Chara* pet = petOf(chara, chara->data[CHAR_DEFAULTPET]))
            if (pet->data[CHAR_BATTLEINDEX] == battle) pet->data[CHAR_BATTLEMODE] = BATTLE_CHARMODE_RESCUE;
        if (SetupConfig.battledebugmsg)
            BATTLE_sendDebugMsg(battle,
                                TRANSLATE_format(nullptr, 0, kMsgJoined, CHAR_getChar(chara, CHAR_NAME)));
        if (fd >= 0) kwelproto_dAgg_send(fd, r.type, r.background);
        // The script receives the usable skills as a mask and returns the one that is sent.
        const int mask =
            NPC_Lua_NL_BattleSkillCheckCallBack(chara, 1, battle, BATTLE_getUsableSkillMask(chara));
        char text[64];
        // The fields are hexadecimal: a player in entry 2 gets "P|2|40|" followed by the mask,
        // 0x40 being the 64.
        std::snprintf(text, sizeof text, "P|%X|%X|%X",
                      static_cast<unsigned>(BATTLE_getCharaEntryPos(battle, chara)), 64u,
                      static_cast<unsigned>(mask));
        kwelproto_LYIm_send(chara, text);
    } else {
        CHAR_sendSystemMessage(chara, TRANSLATE_getText(kMsgCannotJoin));
        // A refusal sends battle type 0 in place of the battle's own.
        if (fd >= 0) kwelproto_dAgg_send(fd, 0, r.background);
    }
    clearJoinCounters(chara);
    return code;
}

// Works in a fixed order: worn equipment is resent and the script is called while the character
// still holds its entry. Then the entry is emptied, and last the player's values are restored or
// the enemy is freed.
int BATTLE_ExitChara(Chara* chara, int battle) {
    if (!validChara(chara)) return kBadChara;
    // A player without a connection is marked for a later reset; BATTLE_ResetCharaBattleState
    // takes the mark away.
    if (kindOf(chara) == CHAR_TYPEPLAYER && fdOf(chara) < 0)
        if (CharaPlayerExt* ext = CHAR_getPlayerExt(chara)) ext->battleResetRequest = 1;
    if (kindOf(chara) == CHAR_TYPEPLAYER || kindOf(chara) == CHAR_TYPEPET) {
        Chara* owner = kindOf(chara) == CHAR_TYPEPET ? CHAR_getPetOwner(chara) : chara;
        for (int i = 0; i < equipCount(chara); ++i) {
            const int item = chara->data[CHAR_ITEMINDEX + i];
            if (!itemInTable(item) ||
                ITEM_getInt(item, ITEMSET_DURABILITY) >= ITEM_getInt(item, ITEMSET_VAR2))
                continue;
            if (kindOf(chara) == CHAR_TYPEPLAYER) {
                CHAR_sendItemDataOne(chara, i);
            } else if (validChara(owner)) {
                const int petSlot = petSlotOf(owner, chara);
                // A pet's equipment is sent through its owner as the pet's whole slot list, not
                // item by item.
                if (petSlot >= 0) CHAR_sendPetItemSlots(owner, petSlot);
            }
        }
    }
    // The script gets 2 if the player carries the DIEPOINT flag and 1 otherwise.
    if (kindOf(chara) == CHAR_TYPEPLAYER)
        NPC_Lua_NL_BattleExitCallBack(chara, battle,
                                      (chara->data[CHAR_BATTLEFLG] & CHAR_BATTLEFLG_DIEPOINT) ? 2 : 1);
    if (kindOf(chara) == CHAR_TYPEPET) {
        // A ridden pet stands for its rider: from here on the exit is the rider's, including the
        // search and the restoring of values.
        Chara* rider = CHAR_getPtr<Chara>(chara, CHAR_PET_RIDER_PTR);
        if (validChara(rider)) chara = rider;
    }
    if (!BATTLE_checkIndex(battle)) return kBadBattle;
    BattleRecord& r = BattleArray[battle];
    if (!r.use) return kNotInUse;

    int foundSide = -1;
    int foundSlot = -1;
    // Both sides are searched to the end and every match is emptied; the first match decides which
    // side and slot exitPlayer works on.
    for (int s = 0; s < 2; ++s) {
        for (int i = 0; i < BATTLE_ENTRY_MAX; ++i) {
            BattleEntry& e = r.side[s].entry[i];
            if (BATTLE_getEntryChara(&e) != chara) continue;
            // Moves the place out of the formation's 0-9: place 3 becomes 103.
            e.data[BATTLE_ENTRY_BID] += 100;
            BATTLE_setEntryChara(&e, nullptr);
            e.data[BATTLE_ENTRY_ESCAPE] = 0;
            for (int k = BATTLE_ENTRY_GETITEM1; k <= BATTLE_ENTRY_GETITEM3; ++k) {
                // Items still listed in the entry are deleted from the item table, and the fields
                // are set to -1 so the same index cannot be deleted again.
                if (itemInTable(e.data[k])) ITEM_deleteItem(e.data[k], kSrc, __LINE__);
                e.data[k] = -1;
            }
            clearStatusInts(e);
            if (foundSide < 0) {
                foundSide = s;
                foundSlot = i;
            }
        }
    }
    // Nobody of the record held it: only the steps above applied.
    if (foundSide < 0) return kEntered;
    // FINAL means the character has left but is not reset yet. The rejoin test in
    // BATTLE_ResetCharaBattleState refuses a leader in this mode.
    chara->data[CHAR_BATTLEMODE] = BATTLE_CHARMODE_FINAL;
    clearKnockOut(chara);
    CHAR_setPtr<BattleEntry>(chara, CHAR_BATTLEENTRY_PTR, nullptr);
    if (kindOf(chara) == CHAR_TYPEENEMY) {
        // The record is given up here, so callers must not touch an enemy after its exit.
        CHAR_freeChara(chara);
    } else if (kindOf(chara) == CHAR_TYPEPLAYER) {
        exitPlayer(chara, r, foundSide, foundSlot);
    }
    return kEntered;
}

int BATTLE_ExitAll(int battle) {
    if (!BATTLE_checkIndex(battle)) return kNotInUse;
    BattleRecord& r = BattleArray[battle];
    for (int s = 0; s < 2; ++s) {
        for (int i = 0; i < BATTLE_ENTRY_MAX; ++i) {
            // Each entry is read only when its turn comes, because a player's exit also empties
            // the entry of its pet five slots on.
            Chara* c = BATTLE_getEntryChara(&r.side[s].entry[i]);
            if (!validChara(c)) continue;
            const bool enemy = kindOf(c) == CHAR_TYPEENEMY;
            BATTLE_ExitChara(c, battle);
            // An enemy's record went back to its free list with the exit.
            if (!enemy) c->data[CHAR_BATTLEMODE] = BATTLE_CHARMODE_NONE;
        }
    }
    // This value is returned on both paths, so it tells the caller nothing about success.
    return kNotInUse;
}

int BATTLE_ExitPetOfChara(Chara* chara, int battle) {
    if (!validChara(chara)) return kBadChara;
    if (kindOf(chara) != CHAR_TYPEPLAYER) return 0;
    const int slot = chara->data[CHAR_DEFAULTPET];
    // A ridden pet leaves with its rider and is not taken out separately here.
    if (slot == -1 || slot == chara->data[CHAR_RIDEPET]) return 0;
    Chara* pet = petOf(chara, slot);
    if (!pet) return 0;
    // Success stays 0 and failures turn negative: kNotInUse comes back as -2. An invalid chara is
    // the exception and gives the positive kBadChara.
    return -BATTLE_ExitChara(pet, battle);
}

void BATTLE_leaveByClient(Chara* chara) {
    if (!validChara(chara)) return;
    // The battle index is copied first and checked, so a request from a character outside any
    // battle ends here.
    const int battle = chara->data[CHAR_BATTLEINDEX];
    if (!BATTLE_checkIndex(battle)) return;
    BATTLE_ExitChara(chara, battle);
    CHAR_DischargeParty(chara, 0);
    CHAR_sendSystemMessage(chara, TRANSLATE_getText(kMsgStopWatching));
}

int BATTLE_kickIdlePlayers(int battle) {
    if (!BATTLE_checkIndex(battle)) return 0;
    BattleRecord& r = BattleArray[battle];
    // The limit has to be exceeded, not just reached: a turn that started at 1000 is acted on from
    // 1421.
    if (NowTime.sec <= r.turnStart + kIdleSeconds) return 0;
    if (SetupConfig.battledebugmsg) BATTLE_sendDebugMsg(battle, TRANSLATE_getText(kMsgServerTime));
    for (int s = 0; s < 2; ++s) {
        for (int i = 0; i < BATTLE_ENTRY_MAX; ++i) {
            Chara* c = BATTLE_getEntryChara(&r.side[s].entry[i]);
            if (!validChara(c) || kindOf(c) == CHAR_TYPEENEMY) continue;
            // Pets are judged with their owner (a ridden pet stands for its rider).
            Chara* player = kindOf(c) == CHAR_TYPEPET ? CHAR_getPetOwner(c) : c;
            if (kindOf(c) == CHAR_TYPEPET || !validChara(player) || !stillChoosing(player)) continue;
            // The pet goes first through a full exit of its own, which also resends its worn
            // equipment and deletes the items listed in its entry. The player's exit would only
            // empty the pet's entry.
            BATTLE_ExitPetOfChara(player, battle);
            BATTLE_ExitChara(player, battle);
            CHAR_DischargeParty(player, 0);
            CHAR_sendSystemMessage(player, TRANSLATE_getText(kMsgTimeOut));
            kwelproto_LYIm_send(player, "BU");
        }
    }
    // Says that the time limit had passed, not that somebody was removed.
    return 1;
}

// Brings a character back to the map after a battle. The mode and battle index are cleared first,
// since the party checks further down read the modes, and a party member may enter its leader's
// running battle again from here.
void BATTLE_ResetCharaBattleState(Chara* chara) {
    if (!validChara(chara)) return;
    CharaPlayerExt* ext = CHAR_getPlayerExt(chara);
    if (ext) ext->battleResetRequest = 0;
    chara->data[CHAR_SKILLPOSE] = 0;
    chara->data[CHAR_REBIRTHVIEW] = 0;
    chara->data[CHAR_BATTLEMODE] = BATTLE_CHARMODE_NONE;
    chara->data[CHAR_BATTLEINDEX] = -1;
    if (ext) {
        int32_t before[CHAR_TITLEMAX];
        // The titles are copied before the check so that titles and status are sent only if
        // something changed.
        std::memcpy(before, ext->titles, sizeof before);
        TITLE_checkTitles(chara, 1);
        if (std::memcmp(before, ext->titles, sizeof before) != 0) {
            CHAR_sendTitles(chara);
            CHAR_sendStatus(chara, 0x10000000);
        }
    } else {
        TITLE_checkTitles(chara, 1);
    }
    const bool player = kindOf(chara) == CHAR_TYPEPLAYER;
    if (player) {
        int walking = -1;
        for (int i = 0; i < CHAR_MAXPETHAVE; ++i) {
            Chara* pet = petOf(chara, i);
            if (!pet) continue;
            pet->data[CHAR_BATTLEINDEX] = -1;
            // The first pet with the walking bit wins, even when its state holds other bits as
            // well.
            if (walking == -1 && (pet->data[CHAR_PET_DEPARTUREBATTLESTATUS] & kPetStateWalk)) walking = i;
        }
        const int before = chara->data[CHAR_WALKINGPET];
        chara->data[CHAR_WALKINGPET] = walking;
        // The directions are set up only when a walking pet appears where there was none, so one
        // that was already walking keeps its own.
        if (before == -1 && walking != -1) {
            chara->data[CHAR_WALKINGPETDIR] = -1;
            chara->data[CHAR_WALKINGPETPREVDIR] = chara->data[CHAR_DIR];
        }
    }
    CHAR_sendObjectToAround(chara->data[CHAR_OBJINDEX]);
    CHAR_sendAroundAll(chara);
    const int fd = fdOf(chara);
    if (fd >= 0) {
        char floorName[256] = "";
        // A failed lookup leaves an empty name, which is still sent. The second buffer is twice
        // the size, leaving room for two characters per escaped one.
        if (MAP_getFloorName(chara->data[CHAR_MAPID], chara->data[CHAR_FLOOR], floorName) != 1)
            floorName[0] = '\0';
        char escaped[512];
        UTIL_escapeField(floorName, escaped, sizeof escaped);
        kwelproto_TeD_send(fd, escaped);
    }
    // Exactly one closing action is sent. Watching is tested before the duel flag, and pets and
    // enemies always take the last branch.
    if (player && chara->data[CHAR_BATTLEWATCH] == 1) {
        chara->data[CHAR_BATTLEWATCH] = 0;
        sendAction(chara, CHAR_ACTBATTLEWATCH, -1);
    } else if (player && chara->data[CHAR_DUELFLG] == 1) {
        chara->data[CHAR_DUELFLG] = 0;
        sendAction(chara, CHAR_ACTBATTLEDUEL, -1);
    } else {
        if (player) chara->data[CHAR_BATTLEWATCH] = 0;
        sendAction(chara, CHAR_ACTBATTLE, -1);
    }
    if (player && chara->data[CHAR_PARTYMODE] == CHAR_PARTY_CLIENT) {
        Chara* leader = CHAR_partyMember(chara, 0);
        // A member goes back in only while the leader is still fighting and the member itself is
        // not knocked out.
        if (validChara(leader) && leader->data[CHAR_BATTLEMODE] > 0 &&
            leader->data[CHAR_BATTLEMODE] != BATTLE_CHARMODE_FINAL && !knockedOut(chara)) {
            if (BATTLE_JoinBattle(chara, leader) != kEntered)
                CHAR_sendSystemMessage(chara, TRANSLATE_getText(kMsgCannotJoin));
        }
    }
    if (player) {
        CHAR_sendInjuryAction(chara);
        // A player without a party sees its level-up effects at once; a party waits for its last
        // member.
        if (chara->data[CHAR_PARTYMODE] == CHAR_PARTY_NONE) {
            showLevelUp(chara);
            const int walking = chara->data[CHAR_WALKINGPET];
            if (Chara* pet = petOf(chara, walking)) {
                CHAR_sendPetInjuryAction(chara, walking);
                if (pet->data[CHAR_BATTLELEVELUP]) {
                    sendAction(chara, kActPetLevelUp, 1);
                    pet->data[CHAR_BATTLELEVELUP] = 0;
                }
            }
        } else {
            // While any member's mode is not NONE, nothing is shown. The last one to be reset
            // sends the effects for the whole party, and each mark is cleared as it is shown.
            bool anyInBattle = false;
            for (int p = 0; p < CHAR_PARTYMAX; ++p) {
                Chara* m = CHAR_partyMember(chara, p);
                if (validChara(m) && m->data[CHAR_BATTLEMODE] != BATTLE_CHARMODE_NONE) anyInBattle = true;
            }
            if (!anyInBattle) {
                CHAR_sendPartyMembers(chara);
                for (int p = 0; p < CHAR_PARTYMAX; ++p)
                    if (Chara* m = CHAR_partyMember(chara, p); validChara(m)) showLevelUp(m);
            }
        }
        CHAR_sendFeverTime(chara);
    }
    // Fired last, so scripts find the reset finished and any rejoining already done.
    NPC_Lua_FireResetCharaBattleStateEvent(chara->data[CHAR_INDEX]);
}

void BATTLE_duelDeathPenalty(int battle, Chara* chara) {
    duelPenalty(battle, chara, 1);
}

void BATTLE_duelEscapePenalty(int battle, Chara* chara) {
    duelPenalty(battle, chara, 2);
}

void BATTLE_countStandbyTurn(Chara* chara) {
    if (!validChara(chara) || kindOf(chara) != CHAR_TYPEPLAYER) return;
    for (int i = 0; i < CHAR_MAXPETHAVE; ++i) {
        Chara* pet = petOf(chara, i);
        // Pets in battle, walking or at state 0 are not counted. clearJoinCounters sets the count
        // back to 0, and BATTLE_canShareReward reads it.
        if (pet && pet->data[CHAR_PET_DEPARTUREBATTLESTATUS] == kPetStateStandby)
            ++pet->data[CHAR_BATTLEIDLETURNS];
    }
}

void BATTLE_countStandbyPetTurns(Chara* chara) {
    BATTLE_countStandbyTurn(chara);
}

int BATTLE_canShareReward(int battle, Chara* chara) {
    if (!chara || !CHAR_CheckCharPointer(chara) || !chara->data[CHAR_USE]) {
        CONSOLE_yellow("%s:%d Error %s:%d from %s:%d \n", kSrc, __LINE__, kSrc, __LINE__, kSrc, __LINE__);
        return 0;
    }
    if (knockedOut(chara) || chara->data[CHAR_HP] <= 0) return 0;
    // An invalid battle counts as turn 1, which passes the next test without a limit.
    const int turn = BATTLE_checkIndex(battle) ? BattleArray[battle].turn : 1;
    if (turn <= 1 || turn > 29) return 1;
    // The table starts at turn 1, hence the - 1. A battle that ended in turn 5 allows 2 standby
    // turns: a count of 2 still shares, 3 does not. Turns past the table's 29 entries have no
    // limit.
    return kStandbyAllowance[turn - 1] >= chara->data[CHAR_BATTLEIDLETURNS] ? 1 : 0;
}

int BATTLE_isRewardEligible(int battle, Chara* chara) {
    return BATTLE_canShareReward(battle, chara);
}

void BATTLE_leaveAtLogout(Chara* chara) {
    if (!validChara(chara)) return;
    const int battle = chara->data[CHAR_BATTLEINDEX];
    if (!BATTLE_checkIndex(battle) || !BattleArray[battle].use) return;
    BattleRecord& r = BattleArray[battle];
    if (r.type == BATTLE_TYPE_P_vs_P) {
        // The penalty must run first because it writes the loss that is added below: 1250 points
        // get -250 and end at 1000.
        BATTLE_duelEscapePenalty(battle, chara);
        // Added in 64 bits so that extreme values cannot overflow before the limits apply.
        const int64_t points =
            static_cast<int64_t>(chara->data[CHAR_DUELPOINT]) + chara->data[CHAR_BATTLEEXP];
        // Keeps the result between 0 and the maximum: 0 points with the smallest escape loss of -2
        // stay 0.
        chara->data[CHAR_DUELPOINT] = static_cast<int32_t>(points < 0               ? 0
                                                           : points > kDuelPointMax ? kDuelPointMax
                                                                                    : points);
    }
    if (kindOf(chara) == CHAR_TYPEPLAYER) {
        // The entry number is looked up before the exit, which empties the entry it is found by.
        const int entryNo = BATTLE_getCharaEntryNo(battle, chara);
        BATTLE_addFame(battle, entryNo, entryNo, BATTLE_FAME_LEAVE);
    }
    BATTLE_ExitChara(chara, battle);
}

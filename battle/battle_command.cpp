// The command phase of a turn: the request each player gets, the usable-skill masks, the side
// completeness test, technique prices, the passive techniques of worn suit sets, and the checked
// store of every player and pet command.

#include "battle/battle_command.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "battle/battle_entry.h"
#include "battle/battle_fighter.h"
#include "battle/battle_join.h"
#include "battle/battle_record.h"
#include "battle/battle_services.h"
#include "battle/battle_status.h"
#include "battle/battle_target.h"
#include "battle/battle_text.h"
#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_item.h"
#include "char/char_services.h"
#include "char/char_status.h"
#include "char/pet.h"
#include "core/console.h"
#include "core/game_rules.h"
#include "core/random.h"
#include "core/server.h"
#include "core/translate.h"
#include "db/db_services.h"
#include "item/item.h"
#include "item/item_custom.h"
#include "item/item_fields.h"
#include "item/item_place.h"
#include "lua/lua_battle_events.h"
#include "lua/lua_services.h"
#include "net/connect.h"
#include "skill/skill_services.h"
#include "skill/tech.h"

namespace {

constexpr int kMsgUnknownMode = 670;  // "不清楚的状态 %s %d\n"

// Command kinds the command phase names.
constexpr int kKindNone = 0;
// For this kind the third command value is a bag position rather than a technique id, so
// BATTLE_SetCommand checks it on a path of its own.
constexpr int kKindItem = 9;
// Takes the place of whatever command arrives while the fighter's entry still has waiting turns.
constexpr int kKindWait = 2504;
constexpr int kTechNormalAttack = 7300;
constexpr int kTechNormalGuard = 7400;

// Bits of the second field of "P|".
constexpr int kReqOtherSurprised = 0x1;
// These values are groups of bits that overlap: 0x1e holds 0x2, 0x4, 0x8 and 0x10, while 0x2001c
// holds 0x20000, 0x10, 0x8 and 0x4. They are ORed together and never taken back, so one set bit
// does not tell which condition set it.
constexpr int kReqOwnSurprised = 0x1e;
constexpr int kReqNoChoice = 0x2001c;
constexpr int kReqWait = 0x4;
constexpr int kReqNoPet = 0x8;
constexpr int kReqPet = 0x10;
constexpr int kReqRidePet = 0x10014;
constexpr int kReqPetBlocked = 0x20008;
constexpr int kReqPetWaitOne = 0x8;
constexpr int kReqPetActs = 0x30;
constexpr int kReqCannotAct = 0x14;
// Each request carries exactly one of the four weapon values, the one weaponBit returns.
constexpr int kReqBow = 0x100;
constexpr int kReqKnife = 0x400;
constexpr int kReqBoomerang = 0x200;
constexpr int kReqOtherWeapon = 0x80;

// A battle flag (slot CHAR_BATTLEFLG): a command of this turn is more than guarding, moving,
// changing equipment or doing nothing.
constexpr int kFlagActed = 0x20000;

// Target-code bits of a technique's or an item's target field.
constexpr int kTargetRow = 0x80;
constexpr int kTargetSide = 0x100;
constexpr int kTargetAll = 0x200;

// Skill assortments of skill rows.
constexpr int kAssortBattle = 1;
constexpr int kAssortMagic = 3;
constexpr int kAssortPetHelp = 4;
// Skill ids the command request tests.
constexpr int kSkillShieldGuard = 8;
constexpr int kSkillCapture = 72;
constexpr int kSkillDance = 98;
constexpr int kSkillNeverOffered = 2002;
constexpr int kPetDanceFirst = 9800;
constexpr int kPetDanceLast = 9899;

// Tested against the first field attribute of the battle, for the player's mask and the pet's mask
// alike.
constexpr int kFieldBlocks = 0x10;  // field attribute bit that wipes out assort-3 skills

using battle_fighter::isPet;
using battle_fighter::isPlayer;
using battle_fighter::knockedOutChecked;
using battle_fighter::validChara;

// Null for a number outside the battle array, so callers can test the result instead of the range.
BattleRecord* recordOf(int battle) {
    return battle >= 0 && battle < BattleNum ? &BattleArray[battle] : nullptr;
}

// The skill row's assortment of a skill id, -1 for an unknown skill.
int assortOfSkill(int skillId) {
    const int row = SKILL_getSkillIndex(skillId);
    return row < 0 ? -1 : SKILL_getInt(row, SKILL_WHICHASSORT);
}
// The assortment of the skill a technique id belongs to, -1 for none.
int assortOfTech(int techId) {
    const int t = TECH_getTechIndex(techId);
    return t < 0 ? -1 : assortOfSkill(TECH_getInt(t, TECH_SKILLID));
}

// The weapon bit of "P|".
int weaponBit(Chara* c) {
    // The built-in type is compared before the flags of a script-made type, and the first match
    // wins: a custom type flagged both as bow and as knife is reported as a bow.
    const int type = BATTLE_getWeaponType(c);
    if (type == BATTLE_WEAPON_BOW || ITEM_checkCustomTypeFlag(type, BATTLE_CUSTOM_BOW)) return kReqBow;
    if (type == BATTLE_WEAPON_KNIFE || ITEM_checkCustomTypeFlag(type, BATTLE_CUSTOM_KNIFE)) return kReqKnife;
    if (type == BATTLE_WEAPON_BOOMERANG || ITEM_checkCustomTypeFlag(type, BATTLE_CUSTOM_BOOMERANG))
        return kReqBoomerang;
    return kReqOtherWeapon;
}

// Whether the weapon a fighter holds suits a skill's weapon mask (bit per weapon type 0-6, bit 7 bare
// hands; a script-made type by its own flags).
bool weaponSuits(Chara* c, int needEquip) {
    // An empty mask means that the skill asks for no particular weapon.
    if (needEquip == 0) return true;
    int type = BATTLE_getWeaponType(c);
    // Bare hands come back as a negative type; mapping them to 7 lets one bit test cover them too.
    // With a mask of 0x81, type 0 and bare hands both pass, while type 3 fails unless its custom
    // flags match.
    if (type < 0) type = 7;
    // The bound keeps the shift within the width of an int, since a script-made type may have a
    // larger number; such a type is decided by its flags below.
    if (type < 32 && (needEquip & (1 << type))) return true;
    return ITEM_checkCustomTypeFlag(type, needEquip) != 0;
}

// The target bits a target code needs: 42 all, 40-41 a side, 20-39 a row; others none.
int neededTargetBit(int target) {
    // The result is tested against the target field of a technique or an item. Code 25 yields
    // 0x80, code 41 yields 0x100, and a single entry such as 7 yields 0, which the callers take as
    // nothing to check.
    if (target == 42) return kTargetAll;
    if (target == 40 || target == 41) return kTargetSide;
    if (target >= 20 && target <= 39) return kTargetRow;
    return 0;
}

// The masks of the last "P|" each player got, so that skill commands can be held to them.
struct RequestedMasks {
    // -1 matches no battle, so an element that was created by growing the list but never written
    // cannot pass for a real request.
    int battle = -1;
    int stamp = -1;  // NowTime second of the request
    int32_t own = 0;
    int32_t pet = 0;
};
// Indexed by the player's CHAR_INDEX and grown on demand; an element is overwritten by the
// player's next request and is not erased when a battle ends.
std::vector<RequestedMasks> LastRequest;

// Stamps the masks with the current second. BATTLE_getRequestedSkillMask compares that stamp with
// the battle's turnStart, which BATTLE_requestCommands sets from the same clock after the requests
// have gone out.
void rememberMasks(Chara* c, int battle, int own, int pet) {
    const int index = c->data[CHAR_INDEX];
    if (index < 0) return;
    if (static_cast<size_t>(index) >= LastRequest.size()) LastRequest.resize(static_cast<size_t>(index) + 1);
    LastRequest[static_cast<size_t>(index)] = {battle, NowTime.sec, own, pet};
}

// The pet's mask of the command request: its battle technique slots minus sealed and restricted ones.
int petSkillMask(Chara* pet, int battle, BattleEntry* petEntry) {
    // Bit i stands for technique slot i of the pet, not for a technique id, so the amnesia flags
    // and the restrictions below can clear bits by slot.
    int mask = 0;
    const CharaPetSkills* skills = CHAR_getPetSkills(pet);
    const int weapon = BATTLE_getWeaponType(pet);
    // Covers the built-in types from bow to boomerang as well as custom types with one of the
    // three ranged flags; it serves to withhold the guard break technique below.
    const bool rangedWeapon =
        (weapon >= BATTLE_WEAPON_BOW && weapon <= BATTLE_WEAPON_BOOMERANG) ||
        ITEM_checkCustomTypeFlag(weapon, BATTLE_CUSTOM_BOW | BATTLE_CUSTOM_KNIFE | BATTLE_CUSTOM_BOOMERANG);
    for (int i = 0; skills && i < 10; ++i) {
        const int techId = skills->techId[i];
        const int assort = assortOfTech(techId);
        if (assort != kAssortBattle && assort != kAssortMagic) continue;
        // The index is valid here: an unknown technique has assortment -1 and was skipped by the
        // line above.
        const int t = TECH_getTechIndex(techId);
        if (rangedWeapon && std::strcmp(TECH_getChar(t, TECH_FUNCNAME), "TECH_GuardBreak") == 0) continue;
        mask |= 1 << i;
    }
    int danceBefore = 0;
    if (petEntry) {
        mask &= ~petEntry->data[BATTLE_ENTRY_AMNESIAFLAG];
        // The count is read before it is lowered, and the old value goes to the restriction below.
        // A count of 1 therefore still blocks dancing in this request and is 0 for the next one.
        danceBefore = petEntry->data[BATTLE_ENTRY_DANCETURN];
        if (danceBefore > 0) petEntry->data[BATTLE_ENTRY_DANCETURN] = danceBefore - 1;
    }
    mask = BATTLE_maskRestrictedSkills(pet, battle, mask, danceBefore);
    // Indexes the array without a check of its own; the number was checked by
    // BATTLE_requestCommands before any request was built.
    if (BattleArray[battle].fieldAttribute[0] & kFieldBlocks) {
        for (int i = 0; skills && i < 10; ++i)
            if (assortOfTech(skills->techId[i]) == kAssortMagic) mask &= ~(1 << i);
    }
    // The script gets the mask after all other reductions, and what it returns is what the client
    // is offered and what rememberMasks stores.
    return NPC_Lua_NL_BattleSkillCheckCallBack(pet, pet->data[CHAR_WHICHTYPE], battle, mask);
}

// Removes every skill slot holding `skillId` from a player's mask.
int withoutSkill(Chara* c, int mask, int skillId) {
    // Stopping at 31 slots keeps the sign bit of the mask out of use. The loop does not end at the
    // first match, so a skill held in two slots loses both bits.
    for (int i = 0; i < CHAR_skillSlotNum() && i < 31; ++i)
        if (CHAR_getSkillId(__FILE__, __LINE__, c, i) == skillId) mask &= ~(1 << i);
    return mask;
}

// The command request of one player in slot `slot` of side `s`.
void requestOne(int battle, int s, int slot, Chara* c) {
    // Builds the request in a fixed order: counters and flags first, then the pet, then the
    // player's own mask. The dance counters of player and pet are lowered on the way, so a second
    // call in the same turn would count a turn twice.
    BattleRecord& b = BattleArray[battle];
    BattleEntry& entry = b.side[s].entry[slot];
    const BattleSide& own = b.side[s];
    const BattleSide& other = b.side[1 - s];

    // a. passive commands and the dance counter
    for (int i = 0; i < 4; ++i) c->data[CHAR_PASSIVECOM + i] = -1;
    // Kept for the mask further down, which needs the count as it stood before this turn was taken
    // off.
    const int danceBefore = entry.data[BATTLE_ENTRY_DANCETURN];
    if (danceBefore > 0) entry.data[BATTLE_ENTRY_DANCETURN] = danceBefore - 1;

    // b. flags: surprise, auto-battle, knocked out, waiting, battle pet
    const bool ownSurprised = own.flags & 1;
    // The own side's surprise takes precedence: if both sides carry the flag, the player is told
    // of its own.
    int flags = 0;
    if (ownSurprised)
        flags |= kReqOwnSurprised;
    else if (other.flags & 1)
        flags |= kReqOtherSurprised;
    // An auto-battling player gets the bits for no choice, and its ready mark is taken back so
    // that it has to be set anew for this turn.
    if (CHAR_getWorkFlg(__FILE__, __LINE__, c, CHAR_WORKFLG_AUTOBATTLE)) {
        flags |= kReqNoChoice;
        CHAR_setWorkFlg(__FILE__, __LINE__, c, CHAR_WORKFLG_AUTOBATTLEREADY, 0);
    }
    if (knockedOutChecked(c)) flags |= kReqNoChoice;
    if (entry.data[BATTLE_ENTRY_WAITTURN] > 0) {
        flags |= kReqWait;
        c->data[CHAR_BATTLECOM1] = kKindWait;
    }

    // c. the battle pet
    int petMask = 0;
    // The slot is checked against the pet limit before it is used, so -1 for no battle pet ends in
    // the branch without a pet.
    const int petSlot = c->data[CHAR_DEFAULTPET];
    Chara* pet = petSlot >= 0 && petSlot < CHAR_MAXPETHAVE ? CHAR_getPet(c, petSlot) : nullptr;
    if (!pet) {
        flags |= kReqNoPet;
    } else {
        // Set for a pet that exists even if it fails the validity test below; in that case its
        // skill mask stays 0.
        flags |= kReqPet;
        if (validChara(pet)) {
            CHAR_sendIsSy(c, petSlot, -1);
            if (c->data[CHAR_RIDEPET] != -1) flags |= kReqRidePet;
            BattleEntry* petEntry = nullptr;
            // A player's battle pet stands five slots behind it, so the pet of slot 2 is looked
            // for in slot 7. The bound keeps a player in slots 5 to 9 from reading past the side,
            // and without a match the pet's waiting turns count as 0.
            if (slot + 5 < BATTLE_ENTRY_MAX && BATTLE_getEntryChara(&b.side[s].entry[slot + 5]) == pet)
                petEntry = &b.side[s].entry[slot + 5];
            const int petWait = petEntry ? petEntry->data[BATTLE_ENTRY_WAITTURN] : 0;
            const bool petOut = pet->data[CHAR_BATTLEFLG] & CHAR_BATTLEFLG_DIEPOINT;
            // The three outcomes exclude each other. For a pet that could otherwise act, 2 waiting
            // turns add 0x20008, 1 turn adds 0x8 and 0 turns add 0x30.
            if (knockedOutChecked(pet) || !BATTLE_canSelectCommand(pet) || petWait > 1 || petOut)
                flags |= kReqPetBlocked;
            else if (petWait == 1)
                flags |= kReqPetWaitOne;
            else
                flags |= kReqPetActs;
            // The entry is looked up from the pet itself rather than taken from the slot test
            // above; petSkillMask copes with a null entry by skipping the amnesia flags and the
            // dance count.
            petMask = petSkillMask(pet, battle, BATTLE_getCharaEntry(pet));
        }
    }

    // d. the player itself
    if (entry.data[BATTLE_ENTRY_SLEEP] > 0 || entry.data[BATTLE_ENTRY_STONE] > 0 || knockedOutChecked(c))
        flags |= kReqCannotAct;
    // Joined with the 0x1e from step b this gives 0x2001e, so a surprised player gets both the
    // surprise and the no-choice bits.
    if (ownSurprised) flags |= kReqNoChoice;
    flags |= weaponBit(c);

    // e. and f. the player's skill mask
    int mask = BATTLE_getUsableSkillMask(c) & ~entry.data[BATTLE_ENTRY_AMNESIAFLAG];
    mask = BATTLE_maskRestrictedSkills(c, battle, mask, danceBefore);
    // Capture is withdrawn between players and when the player has no empty item slot.
    if (b.type == BATTLE_TYPE_P_vs_P || CHAR_findEmptyItemBox(c) < 0)
        mask = withoutSkill(c, mask, kSkillCapture);
    mask = withoutSkill(c, mask, kSkillNeverOffered);
    if (b.fieldAttribute[0] & kFieldBlocks) {
        for (int i = 0; i < CHAR_skillSlotNum() && i < 31; ++i)
            if (assortOfSkill(CHAR_getSkillId(__FILE__, __LINE__, c, i)) == kAssortMagic) mask &= ~(1 << i);
    }
    // Runs last, so the script sees the reduced mask and its answer is final.
    mask = NPC_Lua_NL_BattleSkillCheckCallBack(c, CHAR_TYPEPLAYER, battle, mask);

    // g. the request and the battle text
    char text[128];
    // All fields are hexadecimal. Side 1 with entry id 3 gives 13 and is written as D; a player
    // without a ride pet sends -1 as FFFFFFFF. Six fields of at most eight digits with their
    // separators come to 55 characters, well within the buffer.
    std::snprintf(text, sizeof text, "P|%X|%X|%X|%X|%X|%X",
                  static_cast<unsigned>(s * 10 + entry.data[BATTLE_ENTRY_BID]), static_cast<unsigned>(flags),
                  static_cast<unsigned>(mask), static_cast<unsigned>(petMask),
                  static_cast<unsigned>(c->data[CHAR_REBIRTHLEVEL]),
                  static_cast<unsigned>(c->data[CHAR_RIDEPET]));
    // Stores the very masks that go into the text, so a later skill command is measured against
    // what the client was shown.
    rememberMasks(c, battle, mask, petMask);
    kwelproto_LYIm_send(c, text);
    if (CONNECT_getFdFromChar(c) >= 0) BATTLE_sendBattleText(c);
}

// The ride pet of a riding player, or null.
Chara* ridePetOf(Chara* c) {
    // Returns null for a non-player, for a slot outside the pet limit and for an invalid pet, so
    // callers can use any non-null result without further tests.
    if (!isPlayer(c) || c->data[CHAR_RIDEPET] < 0 || c->data[CHAR_RIDEPET] >= CHAR_MAXPETHAVE) return nullptr;
    Chara* pet = CHAR_getPet(c, c->data[CHAR_RIDEPET]);
    return validChara(pet) ? pet : nullptr;
}

// The per-turn reset of one fighter's command slots.
void clearCommands(Chara* c) {
    // -1 marks an empty slot; BATTLE_SetCommand reads it in the first slot to tell a first command
    // from a second. The battle mode is left alone, because BATTLE_requestCommands sets it in an
    // earlier step.
    c->data[CHAR_BATTLECOM5] = -1;
    c->data[CHAR_BATTLECOM6] = -1;
    CHAR_setWorkFlg(__FILE__, __LINE__, c, CHAR_WORKFLG_AUTOBATTLEREADY, 0);
    c->data[CHAR_BATTLECOM1] = -1;
    c->data[CHAR_BATTLECOM2] = -1;
    c->data[CHAR_BATTLECOM3] = -1;
    c->data[CHAR_BATTLECOM4] = -1;
    c->data[CHAR_BATTLETURNWORK] = -1;
    for (int i = 0; i < 4; ++i) c->data[CHAR_PASSIVECOM + i] = -1;
}

}  // namespace

// Gives the masks of the current request only. The result 0 can mean an empty mask as well as no
// matching request, so a caller cannot tell the two apart.
int BATTLE_getRequestedSkillMask(Chara* chara, int pet) {
    if (!validChara(chara)) return 0;
    const int index = chara->data[CHAR_INDEX];
    const BattleRecord* b = recordOf(chara->data[CHAR_BATTLEINDEX]);
    if (!b || index < 0 || static_cast<size_t>(index) >= LastRequest.size()) return 0;
    const RequestedMasks& m = LastRequest[static_cast<size_t>(index)];
    // Both must match: the battle number alone would accept masks from an earlier turn, or from an
    // earlier battle that used the same record.
    if (m.battle != chara->data[CHAR_BATTLEINDEX] || m.stamp != b->turnStart) return 0;
    return pet ? m.pet : m.own;
}

// Opens the command phase of a turn. The order matters: requests read the state left by the last
// turn, the modes must be set before the status is sent, and the command slots are emptied last,
// so no command may be stored before this function returns.
void BATTLE_requestCommands(int battle) {
    BattleRecord* b = recordOf(battle);
    if (!b) return;
    // 1. the character list goes into the battle text buffer
    BATTLE_sendBattleCharacters(battle, 0);
    // 2. every player's request
    for (int s = 0; s < 2; ++s) {
        for (int i = 0; i < BATTLE_ENTRY_MAX; ++i) {
            Chara* c = BATTLE_getEntryChara(&b->side[s].entry[i]);
            if (validChara(c) && isPlayer(c)) requestOne(battle, s, i, c);
        }
    }
    // 3. the viewers of the watch battles
    for (BattleRecord* w = b->watcherNext; w; w = w->watcherNext) {
        // The list is followed only while its links point into the battle array; a pointer outside
        // it ends the walk.
        if (w < BattleArray || w >= BattleArray + BattleNum) break;
        BATTLE_sendCommandState(w);
    }
    // 4. who stood in the first five slots
    for (int s = 0; s < 2; ++s) {
        // Slots 5 to 9 are written as null rather than skipped, so nothing of the previous turn
        // remains in either snapshot. A player whose DIEPOINT flag is set is recorded as null too.
        for (int i = 0; i < BATTLE_ENTRY_MAX; ++i) {
            Chara* c = i < 5 ? BATTLE_getEntryChara(&b->side[s].entry[i]) : nullptr;
            if (c && !(validChara(c) && isPlayer(c) && !(c->data[CHAR_BATTLEFLG] & CHAR_BATTLEFLG_DIEPOINT)))
                c = nullptr;
            b->snapshotA[s][i] = c;
            b->snapshotB[s][i] = c;
        }
    }
    // 5. the command phase starts
    b->turnStart = NowTime.sec;
    // 6. everybody chooses (a riding player's ride pet for it)
    for (int s = 0; s < 2; ++s) {
        for (int i = 0; i < BATTLE_ENTRY_MAX; ++i) {
            Chara* c = BATTLE_getEntryChara(&b->side[s].entry[i]);
            if (!validChara(c)) continue;
            // The rider is marked as riding and the ride pet becomes the one that is waited for,
            // matching BATTLE_SetCommand, which stores the rider's command on the pet.
            if (Chara* pet = ridePetOf(c)) {
                c->data[CHAR_BATTLEMODE] = BATTLE_CHARMODE_RIDE;
                c = pet;
            }
            c->data[CHAR_BATTLEMODE] = BATTLE_CHARMODE_C_WAIT;
            c->data[CHAR_BATTLETURNWORK] = -1;
        }
    }
    // 7. who has chosen
    BATTLE_sendEntryStatus(battle);
    // 8. fresh command slots
    for (int s = 0; s < 2; ++s) {
        for (int i = 0; i < BATTLE_ENTRY_MAX; ++i) {
            BattleEntry& e = b->side[s].entry[i];
            // Reset before the test for a fighter, so that empty slots lose their old value as
            // well.
            e.data[BATTLE_ENTRY_GUARDIAN] = -1;
            Chara* c = BATTLE_getEntryChara(&e);
            if (!validChara(c)) continue;
            clearCommands(c);
            // The ride pet holds the pair's commands, so its slots have to be emptied along with
            // the rider's; otherwise its next command would be taken for a second one.
            if (Chara* pet = ridePetOf(c)) clearCommands(pet);
            e.data[BATTLE_ENTRY_HIT] = 0;
            c->data[CHAR_BATTLEFLG] &= ~CHAR_BATTLEFLG_REQUEST;
            CHAR_updateParameters(c);
        }
    }
}

// Judges each skill slot by assortment: battle and magic skills by weapon and job, pet-help skills
// by the pet, and other assortments never. Amnesia, dance and field effects are not considered
// here; requestOne applies them afterwards.
int BATTLE_getUsableSkillMask(Chara* chara) {
    if (!validChara(chara)) {
        CHAR_getSkillId(__FILE__, __LINE__, chara, 0);  // prints the error line of a bad character
        return 0;
    }
    int mask = 0;
    const int slots = CHAR_skillSlotNum();
    for (int i = 0; i < slots; ++i) {
        const int skillId = CHAR_getSkillId(__FILE__, __LINE__, chara, i);
        if (skillId < 0) continue;
        const int row = SKILL_getSkillIndex(skillId);
        // Slots from 31 on have no bit in the mask and are never offered.
        if (row < 0 || i >= 31) continue;
        const int assort = SKILL_getInt(row, SKILL_WHICHASSORT);
        bool usable = false;
        if (assort == kAssortBattle || assort == kAssortMagic) {
            // Comes before the shield case, so the weapon mask of the skill row applies to the
            // shield skill as well.
            if (!weaponSuits(chara, SKILL_getInt(row, SKILL_NEEDEQUIP))) continue;
            if (skillId == kSkillShieldGuard) {
                int32_t* items = CHAR_itemIndexes(chara);
                // The shield skill depends on what lies in item slots 2 and 3 instead of on the
                // job: at least one must hold an item and one must be a shield.
                const bool handHeld = ITEM_CHECKINDEX(__FILE__, __LINE__, items[2]) ||
                                      ITEM_CHECKINDEX(__FILE__, __LINE__, items[3]);
                usable = handHeld && (ITEM_isShield(items[2]) || ITEM_isShield(items[3]));
            } else {
                // A maximum level of 0 for the main job means that this job cannot use the skill
                // at all.
                usable = SKILL_getMaxLevelForJob(row, chara->data[CHAR_MAINJOB]) > 0;
            }
        } else if (assort == kAssortPetHelp) {
            // While riding, the skill is offered without the tests below, which concern a pet that
            // fights beside its owner.
            if (chara->data[CHAR_RIDEPET] != -1) {
                usable = true;
            } else {
                const int petSlot = chara->data[CHAR_DEFAULTPET];
                Chara* pet =
                    petSlot >= 0 && petSlot < CHAR_MAXPETHAVE ? CHAR_getPet(chara, petSlot) : nullptr;
                // The cheap tests come first and validChara stands before each use of the pet, so
                // a missing pet ends the chain before its data is read.
                usable = CHAR_getCrystalGrade(chara) > 0 && validChara(pet) && !knockedOutChecked(pet) &&
                         !(pet->data[CHAR_BATTLEFLG] & CHAR_BATTLEFLG_DIEPOINT) &&
                         BATTLE_canSelectCommand(pet) && PET_getPetHelpTech(chara, petSlot) != -1 &&
                         CHAR_interpolateByImage(pet, 1) != -1;
            }
        }
        if (usable) mask |= 1 << i;
    }
    return mask;
}

// Takes dancing out of a mask while a dance count is running or the battle carries the special
// flag. The caller passes the count from before this turn's decrement; with 0 and no special flag
// the mask comes back unchanged.
int BATTLE_maskRestrictedSkills(Chara* chara, int battle, int mask, int danceTurns) {
    const BattleRecord* b = recordOf(battle);
    const bool special = b && (b->flags & BATTLE_FLG_SPECIAL);
    if (!validChara(chara) || (danceTurns <= 0 && !special)) return mask;
    // A player's slots hold skill ids, so one id is enough here, whereas a pet's slots need the
    // range test below.
    if (isPlayer(chara)) return withoutSkill(chara, mask, kSkillDance);
    // A pet's or enemy's slots hold technique ids; those of the dance skill are 9800-9899.
    const CharaPetSkills* skills = CHAR_getPetSkills(chara);
    for (int i = 0; skills && i < 10; ++i)
        if (skills->techId[i] >= kPetDanceFirst && skills->techId[i] <= kPetDanceLast) mask &= ~(1 << i);
    return mask;
}

// Answers whether a side still has to be waited for. It also has a side effect: a fighter in a
// mode that has no place in the command phase is removed from the battle.
int BATTLE_isSideCommandComplete(int battle, int side) {
    BattleRecord* b = recordOf(battle);
    if (!b || side < 0 || side > 1) return 0;
    if (b->side[side].enemySide == 1) return 1;
    // Starts at complete, so a side without valid fighters holds up nothing.
    int complete = 1;
    for (int i = 0; i < BATTLE_ENTRY_MAX; ++i) {
        Chara* c = BATTLE_getEntryChara(&b->side[side].entry[i]);
        if (!validChara(c)) continue;
        // A rider is in ride mode, which neither test below knows, so it must be judged by its
        // pet; judged by itself it would be put out of the battle.
        Chara* judged = c;
        if (isPlayer(c) && c->data[CHAR_RIDEPET] >= 0) {
            if (c->data[CHAR_RIDEPET] >= CHAR_MAXPETHAVE) {
                CONSOLE_printf("err %s:%d \n", __FILE__, __LINE__);
            } else if (Chara* pet = CHAR_getPet(c, c->data[CHAR_RIDEPET]); validChara(pet)) {
                judged = pet;
            }
        }
        const int mode = judged->data[CHAR_BATTLEMODE];
        if (mode == BATTLE_CHARMODE_INIT || mode == BATTLE_CHARMODE_C_OK || mode == BATTLE_CHARMODE_RESCUE ||
            mode == BATTLE_CHARMODE_WATCHINIT)
            continue;
        if (mode == BATTLE_CHARMODE_C_WAIT) {
            // The loop goes on instead of returning, so that the remaining slots are still
            // searched for fighters in an unknown mode.
            complete = 0;
            continue;
        }
        const char* who =
            isPlayer(judged) ? CHAR_getChar(judged, CHAR_CDKEY) : CHAR_getChar(judged, CHAR_NAME);
        CONSOLE_msg(kMsgUnknownMode, who, mode);
        // The removed fighter leaves the result as it is: it does not keep the side waiting.
        BATTLE_ExitChara(judged, battle);
    }
    return complete;
}

// Works out the force point price by the kind of user: players get skill and job reductions, pets
// a rate from their owner, others the plain price. The script then has the last word.
int BATTLE_calcTechFpCost(Chara* chara, int techId) {
    if (!validChara(chara)) return 0;
    const int t = TECH_getTechIndex(techId);
    int cost;
    if (isPlayer(chara)) {
        const int skillId = t < 0 ? -1 : TECH_getInt(t, TECH_SKILLID);
        const int skillRow = skillId < 0 ? -1 : SKILL_getSkillIndex(skillId);
        // An unknown technique or skill costs a player nothing, and the script is not asked.
        if (t < 0 || skillRow < 0) return 0;
        cost = TECH_getInt(t, TECH_FORCEPOINT);
        for (int i = 0; i < CHAR_skillSlotNum(); ++i) {
            if (CHAR_getSkillId(__FILE__, __LINE__, chara, i) != skillId) continue;
            // The skill's work value is a discount in percent: 20 leaves a rate of 80, which turns
            // a price of 45 into 36. The floor of 1 keeps a discount of 100 or more from making
            // the rate zero or negative.
            int rate = 100 - CHAR_getSkillWork2(__FILE__, __LINE__, chara, i);
            if (rate < 1) rate = 1;
            // Multiplied in 64 bits so that a large price cannot overflow; the division drops the
            // fraction. Only the first slot that holds the skill counts.
            cost = static_cast<int>(static_cast<int64_t>(cost) * rate / 100);
            break;
        }
        const int jobs = SKILL_getInt(skillRow, SKILL_JOBS);
        // The price is halved when the skill's job equals the player's job ancestry, except for
        // job values 0, 1010 and 200 to 479. 36 becomes 18 and 9 becomes 4; a price of 1 is spared
        // because halving would make it 0.
        if (jobs != 0 && jobs != 1010 && !(jobs >= 200 && jobs <= 479) &&
            jobs == chara->data[CHAR_JOBANCESTRY] && cost != 1)
            cost /= 2;
    } else if (isPet(chara)) {
        const int fp = t < 0 ? -1 : TECH_getInt(t, TECH_FORCEPOINT);
        const int rate = TECH_getPetRateFromOwner(chara);
        // The rate is in thousandths: at 800 a price of 45 becomes 36.
        cost = static_cast<int>(static_cast<int64_t>(rate) * fp / 1000);
    } else {
        cost = t < 0 ? -1 : TECH_getInt(t, TECH_FORCEPOINT);
    }
    return NPC_Lua_FireCalcFpConsumeEvent(chara->data[CHAR_INDEX], chara->data[CHAR_BATTLECOM3], cost);
}

// Tries the worn suit sets in order until one fires, and returns 1 if one did. It must run before
// the command itself is stored, because the empty or filled first slot tells which of the two
// commands is being prepared.
int BATTLE_rollPassiveTech(Chara* chara, int techId, int target) {
    if (!validChara(chara) || !isPlayer(chara) || chara->data[CHAR_PASSIVECOUNT] <= 0) return 0;
    const int which = chara->data[CHAR_BATTLECOM1] == -1 ? 0 : 1;
    const int commandSlot = CHAR_PASSIVECOM + which;      // 675 or 676
    const int triggerSlot = CHAR_PASSIVECOM + 2 + which;  // 677 or 678
    // At most one passive technique per command: once a row is noted here, further calls for the
    // same command do nothing.
    if (chara->data[commandSlot] != -1) return 0;
    // Set before any suit set is tried, so the price of the triggering technique is on record even
    // if no passive fires.
    chara->data[CHAR_PASSIVECOST] = BATTLE_calcTechFpCost(chara, techId);

    const int sets = chara->data[CHAR_PASSIVECOUNT];
    // Set ids start one slot after the base. The second condition keeps the index below the count
    // slot, so a count that is too large cannot make the loop read the count itself as a set id.
    for (int k = 1; k <= sets && CHAR_SUITSET_BASE + k < CHAR_PASSIVECOUNT; ++k) {
        int rowIndex = -1;
        const int setId = chara->data[CHAR_SUITSET_BASE + k];
        const SuitPassiveRow* row = CHAR_findSuitPassiveRow(setId, &rowIndex);
        if (!row || row->enabled != 1) continue;
        int passiveTech = -1;
        if (row->triggerKind == 1) {
            // This kind reacts to one exact technique, and its text holds a single technique id.
            if (techId != row->triggerValue) continue;
            passiveTech = std::atoi(row->techText);
        } else {
            const int t = TECH_getTechIndex(techId);
            const int skillId = t < 0 ? -1 : TECH_getInt(t, TECH_SKILLID);
            const int level = t < 0 ? 0 : TECH_getInt(t, TECH_NECESSARYLV);
            // The other kind reacts to any technique of a skill, with the technique's level
            // choosing the entry of the list.
            if (skillId != row->triggerValue || level > GameRules.maxtechlevel) continue;
            // the technique of that level in the row's comma-separated list
            const char* p = row->techText;
            // Level 1 takes the text from its start and each further level skips one comma: for
            // level 3 in "11,22,33" two commas are skipped and 33 is read. If the list is too
            // short, p becomes null and the technique stays -1.
            for (int field = 1; p && field < level; ++field) {
                p = std::strchr(p, ',');
                if (p) ++p;
            }
            passiveTech = p ? std::atoi(p) : -1;
        }
        const int pt = TECH_getTechIndex(passiveTech);
        // Tested before the draw, so a row whose technique is unknown or has no handler uses up no
        // random number.
        if (pt < 0 || !TECH_techArray[pt].handler) continue;
        const int draw = UTIL_random(0, 100);
        // The row passes when the draw is not above its chance: 30 passes on draws up to 30, and
        // 100 passes on whatever is drawn.
        if (row->chance < draw) continue;
        // While these bits are set, BATTLE_SetCommand skips its weapon and target checks for this
        // fighter. They are set around the handler call alone, so the player's own next command is
        // checked again.
        chara->data[CHAR_COMMANDBYPASS] |= BATTLE_BYPASS_EQUIP | BATTLE_BYPASS_TARGET;
        const int result = TECH_techArray[pt].handler(chara, -1, -1, target, pt, nullptr);
        chara->data[CHAR_COMMANDBYPASS] &= ~(BATTLE_BYPASS_EQUIP | BATTLE_BYPASS_TARGET);
        // A handler that returns 0 has not carried out the passive; the slot then stays free and
        // the next suit set gets its chance.
        if (result != 0) {
            // The row's index, not the technique id, is stored; any value but -1 also closes the
            // slot for this command.
            chara->data[commandSlot] = rowIndex;
            chara->data[triggerSlot] = row->triggerValue;
            return 1;
        }
    }
    return 0;
}

namespace {

// The cheat line of a refused command: source position, account id and registration number of the
// player (a pet's owner), then the command as the caller passed it.
void cheatLine(const char* what, int line, Chara* who, int kind, int target, int third) {
    CONSOLE_yellow("%s:%d BATTLE %s CHEAT! %s %d %d %d %d\n", __FILE__, line, what,
                   CHAR_getChar(who, CHAR_CDKEY), who->data[CHAR_REGISTNUMBER], kind, target, third);
}

// The account a refused command disables: the player's, or the owner's of a pet.
void disable(Chara* f) {
    // With the rule switched off no account is touched, but the caller still replaces the refused
    // command.
    if (!GameRules.anitcheatingflg) return;
    if (isPlayer(f)) {
        DB_disableAccount(f);
    } else if (isPet(f)) {
        Chara* owner = CHAR_getPetOwner(f);
        if (owner && validChara(owner)) DB_disableAccount(owner);
    }
}

// Whether the fighter's entry is one of its side's ten slots with waiting turns left.
int waitTurns(Chara* f) {
    // The entry pointer is compared with the bounds of both sides of the fighter's battle, so an
    // entry that belongs elsewhere counts as having no waiting turns.
    BattleEntry* e = BATTLE_getCharaEntry(f);
    const BattleRecord* b = recordOf(f->data[CHAR_BATTLEINDEX]);
    if (!e || !b) return 0;
    for (int s = 0; s < 2; ++s)
        if (e >= &b->side[s].entry[0] && e < &b->side[s].entry[BATTLE_ENTRY_MAX])
            return e->data[BATTLE_ENTRY_WAITTURN];
    return 0;
}

// Also true for -1, so a second command that has not been given yet counts as basic.
bool basic(int kind) {
    return kind <= 3;
}

}  // namespace

// Stores one command in the first free pair of slots, after checking it. A refused command is not
// dropped but replaced, so that the fighter still counts as having chosen and the turn can go on.
void BATTLE_SetCommand(Chara* chara, int kind, int target, int techId) {
    if (!validChara(chara)) return;
    Chara* f = chara;
    bool checked = false;  // true once a refusal or the waiting rule replaced the command
    int techRow = -1;      // the technique row the checks found

    // 1. whose slots
    if (isPlayer(chara) && ridePetOf(chara)) {
        // From here on f is the fighter whose slots are read and written: the ride pet for a
        // rider, otherwise the caller's own fighter.
        f = ridePetOf(chara);
    } else if (isPlayer(chara) && chara->data[CHAR_DEFAULTPET] >= 0 && chara->data[CHAR_DEFAULTPET] <= 4 &&
               chara->data[CHAR_BATTLECOM1] != -1) {
        // A player with a battle pet has one command per turn, the pet taking the other, so a
        // filled first slot makes this one too many.
        cheatLine("CHARA ACTION", __LINE__, chara, kind, target, techId);
        kind = waitTurns(chara) > 0 ? kKindWait : kKindNone;
        target = -1;
        techId = -1;
        disable(chara);
        // Skips the waiting rule and the checks by kind, since the replacement is already final.
        checked = true;
    } else if (isPet(chara) && !CHAR_getPtr<Chara>(chara, CHAR_PET_RIDER_PTR) &&
               chara->data[CHAR_BATTLECOM1] != -1) {
        // A pet without a rider has one command per turn as well; the log line names its owner,
        // because a pet has no account of its own.
        Chara* owner = CHAR_getPetOwner(chara);
        if (owner && validChara(owner)) cheatLine("PET ACTION", __LINE__, owner, kind, target, techId);
        kind = waitTurns(chara) > 0 ? kKindWait : kKindNone;
        target = -1;
        techId = -1;
        disable(chara);
        checked = true;
    }

    // 2. waiting
    if (!checked && waitTurns(f) > 0) {
        // The request phase emptied the command slots after announcing the wait, so the kind is
        // written again here in place of whatever arrived.
        kind = kKindWait;
        target = -1;
        techId = -1;
        checked = true;
    }

    // 3. the checks by kind
    if (!checked && kind != 1 && kind != 4) {
        // The bits come from the fighter that receives the command; they are set while a passive
        // technique is being carried out.
        const int bypass = f->data[CHAR_COMMANDBYPASS];
        if (kind == kKindItem) {
            if (isPlayer(f) && !(bypass & BATTLE_BYPASS_TARGET)) {
                // The client sends a position on the bag page it is showing, with 20 positions per
                // page: position 9 on page 1 becomes slot 29. That full slot number is what gets
                // stored.
                const int slot = techId + 20 * f->data[CHAR_SHOWNBAGPAGE];
                techId = slot;
                const char* line = nullptr;
                int at = 0;
                // Slots 0 to 7 are not bag slots for this purpose and are refused, as is anything
                // past the last slot.
                if (slot <= 7 || slot >= CHAR_itemSlotNum()) {
                    line = "ITEM POSISTION";
                    at = __LINE__;
                } else {
                    const int item = CHAR_itemIndexes(f)[slot];
                    // An empty slot is not refused here; its number goes into the store as it is.
                    if (ITEM_CHECKINDEX(__FILE__, __LINE__, item)) {
                        const int need = neededTargetBit(target);
                        const int type = ITEM_getInt(item, ITEMSET_TYPE);
                        const int place = ITEM_getEquipPlaceByType(type);
                        if (need && !(ITEM_getInt(item, ITEMSET_TARGET) & need)) {
                            line = "ITEM TARGET";
                            at = __LINE__;
                        } else if (!(type < 23 || (place >= 0 && place <= 7) ||
                                     ITEM_getInt(item, ITEMSET_ABLEUSEBATTLE) != 0)) {
                            line = "ITEM USABLE";
                            at = __LINE__;
                        }
                    }
                }
                if (line) {
                    cheatLine(line, at, f, kind, target, slot);
                    // The kind stays that of an item; target and slot of -1 leave it with nothing
                    // to use.
                    target = -1;
                    techId = -1;
                    disable(f);
                }
            }
        } else if (techId != kTechNormalAttack && techId != kTechNormalGuard) {
            const int row = TECH_getTechIndex(techId);
            if (row >= 0 && (isPlayer(f) || isPet(f))) {
                // Remembered for the last step, which looks up the technique's price.
                techRow = row;
                bool passed = true;
                if (!(bypass & BATTLE_BYPASS_TARGET)) {
                    const int need = neededTargetBit(target);
                    // A need of 0 skips the test, so the field of the technique is compared only
                    // when a row, a side or everyone is targeted.
                    if (need && !(TECH_getInt(row, TECH_TARGET) & need)) {
                        cheatLine("TECH TARGET", __LINE__, f, kind, target, techId);
                        kind = kKindNone;
                        target = -1;
                        techId = -1;
                        disable(f);
                        passed = false;
                    }
                }
                // Pets are not held to a weapon. The passed flag keeps a command that the target
                // test has just refused from being refused a second time.
                if (passed && isPlayer(f) && !(bypass & BATTLE_BYPASS_EQUIP)) {
                    const int skillRow = SKILL_getSkillIndex(TECH_getInt(row, TECH_SKILLID));
                    const int needEquip = skillRow < 0 ? 0 : SKILL_getInt(skillRow, SKILL_NEEDEQUIP);
                    if (skillRow >= 0 && needEquip != 0 && !weaponSuits(f, needEquip)) {
                        kind = kKindNone;
                        target = -1;
                        techId = -1;
                        disable(f);
                    }
                }
            }
        }
    }

    // 4. the store
    int which;
    // Kind 0 also fills the slot, since only -1 means empty; a fighter that was given nothing to
    // do therefore counts as having used its first command.
    if (f->data[CHAR_BATTLECOM1] == -1) {
        f->data[CHAR_BATTLECOM1] = kind;
        f->data[CHAR_BATTLECOM2] = target;
        f->data[CHAR_BATTLECOM3] = techId;
        which = 1;
    } else {
        // The second command; a later one of a player without a battle pet takes its place.
        f->data[CHAR_BATTLECOM4] = kind;
        f->data[CHAR_BATTLECOM5] = target;
        f->data[CHAR_BATTLECOM6] = techId;
        // The second command completes the choice. After the first one, a player without a battle
        // pet or a ridden pet stays in waiting mode, and BATTLE_isSideCommandComplete keeps its
        // side open.
        f->data[CHAR_BATTLEMODE] = BATTLE_CHARMODE_C_OK;
        which = 2;
    }

    // 5. the script's look at the command
    if (NPC_Lua_GetEventFunc(LuaEvent::BattleActionEvent))
        NPC_Lua_NL_BattleActionCallBack(f, kind, target, techId, which);

    // 6. the reward bookkeeping
    const int k1 = f->data[CHAR_BATTLECOM1];
    // Read back from the slots rather than from the arguments, so both commands of the turn are
    // judged together.
    const int k2 = f->data[CHAR_BATTLECOM4];
    // Idle turns are counted only for a fighter that was able to choose, so one that cannot act is
    // not charged for doing nothing.
    const bool able = BATTLE_canSelectCommand(f) != 0;
    if (isPlayer(f) && f->data[CHAR_DEFAULTPET] != -1) {
        if (!basic(k1))
            f->data[CHAR_BATTLEFLG] |= kFlagActed;
        else if (able)
            ++f->data[CHAR_BATTLEIDLETURNS];
        // With a battle pet the player's single command finishes its choice, so the mode is set
        // here without a second one.
        f->data[CHAR_BATTLEMODE] = BATTLE_CHARMODE_C_OK;
        BATTLE_countStandbyPetTurns(f);
    } else if (isPlayer(f)) {
        // This branch runs after each of the two commands. Two basic commands raise the idle count
        // by 2, while a first command above kind 3 sets the flag on both passes.
        if (!basic(k1) || !basic(k2))
            f->data[CHAR_BATTLEFLG] |= kFlagActed;
        else if (able)
            ++f->data[CHAR_BATTLEIDLETURNS];
        BATTLE_countStandbyPetTurns(f);
    } else if (isPet(f) && validChara(CHAR_getPtr<Chara>(f, CHAR_PET_RIDER_PTR))) {
        if (!basic(k1) || !basic(k2))
            f->data[CHAR_BATTLEFLG] |= kFlagActed;
        else if (able)
            ++f->data[CHAR_BATTLEIDLETURNS];
        // The mode turns to chosen with the second command, so a ridden pet's count does not rise
        // for the first one.
        if (f->data[CHAR_BATTLEMODE] == BATTLE_CHARMODE_C_OK) ++f->data[CHAR_PET_COMMANDCOUNT];
    } else {
        if (!basic(k1))
            f->data[CHAR_BATTLEFLG] |= kFlagActed;
        else if (able)
            ++f->data[CHAR_BATTLEIDLETURNS];
        // Only a pet keeps a command count there; an enemy holds its speech id in that slot.
        if (isPet(f)) ++f->data[CHAR_PET_COMMANDCOUNT];
        // Pets without a rider and enemies finish with one command.
        f->data[CHAR_BATTLEMODE] = BATTLE_CHARMODE_C_OK;
    }
    // Comes after the counting above, so choosing a technique that has a force point price clears
    // idle turns added by this same call.
    if (techRow >= 0 && TECH_getInt(techRow, TECH_FORCEPOINT) > 0) f->data[CHAR_BATTLEIDLETURNS] = 0;
}

// Fills the first command with doing nothing, without the checks, the script call or the counting
// of BATTLE_SetCommand; the second command slots stay as they are.
void BATTLE_setDefaultCommand(Chara* chara, int target) {
    if (!validChara(chara)) return;
    chara->data[CHAR_BATTLECOM2] = target;
    chara->data[CHAR_BATTLECOM1] = kKindNone;
    chara->data[CHAR_BATTLECOM3] = -1;
    // A ridden pet keeps its mode, because its pair has two commands to give and this fills just
    // the first.
    if (!validChara(CHAR_getPtr<Chara>(chara, CHAR_PET_RIDER_PTR)))
        chara->data[CHAR_BATTLEMODE] = BATTLE_CHARMODE_C_OK;
}

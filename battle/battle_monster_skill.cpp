// The techniques that act on a fighter's place in the battle or on its possessions instead of its HP:
// the wind that blows fighters out of the battle, the acid that corrodes equipment, the blow that
// breaks one equipped item, and a player's theft of an enemy's carried item.

#include <algorithm>
#include <cstdint>

#include "battle/battle_action.h"
#include "battle/battle_attack.h"
#include "battle/battle_damage.h"
#include "battle/battle_entry.h"
#include "battle/battle_fighter.h"
#include "battle/battle_join.h"
#include "battle/battle_knockout.h"
#include "battle/battle_math.h"
#include "battle/battle_movie.h"
#include "battle/battle_record.h"
#include "battle/battle_roll.h"
#include "battle/battle_services.h"
#include "battle/battle_tactics.h"
#include "battle/battle_techfp.h"
#include "battle/battle_techopt.h"
#include "battle/battle_wear.h"
#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_item.h"
#include "char/char_item_send.h"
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
#include "item/item_custom.h"
#include "item/item_place.h"
#include "lua/lua_battle_events.h"
#include "lua/npc_lua.h"
#include "skill/skill_services.h"
#include "skill/tech.h"

namespace {

using battle_fighter::endCopyLink;
using battle_fighter::isEnemy;
using battle_fighter::isPet;
using battle_fighter::isPlayer;
using battle_fighter::knockedOut;
using battle_fighter::validChara;

constexpr int kMsgBroken = 357;          // "%s的%s被破坏了|"
constexpr int kMsgStolen = 746;          // "%s从%s盗取了%s！|"
constexpr int kMsgStealFailed = 747;     // "%s从%s盗取物品的尝试失败了。|"
constexpr int kMsgNothingCarried = 749;  // "%s身上好像什么都没有的样子。|"
constexpr int kMsgBagFull = 750;         // "因为身上东西太多，所以没办法盗取东西。|"
constexpr int kMsgPlayersItem = 685;     // "\nerr:把玩家的道具当作战利品(%s:%d) \n"
constexpr int kMsgCorroded = 759;        // "%s的装备受到损害了!|"

constexpr uint32_t kFlagStruck = 0x1;             // the technique reached the target
constexpr uint32_t kFlagTookHold = 0x80001;       // ... and took hold
constexpr uint32_t kFlagRebirth = 0x10000001;     // ... but a rebirth form kept it off
constexpr uint32_t kFlagWeaponBroken = 0x800001;  // a weapon broke: the image fields follow
constexpr uint32_t kFlagItemBroken = 0x2000001;   // another item broke
constexpr uint32_t kFlagStolen = BATTLE_HITFLG_EFFECT;
constexpr int kRebirthShield = 2;              // the rebirth form that shows 0x10000000
constexpr int kEnemyDefeatTalk = 25;           // the enemy's speech event of a defeat
constexpr uint32_t kPetSlotState = 0x1000000;  // the pet-slot field of the battle state
constexpr int kPetLeftState = 0;
constexpr int kAcidWear = 10;      // durability the acid takes from each item
constexpr int kAcidKind = 3;       // the durability-change kind of the acid
constexpr int kBreakKind = 4;      // the durability-change kind of a broken item
constexpr int kBreakExtra = 10;    // the record's extra field of a claimed break
constexpr int kHeadOrnament = 55;  // item type whose break also shows the image fields
constexpr int kEquipWalkSteps = 199;
constexpr int kBreakSkipMost = 20;
constexpr int kCarriedItemSlot = 23;  // the item an enemy carries
constexpr int kThiefJobClass = 120;
constexpr int kChainMost = 10;
constexpr int kChainAfterFailedTheft = 1;
constexpr int kStealHitType = 6;

// ---- shared steps ---------------------------------------------------------------------------------------

// The action's targets: the command target's entries, as the script may change them.
void targetList(int battle, int entryNo, Chara* actor, int* list) {
    for (int i = 0; i <= BATTLE_ACTION_TARGETMAX; ++i) list[i] = -1;
    BATTLE_expandTargetCode(battle, entryNo, CHAR_getInt(actor, CHAR_BATTLECOM2), list, 1);
    NPC_Lua_NL_BattleActionTargetCallBack(actor, list);
}

// The opening of a skill on each fighter of its list (MonWind, Acid): the targets into `list`, the lead
// without a motion, then the technique's "SR:" chance in percent.
int openOnList(int battle, int entryNo, Chara* actor, int* list) {
    targetList(battle, entryNo, actor, list);
    BATTLE_writeSkillLeadNoMotion(CHAR_getInt(actor, CHAR_BATTLECOM3), TECH_getFpConsume(actor), entryNo);
    return BATTLE_getTechOptionSR(actor);
}

// The fighter of a list entry when it still takes part: in use, standing and not a late joiner.
Chara* usableAt(int battle, int entry) {
    Chara* c = BATTLE_getEntryChara(battle, entry);
    if (!validChara(c) || knockedOut(c) || CHAR_getInt(c, CHAR_BATTLEMODE) == BATTLE_CHARMODE_RESCUE)
        return nullptr;
    return c;
}

Chara* riderOf(Chara* pet) {
    if (!isPet(pet)) return nullptr;
    Chara* rider = CHAR_getPtr<Chara>(pet, CHAR_PET_RIDER_PTR);
    return validChara(rider) ? rider : nullptr;
}

// A ridden pet stands for its rider.
Chara* riderOrSelf(Chara* c) {
    Chara* rider = riderOf(c);
    return rider ? rider : c;
}

// The live item of an equipment slot, -1 none.
int equippedItem(Chara* c, int slot) {
    const int item = CHAR_itemIndexes(c)[slot];
    return item != -1 && ITEM_CHECKINDEX(__FILE__, __LINE__, item) ? item : -1;
}

int durabilityEvent(int item, int before, int after, int kind) {
    const int delta = battle_math::toInt(int64_t{after} - before);
    return NPC_Lua_CallEvent5(Script_Lua, LuaEvent::ItemDurabilityChangedEvent, &kind, item, before, after,
                              delta, kind);
}

// The struck fighter and its striker take turns striking back while each counter lands, at most
// `most` counters.
void counterChain(int battle, int struck, int striker, int most) {
    for (int n = 0; n < most; ++n) {
        if (BATTLE_CounterAttack(battle, struck, striker) == 0) return;
        std::swap(struck, striker);
    }
}

struct EscapedName {
    char text[3 * 64];
    explicit EscapedName(const char* name) { UTIL_escapeField(name ? name : "", text, sizeof text); }
};

// ---- MonWind ------------------------------------------------------------------------------------------

// A player blown out of the battle goes home: without its battle pet, its morph or its copy link, to
// its login point and out of its party.
void sendPlayerHome(int battle, Chara* p) {
    BATTLE_ExitPetOfChara(p, battle);
    if (CHAR_getInt(p, CHAR_MORPHSTEPS) > 0) {
        CHAR_setInt(p, CHAR_OTHERFLG, CHAR_getInt(p, CHAR_OTHERFLG) & ~CHAR_OTHERFLG_MORPHLOOK);
        CHAR_setInt(p, CHAR_MORPHSTEPS, 0);
        CHAR_setInt(p, CHAR_BASEBASEIMAGENUMBER, CHAR_getInt(p, CHAR_ORIGINALIMAGENUMBER));
        CHAR_updateParameters(p);
    }
    endCopyLink(p);
    CHAR_getWeaponClass(p);
    // The point goes to locals first: the warp moves the character from where it still stands and
    // leaves the position where it put it (a warp script may send it elsewhere); a warp that did not
    // go through still leaves the login point in the position fields.
    int mapSet = 0, floor = 0, x = 0, y = 0;
    if (CHAR_getLoginPoint(p, &mapSet, &floor, &x, &y) == 1) {
        if (CHAR_WARP(p, mapSet, floor, x, y) == 0) {
            CHAR_setInt(p, CHAR_MAPID, mapSet);
            CHAR_setInt(p, CHAR_FLOOR, floor);
            CHAR_setInt(p, CHAR_X, x);
            CHAR_setInt(p, CHAR_Y, y);
        }
        CHAR_sendObjectToAround(CHAR_getInt(p, CHAR_OBJINDEX));
    }
    CHAR_DischargeParty(p, 0);
}

void blowAway(int battle, Chara* c) {
    Chara* blown = riderOrSelf(c);
    if (isPet(blown)) {
        CHAR_setInt(blown, CHAR_BATTLEEXP, 0);
        CHAR_setInt(blown, CHAR_PET_DEPARTUREBATTLESTATUS, kPetLeftState);
        Chara* owner = CHAR_getPetOwner(blown);
        if (validChara(owner)) {
            CHAR_sendIsSy(owner, CHAR_getInt(owner, CHAR_DEFAULTPET), kPetSlotState);
            CHAR_setInt(owner, CHAR_DEFAULTPET, -1);
        }
    } else if (isPlayer(blown)) {
        sendPlayerHome(battle, blown);
    } else {
        CHAR_setInt(blown, CHAR_BATTLEFLG, CHAR_getInt(blown, CHAR_BATTLEFLG) | CHAR_BATTLEFLG_DIEPOINT);
        BATTLE_EnemyTalk(battle, kEnemyDefeatTalk, BATTLE_getCharaEntryNo(battle, blown));
    }
    BATTLE_ExitChara(blown, battle);
}

// ---- Acid -------------------------------------------------------------------------------------------------

// The first equipment slot whose item the player can wear, -1 none.
int firstWearable(Chara* p) {
    for (int slot = 0; slot < CHAR_EQUIPPLACENUM; ++slot) {
        const int item = equippedItem(p, slot);
        if (item >= 0 && CHAR_canEquipItem(p, item, 0)) return slot;
    }
    return -1;
}

void corrode(Chara* p) {
    for (int slot = 0; slot < CHAR_EQUIPPLACENUM; ++slot) {
        const int item = equippedItem(p, slot);
        if (item < 0 || !CHAR_canEquipItem(p, item, 0)) continue;
        const int before = ITEM_getInt(item, ITEMSET_DURABILITY);
        if (before <= 0) continue;
        const int after = std::max(1, before - kAcidWear);
        ITEM_setInt(item, ITEMSET_VAR2, before);
        ITEM_setInt(item, ITEMSET_DURABILITY, after);
        durabilityEvent(item, before, after, kAcidKind);
    }
}

// ---- EquipBreakAttack
// ---------------------------------------------------------------------------------------

// The equipment slot the blow lands on: the slots walked round and round, passing `skip` occupied
// ones; -1 when the walk finds nothing.
int slotToBreak(Chara* c, int skip) {
    int passed = 0;
    for (int step = 0; step < kEquipWalkSteps; ++step) {
        const int slot = step % CHAR_EQUIPPLACENUM;
        if (equippedItem(c, slot) < 0) continue;
        if (passed++ < skip) continue;
        return slot;
    }
    return -1;
}

// A broken shield ends a special guard chosen for the turn.
void dropSpecialGuard(Chara* c) {
    if (CHAR_getInt(c, CHAR_BATTLECOM1) == BATTLE_COM_SPECIALGUARD) {
        CHAR_setInt(c, CHAR_BATTLECOM1, BATTLE_COM_NONE);
        CHAR_setInt(c, CHAR_BATTLECOM3, -1);
    }
    if (CHAR_getInt(c, CHAR_BATTLECOM4) == BATTLE_COM_SPECIALGUARD) {
        CHAR_setInt(c, CHAR_BATTLECOM4, BATTLE_COM_NONE);
        CHAR_setInt(c, CHAR_BATTLECOM6, -1);
    }
}

struct BreakOutcome {
    uint32_t flags = kFlagStruck;
    int extra = 0;
    bool images = false;
    char text[512] = "";  // the break's chat line, told after the action's close
};

void breakItem(Chara* target, int slot, BreakOutcome& out) {
    const int item = equippedItem(target, slot);
    const int type = ITEM_getInt(item, ITEMSET_TYPE);
    const bool weapon = ITEM_isCustomWeaponType(type) == 1;
    out.flags = weapon ? kFlagWeaponBroken : kFlagItemBroken;
    out.images = weapon || type == kHeadOrnament;
    out.extra = kBreakExtra;
    const int otherFlags = ITEM_getInt(item, ITEMSET_OTHERFLG);
    if (otherFlags & ITEM_OTHERFLG_IMMUTABLE_BIT) return;
    if (durabilityEvent(item, ITEM_getInt(item, ITEMSET_DURABILITY), -1, kBreakKind) != kBreakKind) return;
    if (BATTLE_checkBagGuardItem(target, item) != 0) return;
    const EscapedName who(CHAR_getChar(target, CHAR_NAME));
    const EscapedName what(ITEM_getDisplayName(item));
    char message[384];
    TRANSLATE_format(message, sizeof message, kMsgBroken, who.text, what.text);
    std::snprintf(out.text, sizeof out.text, "%s", message);
    const bool shield = ITEM_isShield(item) != 0;
    if (otherFlags & ITEM_OTHERFLG_UNBREAK_BIT)
        ITEM_setInt(item, ITEMSET_DURABILITY, 0);
    else
        BATTLE_deleteBattleItem(target, item, slot);
    if (shield) dropSpecialGuard(target);
}

// The three image fields of a broken weapon or head ornament.
void writeImageFields(Chara* c) {
    const int base = CHAR_getInt(c, CHAR_REBIRTHVIEW) ? CHAR_getInt(c, CHAR_REBIRTHBASEIMAGE)
                                                      : CHAR_getInt(c, CHAR_BASEBASEIMAGENUMBER);
    int ride = 0;
    if (isPlayer(c)) {
        Chara* pet = CHAR_getPet(c, CHAR_getInt(c, CHAR_RIDEPET));
        if (validChara(pet)) ride = CHAR_getInt(pet, CHAR_BASEIMAGENUMBER);
    }
    BATTLE_writeEquipImageFields(base, ride, std::max(0, CHAR_getInt(c, CHAR_HEADIMAGE)));
}

// ---- Steal
// ---------------------------------------------------------------------------------------------------

// The chance in percent of a thief of technique level L on an item of level w.
int stealChance(int techLevel, int itemLevel, bool tool) {
    if (itemLevel <= 0) return 0;
    int chance = techLevel >= itemLevel ? std::min(96, 48 + 8 * (techLevel - itemLevel)) : 0;
    if (!tool) return chance;
    if (chance > 0) return std::min(96, chance + 8);
    return std::max(1, 14 / (itemLevel - techLevel) / (itemLevel < 2 ? 1 : itemLevel - 1));
}

enum class Theft { NothingThere, Stolen, Failed };

// The theft of the target's carried item: its outcome; `text` gets the battle's line ("" for none).
Theft tryTheft(int battle, int entryNo, int targetEntry, Chara* actor, Chara* target, int techLevel,
               char* text, size_t size) {
    text[0] = '\0';
    const EscapedName thief(CHAR_getChar(actor, CHAR_NAME));
    const EscapedName victim(CHAR_getChar(target, CHAR_NAME));
    const int item = CHAR_getItemIndex(__FILE__, __LINE__, target, kCarriedItemSlot);
    if (item == -1 || !ITEM_CHECKINDEX(__FILE__, __LINE__, item)) {
        TRANSLATE_format(text, size, kMsgNothingCarried, victim.text);
        return Theft::NothingThere;
    }
    Chara* owner = ITEM_getCharPointer(item);
    if (validChara(owner) && isPlayer(owner)) {
        CONSOLE_yellow("%s", TRANSLATE_format(nullptr, 0, kMsgPlayersItem, __FILE__, __LINE__));
        return Theft::Failed;
    }
    if (CHAR_findEmptyItemBox(actor) < 0) {
        TRANSLATE_format(text, size, kMsgBagFull);
        return Theft::Failed;
    }
    const int level = ITEM_getInt(item, ITEMSET_LEVEL);
    const int chance = stealChance(techLevel, level, level > 0 && BATTLE_wearsThiefTool(actor));
    if (UTIL_random(0, 99) >= chance) {
        TRANSLATE_format(text, size, kMsgStealFailed, thief.text, victim.text);
        return Theft::Failed;
    }
    const EscapedName what(ITEM_getDisplayName(item));
    CHAR_unsetItem(__FILE__, __LINE__, target, kCarriedItemSlot);
    const int bagSlot = CHAR_addItemToItemBox(__FILE__, __LINE__, actor, item);
    TRANSLATE_format(text, size, kMsgStolen, thief.text, victim.text, what.text);
    CHAR_sendItemDataOne(actor, bagSlot);
    if (CHAR_getInt(actor, CHAR_JOBANCESTRY) == kThiefJobClass)
        BATTLE_addFame(battle, entryNo, targetEntry, BATTLE_FAME_STEAL);
    return Theft::Stolen;
}

}  // namespace

// ---- the routines
// ------------------------------------------------------------------------------------------

void BATTLE_MonWind(int battle, int entryNo) {
    Chara* actor = BATTLE_getEntryChara(battle, entryNo);
    if (!validChara(actor)) return;
    int list[BATTLE_ACTION_TARGETMAX + 1];
    const int chance = openOnList(battle, entryNo, actor, list);
    for (int i = 0; i < BATTLE_ACTION_TARGETMAX && list[i] != -1; ++i) {
        Chara* c = usableAt(battle, list[i]);
        if (!c) continue;
        BATTLE_countHit(battle, c);
        const int rebirth = CHAR_getInt(c, CHAR_REBIRTHFLAG);
        uint32_t flags = kFlagStruck;
        if (rebirth != 0) {
            flags = rebirth == kRebirthShield ? kFlagRebirth : kFlagStruck;
        } else if (UTIL_random(0, 99) < chance) {
            flags = kFlagTookHold;
            blowAway(battle, c);
        }
        BATTLE_movieAppendf("d%X|f%X|", static_cast<unsigned>(list[i]), flags);
    }
    BATTLE_writeEndList();
    BATTLE_consumeTechFp(battle, actor);
}

void BATTLE_Acid(int battle, int entryNo) {
    Chara* actor = BATTLE_getEntryChara(battle, entryNo);
    if (!validChara(actor)) return;
    int list[BATTLE_ACTION_TARGETMAX + 1];
    const int chance = openOnList(battle, entryNo, actor, list);
    Chara* corroded[BATTLE_ACTION_TARGETMAX];
    int count = 0;
    for (int i = 0; i < BATTLE_ACTION_TARGETMAX && list[i] != -1; ++i) {
        Chara* c = usableAt(battle, list[i]);
        if (!c) continue;
        uint32_t flags = kFlagStruck;
        if (isPet(c) && !riderOf(c)) {
            BATTLE_countHit(battle, c);
        } else {
            c = riderOrSelf(c);
            BATTLE_countHit(battle, c);
            if (isPlayer(c) && CHAR_getInt(c, CHAR_REBIRTHFLAG) != 0) {
                flags = kFlagRebirth;
            } else if (isPlayer(c) && firstWearable(c) >= 0 && UTIL_random(0, 99) < chance) {
                corroded[count++] = c;
                corrode(c);
                flags = kFlagTookHold;
            }
        }
        BATTLE_movieAppendf("d%X|f%X|", static_cast<unsigned>(list[i]), flags);
    }
    BATTLE_writeEndList();
    for (int k = 0; k < count; ++k) {
        Chara* c = corroded[k];
        if (!validChara(c)) continue;
        const EscapedName who(CHAR_getChar(c, CHAR_NAME));
        char text[384];
        TRANSLATE_format(text, sizeof text, kMsgCorroded, who.text);
        BATTLE_writeSystemLine(text);
        BATTLE_applyEquipmentBreak(actor, c);
    }
    BATTLE_consumeTechFp(battle, actor);
}

void BATTLE_EquipBreakAttack(int battle, int entryNo) {
    Chara* actor = BATTLE_getEntryChara(battle, entryNo);
    if (!validChara(actor)) return;
    const int skip = UTIL_random(1, kBreakSkipMost);
    int list[BATTLE_ACTION_TARGETMAX + 1];
    targetList(battle, entryNo, actor, list);
    const int first = list[0];
    Chara* target = first >= 0 ? BATTLE_getEntryChara(battle, first) : nullptr;
    if (!validChara(target)) return;
    target = riderOrSelf(target);

    BATTLE_writeSkillLead(CHAR_getInt(actor, CHAR_BATTLECOM3), TECH_getFpConsume(actor),
                          BATTLE_actionWeaponMotion, entryNo);
    BreakOutcome out;
    const int slot = slotToBreak(target, skip);
    if (slot >= 0 && UTIL_random(0, 99) < BATTLE_getTechOptionSR(actor)) breakItem(target, slot, out);
    BATTLE_movieAppendf("d%X|f%X|%X|", static_cast<unsigned>(first), out.flags,
                        static_cast<unsigned>(out.extra));
    if (out.images) writeImageFields(target);
    counterChain(battle, first, entryNo, kChainMost);
    BATTLE_writeEndList();
    if (out.extra != 0) {
        if (out.text[0]) BATTLE_writeSystemLine(out.text);
        if (validChara(target) && !(CHAR_getInt(target, CHAR_BATTLEFLG) & CHAR_BATTLEFLG_DIEPOINT))
            BATTLE_writeCharaChangeToken(battle, target);
    }
    BATTLE_consumeTechFp(battle, actor);
}

void BATTLE_Steal(int battle, int entryNo) {
    Chara* actor = BATTLE_getEntryChara(battle, entryNo);
    if (!validChara(actor) || !isPlayer(actor)) return;
    if (CHAR_getInt(actor, CHAR_FP) < TECH_getFpConsume(actor)) return;
    int list[BATTLE_ACTION_TARGETMAX + 1];
    targetList(battle, entryNo, actor, list);
    const int first = list[0];
    Chara* target = first >= 0 ? BATTLE_getEntryChara(battle, first) : nullptr;
    if (!validChara(target) || !isEnemy(target)) return;
    const int row = TECH_getTechIndex(CHAR_getInt(actor, CHAR_BATTLECOM3));
    const int level = row >= 0 ? TECH_getInt(row, TECH_NECESSARYLV) : -1;
    if (level < 1 || level > GameRules.maxtechlevel) return;

    BATTLE_writeSkillLead(CHAR_getInt(actor, CHAR_BATTLECOM3), TECH_getFpConsume(actor),
                          BATTLE_actionWeaponMotion, entryNo);
    char text[512];
    const Theft theft = tryTheft(battle, entryNo, first, actor, target, level, text, sizeof text);
    // The opening and the line go in together: a theft the battle is not told of leaves no empty line.
    if (text[0]) BATTLE_writeSpeechChatLine(text);
    BATTLE_consumeTechFp(battle, actor);

    const int equipBit = BATTLE_getEquipEffectBits(actor) & BATTLE_EQUIPEFFECT_BIT0;
    const int md = TECH_getOptionInt(row, "MD:", 0);
    uint32_t flags = theft == Theft::Stolen ? kFlagStolen : 0;
    flags |= static_cast<uint32_t>(equipBit) | (md == 1 ? 1u : 0u);
    BATTLE_movieAppendf("d%X|f%X|A|", static_cast<unsigned>(first), flags);
    if (md == 1 || equipBit == 1) {
        BATTLE_actionDamageRate = static_cast<float>(BATTLE_getTechOptionDD(actor)) / 100.0f + 1.0f;
        BATTLE_actionWeaponClass = 0;
        const int r = BATTLE_NormalAttack(battle, entryNo, first, kStealHitType);
        if ((r >= 0 && r != BATTLE_ATTACK_GUARDED) || (r < 0 && theft == Theft::Failed))
            counterChain(battle, first, entryNo, kChainMost);
    } else if (theft == Theft::Failed) {
        counterChain(battle, first, entryNo, kChainAfterFailedTheft);
    }
    BATTLE_writeEndList();
}

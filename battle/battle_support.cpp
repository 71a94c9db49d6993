// The support techniques that change states instead of HP: a status ailment on each target, the
// attribute reversal, the parameter changes of some turns, the field attribute of the whole battle
// and the copy link of a player to another player.

#include <algorithm>
#include <cstdint>

#include "battle/battle_action.h"
#include "battle/battle_attack.h"
#include "battle/battle_entry.h"
#include "battle/battle_fighter.h"
#include "battle/battle_knockout.h"
#include "battle/battle_math.h"
#include "battle/battle_movie.h"
#include "battle/battle_record.h"
#include "battle/battle_roll.h"
#include "battle/battle_services.h"
#include "battle/battle_status.h"
#include "battle/battle_techfp.h"
#include "battle/battle_techopt.h"
#include "battle/battle_text.h"
#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_recalc.h"
#include "core/game_rules.h"
#include "core/random.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "item/item.h"
#include "lua/lua_battle_events.h"
#include "lua/lua_item_events.h"
#include "skill/skill_services.h"
#include "skill/tech.h"

namespace {

using battle_fighter::isPlayer;
using battle_fighter::validChara;

constexpr int kMsgReversed = 721;  // "(%s)的属性反转了"
constexpr int kMsgRestored = 722;  // "(%s)的属性变回原来的了"

// One slot more than the most targets, so that a full list still has room for a negative end mark.
// Every list given to targetsOf needs this size.
constexpr int kListRoom = BATTLE_ACTION_TARGETMAX + 1;
constexpr int kRebirthNoEffect = 2;                      // rebirth state (slot 509) no technique reaches
constexpr int32_t kFlgReversed = CHAR_BATTLEFLG_STATUS;  // the attribute reversal ends with the entry status
constexpr int32_t kFlgParameterChange = CHAR_BATTLEFLG_PARAMCHANGE;
constexpr int kStatusChangeJob = 80;     // job class whose status changes earn fame
constexpr int kPacketVerSkillLevel = 2;  // packet version that shows the skill id and level
constexpr int kMotionlessSkill = 0x49, kMotionlessLevel = 0x1E;
constexpr int kStatusSkillFirst = 32, kStatusSkillLast = 49;
constexpr int kStatusTypes = 6;
constexpr int kRandomStatus = 255;  // "MD:" 255: an ailment drawn once per action
// Without this bit in the actor's equipment effects, ParameterUpDown does not walk the equipment
// for a chance bonus.
constexpr int kEquipEffectChanceBit = BATTLE_EQUIPEFFECT_BIT2;
constexpr int kEquipEffectTechnique = 13;  // special effect of items that grant an effect bit
constexpr int kChanceItemValue = 2;        // its value on the items that raise the change chance
constexpr int kEquipSlots = CHAR_EQUIPPLACENUM;

// ---- options --------------------------------------------------------------------------------------------

int techRowOf(Chara* c) {
    return TECH_getTechIndex(CHAR_getInt(c, CHAR_BATTLECOM3));
}
const char* optionTextOf(int row) {
    // A negative row and a null option string both become "", so callers can test the first
    // character without a null check.
    const char* text = row >= 0 ? TECH_getOptionString(row) : nullptr;
    return text ? text : "";
}
// "MD:" and "SK:" as the technique table reads them (-1 when absent), always through the hook.
int tableOption(Chara* c, int row, const char* key) {
    // The hook is asked even when the key is absent and then receives -1, so a script can supply a
    // value as well as replace one. Callers take any negative answer as absent.
    return NPC_Lua_NL_TechOptionCallBack(c, row, key, TECH_getOptionInt(row, key, -1));
}
// "SK:", or the technique's own skill id without it.
int skillOption(Chara* c, int row) {
    const int sk = tableOption(c, row, "SK:");
    // Only the "SK:" value goes through the hook; the fallback id is read straight from the
    // technique table.
    return sk < 0 ? TECH_getInt(row, TECH_SKILLID) : sk;
}

bool enoughFp(Chara* c) {
    // This only compares. The FP are taken by BATTLE_consumeTechFp, and each technique chooses its
    // own moment for that, which decides whether a failed attempt costs anything.
    return CHAR_getInt(c, CHAR_FP) >= TECH_getFpConsume(c);
}

// The command target of the actor expanded and passed through BattleActionTargetEvent: its length.
int targetsOf(int battle, int entry, Chara* actor, int code, int retarget, int* list) {
    BATTLE_expandTargetCode(battle, entry, code, list, retarget);
    // The hook may rewrite the list in place, so the targets are counted after it and not taken
    // from the expansion. Counting ends at the first negative entry: 3, 7, -1 gives 2, and
    // whatever follows the -1 is ignored.
    NPC_Lua_NL_BattleActionTargetCallBack(actor, list);
    int n = 0;
    while (n < BATTLE_ACTION_TARGETMAX && list[n] >= 0) ++n;
    return n;
}

void debugName(int battle, int msg, Chara* c) {
    if (!SetupConfig.battledebugmsg) return;
    char text[256];
    TRANSLATE_format(text, sizeof text, msg, CHAR_getChar(c, CHAR_NAME));
    if (text[0]) BATTLE_sendDebugMsg(battle, text);
}

bool anyAilment(const BattleEntry* e) {
    // Relies on the ailment fields lying side by side in the entry data, from poison to the
    // amnesia flag. A field inserted between them would count as an ailment and keep StatusChange
    // from trying a new one.
    for (int f = BATTLE_ENTRY_POISON; f <= BATTLE_ENTRY_AMNESIAFLAG; ++f)
        if (e->data[f] > 0) return true;
    return false;
}

// ---- the status change's shown number -------------------------------------------------------------------

// The technique number and level field a status change shows, by the technique's required level.
struct LevelBand {
    int upTo;  // the band's highest level
    // Added to the base number, which is a hundred times the skill id.
    int (*shownOffset)(int lv);
    int (*levelField)(int lv);
};
// bandOf takes the first band that fits, so the limits must rise. Level 0 shows offset 0 and level
// 1, level 10 shows 9 and 10, level 20 shows 14 and 20, and level 35 shows 34 and 5.
constexpr LevelBand kLevelBands[] = {
    {0, [](int) { return 0; }, [](int) { return 1; }},
    {15, [](int lv) { return lv - 1; }, [](int lv) { return lv; }},
    {30, [](int) { return 14; }, [](int lv) { return lv; }},
    {INT32_MAX, [](int lv) { return lv - 1; }, [](int lv) { return lv % 30; }},
};

const LevelBand& bandOf(int lv) {
    for (const LevelBand& b : kLevelBands)
        if (lv <= b.upTo) return b;
    // The last band reaches INT32_MAX, so the loop finds a band for any level and this line only
    // completes the function. A negative level lands in the first band.
    return kLevelBands[0];
}

// The ailment type a status change tries, or -1 for none.
int statusTypeOf(int md, int sk) {
    // An "MD:" value wins over the skill and is passed on as it is, without a check against
    // kStatusTypes.
    if (md >= 0) return md;
    // The eighteen skills form three runs of the same six ailments: 32 and 38 both give type 0, 37
    // and 49 both give type 5.
    if (sk >= kStatusSkillFirst && sk <= kStatusSkillLast) return (sk - kStatusSkillFirst) % kStatusTypes;
    return -1;
}

// ---- the parameter change -----------------------------------------------------------------------------

struct ParameterChange {
    int kind;
    // The entry field that holds the signed amount; the up and down kinds of one parameter share
    // it.
    int entryInt;
    int sign;
};
constexpr ParameterChange kParameterChanges[] = {
    {BATTLE_COM_RCVUP, BATTLE_ENTRY_RCVUP, 1},    {BATTLE_COM_DEFUP, BATTLE_ENTRY_DEFUP, 1},
    {BATTLE_COM_DEFDOWN, BATTLE_ENTRY_DEFUP, -1}, {BATTLE_COM_ATKUP, BATTLE_ENTRY_ATKUP, 1},
    {BATTLE_COM_ATKDOWN, BATTLE_ENTRY_ATKUP, -1}, {BATTLE_COM_AGLUP, BATTLE_ENTRY_AGLUP, 1},
    {BATTLE_COM_AGLDOWN, BATTLE_ENTRY_AGLUP, -1}, {BATTLE_COM_RCVDOWN, BATTLE_ENTRY_RCVUP, -1},
};

const ParameterChange* parameterChangeOf(int kind) {
    for (const ParameterChange& p : kParameterChanges)
        if (p.kind == kind) return &p;
    // A kind outside the table has no amount field, so the caller must test for null before using
    // the result.
    return nullptr;
}

// The best chance bonus of the equipped items that raise a parameter change's chance (0 without).
int chanceItemBonus(Chara* c) {
    // The bonuses do not add up: items with 10 and 30 give 30. Starting at 0 also keeps a negative
    // value from lowering the chance.
    int best = 0;
    for (int s = 0; s < kEquipSlots; ++s) {
        const int item = CHAR_getItemIndex(__FILE__, __LINE__, c, s);
        if (!ITEM_CHECKINDEX(__FILE__, __LINE__, item)) continue;
        if (ITEM_getInt(item, ITEMSET_LEAKLEVEL) == 0) continue;
        if (ITEM_getInt(item, ITEMSET_SPECIALEFFECT) != kEquipEffectTechnique ||
            ITEM_getInt(item, ITEMSET_SPECIALEFFECTVALUE) != kChanceItemValue)
            continue;
        best = std::max(best, ITEM_getInt(item, ITEMSET_SPECIALEFFECTVALUE2));
    }
    return best;
}

// ---- the field attribute --------------------------------------------------------------------------------

struct FieldSkill {
    int skill;
    int flags;
};
// Each skill sets a single bit, so the flags can be combined in one number.
constexpr FieldSkill kFieldSkills[] = {{50, 1}, {51, 2}, {52, 4}, {53, 8}, {88, 16}};

int fieldFlagsOf(int md, int sk) {
    // An "MD:" value is taken as the flags themselves, 0 included, and may join several fields: 5
    // sets the bits of skills 50 and 52 together.
    if (md >= 0) return md;
    for (const FieldSkill& f : kFieldSkills)
        if (f.skill == sk) return f.flags;
    return 0;
}

}  // namespace

// Tries one ailment on each target. The lead goes out first, then the field block and the side's
// barrier can stop the action, and only then is each target rolled and recorded.
void BATTLE_StatusChange(int battle, int entryNo) {
    Chara* a = BATTLE_getEntryChara(battle, entryNo);
    if (!validChara(a) || !enoughFp(a)) return;
    // The FP goes before anybody is known to be reachable.
    BATTLE_consumeTechFp(battle, a);
    int list[kListRoom];
    const int n = targetsOf(battle, entryNo, a, CHAR_getInt(a, CHAR_BATTLECOM2), 1, list);
    const int row = techRowOf(a);
    if (n == 0 || row < 0) return;

    int md = tableOption(a, row, "MD:");
    // Drawn here and not in the target loop, so that the shown number and the tries on all targets
    // use the same ailment.
    if (md == kRandomStatus) md = UTIL_random(0, kStatusTypes - 1);
    const int sk = skillOption(a, row);
    // Inverts statusTypeOf: type 2 gives 3400, the same base as skill 34. With a required level of
    // 20 the band adds 14 and the lead shows 3414.
    const int base = md >= 0 ? (md + 32) * 100 : sk * 100;
    const int lv = TECH_getInt(row, TECH_NECESSARYLV);
    const LevelBand& band = bandOf(lv);
    const bool levelShown = GameRules.packet_ver == kPacketVerSkillLevel;
    BATTLE_writeSkillLeadLevel(
        base + band.shownOffset(lv), TECH_getFpConsume(a), levelShown ? sk : kMotionlessSkill,
        levelShown ? band.levelField(lv) : kMotionlessLevel, BATTLE_actionWeaponMotion, entryNo);
    // By now the FP are spent and the lead is written, so a blocked change still costs its FP.
    if (BATTLE_checkFieldMagicBlock(battle, entryNo) == 0) return;
    // The side's barrier leaves the lead open.
    if (BATTLE_sideTechApplies(battle, entryNo, list[0]) == 1) return;
    // Fame comes once per action and before any roll, so it depends neither on the number of
    // targets nor on success.
    if (isPlayer(a) && CHAR_getInt(a, CHAR_JOBANCESTRY) == kStatusChangeJob)
        BATTLE_addFame(battle, entryNo, entryNo, BATTLE_FAME_SUPPORT);

    // A technique without option text gets rate 0 and 0 turns, and its options are not asked for.
    const bool hasOptions = optionTextOf(row)[0] != '\0';
    const int rate = hasOptions ? BATTLE_techRowOption(a, row, "SR:", 0) : 0;
    const int turns = hasOptions ? BATTLE_techRowOption(a, row, "CH:", 0) : 0;
    const int type = statusTypeOf(md, sk);
    for (int i = 0; i < n; ++i) {
        Chara* t = BATTLE_getEntryChara(battle, list[i]);
        if (!validChara(t)) continue;
        uint32_t flags = 0;
        const BattleEntry* e = BATTLE_getCharaEntry(t);
        if (CHAR_getInt(t, CHAR_REBIRTHFLAG) == kRebirthNoEffect)
            flags = BATTLE_HITFLG_REBIRTH2;
        else if (e && !anyAilment(e) && type >= 0 && BATTLE_tryStatusAttack(a, t, type, rate, turns) == 1)
            flags = BATTLE_HITFLG_EFFECT;
        // A failed try is recorded too, with flags 0; only a target that is no longer valid gets
        // no record.
        BATTLE_writeTechFlagRecord(list[i], flags);
    }
    BATTLE_writeEndList();
}

// Toggles the attribute reversal on each target that the roll hits. The target code comes from the
// caller and not from the actor's command fields.
void BATTLE_ReverseType(int battle, int entryNo, int targetCode) {
    Chara* a = BATTLE_getEntryChara(battle, entryNo);
    if (!validChara(a)) return;
    int list[kListRoom];
    const int n = targetsOf(battle, entryNo, a, targetCode, 0, list);
    if (n == 0) return;
    BATTLE_writeSkillLead(CHAR_getInt(a, CHAR_BATTLECOM3), TECH_getFpConsume(a), BATTLE_actionWeaponMotion,
                          entryNo);
    if (BATTLE_checkFieldMagicBlock(battle, entryNo) == 0) return;
    const int chance = BATTLE_getTechOptionSR(a);
    const int turns = BATTLE_getTechOptionAM(a);
    for (int i = 0; i < n; ++i) {
        Chara* t = BATTLE_getEntryChara(battle, list[i]);
        if (!validChara(t)) continue;
        uint32_t flags = 0;
        if (UTIL_random(0, 99) < chance) {
            // The exclusive or makes a second hit undo the first: a target already reversed
            // returns to its own attribute, whoever reversed it.
            const int32_t battleFlags = CHAR_getInt(t, CHAR_BATTLEFLG) ^ kFlgReversed;
            CHAR_setInt(t, CHAR_BATTLEFLG, battleFlags);
            BattleEntry* e = BATTLE_getCharaEntry(t);
            if (battleFlags & kFlgReversed) {
                // The turn counter must follow the flag: set when the reversal begins, and cleared
                // below when it is undone.
                if (e) e->data[BATTLE_ENTRY_ATTRREVERSE] = turns;
                debugName(battle, kMsgReversed, t);
            } else {
                if (e) e->data[BATTLE_ENTRY_ATTRREVERSE] = 0;
                debugName(battle, kMsgRestored, t);
            }
            flags = BATTLE_HITFLG_EFFECT;
        }
        BATTLE_writeTechFlagRecord(list[i], flags);
    }
    BATTLE_writeEndList();
}

void BATTLE_ParameterUpDown(int battle, int entryNo) {
    Chara* a = BATTLE_getEntryChara(battle, entryNo);
    if (!validChara(a)) return;
    const int row = techRowOf(a);
    if (row < 0 || row >= TECH_techNum) return;
    const int kind = CHAR_getInt(a, CHAR_BATTLECOM1);
    int list[kListRoom];
    const int n = targetsOf(battle, entryNo, a, CHAR_getInt(a, CHAR_BATTLECOM2), 1, list);
    if (n == 0) return;
    BATTLE_writeSkillLead(CHAR_getInt(a, CHAR_BATTLECOM3), TECH_getFpConsume(a), BATTLE_actionWeaponMotion,
                          entryNo);

    int chance = BATTLE_techRowOption(a, row, "SR:", 0);
    if (BATTLE_getEquipEffectBits(a) & kEquipEffectChanceBit) {
        // Item and technique count as two separate chances, and the share that both miss is taken
        // from 100. A chance of 40 with a bonus of 50 misses 60 * 50 / 100 = 30, which gives 70.
        const int64_t missed = (100 - static_cast<int64_t>(chance)) * (100 - chanceItemBonus(a)) / 100;
        chance = battle_math::toInt(100 - missed);
    }
    const int turns = BATTLE_techRowOption(a, row, "AR:", 0);
    const ParameterChange* change = parameterChangeOf(kind);
    BattleRecord* record = BATTLE_getRecord(battle);
    for (int i = 0; i < n; ++i) {
        const int target = list[i];
        Chara* t = BATTLE_getEntryChara(battle, target);
        if (!validChara(t)) continue;
        uint32_t flags = 0;
        if (UTIL_random(0, 99) < chance) {
            if (CHAR_getInt(t, CHAR_BATTLEFLG) & kFlgParameterChange) {
                flags = BATTLE_HITFLG_EFFECT;  // one change at a time: shown, nothing changes
            } else {
                const int pos = BATTLE_getCharaEntryPos(battle, t);
                if (!record || pos < 0 || pos >= BATTLE_ENTRY_MAX) continue;
                // Targets 10 and up belong to side 1. The position inside the side comes from the
                // character itself, and its range is checked above before it is used as an index.
                BattleEntry& e = record->side[target > 9 ? 1 : 0].entry[pos];
                if (!validChara(BATTLE_getEntryChara(&e))) continue;
                // Read and drawn inside the loop, so with a range each target gets its own amount.
                int amount = BATTLE_techRowOption(a, row, "D1:", 0);
                bool ranged = false;
                const int most = BATTLE_techRowOption(a, row, "D2:", 0, &ranged);
                if (ranged) amount = UTIL_random(amount, most);
                // This flag makes later changes on the target show an effect without altering
                // anything while it is set.
                CHAR_setInt(t, CHAR_BATTLEFLG, CHAR_getInt(t, CHAR_BATTLEFLG) | kFlgParameterChange);
                e.data[BATTLE_ENTRY_PARAMETERUPDOWN1] = kind;
                // The caster's own action is counted down too: one turn more on itself.
                e.data[BATTLE_ENTRY_PARAMETERUPDOWN2] = turns + (t == a ? 1 : 0);
                // A down kind stores a negative amount in the same field: an amount of 20 with
                // BATTLE_COM_DEFDOWN puts -20 into BATTLE_ENTRY_DEFUP.
                if (change) e.data[change->entryInt] = change->sign * amount;
                flags = BATTLE_HITFLG_EFFECT;
            }
        }
        BATTLE_writeTechFlagRecord(target, flags);
    }
    BATTLE_writeEndList();
}

// Sets the attribute of the whole battle, kept in the record's fieldAttribute: the flags in 0, the
// turns in 1 and the strength value in 2. A later use overwrites the earlier one.
void BATTLE_TreatType(int battle, int entryNo) {
    BattleRecord* record = BATTLE_getRecord(battle);
    Chara* a = BATTLE_getEntryChara(battle, entryNo);
    if (!record || !validChara(a) || !enoughFp(a)) return;
    const int row = techRowOf(a);
    if (row < 0 || optionTextOf(row)[0] == '\0') return;
    int turns = 1;
    bool found = false;
    const int first = BATTLE_techRowOption(a, row, "AN:", 1, &found, 1);
    if (found) turns = first;
    const int most = BATTLE_techRowOption(a, row, "AM:", 1, &found, 1);
    // "AN:" is the lower end here, or 1 without it, and "AM:" the upper end.
    if (found) turns = UTIL_random(turns, most);
    // One is added when the turns are stored, so 3 turns are kept as 4, while 0 becomes -1 and is
    // kept as 0.
    if (turns == 0) turns = -1;
    const int value = BATTLE_techRowOption(a, row, "AR:", 0);

    BATTLE_writeSkillLead(CHAR_getInt(a, CHAR_BATTLECOM3), TECH_getFpConsume(a), BATTLE_actionWeaponMotion,
                          entryNo);
    if (BATTLE_checkFieldMagicBlock(battle, entryNo) == 0) return;
    BATTLE_writeHexField(0);
    record->fieldAttribute[1] = battle_math::toInt(static_cast<int64_t>(turns) + 1);
    record->fieldAttribute[2] = value;
    // The hook may answer by the order it is asked in: "MD:" first, then "SK:".
    const int md = tableOption(a, row, "MD:");
    const int sk = skillOption(a, row);
    record->fieldAttribute[0] = fieldFlagsOf(md, sk);
    // Paid last, so a technique stopped by the field block costs no FP here, unlike in
    // BATTLE_StatusChange.
    BATTLE_consumeTechFp(battle, a);
}

void BATTLE_Copy(int battle, int entryNo) {
    Chara* a = BATTLE_getEntryChara(battle, entryNo);
    if (!validChara(a) || !isPlayer(a) || !enoughFp(a)) return;
    CharaPlayerExt* link = CHAR_getPlayerExt(a);
    // A running link must end before a new one can start; one with no turns left may be replaced.
    if (!link || (link->linkedChara && link->linkedTurns > 0)) return;
    int list[kListRoom];
    const int n = targetsOf(battle, entryNo, a, CHAR_getInt(a, CHAR_BATTLECOM2), 1, list);
    // Only the first target serves as the model, however many the command expands to.
    Chara* r = n > 0 ? BATTLE_getEntryChara(battle, list[0]) : nullptr;
    const int row = techRowOf(a);
    if (!validChara(r) || !isPlayer(r) || row < 0) return;

    int turns = BATTLE_techRowOption(a, row, "AN:", 0);
    bool ranged = false;
    const int most = BATTLE_techRowOption(a, row, "AM:", 0, &ranged);
    if (ranged) turns = UTIL_random(turns, most);
    // A stronger model is copied for fewer turns, never fewer than two.
    const int gap = CHAR_getInt(r, CHAR_LV) / 10 - CHAR_getInt(a, CHAR_LV) / 10;
    if (gap > 0) turns -= gap;
    if (turns < 2) turns = 2;

    // The link keeps a pointer to the model and no copy of it, so it must not outlast that
    // character. Both fields are set before the parameters are recalculated, so that the
    // recalculation runs with the link in place.
    link->linkedChara = r;
    link->linkedTurns = turns;
    CHAR_updateParameters(a);
    BATTLE_writeSkillLeadTarget(CHAR_getInt(a, CHAR_BATTLECOM3), TECH_getFpConsume(a), entryNo, list[0],
                                CHAR_getInt(a, CHAR_BASEIMAGENUMBER));
    // Each early return lies above this line, so an attempt that finds no usable model costs
    // nothing.
    BATTLE_consumeTechFp(battle, a);
    BATTLE_writeEndList();
}

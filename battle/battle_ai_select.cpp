// The enemy AI's choice of a command: the ten lines of an enemy's tactics row tried in order by their
// condition, rate and target, the technique's command kind, and the same conditions for the lines of
// the enemy's battle speech.

#include <cstdint>

#include "battle/battle_action.h"
#include "battle/battle_ai.h"
#include "battle/battle_ai_side.h"
#include "battle/battle_entry.h"
#include "battle/battle_record.h"
#include "char/enemy.h"
#include "core/console.h"
#include "core/random.h"
#include "skill/skill_services.h"
#include "skill/tech.h"

namespace {

using battle_ai::Candidates;
using battle_ai::record;
using battle_ai::shareOf;

// The status families that conditions and target kinds test, in the order their codes come.
constexpr int kStatusFamilies[6] = {BATTLE_ENTRY_POISON, BATTLE_ENTRY_CONFUSION, BATTLE_ENTRY_STONE,
                                    BATTLE_ENTRY_SLEEP,  BATTLE_ENTRY_DRUNK,     BATTLE_ENTRY_AMNESIAFLAG};

// Zero and negative values both count as off.
bool statusOn(const BattleEntry& e, int field) {
    return e.data[field] > 0;
}
// One of the three magic effects is enough. Condition codes 51 and 52 and target kinds 23, 24, 33
// and 42 rest on this test.
bool magicGuard(const BattleEntry& e) {
    return statusOn(e, BATTLE_ENTRY_MAGABSORB) || statusOn(e, BATTLE_ENTRY_MAGREFLECT) ||
           statusOn(e, BATTLE_ENTRY_MAGNULLIFY);
}
bool physicalGuard(const BattleEntry& e) {
    return statusOn(e, BATTLE_ENTRY_ATKABSORB) || statusOn(e, BATTLE_ENTRY_ATKREFLECT) ||
           statusOn(e, BATTLE_ENTRY_ATKNULLIFY);
}

// The living fighters of the own (own true) or opposing side whose position passes the test; none
// without a battle.
template <class Test>
Candidates livingWhere(const BattleRecord* r, bool own, Test test) {
    // An empty candidate list stands in for a missing battle, so callers may test its count
    // without checking the record first.
    if (!r) return {};
    const BattleSide& side = r->side[own ? battle_ai::ownSide(*r) : battle_ai::targetSide(*r)];
    return battle_ai::gatherLiving(side, [&test](Chara*, const BattleEntry& e) { return test(e); });
}
Candidates withStatus(const BattleRecord* r, bool own, int field, bool on) {
    return livingWhere(r, own, [field, on](const BattleEntry& e) { return statusOn(e, field) == on; });
}

// Whether the own side's position `pos` holds a character record in use.
bool ownPositionHeld(int battle, const BattleRecord* r, int pos) {
    if (!r) return false;
    // Entry numbers run in tens per side: position 3 is entry 3 on side 0 and entry 13 on side 1.
    const BattleEntry* e = BATTLE_getEntryByNo(battle, battle_ai::ownSide(*r) * 10 + pos);
    return e && battle_ai::heldChara(*e);
}

int ownAreaTech(const BattleRecord* r) {
    return r ? r->side[battle_ai::ownSide(*r)].sideTechId : 0;
}

// How a condition is asked: by a tactics line, or by a speech line (no rate, other FP and area tests).
enum class Asker { Tactics, Speech };

// The enemy must be valid, as its values are read without a check; the battle may be missing.
// Codes about a side depend on actingSide, so a caller that needs a particular side must set it
// first.
bool conditionHolds(int battle, Chara* enemy, int code, Asker asker) {
    const BattleRecord* r = record(battle);
    const bool speech = asker == Asker::Speech;
    const int hp = CHAR_getInt(enemy, CHAR_HP);
    const int maxHp = CHAR_getInt(enemy, CHAR_MAXHP);
    const float fp = static_cast<float>(CHAR_getInt(enemy, CHAR_FP));
    const int maxFp = CHAR_getInt(enemy, CHAR_MAXFP);
    const float hpf = static_cast<float>(hp);
    // The 1-based turn; the turn and day tests of a speech line need a battle.
    const int64_t turn = r ? int64_t{r->turn} + 1 : 0;
    const bool timed = r != nullptr;

    switch (code) {
        case 0:
        case 28:
            return true;
        case 1:
            // 76 of the 100 possible rolls pass; codes 2 and 3 pass on 51 and 26 of them.
            return UTIL_random(0, 99) < 76;
        case 2:
            return UTIL_random(0, 99) < 51;
        case 3:
            return UTIL_random(0, 99) < 26;
        case 4:
            return hp == maxHp;
        case 5:
            // Codes 5, 6 and 9 include the exact share, codes 7, 8 and 10 exclude it: at a maximum
            // of 200, 100 HP meets code 6 and fails code 7.
            return hpf >= shareOf(maxHp, 75);
        case 6:
            return hpf >= shareOf(maxHp, 50);
        case 7:
            return hpf < shareOf(maxHp, 50);
        case 8:
            return hpf < shareOf(maxHp, 25);
        case 9:
            return fp >= shareOf(maxFp, 50);
        case 10:
            return fp < shareOf(maxFp, 50);
        case 11:
            // The count is -1 when nobody qualifies, so the test asks for at least 1 instead of
            // non-zero.
            return BATTLE_AI_countOwnBelowHp(battle, 50) >= 1;
        case 12:
            return BATTLE_AI_countOwnBelowHp(battle, 25) >= 1;
        case 13:
        case 14:
        case 15:
        case 16:
        case 17:
        case 18:
            // Codes 13 to 18 index the family table directly: code 15 gives index 2, stone.
            return withStatus(r, true, kStatusFamilies[code - 13], true).count > 0;
        case 19:
            return BATTLE_AI_compareSides(battle, 0) == 0;
        case 20:
            return BATTLE_AI_compareSides(battle, 0) == 1;
        case 21:
            return BATTLE_AI_compareSides(battle, 0) == 2;
        case 22:
            return BATTLE_AI_compareSides(battle, 1) == 10;
        // Argument 1 switches to the own living count, so codes 22 to 27 compare with numbers of
        // fighters, here exactly ten.
        case 23:
            return BATTLE_AI_compareSides(battle, 1) >= 8;
        case 24:
            return BATTLE_AI_compareSides(battle, 1) > 4;
        case 25:
            return BATTLE_AI_compareSides(battle, 1) <= 4;
        case 26:
            return BATTLE_AI_compareSides(battle, 1) < 4;
        case 27:
            return BATTLE_AI_compareSides(battle, 1) < 2;
        case 29:
            // The helper answers 0 without a battle, which alone would make this code hold; the
            // timed test prevents that. Equal averages also give 0 and so fall under this code.
            return timed && BATTLE_AI_isLowerLevelSide(battle) == 0;
        case 30:
            return timed && BATTLE_AI_isLowerLevelSide(battle) == 1;
        case 31:
            return BATTLE_AI_countTargetsByHp(battle, 100, 0) >= 1;
        case 32:
            return BATTLE_AI_countTargetsByHp(battle, 75, 0) >= 1;
        case 33:
            return BATTLE_AI_countTargetsByHp(battle, 50, 0) >= 1;
        case 34:
            return BATTLE_AI_countTargetsByHp(battle, 50, 1) >= 1;
        case 35:
            return BATTLE_AI_countTargetsByHp(battle, 25, 1) >= 1;
        case 36:
            return BATTLE_AI_pickByRange(battle, 0, 0) >= 1;
        case 37:
            return BATTLE_AI_pickByRange(battle, 0, 0) == -1;
        case 50:
            return withStatus(r, false, BATTLE_ENTRY_RECOVERYTURN, true).count > 0;
        case 51:
            return livingWhere(r, false, magicGuard).count > 0;
        case 52:
            // Not the opposite of code 51: with one guarded and one unguarded opponent both hold.
            // Codes 53 and 54 relate in the same way.
            return livingWhere(r, false, [](const BattleEntry& e) { return !magicGuard(e); }).count > 0;
        case 53:
            return livingWhere(r, false, physicalGuard).count > 0;
        case 54:
            return livingWhere(r, false, [](const BattleEntry& e) { return !physicalGuard(e); }).count > 0;
        case 55:
            return timed && turn % 2 == 0;
        case 56:
            return timed && turn >= 1 && turn % 2 == 1;
        case 57:
            // Holds on turns 3, 6, 9 and so on, counted from 1; codes 87 and 88 do the same with 4
            // and 5.
            return timed && turn >= 3 && turn % 3 == 0;
        case 58:
            return BATTLE_AI_getDayPhase() == 0;
        case 59:
            return BATTLE_AI_getDayPhase() == 2;
        case 60:
            return BATTLE_AI_pickByKind(battle, 0, 1) >= 1;
        case 61:
            return BATTLE_AI_pickByKind(battle, 0, 1) == -1;
        case 82:
            return BATTLE_AI_countTargetPlayers(battle) == 1;
        case 83:
            return BATTLE_AI_countTargetPlayers(battle) >= 2;
        case 84:
            return BATTLE_AI_countTargetPlayers(battle) >= 3;
        case 85:
            return BATTLE_AI_countTargetPlayers(battle) >= 4;
        case 86:
            return BATTLE_AI_countTargetPlayers(battle) == 5;
        case 87:
            return timed && turn >= 4 && turn % 4 == 0;
        case 88:
            return timed && turn >= 5 && turn % 5 == 0;
        case 89:
            return timed && turn == 1;
        // A speech line asks the other way round: enough force left.
        case 90:
            // With a maximum of 200 FP the share is 50: a tactics line holds at 49, a speech line
            // at 50.
            return speech ? fp >= shareOf(maxFp, 25) : fp < shareOf(maxFp, 25);
        case 91:
            return speech ? fp >= shareOf(maxFp, 15) : fp < shareOf(maxFp, 15);
        case 92:
            return speech ? fp >= shareOf(maxFp, 5) : fp < shareOf(maxFp, 5);
        case 93:
            // A tactics line wants an area technique on the own side, a speech line wants none.
            // Code 94 is the tactics test for none and never holds for speech.
            return speech ? ownAreaTech(r) == 0 : ownAreaTech(r) != 0;
        case 94:
            return !speech && ownAreaTech(r) == 0;
        default:
            break;
    }
    if (code >= 38 && code <= 49) {
        // Pairs per family: a living opponent with it (even code), one without it (odd code).
        const int family = (code - 38) / 2;
        // Code 43 gives family 2, stone, and being odd it looks for a living opponent without that
        // status.
        return withStatus(r, false, kStatusFamilies[family], code % 2 == 0).count > 0;
    }
    // Code 65 asks whether position 3 is held, code 75 whether it is empty.
    if (code >= 62 && code <= 71) return ownPositionHeld(battle, r, code - 62);
    if (code >= 72 && code <= 81) return !ownPositionHeld(battle, r, code - 72);
    // Codes 0 to 94 are all answered above, and both callers turn away other codes before calling.
    return false;
}

// Random-ally walk: another own-side fighter that has not fallen, found by walking the positions
// from a random start and skipping those who joined during the turn; -1 after 100 positions.
int pickRandomAlly(const BattleRecord& r, int selfEntry) {
    const BattleSide& side = r.side[battle_ai::ownSide(r)];
    auto other = [selfEntry](const BattleEntry& e) {
        return battle_ai::standingChara(e) != nullptr && battle_ai::entryNumber(e) != selfEntry;
    };
    int n = 0;
    // Those who joined this turn are counted too, though the walk skips them; it then goes round
    // again until enough eligible visits are made.
    for (const BattleEntry& e : side.entry) n += other(e) ? 1 : 0;
    if (n == 0) return -1;
    constexpr int kMaxPositions = 100;
    // The random start makes the choice, while n only fixes how far the walk goes. Others at
    // positions 1, 4 and 7 with a start of 3 are visited as 4, 7, 1, and position 1 is chosen.
    const int start = UTIL_random(0, BATTLE_ENTRY_MAX - 1);
    for (int step = 0; step < kMaxPositions; ++step) {
        const BattleEntry& e = side.entry[(start + step) % BATTLE_ENTRY_MAX];
        // The eligibility test must come first: it ensures that the position holds a character
        // before the battle mode is read.
        if (!other(e) || CHAR_getInt(battle_ai::heldChara(e), CHAR_BATTLEMODE) == BATTLE_CHARMODE_RESCUE)
            continue;
        if (--n == 0) return battle_ai::entryNumber(e);
    }
    return -1;
}

// The target entry number of kind 1-43, -1 for nobody.
int pickTarget(int battle, const BattleRecord& r, int kind, int selfEntry) {
    const BattleRecord* rec = &r;
    switch (kind) {
        case 1:
        case 7:
            return pickRandomAlly(r, selfEntry);
        case 2:
        case 8:
            return BATTLE_AI_pickRandomTarget(battle);
        case 3:
            return BATTLE_AI_pickHighestHp(battle, 1);
        case 4:
            return BATTLE_AI_pickHighestHp(battle, 0);
        case 5:
            return BATTLE_AI_pickLowestHp(battle, 1);
        case 6:
            return BATTLE_AI_pickLowestHp(battle, 0);
        case 21:
            return BATTLE_AI_pickByRange(battle, 0, 1);
        case 22:
            return BATTLE_AI_pickByRange(battle, 1, 1);
        case 23:
            return livingWhere(rec, true, magicGuard).pickOne();
        case 24:
            return livingWhere(rec, false, magicGuard).pickOne();
        case 25:
            return livingWhere(rec, true, physicalGuard).pickOne();
        case 26:
            return livingWhere(rec, false, physicalGuard).pickOne();
        case 27:
            return withStatus(rec, true, BATTLE_ENTRY_RECOVERYTURN, true).pickOne();
        case 28:
            return withStatus(rec, false, BATTLE_ENTRY_RECOVERYTURN, true).pickOne();
        case 29:
            return BATTLE_AI_pickByImage(battle, 0);
        case 30:
            return BATTLE_AI_pickByImage(battle, 1);
        case 31:
            // The middle argument is the pick switch and the last one chooses pets, so kind 31
            // takes a player and kind 32 a pet.
            return BATTLE_AI_pickByKind(battle, 1, 0);
        case 32:
            return BATTLE_AI_pickByKind(battle, 1, 1);
        case 33:
            return livingWhere(rec, false, [](const BattleEntry& e) { return !magicGuard(e); }).pickOne();
        case 34:
            return livingWhere(rec, false, [](const BattleEntry& e) { return !physicalGuard(e); }).pickOne();
        case 41:
            return withStatus(rec, true, BATTLE_ENTRY_RECOVERYTURN, false).pickOne();
        case 42:
            return livingWhere(rec, true, [](const BattleEntry& e) { return !magicGuard(e); }).pickOne();
        case 43:
            return livingWhere(rec, true, [](const BattleEntry& e) { return !physicalGuard(e); }).pickOne();
        default:
            break;
    }
    // Pairs per family: own side (odd kind), opposing side (even kind).
    if (kind >= 9 && kind <= 20)
        return withStatus(rec, kind % 2 == 1, kStatusFamilies[(kind - 9) / 2], true).pickOne();
    // Opponents without the family's status.
    if (kind >= 35 && kind <= 40) return withStatus(rec, false, kStatusFamilies[kind - 35], false).pickOne();
    return -1;
}

// The command kind of a technique by its skill: {first skill id, last skill id, command kind}.
struct SkillCommand {
    // Both ends are inclusive; a single skill is written with the same id twice.
    int first, last, kind;
};
// The ranges do not overlap, so the row order does not matter; keep it so, as the lookup takes the
// first match. Skill 25 falls in 19 to 30 and gives attack magic, while skill 2 is in no row.
constexpr SkillCommand kSkillCommands[] = {
    {0, 0, BATTLE_COM_CONTINUATIONATTACK},
    {1, 1, BATTLE_COM_PARAMETER},
    {3, 3, BATTLE_COM_PARAMETER},
    {4, 4, BATTLE_COM_SPIRACLESHOT},
    {5, 5, BATTLE_COM_GUARDBREAK},
    {6, 6, BATTLE_COM_FORCECUT},
    {7, 7, BATTLE_COM_BODYGUARD},
    {8, 8, BATTLE_COM_SPECIALGUARD},
    {9, 9, BATTLE_COM_MIKAWASHI},
    {10, 10, BATTLE_COM_MAGICGUARD},
    {11, 11, BATTLE_COM_CROSSCOUNTER},
    {12, 12, BATTLE_COM_CONSENTRATION},
    {19, 30, BATTLE_COM_ATTACKMAGIC},
    {31, 31, BATTLE_COM_DORAIN},
    {32, 49, BATTLE_COM_STATUSCHANGE},
    {50, 53, BATTLE_COM_TREATTYPE},
    {88, 88, BATTLE_COM_TREATTYPE},
    {54, 54, BATTLE_COM_REVERSETYPE},
    {55, 55, BATTLE_COM_REFLECTION_PHYSICS},
    {56, 56, BATTLE_COM_REFLECTION_MAGIC},
    {57, 57, BATTLE_COM_ABSORB_PHYSICS},
    {58, 58, BATTLE_COM_ABSORB_MAGIC},
    {59, 59, BATTLE_COM_INEFFECTIVE_PHYSICS},
    {60, 60, BATTLE_COM_INEFFECTIVE_MAGIC},
    {61, 63, BATTLE_COM_HEALMAGIC},
    {64, 66, BATTLE_COM_LPRECOVERY},
    {67, 67, BATTLE_COM_STATUSRECOVER},
    {72, 72, BATTLE_COM_STEAL},
    {75, 80, BATTLE_COM_STATUSATTACK},
    {1003, 1003, BATTLE_COM_STATUSATTACK},
    {81, 81, BATTLE_COM_BLOODATTACK},
    {82, 82, BATTLE_COM_BOMB},
    {83, 83, BATTLE_COM_SACRIFICE},
    {84, 84, BATTLE_COM_ENERGYDRAIN},
    {85, 85, BATTLE_COM_EQUIPBREAKATTACK},
    {86, 86, BATTLE_COM_DEATH},
    {87, 87, BATTLE_COM_GOLDATTACK},
    {93, 93, BATTLE_COM_SUMMON},
    {94, 94, BATTLE_COM_PANICATTACK},
    {95, 95, BATTLE_COM_RANDOMSHOT},
    {96, 96, BATTLE_COM_ASSASSIN},
    {97, 97, BATTLE_COM_EARTHQUAKE},
    {257, 257, BATTLE_COM_MONWIND},
    {258, 258, BATTLE_COM_ACID},
    {259, 259, BATTLE_COM_SIDETECH},
    {1001, 1002, BATTLE_COM_DELAYATTACK},
    {1004, 1004, BATTLE_COM_WATTACK},
    {1005, 1005, BATTLE_COM_FULLBODYGUARD},
    {1006, 1006, BATTLE_COM_FIRSTATTACK},
    {2005, 2005, BATTLE_COM_BLASTWAVE},
    {4001, 4001, BATTLE_COM_TAUNT},
    {4002, 4002, BATTLE_COM_MADMAXEX},
    {4003, 4003, BATTLE_COM_GUARDBREAKEX},
};

// The command kind of a skill, -1 when its techniques have none.
int commandKindOfSkill(int skillId) {
    for (const SkillCommand& s : kSkillCommands)
        if (skillId >= s.first && skillId <= s.last) return s.kind;
    return -1;
}

// Actions of a tactics line that are no technique: {action, command kind}.
constexpr int kSpecialActions[][2] = {
    {7300, BATTLE_COM_ATTACK},    {7400, BATTLE_COM_GUARD},   {15000, BATTLE_COM_POSITION},
    {16000, BATTLE_COM_POSITION}, {15001, BATTLE_COM_ESCAPE}, {15002, BATTLE_COM_NONE},
};
// The skill category whose techniques a blocking field attribute forbids.
constexpr int kBlockedSkillAssort = 3;
// A bit mask for fieldAttribute[0], to be tested with &, not a value to compare with.
constexpr int kFieldBlocks = 0x10;

// The action of a line whose condition, rate and target passed: true when it was taken into the record.
bool takeAction(const BattleRecord& r, int action, int out[3]) {
    // Cleared first so that a special action never carries a technique id left by the caller; a
    // technique sets it again below.
    out[BATTLE_AI_OUT_TECH] = -1;
    for (const auto& special : kSpecialActions) {
        if (special[0] != action) continue;
        out[BATTLE_AI_OUT_KIND] = special[1];
        return true;
    }
    // The action is a technique id here: it is turned into a table index, and that row names the
    // skill which decides category and command kind.
    const int skillId = TECH_getInt(TECH_getTechIndex(action), TECH_SKILLID);
    // All three must hold: the bit set, the second attribute value above 0 and a skill of the
    // blocked category. A refusal lets the caller try its next tactics line.
    if ((r.fieldAttribute[0] & kFieldBlocks) && r.fieldAttribute[1] > 0 &&
        SKILL_getInt(SKILL_getSkillIndex(skillId), SKILL_WHICHASSORT) == kBlockedSkillAssort)
        return false;
    // An action no technique knows, or a skill without a command kind, keeps the caller's kind.
    const int kind = commandKindOfSkill(skillId);
    if (kind >= 0) out[BATTLE_AI_OUT_KIND] = kind;
    // Stored even when the skill has no command kind, and the line still counts as taken.
    out[BATTLE_AI_OUT_TECH] = action;
    return true;
}

// The highest code conditionHolds answers. Both public routines reject codes above it before
// calling, so a new case needs this raised too.
constexpr int kConditionLast = 94;
// The same limit for pickTarget; a kind beyond it leaves the target field as it is.
constexpr int kTargetKindLast = 43;

}  // namespace

int BATTLE_AI_isLowerLevelSide(int battle) {
    const BattleRecord* r = record(battle);
    if (!r) return 0;
    // Target side 0 makes side 1 the own side. With averages of 20 for side 1 and 25 for side 0
    // the answer is 1; equal averages give 0.
    if (battle_ai::targetSide(*r) == 0) return r->side1AvgLevel < r->side0AvgLevel ? 1 : 0;
    return r->side0AvgLevel < r->side1AvgLevel ? 1 : 0;
}

// A line passes amnesia, code range, condition, rate, target and action in that order, and the
// first failure moves on to the next line. On -1 the target and technique fields may already have
// been changed by a refused line, so callers must go by the return value.
int BATTLE_AI_selectCommand(int battle, Chara* enemy, int tacticsRow, int out[3]) {
    BattleRecord* r = record(battle);
    if (!r || !out || !battle_fighter::validChara(enemy)) return -1;
    const int self = BATTLE_getCharaEntryNo(battle, enemy);
    // Must be set before the loop, because the conditions and pickers derive both sides from it
    // and it may still hold the side stored for another enemy.
    r->actingSide = self == BATTLE_ENTRY_EXTRA0 ? 1 : 0;

    const EnemyAiRecord* row = ENEMY_getEnemyAi(tacticsRow);
    if (!row) {
        UTIL_setConsoleYellow();
        CONSOLE_printf("%s:%d error enemy_ai, tacticsindex %d enemyId %d\n", "battle/battle_ai.c", __LINE__,
                       tacticsRow, CHAR_getInt(enemy, CHAR_ENEMY_ID));
        UTIL_resetConsoleColor();
        return -1;
    }
    const BattleEntry* entry = BATTLE_getCharaEntry(enemy);

    int chosen = -1;
    for (int s = 0; s < ENEMYAI_TACTICSNUM && chosen < 0; ++s) {
        // Amnesia takes one line (1-based) from the fighter.
        if (entry && entry->data[BATTLE_ENTRY_AMNESIAFLAG] == s + 1) continue;
        // The columns of the ten lines lie next to each other in the row, so adding s to the first
        // column gives the line's own value.
        const int code = row->data[ENEMYAI_CONDITION1 + s];
        const int rate = row->data[ENEMYAI_RATE1 + s];
        if (code < 0 || code > kConditionLast) continue;
        if (!conditionHolds(battle, enemy, code, Asker::Tactics)) continue;
        // Rate 30 lets the rolls 0 to 30 pass, 31 of 100; a rate of 99 or more always passes, a
        // negative one never. The roll is made only once the condition holds.
        if (UTIL_random(0, 99) > rate) continue;

        const int kind = row->data[ENEMYAI_TARGET1 + s];
        if (kind == 0) {
            out[BATTLE_AI_OUT_TARGET] = self;
        } else if (kind >= 1 && kind <= kTargetKindLast) {
            const int target = pickTarget(battle, *r, kind, self);
            if (target < 0) continue;
            out[BATTLE_AI_OUT_TARGET] = target;
        }
        if (takeAction(*r, row->data[ENEMYAI_TECH1 + s], out)) chosen = s;
    }
    // A slot already holding a line keeps it; with nothing chosen it stays -1 and open for a later
    // call.
    if (CHAR_getInt(enemy, CHAR_ENEMY_BATTLEACTION) == -1)
        CHAR_setInt(enemy, CHAR_ENEMY_BATTLEACTION, chosen);
    return chosen;
}

// Shares the tactics conditions in their speech form. It does not set actingSide, so codes about a
// side use the one last stored.
int BATTLE_AI_checkTactic(int battle, Chara* enemy, int speechRow, int line) {
    const EnemyMsgRecord* row = ENEMY_getEnemyMsg(speechRow);
    if (!row || line < 0 || line >= ENEMYMSG_LINENUM || !battle_fighter::validChara(enemy)) return -1;
    const int code = row->data[ENEMYMSG_CONDITION1 + line];
    if (code < 0 || code > kConditionLast) return -1;
    // Failure is -1 and never 0, so callers must compare with 1 instead of testing for non-zero.
    return conditionHolds(battle, enemy, code, Asker::Speech) ? 1 : -1;
}

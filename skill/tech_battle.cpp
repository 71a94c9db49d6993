// The technique handlers of battle: each records a battle command of its row's kind; and the handler
// table that binds the handler names of the technique file to them.

#include "battle/battle_services.h"
#include "char/char_base.h"
#include "skill/tech.h"

namespace {

// Every plain battle technique: the command kind of its table row with the technique's id.
template <uint32_t Kind>
int setCommand(Chara* chara, int, int, int target, int techIndex, const char*) {
    // TechHandler has no parameter for a command kind, so the kind is a template argument and each
    // value yields its own function that fits the table. The table row repeats the number as
    // commandKind, as in setCommand<74> beside 74; change both together, or the recorded command
    // and the row's kind will differ. The id comes from the row, and a techIndex out of range
    // makes it -1.
    BATTLE_SetCommand(chara, static_cast<int>(Kind), target, TECH_getInt(techIndex, TECH_ID));
    return 1;
}

// Shared by both riding handlers and their two table rows, so the recorded command and the row's
// commandKind cannot drift apart.
constexpr uint32_t kRideKind = 2507;

}  // namespace

// Records kind 0 with technique id -1 and leaves techIndex unused, so the command names no
// technique even when the row index is valid.
int TECH_None(Chara* chara, int, int, int target, int, const char*) {
    BATTLE_SetCommand(chara, 0, target, -1);
    return 1;
}

// A pet's part in its owner's ride: a riding command only while the owner really rides it.
int TECH_RiderPet(Chara* chara, int, int, int target, int techIndex, const char*) {
    // Read ahead of the riding checks because the id is passed on in both outcomes: a pet whose
    // owner does not ride records kind 0 with its real technique id, where TECH_None would record
    // -1.
    const int techId = TECH_getInt(techIndex, TECH_ID);
    // Stays 0 unless every check below passes, so a failed check needs no branch of its own.
    int kind = 0;
    // The null test must come first, as the type is read through the pointer.
    if (chara && chara->data[CHAR_WHICHTYPE] == CHAR_TYPEPET) {
        Chara* owner = CHAR_getPetOwner(chara);
        // The order matters: the owner pointer is tested for null and by CHAR_CheckCharPointer
        // before its data is read. Only -1 in CHAR_RIDEPET means no ride, so a value of 0 passes
        // and gives kind 2507.
        if (owner && CHAR_CheckCharPointer(owner) && owner->data[CHAR_USE] && owner->data[CHAR_RIDEPET] != -1)
            kind = kRideKind;
    }
    BATTLE_SetCommand(chara, kind, target, techId);
    return 1;
}

// One handler serves both situations and picks by the character's battle mode. In battle it uses
// target and techIndex and ignores the slots; outside battle it passes on the slots and ignores
// the other two. The return value differs as well: the battle branch always gives 1, while the
// field branch can give 0 for a refusal, so a caller can read 0 as refused only outside battle.
int TECH_Rider(Chara* chara, int skillSlot, int techSlot, int target, int techIndex, const char*) {
    // Any battle mode other than 0 counts as being in battle. A null character skips this branch,
    // since its data cannot be read, and goes on to TECH_riderOnField.
    if (chara && chara->data[CHAR_BATTLEMODE] != 0) {
        // Unlike TECH_RiderPet, this records the riding kind without looking at CHAR_RIDEPET
        // first.
        BATTLE_SetCommand(chara, kRideKind, target, TECH_getInt(techIndex, TECH_ID));
        return 1;
    }
    // The result is handed back unchanged: 1 after mounting or dismounting, 0 when refused.
    return TECH_riderOnField(chara, skillSlot, techSlot);
}

// Kind 0 marks the handlers that work outside battle (and TECH_None); the two rows without a handler
// carry kinds only the battle engine's passive techniques read.
TechFuncEntry TECH_funcTable[TECH_FUNC_NUM] = {
    {"TECH_None", TECH_None, 0, 0},
    {"TECH_NormalAttack", setCommand<4>, 0, 4},
    {"TECH_NormalGuard", setCommand<1>, 0, 1},
    {"TECH_ContinuationAttack", setCommand<16>, 0, 16},
    {"TECH_CrossCounter", setCommand<42>, 0, 42},
    {"TECH_Parameter", setCommand<17>, 0, 17},
    {"TECH_Taunt", setCommand<4001>, 0, 4001},
    {"TECH_SpiracleShot", setCommand<18>, 0, 18},
    {"TECH_Metamorphosis", TECH_Metamorphosis, 0, 0},
    {"TECH_Heal_Magic", setCommand<45>, 0, 45},
    // 10-19
    {"TECH_Attack_Magic", setCommand<46>, 0, 46},
    {"TECH_Reflection_Physics", setCommand<51>, 0, 51},
    {"TECH_Absorb_Physics", setCommand<52>, 0, 52},
    {"TECH_Ineffective_Physics", setCommand<53>, 0, 53},
    {"TECH_Reflection_Magic", setCommand<55>, 0, 55},
    {"TECH_Absorb_Magic", setCommand<54>, 0, 54},
    {"TECH_Ineffective_Magic", setCommand<56>, 0, 56},
    {"TECH_BodyGuard", setCommand<40>, 0, 40},
    {"TECH_Dorain", setCommand<47>, 0, 47},
    {"TECH_LpRecovery", setCommand<57>, 0, 57},
    // 20-29
    {"TECH_StatusChange", setCommand<48>, 0, 48},
    {"TECH_MergeItem", TECH_MergeItem, 0, 0},
    {"TECH_JudgeItem", TECH_JudgeItem, 0, 0},
    {"TECH_MarkItem", TECH_MarkItem, 0, 0},
    {"TECH_RepairItem", TECH_RepairItem, 0, 0},
    {"TECH_StatusRecover", setCommand<49>, 0, 49},
    {"TECH_NormalAttack", setCommand<4>, 0, 4},  // a second row of the same name: lookups find the first
    {"TECH_NormalGuard", setCommand<1>, 0, 1},
    {"TECH_Revive", setCommand<50>, 0, 50},
    {"TECH_Treat_Type", setCommand<58>, 0, 58},
    // 30-39
    {"TECH_Reverse_Type", setCommand<59>, 0, 59},
    {"TECH_SpecialGuard", setCommand<43>, 0, 43},
    {"TECH_MagicGuard", setCommand<44>, 0, 44},
    {"TECH_Mikawashi", setCommand<41>, 0, 41},
    {"TECH_Consentration", setCommand<60>, 0, 60},
    {"TECH_Forcecut", setCommand<23>, 0, 23},
    {"TECH_GuardBreak", setCommand<22>, 0, 22},
    {"TECH_GuardBreakEx", setCommand<4003>, 0, 4003},
    {"TECH_Steal", setCommand<64>, 0, 64},
    {"TECH_Allowance", TECH_Allowance, 0, 0},
    // 40-49
    {"TECH_MedicalTreatment", TECH_MedicalTreatment, 0, 0},
    {"TECH_Death", setCommand<73>, 0, 73},
    {"TECH_StatusAttack", setCommand<74>, 0, 74},
    {"TECH_EquipBreakAttack", setCommand<75>, 0, 75},
    {"TECH_GoldAttack", setCommand<76>, 0, 76},
    {"TECH_EnergyDrain", setCommand<77>, 0, 77},
    {"TECH_Bomb", setCommand<78>, 0, 78},
    {"TECH_Sacrifice", setCommand<79>, 0, 79},
    {"TECH_BloodAttack", setCommand<80>, 0, 80},
    {"TECH_Summon", setCommand<81>, 0, 81},
    // 50-59
    {"TECH_Position", setCommand<2>, 0, 2},
    {"TECH_Lumb", TECH_Lumb, 0, 0},
    {"TECH_Hunting", TECH_Hunting, 0, 0},
    {"TECH_Mining", TECH_Mining, 0, 0},
    {"TECH_Cutting", TECH_Cutting, 0, 0},
    {"TECH_RandomShot", setCommand<24>, 0, 24},
    {"TECH_Assassin", setCommand<26>, 0, 26},
    {"TECH_PanicAttack", setCommand<25>, 0, 25},
    {"TECH_EarthQuake", setCommand<82>, 0, 82},
    {"TECH_Dance", setCommand<66>, 0, 66},
    // 60-69
    {"TECH_DefUp", setCommand<67>, 0, 67},
    {"TECH_DefDown", setCommand<68>, 0, 68},
    {"TECH_AtkUp", setCommand<69>, 0, 69},
    {"TECH_AtkDown", setCommand<70>, 0, 70},
    {"TECH_AglUp", setCommand<71>, 0, 71},
    {"TECH_AglDown", setCommand<72>, 0, 72},
    {"TECH_BlastWave", setCommand<4000>, 0, 4000},
    {"TECH_StatusResistance", nullptr, 0, 8001},
    {"TECH_DeadRun", nullptr, 0, 8002},
    {"TECH_AppendJewel", TECH_AppendJewel, 0, 0},
    // 70-79
    {"TECH_Ranbu", setCommand<27>, 0, 27},
    {"TECH_AttackAll", setCommand<28>, 0, 28},
    {"TECH_DetectEnemy", setCommand<29>, 0, 29},
    {"TECH_UrgentAllowance", setCommand<30>, 0, 30},
    {"TECH_UrgentMedic", setCommand<31>, 0, 31},
    {"TECH_IndirectStatusAttack", setCommand<32>, 0, 32},
    {"TECH_AxeBomber", setCommand<33>, 0, 33},
    {"TECH_UltimateAttack", setCommand<34>, 0, 34},
    {"TECH_PickPocket", setCommand<35>, 0, 35},
    {"TECH_RcvUp", setCommand<36>, 0, 36},
    // 80-89
    {"TECH_RcvDown", setCommand<83>, 0, 83},
    {"TECH_Parrying", setCommand<37>, 0, 37},
    {"TECH_Provocation", setCommand<39>, 0, 39},
    {"TECH_DelayAttack", setCommand<2500>, 0, 2500},
    {"TECH_Wattack", setCommand<2501>, 0, 2501},
    {"TECH_FullBodyGuard", setCommand<2502>, 0, 2502},
    {"TECH_FirstAttack", setCommand<2503>, 0, 2503},
    {"TECH_Copy", setCommand<2505>, 0, 2505},
    {"TECH_Madmax", setCommand<2506>, 0, 2506},
    {"TECH_MadmaxEx", setCommand<4002>, 0, 4002},
    // 90-97
    {"TECH_Acid", setCommand<2600>, 0, 2600},
    {"TECH_MonWind", setCommand<2601>, 0, 2601},
    {"TECH_Barrier", setCommand<2601>, 0, 2601},  // the kind of TECH_MonWind
    {"TECH_Rider", TECH_Rider, 0, kRideKind},
    {"TECH_RiderPet", TECH_RiderPet, 0, kRideKind},
    {"TECH_RiderBreak", setCommand<2508>, 0, 2508},
    {"TECH_MagicMissile", setCommand<2509>, 0, 2509},
    {"TECH_Lua", setCommand<8000>, 0, 8000},
};

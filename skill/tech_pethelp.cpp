// The worn crystal of crafters and gatherers: its element, which of the player's pets may help with a
// work, and the wear every use puts on it until it breaks.

#include "skill/tech_pethelp.h"

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_item.h"
#include "char/char_item_send.h"
#include "char/char_services.h"
#include "char/pet.h"
#include "core/console.h"
#include "core/game_rules.h"
#include "core/translate.h"
#include "item/item.h"
#include "skill/skill_services.h"

namespace {

constexpr const char* kSrc = "skill/tech_pethelp";
constexpr int kMsgCrystalBroken = 1214;  // "清除了 %s 。"

constexpr int kCrystalType = 22;
constexpr int kCrystalFirstId = 9401;
constexpr int kCrystalLastId = 9480;
constexpr int kElementCount = 4;
constexpr int kIdsPerElement = 10;

// The skill that lets a player ask its pets for help.
constexpr int kRidingSkill = 1009;
// The pet state of the battle pet: only it helps.
constexpr int kPetStateBattle = 2;
// The attribute of the crystal's element the pet must have at least.
constexpr int kStrongAttribute = 50;

// The pet attribute each crystal element asks for: earth, water, fire, wind.
constexpr int kAttributeByElement[kElementCount] = {CHAR_ATTRIB_EARTH, CHAR_ATTRIB_WATER, CHAR_ATTRIB_FIRE,
                                                    CHAR_ATTRIB_WIND};

// The levels a helping pet must lie in for each crystal grade; grades above the table need
// kTopGradeLevel or more.
struct LevelRange {
    int low, high;
};
constexpr LevelRange kLevelByGrade[] = {
    {1, 15},  {9, 22},  {16, 29}, {23, 36}, {30, 43}, {37, 50}, {44, 57},
    {51, 64}, {58, 70}, {65, 78}, {72, 85}, {79, 92}, {86, 99}, {93, 106},
};
constexpr int kGradesInTable = sizeof kLevelByGrade / sizeof kLevelByGrade[0];
constexpr int kTopGradeLevel = 100;

bool levelFitsGrade(int level, int grade) {
    if (grade < 1) return false;
    if (grade > kGradesInTable) return level >= kTopGradeLevel;
    const LevelRange& r = kLevelByGrade[grade - 1];
    return level >= r.low && level <= r.high;
}

// The force points a helping pet must have for a work of `mode` with a crystal of `grade`.
int helpPrice(int mode, int grade) {
    if (mode <= 0) return 8 * grade;
    if (mode <= 2) return (grade + 1) / 2;
    if (mode == 5) return 5 * grade;
    return 2 * grade;
}

// The item index of the crystal slot when it names a live item; -1 for an empty slot or an item
// not in use, and a console line for an index outside the item table.
int crystalItem(Chara* chara, int line) {
    const int item = CHAR_getItemIndex(__FILE__, __LINE__, chara, CHAR_ITEMSLOT_CRYSTAL);
    if (item == -1) return -1;
    if (item <= 0 || item >= ITEM_itemNum) {
        CONSOLE_printf("%s:%d err %s:%d \n", kSrc, line, CHAR_getChar(chara, CHAR_NAME), item);
        return -1;
    }
    return ITEM_itemArray[item].used ? item : -1;
}

bool hasRidingSkill(Chara* chara) {
    const int slots = CHAR_skillSlotNum();
    for (int i = 0; i < slots; ++i) {
        const int row = SKILL_getSkillIndex(CHAR_getSkillId(__FILE__, __LINE__, chara, i));
        if (row >= 0 && SKILL_getInt(row, SKILL_ID) == kRidingSkill) return true;
    }
    return false;
}

// What every helping pet must be, whatever the work: alive, able to help, the battle pet, strong in
// the crystal's element and, when the rule asks for it, of the crystal grade's levels.
bool petMayHelp(Chara* owner, int petSlot, int grade, int element) {
    Chara* pet = CHAR_getPet(owner, petSlot);
    if (!pet || !CHAR_CheckCharPointer(pet)) return false;
    if (PET_getPetHelpTech(owner, petSlot) == -1) return false;
    if (pet->data[CHAR_PET_DEPARTUREBATTLESTATUS] != kPetStateBattle) return false;
    if (element < 0 || element >= kElementCount) return false;
    if (pet->data[kAttributeByElement[element]] < kStrongAttribute) return false;
    if (GameRules.pethelpchecklevel != 0 && !levelFitsGrade(pet->data[CHAR_LV], grade)) return false;
    return true;
}

// The first pet of slots 0-4 that passes the common test and `extra`; null for none, for a player
// without the riding skill or without a crystal.
template <typename Extra>
Chara* firstHelpingPet(Chara* chara, Extra extra) {
    if (!chara || !CHAR_CheckCharPointer(chara) || chara->data[CHAR_WHICHTYPE] != CHAR_TYPEPLAYER)
        return nullptr;
    if (!hasRidingSkill(chara)) return nullptr;
    const int grade = CHAR_getCrystalGrade(chara);
    if (grade == -1) return nullptr;
    const int element = TECH_getCrystalElement(chara);
    for (int slot = 0; slot < CHAR_MAXPETHAVE; ++slot) {
        if (!petMayHelp(chara, slot, grade, element)) continue;
        Chara* pet = CHAR_getPet(chara, slot);
        if (extra(pet, grade)) return pet;
    }
    return nullptr;
}

}  // namespace

int TECH_getCrystalElement(Chara* chara) {
    if (!chara || !CHAR_CheckCharPointer(chara)) return -1;
    const int item = crystalItem(chara, __LINE__);
    if (item < 0 || ITEM_getInt(item, ITEMSET_TYPE) != kCrystalType) return -1;
    const int id = ITEM_getInt(item, ITEMSET_ID);
    if (id < kCrystalFirstId || id > kCrystalLastId) return -1;
    return ((id - kCrystalFirstId) / kIdsPerElement) % kElementCount;
}

Chara* TECH_findHelpPet(Chara* chara, int level, int mode) {
    return firstHelpingPet(chara, [&](Chara* pet, int grade) {
        return level == grade && pet->data[CHAR_FP] >= helpPrice(mode, grade);
    });
}

Chara* TECH_findGatherHelpPet(Chara* chara) {
    return firstHelpingPet(chara, [](Chara*, int) { return true; });
}

void TECH_damageCrystal(Chara* chara, int amount) {
    if (!chara || !CHAR_CheckCharPointer(chara)) return;
    const int item = crystalItem(chara, __LINE__);
    if (item < 0) return;
    const int durability = ITEM_getInt(item, ITEMSET_DURABILITY);
    if (amount < durability) {
        ITEM_setInt(item, ITEMSET_DURABILITY, durability - amount);
    } else {
        char text[256];
        TRANSLATE_format(text, sizeof text, kMsgCrystalBroken, ITEM_getNameByJudge(item));
        CHAR_sendSystemMessage(chara, text);
        CHAR_unsetItem(__FILE__, __LINE__, chara, CHAR_ITEMSLOT_CRYSTAL);
        ITEM_deleteItem(item, __FILE__, __LINE__);
    }
    const int slot = CHAR_ITEMSLOT_CRYSTAL;
    CHAR_sendItemDataSlot(chara, &slot);
}

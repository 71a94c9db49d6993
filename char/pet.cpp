// Pets: an enemy made into a player's pet, its growth per level, the pet points its owner spends and
// the technique queries of a carried pet and the grade of the crystal a player wears.

#include "char/pet.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_fever.h"
#include "char/char_item.h"
#include "char/char_send.h"
#include "char/char_services.h"
#include "char/char_status.h"
#include "char/char_view.h"
#include "char/enemy.h"
#include "core/console.h"
#include "core/game_rules.h"
#include "core/log.h"
#include "core/random.h"
#include "core/util.h"
#include "item/item.h"
#include "net/kwel_send.h"
#include "skill/skill_services.h"

namespace {

// Builds a pet record from an enemy record, raises it per level, spends its points and reads or
// writes its growth ranks. Creation copies the enemy's values into a new record, links that record
// to its owner and only then sends the slot to the client. Growth ranks sit in two places, six-bit
// fields packed into one value and one slot per rank, and the level-up code reads them through
// PET_getGrowthRank so that the rule maxallocpoint picks the copy. The technique queries share one
// walk over the pet's ten places. Functions that change base values themselves leave derived
// values stale until CHAR_updateParameters runs, which PET_randomizeGrowth leaves to its caller.
constexpr const char* kSrc = "char/pet";
constexpr int kPetTechSlots = 10;
constexpr int kAllFields = -1;  // every field of a pet text
constexpr int kBaseWeight = 2000;
constexpr int kWeightPerLevel = 8;
constexpr int kMailSpeedClasses = 4;  // the pet-mail speed class is drawn from 0 to this
constexpr int kStatCount = 5;         // vital, strength, toughness, quickness, magic (slots 14-18)
constexpr int kStatStep = 100;
constexpr int kGrowthBits = 6;
constexpr int kGrowthMask = (1 << kGrowthBits) - 1;
// Six bits hold at most 63, so a rule value of 64 or more no longer fits the packed form.
constexpr int kSeparateGrowthFrom = 64;  // from this `maxallocpoint` on the growth values have own slots
constexpr int kPetPointStatusMask = 31824;
constexpr int kSpreadBySlot[] = {20, 30, 40, 50, 60};
constexpr const char* kStatWord[kStatCount] = {"Vtl", "Str", "Tgh", "Qui", "Mgc"};

// The worn crystal: its item type and the id runs of its grades.
constexpr int kCrystalType = 22;
// Both ids are inclusive, and gradeOffset is added to the 1-10 step found within the run.
struct CrystalGradeRange {
    int firstId, lastId, gradeOffset;
};
constexpr CrystalGradeRange kCrystalGrades[] = {{9401, 9440, 0}, {9441, 9480, 10}};

// The pointer check must stay first, since the type is read straight from the record.
bool isPlayer(const Chara* c) {
    return CHAR_CheckPlayerPointer(c) && c->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER && CHAR_getPlayerExt(c);
}

// The pet of a player's slot; null for a non-player owner, a slot outside 0-4 or an empty slot.
Chara* petOf(Chara* owner, int petSlot) {
    if (!isPlayer(owner) || petSlot < 0 || petSlot >= CHAR_MAXPETHAVE) return nullptr;
    return CHAR_getPet(owner, petSlot);
}

// The technique id of each of the pet's ten places, read through the checked accessor: a missing
// pet makes each read fail with the accessor's line.
template <typename Visit>
void forEachPetTech(Chara* pet, Visit visit) {
    for (int i = 0; i < kPetTechSlots; ++i) visit(CHAR_getSkillId(kSrc, __LINE__, pet, i));
}

}  // namespace

Chara* PET_createPetFromEnemy(Chara* owner, Chara* enemy) {
    if (!isPlayer(owner) || !CHAR_CheckCharPointer(enemy)) return nullptr;
    const CharaPlayerExt* ext = CHAR_getPlayerExt(owner);
    // The slot is looked for before an entry is taken, so a full owner returns without anything to
    // release.
    int slot = -1;
    for (int i = 0; i < CHAR_MAXPETHAVE && slot < 0; ++i)
        if (!ext->pets[i]) slot = i;
    if (slot < 0) return nullptr;

    Chara* pet = CHAR_takeFreeEntry(1);
    if (!pet) return nullptr;
    CHAR_clearChara(pet);
    if (!CHAR_initChara(pet, CHAR_TYPEPET)) {
        // At this stage the entry is handed back with CHAR_releasePetEntry; the later failures,
        // once values are filled in, go through CHAR_freeChara.
        CHAR_releasePetEntry(pet);
        CONSOLE_printf("%s:%d err: getdefault\n", kSrc, __LINE__);
        return nullptr;
    }
    const int32_t* e = enemy->data;
    int32_t* p = pet->data;
    p[CHAR_WHICHTYPE] = CHAR_TYPEPET;
    p[CHAR_BASEIMAGENUMBER] = e[CHAR_BASEIMAGENUMBER];
    p[CHAR_BASEBASEIMAGENUMBER] = e[CHAR_BASEIMAGENUMBER];
    // Copies a contiguous run of slots, so the order of the slot constants decides what a pet
    // inherits. The level read below comes from this copy.
    for (int s = CHAR_LV; s <= CHAR_AVOID; ++s) p[s] = e[s];
    p[CHAR_PET_MODLOYALTY] = e[CHAR_ENEMY_CAPTURELEVEL];
    p[CHAR_PET_SLOT] = e[CHAR_ENEMY_SLOT];
    p[CHAR_PET_RARE] = e[CHAR_ENEMY_RARE];
    p[CHAR_PET_RANK] = e[CHAR_ENEMY_GRADE];
    p[CHAR_PET_VARIABLELOYALTY] = 0;
    p[CHAR_PET_ID] = e[CHAR_ENEMY_BASEID];

    const int level = p[CHAR_LV];
    if (level <= 1) {
        p[CHAR_PET_MAXWEIGHT] = kBaseWeight;
    } else {
        // The sum is 64-bit so that five large values cannot overflow it. Base values totalling
        // 10000 at level 10 give 100 + 80 + 2000 = 2180.
        int64_t sum = 0;
        for (int s = 0; s < kStatCount; ++s) sum += p[CHAR_VITAL + s];
        p[CHAR_PET_MAXWEIGHT] =
            static_cast<int32_t>(sum / 100 + int64_t{kWeightPerLevel} * level + kBaseWeight);
    }

    p[CHAR_PET_MAILEFFECT] = UTIL_random(0, kMailSpeedClasses);
    CharaPetSkills* to = CHAR_getPetSkills(pet);
    const CharaPetSkills* from = CHAR_getPetSkills(enemy);
    if (to && from) {
        std::memcpy(to->techId, from->techId, sizeof to->techId);
        std::memcpy(to->techSeqNo, from->techSeqNo, sizeof to->techSeqNo);
        std::memcpy(to->uuid, from->uuid, sizeof to->uuid);
        to->uuid[sizeof to->uuid - 1] = '\0';
    }
    p[CHAR_EXP] = CHAR_getLevelExp(level);
    // Both forms of the growth ranks are copied, so PET_getGrowthRank finds them whichever one the
    // game rule selects.
    p[CHAR_ALLOCPOINT] = e[CHAR_ALLOCPOINT];
    for (int i = 0; i < kStatCount; ++i) p[CHAR_PET_ALLOC + i] = e[CHAR_ENEMY_GROWTH + i];
    p[CHAR_BATTLEINDEX] = -1;
    std::memcpy(CHAR_getChar(pet, CHAR_NAME), CHAR_getChar(enemy, CHAR_NAME), CHAR_STRING_LEN);
    // The copy takes the whole field whatever its content, so the last byte is forced to zero to
    // end the name.
    CHAR_getChar(pet, CHAR_NAME)[CHAR_STRING_LEN - 1] = '\0';

    ENEMY_setCallbackTemplate(pet);
    if (!CHAR_runInitCallbacks(pet)) {
        // A refused init leaves the record unused; it is ended in use so its items go with it.
        pet->data[CHAR_USE] = 1;
        CHAR_freeChara(pet);
        return nullptr;
    }
    CHAR_updateParameters(pet);

    // The owner link, the acquisition number, the owner's texts and registration number.
    if (CHAR_addPet(owner, pet) != slot) {
        CHAR_freeChara(pet);
        return nullptr;
    }
    CHAR_sendIsSy(owner, slot, -1);
    CHAR_sendPetData(owner, slot);
    return pet;
}

int PET_randomizeGrowth(Chara* pet) {
    if (!CHAR_CheckCharPointer(pet) || pet->data[CHAR_WHICHTYPE] != CHAR_TYPEPET) return 0;
    const int spreadClass = pet->data[CHAR_PET_LEVELUPRANDOMPATTERN];
    // A class outside 0-4 falls back to the narrowest spread. The entries are hundredths: class 0
    // varies a gain by up to 0.20, class 4 by up to 0.60.
    const int spread = spreadClass >= 0 && spreadClass < 5 ? kSpreadBySlot[spreadClass] : kSpreadBySlot[0];
    int growth[kStatCount];
    for (int i = 0; i < kStatCount; ++i) growth[i] = PET_getGrowthRank(pet, i + 1);
    float gained[kStatCount];
    for (int i = 0; i < kStatCount; ++i) {
        const float offset = static_cast<float>(UTIL_random(-spread, spread)) * 0.01f;
        gained[i] = static_cast<float>(growth[i]) * 4.2f + offset;
        // Only whole points are added and the fraction is dropped. Rank 10 with spread 20 gains
        // between 41.8 and 42.2, so the base value rises by 41 or 42.
        pet->data[CHAR_VITAL + i] += static_cast<int32_t>(gained[i]);
    }
    // Weight uses the gains before truncation. Five gains of 42 weigh 235.2, which adds 2.352 + 6,
    // and one more when the level is a multiple of 3.
    const double weight = 1.2 * gained[0] + 1.2 * gained[1] + 1.1 * gained[2] + 1.1 * gained[3] + gained[4];
    const int bonus = pet->data[CHAR_LV] % 3 == 0 ? 1 : 0;
    pet->data[CHAR_PET_MAXWEIGHT] =
        static_cast<int32_t>(pet->data[CHAR_PET_MAXWEIGHT] + (weight / 100.0 + 6.0 + bonus));
    pet->data[CHAR_LEVELUPPOINT] += GameRules.petuppoint;
    return GameRules.petuppoint;
}

int PET_hasWalkTech(Chara* owner, int petSlot) {
    Chara* pet = petOf(owner, petSlot);
    int found = 0;
    forEachPetTech(pet, [&](int techId) {
        if (techId == PET_TECH_WALK) found = 1;
    });
    return found;
}

int PET_getPetHelpTech(Chara* owner, int petSlot) {
    Chara* pet = petOf(owner, petSlot);
    int best = -1;
    // Starting from -1 and keeping the larger id makes the result independent of the order of the
    // places: 40332 wins over 40330 wherever each one stands.
    forEachPetTech(pet, [&](int techId) {
        if (techId >= PET_TECH_HELP_FIRST && techId <= PET_TECH_HELP_LAST && techId > best) best = techId;
    });
    return best;
}

int CHAR_getCrystalGrade(Chara* chara) {
    if (!isPlayer(chara)) return -1;
    const int item = CHAR_getItemIndex(__FILE__, __LINE__, chara, CHAR_ITEMSLOT_CRYSTAL);
    // The index is range-checked before it is used on the item array, and index 0 counts as no
    // item.
    if (item <= 0 || item >= ITEM_itemNum || !ITEM_itemArray[item].used) return -1;
    if (ITEM_getInt(item, ITEMSET_TYPE) != kCrystalType || !CHAR_canEquipItem(chara, item, 0)) return -1;
    const int id = ITEM_getInt(item, ITEMSET_ID);
    // Each run of ten ids climbs one grade; the second forty ids are the grades above 10.
    for (const CrystalGradeRange& r : kCrystalGrades) {
        if (id < r.firstId || id > r.lastId) continue;
        // The last digit gives the step, with 0 standing for 10: 9401 gives 1, 9410 gives 10, 9411
        // gives 1 again and 9445 gives 5 + 10 = 15.
        const int step = id % 10;
        return (step == 0 ? 10 : step) + r.gradeOffset;
    }
    return -1;
}

void CHAR_allocPetPoint(Chara* player, int petSlot, int stat) {
    Chara* pet = CHAR_getPet(player, petSlot);
    if (!CHAR_CheckCharPointer(pet) || stat < 0 || stat >= kStatCount) return;
    const int points = pet->data[CHAR_LEVELUPPOINT];
    if (points <= 0) return;
    int64_t sum = 0;
    for (int s = 0; s < kStatCount; ++s) sum += pet->data[CHAR_VITAL + s];
    // Half of what the five values would total with every point spent. Spending a point moves 100
    // from the points to the sum, so the limit stays the same throughout.
    const int64_t limit = static_cast<int64_t>(static_cast<double>(sum + int64_t{kStatStep} * points) * 0.5);
    int32_t& value = pet->data[CHAR_VITAL + stat];
    // The raised value may reach the limit but not pass it. With a sum of 2000 and 10 points the
    // limit is 1500: a value of 1400 may rise, 1401 is refused and keeps its point.
    if (int64_t{value} + (kStatStep - 1) >= limit) return;
    value += kStatStep;
    pet->data[CHAR_LEVELUPPOINT] = points - 1;
    // Derived values are recomputed before the sends, so the client is not shown the old ones.
    CHAR_updateParameters(pet);
    CHAR_sendIsSy(player, petSlot, kPetPointStatusMask);
    if (player->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER) {
        const int fd = CHAR_viewFd(player);
        if (fd >= 0) {
            // The field selector is one bit per stat, from 2 for stat 0 to 32 for stat 4.
            const char* text = CHAR_makePetString(player, petSlot, 2 << stat);
            kwelproto_AU_send(fd, petSlot, text ? text : "0");
        }
    }
    char action[8];
    std::snprintf(action, sizeof action, "%sUp", kStatWord[stat]);
    PET_logAction(player, pet, action);
}

// Account, name and place come from the owner, level and titles from the pet. Both records are
// read without a check, so the caller must pass valid ones.
void PET_logAction(Chara* owner, Chara* pet, const char* action) {
    LOG_pet(CHAR_getChar(owner, CHAR_CDKEY), CHAR_getChar(owner, CHAR_NAME), CHAR_getChar(pet, CHAR_NAME),
            CHAR_getChar(pet, CHAR_OWNTITLE), pet->data[CHAR_LV], action, owner->data[CHAR_MAPID],
            owner->data[CHAR_FLOOR], owner->data[CHAR_X], owner->data[CHAR_Y]);
}

void PET_takeOver(Chara* receiver, Chara* pet, const char* action) {
    CHAR_updateParameters(pet);
    pet->data[CHAR_PET_DEPARTUREBATTLESTATUS] = 0;
    PET_logAction(receiver, pet, action);
    char* carried = CHAR_getChar(pet, CHAR_CDKEY);
    // A pet whose account text is empty keeps it empty; only an existing account is replaced.
    if (carried[0]) strcpysafe(kSrc, __LINE__, carried, CHAR_STRING_LEN, CHAR_getChar(receiver, CHAR_CDKEY));
}

void PET_sendSlot(Chara* owner, int slot) {
    CHAR_sendIsSy(owner, slot, kAllFields);
    CHAR_sendPetData(owner, slot);
    CHAR_sendPetSkills(owner, slot);
    CHAR_sendPetLevelUpPoint(owner, slot, 1);
}

namespace {
// Rank 1 sits highest, at bit 24, and rank 5 at bit 0. n must be 1-5, as 6 would make the shift
// negative.
int growthShift(int n) {
    return kGrowthBits * (kStatCount - n);
}
// Any type other than a pet is read from the enemy slots, which share the same rank order.
int growthSlot(const Chara* c, int n) {
    return (c->data[CHAR_WHICHTYPE] == CHAR_TYPEPET ? CHAR_PET_ALLOC : CHAR_ENEMY_GROWTH) + n - 1;
}
}  // namespace

int PET_getGrowthRank(const Chara* c, int n) {
    if (GameRules.maxallocpoint >= kSeparateGrowthFrom) return c->data[growthSlot(c, n)];
    const uint32_t packed = static_cast<uint32_t>(c->data[CHAR_ALLOCPOINT]);
    return static_cast<int>((packed >> growthShift(n)) & kGrowthMask);
}

void PET_setGrowthRank(Chara* c, int n, int value) {
    uint32_t packed = static_cast<uint32_t>(c->data[CHAR_ALLOCPOINT]);
    // The old six bits are cleared before the new ones are merged, leaving the other ranks
    // untouched. A value of 70 is packed as 6, while the separate slot keeps 70.
    packed &= ~(static_cast<uint32_t>(kGrowthMask) << growthShift(n));
    packed |= (static_cast<uint32_t>(value) & kGrowthMask) << growthShift(n);
    c->data[CHAR_ALLOCPOINT] = static_cast<int32_t>(packed);
    c->data[growthSlot(c, n)] = value;
}

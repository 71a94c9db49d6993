// The recalculation of a character's derived parameters: the base battle parameters from the base
// values and the rate tables, the script hooks, the equipment, the ridden pet's share, the halving of
// force points in player battles, the clamps and the injury penalty; with the injury grade, the
// morph-image check and the head-image field that the views use.

#include "char/char_recalc.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "char/char_data.h"
#include "char/char_item_send.h"
#include "char/char_morph.h"
#include "char/char_services.h"
#include "char/char_skill_send.h"
#include "char/char_tech.h"
#include "char/pet.h"
#include "core/game_rules.h"
#include "item/item_equip_sum.h"
#include "item/item_services.h"
#include "lua/lua_item_events.h"
#include "lua/npc_lua.h"
#include "skill/skill_services.h"
#include "skill/tech.h"

namespace {

constexpr int kBaseValues = 5;  // vital, strength, toughness, quickness, magic (slots 14-18)
// Places of a rate row: the contribution of one base value to each of these.
enum RateColumn : int {
    RATE_MAXHP,
    RATE_MAXFP,
    RATE_ATTACK,
    RATE_DEFENCE,
    RATE_AGILITY,
    RATE_SPIRIT,
    RATE_RECOVERY
};
constexpr int kLostSoulLevel = 9;  // up to this level a player keeps no lost souls
constexpr int kBattleModeOut = 6;  // knocked out of the fight
constexpr int kPacketVerHeadImage = 2;
constexpr int kAttribKinds = 4;
constexpr int kSkillPetTraining = 71;
constexpr int kLoyaltyNone = -1;     // `defaultloyalty` -1: loyalty stays 0
constexpr int kLoyaltyDefault = -2;  // -2: the default cap
constexpr int kLoyaltyMax = -3;      // -3: `maxloyalty`
// A skill slot holds id, level, experience, the two work values (success and consumption rate), ...
constexpr int kSkillWork1 = 3, kSkillWork2 = 4;
constexpr const char* kRideShareKey = "DD:";

// ---- services of the skills, techniques, pets and battles that are not built yet -------------------
// The character the battle copy technique linked the player to, while the link holds.
Chara* battleCopyTarget(const Chara* c) {
    const CharaPlayerExt* ext = CHAR_getPlayerExt(c);
    return ext && ext->linkedChara && ext->linkedTurns > 0 ? ext->linkedChara : nullptr;
}

bool isPlayer(const Chara* c) {
    return c->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER;
}
bool isPet(const Chara* c) {
    return c->data[CHAR_WHICHTYPE] == CHAR_TYPEPET;
}

int headImageSlot(const Chara* c) {
    switch (c->data[CHAR_WHICHTYPE]) {
        case CHAR_TYPEPLAYER:
            return CHAR_HEADIMAGE;
        case CHAR_TYPEPET:
            return CHAR_PET_HEADIMAGE;
        case CHAR_TYPEENEMY:
            return CHAR_ENEMY_HEADIMAGE;
        default:
            return CHAR_NPC_HEADIMAGE;
    }
}

// The five rate rows (vit, str, def, agi, mag) of the character's kind.
void rateRows(const Chara* c, const float* rows[kBaseValues]) {
    const GameRulesRecord& g = GameRules;
    if (isPlayer(c)) {
        rows[0] = g.charvitrate, rows[1] = g.charstrrate, rows[2] = g.chardefrate, rows[3] = g.charagirate;
        rows[4] = g.charmagrate;
    } else if (isPet(c)) {
        rows[0] = g.petvitrate, rows[1] = g.petstrrate, rows[2] = g.petdefrate, rows[3] = g.petagirate;
        rows[4] = g.petmagrate;
    } else {
        rows[0] = g.enemyvitrate, rows[1] = g.enemystrrate, rows[2] = g.enemydefrate,
        rows[3] = g.enemyagirate;
        rows[4] = g.enemymagrate;
    }
}

// Effective base values of character c from the base values of source s, into slots 444-448. A player
// whose effective level cap lies below its level fights with base values scaled by
// (4 x cap + 26) / (4 x level + 26), and lost souls take their tenths.
void effectiveBaseValues(Chara* c, const Chara* s) {
    if (!isPlayer(c)) {
        for (int b = 0; b < kBaseValues; ++b) c->data[CHAR_CURRENTVITAL + b] = s->data[CHAR_VITAL + b];
        return;
    }
    int factor;
    if (c->data[CHAR_LV] <= kLostSoulLevel) {
        c->data[CHAR_PENALTY] = 0;
        factor = CHAR_LOSTSOUL_FACTOR[0];
    } else {
        int souls = c->data[CHAR_PENALTY];
        if (souls < 0) souls = 0;
        if (souls > 5) souls = 5;
        factor = CHAR_LOSTSOUL_FACTOR[souls];
    }
    int64_t a = 1, b = 10;
    const int64_t cap = s->data[CHAR_LEVELCAP], level = s->data[CHAR_LV];
    if (cap < level) {
        a = 4 * cap + 26;
        b = 10 * (4 * level + 26);
    }
    // In 64 bits: large base values must not wrap before the division.
    for (int v = 0; v < kBaseValues; ++v)
        c->data[CHAR_CURRENTVITAL + v] =
            static_cast<int32_t>(int64_t{s->data[CHAR_VITAL + v]} * factor * a / b);
}

// S(p): the effective base values weighted by the rate rows, formed in single precision.
float rateSum(const Chara* c, const float* rows[kBaseValues], int column) {
    float sum = 0.0f;
    for (int b = 0; b < kBaseValues; ++b)
        sum += static_cast<float>(c->data[CHAR_CURRENTVITAL + b]) * rows[b][column];
    return sum;
}

// trunc(S x 0.01 + add), scaled in double precision and truncated in single precision.
int32_t scaledRate(float sum, double add) {
    return static_cast<int32_t>(static_cast<float>(static_cast<double>(sum) * 0.01 + add));
}

// The pet's effective loyalty (slot 522) from its owner's charm and level and the training skill.
void petLoyalty(Chara* pet) {
    pet->data[CHAR_PET_LOYALTY] = 0;
    Chara* owner = CHAR_getPetOwner(pet);
    if (!CHAR_CheckCharPointer(owner)) return;
    int difficulty = pet->data[CHAR_PET_MODLOYALTY];
    if (difficulty <= 0) difficulty = 100;
    if (owner->data[CHAR_CHARM] <= 0) owner->data[CHAR_CHARM] = 0;
    const int petLevel = pet->data[CHAR_LV];
    const float numerator =
        static_cast<float>(int64_t{owner->data[CHAR_LV]} * owner->data[CHAR_CURRENTCHARM]);
    const float denominator = static_cast<float>(int64_t{difficulty} * petLevel);
    int r;
    if (denominator == 0.0f) {
        r = numerator > 0.0f ? 100 : 0;  // a pet of level 0: no division
    } else {
        const float v = numerator / denominator * 100.0f;
        r = v >= 100.0f ? 100 : (v <= -1.0e9f ? -1000000000 : static_cast<int>(v));
    }
    int bl = static_cast<int>(pet->data[CHAR_PET_VARIABLELOYALTY] * 0.01);
    if (bl < -100) bl = -100;
    if (bl > 100) bl = 100;
    int e = r + bl;
    if (e < 0) e = 0;
    if (e > 100) e = 100;

    const int defaultLoyalty = GameRules.defaultloyalty;
    int f = defaultLoyalty;
    int trainingSlot = -1;
    if (isPlayer(owner)) {
        for (int i = 0; i < CHAR_skillSlotNum(); ++i)
            if (CHAR_getSkillId(__FILE__, __LINE__, owner, i) == kSkillPetTraining) {
                trainingSlot = i;
                break;
            }
    }
    if (trainingSlot >= 0) {
        const int skillIndex = SKILL_getSkillIndex(kSkillPetTraining);
        const int maxLevel = SKILL_getMaxLevelForJob(skillIndex, owner->data[CHAR_MAINJOB]);
        int ownerLevel = owner->data[CHAR_LV];
        if (owner->data[CHAR_LEVELCAP] < ownerLevel) ownerLevel = owner->data[CHAR_LEVELCAP];
        int lv = -1;
        for (int place = GameRules.maxtechlevel - 1; place >= 0; --place) {
            const int tech = CHAR_getTechId(__FILE__, __LINE__, owner, trainingSlot, place);
            if (tech == -1) continue;
            const int techIndex = TECH_getTechIndex(tech);
            const int need = TECH_getInt(techIndex, TECH_NECESSARYLV);
            if ((need - 1) * 10 <= ownerLevel && need <= maxLevel &&
                TECH_getInt(techIndex, TECH_SKILLID) == kSkillPetTraining) {
                lv = need;
                break;
            }
        }
        if (lv < 0) {
            pet->data[CHAR_PET_LOYALTY] = e < defaultLoyalty ? e : defaultLoyalty;
            return;
        }
        if (GameRules.usepettrainmax != 0 && lv >= GameRules.usepettrainmax) {
            pet->data[CHAR_PET_LOYALTY] = GameRules.maxloyalty;
            return;
        }
        const int jobs = SKILL_getInt(skillIndex, SKILL_JOBS);
        int n;
        if (jobs == owner->data[CHAR_JOBANCESTRY] || jobs == owner->data[CHAR_MAINJOB]) {
            float v = static_cast<float>(lv) * GameRules.trainjobrate *
                      static_cast<float>(GameRules.trainrate) * 100.0f;
            if (petLevel > 0) v /= static_cast<float>(petLevel);
            n = static_cast<int>(v);
        } else {
            n = lv * GameRules.trainrate * 100 / (petLevel > 1 ? petLevel : 1);
        }
        f = n > defaultLoyalty ? n : defaultLoyalty;
    }

    int loyalty;
    if (f == kLoyaltyDefault)
        loyalty = e < defaultLoyalty ? e : defaultLoyalty;
    else if (f == kLoyaltyNone)
        loyalty = 0;
    else if (e <= f)
        loyalty = e;
    else
        loyalty = f == kLoyaltyMax ? GameRules.maxloyalty : f;
    pet->data[CHAR_PET_LOYALTY] = loyalty;
}

// The number right after "DD:" in a technique's option text; false without one.
bool rideShareOption(const char* text, int* value) {
    const char* p = text ? std::strstr(text, kRideShareKey) : nullptr;
    if (!p) return false;
    *value = std::atoi(p + std::strlen(kRideShareKey));
    return true;
}

int32_t addScaled(int32_t base, int32_t owner, float x) {
    return static_cast<int32_t>(static_cast<float>(owner) * x + static_cast<float>(base));
}

// A pet ridden in battle pools its HP and FP with its owner and takes a share of the owner's rates.
void rideShare(Chara* pet) {
    Chara* o = CHAR_getPetOwner(pet);
    if (!CHAR_CheckCharPointer(o)) return;
    const int mode = o->data[CHAR_BATTLEMODE];
    if (mode == 0 || mode == kBattleModeOut) return;
    const int slot = CHAR_getPetSlot(pet);
    if (slot < 0 || o->data[CHAR_RIDEPET] != slot) return;

    float x = 0.0f;
    const int tech = PET_getPetHelpTech(o, slot);
    const int techIndex = TECH_getTechIndex(tech);
    int value = 0;
    if (tech >= 0 && rideShareOption(TECH_getOptionString(techIndex), &value)) {
        // A refused or failed option call (negative) changes nothing: it is no share.
        const int share = NPC_Lua_NL_TechOptionCallBack(o, techIndex, kRideShareKey, value);
        if (share >= 0) x = static_cast<float>(share) / 100.0f;
    }

    pet->data[CHAR_HP] = o->data[CHAR_HP] + pet->data[CHAR_PET_RIDEHP];
    pet->data[CHAR_FP] = o->data[CHAR_FP] + pet->data[CHAR_PET_RIDEFP];
    pet->data[CHAR_MAXHP] += o->data[CHAR_MAXHP];
    pet->data[CHAR_MAXFP] += o->data[CHAR_MAXFP];
    pet->data[CHAR_ATTACK] = addScaled(pet->data[CHAR_ATTACK], o->data[CHAR_ATTACK], x);
    pet->data[CHAR_DEFENCE] = addScaled(pet->data[CHAR_DEFENCE], o->data[CHAR_DEFENCE], x);
    if (o->data[CHAR_AGILITY] > 0)
        pet->data[CHAR_AGILITY] = addScaled(pet->data[CHAR_AGILITY], o->data[CHAR_AGILITY], x);
    if (o->data[CHAR_SPIRIT] > 100)
        pet->data[CHAR_SPIRIT] = addScaled(pet->data[CHAR_SPIRIT], o->data[CHAR_SPIRIT] - 100, x);
    if (o->data[CHAR_RECOVERY] > 100) {
        const int32_t r = addScaled(pet->data[CHAR_RECOVERY], o->data[CHAR_RECOVERY] - 100, x);
        pet->data[CHAR_RECOVERY] = r;
        pet->data[CHAR_RAWRECOVERY] = r;
    }
    for (int s = CHAR_CURRENTCRITICAL; s <= CHAR_CURRENTAVOID; ++s) pet->data[s] += o->data[s] / 2;
}

// x - x x p, x x p in double precision, the difference in single precision, truncated.
int32_t lowered(int32_t x, double p) {
    return static_cast<int32_t>(static_cast<float>(x - static_cast<double>(x) * p));
}

// The whole pipeline. `update` is CHAR_updateParameters (the head image is remembered, the equipment
// sums resend and the changes are reported); otherwise CHAR_recalcStatus with `notify`.
int recalculate(Chara* c, bool update, int notify) {
    if (!CHAR_CheckCharPointer(c)) return 0;
    const bool player = isPlayer(c), pet = isPet(c);
    const bool report = update || notify != 0;
    const int headSlot = headImageSlot(c);
    const int headBefore = c->data[headSlot];
    int changed = 0;

    // On the stack: a script hook may run another recalculation inside this one.
    int32_t skillsBefore[CHAR_MAXSKILLHAVE][CHAR_SKILLSLOTINTS];
    int capBefore = 0;
    CharaPlayerExt* ext = player ? CHAR_getPlayerExt(c) : nullptr;
    if (player) {
        if (ext && report) std::memcpy(skillsBefore, ext->skills, sizeof skillsBefore);
        capBefore = ITEM_calcEquipLevelCap(c);
    }

    CHAR_calcCharaBp(c);
    const int noAnswer = 0;
    NPC_Lua_CallEvent1(Script_Lua, LuaEvent::AfterCalcCharaBpEvent, &noAnswer, c->data[CHAR_INDEX]);
    CHAR_calcSuitBonus(c);

    if (player) {
        CHAR_renewTech2(c);
        if (c->data[CHAR_USE]) ITEM_sumEquipParameter(c, update ? 1 : notify);
        if (c->data[CHAR_USE]) CHAR_applySuitBonus(c);
    } else if (pet) {
        PETEQUIP_sumEquipParameter(c);
        if (c->data[CHAR_USE]) CHAR_applySuitBonus(c);
    }
    if (player && c->data[CHAR_BATTLEMODE] != 0) {
        Chara* copied = battleCopyTarget(c);
        if (CHAR_CheckCharPointer(copied)) ITEM_sumEquipModifier(c, copied);
    }

    if (update && c->data[headSlot] != headBefore) changed = 1;

    if ((player && c->data[CHAR_DUELFLG] == 1) || (pet && c->data[CHAR_PET_DUELFLG] == 1))
        c->data[CHAR_MAXFP] /= 2;
    if (pet) rideShare(c);

    if (player && report && ext) {
        const bool capChanged = c->data[CHAR_LEVELCAP] != capBefore;
        for (int i = 0; i < CHAR_skillSlotNum(); ++i) {
            const bool skillChanged =
                std::memcmp(skillsBefore[i], ext->skills[i], sizeof skillsBefore[i]) != 0;
            if (skillChanged) CHAR_sendSkillDataOne(c, i);
            if (capChanged) CHAR_sendTechList(c, i);
        }
        // The equipment descriptions depend on the level cap.
        if (capChanged)
            for (int slot = 0; slot < CHAR_EQUIPPLACENUM; ++slot) CHAR_sendItemDataSlot(c, &slot);
    }

    c->data[CHAR_RECOVERY] = c->data[CHAR_RAWRECOVERY] > 0 ? c->data[CHAR_RAWRECOVERY] : 0;
    NPC_Lua_CallEvent1(Script_Lua, LuaEvent::AfterCalcCharaStatusEvent, &noAnswer, c->data[CHAR_INDEX]);
    if (c->data[CHAR_HP] > c->data[CHAR_MAXHP]) c->data[CHAR_HP] = c->data[CHAR_MAXHP];
    if (c->data[CHAR_FP] > c->data[CHAR_MAXFP]) c->data[CHAR_FP] = c->data[CHAR_MAXFP];
    CHAR_applyInjury(c);
    if (NPC_Lua_GetEventFunc(LuaEvent::StatusCalcEvent)) NPC_Lua_NL_StatusCalcCallBack(c);
    if (player && CHAR_getWeaponClass(c)) changed = 1;
    return changed;
}

}  // namespace

void CHAR_calcCharaBp(Chara* chara) {
    if (!CHAR_CheckCharPointer(chara)) return;
    Chara* c = chara;
    const bool player = isPlayer(c);
    if (player) {
        if (CharaPlayerExt* ext = CHAR_getPlayerExt(c)) {
            for (int i = 0; i < CHAR_skillSlotNum(); ++i) {
                if (ext->skills[i][0] == -1) continue;
                ext->skills[i][kSkillWork1] = 0;
                ext->skills[i][kSkillWork2] = 0;
            }
        }
    }
    Chara* source = c;
    if (player && c->data[CHAR_BATTLEMODE] != 0) {
        Chara* copied = battleCopyTarget(c);
        if (CHAR_CheckCharPointer(copied)) source = copied;
    }

    for (int k = 0; k < kAttribKinds; ++k)
        c->data[CHAR_CURRENTEARTH + k] = player ? 0 : c->data[CHAR_ATTRIB_EARTH + k];
    c->data[CHAR_CURRENTLUCK] = c->data[CHAR_LUCK];
    for (int s = CHAR_CALCWORK; s <= CHAR_BUFFCOUNTER; ++s) c->data[s] = 0;
    for (int s = 0; s <= CHAR_CURRENTAVOID - CHAR_CURRENTPOISON; ++s)
        c->data[CHAR_CURRENTPOISON + s] = c->data[CHAR_POISON + s];
    c->data[CHAR_CURRENTTRIBE] = c->data[CHAR_TRIBE];
    if (player) {
        c->data[CHAR_CURRENTSTAMINA] = c->data[CHAR_POWER];
        c->data[CHAR_CURRENTDEX] = c->data[CHAR_DEX];
        c->data[CHAR_MAGICATTACK] = 0;
        c->data[CHAR_MAGICDEFENCE] = 0;
        c->data[CHAR_CURRENTINTELLIGENCE] = c->data[CHAR_INTELLIGENCE];
        c->data[CHAR_CURRENTCHARM] = c->data[CHAR_CHARM];
        c->data[CHAR_CURRENTFAME] = c->data[CHAR_FAME];
    }

    const float* rows[kBaseValues];
    rateRows(c, rows);
    // Maximum HP and FP always come from the character's own base values; a battle copy fights with
    // the copied character's.
    effectiveBaseValues(c, c);
    c->data[CHAR_MAXHP] = scaledRate(rateSum(c, rows, RATE_MAXHP), 20);
    c->data[CHAR_MAXFP] = scaledRate(rateSum(c, rows, RATE_MAXFP), 20);
    effectiveBaseValues(c, source);
    c->data[CHAR_ATTACK] = scaledRate(rateSum(c, rows, RATE_ATTACK), 20);
    c->data[CHAR_DEFENCE] = scaledRate(rateSum(c, rows, RATE_DEFENCE), 20);
    c->data[CHAR_AGILITY] = scaledRate(rateSum(c, rows, RATE_AGILITY), 20);
    c->data[CHAR_SPIRIT] = scaledRate(rateSum(c, rows, RATE_SPIRIT), 100);
    const int32_t recovery = scaledRate(rateSum(c, rows, RATE_RECOVERY), 100);
    c->data[CHAR_RECOVERY] = recovery;
    c->data[CHAR_RAWRECOVERY] = recovery;

    if (isPet(c)) petLoyalty(c);
}

void CHAR_applyInjury(Chara* chara) {
    if (!CHAR_CheckCharPointer(chara)) return;
    int32_t* d = chara->data;
    const int injury = d[CHAR_INJURY];
    if (injury <= 0) return;
    if (injury <= 25) {
        d[CHAR_CURRENTAVOID] = lowered(d[CHAR_CURRENTAVOID], 0.15);
    } else if (injury <= 50) {
        d[CHAR_CURRENTAVOID] = lowered(d[CHAR_CURRENTAVOID], 0.30);
        d[CHAR_ATTACK] = lowered(d[CHAR_ATTACK], 0.15);
    } else if (injury <= 75) {
        d[CHAR_CURRENTAVOID] = lowered(d[CHAR_CURRENTAVOID], 0.60);
        d[CHAR_ATTACK] = lowered(d[CHAR_ATTACK], 0.30);
        d[CHAR_DEFENCE] = lowered(d[CHAR_DEFENCE], 0.15);
    } else {
        d[CHAR_CURRENTAVOID] = 0;
        d[CHAR_ATTACK] = lowered(d[CHAR_ATTACK], 0.60);
        d[CHAR_DEFENCE] = lowered(d[CHAR_DEFENCE], 0.30);
        d[CHAR_CURRENTCRITICAL] = lowered(d[CHAR_CURRENTCRITICAL], 0.50);
    }
}

int CHAR_updateParameters(Chara* chara) {
    return recalculate(chara, true, 1);
}

int CHAR_recalcStatus(Chara* chara, int notify) {
    return recalculate(chara, false, notify);
}

int CHAR_getInjuryGrade(int injury) {
    if (injury < 0) return -1;
    if (injury == 0) return 0;
    if (injury <= 25) return 1;
    if (injury <= 50) return 2;
    if (injury <= 75) return 3;
    return 4;
}

int CHAR_isTitleItem(int imageId) {
    if ((imageId >= 101000 && imageId <= 101999) || (imageId >= 107000 && imageId <= 107999)) return 1;
    return MORPH_findMub2(imageId, nullptr) ? 1 : 0;
}

void CHAR_appendHeadImage(char* text, int size, int* flags, int image) {
    *flags |= 1;
    char field[256];
    if (GameRules.packet_ver == kPacketVerHeadImage)
        std::snprintf(field, sizeof field, "|0|%d|EF", image);
    else
        std::snprintf(field, sizeof field, "|%d", image);
    const size_t len = std::strlen(text);
    if (len + 1 >= static_cast<size_t>(size)) return;
    std::snprintf(text + len, static_cast<size_t>(size) - len, "%s", field);
}

// Attack magic: the elemental spell of the attack and drain techniques and of the magic-attack item
// (whose use handler is here too).
// Each target's damage comes from the caster's and the target's magic stats, the spell's element
// shares against the target's attributes, tribe, field, magic resistance, guard, stone, critical and
// rebirth rates; the damage routine lands it through the target's barriers, and targets that
// reflect the spell together send their damage back to the caster at once.

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "battle/battle_action.h"
#include "battle/battle_apply.h"
#include "battle/battle_attack.h"
#include "battle/battle_damage.h"
#include "battle/battle_entry.h"
#include "battle/battle_fighter.h"
#include "battle/battle_knockout.h"
#include "battle/battle_math.h"
#include "battle/battle_movie.h"
#include "battle/battle_record.h"
#include "battle/battle_roll.h"
#include "battle/battle_rss.h"
#include "battle/battle_services.h"
#include "battle/battle_status.h"
#include "battle/battle_turn_values.h"
#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_recalc.h"
#include "char/char_status.h"
#include "core/game_rules.h"
#include "core/log.h"
#include "core/random.h"
#include "item/item.h"
#include "item/item_fields.h"
#include "item/item_handlers.h"
#include "item/item_use.h"
#include "lua/lua_battle_events.h"
#include "lua/lua_item_events.h"
#include "skill/skill_services.h"
#include "skill/tech.h"

namespace {

using battle_fighter::commandOf;
using battle_fighter::isPet;
using battle_fighter::isPlayer;
using battle_fighter::kindOf;
using battle_fighter::slot;
using battle_fighter::validChara;
using battle_math::toInt;

constexpr int kItemMagicTechId = 1900;       // the lead of the magic-attack item
constexpr int kMagicFameJobClass = 70;       // the job class whose attack spells earn fame
constexpr int kRebirthImmune = 2;            // rebirth state that takes no damage
constexpr int kDamageKindGroupReflect = 15;  // "DamageCalculateEvent" kind of the group's reflection
constexpr int kDamageStepReflected = 2;
constexpr int kTargetListSize = BATTLE_ACTION_TARGETMAX + 1;

// Rebirth rate table columns attack magic reads.
constexpr int kRebirthColumnAttribute = 18;
constexpr int kRebirthColumnMagicDealt = 4;
constexpr int kRebirthColumnMagicTaken = 6;

constexpr double kPlayerOnEnemyRate = 1.2;
// The spell critical rate that leaves an attack spell's critical chance whole.
constexpr int kCritRateWhole = 100;

// ---- the magic ratio bands --------------------------------------------------------------------------

// The rate of the first band whose lowest ratio h (caster's spirit against the target's, in percent)
// reaches.
struct MagicBand {
    int lowest;
    float player;
    float other;
};
constexpr MagicBand kMagicBands[] = {
    {120, 1.1f, 1.1f}, {114, 1.0f, 1.1f}, {106, 0.9f, 1.05f}, {98, 0.7f, 0.95f},
    {90, 0.6f, 0.9f},  {80, 0.4f, 0.7f},  {70, 0.3f, 0.6f},   {INT_MIN, 0.1f, 0.4f},
};

// ---- elements -----------------------------------------------------------------------------------------

constexpr int kElements = 4;  // earth, water, fire, wind
constexpr int kAttributeSlots[kElements] = {CHAR_CURRENTEARTH, CHAR_CURRENTWATER, CHAR_CURRENTFIRE,
                                            CHAR_CURRENTWIND};
constexpr const char* kShareKeys[kElements] = {"M1:", "M2:", "M3:", "M4:"};
// Attribute reversal swaps earth with fire and water with wind.
constexpr int kReversalShift = 2;
// The skill whose spells take the caster's own attributes as their shares.
constexpr int kSkillOwnAttributes = 31;
// The skills of one element each.
struct SkillElement {
    int skills[3];
    int element;
};
constexpr SkillElement kSkillElements[] = {
    {{19, 23, 27}, 0},
    {{20, 24, 28}, 1},
    {{21, 25, 29}, 2},
    {{22, 26, 30}, 3},
};
constexpr double kFullShare = 100;

// ---- what the damage routine reports ----------------------------------------------------------------

// Per outcome of BATTLE_calcMagicDamage: whether the spell came back on the caster, whether the record
// shows no amount, whether a sleeping hit character wakes, and whether equipment wears. The flag word
// takes the outcome plus the hit bit.
struct MagicOutcome {
    int outcome;
    bool reflected;
    bool showsNothing;
    bool wakes;
    bool wears;
};
constexpr MagicOutcome kOutcomes[] = {
    {0, false, false, true, true},
    {BATTLE_DAMAGEFLAG_PARRY, false, false, true, true},
    {BATTLE_DAMAGEFLAG_MAGICGUARD, false, false, true, true},
    {BATTLE_BARRIER_MAGREFLECT, true, false, false, true},
    {BATTLE_BARRIER_MAGABSORB, false, false, false, false},
    {BATTLE_BARRIER_MAGNULLIFY, false, false, false, false},
    {BATTLE_BARRIER_REBIRTH, false, true, false, false},
    {BATTLE_DAMAGEFLAG_SIDETECH, false, true, false, false},
};

const MagicOutcome& outcomeRow(int outcome) {
    for (const MagicOutcome& row : kOutcomes)
        if (row.outcome == outcome) return row;
    return kOutcomes[0];
}

// ---- small readings -----------------------------------------------------------------------------------

// trunc(x x 100) / 100 with half a hundredth added first, so 0.93 stays 0.93.
float trunc2(float x) {
    return static_cast<float>(std::trunc((static_cast<double>(x) + 0.005) * 100) / 100);
}
// `v` held between 0 and `cap` (a cap below 0 gives 0).
float capped(float v, float cap) {
    if (v > cap) v = cap;
    if (v < 0) v = 0;
    return v;
}

// A player's technique level: one below the technique's necessary level.
int playerTechLevel(int techRow) {
    const int necessary = TECH_getInt(techRow, TECH_NECESSARYLV);
    return necessary == INT_MIN ? INT_MIN : necessary - 1;
}

// A non-player's technique level: the last decimal digit of its technique id.
int levelOfTechId(int techId) {
    const int level = techId % 10;
    return level < 0 ? 0 : level;
}

// The attribute of a character in position p (0 earth .. 3 wind) through its attribute reversal.
double attributeOf(Chara* c, int p) {
    const BattleEntry* e = BATTLE_getCharaEntry(c);
    const int shift = e && e->data[BATTLE_ENTRY_ATTRREVERSE] > 0 ? kReversalShift : 0;
    return slot(c, kAttributeSlots[(p + shift) % kElements]);
}

// Rebirth with a level that has rates.
bool rebirthRated(const Chara* c) {
    const int level = slot(c, CHAR_REBIRTHLEVEL);
    return slot(c, CHAR_REBIRTHFLAG) != 0 && level >= 1 && level <= GameRules.maxrebirthlevel;
}
int rebirthRate(const Chara* c, int column) {
    return rebirthRated(c) ? BATTLE_rollRateTable(slot(c, CHAR_REBIRTHLEVEL), column) : 100;
}

int entryNoOf(int battle, Chara* c) {
    return BATTLE_getCharaEntryNo(battle, c);
}

// ---- one target's damage --------------------------------------------------------------------------------

struct MagicCast {
    int battle;
    Chara* caster;
    int casterEntry;
    int kind;
    int power;
    int techRow;  // -1 when the technique id names no row
    int skill;    // -1 without a row
};

// The band rate of the caster's spirit against the target's.
float magicRatio(Chara* caster, Chara* T) {
    const float mine = static_cast<float>(std::max(slot(caster, CHAR_SPIRIT), 1));
    const float theirs = static_cast<float>(std::max(slot(T, CHAR_SPIRIT), 1));
    const int h = toInt(static_cast<double>(mine / theirs * 100.0f));
    const bool player = isPlayer(caster);
    for (const MagicBand& band : kMagicBands)
        if (h >= band.lowest) return player ? band.player : band.other;
    return player ? kMagicBands[0].player : kMagicBands[0].other;
}

// The power rate in percent: the spirit term and the magic attack term against what the technique
// level wants, times the band rate.
float powerRate(const MagicCast& m, float band) {
    Chara* caster = m.caster;
    const float spirit = static_cast<float>(std::max(slot(caster, CHAR_SPIRIT), 1));
    float a = 0;
    float b = 0;
    if (isPlayer(caster)) {
        int v = m.techRow >= 0 ? playerTechLevel(m.techRow) : 0;
        if (v < 0) v = 0;
        const float lv = static_cast<float>(v);
        const float spiritCap = static_cast<float>(GameRules.magicmaxmagicpowerrate);
        const float wanted = static_cast<float>(GameRules.magicdesiredperlv) * lv +
                             static_cast<float>(GameRules.magicbasedesired);
        a = capped(trunc2(spirit / wanted * spiritCap), spiritCap);
        const float adm =
            static_cast<float>(GameRules.magicadmperlv) * lv + static_cast<float>(GameRules.magicbaseadm);
        b = capped(trunc2((static_cast<float>(slot(caster, CHAR_MAGICATTACK)) - adm) / (lv + 1) / 10),
                   static_cast<float>(GameRules.magicmaxmagicadmrate));
    } else {
        const float g = static_cast<float>(levelOfTechId(slot(caster, CHAR_BATTLECOM3)));
        const float spiritCap = static_cast<float>(GameRules.magicmaxmagicpowerratepet);
        const float wanted = static_cast<float>(GameRules.magicdesiredperlvpet) * g +
                             static_cast<float>(GameRules.magicbasedesiredpet);
        a = capped(trunc2(spirit / wanted * spiritCap), spiritCap);
        if (isPet(caster)) {
            Chara* rider = CHAR_getPtr<Chara>(caster, CHAR_PET_RIDER_PTR);
            if (validChara(rider)) {
                const float adm = static_cast<float>(GameRules.magicadmperlv) * g +
                                  static_cast<float>(GameRules.magicbaseadm);
                b = capped(
                    trunc2((static_cast<float>(slot(rider, CHAR_MAGICATTACK)) - adm) / (g + 1) / 10 * 0.5f),
                    static_cast<float>(GameRules.magicmaxmagicadmratepet));
            }
        }
    }
    return (a + b) * band * 100;
}

// The spell's element shares: the skill's element, or the caster's own attributes for skill 31; the
// "M1:" .. "M4:" options override the others' shares.
void elementShares(const MagicCast& m, double share[kElements]) {
    for (int p = 0; p < kElements; ++p) share[p] = 0;
    if (m.skill == kSkillOwnAttributes) {
        for (int p = 0; p < kElements; ++p) share[p] = attributeOf(m.caster, p);
        return;
    }
    for (const SkillElement& row : kSkillElements)
        if (std::find(std::begin(row.skills), std::end(row.skills), m.skill) != std::end(row.skills))
            share[row.element] = kFullShare;
    for (int p = 0; p < kElements; ++p) {
        const int v = BATTLE_getTechOptionScaled(m.caster, kShareKeys[p], -1);
        if (v >= 0) share[p] = v;
    }
}

double sumOf(const double v[kElements]) {
    return v[0] + v[1] + v[2] + v[3];
}
// Scales the four values down so that they sum to `cap` when they sum to more.
void capSum(double v[kElements], int cap) {
    const double sum = sumOf(v);
    if (sum > cap)
        for (int p = 0; p < kElements; ++p) v[p] = v[p] * cap / sum;
}

// The attribute term in percent: each element beats the next one round (earth water, water fire,
// fire wind, wind earth), plus the weight of all shares against all of the target's attributes.
double attributeTerm(const double share[kElements], const double attr[kElements]) {
    const double u = GameRules.magicattrrate;
    const double e = attr[0] * 0.01 * u;
    const double w = attr[1] * 0.01 * u;
    const double f = attr[2] * 0.01 * u;
    const double n = attr[3] * 0.01 * u;
    const double term = share[0] * 0.01 * (w - n) + share[1] * 0.01 * (f - e) + share[2] * 0.01 * (n - w) +
                        share[3] * 0.01 * (e - f) + sumOf(share) * 0.01 * u - sumOf(attr) * 0.01 * u + 0.5;
    return std::trunc(term);
}

// The technique level the resistance grade is taken for; -1 when there is none.
int resistanceLevel(const MagicCast& m) {
    if (isPlayer(m.caster)) return m.techRow >= 0 ? playerTechLevel(m.techRow) : -1;
    const int techId = slot(m.caster, CHAR_BATTLECOM3);
    return techId == -1 ? -1 : levelOfTechId(techId);
}

// The target's magic resistance percent: drawn from the resistance table for players, then the
// script's.
int magicResistance(const MagicCast& m, Chara* T) {
    int res = 0;
    if (isPlayer(T)) {
        const int grade = BATTLE_getRssGrade(slot(T, CHAR_MAGICDEFENCE), resistanceLevel(m));
        if (grade > 0) res = BATTLE_drawRss(grade);
    }
    return NPC_Lua_FireBattleMagicRssRateEvent(m.battle, slot(m.caster, CHAR_INDEX), slot(T, CHAR_INDEX),
                                               res);
}

// The damage of the spell on T before its barriers; `critical` set for a critical spell.
int spellDamage(const MagicCast& m, Chara* T, int* critical) {
    Chara* caster = m.caster;
    // Power.
    double rate = powerRate(m, magicRatio(caster, T));
    rate =
        NPC_Lua_FireBattleMagicDamageRateEvent(m.battle, slot(caster, CHAR_INDEX), slot(T, CHAR_INDEX), rate);
    const int power =
        toInt(static_cast<double>(static_cast<float>(m.power) * static_cast<float>(rate) / 100));

    // Elements against the target's attributes.
    double share[kElements];
    elementShares(m, share);
    double attr[kElements];
    for (int p = 0; p < kElements; ++p) attr[p] = attributeOf(T, p);
    if (slot(caster, CHAR_REBIRTHFLAG) != 0) {
        int a = 100;
        if (rebirthRated(caster)) {
            const int rolled = BATTLE_rollRateTable(slot(caster, CHAR_REBIRTHLEVEL), kRebirthColumnAttribute);
            if (rolled > 0) a = rolled;
        }
        const int L = slot(caster, CHAR_REBIRTHATTR);
        if (L >= 0 && L < kElements) {
            share[L] = share[L] * a / 100;
            share[(L + 3) % kElements] = share[(L + 3) % kElements] * 100 / a;
        }
    }
    if (slot(T, CHAR_REBIRTHFLAG) != 0) {
        const int t = rebirthRate(T, kRebirthColumnAttribute);
        const int L = slot(T, CHAR_REBIRTHATTR);
        if (L >= 0 && L < kElements) attr[L] = attr[L] * t / 100;
    }
    for (double& v : attr)
        if (v < 0) v = 0;
    const int ap = BATTLE_calcAttributeRate(caster, T);
    if (GameRules.magicmaxsumattr > 40) {
        capSum(attr, GameRules.magicmaxsumattr);
        capSum(share, GameRules.magicmaxsumattr);
    }
    const double term = attributeTerm(share, attr);

    // Tribe, spread, field.
    const int tribe = NPC_Lua_FireTribeRateEvent(slot(caster, CHAR_INDEX), slot(T, CHAR_INDEX),
                                                 BATTLE_calcTribeDmgRate(caster, T));
    const int r = UTIL_random(95, 105);
    const int64_t base = (static_cast<int64_t>(ap) + 100) * power;
    double d = static_cast<double>(base) * 0.01 * (term + tribe + 100) * 0.01 * (r / 100.0);
    if (isPlayer(caster) && battle_fighter::isEnemy(T)) d *= kPlayerOnEnemyRate;
    d = BATTLE_applyFieldAttribute(T, toInt(d));

    // Resistance, guard, stone, damage-up.
    const int res = magicResistance(m, T);
    if (res > 0) d = d - res * 0.01 * d;
    if (commandOf(T) == BATTLE_COM_MAGICGUARD) d = BATTLE_randomPortion(T, toInt(d));
    if (const BattleEntry* e = BATTLE_getCharaEntry(T); e && e->data[BATTLE_ENTRY_STONE] > 0)
        d = d * UTIL_random(30, 50) * 0.01;
    int n = toInt(d * BATTLE_actionDamageUpRate);
    if (n <= 0) n = 1;

    // Critical.
    *critical = 0;
    if (GameRules.magiccrit != 0) {
        const int chance = BATTLE_spellCriticalChance(caster, T, kCritRateWhole);
        if (UTIL_random(0, 9999) < chance) {
            n = toInt(n * GameRules.magiccritdmgrate);
            *critical = 1;
        }
    }

    // Rebirth damage rates.
    const int64_t ca = rebirthRate(caster, kRebirthColumnMagicDealt);
    const int64_t tb = rebirthRate(T, kRebirthColumnMagicTaken);
    n = toInt(static_cast<int64_t>(n) * ca * tb / 10000);

    BATTLE_countHit(m.battle, T);
    BATTLE_applyTauntDamageRate(&n, m.battle, m.casterEntry);
    return n;
}

int shownAmount(int n) {
    return toInt(static_cast<int64_t>(std::llabs(static_cast<long long>(n))));
}

// ---- one target -------------------------------------------------------------------------------------------

// The reflecting targets of an area spell send their damage back together.
struct ReflectGroup {
    int entries[kTargetListSize];  // ended by -1
    int damage[kTargetListSize];
    int count = 0;
    int64_t total = 0;
    int highestLevel = 1;
    void add(int entry, int amount, int level) {
        entries[count] = entry;
        damage[count] = amount;
        entries[++count] = -1;
        total += amount;
        highestLevel = std::max(highestLevel, level);
    }
};

// Lands the spell on target entry `t`, or holds it back for the group; its record.
void castOn(const MagicCast& m, int t, bool grouped, ReflectGroup& group) {
    Chara* caster = m.caster;
    Chara* T = BATTLE_getEntryChara(m.battle, t);
    if (!validChara(T)) return;
    int critical = 0;
    int n = spellDamage(m, T, &critical);

    if (grouped && BATTLE_getMagicBarrierFlag(T) == BATTLE_BARRIER_MAGREFLECT) {
        int back = n;
        int outcome = 0;
        BATTLE_calcMagicDamage(caster, T, &back, &outcome, BATTLE_MAGIC_CALLER_REFLECTS, critical);
        group.add(t, back, slot(T, CHAR_LV));
        return;
    }

    int outcome = 0;
    int ko = BATTLE_calcMagicDamage(caster, T, &n, &outcome,
                                    m.kind == BATTLE_COM_DORAIN ? BATTLE_MAGIC_DRAIN : BATTLE_MAGIC_NORMAL,
                                    critical);
    uint32_t flags = critical ? BATTLE_HITFLG_CRITICAL : 0u;
    const int tribe = BATTLE_getEquipTribeRate(caster, T);
    if (tribe > 0)
        flags |= BATTLE_HITFLG_TRIBEPLUS;
    else if (tribe < 0)
        flags |= BATTLE_HITFLG_TRIBEMINUS;
    const MagicOutcome& row = outcomeRow(outcome);
    flags |= static_cast<uint32_t>(row.outcome) | BATTLE_HITFLG_HIT;
    Chara* hit = T;
    Chara* hitter = caster;
    if (row.reflected) {
        BATTLE_countHit(m.battle, T);
        hit = caster;
        hitter = T;
        ko = 0;
    }
    const int shown = row.showsNothing ? 0 : shownAmount(n);

    if (row.wakes) flags |= BATTLE_wakeByHit(hit);
    if (slot(hit, CHAR_HP) <= 0) flags |= BATTLE_knockOutHit(m.battle, hitter, hit, ko, 1);
    if (row.wears) {
        BATTLE_wearEquipmentOf(hit);
        flags |= static_cast<uint32_t>(BATTLE_rollEquipmentBreak(hitter, hit));
    }
    BATTLE_writeTechRecord(t, flags, shown);
    if (row.wears) BATTLE_applyEquipmentBreak(hitter, hit);
}

// ---- the group's reflection -------------------------------------------------------------------------------

// One record per group member with its share; the caster's equipment wears before the last one.
void writeGroupRecords(const ReflectGroup& group, Chara* caster, uint32_t flags) {
    for (int i = 0; i < group.count; ++i) {
        uint32_t f = flags;
        if (i == group.count - 1) {
            BATTLE_wearEquipmentOf(caster);
            f |= static_cast<uint32_t>(BATTLE_rollEquipmentBreak(caster, caster));
        }
        BATTLE_writeTechRecord(group.entries[i], f, group.damage[i]);
    }
    BATTLE_applyEquipmentBreak(caster, caster);
}

// A random member to the front of the list (its share goes with it), then the knock-out's rewards:
// answers the knocker.
Chara* shareCasterDefeat(int battle, Chara* caster, ReflectGroup& group) {
    const int first = group.entries[0];
    const auto k = BATTLE_pickRandomFirst(group.entries, group.count) - group.entries;
    if (k != 0 && group.entries[k] == first) std::swap(group.damage[0], group.damage[k]);
    if (BattleArray[battle].gainMode == 1) {
        BATTLE_handleDefeat(battle, caster, caster, group.entries);
        return caster;
    }
    Chara* knocker = caster;
    for (int i = 0; i < group.count; ++i) {
        Chara* member = BATTLE_getEntryChara(battle, group.entries[i]);
        BATTLE_shareKillRewards(battle, member, caster, group.count, i == 0 ? 1 : 2);
        knocker = member;
    }
    return knocker;
}

void reflectGroup(const MagicCast& m, ReflectGroup& group) {
    const int battle = m.battle;
    Chara* caster = m.caster;
    int total = group.total < 0 ? 1 : toInt(group.total);
    if (slot(caster, CHAR_REBIRTHFLAG) == kRebirthImmune) total = 0;
    if (BATTLE_checkDummyDoll(caster, total, BATTLE_DUMMYDOLL_MAGIC) == 1)
        if (BattleEntry* e = BATTLE_getCharaEntry(caster)) ++e->data[BATTLE_ENTRY_MAGNULLIFY];
    int dmg = NPC_Lua_NL_DamageCalculateCallBack(caster, caster, total, kDamageKindGroupReflect,
                                                 kDamageStepReflected);
    const int ko = BATTLE_applyHitHp(caster, static_cast<int64_t>(slot(caster, CHAR_HP)) - dmg, &dmg);
    const uint32_t reflected = BATTLE_HITFLG_MAGREFLECT | BATTLE_HITFLG_HIT;
    if (slot(caster, CHAR_HP) > 0) {
        writeGroupRecords(group, caster, reflected);
        return;
    }
    const int casterEntry = entryNoOf(battle, caster);
    for (int i = 0; i < group.count; ++i)
        BATTLE_addFame(battle, group.entries[i], casterEntry, BATTLE_FAME_HITENEMY);
    CHAR_setInt(caster, CHAR_HP, 0);
    if (ko) {
        BATTLE_markBlownOff(caster);
        uint32_t flags = reflected | BATTLE_HITFLG_DEAD | BATTLE_HITFLG_BLOWAWAY;
        if (BATTLE_applyInjury(caster, caster, 0, group.highestLevel) != -1) flags |= BATTLE_HITFLG_INJURED;
        writeGroupRecords(group, caster, flags);
        Chara* knocker = shareCasterDefeat(battle, caster, group);
        BATTLE_markFallen(caster, 0);
        BATTLE_onCharaDown(battle, knocker, caster);
    } else {
        Chara* knocker = shareCasterDefeat(battle, caster, group);
        BATTLE_markFallen(caster, 0);
        uint32_t flags = reflected | BATTLE_HITFLG_DEAD;
        if (BATTLE_applyInjury(caster, knocker, 1, group.highestLevel) != -1) flags |= BATTLE_HITFLG_INJURED;
        writeGroupRecords(group, caster, flags);
        BATTLE_onCharaDefeated(battle, knocker, caster);
    }
}

// Targets whose magic reflection holds.
int countReflecting(int battle, const int* list) {
    int n = 0;
    for (int i = 0; list[i] >= 0; ++i) {
        Chara* T = BATTLE_getEntryChara(battle, list[i]);
        if (!validChara(T) || slot(T, CHAR_REBIRTHFLAG) == kRebirthImmune) continue;
        const BattleEntry* e = BATTLE_getCharaEntry(T);
        if (e && e->data[BATTLE_ENTRY_MAGREFLECT] > 0) ++n;
    }
    return n;
}

}  // namespace

void BATTLE_AttackMagic(int battle, int casterEntry, int targetCode, int power) {
    Chara* caster = BATTLE_getEntryChara(battle, casterEntry);
    if (!validChara(caster)) return;
    int list[kTargetListSize];
    BATTLE_resetTargetList(list);
    BATTLE_expandTargetCode(battle, casterEntry, targetCode, list, 1);
    NPC_Lua_NL_BattleActionTargetCallBack(caster, list);
    list[BATTLE_ACTION_TARGETMAX] = -1;

    const int kind = commandOf(caster);
    if (kind == BATTLE_COM_ITEM) {
        CHAR_setInt(caster, CHAR_BATTLECOM3, kItemMagicTechId);
        BATTLE_writeSkillLead(kItemMagicTechId, 0, BATTLE_actionWeaponMotion, casterEntry);
    } else {
        if ((kind != BATTLE_COM_ATTACKMAGIC && kind != BATTLE_COM_DORAIN) || list[0] < 0) return;
        BATTLE_writeSkillLead(slot(caster, CHAR_BATTLECOM3), TECH_getFpConsume(caster),
                              BATTLE_actionWeaponMotion, casterEntry);
        if (BATTLE_checkFieldMagicBlock(battle, casterEntry) == 0) return;
        if (isPlayer(caster) && kind == BATTLE_COM_ATTACKMAGIC &&
            slot(caster, CHAR_JOBANCESTRY) == kMagicFameJobClass)
            BATTLE_addFame(battle, casterEntry, list[0], BATTLE_FAME_MAGIC);
    }

    const bool grouped = countReflecting(battle, list) >= 2;
    ReflectGroup group;
    group.entries[0] = -1;
    const int techRow = TECH_getTechIndex(slot(caster, CHAR_BATTLECOM3));
    const MagicCast m{battle,
                      caster,
                      casterEntry,
                      kind,
                      power,
                      techRow,
                      techRow >= 0 ? TECH_getInt(techRow, TECH_SKILLID) : -1};
    for (int i = 0; list[i] >= 0; ++i) castOn(m, list[i], grouped, group);
    if (group.count > 0) reflectGroup(m, group);
    BATTLE_writeEndList();
}

void ITEM_useMagicAttack(Chara* user, Chara* /*target*/, int itemSlot, int /*extra*/) {
    if (!validChara(user)) return;
    const int item = CHAR_getItemIndex(__FILE__, __LINE__, user, itemSlot);
    if (item < 0 || !ITEM_CHECKINDEX(__FILE__, __LINE__, item)) return;
    const int battle = slot(user, CHAR_BATTLEINDEX);
    const int entry = BATTLE_checkIndex(battle) ? entryNoOf(battle, user) : -1;
    if (entry < 0) return;
    BATTLE_AttackMagic(battle, entry, slot(user, CHAR_BATTLECOM2), 0);
    LOG_item(CHAR_getChar(user, CHAR_CDKEY), CHAR_getChar(user, CHAR_NAME), ITEM_getInt(item, ITEMSET_ID),
             "Use", slot(user, CHAR_MAPID), slot(user, CHAR_FLOOR), slot(user, CHAR_X), slot(user, CHAR_Y));
    ITEM_consumeItem(user, itemSlot, item);
}

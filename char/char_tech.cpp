// A player learns techniques only through skills: every renewal rebuilds each skill slot's technique
// places from the technique table, marks the recipes those techniques teach and tells the player what
// changed; the job check drops or caps the skills a job may not keep.

#include "char/char_tech.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_services.h"
#include "core/console.h"
#include "core/game_rules.h"
#include "core/translate.h"
#include "skill/skill.h"
#include "skill/skill_services.h"
#include "skill/tech.h"

namespace {

constexpr const char* kSrc = "char/char_tech";
constexpr int kMsgTechLost = 782;    // "失去了%s的技能。"
constexpr int kMsgTechGained = 783;  // "得到了%s的技能!"
constexpr int kNoticeSize = 256;
constexpr int kFirstTechInt = 6;  // technique places follow the six skill values of a slot
constexpr int kTechPlaceMax = CHAR_SKILLSLOTINTS - kFirstTechInt;
constexpr int kPetCells = 10;
constexpr int kRideSkillAssort = 4;  // the riding skills: losing one ends a ride

int techPlaces() {
    return std::clamp(GameRules.maxtechlevel, 0, kTechPlaceMax);
}

bool holds(const int* list, int n, int techId) {
    return std::find(list, list + n, techId) != list + n;
}

// Both recipes a technique teaches are known from now on.
void markRecipes(Chara* chara, int techIndex) {
    for (const int field : {TECH_REMEMBER_RECIPE1, TECH_REMEMBER_RECIPE2}) {
        const int recipe = TECH_getInt(techIndex, field);
        if (recipe >= 0) CHAR_setRecipe(chara, recipe);
    }
}

void sendNotice(Chara* chara, int msg, int techId) {
    char text[kNoticeSize];
    TRANSLATE_format(text, sizeof text, msg, CHAR_getTechName(TECH_getTechIndex(techId)));
    CHAR_sendSystemMessage(chara, text);
}

// The technique table rows a skill of level `level` offers under a job allowing `maxLevel`, in table
// order, after the pruning: of a series of techniques that give way to a higher one only the
// highest the job allows stays, while the ones that remain all stay.
int techCandidates(Chara* chara, int skillId, int level, int maxLevel, int* out) {
    const int places = techPlaces();
    int n = 0;
    // An empty slot offers nothing, also not the techniques that name no skill.
    if (skillId < 0) return 0;
    for (int t = 0; t < TECH_techNum; ++t) {
        if (TECH_getInt(t, TECH_SKILLID) != skillId || TECH_getInt(t, TECH_NECESSARYLV) > level) continue;
        if (n > places) {
            CONSOLE_yellow("%s:%d err over CHAR_MAXTECH %s %s\n", kSrc, __LINE__,
                           CHAR_getChar(chara, CHAR_NAME), CHAR_getChar(chara, CHAR_CDKEY));
            --n;  // the next one taken replaces the last
        }
        if (TECH_getInt(t, TECH_REMAIN) == 0 && TECH_getInt(t, TECH_NECESSARYLV) > maxLevel) continue;
        out[n++] = t;
    }
    if (n < 2) return n;

    int kept = 0;
    bool atJobMax = false;
    for (int i = 0; i < n - 1; ++i) {
        const int t = out[i];
        if (TECH_getInt(t, TECH_REMAIN) != 0) {
            out[kept++] = t;
        } else if (!atJobMax && TECH_getInt(t, TECH_NECESSARYLV) == maxLevel) {
            atJobMax = true;
            out[kept++] = t;
        } else {
            markRecipes(chara, t);  // passed on the way up: its recipes stay learnt
        }
    }
    if (!atJobMax) out[kept++] = out[n - 1];
    return kept;
}

void renewSlot(Chara* chara, int32_t* slot, int skillSlot, bool notify) {
    const int places = techPlaces();
    int old[kTechPlaceMax];
    for (int p = 0; p < places; ++p) {
        old[p] = slot[kFirstTechInt + p];
        slot[kFirstTechInt + p] = -1;
    }

    const int skillId = slot[0];
    const int maxLevel = SKILL_getMaxLevelForJob(SKILL_getSkillIndex(skillId), chara->data[CHAR_MAINJOB]);
    int candidates[kTechPlaceMax + 1];
    const int n = techCandidates(chara, skillId, slot[1], maxLevel, candidates);
    const int stored = std::min(n, places);
    for (int i = 0; i < stored; ++i) {
        slot[kFirstTechInt + i] = TECH_getInt(candidates[i], TECH_ID);
        markRecipes(chara, candidates[i]);
    }

    const int* now = slot + kFirstTechInt;
    int lost[kTechPlaceMax], gained[kTechPlaceMax];
    int lostNum = 0, gainedNum = 0;
    for (int p = 0; p < places && old[p] != -1; ++p)
        if (!holds(now, places, old[p])) lost[lostNum++] = old[p];
    for (int p = 0; p < places && now[p] != -1; ++p)
        if (!holds(old, places, now[p])) gained[gainedNum++] = now[p];
    if (lostNum == 0 && gainedNum == 0) return;

    if (notify) {
        for (int i = 0; i < lostNum; ++i) sendNotice(chara, kMsgTechLost, lost[i]);
        for (int i = 0; i < gainedNum; ++i) sendNotice(chara, kMsgTechGained, gained[i]);
    }
    CHAR_sendTechList(chara, skillSlot);
}

int renewAll(Chara* chara, bool notify) {
    if (!CHAR_CheckCharPointer(chara) || chara->data[CHAR_WHICHTYPE] != CHAR_TYPEPLAYER) return 0;
    CharaPlayerExt* ext = CHAR_getPlayerExt(chara);
    if (!ext) return 0;
    const int slots = std::max(0, std::min(chara->data[CHAR_HAVESKILLLIMIT], CHAR_skillSlotNum()));
    for (int s = 0; s < slots; ++s) renewSlot(chara, ext->skills[s], s, notify);
    return slots;
}

bool hasExpRow(int tableId) {
    for (int i = 0; i < SKILL_expNum; ++i)
        if (SKILL_expArray[i].id == tableId) return true;
    return false;
}

}  // namespace

int CHAR_renewTech(Chara* chara) {
    return renewAll(chara, true);
}

int CHAR_renewTech2(Chara* chara) {
    return renewAll(chara, false);
}

int CHAR_renewTech3(Chara* chara, int notify) {
    return renewAll(chara, notify != 0);
}

void CHAR_checkJobSkills(Chara* chara) {
    if (!CHAR_CheckCharPointer(chara)) return;
    const int kind = chara->data[CHAR_WHICHTYPE];
    const bool player = kind == CHAR_TYPEPLAYER;
    int slots = 0;
    if (player)
        slots = CHAR_skillSlotNum();
    else if (kind == CHAR_TYPEPET || kind == CHAR_TYPEENEMY)
        slots = kPetCells;
    const int job = chara->data[CHAR_MAINJOB];
    for (int i = 0; i < slots; ++i) {
        const int row = SKILL_getSkillIndex(CHAR_getSkillId(kSrc, __LINE__, chara, i));
        if (row < 0) continue;
        const int maxLevel = SKILL_getMaxLevelForJob(row, job);
        if (maxLevel < 1) {
            // The job cannot hold the skill (an enemy's cell stays as it is).
            CHAR_setSkillId(kSrc, __LINE__, chara, i, -1);
            if (SKILL_getInt(row, SKILL_WHICHASSORT) == kRideSkillAssort && chara->data[CHAR_RIDEPET] != -1)
                PET_recallWalkingPet(chara);
            continue;
        }
        if (!player) continue;
        const int level = CHAR_getSkillLevel(kSrc, __LINE__, chara, i);
        if (level <= 0) {
            CHAR_setSkillLevel(kSrc, __LINE__, chara, i, 1);
        } else if (level > maxLevel) {
            CHAR_setSkillLevel(kSrc, __LINE__, chara, i, maxLevel);
            const int table = SKILL_getInt(row, SKILL_S_TABLE);
            if (hasExpRow(table))
                CHAR_setSkillExp(
                    kSrc, __LINE__, chara, i,
                    maxLevel - 1 < GameRules.maxskilllevel ? SKILL_getLevelExp(table, maxLevel) : -1);
        }
    }
}

int CHAR_getSlotTechId(const char* file, int line, Chara* chara, int slot) {
    // A player's slot offers its first technique place; a pet's cell is its technique.
    return CHAR_getTechId(file, line, chara, slot, 0);
}

const char* CHAR_getPetTechName(const Chara* pet, int cell) {
    const CharaPetSkills* skills = pet ? CHAR_getPetSkills(pet) : nullptr;
    if (!skills || cell < 0 || cell >= static_cast<int>(sizeof skills->techId / sizeof skills->techId[0]))
        return "";
    return CHAR_getTechName(TECH_getTechIndex(skills->techId[cell]));
}

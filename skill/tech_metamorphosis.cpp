// Metamorphosis: a player takes on the look of a player or monster standing before him; a failed use
// may still give him a random player, album, guise or morph-table look.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_fever.h"
#include "char/char_morph.h"
#include "char/char_recalc.h"
#include "char/char_services.h"
#include "char/char_view.h"
#include "char/enemy.h"
#include "core/game_rules.h"
#include "core/log.h"
#include "core/random.h"
#include "core/translate.h"
#include "net/kwel_send.h"
#include "skill/skill_services.h"
#include "skill/tech.h"

// Set by the game master's chat command "morph"; 0 is the normal game.
int MorphTestMode = 0;

namespace {

constexpr int kMsgNoFever = 779;  // "打卡时间不足。"
constexpr int kMsgNoFp = 775;     // "魔力不够。"

enum MorphTest : int {
    MORPH_TEST_NORMAL = 0,
    MORPH_TEST_SUCCEED = 1,
    MORPH_TEST_LOOK = 2,
    MORPH_TEST_GUISE = 3
};

constexpr int kModePlayerLook = 0;  // the technique's option: 0 copies players, anything else monsters
constexpr int kMorphSteps = 100;    // the transformation counter of a new look
constexpr int kReplyLast = 100;     // the reply's last number, whatever happened
// Bit 2 of the other flags: the look came from the guise or morph table.
constexpr int kOtherFlgTableLook = 1 << 2;
constexpr int kNeverCopied = 101406;  // a monster image no metamorphosis copies
constexpr int kActionMonsterLook = 31;
constexpr int kStatusMask = 0x400008;
constexpr int kStatusStamina = 0x400, kStatusDex = 0x800, kStatusIntelligence = 0x1000;
constexpr int kRebirthKind = 3, kRebirthCostColumn = 4, kRebirthFeverColumn = 2;
constexpr int kTitleCheckMode = 2;
constexpr int kJobWithoutFame = 1;
constexpr int kFameStep = 10;
// The work integers of the technique row that keep its option text read as a number.
constexpr int kWorkMode = 0, kWorkModeRead = 1;

// Percent of failure by u, 1 to 11; u outside that range uses the nearer end.
constexpr int kFailure[11] = {50, 45, 40, 35, 30, 25, 20, 15, 10, 5, 1};
int failurePercent(int u) {
    return kFailure[std::clamp(u, 1, 11) - 1];
}

// The level a caster needs to copy a monster of a race; races not listed need 10.
struct RaceLevel {
    int race;
    int level;
};
constexpr RaceLevel kRaceLevels[] = {{0, 1}, {6, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {7, 7}, {8, 8}, {1, 9}};
constexpr int kOtherRaceLevel = 10;
constexpr int kOtherRace = -1;
int raceLevel(int race) {
    for (const RaceLevel& r : kRaceLevels)
        if (r.race == race) return r.level;
    return kOtherRaceLevel;
}

// Monster images of these ranges tell their race by the hundreds digit.
constexpr int kRaceByHundreds[10] = {6, 2, 3, 4, 5, 7, 8, 1, 0, kOtherRace};
struct ImageRange {
    int from, to;
};
constexpr ImageRange kMonsterRanges[] = {{101000, 101999}, {107000, 107999}};
// Images that keep the caster's action: the player looks.
constexpr ImageRange kPlayerImageRanges[] = {{100000, 100999}, {105000, 106800}};

template <size_t N>
bool inRanges(int image, const ImageRange (&ranges)[N]) {
    for (const ImageRange& r : ranges)
        if (image >= r.from && image <= r.to) return true;
    return false;
}

bool isKind(const Chara* c, int kind) {
    return c->data[CHAR_WHICHTYPE] == kind;
}

int targetRace(const Chara* t) {
    if (isKind(t, CHAR_TYPEPLAYER) || isKind(t, CHAR_TYPEPET)) return t->data[CHAR_TRIBE];
    const int image = t->data[CHAR_BASEIMAGENUMBER];
    if (inRanges(image, kMonsterRanges)) return kRaceByHundreds[image / 100 % 10];
    const int race = MORPH_getMub2Race(image);
    return race >= 0 ? race : kOtherRace;
}

// The player looks: six ranges each stepping +6, +6, +6, +7 over 168 numbers, then two more.
constexpr int kPlayerLookStarts[] = {100002, 100252, 105002, 105252, 106002, 106252};
constexpr int kPlayerLookSpan = 168;
constexpr int kPlayerLookSteps[4] = {6, 6, 6, 7};
constexpr int kPlayerLookExtra[] = {100900, 100901};

const std::vector<int>& playerLooks() {
    static const std::vector<int> looks = [] {
        std::vector<int> v;
        for (int start : kPlayerLookStarts)
            for (int image = start, step = 0; image <= start + kPlayerLookSpan;
                 image += kPlayerLookSteps[step++ % 4])
                v.push_back(image);
        for (int image : kPlayerLookExtra) v.push_back(image);
        return v;
    }();
    return looks;
}

bool isPlayerLook(int image) {
    const std::vector<int>& looks = playerLooks();
    return std::find(looks.begin(), looks.end(), image) != looks.end();
}

// The technique's option text as a number, read once and kept in the row.
int techniqueMode(int techIndex) {
    TechRecord& row = TECH_techArray[techIndex];
    if (row.work[kWorkModeRead] != 1) {
        row.work[kWorkMode] = std::atoi(row.text[TECH_OPTION - TECH_NAME]);
        row.work[kWorkModeRead] = 1;
    }
    return row.work[kWorkMode];
}

void reply(Chara* c, int success, int operation, int exp, int fame, int added) {
    char text[128];
    std::snprintf(text, sizeof text, "%d|%d|%d|%d|%d|%d|%d", exp, fame, added, 0, 0, 0, kReplyLast);
    kwelproto_JgO_send(c->data[CHAR_FD], success, operation + 1, text);
}

int refuse(Chara* c, int operation) {
    reply(c, 0, operation, 0, 0, 0);
    return 0;
}

void tell(Chara* c, int msgId) {
    CHAR_sendSystemMessage(c, TRANSLATE_getText(msgId));
}

void takeLook(Chara* c, int image, bool tableLook) {
    c->data[CHAR_BASEBASEIMAGENUMBER] = image;
    if (tableLook)
        c->data[CHAR_OTHERFLG] |= kOtherFlgTableLook;
    else
        c->data[CHAR_OTHERFLG] &= ~kOtherFlgTableLook;
    c->data[CHAR_MORPHSTEPS] = kMorphSteps;
}

// One image of the list with equal chance; false (no change) when the list is empty.
bool takeRandomLook(Chara* c, const std::vector<int>& images, bool tableLook) {
    if (images.empty()) return false;
    takeLook(c, images[static_cast<size_t>(UTIL_random(0, static_cast<int>(images.size()) - 1))], tableLook);
    return true;
}

bool albumBit(const Chara* c, int albumNo) {
    const int bit = albumNo - 1;
    return (static_cast<uint32_t>(c->data[CHAR_ALBUM + bit / 32]) >> (bit % 32)) & 1U;
}

// The images of the enemy bases in the caster's album whose race he may copy, each once.
std::vector<int> albumLooks(const Chara* c, int u) {
    std::vector<int> images;
    const int n = ENEMY_getEnemyBaseNum();
    for (int i = 0; i < n; ++i) {
        const EnemyBaseRecord* base = ENEMY_getEnemyBase(i);
        if (!base) continue;
        const int albumNo = base->data[ENEMYBASE_ALBUMNO];
        if (albumNo < 1 || albumNo > 1023 || !albumBit(c, albumNo)) continue;
        if (raceLevel(base->data[ENEMYBASE_TRIBE]) > u) continue;
        const int image = base->data[ENEMYBASE_IMAGE];
        if (std::find(images.begin(), images.end(), image) == images.end()) images.push_back(image);
    }
    return images;
}

// The images of the table rows the caster's level reaches (a row listed twice counts twice).
std::vector<int> tableLooks(const MorphLookTable& table, int u) {
    std::vector<int> images;
    for (int i = 0; i < table.count; ++i)
        if (table.rows[i].level <= u) images.push_back(table.rows[i].image);
    return images;
}

constexpr int kTableLookMaxLevel = 10;

void randomPlayerOrAlbumLook(Chara* c, int mode, int u) {
    if (mode == kModePlayerLook)
        takeRandomLook(c, playerLooks(), false);
    else
        takeRandomLook(c, albumLooks(c, u), false);
}

void randomTableLook(Chara* c, int mode, int u) {
    if (u > kTableLookMaxLevel) return;
    takeRandomLook(c, tableLooks(mode == kModePlayerLook ? MORPH_getGuiseTable() : MORPH_getMorphTable(), u),
                   true);
}

// A failed target test: the look may still change at random.
void failedLook(Chara* c, int mode, int u) {
    const int r = UTIL_random(0, 99);
    switch (MorphTestMode) {
        case MORPH_TEST_SUCCEED:
            return;
        case MORPH_TEST_LOOK:
            randomPlayerOrAlbumLook(c, mode, u);
            return;
        case MORPH_TEST_GUISE:
            randomTableLook(c, mode, u);
            return;
        default:
            if (r >= 80)
                randomTableLook(c, mode, u);
            else if (r >= 50)
                randomPlayerOrAlbumLook(c, mode, u);
            return;
    }
}

bool suitableTarget(const Chara* c, const Chara* t, int mode) {
    if (!t || t == c) return false;
    if (mode == kModePlayerLook) return isKind(t, CHAR_TYPEPLAYER);
    return !isKind(t, CHAR_TYPEPLAYER) && CHAR_isTitleItem(t->data[CHAR_BASEBASEIMAGENUMBER]);
}

// Fame of a use of the caster's own job class; the fame gained.
int fameOfUse(Chara* c, int skillRow, bool passed) {
    if (SKILL_getInt(skillRow, SKILL_JOBS) != c->data[CHAR_JOBANCESTRY]) return 0;
    if (c->data[CHAR_MAINJOB] == kJobWithoutFame) return 0;
    int gained = 0;
    bool cap = true;
    if (passed) {
        // The ceiling test lowers a fame above the job's ceiling, so it runs first.
        if (CHAR_getJobValue(c) && c->data[CHAR_FAMEGETVALUE] > 0) {
            c->data[CHAR_FAME] = static_cast<int32_t>(
                std::min<int64_t>(static_cast<int64_t>(c->data[CHAR_FAME]) + kFameStep, INT32_MAX));
            c->data[CHAR_FAMEGETVALUE] -= kFameStep;
            gained = kFameStep;
        } else {
            cap = false;
        }
    }
    if (cap) {
        c->data[CHAR_FAME] = std::min(c->data[CHAR_FAME], GameRules.maxfame);
        c->data[CHAR_FAMEGETVALUE] = std::max(c->data[CHAR_FAMEGETVALUE], 0);
    }
    if (TITLE_checkTitles(c, kTitleCheckMode)) CHAR_sendTitles(c);
    return gained;
}

}  // namespace

int TECH_Metamorphosis(Chara* c, int skillSlot, int techSlot, int targetPosition, int techIndex,
                       const char*) {
    if (!c || !CHAR_CheckCharPointer(c) || !isKind(c, CHAR_TYPEPLAYER)) return -1;
    const int learnt = TECH_getTechIndex(CHAR_getTechId(__FILE__, __LINE__, c, skillSlot, techSlot));
    const int skillRow = SKILL_getSkillIndex(CHAR_getSkillId(__FILE__, __LINE__, c, skillSlot));
    if (learnt < 0 || skillRow < 0 || techIndex < 0 || techIndex >= TECH_techNum) return -1;
    int u = std::min(TECH_getInt(learnt, TECH_NECESSARYLV),
                     SKILL_getMaxLevelForJob(skillRow, c->data[CHAR_MAINJOB]));
    const bool rebirth = c->data[CHAR_REBIRTHSKILL] != 0;
    if (rebirth) u = std::max(u, std::min(u + 1, GameRules.maxskilllevel));
    const int mode = techniqueMode(techIndex);
    const int operation = SKILL_getInt(skillRow, SKILL_OPERATION);

    if (c->data[CHAR_BATTLEMODE] != 0) return refuse(c, operation);
    Chara* target = TECH_getTargetChara(c, targetPosition);
    if (!suitableTarget(c, target, mode)) return refuse(c, operation);

    const int w1 = CHAR_getSkillWork1(__FILE__, __LINE__, c, skillSlot);
    const int w2 = CHAR_getSkillWork2(__FILE__, __LINE__, c, skillSlot);
    int cost = std::max(1, static_cast<int>(std::max(1, 100 - w2) * 0.01 * 10));
    const int rebirthLevel = c->data[CHAR_REBIRTHLEVEL];
    if (rebirth) {
        const int64_t scaled = (static_cast<int64_t>(cost) *
                                    SKILL_getRebirthValue(kRebirthKind, rebirthLevel, kRebirthCostColumn) +
                                50) /
                               100;
        cost = static_cast<int>(std::clamp<int64_t>(scaled, INT32_MIN, INT32_MAX));
        if (CHAR_getFeverTime(c) <= 0) {
            tell(c, kMsgNoFever);
            return refuse(c, operation);
        }
    }
    if (c->data[CHAR_FP] < cost) {
        tell(c, kMsgNoFp);
        return refuse(c, operation);
    }

    const bool roll = MorphTestMode == MORPH_TEST_SUCCEED ||
                      static_cast<int64_t>(100) - failurePercent(u) + w1 > UTIL_random(0, 99);
    const int targetImage = target->data[CHAR_BASEBASEIMAGENUMBER];
    const bool passed = mode != kModePlayerLook
                            ? roll && u >= raceLevel(targetRace(target)) && targetImage != kNeverCopied
                            : roll && isPlayerLook(targetImage);

    const int fame = fameOfUse(c, skillRow, passed);
    int exp = 0, added = 0;
    int stamina = 0, dex = 0, intelligence = 0;
    if (passed) {
        c->data[CHAR_MORPHSTEPS] = kMorphSteps;
        c->data[CHAR_BASEBASEIMAGENUMBER] = targetImage;
        const int before = CHAR_getSkillExp(__FILE__, __LINE__, c, skillSlot);
        exp = SKILL_calcProductExp(c, skillRow, u, CHAR_getSkillLevel(__FILE__, __LINE__, c, skillSlot),
                                   c->data[CHAR_MAINJOB]);
        added = SKILL_addSkillExp(c, skillRow, skillSlot, exp, &stamina, &dex, &intelligence);
        LOG_skill(CHAR_getChar(c, CHAR_NAME), CHAR_getChar(c, CHAR_CDKEY), c->data[CHAR_REGISTNUMBER],
                  SKILL_getInt(skillRow, SKILL_ID), before,
                  CHAR_getSkillExp(__FILE__, __LINE__, c, skillSlot), exp);
        c->data[CHAR_OTHERFLG] &= ~kOtherFlgTableLook;
        CHAR_updateParameters(c);
    } else {
        failedLook(c, mode, u);
    }

    int action = c->data[CHAR_POSE];
    const int image = c->data[CHAR_BASEBASEIMAGENUMBER];
    if (!inRanges(image, kPlayerImageRanges)) action = kActionMonsterLook;
    const int obj = c->data[CHAR_OBJINDEX];
    CHAR_sendCharaToAround(obj, action, 1);
    c->data[CHAR_POSE] = action;
    CHAR_updateParameters(c);
    CHAR_sendObjectToAround(obj);

    c->data[CHAR_FP] -= cost;
    if (rebirth) CHAR_useFeverTime(c, SKILL_getRebirthValue(kRebirthKind, rebirthLevel, kRebirthFeverColumn));
    if (c->data[CHAR_RIDEPET] != -1 && c->data[CHAR_MORPHSTEPS] > 0) PET_recallWalkingPet(c);

    int mask = kStatusMask;
    if (stamina) mask |= kStatusStamina;
    if (dex) mask |= kStatusDex;
    if (intelligence) mask |= kStatusIntelligence;
    CHAR_sendStatus(c, mask);
    CHAR_sendPartyMembers(c);
    TECH_sendSkillUpMessage(c, stamina, dex, intelligence);
    reply(c, passed ? 1 : 0, operation, exp, fame, added);
    return 1;
}

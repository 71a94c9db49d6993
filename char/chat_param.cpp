// The game-master commands that set one value of the game master's own character (level, points,
// base values, gold, fame, luck, charm, injury, job, face, image and a few more), heal it with its
// pets, push its duel points to the ranking and switch the morph technique's test mode.

#include <cstdint>
#include <cstdio>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_send.h"
#include "char/char_services.h"
#include "char/char_status.h"
#include "char/char_view.h"
#include "char/chat_magic.h"
#include "char/chat_reply.h"
#include "core/game_rules.h"
#include "core/server.h"
#include "core/translate.h"
#include "core/util.h"
#include "skill/skill_services.h"
#include "skill/tech.h"

namespace {

constexpr int kWhite = 0;
constexpr int kYellow = 4;
constexpr size_t kLineSize = 256;

constexpr int kMsgBadNumber = 590;     // "数字不正确。"
constexpr int kMsgBadJob = 591;        // "不是有效的职业ID。"
constexpr int kMsgInjurySet = 594;     // "受伤点数降为%d，受伤等级为%d。"
constexpr int kMsgBadPet = 599;        // "不是有效的宠物。"
constexpr int kMsgMorphNormal = 1827;  // "变身、变装正常模式。" (1828-1830 the other modes)
constexpr int kMsgFaceIs = 1849;       // "脸部图像编号不变，目前为%d。"

constexpr int kInjuryShownBit = 1;  // bit 0 of slot 517: onlookers get the injury state once more
constexpr int kInjuryMax = 100;
constexpr int kInjuryPerLevel = 25;
constexpr int32_t kFull = INT32_MAX;  // hit and force points the recalculation brings down to the maxima
constexpr int kHundredths = 100;      // the five base values are stored as 100 times the shown value

// Status ("aPc") and second status ("UU") masks of these commands.
constexpr int kStatusHpFp = CHAR_STATUS_HP | CHAR_STATUS_FP;
constexpr int kStatusFame = 0x400000;
constexpr int kStatusInjury = 0xF0104;
constexpr int kUuInjury = 4096;
constexpr int kUuFace = 0x10000;
constexpr int kIsSyHpFp = 40;
constexpr int kIsSyLoyalty = 0x8000;

constexpr int kMorphModes = 4;  // 0 normal, 1 always succeed, 2 random failure, 3 always fail

// The whole argument text as one number; beyond 32 bits it stops at the nearest 32-bit value.
int32_t wholeNumber(const char* args) {
    return UTIL_atoiClamped(args);
}

int32_t clampTo(int64_t v, int64_t low, int64_t high) {
    return static_cast<int32_t>(v < low ? low : v > high ? high : v);
}

bool isPlayer(const Chara* c) {
    return c->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER;
}

// Each valid pet of a player game master, with its position.
template <typename F>
void forEachPet(Chara* gm, F&& f) {
    if (!isPlayer(gm)) return;
    for (int position = 0; position < CHAR_MAXPETHAVE; ++position) {
        Chara* pet = CHAR_getPet(gm, position);
        if (pet && CHAR_CheckCharPointer(pet)) f(pet, position);
    }
}

// ---- the one-value commands --------------------------------------------------------------------

enum class Read { kWhole, kField1 };
// "%s = %d", "%s = %d ( %d)" with the shown whole value, "%s=%d " in yellow.
enum class Reply { kEquals, kHundredths, kTight };

struct SetCommand {
    const char* label;
    int slot;
    Read read;
    int32_t (*bound)(int32_t n);  // null: stored as given
    int refusal;                  // catalogue text when the record fails its check; 0: not checked
    bool recalc;
    int statusMask;  // 0: no "aPc"
    int uuMask;      // 0: no "UU"
    void (*alsoStore)(Chara* gm);
    void (*thenSend)(Chara* gm);
    Reply reply;
};

int32_t goldBound(int32_t n) {
    return clampTo(n, 0, GAMERULES_goldCeiling());
}
int32_t fameGetBound(int32_t n) {
    return clampTo(n, 0, int64_t{GameRules.fameoneday} * GameRules.famemaxday);
}
int32_t charmBound(int32_t n) {
    constexpr int32_t kCharmMax = 100;
    return n > kCharmMax ? kCharmMax : n;
}
int32_t luckBound(int32_t n) {
    return clampTo(n, 1, 5);
}

void stampLuckTime(Chara* gm) {
    gm->data[CHAR_LASTTIMESETLUCK] = NowTime.sec;
}

void sendLevelUpPoint(Chara* gm) {
    CHAR_sendLevelUpPoint(gm);
}

// Charm moves the pets' loyalty: each pet is recalculated and its loyalty shown again.
void refreshPetsLoyalty(Chara* gm) {
    forEachPet(gm, [&](Chara* pet, int position) {
        CHAR_updateParameters(pet);
        CHAR_sendIsSy(gm, position, kIsSyLoyalty);
    });
}

// One row per command: the slot, how the number is read and bounded, the check of the record, what
// is recomputed and sent, and the reply. Luck has no field of its own in "aPc": the charm field
// goes with it.
// clang-format off
constexpr SetCommand kLevel   = {"lv",           CHAR_LV,           Read::kWhole,  nullptr,      0,             false, 0x8000,            0,    nullptr,       nullptr,            Reply::kEquals};
constexpr SetCommand kGold    = {"gold",         CHAR_GOLD,         Read::kWhole,  goldBound,    0,             true,  CHAR_STATUS_GOLD,  0,    nullptr,       nullptr,            Reply::kEquals};
constexpr SetCommand kHp      = {"hp",           CHAR_HP,           Read::kWhole,  nullptr,      0,             true,  CHAR_STATUS_HP,    0,    nullptr,       nullptr,            Reply::kEquals};
constexpr SetCommand kFp      = {"fp",           CHAR_FP,           Read::kWhole,  nullptr,      0,             true,  CHAR_STATUS_FP,    0,    nullptr,       nullptr,            Reply::kEquals};
constexpr SetCommand kVital   = {"vital",        CHAR_VITAL,        Read::kWhole,  nullptr,      0,             true,  0xF0024,           0,    nullptr,       nullptr,            Reply::kHundredths};
constexpr SetCommand kStr     = {"str",          CHAR_STR,          Read::kWhole,  nullptr,      0,             true,  0xF0044,           0,    nullptr,       nullptr,            Reply::kHundredths};
constexpr SetCommand kTgh     = {"tgh",          CHAR_TOUGH,        Read::kWhole,  nullptr,      0,             true,  0xF0084,           0,    nullptr,       nullptr,            Reply::kHundredths};
constexpr SetCommand kQuick   = {"quick",        CHAR_QUICK,        Read::kWhole,  nullptr,      0,             true,  0xF0104,           0,    nullptr,       nullptr,            Reply::kHundredths};
constexpr SetCommand kMagic   = {"magic",        CHAR_MAGIC,        Read::kWhole,  nullptr,      0,             true,  0xF0214,           0,    nullptr,       nullptr,            Reply::kHundredths};
constexpr SetCommand kLvup    = {"LevelUpPoint", CHAR_LEVELUPPOINT, Read::kWhole,  nullptr,      0,             false, 0,                 0,    nullptr,       sendLevelUpPoint,   Reply::kEquals};
constexpr SetCommand kStamina = {"stamina",      CHAR_POWER,        Read::kWhole,  nullptr,      0,             true,  0x400,             0,    nullptr,       nullptr,            Reply::kEquals};
constexpr SetCommand kDex     = {"dex",          CHAR_DEX,          Read::kWhole,  nullptr,      0,             true,  0x800,             0,    nullptr,       nullptr,            Reply::kEquals};
constexpr SetCommand kInt     = {"intelligence", CHAR_INTELLIGENCE, Read::kWhole,  nullptr,      0,             true,  0x1000,            0,    nullptr,       nullptr,            Reply::kEquals};
constexpr SetCommand kExp     = {"exp",          CHAR_EXP,          Read::kWhole,  nullptr,      0,             false, 0x2000,            0,    nullptr,       nullptr,            Reply::kEquals};
constexpr SetCommand kGetFame = {"FameGetValue", CHAR_FAMEGETVALUE, Read::kField1, fameGetBound, kMsgBadNumber, true,  0,                 0,    nullptr,       nullptr,            Reply::kTight};
constexpr SetCommand kDp      = {"dp",           CHAR_DUELPOINT,    Read::kWhole,  nullptr,      0,             false, 0,                 2048, nullptr,       nullptr,            Reply::kEquals};
constexpr SetCommand kCharm   = {"Charm",        CHAR_CHARM,        Read::kField1, charmBound,   kMsgBadPet,    true,  CHAR_STATUS_CHARM, 0,    nullptr,       refreshPetsLoyalty, Reply::kTight};
constexpr SetCommand kLuck    = {"Luck",         CHAR_LUCK,         Read::kField1, luckBound,    kMsgBadNumber, true,  CHAR_STATUS_CHARM, 0,    stampLuckTime, nullptr,            Reply::kTight};
constexpr SetCommand kSick    = {"sick",         CHAR_SICKLEVEL,    Read::kWhole,  nullptr,      0,             false, 0,                 0,    nullptr,       nullptr,            Reply::kEquals};
// clang-format on

void runSet(Chara* gm, const char* args, const SetCommand& c) {
    if (c.refusal != 0 && !CHAR_CheckCharPointer(gm)) {
        CHATREPLY_sayStored(gm, c.refusal, kYellow);
        return;
    }
    const int32_t n = c.read == Read::kWhole ? wholeNumber(args) : CHATREPLY_intField(args, 1);
    gm->data[c.slot] = c.bound ? c.bound(n) : n;
    if (c.alsoStore) c.alsoStore(gm);
    if (c.recalc) CHAR_updateParameters(gm);
    const int32_t v = gm->data[c.slot];
    switch (c.reply) {
        case Reply::kEquals:
            CHATREPLY_sayLine(gm, kWhite, "%s = %d", c.label, v);
            break;
        case Reply::kHundredths:
            CHATREPLY_sayLine(gm, kWhite, "%s = %d ( %d)", c.label, v, v / kHundredths);
            break;
        case Reply::kTight:
            CHATREPLY_sayLine(gm, kYellow, "%s=%d ", c.label, v);
            break;
    }
    if (c.statusMask) CHAR_sendStatus(gm, c.statusMask);
    if (c.uuMask) CHAR_sendStatus2(gm, c.uuMask);
    if (c.thenSend) c.thenSend(gm);
}

// 0 for no injury, then one level per 25 points: 1-25 is 1, 76-100 is 4.
int injuryLevel(int32_t points) {
    return (points + kInjuryPerLevel - 1) / kInjuryPerLevel;
}

// Rank 0-6 of the job in the first lineage that lists it and that lineage's id; -1 and -1 when none
// does (each lookup says so on the console).
void jobLineage(int32_t jobId, int32_t* rank, int32_t* lineage) {
    int found = 0;
    *rank = JOBS_ANCESTRY_findByJobsId(jobId, &found) < 0 ? -1 : found - 1;
    *lineage = JOBS_ANCESTRY_getIdByJobsId(jobId);
}

}  // namespace

#define CHATPARAM_SET(handler, row)                               \
    void CHAR_CHAT_DEBUG_##handler(Chara* gm, const char* args) { \
        runSet(gm, args, row);                                    \
    }
CHATPARAM_SET(level, kLevel)
CHATPARAM_SET(gold, kGold)
CHATPARAM_SET(hp, kHp)
CHATPARAM_SET(fp, kFp)
CHATPARAM_SET(vital, kVital)
CHATPARAM_SET(str, kStr)
CHATPARAM_SET(tgh, kTgh)
CHATPARAM_SET(quick, kQuick)
CHATPARAM_SET(magic, kMagic)
CHATPARAM_SET(lvup, kLvup)
CHATPARAM_SET(stamina, kStamina)
CHATPARAM_SET(dex, kDex)
CHATPARAM_SET(int, kInt)
CHATPARAM_SET(exp, kExp)
CHATPARAM_SET(getfame, kGetFame)
CHATPARAM_SET(dp, kDp)
CHATPARAM_SET(charm, kCharm)
CHATPARAM_SET(luck, kLuck)
CHATPARAM_SET(sick, kSick)
#undef CHATPARAM_SET

void CHAR_CHAT_DEBUG_fame(Chara* gm, const char* args) {
    gm->data[CHAR_FAME] = wholeNumber(args);
    CHAR_updateParameters(gm);
    char line[kLineSize];
    std::snprintf(line, sizeof line, "fame = %d", gm->data[CHAR_FAME]);
    CHAR_sendSystemMessage(gm, line);
    CHAR_sendStatus(gm, kStatusFame);
    if (TITLE_checkTitles(gm, 2)) CHAR_sendTitles(gm);
}

void CHAR_CHAT_DEBUG_checkfame(Chara*, const char*) {}

void CHAR_CHAT_DEBUG_updatedp(Chara* gm, const char*) {
    CHAR_updateDuelRanking(gm);
    CHATREPLY_say(gm, "DP list Update", kWhite);
}

void CHAR_CHAT_DEBUG_setinjury(Chara* gm, const char* args) {
    const int32_t value = CHATREPLY_intField(args, 1);
    // Compared unsigned, so a negative value is refused with the ones above the top.
    if (static_cast<uint32_t>(value) > kInjuryMax) {
        CHATREPLY_sayStored(gm, kMsgBadNumber, kWhite);
        return;
    }
    gm->data[CHAR_INJURY] = value;
    gm->data[CHAR_DISPLAYFLG] |= kInjuryShownBit;
    char line[kLineSize];
    CHATREPLY_say(gm, TRANSLATE_format(line, sizeof line, kMsgInjurySet, value, injuryLevel(value)), kWhite);
    CHAR_updateParameters(gm);
    CHAR_sendStatus(gm, kStatusInjury);
    CHAR_sendStatus2(gm, kUuInjury);
}

void CHAR_CHAT_DEBUG_heal(Chara* gm, const char*) {
    gm->data[CHAR_DISPLAYFLG] |= kInjuryShownBit;
    gm->data[CHAR_HP] = kFull;
    gm->data[CHAR_FP] = kFull;
    gm->data[CHAR_INJURY] = 0;
    CHAR_updateParameters(gm);
    CHAR_sendStatus(gm, kStatusHpFp);
    CHAR_sendStatus2(gm, kUuInjury);
    // The pets' points fill up too; their injury stays.
    forEachPet(gm, [&](Chara* pet, int position) {
        pet->data[CHAR_HP] = kFull;
        pet->data[CHAR_FP] = kFull;
        CHAR_updateParameters(pet);
        CHAR_sendIsSy(gm, position, kIsSyHpFp);
    });
    CHATREPLY_say(gm, "healing completed.", kWhite);
}

void CHAR_CHAT_DEBUG_metamo(Chara* gm, const char* args) {
    const int32_t image = wholeNumber(args);
    gm->data[CHAR_BASEIMAGENUMBER] = image;
    gm->data[CHAR_BASEBASEIMAGENUMBER] = image;
    gm->data[CHAR_ORIGINALIMAGENUMBER] = image;
    CHAR_updateParameters(gm);
    CHAR_sendObjectToAround(gm->data[CHAR_OBJINDEX]);
}

void CHAR_CHAT_DEBUG_morph(Chara* gm, const char* args) {
    const int32_t n = wholeNumber(args);
    MorphTestMode = n >= 0 && n < kMorphModes ? n : kMorphModes - 1;
    CHAR_sendSystemMessage(gm, TRANSLATE_getText(kMsgMorphNormal + MorphTestMode));
}

void CHAR_CHAT_DEBUG_changeface(Chara* gm, const char* args) {
    const int32_t face = CHATREPLY_intField(args, 1);
    if (face <= 0) {
        char line[kLineSize];
        CHAR_sendSystemMessage(
            gm, TRANSLATE_format(line, sizeof line, kMsgFaceIs, gm->data[CHAR_FACEIMAGENUMBER]));
        return;
    }
    gm->data[CHAR_FACEIMAGENUMBER] = face;
    CHAR_sendStatus2(gm, kUuFace);
}

void CHAR_CHAT_DEBUG_setjob(Chara* gm, const char* args) {
    const int32_t jobId = CHATREPLY_intField(args, 1);
    if (jobId < 0 || JOB_getJobArrayIndex(jobId) < 0) {
        CHATREPLY_sayStored(gm, kMsgBadJob, kYellow);
        return;
    }
    int32_t rank = -1;
    int32_t lineage = -1;
    jobLineage(jobId, &rank, &lineage);
    gm->data[CHAR_JOBANCESTRY] = lineage;
    gm->data[CHAR_MAINJOB] = jobId;
    gm->data[CHAR_JOBRANK] = rank;
    CHATREPLY_sayLine(gm, kWhite, "Job = %d Job_Ancestry = %d JobRank=%d", jobId, lineage, rank);
    CHAR_sendJob(gm);
}

// The steps the techniques used outside battle take alike, in one place (see skill/tech_work.h).

#include "skill/tech_work.h"

#include <cstdio>

#include "char/char_base.h"
#include "char/char_fever.h"
#include "char/char_party.h"
#include "char/char_services.h"
#include "char/char_view.h"
#include "core/console.h"
#include "core/game_rules.h"
#include "core/log.h"
#include "core/translate.h"
#include "db/db_services.h"
#include "net/connect.h"
#include "net/kwel_send.h"
#include "skill/skill_services.h"

namespace {

constexpr int kMsgNoFp = 775;     // "魔力不够。"
constexpr int kMsgNoFever = 779;  // "打卡时间不足。"
constexpr int kMsgInjured = 821;  // "%s在工作时不小心受伤了。"
constexpr int kInjuryMax = 100;
constexpr int kTitleCheckMode = 2;  // the titles fame may bring

}  // namespace

// The job's limit comes first, then the rebirth bonus. With level 7, a job limit of 5 and a cap of
// 10 the result is 5, or 6 with the flag. With a cap of 3 the inner min gives 3 and the outer max
// keeps 5, so the flag can't lower the level. TECH_useTech resets the flag on each use.
int TECH_usableLevel(const Chara* c, int skillRow, int level, int cap) {
    int u = std::min(level, SKILL_getMaxLevelForJob(skillRow, c->data[CHAR_MAINJOB]));
    if (c->data[CHAR_REBIRTHSKILL] != 0) u = std::max(u, std::min(u + 1, cap));
    return u;
}

// The added 50 rounds to the nearest whole point: a cost of 25 at R 150 gives 3750 + 50 = 3800, so
// 38 rather than 37.
int TECH_rebirthCost(int kind, int rebirthLevel, int64_t cost) {
    const int64_t r = SKILL_getRebirthValue(kind, rebirthLevel, kTechRebirthCostColumn);
    return TECH_clampInt((cost * r + 50) / 100);
}

// Only checks and reports; TECH_payWork does the spending. Fever time is tested first, so a worker
// short of both hears only about the fever time. Force points equal to the cost are enough.
bool TECH_affordWork(Chara* c, bool rebirth, int cost) {
    int refusal = 0;
    if (rebirth && CHAR_getFeverTime(c) <= 0)
        refusal = kMsgNoFever;
    else if (c->data[CHAR_FP] < cost)
        refusal = kMsgNoFp;
    if (refusal == 0) return true;
    CHAR_sendSystemMessage(c, TRANSLATE_getText(refusal));
    return false;
}

void TECH_useRebirthFever(Chara* c, int kind, int rebirthLevel) {
    CHAR_useFeverTime(c, SKILL_getRebirthValue(kind, rebirthLevel, kTechRebirthFeverColumn));
}

// The floor of 0 holds even if the force points fell after TECH_affordWork agreed. The rebirth
// level is read here, at payment, not at the start of the work.
void TECH_payWork(Chara* c, int cost, bool rebirth, int rebirthKind) {
    c->data[CHAR_FP] = std::max(0, c->data[CHAR_FP] - cost);
    if (rebirth) TECH_useRebirthFever(c, rebirthKind, c->data[CHAR_REBIRTHLEVEL]);
}

bool TECH_isOwnJobSkill(const Chara* c, int skillRow) {
    return SKILL_isJobSkill(c->data[CHAR_JOBANCESTRY], skillRow) != 0;
}

// An allowance above 0 admits the whole gain: with 3 left and a gain of 5 the fame rises by 5, the
// allowance goes to -2 and TECH_capFame brings it back to 0.
int TECH_grantFame(Chara* c, int gain) {
    // The ceiling test lowers a fame above the job's ceiling, so it runs before the allowance is read.
    if (!CHAR_getJobValue(c) || c->data[CHAR_FAMEGETVALUE] <= 0) return 0;
    // Summed in 64 bits, so a fame near the int limit can't overflow before it is capped.
    c->data[CHAR_FAME] = TECH_clampInt(int64_t{c->data[CHAR_FAME]} + gain);
    c->data[CHAR_FAMEGETVALUE] -= gain;
    TECH_capFame(c);
    return gain;
}

void TECH_capFame(Chara* c) {
    c->data[CHAR_FAME] = std::min(c->data[CHAR_FAME], GameRules.maxfame);
    c->data[CHAR_FAMEGETVALUE] = std::max(c->data[CHAR_FAMEGETVALUE], 0);
}

void TECH_refreshTitles(Chara* c) {
    if (TITLE_checkTitles(c, kTitleCheckMode)) CHAR_sendTitles(c);
}

// The new injury is stored before the status goes out, because the send is given the character and
// not the value. An injury of 95 with an amount of 10 ends at 100.
void TECH_injureWorker(Chara* c, int amount) {
    c->data[CHAR_INJURY] =
        TECH_clampInt(std::min<int64_t>(int64_t{c->data[CHAR_INJURY]} + amount, kInjuryMax));
    CHAR_sendStatus2(c, kTechStatus2Injury);
    char text[256];
    TRANSLATE_format(text, sizeof text, kMsgInjured, CHAR_getUseName(c));
    CHAR_sendSystemMessage(c, text);
    CHAR_sendInjuryAction(c);
}

// The experience is read before the add because the log line carries both the old and the new
// value.
int TECH_addLoggedSkillExp(Chara* c, int skillRow, int skillSlot, int exp, TechGains& gains) {
    const int before = CHAR_getSkillExp(__FILE__, __LINE__, c, skillSlot);
    const int result =
        SKILL_addSkillExp(c, skillRow, skillSlot, exp, &gains.stamina, &gains.dex, &gains.intelligence);
    LOG_skill(CHAR_getChar(c, CHAR_NAME), CHAR_getChar(c, CHAR_CDKEY), c->data[CHAR_REGISTNUMBER],
              SKILL_getInt(skillRow, SKILL_ID), before, CHAR_getSkillExp(__FILE__, __LINE__, c, skillSlot),
              exp);
    return result;
}

// The mode affects only the status fields; the skill-up message gets all three gains either way.
// With a mask of 0x8, stamina +1 and dex -1, Changed sends 0xC08 and Rises sends 0x408.
void TECH_finishWork(Chara* c, int statusMask, const TechGains& gains, TechGainFields fields) {
    const auto counts = [fields](int gain) { return fields == TechGainFields::Rises ? gain > 0 : gain != 0; };
    int mask = statusMask;
    if (counts(gains.stamina)) mask |= kTechStatusStamina;
    if (counts(gains.dex)) mask |= kTechStatusDex;
    if (counts(gains.intelligence)) mask |= kTechStatusIntelligence;
    CHAR_sendStatus(c, mask);
    CHAR_sendPartyMembers(c);
    TECH_sendSkillUpMessage(c, gains.stamina, gains.dex, gains.intelligence);
}

void TECH_blockOverSpeed(Chara* c, Connect& conn, const char* file, int line) {
    conn.errorCount += 1;
    conn.closed = 1;
    if (GameRules.highspeedblock == 1) {
        DB_disableAccount(c);
        CONSOLE_printf("%s:%d Player(%s) over speed,block! \n", file, line, CHAR_getChar(c, CHAR_NAME));
    }
}

// JgO <success:int> <operation:int> <values:string>
void TECH_sendWorkReply(Chara* c, int success, int operation, const int (&values)[7]) {
    const int fd = CHAR_viewFd(c);
    if (fd < 0) return;
    // Seven ints of at most 11 characters, six separators and the terminator need 84 bytes, so the
    // text is not cut.
    char text[128];
    std::snprintf(text, sizeof text, "%d|%d|%d|%d|%d|%d|%d", values[0], values[1], values[2], values[3],
                  values[4], values[5], values[6]);
    kwelproto_JgO_send(fd, success, operation, text);
}

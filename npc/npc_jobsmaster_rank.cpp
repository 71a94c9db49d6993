// The job master's promotion: the checks of a rise to the next rank, the question (after the job count
// of the database for the high ranks), the answer, and the change of job it makes.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_services.h"
#include "char/char_status.h"
#include "char/char_tech.h"
#include "core/alloc.h"
#include "core/game_rules.h"
#include "core/msgtext.h"
#include "db/db_services.h"
#include "lua/lua_services.h"
#include "lua/npc_lua.h"
#include "net/connect.h"
#include "npc/npc_jobsmaster.h"
#include "npc/npc_services.h"
#include "npc/npc_shop.h"
#include "skill/skill_services.h"

namespace {

// Handles a promotion in two steps, the question and the answer. NPC_JobsmasterMakeJobList runs
// the checks and asks at once when the next rank is 3 or lower; for higher ranks it queues a
// database request first, and NPC_JobsmasterShowConfirm asks later. JOBSMASTER_promote repeats the
// checks with gold included and hands a change request to NPC_JobsmasterChangeJob, which takes the
// price, sets the job and resends the player's data. Ranks in Promotion run from 1 to 7, while
// CHAR_JOBRANK is stored as 0 to 6.
constexpr const char* kSrc = "npc/npc_jobsmaster";
constexpr int kKind = 35;
constexpr int kNoJobText = 66515;
constexpr int kNotThisLine = 26, kTopRank = 27, kNoSkill = 28, kNoFlag = 29, kLowFame = 30;
constexpr int kQuestionBefore = 32, kQuestionAfter = 33;
constexpr int kYes = 65005, kNo = 65006;
constexpr int kRankUpBefore = 65003, kRankUpAfter = 65004;
// Rank 6 of 1-7 is the last that can still rise. The same 6 also serves as the highest
// CHAR_JOBRANK, which counts from 0.
constexpr int kMaxRank = 7, kLastRankToRise = 6;
constexpr int kLastCountlessRank = 3;
constexpr int kFameOfHighRank = 1000;
// The end-event field of each next rank 2 to 7.
constexpr int kRankFlagField[] = {35, 36, 37, 38, 41, 42};

struct Promotion {
    int nextJob = -1;
    int nextRank = 0;  // 1-7
    int currentRow = -1;
    int currentRank = 0;  // 1-7
};

// The outcome of the checks: passed, ended silently, or refused with a text.
struct Verdict {
    bool passed = false;
    const char* refusal = nullptr;
};

Verdict refuse(const char* text) {
    return {false, text};
}

// Uses the same clamp to 0 as NPC_JobsmasterChangeJob, so the price quoted matches the price
// charged.
int64_t nextCost(int nextJob) {
    return std::max(0, JOB_getInt(JOB_getJobArrayIndex(nextJob), JOBS_COST));
}

// One listed skill at its level is enough. With skill 12 at level 5 and skill 30 at level 3
// listed, a player holding only 30 at level 3 passes. The list ends at the first -1, and the
// player level rule applies only when nothing is listed.
bool meetsSkills(Chara* player, int jobRow) {
    bool listed = false;
    for (int k = 0; k < JOBS_REQUIRESKILLNUM; ++k) {
        const int skill = JOB_getInt(jobRow, JOBS_REQUIRESKILL1 + k);
        if (skill == -1) break;
        listed = true;
        const int level = JOB_getRequireSkillLevel(jobRow, k);
        for (int s = 0; s < CHAR_skillSlotNum(); ++s)
            if (CHAR_getSkillId(__FILE__, __LINE__, player, s) == skill &&
                CHAR_getSkillLevel(__FILE__, __LINE__, player, s) >= level)
                return true;
    }
    if (listed) return false;
    const int rank = std::clamp(player->data[CHAR_JOBRANK], 0, kLastRankToRise);
    return player->data[CHAR_LV] >= GameRules.rank_up_lv[rank];
}

// The order decides which message a player failing several conditions sees. withGold is false for
// the question, so the price can be read without having the gold.
Verdict check(Chara* npc, Chara* player, bool withGold, Promotion* p) {
    if (player->data[CHAR_MAINJOB] == JOBSMASTER_NO_JOB) return refuse(MSG_getMsgText(kNoJobText));
    p->currentRow = JOBS_ANCESTRY_findByJobsId(player->data[CHAR_MAINJOB], &p->currentRank);
    if (p->currentRow < 0) return {};
    if (JOB_getAncestryInt(p->currentRow, JOBS_ANCESTRY_ID) != JOBSMASTER_field(npc, 0))
        return refuse(JOBSMASTER_text(npc, kNotThisLine));
    if (p->currentRank > kLastRankToRise) return refuse(JOBSMASTER_text(npc, kTopRank));
    // Jobs of a line are taken to have consecutive ids, so job 42 follows 41. An id without a
    // lineage or job row ends the check with no message.
    p->nextJob = player->data[CHAR_MAINJOB] + 1;
    if (JOBS_ANCESTRY_findByJobsId(p->nextJob, &p->nextRank) < 0) return {};
    const int jobRow = JOB_getJobArrayIndex(p->nextJob);
    if (jobRow < 0) return {};
    if (withGold && player->data[CHAR_GOLD] < nextCost(p->nextJob))
        return refuse(JOBSMASTER_text(npc, JOBSMASTER_NO_GOLD_FIELD));
    if (!meetsSkills(player, jobRow)) return refuse(JOBSMASTER_text(npc, kNoSkill));
    if (player->data[CHAR_FAME] < JOB_getInt(jobRow, JOBS_REQUIREFAME))
        return refuse(JOBSMASTER_text(npc, kLowFame));
    // Next rank 2 reads index 0, field 35, and rank 6 reads index 4, field 41. A missing field
    // gives 0 and is reported as the top rank.
    const int flag = p->nextRank >= 2 && p->nextRank <= kMaxRank
                         ? JOBSMASTER_field(npc, kRankFlagField[p->nextRank - 2])
                         : 0;
    if (flag < 1) return refuse(JOBSMASTER_text(npc, kTopRank));
    if (!NPC_getEndEvent(player, flag)) return refuse(JOBSMASTER_text(npc, kNoFlag));
    return {true, nullptr};
}

// Shows a refusal; false when the checks did not pass.
bool checked(Chara* npc, Chara* player, bool withGold, Promotion* p) {
    const Verdict v = check(npc, player, withGold, p);
    if (v.refusal) JOBSMASTER_noticeText(npc, player, v.refusal);
    return v.passed;
}

void ask(Chara* npc, Chara* player, int job) {
    player->data[CHAR_WINDOWBUFFER1] = job;
    char cost[32];
    std::snprintf(cost, sizeof cost, " %lld", static_cast<long long>(nextCost(job)));
    std::string text = JOBSMASTER_text(npc, kQuestionBefore);
    text += cost;
    text += JOBSMASTER_text(npc, kQuestionAfter);
    text += MSG_getMsgText(kYes);
    text += MSG_getMsgText(kNo);
    NPC_ShopSendWindow(player, npc, NPC_WINDOW_SELECT, NPC_BUTTON_NONE, JOBSMASTER_WINDOW_PROMOTE,
                       text.c_str());
}

int serialOf(Chara* player) {
    const int fd = CONNECT_getFdFromChar(player);
    return fd < 0 || fd >= ConnectTableSize ? -1 : ConnectTable[fd].serial;
}

// The player on the connection of the serial, or null.
Chara* playerOfSerial(int serial) {
    if (serial < 0) return nullptr;
    const int fd = CONNECT_findBySerial(serial);
    if (fd < 0) return nullptr;
    Chara* player = ConnectTable[fd].chara;
    return player && CHAR_CheckPlayerPointer(player) ? player : nullptr;
}

// Returns 0 when no script function is set and -1 when it cannot be called; JOBSMASTER_promote
// stops on a negative result. The script gets the ranks counted from 0, so 2 and 3 for a rise from
// the third rank to the fourth.
int rankUpEvent(Chara* player) {
    if (!NPC_Lua_GetEventFunc("RankUpEvent")) return 0;
    if (Script_Lua == nullptr) {
        NPC_Lua_PrintNoScript(__LINE__);
        return -1;
    }
    if (!CHAR_CheckCharPointer(player) || player->data[CHAR_INDEX] < 0) return -1;
    constexpr int kDefault = 0;
    const int rank = player->data[CHAR_JOBRANK];
    return NPC_Lua_CallEvent3(Script_Lua, LuaEvent::RankUpEvent, &kDefault, player->data[CHAR_INDEX], rank,
                              rank + 1);
}

}  // namespace

int NPC_JobsmasterMakeJobList(Chara* npc, Chara* player) {
    if (CONNECT_getFdFromChar(player) < 0) return -1;
    Promotion p;
    if (!checked(npc, player, false, &p)) return 0;
    if (p.nextRank <= kLastCountlessRank) {
        ask(npc, player, JOB_getAncestryInt(p.currentRow, JOBS_ANCESTRY_JOBSID1 + p.nextRank - 1));
        return 0;
    }
    auto* request = static_cast<NpcJobCountRequest*>(MyAlloc(sizeof(NpcJobCountRequest), kSrc, __LINE__));
    if (!request) {
        std::printf("%s:%d err\n", kSrc, __LINE__);
        return 0;
    }
    *request = {};
    request->ancestry = player->data[CHAR_JOBANCESTRY];
    // currentRank counts from 1, so used as an offset it already points at the next job: rank 3
    // reads JOBSID1 + 3, the fourth column.
    request->jobs[0] =
        JOB_getAncestryInt(p.currentRow, JOBS_ANCESTRY_JOBSID1 + std::min(p.currentRank, kMaxRank - 1));
    request->jobs[1] = request->jobs[2] = -1;
    request->npc = npc;
    DbJob job{};
    job.command = DBCMD_COUNT_JOB;
    job.fd = CONNECT_getFdFromChar(player);
    // The connection's serial is stored instead of a player pointer, since the player may leave
    // before the database answers.
    job.serial = serialOf(player);
    job.callback = -1;
    job.payload2 = request;
    // Once queued, the request no longer belongs to this function; only a failed queueing frees it
    // here.
    if (DB_addQue(&job, 1) < 0) MyFree(request, kSrc, __LINE__);
    return 0;
}

void NPC_JobsmasterShowConfirm(const NpcJobCountRequest* request, int serial) {
    if (!request) return;
    Chara* player = playerOfSerial(serial);
    if (!player) return;
    // The NPC may have gone while the database counted.
    Chara* npc = request->npc;
    // The kind is compared too, because the pointer may by now belong to another character.
    if (!npc || !CHAR_CheckCharPointer(npc) || npc->data[CHAR_WHICHTYPE] != kKind) return;
    if (JOBS_ANCESTRY_findById(request->ancestry) < 0) return;
    for (int job : request->jobs) {
        if (job == -1) continue;
        if (JOB_getJobArrayIndex(job) < 0) return;
        ask(npc, player, job);
        return;
    }
}

void JOBSMASTER_promote(Chara* npc, Chara* player) {
    Promotion p;
    if (!checked(npc, player, true, &p)) return;
    if (NPC_Lua_GetEventFunc("RankUpEvent") && rankUpEvent(player) < 0) return;
    if (p.currentRow < 0) {
        JOBSMASTER_resendPets(player);
        return;
    }
    auto* change = static_cast<NpcJobChangeRequest*>(MyAlloc(sizeof(NpcJobChangeRequest), kSrc, __LINE__));
    if (!change) {
        std::printf("%s:%d err\n", kSrc, __LINE__);
        return;
    }
    *change = {};
    change->ancestry = JOBS_ANCESTRY_getIdByJobsId(player->data[CHAR_MAINJOB]);
    change->newJob = player->data[CHAR_MAINJOB] + 1;
    change->rate = JOB_getAncestryInt(p.currentRow, player->data[CHAR_JOBRANK] + JOBS_ANCESTRY_RATE1);
    std::snprintf(change->cdkey, sizeof change->cdkey, "%s", CHAR_getChar(player, CHAR_CDKEY));
    change->registNumber = player->data[CHAR_REGISTNUMBER];
    change->highRank = p.currentRank > 2 ? 1 : 0;
    change->npc = npc;
    // The call finishes its work with the request before returning, so the request can be freed
    // right after.
    NPC_JobsmasterChangeJob(1, change, serialOf(player));
    MyFree(change, kSrc, __LINE__);
}

void NPC_JobsmasterChangeJob(int success, const NpcJobChangeRequest* change, int serial) {
    if (!change || success == 0) return;
    Chara* player = playerOfSerial(serial);
    if (!player) return;
    // A request that was already carried out stops here, so it is not paid twice.
    if (change->newJob == player->data[CHAR_MAINJOB]) return;
    const int jobRow = JOB_getJobArrayIndex(change->newJob);
    if (jobRow < 0) return;
    const int64_t cost = std::max(0, JOB_getInt(jobRow, JOBS_COST));
    // Last point of refusal: a player without the gold keeps the old job, and everything below
    // assumes the price is paid.
    if (!NPC_ShopPay(player, cost)) return;
    int rank = 1;
    player->data[CHAR_MAINJOB] = change->newJob;
    player->data[CHAR_JOBANCESTRY] = JOBS_ANCESTRY_getIdByJobsId(change->newJob);
    JOBS_ANCESTRY_findByJobsId(change->newJob, &rank);
    // Table rank 4 is stored as 3.
    player->data[CHAR_JOBRANK] = std::min(rank - 1, kLastRankToRise);
    CHAR_updateParameters(player);
    CHAR_sendJob(player);
    CHAR_sendSkillDataAll(player);
    CHAR_renewTech2(player);
    JOBSMASTER_sendTechLists(player);
    CHAR_updateParameters(player);
    CHAR_sendStatus(player, JOBSMASTER_STATUS_ALL);
    const char* name = JOB_getJobName(change->newJob);
    char line[512];
    std::snprintf(line, sizeof line, "%s%s%s", MSG_getMsgText(kRankUpBefore), name ? name : "",
                  MSG_getMsgText(kRankUpAfter));
    CHAR_sendSystemMessage(player, line);
    // Above 2 means the fourth rank or higher, as CHAR_JOBRANK counts from 0. Fame and its
    // allowance both rise by 1000, summed in 64 bits and capped before narrowing, so a value near
    // the limit cannot wrap.
    if (player->data[CHAR_JOBRANK] > 2) {
        const int64_t allowance = int64_t{player->data[CHAR_FAMEGETVALUE]} + kFameOfHighRank;
        player->data[CHAR_FAMEGETVALUE] = static_cast<int32_t>(std::min<int64_t>(allowance, INT32_MAX));
        const int64_t fame = int64_t{player->data[CHAR_FAME]} + kFameOfHighRank;
        player->data[CHAR_FAME] = static_cast<int32_t>(std::min<int64_t>(fame, GameRules.maxfame));
    }
    // Comes last so that the titles are judged with the new job, rank and fame.
    JOBSMASTER_checkTitles(player);
}

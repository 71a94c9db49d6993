#pragma once
// The steps the techniques used outside battle (judging, repairing, marking, gathering, jewels,
// metamorphosis, the speed check) take alike: the usable level, the rebirth cost and fever time, fame,
// injury, the finishing messages and the block of a client that acts too fast.

#include <algorithm>
#include <cmath>
#include <cstdint>

struct Chara;
struct Connect;

// Status fields a finished work sends; the stat gains add their own fields.
constexpr int kTechStatusFp = 0x8;
constexpr int kTechStatusWork = 0x400008;
constexpr int kTechStatusStamina = 0x400;
constexpr int kTechStatusDex = 0x800;
constexpr int kTechStatusIntelligence = 0x1000;
constexpr int kTechStatus2Injury = 0x1000;

// The job without a class: its works bring no fame.
constexpr int kTechJobWithoutFame = 1;

// The rebirth value columns of a work: the cost percentage and the fever seconds.
constexpr int kTechRebirthCostColumn = 4;
constexpr int kTechRebirthFeverColumn = 2;

inline int TECH_clampInt(int64_t v) {
    return static_cast<int>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Toward zero and held within the int range; NaN reads 0.
inline int TECH_truncInt(double v) {
    if (std::isnan(v)) return 0;
    return static_cast<int>(
        std::clamp(std::trunc(v), static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX)));
}

// The level a work is done at: `level` no higher than the job allows, one more (up to `cap`, never
// lower) with the rebirth flag.
int TECH_usableLevel(const Chara* c, int skillRow, int level, int cap);

// The cost under the rebirth form: (cost x R + 50) / 100 with R the rebirth value of `kind` at
// `rebirthLevel`, held within the int range.
int TECH_rebirthCost(int kind, int rebirthLevel, int64_t cost);

// Whether the worker may pay: the rebirth form needs fever time left, every work the force points.
// A refusal tells the worker why.
bool TECH_affordWork(Chara* c, bool rebirth, int cost);

// Spends the fever time of a rebirth work of `kind` at `rebirthLevel`.
void TECH_useRebirthFever(Chara* c, int kind, int rebirthLevel);

// The force points of the cost (never below 0) and, for the rebirth form, the fever time at the
// worker's rebirth level now.
void TECH_payWork(Chara* c, int cost, bool rebirth, int rebirthKind);

// Whether the skill belongs to the worker's job class.
bool TECH_isOwnJobSkill(const Chara* c, int skillRow);

// Adds `gain` fame when the job's ceiling and the daily allowance allow it: fame no higher than
// `maxfame`, the allowance no lower than 0. The fame gained, 0 for none.
int TECH_grantFame(Chara* c, int gain);

// Fame no higher than `maxfame`, the daily allowance no lower than 0.
void TECH_capFame(Chara* c);

// Re-checks the titles a work's fame may bring and sends them when they changed.
void TECH_refreshTitles(Chara* c);

// A work hurts the worker by `amount` (injury up to 100): the status, the message and the mark around.
void TECH_injureWorker(Chara* c, int amount);

// The stats a work's skill experience raised (or lowered).
struct TechGains {
    int stamina = 0;
    int dex = 0;
    int intelligence = 0;
};

// Adds a work's skill experience (the gains into `gains`) and writes the skill log line; the
// SKILL_addSkillExp result.
int TECH_addLoggedSkillExp(Chara* c, int skillRow, int skillSlot, int exp, TechGains& gains);

// Which gains add their status fields: every change, or only the rises.
enum class TechGainFields { Changed, Rises };

// The end of a work: the status of `statusMask` with the gains' fields, the party list, the gains told.
void TECH_finishWork(Chara* c, int statusMask, const TechGains& gains,
                     TechGainFields fields = TechGainFields::Changed);

// The answer to a work ("JgO"): success, the operation and its seven values as "a|b|c|d|e|f|g"; nothing
// when the worker has no client.
void TECH_sendWorkReply(Chara* c, int success, int operation, const int (&values)[7]);

// A client acting faster than it can: the error counted, the connection closed and, where the rules
// say so, the account disabled with a console line naming `file` and `line`.
void TECH_blockOverSpeed(Chara* c, Connect& conn, const char* file, int line);

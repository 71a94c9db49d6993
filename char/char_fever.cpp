// A player's fever time and its daily renewal, the experience each level needs with the levels it
// buys, and the fame cap of the player's job.

#include "char/char_fever.h"

#include <algorithm>
#include <cstdint>

#include "char/char_base.h"
#include "char/char_view.h"
#include "core/console.h"
#include "core/explist.h"
#include "core/game_rules.h"
#include "core/server.h"
#include "core/translate.h"
#include "lua/lua_setup.h"
#include "lua/npc_lua.h"
#include "net/kwel_send.h"
#include "skill/skill_services.h"

namespace {

// Fever lives in two fields: a stock of seconds and, while it runs, the clock time at which it
// ends, with 0 meaning stopped. CHAR_isFeverTime ties them together by refreshing the stock from
// the end time or closing a run that is over, so it goes first wherever a current stock is needed.
// Level gains pay for each level at the price CHAR_getLevelExp gives, which a Lua event may
// replace. The fame check cuts the stored fame itself.
constexpr const char* kSrc = "char/char_fever";
constexpr const char* kLuaSrc = "lua/npc_lua_callback";
constexpr int kMsgNoScript = 1523;  // "Script_Lua is NULL\n"
constexpr int64_t kDay = 86400;
constexpr int kRenewalHour = 6;
constexpr int kOtherFlgFameNotice = 1 << 2;  // cleared by each daily renewal
constexpr int kDuelPointsPerLevel = 10;

bool valid(const Chara* c) {
    return CHAR_CheckCharPointer(c) != 0;
}

int64_t feverCap() {
    return static_cast<int64_t>(GameRules.fevermax) * 3600;
}

int32_t capFever(int64_t seconds) {
    // Only the upper end is a game limit; the lower one just keeps the cast in range, so negative
    // values pass through.
    return static_cast<int32_t>(std::clamp<int64_t>(seconds, INT32_MIN, feverCap()));
}

// Each step is a difference of fourth powers, so the steps add up to the level's fourth power: 16
// for level 2 and 65 for level 3 make 81. Level 2 is set apart because the formula would give 15.
int builtInLevelExp(int level) {
    if (level <= 1) return 0;
    if (level == 2) return 16;
    const int64_t n = level, m = level - 1;
    return static_cast<int>(n * n * n * n - m * m * m * m);
}

}  // namespace

int CHAR_isFeverTime(Chara* c) {
    if (!valid(c)) return 0;
    const int32_t end = c->data[CHAR_FEVERENDTIME];
    const int32_t now = NowTime.sec;
    if (now < end) {
        c->data[CHAR_FEVERHAVETIME] = end - now;
        return 1;
    }
    if (end != 0) CHAR_feverStop(c);
    return 0;
}

int CHAR_getFeverTime(Chara* c) {
    if (!valid(c)) return 0;
    if (CHAR_isFeverTime(c)) return c->data[CHAR_FEVERENDTIME] - NowTime.sec;
    return c->data[CHAR_FEVERHAVETIME];
}

int CHAR_feverStart(Chara* c) {
    if (!valid(c)) return 0;
    // The call also closes a run that has expired, so the stock tested after it is up to date.
    if (CHAR_isFeverTime(c) || c->data[CHAR_FEVERHAVETIME] <= 0) return 0;
    CHAR_onFlg(kSrc, __LINE__, c, CHAR_FLG_FEVER);
    c->data[CHAR_FEVERHAVETIME] = capFever(c->data[CHAR_FEVERHAVETIME]);
    // The stock is capped first, since the end time is built from it: 600 seconds started at 1000
    // end at 1600.
    c->data[CHAR_FEVERENDTIME] = NowTime.sec + c->data[CHAR_FEVERHAVETIME];
    CHAR_sendFeverTime(c);
    return 1;
}

int CHAR_feverStop(Chara* c) {
    if (!valid(c)) return 0;
    const int32_t end = c->data[CHAR_FEVERENDTIME];
    if (end == 0) return 0;
    // Must be cleared before the send below, which calls CHAR_isFeverTime; a past end time still
    // standing there would lead back into this method without end.
    c->data[CHAR_FEVERENDTIME] = 0;
    CHAR_offFlg(kSrc, __LINE__, c, CHAR_FLG_FEVER);
    // What is left returns to the stock: an end of 1600 stopped at 1200 gives 400, and an expired
    // run gives 0.
    c->data[CHAR_FEVERHAVETIME] = std::max<int32_t>(capFever(static_cast<int64_t>(end) - NowTime.sec), 0);
    CHAR_sendFeverTime(c);
    return 1;
}

void CHAR_useFeverTime(Chara* c, int seconds) {
    if (!valid(c) || seconds < 0) return;
    // Called for its side effect: while fever runs, the stock is brought up to now before seconds
    // are taken from it.
    CHAR_isFeverTime(c);
    const int64_t left = static_cast<int64_t>(c->data[CHAR_FEVERHAVETIME]) - seconds;
    if (left <= 0) {
        c->data[CHAR_FEVERHAVETIME] = 0;
        // Cleared directly, because CHAR_feverStop would work the stock out again from the old end
        // time.
        c->data[CHAR_FEVERENDTIME] = 0;
        CHAR_offFlg(kSrc, __LINE__, c, CHAR_FLG_FEVER);
    } else {
        c->data[CHAR_FEVERHAVETIME] = static_cast<int32_t>(left);
        // The end has to move with the stock, or the next refresh would bring the used seconds
        // back.
        if (c->data[CHAR_FEVERENDTIME] != 0)
            c->data[CHAR_FEVERENDTIME] = NowTime.sec + c->data[CHAR_FEVERHAVETIME];
    }
    CHAR_sendFeverTime(c);
}

int CHAR_refreshFeverTime(Chara* c) {
    if (!valid(c)) return 0;
    const int64_t now = NowTime.sec;
    int64_t last = c->data[CHAR_FEVERRESETTIME];
    if (last <= 0) {
        // Sets a first-time player's last renewal more than a day back, so this call already
        // grants at least one day.
        last = now - kDay - 1;
        c->data[CHAR_FEVERRESETTIME] = static_cast<int32_t>(last);
    }
    const int64_t midnight = now - NowTm.tm_hour * 3600 - NowTm.tm_min * 60 - NowTm.tm_sec;
    // The latest 06:00 that has passed: at 03:00 on the 10th it is 06:00 on the 9th.
    int64_t renewal = midnight + kRenewalHour * 3600;
    if (NowTm.tm_hour < kRenewalHour) renewal -= kDay;
    int64_t days = 0;
    int64_t stock = c->data[CHAR_FEVERHAVETIME];
    if (renewal - last > 0) {
        // Counts the renewals since the last grant. From 05:00 on the 8th to 06:00 on the 10th is
        // 49 hours, so 2 + 1 = 3 days.
        days = (renewal - last) / kDay + 1;
        stock += days * GameRules.feveroneday * 3600;
        c->data[CHAR_FEVERRESETTIME] = static_cast<int32_t>(now);
        const int64_t allowance = static_cast<int64_t>(GameRules.fameoneday) * GameRules.famemaxday;
        // The fame allowance grows by the day but stops at its ceiling: with 100 a day for 3 days,
        // 250 becomes 300. A value already at or above the ceiling is not lowered.
        if (c->data[CHAR_FAMEGETVALUE] < allowance)
            c->data[CHAR_FAMEGETVALUE] = static_cast<int32_t>(
                std::min<int64_t>(c->data[CHAR_FAMEGETVALUE] + days * GameRules.fameoneday, allowance));
        c->data[CHAR_OTHERFLG] &= ~kOtherFlgFameNotice;
    }
    c->data[CHAR_FEVERHAVETIME] = capFever(stock);
    CHAR_sendFeverTime(c);
    return static_cast<int>(days);
}

// Takes the price from the experience list when that is enabled and holds the level, otherwise
// from the formula or the fixed value above its range. Past `maxlevel` it is -1, which ends the
// loop in CHAR_getLevelUpCount. A script handler, if set, is passed this value and its answer is
// returned instead.
int CHAR_getLevelExp(int level) {
    const int maxLevel = GameRules.maxlevel;
    int value;
    if (GameRules.useexplist == 1 && level >= 0 && level < ExpListNum && ExpList)
        value = level > maxLevel ? -1 : ExpList[level];
    else if (level >= 0 && level <= CHAR_LEVELEXP_TOP)
        value = level > maxLevel ? -1 : builtInLevelExp(level);
    else
        value = level > maxLevel ? -1 : CHAR_LEVELEXP_ABOVE_TOP;
    if (NPC_Lua_GetEventFunc(LuaEvent::GetLevelExpEvent)) {
        if (!Script_Lua) {
            CONSOLE_printf("%s:%d %s", kLuaSrc, __LINE__, TRANSLATE_getText(kMsgNoScript));
            return -1;
        }
        return NPC_Lua_CallEvent2(Script_Lua, LuaEvent::GetLevelExpEvent, &value, level, value);
    }
    return value;
}

int CHAR_getLevelUpCount(Chara* c) {
    if (!valid(c)) return 0;
    int gained = 0;
    // A level-experience script that answers 0 for every level would otherwise never end the loop:
    // no level passes `maxlevel`.
    for (int n = c->data[CHAR_LV] + 1; n > 0 && n <= GameRules.maxlevel; ++n) {
        const int need = CHAR_getLevelExp(n);
        if (need < 0 || c->data[CHAR_EXP] < need) break;
        c->data[CHAR_LV] = n;
        // Each level is paid for, so only the rest counts toward the next. At level 1 with 100
        // experience and built-in prices, 16 and 65 are spent, 19 remain, and level 4 at 175 is
        // out of reach: two levels gained, and 20 + 30 duel points for a player.
        c->data[CHAR_EXP] -= need;
        if (c->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER) c->data[CHAR_DUELPOINT] += kDuelPointsPerLevel * n;
        ++gained;
    }
    return gained;
}

int CHAR_getJobValue(Chara* c) {
    if (!valid(c)) return 0;
    int32_t limit = 0;
    // The lineage's own setting wins over the main job's; entries of 0 or less are passed over.
    for (const int32_t key : {c->data[CHAR_JOBANCESTRY], c->data[CHAR_MAINJOB]}) {
        const auto it = JobFameLimitMap.find(key);
        if (it != JobFameLimitMap.end() && it->second > 0) {
            limit = it->second;
            break;
        }
    }
    // Without a setting of its own a job takes the default of its lineage's number range (the
    // lineage has no setting here, so the Setup module answers with that default).
    if (limit <= 0) limit = SETUP_getJobFameLimit(c->data[CHAR_JOBANCESTRY]);
    // Fame above the limit is cut down to it and answered with 0; 1 means nothing had to be cut.
    if (c->data[CHAR_FAME] > limit) {
        c->data[CHAR_FAME] = limit;
        return 0;
    }
    return 1;
}

void CHAR_sendFeverTime(Chara* c) {
    if (!valid(c) || c->data[CHAR_WHICHTYPE] != CHAR_TYPEPLAYER || c->data[CHAR_BATTLEMODE] != 0) return;
    if (CHAR_viewFd(c) < 0) return;
    // Refreshes the stock before it is sent. If the run has just expired, the stop inside sends
    // its own message first.
    const int running = CHAR_isFeverTime(c);
    const int fd = CHAR_viewFd(c);
    if (fd >= 0) kwelproto_MTg_send(fd, c->data[CHAR_FEVERHAVETIME], running);
}

// The event-script commands that change the talking player's own values: level, HP, FP, charm and luck,
// the login point, skill slots, titles, the party, fever time and the house, the bank shortcut and the
// command that changes nothing.

#include <algorithm>
#include <cstdint>

#include "char/char_base.h"
#include "char/char_fever.h"
#include "char/char_services.h"
#include "char/char_view.h"
#include "core/game_rules.h"
#include "core/random.h"
#include "core/server.h"
#include "map/house.h"
#include "npc/npc_bankman.h"
#include "npc/npc_event.h"
#include "skill/skill_services.h"

namespace {

constexpr int kMsgSetLevel = 1102;       // "error:SetLevel指令错误"
constexpr int kMsgSetCharm = 1126;       // "error:SetCharm指令错误"
constexpr int kMsgSetHouseLimit = 1138;  // "error:SetHouseLimit指令错误"
constexpr int kMsgSetHouse = 1139;       // "error:SetHouse指令错误"
constexpr int kMsgHouseId = 1140;        // "error:HouseId无效"
constexpr int kMsgAddLuck = 1141;        // "error:AddLuck指令错误"
constexpr int kMsgAddFeverSec = 1168;    // "error:AddFeverSec指令错误"
constexpr int kMsgSetFeverFlg = 1169;    // "error:SetFeverFlg指令错误"
constexpr int kNoMessage = 0;

// Status fields the client is sent after a change.
constexpr int kStatusHp = 0x2;
constexpr int kStatusFp = 0x8;
constexpr int kStatusLevel = 0x8000;
constexpr int kStatusCharm = 0x200000;
constexpr int kStatus2SkillSlots = 0x20000;

constexpr int kLuckMin = 1;
constexpr int kLuckMax = 5;
constexpr int64_t kDaySeconds = 86400;
constexpr int64_t kHourSeconds = 3600;
constexpr int kBankTalkColor = 3;

int32_t saturate(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

bool isPlayer(const Chara* c) {
    return c->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER;
}

// Keeps HP within 1 and the maximum (a maximum below 1 still leaves 1).
void limitHp(Chara* c) {
    c->data[CHAR_HP] = std::max(std::min(c->data[CHAR_HP], c->data[CHAR_MAXHP]), 1);
}

// ---- values set or changed by one number -------------------------------------------------------------
void sendLevel(Chara* c) {
    CHAR_updateParameters(c);
    CHAR_sendStatus(c, kStatusLevel);
}
void sendHp(Chara* c) {
    CHAR_sendStatus(c, kStatusHp);
    CHAR_sendPartyMembers(c);
}
void sendFp(Chara* c) {
    CHAR_sendStatus(c, kStatusFp);
    CHAR_sendPartyMembers(c);
}
void sendCharm(Chara* c) {
    CHAR_updateParameters(c);
    CHAR_sendStatus(c, kStatusCharm);
}

struct ValueCommand {
    int slot;
    bool playersOnly;
    int error;          // kNoMessage: a missing number ends the block without a message
    int64_t low, high;  // the range the new value is kept in
    int highSlot;       // -1, or the slot that holds the upper bound instead of `high`
    bool changesOnly;   // only a signed change is limited; a bare number is taken as it is
    void (*send)(Chara* c);
};

constexpr ValueCommand kSetLevel{CHAR_LV, false, kMsgSetLevel, 1, INT32_MAX, -1, true, sendLevel};
constexpr ValueCommand kSetLp{CHAR_HP, true, kNoMessage, 1, INT32_MAX, CHAR_MAXHP, false, sendHp};
constexpr ValueCommand kSetFp{CHAR_FP, true, kNoMessage, 1, INT32_MAX, CHAR_MAXFP, false, sendFp};
constexpr ValueCommand kSetCharm{CHAR_CHARM, false, kMsgSetCharm, 0, 100, -1, false, sendCharm};

int valueCommand(const ValueCommand& cmd, EventCmdCall& call, char** args) {
    Chara* c = call.talker;
    if (cmd.playersOnly && !isPlayer(c)) return NPC_EventScriptFail(kNoMessage);
    int n = 0;
    bool relative = false;
    if (!NPC_EventTakeNumber(args, &n, &relative)) return NPC_EventScriptFail(cmd.error);
    int64_t v = relative ? int64_t{c->data[cmd.slot]} + n : n;
    if (relative || !cmd.changesOnly) {
        const int64_t high = cmd.highSlot >= 0 ? c->data[cmd.highSlot] : cmd.high;
        v = std::max(std::min(v, high), cmd.low);
    }
    c->data[cmd.slot] = saturate(v);
    cmd.send(c);
    return EVENT_CMD_GOON;
}

// ---- fever time --------------------------------------------------------------------------------------
int64_t feverCap() {
    return int64_t{GameRules.fevermax} * kHourSeconds;
}

void addRunningFever(Chara* c, int n, bool relative) {
    const int64_t now = NowTime.sec;
    int64_t end = relative ? int64_t{c->data[CHAR_FEVERENDTIME]} + n : now + n;
    if (end - now > feverCap()) end = now + feverCap();
    if (end - now < 0) end = now;
    c->data[CHAR_FEVERENDTIME] = saturate(end);
}

void addStoredFever(Chara* c, int n, bool relative) {
    const int64_t stored = relative ? int64_t{c->data[CHAR_FEVERHAVETIME]} + n : n;
    c->data[CHAR_FEVERHAVETIME] = saturate(std::clamp<int64_t>(stored, 0, feverCap()));
}

}  // namespace

int NPC_EventCmdSetLevel(EventCmdCall& call, char** args) {
    return valueCommand(kSetLevel, call, args);
}

int NPC_EventCmdSetLp(EventCmdCall& call, char** args) {
    return valueCommand(kSetLp, call, args);
}

int NPC_EventCmdSetFp(EventCmdCall& call, char** args) {
    return valueCommand(kSetFp, call, args);
}

int NPC_EventCmdSetCharm(EventCmdCall& call, char** args) {
    return valueCommand(kSetCharm, call, args);
}

int NPC_EventCmdAddLuck(EventCmdCall& call, char** args) {
    char* p = *args;
    int n = 0, m = 0;
    if (!NPC_EventTakeNumber(&p, &n)) return NPC_EventScriptFail(kMsgAddLuck);
    bool range = false;
    if (*p == ',') {
        ++p;
        if (!NPC_EventTakeNumber(&p, &m)) return NPC_EventScriptFail(kMsgAddLuck);
        range = true;
    }
    *args = p;
    Chara* c = call.talker;
    const int change = range ? UTIL_random(std::min(n, m), std::max(n, m)) : n;
    c->data[CHAR_LUCK] =
        saturate(std::clamp<int64_t>(int64_t{c->data[CHAR_LUCK]} + change, kLuckMin, kLuckMax));
    CHAR_updateParameters(c);
    return EVENT_CMD_GOON;
}

int NPC_EventCmdSetLoginPoint(EventCmdCall& call, char** args) {
    if (!isPlayer(call.talker)) return NPC_EventScriptFail(kNoMessage);
    int n = 0;
    if (!NPC_EventTakeNumber(args, &n)) return NPC_EventScriptFail(kNoMessage);
    call.talker->data[CHAR_LOGINPOINT] = n;
    return EVENT_CMD_GOON;
}

int NPC_EventCmdAddSkillSlot(EventCmdCall& call, char**) {
    Chara* c = call.talker;
    if (c->data[CHAR_HAVESKILLLIMIT] < GameRules.maxskillnum) ++c->data[CHAR_HAVESKILLLIMIT];
    CHAR_sendStatus2(c, kStatus2SkillSlots);
    return EVENT_CMD_LINE1;
}

int NPC_EventCmdCheckTitle(EventCmdCall& call, char**) {
    if (TITLE_checkTitles(call.talker, 0) != 0) CHAR_sendTitles(call.talker);
    return EVENT_CMD_GOON;
}

int NPC_EventCmdLeaveGroup(EventCmdCall& call, char**) {
    if (call.talker->data[CHAR_PARTYMODE] != CHAR_PARTY_NONE && CHAR_LeaveParty(call.talker) == 0)
        return EVENT_CMD_LINE0;
    return EVENT_CMD_GOON;
}

int NPC_EventCmdSetParameter(EventCmdCall&, char** args) {
    int n = 0;
    NPC_EventTakeNumber(args, &n);
    return EVENT_CMD_LINE0;
}

int NPC_EventCmdAddFeverSec(EventCmdCall& call, char** args) {
    Chara* c = call.talker;
    if (!isPlayer(c)) return NPC_EventScriptFail(kNoMessage);
    int n = 0;
    bool relative = false;
    if (!NPC_EventTakeNumber(args, &n, &relative)) return NPC_EventScriptFail(kMsgAddFeverSec);
    if (CHAR_isFeverTime(c))
        addRunningFever(c, n, relative);
    else
        addStoredFever(c, n, relative);
    limitHp(c);
    CHAR_sendStatus(c, kStatusHp);
    CHAR_sendFeverTime(c);
    return EVENT_CMD_GOON;
}

int NPC_EventCmdSetFeverFlg(EventCmdCall& call, char** args) {
    if (!isPlayer(call.talker)) return NPC_EventScriptFail(kNoMessage);
    int n = 0;
    if (!NPC_EventTakeNumber(args, &n)) return NPC_EventScriptFail(kMsgSetFeverFlg);
    if (n != 0)
        CHAR_feverStart(call.talker);
    else
        CHAR_feverStop(call.talker);
    return EVENT_CMD_GOON;
}

int NPC_EventCmdSetHouse(EventCmdCall& call, char** args) {
    char* p = *args;
    int id = 0;
    int days = EVENT_HOUSE_DEFAULT_DAYS;
    if (!NPC_EventTakeNumber(&p, &id)) return NPC_EventScriptFail(kMsgSetHouse);
    if (*p == ',') {
        ++p;
        if (!NPC_EventTakeNumber(&p, &days)) return NPC_EventScriptFail(kMsgSetHouse);
    }
    *args = p;
    const int32_t limit = saturate(int64_t{NowTime.sec} + int64_t{days} * kDaySeconds);
    if (!HOUSE_setCharRoom(call.talker, id, limit)) return NPC_EventScriptFail(kMsgHouseId);
    return EVENT_CMD_GOON;
}

int NPC_EventCmdSetHouseLimit(EventCmdCall& call, char** args) {
    int n = 0;
    bool relative = false;
    if (!NPC_EventTakeNumber(args, &n, &relative)) return NPC_EventScriptFail(kMsgSetHouseLimit);
    Chara* c = call.talker;
    const int64_t from = relative ? int64_t{c->data[CHAR_HOUSELIMIT]} : int64_t{NowTime.sec};
    c->data[CHAR_HOUSELIMIT] = saturate(from + int64_t{n} * kDaySeconds);
    return EVENT_CMD_GOON;
}

int NPC_EventCmdPortalBank(EventCmdCall& call, char**) {
    if (!isPlayer(call.talker)) return NPC_EventScriptFail(kNoMessage);
    NPC_BankmanTalked(call.talker, call.talker, "", kBankTalkColor, 0);
    return EVENT_CMD_GOON;
}

// The event-script commands that change what conditions test of a player: global, timed global and
// local flags (the global ones also for a whole party), the "now" and "end" event flags and the local
// counters.

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_party.h"
#include "npc/npc_event.h"

namespace {

enum FlagMessage : int {
    MSG_EVENTFLAG = 1092,
    MSG_GLOBALFLAG = 1153,
    MSG_LOCALFLAG = 1154,
    MSG_LOCALCOUNT = 1155,
    MSG_TGLOBALFLAG = 1178,
    MSG_GAGLOBALFLAG = 1190,
};

constexpr int kGlobalFlagMax = 511;
constexpr int kLocalFlagMax = 256;
constexpr int kTGlobalFlagMax = 255;
constexpr int kLocalCountMax = 32;

// n "=" v with n in 0..max and v 0 or 1; the cursor after v.
bool readFlagSetting(char** args, int max, int* n, bool* set) {
    char* p = *args;
    int v = 0;
    if (!NPC_EventTakeNumber(&p, n) || *n < 0 || *n > max || *p != '=') return false;
    ++p;
    if (!NPC_EventTakeNumber(&p, &v) || (v != 0 && v != 1)) return false;
    *set = v == 1;
    *args = p;
    return true;
}

// One family of flags with a set and a clear routine, its numbers 0..max.
int flagCommand(EventCmdCall& call, char** args, int max, int message, void (*set)(Chara*, int),
                void (*clear)(Chara*, int)) {
    int n = 0;
    bool on = false;
    if (!readFlagSetting(args, max, &n, &on)) return NPC_EventScriptFail(message);
    (on ? set : clear)(call.talker, n);
    return EVENT_CMD_GOON;
}

using EventFlagSetter = void (*)(Chara* chara, int bit);

int eventFlagCommand(EventCmdCall& call, char** args, EventFlagSetter set, EventFlagSetter clear) {
    int n = 0;
    bool on = false;
    if (!readFlagSetting(args, INT32_MAX, &n, &on)) return NPC_EventScriptFail(MSG_EVENTFLAG);
    (on ? set : clear)(call.talker, n);
    return EVENT_CMD_GOON;
}

// The value of a "localcount" change: a number, or a condition name's value for the talker.
bool readCountValue(EventCmdCall& call, char** cursor, int* value) {
    if (NPC_EventTakeNumber(cursor, value)) return true;
    const EventCondEntry* e = NPC_EventFindCond(*cursor);
    if (!e) return false;
    *cursor += std::strlen(e->name);
    if (e->cond == 0) {
        *value = call.talker->data[e->slot];
        return true;
    }
    EventCheckCondition(e->cond, call.npc, call.talker, cursor, call.talkText);
    *value = EventCondValues.count > 0 ? EventCondValues.value[0] : 0;
    return true;
}

}  // namespace

int NPC_EventCmdNowEvent(EventCmdCall& call, char** args) {
    return eventFlagCommand(call, args, NPC_setNowEvent, NPC_clearNowEvent);
}

int NPC_EventCmdEndEvent(EventCmdCall& call, char** args) {
    return eventFlagCommand(call, args, NPC_setEndEvent, NPC_clearEndEvent);
}

int NPC_EventCmdGlobalFlag(EventCmdCall& call, char** args) {
    return flagCommand(call, args, kGlobalFlagMax, MSG_GLOBALFLAG, NPC_setGlobalFlag, NPC_clearGlobalFlag);
}

int NPC_EventCmdLocalFlag(EventCmdCall& call, char** args) {
    return flagCommand(call, args, kLocalFlagMax, MSG_LOCALFLAG, NPC_setLocalFlag, NPC_clearLocalFlag);
}

int NPC_EventCmdTGlobalFlag(EventCmdCall& call, char** args) {
    return flagCommand(call, args, kTGlobalFlagMax, MSG_TGLOBALFLAG, NPC_setGlobalFlagT,
                       NPC_clearGlobalFlagT);
}

int NPC_EventCmdGaGlobalFlag(EventCmdCall& call, char** args) {
    int n = 0;
    bool on = false;
    if (!readFlagSetting(args, kGlobalFlagMax, &n, &on)) return NPC_EventScriptFail(MSG_GAGLOBALFLAG);
    Chara* members[CHAR_PARTYMAX] = {};
    int count = CHAR_getPartyArray(call.talker, members);
    if (count <= 0) {
        members[0] = call.talker;
        count = 1;
    }
    for (int i = 0; i < count; ++i) {
        if (!members[i]) continue;
        if (on)
            NPC_setGlobalFlag(members[i], n);
        else
            NPC_clearGlobalFlag(members[i], n);
    }
    return EVENT_CMD_GOON;
}

int NPC_EventCmdLocalCount(EventCmdCall& call, char** args) {
    char* p = *args;
    int n = 0;
    if (!NPC_EventTakeNumber(&p, &n) || n < 0 || n > kLocalCountMax)
        return NPC_EventScriptFail(MSG_LOCALCOUNT);
    enum { SET, ADD, SUB } op;
    if (p[0] == '=') {
        op = SET;
        p += 1;
    } else if ((p[0] == '+' || p[0] == '-') && p[1] == '=') {
        op = p[0] == '+' ? ADD : SUB;
        p += 2;
    } else {
        return NPC_EventScriptFail(MSG_LOCALCOUNT);
    }
    int value = 0;
    if (!readCountValue(call, &p, &value)) return NPC_EventScriptFail(MSG_LOCALCOUNT);
    *args = p;
    const int64_t now = NPC_getLocalCounter(call.talker, n);
    const int64_t next = op == SET ? value : op == ADD ? now + value : now - value;
    // The record's counters keep the low 8 bits, the stored one wraps in 32.
    NPC_setLocalCounter(call.talker, n, static_cast<int32_t>(static_cast<uint32_t>(next)));
    return EVENT_CMD_GOON;
}

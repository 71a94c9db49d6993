// The event-script commands that steer which lines run: conditional parts, jumps to labels,
// subroutine calls and returns, the end of a block and the call into the script engine.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "char/char_base.h"
#include "core/console.h"
#include "lua/npc_lua.h"
#include "npc/npc_event.h"

namespace {

// A label is "*name*" or "$name$" with at most this many bytes of name.
constexpr size_t kLabelNameMax = 61;

bool startsWith(const char* text, const char* word) {
    return std::strncmp(text, word, std::strlen(word)) == 0;
}

// Reads lines until one begins with the label framed by `frame`; the file ends up after that line, or
// at its end when there is none. 1 when found.
int seekLabel(FILE* file, char frame, const char* name) {
    char label[kLabelNameMax + 3];
    const size_t length = std::min(std::strlen(name), kLabelNameMax);
    label[0] = frame;
    std::memcpy(label + 1, name, length);
    label[length + 1] = frame;
    label[length + 2] = '\0';
    char line[EVENT_LINE_SIZE];
    while (EventScriptReadLine(file, line) > 0)
        if (startsWith(line, label)) return 1;
    return 0;
}

void rewindScript(FILE* file) {
    std::fseek(file, 0, SEEK_SET);
    EventScriptLineNo = 0;
    EventScriptLinePos = 0;
}

// A broken call stack (nested too deep, or a return without a call): the stack starts over and the
// script is read again from its top.
int resetCallStack(Chara* talker, FILE* file, int message) {
    CONSOLE_msg(message, talker->data[CHAR_EVENTSUB_DEPTH]);
    talker->data[CHAR_EVENTSUB_DEPTH] = 0;
    for (int level = 0; level < EVENT_GOSUB_LEVELS; ++level) {
        talker->data[CHAR_EVENTSUB_LINEPOS + level] = 0;
        talker->data[CHAR_EVENTSUB_RETURNPOS + level] = 0;
    }
    if (file) rewindScript(file);
    return 0;
}

constexpr int kMsgGosubNest = 2127;
constexpr int kMsgReturnNest = 2128;

// ScriptCallEvent(NPC, talker, text, talk text); its answer is not used.
int callScriptEvent(EventCmdCall& call, const char* text) {
    const int none = 0;
    if (!Script_Lua) return none;
    const int npcIndex = call.npc ? call.npc->data[CHAR_INDEX] : -1;
    return NPC_Lua_CallEvent2Str2(Script_Lua, LuaEvent::ScriptCallEvent, &none, npcIndex,
                                  call.talker->data[CHAR_INDEX], text, call.talkText);
}

// ---- "if" conditions --------------------------------------------------------------------------------

using Op = EventCompareOp;

// "==", "!=", ">=", "<=" (any other byte before "=" reads as "<="), then "<" and ">"; a single "=" or
// anything else is no operator.
bool readOperator(char** cursor, Op* op) {
    char* p = *cursor;
    if (p[0] != '\0' && p[1] == '=') {
        switch (p[0]) {
            case '=':
                *op = EVENT_OP_EQ;
                break;
            case '!':
                *op = EVENT_OP_NE;
                break;
            case '>':
                *op = EVENT_OP_GE;
                break;
            default:
                *op = EVENT_OP_LE;
                break;
        }
        *cursor = p + 2;
        return true;
    }
    if (p[0] == '<' || p[0] == '>') {
        *op = p[0] == '<' ? EVENT_OP_LT : EVENT_OP_GT;
        *cursor = p + 1;
        return true;
    }
    return false;
}

int firstValue() {
    return EventCondValues.count > 0 ? EventCondValues.value[0] : 0;
}

// The values of the condition name `e` (the cursor already past it) into EventCondValues.
void termValues(EventCmdCall& call, const EventCondEntry* e, char** cursor) {
    if (e->cond == 0) {
        EventCondValues.value[0] = call.talker->data[e->slot];
        EventCondValues.count = 1;
    } else if (e->cond == EVENT_COND_LUAC) {
        // The argument runs to the comparison; the event's answer is the one value.
        char* end = *cursor;
        while (*end != '\0' && !std::strchr("!&<=>|", *end)) ++end;
        const std::string argument(*cursor, static_cast<size_t>(end - *cursor));
        *cursor = end;
        EventCondValues.value[0] = callScriptEvent(call, argument.c_str());
        EventCondValues.count = 1;
    } else {
        EventCheckCondition(e->cond, call.npc, call.talker, cursor, call.talkText);
    }
}

bool isFieldTest(int cond) {
    return cond == EVENT_COND_GETPLAYER || cond == EVENT_COND_GETPET || cond == EVENT_COND_GETITEM;
}

// One term at the cursor: 1 true, 0 false, -1 a syntax error (already reported).
int evaluateTerm(EventCmdCall& call, char** cursor) {
    const EventCondEntry* e = NPC_EventFindCond(*cursor);
    if (!e) return -1;
    *cursor += std::strlen(e->name);
    if (isFieldTest(e->cond)) {
        const char* c = *cursor;
        const int holds = e->cond == EVENT_COND_GETPLAYER ? NPC_EventGetPlayer(call.talker, &c)
                          : e->cond == EVENT_COND_GETPET  ? NPC_EventGetPet(call.talker, &c)
                                                          : NPC_EventGetItem(call.talker, &c);
        *cursor = const_cast<char*>(c);
        return holds ? 1 : 0;
    }
    termValues(call, e, cursor);
    // Names joined by "+" or "-": the first values add up; the values counted are the last name's.
    while (**cursor == '+' || **cursor == '-') {
        const bool minus = **cursor == '-';
        const EventCondEntry* next = NPC_EventFindCond(*cursor + 1);
        if (!next || isFieldTest(next->cond)) return -1;
        const int64_t before = firstValue();
        *cursor += 1 + std::strlen(next->name);
        termValues(call, next, cursor);
        const int64_t sum = minus ? before - EventCondValues.value[0] : before + EventCondValues.value[0];
        EventCondValues.value[0] = static_cast<int32_t>(static_cast<uint32_t>(sum));
    }
    Op op = EVENT_OP_EQ;
    if (!readOperator(cursor, &op)) return -1;
    int operand = 0;
    if (!NPC_EventTakeNumber(cursor, &operand)) {
        const char* c = *cursor;
        if (!NPC_EventGetCharaField(call.talker, &c, &operand)) return -1;
        *cursor = const_cast<char*>(c);
    }
    for (int i = 0; i < EventCondValues.count; ++i)
        if (NPC_EventCompare(EventCondValues.value[i], op, operand)) return 1;
    return 0;
}

int ifError() {
    NPC_EventScriptError(EVENT_MSG_IF_BLOCK);
    return EVENT_CMD_LINE0;
}

}  // namespace

int NPC_EventInSubroutine(Chara* talker) {
    if (!CHAR_CheckCharPointer(talker)) return 0;
    const int depth = talker->data[CHAR_EVENTSUB_DEPTH];
    if (depth < 1 || depth > EVENT_GOSUB_LEVELS) return 0;
    return talker->data[CHAR_EVENTSUB_OPEN + depth - 1] == 1 ? 1 : 0;
}

int NPC_EventSkipBranch(FILE* file) {
    char line[EVENT_LINE_SIZE];
    int depth = 0;
    while (file && EventScriptReadLine(file, line) > 0) {
        if (startsWith(line, "if")) {
            ++depth;
        } else if (startsWith(line, "endif")) {
            if (depth == 0) return 1;
            --depth;
        } else if (depth == 0 && startsWith(line, "else")) {
            return 1;
        }
    }
    NPC_EventScriptError(EVENT_MSG_IF_BLOCK);
    return 0;
}

void NPC_EventSeekLabelForward(FILE* file, const char* name) {
    if (file) seekLabel(file, '*', name);
}

void NPC_EventSeekLabelFromTop(FILE* file, const char* name) {
    if (!file) return;
    rewindScript(file);
    seekLabel(file, '*', name);
}

int NPC_EventGosub(FILE* file, const char* name, Chara* talker) {
    if (!file || !CHAR_CheckCharPointer(talker)) return 0;
    const int depth = talker->data[CHAR_EVENTSUB_DEPTH];
    // A depth outside the stack (only a record edited by hand holds one below 0) is an overflow too.
    if (depth < 0 || depth >= EVENT_GOSUB_LEVELS) return resetCallStack(talker, file, kMsgGosubNest);
    const long back = std::ftell(file);
    talker->data[CHAR_EVENTSUB_LINEPOS + depth] = EventScriptLinePos;
    // The file stands at the start of the line after the "gosub" line: the return reads that line whole.
    talker->data[CHAR_EVENTSUB_RETURNPOS + depth] = static_cast<int32_t>(back < 0 ? 0 : back);
    talker->data[CHAR_EVENTSUB_OPEN + depth] = 1;
    talker->data[CHAR_EVENTSUB_DEPTH] = depth + 1;
    if (depth + 1 == EVENT_GOSUB_LEVELS) return 0;
    return seekLabel(file, '$', name);
}

int NPC_EventCmdLuac(EventCmdCall& call, char** args) {
    callScriptEvent(call, *args);
    return EVENT_CMD_LINE1;
}

int NPC_EventCmdIf(EventCmdCall& call, char** args) {
    char* p = *args;
    if (*p == '\0') return EVENT_CMD_LINE1;
    for (;;) {
        const int holds = evaluateTerm(call, &p);
        if (holds < 0) return ifError();
        if (holds) {
            if (p[0] == '&' && p[1] == '&') {
                p += 2;
                continue;
            }
            if (p[0] == '\0' || (p[0] == '|' && p[1] == '|')) return EVENT_CMD_LINE1;
            return ifError();
        }
        // A false term ends its "&&" chain; the next "||" offers another.
        char* next = std::strstr(p, "||");
        if (!next) return NPC_EventSkipBranch(call.file) ? EVENT_CMD_LINE1 : EVENT_CMD_LINE0;
        p = next + 2;
    }
}

int NPC_EventCmdElse(EventCmdCall& call, char**) {
    // The part before "else" has run, so the part after it is skipped.
    return NPC_EventSkipBranch(call.file) ? EVENT_CMD_LINE1 : EVENT_CMD_LINE0;
}

int NPC_EventCmdEndif(EventCmdCall&, char**) {
    return EVENT_CMD_LINE1;
}

int NPC_EventCmdEndblock(EventCmdCall&, char**) {
    return EVENT_CMD_LINE0;
}

int NPC_EventCmdGotof(EventCmdCall& call, char** args) {
    NPC_EventSeekLabelForward(call.file, *args);
    return EVENT_CMD_LINE1;
}

int NPC_EventCmdGotob(EventCmdCall& call, char** args) {
    NPC_EventSeekLabelFromTop(call.file, *args);
    return EVENT_CMD_LINE1;
}

int NPC_EventCmdLabel(EventCmdCall&, char**) {
    return EVENT_CMD_LINE1;
}

int NPC_EventCmdGosub(EventCmdCall& call, char** args) {
    return NPC_EventGosub(call.file, *args, call.talker) ? EVENT_CMD_LINE1 : EVENT_CMD_LINE0;
}

int NPC_EventCmdReturn(EventCmdCall& call, char**) {
    Chara* talker = call.talker;
    const int depth = talker->data[CHAR_EVENTSUB_DEPTH];
    // No open call has nowhere to return to: the same as an overflow.
    if (depth < 1 || depth > EVENT_GOSUB_LEVELS - 1 || !call.file)
        return resetCallStack(talker, call.file, kMsgReturnNest);
    const int level = depth - 1;
    std::fseek(call.file, talker->data[CHAR_EVENTSUB_RETURNPOS + level], SEEK_SET);
    EventScriptLinePos = talker->data[CHAR_EVENTSUB_LINEPOS + level];
    talker->data[CHAR_EVENTSUB_OPEN + level] = 0;
    talker->data[CHAR_EVENTSUB_DEPTH] = level;
    return EVENT_CMD_LINE1;
}

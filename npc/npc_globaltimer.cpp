// The two running second timers of an ItemCount NPC, brought up to date on every use and set from a
// script text.

#include <cstdint>

#include "char/char_base.h"
#include "core/server.h"
#include "npc/npc_itemcount.h"

namespace {

int32_t saturatingAdd(int32_t a, int64_t b) {
    const int64_t v = int64_t{a} + b;
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

}  // namespace

void NPC_advanceGlobalTimers(Chara* npc) {
    if (!npc) return;
    const int64_t now = NowTime.sec;
    const int64_t passed = now - npc->data[CHAR_NPC_TIMERSTAMP];
    npc->data[CHAR_NPC_TIMER1] = saturatingAdd(npc->data[CHAR_NPC_TIMER1], passed);
    npc->data[CHAR_NPC_TIMER2] = saturatingAdd(npc->data[CHAR_NPC_TIMER2], passed);
    npc->data[CHAR_NPC_TIMERSTAMP] = static_cast<int32_t>(now);
}

bool NPC_hasGlobalTimers(const Chara* npc, const Chara* talker) {
    return npc && npc != talker && npc->data[CHAR_WHICHTYPE] != CHAR_TYPEPLAYER;
}

int NPC_setGlobalTimer(Chara* npc, const char** cursor) {
    NPC_advanceGlobalTimers(npc);
    if (!npc || !cursor || !*cursor) return 0;
    const char* p = *cursor;
    if (*p != 'a' && *p != 'b') return 0;
    const int slot = *p == 'a' ? CHAR_NPC_TIMER1 : CHAR_NPC_TIMER2;
    ++p;
    if (*p == '=') ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    int64_t v = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        if (v <= INT32_MAX) v = v * 10 + (*p - '0');
    if (v > INT32_MAX) v = INT32_MAX;  // a longer number holds at the largest timer
    npc->data[slot] = static_cast<int32_t>(negative ? -v : v);
    *cursor = p;
    return 1;
}

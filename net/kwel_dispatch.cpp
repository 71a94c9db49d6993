// The input pass and the dispatcher: one complete line per connection per pass, split into
// fields, offered to the script hook, then decoded and handed to its message's handler.
#include "net/kwel_dispatch.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <string_view>

#include "char/keshsv_proto.h"
#include "core/console.h"
#include "core/game_rules.h"
#include "core/server.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "lua/protocol_hook.h"
#include "net/connect.h"
#include "net/kwel_send.h"

namespace {

const char* const kTag = "net";
constexpr int kNameMax = 1024;

enum KwelCheck : uint8_t { NONE, GAME, FD };

struct RecvEntry {
    const char* name;
    const char* fields;
    KwelCheck check;
    KwelRecvHandler handler;
};

#define KWEL_RECV_ENTRY(name, fields, check, handler) {#name, fields, check, kwelproto_##handler##_recv},
constexpr RecvEntry kRecvTable[] = {KWEL_RECV_MESSAGES(KWEL_RECV_ENTRY)};
#undef KWEL_RECV_ENTRY
constexpr int kRecvCount = static_cast<int>(sizeof kRecvTable / sizeof kRecvTable[0]);
static_assert(kRecvCount == 97, "the client speaks 97 message names");

// Open-addressing index over the names, built once from the table.
constexpr int kIndexSize = 512;
constexpr uint32_t hashName(std::string_view s) {
    uint32_t h = 2166136261u;
    for (char c : s) h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
    return h;
}
struct NameIndex {
    int16_t slot[kIndexSize];
    constexpr NameIndex() : slot() {
        for (auto& s : slot) s = -1;
        for (int i = 0; i < kRecvCount; ++i) {
            uint32_t h = hashName(kRecvTable[i].name) & (kIndexSize - 1);
            while (slot[h] >= 0) h = (h + 1) & (kIndexSize - 1);
            slot[h] = static_cast<int16_t>(i);
        }
    }
};
constexpr NameIndex kNameIndex;

const RecvEntry* findMessage(const char* name) {
    std::string_view n(name);
    uint32_t h = hashName(n) & (kIndexSize - 1);
    for (;;) {
        int i = kNameIndex.slot[h];
        if (i < 0) return nullptr;
        if (n == kRecvTable[i].name) return &kRecvTable[i];
        h = (h + 1) & (kIndexSize - 1);
    }
}

int Cursor = 0;
char NameBuffer[kNameMax];

bool emptyLine(const char* line) {
    return line[0] == '\n' || (line[0] == '\r' && line[1] == '\n');
}

int64_t msSince(const ServerTime& t) {
    return (static_cast<int64_t>(NowTime.sec) - t.sec) * 1000 +
           (static_cast<int64_t>(NowTime.usec) - t.usec) / 1000;
}

void release(int fd) {
    Connect& c = ConnectTable[fd];
    CONSOLE_printf("%s", TRANSLATE_format(nullptr, 0, 418, fd, c.charName, c.cdkey));
    CONNECT_dropConnection(__LINE__, fd);
    CONNECT_closeFd(fd);
}

}  // namespace

void kwelproto_NOTHING_recv(int, const KwelArgs&) {}

int kwelproto_recvMessageCount() {
    return kRecvCount;
}
bool kwelproto_isKnownMessage(const char* name) {
    return findMessage(name) != nullptr;
}
const char* kwelproto_recvFields(const char* name) {
    const RecvEntry* e = findMessage(name);
    return e ? e->fields : nullptr;
}

int kwelproto_dispatchMessage(int fd, char* line) {
    if (GameRules.logpacket != 0 && CONNECT_checkFd(fd)) kwelproto_logPacket(fd, "Recv", line);
    kwelproto_appendGenLog(line, true);
    char** tokens = KwelProto.tokens;
    const int n = kwelproto_splitLine(line, tokens, KWEL_WORK_SIZE);
    kwelproto_strcpysafe(NameBuffer, sizeof NameBuffer, n > 0 ? tokens[0] : "");
    if (NPC_Lua_NL_ProtoColRecvCallBack(fd, NameBuffer) != 0) return 0;
    const RecvEntry* e = findMessage(NameBuffer);
    if (!e) return -1;
    KwelArgs args;
    std::memset(&args, 0, sizeof args);
    for (int k = 1; e->fields[k - 1] && k < KWEL_FIELD_BUFFERS; ++k) {
        const char* tok = k < n ? tokens[k] : nullptr;
        if (e->fields[k - 1] == 'i') {
            args.ints[k] = kwelproto_unwrapInt(tok);
        } else {
            kwelproto_strcpysafe(KwelProto.fields[k], KWEL_WORK_SIZE, kwelproto_unwrapString(tok));
            args.strs[k] = KwelProto.fields[k];
        }
    }
    switch (e->check) {
        case GAME:
            if (!CONNECT_checkFd(fd) || ConnectTable[fd].state != CONNECT_STATE_LOGIN ||
                ConnectTable[fd].loginState != LOGIN_IN_WORLD)
                return 0;
            break;
        case FD:
            if (fd < 0) return 0;
            break;
        case NONE:
            break;
    }
    e->handler(fd, args);
    return 0;
}

namespace {

// Whether the entry still has something for a later pass: unread data that was not searched yet,
// a close, an error strike over the limit, or a batch waiting for its interval.
bool hasWork(const Connect& c) {
    return c.use && (c.closed || c.errorCount > SetupConfig.allowerrornum ||
                     (c.readFill > 0 && c.readFill != c.scanMark) || c.niLength != 0 || c.usbLength != 0);
}

// One entry of the client sweep.
void visit(int fd, char* line) {
    Connect& c = ConnectTable[fd];
    if (!c.use) return;
    if (c.errorCount > SetupConfig.allowerrornum || c.closed) {
        c.closed = 1;
        release(fd);
        return;
    }
    if (shiftRB(fd, line) && !emptyLine(line)) {
        const int r = fd == KeshLinkFd ? keshsvproto_ClientDispatchMessage(fd, line)
                                       : kwelproto_dispatchMessage(fd, line);
        if (r < 0) ++c.errorCount;
        if (c.errorCount > SetupConfig.allowerrornum) {
            CONSOLE_yellow("%s:%d Too many Errors:%s close fd = %d, cdkey=[%s]\n", kTag, __LINE__, c.peerText,
                           fd, c.cdkey);
            c.closed = 1;
            release(fd);
            return;
        }
    }
    if (!c.use) return;  // a handler released it
    if (c.niLength != 0 && (msSince(c.niFlushTime) > SetupConfig.CAinterval || c.writeFill > 0)) {
        kwelproto_NI_flush(fd);
        c.niFlushTime = NowTime;
    }
    if (c.usbLength != 0 && (msSince(c.usbFlushTime) > SetupConfig.CDinterval || c.writeFill > 0)) {
        kwelproto_NIuSB_flush(fd);
        c.usbFlushTime = NowTime;
    }
    if (c.closed) release(fd);
}

}  // namespace

void CONNECT_processReceived() {
    if (!ConnectTable) return;
    static char line[CONNECT_LINE_MAX];
    // Companion lines first, up to oxelreadnum of them.
    if (KeshLinkFd >= 0) {
        for (int i = 0; i < SetupConfig.oxelreadnum; ++i) {
            const int link = KeshLinkFd;
            if (link < 0 || !shiftRB(link, line)) break;
            if (keshsvproto_ClientDispatchMessage(link, line) < 0) ++ConnectTable[link].errorCount;
        }
    }
    // The sweep goes round from the entry after the cursor, wrapping at the high-water mark, and
    // visits each entry at most once. An entry that is not on the work set has nothing to do
    // (no unsearched data, no close, no strike, no batch), so only work-set entries are visited,
    // in the same order; an entry put on the set during the sweep ahead of it is still visited.
    int hw = std::min(ConnectHighWater, ConnectTableSize);
    if (hw <= 0) return;
    if (Cursor >= hw) Cursor = hw - 1;  // the next entry after it is 0
    const int start = Cursor;
    for (int segment = 0; segment < 2; ++segment) {
        int fd = segment == 0 ? start + 1 : 0;
        for (;;) {
            hw = std::min(ConnectHighWater, ConnectTableSize);  // read again: releases lower it
            const int end = segment == 0 ? hw : std::min(start + 1, hw);
            fd = CONNECT_nextWork(fd, end);
            if (fd < 0) break;
            visit(fd, line);
            if (!hasWork(ConnectTable[fd])) CONNECT_clearWork(fd);
            ++fd;
        }
    }
}

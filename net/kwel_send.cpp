// Server-to-client messages: the shared line builder, the sender table, the batches and the logs.
#include "net/kwel_send.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "core/game_rules.h"
#include "core/server.h"
#include "core/setup_config.h"
#include "core/util.h"
#include "net/connect.h"
#include "net/kwel_codec.h"
#include "net/net_needs.h"

namespace {

constexpr int kNoNewlineFrom = 786432;  // lines this long are sent without an added line feed
constexpr int kLogFlushBit = 512;
constexpr char kMask[] = "********";

struct PacketLogState {
    FILE* file = nullptr;
    int year = -1, month = -1, day = -1, hour = -1;
    int count = 0;
};
PacketLogState PacketLog;
std::string GenLogPath;

}  // namespace

void kwelproto_beginMessage(const char* name) {
    char* m = KwelProto.message;
    int n = std::snprintf(m, KWEL_WORK_SIZE, "%s ", name);
    if (n < 0) m[0] = 0;
}

// One byte of the work size stays free for the line feed kwelproto_Send adds.
constexpr size_t kLineLimit = KWEL_WORK_SIZE - 1;

void kwelproto_addInt(int32_t value) {
    kwelproto_strcatsafe(KwelProto.message, kLineLimit, kwelproto_wrapInt(value));
}

void kwelproto_addString(const char* text) {
    kwelproto_strcatsafe(KwelProto.message, kLineLimit, kwelproto_wrapString(text ? text : ""));
}

void kwelproto_finishMessage(int fd) {
    if (fd >= 0) kwelproto_Send(fd, KwelProto.message);
}

#define KI(v) kwelproto_addInt(v);
#define KS(v) kwelproto_addString(v);
#define KWEL_DEFINE_SENDER(name, params, fields)               \
    void kwelproto_##name##_send(int fd, KWEL_UNPACK params) { \
        kwelproto_beginMessage(#name);                         \
        fields kwelproto_finishMessage(fd);                    \
    }
KWEL_SENDERS(KWEL_DEFINE_SENDER)
#undef KWEL_DEFINE_SENDER

void kwelproto_GC_send(int fd) {
    kwelproto_beginMessage("GC");
    kwelproto_finishMessage(fd);
}

void kwelproto_dAgg_send(int fd, int a, int b) {
    if (CONNECT_checkFd(fd)) ConnectTable[fd].autoBattleToggle = 0;
    kwelproto_beginMessage("dAgg");
    KI(a) KI(b) kwelproto_finishMessage(fd);
}

void kwelproto_NdM_send(int fd) {
    kwelproto_beginMessage("NdM");
    kwelproto_finishMessage(fd);
}

void kwelproto_Tmrx_send(int fd, int result) {
    kwelproto_beginMessage("Tmrx");
    KI(result)
    kwelproto_Send(fd, KwelProto.message);  // the write callback refuses a negative fd
}

void kwelproto_wiB_send(Chara* chara, int value) {
    if (!chara || !NET_charaValid(chara)) return;
    int fd = NET_charaPlayerFd(chara);
    if (fd < 0) return;
    kwelproto_beginMessage("wiB");
    KI(value) kwelproto_finishMessage(fd);
}

void kwelproto_BZ_sendUpdate(int fd, int type, int buttons, int window, int objIndex, const char* text) {
    kwelproto_beginMessage("BZ");
    KI(type) KI(buttons) KI(window) KI(objIndex) KS(text) kwelproto_finishMessage(fd);
}

void kwelproto_BZ_send(int fd, int type, int buttons, int window, int objIndex, const char* text) {
    kwelproto_BZ_sendUpdate(fd, type, buttons, window, objIndex, text);
    if (fd >= 0) NET_charaRecordWindow(fd, window, objIndex);
}
#undef KI
#undef KS

int kwelproto_Send(int fd, char* line) {
    if (GameRules.logpacket != 0 && fd >= 0 && fd < ConnectTableSize && ConnectTable[fd].use)
        kwelproto_logPacket(fd, "Send", line);
    if (!GenLogPath.empty()) kwelproto_appendGenLog(line, true);
    size_t n = std::strlen(line);
    if (n < static_cast<size_t>(kNoNewlineFrom)) {
        line[n++] = '\n';
        line[n] = 0;
    }
    if (!KwelProto.write) return -1;
    return KwelProto.write(fd, line, static_cast<int>(n));
}

int kwelproto_sendIfFd(int fd, char* line) {
    return fd >= 0 ? kwelproto_Send(fd, line) : 0;
}

size_t kwelproto_loginField(const char* src, const char* stops, char* dst, size_t size) {
    if (!src) src = "";
    while (*src == ' ') ++src;
    const size_t n = std::strcspn(src, stops);
    if (!dst || size == 0) return n;
    if (n < size) {
        std::memcpy(dst, src, n);
        dst[n] = 0;
    } else {
        // The first size bytes all lie inside the field, so the cut ends inside it too.
        UTIL_strncpyDbcs(dst, src, size, 1);
    }
    return n;
}

namespace {

constexpr char kLoginName[] = "JFVf";
constexpr int kLoginPasswordField = 2;

// One field of the login as its handler keeps it, escaped again; the mask in place of a rest the
// handler discards (a password typed after the account, a token run into the next field).
void appendKeptField(std::string& out, const char* raw, size_t rawLen, size_t keep) {
    std::string field(raw, rawLen);
    std::string decoded(rawLen + 1, '\0');
    decoded.resize(kwelproto_unescapeTo(field.c_str(), decoded.data(), decoded.size()));
    std::string kept(keep, '\0');
    const size_t full = kwelproto_loginField(decoded.c_str(), " \x17", kept.data(), kept.size());
    kept.resize(std::strlen(kept.c_str()));
    std::string escaped(kept.size() * 2 + 1, '\0');
    escaped.resize(kwelproto_escapeTo(kept.c_str(), escaped.data(), escaped.size()));
    out += escaped;
    size_t lead = 0;
    while (lead < decoded.size() && decoded[lead] == ' ') ++lead;
    if (kept.size() < full || lead + full < decoded.size()) out += kMask;
}

constexpr char kTalkName[] = "uSr";
constexpr int kTalkTextField = 3;

// A chat line opened by the game-master password: the text field written without it. The
// dispatcher's field boundaries (a blank or 0x17 between fields, a line end after the last) are
// kept, so every other field stays as it came.
std::string maskedTalkForLog(const char* line) {
    std::string out;
    const char* p = line;
    for (int segment = 0;; ++segment) {
        const size_t len = std::strcspn(p, " \x17");
        if (segment == kTalkTextField) {
            const size_t inField = std::strcspn(p, "\r\n") < len ? std::strcspn(p, "\r\n") : len;
            const std::string field(p, inField);
            std::string decoded(inField + 1, '\0');
            decoded.resize(kwelproto_unescapeTo(field.c_str(), decoded.data(), decoded.size()));
            std::string masked(decoded.size() * 2 + 16, '\0');
            if (NET_maskTalkText(decoded.c_str(), masked.data(), masked.size())) {
                masked.resize(std::strlen(masked.c_str()));
                std::string escaped(masked.size() * 2 + 1, '\0');
                escaped.resize(kwelproto_escapeTo(masked.c_str(), escaped.data(), escaped.size()));
                out += escaped;
                out.append(p + inField, len - inField);
            } else {
                out.append(p, len);
            }
        } else {
            out.append(p, len);
        }
        if (!p[len]) break;
        out += p[len];
        p += len + 1;
    }
    return out;
}

// The text the logs write for a line. The password of a client login is the field the
// dispatcher hands to the handler as the password; the dispatcher starts a field after every blank
// and every 0x17 and ends one at a blank, a line feed or a carriage return, so the field before a
// 0x17 runs on into the password's bytes. The line is therefore rebuilt segment by segment between
// those separators: the password's segments masked, the token's and the account's as the handler
// keeps them, every other segment as it came.
std::string maskedForLog(const char* line) {
    const size_t nameLen = std::strcspn(line, " \r\n");
    if (nameLen == sizeof kTalkName - 1 && std::strncmp(line, kTalkName, nameLen) == 0)
        return maskedTalkForLog(line);
    if (nameLen != sizeof kLoginName - 1 || std::strncmp(line, kLoginName, nameLen) != 0) return line;
    std::string out;
    const char* p = line;
    bool inPassword = false;  // the password runs on across a 0x17 until a blank or a line end
    for (int segment = 0;; ++segment) {
        const size_t len = std::strcspn(p, " \x17");
        const size_t fieldLen = std::strcspn(p, "\r\n");  // a line end also ends the field
        const size_t inField = fieldLen < len ? fieldLen : len;
        if (segment == kLoginPasswordField || inPassword) {
            out += kMask;
            out.append(p + inField, len - inField);
            inPassword = inField == len && p[len] == 0x17;
        } else if (segment == 1 || segment == 3) {
            appendKeptField(out, p, inField,
                            segment == 1 ? sizeof(Connect::clientToken) : sizeof(Connect::cdkey));
            out.append(p + inField, len - inField);
        } else {
            out.append(p, len);
        }
        if (!p[len]) break;
        out += p[len];  // the separator
        p += len + 1;
    }
    return out;
}

}  // namespace

void kwelproto_maskForLog(const char* line, char* out, int outSize) {
    if (outSize <= 0) return;
    kwelproto_strcpysafe(out, static_cast<size_t>(outSize), maskedForLog(line ? line : "").c_str());
}

void kwelproto_logPacket(int fd, const char* direction, const char* line) {
    const Connect* c = (fd >= 0 && fd < ConnectTableSize) ? &ConnectTable[fd] : nullptr;
    const int number = c && c->chara && NET_charaValid(c->chara) ? NET_charaIndex(c->chara) : -1;
    ++PacketLog.count;
    if (PacketLog.file && (PacketLog.count & kLogFlushBit) == 0) std::fflush(PacketLog.file);
    time_t now = static_cast<time_t>(NowTime.sec);
    struct tm lt;
    localtime_r(&now, &lt);
    if (!PacketLog.file || lt.tm_year != PacketLog.year || lt.tm_mon != PacketLog.month ||
        lt.tm_mday != PacketLog.day || lt.tm_hour != PacketLog.hour) {
        if (PacketLog.file) std::fclose(PacketLog.file);
        PacketLog.file = nullptr;
        PacketLog.count = 0;
        PacketLog.year = lt.tm_year;
        PacketLog.month = lt.tm_mon;
        PacketLog.day = lt.tm_mday;
        PacketLog.hour = lt.tm_hour;
        char stamp[16];
        std::strftime(stamp, sizeof stamp, "%Y%m%d%H", &lt);
        char path[256];
        std::snprintf(path, sizeof path, "%s/packet_%s.txt", SetupConfig.logdir, stamp);
        PacketLog.file = std::fopen(path, "a");
    }
    if (!PacketLog.file) return;
    char hms[16];
    std::strftime(hms, sizeof hms, "%H:%M:%S", &lt);
    std::fprintf(PacketLog.file, "%s\t[%s]\t%d\t%s\t%s\n", hms, direction, number, c ? c->cdkey : "",
                 maskedForLog(line).c_str());
}

void kwelproto_closePacketLog() {
    if (PacketLog.file) std::fclose(PacketLog.file);
    PacketLog = PacketLogState{};
}

void kwelproto_openGenLog(const char* path) {
    GenLogPath.clear();
    if (!path || !*path) return;
    if (FILE* f = std::fopen(path, "wb")) {
        std::fclose(f);
        GenLogPath = path;
    }
}

void kwelproto_appendGenLog(const char* line, bool addNewline) {
    if (GenLogPath.empty()) return;
    FILE* f = std::fopen(GenLogPath.c_str(), "a+");
    if (!f) return;
    std::fprintf(f, addNewline ? "%s\n" : "%s", maskedForLog(line).c_str());
    std::fclose(f);
}

static void sendBatch(int fd, const char* name, char* batch, ConnectPassField& length) {
    batch[length - 1] = 0;  // the final comma
    kwelproto_beginMessage(name);
    kwelproto_addString(batch);
    kwelproto_Send(fd, KwelProto.message);
    length = 0;
}

void kwelproto_NI_flush(int fd) {
    Connect& c = ConnectTable[fd];
    if (c.niLength == 0) return;
    sendBatch(fd, "NI", c.niBatch, c.niLength);
}

void kwelproto_NIuSB_flush(int fd) {
    if (fd < 0 || fd >= ConnectTableSize) return;
    Connect& c = ConnectTable[fd];
    if (c.usbLength == 0) return;
    if (c.niLength != 0) kwelproto_NI_flush(fd);
    sendBatch(fd, "uSB", c.usbBatch, c.usbLength);
}

static int charFd(Chara* chara) {
    int fd = CONNECT_getFdFromChar(chara);
    return fd >= 0 && fd < ConnectTableSize ? fd : -1;
}

void kwelproto_NI_flushChar(Chara* chara) {
    int fd = charFd(chara);
    if (fd >= 0) kwelproto_NI_flush(fd);
}

void kwelproto_NIuSB_flushChar(Chara* chara) {
    int fd = charFd(chara);
    if (fd >= 0) kwelproto_NIuSB_flush(fd);
}

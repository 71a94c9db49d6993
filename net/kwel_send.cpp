// Server-to-client messages: the shared line builder, the sender table, the batches and the logs.
#include "net/kwel_send.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "core/game_rules.h"
#include "core/server.h"
#include "core/setup_config.h"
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

void kwelproto_dAgg_send(int fd, int a, int b) {
    if (CONNECT_checkFd(fd)) ConnectTable[fd].autoBattleToggle = 0;
    kwelproto_beginMessage("dAgg");
    KI(a) KI(b) kwelproto_finishMessage(fd);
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

void kwelproto_maskForLog(const char* line, char* out, int outSize) {
    if (outSize <= 0) return;
    // JFVf <token> <password> <account> <version>: the password never reaches a log file.
    if (std::strncmp(line, "JFVf ", 5) != 0) {
        kwelproto_strcpysafe(out, static_cast<size_t>(outSize), line);
        return;
    }
    const char* tokenEnd = std::strchr(line + 5, ' ');
    if (!tokenEnd) {
        kwelproto_strcpysafe(out, static_cast<size_t>(outSize), line);
        return;
    }
    const char* pwStart = tokenEnd + 1;
    size_t pwLen = std::strcspn(pwStart, " \x17\r\n");
    std::string s(line, static_cast<size_t>(pwStart - line));
    s += kMask;
    s += pwStart + pwLen;
    kwelproto_strcpysafe(out, static_cast<size_t>(outSize), s.c_str());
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
    static thread_local std::string masked;
    masked.resize(std::strlen(line) + sizeof kMask + 1);
    kwelproto_maskForLog(line, masked.data(), static_cast<int>(masked.size()));
    std::fprintf(PacketLog.file, "%s\t[%s]\t%d\t%s\t%s\n", hms, direction, number, c ? c->cdkey : "",
                 masked.c_str());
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
    std::string masked(std::strlen(line) + sizeof kMask + 1, '\0');
    kwelproto_maskForLog(line, masked.data(), static_cast<int>(masked.size()));
    std::fprintf(f, addNewline ? "%s\n" : "%s", masked.c_str());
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

// The companion-server protocol's least form: its buffers, codec twins, the server login line and
// a dispatcher that accepts every line until the social subsystem speaks the rest of it.
#include "char/keshsv_proto.h"

#include <cstring>

#include "core/alloc.h"
#include "core/setup_config.h"
#include "net/kwel_codec.h"
#include "net/output.h"

namespace {

constexpr int kBigBuffer = 2 * 1024 * 1024;
constexpr int kMidBuffer = 768 * 1024;

struct KeshProtoState {
    KwelWriteFunc write = nullptr;
    int writeLimit = 0;
    char* work[4] = {};   // message, text, number and token buffers
    char* big = nullptr;  // 2 MB
    char* mid[4] = {};    // 768 KB each
    char* extra[9] = {};  // further 256 KB buffers of the companion handlers
    char digits[KWEL_INT_TEXT_MAX] = {};
};
KeshProtoState Kesh;

char* grab(int size) {
    auto* p = static_cast<char*>(MyAlloc(size, "keshsvproto", __LINE__));
    if (p) std::memset(p, 0, static_cast<size_t>(size));
    return p;
}

char* message() {
    return Kesh.work[0];
}
char* text() {
    return Kesh.work[1];
}
char* number() {
    return Kesh.work[2];
}

}  // namespace

int keshsvproto_initClient() {
    keshsvproto_freeBuffers();
    Kesh.write = zqrpcClientWriteFunc;
    Kesh.writeLimit = KESHSV_WORK_SIZE;
    for (auto& b : Kesh.work)
        if (!(b = grab(KESHSV_WORK_SIZE))) return keshsvproto_freeBuffers(), -1;
    if (!(Kesh.big = grab(kBigBuffer))) return keshsvproto_freeBuffers(), -1;
    for (auto& b : Kesh.mid)
        if (!(b = grab(kMidBuffer))) return keshsvproto_freeBuffers(), -1;
    for (auto& b : Kesh.extra)
        if (!(b = grab(KESHSV_WORK_SIZE))) return keshsvproto_freeBuffers(), -1;
    return 0;
}

void keshsvproto_freeBuffers() {
    auto release = [](char*& p) {
        if (p) MyFree(p, "keshsvproto", __LINE__);
        p = nullptr;
    };
    for (auto& b : Kesh.work) release(b);
    release(Kesh.big);
    for (auto& b : Kesh.mid) release(b);
    for (auto& b : Kesh.extra) release(b);
}

const char* keshsvproto_intToText(int32_t value) {
    kwelproto_encodeIntTo(value, Kesh.digits);
    return Kesh.digits;
}

const char* keshsvproto_wrapInt(int32_t value) {
    if (!number()) return "";
    int n = kwelproto_encodeIntTo(value, number());
    number()[n] = ' ';
    number()[n + 1] = 0;
    return number();
}

const char* keshsvproto_wrapString(const char* src) {
    if (!text()) return "";
    size_t n = kwelproto_escapeTo(src, text(), KESHSV_WORK_SIZE - 1);
    text()[n] = ' ';
    text()[n + 1] = 0;
    return text();
}

const char* keshsvproto_unescapeString(const char* field) {
    if (!text()) return "";
    kwelproto_unescapeTo(field, text(), KESHSV_WORK_SIZE);
    return text();
}

int keshsvproto_Send(int fd, char* line) {
    if (!Kesh.write) return -1;
    size_t n = std::strlen(line);
    if (n + 2 <= static_cast<size_t>(KESHSV_WORK_SIZE)) {
        line[n++] = '\n';
        line[n] = 0;
    }
    return Kesh.write(fd, line, static_cast<int>(n));
}

void keshsvproto_ACServerLogin_send(int fd, int serverNumber) {
    if (!message()) return;
    char* m = message();
    kwelproto_strcpysafe(m, KESHSV_WORK_SIZE, "ACServerLogin ");
    kwelproto_strcatsafe(m, KESHSV_WORK_SIZE, keshsvproto_wrapString(SetupConfig.gameservname));
    kwelproto_strcatsafe(m, KESHSV_WORK_SIZE, keshsvproto_wrapString(SetupConfig.acpasswd));
    kwelproto_strcatsafe(m, KESHSV_WORK_SIZE, keshsvproto_wrapInt(serverNumber));
    keshsvproto_Send(fd, m);
}

int keshsvproto_ClientDispatchMessage(int fd, char* line) {  // PENDING(char)
    (void)fd;
    (void)line;
    return 0;
}

int KESHSV_InitEmbedded() {  // PENDING(char)
    return 1;
}

// Handlers of the dispatcher that answer at once: Or (echo), IPy (client-reported value) and the
// connection side of the client login JFVf.
#include <cstdarg>
#include <cstring>

#include "core/console.h"
#include "core/translate.h"
#include "core/util.h"
#include "net/auth.h"
#include "net/connect.h"
#include "net/kwel_dispatch.h"
#include "net/kwel_send.h"

namespace {

constexpr char kOldClientVersion[] = "1.0-3.7";
constexpr int kWhvBusy = 9;

// Leading blanks skipped, cut at the next blank.
void trimField(const char* src, char* dst, size_t size) {
    while (*src == ' ') ++src;
    size_t n = std::strcspn(src, " ");
    char tmp[256];
    if (n >= sizeof tmp) n = sizeof tmp - 1;
    std::memcpy(tmp, src, n);
    tmp[n] = 0;
    STRCPYSAFE(dst, size, tmp);
}

}  // namespace

// Or <text:s>  ->  LOh <text:s>
void kwelproto_Or_recv(int fd, const KwelArgs& a) {
    kwelproto_LOh_send(fd, a.s(1));
}

// IPy <value:i>
void kwelproto_IPy_recv(int fd, const KwelArgs& a) {
    if (!CONNECT_checkFd(fd)) return;
    Connect& c = ConnectTable[fd];
    c.clientValue = a.i(1) < 0 ? 0 : a.i(1);
    c.clientValueTime = NowTime;
}

// JFVf <clientToken:s> <password:s> <accountId:s> <clientVersion:s>
void kwelproto_JFVf_recv(int fd, const KwelArgs& a) {
    if (fd < 0 || !CONNECT_checkFd(fd)) return;
    Connect& c = ConnectTable[fd];
    const char* token = a.s(1);
    const char* password = a.s(2);
    const char* account = a.s(3);
    const char* version = a.s(4);
    c.clientKind = 0;
    if (std::strcmp(version, kOldClientVersion) == 0) {
        c.clientKind = 1;
    } else {
        STRCPYSAFE(c.clientVersion, sizeof c.clientVersion, version);
        if (AUTH_isClientIdentity(token)) c.clientKind = 2;
    }
    if (c.busy) {
        UTIL_setConsoleYellow();
        CONSOLE_printf("%s:%d SERVER BUSY\n", "net", __LINE__);
        UTIL_resetConsoleColor();
        kwelproto_beginMessage("whV");
        kwelproto_addInt(kWhvBusy);
        kwelproto_addString("busy");
        kwelproto_finishMessage(fd);
        return;
    }
    char acc[32], pw[16], tok[42];
    trimField(account, acc, sizeof acc);
    trimField(password, pw, sizeof pw);
    trimField(token, tok, sizeof tok);
    if (c.cdkey[0]) return;  // one login per connection
    CONSOLE_printf("%s", TRANSLATE_format(nullptr, 0, 459, fd, acc, tok));
    STRCPYSAFE(c.cdkey, sizeof c.cdkey, acc);
    STRCPYSAFE(c.passwd, sizeof c.passwd, pw);
    STRCPYSAFE(c.clientToken, sizeof c.clientToken, tok);
    c.state = CONNECT_STATE_LOGIN;
    AUTH_queueLogin(fd);
}

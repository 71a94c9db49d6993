// Handlers of the dispatcher that answer at once: Or (echo), IPy (client-reported value) and the
// connection side of the client login JFVf.
#include <sodium.h>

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
// The token and the account end at a 0x17 too: the dispatcher starts the next field there, and
// what follows it (the password of a client that separates with 0x17) must not be printed as theirs.
constexpr char kNameStops[] = " \x17";
constexpr char kPasswordStops[] = " ";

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
        // Cut quietly like the fields below: no warning of the login path prints a field's text.
        UTIL_strncpyDbcs(c.clientVersion, version, sizeof c.clientVersion, 1);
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
    char acc[sizeof c.cdkey], pw[sizeof c.passwd], tok[sizeof c.clientToken];
    kwelproto_loginField(account, kNameStops, acc, sizeof acc);
    // A password longer than the bytes compared is refused: cut, any tail after a right one would
    // log in.
    const bool passwordTooLong = kwelproto_loginField(password, kPasswordStops, pw, sizeof pw) >= sizeof pw;
    kwelproto_loginField(token, kNameStops, tok, sizeof tok);
    if (c.cdkey[0]) {  // one login per connection
        sodium_memzero(pw, sizeof pw);
        return;
    }
    CONSOLE_printf("%s", TRANSLATE_format(nullptr, 0, 459, fd, acc, tok));
    STRCPYSAFE(c.cdkey, sizeof c.cdkey, acc);
    STRCPYSAFE(c.clientToken, sizeof c.clientToken, tok);
    c.state = CONNECT_STATE_LOGIN;
    if (passwordTooLong) {
        sodium_memzero(pw, sizeof pw);
        AUTH_refuseLogin(fd, AUTH_ERR_PASSWORD);
        return;
    }
    STRCPYSAFE(c.passwd, sizeof c.passwd, pw);
    sodium_memzero(pw, sizeof pw);
    AUTH_queueLogin(fd);
}

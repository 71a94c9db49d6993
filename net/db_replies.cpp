// The network layer's side of the database replies: how a completion finds the connection that asked,
// ends its login step or closes it, and the messages that answer the account, login and logout jobs.
// Installed in the database layer when the program starts.

#include <cstdio>
#include <cstring>

#include "char/char_base.h"
#include "char/keshsv_proto.h"
#include "core/console.h"
#include "core/translate.h"
#include "db/db_replies.h"
#include "db/db_services.h"
#include "net/char_login.h"
#include "net/connect.h"
#include "net/kwel_send.h"

namespace {

void endLoginStep(int fd) {
    ConnectTable[fd].loginState = LOGIN_NONE;
}

bool closeConnection(int fd) {
    if (!ConnectTable || fd < 0 || fd >= ConnectTableSize || !ConnectTable[fd].use) return false;
    ConnectTable[fd].closed = 1;
    return true;
}

// DZ <result:s> <registNumber:i> <text:s>, after the console lines of a connection that holds a
// character already (it should not, while it creates one).
void answerCreated(int fd, const DbJob& job, const char* result, int registNumber) {
    const Connect& c = ConnectTable[fd];
    if (c.chara) {
        CONSOLE_printf("%s",
                       TRANSLATE_format(nullptr, 0, 2031, fd, c.cdkey, job.fd, job.cdkey,
                                        CHAR_getInt(c.chara, CHAR_FD), CHAR_getChar(c.chara, CHAR_CDKEY)));
        if (std::strcmp(c.cdkey, job.cdkey) != 0)
            CONSOLE_printf("%s", TRANSLATE_format(nullptr, 0, 2032, job.text ? job.text : ""));
    }
    CONSOLE_printf("NewChar fd=%d cdkey=%s\n", fd, job.cdkey);
    kwelproto_DZ_send(fd, result, registNumber, job.text ? job.text : "");
}

// hPUd "failed" <text:s>
void answerLoginFailed(int fd, const char* text) {
    kwelproto_hPUd_send(fd, "failed", text);
}

// HMNy <result:s> <text:s>, once the connection has let go of the character that logged out.
void answerLogout(int fd, const char* result, const char* text) {
    ConnectTable[fd].chara = nullptr;
    kwelproto_HMNy_send(fd, result, text);
}

// ACUCheckReq <serverName:s> <cdkey:s>: asks the companion server to check the lock of the server
// that holds the account.
void lockNotice(const char* serverName, const char* cdkey) {
    if (!KeshConnected || KeshLinkFd < 0) return;
    char line[256 + 2];  // the sender appends the line end and its terminator
    std::snprintf(line, 256, "ACUCheckReq %s", keshsvproto_wrapString(serverName));
    const size_t used = std::strlen(line);
    std::snprintf(line + used, 256 - used, "%s", keshsvproto_wrapString(cdkey));
    keshsvproto_Send(KeshLinkFd, line);
}

const DbReplies kReplies{
    .findBySerial = CONNECT_findBySerial,
    .endLoginStep = endLoginStep,
    .closeConnection = closeConnection,
    .charList = kwelproto_Daj_send,  // Daj <code:i> <text:s>
    .charCreated = answerCreated,
    .charDeleted = kwelproto_oy_send,  // oy <result:s> <text:s>
    .loginFailed = answerLoginFailed,
    .enterWorld = LoginEvent,
    .logoutDone = answerLogout,
    .lockNotice = lockNotice,
};

struct RepliesInstaller {
    RepliesInstaller() { DB_setReplies(kReplies); }
} g_installReplies;

}  // namespace

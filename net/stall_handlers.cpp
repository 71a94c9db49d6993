// Handlers of the client messages that open, browse, buy from and close a player stall.

#include "char/char_base.h"
#include "char/stall.h"
#include "core/console.h"
#include "net/connect.h"
#include "net/kwel_dispatch.h"
#include "net/kwel_send.h"

namespace {

// The player of the connection, or null after the warning line naming the connection.
Chara* playerOf(int fd, const char* line) {
    Chara* c = CONNECT_getCharaInWorld(fd);
    if (c && CHAR_getPlayerExt(c)) return c;
    CONSOLE_warnTag();
    CONSOLE_printf(line, fd);
    return nullptr;
}

}  // namespace

// ylGN <name:s> <description:s> <prices:s>: the player opens a stall where it stands.
void kwelproto_ylGN_recv(int fd, const KwelArgs& a) {
    Chara* c = playerOf(fd, "\nSTALLSTART: from client Recv StallStart ch is invalid[%d]\n");
    if (c) STALL_Start(c, a.s(1), a.s(2), a.s(3));
}

// ElVN <object:i>: the player browses the stall of the character of that object.
void kwelproto_ElVN_recv(int fd, const KwelArgs& a) {
    Chara* c = playerOf(fd, "\nSTALLBROWSE: from client Recv StallBrowse ch is invalid[%d]\n");
    if (c) STALL_Browse(c, a.i(1));
}

// wAo <position:i>: the player buys the pet (0-4) or item (8-27) of the stall it browsed last.
void kwelproto_wAo_recv(int fd, const KwelArgs& a) {
    Chara* c = playerOf(fd, "\nSTALLBUY: from client Recv StallBuy ch is invalid[%d]\n");
    if (c) STALL_Buy(c, a.i(1));
}

// JMh: the player closes its stall.
void kwelproto_JMh_recv(int fd, const KwelArgs&) {
    Chara* c = CONNECT_getCharaInWorld(fd);
    if (!c || !CHAR_getPlayerExt(c)) {
        if (CONNECT_checkFd(fd)) kwelproto_KXhH_send(fd, 100);
        CONSOLE_warnTag();
        CONSOLE_printf("\nSTALLEND: from client Recv StallEnd ch is invalid[%d]\n", fd);
        return;
    }
    STALL_End(c);
}

// Handlers of the client messages that send a pet with a letter to a card holder or a guild member.

#include "char/char_base.h"
#include "char/petmail.h"
#include "net/connect.h"
#include "net/kwel_dispatch.h"

namespace {

Chara* playerOf(int fd) {
    if (!CONNECT_checkFd(fd)) return nullptr;
    Chara* c = ConnectTable[fd].chara;
    if (!c || !CHAR_CheckCharPointer(c) || !CHAR_getPlayerExt(c)) return nullptr;
    return c;
}

}  // namespace

// rMsv <target:i> <petSlot:i> <itemSlot:i> <text:s> <option:i>: pet mail to a card of the address book
// (or a guild member with option bit 0x100).
void kwelproto_rMsv_recv(int fd, const KwelArgs& a) {
    Chara* c = playerOf(fd);
    if (!c) return;
    PETMAIL_ClientSend(c, a.i(1), a.i(2), a.i(3), a.s(4), a.i(5));
}

// PfqV <member:i> <petSlot:i> <itemSlot:i> <text:s> <option:i>: pet mail to a guild member, for a
// logged-in connection only.
void kwelproto_PfqV_recv(int fd, const KwelArgs& a) {
    Chara* c = playerOf(fd);
    if (!c || ConnectTable[fd].state != CONNECT_STATE_LOGIN || ConnectTable[fd].loginState != LOGIN_IN_WORLD)
        return;
    PETMAIL_ClientSend(c, a.i(1), a.i(2), a.i(3), a.s(4), a.i(5) | PETMAIL_OPTION_GUILD);
}

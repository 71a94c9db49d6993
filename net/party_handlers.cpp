// The client's party message: leaving the party or asking to join the players in front.

#include "char/char_base.h"
#include "char/char_services.h"
#include "char/char_walk.h"
#include "net/connect.h"
#include "net/kwel_dispatch.h"

namespace {

constexpr int kModeLeave = 0;
constexpr int kModeJoin = 1;

}  // namespace

// zn <x:i> <y:i> <mode:i>: mode 0 leaves the party, mode 1 asks to join; other modes do nothing.
void kwelproto_zn_recv(int fd, const KwelArgs& a) {
    if (!CONNECT_checkFd(fd)) return;
    const Connect& conn = ConnectTable[fd];
    if (conn.state != CONNECT_STATE_LOGIN || conn.loginState != LOGIN_IN_WORLD) return;
    Chara* c = conn.chara;
    if (!c || !CHAR_CheckCharPointer(c)) return;
    CHAR_setPosition(c, a.i(1), a.i(2));
    if (!CHAR_CheckCharPointer(c)) return;
    const int mode = a.i(3);
    if (mode == kModeLeave)
        CHAR_LeaveParty(c);
    else if (mode == kModeJoin)
        CHAR_JoinPartyRequest(c);
}

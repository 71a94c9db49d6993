// The client's request to watch the battle in front of its character ("IMv").

#include "battle/battle_watch.h"
#include "char/char_base.h"
#include "char/char_walk.h"
#include "net/connect.h"
#include "net/kwel_dispatch.h"

// IMv <x:i> <y:i>: the character stands where the client shows it, then watches what it faces (also
// while it fights: the watch itself refuses a viewer in battle).
void kwelproto_IMv_recv(int fd, const KwelArgs& a) {
    if (!CONNECT_checkFd(fd)) return;
    Chara* c = ConnectTable[fd].chara;
    if (!c || !CHAR_CheckCharPointer(c)) return;
    CHAR_setPosition(c, a.i(1), a.i(2));
    if (!CHAR_CheckCharPointer(c)) return;
    BATTLE_watchFromMap(c);
}

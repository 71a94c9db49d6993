// Handlers of the client messages that move items between the player's slots and bag pages.

#include "char/char_base.h"
#include "char/char_item.h"
#include "net/connect.h"
#include "net/kwel_dispatch.h"

namespace {

// The character behind a connection, when there is a valid one.
Chara* connectionCharacter(int fd) {
    if (!CONNECT_checkFd(fd)) return nullptr;
    Chara* c = ConnectTable[fd].chara;
    return c && CHAR_CheckCharPointer(c) ? c : nullptr;
}

// The character of a connection that is in the game (account logged in, character in the world).
Chara* gameCharacter(int fd) {
    if (!CONNECT_checkFd(fd)) return nullptr;
    const Connect& conn = ConnectTable[fd];
    if (conn.state != CONNECT_STATE_LOGIN || conn.loginState != LOGIN_IN_WORLD) return nullptr;
    return connectionCharacter(fd);
}

}  // namespace

// yi <from:i> <to:i> <count:i>: move, swap, equip, take off, merge or split; bag slots are of the
// page shown.
void kwelproto_yi_recv(int fd, const KwelArgs& a) {
    Chara* c = gameCharacter(fd);
    if (!c || c->data[CHAR_WHICHTYPE] != CHAR_TYPEPLAYER || c->data[CHAR_BATTLEMODE] != 0) return;
    CHAR_moveItem(c, CHAR_clientSlotToAbsolute(c, a.i(1)), CHAR_clientSlotToAbsolute(c, a.i(2)), a.i(3));
}

// SWITM <page:i>: show another bag page.
void kwelproto_SWITM_recv(int fd, const KwelArgs& a) {
    Chara* c = connectionCharacter(fd);
    if (!c) return;
    CHAR_switchBagPage(c, a.i(1));
}

// SWITMP <from:i> <page:i> <to:i>: move an item of the page shown to a slot of another page (to -1:
// its first empty slot).
void kwelproto_SWITMP_recv(int fd, const KwelArgs& a) {
    Chara* c = connectionCharacter(fd);
    if (!c) return;
    CHAR_moveItemToBagPage(c, c->data[CHAR_SHOWNBAGPAGE], a.i(1), a.i(2), a.i(3));
}

// SWITMP2 <fromPage:i> <from:i> <page:i> <to:i>: the same from a given page.
void kwelproto_SWITMP2_recv(int fd, const KwelArgs& a) {
    Chara* c = connectionCharacter(fd);
    if (!c) return;
    CHAR_moveItemToBagPage(c, a.i(1), a.i(2), a.i(3), a.i(4));
}

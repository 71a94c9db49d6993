// The client's album requests: an entry's details (kza, answered with dM) and an entry's text (LaR,
// answered with Dn), each only for an entry the player has.

#include "char/char_album.h"
#include "char/char_base.h"
#include "net/connect.h"
#include "net/kwel_dispatch.h"
#include "net/kwel_send.h"

namespace {

Chara* gatedCharacter(int fd) {
    if (!CONNECT_checkFd(fd)) return nullptr;
    const Connect& conn = ConnectTable[fd];
    if (conn.state != CONNECT_STATE_LOGIN || conn.loginState != LOGIN_IN_WORLD) return nullptr;
    Chara* c = conn.chara;
    return c && CHAR_CheckCharPointer(c) && c->data[CHAR_USE] ? c : nullptr;
}

}  // namespace

// kza <entry:i>
void kwelproto_kza_recv(int fd, const KwelArgs& a) {
    if (Chara* c = gatedCharacter(fd)) CHAR_sendAlbumEntry(c, a.i(1));
}

// LaR <entry:i>
void kwelproto_LaR_recv(int fd, const KwelArgs& a) {
    Chara* c = gatedCharacter(fd);
    if (!c) return;
    const int number = a.i(1);
    const int out = CONNECT_getFdFromChar(c);
    AlbumEntry entry{};
    if (out < 0 || !CHAR_hasAlbumBit(c, number) || !CHAR_findAlbumEntry(number, &entry)) return;
    kwelproto_Dn_send(out, number, entry.text);
}

// The client's album requests: an entry's details (kza, answered with dM) and an entry's text (LaR,
// answered with Dn), each only for an entry the player has.

#include "char/char_album.h"
#include "char/char_base.h"
#include "net/connect.h"
#include "net/kwel_dispatch.h"
#include "net/kwel_send.h"

// kza <entry:i>
void kwelproto_kza_recv(int fd, const KwelArgs& a) {
    if (Chara* c = CONNECT_getCharaInWorld(fd)) CHAR_sendAlbumEntry(c, a.i(1));
}

// LaR <entry:i>
void kwelproto_LaR_recv(int fd, const KwelArgs& a) {
    Chara* c = CONNECT_getCharaInWorld(fd);
    if (!c) return;
    const int number = a.i(1);
    const int out = CONNECT_getFdFromChar(c);
    AlbumEntry entry{};
    if (out < 0 || !CHAR_hasAlbumBit(c, number) || !CHAR_findAlbumEntry(number, &entry)) return;
    kwelproto_Dn_send(out, number, entry.text);
}

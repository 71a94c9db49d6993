// The lookup of the character that a field message speaks for.

#include "net/field_actor.h"

#include "char/char_base.h"
#include "char/char_walk.h"
#include "net/connect.h"
#include "net/kwel_dispatch.h"

Chara* kwelproto_placedActor(int fd, const KwelArgs& a) {
    Chara* c = CONNECT_getCharaInWorld(fd);
    if (!c) return nullptr;
    CHAR_setPosition(c, a.i(1), a.i(2));
    return CHAR_CheckCharPointer(c) ? c : nullptr;
}

Chara* kwelproto_fieldActor(int fd, const KwelArgs& a) {
    Chara* c = kwelproto_placedActor(fd, a);
    return c && c->data[CHAR_BATTLEMODE] == 0 ? c : nullptr;
}

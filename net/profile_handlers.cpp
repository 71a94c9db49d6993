// The handlers of the client messages that edit and publish a player's own profile.

#include "char/char_base.h"
#include "char/char_profile.h"
#include "char/char_view.h"
#include "core/util.h"
#include "net/connect.h"
#include "net/kwel_dispatch.h"

namespace {

// Choice i and its text come as fields 1 + 2i and 2 + 2i; the introduction is field 7.
constexpr int kIntroField = 7;

}  // namespace

// Ot <choice1:i> <text1:s> <choice2:i> <text2:s> <choice3:i> <text3:s> <intro:s>: the player edits its
// profile. Nothing changes while its stall is open; an open profile moves its counts to the new choices.
void kwelproto_Ot_recv(int fd, const KwelArgs& a) {
    Chara* c = CONNECT_getCharaInWorld(fd);
    CharaPlayerExt* ext = c ? CHAR_getPlayerExt(c) : nullptr;
    if (!ext || ext->stall.seq != 0) return;
    CharaProfile& p = ext->profile;
    if (p.open) PROFILE_DecCount(ext);
    for (int i = 0; i < PROFILE_CHOICES; ++i) p.choice[i] = a.i(1 + 2 * i);
    if (p.open) PROFILE_IncCount(ext);
    for (int i = 0; i < PROFILE_CHOICES; ++i) STRCPYSAFE(p.text[i], sizeof p.text[i], a.s(2 + 2 * i));
    STRCPYSAFE(p.intro, sizeof p.intro, a.s(kIntroField));
}

// lz <publish:i>: the player makes its profile public (not 0) or private; the counts follow and
// the players around see the changed object.
void kwelproto_lz_recv(int fd, const KwelArgs& a) {
    if (!CONNECT_checkFd(fd)) return;
    Chara* c = ConnectTable[fd].chara;
    CharaPlayerExt* ext = c && CHAR_CheckCharPointer(c) ? CHAR_getPlayerExt(c) : nullptr;
    if (!ext) return;
    const int publish = a.i(1);
    // Compared as on/off: a second "publish" with another non-zero value must not count twice.
    if ((publish != 0) == (ext->profile.open != 0)) return;
    if (publish != 0)
        PROFILE_IncCount(ext);
    else
        PROFILE_DecCount(ext);
    ext->profile.open = publish;
    CHAR_sendObjectToAround(c->data[CHAR_OBJINDEX]);
}

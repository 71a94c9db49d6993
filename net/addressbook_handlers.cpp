// The client's address-book messages: mail (CV), card deletion (FPkR), card exchange with the player in
// front (vcAz), and the nickname (ACwB), which also refreshes the player's published card.

#include <cstdlib>
#include <cstring>

#include "char/addressbook.h"
#include "char/char_base.h"
#include "char/char_services.h"
#include "char/char_view.h"
#include "char/char_walk.h"
#include "core/codepage.h"
#include "core/util.h"
#include "net/connect.h"
#include "net/kwel_dispatch.h"

namespace {

constexpr int kGroupMailBit = 0x400;
constexpr int kGroupMailOnlineMask = 0x3ff;
constexpr int kStatusMaskNickname = 0x40000000;

}  // namespace

// CV <card or group bits:i> <text:s> <option:i>
void kwelproto_CV_recv(int fd, const KwelArgs& a) {
    Chara* c = CONNECT_getCharaInWorld(fd);
    if (!c) return;
    const int target = a.i(1);
    if (target & kGroupMailBit)
        ADDRESSBOOK_ClientGroupMail(c, target & kGroupMailOnlineMask, a.s(2), a.i(3));
    else
        ADDRESSBOOK_ClientMail(c, target, a.s(2), a.i(3));
}

// FPkR <card:i>
void kwelproto_FPkR_recv(int fd, const KwelArgs& a) {
    Chara* c = CONNECT_getCharaInWorld(fd);
    if (!c || c->data[CHAR_WHICHTYPE] != CHAR_TYPEPLAYER) return;
    ADDRESSBOOK_clientDeleteCard(c, a.i(1));
}

// vcAz <x:i> <y:i>
void kwelproto_vcAz_recv(int fd, const KwelArgs& a) {
    Chara* c = CONNECT_getCharaInWorld(fd);
    if (!c) return;
    CHAR_setPosition(c, a.i(1), a.i(2));
    ADDRESSBOOK_ClientExchangeCard(c);
}

// ACwB <nickname:s>
void kwelproto_ACwB_recv(int fd, const KwelArgs& a) {
    Chara* c = CONNECT_getCharaInWorld(fd);
    if (!c || CHAR_getFlg(__FILE__, __LINE__, c, CHAR_FLG_DIED)) return;
    // The round trip through UTF-8 replaces what the server's code page cannot hold.
    char* utf8 = ICONV_toUtf8(a.s(1), nullptr, ICONV_localCodePage());
    char* local = utf8 ? ICONV_utf8ToLocale(utf8) : nullptr;
    char nickname[CHAR_STRING_LEN] = {};  // at most 31 bytes, never half a character
    UTIL_strncpyDbcs(nickname, local ? local : "", sizeof nickname, 1);
    std::free(local);
    std::free(utf8);
    std::memcpy(CHAR_getChar(c, CHAR_OWNTITLE), nickname, sizeof nickname);
    CHAR_sendObjectToAround(c->data[CHAR_OBJINDEX]);
    CHAR_sendStatus(c, kStatusMaskNickname);
    CHAR_updateAddressBookEntry(c, 1);
}

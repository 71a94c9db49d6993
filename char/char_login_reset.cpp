// The return of a logged-in player to the state of a fresh login, and the option switches its client
// shows.

#include "char/char_login_reset.h"

#include "char/char_base.h"
#include "char/char_services.h"
#include "net/connect.h"
#include "net/kwel_send.h"

namespace {

constexpr const char* kSrc = "char/char_login_reset";

CharLoginReturn LoginReturn = nullptr;

// The client's bit of each option switch.
struct OptionBit {
    int flag;
    int bit;
};
constexpr OptionBit kOptionBits[] = {
    {CHAR_FLG_PARTY, 1}, {CHAR_FLG_DUEL, 4},   {CHAR_FLG_PARTYCHAT, 8},
    {CHAR_FLG_CARD, 16}, {CHAR_FLG_TRADE, 32}, {CHAR_FLG_GUILD, 64},
};

}  // namespace

void CHAR_setLoginReturn(CharLoginReturn fn) {
    LoginReturn = fn;
}

void CHAR_sendOptionFlags(Chara* chara) {
    int mask = 0;
    for (const OptionBit& o : kOptionBits)
        if (CHAR_getFlg(kSrc, __LINE__, chara, o.flag)) mask |= o.bit;
    const int fd = chara->data[CHAR_FD];
    if (CONNECT_checkFd(fd)) kwelproto_SkBD_send(fd, mask);
}

int CHAR_resetLoginState(Chara* chara) {
    // A character gone meanwhile was not returned: no success to report.
    if (!chara || !CHAR_CheckCharPointer(chara) || !chara->data[CHAR_USE] || !LoginReturn) return 0;
    return LoginReturn(chara);
}

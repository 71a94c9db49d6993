// The return of a logged-in player to the state of a fresh login, and the option switches its client
// shows.

#include "char/char_login_reset.h"

#include "battle/battle_services.h"
#include "char/char_base.h"
#include "char/char_services.h"
#include "char/char_status.h"
#include "net/connect.h"
#include "net/kwel_send.h"

namespace {

constexpr const char* kSrc = "char/char_login_reset";

// The switches a login turns off: they hold only for the session that turned them on.
constexpr int kSessionFlags[] = {CHAR_FLG_BATTLEINFO, CHAR_FLG_DUEL, CHAR_FLG_CARD, CHAR_FLG_TRADE};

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

void CHAR_sendOptionFlags(Chara* chara) {
    int mask = 0;
    for (const OptionBit& o : kOptionBits)
        if (CHAR_getFlg(kSrc, __LINE__, chara, o.flag)) mask |= o.bit;
    const int fd = chara->data[CHAR_FD];
    if (CONNECT_checkFd(fd)) kwelproto_SkBD_send(fd, mask);
}

int CHAR_resetLoginState(Chara* chara) {
    if (!chara || !CHAR_CheckCharPointer(chara)) return 1;
    if (chara->data[CHAR_BATTLEMODE] != 0) BATTLE_leaveAtLogout(chara);
    CHAR_updateParameters(chara);
    for (int flag : kSessionFlags) CHAR_offFlg(kSrc, __LINE__, chara, flag);
    if (CharaPlayerExt* ext = CHAR_getPlayerExt(chara))
        for (int i = 0; i < CHAR_MAXPETHAVE; ++i) {
            Chara* pet = ext->pets[i];
            if (!pet) continue;
            pet->data[CHAR_BATTLEMODE] = 0;
            pet->data[CHAR_BATTLEINDEX] = -1;
            CHAR_offFlg(kSrc, __LINE__, pet, CHAR_FLG_DIED);
            CHAR_sendIsSy(chara, i, -1);
        }
    CHAR_sendOptionFlags(chara);
    return 1;
}

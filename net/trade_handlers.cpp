// Handlers of the client messages of the face-to-face trade: the partner list, the choice of a partner,
// the offer, the confirmation and the cancellation.

#include "char/char_base.h"
#include "char/trade.h"
#include "net/connect.h"
#include "net/kwel_dispatch.h"

namespace {

// The player of a connection that is in the world, or null (the message is then ignored).
Chara* traderOf(int fd) {
    if (!CONNECT_checkFd(fd)) return nullptr;
    return CONNECT_getCharaInWorld(fd);
}

}  // namespace

// ixH: the list of players the sender may trade with.
void kwelproto_ixH_recv(int fd, const KwelArgs&) {
    if (Chara* c = traderOf(fd)) TRADE_FindPartners(fd, c);
}

// QeuC <row:i>: asks the player of that row of the last list to trade.
void kwelproto_QeuC_recv(int fd, const KwelArgs& a) {
    if (Chara* c = traderOf(fd)) TRADE_ChoosePartner(fd, c, a.i(1));
}

// aiAb <items:s> <pets:s> <gold:i>: the sender's offer, locked.
void kwelproto_aiAb_recv(int fd, const KwelArgs& a) {
    if (Chara* c = traderOf(fd)) TRADE_SetOffer(fd, c, a.s(1), a.s(2), a.i(3));
}

// OU <value:i>: not 0 confirms the trade, 0 cancels it.
void kwelproto_OU_recv(int fd, const KwelArgs& a) {
    if (Chara* c = traderOf(fd)) TRADE_Confirm(fd, c, a.i(1));
}

// suI: cancels the trade.
void kwelproto_suI_recv(int fd, const KwelArgs&) {
    if (Chara* c = traderOf(fd)) TRADE_Cancel(fd, c);
}

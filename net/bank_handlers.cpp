// Handler of the client message that turns the open bank window to another page.

#include "char/char_base.h"
#include "core/game_rules.h"
#include "net/connect.h"
#include "net/kwel_dispatch.h"
#include "npc/npc_bankman.h"

namespace {

constexpr int kBankPageItems = 20;

}  // namespace

// rh <page:i>: the 1-based bank page to show, cut to the bank's pages and to those the player's bank
// item places fill.
void kwelproto_rh_recv(int fd, const KwelArgs& a) {
    if (!CONNECT_checkFd(fd)) return;
    Chara* c = ConnectTable[fd].chara;
    if (!c || !CHAR_CheckCharPointer(c) || !CHAR_getPlayerExt(c)) return;
    int page = a.i(1);
    if (page > GameRules.bankpage) page = GameRules.bankpage;
    if (page < 1) page = 1;
    const int filled = (c->data[CHAR_MAXPOOLITEMHAVELIMIT] + kBankPageItems - 1) / kBankPageItems;
    if (page > filled) page = filled;
    // A bank maximum that fills no page still shows the first one, never a page before it.
    if (page < 1) page = 1;
    NPC_BankmanTurnPage(c, page - 1);
}

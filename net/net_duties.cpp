// The network layer's duties in a main-loop pass: the socket rounds and the input pass, the check
// that each player's client reports its timing, and the periodic saves of the players in the world.

#include "battle/battle_services.h"
#include "char/char_base.h"
#include "char/char_services.h"
#include "core/console.h"
#include "core/server.h"
#include "core/setup_config.h"
#include "net/connect.h"
#include "net/kwel_dispatch.h"
#include "net/net_services.h"
#include "net/output.h"

namespace {

// The client must report its timing (DE) by its due time plus fcwait seconds: the due time is the
// one the report handler keeps (set at login and moved on by each report). Reported on every pass
// until a report comes. Returns false when the connection was marked closed and the player's other steps are
// skipped.
bool clientTimingCheck(Chara* c) {
    CharaPlayerExt* ext = CHAR_getPlayerExt(c);
    if (CHAR_isDummy(c)) {
        if (!ext || ext->battleResetRequest != 1) return true;
        ext->battleResetRequest = 0;
        BATTLE_ResetCharaBattleState(c);
        if (CHAR_isDummy(c)) return true;
    }
    if (!SetupConfig.fctime || !SetupConfig.fccount || !SetupConfig.fcwait) return true;
    if (CHAR_getWorkFlg(__FILE__, __LINE__, c, CHAR_WORKFLG_DEBUGMODE)) return true;
    int fd = CONNECT_getFdFromChar(c);
    if (fd < 0) return true;
    Connect& conn = ConnectTable[fd];
    int32_t& due = conn.loginTime;
    if (due == 0) {
        due = NowTime.sec + SetupConfig.fctime;
        return true;
    }
    if (static_cast<uint32_t>(due + SetupConfig.fcwait) < static_cast<uint32_t>(NowTime.sec)) {
        CONSOLE_printf("%s:%s:%s\n", conn.cdkey, CHAR_getChar(c, CHAR_NAME), "Client not send FC");
        if (SetupConfig.unfairuserdown == 1) {
            conn.closed = 1;
            return false;
        }
    }
    return true;
}

// The characters' per-player duties reach the connections only through this check.
struct ClientCheckInstaller {
    ClientCheckInstaller() { CHAR_setClientCheck(clientTimingCheck); }
} g_installClientCheck;

}  // namespace

void CONNECT_runNetworkPass() {
    CONNECT_acceptNew();
    for (int round = 0; round < 10; ++round) {
        CONNECT_readAll();
        CONNECT_sendQueued();
        CONNECT_flushAll();
    }
    CONNECT_processReceived();
}

void CONNECT_periodicSaves() {
    for (int fd = 0; fd < ConnectHighWater && fd < ConnectTableSize; ++fd) {
        Connect& conn = ConnectTable[fd];
        if (conn.use != 1 || conn.closed != 0 || conn.loginState != LOGIN_IN_WORLD) continue;
        if (SetupConfig.CharSaveinterval >= NowTime.sec - conn.saveTime.sec) continue;
        conn.saveTime = NowTime;
        if (CHAR_CheckCharPointer(conn.chara)) CHAR_charSave(conn.chara);
    }
}

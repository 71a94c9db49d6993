// The companion-link steps of start-up: open the link (or make the built-in store), the companion
// protocol, the link's buffers, the server login, and the re-connect thread for a server left without it.
#include "char/keshsv_proto.h"
#include "core/console.h"
#include "core/game_rules.h"
#include "core/setup_config.h"
#include "net/connect.h"
#include "net/net_services.h"

namespace {

// The companion link's descriptor between the companion steps (-1: none).
int CompanionFd = -1;

void closeCompanion() {
    if (CompanionFd >= 0) CONNECT_closeFd(CompanionFd);
    CompanionFd = -1;
}

}  // namespace

int NET_startupCompanion() {
    if (GameRules.embeddedkeshsv != 0) {
        KESHSV_InitEmbedded();
        CompanionFd = -1;
    } else {
        CompanionFd = NET_connectServer(SetupConfig.keshservport);
    }
    return 1;
}

int NET_startupCompanionProtocol() {
    if (keshsvproto_initClient() >= 0) return 1;
    closeCompanion();
    return 0;
}

int NET_startupCompanionBuffers() {
    if (CONNECT_allocKeshRB(CompanionFd) && CONNECT_allocKeshWB(CompanionFd)) return 1;
    closeCompanion();
    return 0;
}

int NET_startupCompanionLogin() {
    if (CompanionFd >= 0) {
        CONNECT_linkStartup(CompanionFd);
        CONSOLE_msg(149);
        keshsvproto_ACServerLogin_send(CompanionFd, SetupConfig.servernumber);
    } else if (GameRules.embeddedkeshsv == 0) {
        CONNECT_linkStartup(-1);
        CONSOLE_warnTag();
        CONSOLE_msg(147, SetupConfig.keshserv, static_cast<int>(SetupConfig.keshservport));
    }
    return 1;
}

void NET_startupCompanionReconnect() {
    if (KeshLinkFd < 0 && GameRules.embeddedkeshsv == 0 && KeshReconnecting.load() == 0)
        NET_startKeshReconnect();
}

// The random-encounter start that walking uses, the duel challenge of the player in front and the
// client's option flags.

#include "net/encounter_handlers.h"

#include <cstdio>
#include <cstring>

#include "battle/battle_services.h"
#include "char/char_base.h"
#include "char/char_services.h"
#include "char/char_view.h"
#include "char/char_walk.h"
#include "core/console.h"
#include "core/translate.h"
#include "map/map_object.h"
#include "net/connect.h"
#include "net/kwel_dispatch.h"
#include "net/kwel_send.h"

namespace {

constexpr int kMsgEncounterError = 1333;
constexpr int kMsgEncounterFailed = 1337;
constexpr int kMsgNobodyThere = 1329;
constexpr int kMsgDuelFailed = 1330;
constexpr int kMsgNoOpponent = 1331;
constexpr int kMsgWhichOpponent = 1332;
constexpr int kMsgInParty = 1334;
constexpr int kMsgAlone = 1335;
constexpr int kMsgWindowTooLong = 1957;

constexpr int kIncenseAvoided = 11;
constexpr int kWorkFlagNoDuel = 22;  // a player that may not be challenged
constexpr int kFrontObjectsMax = 20;
constexpr int kDuelWindowType = 2;
constexpr int kDuelWindowButtons = 2;
constexpr int kDuelWindowNumber = 2;
constexpr int kDuelWindowTextMax = 1024;

// Option bits of "dcMv" and the persistent flag each one sets (bit 1 is only echoed).
struct OptionBit {
    int bit;
    int flag;
};
constexpr OptionBit kOptionBits[] = {
    {0, CHAR_FLG_PARTY}, {2, CHAR_FLG_DUEL},  {3, CHAR_FLG_PARTYCHAT},
    {4, CHAR_FLG_CARD},  {5, CHAR_FLG_TRADE}, {6, CHAR_FLG_GUILD},
};

// The duel candidates of a player, kept in its player block and read back by the answer to the choice
// window.
Chara** candidatesOf(const Chara* c) {
    CharaPlayerExt* ext = CHAR_getPlayerExt(c);
    return ext ? ext->duelCandidates : nullptr;
}

bool inWorld(int fd) {
    if (!CONNECT_checkFd(fd)) return false;
    const Connect& conn = ConnectTable[fd];
    return conn.state == CONNECT_STATE_LOGIN && conn.loginState == LOGIN_IN_WORLD;
}

void failEncounter(int fd, Chara* c) {
    kwelproto_dAgg_send(fd, 0, 0);
    if (c) CHAR_sendSystemMessage(c, TRANSLATE_getText(kMsgEncounterFailed));
}

void failDuel(int fd, Chara* c, int message) {
    kwelproto_dAgg_send(fd, 0, 0);
    CHAR_sendSystemMessage(c, TRANSLATE_getText(message));
}

bool duelWilling(Chara* c) {
    return c->data[CHAR_BATTLEMODE] == 0 && ((c->data[CHAR_WORKFLG] >> kWorkFlagNoDuel) & 1) == 0 &&
           CHAR_getFlg(__FILE__, __LINE__, c, CHAR_FLG_DUEL);
}

void sendDuelChoice(int fd, Chara** list, int n) {
    char text[kDuelWindowTextMax + 1];
    std::snprintf(text, sizeof text, "%s", TRANSLATE_getText(kMsgWhichOpponent));
    for (int i = 0; i < n; ++i) {
        char line[256];
        const char* party =
            TRANSLATE_getText(list[i]->data[CHAR_PARTYMODE] != CHAR_PARTY_NONE ? kMsgInParty : kMsgAlone);
        std::snprintf(line, sizeof line, "%s [%s]\n", CHAR_getChar(list[i], CHAR_NAME), party);
        if (std::strlen(text) + std::strlen(line) > kDuelWindowTextMax) {
            CONSOLE_printf("%s", TRANSLATE_format(nullptr, 0, kMsgWindowTooLong, __FILE__, __LINE__));
            break;
        }
        std::strcat(text, line);
    }
    kwelproto_BZ_send(fd, kDuelWindowType, kDuelWindowButtons, kDuelWindowNumber, -1, text);
}

// Walking reaches the encounter start through the character layer's hook.
struct EncountStartInstaller {
    EncountStartInstaller() { CHAR_setEncountStart(CHAR_encountByFd); }
} encountStartInstaller;

}  // namespace

Chara* CHAR_getDuelCandidate(const Chara* chara, int n) {
    if (!chara || n < 0 || n >= CHAR_DUELLISTMAX) return nullptr;
    Chara** list = candidatesOf(chara);
    return list ? list[n] : nullptr;
}

void CHAR_encountByFd(int fd, int x, int y) {
    if (!inWorld(fd)) return;
    Chara* c = ConnectTable[fd].chara;
    if (!c || !CHAR_CheckCharPointer(c)) {
        CONSOLE_printf("%s:%d Error %s:%d from %s:%d \n", __FILE__, __LINE__, __FILE__, __LINE__, __FILE__,
                       __LINE__);
        // The client still hears that no battle starts; there is nobody to tell the line to.
        kwelproto_dAgg_send(fd, 0, 0);
        return;
    }
    if (CHAR_getWorkFlg(__FILE__, __LINE__, c, CHAR_WORKFLG_NOENCOUNT)) {
        kwelproto_dAgg_send(fd, 0, 0);
        return;
    }
    if (c->data[CHAR_PARTYMODE] == CHAR_PARTY_CLIENT) {
        failEncounter(fd, c);
        return;
    }
    CHAR_setPosition(c, x, y);
    // The walker is its own opponent: no NPC or object set this battle up.
    const int code = BATTLE_CreateVsEnemy(c, 0, c);
    if (code == 0) {
        BATTLE_startLinkedWatch(c);  // a character following it watches
        return;
    }
    if (code != kIncenseAvoided)
        CONSOLE_printf("%s", TRANSLATE_format(nullptr, 0, kMsgEncounterError, code, c->data[CHAR_PARTYMODE],
                                              c->data[CHAR_BATTLEMODE]));
    failEncounter(fd, c);
}

// ik <x:i> <y:i>: challenges the player in front to a duel, or offers a choice of several.
void kwelproto_ik_recv(int fd, const KwelArgs& a) {
    Chara* c = CONNECT_getCharaInWorld(fd);
    if (!c || c->data[CHAR_PARTYMODE] == CHAR_PARTY_CLIENT) return;
    CHAR_setPosition(c, a.i(1), a.i(2));
    Chara** list = candidatesOf(c);
    if (!list) return;
    for (int i = 0; i < CHAR_DUELLISTMAX; ++i) list[i] = nullptr;

    const CharDirectionStep step = CHAR_directionTable[c->data[CHAR_DIR] & 7];
    int objects[kFrontObjectsMax];
    const int found =
        CHAR_getObjectsAtPoint(objects, kFrontObjectsMax, c->data[CHAR_MAPID], c->data[CHAR_FLOOR],
                               c->data[CHAR_X] + step.dx, c->data[CHAR_Y] + step.dy);
    int n = 0;
    bool playersThere = false;
    for (int i = 0; i < found && n < CHAR_DUELLISTMAX; ++i) {
        const ObjectRecord& o = ObjectTable[objects[i]];
        if (o.type != OBJTYPE_CHARA) continue;
        Chara* t = CHAR_getCharPointer(o.index);
        if (!t || !CHAR_CheckCharPointer(t) || t->data[CHAR_WHICHTYPE] != CHAR_TYPEPLAYER) continue;
        playersThere = true;
        if (duelWilling(t)) list[n++] = t;
    }
    if (n == 0) {
        failDuel(fd, c, playersThere ? kMsgDuelFailed : kMsgNoOpponent);
        return;
    }
    if (n == 1) {
        Chara* target = CHAR_duelStandIn(list[0]);
        if (target && c->data[CHAR_BATTLEMODE] == 0 && target->data[CHAR_BATTLEMODE] == 0 &&
            BATTLE_CreateVsPlayer(c, target) == 0) {
            BATTLE_startLinkedWatch(c);  // a character following it watches
            return;
        }
        failDuel(fd, c, kMsgNobodyThere);
        return;
    }
    sendDuelChoice(fd, list, n);
}

// dcMv <flags:i>  ->  SkBD <flags:i>: the client's option switches.
void kwelproto_dcMv_recv(int fd, const KwelArgs& a) {
    if (!inWorld(fd)) return;
    const int flags = a.i(1);
    Chara* c = ConnectTable[fd].chara;
    if (c) {
        // CHAR_onFlg / CHAR_offFlg leave a character not in use alone and print its error line.
        for (const OptionBit& o : kOptionBits) {
            if (flags & (1 << o.bit))
                CHAR_onFlg(__FILE__, __LINE__, c, o.flag);
            else
                CHAR_offFlg(__FILE__, __LINE__, c, o.flag);
        }
    }
    kwelproto_SkBD_send(fd, flags);
}

Chara* CHAR_duelStandIn(Chara* c) {
    if (c->data[CHAR_PARTYMODE] != CHAR_PARTY_CLIENT) return c;
    const CharaPlayerExt* ext = CHAR_getPlayerExt(c);
    Chara* leader = ext ? ext->party[0] : nullptr;
    return leader && CHAR_CheckCharPointer(leader) ? leader : nullptr;
}

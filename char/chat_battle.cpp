// The battle and encounter commands of game masters: a random battle on the spot, watching the battle
// in front, encounters off and on, the battle background of the cell, the battle counters and death
// penalty, and the server-wide rescue rate. Every reply goes to the game master alone.

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "battle/battle_services.h"
#include "char/char_base.h"
#include "char/char_services.h"
#include "char/char_walk.h"
#include "char/chat_magic.h"
#include "char/chat_reply.h"
#include "core/server.h"
#include "core/translate.h"
#include "core/util.h"
#include "map/map_floor.h"
#include "net/connect.h"

namespace {

constexpr int kWhite = 0;
constexpr int kYellow = 4;

constexpr int kMsgBadNumber = 590;   // "数字不正确。"
constexpr int kMsgEncounter = 603;   // "遇敌设为 %s"
constexpr int kMsgRescueIs = 1761;   // "目前的救援率为 %d%%。"
constexpr int kMsgRescueSet = 1762;  // "救援率设为 %d%%。"
constexpr uint32_t kPenaltyMax = 5;  // death penalty levels 0-5
constexpr int kStatusPenalty = 0x4000;
constexpr int kStatusAll = -1;
constexpr size_t kFieldSize = 128;
// The battle background candidates among a tile image's attributes.
constexpr int kBackgroundFields[] = {8, 9, 10};

// A game master whose client is in the world: the only state in which a battle may start or be
// watched.
int inWorldFd(const Chara* gm) {
    const int fd = gm->data[CHAR_FD];
    if (!CONNECT_checkFd(fd)) return -1;
    const auto& conn = ConnectTable[fd];
    if (conn.state != CONNECT_STATE_LOGIN || conn.loginState != LOGIN_IN_WORLD) return -1;
    return fd;
}

void sayText(Chara* gm, const char* text) {
    CHAR_sendSystemMessage(gm, text);
}

void sayFormatted(Chara* gm, int id, int value) {
    char text[kChatReplyMessageMax];
    CHAR_sendSystemMessage(gm, TRANSLATE_format(text, sizeof text, id, value));
}

}  // namespace

void CHAR_CHAT_DEBUG_battlein(Chara* gm, const char*) {
    const int fd = inWorldFd(gm);
    if (fd < 0) return;
    CHAR_startEncount(fd, gm->data[CHAR_X], gm->data[CHAR_Y]);
}

void CHAR_CHAT_DEBUG_battlewatch(Chara* gm, const char*) {
    if (inWorldFd(gm) < 0) return;
    if (gm->data[CHAR_WHICHTYPE] != CHAR_TYPEPLAYER || CONNECT_getFdFromChar(gm) < 0) return;
    CHAR_setPosition(gm, gm->data[CHAR_X], gm->data[CHAR_Y]);
    BATTLE_watchFromMap(gm);
}

void CHAR_CHAT_DEBUG_noencount(Chara* gm, const char*) {
    const bool wasOff = CHAR_getWorkFlg(__FILE__, __LINE__, gm, CHAR_WORKFLG_NOENCOUNT) != 0;
    CHAR_setWorkFlg(__FILE__, __LINE__, gm, CHAR_WORKFLG_NOENCOUNT, wasOff ? 0 : 1);
    CHATREPLY_sayMessage(gm, kWhite, kMsgEncounter, wasOff ? "ON" : "OFF");
}

void CHAR_CHAT_DEBUG_battlemap(Chara* gm, const char*) {
    if (!CHATREPLY_liveChara(gm)) return;
    int tile = 0;
    int obj = 0;
    if (!MAP_getTileAndObj(gm->data[CHAR_MAPID], gm->data[CHAR_FLOOR], gm->data[CHAR_X], gm->data[CHAR_Y],
                           &tile, &obj))
        return;
    int attr[3];
    for (int i = 0; i < 3; ++i) attr[i] = MAP_getImageInfo(tile, kBackgroundFields[i]);
    CHATREPLY_sayLine(gm, kWhite, "obj(%d) tile(%d) %d %d %d", obj, tile, attr[0], attr[1], attr[2]);
}

void CHAR_CHAT_DEBUG_infobattle(Chara* gm, const char*) {
    const int32_t* d = gm->data;
    CHATREPLY_sayLine(gm, kYellow, "DeadCount=%d DamageCount=%d KillPetCount=%d Penalty=%d ",
                      d[CHAR_DEADCOUNT], d[CHAR_DAMAGECOUNT], d[CHAR_KILLPETCOUNT], d[CHAR_PENALTY]);
    CHATREPLY_sayLine(gm, kYellow, "DeadPetCount=%d ResurrectPetCount=%d HealPetCount=%d CaptureCount=%d ",
                      d[CHAR_DEADPETCOUNT], d[CHAR_RESURRECTPETCOUNT], d[CHAR_HEALPETCOUNT],
                      d[CHAR_CAPTURECOUNT]);
    CHATREPLY_sayLine(gm, kYellow, "FameGetTime=%d FameGetValue=%d FameAutoDownTime=%d NowTime=%d",
                      d[CHAR_FAMEGETTIME], d[CHAR_FAMEGETVALUE], d[CHAR_FAMEAUTODOWNTIME],
                      static_cast<int>(NowTime.sec));
}

void CHAR_CHAT_DEBUG_setpenalty(Chara* gm, const char* args) {
    // Read unsigned, so a negative level is one far above the highest.
    const auto level = static_cast<uint32_t>(UTIL_atoiClamped(args ? args : ""));
    if (level > kPenaltyMax) {
        sayText(gm, TRANSLATE_getText(kMsgBadNumber));
        return;
    }
    gm->data[CHAR_PENALTY] = static_cast<int32_t>(level);
    CHAR_updateParameters(gm);
    CHAR_sendStatus2(gm, kStatusPenalty);
    CHAR_sendStatus(gm, kStatusAll);
    char text[64];
    std::snprintf(text, sizeof text, "Penalty = %d", static_cast<int>(level));
    sayText(gm, text);
}

void CHAR_CHAT_DEBUG_rescue(Chara* gm, const char* args) {
    char field[kFieldSize] = "";
    UTIL_GETFIELD(args ? args : "", " ", 1, field, sizeof field);
    if (std::strcmp(field, "now") == 0) {
        sayFormatted(gm, kMsgRescueIs, BATTLE_rescueRate);
        return;
    }
    const int rate = UTIL_atoiClamped(field);
    BATTLE_rescueRate = rate < 0 ? 0 : rate;
    sayFormatted(gm, kMsgRescueSet, BATTLE_rescueRate);
}

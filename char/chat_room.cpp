// The house room commands of game masters: taking a house for a time, the time left of one's room,
// and going into one's own room.

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstdio>

#include "char/char_base.h"
#include "char/char_services.h"
#include "char/char_warp.h"
#include "char/chat_magic.h"
#include "char/chat_reply.h"
#include "core/server.h"
#include "map/house.h"
#include "map/map_floor.h"
#include "map/map_services.h"

namespace {

constexpr int kWhite = 0;
constexpr int kMsgRoomWarpFailed = 1790;

// Hours, minutes and seconds of a time left as the room commands show it: a whole hour or minute
// stays in the smaller unit (3600 seconds read 0:60:00, 60 read 0:00:60).
void sayTimeLeft(Chara* gm, int s) {
    const int hours = s > 3600 ? s / 3600 : 0;
    const int r = s > 3600 ? s % 3600 : s;
    const int minutes = r > 60 ? r / 60 : 0;
    const int seconds = r > 60 ? r % 60 : r;
    char line[64];
    std::snprintf(line, sizeof line, "    Rest %d:%02d:%02d", hours, minutes, seconds);
    CHATREPLY_say(gm, line, kWhite);
}

// Reads the next decimal integer of the text as "%d" would, the value held to 32 bits (a formatted scan
// of a number beyond them is undefined); false when none follows.
bool scanInt(const char*& p, int* out) {
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v') ++p;
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(p, &end, 10);
    if (end == p) return false;
    *out = v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int>(v);
    p = end;
    return true;
}

}  // namespace

// [roomset <house id> <seconds>]
void CHAR_CHAT_DEBUG_roomset(Chara* gm, const char* args) {
    int id = 0, seconds = 0;
    const char* p = args ? args : "";
    if (!scanInt(p, &id) || !scanInt(p, &seconds)) {
        CHATREPLY_say(gm, "roomset err", kWhite);
        return;
    }
    const long long until = static_cast<long long>(NowTime.sec) + seconds;
    const int expiry = until > INT32_MAX   ? INT32_MAX
                       : until < INT32_MIN ? INT32_MIN
                                           : static_cast<int>(until);
    char line[64];
    if (HOUSE_setCharRoom(gm, id, expiry) == 1) {
        std::snprintf(line, sizeof line, "roomset %d OK", id);
        CHATREPLY_say(gm, line, kWhite);
    } else {
        CHATREPLY_say(gm, "roomset err", kWhite);
    }
    sayTimeLeft(gm, gm->data[CHAR_HOUSELIMIT] - NowTime.sec);
}

// [checkroomlimit]
void CHAR_CHAT_DEBUG_checkroomlimit(Chara* gm, const char*) {
    const int id = gm->data[CHAR_HOUSEID];
    // An id of a house: between 1 and the number of houses, and a row holds it.
    const bool valid = id >= 1 && id <= HouseRoomNum && id < HouseRoomIndexSize && HouseRoomIndex[id] >= 0;
    if (!valid || gm->data[CHAR_HOUSELIMIT] <= NowTime.sec) {
        CHATREPLY_say(gm, "You don't have room.", kWhite);
        return;
    }
    sayTimeLeft(gm, gm->data[CHAR_HOUSELIMIT] - NowTime.sec);
}

// [roomwarp]
void CHAR_CHAT_DEBUG_roomwarp(Chara* gm, const char*) {
    const int id = gm->data[CHAR_HOUSEID];
    const int floor = HOUSE_getCharRoomFloor(gm, id);
    const int x = HOUSE_getRoomData(id, HOUSE_FIELD_MARKX);
    const int y = HOUSE_getRoomData(id, HOUSE_FIELD_MARKY);
    if (CHAR_warpWithParty(gm, MAPSET_HOUSE, floor, x, y) == 0)
        CHATREPLY_sayStored(gm, kMsgRoomWarpFailed, kWhite);
}

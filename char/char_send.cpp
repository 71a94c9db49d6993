// Player notices a login and a warp send: the floor's map information, the album words, level-up
// points and pet details; and the system message, the plainest way the server speaks to a player.

#include "char/char_send.h"

#include <cstdio>
#include <cstring>

#include "char/char_base.h"
#include "char/char_services.h"
#include "char/char_status.h"
#include "char/char_view.h"
#include "core/setup_config.h"
#include "map/map_floor.h"
#include "net/kwel_send.h"

namespace {

// Counts consecutive integer slots starting at CHAR_ALBUM. The text buffer in CHAR_sendAlbumList
// is sized from it, so the two change together.
constexpr int kAlbumWords = 32;
constexpr int kFloorNameMax = 255;

// The null test and CHAR_CheckCharPointer must come before the type is read, since the read goes
// through the pointer.
bool validPlayer(Chara* c) {
    return c && CHAR_CheckCharPointer(c) && c->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER;
}

}  // namespace

// 1 means the text was handed to the connection, not that the client showed it. A null text goes
// out as an empty one.
int CHAR_sendSystemMessage(Chara* chara, const char* text) {
    if (!validPlayer(chara)) return 0;
    const int fd = CHAR_viewFd(chara);
    if (fd < 0) return 0;
    kwelproto_Zd_send(fd, text ? text : "");
    return 1;
}

void CHAR_sendMapInfo(Chara* c) {
    if (!c || !CHAR_CheckCharPointer(c)) return;
    const int fd = CHAR_viewFd(c);
    if (fd < 0) return;
    const int mapid = c->data[CHAR_MAPID], floorid = c->data[CHAR_FLOOR];
    const FloorRecord* f = MAP_getFloor(__LINE__, mapid, floorid);
    // The dungeon id and sequence number are filled in only on this map set and are 0 elsewhere.
    // An unknown floor still sends the message, with zeros for its size and other record fields.
    const bool dungeon = mapid == MAPSET_DUNGEON;
    // GmNM <map> <floor> <w> <h> <x> <y> <dungeon id> <dungeon seq> <extended> <extparam> <srcfloor> <walk
    // seq>
    kwelproto_GmNM_send(fd, mapid, floorid, f ? f->xsize : 0, f ? f->ysize : 0, c->data[CHAR_X],
                        c->data[CHAR_Y], dungeon && f ? f->dungeonid : 0,
                        dungeon ? MAP_getFloorSeqNo(mapid, floorid) : 0, f ? f->extended : 0,
                        f ? f->extparam : 0, f ? f->srcfloorid : 0, c->data[CHAR_WALKSEQNO]);
    char name[kFloorNameMax + 1];
    name[0] = '\0';
    if (f) std::snprintf(name, sizeof name, "%s", f->name);
    kwelproto_TeD_send(fd, name);
    // Sending the map information also changes the character: the encounter rate drops to its low
    // value and the step count restarts. Without a connection the early return leaves both as they
    // were.
    c->data[CHAR_ENCOUNTNOW] = c->data[CHAR_ENCOUNTLOW];
    c->data[CHAR_ENCOUNTSTEPS] = 0;
}

void CHAR_sendAlbumList(Chara* c) {
    if (!validPlayer(c)) return;
    const int fd = CHAR_viewFd(c);
    if (fd < 0) return;
    // Twelve bytes cover the longest entry, "-2147483648|", and the last byte is for the NUL: 32 x
    // 12 + 1 = 385. Because no entry can be cut, `len` stays inside the buffer and the remaining
    // size never wraps below zero.
    char text[kAlbumWords * 12 + 1];
    int len = 0;
    text[0] = '\0';
    for (int i = 0; i < kAlbumWords; ++i)
        len +=
            std::snprintf(text + len, sizeof text - static_cast<size_t>(len), "%d|", c->data[CHAR_ALBUM + i]);
    kwelproto_Ilz_send(fd, SetupConfig.albumversion, text);
}

void CHAR_sendLevelUpPoint(Chara* c) {
    const int fd = CHAR_viewFd(c);
    if (fd >= 0) kwelproto_kg_send(fd, c->data[CHAR_LEVELUPPOINT]);
}

void CHAR_sendPetDataMask(Chara* c, int petSlot, int mask) {
    const int fd = CHAR_viewFd(c);
    if (fd < 0) return;
    const char* text = CHAR_makePetString(c, petSlot, mask);
    kwelproto_AU_send(fd, petSlot, text ? text : "0");
}

void CHAR_sendPetData(Chara* c, int petSlot) {
    // -1 has every bit set, so no part of the pet detail is masked out.
    CHAR_sendPetDataMask(c, petSlot, -1);
}

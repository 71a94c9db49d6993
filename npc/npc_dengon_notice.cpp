// Notices that the system itself writes on a message board (a guild monster's news on its guild's
// board): the record after the board's largest serial, and the boards at that place told of it.

#include <algorithm>
#include <cstring>

#include "char/char_base.h"
#include "char/char_data.h"
#include "core/server.h"
#include "core/util.h"
#include "map/map_object.h"
#include "npc/npc_dengon.h"
#include "npc/npc_services.h"
#include "npc/npc_types.h"

int NPC_DengonAddNotice(int mapSet, int floor, int x, int y, int image, const char* id, const char* name,
                        const char* text) {
    const std::string path = NPC_DengonPath(mapSet, floor, x, y);
    auto board = NPC_DengonNewBoard();
    // A board that has no file has nowhere to keep the notice.
    if (!NPC_DengonLoad(path.c_str(), board.get())) return -1;
    const int last = NPC_DengonLastSerial(*board);
    if (last == INT32_MAX) return -1;
    const int serial = last + 1;
    DengonRecord r{};
    r.serial = serial;
    r.time = static_cast<int32_t>(NowTime.sec);
    r.face = image;
    STRCPYSAFE(r.id, sizeof r.id, id ? id : "");
    STRCPYSAFE(r.name, sizeof r.name, name ? name : "");
    STRCPYSAFE(r.text, sizeof r.text, text ? text : "");
    board->records[NPC_DengonSlotOf(serial)] = r;
    return NPC_DengonStore(path.c_str(), *board) ? serial : -1;
}

void NPC_DengonNoteSerial(int mapSet, int floor, int x, int y, int serial) {
    for (ObjectRecord* o = MAP_getTopObj(__FILE__, __LINE__, mapSet, floor, x, y); o; o = o->next) {
        if (o->type != OBJTYPE_CHARA) continue;
        Chara* board = CHAR_getCharPointer(o->index);
        if (!board || !CHAR_CheckCharPointer(board) || board->data[CHAR_WHICHTYPE] != NpcDengonType.kind)
            continue;
        NPC_getWorkBlock(board)[DENGON_WORK_LAST] = serial;
        // A board that counts with another's serial passes it on, so both page to the new notice.
        Chara* owner = NPC_DengonOwner(board);
        if (owner && owner != board) NPC_getWorkBlock(owner)[DENGON_WORK_LAST] = serial;
    }
}

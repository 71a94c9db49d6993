// The character in front of another found by its display name, in its least form until the warp
// and movement commands bring the full one.

#include <cstring>

#include "char/char_base.h"
#include "char/char_view.h"
#include "char/char_walk.h"
#include "char/chat_account.h"
#include "map/map_object.h"

namespace {
constexpr int kFrontObjectsMax = 32;
}

// PENDING(char): the warp and movement commands own this search; this form looks at the characters
// on the cell in front only and compares their names byte for byte.
Chara* CHAR_getFrontCharByName(Chara* chara, const char* name) {
    if (!chara || !name || !CHAR_CheckCharPointer(chara)) return nullptr;
    const CharDirectionStep step = CHAR_directionTable[chara->data[CHAR_DIR] & 7];
    int objects[kFrontObjectsMax];
    const int found =
        CHAR_getObjectsAtPoint(objects, kFrontObjectsMax, chara->data[CHAR_MAPID], chara->data[CHAR_FLOOR],
                               chara->data[CHAR_X] + step.dx, chara->data[CHAR_Y] + step.dy);
    for (int i = 0; i < found; ++i) {
        const ObjectRecord& o = ObjectTable[objects[i]];
        if (o.type != OBJTYPE_CHARA) continue;
        Chara* c = CHAR_getCharPointer(o.index);
        if (c && c != chara && c->data[CHAR_USE] && std::strcmp(CHAR_getChar(c, CHAR_NAME), name) == 0)
            return c;
    }
    return nullptr;
}

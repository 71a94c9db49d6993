// Items that reach into battles: the bomb hands its use to the battle's throw, and IuBA pulls the
// players standing around its user into battles against a character kept on a fixed floor.

#include <vector>

#include "battle/battle_services.h"
#include "char/char_base.h"
#include "char/char_data.h"
#include "core/console.h"
#include "item/item.h"
#include "item/item_handlers.h"
#include "map/map_floor.h"
#include "map/map_object.h"

namespace {

constexpr int kOpponentMapSet = 0;  // the opponent of IuBA stands on floor 777 of the normal maps
constexpr int kOpponentFloor = 777;
constexpr int kDefaultReach = 3;  // cells around the user when his talk range is 6 or more
constexpr int kReachLimit = 6;
constexpr int kEncounterListBattle = 1;  // a battle from the opponent's encounter list

// The objects of one cell, copied so that starting battles cannot disturb the walk.
std::vector<int> cellObjects(FloorRecord* f, int x, int y) {
    std::vector<int> out;
    for (const ObjectRecord* o = f->link[x + y * f->xsize]; o; o = o->next)
        if (o->type != OBJTYPE_NOUSE) out.push_back(static_cast<int>(o - ObjectTable));
    return out;
}

bool onFloor(const FloorRecord* f, int x, int y) {
    return f && f->link && x >= 0 && y >= 0 && x < f->xsize && y < f->ysize;
}

// The character the first object of the opponent's cell names, when it is a character in use.
Chara* opponentAt(int x, int y) {
    const ObjectRecord* first = MAP_getTopObj(__FILE__, __LINE__, kOpponentMapSet, kOpponentFloor, x, y);
    if (!first || first->type != OBJTYPE_CHARA) return nullptr;
    Chara* c = CHAR_getCharPointer(first->index);
    return c && CHAR_CheckCharPointer(c) ? c : nullptr;
}

}  // namespace

void ITEM_useBomb(Chara* user, Chara*, int slot, int) {
    if (!user || !CHAR_CheckCharPointer(user)) return;
    if (user->data[CHAR_BATTLEMODE] > 1) BATTLE_useAttackItem(user, slot);
}

void ITEM_useIuBA(Chara* user, Chara*, int slot, int) {
    if (!user || !CHAR_CheckCharPointer(user)) return;
    const int item = CHAR_getItemIndex(__FILE__, __LINE__, user, slot);
    const bool live = ITEM_CHECKINDEX(__FILE__, __LINE__, item);
    const int x = live ? ITEM_getInt(item, ITEMSET_SPECIALEFFECTVALUE) : -1;
    const int y = live ? ITEM_getInt(item, ITEMSET_SPECIALEFFECTVALUE2) : -1;
    Chara* opponent = opponentAt(x, y);
    if (!opponent) return;

    const int talkRange = user->data[CHAR_CHATVOLUME];
    const int r = talkRange < kReachLimit ? talkRange : kDefaultReach;
    const int mapSet = user->data[CHAR_MAPID], floor = user->data[CHAR_FLOOR];
    const int ux = user->data[CHAR_X], uy = user->data[CHAR_Y];
    FloorRecord* f = MAP_getFloor(__LINE__, mapSet, floor);
    if (!f) return;
    for (int cx = ux - r; cx <= ux + r; ++cx) {
        for (int cy = uy - r; cy <= uy + r; ++cy) {
            if (!onFloor(f, cx, cy)) {
                CONSOLE_yellow("%s:%d err cell(%d, %d, %d, %d)\n", __FILE__, __LINE__, mapSet, floor, cx, cy);
                continue;
            }
            for (const int obj : cellObjects(f, cx, cy)) {
                if (ObjectTable[obj].type != OBJTYPE_CHARA) continue;
                Chara* p = CHAR_getCharPointer(ObjectTable[obj].index);
                if (!p || p == user || !CHAR_CheckCharPointer(p)) continue;
                if (p->data[CHAR_WHICHTYPE] != CHAR_TYPEPLAYER || p->data[CHAR_BATTLEMODE] != 0) continue;
                BATTLE_CreateVsEnemy(p, kEncounterListBattle, opponent);
            }
        }
    }
}

// Handlers of the client messages on the player's titles: choosing the title shown and throwing a
// title away.

#include "char/char_base.h"
#include "char/char_services.h"
#include "char/char_view.h"
#include "char/title_names.h"
#include "lua/lua_services.h"
#include "lua/npc_lua.h"
#include "net/connect.h"
#include "net/kwel_dispatch.h"

namespace {

constexpr int kStatusMaskTitle = 0x10000000;

// The title id in a place, -1 for none or one the name table does not know.
int knownTitleAt(Chara* c, int place) {
    if (place < 0 || place >= CHAR_TITLEMAX) return -1;
    const int id = CHAR_getPlayerExt(c)->titles[place];
    return id >= 0 && TITLE_getTitleName(id) ? id : -1;
}

// The player the message may act on: in the world, not fallen, with title slots.
Chara* titleOwner(int fd) {
    Chara* c = CONNECT_getCharaInWorld(fd);
    if (!c || CHAR_getFlg(__FILE__, __LINE__, c, CHAR_FLG_DIED) || !CHAR_getPlayerExt(c)) return nullptr;
    return c;
}

}  // namespace

// zGp <place:i>: show the title of a place, -1 none; a script may refuse the change.
void kwelproto_zGp_recv(int fd, const KwelArgs& a) {
    Chara* c = titleOwner(fd);
    if (!c) return;
    const int place = a.i(1);
    if (place < -1 || place >= CHAR_TITLEMAX) return;
    if (NPC_Lua_GetEventFunc(LuaEvent::TitleChangedEvent) != nullptr) {
        const int def = 0;
        const int before = knownTitleAt(c, c->data[CHAR_INDEXOFEQTITLE]);
        const int after = knownTitleAt(c, place);
        if (NPC_Lua_CallEvent3(Script_Lua, LuaEvent::TitleChangedEvent, &def, c->data[CHAR_INDEX], before,
                               after) < 0)
            return;
    }
    if (place == -1)
        c->data[CHAR_INDEXOFEQTITLE] = -1;
    else if (knownTitleAt(c, place) >= 0)
        c->data[CHAR_INDEXOFEQTITLE] = place;
    CHAR_sendTitles(c);
    CHAR_sendStatus(c, kStatusMaskTitle);
    CHAR_sendObjectToAround(c->data[CHAR_OBJINDEX]);
}

// tj <place:i>: throw away the title of a place.
void kwelproto_tj_recv(int fd, const KwelArgs& a) {
    Chara* c = titleOwner(fd);
    if (!c) return;
    const int place = a.i(1);
    if (place >= CHAR_TITLEMAX) return;
    // A negative place holds no title: nothing is thrown away, the lists still go out.
    if (knownTitleAt(c, place) >= 0) {
        CharaPlayerExt* ext = CHAR_getPlayerExt(c);
        ext->titles[place] = -1;
        ext->titleMakers[place] = -1;
        if (c->data[CHAR_INDEXOFEQTITLE] == place) {
            c->data[CHAR_INDEXOFEQTITLE] = -1;
            CHAR_sendObjectToAround(c->data[CHAR_OBJINDEX]);
        }
    }
    CHAR_sendTitles(c);
    CHAR_sendStatus(c, kStatusMaskTitle);
}

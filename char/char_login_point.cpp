// The login point of a player: chosen from the login-point table by the character's progress and
// its own key, then offered to the "GetLoginPointEvent" script handler.

#include "char/char_login_point.h"

#include "char/char_base.h"
#include "core/random.h"
#include "core/yaml_tables.h"
#include "lua/lua_event_names.h"
#include "lua/lua_typed_events.h"
#include "lua/npc_lua.h"

namespace {

constexpr int kFirstEndEventBit = 0;  // the opening event: bit 0 of the end-event words
constexpr int kFallbackKey = 0;

}  // namespace

int CHAR_getLoginPoint(Chara* chara, int* mapSet, int* floor, int* x, int* y) {
    if (!CHAR_CheckCharPointer(chara) || CHAR_getInt(chara, CHAR_WHICHTYPE) != CHAR_TYPEPLAYER) return 0;
    const bool openingDone = (CHAR_getInt(chara, CHAR_ENDEVENT) >> kFirstEndEventBit) & 1;
    std::shared_ptr<const LoginPointList> list;
    bool random;
    if (openingDone) {
        list = LOGINPOINT_find(CHAR_getInt(chara, CHAR_LOGINPOINT_SLOT));
        if (!list || list->empty()) list = LOGINPOINT_find(kFallbackKey);
        random = list && list->size() > 1;
    } else {
        list = LOGINPOINT_find(LOGINPOINT_INIT_KEY);
        random = list && list->size() > 1 && CHAR_getInt(chara, CHAR_LOGINCOUNT) <= 0;
    }
    // The table's loader keeps keys 0 and -1; a table without them still gives a usable point.
    LoginPoint p = LOGINPOINT_FALLBACK;
    if (list && !list->empty()) {
        const int count = static_cast<int>(list->size());
        p = (*list)[random ? UTIL_random(0, count - 1) : 0];
    }
    *mapSet = p.mapset;
    *floor = p.floor;
    *x = p.x;
    *y = p.y;
    constexpr LuaEvent event = LuaEvent::GetLoginPointEvent;
    // The handler moves the point through the character's position fields.
    if (Script_Lua && NPC_Lua_GetEventFunc(event))
        NPC_Lua_NL_GetLoginPointCallBack(chara, mapSet, floor, x, y);
    return 1;
}

// Typed script callers of the party, login-point, crafting, gathering, right-click and title code:
// the records are checked, the event fired with the integers scripts see, and the answer (or the
// row's default) handed back.

#include "lua/lua_typed_events.h"

#include "char/char_base.h"
#include "char/char_services.h"
#include "core/console.h"
#include "core/translate.h"
#include "map/map_object.h"
#include "net/connect.h"
#include "lua/npc_lua.h"

namespace {

constexpr int kMsgProfilePrivate = 1321;  // "提示！%s 的简介设置为不公开。"

constexpr int kBadChara = -2;
constexpr int kNegativeIndex = -3;
// Clients from this version on show a profile window.
constexpr int kProfileClientVersion = 8;
// The one answer of "RightClickEvent" that means the script handled the click.
constexpr int kRightClickHandled = 1;

bool liveChara(const Chara* chara) {
    return chara != nullptr && CHAR_CheckCharPointer(chara);
}

int ownIndex(const Chara* chara) {
    return chara->data[CHAR_INDEX];
}

// The player character standing as world object `objIndex`, or null.
Chara* playerOfObject(int objIndex) {
    if (objIndex < 0 || objIndex >= ObjectTableNum || OBJECT_getType(objIndex) != OBJTYPE_CHARA)
        return nullptr;
    const int index = OBJECT_getIndex(objIndex);
    if (index < 0 || index >= CHAR_charaNum) return nullptr;
    Chara* c = &CHAR_charaArray[index];
    if (!liveChara(c) || c->data[CHAR_WHICHTYPE] != CHAR_TYPEPLAYER) return nullptr;
    return c;
}

}  // namespace

int NPC_Lua_NL_PartyEventCallBack(Chara* chara, Chara* other, int mode) {
    constexpr int kDefault = 1;
    if (Script_Lua == nullptr) {
        NPC_Lua_PrintNoScript(__LINE__);
        return kDefault;
    }
    if (!liveChara(chara)) return kBadChara;
    if (ownIndex(chara) < 0) return kNegativeIndex;
    const int otherIndex = liveChara(other) ? ownIndex(other) : -1;
    return NPC_Lua_CallEvent3(Script_Lua, LuaEvent::PartyEvent, &kDefault, ownIndex(chara), otherIndex, mode);
}

int NPC_Lua_NL_GetLoginPointCallBack(Chara* chara, int* mapSet, int* floor, int* x, int* y) {
    constexpr int kDefault = 0;
    if (Script_Lua == nullptr) {
        NPC_Lua_PrintNoScript(__LINE__);
        return kDefault;
    }
    if (!liveChara(chara) || ownIndex(chara) < 0) return kDefault;
    // The handler sees and moves the point in the position fields; where the character stands is put
    // back afterwards, so the warp that follows still starts from its real cell.
    const int32_t stands[] = {chara->data[CHAR_MAPID], chara->data[CHAR_FLOOR], chara->data[CHAR_X],
                              chara->data[CHAR_Y]};
    chara->data[CHAR_MAPID] = *mapSet;
    chara->data[CHAR_FLOOR] = *floor;
    chara->data[CHAR_X] = *x;
    chara->data[CHAR_Y] = *y;
    const int answer = NPC_Lua_CallEvent5(Script_Lua, LuaEvent::GetLoginPointEvent, &kDefault,
                                          ownIndex(chara), *mapSet, *floor, *x, *y);
    *mapSet = chara->data[CHAR_MAPID];
    *floor = chara->data[CHAR_FLOOR];
    *x = chara->data[CHAR_X];
    *y = chara->data[CHAR_Y];
    chara->data[CHAR_MAPID] = stands[0];
    chara->data[CHAR_FLOOR] = stands[1];
    chara->data[CHAR_X] = stands[2];
    chara->data[CHAR_Y] = stands[3];
    return answer;
}

int NPC_Lua_NL_MergeItemCallBack(Chara* chara, int skillId, int level, int itemIndex, int additiveId) {
    constexpr int kDefault = 0;
    if (Script_Lua == nullptr) {
        NPC_Lua_PrintNoScript(__LINE__);
        return kDefault;
    }
    if (!liveChara(chara) || ownIndex(chara) < 0) return kDefault;
    return NPC_Lua_CallEvent5(Script_Lua, LuaEvent::MergeItemEvent, &kDefault, ownIndex(chara), skillId,
                              level, itemIndex, additiveId);
}

int NPC_Lua_NL_GatherItemCallBack(int charIndex, int skillId, int level, int itemId) {
    if (Script_Lua == nullptr) {
        NPC_Lua_PrintNoScript(__LINE__);
        return itemId;
    }
    return NPC_Lua_CallEvent4(Script_Lua, LuaEvent::GatherItemEvent, &itemId, charIndex, skillId, level,
                              itemId);
}

int NPC_Lua_NL_RightClickCallBack(int fd, int objIndex) {
    constexpr int kDefault = 0;
    if (Script_Lua == nullptr) {
        NPC_Lua_PrintNoScript(__LINE__);
        return kDefault;
    }
    if (!CONNECT_checkFd(fd)) return kDefault;
    Chara* clicker = ConnectTable[fd].chara;
    Chara* clicked = playerOfObject(objIndex);
    if (!liveChara(clicker) || clicked == nullptr) return kDefault;
    const int answer = NPC_Lua_CallEvent2(Script_Lua, LuaEvent::RightClickEvent, &kDefault, ownIndex(clicker),
                                          ownIndex(clicked));
    if (answer == kRightClickHandled) return answer;
    // The handler may have logged either player out.
    if (!liveChara(clicker) || !liveChara(clicked)) return answer;
    if (clicked->data[CHAR_CLIENTVERSION] >= kProfileClientVersion && PROFILE_isOpen(clicked)) {
        PROFILE_sendProfile(fd, clicked);
    } else {
        char text[256];
        CHAR_sendSystemMessage(clicker, TRANSLATE_format(text, sizeof text, kMsgProfilePrivate,
                                                         CHAR_getChar(clicked, CHAR_NAME)));
    }
    return answer;
}

int TITLE_checkLuaCondition(Chara* chara, int value, int comparison) {
    constexpr int kDefault = 0;
    if (Script_Lua == nullptr) {
        NPC_Lua_PrintNoScript(__LINE__);
        return kDefault;
    }
    if (!liveChara(chara) || ownIndex(chara) < 0) return kDefault;
    return NPC_Lua_CallEvent3(Script_Lua, LuaEvent::TitleCheckCallEvent, &kDefault, ownIndex(chara), value,
                              comparison);
}

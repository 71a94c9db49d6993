// The NL functions that make and remove NPCs at a script's request: a bare NPC whose whole behaviour
// is a script initialisation function and the callbacks it installs, and an NPC of a built-in type
// made from a new spawn rule that carries the script's argument text.

#include <cstring>
#include <mutex>
#include <string>

#include "char/char_base.h"
#include "char/char_view.h"
#include "core/alloc.h"
#include "core/console.h"
#include "core/server.h"
#include "core/util.h"
#include "ext/ext_data.h"
#include "lua/lua_char_api.h"
#include "lua/lua_guard.h"
#include "lua/lua_nl_npc.h"
#include "lua/npc_lua.h"
#include "map/map_data.h"
#include "map/map_object.h"
#include "npc/npc_services.h"

namespace {

// The source the console lines of the script NPC maker name.
constexpr const char* kSource = "lua/npc_lua_ex.c";
constexpr int kMsgCreated = 1680;  // "[LUA]成功创建NPC index = %d\n"
constexpr int kMsgDeleted = 1681;  // "[LUA]删除NPC成功,index = %d\n"
constexpr int kListOther = 2;
constexpr char kDefaultName[] = "NPC";
constexpr int kDefaultImage = 100000;
// Where a script NPC stands until its initialisation function places it.
constexpr int kDefaultMapSet = 0, kDefaultFloor = 9, kDefaultX = 20, kDefaultY = 90, kDefaultDir = 3;

// The NPC creation lock for a script call. The once-a-second generation already holds it on this very
// thread when an NPC it makes runs scripts, and the lock is not recursive: then it is left as it is.
std::unique_lock<PlatformMutex> createLock() {
    if (NPC_isGenerating()) return {};
    return std::unique_lock<PlatformMutex>(NpcCreateLock);
}

// Characters of the "other" list: NPCs and enemies, never players or pets, whose slots 522-525 mean
// something else.
bool isOtherEntry(int index) {
    return index >= CHAR_playerNum + CHAR_petNum && index < CHAR_charaNum;
}
Chara* otherInUse(int index) {
    if (!isOtherEntry(index) || !CHAR_charaArray[index].data[CHAR_USE]) return nullptr;
    return &CHAR_charaArray[index];
}

// Whether the character is an NPC that spawn rule `row` made: it holds the rule's number and shares
// its argument text. Enemies keep other values in these slots, which never point at a rule's text.
bool madeBy(const Chara* c, int row) {
    if (!NpcCreateTable || row < 0 || row >= NpcCreateNum || !NpcCreateTable[row].use) return false;
    return c->data[CHAR_NPC_CREATEINDEX] == row &&
           CHAR_getPtr<char>(c, CHAR_NPC_ARGUMENT_PTR) == NpcCreateTable[row].arg;
}
// The spawn rule that made an NPC, or null.
NpcCreateEntry* entryOf(const Chara* c) {
    const int n = c->data[CHAR_NPC_CREATEINDEX];
    return madeBy(c, n) ? &NpcCreateTable[n] : nullptr;
}

void warnNoInit(int line, const char* name) {
    CONSOLE_yellow("%s:%d NPC_Lua_Create err: Unable to get the initialization function: %s\n", kSource, line,
                   name ? name : "");
}

// Fills a new script NPC's record: its initialisation function, its handler and its starting look.
void prepareScriptNpc(Chara* c, const char* initFunction) {
    ExtData_setString(CHAR_getWorkStore(c), CHAR_luaCallbackKey(CharLuaCallback::Init), initFunction);
    c->data[CHAR_USE] = 1;
    CHAR_setCallback<CharInitHandler>(c, CHAR_INITFUNC_PTR, &NPC_Lua_InitCallBack);
    c->data[CHAR_NPC_EVENTTYPE] = 0;
    c->data[CHAR_NPC_CREATEINDEX] = -1;  // made by no spawn rule
    UTIL_strncpyDbcs(CHAR_getChar(c, CHAR_NAME), kDefaultName, CHAR_STRING_LEN, 1);
    c->data[CHAR_WHICHTYPE] = CHAR_TYPENPC;
    c->data[CHAR_BASEIMAGENUMBER] = kDefaultImage;
    c->data[CHAR_BASEBASEIMAGENUMBER] = kDefaultImage;
    c->data[CHAR_MAPID] = kDefaultMapSet;
    c->data[CHAR_FLOOR] = kDefaultFloor;
    c->data[CHAR_X] = kDefaultX;
    c->data[CHAR_Y] = kDefaultY;
    c->data[CHAR_DIR] = kDefaultDir;
}

// Puts the character's object on its cell and shows it; false when no object could be had.
bool placeOnMap(Chara* c) {
    const int m = c->data[CHAR_MAPID], f = c->data[CHAR_FLOOR], x = c->data[CHAR_X], y = c->data[CHAR_Y];
    ObjectRecord o = OBJECT_makeAt(OBJTYPE_CHARA, c->data[CHAR_INDEX], m, f, x, y);
    const int obj = OBJECT_addObject(&o);
    if (obj < 0) return false;
    c->data[CHAR_OBJINDEX] = obj;
    MAP_sendArroundMapdata(m, f, x, y);
    CHAR_sendCharaToAround(obj, 0, 1);
    CHAR_sendObjectToAround(obj);
    return true;
}

// Gives back the entry of a script NPC whose initialisation failed, with the items the initialisation
// gave it. The failed initialisation already marked the record unused, and the release skips the
// items of a record not in use: it is marked in use again for the release.
void releaseFailedInit(Chara* c, bool withObject) {
    c->data[CHAR_USE] = 1;
    if (withObject)
        CHAR_deleteChara(c);
    else
        CHAR_freeChara(c);
}

// (index) -> 1 deleted, 0 nothing to delete. Only NPCs and enemies go: a player's or a pet's record
// is still referred to by its connection or its owner.
int deleteAt(lua_State* L, int index) {
    Chara* c = otherInUse(index);
    if (!c) return LUA_pushCode(L, 0);
    // A fighter's battle entry points at its record until the battle lets it go: freed now, the battle
    // would act for whatever takes the entry next.
    if (c->data[CHAR_BATTLEMODE] != 0) return LUA_pushCode(L, 0);
    // An NPC whose initialisation function still runs is not made yet: the maker would take the freed
    // entry back into use when the function returns.
    if (ExtData_getString(CHAR_getWorkStore(c), CHAR_luaCallbackKey(CharLuaCallback::Init)))
        return LUA_pushCode(L, 0);
    CONSOLE_msg(kMsgDeleted, index);
    CHAR_deleteChara(c);
    return LUA_pushDone(L, 1);
}

}  // namespace

std::string LUA_npcArgumentText(const Chara* c) {
    std::unique_lock<PlatformMutex> lock = createLock();
    const NpcCreateEntry* e = entryOf(c);
    return e && e->arg ? e->arg : "";
}

// (file, initFunction) -> the NPC's index; -1 no free entry, -2 the record could not be set up,
// -3 no global function of that name, -4 the initialisation failed or no world object
int LUA_nlCreateNpc(lua_State* L) {
    LUA_checkArgCount(L, 2);
    std::unique_lock<PlatformMutex> lock = createLock();
    Chara* c = CHAR_takeFreeEntry(kListOther);
    if (!c) return LUA_pushCode(L, -1);
    CHAR_clearChara(c);
    if (!CHAR_initChara(c, CHAR_TYPEENEMY)) {
        CHAR_freeChara(c);
        return LUA_pushCode(L, -2);
    }
    // The lock guards the taking of the entry. The script file, the initialisation function and the
    // watch handlers that see the new NPC may call functions that take it themselves (an argument
    // NPC, script floors): it is not held while script code runs.
    if (lock.owns_lock()) lock.unlock();
    if (lua_type(L, 1) == LUA_TSTRING && std::strcmp(lua_tostring(L, 1), LastLoadedFile) != 0)
        NPC_Lua_DoFile(lua_tostring(L, 1));
    const bool named = lua_type(L, 2) == LUA_TSTRING;
    const std::string initFunction = named ? lua_tostring(L, 2) : "";
    bool isFunction = false;
    if (named) {
        lua_getglobal(L, initFunction.c_str());
        isFunction = lua_isfunction(L, -1);
        lua_pop(L, 1);
    }
    if (!isFunction) {
        warnNoInit(__LINE__, named ? initFunction.c_str() : nullptr);
        CHAR_freeChara(c);
        return LUA_pushCode(L, -3);
    }
    prepareScriptNpc(c, initFunction.c_str());
    const int index = c->data[CHAR_INDEX];
    if (!CHAR_runInitCallbacks(c)) {
        releaseFailedInit(c, false);  // it has no world object yet
        return LUA_pushCode(L, -4);
    }
    ExtData_erase(CHAR_getWorkStore(c), CHAR_luaCallbackKey(CharLuaCallback::Init));
    // Showing the NPC runs the watch handlers of those around, script ones among them.
    if (!placeOnMap(c)) {
        CHAR_freeChara(c);
        return LUA_pushCode(L, -4);
    }
    CONSOLE_msg(kMsgCreated, index);
    return LUA_pushDone(L, index);
}

// (typeName, arg, name, image, mapSet, floor, x, y, direction [, flags]) -> the NPC's index; -1 wrong
// types, -2 unknown type, -3 no spawn rule, -4 the rule made no NPC
int LUA_nlCreateArgNpc(lua_State* L) {
    const int n = LUA_checkArgRange(L, 9, 10);
    for (int i = 1; i <= 3; ++i)
        if (lua_type(L, i) != LUA_TSTRING) return LUA_pushCode(L, -1);
    for (int i = 4; i <= n; ++i)
        if (!LUA_isNumberArg(L, i)) return LUA_pushCode(L, -1);
    const int type = NPC_findTypeByName(lua_tostring(L, 1));
    if (type < 0) return LUA_pushCode(L, -2);
    // Inside the generation the lock is this thread's already: a new rule could not be added.
    if (NPC_isGenerating()) return LUA_pushCode(L, -3);
    const int row = NPC_addCreateEntry(type, NPC_OWNER_FILE, LUA_toIntClamped(L, 5), LUA_toIntClamped(L, 6),
                                       LUA_toIntClamped(L, 7), LUA_toIntClamped(L, 8), LUA_toIntClamped(L, 4),
                                       lua_tostring(L, 3), lua_tostring(L, 2));
    if (row < 0) return LUA_pushCode(L, -3);
    {
        // Held as the generation holds it: the new NPC's init and the watch handlers of the players who
        // see it run scripts on this thread, and those that make NPCs or change script floors must not
        // wait on this lock.
        NpcGenerationLock generating;
        NpcCreateEntry& e = NpcCreateTable[row];
        e.flags = n == 10 ? LUA_toIntClamped(L, 10) : 0;
        e.dir = LUA_toIntClamped(L, 9);
        e.lastGenSec = NowTime.sec;
        e.lastGenUsec = NowTime.usec;
        if (NPC_generateFromCreate(row) == 1) NPC_addCreateCount(row);
    }
    for (int i = CHAR_playerNum + CHAR_petNum; i < CHAR_charaNum; ++i) {
        const Chara* c = otherInUse(i);
        if (c && madeBy(c, row)) return LUA_pushDone(L, i);
    }
    return LUA_pushCode(L, -4);
}

// (npcIndex, arg) -> 0; -1 wrong types, -2 no such NPC, -3 no memory for the text, -4 its
// initialisation failed with the new text (the NPC is gone)
int LUA_nlSetArgNpc(lua_State* L) {
    LUA_checkArgCount(L, 2);
    if (!LUA_isNumberArg(L, 1) || lua_type(L, 2) != LUA_TSTRING) return LUA_pushCode(L, -1);
    Chara* c = otherInUse(LUA_toIntClamped(L, 1));
    if (!c) return LUA_pushCode(L, -2);
    size_t length = 0;
    const char* text = lua_tolstring(L, 2, &length);
    {
        std::unique_lock<PlatformMutex> lock = createLock();
        NpcCreateEntry* e = entryOf(c);
        if (!e) return LUA_pushCode(L, -2);
        char* old = e->arg;
        // A failed allocation leaves the entry's text as it was.
        char* copy = NPC_allocCreateArg(e, static_cast<int>(length) + 1);
        if (!copy) return LUA_pushCode(L, -3);
        std::memcpy(copy, text, length);
        copy[length] = '\0';
        // Every NPC of the rule shares its text: none may keep pointing at a freed one.
        const int row = c->data[CHAR_NPC_CREATEINDEX];
        for (int i = CHAR_playerNum + CHAR_petNum; i < CHAR_charaNum; ++i) {
            Chara* other = otherInUse(i);
            if (other && other->data[CHAR_NPC_CREATEINDEX] == row &&
                CHAR_getPtr<char>(other, CHAR_NPC_ARGUMENT_PTR) == old)
                CHAR_setPtr(other, CHAR_NPC_ARGUMENT_PTR, copy);
        }
        if (old && old != e->argInline && old != copy) MYFREE(old);
    }
    const int obj = c->data[CHAR_OBJINDEX];
    if (!CHAR_runInitCallbacks(c)) {
        // The NPC goes with its world object. One that the initialisation deleted itself has lost its
        // object already and is not released twice.
        if (obj >= 0 && c->data[CHAR_OBJINDEX] == obj) releaseFailedInit(c, true);
        return LUA_pushCode(L, -4);
    }
    return LUA_pushDone(L, 0);
}

// (index) -> 1 deleted, 0 none in use there, -1 not a number
int LUA_nlDelNpc(lua_State* L) {
    LUA_checkArgCount(L, 1);
    if (!LUA_isNumberArg(L, 1)) return LUA_pushCode(L, -1);
    return deleteAt(L, LUA_toIntClamped(L, 1));
}

// (index) -> 1 deleted, 0 none in use there (a non-number reads as 0)
int LUA_nlDelArgNpc(lua_State* L) {
    LUA_checkArgCount(L, 1);
    return deleteAt(L, LUA_toIntClamped(L, 1));
}

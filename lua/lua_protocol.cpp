// The Protocol script module: scripts find connections and characters, read a connection's address,
// flush its output, send lines they compose themselves, convert texts to and from the protocol's and
// the save text's escaped forms, and take over client messages by name (lua/protocol_hook.cpp).

#include <cstdint>
#include <cstring>
#include <string>

#include "char/char_base.h"
#include "core/util.h"
#include "lua/lua_char_api.h"
#include "lua/lua_guard.h"
#include "lua/lua_lexext.h"
#include "lua/lua_modules.h"
#include "lua/npc_lua.h"
#include "lua/protocol_hook.h"
#include "net/connect.h"
#include "net/kwel_codec.h"
#include "net/kwel_send.h"
#include "net/output.h"

namespace {

constexpr int kLineSize = 65536;        // a composed line with its terminator
constexpr int kNameMax = 256;           // longest message name of a composed line
constexpr int kTextMax = 8192;          // longest text the escape functions take
constexpr int kSaveEscapeSize = 16384;  // the save form's result with its terminator
constexpr int LUA_MSG_BADARG4 = 3804;

// The line buffers of the two send functions, two bytes longer than a line for the newline the
// output path appends.
char SendLine[kLineSize + 2];
char SendToFdLine[kLineSize + 2];
char SaveEscapeBuffer[kSaveEscapeSize];

bool inTable(int fd) {
    return ConnectTable != nullptr && fd >= 0 && fd < ConnectTableSize;
}

// The argument of a one-argument function that must be exactly one number: the script error 3800.
int soleNumber(lua_State* L) {
    if (lua_gettop(L) != 1 || !lua_isnumber(L, 1)) LUA_scriptError(L, LUA_MSG_BADARG);
    return LUA_toIntClamped(L, 1);
}

// Protocol.GetCharByFd(fd): the character of the connection; -1 not a number, -2 no such
// connection, -3 no valid character.
int protoGetCharByFd(lua_State* L) {
    LUA_checkArgCount(L, 1);
    if (lua_type(L, 1) != LUA_TNUMBER) return LUA_pushCode(L, -1);
    const int fd = LUA_toIntClamped(L, 1);
    if (!inTable(fd) || !ConnectTable[fd].use) return LUA_pushCode(L, -2);
    const Chara* c = ConnectTable[fd].chara;
    if (!CHAR_CheckCharPointer(c)) return LUA_pushCode(L, -3);
    return LUA_pushCode(L, c->data[CHAR_INDEX]);
}

// Protocol.GetCharIndexFromFd(fd): the character in the game on the connection; -1 no such
// connection, -2 no character in the game, -3 none attached.
int protoGetCharIndexFromFd(lua_State* L) {
    LUA_checkArgCount(L, 1);
    if (!lua_isnumber(L, 1)) LUA_argError(L, 1, LUA_MSG_BADARG1);
    const int fd = LUA_toIntClamped(L, 1);
    if (!inTable(fd) || !ConnectTable[fd].use) return LUA_pushCode(L, -1);
    if (ConnectTable[fd].loginState != LOGIN_IN_WORLD) return LUA_pushCode(L, -2);
    const Chara* c = ConnectTable[fd].chara;
    if (c == nullptr) return LUA_pushCode(L, -3);
    return LUA_pushCode(L, c->data[CHAR_INDEX]);
}

// Protocol.GetFdByCharIndex(index): the connection descriptor of a player, else -1.
int protoGetFdByCharIndex(lua_State* L) {
    if (lua_gettop(L) != 1 || !lua_isnumber(L, 1)) return LUA_pushCode(L, -1);
    const int index = LUA_toIntClamped(L, 1);
    if (!CHAR_CHECKINDEX(__FILE__, __LINE__, index)) return LUA_pushCode(L, -1);
    const Chara& c = CHAR_charaArray[index];
    if (c.data[CHAR_WHICHTYPE] != CHAR_TYPEPLAYER) return LUA_pushCode(L, -1);
    return LUA_pushCode(L, c.data[CHAR_FD]);
}

// Protocol.GetIp(fd): the peer address of the connection entry; "" for a descriptor outside the table.
int protoGetIp(lua_State* L) {
    const int fd = soleNumber(L);
    lua_pushstring(L, inTable(fd) ? ConnectTable[fd].peerText : "");
    return 1;
}

// Protocol.FlushBuffer(fd): writes the connection's pending output; -1 for no such connection.
int protoFlushBuffer(lua_State* L) {
    const int fd = soleNumber(L);
    if (!inTable(fd) || !ConnectTable[fd].use) return LUA_pushCode(L, -1);
    return LUA_pushCode(L, CONNECT_flushWB(fd));
}

// The checks both send functions make before they look for the connection.
void checkSendArgs(lua_State* L) {
    if (lua_gettop(L) < 2) LUA_scriptError(L, LUA_MSG_BADARG1);
    if (!lua_isnumber(L, 1)) LUA_scriptError(L, LUA_MSG_BADARG2);
    if (!lua_isstring(L, 2)) LUA_scriptError(L, LUA_MSG_BADARG3);
}

void checkSendName(lua_State* L) {
    const size_t len = std::strlen(lua_tostring(L, 2));
    if (len < 1 || len > kNameMax) LUA_scriptError(L, LUA_MSG_BADARG3);
}

// Builds "<name> <field> ..." in `line` from arguments 2 onward: texts escaped for the protocol,
// numbers as signed 32-bit base-62. A field of another type raises 3804 first. False when the line
// does not fit its buffer.
bool buildLine(lua_State* L, char* line) {
    const int n = lua_gettop(L);
    for (int i = 3; i <= n; ++i)
        if (lua_type(L, i) != LUA_TSTRING && lua_type(L, i) != LUA_TNUMBER)
            LUA_scriptError(L, LUA_MSG_BADARG4);
    const char* name = lua_tostring(L, 2);
    size_t len = std::strlen(name);
    std::memcpy(line, name, len + 1);
    std::string escaped;
    for (int i = 3; i <= n; ++i) {
        const char* field;
        size_t fieldLen;
        char number[KWEL_INT_TEXT_MAX];
        if (lua_type(L, i) == LUA_TNUMBER) {
            fieldLen = static_cast<size_t>(kwelproto_encodeIntTo(LUA_clampToInt(lua_tonumber(L, i)), number));
            field = number;
        } else {
            const char* text = lua_tostring(L, i);
            escaped.resize(2 * std::strlen(text) + 1);  // every byte escapes to two at most
            fieldLen = kwelproto_escapeTo(text, escaped.data(), escaped.size());
            field = escaped.data();
        }
        if (len + 1 + fieldLen >= static_cast<size_t>(kLineSize)) return false;
        line[len++] = ' ';
        std::memcpy(line + len, field, fieldLen);
        len += fieldLen;
        line[len] = '\0';
    }
    return true;
}

// Protocol.Send(index, name, fields ...): 1 when the line went to the player's connection; -1 for a
// character that is no connected player, or a line too long for its buffer (nothing is sent).
int protoSend(lua_State* L) {
    checkSendArgs(L);
    const int index = LUA_toIntClamped(L, 1);
    if (index < 0) LUA_scriptError(L, LUA_MSG_BADARG2);
    checkSendName(L);
    if (index >= CHAR_charaNum) return LUA_pushCode(L, -1);
    const Chara& c = CHAR_charaArray[index];
    if (!c.data[CHAR_USE] || c.data[CHAR_WHICHTYPE] != CHAR_TYPEPLAYER || c.data[CHAR_FD] < 0)
        return LUA_pushCode(L, -1);
    const int fd = c.data[CHAR_FD];
    if (!buildLine(L, SendLine)) return LUA_pushCode(L, -1);
    kwelproto_sendIfFd(fd, SendLine);
    return LUA_pushCode(L, 1);
}

// Protocol.SendToFd(fd, name, fields ...): the same to a connection named by its descriptor.
int protoSendToFd(lua_State* L) {
    checkSendArgs(L);
    checkSendName(L);
    const int fd = LUA_toIntClamped(L, 1);
    if (!CONNECT_checkFd(fd)) return LUA_pushCode(L, -1);
    if (!buildLine(L, SendToFdLine)) return LUA_pushCode(L, -1);
    kwelproto_sendIfFd(fd, SendToFdLine);
    return LUA_pushCode(L, 1);
}

// The argument of the four text functions: one text (a number stands as its text) of at most 8,192
// bytes up to its first NUL.
const char* textArg(lua_State* L) {
    if (lua_gettop(L) != 1) LUA_scriptError(L, LUA_MSG_BADARG1);
    if (!lua_isstring(L, 1)) LUA_scriptError(L, LUA_MSG_BADARG2);
    const char* text = lua_tostring(L, 1);
    if (std::strlen(text) > static_cast<size_t>(kTextMax)) LUA_scriptError(L, LUA_MSG_BADARG3);
    return text;
}

int protoEscape(lua_State* L) {
    const char* text = textArg(L);
    char out[2 * kTextMax + 1];
    const size_t len = kwelproto_escapeTo(text, out, sizeof out);
    lua_pushlstring(L, out, len);
    return 1;
}

int protoUnescape(lua_State* L) {
    const char* text = textArg(L);
    char out[kTextMax + 1];
    const size_t len = kwelproto_unescapeTo(text, out, sizeof out);
    lua_pushlstring(L, out, len);
    return 1;
}

int protoMakeEscapeString(lua_State* L) {
    const char* text = textArg(L);
    UTIL_escapeField(text, SaveEscapeBuffer, sizeof SaveEscapeBuffer);
    lua_pushstring(L, SaveEscapeBuffer);
    return 1;
}

// Unescapes a copy: the script's string (which may be shared with other values) stays as it was.
int protoMakeStringFromEscaped(lua_State* L) {
    const char* text = textArg(L);
    char copy[kTextMax + 1];
    std::memcpy(copy, text, std::strlen(text) + 1);
    UTIL_unescapeField(copy);
    lua_pushstring(L, copy);
    return 1;
}

// Protocol.OnRecv(file or nil, name, function): runs the file when given (its errors are printed and
// do not stop the registration) and registers the function name for the message name.
int protoOnRecv(lua_State* L) {
    if (lua_gettop(L) != 3) LUA_scriptError(L, LUA_MSG_BADARG);
    if (!lua_isnil(L, 1) && !lua_isstring(L, 1)) LUA_scriptError(L, LUA_MSG_BADARG1);
    if (lua_type(L, 2) != LUA_TSTRING) LUA_scriptError(L, LUA_MSG_BADARG2);
    if (lua_type(L, 3) != LUA_TSTRING) LUA_scriptError(L, LUA_MSG_BADARG3);
    const char* name = lua_tostring(L, 2);
    const char* function = lua_tostring(L, 3);
    if (!name[0]) LUA_scriptError(L, LUA_MSG_BADARG2);
    if (!function[0]) LUA_scriptError(L, LUA_MSG_BADARG3);
    if (!lua_isnil(L, 1)) {
        const int top = lua_gettop(L);
        if (LUA_loadFile(L, lua_tostring(L, 1)) != 0 || LUA_pcallLimited(L, 0, 0) != 0)
            NPC_Lua_PrintEventError("[LUA] Protocol.OnRecv dofile error: %s\n", NPC_Lua_ErrorText(L, -1));
        lua_settop(L, top);
    }
    LUA_setProtocolRecvHandler(name, function);
    return 0;
}

}  // namespace

const luaL_Reg LuaModule_Protocol[] = {
    {"GetCharByFd", LUA_GUARD(protoGetCharByFd)},
    {"GetCharIndexFromFd", LUA_GUARD(protoGetCharIndexFromFd)},
    {"GetFdByCharIndex", LUA_GUARD(protoGetFdByCharIndex)},
    {"GetIp", LUA_GUARD(protoGetIp)},
    {"FlushBuffer", LUA_GUARD(protoFlushBuffer)},
    {"Send", LUA_GUARD(protoSend)},
    {"SendToFd", LUA_GUARD(protoSendToFd)},
    {"kwelprotoEscapeString", LUA_GUARD(protoEscape)},
    {"kwelprotoUnescapeString", LUA_GUARD(protoUnescape)},
    {"makeEscapeString", LUA_GUARD(protoMakeEscapeString)},
    {"makeStringFromEscaped", LUA_GUARD(protoMakeStringFromEscaped)},
    {"OnRecv", LUA_GUARD(protoOnRecv)},
    {nullptr, nullptr},
};

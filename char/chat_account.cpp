// The account and connection commands of game masters: saving the own character, the account look-ups
// and the login id change run by the database workers, finding, messaging and disconnecting players by
// account id or by name, logging every other player out and the return to the login point.

#include "char/chat_account.h"
#include "char/chat_warp.h"

#include <cstdio>
#include <cstring>

#include "char/char_base.h"
#include "char/char_db_job.h"
#include "char/char_data.h"
#include "char/char_login_reset.h"
#include "char/char_services.h"
#include "char/chat_magic.h"
#include "char/chat_reply.h"
#include "core/alloc.h"
#include "core/console.h"
#include "core/translate.h"
#include "db/db_services.h"
#include "lua/lua_event_names.h"
#include "lua/npc_lua.h"
#include "net/connect.h"

namespace {

constexpr int kWhite = 0;
constexpr int kYellow = 4;

constexpr int kMsgLoggedOut = 616;       // "注销回到登陆点。"
constexpr int kMsgLogoutFailed = 617;    // "注销失败。"
constexpr int kMsgKillUsage = 1774;      // "用法 : [killplayer 名字]"
constexpr int kMsgKillUsageText = 1775;  // "断开面前指定名字的玩家的连接。"
constexpr int kMsgKillNoOne = 1776;      // "面前没有叫 %s 的角色。"
constexpr int kMsgKillNotPlayer = 1777;  // "%s 不是玩家。"
constexpr int kMsgKillNoConn = 1778;     // "该玩家没有连接。"
constexpr int kMsgKilled = 1779;         // "已断开 %s 的连接。"
constexpr int kMsgCdkeyUsage = 1797;     // "用法 : [cdkeysearch 帐号]"
constexpr int kMsgCdkeyText = 1798;      // "按帐号查询帐号与其角色。"
constexpr int kMsgChangeUsage = 1799;    // "用法 : [changepralid 帐号 新登录ID]"
constexpr int kMsgChangeText = 1800;     // "         n2:新的登录ID"
constexpr int kMsgPralUsage = 1801;      // "用法 : [pralsearch 登录ID]"
constexpr int kMsgPralText = 1802;       // "按登录ID查询帐号。"

constexpr int kIdMax = 31;              // bytes of an account or login id a job carries
constexpr size_t kAccountCompare = 32;  // bytes of the account ids compared
constexpr int kReportSize = 4096;       // the workers' report buffer
constexpr int kLoginLoggingOut = LOGIN_LOGOUT_QUEUED;

ChatAccountLogout g_logout = nullptr;

// A player on the map: in use, a player, with its world object, accepted into the world.
bool onMap(const Chara& c) {
    return c.data[CHAR_USE] && c.data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER && c.data[CHAR_OBJINDEX] != -1 &&
           c.data[CHAR_ACTIVE] == 1;
}

// The first player on the map, in table order, whose account id is `account` over 32 bytes.
Chara* playerOnMapByAccount(const char* account) {
    for (int i = 0; CHAR_charaArray && i < CHAR_playerNum && i < CHAR_charaNum; ++i) {
        Chara& c = CHAR_charaArray[i];
        if (onMap(c) && std::strncmp(CHAR_getChar(&c, CHAR_CDKEY), account, kAccountCompare) == 0) return &c;
    }
    return nullptr;
}

// The connection in use that holds `c` in the world, or -1: only a live connection is closed.
int liveConnection(Chara* c) {
    const int fd = c ? CONNECT_getFdFromChar(c) : -1;
    return fd != -1 && CONNECT_checkFd(fd) && ConnectTable[fd].chara == c ? fd : -1;
}

// Has the network layer close the connection in its next input pass.
void closeConnection(int fd) {
    ConnectTable[fd].closed = 1;
}

// Queues an account job of the game master: the account id as the job's text, the login id in the
// report buffer, each cut to 31 bytes. A full queue has already said so on the console; the buffer goes back.
void queueAccountJob(Chara* gm, int command, const char* account, const char* payload) {
    char* buffer = static_cast<char*>(MyAlloc(kReportSize, __FILE__, __LINE__));
    if (!buffer) return;
    // Login ids are cut as account ids are: what reaches the statement is at most 31 bytes.
    std::snprintf(buffer, kIdMax + 1, "%s", payload ? payload : "");
    DbJob request{};
    request.command = command;
    CHAR_setDbJobAsker(request, gm);
    request.payload2 = buffer;
    std::snprintf(request.cdkey, kIdMax + 1, "%s", account ? account : "");
    if (DB_addQue(&request, 1) < 0) MyFree(buffer, __FILE__, __LINE__);
}

void sayUsage(Chara* gm, int usage, int text) {
    CHATREPLY_sayStored(gm, usage, kYellow);
    CHATREPLY_sayStored(gm, text, kWhite);
}

}  // namespace

void CHATACCOUNT_setLogout(ChatAccountLogout fn) {
    g_logout = fn;
}

void CHAR_CHAT_DEBUG_save(Chara* gm, const char*) {
    CHAR_charSave(gm);
    CHATREPLY_say(gm, "save", kWhite);
}

void CHAR_CHAT_DEBUG_cdkeysearch(Chara* gm, const char* args) {
    char account[128];
    if (CHATMAGIC_getNthToken(args, 1, account) == 0) {
        sayUsage(gm, kMsgCdkeyUsage, kMsgCdkeyText);
        return;
    }
    queueAccountJob(gm, DBCMD_LIST_USER, account, "");
}

void CHAR_CHAT_DEBUG_changepralid(Chara* gm, const char* args) {
    char account[128], loginId[128];
    if (CHATMAGIC_getNthToken(args, 1, account) == 0 || CHATMAGIC_getNthToken(args, 2, loginId) == 0) {
        CHATREPLY_sayStored(gm, kMsgChangeUsage, kYellow);
        CHATREPLY_say(gm, "         n1:CDKEY", kWhite);
        CHATREPLY_sayStored(gm, kMsgChangeText, kWhite);
        return;
    }
    queueAccountJob(gm, DBCMD_SET_ACCOUNT_ID, account, loginId);
}

void CHAR_CHAT_DEBUG_pralsearch(Chara* gm, const char* args) {
    char loginId[128];
    if (CHATMAGIC_getNthToken(args, 1, loginId) == 0) {
        sayUsage(gm, kMsgPralUsage, kMsgPralText);
        return;
    }
    queueAccountJob(gm, DBCMD_FIND_ACCOUNT_ID, "", loginId);
}

void CHAR_CHAT_DEBUG_usersearch(Chara* gm, const char* args) {
    char word[128];
    if (CHATMAGIC_getNthToken(args, 1, word) == 0) {
        CHATREPLY_say(gm, "ussage : [finduser CdKey]", kYellow);
        return;
    }
    const Chara* c = playerOnMapByAccount(args);
    if (!c) {
        CHATREPLY_sayLine(gm, kYellow, "%s Not found", word);
        return;
    }
    const int32_t* d = c->data;
    CHATREPLY_sayLine(gm, kYellow, "%s[%s]pos =  %d %d %d %d", word, CHAR_getChar(c, CHAR_NAME),
                      d[CHAR_MAPID], d[CHAR_FLOOR], d[CHAR_X], d[CHAR_Y]);
}

void CHAR_CHAT_DEBUG_killuser(Chara* gm, const char* args) {
    char word[128];
    if (CHATMAGIC_getNthToken(args, 1, word) == 0) {
        CHATREPLY_say(gm, "ussage : [killuser CdKey]", kYellow);
        return;
    }
    Chara* c = playerOnMapByAccount(args);
    const int fd = liveConnection(c);
    if (fd == -1) {
        CHATREPLY_sayLine(gm, kYellow, "%s Not found", word);
        return;
    }
    closeConnection(fd);
    CHATREPLY_sayLine(gm, kYellow, "%s[%s] is killed", word, CHAR_getChar(c, CHAR_NAME));
}

void CHAR_CHAT_DEBUG_killplayer(Chara* gm, const char* args) {
    if (!args[0]) {
        sayUsage(gm, kMsgKillUsage, kMsgKillUsageText);
        return;
    }
    Chara* target = CHAR_getFrontCharByName(gm, args);
    if (!target || std::strcmp(CHAR_getChar(target, CHAR_NAME), args) != 0) {
        CHAR_sendSystemMessage(gm, TRANSLATE_format(nullptr, 0, kMsgKillNoOne, args));
        return;
    }
    if (target->data[CHAR_WHICHTYPE] != CHAR_TYPEPLAYER) {
        CHAR_sendSystemMessage(gm, TRANSLATE_format(nullptr, 0, kMsgKillNotPlayer, args));
        return;
    }
    const int fd = liveConnection(target);
    if (fd == -1) {
        CHAR_sendSystemMessage(gm, TRANSLATE_getText(kMsgKillNoConn));
        return;
    }
    closeConnection(fd);
    CHAR_sendSystemMessage(gm, TRANSLATE_format(nullptr, 0, kMsgKilled, args));
}

void CHAR_CHAT_DEBUG_simplelogout(Chara* gm, const char*) {
    if (!CHATREPLY_liveChara(gm)) {
        CHATREPLY_sayStored(gm, kMsgLogoutFailed, kWhite);
        return;
    }
    if (NPC_Lua_GetEventFunc(LuaEvent::LoginGateEvent)) {
        if (!Script_Lua) {
            NPC_Lua_PrintNoScript(__LINE__);
            CHATREPLY_sayStored(gm, kMsgLogoutFailed, kWhite);
            return;
        }
        const int none = 0;
        const int gate =
            NPC_Lua_CallEvent1(Script_Lua, LuaEvent::LoginGateEvent, &none, gm->data[CHAR_INDEX]);
        // The script may have ended the character meanwhile.
        if (gate < 0 || !CHATREPLY_liveChara(gm)) {
            CHATREPLY_sayStored(gm, kMsgLogoutFailed, kWhite);
            return;
        }
    }
    CHATREPLY_sayStored(gm, CHAR_resetLoginState(gm) == 1 ? kMsgLoggedOut : kMsgLogoutFailed, kWhite);
}

void CHAR_CHAT_DEBUG_alllogout(Chara* gm, const char*) {
    for (int i = 0; CHAR_charaArray && i < CHAR_playerNum && i < CHAR_charaNum; ++i) {
        Chara* c = &CHAR_charaArray[i];
        if (!c->data[CHAR_USE] || c->data[CHAR_WHICHTYPE] != CHAR_TYPEPLAYER || c == gm) continue;
        const int fd = CONNECT_getFdFromChar(c);
        if (fd == -1) continue;
        Connect& conn = ConnectTable[fd];
        conn.loginState = kLoginLoggingOut;
        if (g_logout) g_logout(__FILE__, __LINE__, fd);
        conn.chara = nullptr;
        CONSOLE_printf("Logout cdkey:%s charname=%s\n", conn.cdkey, conn.charName);
    }
}

void CHAR_CHAT_DEBUG_telcdkey(Chara* gm, const char* args) {
    const char* word = args + std::strspn(args, " ");
    const size_t length = std::strcspn(word, " ");
    // The text starts one byte after the word: the separator is skipped.
    const char* text = word[length] ? word + length + 1 : word + length;
    if (length == 0 || !text[0]) {
        CHATREPLY_say(gm, "err", kWhite);
        return;
    }
    for (int i = 0; CHAR_charaArray && i < CHAR_playerNum && i < CHAR_charaNum; ++i) {
        Chara* c = &CHAR_charaArray[i];
        if (!c->data[CHAR_USE] || c->data[CHAR_ACTIVE] != 1) continue;
        const char* account = CHAR_getChar(c, CHAR_CDKEY);
        if (std::strlen(account) != length || std::strncmp(account, word, length) != 0) continue;
        CHAR_sendSystemMessage(c, text);
        CHATREPLY_say(gm, "telcdkey Ok", kWhite);
        return;
    }
    CHATREPLY_say(gm, "telcdkey Not Found", kWhite);
}

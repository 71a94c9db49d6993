// Bridges from the connection layer to characters, logs, scripts, stalls and the database pool.
#include "net/net_needs.h"

#include "char/char_base.h"
#include "char/char_services.h"
#include "char/char_talk.h"
#include "core/alloc.h"
#include "core/console.h"
#include "core/log.h"
#include "core/translate.h"
#include "db/db_char.h"
#include "db/db_services.h"
#include "item/item.h"
#include "item/item_services.h"
#include "map/map_services.h"
#include "net/char_logout.h"
#include "net/connect.h"
#include "orm/sql_conn.h"

namespace {
// Gives the connection layer narrow calls into other subsystems, so that it need not handle their
// types and checks itself. The character getters go through NET_charaValid first and answer a
// neutral value (-1, 0 or an empty string) when it fails, so a null pointer may be passed to them.
// The drop, usage and release functions instead run several services in a fixed order.
constexpr char kLogDetail[] = "***";
}  // namespace

bool NET_charaValid(const Chara* chara) {
    return chara && CHAR_CheckCharPointer(chara) != 0;
}

int NET_charaIndex(const Chara* chara) {
    return NET_charaValid(chara) ? CHAR_getInt(chara, CHAR_INDEX) : -1;
}

void NET_charaSetConnectionLost(Chara* chara) {
    if (NET_charaValid(chara)) CHAR_onFlg("net", __LINE__, chara, CHAR_FLG_NETTIMEOUT);
}

int NET_charaPlayerFd(const Chara* chara) {
    if (!NET_charaValid(chara) || CHAR_getInt(chara, CHAR_WHICHTYPE) != CHAR_TYPEPLAYER) return -1;
    const CharaPlayerExt* ext = CHAR_getPlayerExt(chara);
    // A leaving player yields -1 whatever CHAR_FD holds, so nothing more is addressed to its
    // connection through this call.
    if (ext && ext->leaving) return -1;
    return CHAR_getInt(chara, CHAR_FD);
}

int NET_charaRegistNumber(const Chara* chara) {
    return NET_charaValid(chara) ? CHAR_getInt(chara, CHAR_REGISTNUMBER) : 0;
}

const char* NET_charaCdkey(const Chara* chara) {
    return NET_charaValid(chara) ? CHAR_getChar(chara, CHAR_CDKEY) : "";
}

void NET_charaRecordWindow(int fd, int window, int objIndex) {
    Chara* c = CONNECT_getCharaInWorld(fd);
    // The player extension is asked for only after the type test; pets, NPCs and an empty
    // connection end in null and leave the record alone.
    CharaPlayerExt* ext = c && c->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER ? CHAR_getPlayerExt(c) : nullptr;
    if (!ext) return;
    ext->shopWindowNo = window;
    // Cleared so that the NPC of an earlier window is not paired with the new window number.
    ext->shopWindowNpc = nullptr;
    ext->shopWindowObj = objIndex;
}

void NET_logLogin(const char* cdkey, const char* peerText, const char* reason, int number) {
    LOG_login(cdkey, peerText, reason, number, kLogDetail);
}

int NET_maskTalkText(const char* text, char* dst, size_t dstsize) {
    return CHAR_talkMaskPassword(text, dst, dstsize);
}

int NET_charaDropFromWorld(int fd, Chara* chara) {
    // The stall goes first, while the character is still in the world; chara is not touched again
    // after the logout.
    CHAR_releaseStall(chara);
    // "DropEvent" with the character index (NPC_Lua_GetEventFunc / NPC_Lua_CallEvent1).  PENDING(lua)
    return CHAR_logout(__FILE__, __LINE__, fd);
}

void NET_printUsageLines() {
    static const char* const kLists[3] = {"Player", "Pet", "NPC"};
    // Same order as kLists: index i picks the label, the list statistics and the size together.
    const int sizes[3] = {CHAR_playerNum, CHAR_petNum, CHAR_otherNum};
    for (int i = 0; i < 3; ++i)
        CONSOLE_printf("%s",
                       TRANSLATE_format(nullptr, 0, 456, kLists[i], CHAR_getListStats(i).taken, sizes[i]));
    CONSOLE_printf("%s", TRANSLATE_format(nullptr, 0, 263, "Item", ITEM_getUsedCount(), ITEM_itemNum));
    CONSOLE_printf("%s", TRANSLATE_format(nullptr, 0, 219, ObjectHighWater, ObjectTableNum));
    // One call supplies both the waiting and the running figure.
    const DbQueueCounts jobs = DB_getQueueCounts();
    CONSOLE_printf("%s", TRANSLATE_format(nullptr, 0, 246, jobs.waiting));
    CONSOLE_printf("%s", TRANSLATE_format(nullptr, 0, 247, jobs.running));
}

void NET_releaseAfterShutdown() {
    BUF_freeAllAlloc();
    CONSOLE_printf("%s", TRANSLATE_getText(207));
    ORM_closeSessionPool();
}

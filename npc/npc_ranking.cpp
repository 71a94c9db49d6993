// The ranking NPC types, DuelRanking and GoldRanking: their menus, the gold ranking's registration
// notices, the companion requests their replies send, and the pages built from the companion's answers.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_save.h"
#include "char/char_services.h"
#include "char/keshsv_proto.h"
#include "core/translate.h"
#include "core/util.h"
#include "map/map_object.h"
#include "net/connect.h"
#include "net/kwel_send.h"
#include "npc/npc_position.h"
#include "npc/npc_ranking.h"
#include "npc/npc_services.h"
#include "npc/npc_shop.h"

namespace {

constexpr int kMsgDuelMenu = 1399;           // duel menu: line 3 own rank, line 5 top list
constexpr int kMsgDuelHeading = 1401;        // heading of a duel page
constexpr int kMsgPageFooter = 1403;         // footer of a page
constexpr int kMsgNobodyRanked = 1405;       // a page without entries
constexpr int kMsgGoldMenu = 1407;           // gold menu: line 3 own rank, line 4 top list, 6 join, 7 leave
constexpr int kMsgGoldRegistered = 1409;     // registered
constexpr int kMsgGoldRemoved = 1410;        // removed
constexpr int kMsgGoldAlready = 1411;        // already registered
constexpr int kMsgGoldNotRegistered = 1412;  // not registered yet
constexpr int kMsgGoldHeading = 1413;        // heading of a gold page
constexpr int kMsgOwnMarker = 2130;          // marks the viewer's own line

constexpr int kDuelMenuWindow = 250;
constexpr int kDuelPageWindow = 251;
constexpr int kGoldMenuWindow = 348;
constexpr int kGoldPageWindow = 349;
constexpr int kGoldNoticeWindow = 352;

constexpr int kMenuOwnRank = 3;
constexpr int kMenuTopList = 4;
constexpr int kDuelMenuTopList = 5;
constexpr int kMenuRegister = 6;
constexpr int kMenuRemove = 7;

constexpr int kPageStep = 10;
constexpr int kPageSize = 1024;
constexpr int kFieldSize = 256;
// A name or job text no longer than this is padded toward the middle of its column.
constexpr size_t kPadMax = 15;
constexpr size_t kPadHalf = 8;

constexpr char kDuelTable[] = "db_duel";
constexpr char kGoldTable[] = "db_gold";

// What tells the two pages apart.
struct RankingPage {
    const char* table;
    int kind;
    int window;
    int heading;
    bool gold;
};
constexpr RankingPage kDuelPage = {kDuelTable, NPC_KIND_DUELRANKING, kDuelPageWindow, kMsgDuelHeading, false};
constexpr RankingPage kGoldPage = {kGoldTable, NPC_KIND_GOLDRANKING, kGoldPageWindow, kMsgGoldHeading, true};

std::string escaped(const char* text) {
    char out[kPageSize * 2];
    UTIL_escapeField(text ? text : "", out, sizeof out);
    return out;
}

int serialOf(Chara* player) {
    const int fd = NPC_ShopPlayerFd(player);
    return fd < 0 ? -1 : ConnectTable[fd].serial;
}

bool inBattle(const Chara* player) {
    return player->data[CHAR_BATTLEMODE] != 0;
}

// A player standing where a menu is offered: straight ahead of the NPC's looker within one cell.
bool mayOpenMenu(Chara* npc, Chara* player) {
    return npc && player && CHAR_CheckCharPointer(npc) && CHAR_CheckCharPointer(player) &&
           player->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER && NPC_isFacingTarget(player, npc, 1) &&
           !inBattle(player);
}

// The NPC of a request's object index while it is still a ranking NPC of the page's kind; else null.
Chara* rankingNpc(int object, int kind) {
    if (!ObjectTable || object < 0 || object >= ObjectTableNum) return nullptr;
    const ObjectRecord& o = ObjectTable[object];
    if (o.type != OBJTYPE_CHARA) return nullptr;
    Chara* npc = CHAR_getCharPointer(o.index);
    if (!npc || !CHAR_CheckCharPointer(npc) || npc->data[CHAR_WHICHTYPE] != kind) return nullptr;
    return npc;
}

// The connection in use, not closing, that carries the serial; -1 when none.
int fdOfSerial(int serial) {
    return serial < 0 ? -1 : CONNECT_findBySerial(serial);
}

void requestPage(const char* table, int start, Chara* npc, Chara* player) {
    if (serialOf(player) == -1) return;
    keshsvproto_DBGetEntryByCount_send(KeshLinkFd, table, std::max(start, 0), serialOf(player),
                                       npc->data[CHAR_OBJINDEX]);
}

void requestOwnRank(const char* table, Chara* npc, Chara* player) {
    char key[kFieldSize];
    CHAR_getDBKey(player, key, sizeof key);
    keshsvproto_DBGetEntryRank_send(KeshLinkFd, table, key, serialOf(player), npc->data[CHAR_OBJINDEX]);
}

bool registered(const Chara* player) {
    return CHAR_getFlg(__FILE__, __LINE__, player, CHAR_FLG_RICHLIST) != 0;
}

// The menu's number of a reply, or -1 for a reply that holds none that fits.
int menuLine(const char* data) {
    int n = -1;
    return NPC_ShopReadInt(data, &n) ? n : -1;
}

// ---- window replies ---------------------------------------------------------------------------------------

void duelMenu(Chara* npc, Chara* player, int, int, const char* data) {
    if (serialOf(player) == -1) return;
    const int line = menuLine(data);
    if (line == kDuelMenuTopList)
        requestPage(kDuelTable, 0, npc, player);
    else if (line == kMenuOwnRank)
        requestOwnRank(kDuelTable, npc, player);
}

void goldMenu(Chara* npc, Chara* player, int, int, const char* data) {
    const int fd = NPC_ShopPlayerFd(player);
    if (fd < 0 || ConnectTable[fd].serial == -1) return;
    switch (menuLine(data)) {
        case kMenuRegister:
            if (registered(player)) {
                NPC_GoldRankingSendNotice(npc, fd, NPC_GOLD_NOTICE_ALREADY);
                return;
            }
            NPC_GoldRankingSendNotice(npc, fd, NPC_GOLD_NOTICE_REGISTERED);
            CHAR_onFlg(__FILE__, __LINE__, player, CHAR_FLG_RICHLIST);
            CHAR_updateGoldRanking(player);
            return;
        case kMenuRemove: {
            char key[kFieldSize];
            CHAR_getDBKey(player, key, sizeof key);
            keshsvproto_DBDeleteEntryInt_send(KeshLinkFd, kGoldTable, key, serialOf(player));
            if (registered(player)) {
                CHAR_offFlg(__FILE__, __LINE__, player, CHAR_FLG_RICHLIST);
                NPC_GoldRankingSendNotice(npc, fd, NPC_GOLD_NOTICE_REMOVED);
            } else {
                NPC_GoldRankingSendNotice(npc, fd, NPC_GOLD_NOTICE_NOT_REGISTERED);
            }
            return;
        }
        case kMenuTopList:
            requestPage(kGoldTable, 0, npc, player);
            return;
        case kMenuOwnRank:
            if (!registered(player))
                NPC_GoldRankingSendNotice(npc, fd, NPC_GOLD_NOTICE_NOT_REGISTERED);
            else
                requestOwnRank(kGoldTable, npc, player);
            return;
        default:
            return;
    }
}

template <const char* Table>
void pagePrev(Chara* npc, Chara* player, int, int, const char*) {
    const int64_t start = int64_t{player->data[CHAR_WINDOWBUFFER1]} - kPageStep;
    requestPage(Table, static_cast<int>(std::max<int64_t>(start, 0)), npc, player);
}
template <const char* Table>
void pageNext(Chara* npc, Chara* player, int, int, const char*) {
    const int64_t start = int64_t{player->data[CHAR_WINDOWBUFFER1]} + kPageStep;
    requestPage(Table, static_cast<int>(std::min<int64_t>(start, INT32_MAX)), npc, player);
}
// A typed rank, counted from 1; an empty answer or one that does not fit is no request.
template <const char* Table>
void pageTyped(Chara* npc, Chara* player, int, int, const char* data) {
    int rank = 0;
    if (!data || *data == '\0' || !NPC_ShopReadInt(data, &rank)) return;
    requestPage(Table, static_cast<int>(std::max<int64_t>(int64_t{rank} - 1, 0)), npc, player);
}

constexpr NpcWindowHandlerEntry kDuelWindows[] = {
    {kDuelMenuWindow, NPC_BUTTON_NONE, duelMenu},
    {kDuelPageWindow, NPC_BUTTON_PREV, pagePrev<kDuelTable>},
    {kDuelPageWindow, NPC_BUTTON_NEXT, pageNext<kDuelTable>},
    {kDuelPageWindow, NPC_BUTTON_OK, pageTyped<kDuelTable>},
};
constexpr NpcWindowHandlerEntry kGoldWindows[] = {
    {kGoldMenuWindow, NPC_BUTTON_NONE, goldMenu},
    {kGoldPageWindow, NPC_BUTTON_PREV, pagePrev<kGoldTable>},
    {kGoldPageWindow, NPC_BUTTON_NEXT, pageNext<kGoldTable>},
    {kGoldPageWindow, NPC_BUTTON_OK, pageTyped<kGoldTable>},
};

// ---- pages ------------------------------------------------------------------------------------------------

const char* rankSuffix(int rank) {
    static constexpr const char* kSuffixes[] = {"st", "nd", "rd"};
    return rank >= 0 && rank < 3 ? kSuffixes[rank] : "th";
}

// A short text gets blanks after it so that the right-aligned column shows it near its middle.
std::string padded(const std::string& text) {
    if (text.size() > kPadMax) return text;
    return text + std::string(kPadHalf - text.size() / 2, ' ');
}

std::string field(const char* src, const char* delim, int index) {
    char out[kFieldSize];
    if (!UTIL_GETFIELD(src, delim, index, out, sizeof out)) return "";
    return out;
}
std::string unescapedField(const char* src, const char* delim, int index) {
    char out[kFieldSize];
    if (!UTIL_GETFIELD(src, delim, index, out, sizeof out)) return "";
    UTIL_unescapeField(out);
    return out;
}

// One line of the page for an entry, or "" when the entry lacks one of its fields 2 to 5.
std::string pageLine(const RankingPage& page, const std::string& entry, const Connect& viewer) {
    const char* e = entry.c_str();
    char probe[kFieldSize];
    for (int f = 2; f <= 5; ++f)
        if (!UTIL_GETFIELD(e, ",", f, probe, sizeof probe)) return "";
    int rank = 0;
    if (!NPC_ShopReadInt(field(e, ",", 2).c_str(), &rank)) return "";
    const std::string key = unescapedField(e, ",", 3);
    const std::string value = field(e, ",", 4);
    const std::string details = unescapedField(e, ",", 5);
    const char* d = details.c_str();
    const std::string level = unescapedField(d, "|", 1);
    const std::string job = page.gold ? unescapedField(d, "|", 2) : "";
    const std::string name = unescapedField(d, "|", page.gold ? 3 : 2);

    const std::string account = key.substr(0, key.find('#'));
    const bool own = account == viewer.cdkey && name == viewer.charName;
    const std::string marker = own ? TRANSLATE_getText(kMsgOwnMarker) : "\xA1\xA1";
    const int shown = static_cast<int>(std::min<int64_t>(int64_t{rank} + 1, INT32_MAX));

    char line[kPageSize];
    if (page.gold)
        std::snprintf(line, sizeof line, "%s %5d%s  %8s  %3s %16s %16s\n", marker.c_str(), shown,
                      rankSuffix(rank), value.c_str(), level.c_str(), padded(job).c_str(),
                      padded(name).c_str());
    else
        std::snprintf(line, sizeof line, "%s %5d%s      %10s     %3s     %16s\n", marker.c_str(), shown,
                      rankSuffix(rank), value.c_str(), level.c_str(), padded(name).c_str());
    return line;
}

void showPage(const RankingPage& page, const char* rows, int start, int serial, int object) {
    const int fd = fdOfSerial(serial);
    if (fd < 0) return;
    Chara* player = CONNECT_getCharaInWorld(fd);
    // Without its NPC the page could not be answered: a late reply for an NPC gone is dropped.
    Chara* npc = rankingNpc(object, page.kind);
    if (!player || !CHAR_CheckCharPointer(player) || !npc) return;

    char text[kPageSize] = "";
    STRCATSAFE(text, sizeof text, TRANSLATE_getText(page.heading));
    int entries = 0;
    for (int i = 1;; ++i) {
        char entry[kPageSize];
        if (!rows || !UTIL_GETFIELD(rows, "|", i, entry, sizeof entry) || entry[0] == '\0') break;
        ++entries;
        const std::string line = pageLine(page, entry, ConnectTable[fd]);
        if (!line.empty()) STRCATSAFE(text, sizeof text, line.c_str());
    }

    int buttons;
    if (entries == 0) {
        std::snprintf(text, sizeof text, "%s", TRANSLATE_getText(kMsgNobodyRanked));
        buttons = NPC_BUTTON_PREV | NPC_BUTTON_OK;
        player->data[CHAR_WINDOWBUFFER1] = 1;
    } else {
        if (entries > 9)
            buttons = start != 0 ? NPC_BUTTON_NEXT | NPC_BUTTON_PREV | NPC_BUTTON_OK
                                 : NPC_BUTTON_NEXT | NPC_BUTTON_OK;
        else
            buttons = start > 9 ? NPC_BUTTON_PREV | NPC_BUTTON_OK : NPC_BUTTON_OK;
        player->data[CHAR_WINDOWBUFFER1] = start;
    }
    STRCATSAFE(text, sizeof text, TRANSLATE_getText(kMsgPageFooter));
    NPC_ShopSendWindow(player, npc, NPC_WINDOW_BIGINPUT, buttons, page.window, escaped(text).c_str());
}

// Replies come only from a player with a live connection standing beside the NPC. Talk does not pass
// the dispatcher: a registered player's entry is refreshed also when it has no connection.
constexpr NpcShopReach kReplyReach = {0, 0, 0, 1};

}  // namespace

// ---- the fixed windows ------------------------------------------------------------------------------------

void NPC_DuelRankingTalked(Chara* npc, Chara* talker, const char*, int, int) {
    NPC_DuelRankingSendMenu(npc, talker);
}
void NPC_GoldRankingTalked(Chara* npc, Chara* talker, const char*, int, int) {
    NPC_GoldRankingSendMenu(npc, talker);
}

void NPC_DuelRankingSendMenu(Chara* npc, Chara* player) {
    if (!mayOpenMenu(npc, player)) return;
    if (player->data[CHAR_FD] != -1)
        NPC_ShopSendWindow(player, npc, NPC_WINDOW_SELECT, NPC_BUTTON_CLOSE, kDuelMenuWindow,
                           escaped(TRANSLATE_getText(kMsgDuelMenu)).c_str());
}

void NPC_GoldRankingSendMenu(Chara* npc, Chara* player) {
    if (!mayOpenMenu(npc, player)) return;
    if (player->data[CHAR_FD] != -1)
        NPC_ShopSendWindow(player, npc, NPC_WINDOW_SELECT, NPC_BUTTON_CLOSE, kGoldMenuWindow,
                           escaped(TRANSLATE_getText(kMsgGoldMenu)).c_str());
    // A registered player's entry follows its gold even when nobody sees the menu.
    if (registered(player)) CHAR_updateGoldRanking(player);
}

void NPC_GoldRankingSendNotice(Chara* npc, int fd, int kind) {
    if (fd < 0) return;
    static constexpr int kTexts[] = {kMsgGoldRegistered, kMsgGoldRemoved, kMsgGoldAlready,
                                     kMsgGoldNotRegistered};
    const int id = kind >= 0 && kind < 4 ? kTexts[kind] : kMsgGoldRegistered;
    const std::string text = escaped(TRANSLATE_getText(id));
    Chara* player = CONNECT_getCharaInWorld(fd);
    if (player && npc &&
        NPC_ShopSendWindow(player, npc, NPC_WINDOW_MESSAGE, NPC_BUTTON_OK, kGoldNoticeWindow, text.c_str()))
        return;
    kwelproto_BZ_send(fd, NPC_WINDOW_MESSAGE, NPC_BUTTON_OK, kGoldNoticeWindow,
                      npc ? npc->data[CHAR_OBJINDEX] : -1, text.c_str());
}

void NPC_GoldRankingSendNoData(int serial, int object) {
    const int fd = fdOfSerial(serial);
    if (fd < 0) return;
    Chara* npc = rankingNpc(object, NPC_KIND_GOLDRANKING);
    if (!npc) npc = rankingNpc(object, NPC_KIND_DUELRANKING);
    const std::string text = escaped(TRANSLATE_getText(kMsgGoldNotRegistered));
    Chara* player = CONNECT_getCharaInWorld(fd);
    if (player && npc &&
        NPC_ShopSendWindow(player, npc, NPC_WINDOW_MESSAGE, NPC_BUTTON_OK, kGoldNoticeWindow, text.c_str()))
        return;
    kwelproto_BZ_send(fd, NPC_WINDOW_MESSAGE, NPC_BUTTON_OK, kGoldNoticeWindow, object, text.c_str());
}

void NPC_DuelRankingShow(const char* rows, int start, int serial, int object) {
    showPage(kDuelPage, rows, start, serial, object);
}

void NPC_GoldRankingShow(const char* rows, int start, int serial, int object) {
    showPage(kGoldPage, rows, start, serial, object);
}

// ---- the type rows ----------------------------------------------------------------------------------------

const NpcShopType NpcDuelRankingType = {NPC_KIND_DUELRANKING, nullptr,      nullptr, {},
                                        kReplyReach,          kDuelWindows, 4,       false};
const NpcShopType NpcGoldRankingType = {NPC_KIND_GOLDRANKING, nullptr,      nullptr, {},
                                        kReplyReach,          kGoldWindows, 4,       false};

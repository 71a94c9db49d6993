// Watch battles: a record of type 3 linked into the watched battle's watcher chain holds the viewers
// in side 0; the main loop then shows them the watched battle's turns. Also the request to watch the
// battle in front of a player and the answer to its choice window.

#include "battle/battle_watch.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "battle/battle_end.h"
#include "battle/battle_fighter.h"
#include "battle/battle_join.h"
#include "battle/battle_record.h"
#include "battle/battle_text.h"
#include "char/char_base.h"
#include "char/char_services.h"
#include "char/char_view.h"
#include "core/console.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "core/util.h"
#include "map/map_battlefield.h"
#include "map/map_object.h"
#include "net/connect.h"
#include "net/kwel_send.h"

namespace {

using battle_fighter::isPlayer;
using battle_fighter::kindOf;
using battle_fighter::validChara;

constexpr int kMsgBadRecord = 649;
constexpr int kMsgDoubleBattle = 650;
constexpr int kMsgBadIndex = 652;
constexpr int kMsgUnknownKind = 666;
constexpr int kMsgComesToWatch = 677;
constexpr int kMsgCannotWatch = 678;
constexpr int kMsgBadLink = 679;
constexpr int kMsgNobodyThere = 681;
constexpr int kMsgWhoseBattle = 682;
constexpr int kMsgWindowTooLong = 683;

constexpr int kWatchBackgroundKind = 3;  // the background chosen for a viewer's place
constexpr int kWatchDAggType = 3;
constexpr int kViewerBid = 20;  // the viewer's first battle text: "P|" 20, 64, 0, 0
constexpr int kViewerMask = 64;
constexpr int kChoiceWindowType = 2;
constexpr int kChoiceWindowButtons = 2;
constexpr int kWatchWindow = 5;
constexpr int kChoiceTextMax = 1024;
constexpr int kChoiceEscapedMax = 2048;
constexpr int kWatchRange = 1;  // window 5 watches a player standing next to the viewer

// Steps of the eight facing directions.
constexpr int kDirX[8] = {0, 1, 1, 1, 0, -1, -1, -1};
constexpr int kDirY[8] = {-1, -1, 0, 1, 1, 1, 0, -1};

int fdOf(Chara* c) {
    return validChara(c) ? CONNECT_getFdFromChar(c) : -1;
}

// Every refusal: the viewer hears it cannot watch and its client leaves the waiting state.
int refuse(Chara* viewer, int code) {
    if (validChara(viewer)) CHAR_sendSystemMessage(viewer, TRANSLATE_getText(kMsgCannotWatch));
    const int fd = fdOf(viewer);
    if (fd >= 0) kwelproto_dAgg_send(fd, 0, 0);
    return code;
}

// The battle a character in battle shows to a viewer: its own, or the one its watch battle shows;
// -1 when neither is a used record of the table.
int battleToWatch(int battle) {
    if (battle < 0 || battle >= BattleNum) {
        CONSOLE_printf("%s", TRANSLATE_format(nullptr, 0, kMsgBadIndex, battle));
        CONSOLE_printf("%s", TRANSLATE_format(nullptr, 0, kMsgBadLink, battle, -1));
        return -1;
    }
    const BattleRecord& r = BattleArray[battle];
    if (!r.use) return -1;
    if (r.type != BATTLE_TYPE_WATCH) return battle;
    const int shown = r.watchedBattle;
    if (shown < 0 || shown >= BattleNum) {
        CONSOLE_printf("%s", TRANSLATE_format(nullptr, 0, kMsgBadIndex, shown));
        CONSOLE_printf("%s", TRANSLATE_format(nullptr, 0, kMsgBadLink, battle, shown));
        return -1;
    }
    const BattleRecord& w = BattleArray[shown];
    return w.use && w.type != BATTLE_TYPE_WATCH ? shown : -1;
}

bool inTable(const BattleRecord* r) {
    return r >= BattleArray && r < BattleArray + BattleNum;
}

// The new watch battle goes to the front of the watched battle's chain.
void linkAtFront(BattleRecord& watched, BattleRecord& w) {
    w.watcherNext = watched.watcherNext;
    w.watcherPrev = &watched;
    if (watched.watcherNext) watched.watcherNext->watcherPrev = &w;
    watched.watcherNext = &w;
}

void flushBatches(Chara* c) {
    kwelproto_NI_flushChar(c);
    kwelproto_NIuSB_flushChar(c);
}

// The viewer's client switches to the watch view and the players around see the battle mark.
void showWatching(Chara* c) {
    const int fd = fdOf(c);
    if (fd >= 0) kwelproto_dAgg_send(fd, kWatchDAggType, MAP_getBattleMap(kWatchBackgroundKind, c));
    const int obj = c->data[CHAR_OBJINDEX];
    if (c->data[CHAR_POSE] != -1) {
        CHAR_sendCharaToAround(obj, CHAR_ACTSTAND, 0);
        c->data[CHAR_POSE] = -1;
    }
    const int battle = c->data[CHAR_BATTLEINDEX];
    CHAR_sendWalkToAround(obj, CHAR_ACTBATTLEWATCH, &battle, 1);
}

bool sameFloorWithin(const Chara* a, const Chara* b, int range) {
    if (a->data[CHAR_MAPID] != b->data[CHAR_MAPID] || a->data[CHAR_FLOOR] != b->data[CHAR_FLOOR])
        return false;
    const int64_t dx = std::llabs(int64_t{a->data[CHAR_X]} - b->data[CHAR_X]);
    const int64_t dy = std::llabs(int64_t{a->data[CHAR_Y]} - b->data[CHAR_Y]);
    return (dx > dy ? dx : dy) <= range;
}

// No list is offered any more: a later answer to either watch window finds nothing to watch.
void forgetCandidates(CharaPlayerExt* ext) {
    for (Chara*& cand : ext->watchCandidates) cand = nullptr;
    ext->watchWindow = 0;
}

// The choice number of a choice window's answer: a whole decimal number, else 0.
int choiceOf(const char* text) {
    if (!text || *text < '0' || *text > '9') return 0;
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    return *end == '\0' && n <= INT_MAX ? static_cast<int>(n) : 0;
}

}  // namespace

int BATTLE_WatchEntry(Chara* chara, int watchBattle) {
    if (watchBattle < 0 || watchBattle >= BattleNum || !BattleArray) return BATTLE_WATCH_BADINDEX;
    if (!validChara(chara)) return BATTLE_WATCH_BADCHARA;
    BattleRecord& r = BattleArray[watchBattle];
    if (!r.use) return BATTLE_WATCH_NOTINUSE;
    if (!isPlayer(chara)) {
        CONSOLE_printf("%s", TRANSLATE_format(nullptr, 0, kMsgUnknownKind, CHAR_getChar(chara, CHAR_NAME),
                                              kindOf(chara)));
        return BATTLE_WATCH_NOTPLAYER;
    }
    if (r.side[0].enemySide != 0) return BATTLE_WATCH_NOTPLAYER;
    int slot = -1;
    for (int i = 0; i < BATTLE_WATCH_VIEWERMAX && slot < 0; ++i)
        if (!validChara(BATTLE_getEntryChara(&r.side[0].entry[i]))) slot = i;
    if (slot < 0) return BATTLE_WATCH_FULL;

    BattleEntry& e = r.side[0].entry[slot];
    BATTLE_clearEntry(&e);
    BATTLE_setEntryChara(&e, chara);
    CHAR_setPtr<BattleEntry>(chara, CHAR_BATTLEENTRY_PTR, &e);
    e.data[BATTLE_ENTRY_BID] = slot;
    e.data[BATTLE_ENTRY_SIDE] = 0;
    e.data[BATTLE_ENTRY_POSITION] = 1;
    chara->data[CHAR_BATTLEMODE] = BATTLE_CHARMODE_INIT;
    chara->data[CHAR_BATTLEINDEX] = watchBattle;
    chara->data[CHAR_BATTLESIDE] = 0;
    for (int i = CHAR_BATTLECOM1; i <= CHAR_BATTLECOM6; ++i) chara->data[i] = -1;
    chara->data[CHAR_BATTLEFLG] = 0;
    chara->data[CHAR_BATTLETURNWORK] = -1;
    chara->data[CHAR_BATTLEWATCH] = 1;
    return BATTLE_WATCH_OK;
}

int BATTLE_CreateWatchBattle(Chara* viewer, int battleMode, int battleIndex) {
    if (battleMode == BATTLE_CHARMODE_NONE || battleMode == BATTLE_CHARMODE_FINAL || battleIndex == -1)
        return refuse(viewer, BATTLE_WATCH_NOBATTLE);
    if (!validChara(viewer)) return refuse(viewer, BATTLE_WATCH_BADCHARA);
    if (viewer->data[CHAR_BATTLEMODE] != BATTLE_CHARMODE_NONE) {
        CHAR_sendSystemMessage(viewer, TRANSLATE_getText(kMsgDoubleBattle));
        return refuse(viewer, BATTLE_WATCH_INBATTLE);
    }
    // A viewer is watched through the battle it watches: a watch battle itself shows nothing.
    const int watchedIndex = BattleArray ? battleToWatch(battleIndex) : -1;
    if (watchedIndex < 0) return refuse(viewer, BATTLE_WATCH_NOBATTLE);
    // A chain link outside the table would be written through: nothing joins such a chain.
    const BattleRecord* front = BattleArray[watchedIndex].watcherNext;
    if (front && !inTable(front)) {
        CONSOLE_printf("%s", TRANSLATE_format(nullptr, 0, kMsgBadRecord, static_cast<const void*>(front)));
        CONSOLE_printf("%s", TRANSLATE_format(nullptr, 0, kMsgBadLink, watchedIndex, -1));
        return refuse(viewer, BATTLE_WATCH_NOBATTLE);
    }
    const int u = BATTLE_CreateBattle();
    if (u < 0) return refuse(viewer, BATTLE_WATCH_NOBATTLE);
    BattleRecord& watched = BattleArray[watchedIndex];
    BattleRecord& w = BattleArray[u];
    w.state = BATTLE_STATE_WATCH;
    w.type = BATTLE_TYPE_WATCH;
    w.watchedBattle = watchedIndex;
    w.turn = watched.turn;
    w.background = watched.background;
    w.creator = viewer;
    w.side[0].enemySide = 0;
    w.side[1].enemySide = 0;
    linkAtFront(watched, w);

    int code = BATTLE_WatchEntry(viewer, u);
    if (code == BATTLE_WATCH_OK) flushBatches(viewer);
    for (int i = 1; i < CHAR_PARTYMAX && code == BATTLE_WATCH_OK; ++i) {
        Chara* m = CHAR_partyMember(viewer, i);
        if (!validChara(m) || m == viewer || m->data[CHAR_BATTLEMODE] != BATTLE_CHARMODE_NONE) continue;
        code = BATTLE_WatchEntry(m, u);
        if (code == BATTLE_WATCH_OK) flushBatches(m);
    }
    if (code != BATTLE_WATCH_OK) {
        BATTLE_ExitAll(u);
        BATTLE_DeleteBattle(u);
        const int fd = fdOf(viewer);
        if (fd >= 0) kwelproto_dAgg_send(fd, 0, watched.background);
        return refuse(viewer, code);
    }

    showWatching(viewer);
    for (int i = 1; i < CHAR_PARTYMAX; ++i) {
        Chara* m = CHAR_partyMember(viewer, i);
        if (!validChara(m) || m == viewer || m->data[CHAR_BATTLEMODE] == BATTLE_CHARMODE_FINAL) continue;
        showWatching(m);
    }
    if (SetupConfig.battledebugmsg)
        BATTLE_sendDebugMsg(watchedIndex,
                            TRANSLATE_format(nullptr, 0, kMsgComesToWatch, CHAR_getChar(viewer, CHAR_NAME)));
    char text[64];
    std::snprintf(text, sizeof text, "P|%X|%X|%X|%X", kViewerBid, kViewerMask, 0, 0);
    kwelproto_LYIm_send(viewer, text);
    return BATTLE_WATCH_OK;
}

void BATTLE_startLinkedWatch(Chara* chara) {
    if (!validChara(chara)) return;
    Chara* follower = CHAR_getWatchFollower(chara);
    if (!validChara(follower) || follower == chara) return;
    BATTLE_CreateWatchBattle(follower, chara->data[CHAR_BATTLEMODE], chara->data[CHAR_BATTLEINDEX]);
}

void BATTLE_watchFromMap(Chara* player) {
    const int fd = fdOf(player);
    if (fd < 0) return;
    Chara* c = ConnectTable[fd].chara;
    if (!validChara(c)) return;
    CharaPlayerExt* ext = CHAR_getPlayerExt(c);
    if (!ext) return;
    forgetCandidates(ext);

    const int dir = c->data[CHAR_DIR] & 7;
    const int x = c->data[CHAR_X] + kDirX[dir], y = c->data[CHAR_Y] + kDirY[dir];
    ObjectRecord* obj = MAP_getTopObj(__FILE__, __LINE__, c->data[CHAR_MAPID], c->data[CHAR_FLOOR], x, y);
    if (!obj) {
        CHAR_sendSystemMessage(c, TRANSLATE_getText(kMsgNobodyThere));
        kwelproto_dAgg_send(fd, 0, 0);
        return;
    }
    int count = 0;
    bool occupied = false;
    for (; obj && count < CHAR_WATCHLISTMAX; obj = obj->next) {
        if (obj->type != OBJTYPE_CHARA || obj->index < 0 || obj->index >= CHAR_charaNum) continue;
        Chara* t = CHAR_getCharPointer(obj->index);
        if (!validChara(t) || !isPlayer(t)) continue;
        occupied = true;
        if (t->data[CHAR_BATTLEMODE] != BATTLE_CHARMODE_NONE) ext->watchCandidates[count++] = t;
    }
    if (count == 0) {
        if (!occupied) CHAR_sendSystemMessage(c, TRANSLATE_getText(kMsgNobodyThere));
        kwelproto_dAgg_send(fd, 0, 0);
        return;
    }
    if (count == 1) {
        // Watched at once: no window offers the list, so no answer may read it later.
        Chara* t = ext->watchCandidates[0];
        forgetCandidates(ext);
        BATTLE_CreateWatchBattle(c, t->data[CHAR_BATTLEMODE], t->data[CHAR_BATTLEINDEX]);
        return;
    }
    char text[kChoiceTextMax + 1];
    std::snprintf(text, sizeof text, "%s", TRANSLATE_getText(kMsgWhoseBattle));
    for (int i = 0; i < count; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "%s\n", CHAR_getChar(ext->watchCandidates[i], CHAR_NAME));
        if (std::strlen(text) + std::strlen(line) > static_cast<size_t>(kChoiceTextMax)) {
            CONSOLE_printf("%s", TRANSLATE_format(nullptr, 0, kMsgWindowTooLong, __FILE__, __LINE__));
            break;
        }
        std::strcat(text, line);
    }
    char escaped[kChoiceEscapedMax];
    UTIL_escapeField(text, escaped, sizeof escaped);
    ext->watchWindow = kWatchWindow;
    kwelproto_BZ_send(fd, kChoiceWindowType, kChoiceWindowButtons, kWatchWindow, -1, escaped);
}

// Windows 5 and 369: only a number naming a candidate of the list that this same window offered is
// taken, and the list is forgotten after any answer, so an old, forged or crossed answer never starts
// a watch.
void BATTLE_answerWatchWindow(Chara* chara, int window, int, const char* text) {
    if (!validChara(chara) || !isPlayer(chara)) return;
    CharaPlayerExt* ext = CHAR_getPlayerExt(chara);
    const int fd = fdOf(chara);
    Chara* chosen = nullptr;
    const int n = choiceOf(text);
    if (ext) {
        if (ext->watchWindow == window && n >= 1 && n <= CHAR_WATCHLISTMAX)
            chosen = ext->watchCandidates[n - 1];
        forgetCandidates(ext);
    }
    if (validChara(chosen) && isPlayer(chosen) && chosen->data[CHAR_BATTLEMODE] != BATTLE_CHARMODE_NONE &&
        (window != kWatchWindow || sameFloorWithin(chara, chosen, kWatchRange))) {
        BATTLE_CreateWatchBattle(chara, chosen->data[CHAR_BATTLEMODE], chosen->data[CHAR_BATTLEINDEX]);
        return;
    }
    if (fd >= 0) kwelproto_dAgg_send(fd, 0, 0);
}

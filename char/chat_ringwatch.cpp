// The arena's ring list: the window that lists the player-against-player battles standing in the five
// fighting rings of the arena floor, and the game-master command that switches a watcher on and off.

#include <cstdio>
#include <cstring>

#include "battle/battle_services.h"
#include "char/char_base.h"
#include "char/char_party.h"
#include "char/char_services.h"
#include "char/char_slots.h"
#include "char/chat_magic.h"
#include "char/chat_reply.h"
#include "core/console.h"
#include "core/translate.h"
#include "core/util.h"
#include "map/map_floor.h"
#include "map/map_object.h"
#include "net/connect.h"
#include "net/kwel_send.h"

namespace {

// Scans the cells of each arena ring for players in player-against-player battles, gathers them
// into one line per battle and sends the lines to the watcher as a selection window. The scan
// fills g_list and the watcher's own watchCandidates side by side, so an index means the same
// battle in both. Both are emptied before a scan, and a single count, passed by reference through
// scanRing and note, carries on from ring to ring. The command flips the CHAR_RINGWATCH flag and
// opens the window when it turns it on.
constexpr int kWhite = 0;
constexpr int kMsgNobodyThere = 681;    // "那里没有任何人"
constexpr int kMsgWhoseBattle = 682;    // "1\n要选择看谁的战斗？\n"
constexpr int kMsgWindowTooLong = 683;  // "err：%s：%d视窗的缓冲讯息不够\n"
constexpr int kMsgRingWatchOn = 1819;   // "ringwatch set to ON"
constexpr int kMsgRingWatchOff = 1820;  // "ringwatch set to OFF"

constexpr int kArenaMapSet = MAPSET_NORMAL;
constexpr int kArenaFloor = 1401;
constexpr int kRingWindow = 369;
constexpr int kWindowType = 2;     // select
constexpr int kWindowButtons = 2;  // cancel
constexpr size_t kEntryText = 80;
constexpr size_t kWindowTextMax = 1024;
constexpr size_t kEscapedMax = 2048;

struct Ring {
    int xFrom, yFrom, xTo, yTo;
    int nameMessage;
};
// Both corners belong to the ring, so the first one is 5 cells wide (33 to 37) and 9 high (31 to
// 39). The last number is the catalogue id of the ring's name.
constexpr Ring kRings[] = {
    {33, 31, 37, 39, 1366}, {25, 19, 31, 25, 1367}, {37, 19, 43, 25, 1368},
    {25, 46, 31, 52, 1369}, {37, 46, 43, 52, 1370},
};

// One line of the window. The side and leader are those of the player found first, and versus
// tells that the opposing side has been added.
struct RingBattle {
    char text[kEntryText];
    int battle;
    int side;
    bool versus;
    Chara* leader;
};
// Shared by every watcher: rebuilt completely on each call and sent before the call returns.
RingBattle g_list[CHAR_WATCHLISTMAX];

bool fightingPlayer(const Chara* c) {
    if (!c || !c->data[CHAR_USE] || c->data[CHAR_WHICHTYPE] != CHAR_TYPEPLAYER) return false;
    if (c->data[CHAR_BATTLEMODE] == 0) return false;
    const int battle = c->data[CHAR_BATTLEINDEX];
    // The index is checked against the array's bounds before the entry is read, and a battle no
    // longer in use does not count.
    if (!BattleArray || battle < 0 || battle >= BattleNum || !BattleArray[battle].use) return false;
    return BattleArray[battle].type == BATTLE_TYPE_P_vs_P;
}

// The player a character object of the cell stands for, or null.
Chara* playerOf(const ObjectRecord* o) {
    if (o->type != OBJTYPE_CHARA || o->index < 0 || o->index >= CHAR_charaNum) return nullptr;
    Chara* c = CHAR_getCharPointer(o->index);
    return fightingPlayer(c) ? c : nullptr;
}

int listed(int battle, int count) {
    // Stops at count because the unused entries are zeroed and would otherwise match battle 0.
    for (int i = 0; i < count; ++i)
        if (g_list[i].battle == battle) return i;
    return -1;
}

// One fighting player found in a ring: a new battle takes the next place; the other side of a listed
// battle completes its line.
void note(Chara* p, const Ring& ring, CharaPlayerExt* watcher, int& count) {
    Chara* party[CHAR_PARTYMAX] = {};
    // Without a party leader there is nobody to name or to offer as a candidate, so the player is
    // passed over.
    if (CHAR_getPartyArray(p, party) < 1 || !party[0]) return;
    Chara* leader = party[0];
    const int battle = p->data[CHAR_BATTLEINDEX];
    const int at = listed(battle, count);
    if (at < 0) {
        // A full list drops further battles, but players of battles already listed still get
        // through to complete their lines.
        if (count >= CHAR_WATCHLISTMAX) return;
        RingBattle& e = g_list[count];
        e.battle = battle;
        e.side = p->data[CHAR_BATTLESIDE];
        e.leader = leader;
        // Stands as the whole line, just the player's name, unless someone of the other side turns
        // up later in the scan.
        std::snprintf(e.text, sizeof e.text, "%s", CHAR_getChar(p, CHAR_NAME));
        if (watcher) watcher->watchCandidates[count] = leader;
        ++count;
        return;
    }
    RingBattle& e = g_list[at];
    // Team mates of the first player, and anyone found after both sides are known, change nothing.
    if (p->data[CHAR_BATTLESIDE] == e.side || e.versus) return;
    // The side found later is named first: if B's side was listed and A leads the other, the line
    // reads "ring: A VS B". Text past 79 bytes is cut.
    std::snprintf(e.text, sizeof e.text, "%s: %s VS %s", TRANSLATE_getText(ring.nameMessage),
                  CHAR_getChar(leader, CHAR_NAME), e.leader ? CHAR_getChar(e.leader, CHAR_NAME) : "");
    e.versus = true;
}

void scanRing(const Ring& ring, CharaPlayerExt* watcher, int& count) {
    for (int y = ring.yFrom; y <= ring.yTo; ++y) {
        for (int x = ring.xFrom; x <= ring.xTo; ++x) {
            if (MAP_getFloorIndex(__LINE__, kArenaMapSet, kArenaFloor) < 0) continue;  // reported there
            if (!MAP_IsValidCoordinate(kArenaMapSet, kArenaFloor, x, y)) continue;
            for (ObjectRecord* o = MAP_getTopObj(__FILE__, __LINE__, kArenaMapSet, kArenaFloor, x, y); o;
                 o = o->next) {
                if (Chara* p = playerOf(o)) note(p, ring, watcher, count);
            }
        }
    }
}

}  // namespace

void CHAR_ringWatchWindow(Chara* chara) {
    if (!CHAR_CheckCharPointer(chara)) return;
    const int fd = CONNECT_getFdFromChar(chara);
    CharaPlayerExt* ext = CHAR_getPlayerExt(chara);
    std::memset(g_list, 0, sizeof g_list);
    if (ext) {
        // Old candidates go before the scan, as a shorter new list would leave pointers from the
        // last one behind it.
        for (Chara*& cand : ext->watchCandidates) cand = nullptr;
        ext->watchWindow = 0;
    }
    int count = 0;
    for (const Ring& ring : kRings) scanRing(ring, ext, count);

    if (count == 0) {
        CHAR_sendSystemMessage(chara, TRANSLATE_getText(kMsgNobodyThere));
        chara->data[CHAR_RINGWATCH] = 1;
        if (fd >= 0) kwelproto_dAgg_send(fd, 0, 0);
        return;
    }
    char text[kWindowTextMax + 1];
    std::snprintf(text, sizeof text, "%s", TRANSLATE_getText(kMsgWhoseBattle));
    for (int i = 0; i < CHAR_WATCHLISTMAX; ++i) {
        if (!g_list[i].text[0]) continue;
        // The 1 is for the line break. With 1000 bytes already in the text, an entry of 23 still
        // fits (1024) and one of 24 ends the list.
        if (std::strlen(text) + std::strlen(g_list[i].text) + 1 > kWindowTextMax) {
            CONSOLE_printf("%s", TRANSLATE_format(nullptr, 0, kMsgWindowTooLong, "char/chatmagic", __LINE__));
            break;
        }
        std::strcat(text, g_list[i].text);
        std::strcat(text, "\n");
    }
    // Set only when there is a list to show; with no battles it keeps the 0 given above.
    if (ext) ext->watchWindow = kRingWindow;
    char escaped[kEscapedMax];
    UTIL_escapeField(text, escaped, sizeof escaped);
    if (fd >= 0) kwelproto_BZ_send(fd, kWindowType, kWindowButtons, kRingWindow, -1, escaped);
}

void CHAR_CHAT_DEBUG_ringwatch(Chara* gm, const char*) {
    if (gm->data[CHAR_RINGWATCH] != 0) {
        gm->data[CHAR_RINGWATCH] = 0;
        CHATREPLY_sayStored(gm, kMsgRingWatchOff, kWhite);
        return;
    }
    // The flag is set before the window is built, and it stays on even when no battle is found.
    gm->data[CHAR_RINGWATCH] = 1;
    CHATREPLY_sayStored(gm, kMsgRingWatchOn, kWhite);
    CHAR_ringWatchWindow(gm);
}

// The message board NPC type (Dengon): reading the board four messages at a time, posting, paging and
// deleting one's own messages, and boards that share another board's file.

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_services.h"
#include "core/console.h"
#include "core/translate.h"
#include "npc/npc_args.h"
#include "npc/npc_dengon.h"
#include "npc/npc_services.h"
#include "npc/npc_types.h"

namespace {

constexpr int kBoardKind = 13;
constexpr int kMsgNoBoard = 449;    // "[警告]留言板找不到要共用的留言板 (%d,%d,%d,%d)\n"
constexpr int kMsgNotYours = 1373;  // "这不是你的留言，无法删除。"
constexpr int kManyMessages = 5;    // from this last serial on, the first page has PREV
constexpr int kPageSerials = 4;
constexpr uint32_t kButtonsLast = NPC_BUTTON_PREV | NPC_BUTTON_OKCLOSE;                      // 19
constexpr uint32_t kButtonsFirst = NPC_BUTTON_NEXT | NPC_BUTTON_OKCLOSE;                     // 35
constexpr uint32_t kButtonsMiddle = NPC_BUTTON_NEXT | NPC_BUTTON_PREV | NPC_BUTTON_OKCLOSE;  // 51

int32_t* work(Chara* npc) {
    return NPC_getWorkBlock(npc);
}
int32_t& lastOf(Chara* board) {
    return work(NPC_DengonOwner(board))[DENGON_WORK_LAST];
}

void setPosition(int32_t* w, const int32_t* from) {
    for (int i = 0; i < 4; ++i) w[DENGON_WORK_MAPSET + i] = from[i];
}

// The board of the Dengon NPC made from a creation entry whose integer 2 is n: its state, or null.
Chara* sharedBoard(Chara* self, int n) {
    for (int i = CHAR_playerNum + CHAR_petNum; i < CHAR_charaNum; ++i) {
        Chara* c = &CHAR_charaArray[i];
        if (c == self || c->data[CHAR_USE] == 0 || c->data[CHAR_ACTIVE] != 1 ||
            c->data[CHAR_WHICHTYPE] != kBoardKind)
            continue;
        NpcCreateEntry entry{};
        if (NPC_getCreateEntryOf(c, &entry) && entry.use && entry.key2 == n) return c;
    }
    return nullptr;
}

// A board of its own: the file at its position, made with empty records when there is none.
int initOwnBoard(Chara* npc) {
    int32_t* w = work(npc);
    const std::string path =
        NPC_DengonPath(w[DENGON_WORK_MAPSET], w[DENGON_WORK_FLOOR], w[DENGON_WORK_X], w[DENGON_WORK_Y]);
    auto board = NPC_DengonNewBoard();
    if (!NPC_DengonLoad(path.c_str(), board.get())) {
        // Only a missing file is made anew: one that exists but cannot be read keeps its messages.
        const bool missing = errno == ENOENT;
        *board = DengonBoard{};
        if (!missing || !NPC_DengonStore(path.c_str(), *board)) {
            CONSOLE_printf("ERROR:Can't create Dengonfile %s!\n", path.c_str());
            return 0;
        }
    }
    w[DENGON_WORK_LAST] = NPC_DengonLastSerial(*board);
    w[DENGON_WORK_OWNER] = npc->data[CHAR_INDEX];
    return 1;
}

int dengonInit(Chara* npc) {
    int32_t* w = work(npc);
    w[DENGON_WORK_LAST] = 0;
    w[DENGON_WORK_OWNER] = npc->data[CHAR_INDEX];
    setPosition(w, &npc->data[CHAR_MAPID]);
    const char* arg = NPC_getArgument(npc);
    if (!arg || !*arg) return initOwnBoard(npc);
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(arg, &end, 10);
    Chara* found = end != arg && *end == '\0' && errno == 0 && n >= INT32_MIN && n <= INT32_MAX
                       ? sharedBoard(npc, static_cast<int>(n))
                       : nullptr;
    if (!found) {
        CONSOLE_printf("%s", TRANSLATE_format(nullptr, 0, kMsgNoBoard, w[DENGON_WORK_MAPSET],
                                              w[DENGON_WORK_FLOOR], w[DENGON_WORK_X], w[DENGON_WORK_Y]));
        return 0;
    }
    // The found board may share a third one: its state names the file and the owner.
    Chara* owner = NPC_DengonOwner(found);
    setPosition(w, work(found) + DENGON_WORK_MAPSET);
    w[DENGON_WORK_OWNER] = owner->data[CHAR_INDEX];
    return 1;
}

// Sends the page that ends at `serial`; the player's window buffer keeps what the page stands at.
// `written` is the board this call just wrote, else the page reads the file.
void showPage(Chara* npc, Chara* player, int serial, uint32_t buttons, int remembered,
              const DengonBoard* written = nullptr) {
    if (!NPC_DengonBuildPageFrom(npc, player, serial, written)) return;
    if (NPC_ShopSendWindow(player, npc, DENGON_WINDOW_TYPE, static_cast<int>(buttons), DENGON_WINDOW,
                           NPC_DengonPageText()))
        player->data[CHAR_WINDOWBUFFER1] = remembered;
}

void dengonTalked(Chara* npc, Chara* player, const char*, int, int) {
    const int last = lastOf(npc);
    showPage(npc, player, last, last < kManyMessages ? NPC_BUTTON_OKCLOSE : kButtonsLast, last);
}

void post(Chara* npc, Chara* player, int, int, const char* data) {
    if (!data[0]) return;
    int32_t& last = lastOf(npc);
    if (last == INT32_MAX) return;
    const int serial = last + 1;
    // A post that could not be stored keeps the board as it was: the next post takes the same serial.
    auto board = NPC_DengonNewBoard();
    if (!NPC_DengonWriteRecordTo(npc, player, serial, data, 0, board.get())) return;
    last = serial;
    showPage(npc, player, serial, kButtonsLast, serial, board.get());
}

void turnPage(Chara* npc, Chara* player, int step) {
    const int last = lastOf(npc);
    const int64_t t = int64_t{player->data[CHAR_WINDOWBUFFER1]} + step;
    if (t > last || std::max<int64_t>(t, kPageSerials) == last) {
        showPage(npc, player, last, kButtonsLast, last);
    } else if (t <= kPageSerials) {
        showPage(npc, player, kPageSerials, kButtonsFirst, kPageSerials);
    } else {
        showPage(npc, player, static_cast<int>(t), kButtonsMiddle, static_cast<int>(t));
    }
}
void previousPage(Chara* npc, Chara* player, int, int, const char*) {
    turnPage(npc, player, -kPageSerials);
}
void nextPage(Chara* npc, Chara* player, int, int, const char*) {
    turnPage(npc, player, kPageSerials);
}

// A game master deletes any message without a look at it; a player only its own, or any when it manages
// the board through its guild.
bool mayDelete(Chara* npc, Chara* player, int serial) {
    if (player->data[CHAR_DEBUGGER] != 0) return true;
    const int32_t* w = work(npc);
    auto board = NPC_DengonNewBoard();
    const std::string path =
        NPC_DengonPath(w[DENGON_WORK_MAPSET], w[DENGON_WORK_FLOOR], w[DENGON_WORK_X], w[DENGON_WORK_Y]);
    if (!NPC_DengonLoad(path.c_str(), board.get())) return false;
    const DengonRecord& r = board->records[NPC_DengonSlotOf(serial)];
    return (r.id[0] != '\0' && std::strcmp(r.id, CHAR_getChar(player, CHAR_CDKEY)) == 0) ||
           NPC_DengonMayManage(npc, player);
}

void deleteMessage(Chara* npc, Chara* player, int, int, const char* data) {
    int pick = -1;
    if (!NPC_ShopReadInt(data, &pick) || pick < 0 || pick >= kPageSerials) return;
    const int last = lastOf(npc);
    // The serial is counted from the first message of the page the player sees.
    const int serial = NPC_DengonFirstSerial(player->data[CHAR_WINDOWBUFFER1], last) + pick;
    player->data[CHAR_WINDOWBUFFER1] = serial;
    if (!mayDelete(npc, player, serial)) {
        CHAR_sendSystemMessage(player, TRANSLATE_getText(kMsgNotYours));
        return;
    }
    auto board = NPC_DengonNewBoard();
    if (!NPC_DengonWriteRecordTo(npc, player, serial, nullptr, 1, board.get())) return;
    const uint32_t buttons = serial == last                          ? kButtonsLast
                             : serial >= 1 && serial <= kPageSerials ? kButtonsFirst
                                                                     : kButtonsMiddle;
    showPage(npc, player, serial, buttons, serial, board.get());
}

const NpcWindowHandlerEntry kWindows[] = {
    {DENGON_WINDOW, NPC_BUTTON_OK, post},
    {DENGON_WINDOW, NPC_BUTTON_PREV, previousPage},
    {DENGON_WINDOW, NPC_BUTTON_NEXT, nextPage},
    {DENGON_WINDOW, DENGON_BUTTON_DELETE, deleteMessage},
};

}  // namespace

// Talking: facing the board from the next cell; replies: within 3 cells. The page stays open across
// replies (each one sends the page again).
const NpcShopType NpcDengonType = {
    kBoardKind, dengonInit, dengonTalked, {0, 0, 1, 0}, {0, 0, 0, 3}, kWindows, std::size(kWindows), true,
};

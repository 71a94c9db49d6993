// The answer to a window the server opened ("xD"): handed to the NPC that opened it, to the windows a
// player opens on itself, or to the built-in choice windows that have no object.

#include <climits>
#include <cstdlib>
#include <string>

#include "battle/battle_services.h"
#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_item.h"
#include "char/char_item_floor.h"
#include "char/char_services.h"
#include "char/char_view.h"
#include "char/char_walk.h"
#include "core/console.h"
#include "core/translate.h"
#include "core/util.h"
#include "guild/guild_services.h"
#include "guild/guild_texts.h"
#include "map/map_object.h"
#include "net/connect.h"
#include "net/encounter_handlers.h"
#include "net/kwel_dispatch.h"
#include "net/kwel_send.h"
#include "npc/npc_event.h"
#include "npc/npc_position.h"
#include "npc/npc_services.h"

namespace {

constexpr int kMsgDuelNotStarted = 728;

// Windows a player opens on its own object.
constexpr int kBankWindow = 339;
constexpr int kShovelWindow = 370;
// Slot 582 of a player running an item's event script: the item slot with this bit set.
constexpr int32_t kItemScriptMark = 0x10000000;

// Built-in windows, sent without an object.
constexpr int kDuelWindow = 2;
constexpr int kCardWindow = 3;
constexpr int kPartyWindow = 4;
constexpr int kWatchWindow = 5;
constexpr int kGiveTargetWindow = 7;
constexpr int kGivePetWindow = 8;
constexpr int kAlbumWindow = 20;
constexpr int kRingWatchWindow = 369;
constexpr int kGuildInviteWindow = 388;
constexpr int kGuildAnswerWindow = 389;

constexpr int kDuelRange = 1;
constexpr int kGiveRange = 4;
// The second item-give window: the chosen character and its pets.
constexpr int kGivePetWindowType = 14;
// In the pet window, choice 1 is the character itself and choice 2 its first pet.
constexpr int kGivePetFirstChoice = 2;

bool inWorld(int fd) {
    if (!CONNECT_checkFd(fd)) return false;
    const Connect& conn = ConnectTable[fd];
    return conn.state == CONNECT_STATE_LOGIN && conn.loginState == LOGIN_IN_WORLD;
}

// The choice number a choice window answers with: a whole decimal number, else 0 (no choice).
int choiceOf(const char* text) {
    if (!text || *text < '0' || *text > '9') return 0;
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    return *end == '\0' && n <= INT_MAX ? static_cast<int>(n) : 0;
}

Chara* live(Chara* c) {
    return c && CHAR_CheckCharPointer(c) ? c : nullptr;
}

// ---- windows a player opened on itself -------------------------------------------------------------

void ownWindow(Chara* c, Chara* target, int window, int button, const char* text) {
    if (window == kBankWindow) {
        // The bank runs with the player in the NPC's place: never with another player's record there.
        if (target == c) NPC_BankmanWindowTalked(target, c, window, button, text);
        return;
    }
    if (window == kShovelWindow) {
        ITEM_shovelDrop(c, text);
        return;
    }
    const int32_t talked = c->data[CHAR_TALKTARGET];
    const int32_t itemMark = c->data[CHAR_WINDOWBUFFER2] | kItemScriptMark;
    if (target != c || (talked != itemMark && talked != c->data[CHAR_INDEX])) {
        // Turning toward an NPC while the window is open changes the last-talked slot honestly: the
        // answer is dropped, and the account stays as it is.
        CONSOLE_printf("%s:%d Talker cheat! %s %s %x %x\n", __FILE__, __LINE__, CHAR_getChar(c, CHAR_CDKEY),
                       CHAR_getChar(c, CHAR_NAME), static_cast<unsigned>(talked),
                       static_cast<unsigned>(itemMark));
        return;
    }
    if (c->data[CHAR_WINDOWBUFFER1] < 0) return;
    NPC_callWindowTable(EventItemWindowHandlerTable, EVENT_WINDOW_ROWS, c, c, window, button, text);
}

// ---- built-in windows --------------------------------------------------------------------------------

// Window 2: the opponent chosen from the list of a duel challenge.
void duelChosen(int fd, Chara* c, int, int button, const char* text) {
    Chara* t = button == NPC_BUTTON_CLOSE ? nullptr : live(CHAR_getDuelCandidate(c, choiceOf(text) - 1));
    if (!t || t->data[CHAR_BATTLEMODE] != 0 || !CHAR_getFlg(__FILE__, __LINE__, t, CHAR_FLG_DUEL) ||
        NPC_getDistance(c, t) > kDuelRange) {
        kwelproto_dAgg_send(fd, 0, 0);
        return;
    }
    t = CHAR_duelStandIn(t);
    if (!t || t->data[CHAR_WHICHTYPE] != CHAR_TYPEPLAYER) {
        kwelproto_dAgg_send(fd, 0, 0);
        return;
    }
    if (BATTLE_CreateVsPlayer(c, t) == 0) {
        BATTLE_startLinkedWatch(c);  // a character following it watches the duel
        return;
    }
    CHAR_sendSystemMessage(c, TRANSLATE_getText(kMsgDuelNotStarted));
    kwelproto_dAgg_send(fd, 0, 0);
}

void cardChosen(int, Chara* c, int, int button, const char* text) {
    ADDRESSBOOK_answerCardWindow(c, button, text);
}

void partyChosen(int, Chara* c, int, int button, const char* text) {
    CHAR_answerPartyWindow(c, button, text);
}

void watchChosen(int, Chara* c, int window, int button, const char* text) {
    BATTLE_answerWatchWindow(c, window, button, text);
}

void albumAnswered(int, Chara* c, int, int button, const char* text) {
    CHAR_answerAlbumWindow(c, button, text);
}

void guildInvite(int, Chara* c, int, int button, const char* text) {
    GUILD_inviteMember(c, button, text);
}

void guildAnswer(int, Chara* c, int, int button, const char*) {
    GUILD_answerInviteWindow(c, button);
}

// Gives the item of the chosen bag slot to the receiver, as using it on the receiver would.
void giveItem(Chara* c, const CharaPlayerExt* ext, Chara* receiver) {
    CHAR_useItem(c, receiver, CHAR_clientSlotToAbsolute(c, ext->giveSlot), -1);
}

// Window 7: the character chosen to receive the item; choosing oneself offers one's pets instead.
void giveTargetChosen(int fd, Chara* c, int, int button, const char* text) {
    CharaPlayerExt* ext = CHAR_getPlayerExt(c);
    const int n = choiceOf(text);
    if (!ext || button == NPC_BUTTON_CLOSE || n < 1 || n > CHAR_GIVELISTMAX) return;
    Chara* t = live(ext->giveList[n - 1]);
    if (!t) return;
    if (t == c) {
        ext->giveTarget = c;
        kwelproto_BZ_send(fd, kGivePetWindowType, NPC_BUTTON_CLOSE, kGivePetWindow, -1, "");
        return;
    }
    if (NPC_getDistance(c, t) > kGiveRange) return;
    giveItem(c, ext, t);
}

// Window 8: the stored character (choice 1) or one of its pets receives the item.
void givePetChosen(int, Chara* c, int, int button, const char* text) {
    CharaPlayerExt* ext = CHAR_getPlayerExt(c);
    const int n = choiceOf(text);
    if (!ext || button == NPC_BUTTON_CLOSE || n < 1) return;
    Chara* t = live(ext->giveTarget);
    if (!t || NPC_getDistance(c, t) > kGiveRange) return;
    Chara* receiver = n < kGivePetFirstChoice ? t : live(CHAR_getPet(t, n - kGivePetFirstChoice));
    if (!receiver) return;
    giveItem(c, ext, receiver);
}

using BuiltInReply = void (*)(int fd, Chara* c, int window, int button, const char* text);
struct BuiltInWindow {
    int window;
    BuiltInReply reply;
};
constexpr BuiltInWindow kBuiltInWindows[] = {
    {kDuelWindow, duelChosen},
    {kCardWindow, cardChosen},
    {kPartyWindow, partyChosen},
    {kWatchWindow, watchChosen},
    {kGiveTargetWindow, giveTargetChosen},
    {kGivePetWindow, givePetChosen},
    {kAlbumWindow, albumAnswered},
    {kRingWatchWindow, watchChosen},
    {kGuildInviteWindow, guildInvite},
    {kGuildAnswerWindow, guildAnswer},
};

void builtInWindow(int fd, Chara* c, int window, int button, const char* text) {
    for (const BuiltInWindow& w : kBuiltInWindows) {
        if (w.window != window) continue;
        w.reply(fd, c, window, button, text);
        return;
    }
}

}  // namespace

// xD <x:i> <y:i> <window:i> <object:i> <button:i> <text:s>: the answer to a window.
void kwelproto_xD_recv(int fd, const KwelArgs& a) {
    if (!inWorld(fd)) return;
    Chara* c = ConnectTable[fd].chara;
    if (!c) return;
    if (!CHAR_CheckCharPointer(c)) {
        CONSOLE_printf("%s:%d Error %s:%d from %s:%d \n", __FILE__, __LINE__, __FILE__, __LINE__, __FILE__,
                       __LINE__);
        return;
    }
    CHAR_setPosition(c, a.i(1), a.i(2));
    // Work flag 6 holds a player's window answers back (it also hides the player from techniques).
    if (!CHAR_CheckCharPointer(c) || c->data[CHAR_BATTLEMODE] != 0 ||
        CHAR_getWorkFlg(__FILE__, __LINE__, c, CHAR_WORKFLG_INVISIBLE))
        return;
    std::string text = a.s(6);
    UTIL_unescapeField(text.data());
    const int window = a.i(3), objIndex = a.i(4), button = a.i(5);

    if (objIndex < 0 || objIndex >= ObjectTableNum || !ObjectTable) {
        builtInWindow(fd, c, window, button, text.c_str());
        return;
    }
    const ObjectRecord& o = ObjectTable[objIndex];
    if (o.type != OBJTYPE_CHARA) return;
    Chara* target = live(CHAR_getCharPointer(o.index));
    if (!target) return;
    if (target->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER) {
        ownWindow(c, target, window, button, text.c_str());
        return;
    }
    if (auto talked = CHAR_getCallback<NpcWindowTalkedFunc>(target, CHAR_WINDOWTALKEDFUNC_PTR))
        talked(target, c, window, button, text.c_str());
}

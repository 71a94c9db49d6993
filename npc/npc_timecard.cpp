// The NPC type Timecard: tells a player how much of its fever time is left and starts or stops the fever
// on the player's answer.

#include <string>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_fever.h"
#include "core/msgtext.h"
#include "npc/npc_args.h"
#include "npc/npc_services.h"
#include "npc/npc_shop.h"
#include "npc/npc_timecard.h"
#include "skill/skill_services.h"

namespace {

constexpr int kKind = 53;
constexpr int kWindow = 347;

// Argument fields: message-text ids.
constexpr int kOpeningStopped = 0, kMinuteWord = 1, kAskStart = 2, kAskStop = 3, kStarted = 4, kStopped = 5,
              kHourWord = 6, kOpeningRunning = 7;

constexpr int kSecondsPerHour = 3600, kSecondsPerMinute = 60;

std::string field(Chara* npc, int n) {
    return MSG_getMsgText(GUILD_getBarInt(NPC_getArgument(npc), n));
}

// The text with "@N" (or "@n") replaced by the name; a double-byte character travels whole.
std::string withName(const std::string& text, const char* name) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80 && i + 1 < text.size()) {
            out.append(text, i, 2);
            i += 2;
        } else if (c == '@' && i + 1 < text.size() && (text[i + 1] == 'N' || text[i + 1] == 'n')) {
            out += name;
            i += 2;
        } else {
            out += text[i++];
        }
    }
    return out;
}

void send(Chara* npc, Chara* player, int buttons, const std::string& text) {
    NPC_ShopSendCenterText(player, npc, NPC_WINDOW_MESSAGE, buttons, kWindow, text);
}

void talked(Chara* npc, Chara* player, const char*, int, int) {
    const bool running = CHAR_isFeverTime(player) != 0;
    const int seconds = CHAR_getFeverTime(player);
    std::string text =
        withName(field(npc, running ? kOpeningRunning : kOpeningStopped), CHAR_getChar(player, CHAR_NAME));
    if (seconds >= kSecondsPerHour) {
        const int hours = seconds / kSecondsPerHour;
        text += std::to_string(hours) + field(npc, kHourWord) +
                std::to_string(seconds / kSecondsPerMinute - hours * 60) + field(npc, kMinuteWord);
    } else {
        const int minutes = seconds / kSecondsPerMinute;
        text += std::to_string(minutes) + field(npc, kMinuteWord);
        // Less than a minute left: nothing to switch.
        if (minutes == 0) return send(npc, player, NPC_BUTTON_OK, text);
    }
    text += field(npc, running ? kAskStop : kAskStart);
    send(npc, player, NPC_BUTTON_YESNO, text);
}

void switchFever(Chara* npc, Chara* player, int, int, const char*) {
    // Whether it runs is decided now: a fever that ran out since the question is stopped all the same.
    if (CHAR_isFeverTime(player)) {
        CHAR_feverStop(player);
        return send(npc, player, NPC_BUTTON_OK, field(npc, kStopped));
    }
    // No time left to start (it ran out since the question): the fever stays stopped, and says so.
    send(npc, player, NPC_BUTTON_OK, field(npc, CHAR_feverStart(player) ? kStarted : kStopped));
}

// Face to face within 2 cells, or at most 2 cells away, for a talk and a reply alike.
constexpr NpcShopReach kReach = {2, 0, 0, 2};

constexpr NpcWindowHandlerEntry kWindows[] = {{kWindow, NPC_BUTTON_YES, switchFever}};

}  // namespace

const NpcShopType NpcTimecardType = {kKind, nullptr, talked, kReach, kReach, kWindows, 1, false};

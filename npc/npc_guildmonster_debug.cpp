// The spoken debug commands of the GuildMonster NPC: a game master in debug mode changes the monster's
// kind, closeness, clock, favourites, elements, escape count and hunger, wakes or ages it, sends it
// to the food box, or has its state shown.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "char/char_base.h"
#include "char/char_services.h"
#include "char/char_view.h"
#include "core/console.h"
#include "core/server.h"
#include "core/translate.h"
#include "guild/guild_services.h"
#include "npc/npc_guildmonster.h"

namespace {

constexpr int kMsgChanged = 2132;      // "家族兽的种类已变更。"
constexpr int kMsgCloseness = 2133;    // "亲密度已设定。"
constexpr int kMsgTime = 2134;         // "家族兽的时间已经过。"
constexpr int kMsgFavourite = 2135;    // "最爱次数已设定。"
constexpr int kMsgElements = 2136;     // "属性已设定。"
constexpr int kMsgEscape = 2137;       // "逃跑值已设定。"
constexpr int kMsgStarved = 2138;      // "家族兽变得非常饥饿。"
constexpr int kMsgHungrier = 2139;     // "家族兽变得饿了一些。"
constexpr int kMsgWoken = 2140;        // "家族兽即将醒来。"
constexpr int kMsgGrown = 2141;        // "家族兽长大了一岁。"
constexpr int kMsgFull = 2142;         // "家族兽吃饱了。"
constexpr int kMsgFoodBox = 2143;      // "家族兽去了饲料箱。"
constexpr int kMsgDispAge = 2144;      // "阶段:%d 年龄:%d 本阶段年龄:%d"
constexpr int kMsgDispPeriod = 2145;   // "周期经过:%d秒 / 周期长度:%d秒"
constexpr int kMsgDispFavour = 2146;   // "最爱次数:%d"
constexpr int kMsgDispEscape = 2147;   // "逃跑值:%d"
constexpr int kMsgDispSatiety = 2148;  // "饱腹度:%d / %d"
constexpr int kMsgDispElement = 2149;  // "属性:%d %d %d %d"
constexpr int kMsgDispClose = 2150;    // "亲密度:%d"

constexpr int kNoAnswer = -1;
constexpr int kClosenessStep = 100;
constexpr int kClosenessMax = 127;
// A clock jump ends at most this many periods, so that periods of no length cannot hold the loop.
constexpr int kMaxPeriodEnds = 10000;
constexpr size_t kFieldBytes = 256;
constexpr size_t kLineBytes = 512;

int now() {
    return static_cast<int>(NowTime.sec);
}

// Repeated commands must not wrap a value past 32 bits.
int32_t saturated(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Blank-separated field n (from 0) of the spoken text, at most 255 bytes.
std::string field(const char* text, int n) {
    const char* p = text;
    for (int i = 0; i < n; ++i) {
        p = std::strchr(p, ' ');
        if (!p) return "";
        ++p;
    }
    const size_t len = std::strcspn(p, " ");
    return std::string(p, std::min(len, kFieldBytes - 1));
}

// Field n as a number, -1 when the text has no such field.
int number(const char* text, int n) {
    const std::string f = field(text, n);
    return f.empty() ? -1 : std::atoi(f.c_str());
}

struct Command {
    Chara* npc;
    Chara* player;
    GuildRecord* guild;
    GuildMonsterRecord* record;
    const char* text;
    int n;
};

void systemLine(Chara* player, const char* text) {
    CHAR_sendSystemMessage(player, text);
}

template <typename... A>
void systemFormat(Chara* player, int msg, A... args) {
    char line[kLineBytes];
    systemLine(player, TRANSLATE_format(line, sizeof line, msg, args...));
}

int change(const Command& c) {
    const int kinds = GUILD_monsterKindNum;
    if (c.n >= 0 && c.n < kinds)
        GUILD_changeMonsterParam(c.guild, c.record, c.n);
    else
        CONSOLE_printf("%s:%d Guild Monster ID Error!(%d/%d) \n", "npc/npc_guildmonster", __LINE__, c.n,
                       kinds);
    if (Chara* npc = c.record->monsterNpc) {
        npc->data[CHAR_BASEIMAGENUMBER] = c.record->imageNumber;
        const int image[] = {c.record->imageNumber};
        CHAR_sendWalkToAround(npc->data[CHAR_OBJINDEX], CHAR_ACTGRAPH, image, 0);
    }
    return kMsgChanged;
}

int closeness(const Command& c) {
    if (int* value = GUILD_closenessOf(c.player, c.record->roomID))
        *value = std::clamp(c.n, -kClosenessMax, kClosenessMax) * kClosenessStep;
    return kMsgCloseness;
}

// n seconds of the monster's clock pass at once: each period they cover ends in turn, and what is left
// moves the start of the period then running back.
int time(const Command& c) {
    int n = c.n;
    const int slot = NPC_GuildMonsterRoom(c.npc);
    for (int ends = 0; n > 0 && ends < kMaxPeriodEnds; ++ends) {
        const int left = c.record->phaseStart + c.record->phaseLength - now();
        if (n < left) {
            c.record->phaseStart -= n;
            break;
        }
        GUILD_growMonster(c.guild, slot);
        n -= std::max(left, 0);
    }
    return kMsgTime;
}

int favour(const Command& c) {
    c.record->mostFavoriteCnt = std::max(c.n, 0);
    return kMsgFavourite;
}

int elements(const Command& c) {
    for (int i = 0; i < 4; ++i) c.record->elements[i] = std::max(number(c.text, i + 1), 0);
    return kMsgElements;
}

int escapeCount(const Command& c) {
    c.record->escapeCnt = std::max(c.n, 0);
    return kMsgEscape;
}

int hunger(const Command& c) {
    if (c.n == 0) {
        c.record->hunger = c.record->maxIntake;
        return kMsgStarved;
    }
    c.record->hunger = saturated(int64_t{c.record->hunger} + c.record->maxIntake / 10);
    return kMsgHungrier;
}

int wake(const Command& c) {
    if (c.record->phase == 2) {
        c.record->yearCount =
            saturated(int64_t{c.record->yearCount} + c.record->phaseStart + c.record->phaseLength - now());
        c.record->phaseLength = 0;
    }
    return kMsgWoken;
}

int growth(const Command& c) {
    c.record->phaseLength = 0;
    c.record->yearCount = 0;
    ++c.record->totalAge;
    ++c.record->year;
    return kMsgGrown;
}

int full(const Command& c) {
    c.record->hunger = 0;
    return kMsgFull;
}

int foodBox(const Command& c) {
    NPC_GuildMonsterSeekFoodBox(c.guild, NPC_GuildMonsterRoom(c.npc));
    return kMsgFoodBox;
}

int display(const Command& c) {
    const GuildMonsterRecord& r = *c.record;
    systemFormat(c.player, kMsgDispAge, r.metamorph, r.totalAge, r.year);
    systemFormat(c.player, kMsgDispPeriod, now() - r.phaseStart, r.phaseLength);
    systemFormat(c.player, kMsgDispFavour, r.mostFavoriteCnt);
    systemFormat(c.player, kMsgDispEscape, r.escapeCnt);
    systemFormat(c.player, kMsgDispSatiety, r.maxIntake - r.hunger, r.maxIntake);
    systemFormat(c.player, kMsgDispElement, r.elements[0], r.elements[1], r.elements[2], r.elements[3]);
    const int* value = GUILD_closenessOf(c.player, c.record->roomID);
    systemFormat(c.player, kMsgDispClose, value ? *value : 0);
    return kNoAnswer;
}

// The first seven words are matched against the text's first field, the rest against the whole text.
struct CommandRow {
    const char* word;
    bool wholeText;
    int (*run)(const Command& c);
};
constexpr CommandRow kCommands[] = {
    {"change", false, change}, {"close", false, closeness},  {"time", false, time},
    {"favor", false, favour},  {"element", false, elements}, {"escape", false, escapeCount},
    {"hunger", false, hunger}, {"awake", true, wake},        {"growth", true, growth},
    {"full", true, full},      {"foodbox", true, foodBox},   {"disp", true, display},
};

}  // namespace

void NPC_GuildMonsterDebugCommand(Chara* npc, Chara* player, GuildRecord* guild, GuildMonsterRecord* record,
                                  const char* text) {
    if (!record || !guild || !text) return;
    CONSOLE_printf("GuildMonster Debug Command(%s) \n", text);
    const std::string word = field(text, 0);
    const Command c{npc, player, guild, record, text, number(text, 1)};
    for (const CommandRow& row : kCommands) {
        if ((row.wholeText ? std::string(text) : word) != row.word) continue;
        const int answer = row.run(c);
        if (answer != kNoAnswer) systemLine(player, TRANSLATE_getText(answer));
        return;
    }
}

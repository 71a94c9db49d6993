// The "GuildMonster" NPC type: its loop (the talker's hold, the shown actions and gifts, the period
// ends, the walk and the food box, the escape), its talk and its information-window replies (feeding
// and renaming). The monster's state lives in the room's record of the guild; the NPC keeps the guild
// id, the room index, its countdown and the member it talks with.

#include "npc/npc_guildmonster.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_item.h"
#include "char/char_item_floor.h"
#include "char/char_item_send.h"
#include "char/char_services.h"
#include "char/char_talk.h"
#include "char/char_view.h"
#include "char/char_walk.h"
#include "char/char_warp.h"
#include "core/console.h"
#include "core/random.h"
#include "core/server.h"
#include "core/translate.h"
#include "core/util.h"
#include "guild/guild_services.h"
#include "item/item.h"
#include "map/map_floor.h"
#include "net/kwel_send.h"
#include "npc/npc_args.h"
#include "npc/npc_foodbox.h"
#include "npc/npc_position.h"
#include "npc/npc_shop.h"

namespace {

// Runs one guild monster NPC through its init, loop, talk and window-reply handlers. Init stores
// the guild id and room index and enters the NPC in that room's record; the other three handlers
// first resolve that record again and do nothing when it no longer fits. Talk by a member sets the
// talker and the talk time, on which the loop stands still and the window replies are accepted.
// Shown actions share one timer in the record, which the loop counts down before it lets periods
// end or the monster move.
constexpr const char* kSrc = "npc/npc_guildmonster";
constexpr const char* kItemSrc = "item/item";
constexpr int kMsgBusy = 1485;          // "它正在和别人说话，请稍后再来。"
constexpr int kMsgNeglected = 1486;     // "%s好像觉得被冷落了，走开了。"
constexpr int kMsgAsleep = 1487;        // "呼……呼……（它正在睡觉）"
constexpr int kMsgNotHungry = 1489;     // "它现在好像不饿。"
constexpr int kMsgNoFeedRight = 1490;   // "您没有喂食的权限。"
constexpr int kMsgAte = 1492;           // "它把食物吃掉了。"
constexpr int kMsgAteFavourite = 1493;  // "它非常高兴地把食物吃掉了！"
constexpr int kMsgNotEdible = 1494;     // "它不吃这个东西。"
constexpr int kMsgIgnores = 1495;       // "……（它好像没有注意到你）"

constexpr int kLoopMs = 1000;
// Passes let go by between two decisions: counting 4, 3, 2, 1 down to 0 takes four passes and the
// fifth acts.
constexpr int kCountdown = 4;
constexpr int kActionTicks = 4;
constexpr int kTalkHoldSeconds = 60;
constexpr int kTalkColor = 4;
constexpr int kNameBytes = 256;
constexpr int kWindowMessage = 0;
constexpr int kButtonOk = 1;
constexpr int kButtonCancel = 2;
constexpr int kFieldBytes = 64;
constexpr int kGiftSlot = 10;
constexpr int kWanderRange = 5;

// Actions shown around.
constexpr int kActAsleep = 11;
constexpr int kActTired = 12;
constexpr int kActRefuse = 15;
constexpr int kActDrop = 17;
constexpr int kActIdle = 18;  // and 19

// Closeness bands of the talk sound (hundredths).
constexpr int kLowCloseness = -99;
constexpr int kHighCloseness = 11999;

// Feeding results and their texts.
struct FeedText {
    int result;
    int msg;
};
// The sign matters beyond the text: a result of 0 or more means the item was eaten and has to be
// removed. A result without a row here shows no window.
constexpr FeedText kFeedTexts[] = {
    {1, kMsgAteFavourite}, {0, kMsgAte}, {-1, kMsgNotHungry}, {-2, kMsgNoFeedRight}, {-3, kMsgNotEdible},
};

// The work block.
constexpr int kGuildId = CHAR_NPC_WORK + 0;
constexpr int kRoom = CHAR_NPC_WORK + 1;
constexpr int kTicks = CHAR_NPC_WORK + 2;
constexpr int kTalkerPtr = CHAR_NPC_WORK + 6;  // two slots
constexpr int kLastTalk = CHAR_NPC_WORK + 8;

int now() {
    return static_cast<int>(NowTime.sec);
}

// The pointer check comes before the first read through it, because a talker stored on an earlier
// pass may have gone since.
bool isPlayer(const Chara* c) {
    return c && CHAR_CheckCharPointer(c) && c->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER &&
           CHAR_getPlayerExt(c);
}

bool debugMode(const Chara* player) {
    return CHAR_getWorkFlg(kSrc, __LINE__, player, CHAR_WORKFLG_DEBUGMODE) != 0;
}

// While the flag is 0 the loop moves phaseStart up to now on each pass, so a period with a
// positive length does not run out. A length of 0, as some debug commands set, still ends at once.
bool clockFrozen() {
    return GuildMonsterClockFlag == 0;
}

Chara* talkerOf(const Chara* npc) {
    return CHAR_getPtr<Chara>(npc, kTalkerPtr);
}
void setTalker(Chara* npc, Chara* talker) {
    CHAR_setPtr(npc, kTalkerPtr, talker);
}

void show(Chara* npc, int action) {
    npc->data[CHAR_POSE] = action;
    CHAR_sendCharaToAround(npc->data[CHAR_OBJINDEX], action, 0);
}

void faceDir(Chara* npc, int dir) {
    npc->data[CHAR_DIR] = dir;
    show(npc, CHAR_ACTTURN);
}

// Starting an action cancels a gift that is still pending, but leaves giftItemId as it was;
// dropGift relies on that, since it starts its own action before it reads the id.
void startAction(Chara* npc, GuildMonsterRecord* record, int action) {
    show(npc, action);
    record->actionTimer = kActionTicks;
    record->giftPending = 0;
}

void say(Chara* npc, Chara* player, int msg) {
    char text[kNameBytes];
    std::snprintf(text, sizeof text, "%s", TRANSLATE_getText(msg));
    CHAR_talkToCli(player, npc, text, kTalkColor, 0);
}

void resultWindow(Chara* npc, int fd, const char* text) {
    if (fd >= 0)
        kwelproto_BZ_send(fd, kWindowMessage, kButtonOk, NPC_GUILDMONSTER_WINDOW, npc->data[CHAR_OBJINDEX],
                          text);
}

void sound(Chara* player, int se) {
    if (se != -1) CHAR_sendSE(player, se);
}

// A player without the auxiliary record counts as a stranger.
bool member(const Chara* npc, const Chara* player) {
    const CharaPlayerAux* aux = CHAR_getPlayerAux(player);
    return aux && aux->data[CHAR_AUX_GUILDID] == npc->data[kGuildId];
}

// ---- the loop -----------------------------------------------------------------------------------------

// The gift the feeding left: made, put into the NPC's slot and dropped behind it as a pet drops.
void dropGift(Chara* npc, GuildMonsterRecord* record) {
    // The drop action is shown before the item is made, so it plays even when no item can be
    // created.
    startAction(npc, record, kActDrop);
    const int item = ITEM_makeItem(record->giftItemId);
    if (item < 0) return;
    CHAR_setItemIndex(kSrc, __LINE__, npc, kGiftSlot, item);
    const int kind = npc->data[CHAR_WHICHTYPE];
    const int dir = npc->data[CHAR_DIR];
    npc->data[CHAR_WHICHTYPE] = CHAR_TYPEPET;
    // The opposite of the eight directions: 2 becomes 6, and 6 becomes 10 % 8 = 2.
    npc->data[CHAR_DIR] = (dir + 4) % 8;
    // A refused drop leaves the gift in the slot; one that a drop handler took on is no longer ours.
    if (!CHAR_dropItem(npc, kGiftSlot) && CHAR_getItemIndex(kSrc, __LINE__, npc, kGiftSlot) == item) {
        CHAR_unsetItem(kSrc, __LINE__, npc, kGiftSlot);
        ITEM_deleteItem(item, kSrc, __LINE__);
    }
    // The kind must be put back on every path past the switch: NPC_GuildMonsterLiving compares it,
    // and a monster left as a pet would no longer loop or answer.
    npc->data[CHAR_WHICHTYPE] = kind;
    npc->data[CHAR_DIR] = dir;
}

// The running action: one tick less; at its end the pending gift drops. True when the loop ends here.
bool actionStep(Chara* npc, GuildMonsterRecord* record) {
    if (record->actionTimer <= 0) return false;
    // A timer of 4 uses up four loop passes, the last one included. If a gift drops on that last
    // pass, dropGift sets the timer to 4 again and the drop action takes four more.
    if (--record->actionTimer > 0) return true;
    if (record->giftPending == 1 && record->giftItemId != -1) dropGift(npc, record);
    record->giftPending = 0;
    return true;
}

// The monster leaves: the guild marks it escaped, and the NPC stays, hidden at (0, 0).
void escape(Chara* npc, GuildRecord* guild, int slot) {
    GUILD_monsterEscape(guild, slot);
    npc->data[CHAR_BASEIMAGENUMBER] = 0;
    CHAR_WARP(npc, npc->data[CHAR_MAPID], npc->data[CHAR_FLOOR], 0, 0);
    CHAR_sendObjectToAround(npc->data[CHAR_OBJINDEX]);
}

// Asked just after a period has ended, so isUse is read anew in case the growth changed it. With a
// limit of 5 a count of 5 is enough. A player on the floor keeps the monster there until a later
// period end.
bool mayEscape(Chara* npc, int slot, const GuildMonsterRecord* record) {
    const GuildMonsterRankRow* rank = GUILD_getMonsterRank(record->metamorph);
    return rank && record->escapeCnt >= rank->escapeLimit && slot <= GUILD_MONSTER_MAX - 1 &&
           record->isUse == 1 && !MAP_hasPlayerOnFloor(npc->data[CHAR_MAPID], npc->data[CHAR_FLOOR]);
}

// One decision of the waking monster: the food box if hungry enough, else a step in 31 of 32
// draws, else an idle or tired action.
void awake(Chara* npc, GuildRecord* guild, int slot, GuildMonsterRecord* record) {
    if (npc->data[kTicks] > 0) {
        --npc->data[kTicks];
        return;
    }
    // Reloaded before the choice, so each outcome is followed by the same wait. Hunger counts
    // upward: with a maxIntake of 1000 the box is sought from 801 on, and when that yields nothing
    // the monster goes on to wander.
    npc->data[kTicks] = kCountdown;
    // In 64 bits: a large satiety times 80 would pass 32 bits and make a full monster hungry.
    if (record->hunger > int64_t{record->maxIntake} * 80 / 100 &&
        NPC_GuildMonsterSeekFoodBox(guild, slot) == 1)
        return;
    const int r = UTIL_random(0, 31);
    if (r != 0) {
        const int d = UTIL_random(0, 3);
        const int dx = npc->data[CHAR_X] - NPC_GUILDMONSTER_HOME_X;
        const int dy = npc->data[CHAR_Y] - NPC_GUILDMONSTER_HOME_Y;
        const int h = dx > dy ? dx : dy;
        // The pull toward home grows with h: at 5 or less the direction is random, at 6 the draw
        // from 0 to 7 sends it home in 6 of 8 cases, at 7 in 7 of 8, and from 8 on each time.
        const int dir = h > kWanderRange && h > UTIL_random(0, 7)
                            ? NPC_GuildMonsterDirTo(npc, NPC_GUILDMONSTER_HOME_X, NPC_GUILDMONSTER_HOME_Y)
                            : 2 * d;
        CHAR_walk(npc, dir, 0);
        return;
    }
    const int g = UTIL_random(0, 1);
    const int left = record->phaseStart + record->phaseLength - now();
    // Tiredness can show in the last fifth of the period, in half of the draws: with a length of
    // 3600 seconds, once fewer than 720 are left.
    const bool tired = left < record->phaseLength / 5 && UTIL_random(0, 99) <= 49;
    startAction(npc, record, tired ? kActTired : kActIdle + g);
}

// The countdown stands still while the action plays, since the loop returns before coming here.
// Undisturbed, the sleeping action thus repeats every nine passes: four for the action, four for
// the countdown, and one to start it.
void asleep(Chara* npc, GuildMonsterRecord* record) {
    if (npc->data[kTicks] > 0) {
        --npc->data[kTicks];
        return;
    }
    npc->data[kTicks] = kCountdown;
    startAction(npc, record, kActAsleep);
}

void neglectNotice(Chara* npc, Chara* talker, const GuildMonsterRecord* record) {
    const int fd = NPC_ShopPlayerFd(talker);
    if (fd < 0) return;
    char name[kNameBytes];
    // The name goes into a window text made of fields, so it is escaped first; otherwise a
    // separator in it could split the text.
    UTIL_escapeField(record->monsterName, name, sizeof name);
    char text[1024];
    TRANSLATE_format(text, sizeof text, kMsgNeglected, name);
    resultWindow(npc, fd, text);
}

// ---- talk and replies ---------------------------------------------------------------------------------

bool near(Chara* player, Chara* npc) {
    return (NPC_isFaceToFace(player, npc, 1) && NPC_getDistance(player, npc) <= 1) ||
           NPC_isFacingTarget(player, npc, 1);
}

// The sound of the monster's kind row for a closeness band; -1 for none.
using KindSound = int32_t GuildMonsterKindRow::*;
// The caller picks the column through a member pointer. An unknown kind gives -1, which sound()
// drops.
int kindSound(const GuildMonsterRecord* record, KindSound band) {
    const GuildMonsterKindRow* kind = GUILD_getMonsterKind(record->monsterID);
    return kind ? kind->*band : -1;
}

// A stranger gets a reaction but is not stored as the talker, so he neither holds the monster nor
// has window replies accepted.
void talkStranger(Chara* npc, Chara* player, GuildMonsterRecord* record) {
    if (record->actionTimer > 0) return;
    switch (record->phase) {
        case 1:
            faceDir(npc, NPC_getRelativeDir(npc, player));
            sound(player, kindSound(record, &GuildMonsterKindRow::seLow));
            say(npc, player, kMsgIgnores);
            break;
        case 2:
            say(npc, player, kMsgAsleep);
            break;
        case 0:
            say(npc, player, kMsgIgnores);
            break;
        default:
            break;
    }
}

void talkMember(Chara* npc, Chara* player, GuildMonsterRecord* record) {
    if (record->actionTimer > 0) return;
    if (record->phase == 2) {
        say(npc, player, kMsgAsleep);
        return;
    }
    if (record->phase == 0) {
        say(npc, player, kMsgIgnores);
        return;
    }
    if (record->phase != 1) return;
    // Talker and time are set together: the loop's hold needs both, and a fresh talker with an old
    // time would be dropped as neglected on the next pass.
    setTalker(npc, player);
    npc->data[kLastTalk] = now();
    faceDir(npc, NPC_getRelativeDir(npc, player));
    GUILD_makeMonsterInfoText(npc, player);
    const int* closeness = GUILD_closenessOf(player, record->roomID);
    const int c = closeness ? *closeness : 0;
    // Values are in hundredths: -100 is low, -99 to 11999 is middle and 12000 is high. A player
    // with no closeness entry counts as 0 and hears the middle sound.
    const KindSound band = c < kLowCloseness    ? &GuildMonsterKindRow::seLow
                           : c > kHighCloseness ? &GuildMonsterKindRow::seHigh
                                                : &GuildMonsterKindRow::seMiddle;
    sound(player, kindSound(record, band));
}

// "I|slot": the player feeds the item of a bag slot (8 up to the bag's usable end) by hand.
void feed(Chara* npc, Chara* player, GuildRecord* guild, GuildMonsterRecord* record, int fd,
          const char* data) {
    const int slot = NPC_getBarInt(data, 1);
    if (slot < CHAR_ITEMSLOT_BAG || slot >= CHAR_usableItemSlots(player)) return;
    const int item = CHAR_getItemIndex(kSrc, __LINE__, player, slot);
    // These early returns keep the talker, so he can send another choice while the hold lasts.
    if (item == -1 || record->actionTimer != 0) return;
    const int r = feedGuildMonster(guild, NPC_GuildMonsterRoom(npc), item, player);
    if (r >= 0) {
        // The slot is emptied before the item is deleted, so the bag does not point at a deleted
        // item; the client is told last, when the slot has its final state.
        CHAR_unsetItem(kSrc, __LINE__, player, slot);
        ITEM_deleteItem(item, kSrc, __LINE__);
        CHAR_sendItemDataOne(player, slot);
    } else {
        startAction(npc, record, kActRefuse);
    }
    for (const FeedText& t : kFeedTexts)
        if (t.result == r) resultWindow(npc, fd, TRANSLATE_getText(t.msg));
    // Eaten or refused, one feeding ends the conversation; the player must talk to the monster
    // again before the next.
    setTalker(npc, nullptr);
}

// "N|name": the master (title 0) renames the monster; anyone else only lets it go.
void rename(Chara* npc, Chara* player, GuildRecord* guild, const char* data) {
    const CharaPlayerAux* aux = CHAR_getPlayerAux(player);
    if (!aux || aux->data[CHAR_AUX_TITLEID] != 0) {
        setTalker(npc, nullptr);
        return;
    }
    char name[kNameBytes] = "";
    if (const char* bar = std::strchr(data, '|')) {
        // The name runs from the first bar to the next one or the end: "N|Rex|x" gives "Rex". It
        // is cut to 255 bytes to leave room for the terminator.
        const size_t n = std::strcspn(bar + 1, "|");
        std::snprintf(name, sizeof name, "%.*s", static_cast<int>(n < sizeof name ? n : sizeof name - 1),
                      bar + 1);
    }
    // Unescaping follows the cut, so that a bar it brings back is part of the name and not taken
    // for a separator.
    UTIL_unescapeField(name);
    if (!name[0]) return;
    if (changeGuildMonsterName(guild, NPC_GuildMonsterRoom(npc), player, name)) {
        GUILD_makeMonsterInfoText(npc, player);
        CHAR_sendObjectToAround(npc->data[CHAR_OBJINDEX]);
    }
    // A refused name renews the hold too, which gives the player another 60 seconds to try again.
    npc->data[kLastTalk] = now();
}

}  // namespace

// Init stores the room number unchecked, so code that indexes the guild's monsters from an NPC
// must take it from here and handle -1.
int NPC_GuildMonsterRoom(const Chara* npc) {
    const int room = npc ? npc->data[kRoom] : -1;
    return room >= 0 && room < GUILD_MONSTER_MAX ? room : -1;
}

GuildMonsterRecord* NPC_GuildMonsterLiving(Chara* npc, GuildRecord** guild) {
    *guild = nullptr;
    if (!npc || !CHAR_CheckCharPointer(npc) || npc->data[CHAR_WHICHTYPE] != NPC_KIND_GUILDMONSTER)
        return nullptr;
    GuildRecord* g = GUILD_getGuild(npc->data[kGuildId]);
    const int room = g ? NPC_GuildMonsterRoom(npc) : -1;
    if (room < 0) return nullptr;
    GuildMonsterRecord* record = &g->monsters[room];
    // The link must hold both ways: if another NPC has been entered for the room, this one gets no
    // record and stays inert.
    if (record->monsterNpc != npc || record->isUse != 1) return nullptr;
    *guild = g;
    return record;
}

int NPC_GuildMonsterDirTo(Chara* npc, int x, int y) {
    const int ownX = npc->data[CHAR_X], ownY = npc->data[CHAR_Y];
    const int dx = std::abs(x - ownX), dy = std::abs(y - ownY);
    // The draw has dx + dy + 3 values, of which dx + 1 choose the x axis. With dx 3 and dy 1 that
    // is 4 of 7; with dx 0 one value still does, giving direction 2.
    const int r = UTIL_random(0, dx + dy + 2);
    if (r <= dx) return x < ownX ? 6 : 2;
    return y < ownY ? 0 : 4;
}

int NPC_GuildMonsterSeekFoodBox(GuildRecord* guild, int roomIndex) {
    if (!guild || roomIndex < 0 || roomIndex >= GUILD_MONSTER_MAX) return 0;
    GuildMonsterRecord* record = &guild->monsters[roomIndex];
    Chara* npc = record->monsterNpc;
    Chara* box = record->foodBoxNpc;
    bool any = false;
    for (int entry : record->foodBox) any = any || entry != -1;
    if (!any || !npc || !box || !CHAR_CheckCharPointer(npc) || !CHAR_CheckCharPointer(box)) return 0;
    const int dir = NPC_GuildMonsterDirTo(npc, box->data[CHAR_X], box->data[CHAR_Y]);
    const int dx = box->data[CHAR_X] - npc->data[CHAR_X];
    const int dy = box->data[CHAR_Y] - npc->data[CHAR_Y];
    // Distance is summed over both axes, so a diagonal neighbour counts 2 and the monster walks
    // on; it eats from a cell that shares a side with the box.
    if (std::abs(dx) + std::abs(dy) > 1) {
        CHAR_walk(npc, dir, 0);
        return 1;
    }
    if (npc->data[CHAR_DIR] != dir) faceDir(npc, dir);
    // While someone uses the box its entries are left alone.
    if (NPC_FoodBoxUser(box)) return 0;
    for (int32_t& entry : record->foodBox) {
        if (entry == -1) continue;
        // Bad entries, and below them those whose item is no longer in use, are cleared and
        // skipped, so the same call can still reach a good one.
        if (entry <= 0 || entry >= ITEM_itemNum) {
            CONSOLE_printf("%s:%d err %s:%d \n", kItemSrc, 343, kSrc, 344);
            entry = -1;
            continue;
        }
        if (!ITEM_itemArray[entry].used) {
            entry = -1;
            continue;
        }
        const int item = entry;
        const int r = feedGuildMonster(guild, roomIndex, item, nullptr);
        // Inedible food (-3) is removed as well, or it would block the entries behind it, yet the
        // call returns 0. After other refusals, such as not being hungry, the item stays in the
        // box.
        if (r >= 0 || r == -3) {
            entry = -1;
            ITEM_deleteItem(item, kSrc, __LINE__);
        }
        return r >= 0 ? 1 : 0;
    }
    return 0;
}

int NPC_GuildMonsterInit(Chara* npc) {
    npc->data[CHAR_WHICHTYPE] = NPC_KIND_GUILDMONSTER;
    npc->data[CHAR_LOOPINTERVAL] = kLoopMs;
    const char* arg = NPC_getArgument(npc);
    arg = arg ? arg : "";
    npc->data[kGuildId] = arg[0] ? std::atoi(arg) : -1;
    npc->data[kRoom] = NPC_getBarInt1(arg);
    setTalker(npc, nullptr);
    npc->data[kTicks] = kCountdown;
    npc->data[kLastTalk] = 0;
    // An argument naming no guild or no room leaves the NPC without a record: it stays inert.
    GuildRecord* guild = GUILD_getGuild(npc->data[kGuildId]);
    const int room = NPC_GuildMonsterRoom(npc);
    // This entry is what NPC_GuildMonsterLiving looks for; when two NPCs name the same room, the
    // one initialised last holds it.
    if (guild && room >= 0) guild->monsters[room].monsterNpc = npc;
    CONSOLE_printf("GuildMonster Npc Entry(%d,%d,%d) \n", npc->data[kGuildId], npc->data[kRoom],
                   npc->data[CHAR_BASEIMAGENUMBER]);
    return 1;
}

void NPC_GuildMonsterLoop(Chara* npc) {
    GuildRecord* guild = nullptr;
    GuildMonsterRecord* record = NPC_GuildMonsterLiving(npc, &guild);
    if (!record) return;
    const int slot = NPC_GuildMonsterRoom(npc);
    Chara* talker = talkerOf(npc);
    if (isPlayer(talker) && NPC_getDistance(talker, npc) == 1) {
        // At 60 seconds the monster still waits, at 61 it turns away. During the hold a running
        // action goes on, but no period ends; one that falls due meanwhile ends on the first pass
        // after it.
        if (now() - npc->data[kLastTalk] <= kTalkHoldSeconds) {
            if (clockFrozen()) record->phaseStart = now();
            if (record->actionTimer > 0) actionStep(npc, record);
            return;
        }
        // Reached when the talker still stands beside the monster after the hold ran out; one who
        // walked off is forgotten without a notice. Clearing the talker below keeps the notice
        // from repeating.
        neglectNotice(npc, talker, record);
    }
    setTalker(npc, nullptr);
    // Has to precede the period test below, which would otherwise see the time passed since the
    // last reset.
    if (clockFrozen()) record->phaseStart = now();
    if (actionStep(npc, record)) return;
    if (record->phaseStart + record->phaseLength <= now()) {
        GUILD_growMonster(guild, slot);
        if (mayEscape(npc, slot, record)) {
            escape(npc, guild, slot);
            return;
        }
    }
    // The phase is read after the growth, so a monster that has just changed phase already acts by
    // the new one. In phases other than 1 and 2 it does nothing here.
    if (record->phase == 1)
        awake(npc, guild, slot, record);
    else if (record->phase == 2)
        asleep(npc, record);
}

void NPC_GuildMonsterTalked(Chara* npc, Chara* talker, const char* text, int, int) {
    GuildRecord* guild = nullptr;
    GuildMonsterRecord* record = NPC_GuildMonsterLiving(npc, &guild);
    if (!record || !isPlayer(talker)) return;
    if (NPC_ShopPlayerFd(talker) < 0 || !near(talker, npc)) return;
    Chara* current = talkerOf(npc);
    // A stored talker who is no longer a valid player does not block others, and the current
    // talker may speak again, which renews his hold.
    if (current && current != talker && isPlayer(current)) {
        CHAR_sendSystemMessage(talker, TRANSLATE_getText(kMsgBusy));
        return;
    }
    const bool debug = debugMode(talker);
    // In debug mode any non-empty text ends here, even an unknown command; with empty text the
    // game master is treated as a member, whatever his guild.
    if (debug && text && text[0]) {
        NPC_GuildMonsterDebugCommand(npc, talker, guild, record, text);
        return;
    }
    if (!debug && !member(npc, talker))
        talkStranger(npc, talker, record);
    else
        talkMember(npc, talker, record);
}

void NPC_GuildMonsterWindowTalked(Chara* npc, Chara* talker, int, int button, const char* data) {
    GuildRecord* guild = nullptr;
    GuildMonsterRecord* record = NPC_GuildMonsterLiving(npc, &guild);
    if (!record || !isPlayer(talker)) return;
    if (!debugMode(talker) && !member(npc, talker)) return;
    if (NPC_getDistance(talker, npc) > 1) {
        setTalker(npc, nullptr);
        return;
    }
    // Replies count from the player the monster is held by; a window left open after the hold was
    // released has no effect.
    if (talkerOf(npc) != talker) return;
    if (button == kButtonCancel) setTalker(npc, nullptr);
    const int fd = NPC_ShopPlayerFd(talker);
    char letter[kFieldBytes];
    if (fd < 0 || !data || NPC_getBarStr0(data, letter, sizeof letter) == 0) return;
    switch (letter[0]) {
        case 'I':
            feed(npc, talker, guild, record, fd, data);
            break;
        case 'N':
            rename(npc, talker, guild, data);
            break;
        case 'C':
            setTalker(npc, nullptr);
            break;
        default:
            break;
    }
}

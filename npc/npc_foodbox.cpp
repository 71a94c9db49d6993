// The "FoodBox" NPC type: the one user of a guild monster's food box, its window, and the item moves
// from a member's bag into the box's 20 places. The places are the food entries of the room's monster
// record, which the monster eats from and the guild saves; the NPC keeps only the guild id, the room
// index and its user.

#include "npc/npc_foodbox.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_item.h"
#include "char/char_item_send.h"
#include "char/char_services.h"
#include "core/console.h"
#include "core/server.h"
#include "core/translate.h"
#include "core/util.h"
#include "guild/guild_services.h"
#include "item/item.h"
#include "item/item_fields.h"
#include "item/item_place.h"
#include "net/kwel_send.h"
#include "npc/npc_args.h"
#include "npc/npc_box_entries.h"
#include "npc/npc_position.h"
#include "npc/npc_shop.h"

namespace {

constexpr const char* kSrc = "npc/npc_foodbox";
constexpr const char* kItemSrc = "item/item";
constexpr int kMsgBoxBusy = 1479;  // "其他人正在使用道具箱，请稍后再试。"
constexpr int kMsgNoRight = 1481;  // "您没有使用饲料箱的权限。"

constexpr int kWindowType = 34;
constexpr int kWindowButtons = 0;
constexpr int kReplyButton = 0;
constexpr int kLoopMs = 2000;
constexpr int kReach = 1;
constexpr int kEmptyTail = 10;  // empty entries after the 20 places in the whole window
constexpr size_t kLetterBytes = 32;
// Edibility values of the item file that a box takes: ordinary (0) and special (2) food.
constexpr int kSpecialFoodBit = 2;

// The work block: the argument's guild id and room index, the user, its cell and the opening time.
constexpr int kGuildId = CHAR_NPC_WORK + 0;
constexpr int kRoom = CHAR_NPC_WORK + 1;
constexpr int kUserPtr = CHAR_NPC_WORK + 6;  // two slots
constexpr int kUserX = CHAR_NPC_WORK + 8;
constexpr int kUserY = CHAR_NPC_WORK + 9;
constexpr int kOpenedAt = CHAR_NPC_WORK + 10;

bool isPlayer(const Chara* c) {
    return c && CHAR_CheckCharPointer(c) && c->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER &&
           CHAR_getPlayerExt(c);
}

bool debugMode(const Chara* player) {
    return CHAR_getWorkFlg(kSrc, __LINE__, player, CHAR_WORKFLG_DEBUGMODE) != 0;
}

int objectOf(const Chara* c) {
    return c ? c->data[CHAR_OBJINDEX] : -1;
}

GuildRecord* guildOf(Chara* npc) {
    if (!npc || !CHAR_CheckCharPointer(npc) || npc->data[CHAR_WHICHTYPE] != NPC_KIND_FOODBOX) return nullptr;
    return GUILD_getGuild(npc->data[kGuildId]);
}

// The room's record the box was made for; null for an argument that names no guild or room, and for a
// box another NPC has taken over since.
GuildMonsterRecord* recordOf(Chara* npc) {
    GuildRecord* guild = guildOf(npc);
    const int room = guild ? npc->data[kRoom] : -1;
    if (room < 0 || room >= GUILD_MONSTER_MAX) return nullptr;
    GuildMonsterRecord* record = &guild->monsters[room];
    return record->foodBoxNpc == npc ? record : nullptr;
}

Chara* userOf(const Chara* npc) {
    return CHAR_getPtr<Chara>(npc, kUserPtr);
}
void setUser(Chara* npc, Chara* user) {
    CHAR_setPtr(npc, kUserPtr, user);
    npc->data[kUserX] = user ? user->data[CHAR_X] : 0;
    npc->data[kUserY] = user ? user->data[CHAR_Y] : 0;
}
bool atUserCell(const Chara* npc, const Chara* player) {
    return player->data[CHAR_X] == npc->data[kUserX] && player->data[CHAR_Y] == npc->data[kUserY];
}

bool member(Chara* npc, Chara* player) {
    const CharaPlayerAux* aux = CHAR_getPlayerAux(player);
    return aux && aux->data[CHAR_AUX_GUILDID] == npc->data[kGuildId];
}

// The food-box right: a player in debug mode always has it, anyone else must be a member whose title
// carries the right.
bool hasRight(Chara* npc, Chara* player) {
    if (debugMode(player)) return true;
    if (!member(npc, player)) return false;
    const int title = CHAR_getPlayerAux(player)->data[CHAR_AUX_TITLEID];
    return (GUILD_getTitleRights(guildOf(npc), title) & GUILD_RIGHT_MONSTER) != 0;
}

void systemLine(Chara* player, int msg) {
    CHAR_sendSystemMessage(player, TRANSLATE_getText(msg));
}

// ---- the window ----------------------------------------------------------------------------------------

// A place; an entry naming no item in use is cleared in the record and shown empty (an index outside
// the item table with the console line). Only an unjudged item shows its first name.
void addPlace(std::string& out, GuildMonsterRecord* record, int place) {
    int32_t& index = record->foodBox[place];
    if (index != -1 && !ITEM_isLive(index)) {
        if (index <= 0 || index >= ITEM_itemNum)
            CONSOLE_printf("%s:%d err %s:%d \n", kItemSrc, 343, kSrc, 344);
        index = -1;
    }
    NPC_BoxAddItemEntry(out, index, index != -1 && ITEM_getInt(index, ITEMSET_LEAKLEVEL) != 0);
}

std::string boxText(GuildMonsterRecord* record) {
    std::string text = "A|";
    for (int i = 0; i < GUILD_MONSTER_BOX; ++i) addPlace(text, record, i);
    text.append(kEmptyTail * NPC_BOX_ITEM_FIELDS, '|');
    NPC_BoxAddInt(text, 0);
    NPC_BoxTrimLast(text);
    return text;
}

// ---- item moves ---------------------------------------------------------------------------------------

// A place of a move: a bag slot of the player or a box place.
struct Place {
    bool box;
    int slot;
};

int itemAt(Chara* player, GuildMonsterRecord* record, Place p) {
    const int index = p.box ? record->foodBox[p.slot] : CHAR_getItemIndex(kSrc, __LINE__, player, p.slot);
    return ITEM_isLive(index) ? index : -1;
}

void takeOut(Chara* player, GuildMonsterRecord* record, Place p) {
    if (p.box)
        record->foodBox[p.slot] = -1;
    else if (CHAR_getItemIndex(kSrc, __LINE__, player, p.slot) != -1)
        CHAR_unsetItem(kSrc, __LINE__, player, p.slot);
}

void putIn(Chara* player, GuildMonsterRecord* record, Place p, int index) {
    if (p.box) {
        ITEM_setCharPointer(index, nullptr);
        record->foodBox[p.slot] = index;
    } else {
        CHAR_setItemIndex(kSrc, __LINE__, player, p.slot, index);
    }
}

bool sameJudgedItem(int a, int b) {
    const int leak = ITEM_getInt(a, ITEMSET_LEAKLEVEL);
    return ITEM_getInt(a, ITEMSET_ID) == ITEM_getInt(b, ITEMSET_ID) && leak != 0 &&
           ITEM_getInt(b, ITEMSET_LEAKLEVEL) == leak;
}

bool full(int index) {
    return ITEM_getInt(index, ITEMSET_REMAIN) >= ITEM_getInt(index, ITEMSET_MAXREMAIN);
}

// Both places change hands: each is emptied before either is filled.
void trade(Chara* player, GuildMonsterRecord* record, Place src, Place dst, int moved, int target) {
    takeOut(player, record, src);
    takeOut(player, record, dst);
    putIn(player, record, dst, moved);
    putIn(player, record, src, target);
}

void refresh(Chara* npc, Chara* player, GuildMonsterRecord* record, int fd, Place src, Place dst) {
    int places[3];
    int n = 0;
    if (src.box)
        places[n++] = src.slot;
    else
        CHAR_sendItemDataOne(player, src.slot);
    places[n++] = dst.slot;
    places[n] = -1;
    NPC_FoodBoxSendPlaces(record, fd, objectOf(npc), places);
}

// "I|from|to|count": a bag item or a box item into a box place. Nothing is taken out of the box by a
// move, and equipment never goes in.
void moveItem(Chara* npc, Chara* player, GuildMonsterRecord* record, int fd, const char* data) {
    const int from = NPC_getBarInt(data, 1);
    const int to = NPC_getBarInt(data, 2);
    const int count = NPC_getBarInt(data, 3);
    if (from < 0 || to < 0) return;
    if (from < NPC_FOODBOX_POSITION && to < NPC_FOODBOX_POSITION) {
        CHAR_moveItem(player, from, to, count);
        return;
    }
    if (from < CHAR_ITEMSLOT_BAG || to < NPC_FOODBOX_POSITION ||
        to >= NPC_FOODBOX_POSITION + GUILD_MONSTER_BOX)
        return;
    // The bag ends at the player's usable end; box places at 20.
    const Place src =
        from >= NPC_FOODBOX_POSITION ? Place{true, from - NPC_FOODBOX_POSITION} : Place{false, from};
    if (src.box ? src.slot >= GUILD_MONSTER_BOX : src.slot >= CHAR_usableItemSlots(player)) return;
    const Place dst{true, to - NPC_FOODBOX_POSITION};
    // A place onto itself would merge a stack into itself.
    if (src.box && src.slot == dst.slot) return;
    // The boxes of a room whose monster has escaped are no longer saved: a bag item put there would be
    // gone at the next start.
    if (!src.box && record->isUse != 1) return;
    const int moved = itemAt(player, record, src);
    if (moved == -1) return;
    if (!src.box && !ITEM_keptAtLogout(moved)) return;
    if (!NPC_FoodBoxAccepts(ITEM_getInt(moved, ITEMSET_TYPE))) return;
    const int units = ITEM_getInt(moved, ITEMSET_REMAIN);
    const int target = itemAt(player, record, dst);
    const bool split = count > 0 && count < units;
    if (target == -1) {
        if (split) {
            // Without a free item index the split changes nothing.
            const int made = ITEM_splitItem(moved, count);
            if (made < 0) return;
            putIn(player, record, dst, made);
        } else {
            takeOut(player, record, src);
            putIn(player, record, dst, moved);
        }
    } else if (sameJudgedItem(moved, target)) {
        if (full(moved) || full(target)) {
            trade(player, record, src, dst, moved, target);
        } else {
            const int pieces = split ? count : units;
            const int targetUnits = ITEM_getInt(target, ITEMSET_REMAIN);
            const int room = ITEM_getInt(target, ITEMSET_MAXREMAIN) - targetUnits;
            const int amount = pieces < room ? pieces : room;
            ITEM_setInt(target, ITEMSET_REMAIN, targetUnits + amount);
            if (units - amount > 0) {
                ITEM_setInt(moved, ITEMSET_REMAIN, units - amount);
            } else {
                takeOut(player, record, src);
                ITEM_deleteItem(moved, kSrc, __LINE__);
            }
        }
    } else if (src.box) {
        trade(player, record, src, dst, moved, target);
    } else {
        return;
    }
    // A bag item went into the box: the mover's bag and the box are saved together at once.
    if (!src.box) GUILD_boxMoved(player);
    refresh(npc, player, record, fd, src, dst);
}

}  // namespace

int NPC_FoodBoxAccepts(int itemType) {
    const GuildMonsterFoodRow* row = GUILD_getMonsterFood(itemType);
    return row && (row->kind & ~kSpecialFoodBit) == 0 ? 1 : 0;
}

Chara* NPC_FoodBoxUser(Chara* npc) {
    return recordOf(npc) ? userOf(npc) : nullptr;
}

int NPC_FoodBoxInit(Chara* npc) {
    npc->data[CHAR_WHICHTYPE] = NPC_KIND_FOODBOX;
    npc->data[CHAR_LOOPINTERVAL] = kLoopMs;
    const char* arg = NPC_getArgument(npc);
    arg = arg ? arg : "";
    npc->data[kGuildId] = arg[0] ? std::atoi(arg) : -1;
    npc->data[kRoom] = NPC_getBarInt1(arg);
    setUser(npc, nullptr);
    npc->data[kOpenedAt] = 0;
    // The places stay in the record alone: the NPC's own item slots would free them with the NPC.
    GuildRecord* guild = GUILD_getGuild(npc->data[kGuildId]);
    const int room = npc->data[kRoom];
    if (guild && room >= 0 && room < GUILD_MONSTER_MAX) guild->monsters[room].foodBoxNpc = npc;
    return 1;
}

void NPC_FoodBoxLoop(Chara* npc) {
    // An idle box has nothing to check: the guild lookup waits until someone uses it.
    Chara* user = userOf(npc);
    if (!user || !recordOf(npc)) return;
    if (!isPlayer(user) || !atUserCell(npc, user)) setUser(npc, nullptr);
}

void NPC_FoodBoxTalked(Chara* npc, Chara* talker, const char*, int, int) {
    GuildMonsterRecord* record = recordOf(npc);
    if (!record || !isPlayer(talker)) return;
    if (!debugMode(talker)) {
        if (NPC_getDistance(talker, npc) > kReach) return;
        if (!hasRight(npc, talker)) {
            systemLine(talker, kMsgNoRight);
            return;
        }
    }
    Chara* user = userOf(npc);
    if (user && user != talker) {
        systemLine(talker, kMsgBoxBusy);
        return;
    }
    const int fd = NPC_ShopPlayerFd(talker);
    if (fd < 0) return;
    if (!user) setUser(npc, talker);
    npc->data[kOpenedAt] = static_cast<int32_t>(NowTime.sec);
    NPC_FoodBoxSendBox(record, fd, objectOf(npc));
}

void NPC_FoodBoxWindowTalked(Chara* npc, Chara* talker, int seqNo, int button, const char* data) {
    GuildMonsterRecord* record = recordOf(npc);
    if (!record || !isPlayer(talker)) return;
    if (!debugMode(talker)) {
        if (!member(npc, talker)) return;
        if (!hasRight(npc, talker)) {
            systemLine(talker, kMsgNoRight);
            return;
        }
    }
    Chara* user = userOf(npc);
    if (!atUserCell(npc, talker)) {
        // The user has walked away: its stale reply frees the box.
        if (user == talker) setUser(npc, nullptr);
        return;
    }
    if (user != talker) {
        systemLine(talker, kMsgBoxBusy);
        return;
    }
    if (seqNo != NPC_FOODBOX_WINDOW || button != kReplyButton || !data) return;
    const int fd = NPC_ShopPlayerFd(talker);
    if (fd < 0) return;
    char letter[kLetterBytes];
    NPC_getBarStr0(data, letter, sizeof letter);
    if (letter[0] != 'I') return;
    moveItem(npc, talker, record, fd, data);
}

void NPC_FoodBoxSendBox(GuildMonsterRecord* record, int fd, int objectIndex) {
    if (!record || fd < 0) return;
    kwelproto_BZ_send(fd, kWindowType, kWindowButtons, NPC_FOODBOX_WINDOW, objectIndex,
                      boxText(record).c_str());
}

void NPC_FoodBoxSendPlaces(GuildMonsterRecord* record, int fd, int objectIndex, const int* places) {
    if (!record || !places || fd < 0) return;
    std::string text = "I|";
    for (const int* p = places; *p != -1; ++p) {
        if (*p < 0 || *p >= GUILD_MONSTER_BOX) continue;
        NPC_BoxAddInt(text, *p);
        addPlace(text, record, *p);
    }
    NPC_BoxTrimLast(text);
    kwelproto_BZ_sendUpdate(fd, kWindowType, kWindowButtons, NPC_FOODBOX_WINDOW, objectIndex, text.c_str());
}

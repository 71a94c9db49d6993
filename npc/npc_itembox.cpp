// The ItemBox NPC type: the box lock of one holder, the box window and the item and gold moves between a
// member and the guild item box the NPC serves. The box's items have one holder, the guild record's box;
// the NPC keeps only the guild id and the box number.

#include "npc/npc_itembox.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_item.h"
#include "char/char_item_send.h"
#include "char/char_services.h"
#include "char/char_status.h"
#include "core/console.h"
#include "core/game_rules.h"
#include "core/translate.h"
#include "core/util.h"
#include "guild/guild_services.h"
#include "item/item.h"
#include "item/item_fields.h"
#include "item/item_place.h"
#include "core/server.h"
#include "net/kwel_send.h"
#include "npc/npc_args.h"
#include "npc/npc_bankman.h"
#include "npc/npc_box_entries.h"
#include "npc/npc_shop.h"
#include "npc/npc_types.h"

namespace {

// Serves a guild's shared item box to one member at a time. Init ties the NPC to a box of its
// guild; a talk checks the member's right, takes the lock and sends the whole box. Each window
// reply is checked against right, cell and holder again, then passed by its letter to a gold,
// item, pet or close handler, which answers with changed parts only. The lock is box->holder plus
// the cell it was taken from; the loop drops it when the holder is gone or has moved, and pets are
// stored only while nobody holds the box.
constexpr const char* kSrc = "npc/npc_itembox";
constexpr int kMsgBoxBusy = 1479;  // "其他人正在使用道具箱，请稍后再试。"
constexpr int kMsgNoRight = 1480;  // "您没有使用道具箱的权限。"

constexpr int kWindowType = 33;
constexpr int kWindowButtons = 0;
constexpr int kReplyButton = 0;
constexpr int kLoopMs = 2000;
constexpr int kGuildIdChars = 15;
// The ITEMSET_LEAKLEVEL value both stacks need before they can merge; it also sets the flag of an
// item's window entry.
constexpr int kJudged = 1;

// The NPC's work block: the guild id and the box number it was made with.
constexpr int kWorkGuild = 0;
// Index into the guild's itemBox array; a number outside 0 to GUILD_ITEMBOX_MAX - 1 binds no box.
constexpr int kWorkBox = 1;

// The pointer check must come before the read of data: box->holder is kept between loop passes and
// may no longer point to a character in use.
bool isPlayer(const Chara* c) {
    return c && CHAR_CheckCharPointer(c) && c->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER &&
           CHAR_getPlayerExt(c);
}

int objectOf(const Chara* c) {
    return c ? c->data[CHAR_OBJINDEX] : -1;
}

// A box item slot; an index that is no item in use is reported, cleared and shown empty.
void addItem(std::string& out, GuildItemBox* box, int slot) {
    // A reference, so that clearing a dead index below changes the box itself and the line is
    // printed once, not at every send.
    int& index = box->items[slot];
    if (index != -1 && !ITEM_isLive(index)) {
        CONSOLE_printf("%s:%d err %s:%d \n", kSrc, __LINE__, kSrc, index);
        index = -1;
    }
    // The index is tested again because it may just have become -1, and an empty slot has no item
    // to read.
    NPC_BoxAddItemEntry(out, index, index != -1 && ITEM_getInt(index, ITEMSET_LEAKLEVEL) == kJudged);
}

// Entries carry no slot number here: their order tells the slot, so empty slots must be written
// too. Building the text can clear dead item indices, which is why the box is not const.
std::string boxText(GuildItemBox* box) {
    std::string text = "A|";
    for (int i = 0; i < GUILD_BOX_ITEMS; ++i) addItem(text, box, i);
    for (const GuildBoxPet& pet : box->pets) NPC_ItemBoxAddPetEntry(text, pet);
    NPC_BoxAddInt(text, box->gold);
    NPC_BoxTrimLast(text);
    return text;
}

void sendUpdate(int fd, int objectIndex, std::string text) {
    NPC_BoxTrimLast(text);
    if (fd >= 0)
        kwelproto_BZ_sendUpdate(fd, kWindowType, kWindowButtons, NPC_ITEMBOX_WINDOW, objectIndex,
                                text.c_str());
}

void systemLine(Chara* player, int msg) {
    CHAR_sendSystemMessage(player, TRANSLATE_getText(msg));
}

// The box right of a player: its guild is the NPC's and its title has the item-box right; a player with
// the debug switch skips both. -1 for a title id outside 0-31 (after the console line), 0 without the
// right, 1 with it.
int boxRight(Chara* npc, Chara* player) {
    if (CHAR_getWorkFlg(kSrc, __LINE__, player, CHAR_WORKFLG_DEBUGMODE)) return 1;
    const CharaPlayerAux* aux = CHAR_getPlayerAux(player);
    if (!aux) return 0;
    // The guild is compared before the title is read, since a title id only has meaning within its
    // own guild.
    if (aux->data[CHAR_AUX_GUILDID] != NPC_getWorkBlock(npc)[kWorkGuild]) return 0;
    const int title = aux->data[CHAR_AUX_TITLEID];
    if (title > GUILD_TITLE_MAX - 1) {
        CONSOLE_printf("%s:%d guild titleID err!(id = %d) /n", kSrc, __LINE__, title);
        return -1;
    }
    // The & binds tighter than the ?:, so the masked right becomes a plain 1 or 0.
    return GUILD_getTitleRights(NPC_ItemBoxGuild(npc), title) & GUILD_RIGHT_BOX ? 1 : 0;
}

// An exact match: a holder who takes one step has left the box.
bool atRecordedCell(const GuildItemBox* box, const Chara* player) {
    return player->data[CHAR_X] == box->holderX && player->data[CHAR_Y] == box->holderY;
}

void release(GuildItemBox* box) {
    // The recorded cell stays behind; the next talk that takes the box overwrites it.
    box->holder = nullptr;
}

// ---- gold -------------------------------------------------------------------------------------------

void refreshGold(Chara* npc, Chara* player, GuildItemBox* box, int fd) {
    CHAR_updateParameters(player);
    CHAR_sendStatus(player, CHAR_STATUS_GOLD);
    NPC_ItemBoxSendGold(box, fd, objectOf(npc));
}

// Gold leaves the box only after the player was credited the full amount, so a refused credit
// changes nothing. With 500 in the box, a request for 600 is dropped and one for 200 leaves 300.
void takeGold(Chara* npc, Chara* player, GuildItemBox* box, int fd, const NpcBankReply& r) {
    int n = 0;
    if (!r.number(1, &n) || n < 1) return;
    if (box->gold < n || !NPC_ShopCanCredit(player, n)) return;
    if (NPC_ShopCredit(player, n, NpcCredit::REFUSE) != n) return;
    box->gold -= n;
    GUILD_boxMoved(player);
    refreshGold(npc, player, box, fd);
}

// The ceiling is tested before the player pays, because nothing here pays the gold back. The limit
// itself is allowed: with a ceiling of 1000 and 900 in the box, 100 goes in and 101 is refused.
void putGold(Chara* npc, Chara* player, GuildItemBox* box, int fd, const NpcBankReply& r) {
    int n = 0;
    if (!r.number(1, &n) || n < 1) return;
    if (box->gold + n > GAMERULES_poolGoldCeiling()) return;
    if (!NPC_ShopPay(player, n)) return;
    box->gold += n;
    GUILD_boxMoved(player);
    refreshGold(npc, player, box, fd);
}

// ---- items ------------------------------------------------------------------------------------------

// A place named by an "I" request: a usable bag slot of the player, or a box item slot.
struct Place {
    bool box;
    // Counted from 0 in the box; for the player it is the character's own item slot number.
    int slot;
};

// Turns a request position into a Place: 103 is box slot 3, while a number below 100 is a player
// slot and must lie in the usable bag. The result is filled in even when the answer is false, so
// callers must test the answer first.
bool placeOf(Chara* player, int position, Place* out) {
    if (position >= NPC_ITEMBOX_POSITION) {
        *out = {true, position - NPC_ITEMBOX_POSITION};
        return out->slot < GUILD_BOX_ITEMS;
    }
    *out = {false, position};
    return position >= CHAR_ITEMSLOT_BAG && position < CHAR_usableItemSlots(player);
}

// A dead index counts as an empty place, so the callers handle live items or -1 only.
int itemAt(Chara* player, GuildItemBox* box, Place p) {
    const int index = p.box ? box->items[p.slot] : CHAR_getItemIndex(kSrc, __LINE__, player, p.slot);
    return ITEM_isLive(index) ? index : -1;
}

// Only empties the place; the item lives on, and the caller must put it elsewhere or delete it.
void takeOut(Chara* player, GuildItemBox* box, Place p) {
    if (p.box)
        box->items[p.slot] = -1;
    else if (CHAR_getItemIndex(kSrc, __LINE__, player, p.slot) != -1)
        CHAR_unsetItem(kSrc, __LINE__, player, p.slot);
}

void putIn(Chara* player, GuildItemBox* box, Place p, int index) {
    if (index == -1) return;
    if (p.box) {
        // An item in the box belongs to no character, so its link to the former carrier is cut.
        ITEM_setCharPointer(index, nullptr);
        box->items[p.slot] = index;
    } else {
        CHAR_setItemIndex(kSrc, __LINE__, player, p.slot, index);
    }
}

// The target is tested first because -1 has no fields to read; the source must already be a live
// item. A full stack on either side does not merge, so moveItem swaps the two instead.
bool mergeable(int source, int target) {
    return target != -1 && ITEM_getInt(source, ITEMSET_ID) == ITEM_getInt(target, ITEMSET_ID) &&
           ITEM_getInt(source, ITEMSET_LEAKLEVEL) == kJudged &&
           ITEM_getInt(target, ITEMSET_LEAKLEVEL) == ITEM_getInt(source, ITEMSET_LEAKLEVEL) &&
           ITEM_getInt(source, ITEMSET_REMAIN) < ITEM_getInt(source, ITEMSET_MAXREMAIN) &&
           ITEM_getInt(target, ITEMSET_REMAIN) < ITEM_getInt(target, ITEMSET_MAXREMAIN);
}

void sendChanged(Chara* npc, Chara* player, GuildItemBox* box, int fd, Place a, Place b) {
    // Room for both places and the closing -1. Box slots are gathered into one window message,
    // while bag slots are sent one by one.
    int slots[3];
    int n = 0;
    for (Place p : {a, b}) {
        if (p.box)
            slots[n++] = p.slot;
        else
            CHAR_sendItemDataOne(player, p.slot);
    }
    slots[n] = -1;
    if (n > 0) NPC_ItemBoxSendItems(box, fd, objectOf(npc), slots);
}

void moveItem(Chara* npc, Chara* player, GuildItemBox* box, int fd, const NpcBankReply& r) {
    int from = 0, to = 0, count = -1;
    if (!r.number(1, &from) || !r.number(2, &to)) return;
    // The count is optional: left out it stays -1, which means the whole stack, but one that is
    // present and unreadable drops the request.
    if (r.present(3) && !r.number(3, &count)) return;
    if (from < 1 || to < 1) return;
    // Moves with both ends in the player's own slots follow the character's normal item rules and
    // never touch the box.
    if (from < NPC_ITEMBOX_POSITION && to < NPC_ITEMBOX_POSITION) {
        CHAR_moveItem(player, from, to, count);
        return;
    }
    // A stack must not merge with itself: 5 judged units with room for more would be written as
    // 10, then as 0, and the item deleted.
    if (from == to) return;
    Place src{}, dst{};
    if (!placeOf(player, from, &src) || !placeOf(player, to, &dst)) return;
    const int moved = itemAt(player, box, src);
    const int target = itemAt(player, box, dst);
    if (moved == -1) return;
    // An item that is not kept at logout may not enter the box. The next check covers the other
    // way in, where a swap would send the bag's item to the box.
    if (!src.box && !ITEM_keptAtLogout(moved)) return;
    if (!dst.box && target != -1 && !ITEM_keptAtLogout(target)) return;
    const int units = ITEM_getInt(moved, ITEMSET_REMAIN);
    // With 10 units, a count of 3 splits off 3; a count of 10, 0 or -1 moves the whole stack.
    const bool split = count >= 1 && count <= units - 1;
    const int pieces = split ? count : units;
    if (target == -1) {
        if (!split) {
            takeOut(player, box, src);
            putIn(player, box, dst, moved);
        } else {
            // Without a free item index the split changes nothing.
            const int made = ITEM_splitItem(moved, pieces);
            if (made < 0) return;
            // The source place is not emptied, since the original item stays there with the rest.
            putIn(player, box, dst, made);
        }
    } else if (mergeable(moved, target)) {
        const int targetUnits = ITEM_getInt(target, ITEMSET_REMAIN);
        const int room = ITEM_getInt(target, ITEMSET_MAXREMAIN) - targetUnits;
        // Fills the target no further than its maximum. With a maximum of 20, moving 15 onto 10
        // finds room for 10: the target ends at 20 and 5 stay at the source.
        const int amount = pieces < room ? pieces : room;
        ITEM_setInt(target, ITEMSET_REMAIN, targetUnits + amount);
        ITEM_setInt(moved, ITEMSET_REMAIN, units - amount);
        if (units - amount < 1) {
            // Emptied before the delete, so that no slot is left naming a deleted item.
            takeOut(player, box, src);
            ITEM_deleteItem(moved, kSrc, __LINE__);
        }
    } else {
        // Both places are emptied before either is filled.
        takeOut(player, box, src);
        takeOut(player, box, dst);
        // A count plays no part in a swap: both stacks change places whole.
        putIn(player, box, dst, moved);
        putIn(player, box, src, target);
    }
    // The bag and the box change together: the mover's save carries both.
    if (src.box != dst.box) GUILD_boxMoved(player);
    sendChanged(npc, player, box, fd, src, dst);
}

// No lower bound of 1 as for items, because 0 is a valid pet slot of the player. From 2 to 100
// puts the player's pet 2 into box pet slot 0; NPC_ItemBoxMovePet checks the ranges.
void movePet(Chara* npc, Chara* player, GuildItemBox*, int, const NpcBankReply& r) {
    int from = 0, to = 0;
    if (!r.number(1, &from) || !r.number(2, &to)) return;
    NPC_ItemBoxMovePet(npc, player, from, to);
}

void close(Chara*, Chara*, GuildItemBox* box, int, const NpcBankReply&) {
    release(box);
}

// Ties the letter in field 0 of a request to its handler, which reads its numbers from field 1 on.
// Handlers check neither right nor lock; that is done before the dispatch.
struct RequestRow {
    const char* letter;
    void (*run)(Chara* npc, Chara* player, GuildItemBox* box, int fd, const NpcBankReply& r);
};
constexpr RequestRow kRequests[] = {
    {"C", close}, {"D", takeGold}, {"G", putGold}, {"I", moveItem}, {"P", movePet},
};

// Talks and replies come from at most one cell away; the holder's cell is checked by the handlers.
constexpr NpcShopReach kReach = {0, 0, 0, 1};
constexpr NpcWindowHandlerEntry kWindows[] = {{NPC_ITEMBOX_WINDOW, kReplyButton, NPC_ItemBoxWindowTalked}};

}  // namespace

const NpcShopType NpcItemBoxType = {
    NPC_KIND_ITEMBOX, NPC_ItemBoxInit, NPC_ItemBoxTalked, kReach, kReach, kWindows, 1, true,
};

GuildRecord* NPC_ItemBoxGuild(Chara* npc) {
    if (!npc || !CHAR_CheckCharPointer(npc) || npc->data[CHAR_WHICHTYPE] != NPC_KIND_ITEMBOX) return nullptr;
    // Looked up by id at each call, so no guild pointer is held between calls.
    return GUILD_getGuild(NPC_getWorkBlock(npc)[kWorkGuild]);
}

GuildItemBox* NPC_ItemBoxOf(Chara* npc) {
    GuildRecord* guild = NPC_ItemBoxGuild(npc);
    const int number = guild ? NPC_getWorkBlock(npc)[kWorkBox] : -1;
    if (number < 0 || number >= GUILD_ITEMBOX_MAX) return nullptr;
    GuildItemBox* box = &guild->itemBox[number];
    // A box answers to one NPC: if two are made with the same guild and number, the later one
    // takes the box over and the earlier one gets null here.
    return box->npc == npc ? box : nullptr;
}

int NPC_ItemBoxInit(Chara* npc) {
    npc->data[CHAR_WHICHTYPE] = NPC_KIND_ITEMBOX;
    npc->data[CHAR_LOOPINTERVAL] = kLoopMs;
    const char* arg = NPC_getArgument(npc);
    arg = arg ? arg : "";
    char id[kGuildIdChars + 1] = "";
    // The guild id is the text before the first bar, or the whole argument without one, cut to 15
    // characters. The buffer starts zeroed, so the copy is always terminated.
    size_t n = std::strcspn(arg, "|");
    if (n > kGuildIdChars) n = kGuildIdChars;
    std::memcpy(id, arg, n);
    int32_t* work = NPC_getWorkBlock(npc);
    work[kWorkGuild] = arg[0] ? std::atoi(id) : -1;
    work[kWorkBox] = NPC_getBarInt1(arg);
    GuildRecord* guild = GUILD_getGuild(work[kWorkGuild]);
    if (guild && work[kWorkBox] >= 0 && work[kWorkBox] < GUILD_ITEMBOX_MAX) {
        GuildItemBox& box = guild->itemBox[work[kWorkBox]];
        box.npc = npc;
        // A newly bound NPC starts with a free box, whoever held it before.
        box.holder = nullptr;
    }
    // Success is reported even when no box was bound; such an NPC ignores talks, because
    // NPC_ItemBoxOf gives it null.
    return 1;
}

void NPC_ItemBoxTalked(Chara* npc, Chara* talker, const char*, int, int) {
    GuildItemBox* box = NPC_ItemBoxOf(npc);
    if (!box || !isPlayer(talker)) return;
    const int right = boxRight(npc, talker);
    if (right < 0) return;
    if (right == 0) {
        systemLine(talker, kMsgNoRight);
        return;
    }
    // The holder itself passes and simply gets a fresh window.
    if (box->holder && box->holder != talker) {
        systemLine(talker, kMsgBoxBusy);
        return;
    }
    // The cell is recorded only when the lock is taken. A holder who talks again from another cell
    // keeps the old one, and so loses the box at the next loop pass or reply.
    if (!box->holder) {
        box->holder = talker;
        box->holderX = talker->data[CHAR_X];
        box->holderY = talker->data[CHAR_Y];
    }
    box->heldAt = static_cast<int32_t>(NowTime.sec);
    const std::string text = boxText(box);
    NPC_ShopSendWindow(talker, npc, kWindowType, kWindowButtons, NPC_ITEMBOX_WINDOW, text.c_str());
}

void NPC_ItemBoxLoop(Chara* npc) {
    GuildItemBox* box = NPC_ItemBoxOf(npc);
    if (!box) return;
    if (box->holder) {
        Chara* h = box->holder;
        if (!isPlayer(h) || !h->data[CHAR_USE] || !atRecordedCell(box, h)) release(box);
        // Returns even after a release, so pet storing starts on a later pass at the earliest.
        return;
    }
    NPC_ItemBoxStoreStep(npc);
}

void NPC_ItemBoxWindowTalked(Chara* npc, Chara* talker, int, int, const char* data) {
    GuildItemBox* box = NPC_ItemBoxOf(npc);
    if (!box || !isPlayer(talker)) return;
    // The right is checked at every request, not just when the window opens, so a change of guild
    // or title takes effect at once.
    const int right = boxRight(npc, talker);
    if (right < 0) return;
    if (right == 0) {
        // Another guild's member is ignored; a member without the right hears why.
        if (CHAR_getPlayerAux(talker) &&
            CHAR_getPlayerAux(talker)->data[CHAR_AUX_GUILDID] == NPC_getWorkBlock(npc)[kWorkGuild])
            systemLine(talker, kMsgNoRight);
        return;
    }
    // The holder at the cell it took the box from answers the box; the window stays open between its
    // requests, as the bank's does.
    if (!atRecordedCell(box, talker)) {
        // Moving away costs the holder the lock, and the request that revealed it is dropped too.
        if (box->holder == talker) release(box);
        return;
    }
    // A reply never takes the box, even a free one; only a talk does.
    if (box->holder != talker) {
        systemLine(talker, kMsgBoxBusy);
        return;
    }
    NPC_ItemBoxReply(npc, talker, data);
}

// Runs one request without testing right, cell or holder, so callers must have done that. A letter
// not in the table is ignored.
void NPC_ItemBoxReply(Chara* npc, Chara* player, const char* data) {
    GuildItemBox* box = NPC_ItemBoxOf(npc);
    const int fd = NPC_ShopPlayerFd(player);
    if (!box || fd < 0 || !data) return;
    const NpcBankReply r(data);
    if (!r.present(0)) return;
    for (const RequestRow& row : kRequests)
        if (r.fields[0] == row.letter) row.run(npc, player, box, fd, r);
}

// Sends the same full text as a talk does, but to a bare connection and object index, and without
// touching the lock.
void NPC_ItemBoxSendBox(GuildItemBox* box, int fd, int objectIndex) {
    if (!box || fd < 0) return;
    kwelproto_BZ_send(fd, kWindowType, kWindowButtons, NPC_ITEMBOX_WINDOW, objectIndex, boxText(box).c_str());
}

// Unlike in the full text, each entry follows its slot number, since only some slots are sent. The
// list must end with -1, and numbers outside the box are skipped.
void NPC_ItemBoxSendItems(GuildItemBox* box, int fd, int objectIndex, const int* slots) {
    if (!box || !slots) return;
    std::string text = "I|";
    for (const int* s = slots; *s != -1; ++s) {
        if (*s < 0 || *s >= GUILD_BOX_ITEMS) continue;
        NPC_BoxAddInt(text, *s);
        addItem(text, box, *s);
    }
    sendUpdate(fd, objectIndex, std::move(text));
}

// Slots count from 0 here, not from the request offset of 100.
void NPC_ItemBoxSendPets(GuildItemBox* box, int fd, int objectIndex, const int* slots) {
    if (!box || !slots) return;
    std::string text = "P|";
    for (const int* s = slots; *s != -1; ++s) {
        if (*s < 0 || *s >= GUILD_BOX_PETS) continue;
        NPC_BoxAddInt(text, *s);
        NPC_ItemBoxAddPetEntry(text, box->pets[*s]);
    }
    sendUpdate(fd, objectIndex, std::move(text));
}

// Carries the new total, not the difference.
void NPC_ItemBoxSendGold(GuildItemBox* box, int fd, int objectIndex) {
    if (!box) return;
    std::string text = "G|";
    NPC_BoxAddInt(text, box->gold);
    sendUpdate(fd, objectIndex, std::move(text));
}

// The GuildNew NPC type: a full party of five, none of them in a guild, founds a guild against a
// founding item, which is taken when the names are accepted and given back when the founding fails.

#include <cstdio>
#include <cstring>
#include <string>

#include "char/char_base.h"
#include "char/char_item.h"
#include "char/char_party.h"
#include "char/char_view.h"
#include "char/char_warp.h"
#include "core/console.h"
#include "core/translate.h"
#include "core/util.h"
#include "guild/guild_services.h"
#include "item/item.h"
#include "item/item_fields.h"
#include "npc/npc_event.h"
#include "npc/npc_guild.h"
#include "npc/npc_services.h"
#include "npc/npc_shop.h"

namespace {

constexpr int kMsgNameLength = 2243;  // "家族名称、家族室名称限制为全形文字１２个以内"

constexpr int kWindowAsk = 378;
constexpr int kWindowNames = 379;
constexpr int kWindowRefused = 380;
constexpr int kWindowFounded = 381;

// Fields of the argument.
constexpr int kFieldItem = 0;
constexpr int kFieldNames = 1;
constexpr int kFieldPartySize = 2;
constexpr int kFieldInGuild = 3;
constexpr int kFieldFounded = 4;
constexpr int kFieldNoItem = 5;
constexpr int kFieldAsk = 6;

constexpr int kPartySize = 5;
constexpr size_t kNameBuffer = 256;
constexpr size_t kNameMax = 24;
constexpr const char* kLogGiveBack = "npc_guildnew:founding failed";

void sendTo(Chara* player, Chara* npc, int buttons, int seqNo, const std::string& text) {
    NPC_GuildSendWindow(player, npc, NPC_GUILD_WINDOW_MESSAGE, buttons, seqNo, text, true);
}

void askNames(Chara* player, Chara* npc, const std::string& before = "") {
    NPC_GuildSendWindow(player, npc, NPC_GUILD_WINDOW_NAMES, NPC_GUILD_BUTTON_OK | NPC_GUILD_BUTTON_CANCEL,
                        kWindowNames, before + NPC_GuildFieldText(npc, kFieldNames), true);
}

bool inGuild(Chara* c) {
    const CharaPlayerAux* aux = CHAR_getPlayerAux(c);
    return !aux || aux->data[CHAR_AUX_GUILDID] != -1 || CHAR_getGuild(c);
}

// The party may found: five members, none in a guild. Otherwise the refusal is shown (to the player,
// or to all five when one of them is in a guild) and false.
bool partyMayFound(Chara* player, Chara* npc) {
    Chara* party[CHAR_PARTYMAX] = {};
    const int n = CHAR_getPartyArray(player, party);
    if (n < kPartySize) {
        sendTo(player, npc, NPC_GUILD_BUTTON_OK, kWindowRefused, NPC_GuildFieldText(npc, kFieldPartySize));
        return false;
    }
    bool member = false;
    for (int i = 0; i < n; ++i) member = member || inGuild(party[i]);
    if (!member) return true;
    const std::string text = NPC_GuildFieldText(npc, kFieldInGuild);
    for (int i = 0; i < n; ++i) sendTo(party[i], npc, NPC_GUILD_BUTTON_OK, kWindowRefused, text);
    return false;
}

// Field `index` (1-based) of the reply, unescaped once, into out; its length.
size_t replyName(const char* data, int index, char (&out)[kNameBuffer]) {
    if (!UTIL_GETFIELD(data, "|", index, out, sizeof out)) out[0] = '\0';
    UTIL_unescapeField(out);
    return std::strlen(out);
}

bool nameFits(size_t length) {
    return length >= 1 && length <= kNameMax;
}

// The player's founding waits for the database: its completion clears the pending NPC.
bool foundingPending(const CharaPlayerExt* ext) {
    const Chara* npc = ext->pendingGuildNpc;
    return npc && CHAR_CheckCharPointer(npc) && npc->data[CHAR_WHICHTYPE] == NPC_KIND_GUILDNEW;
}

// The founding item back into the founder's bag, or onto his cell when the bag is full: one piece, as
// one piece was taken.
void giveItemBack(Chara* founder, int itemId) {
    if (NPC_ShopDeliverItem(founder, itemId, 1, kLogGiveBack) >= 0) return;
    const int item = ITEM_makeItem(itemId);
    if (item < 0) {
        CONSOLE_printf("%s:%d founding item %d cannot be made again\n", __FILE__, __LINE__, itemId);
        return;
    }
    ITEM_setInt(item, ITEMSET_REMAIN, 1);
    // The item was just made, so any object index (0 too) means it lies there.
    const int obj = ITEM_putItemOnMap(item, founder->data[CHAR_MAPID], founder->data[CHAR_FLOOR],
                                      founder->data[CHAR_X], founder->data[CHAR_Y], 0);
    if (obj >= 0) {
        CHAR_sendObjectToAround(obj);
        NPC_EventLogItem(founder, itemId, kLogGiveBack);
        return;
    }
    CONSOLE_printf("%s:%d founding item %d of %s lost: no room\n", __FILE__, __LINE__, itemId,
                   CHAR_getChar(founder, CHAR_NAME));
    ITEM_deleteItem(item, __FILE__, __LINE__);
}

}  // namespace

int NPC_GuildNewInit(Chara* npc) {
    npc->data[CHAR_WHICHTYPE] = NPC_KIND_GUILDNEW;
    return 1;
}

void NPC_GuildNewTalked(Chara* npc, Chara* player, const char*, int, int) {
    if (!npc || NPC_ShopPlayerFd(player) < 0) return;
    const bool reach = NPC_isFaceToFace(player, npc, 2) ? NPC_getDistance(player, npc) <= 2
                                                        : NPC_isFacingTarget(player, npc, 1) != 0;
    if (!reach) return;
    if (NPC_GuildFindBagItem(player, NPC_GuildField(npc, kFieldItem)) >= 0)
        sendTo(player, npc, NPC_GUILD_BUTTON_YES | NPC_GUILD_BUTTON_NO, kWindowAsk,
               NPC_GuildFieldText(npc, kFieldAsk));
    else
        sendTo(player, npc, NPC_GUILD_BUTTON_OK, kWindowRefused, NPC_GuildFieldText(npc, kFieldNoItem));
}

void NPC_GuildNewWindowTalked(Chara* npc, Chara* player, int seqNo, int button, const char* data) {
    if (!npc || NPC_ShopPlayerFd(player) < 0) return;
    if (seqNo != kWindowAsk && seqNo != kWindowNames) return;
    if (!NPC_GuildTakeReply(player, npc, seqNo)) return;
    if (seqNo == kWindowNames) {
        NPC_GuildNewNameReply(npc, player, button, data);
        return;
    }
    if (button == NPC_GUILD_BUTTON_NO || !partyMayFound(player, npc)) return;
    askNames(player, npc);
}

void NPC_GuildNewNameReply(Chara* npc, Chara* player, int button, const char* data) {
    if (button == NPC_GUILD_BUTTON_CANCEL) return;
    char guildName[kNameBuffer], roomName[kNameBuffer];
    const size_t guildLength = replyName(data ? data : "", 1, guildName);
    const size_t roomLength = replyName(data ? data : "", 2, roomName);
    if (!nameFits(guildLength) || !nameFits(roomLength)) {
        askNames(player, npc, TRANSLATE_getText(kMsgNameLength));
        return;
    }
    if (!partyMayFound(player, npc)) return;
    CharaPlayerExt* ext = CHAR_getPlayerExt(player);
    // One founding at a time: the first one's completion ends the wait, so a second one started
    // meanwhile would take a second item and never give it back.
    if (!ext || foundingPending(ext)) return;
    // The item is taken now: one traded away since the question must not found a guild for free.
    const int itemId = NPC_GuildField(npc, kFieldItem);
    if (NPC_GuildFindBagItem(player, itemId) < 0) {
        sendTo(player, npc, NPC_GUILD_BUTTON_OK, kWindowRefused, NPC_GuildFieldText(npc, kFieldNoItem));
        return;
    }
    char list[32];
    std::snprintf(list, sizeof list, "%d,1", itemId);
    NPC_EventDelItem(player, list, 0);
    ext->pendingGuildNpc = npc;
    GUILD_createGuild(player, guildName, roomName);
}

void GUILD_npcFoundingDone(Chara* founder, GuildRecord* guild, int ok) {
    CharaPlayerExt* ext = founder && CHAR_CheckCharPointer(founder) ? CHAR_getPlayerExt(founder) : nullptr;
    // Only a founding this NPC type started has an item to give back or a window to show.
    if (!ext || !foundingPending(ext)) return;
    Chara* npc = ext->pendingGuildNpc;
    ext->pendingGuildNpc = nullptr;
    if (!ok || !guild) {
        giveItemBack(founder, NPC_GuildField(npc, kFieldItem));
        return;
    }
    Chara* party[CHAR_PARTYMAX] = {};
    const int n = CHAR_getPartyOrSelf(founder, party);
    const std::string text = NPC_GuildFieldText(npc, kFieldFounded);
    for (int i = 0; i < n; ++i) sendTo(party[i], npc, NPC_GUILD_BUTTON_OK, kWindowFounded, text);
}

// What the guild NPC types share: the player's connection, the texts of their argument fields, their
// message windows, the one-answer-per-window check and the search for an item in the bag.

#include <cstdio>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_item.h"
#include "core/console.h"
#include "core/msgtext.h"
#include "item/item.h"
#include "item/item_fields.h"
#include "net/kwel_send.h"
#include "npc/npc_args.h"
#include "npc/npc_guild.h"
#include "npc/npc_shop.h"

namespace {

constexpr size_t kTextSize = 1024;

}  // namespace

int NPC_GuildField(const Chara* npc, int field) {
    return GUILD_getBarInt(NPC_getArgument(npc), field);
}

std::string NPC_GuildFieldText(const Chara* npc, int field) {
    const int id = NPC_GuildField(npc, field);
    const char* text = id == -1 ? nullptr : MSG_getMsgText(id);
    return text ? text : "";
}

bool NPC_GuildSendWindow(Chara* player, Chara* npc, int type, int buttons, int seqNo, const std::string& text,
                         bool centred) {
    const int fd = npc ? NPC_ShopPlayerFd(player) : -1;
    if (fd < 0) return false;
    char buf[kTextSize];
    std::snprintf(buf, sizeof buf, "%s", text.c_str());
    if (centred) NPC_centerText(buf, sizeof buf);
    kwelproto_BZ_send(fd, type, buttons, seqNo, npc->data[CHAR_OBJINDEX], buf);
    player->data[CHAR_TALKTARGET] = npc->data[CHAR_INDEX];
    return true;
}

bool NPC_GuildTakeReply(Chara* player, const Chara* npc, int seqNo) {
    CharaPlayerExt* ext = player && npc ? CHAR_getPlayerExt(player) : nullptr;
    // Every window sent records its number and object; a reply to another one, or a second reply to
    // the same one, is not this conversation's.
    if (!ext || ext->shopWindowNo != seqNo || ext->shopWindowObj != npc->data[CHAR_OBJINDEX]) return false;
    NPC_ShopCloseWindow(player);
    return true;
}

int NPC_GuildFindBagItem(Chara* player, int itemId) {
    if (!player) return -1;
    const int end = CHAR_usableItemSlots(player);
    for (int slot = CHAR_ITEMSLOT_BAG; slot < end; ++slot) {
        const int item = CHAR_getItemIndex(__FILE__, __LINE__, player, slot);
        if (item == -1) continue;
        if (item <= 0 || item >= ITEM_itemNum || !ITEM_itemArray[item].used) {
            CONSOLE_printf("%s:%d err %s:%d \n", __FILE__, __LINE__, __FILE__, __LINE__);
            continue;
        }
        if (ITEM_getInt(item, ITEMSET_ID) == itemId) return slot;
    }
    return -1;
}

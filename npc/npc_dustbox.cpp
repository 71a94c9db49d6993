// The "DustBox" NPC type: a rubbish bin that destroys the item a player puts onto it.

#include "npc/npc_dustbox.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_services.h"
#include "core/console.h"
#include "core/translate.h"
#include "guild/guild_services.h"
#include "item/item.h"
#include "npc/npc_args.h"

namespace {

constexpr int kMsgPutInto = 2121;  // "有道具被放入了垃圾箱 itemindex=%d\n"
constexpr int kMsgThrown = 1482;   // "你把%s丢进了垃圾箱。"

// The work block of a bin: which guild's box it stands by (the item put uses none of it).
constexpr int kGuildId = CHAR_NPC_WORK + 0;
constexpr int kBoxNo = CHAR_NPC_WORK + 1;
constexpr int kSerial = CHAR_NPC_WORK + 2;
constexpr int kItemBoxPtr = CHAR_NPC_WORK + 4;  // two slots: that guild's item box of the box number

constexpr size_t kNumberMax = 15;
constexpr int kSerialModulo = 128;

// How many bins were made since start-up (main-loop thread only).
int BinsMade = 0;

// At most 15 characters of the text as a number, kept within what a slot holds.
int number(const std::string& text) {
    const long long v = std::strtoll(text.substr(0, kNumberMax).c_str(), nullptr, 10);
    return static_cast<int>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

// The slot of the owner that holds the item, or -1.
int slotHolding(Chara* owner, int itemIndex) {
    const bool ownerOk = CHAR_CheckCharPointer(owner) != 0;
    for (int slot = 0; slot < CHAR_itemSlotNum(); ++slot) {
        if (!ownerOk) {
            CONSOLE_printf("%s:%d err %s:%d from %s:%d\n", __FILE__, __LINE__, __FILE__, __LINE__, __FILE__,
                           __LINE__);
            continue;
        }
        const int held = CHAR_getItemIndex(__FILE__, __LINE__, owner, slot);
        if (held == 0) {
            CONSOLE_printf("%s:%d err %s:%d from %s:%d  have itemindex %d\n", __FILE__, __LINE__, __FILE__,
                           __LINE__, __FILE__, __LINE__, held);
            continue;
        }
        if (held == itemIndex) return slot;
    }
    return -1;
}

}  // namespace

int NPC_DustBoxInit(Chara* npc) {
    npc->data[CHAR_WHICHTYPE] = NPC_KIND_DUSTBOX;
    const std::string arg = NPC_getArgument(npc);
    const size_t bar = arg.find('|');
    const std::string guild = arg.substr(0, bar);
    npc->data[kGuildId] = guild.empty() ? -1 : number(guild);
    npc->data[kBoxNo] = bar == std::string::npos ? -1 : number(arg.substr(bar + 1));
    npc->data[kSerial] = BinsMade;
    BinsMade = (BinsMade + 1) % kSerialModulo;
    GuildRecord* record = npc->data[kGuildId] == -1 ? nullptr : GUILD_getGuild(npc->data[kGuildId]);
    CHAR_setPtr(npc, CHAR_GUILD_PTR, record);
    const int boxNo = npc->data[kBoxNo];
    GuildItemBox* box = record && boxNo >= 0 && boxNo < GUILD_ITEMBOX_MAX ? &record->itemBox[boxNo] : nullptr;
    CHAR_setPtr(npc, kItemBoxPtr, box);
    return 1;
}

int NPC_DustBoxItemPut(Chara*, int itemIndex) {
    char text[256];
    CONSOLE_printf("%s", TRANSLATE_format(text, sizeof text, kMsgPutInto, itemIndex));
    if (ITEM_CHECKINDEX(__FILE__, __LINE__, itemIndex)) {
        Chara* owner = ITEM_getCharPointer(itemIndex);
        if (owner) {
            const int slot = slotHolding(owner, itemIndex);
            if (slot < 0) return 0;
            CHAR_unsetItem(__FILE__, __LINE__, owner, slot);
            CHAR_sendItemDataOne(owner, slot);
            const char* name = ITEM_getNamePtrByJudge(itemIndex);
            CHAR_sendSystemMessage(owner, TRANSLATE_format(text, sizeof text, kMsgThrown, name ? name : ""));
        }
    }
    // An index that is no item was already named on the console by the check above (nothing for -1),
    // and the item layer refuses to delete it.
    ITEM_deleteItem(itemIndex, __FILE__, __LINE__);
    return 1;
}

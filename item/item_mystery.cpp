// Script items: used, the item runs the event script its argument names for the user, whose windows are
// then answered on the item's behalf.

#include <cstdint>

#include "char/char_base.h"
#include "char/char_data.h"
#include "item/item.h"
#include "item/item_handlers.h"
#include "npc/npc_services.h"

namespace {

// The talk mark of a script started by an item: the item's slot with this bit set.
constexpr int32_t kItemScriptMark = 0x10000000;

}  // namespace

// The item is not used up here: the script decides.
void ITEM_useMystery(Chara* user, Chara*, int slot, int) {
    if (!CHAR_CheckCharPointer(user)) return;
    user->data[CHAR_WINDOWBUFFER2] = 0;
    const int item = CHAR_getItemIndex(__FILE__, __LINE__, user, slot);
    if (item == -1 || !ITEM_CHECKINDEX(__FILE__, __LINE__, item)) return;
    NPC_EventWindowReply(user, ITEM_getArgument(item), "", 0, 0);
    if (!CHAR_CheckCharPointer(user)) return;
    user->data[CHAR_WINDOWBUFFER2] = slot;
    user->data[CHAR_TALKTARGET] = slot + kItemScriptMark;
}

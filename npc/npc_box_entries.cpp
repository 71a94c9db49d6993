// The entries of the box windows: the fields of one item slot as the item box and the food box show it.

#include "npc/npc_box_entries.h"

#include <cstddef>

#include "core/util.h"
#include "item/item.h"
#include "item/item_fields.h"
#include "item/item_place.h"
#include "npc/npc_shop.h"

namespace {

constexpr int kJudged = 1;
constexpr int kFlagUnusable = 256;
constexpr int kFlagStamped = 512;
constexpr size_t kDescriptionBytes = 1022;

// The third field of the item's status line, at most 1,022 bytes of whole characters.
std::string description(int index) {
    const std::string field = NPC_ShopItemDescription(index);
    char cut[kDescriptionBytes + 1];
    UTIL_strncpyDbcs(cut, field.c_str(), sizeof cut, 1);
    return cut;
}

}  // namespace

void NPC_BoxAddField(std::string& out, const std::string& field) {
    out += field;
    out += '|';
}

void NPC_BoxAddInt(std::string& out, int64_t v) {
    NPC_BoxAddField(out, std::to_string(v));
}

void NPC_BoxTrimLast(std::string& text) {
    if (!text.empty() && text.back() == '|') text.pop_back();
}

void NPC_BoxAddItemEntry(std::string& out, int index, bool trueName) {
    if (index == -1) {
        out.append(NPC_BOX_ITEM_FIELDS, '|');
        return;
    }
    const bool judged = ITEM_getInt(index, ITEMSET_LEAKLEVEL) == kJudged;
    const int image = judged ? ITEM_getInt(index, ITEMSET_BASEIMAGENUMBER) : ITEM_getImageNumber(index);
    NPC_BoxAddField(out, image == -1 ? "" : std::to_string(image));
    NPC_BoxAddInt(out, ITEM_getInt(index, ITEMSET_MAXREMAIN) > 1 ? ITEM_getInt(index, ITEMSET_REMAIN) : 0);
    const int flags = ITEM_getInt(index, ITEMSET_OTHERFLG);
    NPC_BoxAddInt(out, (flags & ITEM_OTHERFLG_INCUSE_BIT)  ? kFlagUnusable
                       : (flags & ITEM_OTHERFLG_HANKO_BIT) ? kFlagStamped
                                                           : 0);
    NPC_BoxAddField(out, NPC_ShopEscaped(trueName ? ITEM_getTrueName(index) : ITEM_getFirstName(index)));
    // A memo is the player's own text: a "|" in it must not shift the entry.
    NPC_BoxAddField(out, NPC_ShopEscaped(ITEM_getMemo(index)));
    NPC_BoxAddField(out, description(index));
}

#pragma once
// The ledger of the seeded item runs: every live item held by exactly one place the world knows (a
// character's item slot or bank place, an item lying on a floor), no place holding a freed item, every
// pet in exactly one owner's pet place, no enemy left over, and the gold the notices of a step told.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_item.h"
#include "core/codepage.h"
#include "core/translate.h"
#include "item/item.h"
#include "map/map_object.h"

namespace ledgertest {

constexpr int kMsgGoldGot = 1210;   // "获得了金钱 %d Ｇ。"
constexpr int kMsgGoldPaid = 1211;  // "交出了金钱 %d Ｇ。"

// What is wrong with the items, one line per fault; empty when every item is where the ledger wants it.
inline std::string itemFaults() {
    std::vector<std::vector<std::string>> places(static_cast<size_t>(ITEM_itemNum));
    std::string faults;
    auto note = [&](int item, const std::string& place, const Chara* holder) {
        if (item == -1) return;
        if (item <= 0 || item >= ITEM_itemNum || !ITEM_itemArray[item].used) {
            faults += place + " holds the free item " + std::to_string(item) + "\n";
            return;
        }
        if (holder && ITEM_itemArray[item].part.owner != holder)
            faults += place + " holds item " + std::to_string(item) + " owned by another\n";
        places[static_cast<size_t>(item)].push_back(place);
    };
    for (int i = 0; i < CHAR_charaNum; ++i) {
        Chara* c = &CHAR_charaArray[i];
        if (!c->data[CHAR_USE]) continue;
        const std::string who = "chara " + std::to_string(i);
        for (int s = 0; s < CHAR_itemSlotNum(); ++s)
            note(c->data[CHAR_ITEMINDEX + s], who + " slot " + std::to_string(s), c);
        const CharaPlayerExt* ext = CHAR_listOf(c) == 0 ? CHAR_getPlayerExt(c) : nullptr;
        if (!ext) continue;
        for (int p = 0; p < CHAR_MAXPOOLITEMHAVE; ++p)
            note(ext->poolItems[p], who + " bank place " + std::to_string(p), nullptr);
    }
    for (int o = 0; o < ObjectTableNum; ++o) {
        const ObjectRecord& rec = ObjectTable[o];
        if (rec.type != OBJTYPE_ITEM) continue;
        note(rec.index, "object " + std::to_string(o), nullptr);
        if (rec.index > 0 && rec.index < ITEM_itemNum && ITEM_itemArray[rec.index].part.worldObjIndex != o)
            faults += "item " + std::to_string(rec.index) + " on object " + std::to_string(o) +
                      " names another object\n";
    }
    for (int i = 1; i < ITEM_itemNum; ++i) {
        if (!ITEM_itemArray[i].used) continue;
        const auto& at = places[static_cast<size_t>(i)];
        if (at.size() == 1) continue;
        faults += "item " + std::to_string(i) + " (id " + std::to_string(ITEM_getInt(i, ITEMSET_ID)) +
                  ") in " + std::to_string(at.size()) + " places:";
        for (const std::string& p : at) faults += " " + p + ";";
        faults += "\n";
    }
    return faults;
}

// What is wrong with the pets and the enemies: a pet in no owner's place or in two, a pet place holding
// a freed entry, an owner pointer that names another, an enemy still in use.
inline std::string petFaults() {
    std::string faults;
    std::vector<int> refs(static_cast<size_t>(CHAR_charaNum), 0);
    for (int i = 0; i < CHAR_charaNum; ++i) {
        Chara* owner = &CHAR_charaArray[i];
        if (!owner->data[CHAR_USE] || CHAR_listOf(owner) != 0) continue;
        const CharaPlayerExt* ext = CHAR_getPlayerExt(owner);
        if (!ext) continue;
        auto note = [&](Chara* pet, const std::string& place) {
            if (!pet) return;
            const std::string where = "chara " + std::to_string(i) + " " + place;
            if (!CHAR_CheckCharPointer(pet) || !pet->data[CHAR_USE]) {
                faults += where + " holds a freed pet\n";
                return;
            }
            ++refs[static_cast<size_t>(pet - CHAR_charaArray)];
            if (CHAR_getPetOwner(pet) != owner) faults += where + " holds a pet that names another owner\n";
        };
        for (int k = 0; k < CHAR_MAXPETHAVE; ++k) note(ext->pets[k], "pet place " + std::to_string(k));
        for (int k = 0; k < CHAR_MAXPOOLPETHAVE; ++k) note(ext->poolPets[k], "bank pet " + std::to_string(k));
    }
    for (int i = 0; i < CHAR_charaNum; ++i) {
        const Chara* c = &CHAR_charaArray[i];
        if (!c->data[CHAR_USE]) continue;
        if (CHAR_listOf(c) == 1 && refs[static_cast<size_t>(i)] != 1)
            faults += "pet chara " + std::to_string(i) + " in " +
                      std::to_string(refs[static_cast<size_t>(i)]) + " owner places\n";
        if (c->data[CHAR_WHICHTYPE] == CHAR_TYPEENEMY)
            faults += "enemy chara " + std::to_string(i) + " in use\n";
    }
    return faults;
}

// The catalogue text up to its number, as the player reads it (UTF-8).
inline std::string noticePrefix(int id) {
    char* text = ICONV_toUtf8(TRANSLATE_getText(id), nullptr, "GBK");
    std::string out = text ? text : "";
    std::free(text);
    return out.substr(0, out.find("%d"));
}

// The gold the notices (UTF-8) told the player it got, less what they told it paid.
inline int64_t goldTold(const std::vector<std::string>& notices) {
    const std::string got = noticePrefix(kMsgGoldGot), paid = noticePrefix(kMsgGoldPaid);
    int64_t told = 0;
    for (const std::string& n : notices) {
        if (n.rfind(got, 0) == 0) told += std::strtoll(n.c_str() + got.size(), nullptr, 10);
        if (n.rfind(paid, 0) == 0) told -= std::strtoll(n.c_str() + paid.size(), nullptr, 10);
    }
    return told;
}

}  // namespace ledgertest

// The character save text, the save-key check of start-up, the save snapshot of a player and the
// companion-server key.

#include "char/char_save.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "char/char_keys.h"
#include "core/alloc.h"
#include "core/console.h"
#include "core/util.h"
#include "ext/ext_data.h"
#include "item/item.h"
#include "npc/npc_services.h"

namespace {

// Writes a character as "key:value|" tokens and makes a detached copy of a player that can be
// saved apart from the live one. CHAR_makeSaveCopy duplicates the records, the pets and the items,
// and replaces the pointers and item indexes that would lead back to live data; CHAR_freeSaveCopy
// must later release the result. The item copies take entries in the same table as live items
// until then. CHAR_makeSaveString turns a single character into text and does not descend into its
// pets or items. The tokens are told apart by their keys, which is why the key tables are checked
// for duplicates.
constexpr const char* kSrc = "char/char_base";
constexpr const char* kDataSrc = "char/char_data";

// Appends one token within the limit; false once the text is full (after the overflow line).
bool appendToken(char* text, int& length, const char* token, const char* overflowLine) {
    const int tokenLen = static_cast<int>(std::strlen(token));
    strcpysafe(kSrc, __LINE__, text + length, static_cast<size_t>(CHAR_SAVESTRING_MAX - length), token);
    // The sum must stay below the limit because the terminator needs a byte: with 10 bytes left, a
    // 9-byte token fits and a 10-byte one counts as overflow. The length is then measured again,
    // since the copy may have been cut short.
    if (length + tokenLen >= CHAR_SAVESTRING_MAX) {
        length = static_cast<int>(std::strlen(text));
        CONSOLE_yellow(overflowLine, kSrc, __LINE__);
        return false;
    }
    length += tokenLen;
    return true;
}

bool appendInt(char* text, int& length, const char* key, int value, const char* overflowLine) {
    char token[4096];
    std::snprintf(token, sizeof token, "%s%s%d%s", key, ":", value, "|");
    return appendToken(text, length, token, overflowLine);
}

bool appendString(char* text, int& length, const char* key, const char* value, const char* overflowLine) {
    char escaped[256];
    // Escaping keeps a separator inside the value from ending the token early.
    UTIL_escapeField(value, escaped, sizeof escaped);
    char token[4096];
    std::snprintf(token, sizeof token, "%s:%s|", key, escaped);
    return appendToken(text, length, token, overflowLine);
}

// Both texts are used as format strings with a source name and a line number, so each must keep
// its %s before its %d.
constexpr const char* kCharOver = "%s:%d err chardata buffer over\n";
constexpr const char* kPetOver = "%s:%d pet buffer over\n";

// Returns null when the allocation fails, so callers test the result. The zero fill matters for
// the player extension: pet slots that are never filled stay null, and the release skips them.
void* allocZero(int size, int line) {
    void* p = MyAlloc(size, kDataSrc, line);
    if (p) std::memset(p, 0, static_cast<size_t>(size));
    return p;
}

// A fresh item entry holding a copy of a live item, or -1 (the item is left out of the snapshot).
int copyItem(int index, Chara* newOwner) {
    // -1 marks an empty slot and passes silently, while 0 and numbers outside the table are
    // reported. All of these give -1, so a bad index costs one item and not the whole snapshot.
    if (index == -1) return -1;
    if (index <= 0 || index >= ITEM_itemNum) {
        CONSOLE_printf("%s:%d err %s:%d \n", "item/item", __LINE__, kDataSrc, __LINE__);
        return -1;
    }
    if (!ITEM_itemArray[index].used) return -1;
    const int fresh = ITEM_allocItemIndex();
    if (fresh < 0) return -1;
    ExtData_clear(ITEM_itemArray[fresh].extData);
    ITEM_copyItem(index, fresh);
    ItemRecord& r = ITEM_itemArray[fresh];
    // These fields are set after ITEM_copyItem, so they hold whatever the copy brought over from
    // the live item.
    r.used = 1;
    r.part.lifeState = ITEM_LIFE_SAVECOPY;
    // The copy names the copied record as its owner: the worker never follows a pointer into the
    // live table. The owner's own index (slot 1) is the live one, so ownership checks still hold.
    r.part.owner = newOwner;
    return fresh;
}

void deleteItemCopy(int index) {
    if (index == -1) return;
    if (index <= 0 || index >= ITEM_itemNum) {
        CONSOLE_printf("%s:%d err %s:%d \n", "item/item", __LINE__, kDataSrc, __LINE__);
        return;
    }
    if (!ITEM_itemArray[index].used) return;
    // The owner is cleared first so that ITEM_deleteItem finds no owner record to work on.
    ITEM_itemArray[index].part.owner = nullptr;
    ITEM_deleteItem(index, kDataSrc, __LINE__);
}

// Releases what the pet record refers to before the record itself, because the item indexes and
// the pointers are read from it. Null is accepted, so callers can pass whole pet arrays with empty
// slots.
void freePetCopy(Chara* pet) {
    if (!pet) return;
    for (int i = 0; i < CHAR_MAXPETHAVE; ++i) deleteItemCopy(pet->data[CHAR_ITEMINDEX + i]);
    if (CharaPetSkills* sk = CHAR_getPetSkills(pet)) MyFree(sk, kDataSrc, __LINE__);
    ExtData_destroy(CHAR_getExtData(pet));
    MyFree(pet, kDataSrc, __LINE__);
}

// Obtains all three blocks before copying anything, so a failure only has to give back those
// blocks and no item entry has been taken yet. An item that cannot be copied becomes -1 and does
// not make the pet fail.
Chara* copyPet(const Chara* live, Chara* ownerCopy) {
    auto* pet = static_cast<Chara*>(allocZero(sizeof(Chara), __LINE__));
    auto* sk = static_cast<CharaPetSkills*>(allocZero(sizeof(CharaPetSkills), __LINE__));
    ExtData* ext = ExtData_create();
    if (!pet || !sk || !ext) {
        CONSOLE_yellow("%s:%d err: malloc\n", kDataSrc, __LINE__);
        if (pet) MyFree(pet, kDataSrc, __LINE__);
        if (sk) MyFree(sk, kDataSrc, __LINE__);
        ExtData_destroy(ext);
        return nullptr;
    }
    *pet = *live;
    if (const CharaPetSkills* liveSk = CHAR_getPetSkills(live)) *sk = *liveSk;
    // The record assignment above also copied the live pet's pointers. From here on each is
    // replaced by the copy's own block, by null or by the copied owner; one left as it was would
    // make freePetCopy release live data.
    CHAR_setPtr(pet, CHAR_PETSKILLS_PTR, sk);
    ExtData_copyInto(ext, CHAR_getExtData(live));
    CHAR_setPtr(pet, CHAR_EXTDATA_PTR, ext);
    CHAR_setPtr<ExtData>(pet, CHAR_WORKSTORE_PTR, nullptr);
    CHAR_setPtr(pet, CHAR_PET_OWNER_PTR, ownerCopy);
    // This loop and the one in freePetCopy must cover the same slots, or item copies would stay in
    // the table.
    for (int i = 0; i < CHAR_MAXPETHAVE; ++i)
        pet->data[CHAR_ITEMINDEX + i] = copyItem(live->data[CHAR_ITEMINDEX + i], pet);
    return pet;
}

}  // namespace

// Puts the keys of all tables into one list, so a key shared by, say, the player and the pet table
// is found as well as one repeated within a table. Returns 1 when the keys are distinct and 0
// after reporting an overlap.
int CHAR_checkSaveKeyTables(const CharSaveKey* petKeys, int petNum) {
    std::vector<const char*> keys;
    keys.reserve(1024);
    auto add = [&](const CharSaveKey* table, int n) {
        // Entries whose key starts with '#' are left out, so they may repeat.
        for (int i = 0; i < n && keys.size() < 1024; ++i)
            if (table[i].key[0] != '#') keys.push_back(table[i].key);
    };
    add(CHAR_commonSaveKeys, CHAR_COMMON_NUM);
    add(CHAR_playerSaveKeys, CHAR_PLAYER_NUM);
    add(petKeys, petNum);
    for (const char* k : {"name", "ownt", "cdk", "upn", "ncdk", "ocd", "ocn"}) keys.push_back(k);
    if (!UTIL_checkDuplicates(keys.data(), static_cast<int>(keys.size()))) {
        CONSOLE_yellow("%s:%d set    data is overlapped.\nIt is not allowed\n", kSrc, __LINE__);
        return 0;
    }
    return 1;
}

int CHAR_checkSaveKeys() {
    return CHAR_checkSaveKeyTables(CHAR_petSaveKeys, CHAR_PET_NUM);
}

// The returned text belongs to the calling thread and lasts until that thread's next call, so a
// caller that needs it longer must copy it. A null character gives an empty string. After the
// first token that overflows, ok stays false and no further token is added, but the text so far is
// still returned.
const char* CHAR_makeSaveString(Chara* chara) {
    thread_local std::string result;
    thread_local char* text = nullptr;
    if (!text) text = new char[CHAR_SAVESTRING_MAX];
    text[0] = '\0';
    result.clear();
    if (!chara) return result.c_str();
    int length = 0;
    const int kind = chara->data[CHAR_WHICHTYPE];
    bool ok = true;
    for (int i = 0; ok && i < CHAR_COMMON_NUM; ++i)
        ok = appendInt(text, length, CHAR_commonSaveKeys[i].key, chara->data[CHAR_COMMON_FIRST + i],
                       kCharOver);
    if (kind == CHAR_TYPEPLAYER) {
        for (int i = 0; ok && i < CHAR_PLAYER_NUM; ++i)
            ok = appendInt(text, length, CHAR_playerSaveKeys[i].key, chara->data[CHAR_PLAYER_FIRST + i],
                           kCharOver);
        // The same index picks the key and the string, so CHAR_playerStringKeys must follow the
        // order of the character's strings; the pet loop below relies on the same match.
        for (int s = 0; ok && s < 3; ++s)
            ok = appendString(text, length, CHAR_playerStringKeys[s], CHAR_getChar(chara, s), kCharOver);
        if (ok) {
            char token[64];
            // Unlike the other tokens this one uses '=' and ends with a newline: a value of 8
            // gives "flg0=8" and a line end. It closes a player's text.
            std::snprintf(token, sizeof token, "flg%d=%d\n", 0, chara->data[CHAR_FLG]);
            ok = appendToken(text, length, token, kCharOver);
        }
    } else if (kind == CHAR_TYPEPET) {
        for (int i = 0; ok && i < CHAR_PET_NUM; ++i)
            ok = appendInt(text, length, CHAR_petSaveKeys[i].key, chara->data[CHAR_PET_FIRST + i], kCharOver);
        for (int s = 0; ok && s < 5; ++s)
            ok = appendString(text, length, CHAR_petStringKeys[s], CHAR_getChar(chara, s), kCharOver);
        const CharaPetSkills* sk = CHAR_getPetSkills(chara);
        char token[256];
        for (int j = 0; ok && sk && j < 10; ++j) {
            // Empty skill slots are skipped but the key keeps the slot number: with only slots 0
            // and 3 filled, the text has psk0 and psk3.
            if (sk->techId[j] < 0) continue;
            std::snprintf(token, sizeof token, "psk%d:%d:%d|", j, sk->techId[j], sk->techSeqNo[j]);
            ok = appendToken(text, length, token, kPetOver);
        }
        if (ok) {
            std::snprintf(token, sizeof token, "mwg:%d|", chara->data[CHAR_PET_MAXWEIGHT]);
            ok = appendToken(text, length, token, kPetOver);
        }
        for (int k = 0; ok && k < 5; ++k) {
            std::snprintf(token, sizeof token, "alp%d:%d|", k, chara->data[CHAR_PET_ALLOC + k]);
            ok = appendToken(text, length, token, kPetOver);
        }
        if (ok) {
            char uuid[80];
            // The zero fill ends the string after the copied bytes, which requires the uuid field
            // to be shorter than this buffer. A pet without a skill block gets "uuid:|".
            std::memset(uuid, 0, sizeof uuid);
            if (sk) std::memcpy(uuid, sk->uuid, sizeof sk->uuid);
            std::snprintf(token, sizeof token, "uuid:%s|", uuid);
            ok = appendToken(text, length, token, kPetOver);
        }
        if (ok) {
            char* json = nullptr;
            const int jsonLen = CHAR_extDataToBson(CHAR_getExtData(chara), &json);
            if (json) {
                // "json:" + text + "|" counts against the limit before it is copied.
                if (length + 5 + jsonLen + 1 >= CHAR_SAVESTRING_MAX) {
                    // Data that does not fit is left out whole instead of being cut, and the
                    // tokens already written stay. For 20 bytes of data the test counts 5 + 20 + 1
                    // = 26.
                    CONSOLE_yellow(kPetOver, kSrc, __LINE__);
                } else {
                    std::memcpy(text + length, "json:", 5);
                    std::memcpy(text + length + 5, json, static_cast<size_t>(jsonLen));
                    text[length + 5 + jsonLen] = '|';
                    length += 5 + jsonLen + 1;
                    text[length] = '\0';
                }
                // Reached whether the data was written or was too long, so the text is released on
                // both paths.
                ExtData_freeText(json);
            }
        }
    }
    result.assign(text, static_cast<size_t>(length));
    return result.c_str();
}

// Needs a player with both its extension and its auxiliary block, and returns null without them or
// when memory runs out. The caller owns the result. Pets are copied before the player's own items,
// because only a pet can fail the whole copy.
Chara* CHAR_makeSaveCopy(Chara* player) {
    if (!player || !CHAR_getPlayerExt(player) || !CHAR_getPlayerAux(player)) return nullptr;
    auto* copy = static_cast<Chara*>(allocZero(sizeof(Chara), __LINE__));
    auto* ext = static_cast<CharaPlayerExt*>(allocZero(sizeof(CharaPlayerExt), __LINE__));
    if (!copy || !ext) {
        CONSOLE_yellow("%s:%d err: malloc\n", kDataSrc, __LINE__);
        if (copy) MyFree(copy, kDataSrc, __LINE__);
        if (ext) MyFree(ext, kDataSrc, __LINE__);
        return nullptr;
    }
    auto* aux = static_cast<CharaPlayerAux*>(allocZero(sizeof(CharaPlayerAux), __LINE__));
    ExtData* store = ExtData_create();
    if (!aux || !store) {
        CONSOLE_yellow("%s:%d err: guildMalloc\n", kDataSrc, __LINE__);
        MyFree(copy, kDataSrc, __LINE__);
        MyFree(ext, kDataSrc, __LINE__);
        if (aux) MyFree(aux, kDataSrc, __LINE__);
        ExtData_destroy(store);
        return nullptr;
    }
    *copy = *player;
    // Until the item copies are made the copy holds no item index of the live character.
    for (int i = 0; i < CHAR_ITEMSLOT_MAX; ++i) copy->data[CHAR_ITEMINDEX + i] = -1;
    CHAR_setPtr(copy, CHAR_PLAYEREXT_PTR, ext);
    CHAR_setPtr(copy, CHAR_PLAYERAUX_PTR, aux);
    CHAR_setPtr(copy, CHAR_EXTDATA_PTR, store);
    // The work store is never saved; the copy must not reach the live one.
    CHAR_setPtr<ExtData>(copy, CHAR_WORKSTORE_PTR, nullptr);
    const CharaPlayerExt* live = CHAR_getPlayerExt(player);
    // The extension is copied field by field, not as a whole, because its pet pointers and item
    // indexes belong to the live player; those are filled with copies further down.
    std::memcpy(ext->petSeqNo, live->petSeqNo, sizeof ext->petSeqNo);
    std::memcpy(ext->skills, live->skills, sizeof ext->skills);
    std::memcpy(ext->titles, live->titles, sizeof ext->titles);
    std::memcpy(ext->titleMakers, live->titleMakers, sizeof ext->titleMakers);
    std::memcpy(ext->addressBook, live->addressBook, sizeof ext->addressBook);
    for (AddressBookEntry& card : ext->addressBook) {
        // The links would still lead to live cards and characters, so the copied cards keep only
        // their own data.
        card.prev = card.next = nullptr;
        card.owner = card.target = nullptr;
    }
    std::memcpy(ext->globalFlags, live->globalFlags, sizeof ext->globalFlags);
    std::memcpy(ext->globalFlagsT, live->globalFlagsT, sizeof ext->globalFlagsT);
    ext->dummy = live->dummy;  // the save reads it (a dummy keeps its extension rows)
    // The zero fill is not enough here: the empty mark is -1, and deleteItemCopy reports an index
    // of 0 as an error.
    for (int i = 0; i < CHAR_MAXPOOLITEMHAVE; ++i) ext->poolItems[i] = -1;
    for (int i = 0; i < CHAR_MAXHOUSEITEMHAVE; ++i) ext->houseItems[i] = -1;
    ExtData_copyInto(store, CHAR_getExtData(player));
    *aux = *CHAR_getPlayerAux(player);

    bool failed = false;
    auto pets = [&](Chara* const* from, Chara** to, int n) {
        // A copied pet keeps its slot number, and the first failure stops this call and those
        // after it.
        for (int i = 0; i < n && !failed; ++i) {
            // A pet still waiting for its guild item-box row: the row is its one copy until it arrives.
            if (!from[i] || NPC_ItemBoxPetLoading(from[i])) continue;
            to[i] = copyPet(from[i], copy);
            if (!to[i]) failed = true;
        }
    };
    pets(live->pets, ext->pets, CHAR_MAXPETHAVE);
    pets(live->poolPets, ext->poolPets, CHAR_poolPetNum());
    pets(live->housePets, ext->housePets, CHAR_MAXHOUSEPETHAVE);
    if (failed) {
        // The release can handle this half-built state: the item slots still hold -1 and the pets
        // not reached are null, so only finished pet copies are given back and no live item is
        // deleted.
        CHAR_freeSaveCopy(copy);
        return nullptr;
    }
    const int slots = CHAR_itemSlotNum();
    for (int i = 0; i < CHAR_ITEMSLOT_MAX; ++i)
        copy->data[CHAR_ITEMINDEX + i] = i < slots ? copyItem(player->data[CHAR_ITEMINDEX + i], copy) : -1;
    const int pool = CHAR_poolItemNum();
    for (int i = 0; i < pool; ++i) ext->poolItems[i] = copyItem(live->poolItems[i], copy);
    for (int i = 0; i < CHAR_MAXHOUSEITEMHAVE; ++i) ext->houseItems[i] = copyItem(live->houseItems[i], copy);
    return copy;
}

void CHAR_freeSaveCopy(Chara* copy) {
    if (!copy) return;
    CharaPlayerExt* ext = CHAR_getPlayerExt(copy);
    // The slot and pool counts are asked for again here, so they must not shrink between making
    // and freeing a copy, or the item copies beyond them would never be released.
    const int slots = CHAR_itemSlotNum();
    for (int i = 0; i < slots; ++i) deleteItemCopy(copy->data[CHAR_ITEMINDEX + i]);
    if (ext) {
        const int pool = CHAR_poolItemNum();
        for (int i = 0; i < pool; ++i) deleteItemCopy(ext->poolItems[i]);
        for (int i = 0; i < CHAR_MAXHOUSEITEMHAVE; ++i) deleteItemCopy(ext->houseItems[i]);
        for (Chara* pet : ext->pets) freePetCopy(pet);
        for (Chara* pet : ext->poolPets) freePetCopy(pet);
        for (Chara* pet : ext->housePets) freePetCopy(pet);
        MyFree(ext, kDataSrc, __LINE__);
    }
    // The attached blocks go before the record, since their pointers are read from it.
    ExtData_destroy(CHAR_getExtData(copy));
    if (CharaPlayerAux* aux = CHAR_getPlayerAux(copy)) MyFree(aux, kDataSrc, __LINE__);
    MyFree(copy, kDataSrc, __LINE__);
}

int CHAR_makeDBKey(Chara* chara, char* out, int size) {
    if (!chara || !out || size <= 0) return 0;
    char raw[512];
    std::snprintf(raw, sizeof raw, "%s#%d", CHAR_getChar(chara, CHAR_CDKEY), chara->data[CHAR_REGISTNUMBER]);
    char escaped[1024];
    UTIL_escapeField(raw, escaped, sizeof escaped);
    // At most 256 bytes are written, terminator included, even if the caller offers more: a size
    // of 1024 is treated as 256, a size of 64 stays 64. The text is the CD key, '#' and the
    // registration number, such as "abc#2", after escaping.
    strcpysafe("char/char_send", __LINE__, out, static_cast<size_t>(size < 256 ? size : 256), escaped);
    return 1;
}

// CHAR_makeDBKey rejects only a null character; this form also requires the pointer to pass
// CHAR_CheckCharPointer. On a 0 from either, out is left untouched.
int CHAR_getDBKey(Chara* chara, char* out, int size) {
    if (!CHAR_CheckCharPointer(chara)) return 0;
    return CHAR_makeDBKey(chara, out, size);
}

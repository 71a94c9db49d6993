// Checked accessors of the character record: item positions, bank and house items, skills,
// pets, event bits and recipes.

#include "char/char_data.h"

#include <cstdio>
#include <cstring>

#include "core/console.h"
#include "core/game_rules.h"
#include "core/translate.h"
#include "ext/ext_data.h"
#include "item/item.h"

namespace {

// Printed as the place in console lines, next to a __LINE__ taken from this file, so a number in
// such a message is to be looked up here.
constexpr const char* kSrc = "char/char_base";

// "%s:%d err %s:%d from %s:%d\n": the accessor's place, then the caller's.
void errFrom(int line, const char* file, int callerLine) {
    // Place and line go out twice because the format names the reporting accessor both as prefix
    // and as the failing spot.
    CONSOLE_yellow("%s:%d err %s:%d from %s:%d\n", kSrc, line, kSrc, line, file, callerLine);
}

// True also guarantees a non-null player block, which is why callers dereference CHAR_getPlayerExt
// straight after it. Dropping that last test would turn a player record without the block into a
// null access in those callers.
bool isPlayer(const Chara* c) {
    return CHAR_CheckPlayerPointer(c) && c->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER && CHAR_getPlayerExt(c);
}

// Whether a character still holds the item index at any other place.
bool holdsElsewhere(Chara* c, int index) {
    // The carried positions are scanned without an exception, so the caller must have emptied the
    // position it is releasing before asking. Otherwise the scan finds that same position and
    // answers true.
    const int slots = CHAR_itemSlotNum();
    for (int i = 0; i < slots; ++i)
        if (c->data[CHAR_ITEMINDEX + i] == index) return true;
    // The bank and house arrays live in the player block, so they are searched just for characters
    // in list 0 that have one. For others the carried positions decide alone.
    if (const CharaPlayerExt* ext = CHAR_listOf(c) == 0 ? CHAR_getPlayerExt(c) : nullptr) {
        const int pool = CHAR_poolItemNum();
        for (int i = 0; i < pool; ++i)
            if (ext->poolItems[i] == index) return true;
        for (int i = 0; i < CHAR_MAXHOUSEITEMHAVE; ++i)
            if (ext->houseItems[i] == index) return true;
    }
    return false;
}

// Players have a configurable number of slots, other characters a fixed 10. CHAR_addSkill repeats
// that 10 in its pet loop, so the two must change together.
int skillSlots(const Chara* c) {
    return c->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER ? CHAR_skillSlotNum() : 10;
}

// The common checks of the skill accessors; false after the lines.
bool skillOk(const char* file, int line, int myLine, const Chara* c, int slot) {
    // myLine is the __LINE__ of the calling accessor, so the message points at that accessor and
    // not at this helper.
    if (!CHAR_CheckCharPointer(c)) {
        CONSOLE_printf("err %s:%d from %s:%d\n", kSrc, myLine, file, line);
        return false;
    }
    if (slot < 0 || slot >= skillSlots(c)) {
        // Slot -1 is refused like other bad slots but skips this extra line; slot -2 or a slot
        // past the end prints both.
        if (slot != -1) CONSOLE_printf("Err!!(%s:%d) Skill limit over \n", kSrc, myLine);
        CONSOLE_printf("err %s:%d from %s:%d\n", kSrc, myLine, file, line);
        return false;
    }
    return true;
}

// Gives the slot's row of integers: 0 id, 1 level, 2 experience, 3 and 4 the work values, 5
// sequence number, from 6 on the technique ids. An id of -1 marks an empty slot. The slot is not
// checked here, so skillOk must have passed first; null means no player or no player block, and
// the accessors then try the pet arrays or give their neutral value.
int32_t* playerSkill(Chara* c, int slot) {
    CharaPlayerExt* ext = c->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER ? CHAR_getPlayerExt(c) : nullptr;
    return ext ? ext->skills[slot] : nullptr;
}

// Serves the readers, for which pets and enemies count alike. The setters test for CHAR_TYPEPET
// themselves, so an enemy's techniques can be read through these accessors but not changed.
CharaPetSkills* petSkills(Chara* c) {
    const int kind = c->data[CHAR_WHICHTYPE];
    return kind == CHAR_TYPEPET || kind == CHAR_TYPEENEMY ? CHAR_getPetSkills(c) : nullptr;
}

// The first words * 32 bits sit in the record, later ones in extension-data integers keyed by word
// number. With 32 words, bit 40 is bit 8 of the second record word, while bit 1030 is bit 6 of the
// integer "EndEvent32". The answer is 0 or 1, and 0 also for a bad record or a negative bit.
int getBit(Chara* c, int firstSlot, int words, const char* extKey, int bit) {
    if (!CHAR_CheckCharPointer(c) || bit < 0) return 0;
    if (bit < words * 32) return (static_cast<uint32_t>(c->data[firstSlot + bit / 32]) >> (bit % 32)) & 1u;
    char key[64];
    std::snprintf(key, sizeof key, extKey, bit / 32);
    return (static_cast<uint32_t>(ExtData_getInt(CHAR_getExtData(c), key)) >> (bit % 32)) & 1u;
}

// Must split the bit number exactly as getBit does, or a bit would be stored where the reader does
// not look.
void putBit(Chara* c, int firstSlot, int words, const char* extKey, int bit, bool on) {
    if (!CHAR_CheckCharPointer(c) || bit < 0) return;
    const uint32_t mask = 1u << (bit % 32);
    // The change is made on an unsigned copy so that bit 31 is handled like the others; the
    // remaining 31 bits of the word are kept.
    auto put = [&](int32_t w) {
        const uint32_t u = static_cast<uint32_t>(w);
        return static_cast<int32_t>(on ? u | mask : u & ~mask);
    };
    if (bit < words * 32) {
        c->data[firstSlot + bit / 32] = put(c->data[firstSlot + bit / 32]);
        return;
    }
    char key[64];
    std::snprintf(key, sizeof key, extKey, bit / 32);
    ExtData* store = CHAR_getExtData(c);
    // The word is read back and rewritten whole, because one stored integer carries 32 bits.
    ExtData_setInt(store, key, put(ExtData_getInt(store, key)));
}

}  // namespace

int CHAR_getItemIndex(const char* file, int line, Chara* chara, int position) {
    if (!CHAR_CheckCharPointer(chara)) {
        errFrom(__LINE__, file, line);
        return -1;
    }
    if (position < 0 || position >= CHAR_itemSlotNum()) {
        CONSOLE_yellow("%s:%d err %s:%d from %s:%d ch:%d type:%d index:%d\n", kSrc, __LINE__, kSrc, __LINE__,
                       file, line, chara->data[CHAR_INDEX], chara->data[CHAR_WHICHTYPE], position);
        return -1;
    }
    const int index = chara->data[CHAR_ITEMINDEX + position];
    // A negative index is an ordinary empty position and gives -1 without a message.
    if (index < 0) return -1;
    // Index 0 is not accepted as an item, matching CHAR_setItemIndex, which refuses to store it.
    // It is reported, and the caller sees the same -1 as for an empty position.
    if (index == 0) {
        CONSOLE_yellow("%s:%d err %s:%d from %s:%d  have itemindex %d\n", kSrc, __LINE__, kSrc, __LINE__,
                       file, line, index);
        return -1;
    }
    return index;
}

// Returns the index that was removed, or -1 when the position was already empty or the request was
// bad. The item record itself is not freed here; what becomes of it is up to the caller.
int CHAR_unsetItem(const char* file, int line, Chara* chara, int position) {
    if (!chara || !chara->data[CHAR_USE] || position < 0 || position >= CHAR_itemSlotNum()) {
        CONSOLE_yellow("%s:%d err %s:%d \n", kSrc, __LINE__, file, line);
        return -1;
    }
    const int index = chara->data[CHAR_ITEMINDEX + position];
    if (index < 0) return -1;
    // Cleared before holdsElsewhere runs, since that scan covers this position too and would
    // otherwise always find the item and leave its owner set.
    chara->data[CHAR_ITEMINDEX + position] = -1;
    if (holdsElsewhere(chara, index)) return index;
    // An index outside the item table has no record to update. It is reported, but the position
    // stays cleared and the index is still returned.
    if (index > 0 && index < ITEM_itemNum) {
        if (ITEM_itemArray[index].used) ITEM_itemArray[index].part.owner = nullptr;
    } else {
        CONSOLE_yellow("%s:%d err %s:%d \n", "item/item", __LINE__, "item/item", __LINE__);
    }
    return index;
}

// Tells a bad record and a bad position apart with different messages before handing over, and
// drops the removed index, so a caller that needs it must use CHAR_unsetItem.
void CHAR_unsetItemChecked(const char* file, int line, Chara* chara, int position) {
    if (!chara || !chara->data[CHAR_USE]) {
        CONSOLE_yellow("%s:%d err %s:%d ItemIndex = %d\n", kSrc, __LINE__, file, line, -1);
        return;
    }
    if (position < 0 || position >= CHAR_itemSlotNum()) {
        CONSOLE_yellow("%s:%d err %s:%d \n", kSrc, __LINE__, file, line);
        return;
    }
    CHAR_unsetItem(file, line, chara, position);
}

int CHAR_setItemIndex(const char* file, int line, Chara* chara, int position, int itemIndex) {
    if (!chara || !chara->data[CHAR_USE]) {
        CONSOLE_yellow("%s:%d err %s:%d ItemIndex = %d\n", kSrc, __LINE__, file, line, itemIndex);
        return -1;
    }
    if (position < 0 || position >= CHAR_itemSlotNum()) {
        CONSOLE_yellow("%s:%d err %s:%d \n", kSrc, __LINE__, file, line);
        return -1;
    }
    // With a negative index the result is what CHAR_unsetItem removed, which is again the
    // position's previous value.
    if (itemIndex < 0) return CHAR_unsetItem(file, line, chara, position);
    // Refused before anything is written, so the position keeps its old item.
    if (itemIndex == 0 || itemIndex >= ITEM_itemNum) {
        CONSOLE_yellow("%s:%d err %s:%d \n", "item/item", __LINE__, file, line);
        return -1;
    }
    ItemRecord& item = ITEM_itemArray[itemIndex];
    Chara* owner = item.used ? item.part.owner : nullptr;
    // Another owner is reported but does not stop the assignment; ownership passes to this
    // character below. The other character's own positions are not touched.
    if (owner && owner != chara) {
        // The owner's name is read only after its record has been checked; a stale pointer gets
        // the message without that name.
        if (CHAR_CheckCharPointer(owner)) {
            CONSOLE_printf("%s:%d %s", kSrc, __LINE__,
                           TRANSLATE_format(nullptr, 0, 1970, file, line, CHAR_getChar(owner, CHAR_NAME),
                                            item.part.str[ITEMSET_TRUENAME], CHAR_getChar(chara, CHAR_NAME)));
        } else {
            CONSOLE_printf("%s:%d %s", kSrc, __LINE__,
                           TRANSLATE_format(nullptr, 0, 1971, file, line, item.part.str[ITEMSET_TRUENAME],
                                            CHAR_getChar(chara, CHAR_NAME)));
        }
    }
    // The displaced item keeps its owner pointer, as this function only hands its index back. A
    // result of -1 can mean an empty position or a refusal.
    const int previous = chara->data[CHAR_ITEMINDEX + position];
    chara->data[CHAR_ITEMINDEX + position] = itemIndex;
    if (item.used) item.part.owner = chara;
    return previous;
}

// Hands back the stored value as it is, so unlike CHAR_getItemIndex a 0 is neither reported nor
// turned into -1. Characters that are not players are refused, since the array is part of the
// player block.
int CHAR_getPoolItemIndex(const char* file, int line, Chara* chara, int place) {
    if (!chara || !chara->data[CHAR_USE]) {
        errFrom(__LINE__, file, line);
        return -1;
    }
    if (place < 0 || place >= CHAR_poolItemNum()) {
        CONSOLE_yellow("%s:%d err %s:%d from %s:%d \n", kSrc, __LINE__, kSrc, __LINE__, file, line);
        return -1;
    }
    if (!isPlayer(chara)) {
        CONSOLE_yellow("%s:%d err\n", kSrc, __LINE__);
        return -1;
    }
    return CHAR_getPlayerExt(chara)->poolItems[place];
}

// Works like the bank accessor, but its range is the constant CHAR_MAXHOUSEITEMHAVE, which
// holdsElsewhere also uses for this array.
int CHAR_getHouseItemIndex(const char* file, int line, Chara* chara, int place) {
    if (!chara || !chara->data[CHAR_USE]) {
        errFrom(__LINE__, file, line);
        return -1;
    }
    if (place < 0 || place >= CHAR_MAXHOUSEITEMHAVE) {
        CONSOLE_yellow("%s:%d err %s:%d from %s:%d \n", kSrc, __LINE__, kSrc, __LINE__, file, line);
        return -1;
    }
    if (!isPlayer(chara)) {
        CONSOLE_yellow("%s:%d err\n", kSrc, __LINE__);
        return -1;
    }
    return CHAR_getPlayerExt(chara)->houseItems[place];
}

// For a pet or enemy the slot holds a technique id instead of a skill id. The result -1 covers
// both an empty slot and a refused request.
int CHAR_getSkillId(const char* file, int line, Chara* chara, int slot) {
    if (!skillOk(file, line, __LINE__, chara, slot)) return -1;
    if (int32_t* s = playerSkill(chara, slot)) return s[0];
    if (CharaPetSkills* p = petSkills(chara)) return p->techId[slot];
    return -1;
}

int CHAR_getSkillSeqNo(const char* file, int line, Chara* chara, int slot) {
    if (!skillOk(file, line, __LINE__, chara, slot)) return -1;
    if (int32_t* s = playerSkill(chara, slot)) return s[5];
    if (CharaPetSkills* p = petSkills(chara)) return p->techSeqNo[slot];
    return -1;
}

// Level and experience exist in player rows only, so a pet or enemy gives -1 here even when its
// slot is filled.
int CHAR_getSkillLevel(const char* file, int line, Chara* chara, int slot) {
    if (!skillOk(file, line, __LINE__, chara, slot)) return -1;
    int32_t* s = playerSkill(chara, slot);
    return s ? s[1] : -1;
}

int CHAR_getSkillExp(const char* file, int line, Chara* chara, int slot) {
    if (!skillOk(file, line, __LINE__, chara, slot)) return -1;
    int32_t* s = playerSkill(chara, slot);
    return s ? s[2] : -1;
}

// The work values answer 0 on failure, not -1 as the other skill readers do, so a caller cannot
// tell a refusal from a stored 0.
int CHAR_getSkillWork1(const char* file, int line, Chara* chara, int slot) {
    if (!skillOk(file, line, __LINE__, chara, slot)) return 0;
    int32_t* s = playerSkill(chara, slot);
    return s ? s[3] : 0;
}

int CHAR_getSkillWork2(const char* file, int line, Chara* chara, int slot) {
    if (!skillOk(file, line, __LINE__, chara, slot)) return 0;
    int32_t* s = playerSkill(chara, slot);
    return s ? s[4] : 0;
}

int CHAR_setSkillLevel(const char* file, int line, Chara* chara, int slot, int level) {
    if (!skillOk(file, line, __LINE__, chara, slot)) return -1;
    int32_t* s = playerSkill(chara, slot);
    // An empty slot takes no level, so CHAR_setSkillId has to come first when a slot is being
    // filled. The experience and sequence setters keep the same rule.
    if (!s || s[0] == -1) return -1;
    const int old = s[1];
    s[1] = level;
    return old;
}

int CHAR_setSkillExp(const char* file, int line, Chara* chara, int slot, int exp) {
    if (!skillOk(file, line, __LINE__, chara, slot)) return -1;
    int32_t* s = playerSkill(chara, slot);
    if (!s || s[0] == -1) return -1;
    const int old = s[2];
    s[2] = exp;
    return old;
}

// The one skill setter that accepts an empty slot, as it is what fills it. Writing -1 empties the
// slot but leaves its level, experience and sequence number in place, so code that walks the slots
// must look at the id first.
void CHAR_setSkillId(const char* file, int line, Chara* chara, int slot, int id) {
    if (!skillOk(file, line, __LINE__, chara, slot)) return;
    if (int32_t* s = playerSkill(chara, slot)) {
        s[0] = id;
    } else if (chara->data[CHAR_WHICHTYPE] == CHAR_TYPEPET) {
        if (CharaPetSkills* p = CHAR_getPetSkills(chara)) p->techId[slot] = id;
    }
}

int CHAR_setSkillSeqNo(const char* file, int line, Chara* chara, int slot, int seqNo) {
    if (!skillOk(file, line, __LINE__, chara, slot)) return -1;
    if (int32_t* s = playerSkill(chara, slot)) {
        if (s[0] == -1) return -1;
        const int old = s[5];
        s[5] = seqNo;
        return old;
    }
    if (chara->data[CHAR_WHICHTYPE] != CHAR_TYPEPET) return -1;
    CharaPetSkills* p = CHAR_getPetSkills(chara);
    if (!p || p->techId[slot] == -1) return -1;
    const int old = p->techSeqNo[slot];
    p->techSeqNo[slot] = seqNo;
    return old;
}

// Puts the slot last in the order by giving it one more than the highest sequence number among the
// other filled slots: with 1 and 4 in use it gets 5, and with no others it gets 1. It does not set
// or check the slot's id.
void CHAR_addSkill(const char* file, int line, Chara* chara, int slot) {
    if (!skillOk(file, line, __LINE__, chara, slot)) return;
    int highest = 0;
    if (int32_t* s = playerSkill(chara, slot)) {
        CharaPlayerExt* ext = CHAR_getPlayerExt(chara);
        const int n = CHAR_skillSlotNum();
        // Empty slots are skipped because they may still carry an old sequence number, and the
        // slot itself is skipped so that its own former number does not count.
        for (int i = 0; i < n; ++i)
            if (i != slot && ext->skills[i][0] != -1 && ext->skills[i][5] > highest)
                highest = ext->skills[i][5];
        s[5] = highest + 1;
    } else if (chara->data[CHAR_WHICHTYPE] == CHAR_TYPEPET) {
        CharaPetSkills* p = CHAR_getPetSkills(chara);
        if (!p) return;
        for (int i = 0; i < 10; ++i)
            if (i != slot && p->techId[i] != -1 && p->techSeqNo[i] > highest) highest = p->techSeqNo[i];
        p->techSeqNo[slot] = highest + 1;
    }
}

int CHAR_getTechId(const char* file, int line, Chara* chara, int skillSlot, int techPlace) {
    if (!skillOk(file, line, __LINE__, chara, skillSlot)) return -1;
    const int kind = chara->data[CHAR_WHICHTYPE];
    if (kind == CHAR_TYPEPLAYER || kind == CHAR_TYPEPET) {
        int places = GameRules.maxtechlevel;
        // Six integers of the row come before the technique ids, so a larger configured maximum is
        // cut to what is left; otherwise the read below would run past the row.
        if (places > CHAR_SKILLSLOTINTS - 6) places = CHAR_SKILLSLOTINTS - 6;
        if (techPlace < 0 || techPlace >= places) {
            if (techPlace != -1) CONSOLE_printf("err %s:%d \n", kSrc, __LINE__);
            CONSOLE_printf("err %s:%d from %s:%d\n", kSrc, __LINE__, file, line);
            return -1;
        }
    }
    if (int32_t* s = playerSkill(chara, skillSlot)) return s[6 + techPlace];
    // A pet slot holds a single technique, so the place is range-checked above but does not affect
    // which id is returned.
    if (kind == CHAR_TYPEPET) {
        if (CharaPetSkills* p = CHAR_getPetSkills(chara)) return p->techId[skillSlot];
    }
    return -1;
}

Chara* CHAR_getPet(Chara* chara, int slot) {
    if (!isPlayer(chara)) return nullptr;
    if (slot < 0 || slot >= CHAR_MAXPETHAVE) {
        // Slot -1 is refused silently; other bad slots are reported.
        if (slot != -1) CONSOLE_printf("err %s:%d \n", kSrc, __LINE__);
        return nullptr;
    }
    return CHAR_getPlayerExt(chara)->pets[slot];
}

// Exchanges the pointer alone: the pet's owner fields and the slot's sequence number stay as they
// were, unlike in CHAR_addPet. Null as result means an empty slot or a refused request.
Chara* CHAR_setPet(Chara* chara, int slot, Chara* pet) {
    if (!isPlayer(chara)) return nullptr;
    if (slot < 0 || slot >= CHAR_MAXPETHAVE) {
        if (slot != -1) CONSOLE_printf("err %s:%d \n", kSrc, __LINE__);
        return nullptr;
    }
    Chara* old = CHAR_getPlayerExt(chara)->pets[slot];
    CHAR_getPlayerExt(chara)->pets[slot] = pet;
    return old;
}

Chara* CHAR_getPoolPet(Chara* chara, int place) {
    if (!isPlayer(chara) || place == -1) return nullptr;
    if (place < 0 || place >= CHAR_poolPetNum()) {
        CONSOLE_printf("err %s:%d \n", kSrc, __LINE__);
        return nullptr;
    }
    return CHAR_getPlayerExt(chara)->poolPets[place];
}

int CHAR_addPet(Chara* player, Chara* pet) {
    if (!isPlayer(player) || !pet) return -1;
    CharaPlayerExt* ext = CHAR_getPlayerExt(player);
    int slot = -1;
    for (int i = 0; i < CHAR_MAXPETHAVE && slot < 0; ++i)
        if (!ext->pets[i]) slot = i;
    // A full set of pets is refused before anything has been changed.
    if (slot < 0) return -1;
    // The new pet becomes last in order: with 2 and 5 in use it gets 6. Empty slots are left out,
    // since CHAR_removePet does not reset their number.
    int highest = 0;
    for (int i = 0; i < CHAR_MAXPETHAVE; ++i)
        if (i != slot && ext->pets[i] && ext->petSeqNo[i] > highest) highest = ext->petSeqNo[i];
    ext->pets[slot] = pet;
    ext->petSeqNo[slot] = highest + 1;
    // The pointer serves CHAR_getPetSlot, which goes from the pet back to its owner. The key, name
    // and registration number are copies in the pet's own record and do not follow later changes
    // to the player.
    CHAR_setPtr(pet, CHAR_PET_OWNER_PTR, player);
    std::memcpy(CHAR_getChar(pet, CHAR_OWNERCDKEY), CHAR_getChar(player, CHAR_CDKEY), CHAR_STRING_LEN);
    std::memcpy(CHAR_getChar(pet, CHAR_OWNERCHARANAME), CHAR_getChar(player, CHAR_NAME), CHAR_STRING_LEN);
    pet->data[CHAR_PET_OWNERREGISTNUMBER] = player->data[CHAR_REGISTNUMBER];
    return slot;
}

// Unlinks both directions, the player's slot and the pet's owner pointer, and hands the pet to the
// caller without freeing it. The copied owner key, name and number stay in the pet.
Chara* CHAR_removePet(Chara* player, int slot) {
    Chara* pet = CHAR_getPet(player, slot);
    if (!pet) return nullptr;
    CHAR_getPlayerExt(player)->pets[slot] = nullptr;
    CHAR_setPtr<Chara>(pet, CHAR_PET_OWNER_PTR, nullptr);
    return pet;
}

int CHAR_getPetSlot(Chara* pet) {
    if (!CHAR_CheckCharPointer(pet)) return -1;
    Chara* owner = CHAR_getPetOwner(pet);
    if (!isPlayer(owner)) return -1;
    const CharaPlayerExt* ext = CHAR_getPlayerExt(owner);
    // Compares pointers, so a pet that names an owner but sits in none of the carried slots, such
    // as one in the bank, gives -1.
    for (int i = 0; i < CHAR_MAXPETHAVE; ++i)
        if (ext->pets[i] == pet) return i;
    return -1;
}

// Bits 0 to 1023 are in the record. The slot, word count and key text must be the same in the
// matching set and clear functions.
int NPC_getEndEvent(Chara* chara, int bit) {
    return getBit(chara, CHAR_ENDEVENT, 32, "EndEvent%d", bit);
}

int NPC_getNowEvent(Chara* chara, int bit) {
    return getBit(chara, CHAR_NOWEVENT, 32, "NowEvent%d", bit);
}

void NPC_setEndEvent(Chara* chara, int bit) {
    putBit(chara, CHAR_ENDEVENT, 32, "EndEvent%d", bit, true);
}

void NPC_clearEndEvent(Chara* chara, int bit) {
    putBit(chara, CHAR_ENDEVENT, 32, "EndEvent%d", bit, false);
}

void NPC_setNowEvent(Chara* chara, int bit) {
    putBit(chara, CHAR_NOWEVENT, 32, "NowEvent%d", bit, true);
}

void NPC_clearNowEvent(Chara* chara, int bit) {
    putBit(chara, CHAR_NOWEVENT, 32, "NowEvent%d", bit, false);
}

void NPC_setGlobalFlag(Chara* player, int bit) {
    if (!isPlayer(player) || bit < 0) return;
    // The 16 words in the player block hold flags 0 to 511; flag 512 is the first to go to
    // extension data, as bit 0 of "GlobalFlag16".
    if (bit <= 511) {
        int32_t& w = CHAR_getPlayerExt(player)->globalFlags[bit / 32];
        w = static_cast<int32_t>(static_cast<uint32_t>(w) | (1u << (bit % 32)));
        return;
    }
    char key[64];
    std::snprintf(key, sizeof key, "GlobalFlag%d", bit / 32);
    ExtData* store = CHAR_getExtData(player);
    ExtData_setInt(
        store, key,
        static_cast<int32_t>(static_cast<uint32_t>(ExtData_getInt(store, key)) | (1u << (bit % 32))));
}

int NPC_getGlobalFlag(Chara* player, int bit) {
    if (!isPlayer(player) || bit < 0) return 0;
    const uint32_t mask = 1u << (bit % 32);
    uint32_t word;
    if (bit <= 511) {
        word = static_cast<uint32_t>(CHAR_getPlayerExt(player)->globalFlags[bit / 32]);
    } else {
        char key[64];
        std::snprintf(key, sizeof key, "GlobalFlag%d", bit / 32);
        word = static_cast<uint32_t>(ExtData_getInt(CHAR_getExtData(player), key));
    }
    // Returns the masked bit in its place, not 0 or 1: flag 37 gives 32 when set. Flag 31 comes
    // out negative, so callers should compare with zero and not test for 1 or for a positive
    // value.
    return static_cast<int>(word & mask);
}

int CHAR_haveRecipe(Chara* chara, int bit) {
    return getBit(chara, CHAR_RECIPE, 64, "recipe%d", bit);
}

void CHAR_setRecipe(Chara* chara, int bit) {
    putBit(chara, CHAR_RECIPE, 64, "recipe%d", bit, true);
}

void CHAR_clearRecipe(Chara* chara, int bit) {
    putBit(chara, CHAR_RECIPE, 64, "recipe%d", bit, false);
}

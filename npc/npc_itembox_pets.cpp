// The pet slots of the ItemBox NPC: the summary a box keeps of a stored pet, its window entry, the pet
// moves between a member and the box, and the store of a kept pet once nobody holds the box. The
// database jobs work on copies; only the main loop changes the box, the pets and the bookkeeping.

#include <cstdio>
#include <string>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_item.h"
#include "char/char_pool.h"
#include "char/char_send.h"
#include "char/char_services.h"
#include "char/char_status.h"
#include "char/char_tech.h"
#include "char/char_view.h"
#include "core/console.h"
#include "core/translate.h"
#include "core/util.h"
#include "db/db_services.h"
#include "guild/guild_services.h"
#include "item/item.h"
#include "npc/npc_itembox.h"
#include "npc/npc_services.h"
#include "npc/npc_shop.h"
#include "skill/skill_services.h"

namespace {

constexpr const char* kSrc = "npc/npc_itembox_pets";
constexpr int kMsgCannotHandle = 511;  // "无法处理此宠物。"
constexpr int kPetFields = 35;
constexpr int kLevelMargin = 5;
// The pet's active state while its data comes from the box table, and once it is there.
constexpr int kLoading = 4;
constexpr int kLoadingStored = 5;
constexpr int kActive = 1;

void addField(std::string& out, const std::string& field) {
    out += field;
    out += '|';
}
void addInt(std::string& out, int64_t v) {
    addField(out, std::to_string(v));
}

bool loading(const Chara* pet) {
    return pet && (pet->data[CHAR_ACTIVE] == kLoading || pet->data[CHAR_ACTIVE] == kLoadingStored);
}

bool boxPetSlot(int n) {
    return n >= NPC_ITEMBOX_POSITION && n < NPC_ITEMBOX_POSITION + GUILD_BOX_PETS;
}
bool playerPetSlot(int n) {
    return n >= 0 && n < CHAR_MAXPETHAVE;
}

// The smallest box position no other used record shows and no job still works on; -1 when none.
int freePosition(const GuildItemBox* box) {
    for (int pos = 0; pos < GUILD_BOX_PETS; ++pos) {
        bool taken = box->rowJobs[pos] > 0;
        for (const GuildBoxPet& r : box->pets) taken = taken || (r.used && r.boxPosition == pos);
        if (!taken) return pos;
    }
    return -1;
}

// The pet leaves the player by its departure state, then its slot.
void leavePlayer(Chara* player, int slot, Chara* pet) {
    CHAR_releaseCarriedPet(player, slot, pet);
    CHAR_removePet(player, slot);
}

// Store the player's pet of slot p into box slot k at the position.
void store(Chara* player, int p, GuildItemBox* box, int k, int position) {
    Chara* pet = CHAR_getPet(player, p);
    NPC_packPetRecord(pet, &box->pets[k], position);
    box->pets[k].used = 1;
    box->petSlots[k].kept = pet;
    box->petSlots[k].storeJob = 0;
    leavePlayer(player, p, pet);
}

void give(Chara* player, int p, Chara* pet) {
    CHAR_setPtr<Chara>(pet, CHAR_PET_OWNER_PTR, player);
    const char* account = CHAR_getChar(player, CHAR_CDKEY);
    if (CHAR_getChar(pet, CHAR_OWNTITLE)[0]) std::snprintf(CHAR_getChar(pet, CHAR_CDKEY), 32, "%s", account);
    std::snprintf(CHAR_getChar(pet, CHAR_OWNERCDKEY), 32, "%s", account);
    std::snprintf(CHAR_getChar(pet, CHAR_OWNERCHARANAME), 32, "%s", CHAR_getChar(player, CHAR_NAME));
    pet->data[CHAR_PET_OWNERREGISTNUMBER] = player->data[CHAR_REGISTNUMBER];
    CHAR_setPet(player, p, pet);
    CharaPlayerExt* ext = CHAR_getPlayerExt(player);
    int order = 0;
    for (int i = 0; i < CHAR_MAXPETHAVE; ++i)
        if (i != p && ext->pets[i] && ext->petSeqNo[i] > order) order = ext->petSeqNo[i];
    ext->petSeqNo[p] = order + 1;
    if (!loading(pet)) CHAR_updateParameters(pet);
}

// A new pet made from a stored record; its full data follows from the database. Null on failure.
Chara* rebuild(const GuildBoxPet& r) {
    Chara* pet = CHAR_takeFreeEntry(1);
    if (!pet) return nullptr;
    CHAR_initChara(pet, CHAR_TYPEPET);
    pet->data[CHAR_OBJINDEX] = -1;
    if (!CHAR_runInitCallbacks(pet)) {
        CHAR_releasePetEntry(pet);
        return nullptr;
    }
    std::snprintf(CHAR_getChar(pet, CHAR_NAME), 32, "%s", r.name);
    std::snprintf(CHAR_getChar(pet, CHAR_OWNTITLE), 32, "%s", r.ownName);
    int32_t* d = pet->data;
    d[CHAR_LV] = r.level;
    d[CHAR_TRIBE] = r.tribe;
    d[CHAR_MAXHP] = r.maxHp;
    d[CHAR_MAXFP] = r.maxFp;
    d[CHAR_VITAL] = r.vital;
    d[CHAR_STR] = r.str;
    d[CHAR_TOUGH] = r.tough;
    d[CHAR_QUICK] = r.quick;
    d[CHAR_MAGIC] = r.magic;
    d[CHAR_PET_LOYALTY] = r.loyalty;
    d[CHAR_PET_SLOT] = r.skillSlots;
    d[CHAR_BASEBASEIMAGENUMBER] = r.baseImage;
    d[CHAR_BASEIMAGENUMBER] = r.baseImage;
    d[CHAR_ATTACK] = r.attack;
    d[CHAR_DEFENCE] = r.defence;
    d[CHAR_AGILITY] = r.agility;
    d[CHAR_SPIRIT] = r.spirit;
    d[CHAR_RECOVERY] = r.recovery;
    d[CHAR_CURRENTEARTH] = r.attrib[0];
    d[CHAR_CURRENTWATER] = r.attrib[1];
    d[CHAR_CURRENTFIRE] = r.attrib[2];
    d[CHAR_CURRENTWIND] = r.attrib[3];
    if (CharaPetSkills* sk = CHAR_getPetSkills(pet))
        for (int i = 0; i < GUILD_BOXPET_TECHS; ++i) sk->techId[i] = r.techId[i];
    d[CHAR_ACTIVE] = kLoading;
    return pet;
}

// The box table keeps no items of a pet: a pet that carries any stays with the player, or its items
// would go with the character entry once the row holds the pet.
bool carriesItems(Chara* pet) {
    const int slots = CHAR_itemSlotNum();
    for (int i = 0; i < slots; ++i) {
        const int index = pet->data[CHAR_ITEMINDEX + i];
        if (ITEM_isLive(index)) return true;
    }
    return false;
}

void sendPlayerPet(Chara* player, int p) {
    CHAR_sendIsSy(player, p, -1);
    CHAR_sendPetData(player, p);
    CHAR_sendPetLevelUpPoint(player, p, 1);
    CHAR_sendPetSkills(player, p);
}

void swapBoxSlots(GuildItemBox* box, int a, int b) {
    std::swap(box->pets[a], box->pets[b]);
    std::swap(box->petSlots[a], box->petSlots[b]);
}

// The box and slot whose take is still loading the pet, or false.
bool findLoading(const Chara* pet, GuildItemBox** box, int* slot) {
    if (!pet) return false;
    for (GuildRecord* g = GUILD_list; g; g = g->next)
        for (GuildItemBox& b : g->itemBox)
            for (int k = 0; k < GUILD_BOX_PETS; ++k)
                if (b.petSlots[k].loading == pet) {
                    *box = &b;
                    *slot = k;
                    return true;
                }
    return false;
}

// A free box slot for a record: no record, no kept or loading pet; slot `first` when it is free.
int freeSlot(const GuildItemBox* box, int first) {
    auto free = [box](int k) {
        const GuildBoxPetSlot& s = box->petSlots[k];
        return !box->pets[k].used && !s.kept && !s.loading;
    };
    if (free(first)) return first;
    for (int k = 0; k < GUILD_BOX_PETS; ++k)
        if (free(k)) return k;
    return -1;
}

// Undoes the take of a pet still loading for box slot k and now kept by the player, in its carried slot p
// or (moved to the bank or the house meanwhile) at `place`: the pet's record goes back to the box over
// its row, the half-made pet goes, and a pet put in for it at that row comes back to its place.
void returnTake(Chara* player, int p, Chara** place, GuildItemBox* box, int k, Chara* pet) {
    GuildBoxPetSlot& s = box->petSlots[k];
    const int position = s.loadPosition;
    // The load's completion finds no slot waiting and leaves the row as it is.
    s.loading = nullptr;
    s.loadJob = 0;
    int at = -1;
    Chara* swapped = nullptr;
    for (int j = 0; j < GUILD_BOX_PETS && !swapped; ++j) {
        GuildBoxPetSlot& o = box->petSlots[j];
        if (box->pets[j].used && box->pets[j].boxPosition == position && o.kept && !o.storeJob) {
            swapped = o.kept;
            o.kept = nullptr;
            at = j;
        }
    }
    if (at < 0) at = freeSlot(box, k);
    if (place)
        *place = nullptr;
    else
        leavePlayer(player, p, pet);
    if (at >= 0) {
        NPC_packPetRecord(pet, &box->pets[at], position);
        box->pets[at].used = 1;
    } else {
        CONSOLE_printf("%s:%d box pet kept in its row only: position %d\n", kSrc, __LINE__, position);
    }
    CHAR_freeChara(pet);
    if (!swapped) return;
    if (place) {
        CHAR_setPtr<Chara>(swapped, CHAR_PET_OWNER_PTR, player);
        *place = swapped;
    } else {
        give(player, p, swapped);
    }
}

bool returnIfLoading(Chara* player, int p, Chara** place, Chara* pet) {
    GuildItemBox* box = nullptr;
    int slot = -1;
    if (!findLoading(pet, &box, &slot)) return false;
    returnTake(player, p, place, box, slot, pet);
    return true;
}

}  // namespace

void NPC_packPetRecord(const Chara* pet, GuildBoxPet* record, int boxPosition) {
    if (!pet || !record) return;
    const int32_t used = record->used;
    *record = GuildBoxPet{};
    record->used = used;
    record->boxPosition = boxPosition;
    std::snprintf(record->name, sizeof record->name, "%s", CHAR_getChar(pet, CHAR_NAME));
    std::snprintf(record->ownName, sizeof record->ownName, "%s", CHAR_getChar(pet, CHAR_OWNTITLE));
    const int32_t* d = pet->data;
    record->level = d[CHAR_LV];
    record->tribe = d[CHAR_TRIBE];
    record->maxHp = d[CHAR_MAXHP];
    record->maxFp = d[CHAR_MAXFP];
    record->vital = d[CHAR_VITAL];
    record->str = d[CHAR_STR];
    record->tough = d[CHAR_TOUGH];
    record->quick = d[CHAR_QUICK];
    record->magic = d[CHAR_MAGIC];
    record->loyalty = d[CHAR_PET_LOYALTY];
    record->skillSlots = d[CHAR_PET_SLOT];
    record->baseImage = d[CHAR_BASEBASEIMAGENUMBER];
    record->attack = d[CHAR_ATTACK];
    record->defence = d[CHAR_DEFENCE];
    record->agility = d[CHAR_AGILITY];
    record->spirit = d[CHAR_SPIRIT];
    record->recovery = d[CHAR_RECOVERY];
    record->attrib[0] = static_cast<uint8_t>(d[CHAR_CURRENTEARTH]);
    record->attrib[1] = static_cast<uint8_t>(d[CHAR_CURRENTWATER]);
    record->attrib[2] = static_cast<uint8_t>(d[CHAR_CURRENTFIRE]);
    record->attrib[3] = static_cast<uint8_t>(d[CHAR_CURRENTWIND]);
    const CharaPetSkills* sk = CHAR_getPetSkills(pet);
    for (int i = 0; i < GUILD_BOXPET_TECHS; ++i) record->techId[i] = sk ? sk->techId[i] : -1;
}

void NPC_ItemBoxAddPetEntry(std::string& out, const GuildBoxPet& r) {
    if (!r.used) {
        out.append(kPetFields, '|');
        return;
    }
    // The name a player gave is its own text: a "|" in it must not shift the entry.
    addField(out, NPC_ShopEscaped(r.ownName[0] ? r.ownName : r.name));
    for (int v : {r.level, r.tribe, r.maxHp, r.maxFp}) addInt(out, v);
    for (int v : {r.vital, r.str, r.tough, r.quick, r.magic}) addInt(out, v / 100);
    addInt(out, r.loyalty);
    addInt(out, r.skillSlots);
    addField(out, NPC_ShopEscaped(r.name));
    for (int v : {r.baseImage, r.attack, r.defence, r.agility, r.spirit, r.recovery}) addInt(out, v);
    for (uint8_t a : r.attrib) addInt(out, a);
    addInt(out, 1);
    addInt(out, 1);
    for (int id : r.techId) {
        const int row = TECH_getTechIndex(id);
        addField(out, row < 0 ? "" : NPC_ShopEscaped(CHAR_getTechName(row)));
    }
}

void NPC_ItemBoxMovePet(Chara* npc, Chara* player, int from, int to) {
    GuildRecord* guild = NPC_ItemBoxGuild(npc);
    GuildItemBox* box = NPC_ItemBoxOf(npc);
    const int fd = NPC_ShopPlayerFd(player);
    if (!guild || !box || fd < 0) return;
    if (playerPetSlot(from) && playerPetSlot(to)) {
        CHAR_swapPetSlot(player, from, to);
        return;
    }
    const int object = npc->data[CHAR_OBJINDEX];
    if (boxPetSlot(from) && boxPetSlot(to)) {
        const int a = from - NPC_ITEMBOX_POSITION, b = to - NPC_ITEMBOX_POSITION;
        if (a != b) swapBoxSlots(box, a, b);
        const int slots[] = {a, b, -1};
        NPC_ItemBoxSendPets(box, fd, object, a != b ? slots : slots + 1);
        return;
    }
    int p, k;
    if (playerPetSlot(from) && boxPetSlot(to))
        p = from, k = to - NPC_ITEMBOX_POSITION;
    else if (boxPetSlot(from) && playerPetSlot(to))
        p = to, k = from - NPC_ITEMBOX_POSITION;
    else
        return;
    GuildBoxPet& record = box->pets[k];
    GuildBoxPetSlot& slot = box->petSlots[k];
    Chara* mine = CHAR_getPet(player, p);
    if (mine && carriesItems(mine)) {
        // Nothing moves.
    } else if (!record.used) {
        // Put in: the pet leaves the player at once and is stored by a later loop pass.
        const int position = mine ? freePosition(box) : -1;
        if (position >= 0) store(player, p, box, k, position);
    } else if (record.level > player->data[CHAR_LV] + kLevelMargin) {
        CHAR_sendSystemMessage(player, TRANSLATE_getText(kMsgCannotHandle));
    } else if (!slot.loading) {
        Chara* taken = slot.kept;
        const bool fromDatabase = taken == nullptr;
        const int position = record.boxPosition;
        if (fromDatabase) {
            taken = rebuild(record);
            if (!taken) {
                CONSOLE_printf("%s:%d Itembox Draw Pet Error!!(no pet buffer) \n", kSrc, __LINE__);
                return;
            }
            if (!DB_queueTakeBoxPet(guild, box, k, position, taken)) {
                CHAR_releasePetEntry(taken);
                return;
            }
        } else {
            // A store still queued for this pet finds the slot moved on and removes its own row.
            slot.kept = nullptr;
            slot.storeJob = 0;
        }
        record.used = 0;
        if (mine) {
            // The player's pet takes the freed slot: at the taken pet's row when that row is being
            // read (its store waits for the read), else at a free position.
            int at = fromDatabase ? position : freePosition(box);
            if (at < 0) at = position;
            store(player, p, box, k, at);
        }
        give(player, p, taken);
    }
    sendPlayerPet(player, p);
    const int slots[] = {k, -1};
    NPC_ItemBoxSendPets(box, fd, object, slots);
}

void NPC_ItemBoxStoreStep(Chara* npc) {
    GuildRecord* guild = NPC_ItemBoxGuild(npc);
    GuildItemBox* box = NPC_ItemBoxOf(npc);
    if (!guild || !box) return;
    for (int k = 0; k < GUILD_BOX_PETS; ++k) {
        const GuildBoxPetSlot& s = box->petSlots[k];
        const int position = box->pets[k].boxPosition;
        if (!s.kept || s.storeJob || loading(s.kept)) continue;
        // A job still reading or removing the row of this position goes first.
        if (position < 0 || position >= GUILD_BOX_PETS || box->rowJobs[position] > 0) continue;
        DB_queueStoreBoxPet(guild, box, k);
        return;
    }
}

bool NPC_ItemBoxPetLoading(const Chara* pet) {
    GuildItemBox* box = nullptr;
    int slot = -1;
    return findLoading(pet, &box, &slot);
}

void NPC_ItemBoxReturnLoadingPets(Chara* player) {
    CharaPlayerExt* ext = player ? CHAR_getPlayerExt(player) : nullptr;
    if (!ext) return;
    for (int p = 0; p < CHAR_MAXPETHAVE; ++p) returnIfLoading(player, p, nullptr, ext->pets[p]);
    for (int i = 0; i < CHAR_poolPetNum(); ++i)
        returnIfLoading(player, -1, &ext->poolPets[i], ext->poolPets[i]);
    for (Chara*& pet : ext->housePets) returnIfLoading(player, -1, &pet, pet);
}

bool NPC_ItemBoxReturnLoadingPet(Chara* pet) {
    Chara* player = pet ? CHAR_getPetOwner(pet) : nullptr;
    CharaPlayerExt* ext = player && CHAR_CheckCharPointer(player) ? CHAR_getPlayerExt(player) : nullptr;
    // A pet in a fight is not taken out of it here.
    if (!ext || player->data[CHAR_BATTLEMODE] != 0 || !NPC_ItemBoxPetLoading(pet)) return false;
    for (int p = 0; p < CHAR_MAXPETHAVE; ++p) {
        if (ext->pets[p] != pet) continue;
        returnIfLoading(player, p, nullptr, pet);
        // The player sees the slot as it is now (the pet it swapped in, or empty).
        sendPlayerPet(player, p);
        return true;
    }
    for (int i = 0; i < CHAR_poolPetNum(); ++i)
        if (ext->poolPets[i] == pet) return returnIfLoading(player, -1, &ext->poolPets[i], pet);
    for (Chara*& kept : ext->housePets)
        if (kept == pet) return returnIfLoading(player, -1, &kept, pet);
    return false;
}

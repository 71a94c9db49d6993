// The pet commands of game masters: pets made from enemy templates, dropped, deleted, inspected and
// swapped with the bank's pet pool in the game master's own pet positions, their experience and
// loyalty, the loyalty of every pet standing in the world, and the switch of the pet-mail log.

#include "char/chat_pet.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_pool.h"
#include "char/char_send.h"
#include "char/char_services.h"
#include "char/char_status.h"
#include "char/chat_magic.h"
#include "char/chat_reply.h"
#include "char/enemy.h"
#include "char/pet.h"
#include "core/console.h"
#include "core/random.h"
#include "core/translate.h"
#include "core/util.h"
#include "map/map_object.h"

// Carries out the game masters' commands on their own pets, and on the loyalty of pets placed in
// the world. Each command reads its numbers from the argument text, checks the position, changes
// the pet's data directly and then sends the changed position to the client, because writing the
// data alone shows the player nothing. Creation runs through a temporary enemy that is turned into
// a pet, and deletion empties the owner's position before the pet is destroyed. The flag below is
// the only state kept here between commands.
int PetLogFlag = 0;

namespace {

constexpr int kWhite = 0;
constexpr int kYellow = 4;
constexpr size_t kLineSize = 256;
constexpr size_t kMadeLineSize = 64;
// A mask with every bit set, for refreshing the whole pet, where the loyalty mask below has a
// single bit.
constexpr int kIsSyAll = -1;
constexpr int kIsSyLoyalty = 0x8000;
constexpr int kLoyaltyMax = 10000;
constexpr int kLoyaltyRaised = 5000;  // what putpetloyalty raises lower loyalties to
// Allocated points are packed as six-bit numbers in one integer, so the mask is 63 and no field
// can exceed that.
constexpr int kAllocBits = 6;
constexpr int kAllocMask = (1 << kAllocBits) - 1;

// Numbers of stored texts. The arguments passed along must fit the text: MSG_MADE gets the pet's
// index, MSG_MADENAMED a name and then an index, MSG_DELETED a name.
enum PetMessage : int {
    MSG_NOPET = 599,
    MSG_MAKEFAILED = 1763,
    MSG_MADE = 1764,
    MSG_MADENAMED = 1765,
    MSG_LOYALTYRAISED = 1773,
    MSG_ONOROFF = 1796,
    MSG_DELETED = 1855,
    MSG_BADINDEX = 1856,
};

constexpr const char* kDelPetUsage = "usage: delpet all or index(0-4)";

// A carried pet position 0-4; negative numbers count as too large.
bool petPosition(int value) {
    // The cast turns -1 into 4294967295, so the one comparison refuses both ends of the range.
    return static_cast<uint32_t>(value) < static_cast<uint32_t>(CHAR_MAXPETHAVE);
}

// Null stands for an empty position as well as for a pointer that fails the check, so callers need
// a single test.
Chara* validPet(Chara* gm, int position) {
    Chara* pet = CHAR_getPet(gm, position);
    return CHAR_CheckCharPointer(pet) ? pet : nullptr;
}

void sendPet(Chara* gm, int position) {
    CHAR_sendIsSy(gm, position, kIsSyAll);
    CHAR_sendPetData(gm, position);
    CHAR_sendPetSkills(gm, position);
}

// Compares pointers, not contents; -1 means the pet is in none of the carried positions.
int positionOf(Chara* gm, const Chara* pet) {
    for (int p = 0; p < CHAR_MAXPETHAVE; ++p)
        if (CHAR_getPet(gm, p) == pet) return p;
    return -1;
}

// An enemy of the row made into a pet of the game master; the enemy is freed whatever happens.
Chara* petFromEnemy(Chara* gm, int enemyRow, int level) {
    Chara* enemy = ENEMY_createEnemy(-1, enemyRow, level, 0);
    if (!enemy) return nullptr;
    Chara* pet = PET_createPetFromEnemy(gm, enemy);
    // The pet is built from the enemy, so the enemy can be freed only after that call. This also
    // runs when no pet came out, and the null then goes on to the caller.
    CHAR_freeChara(enemy);
    return pet;
}

// The level of the n-th pet of makerandpet: drawn from the level range of the n-th enemy row.
int randomPetLevel(int n) {
    const EnemyRecord* row = ENEMY_getEnemy(n);
    if (!row) return -1;
    const int low = row->data[ENEMY_LVMIN];
    const int high = row->data[ENEMY_LVMAX];
    // Equal bounds need no draw: a row with 5 and 5 gives 5.
    return low == high ? low : UTIL_random(low, high);
}

int randomEnemyRow() {
    const int rows = ENEMY_getEnemyNum();
    // With ten rows the bounds passed are 0 and 9; with one row or none the answer is 0 without a
    // draw.
    return rows > 1 ? UTIL_random(0, rows - 1) : 0;
}

// Deletes the pet of a position: the notice, the position emptied, the pet gone from the world.
void deletePet(Chara* gm, int position, Chara* pet) {
    char line[kLineSize];
    // The notice comes first because it reads the name from the pet, which is gone a few lines
    // later.
    CHAR_sendSystemMessage(gm,
                           TRANSLATE_format(line, sizeof line, MSG_DELETED, CHAR_getChar(pet, CHAR_NAME)));
    // Emptied through the pool's setter, so the owner's walking, riding and fighting marks go with it.
    CHAR_setPetOrPoolPet(gm, position, nullptr);
    // The pet's link back to its owner is cut as well, so neither side refers to the other when
    // the pet is deleted.
    CHAR_setPtr<Chara>(pet, CHAR_PET_OWNER_PTR, nullptr);
    CHAR_deleteChara(pet);
    // Sent after the position was emptied, so the client learns that nothing is there; skills are
    // left out, as no pet remains to have them.
    CHAR_sendIsSy(gm, position, kIsSyAll);
    CHAR_sendPetData(gm, position);
}

int allocField(const Chara* pet, int shift) {
    // Shifting as unsigned keeps a set top bit from spreading. With 10 stored at bit 24 and 5 at
    // bit 6, the value is 167772480: shift 24 gives 10 and shift 6 gives 5.
    return (static_cast<uint32_t>(pet->data[CHAR_ALLOCPOINT]) >> shift) & kAllocMask;
}

}  // namespace

void CHAR_CHAT_DEBUG_makepet(Chara* gm, const char* args) {
    const int enemyId = UTIL_atoiClamped(args);
    int row = -1;
    // The search ends at the first row with this id, so a later duplicate is never used. An
    // unknown id ends the command without a reply.
    for (int i = 0; i < ENEMY_getEnemyNum() && row == -1; ++i)
        if (ENEMY_getEnemy(i)->data[ENEMY_ID] == enemyId) row = i;
    if (row == -1) return;
    Chara* pet = petFromEnemy(gm, row, 0);
    if (!pet) {
        CHATREPLY_sayMessageSized(gm, kMadeLineSize, kWhite, MSG_MAKEFAILED);
        return;
    }
    CHATREPLY_sayMessageSized(gm, kMadeLineSize, kWhite, MSG_MADE, pet->data[CHAR_INDEX]);
    // The level at which the pet was obtained is copied from its level now, so it has to follow
    // creation.
    pet->data[CHAR_PET_GETLV] = pet->data[CHAR_LV];
    const int position = positionOf(gm, pet);
    if (position != -1) sendPet(gm, position);
}

void CHAR_CHAT_DEBUG_putpet(Chara* gm, const char* args) {
    PET_dropPet(gm, UTIL_atoiClamped(args), -1, -1, -1, -1);
}

void CHAR_CHAT_DEBUG_makerandpet(Chara* gm, const char*) {
    // The empty positions are counted before anything is made, and that count fixes the number of
    // attempts: with two of five positions taken, three pets are tried.
    int empty = 0;
    for (int p = 0; p < CHAR_MAXPETHAVE; ++p)
        if (!CHAR_getPet(gm, p)) ++empty;
    if (empty == 0) {
        CHATREPLY_sayMessageSized(gm, kLineSize, kWhite, MSG_MAKEFAILED);
        return;
    }
    for (int made = 0; made < empty; ++made) {
        const int level = randomPetLevel(made);
        Chara* pet = petFromEnemy(gm, randomEnemyRow(), level);
        if (!pet) {
            CHATREPLY_sayMessageSized(gm, kLineSize, kWhite, MSG_MAKEFAILED);
            return;
        }
        CHATREPLY_sayMessageSized(gm, kLineSize, kWhite, MSG_MADENAMED, CHAR_getChar(pet, CHAR_NAME),
                                  pet->data[CHAR_INDEX]);
        pet->data[CHAR_PET_GETLV] = pet->data[CHAR_LV];
    }
    // Refreshes every carried pet, including those held before the command.
    for (int p = 0; p < CHAR_MAXPETHAVE; ++p)
        if (CHAR_getPet(gm, p)) sendPet(gm, p);
}

void CHAR_CHAT_DEBUG_petexp(Chara* gm, const char* args) {
    const int position = CHATREPLY_intField(args, 1);
    // A position out of range ends the command silently, while a valid position without a usable
    // pet gets an answer.
    if (!petPosition(position)) return;
    Chara* pet = validPet(gm, position);
    if (!pet) {
        CHATREPLY_say(gm, "petposition err", kWhite);
        return;
    }
    const int exp = CHATREPLY_intField(args, 2);
    pet->data[CHAR_EXP] = exp;
    CHAR_sendIsSy(gm, position, kIsSyAll);
    CHATREPLY_sayLine(gm, kWhite, "pet[%d] exp = %d", position, exp);
}

void CHAR_CHAT_DEBUG_exchangepet(Chara* gm, const char* args) {
    // A pet that a battle entry still holds is neither moved nor replaced.
    if (!CHATREPLY_isPlayer(gm) || gm->data[CHAR_BATTLEMODE] != 0) return;
    const int position = CHATREPLY_intField(args, 1);
    if (!petPosition(position)) {
        // A position of -1 gets only the chat reply; other bad numbers also leave a console line.
        if (position != -1) CONSOLE_printf("err %s:%d \n", __FILE__, __LINE__);
        CHATREPLY_say(gm, "invalid pet place", kYellow);
        return;
    }
    const int place = CHATREPLY_intField(args, 2);
    if (place < 0 || place >= CHAR_poolPetNum()) {
        if (place != -1) CONSOLE_printf("err %s:%d \n", __FILE__, __LINE__);
        CHATREPLY_say(gm, "invalid pool pet place", kYellow);
        return;
    }
    CharaPlayerExt* ext = CHAR_getPlayerExt(gm);
    Chara* carried = CHAR_getPet(gm, position);
    // Both pointers are read before either place is written, or one pet would be lost. Either may
    // be null, so the same command also moves a pet into an empty pool place or out into an empty
    // position.
    Chara* pooled = ext->poolPets[place];
    // The carried pet's walking, riding and fighting marks go with it into the pool.
    CHAR_setPetOrPoolPet(gm, position, pooled);
    if (pooled) {
        // The pet comes last in the client's list of carried pets.
        int highest = 0;
        // The position being filled is skipped because its number belongs to the pet that left. If
        // the other pets have 2 and 5, the newcomer gets 6; with no others it gets 1.
        for (int p = 0; p < CHAR_MAXPETHAVE; ++p)
            if (p != position && ext->pets[p] && ext->petSeqNo[p] > highest) highest = ext->petSeqNo[p];
        ext->petSeqNo[position] = highest + 1;
    }
    ext->poolPets[place] = carried;
    sendPet(gm, position);
    CHATREPLY_sayLine(gm, kWhite, "exchange [%d] <-> [%d]", position, place);
}

void CHAR_CHAT_DEBUG_delpet(Chara* gm, const char* args) {
    // A pet that a battle entry still holds is not freed under it.
    if (!CHATREPLY_isPlayer(gm) || gm->data[CHAR_BATTLEMODE] != 0) return;
    // Tested before the text is read as a number; only the first three characters count.
    if (std::strncmp(args, "all", 3) == 0) {
        for (int p = 0; p < CHAR_MAXPETHAVE; ++p)
            if (Chara* pet = validPet(gm, p)) deletePet(gm, p, pet);
        return;
    }
    const int position = UTIL_atoiClamped(args);
    if (!petPosition(position)) {
        CHAR_sendSystemMessage(gm, TRANSLATE_getText(MSG_BADINDEX));
        CHAR_sendSystemMessage(gm, kDelPetUsage);
        return;
    }
    // A valid position without a usable pet ends the command with no reply.
    if (Chara* pet = validPet(gm, position)) deletePet(gm, position, pet);
}

void CHAR_CHAT_DEBUG_petinfo(Chara* gm, const char* args) {
    const Chara* pet = validPet(gm, CHATREPLY_intField(args, 1));
    if (!pet) {
        CHATREPLY_sayStored(gm, MSG_NOPET, kYellow);
        return;
    }
    const int32_t* d = pet->data;
    CHATREPLY_sayLine(gm, kYellow, "name:%s i:%d B:%d BB:%d LV:%d EXP:%d MakeSeq:%d",
                      CHAR_getChar(pet, CHAR_NAME), d[CHAR_INDEX], d[CHAR_BASEIMAGENUMBER],
                      d[CHAR_BASEBASEIMAGENUMBER], d[CHAR_LV], d[CHAR_EXP], d[CHAR_MAKESEQ]);
    CHATREPLY_sayLine(gm, kWhite, "HP/MHP:%d/%d FP/MFP:%d/%d Inj:%d Map:%d Fl:%d X:%d Y:%d Dir:%d",
                      d[CHAR_HP], d[CHAR_MAXHP], d[CHAR_FP], d[CHAR_MAXFP], d[CHAR_INJURY], d[CHAR_MAPID],
                      d[CHAR_FLOOR], d[CHAR_X], d[CHAR_Y], d[CHAR_DIR]);
    // These five values are stored in hundredths and the division drops the remainder, so 1250 is
    // shown as 12.
    CHATREPLY_sayLine(gm, kYellow, "Vi:%d St:%d Tg:%d Dx:%d Mag:%d", d[CHAR_VITAL] / 100, d[CHAR_STR] / 100,
                      d[CHAR_TOUGH] / 100, d[CHAR_QUICK] / 100, d[CHAR_MAGIC] / 100);
    CHATREPLY_sayLine(gm, kWhite, "fVi:%d fSt:%d fTg:%d fDx:%d fRec:%d fMag:%d", d[CHAR_CURRENTVITAL],
                      d[CHAR_CURRENTSTR], d[CHAR_CURRENTTOUGH], d[CHAR_CURRENTQUICK], d[CHAR_RAWRECOVERY],
                      d[CHAR_CURRENTMAGIC]);
    CHATREPLY_sayLine(gm, kYellow, "Atk:%d Def:%d Rec:%d Agility:%d Mag:%d", d[CHAR_ATTACK], d[CHAR_DEFENCE],
                      d[CHAR_RECOVERY], d[CHAR_AGILITY], d[CHAR_SPIRIT]);
    // The fields are unpacked from the top down, at shifts 24, 18, 12, 6 and 0.
    CHATREPLY_sayLine(gm, kWhite, "AlVit:%d AlStr:%d AlTgh:%d AlQui:%d AlMgc:%d",
                      allocField(pet, 4 * kAllocBits), allocField(pet, 3 * kAllocBits),
                      allocField(pet, 2 * kAllocBits), allocField(pet, kAllocBits), allocField(pet, 0));
    CHATREPLY_sayLine(gm, kYellow, "Cri:%d Cnt:%d ItmLim:%d Tribe:%d", d[CHAR_CRITICAL], d[CHAR_COUNTER],
                      d[CHAR_ITEMLIMIT], d[CHAR_CURRENTTRIBE]);
    CHATREPLY_sayLine(gm, kWhite, "wCri:%d wCnt:%d wHit:%d wAv:%d", d[CHAR_CURRENTCRITICAL],
                      d[CHAR_CURRENTCOUNTER], d[CHAR_CURRENTHITRATE], d[CHAR_CURRENTAVOID]);
    CHATREPLY_sayLine(gm, kYellow, "DeadC:%d DamageC:%d KillPetC:%d", d[CHAR_DEADCOUNT], d[CHAR_DAMAGECOUNT],
                      d[CHAR_KILLPETCOUNT]);
    CHATREPLY_sayLine(gm, kWhite, "AtE:%d AtWat:%d AtF:%d AtWnd:%d", d[CHAR_CURRENTEARTH],
                      d[CHAR_CURRENTWATER], d[CHAR_CURRENTFIRE], d[CHAR_CURRENTWIND]);
    // The last line reads fields that belong to pets, so it is left out for any other kind of
    // character.
    if (d[CHAR_WHICHTYPE] != CHAR_TYPEPET) return;
    CHATREPLY_sayLine(gm, kYellow,
                      "ModLoyalty: [%d] VariableLoyalty:[%d] Slot:[%d] PetGetLv: [%d] Rare[%d] PetRank[%d] "
                      "LevelupRandomPattern[%d] PetId[%d] FixLoyalty[%d]",
                      d[CHAR_PET_MODLOYALTY], d[CHAR_PET_VARIABLELOYALTY], d[CHAR_PET_SLOT],
                      d[CHAR_PET_GETLV], d[CHAR_PET_RARE], d[CHAR_PET_RANK], d[CHAR_PET_LEVELUPRANDOMPATTERN],
                      d[CHAR_PET_ID], d[CHAR_PET_LOYALTY]);
}

void CHAR_CHAT_DEBUG_loyalty(Chara* gm, const char* args) {
    const int position = CHATREPLY_intField(args, 1);
    // A caller who is not a player is treated like a missing pet, so both cases share the reply
    // below.
    Chara* pet = CHATREPLY_isPlayer(gm) ? validPet(gm, position) : nullptr;
    if (!pet) {
        CHATREPLY_sayStored(gm, MSG_NOPET, kYellow);
        return;
    }
    int loyalty = CHATREPLY_intField(args, 2);
    // Limits the value to -10000 through 10000: 20000 is stored as 10000, and -15000 as -10000.
    if (loyalty > kLoyaltyMax) loyalty = kLoyaltyMax;
    if (loyalty < -kLoyaltyMax) loyalty = -kLoyaltyMax;
    pet->data[CHAR_PET_VARIABLELOYALTY] = loyalty;
    // Runs after the new value is stored and before the client is told, so that what is sent rests
    // on updated parameters.
    CHAR_updateParameters(pet);
    CHAR_sendIsSy(gm, position, kIsSyLoyalty);
    CHATREPLY_sayLine(gm, kYellow, "VariableLoyalty=%d ", loyalty);
}

void CHAR_CHAT_DEBUG_putpetloyalty(Chara* gm, const char*) {
    int raised = 0;
    // Walks the world's objects, so a pet that has no object there is not reached. A table that
    // does not exist yet gives a count of zero.
    for (int i = 0; ObjectTable && i < ObjectTableNum; ++i) {
        const ObjectRecord& o = ObjectTable[i];
        if (o.type != OBJTYPE_CHARA) continue;
        Chara* c = CHAR_getCharPointer(o.index);
        if (!c || !c->data[CHAR_USE] || c->data[CHAR_WHICHTYPE] != CHAR_TYPEPET) continue;
        // Loyalty is only ever raised here: 7000 stays as it is, -200 becomes 5000, and only
        // changed pets are counted.
        if (c->data[CHAR_PET_VARIABLELOYALTY] >= kLoyaltyRaised) continue;
        c->data[CHAR_PET_VARIABLELOYALTY] = kLoyaltyRaised;
        ++raised;
    }
    CHATREPLY_sayMessageSized(gm, kLineSize, kYellow, MSG_LOYALTYRAISED, raised);
}

void CHAR_CHAT_DEBUG_petlogflg(Chara* gm, const char* args) {
    char word[256];
    UTIL_GETFIELD(args, " ", 1, word, sizeof word);
    // The word must match exactly in lower case; anything else, an empty word included, leaves the
    // flag alone and brings up the hint.
    if (std::strcmp(word, "on") == 0) {
        PetLogFlag = 1;
        CHAR_sendSystemMessage(gm, "PetLog ON");
    } else if (std::strcmp(word, "off") == 0) {
        PetLogFlag = 0;
        CHAR_sendSystemMessage(gm, "PetLog OFF");
    } else {
        CHAR_sendSystemMessage(gm, TRANSLATE_getText(MSG_ONOROFF));
    }
}

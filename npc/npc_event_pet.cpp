// The event-script commands that give the talking player a pet made from an enemy row, or take one of
// its pets away by pet id and a level bound.

#include <cstdint>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_pool.h"
#include "char/char_send.h"
#include "char/char_services.h"
#include "char/char_status.h"
#include "char/enemy.h"
#include "char/pet.h"
#include "core/random.h"
#include "npc/npc_event.h"

namespace {

constexpr int kMsgGivePet = 1107;       // "error:GivePet指令错误"
constexpr int kMsgNoPetMade = 1108;     // "error:无法制造宠物"
constexpr int kMsgKillPetH = 1109;      // "error:KillPetH指令错误"
constexpr int kMsgNoPetTaken = 1110;    // "error:无法删除宠物"
constexpr int kMsgKillPetL = 1111;      // "error:KillPetL指令错误"
constexpr int kMsgNothingDrawn = 1125;  // "error:随机的Bug"
constexpr int kMsgGotPet = 1212;        // "获得了 %s 。"
constexpr int kMsgGavePet = 1213;       // "交出了 %s 。"

constexpr const char kLogAdd[] = "npc_event.c:EventAdd";
constexpr const char kLogDel[] = "npc_event.c:EventDel";

constexpr int kIsSyAll = -1;
constexpr int kIsSyStatus = 0x1000000;  // the slot's status text of the pet

// The level bounds the two remove commands start with.
constexpr int kKillPetHBound = 1;
constexpr int kKillPetLBound = 9999;

// ---- random pet lists ---------------------------------------------------------------------------------
struct PetListEntry {
    int enemyId;
    int weight;
};
struct PetList {
    PetListEntry entry[EVENT_PET_LIST_MAX];
    int count = 0;
};

// "(" id ["%" weight] {"," id ["%" weight]} ")" at the cursor; false for a malformed or too long list
// (a negative weight is malformed, as in the item lists).
bool takePetList(char** cursor, PetList& list) {
    char* p = *cursor;
    if (*p != '(') return false;
    ++p;
    for (;;) {
        PetListEntry e{0, 1};
        if (!NPC_EventTakeNumber(&p, &e.enemyId)) return false;
        if (*p == '%') {
            ++p;
            if (!NPC_EventTakeNumber(&p, &e.weight) || e.weight < 0) return false;
        }
        if (list.count >= EVENT_PET_LIST_MAX) return false;
        list.entry[list.count++] = e;
        if (*p == ')') break;
        if (*p != ',') return false;
        ++p;
    }
    *cursor = p + 1;
    return true;
}

// The entry whose running total of weights first reaches a roll of 1 to the total; false when the
// weights leave nothing to roll.
bool drawFromList(const PetList& list, int* enemyId) {
    int64_t total = 0;
    for (int i = 0; i < list.count; ++i) total += list.entry[i].weight;
    if (total < 1 || total > INT32_MAX) return false;
    const int r = UTIL_random(1, static_cast<int>(total));
    int64_t running = 0;
    for (int i = 0; i < list.count; ++i) {
        running += list.entry[i].weight;
        if (running >= r) {
            *enemyId = list.entry[i].enemyId;
            return true;
        }
    }
    return false;
}

// The enemy row of an enemy id, or -1.
int findEnemyRow(int enemyId) {
    const int n = ENEMY_getEnemyNum();
    for (int i = 0; i < n; ++i) {
        const EnemyRecord* e = ENEMY_getEnemy(i);
        if (e && e->data[ENEMY_ID] == enemyId) return i;
    }
    return -1;
}

// The notice of a pet given or taken: the catalogue text, or a message-text override, with its name.
void tellPet(Chara* talker, const Chara* pet, int catalogueId, const EventNoticeText& notice) {
    NPC_EventSendNotice(talker, catalogueId, notice, CHAR_getUseName(pet));
}

// A pet of the enemy row in one of the talker's pet slots, with its slot; null when none could be made or
// placed, and then nothing made is left in use.
Chara* makePet(Chara* talker, int row, int* slot) {
    const EnemyRecord* templ = ENEMY_getEnemy(row);
    const int level = UTIL_random(templ->data[ENEMY_LVMIN], templ->data[ENEMY_LVMAX]);
    Chara* enemy = ENEMY_createEnemy(-1, row, level, 0);
    if (!enemy) return nullptr;
    Chara* pet = PET_createPetFromEnemy(talker, enemy);
    CHAR_freeChara(enemy);
    if (!pet) return nullptr;
    *slot = CHAR_getPetSlot(pet);
    if (*slot < 0) {
        CHAR_freeChara(pet);
        return nullptr;
    }
    return pet;
}

// ---- taking a pet away --------------------------------------------------------------------------------
struct KillPetRule {
    int error;
    int bound;
    bool atLeast;  // the pet's level at least the bound ("killpeth"), else at most it
};
constexpr KillPetRule kKillPetH{kMsgKillPetH, kKillPetHBound, true};
constexpr KillPetRule kKillPetL{kMsgKillPetL, kKillPetLBound, false};

// The first pet slot holding a pet of the id whose level keeps the bound, or -1.
int findPet(Chara* talker, int petId, int bound, bool atLeast) {
    for (int k = 0; k < CHAR_MAXPETHAVE; ++k) {
        Chara* pet = CHAR_getPet(talker, k);
        if (!pet || !CHAR_CheckCharPointer(pet) || pet->data[CHAR_PET_ID] != petId) continue;
        const int level = pet->data[CHAR_LV];
        if (atLeast ? level >= bound : level <= bound) return k;
    }
    return -1;
}

void removePet(Chara* talker, int k, const EventNoticeText& notice) {
    Chara* pet = CHAR_getPet(talker, k);
    PET_logAction(talker, pet, kLogDel);
    tellPet(talker, pet, kMsgGavePet, notice);
    NPC_EventReleasePet(talker, k);
    CHAR_freeChara(pet);
}

int killPet(const KillPetRule& rule, EventCmdCall& call, char** args) {
    char* p = *args;
    int petId = 0;
    if (!NPC_EventTakeNumber(&p, &petId)) return NPC_EventScriptFail(rule.error);
    int bound = rule.bound;
    EventNoticeText notice;
    while (*p == ',') {
        ++p;
        if (NPC_EventTakeNoticeText(&p, &notice)) continue;
        if (!NPC_EventTakeNumber(&p, &bound)) return NPC_EventScriptFail(rule.error);
    }
    *args = p;
    const int k = findPet(call.talker, petId, bound, rule.atLeast);
    if (k < 0) return NPC_EventScriptFail(kMsgNoPetTaken);
    removePet(call.talker, k, notice);
    return EVENT_CMD_GOON;
}

}  // namespace

Chara* NPC_EventReleasePet(Chara* owner, int slot) {
    Chara* pet = CHAR_getPet(owner, slot);
    if (!pet) return nullptr;
    // The bank's pet setter releases a carried pet it overwrites; an empty place overwrites this one.
    CHAR_setPetOrPoolPet(owner, slot, nullptr);
    CHAR_sendIsSy(owner, slot, kIsSyStatus);
    return pet;
}

int NPC_EventCmdGivePet(EventCmdCall& call, char** args) {
    char* p = *args;
    PetList list;
    int enemyId = 0;
    const bool fromList = *p == '(';
    if (fromList ? !takePetList(&p, list) : !NPC_EventTakeNumber(&p, &enemyId))
        return NPC_EventScriptFail(kMsgGivePet);
    EventNoticeText notice;
    if (*p == ',') {
        ++p;
        if (!NPC_EventTakeNoticeText(&p, &notice)) return NPC_EventScriptFail(kMsgGivePet);
    }
    *args = p;
    if (fromList && !drawFromList(list, &enemyId)) {
        NPC_EventScriptError(kMsgNothingDrawn);
        return NPC_EventScriptFail(kMsgGivePet);
    }
    const int row = findEnemyRow(enemyId);
    if (row < 0) return NPC_EventScriptFail(kMsgNoPetMade);
    Chara* talker = call.talker;
    int k = -1;
    Chara* pet = makePet(talker, row, &k);
    if (!pet) return NPC_EventScriptFail(kMsgNoPetMade);
    pet->data[CHAR_PET_GETLV] = pet->data[CHAR_LV];
    CHAR_updateParameters(pet);
    CHAR_sendPetLevelUpPoint(talker, k, 1);
    PET_logAction(talker, pet, kLogAdd);
    tellPet(talker, pet, kMsgGotPet, notice);
    CHAR_sendIsSy(talker, k, kIsSyAll);
    CHAR_sendPetData(talker, k);
    CHAR_sendPetSkills(talker, k);
    return EVENT_CMD_GOON;
}

int NPC_EventCmdKillPetH(EventCmdCall& call, char** args) {
    return killPet(kKillPetH, call, args);
}

int NPC_EventCmdKillPetL(EventCmdCall& call, char** args) {
    return killPet(kKillPetL, call, args);
}

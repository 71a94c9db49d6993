// Handlers of the client's battle messages: the battle command text of "Rg", the battle-state
// reset after a battle ("eL") and the request to leave a battle ("NgMy").

#include <cstdio>
#include <cstring>

#include "battle/battle_action.h"
#include "battle/battle_command.h"
#include "battle/battle_services.h"
#include "battle/battle_status.h"
#include "battle/battle_turn.h"
#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_tech.h"
#include "lua/lua_services.h"
#include "net/connect.h"
#include "net/kwel_dispatch.h"
#include "skill/skill_services.h"
#include "skill/tech.h"

namespace {

constexpr int kAssortBattle = 1;
constexpr int kAssortMagic = 3;
constexpr int kAssortPetHelp = 4;
constexpr int kTechNormalAttack = 7300;
constexpr int kEquipRecall = 255;  // "Q|" and "M|": put the weapon away, call the pet back

Chara* characterOf(int fd) {
    if (!CONNECT_checkFd(fd)) return nullptr;
    Chara* c = ConnectTable[fd].chara;
    return c && CHAR_CheckCharPointer(c) ? c : nullptr;
}

bool valid(const Chara* c) {
    return c && CHAR_CheckCharPointer(c);
}

// The battle pet of the player's battle-pet slot (0-4), or null.
Chara* battlePet(Chara* c) {
    const int slot = c->data[CHAR_DEFAULTPET];
    if (slot < 0 || slot >= CHAR_MAXPETHAVE) return nullptr;
    Chara* pet = CHAR_getPet(c, slot);
    return valid(pet) ? pet : nullptr;
}

// The pet the player rides when its riding slot names a valid pet, else the player.
Chara* actorOf(Chara* c) {
    const int slot = c->data[CHAR_RIDEPET];
    if (slot < 0 || slot >= CHAR_MAXPETHAVE) return c;
    Chara* pet = CHAR_getPet(c, slot);
    return valid(pet) ? pet : c;
}

// Hexadecimal numbers separated by "|"; every number that cannot be read is -1. The count read.
int readNumbers(const char* text, int* out, int n) {
    for (int i = 0; i < n; ++i) out[i] = -1;
    unsigned v[3] = {0, 0, 0};
    int got = 0;
    if (n == 1) got = std::sscanf(text, "%X", &v[0]);
    if (n == 2) got = std::sscanf(text, "%X|%X", &v[0], &v[1]);
    if (n == 3) got = std::sscanf(text, "%X|%X|%X", &v[0], &v[1], &v[2]);
    if (got < 0) got = 0;
    for (int i = 0; i < got; ++i) out[i] = static_cast<int>(v[i]);
    return got;
}

// Whether a target fits a technique's target mask (all bits for no technique): single entries,
// rows, a side or everybody by the mask's first such bit; no such bit lets any target pass.
bool targetFits(int techIndex, int target) {
    const int mask = techIndex < 0 ? -1 : TECH_getInt(techIndex, TECH_TARGET);
    if (mask & 0x40) return target >= 0 && target <= 19;
    if (mask & 0x80) return target >= 20 && target <= 39;
    if (mask & 0x100) return target == 40 || target == 41;
    if (mask & 0x200) return target == 42;
    return true;
}

// "S|" skill slot "|" technique slot "|" target: a technique of the player's own skills.
void skillCommand(Chara* c, const char* text, const char* args) {
    int n[3];
    const int got = readNumbers(args, n, 3);
    const int skillSlot = n[0];
    const int techSlot = n[1];
    int target = n[2];
    if (got < 3 || target > 42) target = -1;

    // Only a skill slot the last command request offered is taken.
    if (skillSlot < 0 || skillSlot > 30 || !(BATTLE_getRequestedSkillMask(c, 0) & (1 << skillSlot))) {
        BATTLE_SetCommand(c, 0, target, -1);
        return;
    }
    const int skillId = CHAR_getSkillId(__FILE__, __LINE__, c, skillSlot);
    int ok;
    bool usable = false;
    int techIndex = -1;
    bool skipTech = false;
    if (skillId < 0) {
        ok = BATTLE_checkSkillWeapon(c, -1);
    } else {
        const int skillRow = SKILL_getSkillIndex(skillId);
        const int assort = SKILL_getInt(skillRow, SKILL_WHICHASSORT);
        ok = BATTLE_checkSkillWeapon(c, skillRow);
        usable = assort == kAssortBattle || assort == kAssortMagic || assort == kAssortPetHelp;
        skipTech = assort == kAssortPetHelp;
    }
    if (!skipTech) {
        techIndex = TECH_getTechIndex(CHAR_getTechId(__FILE__, __LINE__, c, skillSlot, techSlot));
        int level = c->data[CHAR_LV];
        if (c->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER && c->data[CHAR_LEVELCAP] < level)
            level = c->data[CHAR_LEVELCAP];
        // A battle skill's weapon is checked again when its technique enters the command; here only
        // the technique and the level it needs count.
        ok = techIndex >= 0 && level >= 10 * TECH_getInt(techIndex, TECH_NECESSARYLV) - 10;
    }
    if (!targetFits(techIndex, target)) {
        BATTLE_SetCommand(c, 0, target, -1);
        return;
    }
    if (ok && usable) ok = TECH_useTech(c, skillSlot, techSlot, target, text);
    if (!ok) BATTLE_SetCommand(c, 0, target, -1);
}

// The default command of the pet aimed at `target` (only the target and the choice when it already
// has a command).
void petDefault(Chara* pet, int target) {
    if (pet->data[CHAR_BATTLECOM1] == -1) {
        BATTLE_setDefaultCommand(pet, target);
    } else {
        pet->data[CHAR_BATTLECOM2] = target;
        pet->data[CHAR_BATTLEMODE] = BATTLE_CHARMODE_C_OK;
    }
}

// "W|" technique slot "|" target: a command for the player's battle pet.
void petCommand(Chara* c, const char* text, const char* args) {
    Chara* pet = battlePet(c);
    if (!pet) return;
    int n[2];
    const int got = readNumbers(args, n, 2);
    const int slot = n[0];
    const int target = n[1];
    if (got < 2 || target == -1 || target == 255) {
        petDefault(pet, target);
        return;
    }
    // Only a technique slot the last command request offered is taken.
    if (slot < 0 || slot >= 10 || !(BATTLE_getRequestedSkillMask(c, 1) & (1 << slot))) {
        petDefault(pet, target);
        return;
    }
    const int techId = CHAR_getSlotTechId(__FILE__, __LINE__, pet, slot);
    const int techIndex = TECH_getTechIndex(techId);
    // The price of the technique chosen (the pet has no current technique before its command).
    const bool enoughFp = pet->data[CHAR_FP] >= BATTLE_calcTechFpCost(pet, techId);
    if (techIndex < 0 || !enoughFp || !targetFits(techIndex, target) ||
        !TECH_useTech(pet, slot, 0, target, text)) {
        petDefault(pet, target);
    }
}

// One command text (the part after "Rg ").
void battleCommand(Chara* c, const char* text) {
    Chara* actor = actorOf(c);
    int n[2];
    if (std::strncmp(text, "S|", 2) == 0) {
        skillCommand(c, text, text + 2);
    } else if (std::strncmp(text, "W|", 2) == 0) {
        petCommand(c, text, text + 2);
    } else if (std::strncmp(text, "H|", 2) == 0) {
        readNumbers(text + 2, n, 1);
        const int target = n[0] > 19 ? -1 : n[0];
        if (!BATTLE_checkPosition(actor, target))
            BATTLE_SetCommand(actor, 0, target, -1);
        else if (!BATTLE_rollPassiveTech(actor, kTechNormalAttack, target))
            BATTLE_SetCommand(actor, 4, target, -1);
    } else if (std::strncmp(text, "Q|", 2) == 0) {
        readNumbers(text + 2, n, 1);
        const int slot = n[0];
        const bool bag = slot > 7 && slot < c->data[CHAR_BATTLEITEMLIMIT] && slot < c->data[CHAR_ITEMLIMIT];
        if (bag || slot == kEquipRecall)
            BATTLE_SetCommand(actor, 3, slot, -1);
        else
            BATTLE_SetCommand(actor, 0, -1, -1);
    } else if (std::strncmp(text, "M|", 2) == 0) {
        readNumbers(text + 2, n, 1);
        if ((n[0] >= 0 && n[0] <= 4) || n[0] == kEquipRecall)
            BATTLE_SetCommand(actor, 7, n[0], -1);
        else
            BATTLE_SetCommand(actor, 0, -1, -1);
    } else if (std::strncmp(text, "I|", 2) == 0) {
        readNumbers(text + 2, n, 2);
        const int slot = n[0];
        const int target = n[1] > 42 ? -1 : n[1];
        if (slot > 7 && slot <= c->data[CHAR_BATTLEITEMLIMIT])
            BATTLE_SetCommand(actor, 9, target, slot);
        else
            BATTLE_SetCommand(actor, 0, target, -1);
    } else if (text[0] == 'P') {
        BATTLE_SetCommand(actor, actor->data[CHAR_BATTLECOM1] == 2 ? 0 : 2, -1, -1);
    } else if (text[0] == 'N') {
        if (c->data[CHAR_BATTLEWATCH] == 1)
            c->data[CHAR_BATTLEMODE] = BATTLE_CHARMODE_C_OK;
        else
            BATTLE_SetCommand(actor, 0, -1, -1);
    } else if (text[0] == 'G') {
        BATTLE_SetCommand(actor, 1, -1, -1);
    } else if (text[0] == 'E') {
        BATTLE_SetCommand(actor, 6, -1, -1);
    } else if (text[0] == 'U') {
        BATTLE_leaveByClient(c);
    } else if (std::strncmp(text, "R|", 2) == 0) {
        if (readNumbers(text + 2, n, 1) < 1 || n[0] == -1)
            BATTLE_SetCommand(actor, 0, -1, -1);
        else
            BATTLE_SetCommand(actor, 3000, n[0], -1);
    }
}

// What the auto-battle step made of the message.
enum class AutoBattle { Off, Stop, Decided };

// Auto-battle: the client fights for the player. Off when the command text is to be read; Stop when
// the message ends here; Decided when the player and its pet were decided for the client.
AutoBattle autoBattle(int fd, Chara* c, int battle) {
    if (!CHAR_getWorkFlg(__FILE__, __LINE__, c, CHAR_WORKFLG_AUTOBATTLE)) return AutoBattle::Off;
    Connect& conn = ConnectTable[fd];
    conn.autoBattleToggle = conn.autoBattleToggle ? 0 : 1;
    if (conn.autoBattleToggle == 0) return AutoBattle::Stop;
    if (CHAR_getWorkFlg(__FILE__, __LINE__, c, CHAR_WORKFLG_AUTOBATTLEREADY)) return AutoBattle::Stop;
    CHAR_setWorkFlg(__FILE__, __LINE__, c, CHAR_WORKFLG_AUTOBATTLEREADY, 1);
    const int def = 0;
    if (NPC_Lua_CallEvent2(Script_Lua, LuaEvent::AutoBattleCommandEvent, &def, battle, c->data[CHAR_INDEX]) !=
        0)
        return AutoBattle::Stop;
    // The client fights for the player and its pet: both count as decided, their command (kind and
    // target) cleared.
    c->data[CHAR_BATTLEMODE] = BATTLE_CHARMODE_C_OK;
    c->data[CHAR_BATTLECOM1] = 0;
    c->data[CHAR_BATTLECOM2] = -1;
    if (Chara* pet = battlePet(c)) {
        pet->data[CHAR_BATTLEMODE] = BATTLE_CHARMODE_C_OK;
        pet->data[CHAR_BATTLECOM1] = 0;
        pet->data[CHAR_BATTLECOM2] = -1;
    }
    return AutoBattle::Decided;
}

}  // namespace

// Rg <command:s>: one battle command of a player in a battle.
void kwelproto_Rg_recv(int fd, const KwelArgs& a) {
    Chara* c = characterOf(fd);
    if (!c || c->data[CHAR_WHICHTYPE] != CHAR_TYPEPLAYER) return;
    const int battle = c->data[CHAR_BATTLEINDEX];
    if (battle < 0 || battle >= BattleNum) return;
    const AutoBattle automatic = autoBattle(fd, c, battle);
    if (automatic == AutoBattle::Stop) return;
    if (automatic == AutoBattle::Off) battleCommand(c, a.s(1));
    BATTLE_sendEntryStatus(battle);
}

// eL <unused:i>: the client is back on the map after a battle.
void kwelproto_eL_recv(int fd, const KwelArgs&) {
    if (Chara* c = characterOf(fd)) BATTLE_ResetCharaBattleState(c);
}

// NgMy <unused:i>: the player asks to leave its battle.
void kwelproto_NgMy_recv(int fd, const KwelArgs&) {
    if (Chara* c = characterOf(fd)) BATTLE_leaveByClient(c);
}

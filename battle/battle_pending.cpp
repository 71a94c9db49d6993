// Least forms of the parts of the battle engine, and of their neighbours, that the turn, the action
// dispatch and the attack loops call before those parts are built: each does nothing or answers
// the value that changes nothing.

#include <climits>
#include <cstdio>
#include <cstring>

#include "battle/battle_action.h"
#include "battle/battle_attack.h"
#include "battle/battle_roll.h"
#include "battle/battle_services.h"
#include "battle/battle_target.h"
#include "battle/battle_turn.h"
#include "item/item_handlers.h"
#include "char/char_base.h"
#include "char/char_services.h"
#include "core/console.h"
#include "core/random.h"
#include "core/setup_config.h"
#include "lua/lua_item_events.h"
#include "net/kwel_send.h"
#include "skill/tech.h"

// Only whether the file can be read: a reload of a file that went missing fails and keeps what was
// read before.
int BATTLE_ReadRssFile() {  // PENDING(battle): the 32 resistance columns of each row into the resistance
                            // table
    FILE* f = std::fopen(SetupConfig.rssfile, "rb");
    if (!f) {
        CONSOLE_printf("file open error\n");
        return 0;
    }
    std::fclose(f);
    return 1;
}

void BATTLE_changePosition(BattleActionItem*, int, int, int, int) {}  // PENDING(battle)

// Filled once the character keeps its watch link (char keeps none yet): the linked watcher then
// watches the player's new battle through BATTLE_CreateWatchBattle.
void BATTLE_startLinkedWatch(Chara*) {}  // PENDING(battle): BATTLE_CreateWatchBattle for the linked watcher

void BATTLE_EnemyTalk(int, int, int) {}  // PENDING(battle): enemy speech
// PENDING(char): the loyalty the owner's pet-training skill adds on each change
void CHAR_addPetLoyalty(Chara* pet, int delta) {
    if (!CHAR_CheckCharPointer(pet)) return;
    const long v = static_cast<long>(CHAR_getInt(pet, CHAR_PET_VARIABLELOYALTY)) + delta;
    CHAR_setInt(pet, CHAR_PET_VARIABLELOYALTY, static_cast<int>(v < -10000 ? -10000 : v > 10000 ? 10000 : v));
}

void PET_dismountRidePet(Chara*) {}      // PENDING(skill): the end of riding outside battle
int CHAR_setRidePet(Chara*, int, int) {  // PENDING(char): mounting a ride pet
    return 0;
}
void CHAR_resetBattleCommandMemory(Chara*) {}  // PENDING(char): the player block keeps no command memory yet

// PENDING(battle): the routines of the command kinds outside the normal attack; each action does nothing
void BATTLE_EquipChange(int, int) {}                  // PENDING(battle): equipment change in battle
void BATTLE_Escape(int, int) {}                       // PENDING(battle): escape
void BATTLE_PetSwitch(int, int) {}                    // PENDING(battle): the pet action
void BATTLE_DetectEnemy(int, int) {}                  // PENDING(battle): tactical skills
void BATTLE_UrgentAllowance(int, int) {}              // PENDING(battle): tactical skills
void BATTLE_UrgentMedic(int, int) {}                  // PENDING(battle): tactical skills
void BATTLE_UltimateAttack(int, int) {}               // PENDING(battle): ultimate attack
void BATTLE_PickPocket(int, int) {}                   // PENDING(battle): tactical skills
void BATTLE_ParameterUpDown(int, int) {}              // PENDING(battle): support techniques
void BATTLE_Provocation(int, int) {}                  // PENDING(battle): tactical skills
int BATTLE_HealMagic(int, int, int, int, int, int) {  // PENDING(battle): healing
    return 0;
}
void BATTLE_AttackMagic(int, int, int, int) {}  // PENDING(battle): attack magic
void BATTLE_StatusChange(int, int) {}           // PENDING(battle): support techniques
int BATTLE_StatusRecover(int, int, int) {       // PENDING(battle): status recovery
    return -1;
}
void BATTLE_Revive(int, int, int, int, int, int) {}     // PENDING(battle): revival
void BATTLE_ReflectionBarrier(int, int) {}              // PENDING(battle): reflection and absorption barriers
void BATTLE_TreatType(int, int) {}                      // PENDING(battle): support techniques
void BATTLE_ReverseType(int, int, int) {}               // PENDING(battle): support techniques
void BATTLE_Consentration(int, int, int, int, int) {}   // PENDING(battle): healing
void BATTLE_Steal(int, int) {}                          // PENDING(battle): monster skills
void BATTLE_Dance(BattleActionItem*, int, int, int) {}  // PENDING(battle): dance
void BATTLE_Death(int, int, int) {}                     // PENDING(battle): area and sacrifice magic
void BATTLE_EquipBreakAttack(int, int) {}               // PENDING(battle): monster skills
void BATTLE_Bomb(int, int, int) {}                      // PENDING(battle): area and sacrifice magic
void BATTLE_Sacrifice(int, int, int) {}                 // PENDING(battle): area and sacrifice magic
void BATTLE_EarthQuake(int, int, int) {}                // PENDING(battle): area and sacrifice magic
void BATTLE_Copy(int, int) {}                           // PENDING(battle): support techniques
void BATTLE_Rider(int, int, int) {}                     // PENDING(battle): riding in battle
void BATTLE_RiderBreak(int, int) {}                     // PENDING(battle): rider break
void BATTLE_MagicMissile(int, int) {}                   // PENDING(battle): magic missile
void BATTLE_Acid(int, int) {}                           // PENDING(battle): monster skills
void BATTLE_MonWind(int, int) {}                        // PENDING(battle): monster skills
int BATTLE_Rebirth(int, int, int) {                     // PENDING(battle): rebirth in battle
    return -1;
}

// PENDING(battle): the hit routines of the other attack techniques resolve without a hit
int BATTLE_Forcecut(int, int, int, int) {  // PENDING(battle): attack techniques
    return 0;
}
int BATTLE_GoldAttack(int, int, int, int) {  // PENDING(battle): attack techniques
    return 0;
}
int BATTLE_EnergyDrain(int, int, int, int) {  // PENDING(battle): attack techniques
    return 0;
}
void BATTLE_wearEquipmentOf(Chara*) {}           // PENDING(battle): no equipment wear
int BATTLE_rollEquipmentBreak(Chara*, Chara*) {  // PENDING(battle): no equipment wear
    return 0;
}
void BATTLE_applyEquipmentBreak(Chara*, Chara*) {}    // PENDING(battle): no equipment wear
int BATTLE_findGuildMonsterRoom(GuildRecord*, int) {  // PENDING(guild): guild rooms keep no monsters yet
    return -1;
}
// Item use handlers that the battle code fills (the item data binds them by name).
void ITEM_useSeal(Chara*, Chara*, int, int) {}         // PENDING(battle): the seal card's capture attempt
void ITEM_useMagicAttack(Chara*, Chara*, int, int) {}  // PENDING(battle): the attack-magic item

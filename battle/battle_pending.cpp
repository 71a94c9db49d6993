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

// No watch battle can be made yet: every request is refused.
int BATTLE_CreateWatchBattle(Chara*, int, int) {  // PENDING(battle): watch battles
    return -1;
}
void BATTLE_startLinkedWatch(Chara*) {}  // PENDING(battle): BATTLE_CreateWatchBattle for the linked watcher
// No watch list is kept yet, so no choice names a battle: the answer is the one for a choice without
// a battle.
void BATTLE_answerWatchWindow(Chara* chara, int, int, const char*) {  // PENDING(battle): the watch list
    if (CHAR_CheckCharPointer(chara) && chara->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER)
        kwelproto_dAgg_send(chara->data[CHAR_FD], 0, 0);
}

void BATTLE_EnemyTalk(int, int, int) {}     // PENDING(battle): enemy speech
int BATTLE_getTechOptionDD(Chara* chara) {  // PENDING(battle): technique options in battle, "DD:" unscaled
    if (!chara || chara->data[CHAR_BATTLECOM1] == 9 || chara->data[CHAR_BATTLECOM3] < 0) return -1;
    return TECH_getOptionInt(TECH_getTechIndex(chara->data[CHAR_BATTLECOM3]), "DD:", 0);
}
int BATTLE_getTechOptionAM(Chara* chara) {  // PENDING(battle): technique options in battle, "AN:" to "AM:"
    if (!chara || chara->data[CHAR_BATTLECOM3] < 0) return 1;
    const int row = TECH_getTechIndex(chara->data[CHAR_BATTLECOM3]);
    return UTIL_random(TECH_getOptionInt(row, "AN:", 1), TECH_getOptionInt(row, "AM:", 1));
}
int BATTLE_getTechOptionInt(Chara* chara, const char* key) {  // PENDING(battle): technique options in battle
    if (!chara || chara->data[CHAR_BATTLECOM3] < 0) return 1;
    const int row = TECH_getTechIndex(chara->data[CHAR_BATTLECOM3]);
    if (row < 0 || TECH_getOptionInt(row, key, INT_MIN) == INT_MIN) return 1;
    return NPC_Lua_NL_TechOptionCallBack(chara, row, key, TECH_getOptionInt(row, key, 1));
}
int BATTLE_getTechOptionRSRE(Chara* chara) {  // PENDING(battle): technique options, "RS:" to "RE:"
    if (!chara || chara->data[CHAR_BATTLECOM1] == 9 || chara->data[CHAR_BATTLECOM3] < 0) return -1;
    return 0;
}
int BATTLE_sideTechApplies(int, int, int) {  // PENDING(battle): side barrier techniques
    return 0;
}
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
int BATTLE_BloodAttack(int, int, int, int) {  // PENDING(battle): blood attack
    return 0;
}
int BATTLE_Wattack(int, int, int) {  // PENDING(battle): double attack
    return 0;
}
void BATTLE_doMadmax(int, int, int, const int*) {}  // PENDING(battle): Madmax follow-up
void BATTLE_MadmaxEx(int, int) {}                   // PENDING(battle): MadmaxEx follow-up
int BATTLE_CounterAttack(int, int, int) {           // PENDING(battle): counterattack, never made
    return 0;
}
int BATTLE_applyInjury(Chara*, Chara*, int, int) {  // PENDING(battle): injury, nobody is injured
    return -1;
}
void BATTLE_wearEquipmentOf(Chara*) {}           // PENDING(battle): no equipment wear
int BATTLE_rollEquipmentBreak(Chara*, Chara*) {  // PENDING(battle): no equipment wear
    return 0;
}
void BATTLE_applyEquipmentBreak(Chara*, Chara*) {}  // PENDING(battle): no equipment wear
int BATTLE_PetLeave(int, int, int) {                // PENDING(battle): pet disobedience, every pet obeys
    return -1;
}
// PENDING(battle): guild-monster battles
Chara* BATTLE_makeGuildMonsterEnemies(int, int, GuildRecord*, int) {
    return nullptr;
}
void BATTLE_guildMonsterAction(int, int) {}           // PENDING(battle): guild-monster battles
int BATTLE_findGuildMonsterRoom(GuildRecord*, int) {  // PENDING(guild): guild rooms keep no monsters yet
    return -1;
}
// PENDING(battle): combination attacks; no group forms, so nobody joins a combination.
void BATTLE_formComboGroups(int, BattleActionItem* items, int count, int*) {
    for (int i = 0; i < count; ++i) items[i].comboGroup = 0;
}
// PENDING(battle): combination attacks; without a group no member confirms, so the command is a
// normal attack (one from range drops out of its group first).
void BATTLE_checkComboGroup(int, BattleActionItem* items, int, int itemIndex) {
    Chara* actor = items[itemIndex].actor;
    if (!CHAR_CheckCharPointer(actor)) return;
    if (BATTLE_isLongRangeAttack(actor)) {
        CHAR_setInt(actor, CHAR_BATTLECOM3, 0);
        items[itemIndex].comboGroup = -1;
    }
    CHAR_setInt(actor, CHAR_BATTLECOM1, BATTLE_COM_ATTACK);
}
void BATTLE_runComboAttack(BattleActionContext&, int&) {}  // PENDING(battle): combination attacks
// Item use handlers that the battle code fills (the item data binds them by name).
void ITEM_useSeal(Chara*, Chara*, int, int) {}         // PENDING(battle): the seal card's capture attempt
void ITEM_useMagicAttack(Chara*, Chara*, int, int) {}  // PENDING(battle): the attack-magic item
void ITEM_guildmon(Chara*, Chara*, int, int) {}        // PENDING(battle): the guild-monster call item

#pragma once
// What start-up, the main loop and shutdown call of the characters (with the enemy readers),
// the chat and game-master commands and the social services, whose files live in char/.

#include <cstdint>

#include "char/char_base.h"
#include "char/char_data.h"

// ---- characters: start-up readers (1 on success, 0 stops start-up) -------------------------------
int CHAR_initSuitSet();
int TITLE_initTitleName();
int TITLE_initTitleConfig();
int CHAR_initDebuggerList();
int MORPH_initMorph();
int MORPH_initMorphMub();
int MORPH_initGuise();
int CHAR_initEffect();
int ENCOUNT_initEncount();

// The accounts of the debugger list (32 bytes each) and their count.
extern char (*CHAR_debuggerList)[32];
extern int CHAR_debuggerNum;
// CHAR_initDebuggerList on a file of its own (tests); 1 read, 0 failed.
int CHAR_initDebuggerListFrom(const char* path);
// True when one entry of the list equals the account id byte for byte; an empty id is never listed.
bool CHAR_isDebuggerAccount(const char* cdkey);

// ---- battle readers of the character tables --------------------------------------------------
// The value of the ride-pet image table row of the character's image between its two bounds for a
// level (1-10), or -1 when the table has no row for that image.
int CHAR_interpolateByImage(Chara* chara, int level);
// A row of the suit-set table as the passive-technique roll reads it.
struct SuitPassiveRow {
    int enabled;           // 1 when the row takes part
    int triggerKind;       // 1: a technique id triggers it, else a skill id
    int triggerValue;      // that id
    const char* techText;  // the passive technique id, or one per technique level separated by commas
    int chance;            // percent 0-100
};
// The first row of the suit set `id` and its index in `rowIndex`; null (and -1) when there is none.
const SuitPassiveRow* CHAR_findSuitPassiveRow(int id, int* rowIndex);

// ---- encounter areas -------------------------------------------------------------------------
constexpr int ENCOUNT_DATANUM = 37;
enum EncountField : int {
    ENCOUNT_USE = 0,
    ENCOUNT_INDEX = 1,
    ENCOUNT_SEQNO = 2,
    ENCOUNT_MAPID = 3,
    ENCOUNT_FLOOR = 4,
    ENCOUNT_ENCOUNTPROB_MIN = 5,
    ENCOUNT_ENCOUNTPROB_MAX = 6,
    ENCOUNT_ENEMYMAXNUM = 7,
    ENCOUNT_ZORDER = 8,
    ENCOUNT_NEXTENCOUNTID = 9,
    ENCOUNT_NEXTENCOUNTPROB = 10,
    ENCOUNT_ENEMYLEVEL = 11,
    ENCOUNT_RANDRANGE = 12,
    ENCOUNT_GROUPID1 = 13,
    ENCOUNT_CREATEPROB1 = 23,
    ENCOUNT_X = 33,
    ENCOUNT_Y = 34,
    ENCOUNT_WIDTH = 35,
    ENCOUNT_HEIGHT = 36,
};
struct EncountArea {
    int32_t data[ENCOUNT_DATANUM];
};
// Shutdown writes the areas of map set 1 back to `dungeonencountfile`.
extern EncountArea* EncountTable;
extern int EncountTableNum;

// ---- characters: main-loop duties ---------------------------------------------------------------
// Every pass, for each logged-in player (player range, in use, slot 481 = 1): expired items, the
// client check, the paced walk-queue step, the timers and, for players, the minute-charged items.
void CHAR_runPlayerDuties();
// The connection layer's check of a player's client, run by CHAR_runPlayerDuties after the
// expired items; false when the connection was closed and the player's other duties are skipped.
using CharClientCheck = bool (*)(Chara* chara);
void CHAR_setClientCheck(CharClientCheck check);
// The route has letters left and the step period has passed since the last step (slots 474-475):
// walk interval (slot 42, ms) x 100000 / speed (slot 505) for a player, x 1000 for others. A
// player at speed 0 never steps.
bool CHAR_walkQueueDue(Chara* chara);
// The walk-queue duty of one player: when CHAR_walkQueueDue, the next queued step.
void CHAR_pacedWalkQueueStep(Chara* chara);
void CHAR_checkItemTimeLimit(Chara* chara);
void CHAR_walkQueueStep(Chara* chara);
void CHAR_runTimerFunctions(Chara* chara);
void CHAR_loop();
void CHAR_loopEffectAreas();

// ---- characters: senders and item slots -------------------------------------------------------
int CHAR_sendSystemMessage(Chara* chara, const char* text);
void CHAR_talkToCliNoSpeaker(Chara* chara, const char* text, int color);
int CHAR_sendItemDataOne(Chara* chara, int slot);
int CHAR_updateParameters(Chara* chara);
void CHAR_sendStatus(Chara* chara, int mask);
void CHAR_sendStatus2(Chara* chara, int mask);
void CHAR_sendPartyMembers(Chara* chara);
Chara* CHAR_findPlayerByName(const char* name);

// ---- enemies (their files live in char/): start-up readers ---------------------------------------
int ENEMY_readEnemyBaseFile();
int ENEMY_readEnemyFile();
int ENEMY_readGroupFile();
int ENEMY_readEnemyAiFile();
int ENEMY_readEnemyMsgFile();
// The enemy-base row of a base id (-1 none) and the attack style of a row, for the pet-style table.
int ENEMY_getEnemyBaseIndexById(int baseId);
void ENEMY_setEnemyBaseStyle(int index, int style);

// ---- chat and game-master commands ----------------------------------------------------------------
constexpr int CHAT_NEWBIECHANNEL_MAX = 500;
constexpr int CHAT_JOBCHANNEL_GROUPS = 6;
constexpr int CHAT_JOBCHANNEL_MAX = 200;
// Connection numbers in the chat channels; -1 is a free place.
extern int CHAT_newbieChannel[CHAT_NEWBIECHANNEL_MAX];
extern int CHAT_jobChannel[CHAT_JOBCHANNEL_GROUPS][CHAT_JOBCHANNEL_MAX];
// Start-up: every place of both channel tables becomes -1.
void CHAT_initChannelTables();

// Start-up of the game-master commands (char/chat_magic.h): the hash of every command's name, and
// the emptied account list.
void CHATMAGIC_initHashes();
void CHATMAGIC_clearCDKeyList();

// ---- social services: start-up -----------------------------------------------------------------
void ADDRESSBOOK_InitHash();
int PETMAIL_InitOffMsg(int offMessageNum);
int PETMAIL_ReadImpossibleFile();
int PETMAIL_ReadMistakeFile();
// The profile list (`profilelist`) and the about list (`aboutlist`) with their versions; 0 stops
// start-up (char/char_profile.h holds the tables).
int PROFILE_ReadProfileList(int version);
int PROFILE_ReadAboutList(int version);

// ---- social services: main loop and shutdown -----------------------------------------------------
// The pet-mail sweep (every 300 seconds): each active pet with a mail mode either goes on with its
// mail or, idle for more than 20 seconds, is logged and handled once more.
void PETMAIL_sweepPets();
// Every pass: from 12:00 on, once a day, tells the owner of each lost pet held at the center by
// system mail (message 2023).
void PETMAIL_noonNotice();
// Start-up: the noon notice counts as sent for the day the server starts.
void PETMAIL_markStartUp();
void PETMAIL_Proc(Chara* pet);
void PETMAIL_SaveOffMsg();
// Sends a pet found in a leaving owner's house room to the pet-mail center (reason 0: on a mail
// errand, 1: a pet of another account).
void PETMAIL_GotoCenter(Chara* pet, int reason);
// Set by a game-master command; 1 keeps the pet-mail sweep from its short path.
extern int PETMAIL_pauseSwitch;
// Shows a system text (split at each backslash-n pair) to the player if online here: 1, else 0.
int ADDRESSBOOK_sendSysMail(const char* cdkey, int registNumber, const char* text);
Chara* ADDRESSBOOK_getCharPointerByCdkey(const char* cdkey);
// The online player of an account's character by account id and registration number, or null.
Chara* ADDRESSBOOK_getCharPointer(const char* cdkey, int registNumber);

// ---- periodic save of a logged-in player (queues database command 5) -------------------------------
int CHAR_charSave(Chara* chara);
// After goods changed hands between two players (a trade, a stall sale): both are saved in one database
// transaction, so a crash never keeps one side's save without the other's. 1 when the save was queued.
int CHAR_saveTogether(Chara* a, Chara* b);
// After goods moved between the player and a store that another save may write (a guild box): the save
// is queued now, behind one still running, so it carries the change. 1 when the save was queued.
int CHAR_charSaveNow(Chara* chara);

// ---- character steps of the login and logout that later parts fill in ------------------------------
// Sends the bad-message text `number` to the player; false when there is no such text.
bool CHAR_sendLoginMessage(Chara* chara, int number);
void CHAR_sendTitles(Chara* chara);
// Re-evaluates the player's titles (mode 0 at login) and sends the gained and lost notices; non-zero
// when the titles changed.
int TITLE_checkTitles(Chara* chara, int mode);
void CHAR_sendPetSkills(Chara* chara, int petSlot);
void CHAR_sendPetLevelUpPoint(Chara* chara, int petSlot, int force);
// The five item slots of a carried pet.
void CHAR_sendPetItemSlots(Chara* chara, int petSlot);
// The newbie notices of a player's first logins (465, 466 below 3 logins); a player of level 29 or
// less who ended the newbie event 200 leaves it: end event 250 set, end event 200 cleared, titles
// re-evaluated (mode 0).
void CHAR_loginNewbieEvent(Chara* chara);
void CHAR_sendPetInjuryAction(Chara* chara, int petSlot);
void CHAR_sendFloorEffects(Chara* chara);
// Takes a pet's map object away and resets its walking state.
void CHAR_removePetObject(Chara* chara, int petSlot);
// Adds `delta` to a pet's loyalty, kept within -10000 to 10000 (the owner's training skill adds its part).
void CHAR_addPetLoyalty(Chara* pet, int delta);
// Refreshes the player's address-book card on the companion server (after a level-up outside a guild).
void CHAR_updateAddressBookEntry(Chara* chara, int flag);
// The address-book card "%d|%d|%s|%d|%d|" of a player (server number, or 0 when not online; level;
// escaped title; face image; guild id) into `out`; its length as snprintf gives it.
int CHAR_makeAddressBookCard(const Chara* chara, int online, char* out, int size);
void PET_recallWalkingPet(Chara* chara);
// Makes the pet in `petSlot` the player's ride pet through the ride technique `techId`: 1, or 0.
int CHAR_setRidePet(Chara* chara, int petSlot, int techId);
// Forgets the commands the player chose in its last battle (a new battle starts without them).
void CHAR_resetBattleCommandMemory(Chara* chara);
// Ends a running transformation (slot 554 > 0): bit 1 of slot 80 cleared, slot 554 = 0, slot 5 = slot 265.
void CHAR_endTransformation(Chara* chara);
void CHAR_updateGoldRanking(Chara* chara);
void CHAR_updateDuelRanking(Chara* chara);
// Re-sends the fight-ring list of the duel floor to a player that has it open.
void CHAR_ringWatchWindow(Chara* chara);
// The duel points battle b earned the fighter of side s at position p (0-9): added to its total
// (slot 248, 0 to 100,000,000), told to its client with "hB" and sent to the duel ranking.
void CHAR_sendDuelPoint(int battle, int side, int position);
// The random-encounter start of walking (the client's position x, y), installed by the connection
// layer; without one an encounter fails the way a failed battle start does.
using CharEncountStart = void (*)(int fd, int x, int y);
void CHAR_setEncountStart(CharEncountStart start);
// Starts that encounter for the connection's character at (x, y), as a step's encounter roll does.
void CHAR_startEncount(int fd, int x, int y);
// The chat channels of a player entering (newbie list, job-group list, notices) and leaving the world.
void CHAT_joinLoginChannels(Chara* chara, int fd);
void CHAT_leaveChannels(int fd);
// Job channel 1-5 of a connection (channel 6 and any other have no list): every place holding fd is
// freed, fd takes the first free place and its player is told (message 800); a full list changes nothing.
void CHAR_addLoginWait(int fd, int channel);
// The same join, as the login's channel step calls it.
void CHAR_joinJobChannel(int fd, int channel);
// The profile entry of a player entering the world (under the profile lock) and its HNP line; at
// logout the other players' profile lists forget it and the entry is freed.
void PROFILE_takeLoginEntry(Chara* chara, int fd);
void PROFILE_releaseLogoutEntry(Chara* chara);
void ADDRESSBOOK_LoginLogout(Chara* chara, int login);
void ADDRESSBOOK_deleteEntry(Chara* chara, int card);
// Sends card `card` (0-60) of the owner's book to its client ("vI").
void ADDRESSBOOK_sendEntry(Chara* owner, int card, int isNew);
// Whether a player's profile is public, and the profile ("DpSY") of `viewed` to connection `fd`.
bool PROFILE_isOpen(const Chara* viewed);
void PROFILE_sendProfile(int fd, Chara* viewed);
// The profile a player asks for from its address book (card 0-59), its guild's member list (member
// number) or the player-search list (entry): "DpSY" when public, else message 1321.
void PROFILE_sendOfAddressBookEntry(int fd, int card);
void PROFILE_sendOfGuildMember(int fd, int number);
void PROFILE_sendOfListEntry(int fd, int index);
// The character leaves its party; 0 when a "PartyEvent" handler refuses, else the discharge's answer.
int CHAR_LeaveParty(Chara* chara);
// Takes the character out of its party: a leader releases every member, a member leaves and the rest
// close ranks; notify 1 tells everyone with texts. 0 for a non-player or a member whose leader is gone.
int CHAR_DischargeParty(Chara* chara, int notify);
// The joiner enters the target's party (a lone target becomes its leader); 1 when it joined.
int CHAR_JoinParty(Chara* joiner, Chara* target);
// A player asks to join whoever stands in front of it; answers its client itself.
void CHAR_JoinPartyRequest(Chara* chara);
// The leave at logout: the script is asked as in CHAR_LeaveParty, but the player leaves whatever it
// answers, since its record is released afterwards.
void CHAR_leavePartyAtLogout(Chara* chara);
// Gives up the stall position a leaving player holds (its stall place becomes free for others).
void CHAR_releaseStall(Chara* chara);
// Clears the watch link of the character on both sides.
void CHAR_clearWatchLinks(Chara* chara);
// The character linked to follow this player and watch its battles, or null.
Chara* CHAR_getWatchFollower(Chara* chara);

// ---- answers to the built-in choice windows --------------------------------------------------------
// Window 3: the player chose whom to exchange address-book cards with (text: the choice number).
void ADDRESSBOOK_answerCardWindow(Chara* chara, int button, const char* text);
// Window 4: the player chose whose party to join (text: the choice number).
void CHAR_answerPartyWindow(Chara* chara, int button, const char* text);
// Window 20: the player confirmed registering an item in the album.
void CHAR_answerAlbumWindow(Chara* chara, int button, const char* text);

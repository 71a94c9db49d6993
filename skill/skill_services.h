#pragma once
// What start-up, the main loop and shutdown call of the skills, techniques and jobs: the data-file
// readers, the technique-area table that shutdown writes back, and the daily skill population that
// the main loop queues and a database completion applies.

#include <cstdint>

#include "platform/thread.h"

struct Chara;

// ---- start-up readers (1 on success, 0 stops start-up) ----------------------------------------
int JOBS_readJobsFile();
int SKILL_readSkillFile();
int SKILL_readRebirthFile();
int SKILL_readBattleRebirthFile();
int TECH_readRidePetFile();
int SKILL_readSkillExpFile();
int JOBS_ANCESTRY_readFile();
// The first lineage row listing the job, with its rank 1-7 in *rank; -1 when none lists it.
int JOBS_ANCESTRY_findByJobsId(int jobId, int* rank);
// The name of the first lineage row with the id, "" when none.
const char* JOBS_ANCESTRY_getNameById(int id);
int SKILL_readSkillLvFile();
int TECH_readTechFile();
int TECH_AREA_readFile(const char* path);

// ---- technique (gathering) areas ------------------------------------------------------------------
constexpr int TECH_AREA_DATANUM = 35;
enum TechAreaField : int {
    TECH_AREA_USE = 0,
    TECH_AREA_ENABLE = 1,
    TECH_AREA_ID = 2,
    TECH_AREA_SKILLID = 3,
    TECH_AREA_CFGID = 4,
    TECH_AREA_SEQNO = 5,
    TECH_AREA_MAPID = 6,
    TECH_AREA_FLOOR = 7,
    TECH_AREA_FROMX = 8,
    TECH_AREA_FROMY = 9,
    TECH_AREA_TOX = 10,
    TECH_AREA_TOY = 11,
    TECH_AREA_ZORDER = 12,
    TECH_AREA_FAILEDPROB = 13,
    TECH_AREA_ITEMID1 = 14,
    TECH_AREA_ITEMPROB1 = 24,
    TECH_AREA_NEED_ITEM = 34,
    TECH_AREA_NAME = 4000,
};
constexpr int TECH_AREA_ITEMNUM = 10;
struct TechAreaRecord {
    int32_t data[TECH_AREA_DATANUM];
    char name[64];  // TECH_AREA_NAME
    int32_t rectX, rectY, rectWidth, rectHeight;
};
// Shutdown writes the areas in use of map set 1 back to `tech_areafile`.
extern TechAreaRecord* TechAreaTable;
extern int TechAreaNum;
// Held by every reader and writer of the rows after start-up: the dungeon workers copy areas into free
// rows while the main loop's scripts, deletions and gathering use the same table.
extern PlatformMutex TechAreaLock;
// Rows filled from the two area files by the last read.
extern int TechAreaFileRows;
// A row as the table starts it: free, every field -1 but the use and enable flags, no name.
void TECH_AREA_setDefaults(TechAreaRecord* area);
// Copies every area of floor `templateFloor` of map set 0 onto floor `slot` of map set 1 as areas of the
// dungeon with sequence number `seqNo`: the number copied, or -1 (copies freed) when no record was free.
int TECH_AREA_copyFloorAreas(int templateFloor, int seqNo, int slot);

// ---- skills ------------------------------------------------------------------------------------
// Integer fields of a skill record (also the script field numbers).
enum SkillField : int {
    SKILL_ID = 0,
    SKILL_COMMENT = 1,
    SKILL_WHICHASSORT = 2,
    SKILL_DEFAULTMAXLEVEL = 3,
    SKILL_EXPTABLE = 4,
    SKILL_COST = 5,
    SKILL_DIFFICULTY = 6,
    SKILL_NEEDEQUIP = 7,
    SKILL_S_TABLE = 8,
    SKILL_REQUIRESLOT = 9,
    SKILL_OPERATION = 10,
    SKILL_RATIOPOPULATION = 11,
    SKILL_GETSTAMINA = 12,
    SKILL_GETDEX = 13,
    SKILL_GETINTELLIGENCE = 14,
    SKILL_EXPFLG = 15,
    SKILL_JOBS = 16,
    SKILL_RATE = 17,
    SKILL_DATAINTNUM = 18,
};
constexpr int SKILL_NAME = 4000;  // the name text (script field number)

// The skill's row in the skill table, -1 when there is no such skill.
int SKILL_getSkillIndex(int skillId);
// Rows of the skill table.
int SKILL_getSkillNum();
// A field 0-17 of a skill row, -1 for a bad row or field.
int SKILL_getInt(int row, int field);
// The skill's name, "" for a bad row.
const char* SKILL_getName(int row);
// The bytes of a skill's name, its end included.
constexpr int SKILL_NAME_SIZE = 64;
// Scripts tune a row: a field 0-17 / the name (shorter than SKILL_NAME_SIZE, never cut inside a
// double-byte character). 1 written, 0 for a bad row or field. Nothing derived is recomputed.
int SKILL_setInt(int row, int field, int value);
int SKILL_setName(int row, const char* name);
// The highest level the skill may reach under a job; 0 for a bad row or an unknown job.
int SKILL_getMaxLevelForJob(int row, int jobId);
// The cumulative experience of `level` (1 up to `maxskilllevel`) in the experience row of table id
// `tableId` (a skill's SKILL_S_TABLE); -1 when no row has that id or the level is outside the row.
int SKILL_getLevelExp(int tableId, int level);
// Adds experience to a player's skill slot and raises it at most one level; the three outputs get
// the stamina, dexterity and intelligence gained. 1 when the level rose.
int SKILL_addSkillExp(Chara* chara, int row, int skillSlot, int exp, int* stamina, int* dex,
                      int* intelligence);
// The experience one crafting action of the skill is worth (players only).
int SKILL_calcProductExp(Chara* chara, int row, int work, int skillLevel, int jobId);
// 1 when the skill's job class is `jobClass`; for a bad row, 1 exactly when the class is -1.
int SKILL_isJobSkill(int jobClass, int row);
// 1 when the skill belongs to the skill group.
int SKILL_checkInGroup(int groupId, int skillId);

// ---- the job and lineage rows the job masters read (the tables themselves: skill/jobs.h,
// skill/jobs_ancestry.h) ---------------------------------------------------------------------------
enum JobsField : int {
    JOBS_ID = 0,
    JOBS_WHICHASSORT = 1,
    JOBS_COST = 2,
    JOBS_REQUIREFAME = 3,
    JOBS_REQUIRESKILL1 = 4,
    JOBS_REQUIRESKILL2 = 5,
    JOBS_REQUIRESKILL3 = 6,
    JOBS_REQUIRESKILL4 = 7,
    JOBS_REQUIRESKILL5 = 8,
    JOBS_DATAINTNUM = 9,
};
constexpr int JOBS_REQUIRESKILLNUM = 5;
enum JobsAncestryField : int {
    JOBS_ANCESTRY_ID = 0,
    JOBS_ANCESTRY_JOBSID1 = 1,
    JOBS_ANCESTRY_JOBSID7 = 7,
    JOBS_ANCESTRY_RATE1 = 8,
    JOBS_ANCESTRY_RATE7 = 14,
    JOBS_ANCESTRY_FAMELIMIT = 15,
    JOBS_ANCESTRY_DATAINTNUM = 16,
};
constexpr int JOBS_ANCESTRY_JOBSEND = 7;

// A field 0-8 of a job row, -1 for a bad row or field.
int JOB_getInt(int row, int field);
// The level required in JOBS_REQUIRESKILL1 + n (n 0-4), -1 for a bad row or n.
int JOB_getRequireSkillLevel(int row, int n);
// Rows of the job table.
int JOB_getJobRowNum();
// A field 0-15 of a lineage row, -1 for a bad row or field.
int JOB_getAncestryInt(int row, int field);
// The first lineage row listing the job, with its rank 1-7 in *rank; -1 when none lists it.
int JOBS_ANCESTRY_findByJobsId(int jobId, int* rank);
// The lineage id of the first row listing the job, -1 when none.
int JOBS_ANCESTRY_getIdByJobsId(int jobId);
// The first lineage row whose id is `ancestryId`, -1 when none.
int JOBS_ANCESTRY_findById(int ancestryId);
// The job master's answer to its job window (302): the job row kept in the player's window slot becomes
// the player's job, its lineage the player's lineage, and the job is sent. 1 when a job was applied.
int JOBS_applyChosenJob(Chara* npc, Chara* player);

// ---- jobs ----------------------------------------------------------------------------------------
// The job's row in the job table, -1 when there is no such job.
int JOB_getJobArrayIndex(int jobId);
// The job's category (JOBS_WHICHASSORT), -1 when there is no such job.
int JOB_getJobAssort(int jobId);
// The job's display name, null for an unknown job.
const char* JOB_getJobName(int jobId);
// The highest item level a job row may equip of a built-in item type (0-61; type 55 reads type
// 17's); -1 for a bad row or a type outside the built-in ones.
int JOB_getEquipLevel(int jobRow, int itemType);
// Stores the population count of a skill row (the daily skill-population job).
void SKILL_setPopulation(int row, int count);
// Main loop, once a day at `getskillpopulationtime`: queues the skill-population job (no
// requesting connection).
void SKILL_queuePopulationCount();
// The skill-population job with no requesting connection, queued in DB_addQue's mode (start-up uses 2
// and runs it at once). The job number, or -1.
int SKILL_addPopulationJob(int mode);

// ---- technique rows, read by the NPCs that teach techniques (the table itself: skill/tech.h) ------
// Row index of a technique id; -1 when negative, beyond the map or unmapped.
int TECH_getTechIndex(int techId);
// The display name; "" for a row index out of range.
const char* CHAR_getTechName(int index);
// The text of the description's message-text id; "" for a row index out of range.
const char* TECH_getCommentText(int index);
// The base price and the force points a technique uses; -1 for a row index out of range.
int TECH_getCost(int index);
int TECH_getForcePoint(int index);

// ---- rebirth values and the ride-pet table -----------------------------------------------------
// A rebirth value of kind 1-4 for column 2, 4 or 6, drawn with its spread; 100 when the rebirth level
// is 0 or below or above `maxrebirthlevel`.
int SKILL_getRebirthValue(int kind, int rebirthLevel, int column);
// The same for a level the caller has checked.
int SKILL_drawRebirthValue(int kind, int rebirthLevel, int column);
// Column 0-19 of the battle rebirth row of a rebirth level 1 up to `maxrebirthlevel` (even
// columns values, odd ones their spreads); -1 outside the table.
int SKILL_getBattleRebirthInt(int rebirthLevel, int column);
// The first ride-pet row of a pet base image, -1 when the image is not listed.
int TECH_getRidePetRow(int baseImage);
// Column 0 (image), 1 (speed at technique level 1, -1 not rideable) or 2 (speed at level 10) of a
// ride-pet row; -1 for a bad row or column.
int TECH_getRidePetInt(int row, int column);

// ---- job, skill, technique and fever steps of the login and logout ------------------------------------
struct Chara;
// Drops or fixes the skills the character may not keep under its job.
void CHAR_checkJobSkills(Chara* chara);
void CHAR_sendJob(Chara* chara);
void CHAR_sendSkillDataAll(Chara* chara);
// Sends the techniques of one skill slot.
void CHAR_sendTechList(Chara* chara, int skillSlot);
// 1 when the pet in the player's slot knows the technique that lets it walk beside its owner
// (the other pet queries are in char/pet.h).
int PET_hasWalkTech(Chara* owner, int petSlot);
// Adds the daily fever allowance for the days passed; the allowance added.
int CHAR_refreshFeverTime(Chara* chara);
// Starts the fever from the stored seconds (flag 8 set) / stores the remaining seconds (capped at
// `fevermax` hours) in slot 260 and clears flag 8; both send MTg. 1 when started / stopped.
// (The rest of the fever time is in char/char_fever.h.)
int CHAR_feverStart(Chara* chara);
int CHAR_feverStop(Chara* chara);

// ---- techniques and items acting on a chosen character ---------------------------------------------
// The character at place `position` (0-9) of the player's target list when it may receive a
// technique or an item now (the user itself always), else null.
Chara* TECH_getTargetChara(Chara* chara, int position);

// ---- techniques in battle ------------------------------------------------------------------------------
// The FP the character's current technique (slot 427) costs it; while it chooses its battle command
// the cost is computed once per turn.
int TECH_getFpConsume(Chara* chara);
// Uses the technique at place `techSlot` of skill slot `skillSlot` (a pet: its technique cell
// `skillSlot`, place 0) on `target`, handing the handler the technique's own data text: the handler's
// result (in battle non-zero when the command was entered), 0 when nothing was done. A player's skill
// slot + 100 asks for the rebirth form, + 200 for the pet's help.
int TECH_useTech(Chara* chara, int skillSlot, int techSlot, int target, const char* data);
// The rate (per mille) at which the pet's owner lets it pay for its techniques: the "AR:" option of
// the best skill-71 technique the owner may use, 1000 when none.
int TECH_getPetRateFromOwner(Chara* pet);
// Tells the player each non-zero stat gain of a skill that rose a level, one system line each.
void TECH_sendSkillUpMessage(Chara* chara, int stamina, int dex, int intelligence);

// ---- the worn crystal ------------------------------------------------------------------------------
// Wears the crystal of equipment slot 7 by `amount`; it breaks when that reaches its durability. The
// item cost of a crafting technique calls it; the techniques find it in skill/tech_pethelp.h.
void TECH_damageCrystal(Chara* chara, int amount);

// ---- pet equipment -------------------------------------------------------------------------------
// The "Cpa" message: moves an item between the player's bag (owner 0) and the item slots of its pets
// (owners 1-5: pet slots 0-4); bag slots are client slots of the shown page. A bad request closes the
// connection.
void PETEQUIP_recvMoveItem(int fd, int fromOwner, int fromSlot, int toOwner, int toSlot);
// The same move with absolute slots: 1 done, 0 refused (the player was told), -1 bad request.
int PETEQUIP_moveItem(Chara* player, int fromOwner, int fromSlot, int toOwner, int toSlot);
// Adds what the items a pet wears modify to its parameters; part of the pets' recalculation.
void PETEQUIP_sumEquipParameter(Chara* pet);
// The pet level an item of that item level needs (1 for level 1, 10 x level - 10 above): 0 for none.
int PETEQUIP_requiredLevel(int itemLevel);

#pragma once
// The turn movie's buffers and its action tokens. Every writer appends under one rule: a token is
// formatted whole and appended only when the buffer's text then stays at or below 16,382 bytes;
// a token that does not fit is dropped and later, shorter ones may still fit.
//
// Numbers are written upper-case hexadecimal, negative ones as their 32-bit two's complement
// ("FFFFFFFF" for -1); every field, the tag included, ends with "|".

#include <cstdint>

struct Chara;

// ---- the flag word of a target record ------------------------------------------------------------
constexpr uint32_t BATTLE_HITFLG_HIT = 0x1;             // the hit landed (not critical)
constexpr uint32_t BATTLE_HITFLG_CRITICAL = 0x2;        // critical hit
constexpr uint32_t BATTLE_HITFLG_GUARD = 0x4;           // the target guarded and took the guarded hit
constexpr uint32_t BATTLE_HITFLG_MISS = 0x8;            // the target dodged
constexpr uint32_t BATTLE_HITFLG_COUNTER = 0x10;        // a counterattack record
constexpr uint32_t BATTLE_HITFLG_DEAD = 0x20;           // the target was knocked out
constexpr uint32_t BATTLE_HITFLG_BLOWAWAY = 0x40;       // blown off the field (with 0x20)
constexpr uint32_t BATTLE_HITFLG_SKILLDODGE = 0x100;    // dodged with a technique of skill 9 (instead of 0x8)
constexpr uint32_t BATTLE_HITFLG_BODYGUARD = 0x200;     // a body guard stepped in
constexpr uint32_t BATTLE_HITFLG_SPECIALGUARD = 0x400;  // special guard (command kind 43) reduced the damage
constexpr uint32_t BATTLE_HITFLG_MAGICGUARD = 0x800;    // magic guard (command kind 44) reduced magic damage
constexpr uint32_t BATTLE_HITFLG_CROSSCOUNTER = 0x1000;  // the counter is the cross counter
constexpr uint32_t BATTLE_HITFLG_ATKREFLECT = 0x2000;    // physical reflection
constexpr uint32_t BATTLE_HITFLG_ATKABSORB = 0x4000;     // physical absorption
constexpr uint32_t BATTLE_HITFLG_ATKNULLIFY = 0x8000;    // physical nullification
constexpr uint32_t BATTLE_HITFLG_MAGREFLECT = 0x10000;   // magic reflection
constexpr uint32_t BATTLE_HITFLG_MAGABSORB = 0x20000;    // magic absorption
constexpr uint32_t BATTLE_HITFLG_MAGNULLIFY = 0x40000;   // magic nullification
constexpr uint32_t BATTLE_HITFLG_EFFECT = 0x80000;       // an extra effect took hold
constexpr uint32_t BATTLE_HITFLG_WAKEUP = 0x100000;      // the hit woke the target
constexpr uint32_t BATTLE_HITFLG_INJURED = 0x200000;     // the target was injured
constexpr uint32_t BATTLE_HITFLG_EQUIP1 = 0x400000;      // equipment state bits of the hit character
constexpr uint32_t BATTLE_HITFLG_EQUIPIMAGE = 0x800000;  // ... three image fields follow the record
constexpr uint32_t BATTLE_HITFLG_EQUIP3 = 0x1000000;
constexpr uint32_t BATTLE_HITFLG_EQUIP4 = 0x2000000;
constexpr uint32_t BATTLE_HITFLG_EQUIP5 = 0x4000000;
constexpr uint32_t BATTLE_HITFLG_SKILL115DODGE = 0x8000000;  // dodged by skill 115 (with 0x8)
constexpr uint32_t BATTLE_HITFLG_REBIRTH2 = 0x10000000;      // no effect: rebirth state 2
constexpr uint32_t BATTLE_HITFLG_SIDETECH = 0x20000000;   // blocked by a technique set over the target's side
constexpr uint32_t BATTLE_HITFLG_TRIBEPLUS = 0x40000000;  // positive equipment tribe rate against the target
constexpr uint32_t BATTLE_HITFLG_TRIBEMINUS = 0x80000000;  // negative equipment tribe rate

// Barrier kinds the damage routine reports for a physical hit.
enum BattleBarrierKind : int {
    BATTLE_BARRIER_NONE = 0,
    BATTLE_BARRIER_SPECIALGUARD = 1024,
    BATTLE_BARRIER_REFLECT_OLD = -2,  // an older way of reporting physical reflection
    BATTLE_BARRIER_REFLECT = 0x2000,
    BATTLE_BARRIER_ABSORB = 0x4000,
    BATTLE_BARRIER_NULLIFY = 0x8000,
    BATTLE_BARRIER_REBIRTH2 = 0x10000000,
    BATTLE_BARRIER_SIDETECH = 0x20000000,
};

// Outcome of the hit roll for the flag word.
enum BattleHitOutcome : int {
    BATTLE_OUTCOME_MISS = 0,
    BATTLE_OUTCOME_HIT = 1,       // normal hit, also a guard-blocked hit
    BATTLE_OUTCOME_CRITICAL = 2,  // critical hit
};

// The flag word a physical attack writer starts from: 0x200 with a body guard; a miss adds only
// `dodgeBits` (0x8, 0x100 or 0x8000008); otherwise the tribe bit by the sign of `tribeRate`, then
// the hit or critical bit by the barrier kind reported (a critical hit adds 0x200000 when
// `injured`, except under rebirth state 2 or a side technique). The guard, wake-up, status,
// knock-out and equipment bits are the writer's own.
uint32_t BATTLE_physicalHitFlags(int bodyGuard, int outcome, uint32_t dodgeBits, int tribeRate,
                                 int barrierKind, int injured);

// ---- the movie and speech buffers -----------------------------------------------------------------

// Appends a token to the movie buffer by the rule above: 1 appended, 0 dropped.
int BATTLE_movieAppend(const char* token);
// Formats a token (at most 1,023 bytes) and appends it; 1 appended, 0 dropped.
int BATTLE_movieAppendf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The same for the speech buffer (chat lines, injury and knock-out texts, "CBC|" changes).
int BATTLE_speechAppend(const char* token);
int BATTLE_speechAppendf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// The movie buffer's text and length; empty it (position back to its start); set it to "M|".
const char* BATTLE_movieText();
int BATTLE_movieLength();
void BATTLE_movieClear();
void BATTLE_movieStart();
// The speech buffer's text and length; empty it.
const char* BATTLE_speechText();
int BATTLE_speechLength();
void BATTLE_speechClear();

// ---- single fields and fixed tokens ---------------------------------------------------------------

int BATTLE_writeHexField(int value);  // "%X|"
int BATTLE_writeEndList();            // "FF|": closes a lead's sequence, "CLR|", "SUP|", a combination
int BATTLE_writeEndToken();           // "END|": the battle ended in this turn
int BATTLE_writeClearLead();          // "CLR|"
int BATTLE_writeSkillUpLead();        // "SUP|"

// ---- technique and attack leads ---------------------------------------------------------------------

// "SKL|s%X|f%X|i49|l1E|pFFFFFFFF|%X|a%X|": technique, FP cost, weapon motion, actor.
int BATTLE_writeSkillLead(int techId, int fp, int motion, int actor);
// "SKL|s%X|f%X|i%X|l%X|pFFFFFFFF|%X|a%X|": with the skill id and level (status change).
int BATTLE_writeSkillLeadLevel(int techId, int fp, int skillId, int level, int motion, int actor);
// "SKL|s%X|f%X|i49|l1E|pFFFFFFFF|%X|%X|a%X|": the number 0 and the dance's effect number.
int BATTLE_writeSkillLeadDance(int techId, int fp, int zero, int effect, int actor);
// "SKL|s%X|f%X|i49|l1E|pFFFFFFFF|%X|a%X|%X|": one value of the action after the actor.
int BATTLE_writeSkillLeadValue(int techId, int fp, int motion, int actor, int value);
// "SKL|s%X|f%X|i49|l1E|pFFFFFFFF|a%X|": no weapon motion.
int BATTLE_writeSkillLeadNoMotion(int techId, int fp, int actor);
// "SKL|s%X|f%X|i49|l1E|pFFFFFFFF|a%X|d%X|%X|": actor, target, value.
int BATTLE_writeSkillLeadTarget(int techId, int fp, int actor, int target, int value);
// "SKL|s%X|f%X|i49|l1E|pFFFFFFFF|w%X|a%X|": the thrown bomb's lead.
int BATTLE_writeSkillLeadThrow(int techId, int fp, int motion, int actor);

// The physical attack lead by hit type 0-6 (4 writes nothing; answers 0 then).
int BATTLE_writePhysicalLead(int hitType, int techId, int fp, int motion, int actor);
// The physical hit record by hit type: 0, 2 and 5 name the actor in the record ("a%X|d%X|%X|%X|"
// for 0, "a%X|d%X|f%X|%X|" for 2 and 5), 1, 3 and 6 in the lead ("d%X|%X|%X|"); 4 writes nothing.
int BATTLE_writeHitRecord(int hitType, int actor, int target, uint32_t flags, int damage);
// The thrown bomb's record "d%X|%X|%X|%X|%X|%s|%X|"; the thrower's name is escaped as a field.
int BATTLE_writeBombHitRecord(int target, uint32_t flags, int damage, int bombState, int bombSuccess,
                              const char* throwerName, int itemId);
// Continuations of a hit record: the three image fields of an equipment break, the blood
// attack's "b%X|", a body guard's entry number, the panic attack's status code.
int BATTLE_writeEquipImageFields(int baseImage, int rideImage, int headIcon);
int BATTLE_writeBloodField(int hp);
int BATTLE_writeBodyGuardField(int guardEntry);
int BATTLE_writeStatusCodeField(int statusCode);

// ---- records of other attacks and of techniques ------------------------------------------------------

int BATTLE_writeCounterRecord(int counterer, int countered, uint32_t flags, int damage);  // "a%X|d%X|f%X|%X|"
int BATTLE_writeTargetHitRecord(int target, uint32_t flags, int damage);                  // "d%X|%X|%X|"
int BATTLE_writeComboRecord(int member, uint32_t flags, int damage);                      // "a%X|f%X|d%X|"
int BATTLE_writeTechRecord(int target, uint32_t flags, int amount);                       // "%X|f%X|d%X|"
int BATTLE_writeTechFlagRecord(int target, uint32_t flags);                               // "%X|f%X|"

// ---- stand-alone tokens ---------------------------------------------------------------------------------

int BATTLE_writeGuardToken(int entry);               // "bg|" then "%x|" (lower-case), each when it fits
int BATTLE_writeActToken(int entry);                 // "ACT|%X|": a second command is promoted
int BATTLE_writeComboLead(int target);               // "CMB|d%X|"
int BATTLE_writeFpSpentToken(int entry, int fp);     // "CFP|a%X|d%X|"
int BATTLE_writeStatusValueToken(int entry, int v);  // "BST|a%X|t%X|"
int BATTLE_writeLeftBattleToken(int entry);          // "ESC|et%X|f1|": left during the command phase
int BATTLE_writeParamEndToken(int entry);            // "PUE|%X|": the parameter up/down effect ran out
int BATTLE_writeDamageUpEndToken(int entry);         // "PDN|%X|": the damage-up effect ran out
int BATTLE_writePositionToken(int entry);            // "POS|%X|"
int BATTLE_writePetRefuseToken(int entry);           // "PNO|a%X|"
int BATTLE_writePetLeaveToken(int entry);            // "PLV|a%X|"
// "CHT|14|4|3|0|" and the text into the movie: a system line (the text brings its closing "|").
int BATTLE_writeSystemLine(const char* text);
// "CHT|14|4|3|60|" and the text into the speech buffer: an injury or knock-out text (with its "|").
int BATTLE_writeSpeechSystemLine(const char* text);
// "CHT|14|4|3|0|" and the text into the speech buffer: what a technique took from a fighter (with its "|").
int BATTLE_writeSpeechChatLine(const char* text);
// "CBC|entry|image|HP|max HP|FP|max FP|ridden-pet image or 0|head icon|" into the speech buffer;
// a rider on a valid pet shows the pet's HP, FP and image.
int BATTLE_writeCharaChangeToken(int battle, Chara* chara);

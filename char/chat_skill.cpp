// The skill and technique commands of game masters: setting, listing, reordering and emptying the
// skill slots of the game master's own character, the techniques of one of its pets, a technique used
// outside battle, the number of usable skill slots and the highest skill levels its job allows.

#include "char/chat_skill.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_services.h"
#include "char/char_skill_send.h"
#include "char/char_tech.h"
#include "char/chat_magic.h"
#include "char/chat_reply.h"
#include "core/console.h"
#include "core/game_rules.h"
#include "core/translate.h"
#include "core/util.h"
#include "skill/skill_services.h"

namespace {

// Each command reads its numbers from the argument text, checks the slot, changes or reads the
// character through the CHAR_ accessors and answers the game master. Commands that change a skill
// slot's contents then send that slot to the client and call CHAR_renewTech, in that order and
// after the write. Ids and table rows are different numbers here: an id is turned into a row
// first, and a row of -1 means the id is unknown. A slot whose id is -1 is empty. Display order is
// kept in sequence numbers apart from the slots, so sorting swaps numbers and moves no skill.
constexpr int kWhite = 0;
constexpr int kYellow = 4;
constexpr int kPetTechCells = 10;               // the technique cells of a pet or an enemy
constexpr int kSkillSlotsStatusMask = 0x20000;  // the "UU" field of the usable skill slots
constexpr int kSkillSlotsLow = 10;
constexpr int kSkillSlotsHigh = 15;
// These bounds apply to the command that sets all levels at once; the one for a single slot hands
// its number to the setter as typed.
constexpr int kSkillLevelLow = 1;
constexpr int kSkillLevelHigh = 10;
constexpr size_t kLineSize = 256;

// The integers of one player skill slot.
enum SkillSlotField : int {
    // Positions inside one row of the player record's skills array, so they must match the way
    // that array is laid out.
    SKILLSLOT_ID = 0,
    SKILLSLOT_LEVEL = 1,
    SKILLSLOT_EXP = 2,
};

enum SkillMessage : int {
    MSG_BADSKILLSLOT = 592,
    MSG_BADSKILLID = 593,
    MSG_BADPETSLOT = 596,
    MSG_BADTECHSLOT = 597,
    MSG_BADTECHID = 598,
    MSG_NOPET = 599,
    MSG_DELETED = 1855,
    MSG_BADINDEX = 1856,
    MSG_SKILLSLOTSRAISED = 1875,
};

constexpr const char* kSetSkillUsage = "usage: setskill [haveskillindex] [skillid]";
constexpr const char* kSetPetTechUsage = "usage: setpetskill [havepetindex] [havetechindex] [techid]";
constexpr const char* kDelSkillUsage = "usage: delskill all or index(0-4)";

// The attribute lets the compiler check the arguments against the format; gm counts as the first
// parameter.
void systemLine(Chara* gm, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void systemLine(Chara* gm, const char* fmt, ...) {
    char line[kLineSize];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    CHAR_sendSystemMessage(gm, line);
}

// Looks at the character type alone, whereas CHATREPLY_isPlayer also asks for the player record.
bool isPlayer(const Chara* c) {
    return c->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER;
}

// Skill slots of a player, technique cells of any other kind.
int slotLimit(const Chara* c) {
    return isPlayer(c) ? CHAR_skillSlotNum() : kPetTechCells;
}

// A slot inside the limit; outside it the console hears of it, unless it is the "none" slot -1.
bool slotInLimit(const Chara* c, int slot) {
    // The limit depends on the character: for a pet or an enemy slots 0 to 9 pass, for a player 0
    // up to CHAR_skillSlotNum() - 1.
    if (slot >= 0 && slot < slotLimit(c)) return true;
    if (slot != -1) CONSOLE_printf("Err!!(%s:%d) Skill limit over \n", __FILE__, __LINE__);
    return false;
}

int skillIdOf(Chara* c, int slot) {
    return CHAR_getSkillId(__FILE__, __LINE__, c, slot);
}

// The name of a skill id, "" when the id names no skill.
const char* skillName(int skillId) {
    // Names are looked up by row, so the id has to be translated first.
    const int row = SKILL_getSkillIndex(skillId);
    return row == -1 ? "" : SKILL_getName(row);
}

// Empties a player's skill slot back to the state of a slot never learnt; the sequence number stays.
void clearSkillSlot(Chara* gm, int slot) {
    // The record is used without a test, so callers must have made sure that the character has
    // one, as delskill does at its start.
    int32_t* s = CHAR_getPlayerExt(gm)->skills[slot];
    s[SKILLSLOT_ID] = -1;
    s[SKILLSLOT_LEVEL] = 1;
    s[SKILLSLOT_EXP] = 0;
}

void deleteSkillSlot(Chara* gm, int slot) {
    // Taken before the slot is cleared, since the name in the message can no longer be found once
    // the id is -1.
    const int id = skillIdOf(gm, slot);
    char line[kLineSize];
    // An empty slot is reported too, with an empty name, and goes through the same clearing and
    // sending.
    CHAR_sendSystemMessage(gm,
                           TRANSLATE_format(line, sizeof line, MSG_DELETED, id == -1 ? "" : skillName(id)));
    clearSkillSlot(gm, slot);
    CHAR_sendSkillDataOne(gm, slot);
    CHAR_renewTech(gm);
}

}  // namespace

// Makes one pass over the occupied slots, keeping the best partner so far. It changes nothing; the
// caller does the swap.
int CHAR_findSkillSortPartner(Chara* chara, int slot) {
    if (!CHAR_CheckCharPointer(chara)) return -1;
    const int slots = CHAR_skillSlotNum();
    if (slot < 0 || slot >= slots || skillIdOf(chara, slot) == -1) return -1;
    const int own = CHAR_getSkillSeqNo(__FILE__, __LINE__, chara, slot);
    int partner = -1;
    int partnerSeq = 0;
    // With own number 3 and others 1, 5, 4 in slot order, the partner goes from 1 to 5 and then
    // down to 4, the nearest above. With own number 5 and others 1, 3 it climbs from 1 to 3 and
    // stays there, the nearest below.
    for (int s = 0; s < slots; ++s) {
        if (s == slot || skillIdOf(chara, s) == -1) continue;
        const int seq = CHAR_getSkillSeqNo(__FILE__, __LINE__, chara, s);
        // Below the slot's own number the partner climbs; once above it, it comes down towards it.
        if (partner == -1 || (partnerSeq < own && seq > partnerSeq) ||
            (partnerSeq >= own && seq > own && seq < partnerSeq)) {
            partner = s;
            partnerSeq = seq;
        }
    }
    return partner;
}

void CHAR_CHAT_DEBUG_setskill(Chara* gm, const char* args) {
    const int slot = CHATREPLY_intField(args, 1);
    const int id = CHATREPLY_intField(args, 2);
    // Checked before the id, so when both are wrong only the slot is reported.
    if (!slotInLimit(gm, slot)) {
        CHATREPLY_sayStored(gm, MSG_BADSKILLSLOT, kYellow);
        CHATREPLY_say(gm, kSetSkillUsage, kYellow);
        return;
    }
    const int row = SKILL_getSkillIndex(id);
    if (row == -1) {
        CHATREPLY_sayMessage(gm, kYellow, MSG_BADSKILLID);
        CHATREPLY_say(gm, kSetSkillUsage, kYellow);
        return;
    }
    // Nothing has been written up to here; both the slot and the id are known to be good.
    CHAR_setSkillId(__FILE__, __LINE__, gm, slot, id);
    CHAR_addSkill(__FILE__, __LINE__, gm, slot);  // the next sequence number
    CHAR_sendSkillDataOne(gm, slot);
    CHAR_renewTech(gm);
    CHATREPLY_sayLine(gm, kWhite, "[%d] = %s", slot, SKILL_getName(row));
}

// Changes the level of one slot and leaves its skill id and experience to the setter.
void CHAR_CHAT_DEBUG_setskilllv(Chara* gm, const char* args) {
    const int slot = CHATREPLY_intField(args, 1);
    const int level = CHATREPLY_intField(args, 2);
    if (!slotInLimit(gm, slot)) {
        CHATREPLY_sayMessage(gm, kYellow, MSG_BADSKILLSLOT);
        return;
    }
    CHAR_setSkillLevel(__FILE__, __LINE__, gm, slot, level);
    CHAR_sendSkillDataOne(gm, slot);
    CHAR_renewTech(gm);
    // The level is read back from the slot, so the reply shows what is stored there and not simply
    // the number typed.
    CHATREPLY_sayLine(gm, kWhite, "[%d] = %d", slot, CHAR_getSkillLevel(__FILE__, __LINE__, gm, slot));
}

void CHAR_CHAT_DEBUG_setskillexp(Chara* gm, const char* args) {
    const int slot = CHATREPLY_intField(args, 1);
    const int exp = CHATREPLY_intField(args, 2);
    if (!slotInLimit(gm, slot)) {
        CHATREPLY_sayMessage(gm, kYellow, MSG_BADSKILLSLOT);
        return;
    }
    // The setter writes only a player's occupied slot; an empty one is still sent and answered.
    if (isPlayer(gm)) CHAR_setSkillExp(__FILE__, __LINE__, gm, slot, exp);
    CHAR_sendSkillDataOne(gm, slot);
    CHAR_renewTech(gm);
    CHATREPLY_sayLine(gm, kWhite, "[%d] = %d", slot, CHAR_getSkillExp(__FILE__, __LINE__, gm, slot));
}

void CHAR_CHAT_DEBUG_setallskilllv(Chara* gm, const char* args) {
    const int level = UTIL_atoiClamped(args);
    // A level outside 1 to 10 ends the command without a change or a reply.
    if (level < kSkillLevelLow || level > kSkillLevelHigh) return;
    const int slots = CHAR_skillSlotNum();
    for (int s = 0; s < slots; ++s) {
        // Empty slots keep their contents but are still sent, so the client receives the full set.
        if (skillIdOf(gm, s) != -1) CHAR_setSkillLevel(__FILE__, __LINE__, gm, s, level);
        CHAR_sendSkillDataOne(gm, s);
    }
    // Once after the loop is enough, as it works on the character and not on a single slot.
    CHAR_renewTech(gm);
}

// Reads only. The first line gives the usable slot limit, but the listing below runs over every
// slot the server has, so skills beyond that limit are shown as well.
void CHAR_CHAT_DEBUG_skillinfo(Chara* gm, const char*) {
    CHATREPLY_sayLine(gm, kWhite, "job skill have max = %d", gm->data[CHAR_HAVESKILLLIMIT]);
    CHATREPLY_say(gm, "index:   id : level:  exp ; [skillname]", kYellow);
    // A caller of another kind has ten cells: the accessors report the slots beyond them.
    const int slots = CHAR_skillSlotNum();
    for (int s = 0; s < slots; ++s) {
        const int id = skillIdOf(gm, s);
        if (id == -1) continue;
        // Slot 2 with skill id 15, level 3 and experience 120 prints as "   2 :   15 :    3 :  120
        // : [name]", under the heading sent above.
        CHATREPLY_sayLine(gm, kWhite, "%4d : %4d : %4d : %4d : [%s]", s, id,
                          CHAR_getSkillLevel(__FILE__, __LINE__, gm, s),
                          CHAR_getSkillExp(__FILE__, __LINE__, gm, s), skillName(id));
    }
}

void CHAR_CHAT_DEBUG_techinfo(Chara* gm, const char* args) {
    const int slot = CHATREPLY_intField(args, 1);
    if (!slotInLimit(gm, slot)) {
        CHATREPLY_sayMessage(gm, kYellow, MSG_BADSKILLSLOT);
        return;
    }
    for (int place = 0; place < GameRules.maxtechlevel; ++place) {
        // Two steps: the technique id at this place of the skill, then its table row. Places
        // without a known technique give -1 and are left out, so the numbers listed may have gaps.
        const int index = TECH_getTechIndex(CHAR_getTechId(__FILE__, __LINE__, gm, slot, place));
        if (index != -1) CHATREPLY_sayLine(gm, kWhite, "%d : %s", place, CHAR_getTechName(index));
    }
}

void CHAR_CHAT_DEBUG_setpettech(Chara* gm, const char* args) {
    const int petSlot = CHATREPLY_intField(args, 1);
    // The cast turns a negative slot into a very large number, so one comparison catches both
    // ends: -1 becomes 4294967295.
    if (static_cast<uint32_t>(petSlot) >= CHAR_MAXPETHAVE) {
        if (petSlot != -1) CONSOLE_printf("err %s:%d \n", __FILE__, __LINE__);
        CHATREPLY_sayStored(gm, MSG_BADPETSLOT, kYellow);
        CHATREPLY_say(gm, kSetPetTechUsage, kYellow);
        return;
    }
    Chara* pet = CHAR_getPet(gm, petSlot);
    // A valid pet slot may hold no pet, which gets its own message without the usage line.
    if (!CHAR_CheckCharPointer(pet)) {
        CHATREPLY_sayStored(gm, MSG_NOPET, kYellow);
        return;
    }
    const int place = CHATREPLY_intField(args, 2);
    // The rules' maxtechlevel is the upper bound here, not the ten cells of kPetTechCells.
    if (place < 0 || place >= GameRules.maxtechlevel) {
        CHATREPLY_sayStored(gm, MSG_BADTECHSLOT, kYellow);
        CHATREPLY_say(gm, kSetPetTechUsage, kYellow);
        return;
    }
    const int techId = CHATREPLY_intField(args, 3);
    const int index = TECH_getTechIndex(techId);
    // The last of the checks; an unknown technique id leaves the pet as it was.
    if (index == -1) {
        CHATREPLY_sayStored(gm, MSG_BADTECHID, kYellow);
        CHATREPLY_say(gm, kSetPetTechUsage, kYellow);
        return;
    }
    // A pet has ten cells: the setters refuse a place beyond them and say so on the console.
    CHAR_setSkillId(__FILE__, __LINE__, pet, place, techId);
    CHAR_addSkill(__FILE__, __LINE__, pet, place);
    // Addressed to the owner with the pet's slot, because the client that shows the pet is the
    // game master's.
    CHAR_sendPetSkills(gm, petSlot);
    CHATREPLY_sayLine(gm, kWhite, "[%d] = %s", place, CHAR_getTechName(index));
}

void CHAR_CHAT_DEBUG_usetech(Chara* gm, const char* args) {
    bool second = false;
    const int skillSlot = CHATREPLY_intField(args, 1);
    const int techSlot = CHATREPLY_intField(args, 2, &second);
    // A missing second field repeats the last one present, so "usetech 3" would otherwise run as
    // slot 3, technique 3.
    if (!second) {
        CHATREPLY_say(gm, "usetech skillindex techindex", kWhite);
        return;
    }
    // The result of the call is not reported; the command itself says nothing after this.
    TECH_useTech(gm, skillSlot, techSlot, 0, "");
}

void CHAR_CHAT_DEBUG_skillsort(Chara* gm, const char* args) {
    if (!CHAR_CheckCharPointer(gm)) {
        CHATREPLY_say(gm, "skillsort NG", kWhite);
        return;
    }
    const int slot = UTIL_atoiClamped(args);
    // A bad slot, an empty one and a lone skill all come back as -1 and share the same answer.
    const int partner = CHAR_findSkillSortPartner(gm, slot);
    if (partner == -1) {
        // Slot 0 is sent even though nothing changed, so the client gets skill data in the failing
        // case too.
        CHAR_sendSkillDataOne(gm, 0);
        CHATREPLY_say(gm, "skillsort NG", kWhite);
        return;
    }
    const int own = CHAR_getSkillSeqNo(__FILE__, __LINE__, gm, slot);
    // The return value is used as the partner's former number, which the next line gives to the
    // slot. With 3 and 4, the partner takes 3 and the slot takes 4.
    const int other = CHAR_setSkillSeqNo(__FILE__, __LINE__, gm, partner, own);
    CHAR_setSkillSeqNo(__FILE__, __LINE__, gm, slot, other);
    // Both slots changed their numbers, so both have to reach the client before the order it shows
    // agrees.
    CHAR_sendSkillDataOne(gm, partner);
    CHAR_sendSkillDataOne(gm, slot);
    CHATREPLY_say(gm, "skillsort OK", kWhite);
}

void CHAR_CHAT_DEBUG_delskill(Chara* gm, const char* args) {
    // Guards the direct use of the player record in clearSkillSlot; any other caller is turned
    // away without a reply.
    if (!CHATREPLY_isPlayer(gm)) return;
    const int slots = CHAR_skillSlotNum();
    // Only the first three characters are compared, and this comes before the text is read as a
    // number.
    if (std::strncmp(args, "all", 3) == 0) {
        for (int s = 0; s < slots; ++s) deleteSkillSlot(gm, s);
        return;
    }
    const int slot = UTIL_atoiClamped(args);
    // Bounded by the number of slots the server has, not by the character's own usable limit.
    if (slot < 0 || slot >= slots) {
        CHAR_sendSystemMessage(gm, TRANSLATE_getText(MSG_BADINDEX));
        CHAR_sendSystemMessage(gm, kDelSkillUsage);
        return;
    }
    deleteSkillSlot(gm, slot);
}

void CHAR_CHAT_DEBUG_setskillslot(Chara* gm, const char* args) {
    const int n = UTIL_atoiClamped(args);
    // Values from 10 to 15 pass; 9 or 16 is dropped without a reply.
    if (n < kSkillSlotsLow || n > kSkillSlotsHigh) return;
    // Changes the limit alone: skills already in the slots are not touched.
    gm->data[CHAR_HAVESKILLLIMIT] = n;
    CHAR_sendStatus2(gm, kSkillSlotsStatusMask);
    CHATREPLY_sayMessage(gm, kYellow, MSG_SKILLSLOTSRAISED, n);
}

void CHAR_CHAT_DEBUG_skillslot(Chara* gm, const char*) {
    CHATREPLY_sayLine(gm, kYellow, "SkillSlot = %d", gm->data[CHAR_HAVESKILLLIMIT]);
}

// Goes through the whole skill table rather than the character's slots, so it also lists skills
// the game master has not learnt.
void CHAR_CHAT_DEBUG_checkskilllv(Chara* gm, const char*) {
    const int rows = SKILL_getSkillNum();
    for (int row = 0; row < rows; ++row) {
        const char* name = SKILL_getName(row);
        // Rows without a name are gaps in the table and would print as blank entries.
        if (!name[0]) continue;
        const int level = SKILL_getMaxLevelForJob(row, gm->data[CHAR_MAINJOB]);
        // A maximum of 0 or less leaves the skill out, so the list holds just what the main job
        // allows.
        if (level > 0) systemLine(gm, "%s : %d Lv", name, level);
    }
}

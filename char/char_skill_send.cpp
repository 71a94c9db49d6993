// The skill, technique and pet senders: what a player's client knows of its skill slots, of the
// techniques each skill opens, of each pet's techniques and unspent points, and of the player's job.

#include "char/char_skill_send.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_services.h"
#include "char/char_suit.h"
#include "char/char_view.h"
#include "char/pet.h"
#include "core/console.h"
#include "core/game_rules.h"
#include "core/translate.h"
#include "core/util.h"
#include "net/connect.h"
#include "net/kwel_send.h"
#include "skill/jobs.h"
#include "skill/skill_services.h"
#include "skill/tech.h"

namespace {

constexpr const char* kSrc = "char/char_send";
constexpr int kPetSkillSlots = 10;
constexpr int kNextLevelAtTop = 99999999;
constexpr int kTechTextMax = 127;        // bytes of a technique's name and description in the list
constexpr int kNameColumn = 16;          // a marked name is left-aligned in this many characters
constexpr int kMsgSuitOptionNote = 547;  // a worn set's option note: chance, the set's description
constexpr int kMsgSuitReplaceNote =
    548;                               // a worn set's replacement: chance, this technique, the replacing one
constexpr int kMsgSuitMark = 994;      // the costume-set mark behind a technique's name
// Level 3 with target bits 5 is sent as 3 x 4096 + 5 = 12293. The two parts stay separable only
// while the target value is below 4096.
constexpr int kLevelBitsShift = 4096;  // the needed level sits above the 12 target bits
constexpr int kClientKindNewline = 1;  // clients that show a note on its own line
constexpr int kAssortProduct = 2;      // crafting skills: usable by level alone
constexpr int kAssortCrystal = 4;      // crystal skills: the crystal's grade must reach the level
constexpr int kAssortCrystalOperation = 5;

void bufferOver(int line) {
    UTIL_setConsoleYellow();
    CONSOLE_printf("%s:%d err : buffer over\n", kSrc, line);
    UTIL_resetConsoleColor();
}

// Appends an entry to a text of `size` bytes; false (after the buffer-over line) when it does not fit.
bool append(char* text, int size, int* length, const char* entry, int line) {
    const int n = static_cast<int>(std::strlen(entry));
    // The extra 1 keeps room for the NUL. With size 10 and length 6, an entry of 3 bytes fits
    // exactly and one of 4 is refused, leaving the text as it was.
    if (*length + n + 1 > size) {
        bufferOver(line);
        return false;
    }
    // The NUL is copied along, so the text is a complete string after each append, while `length`
    // leaves the NUL out and marks where the next entry starts.
    std::memcpy(text + *length, entry, static_cast<size_t>(n) + 1);
    *length += n;
    return true;
}

bool isPlayer(const Chara* c) {
    return CHAR_CheckCharPointer(c) && c->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER;
}

// Pets, enemies and every other non-player type share the fixed ten slots; only players follow the
// configured number.
int slotLimit(const Chara* c) {
    return c->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER ? CHAR_skillSlotNum() : kPetSkillSlots;
}

// The technique a replacing set puts in place of technique row `ti`, or -1: with match 1 the id in the
// effect text, with match 0 the id at the technique's required level in its comma-separated list.
int suitReplacement(const SuitSet& s, int ti) {
    char field[SUIT_TEXTSIZE];
    if (s.techMatch == 1) {
        if (s.techValue != TECH_getInt(ti, TECH_ID)) return -1;
        std::snprintf(field, sizeof field, "%s", s.effectText);
    } else if (s.techMatch == 0) {
        if (s.techValue != TECH_getInt(ti, TECH_SKILLID)) return -1;
        // The required level serves as a position counted from 1: for the list "100,200,300" a
        // technique needing level 3 is replaced by 300. A level below 1 or a list too short gives
        // no replacement.
        const int position = TECH_getInt(ti, TECH_NECESSARYLV);
        if (position < 1 || !UTIL_GETFIELD(s.effectText, ",", position, field, sizeof field)) return -1;
    } else {
        return -1;
    }
    // An empty field has to be refused before the conversion, or it would be taken for a number.
    if (!field[0]) return -1;
    const int id = UTIL_atoiClamped(field);
    return id < 0 ? -1 : TECH_getTechIndex(id);
}

// The note the first worn costume set that speaks of technique row `ti` adds to it, and whether its name
// gets the mark; false when no worn set does.
bool suitTechNote(Chara* c, int ti, char* note, int size, bool* mark) {
    // The count comes from the record, so it is capped before it indexes the set slots, which
    // begin one past CHAR_SUITSET_BASE. A count of 0 or less finds nothing.
    const int worn = std::min(c->data[CHAR_PASSIVECOUNT], SUIT_COMPLETEMAX);
    for (int n = 0; n < worn; ++n) {
        const SuitSet* s = CHAR_findSuitSet(c->data[CHAR_SUITSET_BASE + 1 + n]);
        if (!s) continue;
        // A non-zero kind means the set swaps the technique for another, and only kind 1 also
        // marks the name. Kind 0 leaves the technique in place and adds an option note, always
        // with the mark.
        if (s->effectKind != 0) {
            const int replacement = suitReplacement(*s, ti);
            // A set with no replacement for this technique is passed over, so a later worn set can
            // still supply the note.
            if (replacement < 0) continue;
            TRANSLATE_format(note, static_cast<size_t>(size), kMsgSuitReplaceNote, s->chance,
                             CHAR_getTechName(ti), CHAR_getTechName(replacement));
            *mark = s->effectKind == 1;
            return true;
        }
        const bool applies = (s->techMatch == 0 && s->techValue == TECH_getInt(ti, TECH_SKILLID)) ||
                             (s->techMatch == 1 && s->techValue == TECH_getInt(ti, TECH_ID));
        if (!applies) continue;
        TRANSLATE_format(note, static_cast<size_t>(size), kMsgSuitOptionNote, s->chance, s->description);
        *mark = true;
        return true;
    }
    return false;
}

// The technique list's cost rule: halving keeps a cost of 1 and makes anything below 1 nothing.
int halve(int cost) {
    // Integer division rounds down: 5 becomes 2, and both 2 and 1 become 1, so halving never makes
    // a paid technique free.
    if (cost >= 2) return cost / 2;
    return cost == 1 ? 1 : 0;
}

// Lineages whose skills keep their full cost even for their own job class.
bool fullCostLineage(int jobs) {
    // Both ends of the range count: 200 and 479 keep the full cost, 480 does not.
    return jobs == 0 || (jobs >= 200 && jobs <= 479) || jobs == 1010;
}

}  // namespace

// False means there is no entry to add: no room at all, or a slot outside the character's limit.
// An empty slot, an unknown skill or an invalid character still gives true, with an entry holding
// only the slot number and separators.
bool CHAR_makeSkillEntry(Chara* c, int slot, char* out, int size) {
    if (size <= 0) return false;
    out[0] = '\0';
    if (!CHAR_CheckCharPointer(c)) {
        CONSOLE_printf("err %s:%d from %s:%d\n", kSrc, __LINE__, kSrc, __LINE__);
        std::snprintf(out, static_cast<size_t>(size), "%d|||||||||||", slot);
        return true;
    }
    if (slot < 0 || slot >= slotLimit(c)) {
        // Slot -1 is refused silently, while any other slot out of range is reported on the
        // console.
        if (slot != -1) CONSOLE_printf("Err!!(%s:%d) Skill limit over \n", kSrc, __LINE__);
        return false;
    }
    const int kind = c->data[CHAR_WHICHTYPE];
    const bool known = kind == CHAR_TYPEPLAYER || kind == CHAR_TYPEPET || kind == CHAR_TYPEENEMY;
    // The skill is read only for players, pets and enemies; other types fall through to the blank
    // entry below.
    const int id = known ? CHAR_getSkillId(kSrc, __LINE__, c, slot) : -1;
    const int row = id >= 0 ? SKILL_getSkillIndex(id) : -1;
    if (row < 0) {
        std::snprintf(out, static_cast<size_t>(size), "%d|||||||||||", slot);
        return true;
    }
    const int level = CHAR_getSkillLevel(kSrc, __LINE__, c, slot);
    int next;
    // At the top level there is no next level to look up, so a fixed large number is sent. Below
    // it, the figure is the table's experience for level + 1, and a negative answer becomes 0.
    if (level >= GameRules.maxskilllevel) {
        next = kNextLevelAtTop;
    } else {
        next = SKILL_getLevelExp(SKILL_getInt(row, SKILL_S_TABLE), level + 1);
        if (next < 0) next = 0;
    }
    int requireSlot = SKILL_getInt(row, SKILL_REQUIRESLOT);
    const int lineage = c->data[CHAR_JOBANCESTRY];
    // A skill of the character's own lineage that would take 3 or more slots is shown as taking 1.
    // Costs of 1 or 2 stay as they are, and lineage 0 never gets the reduction.
    if (requireSlot > 2 && lineage != 0 && lineage == SKILL_getInt(row, SKILL_JOBS)) requireSlot = 1;
    const int assort = SKILL_getInt(row, SKILL_WHICHASSORT);
    // Crafting operations are shifted up by one so that 0 is left for skills that are neither
    // crafting nor crystal: operation 0 is sent as 1.
    const int operation = assort == kAssortProduct   ? SKILL_getInt(row, SKILL_OPERATION) + 1
                          : assort == kAssortCrystal ? kAssortCrystalOperation
                                                     : 0;
    // Sends what is left of 100: a work value of 30 gives 70, and 100 or more gives 1, never 0.
    const int wear = std::max(1, 100 - CHAR_getSkillWork2(kSrc, __LINE__, c, slot));
    std::snprintf(out, static_cast<size_t>(size), "%d|%d|%s|%d|%d|%d|%d|%d|%d|%d|%d|", slot, id,
                  SKILL_getName(row), level, CHAR_getSkillExp(kSrc, __LINE__, c, slot),
                  SKILL_getMaxLevelForJob(row, c->data[CHAR_MAINJOB]), next, requireSlot, operation, wear,
                  CHAR_getSkillSeqNo(kSrc, __LINE__, c, slot));
    return true;
}

// The message goes out even when no slot gave an entry, in which case its text is empty.
void CHAR_sendSkillData(Chara* c, const int* slots, int n) {
    const int fd = CHAR_viewFd(c);
    if (fd < 0 || !slots) return;
    char text[CHAR_SKILLLIST_SIZE];
    int length = 0;
    text[0] = '\0';
    char entry[CHAR_SKILLLIST_SIZE];
    for (int i = 0; i < n; ++i) {
        if (!CHAR_makeSkillEntry(c, slots[i], entry, sizeof entry)) continue;
        // A full text ends the loop instead of skipping the entry, so the client gets whole
        // entries in the order asked for and loses only the tail.
        if (!append(text, CHAR_SKILLLIST_SIZE, &length, entry, __LINE__)) break;
    }
    kwelproto_cNE_send(fd, text);
}

// Every slot is listed, empty ones included, so the client also learns which slots hold nothing.
void CHAR_sendSkillDataAll(Chara* c) {
    if (GameRules.maxskillnum == 0 || !isPlayer(c)) return;
    int slots[CHAR_MAXSKILLHAVE];
    const int n = CHAR_skillSlotNum();
    for (int i = 0; i < n; ++i) slots[i] = i;
    CHAR_sendSkillData(c, slots, n);
}

void CHAR_sendSkillDataOne(Chara* c, int skillSlot) {
    if (GameRules.maxskillnum == 0 || !isPlayer(c)) return;
    CHAR_sendSkillData(c, &skillSlot, 1);
}

// Without a skill row only lineage -1 pays half. With one, the skill's lineage must equal the
// character's and not be a full-cost one: a cost of 15 at lineage 500 on both sides becomes 7,
// while at 300 on both sides it stays 15.
int CHAR_techListCost(Chara* c, int skillRow, int forcePoint) {
    const int lineage = c->data[CHAR_JOBANCESTRY];
    if (skillRow < 0) return lineage == -1 ? halve(forcePoint) : forcePoint;
    const int jobs = SKILL_getInt(skillRow, SKILL_JOBS);
    return !fullCostLineage(jobs) && jobs == lineage ? halve(forcePoint) : forcePoint;
}

void CHAR_makeTechList(Chara* c, int skillSlot, char* out, int size) {
    int length = 0;
    out[0] = '\0';
    if (!CHAR_CheckCharPointer(c)) return;
    const bool inRange = CHAR_CheckCharPointer(c) && skillSlot >= 0 && skillSlot < slotLimit(c);
    const int skillId = inRange ? CHAR_getSkillId(kSrc, __LINE__, c, skillSlot) : -1;
    const int row = SKILL_getSkillIndex(skillId);
    const int maxLevel = SKILL_getMaxLevelForJob(row, c->data[CHAR_MAINJOB]);
    const int crystal = CHAR_getCrystalGrade(c);
    const int assort = SKILL_getInt(row, SKILL_WHICHASSORT);
    // A level above the character's cap does not count towards opening techniques.
    const int level = std::min(c->data[CHAR_LV], c->data[CHAR_LEVELCAP]);
    const int fd = CHAR_viewFd(c);
    // Without a connection or a connection table the kind is 0, which selects the bracketed form
    // of the note.
    const int clientKind = fd >= 0 && ConnectTable ? ConnectTable[fd].clientKind : 0;
    // The configured number of technique levels cannot take the loop past the places a skill slot
    // is allowed here.
    const int places = std::min(GameRules.maxtechlevel, CHAR_SKILLSLOTINTS - 6);
    for (int place = 0; place < places; ++place) {
        const int techId = CHAR_getTechId(kSrc, __LINE__, c, skillSlot, place);
        // -1 marks the end of the slot's techniques and stops the list. Any other negative id, or
        // one missing from the technique table, is only skipped, so later places are still listed.
        if (techId == -1) break;
        const int ti = TECH_getTechIndex(techId);
        if (techId < 0 || ti < 0) continue;
        const int need = TECH_getInt(ti, TECH_NECESSARYLV);
        bool usable;
        // For skills that are neither crafting nor crystal, the character's level must also reach
        // 10 x need - 10: a technique needing skill level 3 opens at character level 20, and one
        // needing level 1 has no such hurdle.
        if (assort == kAssortProduct)
            usable = maxLevel >= need;
        else if (assort == kAssortCrystal)
            usable = maxLevel >= need && crystal >= need;
        else
            usable = maxLevel >= need && level >= 10 * need - 10;

        char name[kTechTextMax + 1], comment[kTechTextMax + 1];
        UTIL_strncpyDbcs(name, CHAR_getTechName(ti), sizeof name, 1);
        UTIL_strncpyDbcs(comment, TECH_getCommentText(ti), sizeof comment, 1);
        char note[512];
        bool mark = false;
        // The order of the tests matters: suit sets are searched only for a player whose
        // CHAR_ZEROWORK is at least 1, and `note` and `mark` hold a result only when suitTechNote
        // returns true.
        if (c->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER && c->data[CHAR_ZEROWORK] >= 1 &&
            suitTechNote(c, ti, note, sizeof note, &mark)) {
            // The joined text starts again from the full description, not the shortened copy, and
            // is then cut to the same 127 bytes. A long description can therefore crowd out part
            // or all of the note.
            char joined[1024];
            if (clientKind == kClientKindNewline)
                std::snprintf(joined, sizeof joined, "%s\n%s", TECH_getCommentText(ti), note);
            else
                std::snprintf(joined, sizeof joined, "%s(%s)", TECH_getCommentText(ti), note);
            UTIL_strncpyDbcs(comment, joined, sizeof comment, 1);
            if (mark) {
                char marked[256];
                // The padding lines the marks up behind names shorter than 16 bytes. A longer name
                // is not cut here, and the mark follows it directly.
                std::snprintf(marked, sizeof marked, "%-*s%s", kNameColumn, CHAR_getTechName(ti),
                              TRANSLATE_getText(kMsgSuitMark));
                UTIL_strncpyDbcs(name, marked, sizeof name, 1);
            }
        }
        char entry[CHAR_SKILLLIST_SIZE];
        // Techniques the character cannot use yet are listed too, with 0 in the last field.
        std::snprintf(entry, sizeof entry, "%s|%s|%d|%d|%d|%d|", name, comment,
                      CHAR_techListCost(c, row, TECH_getInt(ti, TECH_FORCEPOINT)),
                      TECH_getInt(ti, TECH_FIELD), need * kLevelBitsShift + TECH_getInt(ti, TECH_TARGET),
                      usable ? 1 : 0);
        if (!append(out, size, &length, entry, __LINE__)) break;
    }
}

// The text is sent even when the list is empty, unlike CHAR_sendPetSkills, which then stays
// silent.
void CHAR_sendTechList(Chara* c, int skillSlot) {
    const int fd = CHAR_viewFd(c);
    if (fd < 0) return;
    char text[CHAR_SKILLLIST_SIZE];
    CHAR_makeTechList(c, skillSlot, text, sizeof text);
    kwelproto_Rspn_send(fd, skillSlot, text);
}

// Returns the number of entries written, which CHAR_sendPetSkills uses to decide whether to send.
// A missing pet gives 0 and an empty text.
int CHAR_makePetSkillList(Chara* owner, int petSlot, char* out, int size) {
    out[0] = '\0';
    Chara* pet = CHAR_getPet(owner, petSlot);
    if (!CHAR_CheckCharPointer(pet)) return 0;
    // The rate counts in thousandths: at 1000 the technique keeps its cost, at 500 a cost of 15
    // becomes 7.5 and is cut to 7.
    const float rate = static_cast<float>(TECH_getPetRateFromOwner(pet));
    int length = 0, entries = 0;
    for (int i = 0; i < kPetSkillSlots; ++i) {
        const int techId = CHAR_getSkillId(kSrc, __LINE__, pet, i);
        const int ti = TECH_getTechIndex(techId);
        // Empty slots leave no entry, so each entry carries its own slot number `i`; its place in
        // the text does not tell the slot.
        if (techId < 0 || ti < 0) continue;
        const int cost =
            static_cast<int>(static_cast<float>(TECH_getInt(ti, TECH_FORCEPOINT)) * rate * 0.001f);
        char entry[CHAR_SKILLLIST_SIZE];
        std::snprintf(entry, sizeof entry, "%d|%d|%s|%s|%d|%d|%d|%d|", i, TECH_getInt(ti, TECH_ID),
                      CHAR_getTechName(ti), TECH_getCommentText(ti), cost, TECH_getInt(ti, TECH_FIELD),
                      TECH_getInt(ti, TECH_TARGET), CHAR_getSkillSeqNo(kSrc, __LINE__, pet, i));
        if (!append(out, size, &length, entry, __LINE__)) break;
        // Counted only after the entry was stored, so one that did not fit is not included.
        ++entries;
    }
    return entries;
}

void CHAR_sendPetSkills(Chara* owner, int petSlot) {
    const int fd = CHAR_viewFd(owner);
    if (fd < 0) return;
    char text[CHAR_SKILLLIST_SIZE];
    if (CHAR_makePetSkillList(owner, petSlot, text, sizeof text) > 0) kwelproto_OBee_send(fd, petSlot, text);
}

void CHAR_sendPetLevelUpPoint(Chara* owner, int petSlot, int force) {
    // The slot is checked first because it is used to look up the pet and is also sent to the
    // client.
    if (petSlot < 0 || petSlot >= CHAR_MAXPETHAVE) return;
    const int fd = CHAR_viewFd(owner);
    if (fd < 0) return;
    Chara* pet = CHAR_getPet(owner, petSlot);
    if (!CHAR_CheckCharPointer(pet)) return;
    // Normally a pet with no points sends nothing. The lowest bit of `force` sends the 0 as well,
    // for instance to clear a number shown earlier; its other bits have no effect.
    if (pet->data[CHAR_LEVELUPPOINT] > 0 || (force & 1))
        kwelproto_sA_send(fd, petSlot, pet->data[CHAR_LEVELUPPOINT]);
}

void CHAR_sendJob(Chara* c) {
    const int fd = CHAR_viewFd(c);
    if (fd < 0) return;
    const int row = JOB_getJobArrayIndex(c->data[CHAR_MAINJOB]);
    // A job number without a row in the job table sends nothing, so the client keeps what it was
    // last told.
    if (row < 0) return;
    const char* name = JOB_getChar(row, JOBS_NAME);
    kwelproto_jv_send(fd, JOB_getInt(row, JOBS_WHICHASSORT), name ? name : "");
}

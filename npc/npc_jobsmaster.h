#pragma once
// What the job master's files (and the job leaving NPC) share: its argument and notice helpers, the
// checks of joining and changing lines, entering a line, the promotion and the windows of its job list.

#include <cstdint>

struct Chara;

constexpr int JOBSMASTER_NO_JOB = 1;
// With this item a line change keeps the skills' levels and half the fame.
constexpr int JOBSMASTER_FREE_CHANGE_ITEM = 607686;
// The argument field of the "not enough gold" message (changing and promotion).
constexpr int JOBSMASTER_NO_GOLD_FIELD = 20;
constexpr int JOBSMASTER_STATUS_ALL = -1;
constexpr int JOBSMASTER_WINDOW_LIST = 301, JOBSMASTER_WINDOW_INFO = 302, JOBSMASTER_WINDOW_NOTICE = 323;
constexpr int JOBSMASTER_WINDOW_PROMOTE = 325;

// A number field of the NPC's argument (0 when missing), and the message-text it names.
int JOBSMASTER_field(Chara* npc, int n);
const char* JOBSMASTER_text(Chara* npc, int n);
// The notice window with the message named by argument field n / with a text.
void JOBSMASTER_notice(Chara* npc, Chara* player, int n);
void JOBSMASTER_noticeText(Chara* npc, Chara* player, const char* text);

enum class JobsItemMark {
    ANY,     // any item of the id
    JUDGED,  // judged (non-zero mark)
    EXACT,   // mark exactly 1
};
// The first of the player's item slots holding an item of the id with the mark, or -1.
int JOBSMASTER_findItem(Chara* player, int itemId, JobsItemMark mark);
// The flag, item and level of a join or change: fields first .. first + 2, refused with the messages of
// fields refusal .. refusal + 2. The field of the refusal, or -1 when all pass.
int JOBSMASTER_checkEntry(Chara* npc, Chara* player, int first, int refusal);
// The fame a free line change keeps at most in a line.
int32_t JOBSMASTER_fameCap(int line);
// Puts the player at the first job of the line, rank 0, and sends the job, the status and the look again.
void JOBSMASTER_enterLine(Chara* player, int line);
// Clears the line's event bits 26-29 of the now and end event words.
void JOBSMASTER_clearLineBits(Chara* player);
// Titles re-checked (mode 0) and sent on a change.
void JOBSMASTER_checkTitles(Chara* player);
// The technique list of each skill slot holding a skill.
void JOBSMASTER_sendTechLists(Chara* player);
// Each carried pet recomputed and resent with its skills.
void JOBSMASTER_resendPets(Chara* player);
// The answer to the promotion question (window 325, not declined).
void JOBSMASTER_promote(Chara* npc, Chara* player);

// The small helpers of the job master's files (and of the job leaving NPC): argument fields and their
// texts, the notice window, item and entry checks, fame caps, entering a line and the resends after a job
// change.

#include <cstdint>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_services.h"
#include "char/char_status.h"
#include "char/char_view.h"
#include "core/game_rules.h"
#include "core/msgtext.h"
#include "item/item.h"
#include "item/item_fields.h"
#include "npc/npc_args.h"
#include "npc/npc_jobsmaster.h"
#include "npc/npc_services.h"
#include "npc/npc_shop.h"
#include "skill/skill_services.h"

namespace {

// Shared steps for the job master's dialogue, driven by the NPC's argument: its numbers are
// message ids, event flags, item ids and levels, read by position through JOBSMASTER_field. Checks
// answer with a slot or a refusal number and change nothing. The functions that change the player
// write straight into the character data, and the resend helpers then bring the client up to date.
constexpr int kNone = -1;
// Bits 26-29 of the now and end event words belong to the player's line.
constexpr int32_t kLineBits = 0xF << 26;
constexpr int kPetStatusMask = 0x8000;

struct FameCap {
    int low, high;
    int32_t cap;
};
constexpr FameCap kFameCaps[] = {{10, 199, 33000}, {200, 369, 9000}, {370, 449, 13000}, {450, 479, 8000}};

}  // namespace

int JOBSMASTER_field(Chara* npc, int n) {
    return UTIL_getBarFieldInt(NPC_getArgument(npc), n);
}

const char* JOBSMASTER_text(Chara* npc, int n) {
    return MSG_getMsgText(JOBSMASTER_field(npc, n));
}

void JOBSMASTER_noticeText(Chara* npc, Chara* player, const char* text) {
    NPC_ShopSendWindow(player, npc, NPC_WINDOW_MESSAGE, NPC_BUTTON_OK, JOBSMASTER_WINDOW_NOTICE, text);
}

void JOBSMASTER_notice(Chara* npc, Chara* player, int n) {
    JOBSMASTER_noticeText(npc, player, JOBSMASTER_text(npc, n));
}

// The search starts at slot 0, below the bag, so worn items count too. JUDGED takes any nonzero
// LEAKLEVEL, EXACT only 1, and other marks leave it unchecked.
int JOBSMASTER_findItem(Chara* player, int itemId, JobsItemMark mark) {
    for (int s = 0; s < CHAR_itemSlotNum(); ++s) {
        const int item = CHAR_getItemIndex(__FILE__, __LINE__, player, s);
        if (!ITEM_CHECKINDEX(__FILE__, __LINE__, item)) continue;
        if (ITEM_getInt(item, ITEMSET_ID) != itemId) continue;
        const int judged = ITEM_getInt(item, ITEMSET_LEAKLEVEL);
        if (mark == JobsItemMark::JUDGED && judged == 0) continue;
        if (mark == JobsItemMark::EXACT && judged != 1) continue;
        return s;
    }
    return -1;
}

// Reads three fields in a row from first: event flag, item id, lowest level; -1 in a field skips
// that check. The first failure decides the answer, and -1 means the player may enter. With first
// 4 and refusal 10, a level below field 6 gives 12.
int JOBSMASTER_checkEntry(Chara* npc, Chara* player, int first, int refusal) {
    const int flag = JOBSMASTER_field(npc, first);
    if (flag != kNone && !NPC_getEndEvent(player, flag)) return refusal;
    const int item = JOBSMASTER_field(npc, first + 1);
    if (item != kNone && JOBSMASTER_findItem(player, item, JobsItemMark::EXACT) < 0) return refusal + 1;
    const int level = JOBSMASTER_field(npc, first + 2);
    if (level != kNone && level > player->data[CHAR_LV]) return refusal + 2;
    return -1;
}

int32_t JOBSMASTER_fameCap(int line) {
    for (const FameCap& c : kFameCaps)
        if (line >= c.low && line <= c.high) return c.cap;
    return GameRules.maxfame;
}

void JOBSMASTER_enterLine(Chara* player, int line) {
    player->data[CHAR_JOBANCESTRY] = line;
    const int row = JOBS_ANCESTRY_findById(line);
    // A line with no ancestry row still becomes the player's line, but leaves the main job at -1.
    player->data[CHAR_MAINJOB] = row < 0 ? -1 : JOB_getAncestryInt(row, JOBS_ANCESTRY_JOBSID1);
    player->data[CHAR_JOBRANK] = 0;
    CHAR_sendJob(player);
    // Recomputed after the job fields are set and before the status goes out, so the client gets
    // values that match the new job.
    CHAR_updateParameters(player);
    CHAR_sendStatus(player, JOBSMASTER_STATUS_ALL);
    CHAR_sendObjectToAround(player->data[CHAR_OBJINDEX]);
}

void JOBSMASTER_clearLineBits(Chara* player) {
    // Only bits 26-29 are cleared; the other events kept in the same two words survive.
    player->data[CHAR_NOWEVENT3] &= ~kLineBits;
    player->data[CHAR_ENDEVENT3] &= ~kLineBits;
}

void JOBSMASTER_checkTitles(Chara* player) {
    if (TITLE_checkTitles(player, 0)) CHAR_sendTitles(player);
}

void JOBSMASTER_sendTechLists(Chara* player) {
    for (int s = 0; s < CHAR_skillSlotNum(); ++s)
        if (CHAR_getSkillId(__FILE__, __LINE__, player, s) != -1) CHAR_sendTechList(player, s);
}

void JOBSMASTER_resendPets(Chara* player) {
    for (int s = 0; s < CHAR_MAXPETHAVE; ++s) {
        Chara* pet = CHAR_getPet(player, s);
        // An empty pet slot is skipped, not taken as the end of the list, so pets in later slots
        // are still resent.
        if (!pet || !CHAR_CheckCharPointer(pet)) continue;
        CHAR_updateParameters(pet);
        CHAR_sendIsSy(player, s, kPetStatusMask);
        CHAR_sendPetSkills(player, s);
    }
}

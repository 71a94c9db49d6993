// The job master NPC type, Jobsmaster: its talk menu, joining its job line without a job, changing into
// it from another line (with the skill preview first) and the window rows of the promotion and of the
// job list dialogue.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_services.h"
#include "char/char_status.h"
#include "char/char_tech.h"
#include "char/char_view.h"
#include "core/game_rules.h"
#include "core/msgtext.h"
#include "core/translate.h"
#include "item/item.h"
#include "item/item_fields.h"
#include "npc/npc_args.h"
#include "npc/npc_jobsmaster.h"
#include "npc/npc_services.h"
#include "npc/npc_shop.h"
#include "skill/skill_services.h"

namespace {

// Runs the talk menu of an NPC that takes players into its job line, moves them over from another
// line, or starts a promotion. Window replies come back through the kWindows table, so a line
// change travels from menuChoice to preview, previewNext, askChange and at last change. Because
// the player's state can alter between windows, change repeats the job and line checks before it
// takes gold. Messages, costs and conditions come from the NPC's argument, and many constants
// below are field numbers in it. The job list replies share CHAR_WINDOWBUFFER1, which carries the
// shown page.
constexpr int kKind = 35;
constexpr int kMsgSlotsTooFew = 1510;  // "新职业的技能栏位不足以容纳你现有的技能。"
constexpr int kMsgItemUsed = 526;      // "失去了%s。"

// Argument fields.
constexpr int kLine = 0, kChangeCost = 2;
// JOBSMASTER_checkEntry reads flag, item and level as three consecutive fields and picks the
// refusal at the same offset, so both triples must stay unbroken. A join that fails on the item
// checks field 4 and reports field 9.
constexpr int kJoinFlag = 3, kJoinItem = 4, kJoinLevel = 5;
constexpr int kMenuTitle = 6, kJoinOtherLine = 7, kJoinNoFlag = 8, kJoinNoItem = 9, kJoinLowLevel = 10;
constexpr int kJoined = 11, kJoinSameLine = 39;
constexpr int kChangeFlag = 12, kChangeItem = 13, kChangeLevel = 14;
constexpr int kChangeNoJob = 15, kChangeSameLine = 16, kChangeNoFlag = 17, kChangeNoItem = 18;
constexpr int kChangeLowLevel = 19;
constexpr int kChangeQuestion[] = {22, 23, 24};

// Fixed message-text ids.
constexpr int kMenuOptions[] = {65007, 65008, 65009};
constexpr int kAfterJobName = 65002;
constexpr int kPreviewTitle = 990016, kPreviewArrow = 990017, kPreviewEnd = 990018, kPreviewLost = 990019;

constexpr int kWindowMenu = 322, kWindowPreview = 346, kWindowChange = 324;
constexpr int kTextSize = 1024;

// Unlike the other lines' own skills, a skill of this line that needs more than 2 slots takes only 1.
constexpr int kBigSkillSlots = 2;

bool holdsFreeItem(Chara* player) {
    return JOBSMASTER_findItem(player, JOBSMASTER_FREE_CHANGE_ITEM, JobsItemMark::ANY) >= 0;
}

// Names whatever CHAR_MAINJOB holds now, so it has to run after the new job is set. A job without
// a name sends nothing.
void sendJobNameLine(Chara* player) {
    const char* name = JOB_getJobName(player->data[CHAR_MAINJOB]);
    if (!name || !name[0]) return;
    std::string line = name;
    line += MSG_getMsgText(kAfterJobName);
    CHAR_sendSystemMessage(player, line.c_str());
}

// What joining and changing share once the player is in the line: the job sent, the status and the
// look resent, the event bits of the old line cleared.
void enterLine(Chara* npc, Chara* player) {
    JOBSMASTER_enterLine(player, JOBSMASTER_field(npc, kLine));
}

void afterLine(Chara* player) {
    JOBSMASTER_clearLineBits(player);
    sendJobNameLine(player);
    JOBSMASTER_checkTitles(player);
}

// ---- the menu ----------------------------------------------------------------------------------------

void talked(Chara* npc, Chara* player, const char*, int, int) {
    std::string text = JOBSMASTER_text(npc, kMenuTitle);
    for (int id : kMenuOptions) text += MSG_getMsgText(id);
    NPC_ShopSendWindow(player, npc, NPC_WINDOW_SELECT, NPC_BUTTON_CLOSE, kWindowMenu, text.c_str());
}

// The player's line (from its job's lineage row), or false when the row is not found.
bool playerLine(Chara* player, int* line) {
    const int row = JOBS_ANCESTRY_findByJobsId(player->data[CHAR_MAINJOB], nullptr);
    if (row < 0) return false;
    *line = JOB_getAncestryInt(row, JOBS_ANCESTRY_ID);
    return true;
}

void join(Chara* npc, Chara* player) {
    if (player->data[CHAR_MAINJOB] != JOBSMASTER_NO_JOB) {
        int line = 0;
        if (!playerLine(player, &line)) return;
        JOBSMASTER_notice(npc, player, line == JOBSMASTER_field(npc, kLine) ? kJoinSameLine : kJoinOtherLine);
        return;
    }
    const int refusal = JOBSMASTER_checkEntry(npc, player, kJoinFlag, kJoinNoFlag);
    if (refusal >= 0) return JOBSMASTER_notice(npc, player, refusal);
    JOBSMASTER_notice(npc, player, kJoined);
    enterLine(npc, player);
    afterLine(player);
}

// ---- changing lines ----------------------------------------------------------------------------------

// The slots the player's skills need under this line.
int64_t slotsNeeded(Chara* npc, Chara* player) {
    const int line = JOBSMASTER_field(npc, kLine);
    int64_t total = 0;
    for (int s = 0; s < CHAR_skillSlotNum(); ++s) {
        const int row = SKILL_getSkillIndex(CHAR_getSkillId(__FILE__, __LINE__, player, s));
        if (row < 0) continue;
        const int need = SKILL_getInt(row, SKILL_REQUIRESLOT);
        if (need <= 0) continue;
        total += need > kBigSkillSlots && line != 0 && line == SKILL_getInt(row, SKILL_JOBS) ? 1 : need;
    }
    return total;
}

bool anySkill(Chara* player) {
    for (int s = 0; s < CHAR_skillSlotNum(); ++s)
        if (SKILL_getSkillIndex(CHAR_getSkillId(__FILE__, __LINE__, player, s)) >= 0) return true;
    return false;
}

void askChange(Chara* npc, Chara* player) {
    std::string text;
    for (int f : kChangeQuestion) text += JOBSMASTER_text(npc, f);
    NPC_ShopSendWindow(player, npc, NPC_WINDOW_SELECT, NPC_BUTTON_NONE, kWindowChange, text.c_str());
}

// Checks only what the skill list depends on: the job, the line and the slots. Flag, item, level
// and gold are left to change, so a player can read the preview and still be refused later.
void preview(Chara* npc, Chara* player) {
    if (player->data[CHAR_MAINJOB] == JOBSMASTER_NO_JOB) return JOBSMASTER_notice(npc, player, kChangeNoJob);
    int line = 0;
    if (!playerLine(player, &line)) return;
    if (line == JOBSMASTER_field(npc, kLine)) return JOBSMASTER_notice(npc, player, kChangeSameLine);
    if (!anySkill(player)) return askChange(npc, player);
    if (slotsNeeded(npc, player) > player->data[CHAR_HAVESKILLLIMIT]) {
        char msg[256];
        TRANSLATE_format(msg, sizeof msg, kMsgSlotsTooFew);
        JOBSMASTER_noticeText(npc, player, msg);
        return;
    }
    const bool keepsLevels = holdsFreeItem(player);
    const int newJob = JOBSMASTER_field(npc, kLine) + 1;
    char text[kTextSize];
    std::snprintf(text, sizeof text, "%s", MSG_getMsgText(kPreviewTitle));
    for (int s = 0; s < CHAR_skillSlotNum(); ++s) {
        const int row = SKILL_getSkillIndex(CHAR_getSkillId(__FILE__, __LINE__, player, s));
        if (row < 0) continue;
        const int level = CHAR_getSkillLevel(__FILE__, __LINE__, player, s);
        const char* name = SKILL_getName(row);
        char one[256];
        const int max = keepsLevels ? level : SKILL_getMaxLevelForJob(row, newJob);
        if (!keepsLevels && max < 1) {
            // The row begins with a backslash and the letter n as two characters, not with a line
            // break byte.
            std::snprintf(one, sizeof one, "\\n%s LV%d %s %s", name, level, MSG_getMsgText(kPreviewArrow),
                          MSG_getMsgText(kPreviewLost));
        } else {
            // Under a ceiling of 5, level 7 shows as 5, level 3 stays 3 and level 0 is raised to
            // 1. With the item even a 0 is shown unchanged.
            const int shown = keepsLevels ? level : level < 1 ? 1 : std::min(level, max);
            std::snprintf(one, sizeof one, "\\n%s LV%d %s LV%d%s", name, level, MSG_getMsgText(kPreviewArrow),
                          shown, MSG_getMsgText(kPreviewEnd));
        }
        // A text that would pass the window's size ends before the line that does not fit.
        if (std::strlen(text) + std::strlen(one) >= sizeof text) break;
        std::strcat(text, one);
    }
    NPC_centerText(text, sizeof text);
    NPC_ShopSendWindow(player, npc, NPC_WINDOW_MESSAGE, NPC_BUTTON_NEXT, kWindowPreview, text);
}

// The daily fame ceiling and the fame after a change into `line` from `oldLine`.
void changeFame(Chara* player, int oldLine, int line, bool freeChange) {
    constexpr int kTownLow = 10, kTownHigh = 199;
    const auto inTown = [](int id) { return id >= kTownLow && id <= kTownHigh; };
    if (inTown(oldLine) && inTown(line)) {
        // Between two lines numbered 10 to 199 the value is set to the fame held before the
        // change, so this must come before CHAR_FAME is overwritten below.
        player->data[CHAR_FAMEGETVALUE] = player->data[CHAR_FAME];
    } else {
        // The product is taken in 64 bits because two ints can overflow when multiplied. The
        // ceiling can only lower the value; a smaller one is kept.
        const int64_t ceiling = int64_t{GameRules.fameoneday} * GameRules.famemaxday;
        if (player->data[CHAR_FAMEGETVALUE] > ceiling)
            player->data[CHAR_FAMEGETVALUE] = static_cast<int32_t>(ceiling);
    }
    if (!freeChange) {
        player->data[CHAR_FAME] = 0;
        return;
    }
    // Integer halving, then the cap of the new line: fame 5001 gives 2500, or 2000 under a cap of
    // 2000.
    player->data[CHAR_FAME] = std::min(player->data[CHAR_FAME] / 2, JOBSMASTER_fameCap(line));
}

void resendItems(Chara* player) {
    for (int s = 0; s < CHAR_itemSlotNum(); ++s) CHAR_sendItemDataOne(player, s);
}

// Skipping the job skill check is what lets a free change keep its levels. When the check does run
// it goes first, so that the lists sent afterwards show its result.
void resendSkillsAndPets(Chara* player, bool freeChange) {
    if (!freeChange) CHAR_checkJobSkills(player);
    CHAR_sendSkillDataAll(player);
    CHAR_renewTech2(player);
    JOBSMASTER_sendTechLists(player);
    JOBSMASTER_resendPets(player);
}

void change(Chara* npc, Chara* player, int, int, const char* data) {
    if (data && data[0] == '2') return;
    if (player->data[CHAR_MAINJOB] == JOBSMASTER_NO_JOB) return JOBSMASTER_notice(npc, player, kChangeNoJob);
    int oldLine = 0;
    // The old line is derived from CHAR_MAINJOB, so it must be read before enterLine replaces the
    // job.
    if (!playerLine(player, &oldLine)) return;
    const int line = JOBSMASTER_field(npc, kLine);
    if (oldLine == line) return JOBSMASTER_notice(npc, player, kChangeSameLine);
    const int refusal = JOBSMASTER_checkEntry(npc, player, kChangeFlag, kChangeNoFlag);
    if (refusal >= 0) return JOBSMASTER_notice(npc, player, refusal);
    const int64_t cost = std::max(0, JOBSMASTER_field(npc, kChangeCost));
    // Payment is the last step that can refuse, and no return follows it. The gold is taken before
    // the free change item is looked for, so that item saves skill levels and fame but not the
    // fee.
    if (!NPC_ShopPay(player, cost)) return JOBSMASTER_notice(npc, player, JOBSMASTER_NO_GOLD_FIELD);
    // Only the first judged item of the kind is used up.
    bool freeChange = false;
    const int slot = JOBSMASTER_findItem(player, JOBSMASTER_FREE_CHANGE_ITEM, JobsItemMark::JUDGED);
    if (slot >= 0) {
        const int item = CHAR_getItemIndex(__FILE__, __LINE__, player, slot);
        char msg[256];
        // The name is fetched while the item still exists, and the slot is emptied before the item
        // is deleted so that it does not keep referring to a deleted one.
        TRANSLATE_format(msg, sizeof msg, kMsgItemUsed, ITEM_getTrueName(item));
        CHAR_sendSystemMessage(player, msg);
        CHAR_unsetItem(__FILE__, __LINE__, player, slot);
        CHAR_sendItemDataOne(player, slot);
        ITEM_deleteItem(item, __FILE__, __LINE__);
        freeChange = true;
    }
    changeFame(player, oldLine, line, freeChange);
    enterLine(npc, player);
    resendItems(player);
    resendSkillsAndPets(player, freeChange);
    afterLine(player);
}

// ---- the window rows ---------------------------------------------------------------------------------

void menuChoice(Chara* npc, Chara* player, int, int, const char* data) {
    // Only the first character counts, and a null answer falls to the default, which does nothing.
    // Choice 3 runs the promotion checks and question.
    switch (data ? data[0] : '\0') {
        case '1':
            return join(npc, player);
        case '2':
            return preview(npc, player);
        case '3':
            NPC_JobsmasterMakeJobList(npc, player);
            return;
        default:
            return;
    }
}

void previewNext(Chara* npc, Chara* player, int, int, const char*) {
    askChange(npc, player);
}

void listPrev(Chara* npc, Chara* player, int, int, const char*) {
    // On page 0 this asks for page -1, which JOBS_makeJobListPage clamps back to 0; a step past
    // the end is clamped in the same way.
    JOBS_makeJobListPage(npc, player, player->data[CHAR_WINDOWBUFFER1] - 1);
}
void listNext(Chara* npc, Chara* player, int, int, const char*) {
    JOBS_makeJobListPage(npc, player, player->data[CHAR_WINDOWBUFFER1] + 1);
}
void listChoice(Chara* npc, Chara* player, int, int, const char* data) {
    JOBS_makeJobInfoWindow(npc, player, data);
}
void takeListedJob(Chara* npc, Chara* player, int, int, const char*) {
    if (!JOBS_applyChosenJob(npc, player)) return;
    // Showing page 0 overwrites CHAR_WINDOWBUFFER1, which held the row picked in the list, so the
    // job has to be applied first.
    JOBS_makeJobListPage(npc, player, 0);
    CHAR_updateParameters(player);
    CHAR_sendStatus(player, JOBSMASTER_STATUS_ALL);
}
void promote(Chara* npc, Chara* player, int, int, const char* data) {
    if (data && data[0] == '2') return;
    JOBSMASTER_promote(npc, player);
}

int init(Chara*) {
    return 1;
}

// Rows are keyed by window and button together, which is why the list window has three.
constexpr NpcWindowHandlerEntry kWindows[] = {
    {JOBSMASTER_WINDOW_LIST, NPC_BUTTON_PREV, listPrev},
    {JOBSMASTER_WINDOW_LIST, NPC_BUTTON_NEXT, listNext},
    {JOBSMASTER_WINDOW_LIST, NPC_BUTTON_NONE, listChoice},
    {JOBSMASTER_WINDOW_INFO, NPC_BUTTON_NONE, takeListedJob},
    {kWindowMenu, NPC_BUTTON_NONE, menuChoice},
    {kWindowPreview, NPC_BUTTON_NEXT, previewNext},
    {kWindowChange, NPC_BUTTON_NONE, change},
    {JOBSMASTER_WINDOW_PROMOTE, NPC_BUTTON_NONE, promote},
};

// A reply comes face to face within 2 cells or from at most 2 cells away.
constexpr NpcShopReach kReplyReach = {2, 0, 0, 2};

}  // namespace

const NpcShopType NpcJobsmasterType = {
    kKind, init, talked, NPC_SHOP_TALK_REACH, kReplyReach, kWindows, static_cast<int>(std::size(kWindows)),
    false};

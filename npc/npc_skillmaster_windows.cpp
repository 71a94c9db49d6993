// What the two skill master types share (the reply rule, the skill slot sums, learning and forgetting) and
// the windows of Skillmaster (greeting, taught skill, forget list, job refusal) and the Skillmasterd menu.

#include <algorithm>
#include <cstdint>
#include <string>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_services.h"
#include "char/char_skill_send.h"
#include "char/char_status.h"
#include "char/char_tech.h"
#include "char/char_view.h"
#include "core/msgtext.h"
#include "core/translate.h"
#include "npc/npc_args.h"
#include "npc/npc_services.h"
#include "npc/npc_shop.h"
#include "npc/npc_skillmaster.h"
#include "skill/skill_services.h"

namespace {

// Builds the windows and does the skill bookkeeping behind the skill masters' reply handlers. The
// Skillmaster greeting stores the taught skill's row in a window buffer of the player, and the
// learn window and the job check read it back from there, so the greeting has to come first.
// Replies enter through one wrapper, which may swap the window number before the shared dispatcher
// looks up a handler. The slot sums go from entry to skill id to table row, and an entry can be
// held although its id has no row.
constexpr int kMsgMenuGreeting = 2195;  // "3\n欢迎光临，这里可以学习技能，也可以忘记技能。\n"
constexpr int kMsgMenuQuestion = 2196;  // "你想做什么呢？"
constexpr int kMsgMenuLearn = 2197;     // "学习技能"
constexpr int kMsgMenuForget = 2198;    // "忘记技能"

constexpr int kSkillField = 0;
constexpr int kLearnTextBefore = 2, kLearnTextAfter = 3, kForgetTitle = 4;
// Used directly as a message-text id, while the field constants around it name argument fields
// that hold such an id.
constexpr int kWrongJobText = 6;
constexpr int kGreetingText = 1;
constexpr int kGreetingType = 16, kLearnInfoType = 17, kForgetListType = 18;

int argInt(Chara* npc, int field) {
    return UTIL_getBarFieldInt(NPC_getArgument(npc), field);
}

// Two lookups: if the argument's field 2 holds 40, the result is message text 40.
const char* argText(Chara* npc, int field) {
    return MSG_getMsgText(argInt(npc, field));
}

// Every Skillmaster window text opens with the NPC's image and name.
std::string opening(Chara* npc) {
    // The name is escaped because a "|" inside it would shift every field after it.
    return std::to_string(npc->data[CHAR_BASEIMAGENUMBER]) + "|" +
           NPC_ShopEscaped(CHAR_getChar(npc, CHAR_NAME)) + "|";
}

// The taught skill's row as the greeting stored it, or -1 when that is not a row of the table.
int chosenRow(const Chara* player) {
    // The buffer holds -1 when the greeting found no row, and the Skillmasterd windows use the
    // same slot for other values, so the range is tested before the number serves as a row.
    const int row = player->data[CHAR_WINDOWBUFFER2];
    return row >= 0 && row < SKILL_getSkillNum() ? row : -1;
}

}  // namespace

// ---- replies ----------------------------------------------------------------------------------------------

void NPC_SkillReplyAs(const NpcShopType& type, int learnWindow, Chara* npc, Chara* player, int seqNo,
                      int button, const char* data) {
    if (!npc || !CHAR_CheckCharPointer(npc)) return;
    // Measured before the dispatcher runs, so the kind set below depends on where the player stood
    // when the reply came in, not on what a handler did since.
    const bool reached = NPC_ShopPlayerFd(player) >= 0 && NPC_ShopInReach(player, npc, type.replyReach);
    // The choice carries no button: a page turn under its number is not the learn window's own.
    const bool choice = seqNo == NPC_SKILL_WINDOW_CHOICE && button == NPC_BUTTON_NONE &&
                        NPC_ShopWindowIsOpen(player, npc, learnWindow);
    // With window 320 open, a 313 without a button is looked up as 320 and reaches onLearn; a 313
    // with a button goes on as 313.
    NPC_ShopRunWindowTalked(type, npc, player, choice ? learnWindow : seqNo, button, data);
    if (reached) npc->data[CHAR_WHICHTYPE] = NPC_SKILL_REPLIED_KIND;
}

int NPC_SkillReplyNumber(const char* data) {
    int n = 0;
    return NPC_ShopReadInt(data, &n) ? n : 0;
}

// ---- skill slot sums --------------------------------------------------------------------------------------

int NPC_SkillEntryCount() {
    return CHAR_skillSlotNum();
}

bool NPC_SkillEntryHeld(Chara* player, int entry) {
    // The forget handler passes an entry straight from a window buffer, so the range is tested
    // before the entry is read.
    if (entry < 0 || entry >= NPC_SkillEntryCount()) return false;
    return CHAR_getSkillId(__FILE__, __LINE__, player, entry) != -1;
}

// A caller that must tell an empty entry from an id without a row asks NPC_SkillEntryHeld first,
// as the forget list does.
int NPC_SkillEntryRow(Chara* player, int entry) {
    if (!NPC_SkillEntryHeld(player, entry)) return -1;
    return SKILL_getSkillIndex(CHAR_getSkillId(__FILE__, __LINE__, player, entry));
}

int NPC_SkillSlotCost(const Chara* player, int row) {
    if (row < 0 || row >= SKILL_getSkillNum()) return -1;
    const int slots = SKILL_getInt(row, SKILL_REQUIRESLOT);
    const int ancestry = player->data[CHAR_JOBANCESTRY];
    // A 3-slot skill of the player's own ancestry costs 1, while a 2-slot one still costs 2.
    // Without the test for 0, a player of ancestry 0 would match skills whose job value is 0.
    if (slots > 2 && ancestry != 0 && ancestry == SKILL_getInt(row, SKILL_JOBS)) return 1;
    return slots;
}

int NPC_SkillSlotsInUse(Chara* player) {
    int used = 0;
    for (int e = 0; e < NPC_SkillEntryCount(); ++e) {
        const int row = NPC_SkillEntryRow(player, e);
        if (row < 0) continue;
        // A negative slot count in the table must not free slots: costs of 3, -1 and 2 add up to
        // 5, not 4.
        used += std::max(NPC_SkillSlotCost(player, row), 0);
    }
    return used;
}

bool NPC_SkillRowHeld(Chara* player, int row) {
    // Empty entries also give -1, so without this test a missing row would count as held.
    if (row < 0) return false;
    for (int e = 0; e < NPC_SkillEntryCount(); ++e)
        if (NPC_SkillEntryRow(player, e) == row) return true;
    return false;
}

// With entries 0, 2 and 5 held and start 0, n = 2 gives entry 2; from start 1 it gives entry 5. An
// n of 0 or below never counts down to 0 and ends in -1.
int NPC_SkillHeldEntry(Chara* player, int start, int64_t n) {
    // Counted in 64 bits: counting down from the lowest int would pass below it.
    for (int e = start < 0 ? 0 : start; e < NPC_SkillEntryCount(); ++e)
        if (NPC_SkillEntryHeld(player, e) && --n == 0) return e;
    return -1;
}

// ---- learning and forgetting ------------------------------------------------------------------------------

void NPC_SkillSendResult(Chara* npc, Chara* player, const char* text) {
    // Being the window last sent, this replaces the open-window record, so the window that led
    // here cannot be answered a second time.
    NPC_ShopSendWindow(player, npc, NPC_WINDOW_MESSAGE, NPC_BUTTON_OK, NPC_SKILL_WINDOW_RESULT, text);
}

// Nothing is checked here: the caller has already settled the entry, the row, the free slots and
// the payment, as learn does.
void NPC_SkillTeach(Chara* player, int entry, int row, bool fresh) {
    CHAR_setSkillId(__FILE__, __LINE__, player, entry, SKILL_getInt(row, SKILL_ID));
    CHAR_addSkill(__FILE__, __LINE__, player, entry);
    if (fresh) {
        CHAR_setSkillLevel(__FILE__, __LINE__, player, entry, 1);
        CHAR_setSkillExp(__FILE__, __LINE__, player, entry, 0);
    }
    CHAR_sendSkillDataOne(player, entry);
    CHAR_renewTech(player);
    CHAR_updateParameters(player);
    CHAR_sendStatus(player, CHAR_STATUS_GOLD);
}

// The skill's row and name cannot be reached through the entry afterwards, so forget reads both
// before it calls this.
void NPC_SkillForgetEntry(Chara* player, int entry) {
    // The level and experience only take while the entry still holds the skill.
    CHAR_setSkillLevel(__FILE__, __LINE__, player, entry, 1);
    CHAR_setSkillExp(__FILE__, __LINE__, player, entry, 0);
    CHAR_setSkillId(__FILE__, __LINE__, player, entry, -1);
    CHAR_sendSkillDataOne(player, entry);
    CHAR_renewTech(player);
}

// ---- Skillmaster windows ----------------------------------------------------------------------------------

void NPC_SkillmasterSelectSkill(Chara* npc, Chara* player) {
    if (NPC_ShopPlayerFd(player) < 0) return;
    player->data[CHAR_WINDOWBUFFER1] = 0;
    // The learn step takes its row from this slot, not from the argument.
    player->data[CHAR_WINDOWBUFFER2] = SKILL_getSkillIndex(argInt(npc, kSkillField));
    const std::string text = opening(npc) + argText(npc, kGreetingText) + "|";
    NPC_ShopSendWindow(player, npc, kGreetingType, NPC_BUTTON_NONE, NPC_SKILL_WINDOW_MENU, text.c_str());
}

void NPC_SkillmasterSendLearnInfo(Chara* npc, Chara* player) {
    if (NPC_ShopPlayerFd(player) < 0) return;
    const int row = chosenRow(player);
    std::string text = opening(npc) + argText(npc, kLearnTextBefore) + "|";
    // A missing row still fills its fields, with an empty name and -1 for cost and price, so the
    // number of fields stays the same.
    text += (row < 0 ? std::string() : NPC_ShopEscaped(SKILL_getName(row))) + "|";
    text += std::string(argText(npc, kLearnTextAfter)) + "|";
    text += std::to_string(NPC_SkillSlotCost(player, row)) + "|";
    text += std::to_string(row < 0 ? -1 : SKILL_getInt(row, SKILL_COST)) + "|";
    NPC_ShopSendWindow(player, npc, kLearnInfoType, NPC_BUTTON_CLOSE, NPC_SKILL_WINDOW_LEARN, text.c_str());
}

void NPC_SkillmasterSendForgetList(Chara* npc, Chara* player) {
    if (NPC_ShopPlayerFd(player) < 0) return;
    std::string text = opening(npc) + argText(npc, kForgetTitle) + "|";
    for (int e = 0; e < NPC_SkillEntryCount(); ++e) {
        if (!NPC_SkillEntryHeld(player, e)) continue;
        const int row = NPC_SkillEntryRow(player, e);
        // A held id without a row still gets its three fields. The reply counts held entries, so
        // leaving one out would make later choices name the wrong skill.
        text += (row < 0 ? std::string() : NPC_ShopEscaped(SKILL_getName(row))) + "|";
        text += std::to_string(CHAR_getSkillLevel(__FILE__, __LINE__, player, e)) + "|";
        text += std::to_string(NPC_SkillSlotCost(player, row)) + "|";
    }
    NPC_ShopSendWindow(player, npc, kForgetListType, NPC_BUTTON_NONE, NPC_SKILL_WINDOW_FORGET, text.c_str());
}

int NPC_SkillmasterCheckJob(Chara* npc, Chara* player) {
    if (NPC_ShopPlayerFd(player) < 0) return -1;
    // A highest level of 0 for the main job means that the job cannot learn the skill.
    if (SKILL_getMaxLevelForJob(player->data[CHAR_WINDOWBUFFER2], player->data[CHAR_MAINJOB]) != 0) return 0;
    NPC_SkillSendResult(npc, player, MSG_getMsgText(kWrongJobText));
    return -1;
}

// ---- the Skillmasterd menu --------------------------------------------------------------------------------

void NPC_SkillmasterdSendMenu(Chara* npc, Chara* player) {
    if (NPC_ShopPlayerFd(player) < 0) return;
    std::string text = TRANSLATE_getText(kMsgMenuGreeting);
    text += TRANSLATE_getText(kMsgMenuQuestion);
    text += "\n\n";
    text += TRANSLATE_getText(kMsgMenuLearn);
    text += "\n";
    text += TRANSLATE_getText(kMsgMenuForget);
    text += "\n";
    player->data[CHAR_WINDOWBUFFER1] = 0;
    player->data[CHAR_WINDOWBUFFER2] = 0;
    player->data[CHAR_WINDOWBUFFER3] = 0;
    // Shares window number 319 with the Skillmaster greeting, but its text is plain lines instead
    // of "|" fields.
    NPC_ShopSendWindow(player, npc, NPC_WINDOW_SELECT, NPC_BUTTON_CLOSE, NPC_SKILL_WINDOW_MENU, text.c_str());
}

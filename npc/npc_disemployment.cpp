// The NPC type Disemployment: after two questions the player gives up its job, goes back to the first
// job of line 0, and loses its fame and every skill.

#include <cstdint>
#include <iterator>
#include <string>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_services.h"
#include "char/char_skill_send.h"
#include "char/char_status.h"
#include "char/char_tech.h"
#include "core/game_rules.h"
#include "core/translate.h"
#include "item/item.h"
#include "npc/npc_jobsmaster.h"
#include "npc/npc_services.h"
#include "npc/npc_shop.h"
#include "skill/skill_services.h"

namespace {

// Takes a player's job away through a two-step dialogue. A yes to the window sent by talked leads
// to secondQuestion, which turns away a player with job id 1 and otherwise offers two options;
// decision reads the chosen one and runs giveUp. Nothing is stored between the windows: the window
// number and button of a reply pick its handler from kWindows. giveUp changes the player step by
// step and closes with the done window, while the refusals close through ending.
constexpr int kKind = 55;
constexpr int kMsgSkillsLost = 791;  // "你失去了所有的技能。"

// Argument fields: message-text ids.
constexpr int kFirstQuestion = 0, kSecondQuestion = 1, kGivenUp = 2, kDeclined = 3, kNoJob = 4;
// Appended to the second question in this order, which has to fit decision: it takes answer 2 as
// the refusal.
constexpr int kOptions[] = {5, 6};

constexpr int kWindowFirst = 353, kWindowSecond = 354, kWindowDone = 355, kWindowEnd = 356;
constexpr int kNoJobId = 1;
constexpr int kLineZero = 0;
constexpr int kTitlesLeaving = 2, kTitlesNow = 1;

void send(Chara* npc, Chara* player, int type, int buttons, int number, const std::string& text) {
    NPC_ShopSendCentred(player, npc, type, buttons, number, text, NpcCenterStyle::PETSHOP);
}

void ending(Chara* npc, Chara* player, int field) {
    send(npc, player, NPC_WINDOW_MESSAGE, NPC_BUTTON_OK, kWindowEnd, JOBSMASTER_text(npc, field));
}

void talked(Chara* npc, Chara* player, const char*, int, int) {
    send(npc, player, NPC_WINDOW_MESSAGE, NPC_BUTTON_YESNO, kWindowFirst,
         JOBSMASTER_text(npc, kFirstQuestion));
}

void secondQuestion(Chara* npc, Chara* player, int, int, const char*) {
    // Tested here and not in talked, so a player with job id 1 still sees the first question and
    // gets the no-job text only after a yes.
    if (player->data[CHAR_MAINJOB] == kNoJobId) return ending(npc, player, kNoJob);
    std::string text = JOBSMASTER_text(npc, kSecondQuestion);
    for (int f : kOptions) text += JOBSMASTER_text(npc, f);
    send(npc, player, NPC_WINDOW_SELECT, NPC_BUTTON_NONE, kWindowSecond, text);
}

void declined(Chara* npc, Chara* player, int, int, const char*) {
    ending(npc, player, kDeclined);
}

void resendWornItems(Chara* player) {
    for (int s = 0; s < CHAR_EQUIPPLACENUM; ++s) {
        const int item = CHAR_getItemIndex(__FILE__, __LINE__, player, s);
        // The index check comes first, so an empty slot's index is never used to read
        // ITEM_itemArray.
        if (ITEM_CHECKINDEX(__FILE__, __LINE__, item) && ITEM_itemArray[item].part.equipped)
            CHAR_sendItemDataOne(player, s);
    }
}

// Empties every skill slot; true when one held a skill.
bool forgetSkills(Chara* player) {
    bool had = false;
    for (int s = 0; s < CHAR_skillSlotNum(); ++s) {
        // Must be read before the slot is emptied below, when the id becomes -1. Once true it
        // stays true, so one skill in any slot is enough.
        had = had || CHAR_getSkillId(__FILE__, __LINE__, player, s) != -1;
        CHAR_setSkillId(__FILE__, __LINE__, player, s, -1);
        CHAR_setSkillLevel(__FILE__, __LINE__, player, s, 1);
        CHAR_setSkillExp(__FILE__, __LINE__, player, s, 0);
        // The address of s serves as a list of one slot number, so each pass sends just the slot
        // it emptied.
        CHAR_sendSkillData(player, &s, 1);
    }
    CHAR_renewTech2(player);
    return had;
}

// The second check runs whatever the first returns. If the first returns true, the titles are sent
// anyway and one send covers both checks; if not, the second alone decides.
void checkTitles(Chara* player) {
    if (TITLE_checkTitles(player, kTitlesLeaving)) {
        TITLE_checkTitles(player, kTitlesNow);
        CHAR_sendTitles(player);
    } else if (TITLE_checkTitles(player, kTitlesNow)) {
        CHAR_sendTitles(player);
    }
}

void giveUp(Chara* npc, Chara* player) {
    JOBSMASTER_clearLineBits(player);
    if (player->data[CHAR_RIDEPET] != -1) PET_recallWalkingPet(player);
    player->data[CHAR_FAME] = 0;
    // Multiplied in 64 bits so that two large settings cannot overflow. With settings of 100 and 7
    // the ceiling is 700: a stored 900 drops to 700, and 500 stays.
    const int64_t ceiling = int64_t{GameRules.fameoneday} * GameRules.famemaxday;
    if (player->data[CHAR_FAMEGETVALUE] > ceiling)
        player->data[CHAR_FAMEGETVALUE] = static_cast<int32_t>(ceiling);
    JOBSMASTER_enterLine(player, kLineZero);
    resendWornItems(player);
    const bool hadSkills = forgetSkills(player);
    checkTitles(player);
    if (hadSkills) CHAR_sendSystemMessage(player, TRANSLATE_getText(kMsgSkillsLost));
    send(npc, player, NPC_WINDOW_MESSAGE, NPC_BUTTON_OK, kWindowDone, JOBSMASTER_text(npc, kGivenUp));
}

void decision(Chara* npc, Chara* player, int, int, const char* data) {
    int answer = 0;
    // A reply without a readable number ends here: the player keeps its job and no further window
    // is sent.
    if (!NPC_ShopReadInt(data, &answer)) return;
    if (answer == 2) return ending(npc, player, kDeclined);
    giveUp(npc, player);
}

int init(Chara*) {
    return 1;
}

constexpr NpcWindowHandlerEntry kWindows[] = {
    {kWindowFirst, NPC_BUTTON_YES, secondQuestion}, {kWindowSecond, NPC_BUTTON_NONE, decision},
    {kWindowEnd, NPC_BUTTON_OK, nullptr},           {kWindowFirst, NPC_BUTTON_NO, declined},
    {kWindowSecond, NPC_BUTTON_NO, declined},
};

// A reply comes face to face within 2 cells or from at most 2 cells away.
constexpr NpcShopReach kReplyReach = {2, 0, 0, 2};

}  // namespace

const NpcShopType NpcDisemploymentType = {
    kKind, init, talked, NPC_SHOP_TALK_REACH, kReplyReach, kWindows, static_cast<int>(std::size(kWindows)),
    false};

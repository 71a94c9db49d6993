// The Skillmaster NPC type: teaches the one skill its argument names for gold, into the player's first
// empty skill entry, and lets the player forget any held skill.

#include <cstdio>
#include <iterator>
#include <string>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_services.h"
#include "char/char_status.h"
#include "core/console.h"
#include "core/msgtext.h"
#include "npc/npc_args.h"
#include "npc/npc_services.h"
#include "npc/npc_shop.h"
#include "npc/npc_skillmaster.h"
#include "skill/skill_services.h"

namespace {

constexpr const char* kSrc = "npc/npc_skillmaster";

constexpr int kSkillField = 0;
// Learning or forgetting this skill changes what the player's pets are: they are recomputed and sent.
constexpr int kPetSkill = 71;
constexpr int kPetIsSyMask = 0x8000;
// A skill of this assortment keeps a pet walking beside the player: forgetting it recalls that pet.
constexpr int kPetWalkAssort = 4;
constexpr int kBackToGreeting = 99;

// Message-text ids of the result and refusal texts.
constexpr int kTextResult1 = 1, kTextForgot = 2, kTextNoGold = 3, kTextNoRoom = 4, kTextLearnt = 5;
constexpr int kTextAsk = 7, kTextHeld = 8, kTextResultHead = 13;

constexpr size_t kTextSize = 1024;

int taughtSkill(Chara* npc) {
    return UTIL_getBarFieldInt(NPC_getArgument(npc), kSkillField);
}

// The result text: message-text 13, the skill's name, message-text 1 and the closing text, centred.
void sendCentredResult(Chara* npc, Chara* player, const char* skillName, int closingText) {
    char text[kTextSize];
    std::snprintf(text, sizeof text, "%s%s%s%s", MSG_getMsgText(kTextResultHead), skillName,
                  MSG_getMsgText(kTextResult1), MSG_getMsgText(closingText));
    NPC_centerText(text, sizeof text);
    NPC_SkillSendResult(npc, player, text);
}

void refreshPets(Chara* npc, Chara* player) {
    if (taughtSkill(npc) != kPetSkill) return;
    for (int s = 0; s < CHAR_MAXPETHAVE; ++s) {
        Chara* pet = CHAR_getPet(player, s);
        if (!pet || !CHAR_CheckCharPointer(pet)) continue;
        CHAR_updateParameters(pet);
        CHAR_sendIsSy(player, s, kPetIsSyMask);
    }
}

int firstEmptyEntry(Chara* player) {
    for (int e = 0; e < NPC_SkillEntryCount(); ++e)
        if (!NPC_SkillEntryHeld(player, e)) return e;
    return -1;
}

// The skill of slot 557 into the first empty entry, after the gold, room, held and job checks.
void learn(Chara* npc, Chara* player) {
    const int row = player->data[CHAR_WINDOWBUFFER2];
    const int price = SKILL_getInt(row, SKILL_COST);
    if (player->data[CHAR_GOLD] < price) return NPC_SkillSendResult(npc, player, MSG_getMsgText(kTextNoGold));
    const int cost = NPC_SkillSlotCost(player, row);
    // A skill without a row (or of a broken slot count) cannot be placed: no answer.
    if (cost < 0) return;
    const int freeSlots = player->data[CHAR_HAVESKILLLIMIT] - NPC_SkillSlotsInUse(player);
    if (freeSlots < cost) return NPC_SkillSendResult(npc, player, MSG_getMsgText(kTextNoRoom));
    if (NPC_SkillRowHeld(player, row)) return NPC_SkillSendResult(npc, player, MSG_getMsgText(kTextHeld));
    if (NPC_SkillmasterCheckJob(npc, player) != 0) return;
    const int entry = firstEmptyEntry(player);
    if (entry < 0) {
        // Every entry holds a skill: nothing is taught, so nothing is charged.
        CONSOLE_printf("Err!!(%s:%d) Skill limit over \n", kSrc, __LINE__);
        return NPC_SkillSendResult(npc, player, MSG_getMsgText(kTextNoRoom));
    }
    // A price below 0 would pay the player for the skill: no sale.
    if (!NPC_ShopPay(player, price)) return;
    NPC_SkillTeach(player, entry, row, true);
    player->data[CHAR_WINDOWBUFFER1] = 0;
    refreshPets(npc, player);
    sendCentredResult(npc, player, SKILL_getName(row), kTextLearnt);
}

void forget(Chara* npc, Chara* player) {
    const int entry = player->data[CHAR_WINDOWBUFFER3];
    if (!NPC_SkillEntryHeld(player, entry)) return;
    const int row = NPC_SkillEntryRow(player, entry);
    if (SKILL_getInt(row, SKILL_WHICHASSORT) == kPetWalkAssort && player->data[CHAR_RIDEPET] != -1)
        PET_recallWalkingPet(player);
    const std::string name = SKILL_getName(row);
    NPC_SkillForgetEntry(player, entry);
    refreshPets(npc, player);
    sendCentredResult(npc, player, name.c_str(), kTextForgot);
}

// ---- the window rows --------------------------------------------------------------------------------------

void onGreeting(Chara* npc, Chara* player, int, int, const char* data) {
    const int n = NPC_SkillReplyNumber(data);
    if (n == 1) {
        NPC_SkillmasterSendLearnInfo(npc, player);
        player->data[CHAR_WINDOWBUFFER3] = 0;
    } else if (n == 2) {
        NPC_SkillmasterSendForgetList(npc, player);
    }
}

void onLearn(Chara* npc, Chara* player, int, int, const char* data) {
    if (NPC_SkillReplyNumber(data) == 2) return NPC_SkillmasterSelectSkill(npc, player);
    learn(npc, player);
}

void onForgetChoice(Chara* npc, Chara* player, int, int, const char* data) {
    const int n = NPC_SkillReplyNumber(data);
    if (n == kBackToGreeting) return NPC_SkillmasterSelectSkill(npc, player);
    // A number that names no held skill asks nothing: the stored entry may be another skill's.
    const int entry = NPC_SkillHeldEntry(player, 0, n);
    if (entry < 0) return;
    player->data[CHAR_WINDOWBUFFER3] = entry;
    NPC_ShopSendWindow(player, npc, NPC_WINDOW_MESSAGE, NPC_BUTTON_YESNO, NPC_SKILL_WINDOW_ASK,
                       MSG_getMsgText(kTextAsk));
}

void onForgetYes(Chara* npc, Chara* player, int, int, const char*) {
    forget(npc, player);
}

void onForgetNo(Chara* npc, Chara* player, int, int, const char*) {
    NPC_SkillmasterSendForgetList(npc, player);
}

void talked(Chara* npc, Chara* player, const char*, int, int) {
    NPC_SkillmasterSelectSkill(npc, player);
    player->data[CHAR_WINDOWBUFFER1] = 0;
}

// The learn choice (313) comes in as the answer of window 320.
constexpr NpcWindowHandlerEntry kWindows[] = {
    {NPC_SKILL_WINDOW_MENU, NPC_BUTTON_NONE, onGreeting},
    {NPC_SKILL_WINDOW_LEARN, NPC_BUTTON_NONE, onLearn},
    {NPC_SKILL_WINDOW_FORGET, NPC_BUTTON_NONE, onForgetChoice},
    {NPC_SKILL_WINDOW_ASK, NPC_BUTTON_YES, onForgetYes},
    {NPC_SKILL_WINDOW_ASK, NPC_BUTTON_NO, onForgetNo},
};

}  // namespace

const NpcShopType NpcSkillmasterType = {NPC_SHOP_KEEP_KIND,
                                        nullptr,
                                        talked,
                                        NPC_SHOP_TALK_REACH,
                                        NPC_SKILL_REPLY_REACH,
                                        kWindows,
                                        static_cast<int>(std::size(kWindows)),
                                        false};

void NPC_SkillmasterWindowTalked(Chara* npc, Chara* player, int seqNo, int button, const char* data) {
    NPC_SkillReplyAs(NpcSkillmasterType, NPC_SKILL_WINDOW_LEARN, npc, player, seqNo, button, data);
}

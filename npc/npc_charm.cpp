// The NPC types Charm and Spiritman: each asks first, prices the restoration from the player's level and
// takes the gold on YES.

#include "npc/npc_charm.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_services.h"
#include "char/char_status.h"
#include "core/checked_format.h"
#include "core/msgtext.h"
#include "npc/npc_args.h"
#include "npc/npc_services.h"

namespace {

// ---- Charm ------------------------------------------------------------------------------------------------

constexpr int kCharmKind = 33;
// The first two numbers keep the two YES answers apart: YES to the opening leads to the price, YES
// to the offer pays. The result number has no row in kCharmWindows, so its OK runs nothing here.
constexpr int kCharmOpening = 282, kCharmOffer = 283, kCharmResult = 359;
// Argument fields (message-text ids).
constexpr int kCharmAsk = 0, kCharmPriceForm = 1, kCharmDone = 2, kCharmNoGold = 3, kCharmFull = 4;
constexpr int kCharmMax = 100, kCharmStep = 5;
constexpr int kCharmStatusMask = CHAR_STATUS_GOLD | CHAR_STATUS_CHARM;
constexpr int kPetStatusMask = 0x8000;
// Window texts are made in buffers of this size.
constexpr size_t kTextSize = 1024;

// The argument field holds a message id, not the words themselves, so each text takes two lookups:
// field to id, then id to text.
std::string charmText(Chara* npc, int n) {
    return MSG_getMsgText(UTIL_getBarFieldInt(NPC_getArgument(npc), n));
}

void charmSend(Chara* npc, Chara* player, int seqNo, int buttons, const std::string& text) {
    NPC_ShopSendCenterText(player, npc, NPC_WINDOW_MESSAGE, buttons, seqNo, text);
}

void charmTalked(Chara* npc, Chara* player, const char*, int, int) {
    charmSend(npc, player, kCharmOpening, NPC_BUTTON_YESNO, charmText(npc, kCharmAsk));
}

void charmFull(Chara* npc, Chara* player) {
    charmSend(npc, player, kCharmResult, NPC_BUTTON_OK, charmText(npc, kCharmFull));
}

// Runs on YES to the opening question. A player already at the cap gets the "full" text and never
// sees a price.
void charmOffer(Chara* npc, Chara* player, int, int, const char*) {
    if (player->data[CHAR_CHARM] >= kCharmMax) return charmFull(npc, player);
    // The question's text is the game data's: only its two numbers are filled in.
    char text[kTextSize];
    // The form comes from data, so the price and then the gold go through the checked formatter,
    // both widened to long long, into the fixed buffer.
    UTIL_formatChecked(
        text, sizeof text, charmText(npc, kCharmPriceForm).c_str(),
        {static_cast<long long>(NPC_CharmPrice(player)), static_cast<long long>(player->data[CHAR_GOLD])});
    charmSend(npc, player, kCharmOffer, NPC_BUTTON_YESNO, text);
}

// Runs on YES to the offer. Nothing is carried over from that window: the cap is tested again and
// the price worked out again from the player's present level and charm.
void charmBuy(Chara* npc, Chara* player, int, int, const char*) {
    if (player->data[CHAR_CHARM] >= kCharmMax) return charmFull(npc, player);
    // Payment comes before the raise because the price depends on charm; a failed payment leaves
    // charm as it was.
    if (!NPC_ShopPay(player, NPC_CharmPrice(player)))
        return charmSend(npc, player, kCharmResult, NPC_BUTTON_OK, charmText(npc, kCharmNoGold));
    // Clamped to the cap, so the last purchase may add less than a full step: 98 + 5 gives 100.
    player->data[CHAR_CHARM] = std::min(player->data[CHAR_CHARM] + kCharmStep, kCharmMax);
    CHAR_updateParameters(player);
    CHAR_sendStatus(player, kCharmStatusMask);
    // The pets are recomputed and sent after the player, by slot number; empty slots and pets that
    // fail the pointer check are skipped.
    for (int s = 0; s < CHAR_MAXPETHAVE; ++s) {
        Chara* pet = CHAR_getPet(player, s);
        if (!pet || !CHAR_CheckCharPointer(pet)) continue;
        CHAR_updateParameters(pet);
        CHAR_sendIsSy(player, s, kPetStatusMask);
    }
    charmSend(npc, player, kCharmResult, NPC_BUTTON_OK, charmText(npc, kCharmDone));
}

// Talking: face to face within 2 cells at a distance of at most 2, or facing it from 1. Answering: face to
// face within 2 cells, or at most 6 cells away.
constexpr NpcShopReach kCharmReplyReach = {2, 0, 0, 6};

constexpr NpcWindowHandlerEntry kCharmWindows[] = {
    {kCharmOpening, NPC_BUTTON_YES, charmOffer},
    {kCharmOffer, NPC_BUTTON_YES, charmBuy},
};

// ---- Spiritman --------------------------------------------------------------------------------------------

constexpr int kSpiritKind = 51;
// Question and results share this one number, so the button alone picks the handler: YES heals, NO
// declines, and the OK of a result has no row.
constexpr int kSpiritWindow = 343;
// Argument fields: the price percentage, then message-text ids.
constexpr int kSpiritPercent = 0, kSpiritHealed = 6, kSpiritNothing = 7, kSpiritDeclined = 8,
              kSpiritNoGold = 9;
// The question: field 1, the price, fields 2 and 3, the gold, fields 4 and 5.
constexpr int kSpiritAskBeforePrice = 1, kSpiritAskAfterPrice[] = {2, 3}, kSpiritAskEnd[] = {4, 5};
constexpr int kSoulsMax = 5;
constexpr int kSpiritPaidMask = CHAR_STATUS_GOLD;
constexpr int kSpiritStatus2Mask = 0x4000;
constexpr int kWholeStatus = -1;

std::string spiritText(Chara* npc, int n) {
    return MSG_getMsgText(GUILD_getBarInt(NPC_getArgument(npc), n));
}

int percentOf(Chara* npc) {
    return GUILD_getBarInt(NPC_getArgument(npc), kSpiritPercent);
}

void spiritSend(Chara* npc, Chara* player, int buttons, const std::string& text) {
    NPC_ShopSendCentred(player, npc, NPC_WINDOW_MESSAGE, buttons, kSpiritWindow, text,
                        NpcCenterStyle::SPIRIT);
}

void spiritResult(Chara* npc, Chara* player, int field) {
    spiritSend(npc, player, NPC_BUTTON_OK, spiritText(npc, field));
}

// With nothing to heal, the window has only OK, so no heal can follow from it. Otherwise the
// question is joined from message pieces with the price and the player's gold between them.
void spiritTalked(Chara* npc, Chara* player, const char*, int, int) {
    if (player->data[CHAR_PENALTY] == 0) return spiritResult(npc, player, kSpiritNothing);
    std::string text =
        spiritText(npc, kSpiritAskBeforePrice) + std::to_string(NPC_SpiritmanPrice(player, percentOf(npc)));
    for (int f : kSpiritAskAfterPrice) text += spiritText(npc, f);
    text += std::to_string(player->data[CHAR_GOLD]);
    for (int f : kSpiritAskEnd) text += spiritText(npc, f);
    spiritSend(npc, player, NPC_BUTTON_YESNO, text);
}

void spiritDeclined(Chara* npc, Chara* player, int, int, const char*) {
    spiritResult(npc, player, kSpiritDeclined);
}

// Runs on YES. The price is worked out again from the current penalty, level and percentage, so it
// must be charged before the penalty is cleared.
void spiritHeal(Chara* npc, Chara* player, int, int, const char*) {
    // Above the limit NPC_SpiritmanPrice returns 0, so without this return the healing would be
    // free. No window is sent and no gold is taken.
    if (player->data[CHAR_PENALTY] > kSoulsMax) return;
    if (!NPC_ShopPay(player, NPC_SpiritmanPrice(player, percentOf(npc))))
        return spiritResult(npc, player, kSpiritNoGold);
    CHAR_updateParameters(player);
    CHAR_sendStatus(player, kSpiritPaidMask);
    player->data[CHAR_PENALTY] = 0;
    // Recomputed a second time because the penalty has changed since the first; the full status
    // goes out only after this.
    CHAR_updateParameters(player);
    CHAR_sendStatus2(player, kSpiritStatus2Mask);
    CHAR_sendStatus(player, kWholeStatus);
    spiritResult(npc, player, kSpiritHealed);
}

// Answering: face to face within 2 cells, or at most 2 cells away.
constexpr NpcShopReach kSpiritReplyReach = {2, 0, 0, 2};

constexpr NpcWindowHandlerEntry kSpiritWindows[] = {
    {kSpiritWindow, NPC_BUTTON_YES, spiritHeal},
    {kSpiritWindow, NPC_BUTTON_NO, spiritDeclined},
};

}  // namespace

// Level times 5 times a third of the charm, rounded down: level 20 with charm 50 gives 20 * 16 * 5
// = 1600.
int64_t NPC_CharmPrice(const Chara* player) {
    const int64_t level = player->data[CHAR_LV];
    const int charm = player->data[CHAR_CHARM];
    // The division below would give 0 here, so these two values pay the base rate: 100 at level
    // 20.
    if (charm == 0 || charm == 1) return level * 5;
    return level * (charm / 3) * 5;
}

// Grows with the square of the lost souls: 3 souls at level 40 and 50 percent cost 9 * 40 * 50 *
// 50 / 100 = 9000. The 64-bit soul count makes the whole product 64-bit, and dividing last keeps
// the rounding to one step.
int64_t NPC_SpiritmanPrice(const Chara* player, int percent) {
    const int64_t souls = player->data[CHAR_PENALTY];
    if (souls > kSoulsMax) return 0;
    // A price below 0 (no percentage, a negative level) would pay the player: it costs nothing instead.
    return std::max<int64_t>(0, souls * souls * player->data[CHAR_LV] * 50 * percent / 100);
}

// No init function is given: the handlers keep no state in the NPC and read its argument afresh on
// each call.
const NpcShopType NpcCharmType = {kCharmKind,
                                  nullptr,
                                  charmTalked,
                                  NPC_SHOP_TALK_REACH,
                                  kCharmReplyReach,
                                  kCharmWindows,
                                  static_cast<int>(std::size(kCharmWindows)),
                                  false};
const NpcShopType NpcSpiritmanType = {kSpiritKind,
                                      nullptr,
                                      spiritTalked,
                                      NPC_SHOP_TALK_REACH,
                                      kSpiritReplyReach,
                                      kSpiritWindows,
                                      static_cast<int>(std::size(kSpiritWindows)),
                                      false};

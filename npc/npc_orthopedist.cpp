// The face change NPC type, orthopedist: a player with a ticket item and enough gold picks a new face
// in the client's face window, confirms it, pays the price and gives up the ticket.

#include <iterator>
#include <string>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_item.h"
#include "char/char_services.h"
#include "char/char_status.h"
#include "core/msgtext.h"
#include "core/translate.h"
#include "item/item.h"
#include "item/item_fields.h"
#include "item/item_use.h"
#include "npc/npc_args.h"
#include "npc/npc_shop.h"

namespace {

constexpr const char* kSrc = "npc/npc_orthopedist";

constexpr int kMsgNoGold = 2183;  // "金钱不足，无法整形。"
constexpr int kMsgPaid = 2184;    // "整形完成，支付了 %d Ｇ。"

constexpr int kKind = 72;

// Argument fields (from 0): message-text ids, then the ticket and the price.
constexpr int kTextOffer = 0;
constexpr int kTextFarewell = 1;
constexpr int kTextNoTicket = 2;
constexpr int kTextTicket = 3;
constexpr int kTextGoldEnough = 4;
constexpr int kTextGoldShort = 5;
constexpr int kTextSelect = 6;
constexpr int kTextConfirm = 7;
constexpr int kTextDone = 8;
constexpr int kTextClosing = 9;
constexpr int kFieldTicket = 10;
constexpr int kFieldPrice = 11;

constexpr int kOfferWindow = 394;
constexpr int kTicketWindow = 395;
constexpr int kPriceWindow = 396;
constexpr int kSelectWindow = 397;
constexpr int kConfirmWindow = 398;
constexpr int kClosingWindow = 399;

// The client's own windows of this dialogue: the face choice and the face confirmation.
constexpr int kFaceSelectType = 36;
constexpr int kFaceConfirmType = 37;

constexpr int kConfirmButtons = NPC_BUTTON_CLOSE | NPC_BUTTON_YES | NPC_BUTTON_PREV;
constexpr int kStatus2Face = 0x10000;
constexpr int kTextMax = 1024;

int field(Chara* npc, int n) {
    return NPC_getBarInt(NPC_getArgument(npc), n);
}

const char* textOf(Chara* npc, int n) {
    return MSG_getMsgText(field(npc, n));
}

void send(Chara* npc, Chara* player, int type, int buttons, int seqNo, const char* text) {
    NPC_ShopSendWindow(player, npc, type, buttons, seqNo, text);
}

void sendMessage(Chara* npc, Chara* player, int buttons, int seqNo, int textField) {
    send(npc, player, NPC_WINDOW_MESSAGE, buttons, seqNo, textOf(npc, textField));
}

// The first bag slot (equipment left out) holding the NPC's ticket, or -1.
int ticketSlot(Chara* npc, Chara* player) {
    const int ticket = field(npc, kFieldTicket);
    const int end = CHAR_usableItemSlots(player);
    for (int s = CHAR_ITEMSLOT_BAG; s < end; ++s) {
        const int item = CHAR_getItemIndex(kSrc, __LINE__, player, s);
        if (item == -1 || !ITEM_CHECKINDEX(kSrc, __LINE__, item)) continue;
        if (ITEM_getInt(item, ITEMSET_ID) == ticket) return s;
    }
    return -1;
}

void sendNoTicket(Chara* npc, Chara* player) {
    sendMessage(npc, player, NPC_BUTTON_OK, kTicketWindow, kTextNoTicket);
}

void sendSelect(Chara* npc, Chara* player) {
    std::string text = std::to_string(npc->data[CHAR_BASEIMAGENUMBER]) + "|";
    text += NPC_ShopEscaped(CHAR_getChar(npc, CHAR_NAME)) + "|";
    text += textOf(npc, kTextSelect);
    send(npc, player, kFaceSelectType, NPC_BUTTON_OK, kSelectWindow, text.c_str());
}

// ---- the steps --------------------------------------------------------------------------------------------

void talked(Chara* npc, Chara* talker, const char*, int, int) {
    sendMessage(npc, talker, NPC_BUTTON_YESNO, kOfferWindow, kTextOffer);
}

void farewell(Chara* npc, Chara* player, int seqNo, int, const char*) {
    sendMessage(npc, player, NPC_BUTTON_OK, seqNo, kTextFarewell);
}

void ticketCheck(Chara* npc, Chara* player, int, int, const char*) {
    if (ticketSlot(npc, player) < 0) return sendNoTicket(npc, player);
    sendMessage(npc, player, NPC_BUTTON_YESNO, kTicketWindow, kTextTicket);
}

void priceCheck(Chara* npc, Chara* player, int, int, const char*) {
    if (player->data[CHAR_GOLD] < field(npc, kFieldPrice))
        return sendMessage(npc, player, NPC_BUTTON_OK, kPriceWindow, kTextGoldShort);
    sendMessage(npc, player, NPC_BUTTON_NEXT, kPriceWindow, kTextGoldEnough);
}

void faceSelection(Chara* npc, Chara* player, int, int, const char*) {
    sendSelect(npc, player);
}

void confirmation(Chara* npc, Chara* player, int, int, const char* data) {
    // The client's answer is one field of the window text, whatever it holds.
    const std::string text = NPC_ShopEscaped(data) + "|" + textOf(npc, kTextConfirm);
    send(npc, player, kFaceConfirmType, kConfirmButtons, kConfirmWindow, text.c_str());
}

// Only the confirmation this dialogue sent, with the ticket still in the bag, changes the face; nothing
// is taken before every check has passed.
void faceChange(Chara* npc, Chara* player, int, int, const char* data) {
    int face = 0;
    if (!NPC_ShopReadInt(data, &face)) return;
    const int price = field(npc, kFieldPrice);
    if (price < 0) return;  // a price below 0 would pay the player
    if (player->data[CHAR_GOLD] < price) {
        CHAR_sendSystemMessage(player, TRANSLATE_getText(kMsgNoGold));
        return;
    }
    const int slot = ticketSlot(npc, player);
    if (slot < 0) return sendNoTicket(npc, player);
    if (!NPC_ShopPay(player, price)) return;
    CHAR_sendStatus(player, CHAR_STATUS_GOLD);
    ITEM_consumeItem(player, slot, CHAR_getItemIndex(kSrc, __LINE__, player, slot));
    player->data[CHAR_FACEIMAGENUMBER] = face;
    CHAR_sendStatus2(player, kStatus2Face);
    CHAR_updateAddressBookEntry(player, 1);
    sendMessage(npc, player, NPC_BUTTON_NEXT, kConfirmWindow, kTextDone);
}

void closing(Chara* npc, Chara* player, int, int, const char*) {
    sendMessage(npc, player, NPC_BUTTON_OK, kClosingWindow, kTextClosing);
    char text[kTextMax];
    TRANSLATE_format(text, sizeof text, kMsgPaid, field(npc, kFieldPrice));
    CHAR_sendSystemMessage(player, text);
}

constexpr NpcWindowHandlerEntry kWindows[] = {
    {kOfferWindow, NPC_BUTTON_YES, ticketCheck},    {kOfferWindow, NPC_BUTTON_NO, farewell},
    {kTicketWindow, NPC_BUTTON_YES, priceCheck},    {kTicketWindow, NPC_BUTTON_NO, farewell},
    {kPriceWindow, NPC_BUTTON_NEXT, faceSelection}, {kSelectWindow, NPC_BUTTON_OK, confirmation},
    {kConfirmWindow, NPC_BUTTON_YES, faceChange},   {kConfirmWindow, NPC_BUTTON_PREV, faceSelection},
    {kConfirmWindow, NPC_BUTTON_CLOSE, farewell},   {kConfirmWindow, NPC_BUTTON_NEXT, closing},
};

// Talk: face to face within 2 cells at most 2 apart, or facing the NPC within 2; a reply: face to face
// within 2 or at most 2 apart.
constexpr NpcShopReach kTalkReach = {2, 2, 2, 0};
constexpr NpcShopReach kReplyReach = {2, 0, 0, 2};

}  // namespace

const NpcShopType NpcOrthopedistType = {
    kKind, nullptr, talked, kTalkReach, kReplyReach, kWindows, static_cast<int>(std::size(kWindows)), false};

// The healer NPC types: `Healer` restores a player, its pets and its party for free when talked to;
// `Windowhealer` and `Windowhealer2` sell force points, hit points and a pet restore through a menu.

#include "npc/npc_healer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_party.h"
#include "char/char_services.h"
#include "char/char_status.h"
#include "char/char_talk.h"
#include "char/char_view.h"
#include "core/game_rules.h"
#include "core/msgtext.h"
#include "npc/npc_args.h"
#include "npc/npc_shop.h"
#include "skill/skill_services.h"

namespace {

// Argument field of the Healer's line.
constexpr int kHealerLineField = 4;

// Each mask names the status fields its restore may have changed. Gold is left out here because
// the free Healer takes none.
constexpr int kStatusHealAll = CHAR_STATUS_HP | CHAR_STATUS_FP;
constexpr int kStatusFpRestored = CHAR_STATUS_GOLD | CHAR_STATUS_HP | CHAR_STATUS_FP;
constexpr int kStatusHpRestored = CHAR_STATUS_GOLD | CHAR_STATUS_HP;
constexpr int kPetStateMask = 40;

// Message-text ids of the window healers.
constexpr int kTextPetOffer = 9002;
constexpr int kTextPetPrice = 9003;
constexpr int kTextPetGold = 9004;
constexpr int kTextNoGold = 9005;
constexpr int kTextNothingToDo = 9006;
constexpr int kTextHpRestored = 9007;
constexpr int kTextPetsRestored = 9010;
constexpr int kTextMenu = 9014;
// A sentence with a number in it is stored as pieces around that number, so the order in which
// hpOffer and fpOffer join them is part of the text.
constexpr int kTextHpPrice = 9017;
constexpr int kTextHpPriceEnd = 9018;
constexpr int kTextHpFixed = 9021;
constexpr int kTextHpGold = 9022;
constexpr int kTextHpGoldEnd = 9023;
constexpr int kTextFpRestored = 9024;
constexpr int kTextHpAmount = 9025;
constexpr int kTextHpFree = 9026;
constexpr int kTextFpNow = 9027;
constexpr int kTextOf = 9028;
constexpr int kTextHpNow = 9029;
constexpr int kTextFpAfter = 9030;
constexpr int kTextFpPrice = 9031;
constexpr int kTextFpPriceEnd = 9032;
constexpr int kTextFpGold = 9033;
constexpr int kTextFpGoldEnd = 9034;
constexpr int kTextFpClosing = 9035;
constexpr int kTextWrongJob = 9036;

// Only jobs of this category buy force points from a Windowhealer2.
constexpr int kFpJobCategory = 1;
// Windowhealer2: hit points are free up to this level; force points cost at most level x 15 + 122.
constexpr int kFreeHpLevel2 = 9;
constexpr int kFpCostPerLevel2 = 15;
constexpr int kFpCostBase2 = 122;

// What tells the two window healers apart.
struct WindowHealer {
    // Window numbers. The reply table is keyed by these together with the button, so they must
    // stay distinct within one healer.
    int menu, fpOffer, result, hpOffer, petOffer;
    // Selects the Windowhealer2 rules: the job check, the capped force-point price, the fixed
    // hit-point price and the fixed free level.
    bool second;             // Windowhealer2
    const char* numberForm;  // the numbers of the force-point offer
};
constexpr WindowHealer kHealer1 = {328, 329, 330, 331, 332, false, "%5d"};
constexpr WindowHealer kHealer2 = {364, 365, 366, 367, 368, true, "%4d"};

// The NPC's kind decides, and any kind other than Windowhealer2's gets the first set. Handlers ask
// again on each call, so no healer choice is stored between windows.
const WindowHealer& healerOf(Chara* npc) {
    return npc->data[CHAR_WHICHTYPE] == NpcWindowhealer2Type.kind ? kHealer2 : kHealer1;
}

std::string text(int id) {
    return MSG_getMsgText(id);
}
// A 32-bit value in the offer's own form ("%5d" or "%4d").
std::string number(const char* form, int v) {
    // The form pads but never cuts: 42 under "%5d" becomes three spaces and 42, while a six-digit
    // value keeps all its digits.
    char buf[32];
    std::snprintf(buf, sizeof buf, form, v);
    return buf;
}
// Unpadded and 64 bits wide, for prices and gold.
std::string number(int64_t v) {
    return std::to_string(v);
}

void send(Chara* player, Chara* npc, int type, int buttons, int seqNo, const std::string& body) {
    NPC_ShopSendCentred(player, npc, type, buttons, seqNo, body, NpcCenterStyle::HEALER);
}
// Ends a branch with one message. Its OK button is bound to menuAgain, so the player returns to
// the menu from here.
void sendResult(Chara* player, Chara* npc, int id) {
    send(player, npc, NPC_WINDOW_MESSAGE, NPC_BUTTON_OK, healerOf(npc).result, text(id));
}
void sendOffer(Chara* player, Chara* npc, int seqNo, const std::string& body) {
    send(player, npc, NPC_WINDOW_MESSAGE, NPC_BUTTON_YESNO, seqNo, body);
}
void sendMenu(Chara* player, Chara* npc) {
    send(player, npc, NPC_WINDOW_SELECT, NPC_BUTTON_CLOSE, healerOf(npc).menu, text(kTextMenu));
}

// Widened to 64 bits so that the price arithmetic built on it does not overflow 32 bits.
int64_t gold(const Chara* c) {
    return c->data[CHAR_GOLD];
}
// Stops at 0 but does not check the upper end: callers pass the present gold less a cost.
void setGold(Chara* c, int64_t v) {
    c->data[CHAR_GOLD] = static_cast<int32_t>(std::max<int64_t>(0, v));
}
// A configured price below 0 counts as 0.
int64_t priceOf(int32_t configured) {
    return std::max<int32_t>(configured, 0);
}

// Parameters are updated first, so that the status and party messages go out after the update.
void refresh(Chara* player, int mask) {
    CHAR_updateParameters(player);
    CHAR_sendStatus(player, mask);
    CHAR_sendPartyMembers(player);
}

bool fpJobAllowed(const Chara* player) {
    return JOB_getJobAssort(player->data[CHAR_MAINJOB]) == kFpJobCategory;
}

// ---- force points -----------------------------------------------------------------------------------------

struct FpDeal {
    int64_t units;  // force points bought
    int64_t cost;   // gold paid
    // Hit points that come with the purchase, never more than the player lacks.
    int64_t hpGain;
};

// Windowhealer: one point per `fplpprice` gold, as many as the gold pays for; Windowhealer2: every missing
// point for at most level x 15 + 122 gold. Each point bought also brings two hit points.
FpDeal fpDeal(const WindowHealer& h, const Chara* p) {
    // Can be 0 or below when force points are full, so callers compare FP with MAXFP themselves
    // before applying a deal.
    const int64_t missing = int64_t{p->data[CHAR_MAXFP]} - p->data[CHAR_FP];
    const int64_t hpMissing = std::max<int64_t>(0, int64_t{p->data[CHAR_MAXHP]} - p->data[CHAR_HP]);
    FpDeal d{};
    if (h.second) {
        d.units = missing;
        // At level 10 the cap is 10 x 15 + 122 = 272: 400 missing points cost 272 gold, 100
        // missing points cost 100.
        d.cost = std::min<int64_t>(int64_t{p->data[CHAR_LV]} * kFpCostPerLevel2 + kFpCostBase2, missing);
        // Follows the gold paid, not the points: in the 272 gold case up to 544 hit points come
        // along.
        d.hpGain = std::min(2 * d.cost, hpMissing);
        return d;
    }
    const int64_t price = priceOf(GameRules.fplpprice);
    // The test avoids a division by zero. At price 0 the gold held itself serves as the limit on
    // units.
    const int64_t affordable = price > 0 ? gold(p) / price : gold(p);
    // With 100 gold, price 3 and 50 points missing, 33 are affordable: units 33, cost 99, and up
    // to 66 hit points gained.
    d.units = std::max<int64_t>(0, std::min(affordable, missing));
    d.cost = d.units * price;
    d.hpGain = std::min(2 * d.units, hpMissing);
    return d;
}

// Only shows the deal and changes nothing. No figure is kept for the reply; restoreFp works the
// deal out again.
void fpOffer(Chara* npc, Chara* p) {
    const WindowHealer& h = healerOf(npc);
    if (p->data[CHAR_FP] >= p->data[CHAR_MAXFP]) return sendResult(p, npc, kTextNothingToDo);
    if (gold(p) <= 0) return sendResult(p, npc, kTextNoGold);
    if (h.second && !fpJobAllowed(p)) return sendResult(p, npc, kTextWrongJob);
    const FpDeal d = fpDeal(h, p);
    // Force points are known to be missing here, so this catches a Windowhealer price above the
    // player's gold. For Windowhealer2, units is the whole gap and passes.
    if (d.units <= 0) return sendResult(p, npc, kTextNoGold);
    const char* f = h.numberForm;
    const int32_t maxFp = p->data[CHAR_MAXFP], maxHp = p->data[CHAR_MAXHP];
    // Two pairs of readings, force points and hit points out of their maxima: first as they are
    // now, then as they would be after the purchase.
    std::string body = text(kTextFpNow) + number(f, p->data[CHAR_FP]) + text(kTextOf) + number(f, maxFp) +
                       text(kTextHpNow) + number(f, p->data[CHAR_HP]) + text(kTextOf) + number(f, maxHp) +
                       text(kTextFpAfter) + number(f, static_cast<int>(p->data[CHAR_FP] + d.units)) +
                       text(kTextOf) + number(f, maxFp) + text(kTextHpNow) +
                       number(f, static_cast<int>(p->data[CHAR_HP] + d.hpGain)) + text(kTextOf) +
                       number(f, maxHp);
    body += text(kTextFpPrice) + number(d.cost) + text(kTextFpPriceEnd) + text(kTextFpGold) +
            number(gold(p)) + text(kTextFpGoldEnd) + text(kTextFpClosing);
    sendOffer(p, npc, h.fpOffer, body);
}

// Gold, job and points may have changed while the window was open, so every condition is tested
// again and the deal is computed from the present values.
void restoreFp(Chara* npc, Chara* p, int, int, const char*) {
    const WindowHealer& h = healerOf(npc);
    if (h.second) {
        if (!fpJobAllowed(p)) return sendResult(p, npc, kTextWrongJob);
        const FpDeal d = fpDeal(h, p);
        // With full force points the cost is 0 or below, so a player with no gold still passes
        // here and gets the nothing-to-do answer from the next test.
        if (gold(p) < d.cost) return sendResult(p, npc, kTextNoGold);
        if (p->data[CHAR_FP] >= p->data[CHAR_MAXFP]) return sendResult(p, npc, kTextNothingToDo);
        setGold(p, gold(p) - d.cost);
        p->data[CHAR_FP] = p->data[CHAR_MAXFP];
        p->data[CHAR_HP] += static_cast<int32_t>(d.hpGain);
    } else {
        if (gold(p) <= 0) return sendResult(p, npc, kTextNoGold);
        if (p->data[CHAR_FP] >= p->data[CHAR_MAXFP]) return sendResult(p, npc, kTextNothingToDo);
        const FpDeal d = fpDeal(h, p);
        // The cost cannot exceed the gold when units were divided out of it; units of 0 means that
        // not even one point is affordable.
        if (d.units <= 0 || gold(p) < d.cost) return sendResult(p, npc, kTextNoGold);
        p->data[CHAR_FP] += static_cast<int32_t>(d.units);
        p->data[CHAR_HP] += static_cast<int32_t>(d.hpGain);
        // The deal was fixed before any field changed, so paying last does not alter its figures.
        setGold(p, gold(p) - d.cost);
    }
    refresh(p, kStatusFpRestored);
    sendResult(p, npc, kTextFpRestored);
}

// ---- hit points -------------------------------------------------------------------------------------------

bool hpFree(const WindowHealer& h, const Chara* p) {
    // The limits differ at the edge: level 9 itself is free at a Windowhealer2, while a
    // Windowhealer with the setting at 10 serves level 9 free and charges level 10.
    return h.second ? p->data[CHAR_LV] <= kFreeHpLevel2 : p->data[CHAR_LV] < GameRules.checkfplp0gold;
}

struct HpDeal {
    // When set, the other two fields are 0 and mean nothing, so callers test this first.
    bool noGold;
    int64_t amount;  // hit points restored
    int64_t cost;
};

// Two hit points per unit of gold price: the whole gap, or what the gold pays for.
HpDeal hpDeal(const WindowHealer& h, const Chara* p) {
    const int64_t missing = int64_t{p->data[CHAR_MAXHP]} - p->data[CHAR_HP];
    // Rounded up, so an odd gap is still closed: 101 missing points need 51 units.
    const int64_t half = (missing + 1) / 2;
    const int64_t price = h.second ? 1 : priceOf(GameRules.lpprice);
    const int64_t affordable = price > 0 ? gold(p) / price : gold(p);
    // Refuses only when not even one unit can be paid for, such as 2 gold at price 3. Less gold
    // than the whole gap needs still buys a part.
    if (affordable < half && (gold(p) <= 0 || affordable <= 0)) return {true, 0, 0};
    const int64_t units = affordable < half ? affordable : half;
    // For 101 missing points at price 1, 60 gold restores all 101 for 51, not 102. With 20 gold it
    // restores 40 for 20. A partial amount therefore stays below the gap.
    return {false, affordable < half ? 2 * units : missing, units * price};
}

void hpOffer(Chara* npc, Chara* p) {
    const WindowHealer& h = healerOf(npc);
    // Comes before hpDeal, which expects a gap above 0, and before the free offer, so a player at
    // full health is not offered a restore.
    if (p->data[CHAR_HP] >= p->data[CHAR_MAXHP]) return sendResult(p, npc, kTextNothingToDo);
    if (hpFree(h, p)) return sendOffer(p, npc, h.hpOffer, text(kTextHpFree));
    const HpDeal d = hpDeal(h, p);
    if (d.noGold) return sendResult(p, npc, kTextNoGold);
    sendOffer(p, npc, h.hpOffer,
              text(kTextHpAmount) + number(d.amount) + text(kTextHpPrice) + number(d.cost) +
                  text(kTextHpPriceEnd) + text(kTextHpFixed) + text(kTextHpGold) + number(gold(p)) +
                  text(kTextHpGoldEnd));
}

void restoreHp(Chara* npc, Chara* p, int, int, const char*) {
    const WindowHealer& h = healerOf(npc);
    // The level rule is applied again at the reply. The free path returns early and never reaches
    // the gold tests below.
    if (hpFree(h, p)) {
        if (p->data[CHAR_HP] >= p->data[CHAR_MAXHP]) return sendResult(p, npc, kTextNothingToDo);
        p->data[CHAR_HP] = p->data[CHAR_MAXHP];
        refresh(p, kStatusHpRestored);
        return sendResult(p, npc, kTextHpRestored);
    }
    if (gold(p) <= 0) return sendResult(p, npc, kTextNoGold);
    if (p->data[CHAR_HP] >= p->data[CHAR_MAXHP]) return sendResult(p, npc, kTextNothingToDo);
    const HpDeal d = hpDeal(h, p);
    if (d.noGold || gold(p) < d.cost) return sendResult(p, npc, kTextNoGold);
    setGold(p, gold(p) - d.cost);
    // The amount is at most the gap, so hit points do not pass the maximum.
    p->data[CHAR_HP] += static_cast<int32_t>(d.amount);
    refresh(p, kStatusHpRestored);
    sendResult(p, npc, kTextHpRestored);
}

// ---- pets -------------------------------------------------------------------------------------------------

bool petFull(const Chara* pet) {
    return pet->data[CHAR_HP] >= pet->data[CHAR_MAXHP] && pet->data[CHAR_FP] >= pet->data[CHAR_MAXFP];
}
// Null for an empty slot or a pet pointer that fails the check, so callers need only one test.
Chara* petAt(Chara* p, int slot) {
    Chara* pet = CHAR_getPet(p, slot);
    return pet && CHAR_CheckCharPointer(pet) ? pet : nullptr;
}
// The slot is needed beside the pet because the client update is sent by owner and slot.
void fillPet(Chara* player, int slot, Chara* pet) {
    pet->data[CHAR_HP] = pet->data[CHAR_MAXHP];
    pet->data[CHAR_FP] = pet->data[CHAR_MAXFP];
    CHAR_updateParameters(pet);
    CHAR_sendIsSy(player, slot, kPetStateMask);
}

// Shown without looking at the pets; whether there is anything to restore is found out only when
// YES arrives.
void petOffer(Chara* npc, Chara* p) {
    sendOffer(p, npc, healerOf(npc).petOffer,
              text(kTextPetOffer) + "0" + text(kTextPetPrice) + number(gold(p)) + text(kTextPetGold));
}

void restorePets(Chara* npc, Chara* p, int, int, const char*) {
    // A balance of 0 passes, since the restore takes no gold.
    if (gold(p) < 0) return sendResult(p, npc, kTextNoGold);
    bool any = false;
    for (int s = 0; s < CHAR_MAXPETHAVE; ++s) {
        Chara* pet = petAt(p, s);
        // Full pets are skipped so that the result can tell a real restore from a visit with
        // nothing to do.
        if (!pet || petFull(pet)) continue;
        fillPet(p, s, pet);
        any = true;
    }
    sendResult(p, npc, any ? kTextPetsRestored : kTextNothingToDo);
}

// ---- the menu ---------------------------------------------------------------------------------------------

// The first character of the menu reply chooses the offer; anything else does nothing.
struct MenuChoice {
    char key;
    void (*offer)(Chara* npc, Chara* player);
};
constexpr MenuChoice kMenuChoices[] = {{'1', fpOffer}, {'3', hpOffer}, {'5', petOffer}};

// A party leader's talk serves the members after it too: `serve` runs for each of them.
template <class Serve>
void forEachFollower(Chara* talker, Serve serve) {
    // Does nothing for a member who is not the leader or a player without a party. The talker is
    // never served here, so callers serve it themselves.
    if (talker->data[CHAR_PARTYMODE] != CHAR_PARTY_LEADER) return;
    Chara* members[CHAR_PARTYMAX] = {};
    const int n = CHAR_getPartyArray(talker, members);
    // Starts at 1 to pass over the first entry; the comparison with the talker also covers a
    // different order.
    for (int i = 1; i < n; ++i)
        if (members[i] && members[i] != talker) serve(members[i]);
}

// Needs a non-null reply. An empty one matches no key, because its first character is the
// terminator.
void menuChosen(Chara* npc, Chara* p, int, int, const char* data) {
    for (const MenuChoice& c : kMenuChoices)
        if (data[0] == c.key) return c.offer(npc, p);
}

void menuAgain(Chara* npc, Chara* p, int, int, const char*) {
    sendMenu(p, npc);
}

// Each member gets a menu of its own, and its replies are then handled with its own gold and
// points.
void windowHealerTalked(Chara* npc, Chara* talker, const char*, int, int) {
    sendMenu(talker, npc);
    forEachFollower(talker, [npc](Chara* m) {
        if (NPC_ShopPlayerFd(m) >= 0) sendMenu(m, npc);
    });
}

// ---- Healer -----------------------------------------------------------------------------------------------

void healerTalked(Chara* npc, Chara* talker, const char*, int, int) {
    // A negative field value is raised to 0 before it is used as a message id. One line serves the
    // whole party.
    const int id = std::max(0, NPC_getBarInt(NPC_getArgument(npc), kHealerLineField));
    const char* line = MSG_getMsgText(id);
    NPC_HealerHealAll(npc, talker, line);
    forEachFollower(talker, [npc, line](Chara* m) {
        if (CHAR_CheckCharPointer(m)) NPC_HealerHealAll(npc, m, line);
    });
}

// Face to face within 2 cells, or at most 6 cells away on the NPC's floor.
constexpr NpcShopReach kReplyReach = {2, 0, 0, 6};

// The window table, the same for both types with their own window numbers.
constexpr std::array<NpcWindowHandlerEntry, 8> windowsOf(const WindowHealer& h) {
    // The menu choice arrives as reply data without a button, hence NPC_BUTTON_NONE. Each offer
    // needs both a YES and a NO row, and NO leads back to the menu.
    return {{
        {static_cast<uint32_t>(h.menu), NPC_BUTTON_NONE, menuChosen},
        {static_cast<uint32_t>(h.fpOffer), NPC_BUTTON_YES, restoreFp},
        {static_cast<uint32_t>(h.fpOffer), NPC_BUTTON_NO, menuAgain},
        {static_cast<uint32_t>(h.hpOffer), NPC_BUTTON_YES, restoreHp},
        {static_cast<uint32_t>(h.hpOffer), NPC_BUTTON_NO, menuAgain},
        {static_cast<uint32_t>(h.petOffer), NPC_BUTTON_YES, restorePets},
        {static_cast<uint32_t>(h.petOffer), NPC_BUTTON_NO, menuAgain},
        {static_cast<uint32_t>(h.result), NPC_BUTTON_OK, menuAgain},
    }};
}
// Kept at namespace scope because the type rows below hold pointers into these arrays.
constexpr auto kWindows1 = windowsOf(kHealer1);
constexpr auto kWindows2 = windowsOf(kHealer2);

}  // namespace

// Takes no gold and tests no level. It checks the player pointer itself, so healerTalked can pass
// the talker on directly.
void NPC_HealerHealAll(Chara* healer, Chara* player, const char* text) {
    if (!player || !CHAR_CheckCharPointer(player)) return;
    player->data[CHAR_HP] = player->data[CHAR_MAXHP];
    player->data[CHAR_FP] = player->data[CHAR_MAXFP];
    CHAR_updateParameters(player);
    CHAR_sendStatus(player, kStatusHealAll);
    CHAR_sendPartyMembers(player);
    // Unlike restorePets, full pets are filled and sent as well.
    for (int s = 0; s < CHAR_MAXPETHAVE; ++s)
        if (Chara* pet = petAt(player, s)) fillPet(player, s, pet);
    CHAR_sendNpcTalk(player, healer, text ? text : "");
}

// No window table: the whole service happens in the talk itself.
const NpcShopType NpcHealerType = {9, nullptr, healerTalked, NPC_SHOP_TALK_REACH, {}, nullptr, 0, false};
const NpcShopType NpcWindowhealerType = {24,
                                         nullptr,
                                         windowHealerTalked,
                                         NPC_SHOP_TALK_REACH,
                                         kReplyReach,
                                         kWindows1.data(),
                                         static_cast<int>(kWindows1.size()),
                                         false};
// This kind is the one healerOf compares against, so the window numbers and prices of the second
// healer depend on it.
const NpcShopType NpcWindowhealer2Type = {58,
                                          nullptr,
                                          windowHealerTalked,
                                          NPC_SHOP_TALK_REACH,
                                          kReplyReach,
                                          kWindows2.data(),
                                          static_cast<int>(kWindows2.size()),
                                          false};

// Recovery items: HP, FP, charm, loyalty, injury, lost souls and food, used through the target list
// outside battle and through the healing action inside it.

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "battle/battle_services.h"
#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_party.h"
#include "char/char_services.h"
#include "char/char_status.h"
#include "char/char_target.h"
#include "core/log.h"
#include "core/random.h"
#include "core/server.h"
#include "core/translate.h"
#include "item/item.h"
#include "item/item_handlers.h"
#include "item/item_use.h"

namespace {

// Effects, each one bit of the mask, applied and told in this order.
enum Effect : int { kLP = 1, kFP = 2, kCM = 4, kLO = 8, kIJ = 16, kSS = 64 };

constexpr int kFoodEffect = 5;  // ITEMSET_SPECIALEFFECT of food
// Injury runs from 0 to 100 in steps of 25, so "IJ1" stands for 25 points and the full range is
// four levels.
constexpr int kInjuryPerLevel = 25;
constexpr int kInjuryMax = 100;
constexpr int kCharmMax = 100;
constexpr int kLoyaltyMax = 10000;  // loyalty is kept in hundredths
constexpr int kLoyaltyUnit = 100;
constexpr int kLostSoulsMax = 5;
constexpr int kPetStatusMask = 0x2008028;
constexpr int kDisplayInjuryBit = 1;  // bit 0 of CHAR_DISPLAYFLG
constexpr int kBattleHealHp = 0;      // the modes of the battle's healing action
constexpr int kBattleHealFp = 1;
// Used only in battle; outside it plainAmount supplies its own default.
constexpr int kBattleAmountWithoutNumber = 1;  // "LP" or "FP" with no number after it

constexpr int kMsgStillFullSelf = 1047;   // "啧...当前肚子还是很饱（使用失败）"
constexpr int kMsgStillFullOther = 1048;  // "%s 好像吃的很饱的样子。"
constexpr int kMsgNotForPets = 1355;      // "这项道具对宠物没有作用。"
constexpr int kMsgTooInjured = 1356;      // "伤势严重！再吃下去可是会....掉魂的。"
constexpr int kMsgNotInjured = 1357;      // "没有受伤就别吃了，吃太补会流鼻血喔。"
constexpr int kMsgNoEffect = 1358;        // "没有发生作用。"

// Texts of each effect: increase and decrease to the user, and the two to the other character.
struct EffectTexts {
    // The bit also serves as the index into the amount and change arrays of
    // ITEM_useRecoveryOnField.
    Effect effect;
    // Text ids. The sign of the requested amount picks up or down, so the number put into the text
    // is always turned to suit the wording.
    int up, down, otherUp, otherDown;
};
// Rows stand in the order the effects are applied, so the messages come out in that order too.
constexpr EffectTexts kTexts[] = {
    {kLP, 1027, 1032, 1037, 1042}, {kFP, 1028, 1033, 1038, 1043}, {kCM, 1029, 1034, 1039, 1044},
    {kLO, 1030, 1035, 1040, 1045}, {kIJ, 1070, 1072, 1074, 1076}, {kSS, 1071, 1073, 1075, 1077},
};

// One option token of the argument text: found by its two letters anywhere (the first occurrence),
// with the signed decimal number right after them when there is one.
struct Token {
    bool present = false;
    bool hasNumber = false;
    int number = 0;
};

// Null text or missing letters give a token that is not present, with number 0. "LP" alone is
// present without a number; "LP-30" gives -30. strtol saturates on overflow, and the result is
// then cut to the int range where long is wider.
Token findToken(const char* text, const char* letters) {
    Token t;
    const char* at = text ? std::strstr(text, letters) : nullptr;
    if (!at) return t;
    t.present = true;
    const char* digits = at + 2;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(digits, &end, 10);
    if (end == digits) return t;
    t.hasNumber = true;
    t.number = v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
    return t;
}

// A random amount between 0.9 x lowBase and 1.1 x n, each bound cut toward zero.
int randomAround(int lowBase, int n) {
    // For lowBase 100 and n 100 the bounds are 90 and 110; for 5 and 5 they are 4 and 5, since 4.5
    // and 5.5 lose their fractions.
    const auto lo = static_cast<int64_t>(static_cast<double>(lowBase) * 0.9);
    const auto hi = static_cast<int64_t>(static_cast<double>(n) * 1.1);
    // 1.1 times a number near INT_MAX no longer fits an int, so the bounds are held in 64 bits
    // until they are clamped.
    auto clampInt = [](int64_t v) {
        return static_cast<int>(v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : v);
    };
    return UTIL_random(clampInt(lo), clampInt(hi));
}

// The amount of a plain token: its number randomised by ten percent either way, or the fixed
// default when it has no number.
int plainAmount(const Token& t, int lowBase, int fallback) {
    // lowBase matters only with a number; without one the fallback is returned as it is, with no
    // random spread.
    return t.hasNumber ? randomAround(lowBase, t.number) : fallback;
}

int32_t clampTo(int64_t v, int64_t lo, int64_t hi) {
    return static_cast<int32_t>(v < lo ? lo : v > hi ? hi : v);
}

bool isPlayer(const Chara* c) {
    return c->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER;
}
bool isPet(const Chara* c) {
    return c->data[CHAR_WHICHTYPE] == CHAR_TYPEPET;
}

// A null b drops the second name from the arguments, so the text of the id must expect one name
// and the value, or two names and the value when b is given.
void sendText(Chara* to, int id, const char* a, const char* b, int value) {
    char text[512];
    if (b)
        TRANSLATE_format(text, sizeof text, id, a, b, value);
    else
        TRANSLATE_format(text, sizeof text, id, a, value);
    CHAR_sendSystemMessage(to, text);
}

// The four status messages of a character.
void sendStatusOf(Chara* c) {
    CHAR_sendStatus2(c, 0x4000);
    CHAR_sendStatus(c, -1);
    CHAR_sendStatus(c, 0x20000a);
    CHAR_sendStatus2(c, 0x1000);
}

// A null on either side counts as different, so two missing account ids do not match each other.
bool sameText(const char* a, const char* b) {
    return a && b && std::strcmp(a, b) == 0;
}

}  // namespace

// First stage of a use. In battle it heals at once through BATTLE_HealMagic; outside it mostly
// just opens a target list, and the changes themselves are made in ITEM_useRecoveryOnField. Battle
// mode 1 does nothing.
void ITEM_useRecovery(Chara* user, Chara* target, int slot, int) {
    if (!CHAR_CheckCharPointer(user)) return;
    const int battle = user->data[CHAR_BATTLEMODE];
    if (battle == 1) return;
    const int item = CHAR_getItemIndex(__FILE__, __LINE__, user, slot);
    if (battle != 0) {
        if (!ITEM_CHECKINDEX(__FILE__, __LINE__, item)) return;
        const char* arg = ITEM_getArgument(item);
        // Only these two work in battle: an item with neither returns here and is kept.
        const Token lp = findToken(arg, "LP"), fp = findToken(arg, "FP");
        if (!lp.present && !fp.present) return;
        // HP with "LP" and its bonus "LF", else FP with "FP" and "FF".
        const int mode = lp.present ? kBattleHealHp : kBattleHealFp;
        // HP wins when the argument holds both tokens; the FP part is then ignored in battle.
        const Token& amount = lp.present ? lp : fp;
        const int power = amount.hasNumber ? amount.number : kBattleAmountWithoutNumber;
        // A missing bonus token leaves number at 0, so no bonus is passed.
        const int bonus = findToken(arg, lp.present ? "LF" : "FF").number;
        const int battleIndex = user->data[CHAR_BATTLEINDEX];
        const int entry = BATTLE_getCharaEntryNo(battleIndex, user);
        if (entry < 0) return;
        // The item is deleted only when the heal reports 1; with any other result it stays in the
        // slot. The target comes from CHAR_BATTLECOM2, not from the target parameter.
        if (BATTLE_HealMagic(battleIndex, entry, user->data[CHAR_BATTLECOM2], mode, power, bonus) == 1)
            BATTLE_deleteUsedItem(user, slot);
        return;
    }
    if (!ITEM_CHECKINDEX(__FILE__, __LINE__, item)) return;
    const char* arg = ITEM_getArgument(item);
    // The first match in the order LP, FP, CM, then LO, IJ or SS decides the list. "FP20CM5"
    // therefore opens the restricted list, though both tokens are looked at again when the item is
    // applied.
    if (findToken(arg, "LP").present) {
        CHAR_sendTargetList(user, CHAR_TARGETLIST_USE, -1);
    } else if (findToken(arg, "FP").present) {
        CHAR_sendTargetList(user, CHAR_TARGETLIST_RESTRICTED, -1);
    } else if (findToken(arg, "CM").present) {
        // Charm needs no list: it is applied straight away to the target passed in.
        ITEM_useRecoveryOnField(user, target, slot);
    } else if (findToken(arg, "LO").present || findToken(arg, "IJ").present || findToken(arg, "SS").present) {
        CHAR_sendTargetList(user, CHAR_TARGETLIST_RESTRICTED, -1);
    }
}

// Second stage, outside battle. It checks food, turns the tokens into a mask and amounts, applies
// them in bit order, refreshes the clients, sends the messages, and only then logs and spends a
// unit. Each earlier return leaves the item unspent.
void ITEM_useRecoveryOnField(Chara* user, Chara* target, int slot) {
    if (!CHAR_CheckCharPointer(user) || slot < 0 || slot >= CHAR_itemSlotNum()) return;
    const int item = CHAR_getItemIndex(__FILE__, __LINE__, user, slot);
    if (!ITEM_CHECKINDEX(__FILE__, __LINE__, item) || !CHAR_CheckCharPointer(target)) return;
    const char* arg = ITEM_getArgument(item);
    if (!arg || !arg[0]) return;

    // Food: a full target refuses; otherwise it stays full from now on, whatever follows.
    if (ITEM_getInt(item, ITEMSET_SPECIALEFFECT) == kFoodEffect) {
        // An end time of 0 or less means not full, and the end second itself still counts as full.
        // Eating at second 1000 with a value of 600 refuses food up to and including 1600.
        const int32_t fullUntil = target->data[CHAR_EATENDTIME];
        if (fullUntil > 0 && fullUntil >= NowTime.sec) {
            if (user == target)
                CHAR_sendSystemMessage(user, TRANSLATE_getText(kMsgStillFullSelf));
            else
                sendText(user, kMsgStillFullOther, CHAR_getUseName(target), nullptr, 0);
            return;
        }
        target->data[CHAR_EATTIME] = 0;
        target->data[CHAR_EATENDTIME] =
            clampTo(static_cast<int64_t>(NowTime.sec) + ITEM_getInt(item, ITEMSET_SPECIALEFFECTVALUE),
                    INT_MIN, INT_MAX);
    }

    // The effects and their requested amounts.
    int mask = 0;
    // Indexed by the effect bit itself, so kSS + 1 entries cover index 64 and most of the entries
    // stay unused.
    int amount[kSS + 1] = {};
    const Token lp = findToken(arg, "LP"), rr = findToken(arg, "RR"), fp = findToken(arg, "FP");
    const Token cm = findToken(arg, "CM"), lo = findToken(arg, "LO"), ij = findToken(arg, "IJ");
    const Token ss = findToken(arg, "SS");
    if (lp.present) {
        mask |= kLP;
        // "RR" replaces the base of the lower bound only: "LP200RR50" draws between 45 and 220,
        // while "LP200" draws between 180 and 220. A negative RR counts as 0.
        const int low = rr.hasNumber ? (rr.number < 0 ? 0 : rr.number) : lp.number;
        amount[kLP] = plainAmount(lp, low, 1);
    }
    if (fp.present) {
        mask |= kFP;
        amount[kFP] = plainAmount(fp, fp.number, 1);
    }
    bool charmAllowed = true;
    if (lo.present && isPet(target)) {
        const char* account = CHAR_getChar(user, CHAR_CDKEY);
        // The pet is the user's own when either its account id or its owner's account id equals
        // the user's.
        const bool ownPet = isPlayer(user) && (sameText(CHAR_getChar(target, CHAR_CDKEY), account) ||
                                               sameText(CHAR_getChar(target, CHAR_OWNERCDKEY), account));
        if (ownPet) {
            mask |= kLO;
            // The draw is made in whole points and then scaled to hundredths: a draw of 5 becomes
            // 500. The product is taken in 64 bits before clamping.
            amount[kLO] = clampTo(int64_t{kLoyaltyUnit} * plainAmount(lo, lo.number, 1), INT_MIN, INT_MAX);
        } else {
            charmAllowed = false;
        }
    }
    if (cm.present && charmAllowed && isPlayer(target)) {
        mask |= kCM;
        amount[kCM] = plainAmount(cm, cm.number, 1);
    }
    if (ij.present) {
        mask |= kIJ;
        // Not randomised: "IJ2" asks for exactly 50 points, and "IJ" without a number asks for 0.
        // A positive amount heals, since it is subtracted from the injury below.
        amount[kIJ] =
            static_cast<int>(clampTo(static_cast<int64_t>(kInjuryPerLevel) * ij.number, INT_MIN, INT_MAX));
    }
    if (ss.present) {
        // Lost souls apply to players only. On a pet the whole use is refused here, before HP or
        // any other effect is applied; on other characters just this effect is left out.
        if (isPlayer(target)) {
            mask |= kSS;
            amount[kSS] = ss.number;
        } else if (isPet(target)) {
            CHAR_sendSystemMessage(user, TRANSLATE_getText(kMsgNotForPets));
            return;
        }
    }
    // No token suits this target, so the use ends without a message and the item is kept.
    if (mask == 0) return;

    // Apply, remembering the change each one made.
    int change[kSS + 1] = {};
    if (mask & kLP) {
        const int32_t old = target->data[CHAR_HP];
        int64_t v = static_cast<int64_t>(old) + amount[kLP];
        if (v > target->data[CHAR_MAXHP]) v = target->data[CHAR_MAXHP];
        // Runs after the cap, so HP ends at 1 or more even for a harmful item: HP 10 with amount
        // -30 becomes 1, a change of -9.
        if (v < 1) v = 1;
        target->data[CHAR_HP] = static_cast<int32_t>(v);
        // The real change, not the requested one: HP 950 of 1000 with amount 100 gives 50, and
        // that is what the message shows.
        change[kLP] = static_cast<int>(v - old);
    }
    if (mask & kFP) {
        const int32_t old = target->data[CHAR_FP];
        int64_t v = static_cast<int64_t>(old) + amount[kFP];
        if (v > target->data[CHAR_MAXFP]) v = target->data[CHAR_MAXFP];
        // FP follows the same order as HP and also keeps a floor of 1.
        if (v < 1) v = 1;
        target->data[CHAR_FP] = static_cast<int32_t>(v);
        change[kFP] = static_cast<int>(v - old);
    }
    if (mask & kCM) {
        const int32_t old = target->data[CHAR_CHARM];
        target->data[CHAR_CHARM] = clampTo(static_cast<int64_t>(old) + amount[kCM], 0, kCharmMax);
        change[kCM] = target->data[CHAR_CHARM] - old;
    }
    if (mask & kLO) {
        const int32_t old = target->data[CHAR_PET_VARIABLELOYALTY];
        target->data[CHAR_PET_VARIABLELOYALTY] =
            clampTo(static_cast<int64_t>(old) + amount[kLO], -kLoyaltyMax, kLoyaltyMax);
        // Back to whole points for the message: 9800 plus 500 stops at 10000, and the change of
        // 200 is shown as 2.
        change[kLO] = (target->data[CHAR_PET_VARIABLELOYALTY] - old) / kLoyaltyUnit;
    }
    if (mask & kIJ) {
        const int32_t old = target->data[CHAR_INJURY];
        // Healing needs an injury, and the next check refuses a worsening item at the maximum. An
        // amount of 0 passes both.
        if (old < 1 && amount[kIJ] > 0) {
            CHAR_sendSystemMessage(user, TRANSLATE_getText(kMsgNotInjured));
            return;
        }
        if (old >= kInjuryMax && amount[kIJ] < 0) {
            CHAR_sendSystemMessage(user, TRANSLATE_getText(kMsgTooInjured));
            return;
        }
        // Subtracted, so a positive amount lowers the injury: 60 with amount 50 becomes 10.
        target->data[CHAR_INJURY] = clampTo(static_cast<int64_t>(old) - amount[kIJ], 0, kInjuryMax);
        target->data[CHAR_DISPLAYFLG] |= kDisplayInjuryBit;
        // Counted in whole levels, cut toward zero: a drop from 60 to 10 gives 2, a drop from 10
        // to 0 gives 0.
        change[kIJ] = -(target->data[CHAR_INJURY] - old) / kInjuryPerLevel;
    }
    if (mask & kSS) {
        const int32_t old = target->data[CHAR_PENALTY];
        // Only healing without lost souls is refused; adding some at the maximum of 5 goes on with
        // a change of 0.
        if (old <= 0 && amount[kSS] > 0) {
            CHAR_sendSystemMessage(user, TRANSLATE_getText(kMsgNoEffect));
            return;
        }
        target->data[CHAR_PENALTY] = clampTo(static_cast<int64_t>(old) - amount[kSS], 0, kLostSoulsMax);
        change[kSS] = old - target->data[CHAR_PENALTY];
    }

    // What the clients see of it.
    CHAR_updateParameters(target);
    if (isPlayer(target) && target != user) {
        sendStatusOf(target);
        CHAR_sendInjuryAction(target);
        CHAR_sendPartyMembers(target);
    }
    sendStatusOf(target);
    CHAR_sendInjuryAction(user);
    CHAR_sendPartyMembers(user);
    // Stays null unless the target is a pet; the messages below use it again to reach the pet's
    // owner.
    Chara* owner = isPet(target) ? CHAR_getPetOwner(target) : nullptr;
    if (owner && CHAR_CheckCharPointer(owner)) {
        for (int p = 0; p < CHAR_MAXPETHAVE; ++p) {
            // The client is told by pet slot, so the target's slot is found by comparing pointers.
            // A ridden or walking pet also needs its injury shown on the map.
            if (CHAR_getPet(owner, p) != target) continue;
            CHAR_sendIsSy(owner, p, kPetStatusMask);
            if (p == owner->data[CHAR_RIDEPET]) CHAR_sendInjuryAction(owner);
            if (p == owner->data[CHAR_WALKINGPET]) CHAR_sendPetInjuryAction(owner, p);
        }
    }

    // One message for each effect.
    const char* userName = CHAR_getUseName(user);
    const char* targetName = CHAR_getUseName(target);
    for (const EffectTexts& t : kTexts) {
        if (!(mask & t.effect)) continue;
        // Taken from the request, not the result: healing at full HP still uses the increase text,
        // with 0.
        const bool up = amount[t.effect] >= 0;
        // The decrease texts carry the direction in words, so a change of -9 is shown as 9.
        const int shown = up ? change[t.effect] : -change[t.effect];
        if (user == target) {
            sendText(user, up ? t.up : t.down, userName, nullptr, shown);
            continue;
        }
        sendText(user, up ? t.up : t.down, targetName, nullptr, shown);
        // Once loyalty is among the effects, only the user gets messages, for the other effects of
        // the item too.
        if (mask & kLO) continue;
        if (isPlayer(target))
            sendText(target, up ? t.otherUp : t.otherDown, userName, targetName, shown);
        else if (owner && owner != user && CHAR_CheckCharPointer(owner))
            sendText(owner, up ? t.otherUp : t.otherDown, userName, targetName, shown);
    }

    // The log reads the item's id, so it comes before the unit is spent.
    LOG_item(CHAR_getChar(user, CHAR_CDKEY), CHAR_getChar(user, CHAR_NAME), ITEM_getInt(item, ITEMSET_ID),
             "FieldUse", user->data[CHAR_MAPID], user->data[CHAR_FLOOR], user->data[CHAR_X],
             user->data[CHAR_Y]);
    ITEM_useOneUnit(user, slot, item);
}

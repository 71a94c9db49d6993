// Lottery tickets: scratch cards of six hidden symbols whose prize is drawn when the ticket is made.
// A winning ticket shows its symbol three times and turns into its prize at the sixth scratch; a
// losing one says so and is thrown away by the next use.

#include <cstdio>
#include <cstring>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_services.h"
#include "core/console.h"
#include "core/game_rules.h"
#include "core/random.h"
#include "core/translate.h"
#include "item/item.h"
#include "item/item_handlers.h"

namespace {

constexpr int kPositions = 6;
constexpr int kNoPrize = 6;         // ITEMSET_VAR1 of a losing ticket
constexpr int kRateTotal = 100000;  // the rates are chances out of this
constexpr int kShuffleSwaps = 10;
constexpr int kSymbolBytes = 2;  // every symbol text is one double-byte character
constexpr int kPrizeColor = 4;

constexpr int kMsgPrizeName = 981;    // "抽中了第%d奖！"
constexpr int kMsgJackpot = 982;      // "中大奖罗！第%d奖！"
constexpr int kMsgNothingWon = 983;   // "真可惜什么奖都没中,请下次再来."
constexpr int kMsgChain = 984;        // "连锁！"
constexpr int kMsgDoubleChain = 985;  // "双重连锁！"

// What the three kinds of ticket differ in.
struct LotteryKind {
    int symbols;           // symbols 1..symbols, also the number of prize ranks
    const int32_t* rates;  // lowest prize first
    const int32_t* fastMode;
    int firstSymbolText;  // catalogue text of symbol 1
    int prizeBase;        // item id of the top prize
    int prizesPerRank;    // pet prizes come in four kinds a rank
};

const LotteryKind& goldKind() {
    static const LotteryKind k{6, GameRules.lotterygoldrate, &GameRules.lotterygoldfastmode, 974, 19577, 1};
    return k;
}
const LotteryKind& petKind() {
    static const LotteryKind k{4, GameRules.lotterypetrate, &GameRules.lotterypetfastmode, 987, 19583, 4};
    return k;
}
const LotteryKind& itemKind() {
    static const LotteryKind k{6, GameRules.lotteryitemrate, &GameRules.lotteryitemfastmode, 994, 19599, 1};
    return k;
}

// The prize rank of a roll: the lowest prize takes the first rate, the top prize (rank 0) the last.
int rankOfRoll(const LotteryKind& kind, int roll) {
    long long bound = 0;
    for (int i = 0; i < kind.symbols; ++i) {
        bound += kind.rates[i];
        if (roll < bound) return kind.symbols - 1 - i;
    }
    return kNoPrize;
}

int countOf(const int* symbols, int filled, int symbol) {
    int n = 0;
    for (int i = 0; i < filled; ++i) n += symbols[i] == symbol;
    return n;
}

// A symbol that stands fewer than twice among the positions filled so far.
int drawSymbol(const LotteryKind& kind, const int* symbols, int filled) {
    for (;;) {
        const int s = UTIL_random(1, kind.symbols);
        if (countOf(symbols, filled, s) < 2) return s;
    }
}

bool twoInThree() {
    return UTIL_random(1, 3) <= 2;
}

void swapRandom(int* symbols, int last) {
    for (int i = 0; i < kShuffleSwaps; ++i) {
        const int a = UTIL_random(0, last), b = UTIL_random(0, last);
        const int t = symbols[a];
        symbols[a] = symbols[b];
        symbols[b] = t;
    }
}

int drawTicket(const LotteryKind& kind, ItemRecord* item) {
    if (!item) return 1;
    int32_t* d = item->part.data;
    const int roll = UTIL_random(0, kRateTotal - 1);
    if (d[ITEMSET_VAR3] == 1) return 1;  // a ticket is drawn once in its life
    const int rank = rankOfRoll(kind, roll);
    const bool wins = rank != kNoPrize;

    int symbols[kPositions] = {};
    int p = 0;
    if (wins) {
        for (; p < 3; ++p) symbols[p] = rank + 1;
    }
    const int pairAt = wins ? 3 : 0;
    while (p < kPositions) {
        const int s = drawSymbol(kind, symbols, p);
        symbols[p++] = s;
        if (p - 1 == pairAt && twoInThree()) symbols[p++] = s;
    }
    if (wins) {
        // The winning symbol always comes last.
        const int t = symbols[0];
        symbols[0] = symbols[5];
        symbols[5] = t;
        swapRandom(symbols, 4);
    } else {
        swapRandom(symbols, 5);
    }

    item->part.str[ITEMSET_FIRSTNAME][0] = 0;
    d[ITEMSET_VAR1] = rank;
    d[ITEMSET_VAR2] = 0;
    d[ITEMSET_VAR3] = 1;
    char* arg = item->part.str[ITEMSET_ARGUMENT];
    for (int i = 0; i < kPositions; ++i) arg[i] = static_cast<char>(symbols[i]);
    arg[kPositions] = 0;
    return 1;
}

int prizeItemId(const LotteryKind& kind, int rank) {
    return kind.prizeBase + kind.prizesPerRank * rank +
           (kind.prizesPerRank > 1 ? UTIL_random(0, kind.prizesPerRank - 1) : 0);
}

// The settled ticket turns into its prize in the same slot. The prize is made first: when it cannot
// be made the ticket stays as it was before this scratch (its last symbol still hidden).
void payPrize(const LotteryKind& kind, Chara* user, int slot, int ticket, int rank, const char* shown) {
    const int prize = ITEM_makeItem(prizeItemId(kind, rank));
    if (prize < 0) {
        CONSOLE_red("%s:%d lottery prize of rank %d cannot be made for %s\n", __FILE__, __LINE__, rank,
                    CHAR_getChar(user, CHAR_CDKEY));
        CHAR_sendItemDataOne(user, slot);
        return;
    }
    CHAR_unsetItemChecked(__FILE__, __LINE__, user, slot);
    ITEM_deleteItem(ticket, __FILE__, __LINE__);
    CHAR_setItemIndex(__FILE__, __LINE__, user, slot, prize);
    ITEM_setWorkObjIndex(prize, -1);
    ITEM_setMemo(prize, shown);
    char text[256];
    TRANSLATE_format(text, sizeof text, kMsgPrizeName, rank + 1);
    ITEM_setFirstName(prize, text);
    CHAR_sendItemDataOne(user, slot);
    TRANSLATE_format(text, sizeof text, kMsgJackpot, rank + 1);
    CHAR_talkToCliNoSpeaker(user, text, kPrizeColor);
}

// One scratch; true when the use has ended (the ticket was thrown away or settled).
bool scratchOnce(const LotteryKind& kind, Chara* user, int slot, int ticket) {
    const int e = ITEM_getInt(ticket, ITEMSET_VAR2);
    if (e == kPositions) {
        CHAR_unsetItemChecked(__FILE__, __LINE__, user, slot);
        CHAR_sendItemDataOne(user, slot);
        ITEM_deleteItem(ticket, __FILE__, __LINE__);
        return true;
    }
    const char* arg = ITEM_getArgument(ticket);
    // A ticket that was never drawn, or whose state is not a ticket's, is not scratched.
    if (e < 0 || e > kPositions || !arg || static_cast<int>(std::strlen(arg)) < kPositions) return true;
    int symbols[kPositions];
    for (int i = 0; i < kPositions; ++i) {
        symbols[i] = static_cast<unsigned char>(arg[i]);
        if (symbols[i] < 1 || symbols[i] > kind.symbols) return true;
    }
    if (e == 0) ITEM_setMemo(ticket, "");
    int pairs = 0;
    if (e > 0)
        for (int i = 0; i <= e; ++i)
            for (int j = i + 1; j <= e; ++j) pairs += symbols[i] == symbols[j];

    char shown[64];
    const char* memo = ITEM_getMemo(ticket);
    int keep = kSymbolBytes * e;
    const int memoLen = memo ? static_cast<int>(std::strlen(memo)) : 0;
    if (keep > memoLen) keep = memoLen;
    std::snprintf(shown, sizeof shown, "%.*s%s", keep, memo ? memo : "",
                  TRANSLATE_getText(kind.firstSymbolText + symbols[e] - 1));

    if (e + 1 == kPositions) {
        const int rank = ITEM_getInt(ticket, ITEMSET_VAR1);
        if (rank >= 0 && rank < kind.symbols) {
            payPrize(kind, user, slot, ticket, rank, shown);
            return true;
        }
        ITEM_setInt(ticket, ITEMSET_VAR2, e + 1);
        ITEM_setMemo(ticket, shown);
        ITEM_setFirstName(ticket, TRANSLATE_getText(kMsgNothingWon));
        CHAR_sendItemDataOne(user, slot);
        return true;
    }
    ITEM_setInt(ticket, ITEMSET_VAR2, e + 1);
    ITEM_setMemo(ticket, shown);
    if (pairs == 1)
        ITEM_setFirstName(ticket, TRANSLATE_getText(kMsgChain));
    else if (pairs > 1)
        ITEM_setFirstName(ticket, TRANSLATE_getText(kMsgDoubleChain));
    return false;
}

void scratch(const LotteryKind& kind, Chara* user, int slot) {
    if (!CHAR_CheckCharPointer(user) || slot < 0 || slot >= CHAR_itemSlotNum()) return;
    const int ticket = CHAR_getItemIndex(__FILE__, __LINE__, user, slot);
    if (!ITEM_CHECKINDEX(__FILE__, __LINE__, ticket)) return;
    const bool fast = *kind.fastMode != 0;
    // At most seven passes settle any ticket; the bound only guards a state no pass can change.
    for (int pass = 0; pass <= kPositions; ++pass) {
        if (scratchOnce(kind, user, slot, ticket)) return;
        if (!fast) break;
    }
    CHAR_sendItemDataOne(user, slot);
}

}  // namespace

int ITEM_initLotteryGold(ItemRecord* item) {
    return drawTicket(goldKind(), item);
}
void ITEM_useLotteryGold(Chara* user, Chara*, int slot, int) {
    scratch(goldKind(), user, slot);
}
int ITEM_initLotteryPet(ItemRecord* item) {
    return drawTicket(petKind(), item);
}
void ITEM_useLotteryPet(Chara* user, Chara*, int slot, int) {
    scratch(petKind(), user, slot);
}
int ITEM_initLotteryItem(ItemRecord* item) {
    return drawTicket(itemKind(), item);
}
void ITEM_useLotteryItem(Chara* user, Chara*, int slot, int) {
    scratch(itemKind(), user, slot);
}

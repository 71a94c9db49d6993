// What comes out of a treasure box: the rank tables that file every box-worthy item template under
// its category and level, the draw of a box's prize pool and the giving of one prize to each
// receiver, the pilot items of the dungeon builder and the game master's chance report.

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_item.h"
#include "char/char_services.h"
#include "char/char_status.h"
#include "core/alloc.h"
#include "core/console.h"
#include "core/game_rules.h"
#include "core/log.h"
#include "core/random.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "item/item.h"
#include "item/item_box.h"
#include "item/item_services.h"

namespace {

// Templates are sorted into cells by category and level once, and every later draw reads those
// cells. ITEM_initRankTable must have filled them first; until then the lookups answer with empty
// cells and the draws find nothing. Opening a box builds one pool of item ids, with -1 standing
// for gold, and then each valid receiver picks from that same pool, so two receivers can get the
// same entry. Prizes go into the bag, and gold steps in when no item can be given. The chance
// report works from the same cells and box rows without drawing anything.
constexpr const char* kUnit = "item/item_rank";
constexpr int kPilotType = 46;
constexpr int kRareCategory = 6;
constexpr int kMsgPickedUp = 506;       // "捡到了%s。"
constexpr int kMsgGoldPrize = 839;      // "捡到了%d金币。"
constexpr int kMsgCategoryName = 2055;  // 2055-2061: the names of categories 0-6
constexpr int kMsgDrawNothing = 2063;   // "获得(%s)(%d) \n"
constexpr int kMsgDrawn = 2064;         // "获得(%s) \n"
constexpr int kMsgRateShare = 2066;
constexpr int kReportColour = 4;
constexpr int kDurabilityTypeLimit = 24;  // items of lower types wear and come out worn

// The first pass of ITEM_initRankTable sets count and the second raises filled, which never passes
// count. A cell that no template belongs to keeps a null ids pointer.
struct RankCell {
    int32_t count;
    int32_t filled;
    int32_t* ids;  // count + 1 entries
};
// The level is used directly as the second index, so real entries start at column 1.
RankCell g_cells[ITEM_RANK_CATEGORIES][ITEM_RANK_MAX + 1];
// Ids of the templates of type kPilotType, held apart from the cells; a pilot template is listed
// here whether or not it has a box category.
int32_t* g_pilot = nullptr;
int g_pilotNum = 0;

// The three counts of a box kind for n receivers: consolation entries, rank draws, rare draws.
struct BoxKindRow {
    int consolation;
    int draws;
    int rare;
};
// Rows go by receiver count, one to five. Each common row adds up to ten entries, and every
// further receiver turns one consolation entry into a rank draw.
constexpr BoxKindRow kCommonBox[5] = {{5, 5, 0}, {4, 6, 0}, {3, 7, 0}, {2, 8, 0}, {1, 9, 0}};
constexpr BoxKindRow kSilverBox[5] = {{0, 8, 2}, {0, 8, 2}, {0, 8, 2}, {0, 8, 2}, {0, 8, 2}};
constexpr BoxKindRow kGoldenBox[5] = {{0, 8, 1}, {0, 8, 2}, {0, 8, 3}, {0, 8, 4}, {0, 8, 5}};
// Each place has a one in three chance. All three hold the same id, so the result is the same
// whichever is drawn.
constexpr int kConsolation[3] = {ITEMBOX_ID_CONSOLATION, ITEMBOX_ID_CONSOLATION, ITEMBOX_ID_CONSOLATION};

// Receiver counts outside 1 to 5 use the nearest row: 0 reads row 0 and 8 reads row 4. An id that
// is neither silver nor golden counts as a common box.
const BoxKindRow& boxKind(int boxItemId, int n) {
    const int row = n < 1 ? 0 : (n > 5 ? 4 : n - 1);
    if (boxItemId == ITEMBOX_ID_SILVER) return kSilverBox[row];
    if (boxItemId == ITEMBOX_ID_GOLDEN) return kGoldenBox[row];
    return kCommonBox[row];
}

const char* categoryName(int category) {
    return category >= 0 && category <= kRareCategory ? TRANSLATE_getText(kMsgCategoryName + category) : "";
}

// The category of a rank draw by its weights; -1 for the gold entry.
int drawCategory() {
    // Of 61 equal chances, categories 0 to 3 and 5 take ten each, category 4 takes one and gold
    // takes ten. For example, 27 gives (27 - 1) / 10 = 2, 41 gives 4 and 52 gives gold.
    const int u = UTIL_random(1, 61);
    if (u <= 40) return (u - 1) / 10;
    if (u == 41) return 4;
    if (u <= 51) return 5;
    return -1;
}

int consolationItem() {
    return kConsolation[UTIL_random(0, 2)];
}

// Resets the cells and counters as well as freeing the memory, so that the table can be built
// again without old counts adding to the new ones.
void freeTables() {
    for (auto& row : g_cells)
        for (RankCell& c : row) {
            MyFreeIfSet(c.ids, kUnit, __LINE__);
            c = RankCell{0, 0, nullptr};
        }
    MyFreeIfSet(g_pilot, kUnit, __LINE__);
    g_pilot = nullptr;
    g_pilotNum = 0;
}

// The catalogue text is itself the format string, so the arguments must match the placeholders of
// that message id in type and order. Text beyond 511 bytes is cut.
void sendMessage(Chara* c, int id, ...) {
    char text[512];
    va_list ap;
    va_start(ap, id);
    const char* format = TRANSLATE_getText(id);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    CHAR_sendSystemMessage(c, text);
}

void giveGold(Chara* c, int amount) {
    // The sum is worked out in 64 bits so that it cannot overflow before the ceiling is applied.
    // With a ceiling of 1000, a purse of 950 and a prize of 80, only 50 are added. A purse already
    // over the ceiling gets 0 and is not lowered.
    const int64_t gold = c->data[CHAR_GOLD];
    int64_t room = GAMERULES_goldCeiling() - gold;
    if (room < 0) room = 0;
    const int64_t added = amount < room ? amount : room;
    c->data[CHAR_GOLD] = static_cast<int32_t>(gold + added);
    // The player is told the amount really added, even when it is 0; the log below takes only real
    // gains.
    sendMessage(c, kMsgGoldPrize, static_cast<int>(added));
    CHAR_sendStatus(c, CHAR_STATUS_GOLD);
    if (added > 0)
        LOG_gold(CHAR_getChar(c, CHAR_CDKEY), CHAR_getChar(c, CHAR_NAME), static_cast<int>(added),
                 "GetBossBox", c->data[CHAR_MAPID], c->data[CHAR_FLOOR], c->data[CHAR_X], c->data[CHAR_Y]);
}

// A worn item of the box: full durability only one time in ten.
void rollDurability(int item) {
    // The bands are 10% for 1-24 hundredths, 25% for 25-49, 40% for 50-74, 15% for 75-99 and the
    // last 10% for full durability.
    const int w = UTIL_random(1, 100);
    double factor = 1.0;
    if (w <= 10)
        factor = UTIL_random(1, 24) / 100.0;
    else if (w <= 35)
        factor = UTIL_random(25, 49) / 100.0;
    else if (w <= 75)
        factor = UTIL_random(50, 74) / 100.0;
    else if (w <= 90)
        factor = UTIL_random(75, 99) / 100.0;
    const int durability = static_cast<int>(ITEM_getInt(item, ITEMSET_MAXDURABILITY) * factor);
    // The product is cut to a whole number, so a small maximum could come out as 0: 10 * 0.05
    // gives 0. The floor of 1 keeps the item from starting with no durability.
    ITEM_setInt(item, ITEMSET_DURABILITY, durability > 1 ? durability : 1);
}

// An item prize into a free bag slot; false when there is none or the item cannot be made.
bool giveItem(Chara* c, int itemId) {
    // The slot is looked for before the item is made, so a full bag never leaves a made item
    // without a holder.
    const int slot = CHAR_findEmptyItemBox(c);
    if (slot < 0) return false;
    const int item = ITEM_makeItem(itemId);
    if (item < 0) return false;
    if (ITEM_getInt(item, ITEMSET_TYPE) < kDurabilityTypeLimit) rollDurability(item);
    // The slot and the owner are set before the client is sent the slot, so that the data sent
    // describes the new item.
    CHAR_setItemIndex(__FILE__, __LINE__, c, slot, item);
    ITEM_setCharPointer(item, c);
    CHAR_sendItemDataOne(c, slot);
    LOG_item(CHAR_getChar(c, CHAR_CDKEY), CHAR_getChar(c, CHAR_NAME), itemId, "GetBossBox",
             c->data[CHAR_MAPID], c->data[CHAR_FLOOR], c->data[CHAR_X], c->data[CHAR_Y]);
    sendMessage(c, kMsgPickedUp, ITEM_getNamePtrByJudge(item));
    return true;
}

}  // namespace

// Counts the templates of each cell, allocates exactly that much, then fills the cells in a second
// walk over the templates. If an allocation fails it returns 0 while every filled count is still
// 0, so the lookups treat all cells as empty.
int ITEM_initRankTable() {
    freeTables();
    int pilots = 0;
    for (int i = 0; i < ITEM_itemSetNum; ++i) {
        ItemSet& set = ITEM_itemSetArray[i];
        if (!set.used) continue;
        int32_t* d = set.part.data;
        if (d[ITEMSET_TYPE] == kPilotType) ++pilots;
        const int category = ITEM_getBoxCategoryById(d[ITEMSET_ID]);
        // ITEMSET_VAR1 carries the category from this pass to the filling pass. A template that
        // belongs in no box, or whose level is out of range, keeps -1 there and is passed over
        // later.
        d[ITEMSET_VAR1] = category;
        if (category == -1) continue;
        const int level = d[ITEMSET_LEVEL];
        if (level < 1 || level > ITEM_RANK_MAX) {
            d[ITEMSET_VAR1] = -1;
            CONSOLE_printf("item rank error (%d), rank( %d )( %d ) \n", i, level, d[ITEMSET_BASEFAILEDPROB]);
            continue;
        }
        ++g_cells[category][level].count;
    }
    for (auto& row : g_cells)
        for (RankCell& c : row) {
            if (c.count <= 0) continue;
            // Only cells with templates get memory: three templates in a cell allocate four
            // entries.
            c.ids = static_cast<int32_t*>(
                MyAlloc(static_cast<int>(sizeof(int32_t)) * (c.count + 1), kUnit, __LINE__));
            if (!c.ids) {
                CONSOLE_printf("Memory Allocate Err (%s)(%d) \n", kUnit, __LINE__);
                return 0;
            }
        }
    if (pilots > 0) {
        g_pilot = static_cast<int32_t*>(MyAlloc(static_cast<int>(sizeof(int32_t)) * pilots, kUnit, __LINE__));
        if (!g_pilot) {
            CONSOLE_printf("Memory Allocate Err (%s)(%d) \n", kUnit, __LINE__);
            return 0;
        }
    }
    for (int i = 0; i < ITEM_itemSetNum; ++i) {
        ItemSet& set = ITEM_itemSetArray[i];
        if (!set.used) continue;
        int32_t* d = set.part.data;
        if (d[ITEMSET_TYPE] == kPilotType && g_pilotNum < pilots) g_pilot[g_pilotNum++] = d[ITEMSET_ID];
        const int level = d[ITEMSET_LEVEL];
        const int category = d[ITEMSET_VAR1];
        if (level < 1 || level > ITEM_RANK_MAX || category < 0 || category >= ITEM_RANK_CATEGORIES) continue;
        RankCell& c = g_cells[category][level];
        // The fill limit holds the writes inside the memory sized by the first pass.
        if (c.filled < c.count) c.ids[c.filled++] = d[ITEMSET_ID];
        // The borrowed field goes back to 0 once the template is filed.
        d[ITEMSET_VAR1] = 0;
    }
    return 1;
}

// Answers with filled rather than count, so a caller can never be led to an entry that was not
// written. A category or rank out of range counts as empty.
int ITEM_getRankCellCount(int category, int rank) {
    if (category < 0 || category >= ITEM_RANK_CATEGORIES || rank < 1 || rank > ITEM_RANK_MAX) return 0;
    return g_cells[category][rank].filled;
}

// The count check also covers a bad category or rank, since their count is 0 and no k is below it.
int ITEM_getRankCellId(int category, int rank, int k) {
    if (k < 0 || k >= ITEM_getRankCellCount(category, rank)) return -1;
    return g_cells[category][rank].ids[k];
}

int ITEM_getPilotItemCount() {
    return g_pilotNum;
}

int ITEM_getRandomPilotItem() {
    if (g_pilotNum <= 0) {
        CONSOLE_printf("PilotItem Err, (%s)(%d) \n", kUnit, __LINE__);
        return ITEMBOX_PILOT_FALLBACK;
    }
    return g_pilot[UTIL_random(0, g_pilotNum - 1)];
}

// Picks evenly among all items of the category from level 1 up to the box rank plus a random
// bonus, not just those of the top level. Returns -1 when those levels hold nothing, which the box
// pool then treats as a gold entry.
int ITEM_drawRankItem(int category, int boxRank) {
    int r = boxRank;
    if (boxRank > ITEM_RANK_MAX) {
        r = ITEM_RANK_MAX;
    } else if (boxRank <= 0) {
        CONSOLE_printf("%s:%d item rank err %d\n", kUnit, __LINE__, boxRank);
        r = 0;
    }
    // The bonus lifts every box, one of no rank too.
    const int v = UTIL_random(1, 100);
    // The bonus is +3 in 2% of draws, +2 in 3%, +1 in 5% and nothing in the other 90%. A box of
    // rank 0 can therefore still reach level 1 to 3 items in one draw out of ten.
    r += v >= 99 ? 3 : (v >= 96 ? 2 : (v >= 91 ? 1 : 0));
    if (r > ITEM_RANK_MAX) r = ITEM_RANK_MAX;
    int sum = 0;
    for (int k = 1; k <= r; ++k) sum += ITEM_getRankCellCount(category, k);
    if (sum > 0) {
        // One number runs through the cells as if they were a single list. With 2 items at level 1
        // and 3 at level 2, k = 3 passes level 1, becomes 1 and takes the second item of level 2.
        int k = UTIL_random(0, sum - 1);
        for (int rank = 1; rank <= r; ++rank) {
            const int n = ITEM_getRankCellCount(category, rank);
            if (k < n) {
                CONSOLE_msg(kMsgDrawn, categoryName(category));
                return ITEM_getRankCellId(category, rank, k);
            }
            k -= n;
        }
    }
    CONSOLE_msg(kMsgDrawNothing, categoryName(category), r);
    return -1;
}

// Writes the consolation entries, then the rank draws, then the rare draws, and returns how many
// were written. The caller's array must have room for ITEMBOX_POOL_MAX entries, as each loop stops
// only there.
int ITEMBOX_fillBoxPool(int boxItemId, int n, int rank, int* pool) {
    const BoxKindRow& kind = boxKind(boxItemId, n);
    int size = 0;
    for (int i = 0; i < kind.consolation && size < ITEMBOX_POOL_MAX; ++i) pool[size++] = consolationItem();
    for (int i = 0; i < kind.draws && size < ITEMBOX_POOL_MAX; ++i) {
        const int category = drawCategory();
        pool[size++] = category < 0 ? -1 : ITEM_drawRankItem(category, rank);
    }
    for (int i = 0; i < kind.rare && size < ITEMBOX_POOL_MAX; ++i)
        pool[size++] = ITEM_drawRankItem(kRareCategory, rank);
    return size;
}

void ITEMBOX_giveBoxItems(Chara* const* receivers, int n, int boxItemId, int rank) {
    int pool[ITEMBOX_POOL_MAX];
    // The pool is drawn once for the whole group; n counts every receiver passed in, including
    // those skipped below as invalid.
    const int size = ITEMBOX_fillBoxPool(boxItemId, n, rank, pool);
    for (int i = 0; i < n; ++i) {
        Chara* c = receivers[i];
        if (!CHAR_CheckCharPointer(c)) continue;
        int prize = ITEMBOX_ID_CONSOLATION;
        int gold = 0;
        if (size > 0) {
            // Starts at a random entry and goes round the pool until one is usable: with ten
            // entries and start 8 the order is 8, 9, 0 and so on. Both a positive id and -1 end
            // the search.
            const int start = UTIL_random(0, size - 1);
            for (int k = 0; k < size; ++k) {
                const int entry = pool[(start + k) % size];
                if (entry > 0) {
                    prize = entry;
                    break;
                }
                if (entry == -1) {
                    // The rank comes from scripts and boss slots: counted in 64 bits, held to the wallet.
                    if (rank > 0) {
                        const int64_t r64 = rank;
                        const int64_t spread = std::min<int64_t>(50 * r64, INT32_MAX);
                        // At rank 3 this is 3 times 100-200 plus 0-150, so between 300 and 750
                        // gold.
                        const int64_t sum =
                            r64 * UTIL_random(100, 200) + UTIL_random(0, static_cast<int>(spread));
                        gold = static_cast<int>(std::min<int64_t>(sum, INT32_MAX));
                    }
                    // A box of no rank gives no gold: the consolation item instead.
                    break;
                }
            }
        }
        if (gold > 0) {
            giveGold(c, gold);
        } else if (!giveItem(c, prize)) {
            // A full bag or an item that cannot be made still yields one gold, subject to the
            // ceiling.
            giveGold(c, 1);
        }
    }
    if (SetupConfig.debuglevel >= 4)
        for (int k = 0; k < size; ++k)
            if (pool[k] > 0)
                CONSOLE_printf("give itembox tbl (%d):(%s) \n", k,
                               ITEM_getTrueNameById(pool[k]) ? ITEM_getTrueNameById(pool[k]) : "");
}

void ITEMBOX_showBoxRate(Chara* gm, int itemId, int searchRank, int partySize) {
    char line[256];
    // All report lines share the one buffer, and each is sent before the next is written; longer
    // text is cut to 255 bytes.
    const auto say = [&](const char* format, auto... args) {
        std::snprintf(line, sizeof line, format, args...);
        CHAR_talkToCliNoSpeaker(gm, line, kReportColour);
    };
    const char* name = ITEM_getTrueNameById(itemId);
    const int rank = ITEM_getLevelById(itemId);
    say("ID (%d) SearchRank %d Party %d", itemId, searchRank, partySize);
    say("Name:(%s) Rank %d", name ? name : "", rank);
    if (partySize < 1 || partySize > 5) return;
    if (searchRank < rank) say("The Rank is %d Over %d", rank, searchRank);
    const int category = ITEM_getBoxCategoryById(itemId);
    if (category == -1) {
        say("%s", "Not In Box");
        return;
    }
    if (category > kRareCategory) return;
    const int top = searchRank > ITEM_RANK_MAX ? ITEM_RANK_MAX : searchRank;
    int sum = 0;
    // Adds up the levels as the draw does, from 1 to the rank searched for, without the draw's
    // random bonus.
    for (int k = 1; k <= top; ++k) sum += ITEM_getRankCellCount(category, k);
    if (searchRank < 1 || sum == 0) {
        say("%s", "This Rank is Nothing");
        return;
    }
    const BoxKindRow& kind = boxKind(ITEMBOX_ID_COMMON, partySize);
    const int d = kind.draws;
    const int t = kind.consolation + kind.draws + kind.rare;
    // The item's category has this many of the 61 chances in drawCategory.
    const int e = category == 4 ? 1 : 10;
    say(TRANSLATE_getText(kMsgRateShare), d, t, 100.0 * d / t);
    say("TYPE / ALLTYPE (%.3f%%) \n", 100.0 * e / 61);
    say("1 / ALLNUM InRank 1/%d (%.4f%%) \n", sum, 100.0 / sum);
    // Multiplies the three shares above. For a party of one, a category of weight 10 and 20 items
    // in range, 5/10 * 10/61 * 1/20 comes to about 0.41%.
    say("FinalRate InRank %.6f%% \n", static_cast<double>(d) / t * e / 61 / sum * 100);
}

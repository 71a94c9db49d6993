// The game-master commands that act on world tables rather than on the game master's own things: the
// equipment-wear table of battles, the reload of the suit file, and the reports on treasure boxes.

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "battle/battle_services.h"
#include "char/char_base.h"
#include "char/char_services.h"
#include "char/char_slots.h"
#include "char/chat_magic.h"
#include "char/chat_reply.h"
#include "core/translate.h"
#include "core/util.h"
#include "item/item.h"
#include "item/item_box.h"
#include "item/item_fields.h"
#include "map/map_floor.h"
#include "map/map_object.h"

namespace {

constexpr int kWhite = 0;
constexpr int kYellow = 4;
constexpr int kMsgBadNumber = 590;  // "数字不正确"
constexpr int kMsgStrange = 1795;   // "真奇怪：%s"

constexpr int kTreasureBoxType = 27;
constexpr int kWhiteBox = 18003;
constexpr int kBlackBox = 18004;
constexpr int64_t kChanceMax = 100000;

// Word n of the arguments as a number; a missing word reads 0, a number beyond 32 bits the nearest
// 32-bit value.
int word(const char* args, int n) {
    char w[128];
    if (CHATMAGIC_getNthToken(args ? args : "", n, w) <= 0) return 0;
    return UTIL_atoiClamped(w);
}

// ---- the wear table ------------------------------------------------------------------------------------

// The four rows of the table as the game master sees them: two light wears that add their amount, then
// the heavy wear of the maximum durability and that of the current one.
struct WearRow {
    DurabilityWearEntry chance;
    DurabilityWearEntry amount;
};
constexpr WearRow kRows[4] = {
    {DURABILITY_WEAR_LIGHT_CHANCE_B, DURABILITY_WEAR_LIGHT_DELTA_B},
    {DURABILITY_WEAR_LIGHT_CHANCE_A, DURABILITY_WEAR_LIGHT_DELTA_A},
    {DURABILITY_WEAR_HARD_CHANCE, DURABILITY_WEAR_HARD_PERCENT},
    {DURABILITY_WEAR_SUPER_CHANCE, DURABILITY_WEAR_SUPER_PERCENT},
};

int chanceOf(int row) {
    return DurabilityWearTable[kRows[row].chance];
}
int amountOf(int row) {
    return DurabilityWearTable[kRows[row].amount];
}

// The table in one of the four reply layouts (a label, then "%d%%(%d) %d%%(%d) <real>%%(%d%%) <real>%%(%d%%)
// ").
void sayTable(Chara* gm, const char* format) {
    char line[512];
    std::snprintf(line, sizeof line, format, chanceOf(0) / 1000, amountOf(0), chanceOf(1) / 1000, amountOf(1),
                  chanceOf(2) / 1000.0, amountOf(2), chanceOf(3) / 1000.0, amountOf(3));
    CHATREPLY_say(gm, line, kWhite);
}

void sayBadNumber(Chara* gm, const char* format) {
    char line[512];
    std::snprintf(line, sizeof line, format, TRANSLATE_getText(kMsgBadNumber));
    CHATREPLY_say(gm, line, kWhite);
}

// ---- the box report --------------------------------------------------------------------------------------

struct BoxQuery {
    bool all, black, white;
    int floor;  // -1: every floor
};

bool counts(int item, const BoxQuery& q, const ObjectRecord** where) {
    const ItemRecord& r = ITEM_itemArray[item];
    if (r.used != 1 || r.part.data[ITEMSET_TYPE] != kTreasureBoxType) return false;
    const int obj = r.part.worldObjIndex;
    if (obj < 0 || obj >= ObjectTableNum || r.part.owner != nullptr) return false;
    const ObjectRecord& o = ObjectTable[obj];
    if (q.floor >= 0 && o.floor != q.floor) return false;
    const int id = r.part.data[ITEMSET_ID];
    if (q.black && id != kBlackBox) return false;
    if (q.white && id != kWhiteBox) return false;
    *where = &o;
    return true;
}

// "%d %d %d" at the start of the text: blanks, a sign and digits each, numbers beyond 32 bits clamped.
bool readThreeInts(const char* text, int out[3]) {
    const char* p = text ? text : "";
    for (int i = 0; i < 3; ++i) {
        while (std::isspace(static_cast<unsigned char>(*p))) ++p;
        const char* digits = (*p == '-' || *p == '+') ? p + 1 : p;
        if (!std::isdigit(static_cast<unsigned char>(*digits))) return false;
        char* end = nullptr;
        errno = 0;
        const long long v = std::strtoll(p, &end, 10);
        out[i] = v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
        p = end;
    }
    return true;
}

}  // namespace

void CHAR_CHAT_DEBUG_setdowndur(Chara* gm, const char* args) {
    const int64_t w1 = word(args, 1), w2 = word(args, 2), w3 = word(args, 3), w4 = word(args, 4);
    if (w3 < 0 || w3 > 100) return sayBadNumber(gm, "%s 0-100");
    if (w4 < 0 || w4 > 100) return sayBadNumber(gm, "%s (0-100)");
    const int64_t size = w1 < 0 ? -w1 : w1;
    if (w2 <= 0 && w2 + w3 + w4 == size)
        return sayTable(gm, "NOW DOWN DUR %d%%(%d) %d%%(%d) %f%%(%d%%) %f%%(%d%%) ");
    const int64_t first = w2 > 0 ? size : -size;
    DurabilityWearTable[kRows[0].amount] = static_cast<int>(first < INT32_MIN   ? INT32_MIN
                                                            : first > INT32_MAX ? INT32_MAX
                                                                                : first);
    DurabilityWearTable[kRows[1].amount] = static_cast<int>(w2);
    DurabilityWearTable[kRows[2].amount] = static_cast<int>(w3);
    DurabilityWearTable[kRows[3].amount] = static_cast<int>(w4);
    sayTable(gm, "NEW DOWN DUR %d%%(%d) %d%%(%d) %3f%%(%d%%) %3f%%(%d%%) ");
}

void CHAR_CHAT_DEBUG_setdowndurper(Chara* gm, const char* args) {
    // Compared unsigned: a negative chance counts as too large.
    const uint32_t p[4] = {static_cast<uint32_t>(word(args, 1)), static_cast<uint32_t>(word(args, 2)),
                           static_cast<uint32_t>(word(args, 3)), static_cast<uint32_t>(word(args, 4))};
    static const char* const kTooLarge[4] = {"%s Dur1(0-100000)", "%s Dru2 (0-100000)", "%s Dur3 (0-100000)",
                                             "%s Dur4 (0-10000)"};
    for (int i = 0; i < 4; ++i)
        if (p[i] > kChanceMax) return sayBadNumber(gm, kTooLarge[i]);
    if (int64_t{p[0]} + p[1] + p[2] + p[3] > kChanceMax)
        return sayTable(gm, "OVER PER(MAX10000) %d%%(%d) %d%%(%d) %f%%(%d%%) %f%%(%d%%) ");
    for (int i = 0; i < 4; ++i) DurabilityWearTable[kRows[i].chance] = static_cast<int>(p[i]);
    sayTable(gm, "NEW DOWN PER %d%%(%d) %d%%(%d) %3f%%(%d%%) %3f%%(%d%%) ");
}

// The reader keeps the sets in force when the file cannot be read, so a failed reload loses nothing.
void CHAR_CHAT_DEBUG_resetsuit(Chara* gm, const char*) {
    CHATREPLY_say(gm, CHAR_initSuitSet() ? "reset suit OK" : "reset suit error", kWhite);
}

void CHAR_CHAT_DEBUG_boxsearch(Chara* gm, const char* args) {
    const char* text = args ? args : "";
    BoxQuery q{std::strstr(text, "all") != nullptr, std::strstr(text, "black") != nullptr,
               std::strstr(text, "white") != nullptr, -1};
    CHATREPLY_say(gm, q.all ? "all box search " : "box search ", kWhite);
    char line[512];
    if (ITEM_itemNum < 2) {
        std::snprintf(line, sizeof line, "Find Num = %d", 0);
        return CHATREPLY_say(gm, line, kWhite);
    }
    if (!q.all && !q.black && !q.white) q.floor = gm->data[CHAR_FLOOR];
    int found = 0;
    for (int i = 1; i < ITEM_itemNum; ++i) {
        const ObjectRecord* o = nullptr;
        if (!counts(i, q, &o)) continue;
        int tile = 0, obj = 0;
        MAP_getTileAndObj(o->mapid, o->floor, o->x, o->y, &tile, &obj);
        std::snprintf(line, sizeof line, "(%s)(%d:%d:%d:%d) tile:%d obj:%d", ITEM_getTrueName(i), o->mapid,
                      o->floor, o->x, o->y, tile, obj);
        CHATREPLY_say(gm, line, kWhite);
        ++found;
    }
    std::snprintf(line, sizeof line, "Find Num = %d", found);
    CHATREPLY_say(gm, line, kWhite);
}

void CHAR_CHAT_DEBUG_boxrate(Chara* gm, const char* args) {
    int v[3];
    if (readThreeInts(args, v)) return ITEMBOX_showBoxRate(gm, v[0], v[1], v[2]);
    char line[1024];
    TRANSLATE_format(line, sizeof line, kMsgStrange, args ? args : "");
    CHATREPLY_say(gm, line, kYellow);
}

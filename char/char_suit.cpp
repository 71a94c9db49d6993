// The costume sets: reading the suit file into its table, counting the worn pieces of a set, keeping
// each player's and pet's list of completed sets, and adding the sets' parameter bonuses.

#include "char/char_suit.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_recalc.h"
#include "char/char_slots.h"
#include "core/console.h"
#include "core/game_rules.h"
#include "core/util.h"
#include "item/item.h"
#include "item/item_services.h"

// Loads the costume sets from a tab-separated file into one global table and turns them into
// bonuses on players and pets. CHAR_initSuitSet fills the table and must have run before the
// searches can find a set. For a character, CHAR_calcSuitBonus counts the worn pieces of the sets
// and stores the ids of completed ones in the character's data; CHAR_applySuitBonus later looks
// those ids up and adds the values. Because the list holds ids, not pointers, it does not lead
// into a table that a reload has deleted.
SuitSet* SuitSetTable = nullptr;
int SuitSetNum = 0;

namespace {

constexpr const char* kSrc = "char/char_suit";
constexpr int kMsgNoSuitFile = 266;  // "套装配置文件无法打开\n"
constexpr int kMsgSuitCount = 267;   // "[核心]套装数量为 %d\n"
constexpr int kLineSize = 4096;
constexpr int kFieldSize = 256;
constexpr int kFirstBonusColumn = 11;  // the bonus mode, then the 29 values
constexpr int kLastColumn = 40;
// "无效的ItemId" in the console's character set.
constexpr const char* kBadItemId = "%s:%d \xce\xde\xd0\xa7\xb5\xc4ItemId";

bool skipped(const char* line) {
    return line[0] == '#' || line[0] == '\n';
}

// new[] leaves a row unset and a refused line's row is used again, so each row is reset before
// reading. The zeros end the texts and clear the entry counters; -1 then marks the numbers as not
// given.
void blankRecord(SuitSet& s) {
    std::memset(&s, 0, sizeof s);
    s.id = s.effectKind = s.techMatch = s.techValue = s.chance = s.piecesNeeded = -1;
    s.bonusMode = -1;
    for (int32_t& v : s.bonus) v = -1;
    for (int32_t& v : s.itemIds) v = -1;
}

// An empty column keeps -1.
int optionalInt(const char* field) {
    return field[0] ? UTIL_atoiClamped(field) : -1;
}

void copyText(char (&dst)[SUIT_TEXTSIZE], const char* src) {
    UTIL_strncpyDbcs(dst, src, SUIT_TEXTSIZE, 1);
}

// Looks at an optional sign and one character only: "-5" and "12ab" pass, "-" and "abc" do not.
// The cast is needed because isdigit is undefined for negative values, which bytes above 127 are
// where char is signed.
bool beginsWithNumber(const char* text) {
    const char* p = text;
    if (*p == '-' || *p == '+') ++p;
    return std::isdigit(static_cast<unsigned char>(*p)) != 0;
}

// Column 9: the comma-separated ids; the list ends at an entry that is no number.
void readItemIds(SuitSet& s, const char* list) {
    char entry[kFieldSize];
    // Positions are kept rather than closed up. With valid ids, "100,,300" gives itemIds 100, -1,
    // 300, itemEnd 3 and itemCount 2; in "100,x,300" the x ends the list and 300 is not read.
    for (int k = 1; k <= SUIT_ITEMMAX; ++k) {
        if (!UTIL_GETFIELD(list, ",", k, entry, sizeof entry)) break;
        if (!entry[0]) continue;
        if (!beginsWithNumber(entry)) break;
        const int id = UTIL_atoiClamped(entry);
        // Set before the id is checked, so a refused id still counts as a position and keeps its
        // -1, while itemCount leaves it out.
        s.itemEnd = k;
        if (!ITEM_isValidItemId(id)) {
            CONSOLE_yellow(kBadItemId, kSrc, __LINE__);
            continue;
        }
        s.itemIds[k - 1] = id;
        ++s.itemCount;
    }
}

// Columns 1 to 10; false at the first missing column (reported).
bool readHead(SuitSet& s, const char* line, const char* path, int lineNo) {
    char f[kFieldSize];
    for (int col = 1; col <= 10; ++col) {
        if (!UTIL_GETFIELD(line, "\t", col, f, sizeof f)) {
            CONSOLE_printf("%s:%d Syntax Error file:%s line:%d\n", kSrc, __LINE__, path, lineNo);
            return false;
        }
        switch (col) {
            case 1:
                s.id = optionalInt(f);
                break;
            case 2:
                copyText(s.name, f);
                break;
            case 3:
                s.effectKind = optionalInt(f);
                break;
            case 4:
                s.techMatch = optionalInt(f);
                break;
            case 5:
                s.techValue = optionalInt(f);
                break;
            case 6:
                copyText(s.effectText, f);
                break;
            case 7:
                s.chance = optionalInt(f);
                break;
            case 8:
                s.piecesNeeded = optionalInt(f);
                break;
            case 9:
                readItemIds(s, f);
                break;
            default:
                copyText(s.description, f);
                break;
        }
    }
    return true;
}

// Columns 11 to 40, every one required.
bool readBonuses(SuitSet& s, const char* line, const char* path, int lineNo) {
    char f[kFieldSize];
    for (int col = kFirstBonusColumn; col <= kLastColumn; ++col) {
        if (!UTIL_GETFIELD(line, "\t", col, f, sizeof f)) {
            CONSOLE_printf("%s:%d Syntax Error file:%s line:%d\n", kSrc, __LINE__, path, lineNo);
            return false;
        }
        const int v = UTIL_atoiClamped(f);
        // Column 12 lands in bonus[0] and column 40 in bonus[28], the last of the SUIT_BONUSNUM
        // places, in the order of the SuitBonus names.
        if (col == kFirstBonusColumn)
            s.bonusMode = v;
        else
            s.bonus[col - kFirstBonusColumn - 1] = v;
    }
    return true;
}

void linkPassive(SuitSet& s) {
    s.passive = {s.effectKind, s.techMatch, s.techValue, s.effectText, s.chance};
}

// ---- bonuses ----------------------------------------------------------------------------------------

struct BonusSlot {
    SuitBonus bonus;
    int slot;
    bool playersOnly;
};
// Four of the 29 values have no row here: the attribute pairs, whose target slot depends on a
// value in the file. applyOne handles those through kAttrPairs.
constexpr BonusSlot kBonusSlots[] = {
    {SUIT_ATTACK, CHAR_ATTACK, false},
    {SUIT_DEFENCE, CHAR_DEFENCE, false},
    {SUIT_AGILITY, CHAR_AGILITY, false},
    {SUIT_SPIRIT, CHAR_SPIRIT, false},
    {SUIT_RECOVERY, CHAR_RAWRECOVERY, false},
    {SUIT_CRITICAL, CHAR_CURRENTCRITICAL, false},
    {SUIT_COUNTER, CHAR_CURRENTCOUNTER, false},
    {SUIT_HIT, CHAR_CURRENTHITRATE, false},
    {SUIT_AVOID, CHAR_CURRENTAVOID, false},
    {SUIT_MAXHP, CHAR_MAXHP, false},
    {SUIT_MAXFP, CHAR_MAXFP, false},
    {SUIT_LUCK, CHAR_CURRENTLUCK, false},
    {SUIT_FAME, CHAR_CURRENTFAME, true},
    {SUIT_CHARM, CHAR_CURRENTCHARM, true},
    {SUIT_STAMINA, CHAR_CURRENTSTAMINA, true},
    {SUIT_DEX, CHAR_CURRENTDEX, true},
    {SUIT_INTELLIGENCE, CHAR_CURRENTINTELLIGENCE, true},
    {SUIT_POISON, CHAR_CURRENTPOISON, false},
    {SUIT_SLEEP, CHAR_CURRENTSLEEP, false},
    {SUIT_STONE, CHAR_CURRENTSTONE, false},
    {SUIT_DRUNK, CHAR_CURRENTDRUNK, false},
    {SUIT_CONFUSION, CHAR_CURRENTCONFUSION, false},
    {SUIT_AMNESIA, CHAR_CURRENTAMNESIA, false},
    {SUIT_MAGICATTACK, CHAR_MAGICATTACK, true},
    {SUIT_MAGICDEFENCE, CHAR_MAGICDEFENCE, true},
};
// The two attribute pairs: which attribute (1 earth .. 4 wind) and its bonus.
constexpr SuitBonus kAttrPairs[][2] = {{SUIT_ATTR_A, SUIT_ATTR_A_VALUE}, {SUIT_ATTR_B, SUIT_ATTR_B_VALUE}};
// Attribute 1 gives CHAR_CURRENTEARTH itself and 4 gives CHAR_CURRENTEARTH + 3, so the earth,
// water, fire and wind slots have to be consecutive in that order.
constexpr int kAttrBase = CHAR_CURRENTEARTH - 1;

struct Clamp {
    int slot;
    int low;
    int equipMax;  // the cap's place in GameRules.equipmax, -1: the fixed top 100
    bool playersOnly;
};
// In order: the players' values first, then everyone's.
constexpr Clamp kClamps[] = {
    {CHAR_MAGICDEFENCE, -100, EQUIPMAX_RSS, true},
    {CHAR_CURRENTSTAMINA, -100, EQUIPMAX_STAMINA, true},
    {CHAR_CURRENTDEX, -100, EQUIPMAX_DEX, true},
    {CHAR_CURRENTINTELLIGENCE, -100, EQUIPMAX_INTELLIGENCE, true},
    {CHAR_MAGICATTACK, -100, EQUIPMAX_ADM, true},
    {CHAR_CURRENTCHARM, 0, EQUIPMAX_CHARM, true},
    {CHAR_CURRENTFAME, 0, EQUIPMAX_CHARISMA, true},
    {CHAR_CURRENTPOISON, -100, EQUIPMAX_POISON, false},
    {CHAR_CURRENTSLEEP, -100, EQUIPMAX_SLEEP, false},
    {CHAR_CURRENTSTONE, -100, EQUIPMAX_STONE, false},
    {CHAR_CURRENTDRUNK, -100, EQUIPMAX_DRUNK, false},
    {CHAR_CURRENTCONFUSION, -100, EQUIPMAX_CONFUSION, false},
    {CHAR_CURRENTAMNESIA, -100, EQUIPMAX_AMNESIA, false},
    {CHAR_CURRENTCRITICAL, -100, EQUIPMAX_CRITICAL, false},
    {CHAR_CURRENTCOUNTER, -100, EQUIPMAX_COUNTER, false},
    {CHAR_CURRENTHITRATE, -100, EQUIPMAX_HITRATE, false},
    {CHAR_CURRENTAVOID, -100, EQUIPMAX_AVOID, false},
    {CHAR_CURRENTEARTH, 0, -1, false},
    {CHAR_CURRENTWATER, 0, -1, false},
    {CHAR_CURRENTFIRE, 0, -1, false},
    {CHAR_CURRENTWIND, 0, -1, false},
    {CHAR_LUCK, 1, EQUIPMAX_LUCK, false},
};

// Percentages work on the value as it stands (single precision, multiply then divide, toward zero);
// the sum saturates at 32 bits.
void addBonus(Chara* c, int slot, int mode, int v) {
    // With mode 1, x = 15 and v = 10 give 1.5, cut to 1, so the result is 16; another mode adds 10
    // and gives 25. The sum is made in 64 bits, as 2,147,483,000 + 1,000 would overflow 32; the
    // clamp then yields 2,147,483,647.
    const int x = c->data[slot];
    const int64_t add = mode == 1
                            ? static_cast<int64_t>(static_cast<float>(x) * static_cast<float>(v) / 100.0f)
                            : static_cast<int64_t>(v);
    const int64_t sum = static_cast<int64_t>(x) + add;
    c->data[slot] = static_cast<int32_t>(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
}

void clampAll(Chara* c, bool player) {
    for (const Clamp& k : kClamps) {
        if (k.playersOnly && !player) continue;
        const int top = k.equipMax < 0 ? 100 : GameRules.equipmax[k.equipMax];
        // The low bound is applied last, so it wins if a configured cap lies below it.
        c->data[k.slot] = std::max(k.low, std::min(top, c->data[k.slot]));
    }
}

void applyOne(Chara* c, const SuitSet& s, bool player) {
    for (const BonusSlot& b : kBonusSlots) {
        if (b.playersOnly && !player) continue;
        addBonus(c, b.slot, s.bonusMode, s.bonus[b.bonus]);
    }
    for (const auto& pair : kAttrPairs) {
        const int attr = s.bonus[pair[0]];
        if (attr >= 1 && attr <= 4) addBonus(c, kAttrBase + attr, s.bonusMode, s.bonus[pair[1]]);
    }
    // Clamping after each set, not once at the end, affects the result: earth at 90 with a flat
    // +30 stops at 100, and a next set's -20 gives 80; a single clamp at the end would give 100.
    clampAll(c, player);
}

const SuitSet* findSet(int id, int* index) {
    for (int i = 0; i < SuitSetNum; ++i) {
        if (SuitSetTable[i].id == id) {
            if (index) *index = i;
            return &SuitSetTable[i];
        }
    }
    if (index) *index = -1;
    return nullptr;
}

bool playerOrPet(const Chara* c) {
    return c->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER || c->data[CHAR_WHICHTYPE] == CHAR_TYPEPET;
}

}  // namespace

// ---- the suit file ------------------------------------------------------------------------------------

// The new table is built aside and takes the old one's place only once the whole file is read, so a
// reload that cannot open or read the file leaves the sets in force as they were.
int CHAR_initSuitSet() {
    const char* path = GameRules.suitfile;
    FILE* f = std::fopen(path, "rb");
    if (!f) {
        CONSOLE_warnTag();
        CONSOLE_msg(kMsgNoSuitFile);
        return 0;
    }
    char line[kLineSize];
    int lines = 0;
    // The first pass only counts candidate lines; lines refused later are among them, so the count
    // is an upper bound for the table.
    while (std::fgets(line, sizeof line, f))
        if (!skipped(line)) ++lines;
    if (std::fseek(f, 0, SEEK_SET) != 0) {
        CONSOLE_printf("%s:%d Seek Error\n", kSrc, __LINE__);
        std::fclose(f);
        return 0;
    }
    // At least one element, so a file with nothing but comments still gives a table, and the old
    // sets are replaced by none.
    SuitSet* table = new (std::nothrow) SuitSet[static_cast<size_t>(std::max(lines, 1))];
    if (!table) {
        CONSOLE_printf("%s:%d Can't allocate Memory %lld\n", kSrc, __LINE__,
                       static_cast<long long>(sizeof(SuitSet)) * lines);
        std::fclose(f);
        return 0;
    }
    int accepted = 0, lineNo = 0;
    // The bound on accepted keeps the writes inside the table even if the file has grown since it
    // was counted.
    while (accepted < lines && std::fgets(line, sizeof line, f)) {
        ++lineNo;
        if (skipped(line)) continue;
        UTIL_cutCrLf(line);
        SuitSet& s = table[accepted];
        blankRecord(s);
        readHead(s, line, path, lineNo);  // a missing column ends the head; the bonus columns decide
        if (!readBonuses(s, line, path, lineNo)) continue;
        linkPassive(s);
        ++accepted;
    }
    std::fclose(f);
    // From here on a SuitSet or SuitPassiveRow pointer handed out earlier is dangling; callers
    // must look it up again after a reload.
    delete[] SuitSetTable;
    SuitSetTable = table;
    SuitSetNum = accepted;
    CONSOLE_msg(kMsgSuitCount, accepted);
    return 1;
}

int CHAR_findSuitSetOfItem(int itemId) {
    if (itemId < 0) return -1;  // -1 marks the entries left out
    for (int i = 0; i < SuitSetNum; ++i) {
        const SuitSet& s = SuitSetTable[i];
        // An item listed in several sets yields the one with the lowest table index.
        if (std::find(s.itemIds, s.itemIds + s.itemEnd, itemId) != s.itemIds + s.itemEnd) return i;
    }
    return -1;
}

void CHAR_endSuitSet() {
    delete[] SuitSetTable;
    SuitSetTable = nullptr;
    SuitSetNum = 0;
}

// ---- pieces and completed sets ------------------------------------------------------------------------

int CHAR_checkSuitSet(Chara* chara, int setIndex) {
    if (!CHAR_CheckCharPointer(chara) || setIndex < 0 || setIndex >= SuitSetNum) return 0;
    const SuitSet& s = SuitSetTable[setIndex];
    if (s.itemCount <= 0) return 0;
    int pieces = 0;
    for (int slot = 0; slot < CHAR_EQUIPPLACENUM; ++slot) {
        const int item = CHAR_getItemIndex(__FILE__, __LINE__, chara, slot);
        if (item < 0 || !ITEM_CHECKINDEX(__FILE__, __LINE__, item)) continue;
        if (!ITEM_itemArray[item].part.equipped) continue;
        const int id = ITEM_getInt(item, ITEMSET_ID);
        // Counts matches, not distinct ids: two worn items with the same id make two pieces, and
        // an id listed twice makes one item count as two.
        pieces += static_cast<int>(std::count(s.itemIds, s.itemIds + s.itemEnd, id));
    }
    return pieces;
}

void CHAR_calcSuitBonus(Chara* chara) {
    if (!CHAR_CheckCharPointer(chara) || !playerOrPet(chara)) return;
    // Two fingerprints over the job and the worn item indexes, in 32-bit wrapping arithmetic: the list
    // is recomputed only when one of them changed.
    const uint32_t job = static_cast<uint32_t>(chara->data[CHAR_MAINJOB]);
    // Worked with job 5 and a first index of 3: f1 becomes (5 ^ 3) - 1 - 16 * 5 = 6 - 1 - 80 =
    // -75, f2 becomes 5 * (16 - 3) = 65. The type is unsigned because signed overflow is
    // undefined.
    uint32_t f1 = job, f2 = job;
    for (int slot = 0; slot < CHAR_EQUIPPLACENUM; ++slot) {
        const uint32_t x = static_cast<uint32_t>(chara->data[CHAR_ITEMINDEX + slot]);
        f1 = (f1 ^ x) - 1u - 16u * f1;
        f2 = f2 * (16u - x);
    }
    int32_t* d = chara->data;
    if (static_cast<int32_t>(f1) == d[CHAR_MINUSWORK] && static_cast<int32_t>(f2) == d[CHAR_SUITSET_BASE])
        return;
    // CHAR_SUITSET_BASE itself holds the second fingerprint; the completed ids take the 16 slots
    // after it, from CHAR_SUITSET_BASE + 1.
    d[CHAR_MINUSWORK] = static_cast<int32_t>(f1);
    d[CHAR_SUITSET_BASE] = static_cast<int32_t>(f2);
    // Cleared first, since a shorter new list would otherwise leave old ids behind it.
    for (int n = 1; n <= SUIT_COMPLETEMAX; ++n) d[CHAR_SUITSET_BASE + n] = -1;
    d[CHAR_PASSIVECOUNT] = 0;
    d[CHAR_PASSIVECOST] = 0;
    for (int n = 0; n < 5; ++n) d[CHAR_PASSIVECOM + n] = -1;
    int count = 0;
    // Ids are stored in table order and the search ends at 16, so further completed sets in the
    // file are left out.
    for (int i = 0; i < SuitSetNum && count < SUIT_COMPLETEMAX; ++i)
        if (CHAR_checkSuitSet(chara, i) >= SuitSetTable[i].piecesNeeded)
            d[CHAR_SUITSET_BASE + 1 + count++] = SuitSetTable[i].id;
    d[CHAR_PASSIVECOUNT] = count;
}

// Uses the list CHAR_calcSuitBonus stored, so that must have run first. The bonuses are added onto
// the present values, so a second call without resetting them adds the bonuses twice.
void CHAR_applySuitBonus(Chara* chara) {
    if (!CHAR_CheckCharPointer(chara)) return;
    const bool player = chara->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER;
    // Capped again here, so that a larger stored count cannot lead the loop past the 16 id slots.
    const int count = std::min(chara->data[CHAR_PASSIVECOUNT], SUIT_COMPLETEMAX);
    for (int n = 0; n < count; ++n) {
        const SuitSet* s = findSet(chara->data[CHAR_SUITSET_BASE + 1 + n], nullptr);
        // A set that a reload has removed is no longer found and adds nothing; neither does a mode
        // below 1.
        if (!s || s->bonusMode < 1) continue;
        applyOne(chara, *s, player);
    }
}

const SuitSet* CHAR_findSuitSet(int id) {
    return findSet(id, nullptr);
}

// rowIndex may be null; otherwise it gets -1 when the id is unknown.
const SuitPassiveRow* CHAR_findSuitPassiveRow(int id, int* rowIndex) {
    int index = -1;
    const SuitSet* s = findSet(id, &index);
    if (rowIndex) *rowIndex = index;
    return s ? &s->passive : nullptr;
}

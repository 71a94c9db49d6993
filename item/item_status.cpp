// The item status line for clients: fields, tooltip with its colour codes and layout, viewer flags;
// the explanation hook of scripts and the slot-exchange notice.

#include "item/item_status.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "char/char_base.h"
#include "char/char_item.h"
#include "char/char_services.h"
#include "char/char_suit.h"
#include "char/enemy.h"
#include "core/console.h"
#include "core/game_rules.h"
#include "core/msgtext.h"
#include "core/setup_config.h"
#include "core/start_lists.h"
#include "core/translate.h"
#include "core/util.h"
#include "item/item.h"
#include "item/item_custom.h"
#include "item/item_place.h"
#include "lua/npc_lua.h"
#include "net/connect.h"
#include "net/kwel_send.h"
#include "skill/skill_services.h"

namespace {

constexpr const char* kSrc = "item/item_status";

constexpr int kTooltipSize = 512;
// The buffer holds 511 characters and the terminator, so at 510 a full modifier list still leaves
// one byte. Only appendModifiers tests this limit; later pieces are bounded by the append itself.
constexpr size_t kTooltipModifierLimit = 510;  // the modifier list stops before the text passes this
constexpr int kEscapedTooltipSize = 2048;
constexpr size_t kLineLimit = ITEM_STATUSSTRING_SIZE - 1;
constexpr size_t kExplanation1Cut = 256;
constexpr int kExplanationLineBytes = 32;
constexpr int kMonsterTextCountsAsEntry = 32;
constexpr size_t kDebugExplanation1Warn = 96;
constexpr size_t kDebugExplanation2Warn = 91;
constexpr int kDebugWarnLevel = 2;

// Client flag bits of the status line.
enum StatusFlag : int {
    STATUS_CANPETMAIL = 0x1,
    STATUS_TYPE23 = 0x4,
    STATUS_JUDGED = 0x8,
    STATUS_EQUIPPED = 0x10,
    STATUS_VANISHATDROP = 0x20,
    STATUS_DROPATLOGOUT = 0x40,
    STATUS_CANEQUIP = 0x80,
    STATUS_INCUSE = 0x100,
    STATUS_HANKO = 0x200,
    STATUS_OWNSTAMP = 0x400,
    STATUS_CANADDJEWEL = 0x800,
    STATUS_MERGED = 0x1000,
};
// Bits or-ed into the battle-use field for hand items.
constexpr int kHandBothBit = 8;
// Both bits go into the battle-use number only when the type's equip place is the hand.
// ITEM_makeItemStatusString picks exactly one of them by the EQUIPBOTHHAND field.
constexpr int kHandOneBit = 4;

// Name colours.
constexpr int kNameColourIncuse = 5;
constexpr int kNameColourHanko = 1;
constexpr int kNameColourMerged = 4;

// Catalogue texts.
constexpr int kMsgLevel = 494;
constexpr int kMsgDurability = 495;
constexpr int kMsgHelpsProduction = 496;
constexpr int kMsgSetComplete = 545;
constexpr int kMsgSetIncomplete = 546;
constexpr int kMsgSacrifice = 549;
constexpr int kMsgTypeLine = 889;
constexpr int kMsgTypeUnknown = 918;
constexpr int kMsgDropAtLogout = 953;
constexpr int kMsgVanishAtDrop = 954;
constexpr int kMsgNoPetMail = 955;
constexpr int kMsgCanDecorate = 958;
constexpr int kMsgUnbreak = 959;
constexpr int kMsgImmutable = 960;
constexpr int kMsgLimitMinutes = 961;
constexpr int kMsgLimitEnd = 962;

constexpr int kTypeCard = 23;    // carries the 0x4 flag; below it the equipment of the notes
constexpr int kTypeLetter = 47;  // shows its first name and memo in the tooltip, no memo field
constexpr int kTypeOneHandSword = 0;
constexpr int kTypeOneHandAxe = 1;
constexpr int kMsgTwoHandSword = 891;
constexpr int kMsgTwoHandAxe = 893;
constexpr int kPetJewelTypeFirst = 56;
constexpr int kPetJewelTypeLast = 61;
constexpr int kCostumeSetMaxPieces = 7;
constexpr size_t kSetBonusBytes = 31;

// One tooltip modifier: the catalogue number of its label, the index of its value in
// ItemPart::data, and the digit written after "$" to switch the text colour.
struct ModifierRow {
    int label;
    int field;
    int colour;
};
// Row order is display order. Rows of one colour stand together because appendModifiers writes a
// colour code only when the colour changes, so scattering them would lengthen the text and use up
// the tooltip limit sooner.
constexpr ModifierRow kModifiers[] = {
    {474, ITEMSET_MODIFYATTACK, 1},
    {475, ITEMSET_MODIFYDEFENCE, 1},
    {476, ITEMSET_MODIFYAGILITY, 1},
    {477, ITEMSET_MODIFYMAGIC, 1},
    {478, ITEMSET_MODIFYRECOVERY, 1},
    {479, ITEMSET_POISON, 2},
    {480, ITEMSET_SLEEP, 2},
    {481, ITEMSET_STONE, 2},
    {482, ITEMSET_DRUNK, 2},
    {483, ITEMSET_CONFUSION, 2},
    {484, ITEMSET_AMNESIA, 2},
    {485, ITEMSET_MODIFYCRITICAL, 8},
    {486, ITEMSET_MODIFYCOUNTER, 8},
    {487, ITEMSET_MODIFYHITRATE, 8},
    {488, ITEMSET_MODIFYAVOID, 8},
    {489, ITEMSET_MODIFYHP, 8},
    {490, ITEMSET_MODIFYFORCEPOINT, 8},
    {491, ITEMSET_MODIFYCHARM, 0},
    {492, ITEMSET_ADM, 8},
    {493, ITEMSET_RSS, 8},
    {497, ITEMSET_WEIGHT, 5},
};

// Type-name message of each built-in type 0-61.
constexpr int typeNameMessage(int type) {
    // Numbers 891 and 893 are skipped here because typeName uses them for the two-handed forms of
    // types 0 and 1. The formula below then holds from type 2, which gives 894, to type 51, which
    // gives 943. The caller must have checked the range, since a negative type would also pass
    // into the formula.
    if (type == 0) return 890;
    if (type == 1) return 892;
    if (type <= 51) return 892 + type;  // 894-943
    switch (type) {
        case 52:
            return 945;
        case 53:
            return 946;
        case 54:
            return 947;
        case 55:
            return 950;
        case 56:
            return 948;
        case 57:
            return 949;
        case 58:
            return 951;
        case 59:
            return 952;
        case 60:
            return 944;
        default:
            return 957;  // 61
    }
}

// A GBK double-byte character starts at p.
bool isPair(const char* p) {
    // The caller must know that p[0] is not the terminator. Then p[1] is at worst the terminator
    // itself, and its value 0 fails the trail test, so a lone lead byte at the end of a text
    // counts as a single character.
    const auto lead = static_cast<unsigned char>(p[0]);
    const auto trail = static_cast<unsigned char>(p[1]);
    return lead >= 0x80 && trail >= 0x40 && trail != 0x7f && trail != 0xff;
}

// Bytes of text that fit in at most max bytes without splitting a double-byte character.
size_t cutLength(const char* text, size_t max) {
    // The result is a byte count and leaves no room for a terminator, which callers must add. With
    // three double-byte characters and max 5 it stops at 4, because the third pair would end at
    // byte 6.
    size_t i = 0;
    while (text[i]) {
        const size_t step = isPair(text + i) ? 2 : 1;
        if (i + step > max) break;
        i += step;
    }
    return i;
}

// The tooltip under construction: bounded appends of formatted pieces.
struct Tooltip {
    char text[kTooltipSize] = {};

    size_t length() const { return std::strlen(text); }
    void append(const char* piece) { strcatsafe(kSrc, __LINE__, text, sizeof text, piece); }
    // The attribute lets the compiler check arguments against the format. The indexes are 2 and 3
    // because the hidden object pointer counts as argument 1.
    void appendf(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        char piece[kTooltipSize * 2];
        va_list ap;
        va_start(ap, fmt);
        std::vsnprintf(piece, sizeof piece, fmt, ap);
        va_end(ap);
        append(piece);
    }
    // The format comes from the catalogue at run time, so the compiler cannot check it. The
    // arguments passed here must match the placeholders of the message in number and type.
    void appendMsg(int id, ...) {
        char piece[kTooltipSize * 2];
        va_list ap;
        va_start(ap, id);
        TRANSLATE_vformat(piece, sizeof piece, id, ap);
        va_end(ap);
        append(piece);
    }
    // Copies through a terminated buffer because the source usually goes on past n. A length of
    // 512 or more is held at 511, and that clamp can split a double-byte character, so callers
    // pass a length from cutLength.
    void appendN(const char* src, size_t n) {
        char piece[kTooltipSize];
        if (n >= sizeof piece) n = sizeof piece - 1;
        std::memcpy(piece, src, n);
        piece[n] = 0;
        append(piece);
    }
    // A zero or negative count adds nothing. buildTooltip relies on this, as its padding sum can
    // reach -1.
    void lineFeeds(int count) {
        for (int i = 0; i < count; ++i) append("\n");
    }
};

// ---- lookups of other subsystems ---------------------------------------------------------------

// The pet equipment places scripts declared: a type with no place cannot be worn by pets.
bool petEquipTypeMarked(int type) {
    // The lookup uses find because operator[] would insert an entry for every type asked about. A
    // declared place of 0 counts the same as no entry.
    const auto it = PetEquipPlaceMap.find(type);
    return it != PetEquipPlaceMap.end() && it->second != 0;
}

// The first costume set holding an item id: its size, name, bonus text and the pieces the viewer
// wears. False when the id is in no set.
struct CostumeSetView {
    int size = 0;
    int worn = 0;
    const char* name = "";
    const char* bonus = "";
};
// On false the view keeps its defaults. On true its name and bonus point at the set's own texts,
// so they are good only as long as the table entry is unchanged.
bool costumeSetOf(Chara* viewer, int itemId, CostumeSetView* view) {
    const int set = CHAR_findSuitSetOfItem(itemId);
    if (set < 0) return false;
    const SuitSet& s = SuitSetTable[set];
    view->size = s.itemCount;
    view->worn = CHAR_checkSuitSet(viewer, set);
    view->name = s.name;
    view->bonus = s.description;
    return true;
}

// ---- fields ------------------------------------------------------------------------------------

bool validPlayer(const Chara* c) {
    return CHAR_CheckCharPointer(c) && c->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER;
}

bool validPet(const Chara* c) {
    return CHAR_CheckCharPointer(c) && c->data[CHAR_WHICHTYPE] == CHAR_TYPEPET;
}

// The first match wins: in use, then stamped, then merged. The first two need a memo, so a stamped
// item with an empty memo falls through and can still show the merged colour.
int nameColour(const ItemPart& p) {
    const bool memo = p.str[ITEMSET_MEMO][0] != 0;
    const int other = p.data[ITEMSET_OTHERFLG];
    if (memo && (other & ITEM_OTHERFLG_INCUSE_BIT)) return kNameColourIncuse;
    if (memo && (other & ITEM_OTHERFLG_HANKO_BIT)) return kNameColourHanko;
    if (p.data[ITEMSET_MERGEFLG] != 0) return kNameColourMerged;
    return 0;
}

// An item that is not judged is refused before its type or level is looked at, so the equip mark
// does not give away anything about it.
bool petMayEquip(const Chara* pet, const ItemPart& p) {
    if (!validPet(pet) || p.data[ITEMSET_LEAKLEVEL] == 0) return false;
    if (!petEquipTypeMarked(p.data[ITEMSET_TYPE])) return false;
    // The same level rule the pet's fitting check applies, so the mark never promises a refused item.
    return pet->data[CHAR_LV] >= PETEQUIP_requiredLevel(p.data[ITEMSET_LEVEL]);
}

int statusFlags(Chara* viewer, int itemIndex, const ItemPart& p) {
    const int other = p.data[ITEMSET_OTHERFLG];
    int flags = 0;
    if (p.data[ITEMSET_CANPETMAIL] != 0) flags |= STATUS_CANPETMAIL;
    if (p.data[ITEMSET_TYPE] == kTypeCard) flags |= STATUS_TYPE23;
    if (p.data[ITEMSET_LEAKLEVEL] != 0) flags |= STATUS_JUDGED;
    if (p.equipped != 0) flags |= STATUS_EQUIPPED;
    if (p.data[ITEMSET_VANISHATDROP] != 0) flags |= STATUS_VANISHATDROP;
    if (p.data[ITEMSET_DROPATLOGOUT] != 0) flags |= STATUS_DROPATLOGOUT;
    // A player is measured by the general equip check and any other viewer by the pet rule. A
    // player who fails does not get a second chance through petMayEquip, and a null viewer gets no
    // mark because validPet refuses it.
    if (validPlayer(viewer)) {
        if (CHAR_canEquipItem(viewer, itemIndex, 0)) flags |= STATUS_CANEQUIP;
    } else if (petMayEquip(viewer, p)) {
        flags |= STATUS_CANEQUIP;
    }
    if (other & ITEM_OTHERFLG_INCUSE_BIT) flags |= STATUS_INCUSE;
    if (other & ITEM_OTHERFLG_HANKO_BIT) flags |= STATUS_HANKO;
    // An empty key is nobody's stamp: viewers without an account (pets) never own one.
    if (viewer && p.str[ITEMSET_RENAMECDKEY][0] &&
        std::strcmp(p.str[ITEMSET_RENAMECDKEY], CHAR_getChar(viewer, CHAR_CDKEY)) == 0)
        flags |= STATUS_OWNSTAMP;
    if (other & ITEM_OTHERFLG_CANADDJEWEL_BIT) flags |= STATUS_CANADDJEWEL;
    if (p.data[ITEMSET_MERGEFLG] != 0) flags |= STATUS_MERGED;
    return flags;
}

// The type the client is told: a custom weapon type shows as the built-in weapon type of its lowest
// weapon-class bit.
int clientType(int type) {
    // Built-in types pass through unchanged, and so does a custom type with no record or no
    // weapon-class bits. For class bits 0x0C, bits 2 and 3 are set and the client is told type 2.
    if (!ITEM_isCustomItemType(type)) return type;
    const ItemCustomType* custom = ITEM_getCustomType(type);
    if (!custom) return type;
    const int classes = custom->flags & 0xff;
    if (classes == 0) return type;
    for (int bit = 0; bit < 7; ++bit)
        if (classes & (1 << bit)) return bit;
    return 0;  // bit 7 alone
}

// ---- tooltip -----------------------------------------------------------------------------------

// Appends the modifier list; returns the number of entries written.
int appendModifiers(Tooltip& tip, const ItemPart& p) {
    // Colour 0 is taken as already active at the start of the text, so a list whose first entry
    // has colour 0 gets no code in front of it.
    int colour = 0;
    int entries = 0;
    // With this flag set, values are percentages shown as factors: 50 becomes 50 * 0.01 + 1 and
    // prints as x1.5. Without it they print as signed numbers.
    const bool factor = p.data[ITEMSET_MODIFYMODFLG] != 0;
    for (const ModifierRow& row : kModifiers) {
        const int value = p.data[row.field];
        if (value == 0) continue;
        char piece[kTooltipSize];
        int n = 0;
        if (row.colour != colour) n = std::snprintf(piece, sizeof piece, "$%d", row.colour);
        const char* label = TRANSLATE_getText(row.label);
        // Every third written entry closes its line, and the colour code is repeated after the
        // line feed. Skipped zero values do not count, so the columns stay filled.
        const bool lineEnd = (entries + 1) % 3 == 0;
        const size_t room = sizeof piece - static_cast<size_t>(n);
        if (!factor) {
            if (lineEnd)
                std::snprintf(piece + n, room, "%s%+4d\n$%d", label, value, row.colour);
            else
                std::snprintf(piece + n, room, "%s%+4d ", label, value);
        } else {
            const double f = value * 0.01 + 1;
            if (lineEnd)
                std::snprintf(piece + n, room, "%sx%1.1f\n$%d", label, f, row.colour);
            else
                std::snprintf(piece + n, room, "%sx%1.1f ", label, f);
        }
        // A piece is added whole or not at all, so a colour code or label is never cut in half.
        // Stopping here drops the remaining rows, and the count returned covers only what was
        // written, which the layout sums depend on.
        if (tip.length() + std::strlen(piece) > kTooltipModifierLimit) {
            CONSOLE_printf("%s:%d err : buffer over\n", kSrc, __LINE__);
            break;
        }
        tip.append(piece);
        colour = row.colour;
        ++entries;
    }
    return entries;
}

const char* typeName(const ItemPart& p) {
    const int type = p.data[ITEMSET_TYPE];
    // The range test must come before typeNameMessage, which maps anything above 59 other than 60
    // to its last text. The both-hands field changes the name only for types 0 and 1.
    if (type >= 0 && type <= ITEM_BUILTIN_TYPE_MAX) {
        const bool both = p.data[ITEMSET_EQUIPBOTHHAND] == 1;
        if (both && type == kTypeOneHandSword) return TRANSLATE_getText(kMsgTwoHandSword);
        if (both && type == kTypeOneHandAxe) return TRANSLATE_getText(kMsgTwoHandAxe);
        return TRANSLATE_getText(typeNameMessage(type));
    }
    if (ITEM_isCustomItemType(type)) {
        const ItemCustomType* custom = ITEM_getCustomType(type);
        // The pointer belongs to the custom type's own string. It is meant to be used at once, as
        // buildTooltip does, and not kept.
        if (custom && !custom->name.empty()) return custom->name.c_str();
        return TRANSLATE_getText(kMsgTypeUnknown);
    }
    CONSOLE_printf("%s:%d err item type invalid\n", kSrc, __LINE__);
    return TRANSLATE_getText(kMsgTypeUnknown);
}

// Layout of the first explanation.
struct ExplanationLayout {
    int lines = 0;
    bool isShort = true;
    int budget = 7;  // U: lines left for the second explanation
    int parts = 0;
};

// Splits at the two-character sequence backslash-n (at most three parts) and counts client lines.
ExplanationLayout layoutOf(const char* text) {
    ExplanationLayout l;
    // An empty text keeps the defaults: no lines, short, and a budget of 7, the same budget that
    // any text of up to four lines gets.
    if (!text[0]) return l;
    const char* start = text;
    const char* p = text;
    while (true) {
        const bool end = *p == 0;
        // The separator is two characters in the data, not a line feed. Once two parts are closed
        // it is no longer looked for, so the third part runs to the end with any further
        // separators inside it.
        const bool sep = !end && l.parts < 2 && p[0] == '\\' && p[1] == 'n';
        if (end || sep) {
            const long len = p - start;
            // A part counts as one line up to 32 bytes, two up to 64 and three above that. A part
            // of 70 bytes adds 1 + 1 + 1 = 3, and three such parts give the maximum of 9.
            l.lines += 1 + (len > kExplanationLineBytes ? 1 : 0) + (len > 2 * kExplanationLineBytes ? 1 : 0);
            ++l.parts;
            if (end) break;
            p += 2;
            start = p;
            continue;
        }
        // Stepping over whole pairs matters because the second byte of a GBK character can be
        // 0x5c, the backslash. Walking byte by byte could find a false separator inside a
        // character.
        p += isPair(p) ? 2 : 1;
    }
    l.isShort = l.lines < 3;
    // Eleven lines are shared, with at least four reserved for the first explanation. Two lines
    // leave 11 - 4 = 7, six leave 5, and the maximum of nine still leaves 2.
    l.budget = 11 - (l.lines > 4 ? l.lines : 4);
    return l;
}

void buildTooltip(Tooltip& tip, Chara* viewer, int itemIndex, const ItemPart& p) {
    const int* d = p.data;
    const int other = d[ITEMSET_OTHERFLG];
    const int type = d[ITEMSET_TYPE];
    int entries = appendModifiers(tip, p);

    tip.appendf("$4%s %d\n", TRANSLATE_getText(kMsgLevel), d[ITEMSET_LEVEL]);
    if (d[ITEMSET_MAXDURABILITY] != 0)
        tip.appendf("$4%s %04d/%04d ", TRANSLATE_getText(kMsgDurability), d[ITEMSET_DURABILITY],
                    d[ITEMSET_MAXDURABILITY]);
    tip.appendMsg(kMsgTypeLine, typeName(p));
    if (type == kTypeLetter) {
        tip.appendf("\n\n\n\n$4%s", p.str[ITEMSET_FIRSTNAME]);
        tip.appendf("\n$1%s\n", p.str[ITEMSET_MEMO]);
    }
    // The value -1 means no monster is named. A text over 32 bytes, colour code included, is
    // counted as one more entry so that the line sums below allow for its width.
    if (d[ITEMSET_MONSTERATTRIB] != -1) {
        const char* monster = ENEMY_getEnemyBaseNameById(d[ITEMSET_MONSTERATTRIB]);
        if (monster && monster[0]) {
            char piece[kTooltipSize];
            std::snprintf(piece, sizeof piece, "$5%s%s", monster, TRANSLATE_getText(kMsgHelpsProduction));
            tip.append(piece);
            if (std::strlen(piece) > static_cast<size_t>(kMonsterTextCountsAsEntry)) ++entries;
        }
    }

    // First explanation.
    const int m = (entries + 1 + 2) / 3 + 1;
    const char* first =
        ITEM_callExpansionEvent(viewer, itemIndex, 1, MSG_getMsgText(d[ITEMSET_EXPLANATION1]));
    const ExplanationLayout l = layoutOf(first);
    if (first[0]) {
        tip.appendN(first, cutLength(first, kExplanation1Cut));
        tip.append("\n");
    }
    if (SetupConfig.debuglevel >= kDebugWarnLevel &&
        (std::strlen(first) > kDebugExplanation1Warn || l.parts > 2 || l.lines > 3))
        CONSOLE_printf("%s:%d warning: special explanation length itemno: %d\n", kSrc, __LINE__,
                       d[ITEMSET_ID]);

    // Sacrifice items are recognised by their first handler being ITEM_initSacrifice, not by type
    // or id. That function keeps the remaining charges in VAR1, which is the number shown here.
    if (p.handlers[0] && p.handlers[0] == reinterpret_cast<ItemFunction>(&ITEM_initSacrifice))
        tip.appendMsg(kMsgSacrifice, d[ITEMSET_VAR1]);

    if (d[ITEMSET_TIMELIMIT] == 2) {
        tip.appendMsg(kMsgLimitMinutes, ITEM_getTimeLimit(d[ITEMSET_ID]));
    } else if (d[ITEMSET_TIMELIMIT] == 1) {
        // Limit kind 1 stores an absolute end time, shown in the server's local time. The month
        // needs + 1 because tm_mon counts from 0.
        const time_t end = d[ITEMSET_ENDTIME];
        struct tm t {};
        localtime_r(&end, &t);
        tip.appendMsg(kMsgLimitEnd, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min);
    }

    // Pads so that the text below starts at a steady height. Here m is at least 2 and grows by one
    // for every three entries. With no entries m is 2, and a one-line explanation gives s = 6 - 3
    // - 1 = 2 and then 2 - 2 + 3 = 3 feeds. With m = 4 and two lines the result is 0.
    const int s = (m <= 5 && l.isShort) ? 6 - (m > 3 ? m : 3) - l.lines : 0;
    tip.lineFeeds(m > 2 ? s : s - m + 3);

    CostumeSetView set;
    if (validPlayer(viewer) && costumeSetOf(viewer, d[ITEMSET_ID], &set)) {
        const int size = set.size < kCostumeSetMaxPieces ? set.size : kCostumeSetMaxPieces;
        const int worn = set.worn < size ? set.worn : size;
        char bonus[kSetBonusBytes + 1];
        // The copy brings no terminator, so it is set by hand at the same cut length. The array
        // has one byte more than the limit for it.
        std::memcpy(bonus, set.bonus, cutLength(set.bonus, kSetBonusBytes));
        bonus[cutLength(set.bonus, kSetBonusBytes)] = 0;
        tip.appendMsg(set.worn >= size ? kMsgSetComplete : kMsgSetIncomplete, set.name, worn, size, bonus);
    } else {
        tip.append("\n\n");
    }

    // Second explanation, in the lines the first one left.
    tip.append("$4");
    // A script's answer comes back in one static buffer shared with the first explanation. This
    // call must therefore stay after the last use of first; only the layout numbers taken from it
    // are still needed.
    const char* second =
        ITEM_callExpansionEvent(viewer, itemIndex, 2, MSG_getMsgText(d[ITEMSET_EXPLANATION2]));
    if (SetupConfig.debuglevel >= kDebugWarnLevel && std::strlen(second) > kDebugExplanation2Warn)
        CONSOLE_printf("%s:%d warning: special explanation2 length itemno: %d\n", kSrc, __LINE__,
                       d[ITEMSET_ID]);
    const int notes = (d[ITEMSET_DROPATLOGOUT] != 0) + (d[ITEMSET_VANISHATDROP] != 0) +
                      (d[ITEMSET_CANPETMAIL] != 0) + ((other & ITEM_OTHERFLG_CANADDJEWEL_BIT) != 0) +
                      ((other & ITEM_OTHERFLG_UNBREAK_BIT) != 0) +
                      ((other & ITEM_OTHERFLG_IMMUTABLE_BIT) != 0);
    const int t = l.budget - notes;
    const int g = notes > 0 ? 1 : 0;
    // At least one row is kept however many notes there are. With a budget of 7 and two notes, t
    // is 5, g is 1 and rows is 4, so up to 4 * 30 + 1 = 121 bytes are shown.
    const int rows = t - g > 1 ? t - g : 1;
    const size_t cut = cutLength(second, static_cast<size_t>(rows) * 30 + 1);
    tip.appendN(second, cut);
    if (cut == 0 || second[cut - 1] != '\n') tip.append("\n");
    if (cut < 63) tip.append("\n");

    const int place = ITEM_getEquipPlaceByType(type);
    // Custom types have numbers outside the built-in equipment range, so they qualify through
    // their equip place. The last two notes appear only for equipment, while the decorate note
    // also accepts the pet jewel types.
    const bool equipment = type < kTypeCard || (place >= ITEM_PLACE_HEAD && place <= ITEM_PLACE_CRYSTAL);
    if (d[ITEMSET_DROPATLOGOUT] != 0) tip.append(TRANSLATE_getText(kMsgDropAtLogout));
    if (d[ITEMSET_VANISHATDROP] != 0) tip.append(TRANSLATE_getText(kMsgVanishAtDrop));
    if (d[ITEMSET_CANPETMAIL] == 0) tip.append(TRANSLATE_getText(kMsgNoPetMail));
    if ((other & ITEM_OTHERFLG_CANADDJEWEL_BIT) &&
        (equipment || (type >= kPetJewelTypeFirst && type <= kPetJewelTypeLast)))
        tip.append(TRANSLATE_getText(kMsgCanDecorate));
    if ((other & ITEM_OTHERFLG_UNBREAK_BIT) && equipment) tip.append(TRANSLATE_getText(kMsgUnbreak));
    if ((other & ITEM_OTHERFLG_IMMUTABLE_BIT) && equipment) tip.append(TRANSLATE_getText(kMsgImmutable));

    const size_t n = tip.length();
    // Several pieces end in a blank as a separator. Only one trailing blank is removed.
    if (n > 0 && tip.text[n - 1] == ' ') tip.text[n - 1] = 0;
}

// The character a script is told holds an item, and the slot 0-27 it is in.
void holderOf(Chara* viewer, const ItemPart& p, int itemIndex, int* charaIndex, int* slot) {
    *charaIndex = -1;
    *slot = -1;
    Chara* holder = nullptr;
    // The item's own owner takes precedence. If an owner is set but no longer valid there is no
    // holder at all; the viewer stands in only when the item has no owner.
    if (p.owner && CHAR_CheckCharPointer(p.owner))
        holder = p.owner;
    else if (!p.owner && viewer && CHAR_CheckCharPointer(viewer))
        holder = viewer;
    if (!holder) return;
    *charaIndex = holder->data[CHAR_INDEX];
    // The search covers at most the first 28 slots. An item held further back reports its holder
    // with slot -1.
    const int slots = CHAR_itemSlotNum() < 28 ? CHAR_itemSlotNum() : 28;
    for (int i = 0; i < slots; ++i) {
        if (holder->data[CHAR_ITEMINDEX + i] == itemIndex) {
            *slot = i;
            return;
        }
    }
}

}  // namespace

// Returns either the text passed in or a static buffer that the next script answer overwrites, so
// the caller must finish with one result before asking again. A null text becomes an empty one,
// hence the result is never null.
const char* ITEM_callExpansionEvent(Chara* viewer, int itemIndex, int mode, const char* text) {
    static char result[ITEM_EXPANSIONTEXT_SIZE];
    if (!text) text = "";
    lua_State* L = Script_Lua;
    constexpr LuaEvent event = LuaEvent::ItemExpansionEvent;
    const char* function = NPC_Lua_GetEventFunc(event);
    if (!L || !function) return text;
    if (itemIndex <= 0 || itemIndex >= ITEM_itemNum || !ITEM_itemArray) return text;
    // The height is remembered so that each exit after the first push can restore the stack. A
    // missed restore would leave values behind at every status line built.
    const int top = lua_gettop(L);
    if (!lua_checkstack(L, 8)) return text;
    lua_getglobal(L, function);
    if (!lua_isfunction(L, -1)) {
        lua_settop(L, top);
        return text;
    }
    int holder = -1;
    int slot = -1;
    holderOf(viewer, ITEM_itemArray[itemIndex].part, itemIndex, &holder, &slot);
    lua_pushinteger(L, itemIndex);
    lua_pushinteger(L, mode);
    lua_pushstring(L, text);
    lua_pushinteger(L, holder);
    lua_pushinteger(L, slot);
    // On failure the error message is on top of the stack, so it is printed before the stack is
    // reset. The caller then gets the unchanged text, and a broken script does not stop the status
    // line.
    if (LUA_pcallLimited(L, 5, 1) != 0) {
        const char* error = lua_tostring(L, -1);
        NPC_Lua_PrintEventError("[LUA] %s error: %s\n", LUA_eventName(event), error ? error : "");
        lua_settop(L, top);
        return text;
    }
    // The exact type test refuses numbers, which lua_isstring would accept. The answer is copied
    // before the stack is reset, because Lua may free the string once nothing refers to it.
    if (lua_type(L, -1) == LUA_TSTRING) {
        const char* answer = lua_tostring(L, -1);
        const size_t n = cutLength(answer, sizeof result - 1);
        std::memcpy(result, answer, n);
        result[n] = 0;
        text = result;
    }
    lua_settop(L, top);
    return text;
}

// The line lives in a static buffer and is valid only until the next call. An invalid item index
// gives null, which callers must check for.
const char* ITEM_makeItemStatusString(Chara* viewer, int slot, int itemIndex) {
    static char line[ITEM_STATUSSTRING_SIZE];
    if (!ITEM_CHECKINDEX(kSrc, __LINE__, itemIndex)) return nullptr;
    const ItemPart& p = ITEM_itemArray[itemIndex].part;
    const int* d = p.data;
    const bool judged = d[ITEMSET_LEAKLEVEL] != 0;

    char prefix[ITEM_STATUSSTRING_SIZE] = "";
    // Slot -1 leaves the slot field out altogether. Slots above 27 are renumbered relative to the
    // bag page the viewer has open; on page 0, or without a viewer, the number stays as it is.
    if (slot != -1) {
        int clientSlot = slot;
        if (slot > 27 && viewer) clientSlot -= CHAR_BAGPAGE_SLOTS * viewer->data[CHAR_SHOWNBAGPAGE];
        std::snprintf(prefix, sizeof prefix, "%d|", clientSlot);
    }
    // Two bytes per source byte plus the terminator, to leave room for escaping. An item not yet
    // judged shows its first name in place of the true one.
    char name[ITEM_STRLEN * 2 + 1];
    UTIL_escapeField(judged ? p.str[ITEMSET_TRUENAME] : p.str[ITEMSET_FIRSTNAME], name, sizeof name);
    const size_t prefixLen = std::strlen(prefix);
    std::snprintf(prefix + prefixLen, sizeof prefix - prefixLen, "%s|%d|", name, nameColour(p));

    const int type = d[ITEMSET_TYPE];
    int battle = d[ITEMSET_ABLEUSEBATTLE];
    if (ITEM_getEquipPlaceByType(type) == ITEM_PLACE_HAND)
        battle |= d[ITEMSET_EQUIPBOTHHAND] == 1 ? kHandBothBit : kHandOneBit;
    char memo[ITEM_STRLEN * 2 + 1] = "";
    if (type != kTypeLetter) UTIL_escapeField(p.str[ITEMSET_MEMO], memo, sizeof memo);
    // The suffix is built before the tooltip because its length decides how much the tooltip may
    // take. An item that cannot stack, with a maximum of 1, reports a count of 0.
    char suffix[ITEM_STATUSSTRING_SIZE];
    std::snprintf(suffix, sizeof suffix, "|%d|%d|%d|%d|%d|%d|%d|%d|%d|%s",
                  judged ? d[ITEMSET_BASEIMAGENUMBER] : ITEM_getImageNumber(itemIndex),
                  d[ITEMSET_ABLEUSEFIELD], battle, d[ITEMSET_TARGET], d[ITEMSET_LEVEL],
                  statusFlags(viewer, itemIndex, p), d[ITEMSET_ID], clientType(type),
                  d[ITEMSET_MAXREMAIN] == 1 ? 0 : d[ITEMSET_REMAIN], memo);

    // The tooltip takes what the other fields leave of the line; the escape never splits a
    // character or an escape sequence.
    char tooltip[kEscapedTooltipSize] = "";
    if (judged) {
        Tooltip tip;
        buildTooltip(tip, viewer, itemIndex, p);
        const size_t used = std::strlen(prefix) + std::strlen(suffix);
        // The room includes the terminator. With 100 bytes used it is the line size minus 100, so
        // the three parts together fill the line exactly. If nothing is left the room is 1 and the
        // tooltip comes out empty, which keeps the fields after it intact.
        size_t room = used < kLineLimit ? kLineLimit - used + 1 : 1;
        if (room > sizeof tooltip) room = sizeof tooltip;
        UTIL_escapeField(tip.text, tooltip, room);
    }
    std::snprintf(line, sizeof line, "%s%s%s", prefix, tooltip, suffix);
    return line;
}

void ITEM_sendSlotSwap(Chara* chara, int slotA, int slotB) {
    if (!CHAR_CheckCharPointer(chara) || chara->data[CHAR_WHICHTYPE] != CHAR_TYPEPLAYER) return;
    const int fd = CONNECT_getFdFromChar(chara);
    if (fd < 0 || CHAR_isDummy(chara)) return;
    // Folds a bag slot onto the first page's numbers and leaves equipment slots alone. The page
    // itself is lost, so two slots on different pages cannot be told apart in the message.
    auto pageSlot = [](int slot) {
        return slot >= CHAR_EQUIPPLACENUM
                   ? CHAR_EQUIPPLACENUM + (slot - CHAR_EQUIPPLACENUM) % CHAR_BAGPAGE_SLOTS
                   : slot;
    };
    auto pageOf = [](int slot) { return (slot - CHAR_EQUIPPLACENUM) / CHAR_BAGPAGE_SLOTS; };
    // Both slots must be bag slots before pageOf is used, as its division has no meaning for
    // equipment slots. When the pages differ and one of them is open, that slot's item data is
    // sent in place of the exchange notice.
    if (GameRules.extbagpage > 0 && slotA >= CHAR_EQUIPPLACENUM && slotB >= CHAR_EQUIPPLACENUM &&
        pageOf(slotA) != pageOf(slotB)) {
        const int current = chara->data[CHAR_SHOWNBAGPAGE];
        if (pageOf(slotA) == current) {
            CHAR_sendItemDataOne(chara, slotA);
            return;
        }
        if (pageOf(slotB) == current) {
            CHAR_sendItemDataOne(chara, slotB);
            return;
        }
    }
    // vWpn <slotA:i> <slotB:i>
    kwelproto_beginMessage("vWpn");
    kwelproto_addInt(pageSlot(slotA));
    kwelproto_addInt(pageSlot(slotB));
    kwelproto_finishMessage(fd);
}

// The field names event scripts address characters and items by: the character slots of "getplayer" and
// "getpet", the item fields of "getitem", cutting a name from a line and reading the first bag item's
// field.

#include <cstring>

#include "char/char_base.h"
#include "char/char_data.h"
#include "item/item.h"
#include "item/item_fields.h"
#include "npc/npc_event.h"

namespace {

// Turns the words of an event script into field numbers through two constant tables, one of
// character slots and one of item fields. A caller first cuts a name off the line with
// NPC_EventCutFieldName, then hands the copy to a lookup. The player and pet lookups only return a
// slot and leave the access to the caller, while the item pair also finds the item and reads or
// writes it. Static assertions tie the tables to the sizes in the header at build time, and
// nothing here keeps state between calls.
constexpr const char* kSrc = "npc/npc_event_fields";

// Both numbers go to NPC_EventScriptError, which looks up the text and prints it after the script
// path and line number. This one reports an item field name that is not in kItemFields.
constexpr int kMsgBadField = 560;
// Reported when the talker fails the pointer check or the first bag slot yields a negative item
// index.
constexpr int kMsgNoItem = 561;
// The equipment places take the slots 0 to CHAR_EQUIPPLACENUM - 1, so the bag begins at this
// number.
constexpr int kFirstBagSlot = CHAR_EQUIPPLACENUM;

// One row of the character table. The row's position matters as well as its content: the pet
// lookup searches only the leading rows, so moving or inserting a row changes what a pet can be
// asked for.
struct CharaFieldName {
    // Compared byte for byte with the script's text. The line reader has already turned A-Z into
    // a-z and dropped blanks and "_", so a name holding a capital or "_" would never be found.
    const char* name;
    int slot;
};
// The names of the stored character fields, lower case; a pet has the first 48.
constexpr CharaFieldName kPlayerFields[] = {
    {"whichtype", CHAR_WHICHTYPE},
    {"baseimagenumber", CHAR_BASEIMAGENUMBER},
    {"basebaseimagenumber", CHAR_BASEBASEIMAGENUMBER},
    {"mapid", CHAR_MAPID},
    {"floor", CHAR_FLOOR},
    {"x", CHAR_X},
    {"y", CHAR_Y},
    {"dir", CHAR_DIR},
    {"lv", CHAR_LV},
    {"hp", CHAR_HP},
    {"forcepoint", CHAR_FP},
    {"vital", CHAR_VITAL},
    {"str", CHAR_STR},
    {"tough", CHAR_TOUGH},
    {"quick", CHAR_QUICK},
    {"magic", CHAR_MAGIC},
    {"luck", CHAR_LUCK},
    {"tribe", CHAR_TRIBE},
    {"attribearth", CHAR_ATTRIB_EARTH},
    {"attribwater", CHAR_ATTRIB_WATER},
    {"attribfire", CHAR_ATTRIB_FIRE},
    {"attribwind", CHAR_ATTRIB_WIND},
    {"poison", CHAR_POISON},
    {"sleep", CHAR_SLEEP},
    {"stone", CHAR_STONE},
    {"drunk", CHAR_DRUNK},
    {"confusion", CHAR_CONFUSION},
    {"amnesia", CHAR_AMNESIA},
    {"critical", CHAR_CRITICAL},
    {"counter", CHAR_COUNTER},
    {"hitrate", CHAR_HITRATE},
    {"avoid", CHAR_AVOID},
    {"itemlimit", CHAR_ITEMLIMIT},
    {"haveskilllimit", CHAR_HAVESKILLLIMIT},
    {"deadcount", CHAR_DEADCOUNT},
    {"damagecount", CHAR_DAMAGECOUNT},
    {"killpetcount", CHAR_KILLPETCOUNT},
    {"lasttimesetluck", CHAR_LASTTIMESETLUCK},
    {"injury", CHAR_INJURY},
    {"walkinterval", CHAR_WALKINTERVAL},
    {"loopinterval", CHAR_LOOPINTERVAL},
    {"exp", CHAR_EXP},
    {"leveluppoint", CHAR_LEVELUPPOINT},
    {"imagetype", CHAR_IMAGETYPE},
    {"namecolor", CHAR_NAMECOLOR},
    {"allocpoint", CHAR_ALLOCPOINT},
    {"eattime", CHAR_EATTIME},
    {"thankflower", CHAR_THANKFLOWER},
    {"dataplacenumber", CHAR_DATAPLACENUMBER},
    {"registnumber", CHAR_REGISTNUMBER},
    {"job", CHAR_MAINJOB},
    {"jobrank", CHAR_JOBRANK},
    {"jobancestry", CHAR_JOBANCESTRY},
    {"faceimagenumber", CHAR_FACEIMAGENUMBER},
    {"gold", CHAR_GOLD},
    {"crystal", CHAR_CRYSTAL},
    {"poolgold", CHAR_POOLGOLD},
    {"stamina", CHAR_POWER},
    {"dex", CHAR_DEX},
    {"intelligence", CHAR_INTELLIGENCE},
    {"charm", CHAR_CHARM},
    {"fame", CHAR_FAME},
    {"equiptitle", CHAR_INDEXOFEQTITLE},
    {"savepoint", CHAR_SAVEPOINT},
    {"defaultpet", CHAR_DEFAULTPET},
    {"chatvolume", CHAR_CHATVOLUME},
    {"helppoint", CHAR_HELPPOINT},
    {"logincount", CHAR_LOGINCOUNT},
    {"talkcount", CHAR_TALKCOUNT},
    {"getpetcount", CHAR_GETPETCOUNT},
    {"sendmailcount", CHAR_SENDMAILCOUNT},
    {"mergeitemcount", CHAR_MERGEITEMCOUNT},
    {"walkcount", CHAR_WALKCOUNT},
    {"deadpetcount", CHAR_DEADPETCOUNT},
    {"resurrectpetcount", CHAR_RESURRECTPETCOUNT},
    {"healpetcount", CHAR_HEALPETCOUNT},
    {"capturecount", CHAR_CAPTURECOUNT},
    {"otherflg", CHAR_OTHERFLG},
    {"famegetvalue", CHAR_FAMEGETVALUE},
    {"famegettime", CHAR_FAMEGETTIME},
    {"fameautodowntime", CHAR_FAMEAUTODOWNTIME},
    {"sicklevel", CHAR_SICKLEVEL},
    {"renewalflg", CHAR_RENEWALFLG},
    {"endevent1", CHAR_ENDEVENT},
    {"endevent2", CHAR_ENDEVENT2},
    {"endevent3", CHAR_ENDEVENT3},
    {"endevent4", CHAR_ENDEVENT4},
    {"endevent5", CHAR_ENDEVENT5},
    {"endevent6", CHAR_ENDEVENT6},
    {"endevent7", CHAR_ENDEVENT7},
    {"endevent8", CHAR_ENDEVENT8},
    {"endevent9", CHAR_ENDEVENT9},
    {"endevent10", CHAR_ENDEVENT10},
    {"endevent11", CHAR_ENDEVENT11},
    {"endevent12", CHAR_ENDEVENT12},
    {"endevent13", CHAR_ENDEVENT13},
    {"endevent14", CHAR_ENDEVENT14},
    {"endevent15", CHAR_ENDEVENT15},
    {"endevent16", CHAR_ENDEVENT16},
    {"endevent17", CHAR_ENDEVENT17},
    {"endevent18", CHAR_ENDEVENT18},
    {"endevent19", CHAR_ENDEVENT19},
    {"endevent20", CHAR_ENDEVENT20},
    {"endevent21", CHAR_ENDEVENT21},
    {"endevent22", CHAR_ENDEVENT22},
    {"endevent23", CHAR_ENDEVENT23},
    {"endevent24", CHAR_ENDEVENT24},
    {"endevent25", CHAR_ENDEVENT25},
    {"endevent26", CHAR_ENDEVENT26},
    {"endevent27", CHAR_ENDEVENT27},
    {"endevent28", CHAR_ENDEVENT28},
    {"endevent29", CHAR_ENDEVENT29},
    {"endevent30", CHAR_ENDEVENT30},
    {"endevent31", CHAR_ENDEVENT31},
    {"endevent32", CHAR_ENDEVENT32},
    {"nowevent1", CHAR_NOWEVENT},
    {"nowevent2", CHAR_NOWEVENT2},
    {"nowevent3", CHAR_NOWEVENT3},
    {"nowevent4", CHAR_NOWEVENT4},
    {"nowevent5", CHAR_NOWEVENT5},
    {"nowevent6", CHAR_NOWEVENT6},
    {"nowevent7", CHAR_NOWEVENT7},
    {"nowevent8", CHAR_NOWEVENT8},
    {"nowevent9", CHAR_NOWEVENT9},
    {"nowevent10", CHAR_NOWEVENT10},
    {"nowevent11", CHAR_NOWEVENT11},
    {"nowevent12", CHAR_NOWEVENT12},
    {"nowevent13", CHAR_NOWEVENT13},
    {"nowevent14", CHAR_NOWEVENT14},
    {"nowevent15", CHAR_NOWEVENT15},
    {"nowevent16", CHAR_NOWEVENT16},
    {"nowevent17", CHAR_NOWEVENT17},
    {"nowevent18", CHAR_NOWEVENT18},
    {"nowevent19", CHAR_NOWEVENT19},
    {"nowevent20", CHAR_NOWEVENT20},
    {"nowevent21", CHAR_NOWEVENT21},
    {"nowevent22", CHAR_NOWEVENT22},
    {"nowevent23", CHAR_NOWEVENT23},
    {"nowevent24", CHAR_NOWEVENT24},
    {"nowevent25", CHAR_NOWEVENT25},
    {"nowevent26", CHAR_NOWEVENT26},
    {"nowevent27", CHAR_NOWEVENT27},
    {"nowevent28", CHAR_NOWEVENT28},
    {"nowevent29", CHAR_NOWEVENT29},
    {"nowevent30", CHAR_NOWEVENT30},
    {"nowevent31", CHAR_NOWEVENT31},
    {"nowevent32", CHAR_NOWEVENT32},
    {"recipe1", CHAR_RECIPE},
    {"recipe2", CHAR_RECIPE2},
    {"recipe3", CHAR_RECIPE3},
    {"recipe4", CHAR_RECIPE4},
    {"recipe5", CHAR_RECIPE5},
    {"recipe6", CHAR_RECIPE6},
    {"recipe7", CHAR_RECIPE7},
    {"recipe8", CHAR_RECIPE8},
    {"recipe9", CHAR_RECIPE9},
    {"recipe10", CHAR_RECIPE10},
    {"recipe11", CHAR_RECIPE11},
    {"recipe12", CHAR_RECIPE12},
    {"recipe13", CHAR_RECIPE13},
    {"recipe14", CHAR_RECIPE14},
    {"recipe15", CHAR_RECIPE15},
    {"recipe16", CHAR_RECIPE16},
    {"recipe17", CHAR_RECIPE17},
    {"recipe18", CHAR_RECIPE18},
    {"recipe19", CHAR_RECIPE19},
    {"recipe20", CHAR_RECIPE20},
    {"recipe21", CHAR_RECIPE21},
    {"recipe22", CHAR_RECIPE22},
    {"recipe23", CHAR_RECIPE23},
    {"recipe24", CHAR_RECIPE24},
    {"recipe25", CHAR_RECIPE25},
    {"recipe26", CHAR_RECIPE26},
    {"recipe27", CHAR_RECIPE27},
    {"recipe28", CHAR_RECIPE28},
    {"recipe29", CHAR_RECIPE29},
    {"recipe30", CHAR_RECIPE30},
    {"recipe31", CHAR_RECIPE31},
    {"recipe32", CHAR_RECIPE32},
    {"recipe33", CHAR_RECIPE33},
    {"recipe34", CHAR_RECIPE34},
    {"recipe35", CHAR_RECIPE35},
    {"recipe36", CHAR_RECIPE36},
    {"recipe37", CHAR_RECIPE37},
    {"recipe38", CHAR_RECIPE38},
    {"recipe39", CHAR_RECIPE39},
    {"recipe40", CHAR_RECIPE40},
    {"recipe41", CHAR_RECIPE41},
    {"recipe42", CHAR_RECIPE42},
    {"recipe43", CHAR_RECIPE43},
    {"recipe44", CHAR_RECIPE44},
    {"recipe45", CHAR_RECIPE45},
    {"recipe46", CHAR_RECIPE46},
    {"recipe47", CHAR_RECIPE47},
    {"recipe48", CHAR_RECIPE48},
    {"recipe49", CHAR_RECIPE49},
    {"recipe50", CHAR_RECIPE50},
    {"recipe51", CHAR_RECIPE51},
    {"recipe52", CHAR_RECIPE52},
    {"recipe53", CHAR_RECIPE53},
    {"recipe54", CHAR_RECIPE54},
    {"recipe55", CHAR_RECIPE55},
    {"recipe56", CHAR_RECIPE56},
    {"recipe57", CHAR_RECIPE57},
    {"recipe58", CHAR_RECIPE58},
    {"recipe59", CHAR_RECIPE59},
    {"recipe60", CHAR_RECIPE60},
    {"recipe61", CHAR_RECIPE61},
    {"recipe62", CHAR_RECIPE62},
    {"recipe63", CHAR_RECIPE63},
    {"recipe64", CHAR_RECIPE64},
    {"album1", CHAR_ALBUM},
    {"album2", CHAR_ALBUM2},
    {"album3", CHAR_ALBUM3},
    {"album4", CHAR_ALBUM4},
    {"album5", CHAR_ALBUM5},
    {"album6", CHAR_ALBUM6},
    {"album7", CHAR_ALBUM7},
    {"album8", CHAR_ALBUM8},
    {"album9", CHAR_ALBUM9},
    {"album10", CHAR_ALBUM10},
    {"album11", CHAR_ALBUM11},
    {"album12", CHAR_ALBUM12},
    {"album13", CHAR_ALBUM13},
    {"album14", CHAR_ALBUM14},
    {"album15", CHAR_ALBUM15},
    {"album16", CHAR_ALBUM16},
    {"album17", CHAR_ALBUM17},
    {"album18", CHAR_ALBUM18},
    {"album19", CHAR_ALBUM19},
    {"album20", CHAR_ALBUM20},
    {"album21", CHAR_ALBUM21},
    {"album22", CHAR_ALBUM22},
    {"album23", CHAR_ALBUM23},
    {"album24", CHAR_ALBUM24},
    {"album25", CHAR_ALBUM25},
    {"album26", CHAR_ALBUM26},
    {"album27", CHAR_ALBUM27},
    {"album28", CHAR_ALBUM28},
    {"album29", CHAR_ALBUM29},
    {"album30", CHAR_ALBUM30},
    {"album31", CHAR_ALBUM31},
    {"album32", CHAR_ALBUM32},
    {"maxpoolpethavelimit", CHAR_MAXPOOLPETHAVELIMIT},
    {"maxpoolitemhavelimit", CHAR_MAXPOOLITEMHAVELIMIT},
    {"duelpoint", CHAR_DUELPOINT},
    {"popupnamecolor", CHAR_POPUPNAMECOLOR},
    {"position", CHAR_POSITION},
    {"debugger", CHAR_DEBUGGER},
    {"dungeonclr1", CHAR_DUNGEONCLR_1},
    {"dungeonclr2", CHAR_DUNGEONCLR_2},
    {"dungeonclr3", CHAR_DUNGEONCLR_3},
    {"lastsavetime", CHAR_LASTSAVETIME},
    {"rankdownflg", CHAR_RANKDOWNFLG},
    {"penalty", CHAR_PENALTY},
    {"loginpoint", CHAR_LOGINPOINT},
    {"feverresettime", CHAR_FEVERRESETTIME},
    {"feverhavetime", CHAR_FEVERHAVETIME},
    {"houseid", CHAR_HOUSEID},
    {"houselimit", CHAR_HOUSELIMIT},
    {"timeoutdungeonid", CHAR_TIMEOUTDUNGEONID},
    {"timeoutservernumber", CHAR_TIMEOUTSERVERNUMBER},
    {"originalimagenumber", CHAR_ORIGINALIMAGENUMBER},
};

// One row of the item table. Unlike the character rows these may stand in any order, because the
// search covers the whole table and returns the field stored in the row.
struct ItemFieldName {
    const char* name;
    ItemIntField field;
};
// The item field names. Names with "_" never match a script's text, which has lost its "_". From "var1"
// on a name reads the record's field of that name: the two time-limit fields after "createtime" have no
// name, so a script cannot stop or start an item's time limit by writing "var1" or "var2".
constexpr ItemFieldName kItemFields[] = {
    {"id", ITEMSET_ID},
    {"baseimagenumber", ITEMSET_BASEIMAGENUMBER},
    {"cost", ITEMSET_COST},
    {"type", ITEMSET_TYPE},
    {"otherflg", ITEMSET_OTHERFLG},
    {"equipbothhand", ITEMSET_EQUIPBOTHHAND},
    {"ableusefield", ITEMSET_ABLEUSEFIELD},
    {"ableusebattle", ITEMSET_ABLEUSEBATTLE},
    {"target", ITEMSET_TARGET},
    {"remain", ITEMSET_REMAIN},
    {"maxremain", ITEMSET_MAXREMAIN},
    {"level", ITEMSET_LEVEL},
    {"basefailedprob", ITEMSET_BASEFAILEDPROB},
    {"maxdurability", ITEMSET_MAXDURABILITY},
    {"attacknum_min", ITEMSET_ATTACKNUM_MIN},
    {"attacknum_max", ITEMSET_ATTACKNUM_MAX},
    {"ableeffectbetweenhave", ITEMSET_ABLEEFFECTBETWEENHAVE},
    {"modifymodflg", ITEMSET_MODIFYMODFLG},
    {"modifyattack", ITEMSET_MODIFYATTACK},
    {"modifydefence", ITEMSET_MODIFYDEFENCE},
    {"modifyagility", ITEMSET_MODIFYAGILITY},
    {"modifymagic", ITEMSET_MODIFYMAGIC},
    {"modifyrecovery", ITEMSET_MODIFYRECOVERY},
    {"modifycritical", ITEMSET_MODIFYCRITICAL},
    {"modifycounter", ITEMSET_MODIFYCOUNTER},
    {"modifyhitrate", ITEMSET_MODIFYHITRATE},
    {"modifyavoid", ITEMSET_MODIFYAVOID},
    {"modifyhp", ITEMSET_MODIFYHP},
    {"modifyforcepoint", ITEMSET_MODIFYFORCEPOINT},
    {"modifyluck", ITEMSET_MODIFYLUCK},
    {"modifycharisma", ITEMSET_MODIFYCHARISMA},
    {"modifycharm", ITEMSET_MODIFYCHARM},
    {"modifyattrib", ITEMSET_MODIFYATTRIB},
    {"modifyattrib2", ITEMSET_MODIFYATTRIB2},
    {"modifyattribvalue", ITEMSET_MODIFYATTRIBVALUE},
    {"modifyattribvalue2", ITEMSET_MODIFYATTRIBVALUE2},
    {"modifystamina", ITEMSET_MODIFYSTAMINA},
    {"modifydex", ITEMSET_MODIFYDEX},
    {"modifyintelligence", ITEMSET_MODIFYINTELLIGENCE},
    {"poison", ITEMSET_POISON},
    {"sleep", ITEMSET_SLEEP},
    {"stone", ITEMSET_STONE},
    {"drunk", ITEMSET_DRUNK},
    {"confusion", ITEMSET_CONFUSION},
    {"amnesia", ITEMSET_AMNESIA},
    {"specialeffect", ITEMSET_SPECIALEFFECT},
    {"specialeffectvalue", ITEMSET_SPECIALEFFECTVALUE},
    {"specialeffectvalue2", ITEMSET_SPECIALEFFECTVALUE2},
    {"material_weapon", ITEMSET_MATERIAL_WEAPON},
    {"material_armour", ITEMSET_MATERIAL_ARMOUR},
    {"material_accessory", ITEMSET_MATERIAL_ACCESSORY},
    {"useaction", ITEMSET_USEACTION},
    {"dropatlogout", ITEMSET_DROPATLOGOUT},
    {"vanishatdrop", ITEMSET_VANISHATDROP},
    {"canpetmail", ITEMSET_CANPETMAIL},
    {"rss", ITEMSET_RSS},
    {"cansell", ITEMSET_CANSELL},
    {"explanation1", ITEMSET_EXPLANATION1},
    {"explanation2", ITEMSET_EXPLANATION2},
    {"leakedprob", ITEMSET_LEAKEDPROB},
    {"rare_flg", ITEMSET_RARE_FLG},
    {"inbox_flg", ITEMSET_INBOX_FLG},
    {"puttime", ITEMSET_PUTTIME},
    {"leaklevel", ITEMSET_LEAKLEVEL},
    {"mergeflg", ITEMSET_MERGEFLG},
    {"durability", ITEMSET_DURABILITY},
    {"sellunit", ITEMSET_SELLUNIT},
    {"createtime", ITEMSET_CREATETIME},
    {"var1", ITEMSET_VAR1},
    {"var2", ITEMSET_VAR2},
    {"var3", ITEMSET_VAR3},
    {"var4", ITEMSET_VAR4},
    {"adm", ITEMSET_ADM},
    {"housex", ITEMSET_HOUSE_X},
    {"housey", ITEMSET_HOUSE_Y},
    {"monsterattrib", ITEMSET_MONSTERATTRIB},
};

// Checks at build time that row i holds slot CHAR_WHICHTYPE + i. With the first slot at 3, "hp" in
// row 9 must be slot 12. A row left out, doubled or swapped breaks the sequence and stops the
// build.
constexpr bool playerSlotsInOrder() {
    for (int i = 0; i < EVENT_PLAYER_FIELD_NUM; ++i)
        if (kPlayerFields[i].slot != CHAR_WHICHTYPE + i) return false;
    return true;
}
// A hand-written length count, because std::strlen is not constexpr and could not be used portably
// inside a static_assert. The terminator is not counted, so "lv" gives 2.
constexpr int nameLength(const char* s) {
    int n = 0;
    while (s[n] != '\0') ++n;
    return n;
}
// Works for either table, since it needs only a row type with a name member; N is deduced from the
// array. A name as long as EVENT_FIELD_NAME_SIZE is already refused because its terminator needs a
// byte too. This is the same limit NPC_EventCutFieldName applies, so a longer name in a table
// could never be matched.
template <typename Row, int N>
constexpr bool namesFit(const Row (&rows)[N]) {
    for (const Row& r : rows)
        if (nameLength(r.name) >= EVENT_FIELD_NAME_SIZE) return false;
    return true;
}
// The header's count is the loop bound of playerSlotsInOrder and of the player lookup. A larger
// count would run past the table, a smaller one would leave the last names unreachable.
static_assert(sizeof kPlayerFields / sizeof kPlayerFields[0] == EVENT_PLAYER_FIELD_NUM);
// The item search walks the array itself and does not use this count; the check keeps the header's
// number in step when a row is added or removed.
static_assert(sizeof kItemFields / sizeof kItemFields[0] == EVENT_ITEM_FIELD_NUM);
static_assert(playerSlotsInOrder(), "the player names follow the slots from 3 without a gap");
// Row 47 is the last one a pet lookup reaches, and 3 + 47 = 50. If the pet count or the rows
// before this one change, the build stops here instead of quietly giving pets other fields.
static_assert(kPlayerFields[EVENT_PET_FIELD_NUM - 1].slot == CHAR_THANKFLOWER, "pets stop at slot 50");
static_assert(namesFit(kPlayerFields) && namesFit(kItemFields));

// Searches the first count rows and returns the stored slot, or -1 for an unknown name. The count
// must not exceed the table size. It is also what separates pets from players: "gold" stands in
// row 54, so a search of 48 rows does not find it.
int findCharaField(const char* name, int count) {
    for (int i = 0; i < count; ++i)
        if (std::strcmp(kPlayerFields[i].name, name) == 0) return kPlayerFields[i].slot;
    return -1;
}

// Returns the field as an int so that -1 can mean "no such name". Callers test for a negative
// result, which leaves 0 usable as a field number.
int findItemField(const char* name) {
    for (const ItemFieldName& row : kItemFields)
        if (std::strcmp(row.name, name) == 0) return row.field;
    return -1;
}

}  // namespace

// Copies the text up to the next operator or comma into name, which must hold
// EVENT_FIELD_NAME_SIZE bytes, and moves the cursor. An operator stays for the caller to parse, a
// comma is skipped: "lv>=10" gives "lv" and leaves ">=10", while "remain,5" gives "remain" and
// leaves "5". On a 0 return neither name nor cursor has changed.
int NPC_EventCutFieldName(const char** cursor, char* name) {
    const char* p = *cursor;
    // The scan tests for the end of the string before it calls strchr, because strchr also finds
    // the terminator of its own list and would take a zero byte for a delimiter.
    const char* end = p;
    while (*end != '\0' && std::strchr("!*+-/<=>,", *end) == nullptr) ++end;
    const size_t length = static_cast<size_t>(end - p);
    // A name must be followed by a delimiter, so one that runs to the end of the line is refused.
    // So is one that would leave no room for the terminator. An empty name passes, as in "=5", and
    // is then turned down by the lookups, since no row has an empty name.
    if (*end == '\0' || length >= static_cast<size_t>(EVENT_FIELD_NAME_SIZE)) return 0;
    std::memcpy(name, p, length);
    name[length] = '\0';
    *cursor = *end == ',' ? end + 1 : end;
    return 1;
}

// Returns the character slot, not the row number or the value, and -1 when the name is unknown. No
// script error is printed here, so reporting is up to the caller.
int NPC_EventFindPlayerField(const char* name) {
    return findCharaField(name, EVENT_PLAYER_FIELD_NUM);
}

// Uses the player table cut off after "thankflower". A name that only players have gives -1, just
// like a misspelt one.
int NPC_EventFindPetField(const char* name) {
    return findCharaField(name, EVENT_PET_FIELD_NUM);
}

namespace {

// The item of the talker's first bag slot and the item field named `name`; false, after the script
// error, when there is no such item or field.
bool firstBagItemField(Chara* talker, const char* name, int* index, int* field) {
    *index = CHAR_CheckCharPointer(talker) ? CHAR_getItemIndex(kSrc, __LINE__, talker, kFirstBagSlot) : -1;
    // The talker is checked before the slot is read, and a failed check counts as having no item.
    // The item is tested before the name, so when both are wrong only the missing item is
    // reported.
    if (*index < 0) {
        NPC_EventScriptError(kMsgNoItem);
        return false;
    }
    *field = findItemField(name);
    // By now index holds a slot's item number, but whether that item is in use has not been
    // tested; both callers do that with ITEM_CHECKINDEX before touching the item.
    if (*field < 0) {
        NPC_EventScriptError(kMsgBadField);
        return false;
    }
    return true;
}

}  // namespace

// Returns 0 with value untouched when the item or the name is missing, the script error being
// printed already. An index that is not in use is no failure here: the call returns 1 and value
// becomes -1.
int NPC_EventGetItemField(Chara* talker, const char* name, int* value) {
    int index = -1, field = -1;
    if (!firstBagItemField(talker, name, &index, &field)) return 0;
    *value = ITEM_CHECKINDEX(kSrc, __LINE__, index) ? ITEM_getInt(index, field) : -1;
    return 1;
}

// Returns 1 only after the write. A 0 can mean a missing item or name, already reported as a
// script error, or an index not in use, for which nothing has been printed by this function.
int NPC_EventSetItemField(Chara* talker, const char* name, int value) {
    int index = -1, field = -1;
    if (!firstBagItemField(talker, name, &index, &field)) return 0;
    // An index not in use is not written; the caller tells the store failed.
    if (!ITEM_CHECKINDEX(kSrc, __LINE__, index)) return 0;
    // The value is passed on as given, with no range check against the field, so limits have to be
    // applied before the call.
    ITEM_setInt(index, field, value);
    return 1;
}

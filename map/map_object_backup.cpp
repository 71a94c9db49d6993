// The floor object backup: items, gold and pets lying on floors are kept in no database, so they
// are written to "itemgold" (map sets 0, 1, 4, 5) and "guilditemgold" (guild rooms) every minute and
// at shutdown, and read back at start. House floors are never backed up.

#include "map/map_object_backup.h"

#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

#include "char/char_base.h"
#include "char/char_keys.h"
#include "char/char_loop.h"
#include "char/char_save.h"
#include "char/char_services.h"
#include "char/char_view.h"
#include "core/console.h"
#include "core/data_lines.h"
#include "core/server.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "core/util.h"
#include "ext/ext_data.h"
#include "item/item.h"
#include "map/map_services.h"
#include "platform/clock.h"

namespace {

// Stores by walking the object table once and turning each floor object into one text line, and
// restores by splitting each line into a tag, a position and a payload that the item, gold or pet
// rebuild turns back into an object. Two flags record which kind has been read back. They pick the
// name a store writes to, and the periodic step does nothing until both are set, so both restores
// have to run before regular backups begin. A line is restored only if MAP_walkAble accepts its
// position.
constexpr const char* kUnit = "map/map_object_backup";
constexpr const char* kItemFile = "itemgold";
constexpr const char* kGuildFile = "guilditemgold";
constexpr int kMsgStoreStart = 215;
constexpr int kMsgStoreEndDated = 217;
constexpr int kMsgStoreEnd = 218;
constexpr int kMsgNotRestoredHead = 1375;
constexpr int kMsgNotSaved = 1376;
constexpr int kMsgSavedAs = 1377;
// The same value serves as the restore kind for guild rooms, which restoredFlag and
// OBJECT_restoreItemGold test as a plain 2.
constexpr int kMapSetGuildRoom = 2;
constexpr int kMapSetHouse = 3;
constexpr int kPetResting = 3;
constexpr int kDungeonItemBoxA = 18002;
constexpr int kDungeonItemBoxB = 18003;
constexpr int kPairMax = 63;  // bytes of a key or a value of the position fields

// Both flags start false, so a store that runs before a restore goes to the "_extra" name of that
// file.
bool g_restoredMaps = false;
bool g_restoredGuildRooms = false;
int32_t g_lastBackupTime = 0;  // NowTime seconds of the last backup

// Returns a reference so that one function serves both reading and setting. Every kind other than
// 2 counts as the map sets.
bool& restoredFlag(int kind) {
    return kind == 2 ? g_restoredGuildRooms : g_restoredMaps;
}

// The path the backup of one file goes to: its normal name, or its "_extra" name while that file
// has not been read back yet, so an early stop never overwrites the last good backup.
std::string backupPath(const char* name, bool restored) {
    char normal[512];
    std::snprintf(normal, sizeof normal, "%s/%s", SetupConfig.storedir, name);
    if (restored) return normal;
    char extra[512];
    std::snprintf(extra, sizeof extra, "%s/%s_extra", SetupConfig.storedir, name);
    CONSOLE_printf("%s", TRANSLATE_getText(kMsgNotRestoredHead));
    CONSOLE_printf("%s", TRANSLATE_format(nullptr, 0, kMsgNotSaved, normal));
    CONSOLE_printf("%s", TRANSLATE_format(nullptr, 0, kMsgSavedAs, extra));
    return extra;
}

void reportCannotOpen(const std::string& path) {
    CONSOLE_printf("\n\n---- ERR:Can't open backup file(%s) ----- \n\n", path.c_str());
}

// A 64-bit number needs at most 19 digits and a sign, so 24 bytes suffice and the conversion
// cannot fail. to_chars writes no terminator, which is why the length is passed on.
void appendNumber(std::string& out, long long value) {
    char digits[24];
    const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, static_cast<size_t>(end - digits));
}

// "<tag>|x=%d|y=%d|mapid=%d|floor=%d|time=%lld|", built by hand: it is written for every object.
void appendHead(std::string& out, const char* tag, const ObjectRecord& o, int mapid) {
    out += tag;
    out += "|x=";
    appendNumber(out, o.x);
    out += "|y=";
    appendNumber(out, o.y);
    out += "|mapid=";
    appendNumber(out, mapid);
    out += "|floor=";
    appendNumber(out, o.floor);
    out += "|time=";
    // The time fills the fifth field, and splitLine needs its bar to find the payload. No restore
    // uses its value.
    appendNumber(out, static_cast<long long>(o.deltime));
    out += '|';
}

// All checks come before the head is written, so an index that is out of range or not in use adds
// nothing rather than half a line.
void appendItem(std::string& out, const ObjectRecord& o) {
    const int item = o.index;
    if (item <= 0 || item >= ITEM_itemNum || !ITEM_itemArray[item].used) return;
    appendHead(out, "ITEM", o, o.mapid);
    out += ITEM_makeItemString(&ITEM_itemArray[item].part, item);
    out += '\n';
}

// For gold the object's index field is the amount itself, not an index into a table, so there is
// nothing to look up.
void appendGold(std::string& out, const ObjectRecord& o) {
    appendHead(out, "GOLD", o, o.mapid);
    appendNumber(out, o.index);
    out += '\n';
}

// Objects of the character type that are not pets are left out, as are pets in the resting status.
// The restore treats both tags alike and takes the mail mode from the pet's data instead.
void appendPet(std::string& out, const ObjectRecord& o) {
    Chara* pet = CHAR_getCharPointer(o.index);
    if (!pet || pet->data[CHAR_WHICHTYPE] != CHAR_TYPEPET) return;
    if (pet->data[CHAR_PET_DEPARTUREBATTLESTATUS] == kPetResting) return;
    appendHead(out, pet->data[CHAR_PET_MAILMODE] != 0 ? "PETM" : "CHAR", o, o.mapid);
    out += CHAR_makeSaveString(pet);
    // The save string may already end its line. Since the head was appended above, the text is not
    // empty here and back() is valid.
    if (out.back() != '\n') out += '\n';
}

// Writes the whole text at once and closes the file; false on any failure.
bool writeWhole(FILE* f, const std::string& text) {
    // The file is closed even after a short write. Buffered bytes may fail only when they are
    // flushed at the close, so both results count. An empty text succeeds and leaves an empty
    // file.
    const bool wrote = text.empty() || std::fwrite(text.data(), 1, text.size(), f) == text.size();
    const bool closed = std::fclose(f) == 0;
    return wrote && closed;
}

// ---- restore -----------------------------------------------------------------------------------

int32_t clampedInt(std::string_view text) {
    // strtoll needs a terminated string, which a view does not promise, hence the copy.
    // "99999999999" gives 2147483647, "12abc" gives 12, and text that starts with no number gives
    // 0.
    const std::string s(text);
    const long long v = std::strtoll(s.c_str(), nullptr, 10);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// The tag and the payload are views into the line that was split and own nothing, so they must be
// used up before that text changes.
struct BackupLine {
    std::string_view tag;
    int32_t x = 0, y = 0, mapid = 0, floor = 0;
    std::string_view payload;
};

// Splits a line into its tag, the four position fields and the payload after the sixth '|';
// false for a line with fewer than six '|'.
bool splitLine(std::string_view line, BackupLine& out) {
    // In "ITEM|x=5|y=7|mapid=0|floor=1000|time=0|abc" the bars are at 4, 8, 12, 20, 31 and 38, so
    // the payload starts at 39. Bars after the sixth are not looked for and stay part of the
    // payload.
    size_t bars[6];
    size_t from = 0;
    for (size_t& bar : bars) {
        bar = line.find('|', from);
        if (bar == std::string_view::npos) return false;
        from = bar + 1;
    }
    out.tag = line.substr(0, bars[0]);
    // The five pairs between the bars are matched by key, not by place. A pair without '=', with
    // an overlong part or with another key is passed over, and a position field that is not given
    // stays 0.
    for (int f = 0; f < 5; ++f) {
        const std::string_view pair = line.substr(bars[f] + 1, bars[f + 1] - bars[f] - 1);
        const size_t eq = pair.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view key = pair.substr(0, eq);
        const std::string_view value = pair.substr(eq + 1);
        if (key.size() > kPairMax || value.size() > kPairMax) continue;
        if (key == "x")
            out.x = clampedInt(value);
        else if (key == "y")
            out.y = clampedInt(value);
        else if (key == "mapid")
            out.mapid = clampedInt(value);
        else if (key == "floor")
            out.floor = clampedInt(value);
    }
    out.payload = line.substr(bars[5] + 1);
    return true;
}

// Gives back an entry read from a line that never became an item in play (not yet in use).
void returnUnplacedItem(int item) {
    ExtData_clear(ITEM_itemArray[item].extData);
    ITEM_releaseItemIndex(kUnit, __LINE__, item);
}

// The undo depends on how far the item got: until ITEM_initItem succeeds the entry goes back
// through returnUnplacedItem, and after that it must be removed with ITEM_deleteItem.
void restoreItem(const BackupLine& l) {
    const std::string payload(l.payload);
    const int item = ITEM_makeItemFromString(payload.c_str());
    if (item < 0) return;
    // Read from the record itself: the entry counts as in use only after its init hook below.
    const int itemId = ITEM_itemArray[item].part.data[ITEMSET_ID];
    // These two items are dropped on map set 1 only; on other map sets they are restored like any
    // item.
    if ((itemId == kDungeonItemBoxA || itemId == kDungeonItemBoxB) && l.mapid == 1) {
        CONSOLE_printf("Dungeon ItemBox Break(%d:%d:%d:%d) \n", 1, l.floor, l.x, l.y);
        returnUnplacedItem(item);
        return;
    }
    if (!ITEM_initItem(item)) {
        returnUnplacedItem(item);
        return;
    }
    const ObjectRecord templ = OBJECT_makeAt(OBJTYPE_ITEM, item, l.mapid, l.floor, l.x, l.y);
    const int obj = OBJECT_addObject(&templ);
    if (obj < 0) {
        CONSOLE_printf("Can't restore Item( %d:%d:%d:%d)(%d:%s) \n", l.mapid, l.floor, l.x, l.y, itemId,
                       ITEM_getTrueName(item));
        ITEM_deleteItem(item, kUnit, __LINE__);
        return;
    }
    // An item on the floor has no owner. It gets the index of its object, as the object already
    // holds the index of the item.
    ITEM_setCharPointer(item, nullptr);
    ITEM_setWorkObjIndex(item, obj);
}

void restoreGold(const BackupLine& l) {
    // A pile of no gold, or of less than none (an edited file), would take gold from whoever picks it up.
    const int amount = clampedInt(l.payload);
    if (amount <= 0) return;
    const ObjectRecord templ = OBJECT_makeAt(OBJTYPE_GOLD, amount, l.mapid, l.floor, l.x, l.y);
    if (OBJECT_addObject(&templ) < 0)
        CONSOLE_printf("Can't restore Gold( %d:%d:%d:%d ) \n", l.mapid, l.floor, l.x, l.y);
}

// One "key:value" item of a pet save text onto the pet; false for a key no pet has.
bool applyPetItem(Chara* pet, const std::string& key, std::string& value) {
    // Key number i of a table belongs to data field FIRST + i, so the order of the key tables and
    // the order of the data fields must change together.
    for (int i = 0; i < CHAR_COMMON_NUM; ++i)
        if (key == CHAR_commonSaveKeys[i].key) {
            pet->data[CHAR_COMMON_FIRST + i] = clampedInt(value);
            return true;
        }
    for (int i = 0; i < CHAR_PET_NUM; ++i)
        if (key == CHAR_petSaveKeys[i].key) {
            pet->data[CHAR_PET_FIRST + i] = clampedInt(value);
            return true;
        }
    for (int s = 0; s < 5; ++s)
        if (key == CHAR_petStringKeys[s]) {
            // Unescapes inside the caller's string, which is why the value comes in by a non-const
            // reference.
            UTIL_unescapeField(value.data());
            strcpysafe(kUnit, __LINE__, CHAR_getChar(pet, s), CHAR_STRING_LEN, value.c_str());
            return true;
        }
    CharaPetSkills* sk = CHAR_getPetSkills(pet);
    // Accepts psk0 to psk9. The item "psk3:120:7" arrives as key "psk3" and value "120:7", and
    // sets techId[3] to 120 and techSeqNo[3] to 7.
    if (key.size() == 4 && key.compare(0, 3, "psk") == 0 && key[3] >= '0' && key[3] <= '9') {
        int id = 0, seq = 0;
        if (std::sscanf(value.c_str(), "%d:%d", &id, &seq) != 2) {
            CONSOLE_printf("%s:%d petskill recover err\n", kUnit, __LINE__);
            // The key itself is known, so true is returned and the caller does not report it a
            // second time as unknown.
            return true;
        }
        if (sk) {
            sk->techId[key[3] - '0'] = id;
            sk->techSeqNo[key[3] - '0'] = seq;
        }
        return true;
    }
    if (key == "mwg") {
        pet->data[CHAR_PET_MAXWEIGHT] = clampedInt(value);
        return true;
    }
    // Accepts alp0 to alp4, stored in five consecutive fields from CHAR_PET_ALLOC on.
    if (key.size() == 4 && key.compare(0, 3, "alp") == 0 && key[3] >= '0' && key[3] <= '4') {
        pet->data[CHAR_PET_ALLOC + (key[3] - '0')] = clampedInt(value);
        return true;
    }
    if (key == "uuid") {
        if (sk) strcpysafe(kUnit, __LINE__, sk->uuid, sizeof sk->uuid, value.c_str());
        return true;
    }
    if (key == "json") {
        ExtData_fromBson(CHAR_getExtData(pet), value.c_str());
        return true;
    }
    return false;
}

void fillPetFromText(Chara* pet, std::string_view text) {
    size_t from = 0;
    while (from < text.size()) {
        size_t bar = text.find('|', from);
        // The extension text may hold '|' itself: it is the last item and runs to the end, less the
        // '|' the writer puts after it.
        if (text.compare(from, 5, "json:") == 0) bar = text.back() == '|' ? text.size() - 1 : text.size();
        // The last item may lack a closing bar. It then runs to the end, and the next start lies
        // past the size, which ends the loop.
        if (bar == std::string_view::npos) bar = text.size();
        const std::string_view item = text.substr(from, bar - from);
        from = bar + 1;
        if (item.empty()) continue;
        // Only the first colon separates key and value, so values such as the skill pairs may hold
        // colons themselves.
        const size_t colon = item.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string key(item.substr(0, colon));
        std::string value(item.substr(colon + 1));
        if (!applyPetItem(pet, key, value))
            CONSOLE_yellow("%s:%d ??? : %s[%s]\n", kUnit, __LINE__, key.c_str(), value.c_str());
    }
}

// The entry is cleared and initialised before the text is laid over it, so keys the text lacks
// keep their initial values. Each failure after the entry is taken frees it again.
void restorePet(const BackupLine& l) {
    if (l.payload.empty()) return;
    Chara* pet = CHAR_takeFreeEntry(1);
    if (!pet) {
        CONSOLE_yellow("%s:%d err:\n", kUnit, __LINE__);
        return;
    }
    CHAR_clearChara(pet);
    CHAR_initChara(pet, CHAR_TYPEPET);
    fillPetFromText(pet, l.payload);
    // Set again after the text, so the entry stays a pet whatever type the line carried.
    pet->data[CHAR_WHICHTYPE] = CHAR_TYPEPET;
    // Has to follow the text, which supplies the mail mode, and is done before the init callbacks
    // run.
    if (pet->data[CHAR_PET_MAILMODE] != 0)
        CHAR_setCallback<CharLoopFunc>(pet, CHAR_LOOPFUNC_PTR, PETMAIL_Proc);
    if (!CHAR_runInitCallbacks(pet)) {
        CONSOLE_yellow("%s:%d err: init error\n", kUnit, __LINE__);
        CHAR_freeChara(pet);
        return;
    }
    const ObjectRecord templ =
        OBJECT_makeAt(OBJTYPE_CHARA, pet->data[CHAR_INDEX], l.mapid, l.floor, l.x, l.y);
    const int obj = OBJECT_addObject(&templ);
    if (obj < 0) {
        CONSOLE_printf("Can't restore Char( %d:%d:%d:%d )(%s) \n", l.mapid, l.floor, l.x, l.y,
                       CHAR_getChar(pet, 0));
        CHAR_freeChara(pet);
        return;
    }
    // The position comes from the head of the line and replaces whatever the pet's own text said.
    // Loyalty and keep-still are likewise set to fixed values, and the parameters are updated
    // last, when all fields are final.
    pet->data[CHAR_MAPID] = l.mapid;
    pet->data[CHAR_FLOOR] = l.floor;
    pet->data[CHAR_X] = l.x;
    pet->data[CHAR_Y] = l.y;
    pet->data[CHAR_OBJINDEX] = obj;
    pet->data[CHAR_PET_LOYALTY] = 100;
    pet->data[CHAR_PET_KEEPSTILL] = 1;
    CHAR_updateParameters(pet);
}

}  // namespace

void OBJECT_noteItemGoldRestored(int kind) {
    restoredFlag(kind) = true;
}

int OBJECT_itemGoldRestored() {
    return g_restoredMaps && g_restoredGuildRooms ? 1 : 0;
}

int OBJECT_isItemGoldRestored(int kind) {
    return restoredFlag(kind) ? 1 : 0;
}

void OBJECT_resetItemGoldRestored() {
    g_restoredMaps = g_restoredGuildRooms = false;
    g_lastBackupTime = 0;
}

void OBJECT_backupItemGoldStep() {
    // With a last backup at 1000, second 1059 still returns and second 1060 stores. The time is
    // noted even when the store failed, so the next try also waits a minute.
    if (!OBJECT_itemGoldRestored() || g_lastBackupTime + 59 >= NowTime.sec) return;
    OBJECT_storeItemGold();
    g_lastBackupTime = NowTime.sec;
}

void OBJECT_storeItemGold() {
    // Each file chooses its name by its own flag, so one may go to the normal name while the other
    // goes to "_extra".
    const std::string itemPath = backupPath(kItemFile, g_restoredMaps);
    const std::string guildPath = backupPath(kGuildFile, g_restoredGuildRooms);
    // Both files are written under temporary names and renamed only when both are complete, so a
    // failure leaves the previous backup whole.
    const std::string itemTemp = itemPath + ".tmp";
    const std::string guildTemp = guildPath + ".tmp";
    FILE* itemFile = std::fopen(itemTemp.c_str(), "wb");
    if (!itemFile) {
        reportCannotOpen(itemPath);
        return;
    }
    FILE* guildFile = std::fopen(guildTemp.c_str(), "wb");
    if (!guildFile) {
        reportCannotOpen(guildPath);
        std::fclose(itemFile);
        std::remove(itemTemp.c_str());
        return;
    }
    CONSOLE_printf("%s", TRANSLATE_getText(kMsgStoreStart));
    // The buffers keep their capacity between calls, so a repeated backup seldom has to grow them.
    thread_local std::string itemText, guildText;
    itemText.clear();
    guildText.clear();
    for (int i = 0; i < ObjectTableNum; ++i) {
        const ObjectRecord& o = ObjectTable[i];
        if (o.type != OBJTYPE_CHARA && o.type != OBJTYPE_ITEM && o.type != OBJTYPE_GOLD) continue;
        if (o.mapid == kMapSetHouse) continue;
        std::string& out = o.mapid == kMapSetGuildRoom ? guildText : itemText;
        if (o.type == OBJTYPE_ITEM) {
            // Items are written for map sets 0, 2 and 4 only, while gold and pets are written for
            // every set except the houses.
            if (o.mapid == kMapSetGuildRoom || o.mapid == 0 || o.mapid == 4) appendItem(out, o);
        } else if (o.type == OBJTYPE_GOLD) {
            appendGold(out, o);
        } else {
            appendPet(out, o);
        }
    }
    // Both writes run whatever the first one gives, so both files are closed before anything is
    // renamed or removed.
    const bool itemOk = writeWhole(itemFile, itemText);
    const bool guildOk = writeWhole(guildFile, guildText);
    const bool itemMoved = itemOk && guildOk && std::rename(itemTemp.c_str(), itemPath.c_str()) == 0;
    const bool guildMoved = itemMoved && std::rename(guildTemp.c_str(), guildPath.c_str()) == 0;
    if (!guildMoved) {
        // Names the file that failed first. If the item text was written but the guild text was
        // not, no rename was tried and guildPath is reported.
        reportCannotOpen(!itemOk || (guildOk && !itemMoved) ? itemPath : guildPath);
        std::remove(itemTemp.c_str());
        std::remove(guildTemp.c_str());
        return;
    }
    struct tm local {};
    PLATFORM_localTime(NowTime.sec, &local);
    // The dated message appears only in minutes divisible by ten: at 12:40 it is printed, at 12:41
    // the plain one is.
    if (local.tm_min % 10 == 0)
        CONSOLE_printf("%s", TRANSLATE_format(nullptr, 0, kMsgStoreEndDated, local.tm_mon + 1, local.tm_mday,
                                              local.tm_hour, local.tm_min));
    else
        CONSOLE_printf("%s", TRANSLATE_getText(kMsgStoreEnd));
}

int OBJECT_restoreItemGold(int kind) {
    char path[512];
    std::snprintf(path, sizeof path, "%s/%s", SetupConfig.storedir, kind == 2 ? kGuildFile : kItemFile);
    FILE* f = std::fopen(path, "rb");
    // No file means nothing to restore, which counts as done; otherwise the periodic backup would
    // never start.
    if (!f) {
        OBJECT_noteItemGoldRestored(kind);
        return 1;
    }
    DataLineReader reader(f);
    while (reader.nextLine()) {
        std::string_view line(reader.text());
        const size_t end = line.find_first_of("\r\n");
        if (end != std::string_view::npos) line = line.substr(0, end);
        BackupLine l;
        if (!splitLine(line, l)) continue;
        const bool item = l.tag == "ITEM", gold = l.tag == "GOLD", pet = l.tag == "CHAR" || l.tag == "PETM";
        if (!item && !gold && !pet) continue;
        // An object whose cell can no longer be walked on is dropped here and will be absent from
        // the next backup too.
        if (!MAP_walkAble(l.mapid, l.floor, l.x, l.y)) continue;
        if (item)
            restoreItem(l);
        else if (gold)
            restoreGold(l);
        else
            restorePet(l);
    }
    std::fclose(f);
    // Set only after the whole file has been read, because from here on a store may replace that
    // file.
    OBJECT_noteItemGoldRestored(kind);
    return 1;
}

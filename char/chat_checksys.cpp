// The game masters' consistency check: the world object table against the character and item tables,
// two characters on one object or one connection, and characters outside their kind's range of the
// table, every mismatch written with dumps of the records involved to the report file.

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_services.h"
#include "char/chat_magic.h"
#include "core/console.h"
#include "core/game_rules.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "item/item.h"
#include "map/map_object.h"

namespace {

// Cross-checks linked tables from both ends. One pass starts at each world object and follows its
// index to an item, an amount of gold or a character; the other starts at each character in use
// and follows its object index back, also comparing it with the other characters. Both passes
// write through one Report, which holds the open file and the running error count, and each record
// dump is gathered in a Dump before it is written out. The command opens the file, runs the object
// pass and then the character pass, closes the file and answers with the count. Apart from the
// report, nothing in the tables is changed.
constexpr int kMsgCannotOpen = 613;  // "无法打开检查记录文件。"
constexpr size_t kDumpSize = 65536;
// Pool pets are dumped in whole pages of this many, so the dump shows a multiple of 5 unless the
// array limit stops it first.
constexpr int kDumpPoolPetsPerPage = 5;
constexpr int kDumpPoolItemsPerPage = 20;
constexpr int kPetSkillsDumped = 10;
constexpr const char* kRule =
    "-----------------------------------------------------------------------";  // 71 dashes

// A dump text of at most 64 KiB. A value that would pass the end ends its section: the rest of the
// section is left out and the console says so; the next section starts again.
class Dump {
  public:
    // Clears only the cut mark, not the length used, so a section that follows a cut one can still
    // add text if its values fit in what is left.
    void section() { cut_ = false; }
    // Formats one value and appends it whole or not at all. Once a value has been refused, later
    // calls do nothing until section() is called, so the console gets one line for each cut
    // section rather than one for each value.
    void add(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        if (cut_) return;
        // A single value is limited to 511 bytes here; a longer string is shortened, not refused.
        char chunk[512];
        va_list ap;
        va_start(ap, fmt);
        const int n = std::vsnprintf(chunk, sizeof chunk, fmt, ap);
        va_end(ap);
        if (n < 0) return;
        // vsnprintf returns the length the full text would have had, so it must be brought down to
        // what chunk really holds before it is used as a copy length.
        const size_t len = static_cast<size_t>(n) < sizeof chunk ? static_cast<size_t>(n) : sizeof chunk - 1;
        // The comparison is >= to keep one byte for the terminator: with 65530 bytes used, 5 more
        // are accepted and the terminator lands at index 65535, while 6 more are refused.
        if (used_ + len >= kDumpSize) {
            cut_ = true;
            CONSOLE_printf("%s:%d err: buffer over\n", __FILE__, __LINE__);
            return;
        }
        std::memcpy(text_ + used_, chunk, len);
        used_ += len;
        text_[used_] = '\0';
    }
    // Both ends are included, and the slots are taken by number, so a dump range covers whatever
    // lies between its two constants. Reordering the slot constants changes what is printed.
    void slots(const Chara* c, int first, int last) {
        for (int s = first; s <= last; ++s) add("%d\t", c->data[s]);
    }
    const char* text() const { return text_; }

  private:
    char text_[kDumpSize] = "";
    size_t used_ = 0;
    bool cut_ = false;
};

// Writes to a file it does not own: the command that opened the file must keep it open while the
// report is in use and close it afterwards.
class Report {
  public:
    explicit Report(FILE* f) : f_(f) {}
    // Counts error lines, not faulty records: a fault seen from two sides adds two.
    int errors = 0;

    void line(const char* text) { std::fputs(text, f_); }
    // The format goes straight to fprintf, so it must be a fixed text that matches the arguments;
    // data belongs in the arguments.
    template <typename... A>
    void error(const char* fmt, A... a) {
        std::fprintf(f_, fmt, a...);
        ++errors;
    }
    // Accepts an index outside the table and prints a line of -1 values for it. The character pass
    // depends on this, since it reports object indexes that have just failed the range test.
    void object(int i) {
        if (!ObjectTable || i < 0 || i >= ObjectTableNum) {
            std::fprintf(f_, "type: [%d] index: [%d] mapid[%d] fl[%d] x[%d] y[%d]\n", -1, -1, -1, -1, -1, -1);
            return;
        }
        const ObjectRecord& o = ObjectTable[i];
        std::fprintf(f_, "type: [%d] index: [%d] mapid[%d] fl[%d] x[%d] y[%d]\n", o.type, o.index, o.mapid,
                     o.floor, o.x, o.y);
    }
    void item(int index);
    void chara(const Chara* c);

  private:
    // The dump is passed as an argument rather than as the format, so a percent sign in a
    // character or item name is printed as it is.
    void write(const Dump& d, const char* tail) { std::fprintf(f_, "\n%s\n%s%s\n", d.text(), tail, kRule); }
    FILE* f_;
};

void Report::item(int index) {
    // Index 0 counts as outside the table, like a negative one.
    const bool inRange = ITEM_itemArray && index > 0 && index < ITEM_itemNum;
    const ItemPart* part = inRange ? &ITEM_itemArray[index].part : nullptr;
    const bool used = inRange && ITEM_itemArray[index].used;
    Dump dump;
    Dump* d = &dump;
    d->add("item%s\n", kRule);
    d->add("intdata: \n");
    // A slot not in use gives -1 for each number and empty strings below, while the three work
    // values are still read as long as the index is in range.
    for (int f = 0; f < ITEM_DATAINTNUM; ++f) d->add("%d\t", used ? part->data[f] : -1);
    d->section();
    d->add("\nworkintdata: \n");
    d->add("%d\t%d\t%d\t", part ? part->worldObjIndex : -1, part ? part->lifeState : -1,
           part ? part->equipped : -1);
    d->section();
    d->add("\nchardata: \n");
    for (int s = 0; s < ITEM_DATACHARNUM; ++s) d->add("%s\t", used ? part->str[s] : "");
    write(*d, "item");
}

// Dumps the slots common to all kinds, then those of the character's own kind, then items and
// flags, and last the extra records of players or pets. The same slot numbers can serve different
// kinds, so the kind decides which ranges and strings are read.
void Report::chara(const Chara* c) {
    Dump d;
    const int kind = c->data[CHAR_WHICHTYPE];
    d.add("char%s\n", kRule);
    d.add("index: %d\n", c->data[CHAR_INDEX]);
    d.add("makeseq: %d\n", c->data[CHAR_MAKESEQ]);
    d.section();
    d.add("intdata: \n");
    d.slots(c, CHAR_WHICHTYPE, CHAR_THANKFLOWER);
    d.section();
    d.add("\nworkdata: \n");
    d.slots(c, CHAR_BATTLEMODE, CHAR_BATTLEENTRY_PTR + 1);
    d.section();
    switch (kind) {
        case CHAR_TYPEPLAYER:
            d.add("\nplayer intdata: \n");
            d.slots(c, CHAR_DATAPLACENUMBER, CHAR_ORIGINALIMAGENUMBER);
            d.section();
            d.add("\nplayer workdata: \n");
            d.slots(c, CHAR_FD, CHAR_NEWBIE);
            d.section();
            d.add("\nplayer chardata: \n");
            for (int s = CHAR_NAME; s <= CHAR_CDKEY; ++s) d.add("%s\t", CHAR_getChar(c, s));
            break;
        case CHAR_TYPEPET:
            d.add("\npet intdata: \n");
            d.slots(c, CHAR_PET_OWNERREGISTNUMBER, CHAR_PET_ROOMY);
            d.section();
            d.add("\npet workdata: \n");
            d.slots(c, CHAR_PET_LOYALTY, CHAR_INCENSESTEPS);
            d.section();
            d.add("\npet chardata: \n");
            for (int s = CHAR_NAME; s <= CHAR_OWNERCHARANAME; ++s) d.add("%s\t", CHAR_getChar(c, s));
            break;
        case CHAR_TYPEENEMY:
            d.add("\nenemy intdata: \n");
            d.slots(c, CHAR_ENEMY_DUELPOINT, CHAR_ENEMY_BASEID);
            d.section();
            d.add("\nenemy workdata: \n");
            d.slots(c, CHAR_ENEMY_PETFLG, CHAR_EFFECTBITS);
            break;
        default:
            d.add("\nnpc intdata: \n");
            d.slots(c, CHAR_DATAPLACENUMBER, CHAR_DATAPLACENUMBER);
            d.section();
            d.add("\nnpc workdata: \n");
            d.slots(c, CHAR_NPC_ARGUMENT_PTR, CHAR_INITFUNC_PTR - 1);
            d.section();
            d.add("\nnpc chardata: \n");
            d.add("%s\t", CHAR_getChar(c, CHAR_NAME));
            break;
    }
    // Also ends the last section of whichever case ran above, so a cut there does not suppress the
    // item list.
    d.section();
    d.add("\nitem: \n");
    const int32_t* items = &c->data[CHAR_ITEMINDEX];
    // Bounded twice: by the slot count in force and by the size of the array in the record.
    for (int s = 0; s < CHAR_itemSlotNum() && s < CHAR_ITEMSLOT_MAX; ++s) d.add("%d\t", items[s]);
    d.section();
    d.add("\nflgdata: \n");
    d.add("%d\t", c->data[CHAR_FLG]);
    if (kind == CHAR_TYPEPLAYER) {
        // A player without an extension record gets a shorter dump, not an error.
        if (const CharaPlayerExt* ext = CHAR_getPlayerExt(c)) {
            d.section();
            d.add("\npetpointer: \n");
            // Prints the addresses only; the pets themselves are not read, so a stale pointer does
            // no harm here.
            for (const Chara* p : ext->pets) d.add("%p\t", static_cast<const void*>(p));
            d.section();
            d.add("\npetseqno: \n");
            for (int seq : ext->petSeqNo) d.add("%d\t", seq);
            d.section();
            d.add("\npoolpetpointer: \n");
            // Integer division drops an incomplete page: with 12 pool pets there are 2 pages and
            // 10 entries are printed.
            const int pages = CHAR_poolPetNum() / kDumpPoolPetsPerPage;
            for (int i = 0; i < pages * kDumpPoolPetsPerPage && i < CHAR_MAXPOOLPETHAVE; ++i)
                d.add("%p\t", static_cast<const void*>(ext->poolPets[i]));
            d.section();
            d.add("\npoolitem: \n");
            // Rounded down to whole pages like the pets: 50 slots give 2 pages, so 40 entries.
            const int itemPages = CHAR_poolItemNum() / kDumpPoolItemsPerPage;
            for (int i = 0; i < itemPages * kDumpPoolItemsPerPage && i < CHAR_MAXPOOLITEMHAVE; ++i)
                d.add("%d\t", ext->poolItems[i]);
            d.section();
            d.add("\ntitle: ");
            for (int t : ext->titles) d.add("%d\t", t);
            d.section();
            d.add("\nskill: ");
            for (int s = 0; s < CHAR_MAXSKILLHAVE; ++s) {
                d.add("\nskill %d: \n", s);
                for (int v : ext->skills[s]) d.add("%d\t", v);
            }
            d.section();
            d.add("\naddress");
            for (int a = 0; a < ADDRESSBOOK_MAX; ++a) {
                const AddressBookEntry& e = ext->addressBook[a];
                d.add("\naddress %d: \n", a);
                // The precision limits each text to 32 bytes, so a field filled to its end without
                // a terminator is not read past that length.
                d.add("%d\t%d\t%d\t%d\t%.32s\t%.32s\t%.32s\t%d\t%d\t", e.level, e.graphicNo, e.registSeq,
                      e.registNumber, e.cdkey, e.charName, e.ownTitle, e.use, e.serverNumber);
            }
        }
    } else if (kind == CHAR_TYPEPET) {
        if (const CharaPetSkills* skills = CHAR_getPetSkills(c)) {
            d.section();
            d.add("\npetskill: \n");
            for (int i = 0; i < kPetSkillsDumped; ++i) d.add("%d\t", skills->techId[i]);
            d.section();
            d.add("\npetskillseq: \n");
            for (int i = 0; i < kPetSkillsDumped; ++i) d.add("%d\t", skills->techSeqNo[i]);
        }
    }
    write(d, "char");
}

// Gives null for a missing table, an index out of range or an unused slot, so callers can pass an
// index taken from an object record without testing it first.
const Chara* inUseChara(int index) {
    if (!CHAR_charaArray || index < 0 || index >= CHAR_charaNum) return nullptr;
    const Chara* c = &CHAR_charaArray[index];
    return c->data[CHAR_USE] ? c : nullptr;
}

void checkObjects(Report& r) {
    const int64_t goldMax = GAMERULES_goldCeiling();
    for (int i = 0; ObjectTable && i < ObjectTableNum; ++i) {
        const ObjectRecord& o = ObjectTable[i];
        switch (o.type) {
            case OBJTYPE_ITEM:
                // The index must pass this check before the item array is read with it on the next
                // line.
                if (ITEM_CHECKINDEX(__FILE__, __LINE__, o.index) == 1) {
                    // The link has to hold both ways: the object names the item, and the item must
                    // name this same object.
                    if (ITEM_itemArray[o.index].part.worldObjIndex == i) break;
                    r.error(
                        "err: object(item) does not match between item's objindex and object's index[%d]\n",
                        i);
                    r.object(i);
                    r.item(o.index);
                } else {
                    r.error("err: object(item) does not have instance of item[%d]\n", i);
                    r.object(i);
                }
                break;
            case OBJTYPE_GOLD:
                // For gold, the object's index field holds the amount rather than a table
                // position. Amounts from 1 to the ceiling pass; 0, negative and larger ones are
                // reported.
                if (o.index > 0 && o.index <= goldMax) break;
                r.error("err: object(gold) is over or less [%d]\n", i);
                r.object(i);
                break;
            case OBJTYPE_CHARA:
                if (const Chara* c = inUseChara(o.index)) {
                    if (c->data[CHAR_OBJINDEX] == i) break;
                    r.error(
                        "err: object(char) does not match between character's objindex and object's "
                        "index[%d]\n",
                        i);
                    r.object(i);
                    r.chara(c);
                } else {
                    r.error("err: object(char) does not have instance of character[%d]\n", i);
                    r.object(i);
                }
                break;
            default:
                break;
        }
    }
}

// The range of the table a kind belongs in: players first, then pets, then every other kind.
bool inKindRange(int i, int kind) {
    // With 100 players, 500 pets and 2000 others, players belong in 0-99, pets in 100-599 and
    // every other kind, enemies included, in 600-2599.
    const int pets = CHAR_playerNum + CHAR_petNum;
    if (kind == CHAR_TYPEPLAYER) return i < CHAR_playerNum;
    if (kind == CHAR_TYPEPET) return i >= CHAR_playerNum && i < pets;
    return i >= pets && i < pets + CHAR_otherNum;
}

void checkCharacters(Report& r) {
    for (int i = 0; CHAR_charaArray && i < CHAR_charaNum; ++i) {
        const Chara* c = inUseChara(i);
        if (!c) continue;
        const int obj = c->data[CHAR_OBJINDEX];
        // Characters with no world object, or not active, skip the object tests but still go
        // through the range test below.
        if (obj != -1 && c->data[CHAR_ACTIVE] == 1) {
            // Scans the whole table for each character, so a shared object is reported from both
            // sides: characters 3 and 7 give [3] [7] and later [7] [3], which counts as two
            // errors. The cost grows with the square of the table size.
            for (int j = 0; j < CHAR_charaNum; ++j) {
                const Chara* other = inUseChara(j);
                if (j == i || !other || other->data[CHAR_ACTIVE] != 1 || other->data[CHAR_OBJINDEX] != obj)
                    continue;
                r.error("err: some characters has same objindex [%d] [%d]\n", i, j);
                r.chara(c);
                r.chara(other);
            }
            // The range tests must come before the table is read, because the character's object
            // index may be anything here.
            if (!ObjectTable || obj < 0 || obj >= ObjectTableNum || ObjectTable[obj].index != i) {
                r.error(
                    "err: objindex(char) does not match between character's objindex and object's "
                    "index[%d]\n",
                    obj);
                r.object(obj);
                r.chara(c);
            }
        }
        const int kind = c->data[CHAR_WHICHTYPE];
        if (!inKindRange(i, kind)) {
            r.error("err: invalid character index point [%d]\n", i);
            r.chara(c);
        }
        if (kind != CHAR_TYPEPLAYER) continue;
        for (int j = 0; j < CHAR_charaNum; ++j) {
            const Chara* other = inUseChara(j);
            // Only the second player has to be active, so two active players on one connection are
            // reported twice, and an active and an inactive one once.
            if (j == i || !other || other->data[CHAR_ACTIVE] != 1 ||
                other->data[CHAR_WHICHTYPE] != CHAR_TYPEPLAYER || other->data[CHAR_FD] != c->data[CHAR_FD])
                continue;
            r.error("err: some player has same FD [%d] [%d]\n", i, j);
            r.chara(c);
            r.chara(other);
        }
    }
}

}  // namespace

void CHAR_CHAT_DEBUG_checksys(Chara* gm, const char*) {
    const char* path = SetupConfig.checksyslogfile;
    // Opening with "wb" empties an existing file, so each run replaces the report of the one
    // before.
    FILE* f = std::fopen(path, "wb");
    if (!f) {
        CHAR_sendSystemMessage(gm, TRANSLATE_getText(kMsgCannotOpen));
        return;
    }
    Report r(f);
    r.line("---- checking all objects...\n");
    checkObjects(r);
    r.line("---- It has checked all objects.\n");
    r.line("---- checking all characters...\n");
    checkCharacters(r);
    r.line("---- It has checked all characters.\n");
    // Closing flushes the report, so it is written out before the reply names the file.
    std::fclose(f);
    char reply[256];
    if (r.errors == 0)
        std::snprintf(reply, sizeof reply, "checksys is complete!  perfect! ");
    else
        std::snprintf(reply, sizeof reply, "There were %d errors!  It's detail is written to %s ", r.errors,
                      path);
    CHAR_sendSystemMessage(gm, reply);
}

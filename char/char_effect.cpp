// The floor effects: the effect table read at start-up, the per-second loop that starts and stops
// them on their floors, and the effects a player gets when it enters a floor.

#include "char/char_effect.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "char/char_base.h"
#include "char/char_services.h"
#include "core/alloc.h"
#include "core/console.h"
#include "core/data_lines.h"
#include "core/server.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "core/util.h"
#include "net/connect.h"
#include "net/kwel_send.h"
#include "platform/clock.h"

// Loads tab-separated rows into one table and judges each against the local clock. The loop
// compares that verdict with the row's `running` mark, so it acts only when a row begins or ends,
// and reaches the players standing on the floor at that moment. A player who enters later is
// served by CHAR_sendFloorEffects, which replays the rows active on its floor. Both paths also
// update the player's effect bits. Until the table is loaded its count is 0 and both find nothing
// to do.
EffectRow* EffectTable = nullptr;
int EffectTableNum = 0;

namespace {

constexpr const char* kUnit = "char/char_effect";
constexpr int kMsgEffectCount = 364;
constexpr int kEffectColumns = 9;
constexpr int kLoopEntryMax = 2047;

bool isAny(const char* list) {
    return std::strcmp(list, "*") == 0;
}

// One number of a list; false for an empty or malformed element, so such a list never matches.
bool parseNumber(const std::string& text, long long& out) {
    if (text.empty()) return false;
    // strtoll sets errno only on failure, so an old value has to be cleared first. The end check
    // then refuses tails such as "12a".
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || end == text.c_str() || *end != '\0') return false;
    out = v;
    return true;
}

// Compares element by element, so a malformed element is passed over and the rest still count:
// "3,,7" holds 7.
bool listHolds(const char* list, long long value) {
    if (isAny(list)) return true;
    const char* p = list;
    while (true) {
        const char* comma = std::strchr(p, ',');
        const std::string element(p, comma ? static_cast<size_t>(comma - p) : std::strlen(p));
        long long n = 0;
        if (parseNumber(element, n) && n == value) return true;
        if (!comma) return false;
        p = comma + 1;
    }
}

// A column as an int; numbers beyond 32 bits are held at the nearest end.
int32_t columnInt(std::string_view text) {
    // Copied because strtoll needs a terminated string, which a view into the line does not give.
    const std::string s(text);
    const long long v = std::strtoll(s.c_str(), nullptr, 10);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

void copyColumn(char* dst, std::string_view text) {
    const std::string s(text);
    strcpysafe(kUnit, __LINE__, dst, EFFECT_TEXTLEN, s.c_str());
}

// The effect number itself is the mask: effect 4 touches one bit, effect 3 touches two.
void applyBits(Chara* c, const EffectRow& row) {
    if (row.value != 0)
        c->data[CHAR_EFFECTBITS] |= row.effect;
    else
        c->data[CHAR_EFFECTBITS] &= ~row.effect;
}

// Slots of the character array can be free, so CHAR_USE is tested before the other fields mean
// anything.
bool standsOn(const Chara* c, int mapid, int floor) {
    return c->data[CHAR_USE] && c->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER && c->data[CHAR_MAPID] == mapid &&
           c->data[CHAR_FLOOR] == floor;
}

// What one pass of the loop learned about a floor and effect. Both flags can be set, since several
// rows may name the same pair.
struct LoopEntry {
    int32_t mapid, floor, effect;
    bool started, stopped;
};

LoopEntry* findEntry(LoopEntry* entries, int count, const EffectRow& row) {
    for (int i = 0; i < count; ++i)
        if (entries[i].floor == row.floor && entries[i].effect == row.effect) return &entries[i];
    return nullptr;
}

// Merges a row into its entry, adding one when there is none yet. With the array full the row is
// reported and dropped, so its end would not reach the second half of the loop.
void noteEntry(LoopEntry* entries, int& count, const EffectRow& row, bool started) {
    LoopEntry* e = findEntry(entries, count, row);
    if (!e) {
        if (count >= kLoopEntryMax) {
            CONSOLE_printf("err buffer over %s:%d\n", kUnit, __LINE__);
            return;
        }
        e = &entries[count++];
        *e = LoopEntry{row.mapid, row.floor, row.effect, false, false};
    }
    if (started)
        e->started = true;
    else
        e->stopped = true;
}

}  // namespace

void CHAR_endEffect() {
    if (EffectTable) MyFree(EffectTable, kUnit, __LINE__);
    EffectTable = nullptr;
    EffectTableNum = 0;
}

int CHAR_initEffectFrom(const char* path) {
    FILE* f = std::fopen(path, "rb");
    if (!f) {
        CONSOLE_printf("%s:%d %s\n", kUnit, __LINE__, std::strerror(errno));
        return 0;
    }
    // The first pass only sizes the table; the file is then rewound and read again for the rows.
    const int count = DATA_countDataLines(f);
    if (std::fseek(f, 0, SEEK_SET) != 0) {
        CONSOLE_printf("%s:%d Seek Error\n", kUnit, __LINE__);
        std::fclose(f);
        return 0;
    }
    // The old table goes only after the new file has been opened and rewound, so a failure up to
    // here leaves the effects in use untouched.
    CHAR_endEffect();
    // An empty file still gets one row's memory, so the request is never for zero bytes.
    const int bytes = static_cast<int>(sizeof(EffectRow)) * (count > 0 ? count : 1);
    EffectTable = static_cast<EffectRow*>(MyAlloc(bytes, kUnit, __LINE__));
    if (!EffectTable) {
        CONSOLE_printf("%s:%d Can't allocate Memory %d\n", kUnit, __LINE__, bytes);
        std::fclose(f);
        return 0;
    }
    std::memset(EffectTable, 0, static_cast<size_t>(bytes));
    DataLineReader reader(f);
    int rows = 0;
    // The row limit keeps writes inside the allocation. Lines skipped below do not advance `rows`,
    // so the final count can be smaller than the allocated one.
    while (rows < count && reader.nextDataLine()) {
        const char* line = reader.text();
        if (line[0] == ' ') continue;  // a line opening with a blank is no row
        const auto cols = DATA_splitTabs(std::string_view(line, reader.length()));
        if (static_cast<int>(cols.size()) < kEffectColumns) {
            CONSOLE_printf("%s:%d Syntax Error file:%s line:%d\n", kUnit, __LINE__, path, reader.lineNo());
            continue;
        }
        EffectRow& row = EffectTable[rows];
        // Also sets `running` to 0, so a row whose time has already come is started by the next
        // pass of the loop.
        std::memset(&row, 0, sizeof row);
        row.mapid = columnInt(cols[0]);
        row.floor = columnInt(cols[1]);
        row.effect = columnInt(cols[2]);
        row.value = columnInt(cols[3]);
        copyColumn(row.months, cols[4]);
        copyColumn(row.days, cols[5]);
        copyColumn(row.hours, cols[6]);
        copyColumn(row.minutes, cols[7]);
        copyColumn(row.duration, cols[8]);
        ++rows;
    }
    std::fclose(f);
    EffectTableNum = rows;
    CONSOLE_printf("%s", TRANSLATE_format(nullptr, 0, kMsgEffectCount, rows));
    return 1;
}

int CHAR_initEffect() {
    return CHAR_initEffectFrom(SetupConfig.effectfile);
}

int CHAR_isEffectActive(const EffectRow* row) {
    if (!row) return 0;
    const int64_t now = NowTime.sec;
    struct tm local {};
    PLATFORM_localTime(now, &local);
    // `tm_mon` runs from 0 to 11 while the file counts months from 1, so January is 1.
    if (!listHolds(row->months, local.tm_mon + 1)) return 0;
    if (!listHolds(row->days, local.tm_mday)) return 0;
    if (!listHolds(row->hours, local.tm_hour)) return 0;
    // With "*" in either column the row is on for the whole of each listed hour, and the other
    // column is not read.
    if (isAny(row->minutes) || isAny(row->duration)) return 1;
    long long duration = 0;
    if (!parseNumber(row->duration, duration)) return 0;
    // The start of the current hour on the local clock.
    const int64_t hourStart = now - local.tm_min * 60 - local.tm_sec;
    const char* p = row->minutes;
    while (true) {
        const char* comma = std::strchr(p, ',');
        const std::string element(p, comma ? static_cast<size_t>(comma - p) : std::strlen(p));
        long long minute = 0;
        // A minute beyond 59 counts on into the next hours, as a calendar would normalise it.
        if (parseNumber(element, minute) && minute > -1000000 && minute < 1000000) {
            // Both ends are exclusive. With minute 10 and duration 300, at 14:12:00 the start is
            // 14:10:00 and the row is on; it is on from 14:10:01 to 14:14:59.
            const int64_t start = hourStart + minute * 60;
            if (start < now && now < start + duration) return 1;
        }
        if (!comma) return 0;
        p = comma + 1;
    }
}

// Works in two halves. The walk over the table sends starts at once and notes which rows are on or
// have just ended; the walk over the notes then clears the floors where an effect ended and no row
// keeps it on.
void CHAR_loopEffectAreas() {
    // Static to keep 2047 entries off the stack. Starting `count` at 0 is enough to forget the
    // last pass, as entries beyond it are not read.
    static LoopEntry entries[kLoopEntryMax];
    int count = 0;
    for (int r = 0; r < EffectTableNum; ++r) {
        EffectRow& row = EffectTable[r];
        const bool active = CHAR_isEffectActive(&row) == 1;
        if (active && !row.running) {
            for (int i = 0; i < CHAR_playerNum; ++i) {
                Chara* c = &CHAR_charaArray[i];
                if (!standsOn(c, row.mapid, row.floor)) continue;
                const int fd = CONNECT_getFdFromChar(c);
                if (fd < 0) continue;
                kwelproto_zzd_send(fd, row.effect, row.value, "");  // zzd <effect:i> <value:i> <"">
                CONSOLE_printf("EFFECT = %d \n", row.effect);
                applyBits(c, row);
            }
            // Set even when nobody stood on the floor, so the start is sent once and not repeated
            // each second.
            row.running = 1;
        }
        // Noted on every pass, not just at the start, so that a row ending beside another active
        // row for the same floor and effect is seen as still on.
        if (active) {
            noteEntry(entries, count, row, true);
        } else if (row.running) {
            noteEntry(entries, count, row, false);
            row.running = 0;
        }
    }
    for (int e = 0; e < count; ++e) {
        const LoopEntry& entry = entries[e];
        // If one row for effect 4 ends while a second row for it on the same floor is active, both
        // flags are set and the floor is left alone.
        if (!entry.stopped || entry.started) continue;
        for (int i = 0; i < CHAR_playerNum; ++i) {
            Chara* c = &CHAR_charaArray[i];
            if (!standsOn(c, entry.mapid, entry.floor)) continue;
            const int fd = CONNECT_getFdFromChar(c);
            if (fd >= 0) kwelproto_zzd_send(fd, 0, 0, "");  // every effect of the floor off
            c->data[CHAR_EFFECTBITS] = 0;
        }
    }
}

void CHAR_sendFloorEffects(Chara* chara) {
    if (!chara || !CHAR_CheckCharPointer(chara) || chara->data[CHAR_WHICHTYPE] != CHAR_TYPEPLAYER) return;
    // A player without a connection gets no message, but its bits still follow its floor.
    const int fd = CONNECT_getFdFromChar(chara);
    // Switches off whatever the client still shows from the floor it left, before the new floor's
    // effects are sent.
    if (fd >= 0) kwelproto_zzd_send(fd, 0, 0, "");
    chara->data[CHAR_EFFECTBITS] = 0;
    // Table order matters: a row with value 0 clears bits that an earlier active row has just set.
    for (int r = 0; r < EffectTableNum; ++r) {
        const EffectRow& row = EffectTable[r];
        if (row.mapid != chara->data[CHAR_MAPID] || row.floor != chara->data[CHAR_FLOOR]) continue;
        if (CHAR_isEffectActive(&row) != 1) continue;
        if (fd >= 0) kwelproto_zzd_send(fd, row.effect, row.value, "");
        applyBits(chara, row);
    }
}

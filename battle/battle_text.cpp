// Battle texts: the "LYIm" message, the battle text buffer, the movie of one turn, the segments the
// engine writes itself and the debug lines.
#include "battle/battle_text.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "battle/battle_fighter.h"
#include "battle/battle_movie.h"
#include "battle/battle_record.h"
#include "battle/battle_services.h"
#include "battle/battle_target.h"
#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_services.h"
#include "char/char_weapon_image.h"
#include "core/console.h"
#include "core/game_rules.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "core/util.h"
#include "net/connect.h"
#include "net/kwel_send.h"

namespace {

// Builds the battle texts in one shared static buffer and delivers them to the players and
// watchers of a battle as LYIm messages. The buffer holds either the character list or the movie
// of a turn, so each must be sent before the other is built. A turn runs from
// BATTLE_beginTurnMovie through BATTLE_flushActionSpeech, which moves speech and pending skill-ups
// along, to BATTLE_sendTurnMovie, which closes the segment and hands the result out. Debug lines
// bypass the buffer and go out as system messages.
constexpr const char* kUnit = "battle/battle_text";

// Shared by all battles: whatever one battle writes here must be sent before another starts
// writing.
char BattleText[BATTLE_TEXT_BUFSIZE];
// Counts the characters before the terminator. Code that appends to the buffer itself has to
// advance it, because BATTLE_appendBattleText merely returns how much it copied.
int BattleTextLength = 0;

// Entry numbers waiting to be written as skill-ups. The first `count` elements are valid and the
// rest hold -1.
struct SkillUpList {
    int entry[BATTLE_SKILLUP_MAX];
    int count;
};
SkillUpList SkillUps = {{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}, 0};

bool battleInfoOn(const Chara* c) {
    // CHAR_FLG_BATTLEINFO is used as a bit position, not as a mask.
    return (CHAR_getInt(c, CHAR_FLG) >> CHAR_FLG_BATTLEINFO) & 1;
}

using battle_fighter::endCopyLink;
using battle_fighter::knockedOut;
using battle_fighter::validChara;

// The pet a player rides, when the ride slot names a valid pet.
Chara* ridePet(Chara* c) {
    if (CHAR_getInt(c, CHAR_WHICHTYPE) != CHAR_TYPEPLAYER) return nullptr;
    int slot = CHAR_getInt(c, CHAR_RIDEPET);
    if (slot < 0 || slot >= CHAR_MAXPETHAVE) return nullptr;
    Chara* pet = CHAR_getPet(c, slot);
    return validChara(pet) ? pet : nullptr;
}

// The player riding a pet, when the pet's rider link is valid.
Chara* petRider(const Chara* pet) {
    if (CHAR_getInt(pet, CHAR_WHICHTYPE) != CHAR_TYPEPET) return nullptr;
    Chara* rider = CHAR_getPtr<Chara>(pet, CHAR_PET_RIDER_PTR);
    return validChara(rider) ? rider : nullptr;
}

// A player linked to another character by the copy technique.
bool hasLinkedChara(const Chara* c) {
    const CharaPlayerExt* ext = CHAR_getPlayerExt(c);
    return ext && ext->linkedChara;
}

// The look of a base image with the weapon type; the base image when there is no row or no look.
int weaponImage(int baseImage, int weaponType) {
    const int look = CHAR_weaponImageOf(baseImage, weaponType);
    return look > 0 ? look : baseImage;
}

// State bits of one record of the character list. `c` is the entry's character, `shown` the one
// whose kind decides the kind bits (the ridden pet of a riding player).
uint32_t stateBits(BattleRecord* b, int side, BattleEntry* e, Chara* c, Chara* shown, bool turnStart) {
    // Not a plain read: a knocked-out player loses its rebirth state and copy link here, and at a
    // turn start the attribute reversal counts down. A second call with turnStart set in the same
    // turn would therefore use up another turn of the reversal.
    const int32_t* d = e->data;
    uint32_t bits = 0;
    const int mode = CHAR_getInt(c, CHAR_BATTLEMODE);
    if ((mode == BATTLE_CHARMODE_INIT || mode == BATTLE_CHARMODE_RESCUE) && !(b->side[side].flags & 1))
        bits |= 0x1;
    const bool down = knockedOut(c);
    if (down) {
        bits |= 0x2;
        // The test looks at the shown character, so a player shown through its ridden pet skips
        // this reset.
        if (CHAR_getInt(shown, CHAR_WHICHTYPE) == CHAR_TYPEPLAYER) {
            CHAR_setInt(c, CHAR_REBIRTHFLAG, 0);
            CHAR_setInt(c, CHAR_REBIRTHVIEW, 0);
            endCopyLink(c);
        }
    } else {
        constexpr int kStatus[6] = {BATTLE_ENTRY_POISON, BATTLE_ENTRY_SLEEP,     BATTLE_ENTRY_STONE,
                                    BATTLE_ENTRY_DRUNK,  BATTLE_ENTRY_CONFUSION, BATTLE_ENTRY_AMNESIAFLAG};
        // The first active status wins and hides the others, in the order of kStatus: poison is
        // 0x10, sleep 0x20, up to 0x200 for the last. A fighter both asleep and confused reports
        // 0x20 alone.
        for (int i = 0; i < 6; ++i) {
            if (d[kStatus[i]] > 0) {
                bits |= 0x10u << i;
                break;
            }
        }
    }
    // The sign of each counter picks the bit, positive for a raise and negative for a drop; zero
    // shows neither.
    if (d[BATTLE_ENTRY_DEFUP] > 0) bits |= 0x4000;
    if (d[BATTLE_ENTRY_DEFUP] < 0) bits |= 0x8000;
    if (d[BATTLE_ENTRY_ATKUP] > 0) bits |= 0x10000;
    if (d[BATTLE_ENTRY_ATKUP] < 0) bits |= 0x20000;
    if (d[BATTLE_ENTRY_AGLUP] > 0) bits |= 0x40000;
    if (d[BATTLE_ENTRY_AGLUP] < 0) bits |= 0x80000;
    if (d[BATTLE_ENTRY_RCVUP] > 0) bits |= 0x100000;
    constexpr int kAttr[4] = {CHAR_CURRENTEARTH, CHAR_CURRENTWATER, CHAR_CURRENTFIRE, CHAR_CURRENTWIND};
    for (int i = 0; i < 4; ++i)
        if (CHAR_getInt(c, kAttr[i]) != 0) bits |= 0x1000000u << i;
    const int kind = CHAR_getInt(shown, CHAR_WHICHTYPE);
    if (kind == CHAR_TYPEPLAYER) {
        if (CHAR_getInt(c, CHAR_MORPHSTEPS) > 0) bits |= 0x2000;
        if (CHAR_getInt(c, CHAR_REBIRTHVIEW) != 0) bits |= 0x10000000;
    }
    if (d[BATTLE_ENTRY_DAMAGEUP1] > 0) bits |= 0x1000;
    if (kind == CHAR_TYPEPLAYER) {
        bits |= 0x4;
        if (CHAR_getInt(c, CHAR_DEFAULTPET) < 0) bits |= 0x400;
    }
    if (kind == CHAR_TYPEPET) bits |= 0x8;
    // Attribute reversal shows the four attribute bits inverted while it lasts.
    int32_t* rev = &e->data[BATTLE_ENTRY_ATTRREVERSE];
    if (*rev > 0) {
        // A list built again within the turn leaves the remaining turns untouched. As for the
        // inversion, earth alone (0x1000000) becomes the other three attributes, 0xE000000.
        if (turnStart) --*rev;
        if (*rev > 0) {
            bits ^= 0xF000000;
            bits |= 0x800;
        } else {
            bits ^= 0xF000000;
            // Once the counter reaches zero the matching flag on the character is cleared as well,
            // so both stores agree that the effect is over.
            CHAR_setInt(c, CHAR_BATTLEFLG, CHAR_getInt(c, CHAR_BATTLEFLG) & ~CHAR_BATTLEFLG_STATUS);
        }
    }
    return bits;
}

// One record of the character list into `out`; its length.
int characterRecord(BattleRecord* b, int side, BattleEntry* e, Chara* c, bool turnStart, char* out,
                    size_t size) {
    // For a riding player the record mixes two characters: name, level, HP, FP and body image come
    // from the player, while the kind bits, head image and rider image follow the pet.
    Chara* pet = ridePet(c);
    Chara* shown = pet ? pet : c;
    const int shownKind = CHAR_getInt(shown, CHAR_WHICHTYPE);
    char name[128];
    // The name is free text placed between '|' separators, hence the escaping before it enters the
    // record.
    UTIL_escapeField(CHAR_getUseName(c), name, sizeof name);
    int field4 = 0;
    if (shownKind == CHAR_TYPEPLAYER && (CHAR_getInt(shown, CHAR_REBIRTHFLAG) != 0 || hasLinkedChara(shown)))
        field4 = weaponImage(CHAR_getInt(shown, CHAR_BASEBASEIMAGENUMBER), BATTLE_getWeaponType(shown));
    int level = CHAR_getInt(c, CHAR_LV);
    // A ridden pet listed in its own right shows the average of both levels, rounded up: pet 10
    // and rider 21 give (10 + 21 + 1) / 2 = 16.
    if (Chara* rider = petRider(c)) level = (level + CHAR_getInt(rider, CHAR_LV) + 1) / 2;
    int riderImage = 0;
    if (Chara* rider = petRider(shown))
        riderImage = CHAR_getInt(rider, CHAR_BASEIMAGENUMBER);
    else if (shownKind == CHAR_TYPEENEMY)
        riderImage = CHAR_getInt(shown, CHAR_ENEMY_RIDEIMAGE);
    int head = 0;
    switch (shownKind) {
        case CHAR_TYPEPLAYER:
            // A player's head image counts only while its original and base images agree;
            // otherwise the field stays 0.
            if (CHAR_getInt(shown, CHAR_HEADIMAGE) >= 1 &&
                CHAR_getInt(shown, CHAR_ORIGINALIMAGENUMBER) == CHAR_getInt(shown, CHAR_BASEBASEIMAGENUMBER))
                head = CHAR_getInt(shown, CHAR_HEADIMAGE);
            break;
        case CHAR_TYPEPET:
            head = CHAR_getInt(shown, CHAR_PET_HEADIMAGE);
            break;
        case CHAR_TYPEENEMY:
            head = CHAR_getInt(shown, CHAR_ENEMY_HEADIMAGE);
            break;
        default:
            head = CHAR_getInt(shown, CHAR_NPC_HEADIMAGE);
            break;
    }
    // Fields are printed as unsigned hex, where -1 would come out as FFFFFFFF. HP and FP are
    // floored at 0 for the same reason.
    if (head < 0) head = 0;
    const int hp = CHAR_getInt(c, CHAR_HP), fp = CHAR_getInt(c, CHAR_FP);
    // Called after field4 is computed, because it may clear the rebirth flag and copy link that
    // field4 depends on.
    const uint32_t bits = stateBits(b, side, e, c, shown, turnStart);
    int n = std::snprintf(
        out, size, "%X|%s|%X|%X|%X|%X|%X|%X|%X|%X|%X|",
        static_cast<unsigned>(10 * side + e->data[BATTLE_ENTRY_BID]), name,
        static_cast<unsigned>(CHAR_getInt(c, CHAR_BASEIMAGENUMBER)), static_cast<unsigned>(field4),
        static_cast<unsigned>(level), static_cast<unsigned>(hp < 0 ? 0 : hp),
        static_cast<unsigned>(CHAR_getInt(c, CHAR_MAXHP)), static_cast<unsigned>(fp < 0 ? 0 : fp),
        static_cast<unsigned>(CHAR_getInt(c, CHAR_MAXFP)), bits, static_cast<unsigned>(riderImage));
    // A cut-off record is reported as -1 so that the caller drops it whole instead of sending half
    // a record.
    if (n < 0 || static_cast<size_t>(n) >= size) return -1;
    int m;
    // Packet version 2 expects five more fields after the head image, all sent as zero here; other
    // versions end with the head.
    if (GameRules.packet_ver == 2)
        m = std::snprintf(out + n, size - n, "%X|%X|%X|%X|%X|%X|", static_cast<unsigned>(head), 0u, 0u, 0u,
                          0u, 0u);
    else
        m = std::snprintf(out + n, size - n, "%X|", static_cast<unsigned>(head));
    if (m < 0 || static_cast<size_t>(n + m) >= size) return -1;
    return n + m;
}

// True when the pointer is a record of the battle table.
bool isTableRecord(const BattleRecord* r) {
    // The range test comes first, then the offset must be a whole multiple of the record size,
    // which rejects a pointer into the middle of a record.
    if (!r || !BattleArray || r < BattleArray || r >= BattleArray + BattleNum) return false;
    const auto off = reinterpret_cast<const char*>(r) - reinterpret_cast<const char*>(BattleArray);
    return off % static_cast<long>(sizeof(BattleRecord)) == 0;
}

}  // namespace

// ---- the message and the battle text buffer ----------------------------------------------------

void kwelproto_LYIm_send(Chara* chara, const char* text) {
    if (!chara || !CHAR_CheckCharPointer(chara)) return;
    int fd = CONNECT_getFdFromChar(chara);
    // A negative descriptor means there is no connection to write to, so nothing is begun.
    if (fd < 0) return;
    kwelproto_beginMessage("LYIm");
    kwelproto_addString(text ? text : "");
    kwelproto_finishMessage(fd);
}

void BATTLE_sendBattleText(Chara* chara) {
    kwelproto_LYIm_send(chara, BattleText);
}

// Copies `text` to position `length` and returns the number of characters added, 0 for nothing to
// add, or -1 when the result would exceed BATTLE_TEXT_MAXLEN. On -1 the buffer is unchanged. The
// terminator is copied too, so the buffer needs room for one byte beyond that limit.
int BATTLE_appendBattleText(char* buffer, const char* text, int length) {
    if (!buffer || !text) return 0;
    int n = static_cast<int>(std::strlen(text));
    if (n == 0) return 0;
    if (length < 0 || length + n > BATTLE_TEXT_MAXLEN) return -1;
    std::memcpy(buffer + length, text, static_cast<size_t>(n) + 1);
    return n;
}

char* BATTLE_battleText() {
    return BattleText;
}
int BATTLE_battleTextLength() {
    return BattleTextLength;
}
// Moves the count alone. The caller must make sure the text really ends at that position, or later
// appends land in the wrong place.
void BATTLE_setBattleTextLength(int length) {
    BattleTextLength = length;
}
void BATTLE_clearBattleText() {
    BattleTextLength = 0;
    BattleText[0] = 0;
}

// ---- segments ---------------------------------------------------------------------------------------

void BATTLE_sendBattleCharacters(int battle, int flags) {
    // Despite the name nothing is sent here: the list replaces the buffer's content and waits for
    // BATTLE_sendBattleText. Bit 0 of `flags` marks a repeat within the turn, which skips every
    // countdown.
    BattleRecord* b = BATTLE_getRecord(battle);
    if (!b) return;
    // A finished battle gets the bare text "C|20" (32 in hex), with no records and no countdowns.
    if (b->state == BATTLE_STATE_FINISH) {
        int n = std::snprintf(BattleText, sizeof BattleText, "C|%X", 32u);
        BattleTextLength = n > 0 ? n : 0;
        return;
    }
    const bool turnStart = !(flags & 1);
    // Counted down before the header is printed, so an attribute whose last turn has just passed
    // already appears as 0.
    if (turnStart && b->fieldAttribute[1] > 0) {
        if (--b->fieldAttribute[1] == 0) b->fieldAttribute[0] = 0;
    }
    if (turnStart) {
        for (BattleSide& s : b->side) {
            if (s.sideTechTurns > 0) --s.sideTechTurns;
            // Clears the barrier as soon as no turns remain, including one that was already at
            // zero.
            if (s.sideTechTurns <= 0) s.sideTechId = 0;
        }
    }
    int len =
        std::snprintf(BattleText, sizeof BattleText, "C|%X|", static_cast<unsigned>(b->fieldAttribute[0]));
    if (len < 0) len = 0;
    for (int side = 0; side < 2; ++side) {
        for (int i = 0; i < BATTLE_ENTRY_MAX; ++i) {
            BattleEntry* e = &b->side[side].entry[i];
            Chara* c = BATTLE_getEntryChara(e);
            if (!validChara(c) || (CHAR_getInt(c, CHAR_BATTLEFLG) & CHAR_BATTLEFLG_DIEPOINT)) continue;
            char record[512];
            int n = characterRecord(b, side, e, c, turnStart, record, sizeof record);
            // A record that would fill the buffer to its limit is left out; shorter later ones may fit.
            if (n <= 0 || len + n >= BATTLE_TEXT_MAXLEN) continue;
            // The extra byte carries the terminator along, so the text stays complete even if
            // every later record is skipped.
            std::memcpy(BattleText + len, record, static_cast<size_t>(n) + 1);
            len += n;
        }
    }
    BattleTextLength = len;
}

// Greets the watchers, who sit on side 0 of a watch record. Each gets a command line first and
// then the shared buffer, so the character list must have been built beforehand.
void BATTLE_sendCommandState(BattleRecord* watch) {
    if (!watch) return;
    uint32_t bits = 0x1C;
    for (int i = 0; i < BATTLE_ENTRY_MAX; ++i) {
        Chara* c = BATTLE_getEntryChara(&watch->side[0].entry[i]);
        if (!validChara(c) || CHAR_getInt(c, CHAR_WHICHTYPE) != CHAR_TYPEPLAYER) continue;
        if (CHAR_getInt(c, CHAR_BATTLEMODE) == BATTLE_CHARMODE_WATCHINIT) bits = 0x5C;
        char line[64];
        // In hex, the usual line reads "P|14|1C|0"; the watch-init mode adds 0x40, giving 5C.
        std::snprintf(line, sizeof line, "P|%X|%X|%X", 20u, bits, 0u);
        kwelproto_LYIm_send(c, line);
        BATTLE_sendBattleText(c);
    }
    watch->state = BATTLE_STATE_WATCH_TURNSTART;
}

// Removes the whole side that `entryNo` belongs to (0 to 9 is side 0, above that side 1) and lists
// those who left. The end mark is written even if nobody did, so the reader can always find where
// the list stops.
void BATTLE_writeClearToken(int battle, int entryNo) {
    BattleRecord* b = BATTLE_getRecord(battle);
    if (!b) return;
    const int side = entryNo > 9 ? 1 : 0;
    BATTLE_writeClearLead();
    BattleSide& s = b->side[side];
    for (int i = 0; i < BATTLE_ENTRY_MAX; ++i) {
        BattleEntry* e = &s.entry[i];
        Chara* c = BATTLE_getEntryChara(e);
        if (!validChara(c)) continue;
        // These characters leave the battle without being listed, as BATTLE_sendBattleCharacters
        // leaves them out too.
        if (CHAR_getInt(c, CHAR_BATTLEFLG) & CHAR_BATTLEFLG_DIEPOINT) {
            BATTLE_ExitChara(c, battle);
            continue;
        }
        const int bid = e->data[BATTLE_ENTRY_BID];
        // The printed number joins side and position: side 1, position 7 gives 17, written in hex.
        // It is computed before BATTLE_ExitChara takes the character out of the battle.
        const int d = 10 * e->data[BATTLE_ENTRY_SIDE] + bid;
        if (CHAR_getInt(c, CHAR_WHICHTYPE) == CHAR_TYPEPLAYER) {
            // The partner stands in the other row of the same column: its pet, which leaves with it.
            const int partnerBid = (bid + 5) % 10;
            // Columns pair positions five apart, 2 with 7 and 7 with 2. The search compares the
            // stored position rather than the array index, and the pet is written ahead of its
            // player.
            for (int j = 0; j < BATTLE_ENTRY_MAX; ++j) {
                BattleEntry* pe = &s.entry[j];
                if (j == i || pe->data[BATTLE_ENTRY_BID] != partnerBid) continue;
                Chara* partner = BATTLE_getEntryChara(pe);
                if (!validChara(partner)) break;
                BATTLE_writeHexField(10 * pe->data[BATTLE_ENTRY_SIDE] + partnerBid);
                BATTLE_ExitChara(partner, battle);
                break;
            }
        }
        BATTLE_writeHexField(d);
        BATTLE_ExitChara(c, battle);
        CHAR_setInt(c, CHAR_BATTLEMODE, BATTLE_CHARMODE_FINAL);
    }
    BATTLE_writeEndList();
}

// Writes the body of the segment and empties the list, so each skill-up is reported once. The lead
// must already be written, as BATTLE_flushActionSpeech does.
void BATTLE_writeSkillUpToken(int) {
    for (int i = 0; i < SkillUps.count && i < BATTLE_SKILLUP_MAX; ++i)
        BATTLE_writeHexField(SkillUps.entry[i]);
    BATTLE_clearSkillUpList();
    BATTLE_writeEndList();
}

void BATTLE_addSkillUp(int entryNo) {
    // When the list is full, further skill-ups are dropped silently and the existing ones are
    // kept.
    if (SkillUps.count >= BATTLE_SKILLUP_MAX) return;
    SkillUps.entry[SkillUps.count++] = entryNo;
}
int BATTLE_skillUpCount() {
    return SkillUps.count;
}
void BATTLE_clearSkillUpList() {
    for (int& e : SkillUps.entry) e = -1;
    SkillUps.count = 0;
}

// ---- the movie of one turn --------------------------------------------------------------------------

void BATTLE_beginTurnMovie() {
    // Wipes the shared buffer, so a character list still in it has to be sent before this call.
    BATTLE_clearBattleText();
    BATTLE_speechClear();
    BATTLE_movieStart();
}

void BATTLE_flushActionSpeech(int battle) {
    // Speech is appended before the skill-ups. Both stores end up empty, so calling this again
    // without new content adds nothing.
    if (BATTLE_speechLength() > 0) BATTLE_movieAppend(BATTLE_speechText());
    BATTLE_speechClear();
    if (SkillUps.count > 0) {
        BATTLE_writeSkillUpLead();
        BATTLE_writeSkillUpToken(battle);
    }
}

int BATTLE_closeMovieSegment() {
    // Returns 0 once the segment has moved into the battle text, an empty segment included, and -1
    // when it did not fit.
    int n = BATTLE_appendBattleText(BattleText, BATTLE_movieText(), BattleTextLength);
    // A segment that did not fit stays in the movie buffer so the caller can print it; the caller
    // empties it afterwards.
    if (n < 0) return -1;
    BattleTextLength += n;
    BATTLE_movieClear();
    return 0;
}

int BATTLE_sendTurnMovie(int battle, Chara* const* players, int count) {
    const int closed = BATTLE_closeMovieSegment();
    // An oversized segment is discarded here, but the text collected before it is still sent, and
    // the return value of -1 tells the caller about the loss.
    if (closed < 0) BATTLE_movieClear();
    for (int i = 0; players && i < count; ++i) {
        Chara* c = players[i];
        if (!validChara(c) || CHAR_getInt(c, CHAR_WHICHTYPE) != CHAR_TYPEPLAYER) continue;
        // Players in rescue mode are passed over for this turn's movie.
        if (CHAR_getInt(c, CHAR_BATTLEMODE) == BATTLE_CHARMODE_RESCUE) continue;
        BATTLE_sendBattleText(c);
    }
    BattleRecord* b = BATTLE_getRecord(battle);
    if (!b) return closed;
    for (BattleRecord* w = b->watcherNext; w; w = w->watcherNext) {
        // A link that points outside the table ends the walk, since its own next pointer would be
        // meaningless. Watchers further down the chain get nothing this turn.
        if (!isTableRecord(w)) {
            CONSOLE_printf("%s", TRANSLATE_format(nullptr, 0, 713, static_cast<void*>(w)));
            break;
        }
        for (int i = 0; i < BATTLE_ENTRY_MAX; ++i) {
            Chara* c = BATTLE_getEntryChara(&w->side[0].entry[i]);
            if (validChara(c)) BATTLE_sendBattleText(c);
        }
        // Set even when the record has no valid watcher.
        w->state = BATTLE_STATE_WATCH_REARM;
    }
    return closed;
}

// ---- debug and information lines ------------------------------------------------------------------

void BATTLE_sendDebugMsg(int battle, const char* text) {
    // Two switches must be on: the server-wide setting here and the battle info flag of each
    // player below.
    if (SetupConfig.battledebugmsg == 0 || !BATTLE_checkIndex(battle)) return;
    BattleRecord* b = &BattleArray[battle];
    for (BattleSide& s : b->side) {
        for (BattleEntry& e : s.entry) {
            Chara* c = BATTLE_getEntryChara(&e);
            if (!validChara(c) || CHAR_getInt(c, CHAR_WHICHTYPE) != CHAR_TYPEPLAYER) continue;
            if (battleInfoOn(c)) CHAR_sendSystemMessage(c, text);
        }
    }
}

void BATTLE_sendDebugLine(int battle, int msg, ...) {
    // Leaves before any formatting, so disabled debug output costs no translation lookup.
    if (SetupConfig.battledebugmsg == 0) return;
    char text[512];
    va_list ap;
    va_start(ap, msg);
    TRANSLATE_vformat(text, sizeof text, msg, ap);
    va_end(ap);
    // An empty result is not sent; longer lines are limited by the 512-byte buffer.
    if (text[0]) BATTLE_sendDebugMsg(battle, text);
}

void BATTLE_sendBattleDebugMsg(int battle, const char* text) {
    BATTLE_sendDebugMsg(battle, text);
}

void BATTLE_sendDebugMsgToChara(Chara* chara, const char* text) {
    if (SetupConfig.battledebugmsg == 0) return;
    // The character accessor's error line, in the warning colour like the accessor's own.
    if (!chara || !CHAR_CheckCharPointer(chara) || !CHAR_getInt(chara, CHAR_USE)) {
        CONSOLE_yellow("%s:%d Error %s:%d from %s:%d \n", kUnit, __LINE__, kUnit, __LINE__, kUnit, __LINE__);
        return;
    }
    if (battleInfoOn(chara)) CHAR_sendSystemMessage(chara, text);
}

// Unlike BATTLE_sendDebugMsgToChara, this ignores the server-wide debug setting; the character's
// own battle info flag alone decides.
void BATTLE_talkToChara(Chara* chara, const char* text) {
    if (!chara || !CHAR_CheckCharPointer(chara) || !CHAR_getInt(chara, CHAR_USE)) {
        CONSOLE_yellow("%s:%d Error %s:%d from %s:%d \n", kUnit, __LINE__, kUnit, __LINE__, kUnit, __LINE__);
        return;
    }
    if (battleInfoOn(chara)) CHAR_sendSystemMessage(chara, text);
}

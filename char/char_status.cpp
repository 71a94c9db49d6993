// The status texts "aPc", "UU", "IsSy", "AU", "JJQj" and "TNT": the field tables by mask bit, the
// builders with their 4,094-byte limit and the senders to the player and its party.

#include "char/char_status.h"

#include <cstdio>
#include <cstring>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_fever.h"
#include "char/char_services.h"
#include "char/char_view.h"
#include "core/console.h"
#include "core/game_rules.h"
#include "core/translate.h"
#include "net/connect.h"
#include "net/kwel_codec.h"
#include "net/kwel_send.h"

namespace {

// Turns a character's numbers into "|"-ended texts and sends them to a client's connection. In the
// mask-driven texts a mask picks the fields: buildFields walks a table with one row per mask bit,
// formatField prints each picked row, and Builder joins the results behind the base-62 mask. The
// party texts skip the tables and are printed directly. The senders check the player before they
// build anything, and a connection number below 0 gets no message.
constexpr const char* kUnit = "char/char_send";
constexpr int kBufferSize = 4096;
constexpr int kMsgPartyPosition = 1995;
constexpr int kPacketVerCrystal = 2;

enum FieldKind {
    F_NONE,
    F_SLOT,
    F_HUNDREDTHS,
    F_NONNEG,
    F_STRING,
    F_LEVELEXP,
    F_OWNERMATCH,
    F_SEQNO,
    F_CONST5
};
// A row's position is its mask bit, so a row inserted in the middle shifts the bits of those
// behind it. CHAR_STATUS_GOLD, 1 << 27, relies on gold being row 27 of kStatus. Row 0 is a filler.
struct Field {
    FieldKind kind;
    int slot;  // slot or string number (or the constant)
};

// "aPc": bits 1-30.
constexpr Field kStatus[31] = {
    {F_NONE, 0},
    {F_SLOT, CHAR_HP},
    {F_SLOT, CHAR_MAXHP},
    {F_SLOT, CHAR_FP},
    {F_SLOT, CHAR_MAXFP},
    {F_HUNDREDTHS, CHAR_CURRENTVITAL},
    {F_HUNDREDTHS, CHAR_CURRENTSTR},
    {F_HUNDREDTHS, CHAR_CURRENTTOUGH},
    {F_HUNDREDTHS, CHAR_CURRENTQUICK},
    {F_HUNDREDTHS, CHAR_CURRENTMAGIC},
    {F_SLOT, CHAR_CURRENTSTAMINA},
    {F_SLOT, CHAR_CURRENTDEX},
    {F_SLOT, CHAR_CURRENTINTELLIGENCE},
    {F_SLOT, CHAR_EXP},
    {F_LEVELEXP, CHAR_LV},
    {F_SLOT, CHAR_LV},
    {F_SLOT, CHAR_ATTACK},
    {F_SLOT, CHAR_DEFENCE},
    {F_SLOT, CHAR_AGILITY},
    {F_SLOT, CHAR_SPIRIT},
    {F_SLOT, CHAR_RECOVERY},
    {F_SLOT, CHAR_CURRENTCHARM},
    {F_SLOT, CHAR_CURRENTFAME},
    {F_NONNEG, CHAR_CURRENTEARTH},
    {F_NONNEG, CHAR_CURRENTWATER},
    {F_NONNEG, CHAR_CURRENTFIRE},
    {F_NONNEG, CHAR_CURRENTWIND},
    {F_SLOT, CHAR_GOLD},
    {F_SLOT, CHAR_INDEXOFEQTITLE},
    {F_STRING, CHAR_NAME},
    {F_STRING, CHAR_OWNTITLE},
};
// "UU": bits 1-18.
constexpr Field kStatus2[19] = {
    {F_NONE, 0},
    {F_SLOT, CHAR_CURRENTCRITICAL},
    {F_SLOT, CHAR_CURRENTCOUNTER},
    {F_SLOT, CHAR_CURRENTHITRATE},
    {F_SLOT, CHAR_CURRENTAVOID},
    {F_SLOT, CHAR_CURRENTPOISON},
    {F_SLOT, CHAR_CURRENTSLEEP},
    {F_SLOT, CHAR_CURRENTSTONE},
    {F_SLOT, CHAR_CURRENTDRUNK},
    {F_SLOT, CHAR_CURRENTCONFUSION},
    {F_SLOT, CHAR_CURRENTAMNESIA},
    {F_SLOT, CHAR_DUELPOINT},
    {F_SLOT, CHAR_INJURY},
    {F_SLOT, CHAR_CURRENTTRIBE},
    {F_SLOT, CHAR_PENALTY},
    {F_SLOT, CHAR_REBIRTHLEVEL},
    {F_SLOT, CHAR_FACEIMAGENUMBER},
    {F_SLOT, CHAR_HAVESKILLLIMIT},
    {F_SLOT, CHAR_WALKSPEED},
};
// "IsSy": bits 1-25.
constexpr Field kPetSlot[26] = {
    {F_NONE, 0},
    {F_SLOT, CHAR_BASEIMAGENUMBER},
    {F_SLOT, CHAR_TRIBE},
    {F_SLOT, CHAR_HP},
    {F_SLOT, CHAR_MAXHP},
    {F_SLOT, CHAR_FP},
    {F_SLOT, CHAR_MAXFP},
    {F_SLOT, CHAR_EXP},
    {F_LEVELEXP, CHAR_LV},
    {F_SLOT, CHAR_LV},
    {F_SLOT, CHAR_ATTACK},
    {F_SLOT, CHAR_DEFENCE},
    {F_SLOT, CHAR_AGILITY},
    {F_SLOT, CHAR_SPIRIT},
    {F_SLOT, CHAR_RECOVERY},
    {F_SLOT, CHAR_PET_LOYALTY},
    {F_NONNEG, CHAR_CURRENTEARTH},
    {F_NONNEG, CHAR_CURRENTWATER},
    {F_NONNEG, CHAR_CURRENTFIRE},
    {F_NONNEG, CHAR_CURRENTWIND},
    {F_SLOT, CHAR_PET_SLOT},
    {F_OWNERMATCH, 0},
    {F_STRING, CHAR_NAME},
    {F_STRING, CHAR_OWNTITLE},
    {F_SLOT, CHAR_PET_DEPARTUREBATTLESTATUS},
    {F_SLOT, CHAR_INJURY},
};
// "AU": bits 1-19.
constexpr Field kPet[20] = {
    {F_NONE, 0},
    {F_HUNDREDTHS, CHAR_VITAL},
    {F_HUNDREDTHS, CHAR_STR},
    {F_HUNDREDTHS, CHAR_TOUGH},
    {F_HUNDREDTHS, CHAR_QUICK},
    {F_HUNDREDTHS, CHAR_MAGIC},
    {F_SLOT, CHAR_CURRENTCRITICAL},
    {F_SLOT, CHAR_CURRENTCOUNTER},
    {F_SLOT, CHAR_CURRENTHITRATE},
    {F_SLOT, CHAR_CURRENTAVOID},
    {F_SLOT, CHAR_CURRENTPOISON},
    {F_SLOT, CHAR_CURRENTSLEEP},
    {F_SLOT, CHAR_CURRENTSTONE},
    {F_SLOT, CHAR_CURRENTDRUNK},
    {F_SLOT, CHAR_CURRENTCONFUSION},
    {F_SLOT, CHAR_CURRENTAMNESIA},
    {F_SEQNO, 0},
    {F_SLOT, CHAR_PET_WEIGHT},
    {F_SLOT, CHAR_PET_MAXWEIGHT},
    {F_CONST5, 5},
};

// The buffer belongs to the caller and must hold kBufferSize bytes, the size the constructor gives
// to snprintf. len excludes the ending zero, so add can copy straight to the end.
struct Builder {
    char* buf;
    int len = 0;
    // Once set, add drops the short fields that follow too; otherwise one of them would take the
    // place of the dropped field and be read as it.
    bool over = false;
    explicit Builder(char* b, int mask) : buf(b) {
        char digits[64];
        // A mask of -1 has every bit set and buildFields, which gets it unchanged, picks every
        // row. The text's head then shows 1, bit 0 alone, which stands for no field in the tables.
        CHAR_intToBase62(mask == -1 ? 1 : mask, digits);
        len = std::snprintf(buf, kBufferSize, "%s|", digits);
    }
    void add(const char* field, int line) {
        if (over) return;
        const int fl = static_cast<int>(std::strlen(field));
        // At len 4,090 a field "123|" makes exactly 4,094 and is taken; "0|" after it would make
        // 4,096 and is refused. A full text and its ending zero take 4,095 of the 4,096 bytes.
        if (len + fl > CHAR_STATUS_TEXT_MAX) {
            over = true;
            UTIL_setConsoleYellow();
            CONSOLE_printf("%s:%d err : buffer over\n", kUnit, line);
            UTIL_resetConsoleColor();
            return;
        }
        std::memcpy(buf + len, field, static_cast<size_t>(fl) + 1);
        len += fl;
    }
    void addInt(int v, int line) {
        char f[32];
        std::snprintf(f, sizeof f, "%d|", v);
        add(f, line);
    }
};

// One field of a table, formatted into its own buffer (fieldSize bytes).
void formatField(const Field& fd, Chara* c, Chara* owner, int petSlot, char* out, int fieldSize) {
    switch (fd.kind) {
        case F_SLOT:
            std::snprintf(out, static_cast<size_t>(fieldSize), "%d|", c->data[fd.slot]);
            break;
        case F_HUNDREDTHS:
            // The division drops the rest toward zero: 1,234 is sent as 12, -150 as -1.
            std::snprintf(out, static_cast<size_t>(fieldSize), "%d|", c->data[fd.slot] / 100);
            break;
        case F_NONNEG:
            std::snprintf(out, static_cast<size_t>(fieldSize), "%d|",
                          c->data[fd.slot] < 0 ? 0 : c->data[fd.slot]);
            break;
        case F_STRING:
            std::snprintf(out, static_cast<size_t>(fieldSize), "%s|", CHAR_getChar(c, fd.slot));
            break;
        case F_LEVELEXP:
            std::snprintf(out, static_cast<size_t>(fieldSize), "%d|", CHAR_getLevelExp(c->data[fd.slot] + 1));
            break;
        case F_OWNERMATCH: {
            const char* named = CHAR_getChar(c, CHAR_CDKEY);
            // An empty CHAR_CDKEY text on c matches whoever the owner is; otherwise it must equal
            // the owner's, and no owner means no match.
            const int match =
                !named[0] || (owner && std::strcmp(named, CHAR_getChar(owner, CHAR_CDKEY)) == 0);
            std::snprintf(out, static_cast<size_t>(fieldSize), "%d|", match ? 1 : 0);
            break;
        }
        case F_SEQNO: {
            // Stays -1 without a valid owner or for a slot outside the array, which is tested
            // before petSeqNo is read.
            int seq = -1;
            if (owner && CHAR_CheckCharPointer(owner) && petSlot >= 0 && petSlot < CHAR_MAXPETHAVE)
                seq = CHAR_getPlayerExt(owner)->petSeqNo[petSlot];
            std::snprintf(out, static_cast<size_t>(fieldSize), "%d|", seq);
            break;
        }
        case F_CONST5:
            std::snprintf(out, static_cast<size_t>(fieldSize), "%d|", fd.slot);
            break;
        case F_NONE:
            out[0] = '\0';
            break;
    }
}

// Fields come in ascending bit order: CHAR_STATUS_HP | CHAR_STATUS_FP is 2 + 8 = 10 and picks rows
// 1 and 3, hit points first. A bit at or above N adds no field, though the text's head still shows
// it. fieldSize must not exceed the 256 bytes of the local buffer.
template <size_t N>
void buildFields(Builder& b, const Field (&table)[N], int mask, Chara* c, Chara* owner, int petSlot,
                 int fieldSize) {
    char field[256];
    for (size_t bit = 1; bit < N; ++bit) {
        if (!(static_cast<uint32_t>(mask) & (1u << bit))) continue;
        formatField(table[bit], c, owner, petSlot, field, fieldSize);
        b.add(field, __LINE__);
    }
}

bool validPlayer(Chara* c) {
    return c && CHAR_CheckCharPointer(c) && c->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER;
}

Chara* petOf(Chara* owner, int slot) {
    Chara* p = CHAR_getPet(owner, slot);
    return p && CHAR_CheckCharPointer(p) ? p : nullptr;
}

void sendText(int fd, const char* name, const char* text) {
    kwelproto_beginMessage(name);
    kwelproto_addString(text);
    kwelproto_finishMessage(fd);
}

}  // namespace

// Reads c unchecked; CHAR_sendStatus runs validPlayer first, and any other caller has to check c
// too.
const char* CHAR_makeStatusString(Chara* c, int mask) {
    static char buf[kBufferSize];
    Builder b(buf, mask);
    buildFields(b, kStatus, mask, c, nullptr, -1, 256);
    // The extra number has no bit of its own and follows the last table field: a mask with gold
    // and name gives gold, name, crystal. A mask of -1 contains the gold bit and brings it as
    // well.
    if (GameRules.packet_ver == kPacketVerCrystal && (mask & CHAR_STATUS_GOLD))
        b.addInt(c->data[CHAR_CRYSTAL], __LINE__);
    return buf;
}

const char* CHAR_makeStatus2String(Chara* c, int mask) {
    static char buf[kBufferSize];
    Builder b(buf, mask);
    buildFields(b, kStatus2, mask, c, nullptr, -1, 32);
    const uint32_t m = static_cast<uint32_t>(mask);
    // Bits 17 and 18, the last two rows of kStatus2. Only when both are set, as in -1, do six more
    // numbers follow the table fields, in fixed order and without bits of their own.
    if ((m & 0x20000u) && (m & 0x40000u)) {
        const int bankGold = static_cast<int>(GAMERULES_poolGoldCeiling());
        const CharaPlayerExt* ext = CHAR_getPlayerExt(c);
        b.addInt(c->data[CHAR_MAGICATTACK], __LINE__);
        b.addInt(c->data[CHAR_MAGICDEFENCE], __LINE__);
        b.addInt(static_cast<int>(GAMERULES_goldCeiling()), __LINE__);
        b.addInt(bankGold, __LINE__);
        b.addInt(bankGold, __LINE__);
        b.addInt(ext ? ext->bankPage : 0, __LINE__);
    }
    return buf;
}

const char* CHAR_makeSlotString(Chara* c, int petSlot, int mask) {
    static char buf[kBufferSize];
    if (!validPlayer(c)) return nullptr;
    Chara* pet = petOf(c, petSlot);
    if (!pet) return nullptr;
    Builder b(buf, mask);
    buildFields(b, kPetSlot, mask, pet, c, petSlot, 256);
    return buf;
}

const char* CHAR_makePetString(Chara* c, int petSlot, int mask) {
    static char buf[kBufferSize];
    // Stricter than CHAR_makeSlotString: the owner's CHAR_listOf must be 0 as well.
    if (!validPlayer(c) || CHAR_listOf(c) != 0) return nullptr;
    Chara* pet = petOf(c, petSlot);
    if (!pet) return nullptr;
    Builder b(buf, mask);
    buildFields(b, kPet, mask, pet, c, petSlot, 256);
    return buf;
}

// "0|" marks a place without a member; otherwise 1, the numbers and the name follow. Maximum hit
// points stand before the present ones, the reverse of CHAR_makePartyHpString.
const char* CHAR_makePartyMemberString(Chara* c, int position) {
    static char buf[kBufferSize];
    if (position > 4) {
        CONSOLE_printf("%s:%d %s", kUnit, __LINE__,
                       TRANSLATE_format(nullptr, 0, kMsgPartyPosition, position, position));
        return nullptr;
    }
    Chara* m = CHAR_partyMember(c, position);
    if (!m) {
        std::snprintf(buf, sizeof buf, "0|");
        return buf;
    }
    std::snprintf(buf, sizeof buf, "1|%d|%d|%d|%d|%d|", m->data[CHAR_OBJINDEX], m->data[CHAR_LV],
                  m->data[CHAR_MAXHP], m->data[CHAR_HP], m->data[CHAR_FP]);
    const size_t len = std::strlen(buf);
    const char* name = CHAR_getChar(m, CHAR_NAME);
    // The 1 counts the closing "|". A name beyond the limit is left out whole and the numbers are
    // still returned.
    if (len + std::strlen(name) + 1 > static_cast<size_t>(CHAR_STATUS_TEXT_MAX)) {
        UTIL_setConsoleYellow();
        CONSOLE_printf("%s:%d err : buffer over\n", kUnit, __LINE__);
        UTIL_resetConsoleColor();
        return buf;
    }
    std::snprintf(buf + len, sizeof buf - len, "%s|", name);
    return buf;
}

void CHAR_makePartyHpString(Chara* c, char* dst, int size) {
    if (!c || !dst || size <= 0) return;
    char id[64];
    // dst must already hold a terminated string, if only an empty one; the entry goes behind it,
    // so CHAR_sendPartyInfo can join several members in one text.
    const size_t len = std::strlen(dst);
    if (len >= static_cast<size_t>(size)) return;
    std::snprintf(dst + len, static_cast<size_t>(size) - len, "%s|%d|%d|%d|%d|",
                  CHAR_intToBase62(c->data[CHAR_OBJINDEX], id), c->data[CHAR_HP], c->data[CHAR_MAXHP],
                  c->data[CHAR_FP], c->data[CHAR_MAXFP]);
}

void CHAR_sendStatus(Chara* c, int mask) {
    if (!validPlayer(c)) return;
    const int fd = CHAR_viewFd(c);
    if (fd >= 0) sendText(fd, "aPc", CHAR_makeStatusString(c, mask));
}

void CHAR_sendStatus2(Chara* c, int mask) {
    if (!validPlayer(c)) return;
    const int fd = CHAR_viewFd(c);
    if (fd >= 0) sendText(fd, "UU", CHAR_makeStatus2String(c, mask));
}

void CHAR_sendIsSy(Chara* c, int petSlot, int mask) {
    if (!validPlayer(c)) return;
    const int fd = CHAR_viewFd(c);
    if (fd < 0) return;
    const char* text = CHAR_makeSlotString(c, petSlot, mask);
    kwelproto_beginMessage("IsSy");
    kwelproto_addInt(petSlot);
    // Without a text the client still gets the slot number, with "0" in place of the fields.
    kwelproto_addString(text ? text : "0");
    kwelproto_finishMessage(fd);
}

void CHAR_sendPartyData(Chara* c, int position) {
    if (!validPlayer(c)) return;
    const int fd = CHAR_viewFd(c);
    if (fd < 0) return;
    const char* text = CHAR_makePartyMemberString(c, position);
    // Leaving before kwelproto_beginMessage keeps a refused position from opening a message that
    // is never finished.
    if (!text) return;
    kwelproto_beginMessage("JJQj");
    kwelproto_addInt(position);
    kwelproto_addString(text);
    kwelproto_finishMessage(fd);
}

// Two passes, because one text with the entries of all members goes to each of them: sending
// within the first pass would give the early ones an incomplete list.
void CHAR_sendPartyInfo(Chara* c) {
    if (!validPlayer(c) || c->data[CHAR_PARTYMODE] == CHAR_PARTY_NONE) return;
    char text[kBufferSize];
    text[0] = '\0';
    for (int p = 0; p < CHAR_PARTYMAX; ++p)
        if (Chara* m = CHAR_partyMember(c, p)) CHAR_makePartyHpString(m, text, sizeof text);
    for (int p = 0; p < CHAR_PARTYMAX; ++p) {
        Chara* m = CHAR_partyMember(c, p);
        const int fd = m ? CHAR_viewFd(m) : -1;
        if (fd >= 0) sendText(fd, "TNT", text);
    }
}

// The text holds only c's own entry; the party's members are its receivers, not its contents.
// CHAR_sendPartyInfo is the one that sends all entries.
void CHAR_sendPartyMembers(Chara* c) {
    if (!validPlayer(c) || c->data[CHAR_PARTYMODE] == CHAR_PARTY_NONE) return;
    char text[kBufferSize];
    text[0] = '\0';
    CHAR_makePartyHpString(c, text, sizeof text);
    for (int p = 0; p < CHAR_PARTYMAX; ++p) {
        Chara* m = CHAR_partyMember(c, p);
        const int fd = m ? CHAR_viewFd(m) : -1;
        if (fd >= 0) sendText(fd, "TNT", text);
    }
}

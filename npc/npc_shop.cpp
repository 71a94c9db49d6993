// The dispatcher that runs the constant row of each trading and service NPC type, and the window record,
// list buffer, centring, gold and delivery helpers those types share.

#include "npc/npc_shop.h"

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_item.h"
#include "char/char_item_send.h"
#include "core/game_rules.h"
#include "core/util.h"
#include "item/item.h"
#include "item/item_fields.h"
#include "item/item_status.h"
#include "net/connect.h"
#include "net/kwel_send.h"
#include "npc/npc_event.h"
#include "npc/npc_position.h"

// ---- reach ------------------------------------------------------------------------------------------------

bool NPC_ShopInReach(const Chara* player, const Chara* npc, const NpcShopReach& reach) {
    // One passing test is enough, and a reach of 0 switches its test off. faceDistance narrows
    // only the face-to-face test, so a player too far for that one can still pass by facing the
    // NPC or by plain distance.
    if (reach.faceToFace > 0 && NPC_isFaceToFace(player, npc, reach.faceToFace) &&
        (reach.faceDistance <= 0 || NPC_getDistance(player, npc) <= reach.faceDistance))
        return true;
    if (reach.facing > 0 && NPC_isFacingTarget(player, npc, reach.facing)) return true;
    return reach.distance > 0 && NPC_getDistance(player, npc) <= reach.distance;
}

// ---- the player's side ------------------------------------------------------------------------------------

int NPC_ShopPlayerFd(Chara* player) {
    // Gate for everything sent to or accepted from a player here: null, a character that is not a
    // player, one that is leaving and a dummy all give -1, so callers need only test for a
    // negative result.
    if (!player || !CHAR_CheckPlayerPointer(player) || player->data[CHAR_WHICHTYPE] != CHAR_TYPEPLAYER)
        return -1;
    const CharaPlayerExt* ext = CHAR_getPlayerExt(player);
    if (!ext || ext->leaving != 0 || CHAR_isDummy(player)) return -1;
    // The descriptor counts only if the connection's character in the world is this same one;
    // otherwise a window could go to a client that plays somebody else.
    const int fd = CONNECT_getFdFromChar(player);
    return fd >= 0 && CONNECT_getCharaInWorld(fd) == player ? fd : -1;
}

namespace {

int objectOf(const Chara* c) {
    return c ? c->data[CHAR_OBJINDEX] : -1;
}

}  // namespace

// Sends a window and makes it the one whose reply is awaited. The record holds a single window, so
// sending another replaces it and a late reply to the earlier one no longer matches. Nothing is
// recorded when the player has no usable connection.
bool NPC_ShopSendWindow(Chara* player, Chara* npc, int windowType, int buttons, int seqNo, const char* text) {
    const int fd = NPC_ShopPlayerFd(player);
    if (fd < 0 || !npc) return false;
    // The sender records the number and object of every window; the NPC that answers it is ours to add.
    kwelproto_BZ_send(fd, windowType, buttons, seqNo, objectOf(npc), text ? text : "");
    CharaPlayerExt* ext = CHAR_getPlayerExt(player);
    ext->shopWindowNo = seqNo;
    ext->shopWindowNpc = npc;
    ext->shopWindowObj = objectOf(npc);
    return true;
}

// Sends an update but leaves the window record as it was, so the reply expected before the update
// is still the one accepted after it.
bool NPC_ShopUpdateWindow(Chara* player, const Chara* at, int windowType, int buttons, int seqNo,
                          const char* text) {
    const int fd = NPC_ShopPlayerFd(player);
    if (fd < 0 || !at) return false;
    kwelproto_BZ_sendUpdate(fd, windowType, buttons, seqNo, objectOf(at), text ? text : "");
    return true;
}

// Number, NPC pointer and object index must all agree. A closed record holds a null NPC and so
// matches nothing, even for window number 0.
bool NPC_ShopWindowIsOpen(const Chara* player, const Chara* npc, int seqNo) {
    const CharaPlayerExt* ext = player ? CHAR_getPlayerExt(player) : nullptr;
    return ext && npc && ext->shopWindowNpc == npc && ext->shopWindowNo == seqNo &&
           ext->shopWindowObj == objectOf(npc);
}

// Checks and clears in one step: the first matching reply gets true, and the same reply sent again
// gets false because the record is gone.
bool NPC_ShopTakeWindow(Chara* player, const Chara* npc, int seqNo) {
    if (!NPC_ShopWindowIsOpen(player, npc, seqNo)) return false;
    NPC_ShopCloseWindow(player);
    return true;
}

void NPC_ShopCloseWindow(Chara* player) {
    CharaPlayerExt* ext = player ? CHAR_getPlayerExt(player) : nullptr;
    if (!ext) return;
    ext->shopWindowNo = 0;
    ext->shopWindowNpc = nullptr;
    ext->shopWindowObj = 0;
}

// ---- the dispatcher ---------------------------------------------------------------------------------------

int NPC_ShopRunInit(const NpcShopType& type, Chara* npc) {
    // The kind is written before the type's own init runs, so that init already sees the final
    // value. A type without an init counts as a success.
    if (!npc) return 0;
    if (type.kind != NPC_SHOP_KEEP_KIND) npc->data[CHAR_WHICHTYPE] = type.kind;
    return type.init ? type.init(npc) : 1;
}

void NPC_ShopRunTalked(const NpcShopType& type, Chara* npc, Chara* talker, const char* text, int color,
                       int mode) {
    if (!type.talked || !npc || !CHAR_CheckCharPointer(npc)) return;
    // The player is checked before the reach test, which reads the positions of both characters.
    if (NPC_ShopPlayerFd(talker) < 0 || !NPC_ShopInReach(talker, npc, type.talkReach)) return;
    type.talked(npc, talker, text ? text : "", color, mode);
}

void NPC_ShopRunWindowTalked(const NpcShopType& type, Chara* npc, Chara* player, int seqNo, int button,
                             const char* data) {
    if (!npc || !CHAR_CheckCharPointer(npc)) return;
    // Reach is tested before the window is taken, so a reply from too far away leaves the record
    // open and can still be answered from nearer.
    if (NPC_ShopPlayerFd(player) < 0 || !NPC_ShopInReach(player, npc, type.replyReach)) return;
    // A stale, repeated or unasked reply (another window, another NPC, or none open) does nothing.
    const bool open =
        type.keepsWindow ? NPC_ShopWindowIsOpen(player, npc, seqNo) : NPC_ShopTakeWindow(player, npc, seqNo);
    if (!open) return;
    // Unless the type keeps its window, the record is already cleared here, so a handler may send
    // the next window and that new record survives the return.
    NPC_callWindowTable(type.windows, type.windowRows, npc, player, seqNo, button, data ? data : "");
}

// ---- reply numbers ----------------------------------------------------------------------------------------

bool NPC_ShopReadInt(const char* text, int* out) {
    // Reads blanks, one optional sign and digits, and stops at the first other character: "12|5"
    // gives 12. Text without digits gives 0 and still succeeds; only null or a value outside 32
    // bits fails, and then the output is untouched.
    if (!text || !out) return false;
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    bool negative = false;
    if (*p == '-' || *p == '+') negative = *p++ == '-';
    int64_t v = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        v = v * 10 + (*p - '0');
        // One more than INT32_MAX passes here so that -2147483648 can be read; the range test
        // after the sign refuses the positive 2147483648. Testing at every digit also keeps the
        // 64-bit sum from overflowing on long input.
        if (v > int64_t{INT32_MAX} + 1) return false;
    }
    if (negative) v = -v;
    if (v > INT32_MAX || v < INT32_MIN) return false;
    *out = static_cast<int>(v);
    return true;
}

// Gives the number of fields read, at most max; further fields are ignored. Empty fields count as
// 0, so "3||5" gives 3, 0, 5 and "3|" gives 3, 0. A field out of range gives -1, though the fields
// before it are already stored.
int NPC_ShopReadInts(const char* text, int* out, int max) {
    if (!text || !out || *text == '\0') return 0;
    int n = 0;
    for (const char* p = text; n < max; ++n) {
        if (!NPC_ShopReadInt(p, &out[n])) return -1;
        p = std::strchr(p, '|');
        // The loop has not yet counted the field just read, hence the extra 1.
        if (!p) return n + 1;
        ++p;
    }
    return n;
}

// ---- the list buffer --------------------------------------------------------------------------------------

void NpcShopList::clear() {
    text_.clear();
    full_ = false;
}

// The first row that does not fit marks the list full, and later rows are refused even if shorter.
// The list is therefore an unbroken start of what the caller offered, without a gap in the middle.
bool NpcShopList::add(const char* row) {
    if (full_ || !row) return false;
    const size_t n = std::strlen(row);
    // The row, its terminator and what is there already must keep to the buffer.
    if (text_.size() + n + 1 > kSize) {
        full_ = true;
        return false;
    }
    text_.append(row, n);
    return true;
}

bool NpcShopList::addf(const char* format, ...) {
    if (full_) return false;
    char row[kSize];
    va_list ap;
    va_start(ap, format);
    const int n = std::vsnprintf(row, sizeof row, format, ap);
    va_end(ap);
    // A row cut short by the buffer is dropped whole and closes the list, so the client does not
    // get half a row.
    if (n < 0 || static_cast<size_t>(n) >= sizeof row) {
        full_ = true;
        return false;
    }
    return add(row);
}

// Strips one closing bar from the copy only; the stored text keeps it, so more rows can still be
// added afterwards.
std::string NpcShopList::text() const {
    if (!text_.empty() && text_.back() == '|') return text_.substr(0, text_.size() - 1);
    return text_;
}

// ---- centring ---------------------------------------------------------------------------------------------

namespace {

constexpr size_t kWindowWidth = 46;
constexpr size_t kCenterLineMax = 45;
constexpr size_t kWindowTextMax = 1023;
// A window line holds at most this many bytes (as NPC_centerText keeps them).
constexpr size_t kWindowLineMax = 255;
constexpr char kWindowBreak[] = "\\n";
constexpr size_t kBreakLen = sizeof kWindowBreak - 1;

// What differs between the centring styles; NPC_ShopCenterText does the shared work.
struct CenterRule {
    bool stopsAtL;  // an 'L' ends the leading run too
    bool dropLong;  // a line longer than kCenterLineMax is left out
    size_t (*blanks)(size_t length);
    size_t lineMax;  // the bytes of a line kept (whole characters), 0: all
};

// A line of 10 bytes gets 23 - 5 = 18 blanks. The subtraction is unsigned, so it relies on the
// caller passing no more than kCenterLineMax: 45 bytes still gives 1.
size_t halfBlanks(size_t length) {
    return kWindowWidth / 2 - length / 2;
}
// Rounds the length down to a multiple of four first: 10 bytes give 23 - 4 = 19 blanks, one more
// than halfBlanks.
size_t quarterBlanks(size_t length) {
    return kWindowWidth / 2 - 2 * (length / 4);
}

const CenterRule& ruleOf(NpcCenterStyle style) {
    // The style's numeric value is the index, so the rows must stay in the order of
    // NpcCenterStyle.
    static const CenterRule kRules[] = {
        {true, false, halfBlanks, 0},                   // HEALER
        {false, true, quarterBlanks, 0},                // DOCTOR
        {false, false, halfBlanks, 0},                  // PETSHOP
        {false, false, quarterBlanks, kWindowLineMax},  // SPIRIT
    };
    return kRules[static_cast<int>(style)];
}

bool isDoubleByte(const char* p) {
    return static_cast<unsigned char>(*p) >= 0x80;
}

// A lead byte right before the terminator counts as one byte, so the step cannot jump past the end
// of the text.
const char* nextChar(const char* p) {
    return p + (isDoubleByte(p) && p[1] != '\0' ? 2 : 1);
}

// The longest start of text[0, length) within `limit` bytes that ends on a character boundary.
size_t wholeCharsWithin(const char* text, size_t length, size_t limit) {
    size_t n = 0;
    while (n < length) {
        const size_t step = isDoubleByte(text + n) && n + 1 < length ? 2 : 1;
        if (n + step > limit) break;
        n += step;
    }
    return n;
}

}  // namespace

// Everything before the first double-byte character (or 'L' where the style says so) is copied as
// it stands and not measured. A text with no such character therefore gets no blanks at all.
void NPC_ShopCenterText(char* text, size_t size, NpcCenterStyle style) {
    if (!text || size == 0) return;
    const CenterRule& rule = ruleOf(style);
    const char* p = text;
    while (*p != '\0' && !isDoubleByte(p) && !(rule.stopsAtL && *p == 'L')) ++p;
    std::string out(text, static_cast<size_t>(p - text));
    while (*p != '\0') {
        // Stepping by whole characters keeps a second byte that equals a backslash from being
        // taken for the start of a line break.
        const char* end = p;
        while (*end != '\0' && std::strncmp(end, kWindowBreak, kBreakLen) != 0) end = nextChar(end);
        const size_t length = static_cast<size_t>(end - p);
        if (length <= kCenterLineMax) {
            out.append(rule.blanks(length), ' ');
            out.append(p, length);
        } else if (!rule.dropLong) {
            out.append(p, rule.lineMax ? wholeCharsWithin(p, length, rule.lineMax) : length);
        }
        if (*end == '\0') break;
        // The break is written even when its line was dropped, so a DOCTOR line of 50 bytes leaves
        // an empty line behind.
        out.append(kWindowBreak);
        p = end + kBreakLen;
        if (*p == '\0') break;
    }
    // The blanks make the result longer than the source, so it is built apart and cut to the
    // buffer only here, without splitting a character.
    const size_t keep = wholeCharsWithin(out.data(), out.size(), std::min(size - 1, kWindowTextMax));
    std::memcpy(text, out.data(), keep);
    text[keep] = '\0';
}

bool NPC_ShopSendCentred(Chara* player, Chara* npc, int windowType, int buttons, int seqNo,
                         const std::string& text, NpcCenterStyle style) {
    // Centring works in place, so it gets a local copy with room for the added blanks.
    char shown[kWindowTextMax + 1];
    std::snprintf(shown, sizeof shown, "%s", text.c_str());
    NPC_ShopCenterText(shown, sizeof shown, style);
    return NPC_ShopSendWindow(player, npc, windowType, buttons, seqNo, shown);
}

bool NPC_ShopSendCenterText(Chara* player, Chara* npc, int windowType, int buttons, int seqNo,
                            const std::string& text) {
    char shown[kWindowTextMax + 1];
    std::snprintf(shown, sizeof shown, "%s", text.c_str());
    NPC_centerText(shown, sizeof shown);
    return NPC_ShopSendWindow(player, npc, windowType, buttons, seqNo, shown);
}

// ---- gold -------------------------------------------------------------------------------------------------

bool NPC_ShopPay(Chara* chara, int64_t price) {
    // All or nothing. A negative price is refused because subtracting it would add gold. Only the
    // gold slot changes; nothing is sent to the client here.
    if (!chara || price < 0) return false;
    const int64_t gold = chara->data[CHAR_GOLD];
    if (gold < price) return false;
    chara->data[CHAR_GOLD] = static_cast<int32_t>(gold - price);
    return true;
}

bool NPC_ShopCanCredit(const Chara* chara, int64_t amount) {
    return chara && amount >= 0 && int64_t{chara->data[CHAR_GOLD]} + amount <= GAMERULES_goldCeiling();
}

// Returns the gold really added, or -1 when refused. With 900 gold, a ceiling of 1000 and an
// amount of 200, REFUSE gives -1 and leaves the gold alone, while the other mode adds 100.
int64_t NPC_ShopCredit(Chara* chara, int64_t amount, NpcCredit mode) {
    if (!chara || amount < 0) return -1;
    const int64_t gold = chara->data[CHAR_GOLD];
    const int64_t ceiling = GAMERULES_goldCeiling();
    if (gold + amount > ceiling && mode == NpcCredit::REFUSE) return -1;
    // The outer max protects a character already above the ceiling: 1200 gold under a ceiling of
    // 1000 stays 1200 and the result is 0.
    const int64_t after = std::max(gold, std::min(gold + amount, ceiling));
    chara->data[CHAR_GOLD] = static_cast<int32_t>(after);
    return after - gold;
}

// ---- item rows of the list windows -----------------------------------------------------------------------

namespace {

constexpr int kStatusDescriptionField = 2;  // from 0
constexpr size_t kDescriptionMax = 1023;
constexpr size_t kEscapedFieldMax = 2 * 1024 + 1;
constexpr int kLockInUse = 256;
constexpr int kLockStamped = 512;

}  // namespace

std::string NPC_ShopEscaped(const char* text) {
    char out[kEscapedFieldMax];
    UTIL_escapeField(text ? text : "", out, sizeof out);
    return out;
}

std::string NPC_ShopItemDescription(int itemIndex) {
    const char* status = ITEM_makeItemStatusString(nullptr, -1, itemIndex);
    if (!status) return std::string();
    char field[kDescriptionMax + 1];
    // A missing field leaves the last one found in the buffer: that is not the description.
    if (!UTIL_GETFIELD(status, "|", kStatusDescriptionField + 1, field, sizeof field)) return std::string();
    return field;
}

int NPC_ShopLockMark(int itemIndex) {
    // An invalid index gets the same mark as an item in use, and in use wins when the item is
    // stamped as well.
    if (!ITEM_CHECKINDEX(__FILE__, __LINE__, itemIndex)) return kLockInUse;
    const int other = ITEM_getInt(itemIndex, ITEMSET_OTHERFLG);
    if (other & ITEM_OTHERFLG_INCUSE_BIT) return kLockInUse;
    return other & ITEM_OTHERFLG_HANKO_BIT ? kLockStamped : 0;
}

// ---- item delivery ----------------------------------------------------------------------------------------

int NPC_ShopPlaceItem(Chara* chara, int itemIndex, const char* logReason) {
    // Takes over the item: when a valid one cannot be placed it is deleted, so after -1 the caller
    // must not use the index again.
    if (!ITEM_CHECKINDEX(__FILE__, __LINE__, itemIndex)) return -1;
    const int slot = chara ? CHAR_findEmptyItemBox(chara) : -1;
    if (slot >= 0) CHAR_setItemIndex(__FILE__, __LINE__, chara, slot, itemIndex);
    // The slot is read back because the result of setting it is not otherwise checked. On a
    // mismatch it is emptied before the item is deleted, so it does not keep the index of a
    // deleted item.
    if (slot < 0 || CHAR_getItemIndex(__FILE__, __LINE__, chara, slot) != itemIndex) {
        if (slot >= 0) CHAR_unsetItem(__FILE__, __LINE__, chara, slot);
        ITEM_deleteItem(itemIndex, __FILE__, __LINE__);
        return -1;
    }
    ITEM_setWorkObjIndex(itemIndex, -1);
    CHAR_sendItemDataSlot(chara, &slot);
    if (logReason) NPC_EventLogItem(chara, ITEM_getInt(itemIndex, ITEMSET_ID), logReason);
    return slot;
}

int NPC_ShopDeliverItem(Chara* chara, int itemId, int pieces, const char* logReason) {
    // Looking for a free slot first avoids making an item only to delete it again.
    if (!chara || CHAR_findEmptyItemBox(chara) < 0) return -1;
    const int item = ITEM_makeItem(itemId);
    if (item < 0) return -1;
    // Asking for 30 pieces of an item that holds 20 gives 20; 0 or less keeps the count the item
    // was made with. This must come before placing, which sends the slot to the client.
    if (pieces > 0) ITEM_setInt(item, ITEMSET_REMAIN, std::min(pieces, ITEM_getInt(item, ITEMSET_MAXREMAIN)));
    return NPC_ShopPlaceItem(chara, item, logReason);
}

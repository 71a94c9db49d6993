// The @ codes of texts that NPCs show: the player's name, an item's name, a stamp count, the time left
// on a house and ship times, and the request to centre the text.

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "char/char_base.h"
#include "char/char_data.h"
#include "core/server.h"
#include "core/translate.h"
#include "item/item.h"
#include "item/item_fields.h"
#include "map/map_services.h"
#include "npc/npc_event.h"

namespace {

constexpr const char* kSrc = "npc/npc_event_text";
// A stamp card keeps its stamp count in its free value 2.
constexpr int kItemTypeStampCard = 48;

// The house texts by how much time is left, and the ship texts.
constexpr int kMsgHouseSeconds = 1219;
constexpr int kMsgHouseMinutes = 1220;
constexpr int kMsgHouseHours = 1221;
constexpr int kMsgHouseDays = 1222;
constexpr int kMsgShipMinutes = 1224;
constexpr int kMsgShipHours = 1225;
constexpr int kMsgShipDays = 1226;

// Appends to the destination, never past its size and never half a double-byte character.
class Output {
  public:
    Output(char* dst, size_t size) : dst_(dst), size_(size) {}
    void put(const char* text, size_t n) {
        for (size_t i = 0; i < n;) {
            const size_t step = static_cast<unsigned char>(text[i]) >= 0x80 && i + 1 < n ? 2 : 1;
            if (length_ + step + 1 > size_) return;
            std::memcpy(dst_ + length_, text + i, step);
            length_ += step;
            i += step;
        }
    }
    void put(const char* text) { put(text, std::strlen(text)); }
    void finish() {
        if (size_ > 0) dst_[length_] = '\0';
    }

  private:
    char* dst_;
    size_t size_;
    size_t length_ = 0;
};

struct TimeParts {
    int days, hours, minutes, seconds;
};
TimeParts split(int s) {
    const int rest = s % 86400;
    return {s / 86400, rest / 3600, rest % 3600 / 60, rest % 60};
}

void putHouseTime(Output& out, int s) {
    const TimeParts t = split(s);
    char work[256];
    if (t.days > 0)
        TRANSLATE_format(work, sizeof work, kMsgHouseDays, t.days, t.hours, t.minutes);
    else if (t.hours > 0)
        TRANSLATE_format(work, sizeof work, kMsgHouseHours, t.hours, t.minutes);
    else if (t.minutes != 0)
        TRANSLATE_format(work, sizeof work, kMsgHouseMinutes, t.minutes);
    else
        TRANSLATE_format(work, sizeof work, kMsgHouseSeconds, t.seconds);
    out.put(work);
}

// The days form passes days, hours and minutes, as the catalogue text has always been filled.
void putShipTime(Output& out, int s) {
    const TimeParts t = split(s);
    char work[256];
    if (t.days > 0)
        TRANSLATE_format(work, sizeof work, kMsgShipDays, t.days, t.hours, t.minutes);
    else if (t.hours > 0)
        TRANSLATE_format(work, sizeof work, kMsgShipHours, t.hours, t.minutes);
    else
        TRANSLATE_format(work, sizeof work, kMsgShipMinutes, t.minutes, t.seconds);
    out.put(work);
}

int itemAt(Chara* chara, int slot) {
    return CHAR_getItemIndex(kSrc, __LINE__, chara, slot);
}

// A ship's state while it lies at a harbour.
constexpr int kShipLying = 1;

// Seconds until ship n reaches the harbour of its current leg (0 while it lies there); -1 for a ship
// that does not exist.
int shipNextTime(int shipId) {
    const ShipRecord* ship = SHIP_getShip(shipId);
    if (!ship) return -1;
    const int leg = ship->leg >= 0 && ship->leg < SHIP_STOPMAX ? ship->leg : 0;
    return SHIP_getArriveTime(shipId, ship->stop[leg].harbourid);
}

// Seconds until ship n reaches harbour m; the time stamp of its state while it lies there.
int shipTimeTo(int shipId, int harbourId) {
    const ShipRecord* ship = SHIP_getShip(shipId);
    if (!ship) return -1;
    if (ship->state == kShipLying && ship->harbourid == harbourId) return ship->deadline - NowTime.sec;
    return SHIP_getArriveTime(shipId, harbourId);
}

}  // namespace

int NPC_EventExpandText(Chara* chara, const char* src, char* dst, size_t size) {
    Output out(dst, size);
    int centre = 0;
    const bool valid = CHAR_CheckCharPointer(chara);
    for (const char* p = src ? src : ""; *p != '\0';) {
        if (static_cast<unsigned char>(*p) >= 0x80) {
            // A lone lead byte at the end of the text has no second byte to carry.
            const size_t n = p[1] != '\0' ? 2 : 1;
            out.put(p, n);
            p += n;
            continue;
        }
        const char code = p[0] == '@' ? static_cast<char>(p[1] | 0x20) : 0;
        if (!code || !std::strchr("cnishdt", code)) {
            out.put(p++, 1);
            continue;
        }
        p += 2;
        char number[16];
        switch (code) {
            case 'c':
                centre = 1;
                break;
            case 'n':
                if (valid)
                    out.put(CHAR_getChar(chara, CHAR_NAME), strnlen(CHAR_getChar(chara, CHAR_NAME), 32));
                break;
            case 'i': {
                if (!NPC_EventIsNumber(p)) break;
                const int slot = NPC_parseIntAdvance(&p);
                if (!valid || slot < 0 || slot >= CHAR_itemSlotNum()) break;
                const int item = itemAt(chara, slot);
                if (ITEM_CHECKINDEX(kSrc, __LINE__, item)) out.put(ITEM_getDisplayName(item));
                break;
            }
            case 's': {
                if (!NPC_EventIsNumber(p)) break;
                const int id = NPC_parseIntAdvance(&p);
                if (!valid) break;
                for (int slot = 0; slot < CHAR_itemSlotNum(); ++slot) {
                    const int item = itemAt(chara, slot);
                    if (!ITEM_CHECKINDEX(kSrc, __LINE__, item) || ITEM_getInt(item, ITEMSET_ID) != id)
                        continue;
                    if (ITEM_getInt(item, ITEMSET_TYPE) == kItemTypeStampCard) {
                        std::snprintf(number, sizeof number, "%d", ITEM_getInt(item, ITEMSET_VAR2));
                        out.put(number);
                    }
                    break;
                }
                break;
            }
            case 'h':
                if (valid) putHouseTime(out, chara->data[CHAR_HOUSELIMIT] - NowTime.sec);
                break;
            case 'd': {
                if (!NPC_EventIsNumber(p)) break;
                putShipTime(out, shipNextTime(NPC_parseIntAdvance(&p)));
                break;
            }
            case 't': {
                if (!NPC_EventIsNumber(p)) break;
                const int ship = NPC_parseIntAdvance(&p);
                if (*p != ',' || !NPC_EventIsNumber(p + 1)) {
                    if (*p == ',') ++p;
                    break;
                }
                ++p;
                putShipTime(out, shipTimeTo(ship, NPC_parseIntAdvance(&p)));
                break;
            }
        }
    }
    out.finish();
    return centre;
}

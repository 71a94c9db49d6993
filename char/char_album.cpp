// The album of a player: its bits, the entries by number, the entry sent to the client and the card
// registration answered in window 20.

#include "char/char_album.h"

#include <cstdint>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_item_send.h"
#include "char/char_services.h"
#include "char/enemy.h"
#include "core/msgtext.h"
#include "core/util.h"
#include "item/item.h"
#include "net/connect.h"
#include "net/kwel_send.h"

namespace {

constexpr int kAlbumWords = 32;
constexpr int kWordBits = 32;
constexpr int kGradeTop = 9;
constexpr int kGradeTopAbove = 50;
constexpr int kGradeStep = 5;
constexpr int kAttributeDivisor = 10;  // attributes are kept in tenths
// The button of window 20 that registers the card.
constexpr int kRegisterButton = 1;
constexpr int kNoItem = -1;

bool inRange(int number) {
    return number >= CHAR_ALBUM_MIN && number <= CHAR_ALBUM_MAX;
}

// The enemy base that fills album entry `number`, null when none does.
const EnemyBaseRecord* baseOfEntry(int number) {
    const int n = ENEMY_getEnemyBaseNum();
    for (int i = 0; i < n; ++i) {
        const EnemyBaseRecord* b = ENEMY_getEnemyBase(i);
        if (b && b->data[ENEMYBASE_ALBUMNO] == number) return b;
    }
    return nullptr;
}

// The slot of the user's items that holds the item, -1 when none does.
int slotHolding(Chara* c, int item) {
    const int slots = CHAR_itemSlotNum();
    for (int s = 0; s < slots; ++s)
        if (c->data[CHAR_ITEMINDEX + s] == item) return s;
    return -1;
}

}  // namespace

// Until the album table is read, its entries are the enemy bases that carry an album number (their name,
// and the message text of their column 33): the same rows the album entry "dM" shows.
bool CHAR_findAlbumEntry(int number, AlbumEntry* out) {  // PENDING(char): the album table
    if (!inRange(number)) return false;
    const EnemyBaseRecord* b = baseOfEntry(number);
    if (!b) return false;
    if (out) *out = AlbumEntry{number, b->name, MSG_getMsgText(b->data[ENEMYBASE_INT33])};
    return true;
}

bool CHAR_hasAlbumBit(const Chara* c, int number) {
    if (!c || !inRange(number)) return false;
    const int bit = number - 1;
    const auto word = static_cast<uint32_t>(c->data[CHAR_ALBUM + bit / kWordBits]);
    return (word >> (bit % kWordBits) & 1u) != 0;
}

void CHAR_setAlbumBit(Chara* c, int number) {
    if (!c || !inRange(number)) return;
    const int bit = number - 1;
    static_assert(CHAR_ALBUM_MAX < kAlbumWords * kWordBits, "the album bits fit their slots");
    auto word = static_cast<uint32_t>(c->data[CHAR_ALBUM + bit / kWordBits]);
    word |= 1u << (bit % kWordBits);
    c->data[CHAR_ALBUM + bit / kWordBits] = static_cast<int32_t>(word);
}

int CHAR_albumGrade(int value) {
    return value > kGradeTopAbove ? kGradeTop : (value - 1) / kGradeStep;
}

void CHAR_sendAlbumEntry(Chara* c, int number) {
    if (!CHAR_CheckCharPointer(c) || !CHAR_hasAlbumBit(c, number)) return;
    const int fd = CONNECT_getFdFromChar(c);
    if (fd < 0) return;
    const EnemyBaseRecord* b = baseOfEntry(number);
    if (!b) return;
    const int32_t* v = b->data;
    kwelproto_dM_send(fd, number, v[ENEMYBASE_IMAGE], v[ENEMYBASE_CANCAPTURE], v[ENEMYBASE_ALBUMLEVEL2],
                      v[ENEMYBASE_TRIBE], CHAR_albumGrade(v[ENEMYBASE_VITAL]),
                      CHAR_albumGrade(v[ENEMYBASE_STR]), CHAR_albumGrade(v[ENEMYBASE_TOUGH]),
                      CHAR_albumGrade(v[ENEMYBASE_QUICK]), CHAR_albumGrade(v[ENEMYBASE_MAGIC]),
                      v[ENEMYBASE_EARTH] / kAttributeDivisor, v[ENEMYBASE_WATER] / kAttributeDivisor,
                      v[ENEMYBASE_FIRE] / kAttributeDivisor, v[ENEMYBASE_WIND] / kAttributeDivisor,
                      v[ENEMYBASE_SLOTNUM], MSG_getMsgText(v[ENEMYBASE_INT33]), b->name);
}

// Window 20. The card window remembers its card (number and item index); whatever the answer, it is
// forgotten, so a repeated answer cannot delete an item that took the card's index meanwhile. The card
// is taken only while the remembered index still names that card in one of the player's slots.
void CHAR_answerAlbumWindow(Chara* c, int button, const char*) {
    if (!CHAR_CheckCharPointer(c)) return;
    const int number = c->data[CHAR_ALBUMCARDNO];
    const int item = c->data[CHAR_ALBUMCARDITEM];
    c->data[CHAR_ALBUMCARDNO] = 0;
    c->data[CHAR_ALBUMCARDITEM] = kNoItem;
    if (button != kRegisterButton || !inRange(number) || item <= 0 || item >= ITEM_itemNum ||
        !ITEM_itemArray[item].used)
        return;
    if (ITEM_getFunctionPointer(item, ITEMSET_USEFUNC) !=
            reinterpret_cast<ItemFunction>(&ITEM_useProfileCard) ||
        UTIL_atoiClamped(ITEM_getArgument(item)) != number)
        return;
    const int slot = slotHolding(c, item);
    if (slot < 0) return;
    CHAR_unsetItem(__FILE__, __LINE__, c, slot);
    ITEM_deleteItem(item, __FILE__, __LINE__);
    CHAR_sendItemDataOne(c, slot);
    CHAR_setAlbumBit(c, number);
    CHAR_sendAlbumEntry(c, number);
    kwelproto_IYo_send(CONNECT_getFdFromChar(c), number);
}

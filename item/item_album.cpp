// Album cards: used, the card asks in window 20 whether to register its album entry; the answer
// (char/char_album.cpp) takes the card and sets the entry's bit.

#include "char/char_album.h"
#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_services.h"
#include "core/translate.h"
#include "core/util.h"
#include "item/item.h"
#include "item/item_handlers.h"
#include "net/connect.h"
#include "net/kwel_send.h"

namespace {

constexpr int kMsgRegistered = 1352;  // "这张卡片已经注册在图鉴上了。"
constexpr int kMsgAsk = 1351;         // "No %d %s\n\n 要把这张卡片注册在图鉴上吗？"
constexpr int kWindowType = 0;
constexpr int kButtons = 3;  // OK and cancel
constexpr int kAlbumWindow = 20;
constexpr int kNoObject = -1;
constexpr int kTextSize = 2048;

}  // namespace

void ITEM_useProfileCard(Chara* user, Chara*, int slot, int) {
    if (!CHAR_CheckCharPointer(user)) return;
    const int item = CHAR_getItemIndex(__FILE__, __LINE__, user, slot);
    if (item == -1 || !ITEM_CHECKINDEX(__FILE__, __LINE__, item)) return;
    const char* arg = ITEM_getArgument(item);
    if (!arg || !arg[0]) return;
    const int number = UTIL_atoiClamped(arg);
    if (number < CHAR_ALBUM_MIN || number > CHAR_ALBUM_MAX) return;
    if (CHAR_hasAlbumBit(user, number)) {
        CHAR_sendSystemMessage(user, TRANSLATE_getText(kMsgRegistered));
        return;
    }
    AlbumEntry entry{};
    const int fd = CONNECT_getFdFromChar(user);
    if (!CHAR_findAlbumEntry(number, &entry) || fd < 0) return;
    user->data[CHAR_ALBUMCARDNO] = number;
    user->data[CHAR_ALBUMCARDITEM] = item;
    char text[kTextSize], escaped[kTextSize];
    TRANSLATE_format(text, sizeof text, kMsgAsk, number, entry.name);
    UTIL_escapeField(text, escaped, sizeof escaped);
    kwelproto_BZ_send(fd, kWindowType, kButtons, kAlbumWindow, kNoObject, escaped);
}

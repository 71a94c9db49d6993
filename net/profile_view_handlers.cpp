// The handlers of the client messages that read other players' profiles and the category lists,
// send profile mail and drop a player from the own profile-mail list.

#include "char/char_base.h"
#include "char/char_services.h"
#include "char/profile_view.h"
#include "core/util.h"
#include "lua/lua_typed_events.h"
#include "map/map_object.h"
#include "net/connect.h"
#include "net/kwel_dispatch.h"

namespace {

constexpr int kAboutListBit = 1;
constexpr int kProfileListBit = 2;

constexpr int kStallOpen = 1;

// The world object of a right-click holds a character whose stall is not open (an open stall answers
// the click itself, with its goods).
bool clickable(int objIndex) {
    if (objIndex < 0 || objIndex >= ObjectTableNum || OBJECT_getType(objIndex) != OBJTYPE_CHARA) return false;
    const Chara* c = CHAR_getCharPointer(OBJECT_getIndex(objIndex));
    if (!c) return false;
    const CharaPlayerExt* ext = CHAR_getPlayerExt(c);
    return !ext || ext->stall.state != kStallOpen;
}

void fromMailEntry(int fd, int index) {
    PROFILE_sendOfMailEntry(fd, index);
}
void fromAddressBook(int fd, int index) {
    PROFILE_sendOfAddressBookEntry(fd, index);
}
void fromSearchList(int fd, int index) {
    PROFILE_sendOfListEntry(fd, index);
}
void fromRightClick(int fd, int objIndex) {
    if (clickable(objIndex)) NPC_Lua_NL_RightClickCallBack(fd, objIndex);
}

// Where a TLKH request comes from, by its kind.
void (*const kProfileSources[])(int fd, int index) = {
    fromMailEntry,    // 0: the sender of a profile-mail entry
    fromAddressBook,  // 1: an address-book card
    fromSearchList,   // 2: an entry of the player-search table
    fromRightClick,   // 3: a character right-clicked on the map
};
constexpr int kProfileSourceCount = static_cast<int>(sizeof kProfileSources / sizeof kProfileSources[0]);

// The character of the connection, valid, whether or not the login state is in the world yet.
Chara* validChara(int fd) {
    if (!CONNECT_checkFd(fd)) return nullptr;
    Chara* c = ConnectTable[fd].chara;
    return c && CHAR_CheckCharPointer(c) && CHAR_getPlayerExt(c) ? c : nullptr;
}

}  // namespace

// HoW <flags:i>: bit 0 asks for the about list, bit 1 for the profile list; the about list goes first.
void kwelproto_HoW_recv(int fd, const KwelArgs& a) {
    if (!CONNECT_getCharaInWorld(fd)) return;
    const int flags = a.i(1);
    if (flags & kAboutListBit) PROFILE_sendAboutList(fd);
    if (flags & kProfileListBit) PROFILE_sendProfileList(fd);
}

// TLKH <kind:i> <index:i>: the player asks for another player's profile; other kinds do nothing.
void kwelproto_TLKH_recv(int fd, const KwelArgs& a) {
    if (!CONNECT_getCharaInWorld(fd)) return;
    const int kind = a.i(1);
    if (kind < 0 || kind >= kProfileSourceCount) return;
    kProfileSources[kind](fd, a.i(2));
}

// wD <entry:i> <name:s>: the player drops the player of that player-search entry from its
// profile-mail list, and that player drops it.
void kwelproto_wD_recv(int fd, const KwelArgs& a) {
    if (Chara* c = validChara(fd)) PROFILEMAIL_removeEntry(c, a.i(1), a.s(2));
}

// GH <text:s> <option:i>: a profile mail "index|name|message"; the client escapes the whole text once
// more, so it is unescaped here before the fields are read.
void kwelproto_GH_recv(int fd, const KwelArgs& a) {
    Chara* c = CONNECT_getCharaInWorld(fd);
    if (!c) return;
    // Only the first 4 KiB can matter: the message is kept to 511 bytes further on.
    char text[4096];
    UTIL_strncpyDbcs(text, a.s(1), sizeof text, 1);
    UTIL_unescapeField(text);
    PROFILEMAIL_ClientSend(c, text, a.i(2));
}

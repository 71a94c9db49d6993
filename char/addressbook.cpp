// The address book: the hash of online cards, the account lookup of online players, card exchange face
// to face, the card senders and the book's part of a player's login and logout.

#include "char/addressbook.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include "char/char_base.h"
#include "char/char_services.h"
#include "char/char_view.h"
#include "char/char_walk.h"
#include "char/keshsv_proto.h"
#include "core/console.h"
#include "core/game_rules.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "core/util.h"
#include "guild/guild_services.h"
#include "map/map_object.h"
#include "net/connect.h"
#include "net/kwel_send.h"
#include "npc/npc_services.h"

namespace {

constexpr int kMsgNobodyThere = 1278;
constexpr int kMsgCannotExchange = 1279;
constexpr int kMsgWhichCard = 1280;
constexpr int kMsgExchanged = 1281;
constexpr int kMsgOwnBookFull = 1283;
constexpr int kMsgPartnerBookFull = 1284;
constexpr int kMsgGotCard = 1291;
constexpr int kMsgAlreadyHolds = 1292;
constexpr int kMsgGaveCard = 1293;
constexpr int kMsgWindowTooLong = 1957;

// Caps how many objects of the cell ahead a card request looks at, so objects[] in
// ADDRESSBOOK_ClientExchangeCard has room for whatever the lookup may return.
constexpr int kFrontObjectsMax = 20;
constexpr int kWindowTextMax = 1024;
constexpr int kWindowType = 2;
constexpr int kWindowButtons = 2;
constexpr int kWindowNumber = 3;
constexpr int kTFCuCards = 8;
constexpr int kEntryTextMax = 127;
constexpr int kBookTextSize = 7680;
// Longest text appendPiece lets either half of the book reach, two characters under the 7680 that
// ADDRESSBOOK_sendAll reserves, so the strings do not have to grow while they are built.
constexpr int kBookTextLimit = 7678;
// The highest index ADDRESSBOOK_sendEntry accepts. An index from ADDRESSBOOK_MAX up to this one
// has no slot behind it and goes out as the empty card text.
constexpr int kFreeSlotText = 60;
constexpr const char* kTable = "db_addressbook";

// Sentinels of the buckets: list i runs from Heads[i] through the linked cards to Tails[i]. The
// nodes are the slots of the players' own books, not copies, so a book's memory has to outlive its
// links. A linked card has both prev and next set and an unlinked one has neither, which lets
// linking and unlinking work without special cases for the first, last or sole card.
AddressBookEntry Heads[ADDRESSBOOK_HASHSIZE];
AddressBookEntry Tails[ADDRESSBOOK_HASHSIZE];

// The online character of each account id; the key is a copy, so a record that leaves without its
// logout cannot leave a dangling key behind.
std::unordered_map<std::string, Chara*>& charPointers() {
    static std::unordered_map<std::string, Chara*> map;
    return map;
}

// The order matters: the pointer is checked against the character table before its data is read,
// so a stale pointer is refused without being followed.
bool valid(const Chara* c) {
    return c && CHAR_CheckCharPointer(c) && c->data[CHAR_USE];
}

bool isPlayer(const Chara* c) {
    return valid(c) && c->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER;
}

// Null stands for an invalid character as well as for one without a player extension. The
// functions built on it turn that into "no slot", "not found" or a quiet return.
AddressBookEntry* bookOf(const Chara* c) {
    CharaPlayerExt* ext = valid(c) ? CHAR_getPlayerExt(c) : nullptr;
    return ext ? ext->addressBook : nullptr;
}

// Answers -1 both for a full book and for a character with no book, so a caller that wants to tell
// the owner its book is full has to check valid() first, as ADDRESSBOOK_ExchangeCards does.
int freeSlot(const Chara* c) {
    AddressBookEntry* book = bookOf(c);
    if (!book) return -1;
    for (int i = 0; i < ADDRESSBOOK_MAX; ++i)
        if (!book[i].use) return i;
    return -1;
}

// A character is identified by account id and registration number together, since one account id
// can go with several numbers. The cheap integer tests come before the string compare.
bool about(const AddressBookEntry* node, const char* cdkey, int regnum) {
    return node->use == 1 && node->registNumber == regnum && std::strcmp(node->cdkey, cdkey) == 0;
}

// With a name the message is used as a format that takes it; without one it is copied through
// "%s", so a percent sign in the message is printed as it stands.
void systemLine(Chara* c, int id, const char* name = nullptr) {
    char text[512];
    if (name)
        TRANSLATE_format(text, sizeof text, id, name);
    else
        std::snprintf(text, sizeof text, "%s", TRANSLATE_getText(id) ? TRANSLATE_getText(id) : "");
    CHAR_sendSystemMessage(c, text);
}

// The walk every search of one bucket makes: wrong-bucket nodes are reported and passed over, and the
// walk gives up after ADDRESSBOOK_MAXLOOP nodes. `visit` answers true to stop.
template <typename Visit>
void walkBucket(int bucket, Visit visit) {
    // The count includes wrong-bucket nodes, so a damaged list that loops still ends. The tail has
    // a null next and stops the loop unvisited, and buckets not built yet yield nothing. A node's
    // next is read after its visit, so a visitor that lets the walk go on must leave the node
    // linked.
    int count = 0;
    for (AddressBookEntry* node = Heads[bucket].next; node && node->next; node = node->next) {
        if (++count > ADDRESSBOOK_MAXLOOP) {
            CONSOLE_printf("%s:%d Err MAX_LOOP hash= %d %s %d\n", __FILE__, __LINE__, bucket, __FILE__,
                           __LINE__);
            return;
        }
        if (node->hashNo != bucket) {
            CONSOLE_printf("%s:%d Err Hash = (%d)->(%d) count (%d) \n", __FILE__, __LINE__, bucket,
                           node->hashNo, count);
            continue;
        }
        if (visit(node)) return;
    }
}

// The hash is unsigned, so the remainder lies between 0 and ADDRESSBOOK_HASHSIZE - 1 and can index
// Heads directly.
int bucketOf(const char* cdkey) {
    return static_cast<int>(ADDRESSBOOK_hashOf(cdkey) % ADDRESSBOOK_HASHSIZE);
}

// Returns the buffer so the call can stand inside an argument list. Two calls in one list need two
// buffers, or the second text would overwrite the first.
const char* escaped(const char* text, char* out, size_t size) {
    UTIL_escapeField(text ? text : "", out, size);
    return out;
}

// The guild part of a card: the escaped guild name when the card's player is a titled member of it.
bool guildNameOf(const AddressBookEntry* card, bool activeOnly, char* out, size_t size) {
    // Membership is looked up in the guild's own record, not taken from the card, so a card with
    // an outdated guild id yields no name. With activeOnly a guild in state 2 is refused too:
    // single entries ask for that, the whole-book text does not.
    if (card->guildId < 0) return false;
    const GuildRecord* g = GUILD_getGuild(card->guildId);
    if (!g || (activeOnly && g->state == 2)) return false;
    const GuildMember* m = GUILD_findMember(const_cast<GuildRecord*>(g), card->cdkey, card->registNumber);
    if (!m || m->guildTitleId == GUILD_TITLE_GOTOUT) return false;
    escaped(g->guildName, out, size);
    return true;
}

// A piece is added whole or not at all, so the text is not cut in the middle of a card. The caller
// must stop after the first refusal, or a shorter later piece would land in an earlier slot's
// position.
bool appendPiece(std::string& text, const char* piece) {
    if (text.size() + std::strlen(piece) > static_cast<size_t>(kBookTextLimit)) {
        CONSOLE_printf("%s:%d err : buffer over\n", __FILE__, __LINE__);
        return false;
    }
    text += piece;
    return true;
}

// The card's key on the companion server: "<account id>#<registration number>", escaped.
void cardKey(const char* cdkey, int regnum, char* out, size_t size) {
    // Account id abc with registration number 2 gives abc#2 before escaping. Publishing and
    // querying both build their key here, so the two stay in step.
    char raw[64];
    std::snprintf(raw, sizeof raw, "%s#%d", cdkey, regnum);
    UTIL_escapeField(raw, out, size);
}

// An embedded companion needs no link. Otherwise the link must have a descriptor and also be
// marked connected.
bool companionUp() {
    return GameRules.embeddedkeshsv != 0 || (KeshLinkFd >= 0 && KeshConnected);
}

// b turns to face a when both stand on one floor id, then both nod or stand to those around.
void faceEachOther(Chara* a, Chara* b) {
    // The delta is taken from b towards a: with a at (5,5) and b at (4,5) it is (1,0). Only b's
    // direction changes. On different floors, or when the delta gives no direction, neither of
    // them turns or moves.
    if (a->data[CHAR_FLOOR] != b->data[CHAR_FLOOR]) return;
    const int dir =
        CHAR_directionFromDelta(a->data[CHAR_X] - b->data[CHAR_X], a->data[CHAR_Y] - b->data[CHAR_Y]);
    if (dir < 0) return;
    b->data[CHAR_DIR] = dir;
    for (Chara* c : {b, a}) {
        const int image = c->data[CHAR_BASEIMAGENUMBER];
        // The base image picks the gesture: 100002 and 105500 fall in the nodding ranges, while
        // 101000 lies between them and gets the standing action.
        const bool nods = (image >= 100000 && image <= 100999) || (image >= 105000 && image <= 106800);
        const int action = nods ? CHAR_ACTNOD : CHAR_ACTACTIONSTAND;
        CHAR_sendCharaToAround(c->data[CHAR_OBJINDEX], action, 1);
        c->data[CHAR_POSE] = action;
    }
}

// b gets a's card in its free slot, with the system line `message` (a's name); false when it cannot.
bool giveCard(Chara* b, Chara* a, int message) {
    // The new card comes from ADDRESSBOOK_makeEntry with empty link pointers, so it can be copied
    // into the slot and then linked there. Linking has to follow the copy, because the bucket must
    // point at the slot and not at the local variable.
    const int slot = freeSlot(b);
    if (slot < 0) return false;
    AddressBookEntry card;
    if (!ADDRESSBOOK_makeEntry(b, a, &card)) return false;
    bookOf(b)[slot] = card;
    ADDRESSBOOK_linkEntry(b, slot);
    systemLine(b, message, CHAR_getChar(a, CHAR_NAME));
    ADDRESSBOOK_sendEntry(b, slot, 1);
    return true;
}

Chara** candidatesOf(const Chara* c) {
    CharaPlayerExt* ext = valid(c) ? CHAR_getPlayerExt(c) : nullptr;
    return ext ? ext->cardCandidates : nullptr;
}

}  // namespace

// Each step shifts the sum by four bits and adds the character: "ab" gives 97, then 97 * 16 + 98 =
// 1650. Once the sum reaches 2^28, its top four bits are cleared and folded into bits 4 to 7, so
// it is back below 2^28 before the next shift. The signed cast gives bytes above 127 the same
// value on platforms where plain char is unsigned. Null hashes like an empty text, to 0.
uint32_t ADDRESSBOOK_hashOf(const char* text) {
    uint32_t h = 0;
    for (const char* p = text ? text : ""; *p; ++p) {
        h = h * 16 + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*p)));
        if (h >= (1u << 28)) h = (h % (1u << 28)) ^ ((h >> 28) << 4);
    }
    return h;
}

namespace {

// The sentinels carry their bucket number too, so the check in ADDRESSBOOK_linkEntry holds for an
// empty bucket, whose first node is the tail. Cards linked before are not touched and keep their
// old pointers, so run this while no book has linked cards.
void initBuckets() {
    for (int i = 0; i < ADDRESSBOOK_HASHSIZE; ++i) {
        Heads[i] = AddressBookEntry{};
        Tails[i] = AddressBookEntry{};
        Heads[i].hashNo = Tails[i].hashNo = i;
        Heads[i].next = &Tails[i];
        Tails[i].prev = &Heads[i];
    }
}

}  // namespace

void ADDRESSBOOK_InitHash() {
    initBuckets();
    charPointers().clear();
}

// Searches the owner's book slot by slot rather than the hash, so it also finds cards that are not
// linked yet. -1 means no such card, no book or no account id.
int ADDRESSBOOK_getIndex(Chara* owner, const char* cdkey, int regnum) {
    AddressBookEntry* book = bookOf(owner);
    if (!book || !cdkey) return -1;
    for (int i = 0; i < ADDRESSBOOK_MAX; ++i)
        if (about(&book[i], cdkey, regnum)) return i;
    return -1;
}

// Fills *out only; storing and linking are left to the caller. The sequence number is one above
// the highest in the owner's book: with 1, 4 and 2 in use the new card gets 5, so it sorts after
// the cards already held. Returns 0 when the owner has no book or the other character is invalid.
int ADDRESSBOOK_makeEntry(Chara* owner, Chara* other, AddressBookEntry* out) {
    AddressBookEntry* book = bookOf(owner);
    if (!book || !valid(other) || !out) return 0;
    int highest = 0;
    for (int i = 0; i < ADDRESSBOOK_MAX; ++i)
        if (book[i].use && book[i].registSeq > highest) highest = book[i].registSeq;
    *out = AddressBookEntry{};
    out->registSeq = highest + 1;
    STRCPYSAFE(out->cdkey, sizeof out->cdkey, CHAR_getChar(other, CHAR_CDKEY));
    STRCPYSAFE(out->charName, sizeof out->charName, CHAR_getChar(other, CHAR_NAME));
    STRCPYSAFE(out->ownTitle, sizeof out->ownTitle, CHAR_getChar(other, CHAR_OWNTITLE));
    out->level = other->data[CHAR_LV];
    out->graphicNo = other->data[CHAR_FACEIMAGENUMBER];
    out->registNumber = other->data[CHAR_REGISTNUMBER];
    out->use = 1;
    out->serverNumber = SetupConfig.servernumber;
    // These two values stand when the other character has no auxiliary record; otherwise its guild
    // and title replace them.
    out->guildId = -1;
    out->guildTitleId = 31;
    if (const CharaPlayerAux* aux = CHAR_getPlayerAux(other)) {
        out->guildId = aux->data[CHAR_AUX_GUILDID];
        out->guildTitleId = aux->data[CHAR_AUX_TITLEID];
    }
    return 1;
}

// The slot must already hold its account id, because the bucket is computed from it; changing the
// id of a linked card would leave it in the wrong list. The owner and index stored here are what a
// bucket walk later uses to reach the player who holds the card.
void ADDRESSBOOK_linkEntry(Chara* owner, int index) {
    AddressBookEntry* book = bookOf(owner);
    if (!book || index < 0 || index >= ADDRESSBOOK_MAX || !book[index].use) return;
    AddressBookEntry* card = &book[index];
    // A card already linked would be linked twice and corrupt its bucket: take it out first.
    if (card->prev && card->next) ADDRESSBOOK_deleteEntry(owner, index);
    // A world made without start-up (a tool or a test) links into buckets built on first use.
    if (!Heads[0].next) initBuckets();
    const int bucket = bucketOf(card->cdkey);
    card->owner = owner;
    card->hashNo = bucket;
    card->bookIndex = index;
    // The card goes in right behind the head, so the latest linked is met first in a search. In an
    // empty bucket `first` is the tail, and the same four pointer writes apply.
    AddressBookEntry* first = Heads[bucket].next;
    if (first->hashNo != bucket)
        CONSOLE_printf("%s:%d Err !! Different Hash %d->%d (%s:%d) \n", __FILE__, __LINE__, bucket,
                       first->hashNo, __FILE__, __LINE__);
    card->prev = &Heads[bucket];
    card->next = first;
    Heads[bucket].next = card;
    first->prev = card;
}

// Takes the card out of its bucket but leaves its contents and its use mark in the book. A slot
// not in use is refused, so a card has to be unlinked before it is cleared, as
// ADDRESSBOOK_clientDeleteCard does.
void ADDRESSBOOK_deleteEntry(Chara* owner, int index) {
    if (!valid(owner) || !CHAR_getPlayerExt(owner)) {
        CONSOLE_printf("%s:%d CHAR_CheckCharPointer (%s:%d) \n", __FILE__, __LINE__, __FILE__, __LINE__);
        return;
    }
    if (index < 0 || index >= ADDRESSBOOK_MAX) {
        CONSOLE_printf("%s:%d Can't Get AddressBookEntry (%s:%d) \n", __FILE__, __LINE__, __FILE__, __LINE__);
        return;
    }
    AddressBookEntry* card = &bookOf(owner)[index];
    if (!card->use) {
        if (card->prev || card->next)
            CONSOLE_printf("%s:%d Not Use AddressBook but Have Link Pointer(%s:%d) \n", __FILE__, __LINE__,
                           __FILE__, __LINE__);
        return;
    }
    if (!card->prev || !card->next) {
        if (card->prev || card->next)
            CONSOLE_printf("%s:%d Err Not Have Link Pointer (%s:%d) \n", __FILE__, __LINE__, __FILE__,
                           __LINE__);
        return;
    }
    // The search decides only what is logged; the unlinking below works through the card's own
    // neighbours either way. The range test comes first because hashNo indexes Heads.
    bool found = false;
    if (card->hashNo >= 0 && card->hashNo < ADDRESSBOOK_HASHSIZE) {
        walkBucket(card->hashNo, [&](AddressBookEntry* node) { return found = node == card; });
    }
    if (!found) {
        CONSOLE_printf("%s:%d Err Can't Find in This Hash Table. hash = %d %s %d\n", __FILE__, __LINE__,
                       card->hashNo, __FILE__, __LINE__);
        CONSOLE_printf("%s:%d Err Unreference in Hash Table %d\n", __FILE__, __LINE__, card->hashNo);
    }
    card->prev->next = card->next;
    card->next->prev = card->prev;
    card->prev = card->next = nullptr;
}

// Finds a card that someone other than `except` holds about the character. With several holders it
// returns the one linked last, since new cards enter at the front.
AddressBookEntry* ADDRESSBOOK_FindHashEntry(const char* cdkey, int regnum, const Chara* except) {
    if (!cdkey) return nullptr;
    AddressBookEntry* hit = nullptr;
    walkBucket(bucketOf(cdkey), [&](AddressBookEntry* node) {
        if (about(node, cdkey, regnum) && node->owner != except) hit = node;
        return hit != nullptr;
    });
    return hit;
}

// Visits the matching cards of all holders, the character's own book included if it has such a
// card. The callback must not unlink the card it is given: that clears next and the walk would end
// there.
void ADDRESSBOOK_forEachCard(const char* cdkey, int regnum, void (*visit)(AddressBookEntry*, void*),
                             void* arg) {
    if (!cdkey) return;
    walkBucket(bucketOf(cdkey), [&](AddressBookEntry* node) {
        if (about(node, cdkey, regnum)) visit(node, arg);
        return false;
    });
}

// The map holds one character per account id, so a later one under the same id replaces the
// earlier entry.
void ADDRESSBOOK_setCharPointerHash(Chara* chara, int on) {
    if (!valid(chara)) return;
    const std::string key = CHAR_getChar(chara, CHAR_CDKEY);
    if (on)
        charPointers()[key] = chara;
    else
        charPointers().erase(key);
}

namespace {

// Tries the map first, then scans the player part of the character table. A map entry counts only
// if its record is still in use and still carries the account id, because a record can be taken
// over by another character. Without byNumber, regnum is ignored. The scan also asks for an active
// character.
Chara* findOnline(const char* cdkey, int regnum, bool byNumber) {
    if (!cdkey || !cdkey[0]) return nullptr;
    auto& map = charPointers();
    auto it = map.find(cdkey);
    if (it != map.end()) {
        Chara* c = it->second;
        if (valid(c) && (!byNumber || c->data[CHAR_REGISTNUMBER] == regnum) &&
            std::strcmp(CHAR_getChar(c, CHAR_CDKEY), cdkey) == 0)
            return c;
        CONSOLE_printf("%s:%d Character Pointer Hash(%s:%d) Err!!\n", __FILE__, __LINE__,
                       valid(c) ? CHAR_getChar(c, CHAR_CDKEY) : "", valid(c) ? c->data[CHAR_INDEX] : -1);
    }
    for (int i = 0; i < CHAR_playerNum && i < CHAR_charaNum; ++i) {
        Chara* c = &CHAR_charaArray[i];
        if (c->data[CHAR_USE] && c->data[CHAR_ACTIVE] == 1 &&
            (!byNumber || c->data[CHAR_REGISTNUMBER] == regnum) &&
            std::strcmp(CHAR_getChar(c, CHAR_CDKEY), cdkey) == 0) {
            // Only a player found outside the hash is worth a line: one in it was returned above.
            if (it != map.end())
                CONSOLE_printf("%s:%d Character Pointer Hash(%s) Err!!\n", __FILE__, __LINE__, cdkey);
            return c;
        }
    }
    return nullptr;
}

}  // namespace

Chara* ADDRESSBOOK_getCharPointer(const char* cdkey, int registNumber) {
    return findOnline(cdkey, registNumber, true);
}

Chara* ADDRESSBOOK_getCharPointerByCdkey(const char* cdkey) {
    return findOnline(cdkey, 0, false);
}

// Needs a free slot in both books, even when one side already holds the other's card. The partner
// is tested first, so when both are full a hears about the partner's book. Passing both tests also
// proves a and b valid, which the lookups below rely on.
void ADDRESSBOOK_ExchangeCards(Chara* a, Chara* b) {
    if (freeSlot(b) < 0) {
        if (valid(a)) systemLine(a, kMsgPartnerBookFull);
        return;
    }
    if (freeSlot(a) < 0) {
        if (valid(a)) systemLine(a, kMsgOwnBookFull);
        return;
    }
    const int ia = ADDRESSBOOK_getIndex(a, CHAR_getChar(b, CHAR_CDKEY), b->data[CHAR_REGISTNUMBER]);
    const int ib = ADDRESSBOOK_getIndex(b, CHAR_getChar(a, CHAR_CDKEY), a->data[CHAR_REGISTNUMBER]);
    if (ia < 0) {
        const int slot = freeSlot(a);
        AddressBookEntry card;
        if (!ADDRESSBOOK_makeEntry(a, b, &card)) return;
        bookOf(a)[slot] = card;
        ADDRESSBOOK_linkEntry(a, slot);
        // a lacked the card. If b already had a's, a is told it got one and b that it gave one; if
        // b lacked it too, both get a card and the exchange message.
        if (ib >= 0) {
            systemLine(a, kMsgGotCard, CHAR_getChar(b, CHAR_NAME));
            ADDRESSBOOK_sendEntry(a, slot, 1);
            systemLine(b, kMsgGaveCard, CHAR_getChar(a, CHAR_NAME));
        } else {
            systemLine(a, kMsgExchanged, CHAR_getChar(b, CHAR_NAME));
            ADDRESSBOOK_sendEntry(a, slot, 1);
            if (!giveCard(b, a, kMsgExchanged)) return;
        }
    } else {
        // a hears that it already holds the card, whether or not b still gains one. When both hold
        // each other's card nothing is stored, but the two still face each other.
        systemLine(a, kMsgAlreadyHolds, CHAR_getChar(b, CHAR_NAME));
        if (ib < 0 && !giveCard(b, a, kMsgGotCard)) return;
    }
    faceEachOther(a, b);
    for (Chara* c : {a, b}) {
        const int fd = CHAR_viewFd(c);
        if (fd >= 0) kwelproto_TFCu_send(fd, kTFCuCards);
    }
}

void ADDRESSBOOK_ClientExchangeCard(Chara* a) {
    const int fd = isPlayer(a) ? CHAR_viewFd(a) : -1;
    if (fd < 0) return;
    if (freeSlot(a) < 0) {
        systemLine(a, kMsgOwnBookFull);
        return;
    }
    Chara** list = candidatesOf(a);
    if (!list) return;
    // Emptied before the search, so entries past the new count are null and
    // ADDRESSBOOK_answerCardWindow rejects a number that points at them.
    for (int i = 0; i < ADDRESSBOOK_CANDIDATEMAX; ++i) list[i] = nullptr;
    // The mask keeps the index within 0 to 7, whatever value the direction field holds.
    const CharDirectionStep step = CHAR_directionTable[a->data[CHAR_DIR] & 7];
    int objects[kFrontObjectsMax];
    const int found =
        CHAR_getObjectsAtPoint(objects, kFrontObjectsMax, a->data[CHAR_MAPID], a->data[CHAR_FLOOR],
                               a->data[CHAR_X] + step.dx, a->data[CHAR_Y] + step.dy);
    if (found <= 0) {
        systemLine(a, kMsgNobodyThere);
        return;
    }
    int n = 0;
    bool playersThere = false;
    for (int i = 0; i < found && n < ADDRESSBOOK_CANDIDATES_LISTED; ++i) {
        const ObjectRecord& o = ObjectTable[objects[i]];
        if (o.type != OBJTYPE_CHARA) continue;
        Chara* t = CHAR_getCharPointer(o.index);
        if (!isPlayer(t) || t == a) continue;
        // Set before the filters, so the message can tell a cell with no other player from one
        // whose players cannot exchange at the moment.
        playersThere = true;
        if (t->data[CHAR_BATTLEMODE] != 0 || CHAR_getWorkFlg(__FILE__, __LINE__, t, CHAR_WORKFLG_INVISIBLE) ||
            !CHAR_getFlg(__FILE__, __LINE__, t, CHAR_FLG_CARD) || freeSlot(t) < 0)
            continue;
        const bool aLacks =
            ADDRESSBOOK_getIndex(a, CHAR_getChar(t, CHAR_CDKEY), t->data[CHAR_REGISTNUMBER]) < 0;
        const bool tLacks =
            ADDRESSBOOK_getIndex(t, CHAR_getChar(a, CHAR_CDKEY), a->data[CHAR_REGISTNUMBER]) < 0;
        // A player is worth listing when at least one side would gain a card; a pair that already
        // hold each other's cards is left out.
        if (aLacks || tLacks) list[n++] = t;
    }
    if (n == 0) {
        systemLine(a, playersThere ? kMsgCannotExchange : kMsgNobodyThere);
        return;
    }
    // With a single candidate there is nothing to choose, so the exchange runs at once and no
    // window is sent.
    if (n == 1) {
        if (a->data[CHAR_ACTIVE] == 1 && list[0]->data[CHAR_ACTIVE] == 1)
            ADDRESSBOOK_ExchangeCards(a, list[0]);
        return;
    }
    std::string text = TRANSLATE_getText(kMsgWhichCard) ? TRANSLATE_getText(kMsgWhichCard) : "";
    // Names go out in list order, because the answer comes back as a position: the first name is
    // number 1 and stands for list[0].
    for (int i = 0; i < n; ++i) {
        const std::string line = std::string(CHAR_getChar(list[i], CHAR_NAME)) + "\n";
        if (text.size() + line.size() > static_cast<size_t>(kWindowTextMax)) {
            CONSOLE_printf("%s", TRANSLATE_format(nullptr, 0, kMsgWindowTooLong, __FILE__, __LINE__));
            break;
        }
        text += line;
    }
    char window[2048];
    UTIL_escapeField(text.c_str(), window, sizeof window);
    // BZ <type:i> <buttons:i> <window:i> <object:i> <text:s>
    kwelproto_BZ_send(fd, kWindowType, kWindowButtons, kWindowNumber, -1, window);
}

// The answer is a number counted from 1, so "2" picks list[1]. Time has passed since the window
// was sent, so the stored pointer is checked again: still a player, not in battle, accepting cards
// and at most one cell away. Free slots are checked again by ADDRESSBOOK_ExchangeCards.
void ADDRESSBOOK_answerCardWindow(Chara* chara, int button, const char* text) {
    (void)button;
    Chara** list = candidatesOf(chara);
    if (!list || !text) return;
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    if (end == text || n < 1 || n > ADDRESSBOOK_CANDIDATES_LISTED) return;
    Chara* t = list[n - 1];
    if (!isPlayer(t) || t == chara || t->data[CHAR_BATTLEMODE] != 0 ||
        !CHAR_getFlg(__FILE__, __LINE__, t, CHAR_FLG_CARD) || NPC_getDistance(chara, t) > 1)
        return;
    if (chara->data[CHAR_ACTIVE] != 1 || t->data[CHAR_ACTIVE] != 1) return;
    ADDRESSBOOK_ExchangeCards(chara, t);
}

void ADDRESSBOOK_clientDeleteCard(Chara* owner, int index) {
    if (!isPlayer(owner)) return;
    // Unlinking comes first because it needs the slot's use mark and link pointers, which the
    // clearing below wipes out.
    ADDRESSBOOK_deleteEntry(owner, index);
    if (index < 0 || index >= ADDRESSBOOK_MAX) return;
    AddressBookEntry* card = &bookOf(owner)[index];
    // A card still linked (its unlink failed) must not be zeroed under the bucket's feet.
    if (card->prev || card->next) return;
    *card = AddressBookEntry{};
    ADDRESSBOOK_sendAll(owner);
}

// A card with sequence 3, level 10, server 1, image 100, not new and in guild Red reads
// 1|Name|Title|3|10|1|100|0|Red|. The text is built at no more than 127 characters and then cut to
// `size`, which counts the terminator. A null or unused card gives bars alone.
void ADDRESSBOOK_entryText(const AddressBookEntry* card, int isNew, char* out, int size) {
    if (!card || !card->use) {
        std::snprintf(out, static_cast<size_t>(size), "|||||||||");
        return;
    }
    char name[64], title[64], guild[64] = "||";
    escaped(card->charName, name, sizeof name);
    escaped(card->ownTitle, title, sizeof title);
    char guildName[64];
    if (guildNameOf(card, true, guildName, sizeof guildName))
        std::snprintf(guild, sizeof guild, "%s|", guildName);
    char text[kEntryTextMax + 1];
    std::snprintf(text, sizeof text, "%d|%s|%s|%d|%d|%d|%d|%d|%s", card->use, name, title, card->registSeq,
                  card->level, card->serverNumber, card->graphicNo, isNew, guild);
    std::snprintf(out, static_cast<size_t>(size), "%s", text);
}

void ADDRESSBOOK_sendEntry(Chara* owner, int index, int isNew) {
    AddressBookEntry* book = bookOf(owner);
    const int fd = book ? CHAR_viewFd(owner) : -1;
    if (fd < 0 || index < 0 || index > kFreeSlotText) return;
    char text[kEntryTextMax + 1];
    ADDRESSBOOK_entryText(index < ADDRESSBOOK_MAX ? &book[index] : nullptr, isNew, text, sizeof text);
    // vI <index:i> <card:s>
    kwelproto_vI_send(fd, index, text);
}

// Sends the book as two parallel texts. A free slot adds its bars to both, so a slot's position
// alone tells the client which card and which guild belong together. The last bar is dropped: Red
// in the first slot and a free second one give Red|||| and go out as Red|||. If one text is full,
// the other still goes on.
void ADDRESSBOOK_sendAll(Chara* owner) {
    AddressBookEntry* book = bookOf(owner);
    const int fd = book ? CHAR_viewFd(owner) : -1;
    if (fd < 0) return;
    std::string cards, guilds;
    cards.reserve(kBookTextSize);
    guilds.reserve(kBookTextSize);
    bool cardsOpen = true, guildsOpen = true;
    for (int i = 0; i < ADDRESSBOOK_MAX; ++i) {
        const AddressBookEntry& c = book[i];
        char piece[256];
        if (c.use) {
            char name[64], title[64];
            std::snprintf(piece, sizeof piece, "%d|%s|%s|%d|%d|%d|%d|", c.use,
                          escaped(c.charName, name, sizeof name), escaped(c.ownTitle, title, sizeof title),
                          c.registSeq, c.level, c.serverNumber, c.graphicNo);
        } else {
            std::snprintf(piece, sizeof piece, "|||||||");
        }
        if (cardsOpen) cardsOpen = appendPiece(cards, piece);
        char guildName[64];
        if (c.use && guildNameOf(&c, false, guildName, sizeof guildName))
            std::snprintf(piece, sizeof piece, "%s||", guildName);
        else
            std::snprintf(piece, sizeof piece, "||");
        if (guildsOpen) guildsOpen = appendPiece(guilds, piece);
    }
    if (!cards.empty() && cards.back() == '|') cards.pop_back();
    if (!guilds.empty() && guilds.back() == '|') guilds.pop_back();
    // gnxd <cards:s>, PhdQ <guilds:s>
    kwelproto_gnxd_send(fd, cards.c_str());
    kwelproto_PhdQ_send(fd, guilds.c_str());
}

void ADDRESSBOOK_publishEntry(const AddressBookEntry* card) {
    if (!card || !companionUp()) return;
    char key[512], title[64], value[256];
    cardKey(card->cdkey, card->registNumber, key, sizeof key);
    // The title is escaped like every text field of the card value, so a bar in it cannot shift the fields.
    std::snprintf(value, sizeof value, "%d|%d|%s|%d|%d|", card->serverNumber, card->level,
                  escaped(card->ownTitle, title, sizeof title), card->graphicNo, card->guildId);
    keshsvproto_DBUpdateEntryString_send(KeshLinkFd, kTable, key, value, 0);
}

namespace {

// The guild step of a login or logout: a member's record is updated instead of its card.
void guildStep(Chara* p, int login) {
    // There are three ways out: no guild updates the card; a guild that is missing, in state 2 or
    // no longer lists the player drops the membership and then updates the card; a real member has
    // its guild record updated. An id other than -1 implies that aux exists, so it can be used
    // below without another check.
    CharaPlayerAux* aux = CHAR_getPlayerAux(p);
    const int guildId = aux ? aux->data[CHAR_AUX_GUILDID] : -1;
    if (guildId == -1) {
        CHAR_updateAddressBookEntry(p, login);
        return;
    }
    GuildRecord* g = GUILD_getGuild(guildId);
    GuildMember* member = g && g->state != 2 ? GUILD_getMyMemberEntry(p) : nullptr;
    if (!member) {
        // Only the membership goes: the title and sequence stay as they were.
        aux->data[CHAR_AUX_GUILDID] = -1;
        CHAR_setPtr<GuildRecord>(p, CHAR_GUILD_PTR, nullptr);
        CHAR_updateAddressBookEntry(p, login);
        return;
    }
    if (aux->data[CHAR_AUX_TITLEID] > 31) {
        CONSOLE_printf("%s:%d \n\nGuildTitleIdError!! (guild=%d,title=%d) \n\n", __FILE__, __LINE__, guildId,
                       aux->data[CHAR_AUX_TITLEID]);
        aux->data[CHAR_AUX_TITLEID] = 31;
    }
    GUILD_rentNotice(p, login);
    // Server number 0 marks the member as offline, as it does on cards. It is written before the
    // member update is called.
    member->serverNumber = login ? SetupConfig.servernumber : 0;
    GUILD_updateMember(p, 96);
}

void refreshOwnCards(Chara* p, int fd) {
    AddressBookEntry* book = bookOf(p);
    for (int i = 0; i < ADDRESSBOOK_MAX; ++i) {
        AddressBookEntry& card = book[i];
        if (!card.use) continue;
        // The card starts as offline and stays so unless a source says otherwise. Another player's
        // card about the same character is copied if this server has one, which saves a query; if
        // not, the companion server is asked, with the connection and its serial passed along.
        card.serverNumber = 0;
        card.target = nullptr;
        AddressBookEntry* other = ADDRESSBOOK_FindHashEntry(card.cdkey, card.registNumber, p);
        if (other) {
            card.level = other->level;
            card.graphicNo = other->graphicNo;
            card.serverNumber = other->serverNumber;
            STRCPYSAFE(card.ownTitle, sizeof card.ownTitle, other->ownTitle);
            card.guildId = other->guildId;
            // Group mail finds its recipients by account lookup; the link only remembers who it was.
            card.target = ADDRESSBOOK_getCharPointer(card.cdkey, card.registNumber);
        } else {
            char key[512];
            cardKey(card.cdkey, card.registNumber, key, sizeof key);
            keshsvproto_DBGetEntryString_send(KeshLinkFd, kTable, key, fd,
                                              fd >= 0 ? ConnectTable[fd].serial : 0);
        }
    }
}

struct LogoutVisit {
    Chara* leaving;
};

// Runs on the cards held about the leaving character. The offline state is set before sending, so
// the holder's client gets the new value, with the new-card mark at 0.
void markOffline(AddressBookEntry* card, void* arg) {
    (void)arg;
    card->serverNumber = 0;
    card->target = nullptr;
    ADDRESSBOOK_sendEntry(card->owner, card->bookIndex, 0);
}

// Carries the arriving player through the untyped argument of ADDRESSBOOK_forEachCard; it lives on
// the caller's stack, which is enough because the walk finishes before the caller goes on.
struct LoginVisit {
    Chara* arriving;
};

// The cards other players hold about a player who logs in here now name its character.
void markOnline(AddressBookEntry* card, void* arg) {
    Chara* p = static_cast<LoginVisit*>(arg)->arriving;
    if (card->owner != p) card->target = p;
}

}  // namespace

// At login the player enters the account map first, so lookups made in the later steps can find
// it. Its cards are refreshed before the book is sent, so the client sees current values, and
// linked only after the other holders' cards have been marked. At logout it leaves the map before
// the holders are told.
void ADDRESSBOOK_LoginLogout(Chara* p, int login) {
    if (!isPlayer(p) || !CHAR_getPlayerExt(p)) {
        CONSOLE_printf("%s:%d CHAR_CheckCharPointer (%s:%d) \n", __FILE__, __LINE__, __FILE__, __LINE__);
        return;
    }
    const char* cdkey = CHAR_getChar(p, CHAR_CDKEY);
    const int regnum = p->data[CHAR_REGISTNUMBER];
    if (login) ADDRESSBOOK_setCharPointerHash(p, 1);
    guildStep(p, login);
    if (login) {
        const int fd = CHAR_viewFd(p);
        refreshOwnCards(p, fd);
        LoginVisit visit{p};
        ADDRESSBOOK_forEachCard(cdkey, regnum, markOnline, &visit);
        AddressBookEntry* book = bookOf(p);
        // Safe to repeat for a card that is still linked, since ADDRESSBOOK_linkEntry takes it out
        // of its bucket before putting it back.
        for (int i = 0; i < ADDRESSBOOK_MAX; ++i)
            if (book[i].use) ADDRESSBOOK_linkEntry(p, i);
        ADDRESSBOOK_sendAll(p);
        if (KeshLinkFd >= 0) keshsvproto_MessageFlush_send(KeshLinkFd, cdkey, regnum);
        return;
    }
    ADDRESSBOOK_setCharPointerHash(p, 0);
    LogoutVisit visit{p};
    ADDRESSBOOK_forEachCard(cdkey, regnum, markOffline, &visit);
    // The player's own cards name characters that may leave while it is away: forget them.
    AddressBookEntry* book = bookOf(p);
    for (int i = 0; i < ADDRESSBOOK_MAX; ++i) book[i].target = nullptr;
}

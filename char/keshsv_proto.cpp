// The companion-server protocol, client side: the work area, one send function per request (queued to
// the built-in store while embeddedkeshsv is on), the dispatcher of the lines read from the link
// ("callfromkesh") and the reply handlers that refresh cards and answer the ranking windows.
#include "char/keshsv_proto.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "char/char_base.h"
#include "char/char_services.h"
#include "core/alloc.h"
#include "core/console.h"
#include "core/game_rules.h"
#include "core/log.h"
#include "core/setup_config.h"
#include "core/util.h"
#include "db/db_services.h"
#include "ext/keshsv.h"
#include "guild/guild_services.h"
#include "map/map_object.h"
#include "net/connect.h"
#include "net/kwel_codec.h"
#include "net/output.h"
#include "npc/npc_services.h"

namespace {

constexpr const char* kReply = "callfromkesh";
// Room for the plain "cdkey#number" text; kKeyEscaped is twice that, for the same key after
// escaping.
constexpr int kKeyText = 512;
constexpr int kKeyEscaped = 1024;
constexpr int kCardTitle = 64;
constexpr int kServerMax = 12;  // a cluster has at most 12 servers

// One work area serves both directions. A send starts the line with begin, appends fields through
// text or number and finishes in keshsvproto_Send; the dispatcher copies a received line into the
// same buffer and cuts it up there. A reply handler that sends therefore has to read its fields
// first, because the new line overwrites the raw ones.
struct KeshProtoState {
    KwelWriteFunc write = nullptr;
    char* line = nullptr;    // the outgoing line, then each received line
    char* text = nullptr;    // one escaped or unescaped string field
    char* number = nullptr;  // one integer field
    // Points into line, so the entries are good only until the next line is built or received.
    char** fields = nullptr;
    int fieldCount = 0;
    // One buffer per field number, so several str() results can stand in one argument list without
    // overwriting each other.
    char* field[KESHSV_FIELD_BUFFERS] = {};
    char name[KESHSV_NAME_SIZE] = {};
    char digits[KWEL_INT_TEXT_MAX] = {};
};
KeshProtoState Kesh;

// Hands back zeroed memory, or null when the allocation fails; keshsvproto_initClient checks for
// that.
char* grab(size_t size) {
    auto* p = static_cast<char*>(MyAlloc(static_cast<int>(size), "keshsvproto_cli", __LINE__));
    if (p) std::memset(p, 0, size);
    return p;
}

bool embedded() {
    return GameRules.embeddedkeshsv != 0;
}

// ---- building a line ----------------------------------------------------------------------------

bool begin(const char* name) {
    // Without a work area nothing is built, and the send functions return without sending.
    if (!Kesh.line) return false;
    kwelproto_strcpysafe(Kesh.line, KESHSV_WORK_SIZE, name);
    // The name and every field end in one space, so a request reads as "Name field1 field2 "
    // before the newline is added.
    kwelproto_strcatsafe(Kesh.line, KESHSV_WORK_SIZE, " ");
    return true;
}
void addString(const char* s) {
    // A null text still adds a field, which keeps the fields after it at their positions.
    kwelproto_strcatsafe(Kesh.line, KESHSV_WORK_SIZE, keshsvproto_wrapString(s ? s : ""));
}
void addInt(int32_t v) {
    kwelproto_strcatsafe(Kesh.line, KESHSV_WORK_SIZE, keshsvproto_wrapInt(v));
}

// ---- reading a line -----------------------------------------------------------------------------

const char* rawField(int i) {
    // Field 0 is the message name. A field beyond the end of a short line reads as empty text
    // instead of a stale pointer.
    return i < Kesh.fieldCount ? Kesh.fields[i] : "";
}
// The unescaped string field i (1-8) in its own buffer.
const char* str(int i) {
    if (i < 1 || i >= KESHSV_FIELD_BUFFERS || !Kesh.field[i]) return "";
    // Decodes again on each call, so the result holds until the next str() with the same number.
    // It lies outside the line buffer and survives a send.
    kwelproto_unescapeTo(rawField(i), Kesh.field[i], KESHSV_WORK_SIZE);
    return Kesh.field[i];
}
int32_t num(int i) {
    return kwelproto_decodeInt(rawField(i));
}
bool failed(const char* result) {
    // Only the exact word counts. An empty or missing result is treated as not failed.
    return std::strcmp(result, "failed") == 0;
}

// ---- received messages --------------------------------------------------------------------------

void onLogin(int fd) {
    const char* result = str(1);
    if (std::strcmp(result, "successful") == 0) {
        CONSOLE_msg(423);
        return;
    }
    CONSOLE_msg(424, result, str(2));
    // A refused login closes the link; the re-connect thread offers the login again later.
    if (fd < 0 || fd != KeshLinkFd || !ConnectTable) return;
    // Closed here and now, so the re-connect thread sees the link down from its first check on.
    CONNECT_dropConnection(__LINE__, fd);
    // The connection is dropped and its descriptor closed before the table entry is marked unused
    // and the link variables are reset.
    CONNECT_closeFd(fd);
    ConnectTable[fd].closed = 1;
    ConnectTable[fd].use = 0;
    KeshLinkFd = -1;
    KeshConnected = 0;
    // Comes last, when the link already reads as down. Nothing is started while KeshReconnecting
    // is set or the built-in store is in use.
    if (!embedded() && KeshReconnecting.load() == 0) NET_startKeshReconnect();
}

// Line is the number shown in the console message. Each handler passes a fixed one, so the text
// does not change when code in this file moves.
template <int Line>
void failedLine(const char* what) {
    // Successful answers to these requests need no action and pass silently.
    if (failed(str(1))) CONSOLE_yellow("%s:%d failed: %s\n", kReply, Line, what);
}
void onUpdateEntryString(int) {
    failedLine<46>("DBUpdateEntryString");
}
void onDeleteEntryString(int) {
    failedLine<120>("DBDeleteEntryString");
}
void onUpdateEntryInt(int) {
    failedLine<36>("DBUpdateEntryInt");
}
void onDeleteEntryInt(int) {
    failedLine<108>("DBDeleteEntryInt");
}
void onGetEntryInt(int) {
    failedLine<134>("DBGetEntryInt");
}
void onGetEntryByRank(int) {
    failedLine<216>("DBGetEntryByRank");
}
void onGetEntryString(int) {
    keshsvproto_DBGetEntryString_recv(str(1), str(2), str(3), str(4));
}
void onGetEntryRank(int) {
    // Takes the rank from field 3, the table from 4, the serial from 6 and the object from 7;
    // fields 2 and 5 are not used. The arguments are read before the call, which matters because
    // the receiver may send a new request over the same line buffer.
    keshsvproto_DBGetEntryRank_recv(str(1), num(3), str(4), num(6), num(7));
}
void onGetEntryByCount(int) {
    keshsvproto_DBGetEntryByCount_recv(str(1), str(2), str(3), num(4), num(5), num(6));
}

void onBroadcast(int) {
    // Copied into strings, so the values no longer depend on the shared field buffers when the
    // request below is built.
    const std::string name = str(1);
    const int number = num(2);
    const std::string kind = str(3);
    const char* table = nullptr;
    // The notice carries no data itself. Its kind selects the table whose entry is fetched again,
    // and other kinds are ignored.
    if (kind == "online" || kind == "offline" || kind == "param" || kind == "chardelete")
        table = "db_addressbook";
    else if (kind == "guild")
        table = "db_guild";
    if (!table) return;
    char key[kKeyEscaped];
    KESHSV_makePlayerKey(name.c_str(), number, key, sizeof key);
    // The answer comes back to keshsvproto_DBGetEntryString_recv, which updates the address books
    // or passes the value to the guild code.
    keshsvproto_DBGetEntryString_send(KeshLinkFd, table, key, 0, 0);
}

void onMessage(int) {
    // Field 7 is skipped: keshsvproto_Message_send puts the server there, between the option and
    // the target.
    keshsvproto_Message_recv(str(1), num(2), str(3), num(4), str(5), num(6), num(8));
}

void onAcuCheck(int fd) {
    // Only the link itself may unlock an account.
    if (fd < 0 || fd != KeshLinkFd || !ConnectTable) return;
    const char* cdkey = str(1);
    DbJob job{};
    // An id the job cannot hold whole would unlock the account of its cut prefix.
    if (std::strlen(cdkey) >= sizeof job.cdkey) return;
    for (int i = 0; i < ConnectTableSize; ++i) {
        const Connect& c = ConnectTable[i];
        // Free connections and those in these two login states do not count as holding the
        // account.
        if (!c.use || c.loginState == LOGIN_NONE || c.loginState == LOGIN_LIST_QUEUED) continue;
        // The account is in use on this server, so the unlock is not queued.
        if (std::strcmp(c.cdkey, cdkey) == 0) return;
    }
    job.command = DBCMD_UNLOCK;
    job.fd = fd;
    // The serial goes along with the descriptor, since a descriptor number alone can be taken over
    // by a later connection.
    job.serial = ConnectTable[fd].serial;
    job.arg = 1;
    job.callback = -1;
    kwelproto_strcpysafe(job.cdkey, sizeof job.cdkey, cdkey);
    LOG_write(LOG_LOGIN, "%s:%s:\t(%s)", job.cdkey, SetupConfig.gameservname, "ACUCheck unlock");
    DB_addQue(&job, 1);
}

// Pairs a message name with its handler. The handlers share one signature, although most of them
// ignore the descriptor.
struct KeshMessage {
    const char* name;
    void (*handle)(int fd);
};
// Compared case-sensitively in this order; the first match handles the line.
constexpr KeshMessage kMessages[] = {
    {"ACServerLogin", onLogin},
    {"DBUpdateEntryString", onUpdateEntryString},
    {"DBDeleteEntryString", onDeleteEntryString},
    {"DBGetEntryString", onGetEntryString},
    {"DBUpdateEntryInt", onUpdateEntryInt},
    {"DBGetEntryRank", onGetEntryRank},
    {"DBDeleteEntryInt", onDeleteEntryInt},
    {"DBGetEntryInt", onGetEntryInt},
    {"DBGetEntryByRank", onGetEntryByRank},
    {"DBGetEntryByCount", onGetEntryByCount},
    {"Broadcast", onBroadcast},
    {"Message", onMessage},
    {"ACUCheck", onAcuCheck},
};

// ---- card refresh -------------------------------------------------------------------------------

struct Card {
    int server = 0;
    int level = 0;
    char title[kCardTitle] = {};
    int face = 0;
    int guildId = 0;
};

// Reads "server|level|title|face|guild|", the layout storeFindOnline writes. "1|35|Hero|100|7|"
// gives server 1, level 35, title Hero, face 100 and guild 7.
Card readCard(const char* value) {
    Card card;
    char f[kCardTitle];
    auto intField = [&](int i) {
        // Emptied before each read, so a field that is missing does not repeat the number read
        // before it.
        f[0] = 0;
        UTIL_GETFIELD(value, "|", i, f, sizeof f);
        return UTIL_atoiClamped(f);
    };
    card.server = intField(1);
    // A server number outside 0 to 12 becomes 0: 12 stays, 13 does not.
    if (card.server < 0 || card.server > kServerMax) card.server = 0;
    card.level = intField(2);
    UTIL_GETFIELD(value, "|", 3, card.title, sizeof card.title);
    // Unescaped after the split, so a separator inside the title is not taken for the end of the
    // field.
    UTIL_unescapeField(card.title);
    card.face = intField(4);
    card.guildId = intField(5);
    return card;
}

// Every card of an online player's book about (cdkey, registNumber) takes the card, or goes when the
// card no longer exists; each is sent to its owner again.
void refreshCards(const char* cdkey, int registNumber, const Card* card) {
    for (int i = 0; i < CHAR_playerNum; ++i) {
        Chara* owner = &CHAR_charaArray[i];
        // Entries in use that are not active are passed over as well as free ones.
        if (!owner->data[CHAR_USE] || owner->data[CHAR_ACTIVE] != 1) continue;
        CharaPlayerExt* ext = CHAR_getPlayerExt(owner);
        if (!ext) continue;
        for (int n = 0; n < ADDRESSBOOK_MAX; ++n) {
            AddressBookEntry& e = ext->addressBook[n];
            // Both the account and the registration number must match, as one account can own more
            // than one character. The comparison is limited to the size of the stored id, which
            // need not end in a zero within it.
            if (!e.use || e.registNumber != registNumber || std::strncmp(e.cdkey, cdkey, sizeof e.cdkey) != 0)
                continue;
            // A null card means that the character is gone.
            if (card) {
                e.serverNumber = card->server;
                e.level = card->level;
                e.graphicNo = card->face;
                kwelproto_strcpysafe(e.ownTitle, sizeof e.ownTitle, card->title);
                e.guildId = card->guildId;
            } else {
                ADDRESSBOOK_deleteEntry(owner, n);
                e.use = 0;
            }
            // Sent after the change, so the owner receives the new values or the emptied slot.
            ADDRESSBOOK_sendEntry(owner, n, 0);
        }
    }
}

// The reverse of KESHSV_makePlayerKey: unescape the whole key, then split it at "#". "abc#2" gives
// "abc" and 2. On false the outputs must not be used, since the first part may already be written.
bool splitPlayerKey(const char* key, char* cdkey, size_t cdkeySize, int* registNumber) {
    // Unescaping works in place, so it needs a copy. The text may become shorter while the string
    // keeps its old size, which is why it is read through c_str() afterwards.
    std::string k = key ? key : "";
    UTIL_unescapeField(k.data());
    char number[64];
    if (!UTIL_GETFIELD(k.c_str(), "#", 1, cdkey, cdkeySize)) return false;
    if (!UTIL_GETFIELD(k.c_str(), "#", 2, number, sizeof number)) return false;
    *registNumber = UTIL_atoiClamped(number);
    return true;
}

bool isRankingNpc(int object, const char* table) {
    // The object number made a round trip with the request, and the object may have changed
    // meanwhile. It is checked step by step, from the object table to the character table to the
    // kind of NPC.
    if (object < 0 || object >= ObjectTableNum || !ObjectTable) return false;
    const ObjectRecord& o = ObjectTable[object];
    if (o.type != OBJTYPE_CHARA || o.index < 0 || o.index >= CHAR_charaNum) return false;
    const Chara* npc = &CHAR_charaArray[o.index];
    if (!CHAR_CheckCharPointer(npc)) return false;
    // Anything but db_duel counts as the gold ranking, so the caller has to limit the table to
    // those two names first.
    const int kind = std::strcmp(table, "db_duel") == 0 ? NPC_KIND_DUELRANKING : NPC_KIND_GOLDRANKING;
    return npc->data[CHAR_WHICHTYPE] == kind;
}

// ---- the built-in store's view of the world -----------------------------------------------------

Chara* findOnlinePlayer(const char* cdkey) {
    // Tries the address book's lookup first and searches the active players only when that finds
    // nothing.
    if (Chara* c = ADDRESSBOOK_getCharPointerByCdkey(cdkey)) return c;
    for (int i = 0; i < CHAR_playerNum; ++i) {
        Chara* c = &CHAR_charaArray[i];
        if (c->data[CHAR_USE] && c->data[CHAR_ACTIVE] == 1 &&
            std::strcmp(CHAR_getChar(c, CHAR_CDKEY), cdkey) == 0)
            return c;
    }
    return nullptr;
}

int storeCharacterOnline(const char* cdkey, int registNumber) {
    // Asks about one character of the account, whereas storeFindOnline accepts whichever one is
    // online.
    return ADDRESSBOOK_getCharPointer(cdkey, registNumber) ? 1 : 0;
}

int storeFindOnline(const char* cdkey, std::string* card) {
    Chara* c = findOnlinePlayer(cdkey);
    if (!c) return 0;
    // A null card means the caller wants just the yes or no.
    if (card) {
        // Twice the size of a card title, as escaping can lengthen the text.
        char title[kCardTitle * 2];
        UTIL_escapeField(CHAR_getChar(c, CHAR_OWNTITLE), title, sizeof title);
        const CharaPlayerAux* aux = CHAR_getPlayerAux(c);
        char text[256];
        // Must keep the field order that readCard expects. The server number is fixed at 1, and -1
        // stands for the guild when the player has no auxiliary data.
        std::snprintf(text, sizeof text, "%d|%d|%s|%d|%d|", 1, c->data[CHAR_LV], title,
                      c->data[CHAR_FACEIMAGENUMBER], aux ? aux->data[CHAR_AUX_GUILDID] : -1);
        *card = text;
    }
    return 1;
}

void storeMessageRecv(const char* from, int fromNo, const char* to, int toNo, const char* text, int option,
                      int target) {
    keshsvproto_Message_recv(from, fromNo, to, toNo, text, option, target);
}

}  // namespace

// Returns 0 with the whole work area in place, or -1 with everything released again. Starting with
// keshsvproto_freeBuffers lets it be called a second time without leaking the first set.
int keshsvproto_initClient() {
    keshsvproto_freeBuffers();
    // Sets the default writer on each call, so a writer given through keshsvproto_setWriteFunc has
    // to be set after this.
    Kesh.write = zqrpcClientWriteFunc;
    if (!(Kesh.line = grab(KESHSV_WORK_SIZE)) || !(Kesh.text = grab(KESHSV_WORK_SIZE)) ||
        !(Kesh.number = grab(KESHSV_WORK_SIZE)))
        return keshsvproto_freeBuffers(), -1;
    // As many entries as the line has bytes, which is enough for a line made of nothing but
    // separators. The array is not cleared; fieldCount tells how many entries are valid.
    Kesh.fields = static_cast<char**>(
        MyAlloc(static_cast<int>(sizeof(char*) * KESHSV_WORK_SIZE), "keshsvproto_cli", __LINE__));
    if (!Kesh.fields) return keshsvproto_freeBuffers(), -1;
    for (auto& b : Kesh.field)
        if (!(b = grab(KESHSV_WORK_SIZE))) return keshsvproto_freeBuffers(), -1;
    return 0;
}

// Also used on a half-built work area, so null buffers are skipped. The pointers are reset
// afterwards, which makes begin and the dispatcher refuse work until the next
// keshsvproto_initClient.
void keshsvproto_freeBuffers() {
    auto release = [](char*& p) {
        if (p) MyFree(p, "keshsvproto_cli", __LINE__);
        p = nullptr;
    };
    release(Kesh.line);
    release(Kesh.text);
    release(Kesh.number);
    if (Kesh.fields) MyFree(Kesh.fields, "keshsvproto_cli", __LINE__);
    Kesh.fields = nullptr;
    // With the count at 0, rawField returns empty text and does not touch the released list.
    Kesh.fieldCount = 0;
    for (auto& b : Kesh.field) release(b);
}

void keshsvproto_setWriteFunc(KwelWriteFunc write) {
    Kesh.write = write;
}

const char* keshsvproto_intToText(int32_t value) {
    // Writes to its own small buffer, so building a line does not disturb the result; the next
    // call of this function does.
    kwelproto_encodeIntTo(value, Kesh.digits);
    return Kesh.digits;
}

const char* keshsvproto_wrapInt(int32_t value) {
    if (!Kesh.number) return "";
    // The encoder returns the text length, which is where the separating space goes, followed by a
    // new terminating zero.
    int n = kwelproto_encodeIntTo(value, Kesh.number);
    Kesh.number[n] = ' ';
    Kesh.number[n + 1] = 0;
    return Kesh.number;
}

const char* keshsvproto_wrapString(const char* src) {
    if (!Kesh.text) return "";
    // The limit is one below the buffer size to leave room for the added space.
    size_t n = kwelproto_escapeTo(src ? src : "", Kesh.text, KESHSV_WORK_SIZE - 1);
    Kesh.text[n] = ' ';
    Kesh.text[n + 1] = 0;
    return Kesh.text;
}

const char* keshsvproto_unescapeString(const char* field) {
    if (!Kesh.text || !field) return "";
    // Shares its buffer with keshsvproto_wrapString, so the result is lost as soon as another
    // string is wrapped.
    kwelproto_unescapeTo(field, Kesh.text, KESHSV_WORK_SIZE);
    return Kesh.text;
}

int keshsvproto_linkFd() {
    return KeshLinkFd;
}

// Changes the line it is given: the caller must pass a writable buffer of KESHSV_WORK_SIZE bytes,
// because the room for the newline is judged by that size. Returns -1 without a writer, otherwise
// what the writer returns.
int keshsvproto_Send(int fd, char* line) {
    if (!Kesh.write) return -1;
    size_t n = std::strlen(line);
    // Two bytes are needed, one for the newline and one for the zero after it.
    if (n + 2 <= static_cast<size_t>(KESHSV_WORK_SIZE)) {
        line[n++] = '\n';
        line[n] = 0;
    }
    return Kesh.write(fd, line, static_cast<int>(n));
}

void keshsvproto_ACServerLogin_send(int fd, int serverNumber) {
    if (!begin("ACServerLogin")) return;
    addString(SetupConfig.gameservname);
    addString(SetupConfig.acpasswd);
    addInt(serverNumber);
    keshsvproto_Send(fd, Kesh.line);
}

void keshsvproto_DBUpdateEntryString_send(int fd, const char* table, const char* key, const char* value,
                                          int requester) {
    // With the built-in store the request is queued as a record and the descriptor is not used.
    // Answers then arrive through the hooks set in KESHSV_InitEmbedded instead of the dispatcher.
    if (embedded()) {
        KeshRequest r;
        r.kind = KESH_REQ_UPDATE_ENTRY_STRING;
        r.table = table ? table : "";
        r.key = key ? key : "";
        r.value = value ? value : "";
        r.requester = requester;
        KESHSV_PushRequest(KESHSV_getStore(), r);
        return;
    }
    if (!begin("DBUpdateEntryString")) return;
    addString(table);
    addString(key);
    addString(value);
    addInt(requester);
    addInt(0);
    keshsvproto_Send(fd, Kesh.line);
}

void keshsvproto_DBDeleteEntryString_send(int fd, const char* key, int serial) {
    if (embedded()) {
        KeshRequest r;
        r.kind = KESH_REQ_DELETE_ENTRY_STRING;
        // The table is not a parameter: this request deletes address book cards, in both modes.
        r.table = "db_addressbook";
        r.key = key ? key : "";
        r.serial = serial;
        KESHSV_PushRequest(KESHSV_getStore(), r);
        return;
    }
    if (!begin("DBDeleteEntryString")) return;
    addString("db_addressbook");
    addString(key);
    addInt(serial);
    addInt(0);
    keshsvproto_Send(fd, Kesh.line);
}

void keshsvproto_DBGetEntryString_send(int fd, const char* table, const char* key, int requesterFd,
                                       int serial) {
    if (embedded()) {
        KeshRequest r;
        r.kind = KESH_REQ_GET_ENTRY_STRING;
        r.table = table ? table : "";
        r.key = key ? key : "";
        // Travels as descriptor in the record and as the field before the serial on the link.
        r.descriptor = requesterFd;
        r.serial = serial;
        KESHSV_PushRequest(KESHSV_getStore(), r);
        return;
    }
    if (!begin("DBGetEntryString")) return;
    addString(table);
    addString(key);
    addInt(requesterFd);
    addInt(serial);
    keshsvproto_Send(fd, Kesh.line);
}

void keshsvproto_DBUpdateEntryInt_send(int fd, const char* table, const char* key, int value,
                                       const char* label, int serial, int object) {
    if (!begin("DBUpdateEntryInt")) return;
    addString(table);
    addString(key);
    addInt(value);
    addString(label);
    addInt(serial);
    addInt(object);
    keshsvproto_Send(fd, Kesh.line);
}

void keshsvproto_DBDeleteEntryInt_send(int fd, const char* table, const char* key, int serial) {
    if (embedded()) {
        KeshRequest r;
        r.kind = KESH_REQ_DELETE_ENTRY_INT;
        r.table = table ? table : "";
        r.key = key ? key : "";
        r.serial = serial;
        KESHSV_PushRequest(KESHSV_getStore(), r);
        return;
    }
    if (!begin("DBDeleteEntryInt")) return;
    addString(table);
    addString(key);
    addInt(serial);
    addInt(0);
    keshsvproto_Send(fd, Kesh.line);
}

// First of two steps for a ranking window: the answer gives the rank, and
// keshsvproto_DBGetEntryRank_recv then asks for the rows around it. Serial and object identify the
// window's player and NPC throughout.
void keshsvproto_DBGetEntryRank_send(int fd, const char* table, const char* key, int serial, int object) {
    if (embedded()) {
        KeshRequest r;
        r.kind = KESH_REQ_GET_ENTRY_RANK;
        r.table = table ? table : "";
        r.key = key ? key : "";
        r.serial = serial;
        r.object = object;
        KESHSV_PushRequest(KESHSV_getStore(), r);
        return;
    }
    if (!begin("DBGetEntryRank")) return;
    addString(table);
    addString(key);
    addInt(serial);
    addInt(object);
    keshsvproto_Send(fd, Kesh.line);
}

void keshsvproto_DBGetEntryByCount_send(int fd, const char* table, int start, int serial, int object) {
    if (embedded()) {
        KeshRequest r;
        r.kind = KESH_REQ_GET_ENTRY_BY_COUNT;
        r.table = table ? table : "";
        r.start = start;
        r.serial = serial;
        r.object = object;
        KESHSV_PushRequest(KESHSV_getStore(), r);
        return;
    }
    if (!begin("DBGetEntryByCount")) return;
    addString(table);
    addInt(start);
    // The link message states the page size between start and serial; the queued record has no
    // such value.
    addInt(KESHSV_RANK_PAGE);
    addInt(serial);
    addInt(object);
    keshsvproto_Send(fd, Kesh.line);
}

void keshsvproto_Broadcast_send(int fd, const char* name, int number, const char* kind, int flag) {
    if (embedded()) {
        KeshRequest r;
        r.kind = KESH_REQ_BROADCAST;
        r.name = name ? name : "";
        r.number = number;
        // The kind is stored as notice. It is the word onBroadcast tests when the notice arrives
        // over the link.
        r.notice = kind ? kind : "";
        r.flag = flag;
        KESHSV_PushRequest(KESHSV_getStore(), r);
        return;
    }
    if (!begin("Broadcast")) return;
    addString(name);
    addInt(number);
    addString(kind);
    addInt(flag);
    keshsvproto_Send(fd, Kesh.line);
}

void keshsvproto_Message_send(int fd, const char* fromCdkey, int fromRegistNumber, const char* toCdkey,
                              int toRegistNumber, const char* text, int option, int server, int target) {
    // Written to the link in either mode. The eight fields must keep this order, as onMessage
    // picks them by number.
    if (!begin("Message")) return;
    addString(fromCdkey);
    addInt(fromRegistNumber);
    addString(toCdkey);
    addInt(toRegistNumber);
    addString(text);
    addInt(option);
    addInt(server);
    addInt(target);
    keshsvproto_Send(fd, Kesh.line);
}

void keshsvproto_MessageFlush_send(int fd, const char* cdkey, int registNumber) {
    if (!begin("MessageFlush")) return;
    addString(cdkey);
    addInt(registNumber);
    keshsvproto_Send(fd, Kesh.line);
}

void keshsvproto_MessageAck_send(int fd, const char* toCdkey, int toRegistNumber, const char* result,
                                 int target) {
    if (!begin("MessageAck")) return;
    addString(toCdkey);
    addInt(toRegistNumber);
    addString(result);
    addInt(target);
    keshsvproto_Send(fd, Kesh.line);
}

// Cuts the line in place and returns the number of fields, which point into it. Each space ends
// one field and starts the next, so two spaces in a row give an empty field. "A b c " followed by
// a newline gives "A", "b", "c" and an empty fourth entry.
int keshsvproto_splitFields(char* line, char** fields, int maxFields) {
    int count = 0;
    if (maxFields > 0) fields[count++] = line;
    for (char* p = line; *p; ++p) {
        const char ch = *p;
        if (ch != ' ' && ch != '\n' && ch != '\r') continue;
        *p = 0;
        // Line ends cut the text but open no new field. Once the list is full, separators are
        // still zeroed, so the last field does not run on into the rest of the line.
        if (ch == ' ' && count < maxFields) fields[count++] = p + 1;
    }
    return count;
}

int keshsvproto_ClientDispatchMessage(int fd, char* line) {
    if (!Kesh.line || !Kesh.fields || !line) return -1;
    // Works on a copy, so the caller's line stays whole. A line being built in the same buffer
    // would be lost.
    kwelproto_strcpysafe(Kesh.line, KESHSV_WORK_SIZE, line);
    // The list keeps one empty entry at its end.
    Kesh.fieldCount = keshsvproto_splitFields(Kesh.line, Kesh.fields, KESHSV_WORK_SIZE - 1);
    kwelproto_strcpysafe(Kesh.name, sizeof Kesh.name, rawField(0));
    for (const auto& m : kMessages) {
        if (std::strcmp(Kesh.name, m.name) != 0) continue;
        // The return value tells whether the name was known, not whether the request behind the
        // message succeeded; -1 means an unknown name or no work area.
        m.handle(fd);
        return 0;
    }
    return -1;
}

void keshsvproto_DBGetEntryString_recv(const char* result, const char* value, const char* table,
                                       const char* key) {
    // Also called by the built-in store through a hook, so missing texts are replaced here and not
    // in the link handler.
    result = result ? result : "";
    value = value ? value : "";
    table = table ? table : "";
    if (std::strcmp(table, "db_addressbook") == 0) {
        char cdkey[128];
        int registNumber = 0;
        if (!splitPlayerKey(key, cdkey, sizeof cdkey, &registNumber)) return;
        // For a card, failure means that it no longer exists, and it is removed from the books of
        // online players. A failed guild entry below changes nothing.
        if (failed(result)) {
            refreshCards(cdkey, registNumber, nullptr);
        } else {
            const Card card = readCard(value);
            refreshCards(cdkey, registNumber, &card);
        }
        return;
    }
    if (std::strcmp(table, "db_guild") == 0) {
        if (failed(result)) return;
        char name[128];
        int number = 0;
        if (!splitPlayerKey(key, name, sizeof name, &number)) return;
        GUILD_recvBroadcast(name, number, value);
        return;
    }
    // For other tables just the failure is reported; a value that was found is not used.
    if (failed(result)) CONSOLE_yellow("%s:%d failed: DBGetEntryString\n", kReply, 204);
}

void keshsvproto_DBGetEntryRank_recv(const char* result, int rank, const char* table, int serial,
                                     int object) {
    if (!table || (std::strcmp(table, "db_duel") != 0 && std::strcmp(table, "db_gold") != 0)) return;
    // Checked before anything is sent, because the NPC may be gone or of the wrong kind by the
    // time the rank arrives.
    if (!isRankingNpc(object, table)) return;
    if (failed(result ? result : "")) {
        NPC_GoldRankingSendNoData(serial, object);
        return;
    }
    // Starts the page five places before the player's rank, but not below 0: rank 12 starts at 7,
    // rank 3 at 0. The subtraction is done in 64 bits so that a very low number from the link
    // cannot overflow.
    keshsvproto_DBGetEntryByCount_send(
        KeshLinkFd, table, static_cast<int>(std::max<int64_t>(int64_t{rank} - 5, 0)), serial, object);
}

void keshsvproto_DBGetEntryByCount_recv(const char* result, const char* rows, const char* table, int start,
                                        int serial, int object) {
    if (!table) return;
    // An empty list with a good result still goes to the ranking window; only "failed" brings the
    // no-data answer, which both rankings share.
    const bool ok = !failed(result ? result : "");
    rows = rows ? rows : "";
    if (std::strcmp(table, "db_duel") == 0) {
        if (ok)
            NPC_DuelRankingShow(rows, start, serial, object);
        else
            NPC_GoldRankingSendNoData(serial, object);
    } else if (std::strcmp(table, "db_gold") == 0) {
        if (ok)
            NPC_GoldRankingShow(rows, start, serial, object);
        else
            NPC_GoldRankingSendNoData(serial, object);
    }
}

void KESHSV_makePlayerKey(const char* cdkey, int registNumber, char* out, int size) {
    char key[kKeyText];
    // The plain key is limited to 511 characters. The account "abc" with number 2 gives "abc#2",
    // which is then escaped as a whole, and splitPlayerKey undoes both steps.
    std::snprintf(key, sizeof key, "%s#%d", cdkey ? cdkey : "", registNumber);
    UTIL_escapeField(key, out, static_cast<size_t>(size));
}

int KESHSV_InitEmbedded() {
    KeshLocalStore* store = KESHSV_createStore();
    KeshStoreHooks hooks{};
    // The hooks are the same receivers the link handlers call, so cards and rankings are handled
    // by one piece of code in both modes.
    hooks.getEntryStringRecv = keshsvproto_DBGetEntryString_recv;
    hooks.getEntryRankRecv = keshsvproto_DBGetEntryRank_recv;
    hooks.getEntryByCountRecv = keshsvproto_DBGetEntryByCount_recv;
    hooks.messageRecv = storeMessageRecv;
    hooks.findOnline = storeFindOnline;
    hooks.characterOnline = storeCharacterOnline;
    // The hooks are in place before the rankings are loaded into the store.
    KESHSV_setHooks(hooks);
    KESHSV_LoadRankings(store);
    return 1;
}

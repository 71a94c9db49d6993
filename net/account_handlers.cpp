// Handlers of the account's character work after the client login: the character list (Gp),
// creation (aSEl), deletion (Godf), entering the world (emRV) and leaving it (WA). Each checks the
// connection's state and answers at once or queues the database job whose completion answers.

#include <cstring>

#include "char/char_base.h"
#include "char/char_services.h"
#include "char/keshsv_proto.h"
#include "core/alloc.h"
#include "core/console.h"
#include "core/game_rules.h"
#include "core/log.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "core/util.h"
#include "db/db_char.h"
#include "db/db_services.h"
#include "item/item.h"
#include "net/char_logout.h"
#include "net/connect.h"
#include "net/kwel_dispatch.h"
#include "net/kwel_send.h"

namespace {

// Turns the client's account requests into database jobs, with the connection's loginState acting
// as a lock. A request first passes loginConnection; list, creation, deletion and entry then need
// LOGIN_NONE and an authorized connection, switch loginState to their own queued value and hand
// over a job built by jobFor. Creation also builds the whole character record with its starting
// crystal, which travels with the job. Leaving the world is the exception: it needs LOGIN_IN_WORLD
// and calls CHAR_logout directly.
constexpr const char* kSrc = "net/account_handlers";
constexpr int kNameMax = 31;
constexpr int kCrystalItemId = 9200;
constexpr int kCrystalSlot = 7;
constexpr int kHpMax = 2147483647;

// The images a client may give a new character (the first number of each row of the player image
// table), in table order.
constexpr int32_t kPlayerImages[] = {
    100002, 100008, 100014, 100020, 100027, 100033, 100039, 100045, 100052, 100058, 100064, 100070, 100077,
    100083, 100089, 100095, 100102, 100108, 100114, 100120, 100127, 100133, 100139, 100145, 100152, 100158,
    100164, 100170, 100252, 100258, 100264, 100270, 100277, 100283, 100289, 100295, 100302, 100308, 100314,
    100320, 100327, 100333, 100339, 100345, 100352, 100358, 100364, 100370, 100377, 100383, 100389, 100395,
    100402, 100408, 100414, 100420, 100427, 100452, 100477, 100502, 100527, 100552, 100577, 100602, 100627,
    100652, 100677, 100702, 100727, 100752, 100802, 106002, 106008, 106014, 106020, 106027, 106033, 106039,
    106045, 106252, 106258, 106264, 106270, 106277, 106283, 106289, 106295, 106052, 106058, 106064, 106070,
    106077, 106083, 106089, 106095, 106102, 106108, 106114, 106120, 106127, 106133, 106139, 106145, 106152,
    106158, 106164, 106170, 106302, 106308, 106314, 106320, 106327, 106333, 106339, 106345, 106352, 106358,
    106364, 106370, 106377, 106383, 106389, 106395, 106402, 106408, 106414, 106420, 105002, 105008, 105014,
    105020, 105027, 105033, 105039, 105045, 105052, 105058, 105064, 105070, 105077, 105083, 105089, 105095,
    105102, 105108, 105114, 105120, 105127, 105133, 105139, 105145, 105152, 105158, 105164, 105170, 105252,
    105258, 105264, 105270, 105277, 105283, 105289, 105295, 105302, 105308, 105314, 105320, 105327, 105333,
    105339, 105345, 105352, 105358, 105364, 105370, 105377, 105383, 105389, 105395, 105402, 105408, 105414,
    105420, 106427, 106452, 106477, 106502, 106677, 106702, 106727, 106752, 110352, 110358, 110364, 110370,
    105502, 105508, 105514, 105520, 105527, 105533, 105539, 105545, 104402, 104408, 104414, 104420, 104426,
    104432, 104438, 104444, 104450, 104456, 104462, 104468, 104474, 104480, 104486, 104492, 104498, 104504,
    104510, 104516, 120102, 120108, 120114, 120120, 120126, 120132, 120138, 120144,
};
static_assert(sizeof kPlayerImages / sizeof kPlayerImages[0] == 231);
// Rows of the table marked as not creatable.
constexpr int32_t kNotCreatable[] = {
    100427, 100452, 100477, 100502, 100527, 100552, 100577, 100602, 100627,
    100652, 100677, 100702, 100727, 100752, 100802, 106427, 106452, 106477,
    106502, 106677, 106702, 106727, 106752, 104426, 104456, 104486, 104516,
};
static_assert(sizeof kNotCreatable / sizeof kNotCreatable[0] == 27);

// The exclusions are tested first because those images also stand in the main table: 100427 is in
// both and has to be refused.
bool creatableImage(int image) {
    for (int32_t flagged : kNotCreatable)
        if (flagged == image) return false;
    for (int32_t row : kPlayerImages)
        if (row == image) return true;
    return false;
}

// Crystal pictures: row = element pair, column = amount of the row's first element minus one;
// column 9 is the pure crystal.
constexpr int32_t kCrystalPictures[4][10] = {
    {27536, 27536, 27536, 27536, 27513, 27526, 27526, 27526, 27526, 27511},  // earth (+ water)
    {27539, 27539, 27539, 27539, 27516, 27529, 27529, 27529, 27529, 27510},  // water (+ fire)
    {27538, 27538, 27538, 27538, 27515, 27528, 27528, 27528, 27528, 27508},  // fire (+ wind)
    {27537, 27537, 27537, 27537, 27514, 27527, 27527, 27527, 27527, 27509},  // wind (+ earth)
};

// These values index the e array and the rows of kCrystalPictures, and the crystal stores them
// plus one. Neighbours in the ring can be combined; the opposites 0 and 2, and 1 and 3, cannot.
enum Element { EARTH = 0, WATER = 1, FIRE = 2, WIND = 3 };

// Accepts five stats of 0 to 15 adding up to exactly 30, and elements of 0 to 10 adding up to 10
// with at most two in use. Checking each range before adding keeps huge client numbers from
// overflowing the sums. Elements 7, 3, 0, 0 pass, while 5, 0, 5, 0 fail as earth and fire are
// opposites.
bool validStats(const int v[5], const int e[4]) {
    int sum = 0;
    for (int i = 0; i < 5; ++i) {
        if (v[i] < 0 || v[i] > 15) return false;
        sum += v[i];
    }
    if (sum != 30) return false;
    int esum = 0, nonzero = 0;
    for (int i = 0; i < 4; ++i) {
        if (e[i] < 0 || e[i] > 10) return false;
        esum += e[i];
        if (e[i]) ++nonzero;
    }
    if (esum != 10 || nonzero > 2) return false;
    if (e[EARTH] && e[FIRE]) return false;
    if (e[WATER] && e[WIND]) return false;
    return true;
}

// Needs values that passed validStats, otherwise the column could leave the table. Earth 7 with
// water 3 reads row 0, column 6: 27526. Earth 4 with wind 6 is looked up from the wind side, row
// 3, column 5: 27527. The last line is reached only by fire with wind.
int crystalPicture(const int e[4]) {
    for (int i = 0; i < 4; ++i)
        if (e[i] == 10) return kCrystalPictures[i][9];
    if (e[EARTH] && e[WATER]) return kCrystalPictures[0][e[EARTH] - 1];
    if (e[EARTH] && e[WIND]) return kCrystalPictures[3][e[WIND] - 1];
    if (e[WATER] && e[FIRE]) return kCrystalPictures[1][e[WATER] - 1];
    return kCrystalPictures[2][e[FIRE] - 1];
}

// A single-byte '\' or '|' (the second byte of a double-byte character is not tested).
bool hasDelimiter(const char* name) {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) {
        // The second byte is skipped because in encodings such as Shift-JIS it can have the value
        // of a backslash. A lead byte directly before the terminator ends the scan, since stepping
        // over two bytes there would run past the end of the string.
        if (*p >= 0x80) {
            if (!p[1]) break;
            ++p;
            continue;
        }
        if (*p == '\\' || *p == '|') return true;
    }
    return false;
}

Connect* loginConnection(int fd) {
    // The descriptor is checked before it indexes ConnectTable. Callers return silently on null,
    // so a connection in another state gets no answer from them.
    if (fd < 0 || !CONNECT_checkFd(fd)) return nullptr;
    Connect& c = ConnectTable[fd];
    return c.state == CONNECT_STATE_LOGIN ? &c : nullptr;
}

// Fills in what the jobs have in common; the caller adds arg or a payload. The strings are copied
// rather than pointed to, and their last byte is set to zero so that they are terminated in any
// case.
DbJob jobFor(int fd, const Connect& c, int command) {
    DbJob req{};
    req.command = command;
    req.serial = c.serial;
    req.fd = fd;
    req.callback = -1;
    std::memcpy(req.cdkey, c.cdkey, sizeof req.cdkey);
    req.cdkey[sizeof req.cdkey - 1] = '\0';
    // The workers check and write the account locks with the client's address; they never read the
    // connection table, so the job carries it.
    static_assert(sizeof req.peerText == sizeof c.peerText);
    std::memcpy(req.peerText, c.peerText, sizeof req.peerText);
    req.peerText[sizeof req.peerText - 1] = '\0';
    return req;
}

// Leaves loginState alone on purpose of its callers: a creation refused because another request is
// pending must not release that request's lock.
void createFailed(int fd, const char* text) {
    kwelproto_DZ_send(fd, "failed", -1, text);
}

void createErrorLine(int line, const Connect& c, const char* name, int dataPlace) {
    CONSOLE_printf("%s:%d err: create new char cdkey[%s] charname[%s] registnumber[%d]\n", kSrc, line,
                   c.cdkey, name, dataPlace);
}

}  // namespace

// Gp
void kwelproto_Gp_recv(int fd, const KwelArgs&) {
    Connect* c = loginConnection(fd);
    if (!c) return;
    if (c->loginState != LOGIN_NONE) {
        kwelproto_Daj_send(fd, 1, "Already Logged in\n");
        return;
    }
    if (!c->authorized) {
        kwelproto_Daj_send(fd, 2, "authorization required\n");
        return;
    }
    const DbJob req = jobFor(fd, *c, DBCMD_LOAD_USER);
    // Set before the job is handed over, so a second request arriving while this one is pending is
    // refused by the check above.
    c->loginState = LOGIN_LIST_QUEUED;
    DB_addQue(&req, 1);
}

// aSEl <dataPlace:i> <name:s> <image:i> <face:i> <vital:i> <str:i> <tough:i> <quick:i> <magic:i>
//      <earth:i> <water:i> <fire:i> <wind:i>
void kwelproto_aSEl_recv(int fd, const KwelArgs& a) {
    Connect* c = loginConnection(fd);
    if (!c) return;
    const int dataPlace = a.i(1);
    const char* name = a.s(2);
    const int image = a.i(3);
    const int face = a.i(4);
    const int v[5] = {a.i(5), a.i(6), a.i(7), a.i(8), a.i(9)};
    const int e[4] = {a.i(10), a.i(11), a.i(12), a.i(13)};
    if (c->loginState != LOGIN_NONE) return createFailed(fd, "Not NOTLOGIN State\n");
    if (!c->authorized) return createFailed(fd, "authorization required\n");
    const size_t len = std::strlen(name);
    if (len == 0) return createFailed(fd, "0 length name\n");
    // The length counts bytes, so a name made of double-byte characters can hold 15 of them.
    if (len > kNameMax) return createFailed(fd, "Too long charname\n");
    if (hasDelimiter(name)) return createFailed(fd, "inside delimiter\n");
    c->loginTime = NowTime.sec;
    Chara* chara = CHAR_takeFreeEntry(0);
    if (!chara) {
        createErrorLine(__LINE__, *c, name, dataPlace);
        return;
    }
    CHAR_clearChara(chara);
    CHAR_initChara(chara, CHAR_TYPEPLAYER);
    chara->data[CHAR_USE] = 1;
    chara->data[CHAR_ACTIVE] = 3;
    chara->data[CHAR_WALKINTERVAL] = SetupConfig.walkinterval;
    // For failures after the entry was taken: it gives the record back, releases the login state
    // and answers the client. The earlier checks use createFailed directly, as there is no record
    // to free yet.
    auto refuse = [&](int line, const char* text) {
        CHAR_freeChara(chara);
        c->loginState = LOGIN_NONE;
        createFailed(fd, text);
        createErrorLine(line, *c, name, dataPlace);
    };
    if (!creatableImage(image)) return refuse(__LINE__, "");
    if (!validStats(v, e)) return refuse(__LINE__, "option data is invalid\n");
    STRCPYSAFE(CHAR_getChar(chara, CHAR_NAME), CHAR_STRING_LEN, name);
    STRCPYSAFE(CHAR_getChar(chara, CHAR_CDKEY), CHAR_STRING_LEN, c->cdkey);
    chara->data[CHAR_BASEIMAGENUMBER] = image;
    chara->data[CHAR_BASEBASEIMAGENUMBER] = image;
    chara->data[CHAR_HP] = kHpMax;
    chara->data[CHAR_FP] = kHpMax;
    // Stats are stored in hundredths, so 15 becomes 1500. The loop relies on the five fields
    // following CHAR_VITAL in the order of v.
    for (int i = 0; i < 5; ++i) chara->data[CHAR_VITAL + i] = v[i] * 100;
    // Packs the points as given, six bits apiece below vital. The limit of 15 in validStats keeps
    // them from spilling into each other: 10, 5, 5, 5, 5 gives 169103685.
    chara->data[CHAR_ALLOCPOINT] = v[0] << 24 | v[1] << 18 | v[2] << 12 | v[3] << 6 | v[4];
    chara->data[CHAR_DATAPLACENUMBER] = dataPlace;
    chara->data[CHAR_FACEIMAGENUMBER] = face;
    chara->data[CHAR_TRIBE] = 0;
    chara->data[CHAR_CHARM] = GameRules.initcharm;
    if (CHAR_isDebuggerAccount(c->cdkey)) chara->data[CHAR_DEBUGGER] = 1;
    CHAR_runInitCallbacks(chara);
    const int crystal = ITEM_makeItem(kCrystalItemId);
    if (crystal < 0) return refuse(__LINE__, "create error\n");
    int written = 0;
    // The first element in use fills the first attribute pair and the second fills the other.
    // Earth 7 with wind 3 writes attribute 1 with value 70, then attribute 4 with value 30.
    for (int el = EARTH; el <= WIND && written < 2; ++el) {
        if (!e[el]) continue;
        ITEM_setInt(crystal, written == 0 ? ITEMSET_MODIFYATTRIB : ITEMSET_MODIFYATTRIB2, el + 1);
        ITEM_setInt(crystal, written == 0 ? ITEMSET_MODIFYATTRIBVALUE : ITEMSET_MODIFYATTRIBVALUE2,
                    e[el] * 10);
        ++written;
    }
    ITEM_setInt(crystal, ITEMSET_BASEIMAGENUMBER, crystalPicture(e));
    ITEM_setInt(crystal, ITEMSET_LEAKLEVEL, 1);
    // The link is made in both directions: the character's slot gets the item's index, and the
    // item gets its owner.
    CHAR_setItemIndex(__FILE__, __LINE__, chara, kCrystalSlot, crystal);
    ITEM_setCharPointer(crystal, chara);
    DbJob req = jobFor(fd, *c, DBCMD_CHECK_NAME);
    // A queued job carries the record away, so this handler must not touch chara after a
    // successful DB_addQue; only a refused job leaves it here to be freed.
    req.payload1 = chara;
    c->loginState = LOGIN_CREATE_QUEUED;
    if (DB_addQue(&req, 1) < 0) {
        // Nothing will answer for the record: it goes back now.
        DB_freeCharaBelongings(chara);
        // Comes after the belongings, which are reached through this record.
        CHAR_freeChara(chara);
    }
}

// Godf <registNumber:i>
void kwelproto_Godf_recv(int fd, const KwelArgs& a) {
    if (fd < 0 || !CONNECT_checkFd(fd)) return;
    // Answered before the login state is looked at, so a valid connection in another state also
    // learns that deletion is switched off.
    if (GameRules.chardeleteflg == 0) {
        kwelproto_oy_send(fd, "failed", TRANSLATE_getText(1336));
        return;
    }
    Connect* c = loginConnection(fd);
    if (!c) return;
    if (c->loginState != LOGIN_NONE) {
        kwelproto_oy_send(fd, "failed", "Already Logged in\n");
        return;
    }
    if (!c->authorized) {
        kwelproto_oy_send(fd, "failed", "authorization required\n");
        return;
    }
    const int regNo = a.i(1);
    LOG_login(c->cdkey, "***", "DeleteRequest", regNo, "");
    // The companion server forgets the character's card and ranking entries, and the other servers hear of
    // it.
    char key[1024];
    // One key made of account and register number serves the three delete messages below; the
    // broadcast carries the two parts separately.
    KESHSV_makePlayerKey(c->cdkey, regNo, key, sizeof key);
    keshsvproto_DBDeleteEntryString_send(KeshLinkFd, key, c->serial);
    keshsvproto_DBDeleteEntryInt_send(KeshLinkFd, "db_duel", key, c->serial);
    keshsvproto_DBDeleteEntryInt_send(KeshLinkFd, "db_gold", key, c->serial);
    keshsvproto_Broadcast_send(KeshLinkFd, c->cdkey, regNo, "chardelete", 0);
    DbJob req = jobFor(fd, *c, DBCMD_DELETE_CHAR);
    req.arg = regNo;
    c->loginState = LOGIN_DELETE_QUEUED;
    DB_addQue(&req, 1);
}

// emRV <charNumber:i> <extra1:i> <extra2:i>
void kwelproto_emRV_recv(int fd, const KwelArgs& a) {
    Connect* c = loginConnection(fd);
    if (!c) return;
    if (!c->authorized) {
        kwelproto_hPUd_send(fd, "failed", "authorization required\n");
        return;
    }
    const int charNumber = a.i(1);
    // Printed before the login state check, so refused attempts show up on the console too.
    // Passing the text through %s keeps a percent sign in it from being read as a format.
    CONSOLE_printf("%s", TRANSLATE_format(nullptr, 0, 460, c->cdkey, charNumber, fd));
    if (c->loginState != LOGIN_NONE) {
        kwelproto_hPUd_send(fd, "failed", "Already Logged in\n");
        return;
    }
    // Allocated on the heap because the job outlives this call. The queued job takes the two
    // numbers along in payload2; if the queue refuses it, they are freed here.
    auto* extra = static_cast<int32_t*>(MyAlloc(2 * sizeof(int32_t), kSrc, __LINE__));
    if (!extra) {
        kwelproto_hPUd_send(fd, "failed", "Already Logged in\n");
        return;
    }
    extra[0] = a.i(2);
    extra[1] = a.i(3);
    DbJob req = jobFor(fd, *c, DBCMD_LOAD_CHAR);
    req.arg = charNumber;
    req.payload2 = extra;
    c->loginState = LOGIN_LOAD_QUEUED;
    c->loginTime = NowTime.sec;
    if (DB_addQue(&req, 1) < 0) MyFree(extra, kSrc, __LINE__);
}

// WA
void kwelproto_WA_recv(int fd, const KwelArgs&) {
    Connect* c = loginConnection(fd);
    if (!c) return;
    if (c->loginState != LOGIN_IN_WORLD) {
        kwelproto_HMNy_send(fd, "failed", "Not Logged in\n");
        return;
    }
    // Changed before the logout starts, so a repeated request fails the check above.
    c->loginState = LOGIN_LOGOUT_QUEUED;
    char name[32];
    // Copied before CHAR_logout because the console line is printed after it and should not depend
    // on what the logout leaves in the connection.
    std::memcpy(name, c->charName, sizeof name);
    name[31] = '\0';
    CHAR_logout(__FILE__, __LINE__, fd);
    CONSOLE_printf("%s", TRANSLATE_format(nullptr, 0, 461, c->cdkey, name));
    // Dropped only after CHAR_logout, which is given the descriptor and not the character.
    c->chara = nullptr;
}

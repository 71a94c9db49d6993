// Handlers of the client messages that act on the player's own character (the skill pose, the
// toggle, a stat point, its recipe list) and of the client's two periodic reports (timing and integrity).

#include <cstdint>
#include <cstdio>

#include "char/char_base.h"
#include "char/char_item.h"
#include "char/char_recipes.h"
#include "char/char_send.h"
#include "char/char_services.h"
#include "char/char_talk.h"
#include "char/char_view.h"
#include "char/char_walk.h"
#include "core/console.h"
#include "core/log.h"
#include "core/server.h"
#include "core/setup_config.h"
#include "item/item.h"
#include "item/item_stamp.h"
#include "net/connect.h"
#include "net/field_actor.h"
#include "net/kwel_dispatch.h"
#include "net/kwel_send.h"

namespace {

constexpr int kStatCount = 5;  // vital, strength, toughness, quickness, magic (slots 14..18)
constexpr int kStatStep = 100;
constexpr int kStatusMaskPoints = 0x1f0014;
constexpr int kStatusMaskFirstStat = 0x20;  // doubled for each later stat
constexpr int kOnTimeSlackSec = 5;          // a timing report this close to its due time is on time

// Only the sealable item's picture lets the client's stamp request through.
constexpr int kStampableImage = 26569;

}  // namespace

// BG <slot:i> <unused:i>: stamp the item of a slot with the player's seal, or take the seal off.
void kwelproto_BG_recv(int fd, const KwelArgs& a) {
    Chara* c = CONNECT_getCharaInWorld(fd);
    if (!c) return;
    // Like every bag request, the slot is one of the page the client shows.
    const int slot = CHAR_clientSlotToAbsolute(c, a.i(1));
    if (slot < 0 || slot >= CHAR_itemSlotNum()) return;
    const int item = c->data[CHAR_ITEMINDEX + slot];
    if (item <= 0 || ITEM_getInt(item, ITEMSET_BASEIMAGENUMBER) != kStampableImage) return;
    ITEM_toggleHanko(c, slot);
}

// klF <x:i> <y:i> <value:i>: the skill pose, shown to the players around.
void kwelproto_klF_recv(int fd, const KwelArgs& a) {
    Chara* c = kwelproto_placedActor(fd, a);
    if (!c) return;
    const int value = a.i(3);
    c->data[CHAR_SKILLPOSE] = value;
    CHAR_sendWalkToAround(c->data[CHAR_OBJINDEX], CHAR_ACTSKILL, &value, 1);
}

// uSr <x:i> <y:i> <text:s> <colour:i> <area:i> <size:i>: a chat line, spoken where the client says
// the character stands.
void kwelproto_uSr_recv(int fd, const KwelArgs& a) {
    Chara* c = kwelproto_placedActor(fd, a);
    if (!c) return;
    CHAR_talk(c, a.s(3), a.i(4), a.i(5), a.i(6));
}

// ih  ->  Ov <value:i>
void kwelproto_ih_recv(int fd, const KwelArgs&) {
    Chara* c = CONNECT_getCharaInWorld(fd);
    if (!c || c->data[CHAR_BATTLEMODE] != 0) return;
    c->data[CHAR_POSITION] = c->data[CHAR_POSITION] == 0 ? 1 : 0;
    kwelproto_Ov_send(fd, c->data[CHAR_POSITION]);
}

// IHw <stat:i>  ->  kg <points:i>. A point raises a stat only while that stat stays below half of
// what all five would make with every unspent point spent.
void kwelproto_IHw_recv(int fd, const KwelArgs& a) {
    Chara* c = CONNECT_getCharaInWorld(fd);
    if (!c || c->data[CHAR_BATTLEMODE] != 0) return;
    if (CHAR_getFlg(__FILE__, __LINE__, c, CHAR_FLG_DIED)) return;
    const int stat = a.i(1);
    const int points = c->data[CHAR_LEVELUPPOINT];
    if (points > 0 && stat >= 0 && stat < kStatCount) {
        int64_t sum = 0;
        for (int s = 0; s < kStatCount; ++s) sum += c->data[CHAR_VITAL + s];
        const int64_t half = (sum + int64_t{kStatStep} * points) / 2;
        int32_t& value = c->data[CHAR_VITAL + stat];
        if (int64_t{value} + (kStatStep - 1) < half) {
            value += kStatStep;
            c->data[CHAR_LEVELUPPOINT] = points - 1;
            CHAR_updateParameters(c);
            CHAR_sendStatus(c, kStatusMaskPoints + (kStatusMaskFirstStat << stat));
            CHAR_sendPartyMembers(c);
        }
    }
    CHAR_sendLevelUpPoint(c);
}

// DE: the client's timing report, due every fctime seconds. Reports that keep coming early mean a
// sped-up client; the main loop's check reports the client that stops sending them.
void kwelproto_DE_recv(int fd, const KwelArgs&) {
    Chara* c = CONNECT_getCharaInWorld(fd);
    if (!c) return;
    const int fctime = SetupConfig.fctime, fccount = SetupConfig.fccount;
    if (fctime == 0 || fccount == 0) return;
    Connect& conn = ConnectTable[fd];
    const int32_t now = NowTime.sec;
    if (conn.loginTime == 0) {
        conn.speedCheckCount = 0;
        conn.speedCheckStart = now;
        conn.loginTime = now + fctime;
        return;
    }
    if (CHAR_getWorkFlg(__FILE__, __LINE__, c, CHAR_WORKFLG_DEBUGMODE)) return;
    if (now == conn.speedCheckStart) return;
    if (conn.loginTime - kOnTimeSlackSec < now) {
        conn.speedCheckCount = 0;
    } else {
        if (++conn.speedCheckCount == 1) conn.speedCheckStart = now;
        if (conn.speedCheckCount >= fccount) {
            const int32_t elapsed = now - conn.speedCheckStart;
            const double accelerate =
                elapsed > 0 ? static_cast<double>(conn.speedCheckCount - 1) * fctime / elapsed * 100.0 : 0.0;
            char text[64];
            std::snprintf(text, sizeof text, "CHEAT!! Client Accelerate %.2f%%", accelerate);
            CONSOLE_printf("%s:%s:%s\n", conn.cdkey, CHAR_getChar(c, CHAR_NAME), text);
            if (SetupConfig.unfairuserdown == 1) {
                conn.closed = 1;
                return;
            }
            conn.speedCheckCount = 0;
        }
    }
    conn.loginTime = now + fctime;
}

// PGXE <value:i>: the client's report of tampering it found on its own side. It goes to the login
// log with the account; the connection stays open.
// A report sent before a character is in the world is logged too, without a name.
void kwelproto_PGXE_recv(int fd, const KwelArgs& a) {
    if (!CONNECT_checkFd(fd)) return;
    const Connect& conn = ConnectTable[fd];
    const Chara* c = conn.chara && CHAR_CheckCharPointer(conn.chara) ? conn.chara : nullptr;
    LOG_login(conn.cdkey, c ? CHAR_getChar(c, CHAR_NAME) : "", "ClientCheck", a.i(1), conn.peerText);
}

// fS <skillSlot:i>  ->  xmgQ (the slot + 100 asks for the preview)
void kwelproto_fS_recv(int fd, const KwelArgs& a) {
    if (Chara* c = CONNECT_getCharaInWorld(fd)) CHAR_sendRecipes(c, a.i(1));
}

// The crafting speed check: a player's client announces how long the crafting action it shows lasts
// ("IPy"), and an action that comes sooner than that (or without an announcement) is taken as a
// cheating client: the connection is closed and, by the game rule, the account disabled.

#include "char/char_base.h"
#include "core/console.h"
#include "core/game_rules.h"
#include "core/server.h"
#include "db/db_services.h"
#include "net/connect.h"
#include "skill/tech.h"

namespace {

constexpr const char* kSrc = "skill/tech_speed";
// However short the announced action, one sooner than this many seconds is too fast.
constexpr double kShortestAction = 5.0;
// The client may finish its action this many seconds before the time it announced.
constexpr int kAnnouncedSlack = 3;

double secondsSince(const ServerTime& then) {
    return static_cast<double>(NowTime.sec - then.sec) + static_cast<double>(NowTime.usec - then.usec) / 1e6;
}

}  // namespace

int TECH_checkActionSpeed(Chara* chara) {
    if (!chara || !CHAR_CheckCharPointer(chara) || chara->data[CHAR_WHICHTYPE] != CHAR_TYPEPLAYER) return 0;
    const CharaPlayerExt* ext = CHAR_getPlayerExt(chara);
    if (!ext || ext->dummy) return 0;
    const int fd = CONNECT_getFdFromChar(chara);
    if (fd < 0 || !CONNECT_checkFd(fd)) return 0;

    Connect& conn = ConnectTable[fd];
    const int announced = conn.clientValue;
    const double elapsed = secondsSince(conn.clientValueTime);
    if (announced != 0 && elapsed >= static_cast<double>(announced) - kAnnouncedSlack &&
        elapsed > kShortestAction)
        return 0;

    conn.errorCount += 1;
    conn.clientValue = 0;
    conn.clientValueTime = ServerTime{0, 0};
    conn.closed = 1;
    if (GameRules.highspeedblock == 1) {
        DB_disableAccount(chara);
        CONSOLE_printf("%s:%d Player(%s) over speed,block! \n", kSrc, __LINE__,
                       CHAR_getChar(chara, CHAR_NAME));
    }
    return 1;
}

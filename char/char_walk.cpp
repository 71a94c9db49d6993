// Walking: a client's route stored in the record and walked one letter per walk interval, the step
// over the object grid with its passability and callbacks, the view strips that enter and leave, the
// party members that follow, the encounter rates and rolls, and positions reported by clients.

#include "char/char_walk.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "char/char_base.h"
#include "char/char_fever.h"
#include "char/char_follow.h"
#include "char/char_encount.h"
#include "char/char_send.h"
#include "char/char_services.h"
#include "char/char_talk.h"
#include "char/char_view.h"
#include "core/console.h"
#include "core/game_rules.h"
#include "core/random.h"
#include "core/server.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "core/util.h"
#include "db/db_services.h"
#include "map/map_data.h"
#include "map/map_floor.h"
#include "map/map_object.h"
#include "map/map_services.h"
#include "map/ship.h"
#include "net/connect.h"
#include "net/kwel_codec.h"
#include "net/kwel_send.h"
#include "npc/npc_services.h"

// A client's route comes in through CHAR_parseWalkArray, is kept in the record's queue by
// CHAR_walkSetDir, and is used up one letter at a time by CHAR_walkQueueStepResult. CHAR_walk then
// either turns the character or hands over to CHAR_walkStep, which tests the target cell, commits
// the new position and sends the changes in view. The character record holds the shared state, and
// its world object has to move along with it. Callbacks run in the middle of a step and may end
// the character, so pointers are checked again after them. Directions 0-7 match letters a-h, and
// dir ^ 4 is the opposite direction.
const CharDirectionStep CHAR_directionTable[8] = {{0, -1}, {1, -1}, {1, 0},  {1, 1},
                                                  {0, 1},  {-1, 1}, {-1, 0}, {-1, -1}};

namespace {

constexpr const char* kUnit = "char/char_walk";
constexpr int kMsgPartyStep = 1999;
constexpr int kMsgIncenseGone = 1339;
constexpr int kLookAheadMax = 50;
constexpr int kTargetObjectsMax = 512;
constexpr int kEnterViewSize = 98304;
constexpr int kMorphBit = 1;  // CHAR_OTHERFLG: the morph look is on
constexpr int kPostOverRange = 256;

// One buffer shared by all walkers: CHAR_walkEnterView starts over at its beginning on each call,
// so the text is good only until the next call.
char g_enterView[kEnterViewSize];

bool isPlayer(const Chara* c) {
    return c && c->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER;
}
bool inBattle(const Chara* c) {
    return c->data[CHAR_BATTLEMODE] != 0;
}
bool objInTable(int i) {
    return i >= 0 && i < ObjectTableNum;
}
int iabs(int v) {
    return v < 0 ? -v : v;
}
// Runs when a route is stored and again after a letter has been taken from the queue, so the
// record holds the later of the two times.
void stampWalkTime(Chara* c) {
    c->data[CHAR_LASTWALKSEC] = NowTime.sec;
    c->data[CHAR_LASTWALKUSEC] = NowTime.usec;
}
const char* accountOrName(Chara* c) {
    return isPlayer(c) ? CHAR_getChar(c, CHAR_CDKEY) : CHAR_getChar(c, CHAR_NAME);
}
bool workFlag(const Chara* c, int bit) {
    return (static_cast<uint32_t>(c->data[CHAR_WORKFLG]) >> bit) & 1u;
}
void setWorkFlag(Chara* c, int bit, bool on) {
    if (on)
        c->data[CHAR_WORKFLG] |= (1 << bit);
    else
        c->data[CHAR_WORKFLG] &= ~(1 << bit);
}

// A live character on a character object, or null.
Chara* charaOfObject(int objIndex) {
    // The index is checked before the table is read, so callers may pass any number and need only
    // test the result for null.
    if (!objInTable(objIndex) || ObjectTable[objIndex].type != OBJTYPE_CHARA) return nullptr;
    return CHAR_getCharPointer(ObjectTable[objIndex].index);
}

// The world object's position follows the record's; the object moves between cell lists.
void moveObject(Chara* c, int mapid, int floor, int x, int y, int nmapid, int nfloor, int nx, int ny,
                bool named) {
    const int obj = c->data[CHAR_OBJINDEX];
    if (!objInTable(obj)) return;
    if (!MAP_objmove(obj, mapid, floor, x, y, nmapid, nfloor, nx, ny)) {
        if (named)
            CONSOLE_printf("%s:%d ERROR MAP_OBJMOVE objindex=%d(%s) \n", kUnit, __LINE__, obj,
                           CHAR_getUseName(c));
        else
            CONSOLE_printf("%s:%d ERROR MAP_OBJMOVE objindex=%d\n", kUnit, __LINE__, obj);
    }
    // These are set even when the cell lists refused the move, so the object's coordinates agree
    // with the record, which CHAR_walkStep has changed before calling here.
    ObjectRecord& o = ObjectTable[obj];
    o.mapid = nmapid;
    o.floor = nfloor;
    o.x = nx;
    o.y = ny;
}

// The POSTOVER callbacks of the other characters standing on a cell, with the walker.
void postOver(Chara* walker, int mapid, int floor, int x, int y) {
    // The object indexes are copied first because a handler may change the cell's list. Each index
    // is looked up again in the loop, so a character that an earlier handler ended is passed over.
    int objs[kPostOverRange];
    const int n = CHAR_getObjectsAtPoint(objs, kPostOverRange, mapid, floor, x, y);
    for (int i = 0; i < n; ++i) {
        if (!CHAR_CheckCharPointer(walker)) return;  // an earlier handler may have ended the walker
        Chara* other = charaOfObject(objs[i]);
        // A zero CHAR_LUA_POSTOVER skips the character even when its callback slot is filled.
        if (!other || other == walker || other->data[CHAR_LUA_POSTOVER] == 0) continue;
        if (auto fn = CHAR_getCallback<CharPostOverFunc>(other, CHAR_POSTOVERFUNC_PTR)) fn(other, walker);
    }
}

// Members 1-4 of a leader's party each take one step towards the place the one before them had.
void moveMembers(Chara* leader, int leaderOldX, int leaderOldY) {
    CharaPlayerExt* ext = CHAR_getPlayerExt(leader);
    if (!ext || leader->data[CHAR_PARTYMODE] != CHAR_PARTY_LEADER) return;
    // If the leader goes from (10,10) to (11,10) and member 1 stands at (9,10), the delta is
    // (1,0), direction 2, and it steps to (10,10). Member 2 then aims at (9,10).
    int prevX = leaderOldX, prevY = leaderOldY;
    for (int i = 1; i < CHAR_PARTYMAX; ++i) {
        Chara* m = ext->party[i];
        if (!m) continue;
        if (!CHAR_CheckCharPointer(m)) {
            // A member that is no longer live loses its slot. The target place stays as it was, so
            // the next member closes the gap.
            ext->party[i] = nullptr;
            continue;
        }
        // The place is read before the walk, because the next member has to aim at where this one
        // stood and not at where it went.
        const int mx = m->data[CHAR_X], my = m->data[CHAR_Y];
        const int dir = CHAR_directionFromDelta(prevX - mx, prevY - my);
        // The direction is -1 when the member already stands on the place, and then it stays
        // there.
        if (dir >= 0) CHAR_walk(m, dir, 0);
        prevX = mx;
        prevY = my;
    }
}

// The turn's look-ahead: the first live non-player character one cell ahead, else two cells ahead.
void lookAhead(Chara* c, int dir) {
    const int mapid = c->data[CHAR_MAPID], floor = c->data[CHAR_FLOOR];
    for (int dist = 1; dist <= 2; ++dist) {
        const int x = c->data[CHAR_X] + CHAR_directionTable[dir].dx * dist;
        const int y = c->data[CHAR_Y] + CHAR_directionTable[dir].dy * dist;
        int objs[kLookAheadMax];
        const int n = CHAR_getObjectsAtPoint(objs, kLookAheadMax, mapid, floor, x, y);
        for (int i = 0; i < n; ++i) {
            Chara* other = charaOfObject(objs[i]);
            if (!other || isPlayer(other)) continue;
            if (auto fn = CHAR_getCallback<CharTalkedFunc>(other, CHAR_TALKEDFUNC_PTR)) {
                // Set before the handler runs, so that the handler can already find the talk
                // target in the player's record.
                if (isPlayer(c)) c->data[CHAR_TALKTARGET] = other->data[CHAR_INDEX];
                fn(other, c, "", 0, 1);
            }
            // The search ends at the first non-player even if it has no talk callback, so a
            // character one cell ahead hides those two cells ahead.
            return;
        }
    }
}

// True when a character on the target cell stops the walker.
bool blockedByCharacters(Chara* c, int mapid, int floor, int nx, int ny) {
    int objs[kTargetObjectsMax];
    const int n = CHAR_getObjectsAtPoint(objs, kTargetObjectsMax, mapid, floor, nx, ny);
    for (int i = 0; i < n; ++i) {
        Chara* other = charaOfObject(objs[i]);
        if (!other || other == c) continue;
        const int kind = other->data[CHAR_WHICHTYPE];
        // These kinds never stop a walker, so players, enemies, pets and warp characters can share
        // a cell with it.
        if (kind == CHAR_TYPEPLAYER || kind == CHAR_TYPEENEMY || kind == CHAR_TYPEPET ||
            kind == CHAR_TYPEWARP)
            continue;
        const int ev = other->data[CHAR_NPC_EVENTTYPE];
        // A StandEnemy blocks only with the enemy event type, and the test itself starts the
        // encounter. Calling this function therefore has an effect beyond its answer.
        if (kind == CHAR_TYPESTANDENEMY) {
            if (ev != NPC_EVENT_TYPE_ENEMY) continue;
            NPC_StandEnemyEncount(other, c, 1);
            return true;
        }
        // Characters with one of these two event types stop players, while non-player walkers pass
        // through them.
        if (isPlayer(c) && (ev == NPC_EVENT_TYPE_NPC || ev == NPC_EVENT_TYPE_ENEMY)) return true;
    }
    return false;
}

// The strips that left the view after a one-cell step: the walker forgets what it no longer sees,
// and the players there forget the walker.
void leaveView(Chara* c, int mapid, int floor, int oldX, int oldY, int dx, int dy) {
    // The strip arithmetic below holds only for a step of at most one cell on each axis.
    if (dx < -1 || dx > 1) {
        CONSOLE_printf("%s:%d %s:%d: arg err[xflg]\n", kUnit, __LINE__, kUnit, __LINE__);
        return;
    }
    if (dy < -1 || dy > 1) {
        CONSOLE_printf("%s:%d %s:%d: arg err[yflg]\n", kUnit, __LINE__, kUnit, __LINE__);
        return;
    }
    const int nx = c->data[CHAR_X], ny = c->data[CHAR_Y];
    // The callbacks of the step may have moved the walker elsewhere. On another floor or map, or
    // more than 5 cells away, the strips of this step no longer mean anything.
    if (c->data[CHAR_FLOOR] != floor || c->data[CHAR_MAPID] != mapid || iabs(nx - oldX) > 5 ||
        iabs(ny - oldY) > 5)
        return;
    const int fd = CHAR_viewFd(c);
    char own[64];
    // The walker's id is encoded once and then appended for each player found in the strips.
    CHAR_intToBase62(c->data[CHAR_OBJINDEX], own);
    const int ownLen = static_cast<int>(std::strlen(own));
    FloorRecord* f = MAP_getFloor(__LINE__, mapid, floor);
    if (!f || !f->link) return;
    auto cell = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= f->xsize || y >= f->ysize) return;
        for (ObjectRecord* o = f->link[x + y * f->xsize]; o; o = o->next) {
            if (o->type == OBJTYPE_NOUSE) continue;
            const int idx = static_cast<int>(o - ObjectTable);
            if (fd >= 0) {
                char id[64];
                CHAR_intToBase62(idx, id);
                CONNECT_appendUSB(fd, id, static_cast<int>(std::strlen(id)));
                // The integer division drops the last three digits: index 3005 gives 3 * 100 + 4 =
                // 304. CHAR_walkEnterView sends the same code with 2 at the end instead of 4.
                if (o->type == OBJTYPE_SHIP_HARBOUR) {
                    kwelproto_PVfz_send(fd, (o->index / 1000) * 100 + 4, o->mapid, o->floor, o->x, o->y);
                } else if (o->type == OBJTYPE_SHIP) {
                    if (const ShipRecord* s = SHIP_getShip(o->index))
                        kwelproto_PVfz_send(fd, SHIP_harbourImageCode(s->harbourid, 4), o->mapid, o->floor,
                                            o->x, o->y);
                }
            }
            Chara* other = o->type == OBJTYPE_CHARA ? CHAR_getCharPointer(o->index) : nullptr;
            // Players in battle are not told that the walker left.
            if (isPlayer(other) && !inBattle(other)) {
                const int ofd = CHAR_viewFd(other);
                if (ofd >= 0) {
                    CONNECT_appendUSB(ofd, own, ownLen);
                    kwelproto_NIuSB_flushChar(other);
                }
            }
        }
    };
    if (dx != 0) {
        // Stepping from x 50 to 51 moves the view from 39-61 to 40-62, so column 39 is lost, which
        // is 51 - 12. The rows run around the old y, since that was the view the client had.
        const int x = nx - (CHAR_VIEW_RANGE + 1) * dx;
        for (int y = ny - dy - CHAR_VIEW_RANGE; y <= ny - dy + CHAR_VIEW_RANGE; ++y) cell(x, y);
    }
    if (dy != 0) {
        const int y = ny - (CHAR_VIEW_RANGE + 1) * dy;
        for (int x = nx - dx - CHAR_VIEW_RANGE; x <= nx - dx + CHAR_VIEW_RANGE; ++x) cell(x, y);
    }
    // The walker's own ids were gathered over both strips and go out together here.
    if (fd >= 0) kwelproto_NIuSB_flushChar(c);
}

// After a player's step: the encounter rates of the new cell, announced when they change.
void updateEncountRates(Chara* c, int mapid, int floor, int x, int y) {
    const int low = CHAR_getEncountProbMin(c, mapid, floor, x, y);
    const int high = CHAR_getEncountProbMax(c, mapid, floor, x, y);
    bool announce = false;
    // A negative rate counts as no answer and leaves the stored one alone. A change of either rate
    // is enough to announce both.
    if (low >= 0 && low != c->data[CHAR_ENCOUNTLOW]) {
        c->data[CHAR_ENCOUNTLOW] = low;
        if (high >= 0 && high != c->data[CHAR_ENCOUNTHIGH]) c->data[CHAR_ENCOUNTHIGH] = high;
        announce = true;
    } else if (high >= 0 && high != c->data[CHAR_ENCOUNTHIGH]) {
        c->data[CHAR_ENCOUNTHIGH] = high;
        announce = true;
    }
    if (!announce) return;
    const int fd = CHAR_viewFd(c);
    if (fd < 0) return;
    kwelproto_OaHi_send(fd, c->data[CHAR_ENCOUNTLOW], c->data[CHAR_ENCOUNTHIGH]);
    // An announcement also restarts the growth: the current rate falls back to the low one and the
    // step count to 0. Without a connection the new limits are stored but the current rate goes
    // on.
    c->data[CHAR_ENCOUNTNOW] = c->data[CHAR_ENCOUNTLOW];
    c->data[CHAR_ENCOUNTSTEPS] = 0;
}

CharEncountStart EncountStart = nullptr;  // installed by the connection layer

// At the end of a player's step: the encounter roll and the growth of the current rate.
void encounterRoll(Chara* c, bool encountOn, int x, int y) {
    const int r = UTIL_random(0, 9999);
    const bool member = c->data[CHAR_PARTYMODE] == CHAR_PARTY_CLIENT;
    // The current rate is a percentage of the roll's range: a rate of 5 gives 500, so rolls 0 to
    // 499 meet an encounter. Party members never start one themselves.
    if (c->data[CHAR_ENCOUNTHIGH] > 0 && encountOn && !member && !inBattle(c) &&
        r < c->data[CHAR_ENCOUNTNOW] * 100) {
        if (SetupConfig.debuglevel > 3)
            CONSOLE_printf("encount rate: %d %d => %d\n", r, c->data[CHAR_ENCOUNTNOW] * 100,
                           c->data[CHAR_ENCOUNTLOW] * 100);
        // The reset comes before the connection test, so a successful roll uses up the grown rate
        // even if no encounter can be started.
        c->data[CHAR_ENCOUNTNOW] = c->data[CHAR_ENCOUNTLOW];
        c->data[CHAR_ENCOUNTSTEPS] = 0;  // the growth below makes it 1
        const int fd = CHAR_viewFd(c);
        if (fd >= 0 && ConnectTable[fd].state == CONNECT_STATE_LOGIN &&
            ConnectTable[fd].loginState == LOGIN_IN_WORLD) {
            CHAR_startEncount(fd, x, y);
        }
    }
    // The first six steps only count up to 6, and from the seventh on each step raises the rate by
    // 1 up to the high one. With rates 3 and 5 the seventh step gives 4, the eighth gives 5, and
    // it stays there.
    if (c->data[CHAR_ENCOUNTSTEPS] <= 5)
        ++c->data[CHAR_ENCOUNTSTEPS];
    else if (c->data[CHAR_ENCOUNTNOW] < c->data[CHAR_ENCOUNTHIGH])
        ++c->data[CHAR_ENCOUNTNOW];
}

// Steps left on incense and morph effects, counted down by each step walked.
void timedStepEffects(Chara* c) {
    // The counter is lowered only while above zero, so the end of the effect is handled once, on
    // the step that brings it to 0.
    if (c->data[CHAR_INCENSESTEPS] > 0 && --c->data[CHAR_INCENSESTEPS] == 0) {
        c->data[CHAR_INCENSELOW] = 0;
        c->data[CHAR_INCENSEHIGH] = 0;
        CHAR_sendSystemMessage(c, TRANSLATE_getText(kMsgIncenseGone));
    }
    if (c->data[CHAR_MORPHSTEPS] > 0 && --c->data[CHAR_MORPHSTEPS] == 0) {
        // The original look is put back before the parameters are recomputed and the description
        // is sent, so that the players around receive the restored one.
        c->data[CHAR_BASEBASEIMAGENUMBER] = c->data[CHAR_ORIGINALIMAGENUMBER];
        c->data[CHAR_OTHERFLG] &= ~(1 << kMorphBit);
        CHAR_updateParameters(c);
        CHAR_sendObjectToAround(c->data[CHAR_OBJINDEX]);
    }
}

// CHAR_walk refuses the step when this callback answers 0, so the default has to answer something
// else.
int allowEveryStep(Chara*, int*, int*) {
    return 1;
}
void walkPostNothing(Chara*) {}
int answerZero(Chara*) {
    return 0;
}

}  // namespace

void CHAR_setEncountStart(CharEncountStart start) {
    EncountStart = start;
}

void CHAR_startEncount(int fd, int x, int y) {
    // With no starter installed the client still gets an answer, with zeros in both fields.
    if (EncountStart)
        EncountStart(fd, x, y);
    else
        kwelproto_dAgg_send(fd, 0, 0);
}

int CHAR_directionFromDelta(int dx, int dy) {
    // Only the signs matter, with rows for dy and columns for dx: a delta of (3,-2) picks row 0,
    // column 2, direction 1. A delta of (0,0) gives -1, which must not be used as a table index.
    static const int table[3][3] = {{7, 0, 1}, {6, -1, 2}, {5, 4, 3}};
    const int row = dy < 0 ? 0 : dy == 0 ? 1 : 2;
    const int col = dx < 0 ? 0 : dx == 0 ? 1 : 2;
    return table[row][col];
}

void CHAR_setPlayerCallbackDefaults(Chara* chara) {
    if (!chara) return;
    // A function pointer takes two slots of the record, hence the step of 2.
    for (int slot = CHAR_INITFUNC_PTR; slot <= CHAR_POSTOVERFUNC_PTR; slot += 2)
        CHAR_setPlayerCallbackDefault(chara, slot);
}

void CHAR_setPlayerCallbackDefault(Chara* chara, int slot) {
    if (!chara) return;
    switch (slot) {
        case CHAR_WALKPREFUNC_PTR:
            CHAR_setCallback<CharWalkPreFunc>(chara, slot, &allowEveryStep);
            return;
        case CHAR_WALKPOSTFUNC_PTR:
            CHAR_setCallback<CharWalkPostFunc>(chara, slot, &walkPostNothing);
            return;
        case CHAR_WATCHFUNC_PTR:  // what the player's client sees of the others around
            CHAR_setCallback<CharWatchFunc>(chara, slot, &CHAR_defaultWatch);
            return;
        case CHAR_SPAREFUNC1_PTR:
            CHAR_setCallback<int (*)(Chara*)>(chara, slot, &answerZero);
            return;
        case CHAR_TALKEDFUNC_PTR:  // the heard line to the player's client
            CHAR_setCallback<CharTalkedFunc>(chara, slot, &CHAR_playerTalked);
            return;
        default:
            // The remaining slots are cleared, and the callers in this file test for null before
            // calling.
            CHAR_setCallback<void (*)()>(chara, slot, nullptr);
    }
}

void CHAR_parseWalkArray(int fd, int x, int y, const char* route, int sequence) {
    if (!CONNECT_checkFd(fd)) return;
    Chara* c = ConnectTable[fd].chara;
    if (!c || !CHAR_CheckCharPointer(c)) return;
    if (!route) route = "";
    // A route that is too long is refused whole and never cut. With the anitcheatingflg rule on,
    // the player's account is disabled as well.
    if (std::strlen(route) > static_cast<size_t>(CHAR_WALKROUTE_MAX)) {
        CONSOLE_printf("%s:%d walkarray length over %s\n", kUnit, __LINE__, accountOrName(c));
        if (GameRules.anitcheatingflg != 0 && isPlayer(c)) DB_disableAccount(c);
        return;
    }
    if (isPlayer(c)) {
        const CharaPlayerExt* ext = CHAR_getPlayerExt(c);
        if (ext && ext->stall.seq != 0) return;
    }
    // The sequence number has to equal the one in the record, otherwise the route is dropped
    // without a message.
    if (inBattle(c) || sequence != c->data[CHAR_WALKSEQNO]) return;
    if (c->data[CHAR_PARTYMODE] == CHAR_PARTY_CLIENT) {
        // A party member is moved by its leader's steps through moveMembers, so a route of its own
        // that begins with a step letter is refused. Turns go on below, without a view to compute.
        if (route[0] >= 'a' && route[0] <= 'h') {
            CONSOLE_printf("%s", TRANSLATE_format(nullptr, 0, kMsgPartyStep, accountOrName(c)));
            if (GameRules.anitcheatingflg != 0 && isPlayer(c)) DB_disableAccount(c);
            return;
        }
        CHAR_walkSetDir(c, x, y, route, 0);
        return;
    }
    CHAR_walkSetDir(c, x, y, route, 1);
}

int CHAR_walkSetDir(Chara* chara, int x, int y, const char* route, int computeView) {
    if (!chara || !CHAR_CheckCharPointer(chara)) return 0;
    char* queue = CHAR_getWalkQueue(chara);
    // The queue must be filled before CHAR_setPosition, which empties it when the reported
    // position is too far off. The other way round, a route from a rejected position would still
    // be walked.
    STRCPYSAFE(queue, CHAR_WALKQUEUE_SIZE, route ? route : "");
    stampWalkTime(chara);
    CHAR_setPosition(chara, x, y);
    if (computeView) {
        // The end of the route is worked out from the position after the correction above,
        // skipping turn letters: "ccB" from (10,10) ends at (12,10). What comes into view on the
        // way is sent ahead of the walking.
        int ex = chara->data[CHAR_X], ey = chara->data[CHAR_Y];
        for (const char* p = queue; *p; ++p) {
            if (*p < 'a' || *p > 'h') continue;
            ex += CHAR_directionTable[*p - 'a'].dx;
            ey += CHAR_directionTable[*p - 'a'].dy;
        }
        CHAR_sendAroundDiff(chara, chara->data[CHAR_MAPID], chara->data[CHAR_FLOOR], chara->data[CHAR_X],
                            chara->data[CHAR_Y], ex, ey);
    }
    // The first letter is walked at once. The queue may be empty by now if the position was
    // rejected, and a callback of the correcting step may have ended the character.
    if (queue[0] && CHAR_CheckCharPointer(chara)) return CHAR_walkQueueStepResult(chara);
    return 0;
}

int CHAR_walkQueueStepResult(Chara* chara) {
    if (!chara || !CHAR_CheckCharPointer(chara)) return 0;
    char route[128];
    // A copy is used because the walk below may empty the queue.
    STRCPYSAFE(route, sizeof route, CHAR_getWalkQueue(chara));
    if (!route[0]) return 0;
    const unsigned char first = static_cast<unsigned char>(route[0]);
    // Lower case a-h steps and anything else turns: "c" steps in direction 2, "C" only faces it.
    const bool turn = !(first >= 'a' && first <= 'h');
    const bool player = isPlayer(chara);
    const int oldX = chara->data[CHAR_X], oldY = chara->data[CHAR_Y];
    const int r = CHAR_walk(chara, std::tolower(first) - 'a', turn ? 1 : 0);
    // The party and the follower move only after a completed step, towards the place the walker
    // has just left.
    if (!turn && r == CHAR_WALK_DONE && player) moveMembers(chara, oldX, oldY);
    if (!turn && r == CHAR_WALK_DONE && player) CHAR_moveFollower(chara, oldX, oldY, true);
    if (CHAR_CheckCharPointer(chara)) {
        char* queue = CHAR_getWalkQueue(chara);
        // Moving strlen bytes from the second letter takes the terminator along: for "abc" the
        // three bytes are b, c and the zero. A blocked step has already emptied the queue, and
        // then nothing is left to move.
        if (queue[0]) std::memmove(queue, queue + 1, std::strlen(queue));
        stampWalkTime(chara);
    }
    return r;
}

void CHAR_walkQueueStep(Chara* chara) {
    CHAR_walkQueueStepResult(chara);
}

int CHAR_walk(Chara* chara, int dir, int turnMode) {
    if (!chara || !CHAR_CheckCharPointer(chara)) return CHAR_WALK_INVALID;
    dir &= 7;
    // The callback gets pointers, so it may change both the direction and whether this is a turn.
    // An answer of 0 stops everything, including the post callback.
    if (auto pre = CHAR_getCallback<CharWalkPreFunc>(chara, CHAR_WALKPREFUNC_PTR)) {
        if (!pre(chara, &dir, &turnMode)) return CHAR_WALK_REFUSED;
        if (!CHAR_CheckCharPointer(chara)) return CHAR_WALK_INVALID;  // a script handler may end the walker
    }
    dir &= 7;  // a callback may hand back any value; the record keeps a direction 0-7
    int result = CHAR_WALK_DONE;
    if (turnMode) {
        chara->data[CHAR_DIR] = dir;
        CHAR_sendCharaToAround(chara->data[CHAR_OBJINDEX], CHAR_ACTTURN, 0);
        chara->data[CHAR_POSE] = CHAR_ACTTURN;
        lookAhead(chara, dir);
    } else {
        result = CHAR_walkStep(chara, dir);
    }
    // The post callback runs after turns and also after steps that were blocked or led off the
    // floor, provided the character is still live.
    if (CHAR_CheckCharPointer(chara))
        if (auto post = CHAR_getCallback<CharWalkPostFunc>(chara, CHAR_WALKPOSTFUNC_PTR)) post(chara);
    return result;
}

int CHAR_walkStep(Chara* c, int dir) {
    dir &= 7;
    const int mapid = c->data[CHAR_MAPID], floor = c->data[CHAR_FLOOR];
    const int x = c->data[CHAR_X], y = c->data[CHAR_Y];
    const int dx = CHAR_directionTable[dir].dx, dy = CHAR_directionTable[dir].dy;
    const int nx = x + dx, ny = y + dy;
    const bool player = isPlayer(c);
    const bool member = c->data[CHAR_PARTYMODE] == CHAR_PARTY_CLIENT;
    const int obj = c->data[CHAR_OBJINDEX];
    if (!MAP_IsValidCoordinate(mapid, floor, nx, ny)) {
        if (player)
            CONSOLE_printf("%s:%d WALK MOVE ERROR(%s) mapid[%d] fl[%d] x[%d] y[%d]\n", kUnit, __LINE__,
                           CHAR_getChar(c, CHAR_NAME), mapid, floor, nx, ny);
        return CHAR_WALK_OFFFLOOR;
    }
    // Party members skip the tests for ground and characters, so they can follow over cells that
    // would stop a single walker.
    if (!member) {
        bool ok = MAP_walkAble(mapid, floor, nx, ny) != 0;
        // A diagonal step needs both cells beside it free as well, so corners cannot be cut: from
        // (5,5) to (6,6) the cells (6,5) and (5,6) must be walkable.
        if (ok && dx != 0 && dy != 0)
            ok = MAP_walkAble(mapid, floor, nx, y) && MAP_walkAble(mapid, floor, x, ny);
        if (!ok || blockedByCharacters(c, mapid, floor, nx, ny)) {
            // A blocked walker still turns to the new direction. The walk line goes out with the
            // old position, the rest of the route is dropped, and a player's own client gets the
            // warp line too, because mode is 1.
            c->data[CHAR_DIR] = dir;
            if (player) postOver(c, mapid, floor, x, y);
            const int data[1] = {c->data[CHAR_WALKSPEED]};
            CHAR_sendWalkToAround(obj, CHAR_ACTWALK, data, 1);
            CHAR_getWalkQueue(c)[0] = '\0';
            if (player) CHAR_sendCharaToAround(obj, CHAR_ACTWARP, 1);
            return CHAR_WALK_BLOCKED;
        }
    }
    // The record is changed before the object moves and before any callback or view code runs,
    // because those read the new position from it.
    c->data[CHAR_FLOOR] = floor;
    c->data[CHAR_X] = nx;
    c->data[CHAR_Y] = ny;
    c->data[CHAR_DIR] = dir;
    if (player && !member && c->data[CHAR_WALKINGPET] != -1) {
        // The pet's direction is the opposite of the player's step: a step in direction 2 stores
        // 6. At the next step 6 ^ 4 gives back 2, the previous step's direction.
        if (c->data[CHAR_WALKINGPETDIR] != -1)
            c->data[CHAR_WALKINGPETPREVDIR] = c->data[CHAR_WALKINGPETDIR] ^ 4;
        c->data[CHAR_WALKINGPETDIR] = dir ^ 4;
    }
    moveObject(c, mapid, floor, x, y, mapid, floor, nx, ny, true);
    ++c->data[CHAR_WALKCOUNT];

    if (player) {
        bool encountOn = true;
        if (!member) {
            for (ObjectRecord* o = MAP_getTopObj(kUnit, __LINE__, mapid, floor, nx, ny); o; o = o->next) {
                Chara* other = o->type == OBJTYPE_CHARA ? CHAR_getCharPointer(o->index) : nullptr;
                if (o->type != OBJTYPE_WARPPOINT && !(other && other->data[CHAR_WHICHTYPE] == CHAR_TYPEWARP))
                    continue;
                // A warp on the cell turns off the encounter roll for this step, and the map area
                // around it is sent to the client.
                encountOn = false;
                const UtilRect one{nx, ny, 1, 1};
                UtilRect r{};
                const char* text = MAP_getMapDataString(mapid, floor, &one, &r);
                const int fd = c->data[CHAR_FD];
                if (text && CONNECT_checkFd(fd))
                    kwelproto_aBS_send(fd, mapid, floor, r.x, r.y, r.x + r.width, r.y + r.height, text);
                break;
            }
        }
        postOver(c, mapid, floor, nx, ny);
        // The step itself is already made, so it counts as done even if a handler ended the
        // walker.
        if (!CHAR_CheckCharPointer(c)) return CHAR_WALK_DONE;
        c->data[CHAR_POSE] = -1;
        if (!inBattle(c)) CHAR_walkEnterView(c, mapid, floor, x, y, dx, dy);
        int data[1] = {c->data[CHAR_WALKSPEED]};
        if (member) {
            const CharaPlayerExt* ext = CHAR_getPlayerExt(c);
            Chara* leader = ext ? ext->party[0] : nullptr;
            // A member's walk line carries the leader's speed, so the whole party is seen moving
            // at one pace.
            if (leader && CHAR_CheckCharPointer(leader)) data[0] = leader->data[CHAR_WALKSPEED];
        }
        CHAR_sendWalkToAround(obj, CHAR_ACTWALK, data, 1);
        // Members and followers have no route computed ahead in CHAR_walkSetDir, so their new view
        // is sent with each step.
        if (member) CHAR_sendAroundDiff(c, mapid, floor, x, y, nx, ny);
        if (CHAR_getFollowTarget(c)) CHAR_sendAroundDiff(c, mapid, floor, x, y, nx, ny);
        timedStepEffects(c);
        updateEncountRates(c, mapid, floor, nx, ny);
        // The first completed step lifts the lock that makes CHAR_setPosition ignore reported
        // positions.
        if (!member) setWorkFlag(c, CHAR_WORKFLG_POSITIONLOCK, false);
        // Rolled after the rates were updated, so the new cell's rates apply.
        encounterRoll(c, encountOn, nx, ny);
        if (c->data[CHAR_RIDEPET] != -1) {
            --c->data[CHAR_RIDESTEPS];
            ++c->data[CHAR_RIDECOUNT];
            if (CHAR_isFeverTime(c)) ++c->data[CHAR_RIDECOUNT];  // fever time counts double
            // The pet is recalled when the count falls below zero: with 1 step left, the next step
            // gives 0 and the one after it recalls the pet.
            if (c->data[CHAR_RIDESTEPS] < 0) PET_recallWalkingPet(c);
        }
    } else {
        c->data[CHAR_POSE] = -1;
        const int kind = c->data[CHAR_WHICHTYPE];
        if (!((kind == CHAR_TYPEPET || kind == 32) && inBattle(c)))
            CHAR_walkEnterView(c, mapid, floor, x, y, dx, dy);
        const int data[1] = {100};
        CHAR_sendWalkToAround(obj, CHAR_ACTWALK, data, 1);
    }
    // The step may have led into a battle, and then the strips that left are not reported.
    if (inBattle(c)) return CHAR_WALK_DONE;
    leaveView(c, mapid, floor, x, y, dx, dy);
    return CHAR_WALK_DONE;
}

// Works both ways for the strips that came into view: the players there receive the walker's
// description, and a walking player gathers the descriptions of what stands there.
void CHAR_walkEnterView(Chara* c, int mapSet, int floor, int oldX, int oldY, int dx, int dy) {
    if (dx < -1 || dx > 1) {
        CONSOLE_printf("%s:%d %s:%d: arg err[xflg]\n", kUnit, __LINE__, kUnit, __LINE__);
        return;
    }
    if (dy < -1 || dy > 1) {
        CONSOLE_printf("%s:%d %s:%d: arg err[yflg]\n", kUnit, __LINE__, kUnit, __LINE__);
        return;
    }
    const int nx = c->data[CHAR_X], ny = c->data[CHAR_Y];
    if (c->data[CHAR_FLOOR] != floor || c->data[CHAR_MAPID] != mapSet || iabs(nx - oldX) > 5 ||
        iabs(ny - oldY) > 5)
        return;
    // The walker's own description, made when the first player comes into view, so a step that shows
    // no new player makes none; nothing done in the strips before then changes what it says.
    char own[CHAR_DESCRIPTION_SIZE];
    int ownState = -1;  // -1 not made yet, 0 none, 1 made
    auto hasOwn = [&] {
        if (ownState < 0) ownState = CHAR_makeObjectString(c->data[CHAR_OBJINDEX], own, sizeof own) != 0;
        return ownState == 1;
    };
    const bool player = isPlayer(c);
    const int fd = player ? CHAR_viewFd(c) : -1;
    int len = 0;
    g_enterView[0] = '\0';
    FloorRecord* f = MAP_getFloor(__LINE__, mapSet, floor);
    if (!f || !f->link) return;
    char text[CHAR_DESCRIPTION_SIZE];
    auto cell = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= f->xsize || y >= f->ysize) return;
        for (ObjectRecord* o = f->link[x + y * f->xsize]; o;) {
            // The link is read before the object is handled, so the loop does not depend on it
            // afterwards.
            ObjectRecord* next = o->next;
            const int idx = static_cast<int>(o - ObjectTable);
            if (o->type == OBJTYPE_NOUSE || o->type == OBJTYPE_WARPPOINT) {
                o = next;
                continue;
            }
            if (fd >= 0 && o->type == OBJTYPE_SHIP_HARBOUR)
                kwelproto_PVfz_send(fd, (o->index / 1000) * 100 + 2, o->mapid, o->floor, o->x, o->y);
            if (fd >= 0 && o->type == OBJTYPE_SHIP)
                if (const ShipRecord* s = SHIP_getShip(o->index)) {
                    // While docking the deck already shows the harbour it docks at.
                    const bool docking = s->state == 3 && s->leg >= 0 && s->leg < SHIP_STOPMAX;
                    const int h = docking ? s->stop[s->leg].harbourid : s->harbourid;
                    kwelproto_PVfz_send(fd, SHIP_harbourImageCode(h, 2), o->mapid, o->floor, o->x, o->y);
                }
            Chara* other = nullptr;
            if (o->type == OBJTYPE_CHARA) {
                other = CHAR_getCharPointer(o->index);
                // An invisible character is not shown to the walker, and is not told about it
                // either.
                if (!other || workFlag(other, CHAR_WORKFLG_INVISIBLE)) {
                    o = next;
                    continue;
                }
                if (isPlayer(other) && hasOwn()) {
                    const int ofd = CHAR_viewFd(other);
                    if (ofd >= 0) {
                        // Lines already waiting for that player go out before the new description,
                        // which keeps them in order.
                        kwelproto_NIuSB_flush(ofd);
                        kwelproto_nsY_send(ofd, own);
                    }
                }
            }
            if (player) {
                if (CHAR_makeObjectString(idx, text, sizeof text)) {
                    const int tl = static_cast<int>(std::strlen(text));
                    // Besides the text there must be room for the tab and the terminator. A
                    // description that does not fit is left out whole, and shorter ones after it
                    // may still fit.
                    if (len + tl + 1 < kEnterViewSize) {
                        std::memcpy(g_enterView + len, text, static_cast<size_t>(tl));
                        len += tl;
                        g_enterView[len++] = '\t';
                        g_enterView[len] = '\0';
                    } else {
                        CONSOLE_yellow("%s:%d strcpysafe buffer over\n", kUnit, __LINE__);
                    }
                }
                if (other) CHAR_sendCharaLine(fd, c, other, idx);
            }
            o = next;
        }
    };
    if (dx != 0) {
        // Stepping from x 50 to 51 brings column 62 into view, which is 51 + 11.
        const int x = nx + CHAR_VIEW_RANGE * dx;
        for (int y = ny - CHAR_VIEW_RANGE; y <= ny + CHAR_VIEW_RANGE; ++y) cell(x, y);
    }
    if (dy != 0) {
        const int y = ny + CHAR_VIEW_RANGE * dy;
        for (int x = nx - CHAR_VIEW_RANGE; x <= nx + CHAR_VIEW_RANGE; ++x) cell(x, y);
    }
    // Removes the tab after the last description, as tabs only separate them.
    if (len > 0) g_enterView[--len] = '\0';
    if (len > 0 && fd >= 0) {
        kwelproto_NIuSB_flushChar(c);
        kwelproto_nsY_send(fd, g_enterView);
    }
}

void CHAR_setPosition(Chara* c, int x, int y) {
    if (!c) return;
    // Nothing is done for an unchanged position, nor for a party member, whose place follows from
    // its leader's steps.
    if ((x == c->data[CHAR_X] && y == c->data[CHAR_Y]) || c->data[CHAR_PARTYMODE] == CHAR_PARTY_CLIENT)
        return;
    if (!c->data[CHAR_USE]) {
        CONSOLE_printf("%s:%d Error %s:%d from %s:%d \n", kUnit, __LINE__, kUnit, __LINE__, kUnit, __LINE__);
        return;
    }
    if (workFlag(c, CHAR_WORKFLG_POSITIONLOCK)) return;
    const int mapid = c->data[CHAR_MAPID], floor = c->data[CHAR_FLOOR];
    if (!MAP_IsValidCoordinate(mapid, floor, x, y)) {
        CONSOLE_printf("%s:%d error: invalid Coordinate mapid[%d] fl[%d] x[%d] y[%d] %s:%d\n", kUnit,
                       __LINE__, mapid, floor, x, y, kUnit, __LINE__);
        return;
    }
    const int oldX = c->data[CHAR_X], oldY = c->data[CHAR_Y];
    // A position more than one cell away is not accepted: the client is told the position and
    // direction the record holds, and the stored route is dropped.
    if (iabs(x - oldX) > 1 || iabs(y - oldY) > 1) {
        const int fd = CHAR_viewFd(c);
        if (fd >= 0) kwelproto_QBt_send(fd, oldX, oldY, c->data[CHAR_DIR]);
        CHAR_getWalkQueue(c)[0] = '\0';
        return;
    }
    // A difference of one cell is made as a real step, so the walkability tests, callbacks and
    // view changes apply to reported positions too. The delta cannot be (0,0) here, so the
    // direction is valid.
    CHAR_walk(c, CHAR_directionFromDelta(x - oldX, y - oldY), 0);
    if (isPlayer(c) && CHAR_CheckCharPointer(c)) moveMembers(c, oldX, oldY);
    if (isPlayer(c) && CHAR_CheckCharPointer(c)) CHAR_moveFollower(c, oldX, oldY, false);
}

// The WatchEvent NPC type: it watches what characters near it do (put down or pick up items and gold,
// move, turn, act) and runs the first block of its small script whose conditions hold on the actor;
// and the loop that shows and hides watch NPCs by the phase of the game day.

#include "npc/npc_watchevent.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_services.h"
#include "char/char_view.h"
#include "char/char_warp.h"
#include "core/console.h"
#include "core/msgtext.h"
#include "core/random.h"
#include "core/translate.h"
#include "item/item.h"
#include "item/item_fields.h"
#include "map/map_floor.h"
#include "map/map_object.h"
#include "net/connect.h"
#include "net/kwel_send.h"
#include "npc/npc_args.h"
#include "npc/npc_event.h"
#include "npc/npc_position.h"
#include "npc/npc_services.h"

namespace {

// Reacts to one action near a watcher by reading its script file from the top and running at most
// one block of it. The entry point packs the call into an Action, opens the file and hands both to
// the runner, which tests each "block" line in turn until one holds and then executes the lines
// below it up to the next "block" line. Conditions and commands are found by prefix in word tables
// and move a text pointer along the line as they read. The script path and the line counter are
// shared by the whole file, so that an error can name its place. A separate loop swaps the NPC's
// image when its phase begins or ends.
constexpr int kMsgWarpFailed = 1104;  // "error:无法传送"
constexpr int kMsgNoScript = 1253;    // "error: 无法打开对应的NPC处理脚本。"
constexpr int kMsgBadBlock = 1254;    // "error: 块的格式是错误的。"
constexpr int kMsgNoCommand = 1255;   // "error: 命令不存在。"
constexpr int kMsgBadCommand = 1256;  // "error: 错误的命令格式。"

// The farthest distance at which a character's action still counts: 9 is handled, 10 is ignored.
constexpr int kWatchRange = 9;
constexpr int kWindowNo = 373;
// Points beyond the sixteenth of a warp list are not read.
constexpr int kWarpPointsMax = 16;
// Size with the terminator: a script text is cut to 1,023 bytes.
constexpr size_t kTextSize = 1024;

// These codes must match what the senders pass as the action; scripts can also compare them
// directly, as in "playeraction==50" for a turn.
constexpr int kActWalk = 1;
constexpr int kActTurn = 50;
constexpr int kActPickUp = 52;
constexpr int kActPutDown = 53;
constexpr int kThingItem = 0;
constexpr int kThingGold = 1;

// Bits, so that a script can add them: 6 in an "objectpos" condition accepts an item or gold.
constexpr int kMaskChara = 1, kMaskItem = 2, kMaskGold = 4;

// One watched action as the handler was called with it.
struct Action {
    Chara* watcher;
    int actorObj;
    Chara* actor;  // null when the actor is no character
    int code;
    int x, y, dir;
    // Borrowed from the caller for the length of the call. Its meaning depends on the code, so the
    // conditions check the code and null before they read it.
    const int* data;
};

// The script being run: its path for the messages.
char WatchPath[EVENT_SCRIPT_PATH_SIZE];

// ---- reading numbers ------------------------------------------------------------------------------------

bool takeInt(const char*& p, int* out) {
    char* cursor = const_cast<char*>(p);
    // The reader gets a copy of the pointer, so p stays where it was when no number can be read.
    if (!NPC_EventTakeNumber(&cursor, out)) return false;
    p = cursor;
    return true;
}
bool takeChar(const char*& p, char c) {
    if (*p != c) return false;
    ++p;
    return true;
}
// "(a,b,c,d,e)"
bool takeFive(const char*& p, int out[5]) {
    // On a failure p is left at the part that did not fit, and the caller reports the condition as
    // malformed.
    if (!takeChar(p, '(')) return false;
    for (int i = 0; i < 5; ++i) {
        if (i > 0 && !takeChar(p, ',')) return false;
        if (!takeInt(p, &out[i])) return false;
    }
    return takeChar(p, ')');
}

// ---- conditions ------------------------------------------------------------------------------------------

bool putOrPick(const Action& a, int code, int thing) {
    // The order matters: data[0] tells item from gold just for these actions. For a move it is the
    // previous x, which the code test keeps from being mistaken for a kind.
    return a.actor && a.code == code && a.data && a.data[0] == thing;
}

// The item id of a put or picked item's world object, or -1.
int itemIdOf(int obj) {
    // The object may be gone or its slot reused by the time it is looked up, so range, type and
    // item index are checked before the id is read.
    if (!ObjectTable || obj < 0 || obj >= ObjectTableNum || ObjectTable[obj].type != OBJTYPE_ITEM) return -1;
    const int item = ObjectTable[obj].index;
    return ITEM_CHECKINDEX(__FILE__, __LINE__, item) ? ITEM_getInt(item, ITEMSET_ID) : -1;
}

// An object type without a bit gives 0, so it is matched just by a script mask of 0.
int maskOf(int type) {
    switch (type) {
        case OBJTYPE_CHARA:
            return kMaskChara;
        case OBJTYPE_ITEM:
            return kMaskItem;
        case OBJTYPE_GOLD:
            return kMaskGold;
        default:
            return 0;
    }
}

// The first four numbers are the cell and the fifth is the mask, where 0 accepts any object. An
// empty cell gives false even with mask 0.
bool cellHolds(const int at[5]) {
    for (const ObjectRecord* o = MAP_getTopObj(__FILE__, __LINE__, at[0], at[1], at[2], at[3]); o;
         o = o->next)
        if (at[4] == 0 || (maskOf(o->type) & at[4]) != 0) return true;
    return false;
}

// The id of the last item (kind 0) or the amount of the last gold (kind 1) of the cell, -1 when none;
// false for an empty cell.
bool cellValue(const int at[5], int* out) {
    const ObjectRecord* o = MAP_getTopObj(__FILE__, __LINE__, at[0], at[1], at[2], at[3]);
    // False leaves the value unknown, and compare then fails for every operator, "!=" included. A
    // cell with other objects but no match gives the known value -1 instead, for which "!=5"
    // holds.
    if (!o) return false;
    *out = -1;
    // The walk goes on to the end of the list, so a later match replaces an earlier one. A kind
    // other than 0 or 1 keeps -1.
    for (; o; o = o->next) {
        if (at[4] == 0 && o->type == OBJTYPE_ITEM) *out = itemIdOf(o->objindex);
        if (at[4] == 1 && o->type == OBJTYPE_GOLD) *out = o->index;
    }
    return true;
}

// MALFORMED counts as not holding, like FALSE, but is also logged.
enum class Outcome { TRUE, FALSE, MALFORMED };

using EventTest = bool (*)(const Action& a);
using ValueRead = bool (*)(const Action& a, int* out);

// A word that is a complete condition by itself, with no operator or number after it.
struct EventWord {
    const char* word;
    EventTest test;
};
// A word that yields a number to compare. The read returns false when the action has no such
// value, for example "putnumgold" during a turn.
struct ValueWord {
    const char* word;
    ValueRead read;
};

constexpr EventWord kEventWords[] = {
    {"putanyitem", [](const Action& a) { return putOrPick(a, kActPutDown, kThingItem); }},
    {"putgold", [](const Action& a) { return putOrPick(a, kActPutDown, kThingGold); }},
    {"pickupanyitem", [](const Action& a) { return putOrPick(a, kActPickUp, kThingItem); }},
    {"pickupgold", [](const Action& a) { return putOrPick(a, kActPickUp, kThingGold); }},
    {"playermoved",
     [](const Action& a) {
         // A move's data holds the previous cell: from 10,5 to 11,5 this is true, while a walk
         // action that leaves the character on its cell is false.
         return a.actor && a.code == kActWalk && a.data && (a.x != a.data[0] || a.y != a.data[1]);
     }},
    {"playerturned", [](const Action& a) { return a.actor && a.code == kActTurn; }},
};

// The comma expressions store the value and then yield true. The tests before "&&" run first, so a
// missing actor or another action neither stores a value nor reads the data.
constexpr ValueWord kValueWords[] = {
    {"playeraction", [](const Action& a, int* v) { return a.actor && (*v = a.code, true); }},
    {"xpos", [](const Action& a, int* v) { return a.actor && (*v = a.x, true); }},
    {"ypos", [](const Action& a, int* v) { return a.actor && (*v = a.y, true); }},
    {"direction", [](const Action& a, int* v) { return a.actor && (*v = a.dir, true); }},
    {"putitem",
     [](const Action& a, int* v) {
         return putOrPick(a, kActPutDown, kThingItem) && (*v = itemIdOf(a.data[1]), true);
     }},
    {"putnumgold",
     [](const Action& a, int* v) { return putOrPick(a, kActPutDown, kThingGold) && (*v = a.data[1], true); }},
    {"pickupitem",
     [](const Action& a, int* v) {
         return putOrPick(a, kActPickUp, kThingItem) && (*v = itemIdOf(a.data[1]), true);
     }},
    {"pickupnumgold",
     [](const Action& a, int* v) { return putOrPick(a, kActPickUp, kThingGold) && (*v = a.data[1], true); }},
};

// A prefix test: the tables are tried in order and the first word that fits wins, so a new word
// must not begin with one that is tried before it.
bool startsWith(const char* p, const char* word) {
    return std::strncmp(p, word, std::strlen(word)) == 0;
}

// "==", "!=", "<=", ">=", "<", ">" and a number compared with the value.
Outcome compare(const char*& p, bool known, int value) {
    struct Op {
        const char* text;
        bool (*holds)(int, int);
    };
    // The two-character operators stand before "<" and ">". Otherwise "<=5" would match "<" and
    // leave "=5", which is no number.
    static constexpr Op kOps[] = {
        {"==", [](int a, int b) { return a == b; }}, {"!=", [](int a, int b) { return a != b; }},
        {"<=", [](int a, int b) { return a <= b; }}, {">=", [](int a, int b) { return a >= b; }},
        {"<", [](int a, int b) { return a < b; }},   {">", [](int a, int b) { return a > b; }},
    };
    for (const Op& op : kOps) {
        if (!startsWith(p, op.text)) continue;
        p += std::strlen(op.text);
        int n = 0;
        // The number is read even when the value is unknown, so that p reaches the "&&" or "||"
        // behind it.
        if (!takeInt(p, &n)) return Outcome::MALFORMED;
        return known && op.holds(value, n) ? Outcome::TRUE : Outcome::FALSE;
    }
    return Outcome::MALFORMED;
}

// One condition at p; p moves past it. Unknown words leave `unknown` set.
Outcome condition(const char*& p, const Action& a, bool* unknown) {
    *unknown = false;
    // Each branch first moves p past its word, whatever the result, because the caller looks for
    // the connector at p.
    for (const EventWord& w : kEventWords)
        if (startsWith(p, w.word)) {
            p += std::strlen(w.word);
            return w.test(a) ? Outcome::TRUE : Outcome::FALSE;
        }
    if (startsWith(p, "objectpos")) {
        p += std::strlen("objectpos");
        int at[5];
        if (!takeFive(p, at)) return Outcome::MALFORMED;
        return cellHolds(at) ? Outcome::TRUE : Outcome::FALSE;
    }
    for (const ValueWord& w : kValueWords)
        if (startsWith(p, w.word)) {
            p += std::strlen(w.word);
            int v = 0;
            const bool known = w.read(a, &v);
            return compare(p, known, v);
        }
    if (startsWith(p, "objectidpos")) {
        p += std::strlen("objectidpos");
        int at[5];
        if (!takeFive(p, at)) return Outcome::MALFORMED;
        int v = 0;
        const bool known = cellValue(at, &v);
        return compare(p, known, v);
    }
    *unknown = true;
    return Outcome::MALFORMED;
}

void blockError(int id) {
    CONSOLE_printf("%s:%d \n%s:%d %s\n", __FILE__, __LINE__, WatchPath, NPC_WatchEventLineNo,
                   TRANSLATE_getText(id));
}

// Conditions are read strictly left to right: a true one followed by "&&" goes on, by anything else runs
// the block; a false one followed by "||" goes on, by anything else skips it.
bool blockRuns(const char* p, const Action& a) {
    // There is no precedence. In "playermoved||playerturned&&xpos==12" a real move runs the block
    // at once without a look at xpos, while a turn goes on past "||" and then needs x to be 12.
    bool arrivedByAnd = false;
    for (;;) {
        bool unknown = false;
        const Outcome o = condition(p, a, &unknown);
        // An unknown word ends the reading, since its length is not known. What was read so far
        // decides: after "&&" the last condition held and the block runs; after "||" or at the
        // start it does not.
        if (unknown) {
            blockError(kMsgBadBlock);
            return arrivedByAnd;
        }
        // Reading goes on after the report: the malformed condition counts as false, and a "||"
        // standing right at p still gives the next one its chance.
        if (o == Outcome::MALFORMED) blockError(kMsgBadBlock);
        const bool holds = o == Outcome::TRUE;
        const bool andNext = startsWith(p, "&&");
        const bool orNext = startsWith(p, "||");
        if (holds && !andNext) return true;
        if (!holds && !orNext) return false;
        // Both connectors are two characters long.
        p += 2;
        arrivedByAnd = andNext;
    }
}

// ---- commands --------------------------------------------------------------------------------------------

enum class Done { GOON, STOP };

void commandError(int id) {
    CONSOLE_printf("%s:%d %s\n", WatchPath, NPC_WatchEventLineNo, TRANSLATE_getText(id));
}

// A message-text id (with an optional sign) or a quoted text; false when the operand is neither.
bool textOperand(const char* p, std::string* out) {
    if (*p == '"') {
        // Without a closing quote the text runs to the end of the line.
        const char* end = std::strchr(p + 1, '"');
        out->assign(p + 1, end ? static_cast<size_t>(end - p - 1) : std::strlen(p + 1));
    } else {
        int id = 0;
        if (!takeInt(p, &id)) return false;
        // An id without a text gives an empty string and still counts as a good operand, so the
        // block goes on.
        const char* text = MSG_getMsgText(id);
        out->assign(text ? text : "");
    }
    // Cuts by bytes, leaving room for a terminator within kTextSize.
    if (out->size() >= kTextSize) out->resize(kTextSize - 1);
    return true;
}

using Command = bool (*)(const Action& a, const char* operand);

// A command returns false to have its line reported and the rest of the block dropped, and true to
// go on to the next line.
bool cmdSetObject(const Action&, const char* p) {
    return NPC_parseIntList5(&p) != 0;
}
bool cmdWindow(const Action& a, const char* p) {
    std::string text;
    if (!a.actor || !textOperand(p, &text)) return false;
    // A character that is no player has no window to show; the command counts as done, and so it
    // does for a player without a connection.
    if (a.actor->data[CHAR_WHICHTYPE] != CHAR_TYPEPLAYER) return true;
    const int fd = CONNECT_getFdFromChar(a.actor);
    if (fd >= 0)
        kwelproto_BZ_send(fd, NPC_WINDOW_MESSAGE, NPC_BUTTON_OK, kWindowNo, a.actor->data[CHAR_OBJINDEX],
                          text.c_str());
    return true;
}
bool cmdMessage(const Action& a, const char* p) {
    std::string text;
    if (!a.actor || !textOperand(p, &text)) return false;
    CHAR_talkToCliNoSpeaker(a.actor, text.c_str(), 0);
    return true;
}
bool cmdSystemMessage(const Action& a, const char* p) {
    std::string text;
    if (!a.actor || !textOperand(p, &text)) return false;
    CHAR_sendSystemMessage(a.actor, text.c_str());
    return true;
}
bool cmdSetAction(const Action& a, const char* p) {
    if (!a.actor) return false;
    // The "=" is optional: "setaction=5" and "setaction5" do the same.
    takeChar(p, '=');
    int n = 0;
    if (!takeInt(p, &n)) return false;
    CHAR_sendCharaToAround(a.actor->data[CHAR_OBJINDEX], n, 1);
    return true;
}
bool cmdSetLp(const Action& a, const char* p) {
    // Unlike the window command, this one fails for an actor that is no player, which ends the
    // block.
    if (!a.actor || a.actor->data[CHAR_WHICHTYPE] != CHAR_TYPEPLAYER) return false;
    // The event command takes a pointer to writable text, so it works on a copy of the operand;
    // any result but EVENT_CMD_GOON ends the block.
    char operand[EVENT_LINE_SIZE];
    std::snprintf(operand, sizeof operand, "%s", p);
    char* cursor = operand;
    EventCmdCall call{a.actor, a.watcher, "", nullptr, nullptr};
    return NPC_EventCmdSetLp(call, &cursor) == EVENT_CMD_GOON;
}
bool cmdLeaveGroup(const Action& a, const char*) {
    if (!a.actor) return false;
    CHAR_LeaveParty(a.actor);
    return true;
}
bool cmdPlaySe(const Action& a, const char* p) {
    int v[3];
    if (!a.actor) return false;
    // Three numbers with commas between them, all read before anything is sent, so a bad operand
    // sends nothing.
    for (int i = 0; i < 3; ++i)
        if ((i > 0 && !takeChar(p, ',')) || !takeInt(p, &v[i])) return false;
    const int fd = CONNECT_getFdFromChar(a.actor);
    if (fd >= 0) kwelproto_murD_send(fd, v[0], v[1], v[2]);
    return true;
}
bool cmdEncount(const Action& a, const char* p) {
    if (!a.actor) return false;
    NPC_EventEncount(a.watcher, a.actor, p);
    return true;
}

}  // namespace

void NPC_WarpWithParty(Chara* actor, int mapSet, int floor, int x, int y) {
    CHAR_warp(__FILE__, __LINE__, actor, mapSet, floor, x, y);
    // Read after the actor's own warp, so the party is the one it is still in at that point. An
    // actor without a party, or one that is no player, has travelled alone and the function ends.
    const int mode = actor->data[CHAR_PARTYMODE];
    if (actor->data[CHAR_WHICHTYPE] != CHAR_TYPEPLAYER ||
        (mode != CHAR_PARTY_LEADER && mode != CHAR_PARTY_CLIENT))
        return;
    CharaPlayerExt* own = CHAR_getPlayerExt(actor);
    // The full member list is taken from the leader: a follower finds the leader in slot 0 of its
    // own list. Without a valid leader the actor alone has moved.
    Chara* leader = mode == CHAR_PARTY_LEADER ? actor : (own ? own->party[0] : nullptr);
    CharaPlayerExt* ext = leader && CHAR_CheckCharPointer(leader) ? CHAR_getPlayerExt(leader) : nullptr;
    if (ext)
        for (Chara* m : ext->party)
            if (m && m != actor && CHAR_CheckCharPointer(m))
                CHAR_warp(__FILE__, __LINE__, m, mapSet, floor, x, y);
    CHAR_sendPartyMembers(actor);
}

namespace {

// The actor first, then the other members of its party, to one point of the list.
bool cmdWarp(const Action& a, const char* p) {
    if (!a.actor) return false;
    // Each point is map set, floor, x and y. "0,100,5,5,0,100,8,8" gives k = 2, and one of the two
    // is drawn.
    int points[kWarpPointsMax][4];
    int k = 0;
    while (k < kWarpPointsMax) {
        for (int i = 0; i < 4; ++i)
            if ((i > 0 && !takeChar(p, ',')) || !takeInt(p, &points[k][i])) return false;
        ++k;
        // A comma after a complete point promises another one, so a list that ends in a comma
        // fails at the next number and nobody is warped.
        if (!takeChar(p, ',')) break;
    }
    const int* at = points[UTIL_random(0, k - 1)];
    // The drawn point alone is checked, so a bad entry in the list shows up just when it is
    // picked. The whole party stays where it is then.
    if (!MAP_IsValidCoordinate(at[0], at[1], at[2], at[3])) {
        commandError(kMsgWarpFailed);
        return false;
    }
    NPC_WarpWithParty(a.actor, at[0], at[1], at[2], at[3]);
    return true;
}

struct CommandRow {
    const char* word;
    Command run;
};
// Matched by prefix in this order; the operand begins right behind the word, so "window1253"
// passes "1253" to its command.
constexpr CommandRow kCommands[] = {
    {"setobject", cmdSetObject},         {"window", cmdWindow}, {"message", cmdMessage},
    {"setaction", cmdSetAction},         {"warp", cmdWarp},     {"setlp", cmdSetLp},
    {"leavegroup", cmdLeaveGroup},       {"playse", cmdPlaySe}, {"encount", cmdEncount},
    {"systemmessage", cmdSystemMessage},
};

Done runCommand(const Action& a, const char* line) {
    // A blank line of a file with CR LF line ends keeps only its CR.
    if (line[0] == '\0' || std::strcmp(line, "\r") == 0) return Done::GOON;
    for (const CommandRow& c : kCommands)
        if (startsWith(line, c.word)) {
            // The first failing or unknown command ends the block; what earlier lines did stays
            // done.
            if (c.run(a, line + std::strlen(c.word))) return Done::GOON;
            commandError(kMsgBadCommand);
            return Done::STOP;
        }
    CONSOLE_printf("\n%s:%d %s\n", WatchPath, NPC_WatchEventLineNo, TRANSLATE_getText(kMsgNoCommand));
    return Done::STOP;
}

// Such a line both starts a block and ends the one before it.
bool isBlockLine(const char* line) {
    return std::strncmp(line, "block", 5) == 0;
}

// Runs the first block whose conditions hold; the file is at its top.
void runScript(FILE* file, const Action& a) {
    char line[NPC_SCRIPT_LINE_SIZE];
    // Lines before the first block belong to none and are skipped.
    bool haveLine = NPC_WatchEventReadLine(file, line) != 0;
    for (;;) {
        while (haveLine && !isBlockLine(line)) haveLine = NPC_WatchEventReadLine(file, line) != 0;
        if (!haveLine) return;
        // The conditions follow the 5 letters of "block" directly. Leaving the loop here keeps the
        // file just behind this line, where the block's commands begin.
        if (blockRuns(line + 5, a)) break;
        haveLine = NPC_WatchEventReadLine(file, line) != 0;
    }
    // The next block line ends the run without being tested, so one action runs one block at most.
    // The caller closes the file on every way out.
    while (NPC_WatchEventReadLine(file, line) != 0 && !isBlockLine(line))
        if (runCommand(a, line) == Done::STOP) return;
}

}  // namespace

int NPC_WatchEventInit(Chara* npc) {
    npc->data[CHAR_WHICHTYPE] = NPC_KIND_WATCHEVENT;
    // The phase loop hides the NPC with image 0 and shows it again with this one: without it, a
    // watcher hidden once would come back invisible.
    npc->data[CHAR_NPC_SAVEDIMAGE] = npc->data[CHAR_BASEIMAGENUMBER];
    return 1;
}

void NPC_WatchEventWatch(int watcherObj, int actorObj, int action, int x, int y, int dir, int* data, int,
                         const char*) {
    // Both indices are checked before the table is read with them below.
    if (!ObjectTable || watcherObj < 0 || watcherObj >= ObjectTableNum || actorObj < 0 ||
        actorObj >= ObjectTableNum)
        return;
    Chara* watcher = CHAR_getCharaOfObject(watcherObj);
    if (!watcher) return;
    Chara* actor = CHAR_getCharaOfObject(actorObj);
    // The distance is measured just for an actor that is a character. Any other object passes with
    // a null actor, and then the conditions on the actor fail while those on a cell can still
    // hold.
    if (ObjectTable[actorObj].type == OBJTYPE_CHARA && actor && NPC_getDistance(watcher, actor) > kWatchRange)
        return;

    const char* name = NPC_getArgument(watcher);
    if (!name || *name == '\0') {
        CONSOLE_warnTag();
        CONSOLE_printf("%s:%d %s", __FILE__, __LINE__, TRANSLATE_getText(kMsgNoScript));
        return;
    }
    // Built before the name is checked, so that the error line can show the path that was refused.
    std::snprintf(WatchPath, sizeof WatchPath, "%s%s", EVENT_SCRIPT_DIR, name);
    // A name that would leave the script folder is not opened.
    FILE* file = NPC_EventScriptNameOk(name) ? std::fopen(WatchPath, "r") : nullptr;
    if (!file) {
        CONSOLE_printf("%s:%d %s(%s) \n", __FILE__, __LINE__, TRANSLATE_getText(kMsgNoScript), WatchPath);
        return;
    }
    // The reader counts on from this shared value, so it must be 0 before the first line or the
    // messages would name wrong lines.
    NPC_WatchEventLineNo = 0;
    const Action a{watcher, actorObj, actor, action, x, y, dir, data};
    runScript(file, a);
    std::fclose(file);
}

void NPC_WatchEventLoop(Chara* npc) {
    if (!npc) return;
    if (!NPC_EventPhaseShown(npc)) {
        // The flag remembers what was last sent, so calls within the same phase change and send
        // nothing.
        if (npc->data[CHAR_NPC_SHOWN] != 0) {
            // The image changes before the send so that those around receive the new one; the
            // saved image is untouched and brings the NPC back later.
            npc->data[CHAR_BASEIMAGENUMBER] = 0;
            CHAR_sendObjectToAround(npc->data[CHAR_OBJINDEX]);
            npc->data[CHAR_NPC_SHOWN] = 0;
        }
    } else if (npc->data[CHAR_NPC_SHOWN] == 0) {
        // Showing sets both image fields from the saved one, although hiding clears just the
        // first.
        npc->data[CHAR_BASEIMAGENUMBER] = npc->data[CHAR_NPC_SAVEDIMAGE];
        npc->data[CHAR_BASEBASEIMAGENUMBER] = npc->data[CHAR_NPC_SAVEDIMAGE];
        CHAR_sendObjectToAround(npc->data[CHAR_OBJINDEX]);
        npc->data[CHAR_NPC_SHOWN] = 1;
    }
}

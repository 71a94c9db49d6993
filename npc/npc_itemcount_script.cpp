// The ItemCount NPC's script runner: finds where a talk, the loop, a window button or the end of a
// transaction starts in the NPC's script file, tests block conditions and performs the command lines.

#include <cstdio>
#include <cstring>
#include <string>

#include "char/char_base.h"
#include "char/char_talk.h"
#include "core/console.h"
#include "core/msgtext.h"
#include "core/random.h"
#include "core/translate.h"
#include "map/map_floor.h"
#include "npc/npc_args.h"
#include "npc/npc_event.h"
#include "npc/npc_itemcount.h"
#include "npc/npc_shop.h"
#include "npc/npc_types.h"
#include "npc/npc_watchevent.h"

namespace {

constexpr int kMsgWarpFailed = 1104;  // the warp destination is not on the map
constexpr int kMsgBadWarp = 1256;     // a warp's numbers are wrong
constexpr int kMsgBadCommand = 1262;  // a command or a condition is wrong
constexpr int kMsgBadWindow = 1263;   // a window's text or buttons are wrong
constexpr int kMsgNoCommand = 1264;   // a command word is not known
// A warp line may list up to this many destinations; reading stops after the last of them.
constexpr int kWarpPointsMax = 16;
constexpr int kTextSize = 1024;

// The run in progress (one at a time, on the main loop).
struct Run {
    // In a loop run both pointers are the same NPC, and that equality is how the rest of the code
    // tells a loop from a talk.
    Chara* npc;
    Chara* talker;
    // Borrowed from the buffer in NPC_ItemCountRunScript and used only for messages, so a Run must
    // not outlive that call.
    const char* path;
    // Counted from 1 at the top of the script. The count window stores it in the player so that a
    // later run can go on after that line; it is separate from NPC_ItemCountLineNo, which the
    // messages show.
    int lineNo;   // non-comment lines read
    // Also counted from 1, and stored by the message window so that a button finds its section in
    // the right block.
    int blockNo;  // "block" lines read
};

void scriptError(const Run& r, int id) {
    CONSOLE_yellow("%s:%d \n%s:%d %s\n", __FILE__, __LINE__, r.path, NPC_ItemCountLineNo,
                   TRANSLATE_getText(id));
}
// Gives the precise reason from inside a command. The command then returns false and runLines adds
// the general message.
void specificError(const Run& r, int id) {
    CONSOLE_yellow("\n%s:%d %s\n", r.path, NPC_ItemCountLineNo, TRANSLATE_getText(id));
}

bool begins(const char* s, const char* word) {
    return std::strncmp(s, word, std::strlen(word)) == 0;
}

constexpr const char* kSections[] = {
    "windowok:", "windowcancel:", "windowyes:", "windowno:", "windowprev:", "windownext:"};
bool isSection(const char* line) {
    for (const char* s : kSections)
        if (begins(line, s)) return true;
    return false;
}

// Both findStart and runLines read through here. A line read any other way would not be counted,
// and the remembered line numbers would no longer match.
bool readLine(FILE* f, char* line, Run& r) {
    if (!NPC_ItemCountReadLine(f, line)) return false;
    ++r.lineNo;
    return true;
}

// ---- conditions -------------------------------------------------------------------------------------------

// The left value of a key, or false when the condition cannot hold.
using LeftFn = bool (*)(Run& r, const char** p, int* out);
// This and the functions after it share one signature so that they fit the key table. The cursor
// matters only to leftTimer, which has a letter of its own to read after the key.
bool leftLevel(Run& r, const char**, int* out) {
    *out = r.talker->data[CHAR_LV];
    return true;
}
bool leftGold(Run& r, const char**, int* out) {
    *out = r.talker->data[CHAR_GOLD];
    return true;
}
bool leftJob(Run& r, const char**, int* out) {
    *out = r.talker->data[CHAR_MAINJOB];
    return true;
}
bool leftCount(Run& r, const char**, int* out) {
    *out = NPC_getWorkBlock(r.npc)[ITEMCOUNT_COUNT];
    return true;
}
// The timers are advanced first so the comparison sees their present value. In "globaltimera>=60"
// the "a" picks the first timer and is stepped over, leaving the cursor on the operator.
bool leftTimer(Run& r, const char** p, int* out) {
    NPC_advanceGlobalTimers(r.npc);
    if (**p != 'a' && **p != 'b') return false;
    *out = r.npc->data[**p == 'a' ? CHAR_NPC_TIMER1 : CHAR_NPC_TIMER2];
    ++*p;
    return true;
}
// Gives -1 while no entry is set, which condition() treats as a failure: until then even
// "countitemid!=3" does not hold.
bool leftEntry(Run& r, const char**, int* out) {
    *out = NPC_getWorkBlock(r.npc)[ITEMCOUNT_COUNTITEMID];
    return true;
}
struct KeyRow {
    const char* word;
    LeftFn left;
};
// The first word that matches the start of the text wins, so a new key that begins with an
// existing one must stand before it.
constexpr KeyRow kKeys[] = {{"level", leftLevel},       {"gold", leftGold},
                            {"job", leftJob},           {"countitemnum", leftCount},
                            {"globaltimer", leftTimer}, {"countitemid", leftEntry}};

enum class Op { EQ, NE, LE, GE, LT, GT, BAD };
struct OpRow {
    const char* word;
    Op op;
};
// The two-character operators come first. If "<" were tried before "<=", then "<=5" would leave
// "=5", which is not a number, and the condition would fail.
constexpr OpRow kOps[] = {{"==", Op::EQ}, {"!=", Op::NE}, {"<=", Op::LE},
                          {">=", Op::GE}, {"<", Op::LT},  {">", Op::GT}};

bool compare(Op op, int a, int b) {
    switch (op) {
        case Op::EQ:
            return a == b;
        case Op::NE:
            return a != b;
        case Op::LE:
            return a <= b;
        case Op::GE:
            return a >= b;
        case Op::LT:
            return a < b;
        case Op::GT:
            return a > b;
        default:
            return false;
    }
}

// Takes a plain number, "$total" or "$maxcountitemid". The last asks for the highest entry index
// anew each time, and that is -1 when the script's lists are unusable.
bool rightValue(Run& r, const char** p, int* out) {
    if (**p == '$') {
        ++*p;
        if (begins(*p, "total")) {
            *p += 5;
            *out = NPC_getWorkBlock(r.npc)[ITEMCOUNT_TOTAL];
            return true;
        }
        if (begins(*p, "maxcountitemid")) {
            *p += 14;
            *out = NPC_ItemCountMaxEntryIndex(NPC_getArgument(r.npc));
            return true;
        }
        return false;
    }
    return NPC_ItemCountReadNumber(p, out);
}

// Moves the cursor to the next "&&" or "||" (or the end).
void skipToConnector(const char** p) {
    while (**p && !begins(*p, "&&") && !begins(*p, "||")) ++*p;
}

// One condition at *p: true when it holds; the cursor ends before its connector.
bool condition(Run& r, const char** p, bool* unknownKey) {
    const KeyRow* key = nullptr;
    for (const KeyRow& k : kKeys)
        if (begins(*p, k.word)) {
            key = &k;
            break;
        }
    if (!key) {
        *unknownKey = true;
        return false;
    }
    *p += std::strlen(key->word);
    int left = 0;
    // A failure is only noted here, not returned, because the operator and the right side must
    // still be read to bring the cursor to the next connector.
    bool ok = key->left(r, p, &left) && left != -1;
    Op op = Op::BAD;
    for (const OpRow& o : kOps)
        if (begins(*p, o.word)) {
            op = o.op;
            *p += std::strlen(o.word);
            break;
        }
    // A missing operator makes just this condition false. In "level5||gold>10" the first part is
    // reported, and the gold is still tested.
    if (op == Op::BAD) {
        scriptError(r, kMsgBadCommand);
        skipToConnector(p);
        return false;
    }
    int right = 0;
    if (!rightValue(r, p, &right)) ok = false;
    // Passes over whatever follows the value, since blockHolds expects a connector or the end of
    // the line here.
    skipToConnector(p);
    return ok && compare(op, left, right);
}

// The conditions of a block line, left to right with no precedence.
bool blockHolds(Run& r, const char* p) {
    // A block without conditions holds at once.
    if (*p == '\0') return true;
    // True while the conditions so far held and an "&&" led to the next one. It is the answer when
    // the next key is unknown: after "level>=5&&" that gives true if the level was enough, and at
    // the start of a line or after "||" it gives false.
    bool afterAnd = false;
    while (true) {
        bool unknown = false;
        const bool holds = condition(r, &p, &unknown);
        if (unknown) {
            scriptError(r, kMsgBadCommand);
            return afterAnd;
        }
        if (holds) {
            // A condition that holds decides the line unless "&&" follows, and one that fails
            // decides it unless "||" follows. At level 10, "level>=5||gold>=1&&job==3" is true
            // after its first part, and "level>=20&&gold>=0||level>=5" is false after its first
            // part.
            if (!begins(p, "&&")) return true;
            afterAnd = true;
        } else {
            if (!begins(p, "||")) return false;
            afterAnd = false;
        }
        p += 2;
    }
}

// ---- commands ---------------------------------------------------------------------------------------------

bool playerTalker(const Run& r) {
    // False in a loop run, where the talker is the NPC itself, so the commands that address a
    // player end such a run with an error.
    return r.talker && r.talker != r.npc && r.talker->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER;
}

bool cmdOpenCountWindow(Run& r, const char* p) {
    if (!playerTalker(r) || NPC_ShopPlayerFd(r.talker) < 0) return false;
    int id;
    if (!NPC_ItemCountReadNumber(&p, &id)) return false;
    const int32_t* w = NPC_getWorkBlock(r.npc);
    const char* t = MSG_getMsgText(id);
    // The window's fields are joined by "|": image, name, type and message. The name is escaped to
    // keep its characters apart from the separators, and an unknown message id leaves the last
    // field empty.
    const std::string text = std::to_string(r.npc->data[CHAR_BASEIMAGENUMBER]) + "|" +
                             NPC_ShopEscaped(CHAR_getChar(r.npc, CHAR_NAME)) + "|" +
                             std::to_string(w[ITEMCOUNT_TYPE]) + "|" + (t ? t : "");
    // The number of this command's own line, so a run given it later starts with the line after.
    // The other two slots note which item and entry the window was opened on, because the NPC's
    // record can move on while the window stands open.
    r.talker->data[CHAR_WINDOWBUFFER1] = r.lineNo;
    r.talker->data[CHAR_WINDOWBUFFER2] = w[ITEMCOUNT_ITEMID];
    r.talker->data[CHAR_WINDOWBUFFER3] = w[ITEMCOUNT_COUNTITEMID];
    return NPC_ShopSendWindow(r.talker, r.npc, 30, NPC_BUTTON_NONE, ITEMCOUNT_WINDOW_MAIN, text.c_str());
}

bool cmdMessage(Run& r, const char* p) {
    if (!playerTalker(r)) return false;
    char text[kTextSize];
    int id;
    if (*p == '"') {
        ++p;
        // Quoted text ends at a space as well as at the closing quote, unlike in cmdWindow, where
        // only the quote ends it.
        const size_t n = std::strcspn(p, " \"");
        std::snprintf(text, sizeof text, "%.*s", static_cast<int>(n), p);
    } else if (NPC_ItemCountReadNumber(&p, &id)) {
        const char* t = MSG_getMsgText(id);
        std::snprintf(text, sizeof text, "%s", t ? t : "");
    } else {
        return false;
    }
    CHAR_sendNpcTalk(r.talker, r.npc, text);
    return true;
}

struct ButtonRow {
    const char* word;
    int bit;
};
constexpr ButtonRow kButtons[] = {{"ok", NPC_BUTTON_OK},     {"cancel", NPC_BUTTON_CLOSE},
                                  {"yes", NPC_BUTTON_YES},   {"no", NPC_BUTTON_NO},
                                  {"prev", NPC_BUTTON_PREV}, {"next", NPC_BUTTON_NEXT}};

// The arguments are a quoted text or a message id, then any number of button words, each after a
// comma: "…",yes,no sets the two bits together. Without a comma the mask stays 0.
bool cmdWindow(Run& r, const char* p) {
    if (!playerTalker(r) || NPC_ShopPlayerFd(r.talker) < 0) return false;
    std::string source;
    int id;
    if (*p == '"') {
        ++p;
        const size_t n = std::strcspn(p, "\"");
        source.assign(p, n);
        p += n;
        if (*p == '"') ++p;
    } else if (NPC_ItemCountReadNumber(&p, &id)) {
        const char* t = MSG_getMsgText(id);
        source = t ? t : "";
    } else {
        specificError(r, kMsgBadWindow);
        return false;
    }
    int mask = 0;
    while (*p == ',') {
        ++p;
        const ButtonRow* hit = nullptr;
        for (const ButtonRow& b : kButtons)
            if (begins(p, b.word)) {
                hit = &b;
                break;
            }
        if (!hit) {
            specificError(r, kMsgBadWindow);
            return false;
        }
        mask |= hit->bit;
        p += std::strlen(hit->word);
    }
    // Lets the button's answer find its section in this same block. The count window keeps an item
    // id in this slot, so its meaning depends on which window was sent last.
    r.talker->data[CHAR_WINDOWBUFFER2] = r.blockNo;
    r.talker->data[CHAR_WINDOWBUFFER3] = mask;
    char text[kTextSize];
    if (NPC_EventExpandText(r.talker, source.c_str(), text, sizeof text)) NPC_centerText(text, sizeof text);
    return NPC_ShopSendWindow(r.talker, r.npc, NPC_WINDOW_MESSAGE, mask, ITEMCOUNT_WINDOW_MESSAGE, text);
}

// Reads one or more destinations of four numbers each and sends the talker's party to one picked
// at random.
bool cmdWarp(Run& r, const char* p) {
    if (!playerTalker(r)) return false;
    int points[kWarpPointsMax][4];
    int k = 0;
    while (k < kWarpPointsMax) {
        for (int i = 0; i < 4; ++i)
            if ((i > 0 && *p++ != ',') || !NPC_ItemCountReadNumber(&p, &points[k][i])) {
                specificError(r, kMsgBadWarp);
                return false;
            }
        ++k;
        // A comma after a full group promises another one, so a list below the limit that ends in
        // a comma fails for want of a number.
        if (*p != ',') break;
        ++p;
    }
    // At least one group is complete here, so k - 1 is 0 or more. Only the drawn destination is
    // checked against the map; a wrong one in a longer list is reported just on the runs that draw
    // it.
    const int* at = points[UTIL_random(0, k - 1)];
    if (!MAP_IsValidCoordinate(at[0], at[1], at[2], at[3])) {
        specificError(r, kMsgWarpFailed);
        return false;
    }
    NPC_WarpWithParty(r.talker, at[0], at[1], at[2], at[3]);
    return true;
}

bool cmdGlobalTimer(Run& r, const char* p) {
    return NPC_setGlobalTimer(r.npc, &p) == 1;
}
// Changes the map alone; cmdSetFileObject also records the change in the work file.
bool cmdSetObject(Run&, const char* p) {
    return NPC_parseIntList5(&p) == 1;
}
bool cmdResetCount(Run& r, const char*) {
    int32_t* w = NPC_getWorkBlock(r.npc);
    // With a total of 50, a selling NPC goes back to 50 pieces and a collecting one to 0. Only the
    // record in memory changes here.
    w[ITEMCOUNT_COUNT] = w[ITEMCOUNT_TYPE] != 0 ? w[ITEMCOUNT_TOTAL] : 0;
    return true;
}
bool cmdSetFileObject(Run& r, const char* p) {
    // The numbers as the map change reads them: a missing number reads 0, a missing comma fails.
    int v[5] = {0, 0, 0, 0, 0};
    const char* q = p;
    for (int i = 0; i < 5; ++i) {
        // A failed read leaves the preset 0 and the cursor in place, so the sign and digits are
        // stepped over by hand: "1,2,,4,5" becomes 1, 2, 0, 4, 5.
        if (!NPC_ItemCountReadNumber(&q, &v[i])) {
            if (*q == '+' || *q == '-') ++q;
            while (*q >= '0' && *q <= '9') ++q;
        }
        if (i < 4 && *q++ != ',') return false;
    }
    // The map change comes first, so when the file cannot be written the object is already on the
    // map.
    if (!NPC_parseIntList5(&p)) return false;
    return NPC_ItemCountSetFileObject(r.npc, v) == 1;
}
bool cmdNextEntry(Run& r, const char*) {
    int32_t* w = NPC_getWorkBlock(r.npc);
    const int last = NPC_ItemCountMaxEntryIndex(NPC_getArgument(r.npc));
    // Wraps around after the last entry: with last = 2 the index goes 0, 1, 2, 0. From the unset
    // -1 it goes to 0.
    w[ITEMCOUNT_COUNTITEMID] = w[ITEMCOUNT_COUNTITEMID] < last ? w[ITEMCOUNT_COUNTITEMID] + 1 : 0;
    return NPC_ItemCountSelectEntry(r.npc, w[ITEMCOUNT_COUNTITEMID], true) == 1;
}
// Goes on whether or not entry 0 could be made current.
bool cmdResetEntry(Run& r, const char*) {
    NPC_getWorkBlock(r.npc)[ITEMCOUNT_COUNTITEMID] = 0;
    NPC_ItemCountSelectEntry(r.npc, 0, true);
    return true;
}

struct CommandRow {
    const char* word;
    // False for the commands that open a window: the run stops there, and the player's answer
    // starts a new one from the numbers stored in the player.
    bool goesOn;
    bool (*run)(Run& r, const char* args);
};
// Matched by the start of the line in this order, and the arguments begin directly after the word.
// A new command whose word begins with an existing one has to stand above it.
constexpr CommandRow kCommands[] = {
    {"openitemcountwindow", false, cmdOpenCountWindow},
    {"message", true, cmdMessage},
    {"window", false, cmdWindow},
    {"warp", true, cmdWarp},
    {"globaltimer", true, cmdGlobalTimer},
    {"setobject", true, cmdSetObject},
    {"resetcountitemnum", true, cmdResetCount},
    {"setfileobject", true, cmdSetFileObject},
    {"setnextcountitemid", true, cmdNextEntry},
    {"resetcountitemid", true, cmdResetEntry},
};

// Where the run starts; false at the end of the file.
bool findStart(FILE* f, Run& r, int blockNumber, const char* section, int lineNumber) {
    char line[NPC_SCRIPT_LINE_SIZE];
    while (readLine(f, line, r)) {
        const bool block = begins(line, "block");
        // Blocks are counted in every kind of run, since a window command reached from any of them
        // stores the number.
        if (block) ++r.blockNo;
        if (section) {
            // Section names repeat from block to block, so the block number has to match too.
            if (!block && r.blockNo == blockNumber && begins(line, section)) return true;
        } else if (lineNumber > 0) {
            // The remembered line has been read by now, so the commands start with the one after
            // it.
            if (r.lineNo == lineNumber) return true;
        } else if (block) {
            const bool loop = begins(line + 5, "loop");
            // A loop run passes over plain blocks, while a talk may start in either kind.
            // Conditions follow "block" at offset 5 and "blockloop" at offset 9.
            if (r.talker == r.npc && !loop) continue;
            if (blockHolds(r, line + (loop ? 9 : 5))) return true;
        }
    }
    return false;
}

int runLines(FILE* f, Run& r) {
    char line[NPC_SCRIPT_LINE_SIZE];
    while (readLine(f, line, r)) {
        // The next block or section ends the run normally. This has to come before the command
        // search, because "windowok:" also begins with the command word "window".
        if (begins(line, "block") || isSection(line)) return 1;
        const CommandRow* cmd = nullptr;
        for (const CommandRow& c : kCommands)
            if (begins(line, c.word)) {
                cmd = &c;
                break;
            }
        if (!cmd) {
            scriptError(r, kMsgNoCommand);
            // An unknown word stops the run but still counts as a normal end; only a command that
            // fails gives 0.
            return 1;
        }
        if (!cmd->run(r, line + std::strlen(cmd->word))) {
            scriptError(r, kMsgBadCommand);
            return 0;
        }
        if (!cmd->goesOn) return 1;
    }
    return 1;
}

}  // namespace

int NPC_ItemCountRunScript(Chara* npc, Chara* talker, int blockNumber, const char* section, int lineNumber) {
    if (!npc || !talker) return 0;
    char path[EVENT_SCRIPT_PATH_SIZE];
    FILE* f = NPC_ItemCountOpenScript(npc, path, sizeof path);
    if (!f) return 0;
    NPC_ItemCountLineNo = 0;
    // Both counts start from 0 on each run, which makes the numbers stored by an earlier run
    // comparable.
    Run r{npc, talker, path, 0, 0};
    // A talk or loop for which no block held gives 0. A button without a section in its block, or
    // a remembered line that is no longer reached, gives 1: there is simply nothing more to do.
    const bool talkOrLoop = section == nullptr && lineNumber <= 0;
    int result;
    if (!findStart(f, r, blockNumber, section, lineNumber))
        result = talkOrLoop ? 0 : 1;
    else
        result = runLines(f, r);
    std::fclose(f);
    return result;
}

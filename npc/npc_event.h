#pragma once
// The event-script language of event NPCs and script items: the script file and its line reader, the
// per-player flags and counters that scripts keep, the message-text codes, and the condition lists of
// block and window section lines.

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "core/checked_format.h"
#include "npc/npc_services.h"

struct Chara;

// ---- script files -----------------------------------------------------------------------------------
// Scripts live below the working directory in this folder.
constexpr const char* EVENT_SCRIPT_DIR = "data/npc/";
constexpr int EVENT_SCRIPT_PATH_SIZE = 128;
// The longest script name that still fits EVENT_SCRIPT_PATH_SIZE after EVENT_SCRIPT_DIR.
constexpr int EVENT_SCRIPT_NAME_MAX = 118;
// Every reader of script lines keeps a line in a buffer of this size (1,023 bytes and the NUL).
constexpr int EVENT_LINE_SIZE = 1024;

// One script is open at a time (main-loop thread): its path, the physical lines consumed so far and the
// number of significant lines read since it was opened (the resume position of windows and "gosub").
extern char EventScriptPath[EVENT_SCRIPT_PATH_SIZE];
extern uint32_t EventScriptLineNo;
extern int32_t EventScriptLinePos;

// Catalogue messages of the reader and the condition lists.
constexpr int EVENT_MSG_OPEN_FAILED = 1089;
constexpr int EVENT_MSG_BLOCK_FORMAT = 1090;

// 1 when a script name may be opened: not empty, not absolute, no backslash, no ".." component, at most
// EVENT_SCRIPT_NAME_MAX bytes. Script items can set the names they run, so a name must stay inside
// EVENT_SCRIPT_DIR.
int NPC_EventScriptNameOk(const char* name);
// Forms EventScriptPath from the name, opens the script ("rb") and resets both counters. A refused name
// or a file that cannot be opened prints the open-failure line and gives null.
FILE* NPC_EventOpenScript(const char* name);
// The next significant line into out (EVENT_LINE_SIZE bytes), lower-cased, without blanks, tabs, CR,
// "_" and comments; the number of bytes stored, or 0 at the end of the file. Bytes beyond 1,023 of a line
// are dropped.
int EventScriptReadLine(FILE* file, char* out);
// The same reader counting into the caller's own physical-line and significant-line counters, for the
// script files that are read beside an open event script.
int EventScriptReadLineCounted(FILE* file, char* out, uint32_t* lineNo, int32_t* linePos);
// The next byte of the file that is not a tab, CR, "_" or blank; EOF at the end.
int NPC_EventReadChar(FILE* file);
// An optional sign and decimal digits, read up to the first other character; 0 without a digit. The
// value wraps in 32 bits.
int NPC_parseInt(const char* text);
// The same; the cursor ends after the last digit, or after the sign when no digit follows.
int NPC_parseIntAdvance(const char** cursor);
// A script error: "\n<path>:<line> <message>\n" on the console.
void NPC_EventScriptError(int messageId);
// A failed command line: the script error (none for message 0), and the line's result 0.
int NPC_EventScriptFail(int messageId);

// ---- flags and counters -----------------------------------------------------------------------------
// The accessors are declared in npc/npc_services.h (the Char script module calls them too).
constexpr int EVENT_GLOBALFLAG_RECORD_MAX = 511;
constexpr int EVENT_GLOBALFLAGT_RECORD_MAX = 255;
constexpr int EVENT_LOCALFLAG_RECORD_MAX = 255;
constexpr int EVENT_LOCALCOUNTER_RECORD_NUM = 32;

// ---- message-text codes -----------------------------------------------------------------------------
// Copies src into dst (size bytes, always terminated, never half a double-byte character) with the @
// codes replaced by the character's values: @N name, @I n item name, @S n stamp count, @H house time,
// @D n and @T n,m ship times, @C nothing. 1 when the text holds @C (the caller centres it), else 0.
int NPC_EventExpandText(Chara* chara, const char* src, char* dst, size_t size);

// ---- conditions -------------------------------------------------------------------------------------
constexpr int EVENT_COND_VALUES_MAX = 48;
// The values the condition being evaluated compares; valid from its computation to its comparison.
struct EventCondValueList {
    int32_t value[EVENT_COND_VALUES_MAX];
    int count;
};
extern EventCondValueList EventCondValues;

// The computed conditions by their number, the argument of EventCheckCondition.
enum EventCond : int {
    EVENT_COND_NOWEVENT = 1,
    EVENT_COND_ENDEVENT,
    EVENT_COND_HAVEITEM,
    EVENT_COND_ITEMSPACE,
    EVENT_COND_ITEMCREATETIME,
    EVENT_COND_ITEMDURPER,
    EVENT_COND_ITEMDUR,
    EVENT_COND_ITEM,
    EVENT_COND_GROUP,
    EVENT_COND_RANK,
    EVENT_COND_SKILLLEVEL,
    EVENT_COND_PETSPACE,
    EVENT_COND_PETLEVEL,
    EVENT_COND_LEAK0ITEM,
    EVENT_COND_LEAK1ITEM,
    EVENT_COND_HAVELEAK0ITEM,
    EVENT_COND_HAVELEAK1ITEM,
    EVENT_COND_STACKITEMSPACE,
    EVENT_COND_STRCMPCHAT,
    EVENT_COND_STRSTRCHAT,
    EVENT_COND_HAVETITLE,
    EVENT_COND_WEAPON,
    EVENT_COND_NOWTIME,
    EVENT_COND_VISITOR,
    EVENT_COND_DRUGDISH,
    EVENT_COND_EQUIPITEM,
    EVENT_COND_HOUSELIMIT,
    EVENT_COND_SHIPCHARDOWN,
    EVENT_COND_SHIPCHARTAKE,
    EVENT_COND_SHIPGETSTOPTIME,
    EVENT_COND_GLOBALTIMER,
    EVENT_COND_CHECKREALTIME,
    EVENT_COND_STAMPCOUNT,
    EVENT_COND_CHECKITEMCATEGORY,
    EVENT_COND_GLOBALFLAG,
    EVENT_COND_LOCALFLAG,
    EVENT_COND_LOCALCOUNT,
    EVENT_COND_SKILL,
    EVENT_COND_BANKITEM,
    EVENT_COND_RANDOM,
    EVENT_COND_GUILDMEMBER,
    EVENT_COND_ALBUMITEMFLG,
    EVENT_COND_GETALBUMFLGTOTAL,
    EVENT_COND_RECIPEFLG,
    EVENT_COND_FEVERFLG,
    EVENT_COND_FEVERSEC,
    EVENT_COND_HITEM,
    EVENT_COND_PITEM,
    EVENT_COND_PHITEM,
    EVENT_COND_PEQUIPITEM,
    EVENT_COND_TGLOBALFLAG,
    EVENT_COND_CHECKSKILLSLOT,
    EVENT_COND_SEX,
    EVENT_COND_GAGLOBALFLAG,
    EVENT_COND_PALLITEM,
    EVENT_COND_PALLGFLAG,
    EVENT_COND_PGFLAG,
    EVENT_COND_GETPLAYER,
    EVENT_COND_GETPET,
    EVENT_COND_GETITEM,
    EVENT_COND_LUAC,
    EVENT_COND_NUM,  // one past the last
};

// One name of the condition table: a talker slot (group A, slot >= 0 and cond 0) or a computed
// condition (cond >= 1, slot -1). Names are tried in table order as prefixes of the text.
struct EventCondEntry {
    const char* name;
    int slot;
    int cond;
};
extern const EventCondEntry EventCondTable[];
extern const int EventCondTableNum;
// The entry whose name begins text, or null.
const EventCondEntry* NPC_EventFindCond(const char* text);

// The comparisons of condition lists and "if" lines.
enum EventCompareOp : int { EVENT_OP_EQ, EVENT_OP_NE, EVENT_OP_GE, EVENT_OP_LE, EVENT_OP_GT, EVENT_OP_LT };
bool NPC_EventCompare(int value, EventCompareOp op, int operand);

// The names of the window sections, in their order ("windowok", "windowyes", "windowno").
extern const char* const EventWindowSectionNames[3];

// 1 when the line is a block line (mode 0) or a window section line (mode 1 to 3) whose condition list
// holds. talk is what the talker said or the reply's text ("" when an item runs the script). The line may
// be changed (strcmpchat and strstrchat write "0" over a right operand "r").
int NPC_EventCheckBlockLine(Chara* npc, Chara* talker, char* line, const char* talk, int mode);
// Computes computed condition `cond` into EventCondValues and moves *cursor past its own argument.
void EventCheckCondition(int cond, Chara* npc, Chara* talker, char** cursor, const char* talk);
// The talker's value of the talker-slot name at *cursor: 1 and the cursor past the name, else 0.
int NPC_EventGetCharaField(Chara* talker, const char** cursor, int* value);
// The field comparisons of getplayer, getpet and getitem: 1 when the comparison after the name holds.
int NPC_EventGetPlayer(Chara* talker, const char** cursor);
int NPC_EventGetPet(Chara* talker, const char** cursor);
int NPC_EventGetItem(Chara* talker, const char** cursor);
// The game-time phase of a time: 0-3.
int NPC_EventNowTimePhase(uint32_t now);

// ---- field names -----------------------------------------------------------------------------------
// Scripts read and write character and item fields by name: "getplayer" and "getpet" name the slots of
// the player or of its first pet, "getitem" the fields of the item in the first bag slot.
constexpr int EVENT_PLAYER_FIELD_NUM = 263;  // the slots 3-265, in slot order
constexpr int EVENT_PET_FIELD_NUM = 48;      // the first of them, the slots 3-50
constexpr int EVENT_ITEM_FIELD_NUM = 76;
// A cut field name fits this buffer; the longest name of the tables is one byte shorter.
constexpr int EVENT_FIELD_NAME_SIZE = 22;
// The name at *cursor, up to the first of "!*+-/<=>" or ',', into name (EVENT_FIELD_NAME_SIZE bytes):
// 1 and the cursor at that character (past it for a ','); 0 when none follows or the name does not fit,
// the cursor unchanged.
int NPC_EventCutFieldName(const char** cursor, char* name);
// The Chara slot a name stands for, or -1: any of the player names, or a pet's first 48.
int NPC_EventFindPlayerField(const char* name);
int NPC_EventFindPetField(const char* name);
// The named field of the item in the talker's first bag slot: 1 and its value (-1 for an item index not
// in use); 0 after the script error for an empty slot (561) or an unknown name (560).
int NPC_EventGetItemField(Chara* talker, const char* name, int* value);
// Writes the named field of that item unchanged (no range check): 1; 0 after the same script errors, or
// without a line for an item index not in use.
int NPC_EventSetItemField(Chara* talker, const char* name, int value);

// ---- field commands -----------------------------------------------------------------------------
// "setplayer", "setpet" and "setitem" with the cursor after the keyword, "field[,cap]op value": the
// field of the talker, of the pet in its first pet slot or of the item in its first bag slot becomes
// the value ("=" or "=="), or the current value changed by it ("+=", "-=", "*=", "/="); cap 0 takes a
// random amount below the value instead, a cap above 0 is the most the result may be. 1 and the cursor
// after the value; 0 after the command's message, nothing changed (a divisor of 0 is refused too).
// "setitem" also takes a signed cap without the comma when an operator follows it ("durability+50+=10").
int NPC_EventSetPlayer(Chara* talker, char** cursor);
int NPC_EventSetPet(Chara* talker, char** cursor);
int NPC_EventSetItem(Chara* talker, char** cursor);
// "addstampcount" with the cursor after the keyword, "id[,count]" (count 1 when none): the first bag item
// of the id, when it is a stamp card, gets count more stamps and its creation time becomes now. 1 and the
// cursor after the arguments; 0 without a message otherwise. The client is not sent the card.
int NPC_EventAddStampCount(Chara* talker, char** cursor);
struct EventCmdCall;
int NPC_EventCmdSetPlayer(EventCmdCall& call, char** args);
int NPC_EventCmdSetPet(EventCmdCall& call, char** args);
int NPC_EventCmdSetItem(EventCmdCall& call, char** args);
int NPC_EventCmdAddStampCount(EventCmdCall& call, char** args);

// ---- commands ---------------------------------------------------------------------------------------
// What one dispatch of a block line works on.
struct EventCmdCall {
    Chara* talker;         // the player the script runs for
    Chara* npc;            // the event NPC; the player itself for a script an item started
    const char* talkText;  // what the player said, a window reply's data, or "" for an item's script
    FILE* file;            // positioned after the line; the flow commands move it
    char* watchText;       // the watched object's description (EVENT_LINE_SIZE bytes) or null
};
// How a command ends: the line goes on after its arguments, or it decides the whole line's result.
enum EventCmdEnd : int {
    EVENT_CMD_LINE0 = 0,
    EVENT_CMD_LINE1 = 1,
    EVENT_CMD_GOON = 2,
};
// One command of the table: *args points just past its keyword (at the line's first byte for label
// lines); a command that goes on leaves *args after what it consumed.
using EventCmdFunc = int (*)(EventCmdCall& call, char** args);
// Runs the commands written on one block line for the talker and the NPC: 1 to go on with the block's next
// line, 0 to stop the block.
int NPC_EventRunCommand(Chara* talker, Chara* npc, char* line, const char* talkText, FILE* file,
                        char* watchText);

// Catalogue messages of the dispatcher and its commands.
constexpr int EVENT_MSG_IF_BLOCK = 1156;

// The subroutine calls one talker may have open; a further "gosub" stops the block.
constexpr int EVENT_GOSUB_LEVELS = 3;
// 1 while the talker is inside a called subroutine: a call is open and the mark of its level is set.
int NPC_EventInSubroutine(Chara* talker);

// Event windows: all of them are window 326 of type 0 on the NPC's object.
constexpr int EVENT_WINDOW_NUMBER = 326;
constexpr int EVENT_WINDOW_TYPE = 0;
// CHAR_WINDOWMARKS: byte 0 bit 0 marks the player who opened a window shown to its party too, byte 1
// a party member shown a copy of it (whose reply is ignored once).
constexpr int EVENT_WINDOWMARK_PARTY = 0x0001;
constexpr int EVENT_WINDOWMARK_PARTY_BYTE = 0x00ff;
constexpr int EVENT_WINDOWMARK_COPY = 0x0100;
constexpr int EVENT_WINDOWMARK_COPY_BYTE = 0xff00;

// ---- flow commands ----------------------------------------------------------------------------------
// Skips to the end of the current conditional part: 1 after the "else" or "endif" of depth 0 was read,
// 0 (with message 1156) at the end of the file.
int NPC_EventSkipBranch(FILE* file);
// Reads on to the line that begins with "*name*": from where the file stands, or from its top.
void NPC_EventSeekLabelForward(FILE* file, const char* name);
void NPC_EventSeekLabelFromTop(FILE* file, const char* name);
// Calls the subroutine "$name$" for the talker: 1 when the label was found.
int NPC_EventGosub(FILE* file, const char* name, Chara* talker);
int NPC_EventCmdLuac(EventCmdCall& call, char** args);
int NPC_EventCmdIf(EventCmdCall& call, char** args);
int NPC_EventCmdElse(EventCmdCall& call, char** args);
int NPC_EventCmdEndif(EventCmdCall& call, char** args);
int NPC_EventCmdEndblock(EventCmdCall& call, char** args);
int NPC_EventCmdGotof(EventCmdCall& call, char** args);
int NPC_EventCmdGotob(EventCmdCall& call, char** args);
int NPC_EventCmdLabel(EventCmdCall& call, char** args);
int NPC_EventCmdGosub(EventCmdCall& call, char** args);
int NPC_EventCmdReturn(EventCmdCall& call, char** args);

// ---- window and message commands ---------------------------------------------------------------------
int NPC_EventCmdMessage(EventCmdCall& call, char** args);
int NPC_EventCmdSystemMessage(EventCmdCall& call, char** args);
int NPC_EventCmdSendMsgToAll(EventCmdCall& call, char** args);
int NPC_EventCmdSendMsgToMap(EventCmdCall& call, char** args);
int NPC_EventCmdWindow(EventCmdCall& call, char** args);
int NPC_EventCmdEndWindow(EventCmdCall& call, char** args);
int NPC_EventCmdGaWindow(EventCmdCall& call, char** args);
int NPC_EventCmdGaEndWindow(EventCmdCall& call, char** args);
int NPC_EventCmdChangePal(EventCmdCall& call, char** args);
int NPC_EventCmdPlaySe(EventCmdCall& call, char** args);

// ---- item-giving, item-removing and gold commands -------------------------------------------------------
// Draws one entry of a random list "(id[%weight][$count],...)" whose "(" the cursor has passed, and an
// optional ",n" after it that gives every entry the count n: 1 with the entry's id and count and the
// cursor past what was read. 0 after one error line: listMessage (the calling command's message) for a
// malformed list or one of more than 256 entries, 1125 for a bad ",n" or a list nothing can be drawn from.
// The line names the event script being read, or `where` when the list comes from elsewhere.
int NPC_EventPickFromList(char** cursor, int* id, int* count, int listMessage, const char* where = nullptr);
int NPC_EventCmdGiveItem(EventCmdCall& call, char** args);
int NPC_EventCmdGiveLeak0Item(EventCmdCall& call, char** args);
int NPC_EventCmdGiveLeak1Item(EventCmdCall& call, char** args);
int NPC_EventCmdGiveItemEx(EventCmdCall& call, char** args);
int NPC_EventCmdGiveStackItem(EventCmdCall& call, char** args);
int NPC_EventCmdGiveTimeItem(EventCmdCall& call, char** args);
// "givestampitem" for the talker with the cursor after the keyword; the line goes on after it whatever
// happened.
void GiveStampItem(Chara* talker, char** cursor);
int NPC_EventCmdGiveStampItem(EventCmdCall& call, char** args);
// Takes items from a character as "killitem" does, the list "id,count" its arguments (flag: 0, any
// item of the id): 1 when the list was read, 0 when it was refused.
int NPC_EventDelItem(Chara* chara, const char* list, int flag);
int NPC_EventCmdKillItem(EventCmdCall& call, char** args);
int NPC_EventCmdKillLeak0Item(EventCmdCall& call, char** args);
int NPC_EventCmdKillLeak1Item(EventCmdCall& call, char** args);
int NPC_EventCmdKillItemAll(EventCmdCall& call, char** args);
int NPC_EventCmdKillDrugDish(EventCmdCall& call, char** args);
int NPC_EventCmdSetDur(EventCmdCall& call, char** args);
int NPC_EventCmdAddGold(EventCmdCall& call, char** args);
int NPC_EventCmdAddGoldLevel(EventCmdCall& call, char** args);

// ---- ship commands -----------------------------------------------------------------------------------
int NPC_EventCmdShipCharDown(EventCmdCall& call, char** args);
int NPC_EventCmdShipCharTake(EventCmdCall& call, char** args);

// ---- NPC look and world commands ---------------------------------------------------------------------
int NPC_EventCmdShapeOn(EventCmdCall& call, char** args);
int NPC_EventCmdShapeOff(EventCmdCall& call, char** args);
int NPC_EventCmdShapeNext(EventCmdCall& call, char** args);
int NPC_EventCmdCShapeNext(EventCmdCall& call, char** args);
int NPC_EventCmdMoveTo(EventCmdCall& call, char** args);
int NPC_EventCmdMetamo(EventCmdCall& call, char** args);
int NPC_EventCmdSetAction(EventCmdCall& call, char** args);
int NPC_EventCmdSetVisitor(EventCmdCall& call, char** args);
int NPC_EventCmdSetObject(EventCmdCall& call, char** args);
int NPC_EventCmdWarp(EventCmdCall& call, char** args);

// ---- flag, event-flag and counter commands -----------------------------------------------------------
int NPC_EventCmdNowEvent(EventCmdCall& call, char** args);
int NPC_EventCmdEndEvent(EventCmdCall& call, char** args);
int NPC_EventCmdGlobalFlag(EventCmdCall& call, char** args);
int NPC_EventCmdLocalFlag(EventCmdCall& call, char** args);
int NPC_EventCmdTGlobalFlag(EventCmdCall& call, char** args);
int NPC_EventCmdGaGlobalFlag(EventCmdCall& call, char** args);
int NPC_EventCmdLocalCount(EventCmdCall& call, char** args);

// ---- command arguments and notices -------------------------------------------------------------------
// An optional sign and at least one decimal digit begin the text.
bool NPC_EventIsNumber(const char* text);
// A number at the cursor (an optional sign and at least one digit): true, the cursor after it, and when
// asked whether a sign led it (a change of the current value rather than a new one); false, the cursor
// unmoved, when none stands there.
bool NPC_EventTakeNumber(char** cursor, int* value, bool* relative = nullptr);
// The message-text number a command may name after a comma, "(n)", in place of its catalogue notice.
struct EventNoticeText {
    bool given = false;
    int msgText = 0;
};
// "(" number ")" at the cursor: true and the cursor past the ")", else false with the cursor unmoved.
bool NPC_EventTakeNoticeText(char** cursor, EventNoticeText* notice);
// Sends the talker a system line: the override text when one was given, else catalogue message
// catalogueId, used as the format of its one value (a name or an amount). Both texts come from data,
// so only a conversion that fits the value takes it; they never reach printf as formats.
void NPC_EventSendNotice(Chara* talker, int catalogueId, const EventNoticeText& notice, CheckedArg value);
// The item log line of an item the talker received or gave up, at the talker's position.
void NPC_EventLogItem(Chara* talker, int itemId, const char* reason);
// The name a player sees of an item: its true name once judged, else its first name.
const char* NPC_EventItemName(int itemIndex);

// Takes the pet out of carried pet slot `slot` of its owner: a resting pet leaves the map, a ridden one
// is got off, a fighting or walking one stops, and the slot is sent. The pet (still in use: the caller
// ends or keeps it), or null when the slot was empty.
Chara* NPC_EventReleasePet(Chara* owner, int slot);

// ---- character and pet commands -----------------------------------------------------------------
int NPC_EventCmdSetLevel(EventCmdCall& call, char** args);
int NPC_EventCmdGiveRecipe(EventCmdCall& call, char** args);
int NPC_EventCmdSetLp(EventCmdCall& call, char** args);
int NPC_EventCmdSetFp(EventCmdCall& call, char** args);
int NPC_EventCmdSetCharm(EventCmdCall& call, char** args);
int NPC_EventCmdAddLuck(EventCmdCall& call, char** args);
int NPC_EventCmdSetLoginPoint(EventCmdCall& call, char** args);
int NPC_EventCmdAddSkillSlot(EventCmdCall& call, char** args);
int NPC_EventCmdCheckTitle(EventCmdCall& call, char** args);
int NPC_EventCmdLeaveGroup(EventCmdCall& call, char** args);
int NPC_EventCmdSetParameter(EventCmdCall& call, char** args);
int NPC_EventCmdAddFeverSec(EventCmdCall& call, char** args);
int NPC_EventCmdSetFeverFlg(EventCmdCall& call, char** args);
int NPC_EventCmdSetHouse(EventCmdCall& call, char** args);
int NPC_EventCmdSetHouseLimit(EventCmdCall& call, char** args);
int NPC_EventCmdPortalBank(EventCmdCall& call, char** args);
// The days "sethouse" gives when its line names none.
constexpr int EVENT_HOUSE_DEFAULT_DAYS = 14;
int NPC_EventCmdGivePet(EventCmdCall& call, char** args);
int NPC_EventCmdKillPetH(EventCmdCall& call, char** args);
int NPC_EventCmdKillPetL(EventCmdCall& call, char** args);
// The most entries a random pet list may hold; a longer list is refused.
constexpr int EVENT_PET_LIST_MAX = 256;

// ---- running scripts and their windows ----------------------------------------------------------------
constexpr int EVENT_MSG_NO_SECTION = 1113;
// Where a window answer resumes: no section (NEXT, PREV, or a fresh block choice), or the first
// "windowok", "windowyes" or "windowno" section whose conditions hold.
enum EventSection : int {
    EVENT_SECTION_NONE = 0,
    EVENT_SECTION_OK = 1,
    EVENT_SECTION_YES = 2,
    EVENT_SECTION_NO = 3,
};

// Runs the NPC's script (its argument names the file) for the talker: the first block whose conditions
// hold, up to the next block or window section, or until a command stops it. Callers set the talker's
// CHAR_TALKTARGET first. watchText goes to the dispatcher (null but for watching NPCs).
void NPC_EventRunScript(Chara* npc, Chara* talker, const char* talk, char* watchText);
// Resumes the NPC's script after a window answer: skip significant lines, then run on (section 0) or
// run the first matching section; skip 0 chooses a block anew.
void NPC_EventResumeNpcScript(Chara* npc, Chara* talker, const char* reply, int skip, int section,
                              char* watchText);
// The same for the script an item names: the player is NPC and talker. A null name does nothing.
void NPC_EventWindowReply(Chara* player, const char* scriptName, const char* reply, int skip, int section);

// The Event type's answers to window 326, one per button (NEXT, PREV, OK, YES, NO).
void NPC_EventWindowNext(Chara* npc, Chara* player, int seqNo, int button, const char* data);
void NPC_EventWindowPrev(Chara* npc, Chara* player, int seqNo, int button, const char* data);
void NPC_EventWindowOk(Chara* npc, Chara* player, int seqNo, int button, const char* data);
void NPC_EventWindowYes(Chara* npc, Chara* player, int seqNo, int button, const char* data);
void NPC_EventWindowNo(Chara* npc, Chara* player, int seqNo, int button, const char* data);
constexpr int EVENT_WINDOW_ROWS = 5;
struct NpcWindowHandlerEntry;
extern const NpcWindowHandlerEntry EventWindowHandlerTable[EVENT_WINDOW_ROWS];
// The same five answers for an item's script on the player's own object (the item handlers are declared
// in npc/npc_services.h).
extern const NpcWindowHandlerEntry EventItemWindowHandlerTable[EVENT_WINDOW_ROWS];
// The Event type's window answer: only from the player who talked to it last, near it, to an open
// script window with that button.
void NPC_EventWindowTalked(Chara* npc, Chara* player, int seqNo, int button, const char* data);

// Tests replace the command dispatcher the runner hands block lines to; null restores
// NPC_EventRunCommand.
using EventCommandRunner = int (*)(Chara* talker, Chara* npc, char* line, const char* talkText, FILE* file,
                                   char* watchText);
void NPC_setEventCommandRunner(EventCommandRunner runner);

// ---- the Event NPC type -------------------------------------------------------------------------------
constexpr int NPC_KIND_EVENT = 29;
// The game-time phases an NPC may be limited to: the phase bit (NPC_getTimePhase) of its creation entry's
// phases, when they lie in 1 to 14.
int NPC_EventInit(Chara* npc);
void NPC_EventLoop(Chara* npc);
void NPC_EventTalked(Chara* npc, Chara* talker, const char* text, int color, int mode);
// 1 while the NPC's phases allow it to be shown now (also for an NPC without a valid creation entry).
int NPC_EventPhaseShown(const Chara* npc);
// The end of a battle an Event NPC's script started.
int NPC_EventBattleEnd(int battle, Chara* npc);
// Once a minute while the NPC is hidden after such a battle: brings it back after its time.
void NPC_EventReappearLoop(Chara* npc);
// "encount" enemy list: the whole rest of the line is the list (a StandEnemy argument).
int NPC_EventCmdEncount(EventCmdCall& call, char** args);

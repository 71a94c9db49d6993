// The dispatcher of event-script block lines: the command table in the order its keywords are tried,
// and the loop that runs the commands written back to back on one line.

#include <cstring>

#include "char/char_base.h"
#include "core/console.h"
#include "npc/npc_event.h"
#include "npc/npc_itemcount.h"

namespace {

// How a row recognises its command at the cursor: its keyword begins the text, or the text from the
// cursor to the end of the line is framed by the row's byte (labels "*name*", subroutines "$name$").
enum class Match { PREFIX, FRAMED };

struct CommandRow {
    const char* keyword;
    Match match;
    EventCmdFunc run;  // null: the command is not available yet
};

// "globaltimer" a|b ["="] [sign] digits: brings the NPC's two timers up to date and sets one of them.
int cmdGlobalTimer(EventCmdCall& call, char** args) {
    if (!NPC_hasGlobalTimers(call.npc, call.talker)) return EVENT_CMD_LINE0;
    const char* p = *args;
    if (!NPC_setGlobalTimer(call.npc, &p)) return EVENT_CMD_LINE0;
    *args += p - *args;
    return EVENT_CMD_GOON;
}

// First match wins. Where one keyword begins another the longer one stands first ("addgoldlevel",
// "giveitemex", "killitemall", "sethouselimit"); any text beginning with "if" is a conditional line.
constexpr CommandRow kCommands[] = {
    {"luac", Match::PREFIX, NPC_EventCmdLuac},
    {"message", Match::PREFIX, NPC_EventCmdMessage},
    {"nowevent", Match::PREFIX, NPC_EventCmdNowEvent},
    {"endevent", Match::PREFIX, NPC_EventCmdEndEvent},
    {"giveitemex", Match::PREFIX, NPC_EventCmdGiveItemEx},
    {"giveitem", Match::PREFIX, NPC_EventCmdGiveItem},
    {"giveleak0item", Match::PREFIX, NPC_EventCmdGiveLeak0Item},
    {"giveleak1item", Match::PREFIX, NPC_EventCmdGiveLeak1Item},
    {"givetimeitem", Match::PREFIX, NPC_EventCmdGiveTimeItem},
    {"killitemall", Match::PREFIX, NPC_EventCmdKillItemAll},
    {"killitem", Match::PREFIX, NPC_EventCmdKillItem},
    {"killleak0item", Match::PREFIX, NPC_EventCmdKillLeak0Item},
    {"killleak1item", Match::PREFIX, NPC_EventCmdKillLeak1Item},
    {"addgoldlevel", Match::PREFIX, NPC_EventCmdAddGoldLevel},
    {"addgold", Match::PREFIX, NPC_EventCmdAddGold},
    {"setlevel", Match::PREFIX, NPC_EventCmdSetLevel},
    {"warp", Match::PREFIX, NPC_EventCmdWarp},
    {"givepet", Match::PREFIX, NPC_EventCmdGivePet},
    {"killpeth", Match::PREFIX, NPC_EventCmdKillPetH},
    {"killpetl", Match::PREFIX, NPC_EventCmdKillPetL},
    {"window", Match::PREFIX, NPC_EventCmdWindow},
    {"endwindow", Match::PREFIX, NPC_EventCmdEndWindow},
    {"givestackitem", Match::PREFIX, NPC_EventCmdGiveStackItem},
    {"setcharm", Match::PREFIX, NPC_EventCmdSetCharm},
    {"setdur", Match::PREFIX, NPC_EventCmdSetDur},
    {"setvisitor", Match::PREFIX, NPC_EventCmdSetVisitor},
    {"leavegroup", Match::PREFIX, NPC_EventCmdLeaveGroup},
    {"changepal", Match::PREFIX, NPC_EventCmdChangePal},
    {"killdrugdish", Match::PREFIX, NPC_EventCmdKillDrugDish},
    {"checktitle", Match::PREFIX, NPC_EventCmdCheckTitle},
    {"encount", Match::PREFIX, NPC_EventCmdEncount},
    {"giverecipe", Match::PREFIX, NPC_EventCmdGiveRecipe},
    {"sethouselimit", Match::PREFIX, NPC_EventCmdSetHouseLimit},
    {"sethouse", Match::PREFIX, NPC_EventCmdSetHouse},
    {"addluck", Match::PREFIX, NPC_EventCmdAddLuck},
    {"setaction", Match::PREFIX, NPC_EventCmdSetAction},
    {"shipchardown", Match::PREFIX, NPC_EventCmdShipCharDown},
    {"shipchartake", Match::PREFIX, NPC_EventCmdShipCharTake},
    {"playse", Match::PREFIX, NPC_EventCmdPlaySe},
    {"globaltimer", Match::PREFIX, cmdGlobalTimer},
    {"setobject", Match::PREFIX, NPC_EventCmdSetObject},
    {"metamo", Match::PREFIX, NPC_EventCmdMetamo},
    {"setloginpoint", Match::PREFIX, NPC_EventCmdSetLoginPoint},
    {"portalbank", Match::PREFIX, NPC_EventCmdPortalBank},
    {"setlp", Match::PREFIX, NPC_EventCmdSetLp},
    {"setfp", Match::PREFIX, NPC_EventCmdSetFp},
    {"addstampcount", Match::PREFIX, NPC_EventCmdAddStampCount},
    {"systemmessage", Match::PREFIX, NPC_EventCmdSystemMessage},
    {"sendmsgtoall", Match::PREFIX, NPC_EventCmdSendMsgToAll},
    {"sendmsgtomap", Match::PREFIX, NPC_EventCmdSendMsgToMap},
    {"setparameter", Match::PREFIX, NPC_EventCmdSetParameter},
    {"addfeversec", Match::PREFIX, NPC_EventCmdAddFeverSec},
    {"setfeverflg", Match::PREFIX, NPC_EventCmdSetFeverFlg},
    {"setplayer", Match::PREFIX, NPC_EventCmdSetPlayer},
    {"setpet", Match::PREFIX, NPC_EventCmdSetPet},
    {"setitem", Match::PREFIX, NPC_EventCmdSetItem},
    {"globalflag", Match::PREFIX, NPC_EventCmdGlobalFlag},
    {"localflag", Match::PREFIX, NPC_EventCmdLocalFlag},
    {"localcount", Match::PREFIX, NPC_EventCmdLocalCount},
    {"if", Match::PREFIX, NPC_EventCmdIf},
    {"else", Match::PREFIX, NPC_EventCmdElse},
    {"endif", Match::PREFIX, NPC_EventCmdEndif},
    {"shapeon", Match::PREFIX, NPC_EventCmdShapeOn},
    {"shapeoff", Match::PREFIX, NPC_EventCmdShapeOff},
    {"shapenext", Match::PREFIX, NPC_EventCmdShapeNext},
    {"moveto", Match::PREFIX, NPC_EventCmdMoveTo},
    {"endblock", Match::PREFIX, NPC_EventCmdEndblock},
    {"gotof", Match::PREFIX, NPC_EventCmdGotof},
    {"gotob", Match::PREFIX, NPC_EventCmdGotob},
    {"*", Match::FRAMED, NPC_EventCmdLabel},
    {"tglobalflag", Match::PREFIX, NPC_EventCmdTGlobalFlag},
    {"addskillslot", Match::PREFIX, NPC_EventCmdAddSkillSlot},
    {"gosub", Match::PREFIX, NPC_EventCmdGosub},
    {"return", Match::PREFIX, NPC_EventCmdReturn},
    {"$", Match::FRAMED, NPC_EventCmdLabel},
    {"cshapenext", Match::PREFIX, NPC_EventCmdCShapeNext},
    {"givestampitem", Match::PREFIX, NPC_EventCmdGiveStampItem},
    {"gaglobalflag", Match::PREFIX, NPC_EventCmdGaGlobalFlag},
    {"gawindow", Match::PREFIX, NPC_EventCmdGaWindow},
    {"gaendwindow", Match::PREFIX, NPC_EventCmdGaEndWindow},
};

bool matches(const CommandRow& row, const char* text) {
    if (row.match == Match::PREFIX) return std::strncmp(text, row.keyword, std::strlen(row.keyword)) == 0;
    const size_t length = std::strlen(text);
    return length > 0 && text[0] == row.keyword[0] && text[length - 1] == row.keyword[0];
}

const CommandRow* findCommand(const char* text) {
    for (const CommandRow& row : kCommands)
        if (matches(row, text)) return &row;
    return nullptr;
}

int notAvailable(const CommandRow& row) {
    CONSOLE_printf("\n%s:%u event command \"%s\" is not available\n", EventScriptPath, EventScriptLineNo,
                   row.keyword);
    return EVENT_CMD_LINE0;
}

}  // namespace

int NPC_EventRunCommand(Chara* talker, Chara* npc, char* line, const char* talkText, FILE* file,
                        char* watchText) {
    if (!line || !CHAR_CheckCharPointer(talker)) return 0;
    EventCmdCall call{talker, npc, talkText ? talkText : "", file, watchText};
    char* cursor = line;
    while (*cursor != '\0') {
        const CommandRow* row = findCommand(cursor);
        if (!row) {
            NPC_EventScriptError(EVENT_MSG_BLOCK_FORMAT);
            return 0;
        }
        char* args = row->match == Match::PREFIX ? cursor + std::strlen(row->keyword) : cursor;
        const int end = row->run ? row->run(call, &args) : notAvailable(*row);
        if (end != EVENT_CMD_GOON) return end == EVENT_CMD_LINE1 ? 1 : 0;
        // A command that goes on has consumed its keyword at least; never read backwards.
        if (args > cursor)
            cursor = args;
        else
            return 0;
    }
    return 1;
}

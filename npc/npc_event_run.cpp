// Runs event scripts: the choice of the block that applies to a talker, the hand-over of its lines to the
// command dispatcher, and the resumption of a script when the player answers one of its windows.

#include <cstring>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_party.h"
#include "core/console.h"
#include "item/item.h"
#include "net/connect.h"
#include "net/kwel_send.h"
#include "npc/npc_event.h"
#include "npc/npc_position.h"
#include "npc/npc_services.h"
#include "npc/npc_types.h"

namespace {

// The path the talker-cheat line names its check by.
constexpr const char* kSrc = "npc/npc_event.c";
// A player answers an Event NPC's window from at most this many cells.
constexpr int kReplyRange = 2;
constexpr const char* kPartyWindowClose = "party window close";

EventCommandRunner commandRunner = NPC_EventRunCommand;

bool startsWith(const char* line, const char* word) {
    return std::strncmp(line, word, std::strlen(word)) == 0;
}

// Lines that end a block's commands: the next block or a window section.
bool endsBlock(const char* line) {
    if (startsWith(line, "block")) return true;
    for (const char* name : EventWindowSectionNames)
        if (startsWith(line, name)) return true;
    return false;
}

struct Run {
    Chara* npc;
    Chara* talker;
    const char* text;
    char* watch;
    FILE* file;
};

void commandLoop(const Run& r) {
    char line[EVENT_LINE_SIZE];
    while (EventScriptReadLine(r.file, line) > 0) {
        if (endsBlock(line)) return;
        if (commandRunner(r.talker, r.npc, line, r.text, r.file, r.watch) == 0) return;
    }
}

// The first line from here on that is a block line (mode 0) or a section line of the mode and holds,
// then its commands; nothing when none holds.
void chooseAndRun(const Run& r, int mode) {
    char line[EVENT_LINE_SIZE];
    while (EventScriptReadLine(r.file, line) > 0) {
        if (NPC_EventCheckBlockLine(r.npc, r.talker, line, r.text, mode) == 1) {
            commandLoop(r);
            return;
        }
    }
}

// The section of the open window: sought from the window's line up to the next block line.
void runSection(const Run& r, int section) {
    const char* name = EventWindowSectionNames[section - 1];
    char line[EVENT_LINE_SIZE];
    for (;;) {
        if (EventScriptReadLine(r.file, line) == 0 || startsWith(line, "block")) {
            NPC_EventScriptError(EVENT_MSG_NO_SECTION);
            return;
        }
        if (startsWith(line, name) && NPC_EventCheckBlockLine(r.npc, r.talker, line, r.text, section) == 1) {
            commandLoop(r);
            return;
        }
    }
}

void runFile(const char* name, Chara* npc, Chara* talker, const char* text, int skip, int section,
             char* watch) {
    if (name == nullptr || section < EVENT_SECTION_NONE || section > EVENT_SECTION_NO) return;
    FILE* file = NPC_EventOpenScript(name);
    if (file == nullptr) return;
    const Run r{npc, talker, text ? text : "", watch, file};
    if (skip == 0) {
        chooseAndRun(r, section);
    } else {
        char line[EVENT_LINE_SIZE];
        bool ended = false;
        for (int i = 0; i < skip && !ended; ++i) ended = EventScriptReadLine(file, line) == 0;
        if (!ended) {
            if (section == EVENT_SECTION_NONE)
                commandLoop(r);
            else
                runSection(r, section);
        }
    }
    std::fclose(file);
}

const char* npcScriptName(Chara* npc) {
    return CHAR_getPtr<const char>(npc, CHAR_NPC_ARGUMENT_PTR);
}

void resumeNpc(Chara* npc, Chara* player, const char* data, int skip, int section) {
    NPC_EventResumeNpcScript(npc, player, data, skip, section, nullptr);
}

// An item's script: the item in the slot the window was opened for names it.
void resumeItem(Chara* player, const char* data, int skip, int section) {
    if (!CHAR_CheckCharPointer(player)) return;
    const int item = CHAR_getItemIndex(__FILE__, __LINE__, player, player->data[CHAR_WINDOWBUFFER2]);
    if (item == -1 || !ITEM_CHECKINDEX(__FILE__, __LINE__, item)) return;
    NPC_EventWindowReply(player, ITEM_getArgument(item), data, skip, section);
}

int windowLine(const Chara* player) {
    return player->data[CHAR_WINDOWBUFFER1];
}

// The copies of the player's window that its party was shown close.
void closePartyCopies(Chara* npc, Chara* player) {
    const int fd = CONNECT_getFdFromChar(player);
    if (fd < 0) {
        CONSOLE_printf("\ndf error : df = %d\n", fd);
    } else {
        Chara* members[CHAR_PARTYMAX];
        const int n = CHAR_getPartyArray(player, members);
        for (int i = 0; i < n; ++i) {
            Chara* m = members[i];
            if (!CHAR_CheckPlayerPointer(m) || m->data[CHAR_WHICHTYPE] != CHAR_TYPEPLAYER) continue;
            const int memberFd = CONNECT_getFdFromChar(m);
            if (memberFd == fd) continue;
            // A member without a connection keeps no copy open either: its mark goes, only the close
            // has nowhere to go.
            m->data[CHAR_WINDOWMARKS] &= ~EVENT_WINDOWMARK_COPY_BYTE;
            if (memberFd < 0) continue;
            kwelproto_BZ_send(memberFd, EVENT_WINDOW_TYPE, -1, EVENT_WINDOW_NUMBER, npc->data[CHAR_OBJINDEX],
                              kPartyWindowClose);
        }
    }
    player->data[CHAR_WINDOWMARKS] &= ~EVENT_WINDOWMARK_PARTY;
}

}  // namespace

void NPC_setEventCommandRunner(EventCommandRunner runner) {
    commandRunner = runner ? runner : NPC_EventRunCommand;
}

void NPC_EventRunScript(Chara* npc, Chara* talker, const char* talk, char* watchText) {
    if (!CHAR_CheckCharPointer(npc)) return;
    runFile(npcScriptName(npc), npc, talker, talk, 0, EVENT_SECTION_NONE, watchText);
}

void NPC_EventResumeNpcScript(Chara* npc, Chara* talker, const char* reply, int skip, int section,
                              char* watchText) {
    if (!CHAR_CheckCharPointer(npc)) return;
    runFile(npcScriptName(npc), npc, talker, reply, skip, section, watchText);
}

void NPC_EventWindowReply(Chara* player, const char* scriptName, const char* reply, int skip, int section) {
    if (!CHAR_CheckCharPointer(player)) return;
    runFile(scriptName, player, player, reply, skip, section, nullptr);
}

void NPC_EventWindowNext(Chara* npc, Chara* player, int, int, const char* data) {
    resumeNpc(npc, player, data, windowLine(player), EVENT_SECTION_NONE);
}
void NPC_EventWindowPrev(Chara* npc, Chara* player, int, int, const char* data) {
    resumeNpc(npc, player, data, windowLine(player) - 2, EVENT_SECTION_NONE);
}
void NPC_EventWindowOk(Chara* npc, Chara* player, int, int, const char* data) {
    resumeNpc(npc, player, data, windowLine(player), EVENT_SECTION_OK);
}
void NPC_EventWindowYes(Chara* npc, Chara* player, int, int, const char* data) {
    resumeNpc(npc, player, data, windowLine(player), EVENT_SECTION_YES);
}
void NPC_EventWindowNo(Chara* npc, Chara* player, int, int, const char* data) {
    resumeNpc(npc, player, data, windowLine(player), EVENT_SECTION_NO);
}

void NPC_EventItemWindowNext(Chara*, Chara* player, int, int, const char* data) {
    resumeItem(player, data, windowLine(player), EVENT_SECTION_NONE);
}
void NPC_EventItemWindowPrev(Chara*, Chara* player, int, int, const char* data) {
    resumeItem(player, data, windowLine(player) - 2, EVENT_SECTION_NONE);
}
void NPC_EventItemWindowOk(Chara*, Chara* player, int, int, const char* data) {
    resumeItem(player, data, windowLine(player), EVENT_SECTION_OK);
}
void NPC_EventItemWindowYes(Chara*, Chara* player, int, int, const char* data) {
    resumeItem(player, data, windowLine(player), EVENT_SECTION_YES);
}
void NPC_EventItemWindowNo(Chara*, Chara* player, int, int, const char* data) {
    resumeItem(player, data, windowLine(player), EVENT_SECTION_NO);
}

const NpcWindowHandlerEntry EventWindowHandlerTable[EVENT_WINDOW_ROWS] = {
    {EVENT_WINDOW_NUMBER, NPC_BUTTON_NEXT, NPC_EventWindowNext},
    {EVENT_WINDOW_NUMBER, NPC_BUTTON_PREV, NPC_EventWindowPrev},
    {EVENT_WINDOW_NUMBER, NPC_BUTTON_OK, NPC_EventWindowOk},
    {EVENT_WINDOW_NUMBER, NPC_BUTTON_YES, NPC_EventWindowYes},
    {EVENT_WINDOW_NUMBER, NPC_BUTTON_NO, NPC_EventWindowNo},
};
const NpcWindowHandlerEntry EventItemWindowHandlerTable[EVENT_WINDOW_ROWS] = {
    {EVENT_WINDOW_NUMBER, NPC_BUTTON_NEXT, NPC_EventItemWindowNext},
    {EVENT_WINDOW_NUMBER, NPC_BUTTON_PREV, NPC_EventItemWindowPrev},
    {EVENT_WINDOW_NUMBER, NPC_BUTTON_OK, NPC_EventItemWindowOk},
    {EVENT_WINDOW_NUMBER, NPC_BUTTON_YES, NPC_EventItemWindowYes},
    {EVENT_WINDOW_NUMBER, NPC_BUTTON_NO, NPC_EventItemWindowNo},
};

void NPC_EventWindowTalked(Chara* npc, Chara* player, int seqNo, int button, const char* data) {
    if (!CHAR_CheckCharPointer(npc) || npc->data[CHAR_NPC_SHOWN] == 0) return;
    if (!CHAR_CheckPlayerPointer(player) || player->data[CHAR_WHICHTYPE] != CHAR_TYPEPLAYER) return;
    if (player->data[CHAR_WINDOWMARKS] & EVENT_WINDOWMARK_COPY) {
        player->data[CHAR_WINDOWMARKS] &= ~EVENT_WINDOWMARK_COPY_BYTE;
        return;
    }
    const int32_t talked = player->data[CHAR_TALKTARGET];
    if (talked != npc->data[CHAR_INDEX]) {
        // Turning toward another NPC while the window is open changes the last-talked slot honestly: the
        // answer is dropped, and the account stays as it is.
        CONSOLE_yellow("%s:%d Talker cheat! %s %s %x %x\n", kSrc, __LINE__, CHAR_getChar(player, CHAR_CDKEY),
                       CHAR_getChar(player, CHAR_NAME), static_cast<unsigned>(talked),
                       static_cast<unsigned>(npc->data[CHAR_INDEX]));
        return;
    }
    if (!NPC_isFaceToFace(player, npc, kReplyRange) && NPC_getDistance(player, npc) > kReplyRange) return;
    if (button > 0 && (player->data[CHAR_WINDOWMARKS] & EVENT_WINDOWMARK_PARTY))
        closePartyCopies(npc, player);
    if (windowLine(player) < 0 ||
        (static_cast<uint32_t>(button) & static_cast<uint32_t>(player->data[CHAR_WINDOWBUFFER3])) == 0 ||
        seqNo != EVENT_WINDOW_NUMBER)
        return;
    NPC_callWindowTable(EventWindowHandlerTable, EVENT_WINDOW_ROWS, npc, player, seqNo, button, data);
}

// The chat channels of a spoken line: "/g" to the guild, "/w" to one player, "/j" to the speaker's
// job channel (one gold a line) and "/n" to the newbies. Each refusal is one system message.

#include <cstdio>
#include <cstring>

#include "char/char_base.h"
#include "char/char_services.h"
#include "char/char_status.h"
#include "char/char_talk.h"
#include "char/char_view.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "core/util.h"
#include "guild/guild_services.h"
#include "net/connect.h"
#include "net/kwel_send.h"

namespace {

// Turns a slash line into a channel message. CHAR_talkChannelLine picks a handler by the letter
// after the slash; the handler checks the speaker's right to the channel, builds one text with
// channelText and sends that same text to each receiver. Guild lines find their receivers through
// the guild's member records, whispers by scanning the character table, and job and newbie lines
// through shared connection lists that sendToList prunes as it goes. Checks come before any charge
// or send, so a refused line changes nothing.
constexpr int kMsgGuildUsage = 469;
constexpr int kMsgJobUsage = 470;
constexpr int kMsgNewbieUsage = 471;
constexpr int kMsgJobLine = 793;
constexpr int kMsgNoGold = 794;
constexpr int kMsgNewbieLine = 795;
constexpr int kMsgGuildElsewhere = 796;
constexpr int kMsgNoGuild = 797;
constexpr int kMsgWhisperLine = 798;
constexpr int kMsgNoSuchPlayer = 799;
constexpr int kMsgNoJobChannel = 802;
constexpr int kMsgNotNewbie = 803;
constexpr int kMsgGuildLine = 804;

constexpr int kGuildColor = 3;
constexpr int kWhisperColor = 2;
constexpr int kWhisperMissColor = 4;
constexpr int kJobColor = 5;
constexpr int kNewbieColor = 1;
// Guild, job and newbie lines go out with this fixed size; a whisper passes on the size its caller
// gave.
constexpr int kChannelSize = 0;
// The status block that carries the gold.
constexpr size_t kNameFieldSize = 128;
constexpr size_t kChannelTextSize = 2048;

bool inTable(const Chara* c) {
    return c && CHAR_CheckCharPointer(c) && c->data[CHAR_USE];
}

// A system message with the catalogue's text as it stands (empty when the catalogue has none).
void refuse(Chara* speaker, int id) {
    const char* text = TRANSLATE_getText(id);
    CHAR_sendSystemMessage(speaker, text ? text : "");
}

// The channel text of a catalogue format (name, line), escaped as a chat field behind "P|".
const char* channelText(char* dst, size_t size, int id, const char* name, const char* line) {
    // Formatting comes first, so the name and the line are escaped together with the catalogue
    // text. The "P|" is added after that, because its bar separates fields and must not go through
    // the escaping.
    char formatted[kChannelTextSize];
    TRANSLATE_format(formatted, sizeof formatted, id, name, line);
    char escaped[kChannelTextSize];
    UTIL_escapeField(formatted, escaped, sizeof escaped);
    std::snprintf(dst, size, "P|%s", escaped);
    return dst;
}

bool connectionInUse(int fd) {
    // The range test has to come first: it keeps a negative or too large number from indexing
    // ConnectTable.
    return fd >= 0 && fd < ConnectTableSize && ConnectTable[fd].use;
}

// One line to every listed connection; a place whose connection is gone is freed on the way.
void sendToList(int* list, int places, const Chara* speaker, const char* text, int color) {
    for (int i = 0; i < places; ++i) {
        const int fd = list[i];
        // Connection numbers start at 0 here, so only -1 marks a free place.
        if (fd < 0) continue;
        // Freeing the place writes to the caller's list, so later lines on the channel skip it at
        // once.
        if (!connectionInUse(fd)) {
            list[i] = -1;
            continue;
        }
        // zdr <speaker object:int> <text:string> <colour:int> <size:int>
        kwelproto_zdr_send(fd, speaker->data[CHAR_OBJINDEX], text, color, kChannelSize);
    }
}

void guildLine(Chara* speaker, const char* line) {
    // A bare "/g" has the terminating zero at index 2 and gets the usage message too. In "/g
    // hello" the blank is at index 2 and the text starts at index 3.
    if (line[2] != ' ') {
        refuse(speaker, kMsgGuildUsage);
        return;
    }
    const CharaPlayerAux* aux = CHAR_getPlayerAux(speaker);
    // A speaker without player data is treated like one without a guild.
    GuildRecord* guild = aux ? GUILD_getGuild(aux->data[CHAR_AUX_GUILDID]) : nullptr;
    if (!guild) {
        refuse(speaker, kMsgNoGuild);
        return;
    }
    if (guild->serverNumber != SetupConfig.servernumber) {
        refuse(speaker, kMsgGuildElsewhere);
        return;
    }
    static char text[kChannelTextSize];
    channelText(text, sizeof text, kMsgGuildLine, CHAR_getChar(speaker, CHAR_NAME), line + 3);
    for (int i = 0; i < GUILD_MEMBER_MAX; ++i) {
        const GuildMember& m = guild->members[i];
        // Member records also cover players on other servers; only those marked as being on this
        // one are looked up here.
        if (m.use != 1 || m.serverNumber != SetupConfig.servernumber) continue;
        Chara* member = ADDRESSBOOK_getCharPointer(m.cdkey, m.registNumber);
        const int fd = member && inTable(member) ? CHAR_viewFd(member) : -1;
        if (fd < 0) continue;
        kwelproto_zdr_send(fd, speaker->data[CHAR_OBJINDEX], text, kGuildColor, kChannelSize);
    }
}

// "/w name message": the name is the second blank-separated field of the text as received, the
// message what follows it and one blank.
void whisperLine(Chara* speaker, const char* received, int size) {
    char name[kNameFieldSize] = "";
    if (!UTIL_getDelimField(received, " ", 2, name, sizeof name, __FILE__, __LINE__)) return;
    // For "/w Bob hi there" this finds the blank before "Bob" and the next search the blank before
    // "hi there", so the message keeps its inner blanks. A missing or empty message ends without
    // an answer.
    const char* afterCommand = std::strchr(received, ' ');
    if (!afterCommand) return;
    const char* afterName = std::strchr(afterCommand + 1, ' ');
    if (!afterName || !afterName[1]) return;
    char message[kChannelTextSize];
    STRCPYSAFE(message, sizeof message, afterName + 1);
    // The received text is still escaped. It is unescaped here because channelText escapes the
    // finished line again; otherwise the message would be escaped twice.
    UTIL_unescapeField(message);
    if (!message[0]) return;
    if (!inTable(speaker)) return;

    Chara* target = nullptr;
    for (int i = 0; i < CHAR_playerNum && i < CHAR_charaNum; ++i) {
        Chara* c = &CHAR_charaArray[i];
        // The name must match byte for byte, case included, and the first active player found
        // wins.
        if (c->data[CHAR_USE] && c->data[CHAR_OBJINDEX] != -1 && c->data[CHAR_ACTIVE] == 1 &&
            c->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER &&
            std::strcmp(CHAR_getChar(c, CHAR_NAME), name) == 0) {
            target = c;
            break;
        }
    }
    if (!target) {
        char text[kChannelTextSize];
        TRANSLATE_format(text, sizeof text, kMsgNoSuchPlayer, name);
        CHAR_talkToCliNoSpeaker(speaker, text, kWhisperMissColor);
        return;
    }
    static char text[kChannelTextSize];
    channelText(text, sizeof text, kMsgWhisperLine, CHAR_getChar(speaker, CHAR_NAME), message);
    const int targetFd = CHAR_viewFd(target);
    // A target without a view connection is skipped silently, and the speaker still gets the copy
    // below.
    if (targetFd >= 0) kwelproto_zdr_send(targetFd, target->data[CHAR_OBJINDEX], text, kWhisperColor, size);
    const int speakerFd = CHAR_viewFd(speaker);
    if (speakerFd >= 0)
        kwelproto_zdr_send(speakerFd, speaker->data[CHAR_OBJINDEX], text, kWhisperColor, size);
}

void jobLine(Chara* speaker, const char* line) {
    if (line[2] != ' ') {
        refuse(speaker, kMsgJobUsage);
        return;
    }
    // One gold is enough: a speaker with 1 passes, drops to 0 and is refused on the next line.
    if (speaker->data[CHAR_GOLD] <= 0) {
        refuse(speaker, kMsgNoGold);
        return;
    }
    const int channel = speaker->data[CHAR_JOBCHANNEL];
    if (channel <= 0) {
        refuse(speaker, kMsgNoJobChannel);
        return;
    }
    speaker->data[CHAR_GOLD] -= 1;
    // Sent after the subtraction, so that the status carries the reduced amount.
    CHAR_sendStatus(speaker, CHAR_STATUS_GOLD);
    if (channel > CHAT_JOBCHANNEL_GROUPS) return;
    static char text[kChannelTextSize];
    channelText(text, sizeof text, kMsgJobLine, CHAR_getChar(speaker, CHAR_NAME), line + 3);
    // Channel numbers start at 1 and the lists at 0, so channel 1 uses list 0. The bound checks
    // above keep this index inside the table.
    sendToList(CHAT_jobChannel[channel - 1], CHAT_JOBCHANNEL_MAX, speaker, text, kJobColor);
}

void newbieLine(Chara* speaker, const char* line) {
    if (line[2] != ' ') {
        refuse(speaker, kMsgNewbieUsage);
        return;
    }
    // Only the speaker's flag is tested; who receives the line depends solely on the connection
    // list.
    if (speaker->data[CHAR_NEWBIE] != 1) {
        refuse(speaker, kMsgNotNewbie);
        return;
    }
    static char text[kChannelTextSize];
    channelText(text, sizeof text, kMsgNewbieLine, CHAR_getChar(speaker, CHAR_NAME), line + 3);
    sendToList(CHAT_newbieChannel, CHAT_NEWBIECHANNEL_MAX, speaker, text, kNewbieColor);
}

}  // namespace

// Expects two forms of the spoken text: whispers parse received, the other channels read line. A
// lone "/" or an unknown letter falls through to the default and is dropped without a message.
void CHAR_talkChannelLine(Chara* speaker, const char* received, const char* line, int size) {
    if (!inTable(speaker) || !received || !line || line[0] != '/') return;
    switch (line[1]) {
        case 'G':
        case 'g':
            guildLine(speaker, line);
            return;
        case 'W':
        case 'w':
            whisperLine(speaker, received, size);
            return;
        case 'J':
        case 'j':
            jobLine(speaker, line);
            return;
        case 'N':
        case 'n':
            newbieLine(speaker, line);
            return;
        default:
            return;
    }
}

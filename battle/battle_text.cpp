// Battle texts: the "LYIm" message, the battle text buffer, the movie of one turn, the segments the
// engine writes itself and the debug lines.
#include "battle/battle_text.h"

#include <cstdio>
#include <cstring>

#include "battle/battle_movie.h"
#include "battle/battle_services.h"
#include "char/char_base.h"
#include "char/char_services.h"
#include "core/console.h"
#include "core/setup_config.h"
#include "net/connect.h"
#include "net/kwel_send.h"

namespace {

constexpr const char* kUnit = "battle/battle_text";

char BattleText[BATTLE_TEXT_BUFSIZE];
int BattleTextLength = 0;

struct SkillUpList {
    int entry[BATTLE_SKILLUP_MAX];
    int count;
};
SkillUpList SkillUps = {{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}, 0};

bool battleInfoOn(const Chara* c) {
    return (CHAR_getInt(c, CHAR_FLG) >> CHAR_FLG_BATTLEINFO) & 1;
}

}  // namespace

// ---- the message and the battle text buffer ----------------------------------------------------

void kwelproto_LYIm_send(Chara* chara, const char* text) {
    if (!chara || !CHAR_CheckCharPointer(chara)) return;
    int fd = CONNECT_getFdFromChar(chara);
    if (fd < 0) return;
    kwelproto_beginMessage("LYIm");
    kwelproto_addString(text ? text : "");
    kwelproto_finishMessage(fd);
}

void BATTLE_sendBattleText(Chara* chara) {
    kwelproto_LYIm_send(chara, BattleText);
}

int BATTLE_appendBattleText(char* buffer, const char* text, int length) {
    if (!buffer || !text) return 0;
    int n = static_cast<int>(std::strlen(text));
    if (n == 0) return 0;
    if (length < 0 || length + n > BATTLE_TEXT_MAXLEN) return -1;
    std::memcpy(buffer + length, text, static_cast<size_t>(n) + 1);
    return n;
}

char* BATTLE_battleText() {
    return BattleText;
}
int BATTLE_battleTextLength() {
    return BattleTextLength;
}
void BATTLE_setBattleTextLength(int length) {
    BattleTextLength = length;
}
void BATTLE_clearBattleText() {
    BattleTextLength = 0;
    BattleText[0] = 0;
}

// ---- segments ---------------------------------------------------------------------------------------

void BATTLE_sendBattleCharacters(int, int) {}   // filled in with the battle record
void BATTLE_sendCommandState(BattleRecord*) {}  // filled in with the battle record
void BATTLE_writeClearToken(int, int) {}        // filled in with the battle record

void BATTLE_writeSkillUpToken(int) {
    for (int i = 0; i < SkillUps.count && i < BATTLE_SKILLUP_MAX; ++i)
        BATTLE_writeHexField(SkillUps.entry[i]);
    BATTLE_clearSkillUpList();
    BATTLE_writeEndList();
}

void BATTLE_addSkillUp(int entryNo) {
    if (SkillUps.count >= BATTLE_SKILLUP_MAX) return;
    SkillUps.entry[SkillUps.count++] = entryNo;
}
int BATTLE_skillUpCount() {
    return SkillUps.count;
}
void BATTLE_clearSkillUpList() {
    for (int& e : SkillUps.entry) e = -1;
    SkillUps.count = 0;
}

// ---- the movie of one turn --------------------------------------------------------------------------

void BATTLE_beginTurnMovie() {
    BATTLE_clearBattleText();
    BATTLE_speechClear();
    BATTLE_movieStart();
}

void BATTLE_flushActionSpeech(int battle) {
    if (BATTLE_speechLength() > 0) BATTLE_movieAppend(BATTLE_speechText());
    BATTLE_speechClear();
    if (SkillUps.count > 0) {
        BATTLE_writeSkillUpLead();
        BATTLE_writeSkillUpToken(battle);
    }
}

int BATTLE_closeMovieSegment() {
    int n = BATTLE_appendBattleText(BattleText, BATTLE_movieText(), BattleTextLength);
    BATTLE_movieClear();
    if (n < 0) return -1;
    BattleTextLength += n;
    return 0;
}

void BATTLE_sendTurnMovie(int, Chara* const*, int) {}  // filled in with the battle record

// ---- debug and information lines ------------------------------------------------------------------

void BATTLE_sendDebugMsg(int, const char*) {}  // filled in with the battle record

void BATTLE_sendBattleDebugMsg(int battle, const char* text) {
    BATTLE_sendDebugMsg(battle, text);
}

void BATTLE_sendDebugMsgToChara(Chara* chara, const char* text) {
    if (SetupConfig.battledebugmsg == 0) return;
    if (!chara || !CHAR_getInt(chara, CHAR_USE)) {
        CONSOLE_printf("%s:%d Error %s:%d from %s:%d \n", kUnit, __LINE__, kUnit, __LINE__, kUnit, __LINE__);
        return;
    }
    if (battleInfoOn(chara)) CHAR_sendSystemMessage(chara, text);
}

void BATTLE_talkToChara(Chara* chara, const char* text) {
    if (!chara || !CHAR_getInt(chara, CHAR_USE)) {
        CONSOLE_printf("%s:%d Error %s:%d from %s:%d \n", kUnit, __LINE__, kUnit, __LINE__, kUnit, __LINE__);
        return;
    }
    if (battleInfoOn(chara)) CHAR_sendSystemMessage(chara, text);
}

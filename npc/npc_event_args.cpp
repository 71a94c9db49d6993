// What the event commands share in reading their arguments and telling the player: a number in the
// scripts' sign convention, the notice override "(n)", the notice itself, the item log line and the name
// a player sees of an item.

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_services.h"
#include "core/log.h"
#include "core/msgtext.h"
#include "core/translate.h"
#include "item/item.h"
#include "npc/npc_event.h"

bool NPC_EventIsNumber(const char* text) {
    if (*text == '+' || *text == '-') ++text;
    return *text >= '0' && *text <= '9';
}

bool NPC_EventTakeNumber(char** cursor, int* value, bool* relative) {
    if (!NPC_EventIsNumber(*cursor)) return false;
    if (relative) *relative = **cursor == '+' || **cursor == '-';
    const char* c = *cursor;
    *value = NPC_parseIntAdvance(&c);
    *cursor = const_cast<char*>(c);
    return true;
}

bool NPC_EventTakeNoticeText(char** cursor, EventNoticeText* notice) {
    char* p = *cursor;
    int text = 0;
    if (*p != '(') return false;
    ++p;
    if (!NPC_EventTakeNumber(&p, &text) || *p != ')') return false;
    *cursor = p + 1;
    notice->given = true;
    notice->msgText = text;
    return true;
}

void NPC_EventSendNotice(Chara* talker, int catalogueId, const EventNoticeText& notice, CheckedArg value) {
    const char* format = notice.given ? MSG_getMsgText(notice.msgText) : TRANSLATE_getText(catalogueId);
    char text[EVENT_LINE_SIZE];
    UTIL_formatChecked(text, sizeof text, format, {value});
    CHAR_sendSystemMessage(talker, text);
}

void NPC_EventLogItem(Chara* talker, int itemId, const char* reason) {
    LOG_item(CHAR_getChar(talker, CHAR_CDKEY), CHAR_getChar(talker, CHAR_NAME), itemId, reason,
             talker->data[CHAR_MAPID], talker->data[CHAR_FLOOR], talker->data[CHAR_X], talker->data[CHAR_Y]);
}

const char* NPC_EventItemName(int itemIndex) {
    const char* name = ITEM_getNameByJudge(itemIndex);
    return name ? name : "";
}

#pragma once
// What the item-giving, item-removing and gold commands of event scripts share: their argument readers,
// the notice a player hears of each item or amount, the item log line and the refresh of the talker.

#include "core/checked_format.h"

struct Chara;

// The message-text number a command may name after a comma, "(n)", in place of its catalogue notice.
struct EventNoticeText {
    bool given = false;
    int msgText = 0;
};

// An optional sign and at least one digit at the cursor: true and the cursor past them, else false with
// the cursor unmoved.
bool NPC_EventTakeNumber(char** cursor, int* out);
// "(" number ")" at the cursor: true and the cursor past the ")", else false with the cursor unmoved.
bool NPC_EventTakeNoticeText(char** cursor, EventNoticeText* notice);
// Sends the talker a system line: the override text when one was given, else catalogue message
// catalogueId, used as the format of its one value (an item name or an amount).
void NPC_EventSendNotice(Chara* talker, int catalogueId, const EventNoticeText& notice, CheckedArg value);
// The item log line of an item the talker received or gave up, at the talker's position.
void NPC_EventLogItem(Chara* talker, int itemId, const char* reason);
// The name a player sees of an item: its true name once judged, else its first name.
const char* NPC_EventItemName(int itemIndex);

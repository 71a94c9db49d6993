#pragma once
// The message text tables read from data files: the numbered texts that NPCs, items and scripts show
// (`msgtxtfile`) and the login notices of accounts (`badmsgtxtfile`).

// Reads `msgtxtfile` into a new table that replaces the one in use only when the read succeeded;
// 1 on success, 0 on failure (the table read before stays in use).
int MSG_readMsgTxtFile();
// The same for `badmsgtxtfile`.
int MSG_readBadMsgTxtFile();

// The text to show for a message number: a run-time override, else the table's text, else "".
// Never null.
const char* MSG_getMsgText(int number);
// The login notice of a number, or null when the table has none (the login code then uses its own
// fallback text).
const char* MSG_getBadMsgText(int number);

// Run-time overrides set by scripts; a null text removes the override. A text once handed out by
// MSG_getMsgText stays readable after its id is set again or removed.
void MSG_setMsgTextOverride(int number, const char* text);

// Releases a table (the pool is made writable again before it is freed).
void MSG_releaseMsgTxt();
void MSG_releaseBadMsgTxt();
// Read again (the game-master reload commands); a failed read keeps the texts in use.
int MSG_reloadMsgTxtFile();
int MSG_reloadBadMsgTxtFile();

// The message text table's limit: its highest number plus one (0 when empty).
int MSG_getMsgTxtLimit();

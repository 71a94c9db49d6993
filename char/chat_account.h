#pragma once
// What the account and connection commands of game masters need of the connection layer: the logout
// of a connection's character, which the connection layer installs at start-up.

struct Chara;

// The logout of the character of connection `fd` (script event, leaving battles, trades and the stall
// position, the save queued): 1 when done.
using ChatAccountLogout = int (*)(const char* callerFile, int callerLine, int fd);
void CHATACCOUNT_setLogout(ChatAccountLogout fn);

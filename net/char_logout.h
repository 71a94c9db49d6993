#pragma once
// Character logout of a connection (the login sequence's counterpart): the character leaves the
// world and its save (with the account unlock) is queued.

// 1 when the character of fd's connection left the world and its logout save was queued; 0 when the
// connection has no valid character (the error line names the caller's file and line).
int CHAR_logout(const char* callerFile, int callerLine, int fd);

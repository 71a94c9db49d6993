#pragma once
// The companion-server protocol (client side): its work buffers, the codec twins on them, the
// server login line, the dispatcher of the companion's lines and the built-in store's set-up.

#include <cstdint>

constexpr int KESHSV_WORK_SIZE = 262144;

// Start-up (after the companion link was opened or the built-in store made): installs the write
// callback and allocates the work buffers. 0, or -1 when an allocation failed.
int keshsvproto_initClient();
void keshsvproto_freeBuffers();

const char* keshsvproto_intToText(int32_t value);
const char* keshsvproto_wrapInt(int32_t value);
const char* keshsvproto_wrapString(const char* text);
const char* keshsvproto_unescapeString(const char* field);

// Writes one companion line (a line feed is added); the write callback's result.
int keshsvproto_Send(int fd, char* line);
// ACServerLogin <gameservname:s> <acpasswd:s> <servernumber:i>
void keshsvproto_ACServerLogin_send(int fd, int serverNumber);
// One line from the companion server; negative for a line it rejects.
int keshsvproto_ClientDispatchMessage(int fd, char* line);

// The built-in companion store, used when the game rule embeddedkeshsv is not 0.
int KESHSV_InitEmbedded();

// DBUpdateEntryString <table:s> <key:s> <value:s> <requester:i> <0:i>
void keshsvproto_DBUpdateEntryString_send(int fd, const char* table, const char* key, const char* value,
                                          int requester);
// DBGetEntryString <table:s> <key:s> <requester fd:i> <serial:i>
void keshsvproto_DBGetEntryString_send(int fd, const char* table, const char* key, int requesterFd,
                                       int serial);
// Message <from:s> <from number:i> <to:s> <to number:i> <text:s> <option:i> <server:i> <target:i>
void keshsvproto_Message_send(int fd, const char* fromCdkey, int fromRegnum, const char* toCdkey,
                              int toRegnum, const char* text, int option, int server, int target);
// MessageFlush <account id:s> <registration number:i>
void keshsvproto_MessageFlush_send(int fd, const char* cdkey, int regnum);
// MessageAck <to:s> <to number:i> <result:s> <target:i>
void keshsvproto_MessageAck_send(int fd, const char* cdkey, int regnum, const char* result, int target);

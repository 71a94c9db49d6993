#pragma once
// The companion-server protocol (client side): its work buffers, the codec twins on them, one send
// function per request, the dispatcher of the companion's lines with the reply handlers, and the
// built-in store's set-up.

#include <cstdint>

#include "net/kwel_codec.h"

constexpr int KESHSV_WORK_SIZE = 262144;
constexpr int KESHSV_NAME_SIZE = 1024;
constexpr int KESHSV_FIELD_BUFFERS = 9;

// Start-up (after the companion link was opened or the built-in store made): installs the write
// callback and allocates the work buffers. 0, or -1 when an allocation failed.
int keshsvproto_initClient();
void keshsvproto_freeBuffers();
// Replaces the write callback (tests capture the lines with it).
void keshsvproto_setWriteFunc(KwelWriteFunc write);

const char* keshsvproto_intToText(int32_t value);
const char* keshsvproto_wrapInt(int32_t value);
const char* keshsvproto_wrapString(const char* text);
const char* keshsvproto_unescapeString(const char* field);

// The companion link's descriptor, -1 without a link (for the folders that do not see the connections).
int keshsvproto_linkFd();
// Writes one companion line (a line feed is added); the write callback's result.
int keshsvproto_Send(int fd, char* line);
// ACServerLogin <gameservname:s> <acpasswd:s> <servernumber:i>
void keshsvproto_ACServerLogin_send(int fd, int serverNumber);
// DBUpdateEntryString <table:s> <key:s> <value:s> <requester:i> <0:i>
void keshsvproto_DBUpdateEntryString_send(int fd, const char* table, const char* key, const char* value,
                                          int requester);
// DBDeleteEntryString <"db_addressbook":s> <key:s> <serial:i> <0:i>
void keshsvproto_DBDeleteEntryString_send(int fd, const char* key, int serial);
// DBGetEntryString <table:s> <key:s> <descriptor:i> <serial:i>
void keshsvproto_DBGetEntryString_send(int fd, const char* table, const char* key, int requesterFd,
                                       int serial);
// DBUpdateEntryInt <table:s> <key:s> <value:i> <label:s> <serial:i> <object:i> (link only)
void keshsvproto_DBUpdateEntryInt_send(int fd, const char* table, const char* key, int value,
                                       const char* label, int serial, int object);
// DBDeleteEntryInt <table:s> <key:s> <serial:i> <0:i>
void keshsvproto_DBDeleteEntryInt_send(int fd, const char* table, const char* key, int serial);
// DBGetEntryRank <table:s> <key:s> <serial:i> <object:i>
void keshsvproto_DBGetEntryRank_send(int fd, const char* table, const char* key, int serial, int object);
// DBGetEntryByCount <table:s> <start:i> <10:i> <serial:i> <object:i>
void keshsvproto_DBGetEntryByCount_send(int fd, const char* table, int start, int serial, int object);
// Broadcast <name:s> <number:i> <kind:s> <flag:i>
void keshsvproto_Broadcast_send(int fd, const char* name, int number, const char* kind, int flag);
// Message <from:s> <fromNo:i> <to:s> <toNo:i> <text:s> <option:i> <server:i> <target:i> (link only)
void keshsvproto_Message_send(int fd, const char* fromCdkey, int fromRegistNumber, const char* toCdkey,
                              int toRegistNumber, const char* text, int option, int server, int target);
// MessageFlush <cdkey:s> <registNumber:i>
void keshsvproto_MessageFlush_send(int fd, const char* cdkey, int registNumber);
// MessageAck <to:s> <toNo:i> <"successful":s> <target:i>
void keshsvproto_MessageAck_send(int fd, const char* toCdkey, int toRegistNumber, const char* result,
                                 int target);

// One line from the companion link: 0 when its name is handled, -1 otherwise.
int keshsvproto_ClientDispatchMessage(int fd, char* line);
// Splits a companion line in place at blanks (line ends and carriage returns end a field too):
// the fields' starts into `fields` (at most `maxFields`, the rest dropped), their number.
int keshsvproto_splitFields(char* line, char** fields, int maxFields);

// Reply handlers (also the built-in store's answers).
void keshsvproto_DBGetEntryString_recv(const char* result, const char* value, const char* table,
                                       const char* key);
void keshsvproto_DBGetEntryRank_recv(const char* result, int rank, const char* table, int serial, int object);
void keshsvproto_DBGetEntryByCount_recv(const char* result, const char* rows, const char* table, int start,
                                        int serial, int object);
// A mail from the companion server or the built-in store.
void keshsvproto_Message_recv(const char* fromCdkey, int fromRegistNumber, const char* toCdkey,
                              int toRegistNumber, const char* text, int option, int target);

// The built-in companion store, used when the game rule embeddedkeshsv is not 0: made, its answers
// installed, its rankings loaded. 1.
int KESHSV_InitEmbedded();
// The player key "%s#%d" of account id and registration number, escaped for a field, into `out`.
void KESHSV_makePlayerKey(const char* cdkey, int registNumber, char* out, int size);

#pragma once
// The input pass and the dispatcher of received client messages.

#include <cstdint>

#include "net/kwel_codec.h"
#include "net/kwel_recv_table.h"

// The decoded fields of one received message, by position after the name (1..17). Text fields
// point into the protocol module's field table and stay valid while the handler runs.
struct KwelArgs {
    int32_t ints[KWEL_FIELD_BUFFERS];
    const char* strs[KWEL_FIELD_BUFFERS];
    int i(int position) const { return ints[position]; }
    const char* s(int position) const { return strs[position] ? strs[position] : ""; }
};

using KwelRecvHandler = void (*)(int fd, const KwelArgs& args);

// One handler per message of the table; kwelproto_NOTHING_recv is the handler of the known names
// that are decoded and ignored.
#define KWEL_DECLARE_RECV(name, fields, check, handler) \
    void kwelproto_##handler##_recv(int fd, const KwelArgs& a);
KWEL_RECV_MESSAGES(KWEL_DECLARE_RECV)
#undef KWEL_DECLARE_RECV

// The input pass: companion lines, then one line per client connection, the due batches, and the
// release of connections marked for closing. Main-loop thread, once per pass.
void CONNECT_processReceived();
// 0 when the name is known or the script hook took the line, -1 for an unknown name. The line is
// modified in place.
int kwelproto_dispatchMessage(int fd, char* line);
// Number of names in the table (97).
int kwelproto_recvMessageCount();
// True when name is a message of the table.
bool kwelproto_isKnownMessage(const char* name);
// The field types of a message ("" when it has none), or null for an unknown name.
const char* kwelproto_recvFields(const char* name);

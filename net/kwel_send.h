#pragma once
// Server-to-client messages: kwelproto_Send, one send function per message of the sender table,
// the NI and uSB batches, the packet log and the generator log.

#include <cstddef>
#include <cstdint>

#include "net/net_services.h"

struct Chara;

// The senders: name, then the parameters after fd; i = integer, s = text. One line per message;
// the wire layout of each is its field list in order.
#define KWEL_SENDERS(X)                                                                                     \
    X(QBt, (int x, int y, int dir), KI(x) KI(y) KI(dir))                                                    \
    X(jmb, (int map, int floor, int x1, int y1, int x2, int y2, int a, int b, int c),                       \
      KI(map) KI(floor) KI(x1) KI(y1) KI(x2) KI(y2) KI(a) KI(b) KI(c))                                      \
    X(aBS, (int map, int floor, int x1, int y1, int x2, int y2, const char* tiles),                         \
      KI(map) KI(floor) KI(x1) KI(y1) KI(x2) KI(y2) KS(tiles))                                              \
    X(OaHi, (int a, int b), KI(a) KI(b))                                                                    \
    X(Mhbt, (int a, const char* text, int b), KI(a) KS(text) KI(b))                                         \
    X(Rll, (int a, const char* text, int b), KI(a) KS(text) KI(b))                                          \
    X(vI, (int index, const char* card), KI(index) KS(card))                                                \
    X(gnxd, (const char* cards), KS(cards))                                                                 \
    X(PhdQ, (const char* guilds), KS(guilds))                                                               \
    X(aDn, (const char* guild), KS(guild))                                                                  \
    X(znv, (const char* titles), KS(titles))                                                                \
    X(Kka, (int number, const char* member), KI(number) KS(member))                                         \
    X(yuD, (const char* members), KS(members))                                                              \
    X(DpSY,                                                                                                 \
      (const char* s1, int i1, const char* s2, const char* s3, const char* s4, int i2, int i3,              \
       const char* s5, int i4, const char* s6, int i5, const char* s7, const char* s8),                     \
      KS(s1) KI(i1) KS(s2) KS(s3) KS(s4) KI(i2) KI(i3) KS(s5) KI(i4) KS(s6) KI(i5) KS(s7) KS(s8))           \
    X(ow, (int a, const char* text, int b), KI(a) KS(text) KI(b))                                           \
    X(HNP, (const char* text), KS(text))                                                                    \
    X(cNB, (const char* text), KS(text))                                                                    \
    X(eZT, (const char* text), KS(text))                                                                    \
    X(IUn, (const char* text), KS(text))                                                                    \
    X(DyAG, (int type, int buttons, int window, int value, const char* text),                               \
      KI(type) KI(buttons) KI(window) KI(value) KS(text))                                                   \
    X(zdr, (int objIndex, const char* text, int color, int size), KI(objIndex) KS(text) KI(color) KI(size)) \
    X(Zd, (const char* text), KS(text))                                                                     \
    X(AU, (int slot, const char* data), KI(slot) KS(data))                                                  \
    X(nsY, (const char* data), KS(data))                                                                    \
    X(SkBD, (int flags), KI(flags))                                                                         \
    X(bNY, (int a, int b), KI(a) KI(b))                                                                     \
    X(ND, (const char* data), KS(data))                                                                     \
    X(nFV, (const char* data), KS(data))                                                                    \
    X(LY, (const char* data), KS(data))                                                                     \
    X(ysVc, (const char* data), KS(data))                                                                   \
    X(JgO, (int a, int b, const char* text), KI(a) KI(b) KS(text))                                          \
    X(We, (int state), KI(state))                                                                           \
    X(Cxo, (const char* list), KS(list))                                                                    \
    X(ms, (const char* name, int level), KS(name) KI(level))                                                \
    X(nUbJ, (const char* list), KS(list))                                                                   \
    X(RwK, (int position, const char* text), KI(position) KS(text))                                         \
    X(Yq, (int position, const char* list), KI(position) KS(list))                                          \
    X(hJq, (int gold), KI(gold))                                                                            \
    X(TFCu, (int value), KI(value))                                                                         \
    X(PVfz, (int a, int b, int c, int d, int e), KI(a) KI(b) KI(c) KI(d) KI(e))                             \
    X(murD, (int number, int x, int y), KI(number) KI(x) KI(y))                                             \
    X(ftaN, (int sound, int x, int y), KI(sound) KI(x) KI(y))                                               \
    X(DZ, (const char* result, int number, const char* message), KS(result) KI(number) KS(message))         \
    X(oy, (const char* result, const char* message), KS(result) KS(message))                                \
    X(hPUd, (const char* result, const char* message), KS(result) KS(message))                              \
    X(HMNy, (const char* result, const char* text), KS(result) KS(text))                                    \
    X(Daj, (int code, const char* text), KI(code) KS(text))                                                 \
    X(LOh, (const char* text), KS(text))                                                                    \
    X(ft, (int code, int index, const char* a, const char* b, const char* c, const char* d),                \
      KI(code) KI(index) KS(a) KS(b) KS(c) KS(d))                                                           \
    X(Yx, (int result), KI(result))                                                                         \
    X(KXhH, (int result), KI(result))                                                                       \
    X(iKe, (int slot, const char* data), KI(slot) KS(data))                                                 \
    X(zzd, (int number, int value, const char* text), KI(number) KI(value) KS(text))                        \
    X(GmNM,                                                                                                 \
      (int map, int floor, int w, int h, int x, int y, int dId, int dSeq, int ext, int extp, int src,       \
       int seq),                                                                                            \
      KI(map) KI(floor) KI(w) KI(h) KI(x) KI(y) KI(dId) KI(dSeq) KI(ext) KI(extp) KI(src) KI(seq))          \
    X(TeD, (const char* name), KS(name))                                                                    \
    X(Ilz, (int version, const char* bits), KI(version) KS(bits))                                           \
    X(dM,                                                                                                   \
      (int number, int image, int capture, int level2, int tribe, int vital, int str, int tough, int quick, \
       int magic, int earth, int water, int fire, int wind, int slots, const char* text, const char* name), \
      KI(number) KI(image) KI(capture) KI(level2) KI(tribe) KI(vital) KI(str) KI(tough) KI(quick) KI(magic) \
          KI(earth) KI(water) KI(fire) KI(wind) KI(slots) KS(text) KS(name))                                \
    X(Dn, (int number, const char* text), KI(number) KS(text))                                              \
    X(IYo, (int number), KI(number))                                                                        \
    X(kg, (int points), KI(points))                                                                         \
    X(Ov, (int position), KI(position))                                                                     \
    X(EZ, (int tag, int result), KI(tag) KI(result))                                                        \
    X(Sc, (const char* titles), KS(titles))                                                                 \
    X(cNE, (const char* skills), KS(skills))                                                                \
    X(Rspn, (int skillSlot, const char* techs), KI(skillSlot) KS(techs))                                    \
    X(OBee, (int petSlot, const char* techs), KI(petSlot) KS(techs))                                        \
    X(sA, (int petSlot, int points), KI(petSlot) KI(points))                                                \
    X(jv, (int kind, const char* name), KI(kind) KS(name))                                                  \
    X(MTg, (int seconds, int running), KI(seconds) KI(running))

#define KWEL_DECLARE_SENDER(name, params, fields) void kwelproto_##name##_send(int fd, KWEL_UNPACK params);
#define KWEL_UNPACK(...) __VA_ARGS__
KWEL_SENDERS(KWEL_DECLARE_SENDER)
#undef KWEL_DECLARE_SENDER

// Senders with their own rules.
void kwelproto_dAgg_send(int fd, int a, int b);    // dAgg <a:i> <b:i>; clears the auto-battle toggle
void kwelproto_Tmrx_send(int fd, int result);      // Tmrx <result:i>; sent even for a negative fd
void kwelproto_GC_send(int fd);                    // GC, no fields: the guild window opens
void kwelproto_wiB_send(Chara* chara, int value);  // wiB <value:i> to the character's connection
void kwelproto_NdM_send(int fd);                   // NdM: the partner's trade offer is complete
// BZ <type:i> <buttons:i> <window:i> <objIndex:i> <text:s>: every window a player is sent goes out here,
// and becomes the one open for the connection's player (the window last sent is the only one a trading
// NPC's reply may answer).
void kwelproto_BZ_send(int fd, int type, int buttons, int window, int objIndex, const char* text);
// The same line as a new state of the window already open (the bank's page after a change or a page
// turn): the record of the open window stays as it is.
void kwelproto_BZ_sendUpdate(int fd, int type, int buttons, int window, int objIndex, const char* text);

// Sends one finished line (a writable buffer with room for two more bytes); the write callback's result.
int kwelproto_Send(int fd, char* line);
int kwelproto_sendIfFd(int fd, char* line);
// Starts a message in the shared message buffer and appends fields to it.
void kwelproto_beginMessage(const char* name);
void kwelproto_addInt(int32_t value);
void kwelproto_addString(const char* text);
// Sends the message buffer when fd >= 0.
void kwelproto_finishMessage(int fd);

// Packet log: one line per message sent or received. direction "Send" or "Recv".
void kwelproto_logPacket(int fd, const char* direction, const char* line);
void kwelproto_closePacketLog();
// The generator log is opened at start-up by kwelproto_openGenLog (net/net_services.h).
void kwelproto_appendGenLog(const char* line, bool addNewline);
// The text the logs write for a line: a client login line gets its password replaced, and its
// token and account are written as the handler keeps them; a chat line ("uSr") opened by the
// game-master password is written without the password.
void kwelproto_maskForLog(const char* line, char* out, int outSize);
// A field of the client login as its handler keeps it: leading blanks skipped, cut at the first
// byte of `stops`, at most size - 1 bytes into dst without splitting a double-byte character.
// Quiet, since the text may be a password; returns the field's length before the byte limit.
size_t kwelproto_loginField(const char* src, const char* stops, char* dst, size_t size);

// Batches.
void kwelproto_NI_flush(int fd);
void kwelproto_NIuSB_flush(int fd);
void kwelproto_NI_flushChar(Chara* chara);
void kwelproto_NIuSB_flushChar(Chara* chara);

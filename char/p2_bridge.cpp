// Least forms of the companion senders the address book and mail call, until the link's senders come.

#include <string>

#include "char/keshsv_proto.h"

namespace {

// Builds one line from its name and fields (each field already wrapped with its blank) and writes it.
void sendLine(int fd, const std::string& line) {
    std::string buffer = line;
    buffer.append(2, '\0');  // room for the line feed the writer adds
    keshsvproto_Send(fd, buffer.data());
}

}  // namespace

void keshsvproto_DBUpdateEntryString_send(
    int fd, const char* table, const char* key, const char* value,
    int requester) {  // PENDING(char): the store's request while embedded
    std::string m = "DBUpdateEntryString ";
    m += keshsvproto_wrapString(table);
    m += keshsvproto_wrapString(key);
    m += keshsvproto_wrapString(value);
    m += keshsvproto_wrapInt(requester);
    m += keshsvproto_wrapInt(0);
    sendLine(fd, m);
}

void keshsvproto_DBGetEntryString_send(int fd, const char* table, const char* key, int requesterFd,
                                       int serial) {  // PENDING(char): the store's request while embedded
    std::string m = "DBGetEntryString ";
    m += keshsvproto_wrapString(table);
    m += keshsvproto_wrapString(key);
    m += keshsvproto_wrapInt(requesterFd);
    m += keshsvproto_wrapInt(serial);
    sendLine(fd, m);
}

void keshsvproto_Message_send(int fd, const char* fromCdkey, int fromRegnum, const char* toCdkey,
                              int toRegnum, const char* text, int option, int server,
                              int target) {  // PENDING(char)
    std::string m = "Message ";
    m += keshsvproto_wrapString(fromCdkey);
    m += keshsvproto_wrapInt(fromRegnum);
    m += keshsvproto_wrapString(toCdkey);
    m += keshsvproto_wrapInt(toRegnum);
    m += keshsvproto_wrapString(text);
    m += keshsvproto_wrapInt(option);
    m += keshsvproto_wrapInt(server);
    m += keshsvproto_wrapInt(target);
    sendLine(fd, m);
}

void keshsvproto_MessageFlush_send(int fd, const char* cdkey, int regnum) {  // PENDING(char)
    std::string m = "MessageFlush ";
    m += keshsvproto_wrapString(cdkey);
    m += keshsvproto_wrapInt(regnum);
    sendLine(fd, m);
}

void keshsvproto_MessageAck_send(int fd, const char* cdkey, int regnum, const char* result,
                                 int target) {  // PENDING(char)
    std::string m = "MessageAck ";
    m += keshsvproto_wrapString(cdkey);
    m += keshsvproto_wrapInt(regnum);
    m += keshsvproto_wrapString(result);
    m += keshsvproto_wrapInt(target);
    sendLine(fd, m);
}

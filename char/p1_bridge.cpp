// Least forms of the address-book and mail functions that the companion protocol calls, until the
// address book and mail are merged in.

#include "char/char_services.h"
#include "char/keshsv_proto.h"

void ADDRESSBOOK_sendEntry(Chara*, int, int) {}  // PENDING(char): "vI" of the card
void keshsvproto_Message_recv(const char*, int, const char*, int, const char*, int, int) {
}  // PENDING(char): the mail shown to its recipient and acknowledged

// Least form of the built-in store's mail queue that mail calls, until the store comes.

#include "ext/ext_services.h"

void KESHSV_Message(const char*, int, const char*, int, const char*, int, int, int) {
}  // PENDING(ext): kind 7

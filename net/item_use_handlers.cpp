// Handlers of the client messages that use, drop and pick up items and gold, and of the target-list
// requests that the use of an item leads to.

#include "net/kwel_dispatch.h"

void kwelproto_Ak_recv(int, const KwelArgs&) {}    // PENDING(net): being written
void kwelproto_iVfo_recv(int, const KwelArgs&) {}  // PENDING(net): being written
void kwelproto_QpfE_recv(int, const KwelArgs&) {}  // PENDING(net): being written
void kwelproto_woz_recv(int, const KwelArgs&) {}   // PENDING(net): being written
void kwelproto_iET_recv(int, const KwelArgs&) {}   // PENDING(net): being written
void kwelproto_as_recv(int, const KwelArgs&) {}    // PENDING(net): being written
void kwelproto_McVa_recv(int, const KwelArgs&) {}  // PENDING(net): being written
void kwelproto_mjCv_recv(int, const KwelArgs&) {}  // PENDING(net): being written

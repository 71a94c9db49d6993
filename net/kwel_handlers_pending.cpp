// Least forms of the received-message handlers whose subsystems come later: each takes its decoded
// fields and does nothing yet. The marker on each line names the folder that will fill it in.
#include "net/kwel_dispatch.h"

void kwelproto_Ufm_recv(int, const KwelArgs&) {}   // PENDING(net)
void kwelproto_GY_recv(int, const KwelArgs&) {}    // PENDING(net) guild title
void kwelproto_CZ_recv(int, const KwelArgs&) {}    // PENDING(net)
void kwelproto_uHb_recv(int, const KwelArgs&) {}   // PENDING(net)
void kwelproto_npzi_recv(int, const KwelArgs&) {}  // PENDING(net)
void kwelproto_XIsR_recv(int, const KwelArgs&) {}  // PENDING(net)
void kwelproto_dbQC_recv(int, const KwelArgs&) {}  // PENDING(net)
void kwelproto_uId_recv(int, const KwelArgs&) {}   // PENDING(net)
void kwelproto_nkda_recv(int, const KwelArgs&) {}  // PENDING(net)

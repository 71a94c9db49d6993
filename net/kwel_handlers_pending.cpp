// Least forms of the received-message handlers whose subsystems come later: each takes its decoded
// fields and does nothing yet. The marker on each line names the folder that will fill it in.
#include "net/kwel_dispatch.h"

void kwelproto_rMsv_recv(int, const KwelArgs&) {}  // PENDING(char) PETMAIL_ClientSend
void kwelproto_PfqV_recv(int, const KwelArgs&) {}  // PENDING(net)
void kwelproto_HoW_recv(int, const KwelArgs&) {}   // PENDING(net)
void kwelproto_wD_recv(int, const KwelArgs&) {}    // PENDING(net)
void kwelproto_GH_recv(int, const KwelArgs&) {}  // PENDING(char) PROFILEMAIL_ClientSend, text unescaped again
void kwelproto_ixH_recv(int, const KwelArgs&) {}   // PENDING(net)
void kwelproto_QeuC_recv(int, const KwelArgs&) {}  // PENDING(net)
void kwelproto_aiAb_recv(int, const KwelArgs&) {}  // PENDING(net)
void kwelproto_suI_recv(int, const KwelArgs&) {}   // PENDING(net) kwelproto_suI_recv with 0
void kwelproto_OU_recv(int, const KwelArgs&) {}    // PENDING(net) kwelproto_suI_recv with the integer
void kwelproto_ylGN_recv(int, const KwelArgs&) {}  // PENDING(net)
void kwelproto_JMh_recv(int, const KwelArgs&) {}   // PENDING(net)
void kwelproto_ElVN_recv(int, const KwelArgs&) {}  // PENDING(net)
void kwelproto_wAo_recv(int, const KwelArgs&) {}   // PENDING(net)

// The random-encounter start that walking uses, the duel challenge of the player in front and the
// client's option flags.

#include "net/encounter_handlers.h"

#include "char/char_services.h"
#include "net/kwel_dispatch.h"

void CHAR_encountByFd(int, int, int) {}

void kwelproto_ik_recv(int, const KwelArgs&) {}

void kwelproto_dcMv_recv(int, const KwelArgs&) {}

namespace {
// Walking reaches the encounter start through the character layer's hook.
struct EncountStartInstaller {
    EncountStartInstaller() { CHAR_setEncountStart(CHAR_encountByFd); }
} encountStartInstaller;
}  // namespace

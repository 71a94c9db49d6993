// Installs the connection layer's character logout for the game masters' command that logs every
// other player out.

#include "char/chat_account.h"
#include "net/char_logout.h"

namespace {
struct ChatAccountLogoutInstaller {
    ChatAccountLogoutInstaller() { CHATACCOUNT_setLogout(CHAR_logout); }
} chatAccountLogoutInstaller;
}  // namespace

// Least form of the character logout until the character login sequence is built.
#include "net/char_logout.h"

#include "net/connect.h"

int CHAR_logout(int fd) {  // PENDING(net)
    if (fd >= 0 && fd < ConnectTableSize) {
        ConnectTable[fd].chara = nullptr;
        ConnectTable[fd].loginState = LOGIN_NONE;
    }
    return 1;
}

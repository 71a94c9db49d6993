// Least form of the received-message hook until the script engine registers Protocol.OnRecv.
#include "lua/protocol_hook.h"

int NPC_Lua_NL_ProtoColRecvCallBack(int fd, const char* name) {  // PENDING(lua)
    (void)fd;
    (void)name;
    return 0;  // not handled
}

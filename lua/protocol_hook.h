#pragma once
// The script hook of received client messages: the function a script registered with
// Protocol.OnRecv for a message name may take the message before its handler does.

// Runs the script function registered for `name` with the descriptor, the name and the fields of
// the line being dispatched (the protocol module's token table); 1 when it took the line over, else 0.
int NPC_Lua_NL_ProtoColRecvCallBack(int fd, const char* name);

// Protocol.OnRecv's registration: `function` (a global's name, looked up when a line arrives) takes
// over the messages named `name`, in place of the function registered for it before.
void LUA_setProtocolRecvHandler(const char* name, const char* function);

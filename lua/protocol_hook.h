#pragma once
// The script hook of received client messages: the function a script registered with
// Protocol.OnRecv for a message name may take the message before its handler does.

// Runs the script function registered for `name` with the descriptor, the name and the fields of
// the line being dispatched (the protocol module's token table); non-zero when it consumed the line.
int NPC_Lua_NL_ProtoColRecvCallBack(int fd, const char* name);

#pragma once
// What start-up, the process entry, the main loop and shutdown call of the network layer: the
// dictionary, the connection table, the listening socket, the codec, the authentication queue and
// its workers, the companion link, the socket rounds, the periodic saves and the closing of it all.
// (What the network layer needs of others is net/net_needs.h.)

// ---- start-up -------------------------------------------------------------------------------------
// Loads at most 66,560 bytes of `path` (default "dict_s2c.txt" in the working directory) into
// the global dictionary stream; a missing file leaves the dictionary empty. Returns the bytes read.
int CONNECT_loadDictionary(const char* path = "dict_s2c.txt");
// Sizes the connection table from `fdnum` (with the descriptor pool and the poller): 1 on success,
// 0 fails start-up.
int CONNECT_initTable();
// Opens the listening socket on `port` (CONNECT_LISTEN_TRIES tries): 1 on success, 0 fails start-up.
int NET_openListenSocket();
// Allocates the authentication queue nodes (authquenum). 1 on success, 0 fails start-up.
int AUTH_initQueue();
// The codec's set-up: 0, or -1 when an allocation failed. kwelproto_freeServer releases the buffers.
int kwelproto_initServer();
// Creates the generator log empty; on success every line sent and received is appended.
void kwelproto_openGenLog(const char* path);

// The companion-link steps, in this order: 1 to go on, 0 (after closing the link) fails start-up.
// Without the built-in store the link is opened on `keshservport`; a server that cannot reach the
// companion server goes on without it.
// Opens the link, or makes the built-in store when the game rule embeddedkeshsv is not 0.
int NET_startupCompanion();
// The companion protocol's write callback and work buffers.
int NET_startupCompanionProtocol();
// The link's read and write buffers.
int NET_startupCompanionBuffers();
// Installs the link in its entry and sends the server login (message 149), or says that there is
// no link (message 147).
int NET_startupCompanionLogin();
// After the last step: without a link and without the built-in store, starts the re-connect
// thread unless one already runs.
void NET_startupCompanionReconnect();

// ---- server threads -------------------------------------------------------------------------------
// Body of each authentication worker thread (slots 3 and 4).
void* auth_proc(void* arg);

// ---- main loop ------------------------------------------------------------------------------------
// Every pass: accepts at most one new connection, then ten rounds of reading, queued output and
// flushing, then the input pass that dispatches complete lines and closes marked connections.
void CONNECT_runNetworkPass();
// For each connection with a character in the world whose last save is more than `CharSaveinterval`
// seconds old: stamps the save time and queues the character's save.
void CONNECT_periodicSaves();
// Finishes at most 100 done authentication jobs.
void AUTH_runCompletions();

// ---- closing --------------------------------------------------------------------------------------
// Closes the listening socket (shutdown and the failure path of start-up).
void NET_closeListenSocket();
// Closes every connection (messages 413 and 414), waits ConnectCloseAllWaitMs, then releases the
// table, the companion buffers and the poller.
void CONNECT_closeAll();
// Shutdown: the listening socket, the codec and companion buffers, and every connection.
void endConnect();

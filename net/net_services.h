#pragma once
// What the main loop calls of the network layer: the socket rounds with the input pass, and the
// periodic saves of the players in the world. (What the network layer needs of others is
// net/net_needs.h.)

// Every pass: accepts at most one new connection, then ten rounds of reading, queued output and
// flushing, then the input pass that dispatches complete lines and closes marked connections.
void CONNECT_runNetworkPass();
// For each connection with a character in the world whose last save is more than `CharSaveinterval`
// seconds old: stamps the save time and queues the character's save.
void CONNECT_periodicSaves();

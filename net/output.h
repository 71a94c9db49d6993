#pragma once
// The output path: the write callback that appends protocol lines to a connection's write
// buffer, the flushes (plain or LZ4-framed), and the queue of output the socket did not take.

#include <cstdint>

int zqrpcClientWriteFunc(int fd, const char* data, int length);
int CONNECT_flushWB(int fd);
void CONNECT_flushAll();
void CONNECT_sendQueued();
// Appends the remaining bytes as one chunk and sets *remaining to 0.
void CONNECT_queueOutput(int fd, const char* data, int* remaining);
// Drops every queued chunk of fd (the descriptor is being released).
void CONNECT_dropQueued(int fd);
// Chunks waiting in the queue (all descriptors).
int CONNECT_queuedChunkCount();
// Frees all queued chunks (shutdown).
void CONNECT_clearQueue();

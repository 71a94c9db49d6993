#pragma once
// The authentication queue of client logins and its two worker threads.

// Start-up: allocates the queue nodes (authquenum). 1 on success, 0 fails start-up.
int AUTH_initQueue();
// Body of each authentication worker thread (slots 3 and 4).
void* auth_proc(void* arg);
// Main loop: finishes at most 100 done jobs.
void AUTH_runCompletions();
// Queues the account check of the client login stored in fd's entry.
void AUTH_queueLogin(int fd);
// True when token is the server's fixed client identity value.
bool AUTH_isClientIdentity(const char* token);

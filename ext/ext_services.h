#pragma once
// What the main loop calls of the extension modules: the script-bound HTTP service, the cron
// scheduler, and the request queue of the built-in companion store.

#include <string>

// ---- HTTP service -----------------------------------------------------------------------------
// Main loop: serves at most 20 waiting requests of the HTTP service.
void HTTP_pollRequests();
// Main loop, at stop: stops the HTTP service.
void HTTP_shutdown();

// ---- cron ------------------------------------------------------------------------------------
// CRON_getScheduler and its run step CronScheduler::runDue.
#include "ext/cron.h"

// ---- built-in companion store ------------------------------------------------------------------
// One request of the store's queue (ext/keshsv.h).
struct KeshRequest;
// Main loop, every pass while the built-in store is on (`embeddedkeshsv`): handles every waiting
// request in order, those queued meanwhile too.
void KESHSV_runRequests();
void KESHSV_HandleMessage(KeshRequest* request);
void KESHSV_GetEntryRank(KeshRequest* request);
void KESHSV_GetEntryByCount(KeshRequest* request);
// Queues a mail for the store (kind 7): from, to, text, option, the sender's server, the target server.
void KESHSV_Message(const char* fromCdkey, int fromRegnum, const char* toCdkey, int toRegnum,
                    const char* text, int option, int server, int target);

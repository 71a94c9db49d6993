// Least forms of the HTTP pump, the cron scheduler and the built-in companion store's queue that
// the main loop calls, until the extension modules are built: nothing is ever waiting.

#include "ext/ext_services.h"

void HTTP_pollRequests() {}  // PENDING(ext)
void HTTP_shutdown() {}      // PENDING(ext)

void CronScheduler::runDue() {}  // PENDING(ext)
CronScheduler* CRON_getScheduler() {
    static CronScheduler scheduler;
    return &scheduler;
}

KeshRequest* KESHSV_takeRequest() {  // PENDING(ext)
    return nullptr;
}
void KeshRequest_destroy(KeshRequest* request) {
    delete request;
}
void KESHSV_HandleMessage(KeshRequest*) {}    // PENDING(ext)
void KESHSV_GetEntryRank(KeshRequest*) {}     // PENDING(ext)
void KESHSV_GetEntryByCount(KeshRequest*) {}  // PENDING(ext)

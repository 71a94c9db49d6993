// Least forms of the HTTP pump and the cron scheduler that the main loop calls, until the extension
// modules are built: nothing is ever waiting.

#include "ext/ext_services.h"

void HTTP_pollRequests() {}  // PENDING(ext)
void HTTP_shutdown() {}      // PENDING(ext)

void CronScheduler::runDue() {}  // PENDING(ext)
CronScheduler* CRON_getScheduler() {
    static CronScheduler scheduler;
    return &scheduler;
}

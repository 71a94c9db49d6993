// Least form of the cron scheduler that the main loop calls, until it is built: nothing is ever due.
// The HTTP pump and shutdown are ext/http_pump.cpp.

#include "ext/ext_services.h"

void CronScheduler::runDue() {}  // PENDING(ext)
CronScheduler* CRON_getScheduler() {
    static CronScheduler scheduler;
    return &scheduler;
}

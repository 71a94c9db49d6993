// The daily count of each skill's holders: the main loop queues the count as a database job, whose
// completion stores the numbers in the skill table.

#include "db/db_services.h"
#include "skill/skill_services.h"

int SKILL_addPopulationJob(int mode) {
    DbJob request{};
    request.command = DBCMD_SKILL_POPULATION;
    request.serial = -1;
    request.fd = -1;
    request.callback = -1;
    return DB_addQue(&request, mode);
}

void SKILL_queuePopulationCount() {
    SKILL_addPopulationJob(1);
}

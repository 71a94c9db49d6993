// The daily count of each skill's holders: the main loop queues the count as a database job, whose
// completion stores the numbers in the skill table.

#include "db/db_services.h"
#include "skill/skill_services.h"

int SKILL_addPopulationJob(int mode) {
    return DB_addSystemJob(DBCMD_SKILL_POPULATION, mode);
}

void SKILL_queuePopulationCount() {
    SKILL_addPopulationJob(1);
}

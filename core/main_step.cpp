// Steps of the main loop that stand on subsystems still to come: the battle step of one battle,
// the ship timetable and the built-in companion store's requests.
#include "core/main_step.h"

#include "ext/ext_services.h"

void MAIN_battleStep(int) {}  // PENDING(battle): the per-battle state machine comes with the battle engine

void MAIN_shipSchedule() {}  // PENDING(map): ships sail once the ship subsystem is built

void MAIN_companionRequest(KeshRequest* request) {
    switch (request->kind) {
        case 7:
            KESHSV_HandleMessage(request);
            break;
        case 8:
            KESHSV_GetEntryRank(request);
            break;
        case 9:
            KESHSV_GetEntryByCount(request);
            break;
        default:
            break;  // PENDING(char): entry reads (0, 2) and rankings (3) come with the companion store
    }
}

// Least forms of the HouseMaster work the houses call, until the HouseMaster type is built: the state
// file is written as the houses read it back, the doors are not refreshed.

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "map/house.h"
#include "npc/npc_services.h"

void NPC_HouseMasterUpdateHouse(Chara*, HouseMasterState*, int) {
}  // PENDING(npc): the second door and the master's place

int NPC_HouseMasterWriteHouseFile(Chara*,
                                  const HouseMasterState* state) {  // PENDING(npc): from the work block
    if (!state) return 0;
    if (mkdir("house", 0755) != 0 && errno != EEXIST) return 0;
    char path[128];
    HOUSE_houseFilePath(state, path, sizeof path);
    FILE* f = std::fopen(path, "w");
    if (!f) return 0;
    std::fprintf(f, "%.31s\n%d\n%.31s\n%d\n%.63s\n", state->ownerAccount, state->ownerRegnum,
                 state->ownerName, state->expiry, state->key);
    return std::fclose(f) == 0 ? 1 : 0;
}

// The item boxes on the maps: their count against the maximum, the generation-rate table and the
// main loop's once-a-second generation step, which waits longer the fuller the maps are.

#include "core/server.h"
#include "item/item_services.h"

int ITEMBOX_existCount = 0;
int ITEMBOX_maxCount = 0;
GeneBoxRate* ITEMBOX_geneBoxRateTable = nullptr;
int ITEMBOX_geneBoxRateNum = 0;

namespace {
int32_t g_nextItemBoxTime = 0;  // NowTime seconds at which the next periodic generation is due
}  // namespace

void ITEMBOX_secondStep() {
    if (g_nextItemBoxTime <= NowTime.sec) {
        if (ITEMBOX_existCount < ITEMBOX_maxCount && ITEMBOX_generateLoop(0) == 1) ++ITEMBOX_existCount;
        int rate = ITEMBOX_maxCount < 1 ? 50 : ITEMBOX_existCount * 100 / ITEMBOX_maxCount;
        int wait = 60;
        for (int i = 0; i < ITEMBOX_geneBoxRateNum; ++i) {
            if (ITEMBOX_geneBoxRateTable[i].threshold <= rate) {
                wait = ITEMBOX_geneBoxRateTable[i].seconds;
                break;
            }
        }
        g_nextItemBoxTime = NowTime.sec + wait;
    }
    if (ITEMBOX_generateLoop(1) == 1) ++ITEMBOX_existCount;
}

// The main loop's share of the built-in companion store: its request queue is worked off in order,
// each request handled by its kind; kinds without a row (deletions, broadcasts) have no effect here.

#include "core/game_rules.h"
#include "ext/ext_services.h"
#include "ext/keshsv.h"

namespace {

struct KeshRequestHandler {
    uint8_t kind;
    void (*handle)(KeshRequest* request);
};

constexpr KeshRequestHandler kRequestKinds[] = {
    {KESH_REQ_UPDATE_ENTRY_STRING, KESHSV_UpdateEntryString},
    {KESH_REQ_GET_ENTRY_STRING, KESHSV_GetEntryString},
    {KESH_REQ_UPDATE_ENTRY_INT, KESHSV_UpdateEntryIntRequest},
    {KESH_REQ_MESSAGE, KESHSV_HandleMessage},
    {KESH_REQ_GET_ENTRY_RANK, KESHSV_GetEntryRank},
    {KESH_REQ_GET_ENTRY_BY_COUNT, KESHSV_GetEntryByCount},
};

void handleRequest(KeshRequest* request) {
    for (const auto& row : kRequestKinds) {
        if (row.kind != request->kind) continue;
        row.handle(request);
        return;
    }
}

}  // namespace

void KESHSV_runRequests() {
    KeshLocalStore* store = KESHSV_getStore();
    if (GameRules.embeddedkeshsv == 0 || !store) return;
    // Requests that the handling queues (a page after a rank, a returned-mail notice) run in the same pass.
    while (!store->queue.empty()) {
        KeshRequest request = std::move(store->queue.front());
        store->queue.pop_front();
        handleRequest(&request);
    }
}

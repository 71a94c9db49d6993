// The main loop's share of the built-in companion store: its request queue is worked off in order,
// each request handled by its kind, then destroyed.

#include "core/game_rules.h"
#include "ext/ext_services.h"

namespace {

struct KeshRequestKind {
    int kind;
    void (*handle)(KeshRequest* request);
};

constexpr KeshRequestKind kRequestKinds[] = {
    {7, KESHSV_HandleMessage},
    {8, KESHSV_GetEntryRank},
    {9, KESHSV_GetEntryByCount},
};

void handleRequest(KeshRequest* request) {
    for (const auto& row : kRequestKinds) {
        if (row.kind != request->kind) continue;
        row.handle(request);
        return;
    }
    // PENDING(char): entry reads (0, 2) and rankings (3) come with the companion store
}

}  // namespace

void KESHSV_runRequests() {
    if (GameRules.embeddedkeshsv == 0) return;
    while (KeshRequest* request = KESHSV_takeRequest()) {
        handleRequest(request);
        KeshRequest_destroy(request);
    }
}

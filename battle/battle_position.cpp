// Where the enemies of a new battle stand: one of three fixed orders of the ten places, shuffled a
// little, unless the encounter already fixed the order.

#include <utility>

#include "battle/battle_services.h"
#include "core/random.h"

namespace {
constexpr int kPlaces = 10;
constexpr int kSwaps = 10;
constexpr int kOrders[3][kPlaces] = {
    {0, 5, 1, 2, 6, 7, 3, 4, 8, 9},
    {5, 1, 2, 9, 8, 3, 4, 7, 6, 0},
    {9, 8, 7, 6, 5, 4, 3, 2, 1, 0},
};
}  // namespace

void BATTLE_swapEnemyPositions(int order[10]) {
    for (int i = 0; i < kSwaps; ++i) {
        const int a = UTIL_random(0, kPlaces - 1);
        const int b = UTIL_random(0, kPlaces - 1);
        std::swap(order[a], order[b]);
    }
}

void BATTLE_shuffleEnemyPosition(int order[10]) {
    if (!order || order[0] != -1) return;
    const int* chosen = kOrders[UTIL_random(0, 2)];
    for (int i = 0; i < kPlaces; ++i) order[i] = chosen[i];
    BATTLE_swapEnemyPositions(order);
}

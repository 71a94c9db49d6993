// The sample's changer and arena guard for the end-to-end programs: their places and the way to them.
#include "support/e2e_events.h"

#include <gtest/gtest.h>

#include <string>

namespace e2e {

// Holds the places of the two NPCs and brings a walker to them. Rows are looked up by the value of
// EventNpc, so their order must follow that enum. A test calls walkTo first, then turnTo or face,
// which use the row's direction.
const EventSpot kEventSpots[2] = {
    {EventNpc::Changer, "Event", "变装师", "changer.txt", 152, kEventRowY, kFaceSouth, 100300},
    {EventNpc::ArenaGuard, "Event", "擂台守卫", "arena.txt", 156, kEventRowY, kFaceSouth, 100302},
};

const EventSpot& eventSpot(EventNpc n) {
    return kEventSpots[static_cast<int>(n)];
}

// ---- the fixture -------------------------------------------------------------------------------------

void EventTest::walkTo(Walker& w, EventNpc n) {
    const EventSpot& spot = eventSpot(n);
    EXPECT_EQ(w.y, kEventAisleY) << "not on the login row";
    // A 'c' step raises x and a 'g' step lowers it: from x 141 to the changer at 152 the path is
    // eleven 'c', and from 152 it is empty. Only x is worked out, hence the check of y above.
    const std::string path = spot.x > w.x ? std::string(static_cast<size_t>(spot.x - w.x), 'c')
                                          : std::string(static_cast<size_t>(w.x - spot.x), 'g');
    walk(w, path);
    EXPECT_EQ(w.x, spot.x);
    EXPECT_EQ(w.y, kEventAisleY);
}

void EventTest::turnTo(Walker& w, EventNpc n) {
    turn(w, eventSpot(n).dir);
}

std::optional<ShopWindow> EventTest::face(Walker& w, EventNpc n, int window) {
    return faceTo(w, eventSpot(n).dir, window);
}

}  // namespace e2e

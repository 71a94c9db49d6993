// The sample's chest, dust box, sound post, night watcher, conductor and changers for the end-to-end
// programs: their places, the way to them and the items a visitor brings them.
#include "support/e2e_boxes.h"

#include <gtest/gtest.h>

namespace e2e {

// The order must follow Box, because boxSpot uses the enum's value as the index. The columns jump
// from 124 to 112 after the exchanger, so a place cannot be worked out from the enum and has to be
// read from its row.
const BoxSpot kBoxSpots[7] = {
    {Box::Chest, "ItemboxEX", "宝箱", nullptr, 128, kBoxRowY, kFaceSouth},
    {Box::DustBox, "DustBox", "垃圾箱", nullptr, 127, kBoxRowY, kFaceSouth},
    {Box::Conductor, "Vehicle", "车夫", nullptr, 126, kBoxRowY, kFaceSouth},
    {Box::FaceChanger, "orthopedist", "整容师", nullptr, 125, kBoxRowY, kFaceSouth},
    {Box::Exchanger, "exchanger", "换新商人", nullptr, 124, kBoxRowY, kFaceSouth},
    {Box::SoundPost, "SEPlay", "音乐盒", nullptr, 112, kBoxRowY, kFaceSouth},
    {Box::Watcher, "WatchEx", "守夜人", "watchex.txt", 111, kBoxRowY, kFaceSouth},
};

const BoxSpot& boxSpot(Box b) {
    return kBoxSpots[static_cast<int>(b)];
}

StoredItem boxItem(int id, int slot, int remain) {
    struct Row {
        int id, image, type, maxRemain;
        const char* name;
    };
    constexpr int kPlainType = 26, kKeyType = 28, kSwordType = 0;
    static constexpr Row kRows[] = {
        {kChestKey, 24108, kKeyType, 5, "宝箱钥匙"},
        {kRideTicket, 24012, kPlainType, 1, "乘车券"},
        {kFaceTicket, 24012, kPlainType, 1, "整容券"},
        {kOldBadge, 24012, kPlainType, 10, "旧徽章"},
        {kOldMedal, 24012, kPlainType, 10, "旧勋章"},
        {kNewBadge, 24012, kPlainType, kNewBadgeStack, "新徽章"},
        {kNewMedal, 24012, kPlainType, kNewMedalStack, "新勋章"},
        {10, 24010, kSwordType, 1, "短剑"},
    };
    StoredItem it{.slot = slot, .id = id, .remain = remain};
    // The row supplies image, type, stack size and both names; slot, id and remain come from the
    // caller.
    for (const Row& r : kRows)
        if (r.id == id) {
            it.image = r.image;
            it.type = r.type;
            it.maxRemain = r.maxRemain;
            it.firstName = it.trueName = r.name;
        }
    // An id without a row keeps an empty name, which is how it is noticed here. The failure is not
    // fatal, so the item is still returned.
    EXPECT_FALSE(it.firstName.empty()) << "not one of the boxes' items: " << id;
    // Four new medals would fail here, as they stack only to 3.
    EXPECT_LE(remain, it.maxRemain) << "more than a stack of " << id;
    return it;
}

// ---- the fixture -------------------------------------------------------------------------------------

void BoxTest::walkTo(Walker& w, Box b) {
    // From the login point (141, 148) to the sound post at x 112 the route is one 'c', three 'e'
    // and thirty 'g', sent as 17 pairs of steps.
    const BoxSpot& spot = boxSpot(b);
    std::string path;
    int x = w.x;
    if (w.y != kBoxAisleY) {
        // East onto the street's column, then south over the street into the aisle.
        path += w.x < kBoxAisleEntryX ? std::string(static_cast<size_t>(kBoxAisleEntryX - w.x), 'c')
                                      : std::string(static_cast<size_t>(w.x - kBoxAisleEntryX), 'g');
        // The entry column can be reached from either side, but this leg only goes south, so a
        // walker outside the aisle must start north of it.
        path += std::string(static_cast<size_t>(kBoxAisleY - w.y), 'e');
        x = kBoxAisleEntryX;
    }
    // When the walker is already in the right column, the second branch adds an empty string and
    // no step is made.
    path += spot.x > x ? std::string(static_cast<size_t>(spot.x - x), 'c')
                       : std::string(static_cast<size_t>(x - spot.x), 'g');
    walk(w, path);
    // Compares the position walk has counted from the letters, not one reported by the server.
    EXPECT_EQ(w.x, spot.x);
    EXPECT_EQ(w.y, kBoxAisleY);
}

std::optional<ShopWindow> BoxTest::face(Walker& w, Box b, int window) {
    // Only the direction is taken from the row; the walker's cell is not checked, so walkTo has to
    // come first.
    return faceTo(w, boxSpot(b).dir, window);
}

}  // namespace e2e

// The sample's boards, counters and the NPCs beside them for the end-to-end programs: their places, the
// way to them and the items a visitor brings them.
#include "support/e2e_boards.h"

#include <gtest/gtest.h>

namespace e2e {

// boardSpot indexes this table by the enum's value, so a new Board needs its row at the same
// position and the array size raised here and in the header.
const BoardSpot kBoardSpots[11] = {
    {Board::Dengon, "Dengon", "留言板", nullptr, 140, kBoardRowY, kFaceNorth},
    {Board::Dengon2, "Dengon", "留言板分板", nullptr, 139, kBoardRowY, kFaceNorth},
    {Board::Windowman, "Windowman", "窗口向导", "wm.txt", 138, kBoardRowY, kFaceNorth},
    {Board::Timecard, "Timecard", "打卡员", nullptr, 137, kBoardRowY, kFaceNorth},
    {Board::Charm, "Charm", "魅力师", nullptr, 136, kBoardRowY, kFaceNorth},
    {Board::Spiritman, "Spiritman", "灵魂治疗师", nullptr, 135, kBoardRowY, kFaceNorth},
    {Board::SimpleTrade, "SimpleTrade", "交换商人", nullptr, 134, kBoardRowY, kFaceNorth},
    {Board::Brushman, "Brushman", "兑换商人", nullptr, 133, kBoardRowY, kFaceNorth},
    {Board::ItemCountTake, "ItemCount", "药水收集员", "itemcount_take.txt", 132, kBoardRowY, kFaceNorth},
    {Board::ItemCountSell, "ItemCount", "药水售货员", "itemcount_sell.txt", 131, kBoardRowY, kFaceNorth},
    {Board::PlayerSearch, "PlayerSearch", "寻人告示", nullptr, 130, kBoardRowY, kFaceNorth},
};

const BoardSpot& boardSpot(Board b) {
    // Board::Brushman has the value 7 and so picks the eighth row, the one at x 133.
    return kBoardSpots[static_cast<int>(b)];
}

std::string counterFile(Board b) {
    const BoardSpot& spot = boardSpot(b);
    // The check does not stop the test, so a path is returned for other boards too. For
    // ItemCountSell it is "store/itemcount/cnt_0_1000_131_138".
    EXPECT_STREQ(spot.type, "ItemCount") << "not a counter: " << spot.name;
    return "store/itemcount/cnt_0_1000_" + std::to_string(spot.x) + "_" + std::to_string(spot.y);
}

StoredItem potionStack(int slot, int remain) {
    constexpr int kPotionType = 43;
    // The two names differ here, unlike the swords, whose first and true names are the same. The
    // remain count is stored as given, without a check against kPotionStack.
    return {.slot = slot,
            .id = kPotion,
            .image = 24012,
            .type = kPotionType,
            .remain = remain,
            .maxRemain = kPotionStack,
            .firstName = "药水",
            .trueName = "生命药水"};
}

StoredItem swordItem(int id, int slot) {
    struct Named {
        int id, image;
        const char* name;
    };
    static constexpr Named kSwords[] = {{kShortSword, 24010, "短剑"}, {kCopperSword, 24001, "铜剑"}};
    constexpr int kSwordType = 0;
    StoredItem it{.slot = slot, .id = id, .type = kSwordType};
    for (const Named& s : kSwords)
        if (s.id == id) {
            it.image = s.image;
            it.firstName = it.trueName = s.name;
        }
    // The name doubles as the found mark: an id missing from kSwords leaves it empty, which fails
    // the test but still returns the item.
    EXPECT_FALSE(it.firstName.empty()) << "not one of the boards' swords: " << id;
    return it;
}

// ---- the fixture -------------------------------------------------------------------------------------

void BoardTest::walkTo(Walker& w, Board b) {
    // The whole route is built first and walked in one go. From the login point (141, 148) to
    // Dengon2 at x 139 it is one 'c', nine 'a' and three 'g'.
    const BoardSpot& spot = boardSpot(b);
    std::string path;
    int x = w.x;
    if (w.y != kBoardAisleY) {
        // East onto the street's column, then north past the treasure box into the aisle.
        path += std::string(static_cast<size_t>(kBoardAisleEntryX - w.x), 'c');
        // The step counts are cast to size_t, so outside the aisle the walker must be no further
        // east than the entry column and south of the aisle; a negative difference would become a
        // huge length.
        path += std::string(static_cast<size_t>(w.y - kBoardAisleY), 'a');
        // The walker has not moved yet, so x carries the column the route has reached so far, and
        // the last leg is measured from there.
        x = kBoardAisleEntryX;
    }
    path += spot.x > x ? std::string(static_cast<size_t>(spot.x - x), 'c')
                       : std::string(static_cast<size_t>(x - spot.x), 'g');
    walk(w, path);
    // w.x and w.y are the walker's own count of the letters sent, so these two checks cover the
    // route's arithmetic and not where the server has placed the player.
    EXPECT_EQ(w.x, spot.x);
    EXPECT_EQ(w.y, kBoardAisleY);
}

std::optional<ShopWindow> BoardTest::face(Walker& w, Board b, int window) {
    return faceTo(w, boardSpot(b).dir, window);
}

std::optional<ShopWindow> BoardTest::awaitSearchWindow(Walker& w, size_t from, int number, int waitMs) {
    const auto line = w.p.findFrom(
        from, "DyAG",
        [number](const std::string& l) {
            // Lines that do not parse as a window are passed over, as are windows of another
            // number when one is asked for.
            const auto win = windowOf(l, "DyAG");
            return win && (number < 0 || win->number == number);
        },
        waitMs);
    if (!line) return std::nullopt;
    // The search hands back the raw line, so the accepted one is parsed a second time for the
    // caller.
    return windowOf(*line, "DyAG");
}

std::optional<ShopWindow> BoardTest::faceSearch(Walker& w, int window) {
    // The position is taken before the turn, so the search covers an answer that arrives at once
    // and leaves out windows from before it.
    const size_t from = w.p.mark(200);
    turn(w, boardSpot(Board::PlayerSearch).dir);
    return awaitSearchWindow(w, from, window);
}

std::optional<ShopWindow> BoardTest::replySearch(Walker& w, const ShopWindow& to, int button,
                                                 const std::string& text, int next, int waitMs) {
    // Marked before sending for the same reason: otherwise the window being answered could be
    // taken for the next one.
    const size_t from = w.p.mark(100);
    send(w, to, button, text);
    return awaitSearchWindow(w, from, next, waitMs);
}

}  // namespace e2e

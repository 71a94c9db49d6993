// The position checks of the NPC handlers: facing, face to face, distance, the direction toward
// another character and the near-and-facing check, on records of the character table.

#include <gtest/gtest.h>

#include <climits>

#include "char/char_base.h"
#include "npc/npc_position.h"
#include "test_map_fixture.h"

namespace {

// Two different floor numbers are all the cases need.
constexpr int kFloorA = 100;
constexpr int kFloorB = 200;

// Directions run clockwise from 0, which is toward smaller y. So 2 is toward larger x, 4 toward
// larger y and 6 toward smaller x, with the diagonals on the odd numbers.
struct Spot {
    int mapid, floor, x, y, dir;
};

// Two characters from the real character table are placed anew for each case. They have to come
// from the table because the direction check refuses a record outside it.
class NpcPosition : public maptest::MapFixture {
  protected:
    void SetUp() override {
        maptest::MapFixture::SetUp();
        a = take();
        b = take();
    }
    Chara* take() {
        Chara* c = CHAR_takeFreeEntry(0);
        EXPECT_NE(c, nullptr);
        CHAR_initChara(c, CHAR_TYPEPLAYER);
        // The flag is set by hand because NPC_getRelativeDir answers 0 for a character that is not
        // in use.
        c->data[CHAR_USE] = 1;
        return c;
    }
    // All five values are written, so nothing of the previous case is carried over.
    static void put(Chara* c, const Spot& s) {
        c->data[CHAR_MAPID] = s.mapid;
        c->data[CHAR_FLOOR] = s.floor;
        c->data[CHAR_X] = s.x;
        c->data[CHAR_Y] = s.y;
        c->data[CHAR_DIR] = s.dir;
    }
    Chara* a = nullptr;
    Chara* b = nullptr;
};

// NPC_isFacingTarget and NPC_isInFrontOf are one test.
TEST_F(NpcPosition, FacingTargetAndInFrontOf) {
    // The target has to lie on the straight line of the looker's direction, between 1 and n cells
    // ahead. With direction 1 from (20,20), the cell (22,18) is two steps along the diagonal,
    // while (21,18) is on no line at all. Direction 10 counts as 10 & 7 = 2. In the last case the
    // cells are 4294967295 apart, which is more than an int can hold, so the difference must not
    // wrap into a small number.
    struct Case {
        Spot looker, target;
        int n, expected;
        const char* what;
    } cases[] = {
        {{0, kFloorA, 20, 20, 2}, {0, kFloorA, 20, 20, 0}, 1, 0, "same cell"},
        {{0, kFloorA, 20, 20, 2}, {0, kFloorA, 21, 20, 0}, 1, 1, "one ahead"},
        {{0, kFloorA, 20, 20, 2}, {0, kFloorA, 22, 20, 0}, 1, 0, "beyond n"},
        {{0, kFloorA, 20, 20, 2}, {0, kFloorA, 22, 20, 0}, 2, 1, "two ahead"},
        {{0, kFloorA, 20, 20, 1}, {0, kFloorA, 22, 18, 0}, 2, 1, "on the diagonal"},
        {{0, kFloorA, 20, 20, 1}, {0, kFloorA, 22, 20, 0}, 2, 0, "off the diagonal"},
        {{0, kFloorA, 20, 20, 1}, {0, kFloorA, 21, 18, 0}, 2, 0, "knight's move"},
        {{0, kFloorA, 20, 20, 2}, {0, kFloorA, 19, 20, 0}, 5, 0, "behind"},
        {{0, kFloorA, 20, 20, 4}, {0, kFloorA, 20, 23, 0}, 3, 1, "down three"},
        {{0, kFloorA, 20, 20, 2}, {0, kFloorA, 21, 20, 0}, 0, 0, "n = 0"},
        {{0, kFloorA, 20, 20, 2}, {0, kFloorA, 21, 20, 0}, -3, 0, "negative n"},
        {{0, kFloorA, 20, 20, 2}, {0, kFloorB, 21, 20, 0}, 1, 0, "another floor"},
        {{0, kFloorA, 20, 20, 2}, {1, kFloorA, 21, 20, 0}, 1, 0, "another map set"},
        {{0, kFloorA, 20, 20, 10}, {0, kFloorA, 21, 20, 0}, 1, 1, "low three bits of the direction"},
        {{0, kFloorA, 20, 20, 0}, {0, kFloorA, 20, 0, 0}, INT_MAX, 1, "far ahead, huge n"},
        {{0, kFloorA, 20, 20, 0}, {0, kFloorA, 21, 0, 0}, INT_MAX, 0, "far, one column off"},
        {{0, kFloorA, INT_MIN, 0, 2}, {0, kFloorA, INT_MAX, 0, 0}, INT_MAX, 0, "farther than any n"},
    };
    // Both functions get the same case, so a change to one that is not made to the other shows up
    // here.
    for (const Case& c : cases) {
        put(a, c.looker);
        put(b, c.target);
        EXPECT_EQ(NPC_isFacingTarget(a, b, c.n), c.expected) << c.what;
        EXPECT_EQ(NPC_isInFrontOf(a, b, c.n), c.expected) << c.what;
    }
    EXPECT_EQ(NPC_isFacingTarget(nullptr, b, 1), 0);
    EXPECT_EQ(NPC_isFacingTarget(a, nullptr, 1), 0);
}

TEST_F(NpcPosition, FaceToFace) {
    // On top of the facing rule the target has to look back, in the direction four steps around: 2
    // is answered by 6, and 3 by 7. A target direction of 15 counts as 15 & 7 = 7 and passes on
    // the diagonal.
    struct Case {
        Spot looker, target;
        int n, expected;
        const char* what;
    } cases[] = {
        {{0, kFloorA, 20, 20, 2}, {0, kFloorA, 21, 20, 6}, 1, 1, "adjacent, looking back"},
        {{0, kFloorA, 20, 20, 2}, {0, kFloorA, 22, 20, 6}, 2, 1, "two apart, looking back"},
        {{0, kFloorA, 20, 20, 2}, {0, kFloorA, 22, 20, 6}, 1, 0, "two apart, n = 1"},
        {{0, kFloorA, 20, 20, 2}, {0, kFloorA, 21, 20, 0}, 1, 0, "target looks sideways"},
        {{0, kFloorA, 20, 20, 2}, {0, kFloorA, 21, 20, 2}, 1, 0, "target looks away"},
        {{0, kFloorA, 20, 20, 3}, {0, kFloorA, 22, 22, 7}, 2, 1, "on the diagonal"},
        {{0, kFloorA, 20, 20, 3}, {0, kFloorA, 22, 22, 15}, 2, 1, "target's low three bits"},
        {{0, kFloorA, 20, 20, 0}, {0, kFloorA, 21, 20, 6}, 1, 0, "looker looks away"},
        {{0, kFloorA, 20, 20, 2}, {0, kFloorA, 20, 20, 6}, 1, 0, "same cell"},
        {{0, kFloorA, 20, 20, 2}, {0, kFloorB, 21, 20, 6}, 1, 0, "another floor"},
        {{0, kFloorA, 20, 20, 2}, {0, kFloorA, 21, 20, 6}, 0, 0, "n = 0"},
    };
    for (const Case& c : cases) {
        put(a, c.looker);
        put(b, c.target);
        EXPECT_EQ(NPC_isFaceToFace(a, b, c.n), c.expected) << c.what;
    }
    EXPECT_EQ(NPC_isFaceToFace(nullptr, b, 1), 0);
}

TEST_F(NpcPosition, Distance) {
    // The distance is the larger of the two axis differences: from (20,20) to (23,15) they are 3
    // and 5, giving 5. Another floor or map set gives INT_MAX, so a test for "at most n cells"
    // fails without a separate check.
    struct Case {
        Spot first, second;
        int expected;
        const char* what;
    } cases[] = {
        {{0, kFloorA, 20, 20, 0}, {0, kFloorA, 20, 20, 0}, 0, "same cell"},
        {{0, kFloorA, 20, 20, 0}, {0, kFloorA, 23, 15, 0}, 5, "larger of the two"},
        {{0, kFloorA, 20, 20, 0}, {0, kFloorA, 13, 22, 0}, 7, "negative differences"},
        {{0, kFloorA, 20, 20, 0}, {0, kFloorB, 20, 20, 0}, INT_MAX, "another floor"},
        {{0, kFloorA, 20, 20, 0}, {2, kFloorA, 20, 20, 0}, INT_MAX, "another map set"},
        {{0, kFloorA, INT_MIN, 0, 0}, {0, kFloorA, INT_MAX, 0, 0}, INT_MAX, "kept within the int range"},
    };
    for (const Case& c : cases) {
        put(a, c.first);
        put(b, c.second);
        EXPECT_EQ(NPC_getDistance(a, b), c.expected) << c.what;
        // The order of the two characters must not matter, so each case is measured both ways.
        EXPECT_EQ(NPC_getDistance(b, a), c.expected) << c.what;
    }
    EXPECT_EQ(NPC_getDistance(nullptr, b), INT_MAX);
}

TEST_F(NpcPosition, RelativeDirection) {
    // Just the sign of each difference counts, not its size: (21,30) seen from (20,20) is 1 across
    // and 10 down and still gives the diagonal 3.
    struct Case {
        int bx, by, expected;
    } cases[] = {
        {19, 19, 7}, {20, 10, 0}, {25, 15, 1}, {10, 20, 6}, {30, 20, 2},
        {19, 21, 5}, {20, 21, 4}, {21, 30, 3}, {20, 20, 5},  // the same cell: a's own direction
    };
    put(a, {0, kFloorA, 20, 20, 5});
    for (const Case& c : cases) {
        put(b, {0, kFloorB, c.bx, c.by, 0});  // the floor does not matter
        EXPECT_EQ(NPC_getRelativeDir(a, b), c.expected) << c.bx << "," << c.by;
    }
    // 13 & 7 = 5, so the own direction is cut to its low three bits before it is returned.
    a->data[CHAR_DIR] = 13;
    put(b, {0, kFloorA, 20, 20, 0});
    EXPECT_EQ(NPC_getRelativeDir(a, b), 5);

    // Only characters in use of the character table.
    put(b, {0, kFloorA, 30, 20, 0});
    // This record lies outside the table, and setting its use flag does not make it acceptable.
    Chara stray{};
    stray.data[CHAR_USE] = 1;
    EXPECT_EQ(NPC_getRelativeDir(&stray, b), 0);
    EXPECT_EQ(NPC_getRelativeDir(a, &stray), 0);
    EXPECT_EQ(NPC_getRelativeDir(a, nullptr), 0);
    b->data[CHAR_USE] = 0;
    EXPECT_EQ(NPC_getRelativeDir(a, b), 0);
}

TEST_F(NpcPosition, NearAndFacing) {
    // There are two ways to pass: within one cell, whatever the directions, or face to face at up
    // to two cells. A diagonal neighbour counts as one cell, and the same cell passes as well.
    // Both ways need the same floor.
    struct Case {
        Spot player, npc;
        int expected;
        const char* what;
    } cases[] = {
        {{0, kFloorA, 20, 20, 2}, {0, kFloorA, 22, 20, 6}, 1, "face to face two cells apart"},
        {{0, kFloorA, 20, 20, 2}, {0, kFloorA, 22, 20, 0}, 0, "two cells, the NPC looks away"},
        {{0, kFloorA, 20, 20, 2}, {0, kFloorA, 23, 20, 6}, 0, "face to face three cells apart"},
        {{0, kFloorA, 20, 20, 0}, {0, kFloorA, 21, 21, 0}, 1, "next to it, neither looking"},
        {{0, kFloorA, 20, 20, 0}, {0, kFloorA, 20, 20, 0}, 1, "on its cell"},
        {{0, kFloorA, 20, 20, 0}, {0, kFloorB, 21, 20, 0}, 0, "next to it on another floor"},
    };
    for (const Case& c : cases) {
        put(a, c.player);
        put(b, c.npc);
        EXPECT_EQ(NPC_isNearAndFacing(a, b), c.expected) << c.what;
    }
}

}  // namespace

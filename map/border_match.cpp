// The edge matching of generated floors: from a cell and its eight neighbours, the image that joins
// two kinds of ground or a wall to its neighbours. Reads only the border tables and the calling
// thread's generator, so the dungeon workers and the main thread may run it at once.

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "core/random.h"
#include "core/util.h"
#include "map/dungeon_conf.h"

namespace {

constexpr int kWallSetSpan = 15;  // images of one wall set from its base
constexpr int kWallSetValues = 20;
constexpr int kListEntries = 50;
constexpr int kResultMax = 65535;  // larger answers are no image and are refused

// Offset of the wall image within its set, by the mask of neighbours in the set (up 1, left 2,
// right 4, down 8).
constexpr int kWallOffsets[16] = {0, 7, 9, 4, 8, 2, 1, 13, 6, 0, 3, 10, 5, 11, 12, 14};

bool holdsNumber(const std::string& line, int n) {
    char text[24];
    std::snprintf(text, sizeof text, ",%d,", n);
    return line.find(text) != std::string::npos;
}

// True when the line holds one of image, image - 1, ..., image - 14.
bool inWallSet(const std::string& line, int image) {
    for (int i = 0; i < kWallSetSpan; ++i)
        if (holdsNumber(line, image - i)) return true;
    return false;
}

bool wallSetAnswer(int32_t block[9], int& result) {
    const int centre = block[BORDER_CENTRE];
    const std::string* set = nullptr;
    for (const std::string& line : BorderWallSets)
        if (inWallSet(line, centre)) {
            set = &line;
            break;
        }
    if (!set) return false;
    int mask = 0;
    if (inWallSet(*set, block[BORDER_UP])) mask |= 1;
    if (inWallSet(*set, block[BORDER_LEFT])) mask |= 2;
    if (inWallSet(*set, block[BORDER_RIGHT])) mask |= 4;
    if (inWallSet(*set, block[BORDER_DOWN])) mask |= 8;
    int values[kWallSetValues];
    int n = 0;
    for (size_t p = set->find(','); p != std::string::npos && n < kWallSetValues; p = set->find(',', p + 1))
        values[n++] = UTIL_atoiClamped(set->c_str() + p + 1);
    // A line of fewer than three values would leave no room to draw; draw among what it has then, less
    // the empty field after the comma the reader adds, which is no base.
    if (n < 3 && n > 0 && set->back() == ',') --n;
    const int upper = n == kWallSetValues ? kWallSetValues - 3 : (n >= 3 ? n - 3 : n - 1);
    const int d = UTIL_random(0, upper < 0 ? 0 : upper);
    if (mask == 0 || n == 0) {
        result = centre;
        return true;
    }
    const long long answer = static_cast<long long>(values[d]) + kWallOffsets[mask];
    if (answer < 0 || answer > kResultMax) {
        result = centre;
        return true;
    }
    result = static_cast<int>(answer);
    block[BORDER_CENTRE] = result;
    return true;
}

int corner(int image, int c) {
    if (image < 0 || image >= BORDER_IMAGES) return 0;
    return BorderCornerTable[image][c];
}

int max4(int a, int b, int c, int d) {
    const int ab = a > b ? a : b;
    const int cd = c > d ? c : d;
    return ab > cd ? ab : cd;
}

// Pattern and pair order by the corners that hold the larger kind (TL 1, TR 2, BL 4, BR 8); k -1 for
// arrangements no list fits.
struct PatternChoice {
    int k;
    bool highFirst;  // A = H, B = L; else A = L, B = H
};
constexpr PatternChoice kByHighCorners[16] = {
    {-1, false}, {2, false},  {10, true}, {1, false}, {4, false}, {3, false}, {-1, false}, {6, true},
    {9, true},   {-1, false}, {7, false}, {8, false}, {5, false}, {0, true},  {11, false}, {-1, false},
};

const char* tileList(int a, int b, int k) {
    return BorderTileLists[a - 1][b - 1][k];
}
const char* linkText(int p, int q) {
    return BorderLinkTable[p - 1][q - 1];
}
int linkField(int p, int q, int n) {
    return MAP_autodungeon_getBorderValue(linkText(p, q), n);
}

bool textIn(int image, const char* list) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", image);
    return std::strstr(list, text) != nullptr;
}

// The image a link rule gives for pattern k (which may be out of range), or none when no rule holds.
std::optional<int> linkAnswer(int k, int a, int b, const int32_t block[9]) {
    const int r = block[BORDER_RIGHT];
    const int d = block[BORDER_DOWN];
    const int u = block[BORDER_UP];
    const int lf = block[BORDER_LEFT];
    switch (k) {
        case 6: {
            if (linkText(a, b)[0] == '\0') return std::nullopt;
            const bool holds =
                (corner(d, 3) != a && corner(d, 3) == corner(r, 1) && corner(d, 2) != corner(d, 3) &&
                 corner(d, 2) == corner(r, 2) && corner(d, 2) == corner(r, 3)) ||
                (d == linkField(a, b, 4) && (textIn(r, tileList(b, a, 2)) || textIn(r, tileList(b, a, 3)) ||
                                             textIn(r, tileList(b, a, 10))));
            if (holds && linkField(a, b, 1) > 0) return linkField(a, b, 2);
            return std::nullopt;
        }
        case 11: {
            if (linkText(b, a)[0] == '\0') return std::nullopt;
            const bool holds =
                (corner(lf, 3) != b && corner(lf, 3) == corner(u, 1) && corner(lf, 0) != corner(lf, 3) &&
                 corner(lf, 0) == corner(u, 0) && corner(lf, 0) == corner(u, 3)) ||
                (u == linkField(b, a, 3) && (textIn(lf, tileList(b, a, 6)) || textIn(lf, tileList(b, a, 5)) ||
                                             textIn(lf, tileList(b, a, 10))));
            if (holds && linkField(b, a, 1) > 0) return linkField(b, a, 1);
            return std::nullopt;
        }
        case 7: {
            if (linkText(b, a)[0] == '\0') return std::nullopt;
            const bool holds = (corner(d, 3) != a && corner(d, 3) == corner(u, 0) &&
                                corner(d, 2) == corner(u, 2) && corner(d, 3) != corner(d, 2) &&
                                corner(u, 2) == corner(u, 1) && corner(u, 2) == corner(u, 3)) ||
                               (d == linkField(b, a, 1) && textIn(u, tileList(a, b, 6)));
            if (holds && linkField(b, a, 1) > 0) return linkField(b, a, 3);
            return std::nullopt;
        }
        case 1: {
            if (linkText(b, a)[0] == '\0') return std::nullopt;
            const bool holds = (corner(lf, 3) != a && corner(lf, 3) == corner(r, 2) &&
                                corner(lf, 0) == corner(r, 0) && corner(lf, 3) != corner(lf, 0) &&
                                corner(r, 0) == corner(r, 1) && corner(r, 0) == corner(r, 3)) ||
                               (lf == linkField(b, a, 2) && textIn(r, tileList(a, b, 2)));
            if (holds && linkField(b, a, 1) > 0) return linkField(b, a, 4);
            return std::nullopt;
        }
        default:
            return std::nullopt;
    }
}

int listAnswer(const char* list, int centre) {
    int entries[kListEntries];
    int n = 0;
    for (const char* p = std::strchr(list, ','); p && n < kListEntries; p = std::strchr(p + 1, ','))
        entries[n++] = UTIL_atoiClamped(p + 1);
    // The draw is made even for an empty list, so the floor's later draws stay in their places.
    const int e = UTIL_random(0, n - 1);
    if (n == 0) return centre;
    return entries[e] == 0 ? centre : entries[e];
}

int refuseOutOfRange(int answer, int centre) {
    return answer < 0 || answer > kResultMax ? centre : answer;
}

}  // namespace

int MAP_autodungeon_selectBorderTile(int32_t block[9]) {
    int result;
    if (wallSetAnswer(block, result)) return result;
    const int centre = block[BORDER_CENTRE];
    const int tl = max4(corner(block[BORDER_UPLEFT], 0), corner(block[BORDER_UP], 1),
                        corner(block[BORDER_LEFT], 3), corner(centre, 2));
    const int tr = max4(corner(block[BORDER_UP], 0), corner(block[BORDER_UPRIGHT], 1),
                        corner(block[BORDER_RIGHT], 2), corner(centre, 3));
    const int bl = max4(corner(block[BORDER_LEFT], 0), corner(block[BORDER_DOWNLEFT], 3),
                        corner(block[BORDER_DOWN], 2), corner(centre, 1));
    const int br = max4(corner(block[BORDER_RIGHT], 1), corner(block[BORDER_DOWN], 3),
                        corner(block[BORDER_DOWNRIGHT], 2), corner(centre, 0));
    if (corner(centre, 0) == 0) return centre;
    if (tl == 0 || tr == 0 || bl == 0 || br == 0) return centre;
    const int high = max4(tl, tr, bl, br);
    int low = high;
    for (int v : {tl, tr, bl, br})
        if (v < low) low = v;
    for (int v : {tl, tr, bl, br})
        if (v != low && v != high) return centre;  // three or more kinds meet
    int k;
    int a;
    int b;
    if (low == high) {
        k = BORDER_PLAIN_LIST;
        a = b = high;
    } else {
        const int mask =
            (tl == high ? 1 : 0) | (tr == high ? 2 : 0) | (bl == high ? 4 : 0) | (br == high ? 8 : 0);
        const PatternChoice choice = kByHighCorners[mask];
        if (choice.k < 0) return centre;
        k = choice.k;
        a = choice.highFirst ? high : low;
        b = choice.highFirst ? low : high;
    }
    if (const std::optional<int> linked = linkAnswer(k, a, b, block))
        return refuseOutOfRange(*linked, centre);
    return refuseOutOfRange(listAnswer(tileList(a, b, k), centre), centre);
}

// The carving both maze generators share: rooms, corridors until every room is joined, walls, fill,
// border matching and room objects, all written into one grid.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/console.h"
#include "core/random.h"
#include "core/util.h"
#include "map/dungeon_conf.h"
#include "map/map_floor.h"
#include "map/maze.h"
#include "map/script_floor.h"

namespace {

// Carves a maze layout into the tile and object layers of one grid, where tile 0 means solid
// ground not yet carved. MAZE_carve runs the steps in a fixed order, because walls look for the
// zeros that the fill then replaces and matching needs the finished images. Rooms come first in
// the record table and corridors are appended behind them, so a corridor can itself be the start
// or target of a later one. The random sources and limits come from MazeSettings;
// MAZE_buildScriptFloor wraps the carving for map set 5 and adds room objects last.
constexpr const char* kUnitMaze = "map/autodungeon";
// Tile of a cell a placed object covers, so that later objects of the same record cannot overlap it;
// no image has this number.
constexpr uint16_t kOccupied = 0xffff;

int scriptUniform(int a, int b) {
    return UTIL_random(a, b);
}
int scriptFrom3(int n) {
    return UTIL_random(3, n);
}
int scriptCoin(int n) {
    return UTIL_random(0, n);
}

// Bounds-checked access to the grid's two layers, so that callers may probe or paint across the
// edge without testing coordinates themselves.
struct Layer {
    MazeGrid* g;
    bool in(int x, int y) const { return x >= 0 && y >= 0 && x < g->width && y < g->height; }
    // Cells off the grid read as solid.
    int tile(int x, int y) const { return in(x, y) ? g->tile[y * g->width + x] : 0; }
    int obj(int x, int y) const { return in(x, y) ? g->obj[y * g->width + x] : 0; }
    // A negative tile or object leaves that layer as it is, which is how callers change one layer
    // alone and why a negative wall image draws nothing. Cells off the grid are skipped, and
    // values are cut to 16 bits.
    void set(int x, int y, int tile, int obj) const {
        if (!in(x, y)) return;
        if (tile >= 0) g->tile[y * g->width + x] = static_cast<uint16_t>(tile);
        if (obj >= 0) g->obj[y * g->width + x] = static_cast<uint16_t>(obj);
    }
};

// Saturates instead of wrapping, so that an extreme room bound cannot turn into a plausible
// coordinate.
int clampInt(int64_t v) {
    return static_cast<int>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

void fillRect(MazeGrid* g, const MazeRoom& r, int tile) {
    Layer l{g};
    for (int y = r.y; y < r.y + r.height; ++y)
        for (int x = r.x; x < r.x + r.width; ++x) l.set(x, y, tile, -1);
}

// A full list drops the link without a word. Each corridor is a new record and links once to
// either end, so the list, as long as the larger table, has room for them all.
void addLink(MazeRoom& r, int to) {
    if (r.linkCount < MAZE_LINK_MAX) r.links[r.linkCount++] = to;
}

// Candidate lists of the corridor search, sized from the grid once per joining.
thread_local std::vector<int> t_widths;
thread_local std::vector<int> t_positions;
thread_local std::vector<int> t_near;

}  // namespace

// The values are positional and must follow the field order of MazeSettings: draws, turns,
// capacity, script flag, id to print.
MazeSettings MAZE_dungeonSettings(int cfgId) {
    return MazeSettings{UTIL_randomMinstd,
                        MAP_autodungeon_randomFrom3,
                        MAP_autodungeon_random,
                        20,
                        MAZE_DUNGEON_ROOMS,
                        0,
                        cfgId};
}

MazeSettings MAZE_scriptSettings() {
    return MazeSettings{scriptUniform, scriptFrom3, scriptCoin, 30, MAZE_SCRIPT_ROOMS, 1, -1};
}

int MAP_autodungeon_random(int n) {
    // Returning without a draw leaves the generator's state unmoved; an extra draw here would
    // shift every later result of a seeded run.
    if (n == 0) return 0;
    return n > 0 ? UTIL_randomMinstd(0, n) : UTIL_randomMinstd(n, 0);
}

int MAP_autodungeon_randomFrom3(int n) {
    if (n == 3) return 3;
    return UTIL_randomMinstd(3, n);
}

// ---- rooms ----------------------------------------------------------------------------------------

int MAZE_placeRooms(const MazeParams* p, MazeGrid* g, MazeRoom* rooms, const MazeSettings& s) {
    // Makes up to ten tries per turn and places at most one room in it, so no more than s.turns
    // rooms come out, and possibly none. The rooms are left at the front of the table, and their
    // number is also stored in the grid for the joining that follows.
    Layer l{g};
    const int W = g->width, H = g->height;
    int count = 0;
    for (int turn = 0; turn < s.turns && count < s.capacity - 1; ++turn) {
        for (int attempt = 0; attempt < 10; ++attempt) {
            const int w = s.uniform(p->roomWidthMin, p->roomWidthMax);
            const int h = s.uniform(p->roomHeightMin, p->roomHeightMax);
            // Script bounds may be any 32-bit value: the sums are taken wide.
            const int x = std::max(3, s.from3(clampInt(int64_t{W} - w - 3)));
            // The upper bound keeps three cells free behind the room: with H = 40 and h = 10, y is
            // drawn from 3 to 27, and 27 + 10 + 3 = 40. A bound below 3 is lifted back to 3 and
            // then fails the next test.
            const int y = std::max(3, s.from3(clampInt(int64_t{H} - h - 3)));
            // The position already respects the margin wherever one exists, so this catches sizes
            // that cannot fit. It ends the whole turn, unlike a collision, which uses up one try.
            if (w < 1 || h < 1 || int64_t{x} + w + 3 > W || int64_t{y} + h + 3 > H) break;
            bool clear = true;
            // The tested area reaches three cells beyond the room on all sides, so two rooms keep
            // at least three solid cells between them. Beside a room on columns 10 to 14, the next
            // one can start at column 18 at the earliest.
            for (int cy = y - 3; cy < y + h + 3 && clear; ++cy)
                for (int cx = x - 3; cx < x + w + 3; ++cx)
                    if (l.tile(cx, cy) != 0) {
                        clear = false;
                        break;
                    }
            if (!clear) continue;
            MazeRoom& r = rooms[count++];
            std::memset(&r, 0, sizeof r);
            r.x = x;
            r.y = y;
            r.width = w;
            r.height = h;
            // Painted at once, because the clear test of later tries recognises a room by its
            // non-zero tiles.
            fillRect(g, r, p->floorTile);
            break;
        }
    }
    g->recordCount = count;
    return count;
}

// ---- corridors ------------------------------------------------------------------------------------

int MAZE_findCorridor(const MazeParams* p, const MazeGrid* g, const MazeRoom* rooms, int count, int a,
                      int phase, const MazeSettings& s, MazeRoom* corridor, int* dir) {
    (void)s;
    // Sends a band of corridor width out from the sides of record `a`, trying sides, widths and
    // positions in random order, and takes the first band that meets an acceptable record. The
    // grid and the table are not changed: the caller decides whether the proposed rectangle is
    // added. In phase 2 a target must not be marked `expanded`.
    const MazeRoom& r = rooms[a];
    const int W = g->width, H = g->height;
    // A record's side is no longer than the grid, so buffers of this size hold all widths and
    // positions of one side. They grow when needed and are not shrunk.
    const size_t need = static_cast<size_t>(std::max(W, H)) + 2;
    if (t_widths.size() < need) t_widths.resize(need);
    if (t_positions.size() < need) t_positions.resize(need);
    if (t_near.size() < static_cast<size_t>(count) + 1) t_near.resize(static_cast<size_t>(count) + 1);
    int* near = t_near.data();
    int order[4] = {0, 1, 2, 3};
    // Ten random swaps mix the four directions: 0 up, 1 right, 2 down, 3 left, the same numbers
    // that index sideUsed.
    for (int i = 0; i < 10; ++i) {
        const int u = UTIL_randomTo(3), v = UTIL_randomTo(3);
        std::swap(order[u], order[v]);
    }
    for (const int d : order) {
        const bool vertical = d == 0 || d == 2;  // the walk runs along y
        const int L = vertical ? r.width : r.height;
        const int start = vertical ? r.x : r.y;
        // A side of one or two cells would leave no widths to try, so narrow corridors are not
        // extended from their short ends.
        if (L <= 2 || static_cast<size_t>(L) > need) continue;
        const int nWidths = L - 2;
        int* widths = t_widths.data();
        // A side of 7 with corridorWidth 3 offers the widths 3 to 7. With corridorWidth 4 the list
        // is 4 to 8, and the 8 is dropped below because it exceeds the side.
        for (int i = 0; i < nWidths; ++i) widths[i] = p->corridorWidth + i;
        UTIL_shuffleInts(nWidths, widths, nWidths);
        for (int wi = 0; wi < nWidths; ++wi) {
            const int cw = widths[wi];
            if (cw < 1 || cw > L) continue;
            // Number of places where the band still lies wholly within the side: for a side of 7
            // cells from 10 and a band of 3, the starts 10 to 14.
            const int nPos = L - cw + 1;
            int* pos = t_positions.data();
            for (int j = 0; j < nPos; ++j) pos[j] = start + j;
            for (int k = 0; k < nPos; ++k) {
                const int u = UTIL_randomTo(L - cw), v = UTIL_randomTo(L - cw);
                std::swap(pos[u], pos[v]);
            }
            for (int pi = 0; pi < nPos; ++pi) {
                const int band = pos[pi];
                int v, step, stop;  // walk lines v, v + step, ... while v != stop
                switch (d) {
                    case 0:
                        v = r.y - 1, step = -1, stop = 0;
                        break;
                    case 3:
                        v = r.x - 1, step = -1, stop = 0;
                        break;
                    case 2:
                        v = r.y + r.height + 1, step = 1, stop = H;
                        break;
                    default:
                        v = r.x + r.width + 1, step = 1, stop = W;
                        break;
                }
                // Only records whose span across the walk meets the band or its flanking lines can stop
                // the walk; lines that none of them covers are passed over.
                int nNear = 0;
                for (int k = 0; k < count; ++k) {
                    const MazeRoom& o = rooms[k];
                    const int across0 = vertical ? o.x : o.y,
                              across1 = across0 + (vertical ? o.width : o.height);
                    // For a band of 3 starting at 10, cells 9 to 13 count: the band itself plus
                    // one flanking cell on either side. A record ending at 8 or starting at 14 is
                    // left out.
                    if (across1 > band - 1 && across0 <= band + cw) near[nNear++] = k;
                }
                const int firstLine = v;
                while (step < 0 ? v > stop : v < stop) {
                    int jump = stop;  // nearest line ahead that a near record covers
                    bool covered = false;
                    for (int n = 0; n < nNear && !covered; ++n) {
                        const MazeRoom& o = rooms[near[n]];
                        const int along0 = vertical ? o.y : o.x,
                                  along1 = along0 + (vertical ? o.height : o.width);
                        if (v >= along0 && v < along1)
                            covered = true;
                        else if (step > 0 && along0 > v)
                            jump = std::min(jump, along0);
                        else if (step < 0 && along1 - 1 < v)
                            jump = std::max(jump, along1 - 1);
                    }
                    if (!covered) {
                        v = jump;
                        continue;
                    }
                    const bool first = v == firstLine;
                    // A hit on the first line cannot be a target; going up or left it would give a
                    // corridor of length 0.
                    if (!first) {
                        int target = -1;
                        for (int n = 0; n < nNear; ++n) {
                            const int k = near[n];
                            const MazeRoom& o = rooms[k];
                            const int along0 = vertical ? o.y : o.x,
                                      along1 = along0 + (vertical ? o.height : o.width);
                            const int across0 = vertical ? o.x : o.y,
                                      across1 = across0 + (vertical ? o.width : o.height);
                            if (v < along0 || v >= along1) continue;
                            if (across1 <= band || across0 >= band + cw) continue;
                            // The shared stretch must be at least one corridor width. A band on 10
                            // to 14 against a record on 12 to 20 shares three cells, enough for
                            // corridorWidth 3 but not for 4.
                            const int overlap = std::min(band + cw, across1) - std::max(band, across0);
                            if (overlap >= p->corridorWidth && !(phase == 2 && o.expanded)) target = k;
                            // The first record in table order that lies in the band on this line
                            // settles the question, whether or not it was accepted.
                            break;
                        }
                        if (target >= 0) {
                            std::memset(corridor, 0, sizeof *corridor);
                            // The rectangle covers the gap alone and neither record's cells. Going
                            // up from r.y = 20 to a target whose last row is 12, it starts at row
                            // 13 and is 7 high, rows 13 to 19.
                            switch (d) {
                                case 0:
                                    corridor->x = band, corridor->y = v + 1, corridor->width = cw,
                                    corridor->height = r.y - (v + 1);
                                    break;
                                case 2:
                                    corridor->x = band, corridor->y = r.y + r.height, corridor->width = cw,
                                    corridor->height = v - (r.y + r.height);
                                    break;
                                case 3:
                                    corridor->x = v + 1, corridor->y = band, corridor->width = r.x - (v + 1),
                                    corridor->height = cw;
                                    break;
                                default:
                                    corridor->x = r.x + r.width, corridor->y = band,
                                    corridor->width = v - (r.x + r.width), corridor->height = cw;
                                    break;
                            }
                            *dir = d;
                            return target;
                        }
                    }
                    // A record beside the band on this line ends this position, so that the
                    // corridor does not run directly along it. This must come after the target
                    // test, because a target wider than the band covers the flanking cells too.
                    bool flanked = false;
                    for (int n = 0; n < nNear && !flanked; ++n) {
                        const MazeRoom& o = rooms[near[n]];
                        const int along0 = vertical ? o.y : o.x,
                                  along1 = along0 + (vertical ? o.height : o.width);
                        const int across0 = vertical ? o.x : o.y,
                                  across1 = across0 + (vertical ? o.width : o.height);
                        if (v < along0 || v >= along1) continue;
                        const int left = band - 1, right = band + cw;
                        if ((left >= across0 && left < across1) || (right >= across0 && right < across1))
                            flanked = true;
                    }
                    if (flanked) break;
                    v += step;
                }
            }
        }
    }
    return -1;
}

// ---- joining --------------------------------------------------------------------------------------

namespace {

// Appends the corridor between records a and k; false when the table would overflow.
bool appendCorridor(const MazeParams* p, MazeGrid* g, MazeRoom* rooms, const MazeSettings& s, int a, int k,
                    const MazeRoom& found, int d) {
    // The corridor is entered in the table, linked both ways and painted in one go, so that the
    // next search sees it as a record and the wall step sees its cells. On overflow nothing has
    // been changed yet.
    const int count = g->recordCount;
    // The last record of the table stays unused: with a capacity of 1030 the corridor that would
    // be number 1030 is refused.
    if (count + 1 > s.capacity - 1) {
        CONSOLE_printf("%s:%d roomcount over cfgid[%d]\n", kUnitMaze, __LINE__, s.cfgId);
        return false;
    }
    MazeRoom& c = rooms[count];
    c = found;
    c.linkCount = 0;
    addLink(c, a);
    addLink(c, k);
    // The opposite side: a corridor leaving the top (0) of `a` enters the bottom (2) of `k`. The
    // sideUsed marks set here later keep chooseSide from cutting a notch across the opening.
    const int back = (d + 2) % 4;
    c.sideUsed[d] = 1;
    c.sideUsed[back] = 1;
    addLink(rooms[a], count);
    rooms[a].sideUsed[d] = 1;
    addLink(rooms[k], count);
    rooms[k].sideUsed[back] = 1;
    g->recordCount = count + 1;
    fillRect(g, c, p->floorTile);
    return true;
}

// Scratch record for the search result, one per thread. A MazeRoom is large, with 1030 link
// entries, and a successful search overwrites it completely.
thread_local MazeRoom t_found;

}  // namespace

// Works in two phases. First, records without a link get a corridor to whatever record they can
// reach, which may leave several separate clusters. Then corridors are added from records marked
// `expanded` to records without the mark, with the connection check repeated after each one, until
// it succeeds or no such corridor can be found.
MazeJoin MAZE_joinRooms(const MazeParams* p, MazeGrid* g, MazeRoom* rooms, const MazeSettings& s) {
    MazeRoom& found = t_found;
    int d = 0;
    for (int i = 0; i < g->recordCount;) {
        if (rooms[i].linkCount != 0) {
            ++i;
            continue;
        }
        const int k = MAZE_findCorridor(p, g, rooms, g->recordCount, i, 1, s, &found, &d);
        if (k < 0) {
            // A record that finds no corridor now is passed over, not given up: the next success
            // starts the scan again.
            ++i;
            continue;
        }
        if (!appendCorridor(p, g, rooms, s, i, k, found, d)) return MAZE_LIMIT_PHASE1;
        // Starts over because the new corridor is a possible target for records that failed
        // earlier. This ends, since each success gives a link to a record that had none, and the
        // corridor itself arrives with two.
        i = 0;
    }
    if (MAP_autodungeon_roomsConnected(g->recordCount, rooms)) return MAZE_JOINED;
    for (;;) {
        bool joined = false;
        for (int j = 0; j < g->recordCount && !joined; ++j) {
            // The marks are read afresh in each round, after the connection check has run on the
            // enlarged table.
            if (!rooms[j].expanded) continue;
            const int k = MAZE_findCorridor(p, g, rooms, g->recordCount, j, 2, s, &found, &d);
            if (k < 0) continue;
            if (!appendCorridor(p, g, rooms, s, j, k, found, d)) return MAZE_LIMIT_PHASE2;
            if (MAP_autodungeon_roomsConnected(g->recordCount, rooms)) return MAZE_JOINED;
            joined = true;
        }
        // No marked record can reach an unmarked one, so further rounds would fare the same; the
        // caller has to draw a new layout.
        if (!joined) return MAZE_RETRY;
    }
}

// ---- walls ----------------------------------------------------------------------------------------

namespace {

// What the previous cell of a side became. The irregular bumps may go on only behind a wall or the
// edge of an opening.
enum CellEnd { END_NONE, END_WALL, END_EDGE, END_CORNER };

// One side of a record as a straight walk, so that the same drawing code serves all four
// directions.
struct SideWalk {
    int side;   // 1 top, 2 right, 3 bottom, 4 left
    int first;  // walk coordinate of the first and last cell
    int last;
    int step;     // along the walk
    int line;     // row or column of the wall
    int inward;   // step of the line into the record
    int outward;  // offset of the outward neighbour from the line
    int image;
    bool horizontal;  // the line is a row
};

// The sides run clockwise, and the last cell of one is the first cell of the next. For a room at
// (5, 5) of 6 by 4: top 5 to 10 on row 5, right 5 to 8 on column 10, bottom 10 to 5 on row 8, left
// 8 to 5 on column 5.
SideWalk sideWalk(const MazeParams* p, const MazeRoom& r, int side) {
    switch (side) {
        case 1:
            return {1, r.x, r.x + r.width - 1, 1, r.y, 1, -1, p->wallTop, true};
        case 2:
            return {2, r.y, r.y + r.height - 1, 1, r.x + r.width - 1, -1, 1, p->wallRight, false};
        case 3:
            return {3, r.x + r.width - 1, r.x, -1, r.y + r.height - 1, -1, 1, p->wallBottom, true};
        default:
            return {4, r.y + r.height - 1, r.y, -1, r.x, 1, -1, p->wallLeft, false};
    }
}

// Draws walls on the outermost cells of a record itself, not around it, so a record loses floor on
// each walled side.
struct WallPainter {
    const MazeParams* p;
    MazeGrid* g;
    const MazeSettings* s;
    Layer l;

    void cell(const SideWalk& w, int t, int line, int* x, int* y) const {
        *x = w.horizontal ? t : line;
        *y = w.horizontal ? line : t;
    }
    // Image 0 makes the cell solid again, and MAZE_fill later treats it like uncarved ground. Any
    // other image stands on a floor tile.
    void wall(const SideWalk& w, int t, int line) const {
        int x, y;
        cell(w, t, line, &x, &y);
        l.set(x, y, w.image ? p->floorTile : 0, w.image);
    }
    void corner(const SideWalk& w, int t, int line) const {
        int x, y;
        cell(w, t, line, &x, &y);
        l.set(x, y, p->wallCorner ? p->floorTile : 0, p->wallCorner);
    }
    // True when at least one of the eight neighbours is solid, the world beyond the grid included.
    // A record's end cell without such a neighbour lies in open floor and needs no corner.
    bool solidAround(int x, int y) const {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if ((dx || dy) && l.tile(x + dx, y + dy) == 0) return true;
        return false;
    }

    // Bump counter and flag of one side.
    int counter = 0;
    // Both values carry over from cell to cell along one side and are reset when a new side
    // begins.
    bool bumping = false;
    // Shifts stretches of the wall one line inward at random. A started bump sets the counter to
    // 1, which covers the next cell without a coin, so it lasts at least two cells; the pause
    // after it does likewise. With coins 1, 0: cells 1 and 2 are shifted, cell 3 ends the bump,
    // cell 4 draws no coin and cell 5 draws again.
    void bump(const SideWalk& w, int t, int line) {
        if (counter < 1) {
            if (s->coin(1) == 1) {
                counter = bumping ? counter - 1 : 1;
                bumping = true;
            } else {
                --counter;
                if (bumping) {
                    counter = 1;
                    bumping = false;
                }
            }
        } else {
            --counter;
        }
        if (!bumping) return;
        int x, y;
        cell(w, t, line, &x, &y);
        // The old wall cell becomes solid before the wall is drawn one line further in; otherwise
        // floor would remain behind the wall.
        l.set(x, y, 0, 0);
        wall(w, t, line + w.inward);
    }

    // A side drawn by the plain rules; `from` replaces the first cell of the walk.
    void plain(const SideWalk& w, int from) {
        counter = 0;
        bumping = false;
        const int n = (w.last - from) * w.step + 1;
        CellEnd prev = END_NONE;
        for (int i = 0; i < n; ++i) {
            const int t = from + i * w.step;
            int x, y;
            cell(w, t, w.line, &x, &y);
            CellEnd now = END_NONE;
            if (i == 0 || i == n - 1) {
                if (solidAround(x, y)) {
                    corner(w, t, w.line);
                    now = END_CORNER;
                }
                prev = now;
                continue;
            }
            int ox, oy;
            cell(w, t, w.line + w.outward, &ox, &oy);
            // Solid ground outside means a wall here. Anything else is an opening to another
            // record.
            if (l.tile(ox, oy) == 0) {
                wall(w, t, w.line);
                now = END_WALL;
                const bool after = prev == END_WALL || prev == END_EDGE || (i == 1 && prev == END_CORNER);
                // Three cells at either end stay straight, so that a bump cannot run into the
                // corner or the adjoining side: on a side of 10 cells, 3 to 6 may shift.
                if (p->irregularWalls && i > 2 && i < n - 3 && after) bump(w, t, w.line);
            } else {
                const int ax = w.horizontal ? ox - 1 : ox, ay = w.horizontal ? oy : oy - 1;
                const int bx = w.horizontal ? ox + 1 : ox, by = w.horizontal ? oy : oy + 1;
                // The two outermost cells of an opening get a corner piece and the ones between
                // stay open. Under a corridor on columns 10 to 14, cells 10 and 14 are marked and
                // 11 to 13 are left alone.
                if (l.tile(ax, ay) == 0 || l.tile(bx, by) == 0) {
                    // Without a corner image the cell stays floor, whereas corner() would turn it
                    // solid and narrow the opening.
                    if (p->wallCorner) l.set(x, y, p->floorTile, p->wallCorner);
                    now = END_EDGE;
                }
            }
            prev = now;
        }
    }

    // The notched side; answers the line its wall ended on.
    int notched(const SideWalk& w, const MazeRoom& r) {
        // Cuts off the corner at the end of this side in random steps. Up to position P the wall
        // runs straight; from there a coin per cell moves it one line inward until it has passed
        // depth D or the side ends. The caller needs the final line, because the next side has to
        // start there.
        counter = 0;
        bumping = false;
        const int n = (w.last - w.first) * w.step + 1;
        int far;
        switch (w.side) {
            case 1:
                far = r.y + r.height;
                break;
            case 3:
                far = r.y;
                break;
            case 2:
                far = r.x;
                break;
            default:
                far = r.x + r.width - 1;
                break;
        }
        const int P = s->uniform(std::min(w.first, w.last) + 2, std::max(w.first, w.last) - 2);
        // For a top side on row 5 of a room 10 high, `far` is 15 and D lies between 7 and 13. With
        // D = 8 the steps stop once the wall is on row 9.
        const int D = s->uniform(std::min(w.line, far) + 2, std::max(w.line, far) - 2);
        const int atP = (P - w.first) * w.step;
        int line = w.line;
        for (int i = 0; i < n; ++i) {
            const int t = w.first + i * w.step;
            const bool passed = w.inward > 0 ? line > D : line < D;
            if (i >= atP && !passed) {
                if (s->coin(1) == 1) {
                    // The rest of the old line becomes solid before the wall moves in. Repeated
                    // for each step, this leaves a staircase whose outside is filled like any
                    // other solid ground.
                    for (int j = i; j < n; ++j) {
                        int x, y;
                        cell(w, w.first + j * w.step, line, &x, &y);
                        l.set(x, y, 0, -1);
                    }
                    line += w.inward;
                }
                wall(w, t, line);
                continue;
            }
            wall(w, t, line);
            // Bumps belong to the straight part alone and keep clear of the first step.
            if (i > 2 && i < atP - 2) bump(w, t, line);
        }
        return line;
    }
};

// Picks a side for the notch, or 0 for none. The notch cuts into the corner shared with the next
// side clockwise, so neither of the two may carry a corridor. With a corridor at the top alone,
// right and bottom qualify, while top and left do not.
int chooseSide(const MazeParams* p, const MazeRoom& r) {
    if (!p->irregularWalls || r.taken || r.width < p->corridorWidth || r.height < p->corridorWidth) return 0;
    int list[4];
    int n = 0;
    for (int side = 1; side <= 4; ++side) {
        const int next = side % 4 + 1;
        if (!r.sideUsed[side - 1] && !r.sideUsed[next - 1]) list[n++] = side;
    }
    if (n == 0) return 0;
    UTIL_shuffleInts(n, list, 2 * n);
    return list[0];
}

}  // namespace

void MAZE_drawWalls(const MazeParams* p, MazeGrid* g, MazeRoom* rooms, const MazeSettings& s) {
    WallPainter painter{p, g, &s, Layer{g}};
    for (int k = 0; k < g->recordCount; ++k) {
        const MazeRoom& r = rooms[k];
        if (r.width < 1 || r.height < 1) continue;
        const int chosen = chooseSide(p, r);
        // The notched side has to come first, since the side after it starts at the line the notch
        // ended on. The fourth side then ends on the notched side's first cell and sets the corner
        // there.
        const int startSide = chosen ? chosen : 1;
        int carry = 0;
        bool haveCarry = false;
        for (int i = 0; i < 4; ++i) {
            const int side = (startSide - 1 + i) % 4 + 1;
            const SideWalk w = sideWalk(p, r, side);
            if (chosen && i == 0) {
                carry = painter.notched(w, r);
                haveCarry = true;
                continue;
            }
            painter.plain(w, haveCarry && i == 1 ? carry : w.first);
        }
    }
}

// ---- fill and matching ----------------------------------------------------------------------------

void MAZE_fill(const MazeParams* p, MazeGrid* g, const MazeSettings& s) {
    // Has to follow the walls, which recognise solid ground by tile 0. The cell order fixes which
    // draw belongs to which cell, so changing it alters seeded layouts.
    for (int x = 0; x < g->width; ++x)
        for (int y = 0; y < g->height; ++y) {
            const int cell = y * g->width + x;
            if (g->tile[cell] != 0) continue;
            g->tile[cell] = static_cast<uint16_t>(p->fillTile);
            // The coin gives 0 to 5, so about one solid cell in six gets the fill object.
            if (s.coin(5) == 0) g->obj[cell] = static_cast<uint16_t>(p->fillObject);
        }
}

namespace {

bool tileRange(int r, const MazeSettings& s) {
    return (r >= 1001 && r <= 9999) || (s.script && r >= 20000 && r <= 29999);
}
bool objRange(int r, const MazeSettings& s) {
    return (r >= 10000 && r <= 19999) || (s.script && r >= 30000 && r <= 39999);
}

}  // namespace

// Replaces images by the border images chosen for their 3 by 3 surroundings, first from the tile
// layer, then from the object layer. Changes are made in place, so cells above and to the left are
// already matched when a block is read. The outermost ring is left out because its blocks would
// reach off the grid.
void MAZE_matchTiles(MazeGrid* g, const MazeSettings& s) {
    const int W = g->width, H = g->height;
    for (int pass = 1; pass <= 2; ++pass) {
        const uint16_t* layer = pass == 1 ? g->tile : g->obj;
        for (int y = 1; y <= H - 2; ++y)
            for (int x = 1; x <= W - 2; ++x) {
                int32_t block[9];
                int n = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) block[n++] = layer[(y + dy) * W + x + dx];
                const int r = MAP_autodungeon_selectBorderTile(block);
                const int cell = y * W + x;
                // The answer's range, not the pass, decides the layer it goes to. A tile found in
                // the object pass takes the object's place; an answer outside both ranges leaves
                // the cell unchanged.
                if (tileRange(r, s)) {
                    g->tile[cell] = static_cast<uint16_t>(r);
                    if (pass == 2) g->obj[cell] = 0;
                } else if (objRange(r, s)) {
                    g->obj[cell] = static_cast<uint16_t>(r);
                }
            }
    }
}

// ---- room objects ---------------------------------------------------------------------------------

namespace {

bool reserved(const MazeParams* p, int x, int y) {
    for (const MazeReservedPoint& rp : p->reservedPoints) {
        // Used points must stand at the front of the list without gaps, as the search stops at the
        // first unused one.
        if (!rp.used) break;
        if (rp.x == x && rp.y == y) return true;
    }
    return false;
}

// A cell an object may stand on or beside: no object and a tile that is plain floor.
bool freeCell(const Layer& l, int x, int y) {
    if (!l.in(x, y) || l.obj(x, y) != 0) return false;
    return MAP_getImageInfo(l.tile(x, y), IMAGEINFO_WALK) == 1;
}

// 1 when all cells of the line are free, 0 when none is, -1 when mixed.
int lineState(const Layer& l, int x, int y, int dx, int dy, int n) {
    int freeCount = 0;
    for (int i = 0; i < n; ++i) freeCount += freeCell(l, x + i * dx, y + i * dy) ? 1 : 0;
    return freeCount == n ? 1 : (freeCount == 0 ? 0 : -1);
}

// Keeps a way past an object that blocks walking. All four diagonal cells must be free, each side
// must be wholly free or wholly blocked, and at least one side of each opposite pair must be free.
// An object may thus stand against one wall, but not span the gap between two.
bool ringFits(const Layer& l, int x0, int y0, int xe, int ye) {
    if (!freeCell(l, x0 - 1, y0 - 1) || !freeCell(l, x0 + xe, y0 - 1) || !freeCell(l, x0 - 1, y0 + ye) ||
        !freeCell(l, x0 + xe, y0 + ye))
        return false;
    const int top = lineState(l, x0, y0 - 1, 1, 0, xe), bottom = lineState(l, x0, y0 + ye, 1, 0, xe);
    const int left = lineState(l, x0 - 1, y0, 0, 1, ye), right = lineState(l, x0 + xe, y0, 0, 1, ye);
    if (top < 0 || bottom < 0 || left < 0 || right < 0) return false;
    if (top == 0 && bottom == 0) return false;
    if (left == 0 && right == 0) return false;
    return true;
}

// Guaranteed groups are handed out first, one per record in table order, which uses up placedHere
// in the caller's parameters. After that one roll decides: with 30 and 50 percent, 1 to 30 gives
// the first group, 31 to 80 the second and 81 to 100 none.
int pickGroup(MazeParams* p, const MazeSettings& s) {
    const int groups = std::min(p->groupCount, MAZE_GROUP_MAX);
    for (int i = 0; i < groups; ++i)
        if (p->objectGroups[i].placedHere > 0) {
            --p->objectGroups[i].placedHere;
            return i;
        }
    int r = s.uniform(1, 100);
    for (int i = 0; i < groups; ++i) {
        if (r <= p->objectGroups[i].percent) return i;
        r -= p->objectGroups[i].percent;
    }
    return -1;
}

}  // namespace

void MAZE_placeRoomObjects(MazeParams* p, MazeGrid* g, MazeRoom* rooms, MazeFootprint* footprints,
                           const MazeSettings& s) {
    // Gives each record at most one group and spreads that group's kinds in turn over random
    // places. The caller's footprint array must hold MAZE_FOOTPRINT_MAX entries and is reused for
    // every record.
    if (p->groupCount <= 0) return;
    Layer l{g};
    for (int k = 0; k < g->recordCount; ++k) {
        const MazeRoom& r = rooms[k];
        const int gi = pickGroup(p, s);
        if (gi < 0) continue;
        MazeObjectGroup& grp = p->objectGroups[gi];
        const int members = std::clamp(grp.memberCount, 0, MAZE_KIND_MAX);
        if (members == 0) continue;
        for (int m = 0; m < members; ++m) {
            const int ki = grp.members[m];
            if (ki < 0 || ki >= MAZE_KIND_MAX) continue;
            MazeObjectKind& kind = p->objectKinds[ki];
            // A value above 100 is a fixed number of tries, so 103 means 3. Otherwise it is a
            // percentage of the record's area: 10 in an 8 by 6 room gives 48 * 10 / 100 = 4.
            int64_t left = kind.value > 100 ? kind.value - 100
                                            : int64_t{r.width} * r.height * kind.value / 100;  // truncated
            if (left > 1000) left = 999;
            kind.remaining = static_cast<int32_t>(left);
        }
        int placed = 0;
        int next = members > 1 ? 1 : 0;
        for (;;) {
            int m = -1;
            for (int i = 0; i < members; ++i) {
                const int c = (next + i) % members;
                const int ki = grp.members[c];
                if (ki >= 0 && ki < MAZE_KIND_MAX && p->objectKinds[ki].remaining > 0) {
                    m = c;
                    break;
                }
            }
            if (m < 0) break;
            next = (m + 1) % members;
            MazeObjectKind& kind = p->objectKinds[grp.members[m]];
            // Counted down before the tests, so a failed try costs as much as a success and the
            // loop ends even when nothing fits.
            --kind.remaining;
            const int xe = kind.xExtent, ye = kind.yExtent;
            // A kind as wide or as high as the record cannot fit at any position, so its remaining
            // tries are dropped together.
            if (xe >= r.width || ye >= r.height) {
                kind.remaining = 0;
                continue;
            }
            if (xe < 1 || ye < 1) continue;
            const int x0 = s.uniform(r.x, r.x + r.width - xe);
            const int y0 = s.uniform(r.y, r.y + r.height - ye);
            bool fits = true;
            for (int cy = y0; cy < y0 + ye && fits; ++cy)
                for (int cx = x0; cx < x0 + xe; ++cx)
                    if (reserved(p, cx, cy) || !freeCell(l, cx, cy)) {
                        fits = false;
                        break;
                    }
            if (!fits) continue;
            if (kind.walkAttr == 0 && !ringFits(l, x0, y0, xe, ye)) continue;
            // The image is anchored at the lower left cell of its area: 2 by 3 cells at (10, 20)
            // put it on (10, 22).
            const int ax = x0, ay = y0 + ye - 1;
            // Tile kinds change that one tile and leave no footprint, so they do not reserve their
            // area.
            if (kind.isTile == 1) {
                l.set(ax, ay, kind.image, -1);
                continue;
            }
            l.set(ax, ay, -1, kind.image);
            for (int cy = y0; cy < y0 + ye; ++cy)
                for (int cx = x0; cx < x0 + xe; ++cx) l.set(cx, cy, kOccupied, -1);
            footprints[placed++] = MazeFootprint{x0, y0, xe, ye};
            if (placed >= MAZE_FOOTPRINT_MAX) break;
        }
        // The occupied marks must not outlive the record; the covered cells return to the plain
        // floor tile.
        for (int i = 0; i < placed; ++i) {
            const MazeFootprint& f = footprints[i];
            for (int cy = f.y; cy < f.y + f.height; ++cy)
                for (int cx = f.x; cx < f.x + f.width; ++cx) l.set(cx, cy, p->floorTile, -1);
        }
    }
}

// ---- one whole carving ----------------------------------------------------------------------------

MazeJoin MAZE_carve(const MazeParams* p, MazeGrid* g, MazeRoom* rooms, const MazeSettings& s) {
    const size_t cells = static_cast<size_t>(g->width) * static_cast<size_t>(g->height);
    for (int attempt = 0; attempt < MAZE_ATTEMPT_MAX; ++attempt) {
        std::memset(g->tile, 0, cells * sizeof(uint16_t));
        std::memset(g->obj, 0, cells * sizeof(uint16_t));
        // Clearing the count is enough for the table, since a record is overwritten completely
        // when it is added.
        g->recordCount = 0;
        MAZE_placeRooms(p, g, rooms, s);
        const MazeJoin j = MAZE_joinRooms(p, g, rooms, s);
        // For the script generator an overflow in the first phase ends the work. The dungeon
        // generator, and either one after a second-phase overflow, tries again with new draws.
        if (j == MAZE_LIMIT_PHASE1 && s.script) return MAZE_LIMIT_PHASE1;
        if (j != MAZE_JOINED) continue;
        MAZE_drawWalls(p, g, rooms, s);
        MAZE_fill(p, g, s);
        MAZE_matchTiles(g, s);
        return MAZE_JOINED;
    }
    // The layers still hold the remains of the last failed attempt here.
    return MAZE_RETRY;
}

// ---- script maze floors ---------------------------------------------------------------------------

namespace {

int imageOf(int value) {
    return value > DUNGEON_IMAGE_OFFSET ? value - DUNGEON_IMAGE_OFFSET : value;
}

// The function's own tables, used only under ScriptFloorBuildLock.
MazeRoom* scriptRooms() {
    static std::vector<MazeRoom> rooms(MAZE_SCRIPT_ROOMS);
    return rooms.data();
}
MazeFootprint g_scriptFootprints[MAZE_FOOTPRINT_MAX];

// Translates a configuration's object entries into kinds and groups. Entries without an image are
// passed over, so kind numbers need not match the entry positions.
void readObjects(const DungeonConfig& c, MazeParams* p) {
    std::memset(p->objectKinds, 0, sizeof p->objectKinds);
    std::memset(p->objectGroups, 0, sizeof p->objectGroups);
    p->groupCount = 0;
    int kinds = 0;
    for (const DungeonObjectKind& o : c.objects) {
        const int image = imageOf(o.image);
        if (image <= 0) continue;
        MazeObjectKind& k = p->objectKinds[kinds];
        k.image = image;
        k.count = o.count;
        k.value = o.value;
        k.group = o.group;
        // Larger images keep the extents 0 from the clearing above, and placement passes over such
        // kinds.
        if (image <= 99999) {
            k.isTile =
                image > 999 && !(image >= 10000 && image <= 19999) && !(image >= 30000 && image <= 39999);
            k.walkAttr = MAP_getImageInfo(image, IMAGEINFO_WALK);
            k.xExtent = MAP_getImageInfo(image, IMAGEINFO_XSIZE);
            k.yExtent = MAP_getImageInfo(image, IMAGEINFO_YSIZE);
        }
        // Equal group numbers above 0 share a group; any other kind gets one of its own.
        int gi = -1;
        if (k.group > 0)
            for (int i = 0; i < MAZE_GROUP_MAX; ++i)
                if (p->objectGroups[i].used && p->objectGroups[i].id == k.group) gi = i;
        if (gi < 0)
            for (int i = 0; i < MAZE_GROUP_MAX && gi < 0; ++i)
                if (!p->objectGroups[i].used) {
                    gi = i;
                    p->objectGroups[i].used = 1;
                    p->objectGroups[i].id = k.group;
                    p->groupCount = std::max(p->groupCount, i + 1);
                }
        // Without a free group the kind number is not advanced, so the next entry reuses the slot.
        if (gi < 0) continue;
        MazeObjectGroup& g = p->objectGroups[gi];
        if (g.memberCount < MAZE_KIND_MAX) g.members[g.memberCount++] = kinds;
        // The group's chance is the highest `count` among its members, not their sum.
        g.percent = std::max(g.percent, k.count);
        ++kinds;
    }
    for (int i = 0; i < p->groupCount; ++i) {
        MazeObjectGroup& g = p->objectGroups[i];
        // Above 100 the excess is a number of records instead of a chance: 103 gives the group to
        // three records for certain and to no others.
        if (g.percent > 100) {
            g.placedHere = g.percent - 100;
            g.percent = 0;
        }
    }
}

}  // namespace

int MAZE_configCount() {
    return DungeonConfigTable ? DungeonConfigNum : 0;
}

int MAZE_findConfig(int cfgId) {
    return MAP_autodungeon_getConfigIndex(cfgId);
}

int MAZE_paramsFromConfig(int index, MazeParams* p, bool withObjects) {
    // The 0 for a bad row can also be a real warp argument, so callers should check the row
    // themselves. Grid size, corridorWidth and irregularWalls are not set here, and without
    // `withObjects` the groups stay as the caller left them.
    if (index < 0 || index >= MAZE_configCount()) return 0;
    const DungeonConfig& c = DungeonConfigTable[index];
    p->floorTile = imageOf(c.mazeImage1);
    p->fillTile = imageOf(c.mazeImage2);
    p->fillObject = imageOf(c.mazeImage3);
    p->wallTop = imageOf(c.mazeImage4);
    // The configuration lists the walls as top, bottom, right, left, which differs from the
    // clockwise order of MazeParams.
    p->wallBottom = imageOf(c.mazeImage5);
    p->wallRight = imageOf(c.mazeImage6);
    p->wallLeft = imageOf(c.mazeImage7);
    p->wallCorner = imageOf(c.mazeImage8);
    // Bounds given in reverse are put in order, so 12 and 8 become 8 to 12, and the lower one is
    // raised to at least 5.
    p->roomWidthMin = std::max(5, std::min(c.roomWidthMin, c.roomWidthMax));
    p->roomWidthMax = std::max(c.roomWidthMin, c.roomWidthMax);
    p->roomHeightMin = std::max(5, std::min(c.roomHeightMin, c.roomHeightMax));
    p->roomHeightMax = std::max(c.roomHeightMin, c.roomHeightMax);
    p->cfgId = c.cfgId;
    p->configIndex = index;
    if (withObjects) readObjects(c, p);
    return c.warpArg;
}

int MAZE_firstBadImage(const MazeParams* p) {
    // The position in this array is the returned number, so the order is part of the contract.
    const int32_t images[] = {p->floorTile,  p->fillTile,  p->fillObject, p->wallTop,
                              p->wallBottom, p->wallRight, p->wallLeft,   p->wallCorner};
    constexpr int kWrittenAsIs = 3;
    for (int i = 0; i < 8; ++i)
        if (images[i] > 0xffff || (i < kWrittenAsIs && images[i] < 0)) return i;
    return -1;
}

bool MAZE_sizeFits(int width, int height) {
    if (width < 1 || height < 1) return false;
    // Computed in 64 bits, as the product can exceed 32. A square of 46340 cells a side still
    // fits, one of 46341 does not.
    return int64_t{width} * int64_t{height} * 2 <= int64_t{0xffffffff};
}

int MAZE_buildScriptFloor(MazeParams* p, const char* name, int extra) {
    if (!MAZE_sizeFits(p->width, p->height)) return -1;
    // Held until the function returns, because the room table and the footprint array are shared
    // by all callers.
    std::lock_guard<PlatformMutex> build(ScriptFloorBuildLock);
    const int slot = MAP_allocScriptFloor(p->width, p->height);
    if (slot < 0) return -1;
    FloorRecord* f = &MapSetTable[MAPSET_SCRIPT].floors[slot];
    const size_t cells = static_cast<size_t>(p->width) * static_cast<size_t>(p->height);
    std::fill(f->encount, f->encount + cells, uint16_t{0xffff});
    // Script floors have straight walls and no reserved points. Both fields are overwritten in the
    // caller's parameters.
    p->irregularWalls = 0;
    std::memset(p->reservedPoints, 0, sizeof p->reservedPoints);
    MazeRoom* rooms = scriptRooms();
    MazeGrid grid{p->width, p->height, 0, f->encount, f->tile, f->obj, rooms, 0, 0};
    const MazeSettings s = MAZE_scriptSettings();
    if (MAZE_carve(p, &grid, rooms, s) != MAZE_JOINED) {
        CONSOLE_printf("[ERROR] MapData alloc failed. %s:%d\n", kUnitMaze, __LINE__);
        // The slot has to be given back on failure, or it would stay taken without a floor in it.
        MAP_freeScriptFloor(slot);
        return -1;
    }
    if (p->groupCount > 0) MAZE_placeRoomObjects(p, &grid, rooms, g_scriptFootprints, s);
    {
        // Published under the lock that guards map set 5's records and index; the dungeon workers' floor
        // lock guards map set 1, which they alone change.
        std::lock_guard<PlatformMutex> lock(ScriptFloorLock);
        f = &MapSetTable[MAPSET_SCRIPT].floors[slot];
        f->floorid = slot;
        f->xsize = p->width;
        f->ysize = p->height;
        // Floor id and slot are the same number in this map set, which is why the slot can be
        // returned as the id.
        MapSetTable[MAPSET_SCRIPT].idIndex[slot] = slot;
    }
    f->extparam = extra;
    UTIL_strncpyDbcs(f->name, name ? name : "", sizeof f->name, 1);
    return slot;
}

// Writes the floors of the sample town as binary floor files ("ZQ2MAP", big-endian floor id,
// 32-byte name, width, height, 16-bit tile and object layers) and the image attribute file that
// gives their images a meaning. An extended floor is stored under the id 0xffff, followed by its
// extended header (length, real floor id, battle background, parameter) before the layers and by a
// hit layer after them; battles on such a floor may call guild monsters.
// Usage: dravo-mapgen <data directory>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Images of the sample world. A tile is walkable when its walk attribute is 1; an object blocks
// (0), lets the tile decide (1) or is walkable (2). Image 0 is the empty object cell.
enum Image : uint16_t {
    IMG_EMPTY = 0,
    IMG_GRASS = 100,
    IMG_ROAD = 101,
    IMG_WATER = 102,
    IMG_STONE = 103,
    IMG_TREE = 200,
    IMG_WALL = 201,
    IMG_FLOWER = 202,
    IMG_PORTAL = 1500,   // drawn on a warp NPC's cell
    IMG_DOORMAT = 1845,  // the door cell of a house room (the server draws it on the room's mark cell)
    IMG_PLANK = 104,
    IMG_RAIL = 203,
};
struct ImageRow {
    uint16_t number;
    int walk;
    int battlebg;  // first battle background candidate
    const char* what;
};
constexpr ImageRow kImages[] = {
    {IMG_EMPTY, 1, 0, "empty object cell: the tile decides"},
    {IMG_GRASS, 1, 22970, "grass"},
    {IMG_ROAD, 1, 22970, "road"},
    {IMG_WATER, 0, 22972, "water"},
    {IMG_STONE, 1, 22974, "stone floor"},
    {IMG_TREE, 0, 0, "tree"},
    {IMG_WALL, 0, 0, "wall"},
    {IMG_FLOWER, 2, 0, "flowers (walkable)"},
    {IMG_PORTAL, 2, 0, "warp portal (walkable)"},
    {IMG_DOORMAT, 1, 22974, "door mat of a house room"},
    {IMG_PLANK, 1, 22976, "ship deck planks"},
    {IMG_RAIL, 0, 0, "ship rail"},
};

// The images of the generated cave (data/dungeonconf.txt, data/border.txt): its tiles below 10000,
// its 1 x 1 objects from 10000 on. Each range is one run of consecutive image numbers.
struct ImageRange {
    unsigned first;
    unsigned count;
    int walk;
    int battlebg;
    const char* what;
};
constexpr ImageRange kCaveImages[] = {
    {2000, 1, 1, 22974, "cave floor (ground kind A)"},
    {2001, 1, 1, 22974, "cave rock ground (ground kind B)"},
    {2010, 12, 1, 22974, "cave border tiles between A and B, corner patterns 0 to 11"},
    {10000, 15, 0, 0, "cave wall set: the fifteen joins of one wall"},
    {10020, 1, 0, 0, "cave rock"},
    {10021, 1, 0, 0, "cave wall corner"},
    {10030, 1, 2, 0, "cave stairs down (walkable)"},
    {10031, 1, 2, 0, "cave stairs up (walkable)"},
};

constexpr uint16_t kExtendedId = 0xffff;     // the stored id that announces the extended header
constexpr uint32_t kExtendedHeaderLen = 14;  // length, real id, battle background, parameter
constexpr uint16_t kHitBlocked = 0x0100;     // hit-layer bit of a cell nobody may enter

struct Floor {
    uint16_t id;
    std::string name;
    int width, height;
    std::vector<uint16_t> tile, obj;
    // Extended floors only: the battle background of every battle on the floor, the header's
    // parameter and the hit layer, which alone decides where one may walk.
    bool extended = false;
    uint32_t battlebg = 0;
    uint16_t extparam = 0;
    std::vector<uint16_t> hit;
    Floor(uint16_t i, std::string n, int w, int h, uint16_t t)
        : id(i),
          name(std::move(n)),
          width(w),
          height(h),
          tile(size_t(w) * h, t),
          obj(size_t(w) * h, IMG_EMPTY) {}
    void fillTile(int x0, int y0, int x1, int y1, uint16_t t) {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) tile[size_t(x + y * width)] = t;
    }
    void fillObj(int x0, int y0, int x1, int y1, uint16_t o) {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) obj[size_t(x + y * width)] = o;
    }
    void border(uint16_t o) {
        fillObj(0, 0, width - 1, 0, o);
        fillObj(0, height - 1, width - 1, height - 1, o);
        fillObj(0, 0, 0, height - 1, o);
        fillObj(width - 1, 0, width - 1, height - 1, o);
    }
    // Makes the floor extended; the hit layer blocks every cell whose object is not walkable.
    void extend(uint32_t background, uint16_t param) {
        extended = true;
        battlebg = background;
        extparam = param;
        hit.assign(obj.size(), 0);
        for (size_t i = 0; i < obj.size(); ++i)
            if (obj[i] == IMG_WALL || obj[i] == IMG_TREE || obj[i] == IMG_RAIL) hit[i] = kHitBlocked;
    }
    // A closed house outline with a door gap in its south wall.
    void house(int x0, int y0, int x1, int y1, int doorX) {
        fillTile(x0, y0, x1, y1, IMG_STONE);
        fillObj(x0, y0, x1, y0, IMG_WALL);
        fillObj(x0, y1, x1, y1, IMG_WALL);
        fillObj(x0, y0, x0, y1, IMG_WALL);
        fillObj(x1, y0, x1, y1, IMG_WALL);
        obj[size_t(doorX + y1 * width)] = IMG_EMPTY;
    }
};

void put16(std::vector<unsigned char>& out, unsigned v) {
    out.push_back(static_cast<unsigned char>(v >> 8));
    out.push_back(static_cast<unsigned char>(v));
}

void put32(std::vector<unsigned char>& out, uint32_t v) {
    put16(out, v >> 16);
    put16(out, v & 0xffff);
}

bool writeFloor(const std::filesystem::path& path, const Floor& f) {
    std::vector<unsigned char> out;
    out.insert(out.end(), {'Z', 'Q', '2', 'M', 'A', 'P'});
    put16(out, f.extended ? kExtendedId : f.id);
    char name[32] = {};
    std::memcpy(name, f.name.data(), f.name.size() < 31 ? f.name.size() : 31);
    out.insert(out.end(), name, name + sizeof name);
    put16(out, unsigned(f.width));
    put16(out, unsigned(f.height));
    if (f.extended) {
        put32(out, kExtendedHeaderLen);
        put32(out, f.id);
        put32(out, f.battlebg);
        put16(out, f.extparam);
    }
    for (uint16_t v : f.tile) put16(out, v);
    for (uint16_t v : f.obj) put16(out, v);
    if (f.extended)
        for (uint16_t v : f.hit) put16(out, v);
    FILE* fp = std::fopen(path.string().c_str(), "wb");
    if (!fp) return false;
    const bool ok = std::fwrite(out.data(), 1, out.size(), fp) == out.size();
    return std::fclose(fp) == 0 && ok;
}

bool writeImages(const std::filesystem::path& path) {
    FILE* fp = std::fopen(path.string().c_str(), "w");
    if (!fp) return false;
    std::fprintf(fp, "# Image attributes of the sample world, written by tools/mapgen.\n");
    std::fprintf(fp, "# image  xsize ysize walk  f3 f4 f5 f6 f7  battlebg1 battlebg2 battlebg3  f11..f18\n");
    for (const ImageRow& r : kImages) {
        std::fprintf(fp, "# %s\n", r.what);
        std::fprintf(fp, "%u 1 1 %d 0 0 0 0 0 %d %d %d 0 0 0 0 0 0 0 0\n", r.number, r.walk, r.battlebg,
                     r.battlebg, r.battlebg);
    }
    for (const ImageRange& r : kCaveImages) {
        std::fprintf(fp, "# %s\n", r.what);
        for (unsigned n = r.first; n < r.first + r.count; ++n)
            std::fprintf(fp, "%u 1 1 %d 0 0 0 0 0 %d %d %d 0 0 0 0 0 0 0 0\n", n, r.walk, r.battlebg,
                         r.battlebg, r.battlebg);
    }
    return std::fclose(fp) == 0;
}

// Floor 1000: the town. The login points of data/loginPoints.yml lie on its crossroads
// (141..150, 148..152); the east gate (155, 150) warps to floor 1001.
Floor makeTown() {
    Floor f(1000, "Dravo Town", 160, 160, IMG_GRASS);
    f.fillTile(8, 146, 157, 153, IMG_ROAD);                                         // east-west street
    f.fillTile(139, 8, 146, 157, IMG_ROAD);                                         // north-south street
    f.fillTile(20, 20, 45, 38, IMG_WATER);                                          // pond
    f.fillObj(60, 60, 70, 62, IMG_FLOWER);                                          // flower bed
    for (int x = 10; x < 130; x += 6) f.obj[size_t(x + 140 * f.width)] = IMG_TREE;  // avenue
    f.house(120, 120, 132, 130, 126);
    f.house(150, 120, 157, 130, 153);
    f.border(IMG_TREE);
    return f;
}

// Floor 1001: the market hall east of the town; its west door (1, 20) leads back.
Floor makeMarket() {
    Floor f(1001, "Dravo Market", 40, 40, IMG_STONE);
    f.border(IMG_WALL);
    f.obj[size_t(0 + 20 * f.width)] = IMG_WALL;
    f.fillObj(10, 10, 12, 12, IMG_WALL);  // a pillar
    f.fillObj(26, 10, 28, 12, IMG_WALL);
    return f;
}

// Floor 1200: the deck of the ship between town and market. Passengers board at (13, 24); the
// server shows the harbour beside the deck at (13, 20).
Floor makeDeck() {
    Floor f(1200, "Ship Deck", 30, 40, IMG_WATER);
    f.fillTile(2, 9, 24, 31, IMG_PLANK);
    f.fillObj(2, 9, 24, 9, IMG_RAIL);
    f.fillObj(2, 31, 24, 31, IMG_RAIL);
    f.fillObj(2, 9, 2, 31, IMG_RAIL);
    f.fillObj(24, 9, 24, 31, IMG_RAIL);
    return f;
}

// Floor 1100: the room every house copies; its door mat is drawn by the server.
Floor makeRoom() {
    Floor f(1100, "House Room", 12, 10, IMG_STONE);
    f.border(IMG_WALL);
    f.fillObj(2, 2, 3, 2, IMG_WALL);  // a cupboard
    return f;
}

// Floor 1300: the guild hall, an extended floor, so that its battles may call guild monsters. The
// town's warp (136, 153) leads to its west end (3, 10); the door (1, 10) leads back. The training
// stump waits east of x 5.
Floor makeGuildHall() {
    Floor f(1300, "Guild Hall", 30, 20, IMG_STONE);
    f.border(IMG_WALL);
    f.fillObj(14, 4, 15, 5, IMG_WALL);  // two pillars
    f.fillObj(14, 14, 15, 15, IMG_WALL);
    f.extend(22974, 0);
    return f;
}

// Floor 1401: the arena, a duel floor (dravo.cf `duelmap`). Its five fighting rings are planked squares
// on the stone floor at the corners the ring list of game masters scans; duels seen standing in them are
// listed there.
Floor makeArena() {
    Floor f(1401, "Arena", 50, 60, IMG_STONE);
    f.border(IMG_WALL);
    f.fillTile(33, 31, 37, 39, IMG_PLANK);
    f.fillTile(25, 19, 31, 25, IMG_PLANK);
    f.fillTile(37, 19, 43, 25, IMG_PLANK);
    f.fillTile(25, 46, 31, 52, IMG_PLANK);
    f.fillTile(37, 46, 43, 52, IMG_PLANK);
    return f;
}

// Floor 888: the sky, where a pet carrying mail waits at (3, 3) while it flies.
Floor makeSky() {
    Floor f(888, "Sky", 10, 10, IMG_GRASS);
    f.border(IMG_WALL);
    return f;
}

// Floor 1539: the lost-pet centre. Its pets lie in x 5..22 or 26..43 and y 2..20; an owner inside
// x 5..43, y 2..20 is walked to by its pet.
Floor makeLostPetCentre() {
    Floor f(1539, "Lost Pet Centre", 50, 25, IMG_STONE);
    f.border(IMG_WALL);
    return f;
}

// Floor 59530: the guild quarter, where the entry warp (97, 54) of every guild leads into its hall.
Floor makeGuildQuarter() {
    Floor f(59530, "Guild Quarter", 120, 80, IMG_GRASS);
    f.fillTile(10, 52, 110, 56, IMG_ROAD);
    f.border(IMG_TREE);
    return f;
}

// Floors 59660-59667: the templates the server copies the guild halls (59660-59662, with a monster
// 59664-59666) and the breeding rooms (59663 the last of a chain, 59667 one with a room behind it) from.
// Extended, so that their battles may call guild monsters; every arrival, warp and NPC cell is open.
Floor makeGuildTemplate(uint16_t id, const char* name) {
    Floor f(id, name, 100, 100, IMG_STONE);
    f.border(IMG_WALL);
    f.extend(22974, 0);
    return f;
}

bool writeGuildTemplates(const std::filesystem::path& dir) {
    struct Template {
        uint16_t id;
        const char* name;
    };
    const Template templates[] = {
        {59660, "Guild Hall Small"},   {59661, "Guild Hall Middle"},     {59662, "Guild Hall Large"},
        {59663, "Breeding Room"},      {59664, "Guild Hall Small M"},    {59665, "Guild Hall Middle M"},
        {59666, "Guild Hall Large M"}, {59667, "Breeding Room Passage"},
    };
    for (const Template& t : templates)
        if (!writeFloor(dir / ("guildroom" + std::to_string(t.id) + ".map"), makeGuildTemplate(t.id, t.name)))
            return false;
    return true;
}

// Material floor 1: a small walled room other floors are copied from.
Floor makeTemplateRoom() {
    Floor f(1, "Room Template", 10, 10, IMG_STONE);
    f.border(IMG_WALL);
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <data directory>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path data = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(data / "map", ec);
    std::filesystem::create_directories(data / "materialmap", ec);
    const bool ok = writeImages(data / "maptile.txt") &&
                    writeFloor(data / "map" / "town1000.map", makeTown()) &&
                    writeFloor(data / "map" / "market1001.map", makeMarket()) &&
                    writeFloor(data / "map" / "deck1200.map", makeDeck()) &&
                    writeFloor(data / "map" / "room1100.map", makeRoom()) &&
                    writeFloor(data / "map" / "guild1300.map", makeGuildHall()) &&
                    writeFloor(data / "map" / "arena1401.map", makeArena()) &&
                    writeFloor(data / "map" / "sky888.map", makeSky()) &&
                    writeFloor(data / "map" / "petcentre1539.map", makeLostPetCentre()) &&
                    writeFloor(data / "map" / "guildquarter59530.map", makeGuildQuarter()) &&
                    writeGuildTemplates(data / "map") &&
                    writeFloor(data / "materialmap" / "template1.map", makeTemplateRoom());
    if (!ok) {
        std::fprintf(stderr, "%s: cannot write below %s\n", argv[0], data.string().c_str());
        return 1;
    }
    return 0;
}

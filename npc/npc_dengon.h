#pragma once
// The message board NPC type (Dengon): its board file of 1,000 fixed-size records, the page of four
// messages a player reads, and the board's state in the NPC work block.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "npc/npc_shop.h"

struct Chara;

// ---- the board file ---------------------------------------------------------------------------------------
constexpr int DENGON_RECORDS = 1000;
constexpr int DENGON_RECORD_SIZE = 336;
constexpr size_t DENGON_FILE_SIZE = size_t{DENGON_RECORDS} * DENGON_RECORD_SIZE;
constexpr int DENGON_ID_SIZE = 32;
constexpr int DENGON_NAME_SIZE = 32;
constexpr int DENGON_TEXT_SIZE = 256;
// Folder of the board files, relative to the working directory.
constexpr const char* DENGON_DIR = "./Dengon/";

// One message as the file holds it (integers little-endian on disk).
struct DengonRecord {
    int32_t serial;  // 0 in a record never written
    int32_t time;    // NowTime seconds; 0 for a deleted message
    int32_t face;    // the writer's face image; 0 for a deleted message
    char id[DENGON_ID_SIZE];
    char name[DENGON_NAME_SIZE];
    char text[DENGON_TEXT_SIZE];
};

// The whole board as read from its file. A file of another size reads as empty records, and so does a
// record not in its place (a serial above 0 whose serial mod 1000 is another record) or with a negative
// serial; `broken` tells that either
// happened, so the next write (which writes the whole file) repairs it.
struct DengonBoard {
    DengonRecord records[DENGON_RECORDS];
    bool broken;
};

// A board to read into: not cleared, as NPC_DengonLoad sets all of it (a failed load leaves it unset).
std::unique_ptr<DengonBoard> NPC_DengonNewBoard();
// "./Dengon/<map set>_<floor>_<x>_<y>".
std::string NPC_DengonPath(int mapSet, int floor, int x, int y);
// Reads the board file: false when it cannot be opened. A broken file prints its path and reads as
// described above.
bool NPC_DengonLoad(const char* path, DengonBoard* board);
// Writes the whole board over the file through a temporary file; false (the old file kept) on failure.
bool NPC_DengonStore(const char* path, const DengonBoard& board);
// The record a message of this serial lives in.
inline int NPC_DengonSlotOf(int serial) {
    return ((serial % DENGON_RECORDS) + DENGON_RECORDS) % DENGON_RECORDS;
}

// ---- the board's state (NPC work block) -------------------------------------------------------------------
enum DengonWork : int {
    DENGON_WORK_LAST = 0,    // highest serial on the board (the owner's counts)
    DENGON_WORK_MAPSET = 1,  // 1-4: the position that names the file
    DENGON_WORK_FLOOR = 2,
    DENGON_WORK_X = 3,
    DENGON_WORK_Y = 4,
    DENGON_WORK_OWNER = 5,  // character index of the board NPC whose last serial counts
};
// The map set of guild rooms, where the guild's titled members may manage the board.
constexpr int DENGON_GUILD_MAPSET = 2;

// The first serial of the page that ends at `serial` on a board whose last serial is `last`: four
// messages back, but never before the oldest one kept (last - 999) nor before 1.
int NPC_DengonFirstSerial(int serial, int last);
// Whether a guild member may manage a board at (mapSet, floor): the board stands in a guild room, the
// room is the member's guild's (its floor is `guildRoomFloor`) and the member's title has the board right.
bool NPC_DengonGuildManages(int mapSet, int floor, int guildRoomFloor, int titleRights);

// The highest serial the board holds.
int NPC_DengonLastSerial(const DengonBoard& board);
// The board NPC whose work block holds the last serial this board counts with: itself, or the board it
// shares while that one still stands there (else it counts on its own from what the file holds).
Chara* NPC_DengonOwner(Chara* board);
// The viewer may delete any message of this board through its guild (see NPC_DengonGuildManages).
bool NPC_DengonMayManage(Chara* board, Chara* viewer);

// ---- the page ---------------------------------------------------------------------------------------------
// Fills the page buffer with the board's name and the four records of the page ending at `serial`, as the
// viewer sees them (the delete flag). 0 when the board file cannot be opened (the buffer then holds the
// name only), else 1.
int NPC_DengonBuildPage(Chara* board, Chara* viewer, int serial);
// The same page from the board as the caller read or wrote it within this call (the file is not read
// again); null reads the file as NPC_DengonBuildPage does.
int NPC_DengonBuildPageFrom(Chara* board, Chara* viewer, int serial, const DengonBoard* file);
// The same builder under the name the board file's readers use.
int NPC_DengonReadPage(Chara* board, Chara* viewer, int serial);
// The page last built.
const char* NPC_DengonPageText();
// Writes one record (serial kept as given) from the writer: its account id, name and face and the time,
// or the deleted form (text catalogue message 1372, no account, name, time or face). False when the
// board file cannot be read or written (nothing changes).
bool NPC_DengonWriteRecord(Chara* board, Chara* writer, int serial, const char* text, int deleted);
// The same, keeping in `file` the board as written (so the page sent next need not read it again).
bool NPC_DengonWriteRecordTo(Chara* board, Chara* writer, int serial, const char* text, int deleted,
                             DengonBoard* file);

// ---- the type ---------------------------------------------------------------------------------------------
extern const NpcShopType NpcDengonType;  // 21
constexpr int DENGON_WINDOW = 50;
constexpr int DENGON_WINDOW_TYPE = 21;
constexpr int DENGON_BUTTON_DELETE = 64;

// The message board's file of 1,000 fixed-size records, its page of four messages as a viewer sees it,
// and the owner whose last serial a board counts with.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>

#include "char/char_base.h"
#include "char/char_data.h"
#include "core/console.h"
#include "core/file_replace.h"
#include "core/server.h"
#include "core/translate.h"
#include "core/util.h"
#include "guild/guild_services.h"
#include "npc/npc_dengon.h"
#include "npc/npc_types.h"

namespace {

constexpr const char* kSourceName = "npc/npc_dengon";
constexpr int kMsgDeleted = 1372;  // "[已删除]"
constexpr int kMsgBrokenBoard = 1374;  // "[警告]留言板文件 %s 已损坏，按空白留言读取，下次写入时修复。\n"

// Where the fields lie in a record of the file.
constexpr int kOffSerial = 0, kOffTime = 4, kOffFace = 8, kOffId = 12, kOffName = 44, kOffText = 76;
constexpr int kOffLineEnd = 332;
// A page piece is cut to this many bytes, and the escaped name and text to these buffers.
constexpr size_t kPieceMax = 335;
constexpr size_t kNameEscSize = 128, kTextEscSize = 512;

std::string g_page;

int32_t getLe(const unsigned char* p) {
    return static_cast<int32_t>(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 |
                                uint32_t{p[3]} << 24);
}
void putLe(unsigned char* p, int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(u >> (8 * i));
}
void getText(char* dst, size_t size, const unsigned char* src) {
    std::memcpy(dst, src, size);
    dst[size - 1] = '\0';
}
void putText(unsigned char* dst, size_t size, const char* src) {
    std::memset(dst, 0, size);
    std::memcpy(dst, src, strnlen(src, size - 1));
}

void decode(const unsigned char* p, DengonRecord* r) {
    r->serial = getLe(p + kOffSerial);
    r->time = getLe(p + kOffTime);
    r->face = getLe(p + kOffFace);
    getText(r->id, sizeof r->id, p + kOffId);
    getText(r->name, sizeof r->name, p + kOffName);
    getText(r->text, sizeof r->text, p + kOffText);
}
void encode(const DengonRecord& r, unsigned char* p) {
    std::memset(p, 0, DENGON_RECORD_SIZE);
    putLe(p + kOffSerial, r.serial);
    putLe(p + kOffTime, r.time);
    putLe(p + kOffFace, r.face);
    putText(p + kOffId, sizeof r.id, r.id);
    putText(p + kOffName, sizeof r.name, r.name);
    putText(p + kOffText, sizeof r.text, r.text);
    p[kOffLineEnd] = '\n';
}

// The last serial of the board's owner: its work block.
int32_t* ownerWork(Chara* board) {
    return NPC_getWorkBlock(NPC_DengonOwner(board));
}

std::string boardPath(Chara* board) {
    const int32_t* w = NPC_getWorkBlock(board);
    return NPC_DengonPath(w[DENGON_WORK_MAPSET], w[DENGON_WORK_FLOOR], w[DENGON_WORK_X], w[DENGON_WORK_Y]);
}

// The viewer may manage every message of a guild-room board: the room is its guild's and its title
// has the board right.
bool managesByGuild(Chara* board, Chara* viewer) {
    const int32_t* w = NPC_getWorkBlock(board);
    if (w[DENGON_WORK_MAPSET] != DENGON_GUILD_MAPSET) return false;
    const CharaPlayerAux* aux = CHAR_getPlayerAux(viewer);
    if (!aux) return false;
    const GuildRecord* guild = GUILD_getGuild(aux->data[CHAR_AUX_GUILDID]);
    if (!guild) return false;
    return NPC_DengonGuildManages(w[DENGON_WORK_MAPSET], w[DENGON_WORK_FLOOR], GUILD_getRoomFloor(guild),
                                  GUILD_getTitleRights(guild, aux->data[CHAR_AUX_TITLEID]));
}

}  // namespace

// ---- the file ---------------------------------------------------------------------------------------------

std::string NPC_DengonPath(int mapSet, int floor, int x, int y) {
    char path[128];
    std::snprintf(path, sizeof path, "%s%d_%d_%d_%d", DENGON_DIR, mapSet, floor, x, y);
    return path;
}

bool NPC_DengonLoad(const char* path, DengonBoard* board) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    // One byte more than a board: a longer file shows as broken too. The read fills what is used, so
    // the buffer is not cleared first.
    auto bytes = std::make_unique_for_overwrite<unsigned char[]>(DENGON_FILE_SIZE + 1);
    const size_t got = std::fread(bytes.get(), 1, DENGON_FILE_SIZE + 1, f);
    if (std::ferror(f)) CONSOLE_yellow("%s:%d err\n", kSourceName, __LINE__);
    std::fclose(f);
    board->broken = got != DENGON_FILE_SIZE;
    if (board->broken) {
        std::fill(std::begin(board->records), std::end(board->records), DengonRecord{});
    } else {
        // Decoding sets every field of a record, so only a record out of its place is cleared.
        for (int i = 0; i < DENGON_RECORDS; ++i) {
            DengonRecord& r = board->records[i];
            decode(bytes.get() + size_t{static_cast<unsigned>(i)} * DENGON_RECORD_SIZE, &r);
            if (r.serial < 0 || (r.serial != 0 && NPC_DengonSlotOf(r.serial) != i)) {
                r = DengonRecord{};
                board->broken = true;
            }
        }
    }
    if (board->broken) CONSOLE_printf("%s", TRANSLATE_format(nullptr, 0, kMsgBrokenBoard, path));
    return true;
}

std::unique_ptr<DengonBoard> NPC_DengonNewBoard() {
    return std::make_unique_for_overwrite<DengonBoard>();
}

bool NPC_DengonStore(const char* path, const DengonBoard& board) {
    // Each record is encoded whole (padding included), so the buffer is not cleared first.
    auto bytes = std::make_unique_for_overwrite<unsigned char[]>(DENGON_FILE_SIZE);
    for (int i = 0; i < DENGON_RECORDS; ++i)
        encode(board.records[i], bytes.get() + size_t{static_cast<unsigned>(i)} * DENGON_RECORD_SIZE);
    return UTIL_replaceFile(path, bytes.get(), DENGON_FILE_SIZE);
}

// ---- the board's state ------------------------------------------------------------------------------------

int NPC_DengonFirstSerial(int serial, int last) {
    const int64_t oldest = last >= DENGON_RECORDS ? int64_t{last} - (DENGON_RECORDS - 1) : 1;
    const int64_t first = int64_t{std::min(serial, last)} - 3;
    return static_cast<int>(std::max(first, oldest));
}

bool NPC_DengonGuildManages(int mapSet, int floor, int guildRoomFloor, int titleRights) {
    return mapSet == DENGON_GUILD_MAPSET && guildRoomFloor >= 0 && guildRoomFloor == floor &&
           (titleRights & GUILD_RIGHT_BOARD) != 0;
}

int NPC_DengonLastSerial(const DengonBoard& board) {
    int last = 0;
    for (const DengonRecord& r : board.records) last = std::max(last, r.serial);
    return last;
}

Chara* NPC_DengonOwner(Chara* board) {
    int32_t* w = NPC_getWorkBlock(board);
    Chara* owner = CHAR_getCharPointer(w[DENGON_WORK_OWNER]);
    if (owner == board) return board;
    const int32_t* ow = owner && CHAR_CheckCharPointer(owner) ? NPC_getWorkBlock(owner) : nullptr;
    if (ow && owner->data[CHAR_WHICHTYPE] == NpcDengonType.kind &&
        ow[DENGON_WORK_OWNER] == owner->data[CHAR_INDEX] &&
        std::equal(ow + DENGON_WORK_MAPSET, ow + DENGON_WORK_Y + 1, w + DENGON_WORK_MAPSET))
        return owner;
    // The board it shared is gone: it counts on its own from now on, from what the file holds, so a
    // post never lands on a serial that is still in use.
    w[DENGON_WORK_OWNER] = board->data[CHAR_INDEX];
    auto file = NPC_DengonNewBoard();
    w[DENGON_WORK_LAST] =
        NPC_DengonLoad(boardPath(board).c_str(), file.get()) ? NPC_DengonLastSerial(*file) : 0;
    return board;
}

// ---- the page ---------------------------------------------------------------------------------------------

bool NPC_DengonMayManage(Chara* board, Chara* viewer) {
    return managesByGuild(board, viewer);
}

int NPC_DengonBuildPageFrom(Chara* board, Chara* viewer, int serial, const DengonBoard* file) {
    char name[kNameEscSize];
    UTIL_escapeField(CHAR_getChar(board, CHAR_NAME), name, sizeof name);
    g_page = name;
    g_page += "|";
    const int last = ownerWork(board)[DENGON_WORK_LAST];
    const int first = NPC_DengonFirstSerial(serial, last);
    // A viewer not in use gets a page without rights; the line tells where it came from.
    const bool inUse = viewer && CHAR_CheckCharPointer(viewer);
    if (!inUse)
        CONSOLE_printf("%s:%d Error %s:%d from %s:%d \n", kSourceName, __LINE__, kSourceName, __LINE__,
                       kSourceName, __LINE__);
    const bool manages =
        inUse && (CHAR_getWorkFlg(kSourceName, __LINE__, viewer, CHAR_WORKFLG_DEBUGMODE) != 0 ||
                  NPC_DengonMayManage(board, viewer));
    const char* account = inUse ? CHAR_getChar(viewer, CHAR_CDKEY) : "";
    // The board as the caller just read or wrote it, else as the file holds it now.
    std::unique_ptr<DengonBoard> read;
    if (!file) {
        read = NPC_DengonNewBoard();
        if (!NPC_DengonLoad(boardPath(board).c_str(), read.get())) return 0;
        file = read.get();
    }
    for (int i = 0; i < 4; ++i) {
        const DengonRecord& r = file->records[NPC_DengonSlotOf(first + i)];
        const bool deletable = r.id[0] != '\0' && (manages || std::strcmp(r.id, account) == 0);
        char head[48];
        const int headLen = std::snprintf(head, sizeof head, "%d|%d|%d|", r.face, r.time, deletable ? 1 : 0);
        char shownName[kNameEscSize];
        UTIL_escapeField(r.name, shownName, sizeof shownName);
        // The text gives way so that the piece keeps to its size with all five fields and their "|";
        // the escape keeps whole characters and whole escapes.
        const size_t used = static_cast<size_t>(headLen) + std::strlen(shownName) + 2;
        char shownText[kTextEscSize];
        UTIL_escapeField(r.text, shownText, std::min(sizeof shownText, kPieceMax - used + 1));
        g_page += head;
        g_page += shownName;
        g_page += "|";
        g_page += shownText;
        g_page += "|";
    }
    return 1;
}

int NPC_DengonBuildPage(Chara* board, Chara* viewer, int serial) {
    return NPC_DengonBuildPageFrom(board, viewer, serial, nullptr);
}

int NPC_DengonReadPage(Chara* board, Chara* viewer, int serial) {
    return NPC_DengonBuildPage(board, viewer, serial);
}

const char* NPC_DengonPageText() {
    return g_page.c_str();
}

bool NPC_DengonWriteRecordTo(Chara* board, Chara* writer, int serial, const char* text, int deleted,
                             DengonBoard* file) {
    const std::string path = boardPath(board);
    if (!NPC_DengonLoad(path.c_str(), file)) return false;
    DengonRecord r{};
    r.serial = serial;
    if (deleted) {
        STRCPYSAFE(r.text, sizeof r.text, TRANSLATE_getText(kMsgDeleted));
    } else {
        r.time = static_cast<int32_t>(NowTime.sec);
        r.face = writer->data[CHAR_FACEIMAGENUMBER];
        STRCPYSAFE(r.id, sizeof r.id, CHAR_getChar(writer, CHAR_CDKEY));
        STRCPYSAFE(r.name, sizeof r.name, CHAR_getChar(writer, CHAR_NAME));
        STRCPYSAFE(r.text, sizeof r.text, text ? text : "");
    }
    file->records[NPC_DengonSlotOf(serial)] = r;
    if (!NPC_DengonStore(path.c_str(), *file)) return false;
    // The board now holds what the file was written with; a broken file was repaired by the write.
    file->broken = false;
    return true;
}

bool NPC_DengonWriteRecord(Chara* board, Chara* writer, int serial, const char* text, int deleted) {
    auto file = NPC_DengonNewBoard();
    return NPC_DengonWriteRecordTo(board, writer, serial, text, deleted, file.get());
}

// The guild boxes in tbl_guildItemBox: one row per boxed item, the rows of a guild replaced as a whole
// from a copy of its boxed items taken on the main loop, and every box made again at start-up.

#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "char/char_services.h"
#include "core/console.h"
#include "core/server.h"
#include "core/setup_config.h"
#include "core/util.h"
#include "guild/guild_box_save.h"
#include "guild/guild_db.h"
#include "guild/guild_db_rows.h"
#include "guild/guild_services.h"
#include "item/item.h"
#include "orm/sql_conn.h"

namespace {

constexpr const char* kSrc = "dataBase/dataBase";
constexpr const char* kItemSrc = "item/item.c";
constexpr int kMsgNoBoxRows = 444;  // "[核心]guildItemBoxDBToMemory : tbl_guildItemBox Not GuildID\n"

// tbl_guildItemBox by position.
constexpr int kColInts = 0;
constexpr int kIntColumns = 77;  // integer fields 0-76; 77 has a column of its own, 78 is not kept
constexpr int kColTexts = 77;
constexpr int kColRoom = 90;
constexpr int kColCdKey = 91;
constexpr int kColRegNo = 92;
constexpr int kColPlace = 93;
constexpr int kColKind = 94;
constexpr int kColGuild = 95;
constexpr int kColTime = 96;
constexpr int kColMonsterAttrib = 97;
constexpr int kColumns = 98;

// One boxed entry into the copy; an entry naming no item in use is reported and left out.
void snapshotEntry(const GuildRecord* g, int slot, int room, int kind, int place, int index,
                   GuildBoxSnapshot* out) {
    if (index >= ITEM_itemNum || !ITEM_itemArray || !ITEM_itemArray[index].used) {
        if (index >= ITEM_itemNum) CONSOLE_printf("%s:%d err %s:%d \n", kItemSrc, __LINE__, kSrc, __LINE__);
        CONSOLE_printf(
            "%s:%d save_guildItemBox : itemindex failed : guildID(%d), Room(%d), SelectItem(%d), "
            "Itempos(%d), "
            "itemindex(%d) \n",
            kSrc, __LINE__, g->guildID, slot, kind, place, index);
        return;
    }
    if (!ITEM_CHECKINDEX(kSrc, __LINE__, index)) {
        CONSOLE_printf(
            "%s:%d save_guildItemBox : make_guildItemBoxSql : guildId(%d), Room(%d), SelectItem(%d), "
            "itempos(%d) "
            "\n",
            kSrc, __LINE__, g->guildID, room, kind, place);
        return;
    }
    GuildBoxItemCopy c{};
    c.slot = slot;
    c.room = room;
    c.kind = kind;
    c.place = place;
    const ItemPart& part = ITEM_itemArray[index].part;
    std::memcpy(c.data, part.data, sizeof c.data);
    for (int s = 0; s < ITEM_DATACHARNUM; ++s) STRCPYSAFE(c.str[s], ITEM_STRLEN, part.str[s]);
    out->items.push_back(c);
}

// The 98 values of one row in column order.
struct BoxRow {
    int32_t ints[kIntColumns];
    char str[ITEM_DATACHARNUM][ITEM_STRLEN];
    int32_t room, regNo, place, kind, guild, time, monsterAttrib;
    char cdkey[32];
};

std::string insertSql() {
    std::string sql = "INSERT INTO tbl_guildItemBox VALUES (";
    for (int i = 0; i < kColumns - 1; ++i) sql += "?,";
    sql += "?)";
    return sql;
}

// The binds of one row, by address: the statement is prepared once and run for each row put into r.
std::vector<SqlBind> rowBinds(BoxRow& r) {
    std::vector<SqlBind> binds;
    binds.reserve(kColumns);
    for (int32_t& v : r.ints) binds.push_back(sql_detail::make(v));
    for (auto& s : r.str) binds.push_back({SqlBindKind::CharArray, false, s, sizeof s});
    binds.push_back(sql_detail::make(r.room));
    binds.push_back({SqlBindKind::CharArray, false, r.cdkey, sizeof r.cdkey});
    for (int32_t* v : {&r.regNo, &r.place, &r.kind, &r.guild, &r.time, &r.monsterAttrib})
        binds.push_back(sql_detail::make(*v));
    return binds;
}

// ---- box moves and their saves ---------------------------------------------------------------------

struct MoveCount {
    uint32_t moved = 0;  // box moves so far (main loop)
    uint32_t saved = 0;  // the highest count a committed save carried
};
std::mutex g_moveLock;
std::unordered_map<int32_t, MoveCount> g_moves;

// ---- the start-up load -------------------------------------------------------------------------------

void deleteLoaded(int index) {
    ITEM_itemArray[index].part.owner = nullptr;
    ITEM_deleteItem(index, kSrc, __LINE__);
}

// A loaded row that has no place: the console line of the check at `line` that refused it, and the item
// it was loaded into deleted again.
void dropRow(int line, const char* what, const GuildRecord* g, int room, int kind, int place, int index) {
    CONSOLE_printf(
        "%s:%d Load_guildItemBox : %s Error : guildID(%d), Room(%d), SelectItem(%d), Itempos(%d) \n", kSrc,
        line, what, g->guildID, room, kind, place);
    deleteLoaded(index);
}

// One row of guild g into a new item at its place; rows that cannot be placed are reported and skipped.
void loadRow(GuildRecord* g, const SqlRow& row) {
    if (row.size() != static_cast<size_t>(kColumns)) {
        CONSOLE_yellow("%s:%d err guildItemBox: invalid field num\n", kSrc, __LINE__);
        return;
    }
    const int place = GUILD_DB_intOr(row, kColPlace, 0);
    const int room = GUILD_DB_intOr(row, kColRoom, 0);
    const int kind = GUILD_DB_intOr(row, kColKind, 0);
    const int time = GUILD_DB_intOr(row, kColTime, 0);
    if (room < 0 || room >= GUILD_MONSTER_MAX || g->monsters[room].isUse != 1) {
        CONSOLE_printf("%s:%d Load_guildItemBox : roomNo(%d) Error : guildID(%d)", kSrc, __LINE__, room,
                       g->guildID);
        return;
    }
    const int index = ITEM_allocItemIndex();
    if (index <= 0 || index >= ITEM_itemNum) {
        CONSOLE_printf("%s:%d err: item full? \n", kSrc, __LINE__);
        return;
    }
    ITEM_initItemDefault(index);
    ItemRecord& item = ITEM_itemArray[index];
    item.part.lifeState = ITEM_LIFE_LOADED;
    item.used = 1;
    for (int i = 0; i < kIntColumns; ++i) item.part.data[i] = GUILD_DB_intOr(row, kColInts + i, 0);
    for (int s = 0; s < ITEM_DATACHARNUM; ++s) {
        if (row.isNull(kColTexts + s)) {
            item.part.str[s][0] = '\0';
            continue;
        }
        const std::string text = row.getText(kColTexts + s);
        if (text != "^$") STRCPYSAFE(item.part.str[s], ITEM_STRLEN, text.c_str());
    }
    ITEM_setInt(index, ITEMSET_MONSTERATTRIB, GUILD_DB_intOr(row, kColMonsterAttrib, 0));
    ITEM_resolveHandlers(&item.part);
    if (!ITEM_initItem(index)) {
        dropRow(__LINE__, "Func Entry", g, room, kind, place, index);
        return;
    }
    if (kind != GUILD_BOXKIND_ITEM && kind != GUILD_BOXKIND_FOOD) {
        dropRow(__LINE__, "SelectItem", g, room, kind, place, index);
        return;
    }
    // A box has 20 places: an item said to lie elsewhere has no place to go.
    if (place < 0 || place >= GUILD_MONSTER_BOX) {
        dropRow(__LINE__, "Itempos", g, room, kind, place, index);
        return;
    }
    int32_t* places = GUILD_boxPlaces(g, room, kind);
    // Two rows of one place come only from rows written under another master's key: the second item
    // takes the first free place of the box rather than push the first one out.
    int at = place;
    for (int p = 0; ITEM_isLive(places[at]) && p < GUILD_MONSTER_BOX; ++p) at = p;
    if (ITEM_isLive(places[at])) {
        dropRow(__LINE__, "Itempos", g, room, kind, place, index);
        return;
    }
    places[at] = index;
    g->monsters[room].updateTime = time;
}

}  // namespace

GuildBoxSnapshot* GUILD_DB_snapshotBoxes(const GuildRecord* g) {
    if (!g) return nullptr;
    auto* out = new (std::nothrow) GuildBoxSnapshot{};
    if (!out) return nullptr;
    out->guildId = g->guildID;
    out->moveSeq = GUILD_boxMoveSeq(g->guildID);
    out->takenAt = static_cast<int32_t>(NowTime.sec);
    int room = 0;
    for (int k = 0; k < GUILD_MONSTER_MAX; ++k) {
        const GuildMonsterRecord& m = g->monsters[k];
        if (m.isUse == 2) {
            CONSOLE_printf("save_guildItemBox : GuilMon Escape : guildID(%d), Room(%d) \n", g->guildID, k);
            continue;
        }
        if (m.isUse != 1) continue;
        for (int kind : {GUILD_BOXKIND_ITEM, GUILD_BOXKIND_FOOD}) {
            const int32_t* places = GUILD_boxPlaces(g, k, kind);
            for (int p = 0; p < GUILD_MONSTER_BOX; ++p)
                if (places[p] >= 1) snapshotEntry(g, k, room, kind, p, places[p], out);
        }
        ++room;
    }
    return out;
}

void GUILD_DB_freeBoxSnapshot(GuildBoxSnapshot* boxes) {
    delete boxes;
}

int GUILD_DB_writeItemBox(const GuildRecord* g, const GuildBoxSnapshot* boxes) {
    if (!g) return 0;
    if (!GUILD_DB_writtenHere(g)) return 1;
    // Without the copy the rows stay as the last save left them, with the bag they belong to.
    if (!boxes) return 0;
    SqlConn conn;
    if (!conn.ok()) {
        GUILD_DB_noConn(__LINE__);
        return 0;
    }
    SqlTransaction trans(conn);
    const int32_t id = g->guildID;
    if (!conn.exec("DELETE FROM tbl_guildItemBox WHERE GuildId=?", id)) {
        CONSOLE_printf("%s:%d query err (%s) \n", kSrc, __LINE__, conn.lastError.c_str());
        return 0;
    }
    if (boxes->items.empty()) return trans.commit() ? 1 : 0;
    static const std::string sql = insertSql();
    BoxRow r{};
    STRCPYSAFE(r.cdkey, sizeof r.cdkey, g->CdKey);
    r.regNo = g->RegistNumber;
    r.guild = id;
    r.time = boxes->takenAt;
    SqlStatement insert(conn, sql.c_str(), rowBinds(r));
    for (const GuildBoxItemCopy& c : boxes->items) {
        std::memcpy(r.ints, c.data, sizeof r.ints);
        std::memcpy(r.str, c.str, sizeof r.str);
        r.room = c.room;
        r.place = c.place;
        r.kind = c.kind;
        r.monsterAttrib = c.data[ITEMSET_MONSTERATTRIB];
        if (!insert.ok() || !conn.execStatement(insert, false)) {
            CONSOLE_printf("%s:%d query err (%s) \n", kSrc, __LINE__, conn.lastError.c_str());
            return 0;
        }
    }
    return trans.commit() ? 1 : 0;
}

int GUILD_DB_saveItemBox(GuildRecord* guild) {
    if (!guild) return 0;
    if (!GUILD_DB_writtenHere(guild)) return 1;
    GuildBoxSnapshot* boxes = GUILD_DB_snapshotBoxes(guild);
    const int ok = GUILD_DB_writeItemBox(guild, boxes);
    if (ok && boxes) {
        std::lock_guard<std::mutex> lock(g_moveLock);
        MoveCount& n = g_moves[guild->guildID];
        if (boxes->moveSeq > n.saved) n.saved = boxes->moveSeq;
    }
    GUILD_DB_freeBoxSnapshot(boxes);
    return ok;
}

int GUILD_DB_loadItemBoxes() {
    SqlConn conn;
    if (!conn.ok()) {
        GUILD_DB_noConn(__LINE__);
        return 0;
    }
    int32_t n = 0;
    if (!conn.exec("select count(1) cnt from (SELECT GuildId FROM tbl_guildItemBox group by GuildId) E",
                   sqlInto(n)) ||
        !conn.gotData())
        n = 0;
    if (n == 0) {
        CONSOLE_msg(kMsgNoBoxRows);
        return 1;
    }
    std::vector<int32_t> ids;
    {
        std::string error;
        SqlRows rows = ORM_selectRows(conn, "SELECT GuildId FROM tbl_guildItemBox group by GuildId", error);
        if (!rows) {
            CONSOLE_printf("%s:%d MySQL result error %s\n", kSrc, __LINE__, error.c_str());
            return 0;
        }
        while (static_cast<int>(ids.size()) < n && rows.next())
            ids.push_back(GUILD_DB_intOr(rows.row(), 0, -1));
    }
    for (const int32_t id : ids) {
        std::string error;
        SqlRows rows = ORM_selectRows(conn, "SELECT * from tbl_guildItemBox WHERE GuildId=?", error, id);
        // A guild whose rows could not be read would lose them all at its next save: the load fails.
        if (!rows) {
            CONSOLE_printf("%s:%d err: get guildItemBox query %s\n", kSrc, __LINE__, error.c_str());
            return 0;
        }
        GuildRecord* g = id < 0 ? nullptr : GUILD_getGuild(id);
        if (!g) {
            CONSOLE_printf("%s:%d guildItemBoxDataReadGuildIDError : guildID(%d)\n", kSrc, __LINE__, id);
            continue;
        }
        while (rows.next()) loadRow(g, rows.row());
        if (!rows.error().empty()) {
            CONSOLE_printf("%s:%d err: get guildItemBox query %s\n", kSrc, __LINE__, rows.error().c_str());
            return 0;
        }
    }
    return 1;
}

// ---- box moves ---------------------------------------------------------------------------------------

void GUILD_boxMoved(Chara* mover) {
    GuildRecord* g = mover ? CHAR_getGuild(mover) : nullptr;
    if (!g) return;
    {
        std::lock_guard<std::mutex> lock(g_moveLock);
        ++g_moves[g->guildID].moved;
    }
    if (!CHAR_charSaveNow(mover))
        CONSOLE_yellow("%s:%d guild box move not saved at once: guildID(%d) %s\n", kSrc, __LINE__, g->guildID,
                       CHAR_getChar(mover, CHAR_CDKEY));
}

uint32_t GUILD_boxMoveSeq(int guildId) {
    std::lock_guard<std::mutex> lock(g_moveLock);
    const auto it = g_moves.find(guildId);
    return it == g_moves.end() ? 0 : it->second.moved;
}

bool GUILD_boxSavePending(const GuildRecord* guild) {
    if (!guild) return false;
    std::lock_guard<std::mutex> lock(g_moveLock);
    const auto it = g_moves.find(guild->guildID);
    return it != g_moves.end() && it->second.saved < it->second.moved;
}

void GUILD_DB_boxSaveCommitted(const GuildSaveCopy* copy) {
    if (!copy || !copy->boxes) return;
    std::lock_guard<std::mutex> lock(g_moveLock);
    MoveCount& n = g_moves[copy->boxes->guildId];
    if (copy->boxes->moveSeq > n.saved) n.saved = copy->boxes->moveSeq;
}

int GUILD_DB_saveCopyBoxGuild(const GuildSaveCopy* copy) {
    return copy && copy->boxes ? copy->boxes->guildId : -1;
}

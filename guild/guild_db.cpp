// The guild rows in the database: founding, the start-up load with the removal of idle guilds, the
// guild and monster saves, member titles, the closeness reset and the getGuild summary.

#include "guild/guild_db.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "char/addressbook.h"
#include "char/char_base.h"
#include "char/char_services.h"
#include "core/console.h"
#include "core/log.h"
#include "core/msgtext.h"
#include "core/server.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "core/util.h"
#include "db/db_char.h"
#include "db/db_replies.h"
#include "db/db_services.h"
#include "guild/guild_box_save.h"
#include "guild/guild_db_rows.h"
#include "guild/guild_services.h"
#include "net/connect.h"
#include "orm/sql_conn.h"

namespace {

// Moves guild data between the in-memory guild list and the database. At start-up the guild rows
// are loaded and linked first, idle guilds are dropped, and only then are monsters, members and
// boxes read into the guilds that remain. Founding, title changes and the summary query run as
// jobs: a work function fills the job's result and a completion takes over or frees its payload.
// Periodic saves work from a GuildSaveCopy taken from the live record, so the writing does not
// depend on the guild staying unchanged meanwhile.
constexpr const char* kSrc = "dataBase/dataBase";
constexpr int kMsgServerGuildLimit = 2033;  // "%s服务器已达家族成立的上限！"
constexpr int kMsgMasterTitle = 1428;       // "家族族长"
constexpr int kMsgIdleMail = 244301;
constexpr int kResultRefused = 3;
// Every row must have exactly this many columns: 7 leading ones (0-6), 35 integers (7-41), 20 item
// places (42-61), 20 food places (62-81) and roomID at 82. The reader refuses any other width, and
// the writer builds the same number of placeholders.
constexpr int kMonsterColumns = 83;
constexpr int kMonsterInts = 35;

// tbl_guild by position.
enum GuildCol : int {
    GCOL_ID = 0,
    GCOL_CDKEY = 1,
    GCOL_REGNO = 2,
    GCOL_SERVER = 3,
    GCOL_ROOMTYPE = 4,
    GCOL_NAME = 5,
    GCOL_ROOMNAME = 6,
    GCOL_BRIEF = 7,
    GCOL_CREATE = 8,
    GCOL_ACCESS = 9,
    GCOL_MARK = 10,
    // Title k uses two neighbouring columns, its name at 11 + 2k and its rights at 12 + 2k. Title
    // 31 thus ends at column 74, just before the floor at 75.
    GCOL_TITLES = 11,
    GCOL_FLOOR = 75,
};
// tbl_guildMonster by position.
enum MonsterCol : int {
    MCOL_GUILD = 0,
    MCOL_ROOM = 1,
    MCOL_UPDATE = 4,
    MCOL_ISUSE = 5,
    MCOL_NAME = 6,
    MCOL_INTS = 7,
    MCOL_ROOMID = 82,
};
// The member query: Lv, FaceImageNumber, sequence, RegistNumber, CdKey, Name, titleID, OwnTitle.
constexpr const char* kMemberQuery =
    "SELECT Lv, FaceImageNumber, sequence, RegistNumber, CdKey, Name, titleID, OwnTitle FROM tbl_character "
    "WHERE guildID=?";

// The 35 integers of a monster slot from monsterID to poolGold, in column order; the last, poolGold, is
// the gold of the room's item box (kPoolGold, not kept in the monster record).
constexpr int kPoolGold = kMonsterInts - 1;
// Ties the column layout to GUILD_monsterFileValue, which serves k 0-33 only. If a value is added
// to one side alone, the build stops here instead of shifting every later column.
static_assert(kPoolGold == GUILD_MONSTER_FILE_VALUES);

// The count of character rows naming the guild, or -1.
int countMembers(SqlConn& conn, int guildId) {
    int32_t cnt = -1;
    if (!conn.exec("SELECT count(1) cnt FROM tbl_character WHERE guildID=?", guildId, sqlInto(cnt)))
        return -1;
    return conn.gotData() ? cnt : -1;
}

void logFounder(Chara* founder, int guildId, const char* action) {
    LOG_guild(guildId, founder ? CHAR_getChar(founder, CHAR_CDKEY) : "",
              founder ? founder->data[CHAR_REGISTNUMBER] : 0, founder ? CHAR_getChar(founder, CHAR_NAME) : "",
              action);
}

// Only title 0 gets a name and rights here. The other 31 titles, the brief and the guild mark
// reach the row with the first GUILD_DB_writeGuildRow.
bool insertGuild(SqlConn& conn, const GuildRecord* g) {
    const char* master = TRANSLATE_getText(kMsgMasterTitle);
    const int32_t rights = GUILD_RIGHTS_MASTER;
    return conn.exec(
        "INSERT INTO tbl_guild (guildID, CdKey, RegistNumber, serverNumber, roomType , guildName, roomName,"
        "createTime, lastAccess, titleName0, commition0, floorID) values (?,?,?,?,?,?,?,?,?,?,?,?)",
        g->guildID, g->CdKey, g->RegistNumber, g->serverNumber, g->roomType, g->guildName, g->roomName,
        g->createTime, g->lastAccess, master ? master : "", rights, g->floorID);
}

// Adds the rows for rooms 0, 1 and 2 with isUse 0, which readMonsterRow later takes as empty
// slots. All three belong to one transaction, and a failed insert returns before the commit.
// Returns 1 only when the commit succeeds.
int createBreedingRooms(Chara* founder, const GuildRecord* g) {
    SqlConn conn;
    if (!conn.ok()) {
        GUILD_DB_noConn(__LINE__);
        return 0;
    }
    SqlTransaction trans(conn);
    for (int32_t room = 0; room < GUILD_MONSTER_MAX; ++room) {
        const int32_t unused = 0;
        const bool ran = conn.exec(
            "INSERT INTO tbl_guildMonster (guildID, roomNumber, CdKey, RegistNumber, isUse) values "
            "(?,?,?,?,?)",
            g->guildID, room, g->CdKey, g->RegistNumber, unused);
        if (!ran || conn.affectedRows != 1) {
            if (!ran)
                CONSOLE_printf("%s:%d err : canNotCreateBreedingRoom %s\n", kSrc, __LINE__,
                               conn.lastError.c_str());
            else
                CONSOLE_printf("%s:%d err : canNotCreateBreedingRoom\n", kSrc, __LINE__);
            logFounder(founder, g->guildID, "breedingRoomQueryError");
            return 0;
        }
    }
    return trans.commit() ? 1 : 0;
}

// The text after the last '_' of the server name (all of it without one).
const char* shortServerName() {
    const char* name = SetupConfig.gameservname;
    const char* cut = std::strrchr(name, '_');
    return cut ? cut + 1 : name;
}

// Takes the id slot of every guild id that a character row still names, even when the guild's own
// row is gone. Otherwise a new guild could be given that id, and since members are found by
// guildID alone, those characters would turn up in it.
void markReferencedIds() {
    SqlConn conn;
    if (!conn.ok()) {
        GUILD_DB_noConn(__LINE__);
        return;
    }
    // Each server owns a block of 10000 ids: server 2 has 20000 to 29999. The upper bound is
    // exclusive, so the next server's first id is left out.
    const int32_t low = SetupConfig.servernumber * 10000;
    const int32_t high = low + 10000;
    std::string error;
    SqlRows rows =
        ORM_selectRows(conn, "select distinct guildID from tbl_character where guildID >=? and guildID < ?",
                       error, low, high);
    if (!rows || SetupConfig.guildnum == 0) return;
    for (int n = 0; n < 10001 && rows.next(); ++n) GUILD_markIdSlot(rows.row().getInt(0));
}

void queryErr(const SqlConn& conn, int line) {
    CONSOLE_printf("%s:%d query err (%s) \n", kSrc, line, conn.lastError.c_str());
}

// The recipients come from tbl_character, whose rows the removal leaves alone, so they can still
// be found after the guild's own rows are deleted. Server number 0 mails through this server's
// address book; any other number goes through the companion. If the select fails, nobody is
// mailed.
void mailMembers(SqlConn& conn, int guildId, const char* text) {
    std::string error;
    SqlRows rows =
        ORM_selectRows(conn, "SELECT CdKey, RegistNumber FROM tbl_character WHERE guildID=?", error, guildId);
    while (rows && rows.next()) {
        char cdkey[32];
        rows.row().copyText(0, cdkey);
        const int reg = GUILD_DB_intOr(rows.row(), 1, 0);
        if (SetupConfig.servernumber != 0)
            ADDRESSBOOK_companionMessage("system", 0, cdkey, reg, text, 4, 0);
        else
            ADDRESSBOOK_sendSysMail(cdkey, reg, text);
    }
}

// One idle guild of this server: its rows go to the backup tables and its members are told.
void eliminateOne(SqlConn& conn, const GuildRecord* g, const char* text) {
    SqlTransaction trans(conn);
    const int32_t id = g->guildID;
    if (!conn.exec("REPLACE INTO tbl_guild_bak SELECT * FROM tbl_guild WHERE guildID=?", id)) {
        queryErr(conn, __LINE__);
        CONSOLE_printf("%s:%d backup error guild\n", kSrc, __LINE__);
    }
    if (!conn.exec("REPLACE INTO tbl_guildMonster_bak SELECT * FROM tbl_guildMonster WHERE guildID=?", id)) {
        queryErr(conn, __LINE__);
        CONSOLE_printf("%s:%d backup error breedingRoom\n", kSrc, __LINE__);
    }
    if (!conn.exec("REPLACE INTO tbl_guildItemBox_bak SELECT * FROM tbl_guildItemBox WHERE GuildId=?", id)) {
        queryErr(conn, __LINE__);
        CONSOLE_printf("%s:%d backup error guildItemBox\n", kSrc, __LINE__);
    }
    const int32_t server = SetupConfig.servernumber;
    conn.exec("DELETE FROM tbl_guild WHERE guildID=? AND serverNumber=?", id, server);
    conn.exec("DELETE FROM tbl_guildMonster WHERE guildID=? AND CdKey=? AND RegistNumber=?", id, g->CdKey,
              g->RegistNumber);
    conn.exec("DELETE FROM tbl_guildItemBox WHERE GuildId=? AND CdKey=? AND RegistNumber=?", id, g->CdKey,
              g->RegistNumber);
    // The pet backup is emptied for this guild first, because REPLACE only overwrites rows with an
    // equal key. Pets backed up earlier under the same guild id would otherwise stay mixed with
    // the current ones.
    if (!conn.exec("DELETE FROM tbl_guildItemBoxPet_bak WHERE guildID=?", id) ||
        !conn.exec("REPLACE INTO tbl_guildItemBoxPet_bak SELECT * FROM tbl_guildItemBoxPet WHERE guildID=?",
                   id))
        CONSOLE_printf("%s:%d \nguildItemBoxPet backup error guildID:%d %s\n", kSrc, __LINE__, id,
                       conn.lastError.c_str());
    if (!conn.exec("DELETE FROM tbl_guildItemBoxPet WHERE guildID=?", id))
        CONSOLE_printf("%s:%d \nguildItemBoxPet delete error guildID:%d %s\n", kSrc, __LINE__, id,
                       conn.lastError.c_str());
    LOG_guild(id, "", 0, "system", "eliminationPhantomGuild");
    mailMembers(conn, id, text);
    trans.commit();
}

// Must run after all guild rows are linked and before monsters and members are read, so nothing is
// loaded for a guild about to go. Idle guilds of other servers are only dropped from memory; their
// rows are left to the server that owns them.
void eliminatePhantomGuilds() {
    SqlConn conn;
    if (!conn.ok()) {
        GUILD_DB_noConn(__LINE__);
        return;
    }
    char text[1024];
    const char* mail = MSG_getMsgText(kMsgIdleMail);
    std::snprintf(text, sizeof text, "%s", mail ? mail : "");
    for (GuildRecord* g = GUILD_list; g;) {
        // Fetched before the record can be freed, since the loop could not read the link from it
        // afterwards.
        GuildRecord* next = g->next;
        if (static_cast<int64_t>(NowTime.sec) - g->lastAccess > GUILD_IDLE_LIMIT) {
            if (g->serverNumber == SetupConfig.servernumber) eliminateOne(conn, g, text);
            GUILD_freeGuild(g);
        }
        g = next;
    }
}

// The character in the world on the connection that queued the job, found again by its serial: the
// character entry the job named may have been given to another player since.
Chara* askingChara(const DbJob* job) {
    const int fd = DB_findJobConnection(job, true);
    return fd >= 0 ? CONNECT_getCharaInWorld(fd) : nullptr;
}

// The row's room number is the slot index 0-2, not the roomID 1-3, which has a column of its own.
// Rows of a guild that is not in the list, such as one just removed as idle, are skipped. The item
// and food columns are not read here.
void readMonsterRow(const SqlRow& row) {
    if (row.size() != kMonsterColumns) {
        CONSOLE_yellow("%s:%d guildMonsterDataReadError\n", kSrc, __LINE__);
        return;
    }
    GuildRecord* g = GUILD_getGuild(row.getInt(MCOL_GUILD));
    const int room = row.getInt(MCOL_ROOM);
    if (!g || room < 0 || room >= GUILD_MONSTER_MAX) return;
    GuildMonsterRecord& m = g->monsters[room];
    m.isUse = row.getInt(MCOL_ISUSE);
    if (m.isUse == 0) {
        GUILD_clearMonsterSlot(g, room);
        return;
    }
    row.copyText(MCOL_NAME, m.monsterName);
    for (int k = 0; k < kPoolGold; ++k) *GUILD_monsterFileValue(m, k) = row.getInt(MCOL_INTS + k);
    g->itemBox[room].gold = row.getInt(MCOL_INTS + kPoolGold);
    m.updateTime = row.getInt(MCOL_UPDATE);
    m.roomID = row.getInt(MCOL_ROOMID);
}

}  // namespace

void GUILD_DB_noConn(int line) {
    CONSOLE_yellow("%s:%d err GUILD cannot get sql conn\n", kSrc, line);
}

int GUILD_DB_intOr(const SqlRow& row, int col, int fallback) {
    return row.isNull(col) ? fallback : row.getInt(col);
}

// The server is read back from the id: 20013 / 10000 gives 2. A guild still waiting for its
// database row or being dissolved is not active, so its monsters are not written.
bool GUILD_DB_writtenHere(const GuildRecord* g) {
    return g->state == GUILD_STATE_ACTIVE && g->guildID / 10000 == SetupConfig.servernumber;
}

// The limits are inclusive: 10 members give type 0, 11 to 80 give type 1, and 81 or more give type
// 2.
int GUILD_DB_roomTypeFor(int members) {
    return members <= 10 ? 0 : members <= 80 ? 1 : 2;
}

// Fills the record from a "SELECT *" row by position, so the column order of tbl_guild matters.
// Null numbers become -1, except the title rights and the floor, which become 0. It returns false
// when the row has fewer than 76 columns or the record has no member list; in the second case the
// numbers have already been set.
bool GUILD_DB_rowToGuild(const SqlRow& row, GuildRecord* g) {
    if (!g || row.size() <= GCOL_FLOOR) return false;
    g->guildID = GUILD_DB_intOr(row, GCOL_ID, -1);
    g->RegistNumber = GUILD_DB_intOr(row, GCOL_REGNO, -1);
    g->serverNumber = GUILD_DB_intOr(row, GCOL_SERVER, -1);
    g->roomType = GUILD_DB_intOr(row, GCOL_ROOMTYPE, -1);
    g->createTime = GUILD_DB_intOr(row, GCOL_CREATE, -1);
    g->lastAccess = GUILD_DB_intOr(row, GCOL_ACCESS, -1);
    g->guildMark = GUILD_DB_intOr(row, GCOL_MARK, -1);
    // A mark that is null in the row, or stored as -1, starts at the configured amount instead.
    if (g->guildMark == -1) g->guildMark = SetupConfig.beforemoney;
    if (!g->members) return false;
    row.copyText(GCOL_CDKEY, g->CdKey);
    row.copyText(GCOL_NAME, g->guildName);
    row.copyText(GCOL_ROOMNAME, g->roomName);
    row.copyText(GCOL_BRIEF, g->brief);
    for (int k = 0; k < GUILD_TITLE_MAX; ++k) {
        row.copyText(GCOL_TITLES + 2 * k, g->titleName[k]);
        g->commition[k] = GUILD_DB_intOr(row, GCOL_TITLES + 2 * k + 1, 0);
    }
    g->floorID = GUILD_DB_intOr(row, GCOL_FLOOR, 0);
    // Uses a connection of its own, because the start-up load is still walking the guild rows on
    // another one. A failed count gives -1 and does not fail the load of the row.
    SqlConn own;
    g->memberCount = own.ok() ? countMembers(own, g->guildID) : -1;
    return true;
}

void GUILD_DB_linkLoadedGuild(GuildRecord* g) {
    if (!g) return;
    // The id slots cover this server's guilds only, so copies of other servers' guilds are linked
    // without taking one.
    if (SetupConfig.guildnum != 0 && g->serverNumber == SetupConfig.servernumber)
        GUILD_markIdSlot(g->guildID);
    GUILD_linkGuild(g);
}

// Puts the row into the first free entry and returns null when all 110 are in use. It does not
// look for an entry with the same account and registration number, so adding the same row twice
// makes two entries.
GuildMember* GUILD_DB_addMemberRow(GuildRecord* guild, const GuildMemberRow& r) {
    if (!guild || !guild->members) return nullptr;
    GuildMember* slot = nullptr;
    int highest = 0;
    for (int i = 0; i < GUILD_MEMBER_MAX; ++i) {
        GuildMember& m = guild->members[i];
        // The scan goes on after a free entry is found, because the highest registSeq may belong
        // to an entry behind it.
        if (!slot && !m.use) slot = &m;
        if (m.registSeq > highest) highest = m.registSeq;
    }
    if (!slot) return nullptr;
    *slot = GuildMember{};
    slot->use = 1;
    slot->memberNumber = highest + 1;
    slot->level = r.level;
    slot->graphicNo = r.graphicNo;
    slot->registSeq = r.sequence;
    slot->registNumber = r.registNumber;
    std::memcpy(slot->cdkey, r.cdkey, sizeof slot->cdkey);
    // memcpy copies the full field width and does not guarantee a terminator, so the last byte is
    // forced to zero here and for the two names below.
    slot->cdkey[sizeof slot->cdkey - 1] = '\0';
    std::memcpy(slot->charName, r.name, sizeof slot->charName);
    slot->charName[sizeof slot->charName - 1] = '\0';
    slot->guildTitleId = slot->memberTitle = r.titleId;
    std::memcpy(slot->ownTitle, r.ownTitle, sizeof slot->ownTitle);
    slot->ownTitle[sizeof slot->ownTitle - 1] = '\0';
    slot->guildId = guild->guildID;
    return slot;
}

// The column numbers follow the select list of kMemberQuery, so the two must change together. A
// row that finds no free entry is dropped without a message.
void GUILD_DB_loadMembers(GuildRecord* guild, const SqlRow& row) {
    if (!guild || row.size() < 8) return;
    GuildMemberRow r{};
    r.level = GUILD_DB_intOr(row, 0, 0);
    r.graphicNo = GUILD_DB_intOr(row, 1, 0);
    r.sequence = GUILD_DB_intOr(row, 2, 0);
    r.registNumber = GUILD_DB_intOr(row, 3, 0);
    row.copyText(4, r.cdkey);
    row.copyText(5, r.name);
    r.titleId = GUILD_DB_intOr(row, 6, 0);
    row.copyText(7, r.ownTitle);
    GUILD_DB_addMemberRow(guild, r);
}

// Adds to the member list without clearing it first, so it is meant for a guild whose list is
// still empty. A guild without any members still returns true; false means the query could not be
// run.
bool GUILD_DB_readMembers(SqlConn& conn, GuildRecord* guild) {
    if (!guild) return false;
    std::string error;
    SqlRows rows = ORM_selectRows(conn, kMemberQuery, error, guild->guildID);
    if (!rows) return false;
    while (rows.next()) GUILD_DB_loadMembers(guild, rows.row());
    return true;
}

// Does nothing and reports success when guilds are already in the list. The order of the steps
// matters: guilds must be linked before ids are marked and idle guilds removed, and the list must
// be final before monsters, members and boxes look up their guild. Returns 0 at the first failed
// step, leaving the guilds linked so far in the list.
int GUILD_DB_loadAllGuilds() {
    if (GUILD_list) return 1;
    {
        SqlConn conn;
        if (!conn.ok()) {
            GUILD_DB_noConn(__LINE__);
            return 0;
        }
        std::string error;
        SqlRows rows = ORM_selectRows(conn, "SELECT * from tbl_guild", error);
        if (!rows) return 0;
        while (rows.next()) {
            GuildRecord* g = GUILD_allocGuild();
            if (!g) return 0;
            for (int k = 0; k < GUILD_MONSTER_MAX; ++k) GUILD_clearMonsterSlot(g, k);
            if (!GUILD_DB_rowToGuild(rows.row(), g)) {
                GUILD_freeGuild(g);
                return 0;
            }
            GUILD_DB_linkLoadedGuild(g);
        }
        // next() also ends the loop when fetching breaks off midway, so the error text is what
        // tells a complete list from a cut one.
        if (!rows.error().empty()) return 0;
    }
    markReferencedIds();
    eliminatePhantomGuilds();
    SqlConn conn;
    if (!conn.ok()) {
        GUILD_DB_noConn(__LINE__);
        return 0;
    }
    for (GuildRecord* g = GUILD_list; g; g = g->next) {
        const int n = countMembers(conn, g->guildID);
        if (n < 0) return 0;
        // Replaces the type from the row with one matching the present member count, so a guild
        // that went from 85 to 60 members comes up with type 1 instead of 2.
        g->roomType = GUILD_DB_roomTypeFor(n);
    }
    {
        std::string error;
        SqlRows rows = ORM_selectRows(conn, "SELECT * FROM tbl_guildMonster", error);
        if (!rows) return 0;
        while (rows.next()) readMonsterRow(rows.row());
    }
    // A guild whose members cannot be read does not stop the loop; the others are still loaded,
    // and the failure is returned afterwards.
    bool failed = false;
    for (GuildRecord* g = GUILD_list; g; g = g->next)
        if (!GUILD_DB_readMembers(conn, g)) failed = true;
    if (failed) return 0;
    return GUILD_DB_loadItemBoxes();
}

// The founding job. A result of 0 means the guild and its rooms are written; any refusal sets
// kResultRefused, which the completion turns into a failed founding. The record stays owned by the
// job's payload until that completion runs, so nothing is freed here.
int GUILD_DB_createGuild(int jobNo) {
    DbJob* job = DB_getJob(jobNo);
    if (!job) return 0;
    auto* founder = static_cast<Chara*>(job->payload1);
    auto* g = static_cast<GuildRecord*>(job->payload2);
    if (!g) {
        job->result = kResultRefused;
        return 0;
    }
    int32_t cnt = 0;
    {
        SqlConn conn;
        const int32_t server = SetupConfig.servernumber;
        if (!conn.ok())
            GUILD_DB_noConn(__LINE__);
        else if (!conn.exec("SELECT COUNT(1) cnt from tbl_guild WHERE serverNumber = ?", server,
                            sqlInto(cnt)) ||
                 !conn.gotData())
            cnt = 0;
    }
    // The limit is reached at equality: with guildnum 50, a count of 49 passes and 50 is refused.
    // If the count query failed, cnt is 0 and the insert below decides instead. Id -1 means no id
    // slot was free, so the founder gets the same message; other negative ids are caught by the
    // next check.
    if (cnt >= SetupConfig.guildnum || g->guildID == -1) {
        // The founder hears it from the completion on the main loop.
        char text[1024];
        TRANSLATE_format(text, sizeof text, kMsgServerGuildLimit, shortServerName());
        DB_setText(job, text);
        logFounder(founder, g->guildID, "NoMoreGuildCreate");
        job->result = kResultRefused;
        return 0;
    }
    if (g->guildID < 0) {
        CONSOLE_printf("%s:%d guildIDOutOfRange\n", kSrc, __LINE__);
        logFounder(founder, g->guildID, "guildIDError");
        job->result = kResultRefused;
        return 0;
    }
    {
        SqlConn conn;
        if (!conn.ok()) {
            GUILD_DB_noConn(__LINE__);
            job->result = kResultRefused;
            return 0;
        }
        if (!insertGuild(conn, g)) {
            CONSOLE_printf("%s:%d createGuildQuery error (%s) \n", kSrc, __LINE__, conn.lastError.c_str());
            logFounder(founder, g->guildID, "guildQueryError");
            job->result = kResultRefused;
            return 0;
        }
    }
    if (!createBreedingRooms(founder, g)) {
        job->result = kResultRefused;
        return 0;
    }
    job->result = 0;
    return 1;
}

// Clears the payload pointers before handing the record to GUILD_createGuildDone, so the job no
// longer refers to a record that may be freed there. The founder may have left in the meantime,
// and then null is passed on.
int GUILD_DB_createGuildCompletion(int jobNo) {
    DbJob* job = DB_getJob(jobNo);
    if (!job) return 1;
    auto* g = static_cast<GuildRecord*>(job->payload2);
    job->payload2 = nullptr;
    job->payload1 = nullptr;
    Chara* founder = askingChara(job);
    if (job->result != 0) {
        if (founder && job->text && job->text[0]) CHAR_talkToCliNoSpeaker(founder, job->text, 4);
        // The failed founding tells the founder itself (message 2034) and frees the record.
        GUILD_createGuildDone(founder, g, 0);
        return 1;
    }
    GUILD_createGuildDone(founder, g, 1);
    return 1;
}

// Each query needs the one before: the guild row gives the master's account and registration
// number, which in turn find the master's name. The count is stored before the name is looked up,
// so a master without a character row gives false with memberCount already filled in.
bool GUILD_DB_queryGuildInfo(GuildInfoQuery* q) {
    if (!q) return false;
    SqlConn conn;
    if (!conn.ok()) {
        GUILD_DB_noConn(__LINE__);
        return false;
    }
    char cdkey[32] = {};
    int32_t reg = 0;
    const int32_t server = SetupConfig.servernumber;
    if (!conn.exec("SELECT CdKey, RegistNumber FROM tbl_guild WHERE guildID=? AND serverNumber=?", q->guildID,
                   server, sqlInto(cdkey), sqlInto(reg)) ||
        !conn.gotData())
        return false;
    int32_t cnt = 0;
    if (!conn.exec("SELECT count(1) cnt FROM tbl_character WHERE guildID=?", q->guildID, sqlInto(cnt)) ||
        !conn.gotData())
        return false;
    q->memberCount = cnt;
    char name[32] = {};
    if (!conn.exec("SELECT Name from tbl_character WHERE CdKey=? and RegistNumber=?", cdkey, reg,
                   sqlInto(name)) ||
        !conn.gotData())
        return false;
    STRCPYSAFE(q->masterName, sizeof q->masterName, name);
    return true;
}

int GUILD_DB_queryGuildInfoJob(int jobNo) {
    DbJob* job = DB_getJob(jobNo);
    if (!job) return 0;
    job->result = GUILD_DB_queryGuildInfo(static_cast<GuildInfoQuery*>(job->payload2)) ? 1 : 0;
    return job->result;
}

int GUILD_DB_queryGuildInfoCompletion(int jobNo) {
    DbJob* job = DB_getJob(jobNo);
    if (!job) return 1;
    auto* info = static_cast<GuildInfoQuery*>(job->payload2);
    job->payload2 = nullptr;
    job->payload1 = nullptr;
    // The summary shows what was found: a failed query leaves the count and name as asked.
    GUILD_showGuildInfo(askingChara(job), info);
    return 1;
}

// Returns the job number, or -1 for a null member or no memory. The copy belongs to the job once
// it is queued and is deleted by GUILD_DB_setMemberTitleCompletion; only when queueing fails is it
// deleted here.
int GUILD_DB_queueMemberTitle(const GuildMember* member) {
    if (!member) return -1;
    auto* copy = new (std::nothrow) GuildMember(*member);
    if (!copy) return -1;
    DbJob request = DB_systemRequest(DBCMD_SET_TITLE);
    request.payload2 = copy;
    const int job = DB_addQue(&request, 1);
    if (job < 0) delete copy;
    return job;
}

int GUILD_DB_setMemberTitleCompletion(int jobNo) {
    if (DbJob* job = DB_getJob(jobNo)) {
        delete static_cast<GuildMember*>(job->payload2);
        job->payload2 = nullptr;
    }
    return 1;
}

int GUILD_DB_setMemberTitle(int jobNo) {
    DbJob* job = DB_getJob(jobNo);
    // The entry is the queuer's own copy: the live member list belongs to the main loop.
    auto* m = job ? static_cast<const GuildMember*>(job->payload2) : nullptr;
    if (!m) return 1;
    SqlConn conn;
    if (!conn.ok()) {
        GUILD_DB_noConn(__LINE__);
        return 1;
    }
    // Writes memberTitle, not guildTitleId, so a caller has to set memberTitle before queueing the
    // entry.
    conn.exec("UPDATE tbl_character SET titleID=? WHERE CdKey=? AND RegistNumber=?", m->memberTitle, m->cdkey,
              m->registNumber);
    return 1;
}

int GUILD_DB_resetMonsterCloseness(int jobNo) {
    DbJob* job = DB_getJob(jobNo);
    if (!job) return 0;
    SqlConn conn;
    if (!conn.ok()) {
        GUILD_DB_noConn(__LINE__);
        return 0;
    }
    // The room index names the column; any other value names none and nothing is run.
    if (job->arg < 0 || job->arg >= GUILD_MONSTER_MAX) return 1;
    char sql[96];
    // A column name cannot be a bound parameter, so the room is printed into the statement; the
    // range check above limits it to 0, 1 or 2. The guild id travels in the job's serial and is
    // bound as usual.
    std::snprintf(sql, sizeof sql, "UPDATE tbl_character SET closenessMonster%d=0 WHERE guildID=?", job->arg);
    conn.exec(sql, job->serial);
    return 1;
}

int GUILD_DB_queueClosenessReset(const GuildRecord* guild, int room) {
    if (!guild) return -1;
    DbJob request = DB_systemRequest(DBCMD_RESET_CLOSENESS);
    request.serial = guild->guildID;
    request.arg = room;
    return DB_addQue(&request, 1);
}

// Returns 1 when the row holds the record's values or the guild belongs to another server, 0 when
// the write failed, and -1 when the update ran but no such row exists. Callers must compare with a
// number, since -1 counts as true in a plain test.
int GUILD_DB_writeGuildRow(const GuildRecord* g) {
    if (!g) return 0;
    if (g->serverNumber != SetupConfig.servernumber) return 1;
    SqlConn conn;
    if (!conn.ok()) {
        GUILD_DB_noConn(__LINE__);
        return 0;
    }
    std::string sql =
        "UPDATE tbl_guild SET CdKey=?, RegistNumber=?,roomType=?, guildName=?, roomName=?, brief=?, "
        "lastAccess=?,guildMark=? , floorID=?";
    // The values must stand in the order of the placeholders: nine fixed columns, then name and
    // rights for each of the 32 titles, and the guild id last for the WHERE, 74 in all.
    std::vector<SqlBind> binds = {
        sql_detail::make(g->CdKey),      sql_detail::make(g->RegistNumber), sql_detail::make(g->roomType),
        sql_detail::make(g->guildName),  sql_detail::make(g->roomName),     sql_detail::make(g->brief),
        sql_detail::make(g->lastAccess), sql_detail::make(g->guildMark),    sql_detail::make(g->floorID)};
    for (int k = 0; k < GUILD_TITLE_MAX; ++k) {
        char pair[64];
        std::snprintf(pair, sizeof pair, ", titleName%d=?, commition%d=?", k, k);
        sql += pair;
        binds.push_back(sql_detail::make(g->titleName[k]));
        binds.push_back(sql_detail::make(g->commition[k]));
    }
    sql += " WHERE guildID=?";
    binds.push_back(sql_detail::make(g->guildID));
    if (!conn.execBinds(sql.c_str(), binds.data(), binds.size())) {
        CONSOLE_printf("%s:%d err:update tbl_guild \n%s\n", kSrc, __LINE__,
                       conn.lastError.empty() ? "UNKOWN" : conn.lastError.c_str());
        return 0;
    }
    if (conn.affectedRows == 1) return 1;
    // MariaDB counts changed rows: an unchanged row reports 0, so the row is counted instead.
    const int affected = conn.affectedRows;
    int32_t matched = 0;
    const int32_t id = g->guildID;
    if (!conn.exec("SELECT count(1) cnt FROM tbl_guild WHERE guildID=?", id, sqlInto(matched))) {
        CONSOLE_printf("%s:%d err:update tbl_guild \n%s\n", kSrc, __LINE__,
                       conn.lastError.empty() ? "UNKOWN" : conn.lastError.c_str());
        return 0;
    }
    if (matched == 1) return 1;
    CONSOLE_printf("%s:%d err:update tbl_guild updated: %d %d %s\n", kSrc, __LINE__, affected, g->guildID,
                   g->guildName);
    return matched == 0 ? -1 : 0;
}

int GUILD_DB_saveGuild(GuildRecord* guild) {
    // A missing row (-1) counts as a failure here, unlike in GUILD_DB_saveForCharacter.
    return GUILD_DB_writeGuildRow(guild) == 1 ? 1 : 0;
}

namespace {

// The monster rows of the guild stamped `now`: the moment the state they hold was taken.
int writeMonstersAt(const GuildRecord* g, int32_t now) {
    if (!g) return 0;
    if (!GUILD_DB_writtenHere(g)) return 1;
    SqlConn conn;
    if (!conn.ok()) {
        GUILD_DB_noConn(__LINE__);
        return 0;
    }
    SqlTransaction trans(conn);
    const int32_t id = g->guildID;
    // The old rows are removed first because a monster's room number can change between saves.
    // Deletion and new rows share one transaction, and every failure returns before the commit.
    if (!conn.exec("DELETE FROM tbl_guildMonster WHERE GuildId=?", id)) {
        CONSOLE_printf("%s:%d query err (%s) %d \n", kSrc, __LINE__, conn.lastError.c_str(), id);
        return 0;
    }
    int32_t counter = 0;
    std::string sql = "REPLACE INTO tbl_guildMonster VALUES (?, ?,?,?, ?, ?,?,";
    for (int k = 0; k < kMonsterInts + 2 * GUILD_MONSTER_BOX; ++k) sql += "?,";
    sql += "?)";
    for (int slot = 0; slot < GUILD_MONSTER_MAX; ++slot) {
        const GuildMonsterRecord& m = g->monsters[slot];
        const GuildItemBox& box = g->itemBox[slot];
        // Living monsters take the rooms 0, 1, 2 in slot order; the others share room 2.
        const int32_t room = m.isUse == 1 ? counter++ : 2;
        std::vector<SqlBind> binds = {sql_detail::make(id),           sql_detail::make(room),
                                      sql_detail::make(g->CdKey),     sql_detail::make(g->RegistNumber),
                                      sql_detail::make(now),          sql_detail::make(m.isUse),
                                      sql_detail::make(m.monsterName)};
        for (int k = 0; k < kPoolGold; ++k) binds.push_back(sql_detail::make(*GUILD_monsterFileValue(m, k)));
        // The pool gold never passes the pool ceiling, which fits 32 bits; clamp what an old file gave.
        const int32_t gold = static_cast<int32_t>(std::clamp<int64_t>(box.gold, 0, INT32_MAX));
        binds.push_back(sql_detail::make(gold));
        for (int k = 0; k < GUILD_MONSTER_BOX; ++k) binds.push_back(sql_detail::make(box.items[k]));
        for (int k = 0; k < GUILD_MONSTER_BOX; ++k) binds.push_back(sql_detail::make(m.foodBox[k]));
        binds.push_back(sql_detail::make(m.roomID));
        if (!conn.execBinds(sql.c_str(), binds.data(), binds.size())) {
            CONSOLE_printf("%s:%d query err (%s) %d \n", kSrc, __LINE__, conn.lastError.c_str(), id);
            return 0;
        }
        // REPLACE counts the deleted row as well as the inserted one, so 2 is a normal answer when
        // a row takes the place of another; only less than 1 means nothing was written.
        if (conn.affectedRows < 1) {
            CONSOLE_printf("%s:%d query err (%s = %d) %d \n", kSrc, __LINE__, "UPDATE ROW", conn.affectedRows,
                           id);
            return 0;
        }
    }
    return trans.commit() ? 1 : 0;
}

}  // namespace

int GUILD_DB_writeMonsters(const GuildRecord* g) {
    return writeMonstersAt(g, static_cast<int32_t>(NowTime.sec));
}

int GUILD_DB_saveMonsters(GuildRecord* guild) {
    return GUILD_DB_writeMonsters(guild);
}

// Reads and changes the live record, so it belongs on the main loop. Returns null when the
// character has no guild, the guild is another server's, or memory runs out. The caller owns the
// copy and releases it with GUILD_DB_freeSaveCopy.
GuildSaveCopy* GUILD_DB_makeSaveCopy(Chara* chara) {
    GuildRecord* live = chara ? CHAR_getGuild(chara) : nullptr;
    if (!live || live->serverNumber != SetupConfig.servernumber) return nullptr;
    auto* copy = new (std::nothrow) GuildSaveCopy{};
    if (!copy) return nullptr;
    // The guild row is due when it was asked for or when more than the interval has passed: with
    // an interval of 600 and lastAccess 1000, the row is due at 1601 but not at 1600. The new
    // stamp is set on the live record before it is copied, so the copy carries it too.
    if (live->state != GUILD_STATE_DISSOLVING &&
        (live->rowDue ||
         static_cast<int64_t>(NowTime.sec) - live->lastAccess > SetupConfig.guildSaveInterval)) {
        live->lastAccess = static_cast<int32_t>(NowTime.sec);
        live->rowDue = 0;
        copy->saveRow = 1;
    }
    copy->guild = *live;
    // The member list and the list links belong to the live record. They are cleared so that
    // nobody working on the copy can follow them into memory the main loop may change or free.
    copy->guild.members = nullptr;
    copy->guild.prev = copy->guild.next = nullptr;
    // The boxes' items live in the item table, which the main loop goes on changing.
    copy->boxes = GUILD_DB_snapshotBoxes(live);
    return copy;
}

void GUILD_DB_freeSaveCopy(GuildSaveCopy* copy) {
    if (copy) GUILD_DB_freeBoxSnapshot(copy->boxes);
    delete copy;
}

// Works on the copy alone. A null copy returns true, since a character without a guild of this
// server has nothing to write. Only a row result of 0 stops the save.
bool GUILD_DB_saveForCharacter(const GuildSaveCopy* copy) {
    if (!copy) return true;
    const GuildRecord* g = &copy->guild;
    if (g->serverNumber != SetupConfig.servernumber) return true;
    // A missing row was reported by the write; the member's own save goes on.
    if (copy->saveRow && GUILD_DB_writeGuildRow(g) == 0) return false;
    // The monster rows get the time the boxes were copied rather than the time of writing, so both
    // describe the same moment even when the save runs late.
    const int32_t taken = copy->boxes ? copy->boxes->takenAt : static_cast<int32_t>(NowTime.sec);
    return writeMonstersAt(g, taken) && GUILD_DB_writeItemBox(g, copy->boxes);
}

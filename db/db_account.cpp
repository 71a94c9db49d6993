// Account work on the database workers (character list, name check and store, deletion, move,
// the operator's account queries) and the main-loop completions that answer for it.

#include "db/db_account.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <cstring>
#include <string>

#include "char/char_base.h"
#include "char/char_services.h"
#include "char/keshsv_proto.h"
#include "core/alloc.h"
#include "core/console.h"
#include "core/game_rules.h"
#include "core/server.h"
#include "core/setup_config.h"
#include "core/log.h"
#include "core/translate.h"
#include "core/util.h"
#include "db/db_char.h"
#include "db/db_replies.h"
#include "db/db_services.h"
#include "guild/guild_services.h"
#include "lua/lua_db_events.h"
#include "skill/skill_services.h"
#include "db/db_session.h"
#include "orm/sql_conn.h"

namespace {

constexpr const char* kSrc = "db.cpp";
constexpr int kListEntrySize = 1024;
constexpr int kListMax = 2047;
// The columns of the character-list SELECT, in its order.
enum CharListColumn : int {
    CL_NAME,
    CL_REGISTNUMBER,
    CL_DATAPLACE,
    CL_FACE,
    CL_LV,
    CL_VITAL,                 // then Str, Tough, Quick, Magic
    CL_EARTH = CL_VITAL + 5,  // then Water, Fire, Wind
    CL_LOGINCOUNT = CL_EARTH + 4,
    CL_MAINJOB,
    CL_RENEWAL,
    CL_BASEIMAGE,
    CL_TITLEID,
    CL_GUILDID,
    kCharListColumns
};
constexpr int kOperatorLineMax = 255;

// The job table's name of a main job, cut to 62 bytes (never splitting a double byte); "?" for a job
// without a row. The table is read at start-up, before the workers run.
std::string jobName(int jobId) {
    const char* name = JOB_getJobName(jobId);
    if (!name) return "?";
    char cut[63];
    UTIL_strncpyDbcs(cut, name, sizeof cut, 1);
    return cut;
}

// The guild title shown in the list: only for a loaded guild in state 0.
int listedTitle(int guildId, int title) {
    if (guildId < 0) return -1;
    for (const GuildRecord* g = GUILD_list; g; g = g->next)
        if (g->guildID == guildId) return g->state == 0 ? title : -1;
    return -1;
}

void appendBounded(std::string& out, const std::string& text, size_t limit) {
    if (out.size() >= limit) return;
    out.append(text, 0, limit - out.size());
}

// The account row's columns in table order, the password value left empty.
constexpr const char* kAccountColumns =
    "CdKey,SequenceNumber,AccountID,'' AccountPassWord,EnableFlg,UseFlg,BadMsg,DownFlg,ExpFlg";

// The operator's account listing: the account rows, their characters and the listing text.
void listAccountInto(SqlConn& conn, DbJob* job) {
    char* buffer = static_cast<char*>(job->payload2);
    std::string text;
    {
        const std::string sql = std::string("SELECT ") + kAccountColumns + " from tbl_user WHERE CdKey=?";
        SqlRows rows = ORM_selectRows(conn, sql.c_str(), conn.lastError, job->cdkey);
        if (!rows) return;
        ORM_rowsetToText(rows, text);
    }
    SqlRows rows = ORM_selectRows(
        conn,
        "SELECT CdKey, Name, RegistNumber, Lv, Fame, MainJob, DuelPoint from tbl_character WHERE CdKey=?",
        conn.lastError, job->cdkey);
    if (!rows) return;
    job->arg = ORM_rowsetToText(rows, text);
    if (buffer) {
        std::string all;
        appendBounded(all, text, DB_ACCOUNT_TEXT_SIZE - 1);
        std::memcpy(buffer, all.c_str(), all.size() + 1);
    }
}

// Sends a text to the operator line by line, each line cut after 255 bytes (the byte after the cut
// is dropped).
void sendOperatorLines(Chara* op, const char* text) {
    if (!op || !text) return;
    const char* p = text;
    while (*p) {
        char line[kOperatorLineMax + 1];
        int n = 0;
        while (*p && *p != '\n' && n < kOperatorLineMax) line[n++] = *p++;
        line[n] = '\0';
        if (*p) ++p;  // the line end, or the byte after a cut
        CHAR_sendSystemMessage(op, line);
    }
}

// Copies a job text out of a payload buffer (at most 255 bytes) and empties the buffer.
std::string takePayloadText(DbJob* job) {
    char* buffer = static_cast<char*>(job->payload2);
    if (!buffer) return "";
    char value[256];
    std::snprintf(value, sizeof value, "%s", buffer);
    buffer[0] = '\0';
    return value;
}

void freePayload2(DbJob* job) {
    if (job->payload2) {
        MyFree(job->payload2, kSrc, __LINE__);
        job->payload2 = nullptr;
    }
}

}  // namespace

void DB_formatCharListEntry(char* out, int outSize, const char* name, const int32_t v[18], const char* job,
                            int renewal, int baseImage, int title) {
    std::snprintf(
        out, outSize,
        "%s|%d\\z%d\\z%d\\z%d\\z%d\\z%d\\z%d\\z%d\\z%d\\z%d\\z%d\\z%d\\z%d\\z%s\\z%d\\z%s\\z%d\\z%d\\z%d|",
        name, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11], v[12], name, v[13],
        job, renewal, baseImage, title);
}

// ---- command 1: the character list --------------------------------------------------------------------

int DB_loadUser(int jobNo) {
    DbJob* job = DB_getJob(jobNo);
    if (!job) return 0;
    SqlConn conn;
    if (!DB_sessionReady(conn)) {
        // Without a session the lock cannot be checked: the list is refused, never sent unchecked.
        DB_setText(job, "");
        return 0;
    }
    char serverName[256];
    if (DB_checkLoginLock(job, serverName) != 0) {
        char text[300];
        std::snprintf(text, sizeof text, "locked:%s", serverName);
        DB_setText(job, text);
        CONSOLE_yellow("%s:%d lock\n", kSrc, __LINE__);
        return 0;
    }
    SqlRows rows =
        ORM_selectRows(conn,
                       "SELECT Name,RegistNumber,DataPlaceNumber,FaceImageNumber,Lv, "
                       "Vital,Str,Tough,Quick,Magic,Attrib_Earth,Attrib_Water,Attrib_Fire,Attrib_Wind,"
                       "LoginCount,MainJob,RenewalFlg,BaseBaseImageNumber,titleID,guildID from "
                       "tbl_character WHERE CdKey=?",
                       conn.lastError, job->cdkey);
    if (!rows) {
        CONSOLE_yellow("%s:%d err: getchar query %s\n", kSrc, __LINE__, conn.lastError.c_str());
        DB_setText(job, "");
        return 0;
    }
    std::string list;
    while (rows.next()) {
        const SqlRow& r = rows.row();
        if (r.size() != kCharListColumns) {
            CONSOLE_yellow("%s:%d err chara: invalid field num\n", kSrc, __LINE__);
            continue;
        }
        auto num = [&r](int i, int null) { return r.isNull(i) ? null : r.getInt(i); };
        char name[64];
        r.copyText(CL_NAME, name, sizeof name);
        // data place, face, level, the five values, the four elements, login count, regist number
        int32_t v[18] = {};
        for (int i = CL_DATAPLACE; i <= CL_LOGINCOUNT; ++i) v[i - CL_DATAPLACE] = num(i, 0);
        v[CL_LOGINCOUNT - CL_DATAPLACE + 1] = num(CL_REGISTNUMBER, 0);
        const std::string jobText = r.isNull(CL_MAINJOB) ? "?" : jobName(r.getInt(CL_MAINJOB));
        char entry[kListEntrySize];
        DB_formatCharListEntry(entry, sizeof entry, name, v, jobText.c_str(), num(CL_RENEWAL, -1),
                               num(CL_BASEIMAGE, 0),
                               r.isNull(CL_TITLEID) || r.isNull(CL_GUILDID)
                                   ? -1
                                   : listedTitle(r.getInt(CL_GUILDID), r.getInt(CL_TITLEID)));
        appendBounded(list, entry, kListMax);
    }
    if (!rows.error().empty()) {
        CONSOLE_yellow("%s:%d err: getchar query %s\n", kSrc, __LINE__, rows.error().c_str());
        DB_setText(job, "");
        return 0;
    }
    job->result = 1;
    DB_setText(job, list.c_str());
    return 1;
}

int DB_loadUserCompletion(int jobNo) {
    DbJob* job = DB_getJob(jobNo);
    if (!job) return 0;
    const char* text = job->text ? job->text : "";
    const DbReplies& reply = DB_getReplies();
    const int fd = DB_findJobConnection(job, true);
    if (job->result == 1) {
        if (fd < 0) return 1;
        reply.charList(fd, 0, text);
        reply.endLoginStep(fd);
        // The connection is the one that queued the job, so the job's copy of its address is its own.
        LOG_write(LOG_LOGIN, "%s:%s:%s:\t(%s:%d:%s)(%d:%d:%d)", job->cdkey, job->peerText,
                  SetupConfig.gameservname, "CharList", -1, "OK", NowTm.tm_hour, NowTm.tm_min, NowTm.tm_sec);
        return 1;
    }
    if (fd >= 0) {
        if (std::strncmp(text, "locked", 6) == 0) {
            reply.lockNotice(text[6] == ':' ? text + 7 : "", job->cdkey);
            reply.charList(fd, 1, "locked");
        } else {
            // A list that could not be read is answered as well, so the client is not left waiting
            // with a connection that can never ask again.
            reply.charList(fd, 1, "failed");
        }
        reply.endLoginStep(fd);
    }
    LOG_login(job->cdkey, "***", "CharList", -1, text);
    return 1;
}

// ---- command 2: name check and storing of a new character -------------------------------------------------

int DB_checkCharName(int jobNo) {
    DbJob* job = DB_getJob(jobNo);
    if (!job) return 0;
    auto* chara = static_cast<Chara*>(job->payload1);
    SqlConn conn;
    if (!DB_sessionReady(conn)) {
        DB_setText(job, "");
        return 0;
    }
    if (!chara) {
        DB_setText(job, "");
        return 0;
    }
    char name[32];
    std::snprintf(name, sizeof name, "%s", CHAR_getChar(chara, CHAR_NAME));
    // The name check and the insert form one transaction that takes the write lock first, so two
    // creations of one name cannot both pass the check. SQLite: the first write takes the
    // database's reserved lock (waiting out the busy time) like BEGIN IMMEDIATE; MySQL: a locking
    // read on the name.
    SqlTransaction trans(conn);
    const bool mysql = conn.engine() == SqlEngine::Mysql;
    if (!mysql && !conn.exec("UPDATE tbl_user SET SequenceNumber=SequenceNumber WHERE CdKey=?", job->cdkey)) {
        CONSOLE_yellow("%s:%d err: name lock %s\n", kSrc, __LINE__, conn.lastError.c_str());
        DB_setText(job, "");
        return 0;
    }
    {
        SqlRows rows =
            ORM_selectRows(conn,
                           mysql ? "SELECT DataPlaceNumber from tbl_character WHERE Name=? FOR UPDATE"
                                 : "SELECT DataPlaceNumber from tbl_character WHERE Name=?",
                           conn.lastError, name);
        if (rows && rows.next()) {
            DB_setText(job, "DuplicateCharName");
            CONSOLE_yellow("%s:%d duplicate char name\n", kSrc, __LINE__);
            return 0;
        }
        if (mysql && !rows) {
            // The lock could not be taken: creating now could give one name twice.
            CONSOLE_yellow("%s:%d err: name lock %s\n", kSrc, __LINE__, conn.lastError.c_str());
            DB_setText(job, "");
            return 0;
        }
    }
    // A character already standing at the asked place would be overwritten by the store.
    int32_t used = 0;
    const int32_t place = chara->data[CHAR_DATAPLACENUMBER];
    if (!conn.exec("SELECT count(1) from tbl_character WHERE CdKey=? and DataPlaceNumber=?", job->cdkey,
                   place, sqlInto(used)) ||
        used > 0) {
        CONSOLE_yellow("%s:%d err: data place %d of %s is used\n", kSrc, __LINE__, place, job->cdkey);
        DB_setText(job, "");
        return 0;
    }
    if (!DB_saveCharacter(chara) || !trans.commit()) {
        DB_setText(job, "");
        return 0;
    }
    job->result = 1;
    return 1;
}

int DB_checkCharNameCompletion(int jobNo) {
    DbJob* job = DB_getJob(jobNo);
    if (!job) return 0;
    auto* chara = static_cast<Chara*>(job->payload1);
    job->payload1 = nullptr;
    const int conn = DB_findJobConnection(job, false);
    const bool stored = job->result == 1;
    const int regNo = stored && chara ? chara->data[CHAR_REGISTNUMBER] : -1;
    if (chara) {
        LOG_login(job->cdkey, CHAR_getChar(chara, CHAR_NAME), "NewChar", regNo, stored ? "OK" : job->text);
        DB_freeCharaBelongings(chara);
        CHAR_freeChara(chara);
    }
    if (conn < 0) return 1;
    const int fd = DB_findJobConnection(job, true);
    if (fd < 0) return 1;
    const DbReplies& reply = DB_getReplies();
    reply.charCreated(fd, *job, stored ? "successful" : "failed", regNo);
    reply.endLoginStep(fd);
    return 1;
}

// ---- command 14: deletion ---------------------------------------------------------------------------------

namespace {

// What the deletion read of the character's guild, for its completion.
struct DeletedMember {
    int32_t guildId;
    int32_t sequence;
    char name[32];
};
// By job number: written by the worker, taken by the completion of the same job.
std::map<int, DeletedMember> g_deleted;
std::mutex g_deletedLock;

// Takes a deleted character out of its guild on a temporary record holding only its guild block, then
// writes the log line with the guild id that is left (-1 after a removal).
void leaveGuild(const char* cdkey, int32_t regNo, const DeletedMember& gone) {
    Chara temp{};
    CharaPlayerAux aux{};
    aux.data[CHAR_AUX_GUILDID] = gone.guildId;
    aux.data[CHAR_AUX_TITLEID] = -1;
    aux.data[CHAR_AUX_SEQUENCE] = gone.sequence;
    CHAR_setPtr(&temp, CHAR_PLAYERAUX_PTR, &aux);
    temp.data[CHAR_REGISTNUMBER] = regNo;
    std::snprintf(CHAR_getChar(&temp, CHAR_NAME), 32, "%s", gone.name);
    std::snprintf(CHAR_getChar(&temp, CHAR_CDKEY), 32, "%s", cdkey);
    CHAR_setPtr(&temp, CHAR_GUILD_PTR, GUILD_getGuild(gone.guildId));
    CHAR_setPtr(&temp, CHAR_GUILD_MEMBERSLOT, GUILD_getMyMemberEntry(&temp));
    if (CHAR_getGuild(&temp) && GUILD_getMyMemberEntry(&temp)) delGuildMember(&temp);
    LOG_guild(aux.data[CHAR_AUX_GUILDID], cdkey, regNo, gone.name, "character deleted");
}

}  // namespace

int DB_deleteCharacter(int jobNo) {
    DbJob* job = DB_getJob(jobNo);
    if (!job) return 0;
    SqlConn conn;
    if (!DB_sessionReady(conn)) {
        return 0;
    }
    char key[32];
    std::snprintf(key, sizeof key, "%s", job->cdkey);
    const int32_t regNo = job->arg;
    SqlTransaction trans(conn);
    {
        SqlRows rows = ORM_selectRows(
            conn,
            "SELECT guildID,titleID,sequence,Name from tbl_character where CdKey = ? and RegistNumber = ?",
            conn.lastError, key, regNo);
        if (!rows) {
            CONSOLE_yellow("%s:%d query err (%s) \n", kSrc, __LINE__, conn.lastError.c_str());
        } else if (!rows.next()) {
            CONSOLE_yellow("%s:%d err: charDelete guildID not get \n", kSrc, __LINE__);
            DB_setText(job, "delete failed guildIDNotGet");
            job->result = 0;
            return 0;
        } else {
            // The guild records belong to the main loop: the completion takes the character out of its
            // guild with what the row names.
            const SqlRow& r = rows.row();
            DeletedMember gone{};
            r.copyText(3, gone.name, sizeof gone.name);
            gone.guildId = r.isNull(0) ? -1 : r.getInt(0);
            gone.sequence = r.isNull(2) ? -1 : r.getInt(2);
            std::lock_guard<std::mutex> guard(g_deletedLock);
            g_deleted[jobNo] = gone;
        }
    }
    static const char* const kBackups[] = {
        "REPLACE INTO tbl_character_bak SELECT * FROM tbl_character WHERE CdKey=? and RegistNumber=?",
        "REPLACE INTO tbl_item_bak SELECT * FROM tbl_item WHERE CdKey=? and RegistNumber=?",
        "REPLACE INTO tbl_pet_bak SELECT * FROM tbl_pet WHERE CdKey=? and RegistNumber=?",
        "REPLACE INTO tbl_skill_bak SELECT * FROM tbl_skill WHERE CdKey=? and RegistNumber=?",
        "REPLACE INTO tbl_addressbook_bak SELECT * FROM tbl_addressbook WHERE CdKey=? and RegistNumber=?",
    };
    for (const char* sql : kBackups) {
        if (!conn.exec(sql, key, regNo)) {
            CONSOLE_yellow("%s:%d query err (%s) \n", kSrc, __LINE__, conn.lastError.c_str());
            CONSOLE_yellow("%s:%d backup error cdkey:%s registnumber=%d\n", kSrc, __LINE__, key, regNo);
        }
    }
    struct DeleteStep {
        const char* sql;
        bool fatal;
        const char* second;  // the second console line, or null
    };
    static const DeleteStep kDeletes[] = {
        {"DELETE from tbl_character WHERE CdKey=? and RegistNumber=?", true, "%s:%d err: char delete\n"},
        {"DELETE FROM tbl_skill WHERE CdKey=? and RegistNumber=?", true, "%s:%d err:delete skill \n"},
        {"DELETE FROM tbl_addressbook WHERE CdKey=? and RegistNumber=?", false, nullptr},
        {"DELETE FROM tbl_item WHERE CdKey=? and RegistNumber=?", true, "%s:%d err:delete item \n"},
        {"DELETE FROM tbl_pet WHERE CdKey=? and RegistNumber=?", true, "%s:%d err:delete pet \n"},
        {"DELETE FROM hook_charaExt WHERE CdKey=? and regNo=?", true, nullptr},
        {"DELETE FROM hook_petExt WHERE CdKey=? and regNo=?", true, nullptr},
        {"DELETE FROM hook_itemExt WHERE CdKey=? and regNo=?", true, nullptr},
        {"delete from tbl_globalregvalue where account_id = ? and reg_num = ? and type in (0, 1)", true,
         nullptr},
    };
    bool failed = false;
    for (const DeleteStep& step : kDeletes) {
        if (conn.exec(step.sql, key, regNo)) continue;
        CONSOLE_yellow("%s:%d query err (%s) \n", kSrc, __LINE__, conn.lastError.c_str());
        if (step.second) CONSOLE_yellow(step.second, kSrc, __LINE__);
        if (step.fatal) {
            DB_setText(job, "delete failed");
            failed = true;
        }
    }
    if (failed || !trans.commit()) {
        if (!failed) DB_setText(job, "delete failed");
        job->result = 0;
        return 0;
    }
    DB_setText(job, "");
    job->result = 1;
    return 1;
}

int DB_deleteCharCompletion(int jobNo) {
    DbJob* job = DB_getJob(jobNo);
    if (!job) return 0;
    DeletedMember gone{};
    bool found = false;
    {
        std::lock_guard<std::mutex> guard(g_deletedLock);
        if (auto it = g_deleted.find(jobNo); it != g_deleted.end()) {
            gone = it->second;
            found = true;
            g_deleted.erase(it);
        }
    }
    // A deletion that was rolled back leaves the character, and so its guild entry, as it was.
    if (found && job->result == 1) leaveGuild(job->cdkey, job->arg, gone);
    // The asking script hears first (its callback, then the deletion event); a deletion a script
    // asked for has no connection (serial -1) and ends there.
    LUA_charDeletedCompletion(job->callback, job->cdkey, reinterpret_cast<intptr_t>(job->payload2), job->arg,
                              job->result);
    job->callback = -1;
    const int fd = DB_findJobConnection(job, true);
    if (fd < 0) return 1;
    const DbReplies& reply = DB_getReplies();
    reply.endLoginStep(fd);
    const bool ok = job->result == 1;
    reply.charDeleted(fd, ok ? "successful" : "failed", job->text ? job->text : "");
    LOG_login(job->cdkey, "*****", "Delete", job->arg, ok ? "OK" : job->text);
    return 1;
}

// ---- command 10: bad-message mark
// --------------------------------------------------------------------------

int DB_clearBadMsg(int jobNo) {
    DbJob* job = DB_getJob(jobNo);
    if (!job) return 0;
    SqlConn conn;
    if (!DB_sessionReady(conn)) {
        return 0;
    }
    char key[32] = "";
    if (auto* chara = static_cast<Chara*>(job->payload1))
        std::snprintf(key, sizeof key, "%s", CHAR_getChar(chara, CHAR_CDKEY));
    if (!conn.exec("UPDATE tbl_user SET BadMsg=0 Where CdKey=?", key))
        CONSOLE_yellow("%s:%d err: BadMsgParam %s\n", kSrc, __LINE__, conn.lastError.c_str());
    job->result = 1;
    return 1;
}

// ---- commands 16, 17, 18: the operator's account queries
// ----------------------------------------------------

int DB_listAccount(int jobNo) {
    DbJob* job = DB_getJob(jobNo);
    if (!job) return 0;
    job->arg = 0;
    if (job->payload2) static_cast<char*>(job->payload2)[0] = '\0';
    SqlConn conn;
    if (!DB_sessionReady(conn)) {
        return 0;
    }
    listAccountInto(conn, job);
    return 1;
}

int DB_setAccountId(int jobNo) {
    DbJob* job = DB_getJob(jobNo);
    if (!job) return 0;
    const std::string id = takePayloadText(job);
    job->arg = 0;
    SqlConn conn;
    if (!DB_sessionReady(conn)) {
        return 0;
    }
    if (!conn.exec("UPDATE tbl_user SET AccountID=? Where CdKey=?", id, job->cdkey)) {
        CONSOLE_yellow("%s:%d error update %s", kSrc, __LINE__, conn.lastError.c_str());
        return 0;
    }
    listAccountInto(conn, job);
    return 1;
}

int DB_findAccountId(int jobNo) {
    DbJob* job = DB_getJob(jobNo);
    if (!job) return 0;
    const std::string id = takePayloadText(job);
    job->arg = 0;
    char* buffer = static_cast<char*>(job->payload2);
    SqlConn conn;
    if (!DB_sessionReady(conn)) {
        // The answer that nothing was found still names the login id searched for.
        if (buffer) std::snprintf(buffer, DB_ACCOUNT_TEXT_SIZE, "%s", id.c_str());
        return 0;
    }
    const std::string sql = std::string("SELECT ") + kAccountColumns + " from tbl_user WHERE AccountID=?";
    std::string text;
    int found = 0;
    {
        SqlRows rows = ORM_selectRows(conn, sql.c_str(), conn.lastError, id);
        if (rows) found = ORM_rowsetToText(rows, text);
    }
    if (!buffer) return 1;
    std::string out;
    if (found > 0) {
        job->arg = found;
        appendBounded(out, text, DB_ACCOUNT_TEXT_SIZE - 1);
    } else {
        appendBounded(out, id, DB_ACCOUNT_TEXT_SIZE - 1);
    }
    std::memcpy(buffer, out.c_str(), out.size() + 1);
    return 1;
}

int DB_accountTextCompletion(int jobNo) {
    DbJob* job = DB_getJob(jobNo);
    if (!job) return 0;
    auto* op = static_cast<Chara*>(job->payload1);
    const char* text = static_cast<const char*>(job->payload2);
    // The asker's connection is found again by its serial number: a game master gone meanwhile hears
    // nothing, and a player who took over its entry never hears the answer.
    // The entry must still be that connection's: another player who took the entry over hears nothing.
    const bool asked = job->serial < 0 || DB_findJobConnection(job, true) >= 0;
    if (asked && op && CHAR_CheckCharPointer(op) && op->data[CHAR_USE] &&
        (job->serial < 0 || op->data[CHAR_FD] == job->fd)) {
        if (job->arg != 0) {
            sendOperatorLines(op, text);
        } else {
            const char* searched = job->command == DBCMD_FIND_ACCOUNT_ID && text ? text : job->cdkey;
            CHAR_sendSystemMessage(op, TRANSLATE_format(nullptr, 0, 1415, searched));
        }
    }
    freePayload2(job);
    return 1;
}

// ---- command 20: character move ---------------------------------------------------------------------------

int DB_moveCharacter(int jobNo) {
    DbJob* job = DB_getJob(jobNo);
    if (!job) return 0;
    auto* q = static_cast<MoveCharRequest*>(job->payload2);
    job->arg = 0;
    if (!q) return 1;
    q->sourceCdkey[31] = q->targetCdkey[31] = '\0';
    const int32_t r = q->registNumber;
    TRANSLATE_format(q->reply, sizeof q->reply, 1417, q->sourceCdkey, r);
    SqlConn conn;
    if (!DB_sessionReady(conn)) {
        return 0;
    }
    char name[32] = "";
    if (!conn.exec("SELECT Name from tbl_character WHERE CdKey=? and RegistNumber=? ", q->sourceCdkey, r,
                   sqlInto(name)) ||
        !conn.gotData())
        return 1;
    int32_t sequence = 0;
    if (!conn.exec("SELECT SequenceNumber from tbl_user WHERE CdKey=?", q->targetCdkey, sqlInto(sequence)) ||
        !conn.gotData())
        return 1;
    int32_t count = 0;
    if (!conn.exec("SELECT count(1) cnt from tbl_character WHERE CdKey=? ", q->targetCdkey, sqlInto(count)) ||
        count > 1)
        return 1;
    const int32_t n = sequence + 1;
    TRANSLATE_format(q->reply, sizeof q->reply, 1418, q->sourceCdkey, r);
    SqlTransaction trans(conn);
    const char* s = q->sourceCdkey;
    const char* t = q->targetCdkey;
    // A character in play would be written back under its old account by its next save: neither
    // account may be logged in on any server while the move runs.
    int32_t locks = 0;
    if (!conn.exec("SELECT count(1) cnt from tbl_lock WHERE CdKey=? or CdKey=?", s, t, sqlInto(locks)) ||
        locks > 0)
        return 1;
    const bool moved =
        conn.exec(
            "update tbl_character SET CdKey=?,RegistNumber=?,DataPlaceNumber=0 Where CdKey=? and "
            "RegistNumber=?",
            t, n, s, r) &&
        conn.exec("update tbl_item SET CdKey=?,RegistNumber=? Where CdKey=? and RegistNumber=?", t, n, s,
                  r) &&
        conn.exec(
            "update tbl_pet SET CdKey=?,RegistNumber=?,NamedCdKey=?,OwnerCdKey=? Where CdKey=? and "
            "RegistNumber=?",
            t, n, t, t, s, r) &&
        conn.exec("update tbl_skill SET CdKey=?,RegistNumber=? Where CdKey=? and RegistNumber=?", t, n, s,
                  r) &&
        conn.exec("update tbl_addressbook SET CdKey=?,RegistNumber=? Where CdKey=? and RegistNumber=?", t, n,
                  s, r) &&
        conn.exec("update tbl_user SET SequenceNumber=? Where CdKey=?", n, t);
    if (!moved) return 1;
    // Two characters of one account at one place: the later one moves to the other place.
    for (const char* account : {t, s}) {
        int32_t numbers[5], places[5];
        int got = 0;
        {
            SqlRows rows =
                ORM_selectRows(conn, "SELECT RegistNumber, DataPlaceNumber from tbl_character WHERE CdKey=?",
                               conn.lastError, account);
            while (rows && got < 5 && rows.next()) {
                numbers[got] = rows.row().getInt(0);
                places[got] = rows.row().getInt(1);
                ++got;
            }
        }
        if (got != 2 || places[0] != places[1]) continue;
        const int k = numbers[1] >= numbers[0] ? 1 : 0;
        const int32_t flipped = places[k] == 0 ? 1 : 0;
        if (!conn.exec("update tbl_character SET DataPlaceNumber=? Where CdKey=? and RegistNumber=?", flipped,
                       account, numbers[k]))
            return 1;
    }
    TRANSLATE_format(q->reply, sizeof q->reply, 1416, name, s, r);
    if (!trans.commit()) {
        TRANSLATE_format(q->reply, sizeof q->reply, 1418, s, r);
        return 1;
    }
    job->arg = 1;
    return 1;
}

int DB_queueMoveChar(int fd, int serial, Chara* asker, int place, const char* from, const char* to) {
    auto* q = static_cast<MoveCharRequest*>(MyAlloc(sizeof(MoveCharRequest), __FILE__, __LINE__));
    if (!q) return -1;
    std::memset(q, 0, sizeof *q);
    q->registNumber = place;
    // Account ids from chat are cut to what the worker binds into its statements.
    UTIL_strncpyDbcs(q->sourceCdkey, from ? from : "", sizeof q->sourceCdkey, 1);
    UTIL_strncpyDbcs(q->targetCdkey, to ? to : "", sizeof q->targetCdkey, 1);
    DbJob req{};
    req.command = DBCMD_MOVE_CHAR;
    req.fd = fd;
    req.serial = serial;
    req.callback = -1;
    req.payload1 = asker;
    req.payload2 = q;
    const int job = DB_addQue(&req, 1);
    if (job < 0) MyFree(q, __FILE__, __LINE__);
    return job;
}

int DB_moveCharCompletion(int jobNo) {
    DbJob* job = DB_getJob(jobNo);
    if (!job) return 0;
    auto* q = static_cast<MoveCharRequest*>(job->payload2);
    const int conn = DB_findJobConnection(job, false);
    if (conn < 0 || !q) {
        freePayload2(job);
        return 1;
    }
    if (job->arg != 0) {
        CONSOLE_printf("\nCharMove : cdkeyy = %s, reg_no = %d\n", q->sourceCdkey, q->registNumber);
        // The companion server forgets the moved character's card and ranking entries.
        char key[1024];
        KESHSV_makePlayerKey(q->sourceCdkey, q->registNumber, key, sizeof key);
        keshsvproto_DBDeleteEntryString_send(keshsvproto_linkFd(), key, job->serial);
        keshsvproto_DBDeleteEntryInt_send(keshsvproto_linkFd(), "db_duel", key, job->serial);
        keshsvproto_DBDeleteEntryInt_send(keshsvproto_linkFd(), "db_gold", key, job->serial);
        LOG_write(LOG_LOGIN, "%s:%s:%s:\t(%s:%d:%s)(%d:%d:%d)", q->sourceCdkey, "**********",
                  SetupConfig.gameservname, "MoveChar Success", -1, "OK", NowTm.tm_hour, NowTm.tm_min,
                  NowTm.tm_sec);
    } else {
        LOG_write(LOG_LOGIN, "%s:%s:%s:\t(%s:%d:%s)(%d:%d:%d)", q->sourceCdkey, "**********",
                  SetupConfig.gameservname, "MoveChar Fail", -1, q->sourceCdkey, NowTm.tm_hour, NowTm.tm_min,
                  NowTm.tm_sec);
    }
    if (auto* op = static_cast<Chara*>(job->payload1); op && CHAR_CheckCharPointer(op))
        CHAR_sendSystemMessage(op, q->reply);
    freePayload2(job);
    return 1;
}

// ---- account disable -------------------------------------------------------------------------------------

int DB_disableAccount(Chara* chara) {
    if (!CHAR_CheckCharPointer(chara) || CHAR_getInt(chara, CHAR_WHICHTYPE) != CHAR_TYPEPLAYER) return 0;
    const CharaPlayerExt* ext = CHAR_getPlayerExt(chara);
    if (!ext || ext->leaving) return 0;
    // The network layer closes the connection; one that is not in use leaves the account as it is.
    if (!DB_getReplies().closeConnection(CHAR_getInt(chara, CHAR_FD))) return 0;
    char key[32];
    std::snprintf(key, sizeof key, "%s", CHAR_getChar(chara, CHAR_CDKEY));
    if (!key[0]) return 0;
    SqlConn conn;
    if (!conn.ok()) return 0;
    if (!conn.exec("UPDATE tbl_user SET EnableFlg = 0 WHERE CdKey = ?", key)) return 0;
    return conn.affectedRows > 0 ? 1 : 0;
}

// ---- locks left by an earlier run ----------------------------------------------------------------------

int DB_clearOwnLocks(const char* serverName) {
    SqlConn conn;
    if (!DB_sessionReady(conn)) return -1;
    char name[64];
    std::snprintf(name, sizeof name, "%s", serverName ? serverName : "");
    SqlTransaction trans(conn);
    // The address rows first: they name the account only, so they are found through its lock row.
    if (!conn.exec("DELETE FROM tbl_lock2 WHERE CdKey IN (SELECT CdKey FROM tbl_lock WHERE ServerName=?)",
                   name)) {
        CONSOLE_yellow("%s:%d err:delete tbl_lock2 %s\n", kSrc, __LINE__, conn.lastError.c_str());
        return -1;
    }
    if (!conn.exec("DELETE FROM tbl_lock WHERE ServerName=?", name)) {
        CONSOLE_yellow("%s:%d err:delete tbl_lock %s\n", kSrc, __LINE__, conn.lastError.c_str());
        return -1;
    }
    const int cleared = static_cast<int>(conn.affectedRows);
    if (!trans.commit()) return -1;
    return cleared;
}

// The backup of a dissolved guild (command 27): its rows copied into the backup tables and deleted,
// all in one transaction, so a copy that fails deletes nothing; its completion shows the dissolving
// NPC's result.

#include <cstdio>

#include "core/console.h"
#include "char/char_base.h"
#include "db/db_replies.h"
#include "db/db_services.h"
#include "guild/guild_services.h"
#include "orm/sql_conn.h"

namespace {

constexpr const char* kSrc = "db.cpp";

// One copy statement; false (after its line) when it failed.
bool copyRows(SqlConn& conn, const char* sql, int32_t guildId, const char* what) {
    if (conn.exec(sql, guildId)) return true;
    CONSOLE_yellow("%s:%d backup error %s query err (%s) \n", kSrc, __LINE__, what, conn.lastError.c_str());
    return false;
}

}  // namespace

int DB_backupGuildRows(int32_t guildId) {
    SqlConn conn;
    if (!conn.ok()) {
        CONSOLE_yellow("%s:%d cannot get sql conn\n", kSrc, __LINE__);
        return 0;
    }
    SqlTransaction trans(conn);
    const int32_t g = guildId;
    if (!copyRows(conn, "REPLACE INTO tbl_guild_bak SELECT * FROM tbl_guild WHERE guildID=?", g, "guild") ||
        !copyRows(conn, "REPLACE INTO tbl_guildMonster_bak SELECT * FROM tbl_guildMonster WHERE guildID=?", g,
                  "breedingRoom"))
        return 0;
    if (!conn.exec("DELETE FROM tbl_guildItemBoxPet_bak WHERE guildID=?", g) ||
        !conn.exec("REPLACE INTO tbl_guildItemBoxPet_bak SELECT * FROM tbl_guildItemBoxPet WHERE guildID=?",
                   g)) {
        CONSOLE_yellow("%s:%d \nguildItemBoxPet backup error guildID:%d %s\n", kSrc, __LINE__, g,
                       conn.lastError.c_str());
        return 0;
    }
    if (!conn.exec("DELETE FROM tbl_guildItemBox_bak WHERE GuildId=?", g) ||
        !conn.exec("REPLACE INTO tbl_guildItemBox_bak SELECT * FROM tbl_guildItemBox WHERE GuildId=? ", g)) {
        CONSOLE_yellow("%s:%d backup error guildItemBox query err (%s) \n", kSrc, __LINE__,
                       conn.lastError.c_str());
        return 0;
    }
    // Only once every copy stands are the rows removed.
    struct Delete {
        const char* sql;
        const char* what;
    };
    static const Delete kDeletes[] = {
        {"DELETE FROM tbl_guild WHERE guildID=?", "guild"},
        {"DELETE FROM tbl_guildMonster WHERE guildID=?", "breedingRoom"},
        {"DELETE FROM tbl_guildItemBoxPet WHERE guildID=?", "guildItemBoxPet"},
        {"DELETE FROM tbl_guildItemBox WHERE GuildId=?", "guildItemBox"},
    };
    for (const Delete& d : kDeletes) {
        if (conn.exec(d.sql, g)) continue;
        CONSOLE_yellow("%s:%d \n%s delete error guildID:%d %s\n", kSrc, __LINE__, d.what, g,
                       conn.lastError.c_str());
        return 0;
    }
    return trans.commit() ? 1 : 0;
}

int DB_backupGuild(int jobNo) {
    DbJob* job = DB_getJob(jobNo);
    if (!job) return 0;
    if (!DB_backupGuildRows(job->arg)) return 0;
    job->result = 9;
    return 1;
}

int DB_backupGuildCompletion(int jobNo) {
    DbJob* job = DB_getJob(jobNo);
    if (!job) return 1;
    auto* chara = static_cast<Chara*>(job->payload1);
    job->payload1 = nullptr;
    // The dissolving master sees the NPC's result only while the connection that asked still holds him:
    // the character entry may have gone to another player since.
    if (chara && DB_findJobConnection(job, true) >= 0 && CHAR_CheckCharPointer(chara) &&
        chara->data[CHAR_FD] == job->fd)
        GUILD_npcShowResult(chara);
    return 1;
}

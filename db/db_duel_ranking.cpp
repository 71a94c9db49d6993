// The duel ranking rows of the database: one character's row written (command 11) and a page of the
// ranking read, highest duel points first (command 12).

#include "db/db_duel_ranking.h"

#include <string>

#include "core/console.h"
#include "core/util.h"
#include "db/db_services.h"
#include "db/db_session.h"
#include "orm/sql_conn.h"

namespace {

// Both workers look up the job by number and use its payload2 in place: the save turns an entry
// into one table row, the load fills a page with ranked rows. Without a job, payload or database
// session they return 0 and leave the job's result as it was. Past that point the outcome is
// stored in the job's result and returned, and the job's text is emptied.
constexpr const char* kSrc = "db.cpp";

// Copies a text column cut to the field without splitting a double-byte character.
template <size_t N>
void copyCut(const SqlRow& row, size_t column, char (&dst)[N]) {
    const std::string text = row.getText(column);
    UTIL_strncpyDbcs(dst, text.c_str(), N, 1);
}

}  // namespace

int DB_saveDuelRanking(int jobNo) {
    DbJob* job = DB_getJob(jobNo);
    if (!job) return 0;
    const auto* e = static_cast<const DuelRankingEntry*>(job->payload2);
    if (!e) {
        CONSOLE_printf("%s:%d err: %s:%d UpdateDuelRanking\n", kSrc, __LINE__, kSrc, __LINE__);
        return 0;
    }
    SqlConn conn;
    if (!DB_sessionReady(conn)) return 0;
    char cdkey[sizeof e->cdkey], name[sizeof e->name];
    // The entry's fields may fill their arrays without an end.
    UTIL_strncpyDbcs(cdkey, e->cdkey, sizeof cdkey, 1);
    UTIL_strncpyDbcs(name, e->name, sizeof name, 1);
    // Values bind by position, so their order must match the column list.
    const bool ok = conn.exec(
        "REPLACE INTO tbl_duelranking (CdKey,RegistNumber, Name, Lv, DuelPoint, Date) values (?,?,?,?,?,?)",
        cdkey, e->registNumber, name, e->level, e->duelPoint, e->date);
    DB_setJobText(&job->text, &job->textSize, "");
    if (!ok) {
        CONSOLE_printf("%s:%d err: UpdateDuelRanking %s\n", kSrc, __LINE__, conn.lastError.c_str());
        job->result = 0;
        return 0;
    }
    job->result = 1;
    return 1;
}

int DB_loadDuelRanking(int jobNo) {
    DbJob* job = DB_getJob(jobNo);
    if (!job) return 0;
    auto* page = static_cast<DuelRankingPage*>(job->payload2);
    if (!page) {
        CONSOLE_printf("%s:%d err: %s:%d GetDuelRanking\n", kSrc, __LINE__, kSrc, __LINE__);
        return 0;
    }
    SqlConn conn;
    if (!DB_sessionReady(conn)) return 0;
    // Keeps the offset below from going negative.
    if (page->firstRank < 1) page->firstRank = 1;
    // The page has room for DUEL_PAGE_ROWS rows whatever the asker wrote into its count.
    if (page->count < 0) page->count = 0;
    if (page->count > DUEL_PAGE_ROWS) page->count = DUEL_PAGE_ROWS;
    // Zero until the whole read succeeds, so a failed query shows no rows.
    page->read = 0;
    const int32_t offset = page->firstRank - 1;
    std::string error;
    // CdKey breaks ties in DuelPoint, so equal scores keep one order from page to page. With
    // firstRank 11 and count 10 the offset is 10, giving ranks 11 to 20.
    SqlRows rows = ORM_selectRows(conn,
                                  "SELECT Name, Lv, DuelPoint, CdKey, RegistNumber from tbl_duelranking "
                                  "ORDER BY DuelPoint DESC, CdKey Limit ?,?",
                                  error, offset, page->count);
    job->result = 0;
    if (!rows) {
        CONSOLE_printf("%s:%d err: GetDuelRanking %s\n", kSrc, __LINE__, error.c_str());
    } else {
        int n = 0;
        while (n < page->count && rows.next()) {
            const SqlRow& row = rows.row();
            DuelRankingRow& out = page->rows[n];
            // Rank is the position in the order, so tied characters get different ranks.
            out.rank = page->firstRank + n;
            copyCut(row, 0, out.name);
            out.level = row.getInt(1);
            out.duelPoint = row.getInt(2);
            copyCut(row, 3, out.cdkey);
            out.registNumber = row.getInt(4);
            ++n;
        }
        // The loop also ends when a fetch fails; rows already copied then stay uncounted. A page
        // past the last row is a success with read 0.
        if (!rows.error().empty()) {
            CONSOLE_printf("%s:%d err: GetDuelRanking %s\n", kSrc, __LINE__, rows.error().c_str());
        } else {
            page->read = n;
            job->result = 1;
        }
    }
    DB_setJobText(&job->text, &job->textSize, "");
    return job->result;
}

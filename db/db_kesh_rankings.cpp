// The built-in companion store's two rankings, read once at start-up from the character table: every
// character whose gold (carried and banked) or duel points reach the 110th best value.

#include <string>

#include "core/console.h"
#include "db/db_services.h"
#include "ext/keshsv.h"
#include "orm/sql_conn.h"

namespace {

// Fills a store's gold and duel rankings over one connection, gold first. Each query works out a
// cut-off value and selects the characters at or above it; loadRanking turns each row into a
// KeshRankRow and passes it to KESHSV_SortRanking. Both queries must keep the same column order,
// because loadRanking reads by position.
constexpr const char* kSrc = "ext/keshsv";
constexpr int32_t kRankLoad = KESHSV_RANK_MAX;

// The inner selects take the top sums up to the limit and min gives the cut-off, so ties can
// exceed the limit: with a limit of 3 and sums 90, 70, 50, 50, 20 the cut-off is 50 and four rows
// return.
constexpr const char* kGoldQuery =
    "select Gold + PoolGold as Gold, CdKey, RegistNumber, Name, Lv\nfrom tbl_character where Gold + "
    "PoolGold>= "
    "(select min(a.Gold)\n                                            from (select a.Gold\n"
    "                                                  from (select Gold + PoolGold as Gold from "
    "tbl_character) "
    "a\n                                                  order by a.Gold desc\n"
    "                                                  limit ?) a) ";

constexpr const char* kDuelQuery =
    "select DuelPoint as DuelPoint, CdKey, RegistNumber, Name, Lv\nfrom tbl_character where DuelPoint>= "
    "(select min(DuelPoint)\n                                            from (select DuelPoint\n"
    "                                                  from (select DuelPoint as DuelPoint from "
    "tbl_character) "
    "a\n                                                  order by a.DuelPoint desc\n"
    "                                                  limit ?) a) ";

// Rows in the order the database returns them; false after the error line (the rows read stay).
bool loadRanking(SqlConn& conn, const char* sql, KeshRanking* ranking) {
    std::string error;
    SqlRows rows = ORM_selectRows(conn, sql, error, kRankLoad);
    if (!rows) {
        CONSOLE_yellow("%s:%d query error: %s %s\n", kSrc, 326, error.c_str(), conn.lastError.c_str());
        return false;
    }
    while (rows.next()) {
        const SqlRow& r = rows.row();
        KeshRankRow row;
        row.value = r.isNull(0) ? 0 : r.getInt(0);
        row.cdkey = r.getText(1);
        row.registNumber = r.isNull(2) ? 0 : r.getInt(2);
        // Level goes before name, though selected after it: level 12 and name Ann give 12|Ann.
        row.label = std::to_string(r.isNull(4) ? 0 : r.getInt(4)) + "|" + r.getText(3);
        KESHSV_SortRanking(ranking, row);
    }
    // The loop can also end on a failed read, so the error is checked after it.
    if (!rows.error().empty()) {
        CONSOLE_yellow("%s:%d query error: %s %s\n", kSrc, 326, rows.error().c_str(), conn.lastError.c_str());
        return false;
    }
    return true;
}

}  // namespace

void KESHSV_LoadRankings(KeshLocalStore* store) {
    if (!store) return;
    SqlConn conn;
    CONSOLE_msg(4);
    CONSOLE_printf("Init embedded KESHSV...\n");
    if (!conn.ok()) {
        CONSOLE_yellow("%s:%d query error: %s %s\n", kSrc, 326, "no connection", conn.lastError.c_str());
        return;
    }
    // A failed gold load skips the duel query; gold rows already placed stay.
    if (!loadRanking(conn, kGoldQuery, &store->gold)) return;
    loadRanking(conn, kDuelQuery, &store->duel);
}

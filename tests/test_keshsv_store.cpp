// The built-in companion store in-process: ranking order and limits, rank lookups and pages, the kept
// mail with its limits and hand-over, group mail, and the answers to card requests.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/game_rules.h"
#include "ext/ext_services.h"
#include "db/db_services.h"
#include "ext/keshsv.h"
#include "orm/sql_conn.h"
#include "orm/sql_session.h"
#include "test_db_fixture.h"

namespace {

// Runs the built-in store in the test process and records what it answers. Tests queue requests,
// call KESHSV_runRequests and then compare the recorded answers and the store's own rows and mail;
// before that call nothing queued has taken effect. The store reaches the tests through hooks:
// four write answers into the current Seen, and two read its sets to say who is online. A second
// fixture fills a SQLite table and loads the rankings from it directly, without queue or hooks.
struct Seen {
    std::vector<std::string> entries;  // "result|value|table|key"
    std::vector<std::string> ranks;    // "rank table serial object"
    std::vector<std::string> pages;    // "start|rows"
    std::vector<std::string> mails;    // "from#n>to#n:text/target"
    std::set<std::string> online;      // accounts
    std::set<std::string> characters;  // "account#number"
};
// The hooks are plain functions with no object of their own, so they find the current test's
// record through this pointer. It points into the fixture and is valid only while that test runs.
Seen* Now = nullptr;

void onEntry(const char* r, const char* v, const char* t, const char* k) {
    Now->entries.push_back(std::string(r) + "|" + v + "|" + t + "|" + k);
}
void onRank(const char*, int rank, const char* t, int serial, int object) {
    Now->ranks.push_back(std::to_string(rank) + " " + t + " " + std::to_string(serial) + " " +
                         std::to_string(object));
}
void onPage(const char*, const char* rows, const char*, int start, int, int) {
    // The start recorded is the one the store answers with, which can differ from the one
    // requested.
    Now->pages.push_back(std::to_string(start) + "|" + rows);
}
void onMail(const char* f, int fn, const char* t, int tn, const char* text, int, int target) {
    Now->mails.push_back(std::string(f) + "#" + std::to_string(fn) + ">" + t + "#" + std::to_string(tn) +
                         ":" + text + "/" + std::to_string(target));
}
// The card is filled only when the caller passes a string for it; a null pointer asks just whether
// the account is online. Every online account gets the same card, so a test can tell this card
// from one sent in a request.
int onFind(const char* cdkey, std::string* card) {
    if (!Now->online.count(cdkey)) return 0;
    if (card) *card = "1|10|t|5|-1|";
    return 1;
}

// Asks for the exact character, so an account that is online with another number gives 0.
int onCharacter(const char* cdkey, int number) {
    return Now->characters.count(std::string(cdkey) + "#" + std::to_string(number)) ? 1 : 0;
}

class KeshStore : public ::testing::Test {
  protected:
    Seen seen;
    KeshLocalStore* store = nullptr;
    void SetUp() override {
        // The record is set before the hooks are installed, since any hook call writes or reads
        // through it.
        Now = &seen;
        GameRules.embeddedkeshsv = 1;
        store = KESHSV_createStore();
        KESHSV_resetStore();
        // The hooks are given by position: entry, rank, page, mail, account lookup, character
        // lookup.
        KESHSV_setHooks({onEntry, onRank, onPage, onMail, onFind, onCharacter});
    }
    void TearDown() override { KESHSV_resetStore(); }

    // Inserts rows directly, past the queue, with rising values: p0 has the lowest, and the
    // highest ends up as row 0. With 110 rows from 500 the values run from 500 to 609.
    void fill(KeshRanking* r, int rows, int lowest) {
        for (int i = 0; i < rows; ++i) KESHSV_SortRanking(r, {lowest + i, "p" + std::to_string(i), 1, "1|n"});
    }
    void mail(const std::string& to, const std::string& text) {
        KESHSV_Message("alice", 1, to.c_str(), 1, text.c_str(), 0, 1, 0);
    }
};

TEST_F(KeshStore, RankingKeepsOrderAndItsLimit) {
    // Equal values: the row inserted last stands first.
    KESHSV_SortRanking(&store->gold, {5, "first", 1, ""});
    KESHSV_SortRanking(&store->gold, {5, "second", 1, ""});
    KESHSV_SortRanking(&store->gold, {9, "top", 1, ""});
    ASSERT_EQ(store->gold.rows.size(), 3u);
    EXPECT_EQ(store->gold.rows[0].cdkey, "top");
    EXPECT_EQ(store->gold.rows[1].cdkey, "second");

    fill(&store->duel, KESHSV_RANK_MAX, 500);  // last row 500
    // The ranking is full and its last value is 500, so an equal value does not enter; a new row
    // must beat the last one.
    KESHSV_UpdateEntryInt("DB_DUEL", "x#1", 500, 0, 0);
    KESHSV_runRequests();
    EXPECT_EQ(store->duel.rows.size(), 110u);
    EXPECT_EQ(store->duel.rows.back().value, 500);
    KESHSV_UpdateEntryInt("db_duel", "x#1", 501, 0, 0);
    KESHSV_runRequests();
    // x enters with 501 ahead of p1, which also has 501, and p0 with 500 drops off the end.
    EXPECT_EQ(store->duel.rows.back().cdkey, "p1");  // the new row stands before the older one of its value
    KESHSV_UpdateEntryInt("db_duel", "x#1", 501, 0, 0);  // the last row holds 501: no change
    KESHSV_UpdateEntryInt("db_duel", "x#1", 502, 0, 0);  // a second row of the same player stays
    KESHSV_runRequests();
    EXPECT_EQ(store->duel.rows.size(), 110u);
    // The 502 pushed out p1, which leaves x's earlier row of 501 as the last. Both rows of x
    // remain because an update adds a row and does not replace the old one.
    EXPECT_EQ(store->duel.rows.back().value, 501);
    int rows = 0;
    for (const auto& r : store->duel.rows) rows += r.cdkey == "x";
    EXPECT_EQ(rows, 2);
    KESHSV_UpdateEntryInt("db_other", "x#1", 9999, 0, 0);
    KESHSV_runRequests();
    // The unknown table is ignored; otherwise 9999 would stand in front of 609.
    EXPECT_EQ(store->duel.rows.front().value, 609);
}

TEST_F(KeshStore, RankLookupAndPages) {
    fill(&store->gold, 105, 0);  // values 0..104, highest first: p104 is row 0
    struct Case {
        const char* key;
        const char* expect;
    } ranks[] = {{"P100#1", "4 db_gold 7 8"}, {"p100#2", "105 db_gold 7 8"}, {"nobody#1", "105 db_gold 7 8"}};
    for (const auto& c : ranks) {
        KeshRequest r;
        r.kind = KESH_REQ_GET_ENTRY_RANK;
        r.table = "DB_Gold";
        r.key = c.key;
        r.serial = 7;
        r.object = 8;
        KESHSV_PushRequest(store, r);
    }
    struct Page {
        int start;
        int first;
        int count;
    } pages[] = {{100, 95, 10}, {-3, 0, 10}, {50, 50, 10}};
    for (const auto& p : pages) {
        KeshRequest r;
        r.kind = KESH_REQ_GET_ENTRY_BY_COUNT;
        r.table = "db_gold";
        r.start = p.start;
        r.serial = 3;
        KESHSV_PushRequest(store, r);
    }
    KESHSV_runRequests();
    ASSERT_EQ(seen.ranks.size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(seen.ranks[i], ranks[i].expect) << ranks[i].key;
    ASSERT_EQ(seen.pages.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(seen.pages[i].substr(0, seen.pages[i].find('|')), std::to_string(pages[i].first));
        int bars = 0;
        for (char ch : seen.pages[i]) bars += ch == '|';
        EXPECT_EQ(bars, 1 + pages[i].count);  // the start's bar and a row end per row (labels are escaped)
    }
    // Row 95 holds the value 104 - 95 = 9 and so belongs to p9. The bar in its label "1|n" is
    // escaped, as a plain bar ends a row.
    EXPECT_EQ(seen.pages[0].substr(0, 27), "95|3,95,p9#1,9,1\\zn|3,96,p8");
    // An empty ranking answers an empty page.
    KeshRequest r;
    r.kind = KESH_REQ_GET_ENTRY_BY_COUNT;
    r.table = "db_duel";
    KESHSV_PushRequest(store, r);
    KESHSV_runRequests();
    EXPECT_EQ(seen.pages.back(), "0|");
}

TEST_F(KeshStore, MailIsKeptWithinItsLimits) {
    for (int i = 0; i < 11; ++i) mail("bob", "m" + std::to_string(i));
    mail("GrpMsg", "all");  // group mail is handed on at once, never kept
    mail("", "no recipient");
    KESHSV_Message("", 1, "bob", 1, "no sender", 0, 1, 0);
    mail("bob", "");
    KESHSV_runRequests();
    ASSERT_EQ(seen.mails.size(), 1u);
    EXPECT_EQ(seen.mails[0], "alice#1>GrpMsg#1:all/0");
    // Eleven mails to bob leave ten. Those without recipient, sender or text are neither kept nor
    // delivered.
    EXPECT_EQ(store->mail.size(), 10u);
    EXPECT_EQ(store->mail.front().text, "m1");  // the eleventh removed the oldest
    EXPECT_EQ(store->mailCounts["bob#1"], 10);

    // Spreads 990 mails over 99 recipients, ten for each, so no recipient's own limit is passed.
    // With bob's ten the store holds exactly 1,000.
    for (int i = 0; i < 990; ++i) mail("c" + std::to_string(i % 99), "x");
    KESHSV_runRequests();
    EXPECT_EQ(store->mail.size(), 1000u);
    mail("late", "y");  // the 1,001st removes the oldest of all, one of bob's
    KESHSV_runRequests();
    EXPECT_EQ(store->mail.size(), 1000u);
    EXPECT_EQ(store->mailCounts["bob#1"], 9);
    EXPECT_EQ(store->mail.front().text, "m2");

    // Bob's card update hands his mail over, oldest first, through the card answer.
    seen.online.insert("bob");
    seen.characters.insert("bob#1");
    KeshRequest card;
    card.kind = KESH_REQ_UPDATE_ENTRY_STRING;
    card.table = "db_addressbook";
    card.key = "bob#1";
    card.value = "1|3|t|2|-1|";
    KESHSV_PushRequest(store, card);
    KESHSV_runRequests();
    ASSERT_EQ(seen.entries.size(), 1u);
    // The two bars in a row are the end of the card and the separator that the hook adds.
    EXPECT_EQ(seen.entries[0], "successful|1|3|t|2|-1||db_addressbook|bob#1");
    // Ten deliveries are the earlier group mail plus bob's nine, m2 to m10; m0 and m1 were removed
    // by the two limits.
    ASSERT_EQ(seen.mails.size(), 10u);
    EXPECT_EQ(seen.mails[1], "alice#1>bob#1:m2/0");
    EXPECT_EQ(seen.mails[9], "alice#1>bob#1:m10/0");
    // Looked up with count() because the index operator would create the missing entry. Handing
    // over the last mail removes the counter itself.
    EXPECT_EQ(store->mailCounts.count("bob#1"), 0u);
    // Online now: the next mail goes to him directly.
    mail("bob", "direct");
    KESHSV_runRequests();
    EXPECT_EQ(seen.mails.back(), "alice#1>bob#1:direct/0");
    // Another character of an account online does not take the mail: it is kept for the one addressed.
    seen.online.insert("carol");
    seen.characters.insert("carol#2");
    const size_t delivered = seen.mails.size();
    mail("carol", "for the first");
    KESHSV_runRequests();
    EXPECT_EQ(seen.mails.size(), delivered);
    EXPECT_EQ(store->mailCounts["carol#1"], 1);
}

TEST_F(KeshStore, CardRequestsAnswerOnlyForPlayersOnline) {
    KeshRequest get;
    get.kind = KESH_REQ_GET_ENTRY_STRING;
    get.table = "DB_ADDRESSBOOK";
    get.key = "carol#2";
    KESHSV_PushRequest(store, get);
    get.table = "db_guild";
    KESHSV_PushRequest(store, get);
    KESHSV_runRequests();
    // With nobody online the card request stays unanswered, and a db_guild request of this kind
    // gets no answer either.
    EXPECT_TRUE(seen.entries.empty());
    seen.online.insert("carol");
    get.table = "db_addressbook";
    // No character is listed for carol, yet the card is answered: this request depends on the
    // account being online alone.
    KESHSV_PushRequest(store, get);
    KeshRequest guild;
    guild.kind = KESH_REQ_UPDATE_ENTRY_STRING;
    guild.table = "db_guild";
    guild.key = "GuildInfo#3";
    guild.value = "v";
    KESHSV_PushRequest(store, guild);
    // These kinds are taken off the queue without any answer, which the two entries and the empty
    // queue below confirm.
    const uint8_t others[] = {KESH_REQ_DELETE_ENTRY_STRING, KESH_REQ_DELETE_ENTRY_INT, KESH_REQ_BROADCAST, 4,
                              KESH_REQ_NONE};
    for (uint8_t kind : others) {
        KeshRequest other;
        other.kind = kind;
        KESHSV_PushRequest(store, other);
    }
    KESHSV_runRequests();
    ASSERT_EQ(seen.entries.size(), 2u);
    EXPECT_EQ(seen.entries[0], "successful|1|10|t|5|-1||db_addressbook|carol#2");
    EXPECT_EQ(seen.entries[1], "successful|v|db_guild|GuildInfo#3");
    EXPECT_TRUE(store->queue.empty());
}

TEST(KeshStoreKey, SplitsAtTheFirstHash) {
    struct Case {
        const char* key;
        const char* cdkey;
        int number;
    } cases[] = {{"alice#3", "alice", 3},
                 {"a#b#4", "a", 0},
                 {"12ab", "12ab", 12},
                 {"plain", "plain", 0},
                 {"#", "", 0}};
    for (const auto& c : cases) {
        std::string cdkey;
        // Starts at -1 so that an expected 0 must have been written by the split.
        int number = -1;
        KESHSV_splitKey(c.key, &cdkey, &number);
        EXPECT_EQ(cdkey, c.cdkey) << c.key;
        EXPECT_EQ(number, c.number) << c.key;
    }
}

class KeshRankingLoad : public ::testing::Test {
  protected:
    dbtest::InTempDir dir_;
    void SetUp() override {
        // The database is configured before the session pool starts, and the table is created
        // through a connection taken after that.
        dbtest::configureSqlite();
        ORM_initSessionPool();
        SqlConn conn;
        ASSERT_TRUE(conn.ok());
        ASSERT_TRUE(
            conn.exec("create table tbl_character (CdKey text, RegistNumber int, Name text, Lv int, "
                      "Gold int, PoolGold int, DuelPoint int)"))
            << conn.lastError;
        KESHSV_createStore();
        KESHSV_resetStore();
    }
    void TearDown() override {
        // The pool is closed here, before the directory member is destroyed, since members outlive
        // TearDown.
        KESHSV_resetStore();
        ORM_closeSessionPool();
    }
    // Each character gets number 1 and level 20, so the label for "second" reads "20|second_n".
    static void add(const std::string& cdkey, int gold, int pool, int duel) {
        SqlConn conn;
        int32_t reg = 1, lv = 20;
        std::string name = cdkey + "_n";
        ASSERT_TRUE(conn.exec("insert into tbl_character values (?, ?, ?, ?, ?, ?, ?)", cdkey, reg, name, lv,
                              int32_t{gold}, int32_t{pool}, int32_t{duel}))
            << conn.lastError;
    }
};

TEST_F(KeshRankingLoad, LoadsEveryCharacterReachingThe110thValue) {
    add("low", 1, 0, 5);
    add("first", 50, 50, 7);
    add("second", 100, 0, 7);  // the same sum, returned later: it stands first
    KeshLocalStore* store = KESHSV_getStore();
    KESHSV_LoadRankings(store);
    // The gold value is carried plus pooled gold: "first" has 50 + 50 and "second" 100 + 0, so
    // they tie at 100.
    ASSERT_EQ(store->gold.rows.size(), 3u);  // fewer than 110: all of them
    EXPECT_EQ(store->gold.rows[0].cdkey, "second");
    EXPECT_EQ(store->gold.rows[0].value, 100);
    EXPECT_EQ(store->gold.rows[0].label, "20|second_n");
    EXPECT_EQ(store->gold.rows[2].cdkey, "low");
    ASSERT_EQ(store->duel.rows.size(), 3u);
    EXPECT_EQ(store->duel.rows[2].value, 5);

    // Ties at the 110th value bring more than 110 rows, and none is cut at loading.
    KESHSV_resetStore();
    for (int i = 0; i < 120; ++i) add("t" + std::to_string(i), 3, 0, 0);
    KESHSV_LoadRankings(store);
    // The sums are 100 twice, 3 for 120 characters and 1 for "low". The 110th value is 3, so 2 +
    // 120 rows reach it.
    EXPECT_EQ(store->gold.rows.size(), 122u);  // "low" stays out
    // In the duel ranking the 110th value is 0, which all 123 characters reach.
    EXPECT_EQ(store->duel.rows.size(), 123u);
}

}  // namespace

// The ranking NPC types: their menus and where a player must stand, the gold registration notices, the
// companion requests of the replies, and the pages built from the companion's answers.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/keshsv_proto.h"
#include "core/game_rules.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "core/util.h"
#include "net/connect.h"
#include "npc/npc_ranking.h"
#include "npc/npc_services.h"
#include "test_npc_event_cmd_fixture.h"
#include "test_kesh_link_fixture.h"
#include "test_npc_type_fixture.h"

namespace {

using keshtest::kLink;
using keshtest::LinkLines;
using npctypetest::kEast;

// Wraps a number as the link protocol carries it. Wrapped values are joined below without a
// separator between them.
std::string i(int v) {
    return keshsvproto_wrapInt(v);
}
// Applies the window escape, so that an expected text can be compared with the text of a window as
// it was sent. The result has to fit in 512 bytes.
std::string esc(const std::string& text) {
    char out[512];
    UTIL_escapeField(text.c_str(), out, sizeof out);
    return out;
}
std::string text(int id) {
    return TRANSLATE_getText(id);
}
// A catalogue text as a window carries it.
std::string shown(int id) {
    return esc(text(id));
}

// Opens a link to the companion beside the usual NPC and player. Requests that would go to it are
// collected in LinkLines, and its answers are played by calling the page functions or the link
// dispatcher directly.
class NpcRanking : public npctypetest::NpcTypeFixture<eventtest::EventCmdFixture> {
  protected:
    void SetUp() override {
        NpcTypeFixture::SetUp();
        ASSERT_TRUE(keshtest::openLink());
        // Account, registration number and name together tell who is looking. A ranking row
        // carries "acc_p1#1", so these values have to agree with what the row helpers build.
        talker->data[CHAR_REGISTNUMBER] = 1;
        std::snprintf(ConnectTable[1].cdkey, sizeof ConnectTable[1].cdkey, "acc_p1");
        std::snprintf(ConnectTable[1].charName, sizeof ConnectTable[1].charName, "p1");
    }
    void TearDown() override {
        keshtest::closeLink();
        NpcTypeFixture::TearDown();
    }
    // Pages are addressed by the connection's serial number and not by its slot, so an answer that
    // arrives after the player left finds nobody.
    int serial() const { return ConnectTable[1].serial; }
    int npcObj() const { return npc->data[CHAR_OBJINDEX]; }
    // The flag on the character is what makes a player count as registered for the gold ranking.
    bool registered() const { return CHAR_getFlg(__FILE__, __LINE__, talker, CHAR_FLG_RICHLIST) != 0; }
    // The page request of the table from `start` was the last link line.
    void expectPageRequest(const char* table, int start) {
        ASSERT_FALSE(LinkLines.empty());
        EXPECT_EQ(LinkLines.back().rfind(std::string("DBGetEntryByCount ") + table + " " + i(start), 0), 0u)
            << LinkLines.back();
        LinkLines.clear();
    }
    // Opens a page by a reply from the companion, as the page request would be answered.
    Window page(bool gold, const std::string& rows, int start) {
        // Windows sent earlier are dropped first, so the result can come from this page alone.
        clearSent();
        if (gold)
            NPC_GoldRankingShow(rows.c_str(), start, serial(), npcObj());
        else
            NPC_DuelRankingShow(rows.c_str(), start, serial(), npcObj());
        return last();
    }
};

// A duel row of rank r (from 0) and a gold row.
std::string duelRow(int r, const std::string& account, const std::string& name, int points) {
    return "0," + std::to_string(r) + "," + esc(account + "#1") + "," + std::to_string(points) + "," +
           esc("30|" + name);
}
// The detail has three parts here against two in a duel row, so the rows of the two rankings
// cannot be exchanged.
std::string goldRow(int r, const std::string& account, const std::string& name, int gold) {
    return "0," + std::to_string(r) + "," + esc(account + "#1") + "," + std::to_string(gold) + "," +
           esc("30|Swordsman|" + name);
}
// Joins rows for the ranks first to first + count - 1, with points falling by one per rank.
// rows(10, 3) gives ranks 10, 11 and 12 with 90, 89 and 88 points.
std::string rows(int first, int count) {
    std::string out;
    for (int r = first; r < first + count; ++r)
        out += (out.empty() ? "" : "|") + duelRow(r, "x", "n", 100 - r);
    return out;
}

TEST_F(NpcRanking, MenusOnlyFacingFromTheNextCellOutOfBattle) {
    struct Case {
        const char* type;
        int number;
    } types[] = {{"DuelRanking", 250}, {"GoldRanking", 348}};
    for (const auto& t : types) {
        become(t.type);
        talk();
        const Window w = last();
        EXPECT_EQ(w.number, t.number) << t.type;
        EXPECT_EQ(w.type, NPC_WINDOW_SELECT);
        EXPECT_EQ(w.buttons, NPC_BUTTON_CLOSE);
        // The first letter of the type name picks the expected menu text, 1399 for duels and 1407
        // for gold.
        EXPECT_EQ(w.text, shown(t.type[0] == 'D' ? 1399 : 1407));

        talker->data[CHAR_DIR] = 0;  // beside it, looking away
        talk();
        // last() takes the newest window away, so -1 means that no window came since the previous
        // call. Position, direction and battle state are changed one at a time and put back, so
        // each refusal has one cause.
        EXPECT_EQ(last().number, -1) << t.type;
        talker->data[CHAR_DIR] = kEast;
        talker->data[CHAR_X] -= 1;  // facing it from 2 cells
        talk();
        EXPECT_EQ(last().number, -1) << t.type;
        talker->data[CHAR_X] += 1;
        talker->data[CHAR_BATTLEMODE] = 1;
        talk();
        EXPECT_EQ(last().number, -1) << t.type;
        talker->data[CHAR_BATTLEMODE] = 0;
    }
}

TEST_F(NpcRanking, GoldMenuRefreshesARegisteredEntryEvenWithoutConnection) {
    become("GoldRanking");
    talk();
    EXPECT_TRUE(LinkLines.empty());  // not registered: no refresh
    CHAR_onFlg(__FILE__, __LINE__, talker, CHAR_FLG_RICHLIST);
    // No window can be sent now, but the refresh still has to reach the companion. The gold entry
    // is kept up to date by the talk itself, not by the display of the menu.
    talker->data[CHAR_FD] = -1;
    clearSent();
    talk();
    EXPECT_TRUE(windows(1).empty());
    ASSERT_EQ(LinkLines.size(), 1u);
    EXPECT_EQ(LinkLines[0].rfind("DBUpdateEntryInt db_gold ", 0), 0u);
    LinkLines.clear();
    talker->data[CHAR_FD] = 1;
    // Battle stops the talk before the refresh, unlike the lost connection above.
    talker->data[CHAR_BATTLEMODE] = 1;
    talk();
    EXPECT_TRUE(LinkLines.empty());  // in battle: no menu and no refresh
}

TEST_F(NpcRanking, GoldRegistrationNotices) {
    become("GoldRanking");
    // The steps build on each other through the registration flag. Choice 6 registers and a second
    // 6 gives notice 1411 without a request. Choice 3 asks for the rank while registered, and
    // gives notice 1412 once 7 has removed the entry. The last two answers are no choices, one of
    // them too large for an int.
    struct Step {
        const char* data;
        int notice;
        bool registeredAfter;
        const char* request;  // the link line's name, "" for none
    } steps[] = {
        {"7", 1412, false, "DBDeleteEntryInt"},  // removing while not registered still deletes
        {"6", 1409, true, "DBUpdateEntryInt"},  {"6", 1411, true, ""},  {"3", -1, true, "DBGetEntryRank"},
        {"7", 1410, false, "DBDeleteEntryInt"}, {"3", 1412, false, ""}, {"9", -1, false, ""},
        {"99999999999", -1, false, ""},
    };
    for (const auto& s : steps) {
        // The menu has to be opened again for each step, because a reply uses it up.
        talk();
        ASSERT_EQ(last().number, 348);
        // Talking while registered sends a refresh of its own, which would otherwise be taken for
        // the request of the reply.
        LinkLines.clear();
        reply(348, NPC_BUTTON_NONE, s.data);
        const Window w = last();
        if (s.notice < 0) {
            // A rank request shows nothing yet, since its window comes with the companion's
            // answer. Answers that name no choice look the same here and differ by the empty link
            // list.
            EXPECT_EQ(w.number, -1) << s.data;
        } else {
            EXPECT_EQ(w.number, 352) << s.data;
            EXPECT_EQ(w.type, NPC_WINDOW_MESSAGE);
            EXPECT_EQ(w.buttons, NPC_BUTTON_OK);
            EXPECT_EQ(w.text, shown(s.notice)) << s.data;
        }
        EXPECT_EQ(registered(), s.registeredAfter) << s.data;
        if (*s.request) {
            ASSERT_FALSE(LinkLines.empty()) << s.data;
            EXPECT_EQ(LinkLines.back().rfind(std::string(s.request) + " db_gold ", 0), 0u)
                << LinkLines.back();
        } else {
            EXPECT_TRUE(LinkLines.empty()) << s.data;
        }
    }
}

TEST_F(NpcRanking, NoticeKindsAndNoData) {
    become("GoldRanking");
    const struct {
        // The kinds 0 to 3 map to the texts 1409 to 1412 in order, and a kind outside that range,
        // such as 5 or -1, falls back to the text of kind 0.
        int kind, id;
    } kinds[] = {{0, 1409}, {1, 1410}, {2, 1411}, {3, 1412}, {5, 1409}, {-1, 1409}};
    for (const auto& k : kinds) {
        NPC_GoldRankingSendNotice(npc, 1, k.kind);
        EXPECT_EQ(last().text, shown(k.id)) << k.kind;
    }
    // Without a connection nothing is sent.
    NPC_GoldRankingSendNotice(npc, -1, 0);
    EXPECT_EQ(last().number, -1);

    NPC_GoldRankingSendNoData(serial(), npcObj());
    const Window w = last();
    EXPECT_EQ(w.number, 352);
    EXPECT_EQ(w.text, shown(1412));
    // Neither serial number belongs to a connection, so the single check below covers both calls.
    NPC_GoldRankingSendNoData(-1, npcObj());
    NPC_GoldRankingSendNoData(serial() + 50, npcObj());  // logged out meanwhile
    EXPECT_EQ(last().number, -1);
}

TEST_F(NpcRanking, DuelMenuRequests) {
    become("DuelRanking");
    talk();
    last();
    // The choice comes in the text of the reply, with no button. Choice 5 asks for the page from
    // rank 0 and choice 3 for the player's own rank.
    reply(250, NPC_BUTTON_NONE, "5");
    expectPageRequest("db_duel", 0);
    talk();
    last();
    reply(250, NPC_BUTTON_NONE, "3");
    ASSERT_EQ(LinkLines.size(), 1u);
    EXPECT_EQ(LinkLines[0].rfind("DBGetEntryRank db_duel ", 0), 0u);
    LinkLines.clear();
    talk();
    last();
    // Choice 4 asks nothing but still uses up the menu, so the 5 that follows is ignored although
    // it would be valid on an open menu.
    reply(250, NPC_BUTTON_NONE, "4");
    reply(250, NPC_BUTTON_NONE, "5");  // the menu was answered already
    EXPECT_TRUE(LinkLines.empty());
    reply(250, NPC_BUTTON_NONE, "5");  // never opened again
    EXPECT_TRUE(LinkLines.empty());
}

TEST_F(NpcRanking, DuelMenuAnswersNamingNoChoiceAskNothing) {
    become("DuelRanking");
    // The last two numbers lie one step outside the int range on either side. Cut to 32 bits they
    // would turn into other numbers, so they have to be refused while the text is read.
    for (const char* answer : {"", "x", "0", "9", "-5", "99999999999", "2147483648", "-2147483649"}) {
        talk();
        last();
        LinkLines.clear();
        reply(250, NPC_BUTTON_NONE, answer);
        EXPECT_TRUE(LinkLines.empty()) << answer;
        EXPECT_EQ(last().number, -1) << answer;
    }
    // A page button on the menu turns no page.
    talk();
    last();
    LinkLines.clear();
    // The text alone would be a valid choice, and the page button makes the reply ask for nothing.
    reply(250, NPC_BUTTON_NEXT, "5");
    EXPECT_TRUE(LinkLines.empty());
}

TEST_F(NpcRanking, PageButtonsAndPaging) {
    become("DuelRanking");
    // A page holds ten rows. A full page offers NEXT, since more may follow, and a start above 0
    // offers PREV. Ranks 10 to 12 are three rows from start 10, so that page has PREV but no NEXT.
    struct Case {
        int first, count;
        int buttons;
    } cases[] = {
        {0, 10, NPC_BUTTON_NEXT | NPC_BUTTON_OK},
        {10, 10, NPC_BUTTON_NEXT | NPC_BUTTON_PREV | NPC_BUTTON_OK},
        {10, 3, NPC_BUTTON_PREV | NPC_BUTTON_OK},
        {0, 3, NPC_BUTTON_OK},
    };
    for (const auto& c : cases) {
        const Window w = page(false, rows(c.first, c.count), c.first);
        EXPECT_EQ(w.number, 251);
        EXPECT_EQ(w.type, NPC_WINDOW_BIGINPUT);
        EXPECT_EQ(w.buttons, c.buttons) << c.first << "," << c.count;
        // The buffer keeps the start rank of the page shown, and the page buttons count from
        // there: NEXT on a page from 0 asks for 0 + 10.
        EXPECT_EQ(talker->data[CHAR_WINDOWBUFFER1], c.first);
    }
    // NEXT from the first page asks for rank 10; PREV on the first page asks for 0 again.
    page(false, rows(0, 10), 0);
    reply(251, NPC_BUTTON_NEXT, "");
    expectPageRequest("db_duel", 10);
    page(false, rows(0, 10), 0);
    reply(251, NPC_BUTTON_PREV, "");
    expectPageRequest("db_duel", 0);
    // A page the companion answered for a start far below 0 still turns back to rank 0.
    page(false, rows(0, 3), INT32_MIN);
    reply(251, NPC_BUTTON_PREV, "");
    expectPageRequest("db_duel", 0);
    page(false, rows(0, 10), 0);
    // The player types ranks counted from 1 while requests count from 0, so 25 asks for the page
    // that starts at 24.
    reply(251, NPC_BUTTON_OK, "25");
    expectPageRequest("db_duel", 24);
    page(false, rows(0, 10), 0);
    reply(251, NPC_BUTTON_OK, "");  // nothing typed: no request
    EXPECT_TRUE(LinkLines.empty());
    page(false, rows(0, 10), 0);
    reply(251, NPC_BUTTON_NEXT, "");
    reply(251, NPC_BUTTON_NEXT, "");  // a second press before the page came back
    // The first press used up the page, so the second sends nothing until a new page has arrived.
    ASSERT_EQ(LinkLines.size(), 1u);
}

TEST_F(NpcRanking, EmptyPageTellsNobodyIsRanked) {
    become("DuelRanking");
    const Window w = page(false, "", 0);
    EXPECT_EQ(w.number, 251);
    // PREV is offered although the request was for rank 0, and the buffer holds 1 afterwards. A
    // press of PREV therefore has a page to go back to.
    EXPECT_EQ(w.buttons, NPC_BUTTON_PREV | NPC_BUTTON_OK);
    EXPECT_EQ(w.text, esc(text(1405) + text(1403)));
    EXPECT_EQ(talker->data[CHAR_WINDOWBUFFER1], 1);
}

TEST_F(NpcRanking, PageLinesMarkTheViewerAndCountRanks) {
    become("GoldRanking");
    // The five entries test one thing each: the viewer, the same name on another account, a
    // stranger, an entry with too few fields, and a rank that does not follow the one before it.
    const std::string list = goldRow(0, "acc_p1", "p1", 5000) + "|" + goldRow(1, "acc_x", "p1", 400) + "|" +
                             goldRow(2, "acc_y", "y", 300) + "|0,3,broken|" + goldRow(10, "acc_z", "z", 7);
    const Window w = page(true, list, 0);
    EXPECT_EQ(w.number, 349);
    // Fewer than ten rows from start 0 leave neither NEXT nor PREV.
    EXPECT_EQ(w.buttons, NPC_BUTTON_OK);
    const std::string& t = w.text;
    ASSERT_EQ(t.rfind(shown(1413), 0), 0u);
    std::vector<std::string> lines;
    // Line breaks are still escaped here, as a backslash and an "n", so each step skips two
    // characters. The search begins behind the title, and what follows the last break is not
    // collected.
    for (size_t p = shown(1413).size(), e; (e = t.find("\\n", p)) != std::string::npos; p = e + 2)
        lines.push_back(t.substr(p, e - p));
    ASSERT_GE(lines.size(), 4u);
    // The rank is set to the right in eight characters, so "1st" has five blanks before it and
    // "11th" has four. In front stands the viewer's mark, or for the others a wide blank of two
    // bytes that keeps the columns in line.
    EXPECT_EQ(lines[0].rfind(text(2130) + "     1st", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("\xA1\xA1     2nd", 0), 0u) << lines[1];  // same name, another account
    EXPECT_EQ(lines[2].rfind("\xA1\xA1     3rd", 0), 0u) << lines[2];
    // The rank comes from the row's own number, 10 + 1 = 11, and not from its place in the list.
    // Otherwise this line would read 4th or 5th.
    EXPECT_EQ(lines[3].rfind("\xA1\xA1    11th", 0), 0u) << lines[3];  // the broken entry is skipped
    // The gold is also set to the right in eight characters, followed by the first part of the
    // detail.
    EXPECT_NE(lines[0].find("    5000   30"), std::string::npos) << lines[0];
    EXPECT_NE(t.find(shown(1403)), std::string::npos);
}

TEST_F(NpcRanking, LatePagesAndShortRepliesAreHarmless) {
    become("DuelRanking");
    // Three answers arrive here: one for a serial number nobody has, one of the wrong ranking for
    // this NPC, and one without rows. The first two are dropped and the last shows the empty page,
    // so exactly one window is left.
    NPC_DuelRankingShow(rows(0, 3).c_str(), 0, serial() + 9, npcObj());  // the player left
    NPC_GoldRankingShow(rows(0, 3).c_str(), 0, serial(), npcObj());      // not a gold NPC
    NPC_DuelRankingShow(nullptr, 0, serial(), npcObj());
    const auto w = windows(1);
    ASSERT_EQ(w.size(), 1u);  // only the empty page of the short reply
    EXPECT_EQ(w[0].text, esc(text(1405) + text(1403)));
    clearSent();
    // A reply from too far away does nothing.
    page(false, rows(0, 10), 0);
    // A page is open, so the reply would turn it if the player stood near. From three cells away
    // it asks for nothing.
    talker->data[CHAR_X] -= 2;
    reply(251, NPC_BUTTON_NEXT, "");
    EXPECT_TRUE(LinkLines.empty());
}

}  // namespace

namespace {

// The string counterpart of the number wrapper above, needed to write whole companion lines by
// hand.
std::string w(const std::string& text) {
    return keshsvproto_wrapString(text.c_str());
}

TEST_F(NpcRanking, CompanionAnswersReachThePageAndTheNoDataNotice) {
    become("GoldRanking");
    talk();
    last();
    // This takes the whole way round: menu choice, page request, the companion's line, the
    // dispatcher and the window. In the gold menu the page request is choice 4, while the duel
    // menu has it at 5.
    reply(348, NPC_BUTTON_NONE, "4");
    expectPageRequest("db_gold", 0);
    // Table, start, serial number and object index come after the rows. They are what leads the
    // answer back to the right player and NPC, so their order has to match what the dispatcher
    // reads.
    std::string line = "DBGetEntryByCount " + w("successful") + w(goldRow(0, "acc_p1", "p1", 900)) +
                       w("db_gold") + i(0) + i(serial()) + i(npcObj()) + "\n";
    keshsvproto_ClientDispatchMessage(kLink, line.data());
    const Window page = last();
    EXPECT_EQ(page.number, 349);
    EXPECT_EQ(page.buttons, NPC_BUTTON_OK);
    EXPECT_NE(page.text.find(esc(text(2130)) + "     1st"), std::string::npos) << page.text;

    // A failed answer has no rows and brings the notice window 352 instead of a page, here even
    // with the duel table named in the line.
    line =
        "DBGetEntryByCount " + w("failed") + w("") + w("db_duel") + i(0) + i(serial()) + i(npcObj()) + "\n";
    keshsvproto_ClientDispatchMessage(kLink, line.data());
    const Window none = last();
    EXPECT_EQ(none.number, 352);
    EXPECT_EQ(none.text, shown(1412));
}

}  // namespace

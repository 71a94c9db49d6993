// The companion protocol on real players: the line splitter, the dispatcher's names, card replies that
// refresh or remove cards, notices that ask for a card again, a refused login, and what a player
// publishes (card, "param" notice, ranking entries) on the link and to the built-in store.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "char/char_services.h"
#include "char/keshsv_proto.h"
#include "ext/ext_services.h"
#include "ext/keshsv.h"
#include "npc/npc_services.h"
#include "test_char_fixture.h"
#include "test_kesh_link_fixture.h"

namespace {

using keshtest::kLink;
using keshtest::LinkLines;

// Feeds protocol lines to the dispatcher as if the companion server had sent them, and checks what
// comes back as return values, changed cards, closed connections or captured lines. Each test
// starts with the link open on connection 7, the built-in store off, and alice holding a card of
// bob in slot 4. Lines the server writes end up in LinkLines, which keeps growing within a test,
// so tests clear it before the step they check. Tests that switch to the built-in store look at
// its queue instead and reset it when done.
class KeshProto : public chartest::CharFixture {
  protected:
    Chara* alice = nullptr;
    Chara* bob = nullptr;

    // The base fixture is set up first because the players are created through it. If the link
    // cannot open, the assertion leaves this method at once and both player pointers stay null.
    void SetUp() override {
        chartest::CharFixture::SetUp();
        ASSERT_TRUE(keshtest::openLink());
        alice = player(1, "alice", 10, 10);
        bob = player(2, "bob", 11, 10);
        alice->data[CHAR_REGISTNUMBER] = 1;
        bob->data[CHAR_REGISTNUMBER] = 1;
        alice->data[CHAR_LV] = 30;
        alice->data[CHAR_FACEIMAGENUMBER] = 7;
        // The -1 here is the guild part of the published card, as in "1|30|x\zy|7|-1|".
        CHAR_getPlayerAux(alice)->data[CHAR_AUX_GUILDID] = -1;
        CHAR_getPlayerAux(bob)->data[CHAR_AUX_GUILDID] = -1;
        AddressBookEntry& card = CHAR_getPlayerExt(alice)->addressBook[4];
        card = AddressBookEntry{};
        card.use = 1;
        card.registNumber = 1;
        // Card replies find this card by account and registration number together, so "acc_bob#1"
        // matches it and "acc_bob#2" does not.
        std::snprintf(card.cdkey, sizeof card.cdkey, "acc_bob");
        card.serverNumber = 1;
    }
    void TearDown() override {
        keshtest::closeLink();
        chartest::CharFixture::TearDown();
    }
    // The line is taken by value because the dispatcher wants a writable buffer; the caller's text
    // stays untouched. The newline is added here, so test lines are written without one.
    static int dispatch(int fd, std::string line) {
        line += "\n";
        return keshsvproto_ClientDispatchMessage(fd, line.data());
    }
    // The wrapped text ends in a separating blank, which is cut off here so that a test can set
    // its own separators. An empty text becomes an empty field between two blanks.
    static std::string s(const char* text) {
        std::string w = keshsvproto_wrapString(text);
        return w.substr(0, w.size() - 1);
    }
    // Unlike s(), this keeps the trailing blank, so the next field is appended directly, as in
    // i(1001) + "0 ".
    static std::string i(int v) { return keshsvproto_wrapInt(v); }
    AddressBookEntry& bobCard() { return CHAR_getPlayerExt(alice)->addressBook[4]; }
};

TEST(KeshSplit, SplitsAtBlanksOnly) {
    struct Case {
        const char* line;
        std::vector<std::string> fields;
    } cases[] = {
        {"Message a  b\n", {"Message", "a", "", "b"}},
        {"ACUCheck x\r\n", {"ACUCheck", "x"}},
        {"Name", {"Name"}},
        {"", {""}},
        {"a\nb c", {"a", "c"}},  // a line end ends a field without starting one
    };
    for (const auto& c : cases) {
        // The splitter works in the buffer it is given and returns pointers into it, so each case
        // needs a writable copy that lives until the fields have been copied into strings.
        std::string line = c.line;
        char* fields[8];
        const int n = keshsvproto_splitFields(line.data(), fields, 8);
        std::vector<std::string> got(fields, fields + n);
        EXPECT_EQ(got, c.fields) << c.line;
    }
    // Fifty blanks would make 51 empty fields, but the array has room for four, so the limit
    // passed must hold.
    std::string many(50, ' ');
    char* fields[4];
    EXPECT_EQ(keshsvproto_splitFields(many.data(), fields, 4), 4);  // the rest is dropped
}

// The result tells only whether the name is known: a known name without its fields still gives 0,
// while a wrongly cased, unknown or empty name gives -1.
TEST_F(KeshProto, DispatcherKnowsOnlyItsNames) {
    struct Case {
        const char* line;
        int result;
    } cases[] = {
        {"DBUpdateEntryString failed", 0},
        {"broadcast acc_bob 1 offline", -1},
        {"ACSERVERLOGIN successful", -1},
        {"Nothing", -1},
        {"", -1},
        {"DBGetEntryInt", 0},
        {"ACUCheck", 0},
        {"Message", 0},
        {"DBGetEntryRank successful 0 3", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(dispatch(kLink, c.line), c.result) << c.line;
    std::string longLine = "Broadcast " + std::string(300000, 'x') + " 1 offline";
    EXPECT_EQ(dispatch(kLink, longLine), 0);  // cut, never overrun
}

TEST_F(KeshProto, CardRepliesRefreshOrRemoveCards) {
    struct Case {
        std::string value;
        int server;
        int level;
        const char* title;
    } cases[] = {
        {"2|40|" + std::string("a\\zb") + "|9|-1|", 2, 40, "a|b"},
        {"13|41|t|9|-1|", 0, 41, "t"},  // a server outside the cluster counts as offline
        {"-4|42|t|9|-1|", 0, 42, "t"},
        {"", 0, 0, ""},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(dispatch(kLink, "DBGetEntryString successful " + s(c.value.c_str()) + " db_addressbook " +
                                      s("acc_bob#1") + " 0 0"),
                  0);
        EXPECT_EQ(bobCard().serverNumber, c.server) << c.value;
        EXPECT_EQ(bobCard().level, c.level) << c.value;
        EXPECT_STREQ(bobCard().ownTitle, c.title) << c.value;
        EXPECT_EQ(bobCard().use, 1);
    }
    // Another player's key or a key without a number changes nothing; "failed" removes the card.
    dispatch(kLink, "DBGetEntryString successful 1|99|x|1|1| db_addressbook " + s("acc_bob#2") + " 0 0");
    dispatch(kLink, "DBGetEntryString successful 1|99|x|1|1| db_addressbook acc_bob 0 0");
    // The last row of the table left the level at 0, so a wrongly accepted reply would show here
    // as 99.
    EXPECT_EQ(bobCard().level, 0);
    dispatch(kLink, "DBGetEntryString failed x db_guild " + s("GuildInfo#1") + " 0 0");
    EXPECT_EQ(bobCard().use, 1);
    // The removal comes last, since the checks before it need a card that is still in use.
    dispatch(kLink, "DBGetEntryString failed x db_addressbook " + s("acc_bob#1") + " 0 0");
    EXPECT_EQ(bobCard().use, 0);
}

TEST_F(KeshProto, NoticesAskForTheCardAgain) {
    const char* asking[] = {"online", "offline", "param", "chardelete"};
    for (const char* kind : asking) {
        LinkLines.clear();
        // The prepared card names acc_bob while the notice names bob, so the request follows from
        // the notice itself.
        ASSERT_EQ(dispatch(kLink, std::string("Broadcast bob 1 ") + kind), 0);
        ASSERT_EQ(LinkLines.size(), 1u) << kind;
        EXPECT_EQ(LinkLines[0], "DBGetEntryString db_addressbook " + s("bob#1") + " 0 0 ");
    }
    LinkLines.clear();
    dispatch(kLink, "Broadcast GuildInfo 3 guild 1");
    dispatch(kLink, "Broadcast bob 1 Offline");
    dispatch(kLink, "Broadcast bob");
    // Only the guild notice leads to a request. "Offline" with a capital is not a known kind, and
    // the last notice lacks its number and kind.
    ASSERT_EQ(LinkLines.size(), 1u);
    EXPECT_EQ(LinkLines[0], "DBGetEntryString db_guild " + s("GuildInfo#3") + " 0 0 ");

    // With the built-in store the same request is queued instead.
    GameRules.embeddedkeshsv = 1;
    KeshLocalStore* store = KESHSV_createStore();
    KESHSV_resetStore();
    dispatch(kLink, "Broadcast bob 1 offline");
    // Dispatching only queues the request; nothing is answered until KESHSV_runRequests is called.
    ASSERT_EQ(store->queue.size(), 1u);
    EXPECT_EQ(store->queue.front().kind, KESH_REQ_GET_ENTRY_STRING);
    EXPECT_EQ(store->queue.front().key, "bob#1");
    KESHSV_resetStore();
}

TEST_F(KeshProto, RefusedLoginClosesTheLink) {
    dispatch(kLink, "ACServerLogin successful ok");
    EXPECT_EQ(ConnectTable[kLink].closed, 0);
    // The same refusal on connection 2 must leave that connection open, because only the link
    // itself is closed by it.
    dispatch(2, "ACServerLogin failed word");  // not the link: printed only
    EXPECT_EQ(ConnectTable[2].closed, 0);
    dispatch(kLink, "ACServerLogin failed word");
    EXPECT_EQ(ConnectTable[kLink].closed, 1);
}

TEST_F(KeshProto, PlayersPublishCardsAndRankings) {
    std::snprintf(CHAR_getChar(alice, CHAR_OWNTITLE), 32, "x|y");
    CHAR_updateAddressBookEntry(alice, 1);
    ASSERT_EQ(LinkLines.size(), 2u);
    // The card holds server number, level, title, face image and guild id, each ended by a bar.
    // The bar in "x|y" is sent as \z for that reason.
    EXPECT_EQ(LinkLines[0], "DBUpdateEntryString db_addressbook " + s("acc_alice#1") + " " +
                                s("1|30|x\\zy|7|-1|") + " " + i(1001) + "0 ");
    EXPECT_EQ(LinkLines[1], "Broadcast acc_alice 1 param 0 ");
    LinkLines.clear();
    CHAR_updateAddressBookEntry(alice, 0);
    ASSERT_EQ(LinkLines.size(), 2u);
    // For a character going offline the server part becomes 0 and the rest of the card stays the
    // same.
    EXPECT_NE(LinkLines[0].find(" " + s("0|30|x\\zy|7|-1|") + " "), std::string::npos);

    // The link down: nothing; a character that fails the check: nothing.
    LinkLines.clear();
    KeshConnected = 0;
    CHAR_updateAddressBookEntry(alice, 1);
    // The link is marked up again before the null calls, so their silence comes from the character
    // check and not from the closed link.
    KeshConnected = 1;
    CHAR_updateAddressBookEntry(nullptr, 1);
    CHAR_updateGoldRanking(nullptr);
    EXPECT_TRUE(LinkLines.empty());

    alice->data[CHAR_GOLD] = -5;  // sent as 0
    alice->data[CHAR_DUELPOINT] = 1234;
    CHAR_updateGoldRanking(alice);
    CHAR_updateDuelRanking(alice);
    ASSERT_EQ(LinkLines.size(), 2u);
    EXPECT_EQ(LinkLines[0].rfind("DBUpdateEntryInt db_gold " + s("acc_alice#1") + " 0 ", 0), 0u);
    // The label is level and name joined by an escaped bar, and s() escapes it once more for the
    // line. Connection serial and object index follow it.
    EXPECT_EQ(LinkLines[1], "DBUpdateEntryInt db_duel " + s("acc_alice#1") + " " + i(1234) + s("30\\zalice") +
                                " " + i(1001) + i(alice->data[CHAR_OBJINDEX]));

    // The built-in store takes the entry with its label as it is: its pages show the level and name.
    LinkLines.clear();
    GameRules.embeddedkeshsv = 1;
    KeshLocalStore* store = KESHSV_createStore();
    KESHSV_resetStore();
    CHAR_updateDuelRanking(alice);
    EXPECT_TRUE(LinkLines.empty());
    ASSERT_EQ(store->queue.size(), 1u);
    EXPECT_EQ(store->queue.front().kind, KESH_REQ_UPDATE_ENTRY_INT);
    EXPECT_EQ(store->queue.front().number, 1234);
    EXPECT_EQ(store->queue.front().label, "30|alice");
    KESHSV_runRequests();
    ASSERT_EQ(store->duel.rows.size(), 1u);
    // The request carries account and number as one key; the row keeps the account without the
    // "#1".
    EXPECT_EQ(store->duel.rows[0].cdkey, "acc_alice");
    EXPECT_EQ(store->duel.rows[0].label, "30|alice");
    KESHSV_resetStore();
}

TEST_F(KeshProto, RankAnswersAskForThePageAroundThePlayer) {
    Chara* npc = placeChara(2, CHAR_TYPENPC, MAPSET_NORMAL, kFloorA, 3, 3);
    // The kind ties the character to one table: a db_duel answer for this same object asks for no
    // page.
    npc->data[CHAR_WHICHTYPE] = NPC_KIND_GOLDRANKING;
    const int o = obj(npc);
    struct Case {
        int rank;
        const char* table;
        int object;
        int start;  // -1: no page asked
    } cases[] = {
        {17, "db_gold", o, 12},  {3, "db_gold", o, 0},       {17, "db_duel", o, -1},
        {17, "db_gold", -1, -1}, {17, "db_gold", 99999, -1}, {17, "db_other", o, -1},
    };
    for (const auto& c : cases) {
        LinkLines.clear();
        dispatch(kLink, "DBGetEntryRank successful 0 " + i(c.rank) + c.table + " k " + i(5) + i(c.object));
        if (c.start < 0) {
            EXPECT_TRUE(LinkLines.empty()) << c.table << " " << c.object;
            continue;
        }
        ASSERT_EQ(LinkLines.size(), 1u);
        // The 5 and the object number from the rank answer are passed on in the page request.
        EXPECT_EQ(LinkLines[0], "DBGetEntryByCount db_gold " + i(c.start) + "a " + i(5) + i(o));
    }
}

TEST_F(KeshProto, MailLeavesAsOneLine) {
    keshsvproto_Message_send(kLink, "alice", 1, "bob", 1, "hi there", 0, 1, 2);
    keshsvproto_MessageAck_send(kLink, "alice", 1, "successful", 7);
    keshsvproto_MessageFlush_send(kLink, "alice", 1);
    ASSERT_EQ(LinkLines.size(), 3u);
    // The text is escaped because its blank would otherwise split it into two fields.
    EXPECT_EQ(LinkLines[0], "Message alice 1 bob 1 " + s("hi there") + " 0 1 2 ");
    EXPECT_EQ(LinkLines[1], "MessageAck alice 1 successful 7 ");
    EXPECT_EQ(LinkLines[2], "MessageFlush alice 1 ");
}

}  // namespace

// The address book and mail on real records: the bucket hash, card exchange with the player in front,
// full books, card numbers, deletion, the book senders, mail to one card and to the book, system texts,
// the companion's mail for a player online here, and the account ids mail refuses.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "char/addressbook.h"
#include "char/char_base.h"
#include "char/char_services.h"
#include "char/keshsv_proto.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "core/util.h"
#include "test_char_fixture.h"

namespace {

using chartest::decodeInt;
using chartest::fields;
using chartest::unescape;

// Descriptor of the companion link. The players in these tests use 1 to 3, so their output and the
// link's lines stay apart.
constexpr int kLink = 7;

using chartest::format;

// Exercises address books on live player records, with a companion link whose written lines the
// tests read back. Players come from online(), cards from giveCard() or from entries filled in by
// hand. The results are read from the books, from the messages sent to each fd and from
// linkLines(). Linked entries are chained by pointers straight into the books, so a test that
// links cards unlinks them with TearDownBooks() before it ends.
class AddressBook : public chartest::CharFixture {
  protected:
    void SetUp() override {
        chartest::CharFixture::SetUp();
        // The arrays are ended and set up again with sizes chosen for these tests, after the base
        // fixture has done its own setup.
        CHAR_endCharArray();
        ASSERT_EQ(CHAR_initCharArray(6, 4, 4), 1);
        OBJECT_endObjectArray();
        ASSERT_EQ(OBJECT_initObjectArray(64), 1);
        // The hash is reset after the arrays are rebuilt, so no bucket can still point at an entry
        // of an earlier test's records.
        ADDRESSBOOK_InitHash();
        // This server is number 1. Cards carrying 1 belong to players here, 0 marks an offline
        // player, and numbers such as 2, 3 or 5 stand for other servers.
        SetupConfig.servernumber = 1;
        SetupConfig.debuglevel = 0;
        chartest::openCompanionLink(kLink);  // its lines are read from its write buffer
    }
    void TearDown() override {
        chartest::closeCompanionLink(kLink);
        chartest::CharFixture::TearDown();
    }

    // A player who accepts cards, logged in as far as the address book goes.
    Chara* online(int fd, const char* name, int x, int y, int dir = 0) {
        Chara* c = player(fd, name, x, y);
        c->data[CHAR_DIR] = dir;
        // Level and face are derived from the descriptor so that a card text shows whose it is:
        // bob on fd 2 gives level 12 and face 30002.
        c->data[CHAR_LV] = 10 + fd;
        c->data[CHAR_FACEIMAGENUMBER] = 30000 + fd;
        c->data[CHAR_REGISTNUMBER] = 1;
        CHAR_onFlg(__FILE__, __LINE__, c, CHAR_FLG_CARD);
        // Makes the player findable by account. The login test removes this registration again to
        // check that logging in restores it.
        ADDRESSBOOK_setCharPointerHash(c, 1);
        return c;
    }
    static AddressBookEntry* book(Chara* c) { return CHAR_getPlayerExt(c)->addressBook; }
    // Gives `owner` a linked card of `other` in the first free slot; its index.
    static int giveCard(Chara* owner, Chara* other) {
        // The search has no upper bound, so the owner's book must have a free slot.
        int slot = 0;
        while (book(owner)[slot].use) ++slot;
        EXPECT_EQ(ADDRESSBOOK_makeEntry(owner, other, &book(owner)[slot]), 1);
        // Filling in an entry does not make it findable; linking puts it into the hash that
        // ADDRESSBOOK_FindHashEntry searches.
        ADDRESSBOOK_linkEntry(owner, slot);
        return slot;
    }
    // Takes up all slots with entries that are not linked into the hash. That is why tests clear
    // them by assigning an empty entry instead of deleting them.
    static void fillBook(Chara* c) {
        for (int i = 0; i < ADDRESSBOOK_MAX; ++i) {
            book(c)[i].use = 1;
            std::snprintf(book(c)[i].cdkey, 32, "filler%d", i);
        }
    }
    // The lines written to the companion link since the last call.
    static std::vector<std::string> linkLines() { return chartest::companionLinkLines(kLink); }
    // Turns each card message into "slot text" with the number decoded and the text unescaped
    // once. Names and titles inside the text keep their own escaping.
    static std::vector<std::string> cardsSent(int fd) {
        std::vector<std::string> out;
        for (const std::string& l : named(fd, "vI")) {
            const auto f = fields(l);
            out.push_back(std::to_string(decodeInt(f[1])) + " " + (f.size() > 2 ? unescape(f[2]) : ""));
        }
        return out;
    }
    // Builds the expected mail from the same NowTm the server uses. tm_year counts from 1900 and
    // tm_mon from 0, so both are shifted. The %2d parts are padded with a blank and the minutes
    // with a zero.
    static std::string mailText(const char* text) {
        char out[256];
        std::snprintf(out, sizeof out, "%4d/%2d/%2d %2d:%02d|%s|-1", NowTm.tm_year + 1900, NowTm.tm_mon + 1,
                      NowTm.tm_mday, NowTm.tm_hour, NowTm.tm_min, text);
        return out;
    }
    // Deletes all slots of the given players, used or not, so that the hash keeps no pointer into
    // books that are about to go away.
    void TearDownBooks(std::initializer_list<Chara*> players) {
        for (Chara* c : players)
            for (int i = 0; i < ADDRESSBOOK_MAX; ++i) ADDRESSBOOK_deleteEntry(c, i);
    }
};

// Read as signed bytes, 0xd5 and 0xc5 are -43 and -59, not 213 and 197. Plain char differs between
// platforms in this, so the expected bucket pins the signed reading. A hash of 0 in the table
// means that just the bucket is compared.
TEST(AddressBookHash, BucketsTakeBytesAsSignedValues) {
    struct Case {
        const char* text;
        uint32_t hash;
        int bucket;
    };
    const Case cases[] = {{"abc", 26499, 1167}, {"\xd5\xc5", 0, 1563}, {"", 0, 0}};
    for (const Case& k : cases) {
        if (k.hash) {
            EXPECT_EQ(ADDRESSBOOK_hashOf(k.text), k.hash) << k.text;
        }
        EXPECT_EQ(static_cast<int>(ADDRESSBOOK_hashOf(k.text) % ADDRESSBOOK_HASHSIZE), k.bucket) << k.text;
    }
}

// The reserved names are refused in any of the letter cases tried, but as whole names, so
// "systems" passes. Separators are refused because ids are joined with other values on the link,
// as in "acc_alice#1".
TEST(AddressBookNames, MailRefusesReservedAndSplittingIds) {
    const struct {
        const char* id;
        bool ok;
    } cases[] = {{"alice", true},   {"system", false}, {"SYSTEM", false}, {"GrpMsg", false},
                 {"grpmsg", false}, {"a#1", false},    {"a|b", false},    {"a,b", false},
                 {"a b", false},    {"", false},       {"systems", true}};
    for (const auto& k : cases) EXPECT_EQ(ADDRESSBOOK_isMailableCdkey(k.id), k.ok) << k.id;
}

TEST_F(AddressBook, FacingPlayersExchangeCardsOnceAndTurnToEachOther) {
    Chara* a = online(1, "alice", 10, 10, 2);  // faces east, towards bob
    Chara* b = online(2, "bob", 11, 10, 0);
    ADDRESSBOOK_ClientExchangeCard(a);

    ASSERT_EQ(book(a)[0].use, 1);
    EXPECT_STREQ(book(a)[0].cdkey, "acc_bob");
    EXPECT_EQ(book(a)[0].registSeq, 1);
    EXPECT_EQ(book(a)[0].serverNumber, 1);
    EXPECT_STREQ(book(b)[0].cdkey, "acc_alice");
    EXPECT_EQ(systemMessages(1), std::vector<std::string>{format(1281, "bob")});
    EXPECT_EQ(systemMessages(2), std::vector<std::string>{format(1281, "alice")});
    // In bob's card, 12 is his level, the 1 after it his server number and 30002 his face. The
    // server number is the field that turns to 0 when he logs out.
    EXPECT_EQ(cardsSent(1), std::vector<std::string>{"0 1|bob||1|12|1|30002|1|||"});
    EXPECT_EQ(cardsSent(2), std::vector<std::string>{"0 1|alice||1|11|1|30001|1|||"});
    EXPECT_EQ(named(1, "TFCu"), std::vector<std::string>{"TFCu " + chartest::b62(8) + " "});
    EXPECT_EQ(named(2, "TFCu").size(), 1u);
    EXPECT_EQ(b->data[CHAR_DIR], 6);  // bob turns west to face alice
    EXPECT_EQ(b->data[CHAR_POSE], CHAR_ACTNOD);
    // Both cards are linked: each is found by the other's account.
    EXPECT_EQ(ADDRESSBOOK_FindHashEntry("acc_bob", 1, nullptr), &book(a)[0]);
    EXPECT_EQ(ADDRESSBOOK_FindHashEntry("acc_alice", 1, nullptr), &book(b)[0]);

    clearSent();
    // Alice already holds bob's card, so he no longer counts as a partner. She gets the same text
    // as for a player who refuses cards, and no second slot is filled.
    ADDRESSBOOK_ClientExchangeCard(a);
    EXPECT_EQ(systemMessages(1), std::vector<std::string>{TRANSLATE_getText(1279)});
    EXPECT_EQ(book(a)[1].use, 0);
    TearDownBooks({a, b});
}

TEST_F(AddressBook, ExchangeRefusalsChangeNoBook) {
    struct Case {
        const char* what;
        bool askerFull, partnerFull, partnerWilling;
        int dir;  // 2 faces the partner, 6 faces an empty cell
        int message;
    };
    // A full asker is told so with 1283, while a partner who is full or unwilling is passed over
    // and gives 1279. An empty cell in front has its own text, 1278.
    const Case cases[] = {
        {"asker full", true, false, true, 2, 1283},
        {"nobody in front", false, false, true, 6, 1278},
        {"partner refuses cards", false, false, false, 2, 1279},
        {"partner full", false, true, true, 2, 1279},
    };
    Chara* a = online(1, "alice", 10, 10);
    Chara* b = online(2, "bob", 11, 10);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        clearSent();
        // Empty entries are assigned because nothing here was linked: the fillers are plain data
        // and no exchange in this test succeeds.
        for (Chara* c : {a, b})
            for (int i = 0; i < ADDRESSBOOK_MAX; ++i) book(c)[i] = AddressBookEntry{};
        a->data[CHAR_DIR] = k.dir;
        if (k.askerFull) fillBook(a);
        if (k.partnerFull) fillBook(b);
        if (k.partnerWilling)
            CHAR_onFlg(__FILE__, __LINE__, b, CHAR_FLG_CARD);
        else
            CHAR_offFlg(__FILE__, __LINE__, b, CHAR_FLG_CARD);
        ADDRESSBOOK_ClientExchangeCard(a);
        EXPECT_EQ(systemMessages(1), std::vector<std::string>{TRANSLATE_getText(k.message)});
        EXPECT_TRUE(named(2, "vI").empty());
        // Slot 0 of the partner may be in use just where fillBook() put a filler there.
        EXPECT_EQ(book(b)[0].use, k.partnerFull ? 1 : 0);
    }
    for (Chara* c : {a, b})
        for (int i = 0; i < ADDRESSBOOK_MAX; ++i) book(c)[i] = AddressBookEntry{};
}

TEST_F(AddressBook, ExchangeWithAFullPartnerOrAFullAskerIsRefusedByName) {
    Chara* a = online(1, "alice", 10, 10, 2);
    Chara* b = online(2, "bob", 11, 10);
    fillBook(b);
    // Called directly, the exchange skips the search for a partner in front. A full partner is
    // therefore reported with 1284, where the client's request above gave 1279.
    ADDRESSBOOK_ExchangeCards(a, b);
    EXPECT_EQ(systemMessages(1), std::vector<std::string>{TRANSLATE_getText(1284)});
    for (int i = 0; i < ADDRESSBOOK_MAX; ++i) book(b)[i] = AddressBookEntry{};
    fillBook(a);
    clearSent();
    ADDRESSBOOK_ExchangeCards(a, b);
    EXPECT_EQ(systemMessages(1), std::vector<std::string>{TRANSLATE_getText(1283)});
    EXPECT_EQ(book(b)[0].use, 0);
}

TEST_F(AddressBook, TwoCandidatesOpenTheChoiceWindowAndItsAnswerExchanges) {
    Chara* a = online(1, "alice", 10, 10, 2);
    Chara* b = online(2, "bob", 11, 10);
    // Bob and carol stand on the same cell in front of alice, so the server cannot pick one and
    // has to ask.
    Chara* c = online(3, "carol", 11, 10);
    ADDRESSBOOK_ClientExchangeCard(a);
    const auto bz = named(1, "BZ");
    ASSERT_EQ(bz.size(), 1u);
    const auto f = fields(bz[0]);
    ASSERT_EQ(f.size(), 6u);
    EXPECT_EQ(decodeInt(f[3]), 3);
    char window[256];
    // The text is escaped once as a field and again by the protocol. Unescaping the received field
    // once therefore leaves the escaped form built here.
    UTIL_escapeField((std::string(TRANSLATE_getText(1280)) + "bob\ncarol\n").c_str(), window, sizeof window);
    EXPECT_EQ(unescape(f[5]), window);
    EXPECT_EQ(book(a)[0].use, 0);

    // Choices count from 1 in the order of the window's lines, so 0 and 3 lie outside two
    // candidates, and the other two are not numbers. None of them uses up the window: the "2" that
    // follows still picks carol.
    for (const char* wrong : {"0", "3", "x", ""}) ADDRESSBOOK_answerCardWindow(a, 0, wrong);
    EXPECT_EQ(book(a)[0].use, 0);
    ADDRESSBOOK_answerCardWindow(a, 0, "2");
    EXPECT_STREQ(book(a)[0].cdkey, "acc_carol");
    EXPECT_EQ(book(b)[0].use, 0);
    TearDownBooks({a, b, c});
}

TEST_F(AddressBook, CardNumbersFollowTheHighestInUseAndDeletionResendsTheBook) {
    Chara* a = online(1, "alice", 10, 10);
    Chara* b = online(2, "bob", 20, 20);
    Chara* c = online(3, "carol", 30, 30);
    EXPECT_EQ(giveCard(a, b), 0);
    EXPECT_EQ(giveCard(a, c), 1);
    // A new card gets the highest number in use plus one. Bob has 1, so carol gets 2. Once her
    // card is deleted the highest is 1 again, and her next card is given 2 once more.
    EXPECT_EQ(book(a)[1].registSeq, 2);
    ADDRESSBOOK_clientDeleteCard(a, 1);
    EXPECT_EQ(book(a)[1].use, 0);
    // The slot must be taken out of its hash chain as well as marked free, or a lookup could still
    // arrive at it.
    EXPECT_EQ(book(a)[1].prev, nullptr);
    EXPECT_EQ(ADDRESSBOOK_FindHashEntry("acc_carol", 1, nullptr), nullptr);
    const auto gnxd = named(1, "gnxd");
    ASSERT_EQ(gnxd.size(), 1u);
    // Each slot adds seven fields, each closed by a bar, and the very last bar of the whole list
    // is dropped. Bob's card supplies the first seven and each free slot adds seven bare bars.
    std::string expect = "1|bob||1|12|1|30002|";
    for (int i = 1; i < ADDRESSBOOK_MAX; ++i) expect += "|||||||";
    expect.pop_back();
    EXPECT_EQ(unescape(fields(gnxd[0])[1]), expect);
    EXPECT_EQ(named(1, "PhdQ").size(), 1u);
    EXPECT_EQ(giveCard(a, c), 1);
    EXPECT_EQ(book(a)[1].registSeq, 2);  // the freed number is given again

    clearSent();
    // Indices outside the book are ignored without resending the list.
    for (int bad : {-1, 60, 1000}) ADDRESSBOOK_clientDeleteCard(a, bad);
    EXPECT_TRUE(named(1, "gnxd").empty());
    TearDownBooks({a, b, c});
}

TEST_F(AddressBook, EmptyBookAndFreeSlotsSendBarsOnly) {
    Chara* a = online(1, "alice", 10, 10);
    ADDRESSBOOK_sendAll(a);
    std::string cards, guilds;
    // A free slot gives seven bars in the card list and two in the guild list. Both lists lose
    // their final bar, as pop_back() does here.
    for (int i = 0; i < ADDRESSBOOK_MAX; ++i) cards += "|||||||", guilds += "||";
    cards.pop_back();
    guilds.pop_back();
    EXPECT_EQ(unescape(fields(named(1, "gnxd").at(0))[1]), cards);
    EXPECT_EQ(unescape(fields(named(1, "PhdQ").at(0))[1]), guilds);
    ADDRESSBOOK_sendEntry(a, 60, 0);
    ADDRESSBOOK_sendEntry(a, 3, 0);
    ADDRESSBOOK_sendEntry(a, 61, 0);
    // Slots 60 and 3 are each answered with an entry of nine bars, while the request for 61
    // produces no message.
    EXPECT_EQ(cardsSent(1), (std::vector<std::string>{"60 |||||||||", "3 |||||||||"}));
}

TEST_F(AddressBook, TitlesAndNamesAreEscapedInTheCardTexts) {
    Chara* a = online(1, "alice", 10, 10);
    Chara* b = online(2, "b|o,b", 20, 20);
    // The bar and comma also separate fields and lists, so an unescaped title would shift the
    // fields that follow it.
    std::snprintf(CHAR_getChar(b, CHAR_OWNTITLE), 32, "x|y,z");
    giveCard(a, b);
    ADDRESSBOOK_sendEntry(a, 0, 0);
    char name[64], title[64];
    UTIL_escapeField("b|o,b", name, sizeof name);
    UTIL_escapeField("x|y,z", title, sizeof title);
    EXPECT_EQ(cardsSent(1).at(0), std::string("0 1|") + name + "|" + title + "|1|12|1|30002|0|||");
    ADDRESSBOOK_publishEntry(&book(a)[0]);
    const auto lines = linkLines();
    ASSERT_EQ(lines.size(), 1u);
    // The published text carries the title already escaped, inside a field that is escaped again.
    // One unescape() must leave the title in its escaped form.
    EXPECT_EQ(unescape(fields(lines[0])[3]), std::string("1|12|") + title + "|30002|-1|");
    TearDownBooks({a, b});
}

TEST_F(AddressBook, MailReachesACardHolderOnlineHere) {
    Chara* a = online(1, "alice", 10, 10);
    Chara* b = online(2, "bob", 20, 20);
    giveCard(a, b);
    const int theirs = giveCard(b, a);
    ADDRESSBOOK_ClientMail(a, 0, "hello", 0);
    const auto mhbt = named(2, "Mhbt");
    ASSERT_EQ(mhbt.size(), 1u);
    const auto f = fields(mhbt[0]);
    // The mail names the slot in the receiver's book that holds the sender's card, not the slot
    // the sender picked.
    EXPECT_EQ(decodeInt(f[1]), theirs);
    EXPECT_EQ(unescape(f[2]), mailText("hello"));
    EXPECT_EQ(decodeInt(f[3]), 0);
    EXPECT_EQ(systemMessages(1), std::vector<std::string>{format(1285, "bob")});
    // The counter goes up for mail that was delivered; it is still 1 after the returned mail
    // below.
    EXPECT_EQ(a->data[CHAR_SENDMAILCOUNT], 1);
    EXPECT_TRUE(linkLines().empty());

    // Without a card of the sender the mail comes back at once.
    clearSent();
    book(b)[theirs].use = 0;
    ADDRESSBOOK_deleteEntry(b, theirs);
    ADDRESSBOOK_ClientMail(a, 0, "again", 0);
    EXPECT_TRUE(named(2, "Mhbt").empty());
    EXPECT_EQ(systemMessages(1), std::vector<std::string>{format(1296, "bob", "bob")});
    EXPECT_EQ(a->data[CHAR_SENDMAILCOUNT], 1);

    // A free slot or an index outside the book sends nothing.
    clearSent();
    // Slots 1 and 59 are free, 60 and -1 lie outside the book. All four end without even a notice
    // to the sender.
    for (int bad : {1, 59, 60, -1}) ADDRESSBOOK_ClientMail(a, bad, "x", 0);
    EXPECT_TRUE(sent(1).empty());
    TearDownBooks({a, b});
}

TEST_F(AddressBook, MailToAPlayerElsewhereLeavesOnTheLink) {
    Chara* a = online(1, "alice", 10, 10);
    book(a)[0] = AddressBookEntry{};
    book(a)[0].use = 1;
    book(a)[0].registNumber = 1;
    // Server 2 is not this server, so the mail goes out on the link, and the line's last field
    // repeats the 2 as its destination.
    book(a)[0].serverNumber = 2;
    std::snprintf(book(a)[0].cdkey, 32, "bob");
    std::snprintf(book(a)[0].charName, 32, "Bob");
    ADDRESSBOOK_ClientMail(a, 0, "hi", 0);
    const auto lines = linkLines();
    ASSERT_EQ(lines.size(), 1u);
    const auto f = fields(lines[0]);
    ASSERT_EQ(f.size(), 9u);
    EXPECT_EQ(f[0], "Message");
    EXPECT_EQ(unescape(f[1]), "acc_alice");
    EXPECT_EQ(unescape(f[3]), "bob");
    EXPECT_EQ(unescape(f[5]), mailText("hi"));
    EXPECT_EQ(decodeInt(f[7]), 1);
    EXPECT_EQ(decodeInt(f[8]), 2);
    // The notice shows the character name "Bob" from the card, while the link line is addressed to
    // the account "bob".
    EXPECT_EQ(systemMessages(1), std::vector<std::string>{format(1285, "Bob")});

    // An account holding a reserved name sends nothing.
    clearSent();
    // The reserved name is recognised in another letter case too, for single and for group mail,
    // and the sender is told nothing.
    std::snprintf(CHAR_getChar(a, CHAR_CDKEY), 32, "System");
    ADDRESSBOOK_ClientMail(a, 0, "hi", 0);
    ADDRESSBOOK_ClientGroupMail(a, 0, "hi", 0);
    EXPECT_TRUE(linkLines().empty());
    EXPECT_TRUE(systemMessages(1).empty());
}

TEST_F(AddressBook, GroupMailCountsServersAndReachesHoldersHere) {
    Chara* a = online(1, "alice", 10, 10);
    Chara* b = online(2, "bob", 20, 20);
    giveCard(a, b);
    giveCard(b, a);
    const struct {
        const char* cdkey;
        // Two cards share server 3, one is on 5, one is offline with 0 and one carries 77. Group
        // mail goes out once for each server, so the expected targets are 3 and 5; the cards with
        // 0 and 77 add none.
        int server;
    } remote[] = {{"r3a", 3}, {"r3b", 3}, {"r5", 5}, {"off", 0}, {"odd", 77}};
    for (int i = 0; i < 5; ++i) {
        AddressBookEntry& e = book(a)[1 + i];
        e = AddressBookEntry{};
        e.use = 1;
        e.serverNumber = remote[i].server;
        std::snprintf(e.cdkey, 32, "%s", remote[i].cdkey);
    }
    ADDRESSBOOK_ClientGroupMail(a, 1, "all", 0);
    EXPECT_EQ(named(2, "Mhbt").size(), 1u);
    EXPECT_EQ(systemMessages(1), std::vector<std::string>{TRANSLATE_getText(1287)});
    // The whole group mail counts as one sent mail, however many holders and servers it reaches.
    EXPECT_EQ(a->data[CHAR_SENDMAILCOUNT], 1);
    std::vector<int> targets;
    for (const std::string& l : linkLines()) {
        const auto f = fields(l);
        EXPECT_EQ(unescape(f[3]), "GrpMsg");
        targets.push_back(decodeInt(f[8]));
    }
    EXPECT_EQ(targets, (std::vector<int>{3, 5}));

    // Offline cards only, onlineOnly 0: one mail per card, no group message and no notice.
    clearSent();
    for (int i = 0; i < ADDRESSBOOK_MAX; ++i) book(a)[i].serverNumber = 0;
    ADDRESSBOOK_ClientGroupMail(a, 0, "all", 0);
    const auto lines = linkLines();
    // Bob's card and the five filled in above are all offline now, which makes six separate mails.
    EXPECT_EQ(lines.size(), 6u);
    for (const std::string& l : lines) EXPECT_NE(unescape(fields(l)[3]), "GrpMsg");
    EXPECT_TRUE(systemMessages(1).empty());
    TearDownBooks({a, b});
}

// The separator is a backslash followed by the letter n, so a real newline stays inside its line.
// Empty pieces are dropped: "a\\n\\nb" gives two lines and an empty text gives none, though the
// call still returns 1.
TEST_F(AddressBook, SystemTextsSplitAtBackslashN) {
    online(1, "alice", 10, 10);
    const struct {
        const char* text;
        std::vector<std::string> lines;
    } cases[] = {
        {"a\\nb", {"a", "b"}}, {"a\\n\\nb", {"a", "b"}}, {"a\\n", {"a"}}, {"a\nb", {"a\nb"}}, {"", {}}};
    for (const auto& k : cases) {
        clearSent();
        EXPECT_EQ(ADDRESSBOOK_sendSysMail("acc_alice", 1, k.text), 1);
        EXPECT_EQ(systemMessages(1), k.lines) << k.text;
    }
    // A registration number that is not online, an empty account and a null account all return 0.
    EXPECT_EQ(ADDRESSBOOK_sendSysMail("acc_alice", 2, "x"), 0);
    EXPECT_EQ(ADDRESSBOOK_sendSysMail("", 1, "x"), 0);
    EXPECT_EQ(ADDRESSBOOK_sendSysMail(nullptr, 1, "x"), 0);
    const std::string longText(600, 'q');
    clearSent();
    EXPECT_EQ(ADDRESSBOOK_sendSysMail("acc_alice", 1, longText.c_str()), 1);
    ASSERT_EQ(systemMessages(1).size(), 1u);
    // One line carries at most 255 characters; of the 600 sent, the rest is cut off and not
    // continued on a second line.
    EXPECT_EQ(systemMessages(1)[0].size(), 255u);
}

TEST_F(AddressBook, CompanionMailIsDeliveredBouncedOrDroppedAndAcknowledged) {
    Chara* a = online(1, "alice", 10, 10);
    // Slot 4 is used so that the index in the delivered mail cannot be mistaken for a default 0.
    book(a)[4] = AddressBookEntry{};
    book(a)[4].use = 1;
    book(a)[4].registNumber = 1;
    std::snprintf(book(a)[4].cdkey, 32, "bob");
    ADDRESSBOOK_linkEntry(a, 4);

    // The last argument, 7, has to come back in the acknowledgement, as checked below.
    keshsvproto_Message_recv("bob", 1, "acc_alice", 1, "hi", 0, 7);
    const auto mhbt = named(1, "Mhbt");
    ASSERT_EQ(mhbt.size(), 1u);
    EXPECT_EQ(decodeInt(fields(mhbt[0])[1]), 4);
    EXPECT_EQ(unescape(fields(mhbt[0])[2]), "hi");
    auto lines = linkLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(fields(lines[0])[0], "MessageAck");
    EXPECT_EQ(unescape(fields(lines[0])[3]), "successful");
    EXPECT_EQ(decodeInt(fields(lines[0])[4]), 7);

    // From a stranger: a notice goes back from "system", -1, and the mail is still acknowledged.
    clearSent();
    keshsvproto_Message_recv("carol", 1, "acc_alice", 1, "hi", 0, 0);
    EXPECT_TRUE(named(1, "Mhbt").empty());
    lines = linkLines();
    ASSERT_EQ(lines.size(), 2u);
    // The returned notice carries the reserved sender "system" and number -1. It is written before
    // the acknowledgement, so the order of the two lines matters here.
    EXPECT_EQ(unescape(fields(lines[0])[1]), "system");
    EXPECT_EQ(decodeInt(fields(lines[0])[2]), -1);
    EXPECT_EQ(unescape(fields(lines[0])[5]), format(1296, "alice", "alice"));
    EXPECT_EQ(fields(lines[1])[0], "MessageAck");

    // System mail and a mail without sender become system lines.
    clearSent();
    keshsvproto_Message_recv("system", 0, "acc_alice", 1, "x\\ny", 4, 0);
    keshsvproto_Message_recv("", 0, "acc_alice", 1, "z", 0, 0);
    EXPECT_EQ(systemMessages(1), (std::vector<std::string>{"x", "y", "z"}));
    EXPECT_EQ(linkLines().size(), 2u);

    // Group mail reaches every holder of the sender's card; a player not here gets nothing and no ack.
    clearSent();
    // With "GrpMsg" as the receiver, delivery goes by who holds bob's card. Alice holds one, so
    // she gets the mail, and a single acknowledgement follows.
    keshsvproto_Message_recv("bob", 1, "GrpMsg", 0, "all", 0, 1);
    EXPECT_EQ(named(1, "Mhbt").size(), 1u);
    EXPECT_EQ(linkLines().size(), 1u);
    keshsvproto_Message_recv("bob", 1, "nobody", 1, "hi", 0, 1);
    keshsvproto_Message_recv(nullptr, 0, nullptr, 0, nullptr, 0, 0);
    EXPECT_EQ(linkLines().size(), 1u);  // only the sender-less mail is acknowledged
    TearDownBooks({a});
}

TEST_F(AddressBook, LogoutMarksTheCardsAboutThePlayerOffline) {
    Chara* a = online(1, "alice", 10, 10);
    Chara* b = online(2, "bob", 20, 20);
    giveCard(a, b);
    // The 0 stands for logout. Cards about bob held by players here get server number 0, and each
    // holder is sent the changed card.
    ADDRESSBOOK_LoginLogout(b, 0);
    EXPECT_EQ(book(a)[0].serverNumber, 0);
    EXPECT_EQ(cardsSent(1), std::vector<std::string>{"0 1|bob||1|12|0|30002|0|||"});
    EXPECT_EQ(ADDRESSBOOK_getCharPointer("acc_bob", 1), b);  // the scan still finds the active record
    // Clearing the active flag is what finally hides the record from the scan.
    b->data[CHAR_ACTIVE] = 0;
    EXPECT_EQ(ADDRESSBOOK_getCharPointer("acc_bob", 1), nullptr);
    TearDownBooks({a, b});
}

TEST_F(AddressBook, LoginRefreshesCardsLinksThemAndAsksForStoredMail) {
    Chara* a = online(1, "alice", 10, 10);
    Chara* b = online(2, "bob", 20, 20);
    Chara* c = online(3, "carol", 30, 30);
    // Carol holds a fresh card of bob; alice's cards are from an earlier login and not linked.
    giveCard(c, b);
    // Bob's real level is 12, so 77 can come from nowhere but carol's card. It shows that login
    // refreshes from a card already held here and not from bob's record.
    book(c)[0].level = 77;
    book(a)[0] = book(c)[0];
    // The assignment above also copied carol's chain pointers. They must be cleared before alice's
    // entry is linked, or it would appear to sit in the middle of carol's chain.
    book(a)[0].prev = book(a)[0].next = nullptr;
    book(a)[0].level = 1;
    book(a)[1] = AddressBookEntry{};
    book(a)[1].use = 1;
    book(a)[1].registNumber = 3;
    std::snprintf(book(a)[1].cdkey, 32, "dave");
    // Removes alice from the account lookup, so finding her afterwards proves that login registers
    // her again.
    ADDRESSBOOK_setCharPointerHash(a, 0);
    // Reads off the lines written during the setup so that the list below holds those of the login
    // alone.
    linkLines();

    ADDRESSBOOK_LoginLogout(a, 1);
    EXPECT_EQ(book(a)[0].level, 77);  // copied from carol's card
    EXPECT_EQ(book(a)[0].target, b);
    EXPECT_EQ(ADDRESSBOOK_getCharPointerByCdkey("acc_alice"), a);
    // Dave is not online here, yet his card is linked, so updates about him can find it.
    EXPECT_EQ(ADDRESSBOOK_FindHashEntry("dave", 3, nullptr), &book(a)[1]);
    std::vector<std::string> names;
    for (const std::string& l : linkLines()) names.push_back(fields(l)[0] + " " + unescape(fields(l)[2]));
    // The own card is published first, then the cards not refreshed here are asked for.
    EXPECT_EQ(names, (std::vector<std::string>{"DBUpdateEntryString acc_alice#1", "Broadcast 1",
                                               "DBGetEntryString dave#3", "MessageFlush 1"}));
    EXPECT_EQ(named(1, "gnxd").size(), 1u);
    TearDownBooks({a, b, c});
}

}  // namespace

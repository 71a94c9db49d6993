// The game masters' guild commands and the guild title command on a fixture guild: each command line
// with its replies and its effect on the guild, the lines of missing or bad fields, and a player off
// the game-master list who gets nothing and changes nothing.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "char/char_base.h"
#include "char/char_services.h"
#include "char/char_talk.h"
#include "core/translate.h"
#include "core/util.h"
#include "db/db_char.h"
#include "guild/guild.h"
#include "guild/guild_texts.h"
#include "test_chat_gm_fixture.h"
#include "test_guild_fixture.h"

namespace {

using chartest::Zdr;
using chattest::line;

// Types game-master command lines into CHAR_talk as a client would and checks the replies, the
// guild record, the action log and the queued database jobs. SetUp lists the account acc_Gm and
// flags its character as a debugger, while the other six characters stay ordinary players. Each
// test founds guilds through the fixture, sends lines with say or gmSays, and then reads the state
// directly. No database answers here: jobs stay queued, and a test plays the worker by calling the
// completion functions itself. Those calls consume a job's payload, so the tests also keep track
// of who still owns it.
constexpr int kGmFd = 1;
constexpr int kWhite = 0;
// The usual colour of a refusal. A few missing-field replies come in white instead, so the
// expected colour is part of each check.
constexpr int kYellow = 4;

class ChatGuild : public guildtest::GuildFixture {
  protected:
    void SetUp() override {
        GuildFixture::SetUp();
        // The ASSERT inside the helper ends just the lambda it stands in. This wrapper turns such
        // a failure into the end of SetUp, so no test runs without its debugger list.
        ASSERT_NO_FATAL_FAILURE(chattest::listGameMasters(tmp, "acc_Gm\n"));
        SetupConfig.chatmagicpasswd[0] = '\0';
        static const char* names[] = {"Gm", "Ann", "Bob", "Cid", "Dee", "Eve", "Fay"};
        // Character i gets number i + 1, which is both its connection and its regist number: Eve
        // is p_[5], reads her replies on connection 6 and is member 6 of a full guild.
        for (int i = 0; i < 7; ++i) p_[i] = member(i + 1, names[i], 10 + i, 10);
        gm = p_[0];
        // The debugger field and the debug-mode flag are set for this one character; the tests of
        // an unlisted player rely on the others having neither.
        gm->data[CHAR_DEBUGGER] = 1;
        CHAR_setWorkFlg(__FILE__, __LINE__, gm, CHAR_WORKFLG_DEBUGMODE, 1);
    }
    void TearDown() override {
        // Goes before the base TearDown because it still writes a file into the test's folder.
        chattest::clearGameMasters(tmp);
        GuildFixture::TearDown();
    }
    // The game master's guild of `n` members: the game master (number 1) and Ann, Bob, ... after him.
    GuildRecord* gmGuild(int n, const char* name = "Alpha") {
        GuildRecord* g = found(gm, name, "Hall");
        // Starts at 1 because the founder p_[0] is already in the guild. Joining in array order
        // makes p_[i] member number i + 1, which the member-number commands below count on; n may
        // be at most 7, the size of p_.
        for (int i = 1; i < n; ++i) EXPECT_EQ(GUILD_joinMember(p_[i], gm, g->guildID), 1);
        return g;
    }
    // The game-master replies ("zdr" lines) of one command line typed by `who`.
    std::vector<Zdr> say(Chara* who, const std::string& text) {
        // Drops what earlier lines sent, so the result holds the replies to this line alone.
        // Queued database jobs are not dropped and add up over a test.
        clearSent();
        // The client sends the line field-escaped.
        char escaped[1024];
        // The brackets mark the text as a command: "getGuild 5" goes out as "P|[getGuild 5]". The
        // escaping covers the part after "P|", whose separator must stay readable.
        const std::string sent =
            std::string("P|") + UTIL_escapeField(("[" + text + "]").c_str(), escaped, sizeof escaped);
        // The console output is kept because some refusals are reported there and nowhere in the
        // replies.
        console_ = maptest::captured([&] { CHAR_talk(who, sent.c_str(), 0, 1, 0); });
        return zdr(who->data[CHAR_FD]);
    }
    std::vector<Zdr> gmSays(const std::string& text) { return say(gm, text); }
    static std::vector<Zdr> stored(int id, int color) { return {line(text(id), color)}; }
    // The character's place in the server's character table, which is what delGuildMember takes,
    // unlike the other commands that take a member number. Gives -1 for a pointer that is not in
    // the table.
    static int indexOf(const Chara* c) {
        for (int i = 0; i < CHAR_charaNum; ++i)
            if (CHAR_getCharPointer(i) == c) return i;
        return -1;
    }
    static std::string id(const GuildRecord* g) { return std::to_string(g->guildID); }

    Chara* p_[7] = {};
    Chara* gm = nullptr;
    std::string console_;  // what the last command line printed on the console
};

TEST_F(ChatGuild, APlayerOffTheListGetsNothingAndChangesNothing) {
    GuildRecord* g = gmGuild(6);
    // Eve belongs to the guild, so her silence comes from not being a game master and not from
    // having no guild.
    Chara* eve = p_[5];
    const std::string own = id(g);
    const std::vector<std::string> lines = {
        "getGuild " + own,          "createGuild Beta Den",
        "delGuild " + own,          "getGuildMemberList " + own,
        "addGuildMember " + own,    "delGuildMember 1",
        "getGuildTitleList " + own, "addGuildTitle " + own + " Elder 7 3",
        "delGuildTitle " + own,     "allocationTitle 5 2",
        "changeMaster 2",           "getOutYou 2",
        "changeGuildName Beta Den", "changetitle acc_Ann 2 5",
    };
    // Copied into a string, since a pointer into the record would show a changed title as equal to
    // itself.
    const std::string title3 = g->titleName[3];
    // Founding and joining may log as well, so the count is compared with its value from here on.
    const size_t logged = logActions().size();
    for (const std::string& l : lines) {
        EXPECT_TRUE(say(eve, l).empty()) << l;
        EXPECT_TRUE(systemMessages(6).empty()) << l;
    }
    EXPECT_EQ(logActions().size(), logged);
    // The same record at the head with nothing after it shows that neither delGuild nor
    // createGuild took effect.
    EXPECT_EQ(GUILD_list, g);
    EXPECT_EQ(g->next, nullptr) << "no second guild";
    EXPECT_EQ(g->memberCount, 6);
    EXPECT_EQ(g->state, GUILD_STATE_ACTIVE);
    EXPECT_STREQ(g->guildName, "Alpha");
    EXPECT_EQ(std::string(g->titleName[3]), title3);
    // The value title 3 has from the founding; the addGuildTitle line above would have made it 7.
    EXPECT_EQ(g->commition[3], 64);
    // Both allocationTitle and changetitle aim title 5 at member 2, so this one check covers the
    // two.
    EXPECT_EQ(GUILD_getMemberByNumber(g->guildID, 2)->guildTitleId, GUILD_TITLE_NONE);
    EXPECT_TRUE(jobs(DBCMD_GUILD_FORWARD).empty());
}

TEST_F(ChatGuild, CreateGuildFoundsWithTheGameMasterOrNamesTheMissingField) {
    EXPECT_EQ(gmSays("createGuild"), stored(1842, kYellow));
    EXPECT_EQ(gmSays("createGuild Alpha"), stored(1843, kYellow));
    // The trailing space opens a second field that is empty, and an empty field counts as missing.
    EXPECT_EQ(gmSays("createGuild Alpha "), stored(1843, kYellow));
    EXPECT_EQ(GUILD_list, nullptr);
    EXPECT_TRUE(gmSays("createGuild Alpha Hall").empty());
    GuildRecord* g = GUILD_listTail;
    ASSERT_NE(g, nullptr);
    EXPECT_STREQ(g->guildName, "Alpha");
    EXPECT_STREQ(g->roomName, "Hall");
    EXPECT_STREQ(g->CdKey, "acc_Gm");
    // The record exists as soon as the command is read, but it stays in this state until the
    // database has answered.
    EXPECT_EQ(g->state, GUILD_STATE_CREATED);
    const auto inserts = jobs(DBCMD_CREATE_GUILD);
    ASSERT_EQ(inserts.size(), 1u);
    EXPECT_EQ(inserts[0]->payload1, gm);
    EXPECT_EQ(inserts[0]->payload2, g);
    // The insert's completion as the database worker hands it back: the game master is the master
    // and hears of his guild.
    clearSent();
    GUILD_createGuildDone(gm, g, 1);
    // The completion was called directly and not through the job, so the job's pointer to the now
    // active guild is taken away by hand.
    inserts[0]->payload2 = nullptr;
    EXPECT_EQ(g->state, GUILD_STATE_ACTIVE);
    // Compares the whole log and not its last entry, which also shows that the three refused lines
    // above logged nothing.
    EXPECT_EQ(logActions(), (std::vector<std::string>{"createGuild (guildName=Alpha roomName=Hall)",
                                                      "addInitialGuildMember"}));
    // Title 0 is the master's title.
    EXPECT_EQ(GUILD_getMyMemberEntry(gm)->guildTitleId, 0);
    EXPECT_EQ(std::string(g->titleName[0]), text(1428));
    EXPECT_EQ(g->commition[0], 31);
    // Other packets may be sent in between. Filtering down to these five checks their order
    // without fixing the rest of the traffic.
    std::vector<std::string> seen;
    for (const std::string& n : names(kGmFd))
        if (n == "GC" || n == "aDn" || n == "yuD" || n == "znv" || n == "Zd") seen.push_back(n);
    EXPECT_EQ(seen, (std::vector<std::string>{"GC", "aDn", "yuD", "znv", "Zd"}));
    char expected[GUILD_TEXT_SIZE];
    // Checked with ASSERT because the next line reads element 0, which would not exist if the
    // packet were absent.
    ASSERT_EQ(named(kGmFd, "aDn").size(), 1u);
    EXPECT_EQ(chartest::unescape(chartest::fields(named(kGmFd, "aDn")[0]).at(1)),
              GUILD_makeCharGuildText(gm, GUILD_TEXT_ALL, expected, sizeof expected));
    ASSERT_TRUE(GUILD_makeTitleText(gm, -1, expected, sizeof expected));
    ASSERT_EQ(named(kGmFd, "znv").size(), 1u);
    EXPECT_EQ(chartest::unescape(chartest::fields(named(kGmFd, "znv")[0]).at(1)), expected);
    EXPECT_EQ(systemMessages(kGmFd), std::vector<std::string>{text(1465)});
    // Long names are kept to 31 bytes.
    const std::string longName(64, 'n');
    // The game master already has a guild, yet the command still appends a record. The tail is
    // therefore the new guild, with 64 letters cut to 31 in both names.
    gmSays("createGuild " + longName + " " + longName);
    EXPECT_EQ(std::string(GUILD_listTail->guildName), longName.substr(0, 31));
    EXPECT_EQ(std::string(GUILD_listTail->roomName), longName.substr(0, 31));
}

TEST_F(ChatGuild, GetGuildAsksForTheSummaryAndOnlyAKnownGuildHasOne) {
    GuildRecord* own = gmGuild(1);
    GuildRecord* other = found(p_[6], "Beta", "Den");
    // Without an argument the command asks for the game master's own guild, so the two jobs must
    // carry two different ids in this order.
    for (const std::string& l : {std::string("getGuild"), "getGuild " + id(other)}) {
        EXPECT_TRUE(gmSays(l).empty());
    }
    auto asked = jobs(DBCMD_GUILD_FORWARD);
    ASSERT_EQ(asked.size(), 2u);
    const int expected[] = {own->guildID, other->guildID};
    for (size_t i = 0; i < asked.size(); ++i) {
        EXPECT_EQ(asked[i]->payload1, gm);
        // Account, connection and serial are stored with the job so that its completion can tell
        // whether the asker is still the same client.
        EXPECT_STREQ(asked[i]->cdkey, "acc_Gm");
        EXPECT_EQ(asked[i]->fd, kGmFd);
        EXPECT_EQ(asked[i]->serial, ConnectTable[kGmFd].serial);
        auto* query = static_cast<GuildInfoQuery*>(asked[i]->payload2);
        ASSERT_NE(query, nullptr);
        EXPECT_EQ(query->guildID, expected[i]);
    }
    // The completion's answer names the guild; it frees the query.
    auto* query = static_cast<GuildInfoQuery*>(asked[1]->payload2);
    // The master's name is the part the database would have filled in.
    std::snprintf(query->masterName, sizeof query->masterName, "Fay");
    clearSent();
    GUILD_showGuildInfo(gm, query);
    // The query is already freed, so the job must not keep pointing at it.
    asked[1]->payload2 = nullptr;
    ASSERT_EQ(zdr(kGmFd).size(), 1u);
    EXPECT_NE(zdr(kGmFd)[0].text.find("Beta"), std::string::npos);
    // The first answer is consumed as well, which frees its query; the reply itself is not
    // checked.
    GUILD_showGuildInfo(gm, static_cast<GuildInfoQuery*>(asked[0]->payload2));
    asked[0]->payload2 = nullptr;
    // An unknown id, -1 and a game master in no guild are asked, and their answers show nothing.
    delGuildMember(gm);
    // The ids expected for the four lines below: 99999 and -1 as typed, -1 for a bare command from
    // someone in no guild, and 0 for "x", which is not a number.
    const int unknown[] = {99999, -1, -1, 0};
    for (const char* l : {"getGuild 99999", "getGuild -1", "getGuild", "getGuild x"}) {
        EXPECT_TRUE(gmSays(l).empty()) << l;
    }
    asked.clear();
    // The two jobs answered earlier are still listed, with a null payload. Skipping them leaves
    // the four new ones in the order they were asked.
    for (DbJob* j : jobs(DBCMD_GUILD_FORWARD))
        if (j->payload2) asked.push_back(j);
    ASSERT_EQ(asked.size(), 4u);
    clearSent();
    for (size_t i = 0; i < asked.size(); ++i) {
        auto* q = static_cast<GuildInfoQuery*>(asked[i]->payload2);
        ASSERT_NE(q, nullptr);
        EXPECT_EQ(q->guildID, unknown[i]);
        GUILD_showGuildInfo(gm, q);
        asked[i]->payload2 = nullptr;
    }
    // Looks at everything sent on the connection and not just at reply lines, so an answer in
    // another packet would be noticed too.
    EXPECT_TRUE(sent(kGmFd).empty());
}

TEST_F(ChatGuild, TheMemberListNamesTheUsedEntriesInSlotOrder) {
    EXPECT_TRUE(gmSays("getGuildMemberList").empty()) << "in no guild";
    GuildRecord* g = gmGuild(6);
    GuildRecord* other = found(p_[6], "Beta", "Den");
    // A free entry between used ones is skipped.
    delGuildMember(p_[1]);
    GUILD_setMemberTitleByNumber(g->guildID, 4, 7);
    // The last two values are title and member number. Gm has the master's 0, Cid the 7 set above,
    // and the others 31, the value of a member without a title.
    const std::vector<Zdr> expected = {
        line(format(2218, "Gm", 11, 0, 1), kWhite),   line(format(2218, "Bob", 13, 31, 3), kWhite),
        line(format(2218, "Cid", 14, 7, 4), kWhite),  line(format(2218, "Dee", 15, 31, 5), kWhite),
        line(format(2218, "Eve", 16, 31, 6), kWhite),
    };
    EXPECT_EQ(gmSays("getGuildMemberList"), expected);
    EXPECT_EQ(gmSays("getGuildMemberList " + id(g)), expected);
    EXPECT_EQ(gmSays("getGuildMemberList " + id(other)),
              std::vector<Zdr>{line(format(2218, "Fay", 17, 0, 1), kWhite)});
    // An explicit -1 does not stand for the own guild here, even though the game master is in one.
    for (const char* l : {"getGuildMemberList -1", "getGuildMemberList 99999", "getGuildMemberList x"})
        EXPECT_TRUE(gmSays(l).empty()) << l;
}

TEST_F(ChatGuild, AddGuildMemberJoinsAsAFounderDoesWithItsRefusals) {
    GuildRecord* g = found(p_[1], "Alpha", "Hall");
    EXPECT_EQ(gmSays("addGuildMember"), stored(1844, kYellow));
    // Two spaces make the first field empty and push the id into the second, so the id counts as
    // missing.
    EXPECT_EQ(gmSays("addGuildMember  " + id(g)), stored(1844, kYellow));
    EXPECT_TRUE(gmSays("addGuildMember 99999").empty());
    EXPECT_EQ(auxOf(gm, CHAR_AUX_GUILDID), -1);

    // Faking the count reaches the refusal of a full guild without filling it. It is put back to
    // 1, the founder alone, before the real join.
    g->memberCount = GUILD_MEMBER_LIMIT;
    EXPECT_EQ(gmSays("addGuildMember " + id(g)), std::vector<Zdr>{line(format(2213, "Gm"), kYellow)});
    EXPECT_EQ(auxOf(gm, CHAR_AUX_GUILDID), -1);
    EXPECT_EQ(g->memberCount, GUILD_MEMBER_LIMIT);
    g->memberCount = 1;

    EXPECT_TRUE(gmSays("addGuildMember " + id(g)).empty());
    EXPECT_EQ(auxOf(gm, CHAR_AUX_GUILDID), g->guildID);
    EXPECT_EQ(CHAR_getGuild(gm), g);
    EXPECT_EQ(g->memberCount, 2);
    // The founder came first, so the next to join is second in the order of entry.
    EXPECT_EQ(GUILD_getMyMemberEntry(gm)->registSeq, 2);
    // A repeated join is refused with its own text and leaves the count at 2.
    EXPECT_EQ(gmSays("addGuildMember " + id(g)), std::vector<Zdr>{line(format(2212, "Gm"), kYellow)});
    EXPECT_EQ(g->memberCount, 2);
}

TEST_F(ChatGuild, AddGuildMemberWaitsForTheFoundingOfAGuild) {
    // Cid's guild waits for its database row; refused, the record is freed.
    GUILD_createGuild(p_[3], "Alpha", "Hall");
    GuildRecord* pending = GUILD_listTail;
    ASSERT_NE(pending, nullptr);
    ASSERT_EQ(pending->state, GUILD_STATE_CREATED);
    EXPECT_TRUE(gmSays("addGuildMember " + id(pending)).empty());
    // Not even the founder is counted while the database row is outstanding.
    EXPECT_EQ(pending->memberCount, 0);
    // The 0 means the founding was refused. The record is gone after this call, so the checks that
    // follow go through the list and the characters and do not touch pending.
    GUILD_createGuildDone(p_[3], pending, 0);
    EXPECT_EQ(GUILD_list, nullptr);
    EXPECT_EQ(CHAR_getGuild(gm), nullptr);
    EXPECT_EQ(auxOf(gm, CHAR_AUX_GUILDID), -1);
}

TEST_F(ChatGuild, DelGuildMemberTakesOutTheGameMasterOrTheCharacterOfAnIndex) {
    GuildRecord* g = gmGuild(7);
    const int bob = indexOf(p_[2]);
    EXPECT_TRUE(gmSays("delGuildMember " + std::to_string(bob)).empty());
    EXPECT_EQ(auxOf(p_[2], CHAR_AUX_GUILDID), -1);
    EXPECT_EQ(g->memberCount, 6);
    // Outside the table and a free entry.
    for (std::string l : {std::string("delGuildMember -1"), std::string("delGuildMember 99999"),
                          "delGuildMember " + std::to_string(CHAR_charaNum - 1)})
        EXPECT_TRUE(gmSays(l).empty()) << l;
    EXPECT_EQ(g->memberCount, 6);
    // Without an index the command takes out the game master himself. The count falls from 6 to 5,
    // and the guild stays active although its master has left.
    EXPECT_TRUE(gmSays("delGuildMember").empty());
    EXPECT_EQ(auxOf(gm, CHAR_AUX_GUILDID), -1);
    EXPECT_EQ(CHAR_getGuild(gm), nullptr);
    EXPECT_EQ(g->memberCount, 5);
    EXPECT_EQ(g->state, GUILD_STATE_ACTIVE);
}

TEST_F(ChatGuild, GetGuildTitleListSendsTheNamedTitles) {
    EXPECT_EQ(gmSays("getGuildTitleList"), stored(1845, kYellow));
    GuildRecord* g = gmGuild(1);
    GuildRecord* other = found(p_[6], "Beta", "Den");
    // Title number -1 clears every title, so the one set on the next line is the only one left to
    // be listed.
    GUILD_delGuildTitle(p_[6], other->guildID, -1);
    setGuildTitle(p_[6], other->guildID, "Elder", 7, 3);
    // A newly founded guild has all 32 titles named, which gives 32 lines. Titles with an empty
    // name are left out, as the single line for the other guild shows.
    EXPECT_EQ(gmSays("getGuildTitleList").size(), 32u);
    EXPECT_EQ(gmSays("getGuildTitleList " + id(g)).size(), 32u);
    const std::vector<Zdr> elder = {line(format(2217, 3, "Elder", 7), kYellow)};
    EXPECT_EQ(gmSays("getGuildTitleList " + id(other)), elder);
    EXPECT_EQ(gmSays("getGuildTitleList  " + id(other)), stored(1844, kYellow));
    EXPECT_TRUE(gmSays("getGuildTitleList 99999").empty());
}

TEST_F(ChatGuild, AddGuildTitleStoresATitleOrNamesTheMissingField) {
    GuildRecord* g = gmGuild(1);
    const std::string own = id(g);
    // Each line stops one field earlier or later: id, name, commition, number. The bare command
    // answers in yellow and the partial ones in white, and a missing number gets the same text as
    // a missing id.
    const struct {
        std::string line;
        std::vector<Zdr> replies;
    } missing[] = {
        {"addGuildTitle", stored(1844, kYellow)},
        {"addGuildTitle  Elder 7 3", stored(1844, kWhite)},
        {"addGuildTitle " + own, stored(1846, kWhite)},
        {"addGuildTitle " + own + " Elder", stored(1847, kWhite)},
        {"addGuildTitle " + own + " Elder 7", stored(1844, kWhite)},
    };
    // A stored title writes a log entry, so an unchanged count proves that the refused lines
    // stored nothing, whichever guild or number they named.
    const size_t logged = logActions().size();
    for (const auto& c : missing) EXPECT_EQ(gmSays(c.line), c.replies) << c.line;
    // Title numbers outside 0-31 and unknown guilds are refused by the operation.
    for (std::string l : {"addGuildTitle " + own + " Elder 7 32", "addGuildTitle " + own + " Elder 7 -1",
                          std::string("addGuildTitle 99999 Elder 7 3")})
        EXPECT_TRUE(gmSays(l).empty()) << l;
    EXPECT_EQ(logActions().size(), logged);

    EXPECT_TRUE(gmSays("addGuildTitle " + own + " Elder 72 3").empty());
    EXPECT_STREQ(g->titleName[3], "Elder");
    EXPECT_EQ(g->commition[3], 72);
    EXPECT_EQ(logActions().back(), "setGuildTitle (title=Elder commition=72 number=3)");
    const std::string longName(64, 't');
    gmSays("addGuildTitle " + own + " " + longName + " 1 4");
    EXPECT_EQ(std::string(g->titleName[4]), longName.substr(0, 31));
}

TEST_F(ChatGuild, DelGuildTitleClearsOneOrAllTitles) {
    GuildRecord* g = gmGuild(1);
    GuildRecord* other = found(p_[6], "Beta", "Den");
    EXPECT_EQ(gmSays("delGuildTitle  3"), stored(1844, kWhite));
    EXPECT_TRUE(gmSays("delGuildTitle " + id(g) + " 3").empty());
    EXPECT_STREQ(g->titleName[3], "");
    EXPECT_EQ(g->commition[3], 0);
    // The neighbouring title is still named, so the number was respected and the command did not
    // clear the whole guild.
    EXPECT_NE(g->titleName[4][0], '\0');
    // Only a guild id: every title of that guild.
    EXPECT_TRUE(gmSays("delGuildTitle " + id(other)).empty());
    for (int t = 0; t < GUILD_TITLE_MAX; ++t) EXPECT_STREQ(other->titleName[t], "") << t;
    EXPECT_NE(g->titleName[4][0], '\0');
    // No argument: every title of the game master's guild.
    const size_t logged = logActions().size();
    EXPECT_TRUE(gmSays("delGuildTitle").empty());
    for (int t = 0; t < GUILD_TITLE_MAX; ++t) EXPECT_EQ(g->commition[t], 0) << t;
    // One entry for each title, including title 3, which was already empty.
    EXPECT_EQ(logActions().size(), logged + GUILD_TITLE_MAX);
}

TEST_F(ChatGuild, AllocationTitleGivesAMemberOfTheOwnGuildATitle) {
    GuildRecord* g = gmGuild(6);
    // The title comes first and the member number second: Ann, member 2, gets title 5. It is
    // stored in the guild's entry and on her character, and both must agree.
    EXPECT_TRUE(gmSays("allocationTitle 5 2").empty());
    EXPECT_EQ(GUILD_getMemberByNumber(g->guildID, 2)->guildTitleId, 5);
    EXPECT_EQ(auxOf(p_[1], CHAR_AUX_TITLEID), 5);
    // One number is the title and the member number.
    EXPECT_TRUE(gmSays("allocationTitle 3").empty());
    EXPECT_EQ(GUILD_getMemberByNumber(g->guildID, 3)->guildTitleId, 3);
    // Above 31 the operation stores 31; a negative title, an unknown number: nothing.
    gmSays("allocationTitle 40 2");
    // Ann held title 5 until now, so 31 is a real change and not a line that was ignored.
    EXPECT_EQ(GUILD_getMemberByNumber(g->guildID, 2)->guildTitleId, GUILD_TITLE_NONE);
    EXPECT_NE(console_.find("GuildTitleIdError!!"), std::string::npos);
    gmSays("allocationTitle -1 5");
    EXPECT_EQ(GUILD_getMemberByNumber(g->guildID, 5)->guildTitleId, GUILD_TITLE_NONE);
    EXPECT_EQ(g->memberCount, 6);
    gmSays("allocationTitle 5 77");
    EXPECT_EQ(counted(g), 6);
    // Outside a guild nothing changes.
    Chara* fay = p_[6];
    // After leaving, the game master names member 1, a number that exists in Fay's guild. Her
    // title must stay 0, so the command does not fall through to some other guild.
    GuildRecord* beta = found(fay, "Beta", "Den");
    delGuildMember(gm);
    gmSays("allocationTitle 5 1");
    EXPECT_EQ(GUILD_getMemberByNumber(beta->guildID, 1)->guildTitleId, 0);
}

TEST_F(ChatGuild, ChangeMasterHandsTheMasterRoleToAMember) {
    GuildRecord* g = gmGuild(6);
    // Gives Bob a title of his own, so that the exchange of titles at the handover can be seen.
    GUILD_setMemberTitleByNumber(g->guildID, 3, 7);
    // A word beyond 31 bytes is cut (and reported): 31 zeros read as member 0, no member.
    gmSays("changeMaster " + std::string(40, '0') + "3");
    EXPECT_NE(console_.find("Error"), std::string::npos);
    EXPECT_STREQ(g->CdKey, "acc_Gm");
    EXPECT_TRUE(gmSays("changeMaster 99").empty());
    EXPECT_STREQ(g->CdKey, "acc_Gm");

    NowTime.sec += 10;
    // Words after the number are ignored.
    EXPECT_TRUE(gmSays("changeMaster 3 and more").empty());
    EXPECT_STREQ(g->CdKey, "acc_Bob");
    EXPECT_EQ(g->RegistNumber, p_[2]->data[CHAR_REGISTNUMBER]);
    // The two swap titles: Bob takes the master's 0 and the former master takes Bob's 7, in his
    // entry and on his character.
    EXPECT_EQ(GUILD_getMemberByNumber(g->guildID, 3)->guildTitleId, 0);
    EXPECT_EQ(GUILD_getMyMemberEntry(gm)->guildTitleId, 7);
    EXPECT_EQ(auxOf(gm, CHAR_AUX_TITLEID), 7);
    EXPECT_EQ(logActions().back(), "changeMasterToIndex 3");
}

TEST_F(ChatGuild, GetOutYouExpelsAMemberOfTheOwnGuild) {
    EXPECT_TRUE(gmSays("getOutYou 2").empty()) << "in no guild";
    GuildRecord* g = gmGuild(6);
    EXPECT_TRUE(gmSays("getOutYou 99").empty());
    EXPECT_EQ(g->memberCount, 6);
    EXPECT_TRUE(gmSays("getOutYou 2 x").empty());
    // The entry stays in its slot, marked as left, while the count drops from 6 to 5. The mark is
    // what keeps the second attempt below from lowering the count again.
    EXPECT_EQ(GUILD_getMemberByNumber(g->guildID, 2)->guildTitleId, GUILD_TITLE_GOTOUT);
    EXPECT_EQ(g->memberCount, 5);
    EXPECT_EQ(logActions().back(), "delGuldMember Ann (acc_Ann : 2)");
    gmSays("getOutYou 2");
    EXPECT_EQ(g->memberCount, 5) << "counted once";
}

TEST_F(ChatGuild, ChangeGuildNameRenamesTheOwnGuild) {
    EXPECT_TRUE(gmSays("changeGuildName Beta Den").empty());
    GuildRecord* g = gmGuild(1);
    EXPECT_TRUE(gmSays("changeGuildName Beta Den").empty());
    EXPECT_STREQ(g->guildName, "Beta");
    EXPECT_STREQ(g->roomName, "Den");
    EXPECT_EQ(logActions().back(), "renameGuild Beta Den");
    // A single word serves as both guild name and room name.
    gmSays("changeGuildName Gamma");
    EXPECT_STREQ(g->guildName, "Gamma");
    EXPECT_STREQ(g->roomName, "Gamma");
    const std::string longName(64, 'g');
    // The separators survive the trip: they are escaped on sending and stored plain. The overlong
    // first name is cut without disturbing the second field.
    gmSays("changeGuildName " + longName + " a|b\\c");
    EXPECT_EQ(std::string(g->guildName), longName.substr(0, 31));
    EXPECT_STREQ(g->roomName, "a|b\\c");
}

TEST_F(ChatGuild, ChangetitleSetsTheGuildTitleOfAnAccountsCharacter) {
    GuildRecord* g = gmGuild(6);
    GuildRecord* other = found(p_[6], "Beta", "Den");
    Chara* ann = p_[1];
    // Names title 5, because the message checked below shows the title's name beside its number.
    setGuildTitle(gm, g->guildID, "Elder", 7, 5);
    // A title outside 0-31 only answers 630.
    for (const char* l : {"changetitle acc_Ann 2 32", "changetitle acc_Ann 2 -1"}) {
        EXPECT_TRUE(gmSays(l).empty()) << l;
        EXPECT_EQ(systemMessages(kGmFd), std::vector<std::string>{text(630)}) << l;
    }
    EXPECT_EQ(auxOf(ann, CHAR_AUX_TITLEID), GUILD_TITLE_NONE);
    // No such member: an account in no guild, a wrong regist number, missing fields.
    for (const char* l : {"changetitle acc_Nobody 2 5", "changetitle acc_Ann 3 5", "changetitle acc_Ann"}) {
        gmSays(l);
        EXPECT_TRUE(systemMessages(kGmFd).empty()) << l;
    }
    EXPECT_EQ(GUILD_getMemberByNumber(g->guildID, 2)->guildTitleId, GUILD_TITLE_NONE);

    gmSays("changetitle acc_Ann 2 5");
    EXPECT_EQ(systemMessages(kGmFd),
              std::vector<std::string>{format(629, "Alpha", g->guildID, "Ann", "Elder", 5)});
    GuildMember* annEntry = GUILD_getMemberByNumber(g->guildID, 2);
    EXPECT_EQ(annEntry->guildTitleId, 5);
    EXPECT_EQ(annEntry->memberTitle, 5);
    EXPECT_EQ(auxOf(ann, CHAR_AUX_TITLEID), 5);

    // The master's title (a missing title field reads 0): the one who held it gets title 31, with a
    // second message.
    gmSays("changetitle acc_Ann 2");
    // Built after the command from the live title names. The order matters: first the new holder
    // of title 0, then the former one who was moved to 31.
    const std::vector<std::string> expected = {
        format(629, "Alpha", g->guildID, "Ann", g->titleName[0], 0),
        format(629, "Alpha", g->guildID, "Gm", g->titleName[31], 31),
    };
    EXPECT_EQ(systemMessages(kGmFd), expected);
    EXPECT_EQ(annEntry->guildTitleId, 0);
    EXPECT_EQ(GUILD_getMyMemberEntry(gm)->guildTitleId, GUILD_TITLE_NONE);
    EXPECT_EQ(auxOf(gm, CHAR_AUX_TITLEID), GUILD_TITLE_NONE);
    EXPECT_EQ(GUILD_getMemberByNumber(other->guildID, 1)->guildTitleId, 0) << "another guild's master stays";

    // A member who got out is no longer a member.
    delGuldMember(gm, g->guildID, 3);
    gmSays("changetitle acc_Bob 3 5");
    EXPECT_TRUE(systemMessages(kGmFd).empty());
    // The mark of a member who left must not be overwritten with title 5, which would make the
    // entry look like a member again.
    EXPECT_EQ(GUILD_getMemberByNumber(g->guildID, 3)->guildTitleId, GUILD_TITLE_GOTOUT);
    EXPECT_EQ(g->memberCount, 5);
}

TEST_F(ChatGuild, GuildCompletionsAnswerTheConnectionThatAskedAndAFailedFoundingIsToldOnce) {
    // Each test case is its own process: the connections are found again by serial up to the mark.
    ConnectHighWater = 16;
    // A refused founding: the worker's refusal text, then the failure once, and the record is gone.
    GUILD_createGuild(gm, "Alpha", "Hall");
    auto founding = jobs(DBCMD_CREATE_GUILD);
    ASSERT_EQ(founding.size(), 1u);
    GuildRecord* pending = static_cast<GuildRecord*>(founding[0]->payload2);
    // Any result other than 0 would do for a refusal here only if the completion treats it so;
    // this case uses 3, and the successful founding further down uses 0.
    founding[0]->result = 3;
    DB_setText(founding[0], "refused here");
    clearSent();
    EXPECT_EQ(GUILD_DB_createGuildCompletion(founding[0]->id), 1);
    const std::vector<Zdr> told = {{-1, "P|refused here", kYellow, 0}, {-1, "P|" + text(2034), kYellow, 0}};
    EXPECT_EQ(zdr(kGmFd), told);
    EXPECT_EQ(GUILD_list, nullptr);
    // The old pointer is compared and not followed, since its record has been freed.
    EXPECT_NE(GUILD_listTail, pending);
    // The summary goes to the game master's connection while it is his ...
    GuildRecord* g = gmGuild(1);
    gmSays("getGuild");
    auto asked = jobs(DBCMD_GUILD_FORWARD);
    ASSERT_EQ(asked.size(), 1u);
    clearSent();
    EXPECT_EQ(GUILD_DB_queryGuildInfoCompletion(asked[0]->id), 1);
    ASSERT_EQ(zdr(kGmFd).size(), 1u);
    EXPECT_NE(zdr(kGmFd)[0].text.find(g->guildName), std::string::npos);
    // ... and to nobody once another client has that connection, though the entry is still in use.
    gmSays("getGuild");
    asked = jobs(DBCMD_GUILD_FORWARD);
    // The answered job is still listed, so the new one is at index 1.
    ASSERT_EQ(asked.size(), 2u);
    // Another serial on the same connection number stands for a new client in the old one's place.
    ConnectTable[kGmFd].serial += 100;
    clearSent();
    EXPECT_EQ(GUILD_DB_queryGuildInfoCompletion(asked[1]->id), 1);
    EXPECT_TRUE(zdr(kGmFd).empty());
    // The query is let go of even when there is nobody to show it to.
    EXPECT_EQ(asked[1]->payload2, nullptr);
    // A founding answered after the founder's connection went adds nobody to the guild.
    GUILD_createGuild(gm, "Beta", "Den");
    founding = jobs(DBCMD_CREATE_GUILD);
    ASSERT_FALSE(founding.empty());
    // The refused founding is still among the jobs, so the newest is taken from the end.
    GuildRecord* beta = static_cast<GuildRecord*>(founding.back()->payload2);
    ConnectTable[kGmFd].serial += 100;
    founding.back()->result = 0;
    clearSent();
    EXPECT_EQ(GUILD_DB_createGuildCompletion(founding.back()->id), 1);
    EXPECT_EQ(beta->state, GUILD_STATE_ACTIVE);
    // The guild becomes active because its row was stored, but the founder's entry is not made
    // without his connection.
    EXPECT_EQ(counted(beta), 0);
    EXPECT_TRUE(zdr(kGmFd).empty());
}

}  // namespace

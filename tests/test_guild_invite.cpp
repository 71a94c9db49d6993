// Guild texts, invitations, guild mail and the client's guild messages on real records: the guild
// text's flag words, the title text, member entries and the member list, the refresh, the player in
// front and the choice window, the answer to an invitation, mail to a member and to a title, the
// address-book cards of a member, and the guild handlers' checks.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "char/addressbook.h"
#include "char/char_base.h"
#include "char/char_services.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "core/util.h"
#include "guild/guild.h"
#include "guild/guild_services.h"
#include "guild/guild_texts.h"
#include "net/kwel_dispatch.h"
#include "test_char_fixture.h"

namespace {

using chartest::decodeInt;
using chartest::fields;
using chartest::unescape;

// Tests guild texts, invitations, mail and client messages against one guild record that is filled
// in by hand and linked into the guild list. Characters come from online(), join() then writes
// their member entry and the links between character and guild, and away() adds entries that have
// no character here. A test calls a GUILD_ function or a message handler as the client would and
// reads what was sent to each fd, or what went out on the companion link to other servers. Setting
// up also sends lines, so tests call clearSent() or drain linkLines() where only the next step's
// output matters. Expected texts are built with the same escaping and number helpers as the
// protocol.
constexpr int kLink = 15;
// Tests use 20001, or this number plus one, where a character or message must belong to another
// guild.
constexpr int kGuildId = 10001;
// A fixed stamp keeps the expected texts predictable and lets the refresh test ask with exactly
// this value and with one less.
constexpr int kLastUpdate = 987654;

using chartest::format;

// Gives the expected form of a text as one protocol field, so a bar inside a name is not taken for
// a separator.
std::string escaped(const std::string& text) {
    char out[4096];
    UTIL_escapeField(text.c_str(), out, sizeof out);
    return out;
}

class GuildInvite : public chartest::CharFixture {
  protected:
    void SetUp() override {
        chartest::CharFixture::SetUp();
        // The base fixture has already made a character array; it is released before a larger one
        // is set up. The choice window test alone needs twelve players.
        CHAR_endCharArray();
        ASSERT_EQ(CHAR_initCharArray(16, 4, 4), 1);
        OBJECT_endObjectArray();
        ASSERT_EQ(OBJECT_initObjectArray(64), 1);
        // The hash must exist before online() enters characters in it.
        ADDRESSBOOK_InitHash();
        // This process is server 1. Entries with server 2 or 4 therefore stand for members
        // elsewhere, and 0 for members who are offline.
        SetupConfig.servernumber = 1;
        // Sixteen descriptors cover the players' fds, which go up to 12, and the link on 15. The
        // size is set before the table is made.
        SetupConfig.fdnum = 16;
        ASSERT_EQ(CONNECT_initTable(), 1);
        ConnectHighWater = 16;
        chartest::openCompanionLink(kLink);
        guild = GUILD_allocGuild();
        ASSERT_NE(guild, nullptr);
        guild->guildID = kGuildId;
        guild->serverNumber = 1;
        guild->lastUpdate = kLastUpdate;
        // The bar in the name is deliberate: it is the field separator, so any text that forgets
        // to escape the name comes out with the wrong fields.
        std::snprintf(guild->guildName, GUILD_NAME_SIZE, "Al|pha");
        std::snprintf(guild->roomName, GUILD_NAME_SIZE, "Hall");
        std::snprintf(guild->titleName[0], GUILD_NAME_SIZE, "Master");
        guild->commition[0] = GUILD_RIGHTS_MASTER;
        std::snprintf(guild->titleName[3], GUILD_NAME_SIZE, "Elder");
        // 72 is 64 + 8. The 64 is the in-use bit that a title edit adds, as the title test further
        // down shows.
        guild->commition[3] = 72;
        for (GuildMonsterRecord& m : guild->monsters) m.slotIndex = -1;
        // Linked last, when the record is complete; from here on lookups by guild id can find it.
        GUILD_linkGuild(guild);
    }
    void TearDown() override {
        for (int i = 0; i < CHAR_playerNum; ++i) {
            Chara* c = CHAR_getCharPointer(i);
            // Characters still in use are taken out of the hash before the base class tears the
            // characters down, so no hash entry outlives its character.
            if (c && c->data[CHAR_USE]) ADDRESSBOOK_setCharPointerHash(c, 0);
        }
        GUILD_freeGuild(guild);
        chartest::closeCompanionLink(kLink);
        chartest::CharFixture::TearDown();
    }

    // A player outside any guild who accepts guild invitations.
    Chara* online(int fd, const char* name, int x, int y, int dir = 0) {
        Chara* c = player(fd, name, x, y);
        c->data[CHAR_DIR] = dir;
        c->data[CHAR_LV] = 10 + fd;
        c->data[CHAR_FACEIMAGENUMBER] = 30000 + fd;
        // Every player gets register number 1, so members differ only by account key, such as
        // acc_alice and acc_bob.
        c->data[CHAR_REGISTNUMBER] = 1;
        // Sets the guild fields to "no guild", which the refusal checks and the texts for
        // outsiders rely on.
        GUILD_clearCharGuild(c);
        CHAR_onFlg(__FILE__, __LINE__, c, CHAR_FLG_GUILD);
        // Entered so that code looking for a player by key finds this character; TearDown removes
        // it again.
        ADDRESSBOOK_setCharPointerHash(c, 1);
        return c;
    }
    // Makes the character a member with the title; its member number.
    int join(Chara* c, int title) {
        // Fills an entry directly instead of calling GUILD_joinMember, so a test can give any
        // title without the join sending or queuing anything. A free entry must exist.
        GuildMember* m = nullptr;
        // The new number is one above the highest in use, away members included: the first two
        // joins get 1 and 2, but a join after an entry numbered 52 gets 53.
        int highest = 0;
        for (int i = 0; i < GUILD_MEMBER_MAX; ++i)
            if (guild->members[i].registSeq > highest) highest = guild->members[i].registSeq;
        for (int i = 0; i < GUILD_MEMBER_MAX && !m; ++i)
            if (!guild->members[i].use) m = &guild->members[i];
        *m = GuildMember{};
        m->use = 1;
        m->registSeq = m->memberNumber = highest + 1;
        m->registNumber = c->data[CHAR_REGISTNUMBER];
        STRCPYSAFE(m->cdkey, sizeof m->cdkey, CHAR_getChar(c, CHAR_CDKEY));
        STRCPYSAFE(m->charName, sizeof m->charName, CHAR_getChar(c, CHAR_NAME));
        m->level = c->data[CHAR_LV];
        m->graphicNo = c->data[CHAR_FACEIMAGENUMBER];
        m->serverNumber = 1;
        m->guildId = kGuildId;
        m->guildTitleId = m->memberTitle = title;
        // The link runs both ways: the entry points to the character here, and the character gets
        // the guild and entry pointers below. Tests that need a mismatch change one side
        // afterwards.
        m->owner = c;
        CharaPlayerAux* aux = CHAR_getPlayerAux(c);
        // The character keeps its own copy of guild id, title and number. Several checks read this
        // copy, so a test can move someone to another guild by changing the id alone.
        aux->data[CHAR_AUX_GUILDID] = kGuildId;
        aux->data[CHAR_AUX_TITLEID] = title;
        aux->data[CHAR_AUX_SEQUENCE] = m->registSeq;
        CHAR_setPtr(c, CHAR_GUILD_PTR, guild);
        CHAR_setPtr(c, CHAR_GUILD_MEMBERSLOT, m);
        ++guild->memberCount;
        return m->registSeq;
    }
    // An entry of a member who is not online here.
    GuildMember* away(const char* cdkey, const char* name, int title, int server) {
        GuildMember* m = nullptr;
        for (int i = 0; i < GUILD_MEMBER_MAX && !m; ++i)
            if (!guild->members[i].use) m = &guild->members[i];
        *m = GuildMember{};
        m->use = 1;
        // The number is 50 plus the place in the array, so entry 2 becomes 52. Number and index
        // therefore never agree, and code that mixes them up is caught.
        m->registSeq = m->memberNumber = 50 + static_cast<int>(m - guild->members);
        m->registNumber = 1;
        std::snprintf(m->cdkey, sizeof m->cdkey, "%s", cdkey);
        std::snprintf(m->charName, sizeof m->charName, "%s", name);
        m->serverNumber = server;
        m->guildId = kGuildId;
        // No owner is set, which is what tells this entry from one made by join().
        m->guildTitleId = m->memberTitle = title;
        ++guild->memberCount;
        return m;
    }
    // The lines written to the companion link since the last call.
    static std::vector<std::string> linkLines() { return chartest::companionLinkLines(kLink); }
    // The one text field of each line of that name sent to fd.
    static std::vector<std::string> texts(int fd, const char* name, size_t field = 1) {
        // A line with too few fields gives an empty string instead of reading past the end, so the
        // comparison fails with a readable difference.
        std::vector<std::string> out;
        for (const std::string& l : named(fd, name)) {
            const auto f = fields(l);
            out.push_back(f.size() > field ? unescape(f[field]) : "");
        }
        return out;
    }
    // The returned text becomes a std::string before the local buffer goes out of scope.
    static std::string guildText(Chara* c, int flags) {
        char out[GUILD_TEXT_SIZE];
        return GUILD_makeCharGuildText(c, flags, out, sizeof out);
    }
    // The expected mail text: the time, the message and a closing -1. Single digits are padded
    // with a blank except in the minutes, so month 5, day 3 at 9:07 reads " 5/ 3  9:07".
    static std::string mailText(const char* text) {
        char out[256];
        std::snprintf(out, sizeof out, "%4d/%2d/%2d %2d:%02d|%s|-1", NowTm.tm_year + 1900, NowTm.tm_mon + 1,
                      NowTm.tm_mday, NowTm.tm_hour, NowTm.tm_min, text);
        return out;
    }
    // Parameters are counted from 1 and index 0 stays empty. A null holds a place: {nullptr, "x"}
    // puts the text into parameter 2 beside an integer in parameter 1.
    static KwelArgs args(std::initializer_list<int> ints, std::initializer_list<const char*> strs = {}) {
        KwelArgs a{};
        int p = 1;
        for (int v : ints) a.ints[p++] = v;
        p = 1;
        for (const char* s : strs) a.strs[p++] = s;
        return a;
    }

    // Linked in SetUp and freed in TearDown. Tests change its state, rights and count directly to
    // reach the case they need.
    GuildRecord* guild = nullptr;
};

// Each flag adds its own part to the text, and -1 asks for the full form with a leading 1. Single
// parts begin with the flag word itself, so 0x20, which is 32, starts with "w".
TEST_F(GuildInvite, GuildTextFollowsTheFlagWord) {
    Chara* a = online(1, "alice", 10, 10);
    // Someone outside a guild gets the same answer whatever the flags ask for.
    EXPECT_EQ(guildText(a, -1), "2|-1|");
    EXPECT_EQ(guildText(a, 0x20), "2|-1|");
    const int number = join(a, 0);
    CHAR_getPlayerAux(a)->data[CHAR_AUX_SORTTYPE] = 4;
    guild->monsters[1].isUse = 1;
    // Only a monster with isUse 1 is shown, in the place its slotIndex gives, so Pup stands in the
    // middle of three fields with a blank on either side.
    guild->monsters[1].slotIndex = 1;
    std::snprintf(guild->monsters[1].monsterName, GUILD_MONSTER_NAME_SIZE, "Pup");
    guild->monsters[2].isUse = 2;  // escaped: not shown
    guild->monsters[2].slotIndex = 2;
    std::snprintf(guild->monsters[2].monsterName, GUILD_MONSTER_NAME_SIZE, "Gone");
    const std::string t = std::to_string(kLastUpdate);
    const std::string n = std::to_string(number);
    struct Case {
        int flags;
        std::string text;
    };
    // 0x130 is 0x100 + 0x20 + 0x10 and gives title, stamp and rights in a fixed order. 0xe00
    // leaves out the member number that 0x200 and 0x800 each carry.
    const Case cases[] = {
        {-1, "1|10001|" + escaped("Al|pha") + "|Hall|0|" + t + "|4|1|159| |Pup| |" + n + "|"},
        {0x20, "w|" + t + "|"},
        {0x10, chartest::b62(0x10) + "|0|"},
        {0x130, chartest::b62(0x130) + "|0|" + t + "|159|"},
        {0x4, chartest::b62(4) + "|" + escaped("Al|pha") + "|"},
        {0xe00, chartest::b62(0xe00) + "| |Pup| |"},
        {0x200, chartest::b62(0x200) + "| |Pup| |" + n + "|"},
        {0x800, chartest::b62(0x800) + "| |" + n + "|"},
        {0x50, chartest::b62(0x50) + "|0|"},  // sort type only with title and last change
    };
    for (const Case& k : cases) EXPECT_EQ(guildText(a, k.flags), k.text) << k.flags;

    // A dissolving guild reads as no guild, although the character's pointer and id still name it.
    guild->state = GUILD_STATE_DISSOLVING;
    EXPECT_EQ(guildText(a, -1), "2|-1|");
    guild->state = GUILD_STATE_ACTIVE;

    // An ordinary title shows its rights without the master's mark; "aDn" carries the text.
    CHAR_getPlayerAux(a)->data[CHAR_AUX_TITLEID] = 3;
    EXPECT_EQ(guildText(a, 0x100), chartest::b62(0x100) + "|72|");
    // The info line carries only the stamp, the same text as flag 0x20; the client can then tell
    // whether what it holds is old.
    GUILD_sendCharGuildInfo(a);
    EXPECT_EQ(texts(1, "aDn"), std::vector<std::string>{"w|" + t + "|"});
}

TEST_F(GuildInvite, TitleTextCountsAndMarksUnusedTitles) {
    Chara* a = online(1, "alice", 10, 10);
    char out[GUILD_TEXT_SIZE];
    EXPECT_FALSE(GUILD_makeTitleText(a, -1, out, sizeof out));
    join(a, 3);
    // The leading number is the count of titles that follow, then come number, rights and name for
    // each.
    ASSERT_TRUE(GUILD_makeTitleText(a, 3, out, sizeof out));
    EXPECT_STREQ(out, "1|3|72|Elder|");
    // Titles run from 0 to 31, so 32 is the first one refused.
    EXPECT_FALSE(GUILD_makeTitleText(a, 32, out, sizeof out));
    std::snprintf(guild->titleName[5], GUILD_NAME_SIZE, "a|b");
    guild->commition[5] = 64;
    ASSERT_TRUE(GUILD_makeTitleText(a, -1, out, sizeof out));
    // An unused title keeps its number but has empty rights and name, as in "1|||". That way the
    // client gets all 32 places and the count stays constant.
    std::string all = "32|0|159|Master|1|||2|||3|72|Elder|4|||5|64|" + escaped("a|b") + "|";
    for (int t = 6; t < 32; ++t) all += std::to_string(t) + "|||";
    EXPECT_EQ(out, all);
    // No text can be made for title 32, so no line goes out, not even an empty one.
    GUILD_sendTitleText(a, 32);
    EXPECT_TRUE(named(1, "znv").empty());
    GUILD_sendTitleText(a, 3);
    EXPECT_EQ(texts(1, "znv"), std::vector<std::string>{"1|3|72|Elder|"});
}

TEST_F(GuildInvite, MemberEntriesAndTheListSkipExpelledMembers) {
    Chara* a = online(1, "al|ice", 10, 10);
    std::snprintf(CHAR_getChar(a, CHAR_OWNTITLE), 32, "ti");
    const int number = join(a, 0);
    // join() does not copy the own title, so it is set in the entry too. Alice joined first and
    // therefore has entry 0.
    std::snprintf(guild->members[0].ownTitle, 32, "ti");
    away("gone", "Gone", GUILD_TITLE_GOTOUT, 0);
    GuildMember* bob = away("bob", "Bob", 31, 0);
    // Name and own title are escaped twice: first the name, then the pair joined by a bar. The
    // inner bar then survives as part of one field. The rest is number, level 11, server 1, face
    // 30001 and title 0.
    const std::string aliceEntry = "1|" + std::to_string(number) + "|" + escaped(escaped("al|ice") + "|ti") +
                                   "|" + std::to_string(number) + "|11|1|30001|0|";
    const std::string bobEntry = "1|" + std::to_string(bob->registSeq) + "|" + escaped("Bob|") + "|" +
                                 std::to_string(bob->registSeq) + "|0|0|0|31|";
    GUILD_sendMemberEntry(a, number);
    GUILD_sendMemberEntry(a, guild->members[1].registSeq);  // expelled while away: nothing
    const auto kka = named(1, "Kka");
    ASSERT_EQ(kka.size(), 1u);
    EXPECT_EQ(decodeInt(fields(kka[0])[1]), number);
    EXPECT_EQ(unescape(fields(kka[0])[2]), aliceEntry);
    GUILD_sendMemberList(a);
    // The list is the entries in a row without the last bar, hence the cut by one character. The
    // expelled member between the two is missing.
    EXPECT_EQ(texts(1, "yuD"),
              std::vector<std::string>{aliceEntry + bobEntry.substr(0, bobEntry.size() - 1)});

    // The refresh answers only an older stamp.
    clearSent();
    GUILD_refreshClient(a, kLastUpdate);
    EXPECT_TRUE(sent(1).empty());
    // One less than the guild's stamp is enough to count as old; the reply is the guild info first
    // and then the member list.
    GUILD_refreshClient(a, kLastUpdate - 1);
    EXPECT_EQ(names(1), (std::vector<std::string>{"aDn", "yuD"}));
}

TEST_F(GuildInvite, OnePlayerInFrontIsInvitedAtOnce) {
    // Direction 2 from (10,10) faces (11,10), the cell where Alice stands.
    Chara* g = online(1, "gm", 10, 10, 2);
    join(g, 0);
    Chara* a = online(2, "alice", 11, 10);
    addGuildMember(g);
    const auto bz = named(2, "BZ");
    ASSERT_EQ(bz.size(), 1u);
    const auto f = fields(bz[0]);
    ASSERT_EQ(f.size(), 6u);
    EXPECT_EQ(decodeInt(f[1]), 0);
    EXPECT_EQ(decodeInt(f[2]), 3);
    EXPECT_EQ(decodeInt(f[3]), 389);
    EXPECT_EQ(decodeInt(f[4]), -1);
    // The finished sentence is escaped as a whole, since the guild name in it brings its own bar.
    EXPECT_EQ(unescape(f[5]), escaped(format(1435, "gm", "Al|pha")));
    EXPECT_EQ(systemMessages(1), std::vector<std::string>{format(1436, "alice")});
    // The invitation is remembered on the invited player, with inviter and guild id; the answer is
    // judged by these and not by anything the client sends.
    EXPECT_EQ(CHAR_getPlayerExt(a)->guildInviter, g);
    EXPECT_EQ(CHAR_getPlayerExt(a)->guildInviteGuild, kGuildId);

    // The answer closes the invitation and joins; a replayed answer finds none.
    GUILD_answerInviteWindow(a, 1);
    EXPECT_EQ(CHAR_getPlayerExt(a)->guildInviter, nullptr);
    EXPECT_EQ(CHAR_getPlayerAux(a)->data[CHAR_AUX_GUILDID], kGuildId);
    EXPECT_EQ(guild->memberCount, 2);
    clearSent();
    // The first answer cleared the inviter, so a repeated yes can neither join twice nor send
    // either side a message.
    GUILD_answerInviteWindow(a, 1);
    EXPECT_TRUE(sent(1).empty());
    EXPECT_TRUE(sent(2).empty());
}

TEST_F(GuildInvite, InvitationRefusalsNameTheReason) {
    // Each row breaks one condition and leaves the rest valid, so the message can only come from
    // that condition.
    struct Case {
        const char* what;
        int inviterTitle;
        bool inviterParty, full, candidateParty, candidateGuild, candidateSwitch, nobody;
        int message;  // 0: nothing at all
    };
    const Case cases[] = {
        {"nobody in front", 0, false, false, false, false, true, true, 0},
        {"no invite right", 5, false, false, false, false, true, false, 1458},
        {"inviter in a party", 0, true, false, false, false, true, false, 1441},
        {"guild full", 0, false, true, false, false, true, false, 1440},
        {"candidate in a party", 0, false, false, true, false, true, false, 1442},
        {"candidate in a guild", 0, false, false, false, true, true, false, 1443},
        {"switch off", 0, false, false, false, false, false, false, 1431},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Direction 6 turns the inviter away from Alice, so the cell in front of him is empty.
        Chara* g = online(1, "gm", 10, 10, k.nobody ? 6 : 2);
        join(g, k.inviterTitle);
        // Title 5 gets 64 alone: it is in use but has no right, and so cannot invite.
        guild->commition[5] = 64;
        Chara* a = online(2, "alice", 11, 10);
        // Carol stands far off. She only serves as the other half of a party and is never in front
        // of the inviter.
        Chara* c = online(3, "carol", 30, 30);
        if (k.inviterParty) makeParty(g, {c});
        if (k.candidateParty) makeParty(c, {a});
        // The id alone makes Alice count as a guild member; she needs no guild record or pointer.
        if (k.candidateGuild) CHAR_getPlayerAux(a)->data[CHAR_AUX_GUILDID] = 20001;
        if (!k.candidateSwitch) CHAR_offFlg(__FILE__, __LINE__, a, CHAR_FLG_GUILD);
        // Only the counter is raised, with no entries behind it, as the refusal goes by
        // memberCount.
        if (k.full) guild->memberCount = 100;
        clearSent();
        addGuildMember(g);
        EXPECT_TRUE(named(2, "BZ").empty());
        EXPECT_EQ(CHAR_getPlayerExt(a)->guildInviter, nullptr);
        if (k.message)
            EXPECT_EQ(systemMessages(1), std::vector<std::string>{format(k.message)});
        else
            EXPECT_TRUE(sent(1).empty());
        // Starts each case with new characters on fds 1 to 3 and a new guild. The last round ends
        // with SetUp, so the framework's own TearDown still has something to release.
        TearDown();
        SetUp();
    }
}

TEST_F(GuildInvite, SeveralPlayersOpenTheChoiceWindowOfTenAtMost) {
    Chara* g = online(1, "gm", 10, 10, 2);
    join(g, 0);
    std::vector<Chara*> front;
    // Eleven players share the one cell in front, one more than the window lists, so p10 has to be
    // left out.
    for (int i = 0; i < 11; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "p%d", i);
        front.push_back(online(2 + i, name, 11, 10));
    }
    addGuildMember(g);
    const auto bz = named(1, "BZ");
    ASSERT_EQ(bz.size(), 1u);
    const auto f = fields(bz[0]);
    EXPECT_EQ(decodeInt(f[1]), 2);
    EXPECT_EQ(decodeInt(f[2]), 2);
    EXPECT_EQ(decodeInt(f[3]), 388);
    std::string text = format(1438);
    for (int i = 0; i < 10; ++i) text += "p" + std::to_string(i) + "\n";
    EXPECT_EQ(unescape(f[5]), escaped(text));
    EXPECT_EQ(CHAR_getPlayerExt(g)->guildCandidates[9], front[9]);

    struct Choice {
        int button;
        const char* text;
        int message;
    };
    // Choices count from 1: 0 and 11 lie outside the ten lines, "x" is no number, and button 2 is
    // refused even with a valid line.
    const Choice refused[] = {{0, "0", 1434}, {0, "11", 1434}, {0, "x", 1434}, {2, "1", 1434}};
    for (const Choice& k : refused) {
        clearSent();
        GUILD_inviteMember(g, k.button, k.text);
        EXPECT_EQ(systemMessages(1), std::vector<std::string>{format(k.message)}) << k.text;
    }
    clearSent();
    CHAR_getPlayerAux(front[2])->data[CHAR_AUX_GUILDID] = 20001;
    GUILD_inviteMember(g, 0, "3");
    EXPECT_EQ(systemMessages(1), std::vector<std::string>{format(1443)});
    clearSent();
    GUILD_inviteMember(g, 0, "2");
    EXPECT_EQ(systemMessages(1), std::vector<std::string>{format(1436, "p1")});
    EXPECT_EQ(named(3, "BZ").size(), 1u);
    EXPECT_EQ(CHAR_getPlayerExt(front[1])->guildInviter, g);

    // A candidate who logged out is no candidate, even when another player took his entry.
    ADDRESSBOOK_setCharPointerHash(front[4], 0);
    CHAR_freeChara(front[4]);
    Chara* taker = nullptr;
    // Places new players until one lands in the freed entry. The pointer stored in the window then
    // points to a live character who is somebody else.
    for (int i = 0; i < 8 && taker != front[4]; ++i)
        taker = placeChara(0, CHAR_TYPEPLAYER, MAPSET_NORMAL, kFloorA, 11, 10);
    ASSERT_EQ(taker, front[4]);
    GUILD_clearCharGuild(taker);
    // The newcomer could be invited in every other respect, so the refusal must come from not
    // being the one who was listed.
    CHAR_onFlg(__FILE__, __LINE__, taker, CHAR_FLG_GUILD);
    clearSent();
    GUILD_inviteMember(g, 0, "5");
    EXPECT_EQ(systemMessages(1), std::vector<std::string>{format(1434)});
}

TEST_F(GuildInvite, AnAnswerAfterTheInviterLostTheRightFindsNoInviter) {
    Chara* g = online(1, "gm", 10, 10, 2);
    join(g, 0);
    Chara* a = online(2, "alice", 11, 10);
    addGuildMember(g);
    ASSERT_EQ(CHAR_getPlayerExt(a)->guildInviter, g);
    guild->commition[0] = 0;  // the inviter's title no longer invites
    // The inviter's right is checked again when the answer arrives, not only when the invitation
    // goes out. The invitation is used up all the same.
    GUILD_answerInviteWindow(a, 1);
    EXPECT_EQ(CHAR_getPlayerExt(a)->guildInviter, nullptr);
    EXPECT_EQ(CHAR_getPlayerAux(a)->data[CHAR_AUX_GUILDID], -1);
}

TEST_F(GuildInvite, MailReachesAMemberHereOrLeavesOnTheLink) {
    Chara* a = online(1, "alice", 10, 10);
    Chara* b = online(2, "bob", 20, 20);
    const int an = join(a, 0);
    const int bn = join(b, 31);
    GUILD_sendMail(a, bn, "hi", 0);
    const auto rll = named(2, "Rll");
    ASSERT_EQ(rll.size(), 1u);
    const auto f = fields(rll[0]);
    // The recipient sees the sender's member number, not his own.
    EXPECT_EQ(decodeInt(f[1]), an);
    EXPECT_EQ(unescape(f[2]), mailText("hi"));
    EXPECT_EQ(decodeInt(f[3]), 0);
    EXPECT_EQ(systemMessages(1), std::vector<std::string>{format(1448, "bob")});
    EXPECT_EQ(a->data[CHAR_SENDMAILCOUNT], 1);

    // The recipient online here in another guild: refused, nothing delivered.
    clearSent();
    // Bob's entry still stands in this guild, but his character names another one; the character's
    // id decides.
    CHAR_getPlayerAux(b)->data[CHAR_AUX_GUILDID] = 20001;
    GUILD_sendMail(a, bn, "hi", 0);
    EXPECT_TRUE(named(2, "Rll").empty());
    EXPECT_EQ(systemMessages(1), std::vector<std::string>{format(1445, "bob")});
    // Still 1 from the first mail: a refused one is not counted.
    EXPECT_EQ(a->data[CHAR_SENDMAILCOUNT], 1);

    // A member elsewhere gets it through the link, marked as guild mail.
    clearSent();
    GuildMember* c = away("carol", "Carol", 31, 2);
    // Empties the link, so that the lines read after the mail belong to it alone.
    linkLines();
    GUILD_sendMail(a, c->registSeq, "yo", 4);
    const auto lines = linkLines();
    ASSERT_EQ(lines.size(), 1u);
    const auto m = fields(lines[0]);
    ASSERT_EQ(m.size(), 9u);
    EXPECT_EQ(m[0], "Message");
    EXPECT_EQ(unescape(m[3]), "carol");
    EXPECT_EQ(unescape(m[5]), mailText("yo"));
    // The mark 0x100 is added to the kind, so 4 travels as 260 and the other server can tell guild
    // mail from ordinary mail.
    EXPECT_EQ(decodeInt(m[6]), 4 | 0x100);
    EXPECT_EQ(decodeInt(m[8]), 2);
    EXPECT_EQ(systemMessages(1), std::vector<std::string>{format(1448, "Carol")});

    // No member of that number: nothing.
    clearSent();
    GUILD_sendMail(a, 999, "x", 0);
    EXPECT_TRUE(sent(1).empty());
}

TEST_F(GuildInvite, GroupMessagesReachTheTitleHolders) {
    Chara* a = online(1, "alice", 10, 10);
    Chara* b = online(2, "bob", 20, 20);
    Chara* c = online(3, "carol", 30, 30);
    const int an = join(a, 0);
    join(b, 3);
    join(c, 31);
    // Dave and Erin both hold title 3, but Dave is on no server and Erin on server 4; the two
    // cases take different ways over the link.
    away("dave", "Dave", 3, 0);
    away("erin", "Erin", 3, 4);
    linkLines();

    // Nobody holds title 7: nothing and no message.
    GUILD_sendGroupMessage(a, 0x400 | 7, "x", 0);
    EXPECT_TRUE(sent(1).empty());
    EXPECT_TRUE(linkLines().empty());

    GUILD_sendGroupMessage(a, 0x400 | 3, "hey", 0);
    const auto rll = named(2, "Rll");
    ASSERT_EQ(rll.size(), 1u);
    EXPECT_EQ(decodeInt(fields(rll[0])[1]), an);
    EXPECT_EQ(unescape(fields(rll[0])[2]), mailText("hey"));
    EXPECT_TRUE(named(3, "Rll").empty());
    EXPECT_EQ(systemMessages(1), std::vector<std::string>{format(1449)});
    // The whole group counts as one mail, however many members it reaches.
    EXPECT_EQ(a->data[CHAR_SENDMAILCOUNT], 1);
    const auto lines = linkLines();
    // Erin's server gets one group message to hand out itself, while offline Dave gets a mail in
    // his own name.
    ASSERT_EQ(lines.size(), 2u);
    const auto toServer = fields(lines[0]);
    // The sender's key carries the guild id after a #, so the receiving server knows which guild
    // is meant. The title takes the place of the recipient's register number.
    EXPECT_EQ(unescape(toServer[1]), escaped("acc_alice#10001"));
    EXPECT_EQ(unescape(toServer[3]), "GrpMsg");
    EXPECT_EQ(decodeInt(toServer[4]), 3);
    EXPECT_EQ(decodeInt(toServer[6]), 0x100);
    EXPECT_EQ(decodeInt(toServer[8]), 4);
    const auto toAway = fields(lines[1]);
    EXPECT_EQ(unescape(toAway[1]), "acc_alice");
    EXPECT_EQ(unescape(toAway[3]), "dave");
    EXPECT_EQ(decodeInt(toAway[8]), 0);
}

TEST_F(GuildInvite, GuildMailFromTheLinkShowsTheSendersMemberNumber) {
    Chara* a = online(1, "alice", 10, 10);
    join(a, 31);
    away("bob", "Bob", 31, 0);
    GuildMember* c = away("carol", "Carol", 31, 2);
    // Guards the test itself: if number and index were equal, a reply with the wrong one would
    // pass unnoticed.
    ASSERT_NE(c->registSeq, static_cast<int>(c - guild->members));
    keshsvproto_Message_recv("carol", 1, "acc_alice", 1, "t", 0x104, 0);
    const auto rll = named(1, "Rll");
    ASSERT_EQ(rll.size(), 1u);
    EXPECT_EQ(decodeInt(fields(rll[0])[1]), c->registSeq);
    // The mark 0x100 is taken off again, so 0x104 reaches the client as kind 4.
    EXPECT_EQ(decodeInt(fields(rll[0])[3]), 4);
}

TEST_F(GuildInvite, GroupMailFromTheLinkChecksKeyGuildAndSender) {
    Chara* a = online(1, "alice", 10, 10);
    Chara* b = online(2, "bob", 20, 20);
    const int an = join(a, 0);
    join(b, 3);
    char key[128];
    UTIL_escapeField("acc_alice#10001", key, sizeof key);
    struct Case {
        const char* key;
        int regnum;
        int result;
    };
    // In order: no guild id in the key, no account before the #, another guild's id, and the right
    // key with register number 2 although Alice's is 1.
    const Case cases[] = {{"acc_alice", 1, 0}, {"#10001", 1, 0}, {"acc_alice#20001", 1, 0}, {key, 2, 0}};
    for (const Case& k : cases) EXPECT_EQ(GUILD_groupMail(k.key, k.regnum, 3, "t", 0), k.result) << k.key;
    EXPECT_TRUE(named(2, "Rll").empty());
    EXPECT_EQ(GUILD_groupMail(key, 1, 3, "t", 0x104), 1);
    const auto rll = named(2, "Rll");
    ASSERT_EQ(rll.size(), 1u);
    EXPECT_EQ(decodeInt(fields(rll[0])[1]), an);
    EXPECT_EQ(decodeInt(fields(rll[0])[3]), 4);
    EXPECT_TRUE(named(1, "Rll").empty());
    clearSent();
    // Title -1 stands for all members, and then the sender gets a copy too.
    EXPECT_EQ(GUILD_groupMail(key, 1, -1, "all", 0), 1);
    EXPECT_EQ(named(1, "Rll").size(), 1u);
    EXPECT_EQ(named(2, "Rll").size(), 1u);
}

TEST_F(GuildInvite, MemberCardsTakeTheMembersValues) {
    Chara* a = online(1, "alice", 10, 10);
    Chara* b = online(2, "bob", 20, 20);
    // The card is made before Alice joins, so its guild fields can only come from the refresh.
    AddressBookEntry* card = &CHAR_getPlayerExt(b)->addressBook[0];
    ASSERT_EQ(ADDRESSBOOK_makeEntry(b, a, card), 1);
    ADDRESSBOOK_linkEntry(b, 0);
    join(a, 3);
    GuildMember* m = GUILD_getMyMemberEntry(a);
    // The level is changed in the member entry and not on the character, which shows that the
    // refresh copies from the entry.
    m->level = 77;
    std::snprintf(m->ownTitle, 32, "hero");
    GUILD_refreshMemberCards(m);
    EXPECT_EQ(card->level, 77);
    EXPECT_STREQ(card->ownTitle, "hero");
    EXPECT_EQ(card->guildId, kGuildId);
    EXPECT_EQ(card->guildTitleId, 3);
    EXPECT_EQ(named(2, "vI").size(), 1u);
    // An entry marked as expelled takes the guild off the card, though the entry itself still
    // holds the guild id.
    m->guildTitleId = GUILD_TITLE_GOTOUT;
    GUILD_refreshMemberCards(m);
    EXPECT_EQ(card->guildId, -1);
    // Undoes the link made above while both characters still exist.
    ADDRESSBOOK_deleteEntry(b, 0);
}

TEST_F(GuildInvite, HandlersCheckMembershipMasterAndRights) {
    Chara* g = online(1, "gm", 10, 10);
    Chara* a = online(2, "alice", 20, 20);
    Chara* out = online(3, "out", 30, 30);
    const int gn = join(g, 0);
    const int an = join(a, 31);

    // Outside a guild nothing answers.
    kwelproto_XIsR_recv(3, args({kGuildId}));
    kwelproto_CZ_recv(3, args({0}));
    kwelproto_uId_recv(3, args({gn, 0}, {nullptr, "x"}));
    EXPECT_TRUE(sent(3).empty());
    (void)out;

    struct Case {
        const char* what;
        int fd;
        // Each row names its handler directly, so the checks are reached without passing through
        // the message dispatch.
        void (*handler)(int, const KwelArgs&);
        KwelArgs a;
        int message;
    };
    const Case cases[] = {
        {"the master cannot leave", 1, kwelproto_XIsR_recv, args({kGuildId}), 1456},
        {"the master cannot be expelled", 2, kwelproto_dbQC_recv, args({gn}), 1457},
        {"expelling needs the right", 2, kwelproto_dbQC_recv, args({an + 100}), 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        clearSent();
        k.handler(k.fd, k.a);
        if (k.message)
            EXPECT_EQ(systemMessages(k.fd), std::vector<std::string>{format(k.message)});
        else
            EXPECT_TRUE(systemMessages(k.fd).empty());
    }
    // A member without the expel right asking to expel another: 1458.
    GuildMember* other = away("carol", "Carol", 31, 0);
    // Members enough that the guild stays after an expel.
    for (const char* key : {"dan", "erin", "fred"}) away(key, key, 31, 0);
    clearSent();
    // Carol exists and is not the master, so this time the missing right is what stops Alice.
    kwelproto_dbQC_recv(2, args({other->registSeq}));
    EXPECT_EQ(systemMessages(2), std::vector<std::string>{format(1458)});
    // The master may: 1467 with the name.
    clearSent();
    kwelproto_dbQC_recv(1, args({other->registSeq}));
    EXPECT_EQ(systemMessages(1), std::vector<std::string>{format(1467, "Carol")});
    // Expelled while away, she is not expelled again.
    clearSent();
    kwelproto_dbQC_recv(1, args({other->registSeq}));
    EXPECT_TRUE(systemMessages(1).empty());

    // A character online here whose entry this guild still holds but who now belongs to another
    // guild: this guild's entry goes out.
    Chara* dave = online(4, "dave", 40, 40);
    CHAR_getPlayerAux(dave)->data[CHAR_AUX_GUILDID] = kGuildId + 1;
    // The key matches what online() gave the character, so this entry and the one online here are
    // the same person, although his own data names another guild.
    GuildMember* stale = away("acc_dave", "Dave", 31, 1);
    clearSent();
    kwelproto_dbQC_recv(1, args({stale->registSeq}));
    EXPECT_EQ(systemMessages(1), std::vector<std::string>{format(1467, "Dave")});
    EXPECT_EQ(stale->guildTitleId, GUILD_TITLE_GOTOUT);

    // uHb: only the master; title 0, 32 and an unused title change nothing; the master's own title is locked.
    clearSent();
    kwelproto_uHb_recv(1, args({gn, 3}));
    EXPECT_EQ(systemMessages(1), std::vector<std::string>{format(1454)});
    clearSent();
    // Title 9 has neither name nor rights, which makes it unused. Alice's own attempt on the next
    // line fails since she is not the master.
    for (int title : {0, 32, 9}) kwelproto_uHb_recv(1, args({an, title}));
    kwelproto_uHb_recv(2, args({an, 3}));
    EXPECT_TRUE(sent(1).empty());
    EXPECT_TRUE(sent(2).empty());

    // Ufm kind 6 stores a member's setting (the master's kinds are the names only); a member's rename
    // does nothing.
    kwelproto_Ufm_recv(2, args({6}, {nullptr, "5"}));
    EXPECT_EQ(CHAR_getPlayerAux(a)->data[CHAR_AUX_SORTTYPE], 5);
    kwelproto_Ufm_recv(1, args({6}, {nullptr, "5"}));
    EXPECT_EQ(CHAR_getPlayerAux(g)->data[CHAR_AUX_SORTTYPE], 0);
    kwelproto_Ufm_recv(2, args({2}, {nullptr, "Evil"}));
    EXPECT_STREQ(guild->guildName, "Al|pha");

    // CZ with an older stamp refreshes; uId reaches the member.
    clearSent();
    // A stamp of 0 is older than the guild's, so both parts of the refresh follow.
    kwelproto_CZ_recv(2, args({0}));
    EXPECT_EQ(names(2), (std::vector<std::string>{"aDn", "yuD"}));
    clearSent();
    kwelproto_uId_recv(2, args({gn, 0}, {nullptr, "hello"}));
    EXPECT_EQ(named(1, "Rll").size(), 1u);

    // nkda from a member and XIsR with another guild's id do nothing; XIsR with his own guild's id
    // takes the member out and tells the others.
    clearSent();
    // Alice is no master, so her request to dissolve is ignored, and a leave request must name the
    // guild she is in.
    kwelproto_nkda_recv(2, args({kGuildId}));
    kwelproto_XIsR_recv(2, args({kGuildId + 1}));
    EXPECT_EQ(guild->state, GUILD_STATE_ACTIVE);
    EXPECT_EQ(CHAR_getPlayerAux(a)->data[CHAR_AUX_GUILDID], kGuildId);
    away("gina", "Gina", 31, 0);  // the guild keeps members enough after the leave
    const int before = guild->memberCount;
    kwelproto_XIsR_recv(2, args({kGuildId}));
    EXPECT_EQ(CHAR_getPlayerAux(a)->data[CHAR_AUX_GUILDID], -1);
    EXPECT_EQ(guild->memberCount, before - 1);
    // The one who left and those who stay get different messages, one each.
    EXPECT_EQ(named(2, "frQp").size(), 1u);
    EXPECT_EQ(named(1, "oRut").size(), 1u);
}

TEST_F(GuildInvite, OnlyTheMasterEditsTitles) {
    Chara* g = online(1, "gm", 10, 10);
    Chara* a = online(2, "alice", 20, 20);
    join(g, 0);
    const int an = join(a, 3);
    guild->commition[3] = GUILD_RIGHTS_MASTER;  // even a member with every right is no master
    struct Case {
        const char* what;
        int fd;
        int title;
        int rights;
        const char* name;
        int wantRights;  // -1: nothing changes
        const char* wantName;
    };
    // The in-use bit 64 is added to the rights asked for: 8 becomes 72 and 1 becomes 65. The long
    // name keeps 31 characters, leaving room for the terminating zero.
    const Case cases[] = {
        {"a member's edit does nothing", 2, 5, 8, "Mine", -1, ""},
        {"the master's edit adds the in-use bit", 1, 8, 8, "Elder", 72, "Elder"},
        {"the master's own title always has every right", 1, 0, 3, "Boss", 159, "Boss"},
        {"a title past the last does nothing", 1, 32, 8, "Far", -1, ""},
        {"a long name is cut", 1, 9, 1, "abcdefghijklmnopqrstuvwxyz0123456789", 65,
         "abcdefghijklmnopqrstuvwxyz01234"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Title 32 has no place in the arrays, so title 5 is watched in its stead.
        const int title = k.title < GUILD_TITLE_MAX ? k.title : 5;
        const int before = guild->commition[title];
        kwelproto_GY_recv(k.fd, args({k.title, k.rights}, {nullptr, nullptr, k.name}));
        if (k.wantRights < 0) {
            EXPECT_EQ(guild->commition[title], before);
            continue;
        }
        EXPECT_EQ(guild->commition[title], k.wantRights);
        EXPECT_STREQ(guild->titleName[title], k.wantName);
    }
    // The master gives a member a title that has a name, even one without rights.
    std::snprintf(guild->titleName[12], GUILD_NAME_SIZE, "Guest");
    // Title 12 has a name but rights 0. The name is enough to make it a title that can be given.
    kwelproto_uHb_recv(1, args({an, 12}));
    EXPECT_EQ(GUILD_getMemberByNumber(kGuildId, an)->guildTitleId, 12);
    EXPECT_EQ(CHAR_getPlayerAux(a)->data[CHAR_AUX_TITLEID], 12);
    // A guild still waiting for its row takes no title edit.
    guild->state = GUILD_STATE_CREATED;
    kwelproto_GY_recv(1, args({8, 1}, {nullptr, nullptr, "Later"}));
    // Title 8 still has the name from the second case above, so the edit was refused while the
    // guild waits for its row.
    EXPECT_STREQ(guild->titleName[8], "Elder");
    guild->state = GUILD_STATE_ACTIVE;
}

}  // namespace

namespace {

TEST_F(GuildInvite, BadInputFromTheClientChangesNothingAndNeverCrashes) {
    Chara* g = online(1, "gm", 10, 10, 2);
    Chara* a = online(2, "alice", 11, 10);
    join(g, 0);
    join(a, 31);
    // 31 bars fill the name field, and each of them has to be escaped, which makes the longest
    // text a name can produce.
    std::snprintf(guild->guildName, GUILD_NAME_SIZE, "%s", std::string(31, '|').c_str());
    const std::string longName = std::string(40, '|') + std::string(24, '\\');
    // The values sit at the limits: 31 and 32 around the last title, 0x400 and 0x4ff for group
    // numbers, and both ends of int. None is a member number or the guild's id, so no call may
    // expel or leave.
    const int numbers[] = {INT32_MIN, -1, 0, 31, 32, 0x400, 0x4ff, INT32_MAX};
    using Handler = void (*)(int, const KwelArgs&);
    const Handler handlers[] = {kwelproto_Ufm_recv,  kwelproto_CZ_recv,   kwelproto_npzi_recv,
                                kwelproto_XIsR_recv, kwelproto_dbQC_recv, kwelproto_uId_recv,
                                kwelproto_nkda_recv, kwelproto_uHb_recv,  kwelproto_GY_recv};
    // Nine handlers, five fds and eight numbers make 360 calls. Only fds 1 and 2 have a player; 3
    // has none, and -1 and 99 lie outside the table.
    for (Handler h : handlers)
        for (int fd : {1, 2, 3, -1, 99})
            for (int n : numbers) {
                KwelArgs k{};
                // Each parameter gets the same number and the same overlong text, so it does not
                // matter which one a handler reads.
                for (int p = 1; p < 4; ++p) {
                    k.ints[p] = n;
                    k.strs[p] = longName.c_str();
                }
                h(fd, k);
            }
    // Both members are still in after all the calls, the one thing every handler could have
    // changed.
    EXPECT_EQ(guild->memberCount, 2);
    EXPECT_EQ(CHAR_getPlayerAux(a)->data[CHAR_AUX_GUILDID], kGuildId);
    for (const char* text : {"", "x", "-5", "99999999999"}) GUILD_inviteMember(g, 0, text);
    // A key without a # names no guild, and a null key is refused in the same way.
    EXPECT_EQ(GUILD_groupMail(longName.c_str(), 1, 3, "t", 0), 0);
    EXPECT_EQ(GUILD_groupMail(nullptr, 1, 3, "t", 0), 0);
    // A guild name of bars still fits the guild text, escaped.
    EXPECT_EQ(guildText(g, 0x4), chartest::b62(4) + "|" + escaped(std::string(31, '|')) + "|");
}

}  // namespace

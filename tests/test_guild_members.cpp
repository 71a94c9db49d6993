// Guild records and membership: founding, id slots, member numbers, joins and their limits, the
// invitation answer, titles, renaming, member updates, login and logout.

#include <cstring>

#include "char/char_services.h"
#include "core/alloc.h"
#include "char/char_view.h"
#include "core/util.h"
#include "guild/guild.h"
#include "test_guild_fixture.h"

namespace {

using guildtest::GuildFixture;

// Adds nothing to the base: the empty subclass only gives these tests a suite name of their own,
// while set-up and state come from GuildFixture.
class GuildMembers : public GuildFixture {};

// Walks the id table to its end. Ids are 30000 plus the slot, so a guildnum of 64 gives slots 1 to
// 127, that is 30001 to 30127, and the next request gets -1.
TEST_F(GuildMembers, ANewGuildTakesTheFirstFreeIdSlotOrMinusOneWhenNoneIsLeft) {
    EXPECT_EQ(GUILD_takeIdSlot(), 30001);
    EXPECT_EQ(GUILD_takeIdSlot(), 30002);
    // Creating a guild draws from the same table as the direct calls: two ids are gone, so Alpha
    // gets 30003 and the loop below has to start at 30004.
    Chara* a = member(1, "Ann");
    GUILD_createGuild(a, "Alpha", "Hall");
    ASSERT_NE(GUILD_listTail, nullptr);
    EXPECT_EQ(GUILD_listTail->guildID, 30003);
    // Slot 0 is never used, and the last handed out is guildnum x 2 - 1.
    for (int id = 30004; id <= 30127; ++id) ASSERT_EQ(GUILD_takeIdSlot(), id);
    EXPECT_EQ(GUILD_takeIdSlot(), -1);

    // With no slots at all the guild is still created and linked at the tail, only with id -1.
    // Alpha held 30003, so a -1 at the tail can only be Beta's.
    SetupConfig.guildnum = 0;
    initSlots();
    GUILD_createGuild(a, "Beta", "Hall");
    EXPECT_EQ(GUILD_listTail->guildID, -1);
    // A loaded guild's slot is taken at start-up.
    SetupConfig.guildnum = 64;
    // The table has to be rebuilt after guildnum changes. This also releases the ids taken above,
    // so 30001 is free to be marked and 30002 is the first one left.
    initSlots();
    GUILD_markIdSlot(30001);
    EXPECT_EQ(GUILD_takeIdSlot(), 30002);
}

// Checks the record between the request and the database's answer: no completion is run here, so
// each guild is still in GUILD_STATE_CREATED.
TEST_F(GuildMembers, CreatingFillsTheRecordAndQueuesTheInsert) {
    Chara* a = member(1, "Ann");
    NowTime.sec = 1234567;
    struct Case {
        const char* room;
        const char* want;
    } cases[] = {{"Hall", "Hall"}, {"", "GUILD ROOM"}, {nullptr, "GUILD ROOM"}};
    // An empty room name and a null one both fall back to the default. New records are appended,
    // so GUILD_listTail is the one just created.
    for (const Case& c : cases) {
        GUILD_createGuild(a, "Alpha", c.room);
        GuildRecord* g = GUILD_listTail;
        ASSERT_NE(g, nullptr);
        EXPECT_STREQ(g->roomName, c.want);
        EXPECT_STREQ(g->guildName, "Alpha");
        EXPECT_STREQ(g->CdKey, "acc_Ann");
        EXPECT_EQ(g->RegistNumber, 1);
        EXPECT_EQ(g->serverNumber, 3);
        EXPECT_EQ(g->roomType, 0);
        EXPECT_EQ(g->guildMark, 5000);
        EXPECT_EQ(g->createTime, 1234567);
        EXPECT_EQ(g->lastAccess, 1234567);
        EXPECT_EQ(g->state, GUILD_STATE_CREATED);
        EXPECT_STREQ(g->brief, "");
    }
    // One insert is queued per creation, in order, with the creator in payload1 and the record in
    // payload2. This must be read before the fourth creation below, which moves the tail away from
    // the record of queued[2].
    const auto queued = jobs(DBCMD_CREATE_GUILD);
    ASSERT_EQ(queued.size(), 3u);
    EXPECT_EQ(queued[0]->payload1, a);
    EXPECT_EQ(queued[2]->payload2, GUILD_listTail);
    EXPECT_STREQ(queued[0]->cdkey, "acc_Ann");
    EXPECT_EQ(queued[0]->serial, 1001);

    // Names are cut to 31 bytes, never inside a double-byte character.
    const std::string longName = std::string(30, 'n') + "\xb0\xa1" + "tail";
    // The 30 letters plus the two-byte character make 32 bytes. A plain cut at 31 would keep only
    // its first byte, so the whole character is dropped and 30 letters remain.
    GUILD_createGuild(a, longName.c_str(), longName.c_str());
    EXPECT_EQ(std::string(GUILD_listTail->guildName), std::string(30, 'n'));
    EXPECT_EQ(std::string(GUILD_listTail->roomName), std::string(30, 'n'));
}

// The party has to exist before the founding, because its members are the ones entered along with
// the leader. Bob and Cid get in without any join call.
TEST_F(GuildMembers, AFinishedCreationAddsTheFoundersWithTheDefaultTitles) {
    Chara* a = member(1, "Ann");
    Chara* b = member(2, "Bob");
    Chara* c = member(3, "Cid");
    makeParty(a, {b, c});
    GuildRecord* g = found(a);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->state, GUILD_STATE_ACTIVE);
    EXPECT_EQ(g->floorID, -1);
    EXPECT_EQ(g->memberCount, 3);
    EXPECT_EQ(counted(g), 3);
    // Membership is held in several places that must agree: the character's guild, the guild id in
    // its aux data and the entry in the record. Each founder's client also gets exactly one GC
    // packet.
    for (Chara* m : {a, b, c}) {
        EXPECT_EQ(CHAR_getGuild(m), g);
        EXPECT_EQ(auxOf(m, CHAR_AUX_GUILDID), g->guildID);
        EXPECT_EQ(named(m->data[CHAR_FD], "GC").size(), 1u) << CHAR_getChar(m, CHAR_NAME);
    }
    // The creator gets title 0 and the other founders get 31, the last of the 32 titles.
    EXPECT_EQ(auxOf(a, CHAR_AUX_TITLEID), 0);
    EXPECT_EQ(auxOf(b, CHAR_AUX_TITLEID), 31);
    GuildMember* entry = GUILD_getMyMemberEntry(a);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->guildTitleId, 0);
    EXPECT_EQ(entry->memberTitle, 0);
    // Numbers follow the order of entry: Ann 1, Bob 2, Cid 3. Level, graphic and name are copied
    // from the character into the entry.
    EXPECT_EQ(entry->registSeq, 1);
    EXPECT_EQ(GUILD_getMyMemberEntry(c)->registSeq, 3);
    EXPECT_EQ(GUILD_getMyMemberEntry(c)->level, 13);
    EXPECT_EQ(GUILD_getMyMemberEntry(c)->graphicNo, 203);
    EXPECT_STREQ(GUILD_getMyMemberEntry(c)->charName, "Cid");
    EXPECT_EQ(GUILD_getMyMemberEntry(c)->serverNumber, 3);

    // Title 0 has its own text. The default names checked after it are a common text plus the
    // title number padded to two places, hence the blank in \" 5\" and none in \"31\".
    EXPECT_EQ(std::string(g->titleName[0]), text(1428));
    EXPECT_EQ(g->commition[0], 31);
    EXPECT_EQ(std::string(g->titleName[5]), text(1429) + " 5");
    EXPECT_EQ(std::string(g->titleName[31]), text(1429) + "31");
    EXPECT_EQ(g->commition[31], 64);

    // Four entries: one for the creation and one for each of the three founders.
    const auto actions = logActions();
    ASSERT_EQ(actions.size(), 4u);
    EXPECT_EQ(actions[0], "createGuild (guildName=Alpha roomName=Hall)");
    EXPECT_EQ(actions[1], "addInitialGuildMember");
    EXPECT_EQ(actions[3], "addInitialGuildMember");
}

// A result of 0 reports that the insert failed. The record is then taken out of the list, so its
// id is saved beforehand and g is not read after the call.
TEST_F(GuildMembers, AFailedCreationTellsTheCreatorAndLeavesNoRecord) {
    Chara* a = member(1, "Ann");
    GUILD_createGuild(a, "Alpha", "Hall");
    GuildRecord* g = GUILD_listTail;
    const int id = g->guildID;
    GUILD_createGuildDone(a, g, 0);
    EXPECT_EQ(GUILD_list, nullptr);
    // The tail must be reset together with the head, or the next guild would be appended to a
    // record that is no longer listed.
    EXPECT_EQ(GUILD_listTail, nullptr);
    EXPECT_EQ(GUILD_getGuild(id), nullptr);
    const auto lines = zdr(1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "P|" + text(2034));
    EXPECT_EQ(lines[0].color, 4);
}

// A new number is the highest one in use plus 1, while the entry is the first free one, so number
// and array index can drift apart. The record is built by hand, and its guildID is set so that the
// lookup by number can find it.
TEST_F(GuildMembers, MemberNumbersFollowTheHighestInTheList) {
    GuildRecord* g = GUILD_allocGuild();
    GUILD_linkGuild(g);
    g->guildID = 30001;
    for (int n = 1; n <= 5; ++n) ASSERT_EQ(GUILD_allocMemberSlot(g)->registSeq, n);
    // Member 5 leaves: its number is given again.
    *GUILD_getMemberByNumber(30001, 5) = GuildMember{};
    // With 5 gone the highest is 4, so 5 comes up again.
    EXPECT_EQ(GUILD_allocMemberSlot(g)->registSeq, 5);
    // Member 3 leaves: a higher number still exists, so the next is 6.
    *GUILD_getMemberByNumber(30001, 3) = GuildMember{};
    GuildMember* m = GUILD_allocMemberSlot(g);
    // Numbers 1, 2, 4 and 5 remain, so the next is 6, though it is stored at index 2, where number
    // 3 was.
    EXPECT_EQ(m->registSeq, 6);
    EXPECT_EQ(m->memberNumber, 6);
    EXPECT_EQ(m, &g->members[2]) << "the first free entry";
    // Index 2 is occupied again, but by number 6: the lookup compares numbers and does not use
    // them as an index.
    EXPECT_EQ(GUILD_getMemberByNumber(30001, 3), nullptr);
    EXPECT_EQ(GUILD_getMemberByNumber(-1, 1), nullptr);
}

// Two separate limits are tried, on the counted members and on the entries. With the founder, the
// first case has 99 + 1 = 100 counted; the second has only 51 counted, but 50 + 59 + 1 = 110
// entries in use.
TEST_F(GuildMembers, FullGuildsRefuseFoundersAndInvitedMembers) {
    Chara* a = member(1, "Ann");
    GuildRecord* g = found(a);
    Chara* b = member(2, "Bob");
    struct Case {
        const char* what;
        int counted, gotOut;
    } cases[] = {{"100 counted", 99, 0}, {"all 110 entries in use", 50, 59}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts at 1 to keep the founder in entry 0, while the entries of the previous case are
        // wiped.
        for (int i = 1; i < GUILD_MEMBER_MAX; ++i) g->members[i] = GuildMember{};
        for (int i = 0; i < c.counted + c.gotOut; ++i) {
            GuildMember* m = GUILD_allocMemberSlot(g);
            // Title -1 marks a member who got out: he no longer counts, but his entry stays
            // occupied.
            m->guildTitleId = i < c.counted ? 31 : -1;
        }
        // The count leaves out those who got out, so it is 100 in the first case and 51 in the
        // second.
        g->memberCount = 1 + c.counted;
        clearSent();
        // The two paths report differently: the founder path sends one line to the refused
        // character, the join path a system message to both him and the inviter.
        EXPECT_EQ(addInitialGuildMember(b, g), 0);
        ASSERT_EQ(zdr(2).size(), 1u);
        EXPECT_EQ(zdr(2)[0].text, "P|" + format(2213, "Bob"));
        EXPECT_EQ(GUILD_joinMember(b, a, g->guildID), 0);
        EXPECT_EQ(systemMessages(2), std::vector<std::string>{format(2215, "Bob")});
        EXPECT_EQ(systemMessages(1), std::vector<std::string>{format(2215, "Bob")});
        // A refusal must not leave a guild id behind; -1 stands for no guild.
        EXPECT_EQ(auxOf(b, CHAR_AUX_GUILDID), -1);
    }
}

// Follows Bob through a join, a repeated join and the founder path, then Cid through a join
// without an inviter.
TEST_F(GuildMembers, JoiningAddsTheMemberAndRefusesOneOfAnotherGuild) {
    Chara* a = member(1, "Ann");
    GuildRecord* g = found(a);
    Chara* b = member(2, "Bob");
    clearSent();
    ASSERT_EQ(GUILD_joinMember(b, a, g->guildID), 1);
    EXPECT_EQ(g->memberCount, 2);
    EXPECT_EQ(CHAR_getGuild(b), g);
    EXPECT_EQ(auxOf(b, CHAR_AUX_SEQUENCE), 2);
    EXPECT_EQ(named(2, "GC").size(), 1u);
    // A join by invitation is logged with the inviter's account, number and name, not those of the
    // new member.
    char joined[256];
    TRANSLATE_format(joined, sizeof joined, 2216, "acc_Ann", 1, "Ann");
    EXPECT_EQ(logActions().back(), joined);
    // Already a member: both are told, nothing changes.
    clearSent();
    EXPECT_EQ(GUILD_joinMember(b, a, g->guildID), 0);
    EXPECT_EQ(systemMessages(1), std::vector<std::string>{format(2214, "Bob")});
    EXPECT_EQ(systemMessages(2), std::vector<std::string>{format(2214, "Bob")});
    EXPECT_EQ(g->memberCount, 2);
    // The founder path refuses a member of another guild.
    clearSent();
    // The guild passed here is the one Bob is already in; having a guild at all is enough for the
    // refusal.
    EXPECT_EQ(addInitialGuildMember(b, g), 0);
    EXPECT_EQ(zdr(2)[0].text, "P|" + format(2212, "Bob"));
    // The game master's own join: by guild id, an unknown one adds nothing.
    Chara* c = member(3, "Cid");
    // The unknown id is tried first, while Cid still has no guild. Without an inviter the
    // successful join is logged like a founder's entry.
    EXPECT_EQ(GUILD_joinMember(c, nullptr, 99999), 0);
    EXPECT_EQ(GUILD_joinMember(c, nullptr, g->guildID), 1);
    EXPECT_EQ(g->memberCount, 3);
    EXPECT_EQ(logActions().back(), "addInitialGuildMember");
}

// Each row changes one condition of an invitation that would otherwise succeed. The conditions are
// set after the invitation's parties exist and are judged when the answer comes in.
TEST_F(GuildMembers, TheInvitationAnswerJoinsOnlyForAnOpenInvitationThatStillHolds) {
    struct Case {
        const char* what;
        int answer;
        int inviterParty, inviteeParty, distance;
        int rights, members;
        int inviterText;  // 0: joined
    } cases[] = {
        {"joined", 1, 0, 0, 1, 31, 1, 0},
        {"declined", 0, 0, 0, 1, 31, 1, 1434},
        {"inviter in a party", 1, 1, 0, 1, 31, 1, 1441},
        {"invitee in a party", 1, 0, 1, 1, 31, 1, 1442},
        {"too far", 1, 0, 0, 2, 31, 1, 1434},
        {"the inviter lost the right", 1, 0, 0, 1, 30, 1, 1434},
        {"guild full", 1, 0, 0, 1, 31, 100, 1440},
    };
    // Ann stands at x = 10, so near is 1 cell away and far is 2. Both are called Bob, so the
    // expected texts fit whichever of them answers.
    Chara* a = member(1, "Ann", 10, 10);
    Chara* near = member(2, "Bob", 11, 10);
    Chara* far = member(3, "Bob", 12, 10);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        while (GUILD_list) GUILD_freeGuild(GUILD_list);
        // Clears the membership left from the previous case; otherwise the characters would start
        // the next one as members of a freed guild.
        for (Chara* p : {a, near, far}) GUILD_clearCharGuild(p);
        Chara* b = c.distance == 1 ? near : far;
        const int fd = b->data[CHAR_FD];
        GuildRecord* g = found(a);
        // 31 and 30 differ only in the lowest bit, so clearing that bit alone is enough to take
        // the right to invite away.
        g->commition[0] = c.rights;
        // Only the counter is raised for the full guild; the entries stay nearly empty, so this
        // row tests the limit of 100 and not the one on entries.
        g->memberCount = c.members;
        a->data[CHAR_PARTYMODE] = c.inviterParty;
        b->data[CHAR_PARTYMODE] = c.inviteeParty;
        // The pending invitation is this pointer on the invitee. The answer clears it whatever the
        // outcome, which is what makes a second answer harmless.
        CHAR_getPlayerExt(b)->guildInviter = a;
        clearSent();
        GUILD_answerInvite(b, c.answer);
        EXPECT_EQ(CHAR_getPlayerExt(b)->guildInviter, nullptr);
        if (c.inviterText == 0) {
            EXPECT_EQ(systemMessages(fd), std::vector<std::string>{format(1433, "Alpha")});
            EXPECT_EQ(systemMessages(1), std::vector<std::string>{format(1432, "Bob")});
            EXPECT_EQ(CHAR_getGuild(b), g);
        } else {
            // The invitee gets the same text for every refusal, his own included; the particular
            // reason goes to the inviter.
            EXPECT_EQ(systemMessages(fd), std::vector<std::string>{text(1439)});
            EXPECT_EQ(systemMessages(1), std::vector<std::string>{text(c.inviterText)});
            EXPECT_EQ(CHAR_getGuild(b), nullptr);
        }
        // The answer replayed finds no invitation: nothing happens.
        clearSent();
        GUILD_answerInvite(b, 1);
        EXPECT_TRUE(systemMessages(fd).empty());
        EXPECT_TRUE(systemMessages(1).empty());
        // Party modes go back to 0 so that the next founding does not start with them set.
        a->data[CHAR_PARTYMODE] = b->data[CHAR_PARTYMODE] = 0;
    }
    // An inviter who is gone: the invitee is told he cancelled.
    Chara* gone = member(4, "Dee", 11, 11);
    CHAR_getPlayerExt(near)->guildInviter = gone;
    // The invitation still points at Dee, so a null check is not enough: the answer has to notice
    // that the character is no longer in use.
    gone->data[CHAR_USE] = 0;
    clearSent();
    GUILD_answerInvite(near, 1);
    EXPECT_EQ(systemMessages(near->data[CHAR_FD]), std::vector<std::string>{text(1439)});
    EXPECT_EQ(CHAR_getPlayerExt(near)->guildInviter, nullptr);
}

// Valid title numbers are 0 to 31. The log is cumulative, so sizes are compared with the count
// taken before the first change.
TEST_F(GuildMembers, TitlesAreSetClearedAndListed) {
    Chara* a = member(1, "Ann");
    GuildRecord* g = found(a);
    logActions();
    const size_t before = logActions().size();
    setGuildTitle(a, g->guildID, "Elder|x", 72, 3);
    EXPECT_STREQ(g->titleName[3], "Elder|x");
    EXPECT_EQ(g->commition[3], 72);
    EXPECT_EQ(logActions().back(), "setGuildTitle (title=Elder|x commition=72 number=3)");
    // Numbers outside the range change nothing and write no log entry, -1 included.
    for (int bad : {-1, 32, 99}) setGuildTitle(a, g->guildID, "Bad", 1, bad);
    EXPECT_EQ(logActions().size(), before + 1);

    clearSent();
    GUILD_sendTitleList(a, g->guildID);
    auto lines = zdr(1);
    // One line per title that has a name, in order of number, so index 3 is title 3.
    ASSERT_EQ(lines.size(), 32u);
    char line[256], escaped[512];
    TRANSLATE_format(line, sizeof line, 2217, 3, "Elder|x", 72);
    // The title contains the separator |, so the text is escaped before it follows the P| prefix;
    // unescaped, it would read as a further field.
    EXPECT_EQ(lines[3].text, std::string("P|") + UTIL_escapeField(line, escaped, sizeof escaped));
    EXPECT_EQ(lines[3].color, 4);

    // Deleting is setting an empty name with no rights, and it is logged as such.
    GUILD_delGuildTitle(a, g->guildID, 3);
    EXPECT_STREQ(g->titleName[3], "");
    EXPECT_EQ(g->commition[3], 0);
    EXPECT_EQ(logActions().back(), "setGuildTitle (title= commition=0 number=3)");
    GUILD_delGuildTitle(a, g->guildID, 32);
    EXPECT_EQ(logActions().size(), before + 2);
    // Unlike in setGuildTitle, -1 here means all titles. Each of the 32 is logged: 2 entries so
    // far + 32 = 34.
    GUILD_delGuildTitle(a, g->guildID, -1);
    EXPECT_EQ(logActions().size(), before + 34);
    clearSent();
    GUILD_sendTitleList(a, g->guildID);
    // Titles without a name are skipped, so a fully cleared guild sends nothing.
    EXPECT_TRUE(zdr(1).empty());
}

// The title is held twice in the entry and once in the character's aux data; a change has to reach
// all three, and the value stored is the corrected 31, not 40.
TEST_F(GuildMembers, AMemberTitleAboveTheLastIsReportedAndStoredAs31) {
    Chara* a = member(1, "Ann");
    GuildRecord* g = found(a);
    GuildMember* m = GUILD_getMyMemberEntry(a);
    testing::internal::CaptureStdout();
    GUILD_setMemberTitle(g, m, 40);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("GuildTitleIdError!! (guild=30001,title=40)"), std::string::npos) << out;
    EXPECT_EQ(m->guildTitleId, 31);
    EXPECT_EQ(m->memberTitle, 31);
    EXPECT_EQ(auxOf(a, CHAR_AUX_TITLEID), 31);
    GUILD_setMemberTitleByNumber(g->guildID, 1, 7);
    EXPECT_EQ(auxOf(a, CHAR_AUX_TITLEID), 7);
    GUILD_setMemberTitleByNumber(g->guildID, 9, 0);  // no such member
    EXPECT_EQ(m->guildTitleId, 7);
    // A negative title would mark him as got out while he is still counted: nothing changes.
    GUILD_setMemberTitleByNumber(g->guildID, 1, -1);
    EXPECT_EQ(m->guildTitleId, 7);
    // Compares the stored count with one taken from the entries, which would differ if the -1 had
    // gone through.
    EXPECT_EQ(g->memberCount, counted(g));
}

// The entry is a copy of the character's data, refreshed only for the fields whose flags are
// passed to GUILD_updateMember.
TEST_F(GuildMembers, RenamingAndMemberUpdates) {
    Chara* a = member(1, "Ann");
    GuildRecord* g = found(a);
    // Moves the clock on so that lastUpdate cannot match merely by still holding the time of
    // founding.
    NowTime.sec += 50;
    renameGuild(a, "Omega", "Keep");
    EXPECT_STREQ(g->guildName, "Omega");
    EXPECT_STREQ(g->roomName, "Keep");
    EXPECT_EQ(g->lastUpdate, NowTime.sec);
    EXPECT_EQ(logActions().back(), "renameGuild Omega Keep");

    GuildMember* m = GUILD_getMyMemberEntry(a);
    a->data[CHAR_LV] = 77;
    a->data[CHAR_FACEIMAGENUMBER] = 999;
    GUILD_updateMember(a, 2);
    // The character is already at level 77, but the entry keeps 11 from the founding until flag 16
    // is passed.
    EXPECT_EQ(m->level, 11) << "flag 2 copies the own title only";
    GUILD_updateMember(a, 16);
    EXPECT_EQ(m->level, 77);
    EXPECT_EQ(m->graphicNo, 201);
    // With all sixteen low bits set the graphic is copied too, so 201 becomes 999.
    GUILD_updateMember(a, 0xffff);
    EXPECT_EQ(m->graphicNo, 999);
}

// Expelling an absent member takes two steps: the expulsion lowers the count and marks the entry,
// and his next login clears the entry and his own guild data.
TEST_F(GuildMembers, LoginOfAMemberWhoGotOutTakesHimOut) {
    Chara* a = member(1, "Ann");
    GuildRecord* g = found(a);
    Chara* b = member(2, "Bob");
    ASSERT_EQ(GUILD_joinMember(b, a, g->guildID), 1);
    g->memberCount = 10;  // enough members that the guild goes on
    // Bob is expelled while away: the entry stays, marked.
    GUILD_memberLogout(b);
    // Logging out keeps the entry and only detaches it from the character, so it can still be
    // found for the expulsion and the login.
    EXPECT_EQ(GUILD_getMyMemberEntry(b)->serverNumber, 0);
    EXPECT_EQ(GUILD_getMyMemberEntry(b)->owner, nullptr);
    b->data[CHAR_ACTIVE] = 0;  // away: the member notices do not find him
    delGuldMember(a, g->guildID, 2);
    b->data[CHAR_ACTIVE] = 1;
    testing::internal::CaptureStdout();
    GUILD_memberLogin(b);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("(Bob)"), std::string::npos) << out;
    EXPECT_EQ(CHAR_getGuild(b), nullptr);
    EXPECT_EQ(auxOf(b, CHAR_AUX_GUILDID), -1);
    EXPECT_EQ(GUILD_getMemberByNumber(g->guildID, 2), nullptr);
    // 10 - 1 = 9: the login removes the entry but must not lower the count a second time.
    EXPECT_EQ(g->memberCount, 9) << "counted once, when expelled";
}

TEST_F(GuildMembers, TheGameMasterSummaryNamesTheGuild) {
    Chara* a = member(1, "Ann");
    NowTime.sec = 0;
    GuildRecord* g = found(a);
    // The query is allocated on the heap and not freed here, and the second call gets a new block:
    // GUILD_showGuildInfo is expected to take it over, so info must not be used after the call.
    auto* info = static_cast<GuildInfoQuery*>(MyAlloc(sizeof(GuildInfoQuery), __FILE__, __LINE__));
    info->guildID = g->guildID;
    std::strcpy(info->masterName, "Ann");
    clearSent();
    GUILD_showGuildInfo(a, info);
    const auto lines = zdr(1);
    ASSERT_EQ(lines.size(), 1u);
    // rfind with position 0 matches at the start only, so this is a prefix test.
    EXPECT_EQ(lines[0].text.rfind("P|ID:30001 ", 0), 0u) << lines[0].text;
    for (const char* part : {"Alpha", "Hall", "Ann", ":1"})
        EXPECT_NE(lines[0].text.find(part), std::string::npos);
    // An unknown guild says nothing.
    info = static_cast<GuildInfoQuery*>(MyAlloc(sizeof(GuildInfoQuery), __FILE__, __LINE__));
    info->guildID = 12345;
    clearSent();
    GUILD_showGuildInfo(a, info);
    EXPECT_TRUE(zdr(1).empty());
}

}  // namespace

namespace {

// The guild name is shown only while the state allows it: Ann stays a member throughout, and the
// change to dissolving alone hides it.
TEST_F(GuildMembers, TheWorldViewOfAMemberNamesItsGuildAndTitle) {
    Chara* a = member(1, "Ann");
    GuildRecord* g = found(a);
    char line[2048];
    ASSERT_GT(CHAR_makeObjectString(obj(a), line, sizeof line), 0);
    EXPECT_NE(std::string(line).find("Alpha"), std::string::npos) << line;
    g->state = GUILD_STATE_DISSOLVING;
    // The length is checked again so that the missing name cannot be explained by an empty or
    // failed string.
    ASSERT_GT(CHAR_makeObjectString(obj(a), line, sizeof line), 0);
    EXPECT_EQ(std::string(line).find("Alpha"), std::string::npos) << line;
}

}  // namespace

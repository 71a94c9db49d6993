// Guild departures: leaving, expulsion while away, the game master's master change, dissolution and
// what starts it, the guild-dissolving NPC's windows, the master-handover check, and a seeded run of
// membership changes that keeps the member count right.

#include <algorithm>
#include <cstring>
#include <random>

#include "char/char_services.h"
#include "core/msgtext.h"
#include "guild/guild.h"
#include "test_guild_fixture.h"

namespace {

using guildtest::GuildFixture;

// Calls the departure functions directly on guilds built in memory and checks several records of
// membership against each other: the guild's count and state, the member entries, and each
// character's guild pointer and guild id. guildOf() comes first in the fixed tests; after it the
// character at index i has fd, register number and member number i + 1, which is why the numbers
// passed later name known people. The base fixture only collects database jobs, so a dissolved
// guild stays in GUILD_STATE_DISSOLVING and can still be read. The GUILD log serves as a second
// witness, since a refused call must add no line. The last test mixes the operations at random and
// checks the counts after each step.
class GuildDepartures : public GuildFixture {
  protected:
    // A guild of `n` members online here, Ann (fd 1) its master.
    GuildRecord* guildOf(int n) {
        // Seven names and seven places in players_ limit n to 7.
        static const char* names[] = {"Ann", "Bob", "Cid", "Dee", "Eve", "Fay", "Gus"};
        for (int i = 0; i < n; ++i) players_[i] = member(i + 1, names[i], 10 + i, 10);
        GuildRecord* g = found(players_[0]);
        // Starts at 1 because found() has already put the master in. EXPECT is used since gtest's
        // ASSERT macros need a function returning void.
        for (int i = 1; i < n; ++i) EXPECT_EQ(GUILD_joinMember(players_[i], players_[0], g->guildID), 1);
        return g;
    }
    Chara* players_[7] = {};
};

// Five is the smallest guild that lives on: here the fifth member's leave brings it to four and
// ends it, while the next test goes from six to five and stays active.
TEST_F(GuildDepartures, AMemberLeavingAFiveMemberGuildDissolvesIt) {
    GuildRecord* g = guildOf(5);
    const int id = g->guildID;
    ASSERT_EQ(g->memberCount, 5);
    clearSent();
    // Moves the clock on, so that lastUpdate matching NowTime.sec must come from the departure and
    // not from the founding.
    NowTime.sec += 30;
    delGuildMember(players_[4]);
    EXPECT_EQ(g->state, GUILD_STATE_DISSOLVING);
    EXPECT_EQ(g->lastUpdate, NowTime.sec);
    EXPECT_EQ(GUILD_getGuild(id), g) << "the record stays in the list";
    for (int i = 0; i < 5; ++i) {
        // Pointer and guild id are stored apart, and both have to be cleared for all five, the
        // master included, not just for the one who left.
        EXPECT_EQ(CHAR_getGuild(players_[i]), nullptr) << i;
        EXPECT_EQ(auxOf(players_[i], CHAR_AUX_GUILDID), -1) << i;
    }
    EXPECT_EQ(counted(g), 0);
    const auto backups = jobs(DBCMD_BACKUP_GUILD);
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_EQ(backups[0]->arg, id);
    // The job names the member whose leave set off the dissolution, by character and by account
    // key, not the master.
    EXPECT_EQ(backups[0]->payload1, players_[4]);
    EXPECT_STREQ(backups[0]->cdkey, "acc_Eve");
    const auto actions = logActions();
    // Five removals are logged, one for the member who left and four for those taken out by the
    // dissolution, but the dissolution itself starts once.
    EXPECT_EQ(std::count(actions.begin(), actions.end(), "delGuildMember"), 5);
    EXPECT_EQ(std::count(actions.begin(), actions.end(), "writeOffGuildStart"), 1);
    EXPECT_EQ(CHAR_getPlayerExt(players_[4])->pendingGuildNpc, nullptr);
}

TEST_F(GuildDepartures, LeavingWithoutAGuildDoesNothingAndAMarkedNonMemberIsTold) {
    Chara* a = member(1, "Ann");
    delGuildMember(a);
    EXPECT_TRUE(zdr(1).empty());
    GuildRecord* g = guildOf(6);
    // A guild pointer without a guild id.
    CHAR_getPlayerAux(players_[5])->data[CHAR_AUX_GUILDID] = -1;
    clearSent();
    delGuildMember(players_[5]);
    // With the guild pointer set but the id at -1 the call answers with one line and stops; the
    // count of 6 below shows that the member's entry was left alone.
    ASSERT_EQ(zdr(6).size(), 1u);
    EXPECT_EQ(zdr(6)[0].text, "P|" + text(1471));
    EXPECT_EQ(zdr(6)[0].color, 4);
    EXPECT_EQ(g->memberCount, 6);
    // A member leaving a guild of six: five stay, the guild goes on.
    delGuildMember(players_[4]);
    EXPECT_EQ(g->memberCount, 5);
    EXPECT_EQ(g->state, GUILD_STATE_ACTIVE);
    // Leaving removes the entry, so number 5 is no longer found. Expulsion behaves differently: it
    // keeps the entry with title -1.
    EXPECT_EQ(GUILD_getMemberByNumber(g->guildID, 5), nullptr);
    EXPECT_EQ(logActions().back(), "delGuildMember");
}

// An expelled member's entry stays in use with title -1, so a second expulsion finds it again and
// must not lower the count once more.
TEST_F(GuildDepartures, ExpellingAMemberWhoGotOutTwiceCountsOnce) {
    GuildRecord* g = guildOf(7);
    delGuldMember(players_[0], g->guildID, 3);
    GuildMember* m = GUILD_getMemberByNumber(g->guildID, 3);
    ASSERT_NE(m, nullptr) << "the entry stays";
    EXPECT_EQ(m->guildTitleId, -1);
    EXPECT_EQ(g->memberCount, 6);
    // logActions() cuts each line at its last " (", so the bracket that belongs to the action text
    // itself is kept.
    EXPECT_EQ(logActions().back(), "delGuldMember Cid (acc_Cid : 3)");
    // The number of log lines is the baseline for three calls that must do nothing: a repeated
    // expulsion, a member number nobody has and a guild id nobody has.
    const size_t lines = logActions().size();
    delGuldMember(players_[0], g->guildID, 3);
    delGuldMember(players_[0], g->guildID, 42);
    delGuldMember(players_[0], 99999, 1);
    EXPECT_EQ(g->memberCount, 6);
    EXPECT_EQ(logActions().size(), lines);
    EXPECT_EQ(counted(g), g->memberCount);
    // Expelling down to four dissolves the guild.
    delGuldMember(players_[0], g->guildID, 4);
    EXPECT_EQ(g->state, GUILD_STATE_ACTIVE);
    // Seven less Cid and Dee is five, still active; Eve makes it four, below the limit.
    delGuldMember(players_[0], g->guildID, 5);
    EXPECT_EQ(g->state, GUILD_STATE_DISSOLVING);
    // The members online here left with the dissolution.
    EXPECT_EQ(g->memberCount, counted(g));
}

// An unknown guild id is refused with or without a character, but a guild already dissolving is
// not: a second start queues another backup job and writes another log line.
TEST_F(GuildDepartures, DissolvingAnUnknownGuildDoesNothingAndAgainRepeatsEverything) {
    GuildRecord* g = guildOf(6);
    writeOffGuildStart(players_[0], 99999);
    writeOffGuildStart(nullptr, -5);
    EXPECT_TRUE(jobs(DBCMD_BACKUP_GUILD).empty());
    writeOffGuildStart(nullptr, g->guildID);
    writeOffGuildStart(nullptr, g->guildID);
    const auto backups = jobs(DBCMD_BACKUP_GUILD);
    ASSERT_EQ(backups.size(), 2u);
    // Without a character to name, the job carries "System" as its key, a null payload and fd -1.
    EXPECT_STREQ(backups[1]->cdkey, "System");
    EXPECT_EQ(backups[1]->payload1, nullptr);
    EXPECT_EQ(backups[1]->fd, -1);
    const auto actions = logActions();
    EXPECT_EQ(std::count(actions.begin(), actions.end(), "writeOffGuildStart"), 2);
    EXPECT_EQ(g->state, GUILD_STATE_DISSOLVING);
}

TEST_F(GuildDepartures, TheGameMasterHandsTheMasterRoleToAMember) {
    GuildRecord* g = guildOf(6);
    // Gives Dee title 9 first so that the exchange shows in both directions: Dee goes from 9 to 0
    // and Ann from 0 to 9.
    GUILD_setMemberTitleByNumber(g->guildID, 4, 9);
    NowTime.sec += 40;
    changeMasterToIndex(players_[0], 4);
    EXPECT_EQ(GUILD_getMemberByNumber(g->guildID, 4)->guildTitleId, 0);
    // The title is kept in the member entry and again in the character's own data; both must
    // change together.
    EXPECT_EQ(auxOf(players_[3], CHAR_AUX_TITLEID), 0);
    EXPECT_EQ(GUILD_getMyMemberEntry(players_[0])->guildTitleId, 9) << "the former title goes to the caller";
    EXPECT_EQ(auxOf(players_[0], CHAR_AUX_TITLEID), 9);
    EXPECT_STREQ(g->CdKey, "acc_Dee");
    // The guild record also names its master by account key and register number. Dee was created
    // on fd 4, so her register number is 4.
    EXPECT_EQ(g->RegistNumber, 4);
    EXPECT_EQ(g->lastUpdate, NowTime.sec);
    EXPECT_EQ(logActions().back(), "changeMasterToIndex 4");
    // No such member, or a caller outside a guild: nothing.
    const size_t lines = logActions().size();
    changeMasterToIndex(players_[0], 77);
    changeMasterToIndex(member(7, "Gus"), 1);
    EXPECT_EQ(logActions().size(), lines);
    // A member who got out is not made master: he would be counted again.
    delGuldMember(players_[0], g->guildID, 5);
    changeMasterToIndex(players_[0], 5);
    EXPECT_EQ(GUILD_getMemberByNumber(g->guildID, 5)->guildTitleId, -1);
    EXPECT_STREQ(g->CdKey, "acc_Dee");
    // The newest log line is still the expulsion, so the refused master change wrote none.
    EXPECT_EQ(logActions().back(), "delGuldMember Eve (acc_Eve : 5)");
    EXPECT_EQ(g->memberCount, counted(g));
}

TEST_F(GuildDepartures, TheDissolvingNpcsWindowsShowTheArgumentTexts) {
    GuildRecord* g = guildOf(6);
    MSG_setMsgTextOverride(9002, "NotNow");
    MSG_setMsgTextOverride(9006, "Really?");
    Chara* npc = placeChara(1, 0, MAPSET_NORMAL, kFloorA, 20, 20);
    ASSERT_NE(npc, nullptr);
    // Fields are counted from 0: field 2 names text 9002 and field 6 names text 9006. The array is
    // static, so it is still alive when TearDown runs.
    static const char kArg[] = "1|2|9002|4|5|6|9006";
    CHAR_setPtr(npc, CHAR_NPC_ARGUMENT_PTR, kArg);
    // Button 4 on the confirm window is left out of the table because it dissolves the guild; it
    // is pressed once after the loop.
    struct Case {
        bool confirm;
        int button;
        const char* window;  // the BZ line's window number, null when none
        const char* text;
    } cases[] = {
        {false, 8, "384", "NotNow"},
        {false, 4, "393", "Really?"},
        {false, 2, nullptr, nullptr},
        {true, 8, "384", "NotNow"},
    };
    for (const Case& c : cases) {
        clearSent();
        // Cleared before each call, so the check below proves that this very call stored the NPC.
        // Button 2 stores it too, although it opens no window.
        CHAR_getPlayerExt(players_[0])->pendingGuildNpc = nullptr;
        if (c.confirm)
            GUILD_delNpcConfirm(npc, players_[0], 1, c.button);
        else
            GUILD_delNpcAnswer(npc, players_[0], 1, c.button);
        EXPECT_EQ(CHAR_getPlayerExt(players_[0])->pendingGuildNpc, npc);
        const auto lines = named(1, "BZ");
        if (!c.window) {
            EXPECT_TRUE(lines.empty());
            continue;
        }
        ASSERT_EQ(lines.size(), 1u);
        const auto f = chartest::fields(lines[0]);
        // The window number is field 3, written in the protocol's number form, so the expected
        // decimal goes through b62() first.
        EXPECT_EQ(f[3], chartest::b62(std::atoi(c.window)));
        ASSERT_GE(f.size(), 6u);
        EXPECT_NE(f[5].find(c.text), std::string::npos) << lines[0];
    }
    // Opening the windows must not dissolve anything; only the confirmation that follows does.
    EXPECT_EQ(g->state, GUILD_STATE_ACTIVE);
    GUILD_delNpcConfirm(npc, players_[0], 1, 4);
    EXPECT_EQ(g->state, GUILD_STATE_DISSOLVING);
    // These overrides were set directly and not through setText(), so TearDown does not know of
    // them and they are undone here.
    MSG_setMsgTextOverride(9002, nullptr);
    MSG_setMsgTextOverride(9006, nullptr);
}

TEST_F(GuildDepartures, TheMasterHandoverCheck) {
    GuildRecord* g = guildOf(6);
    Chara* stranger = member(7, "Gus", 20, 10);
    MSG_setMsgTextOverride(9001, "Bring one member");
    Chara* npc = placeChara(1, 0, MAPSET_NORMAL, kFloorA, 20, 20);
    static const char kArg[] = "0|9001";
    CHAR_setPtr(npc, CHAR_NPC_ARGUMENT_PTR, kArg);
    char text[64];
    // The result and the text go together: 1 leaves the text empty, 0 fills it with the text named
    // by the NPC's argument.
    struct Case {
        const char* what;
        Chara* talker;
        Chara* partner;
        int server;
        int want;
    } cases[] = {
        {"master with a member", players_[0], players_[1], 3, 1},
        {"alone", players_[0], nullptr, 3, 0},
        {"partner of no guild", players_[0], stranger, 3, 0},
        {"not the master", players_[1], players_[0], 3, 0},
        {"guild of another server", players_[0], players_[1], 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Parties outlive a case, so mode and member list are wiped for all three; otherwise
        // "alone" would still have Bob from the first case.
        for (Chara* p : {players_[0], players_[1], stranger}) {
            p->data[CHAR_PARTYMODE] = 0;
            std::memset(CHAR_getPlayerExt(p)->party, 0, sizeof CHAR_getPlayerExt(p)->party);
        }
        if (c.partner) makeParty(c.talker, {c.partner});
        // The fixture runs as server 3, so 4 makes the guild a foreign one while everything else
        // stays valid.
        g->serverNumber = c.server;
        text[0] = '\0';
        EXPECT_EQ(GUILD_checkMasterHandover(npc, c.talker, text, sizeof text), c.want);
        EXPECT_STREQ(text, c.want ? "" : "Bring one member");
    }
    // Without field 1 nothing is written.
    static const char kShort[] = "0";
    CHAR_setPtr(npc, CHAR_NPC_ARGUMENT_PTR, kShort);
    std::strcpy(text, "kept");
    // Bob is not the master, so the check fails, but an argument without a text number must leave
    // the caller's buffer as it was.
    EXPECT_EQ(GUILD_checkMasterHandover(npc, players_[1], text, sizeof text), 0);
    EXPECT_STREQ(text, "kept");
    MSG_setMsgTextOverride(9001, nullptr);
}

// Joins, leaves, expels, title and master changes, logouts and logins in a seeded order: the count of every
// guild equals its counted entries and a character is in one guild at most.
TEST_F(GuildDepartures, ASeededRunKeepsTheMemberCountsRight) {
    // The fixed seed repeats the same run, so a failing step can be reached again.
    std::mt19937 rng(4242);
    Chara* people[7];
    static const char* names[] = {"Ann", "Bob", "Cid", "Dee", "Eve", "Fay", "Gus"};
    for (int i = 0; i < 7; ++i) people[i] = member(i + 1, names[i], 10 + i % 2, 10);
    GuildRecord* g = found(people[0]);
    for (int step = 0; step < 2000; ++step) {
        // p and q may be the same character, which brings in cases such as someone inviting
        // himself.
        Chara* p = people[rng() % 7];
        Chara* q = people[rng() % 7];
        // Null once the guild is dissolving. Operations that need a guild are then skipped until
        // the default branch founds a new one.
        GuildRecord* live = g->state == GUILD_STATE_ACTIVE ? g : nullptr;
        const int op = static_cast<int>(rng() % 7);
        SCOPED_TRACE(testing::Message() << "op " << op << " p " << CHAR_getChar(p, CHAR_NAME) << " q "
                                        << CHAR_getChar(q, CHAR_NAME));
        switch (op) {
            case 0:
                if (live && CHAR_getGuild(q) == live) GUILD_joinMember(p, q, live->guildID);
                break;
            case 1:
                delGuildMember(p);
                break;
            case 2:
                if (live) delGuldMember(q, live->guildID, static_cast<int>(rng() % 8));
                break;
            case 3:
                // Member numbers run from 0 to 7 and titles from -2 to 39, so the marker -1 and
                // values outside the titles occur too. The cast comes before the subtraction, as
                // unsigned arithmetic would wrap.
                if (live)
                    GUILD_setMemberTitleByNumber(live->guildID, static_cast<int>(rng() % 8),
                                                 static_cast<int>(rng() % 42) - 2);
                break;
            case 4:
                GUILD_memberLogout(p);
                GUILD_memberLogin(p);
                break;
            case 5:
                changeMasterToIndex(p, static_cast<int>(rng() % 8));
                break;
            default:
                if (!live) {
                    while (GUILD_list) GUILD_freeGuild(GUILD_list);
                    // The old records are gone, so every character is cleared before the new guild
                    // is founded, and none keeps a pointer to a freed record.
                    for (Chara* c : people) GUILD_clearCharGuild(c);
                    g = found(p);
                    // A guild big enough to live a while.
                    for (Chara* c : people) GUILD_joinMember(c, p, g->guildID);
                }
                break;
        }
        // Checked after each step and fatal, so the report names the first operation that broke
        // the count.
        ASSERT_EQ(g->memberCount, counted(g)) << "step " << step;
        for (Chara* c : people) {
            int in = 0;
            // Goes through all guilds in the list, not only the current one. An entry with title
            // -1 belongs to someone expelled and does not count as membership.
            for (GuildRecord* r = GUILD_list; r; r = r->next)
                in += GUILD_findMember(r, CHAR_getChar(c, CHAR_CDKEY), c->data[CHAR_REGISTNUMBER]) &&
                      GUILD_findMember(r, CHAR_getChar(c, CHAR_CDKEY), c->data[CHAR_REGISTNUMBER])
                              ->guildTitleId != -1;
            ASSERT_LE(in, 1) << "step " << step;
            if (CHAR_getGuild(c)) {
                ASSERT_EQ(auxOf(c, CHAR_AUX_GUILDID), CHAR_getGuild(c)->guildID);
            }
        }
    }
}

}  // namespace
